// put, get and set run as script text: what reaches variables, the message
// box on standard output, and the errors with their lines and columns.
#include "builtins/put.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "builtins/control.h"
#include "core/engine_start.h"
#include "core/eval_context.h"
#include "core/event_loop.h"
#include "core/screen_services.h"
#include "script/chunk.h"
#include "script/cursor.h"
#include "script/expression_parser.h"
#include "script/global_properties_rows.h"
#include "script/property.h"
#include "script/variable_expression.h"
#include "support/script_harness.h"
#include "support/stdout_capture.h"
#include "support/test_text.h"

namespace {

// The body runs as handler "t" on line 3 onwards, with g a script global.
std::string Script(const std::string &p_body) { return "global g\non t\n" + p_body + "\nend t\n"; }

// Each test gets a fresh fixture, and so its own harness. Within one test the harness lives on
// through every run, so globals such as g and msg carry over unless the test clears them.
class PutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KyControlRegisterStatements();
    KyPutRegisterStatements();
    // With this flag set, a change of the message box is written to standard output, which is what
    // the output column of the run table checks. With it false nothing is written there.
    Kynoui = true;
  }
  void TearDown() override {
    // The flag is a process-wide global, so it is put back for whatever test runs next.
    Kynoui = false;
  }

  // Runs the body; output is what reached standard output.
  KyScriptOutcome run(const std::string &p_body, std::string *r_output = nullptr) {
    // A body that does not parse is recorded as a non-fatal failure, since gtest's ASSERT macros
    // cannot be used in a function that returns a value. The caller then gets a default outcome,
    // and r_output is left as it was.
    if (!harness.load(Script(p_body))) {
      ADD_FAILURE() << "does not parse: " << p_body << "\n" << harness.parseerrors();
      return KyScriptOutcome{};
    }
    // The capture starts after the load and covers only the call, so the output compared is what
    // the handler wrote while running.
    StdoutCapture t_capture;
    KyScriptOutcome t_outcome = harness.call("t");
    // The capture is finished before anything is compared, so the text is complete and later gtest
    // messages go to the real standard output.
    std::string t_output = t_capture.finish();
    if (r_output != nullptr) *r_output = t_output;
    return t_outcome;
  }

  KyScriptHarness harness;
};

// One script body with everything it may leave behind. All the fields are checked for every case,
// so an empty string states that nothing was written or reported there.
struct RunCase {
  const char *body;
  const char *g;           // the global g afterwards
  // Also decides the expected status: an empty list means the script must end normally, a filled
  // one that it must end in an error.
  std::string execerrors;  // the whole list
  const char *output;      // standard output
  const char *msg;         // the message box variable
};

