// Reading, putting into, deleting and selecting chunks, run as script text:
// a table of chunk expressions over a fixed text, tables of puts and
// deletes with the text they leave, and the same over the fixture's fields
// and buttons (their text, the smallest field update, selections, text
// attributes and menu-item markers).
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "builtins/control.h"
#include "builtins/filter.h"
#include "builtins/put.h"
#include "core/scoped_restore.h"
#include "objects/interface_state.h"
#include "script/chunk.h"
#include "script/factories.h"
#include "script/statement.h"
#include "support/factory_override.h"
#include "support/script_harness.h"
#include "chunk_fixture.h"
#include "support/test_delete.h"
#include "support/test_text.h"

namespace {

using chunktest::ChunkFixture;

// "select" over object lists, standing in for the command of its own issue:
// each chunk is selected at the position the first word gives ("before",
// "after", "text of"). "delete" is TestDelete.
class TestSelect : public KyStatement {
 public:
  KyParseStatus parse(KyScriptCursor &p_cursor) override {
    markposition(p_cursor);
    KyCharClass t_kind;
    if (p_cursor.nexttoken(t_kind) != kKyParseStatusNormal) return kKyParseStatusError;
    std::string t_word = Text(p_cursor.gettokenbuffer());
    if (t_word == "before") {
      m_position = kKyChunkSelectBefore;
    } else if (t_word == "after") {
      m_position = kKyChunkSelectAfter;
    } else if (t_word == "text") {
      m_text_of = true;
      // Steps over the "of" in "text of field 1", so that the object list starts at the object.
      if (p_cursor.nexttoken(t_kind) != kKyParseStatusNormal) return kKyParseStatusError;
    } else {
      p_cursor.backup();
    }
    return parseobjectlist(p_cursor, false, m_list);
  }
  KyExecStatus exec(KyEvalContext &x_context) override {
    bool t_first = true;
    // The flag is true for the first chunk alone, so select can tell the start of a selection from
    // an addition to it. The first chunk that fails ends the command.
    for (KyChunk *t_chunk = m_list.get(); t_chunk != nullptr; t_chunk = t_chunk->getnext(), t_first = false)
      if (!t_chunk->select(x_context, m_position, m_text_of, t_first)) return kKyExecStatusError;
    return kKyExecStatusNormal;
  }

 private:
  // Head of a list linked through getnext. It stays null until parse has filled it.
  std::unique_ptr<KyChunk> m_list;
  // The value used when no position word was given: the chunk itself is selected.
  uint32_t m_position = kKyChunkSelectChunk;
  bool m_text_of = false;
};

// The factory that the override below installs. It ignores the statement code because it makes a
// single kind of statement.
std::unique_ptr<KyStatement> NewTestSelect(KyStatementCode) { return KyMakeOwned<TestSelect>(); }

// Runs small scripts against the fixture's objects. A test body leaves its answer in the global g,
// or changes a field or button whose text is then compared.
class ChunkAccessTest : public ChunkFixture {
 protected:
  void SetUp() override {
    ChunkFixture::SetUp();
    KyControlRegisterStatements();
    KyPutRegisterStatements();
    KyFilterRegisterStatement();
  }
  // The overrides are members, so they are in place before SetUp runs and stay until the fixture
  // is destroyed. Scripts parsed at any point of a test therefore get the test versions of both
  // commands.
  KyStatementOverride m_delete{kKyStatementClear, NewTestDelete};
  KyStatementOverride m_select{kKyStatementSelect, NewTestSelect};

