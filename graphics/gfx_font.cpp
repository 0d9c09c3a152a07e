/*
 * Turns a face, point size and style into a Pango font description, and keeps it in a registry
 * under a numeric handle. A lookup walks the font list, and on a miss builds the font, lets
 * fontconfig pick the real family, scales it to the wanted cell height, registers the description
 * and appends the font. Callers receive the handle and metrics by value, and text code later
 * trades the handle for its own copy of the description. Registry state is shared between threads
 * under one mutex, which must be initialized before use; a font list has no lock of its own.
 */
#include "graphics/gfx_font.h"

#include <pango/pangocairo.h>
#include <strings.h>

#include <cstring>

#include "core/memory.h"
#include "core/threads.h"
#include "graphics/gfx_font_internal.h"

// The registry: handle n is entry n - 1; entries of destroyed fonts stay
// empty, so a handle is never given to another font.
namespace {

// Null until KyGfxFontRegistryInitialize runs and again after finalize; registering, unregistering
// and copying all take it first.
KyMutex *s_registry_lock = nullptr;
PangoFontDescription **s_descriptions = nullptr;
size_t s_description_capacity = 0;
uint32_t s_description_count = 0;

struct Lock {
  Lock() { KyMutexLock(s_registry_lock); }
  ~Lock() { KyMutexUnlock(s_registry_lock); }
};

// The entry of a handle, null when the handle names none. A handle of an
// earlier run may be past the array of this one.
PangoFontDescription **Entry(uint32_t p_handle) {
  // The capacity test matters after a finalize: with a count of 20 and no array, handle 20 passes
  // the count test but has no slot.
  if (p_handle == 0 || p_handle > s_description_count || p_handle > s_description_capacity) return nullptr;
  return &s_descriptions[p_handle - 1];
}

}  // namespace

void KyGfxFontRegistryInitialize() {
  if (s_registry_lock == nullptr) KyMutexCreate(s_registry_lock);
}

uint32_t KyGfxFontRegister(PangoFontDescription *p_description) {
  Lock t_lock;
  if (s_description_count == UINT32_MAX - 1) return 0;
  // After a finalize the count outlives the freed array: the slots of the
  // earlier run come back empty.
  if (s_description_count >= s_description_capacity) {
    size_t t_capacity = s_description_capacity;
    // The first array has 16 slots and a full one doubles: a count of 16 asks for 32. After a
    // finalize at 20, the next font asks for 40 slots and gets handle 21.
    const size_t t_wanted = s_description_count < 8 ? 16 : size_t{s_description_count} * 2;
    if (!KyMemoryResizeArray(t_wanted, s_descriptions, t_capacity)) {
      // The description is given up on this path too, so the caller must not touch it after the
      // call.
      pango_font_description_free(p_description);
      return 0;
    }
    s_description_capacity = t_capacity;
  }
  // The slot index is the old count and the handle the new one: the first font sits in slot 0 and
  // has handle 1.
  s_descriptions[s_description_count++] = p_description;
  return s_description_count;
}

void KyGfxFontUnregister(uint32_t p_handle) {
  Lock t_lock;
  PangoFontDescription **t_entry = Entry(p_handle);
  if (t_entry == nullptr) return;
  // The slot is emptied next, so unregistering the same handle twice frees the description only
  // once.
  pango_font_description_free(*t_entry);
  *t_entry = nullptr;
}

PangoFontDescription *KyGfxFontCopyDescription(uint32_t p_handle) {
  Lock t_lock;
  PangoFontDescription **t_entry = Entry(p_handle);
  if (t_entry == nullptr || *t_entry == nullptr) return nullptr;
  // Copied while the lock is held: another thread may unregister the font straight afterwards, and
  // the caller's copy outlives that.
  return pango_font_description_copy(*t_entry);
}

void KyGfxFontRegistryFinalize() {
  {
    // This inner scope ends before the mutex is released below; otherwise the guard would unlock a
    // mutex that no longer exists.
    Lock t_lock;
    // A run that made no font has no array.
    for (uint32_t i = 0; i < s_description_count && i < s_description_capacity; i++)
      if (s_descriptions[i] != nullptr) pango_font_description_free(s_descriptions[i]);
    KyMemoryFree(s_descriptions);
    s_descriptions = nullptr;
    s_description_capacity = 0;
    // The count stays: handles of this run are never given out again.
  }
  KyMutexRelease(s_registry_lock);
  s_registry_lock = nullptr;
}