TEST_F(PutTest, ScriptsRunToTheirOutcome) {
  const RunCase kCases[] = {
      // Variables: into, after, before, onto, elements, commas, locals.
      {"put 5 into g", "5", "", "", ""},
      {"put 1,2 into g", "1,2", "", "", ""},
      {"put \"ab\" into g\nput \"cd\" after g", "abcd", "", "", ""},
      {"put \"ab\" into g\nput \"cd\" before g", "cdab", "", "", ""},
      {"put \"ab\" into g\nput g after g", "abab", "", "", ""},
      {"put \"ab\" into g\nput g before g", "abab", "", "", ""},
      {"put \"ab\" onto g", "ab", "", "", ""},
      {"put 2 into a[\"k\"]\nput 3 after a[\"k\"]\nput 1 before a[\"k\"]\nput a[\"k\"] into g", "123", "", "", ""},
      {"put 3 into x\nput x + 1 into g", "4", "", "", ""},
      {"put 1/4 into g\nput 5 after g", "0.255", "", "", ""},
      // A variable never set reads as its name.
      {"put tS & \"x\" into tS\nput tS into g", "tSx", "", "", ""},
      // The message box: replaced by into, before and a bare put, appended to
      // by after; each change is shown whole, ended by one line feed.
      {"put \"hi\"", "", "", "hi\n", "hi"},
      {"put \"a\" into msg\nput \"b\" after msg box", "", "", "a\nab\n", "ab"},
      {"put \"a\" into message box\nput \"b\" before msg", "", "", "a\nb\n", "b"},
      {"put \"x\" into message\nput \"y\" into box", "", "", "x\ny\n", "y"},
      {"put \"line\" & return into msg", "", "", "line\n", "line\n"},
      {"put empty", "", "", "", ""},
      {"put 1/4", "", "", "0.25\n", "0.25"},
      // Output forms without a channel, cookies, chunks of variables, an
      // object where there is no stack, Unicode text into a variable.
      {"put content 1", "", ErrorLine(kKyErrorPutNoOutput, 3, 1), "", ""},
      {"put unicode content 1", "", ErrorLine(kKyErrorPutNoOutput, 3, 1), "", ""},
      {"put header 1", "", ErrorLine(kKyErrorPutNoOutput, 3, 1), "", ""},
      {"put new header 1", "", ErrorLine(kKyErrorPutNoOutput, 3, 1), "", ""},
      {"put markup 1", "", ErrorLine(kKyErrorPutNoOutput, 3, 1), "", ""},
      {"put binary 1", "", ErrorLine(kKyErrorPutNoOutput, 3, 1), "", ""},
      {"put unicode 1", "", ErrorLine(kKyErrorPutNoOutput, 3, 1), "", ""},
      {"put cookie c with 1", "", ErrorLine(kKyErrorPutStore, 3, 1), "", ""},
      {"put secure httponly cookie c for \"/\" on d with 1 until 2", "", ErrorLine(kKyErrorPutStore, 3, 1), "", ""},
      {"put 1 into line 2 of g", "\n1", "", "", ""},
      {"put 1 into field 1", "",
       ErrorList({{kKyErrorChunkNoSourceObject, 3, 7}, {kKyErrorChunkNoDestination, 3, 7}, {kKyErrorPutStore, 3, 1}}),
       "", ""},
      {"put 5 into g\nput unicode \"x\" into g", "5",
       ErrorList({{kKyErrorChunkUnicodeIntoVariable, 4, 17}, {kKyErrorPutStore, 4, 1}}), "", ""},
      // get stores into it.
      {"get 1 + 1\nput it into g", "2", "", "", ""},
      {"get \"a\", \"b\"\nput it into g", "a,b", "", "", ""},
      // set: the handler-local settings of the running handler.
      {"set the numberFormat to \"0.00\"\nput 1/3 & empty into g", "0.33", "", "", ""},
      {"set the caseSensitive to true\nput \"A\" = \"a\" into g", "false", "", "", ""},
      {"set caseSensitive to \"TRUE\"\nput \"A\" = \"a\" into g", "false", "", "", ""},
      {"set the convertOctals to true\nput \"010\" + 0 into g", "8", "", "", ""},
      {"set the itemDelimiter to \";\"\nput 1 into g", "1", "", "", ""},
      {"set the caseSensitive to 5", "",
       ErrorList({{kKyErrorGlobalNotBoolean, 3, 5, "5"}, {kKyErrorSetFailed, 3, 1, "5"}}), "", ""},
      {"set the centuryCutoff to \"x\"", "",
       ErrorList(
           {{kKyErrorNotANumber, 3, 5, "x"}, {kKyErrorPropertyNotNumber, 3, 5, "x"}, {kKyErrorSetFailed, 3, 1, "x"}}),
       "", ""},
      {"set the itemDel to \"ab\"", "",
       ErrorList({{kKyErrorBadDelimiter, 3, 5, "ab"}, {kKyErrorSetFailed, 3, 1, "ab"}}), "", ""},
      {"set the lineDelimiter to empty", "", ErrorList({{kKyErrorBadDelimiter, 3, 5}, {kKyErrorSetFailed, 3, 1}}), "",
       ""},
      // A read-only setting, and properties of objects where there is no
      // stack: the property's error (with the value) before set's own.
      {"set the executionContexts to \"x\"", "",
       ErrorList({{kKyErrorGlobalReadOnly, 3, 5, "x"}, {kKyErrorSetFailed, 3, 1, "x"}}), "", ""},
      {"set executionContexts to \"x\"", "",
       ErrorList({{kKyErrorGlobalReadOnly, 3, 1, "x"}, {kKyErrorSetFailed, 3, 1, "x"}}), "", ""},
      {"set the uFoo of button 1 to \"a\" & return & \"b\"", "",
       ErrorList({{kKyErrorChunkNoSourceObject, 3, 9},
                  {kKyErrorChunkNoObject, 3, 9},
                  {kKyErrorPropertySetFailed, 3, 5, "a"},
                  {kKyErrorSetFailed, 3, 1, "a"}}),
       "", ""},
      {"set the name of (button 1) to \"z\"", "",
       ErrorList({{kKyErrorChunkNoSourceObject, 3, 17},
                  {kKyErrorChunkNoObject, 3, 17},
                  {kKyErrorChunkBadObject, 3, 9},
                  {kKyErrorChunkNoObject, 3, 9},
                  {kKyErrorPropertySetFailed, 3, 5, "z"},
                  {kKyErrorSetFailed, 3, 1, "z"}}),
       "", ""},
      {"set the textStyle of char 1 to 3 of field 1 to \"bold\"", "",
       ErrorList({{kKyErrorChunkNoSourceObject, 3, 9},
                  {kKyErrorChunkNoObject, 3, 9},
                  {kKyErrorPropertySetFailed, 3, 5, "bold"},
                  {kKyErrorSetFailed, 3, 1, "bold"}}),
       "", ""},
  };
  for (const RunCase &t_case : kCases) {
    SCOPED_TRACE(t_case.body);
    // The harness is shared by all the cases, so g is emptied first. Otherwise a case such as "put
    // \"ab\" onto g" could not tell its own result from the one before.
    harness.setglobal("g", "");
    std::string t_output;
    KyScriptOutcome t_outcome = run(t_case.body, &t_output);
    // For a failing case the comparison takes five characters more than the expected list, the
    // length of a line feed and "241,". That proves the command left no further line of its own
    // before the handler's line begins.
    bool t_fails = !t_case.execerrors.empty();
    EXPECT_EQ(t_outcome.status, t_fails ? kKyExecStatusError : kKyExecStatusNormal);
    // After the command's own lines come the handler's.
    if (t_fails)
      EXPECT_EQ(t_outcome.execerrors.substr(0, t_case.execerrors.size() + 5),
                std::string(t_case.execerrors) + "\n241,");
    else
      EXPECT_EQ(t_outcome.execerrors, "");
    // Checked after failures too: "put unicode \"x\" into g" must leave the 5 stored by the line
    // before it.
    EXPECT_EQ(harness.global("g"), t_case.g);
    EXPECT_EQ(t_output, t_case.output);
    EXPECT_EQ(harness.global("msg"), t_case.msg);
    // The message box variable outlives the run as well. Left filled, it would break the next case
    // that expects it empty.
    harness.setglobal("msg", "");
  }
}

