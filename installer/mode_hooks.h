// The mode hooks: the fixed questions the runtime asks of its build mode
// wherever modes differ. This build is the installer mode.
#ifndef KY_INSTALLER_MODE_HOOKS_H
#define KY_INSTALLER_MODE_HOOKS_H

#include <cstdint>

class KyDispatcher;

// Statuses of the mode's start-up.
enum : uint32_t {
  kKyModeStartupSuccess = 0,
  kKyModeStartupFailure = 2,
};

// Ties the process to its parent's console; here the standard streams are
// inherited already.
void KyModeAttachConsole();
void KyModePreInitialize();
// The caption and text of the start-up failure report. The caption is a
// constant; the text is a new C string (KyMemoryFree it): the result's text
// when the result holds text, else "unknown reason". False only when out of
// memory.
bool KyModeGetStartupError(const char *&r_caption, char *&r_text);
// The program path becomes $0 and the first start-up stack entry.
bool KyModeShouldRecordExecutableArgument();
// Stack files named on the command line are not opened at start-up.
bool KyModeShouldOpenArgumentStacks();
// The last step of engine initialisation; on failure the result holds the
// reason.
uint32_t KyModeStartup(KyDispatcher *p_dispatcher);
bool KyModeHasNativeUI();

#endif
