// Input-method composition without an input-method server: a stand-in
// input method reports preedit starts, draws, caret moves, ends and
// commits through the entry points the XIM callbacks use, and the program's
// window sink carries them into the active field. Checked: the field's
// text and selection, the messages scripts get, the undo list, holding
// changes back while not dispatching, and what counts as a result.
// gtest before Xlib: Xlib's macros (None, Bool) break its templates.
#include "text/field_script_fixture.h"

#include <string>

#include "core/scoped_restore.h"
#include "core/seam.h"
#include "objects/undo_list.h"
#include "platform/windows/event_pump.h"
#include "platform/windows/input_method.h"
#include "platform/windows/object_window_events.h"
#include "script/global_properties.h"

namespace {

constexpr Window kWindow = 0x4A0001;

class InputMethodTest : public FieldScriptTest {
 public:
  void SetUp() override {
    FieldScriptTest::SetUp();
    Kyundos->clear();
    EXPECT_EQ(run("set the traversalOn of field 1 to true"), "");
    EXPECT_EQ(run("set the script of field 1 to \"on textChanged\" & return & \"global g\" & return & \"add 1 to g\" & return & "
                  "\"end textChanged\""),
              "");
  }
  void TearDown() override {
    KyWindowsCancelComposition(nullptr, kWindow);
    Kyundos->clear();
    Kymodifierstate = 0;
    FieldScriptTest::TearDown();
  }
  void start(const std::string &p_text, uint32_t p_anchor, uint32_t p_caret) {
    startediting(p_text, p_anchor, p_caret);
    ASSERT_EQ(run("put 0 into g"), "");
  }
  // The stand-in input method: the whole provisional text replaced.
  void draw(const std::u32string &p_text, int32_t p_caret) {
    KyWindowsPreeditDraw(kWindow, p_caret, 0, 1 << 20, reinterpret_cast<const uint32_t *>(p_text.data()),
                         static_cast<uint32_t>(p_text.size()));
  }
  void commit(const std::string &p_utf8) {
    KyWindowsCommitText(kWindow, p_utf8.data(), static_cast<int>(p_utf8.size()));
  }
  std::string changes() { return value("g"); }
  // The caret put at the index, as a click would, then the window's press.
  void click(uint32_t p_index) {
    m_field->selectindices(p_index, p_index);
    KyWindowRecord t_window = KyWindowsRecordOf(kWindow);
    KySeam<KyWindowEventSink>().windowmousedown(&t_window, 1);
  }
  KyCard *card() { return m_cards[0]; }