// The error lines the failures above leave end with the handler's own;
// check that once, so the table can compare only the commands' lines.
TEST_F(PutTest, HandlerAddsItsLineAfterTheCommand) {
  // Three lines are expected in order: the command's own at 3,1, then the failed statement at the
  // same place with the handler's name t, then the failed handler at 0,0. The second is the 241
  // line the table looks for.
  KyScriptOutcome t_outcome = run("put content 1");
  EXPECT_EQ(
      t_outcome.execerrors,
      ErrorList({{kKyErrorPutNoOutput, 3, 1}, {kKyErrorStatementFailed, 3, 1, "t"}, {kKyErrorHandlerFailed, 0, 0}}));
}

// The three commands report a failing source or value under different numbers: 465 for put, 223
// for get and 534 for set. The line feeds on both sides of the searched text require a whole line
// without a value, with at least one line before it from the failed call and one after it.
TEST_F(PutTest, SourceAndValueFailuresCarryTheCommandsNumbers) {
  KyScriptOutcome t_outcome = run("put nosuch() into g");
  EXPECT_NE(t_outcome.execerrors.find("\n465,3,1\n"), std::string::npos) << t_outcome.execerrors;
  t_outcome = run("get nosuch()");
  EXPECT_NE(t_outcome.execerrors.find("\n223,3,1\n"), std::string::npos) << t_outcome.execerrors;
  t_outcome = run("set the caseSensitive to nosuch()");
  EXPECT_NE(t_outcome.execerrors.find("\n534,3,1\n"), std::string::npos) << t_outcome.execerrors;
}

