// The single-instance hand-over: a start-up stack with a "relaunch" handler
// makes its program single-instance. A second start of the same executable
// with the same start-up stack hands its command line to the instance
// already running, which gets "relaunch" with the arguments, and ends.
//
// Instances find each other through files in a per-user folder (the local
// application data folder, "._Quorvane_." in it, mode 0700), one a running
// instance, named "._<eight words of identity>_<pid>.pid" in hexadecimal:
// four words identify the executable (its device and inode, else the MD5
// of its path), four the start-up stack (the MD5 of its name). The file
// holds the 48-byte instance record and stays locked (flock) while its
// owner lives, so:
// - a file whose lock can be taken belongs to a process that is gone and is
//   removed; a live instance's file is never removed by another;
// - the file is written under a temporary name and renamed into place once
//   locked, so no reader ever sees it unlocked while its owner lives.
// The hand-over itself goes over the instance's Unix socket
// "._<pid>.sock" in the same folder (platform/windows/relaunch.h: mode
// 0600, the peer's user checked, bounded waits).
//
// Only an instance with a screen that can listen (a display) can be found;
// any start can hand over. An answer naming a window (not 1) brings that
// window to the front. Two starts at the same moment may both run.
//
// Main thread, during start-up.
#ifndef KY_PROGRAM_SINGLE_INSTANCE_H
#define KY_PROGRAM_SINGLE_INSTANCE_H

#include <cstdint>

#include "objects/dispatcher.h"

// Size of the instance record in the file.
enum : uint32_t { kKyInstanceRecordSize = 48 };

// True when a running instance took the start over; false when this start
// runs on its own (it is then findable when it could listen). Any failure
// answers false.
bool KySingleInstance(const char *p_stack_name);

// The start-up hook's question: the start-up stack handles "relaunch" and a
// running instance took the start over.
bool KySingleInstanceHandOver();

// The dispatcher's start-up asks through this.
class KyProgramStartupHandover : public KyStartupHandover {
 public:
  bool handover() override { return KySingleInstanceHandOver(); }
};

#endif