// Fonts.

namespace {

struct Substitute {
  const char *face;
  const char *system_face;
};

// Searched from the top without regard to case. A counterpart must stay under 32 bytes, the room
// of the buffer it is copied into.
const Substitute kSubstitutes[] = {
    {"Charter", "Courier New"},
    {"Chicago", "MS Sans Serif"},
    {"Charcoal", "MS Sans Serif"},
    {"Clean", "Courier New"},
    {"Courier", "Courier New"},
    {"fixed", "MS Sans Serif"},
    {"Geneva", "MS Sans Serif"},
    {"Helvetica", "Arial"},
    {"Lucida", "Lucida Console"},
    {"LucidaBright", "Lucida Console"},
    {"LucidaTypewriter", "Lucida Console"},
    {"New Century Schoolbook", "Times New Roman"},
    {"terminal", "Courier New"},
    {"Times", "Times New Roman"},
};

// A font of a list; it owns the next one. Its end gives back its
// registered description (handle 0: none was registered).
struct Font {
  KyOwnedBlock<char> face;  // as requested
  uint16_t size = 0;
  uint16_t style = 0;
  bool printer = false;
  // Handed out by value; its handle stays good only as long as this font lives.
  KyPlatformSystemFont system = {};
  std::unique_ptr<Font> next;

  Font() = default;
  Font(const Font &) = delete;
  Font &operator=(const Font &) = delete;
  ~Font() {
    if (system.handle != 0) KyGfxFontUnregister(system.handle);
  }
};

// MulDiv: a x b / c rounded half away from zero, as the metrics were made.
int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
  // The product is taken in 64 bits so it cannot overflow, and c must be positive. 12 x 7 / 8 is
  // 10.5: (84 + 4) / 8 gives 11, and -12 gives -11.
  int64_t t_product = int64_t{a} * b;
  return static_cast<int32_t>(t_product >= 0 ? (t_product + c / 2) / c : (t_product - c / 2) / c);
}

PangoContext *LoadingContext() {
  // One context per thread, because Pango's default cairo font map is itself per thread.
  static thread_local PangoContext *t_context = nullptr;
  if (t_context == nullptr) t_context = pango_font_map_create_context(pango_cairo_font_map_get_default());
  return t_context;
}

// The family fontconfig chose for the description.
bool ChosenFamily(PangoFontDescription *p_description, char *r_family, size_t p_room) {
  PangoFont *t_font = pango_font_map_load_font(pango_cairo_font_map_get_default(), LoadingContext(), p_description);
  if (t_font == nullptr) return false;
  PangoFontDescription *t_chosen = pango_font_describe(t_font);
  const char *t_family = pango_font_description_get_family(t_chosen);
  // The family string belongs to t_chosen, so it is copied out before that is freed. A name longer
  // than the room is cut.
  snprintf(r_family, p_room, "%s", t_family != nullptr ? t_family : "");
  pango_font_description_free(t_chosen);
  g_object_unref(t_font);
  return true;
}

// Ascent and descent come back in Pango units, PANGO_SCALE to a pixel. A font of no height counts
// as failure, which keeps the division in MakeSystemFont away from zero.
bool Metrics(PangoFontDescription *p_description, int32_t &r_ascent, int32_t &r_descent) {
  PangoFont *t_font = pango_font_map_load_font(pango_cairo_font_map_get_default(), LoadingContext(), p_description);
  if (t_font == nullptr) return false;
  PangoFontMetrics *t_metrics = pango_font_get_metrics(t_font, nullptr);
  r_ascent = pango_font_metrics_get_ascent(t_metrics);
  r_descent = pango_font_metrics_get_descent(t_metrics);
  pango_font_metrics_unref(t_metrics);
  g_object_unref(t_font);
  return r_ascent + r_descent > 0;
}