// "put g & E into g" appends in place; the same source put elsewhere and
// copied back goes the plain way. Values and errors must agree.
TEST_F(PutTest, JoinIntoItsOwnVariableActsAsThePlainJoin) {
  // The setups vary what g holds when the join starts: text, nothing, a number or an array. With 2
  // in g and 1 added, "g & 4" joins 3 and 4 to 34. The last three sources hold an expression that
  // is worked out inside the join, so a failure there meets a join already begun.
  const struct {
    const char *setup;
    const char *source;
  } kCases[] = {
      {"put \"ab\" into g", "g & \"cd\""},
      {"put \"ab\" into g", "g & g & char 1 of g"},
      {"put \"ab\" into g", "g & 1 + 2 & empty"},
      {"", "g & \"x\""},
      {"set the numberFormat to \"0.00\"\nput \"ab\" into g", "g & 1/3"},
      {"set the numberFormat to \"0.00\"\nput 1/3 into g", "g & \"x\""},
      {"put 2 into g\nadd 1 to g", "g & 4"},
      {"put 1 into g[1]", "g & \"x\""},
      {"put 1 into a[1]\nput \"ab\" into g", "g & a"},
      {"put \"ab\" into g", "g & (1 / 0)"},
      {"put \"ab\" into g", "g & (\"x\" + 1)"},
      {"put \"ab\" into g", "g & x[(\"y\" * 2)]"},
  };
  for (const auto &t_case : kCases) {
    SCOPED_TRACE(std::string(t_case.setup) + " / " + t_case.source);
    // Both runs must start from the same empty g, or the second would begin with the first one's
    // result.
    harness.setglobal("g", "");
    KyScriptOutcome t_in_place = run(std::string(t_case.setup) + "\nput " + t_case.source + " into g");
    // Copied now because the second run overwrites the same global.
    std::string t_in_place_g = harness.global("g");
    harness.setglobal("g", "");
    KyScriptOutcome t_plain = run(std::string(t_case.setup) + "\nput " + t_case.source + " into h\nput h into g");
    EXPECT_EQ(t_in_place_g, harness.global("g"));
    EXPECT_EQ(t_in_place.execerrors, t_plain.execerrors);
    EXPECT_EQ(t_in_place.status, t_plain.status);
  }
}

TEST_F(PutTest, WithoutUserInterfaceNothingIsShown) {
  // Undoes what SetUp set. The put must still store its value in msg; only the writing to standard
  // output falls away.
  Kynoui = false;
  std::string t_output;
  KyScriptOutcome t_outcome = run("put \"hi\"", &t_output);
  EXPECT_EQ(t_outcome.status, kKyExecStatusNormal);
  EXPECT_EQ(t_output, "");
  EXPECT_EQ(harness.global("msg"), "hi");
}

struct ParseCase {
  const char *body;
  std::string errors;  // the first lines of the parse errors
};

