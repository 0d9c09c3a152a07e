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
#include "objects/selection.h"
#include "script/global_settings.h"
#include "support/script_harness.h"
#include "support/two_card_stack.h"

namespace {

// Drives buttons through the mouse and keyboard entries of an open card and compares the messages
// they send with exact expected text. Each button's script appends to one global, and reading the
// log also empties it, so a test reads it once to discard setup noise and again after the gesture.
// The gesture helpers update the global pointer position or button state before they call the
// card, so that both agree. The fixture points the global stack list at a list of its own, which
// lets accelerators be looked up among the test's stack alone.
enum : uint32_t {
  kKeySpace = 0x20,
  kKeyReturn = 0xFF0D,
};

// Handlers that log "name.message(parameter) " for the messages a button
// sends (the moves only when asked).
std::string LoggingScript(bool p_moves) {
  std::string t_script;
  // A message that carries no parameter logs empty parentheses, as in "Push.focusIn() ".
  for (const char *t_message : {"mouseDown", "mouseUp", "mouseRelease", "mouseDoubleDown", "mouseDoubleUp",
                                "focusIn", "focusOut", "help", "mouseMove"}) {
    const std::string t_name = t_message;
    if (!p_moves && t_name == "mouseMove") continue;
    // The space after the closing parenthesis separates entries, so every expected text ends in
    // one: a click on B gives "B.mouseDown(1) B.mouseUp(1) ". The generated handlers do not pass
    // the message on; a test that needs that sets its own script.
    t_script += "on " + t_name + " p\nglobal gLog\nput the short name of me & \"." + t_name +
                "(\" & p & \") \" after gLog\nend " + t_name + "\n";
  }
  return t_script;
}

// Holds one opened card, 400 by 300, in a stack that is registered in a private stack list. Tests
// add buttons to that card, then move, press, release or send keys, and read back the log and the
// properties.
class ButtonInputTest : public KyTwoCardStackTest {
 protected:
  // The base set-up has to run first because it supplies the stack and cards used here. The old
  // list pointer is kept before Kystacks is redirected, so TearDown can put it back.
  void SetUp() override {
    KyTwoCardStackTest::SetUp();
    m_saved_stacks = Kystacks;
    Kystacks = &m_stacks;
    m_stacks.add(m_stack);
    m_cards[0]->setrect(KyRectangleSet(0, 0, 400, 300));
    m_cards[0]->open();
  }
  // Undoes SetUp in reverse, closing the card while its stack is still in the private list.
  // Kystacks must be restored before the fixture goes, or the global would point at a destroyed
  // member. The button and modifier states are globals too, and an assertion that ends a test
  // early could leave them set for the next one.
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
    // The stack deletes the button, so callers keep the returned pointer only for use and never
    // free it. The settings are applied last, in the order given, when the button already has its
    // parent, card and script.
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
      // Splits at the first equals sign: "family=1" becomes the property "family" and the value
      // "1". Each setting needs that sign, since without it the whole text would serve as both
      // name and value.
      const size_t t_equals = t_text.find('=');
      set(t_button, t_text.substr(0, t_equals), t_text.substr(t_equals + 1));
    }
    return t_button;
  }
  // Passes the value as text, whatever the property's type, so "true", "1" and "mixed" all go
  // through the same property entry.
  void set(KyButton *p_button, const std::string &p_property, const std::string &p_value) {
    KyPropertyCode t_code = PropertyCode(p_property);
    KyEvalContext t_value;
    t_value.copychars(p_value.data(), static_cast<uint32_t>(p_value.size()));
    EXPECT_EQ(p_button->setprop(0, t_code, t_value, false), kKyExecStatusNormal) << p_property;
  }
  // An unknown name records a failure but does not stop the test; the name property is returned
  // only because some code must be. A test that sets a new property needs a row here first.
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
    // Opens are counted, so the loop above closes until none is left before the button leaves the
    // card.
    m_cards[0]->removecontrol(p_button, true);
  }
  // A property that cannot be read yields "<error>", which matches no expected value, so the
  // comparison fails visibly instead of passing on an empty text.
  std::string get(KyButton *p_button, KyPropertyCode p_which) {
    KyEvalContext t_value;
    if (p_button->getprop(0, p_which, t_value, false) != kKyExecStatusNormal) return "<error>";
    return std::string(t_value.gettextorempty().chars, t_value.gettextorempty().length);
  }
  // True only for the exact text "true". A mixed hilite counts as false here, so tests of that
  // state compare the property text itself.
  bool hilited(KyButton *p_button) { return get(p_button, kKyPropertyHilite) == "true"; }

  void moveto(int16_t p_x, int16_t p_y) {
    Kymouseloc = KyPoint{p_x, p_y};
    m_cards[0]->mousemove(p_x, p_y);
  }
  // Mouse buttons are numbered from 1 and each has one bit: button 1 sets bit 0 (value 1), button
  // 3 sets bit 2 (value 4). The bit is set before the card is called, so code that looks at the
  // global during mouseDown sees the button held.
  void press(uint16_t p_button) {
    Kybuttonstate = static_cast<uint16_t>(Kybuttonstate | (1u << (p_button - 1)));
    m_cards[0]->mousedown(p_button);
  }
  // Clears only this button's bit, and does so before the card handles the release, so the button
  // no longer counts as held while mouseUp or mouseRelease runs.
  void release(uint16_t p_button) {
    Kybuttonstate = static_cast<uint16_t>(Kybuttonstate & ~(1u << (p_button - 1)));
    m_cards[0]->mouseup(p_button, false);
  }
  std::string log() {
    const std::string t_log = m_harness.takeglobal("gLog");
    return t_log == "<none>" ? "" : t_log;
  }
  void key(uint32_t p_keysym, const char *p_text) { m_cards[0]->keydown(p_text, p_keysym); }

  KyScriptHarness m_harness;
  // Read when a button is added, because the script is built then; changing it later has no effect
  // on buttons that exist already.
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
  // Each case gets a fresh button in the same place, so no hilite or visited state carries over
  // from the case before.
  for (const Case &t_case : t_cases) {
    KyScopedRestore<uint16_t> t_look(Kylookandfeel);
    Kylookandfeel = t_case.look;
    // With traversal off the button stays out of the focus, which keeps focus messages from
    // entering the exact comparison.
    KyButton *t_button = add("B", KyRectangleSet(20, 20, 80, 24), {"traversalOn=false"});
    set(t_button, "style", t_case.style);
    moveto(30, 30);
    log();
    bool t_while = false;
    const int t_clicks = t_case.gesture == kTwoClicks ? 2 : 1;
    const uint16_t t_mouse = t_case.gesture == kRightClick ? 3 : 1;
    for (int i = 0; i < t_clicks; i++) {
      press(t_mouse);
      // The button covers x 20 to 100 and y 20 to 44, so (150, 90) is well outside while the mouse
      // button is still held.
      if (t_case.gesture == kLeaveBeforeRelease) moveto(150, 90);
      // Sampled between press and release, and overwritten by the second click. A Motif check box
      // clicked twice goes on at the first press and off at the second, so this ends false. Under
      // Windows 95 the value changes on release: it is still on from the first click during the
      // second press, so this ends true.
      t_while = hilited(t_button);
      release(t_mouse);
    }
    EXPECT_EQ(log(), t_case.messages) << t_case.name;
    EXPECT_EQ(t_while, t_case.hilited_while_pressed) << t_case.name;
    EXPECT_EQ(hilited(t_button), t_case.hilited_after) << t_case.name;
    // A right click marks the button visited as well; only leaving before the release does not.
    EXPECT_EQ(get(t_button, kKyPropertyVisited), t_case.gesture == kLeaveBeforeRelease ? "false" : "true")
        << t_case.name;
    // Takes the pointer off the button before it is removed, so the next case enters its own
    // button anew.
    moveto(300, 300);
    takeoff(t_button);
  }
}

