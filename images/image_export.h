// Image export: the one place where a bitmap becomes file bytes. The format
// code of the export keywords picks the writer; a palette clause first
// reduces a copy of the bitmap to an indexed one; a mask stream, when given,
// gets the transparency of the unreduced bitmap as a PBM after the image was
// written. Also the encoding of painted and imported pixels for storage
// under paintCompression.
//
// Every operation answers true or false and leaves nothing allocated on
// failure; bytes already written to a stream stay there (the caller deletes
// a half-written file). A bitmap handed in is never changed or freed.
#ifndef KY_IMAGES_IMAGE_EXPORT_H
#define KY_IMAGES_IMAGE_EXPORT_H

#include <cstdint>

#include "core/screen_types.h"
#include "core/stream.h"
#include "graphics/bitmap.h"
#include "images/compressed_image.h"
#include "images/image_writers.h"
#include "images/indexed_bitmap.h"

class KyEvalContext;
class KyVariableValue;

// The codes of the format keywords (import and export share them).
enum KyImageExportFormat : uint32_t {
  kKyImageExportFormatGif = 4,
  kKyImageExportFormatJpeg = 5,
  kKyImageExportFormatPaint = 6,  // "paint", "pbm", "pgm", "ppm", "pnm", "mask"
  kKyImageExportFormatPng = 7,
  kKyImageExportFormatSnapshot = 8,
  kKyImageExportFormatXbm = 11,
  kKyImageExportFormatXwd = 12,
  kKyImageExportFormatRaw = 17,  // turned into 18 to 21 or 26 by the command
  kKyImageExportFormatArgb = 18,
  kKyImageExportFormatAbgr = 19,
  kKyImageExportFormatRgba = 20,
  kKyImageExportFormatBgra = 21,
  kKyImageExportFormatIndices = 26,  // "raw" with a given palette
  kKyImageExportFormatBmp = 27,
};

enum KyImageExportPaletteKind : uint32_t {
  kKyImageExportPaletteNone = 0,
  kKyImageExportPaletteStandard = 1,   // the 216-colour cube
  kKyImageExportPaletteOptimized = 2,  // chosen from the image, count 1 to 256
  kKyImageExportPaletteGiven = 3,      // the caller's colours
};

struct KyImageExportPalette {
  uint32_t kind;
  KyColor *colors;  // borrowed; kind 3 only
  uint32_t count;   // kind 2: colours wanted; kind 3: colours listed
};

// True for 17 to 21 and 26.
bool KyImageExportFormatIsRaw(uint32_t p_format);

// The "density" element of a metadata array, when it is a number (or text
// that is one), becomes the options' density. The element is fetched into
// the context. Always true.
bool KyImageParseExportOptions(KyEvalContext &x_context, KyVariableValue &p_metadata,
                               KyImageExportOptions &x_options);

// The bitmap in the format, through the palette when its kind is not 0;
// then its mask to p_mask_stream. p_palette, p_options and p_mask_stream
// may be null.
bool KyImageExport(const KyBitmap *p_bitmap, uint32_t p_format, const KyImageExportPalette *p_palette, bool p_dither,
                   const KyImageExportOptions *p_options, KyStream *p_stream, KyStream *p_mask_stream);
// The writer of the code, unreduced.
bool KyImageExportBitmap(const KyBitmap *p_bitmap, uint32_t p_format, bool p_dither,
                         const KyImageExportOptions *p_options, KyStream *p_stream, uint32_t &r_byte_count);
// GIF, PNG and packed indices write the indices; any other code writes the
// expanded bitmap.
bool KyImageExportIndexed(const KyIndexedBitmap *p_indexed, uint32_t p_format, const KyImageExportOptions *p_options,
                          KyStream *p_stream, uint32_t &r_byte_count);

// An indexed copy of the bitmap under the palette clause (kinds 1 to 3);
// with p_keep_transparency fully transparent pixels keep an entry of their
// own, else all transparency is flattened onto black first.
bool KyImageQuantizeForExport(const KyBitmap *p_bitmap, const KyImageExportPalette &p_palette, bool p_dither,
                              bool p_keep_transparency, KyIndexedBitmap *&r_indexed);
// In place: partial alpha composited over black and made opaque; alpha 0
// becomes 0 with p_keep, opaque black without. Nothing happens without
// transparency, or with p_keep and no partial alpha.
void KyBitmapFlattenAlpha(KyBitmap *x_bitmap, bool p_keep);

// The bitmap stored under Kypaintcompression: the legacy form (when no
// alpha is partial), else GIF, JPEG or PNG bytes in a new record.
bool KyCompressedImageEncode(const KyBitmap *p_bitmap, bool p_dither, KyCompressedImage *&r_compressed);

#endif
