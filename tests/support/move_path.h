// The points of a move's path, allocated as KyScreen::addmove takes them
// (it owns and frees them).
#ifndef KY_TESTS_SUPPORT_MOVE_PATH_H
#define KY_TESTS_SUPPORT_MOVE_PATH_H

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>

#include "core/memory.h"
#include "core/screen_types.h"

inline KyPoint *NewMovePath(std::initializer_list<KyPoint> p_points) {
  KyPoint *t_points;
  EXPECT_TRUE(KyMemoryNewArray(p_points.size(), t_points));
  uint32_t i = 0;
  for (const KyPoint &t_point : p_points) t_points[i++] = t_point;
  return t_points;
}

#endif