TEST_F(ButtonInputTest, ARadioFamilyKeepsOneButtonOnAndAPlainClickChangesNoHilite) {
  KyButton *t_first = add("R1", KyRectangleSet(10, 10, 60, 20), {"style=radiobutton", "family=1"});
  KyButton *t_second = add("R2", KyRectangleSet(10, 40, 60, 20), {"style=radiobutton", "family=1"});
  KyButton *t_other = add("R3", KyRectangleSet(10, 70, 60, 20), {"style=radiobutton", "family=2", "hilite=true"});
  // Going back to the first button shows that the family switches both ways, not just from the
  // initial state where both are off.
  for (KyButton *t_button : {t_first, t_second, t_first}) {
    const KyRectangle &t_rect = t_button->getrect();
    moveto(static_cast<int16_t>(t_rect.x + 5), static_cast<int16_t>(t_rect.y + 5));
    press(1);
    release(1);
    EXPECT_TRUE(hilited(t_button));
    EXPECT_FALSE(hilited(t_button == t_first ? t_second : t_first));
    EXPECT_TRUE(hilited(t_other)) << "another family is left alone";
  }
  // A button of no family and without autoHilite keeps its hilite.
  KyButton *t_plain = add("P", KyRectangleSet(100, 10, 60, 20), {"autoHilite=false", "hilite=true"});
  moveto(110, 15);
  log();
  press(1);
  release(1);
  EXPECT_EQ(log(), "P.mouseDown(1) P.mouseUp(1) ");
  EXPECT_TRUE(hilited(t_plain));
  // Nor does a mixed one lose its mixed state.
  set(t_plain, "hilite", "mixed");
  // The pointer has not moved since the last click, so this press lands on the same button.
  press(1);
  release(1);
  EXPECT_EQ(get(t_plain, kKyPropertyHilite), "mixed");
}

