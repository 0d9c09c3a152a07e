// The BMP and bare DIB loaders against files ImageMagick and netpbm make
// and against hand-made headers, and the BMP writer against what the tools
// read back.
#include <gtest/gtest.h>

#include "images/image_formats.h"
#include "images/image_writers.h"
#include "tests/images/codec_test_support.h"

namespace {

// Colours whose channels are 0 or 255, exact in every packing.
CodecImage Sample(uint32_t p_width, uint32_t p_height, uint32_t p_colors = 6) {
  // p_colors picks how many entries are used and must lie between 1 and 6: zero would divide by
  // zero and more would read past the table.
  static const uint32_t kColors[] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu, 0xFF000000u, 0xFFFFFF00u};
  CodecImage t_image;
  t_image.width = p_width;
  t_image.height = p_height;
  // Integer division makes blocks 3 pixels wide and 2 high that step diagonally. With six colours,
  // pixel (7, 3) takes entry 2 + 1 = 3, white.
  for (uint32_t y = 0; y < p_height; y++)
    for (uint32_t x = 0; x < p_width; x++) t_image.pixels.push_back(kColors[(x / 3 + y / 2) % p_colors]);
  return t_image;
}

// Writes the low p_bytes bytes, least significant first, as BMP fields are stored: Little(62, 4)
// gives 3E 00 00 00. At most 4 bytes, since a shift of 32 or more is undefined.
std::string Little(uint32_t p_value, int p_bytes) {
  std::string t_out;
  for (int i = 0; i < p_bytes; i++) t_out += char(p_value >> (8 * i));
  return t_out;
}

// A BMP file: the file header, an info header of p_header_size bytes, then
// the tail (masks, table and pixels) as given.
struct BmpSpec {
  // The defaults describe one row of two 24-bit pixels: 6 bytes of colour, padded to 8 because BMP
  // rows end on a 4-byte boundary.
  int32_t width = 2;
  // Positive heights store the bottom row first, negative ones the top row first.
  int32_t height = 1;
  uint32_t bits = 24;
  // 0 is uncompressed, 1 is RLE8, 2 is RLE4, 3 is bit fields and 4 is JPEG.
  uint32_t compression = 0;
  uint32_t header_size = 40;
  uint32_t colors_used = 0;
  // Red, green, blue, alpha. They are written only as far as header_size reaches; with a 40-byte
  // header the test puts them in the tail.
  uint32_t masks[4] = {0, 0, 0, 0};
  uint16_t reserved1 = 0, reserved2 = 0;
  uint16_t planes = 1;
};

std::string MakeBmp(const BmpSpec &p_spec, const std::string &p_tail) {
  std::string t_info;
  // The 12-byte core header has 16-bit sizes and no room for compression, colour count or masks,
  // so those fields of the spec are dropped.
  if (p_spec.header_size == 12) {
    t_info = Little(12, 4) + Little(uint32_t(p_spec.width), 2) + Little(uint32_t(p_spec.height), 2) +
             Little(p_spec.planes, 2) + Little(p_spec.bits, 2);
  } else {
    t_info = Little(p_spec.header_size, 4) + Little(uint32_t(p_spec.width), 4) + Little(uint32_t(p_spec.height), 4) +
             Little(p_spec.planes, 2) + Little(p_spec.bits, 2) + Little(p_spec.compression, 4) + Little(0, 4) +
             Little(2835, 4) + Little(2835, 4) + Little(p_spec.colors_used, 4) + Little(0, 4);
    // Mask k ends at byte 44 + 4 * k of the header, so it is written only if the header is that
    // long: 40 bytes take none, 56 take all four.
    for (int k = 0; k < 4 && 44 + 4 * k <= int(p_spec.header_size); k++) t_info += Little(p_spec.masks[k], 4);
    // Pads a longer header, such as the 64-byte one, with zeros so that its real length matches
    // the size it declares.
    t_info.resize(p_spec.header_size, '\0');
  }
  std::string t_body = t_info + p_tail;
  // The file header adds 14 bytes to the declared size: a 40-byte header with an 8-byte tail gives
  // 62.
  return "BM" + Little(uint32_t(14 + t_body.size()), 4) + Little(p_spec.reserved1, 2) + Little(p_spec.reserved2, 2) +
         Little(uint32_t(14 + t_info.size()), 4) + t_body;
}

