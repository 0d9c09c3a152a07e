// A field being edited in a real window under Xvfb, driven with the XTest
// pointer and keyboard: the cursor the server shows (read back with XFixes)
// is the I-beam only while the pointer is over the editable field, and a
// change of tool takes the focus from the field with the message its focus
// loss sends.
#include <gtest/gtest.h>

#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/cursors.h"
#include "core/names.h"
#include "objects/card.h"
#include "script/expression.h"
#include "objects/interface_state.h"
#include "objects/stack_cursor.h"
#include "objects/text_styles.h"
#include "platform/windows/windows_screen.h"
#include "script/global_settings.h"
#include "support/x11_screenshot.h"
#include "text/field_pointer_fixture.h"

namespace {

class FieldCursorWindowTest : public KyX11FieldPointerTest {
 protected:
  void SetUp() override {
    KyX11FieldPointerTest::SetUp();
    if (HasFatalFailure()) return;
    KyGfxInitialize();
    m_screen->resetcursors();
    Kytool = kKyToolBrowse;
    m_field = place(m_stack, new KyField(), "Notes", KyRectangle{20, 20, 200, 60});
    m_field->setparent(m_card);
    ASSERT_TRUE(m_field->setfontattrs("DejaVu Sans", 14, kKyTextStylePlain));
    ASSERT_TRUE(m_field->settext(0, KyStringSliceFromCString("some text"), false));
    m_field->setflag(true, kKyObjectFlagTraversalOn);
    ASSERT_TRUE(m_field->setscript(
        "on closeField\nglobal gLog\nput \"closeField \" after gLog\nend closeField\n"
        "on exitField\nglobal gLog\nput \"exitField \" after gLog\nend exitField\n"));
    // What the test asks the card to do, as a script would.
    ASSERT_TRUE(m_card->setscript("on run pWhat\ndo pWhat\nend run\n"));
    ASSERT_TRUE(m_stack->openrect(m_stack->getrect(), kKyStackModeCurrent, nullptr, 0, 0));
    ASSERT_TRUE(waitformapped(m_stack, true));
    XSetInputFocus(m_display, windowof(m_stack), RevertToParent, CurrentTime);
    pump(0.2);
    m_other = XOpenDisplay(DisplayString(m_display));
    ASSERT_NE(m_other, nullptr);
  }
  void TearDown() override {
    Kytool = kKyToolBrowse;
    if (m_reference != 0) XDestroyWindow(m_display, m_reference);
    if (m_other != nullptr) XCloseDisplay(m_other);
    KyX11FieldPointerTest::TearDown();
  }

  // Runs the statement on the card, as its script would.
  void run(const std::string &p_statement) {
    KyName *t_name = nullptr;
    ASSERT_TRUE(KyNameCreateWithCString("run", t_name));
    KyParameter t_parameter(KyStringSliceMake(p_statement.data(), static_cast<uint32_t>(p_statement.size())));
    EXPECT_EQ(m_card->message(t_name, &t_parameter, true, false, false), kKyExecStatusNormal) << p_statement;
    KyNameRelease(t_name);
    pump(0.1);
  }
  // The pixels of the cursor the server shows now.
  std::vector<unsigned long> shown() {
    XSync(m_display, False);
    XFixesCursorImage *t_image = XFixesGetCursorImage(m_other);
    if (t_image == nullptr) return {};
    std::vector<unsigned long> t_pixels(t_image->pixels, t_image->pixels + t_image->width * t_image->height);
    XFree(t_image);
    return t_pixels;
  }
  // What an engine cursor looks like: a window of the test's own shows it.
  std::vector<unsigned long> engine(uint32_t p_index) {
    if (m_reference == 0) {
      m_reference = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 700, 700, 40, 40, 0, 0, 0);
      XMapRaised(m_display, m_reference);
      XSync(m_display, False);
    }
    XDefineCursor(m_display, m_reference, m_screen->getxcursor(Kycursors[p_index]));
    XSync(m_display, False);
    XWarpPointer(m_display, None, m_reference, 0, 0, 0, 0, 20, 20);
    XSync(m_display, False);
    return shown();
  }
  // A click inside the field's text makes it the field being edited.
  void clickintofield() {
    movetocard(150, 40);
    press(true);
    press(false);
    pump(0.1);
  }
  void tap(KeySym p_keysym) {
    const KeyCode t_code = XKeysymToKeycode(m_display, p_keysym);
    XTestFakeKeyEvent(m_display, t_code, True, 0);
    XTestFakeKeyEvent(m_display, t_code, False, 0);
    XFlush(m_display);
    pump(0.1);
  }