// A column points at the offending token, or just past the text when something is missing: "put"
// alone fails at column 4, and in "put 1 as g" the word "as" is at column 7. Where a list has
// several lines, the innermost complaint comes first and the command's own last, at the same
// position.
TEST_F(PutTest, MalformedCommandsAreParseErrors) {
  const ParseCase kCases[] = {
      {"put", ErrorList({{kKyParseErrorNoOperand, 3, 4}, {kKyParseErrorPutBadSource, 3, 4}})},
      {"put 1 as g", ErrorLine(kKyParseErrorPutBadForm, 3, 7, "as")},
      {"put 1 at g", ErrorLine(kKyParseErrorPutBadForm, 3, 7, "at")},
      {"put secure 1 into g", ErrorLine(kKyParseErrorPutBadForm, 3, 12)},
      {"put httponly 1", ErrorLine(kKyParseErrorPutBadForm, 3, 14)},
      {"put unicode header 1", ErrorLine(kKyParseErrorPutBadForm, 3, 13, "header")},
      {"put unicode binary 1", ErrorLine(kKyParseErrorPutBadForm, 3, 13, "binary")},
      {"put cookie", ErrorList({{kKyParseErrorNoOperand, 3, 11}, {kKyParseErrorPutBadSource, 3, 11}})},
      {"put cookie c for", ErrorList({{kKyParseErrorNoOperand, 3, 17}, {kKyParseErrorPutBadSource, 3, 17}})},
      {"put 1 into", ErrorList({{kKyParseErrorChunkNoTarget, 3, 11}, {kKyParseErrorPutBadDestination, 3, 11}})},
      {"put 1 into 5",
       ErrorList({{kKyParseErrorChunkNotDestination, 3, 12, "5"}, {kKyParseErrorPutBadDestination, 3, 12, "5"}})},
      {"put 1 into (g)",
       ErrorList({{kKyParseErrorChunkNotDestination, 3, 12, "("}, {kKyParseErrorPutBadDestination, 3, 12, "("}})},
      {"put 1 into the g",
       ErrorList({{kKyParseErrorChunkBadDestination, 3, 16, "g"}, {kKyParseErrorPutBadDestination, 3, 16, "g"}})},
      {"put 1 into empty", ErrorList({{kKyParseErrorChunkBadDestination, 3, 12, "empty"},
                                      {kKyParseErrorPutBadDestination, 3, 12, "empty"}})},
      {"put 1 into x[", ErrorList({{kKyParseErrorNoOperand, 3, 14},
                                   {kKyParseErrorBadSubscript, 3, 14},
                                   {kKyParseErrorPutBadDestination, 3, 14}})},
      {"get", ErrorList({{kKyParseErrorNoOperand, 3, 4}, {kKyParseErrorGetBadValue, 3, 4}})},
      {"set", ErrorList({{kKyParseErrorPropertyNothingAfterThe, 3, 4}, {kKyParseErrorSetBadProperty, 3, 4}})},
      {"set the", ErrorList({{kKyParseErrorPropertyNothingAfterThe, 3, 8}, {kKyParseErrorSetBadProperty, 3, 8}})},
      {"set to 1",
       ErrorList({{kKyParseErrorPropertyNotProperty, 3, 5, "to"}, {kKyParseErrorSetBadProperty, 3, 5, "to"}})},
      {"set foo to 1", ErrorLine(kKyParseErrorSetBadProperty, 3, 5, "foo")},
      {"set the foo to 1", ErrorLine(kKyParseErrorSetBadProperty, 3, 13)},
      {"set the caseSensitive", ErrorLine(kKyParseErrorSetNoTo, 3, 22)},
      {"set the caseSensitive of x to true", ErrorLine(kKyParseErrorSetNoTo, 3, 23)},
      {"set the foo of button 1", ErrorLine(kKyParseErrorSetNoTo, 3, 24)},
      {"set the caseSensitive to", ErrorList({{kKyParseErrorNoOperand, 3, 25}, {kKyParseErrorSetBadValue, 3, 25}})},
  };
  for (const ParseCase &t_case : kCases) {
    SCOPED_TRACE(t_case.body);
    EXPECT_FALSE(harness.load(Script(t_case.body)));
    // The handler's and the script's own lines follow.
    std::string t_errors = harness.parseerrors();
    // Only the text before the first line numbered 166 is compared. If there is no such line, find
    // gives npos and the whole text is compared.
    EXPECT_EQ(t_errors.substr(0, t_errors.find("\n166,")), t_case.errors) << t_errors;
  }
}

