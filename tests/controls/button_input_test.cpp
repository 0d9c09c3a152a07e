// Buttons answering the mouse and the keyboard through the card's entries:
// the messages a press and release send inside and outside, per style and
// look, the hilites they leave, radio families, autoArm, keyboard
// activation, the focus rules of the Macintosh look, accelerators and
// mnemonics. Every button logs its messages into the global gLog.
#include <gtest/gtest.h>

#include <string>

#include "controls/button.h"
#include "core/engine_init.h"
#include "core/eval_context.h"
#include "core/geometry.h"
#include "core/scoped_restore.h"
#include "objects/card.h"
#include "core/screen.h"
#include "objects/stack.h"
#include "objects/stack_list.h"
#include "script/global_settings.h"
#include "support/script_harness.h"
#include "support/two_card_stack.h"

namespace {

enum : uint32_t {
  kKeySpace = 0x20,
  kKeyReturn = 0xFF0D,
};

// Handlers that log "name.message(parameter) " for the messages a button
// sends (the moves only when asked).
std::string LoggingScript(bool p_moves) {
  std::string t_script;
  for (const char *t_message : {"mouseDown", "mouseUp", "mouseRelease", "mouseDoubleDown", "mouseDoubleUp",
                                "focusIn", "focusOut", "mouseMove"}) {
    const std::string t_name = t_message;
    if (!p_moves && t_name == "mouseMove") continue;
    t_script += "on " + t_name + " p\nglobal gLog\nput the short name of me & \"." + t_name +
                "(\" & p & \") \" after gLog\nend " + t_name + "\n";
  }
  return t_script;
}

class ButtonInputTest : public KyTwoCardStackTest {
 protected:
  void SetUp() override {
    KyTwoCardStackTest::SetUp();
    m_saved_stacks = Kystacks;
    Kystacks = &m_stacks;
    m_stacks.add(m_stack);
    m_cards[0]->open();
  }
  void TearDown() override {
    m_cards[0]->close();
    m_stacks.remove(m_stack);
    Kystacks = m_saved_stacks;
    Kybuttonstate = 0;
    Kymodifierstate = 0;
    KyTwoCardStackTest::TearDown();
  }

  // A button on the first card (open), with the logging script and the
  // properties given as "property=value" settings.
  KyButton *add(const char *p_name, KyRectangle p_rect, std::initializer_list<const char *> p_settings = {}) {
    KyButton *t_button = new KyButton();
    t_button->setname(p_name);
    t_button->setidfield(m_stack->newid());
    t_button->setrect(p_rect);
    t_button->setparent(m_stack);
    m_stack->appendcontrol(t_button);
    m_cards[0]->newcontrol(t_button);
    EXPECT_TRUE(t_button->setscript(LoggingScript(m_log_moves).c_str()));
    for (const char *t_setting : p_settings) {
      const std::string t_text = t_setting;
      const size_t t_equals = t_text.find('=');
      set(t_button, t_text.substr(0, t_equals), t_text.substr(t_equals + 1));
    }
    return t_button;
  }
  void set(KyButton *p_button, const std::string &p_property, const std::string &p_value) {
    KyPropertyCode t_code = PropertyCode(p_property);
    KyEvalContext t_value;
    t_value.copychars(p_value.data(), static_cast<uint32_t>(p_value.size()));
    EXPECT_EQ(p_button->setprop(0, t_code, t_value, false), kKyExecStatusNormal) << p_property;
  }
  static KyPropertyCode PropertyCode(const std::string &p_name) {
    if (p_name == "style") return kKyPropertyStyle;
    if (p_name == "autoHilite") return kKyPropertyAutoHilite;
    if (p_name == "autoArm") return kKyPropertyAutoArm;
    if (p_name == "family") return kKyPropertyFamily;
    if (p_name == "hilite") return kKyPropertyHilite;
    if (p_name == "default") return kKyPropertyDefault;
    if (p_name == "label") return kKyPropertyLabel;
    if (p_name == "mnemonic") return kKyPropertyMnemonic;
    if (p_name == "accelKey") return kKyPropertyAcceleratorKey;
    if (p_name == "accelMods") return kKyPropertyAcceleratorModifiers;
    if (p_name == "traversalOn") return kKyPropertyTraversalOn;
    if (p_name == "disabled") return kKyPropertyDisabled;
    ADD_FAILURE() << "no property " << p_name;
    return kKyPropertyName;
  }
  // Off the card (the stack still deletes it).
  void takeoff(KyButton *p_button) {
    while (p_button->isopen()) p_button->close();
    m_cards[0]->removecontrol(p_button, true);
  }
  std::string get(KyButton *p_button, KyPropertyCode p_which) {
    KyEvalContext t_value;
    if (p_button->getprop(0, p_which, t_value, false) != kKyExecStatusNormal) return "<error>";
    return std::string(t_value.gettextorempty().chars, t_value.gettextorempty().length);
  }
  bool hilited(KyButton *p_button) { return get(p_button, kKyPropertyHilite) == "true"; }

