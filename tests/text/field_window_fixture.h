// A stack window under the test's own Xvfb with one field on its card
// (white, traversalOn), for tests that type into the field with real X
// events and look at its pixels. A fixture calls makefield from its SetUp
// after this one's.
#ifndef KY_TESTS_TEXT_FIELD_WINDOW_FIXTURE_H
#define KY_TESTS_TEXT_FIELD_WINDOW_FIXTURE_H

#include <gtest/gtest.h>

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <string>

#include "core/eval_context.h"
#include "core/redraw.h"
#include "graphics/gfx.h"
#include "objects/card.h"
#include "objects/stack.h"
#include "objects/text_styles.h"
#include "support/x11_engine_fixture.h"
#include "support/x11_screenshot.h"
#include "text/field.h"
#include "text/fonts.h"

class KyX11FieldTest : public KyX11EngineTest {
 protected:
  static void TearDownTestSuite() {
    KyX11EngineTest::TearDownTestSuite();
    KyFontFinalize();
    KyGfxFinalize();
  }

  void SetUp() override {
    KyX11EngineTest::SetUp();
    if (HasFatalFailure()) return;
    KyGfxInitialize();
  }

  void makefield(const char *p_name, const KyRectangle &p_stack, const KyRectangle &p_field, uint16_t p_size) {
    m_stack = newstack(p_name, p_stack);
    Kydefaultstack = m_stack;
    m_card = static_cast<KyCard *>(m_stack->getcards());
    m_field = new KyField();
    m_field->setidfield(m_stack->newid());
    m_field->setrect(p_field);
    EXPECT_TRUE(m_field->setfontattrs("DejaVu Sans", p_size, kKyTextStylePlain));
    m_stack->appendcontrol(m_field);
    m_card->newcontrol(m_field);
    m_field->setparent(m_card);
    set(kKyPropertyBackColor, "255,255,255");
    set(kKyPropertyTraversalOn, "true");
  }
  // Opens the window, gives it the X focus and the field the card's.
  void openfocused() {
    ASSERT_TRUE(m_stack->openrect(m_stack->getrect(), kKyStackModeCurrent, nullptr, 0, 0));
    ASSERT_NE(m_stack->getwindow(), nullptr);
    XSetInputFocus(m_display, window(), RevertToParent, CurrentTime);
    XSync(m_display, False);
    pump(0.1);
    m_card->setfocus(m_field);
    pump(0.1);
  }

  void set(KyPropertyCode p_which, const std::string &p_value) { set(m_field, p_which, p_value); }
  static void set(KyObject *p_object, KyPropertyCode p_which, const std::string &p_value) {
    KyEvalContext t_value;
    t_value.copychars(p_value.data(), static_cast<uint32_t>(p_value.size()));
    ASSERT_EQ(p_object->setprop(0, p_which, t_value, false), kKyExecStatusNormal) << p_value;
  }
  std::string text() {
    KyEvalContext t_value;
    EXPECT_EQ(m_field->getprop(0, kKyPropertyText, t_value, false), kKyExecStatusNormal);
    return std::string(t_value.getstring().chars, t_value.getstring().length);
  }

  void tap(KeySym p_keysym, bool p_shift = false) {
    const KeyCode t_shift = XKeysymToKeycode(m_display, XK_Shift_L);
    if (p_shift) XTestFakeKeyEvent(m_display, t_shift, True, 0);
    const KeyCode t_code = XKeysymToKeycode(m_display, p_keysym);
    XTestFakeKeyEvent(m_display, t_code, True, 0);
    XTestFakeKeyEvent(m_display, t_code, False, 0);
    if (p_shift) XTestFakeKeyEvent(m_display, t_shift, False, 0);
    XFlush(m_display);
    pump(0.05);
  }
  // Draws what changed and lets the server show it.
  void redraw() {
    KyRedrawUpdateScreen();
    for (int i = 0; i < 5; i++) {
      XSync(m_display, False);
      pump(0.05);
    }
  }
  static bool Dark(uint32_t p) { return (p >> 16 & 0xFF) < 0x60 && (p >> 8 & 0xFF) < 0x60 && (p & 0xFF) < 0x60; }

  Window window() { return windowof(m_stack); }

  KyStack *m_stack = nullptr;
  KyCard *m_card = nullptr;
  KyField *m_field = nullptr;
};

#endif
