#include "platform/Folder.h"

#include "platform/Env.h"
#include "platform/OsError.h"

namespace platform {

namespace {

class TPathFolder : public TFolder {
 public:
  TPathFolder(Env& env, const String& path) : TFolder(path), FEnv(env) {}
  int CreateTempFile(const String& name, std::unique_ptr<TFileHandle>& file) override {
    return FEnv.CreateTempFile(Path() + name, file);
  }
  int DeleteFile(const String& name) override { return FEnv.DeleteFile(Path() + name); }
  int ReplaceFile(const String& from, const String& to, bool keepOld) override {
    return keepOld ? FEnv.ReplaceFileKeepingOld(Path() + from, Path() + to)
                   : FEnv.ReplaceFile(Path() + from, Path() + to);
  }

 private:
  Env& FEnv;
};

}  // namespace

std::shared_ptr<TFolder> PathFolder(Env& env, const String& path) {
  return std::make_shared<TPathFolder>(env, path);
}

int Env::OpenFolder(const String& path, std::shared_ptr<TFolder>& folder) {
  if (!DirectoryExists(path)) return kErrorPathNotFound;
  folder = PathFolder(*this, path);
  return 0;
}

}  // namespace platform
