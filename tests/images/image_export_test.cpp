// Image export: which writer each format code reaches, the palette
// reductions and their transparency, density records, the mask after the
// image, the metadata options, and the storage encoding under each
// paintCompression. Writers' own byte layouts are tested with each format.
#include "images/image_export.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "codec_test_support.h"
#include "core/eval_context.h"
#include "core/memory.h"
#include "core/scoped_restore.h"
#include "core/variable_value.h"
#include "images/image_formats.h"
#include "images/pixel_algorithms.h"
#include "script/global_properties.h"

namespace {

struct Bitmap {
  KyBitmap *bitmap = nullptr;
  explicit Bitmap(const std::vector<uint32_t> &p_pixels, uint32_t p_width) {
    CodecImage t_image;
    t_image.width = p_width;
    t_image.height = static_cast<uint32_t>(p_pixels.size() / p_width);
    t_image.pixels = p_pixels;
    bitmap = CodecImageToBitmap(t_image);
    KyBitmapCheckTransparency(bitmap);
  }
  ~Bitmap() { KyBitmapDestroy(bitmap); }
};

struct Indexed {
  KyIndexedBitmap *indexed = nullptr;
  ~Indexed() { KyIndexedBitmapDestroy(indexed); }
};

// What one export wrote to each stream; ok is the export's answer.
struct Written {
  bool ok = false;
  std::string image;
  std::string mask;
};

std::string TakeBytes(KyStream *&x_stream) {
  void *t_bytes = nullptr;
  uint32_t t_length = 0;
  KyStreamTakeBuffer(x_stream, t_bytes, t_length);
  std::string t_out(static_cast<const char *>(t_bytes), t_bytes != nullptr ? t_length : 0);
  KyMemoryFree(t_bytes);
  return t_out;
}

Written Export(const KyBitmap *p_bitmap, uint32_t p_format, const KyImageExportPalette *p_palette = nullptr,
               bool p_dither = true, const KyImageExportOptions *p_options = nullptr, bool p_mask = false) {
  KyStream *t_stream = KyStreamCreateGrowable();
  KyStream *t_mask = p_mask ? KyStreamCreateGrowable() : nullptr;
  Written t_out;
  t_out.ok = KyImageExport(p_bitmap, p_format, p_palette, p_dither, p_options, t_stream, t_mask);
  t_out.image = TakeBytes(t_stream);
  if (t_mask != nullptr) t_out.mask = TakeBytes(t_mask);
  return t_out;
}

std::string Prefix(const std::string &p_bytes, size_t p_count) { return p_bytes.substr(0, p_count); }

// A 4x2 picture with a clear pixel, a half-clear one and six colours.
std::vector<uint32_t> Picture() {
  return {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0x00000000, 0xFFFFFFFF, 0xFF000000, 0xFF808080, 0x80FF0000};
}

}  // namespace

TEST(ImageExportTest, EachFormatCodeReachesItsWriter) {
  Bitmap t_two({0x80102030, 0xFF405060}, 2);
  struct Case {
    uint32_t format;
    std::string start;
  } const t_cases[] = {
      {4, "GIF8"},
      {5, "\xFF\xD8\xFF"},
      {7, "\x89PNG"},
      {27, "BM"},
      // PPM for every code without a writer of its own.
      {6, "P6"},
      {8, "P6"},
      {11, "P6"},
      {12, "P6"},
      {13, "P6"},
  };
  for (const Case &t_case : t_cases) {
    Written t_out = Export(t_two.bitmap, t_case.format);
    EXPECT_TRUE(t_out.ok) << t_case.format;
    EXPECT_EQ(Prefix(t_out.image, t_case.start.size()), t_case.start) << t_case.format;
  }
}