CodecDecoded DecodeBmp(const std::string &p_bytes) { return CodecDecode(KyBmpImageLoaderCreate, p_bytes); }

// The pixels netpbm's own reader makes of a BMP.
CodecImage ToolRead(const CodecScratch &p_scratch, const std::string &p_bmp) {
  p_scratch.write("in.bmp", p_bmp);
  // The shell empties out.ppm before the tool starts, so a failed run cannot leave an earlier
  // picture there to be compared.
  p_scratch.run("bmptopnm in.bmp > out.ppm 2>/dev/null");
  CodecImage t_image;
  // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has to
  // return an image.
  EXPECT_TRUE(CodecImageFromNetpbm(p_scratch.read("out.ppm"), t_image));
  return t_image;
}

TEST(BmpLoader, DecodesToolFilesOfEveryPacking) {
  SKIP_WITHOUT_TOOL("ppmtobmp");
  SKIP_WITHOUT_TOOL("convert");
  CodecScratch t_scratch;
  t_scratch.write("six.ppm", CodecImageToPpm(Sample(13, 9)));
  // A 1-bit file can hold two colours, so that case needs a source limited to red and green.
  t_scratch.write("two.ppm", CodecImageToPpm(Sample(13, 9, 2)));
  struct Case {
    const char *name;
    const char *command;
    const char *source;
  } kCases[] = {
      {"24-bit", "ppmtobmp -bpp 24 six.ppm > out.bmp", "six.ppm"},
      {"8-bit table", "ppmtobmp -bpp 8 six.ppm > out.bmp", "six.ppm"},
      {"4-bit table", "ppmtobmp -bpp 4 six.ppm > out.bmp", "six.ppm"},
      {"1-bit table", "ppmtobmp -bpp 1 two.ppm > out.bmp", "two.ppm"},
      {"core header", "ppmtobmp -os2 -bpp 4 six.ppm > out.bmp", "six.ppm"},
      {"RLE8", "convert six.ppm -type Palette -compress RLE bmp3:out.bmp", "six.ppm"},
      {"bit fields 5-6-5", "convert six.ppm -define bmp:subtype=RGB565 out.bmp", "six.ppm"},
      {"32-bit with alpha mask", "convert six.ppm -alpha on -define bmp:format=bmp4 out.bmp", "six.ppm"},
  };
  for (const Case &t_case : kCases) {
    SCOPED_TRACE(t_case.name);
    ASSERT_TRUE(t_scratch.run(t_case.command));
    std::string t_bmp = t_scratch.read("out.bmp");
    CodecDecoded t_decoded = DecodeBmp(t_bmp);
    ASSERT_TRUE(t_decoded.frames);
    EXPECT_EQ(t_decoded.width, 13u);
    EXPECT_EQ(t_decoded.height, 9u);
    CodecImage t_expected;
    ASSERT_TRUE(CodecImageFromNetpbm(t_scratch.read(t_case.source), t_expected));
    EXPECT_EQ(t_decoded.images[0].pixels, t_expected.pixels);
    // Holds for the file with an alpha mask as well, since all its pixels are fully opaque: having
    // an alpha channel alone does not count as transparency.
    EXPECT_EQ(t_decoded.has_transparency[0], 0);
  }
  // The run-length file really is compressed, so the case above tried it.
  ASSERT_TRUE(t_scratch.run("convert six.ppm -type Palette -compress RLE bmp3:out.bmp"));
  // Byte 30 is the low byte of the compression field: 14 bytes of file header, then 16 for header
  // size, width, height, planes and bits.
  EXPECT_EQ(uint8_t(t_scratch.read("out.bmp")[30]), 1);
}

