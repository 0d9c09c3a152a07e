/*
 * Runs the script cursor over short literal texts and compares what it reads, where it stands and
 * which errors it leaves behind. Most tests go through the Tokens helpers, which drive a cursor to
 * its end in the order a statement loop would and fold tokens, positions, line ends and failures
 * into one string; the others call the cursor step by step to look at backup, keyword lookup,
 * names and saved positions. Lexical errors go to the global Kyparseerrors list, so tests that
 * read it clear it first whenever an earlier cursor may have written there.
 */
#include "script/cursor.h"

#include <gtest/gtest.h>

#include <string>

#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/names.h"
#include "script/operators.h"
#include "support/test_text.h"

namespace {

// The length is passed along explicitly, so a NUL inside the string still reaches the cursor.
// Taking c_str() instead would hide the bytes after it.
KyStringSlice Slice(const std::string &p_text) {
  return KyStringSliceMake(p_text.data(), static_cast<uint32_t>(p_text.size()));
}

// Gives the position just past what was last read, not where the token starts: after "put" at the
// head of a script it is 1:4.
std::string Where(const KyScriptCursor &p_cursor) {
  return std::to_string(p_cursor.getline()) + ":" + std::to_string(p_cursor.getcolumn());
}

// The whole text as the statement loop sees it: each token as written with
// the line and column after it, "|" for a line end (then skipline), "!" for a
// lexical error (then skipline) and "$" at the end.
std::string Tokens(KyScriptCursor &x_cursor) {
  std::string t_out;
  // The bound turns a cursor that stops advancing into a failed comparison ending in "(no end)"
  // instead of a test that hangs.
  for (int t_step = 0; t_step < 10000; t_step++) {
    KyCharClass t_kind;
    KyParseStatus t_status = x_cursor.nexttoken(t_kind);
    if (t_status == kKyParseStatusNormal) {
      std::string t_token = Text(x_cursor.gettoken());
      // gettoken leaves out the enclosing quotes, so they are put back here. Otherwise an empty
      // string would be invisible and a quoted word would look like a plain one.
      if (t_kind == kKyCharClassQuote) t_token = "\"" + t_token + "\"";
      t_out += t_token + "@" + Where(x_cursor) + " ";
      continue;
    }
    if (t_status == kKyParseStatusEndOfScript) return t_out + "$";
    t_out += t_status == kKyParseStatusEndOfLine ? "| " : "! ";
    // nexttoken stops in front of a line end and does not pass it, so skipline has to do that or
    // the same end would be met again. After an error it also drops the rest of the statement. It
    // may reach the end of the text itself: an unclosed string on the last line gives "! $"
    // without another nexttoken.
    if (x_cursor.skipline() == kKyParseStatusEndOfScript) return t_out + "$";
  }
  return t_out + "(no end)";
}

// Covers texts given as C strings, whose positions start at 1:1. The text must hold no NUL, since
// c_str() carries no length.
std::string Tokens(const std::string &p_text) {
  KyScriptCursor t_cursor(nullptr, nullptr, p_text.c_str());
  return Tokens(t_cursor);
}

// Gives each test a name table and an empty error list. Both are reached through globals, so a
// test could otherwise see what an earlier one left there.
class CursorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(KyNameTableInitialize());
    ASSERT_TRUE(KyErrorListsCreate());
    Kyerrorsignored = false;
    Kyparseerrors->clear();
  }
  // The cursors local to a test body are destroyed before this runs, so none of them outlives the
  // name table.
  void TearDown() override { KyNameTableFinalize(); }
  std::string Errors() { return Text(Kyparseerrors->gettext()); }
};

