// The XBM, XPM and XWD loaders against files netpbm and ImageMagick make
// and against hand-made ones, and the "#define" line parser.
#include <gtest/gtest.h>

#include "images/image_formats.h"
#include "tests/images/codec_test_support.h"

namespace {

// Checks three image loaders and the define-line parser by comparing pixels, hot spots, names and
// transparency with expected values. Sample's picture goes through external converters whose
// output is read back as bytes, while the table-driven tests assemble their bytes in memory with
// string pieces or MakeXwd. Both kinds of input reach a loader through Load, which collects
// everything the tests compare into one Loaded. Sample mixes column, row and product terms so that
// swapped or shifted rows show up, and its p_colors must be 1 to 6, the size of kColors.
CodecImage Sample(uint32_t p_width, uint32_t p_height, uint32_t p_colors) {
  static const uint32_t kColors[] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu, 0xFF000000u, 0xFFFFFF00u};
  CodecImage t_image;
  t_image.width = p_width;
  t_image.height = p_height;
  for (uint32_t y = 0; y < p_height; y++)
    for (uint32_t x = 0; x < p_width; x++) t_image.pixels.push_back(kColors[(x / 3 + y / 2 + x * y) % p_colors]);
  return t_image;
}

struct Loaded {
  CodecDecoded decoded;
  // Stays at -1 when the second loader in Load cannot be made, so a failed load is not mistaken
  // for a hot spot at 0, 0.
  int32_t hot_x = -1, hot_y = -1;
  std::string name;
  // Kept apart from name because an empty string alone could not tell a missing name from an empty
  // one.
  bool has_name = false;
};

// Runs the bytes through two separate loaders: CodecDecode covers header and frames, then a new
// loader on a new stream is asked for hot spot and name. The queries therefore happen without any
// frame having been read from that loader.
Loaded Load(CodecLoaderCreate p_create, const std::string &p_bytes) {
  Loaded t_out;
  t_out.decoded = CodecDecode(p_create, p_bytes);
  KyStream *t_stream = KyStreamCreateOnMemory(KyStringSliceMake(p_bytes.data(), uint32_t(p_bytes.size())));
  KyImageLoader *t_loader = nullptr;
  if (p_create(t_stream, t_loader)) {
    const char *t_name = nullptr;
    // The calls are chained, so a loader whose gethotspot returns false is never asked for a name
    // and leaves has_name false.
    if (t_loader->gethotspot(t_out.hot_x, t_out.hot_y) && t_loader->getname(t_name) && t_name != nullptr) {
      t_out.has_name = true;
      // The text is copied before the loader is deleted, since the pointer came from the loader.
      // The copy stops at the first zero byte.
      t_out.name = t_name;
    }
    // The loader goes before the stream it was created on is closed.
    delete t_loader;
  }
  KyStreamClose(t_stream);
  return t_out;
}

TEST(DefineLine, NamesGiveKindAndPrefix) {
  // The kind comes from the ending of the name and the prefix is what stands before it: "a_x_hot"
  // gives "a" and kKyDefineHotX. A name with no known ending, such as VERSION, is its own prefix.
  // Blanks and tabs may separate name and value, but a tab straight after "#define" is refused, as
  // is 99999999999, which does not fit in 32 bits.
  struct Case {
    const char *line;
    bool parsed;
    const char *prefix;
    KyDefineKind kind;
    int32_t value;
  } kCases[] = {
      {"#define x_width 16\n", true, "x", kKyDefineWidth, 16},
      {"#define  icon_height\t-3\r\n", true, "icon", kKyDefineHeight, -3},
      {"#define a_x_hot 1", true, "a", kKyDefineHotX, 1},
      {"#define a_y_hot 2", true, "a", kKyDefineHotY, 2},
      {"#define p_format 1", true, "p", kKyDefineFormat, 1},
      {"#define p_ncolors 4", true, "p", kKyDefineColorCount, 4},
      {"#define p_chars_per_pixel 2", true, "p", kKyDefineCharsPerPixel, 2},
      {"#define VERSION 3", true, "VERSION", kKyDefineOther, 3},
      {"#define x_width", false, "", kKyDefineOther, 0},
      {"#define x_width sixteen", false, "", kKyDefineOther, 0},
      {"#define x_width 99999999999", false, "", kKyDefineOther, 0},
      {"#ifdef x_width 16", false, "", kKyDefineOther, 0},
      {"#define\tx_width 16", false, "", kKyDefineOther, 0},
  };
  for (const Case &t_case : kCases) {
    SCOPED_TRACE(t_case.line);
    char *t_prefix = nullptr;
    KyDefineKind t_kind = kKyDefineOther;
    int32_t t_value = 0;
    ASSERT_EQ(KyDefineLineParse(t_case.line, t_prefix, t_kind, t_value), t_case.parsed);
    // A refused line has no results to compare, and its prefix is not freed.
    if (!t_case.parsed) continue;
    EXPECT_STREQ(t_prefix, t_case.prefix);
    EXPECT_EQ(t_kind, t_case.kind);
    EXPECT_EQ(t_value, t_case.value);
    // The caller owns the prefix of a parsed line and must release it with KyMemoryFree.
    KyMemoryFree(t_prefix);
  }
}

