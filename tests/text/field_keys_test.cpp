// Typing and editing keys reaching a focused field through its card: the
// text after, the caret or selection, and what undo makes of the edit.
#include <string>
#include <vector>

#include "field_script_fixture.h"
#include "core/scoped_restore.h"
#include "objects/control.h"
#include "objects/undo_list.h"
#include "script/global_properties.h"
#include "text/paragraph.h"

namespace {

// Drives a field with synthetic key presses and checks its text, its caret or selection, and what
// undo makes of the edits. A key is plain data that small helpers build and press hands to the
// card's keydown, so it takes the card's route to the focused field. Tests load a text and place
// the caret, press keys, then read text and position back as strings. Modifier state, undo list
// and Emacs flag are globals, so they are reset or restored around their use.
struct Key {
  const char *text;
  uint32_t keysym;
  uint32_t modifiers;
};

constexpr uint32_t kShift = kKyModifierStateShift;
constexpr uint32_t kControl = kKyModifierStateControl;
constexpr uint32_t kAlt = kKyModifierStateAlt;

// The cast through uint8_t keeps a byte above 127 from turning into a huge keysym by sign
// extension.
Key Char(const char *p_text) { return Key{p_text, static_cast<uint8_t>(p_text[0]), 0}; }
Key Sym(uint32_t p_keysym, uint32_t p_modifiers = 0) { return Key{"", p_keysym, p_modifiers}; }

const uint32_t kLeft = 0xFF51, kRight = 0xFF53, kUp = 0xFF52, kDown = 0xFF54, kHome = 0xFF50, kEnd = 0xFF57,
               kBackSpace = 0xFF08, kDelete = 0xFFFF, kReturn = 0xFF0D, kTab = 0xFF09;

class FieldKeysTest : public FieldScriptTest {
 protected:
  void SetUp() override {
    FieldScriptTest::SetUp();
    Kyundos->clear();
    KyEvalContext t_on;
    t_on.copychars("true", 4);
    EXPECT_EQ(m_field->setprop(0, kKyPropertyTraversalOn, t_on, false), kKyExecStatusNormal);
  }
  void TearDown() override {
    Kyundos->clear();
    Kymodifierstate = 0;
    FieldScriptTest::TearDown();
  }
  void start(const std::string &p_text, uint32_t p_anchor, uint32_t p_caret) {
    startediting(p_text, p_anchor, p_caret);
  }
  // The modifiers hold just for this one keydown; the scoped object restores the old state on
  // return. The result tells whether the key was handled, which a locked field also reports for
  // keys that change nothing.
  bool press(const Key &p_key) {
    KyScopedRestore<uint32_t> t_modifiers(Kymodifierstate, p_key.modifiers);
    return m_cards[0]->keydown(p_key.text, p_key.keysym);
  }
  void type(const std::vector<Key> &p_keys) {
    for (const Key &k : p_keys) press(k);
  }
};

// Positions are byte indices into the whole text with a line end counting as one, so in "ab\ncd"
// index 3 is just before c. The expected position is one number for a caret and "start,end" for a
// selection, smaller first even when it was extended backwards.
struct EditCase {
  const char *name;
  const char *before;
  uint32_t anchor, caret;
  std::vector<Key> keys;
  const char *after;
  const char *where;
};

TEST_F(FieldKeysTest, EditingKeysChangeTextAndCaret) {
  // In the Home and End case the caret at 5 goes to 4, "<" moves it to 5, End takes it to 8 and
  // ">" leaves it at 9. Over two Down presses column 3 survives the two-character middle line: the
  // last line starts at 8, so the caret ends at 8 + 3 = 11.
  const EditCase t_cases[] = {
      {"typing", "", 0, 0, {Char("a"), Char("b"), Char(" "), Char("c")}, "ab c", "4"},
      {"typing replaces the selection", "hello world", 0, 5, {Char("J")}, "J world", "1"},
      {"backspace", "abc", 2, 2, {Sym(kBackSpace)}, "ac", "1"},
      {"backspace at the start does nothing", "abc", 0, 0, {Sym(kBackSpace)}, "abc", "0"},
      {"backspace joins paragraphs", "ab\ncd", 3, 3, {Sym(kBackSpace)}, "abcd", "2"},
      {"control backspace deletes a word", "one two", 7, 7, {Sym(kBackSpace, kControl)}, "one ", "4"},
      {"delete", "abc", 1, 1, {Sym(kDelete)}, "ac", "1"},
      {"delete at the end joins", "ab\ncd", 2, 2, {Sym(kDelete)}, "abcd", "2"},
      {"delete at the very end does nothing", "ab", 2, 2, {Sym(kDelete)}, "ab", "2"},
      {"delete removes the selection", "abcdef", 1, 4, {Sym(kDelete)}, "aef", "1"},
      {"selection over paragraphs", "ab\ncd\nef", 1, 7, {Char("X")}, "aXf", "2"},
      {"return splits", "abcd", 2, 2, {Sym(kReturn)}, "ab\ncd", "3"},
      {"left and right", "abc", 1, 1, {Sym(kRight), Sym(kRight), Sym(kLeft)}, "abc", "2"},
      {"left crosses a line end", "ab\ncd", 3, 3, {Sym(kLeft)}, "ab\ncd", "2"},
      {"left collapses a selection", "abcdef", 4, 1, {Sym(kRight)}, "abcdef", "4"},
      {"control right moves by word", "one two three", 0, 0, {Sym(kRight, kControl)}, "one two three", "3"},
      {"shift extends", "abcdef", 1, 1, {Sym(kRight, kShift), Sym(kRight, kShift)}, "abcdef", "1,3"},
      {"shift extends backwards", "abcdef", 4, 4, {Sym(kLeft, kShift), Sym(kLeft, kShift)}, "abcdef", "2,4"},
      {"home and end", "abc\ndef", 5, 5, {Sym(kHome), Char("<"), Sym(kEnd), Char(">")}, "abc\n<def>", "9"},
      {"control end goes to the end of the text", "ab\ncd", 0, 0, {Sym(kDown, kControl)}, "ab\ncd", "5"},
      {"control home goes to the start", "ab\ncd", 4, 4, {Sym(kHome, kControl)}, "ab\ncd", "0"},
      {"down and up keep the column", "abcd\nef\nabcd", 3, 3, {Sym(kDown), Sym(kDown)}, "abcd\nef\nabcd", "11"},
      {"up from the second line", "abcd\nefgh", 7, 7, {Sym(kUp)}, "abcd\nefgh", "2"},
      {"tab without stops types nothing", "ab", 1, 1, {Sym(kTab)}, "ab", "1"},
  };
  for (const EditCase &c : t_cases) {
    SCOPED_TRACE(c.name);
    start(c.before, c.anchor, c.caret);
    type(c.keys);
    EXPECT_EQ(text(), c.after);
    EXPECT_EQ(where(), c.where);
    // Closing the field and emptying the undo list keep a case from building on the edits of the
    // one before.
    m_field->close();
    Kyundos->clear();
  }
}

// Successive typed characters merge into one undo entry. The second Control-Z puts "abc" back
// instead of looking for an older step, and leaves it selected from 1 to 4.
TEST_F(FieldKeysTest, UndoOfTypingIsOneStepAndRedoes) {
  start("x", 1, 1);
  type({Char("a"), Char("b"), Char("c")});
  ASSERT_EQ(text(), "xabc");
  EXPECT_EQ(Kyundos->count(), 1u);
  EXPECT_TRUE(press(Sym('z', kControl)));
  EXPECT_EQ(text(), "x");
  EXPECT_TRUE(press(Sym('z', kControl)));
  EXPECT_EQ(text(), "xabc");
  EXPECT_EQ(where(), "1,4");
}

// Typing over a selection records the removed word and the new characters as one step, so a single
// Control-Z swaps "bye" for "hello" and selects bytes 4 to 9 again.
TEST_F(FieldKeysTest, UndoRestoresWordTypedOver) {
  start("say hello now", 4, 9);
  type({Char("b"), Char("y"), Char("e")});
  ASSERT_EQ(text(), "say bye now");
  press(Sym('z', kControl));
  EXPECT_EQ(text(), "say hello now");
  EXPECT_EQ(where(), "4,9");
  press(Sym('z', kControl));
  EXPECT_EQ(text(), "say bye now");
}

TEST_F(FieldKeysTest, UndoGivesTheFieldTheFocusBack) {
  KyField *t_other = addfield();
  KyEvalContext t_on;
  t_on.copychars("true", 4);
  ASSERT_EQ(t_other->setprop(0, kKyPropertyTraversalOn, t_on, false), kKyExecStatusNormal);
  m_cards[0]->open();
  start("abc", 3, 3);
  press(Sym(kBackSpace));
  ASSERT_EQ(text(), "ab");
  m_cards[0]->setfocus(t_other);
  ASSERT_EQ(m_cards[0]->getfocusedcontrol(), t_other);
  // Undo is called on the list itself because a Control-Z sent through the card would go to the
  // other field, which has the focus now.
  Kyundos->undo();
  EXPECT_EQ(text(), "abc");
  EXPECT_EQ(m_cards[0]->getfocusedcontrol(), m_field);
  EXPECT_EQ(where(), "2,3");
  m_cards[0]->close();
}

TEST_F(FieldKeysTest, UndoOfDeletionsRestoresText) {
  start("ab\ncd", 3, 3);
  press(Sym(kBackSpace));
  ASSERT_EQ(text(), "abcd");
  // Alt-Backspace acts as undo here, not as a deletion, and pressed again it redoes the join of
  // the two paragraphs.
  press(Sym(kBackSpace, kAlt));
  EXPECT_EQ(text(), "ab\ncd");
  press(Sym(kBackSpace, kAlt));
  EXPECT_EQ(text(), "abcd");
}

TEST_F(FieldKeysTest, LockedFieldSwallowsEditingKeys) {
  start("abc", 1, 1);
  KyEvalContext t_on;
  t_on.copychars("true", 4);
  // The lock is set after editing has begun, so the keys meet a field that already has a caret.
  // They must still come back as handled.
  ASSERT_EQ(m_field->setprop(0, kKyPropertyLockText, t_on, false), kKyExecStatusNormal);
  EXPECT_TRUE(press(Char("Z")));
  EXPECT_TRUE(press(Sym('z', kControl)));
  EXPECT_TRUE(press(Sym(kBackSpace)));
  EXPECT_EQ(text(), "abc");
}

TEST_F(FieldKeysTest, EmacsDeleteGoesBackwards) {
  // With the flag on, Delete removes the b before the caret at 2; the caret is then at 1, and with
  // the flag off the same key removes the c after it. The scoped object restores the flag's
  // earlier value in spite of the assignment in between.
  KyScopedRestore<bool> t_emacs(Kyemacskeybindings, true);
  start("abc", 2, 2);
  press(Sym(kDelete));
  EXPECT_EQ(text(), "ac");
  Kyemacskeybindings = false;
  press(Sym(kDelete));
  EXPECT_EQ(text(), "a");
}

TEST_F(FieldKeysTest, TabTypesWithStopsAndScriptsSeeKeys) {
  ASSERT_EQ(run("set the tabStops of field 1 to 40"), "");
  start("ab", 1, 1);
  press(Sym(kTab));
  EXPECT_EQ(text(), "a\tb");
  // The script is put together with return and quote because it sits inside a script string. The
  // closing "put empty" clears msg, so what is found there later comes from the handlers.
  ASSERT_EQ(run("set the script of field 1 to \"on keyDown k\" & return & \"put k after msg\" & return & "
                "\"end keyDown\" & return & \"on textChanged\" & return & \"put \" & quote & \"!\" & quote & "
                "\" after msg\" & return & \"end textChanged\"\nput empty"),
            "");
  press(Char("q"));
  EXPECT_EQ(text(), "a\tb");  // keyDown took the key
  // A lone "q" also shows that textChanged was not sent, since its handler would have appended
  // "!".
  EXPECT_EQ(value("msg"), "q");
}

TEST_F(FieldKeysTest, WheelScrollsByAShareOfTheContent) {
  std::string t_lines = "1";
  for (int i = 2; i <= 40; i++) t_lines += "\n" + std::to_string(i);
  KyEvalContext t_on;
  t_on.copychars("true", 4);
  ASSERT_EQ(m_field->setprop(0, kKyPropertyVScrollbar, t_on, false), kKyExecStatusNormal);
  start(t_lines, 0, 0);
  // Taken after the text is loaded, as the height depends on it. Multiplying before dividing keeps
  // the integer result close: a height of 190 gives 28, not 15.
  const int32_t t_step = m_field->getcontentheight() * 15 / 100;
  EXPECT_TRUE(press(Sym(0xFF1C)));
  EXPECT_EQ(m_field->getvscrolloffset(), t_step);
  EXPECT_TRUE(press(Sym(0xFF1C)));
  EXPECT_TRUE(press(Sym(0xFF1D)));
  EXPECT_EQ(m_field->getvscrolloffset(), t_step);
  EXPECT_EQ(text(), t_lines);
}

// The delete functions that no key of the tables reaches.
TEST_F(FieldKeysTest, DeleteFunctionsWithoutKeys) {
  struct Case {
    const char *name;
    uint32_t function;
    const char *before;
    uint32_t anchor, caret;
    const char *after;
    const char *where;
  };
  // The field is 200 wide: the long paragraph wraps, its second line
  // starting at "fox" (byte 24 of the second paragraph).
  const std::string t_long = "the quick brown cat and fox jumps over the lazy dog again";
  // Function 5 from index 6 of "ab\ncdef" removes bytes 3 to 5, the part of the line before the
  // caret, and leaves "f" with the caret at 3. Function 8 from index 2 of "abcdef\ngh" removes
  // bytes 2 to 5 and spares the line end.
  const Case t_cases[] = {
      {"to the line start", 5, "ab\ncdef", 6, 6, "ab\nf", "3"},
      {"at the line start nothing goes", 5, "ab\ncdef", 3, 3, "ab\ncdef", "3"},
      {"a selection goes whatever the function", 6, "abcdef", 1, 3, "adef", "1"},
      {"six deletes nothing", 6, "abcdef", 2, 2, "abcdef", "2"},
      {"seven deletes nothing", 7, "abcdef", 2, 2, "abcdef", "2"},
      {"to the paragraph end", 8, "abcdef\ngh", 2, 2, "ab\ngh", "2"},
      {"at the paragraph end nothing goes", 8, "ab\ncd", 2, 2, "ab\ncd", "2"},
  };
  for (const Case &c : t_cases) {
    SCOPED_TRACE(c.name);
    start(c.before, c.anchor, c.caret);
    EXPECT_TRUE(m_field->deletekey(c.function));
    EXPECT_EQ(text(), c.after);
    EXPECT_EQ(where(), c.where);
    m_field->close();
    Kyundos->clear();
  }

  // A wrapped line: only the caret's own line loses its head, and undo
  // brings it back.
  start(t_long, 30, 30);
  const KyRectangle32 t_caret = m_field->getfocusparagraph()->getcursorrect(-1, 0, false);
  const KyRectangle32 t_first = m_field->getfocusparagraph()->getcursorrect(0, 0, false);
  ASSERT_GT(t_caret.y, t_first.y) << "the text must wrap for this case";
  // The find gives 28, so with the caret at 30 just "ju" goes and "mps over" follows the first
  // line's text.
  const uint32_t t_line_start = static_cast<uint32_t>(t_long.find("jumps"));
  m_field->deletekey(5);
  EXPECT_EQ(text(), t_long.substr(0, t_line_start) + t_long.substr(30));
  EXPECT_EQ(where(), std::to_string(t_line_start));
  press(Sym('z', kControl));
  EXPECT_EQ(text(), t_long);
  // Home on that line stops at its start too.
  m_field->selectindices(30, 30);
  press(Sym(kHome));
  EXPECT_EQ(where(), std::to_string(t_line_start));
}

TEST_F(FieldKeysTest, FocusKeysGoToTheEndsAndTheNeighbours) {
  KyField *t_fields[3] = {m_field, addfield(), addfield()};
  KyEvalContext t_on;
  t_on.copychars("true", 4);
  for (KyField *f : t_fields) EXPECT_EQ(f->setprop(0, kKyPropertyTraversalOn, t_on, false), kKyExecStatusNormal);
  m_cards[0]->open();
  m_cards[0]->setfocus(t_fields[1]);
  ASSERT_EQ(m_cards[0]->getfocusedcontrol(), t_fields[1]);
  struct Step {
    Key key;
    int focused;
  };
  // The steps form a chain that starts at the middle field: focus goes 1, 0, 2, 1, 2, 1, so a
  // step's expected index depends on the one before it.
  const Step t_steps[] = {
      {Sym(kHome, kControl | kAlt), 0},   // 16: the first object
      {Sym(kEnd, kControl | kAlt), 2},    // 17: the last
      {Sym(kLeft, kControl | kAlt), 1},   // 19: the previous
      {Sym(kRight, kControl | kAlt), 2},  // 18: the next
      {Sym(kTab, kShift), 1},
  };
  for (const Step &t : t_steps) {
    EXPECT_TRUE(press(t.key));
    EXPECT_EQ(m_cards[0]->getfocusedcontrol(), t_fields[t.focused]) << t.key.keysym;
  }
  m_cards[0]->close();
}

// Runs after the other tests on purpose: a message name cached by the
// engine across runs once made this fail only in that order.
TEST_F(FieldKeysTest, TypingSendsTextChanged) {
  start("ab", 2, 2);
  ASSERT_EQ(run("set the script of field 1 to \"on textChanged\" & return & \"put \" & quote & \"!\" & quote & "
                "\" after msg\" & return & \"end textChanged\"\nput empty"),
            "");
  press(Char("c"));
  EXPECT_EQ(text(), "abc");
  // One "!" means one textChanged for the one typed character.
  EXPECT_EQ(value("msg"), "!");
}

}  // namespace
