// The system's native theme: KyNativeTheme over a theme library, the
// system's visual-styles library that draws and measures the parts of its
// own controls.
//
// There is no such library on this platform: the system library never
// opens, load answers false, Kytheme stays null and controls draw
// themselves. The theme is written against KyThemeLibrary so that the rules
// it applies (classes opened on first use, composites split into items,
// parts measured for the layouts) hold whichever library serves.
//
// Contract of KyThemeLibrary:
// - openclass answers whether the named class exists; a class stays open
//   until closeclass.
// - getpartsize and getcontentrect answer false when the library cannot
//   measure the part, and leave their outputs unchanged.
// - Called on the main thread, or on the tile worker under the theme's lock.
#ifndef KY_PLATFORM_WINDOWS_NATIVE_THEME_H
#define KY_PLATFORM_WINDOWS_NATIVE_THEME_H

#include <cstdint>
#include <memory>

#include "graphics/native_theme.h"

class KyThemeLibrary {
 public:
  virtual ~KyThemeLibrary() = default;
  virtual bool openclass(KyThemeClass p_class, const char *p_name) = 0;
  virtual void closeclass(KyThemeClass p_class) = 0;
  // p_which: kKyThemeRectTrueSize, kKyThemeRectDrawSize, else the minimum.
  virtual bool getpartsize(KyThemeClass p_class, int32_t p_part, int32_t p_state, uint32_t p_which,
                           uint16_t &r_width, uint16_t &r_height) = 0;
  virtual bool getcontentrect(KyThemeClass p_class, int32_t p_part, int32_t p_state, const KyRectangle &p_rect,
                              KyRectangle &r_rect) = 0;
};

// Opens the system's theme library; empty when there is none (always here).
using KyThemeLibraryOpener = std::unique_ptr<KyThemeLibrary> (*)();
std::unique_ptr<KyThemeLibrary> KyThemeLibraryOpenSystem();

// A new, unloaded theme over the system library (or the given opener);
// null when out of memory.
KyNativeTheme *KyNativeThemeCreate();
KyNativeTheme *KyNativeThemeCreateWith(KyThemeLibraryOpener p_opener);

#endif
