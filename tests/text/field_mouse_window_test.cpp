// A drag across a field in a real stack window under Xvfb, made with XTest
// pointer moves and presses: the selected text is what the drag covered,
// and a screenshot is kept for a person to look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/eval_context.h"
#include "core/names.h"
#include "core/pending.h"
#include "core/scoped_restore.h"
#include "core/screen.h"
#include "core/redraw.h"
#include "graphics/gfx.h"
#include "objects/card.h"
#include "objects/control.h"
#include "objects/interface_state.h"
#include "objects/stack.h"
#include "objects/text_styles.h"
#include "support/x11_screenshot.h"
#include "text/field_pointer_fixture.h"
#include "text/field.h"
#include "text/fonts.h"
#include "text/paragraph.h"

namespace {

using FieldMouseWindowTest = KyX11FieldPointerTest;

TEST_F(FieldMouseWindowTest, ADragSelectsTheTextItCovers) {
  KyGfxInitialize();
  KyField *t_field = place(m_stack, new KyField(), "Words", KyRectangle{20, 20, 260, 120});
  t_field->setparent(m_stack->getcurrentcard());
  ASSERT_TRUE(t_field->setfontattrs("DejaVu Sans", 14, kKyTextStylePlain));
  ASSERT_TRUE(t_field->settext(0, KyStringSliceFromCString("alpha beta gamma\nsecond line here\nthird"), false));
  ASSERT_TRUE(m_stack->openrect(m_stack->getrect(), kKyStackModeCurrent, nullptr, 0, 0));
  ASSERT_TRUE(waitformapped(m_stack, true));
  pump(0.2);

  const KyPoint t_from = onscreen(t_field, 6);
  const KyPoint t_to = onscreen(t_field, 23);
  moveto(t_from.x, t_from.y);
  press(true);
  moveto((t_from.x + t_to.x) / 2, (t_from.y + t_to.y) / 2);
  moveto(t_to.x, t_to.y);
  press(false);
  pump(0.2);

  KyEvalContext t_selected;
  ASSERT_TRUE(t_field->selectedvalue(KyField::kDescribeText, t_selected));
  EXPECT_EQ(std::string(t_selected.gettextorempty().chars, t_selected.gettextorempty().length),
            "beta gamma\nsecond");
  EXPECT_EQ(Kyactivefield, t_field);

  EXPECT_TRUE(KyX11KeepScreenshot(m_display, windowof(m_stack), "field_drag_selection.png"));
}

}  // namespace

namespace {

class FieldSelectionFocusWindowTest : public KyX11FieldPointerTest {
 protected:
  KyField *makefield(const char *p_name, int16_t p_y) {
    KyField *t_field = place(m_stack, new KyField(), p_name, KyRectangle{20, p_y, 260, 70});
    t_field->setparent(m_stack->getcurrentcard());
    EXPECT_TRUE(t_field->setfontattrs("DejaVu Sans", 14, kKyTextStylePlain));
    EXPECT_TRUE(t_field->settext(0, KyStringSliceFromCString("alpha beta gamma\nsecond line here"), false));
    return t_field;
  }
  // The pixels along the middle of the field's first line.
  std::vector<uint32_t> firstline(KyField *p_field) {
    const KyPoint t_start = onscreen(p_field, 0);
    const KyRectangle t_window = m_stack->viewgetwindowrect();
    std::vector<uint32_t> t_row;
    for (int x = 0; x < 200; x += 2) {
      uint32_t p = 0;
      EXPECT_TRUE(KyX11PixelAt(m_display, windowof(m_stack), t_start.x - t_window.x + x, t_start.y - t_window.y + 2, p));
      t_row.push_back(p);
    }
    return t_row;
  }
  void click(const KyPoint &p_at) {
    moveto(p_at.x, p_at.y);
    press(true);
    press(false);
  }
};

TEST_F(FieldSelectionFocusWindowTest, ASelectionGoesFromTheFieldTheFocusLeavesHoweverItWasMade) {
  KyGfxInitialize();
  KyField *t_first = makefield("First", 20);
  KyField *t_second = makefield("Second", 120);
  ASSERT_TRUE(m_stack->openrect(m_stack->getrect(), kKyStackModeCurrent, nullptr, 0, 0));
  ASSERT_TRUE(waitformapped(m_stack, true));
  pump(0.2);
  KyRedrawUpdateScreen();
  pump(0.1);
  const std::vector<uint32_t> t_plain = firstline(t_first);

  enum How { kDragInLine, kDragAcrossLines, kDragToLineStart, kDoubleClick };
  for (How t_how : {kDragInLine, kDragAcrossLines, kDragToLineStart, kDoubleClick}) {
    const KyPoint t_from = onscreen(t_first, 6);
    if (t_how == kDoubleClick) {
      click(t_from);
      click(t_from);
    } else {
      const uint32_t t_end = t_how == kDragInLine ? 14 : t_how == kDragAcrossLines ? 23 : 17;
      const KyPoint t_to = onscreen(t_first, t_end);
      moveto(t_from.x, t_from.y);
      press(true);
      moveto(t_to.x, t_to.y);
      press(false);
    }
    pump(0.2);
    uint32_t s = 0, e = 0;
    ASSERT_TRUE(t_first->selectedrange(false, s, e, true) && e > s) << t_how;
    EXPECT_NE(firstline(t_first), t_plain) << "no hilite drawn " << t_how;

    click(onscreen(t_second, 3));
    pump(0.3);
    KyRedrawUpdateScreen();
    pump(0.1);
    EXPECT_EQ(Kyactivefield, t_second) << t_how;
    EXPECT_FALSE(t_first->selectedrange(false, s, e, true) && e > s) << t_how;
    EXPECT_EQ(firstline(t_first), t_plain) << "hilite left behind " << t_how;
    if (t_how == kDragAcrossLines) {
      EXPECT_TRUE(KyX11KeepScreenshot(m_display, windowof(m_stack), "field_selection_left.png"));
    }
    // Back to the first field for the next case.
    click(onscreen(t_first, 1));
    pump(0.4);
  }
}

}  // namespace