TEST_F(ButtonInputTest, AnAutoArmButtonArmsInsideAndSendsMovesWhileArmed) {
  // Must come before the button is added, or its script would have no mouseMove handler.
  m_log_moves = true;
  KyButton *t_button = add("A", KyRectangleSet(20, 20, 80, 20), {"autoArm=true"});
  moveto(30, 25);
  EXPECT_EQ(get(t_button, kKyPropertyArmed), "true");
  moveto(40, 26);
  EXPECT_EQ(get(t_button, kKyPropertyArmed), "true");
  moveto(200, 200);
  EXPECT_EQ(get(t_button, kKyPropertyArmed), "false");
  const std::string t_log = log();
  // Searches the log instead of comparing it whole, because entering and leaving may log other
  // messages. The logged parameter is the x coordinate: 40 was inside the button, while the move
  // to 200 left it and so must not appear.
  EXPECT_NE(t_log.find("A.mouseMove(40) "), std::string::npos) << t_log;
  EXPECT_EQ(t_log.find("A.mouseMove(200)"), std::string::npos) << t_log;
  // An armed release inside sends mouseUp and disarms.
  moveto(30, 25);
  log();
  press(1);
  release(1);
  EXPECT_EQ(log(), "A.mouseDown(1) A.mouseUp(1) ");
  // The pointer is still inside at this point, so it is the release that disarmed the button, not
  // a move out.
  EXPECT_EQ(get(t_button, kKyPropertyArmed), "false");
}

