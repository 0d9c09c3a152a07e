// A theme library of fixed measures, so a loaded native theme can be tested
// where the system has none, and a context that keeps the theme items it is
// handed as text lines.
#ifndef KY_TESTS_SUPPORT_THEME_LIBRARY_H
#define KY_TESTS_SUPPORT_THEME_LIBRARY_H

#include <memory>
#include <string>
#include <vector>

#include "core/memory.h"
#include "platform/windows/native_theme.h"
#include "support/recording_context.h"

// "x,y,width,height".
inline std::string KyThemeRectText(const KyRectangle &r) {
  return std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) + "," +
         std::to_string(r.height);
}

// Thumbs 17 long, grippers 8 square, slider thumbs 11 by 21, slider tracks
// 4 thick; content 3 inside the part. Every class opens but, when asked,
// the button class. Opening the library and each class is logged.
class KyFixedThemeLibrary : public KyThemeLibrary {
 public:
  static inline std::vector<std::string> s_log;
  static inline bool s_has_button = true;

  static std::unique_ptr<KyThemeLibrary> Open() {
    s_log.push_back("library");
    return std::unique_ptr<KyThemeLibrary>(KyNew<KyFixedThemeLibrary>());
  }
  bool openclass(KyThemeClass p_class, const char *p_name) override {
    s_log.push_back(std::string("open ") + p_name + " " + std::to_string(p_class));
    return p_class != kKyThemeClassButton || s_has_button;
  }
  void closeclass(KyThemeClass p_class) override { s_log.push_back("close " + std::to_string(p_class)); }
  bool getpartsize(KyThemeClass p_class, int32_t p_part, int32_t, uint32_t, uint16_t &r_width,
                   uint16_t &r_height) override {
    if (p_class == kKyThemeClassScrollbar && (p_part == 2 || p_part == 3)) return r_width = r_height = 17, true;
    if (p_class == kKyThemeClassScrollbar && (p_part == 8 || p_part == 9)) return r_width = r_height = 8, true;
    if (p_class == kKyThemeClassTrackbar && (p_part == 4 || p_part == 8)) return r_width = 11, r_height = 21, true;
    if (p_class == kKyThemeClassTrackbar && (p_part == 1 || p_part == 2)) return r_width = r_height = 4, true;
    return false;
  }
  bool getcontentrect(KyThemeClass, int32_t, int32_t, const KyRectangle &p_rect, KyRectangle &r_rect) override {
    r_rect = KyRectangle{static_cast<int16_t>(p_rect.x + 3), static_cast<int16_t>(p_rect.y + 3),
                         static_cast<uint16_t>(p_rect.width - 6), static_cast<uint16_t>(p_rect.height - 6)};
    return true;
  }
};

// Keeps each item as "kind class part state part-rect [clip clip-rect]
// [minus excluded-rect]"; answers accept.
class KyThemeItemContext : public KyRecordingContext {
 public:
  bool drawtheme(uint32_t p_kind, const KyThemeItem &p_item) override {
    std::string t_line = std::to_string(p_kind) + " " + std::to_string(p_item.theme_class) + " " +
                         std::to_string(p_item.part) + " " + std::to_string(p_item.state) + " " +
                         KyThemeRectText(p_item.part_rect);
    if (KyThemeRectText(p_item.clip_rect) != KyThemeRectText(p_item.part_rect))
      t_line += " clip " + KyThemeRectText(p_item.clip_rect);
    if (p_item.has_exclusion != 0) t_line += " minus " + KyThemeRectText(p_item.excluded_rect);
    items.push_back(t_line);
    return accept;
  }
  std::vector<std::string> items;
  bool accept = true;
};

#endif