TEST_F(CursorTest, TokenizesWithLineAndColumnAfterEachToken) {
  struct Case {
    const char *text;
    const char *tokens;
  };
  // Columns count bytes, a tab as one: in "  put\tx" the tab is column 6 and x column 7, so the
  // position after x is 1:8. Literals such as "a\xA0" "b" are split because a hex escape takes
  // every hex digit that follows, and b would become part of it.
  const Case kCases[] = {
      {"put 1 into x", "put@1:4 1@1:6 into@1:11 x@1:13 $"},
      {"  put\tx", "put@1:6 x@1:8 $"},
      {"a\nb", "a@1:2 | b@2:2 $"},
      {"a\r\nb", "a@1:2 | b@2:2 $"},
      {"a\rb", "a@1:2 | b@2:2 $"},
      {"a\n\n\nb\n", "a@1:2 | | | b@4:2 | $"},
      {"a;b ; c", "a@1:2 | b@1:4 | c@1:8 $"},
      {"a\xA0" "b", "a@1:2 b@1:4 $"},
      // Comments end the statement.
      {"put 1 -- note\nput 2", "put@1:4 1@1:6 | put@2:4 2@2:6 $"},
      {"put 1 # note", "put@1:4 1@1:6 $"},
      {"put 1 // note\nx", "put@1:4 1@1:6 | x@2:2 $"},
      {"a -- b", "a@1:2 $"},
      {"a#b", "a@1:2 $"},
      {"a - b", "a@1:2 -@1:4 b@1:6 $"},
      {"a/b", "a@1:2 /@1:3 b@1:4 $"},
      // A block comment counts the lines inside it, CR LF as one.
      {"put 1 /* a\nb */ into x", "put@1:4 1@1:6 into@2:10 x@2:12 $"},
      {"a /*\r\n\r\n*/ b", "a@1:2 b@3:5 $"},
      {"a /* b */ c", "a@1:2 c@1:12 $"},
      // Line continuations: the rest of the line is ignored.
      {"put 1 + \\ ignored\n2", "put@1:4 1@1:6 +@1:8 2@2:2 $"},
      {"put 1 +\xAC\n2\n3", "put@1:4 1@1:6 +@1:8 2@2:2 | 3@3:2 $"},
      {"put 1 +\xC2\r\n2", "put@1:4 1@1:6 +@1:8 2@2:2 $"},
      {"put \\", "put@1:4 $"},
      // Operator runs never swallow "-".
      {"x=-1", "x@1:2 =@1:3 -@1:4 1@1:5 $"},
      {"a<=b<>c>=d&&e=<f", "a@1:2 <=@1:4 b@1:5 <>@1:7 c@1:8 >=@1:10 d@1:11 &&@1:13 e@1:14 =<@1:16 f@1:17 $"},
      {"a\xAD" "b\xB2" "c", "a@1:2 \xAD@1:3 b@1:4 \xB2@1:5 c@1:6 $"},
      // Numbers.
      {"1e+5 1.5E-3 0x1F 12abc 1.2.3 .5", "1e+5@1:5 1.5E-3@1:12 0x1F@1:17 12abc@1:23 1.2.3@1:29 .5@1:32 $"},
      {"1e5x", "1e5x@1:5 $"},
      {"2e", "2e@1:3 $"},
      // Identifiers.
      {"$# $#x $HOME field1.txt don't what? ?x",
       "$#@1:3 $#@1:6 x@1:7 $HOME@1:13 field1.txt@1:24 don't@1:30 what?@1:36 ?x@1:39 $"},
      {"a[1],b{2}", "a@1:2 [@1:3 1@1:4 ]@1:5 ,@1:6 b@1:7 {@1:8 2@1:9 }@1:10 $"},
      {"f(x)", "f@1:2 (@1:3 x@1:4 )@1:5 $"},
      // Quoted strings, which never span lines.
      {"put \"a;b # c\" into x", "put@1:4 \"a;b # c\"@1:14 into@1:19 x@1:21 $"},
      {"\"\"", "\"\"@1:3 $"},
      {"put \"abc\nx", "put@1:4 ! x@2:2 $"},
      {"put \"abc", "put@1:4 ! $"},
      {"a \"b\\\"c\" d", "a@1:2 \"b\\\"@1:7 c@1:8 ! $"},
      // An unclosed block comment is an error at the comment.
      {"a /* b\nc", "a@1:2 ! c@2:2 $"},
      {"", "$"},
      {"\n", "| $"},
  };
  for (const Case &c : kCases) EXPECT_EQ(Tokens(c.text), c.tokens) << c.text;
}