TEST(ImageExportTest, RawCodesWriteTheirChannelOrders) {
  Bitmap t_two({0x80102030, 0xFF405060}, 2);
  struct Case {
    uint32_t format;
    std::string bytes;
  } const t_cases[] = {
      {18, std::string("\x80\x10\x20\x30\xFF\x40\x50\x60", 8)},
      {19, std::string("\x80\x30\x20\x10\xFF\x60\x50\x40", 8)},
      {20, std::string("\x10\x20\x30\x80\x40\x50\x60\xFF", 8)},
      {21, std::string("\x30\x20\x10\x80\x60\x50\x40\xFF", 8)},
  };
  for (const Case &t_case : t_cases) {
    Written t_out = Export(t_two.bitmap, t_case.format);
    EXPECT_TRUE(t_out.ok) << t_case.format;
    EXPECT_EQ(t_out.image, t_case.bytes) << t_case.format;
  }
  EXPECT_TRUE(KyImageExportFormatIsRaw(17));
  EXPECT_TRUE(KyImageExportFormatIsRaw(21));
  EXPECT_TRUE(KyImageExportFormatIsRaw(26));
  EXPECT_FALSE(KyImageExportFormatIsRaw(16));
  EXPECT_FALSE(KyImageExportFormatIsRaw(22));
  EXPECT_FALSE(KyImageExportFormatIsRaw(27));
}

TEST(ImageExportTest, PackedIndicesNeedAnExactPaletteOrAGivenOne) {
  // Two colours: one bit a pixel, a row to a byte.
  Bitmap t_two({0xFFFF0000, 0xFF0000FF, 0xFF0000FF, 0xFFFF0000}, 2);
  Written t_out = Export(t_two.bitmap, 26);
  EXPECT_TRUE(t_out.ok);
  EXPECT_EQ(t_out.image, std::string("\x40\x80", 2));

  // Too many colours for an exact form fails, unless a palette is given.
  std::vector<uint32_t> t_pixels;
  for (uint32_t i = 0; i < 300; i++) t_pixels.push_back(0xFF000000u | i * 0x010203u);
  Bitmap t_many(t_pixels, 300);
  EXPECT_FALSE(Export(t_many.bitmap, 26).ok);
  KyColor t_given[2] = {{0, 0, 0, 0, 0}, {0, 0xFFFF, 0xFFFF, 0xFFFF, 0}};
  KyImageExportPalette t_palette = {kKyImageExportPaletteGiven, t_given, 2};
  Written t_reduced = Export(t_many.bitmap, 26, &t_palette, false);
  EXPECT_TRUE(t_reduced.ok);
  EXPECT_EQ(t_reduced.image.size(), (300u + 7) / 8);
}

TEST(ImageExportTest, PalettesReduceToTheirColours) {
  Bitmap t_picture(Picture(), 4);
  auto distinct = [](const KyIndexedBitmap *p_indexed) {
    std::set<uint32_t> t_seen;
    for (uint32_t i = 0; i < p_indexed->width * p_indexed->height; i++) t_seen.insert(p_indexed->data[i]);
    return t_seen;
  };
  // The cube: every entry's channels are multiples of 51.
  KyImageExportPalette t_standard = {kKyImageExportPaletteStandard, nullptr, 0};
  Indexed t_cube;
  ASSERT_TRUE(KyImageQuantizeForExport(t_picture.bitmap, t_standard, false, true, t_cube.indexed));
  EXPECT_EQ(t_cube.indexed->color_count, 217u);  // the cube and the clear entry
  for (uint32_t i = 0; i < 216; i++)
    EXPECT_EQ((t_cube.indexed->colors[i].red >> 8) % 51, 0) << i;
  EXPECT_EQ(t_cube.indexed->data[3], t_cube.indexed->transparent_index);

  // Optimized to three colours; with transparency kept one entry of four
  // goes to the clear pixel.
  KyImageExportPalette t_optimized = {kKyImageExportPaletteOptimized, nullptr, 3};
  Indexed t_three;
  ASSERT_TRUE(KyImageQuantizeForExport(t_picture.bitmap, t_optimized, false, true, t_three.indexed));
  EXPECT_EQ(t_three.indexed->color_count, 4u);
  EXPECT_NE(t_three.indexed->transparent_index, kKyIndexedNoTransparency);
  EXPECT_LE(distinct(t_three.indexed).size(), 4u);
  // Without keeping transparency the clear pixel is opaque black.
  Indexed t_flat;
  ASSERT_TRUE(KyImageQuantizeForExport(t_picture.bitmap, t_optimized, false, false, t_flat.indexed));
  EXPECT_EQ(t_flat.indexed->transparent_index, kKyIndexedNoTransparency);
  EXPECT_EQ(t_flat.indexed->data[3], t_flat.indexed->data[5]);

  // A given list: only its first entries are used; two colours take one bit,
  // so a kept clear pixel leaves room for just one of them.
  KyColor t_given[3] = {{0, 0xFFFF, 0, 0, 0}, {0, 0, 0, 0xFFFF, 0}, {0, 0, 0xFFFF, 0, 0}};
  KyImageExportPalette t_list = {kKyImageExportPaletteGiven, t_given, 2};
  Indexed t_two;
  ASSERT_TRUE(KyImageQuantizeForExport(t_picture.bitmap, t_list, false, true, t_two.indexed));
  EXPECT_EQ(t_two.indexed->color_count, 2u);
  EXPECT_EQ(t_two.indexed->colors[0].red, 0xFFFF);
  EXPECT_EQ(t_two.indexed->data[0], 0);
  EXPECT_EQ(t_two.indexed->data[3], t_two.indexed->transparent_index);

  // Any other kind is refused.
  KyImageExportPalette t_bad = {4, nullptr, 16};
  Indexed t_none;
  EXPECT_FALSE(KyImageQuantizeForExport(t_picture.bitmap, t_bad, false, true, t_none.indexed));
  EXPECT_EQ(t_none.indexed, nullptr);
}

