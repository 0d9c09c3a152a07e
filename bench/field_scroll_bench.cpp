// Scrolling a 100,000-line field (DejaVu Sans 12, a vertical scrollbar)
// from top to bottom by pages, in an offscreen window: the page scrolls
// alone, and each page scroll followed by the update pass that draws the
// new page. Reported as page scrolls a second.
#include <benchmark/benchmark.h>

#include <string>

#include "core/eval_context.h"
#include "core/redraw.h"
#include "objects/text_styles.h"
#include "program/wiring.h"
#include "support/offscreen_card.h"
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

// The field on a card open in an offscreen window.
class FieldStack {
 public:
  FieldStack() {
    m_offscreen.platform.setrecording(false);
    field = new KyField();
    field->setfontattrs("DejaVu Sans", 12, kKyTextStylePlain);
    m_offscreen.place(field, KyRectangle{10, 10, 380, 380});
    field->open();
    std::string t_text;
    for (int i = 1; i <= kLines; i++) t_text += "Line " + std::to_string(i) + " of the long field\n";
    Set(field, kKyPropertyText, t_text);
    Set(field, kKyPropertyVScrollbar, "true");
    KyRedrawUpdateScreen();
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
  // The program's wiring, once, before the engine state: the update pass
  // reaches the stacks through it.
  struct Wiring {
    Wiring() {
      static const bool s_wired = (KyProgramWire(), true);
      (void)s_wired;
    }
  } m_wiring;
  KyScriptHarness m_harness;
  KyOffscreenCard m_offscreen{kWidth, kHeight};
};

void Scroll(benchmark::State &state, bool p_draw) {
  FieldStack t_stack;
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