TEST_F(ButtonInputTest, KeysActivateTheFocusedOrDefaultButton) {
  KyButton *t_push = add("Push", KyRectangleSet(10, 10, 60, 20));
  KyButton *t_check = add("Check", KyRectangleSet(10, 40, 60, 20), {"style=checkbox"});
  m_cards[0]->setfocus(t_push);
  EXPECT_EQ(log(), "Push.focusIn() ");
  key(kKeySpace, " ");
  // Keyboard activation sends mouseUp alone, with no mouseDown before it.
  EXPECT_EQ(log(), "Push.mouseUp(1) ");
  EXPECT_EQ(get(t_push, kKyPropertyVisited), "true");
  EXPECT_FALSE(hilited(t_push)) << "a push button only flashes";
  // Alt-space is no activation.
  Kymodifierstate = kKyModifierStateAlt;
  key(kKeySpace, " ");
  Kymodifierstate = 0;
  EXPECT_EQ(log(), "");

  m_cards[0]->setfocus(t_check);
  EXPECT_EQ(log(), "Push.focusOut() Check.focusIn() ");
  key(kKeySpace, " ");
  EXPECT_TRUE(hilited(t_check)) << "a check box keeps the new value";
  key(kKeySpace, " ");
  EXPECT_FALSE(hilited(t_check));
  EXPECT_EQ(log(), "Check.mouseUp(1) Check.mouseUp(1) ");
  // Return activates the focused (armed) button too; a letter does not.
  key(kKeyReturn, "\r");
  key('x', "x");
  // Both keys were sent before this read, so a single mouseUp shows that the letter added nothing.
  EXPECT_EQ(log(), "Check.mouseUp(1) ");
}

TEST_F(ButtonInputTest, TheDefaultLookMovesWithTheFocusBetweenPushButtons) {
  KyButton *t_default = add("OK", KyRectangleSet(10, 10, 60, 20), {"default=true"});
  KyButton *t_other = add("Other", KyRectangleSet(10, 40, 60, 20));
  // The card learns its default button when it opens.
  m_cards[0]->close();
  m_cards[0]->open();
  EXPECT_TRUE(t_default->getstate(kKyButtonStateDefaultLook));
  // The default look asks for 4 units of margin around the button.
  EXPECT_EQ(t_default->gettransientmargin(), 4);
  m_cards[0]->setfocus(t_other);
  EXPECT_TRUE(t_other->getstate(kKyButtonStateDefaultLook));
  EXPECT_FALSE(t_default->getstate(kKyButtonStateDefaultLook));
  m_cards[0]->focusout();
  EXPECT_FALSE(t_other->getstate(kKyButtonStateDefaultLook));
  EXPECT_TRUE(t_default->getstate(kKyButtonStateDefaultLook));
  // Return that nothing focused takes presses the default button.
  log();
  key(kKeyReturn, "\r");
  EXPECT_EQ(log(), "OK.mouseUp(1) ");
  // Turning the property off drops the look at once.
  set(t_default, "default", "false");
  EXPECT_FALSE(t_default->getstate(kKyButtonStateDefaultLook));
}

TEST_F(ButtonInputTest, TheMacintoshLookFocusesOnlyDefaultAndAutoArmButtons) {
  KyScopedRestore<uint16_t> t_look(Kylookandfeel);
  KyButton *t_plain = add("Plain", KyRectangleSet(10, 10, 60, 20));
  KyButton *t_default = add("Default", KyRectangleSet(10, 40, 60, 20), {"default=true"});
  KyButton *t_armed = add("Arm", KyRectangleSet(10, 70, 60, 20), {"autoArm=true"});
  KyButton *t_off = add("Off", KyRectangleSet(10, 100, 60, 20), {"traversalOn=false"});
  struct Case {
    uint16_t look;
    bool plain, is_default, arm, off;
  } const t_cases[] = {
      {kKyLookMacintosh, false, true, true, false},
      {kKyLookWindows95, true, true, true, false},
      {kKyLookMotif, true, true, true, false},
  };
  // Asks each button directly whether it accepts the focus, forwards or backwards, without going
  // through the card's search. Turning traversal off wins in all three looks.
  for (const Case &t_case : t_cases) {
    Kylookandfeel = t_case.look;
    EXPECT_EQ(t_plain->focusnext(), t_case.plain) << t_case.look;
    EXPECT_EQ(t_default->focusprev(), t_case.is_default) << t_case.look;
    EXPECT_EQ(t_armed->focusnext(), t_case.arm) << t_case.look;
    EXPECT_EQ(t_off->focusnext(), t_case.off) << t_case.look;
  }
  // Tabbing under the Macintosh look passes the plain button by.
  Kylookandfeel = kKyLookMacintosh;
  log();
  m_cards[0]->focusnext();
  EXPECT_EQ(log(), "Default.focusIn() ");
  // A click gives a plain button no focus there either.
  moveto(20, 15);
  press(1);
  release(1);
  EXPECT_EQ(log(), "Plain.mouseDown(1) Plain.mouseUp(1) ");
}

