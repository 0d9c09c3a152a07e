// A stack file holding buttons beside fields and scrollbars: saved through
// the dispatcher, read back with every control, its name, script and
// rectangle (a stack of buttons was refused before buttons had a writer).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "controls/button.h"
#include "controls/scrollbar.h"
#include "core/screen.h"
#include "core/typed_io.h"
#include "core/variable.h"
#include "objects/card.h"
#include "objects/dispatcher.h"
#include "objects/stack.h"
#include "script/chunk_forms.h"
#include "script/global_settings.h"
#include "support/file_bytes.h"
#include "support/script_harness.h"
#include "support/test_text.h"
#include "text/field.h"

namespace {

// Runs a stack through a save and a load and compares the outcome with the table that built it.
// The fixture sets up the globals the object code works through (screen, dispatcher, default
// stack), one stack with one card, and a scratch folder. The test places controls on that card,
// saves, drops the in-memory stack, loads the file and looks up each control by name and type.
class ButtonStackFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_screen = new KyScreen;
    Kyscreen = m_screen;
    Kystackfileversion = 5500;
    Kyswapbytes = true;
    Kydispatcher = new KyDispatcher();
    // The first main stack is the installer's own, which is never saved.
    newstack("Installer");
    m_stack = newstack("Controls");
    Kydefaultstack = m_stack;
    m_card = new KyCard();
    m_card->setidfield(m_stack->newid());
    m_stack->appendcard(m_card);
    m_stack->setcurrentcardonly(m_card);
    // mkdtemp overwrites the six X's in place, so this must be a writable array and not a pointer
    // to a literal.
    char t_template[] = "/tmp/ky_button_stack_file_XXXXXX";
    ASSERT_NE(mkdtemp(t_template), nullptr);
    m_folder = t_template;
  }

  void TearDown() override {
    // The dispatcher is deleted while Kyscreen still points at a live screen; that global is
    // cleared before the screen itself is freed.
    delete Kydispatcher;
    Kydispatcher = nullptr;
    Kydefaultstack = Kyhomestack = nullptr;
    Kyscreen = nullptr;
    delete m_screen;
    RemoveTree(m_folder);
  }

  KyStack *newstack(const char *p_name) {
    KyStack *t_stack = new KyStack();
    t_stack->setname(p_name);
    t_stack->setparent(Kydispatcher);
    Kydispatcher->appendstack(t_stack);
    return t_stack;
  }

  // Needs m_stack and m_card already set: the id comes from the stack, and the control is then
  // attached to both the stack and the card.
  template <typename T>
  T *place(T *p_control, const char *p_name, KyRectangle p_rect, const char *p_script) {
    p_control->setname(p_name);
    p_control->setidfield(m_stack->newid());
    p_control->setrect(p_rect);
    EXPECT_TRUE(p_control->setscript(p_script));
    m_stack->appendcontrol(p_control);
    m_card->newcontrol(p_control);
    return p_control;
  }

  static std::string result() {
    if (Kyresult == nullptr || !Kyresult->getvalue().hasstring()) return "";
    return Text(Kyresult->getvalue().getstring());
  }

  // The names, error lists and result the stack-file code reports through.
  KyScriptHarness m_harness;
  KyScreen *m_screen = nullptr;
  KyStack *m_stack = nullptr;
  KyCard *m_card = nullptr;
  std::string m_folder;
};

TEST_F(ButtonStackFileTest, ButtonsSaveAndReadBackBesideFieldsAndScrollbars) {
  struct Expected {
    uint32_t type;
    const char *name;
    KyRectangle rect;
    const char *script;
  };
  // Drives both halves of the test. Rectangles are x, y, width, height: Install spans 272 to 360,
  // and Cancel starts 16 further on at 376 and ends at 464, level with the field's right edge (16
  // + 448).
  const Expected t_controls[] = {
      {kKyObjectTypeField, "Welcome", {16, 16, 448, 220}, ""},
      {kKyObjectTypeScrollbar, "Progress", {16, 252, 448, 20}, ""},
      {kKyObjectTypeButton, "Install", {272, 316, 88, 28}, "on mouseUp\n  install\nend mouseUp"},
      {kKyObjectTypeButton, "Cancel", {376, 316, 88, 28}, "on mouseUp\n  quit 2\nend mouseUp"},
  };
  for (const Expected &t_control : t_controls) {
    if (t_control.type == kKyObjectTypeField) place(new KyField(), t_control.name, t_control.rect, t_control.script);
    if (t_control.type == kKyObjectTypeScrollbar)
      place(new KyScrollbar(), t_control.name, t_control.rect, t_control.script);
    if (t_control.type == kKyObjectTypeButton) place(new KyButton(), t_control.name, t_control.rect, t_control.script);
  }
  const std::string t_path = m_folder + "/controls.qor";
  ASSERT_EQ(Kydispatcher->savestackfile(m_stack, t_path.c_str()), kKyDispatcherFileDone) << result();

  // The original is detached before deletion so the dispatcher keeps no pointer to freed memory,
  // and it is gone before the load so the checks below can only see what came from the file.
  Kydispatcher->removestack(m_stack);
  delete m_stack;
  m_stack = nullptr;
  Kydefaultstack = nullptr;
  KyStack *t_read = nullptr;
  ASSERT_EQ(Kydispatcher->loadfile(t_path.c_str(), t_read), kKyDispatcherFileDone) << result();
  ASSERT_NE(t_read, nullptr);
  m_stack = t_read;
  KyObject *t_card = t_read->getcards();
  ASSERT_NE(t_card, nullptr);
  for (const Expected &t_control : t_controls) {
    // Names the control in any failure below, since the same checks run for every row.
    SCOPED_TRACE(t_control.name);
    KyObject *t_object = static_cast<KyCard *>(t_card)->getchild(
        kKyChunkFormByExpression, KyStringSliceFromCString(t_control.name), t_control.type, 0);
    // Fatal, because the checks after it dereference the object; the comparisons themselves are
    // non-fatal, so one run reports every mismatch.
    ASSERT_NE(t_object, nullptr);
    EXPECT_EQ(Text(KyStringSliceFromCString(t_object->getscript())), t_control.script);
    const KyRectangle t_rect = t_object->getrect();
    EXPECT_EQ(t_rect.x, t_control.rect.x);
    EXPECT_EQ(t_rect.y, t_control.rect.y);
    EXPECT_EQ(t_rect.width, t_control.rect.width);
    EXPECT_EQ(t_rect.height, t_control.rect.height);
  }
}

}  // namespace