TEST(ImageExportTest, FlatteningComposesPartialAlphaOverBlack) {
  Bitmap t_picture({0x80FF0000, 0x00123456, 0xFF00FF00}, 3);
  KyBitmapFlattenAlpha(t_picture.bitmap, false);
  EXPECT_EQ(KyBitmapGetPixel(t_picture.bitmap, 0, 0), 0xFF800000u);
  EXPECT_EQ(KyBitmapGetPixel(t_picture.bitmap, 1, 0), 0xFF000000u);
  EXPECT_EQ(KyBitmapGetPixel(t_picture.bitmap, 2, 0), 0xFF00FF00u);
  EXPECT_FALSE(t_picture.bitmap->has_transparency);

  Bitmap t_kept({0x80FF0000, 0x00123456}, 2);
  KyBitmapFlattenAlpha(t_kept.bitmap, true);
  EXPECT_EQ(KyBitmapGetPixel(t_kept.bitmap, 1, 0), 0u);
  EXPECT_TRUE(t_kept.bitmap->has_transparency);
  EXPECT_FALSE(t_kept.bitmap->has_alpha);
  // Only clear and opaque pixels, kept: nothing changes.
  Bitmap t_binary({0x00123456, 0xFF00FF00}, 2);
  KyBitmapFlattenAlpha(t_binary.bitmap, true);
  EXPECT_EQ(KyBitmapGetPixel(t_binary.bitmap, 0, 0), 0x00123456u);
}

TEST(ImageExportTest, PaletteExportsKeepClearPixelsOnlyWherePalettesCanHoldThem) {
  Bitmap t_picture(Picture(), 4);
  KyImageExportPalette t_optimized = {kKyImageExportPaletteOptimized, nullptr, 16};
  // PNG keeps the clear pixel clear.
  Written t_png = Export(t_picture.bitmap, kKyImageExportFormatPng, &t_optimized);
  ASSERT_TRUE(t_png.ok);
  CodecDecoded t_decoded = CodecDecode(KyPngImageLoaderCreate, t_png.image);
  ASSERT_EQ(t_decoded.images.size(), 1u);
  EXPECT_EQ(t_decoded.images[0].at(3, 0) >> 24, 0u);
  EXPECT_EQ(t_decoded.images[0].at(0, 0), 0xFFFF0000u);
  // Raw writes it as opaque black, the reduced colours in ARGB order.
  Written t_raw = Export(t_picture.bitmap, kKyImageExportFormatArgb, &t_optimized);
  ASSERT_TRUE(t_raw.ok);
  ASSERT_EQ(t_raw.image.size(), 32u);
  EXPECT_EQ(t_raw.image.substr(12, 4), std::string("\xFF\x00\x00\x00", 4));
  EXPECT_EQ(t_raw.image.substr(0, 4), std::string("\xFF\xFF\x00\x00", 4));
}

