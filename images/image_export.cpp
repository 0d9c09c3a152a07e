/*
 * Turns a bitmap into file bytes on a stream, or into a compressed record for storage. With a
 * palette, a copy is flattened, matched to the colours and dithered into an indexed bitmap, which
 * goes to an indexed writer or is expanded again for formats without one; without a palette the
 * bitmap goes straight to its writer. The mask is written last, and only after the image
 * succeeded. Storage encoding bypasses this path and picks its writer from the global paint
 * compression setting. Small owner structs free the intermediate results on every return.
 */
#include "images/image_export.h"

#include <algorithm>

#include "core/eval_context.h"
#include "core/memory.h"
#include "core/variable_value.h"
#include "images/pixel_algorithms.h"
#include "script/global_properties.h"


namespace {

// Frees an indexed bitmap or a palette made here, whichever path returns.
struct IndexedOwner {
  KyIndexedBitmap *indexed = nullptr;
  ~IndexedOwner() { KyIndexedBitmapDestroy(indexed); }
};
struct BitmapOwner {
  KyBitmap *bitmap = nullptr;
  ~BitmapOwner() { KyBitmapDestroy(bitmap); }
};
// Holds only palettes made during the reduction. For a given palette it stays null, so the
// caller's borrowed colours are never freed here.
struct PaletteOwner {
  KyColor *colors = nullptr;
  ~PaletteOwner() { KyMemoryFree(colors); }
};

// The colour of a pixel over black, rounded as pixel blends are.
uint32_t ChannelOverBlack(uint32_t p_channel, uint32_t p_alpha) {
  // Divides by 255 with rounding but without a division: channel 200 at alpha 128 gives 25600 +
  // 128 = 25728, adding 25728 >> 8 = 100 makes 25828, and >> 8 gives 100, the rounded value of
  // 25600 / 255.
  uint32_t t = p_channel * p_alpha + 128;
  return (t + (t >> 8)) >> 8;
}

}  // namespace

bool KyImageExportFormatIsRaw(uint32_t p_format) {
  // The range test relies on the raw codes being consecutive; a new code numbered between them
  // would count as raw too.
  return (p_format >= kKyImageExportFormatRaw && p_format <= kKyImageExportFormatBgra) ||
         p_format == kKyImageExportFormatIndices;
}

bool KyImageParseExportOptions(KyEvalContext &x_context, KyVariableValue &p_metadata,
                               KyImageExportOptions &x_options) {
  // The fetch leaves the element in the context, where the next two calls convert and read it, so
  // their order matters. A missing or non-numeric density is not an error and leaves the options
  // as they were.
  if (!p_metadata.fetchelementifpresent(x_context, KyStringSliceFromCString("density"), false)) return true;
  if (!x_context.ensurenumber()) return true;
  x_options.density = x_context.getnumber();
  x_options.flags |= kKyImageExportHasDensity;
  return true;
}

void KyBitmapFlattenAlpha(KyBitmap *x_bitmap, bool p_keep) {
  // The bitmap's flags decide whether any pixel is looked at, so they must be up to date before
  // the call.
  if (!x_bitmap->has_transparency || (p_keep && !x_bitmap->has_alpha)) return;
  // A palette entry is kept free only for pixels that really stay clear.
  bool t_clear_left = false;
  for (uint32_t y = 0; y < x_bitmap->height; y++) {
    uint32_t *t_row = KyBitmapRow(x_bitmap, y);
    for (uint32_t x = 0; x < x_bitmap->width; x++) {
      uint32_t t_pixel = t_row[x];
      uint32_t t_alpha = t_pixel >> 24;
      if (t_alpha == 255) continue;
      if (t_alpha == 0) {
        // A kept clear pixel loses its leftover colour too, so all clear pixels become the same
        // value 0.
        t_row[x] = p_keep ? 0 : 0xFF000000u;
        t_clear_left = t_clear_left || p_keep;
        continue;
      }
      // The pixels must be straight, since each channel is multiplied by alpha here: 0x80FF0000,
      // half transparent red, becomes 0xFF800000.
      t_row[x] = 0xFF000000u | ChannelOverBlack((t_pixel >> 16) & 0xFF, t_alpha) << 16 |
                 ChannelOverBlack((t_pixel >> 8) & 0xFF, t_alpha) << 8 | ChannelOverBlack(t_pixel & 0xFF, t_alpha);
    }
  }
  // Clear pixels remain only if one was met and kept; partial alpha cannot remain, as every such
  // pixel was made opaque above.
  x_bitmap->has_transparency = t_clear_left;
  x_bitmap->has_alpha = false;
}

