/*
 * Checks integer geometry: rectangles with 16-bit positions and sizes, points read from and
 * written to text, point lists with separators, hit tests, oval outlines, bit masks and the
 * placement of a stack's rectangle on screen. Small helpers build inputs, compare results and turn
 * point lists into short strings, so a case fits on one line. Many cases sit where 16 bits run out
 * or where rounding could go either way. Point lists are heap blocks that the parser and the
 * outline function replace and the caller frees.
 */
#include "core/geometry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/eval_context.h"
#include "core/memory.h"
#include "core/numeric.h"
#include "support/seam_override.h"

namespace {

KyRectangle Rect(int16_t x, int16_t y, uint16_t w, uint16_t h) { return KyRectangleSet(x, y, w, h); }

// Takes plain integers so that expected values such as 65535 or -32768 are compared without being
// narrowed first.
void ExpectRect(const KyRectangle &p_rect, int x, int y, int w, int h) {
  EXPECT_EQ(p_rect.x, x);
  EXPECT_EQ(p_rect.y, y);
  EXPECT_EQ(p_rect.width, w);
  EXPECT_EQ(p_rect.height, h);
}

// The slice borrows the string's bytes, so the string must outlive the call it is passed to.
KyStringSlice Slice(const std::string &p_text) {
  return KyStringSliceMake(p_text.data(), static_cast<uint32_t>(p_text.size()));
}

TEST(GeometryRectangle, BuildsAndTestsContainment) {
  // Both corners belong to the rectangle and may come in any order: x runs from 5 to 10, which is
  // 6 wide, and y from 10 to 20, which is 11 high. A single point therefore gives a 1 by 1
  // rectangle.
  ExpectRect(KyRectangleFromPoints(10, 10, 5, 20), 5, 10, 6, 11);
  ExpectRect(KyRectangleFromPoints(-3, 4, -3, 4), -3, 4, 1, 1);
  KyRectangle32 t_wide = KyRectangleSet32(-100000, 5, 200000, 7);
  EXPECT_EQ(t_wide.x, -100000);
  EXPECT_EQ(t_wide.width, 200000);

  KyRectangle t_rect = Rect(10, 20, 5, 5);
  // Left and top are inside, right and bottom are not: with x = 10 and width 5 the last column
  // inside is 14, and 15 is out.
  EXPECT_TRUE(KyRectangleContainsPoint(t_rect, 10, 20));
  EXPECT_TRUE(KyRectangleContainsPoint(t_rect, 14, 24));
  EXPECT_FALSE(KyRectangleContainsPoint(t_rect, 15, 24));
  EXPECT_FALSE(KyRectangleContainsPoint(t_rect, 14, 25));
  EXPECT_FALSE(KyRectangleContainsPoint(t_rect, 9, 20));
  // The right edge is computed wide: no wrap at the top of the range.
  EXPECT_TRUE(KyRectangleContainsPoint(Rect(32000, 0, 2000, 1), 33000, 0));

  // The inner rectangle comes first. Equal rectangles contain each other, while an inner one
  // reaching 11 + 5 = 16 passes the outer edge at 15.
  EXPECT_TRUE(KyRectangleContainsRectangle(t_rect, t_rect));
  EXPECT_TRUE(KyRectangleContainsRectangle(Rect(11, 21, 4, 4), t_rect));
  EXPECT_FALSE(KyRectangleContainsRectangle(Rect(11, 21, 5, 4), t_rect));
  EXPECT_FALSE(KyRectangleContainsRectangle(Rect(9, 21, 2, 2), t_rect));
}

TEST(GeometryRectangle, MovesInsetsScalesAndCentres) {
  ExpectRect(KyRectangleOffset(Rect(1, 2, 3, 4), -5, 10), -4, 12, 3, 4);
  // An inset of 3 takes 6 off each size. The width goes from 10 to 4, and the height of 4 would
  // become -2 and is held at 0.
  ExpectRect(KyRectangleInset(Rect(0, 0, 10, 4), 3), 3, 3, 4, 0);
  ExpectRect(KyRectangleInset(Rect(0, 0, 10, 4), -2), -2, -2, 14, 8);
  // Growing by 1000 on each side would make the width 67000, beyond 16 bits, so it is held at
  // 65535. The height, 2004, fits.
  ExpectRect(KyRectangleInset(Rect(0, 0, 65000, 4), -1000), -1000, -1000, 65535, 2004);
  ExpectRect(KyRectangleScale(Rect(1, -2, 3, 4), 2), 2, -4, 6, 8);
  // A negative scale divides by its magnitude and truncates toward zero: 5 / 2 gives 2, -7 / 2
  // gives -3 and 9 / 2 gives 4. A scale of 0 gives an empty rectangle at the origin.
  ExpectRect(KyRectangleScale(Rect(5, -7, 9, 4), -2), 2, -3, 4, 2);
  ExpectRect(KyRectangleScale(Rect(5, -7, 9, 4), 0), 0, 0, 0, 0);
  // Half the spare room goes in front: (100 - 20) / 2 = 40 puts x at 50, and (51 - 10) / 2 = 20
  // puts y at 30.
  ExpectRect(KyRectangleCenterIn(Rect(10, 10, 100, 51), 20, 10), 50, 30, 20, 10);
  // Larger than the bounds: the shift rounds toward minus infinity.
  ExpectRect(KyRectangleCenterIn(Rect(0, 0, 10, 10), 13, 10), -2, 0, 13, 10);
}

TEST(GeometryRectangle, ConstrainsAndClampsToBounds) {
  // Constraining moves a rectangle and keeps its size: the right edge at 110 is pulled back to
  // 100, so x becomes 80, and the bottom edge at 105 puts y at 90.
  ExpectRect(KyRectangleConstrain(Rect(90, 95, 20, 10), 0, 0, 100, 100), 80, 90, 20, 10);
  ExpectRect(KyRectangleConstrain(Rect(-5, -5, 20, 10), 0, 0, 100, 100), 0, 0, 20, 10);
  // Larger than the bounds: left and top win.
  ExpectRect(KyRectangleConstrain(Rect(50, 50, 200, 10), 0, 0, 100, 100), 0, 50, 200, 10);

  // Clamping cuts instead of moving: x from -10 to 20 becomes 0 to 20, and y from 90 to 120
  // becomes 90 to 100.
  ExpectRect(KyRectangleClamp(Rect(-10, 90, 30, 30), 0, 0, 100, 100), 0, 90, 20, 10);
  ExpectRect(KyRectangleClamp(Rect(5, 5, 10, 10), 0, 0, 100, 100), 5, 5, 10, 10);
  // A rectangle wholly outside collapses to zero size on the nearest edge of the bounds.
  ExpectRect(KyRectangleClamp(Rect(-50, 10, 20, 10), 0, 0, 100, 100), 0, 10, 0, 10);
  ExpectRect(KyRectangleClamp(Rect(150, 120, 20, 10), 0, 0, 100, 100), 100, 100, 0, 0);
}

TEST(GeometryRectangle, IntersectsAndUnites) {
  KyRectangle t_a = Rect(0, 0, 10, 10);
  ExpectRect(KyRectangleIntersect(t_a, Rect(5, 5, 10, 10)), 5, 5, 5, 5);
  // For rectangles that do not meet, emptiness is what counts, so the position of the result is
  // not checked.
  KyRectangle t_disjoint = KyRectangleIntersect(t_a, Rect(20, 0, 5, 5));
  EXPECT_TRUE(KyRectangleIsEmpty(t_disjoint));
  // An empty operand comes back unchanged, position included, whichever side it is on.
  ExpectRect(KyRectangleIntersect(Rect(3, 4, 0, 9), t_a), 3, 4, 0, 9);
  ExpectRect(KyRectangleIntersect(t_a, Rect(7, 8, 9, 0)), 7, 8, 9, 0);

  ExpectRect(KyRectangleUnion(t_a, Rect(20, -5, 5, 5)), 0, -5, 25, 15);
  // An empty rectangle adds nothing to a union. Otherwise its position at 99,99 would stretch the
  // result.
  ExpectRect(KyRectangleUnion(Rect(99, 99, 0, 5), t_a), 0, 0, 10, 10);
  ExpectRect(KyRectangleUnion(t_a, Rect(99, 99, 5, 0)), 0, 0, 10, 10);
  // A bounding box wider than 16 bits is held at the largest size.
  ExpectRect(KyRectangleUnion(Rect(-32768, 0, 10, 10), Rect(32000, 0, 60000, 10)), -32768, 0, 65535, 10);
}

TEST(GeometryRectangle, SubtractsAWholeBand) {
  // The result must be one rectangle, so a piece can be taken off when it spans the full width or
  // height and reaches an edge. A hole in the middle leaves the rectangle whole.
  KyRectangle t_a = Rect(0, 0, 100, 50);
  ExpectRect(KyRectangleSubtract(t_a, Rect(0, 0, 100, 20)), 0, 20, 100, 30);   // top band
  ExpectRect(KyRectangleSubtract(t_a, Rect(0, 30, 100, 20)), 0, 0, 100, 30);   // bottom band
  ExpectRect(KyRectangleSubtract(t_a, Rect(0, 0, 40, 50)), 40, 0, 60, 50);     // left band
  ExpectRect(KyRectangleSubtract(t_a, Rect(70, 0, 30, 50)), 0, 0, 70, 50);     // right band
  ExpectRect(KyRectangleSubtract(t_a, Rect(10, 10, 10, 10)), 0, 0, 100, 50);   // no band
  // Covered completely, the rectangle has its top pushed to the lower edge of the other one, -10 +
  // 100 = 90, and its height held at 0.
  ExpectRect(KyRectangleSubtract(t_a, Rect(0, -10, 100, 100)), 0, 90, 100, 0);  // all of it
}

TEST(GeometryText, ParsesPointsAndRectangles) {
  int16_t l = 7, t = 7, r = 7, b = 7;
  // Spaces around the numbers are accepted.
  EXPECT_TRUE(KyRectangleParse(KyStringSliceFromCString("1, 2,3 ,-4"), l, t, r, b));
  EXPECT_EQ(l, 1);
  EXPECT_EQ(t, 2);
  EXPECT_EQ(r, 3);
  EXPECT_EQ(b, -4);
  // Both too few and too many numbers are refused, and the results of the last good parse stay in
  // place, as the check of l shows.
  EXPECT_FALSE(KyRectangleParse(KyStringSliceFromCString("1,2,3"), l, t, r, b));
  EXPECT_FALSE(KyRectangleParse(KyStringSliceFromCString("1,2,3,4,5"), l, t, r, b));
  EXPECT_EQ(l, 1);

  int16_t x = 9, y = 9;
  // Fractions are rounded, with halves away from zero: 1.5 gives 2 and -2.4 gives -2.
  EXPECT_TRUE(KyPointParse(KyStringSliceFromCString("1.5,-2.4"), x, y));
  EXPECT_EQ(x, 2);
  EXPECT_EQ(y, -2);
  for (const char *t_bad : {"1", "1,", "a,b", "1,2,3", ""}) {
    x = 9;
    EXPECT_FALSE(KyPointParse(KyStringSliceFromCString(t_bad), x, y)) << t_bad;
    EXPECT_EQ(x, 9) << t_bad;
  }
  // Values keep their low 16 bits.
  EXPECT_TRUE(KyPointParse(KyStringSliceFromCString("65537,-65536"), x, y));
  // 65537 is 65536 + 1, so 1 is left; -65536 is a whole multiple, so 0 is left.
  EXPECT_EQ(x, 1);
  EXPECT_EQ(y, 0);
}

// The grid switch and size are globals, so the fixture saves them before each test and puts them
// back afterwards.
class GeometryGrid : public ::testing::Test {
 protected:
  void SetUp() override {
    m_grid = Kygrid;
    m_size = Kygridsize;
  }
  void TearDown() override {
    Kygrid = m_grid;
    Kygridsize = m_size;
  }
  // KyGridSnap changes its argument in place. The by-value parameter serves as the copy to change
  // and return.
  static int16_t Snap(int16_t p_value) {
    KyGridSnap(p_value);
    return p_value;
  }
  bool m_grid;
  uint16_t m_size;
};

TEST_F(GeometryGrid, RoundsToTheGridWhileItIsOn) {
  Kygrid = true;
  Kygridsize = 4;
  // The results match adding half the grid size and truncating toward zero to a multiple of it: 6
  // + 2 = 8 stays 8, 5 + 2 = 7 drops to 4, and -7 + 2 = -5 goes to -4. Negative halves therefore
  // move up, as -6 to -4 shows.
  const int16_t kCases[][2] = {{5, 4}, {6, 8}, {-6, -4}, {0, 0}, {1, 0}, {2, 4}, {-1, 0}, {-3, 0}, {-7, -4}};
  for (const auto &t_case : kCases) EXPECT_EQ(Snap(t_case[0]), t_case[1]) << t_case[0];
  Kygridsize = 10;
  EXPECT_EQ(Snap(14), 10);
  EXPECT_EQ(Snap(15), 20);
  // A size of 0 leaves the value alone, which also keeps the snapping from dividing by zero.
  Kygridsize = 0;
  EXPECT_EQ(Snap(13), 13);
  Kygridsize = 4;
  Kygrid = false;
  EXPECT_EQ(Snap(5), 5);
}

std::string Format(const std::vector<KyPoint> &p_points) {
  KyEvalContext t_context;
  EXPECT_TRUE(KyPointListFormat(p_points.data(), static_cast<uint32_t>(p_points.size()), t_context));
  KyStringSlice t_text = t_context.getstring();
  return std::string(t_text.chars, t_text.length);
}

const KyPoint kSeparator = {kKyPointSeparator, kKyPointSeparator};

TEST(GeometryPointList, FormatsOneLinePerPoint) {
  EXPECT_EQ(Format({{1, 2}, kSeparator, {3, 4}}), "1,2\n\n3,4");
  EXPECT_EQ(Format({{-32767, 32767}}), "-32767,32767");
  EXPECT_EQ(Format({}), "");
  // The x value alone marks a separator, so the 5 beside it is ignored. Two separators are two
  // empty lines with one newline between them.
  EXPECT_EQ(Format({kSeparator, {kKyPointSeparator, 5}}), "\n");
  // "-32767,-32767" has 13 characters and its newline makes 14. The last line has no newline,
  // hence the minus 1.
  std::vector<KyPoint> t_many(5000, KyPoint{-32767, -32767});
  EXPECT_EQ(Format(t_many).size(), 5000u * 14 - 1);
  // A count whose text could not fit a value is refused before any point is
  // read.
  KyEvalContext t_context;
  // 0x20000000 points at up to 14 bytes each would need about 7.5 billion bytes, more than a
  // 32-bit length can express. The array behind the pointer holds just 5000 points, so reading by
  // this count would run past its end.
  EXPECT_FALSE(KyPointListFormat(t_many.data(), 0x20000000u, t_context));
}

// Keeps the parser's return value next to a copy of its points, because a false result can still
// come with a usable list.
struct Parsed {
  bool clean;
  std::vector<KyPoint> points;
};

Parsed Parse(const std::string &p_text) {
  // Must start as null: the parser treats the pointer as an old list to replace.
  KyPoint *t_points = nullptr;
  uint32_t t_count = 0;
  Parsed t_parsed;
  t_parsed.clean = KyPointListParse(t_points, t_count, Slice(p_text));
  t_parsed.points.assign(t_points, t_points + t_count);
  // The points have been copied into the vector, so the parser's block can go.
  KyMemoryFree(t_points);
  return t_parsed;
}

// Writes a separator as "|" and a point as "(x,y)", which keeps expected lists readable in the
// table below.
std::string Describe(const std::vector<KyPoint> &p_points) {
  std::string t_text;
  for (const KyPoint &t_point : p_points) {
    if (t_point.x == kKyPointSeparator)
      t_text += "|";
    else
      t_text += "(" + std::to_string(t_point.x) + "," + std::to_string(t_point.y) + ")";
  }
  return t_text;
}

TEST(GeometryPointList, ParsesLinesAndEmptyLinesAsSeparators) {
  // The clean field is the expected return value. A run of empty lines gives one separator, a
  // final newline after a point gives none, and one line may hold several points. Text without a
  // readable point still yields a lone separator, with a false result.
  struct Case {
    const char *text;
    bool clean;
    const char *points;
  } const kCases[] = {
      {"", true, ""},
      {"1,2\n3,4", true, "(1,2)(3,4)"},
      {"1,2\n\n3,4", false, "(1,2)|(3,4)"},
      {"1,2\n\n\n3,4\n", false, "(1,2)|(3,4)"},
      {"1,2\n\n", false, "(1,2)|"},
      {" -1 , +2 \n1.5,2.4", true, "(-1,2)(2,2)"},
      {"1,2,3,4", true, "(1,2)(3,4)"},
      {"a,b", false, "|"},
      {"1,2\n-x", false, "(1,2)|"},
      {"5x", false, "|"},
      {"1,2\nx\n5,6", true, "(1,2)(5,6)"},  // stray bytes after a point are skipped,
      {"-", false, "|"},
      {"7", false, "|"},
  };
  for (const Case &t_case : kCases) {
    Parsed t_parsed = Parse(t_case.text);
    EXPECT_EQ(t_parsed.clean, t_case.clean) << t_case.text;
    EXPECT_EQ(Describe(t_parsed.points), t_case.points) << t_case.text;
  }
}

TEST(GeometryPointList, ParsesLongTextAndReplacesTheOldList) {
  std::string t_text;
  // 3000 lines make the list grow well past a small first allocation.
  for (int i = 0; i < 3000; i++) t_text += std::to_string(i) + "," + std::to_string(-i) + "\n";
  KyPoint *t_points = nullptr;
  uint32_t t_count = 0;
  ASSERT_TRUE(KyPointListParse(t_points, t_count, Slice(t_text)));
  ASSERT_EQ(t_count, 3000u);
  EXPECT_EQ(t_points[2999].x, 2999);
  EXPECT_EQ(t_points[2999].y, -2999);
  // The text form reads back as the same list.
  KyEvalContext t_context;
  ASSERT_TRUE(KyPointListFormat(t_points, t_count, t_context));
  // The old list has already been written out as text, so the parser may replace it while reading
  // from the context.
  ASSERT_TRUE(KyPointListParse(t_points, t_count, t_context.getstring()));
  EXPECT_EQ(t_count, 3000u);
  // Empty text releases the old list and leaves null and a count of 0, so nothing remains to be
  // freed at the end.
  ASSERT_TRUE(KyPointListParse(t_points, t_count, KyStringSliceFromCString("")));
  EXPECT_EQ(t_points, nullptr);
  EXPECT_EQ(t_count, 0u);
}

TEST(GeometryPointList, OffsetSkipsSeparators) {
  std::vector<KyPoint> t_points = {{1, 2}, kSeparator, {-3, 4}};
  // The separator must pass through untouched. Adding 10 to its x would turn it into an ordinary
  // point.
  KyPointListOffset(t_points.data(), 3, 10, -10);
  EXPECT_EQ(Describe(t_points), "(11,-8)|(7,-6)");
}

TEST(GeometryDistance, MeasuresToPointsAndSegments) {
  EXPECT_EQ(KyPointDistanceSquared(0, 0, 3, 4), 25.0);
  // The result is 8589672450, more than 32 bits can hold, yet a double represents it exactly, so
  // the comparison needs no tolerance.
  EXPECT_EQ(KyPointDistanceSquared(-32768, -32768, 32767, 32767), 2.0 * 65535.0 * 65535.0);
  EXPECT_EQ(KySegmentDistanceSquared(5, 5, 5, 5, 8, 9), 25.0);    // a point
  // Outside the ends of the segment the nearest end counts, not the endless line through it: from
  // (-3, 4) to (0, 0) is 9 + 16 = 25.
  EXPECT_EQ(KySegmentDistanceSquared(0, 0, 10, 0, -3, 4), 25.0);  // before the first end
  EXPECT_EQ(KySegmentDistanceSquared(0, 0, 10, 0, 13, 4), 25.0);  // past the second end
  EXPECT_EQ(KySegmentDistanceSquared(0, 0, 10, 0, 5, 7), 49.0);   // beside the middle
  // The nearest point (2.5, 2.5) is truncated to (2, 2).
  EXPECT_EQ(KySegmentDistanceSquared(0, 0, 10, 10, 0, 5), 13.0);
}

TEST(GeometryDistance, NearMeansWithinHalfTheToleranceAndAMargin) {
  const KyPoint t_line[] = {{0, 0}, {100, 0}, {100, 100}};
  // Tolerance 4: threshold 2 * 2 + 16 = 20.
  EXPECT_TRUE(KyPointListNear(t_line, 3, 50, 4, 4));
  // A squared distance of 25 is above the threshold of 20, while 4 units away, as above, gives 16
  // and is near.
  EXPECT_FALSE(KyPointListNear(t_line, 3, 50, 5, 4));
  EXPECT_TRUE(KyPointListNear(t_line, 3, 104, 50, 4));
  // Tolerance 20 gives 10 * 10 + 16 = 116, which covers the squared distance of 100.
  EXPECT_TRUE(KyPointListNear(t_line, 3, 50, 10, 20));
  // A single point has no segment to measure against, so it is not near even to its own position.
  EXPECT_FALSE(KyPointListNear(t_line, 1, 0, 0, 100));
  EXPECT_FALSE(KyPointListNear(t_line, 0, 0, 0, 100));
}

TEST(GeometryPolygon, ContainsByTheEvenOddRule) {
  // The first point is repeated at the end to close the outline.
  const KyPoint t_square[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};
  EXPECT_TRUE(KyPointListContains(t_square, 5, 5, 5));
  EXPECT_FALSE(KyPointListContains(t_square, 5, 15, 5));
  EXPECT_FALSE(KyPointListContains(t_square, 5, -5, 5));
  EXPECT_FALSE(KyPointListContains(t_square, 5, 5, 15));
  EXPECT_FALSE(KyPointListContains(t_square, 1, 5, 5));
  // A triangle, whose slanted side needs the crossing point.
  const KyPoint t_triangle[] = {{0, 0}, {20, 20}, {0, 20}, {0, 0}};
  // At height 10 the slanted side is at x = 10, so 5 lies inside and 15 outside, although both are
  // within the bounding box.
  EXPECT_TRUE(KyPointListContains(t_triangle, 4, 5, 10));
  EXPECT_FALSE(KyPointListContains(t_triangle, 4, 15, 10));
  // The list is not closed for the caller: an open outline holds nothing
  // beyond its one crossing side.
  const KyPoint t_open[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  // The left side is missing here. The point still counts as inside because one side, at x = 10,
  // is crossed to its right, and one is odd.
  EXPECT_TRUE(KyPointListContains(t_open, 4, 5, 5));
}

TEST(GeometryPolygon, FarPointsDoNotWrapAround) {
  // Relative to the point, the left side lies 63999 away: beyond 16 bits.
  const KyPoint t_wide[] = {{-32000, 0}, {32000, 0}, {32000, 100}, {-32000, 100}, {-32000, 0}};
  EXPECT_TRUE(KyPointListContains(t_wide, 5, 31999, 50));
  EXPECT_TRUE(KyPointListContains(t_wide, 5, -31999, 50));
  EXPECT_FALSE(KyPointListContains(t_wide, 5, 32500, 50));
  EXPECT_EQ(t_wide[0].x, -32000);  // the list is left as it was
}

class GeometryOval : public ::testing::Test {
 protected:
  // Runs once, before the first outline is traced.
  static void SetUpTestSuite() { KyNumericInitialize(); }
  // Successive Outline calls hand the same pointer back in, so one block at most is left to free
  // here.
  void TearDown() override { KyMemoryFree(m_points); }
  // Returns a copy of the traced points after checking two rules that hold for these outlines: the
  // count stays within the fixed capacity, and no two neighbouring points are equal. Dropped
  // repeats are why the number of points can be far below the number of degrees.
  std::vector<KyPoint> Outline(const KyRectangle &p_rect, uint16_t p_radius, int32_t p_start, int32_t p_arc) {
    uint32_t t_count = 0;
    EXPECT_TRUE(KyOvalOutline(m_points, t_count, p_rect, p_radius, p_start, p_arc));
    EXPECT_LE(t_count, kKyOvalOutlineCapacity);
    std::vector<KyPoint> t_points(m_points, m_points + t_count);
    for (size_t i = 1; i < t_points.size(); i++)
      EXPECT_FALSE(t_points[i].x == t_points[i - 1].x && t_points[i].y == t_points[i - 1].y) << i;
    return t_points;
  }
  static bool Has(const std::vector<KyPoint> &p_points, int x, int y) {
    for (const KyPoint &t_point : p_points)
      if (t_point.x == x && t_point.y == y) return true;
    return false;
  }
  KyPoint *m_points = nullptr;
};

TEST_F(GeometryOval, TracesTheEllipseFromThreeOClock) {
  // The radius of 1000 is larger than the rectangle allows and gives a plain ellipse, and an arc
  // of 0 means the full turn. With 101 pixels the coordinates run from 0 to 100 and the centre is
  // 50.
  std::vector<KyPoint> t_points = Outline(Rect(0, 0, 101, 101), 1000, 0, 0);
  ASSERT_FALSE(t_points.empty());
  EXPECT_EQ(t_points[0].x, 100);
  EXPECT_EQ(t_points[0].y, 50);
  EXPECT_TRUE(Has(t_points, 50, 0));
  EXPECT_TRUE(Has(t_points, 0, 50));
  EXPECT_TRUE(Has(t_points, 50, 100));
  for (const KyPoint &t_point : t_points) {
    EXPECT_TRUE(KyRectangleContainsPoint(Rect(0, 0, 101, 101), t_point.x, t_point.y));
    int dx = t_point.x - 50, dy = t_point.y - 50;
    // The radius is 50, so its square is 2500. A slack of 120 allows for rounding to whole pixels,
    // about 1.2 pixels of radius.
    EXPECT_NEAR(dx * dx + dy * dy, 2500, 120);
  }
  // Moved with its rectangle.
  std::vector<KyPoint> t_moved = Outline(Rect(-20, 30, 101, 101), 1000, 0, 0);
  // A shift does not alter which neighbours coincide, so both outlines have the same length and
  // can be compared by index.
  ASSERT_EQ(t_moved.size(), t_points.size());
  EXPECT_EQ(t_moved[10].x, t_points[10].x - 20);
  EXPECT_EQ(t_moved[10].y, t_points[10].y + 30);
}

TEST_F(GeometryOval, ASmallRadiusRoundsTheCornersOnly) {
  std::vector<KyPoint> t_points = Outline(Rect(0, 0, 201, 101), 10, 0, 0);
  // The trace begins on the right edge at the end of the top-right corner's arc, 10 below the top,
  // and not at half height as for the ellipse.
  EXPECT_EQ(t_points[0].x, 200);
  EXPECT_EQ(t_points[0].y, 10);
  EXPECT_TRUE(Has(t_points, 10, 0));    // the top-left corner's arc meets the top edge
  EXPECT_TRUE(Has(t_points, 190, 0));   // the top-right corner's arc meets the top edge
  EXPECT_TRUE(Has(t_points, 0, 90));    // the bottom-left corner's arc meets the left edge
  for (const KyPoint &t_point : t_points)
    EXPECT_TRUE(KyRectangleContainsPoint(Rect(0, 0, 201, 101), t_point.x, t_point.y));
}

TEST_F(GeometryOval, DegreesOutsideTheArcGoToTheCentre) {
  // S = 90, A = 270: degrees 90 ... 360 (so 0 too); 1 ... 89 are the centre.
  std::vector<KyPoint> t_points = Outline(Rect(0, 0, 101, 101), 1000, 90, 270);
  ASSERT_GE(t_points.size(), 3u);
  EXPECT_EQ(t_points[0].x, 100);
  EXPECT_EQ(t_points[0].y, 50);
  // The 89 degrees outside the arc all land on the centre, and dropping repeats folds them into
  // one point. Index 2 is therefore degree 90, the top of the circle.
  EXPECT_EQ(t_points[1].x, 50);
  EXPECT_EQ(t_points[1].y, 50);
  EXPECT_EQ(t_points[2].x, 50);
  EXPECT_EQ(t_points[2].y, 0);

  // An arc of 360 or more, a start beyond 360 and a start below 0 all name
  // whole degrees.
  std::vector<KyPoint> t_full = Outline(Rect(0, 0, 101, 101), 1000, 0, 0);
  EXPECT_EQ(Outline(Rect(0, 0, 101, 101), 1000, 0, 400).size(), t_full.size());
  // 450 - 360 = 90, so this is the same arc as above; likewise -270 + 360 = 90 below.
  std::vector<KyPoint> t_wrapped = Outline(Rect(0, 0, 101, 101), 1000, 450, 270);
  EXPECT_EQ(t_wrapped.size(), t_points.size());
  std::vector<KyPoint> t_negative = Outline(Rect(0, 0, 101, 101), 1000, -270, 270);
  EXPECT_EQ(t_negative.size(), t_points.size());
  // A clockwise arc names the same degrees as the counterclockwise one.
  EXPECT_EQ(Outline(Rect(0, 0, 101, 101), 1000, 360, -270).size(), t_points.size());
}

TEST_F(GeometryOval, DegenerateRectanglesGiveFewPoints) {
  // Even a rectangle without size gives at least one point, so callers may read the first.
  std::vector<KyPoint> t_empty = Outline(Rect(5, 5, 0, 0), 1000, 0, 0);
  EXPECT_FALSE(t_empty.empty());
  // In a single pixel the whole turn falls on one point, and dropping repeats leaves just that.
  std::vector<KyPoint> t_dot = Outline(Rect(5, 5, 1, 1), 1000, 0, 0);
  ASSERT_EQ(t_dot.size(), 1u);
  EXPECT_EQ(t_dot[0].x, 5);
  EXPECT_EQ(t_dot[0].y, 5);
}

TEST(GeometryMask, FindsTheLowestRunOfBits) {
  // The shift is the index of the lowest set bit and the width is the length of the run that
  // starts there. In 0xB, binary 1011, the run is 2 bits and the separate bit 3 is ignored. An
  // empty mask gives shift 32 and width 0, and a full one has width 32.
  struct Case {
    uint32_t mask;
    uint32_t shift;
    uint32_t width;
  } const kCases[] = {{0xFF00, 8, 8},     {0, 32, 0},        {0x80000000u, 31, 1}, {0xFFFFFFFFu, 0, 32},
                      {0xB, 0, 2},        {0xF800, 11, 5},   {0x7E0, 5, 6},        {0x1F, 0, 5},
                      {0xF0F0, 4, 4}};
  for (const Case &t_case : kCases) {
    // The starting value 99 occurs in no case, so a result that is never written shows up.
    uint32_t t_shift = 99, t_width = 99;
    KyMaskShift(t_case.mask, t_shift, t_width);
    EXPECT_EQ(t_shift, t_case.shift) << std::hex << t_case.mask;
    EXPECT_EQ(t_width, t_case.width) << std::hex << t_case.mask;
  }
}

TEST(GeometryStack, ScreenRectangleIsTheStacksPlacementAndNoneWithoutAStack) {
  struct Offset : KyStackScreenPlacement {
    bool rectangletoscreen(KyStack *, const KyRectangle &p_rect, KyRectangle &r_rect) override {
      r_rect = KyRectangleOffset(p_rect, 100, 200);
      return true;
    }
  } t_offset;
  KySeamOverride<KyStackScreenPlacement> t_use(t_offset);
  KyRectangle t_out = Rect(0, 0, 0, 0);
  // A made-up non-null address. The replacement placement ignores the stack, so it is not
  // dereferenced.
  KyStack *t_stack = reinterpret_cast<KyStack *>(static_cast<uintptr_t>(16));
  EXPECT_TRUE(KyStackRectangleToScreen(t_stack, Rect(1, 2, 3, 4), t_out));
  ExpectRect(t_out, 101, 202, 3, 4);
  // The replacement would return true for this call as well, so the false result shows that a null
  // stack is turned away before the placement is asked.
  EXPECT_FALSE(KyStackRectangleToScreen(nullptr, Rect(1, 2, 3, 4), t_out));
}

}  // namespace
