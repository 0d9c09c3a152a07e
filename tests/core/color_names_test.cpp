/*
 * Checks how text becomes a colour, singly or as a list of lines, and how a colour is read from a
 * screen pixel. Components are compared as hexadecimal text, with a byte value widened to 16 bits
 * by multiplying by 257. The name and palette tables are checked for order and completeness, since
 * parsing draws on both. For pixels, a fake screen and a fake pixel reader take the place of the
 * real ones and count what is requested and freed.
 */
#include "core/color_names.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/cstring.h"
#include "core/eval_context.h"
#include "core/memory.h"
#include "core/screen.h"
#include "support/seam_override.h"

namespace {

KyStringSlice Slice(const char *p_text) { return KyStringSliceMake(p_text, static_cast<uint32_t>(strlen(p_text))); }

std::string Components(const KyColor &p_color) {
  char t_buffer[48];
  snprintf(t_buffer, sizeof(t_buffer), "%04x,%04x,%04x", p_color.red, p_color.green, p_color.blue);
  return t_buffer;
}

// Multiplying by 257 repeats the byte in both halves of the 16-bit component: 173 is 0xAD and
// becomes 0xADAD, so 255 reaches the full 0xFFFF.
std::string Bytes(uint32_t p_red, uint32_t p_green, uint32_t p_blue) {
  char t_buffer[48];
  snprintf(t_buffer, sizeof(t_buffer), "%04x,%04x,%04x", p_red * 257, p_green * 257, p_blue * 257);
  return t_buffer;
}

struct ParseCase {
  const char *text;
  bool ok;
  std::string components;  // when ok
  const char *name;        // the name copy when ok; null: none
};

TEST(ColorNamesTest, ParseColorForms) {
  // Three digits widen by repeating the first: 123 becomes 1231. 300 * 257 = 77100, and its low 16
  // bits are 0x2D2C. A single number counts from 1, so "216" reads palette index 215, the first
  // red of the ramps.
  const ParseCase t_cases[] = {
      // Hexadecimal: 1 to 4 digits a component, widened by repeating bits.
      {"#fff", true, "ffff,ffff,ffff", "#fff"},
      {"#ABCDEF", true, "abab,cdcd,efef", "#ABCDEF"},
      {"#123456789", true, "1231,4564,7897", "#123456789"},
      {"#1234567890aB", true, "1234,5678,90ab", "#1234567890aB"},
      {"#12345", false, "", nullptr},
      {"#1", false, "", nullptr},
      {"#ggg", false, "", nullptr},
      {"#ff f", false, "", nullptr},
      // Names: any case, blanks ignored, the text kept as written.
      {"LightBlue", true, Bytes(173, 216, 230), "LightBlue"},
      {"light blue", true, Bytes(173, 216, 230), "light blue"},
      {"LIGHTBLUE", true, Bytes(173, 216, 230), "LIGHTBLUE"},
      {" Red ", true, Bytes(255, 0, 0), " Red "},
      {"LightBlue5", false, "", nullptr},
      {"nonsense", false, "", nullptr},
      {"", false, "", nullptr},
      {"AntiqueWhite1", true, Bytes(254, 237, 214), "AntiqueWhite1"},
      {"antiquewhite4", true, Bytes(129, 116, 104), "antiquewhite4"},
      {"Gray0", true, Bytes(0, 0, 0), "Gray0"},
      {"Gray50", true, Bytes(127, 127, 127), "Gray50"},
      {"gray100", true, Bytes(255, 255, 255), "gray100"},
      {"Gray", true, Bytes(190, 190, 190), "Gray"},
      {"Transparent", true, Bytes(21, 5, 23), "Transparent"},
      {"YellowGreen", true, Bytes(154, 205, 50), "YellowGreen"},
      {"AliceBlue", true, Bytes(239, 247, 255), "AliceBlue"},
      // Three numbers: bytes x 257, no range check, low 16 bits kept.
      {"255,0,0", true, "ffff,0000,0000", nullptr},
      {"1, 2 ,3", true, Bytes(1, 2, 3), nullptr},
      {"300,0,0", true, "2d2c,0000,0000", nullptr},
      {"255,0", false, "", nullptr},
      {"1,2,3,4", false, "", nullptr},
      {"1,2,3,", false, "", nullptr},
      {"255,", false, "", nullptr},
      {"1,2,x", false, "", nullptr},
      {"12 red", false, "", nullptr},
      // One number: the numbered palette, clamped to 1 ... 256.
      {"1", true, "ffff,ffff,ffff", nullptr},
      {"256", true, "0000,0000,0000", nullptr},
      {"300", true, "0000,0000,0000", nullptr},
      {"0", true, "ffff,ffff,ffff", nullptr},
      {"216", true, Bytes(238, 0, 0), nullptr},
      {"215", true, Bytes(0, 0, 51), nullptr},
  };
  for (const ParseCase &t_case : t_cases) {
    SCOPED_TRACE(t_case.text);
    // The colour starts with recognisable values and the name with an allocated string, so the
    // checks can tell whether a failed parse left the components alone and whether the old name
    // was replaced.
    KyColor t_color = {0x123456, 1, 2, 3, 0};
    char *t_name = nullptr;
    ASSERT_TRUE(KyCStringCloneSubstring("old", 3, t_name));
    bool t_ok = KyScreen::parsecolor(Slice(t_case.text), t_color, &t_name);
    EXPECT_EQ(t_ok, t_case.ok);
    if (t_case.ok) {
      EXPECT_EQ(Components(t_color), t_case.components);
      EXPECT_EQ(t_color.flags, kKyColorFlagsAll);
      // The pixel is the caller's to compute.
      EXPECT_EQ(t_color.pixel, 0x123456u);
    } else {
      EXPECT_EQ(Components(t_color), "0001,0002,0003");
    }
    // The old name is freed whatever the outcome.
    if (t_case.ok && t_case.name != nullptr) {
      ASSERT_NE(t_name, nullptr);
      EXPECT_STREQ(t_name, t_case.name);
    } else {
      EXPECT_EQ(t_name, nullptr);
    }
    KyMemoryFree(t_name);
  }
}

TEST(ColorNamesTest, ParseTextTakesOnlyNamesAndHex) {
  KyColor t_color = {};
  EXPECT_TRUE(KyColorParseText(Slice("#00F"), t_color));
  EXPECT_EQ(Components(t_color), "0000,0000,ffff");
  EXPECT_FALSE(KyColorParseText(Slice("255,0,0"), t_color));
  EXPECT_FALSE(KyColorParseText(Slice("1"), t_color));
  // A text longer than any name is not one, however many blanks it has.
  std::string t_long(200, 'a');
  EXPECT_FALSE(KyColorParseText(Slice(t_long.c_str()), t_color));
  // The length limit applies to what is left without blanks: this text has 115 characters but just
  // three letters.
  std::string t_spaced = "   R   e   d   " + std::string(100, ' ');
  EXPECT_TRUE(KyColorParseText(Slice(t_spaced.c_str()), t_color));
  EXPECT_EQ(Components(t_color), "ffff,0000,0000");
}

TEST(ColorNamesTest, TableIsSortedAndComplete) {
  for (uint32_t i = 1; i < kKyColorNameCount; i++) {
    std::string t_previous = Kycolornames[i - 1].name;
    std::string t_current = Kycolornames[i].name;
    for (char &c : t_previous) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    for (char &c : t_current) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    // The comparison is strict, so it also rules out two rows whose names differ only in case.
    EXPECT_LT(t_previous, t_current) << "row " << i;
  }
  // Every row is found by its own name.
  for (uint32_t i = 0; i < kKyColorNameCount; i++) {
    KyColor t_color = {};
    ASSERT_TRUE(KyColorParseText(Slice(Kycolornames[i].name), t_color)) << Kycolornames[i].name;
    EXPECT_EQ(t_color.red, Kycolornames[i].red * 257);
  }
  uint32_t t_grays = 0;
  uint32_t t_numbered = 0;
  for (uint32_t i = 0; i < kKyColorNameCount; i++) {
    const char *t_name = Kycolornames[i].name;
    size_t t_length = strlen(t_name);
    // Numbered grays are taken out first, or "Gray1" to "Gray4" would also count as shades. Plain
    // "Gray" falls in neither group. Gray0 to Gray100 make 101 names.
    if (strncmp(t_name, "Gray", 4) == 0 && t_length > 4 && isdigit(static_cast<unsigned char>(t_name[4])))
      t_grays++;
    else if (t_name[t_length - 1] >= '1' && t_name[t_length - 1] <= '4')
      t_numbered++;
  }
  EXPECT_EQ(t_grays, 101u);
  EXPECT_EQ(t_numbered, 78u * 4);
}

TEST(ColorNamesTest, Palettes) {
  // Numbered: the cube without black, the four ramps, then black.
  EXPECT_EQ(Kynumberedpalette[0], 0xFFFFFFu);
  EXPECT_EQ(Kynumberedpalette[1], 0xFFFFCCu);
  EXPECT_EQ(Kynumberedpalette[214], 0x000033u);
  EXPECT_EQ(Kynumberedpalette[215], 0xEE0000u);
  EXPECT_EQ(Kynumberedpalette[225], 0x00EE00u);
  EXPECT_EQ(Kynumberedpalette[235], 0x0000EEu);
  EXPECT_EQ(Kynumberedpalette[245], 0xEEEEEEu);
  EXPECT_EQ(Kynumberedpalette[254], 0x111111u);
  EXPECT_EQ(Kynumberedpalette[255], 0x000000u);

  const struct {
    uint32_t index;
    uint32_t pixel;
  } t_standard[] = {{0, 0x000000},   {7, 0xC0C0C0},   {9, 0xA6CAF0},   {10, 0x000000}, {11, 0x000033},
                    {46, 0x330000},  {225, 0xFFFFFF}, {226, 0x101010}, {245, 0xF4F4F4}, {246, 0xFFF6F0},
                    {249, 0xFF0000}, {255, 0xFFFFFF}, {256, 0x000000}, {9999, 0x000000}};
  for (const auto &t_case : t_standard) {
    SCOPED_TRACE(t_case.index);
    KyColor t_color = {1, 2, 3, 4, 0};
    // An index past the table, such as 256 or 9999, gives black instead of failing. The colour
    // starts with other values, so a call that wrote nothing would be noticed.
    KyScreenGetStandardColor(t_case.index, t_color);
    EXPECT_EQ(t_color.pixel, t_case.pixel);
    EXPECT_EQ(t_color.red, ((t_case.pixel >> 16) & 0xFF) * 257);
    EXPECT_EQ(t_color.blue, (t_case.pixel & 0xFF) * 257);
  }
}

class ColorListTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // The names that parsecolors makes belong to the caller, so they are released here even when a
    // check fails midway.
    for (char *t_name : m_names) KyMemoryFree(t_name);
  }
  KyColor m_colors[4] = {};
  char *m_names[4] = {};
};

