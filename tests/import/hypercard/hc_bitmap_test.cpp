// The picture decoder, opcode by opcode, with what it reports.
#include "import/hypercard/hc_bitmap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import/hypercard/hc_status.h"
#include "script/global_properties.h"

namespace {

// Feeds short opcode sequences to the bitmap decoder and compares the leading row bytes and the
// reported messages. Each table case starts a new status text and a new pattern table, decodes,
// then reads the messages back from the global Kyhcimportstat through Messages. A second test
// instead keeps one pattern table over two calls.
struct Case {
  const char *what;
  std::vector<uint8_t> input;
  uint32_t width, height;
  std::vector<uint8_t> rows;  // the first rows expected
  const char *messages;       // lines after the first
};

// Drops everything up to the first line break, so cases list only what follows the opening line. A
// null status or a single line gives an empty string.
std::string Messages() {
  std::string t_all = Kyhcimportstat != nullptr ? Kyhcimportstat.get() : "";
  size_t t_first = t_all.find('\n');
  return t_first == std::string::npos ? "" : t_all.substr(t_first + 1);
}

TEST(HyperCardBitmap, OpcodesDecodeToRows) {
  // At a width of 32 a row is 4 bytes. In the running exclusive-or case the row 88 00 80 00
  // becomes F0 00 FF FF: each pixel is combined with the result to its left, and the last pixel of
  // a byte carries into the next. Byte runs may also cross rows: 12 AB 11 CD gives 00 00 AB 00,
  // then CD on row 1.
  const Case t_cases[] = {
      {"a repeat count of three then black rows", {0xA3, 0x82}, 32, 3, std::vector<uint8_t>(12, 0xFF), ""},
      {"running exclusive-or from the left, carried across bytes",
       {0x8C, 0x40, 0x88, 0x00, 0x80, 0x00},
       32,
       1,
       {0xF0, 0x00, 0xFF, 0xFF},
       ""},
      {"two-pixel running exclusive-or", {0x8E, 0x40, 0x80, 0x00, 0x40, 0x00}, 32, 1, {0xAA, 0xAA, 0xFF, 0xFF}, ""},
      {"exclusive-or with the row above after the first row",
       {0x8A, 0x40, 0xF0, 0x00, 0x00, 0x00, 0x40, 0x0F, 0x00, 0x00, 0x00},
       32,
       2,
       {0xF0, 0, 0, 0, 0xFF, 0, 0, 0},
       ""},
      {"zeros then data bytes, the input ending before the last row",
       {0x12, 0xAB, 0x11, 0xCD},
       32,
       2,
       {0, 0, 0xAB, 0, 0xCD},
       "Error: picture data ends at offset 4 line 1"},
      {"a pattern byte stored and filled",
       {0x83, 0x3C, 0x84},
       32,
       2,
       {0x3C, 0x3C, 0x3C, 0x3C, 0x55, 0x55, 0x55, 0x55},
       ""},
      {"copies of the rows above, white where there is none",
       {0x85, 0x82, 0x85, 0x86},
       32,
       4,
       {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
       ""},
      {"an opcode writing past the last row",
       {0xA2, 0x82},
       32,
       1,
       {0xFF, 0xFF, 0xFF, 0xFF},
       "Error: ran off end of image at offset 2 line 2"},
      {"an unknown opcode stops with the rows so far",
       {0x82, 0x93, 0x82},
       32,
       3,
       {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0},
       "Unknown BMAP opcode 93 at offset 2, line 1"},
      {"data that ends inside an opcode",
       {0x40, 0x01},
       32,
       1,
       {0, 0, 0, 0},
       "Error: picture data ends at offset 2 line 0"},
      {"a run of zeros far beyond the spare rows",
       {0xFF},
       32,
       1,
       {0, 0, 0, 0},
       "Error: ran off end of image at offset 1 line 65"},
  };
  for (const Case &t_case : t_cases) {
    SCOPED_TRACE(t_case.what);
    // Must come before the decoding, because the status is global and shared by the cases.
    KyHyperCardStatusStart("t");
    // Made anew for each case, so a pattern byte stored by one cannot colour the next.
    KyHyperCardPatterns t_patterns;
    KyOwnedBlock<uint8_t> t_rows;
    // The result is true even for damaged data; such trouble shows only in the messages, and the
    // rows decoded so far are still delivered.
    ASSERT_TRUE(KyHyperCardDecodeBitmap(t_case.input.data(), static_cast<uint32_t>(t_case.input.size()), t_case.width,
                                        t_case.height, t_patterns, t_rows));
    // Compares only as many bytes as the case lists, so t_case.rows must not be longer than the
    // decoded picture.
    EXPECT_EQ(std::vector<uint8_t>(t_rows.get(), t_rows.get() + t_case.rows.size()), t_case.rows);
    EXPECT_EQ(Messages(), t_case.messages);
  }
}

// The pattern table carries over from one picture to the next.
TEST(HyperCardBitmap, PatternsCarryOverBetweenPictures) {
  KyHyperCardPatterns t_patterns;
  KyOwnedBlock<uint8_t> t_rows;
  const uint8_t t_store[] = {0x83, 0x11};
  const uint8_t t_fill[] = {0x84};
  ASSERT_TRUE(KyHyperCardDecodeBitmap(t_store, sizeof(t_store), 32, 1, t_patterns, t_rows));
  ASSERT_TRUE(KyHyperCardDecodeBitmap(t_fill, sizeof(t_fill), 32, 1, t_patterns, t_rows));
  // The fill opcode brings no byte of its own, so 0x11 can only come from the table the first
  // picture changed.
  EXPECT_EQ(t_rows.get()[0], 0x11);
}

}  // namespace
