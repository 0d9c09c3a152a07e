// Clicks on an open field through the card's mouse entries: the selection
// each click, shift-click, double click and drag leaves, read back as the
// selected range, and the messages a locked field's click becomes.
#include <gtest/gtest.h>

#include <string>

#include "core/names.h"
#include "core/screen.h"
#include "objects/control.h"
#include "objects/interface_state.h"
#include "field_script_fixture.h"
#include "objects/undo_list.h"
#include "script/global_settings.h"
#include "script/transfer.h"
#include "support/clipboard_screen.h"

namespace {

// A screen whose next press counts as the third of a triple click.
class TripleClickScreen : public KyScreen {
 public:
  // An ordinary mousedown is thus taken as the third click, without real clicks or timing before
  // it.
  bool istripleclick() override { return true; }
};

// Plays mouse events into the card by setting the global mouse position, button and modifier state
// next to the calls. Byte indices refer to "alpha beta gamma\nsecond line here": beta is 6 to 10,
// the line end is 16 and the second line starts at 17. A test turns an index into a point with at,
// clicks or drags there, and reads the range back with selection.
class FieldMouseTest : public FieldScriptTest {
 protected:
  void SetUp() override {
    FieldScriptTest::SetUp();
    m_field->open();
    settext("alpha beta gamma\nsecond line here");
  }
  // These globals outlive the fixture; the active field in particular would go on pointing at this
  // test's field.
  void TearDown() override {
    Kyactivefield = nullptr;
    Kymodifierstate = 0;
    Kybuttonstate = 0;
    FieldScriptTest::TearDown();
  }
  // The point of the character at a byte index, in card coordinates.
  KyPoint at(uint32_t p_index) {
    KyEvalContext t_loc;
    EXPECT_TRUE(m_field->locchunk(t_loc, p_index));
    const std::string t_text(t_loc.gettextorempty().chars, t_loc.gettextorempty().length);
    const size_t t_comma = t_text.find(',');
    // The location arrives as text "x,y"; for "50,20" the result is 51,24, a little past the
    // reported spot.
    return KyPoint{static_cast<int16_t>(std::stoi(t_text.substr(0, t_comma)) + 1),
                   static_cast<int16_t>(std::stoi(t_text.substr(t_comma + 1)) + 4)};
  }
  // The global and the event have to agree, because the scrolling timer ticks work from Kymouseloc
  // and get no mousemove.
  void moveto(KyPoint p_point) {
    Kymouseloc = p_point;
    m_cards[0]->mousemove(p_point.x, p_point.y);
  }
  // Order matters: the move comes first so the press lands on the point, and the button state is
  // already cleared when the release is sent. The modifiers last through the release and are then
  // dropped, so a later plain move carries none.
  void click(KyPoint p_point, uint32_t p_modifiers, bool p_double) {
    Kymodifierstate = p_modifiers;
    moveto(p_point);
    Kybuttonstate = 1;
    if (p_double)
      m_cards[0]->mousedoubledown(1);
    else
      m_cards[0]->mousedown(1);
    Kybuttonstate = 0;
    if (p_double)
      m_cards[0]->mousedoubleup(1);
    else
      m_cards[0]->mouseup(1, false);
    Kymodifierstate = 0;
  }
  // The word "none" sets a field without a selection apart from a bare caret, which reads as an
  // empty range such as "6-6".
  std::string selection() {
    uint32_t s = 0, e = 0;
    if (!m_field->selectedrange(false, s, e, false)) return "none";
    return std::to_string(s) + "-" + std::to_string(e);
  }
};

TEST_F(FieldMouseTest, ClicksSelectAtTheirPoints) {
  struct Step {
    uint32_t index;  // the character clicked
    uint32_t modifiers;
    bool is_double;
    const char *selection;
  };
  // The second step builds on what the first left: a caret at 19 followed by a shift-click at 6
  // gives 6-19. The word under 7 is beta, taken without the space after it.
  struct Case {
    const char *name;
    Step steps[2];
  } const t_cases[] = {
      {"a click places the caret", {{6, 0, false, "6-6"}, {0, 0, false, "0-0"}}},
      {"shift-click extends from the caret", {{6, 0, false, "6-6"}, {19, kKyModifierStateShift, false, "6-19"}}},
      {"shift-click before keeps the far end", {{19, 0, false, "19-19"}, {6, kKyModifierStateShift, false, "6-19"}}},
      {"a double click takes the word", {{0, 0, false, "0-0"}, {7, 0, true, "6-10"}}},
  };
  for (const Case &t_case : t_cases) {
    for (const Step &t_step : t_case.steps) {
      click(at(t_step.index), t_step.modifiers, t_step.is_double);
      EXPECT_EQ(selection(), t_step.selection) << t_case.name;
    }
    EXPECT_EQ(Kyactivefield, m_field) << t_case.name;
  }
}

TEST_F(FieldMouseTest, ATripleClickTakesTheParagraphWithItsLineEnd) {
  TripleClickScreen t_screen;
  KyScreen *t_saved = Kyscreen;
  Kyscreen = &t_screen;
  click(at(7), 0, false);
  // The replacement screen lives on the stack, so the saved pointer must be back before the test
  // returns.
  Kyscreen = t_saved;
  EXPECT_EQ(selection(), "0-17");
}

TEST_F(FieldMouseTest, DraggingSelectsAndEndsWithSelectionChanged) {
  m_field->setscript("on selectionChanged\nglobal g\nput \"changed \" after g\nend selectionChanged\n");
  moveto(at(2));
  Kybuttonstate = 1;
  m_cards[0]->mousedown(1);
  moveto(at(8));
  EXPECT_EQ(selection(), "2-8");
  moveto(at(20));
  EXPECT_EQ(selection(), "2-20");
  // Emptying g just before the release leaves out messages sent during the drag, so the single
  // "changed " comes from the mouseup.
  run("put empty into g");
  Kybuttonstate = 0;
  m_cards[0]->mouseup(1, false);
  EXPECT_EQ(m_harness.global("g"), "changed ");
  EXPECT_EQ(value("the selectedText"), "pha beta gamma\nsec");
}

TEST_F(FieldMouseTest, ALockedFieldsClickBecomesMessagesAndSelectsNothing) {
  m_field->setscript(
      "on mouseDown\nglobal g\nput \"down \" after g\nend mouseDown\n"
      "on mouseUp\nglobal g\nput \"up\" after g\nend mouseUp\n");
  run("set the lockText of field 1 to true\nput empty into g");
  click(at(6), 0, false);
  EXPECT_EQ(m_harness.global("g"), "down up");
  EXPECT_EQ(selection(), "none");
}

// A list field's hilites after each click of a sequence, with the
// modifiers the click carries.
TEST_F(FieldMouseTest, ListClicksHiliteLines) {
  struct Click {
    // Counted from 1; 0 marks an unused slot that the loop skips.
    uint32_t line;
    uint32_t modifiers;
    const char *hilited;
  };
  struct Case {
    const char *name;
    const char *flags;  // statements run first
    Click clicks[3];
  } const t_cases[] = {
      {"a click hilites the line alone", "", {{2, 0, "2"}, {4, 0, "4"}, {1, 0, "1"}}},
      {"shift extends from the line clicked before",
       "set the multipleHilites of field 1 to true",
       {{2, 0, "2"}, {4, kKyModifierStateShift, "2,3,4"}, {1, kKyModifierStateShift, "1,2"}}},
      {"shift without multipleHilites is a plain click", "", {{2, 0, "2"}, {4, kKyModifierStateShift, "4"}, {0, 0, ""}}},
      {"control toggles lines apart with noncontiguousHilites",
       "set the multipleHilites of field 1 to true\nset the noncontiguousHilites of field 1 to true",
       {{1, 0, "1"}, {3, kKyModifierStateControl, "1,3"}, {1, kKyModifierStateControl, "3"}}},
      {"toggleHilites unhilites a hilited line",
       "set the toggleHilites of field 1 to true",
       {{2, 0, "2"}, {2, 0, ""}, {5, 0, "5"}}},
  };
  for (const Case &t_case : t_cases) {
    settext("a1\nb2\nc3\nd4\ne5");
    // The cases share one field, so the hilite settings are reset first; the case's own statements
    // come last in the script and win over the resets.
    ASSERT_EQ(run("set the listBehavior of field 1 to true\nset the lockText of field 1 to true\n"
                  "set the multipleHilites of field 1 to false\nset the noncontiguousHilites of field 1 to false\n"
                  "set the toggleHilites of field 1 to false\nset the hilitedLines of field 1 to empty\n" +
                  std::string(t_case.flags)),
              "")
        << t_case.name;
    for (const Click &t_click : t_case.clicks) {
      if (t_click.line == 0) continue;
      click(at(3 * (t_click.line - 1)), t_click.modifiers, false);
      EXPECT_EQ(value("the hilitedLines of field 1"), t_click.hilited) << t_case.name;
    }
  }
}

TEST_F(FieldMouseTest, AListClickSendsMouseDownSelectionChangedAndMouseUp) {
  m_field->setscript(
      "on mouseDown\nglobal g\nput \"down \" after g\nend mouseDown\n"
      "on selectionChanged\nglobal g\nput \"changed \" after g\nend selectionChanged\n"
      "on mouseUp\nglobal g\nput \"up\" after g\nend mouseUp\n");
  settext("one\ntwo\nthree");
  run("set the listBehavior of field 1 to true\nset the lockText of field 1 to true\nput empty into g");
  click(at(4), 0, false);
  EXPECT_EQ(m_harness.global("g"), "down changed up");
  EXPECT_EQ(value("the selectedText of field 1"), "two");
  // Below the last line nothing changes.
  run("put empty into g");
  click(KyPoint{60, 100}, 0, false);
  EXPECT_EQ(value("the hilitedLines of field 1"), "2");
}

TEST_F(FieldMouseTest, ALinkClickSendsLinkClickedInsteadOfMouseUp) {
  // Whether mouseUp follows depends on this handler: it exits for "take", which ends the matter,
  // and passes other targets on, after which mouseUp is sent.
  m_field->setscript(
      "on linkClicked p\nglobal g\nput \"link:\" & p & \" \" after g\nif p is \"take\" then exit linkClicked\n"
      "pass linkClicked\nend linkClicked\n"
      "on mouseUp\nglobal g\nput \"up \" after g\nend mouseUp\n"
      "on mouseRelease\nglobal g\nput \"release \" after g\nend mouseRelease\n");
  ASSERT_EQ(run("set the lockText of field 1 to true\n"
                "set the textStyle of word 2 of line 1 of field 1 to \"link\"\n"
                "set the textStyle of word 3 of line 1 of field 1 to \"link\"\n"
                "set the linkText of word 3 of line 1 of field 1 to \"take\"\nput empty into g"),
            "");
  click(at(7), 0, false);  // "beta": its own text is the target
  EXPECT_EQ(m_harness.global("g"), "link:beta up ");
  EXPECT_EQ(value("the visited of word 2 of field 1"), "true");
  EXPECT_EQ(value("the visited of word 3 of field 1"), "false");
  run("put empty into g");
  click(at(12), 0, false);  // the handler takes "take"
  EXPECT_EQ(m_harness.global("g"), "link:take ");
  run("put empty into g");
  click(at(2), 0, false);  // no link under the click
  EXPECT_EQ(m_harness.global("g"), "up ");
  // Moved off the link before the release: no link either.
  run("put empty into g");
  moveto(at(7));
  Kybuttonstate = 1;
  m_cards[0]->mousedown(1);
  moveto(at(1));
  Kybuttonstate = 0;
  m_cards[0]->mouseup(1, false);
  EXPECT_EQ(m_harness.global("g"), "up ");
  // Released outside the field: no link.
  run("put empty into g");
  moveto(at(7));
  Kybuttonstate = 1;
  m_cards[0]->mousedown(1);
  Kybuttonstate = 0;
  // The second argument marks a release outside the field; the script then gets mouseRelease and
  // neither linkClicked nor mouseUp.
  m_cards[0]->mouseup(1, true);
  EXPECT_EQ(m_harness.global("g"), "release ");
}

TEST_F(FieldMouseTest, APressInsideTheSelectionKeepsItUntilTheReleasePlacesTheCaret) {
  click(at(6), 0, false);
  click(at(14), kKyModifierStateShift, false);
  ASSERT_EQ(selection(), "6-14");
  moveto(at(8));
  Kybuttonstate = 1;
  // A press inside the selection could start a drag of the text, so the field just notes it as
  // pending. The release comes with no drag in between, clears the note and puts the caret at 8.
  m_cards[0]->mousedown(1);
  EXPECT_EQ(selection(), "6-14");
  EXPECT_NE(m_field->getstate() & kKyFieldStatePendingDrag, 0u);
  Kybuttonstate = 0;
  m_cards[0]->mouseup(1, false);
  EXPECT_EQ(selection(), "8-8");
  EXPECT_EQ(m_field->getstate() & kKyFieldStatePendingDrag, 0u);
}

TEST_F(FieldMouseTest, SelectingWithTheMouseBelowTheFieldScrollsOnEveryTick) {
  std::string t_lines;
  for (int i = 1; i <= 30; i++) t_lines += "line " + std::to_string(i) + "\n";
  settext(t_lines);
  run("set the vScrollbar of field 1 to true");
  moveto(at(0));
  Kybuttonstate = 1;
  m_cards[0]->mousedown(1);
  // The anchor is kept as the text up to and including the dash, "0-" for a caret at 0, to compare
  // with the start of the final range.
  const std::string t_anchor = selection().substr(0, selection().find('-') + 1);
  // The mouse stays below the field; only the ticks move the selection.
  Kymouseloc = KyPoint{60, 125};
  std::string t_before = selection();
  int32_t t_scroll = m_field->getvscrolloffset();
  for (int i = 0; i < 3; i++) {
    // The tick is delivered by hand, so the test waits for no real time; each of the three has to
    // scroll further and change the selection.
    m_field->timer(Kyname_internal2, nullptr);
    EXPECT_GT(m_field->getvscrolloffset(), t_scroll) << i;
    EXPECT_NE(selection(), t_before) << i;
    t_scroll = m_field->getvscrolloffset();
    t_before = selection();
  }
  Kybuttonstate = 0;
  m_cards[0]->mouseup(1, false);
  // Once released the ticks change nothing.
  m_field->timer(Kyname_internal2, nullptr);
  EXPECT_EQ(m_field->getvscrolloffset(), t_scroll);
  EXPECT_EQ(selection().substr(0, t_anchor.size()), t_anchor);
}

TEST_F(FieldMouseTest, APointerToolClickSelectsTheFieldAndEndsItsTextSelection) {
  click(at(6), 0, false);
  click(at(10), kKyModifierStateShift, false);
  ASSERT_EQ(selection(), "6-10");
  // Tools other than browse hold in a stack that can be edited.
  m_stack->setmode(kKyStackModeToplevel);
  m_stack->KyObject::open();
  ASSERT_EQ(run("choose pointer tool"), "");
  // The same click that would place a caret under browse now makes the field a selected object,
  // and Kyactivefield becomes null while the text stays untouched.
  click(at(2), 0, false);
  EXPECT_EQ(value("the selected of field 1"), "true");
  EXPECT_EQ(Kyactivefield, nullptr);
  EXPECT_EQ(text(), "alpha beta gamma\nsecond line here");
  run("choose browse tool");
  m_stack->KyObject::close();
}

// The system selection in memory beside the clipboard.
class SelectionScreen : public KyClipboardScreen {
 public:
  ~SelectionScreen() override { KyPasteboardRelease(m_primary); }
  bool ownsselection() override { return m_primary != nullptr; }
  // The old board's reference is dropped and one is taken on the new, so the caller keeps the
  // reference it came with.
  bool setselection(KyPasteboard *p_pasteboard) override {
    KyPasteboardRelease(m_primary);
    m_primary = KyPasteboardRetain(p_pasteboard);
    return true;
  }
  KyPasteboard *getselection() override { return KyPasteboardRetain(m_primary); }
  // Gives "none" when there is no board or it carries no text. The fetched item is a reference,
  // released once its bytes have been copied into the string.
  std::string primarytext() {
    KySharedData *t_item = nullptr;
    if (m_primary == nullptr || !m_primary->fetch(kKyTransferTypeText, t_item)) return "none";
    const std::string t_text(t_item->bytes, t_item->length);
    KySharedDataRelease(t_item);
    return t_text;
  }
  KyPasteboard *m_primary = nullptr;
};

class FieldTransferMouseTest : public FieldMouseTest {
 protected:
  // The replacement screen goes in before the transfer boards are created, and TearDown undoes the
  // two in reverse order, so the boards are gone before the old screen returns.
  void SetUp() override {
    FieldMouseTest::SetUp();
    m_saved_screen = Kyscreen;
    Kyscreen = &m_screen;
    ASSERT_TRUE(KyTransferBoardsCreate());
    run("set the traversalOn of field 1 to true");
  }
  void TearDown() override {
    KyTransferBoardsDestroy();
    Kyscreen = m_saved_screen;
    FieldMouseTest::TearDown();
  }
  // A press inside the selection that turns into a drag of it.
  void startdrag(KyPoint p_point) {
    moveto(p_point);
    Kybuttonstate = 1;
    m_cards[0]->mousedown(1);
    m_field->dragstart();
    // The drag takes the mouse from the field, as the dispatcher does.
    m_field->mouseleave();
    Kybuttonstate = 0;
    Kydragdata->setdroppasteboard(Kydragdata->getlocalpasteboard());
  }
  // The drop of the drag at the point, as a move.
  void drop(KyField *p_onto, KyPoint p_point) {
    Kymouseloc = p_point;
    p_onto->showdropcaret(true);
    // The action is set before droptext, which is given the dragged field so that a move can take
    // the text out of it, even when the target is another field.
    Kydragaction = kKyDragActionMove;
    p_onto->droptext(m_field);
    Kydragdata->cleardroppasteboard();
    Kydragdata->clearlocalpasteboard();
  }

