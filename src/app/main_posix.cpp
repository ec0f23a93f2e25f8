// The entry point on POSIX systems. The updater reads no command-line argument.
int UpdaterMain();

int main() { return UpdaterMain(); }
