// Font records, font files and text measured in runs.
//
// Rules kept here:
// - the run cut ends every run before a space, so the text-width cache,
//   keyed by run text and font, is hit word by word;
// - a long word is cut before its last "/" (level 2) or, failing that, at
//   the last character boundary before the limit (level 1): never between a
//   base character and its combining marks, nor inside a surrogate pair;
// - the fixed advance is the common width of space, i, l, m and w, only
//   when all five agree.
#include "text/font.h"

#include <cmath>
#include <cstring>

#include "core/assert.h"
#include "core/cstring.h"
#include "core/eval_context.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/redraw.h"
#include "core/screen.h"
#include "core/unicode.h"
#include "graphics/draw_text_fonts.h"
#include "graphics/gfx_context.h"
#include "graphics/gfx_text.h"
#include "text/fonts.h"

// New records go on the front. The walks here follow next until null, so a record must be unlinked
// before its block is freed.
KyFont *Kyfontlist = nullptr;

namespace {

// Stands in for the dispatcher's system font list: made on the first font
// record, so a run that shows no text never starts fontconfig.
KyPlatformFontList *s_platform_fonts = nullptr;

// One loaded font file. The record owns its copy of the path; handle is what the screen gave at
// loading, and it goes back with globally when the file is unloaded.
struct FontFile {
  FontFile *next;
  char *path;
  bool globally;
  void *handle;
};
FontFile *s_font_files = nullptr;

// When the list cannot be made the answer is an empty font with handle 0, which the measuring and
// metric calls below take as "no font".
KyPlatformSystemFont SystemFontFor(const KyFont &p_font) {
  if (s_platform_fonts == nullptr && !KyPlatformFontListCreate(s_platform_fonts)) return KyPlatformSystemFont{};
  const char *t_face = p_font.face != nullptr ? KyNameGetCString(p_font.face) : "";
  return KyPlatformFontListLookup(s_platform_fonts, t_face, p_font.size, KyTextStyleFromFontFlags(p_font.flags),
                                  (p_font.flags & kKyFontFlagPrinter) != 0);
}

uint16_t ProbeFixedAdvance(const KyFont &p_font);

// The record's platform font, looked up on first use. The cache is the only
// part of a shared record that changes after it is made.
const KyPlatformSystemFont &Resolved(const KyFont *p_font) {
  KyFont &t_font = const_cast<KyFont &>(*p_font);
  if (!t_font.resolved) {
    // Set before the lookup, so a face that yields no platform font is not looked up again at each
    // measurement; after this only KyFontListReload asks anew.
    t_font.resolved = true;
    t_font.system = SystemFontFor(t_font);
    // The probe reads p_font.system through GfxFontOf, so the system font has to be stored first.
    if (t_font.system.handle != 0) t_font.fixed_advance = ProbeFixedAdvance(t_font);
  }
  return t_font.system;
}

// Reads the system font as it stands and looks nothing up, so the record must already have gone
// through Resolved. KyFontMeasureRuns does that before its first callback.
KyGfxFont GfxFontOf(const KyFont &p_font) {
  uint32_t t_flags = p_font.system.printer ? uint32_t(kKyGfxFontOutline) : 0u;
  return KyGfxFont{p_font.system.handle, p_font.system.size, p_font.fixed_advance, t_flags};
}

// Widths are compared exactly and the first mismatch ends the probe. Five widths of 7.2 give
// floor(7.7) = 7, while a space of 4 followed by an i of 3 gives 0, meaning proportional. A zero
// width also gives 0.
uint16_t ProbeFixedAdvance(const KyFont &p_font) {
  static const char16_t kProbe[] = {u' ', u'i', u'l', u'm', u'w'};
  const KyGfxFont t_gfx = GfxFontOf(p_font);
  const KyGfxAffineTransform t_identity = KyGfxAffineTransformMakeIdentity();
  float t_previous = 0;
  for (size_t i = 0; i < sizeof(kProbe) / sizeof(kProbe[0]); i++) {
    // The length is in bytes: 2 for one UTF-16 unit.
    float t_width = KyGfxContextMeasurePlatformText(nullptr, &kProbe[i], 2, t_gfx, t_identity);
    if (t_width == 0 || (i != 0 && t_width != t_previous)) return 0;
    t_previous = t_width;
  }
  return static_cast<uint16_t>(std::floor(t_previous + 0.5f));
}

// Walks the links rather than the records, so the head needs no case of its own. Nothing is freed
// here.
void Unlink(KyFont *p_font) {
  for (KyFont **t_link = &Kyfontlist; *t_link != nullptr; t_link = &(*t_link)->next)
    if (*t_link == p_font) {
      *t_link = p_font->next;
      return;
    }
}

// Paths compare without case, so two spellings that differ only in case count as one loaded file.
FontFile *FindFontFile(const char *p_path) {
  for (FontFile *t_file = s_font_files; t_file != nullptr; t_file = t_file->next)
    if (KyCStringEqualCaseless(t_file->path, p_path)) return t_file;
  return nullptr;
}

// Drops only the record and its path; the screen is not told. UnloadFontFile therefore asks the
// screen first, while it can still read the path and handle.
void FreeFontFile(FontFile *p_file) {
  for (FontFile **t_link = &s_font_files; *t_link != nullptr; t_link = &(*t_link)->next)
    if (*t_link == p_file) {
      *t_link = p_file->next;
      break;
    }
  KyMemoryFree(p_file->path);
  KyMemoryFree(p_file);
}

// The records get their fresh platform fonts before the stacks are marked for redrawing, so the
// redraw measures with the new ones.
void FontsChanged() {
  KyFontListReload();
  KyRedrawDirtyAllStacks();
}

// On true p_file has been freed and must not be used again; on false it is still listed.
bool UnloadFontFile(FontFile *p_file) {
  if (Kyscreen == nullptr || !Kyscreen->unloadfont(p_file->path, p_file->globally, p_file->handle)) return false;
  FreeFontFile(p_file);
  FontsChanged();
  return true;
}

// One unit is a byte of 8-bit text or a 16-bit unit of UTF-16 text.
uint32_t UnitAt(const char *p_text, bool p_utf16, uint32_t p_unit) {
  // The cast keeps bytes from 0x80 up from turning negative where char is signed. Byte 0x80 comes
  // out as U+20AC, so the cut compares code points for both kinds of text.
  if (!p_utf16) return KyWindows1252ToUnicode(static_cast<uint8_t>(p_text[p_unit]));
  uint16_t t_unit;
  // Copied rather than read through a pointer, because UTF-16 text may start at an odd address.
  memcpy(&t_unit, p_text + 2 * p_unit, 2);
  return t_unit;
}

// A character above U+FFFF is a high unit followed by a low one, so a cut in front of a low unit
// would split it.
bool IsHighSurrogate(uint32_t p_unit) { return p_unit >= 0xD800 && p_unit <= 0xDBFF; }
bool IsLowSurrogate(uint32_t p_unit) { return p_unit >= 0xDC00 && p_unit <= 0xDFFF; }

// The length in units of the run that starts at p_start.
uint32_t NextRunLength(const char *p_text, uint32_t p_units, bool p_utf16, uint32_t p_start) {
  const uint32_t t_limit = p_utf16 ? 128 : 64;
  // Unsigned, so p_start must lie below p_units.
  const uint32_t t_remaining = p_units - p_start;
  // The first unit is not tested, so a run may open with a space and has at least one unit, which
  // keeps the caller's walk moving: "ab cd" gives "ab" and " cd".
  uint32_t i = 1;
  if (p_utf16 && t_remaining >= 2 && IsHighSurrogate(UnitAt(p_text, true, p_start)) &&
      IsLowSurrogate(UnitAt(p_text, true, p_start + 1)))
    i = 2;
  uint32_t t_cut = 0;
  int t_level = 0;
  for (; i < t_remaining; i++) {
    // Tested before the space: a 63-letter word of 8-bit text stays whole, but one of 64 letters
    // followed by a space is cut into 63 and 1. With no cut found yet the walk goes on past the
    // limit, so a base and a long tail of marks stay together.
    if (i >= t_limit && t_cut != 0) break;
    const uint32_t c = UnitAt(p_text, p_utf16, p_start + i);
    if (c == ' ') break;
    // The slash itself opens the next run. A later slash moves the cut forward, but at level 2 a
    // plain character boundary no longer does.
    if (c == '/') {
      t_cut = i;
      t_level = 2;
    } else if (t_level < 2 && (c < 0x300 || !KyUnicodeIsCombining(c)) && !IsLowSurrogate(c)) {
      t_cut = i;
      t_level = 1;
    }
  }
  // Text that ends before a cut is forced is one run, even at the limit: 64 letters of 8-bit text
  // stay whole, while 100 break at i = 64 with the cut at 63 and give runs of 63 and 37.
  if (i >= t_remaining || t_remaining < 64) return i >= t_remaining ? t_remaining : i;
  // Below the limit only a space can have stopped the walk, so i is the end of the word.
  if (i < t_limit || t_cut == 0) return i;
  return t_cut;
}

// Travels through the callback's void pointer; width grows by one run at a time.
struct MeasureState {
  const KyFont *font;
  KyGfxAffineTransform transform;
  float width;
};

// A run's text as UTF-16 units in an aligned buffer of its own when it
// needs converting or copying; p_stack holds 128 units.
const char16_t *RunUnits(const char *p_text, uint32_t p_length, bool p_utf16, char16_t *p_stack,
                         uint32_t &r_units) {
  if (p_utf16) {
    r_units = p_length / 2;
    // Aligned text is used in place, so the result may point into the caller's text or into
    // p_stack and lasts no longer than either.
    if ((reinterpret_cast<uintptr_t>(p_text) & 1) == 0) return reinterpret_cast<const char16_t *>(p_text);
    memcpy(p_stack, p_text, r_units * 2);
    return p_stack;
  }
  // Each Windows-1252 byte becomes exactly one UTF-16 unit, so the count does not change.
  r_units = p_length;
  for (uint32_t i = 0; i < p_length; i++)
    p_stack[i] = static_cast<char16_t>(KyWindows1252ToUnicode(static_cast<uint8_t>(p_text[i])));
  return p_stack;
}

}  // namespace

