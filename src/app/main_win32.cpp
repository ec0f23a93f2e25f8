// The entry point on Windows: a GUI-subsystem program (linked with -mwindows -municode), which
// the C runtime starts at wWinMain. The updater reads no command-line argument, so the
// arguments are not used, and their types are only named here: Windows' headers belong to the
// platform and toolkit layers.
int UpdaterMain();

struct HINSTANCE__;

extern "C" int wWinMain(HINSTANCE__* /*instance*/, HINSTANCE__* /*previous*/,
                        wchar_t* /*commandLine*/, int /*show*/) {
  return UpdaterMain();
}
