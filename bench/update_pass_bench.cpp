// The update pass into an offscreen window: a stack of 200 controls built,
// opened and drawn to its first frame, and one control moved 1,000 times
// with the screen unlocked, one pass (one frame) a move. Reported as frames
// a second and the pixels redrawn a frame. Each run checks that the frames
// were drawn (the first frame covers the window, each move redraws pixels
// and the moved box shows where it went); a run that drew nothing says so
// and the program exits with 1.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/eval_context.h"
#include "core/redraw.h"
#include "core/screen.h"
#include "graphics/draw_context.h"
#include "graphics/gfx.h"
#include "objects/card.h"
#include "objects/control.h"
#include "objects/dispatcher.h"
#include "objects/stack.h"
#include "objects/stack_list.h"
#include "script/keyword_codes.h"
#include "program/wiring.h"
#include "support/offscreen_surface.h"
#include "support/script_harness.h"

namespace {

constexpr uint16_t kWidth = 800;
constexpr uint16_t kHeight = 600;
constexpr int kControls = 200;
constexpr int kMoves = 1000;

using Box = KyFilledBox;

// Opaque red, the boxes' back colour; the card behind them is not red.
constexpr uint32_t kBoxPixel = 0xFFFF0000u;

// Set when a run did not do its work.
bool g_failed = false;

void Fail(benchmark::State &x_state, const char *p_bench, const std::string &p_why) {
  g_failed = true;
  fprintf(stderr, "%s: %s\n", p_bench, p_why.c_str());
  x_state.SkipWithError(p_why.c_str());
}

// The engine's state for one benchmark: a screen, a dispatcher and the
// list of open stacks.
class Engine {
 public:
  Engine() {
    // The program's wiring, once: the update pass reaches the stacks
    // through it.
    static const bool s_wired = (KyProgramWire(), true);
    (void)s_wired;
    KyGfxInitialize();
    Kyscreen = &m_screen;
    Kydispatcher = new KyDispatcher();
    Kystacks = &m_stacks;
  }
  ~Engine() {
    delete Kydispatcher;
    Kydispatcher = nullptr;
    Kystacks = nullptr;
    Kyscreen = nullptr;
  }

 private:
  KyScriptHarness m_harness;
  KyScreen m_screen;
  KyStackList m_stacks;
};

// 200 boxes of 40 x 30 in rows of 20 on an 800 x 600 card, open in an
// offscreen window, drawn to the first frame.
struct OpenStack {
  explicit OpenStack(KyOffscreenWindowPlatform &x_platform) : platform(x_platform) {
    stack = new KyStack();
    stack->setname("Bench");
    stack->setparent(Kydispatcher);
    Kydispatcher->appendstack(stack);
    stack->getrect() = KyRectangle{0, 0, kWidth, kHeight};
    card = new KyCard();
    card->setidfield(stack->newid());
    card->getrect() = KyRectangle{0, 0, kWidth, kHeight};
    stack->appendcard(card);
    for (int i = 0; i < kControls; i++) {
      Box *t_box = new Box();
      t_box->setidfield(stack->newid());
      t_box->setrect(KyRectangle{int16_t((i % 20) * 40), int16_t((i / 20) * 30), 36, 26});
      KyEvalContext t_red;
      t_red.setstaticcstring("255,0,0");
      t_box->setprop(0, kKyPropertyBackColor, t_red, false);
      stack->appendcontrol(t_box);
      card->newcontrol(t_box);
      boxes.push_back(t_box);
    }
    stack->setmode(kKyStackModeToplevel);
    // The object base's open: the offscreen platform gives the window
    // below, as the stack view tests do.
    stack->KyObject::open();
    card->open();
    Kystacks->add(stack);
    platform.attach(*stack, kWidth, kHeight);
    stack->setrequestedrect(stack->getrect());
    KyRedrawUpdateScreen();
  }
  ~OpenStack() {
    Kystacks->remove(stack);
    platform.detach(*stack);
    while (card->isopen()) card->close();
    while (stack->isopen()) stack->close();
    Kydispatcher->removestack(stack);
    delete stack;
  }
  KyOffscreenWindowPlatform &platform;
  KyStack *stack;
  KyCard *card;
  std::vector<Box *> boxes;
};

void BM_OpenStackToFirstFrame(benchmark::State &state) {
  Engine t_engine;
  KyOffscreenWindowPlatform t_platform;
  t_platform.setrecording(false);
  uint64_t t_before = t_platform.redrawnarea();
  bool t_drawn = true;
  for (auto _ : state) {
    OpenStack t_open(t_platform);
    // The first box's middle shows it, the gap beside it the card.
    const KyOffscreenSurface *t_surface = t_platform.surface(*t_open.stack);
    t_drawn = t_drawn && t_open.stack->isopen() && t_open.stack->haswindow() && t_surface != nullptr &&
              t_surface->pixel(18, 13) == kBoxPixel && t_surface->pixel(38, 13) != kBoxPixel;
  }
  const double t_frames = double(state.iterations());
  const double t_area = double(t_platform.redrawnarea() - t_before) / t_frames;
  if (t_area < double(kWidth) * kHeight || !t_drawn)
    return Fail(state, "BM_OpenStackToFirstFrame",
                "the stack did not open in its window or its first frame was not drawn (" +
                    std::to_string(long(t_area)) + " px a frame)");
  state.counters["frames/s"] = benchmark::Counter(t_frames, benchmark::Counter::kIsRate);
  state.counters["px/frame"] = t_area;
}
BENCHMARK(BM_OpenStackToFirstFrame)->Unit(benchmark::kMillisecond);

void BM_MoveOneControl1000Times(benchmark::State &state) {
  Engine t_engine;
  KyOffscreenWindowPlatform t_platform;
  t_platform.setrecording(false);
  OpenStack t_open(t_platform);
  Box *t_box = t_open.boxes[kControls / 2];
  const KyRectangle t_home = t_box->getrect();
  uint64_t t_area = 0;
  for (auto _ : state) {
    uint64_t t_before = t_platform.redrawnarea();
    for (int i = 0; i < kMoves; i++) {
      KyRectangle t_rect = t_home;
      t_rect.x = int16_t(t_home.x + (i % 200));
      t_box->setrectandinvalidate(t_rect, false);
      KyRedrawUpdateScreen();
    }
    t_area += t_platform.redrawnarea() - t_before;
  }
  const double t_frames = double(state.iterations()) * kMoves;
  // The last move left the box at home plus 199: its middle is red there and
  // its old place (a gap between boxes) shows the card again.
  const KyOffscreenSurface *t_surface = t_platform.surface(*t_open.stack);
  const uint32_t t_x = uint32_t(t_home.x + (kMoves - 1) % 200 + t_home.width / 2);
  const uint32_t t_y = uint32_t(t_home.y + t_home.height / 2);
  if (t_area == 0 || t_surface == nullptr || t_surface->pixel(t_x, t_y) != kBoxPixel ||
      t_surface->pixel(uint32_t(t_home.x + t_home.width + 2), t_y) == kBoxPixel)
    return Fail(state, "BM_MoveOneControl1000Times",
                "the moves were not drawn (" + std::to_string(long(double(t_area) / t_frames)) + " px a frame)");
  state.counters["frames/s"] = benchmark::Counter(t_frames, benchmark::Counter::kIsRate);
  state.counters["px/frame"] = double(t_area) / t_frames;
}
BENCHMARK(BM_MoveOneControl1000Times)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return g_failed ? 1 : 0;
}