TEST_F(ColorListTest, LinesToColours) {
  // An empty line is no error: its entry stays unset, with flags of 0 and no name, and the next
  // line still goes to the next entry.
  ASSERT_TRUE(KyScreen::parsecolors(Slice("red\n\n#00f"), m_colors, m_names, 4));
  EXPECT_EQ(m_colors[0].flags, kKyColorFlagsAll);
  EXPECT_EQ(Components(m_colors[0]), "ffff,0000,0000");
  EXPECT_STREQ(m_names[0], "red");
  EXPECT_EQ(m_colors[1].flags, 0);
  EXPECT_EQ(m_names[1], nullptr);
  EXPECT_EQ(Components(m_colors[2]), "0000,0000,ffff");
  EXPECT_STREQ(m_names[2], "#00f");
  // Missing lines leave the rest unset.
  EXPECT_EQ(m_colors[3].flags, 0);
  EXPECT_EQ(m_names[3], nullptr);
}

TEST_F(ColorListTest, LinesBeyondCountIgnoredAndNumbersHaveNoName) {
  // Parsing stops after two entries, so the unknown name on the third line is not reached and
  // cannot make the call fail.
  ASSERT_TRUE(KyScreen::parsecolors(Slice("1,2,3\nblue\nnonsense"), m_colors, m_names, 2));
  EXPECT_EQ(Components(m_colors[0]), Bytes(1, 2, 3));
  EXPECT_EQ(m_names[0], nullptr);
  EXPECT_STREQ(m_names[1], "blue");
}

