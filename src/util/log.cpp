// The log file: the executable's path with ".log", appended one entry at a time.
#include "core/DateTime.h"
#include "core/Exception.h"
#include "core/Text.h"
#include "platform/Env.h"
#include "platform/OsError.h"
#include "platform/Path.h"
#include "util/UUtils.h"

namespace {

// The longest path the run-time library's text files accept (MAX_PATH minus the terminator).
constexpr size_t kMaxLogPath = 259;

// The run-time library reports a write that cannot complete as "Disk full" (101).
int InOutCode(int systemCode) { return systemCode == platform::kErrorDiskFull ? 101 : systemCode; }

}  // namespace

void TUtil::GravaLog(String Msg) {
  platform::Env& env = platform::Env::Default();
  const String path = platform::ChangeFileExt(env.ExecutablePath(), u".log");
  if (path.size() > kMaxLogPath) throw EInOutError(3);

  std::unique_ptr<platform::TFileHandle> file;
  if (int err = env.OpenFile(path, platform::TAccess::Write, platform::TShare::DenyWrite,
                             platform::TCreate::OpenAlways, file))
    throw EInOutError(InOutCode(err));
  int64_t end = 0;
  if (int err = file->Seek(0, platform::TSeekOrigin::End, end)) throw EInOutError(InOutCode(err));

  // The empty literal "" in the pattern leaves two blanks between date and time.
  const String header = FormatDateTime(u"dd/mm/yyyy \"\" hh:mm:ss", env.LocalTime()) +
                        u"-------------------------------";
  const std::string entry = ToAnsi(header + u"\r\n" + Msg + u"\r\n");
  if (int err = file->Write(entry.data(), entry.size())) throw EInOutError(InOutCode(err));
}
