// The installer start-up: the last step of engine initialisation. The
// executable carries its project in its own ".project" section; the start-up
// reads that capsule (installer/capsule_project.h), runs its start-up
// scripts in the project stack, makes the project stack the home and default
// stack, sends it "startUp" and opens it.
//
// Every failure leaves its reason in the result and answers failure; the
// program entry then reports "Initialization Error" with that text (or
// "unknown reason" when the result is empty) and exits with -1. A capsule
// without a project stack, or with a section out of order, is refused with
// a text of its own rather than run half-loaded.
//
// Opening the project stack needs no window when there is no user
// interface: the stack and its current card are opened and get their open
// messages (objects/stack_open.h). A run with a user interface cannot get
// this far yet, since no window system screen opens.
//
// Main thread, on the start-up fiber.
#ifndef KY_INSTALLER_STARTUP_H
#define KY_INSTALLER_STARTUP_H

#include <cstdint>

class KyDispatcher;
class KyStack;

// The texts the start-up leaves in the result.
inline constexpr char kKyInstallerCorrupted[] = "installer corrupted";
inline constexpr char kKyInstallerStartupErrorCaption[] = "Initialization Error";
inline constexpr char kKyInstallerUnknownReason[] = "unknown reason";

// The bytes of the running executable's own section of that name, mapped
// until the program ends; null (and 0) when there is none. Names compare
// exactly: the section table holds them whole (platform/host/elf_sections.h).
const uint8_t *KyInstallerFindSection(const char *p_name, uint64_t &r_length);

// Where the start-up found the program: the current folder when it ran and
// the engine path's folder (empty without a "/"). Owned here; null before
// the start-up.
const char *KyInstallerGetStartFolder();
const char *KyInstallerGetEngineFolder();

// The dispatcher's project stack: the stack read from the capsule, which may
// not be saved. Null before the start-up and once the stack is gone.
KyStack *KyInstallerGetProjectStack();
void KyInstallerSetProjectStack(KyStack *p_stack);

// The start-up over a ".project" section given by the caller (the start-up
// proper passes the executable's own; tests pass sections they made). 0
// success, 2 failure with the reason in the result.
uint32_t KyInstallerStartupWithSection(const uint8_t *p_section, uint64_t p_length);

// Forgets the folders and the project stack (tests, shutdown).
void KyInstallerStartupReset();

#endif