TEST(XbmLoader, ToolFilesDecodeWithSetBitsWhite) {
  SKIP_WITHOUT_TOOL("pbmtoxbm");
  SKIP_WITHOUT_TOOL("convert");
  CodecScratch t_scratch;
  // A width of 21 is not a multiple of 8, so each row ends in a partly used byte and the row
  // padding is exercised too.
  CodecImage t_image = Sample(21, 7, 2);
  // Reduces the two sample colours to pure black (from red) and pure white (from green), so that
  // thresholding keeps each pixel exactly.
  for (uint32_t &t_pixel : t_image.pixels) t_pixel = t_pixel == 0xFFFF0000u ? 0xFF000000u : 0xFFFFFFFFu;
  t_scratch.write("in.ppm", CodecImageToPpm(t_image));
  ASSERT_TRUE(t_scratch.run("ppmtopgm in.ppm | pgmtopbm -threshold > in.pbm"));
  for (const char *t_command : {"pbmtoxbm in.pbm > out.xbm", "convert in.pbm xbm:out.xbm"}) {
    SCOPED_TRACE(t_command);
    ASSERT_TRUE(t_scratch.run(t_command));
    Loaded t_loaded = Load(KyXbmImageLoaderCreate, t_scratch.read("out.xbm"));
    ASSERT_TRUE(t_loaded.decoded.frames);
    // The expected hot spot is the centre, rounded down: 21 / 2 = 10 and 7 / 2 = 3.
    EXPECT_EQ(t_loaded.hot_x, 10);
    EXPECT_EQ(t_loaded.hot_y, 3);
    EXPECT_TRUE(t_loaded.has_name);
    // A set bit is what netpbm calls black; it comes in white.
    CodecImage t_expected = t_image;
    // Flips the three colour channels and leaves alpha at 0xFF, which swaps 0xFF000000 and
    // 0xFFFFFFFF.
    for (uint32_t &t_pixel : t_expected.pixels) t_pixel ^= 0x00FFFFFFu;
    EXPECT_EQ(t_loaded.decoded.images[0].pixels, t_expected.pixels);
  }
}

TEST(XbmLoader, HeaderLinesGiveSizeHotSpotAndName) {
  // Six bytes, just enough for 16 by 3 pixels at two bytes a row. The same data with a height of 9
  // would need 18 bytes, which is why that case fails.
  std::string t_bits = "static unsigned char x_bits[] = {\n 0x01, 0x00,\n 0xff,0xFF, 0x80, 0x00 };\n";
  // The first size line fixes the prefix "x", so y_height 90 does not replace the height of 3.
  // Without hot spot lines the centre is used: 16 / 2 = 8 and 3 / 2 = 1.
  struct Case {
    const char *name;
    std::string file;
    bool decoded;
    int32_t hot_x, hot_y;
  } kCases[] = {
      {"hot spot from the size", "#define x_width 16\n#define x_height 3\n" + t_bits, true, 8, 1},
      {"hot spot lines", "#define x_width 16\n#define x_height 3\n#define x_x_hot 2\n#define x_y_hot 0\n" + t_bits,
       true, 2, 0},
      {"other prefixes and plain defines ignored",
       "#define x_width 16\n#define BUILD 4\n#define y_height 90\n#define x_height 3\n" + t_bits, true, 8, 1},
      {"a conditional fails", "#define x_width 16\n#ifndef X\n#define x_height 3\n" + t_bits, false, 0, 0},
      {"a define of text fails", "#define x_width 16\n#define x_height three\n" + t_bits, false, 0, 0},
      {"an array of another name fails", "#define x_width 16\n#define x_height 3\nstatic char y_bits[] = {\n0,0\n",
       false, 0, 0},
      {"no height fails", "#define x_width 16\n" + t_bits, false, 0, 0},
      {"data cut short fails", "#define x_width 16\n#define x_height 9\n" + t_bits, false, 0, 0},
  };
  for (const Case &t_case : kCases) {
    SCOPED_TRACE(t_case.name);
    Loaded t_loaded = Load(KyXbmImageLoaderCreate, t_case.file);
    ASSERT_EQ(t_loaded.decoded.frames, t_case.decoded);
    if (!t_case.decoded) continue;
    EXPECT_EQ(t_loaded.hot_x, t_case.hot_x);
    EXPECT_EQ(t_loaded.hot_y, t_case.hot_y);
    // The reported name is the prefix shared by the define lines and the array.
    EXPECT_EQ(t_loaded.name, "x");
    const CodecImage &t_image = t_loaded.decoded.images[0];
    ASSERT_EQ(t_image.width, 16u);
    const uint32_t W = 0xFFFFFFFFu, B = 0xFF000000u;
    // 0x01: the leftmost pixel white.
    EXPECT_EQ(t_image.at(0, 0), W);
    EXPECT_EQ(t_image.at(1, 0), B);
    EXPECT_EQ(t_image.at(15, 1), W);
    // Row 2 starts with 0x80. The lowest bit is the leftmost pixel, so the highest bit lands at x
    // = 7 and x = 6 stays black.
    EXPECT_EQ(t_image.at(7, 2), W);
    EXPECT_EQ(t_image.at(6, 2), B);
  }
}