TEST_F(CursorTest, LexicalErrorsAreReportedAtTheirLineAndColumn) {
  struct Case {
    const char *text;
    const char *errors;
  };
  // An unclosed string is reported one column past its opening quote, followed by the text up to
  // the line end: in the first case the quote is column 5, hence 1,6 and abc. An unclosed comment
  // is reported at its slash and carries no text.
  const Case kCases[] = {
      {"put \"abc\nx", "268,1,6,abc"},
      {"x\n  put \"ab", "268,2,8,ab"},
      {"a /* b\nc", "267,1,3"},
      {"a\n/*", "267,2,1"},
  };
  for (const Case &c : kCases) {
    Kyparseerrors->clear();
    // Run only for the errors it records; the token string is not needed here.
    Tokens(c.text);
    EXPECT_EQ(Errors(), c.errors) << c.text;
  }
  // The position is back at the "/" of an unclosed comment.
  KyScriptCursor t_cursor(nullptr, nullptr, "a /* b");
  KyCharClass t_kind;
  ASSERT_EQ(t_cursor.nexttoken(t_kind), kKyParseStatusNormal);
  EXPECT_EQ(t_cursor.nexttoken(t_kind), kKyParseStatusError);
  EXPECT_EQ(Where(t_cursor), "1:3");
  // Because the position went back to the slash, a second attempt meets the same open comment and
  // fails again instead of reading on inside it.
  EXPECT_EQ(t_cursor.skipspace(), kKyParseStatusError);
}

TEST_F(CursorTest, TheTextEndsAtItsFirstNul) {
  // The count of 12 covers the five bytes before the NUL, the NUL and the six after it. Without it
  // std::string would stop at the NUL and the test would prove nothing.
  const std::string t_text("put 1\0into x", 12);
  KyScriptCursor t_cursor(Slice(t_text));
  EXPECT_EQ(Tokens(t_cursor), "put@0:3 1@0:5 $");
  // A NUL inside a quoted string ends the text too, and the string with it.
  Kyparseerrors->clear();
  // The temporary string is gone after this statement, yet the cursor is read on the next one, so
  // this also depends on the cursor holding its own bytes.
  KyScriptCursor t_string(Slice(std::string("\"ab\0cd\"", 7)));
  EXPECT_EQ(Tokens(t_string), "! $");
  EXPECT_EQ(Errors(), ErrorLine(kKyErrorIsLeft, 0, 1, "ab"));
}

TEST_F(CursorTest, CursorsOverValuesCountTheirFirstLineFromZero) {
  KyScriptCursor t_slice(Slice("a\nb"));
  // Only the first line counts from zero, in both line and column: a ends at 0:1. After the line
  // end columns start at 1 again, so b ends at 1:2, as it would in a script.
  EXPECT_EQ(Tokens(t_slice), "a@0:1 | b@1:2 $");

  KyEvalContext t_number;
  t_number.setnumber(12.5);
  KyScriptCursor t_from_number(t_number);
  // The number is read through its text form, four characters long, which gives column 4.
  EXPECT_EQ(Tokens(t_from_number), "12.5@0:4 $");

  KyEvalContext t_empty;
  KyScriptCursor t_from_empty(t_empty);
  EXPECT_EQ(Tokens(t_from_empty), "$");

  // The cursor keeps its own copy: the value may change afterwards.
  KyEvalContext t_text;
  ASSERT_TRUE(t_text.copycstring("go home"));
  KyScriptCursor t_from_text(t_text);
  ASSERT_TRUE(t_text.copycstring("xx"));
  EXPECT_EQ(Tokens(t_from_text), "go@0:2 home@0:7 $");
}

