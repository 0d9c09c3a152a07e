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
#include "core/ring.h"
#include "graphics/gfx_font.h"

namespace {

struct LoadedFile : KyListNode {
  KyOwnedBlock<char> path;
};
// The files of this run, newest first; they stay for the whole run unless
// unloaded.
KyRing<LoadedFile> s_loaded;

const FcChar8 *FcPath(const char *p_path) { return reinterpret_cast<const FcChar8 *>(p_path); }

void TellPango() {
  PangoFontMap *t_map = pango_cairo_font_map_get_default();
  if (PANGO_IS_FC_FONT_MAP(t_map)) pango_fc_font_map_config_changed(PANGO_FC_FONT_MAP(t_map));
}

}  // namespace

bool KyPlatformFontFileLoad(const char *p_path, void *&r_handle) {
  r_handle = nullptr;
  if (p_path == nullptr) return false;
  std::unique_ptr<LoadedFile> t_file = KyMakeOwned<LoadedFile>();
  char *t_path;
  if (t_file == nullptr || !KyCStringClone(p_path, t_path)) return false;
  t_file->path.reset(t_path);
  if (!FcConfigAppFontAddFile(nullptr, FcPath(p_path))) return false;
  r_handle = s_loaded.prepend(std::move(t_file));
  TellPango();
  return true;
}

bool KyPlatformFontFileUnload(const char *, void *p_handle) {
  LoadedFile *t_file = nullptr;
  for (LoadedFile *t_loaded : s_loaded)
    if (t_loaded == p_handle) t_file = t_loaded;
  if (t_file == nullptr) return false;
  s_loaded.destroy(t_file);
  FcConfigAppFontClear(nullptr);
  for (LoadedFile *t_other : s_loaded) FcConfigAppFontAddFile(nullptr, FcPath(t_other->path.get()));
  TellPango();
  return true;
}