// Resets the heads without freeing anything, so it belongs before the first record or file is
// made.
void KyFontInitialize() {
  Kyfontlist = nullptr;
  s_font_files = nullptr;
}

// Records still held at shutdown are the holders' to drop; the files and
// the platform list go.
void KyFontFinalize() {
  KyFontFilesFinalize();
  KyFontPlatformFinalize();
}

// Clearing the pointer lets the next lookup build a new list. Records already resolved still hold
// fonts of the freed one, which is why KyFontListReload looks them up again straight away.
void KyFontPlatformFinalize() {
  if (s_platform_fonts != nullptr) KyPlatformFontListFree(s_platform_fonts);
  s_platform_fonts = nullptr;
}

// Faces are compared by name key, and a null face matches only a null face. A shared record keeps
// the face spelling of whoever made it first. r_font is set only on success.
bool KyFontCreate(KyName *p_face, uint16_t p_flags, uint16_t p_size, KyFont *&r_font) {
  KyName *t_key = p_face != nullptr ? KyNameGetKey(p_face) : nullptr;
  for (KyFont *t_font = Kyfontlist; t_font != nullptr; t_font = t_font->next)
    if (t_font->flags == p_flags && t_font->size == p_size &&
        (t_font->face != nullptr ? KyNameGetKey(t_font->face) : nullptr) == t_key) {
      t_font->references++;
      r_font = t_font;
      return true;
    }
  KyFont *t_font = nullptr;
  if (!KyMemoryNew(sizeof(KyFont), t_font)) return false;
  KyOwnedBlock<KyFont> t_owned(t_font);
  // The record holds its own reference to the name, given back in KyFontRelease; if retaining
  // fails, t_owned frees the block before it was ever listed.
  if (p_face != nullptr && !KyNameRetain(p_face, t_font->face)) return false;
  t_font->references = 1;
  t_font->flags = p_flags;
  t_font->size = p_size;
  t_font->next = Kyfontlist;
  // The list keeps the record until its last reference goes.
  Kyfontlist = t_owned.release();
  r_font = t_font;
  return true;
}