TEST(ImageExportTest, GifDithersOnlyWhenAsked) {
  // A grey ramp onto two colours: without dithering each half is one
  // colour, with it the middle mixes both.
  std::vector<uint32_t> t_pixels;
  for (uint32_t y = 0; y < 8; y++)
    for (uint32_t x = 0; x < 64; x++) t_pixels.push_back(0xFF000000u | (x * 4) * 0x010101u);
  Bitmap t_ramp(t_pixels, 64);
  KyColor t_given[2] = {{0, 0, 0, 0, 0}, {0, 0xFFFF, 0xFFFF, 0xFFFF, 0}};
  KyImageExportPalette t_palette = {kKyImageExportPaletteGiven, t_given, 2};
  auto changes = [](const CodecImage &p_image) {
    uint32_t t_count = 0;
    for (uint32_t y = 0; y < p_image.height; y++)
      for (uint32_t x = 1; x < p_image.width; x++) t_count += p_image.at(x, y) != p_image.at(x - 1, y);
    return t_count;
  };
  for (bool t_dither : {false, true}) {
    Written t_gif = Export(t_ramp.bitmap, kKyImageExportFormatGif, &t_palette, t_dither);
    ASSERT_TRUE(t_gif.ok);
    EXPECT_EQ(Prefix(t_gif.image, 4), "GIF8");
    CodecDecoded t_decoded = CodecDecode(KyGifImageLoaderCreate, t_gif.image);
    ASSERT_EQ(t_decoded.images.size(), 1u);
    if (t_dither)
      EXPECT_GT(changes(t_decoded.images[0]), 8u * 8);
    else
      EXPECT_EQ(changes(t_decoded.images[0]), 8u);
  }
}

TEST(ImageExportTest, DensityIsRecordedInPngAndJpeg) {
  Bitmap t_picture(Picture(), 4);
  KyImageExportOptions t_options = {kKyImageExportHasDensity, 72.0};
  Written t_png = Export(t_picture.bitmap, kKyImageExportFormatPng, nullptr, true, &t_options);
  ASSERT_TRUE(t_png.ok);
  size_t t_at = t_png.image.find("pHYs");
  ASSERT_NE(t_at, std::string::npos);
  // 72 dots an inch are 2834 a metre, unit 1 (metres).
  EXPECT_EQ(t_png.image.substr(t_at + 4, 9), std::string("\x00\x00\x0B\x12\x00\x00\x0B\x12\x01", 9));
  EXPECT_EQ(Export(t_picture.bitmap, kKyImageExportFormatPng).image.find("pHYs"), std::string::npos);

  Written t_jpeg = Export(t_picture.bitmap, kKyImageExportFormatJpeg, nullptr, true, &t_options);
  ASSERT_TRUE(t_jpeg.ok);
  size_t t_jfif = t_jpeg.image.find(std::string("JFIF\0", 5));
  ASSERT_NE(t_jfif, std::string::npos);
  // Version, then unit 1 (dots an inch) and 72 by 72.
  EXPECT_EQ(t_jpeg.image.substr(t_jfif + 7, 5), std::string("\x01\x00\x48\x00\x48", 5));
}

TEST(ImageExportTest, TheMaskFollowsAWrittenImageAndDescribesTheUnreducedBitmap) {
  Bitmap t_picture(Picture(), 4);
  KyImageExportPalette t_flat = {kKyImageExportPaletteStandard, nullptr, 0};
  // Raw flattens the image's clear pixel; the mask still shows it clear.
  Written t_out = Export(t_picture.bitmap, kKyImageExportFormatArgb, &t_flat, true, nullptr, true);
  ASSERT_TRUE(t_out.ok);
  CodecImage t_mask;
  ASSERT_TRUE(CodecImageFromNetpbm(t_out.mask, t_mask)) << t_out.mask;
  ASSERT_EQ(t_mask.width, 4u);
  ASSERT_EQ(t_mask.height, 2u);
  EXPECT_EQ(t_mask.at(3, 0) & 0xFFFFFF, 0xFFFFFFu);  // clear: a white (unset) bit
  EXPECT_EQ(t_mask.at(0, 0) & 0xFFFFFF, 0u);
  EXPECT_EQ(t_mask.at(3, 1) & 0xFFFFFF, 0u);  // half clear counts as shown

  // An export that fails writes no mask.
  KyImageExportPalette t_bad = {4, nullptr, 0};
  Written t_failed = Export(t_picture.bitmap, kKyImageExportFormatPng, &t_bad, true, nullptr, true);
  EXPECT_FALSE(t_failed.ok);
  EXPECT_TRUE(t_failed.image.empty());
  EXPECT_TRUE(t_failed.mask.empty());
}

