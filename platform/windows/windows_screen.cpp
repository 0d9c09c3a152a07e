#include "platform/windows/windows_screen.h"

#include "core/memory.h"
#include "core/string_slice.h"
#include "core/variable.h"

// No window system is driven yet, so opening fails plainly rather than
// pretending to show windows; a run without a user interface (-ui) is what
// works.
bool KyWindowsScreen::open() {
  if (Kyresult != nullptr) Kyresult->setstring(KyStringSliceFromCString("window system not available"));
  return false;
}

KyScreen *KyScreenCreate() { return KyNew<KyWindowsScreen>(); }

// Without displays there is nothing to scale.
void KyPixelScaleInit() {}