TEST(BmpLoader, PackingsDecodeAsTheFormatSays) {
  BmpSpec t_555;
  t_555.bits = 16;
  BmpSpec t_ten_bit;
  t_ten_bit.bits = 32;
  t_ten_bit.compression = 3;
  t_ten_bit.header_size = 56;
  // Ten bits each: red in bits 20 to 29, green in 10 to 19, blue in 0 to 9. The alpha mask stays
  // zero, so the pixels come out opaque.
  t_ten_bit.masks[0] = 0x3FF00000;
  t_ten_bit.masks[1] = 0x000FFC00;
  t_ten_bit.masks[2] = 0x000003FF;
  BmpSpec t_ten_bit_masks_after = t_ten_bit;
  // With 40 bytes there is no room for masks in the header, so the loader must take three of them,
  // 12 bytes, from the tail before the pixels begin.
  t_ten_bit_masks_after.header_size = 40;
  BmpSpec t_alpha = t_ten_bit;
  t_alpha.masks[0] = 0x00FF0000;
  t_alpha.masks[1] = 0x0000FF00;
  t_alpha.masks[2] = 0x000000FF;
  t_alpha.masks[3] = 0xFF000000;
  BmpSpec t_opaque32;
  // Without bit fields the fourth byte is padding, so 0x80102030 reads as 0xFF102030.
  t_opaque32.bits = 32;
  BmpSpec t_top_down;
  t_top_down.width = 1;
  t_top_down.height = -2;
  BmpSpec t_bottom_up = t_top_down;
  t_bottom_up.height = 2;
  BmpSpec t_core = t_bottom_up;
  t_core.header_size = 12;
  BmpSpec t_short_table;
  t_short_table.bits = 8;
  // Two entries make an 8-byte table. Of the indices 1, 5 and 0 that follow, 5 has no entry and
  // becomes a fully transparent pixel.
  t_short_table.colors_used = 2;
  t_short_table.width = 3;
  // One red and one blue pixel in blue-green-red order, each row padded to 4 bytes. The lengths
  // are given because the data holds zero bytes, at which a plain C string would end. Top-down
  // this reads red, blue; bottom-up it reads blue, red.
  std::string t_two_rows = std::string("\x00\x00\xFF\x00", 4) + std::string("\xFF\x00\x00\x00", 4);
  struct Case {
    const char *name;
    std::string bmp;
    std::vector<uint32_t> pixels;
    uint8_t transparency;
  } kCases[] = {
      {"16-bit without fields is 5-5-5", MakeBmp(t_555, std::string("\xFF\x7F\x1F\x00", 4)),
       {0xFFFFFFFFu, 0xFF0000FFu}, 0},
      {"10-bit red scales 1023 to 255", MakeBmp(t_ten_bit, Little(0x3FF00000, 4) + Little(0x000003FF, 4)),
       {0xFFFF0000u, 0xFF0000FFu}, 0},
      {"masks after a 40-byte header",
       MakeBmp(t_ten_bit_masks_after,
               Little(0x3FF00000, 4) + Little(0x000FFC00, 4) + Little(0x000003FF, 4) + Little(0x3FF00000, 4) +
                   Little(0x000FFC00, 4)),
       {0xFFFF0000u, 0xFF00FF00u}, 0},
      {"alpha mask keeps alpha", MakeBmp(t_alpha, Little(0x80102030, 4) + Little(0x00405060, 4)),
       {0x80102030u, 0x00405060u}, 1},
      {"32-bit without fields is opaque", MakeBmp(t_opaque32, Little(0x80102030, 4) + Little(0x00405060, 4)),
       {0xFF102030u, 0xFF405060u}, 0},
      {"negative height is top-down", MakeBmp(t_top_down, t_two_rows), {0xFFFF0000u, 0xFF0000FFu}, 0},
      {"positive height is bottom-up", MakeBmp(t_bottom_up, t_two_rows), {0xFF0000FFu, 0xFFFF0000u}, 0},
      {"core header is bottom-up", MakeBmp(t_core, t_two_rows), {0xFF0000FFu, 0xFFFF0000u}, 0},
      {"index past the table is transparent",
       MakeBmp(t_short_table, std::string("\x10\x20\x30\x00\x40\x50\x60\x00\x01\x05\x00\x00", 12)),
       {0xFF000000u | 0x605040u, 0x00000000u, 0xFF302010u}, 1},
  };
  for (const Case &t_case : kCases) {
    SCOPED_TRACE(t_case.name);
    CodecDecoded t_decoded = DecodeBmp(t_case.bmp);
    ASSERT_TRUE(t_decoded.frames);
    EXPECT_EQ(t_decoded.images[0].pixels, t_case.pixels);
    EXPECT_EQ(t_decoded.has_transparency[0], t_case.transparency);
  }
}