// Data lines of any length, with numbers of any spelling strtoul reads.
TEST(XbmLoader, LongDataLinesLoseNothing) {
  // At 160 pixels a row takes 20 bytes, so two rows need 40: one on the array's own line, 37 on
  // the long line and two on the last.
  std::string t_file = "#define x_width 160\n#define x_height 2\nstatic char x_bits[] = { 0x01,";
  std::string t_line;
  // Odd entries are 0x80 and even ones 0X3, in 6 and 7 characters, which makes a single line of
  // 240 characters. A loader that cut it at a fixed length inside a number would shift or change
  // later bytes.
  for (int i = 1; i <= 37; i++) t_line += i % 2 == 1 ? "0x80, " : "  0X3, ";
  t_file += "\n" + t_line + "\n/* none */ 0xff,\n\t7,0x01,\n};\n";
  Loaded t_loaded = Load(KyXbmImageLoaderCreate, t_file);
  ASSERT_TRUE(t_loaded.decoded.frames);
  const CodecImage &t_image = t_loaded.decoded.images[0];
  const uint32_t W = 0xFFFFFFFFu, B = 0xFF000000u;
  EXPECT_EQ(t_image.at(0, 0), W);
  EXPECT_EQ(t_image.at(1, 0), B);
  for (uint32_t b = 1; b <= 37; b++) {
    SCOPED_TRACE(b);
    // Turns the byte index into the position of its leftmost pixel: byte 37 is 37 % 20 * 8 = 136
    // on row 1.
    uint32_t x = b % 20 * 8, y = b / 20;
    // 0x80 sets only the eighth pixel of its byte, while 3 sets the first two. Testing offsets 7
    // and 1 tells the two values apart in both directions.
    EXPECT_EQ(t_image.at(x + 7, y), b % 2 == 1 ? W : B);
    EXPECT_EQ(t_image.at(x + 1, y), b % 2 == 1 ? B : W);
  }
  // No number at the comment: the rest of its line is passed over, and 7
  // and 1 end the data.
  EXPECT_EQ(t_image.at(144, 1), W);
  EXPECT_EQ(t_image.at(147, 1), B);
  EXPECT_EQ(t_image.at(152, 1), W);
  EXPECT_EQ(t_image.at(153, 1), B);
}

TEST(XpmLoader, NetpbmFilesDecodeToTheirPixels) {
  SKIP_WITHOUT_TOOL("ppmtoxpm");
  CodecScratch t_scratch;
  CodecImage t_image = Sample(14, 6, 6);
  t_scratch.write("in.ppm", CodecImageToPpm(t_image));
  // Named colours, then hexadecimal ones.
  for (const char *t_command : {"ppmtoxpm in.ppm > out.xpm", "ppmtoxpm -hexonly -name pic in.ppm > out.xpm"}) {
    SCOPED_TRACE(t_command);
    ASSERT_TRUE(t_scratch.run(t_command + std::string(" 2>/dev/null")));
    Loaded t_loaded = Load(KyXpmImageLoaderCreate, t_scratch.read("out.xpm"));
    ASSERT_TRUE(t_loaded.decoded.frames);
    EXPECT_EQ(t_loaded.decoded.images[0].pixels, t_image.pixels);
    // With no transparent colour in the file the flag must stay 0.
    EXPECT_EQ(t_loaded.decoded.has_transparency[0], 0);
    // No name comes back even for the file written with "-name pic".
    EXPECT_FALSE(t_loaded.has_name);
  }
}

