// The installer's capsule: the ".project" section of the executable (whole,
// or split with a ".dat" file beside the executable), read through the
// capsule reader, with the meaning of each section type:
//
//   0 epilogue          ends the capsule; any later section is an error
//   1 prologue          at least 1 byte, its value ignored
//   2 checksum          16 bytes: the MD5 of the inflated stream before this
//                       section's header
//   3 project stack     a stack file; becomes the project, home and default
//                       stack
//   6 auxiliary stack   a stack file, loaded as a further main stack
//   8 start-up script   script text followed by a NUL byte
//
// The project stack and the auxiliary stacks are loaded through the stack
// file reader as their sections arrive. Start-up scripts are kept, in
// capsule order, for the start-up to run in the project stack once the
// whole capsule has been read and checked.
//
// Order rules: nothing may follow an epilogue; the project stack comes
// before any auxiliary stack or start-up script (loading the project stack
// makes it the only main stack, which would drop an auxiliary stack read
// before it, and a script needs the stack it runs in); there is exactly one
// project stack.
//
// Every failure leaves its reason in the result, except the ones the reader
// has no words for: a capsule reader that cannot be made, input that cannot
// be queued (a missing ".dat" file), and inflater or data faults inside the
// reader leave the result as it was.
#ifndef KY_INSTALLER_CAPSULE_PROJECT_H
#define KY_INSTALLER_CAPSULE_PROJECT_H

#include <cstdint>

#include "core/memory.h"
#include "script/owned_array.h"

class KyStack;
struct KyStream;

// What reading the capsule leaves for the start-up.
struct KyInstallerCapsuleState {
  // The dispatcher's (not owned); null until the project stack is read.
  KyStack *project_stack = nullptr;
  bool epilogue_seen = false;
  // NUL-terminated texts, in capsule order.
  KyOwnedArray<char, KyMemoryFreer> startup_scripts;
};

// The capsule reader's section callback; p_state is a KyInstallerCapsuleState.
bool KyInstallerHandleCapsuleSection(void *p_state, const uint8_t p_digest[16], uint32_t p_type, uint32_t p_length,
                                     KyStream *p_stream);

// Reads the capsule of a ".project" section: its first word L (signed,
// little-endian) must exceed 16 as an unsigned value; L of 0 or more names
// the end of the capsule in the section, a negative L the split form (a
// section of at least 4096 bytes and the file "<engine path>.dat"). True
// when the capsule read cleanly and held a project stack.
bool KyInstallerReadCapsule(const uint8_t *p_section, uint64_t p_section_length, const char *p_engine_path,
                            KyInstallerCapsuleState &x_state);

// Frees the kept scripts (the stacks stay the dispatcher's) and clears.
void KyInstallerCapsuleStateFree(KyInstallerCapsuleState &x_state);

#endif