  void moveto(int16_t p_x, int16_t p_y) {
    Kymouseloc = KyPoint{p_x, p_y};
    m_cards[0]->mousemove(p_x, p_y);
  }
  void press(uint16_t p_button) {
    Kybuttonstate = static_cast<uint16_t>(Kybuttonstate | (1u << (p_button - 1)));
    m_cards[0]->mousedown(p_button);
  }
  void release(uint16_t p_button) {
    Kybuttonstate = static_cast<uint16_t>(Kybuttonstate & ~(1u << (p_button - 1)));
    m_cards[0]->mouseup(p_button, false);
  }
  std::string log() {
    const std::string t_log = m_harness.global("gLog");
    m_harness.setglobal("gLog", "");
    return t_log == "<none>" ? "" : t_log;
  }
  void key(uint32_t p_keysym, const char *p_text) { m_cards[0]->keydown(p_text, p_keysym); }

  KyScriptHarness m_harness;
  bool m_log_moves = false;
  KyStackList m_stacks;
  KyStackList *m_saved_stacks = nullptr;
};

TEST_F(ButtonInputTest, PressesAndReleasesSendTheirMessagesAndLeaveTheirHilites) {
  enum Gesture { kClick, kLeaveBeforeRelease, kRightClick, kTwoClicks };
  struct Case {
    const char *name;
    uint16_t look;
    const char *style;
    Gesture gesture;
    const char *messages;
    bool hilited_while_pressed;  // after the (last) press
    bool hilited_after;
  } const t_cases[] = {
      {"standard click, Motif", kKyLookMotif, "standard", kClick, "B.mouseDown(1) B.mouseUp(1) ", true, false},
      {"standard click, Windows 95", kKyLookWindows95, "standard", kClick, "B.mouseDown(1) B.mouseUp(1) ", true,
       false},
      {"standard, left before release", kKyLookMotif, "standard", kLeaveBeforeRelease,
       "B.mouseDown(1) B.mouseRelease(1) ", false, false},
      {"rectangle, left before release", kKyLookWindows95, "rectangle", kLeaveBeforeRelease,
       "B.mouseDown(1) B.mouseRelease(1) ", false, false},
      {"standard right click", kKyLookMotif, "standard", kRightClick, "B.mouseDown(3) B.mouseUp(3) ", false, false},
      {"check box, Windows 95: on release", kKyLookWindows95, "checkbox", kClick, "B.mouseDown(1) B.mouseUp(1) ",
       false, true},
      {"check box, Macintosh: on release", kKyLookMacintosh, "checkbox", kClick, "B.mouseDown(1) B.mouseUp(1) ",
       false, true},
      {"check box, Motif: on press", kKyLookMotif, "checkbox", kClick, "B.mouseDown(1) B.mouseUp(1) ", true, true},
      {"check box clicked twice, Motif", kKyLookMotif, "checkbox", kTwoClicks,
       "B.mouseDown(1) B.mouseUp(1) B.mouseDown(1) B.mouseUp(1) ", false, false},
      {"check box clicked twice, Windows 95", kKyLookWindows95, "checkbox", kTwoClicks,
       "B.mouseDown(1) B.mouseUp(1) B.mouseDown(1) B.mouseUp(1) ", true, false},
      {"check box left before release, Windows 95", kKyLookWindows95, "checkbox", kLeaveBeforeRelease,
       "B.mouseDown(1) B.mouseRelease(1) ", false, false},
      {"radio button, Windows 95", kKyLookWindows95, "radiobutton", kClick, "B.mouseDown(1) B.mouseUp(1) ", false,
       true},
      {"radio button clicked twice stays on, Motif", kKyLookMotif, "radiobutton", kTwoClicks,
       "B.mouseDown(1) B.mouseUp(1) B.mouseDown(1) B.mouseUp(1) ", true, true},
  };
  for (const Case &t_case : t_cases) {
    KyScopedRestore<uint16_t> t_look(Kylookandfeel);
    Kylookandfeel = t_case.look;
    KyButton *t_button = add("B", KyRectangleSet(20, 20, 80, 24), {"traversalOn=false"});
    set(t_button, "style", t_case.style);
    moveto(30, 30);
    log();
    bool t_while = false;
    const int t_clicks = t_case.gesture == kTwoClicks ? 2 : 1;
    const uint16_t t_mouse = t_case.gesture == kRightClick ? 3 : 1;
    for (int i = 0; i < t_clicks; i++) {
      press(t_mouse);
      if (t_case.gesture == kLeaveBeforeRelease) moveto(150, 90);
      t_while = hilited(t_button);
      release(t_mouse);
    }
    EXPECT_EQ(log(), t_case.messages) << t_case.name;
    EXPECT_EQ(t_while, t_case.hilited_while_pressed) << t_case.name;
    EXPECT_EQ(hilited(t_button), t_case.hilited_after) << t_case.name;
    EXPECT_EQ(get(t_button, kKyPropertyVisited), t_case.gesture == kLeaveBeforeRelease ? "false" : "true")
        << t_case.name;
    moveto(300, 300);
    takeoff(t_button);
  }
}

}  // namespace
