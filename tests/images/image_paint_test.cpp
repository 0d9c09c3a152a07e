// The pixel work of painting (the bucket's exact scanline fill and its span
// table, stamps, quarter turns) and a packed installer whose script paints
// with a scripted drag and saves the stack, read back.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <vector>

#include "graphics/bitmap.h"
#include "images/paint_pixels.h"
#include "support/file_bytes.h"
#include "support/installer_run.h"

namespace {

struct Owned {
  KyBitmap *bitmap = nullptr;
  ~Owned() { KyBitmapDestroy(bitmap); }
};

// A width x height bitmap from rows of characters: '.' white, '#' black,
// ',' white but one unit less blue.
void FromRows(const std::vector<std::string> &p_rows, Owned &r_owned) {
  ASSERT_TRUE(KyBitmapCreate(static_cast<uint32_t>(p_rows[0].size()), static_cast<uint32_t>(p_rows.size()),
                             r_owned.bitmap));
  for (uint32_t y = 0; y < p_rows.size(); y++)
    for (uint32_t x = 0; x < p_rows[y].size(); x++)
      KyBitmapSetPixel(r_owned.bitmap, x, y,
                       p_rows[y][x] == '#' ? 0xFF000000u : p_rows[y][x] == ',' ? 0xFFFFFFFEu : 0xFFFFFFFFu);
}

std::vector<std::string> MaskRows(const std::vector<uint8_t> &p_mask, uint32_t p_width) {
  std::vector<std::string> t_rows;
  for (uint32_t i = 0; i < p_mask.size(); i += p_width) {
    std::string t_row;
    for (uint32_t x = 0; x < p_width; x++) t_row += p_mask[i + x] != 0 ? 'x' : '-';
    t_rows.push_back(t_row);
  }
  return t_rows;
}

// The fill reaches round corners and into pockets above and below, and
// stops at walls and at a pixel one unit different.
TEST(PaintFillTest, FillsTheExactlyMatchingRegion) {
  Owned t_bitmap;
  FromRows({"....#....",
            ".##.#.#..",
            ".#..#.#,.",
            ".#.##.#..",
            ".#....#..",
            "..####..."},
           t_bitmap);
  std::vector<uint8_t> t_mask(9 * 6, 0);
  EXPECT_TRUE(KyPaintFillMask(t_bitmap.bitmap, 2, 2, t_mask.data()));
  EXPECT_EQ(MaskRows(t_mask, 9), (std::vector<std::string>{"xxxx-xxxx",
                                                            "x--x-x-xx",
                                                            "x-xx-x--x",
                                                            "x-x--x-xx",
                                                            "x-xxxx-xx",
                                                            "xx----xxx"}));
}

// A comb whose every tooth is a separate span needs more than the table
// holds: the fill stops following, says so, and keeps what it reached.
TEST(PaintFillTest, AFullSpanTableStopsTheFill) {
  const uint32_t t_width = 2 * (kKyPaintFillSpanLimit + 16);
  const uint32_t t_height = 3;
  Owned t_bitmap;
  ASSERT_TRUE(KyBitmapCreate(t_width, t_height, t_bitmap.bitmap));
  KyBitmapFill(t_bitmap.bitmap, 0xFFFFFFFFu);
  // Row 1 is a wall with a gap at every even x: each gap leads down to its
  // own span of row 2, which is cut into pieces by walls at odd x.
  for (uint32_t x = 1; x < t_width; x += 2) {
    KyBitmapSetPixel(t_bitmap.bitmap, x, 1, 0xFF000000u);
    KyBitmapSetPixel(t_bitmap.bitmap, x, 2, 0xFF000000u);
  }
  std::vector<uint8_t> t_mask(static_cast<size_t>(t_width) * t_height, 0);
  EXPECT_FALSE(KyPaintFillMask(t_bitmap.bitmap, 0, 0, t_mask.data()));
  uint32_t t_row0 = 0;
  uint32_t t_row2 = 0;
  for (uint32_t x = 0; x < t_width; x++) {
    t_row0 += t_mask[x] != 0;
    t_row2 += t_mask[2 * t_width + x] != 0;
  }
  EXPECT_EQ(t_row0, t_width) << "the first span is filled whole";
  EXPECT_GT(t_row2, 0u);
  EXPECT_LT(t_row2, t_width / 2) << "not every tooth was followed";
}

TEST(PaintPixelsTest, QuarterTurnsAndStamps) {
  Owned t_source;
  ASSERT_TRUE(KyBitmapCreate(3, 2, t_source.bitmap));
  for (uint32_t y = 0; y < 2; y++)
    for (uint32_t x = 0; x < 3; x++) KyBitmapSetPixel(t_source.bitmap, x, y, 0xFF000000u | (y * 3 + x));
  struct Case {
    uint32_t quarters, width, height, pixel00;
  };
  for (const Case &c : {Case{1, 2, 3, 2}, Case{2, 3, 2, 5}, Case{3, 2, 3, 3}, Case{4, 3, 2, 0}}) {
    Owned t_turned;
    ASSERT_TRUE(KyPaintRotateQuarters(t_source.bitmap, c.quarters, t_turned.bitmap));
    EXPECT_EQ(t_turned.bitmap->width, c.width) << c.quarters;
    EXPECT_EQ(t_turned.bitmap->height, c.height) << c.quarters;
    EXPECT_EQ(KyBitmapGetPixel(t_turned.bitmap, 0, 0) & 0xFF, c.pixel00) << c.quarters;
  }

  // A stamp reaching past the corner is clipped; coverage is the larger.
  std::vector<uint8_t> t_mask(4 * 4, 100);
  const uint32_t t_stamp[4] = {0xFF000000u, 0x40000000u, 0x80000000u, 0x00000000u};
  const KyRectangle t_hit = KyPaintStampMask(t_mask.data(), 4, 4, t_stamp, 8, 2, 2, -1, 3);
  EXPECT_EQ(t_hit.x, 0);
  EXPECT_EQ(t_hit.y, 3);
  EXPECT_EQ(t_hit.width, 1);
  EXPECT_EQ(t_hit.height, 1);
  EXPECT_EQ(t_mask[12], 100) << "the stamp's 0x40 is less than the mask's 100";
  EXPECT_EQ(t_mask[13], 100);
}

// Partly covered paint keeps its colour: it is put on premultiplied and
// the transparency it leaves is exact.
TEST(PaintPixelsTest, MasksPaintAndClearThroughCoverage) {
  Owned t_bitmap;
  ASSERT_TRUE(KyBitmapCreate(2, 1, t_bitmap.bitmap));
  const uint8_t t_mask[2] = {255, 128};
  KyPaintApplyMask(t_bitmap.bitmap, t_mask, KyRectangle{0, 0, 2, 1}, KyPaintSource{0xFFFF0000u, nullptr});
  EXPECT_EQ(KyBitmapGetPixel(t_bitmap.bitmap, 0, 0), 0xFFFF0000u);
  EXPECT_EQ(KyBitmapGetPixel(t_bitmap.bitmap, 1, 0), 0x80800000u);
  KyBitmapCheckTransparency(t_bitmap.bitmap);
  KyBitmapUnpremultiply(t_bitmap.bitmap);
  EXPECT_EQ(KyBitmapGetPixel(t_bitmap.bitmap, 1, 0), 0x80FF0000u) << "straight again, the red is whole";
  KyBitmapPremultiply(t_bitmap.bitmap);
  KyPaintClearMask(t_bitmap.bitmap, t_mask, KyRectangle{0, 0, 2, 1});
  EXPECT_EQ(KyBitmapGetPixel(t_bitmap.bitmap, 0, 0), 0u);
  EXPECT_EQ(KyBitmapGetPixel(t_bitmap.bitmap, 1, 0) >> 24, 0x40u);
}

// A script sets the brush to an image of its own, chooses tools, paints
// with drag, saves; the stack read back holds the painted pixels, stored
// under the paintCompression.
TEST(PaintScriptTest, ADragPaintsAndTheSavedStackKeepsIt) {
  char t_template[] = "/tmp/ky_image_paint_XXXXXX";
  ASSERT_NE(mkdtemp(t_template), nullptr);
  const std::string t_folder = t_template;
  const ProcessOutcome t_run = RunInstallerScript(
      "script \"T\"\n"
      "on startUp\n"
      "  create invisible stack \"W\"\n"
      "  set the defaultStack to \"W\"\n"
      "  create image \"I\"\n"
      "  set the rect of image \"I\" to 0,0,32,32\n"
      "  set the grid to false\n"
      "  set the brushColor to \"255,0,0\"\n"
      "  set the filled to true\n"
      "  set the lineSize to 0\n"
      "  create image \"B\"\n"
      "  set the rect of image \"B\" to 100,100,102,102\n"
      "  set the imageData of image \"B\" to numToChar(0) & numToChar(0) & numToChar(0) & numToChar(0) & "
      "numToChar(0) & numToChar(0) & numToChar(0) & numToChar(0) & numToChar(0) & numToChar(0) & numToChar(0) & "
      "numToChar(0) & numToChar(0) & numToChar(0) & numToChar(0) & numToChar(0)\n"
      "  set the brush to the id of image \"B\"\n"
      "  choose brush tool\n"
      "  drag from 2,30 to 28,30\n"
      "  choose rectangle tool\n"
      "  drag from 4,4 to 20,12\n"
      "  set the paintCompression to \"png\"\n"
      "  choose browse tool\n"
      "  put the paintCompression of image \"I\" & return\n"
      "  save stack \"W\" as ($1 & \"/w.ky\")\n"
      "  delete stack \"W\"\n"
      "  go invisible stack ($1 & \"/w.ky\")\n"
      "  set the defaultStack to \"W\"\n"
      "  put the width of image \"I\" && the height of image \"I\" && the paintCompression\n"
      "  put the imageData of image \"I\" into url (\"binfile:\" & $1 & \"/rgb.bin\")\n"
      "  put the alphaData of image \"I\" into url (\"binfile:\" & $1 & \"/alpha.bin\")\n"
      "  quit 0\n"
      "end startUp\n",
      {t_folder});
  EXPECT_EQ(t_run.status, 0) << t_run.err;
  // Painting is stored when it ends, under the paintCompression then.
  EXPECT_EQ(t_run.out, "png\n32 32 png\n") << t_run.err;
  const std::string t_rgb = ReadFileBytes(t_folder + "/rgb.bin");
  const std::string t_alpha = ReadFileBytes(t_folder + "/alpha.bin");
  ASSERT_EQ(t_rgb.size(), 32u * 32u * 4u);
  ASSERT_EQ(t_alpha.size(), 32u * 32u);
  int t_painted = 0;
  for (int y = 0; y < 32; y++)
    for (int x = 0; x < 32; x++) {
      // The rectangle, and the brush's 2 x 2 image along row 30.
      const bool t_inside = (x >= 4 && x <= 20 && y >= 4 && y <= 12) || (x >= 2 && x <= 29 && y >= 30);
      const size_t i = static_cast<size_t>(y) * 32 + x;
      EXPECT_EQ(static_cast<uint8_t>(t_alpha[i]), t_inside ? 255 : 0) << x << "," << y;
      if (t_inside && t_rgb.substr(i * 4 + 1, 3) == std::string("\xff\x00\x00", 3)) t_painted++;
    }
  EXPECT_EQ(t_painted, 17 * 9 + 28 * 2);
  RemoveTree(t_folder);
}

// Every tool dragged over an image of (next to) no pixels leaves it as it
// was.
TEST(PaintScriptTest, ToolsOnAnEmptyImageDoNothing) {
  const ProcessOutcome t_run = RunInstallerScript(
      "script \"T\"\n"
      "on startUp\n"
      "  create invisible stack \"W\"\n"
      "  set the defaultStack to \"W\"\n"
      "  create image \"I\"\n"
      "  set the rect of image \"I\" to 10,10,10,10\n"
      "  put the width of image \"I\" into tBefore\n"
      "  repeat for each item tTool in \"brush,bucket,curve,eraser,line,oval,pencil,polygon,rectangle,\" & "
      "\"regular,rounded,select,spray\"\n"
      "    choose tTool\n"
      "    drag from 10,10 to 12,12\n"
      "  end repeat\n"
      "  choose browse tool\n"
      "  put (the width of image \"I\" = tBefore) && (tBefore <= 1) && (the number of images)\n"
      "  quit 0\n"
      "end startUp\n");
  EXPECT_EQ(t_run.status, 0) << t_run.err;
  EXPECT_EQ(t_run.out, "true true 1\n") << t_run.err;
}

}  // namespace
