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

// A loaded file; it owns the next one.
struct LoadedFile {
  std::unique_ptr<LoadedFile> next;
  KyOwnedBlock<char> path;
};
// The files of this run, newest first; they stay for the whole run unless
// unloaded.
LoadedFile *s_loaded = nullptr;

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
  t_file->next.reset(s_loaded);
  s_loaded = t_file.release();
  TellPango();
  r_handle = s_loaded;
  return true;
}

bool KyPlatformFontFileUnload(const char *, void *p_handle) {
  if (s_loaded == nullptr) return false;
  if (s_loaded == p_handle) {
    std::unique_ptr<LoadedFile> t_file(s_loaded);
    s_loaded = t_file->next.release();
  } else {
    LoadedFile *t_before = s_loaded;
    while (t_before->next != nullptr && t_before->next.get() != p_handle) t_before = t_before->next.get();
    if (t_before->next == nullptr) return false;
    // The unloaded file is deleted as its link passes over it.
    std::unique_ptr<LoadedFile> t_file = std::move(t_before->next);
    t_before->next = std::move(t_file->next);
  }
  FcConfigAppFontClear(nullptr);
  for (LoadedFile *t_other = s_loaded; t_other != nullptr; t_other = t_other->next.get())
    FcConfigAppFontAddFile(nullptr, FcPath(t_other->path.get()));
  TellPango();
  return true;
}