TEST_F(CursorTest, EscapesKeepAQuoteInsideAString) {
  KyScriptCursor t_cursor(nullptr, nullptr, "\"a\\\"b\" c \"d\\\\\" \"e\\");
  // Escapes are off unless asked for: in the token table, the string in a "b\"c" d closes at the
  // quote after the backslash. With them on, that quote belongs to the string, while in "d\\" the
  // first backslash uses up the second and the next quote closes it. The token keeps its
  // backslashes as written.
  t_cursor.setescapes(true);
  EXPECT_EQ(Tokens(t_cursor), "\"a\\\"b\"@1:7 c@1:9 \"d\\\\\"@1:15 ! $");
  EXPECT_EQ(Errors(), "268,1,17,e\\");
  // An escape does not carry a string over a line end.
  Kyparseerrors->clear();
  KyScriptCursor t_line(nullptr, nullptr, "\"a\\\nb\"");
  t_line.setescapes(true);
  EXPECT_EQ(Tokens(t_line), "! b@2:2 ! $");
}

TEST_F(CursorTest, BackupGivesBackAtMostTwoTokens) {
  KyScriptCursor t_cursor(nullptr, nullptr, "put ab into x");
  KyCharClass t_kind;
  ASSERT_EQ(t_cursor.nexttoken(t_kind), kKyParseStatusNormal);
  ASSERT_EQ(t_cursor.nexttoken(t_kind), kKyParseStatusNormal);
  EXPECT_EQ(Text(t_cursor.gettoken()), "ab");
  EXPECT_EQ(t_cursor.backup(), kKyParseStatusNormal);
  // After a backup there is no current token until the next read, so gettoken yields an empty
  // slice.
  EXPECT_EQ(t_cursor.gettoken().length, 0u);
  // The position returns to the start of ab in column 5, not to column 4 where put ended.
  EXPECT_EQ(Where(t_cursor), "1:5");
  EXPECT_EQ(t_cursor.backup(), kKyParseStatusNormal);
  EXPECT_EQ(Where(t_cursor), "1:1");
  t_cursor.backup();  // nothing more to give back
  EXPECT_EQ(Where(t_cursor), "1:1");
  EXPECT_EQ(Tokens(t_cursor), "put@1:4 ab@1:7 into@1:12 x@1:14 $");

  // After a line end the last token is read again.
  KyScriptCursor t_line(nullptr, nullptr, "go home\nx");
  ASSERT_EQ(t_line.nexttoken(t_kind), kKyParseStatusNormal);
  ASSERT_EQ(t_line.nexttoken(t_kind), kKyParseStatusNormal);
  ASSERT_EQ(t_line.nexttoken(t_kind), kKyParseStatusEndOfLine);
  t_line.backup();
  ASSERT_EQ(t_line.nexttoken(t_kind), kKyParseStatusNormal);
  EXPECT_EQ(Text(t_line.gettoken()), "home");
  EXPECT_EQ(Where(t_line), "1:8");
}

TEST_F(CursorTest, BackupAcrossAContinuationRestoresTheLine) {
  KyScriptCursor t_cursor(nullptr, nullptr, "put x \\\n\nnext");
  KyCharClass t_kind;
  ASSERT_EQ(t_cursor.nexttoken(t_kind), kKyParseStatusNormal);
  ASSERT_EQ(t_cursor.nexttoken(t_kind), kKyParseStatusNormal);
  ASSERT_EQ(t_cursor.nexttoken(t_kind), kKyParseStatusEndOfLine);
  EXPECT_EQ(Where(t_cursor), "2:1");
  t_cursor.backup();
  EXPECT_EQ(Where(t_cursor), "1:5");
  EXPECT_EQ(Tokens(t_cursor), "x@1:6 | next@3:5 $");
}

