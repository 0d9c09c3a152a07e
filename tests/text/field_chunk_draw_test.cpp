// What a person sees of a field's text by chunk in an offscreen window:
// the text a script found is boxed, and a script's edit of one line
// redraws that line's band and no more.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/eval_context.h"
#include "core/redraw.h"
#include "objects/interface_state.h"
#include "objects/text_styles.h"
#include "support/offscreen_card.h"
#include "support/script_harness.h"
#include "tests/text/text_fixture.h"
#include "text/field.h"
#include "text/line.h"
#include "text/paragraph.h"

namespace {

class FieldChunkDrawTest : public ::testing::Test {
 protected:
  static void TearDownTestSuite() { TextSuiteFinalize(); }

  void SetUp() override {
    Kydefaultstack = m_stack;
    m_field = new KyField();
    EXPECT_TRUE(m_field->setfontattrs("DejaVu Sans", 12, kKyTextStylePlain));
    m_offscreen.place(m_field, KyRectangle{10, 10, 220, 120});
    m_field->open();
    set(kKyPropertyBackColor, "255,255,255");
    set(kKyPropertyText, "alpha\nbeta gamma\ndelta\nepsilon");
  }
  void TearDown() override { Kydefaultstack = nullptr; }

  void set(KyPropertyCode p_which, const std::string &p_value) {
    KyEvalContext t_value;
    t_value.copychars(p_value.data(), static_cast<uint32_t>(p_value.size()));
    ASSERT_EQ(m_field->setprop(0, p_which, t_value, false), kKyExecStatusNormal) << p_value;
  }
  void run(const std::string &p_statements) {
    ASSERT_TRUE(m_harness.load("on t\n" + p_statements + "\nend t\n")) << m_harness.parseerrors();
    KyScriptOutcome t_out = m_harness.call("t");
    ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  }
  void render() {
    m_platform.clearredraws();
    KyRedrawUpdateScreen();
  }
  // What the window shows, for a person to look at.
  void screenshot(const char *p_name) {
    const std::string t_path = ::testing::TempDir() + p_name;
    EXPECT_TRUE(KyOffscreenSurfaceWritePng(*m_platform.surface(*m_stack), t_path.c_str()));
    printf("screenshot written to %s\n", t_path.c_str());
  }
  uint32_t px(int32_t x, int32_t y) { return m_platform.surface(*m_stack)->pixel(x, y) & 0xFFFFFF; }
  static bool Dark(uint32_t p) { return (p >> 16 & 0xFF) < 0x60 && (p >> 8 & 0xFF) < 0x60 && (p & 0xFF) < 0x60; }
  int darkinrow(int32_t x, int32_t y, int32_t w) {
    int n = 0;
    for (int32_t i = x; i < x + w; i++) n += Dark(px(i, y)) ? 1 : 0;
    return n;
  }

  KyScriptHarness m_harness;
  KyOffscreenCard m_offscreen{320, 200};
  KyOffscreenWindowPlatform &m_platform = m_offscreen.platform;
  KyStack *m_stack = m_offscreen.stack;
  KyField *m_field = nullptr;
};

TEST_F(FieldChunkDrawTest, FoundTextIsBoxedAndAnEditRedrawsItsLine) {
  render();
  run("find \"gamma\"");
  EXPECT_EQ(Kyfoundfield, m_field);
  render();
  KyParagraph *t_second = m_field->peekparagraphs()->next();
  const int32_t t_top = m_field->gettexttop() + m_field->paragraphy(t_second);
  const int32_t t_left = m_field->gettextleft() + static_cast<int32_t>(t_second->getlines()->indextox(5));
  const int32_t t_right = m_field->gettextleft() + static_cast<int32_t>(t_second->getlines()->indextox(10));
  screenshot("field_chunk_found.png");
  // The box's top edge runs over "gamma" only, not over "beta".
  EXPECT_GE(darkinrow(t_left, t_top, t_right - t_left), t_right - t_left - 1);
  EXPECT_LT(darkinrow(m_field->gettextleft(), t_top, t_left - m_field->gettextleft() - 2), 2);

  // Setting a line's text forgets the found text; the edit redraws the
  // band of the line it changed.
  run("put \"!\" after line 3 of field 1");
  EXPECT_EQ(Kyfoundfield, nullptr);
  render();
  screenshot("field_chunk_edited.png");
  EXPECT_EQ(darkinrow(t_left, t_top, t_right - t_left), 0);
  // The whole field once, for the forgotten box; then one line alone.
  m_platform.clearredraws();
  run("put \"?\" after line 3 of field 1");
  KyRedrawUpdateScreen();
  KyParagraph *t_third = t_second->next();
  const int32_t t_third_top = m_field->gettexttop() + m_field->paragraphy(t_third);
  ASSERT_EQ(m_platform.redraws().size(), 1u);
  int x = 0, y = 0, w = 0, h = 0;
  ASSERT_EQ(sscanf(m_platform.redraws()[0].c_str(), "%d,%d,%d,%d", &x, &y, &w, &h), 4) << m_platform.redraws()[0];
  EXPECT_EQ(y, t_third_top);
  EXPECT_EQ(h, m_field->getfixedheight());
  EXPECT_EQ(m_field->peekparagraphs()->next()->next()->gettextlength(), 7);
}

}  // namespace
