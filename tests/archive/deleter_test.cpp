// Replaced files handed to the deleter are all gone once it is destroyed, however they came:
// in bursts smaller and larger than a batch, alone after a pause, from several threads, and more
// than its queue holds.
#include <gtest/gtest.h>

#include <thread>

#include "archive/extract/ZMDeleter.h"
#include "extract_support.h"
#include "platform/Env.h"
#include "platform/Folder.h"

namespace {

using namespace extract_test;

TEST(Deleter, EveryFileHandedOverIsGoneAtTheEnd) {
  TTempDir tmp;
  // The bursts below, then 100 more from each of two threads.
  const size_t count = 4 * TZMDeleter::kBatch + 5 + 200;
  std::vector<fs::path> files;
  for (size_t i = 0; i < count; ++i) {
    files.push_back(tmp.Path / ("f" + std::to_string(i)));
    WriteFile(files.back(), "old");
  }
  {
    // Through the folder held open, and (every third) through the folder reached by its path.
    const String path = tmp.Path.u16string() + platform::PathDelim;
    std::shared_ptr<platform::TFolder> folder;
    ASSERT_EQ(platform::Env::Default().OpenFolder(path, folder), 0);
    const auto byPath = platform::PathFolder(platform::Env::Default(), path);
    TZMDeleter deleter;
    size_t next = 0;
    auto handOne = [&](size_t i) {
      deleter.Delete(i % 3 == 0 ? byPath : folder, files[i].filename().u16string());
    };
    auto hand = [&](size_t count) {
      for (size_t i = 0; i < count; ++i) handOne(next++);
    };
    hand(1);
    hand(TZMDeleter::kBatch - 1);
    std::this_thread::sleep_for(2 * TZMDeleter::kDelay);
    hand(1);  // alone after a pause
    hand(3 * TZMDeleter::kBatch + 5);
    std::thread other([&] {
      for (size_t i = count - 100; i < count; ++i) handOne(i);
    });
    hand(count - 100 - next);
    other.join();
    // A file that is not there, and a folder, are passed over.
    fs::create_directory(tmp.Path / "folder");
    for (const auto& f : {folder, byPath}) {
      deleter.Delete(f, u"missing");
      deleter.Delete(f, u"folder");
    }
  }
  for (const fs::path& f : files) EXPECT_FALSE(fs::exists(f)) << f;
  EXPECT_TRUE(fs::is_directory(tmp.Path / "folder"));
}

TEST(Deleter, MoreFilesThanTheQueueHoldsWaitForRoom) {
  TTempDir tmp;
  const size_t count = TZMDeleter::kMaxQueued + 200;
  for (size_t i = 0; i < count; ++i) WriteFile(tmp.Path / std::to_string(i), "");
  {
    const auto folder =
        platform::PathFolder(platform::Env::Default(), tmp.Path.u16string() + platform::PathDelim);
    TZMDeleter deleter;
    for (size_t i = 0; i < count; ++i) deleter.Delete(folder, IntToStr(int(i)));
  }
  EXPECT_TRUE(fs::is_empty(tmp.Path));
}

}  // namespace
