// A drag across a field in a real stack window under Xvfb, made with XTest
// pointer moves and presses: the selected text is what the drag covered,
// and a screenshot is kept for a person to look at.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/eval_context.h"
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

  const std::string t_path = testing::TempDir() + "field_drag_selection.png";
  EXPECT_TRUE(KyX11Screenshot(m_display, windowof(m_stack), t_path.c_str()));
  printf("drag selection drawn to %s\n", t_path.c_str());
}

}  // namespace
