// Rendering a theme item. The system's visual-styles library draws items
// into a device context, which this platform does not have, so no item can
// be rendered here and controls draw their own parts.
#include "graphics/native_theme.h"

bool KyNativeThemeRenderPart(KyGfxContext *, uint32_t, const KyThemeItem &) { return false; }