  KyScopedRestore<KyEventState> m_dispatching{Kyeventstate, KyEventState{true, false, false, false, true}};
};

TEST_F(InputMethodTest, ProvisionalTextShowsUntilTheResultReplacesIt) {
  start("ab", 1, 1);
  KyWindowsPreeditStart(kWindow);
  draw(U"e", 1);
  EXPECT_EQ(text(), "aeb");
  draw(U"e\u0301", 2);
  EXPECT_EQ(text(), "a\xE9" "b");  // the text reads composed
  EXPECT_TRUE(Kyfieldcomposition.composing);
  EXPECT_EQ(Kyfieldcomposition.start, 1u);
  EXPECT_EQ(Kyfieldcomposition.length, 4u);  // two UTF-16 characters
  EXPECT_EQ(Kyfieldcomposition.cursor, 4u);
  // Provisional text is no edit: nothing to undo, nothing changed.
  EXPECT_EQ(changes(), "0");
  EXPECT_EQ(Kyundos->count(), 0u);

  commit("\xC3\xA9");  // U+00E9
  EXPECT_EQ(text(), "a\xE9" "b");
  EXPECT_EQ(where(), "2");
  EXPECT_FALSE(Kyfieldcomposition.composing);
  EXPECT_EQ(changes(), "1");
  EXPECT_EQ(Kyundos->count(), 1u);
  KyWindowsPreeditDone(kWindow);
  EXPECT_EQ(text(), "a\xE9" "b");

  // The result undoes as typing does.
  Kyundos->undo();
  EXPECT_EQ(text(), "ab");
}

TEST_F(InputMethodTest, CompositionOverASelectionAndEndings) {
  struct Case {
    const char *name;
    void (*end)(InputMethodTest &);
    const char *after;
    bool composing;
  };
  const Case t_cases[] = {
      {"the method ends with text shown: it goes", [](InputMethodTest &) { KyWindowsPreeditDone(kWindow); },
       "ad", false},
      {"the method clears its text", [](InputMethodTest &t) { t.draw(U"", 0); }, "ad", false},
      {"a key with a function ends it, text kept",
       [](InputMethodTest &t) {
         KyScopedRestore<uint32_t> t_none(Kymodifierstate, 0);
         t.card()->keydown("", 0xFF51);
       },
       "a-xyd", false},
      {"a click inside the provisional text keeps it going",
       [](InputMethodTest &t) { t.click(3); }, "a-xyd", true},
      {"a click away from it ends it, text kept", [](InputMethodTest &t) { t.click(0); }, "a-xyd", false},
      {"leaving the field ends it, text kept", [](InputMethodTest &t) { t.card()->setfocus(nullptr); },
       "a-xyd", false},
  };
  for (const Case &c : t_cases) {
    SCOPED_TRACE(c.name);
    start("abcd", 1, 3);
    ASSERT_EQ(where(), "1,3");
    KyWindowsPreeditStart(kWindow);
    draw(U"-", 1);
    // The selection went the way typing takes it.
    EXPECT_EQ(text(), "a-d");
    draw(U"-xy", 3);
    EXPECT_EQ(text(), "a-xyd");
    c.end(*this);
    EXPECT_EQ(text(), c.after);
    EXPECT_EQ(Kyfieldcomposition.composing, c.composing);
    KyWindowsCancelComposition(nullptr, kWindow);
    // Closing ends a composition still going: its indices were this text's.
    m_field->close();
    EXPECT_FALSE(Kyfieldcomposition.composing);
    Kyundos->clear();
  }
}

TEST_F(InputMethodTest, HeldBackWhileAScriptRunsThenDeliveredInOrder) {
  start("", 0, 0);
  {
    KyScopedRestore<KyEventState> t_busy(Kyeventstate, KyEventState{false, false, false, false, true});
    KyWindowsPreeditStart(kWindow);
    draw(U"k", 1);
    commit("ok");
    // Another window's result waits with it, in order.
    KyWindowsCommitText(kWindow + 1, "!", 1);
    commit("?");
    draw(U"z", 1);
    KyWindowsFlushComposition();
    EXPECT_EQ(text(), "");
  }
  KyWindowsFlushComposition();
  EXPECT_EQ(text(), "ok!?z");
  EXPECT_TRUE(Kyfieldcomposition.composing);
  KyWindowsPreeditDone(kWindow);
  EXPECT_EQ(text(), "ok!?");

  // A result held back goes before one that arrives while dispatching.
  {
    KyScopedRestore<KyEventState> t_busy(Kyeventstate, KyEventState{false, false, false, false, true});
    commit("12");
  }
  KyWindowsCommitText(kWindow + 1, "3", 1);
  EXPECT_EQ(text(), "ok!?123");
}

TEST_F(InputMethodTest, LockedFieldsAndNoInlineInputTakeNoComposition) {
  start("ab", 2, 2);
  {
    KyScopedRestore<bool> t_off(Kyallowinlineinput, false);
    draw(U"x", 1);
    EXPECT_EQ(text(), "ab");
    // The result is still typed.
    commit("c");
    EXPECT_EQ(text(), "abc");
  }
  KyWindowsCancelComposition(nullptr, kWindow);
  ASSERT_EQ(run("set the lockText of field 1 to true"), "");
  draw(U"x", 1);
  commit("d");
  EXPECT_EQ(text(), "abc");
}

TEST_F(InputMethodTest, CompositionRectFollowsItsCursor) {
  start("ab", 2, 2);
  KyRectangle32 t_rect{};
  EXPECT_FALSE(m_field->getcompositionrect(t_rect, -1));
  KyWindowsPreeditStart(kWindow);
  draw(U"mmm", 0);
  KyRectangle32 t_start{}, t_cursor{}, t_end{};
  ASSERT_TRUE(m_field->getcompositionrect(t_start, -1));
  KyWindowsPreeditCaret(kWindow, 2);
  ASSERT_TRUE(m_field->getcompositionrect(t_cursor, -1));
  ASSERT_TRUE(m_field->getcompositionrect(t_end, 3));
  EXPECT_FALSE(m_field->getcompositionrect(t_rect, 4));
  EXPECT_LT(t_start.x, t_cursor.x);
  EXPECT_LT(t_cursor.x, t_end.x);
  EXPECT_EQ(t_start.y, t_end.y);
  // Inside the field, on its first line.
  EXPECT_GT(t_start.x, 10);
  EXPECT_GT(t_start.y, 10);
  EXPECT_LT(t_start.y, 40);
}

TEST(InputMethodText, WhatIsAResult) {
  KyWindowsCancelComposition(nullptr, kWindow);
  EXPECT_FALSE(KyWindowsIsResultText("a", 1, 0));
  EXPECT_FALSE(KyWindowsIsResultText("\xC3\xA9", 2, 0));  // a compose sequence's one character
  EXPECT_TRUE(KyWindowsIsResultText("ab", 2, 0));
  EXPECT_TRUE(KyWindowsIsResultText("\xE4\xB8\xAD\xE6\x96\x87", 6, 0));
  EXPECT_FALSE(KyWindowsIsResultText("", 0, 0));
  KyWindowsPreeditStart(kWindow);
  EXPECT_TRUE(KyWindowsIsResultText("a", 1, 0));
  // A key the method handed back is a key, composing or not.
  EXPECT_FALSE(KyWindowsIsResultText("a", 1, 38));
  EXPECT_FALSE(KyWindowsIsResultText("ab", 2, 38));
  KyWindowsCancelComposition(nullptr, kWindow);
  EXPECT_FALSE(KyWindowsIsResultText("a", 1, 0));
}

}  // namespace
