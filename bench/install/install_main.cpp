// Runs the updater's install phase over a program folder as atualizador does, with its two
// waits of 3 s left out and without starting velmo.exe (the start is only recorded). The
// folder holds velmo.ini (Update=UNPACK), quillon.zip with its signature, and atualizador.ini
// with the key; the updater acts as if it were <folder>/atualizador.
// Usage: bench_install <program folder>. Exit status: the updater's; its dialogs on stderr.
#include <cstdio>

#include "app/UFrmAtual.h"
#include "core/Text.h"
#include "platform/Env.h"
#include "platform/Path.h"
#include "ui/scripted/ScriptedUI.h"

namespace {

class TBenchEnv : public platform::EnvWrapper {
 public:
  explicit TBenchEnv(String folder)
      : EnvWrapper(platform::Env::Default()), FFolder(std::move(folder)) {}
  String ExecutablePath() override { return FFolder + u"atualizador"; }
  void Sleep(unsigned) override {}
  int ShellOpen(const String&, const String&, const String&, int) override { return 0; }

 private:
  String FFolder;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <program folder>\n", argv[0]);
    return 2;
  }
  TBenchEnv env(platform::IncludeTrailingPathDelimiter(FromUtf8(argv[1])));
  platform::ScopedEnv scopedEnv(env);
  ui::TScriptedUI ui;
  ui.SetTitle(u"Quillon");
  ui::ScopedUI scopedUI(ui);
  int status = 0;
  {
    TFrmAtual form;
    ui.Run();
    status = form.ExitCode;
  }
  for (const auto& shown : ui.Dialogs)
    std::fprintf(stderr, "%s\n", ToUtf8(shown.Request.Text).c_str());
  return status;
}
