// The running executable's path, read once when the updater starts and answered from then on.
#pragma once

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
