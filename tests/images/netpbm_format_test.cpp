// The netpbm loader against files netpbm makes in every form, and the
// simple writers (PPM, PBM mask, raw pixels, packed indices) against what
// netpbm reads back.
#include <gtest/gtest.h>

#include "images/image_formats.h"
#include "images/image_writers.h"
#include "tests/images/codec_test_support.h"

namespace {

CodecImage Sample(uint32_t p_width, uint32_t p_height) {
  CodecImage t_image;
  t_image.width = p_width;
  t_image.height = p_height;
  // The products wrap at 256, so neighbours differ sharply: x 6 gives red 222 and x 7 gives 259 -
  // 256 = 3. That is fine here, as these formats lose nothing.
  for (uint32_t y = 0; y < p_height; y++)
    for (uint32_t x = 0; x < p_width; x++)
      t_image.pixels.push_back(0xFF000000u | (x * 37 % 256) << 16 | (y * 91 % 256) << 8 | ((x + y) * 53 % 256));
  return t_image;
}

CodecDecoded DecodeNetpbm(const std::string &p_bytes) { return CodecDecode(KyNetpbmImageLoaderCreate, p_bytes); }

TEST(NetpbmLoader, DecodesEveryFormNetpbmWrites) {
  SKIP_WITHOUT_TOOL("pnmtopnm");
  SKIP_WITHOUT_TOOL("pamdepth");
  CodecScratch t_scratch;
  // A width of 13 does not fill whole bytes: a raw bitmap row takes 2 bytes with 3 bits of
  // padding, which the loader has to skip.
  CodecImage t_colour = Sample(13, 9);
  t_scratch.write("c.ppm", CodecImageToPpm(t_colour));
  // Netpbm makes the grey and two-level versions itself, so the expected pixels do not rest on a
  // conversion written here.
  ASSERT_TRUE(t_scratch.run("ppmtopgm c.ppm > g.pgm && pgmtopbm -threshold g.pgm > b.pbm"));
  CodecImage t_grey, t_bits;
  ASSERT_TRUE(CodecImageFromNetpbm(t_scratch.read("g.pgm"), t_grey));
  ASSERT_TRUE(CodecImageFromNetpbm(t_scratch.read("b.pbm"), t_bits));
  struct Case {
    const char *name;
    const char *command;
    // Null marks the case whose samples cannot come back exactly.
    const CodecImage *expected;
    char type;
  } kCases[] = {
      {"P1", "pnmtopnm -plain b.pbm", &t_bits, '1'},
      {"P2", "pnmtopnm -plain g.pgm", &t_grey, '2'},
      {"P3", "pnmtopnm -plain c.ppm", &t_colour, '3'},
      {"P4", "cat b.pbm", &t_bits, '4'},
      {"P5", "cat g.pgm", &t_grey, '5'},
      {"P6", "cat c.ppm", &t_colour, '6'},
      {"P5 16-bit", "pamdepth 65535 g.pgm", &t_grey, '5'},
      {"P6 16-bit", "pamdepth 65535 c.ppm", &t_colour, '6'},
      {"P3 16-bit", "pamdepth 65535 c.ppm | pnmtopnm -plain", &t_colour, '3'},
      {"P6 maximum 1000", "pamdepth 1000 c.ppm", nullptr, '6'},
  };
  for (const Case &t_case : kCases) {
    SCOPED_TRACE(t_case.name);
    ASSERT_TRUE(t_scratch.run(std::string(t_case.command) + " > out.pnm"));
    std::string t_file = t_scratch.read("out.pnm");
    // The digit after the P shows that the tool really wrote the form this case is meant to cover.
    ASSERT_EQ(t_file[1], t_case.type);
    CodecDecoded t_decoded = DecodeNetpbm(t_file);
    ASSERT_TRUE(t_decoded.frames);
    EXPECT_EQ(t_decoded.width, 13u);
    EXPECT_EQ(t_decoded.height, 9u);
    // 16-bit samples return exactly, since 65535 / 255 is 257 and v * 257 scales back to v. With a
    // maximum of 1000, 100 becomes 392, which scales back to 99.96 and may land one step off.
    if (t_case.expected != nullptr) {
      EXPECT_EQ(t_decoded.images[0].pixels, t_case.expected->pixels);
    } else {
      // Scaled samples come back within one step of rounding.
      for (size_t i = 0; i < t_colour.pixels.size(); i++)
        EXPECT_TRUE(CodecNear(t_decoded.images[0].pixels[i], t_colour.pixels[i], 1)) << i;
    }
  }
}

TEST(NetpbmLoader, SamplesScaleByTheMaximum) {
  struct Case {
    const char *name;
    // Where the data is raw, the length is given in full: "P6\n2 1\n255\n" is 11 bytes, and the
    // truncated case adds 4 of the 6 bytes that two pixels need.
    std::string file;
    bool decoded;
    // Scaling rounds down: 500 of 1000 is 127.5 and gives 0x7F. A comment may split a number, so
    // "2#x" and "55" on the next line read as the maximum 255, and a sample of 1 stays 1.
    std::vector<uint32_t> pixels;
  } kCases[] = {
      {"plain PBM: 1 is black", "P1\n2 1\n1 0\n", true, {0xFF000000u, 0xFFFFFFFFu}},
      {"plain PBM bits need no blanks", "P1\n2 1\n10\n", true, {0xFF000000u, 0xFFFFFFFFu}},
      {"plain PBM digit past 1", "P1\n2 1\n1 2\n", false, {}},
      {"PGM maximum 1: 1 is black", "P2\n2 1\n1\n1 0\n", true, {0xFF000000u, 0xFFFFFFFFu}},
      {"raw PGM maximum 1000", std::string("P5\n2 1\n1000\n\x03\xE8\x01\xF4", 16), true, {0xFFFFFFFFu, 0xFF7F7F7Fu}},
      {"plain sample past the maximum", "P2\n1 1\n7\n8\n", false, {}},
      {"raw sample past the maximum", std::string("P5\n1 1\n7\n\x08", 10), false, {}},
      {"comment between width and height", "P2\n1 # the width\n# a whole line\n1 255\n200\n", true, {0xFFC8C8C8u}},
      {"comment inside a token", "P2\n1 1 2#x\n55\n1\n", true, {0xFF010101u}},
      {"maximum 0", "P2\n1 1\n0\n0\n", false, {}},
      {"maximum 65536", "P2\n1 1\n65536\n0\n", false, {}},
      {"zero width", "P2\n0 1\n255\n", false, {}},
      {"huge size", "P6\n100000 100000\n255\n\x01\x02\x03", false, {}},
      {"type 7", "P7\n1 1\n255\n0\n", false, {}},
      {"truncated raw data", std::string("P6\n2 1\n255\n\x01\x02\x03\x04", 15), false, {}},
      {"truncated plain data", "P3\n1 1\n255\n1 2", false, {}},
  };
  for (const Case &t_case : kCases) {
    SCOPED_TRACE(t_case.name);
    CodecDecoded t_decoded = DecodeNetpbm(t_case.file);
    // ASSERT, because images[0] is read next when the case is meant to decode.
    ASSERT_EQ(t_decoded.frames, t_case.decoded);
    if (t_case.decoded) {
      EXPECT_EQ(t_decoded.images[0].pixels, t_case.pixels);
    }
  }
  // Nine set bits for one row of nine: FF holds eight, and 80 holds the ninth before seven bits of
  // padding.
  std::string t_mask = "P4\n9 1\n\xFF\x80";
  // t_mask outlives the stream, which is closed below, so the bytes under the stream stay valid
  // for as long as it is read.
  KyStream *t_stream = KyStreamCreateOnMemory(KyStringSliceMake(t_mask.data(), uint32_t(t_mask.size())));
  KyBitmap *t_bitmap = nullptr;
  // The direct reader is called here without a loader object. It hands over a bitmap that the
  // caller has to destroy.
  ASSERT_TRUE(KyNetpbmReadImage(t_stream, t_bitmap));
  EXPECT_EQ(CodecImageFromBitmap(t_bitmap).pixels, std::vector<uint32_t>(9, 0xFF000000u));
  KyBitmapDestroy(t_bitmap);
  KyStreamClose(t_stream);
}

// Runs any writer that takes a stream and a count and answers a bool. A failed write is reported
// but does not stop the test, since a function returning a string cannot use ASSERT.
template <typename Writer>
std::string Written(Writer p_writer, uint32_t &r_count) {
  bool t_done;
  std::string t_bytes = CodecEncode(p_writer, t_done, r_count);
  EXPECT_TRUE(t_done);
  return t_bytes;
}

TEST(NetpbmWriters, PpmAndPbmMaskReadBackThroughNetpbm) {
  SKIP_WITHOUT_TOOL("pnmtopnm");
  CodecScratch t_scratch;
  CodecImage t_image = Sample(9, 5);
  // Alpha 0 and, at (1, 1), alpha 1: the two sides of the mask's limit between clear and set.
  t_image.pixels[1] = 0x00123456u;
  t_image.pixels[10] = 0x01ABCDEFu;
  KyBitmap *t_bitmap = CodecImageToBitmap(t_image);
  uint32_t t_count;
  std::string t_ppm = Written(
      [&](KyStream *s, uint32_t &c) { return KyImageExportPpm(t_bitmap, s, c); }, t_count);
  EXPECT_EQ(t_ppm.substr(0, 11), "P6\n9 5\n255\n");
  // The header takes 3 + 4 + 4 = 11 bytes, and the 45 pixels three bytes each, 146 in all.
  EXPECT_EQ(t_count, 11u + 3 * 45);
  t_scratch.write("ours.ppm", t_ppm);
  ASSERT_TRUE(t_scratch.run("pnmtopnm ours.ppm > back.ppm"));
  CodecImage t_back, t_expected = t_image;
  // PPM has no alpha. The colour is written as it stands even under alpha 0, and reads back
  // opaque.
  for (uint32_t &t_pixel : t_expected.pixels) t_pixel |= 0xFF000000u;
  ASSERT_TRUE(CodecImageFromNetpbm(t_scratch.read("back.ppm"), t_back));
  EXPECT_EQ(t_back.pixels, t_expected.pixels);

  std::string t_pbm = Written(
      [&](KyStream *s, uint32_t &c) { return KyImageExportPbmMask(t_bitmap, s, c); }, t_count);
  EXPECT_EQ(t_pbm.substr(0, 7), "P4\n9 5\n");
  // Each row starts on a new byte: 9 bits take 2 bytes, and five rows take 10 after the 7 of the
  // header.
  EXPECT_EQ(t_count, 7u + 2 * 5);
  t_scratch.write("ours.pbm", t_pbm);
  ASSERT_TRUE(t_scratch.run("pnmtopnm ours.pbm > back.pbm"));
  ASSERT_TRUE(CodecImageFromNetpbm(t_scratch.read("back.pbm"), t_back));
  // Any alpha above 0 sets the bit, and a set bit reads back as black.
  for (size_t i = 0; i < t_image.pixels.size(); i++)
    EXPECT_EQ(t_back.pixels[i], (t_image.pixels[i] >> 24) > 0 ? 0xFF000000u : 0xFFFFFFFFu) << i;
  // Destroyed before the variable is given the next bitmap.
  KyBitmapDestroy(t_bitmap);

  // A fully opaque 9 x 1 image: every bit set, the padding clear.
  CodecImage t_row = Sample(9, 1);
  t_bitmap = CodecImageToBitmap(t_row);
  EXPECT_EQ(Written([&](KyStream *s, uint32_t &c) { return KyImageExportPbmMask(t_bitmap, s, c); }, t_count),
            "P4\n9 1\n\xFF\x80");
  // Neither writer may report success when its output cannot be written.
  EXPECT_FALSE(CodecEncodeToFullDevice(
      [&](KyStream *s, uint32_t &c) { return KyImageExportPpm(t_bitmap, s, c); }));
  EXPECT_FALSE(CodecEncodeToFullDevice(
      [&](KyStream *s, uint32_t &c) { return KyImageExportPbmMask(t_bitmap, s, c); }));
  KyBitmapDestroy(t_bitmap);
}

TEST(NetpbmWriters, RawOrdersAndPackedIndices) {
  CodecImage t_image;
  t_image.width = 3;
  t_image.height = 1;
  // Opaque, half clear and fully clear: the colour bytes must come out unscaled by alpha, so
  // 0x80405060 keeps 40 50 60.
  t_image.pixels = {0xFF102030u, 0x80405060u, 0x00000000u};
  KyBitmap *t_bitmap = CodecImageToBitmap(t_image);
  struct Case {
    uint32_t code;
    std::string bytes;
  } kCases[] = {
      {kKyImageRawArgb, std::string("\xFF\x10\x20\x30\x80\x40\x50\x60\0\0\0\0", 12)},
      {kKyImageRawAbgr, std::string("\xFF\x30\x20\x10\x80\x60\x50\x40\0\0\0\0", 12)},
      {kKyImageRawRgba, std::string("\x10\x20\x30\xFF\x40\x50\x60\x80\0\0\0\0", 12)},
      {kKyImageRawBgra, std::string("\x30\x20\x10\xFF\x60\x50\x40\x80\0\0\0\0", 12)},
  };
  for (const Case &t_case : kCases) {
    SCOPED_TRACE(t_case.code);
    uint32_t t_count;
    EXPECT_EQ(Written([&](KyStream *s, uint32_t &c) { return KyImageExportRaw(t_bitmap, s, t_case.code, c); },
                      t_count),
              t_case.bytes);
    // The count is in bytes: three pixels of four bytes, with no header and no row padding.
    EXPECT_EQ(t_count, 12u);
  }
  bool t_done;
  uint32_t t_count = 77;
  // A code that is none of the four orders above must be refused.
  CodecEncode([&](KyStream *s, uint32_t &c) { return KyImageExportRaw(t_bitmap, s, 22, c); }, t_done, t_count);
  EXPECT_FALSE(t_done);
  // Partial alpha cannot be indexed.
  CodecEncode([&](KyStream *s, uint32_t &c) { return KyImageExportPackedIndices(t_bitmap, s, c); }, t_done, t_count);
  EXPECT_FALSE(t_done);
  KyBitmapDestroy(t_bitmap);

  // colors decides the bits per index, width is the length of the checked sequence, and bytes is
  // how the first row has to begin.
  struct Packed {
    uint32_t colors, width;
    std::string bytes;
  } kPacked[] = {
      {2, 3, std::string("\x40", 1)},       // 0 1 0 at 1 bit
      {3, 5, std::string("\x18\x40", 2)},   // 0 1 2 0 1 at 2 bits
      {5, 3, std::string("\x01\x20", 2)},   // 0 1 2 at 4 bits
      {17, 2, std::string("\x00\x01", 2)},  // 8 bits
  };
  static const uint32_t kColors[] = {0xFF000000u, 0xFFFFFFFFu, 0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};
  for (const Packed &t_case : kPacked) {
    SCOPED_TRACE(t_case.colors);
    // A first row of the sequence, a second of all colours in order.
    CodecImage t_indexed;
    // Wide enough for both rows: five colours with a sequence of three need 5 columns.
    t_indexed.width = std::max(t_case.width, t_case.colors);
    t_indexed.height = 2;
    for (uint32_t x = 0; x < t_indexed.width; x++) {
      // The sequence runs 0 1 2 0 1, or 0 1 0 with two colours, then index 0 to the end of the
      // row. New colours thus turn up in index order, which is what the expected bytes assume.
      uint32_t t_index = x < t_case.width ? x % std::min(t_case.colors, 3u) : 0;
      // Past the five named colours the index itself becomes the blue value, which keeps all 17
      // colours distinct.
      t_indexed.pixels.push_back(t_index < 5 ? kColors[t_index] : 0xFF000000u | t_index);
    }
    // This row makes every colour appear, so the image really has t_case.colors of them and the
    // writer must choose the matching depth.
    for (uint32_t x = 0; x < t_indexed.width; x++)
      t_indexed.pixels.push_back(x < t_case.colors ? (x < 5 ? kColors[x] : 0xFF000000u | x) : kColors[0]);
    KyBitmap *t_palette = CodecImageToBitmap(t_indexed);
    uint32_t t_packed_count;
    std::string t_bytes =
        Written([&](KyStream *s, uint32_t &c) { return KyImageExportPackedIndices(t_palette, s, c); }, t_packed_count);
    // The smallest of 1, 2, 4 and 8 bits that can number the colours: 3 need 2 bits, 5 need 4 and
    // 17 need 8.
    uint32_t t_bits = t_case.colors <= 2 ? 1 : t_case.colors <= 4 ? 2 : t_case.colors <= 16 ? 4 : 8;
    // Rows are filled up to whole bytes: five indices of 4 bits are 20 bits, so 3 bytes.
    uint32_t t_row = (t_bits * t_indexed.width + 7) / 8;
    ASSERT_EQ(t_bytes.size(), 2 * t_row);
    EXPECT_EQ(t_packed_count, 2 * t_row);
    // Only the start is compared, because the row may go on past the sequence. Indices 0 1 2 0 at
    // 2 bits are 00 01 10 00, or 18, and the next 1 opens a new byte as 40.
    EXPECT_EQ(t_bytes.substr(0, t_case.bytes.size()), t_case.bytes);
    KyBitmapDestroy(t_palette);
  }
  // Code 26 of a 3 x 1 image of two colours: one byte.
  CodecImage t_two;
  t_two.width = 3;
  t_two.height = 1;
  t_two.pixels = {0xFF000000u, 0xFFFFFFFFu, 0xFF000000u};
  KyBitmap *t_bits = CodecImageToBitmap(t_two);
  // Indices 0 1 0 fill the top three bits, 010, and the five bits of padding stay clear.
  EXPECT_EQ(Written([&](KyStream *s, uint32_t &c) { return KyImageExportPackedIndices(t_bits, s, c); }, t_count),
            std::string("\x40", 1));
  EXPECT_EQ(t_count, 1u);
  KyBitmapDestroy(t_bits);
}

}  // namespace
