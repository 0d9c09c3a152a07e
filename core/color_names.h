// Colours as scripts write them: names (the 552 rows of Kycolornames),
// "#" with hexadecimal digits, three numbers separated by commas, or an index
// into the numbered 256-colour palette; and the standard palette of indexed
// images and the colour-palette control.
//
// The screen's parser (KyScreen::parsecolor, core/screen.h) takes every form;
// KyColorParseText only names and hexadecimal. Neither computes the pixel:
// that is the screen's alloccolor.
#ifndef KY_CORE_COLOR_NAMES_H
#define KY_CORE_COLOR_NAMES_H

#include <cstdint>

#include "core/screen_types.h"
#include "core/string_slice.h"

struct KyColorName {
  const char *name;
  uint8_t red;
  uint8_t green;
  uint8_t blue;
};

// Sorted caselessly by name, so it can be binary-searched.
constexpr uint32_t kKyColorNameCount = 552;
extern const KyColorName Kycolornames[kKyColorNameCount];

// The palette of numbered colours (1 is entry 0): pixels 0xRRGGBB.
extern const uint32_t Kynumberedpalette[256];
// The standard palette: pixels 0xRRGGBB.
extern const uint32_t Kystandardpalette[256];

// Every parsed colour has these flags: red, green and blue are set.
constexpr uint8_t kKyColorFlagsAll = 7;

// Names (blanks ignored, any case) and "#" with 1 to 4 hexadecimal digits a
// component. The colour is untouched when the answer is false.
bool KyColorParseText(const KyStringSlice &p_text, KyColor &r_color);
// The standard palette entry with its components (above 255: black).
void KyScreenGetStandardColor(uint32_t p_index, KyColor &r_color);

// The global properties hiliteColor and accentColor.
extern KyColor Kyhilitecolor;
extern KyColor Kyaccentcolor;
// The screen's background colour: the look's 3-D face and what a pixel reads
// when the screen cannot be read.
extern KyColor Kyscreenbackgroundcolor;

// KyBitmapPixels: reading one pixel of a screen snapshot, which the
// graphics layer's bitmaps hold; the program registers the one
// implementation (core/seam.h). Main thread only.
// - readpixel: the pixel (0xAARRGGBB) at (x, y); false when out of the
//   bitmap.
// - free: destroys the bitmap.
struct KyBitmap;
class KyBitmapPixels {
 public:
  virtual ~KyBitmapPixels() = default;
  virtual bool readpixel(KyBitmap *p_bitmap, int32_t p_x, int32_t p_y, uint32_t &r_pixel) = 0;
  virtual void free(KyBitmap *p_bitmap) = 0;
};

#endif