namespace {

using FieldAutoscrollWindowTest = KyX11FieldPointerTest;

TEST_F(FieldAutoscrollWindowTest, HoldingTheMouseBelowAFieldScrollsItAStepATickGrowingWithTheDistance) {
  KyGfxInitialize();
  // No tick comes by itself: the test gives each one.
  KyScopedRestore<uint32_t> t_sync(Kysyncrate, 600000);
  std::string t_lines;
  for (int i = 1; i <= 3000; i++) t_lines += "line " + std::to_string(i) + "\n";
  KyField *t_field = place(m_stack, new KyField(), "Long", KyRectangle{20, 20, 260, 120});
  t_field->setparent(m_stack->getcurrentcard());
  ASSERT_TRUE(t_field->setfontattrs("DejaVu Sans", 14, kKyTextStylePlain));
  ASSERT_TRUE(t_field->settext(0, KyStringSliceFromCString(t_lines.c_str()), false));
  ASSERT_TRUE(m_stack->openrect(m_stack->getrect(), kKyStackModeCurrent, nullptr, 0, 0));
  ASSERT_TRUE(waitformapped(m_stack, true));
  pump(0.2);
  const int32_t t_line = t_field->peekparagraphs()->getheight(t_field->getfixedheight());
  const KyRectangle t_window = m_stack->viewgetwindowrect();
  const KyRectangle t_rect = t_field->getrect();
  struct Case {
    int below;            // pixels under the field's bottom
    uint32_t press_line;  // a different line each time, so no press makes a double click
    bool words;           // a double click first: the drag goes by words
  } const t_cases[] = {{10, 0, false}, {40, 2, false}, {120, 4, false}, {40, 1, true}};
  int32_t t_step_before = 0;
  for (const Case &c : t_cases) {
    // At the top with no selection the press can fall in.
    t_field->vscroll(-t_field->getvscrolloffset(), true);
    t_field->seltext(0, 0, false, true);
    const KyPoint t_from = onscreen(t_field, c.press_line * 7 + 1);
    // The move there makes the first step; the ticks make the rest.
    moveto(t_from.x, t_from.y);
    if (c.words) {
      press(true);
      press(false);
      // The first click's tick came and went with the button up.
      Kyscreen->cancelmessages(t_field, Kyname_internal2);
    }
    press(true);
    moveto(t_from.x, t_window.y + t_rect.y + t_rect.height + c.below);
    // The press queued the first tick, one for the field.
    int t_queued = 0;
    for (uint32_t i = 0; i < Kyscreen->getmessagecount(); i++)
      if (Kyscreen->getmessages()[i].target == t_field && Kyscreen->getmessages()[i].name == Kyname_internal2) t_queued++;
    EXPECT_EQ(t_queued, 1) << c.below;
    const int32_t t_start = t_field->getvscrolloffset();
    t_field->timer(Kyname_internal2, nullptr);
    const int32_t t_step = t_field->getvscrolloffset() - t_start;
    // About as many lines as the distance covers, at least one.
    EXPECT_GE(t_step, t_line) << c.below;
    EXPECT_LE(t_step, std::max(t_line, c.below + 2 * t_line)) << c.below;
    // Each tick steps the same again, no faster.
    for (int t_tick = 2; t_tick <= 4; t_tick++) {
      t_field->timer(Kyname_internal2, nullptr);
      EXPECT_EQ(t_field->getvscrolloffset() - t_start, t_tick * t_step) << c.below << " tick " << t_tick;
    }
    if (!c.words) {
      EXPECT_GE(t_step, t_step_before) << c.below;
      t_step_before = t_step;
    }
    // The selection reaches the line under the mouse.
    uint32_t s = 0, e = 0;
    EXPECT_TRUE(t_field->selectedrange(false, s, e, true) && e > s) << c.below;
    press(false);
    pump(0.1);
  }
}

}  // namespace
