#include "installer/mode_hooks.h"

#include "core/cstring.h"
#include "core/string_slice.h"
#include "core/variable.h"

void KyModeAttachConsole() {}

void KyModePreInitialize() {}

bool KyModeGetStartupError(const char *&r_caption, char *&r_text) {
  r_caption = "Initialization Error";
  if (Kyresult != nullptr && Kyresult->getvalue().hasstring()) {
    KyStringSlice t_text = Kyresult->getvalue().getstring();
    return KyCStringCloneSubstring(t_text.chars, t_text.length, r_text);
  }
  return KyCStringClone("unknown reason", r_text);
}

bool KyModeShouldRecordExecutableArgument() { return true; }

bool KyModeShouldOpenArgumentStacks() { return false; }

// Reading the project capsule is the installer's own work, still to come;
// until then no project can start, and the start fails with the reason.
uint32_t KyModeStartup(KyDispatcher *) {
  if (Kyresult != nullptr) Kyresult->setstring(KyStringSliceFromCString("installer start-up not available"));
  return kKyModeStartupFailure;
}

bool KyModeHasNativeUI() { return true; }