TEST_F(CursorTest, SkiplinePassesSemicolonsOnlyOutsideQuotes) {
  KyScriptCursor t_cursor(nullptr, nullptr, "x \"q;r\" s;t\nu");
  EXPECT_EQ(t_cursor.skipline(), kKyParseStatusNormal);
  // The semicolon at column 5 lies between quotes and is passed over; the one at column 10 ends
  // the statement, leaving the cursor on t at column 11.
  EXPECT_EQ(Where(t_cursor), "1:11");
  EXPECT_EQ(Tokens(t_cursor), "t@1:12 | u@2:2 $");
  // A quote left open ends with its line.
  KyScriptCursor t_open(nullptr, nullptr, "x \"q;\ny");
  EXPECT_EQ(t_open.skipline(), kKyParseStatusNormal);
  // The semicolon after the open quote does not count, but the line end still does. Without that
  // rule one missing quote would swallow the following lines.
  EXPECT_EQ(Where(t_open), "2:1");
  KyScriptCursor t_end(nullptr, nullptr, "abc");
  EXPECT_EQ(t_end.skipline(), kKyParseStatusEndOfScript);
}

TEST_F(CursorTest, NexttokenAnylinePassesLineEndsAndComments) {
  KyScriptCursor t_cursor(nullptr, nullptr, "\n  -- note\n\n# more\r\n  go");
  KyCharClass t_kind;
  ASSERT_EQ(t_cursor.nexttokenanyline(t_kind), kKyParseStatusNormal);
  EXPECT_EQ(Text(t_cursor.gettoken()), "go");
  EXPECT_EQ(Where(t_cursor), "5:5");
  EXPECT_EQ(t_cursor.nexttokenanyline(t_kind), kKyParseStatusEndOfScript);
}

TEST_F(CursorTest, KeywordsMatchInAnyCase) {
  KyScriptCursor t_cursor(nullptr, nullptr, "The EMPTY Empty BKGND \"the\" 12 [");
  KyCharClass t_kind;
  const KyKeywordEntry *t_entry = nullptr;
  ASSERT_EQ(t_cursor.nexttoken(t_kind), kKyParseStatusNormal);
  ASSERT_EQ(t_cursor.lookup(kKyKeywordClassFactor, t_entry), kKyParseStatusNormal);
  EXPECT_EQ(t_entry->type, kKyTokenTypeThe);
  EXPECT_EQ(Text(t_cursor.gettoken()), "The");
  // Lookups use this lower-case form, while gettoken keeps the spelling of the script for names
  // and error texts.
  EXPECT_EQ(Text(t_cursor.gettokenbuffer()), "the");
  for (int i = 0; i < 2; i++) {
    ASSERT_EQ(t_cursor.nexttoken(t_kind), kKyParseStatusNormal);
    const KyConstantEntry *t_constant = KyConstantLookup(t_cursor.gettokenbuffer());
    ASSERT_NE(t_constant, nullptr);
    EXPECT_STREQ(t_constant->name, "empty");
  }
  ASSERT_EQ(t_cursor.nexttoken(t_kind), kKyParseStatusNormal);
  ASSERT_EQ(t_cursor.lookup(kKyKeywordClassFactor, t_entry), kKyParseStatusNormal);
  EXPECT_EQ(t_entry->which, kKyChunkTypeBackground);
  // A quoted word, a number and a bracket are never keywords.
  for (int i = 0; i < 3; i++) {
    ASSERT_EQ(t_cursor.nexttoken(t_kind), kKyParseStatusNormal);
    EXPECT_EQ(t_cursor.lookup(kKyKeywordClassFactor, t_entry), kKyParseStatusNoMatch);
  }
  // Nor is anything after the end of a line.
  EXPECT_EQ(t_cursor.nexttoken(t_kind), kKyParseStatusEndOfScript);
  EXPECT_EQ(t_cursor.lookup(kKyKeywordClassFactor, t_entry), kKyParseStatusNoMatch);
}