TEST(XpmLoader, ContextsKeysAndTransparency) {
  // Wraps the three parts in a file whose comment runs over two lines, so each case also checks
  // that comments are skipped. p_values is quoted here, but p_colors and p_rows must bring their
  // own quotes, commas and line ends.
  auto t_xpm = [](const std::string &p_values, const std::string &p_colors, const std::string &p_rows) {
    return "/* XPM */\nstatic char *x[] = {\n/* a comment\n   over lines */\n\"" + p_values + "\",\n" + p_colors +
           "/* pixels */\n" + p_rows + "};\n";
  };
  const uint32_t R = 0xFFFF0000u, K = 0xFF000000u;
  // The values string gives width, height, colour count and characters per pixel. In the first
  // case "abz" yields red, transparent and black: "b" is none, and "z", a key missing from the
  // table, becomes opaque black. The five-character keys Xabcd and Yabcd catch a lookup that
  // ignores the front of a key.
  struct Case {
    const char *name;
    std::string file;
    bool decoded;
    std::vector<uint32_t> pixels;
    // Expected flag is 1 as soon as one pixel is transparent, and pixels of colour none are 0,
    // alpha included.
    uint8_t transparency;
  } kCases[] = {
      {"c wins over a later s", t_xpm("3 1 2 1", "\"a c #FF0000 s red\",\n\"b c none\",\n", "\"abz\"\n"), true,
       {R, 0, K}, 1},
      {"s then c: c wins", t_xpm("1 1 1 1", "\"a s red c #00FF00\",\n", "\"a\"\n"), true, {0xFF00FF00u}, 0},
      {"a value of two words", t_xpm("1 1 1 1", "\"a c light blue\",\n", "\"a\"\n"), true, {0xFFADD8E6u}, 0},
      {"None in any case", t_xpm("1 1 1 1", "\"a c None\",\n", "\"a\"\n"), true, {0}, 1},
      {"wide keys differ only at the front",
       t_xpm("2 1 2 5", "\"Xabcd c #FF0000\",\n\"Yabcd c #0000FF\",\n", "\"YabcdXabcd\"\n"), true,
       {0xFF0000FFu, R}, 0},
      {"a key used twice means its first colour",
       t_xpm("1 1 2 1", "\"a c #FF0000\",\n\"a c #0000FF\",\n", "\"a\"\n"), true, {R}, 0},
      {"a hot spot may follow the counts", t_xpm("1 1 1 1 0 0", "\"a c #FF0000\",\n", "\"a\"\n"), true, {R}, 0},
      {"an unknown colour fails", t_xpm("1 1 1 1", "\"a c nosuchcolour\",\n", "\"a\"\n"), false, {}, 0},
      {"a line without a context fails", t_xpm("1 1 1 1", "\"a q red\",\n", "\"a\"\n"), false, {}, 0},
      {"a short row fails", t_xpm("3 1 1 1", "\"a c red\",\n", "\"aa\"\n"), false, {}, 0},
      {"missing rows fail", t_xpm("1 2 1 1", "\"a c red\",\n", "\"a\"\n"), false, {}, 0},
      {"a static const array fails",
       "/* XPM */\nstatic const char *x[] = {\n\"1 1 1 1\",\n\"a c red\",\n\"a\"\n};\n", false, {}, 0},
      {"the older form is not read", "/* XPM\n#define x_width 1\n", false, {}, 0},
      {"more colours than the data holds", t_xpm("1 1 100000 1", "\"a c red\",\n", "\"a\"\n"), false, {}, 0},
      {"huge size", t_xpm("100000 100000 1 1", "\"a c red\",\n", "\"a\"\n"), false, {}, 0},
  };
  for (const Case &t_case : kCases) {
    SCOPED_TRACE(t_case.name);
    Loaded t_loaded = Load(KyXpmImageLoaderCreate, t_case.file);
    ASSERT_EQ(t_loaded.decoded.frames, t_case.decoded);
    if (!t_case.decoded) continue;
    EXPECT_EQ(t_loaded.decoded.images[0].pixels, t_case.pixels);
    EXPECT_EQ(t_loaded.decoded.has_transparency[0], t_case.transparency);
  }
}