TEST_F(ButtonInputTest, AcceleratorsAndMnemonicsReachTheirButton) {
  KyButton *t_button = add("Save", KyRectangleSet(10, 10, 60, 20), {"accelKey=s", "accelMods=control"});
  log();
  // The key with its modifier, through the open stacks' table.
  Kymodifierstate = kKyModifierStateControl;
  // The key alone is passed; the modifier is taken from Kymodifierstate, which is why the test
  // sets it around each call. The result tells whether a button's row matched.
  EXPECT_TRUE(Kystacks->handleaccelerator('s'));
  Kymodifierstate = 0;
  EXPECT_EQ(log(), "Save.mouseUp(1) ");
  EXPECT_FALSE(Kystacks->handleaccelerator('s')) << "not without the modifier";
  // A changed key moves the row.
  set(t_button, "accelKey", "t");
  Kymodifierstate = kKyModifierStateControl;
  EXPECT_FALSE(Kystacks->handleaccelerator('s'));
  EXPECT_TRUE(Kystacks->handleaccelerator('t'));
  Kymodifierstate = 0;
  EXPECT_EQ(log(), "Save.mouseUp(1) ");
  // A disabled button takes the key and does nothing.
  set(t_button, "disabled", "true");
  Kymodifierstate = kKyModifierStateControl;
  Kystacks->handleaccelerator('t');
  Kymodifierstate = 0;
  EXPECT_EQ(log(), "");
  set(t_button, "disabled", "false");

  // The mnemonic letter of the label, lowered, in the stack's table;
  // following label, mnemonic and enabled changes, and gone on close.
  struct Step {
    const char *property;
    const char *value;
    uint8_t registered;  // 0: none
  } const t_steps[] = {
      {"label", "Keep Going", 0},  {"mnemonic", "6", 'g'}, {"label", "Keep it", 'i'},
      {"mnemonic", "9", 0},        {"mnemonic", "1", 'k'}, {"disabled", "true", 0},
      {"disabled", "false", 'k'},
  };
  // The steps build on each other, so their order matters. The mnemonic is a position counted from
  // 1: 6 in "Keep Going" is G, registered as 'g'; the new label "Keep it" has 'i' in that place; 9
  // lies past its seven characters and registers nothing; 1 gives 'k'.
  for (const Step &t_step : t_steps) {
    set(t_button, t_step.property, t_step.value);
    // Looks up all three letters at every step, so a letter left behind by an earlier label or
    // position fails as well as a missing one.
    for (uint8_t t_letter : {'g', 'i', 'k'})
      EXPECT_EQ(m_stack->findmnemonic(t_letter) == t_button, t_letter == t_step.registered)
          << t_step.property << "=" << t_step.value << " letter " << t_letter;
  }
  takeoff(t_button);
  EXPECT_EQ(m_stack->findmnemonic('k'), nullptr);
  Kymodifierstate = kKyModifierStateControl;
  EXPECT_FALSE(Kystacks->handleaccelerator('t')) << "the row goes on close";
  Kymodifierstate = 0;
}

