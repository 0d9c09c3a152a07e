// The JPEG loader against files cjpeg and ImageMagick make (with EXIF and
// ICC segments put in by the test), and the writer against what djpeg reads
// back.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/scoped_restore.h"
#include "images/image_formats.h"
#include "images/image_writers.h"
#include "platform/windows/windows_screen.h"
#include "script/global_properties.h"
#include "support/color_profiles.h"
#include "support/png_write.h"
#include "tests/images/codec_test_support.h"

namespace {

// Pixels are one word each, with alpha in the top byte, then red, green and blue, so all four of
// these are opaque.
constexpr uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu, kWhite = 0xFFFFFFFFu;

// Quadrants red, green / blue, white: every quarter turn shows.
CodecImage Quadrants(uint32_t p_width, uint32_t p_height) {
  CodecImage t_image;
  t_image.width = p_width;
  t_image.height = p_height;
  for (uint32_t y = 0; y < p_height; y++)
    for (uint32_t x = 0; x < p_width; x++) {
      // Halves round down, so an odd width or height gives its extra column or row to the right or
      // bottom: with width 5, x 0 and 1 are left and 2 to 4 are right.
      bool t_right = x >= p_width / 2, t_bottom = y >= p_height / 2;
      t_image.pixels.push_back(t_bottom ? (t_right ? kWhite : kBlue) : (t_right ? kGreen : kRed));
    }
  return t_image;
}

// Smooth colours, which JPEG keeps closely.
CodecImage Gradient(uint32_t p_width, uint32_t p_height) {
  CodecImage t_image;
  t_image.width = p_width;
  t_image.height = p_height;
  // Red follows x and green follows y over a constant blue. At width 16 the last column gets red
  // 15 * 255 / 16 = 239; a component stays below 256 and cannot spill into its neighbour's byte.
  for (uint32_t y = 0; y < p_height; y++)
    for (uint32_t x = 0; x < p_width; x++)
      t_image.pixels.push_back(0xFF000000u | (x * 255 / p_width) << 16 | (y * 255 / p_height) << 8 | 0x80);
  return t_image;
}

CodecDecoded DecodeJpeg(const std::string &p_bytes) { return CodecDecode(KyJpegImageLoaderCreate, p_bytes); }

std::string Cjpeg(const CodecScratch &p_scratch, const CodecImage &p_image, const std::string &p_options = "") {
  // Each call on the same scratch directory writes the same two names again, so the bytes are read
  // back and returned before another call can replace them.
  p_scratch.write("src.ppm", CodecImageToPpm(p_image));
  p_scratch.run("cjpeg -quality 95 " + p_options + " src.ppm > src.jpg");
  return p_scratch.read("src.jpg");
}

std::string Segment(uint8_t p_marker, const std::string &p_data) {
  // The length counts its own two bytes but not the marker, and goes high byte first: 15 bytes of
  // data give 17, written 00 11. Two bytes of length limit the data to 65533 bytes.
  size_t t_length = p_data.size() + 2;
  return std::string{char(0xFF), char(p_marker), char(t_length >> 8), char(t_length & 0xFF)} + p_data;
}

// A JPEG with segments put in right after its start-of-image marker.
std::string WithSegments(const std::string &p_jpeg, const std::string &p_segments) {
  // The start-of-image marker is the two bytes FF D8, so the new segments come ahead of everything
  // the encoder wrote after it.
  return p_jpeg.substr(0, 2) + p_segments + p_jpeg.substr(2);
}

// EXIF data of one IFD holding an orientation entry.
std::string Exif(const std::string &p_order, uint32_t p_orientation, uint32_t p_ifd = 8, uint16_t p_count = 1) {
  // Anything but "MM" is written low byte first, so "IM" gives data that is well formed apart from
  // its byte order mark.
  bool t_big = p_order == "MM";
  auto t_16 = [&](uint32_t v) { return t_big ? std::string{char(v >> 8), char(v)} : std::string{char(v), char(v >> 8)}; };
  auto t_32 = [&](uint32_t v) { return t_big ? t_16(v >> 16) + t_16(v & 0xFFFF) : t_16(v & 0xFFFF) + t_16(v >> 16); };
  // The explicit 6 keeps the literal's two zero bytes. Offsets count from the byte order mark, and
  // the header takes 2 + 2 + 4 bytes, so the IFD starts at 8. The entry has tag 0x0112, type 3 (16
  // bits) and count 1, its value filling the first half of a 4-byte field; the closing zero says
  // that no IFD follows. p_ifd and p_count change the numbers written, not the layout.
  return std::string("Exif\0\0", 6) + p_order + t_16(42) + t_32(p_ifd) + t_16(p_count) + t_16(0x0112) + t_16(3) +
         t_32(1) + t_16(p_orientation) + t_16(0) + t_32(0);
}

// One stored picture is decoded under a different EXIF segment in each case. A known orientation
// must turn it; an unknown value, byte order or offset must leave it as stored. For 6, the stored
// bottom left (blue) moves to the top left, and the stored top left (red) to the top right.
TEST(JpegLoader, ExifOrientationTurnsTheImageUpright) {
  SKIP_WITHOUT_TOOL("cjpeg");
  CodecScratch t_scratch;
  // The sides differ, so a quarter turn shows in the size as well as in the colours.
  std::string t_jpeg = Cjpeg(t_scratch, Quadrants(640, 480));
  // The colour near each corner: top left, top right, bottom left, bottom right.
  struct Case {
    const char *name;
    std::string exif;
    // The size after turning: orientations 5, 6 and 8 swap the stored 640 and 480.
    uint32_t width, height;
    uint32_t corners[4];
  } kCases[] = {
      {"6: a quarter clockwise", Exif("MM", 6), 480, 640, {kBlue, kRed, kWhite, kGreen}},
      {"8: a quarter anticlockwise", Exif("II", 8), 480, 640, {kGreen, kWhite, kRed, kBlue}},
      {"3: a half turn", Exif("II", 3), 640, 480, {kWhite, kBlue, kGreen, kRed}},
      {"2: mirrored", Exif("MM", 2), 640, 480, {kGreen, kRed, kWhite, kBlue}},
      {"5: transposed", Exif("MM", 5), 480, 640, {kRed, kBlue, kGreen, kWhite}},
      {"0 is as stored", Exif("MM", 0), 640, 480, {kRed, kGreen, kBlue, kWhite}},
      {"9 is as stored", Exif("MM", 9), 640, 480, {kRed, kGreen, kBlue, kWhite}},
      {"byte order IM is ignored", Exif("IM", 6), 640, 480, {kRed, kGreen, kBlue, kWhite}},
      {"IFD offset past the end", Exif("MM", 6, 0xFFFFFFF0u), 640, 480, {kRed, kGreen, kBlue, kWhite}},
      {"entry count past the end", Exif("MM", 6, 8, 0xFFFF), 640, 480, {kRed, kGreen, kBlue, kWhite}},
  };
  for (const Case &t_case : kCases) {
    SCOPED_TRACE(t_case.name);
    CodecDecoded t_decoded = DecodeJpeg(WithSegments(t_jpeg, Segment(0xE1, t_case.exif)));
    // Without a frame the test stops here, before images[0] is read.
    ASSERT_TRUE(t_decoded.frames);
    EXPECT_EQ(t_decoded.width, t_case.width);
    EXPECT_EQ(t_decoded.height, t_case.height);
    const CodecImage &t_image = t_decoded.images[0];
    ASSERT_EQ(t_image.width, t_case.width);
    ASSERT_EQ(t_image.height, t_case.height);
    // For a width of 480 this is 459, 20 columns in from the last one, 479, just as 20 is from the
    // first. All four points lie far from the borders between quadrants, where JPEG blends the
    // colours.
    uint32_t t_x1 = t_image.width - 21, t_y1 = t_image.height - 21;
    uint32_t t_seen[4] = {t_image.at(20, 20), t_image.at(t_x1, 20), t_image.at(20, t_y1), t_image.at(t_x1, t_y1)};
    for (int i = 0; i < 4; i++)
      EXPECT_TRUE(CodecNear(t_seen[i], t_case.corners[i], 8)) << "corner " << i << ": " << std::hex << t_seen[i];
    // The turned picture, for a person to look at.
    const char *t_dir = getenv("KY_TEST_PNG_DIR");
    // Comparing the whole EXIF data picks the first case alone. The two cases with a bad offset or
    // count also ask for 6 in "MM" order, but their bytes differ.
    if (t_dir != nullptr && *t_dir != '\0' && t_case.exif == Exif("MM", 6))
      KyWriteRgbPng((std::string(t_dir) + "/jpeg_exif_orientation_6.png").c_str(), t_image.width, t_image.height,
                    [&](uint32_t x, uint32_t y) { return t_image.at(x, y) & 0xFFFFFFu; });
  }
}

// The same scan data is decoded with and without its Adobe segment, so the segment alone accounts
// for the difference. These pure colours need no black ink: inverted, that is stored as 255, which
// read as plain ink means full black.
TEST(JpegLoader, CmykIsInvertedOnlyUnderAnAdobeSegment) {
  SKIP_WITHOUT_TOOL("convert");
  CodecScratch t_scratch;
  t_scratch.write("src.ppm", CodecImageToPpm(Quadrants(64, 64)));
  ASSERT_TRUE(t_scratch.run("/usr/bin/convert src.ppm -strip -colorspace CMYK -quality 95 cmyk.jpg"));
  std::string t_adobe = t_scratch.read("cmyk.jpg");
  size_t t_at = t_adobe.find("\xFF\xEE");
  ASSERT_NE(t_at, std::string::npos) << "the CMYK file carries an Adobe segment";
  // The casts to uint8_t keep a byte of 0x80 or more from turning negative where char is signed.
  size_t t_length = size_t(uint8_t(t_adobe[t_at + 2])) << 8 | uint8_t(t_adobe[t_at + 3]);
  // The length leaves out the two marker bytes, so they are added to the cut: a length of 14
  // removes 16 bytes.
  std::string t_plain = t_adobe.substr(0, t_at) + t_adobe.substr(t_at + 2 + t_length);

  CodecDecoded t_with = DecodeJpeg(t_adobe), t_without = DecodeJpeg(t_plain);
  ASSERT_TRUE(t_with.frames && t_without.frames);
  const uint32_t kCorners[4] = {kRed, kGreen, kBlue, kWhite};
  for (int i = 0; i < 4; i++) {
    // Bit 0 of i picks the column and bit 1 the row, which gives the order of kCorners: (10, 10),
    // (54, 10), (10, 54), (54, 54).
    uint32_t x = i % 2 ? 54 : 10, y = i / 2 ? 54 : 10;
    EXPECT_TRUE(CodecNear(t_with.images[0].at(x, y), kCorners[i], 12)) << std::hex << t_with.images[0].at(x, y);
    // Stored as ink inverted, read as ink: full black everywhere.
    EXPECT_TRUE(CodecNear(t_without.images[0].at(x, y), 0xFF000000u, 12)) << std::hex << t_without.images[0].at(x, y);
  }
}

// Through the screen's own colour management, an embedded CMYK profile
// reads the ink the loader hands it: cyan in the lowest byte, black in the
// highest.
TEST(JpegLoader, CmykProfileConvertsTheInkThroughTheScreen) {
  SKIP_WITHOUT_TOOL("convert");
  CodecScratch t_scratch;
  t_scratch.write("src.ppm", CodecImageToPpm(Quadrants(64, 64)));
  ASSERT_TRUE(t_scratch.run("/usr/bin/convert src.ppm -strip -colorspace CMYK -quality 95 cmyk.jpg"));
  cmsHPROFILE t_cmyk = CmykProfile();
  std::vector<uint8_t> t_profile = SavedProfile(t_cmyk);
  cmsCloseProfile(t_cmyk);
  // The profile has to fit one segment together with the 2 length bytes and the 14 bytes of ICC
  // header: 65535 - 16 leaves 65519.
  ASSERT_LT(t_profile.size(), 65500u);
  // The 14 header bytes are the name with its closing zero, then part number 1 of 1. The length is
  // passed because the zero would otherwise end the string.
  std::string t_jpeg = WithSegments(
      t_scratch.read("cmyk.jpg"),
      Segment(0xE2, std::string("ICC_PROFILE\0\x01\x01", 14) + std::string(t_profile.begin(), t_profile.end())));
  KyWindowsScreen *t_screen = KyNew<KyWindowsScreen>();
  ASSERT_NE(t_screen, nullptr);
  CodecDecoded t_decoded;
  {
    // The global screen is replaced for the decode alone. The block ends before t_screen is
    // deleted, so Kyscreen never points at a deleted screen.
    KyScopedRestore<KyScreen *> t_keep(Kyscreen, t_screen);
    t_decoded = DecodeJpeg(t_jpeg);
  }
  delete t_screen;
  ASSERT_TRUE(t_decoded.frames);
  const uint32_t kCorners[4] = {kRed, kGreen, kBlue, kWhite};
  for (int i = 0; i < 4; i++) {
    uint32_t x = i % 2 ? 54 : 10, y = i / 2 ? 54 : 10;
    EXPECT_TRUE(CodecNear(t_decoded.images[0].at(x, y), kCorners[i], 24))
        << "corner " << i << ": " << std::hex << t_decoded.images[0].at(x, y);
  }
}

TEST(JpegLoader, IccProfilePartsAreJoinedInSequenceOrder) {
  SKIP_WITHOUT_TOOL("cjpeg");
  CodecScratch t_scratch;
  std::string t_jpeg = Cjpeg(t_scratch, Gradient(16, 16));
  // Part numbers count from 1, and each part repeats the total number of parts.
  auto t_part = [](int p_sequence, int p_count, const std::string &p_bytes) {
    return Segment(0xE2, std::string("ICC_PROFILE\0", 12) + char(p_sequence) + char(p_count) + p_bytes);
  };
  struct Case {
    const char *name;
    std::string segments;
    // With parts 3, 1, 2 in the file, the expected "abbccc" is in order of number, not of
    // position.
    std::string profile;  // empty: none reaches the screen
  } kCases[] = {
      {"out of order", t_part(3, 3, "ccc") + t_part(1, 3, "a") + t_part(2, 3, "bb"), "abbccc"},
      {"missing middle", t_part(3, 3, "ccc") + t_part(1, 3, "a"), ""},
      {"twice the same part", t_part(1, 2, "a") + t_part(1, 2, "a"), ""},
      {"counts disagree", t_part(1, 2, "a") + t_part(2, 3, "b"), ""},
      {"no data", t_part(1, 1, ""), ""},
  };
  for (const Case &t_case : kCases) {
    SCOPED_TRACE(t_case.name);
    // A new screen for each case, so a profile recorded by an earlier case cannot be taken for
    // this one's.
    RecordingScreen t_screen(0);
    // Declared after t_screen and so destroyed before it: the global is put back while the screen
    // still exists.
    KyScopedRestore<KyScreen *> t_keep(Kyscreen, &t_screen);
    CodecDecoded t_decoded = DecodeJpeg(WithSegments(t_jpeg, t_case.segments));
    // An unusable profile costs the picture its profile, not its decoding.
    ASSERT_TRUE(t_decoded.frames);
    EXPECT_EQ(t_screen.asked.size(), t_case.profile.empty() ? 0u : 1u);
    EXPECT_EQ(t_screen.profile, t_case.profile);
  }
}

// Each damaged file must end in a plain false. There is no time limit here, so a loader that loops
// on missing data shows up as a test that never finishes.
TEST(JpegLoader, DamagedFilesAnswerFalseWithoutSpinning) {
  SKIP_WITHOUT_TOOL("cjpeg");
  CodecScratch t_scratch;
  std::string t_baseline = Cjpeg(t_scratch, Gradient(96, 64));
  std::string t_progressive = Cjpeg(t_scratch, Gradient(96, 64), "-progressive");
  // FF C0 starts the baseline frame header, which holds the picture's size.
  size_t t_sof = t_baseline.find("\xFF\xC0");
  ASSERT_NE(t_sof, std::string::npos);
  std::string t_huge = t_baseline;
  // The size follows the marker (2 bytes), the length (2) and the precision (1), hence offset 5.
  // 65500 * 65500 = 4290250000 still fits 32 bits, but at four bytes a pixel it no longer does.
  t_huge.replace(t_sof + 5, 4, "\xFF\xDC\xFF\xDC");  // 65500 x 65500
  struct Case {
    const char *name;
    std::string bytes;
    // Whether the header alone can still be read. Cuts in the scan leave it whole; a cut before
    // the size, or a size too large, fails there already.
    bool header;
  } kCases[] = {
      {"baseline cut in the scan", t_baseline.substr(0, t_baseline.size() / 2), true},
      {"progressive cut in the scans", t_progressive.substr(0, t_progressive.size() * 2 / 3), true},
      {"no end marker", t_baseline.substr(0, t_baseline.size() - 2), true},
      {"cut in the header", t_baseline.substr(0, t_sof + 4), false},
      {"huge size", t_huge, false},
      {"not a JPEG", "\xFF\xD8\xFF", false},
  };
  for (const Case &t_case : kCases) {
    SCOPED_TRACE(t_case.name);
    CodecDecoded t_decoded = DecodeJpeg(t_case.bytes);
    EXPECT_EQ(t_decoded.header, t_case.header);
    EXPECT_FALSE(t_decoded.frames);
  }
  // The undamaged file decodes, so the failures above come from the damage and not from the
  // picture or the options.
  EXPECT_TRUE(DecodeJpeg(t_baseline).frames);
}

std::string WriteJpeg(const KyBitmap *p_bitmap, const KyImageExportOptions *p_options) {
  bool t_done;
  uint32_t t_count;
  std::string t_jpeg = CodecEncode(
      [&](KyStream *p_stream, uint32_t &r_count) {
        return KyImageExportJpeg(p_bitmap, p_options, p_stream, r_count);
      },
      t_done, t_count);
  // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
  // function that returns a string.
  EXPECT_TRUE(t_done);
  return t_jpeg;
}

TEST(JpegWriter, DjpegReadsBackWithinTheQualitysError) {
  SKIP_WITHOUT_TOOL("djpeg");
  CodecScratch t_scratch;
  CodecImage t_image = Gradient(120, 80);
  KyBitmap *t_bitmap = CodecImageToBitmap(t_image);
  for (uint16_t t_quality : {uint16_t(100), uint16_t(85)}) {
    SCOPED_TRACE(t_quality);
    // The writer takes its quality from this global; the old value comes back at the end of each
    // round, also when an ASSERT leaves early.
    KyScopedRestore<uint16_t> t_keep(Kyjpegquality, t_quality);
    t_scratch.write("ours.jpg", WriteJpeg(t_bitmap, nullptr));
    ASSERT_TRUE(t_scratch.run("djpeg -ppm ours.jpg > ours.ppm"));
    CodecImage t_read;
    ASSERT_TRUE(CodecImageFromNetpbm(t_scratch.read("ours.ppm"), t_read));
    ASSERT_EQ(t_read.pixels.size(), t_image.pixels.size());
    int t_worst = 0;
    // The largest difference in any blue, green or red byte of any pixel counts. The shift stops
    // short of 24, so alpha is left out.
    for (size_t i = 0; i < t_read.pixels.size(); i++)
      for (int t_shift = 0; t_shift < 24; t_shift += 8)
        t_worst = std::max(t_worst, std::abs(int((t_read.pixels[i] >> t_shift) & 0xFF) -
                                             int((t_image.pixels[i] >> t_shift) & 0xFF)));
    EXPECT_LE(t_worst, t_quality == 100 ? 4 : 12);
  }
  KyBitmapDestroy(t_bitmap);
}

// The quantisation tables of a JPEG, one after the other.
std::string QuantTables(const std::string &p_jpeg) {
  std::string t_tables;
  // Inside scan data a byte FF is followed by 00 or a restart marker, so the search cannot take
  // picture data for a table marker.
  for (size_t t_at = p_jpeg.find("\xFF\xDB"); t_at != std::string::npos; t_at = p_jpeg.find("\xFF\xDB", t_at + 2)) {
    size_t t_length = size_t(uint8_t(p_jpeg[t_at + 2])) << 8 | uint8_t(p_jpeg[t_at + 3]);
    // One 8-bit table has 1 + 64 = 65 bytes of data and a length of 67. The result is the same
    // whether the tables share a segment or have one each.
    t_tables += p_jpeg.substr(t_at + 4, t_length - 2);
  }
  return t_tables;
}

TEST(JpegWriter, QualityScalesTheStandardTables) {
  KyBitmap *t_bitmap = CodecImageToBitmap(Gradient(16, 8));
  auto t_tables = [&](uint16_t p_quality) {
    KyScopedRestore<uint16_t> t_keep(Kyjpegquality, p_quality);
    return QuantTables(WriteJpeg(t_bitmap, nullptr));
  };
  std::string t_best = t_tables(100);
  // Two 8-bit tables, each its index byte and 64 quantisers of 1.
  EXPECT_EQ(t_best, std::string(1, '\0') + std::string(64, '\x01') + std::string(1, '\x01') + std::string(64, '\x01'));
  // Qualities above 100 count as 100, and below, 0 counts as 1.
  EXPECT_EQ(t_tables(150), t_best);
  EXPECT_EQ(t_tables(0), t_tables(1));
  // Guards the comparisons above against a writer that ignores the quality altogether.
  EXPECT_NE(t_tables(85), t_best);
  KyBitmapDestroy(t_bitmap);
}

TEST(JpegWriter, DensityIsWholeDotsPerInch) {
  KyBitmap *t_bitmap = CodecImageToBitmap(Gradient(8, 8));
  struct Case {
    KyImageExportOptions options;
    // When false, the writer gets a null options pointer, which must act like options without a
    // density.
    bool given;
    // 300.7 is cut to 300, bytes 01 2C, where rounding would give 2D. 0.5 is cut to 0, which is no
    // density, so the unit is 0 with 1 by 1. A density without its flag is ignored in the same
    // way.
    std::string density;  // unit, then x and y
  } kCases[] = {
      {{kKyImageExportHasDensity, 300.7}, true, std::string("\x01\x01\x2C\x01\x2C", 5)},
      {{kKyImageExportHasDensity, 72}, true, std::string("\x01\0\x48\0\x48", 5)},
      {{kKyImageExportHasDensity, 0.5}, true, std::string("\0\0\x01\0\x01", 5)},
      {{0, 300}, true, std::string("\0\0\x01\0\x01", 5)},
      {{0, 0}, false, std::string("\0\0\x01\0\x01", 5)},
  };
  for (const Case &t_case : kCases) {
    std::string t_jpeg = WriteJpeg(t_bitmap, t_case.given ? &t_case.options : nullptr);
    // After the two start bytes come the marker, the length 16, the name with its zero and version
    // 1.1: 11 bytes, which puts the density at offset 13.
    ASSERT_EQ(t_jpeg.substr(2, 11), std::string("\xFF\xE0\0\x10JFIF\0\x01\x01", 11));
    EXPECT_EQ(t_jpeg.substr(13, 5), t_case.density) << t_case.options.density;
  }
  // A write that fails must reach the caller as false.
  EXPECT_FALSE(CodecEncodeToFullDevice([&](KyStream *p_stream, uint32_t &r_count) {
    return KyImageExportJpeg(t_bitmap, nullptr, p_stream, r_count);
  }));
  KyBitmapDestroy(t_bitmap);
}

}  // namespace