// Flattening comes first, then the choice of colours, then dithering, so that an optimized palette
// is chosen from the colours that will really be written.
bool KyImageQuantizeForExport(const KyBitmap *p_bitmap, const KyImageExportPalette &p_palette, bool p_dither,
                              bool p_keep_transparency, KyIndexedBitmap *&r_indexed) {
  if (p_palette.kind < kKyImageExportPaletteStandard || p_palette.kind > kKyImageExportPaletteGiven) return false;
  BitmapOwner t_copy;
  if (!KyBitmapCopy(p_bitmap, t_copy.bitmap)) return false;
  KyBitmapFlattenAlpha(t_copy.bitmap, p_keep_transparency);
  // Read after the flattening, which may have found no clear pixel at all; then no palette entry
  // has to be given up.
  bool t_transparent = p_keep_transparency && t_copy.bitmap->has_transparency;

  PaletteOwner t_made;
  const KyColor *t_colors = p_palette.colors;
  uint32_t t_count = p_palette.count;
  if (p_palette.kind == kKyImageExportPaletteStandard) {
    if (!KyImagePaletteCube(t_count, t_made.colors)) return false;
    t_colors = t_made.colors;
  }
  // The smallest index depth that holds the colours: 4 colours need 2 bits, 5 need 4, and 17 need
  // 8.
  uint32_t t_bits = t_count <= 2 ? 1 : t_count <= 4 ? 2 : t_count <= 16 ? 4 : 8;
  // A clear pixel needs an index of its own within that depth. 256 colours at 8 bits shrink to
  // 255, and 16 at 4 bits to 15, so a full given palette loses its last colour; 5 colours at 4
  // bits all stay, since 15 places are free. Counts above 256 are cut to what 8 bits can hold.
  uint32_t t_entries = std::min((1u << t_bits) - (t_transparent ? 1 : 0), t_count);
  if (p_palette.kind == kKyImageExportPaletteOptimized) {
    if (!KyBitmapQuantize(t_copy.bitmap, t_entries, t_made.colors)) return false;
    t_colors = t_made.colors;
  }
  // Reached with null when a given palette comes without colours.
  if (t_colors == nullptr) return false;
  return KyBitmapDither(t_copy.bitmap, t_colors, t_entries, p_dither, t_transparent, r_indexed);
}

// Dithering matters only to the GIF writer and the options only to JPEG and PNG; the other writers
// do not receive them.
bool KyImageExportBitmap(const KyBitmap *p_bitmap, uint32_t p_format, bool p_dither,
                         const KyImageExportOptions *p_options, KyStream *p_stream, uint32_t &r_byte_count) {
  switch (p_format) {
    case kKyImageExportFormatGif:
      return KyImageExportGif(p_bitmap, p_stream, p_dither, r_byte_count);
    case kKyImageExportFormatJpeg:
      return KyImageExportJpeg(p_bitmap, p_options, p_stream, r_byte_count);
    case kKyImageExportFormatPng:
      return KyImageExportPng(p_bitmap, p_options, p_stream, r_byte_count);
    case kKyImageExportFormatArgb:
    case kKyImageExportFormatAbgr:
    case kKyImageExportFormatRgba:
    case kKyImageExportFormatBgra:
      return KyImageExportRaw(p_bitmap, p_stream, p_format, r_byte_count);
    case kKyImageExportFormatIndices:
      return KyImageExportPackedIndices(p_bitmap, p_stream, r_byte_count);
    case kKyImageExportFormatBmp:
      return KyImageExportBmp(p_bitmap, p_stream, r_byte_count);
    default:
      // Every code without a case of its own, the paint format among them, is written as PPM.
      return KyImageExportPpm(p_bitmap, p_stream, r_byte_count);
  }
}