TEST(ImageExportTest, MetadataGivesADensityOnlyWhenItIsANumber) {
  struct Case {
    const char *value;  // null: no density element
    bool set;
    double density;
  } const t_cases[] = {
      {"72", true, 72.0}, {"150.5", true, 150.5}, {"abc", false, 0.0}, {nullptr, false, 0.0},
  };
  for (const Case &t_case : t_cases) {
    KyVariableValue *t_array = nullptr;
    ASSERT_TRUE(KyVariableValueCreate(t_array));
    KyEvalContext t_context;
    t_context.copycstring("x");
    ASSERT_TRUE(t_array->storeelement(t_context, KyStringSliceFromCString("other")));
    if (t_case.value != nullptr) {
      t_context.copycstring(t_case.value);
      ASSERT_TRUE(t_array->storeelement(t_context, KyStringSliceFromCString("density")));
    }
    KyImageExportOptions t_options = {0, 0.0};
    EXPECT_TRUE(KyImageParseExportOptions(t_context, *t_array, t_options));
    EXPECT_EQ((t_options.flags & kKyImageExportHasDensity) != 0, t_case.set) << (t_case.value ? t_case.value : "-");
    EXPECT_DOUBLE_EQ(t_options.density, t_case.density);
    KyVariableValueFree(t_array);
  }
}

TEST(ImageExportTest, StorageFollowsPaintCompression) {
  KyScopedRestore<uint16_t> t_saved(Kypaintcompression);
  Bitmap t_binary({0xFFFF0000, 0x00000000, 0xFF0000FF, 0xFF0000FF}, 2);
  Bitmap t_partial(Picture(), 4);

  // The legacy form, and back to the same pixels.
  Kypaintcompression = kKyPaintCompressionRle;
  KyCompressedImage *t_record = nullptr;
  ASSERT_TRUE(KyCompressedImageEncode(t_binary.bitmap, true, t_record));
  EXPECT_EQ(t_record->compression, kKyImageCompressionNone);
  KyBitmap *t_back = nullptr;
  ASSERT_TRUE(KyCompressedImageDecompress(t_record, t_back));
  EXPECT_EQ(CodecImageFromBitmap(t_back).pixels, CodecImageFromBitmap(t_binary.bitmap).pixels);
  KyBitmapDestroy(t_back);
  KyCompressedImageDestroy(t_record);
  // Partial alpha cannot be held by it: PNG.
  ASSERT_TRUE(KyCompressedImageEncode(t_partial.bitmap, true, t_record));
  EXPECT_EQ(t_record->compression, kKyImageCompressionPng);
  KyCompressedImageDestroy(t_record);

  // The file bytes the writer makes, kept as they are.
  struct Case {
    uint16_t setting;
    KyImageCompression compression;
    uint32_t format;
  } const t_cases[] = {
      {kKyPaintCompressionPng, kKyImageCompressionPng, kKyImageExportFormatPng},
      {kKyPaintCompressionGif, kKyImageCompressionGif, kKyImageExportFormatGif},
      {kKyPaintCompressionJpeg, kKyImageCompressionJpeg, kKyImageExportFormatJpeg},
  };
  for (const Case &t_case : t_cases) {
    Kypaintcompression = t_case.setting;
    ASSERT_TRUE(KyCompressedImageEncode(t_partial.bitmap, false, t_record)) << t_case.setting;
    EXPECT_EQ(t_record->compression, t_case.compression);
    std::string t_bytes(reinterpret_cast<const char *>(t_record->data), t_record->size);
    EXPECT_EQ(t_bytes, Export(t_partial.bitmap, t_case.format, nullptr, false).image) << t_case.setting;
    KyCompressedImageDestroy(t_record);
  }
}