// Most significant byte first, whatever the host's byte order. The braces build the string from
// single characters, so zero bytes are kept.
std::string Big(uint32_t p_value) {
  return std::string{char(p_value >> 24), char(p_value >> 16), char(p_value >> 8), char(p_value)};
}

// An XWD file of the 25 header words (fields given by index), the name,
// the colour entries and the data.
std::string MakeXwd(std::vector<std::pair<int, uint32_t>> p_fields, const std::string &p_name,
                    const std::vector<uint32_t> &p_colors, const std::string &p_data) {
  uint32_t t_words[25] = {0};
  // The header size counts the 25 words of 4 bytes plus the name. A name must include its own
  // terminating zero: "w\0" gives 102.
  t_words[0] = 100 + uint32_t(p_name.size());
  t_words[1] = 7;
  t_words[19] = uint32_t(p_colors.size());
  // Applied after the defaults, so a case can overrule them, for example with version 6, a header
  // size of 99 or a count of 300 colours without entries.
  for (auto &t_field : p_fields) t_words[t_field.first] = t_field.second;
  std::string t_out;
  for (uint32_t t_word : t_words) t_out += Big(t_word);
  t_out += p_name;
  for (uint32_t i = 0; i < p_colors.size(); i++) {
    uint32_t c = p_colors[i];
    // Each entry takes 12 bytes: a 4-byte index, three 16-bit channels and two closing bytes.
    // Doubling a channel byte widens it to 16 bits, so 0xFF becomes 0xFFFF. Big(i) must stand
    // first, so that each plus appends to a string instead of adding numbers.
    t_out += Big(i) + char(c >> 16) + char(c >> 16) + char(c >> 8) + char(c >> 8) + char(c) + char(c) + '\x07' + '\0';
  }
  return t_out + p_data;
}

TEST(XwdLoader, ToolDumpsDecodeToTheirPixels) {
  SKIP_WITHOUT_TOOL("pnmtoxwd");
  SKIP_WITHOUT_TOOL("convert");
  CodecScratch t_scratch;
  CodecImage t_image = Sample(13, 5, 6);
  t_scratch.write("in.ppm", CodecImageToPpm(t_image));
  for (const char *t_command :
       {"pnmtoxwd in.ppm > out.xwd", "pnmtoxwd -directcolor in.ppm > out.xwd", "convert in.ppm out.xwd"}) {
    SCOPED_TRACE(t_command);
    ASSERT_TRUE(t_scratch.run(t_command + std::string(" 2>/dev/null")));
    Loaded t_loaded = Load(KyXwdImageLoaderCreate, t_scratch.read("out.xwd"));
    ASSERT_TRUE(t_loaded.decoded.frames);
    EXPECT_EQ(t_loaded.decoded.images[0].pixels, t_image.pixels);
  }
  ASSERT_TRUE(t_scratch.run("pnmtoxwd in.ppm > named.xwd"));
  // The dump carries the name of the input file given to pnmtoxwd.
  EXPECT_EQ(Load(KyXwdImageLoaderCreate, t_scratch.read("named.xwd")).name, "in.ppm");
}