TEST_F(CursorTest, SkiptokenAcceptsOnlyTheAskedKeyword) {
  KyScriptCursor t_cursor(nullptr, nullptr, "Into card 3 of \"of\"\nx");
  EXPECT_EQ(t_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypePreposition, kKyPrepositionInto),
            kKyParseStatusNormal);
  // Another word, another type or another code: given back.
  EXPECT_EQ(t_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypeProperty, 0), kKyParseStatusNoMatch);
  EXPECT_EQ(t_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypeChunk, kKyChunkTypeStack),
            kKyParseStatusNoMatch);
  EXPECT_EQ(t_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypeChunk, 0), kKyParseStatusNormal);
  // A number never matches, whatever the table says.
  EXPECT_EQ(t_cursor.skiptoken(kKyKeywordClassDialog, kKyTokenTypePlain, 0), kKyParseStatusNoMatch);
  KyCharClass t_kind;
  ASSERT_EQ(t_cursor.nexttoken(t_kind), kKyParseStatusNormal);
  EXPECT_EQ(Text(t_cursor.gettoken()), "3");
  EXPECT_EQ(t_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypeOf, 0), kKyParseStatusNormal);
  // The next token is the quoted "of". The quotes make it a literal rather than a keyword, so it
  // is given back and the nexttoken below can still read it.
  EXPECT_EQ(t_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypeOf, 0), kKyParseStatusNoMatch);
  ASSERT_EQ(t_cursor.nexttoken(t_kind), kKyParseStatusNormal);
  EXPECT_EQ(t_kind, kKyCharClassQuote);
  // The end of the line passes through and nothing is given back.
  EXPECT_EQ(t_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypeOf, 0), kKyParseStatusEndOfLine);
  EXPECT_EQ(Where(t_cursor), "1:20");
}

TEST_F(CursorTest, RestoredCursorsLookUpTheirOwnToken) {
  KyScriptCursor t_cursor(nullptr, nullptr, "the Name of x");
  KyCharClass t_kind;
  ASSERT_EQ(t_cursor.nexttoken(t_kind), kKyParseStatusNormal);
  ASSERT_EQ(t_cursor.nexttoken(t_kind), kKyParseStatusNormal);
  // The copy carries the current token along with the position, so it can look up Name without
  // reading it again.
  KyScriptCursor t_saved(t_cursor);
  const KyKeywordEntry *t_entry;
  ASSERT_EQ(t_saved.lookup(kKyKeywordClassFactor, t_entry), kKyParseStatusNormal);
  EXPECT_EQ(t_entry->which, kKyPropertyName);
  ASSERT_EQ(t_cursor.nexttoken(t_kind), kKyParseStatusNormal);
  ASSERT_EQ(t_cursor.nexttoken(t_kind), kKyParseStatusNormal);
  t_cursor.copyposition(t_saved);
  EXPECT_EQ(Text(t_cursor.gettoken()), "Name");
  // The original had moved on to x. The lookup must work on the restored token and not on a
  // lower-case form left over from the later one.
  ASSERT_EQ(t_cursor.lookup(kKyKeywordClassFactor, t_entry), kKyParseStatusNormal);
  EXPECT_EQ(t_entry->which, kKyPropertyName);
  EXPECT_EQ(Tokens(t_cursor), "of@1:12 x@1:14 $");
}

TEST_F(CursorTest, TokenNameIsTheTokenAsWrittenUntilTheNextMove) {
  KyScriptCursor t_cursor(nullptr, nullptr, "Put x");
  KyCharClass t_kind;
  ASSERT_EQ(t_cursor.nexttoken(t_kind), kKyParseStatusNormal);
  KyName *t_name = t_cursor.gettokenname();
  ASSERT_NE(t_name, nullptr);
  EXPECT_STREQ(KyNameGetCString(t_name), "Put");
  // The name is made once per token and kept by the cursor, which holds the single reference. A
  // caller that needs it beyond the next move has to take a reference of its own.
  EXPECT_EQ(t_cursor.gettokenname(), t_name);
  EXPECT_EQ(KyNameGetReferenceCount(t_name), 1u);
  // Moving releases it: nothing else held the name, so it is gone.
  ASSERT_EQ(t_cursor.nexttoken(t_kind), kKyParseStatusNormal);
  // The search goes by text because t_name may no longer be used once the cursor has moved.
  EXPECT_EQ(KyNameLookupWithCString("Put", false), nullptr);
  EXPECT_STREQ(KyNameGetCString(t_cursor.gettokenname()), "x");
  t_cursor.backup();
  EXPECT_EQ(KyNameLookupWithCString("x", false), nullptr);
}

