// KyX11FieldPointerTest: KyX11StackTest for fields driven with the real
// pointer: the font and graphics state freed after the suite, the active
// field cleared before the stacks go, and the screen point of a character.
#ifndef KY_TESTS_TEXT_FIELD_POINTER_FIXTURE_H
#define KY_TESTS_TEXT_FIELD_POINTER_FIXTURE_H

#include <gtest/gtest.h>

#include <string>

#include "core/eval_context.h"
#include "graphics/gfx.h"
#include "objects/interface_state.h"
#include "objects/stack.h"
#include "support/x11_stack_fixture.h"
#include "text/field.h"
#include "text/fonts.h"

class KyX11FieldPointerTest : public KyX11StackTest {
 protected:
  static void TearDownTestSuite() {
    KyX11StackTest::TearDownTestSuite();
    KyFontFinalize();
    KyGfxFinalize();
  }
  void TearDown() override {
    Kyactivefield = nullptr;
    KyX11StackTest::TearDown();
  }

  // The screen point inside the character at a byte index.
  KyPoint onscreen(KyField *p_field, uint32_t p_index) {
    KyEvalContext t_loc;
    EXPECT_TRUE(p_field->locchunk(t_loc, p_index));
    const std::string t_text(t_loc.gettextorempty().chars, t_loc.gettextorempty().length);
    const size_t t_comma = t_text.find(',');
    const KyRectangle t_window = m_stack->viewgetwindowrect();
    return KyPoint{static_cast<int16_t>(t_window.x + std::stoi(t_text.substr(0, t_comma)) + 1),
                   static_cast<int16_t>(t_window.y + std::stoi(t_text.substr(t_comma + 1)) + 4)};
  }
};

#endif