TEST(BmpLoader, RunLengthCodesSkipAndEndAsTheyShould) {
  BmpSpec t_rle8;
  t_rle8.bits = 8;
  t_rle8.compression = 1;
  t_rle8.width = 4;
  t_rle8.height = 2;
  t_rle8.colors_used = 2;
  BmpSpec t_rle4 = t_rle8;
  t_rle4.bits = 4;
  // An RLE4 run alternates the two nibbles of its second byte, so 04 01 gives red, blue, red,
  // blue. The literal 00 03 10 10 holds the three nibbles 1, 0, 1 and fills out the second byte.
  t_rle4.compression = 2;
  std::string t_table = std::string("\x00\x00\xFF\x00\xFF\x00\x00\x00", 8);  // red, blue
  // Table entries 0 and 1 as decoded pixels; a plain 0 in the lists below is a pixel no code
  // painted or whose index has no entry.
  const uint32_t R = 0xFFFF0000u, B = 0xFF0000FFu;
  struct Case {
    const char *name;
    BmpSpec spec;
    std::string codes;
    bool decoded;
    std::vector<uint32_t> pixels;
  } kCases[] = {
      // Bottom row: run of 2 reds, delta right 1 (skipped), 1 blue; end of
      // line; top row: literal red, blue, then an index past the table.
      {"RLE8 runs, delta and literals", t_rle8,
       std::string("\x02\x00\x00\x02\x01\x00\x01\x01\x00\x00\x00\x03\x00\x01\x07\x00\x00\x01", 18), true,
       {R, B, 0, 0, R, R, 0, B}},
      {"RLE4 nibbles alternate", t_rle4, std::string("\x04\x01\x00\x00\x00\x03\x10\x10\x00\x01", 10), true,
       {B, R, B, 0, R, B, R, B}},
      {"no end-of-bitmap code", t_rle8, std::string("\x02\x00\x00\x00", 4), false, {}},
      {"cut inside a literal", t_rle8, std::string("\x00\x05\x00\x01", 4), false, {}},
  };
  for (const Case &t_case : kCases) {
    SCOPED_TRACE(t_case.name);
    CodecDecoded t_decoded = DecodeBmp(MakeBmp(t_case.spec, t_table + t_case.codes));
    // The two failing streams stop early: one ends after an end-of-line code, the other promises
    // five literal indices and supplies two.
    ASSERT_EQ(t_decoded.frames, t_case.decoded);
    if (!t_case.decoded) continue;
    EXPECT_EQ(t_decoded.images[0].pixels, t_case.pixels);
    // Each decoded case leaves at least one pixel unpainted, so each must report transparency.
    EXPECT_EQ(t_decoded.has_transparency[0], 1);
  }
}

TEST(BmpLoader, ReservedFieldsAreTheHotSpotAndDibDataLacksTheFileHeader) {
  BmpSpec t_spec;
  t_spec.reserved1 = 3;
  t_spec.reserved2 = 7;
  std::string t_bmp = MakeBmp(t_spec, std::string("\x01\x02\x03\x04\x05\x06\x00\x00", 8));
  KyStream *t_stream = KyStreamCreateOnMemory(KyStringSliceMake(t_bmp.data(), uint32_t(t_bmp.size())));
  KyImageLoader *t_loader = nullptr;
  ASSERT_TRUE(KyBmpImageLoaderCreate(t_stream, t_loader));
  // Starting from -1, a call that answers true without setting the values would be caught.
  int32_t x = -1, y = -1;
  EXPECT_TRUE(t_loader->gethotspot(x, y));
  EXPECT_EQ(x, 3);
  EXPECT_EQ(y, 7);
  EXPECT_EQ(t_loader->getformat(), kKyImageFormatBmp);
  // The loader was made on the stream, so it goes first and the stream is closed after it.
  delete t_loader;
  KyStreamClose(t_stream);

  // Dropping the 14-byte file header leaves data that begins with the info header's own size.
  std::string t_dib = t_bmp.substr(14);
  t_stream = KyStreamCreateOnMemory(KyStringSliceMake(t_dib.data(), uint32_t(t_dib.size())));
  KyBitmap *t_bitmap = nullptr;
  ASSERT_TRUE(KyDibLoadBitmap(t_stream, t_bitmap));
  EXPECT_EQ(CodecImageFromBitmap(t_bitmap).pixels, (std::vector<uint32_t>{0xFF030201u, 0xFF060504u}));
  KyBitmapDestroy(t_bitmap);
  KyStreamClose(t_stream);
  CodecDecoded t_decoded = CodecDecode(KyDibImageLoaderCreate, t_dib);
  EXPECT_TRUE(t_decoded.frames);
  // The BMP loader cannot read DIB data, nor the DIB loader a file.
  EXPECT_FALSE(DecodeBmp(t_dib).header);
  // Each loader tells the forms apart at the first bytes: a file starts with "BM", DIB data with
  // the header size, 40 here.
  EXPECT_FALSE(CodecDecode(KyDibImageLoaderCreate, t_bmp).header);
}

