// Vector paths: the fixed-point coordinates each builder produces, the arc
// segments, the shared empty path and the reuse of the shape builders'
// blocks.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/geometry.h"
#include "graphics/vector_path.h"

namespace {

struct Path {
  std::vector<uint8_t> commands;
  std::vector<std::pair<int32_t, int32_t>> points;
};

Path Read(const KyVectorPath *p_path) {
  Path t_out;
  uint32_t t_commands = 0, t_points = 0;
  KyVectorPathCountPoints(p_path, t_commands, t_points);
  for (uint32_t i = 0; i < t_commands; i++) t_out.commands.push_back(p_path->commands[i]);
  for (uint32_t i = 0; i < t_points; i++) t_out.points.push_back({p_path->points[2 * i], p_path->points[2 * i + 1]});
  return t_out;
}

typedef std::vector<std::pair<int32_t, int32_t>> Points;
const uint8_t M = kKyVectorPathMove, L = kKyVectorPathLine, C = kKyVectorPathCubic, Z = kKyVectorPathClose,
              E = kKyVectorPathEnd;

TEST(VectorPath, RectanglesOnEdgesAndOnPixelCentres) {
  KyVectorPath *t_plain = KyVectorPathCreateRectangle({10, 20, 5, 3}, false);
  Path t_read = Read(t_plain);
  EXPECT_EQ(t_read.commands, (std::vector<uint8_t>{M, L, L, L, Z, E}));
  EXPECT_EQ(t_read.points, (Points{{2560, 5120}, {3840, 5120}, {3840, 5888}, {2560, 5888}}));
  KyVectorPathRelease(t_plain);
  KyVectorPath *t_offset = KyVectorPathCreateRectangle({10, 20, 5, 3}, true);
  EXPECT_EQ(Read(t_offset).points, (Points{{2688, 5248}, {3712, 5248}, {3712, 5760}, {2688, 5760}}));
  KyVectorPathRelease(t_offset);
}

TEST(VectorPath, RoundRectanglesFallBackAndClampTheirRadius) {
  KyVectorPath *t_rect = KyVectorPathCreateRectangle({0, 0, 40, 20}, false);
  const Path t_square = Read(t_rect);
  KyVectorPathRelease(t_rect);
  KyVectorPath *t_zero = KyVectorPathCreateRoundRect({0, 0, 40, 20}, 0, false);
  EXPECT_EQ(Read(t_zero).points, t_square.points);
  KyVectorPathRelease(t_zero);
  // Radius 50 on a 40 x 20 box: corners of half the width and half the
  // height, so the first point sits at the horizontal centre.
  KyVectorPath *t_big = KyVectorPathCreateRoundRect({0, 0, 40, 20}, 50, false);
  const Path t_read = Read(t_big);
  EXPECT_EQ(t_read.commands, (std::vector<uint8_t>{M, C, L, C, L, C, L, C, Z, E}));
  EXPECT_EQ(t_read.points[0], std::make_pair(40 * 128, 0));
  EXPECT_EQ(t_read.points[3], std::make_pair(80 * 128, 20 * 128)) << "the right edge at half the height";
  KyVectorPathRelease(t_big);
  EXPECT_EQ(Read(KyVectorPathCreateRoundRect({0, 0, 1, 9}, 4, true)).commands, (std::vector<uint8_t>{E}));
}

TEST(VectorPath, ArcsAreCutAtQuarterMarks) {
  // 100 degrees from 350: 10 degrees to 360, then a quarter from 0 to 90.
  const KyRectangle t_box = {0, 0, 100, 100};
  KyVectorPath *t_arc = KyVectorPathCreateArc(t_box, 350, 100, false);
  Path t_read = Read(t_arc);
  EXPECT_EQ(t_read.commands, (std::vector<uint8_t>{M, C, C, E}));
  // The second segment ends at 90 degrees: the top centre.
  EXPECT_EQ(t_read.points.back(), std::make_pair(100 * 128, 0));
  EXPECT_EQ(t_read.points[3], std::make_pair(200 * 128, 100 * 128)) << "the first segment ends at 3 o'clock";
  // The quarter's first control point lies kappa of the radius above it.
  EXPECT_EQ(t_read.points[4], std::make_pair(200 * 128, (100 - 100 * 36195 / 65536) * 128));
  KyVectorPathRelease(t_arc);

  KyVectorPath *t_full = KyVectorPathCreateArc(t_box, 0, 360, false);
  EXPECT_EQ(Read(t_full).commands, (std::vector<uint8_t>{M, C, C, C, C, Z, E}));
  KyVectorPathRelease(t_full);
  KyVectorPath *t_open = KyVectorPathCreateArc(t_box, 0, 359, false);
  EXPECT_EQ(Read(t_open).commands, (std::vector<uint8_t>{M, C, C, C, C, E}));
  KyVectorPathRelease(t_open);
  // Off the quarter marks a whole turn takes five segments.
  KyVectorPath *t_five = KyVectorPathCreateArc(t_box, 10, 360, false);
  EXPECT_EQ(Read(t_five).commands, (std::vector<uint8_t>{M, C, C, C, C, C, Z, E}));
  KyVectorPathRelease(t_five);
  KyVectorPath *t_pie = KyVectorPathCreatePie(t_box, 10, 720, false);
  const Path t_pie_read = Read(t_pie);
  EXPECT_EQ(t_pie_read.commands, (std::vector<uint8_t>{M, C, C, C, C, C, L, Z, E}));
  EXPECT_EQ(t_pie_read.points.back(), std::make_pair(100 * 128, 100 * 128));
  KyVectorPathRelease(t_pie);
  EXPECT_EQ(KyVectorPathCreateArc(t_box, 0, 0, false), KyVectorPathCreateEmpty());
}

TEST(VectorPath, PolygonsStartASubpathAfterEachSeparator) {
  const KyPoint t_points[] = {{0, 0}, {10, 0}, {10, 10}, {kKyPointSeparator, 0}, {20, 20}, {30, 20}};
  KyVectorPath *t_path = KyVectorPathCreatePolygons(t_points, 6, true);
  const Path t_read = Read(t_path);
  EXPECT_EQ(t_read.commands, (std::vector<uint8_t>{M, L, L, M, L, Z, E}));
  EXPECT_EQ(t_read.points[3], std::make_pair(20 * 256 + 128, 20 * 256 + 128));
  KyVectorPathRelease(t_path);
  KyVectorPath *t_polygon = KyVectorPathCreatePolygon(t_points, 3, false);
  EXPECT_EQ(Read(t_polygon).commands, (std::vector<uint8_t>{M, L, L, Z, E}));
  KyVectorPathRelease(t_polygon);
}

TEST(VectorPath, ShapeBuildersReuseOnlyAReleasedBlock) {
  KyVectorPath *t_first = KyVectorPathCreateRectangle({0, 0, 4, 4}, false);
  KyVectorPath *t_second = KyVectorPathCreateRectangle({1, 1, 4, 4}, false);
  EXPECT_NE(t_first, t_second) << "a held path is never overwritten";
  EXPECT_EQ(Read(t_first).points[0], std::make_pair(0, 0));
  KyVectorPathRelease(t_first);
  KyVectorPathRelease(t_second);
  KyVectorPath *t_third = KyVectorPathCreateRectangle({2, 2, 4, 4}, false);
  KyVectorPathRelease(t_third);
  KyVectorPath *t_fourth = KyVectorPathCreateRectangle({3, 3, 4, 4}, false);
  EXPECT_EQ(t_third, t_fourth) << "a released block is used again";
  KyVectorPathRelease(t_fourth);
}

// The empty path is shared by every thread without being written, and a
// path released on several threads at once is freed exactly once
// (the sanitizers see a double free or a leak).
TEST(VectorPath, CountsHoldAcrossThreads) {
  const KyPoint t_points[] = {{0, 0}, {5, 5}, {9, 0}};
  KyVectorPath *t_path = KyVectorPathCreatePolygon(t_points, 3, false);
  const int kThreads = 4, kRounds = 2000;
  for (int i = 0; i < kThreads * kRounds; i++) KyVectorPathRetain(t_path);
  std::vector<std::thread> t_threads;
  for (int i = 0; i < kThreads; i++)
    t_threads.emplace_back([&] {
      for (int j = 0; j < kRounds; j++) {
        KyVectorPathRelease(KyVectorPathRetain(KyVectorPathCreateEmpty()));
        KyVectorPathRelease(t_path);
      }
    });
  for (std::thread &t_thread : t_threads) t_thread.join();
  EXPECT_EQ(t_path->references.load(), 1);
  EXPECT_EQ(KyVectorPathCreateEmpty()->references.load(), 1) << "the shared empty path is never counted";
  KyVectorPathRelease(t_path);
}

}  // namespace