TEST_F(ColorListTest, BadLineFreesTheNamesMade) {
  // The names of the good lines are freed again (the sanitizer sees a leak
  // otherwise) and every entry is left unset.
  EXPECT_FALSE(KyScreen::parsecolors(Slice("red\nblue\nnonsense\ngreen"), m_colors, m_names, 4));
  // The result is all or nothing: "red" and "blue" were valid, but their entries are cleared as
  // well, so a caller has nothing to release after a failure.
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(m_names[i], nullptr);
    EXPECT_EQ(m_colors[i].flags, 0);
  }
}

TEST(ColorNamesTest, ListColorNames) {
  KyEvalContext t_context;
  ASSERT_TRUE(KyScreen::listcolornames(t_context));
  ASSERT_TRUE(t_context.ensurestring());
  KyStringSlice t_text = t_context.getstring();
  std::string t_list(t_text.chars, t_text.length);
  // Counting starts at 1 because the newlines separate the names and none follows the last one.
  size_t t_lines = 1;
  for (char c : t_list) t_lines += c == '\n';
  EXPECT_EQ(t_lines, kKyColorNameCount);
  EXPECT_EQ(t_list.substr(0, 20), "AliceBlue\nAntiqueWhi");
  EXPECT_EQ(t_list.substr(t_list.size() - 12), "\nYellowGreen");
}