void KyFontRetain(KyFont *p_font) {
  if (p_font != nullptr) p_font->references++;
}

void KyFontRelease(KyFont *p_font) {
  if (p_font == nullptr) return;
  KY_ASSERT(p_font->references != 0);
  if (--p_font->references != 0) return;
  // Unlinked before anything is freed, so KyFontCreate cannot find a dying record.
  Unlink(p_font);
  KyNameRelease(p_font->face);
  KyMemoryFree(p_font);
}

// Resolved runs first in the condition, so system is filled in by the time the ascent is read. A
// null font or a missing platform font measures 0.
uint16_t KyFontGetAscent(const KyFont *p_font) {
  return p_font != nullptr && Resolved(p_font).handle != 0 ? p_font->system.ascent : 0;
}

uint16_t KyFontGetDescent(const KyFont *p_font) {
  return p_font != nullptr && Resolved(p_font).handle != 0 ? p_font->system.descent : 0;
}

// The pointer leads into the record itself: it lasts as long as the record, and a reload changes
// what it shows.
const KyPlatformSystemFont *KyFontGetPlatformFont(const KyFont *p_font) {
  return p_font != nullptr ? &Resolved(p_font) : nullptr;
}

bool KyFontIsPrinterFont(const KyFont *p_font) {
  return p_font != nullptr && Resolved(p_font).handle != 0 && (p_font->flags & kKyFontFlagPrinter) != 0;
}

