// The running executable's path, read once when the updater starts and answered from then on.
#pragma once

#include <memory>

#include "platform/Env.h"

// Forwards every call to `target`, except ExecutablePath, which answers what `target` answered
// when this object was made. On Windows the system keeps the path the program was loaded
// from; on Linux it follows the file when it is renamed, so a self-update that moves the
// running updater into the backup folder would move the program folder with it.
class TFixedProgramFolder : public platform::EnvWrapper {
 public:
  explicit TFixedProgramFolder(platform::Env& target)
      : EnvWrapper(target), FExecutablePath(target.ExecutablePath()) {}
  String ExecutablePath() override { return FExecutablePath; }

 private:
  const String FExecutablePath;
};

// Installs a TFixedProgramFolder over the platform instance in use for its own lifetime, unless
// the program folder is fixed already (a second window in the same process keeps the first
// one's); puts the previous instance back when it goes, if its own is still the one in use.
class TProgramFolderFix {
 public:
  TProgramFolderFix() {
    platform::Env& current = platform::Env::Default();
    if (dynamic_cast<TFixedProgramFolder*>(&current)) return;
    FPrevious = &current;
    FFixed = std::make_unique<TFixedProgramFolder>(current);
    platform::Env::SetDefault(FFixed.get());
  }
  ~TProgramFolderFix() {
    if (FFixed && &platform::Env::Default() == FFixed.get()) platform::Env::SetDefault(FPrevious);
  }
  TProgramFolderFix(const TProgramFolderFix&) = delete;
  TProgramFolderFix& operator=(const TProgramFolderFix&) = delete;

 private:
  platform::Env* FPrevious = nullptr;
  std::unique_ptr<TFixedProgramFolder> FFixed;
};
