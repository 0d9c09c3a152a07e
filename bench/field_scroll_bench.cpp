// Scrolling a 100,000-line field (DejaVu Sans 12, a vertical scrollbar)
// from top to bottom by pages, in an offscreen window: the page scrolls
// alone, and each page scroll followed by the update pass that draws the
// new page. Reported as page scrolls a second.
#include <benchmark/benchmark.h>

#include <string>

#include "core/eval_context.h"
#include "core/redraw.h"
#include "core/screen.h"
#include "graphics/gfx.h"
#include "objects/card.h"
#include "objects/dispatcher.h"
#include "objects/stack.h"
#include "objects/stack_list.h"
#include "objects/text_styles.h"
#include "program/wiring.h"
#include "support/offscreen_surface.h"
#include "support/script_harness.h"
#include "text/field.h"

namespace {

constexpr uint16_t kWidth = 400;
constexpr uint16_t kHeight = 400;
constexpr int kLines = 100000;

void Set(KyObject *p_object, KyPropertyCode p_which, const std::string &p_value) {
  KyEvalContext t_value;
  t_value.copychars(p_value.data(), static_cast<uint32_t>(p_value.size()));
  p_object->setprop(0, p_which, t_value, false);
}

// A stack with one card holding the field, open in an offscreen window.
class FieldStack {
 public:
  explicit FieldStack(KyOffscreenWindowPlatform &x_platform) : m_platform(x_platform) {
    static const bool s_wired = (KyProgramWire(), true);
    (void)s_wired;
    KyGfxInitialize();
    Kyscreen = &m_screen;
    Kydispatcher = new KyDispatcher();
    Kystacks = &m_stacks;
    m_stack = new KyStack();
    m_stack->setparent(Kydispatcher);
    Kydispatcher->appendstack(m_stack);
    m_stack->getrect() = KyRectangle{0, 0, kWidth, kHeight};
    m_card = new KyCard();
    m_card->setidfield(m_stack->newid());
    m_card->getrect() = KyRectangle{0, 0, kWidth, kHeight};
    m_stack->appendcard(m_card);
    m_stack->setcurrentcardonly(m_card);
    field = new KyField();
    field->setidfield(m_stack->newid());
    field->setrect(KyRectangle{10, 10, 380, 380});
    field->setfontattrs("DejaVu Sans", 12, kKyTextStylePlain);
    m_stack->appendcontrol(field);
    m_card->newcontrol(field);
    field->setparent(m_card);
    m_stack->setmode(kKyStackModeToplevel);
    m_stack->KyObject::open();
    m_card->open();
    m_stacks.add(m_stack);
    m_platform.attach(*m_stack, kWidth, kHeight);
    m_stack->setrequestedrect(m_stack->getrect());
    std::string t_text;
    for (int i = 1; i <= kLines; i++) t_text += "Line " + std::to_string(i) + " of the long field\n";
    Set(field, kKyPropertyText, t_text);
    Set(field, kKyPropertyVScrollbar, "true");
    KyRedrawUpdateScreen();
  }
  ~FieldStack() {
    m_stacks.remove(m_stack);
    m_platform.detach(*m_stack);
    while (m_card->isopen()) m_card->close();
    while (m_stack->isopen()) m_stack->close();
    delete Kydispatcher;
    Kydispatcher = nullptr;
    Kystacks = nullptr;
    Kyscreen = nullptr;
  }

  // From the top to the bottom by pages; answers the pages scrolled.
  int64_t scrolldown(bool p_draw) {
    Set(field, kKyPropertyVScroll, "0");
    if (p_draw) KyRedrawUpdateScreen();
    int64_t t_pages = 0;
    for (int32_t t_last = -1; field->getvscrolloffset() != t_last; t_pages++) {
      t_last = field->getvscrolloffset();
      field->scrollkey(51, false);
      if (p_draw) KyRedrawUpdateScreen();
    }
    return t_pages;
  }

  KyField *field = nullptr;

 private:
  KyScriptHarness m_harness;
  KyScreen m_screen;
  KyStackList m_stacks;
  KyOffscreenWindowPlatform &m_platform;
  KyStack *m_stack = nullptr;
  KyCard *m_card = nullptr;
};

void Scroll(benchmark::State &state, bool p_draw) {
  KyOffscreenWindowPlatform t_platform;
  t_platform.setrecording(false);
  FieldStack t_stack(t_platform);
  int64_t t_pages = 0;
  for (auto _ : state) t_pages += t_stack.scrolldown(p_draw);
  state.counters["pages/s"] = benchmark::Counter(double(t_pages), benchmark::Counter::kIsRate);
  state.counters["pages"] = double(t_pages) / double(state.iterations());
}

void BM_FieldScrollByPages(benchmark::State &state) { Scroll(state, false); }
BENCHMARK(BM_FieldScrollByPages)->Unit(benchmark::kMillisecond);

void BM_FieldScrollByPagesAndDraw(benchmark::State &state) { Scroll(state, true); }
BENCHMARK(BM_FieldScrollByPagesAndDraw)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