bool KyImageExportIndexed(const KyIndexedBitmap *p_indexed, uint32_t p_format, const KyImageExportOptions *p_options,
                          KyStream *p_stream, uint32_t &r_byte_count) {
  switch (p_format) {
    case kKyImageExportFormatGif:
      return KyImageExportIndexedGif(p_indexed, p_stream, r_byte_count);
    case kKyImageExportFormatPng:
      return KyImageExportIndexedPng(p_indexed, p_options, p_stream, r_byte_count);
    case kKyImageExportFormatIndices:
      return KyImageExportIndexedPackedIndices(p_indexed, p_stream, r_byte_count);
    default: {
      BitmapOwner t_expanded;
      if (!KyIndexedBitmapToBitmap(p_indexed, t_expanded.bitmap)) return false;
      // The formats with indexed writers were handled above, so the expanded pixels are not
      // reduced a second time and dithering stays off.
      return KyImageExportBitmap(t_expanded.bitmap, p_format, false, p_options, p_stream, r_byte_count);
    }
  }
}

bool KyImageExport(const KyBitmap *p_bitmap, uint32_t p_format, const KyImageExportPalette *p_palette, bool p_dither,
                   const KyImageExportOptions *p_options, KyStream *p_stream, KyStream *p_mask_stream) {
  uint32_t t_bytes = 0;
  bool t_ok;
  if (p_palette != nullptr && p_palette->kind != kKyImageExportPaletteNone) {
    // Only GIF and PNG keep clear pixels through the reduction; for the other formats they turn
    // opaque black before colours are matched.
    bool t_keep = p_format == kKyImageExportFormatGif || p_format == kKyImageExportFormatPng;
    IndexedOwner t_reduced;
    if (!KyImageQuantizeForExport(p_bitmap, *p_palette, p_dither, t_keep, t_reduced.indexed)) return false;
    t_ok = KyImageExportIndexed(t_reduced.indexed, p_format, p_options, p_stream, t_bytes);
  } else {
    t_ok = KyImageExportBitmap(p_bitmap, p_format, p_dither, p_options, p_stream, t_bytes);
  }
  // The mask describes what was asked to be written, not its reduction.
  if (t_ok && p_mask_stream != nullptr) t_ok = KyImageExportPbmMask(p_bitmap, p_mask_stream, t_bytes);
  return t_ok;
}

// Chooses the stored form from the global setting. On failure r_compressed is left as it was, so
// the caller must not rely on it being null.
bool KyCompressedImageEncode(const KyBitmap *p_bitmap, bool p_dither, KyCompressedImage *&r_compressed) {
  bool t_has_alpha = false;
  KyBitmapGetTransparency(p_bitmap, t_has_alpha);
  // The run-length form is used only without partial alpha. With it, the setting matches neither
  // GIF nor JPEG below and the bitmap is stored as PNG.
  if (Kypaintcompression == kKyPaintCompressionRle && !t_has_alpha)
    return KyCompressedImageCompressLegacy(p_bitmap, r_compressed);

  KyStream *t_stream = KyStreamCreateGrowable();
  if (t_stream == nullptr) return false;
  uint32_t t_bytes = 0;
  bool t_ok;
  KyImageCompression t_compression;
  if (Kypaintcompression == kKyPaintCompressionGif) {
    t_ok = KyImageExportGif(p_bitmap, t_stream, p_dither, t_bytes);
    t_compression = kKyImageCompressionGif;
  } else if (Kypaintcompression == kKyPaintCompressionJpeg) {
    t_ok = KyImageExportJpeg(p_bitmap, nullptr, t_stream, t_bytes);
    t_compression = kKyImageCompressionJpeg;
  } else {
    t_ok = KyImageExportPng(p_bitmap, nullptr, t_stream, t_bytes);
    t_compression = kKyImageCompressionPng;
  }
  void *t_buffer = nullptr;
  uint32_t t_length = 0;
  // Taken even after a failed write, so that the partial bytes can be freed below.
  if (KyStreamTakeBuffer(t_stream, t_buffer, t_length) != kKyStreamDone) t_ok = false;
  KyCompressedImage *t_record = nullptr;
  // The record is created last in the test, so whenever this branch is taken only the buffer needs
  // freeing.
  if (!t_ok || t_buffer == nullptr || !KyCompressedImageCreate(t_compression, t_record)) {
    KyMemoryFree(t_buffer);
    return false;
  }
  // The record takes over the buffer itself, without a copy, which is why it is not freed on this
  // path.
  t_record->data = static_cast<uint8_t *>(t_buffer);
  t_record->size = t_length;
  r_compressed = t_record;
  return true;
}