// The face must already be set. The requested family is tried first, then its substitute; the
// outcome is measured, rescaled, measured again and registered.
void MakeSystemFont(Font *p_font) {
  char t_face[32];
  snprintf(t_face, sizeof t_face, "%s", p_font->face.get());
  // Pango reads a comma as a separator in a family list, and the comparison below needs a single
  // name, so only the part before it is kept.
  char *t_comma = strchr(t_face, ',');
  if (t_comma != nullptr) *t_comma = '\0';
  // The size is a cell height in pixels (ascent plus descent), as the
  // engine's font sizes were made.
  int32_t t_cell = MulDiv(MulDiv(p_font->size, 7, 8), 96, 72);
  // Size 12 becomes 11 by 7/8, then 14.67 by 96/72, so a cell of 15. Size 0 would give an em of 0
  // and is raised to one pixel.
  if (t_cell <= 0) t_cell = 1;
  PangoFontDescription *t_description = pango_font_description_new();
  pango_font_description_set_family(t_description, t_face);
  uint32_t t_weight = p_font->style & kKyPlatformFontWeightMask;
  // A style with 7 in its low bits gives weight 700; 0 and 10 to 15 leave Pango's default.
  if (t_weight >= 1 && t_weight <= 9)
    pango_font_description_set_weight(t_description, static_cast<PangoWeight>(100 * t_weight));
  if (p_font->style & kKyPlatformFontItalic) pango_font_description_set_style(t_description, PANGO_STYLE_ITALIC);
  // Set after italic, so oblique wins when both bits are present.
  if (p_font->style & kKyPlatformFontOblique) pango_font_description_set_style(t_description, PANGO_STYLE_OBLIQUE);
  pango_font_description_set_absolute_size(t_description, double(t_cell) * PANGO_SCALE);
  char t_chosen[64];
  // Fontconfig answers with some other family when it lacks the one asked for, so a successful
  // load proves nothing; the names must agree as well.
  if (!ChosenFamily(t_description, t_chosen, sizeof t_chosen) || strcasecmp(t_chosen, t_face) != 0) {
    char t_substitute[32];
    KyPlatformFontSubstitute(t_face, t_substitute, p_font->printer);
    pango_font_description_set_family(t_description, t_substitute);
  }
  int32_t t_ascent, t_descent;
  if (Metrics(t_description, t_ascent, t_descent)) {
    // Scale the em so that the cell comes out at the height asked for.
    double t_em = double(t_cell) * t_cell * PANGO_SCALE * PANGO_SCALE / double(t_ascent + t_descent);
    // With a cell of 15 and a measured height of 18 pixels at an em of 15, the new em is 15 x 15 /
    // 18 = 12.5 pixels.
    pango_font_description_set_absolute_size(t_description, t_em);
    Metrics(t_description, t_ascent, t_descent);
  } else {
    t_ascent = t_descent = 0;
  }
  KyPlatformSystemFont &t_system = p_font->system;
  t_system.size = p_font->size;
  t_system.printer = p_font->printer;
  if (p_font->printer) {
    // Printer metrics follow from the size alone, not from the measured font: size 12 gives ascent
    // 11 and descent 24 / 7 + 1 = 4.
    t_system.ascent = static_cast<uint16_t>(p_font->size - 1);
    t_system.descent = static_cast<uint16_t>((2 * p_font->size) / 7 + 1);
  } else {
    // The ascent is reduced by a sixteenth after rounding to pixels: 12 becomes 11.25, stored as
    // 11.
    t_system.ascent = static_cast<uint16_t>(MulDiv(PANGO_PIXELS(t_ascent), 15, 16));
    t_system.descent = static_cast<uint16_t>(PANGO_PIXELS(t_descent));
  }
  t_system.handle = KyGfxFontRegister(t_description);
}

bool Matches(const Font *p_font, const char *p_face, uint16_t p_size, uint16_t p_style, bool p_printer) {
  if (strcasecmp(p_font->face.get(), p_face) != 0 || p_font->printer != p_printer) return false;
  // Size 0 means any size and also ignores the style, so the first font of the face answers.
  return p_size == 0 || (p_font->size == p_size && p_font->style == p_style);
}

}  // namespace

struct KyPlatformFontList {
  std::unique_ptr<Font> first;

  KyPlatformFontList() = default;
  KyPlatformFontList(const KyPlatformFontList &) = delete;
  KyPlatformFontList &operator=(const KyPlatformFontList &) = delete;
  // Font by font, so a long list never recurses.
  ~KyPlatformFontList() {
    while (first != nullptr) first = std::move(first->next);
  }
};

bool KyPlatformFontListCreate(KyPlatformFontList *&r_list) {
  r_list = KyNew<KyPlatformFontList>();
  return r_list != nullptr;
}

void KyPlatformFontListFree(KyPlatformFontList *p_list) {
  // The list's owner ends it here.
  delete p_list;
}

