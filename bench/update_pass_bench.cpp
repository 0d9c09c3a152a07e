// The update pass into an offscreen window: a stack of 200 controls built,
// opened and drawn to its first frame, and one control moved 1,000 times
// with the screen unlocked, one pass (one frame) a move. Reported as frames
// a second and the pixels redrawn a frame.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/redraw.h"
#include "core/screen.h"
#include "graphics/draw_context.h"
#include "graphics/gfx.h"
#include "objects/card.h"
#include "objects/control.h"
#include "objects/dispatcher.h"
#include "objects/stack.h"
#include "objects/stack_list.h"
#include "program/wiring.h"
#include "support/offscreen_surface.h"
#include "support/script_harness.h"

namespace {

constexpr uint16_t kWidth = 800;
constexpr uint16_t kHeight = 600;
constexpr int kControls = 200;
constexpr int kMoves = 1000;

using Box = KyFilledBox;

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
      stack->appendcontrol(t_box);
      card->newcontrol(t_box);
      boxes.push_back(t_box);
    }
    stack->setmode(kKyStackModeToplevel);
    stack->open();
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
  for (auto _ : state) {
    OpenStack t_open(t_platform);
    benchmark::DoNotOptimize(t_platform.surface(*t_open.stack)->pixel(0, 0));
  }
  state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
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
  state.counters["frames/s"] = benchmark::Counter(t_frames, benchmark::Counter::kIsRate);
  state.counters["px/frame"] = double(t_area) / t_frames;
}
BENCHMARK(BM_MoveOneControl1000Times)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
