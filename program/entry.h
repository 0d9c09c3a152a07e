// The program entry: what main() hands the process to. It converts the
// command line, runs the engine start on a start-up fiber, then the script
// fibers until quit (core/entry.h), and shuts the engine down.
#ifndef KY_PROGRAM_ENTRY_H
#define KY_PROGRAM_ENTRY_H

int KyEntry(int argc, char **argv);

// The start failed: reports the mode's start-up error on standard error (no
// window system is up to show it) and exits with -1.
[[noreturn]] void KyStartupFailed();

#endif
