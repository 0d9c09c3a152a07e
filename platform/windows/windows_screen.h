// The screen of a real window system, which a run with a user interface
// makes in place of the windowless base screen.
#ifndef KY_PLATFORM_WINDOWS_WINDOWS_SCREEN_H
#define KY_PLATFORM_WINDOWS_WINDOWS_SCREEN_H

#include "core/screen.h"

class KyWindowsScreen : public KyScreen {
 public:
  // Fails until windows can be made: the result then says so.
  bool open() override;
};

// A new screen, not yet opened; null when out of memory.
KyScreen *KyScreenCreate();
// Decides whether pixel scaling is in effect; once, after the dispatcher.
void KyPixelScaleInit();

#endif