  SelectionScreen m_screen;
  KyScreen *m_saved_screen = nullptr;
};

TEST_F(FieldTransferMouseTest, AMouseSelectionIsPublishedAndTheMiddleButtonPastesIt) {
  moveto(at(6));
  Kybuttonstate = 1;
  m_cards[0]->mousedown(1);
  moveto(at(10));
  Kybuttonstate = 0;
  m_cards[0]->mouseup(1, false);
  EXPECT_EQ(m_screen.primarytext(), "beta");

  // Short text passes through "keyDown" first: a handled key is dropped.
  m_field->setscript("on keyDown k\nif k is \"e\" then exit keyDown\npass keyDown\nend keyDown\n");
  moveto(at(17));
  Kybuttonstate = 2;
  m_cards[0]->mousedown(2);
  Kybuttonstate = 0;
  m_cards[0]->mouseup(2, false);
  // Pasting "beta" at 17 without the dropped "e" inserts "bta", three bytes, so the caret ends at
  // 20.
  EXPECT_EQ(text(), "alpha beta gamma\nbtasecond line here");
  EXPECT_EQ(selection(), "20-20");
}

TEST_F(FieldTransferMouseTest, ADropOntoTheDraggedSelectionChangesNothing) {
  m_field->setscript(
      "on dragDrop\nglobal g\nput \"drop \" & the dropChunk & \" \" after g\nend dragDrop\n"
      "on dragEnd\nglobal g\nput \"end\" after g\nend dragEnd\n");
  click(at(6), 0, false);
  click(at(10), kKyModifierStateShift, false);
  startdrag(at(7));
  ASSERT_NE(m_field->getstate() & kKyFieldStateTextDrag, 0u);
  // The drag board offers the text in every form another program reads.
  EXPECT_EQ(value("the dragData[\"text\"]"), "beta");
  EXPECT_NE(value("the dragData[\"html\"]").find("beta"), std::string::npos);
  run("put empty into g");
  drop(m_field, at(8));
  EXPECT_EQ(text(), "alpha beta gamma\nsecond line here");
  // Index 8 lies between characters 8 and 9, and an empty chunk there is written as 9 to 8. Both
  // messages are sent, dragDrop first, though the text stays as it was.
  EXPECT_EQ(m_harness.global("g"), "drop char 9 to 8 of field 1 end");
  EXPECT_EQ(selection(), "6-10");
}

TEST_F(FieldTransferMouseTest, ADropMovesTheSelectionWithinTheFieldOrIntoAnother) {
  click(at(6), 0, false);
  click(at(10), kKyModifierStateShift, false);
  startdrag(at(7));
  drop(m_field, at(17));
  EXPECT_EQ(text(), "alpha  gamma\nbetasecond line here");
  // Taking the four bytes of beta out ahead of the target moves it from 17 to 13, so the dropped
  // word is selected as 13-17. The single undo below reverses both removal and insertion.
  EXPECT_EQ(selection(), "13-17");
  ASSERT_TRUE(Kyundos->undo());
  EXPECT_EQ(text(), "alpha beta gamma\nsecond line here");

  // Into another field: it lands there and leaves the source.
  KyField *t_other = addfield();
  t_other->setrect(KyRectangleSet(10, 120, 200, 60));
  settext("xy", t_other);
  t_other->open();
  click(at(0), 0, false);
  click(at(5), kKyModifierStateShift, false);
  startdrag(at(2));
  // The point is inside the other field's rectangle, 10 to 210 across and 120 to 180 down, far to
  // the right of "xy", so the text lands at its end.
  drop(t_other, KyPoint{200, 130});
  EXPECT_EQ(text(0, t_other), "xyalpha");
  EXPECT_EQ(text(), " beta gamma\nsecond line here");
  while (t_other->isopen()) t_other->close();
}

}  // namespace
