#include "installer/mode_seams.h"

#include "installer/mode_hooks.h"

const char *KyModeQueries::environment() { return KyModeGetEnvironment(); }

bool KyModeQueries::resourcesfolder(KyEvalContext &r_value) { return KyModeGetResourcesFolder(r_value); }

// The mode hears the tip's place, font and text; it is not measured without
// a native user interface, and the mode takes no colour.
void KyModeTooltips::shown(int16_t p_x, int16_t p_y, uint16_t p_size, uint8_t, uint8_t, uint8_t, const char *p_font,
                           const char *p_text) {
  KyModeNotifyTooltipShown(p_x, p_y, 0, 0, p_font, p_size, p_text);
}

void KyModeTooltips::closed() { KyModeNotifyTooltipClosed(); }