void KyPlatformFontListFreePrinterFonts(KyPlatformFontList *p_list) {
  if (p_list == nullptr) return;
  // Points at the owning link rather than the font, so removing the first font needs no special
  // case.
  std::unique_ptr<Font> *t_link = &p_list->first;
  while (*t_link != nullptr) {
    if ((*t_link)->printer) {
      // The printer font is deleted as the link passes over it.
      std::unique_ptr<Font> t_font = std::move(*t_link);
      *t_link = std::move(t_font->next);
    } else {
      // Moves on only past a kept font; after a removal the link already holds the next one to
      // test.
      t_link = &(*t_link)->next;
    }
  }
}

KyPlatformSystemFont KyPlatformFontListLookup(KyPlatformFontList *p_list, const char *p_face, uint16_t p_size,
                                              uint16_t p_style, bool p_printer) {
  KyPlatformSystemFont t_none = {0, 0, 0, 0, p_printer};
  if (p_list == nullptr || p_face == nullptr) return t_none;
  std::unique_ptr<Font> *t_link = &p_list->first;
  // When nothing matches, t_link ends on the empty last link, where the new font is attached.
  for (; *t_link != nullptr; t_link = &(*t_link)->next)
    if (Matches(t_link->get(), p_face, p_size, p_style, p_printer)) return (*t_link)->system;
  std::unique_ptr<Font> t_font = KyMakeOwned<Font>();
  void *t_face = nullptr;
  if (t_font == nullptr || !KyMemoryAllocateCopy(p_face, strlen(p_face) + 1, t_face)) return t_none;
  // The whole face is kept, though only 31 bytes are used to find a font, so a long name matches
  // when asked for again.
  t_font->face.reset(static_cast<char *>(t_face));
  t_font->size = p_size;
  t_font->style = p_style;
  t_font->printer = p_printer;
  MakeSystemFont(t_font.get());
  *t_link = std::move(t_font);
  // A font whose registration failed stays in the list as well, so repeating the request returns
  // handle 0 without another try.
  return (*t_link)->system;
}

void KyPlatformFontSubstitute(const char *p_face, char *r_face, bool p_fall_back_to_arial) {
  char t_face[32];
  // Copied before r_face is written, so one buffer may serve as both arguments.
  snprintf(t_face, sizeof t_face, "%s", p_face);
  for (const Substitute &t_row : kSubstitutes)
    if (strcasecmp(t_row.face, t_face) == 0) {
      snprintf(r_face, 32, "%s", t_row.system_face);
      return;
    }
  snprintf(r_face, 32, "%s", p_fall_back_to_arial ? "Arial" : t_face);
}

char *KyPlatformFontNames() {
  PangoFontFamily **t_families = nullptr;
  int t_count = 0;
  pango_font_map_list_families(pango_cairo_font_map_get_default(), &t_families, &t_count);
  // One byte for the terminator plus each name and a line feed. Names of 5 and 7 bytes reserve 15
  // and use 14, as the first has no separator.
  size_t t_length = 1;
  for (int i = 0; i < t_count; i++) t_length += strlen(pango_font_family_get_name(t_families[i])) + 1;
  char *t_names;
  if (!KyMemoryAllocate(t_length, t_names)) {
    g_free(t_families);
    return nullptr;
  }
  char *t_at = t_names;
  for (int i = 0; i < t_count; i++) {
    const char *t_name = pango_font_family_get_name(t_families[i]);
    if (i > 0) *t_at++ = '\n';
    size_t t_size = strlen(t_name);
    memcpy(t_at, t_name, t_size);
    t_at += t_size;
  }
  *t_at = '\0';
  // Frees only the array; the families belong to the font map.
  g_free(t_families);
  return t_names;
}

char *KyPlatformFontSizes(const char *) {
  void *t_text = nullptr;
  if (!KyMemoryAllocateCopy("0", 2, t_text)) return nullptr;
  return static_cast<char *>(t_text);
}

// A constant string, not to be freed, unlike the name and size lists.
const char *KyPlatformFontStyles() { return "plain\nbold\nitalic\nbold-italic"; }

void KyPlatformFontGetFamily(uint32_t p_handle, char *r_family) {
  // Emptied first, so an unknown handle or a failed load leaves an empty string.
  r_family[0] = '\0';
  PangoFontDescription *t_description = KyGfxFontCopyDescription(p_handle);
  if (t_description == nullptr) return;
  ChosenFamily(t_description, r_family, 64);
  pango_font_description_free(t_description);
}