TEST(BmpLoader, DamagedFilesAnswerFalse) {
  BmpSpec t_good;
  std::string t_pixels = std::string("\x01\x02\x03\x04\x05\x06\x00\x00", 8);
  // The undamaged file must decode first, otherwise the cases below could fail for a reason other
  // than the one field they change.
  ASSERT_TRUE(DecodeBmp(MakeBmp(t_good, t_pixels)).frames);
  BmpSpec t_huge = t_good;
  // 100000 x 100000 is ten billion pixels, more than 32 bits can count.
  t_huge.width = 100000;
  t_huge.height = 100000;
  BmpSpec t_wide_row = t_good;
  // At 3 bytes a pixel this row alone is over 6 billion bytes, which does not fit in 32 bits.
  t_wide_row.width = 0x7FFFFFFF;
  t_wide_row.height = 1;
  BmpSpec t_negative = t_good;
  t_negative.width = -2;
  BmpSpec t_most_negative = t_good;
  // A negative height is normally negated to get the row count, but this value has no positive
  // counterpart in 32 bits.
  t_most_negative.height = INT32_MIN;
  BmpSpec t_planes = t_good;
  t_planes.planes = 2;
  BmpSpec t_jpeg = t_good;
  t_jpeg.compression = 4;
  BmpSpec t_header = t_good;
  t_header.header_size = 64;
  BmpSpec t_many_colors = t_good;
  t_many_colors.bits = 8;
  // At 4 bytes an entry the table size overflows 32 bits. The header is still accepted, and
  // decoding fails when the frames are loaded.
  t_many_colors.colors_used = 0xFFFFFFFFu;
  struct Case {
    const char *name;
    std::string bytes;
    bool header;
  } kCases[] = {
      {"truncated in the pixels", MakeBmp(t_good, t_pixels.substr(0, 5)), true},
      {"truncated in the header", MakeBmp(t_good, t_pixels).substr(0, 30), false},
      {"huge size", MakeBmp(t_huge, t_pixels), false},
      {"row past the bound", MakeBmp(t_wide_row, t_pixels), false},
      {"negative width", MakeBmp(t_negative, t_pixels), false},
      {"most negative height", MakeBmp(t_most_negative, t_pixels), false},
      {"two planes", MakeBmp(t_planes, t_pixels), false},
      {"JPEG compression", MakeBmp(t_jpeg, t_pixels), false},
      {"unknown header size", MakeBmp(t_header, t_pixels), false},
      {"colour count past the data", MakeBmp(t_many_colors, t_pixels), true},
  };
  for (const Case &t_case : kCases) {
    SCOPED_TRACE(t_case.name);
    CodecDecoded t_decoded = DecodeBmp(t_case.bytes);
    // The expected value shows where loading stops: bad dimensions or fields are refused with the
    // header, while missing pixel or table data passes it and fails only at the frames.
    EXPECT_EQ(t_decoded.header, t_case.header);
    EXPECT_FALSE(t_decoded.frames);
  }
}

// Encodes an image and returns the bytes, with r_done telling whether the writer succeeded. The
// lambda borrows t_bitmap, so it must not run after the bitmap is destroyed.
std::string WriteBmp(const CodecImage &p_image, bool &r_done) {
  KyBitmap *t_bitmap = CodecImageToBitmap(p_image);
  uint32_t t_count;
  std::string t_bmp = CodecEncode(
      [&](KyStream *p_stream, uint32_t &r_count) { return KyImageExportBmp(t_bitmap, p_stream, r_count); }, r_done,
      t_count);
  KyBitmapDestroy(t_bitmap);
  return t_bmp;
}