TEST_F(CursorTest, ErrorsAtTheCursorPointAtTheTokenStart) {
  KyScriptCursor t_cursor(nullptr, nullptr, "put  abc\ndef");
  KyCharClass t_kind;
  ASSERT_EQ(t_cursor.nexttoken(t_kind), kKyParseStatusNormal);
  ASSERT_EQ(t_cursor.nexttoken(t_kind), kKyParseStatusNormal);
  Kyparseerrors->addatscriptpoint(117, t_cursor);
  // The start is worked out from the end: the position after abc is column 9, less its 3 bytes
  // gives 6.
  EXPECT_EQ(Errors(), ErrorLine(kKyErrorConcatSpaceRight, 1, 6, "abc"));
  // A token as long as the column gives column 1.
  KyScriptCursor t_value(Slice("abc"));
  ASSERT_EQ(t_value.nexttoken(t_kind), kKyParseStatusNormal);
  Kyparseerrors->clear();
  Kyparseerrors->addatscriptpoint(118, t_value);
  // Here the column after the token is 3 and its length is 3, so the subtraction would give 0; the
  // reported column is 1 instead.
  EXPECT_EQ(Errors(), ErrorLine(kKyErrorConcatLeft, 0, 1, "abc"));
}

TEST_F(CursorTest, ParsePositionCountsFromThePreviousTokenStart) {
  KyScriptCursor t_cursor(nullptr, nullptr, "put abc into x");
  KyCharClass t_kind;
  uint16_t t_line, t_column;
  ASSERT_EQ(t_cursor.nexttoken(t_kind), kKyParseStatusNormal);
  ASSERT_EQ(t_cursor.nexttoken(t_kind), kKyParseStatusNormal);
  // Yields the start of the token before the current one, by taking the distance from that start
  // to the current position off the column.
  t_cursor.getparseposition(t_line, t_column);
  EXPECT_EQ(t_line, 1);
  EXPECT_EQ(t_column, 1);  // 8 less the 7 bytes from "put"
  ASSERT_EQ(t_cursor.nexttoken(t_kind), kKyParseStatusNormal);
  t_cursor.getparseposition(t_line, t_column);
  EXPECT_EQ(t_column, 5);  // 13 less the 8 bytes from "abc"
}

TEST_F(CursorTest, LongWordsAreOneToken) {
  // 70000 is more than a 16-bit count can hold (65535), so a length or buffer size kept in 16 bits
  // would cut the word short. The x after it shows that reading goes on at the right place.
  std::string t_word(70000, 'A');
  std::string t_text = "put " + t_word + " x";
  KyScriptCursor t_cursor(Slice(t_text));
  KyCharClass t_kind;
  ASSERT_EQ(t_cursor.nexttoken(t_kind), kKyParseStatusNormal);
  ASSERT_EQ(t_cursor.nexttoken(t_kind), kKyParseStatusNormal);
  EXPECT_EQ(t_cursor.gettoken().length, 70000u);
  KyStringSlice t_lowered = t_cursor.gettokenbuffer();
  EXPECT_EQ(Text(t_lowered), std::string(70000, 'a'));
  ASSERT_EQ(t_cursor.nexttoken(t_kind), kKyParseStatusNormal);
  EXPECT_EQ(Text(t_cursor.gettoken()), "x");
}

}  // namespace
