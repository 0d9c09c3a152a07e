// Font files loaded while the program runs, as fontconfig application
// fonts.
//
// Fontconfig cannot take one application font back: unloading clears them
// all and adds the files still loaded again. Pango's font map is told after
// each change, so its caches drop what they hold (the map of the calling
// thread, the main thread's; fonts are loaded only there).
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include "core/cstring.h"
#include "core/memory.h"
#include "graphics/gfx_font.h"

namespace {

struct LoadedFile {
  LoadedFile *next;
  char *path;
};
LoadedFile *s_loaded = nullptr;

const FcChar8 *FcPath(const char *p_path) { return reinterpret_cast<const FcChar8 *>(p_path); }

void TellPango() {
  PangoFontMap *t_map = pango_cairo_font_map_get_default();
  if (PANGO_IS_FC_FONT_MAP(t_map)) pango_fc_font_map_config_changed(PANGO_FC_FONT_MAP(t_map));
}

}  // namespace

bool KyPlatformFontFileLoad(const char *p_path, void *&r_handle) {
  r_handle = nullptr;
  LoadedFile *t_file = nullptr;
  if (p_path == nullptr || !KyMemoryNew(sizeof(LoadedFile), t_file)) return false;
  if (!KyCStringClone(p_path, t_file->path) || !FcConfigAppFontAddFile(nullptr, FcPath(p_path))) {
    KyMemoryFree(t_file->path);
    KyMemoryFree(t_file);
    return false;
  }
  t_file->next = s_loaded;
  s_loaded = t_file;
  TellPango();
  r_handle = t_file;
  return true;
}

bool KyPlatformFontFileUnload(const char *, void *p_handle) {
  LoadedFile **t_link = &s_loaded;
  while (*t_link != nullptr && *t_link != p_handle) t_link = &(*t_link)->next;
  if (*t_link == nullptr) return false;
  LoadedFile *t_file = *t_link;
  *t_link = t_file->next;
  KyMemoryFree(t_file->path);
  KyMemoryFree(t_file);
  FcConfigAppFontClear(nullptr);
  for (LoadedFile *t_other = s_loaded; t_other != nullptr; t_other = t_other->next)
    FcConfigAppFontAddFile(nullptr, FcPath(t_other->path));
  TellPango();
  return true;
}
