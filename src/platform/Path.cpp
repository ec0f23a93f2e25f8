#include "platform/Path.h"

#include "platform/Env.h"

namespace platform {

bool IsPathDelimiter(char16_t c) { return c == u'/' || c == u'\\'; }

namespace {
size_t LastDelimiter(StringView path) {
  for (size_t i = path.size(); i > 0; --i)
    if (IsPathDelimiter(path[i - 1])) return i - 1;
  return StringView::npos;
}
}  // namespace

String ProgramFolder() { return ExtractFilePath(Env::Default().ExecutablePath()); }

String ExtractFilePath(StringView path) {
  const size_t d = LastDelimiter(path);
  return d == StringView::npos ? String() : String(path.substr(0, d + 1));
}

String ExtractFileName(StringView path) {
  const size_t d = LastDelimiter(path);
  return String(d == StringView::npos ? path : path.substr(d + 1));
}

String ExtractFileExt(StringView path) {
  const String name = ExtractFileName(path);
  const size_t dot = name.rfind(u'.');
  return dot == String::npos ? String() : name.substr(dot);
}

String ChangeFileExt(StringView path, StringView extension) {
  const size_t d = LastDelimiter(path);
  const size_t dot = path.rfind(u'.');
  const size_t cut =
      (dot != StringView::npos && (d == StringView::npos || dot > d)) ? dot : path.size();
  return String(path.substr(0, cut)) + String(extension);
}

String IncludeTrailingPathDelimiter(StringView path) {
  String p(path);
  if (p.empty() || !IsPathDelimiter(p.back())) p.push_back(PathDelim);
  return p;
}

String ExcludeTrailingPathDelimiter(StringView path) {
  String p(path);
  if (!p.empty() && IsPathDelimiter(p.back())) p.pop_back();
  return p;
}

std::vector<String> SplitCommandLine(StringView cmd) {
  std::vector<String> args;
  size_t i = 0;
  // The program name: quotes toggle, backslashes are literal, ends at a blank outside quotes.
  {
    String prog;
    bool quoted = false;
    while (i < cmd.size()) {
      const char16_t c = cmd[i];
      if (c == u'"') {
        quoted = !quoted;
      } else if ((c == u' ' || c == u'\t') && !quoted) {
        break;
      } else {
        prog.push_back(c);
      }
      ++i;
    }
    args.push_back(prog);
  }
  while (true) {
    while (i < cmd.size() && (cmd[i] == u' ' || cmd[i] == u'\t')) ++i;
    if (i >= cmd.size()) break;
    String arg;
    bool quoted = false;
    while (i < cmd.size()) {
      const char16_t c = cmd[i];
      if (c == u'\\') {
        size_t n = 0;
        while (i < cmd.size() && cmd[i] == u'\\') ++n, ++i;
        if (i < cmd.size() && cmd[i] == u'"') {
          arg.append(n / 2, u'\\');
          if (n % 2 == 1) {
            arg.push_back(u'"');
            ++i;
          }
        } else {
          arg.append(n, u'\\');
        }
        continue;
      }
      if (c == u'"') {
        // Inside quotes, a doubled quote is a literal quote (the post-2008 rule).
        if (quoted && i + 1 < cmd.size() && cmd[i + 1] == u'"') {
          arg.push_back(u'"');
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      if ((c == u' ' || c == u'\t') && !quoted) break;
      arg.push_back(c);
      ++i;
    }
    args.push_back(arg);
  }
  return args;
}

}  // namespace platform