// The old list has to go first, so that the first lookup in the loop builds a new one. Unresolved
// records are passed over and find their font on first use.
void KyFontListReload() {
  KyFontPlatformFinalize();
  for (KyFont *t_font = Kyfontlist; t_font != nullptr; t_font = t_font->next)
    if (t_font->resolved) t_font->system = SystemFontFor(*t_font);
}

bool KyFontFileLoad(const char *p_path, bool p_globally) {
  if (p_path == nullptr || Kyscreen == nullptr) return false;
  FontFile *t_loaded = FindFontFile(p_path);
  if (t_loaded != nullptr) {
    // The same file in the same scope is already done, with no reload or redraw; in the other
    // scope it is unloaded first and loaded afresh.
    if (t_loaded->globally == p_globally) return true;
    if (!UnloadFontFile(t_loaded)) return false;
  }
  FontFile *t_file = nullptr;
  if (!KyMemoryNew(sizeof(FontFile), t_file)) return false;
  KyOwnedBlock<FontFile> t_owned(t_file);
  // The record and path are allocated before the screen is asked, so running out of memory leaves
  // no loaded font without a record.
  if (!KyCStringClone(p_path, t_file->path)) return false;
  KyOwnedBlock<char> t_path(t_file->path);
  if (!Kyscreen->loadfont(p_path, p_globally, t_file->handle)) return false;
  t_file->globally = p_globally;
  t_file->next = s_font_files;
  // The list keeps the record and its path until the file is unloaded.
  (void)t_path.release();
  s_font_files = t_owned.release();
  FontsChanged();
  return true;
}

// A null path or a file that is not loaded counts as success.
bool KyFontFileUnload(const char *p_path) {
  FontFile *t_file = p_path != nullptr ? FindFontFile(p_path) : nullptr;
  return t_file == nullptr || UnloadFontFile(t_file);
}

bool KyFontFileList(KyEvalContext &r_result) {
  r_result.setempty();
  bool t_first = true;
  for (FontFile *t_file = s_font_files; t_file != nullptr; t_file = t_file->next) {
    if (!r_result.concatcstring(t_file->path, kKyConcatDelimiterLineFeed, t_first)) return false;
    t_first = false;
  }
  return true;
}

// Each call unlinks the head, which is what ends the loop. Neither the screen nor the font records
// are involved.
void KyFontFilesFinalize() {
  while (s_font_files != nullptr) FreeFontFile(s_font_files);
}

