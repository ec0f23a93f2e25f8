// Console interrupts (Ctrl+C, Ctrl+Break, closing the console, a termination request) turned
// into a request the program notices in its own time, so it can stop cleanly.
#pragma once

namespace platform {

// From now on the first interrupt only sets the request that InterruptRequested answers; a
// second one ends the process as the system's default action would. POSIX: SIGINT and SIGTERM;
// Windows: the console control events. Call once, early, from the main thread.
void CatchInterrupts();

// True once an interrupt came after CatchInterrupts. Safe from any thread.
bool InterruptRequested();

}  // namespace platform