  KyField *m_field = nullptr;
  Display *m_other = nullptr;
  Window m_reference = 0;
};

TEST_F(FieldCursorWindowTest, TheIBeamShowsOnlyWhileThePointerIsOverTheEditableField) {
  const std::vector<unsigned long> t_ibeam = engine(kKyEngineCursorIBeam);
  const std::vector<unsigned long> t_arrow = engine(kKyEngineCursorArrow);
  ASSERT_FALSE(t_ibeam.empty());
  ASSERT_NE(t_ibeam, t_arrow);

  struct Case {
    const char *what;
    // Done with the pointer over the field; empty: the pointer moves to the
    // bare card instead.
    const char *statement;
  };
  const Case t_cases[] = {
      {"the pointer on the bare card", ""},
      {"the text locked", "set the lockText of field \"Notes\" to true"},
      {"the pointer tool", "choose pointer tool"},
  };
  for (const Case &t_case : t_cases) {
    clickintofield();
    movetocard(160, 45);
    EXPECT_EQ(m_stack->getcursorkind(), kKyStackCursorText) << t_case.what;
    EXPECT_EQ(shown(), t_ibeam) << t_case.what;
    if (*t_case.statement == '\0')
      movetocard(260, 160);
    else
      run(t_case.statement);
    // The browse tool's hand is the arrow here, as is the pointer tool's.
    EXPECT_NE(m_stack->getcursorkind(), kKyStackCursorText) << t_case.what;
    EXPECT_EQ(shown(), t_arrow) << t_case.what;
    // Over the field again: only the unlocked field under browse asks.
    movetocard(150, 45);
    EXPECT_EQ(shown(), *t_case.statement == '\0' ? t_ibeam : t_arrow) << t_case.what;
    const char *t_dir = getenv("KY_TEST_PNG_DIR");
    if (*t_case.statement == '\0' && t_dir != nullptr) {
      EXPECT_TRUE(KyX11Screenshot(m_display, windowof(m_stack),
                                  (std::string(t_dir) + "/field_cursor_bare_card.png").c_str()));
    }
    run("choose browse tool");
    run("set the lockText of field \"Notes\" to false");
    movetocard(260, 160);
  }
}

TEST_F(FieldCursorWindowTest, ChoosingThePointerToolTakesTheFocusFromTheFieldBeingEdited) {
  struct Case {
    const char *what;
    bool typed;
    const char *heard;
  };
  const Case t_cases[] = {
      {"text typed", true, "closeField "},
      {"text unchanged", false, "exitField "},
  };
  for (const Case &t_case : t_cases) {
    clickintofield();
    ASSERT_EQ(Kyactivefield, m_field) << t_case.what;
    if (t_case.typed) tap(XK_x);
    m_harness.setglobal("gLog", "");
    run("choose pointer tool");
    EXPECT_EQ(m_harness.global("gLog"), t_case.heard) << t_case.what;
    EXPECT_EQ(Kyactivefield, nullptr) << t_case.what;
    EXPECT_EQ(m_card->getfocused(), nullptr) << t_case.what;
    // Typing now reaches no field.
    const std::string t_before = [this] {
      KyEvalContext t_text;
      EXPECT_TRUE(m_field->exporttext(0, false, t_text));
      return std::string(t_text.gettextorempty().chars, t_text.gettextorempty().length);
    }();
    tap(XK_y);
    KyEvalContext t_after;
    EXPECT_TRUE(m_field->exporttext(0, false, t_after));
    EXPECT_EQ(std::string(t_after.gettextorempty().chars, t_after.gettextorempty().length), t_before)
        << t_case.what;
    run("choose browse tool");
  }
}

}  // namespace