TEST(XwdLoader, HeaderAndPixelsAreChecked) {
  // Fields: 3 depth, 4 width, 5 height, 7 byte order, 11 bits a pixel,
  // 12 bytes a line, 14-16 masks.
  auto t_fields = [](uint32_t p_bits, uint32_t p_line) {
    return std::vector<std::pair<int, uint32_t>>{{3, 8}, {4, 2}, {5, 1}, {11, p_bits}, {12, p_line}};
  };
  // Entry 0 is red and entry 1 blue, so the data bytes 01 00 decode to blue, then red.
  std::vector<uint32_t> t_two = {0xFF0000u, 0x0000FFu};
  // Two pixels with 5, 6 and 5 bits for red, green and blue. With order 0 the bytes 00 F8 read as
  // 0xF800, a full red field, which comes out as 0xF8 and not 0xFF because the 5 bits are only
  // shifted up.
  auto t_masked = [](uint32_t p_bits, uint32_t p_line, uint32_t p_order) {
    return std::vector<std::pair<int, uint32_t>>{{3, 24}, {4, 2},  {5, 1},         {7, p_order},
                                                {11, p_bits}, {12, p_line}, {14, 0xF800}, {15, 0x07E0}, {16, 0x001F}};
  };
  struct Case {
    const char *name;
    std::string file;
    // The two stages are judged apart: a file may pass the header check and still fail when its
    // pixels are read. The huge line gives 0x80000000 * 4 = 2^33, which is 0 in 32 bits, and the
    // wrapping planes give 2^31 * 2^17 * 2^16 = 2^64, which is 0 even in 64 bits. Both must fail
    // at the pixels and not pass as tiny sizes.
    bool header, decoded;
    std::vector<uint32_t> pixels;
  } kCases[] = {
      {"8-bit indices", MakeXwd(t_fields(8, 4), std::string("w\0", 2), t_two, std::string("\x01\x00\x00\x00", 4)), true, true,
       {0xFF0000FFu, 0xFFFF0000u}},
      {"4-bit indices, low nibble first", MakeXwd(t_fields(4, 4), "", t_two, std::string("\x01\x00\x00\x00", 4)),
       true, true, {0xFF0000FFu, 0xFFFF0000u}},
      {"1-bit", MakeXwd({{3, 1}, {4, 2}, {5, 1}, {11, 1}, {12, 4}}, "", {}, std::string("\x80\0\0\0", 4)), true,
       true, {0xFFFFFFFFu, 0xFF000000u}},
      {"16-bit least significant first", MakeXwd(t_masked(16, 4, 0), "", {}, std::string("\x00\xF8\x1F\x00", 4)),
       true, true, {0xFFF80000u, 0xFF0000F8u}},
      {"16-bit most significant first", MakeXwd(t_masked(16, 4, 1), "", {}, std::string("\xF8\x00\x00\x1F", 4)),
       true, true, {0xFFF80000u, 0xFF0000F8u}},
      {"index past the table", MakeXwd(t_fields(8, 4), "", t_two, std::string("\x02\x00\x00\x00", 4)), true, false,
       {}},
      {"12 bits a pixel", MakeXwd(t_fields(12, 4), "", t_two, std::string(4, '\0')), true, false, {}},
      {"line too short for its pixels", MakeXwd(t_fields(32, 4), "", {}, std::string(8, '\0')), true, false, {}},
      {"truncated data", MakeXwd(t_fields(8, 4), "", t_two, std::string(3, '\0')), true, false, {}},
      {"version 6", MakeXwd({{1, 6}, {4, 1}, {5, 1}, {11, 8}, {12, 1}}, "", {}, std::string(1, '\0')), false, false,
       {}},
      {"300 colours", MakeXwd({{4, 1}, {5, 1}, {11, 8}, {12, 1}, {19, 300}}, "", {}, std::string(1, '\0')), false,
       false, {}},
      {"short header size", MakeXwd({{0, 99}, {4, 1}, {5, 1}, {11, 8}, {12, 1}}, "", {}, std::string(1, '\0')),
       false, false, {}},
      {"huge size", MakeXwd({{4, 100000}, {5, 100000}, {11, 8}, {12, 100000}}, "", {}, std::string(1, '\0')), false,
       false, {}},
      {"huge line", MakeXwd({{4, 1}, {5, 4}, {11, 8}, {12, 0x80000000u}}, "", {}, std::string(1, '\0')), true,
       false, {}},
      {"planes whose product wraps",
       MakeXwd({{3, 0x80000000u}, {4, 1}, {5, 65536}, {11, 1}, {12, 131072}}, "", {}, std::string(1, '\0')), true,
       false, {}},
      {"not a dump at all", std::string(120, 'x'), false, false, {}},
  };
  for (const Case &t_case : kCases) {
    SCOPED_TRACE(t_case.name);
    Loaded t_loaded = Load(KyXwdImageLoaderCreate, t_case.file);
    EXPECT_EQ(t_loaded.decoded.header, t_case.header);
    ASSERT_EQ(t_loaded.decoded.frames, t_case.decoded);
    // A refused file has no image to look at.
    if (t_case.decoded) {
      EXPECT_EQ(t_loaded.decoded.images[0].pixels, t_case.pixels);
    }
  }
  // These two checks use cases by position, so the case with a name must stay first and one
  // without a name second.
  EXPECT_EQ(Load(KyXwdImageLoaderCreate, kCases[0].file).name, "w");
  EXPECT_FALSE(Load(KyXwdImageLoaderCreate, kCases[1].file).has_name);
}

}  // namespace