// A screen whose snapshot answers a stand-in bitmap, which the test's pixel
// reader reads and frees.
class SnapshotScreen : public KyScreen {
 public:
  // Records the requested rectangle and hands out the address of token as a bitmap. That pointer
  // must not be read through; the fake reader ignores it. Null stands for a screen that gave no
  // snapshot.
  KyBitmap *snapshot(const KyRectangle &p_rect, KyWindow, const char *, const KyPoint *) override {
    taken = p_rect;
    snapshots++;
    return available ? reinterpret_cast<KyBitmap *>(&token) : nullptr;
  }
  bool available = true;
  int snapshots = 0;
  int token = 0;
  KyRectangle taken = {0, 0, 0, 0};
};

class FakePixels : public KyBitmapPixels {
 public:
  // The pixel is written even when the result is false, so code that ignored the result would show
  // this colour and not the background. The top byte is set to check that it is dropped from the
  // pixel.
  bool readpixel(KyBitmap *, int32_t, int32_t, uint32_t &r_pixel) override {
    r_pixel = 0xFF336699;
    return readable;
  }
  void free(KyBitmap *) override { freed++; }
  bool readable = true;
  int freed = 0;
};

class PixelColorTest : public ::testing::Test {
 protected:
  FakePixels m_pixels;
  // Puts m_pixels in use while the fixture lives. It is declared after m_pixels so that it is
  // built later and destroyed earlier than the object it refers to.
  KySeamOverride<KyBitmapPixels> m_use{m_pixels};
  SnapshotScreen m_screen;
};

TEST_F(PixelColorTest, ReadsOnePixelOfTheScreen) {
  KyColor t_color = {};
  EXPECT_TRUE(m_screen.getpixelcolor(105, 56, t_color));
  EXPECT_EQ(m_screen.taken.x, 105);
  EXPECT_EQ(m_screen.taken.y, 56);
  EXPECT_EQ(m_screen.taken.width, 1);
  EXPECT_EQ(t_color.pixel, 0x336699u);
  EXPECT_EQ(Components(t_color), Bytes(0x33, 0x66, 0x99));
  // Whoever takes the snapshot must also free it, exactly once.
  EXPECT_EQ(m_pixels.freed, 1);
}

TEST_F(PixelColorTest, UnreadableScreenGivesTheBackgroundColour) {
  m_screen.available = false;
  KyColor t_color = {};
  EXPECT_FALSE(m_screen.getpixelcolor(5, 6, t_color));
  EXPECT_EQ(t_color.pixel, Kyscreenbackgroundcolor.pixel);
  // Without a snapshot there is nothing to free; the count reaches 1 below only because a bitmap
  // was handed out.
  EXPECT_EQ(m_pixels.freed, 0);

  // A snapshot whose pixel cannot be read is freed all the same.
  m_screen.available = true;
  m_pixels.readable = false;
  t_color = KyColor{};
  EXPECT_FALSE(m_screen.getpixelcolor(5, 6, t_color));
  EXPECT_EQ(t_color.pixel, Kyscreenbackgroundcolor.pixel);
  EXPECT_EQ(m_pixels.freed, 1);
}

}  // namespace