TEST(BmpWriter, PicksTheFewestBitsAndNetpbmReadsItBack) {
  SKIP_WITHOUT_TOOL("bmptopnm");
  CodecScratch t_scratch;
  CodecImage t_many = Sample(20, 15);  // 300 colours
  // The multiplier is odd, so all 300 products differ in their low 24 bits. Larger products spill
  // into the alpha byte, where the OR keeps it at 0xFF.
  for (uint32_t i = 0; i < t_many.pixels.size(); i++) t_many.pixels[i] = 0xFF000000u | i * 0x010307u;
  CodecImage t_partial = Sample(2, 2);
  // One colour value at two alphas would fit a small table, yet partial alpha is expected to give
  // 24 bits: 54 + 2 rows of 8 bytes = 70.
  t_partial.pixels[1] = 0x80FF0000u;
  struct Case {
    const char *name;
    CodecImage image;
    uint32_t bits, offset, size;
  } kCases[] = {
      {"2 colours", Sample(13, 9, 2), 1, 62, 62 + 4 * 9},
      {"3 colours", Sample(13, 9, 3), 4, 66, 66 + 8 * 9},
      {"6 colours", Sample(13, 9), 4, 78, 78 + 8 * 9},
      {"1 colour, 17 wide", Sample(17, 1, 1), 1, 58, 58 + 4},
      {"300 colours", t_many, 24, 54, 54 + 60 * 15},
      {"2 x 2 with partial alpha", t_partial, 24, 54, 70},
  };
  for (const Case &t_case : kCases) {
    SCOPED_TRACE(t_case.name);
    bool t_done;
    std::string t_bmp = WriteBmp(t_case.image, t_done);
    ASSERT_TRUE(t_done);
    // Sizes follow from 54 header bytes, 4 per colour used, and padded rows. For 3 colours the
    // table ends at 54 + 12 = 66, and 13 pixels of 4 bits take 7 bytes, padded to 8, for each of 9
    // rows.
    ASSERT_EQ(t_bmp.size(), t_case.size);
    // Byte 28 holds the bits per pixel; bytes 10 to 13 hold the pixel offset and bytes 2 to 5 the
    // file size.
    EXPECT_EQ(uint8_t(t_bmp[28]), t_case.bits);
    EXPECT_EQ(t_bmp.substr(10, 4), Little(t_case.offset, 4));
    EXPECT_EQ(t_bmp.substr(2, 4), Little(t_case.size, 4));
    CodecImage t_expected = t_case.image;
    // The written file carries no alpha, so the half-transparent red is expected back as opaque
    // red from both readers.
    for (uint32_t &t_pixel : t_expected.pixels) t_pixel |= 0xFF000000u;
    EXPECT_EQ(ToolRead(t_scratch, t_bmp).pixels, t_expected.pixels);
    EXPECT_EQ(DecodeBmp(t_bmp).images.at(0).pixels, t_expected.pixels);
  }
  bool t_done;
  // The table starts right after the 54 header bytes. Its entries are blue, green, red and a zero,
  // and come as red, green, blue, the order in which the colours first appear along the top row.
  EXPECT_EQ(WriteBmp(Sample(13, 9, 3), t_done).substr(54, 12),
            std::string("\x00\x00\xFF\x00\x00\xFF\x00\x00\xFF\x00\x00\x00", 12));
}

TEST(BmpWriter, FailingStreamAnswersFalse) {
  // Six colours give 4-bit rows of 150 bytes, padded to 152, so the whole file would be 78 + 300 *
  // 152 = 45678 bytes. A write that fails on the way must reach the caller as false.
  KyBitmap *t_bitmap = CodecImageToBitmap(Sample(300, 300));
  EXPECT_FALSE(CodecEncodeToFullDevice(
      [&](KyStream *p_stream, uint32_t &r_count) { return KyImageExportBmp(t_bitmap, p_stream, r_count); }));
  KyBitmapDestroy(t_bitmap);
}

}  // namespace