// Walks in units but hands out bytes: a UTF-16 run starting at unit 3 begins at byte 6. An odd
// last byte of UTF-16 text is left out.
void KyFontMeasureRuns(const KyFont *p_font, const char *p_text, uint32_t p_length, bool p_utf16,
                       KyFontRunCallback p_callback, void *p_data) {
  if (p_font == nullptr || Resolved(p_font).handle == 0 || p_text == nullptr) return;
  const uint32_t t_units = p_utf16 ? p_length / 2 : p_length;
  const uint32_t t_unit_size = p_utf16 ? 2 : 1;
  for (uint32_t t_start = 0; t_start < t_units;) {
    const uint32_t t_run = NextRunLength(p_text, t_units, p_utf16, t_start);
    if (!p_callback(p_data, p_text + t_start * t_unit_size, t_run * t_unit_size, p_utf16)) return;
    t_start += t_run;
  }
}

// Each run is measured on its own and the widths are added, so nothing is adjusted across a run
// boundary. Without a usable font the width stays 0.
float KyFontMeasureTextExact(const KyFont *p_font, const char *p_text, uint32_t p_length, bool p_utf16,
                             const KyGfxAffineTransform &p_transform) {
  MeasureState t_state{p_font, p_transform, 0};
  KyFontMeasureRuns(
      p_font, p_text, p_length, p_utf16,
      [](void *p_data, const char *p_run, uint32_t p_run_length, bool p_run_utf16) {
        MeasureState &t_measure = *static_cast<MeasureState *>(p_data);
        char16_t t_stack[128];
        uint32_t t_count = 0;
        const char16_t *t_units = RunUnits(p_run, p_run_length, p_run_utf16, t_stack, t_count);
        t_measure.width += KyGfxContextMeasurePlatformText(nullptr, t_units, t_count * 2, GfxFontOf(*t_measure.font),
                                                           t_measure.transform);
        return true;
      },
      &t_state);
  return t_state.width;
}

// Rounds down once, after adding: three runs of 10.4 make 31.2 and give 31, not 30.
int32_t KyFontMeasureText(const KyFont *p_font, const char *p_text, uint32_t p_length, bool p_utf16,
                          const KyGfxAffineTransform &p_transform) {
  return static_cast<int32_t>(std::floor(KyFontMeasureTextExact(p_font, p_text, p_length, p_utf16, p_transform)));
}

void KyFontDrawText(KyGfxContext *p_context, float p_x, float p_y, const char *p_text, uint32_t p_length,
                    const KyFont *p_font, bool p_utf16) {
  struct DrawState {
    KyGfxContext *context;
    const KyFont *font;
    float x, y;
  } t_state{p_context, p_font, p_x, p_y};
  KyFontMeasureRuns(
      p_font, p_text, p_length, p_utf16,
      [](void *p_data, const char *p_run, uint32_t p_run_length, bool p_run_utf16) {
        DrawState &t_draw = *static_cast<DrawState *>(p_data);
        char16_t t_stack[128];
        uint32_t t_count = 0;
        const char16_t *t_units = RunUnits(p_run, p_run_length, p_run_utf16, t_stack, t_count);
        const KyGfxFont t_font = GfxFontOf(*t_draw.font);
        KyGfxContextFillPlatformText(t_draw.context, t_units, t_count * 2, t_draw.x, t_draw.y, t_font);
        // The pen moves on after the run is drawn, by its width under the context's own device
        // transform; y stays the same. Cuts match those used for measuring.
        t_draw.x += KyGfxContextMeasurePlatformText(t_draw.context, t_units, t_count * 2, t_font,
                                                    KyGfxContextGetDeviceTransform(t_draw.context));
        return true;
      },
      &t_state);
}

float KyTextLayerFonts::measure(KyFont *p_font, const char *p_text, uint32_t p_length, bool p_unicode,
                                const KyGfxAffineTransform &p_transform) {
  return KyFontMeasureTextExact(p_font, p_text, p_length, p_unicode, p_transform);
}

void KyTextLayerFonts::draw(KyGfxContext *p_context, float p_x, float p_y, const char *p_text, uint32_t p_length,
                            KyFont *p_font, bool p_unicode) {
  KyFontDrawText(p_context, p_x, p_y, p_text, p_length, p_font, p_unicode);
}

int32_t KyTextLayerFonts::ascent(KyFont *p_font) { return KyFontGetAscent(p_font); }

int32_t KyTextLayerFonts::descent(KyFont *p_font) { return KyFontGetDescent(p_font); }
