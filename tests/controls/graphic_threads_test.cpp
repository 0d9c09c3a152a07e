// Graphics drawn by several threads at once, as the render workers draw
// tiles: a regular polygon (whose vertices the main thread keeps) and a
// polygon with markers (whose marker points drawing moves only in a copy)
// come out the same in every thread, and the graphic is unchanged. Run it
// under ThreadSanitizer (make tsan) to see that drawing writes nothing the
// threads share.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "controls/graphic.h"
#include "core/eval_context.h"
#include "core/threads.h"
#include "graphics/gfx.h"
#include "graphics/gfx_draw_context.h"
#include "support/script_harness.h"

namespace {

void Set(KyObject *p_object, KyPropertyCode p_which, const char *p_value) {
  KyEvalContext t_value;
  t_value.setstaticcstring(p_value);
  EXPECT_EQ(p_object->setprop(0, p_which, t_value, false), kKyExecStatusNormal) << p_which << " " << p_value;
}

std::string Get(KyObject *p_object, KyPropertyCode p_which, bool p_effective) {
  KyEvalContext t_value;
  p_object->getprop(0, p_which, t_value, p_effective);
  return t_value.ensurestring() ? std::string(t_value.getstring().chars, t_value.getstring().length) : "";
}

std::vector<uint32_t> Render(std::vector<KyGraphic *> &p_graphics) {
  std::vector<uint32_t> t_pixels(160 * 120, 0xFFFFFFFFu);
  KyGfxDrawContext t_context(160, 120, 160 * 4, t_pixels.data(), true);
  for (KyGraphic *t_graphic : p_graphics) t_graphic->draw(&t_context, {0, 0, 160, 120}, false, false);
  return t_pixels;
}

TEST(GraphicThreads, WorkersDrawTheSameGraphicsAlike) {
  KyScriptHarness t_harness;
  KyGfxInitialize();
  KyRenderLocksCreate();
  KyGraphic *t_regular = KyGraphicNew(nullptr);
  Set(t_regular, kKyPropertyStyle, "regular");
  t_regular->setrect({10, 10, 70, 60});
  Set(t_regular, kKyPropertyPolySides, "7");
  Set(t_regular, kKyPropertyFilled, "true");
  KyGraphic *t_marked = KyGraphicNew(nullptr);
  Set(t_marked, kKyPropertyStyle, "polygon");
  Set(t_marked, kKyPropertyPoints, "90,20\n150,30\n120,100\n90,20");
  Set(t_marked, kKyPropertyMarkerPoints, "-3,-3\n3,-3\n3,3\n-3,3\n-3,-3");
  Set(t_marked, kKyPropertyMarkerFilled, "true");
  std::vector<KyGraphic *> t_graphics = {t_regular, t_marked};
  const std::string t_vertices = Get(t_regular, kKyPropertyPoints, true);
  const std::string t_marks = Get(t_marked, kKyPropertyMarkerPoints, false);
  const std::vector<uint32_t> t_expected = Render(t_graphics);

  std::vector<std::vector<uint32_t>> t_results(4);
  std::vector<std::thread> t_threads;
  for (size_t i = 0; i < t_results.size(); i++)
    t_threads.emplace_back([&, i] {
      for (int j = 0; j < 20; j++) t_results[i] = Render(t_graphics);
    });
  for (std::thread &t_thread : t_threads) t_thread.join();
  for (const std::vector<uint32_t> &t_result : t_results) EXPECT_TRUE(t_result == t_expected);
  EXPECT_EQ(Get(t_regular, kKyPropertyPoints, true), t_vertices);
  EXPECT_EQ(Get(t_marked, kKyPropertyMarkerPoints, false), t_marks) << "the marker points are as they were";
  delete t_regular;
  delete t_marked;
  KyRenderLocksRelease();
}

}  // namespace
