// Fonts by face, point size and text style, made through fontconfig and
// Pango: the Linux counterpart of the system fonts the engine asks for.
// Each combination is made once and kept in a font list; a face the system
// does not have goes through a table of the faces of other systems (and,
// for printer fonts, on to "Arial"), which fontconfig's own aliases then
// resolve. Fonts are known to the text code by a handle that is never
// reused while the program runs, so a cache keyed on it never answers for
// another font.
#ifndef KY_GRAPHICS_GFX_FONT_H
#define KY_GRAPHICS_GFX_FONT_H

#include <cstdint>

// Bits of the text style word the fonts read.
enum : uint16_t {
  kKyPlatformFontWeightMask = 0x000F,  // 1-9: weight 100 x w; others the default
  kKyPlatformFontItalic = 0x0100,
  kKyPlatformFontOblique = 0x0200,
};

struct KyPlatformSystemFont {
  uint32_t handle;  // 0 when no font could be made
  uint16_t size;
  uint16_t ascent;
  uint16_t descent;
  bool printer;
};

struct KyPlatformFontList;

bool KyPlatformFontListCreate(KyPlatformFontList *&r_list);
// Removes and destroys every font, then the list.
void KyPlatformFontListFree(KyPlatformFontList *p_list);
// Removes the fonts made for the printer (when the printer changes).
void KyPlatformFontListFreePrinterFonts(KyPlatformFontList *p_list);
// The first font of the face (caseless) with the same printer flag and,
// unless the size is 0, the same size and style; else a new one, appended.
KyPlatformSystemFont KyPlatformFontListLookup(KyPlatformFontList *p_list, const char *p_face, uint16_t p_size,
                                              uint16_t p_style, bool p_printer);

// At most 31 bytes of the face; a row of the table gives its counterpart;
// otherwise "Arial" when asked, else the face as it was. r_face holds 32.
void KyPlatformFontSubstitute(const char *p_face, char *r_face, bool p_fall_back_to_arial);

// The font families, one a line (LF between), as fontconfig reports them;
// a new buffer from core/memory.h, or null when memory runs out.
char *KyPlatformFontNames();
// "0" for a scalable face (every face fontconfig serves here), else empty.
char *KyPlatformFontSizes(const char *p_face);
const char *KyPlatformFontStyles();

// The family fontconfig chose for a font, for tests and the fontNames
// function; empty for an unknown handle. r_family holds 64 bytes.
void KyPlatformFontGetFamily(uint32_t p_handle, char *r_family);

// Font files the text can use from now on: fontconfig's application fonts
// of this process (there is no system-wide form here). Load answers false
// for a file fontconfig finds no font in; the handle goes back to unload.
// Fonts made before see the change once the font list is made again.
bool KyPlatformFontFileLoad(const char *p_path, void *&r_handle);
bool KyPlatformFontFileUnload(const char *p_path, void *p_handle);

#endif