  // Runs the body as handler "t" (from line 3 on), g a global.
  KyScriptOutcome run(const std::string &p_body) {
    if (!m_harness.load("global g\non t\n" + p_body + "\nend t\n")) {
      // A script that does not parse is reported without ending the test, because the function
      // returns a value and a fatal assertion cannot be used in it. The caller gets an empty
      // outcome.
      ADD_FAILURE() << "does not parse: " << p_body << "\n" << m_harness.parseerrors();
      return KyScriptOutcome{};
    }
    return m_harness.call("t");
  }
  // Handler variables are gone once the call returns, so results are carried out through this
  // global.
  std::string g() { return m_harness.global("g"); }
};

// The fixed text: four lines, an empty item, two blanks, a quoted phrase
// and an empty third line.
const char kFixed[] =
    "put \"a,b,,d\" & lf & \"x y  \" & quote & \"q r\" & quote & \" z\" & lf & lf & \"end\" into t\n";

// The expression is spliced into a script line, so it is written as script source, with its own
// quotes. The value is the plain text expected in g.
struct ValueCase {
  const char *expression;
  const char *value;
};

TEST_F(ChunkAccessTest, ChunkExpressionsOverAFixedText) {
  // The text t is four lines: a,b,,d, then x y  "q r" z, then an empty one, then end. Negative
  // numbers count from the end, so line -4 is the first and line -5 is empty. Commas alone
  // separate items, so item 4 of t starts at d and runs on through the remaining lines. The middle
  // of four is the third, which is the empty line here and c in "abcd".
  const ValueCase kCases[] = {
      {"line 1 of t", "a,b,,d"},
      {"line 2 of t", "x y  \"q r\" z"},
      {"line 3 of t", ""},
      {"line 4 of t", "end"},
      {"line 5 of t", ""},
      {"line -1 of t", "end"},
      {"line -4 of t", "a,b,,d"},
      {"line -5 of t", ""},
      {"line 0 of t", ""},
      {"line 2 to 3 of t", "x y  \"q r\" z\n"},
      {"line 3 to 4 of t", "\nend"},
      {"line 3 to -1 of t", "\nend"},
      {"first line of t", "a,b,,d"},
      {"last line of t", "end"},
      {"middle line of t", ""},
      {"item 2 of line 1 of t", "b"},
      {"item 3 of line 1 of t", ""},
      {"item -1 of line 1 of t", "d"},
      {"item 2 to -1 of line 1 of t", "b,,d"},
      {"item 0 of t", ""},
      {"item -9 of t", ""},
      {"item 2 of t", "b"},
      {"item 4 of t", "d\nx y  \"q r\" z\n\nend"},
      {"word 1 of t", "a,b,,d"},
      {"word 3 of line 2 of t", "\"q r\""},
      {"word 4 of line 2 of t", "z"},
      {"word 2 to 3 of line 2 of t", "y  \"q r\""},
      {"word -1 of t", "end"},
      {"last word of line 2 of t", "z"},
      {"char 1 to 3 of t", "a,b"},
      {"char -1 of t", "d"},
      {"char 2 of word 2 of line 2 of t", ""},
      {"char 2 of item 2 of \"a,bc\"", "c"},
      {"second char of \"abc\"", "b"},
      {"middle char of \"abcd\"", "c"},
      {"token 2 of \"put x + 1\"", "x"},
      {"token 3 to 4 of \"put x + 1\"", "+ 1"},
      {"item 2 of \"a,b,\"", "b"},
      {"item 3 of \"a,b,\"", ""},
      {"line 2 of (\"a\" & lf)", ""},
      {"char 2 of 123", "2"},
      {"word 2 of (\"a\" && \"b\")", "b"},
      {"char 1 of line 2 of t & char 1 of line 4 of t", "xe"},
  };
  for (const ValueCase &t_case : kCases) {
    KyScriptOutcome t_out = run(std::string(kFixed) + "put " + t_case.expression + " into g");
    // Many expected values are empty, so the error list is checked as well, to tell an empty chunk
    // from an expression that failed.
    EXPECT_EQ(t_out.execerrors, "") << t_case.expression;
    EXPECT_EQ(g(), t_case.value) << t_case.expression;
  }
  // The delimiters are the handler's settings.
  run("set the itemDelimiter to \";\"\nput item 2 of \"a;b,c\" into g");
  EXPECT_EQ(g(), "b,c");
  // With "|" as the line delimiter, "a|b" has two lines though it holds no line feed.
  run("set the lineDelimiter to \"|\"\nput line 2 of \"a|b\" into g");
  EXPECT_EQ(g(), "b");
}

// One row of the put and delete tables. The strings are spliced into a handler that fills v,
// changes it and copies it to g, so each row starts from a new v.
struct ChangeCase {
  const char *start;    // an expression for v's value
  const char *command;  // the change, run after "put start into v"
  const char *result;   // v afterwards
};

TEST_F(ChunkAccessTest, PutsIntoBeforeAndAfterChunksOfVariables) {
  const ChangeCase kCases[] = {
      // Lines past the end are padded with delimiters.
      {"\"a\"", "put \"x\" into line 3 of v", "a\n\nx"},
      {"\"a\" & lf & \"b\"", "put \"x\" into line 5 of v", "a\nb\n\n\nx"},
      {"\"a\" & lf", "put \"x\" into line 2 of v", "a\nx"},
      {"\"a\" & lf", "put \"x\" into line 3 of v", "a\n\nx"},
      {"empty", "put \"x\" into line 2 of v", "\nx"},
      {"\"a\" & lf & \"b\"", "put \"x\" before line 2 of v", "a\nxb"},
      {"\"a\" & lf & \"b\"", "put \"x\" after line 1 of v", "ax\nb"},
      {"\"a\" & lf & \"b\"", "put \"x\" into line -1 of v", "a\nx"},
      // Items, empty ones included.
      {"\"a,b,c\"", "put \"x\" into item 2 of v", "a,x,c"},
      {"\"a,b,c\"", "put \"x\" before item 2 of v", "a,xb,c"},
      {"\"a,b,c\"", "put \"x\" after item 2 of v", "a,bx,c"},
      {"\"a,b\"", "put \"x\" into item 4 of v", "a,b,,x"},
      {"\"a,,c\"", "put \"x\" into item 2 of v", "a,x,c"},
      {"\"a,b,c\"", "put \"x\" into item -1 of v", "a,b,x"},
      {"\"a,b,c\"", "put \"x\" into item 0 of v", "xa,b,c"},
      {"\"a,b,c\"", "put \"x\" into item 2 to 3 of v", "a,x"},
      {"\"a,b,c\"", "put \"x\" into item 2 of line 2 of v", "a,b,c\n,x"},
      // Words and characters.
      {"\"a b c\"", "put \"x\" into word 2 of v", "a x c"},
      {"\"a  b  c\"", "put \"x\" into word 2 to 3 of v", "a  x"},
      {"\"abc\"", "put \"x\" into char 2 of v", "axc"},
      {"\"abc\"", "put \"xy\" into char 2 of v", "axyc"},
      {"\"abc\"", "put empty into char 2 of v", "ac"},
      {"\"abc\"", "put \"x\" into char 5 of v", "abcx"},
      {"\"abc\"", "put \"x\" into char -1 of v", "abx"},
      {"\"abc\"", "put \"x\" before char 1 of v", "xabc"},
      // The whole variable.
      {"\"abc\"", "put \"x\" after v", "abcx"},
      {"\"abc\"", "put \"x\" before v", "xabc"},
      {"\"abc\"", "put \"x\" into v", "x"},
      // The variable's own text as the new text.
      {"\"abc\"", "put v into char 2 of v", "aabcc"},
      {"\"abc\"", "put char 3 of v into char 1 of v", "cbc"},
      // Numbers become text, arrays empty.
      {"5", "put \"x\" after char 1 of v", "5x"},
      {"\"abc\"", "put 1.5 into char 2 of v", "a1.5c"},
      {"\"a,b\"", "put \"x\" into item 2 of v[\"k\"]\nput v[\"k\"] into v", ",x"},
  };
  for (const ChangeCase &t_case : kCases) {
    // The change is applied to a handler variable, so a last put copies it to g. The command may
    // itself hold two lines, as the array row does.
    std::string t_body = std::string("put ") + t_case.start + " into v\n" + t_case.command + "\nput v into g";
    KyScriptOutcome t_out = run(t_body);
    EXPECT_EQ(t_out.execerrors, "") << t_body;
    EXPECT_EQ(g(), t_case.result) << t_body;
  }
}

TEST_F(ChunkAccessTest, DeletesWidenOverDelimitersAndBlanks) {
  const ChangeCase kCases[] = {
      {"\"a b c\"", "delete word 2 of v", "a c"},
      {"\"a b c\"", "delete word 3 of v", "a b"},
      {"\"a b c\"", "delete word 1 of v", "b c"},
      {"\"a\" & lf & \"b\"", "delete line 2 of v", "a"},
      {"\"a\" & lf & \"b\"", "delete line 1 of v", "b"},
      {"\"a\" & lf & \"b\" & lf", "delete line 2 of v", "a\n"},
      {"\"a,b,c\"", "delete item 2 of v", "a,c"},
      {"\"a,b,c\"", "delete item 3 of v", "a,b"},
      {"\"a,b,c\"", "delete item 1 of v", "b,c"},
      {"\"a,,c\"", "delete item 2 of v", "a,c"},
      {"\"a,b,c\"", "delete item -1 of v", "a,b"},
      {"\"a,b,c\"", "delete item 2 to 3 of v", "a"},
      {"\"abc\"", "delete char 2 of v", "ac"},
      {"\"abc\"", "delete char 2 to 3 of v", "a"},
      {"\"abc\"", "delete char -1 of v", "ab"},
      {"\"abc\"", "delete char 9 of v", "abc"},
      {"\"a b\" & lf & \"c\"", "delete word 2 of line 1 of v", "a\nc"},
      {"\"a,b\" & lf & \"c\"", "delete item 2 of line 1 of v", "a\nc"},
  };
  for (const ChangeCase &t_case : kCases) {
    std::string t_body = std::string("put ") + t_case.start + " into v\n" + t_case.command + "\nput v into g";
    KyScriptOutcome t_out = run(t_body);
    EXPECT_EQ(t_out.execerrors, "") << t_body;
    EXPECT_EQ(g(), t_case.result) << t_body;
  }
}

TEST_F(ChunkAccessTest, FailuresCarryTheChunksErrors) {
  struct Case {
    const char *body;
    const char *errors;  // the start of the error list
  } const kCases[] = {
      // A form without extents prints on standard error and fails. The
      // chunk's position is where the word before it starts.
      {"put \"a\" into v\nput 1 into next line of v", "810,4,7\n68,4,7\n83,4,7\n466,4,1"},
      {"put line \"x\" of \"a\" into g", "622,3,1,x\n66,3,1,x\n68,3,1\n83,3,1\n82,3,1,a\n465,3,1"},
      {"put 1 into field \"nosuch\"", "89,3,7,nosuch\n95,3,7\n466,3,1"},
      {"put 1 into card 1", "97,3,7\n466,3,1"},
      {"put word 1 of card 1 into g", "94,3,1\n465,3,1"},
      {"put unicode \"x\" into v", "766,3,17\n466,3,1"},
  };
  // The capture spans the whole loop, because the first case prints its message on standard error.
  // It is ended before the check so that later output is not swallowed.
  testing::internal::CaptureStderr();
  for (const auto &t_case : kCases) {
    KyScriptOutcome t_out = run(t_case.body);
    EXPECT_EQ(t_out.status, kKyExecStatusError) << t_case.body;
    // Compares only as many characters as the row gives, so entries that outer levels add
    // afterwards do not matter.
    EXPECT_EQ(t_out.execerrors.compare(0, strlen(t_case.errors), t_case.errors), 0)
        << t_case.body << "\n" << t_out.execerrors;
  }
  std::string t_stderr = testing::internal::GetCapturedStderr();
  EXPECT_NE(t_stderr.find("KyChunk: ERROR bad extents\n"), std::string::npos);
}

TEST_F(ChunkAccessTest, UrlsAreContainersToo) {
  // A writable array, because mkdtemp replaces the X characters in place.
  char t_folder[] = "/tmp/chunk_url_XXXXXX";
  ASSERT_NE(mkdtemp(t_folder), nullptr);
  std::string t_path = std::string(t_folder) + "/f.txt";
  // The quotes are part of the text, since the URL goes into the script as a string literal.
  std::string t_url = "\"file:" + t_path + "\"";
  KyScriptOutcome t_out = run("put \"a\" & lf & \"b\" into url " + t_url + "\nput \"x\" into line 4 of url " + t_url +
                              "\nput \"<\" before item 1 of url " + t_url + "\nput url " + t_url +
                              " into g\nput \"|\" & line 2 of url " + t_url + " after g");
  EXPECT_EQ(t_out.execerrors, "");
  EXPECT_EQ(g(), "<a\nb\n\nx|b");
  // The file goes first, since rmdir removes only an empty folder.
  unlink(t_path.c_str());
  rmdir(t_folder);
}

TEST_F(ChunkAccessTest, FieldsAreChangedThroughTheirTextOperations) {
  m_notes->text = "a";
  KyScriptOutcome t_out = run("put \"x\" into line 3 of field \"Notes\"");
  EXPECT_EQ(t_out.execerrors, "");
  EXPECT_EQ(m_notes->text, "a\n\nx");
  // The missing delimiters went in as one replacement, then the value.
  ASSERT_EQ(m_notes->edits.size(), 2u);
  // Edits are logged as start, end and new text. "a" ends at offset 1, where two line feeds are
  // inserted, so the x then goes in at offset 3.
  EXPECT_EQ(m_notes->edits[0], "1,1,\n\n");
  EXPECT_EQ(m_notes->edits[1], "3,3,x");

  m_notes->text = "one two\nthree";
  // Cleared so that the empty log below proves that reading chunks of a field changes nothing in
  // it.
  m_notes->edits.clear();
  run("put word 2 of field 1 & \"|\" & line 2 of field \"Notes\" & \"|\" & field 1 into g");
  EXPECT_EQ(g(), "two|three|one two\nthree");
  EXPECT_TRUE(m_notes->edits.empty());

  run("put \"X\" before word 2 of line 1 of field 1");
  // Word 2 starts at offset 4, and "before" inserts there without replacing anything.
  EXPECT_EQ(m_notes->text, "one Xtwo\nthree");
  run("put \"!\" after field 1");
  EXPECT_EQ(m_notes->text, "one Xtwo\nthree!");
  run("put \"new\" into field 1");
  EXPECT_EQ(m_notes->text, "new");  // the whole text, through the text property
  m_notes->text = "a\nb\nc";
  run("delete line 2 of field 1");
  EXPECT_EQ(m_notes->text, "a\nc");
  run("delete line 2 of field 1");
  EXPECT_EQ(m_notes->text, "a");

  // A field on another card, by its card prefix.
  m_comment->text = "c1,c2";
  run("put item 2 of card field 1 of card \"Beta\" into g");
  EXPECT_EQ(g(), "c2");
}

TEST_F(ChunkAccessTest, FieldFunctionsNameTheirRanges) {
  m_notes->text = "one two three";
  m_notes->range_start = 4;
  // Offsets 4 to 13 of "one two three" cover "two three", so word 2 of the selected text is
  // "three" and not "two".
  m_notes->range_end = 13;
  // The selection functions name the field holding the selection.
  auto t_active = std::make_unique<KyScopedRestore<KyObject *>>(Kyactivefield, m_notes);
  // Levels apply inside the selection.
  KyScriptOutcome t_out = run("put \"X\" into word 2 of the selectedText");
  EXPECT_EQ(t_out.execerrors, "");
  EXPECT_EQ(m_notes->text, "one two X");
  // The selection itself is the destination.
  m_notes->range_end = 7;
  t_out = run("put \"Z\" into the selectedChunk");
  EXPECT_EQ(t_out.execerrors, "");
  EXPECT_EQ(m_notes->text, "one Z X");
  // Nothing selected: the empty range at the start.
  m_notes->range_start = -1;
  t_out = run("put \"<\" into the selectedChunk");
  EXPECT_EQ(m_notes->text, "<one Z X");
  // Ends the scoped value early, in the middle of the test, which is why it is held through a
  // pointer.
  t_active.reset();
  // Without a field holding the selection the function names no object.
  t_out = run("put \"<\" into the selectedChunk");
  // Compares the first two error entries, 14 characters with their line feeds. Column 9 is where
  // "into" starts.
  EXPECT_EQ(t_out.execerrors.compare(0, 14, "92,3,9\n95,3,9\n"), 0) << t_out.execerrors;
}

TEST_F(ChunkAccessTest, SelectingChunksOfFieldsAndObjects) {
  m_notes->text = "ab\ncd\nef";
  // The field has to be open before the first select, for the reason the closed button below
  // shows.
  m_notes->markopen();
  run("select line 2 of field 1");
  EXPECT_EQ(m_notes->selected_start, 3);
  EXPECT_EQ(m_notes->selected_end, 5);
  run("select after line 2 of field 1");
  EXPECT_EQ(m_notes->selected_start, 5);
  EXPECT_EQ(m_notes->selected_end, 5);
  run("select before line 2 of field 1");
  EXPECT_EQ(m_notes->selected_start, 3);
  EXPECT_EQ(m_notes->selected_end, 3);
  run("select text of field 1");
  EXPECT_EQ(m_notes->selected_start, 0);
  EXPECT_EQ(m_notes->selected_end, 8);

  // A closed object with an id cannot be selected.
  KyScriptOutcome t_out = run("select button \"OK\"");
  EXPECT_EQ(t_out.execerrors.compare(0, 2, "93"), 0) << t_out.execerrors;
  m_ok->markopen();
  t_out = run("select button \"OK\"");
  EXPECT_EQ(t_out.execerrors, "");
  EXPECT_TRUE(m_ok->getstate(kKyObjectStateSelected));
  // A line of a button's menu becomes its chosen item.
  m_ok->text = "one\ntwo\nthree";
  t_out = run("select line 3 of button \"OK\"");
  EXPECT_EQ(t_out.execerrors, "");
  // The chosen item is kept as text, the number of the line, and not as the line's content.
  EXPECT_EQ(m_ok->menuhistory, "3");
}

TEST_F(ChunkAccessTest, ButtonsKeepTheirMenuInTheirText) {
  m_ok->text = "one\ntwo\nthree";
  KyScriptOutcome t_out = run("put line 2 of button \"OK\" into g");
  EXPECT_EQ(t_out.execerrors, "");
  EXPECT_EQ(g(), "two");
  run("put \"TWO\" into line 2 of button \"OK\"");
  EXPECT_EQ(m_ok->text, "one\nTWO\nthree");
  run("put \"four\" into line 4 of button \"OK\"");
  EXPECT_EQ(m_ok->text, "one\nTWO\nthree\nfour");
  run("delete line 1 of button \"OK\"");
  EXPECT_EQ(m_ok->text, "TWO\nthree\nfour");
  // Menu-item markers through the chunk's properties.
  m_ok->text = "a\n!nb\n(c";
  // Parsed once and used for the calls below while the line changes its length, so the chunk has
  // to find its range again at each call.
  std::unique_ptr<KyChunk> t_line = chunk("line 2 of button \"OK\"");
  ASSERT_NE(t_line, nullptr);
  KyEvalContext t_value;
  t_value.setstaticcstring("true");
  EXPECT_TRUE(t_line->setprop(kKyPropertyDisabled, t_value, nullptr, false)) << execerrors();
  // Disabling puts a "(" in front of the line's markers and leaves the rest alone.
  EXPECT_EQ(m_ok->text, "a\n(!nb\n(c");
  t_value.setstaticcstring("true");
  EXPECT_TRUE(t_line->setprop(kKyPropertyHilite, t_value, nullptr, false)) << execerrors();
  // The highlight turns the n after "!" into c, behind the "(" that is already there.
  EXPECT_EQ(m_ok->text, "a\n(!cb\n(c");
  t_value.setstaticcstring("true");
  EXPECT_TRUE(t_line->setprop(kKyPropertyEnabled, t_value, nullptr, false)) << execerrors();
  // Enabling takes the "(" away again and keeps the highlight marker.
  EXPECT_EQ(m_ok->text, "a\n!cb\n(c");
  // Setting it false twice leaves the line as it is.
  t_value.setstaticcstring("false");
  EXPECT_TRUE(t_line->setprop(kKyPropertyDisabled, t_value, nullptr, false));
  EXPECT_EQ(m_ok->text, "a\n!cb\n(c");
  // Neither true nor false, so the call must fail. The error list is cleared first so that the
  // comparison starts at this call's own error.
  t_value.setstaticcstring("maybe");
  Kyexecerrors->clear();
  EXPECT_FALSE(t_line->setprop(kKyPropertyDisabled, t_value, nullptr, false));
  EXPECT_EQ(execerrors().compare(0, 4, "352,"), 0) << execerrors();
}

TEST_F(ChunkAccessTest, TextAttributesOfFieldRanges) {
  m_notes->text = "ab cd\nef";
  std::unique_ptr<KyChunk> t_word = chunk("word 2 of field 1");
  ASSERT_NE(t_word, nullptr);
  KyEvalContext t_value;
  EXPECT_TRUE(t_word->getprop(kKyPropertyTextStyle, t_value, nullptr, false)) << execerrors();
  EXPECT_EQ(Text(t_value.getstring()), "bold");
  // The log holds the property, the start, the end, and whether the range is part of a line or a
  // whole one. Word 2 is at offsets 3 to 5, inside the first line.
  EXPECT_EQ(m_notes->atts, std::to_string(kKyPropertyTextStyle) + ",3,5,part");
  std::unique_ptr<KyChunk> t_line = chunk("line 2 of field 1");
  EXPECT_TRUE(t_line->setprop(kKyPropertyTextStyle, t_value, nullptr, false)) << execerrors();
  EXPECT_EQ(m_notes->atts, std::to_string(kKyPropertyTextStyle) + ",6,8,whole");
  // Text of an object that has none.
  std::unique_ptr<KyChunk> t_card = chunk("word 1 of card 1");
  // The whole list is compared below, so entries left by earlier calls must go first.
  Kyexecerrors->clear();
  EXPECT_FALSE(t_card->getprop(kKyPropertyTextStyle, t_value, nullptr, false));
  EXPECT_EQ(execerrors(), ErrorLine(kKyErrorChunkNoText, 1, 1));
  // The object of a property, never of a text chunk.
  KyObject *t_object = nullptr;
  uint32_t t_part = 0;
  Kyexecerrors->clear();
  EXPECT_FALSE(t_word->getobjectforprop(t_value, t_object, t_part));
  EXPECT_EQ(execerrors(), ErrorLine(kKyErrorChunkProperty, 1, 1));
  std::unique_ptr<KyChunk> t_field = chunk("field 1 of card 2");
  EXPECT_TRUE(t_field->getobjectforprop(t_value, t_object, t_part));
  EXPECT_EQ(t_object, m_notes);
  // The part is the id of the card named in the chunk. The same field object is found as field 1
  // without a card too, so the object alone would not say which card was meant.
  EXPECT_EQ(t_part, m_beta->getid());
}

TEST_F(ChunkAccessTest, AVariableNamingAChunkOfAFieldIsDeletedInTheField) {
  m_notes->text = "one\ntwo\nthree";
  KyScriptOutcome t_out = run("put \"line 2 of field 1\" into v\ndelete v");
  EXPECT_EQ(t_out.execerrors, "");
  EXPECT_EQ(m_notes->text, "one\nthree");
}

// The command only puts the object on a list for later deletion, so the test looks for its address
// there and does not expect the object to be gone.
TEST_F(ChunkAccessTest, DeletingObjectsSchedulesThem) {
  KyScriptOutcome t_out = run("delete button \"Help\" of group \"Tools\"");
  EXPECT_EQ(t_out.execerrors, "");
  bool t_scheduled = false;
  for (KyObject *t_object : Kyobjectstodelete)
    if (t_object == m_help) t_scheduled = true;
  EXPECT_TRUE(t_scheduled);
}

// An empty item between delimiters counts, so "a,b,,c" has four, but a delimiter at the end opens
// no further item, so "a," has one. Empty text has no lines. The last three rows count objects of
// the fixture.
TEST_F(ChunkAccessTest, CountingUnitsAndObjects) {
  struct Case {
    const char *chunk;
    KyChunkType type;
    double count;
  } const kCases[] = {
      {"\"a,b,,c\"", kKyChunkTypeItem, 4},
      {"\"a,\"", kKyChunkTypeItem, 1},
      {"empty", kKyChunkTypeLine, 0},
      {"line 1 of (\"x y\" & lf & \"z\")", kKyChunkTypeWord, 2},
      {"card 1", kKyChunkTypeButton, 3},
      {"stack \"Main\"", kKyChunkTypeCard, 4},
      {"this stack", kKyChunkTypeMarked, 2},
  };
  for (const auto &t_case : kCases) {
    std::unique_ptr<KyChunk> t_chunk = chunk(t_case.chunk);
    ASSERT_NE(t_chunk, nullptr) << t_case.chunk;
    KyEvalContext t_value;
    ASSERT_TRUE(t_chunk->count(t_case.type, t_value)) << t_case.chunk << "\n" << execerrors();
    // The count is turned into a number before getnumber reads it.
    ASSERT_TRUE(t_value.ensurenumber());
    EXPECT_EQ(t_value.getnumber(), t_case.count) << t_case.chunk;
  }
}

TEST_F(ChunkAccessTest, FilterTakesChunksAsContainers) {
  KyScriptOutcome t_out =
      run("put \"ab\" & lf & \"cd\" & lf & \"ae\" into v\nfilter v with \"a*\" into line 2 of w\nput w into g");
  EXPECT_EQ(t_out.execerrors, "");
  EXPECT_EQ(g(), "\nab\nae");
  m_notes->text = "ab\ncd\nae";
  t_out = run("filter field 1 without \"a*\"");
  EXPECT_EQ(t_out.execerrors, "");
  // With no "into", the result goes back to the container that was read. "without" keeps the lines
  // that do not match.
  EXPECT_EQ(m_notes->text, "cd");
  t_out = run("put \"x,y\" into v\nfilter items of item 1 to 2 of v with \"y\"\nput v into g");
  EXPECT_EQ(t_out.execerrors, "");
  // The source is itself an item range of v, and "items" makes the filter split it at the comma.
  // Only y matches, and it replaces both items.
  EXPECT_EQ(g(), "y");
}

}  // namespace
