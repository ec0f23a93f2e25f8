// A folder held open, in which files are created, swapped and removed by their names alone.
//
// The system finds the folder once, when it is opened, not again at each call (it walks a path
// part by part at every call, which costs more than the call itself for a small file in a deep
// folder). A folder renamed or replaced after it was opened does not redirect the calls: they
// act in the folder that was opened. Where the system has no such handles, or many are open
// already, the calls use the folder's path.
#pragma once

#include <memory>

#include "core/String.h"

namespace platform {

class Env;
class TFileHandle;

class TFolder {
 public:
  virtual ~TFolder() = default;
  TFolder(const TFolder&) = delete;
  TFolder& operator=(const TFolder&) = delete;

  // The folder's path as it was opened, with its trailing separator.
  const String& Path() const { return FPath; }

  // Env's CreateTempFile, DeleteFile and ReplaceFile (ReplaceFileKeepingOld with `keepOld`)
  // for the names `name`, `from` and `to` in this folder.
  virtual int CreateTempFile(const String& name, std::unique_ptr<TFileHandle>& file) = 0;
  virtual int DeleteFile(const String& name) = 0;
  virtual int ReplaceFile(const String& from, const String& to, bool keepOld) = 0;

 protected:
  explicit TFolder(String path) : FPath(std::move(path)) {}

 private:
  String FPath;
};

// The folder at `path` (with its trailing separator) reached through `env`'s path calls.
std::shared_ptr<TFolder> PathFolder(Env& env, const String& path);

}  // namespace platform