TEST_F(PutTest, ExplicitVariablesRefuseAnUndeclaredDestination) {
  // A process-wide setting that TearDown does not touch. It is switched back right after the load,
  // with no fatal assertion in between that could leave it on for later tests.
  Kyexplicitvariables = true;
  EXPECT_FALSE(harness.load(Script("put 1 into undeclared")));
  Kyexplicitvariables = false;
  std::string t_errors = harness.parseerrors();
  // Both lines name the undeclared word at column 12, where it starts in "put 1 into undeclared".
  EXPECT_EQ(t_errors.substr(0, t_errors.find("\n166,")), "44,3,12,undeclared\n300,3,12,undeclared");
}

// How the parse classifies the forms: kind, flags and destination.
TEST_F(PutTest, ParseSetsKindAndFlags) {
  // Kind is kept as a plain number, so a renumbering of the kinds fails here. By the table, 0 is a
  // put without destination, 1 is after, 4 is before, and 7 is into or onto.
  struct Form {
    const char *text;
    uint8_t kind;
    uint8_t flags;
    bool messagebox;
  };
  // The same-variable flag needs the source to be the destination variable itself or an element of
  // it, so "put x & \"a\" after x" has none. Appending in place needs x alone on the left of the
  // outermost join: "x & 1 + 2" is x joined with 3, but "x & \"a\" & \"b\"" joins "b" to an inner
  // join. A call such as f() could change x halfway, so it rules the short way out.
  const Form kForms[] = {
      {"put x", 0, 0, true},
      {"put x into msg", 7, 0, true},
      {"put x onto y", 7, 0, false},
      {"put x after x", 1, kKyPutFlagSameVariable, false},
      {"put x[1] before x", 4, kKyPutFlagSameVariable, false},
      {"put x before y", 4, 0, false},
      {"put unicode x into y", 7, kKyPutFlagUnicode, false},
      {"put new header x", 16, 0, true},
      {"put new into y", 7, 0, false},
      {"put unicode markup x", 18, kKyPutFlagUnicode, true},
      {"put cookie a with b", 20, 0, true},
      // Only a plain join of the destination with what runs no script
      // appends in place.
      {"put x & 1 + 2 into x", 7, kKyPutFlagAppendSelf, false},
      {"put x & \"a\" & \"b\" into x", 7, 0, false},
      {"put x & x into x", 7, kKyPutFlagAppendSelf, false},
      {"put x && \"a\" into x", 7, 0, false},
      {"put x & f() into x", 7, 0, false},
      {"put x & the itemDelimiter into x", 7, 0, false},
      {"put x & \"a\" into y", 7, 0, false},
      {"put \"a\" & x into x", 7, 0, false},
      {"put x[1] & \"a\" into x[1]", 7, 0, false},
      {"put x & \"a\" after x", 1, 0, false},
  };
  KyHandlerList &t_list = harness.handlers();
  for (const Form &t_form : kForms) {
    SCOPED_TRACE(t_form.text);
    KyScriptCursor t_cursor(nullptr, &t_list, t_form.text);
    KyCharClass t_kind;
    // Takes the word "put" itself off the text, since parse expects the cursor to be just past the
    // command's name.
    ASSERT_EQ(t_cursor.nexttoken(t_kind), kKyParseStatusNormal);
    // A new object for each form, so no flag or destination can carry over from the form before.
    KyPut t_put;
    ASSERT_EQ(t_put.parse(t_cursor), kKyParseStatusNormal);
    EXPECT_EQ(t_put.getkind(), t_form.kind);
    // The whole flag byte is compared, so a flag set without need fails as well as a missing one.
    EXPECT_EQ(t_put.getflags(), t_form.flags);
    // Told apart from the kind: "put x into msg" has the same kind as a put into a variable. It is
    // also true for header, markup and cookie forms, which name no destination.
    EXPECT_EQ(t_put.tomessagebox(), t_form.messagebox);
  }
}

}  // namespace
