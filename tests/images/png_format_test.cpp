// The PNG loader against files netpbm makes, and the writers against what
// netpbm reads back.
#include <gtest/gtest.h>

#include <cmath>

#include "core/scoped_restore.h"
#include "images/image_formats.h"
#include "images/image_writers.h"
#include "images/indexed_bitmap.h"
#include "script/global_properties.h"
#include "support/color_profiles.h"
#include "tests/images/codec_test_support.h"

namespace {

// A few colours in blocks, so palette and RGB forms hold the same pixels.
CodecImage Sample(uint32_t p_width, uint32_t p_height) {
  // Blocks are three pixels wide and two tall, and the index wraps after six colours. A 4 x 1
  // sample is thus red, red, red, green, which the partial alpha test relies on. Every entry is
  // opaque, so any transparency in a test comes from a command or a later edit.
  static const uint32_t kColors[] = {0xFFFF0000u, 0xFF00C000u, 0xFF2040FFu, 0xFFFFFFFFu, 0xFF000000u, 0xFF808080u};
  CodecImage t_image;
  t_image.width = p_width;
  t_image.height = p_height;
  for (uint32_t y = 0; y < p_height; y++)
    for (uint32_t x = 0; x < p_width; x++) t_image.pixels.push_back(kColors[(x / 3 + y / 2) % 6]);
  return t_image;
}

CodecDecoded DecodePng(const std::string &p_bytes) { return CodecDecode(KyPngImageLoaderCreate, p_bytes); }

// The image netpbm's own reader makes of a PNG.
CodecImage NetpbmRead(const CodecScratch &p_scratch, const std::string &p_png, bool p_alpha) {
  p_scratch.write("in.png", p_png);
  // The two tools differ in whether an alpha plane reaches out.pnm. With -alphapam the
  // transparency is part of the pixels compared.
  p_scratch.run(std::string(p_alpha ? "pngtopam -alphapam" : "pngtopnm") + " in.png > out.pnm");
  CodecImage t_image;
  EXPECT_TRUE(CodecImageFromNetpbm(p_scratch.read("out.pnm"), t_image));
  return t_image;
}

// Two independent decoders read the same file, and the loader must agree with netpbm on whole
// 32-bit pixels, alpha included.
TEST(PngLoader, DecodesNetpbmFilesToTheirPixels) {
  SKIP_WITHOUT_TOOL("pnmtopng");
  CodecScratch t_scratch;
  t_scratch.write("sample.ppm", CodecImageToPpm(Sample(13, 9)));
  struct Case {
    const char *name;
    const char *command;
    bool transparent;
  } kCases[] = {
      {"1-bit grey", "pbmmake -g 13 9 | pnmtopng > out.png", false},
      {"palette", "pnmtopng sample.ppm > out.png", false},
      {"palette with tRNS", "pnmtopng -transparent =rgb:ff/00/00 sample.ppm > out.png", true},
      {"interlaced", "pnmtopng -interlace sample.ppm > out.png", false},
      {"RGB", "pnmtopng -force sample.ppm > out.png", false},
  };
  for (const Case &t_case : kCases) {
    SCOPED_TRACE(t_case.name);
    // Each command overwrites out.png, so the file has to be made and read back within the same
    // turn of the loop.
    ASSERT_TRUE(t_scratch.run(t_case.command));
    std::string t_png = t_scratch.read("out.png");
    CodecDecoded t_decoded = DecodePng(t_png);
    ASSERT_TRUE(t_decoded.frames);
    ASSERT_EQ(t_decoded.images.size(), 1u);
    EXPECT_EQ(t_decoded.width, 13u);
    EXPECT_EQ(t_decoded.height, 9u);
    // The reference is read from the PNG itself, not taken from Sample: the pbmmake case holds
    // other pixels, and the tRNS case makes the red ones transparent.
    CodecImage t_expected = NetpbmRead(t_scratch, t_png, true);
    EXPECT_EQ(t_decoded.images[0].pixels, t_expected.pixels);
    EXPECT_EQ(t_decoded.has_transparency[0], t_case.transparent ? 1 : 0);
    // tRNS gives on-or-off transparency, never partial alpha.
    EXPECT_EQ(t_decoded.has_alpha[0], 0);
  }
}

TEST(PngLoader, InterlacedFileDecodesAsItsTwin) {
  SKIP_WITHOUT_TOOL("pnmtopng");
  CodecScratch t_scratch;
  // Neither 37 nor 23 is a multiple of eight, so the 8 x 8 interlace pattern is cut off at the
  // right and bottom edges (37 = 4 x 8 + 5, 23 = 2 x 8 + 7).
  CodecImage t_source = Sample(37, 23);
  t_scratch.write("s.ppm", CodecImageToPpm(t_source));
  ASSERT_TRUE(t_scratch.run("pnmtopng -force s.ppm > a.png && pnmtopng -force -interlace s.ppm > b.png"));
  CodecDecoded t_plain = DecodePng(t_scratch.read("a.png")), t_interlaced = DecodePng(t_scratch.read("b.png"));
  ASSERT_TRUE(t_plain.frames && t_interlaced.frames);
  // Both are held against the source pixels and not just against each other, so a mistake common
  // to the two paths would still show.
  EXPECT_EQ(t_plain.images[0].pixels, t_source.pixels);
  EXPECT_EQ(t_interlaced.images[0].pixels, t_source.pixels);
}

TEST(PngLoader, SixteenBitChannelsKeepTheirHighByte) {
  SKIP_WITHOUT_TOOL("pnmtopng");
  CodecScratch t_scratch;
  std::string t_ppm = "P6\n2 1\n65535\n";
  // The samples tell dropping the low byte from scaling by 257: 0x12FF would scale and round to
  // 0x13, and 0xAB01 to 0xAA, where the high bytes are 0x12 and 0xAB. A maxval of 65535 makes PPM
  // samples two bytes, high byte first.
  for (uint16_t t_sample : {0x12FFu, 0x3400u, 0xAB01u, 0xFFFFu, 0x0080u, 0x7F7Fu}) {
    t_ppm += char(t_sample >> 8);
    t_ppm += char(t_sample & 0xFF);
  }
  t_scratch.write("deep.ppm", t_ppm);
  ASSERT_TRUE(t_scratch.run("pnmtopng deep.ppm > deep.png"));
  std::string t_png = t_scratch.read("deep.png");
  // Offset 24 is 8 bytes of signature, 4 of length, 4 of type, then 4 each of width and height.
  // The check makes sure the file really is 16 bits deep, without which the pixels below would
  // prove nothing.
  ASSERT_EQ(uint8_t(t_png[24]), 16);  // IHDR bit depth
  CodecDecoded t_decoded = DecodePng(t_png);
  ASSERT_TRUE(t_decoded.frames);
  EXPECT_EQ(t_decoded.images[0].pixels, (std::vector<uint32_t>{0xFF1234ABu, 0xFFFF007Fu}));
}

// Partial alpha sets has-alpha whether it comes as a channel or as a
// palette's tRNS entries.
TEST(PngLoader, PartialAlphaSetsBothFlags) {
  SKIP_WITHOUT_TOOL("pnmtopng");
  CodecScratch t_scratch;
  t_scratch.write("c.ppm", CodecImageToPpm(Sample(4, 1)));
  // One alpha byte for each of the four pixels. They are added as single chars because a zero byte
  // inside a literal would end the string there.
  t_scratch.write("a.pgm", std::string("P5\n4 1\n255\n") + char(0) + char(128) + char(255) + char(7));
  for (const char *t_command : {"pnmtopng -alpha a.pgm c.ppm > out.png", "pnmtopng -force -alpha a.pgm c.ppm > out.png"}) {
    SCOPED_TRACE(t_command);
    ASSERT_TRUE(t_scratch.run(t_command));
    std::string t_png = t_scratch.read("out.png");
    CodecDecoded t_decoded = DecodePng(t_png);
    ASSERT_TRUE(t_decoded.frames);
    EXPECT_EQ(t_decoded.has_transparency[0], 1);
    EXPECT_EQ(t_decoded.has_alpha[0], 1);
    // Pixel 1 is red with alpha 128 (0x80), pixel 3 green with alpha 7. The colours must come back
    // as stored, not multiplied by the alpha.
    EXPECT_EQ(t_decoded.images[0].at(1, 0), 0x80FF0000u);
    EXPECT_EQ(t_decoded.images[0].at(3, 0), 0x0700C000u);
    EXPECT_EQ(t_decoded.images[0].pixels, NetpbmRead(t_scratch, t_png, true).pixels);
  }
}

// libpng's gamma tables, to within a step of rounding.
uint32_t Corrected(uint32_t p_value, double p_exponent) {
  // The value is scaled to 0..1, raised to the exponent and scaled back. For example, 128 at
  // exponent 1 / 0.45 gives 255 x 0.502^2.222, about 55.1, so 55.
  return uint32_t(std::lround(255.0 * std::pow(p_value / 255.0, p_exponent)));
}

// Declared ahead of its definition because GammaOf needs it here.
std::string ChunkData(const std::string &p_png, const std::string &p_type);

// Reads the gAMA value, a big-endian integer holding the gamma times 100,000, so 45000 means 0.45.
// With a chunk of the wrong size it records a failure and answers 1, which keeps the indexing
// below within the string.
double GammaOf(const std::string &p_png) {
  std::string t_data = ChunkData(p_png, "gAMA");
  EXPECT_EQ(t_data.size(), 4u);
  if (t_data.size() != 4) return 1;
  return (uint32_t(uint8_t(t_data[0])) << 24 | uint32_t(uint8_t(t_data[1])) << 16 | uint32_t(uint8_t(t_data[2])) << 8 |
          uint8_t(t_data[3])) / 100000.0;
}

TEST(PngLoader, GammaFollowsTheFileAndTheScreen) {
  SKIP_WITHOUT_TOOL("pnmtopng");
  CodecScratch t_scratch;
  t_scratch.write("g.ppm", std::string("P6\n1 1\n255\n") + char(64) + char(128) + char(192));
  ASSERT_TRUE(t_scratch.run("pnmtopng -force g.ppm > plain.png && pnmtopng -force -gamma 1.5 g.ppm > linear.png"));
  std::string t_plain = t_scratch.read("plain.png"), t_linear = t_scratch.read("linear.png");
  // No gAMA: a file gamma of 0.45 against 2.2 is no correction at all.
  EXPECT_EQ(DecodePng(t_plain).images.at(0).at(0, 0), 0xFF4080C0u);
  struct Case {
    const std::string *png;
    // The file gamma expected to apply: 0.45 is the default for a file without gAMA, while the
    // other case takes what pnmtopng really stored.
    double screen, file;
  } kCases[] = {{&t_plain, 1.0, 0.45}, {&t_linear, 2.2, GammaOf(t_linear)}};
  for (const Case &t_case : kCases) {
    KyScopedRestore<double> t_gamma(Kyscreengamma, t_case.screen);
    CodecDecoded t_decoded = DecodePng(*t_case.png);
    ASSERT_TRUE(t_decoded.frames);
    // Screen and file gamma cancel when their product is 1. A screen of 1.0 with a file of 0.45
    // leaves an exponent of 2.22, which darkens the middle values.
    double t_exponent = 1.0 / (t_case.screen * t_case.file);
    uint32_t t_expected = 0xFF000000u | Corrected(64, t_exponent) << 16 | Corrected(128, t_exponent) << 8 |
                          Corrected(192, t_exponent);
    EXPECT_TRUE(CodecNear(t_decoded.images[0].at(0, 0), t_expected, 1))
        << std::hex << t_decoded.images[0].at(0, 0) << " against " << t_expected;
  }
}

// CRC-32 as PNG defines it, one bit at a time, low bit first. The cast to uint8_t matters where
// char is signed: a byte of 0x80 or more would otherwise be sign-extended and flip the upper bits
// too.
uint32_t Crc(const std::string &p_bytes) {
  uint32_t t_crc = 0xFFFFFFFFu;
  for (char t_char : p_bytes) {
    t_crc ^= uint8_t(t_char);
    // The mask replaces a branch: a low bit of 1 gives 0u - 1, all ones, so the polynomial is
    // mixed in; a low bit of 0 gives a zero mask and a plain shift.
    for (int k = 0; k < 8; k++) t_crc = (t_crc >> 1) ^ (0xEDB88320u & (0u - (t_crc & 1)));
  }
  return ~t_crc;
}

std::string BigEndian(uint32_t p_value) {
  // The brace list always makes four chars, zero bytes included: 45000 is 0xAFC8 and becomes 00 00
  // AF C8.
  return std::string{char(p_value >> 24), char(p_value >> 16), char(p_value >> 8), char(p_value)};
}

// A chunk with its length and CRC, as a PNG carries it.
std::string PngChunk(const std::string &p_type, const std::string &p_data) {
  // The length counts the data alone, while the CRC covers type and data. A chunk is therefore 12
  // bytes longer than its data.
  return BigEndian(uint32_t(p_data.size())) + p_type + p_data + BigEndian(Crc(p_type + p_data));
}

// A real RGB display profile, as colour management makes it.
std::string IccProfile() {
  cmsHPROFILE t_profile = cmsCreate_sRGBProfile();
  std::vector<uint8_t> t_bytes = SavedProfile(t_profile);
  cmsCloseProfile(t_profile);
  return std::string(t_bytes.begin(), t_bytes.end());
}

// Splices colour chunks into a one-pixel PNG and records what the loader asks of the screen. The
// cases fix the order: an embedded profile first, then calibrated values, and plain gamma when
// both are refused.
TEST(PngLoader, ColourChunksGoToTheScreenInOrderOfPreference) {
  SKIP_WITHOUT_TOOL("pnmtopng");
  SKIP_WITHOUT_TOOL("python3");
  CodecScratch t_scratch;
  t_scratch.write("g.ppm", std::string("P6\n1 1\n255\n") + char(64) + char(128) + char(192));
  // Made once: a profile carries the time it was made.
  const std::string t_icc = IccProfile();
  // Python reads this file to compress the profile, since iCCP carries it as a zlib stream.
  t_scratch.write("icc", t_icc);
  ASSERT_TRUE(t_scratch.run("pnmtopng -force g.ppm > base.png && python3 -c \"import sys, zlib; "
                            "sys.stdout.buffer.write(zlib.compress(open('icc', 'rb').read()))\" > icc.z"));
  std::string t_base = t_scratch.read("base.png");
  // Colour chunks go before IDAT: right after IHDR (8 + 25 bytes) will do.
  auto t_with = [&](const std::string &p_chunks) { return t_base.substr(0, 33) + p_chunks + t_base.substr(33); };
  std::string t_gama = PngChunk("gAMA", BigEndian(45000));
  // Pairs of x and y times 100,000: the white point (0.3127, 0.3290), then red, green and blue.
  std::string t_chrm = PngChunk("cHRM", BigEndian(31270) + BigEndian(32900) + BigEndian(64000) + BigEndian(33000) +
                                            BigEndian(30000) + BigEndian(60000) + BigEndian(15000) + BigEndian(6000));
  // The single byte is the rendering intent. The count constructor is used because a literal
  // holding just a zero byte would make an empty string.
  std::string t_srgb = PngChunk("sRGB", std::string(1, '\0'));
  // The profile name "p", its terminating zero and compression method 0 come before the zlib data.
  // The explicit length of 3 keeps both zero bytes.
  std::string t_iccp = PngChunk("iCCP", std::string("p\0\0", 3) + t_scratch.read("icc.z"));
  struct Case {
    const char *name;
    std::string png;
    // A bit mask of the requests the screen accepts, by number: 3 for a profile, 2 for sRGB, 1 for
    // calibrated values.
    uint32_t answers;
    std::vector<uint32_t> asked;
    bool transformed;
  } kCases[] = {
      {"profile taken", t_with(t_gama + t_chrm + t_iccp), 1u << 3, {3}, true},
      {"profile refused, calibrated refused: gamma", t_with(t_gama + t_chrm + t_iccp), 0, {3, 1}, false},
      {"sRGB", t_with(t_srgb), 1u << 2, {2}, true},
      {"calibrated", t_with(t_gama + t_chrm), 1u << 1, {1}, true},
      {"gAMA alone asks nothing", t_with(t_gama), ~0u, {}, false},
  };
  for (const Case &t_case : kCases) {
    SCOPED_TRACE(t_case.name);
    RecordingScreen t_screen(t_case.answers);
    // Declared after t_screen and so destroyed before it: the global pointer is put back while the
    // recording screen still exists.
    KyScopedRestore<KyScreen *> t_keep(Kyscreen, &t_screen);
    CodecDecoded t_decoded = DecodePng(t_case.png);
    ASSERT_TRUE(t_decoded.frames);
    EXPECT_EQ(t_screen.asked, t_case.asked);
    // An accepted request must replace the pixel by the recording screen's 0xFF010203. Otherwise
    // the source values stay, as 0.45 against the usual screen gamma needs no correction.
    EXPECT_EQ(t_decoded.images[0].at(0, 0), t_case.transformed ? 0xFF010203u : 0xFF4080C0u);
    EXPECT_EQ(t_screen.destroyed, t_case.transformed ? 1 : 0);
    if (!t_case.asked.empty() && t_case.asked[0] == 3) {
      // Checked in the refused case as well: the screen must be offered the decompressed profile
      // byte for byte.
      EXPECT_EQ(t_screen.profile, t_icc);
    }
    if (t_case.asked == std::vector<uint32_t>{1}) {
      EXPECT_NEAR(t_screen.gamma, 0.45, 1e-6);
    }
  }
}

TEST(PngLoader, DamagedFilesAnswerFalse) {
  SKIP_WITHOUT_TOOL("pnmtopng");
  CodecScratch t_scratch;
  t_scratch.write("s.ppm", CodecImageToPpm(Sample(64, 64)));
  ASSERT_TRUE(t_scratch.run("pnmtopng -force s.ppm > s.png"));
  // In the undamaged file IHDR's data ends at 29 and its CRC at 33. The huge header keeps the five
  // bytes from 24 on (depth, colour type and the three methods) and gets a fresh CRC, so a bad
  // checksum cannot be the reason it is refused.
  std::string t_png = t_scratch.read("s.png");
  // IHDR claiming 100000 x 100000 pixels (40 GB) over a few bytes of data.
  std::string t_huge =
      t_png.substr(0, 8) + PngChunk("IHDR", BigEndian(100000) + BigEndian(100000) + t_png.substr(24, 5)) +
      t_png.substr(33);
  struct Case {
    const char *name;
    std::string bytes;
    // Whether the header is still readable. Damage after it must fail the frames alone. The last
    // case cuts 12 bytes, the whole of the empty IEND chunk, and that too counts as failure.
    bool header;
  } kCases[] = {
      {"truncated in the data", t_png.substr(0, t_png.size() / 2), true},
      {"truncated in the header", t_png.substr(0, 20), false},
      {"bad signature", "\x89PNX" + t_png.substr(4), false},
      {"huge size", t_huge, false},
      {"no end", t_png.substr(0, t_png.size() - 12), true},
  };
  for (const Case &t_case : kCases) {
    SCOPED_TRACE(t_case.name);
    CodecDecoded t_decoded = DecodePng(t_case.bytes);
    EXPECT_EQ(t_decoded.header, t_case.header);
    EXPECT_FALSE(t_decoded.frames);
  }
}

// Finds the first match of the type text and reads the length from the four bytes before it. A
// missing chunk gives an empty string, which the density test uses to check that pHYs was left
// out.
std::string ChunkData(const std::string &p_png, const std::string &p_type) {
  size_t t_at = p_png.find(p_type);
  if (t_at == std::string::npos) return std::string();
  uint32_t t_length = uint32_t(uint8_t(p_png[t_at - 4])) << 24 | uint32_t(uint8_t(p_png[t_at - 3])) << 16 |
                      uint32_t(uint8_t(p_png[t_at - 2])) << 8 | uint8_t(p_png[t_at - 1]);
  return p_png.substr(t_at + 4, t_length);
}

std::string WritePng(const KyBitmap *p_bitmap, const KyImageExportOptions *p_options) {
  bool t_done;
  uint32_t t_count;
  std::string t_png = CodecEncode(
      [&](KyStream *p_stream, uint32_t &r_count) { return KyImageExportPng(p_bitmap, p_options, p_stream, r_count); },
      t_done, t_count);
  EXPECT_TRUE(t_done);
  return t_png;
}

TEST(PngWriter, PicksPaletteRgbOrRgbaAndNetpbmReadsItBack) {
  SKIP_WITHOUT_TOOL("pngtopam");
  CodecScratch t_scratch;
  CodecImage t_few = Sample(20, 15);
  CodecImage t_holes = t_few;
  // One fully transparent pixel still fits a palette, by way of tRNS.
  t_holes.pixels[3] = 0;
  CodecImage t_many = Sample(20, 15);  // 300 colours
  // The multiplier is odd, so the low 24 bits differ for all 300 pixels, more than a palette's 256
  // entries. From i = 254 the product passes 24 bits, but the excess falls on the alpha bits that
  // are already set.
  for (uint32_t i = 0; i < t_many.pixels.size(); i++) t_many.pixels[i] = 0xFF000000u | i * 0x010307u;
  CodecImage t_partial = t_few;
  t_partial.pixels[5] = 0x80FF0000u;
  struct Case {
    const char *name;
    CodecImage image;
    // PNG's own numbers: 3 is palette, 2 is RGB and 6 is RGBA. The byte follows the bit depth in
    // IHDR.
    uint8_t color_type;
  } kCases[] = {{"few colours", t_few, 3}, {"few with a hole", t_holes, 3}, {"many colours", t_many, 2},
                {"partial alpha", t_partial, 6}};
  for (const Case &t_case : kCases) {
    SCOPED_TRACE(t_case.name);
    KyBitmap *t_bitmap = CodecImageToBitmap(t_case.image);
    std::string t_png = WritePng(t_bitmap, nullptr);
    KyBitmapDestroy(t_bitmap);
    EXPECT_EQ(uint8_t(t_png[25]), t_case.color_type);
    EXPECT_EQ(uint8_t(t_png[24]), 8);
    // 100,000 / 2.2 is 45454.5, stored rounded up.
    EXPECT_EQ(ChunkData(t_png, "gAMA"), BigEndian(45455));
    CodecImage t_read = NetpbmRead(t_scratch, t_png, true);
    CodecImage t_expected = t_case.image;
    // A palette file does not keep the colour of a fully transparent pixel: the hole goes in as 0
    // and comes back as white with zero alpha.
    for (uint32_t &t_pixel : t_expected.pixels)
      if ((t_pixel >> 24) == 0) t_pixel = t_case.color_type == 3 ? 0x00FFFFFFu : t_pixel;
    EXPECT_EQ(t_read.pixels, t_expected.pixels);
    // And our own loader agrees.
    EXPECT_EQ(DecodePng(t_png).images.at(0).pixels, t_expected.pixels);
  }
}

// Density is per inch and pHYs per metre, with the fraction dropped: 72 / 0.0254 is 2834.6,
// written as 2834. The last byte, 1, names the metre as the unit. A zero density, a missing flag
// or null options leave the chunk out.
TEST(PngWriter, DensityGoesToPhysInPixelsPerMetre) {
  KyBitmap *t_bitmap = CodecImageToBitmap(Sample(3, 3));
  struct Case {
    KyImageExportOptions options;
    bool given;
    std::string phys;
  } kCases[] = {
      {{kKyImageExportHasDensity, 72}, true, BigEndian(2834) + BigEndian(2834) + '\x01'},
      {{kKyImageExportHasDensity, 300}, true, BigEndian(11811) + BigEndian(11811) + '\x01'},
      {{kKyImageExportHasDensity, 0}, true, ""},
      {{0, 72}, true, ""},
      {{0, 0}, false, ""},
  };
  for (const Case &t_case : kCases) {
    std::string t_png = WritePng(t_bitmap, t_case.given ? &t_case.options : nullptr);
    EXPECT_EQ(ChunkData(t_png, "pHYs"), t_case.phys);
  }
  KyBitmapDestroy(t_bitmap);
}

TEST(PngWriter, PaletteWriterKeepsTheTableAndTransparentIndex) {
  KyIndexedBitmap *t_indexed = CodecIndexed(3, 2, {0xFF0000u, 0x008000u, 0xFFFFFFu}, 2);
  ASSERT_NE(t_indexed, nullptr);
  bool t_done;
  uint32_t t_count;
  std::string t_png = CodecEncode(
      [&](KyStream *p_stream, uint32_t &r_count) {
        return KyImageExportIndexedPng(t_indexed, nullptr, p_stream, r_count);
      },
      t_done, t_count);
  ASSERT_TRUE(t_done);
  // The length of 9 is needed because the table holds zero bytes, at which a plain literal would
  // stop.
  EXPECT_EQ(ChunkData(t_png, "PLTE"), std::string("\xFF\0\0\0\x80\0\xFF\xFF\xFF", 9));
  // One alpha byte for each palette entry: index 2 is the transparent one and gets 0.
  EXPECT_EQ(ChunkData(t_png, "tRNS"), std::string("\xFF\xFF\0", 3));
  CodecDecoded t_decoded = DecodePng(t_png);
  ASSERT_TRUE(t_decoded.frames);
  // The transparent index keeps its table colour under zero alpha, so white reads back as
  // 0x00FFFFFF.
  EXPECT_EQ(t_decoded.images[0].pixels,
            (std::vector<uint32_t>{0xFFFF0000u, 0xFF008000u, 0x00FFFFFFu, 0xFFFF0000u, 0xFF008000u, 0x00FFFFFFu}));
  // The same bitmap is written again to a stream that cannot take the data, so it is destroyed
  // after this.
  EXPECT_FALSE(CodecEncodeToFullDevice([&](KyStream *p_stream, uint32_t &r_count) {
    return KyImageExportIndexedPng(t_indexed, nullptr, p_stream, r_count);
  }));
  KyIndexedBitmapDestroy(t_indexed);
}

TEST(PngWriter, FailingStreamAnswersFalse) {
  CodecImage t_many = Sample(300, 300);
  // The index stays below 90,000, so it changes the low 17 bits and leaves alpha opaque. That
  // gives thousands of colours, too many for a palette, and takes the failure through the RGB
  // form.
  for (uint32_t i = 0; i < t_many.pixels.size(); i++) t_many.pixels[i] ^= i;
  KyBitmap *t_bitmap = CodecImageToBitmap(t_many);
  EXPECT_FALSE(CodecEncodeToFullDevice([&](KyStream *p_stream, uint32_t &r_count) {
    return KyImageExportPng(t_bitmap, nullptr, p_stream, r_count);
  }));
  KyBitmapDestroy(t_bitmap);
}

}  // namespace