TEST_F(ButtonInputTest, OtherToolsSelectOrAskForHelpInsteadOfPressing) {
  KyScopedRestore<uint32_t> t_tool(Kytool);
  KyScopedRestore<uint32_t> t_old_tool(Kyoldtool);
  KyButton *t_button = add("B", KyRectangleSet(20, 20, 80, 24));
  // A mouseDown that passes lets the pointer tool select.
  ASSERT_TRUE(t_button->setscript(
      "on mouseDown p\nglobal gLog\nput \"B.mouseDown(\" & p & \") \" after gLog\npass mouseDown\nend mouseDown\n"
      "on mouseUp p\nglobal gLog\nput \"B.mouseUp(\" & p & \") \" after gLog\nend mouseUp\n"
      "on help\nglobal gLog\nput \"B.help() \" after gLog\nend help\n"));
  // Object tools apply to open top-level stacks only (counted open here,
  // with no window).
  m_stack->setmode(kKyStackModeToplevel);
  // The qualified call runs only the base class's open and skips the stack's own override, which
  // is how the stack counts as open without a window. The matching qualified close at the end
  // balances it.
  m_stack->KyObject::open();
  struct Case {
    uint32_t tool;
    const char *messages;
    bool selected;
  } const t_cases[] = {
      {kKyToolPointer, "B.mouseDown(1) B.mouseUp(1) ", true},
      {kKyToolHelp, "B.help() ", false},
  };
  for (const Case &t_case : t_cases) {
    Kytool = t_case.tool;
    Kyoldtool = kKyToolBrowse;
    moveto(30, 30);
    log();
    press(1);
    EXPECT_FALSE(hilited(t_button)) << t_case.tool;
    release(1);
    EXPECT_EQ(log(), t_case.messages) << t_case.tool;
    EXPECT_EQ(t_button->getstate(kKyControlStateSelected), t_case.selected) << t_case.tool;
    EXPECT_EQ(get(t_button, kKyPropertyVisited), "false") << t_case.tool;
    // Clears the selection made by the pointer tool, so the help case starts with nothing
    // selected.
    Kyselected->clear(false);
    Kytool = kKyToolBrowse;
    moveto(300, 300);
  }
  m_stack->KyObject::close();
}

TEST_F(ButtonInputTest, AGrabbedButtonFollowsThePointerAndEndsWithMouseUp) {
  KyButton *t_button = add("G", KyRectangleSet(20, 20, 60, 20));
  ASSERT_TRUE(t_button->setscript(
      "on mouseDown\ngrab me\nend mouseDown\n"
      "on mouseUp p\nglobal gLog\nput \"G.mouseUp(\" & p & \") \" after gLog\nend mouseUp\n"
      "on mouseRelease p\nglobal gLog\nput \"G.mouseRelease(\" & p & \") \" after gLog\nend mouseRelease\n"));
  moveto(30, 25);
  press(1);
  moveto(130, 125);
  // The button keeps its offset from the pointer: pressed at (30, 25) with its corner at (20, 20),
  // the offset is 10 and 5, so moving to (130, 125) puts the corner at (120, 120).
  EXPECT_EQ(t_button->getrect().x, 120);
  EXPECT_EQ(t_button->getrect().y, 120);
  release(1);
  // The script logs both endings, so this also shows that no mouseRelease was sent although the
  // pointer travelled far from the original place.
  EXPECT_EQ(log(), "G.mouseUp(1) ");
  EXPECT_FALSE(hilited(t_button)) << "back to the hilite before the press";
  EXPECT_FALSE(t_button->getstate(kKyControlStateGrabbed));
}

TEST_F(ButtonInputTest, OutsideMotifAPressedCheckBoxShowsOnlyItsPressedLookWhileInside) {
  KyScopedRestore<uint16_t> t_look(Kylookandfeel);
  Kylookandfeel = kKyLookWindows95;
  KyButton *t_check = add("C", KyRectangleSet(20, 20, 80, 20), {"style=checkbox"});
  moveto(30, 25);
  press(1);
  // The pressed state is separate from the hilite, which holds the check box's value and stays
  // false until the release.
  EXPECT_TRUE(t_check->getstate(kKyControlStatePressed));
  // Out and back in before the release: the value changes once, on it.
  moveto(200, 200);
  EXPECT_FALSE(hilited(t_check));
  moveto(40, 25);
  EXPECT_FALSE(hilited(t_check));
  release(1);
  EXPECT_TRUE(hilited(t_check));
  EXPECT_FALSE(t_check->getstate(kKyControlStatePressed));
}

}  // namespace
