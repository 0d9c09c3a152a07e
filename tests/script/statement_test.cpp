/*
 * Exercises the statement base class, the parse helpers it shares with its subclasses, command
 * calls and the internal statement. The parse tests put a cursor on a short text, read the first
 * word as a handler would, and then check the status, the error codes and what is left of the
 * line. The run tests swap in a fake for the script calls, whose hook answers with a chosen status
 * and records the parameters it was given. Name tables, error lists and the verb table are global,
 * so the fixture sets them up and takes them down around each test.
 */
#include "script/statement.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/names.h"
#include "core/variable.h"
#include "script/chunk.h"
#include "script/cursor.h"
#include "script/expression.h"
#include "support/script_calls_fake.h"
#include "support/seam_override.h"
#include "support/test_text.h"

namespace {

// What is left of the line after a parse: the next token as written, or
// "|" at the end of the line.
std::string Rest(KyScriptCursor &p_cursor) {
  KyCharClass t_kind;
  // A semicolon ends the line as well: after the parameters of "foo 1; bar" the answer is "|" and
  // not "bar". The token is consumed, so this belongs after all other use of the cursor.
  if (p_cursor.nexttoken(t_kind) != kKyParseStatusNormal) return "|";
  return Text(p_cursor.gettoken());
}

// A statement parse as the handler runs it: the first word has been read.
struct ParseRun {
  KyParseStatus status;
  std::string rest;
};

// The cursor gets neither an object nor a handler list, so this suits statements that parse from
// the text alone. It lives just for this call; what a test needs afterwards is copied into the
// result.
ParseRun ParseAfterFirstWord(KyStatement &x_statement, const std::string &p_text) {
  KyScriptCursor t_cursor(nullptr, nullptr, p_text.c_str());
  KyCharClass t_kind;
  // The any-line form steps over leading newlines, which lets a test place the statement further
  // down, as "\n\n    beep 1" does.
  t_cursor.nexttokenanyline(t_kind);
  ParseRun t_run;
  t_run.status = x_statement.parse(t_cursor);
  t_run.rest = Rest(t_cursor);
  return t_run;
}

// A statement that exposes the shared parse helpers.
class HelperStatement : public KyStatement {
 public:
  using KyStatement::parseduration;
  using KyStatement::parsemodifierkeys;
  using KyStatement::parseobjectlist;
  using KyStatement::parseparameters;
};

class StatementTest : public ::testing::Test {
 protected:
  // Calls go nowhere unless a test routes them.
  KyFakeScriptCalls m_calls;
  // Declared after m_calls because it refers to it. Members go in reverse order, so the override
  // ends before the fake it points at is gone.
  KySeamOverride<KyScriptCalls> m_use_calls{m_calls};

  void SetUp() override {
    // Names come first and the error lists after them; TearDown undoes the steps in the opposite
    // order. A failed step ends SetUp at once, so the later ones do not run on a half-built base.
    ASSERT_TRUE(KyNameTableInitialize());
    ASSERT_TRUE(KyNamesInitialize());
    ASSERT_TRUE(KyErrorListsCreate());
    // These globals outlive a test, so each one starts from known values instead of what the last
    // one left.
    Kyerrorsignored = false;
    Kyerrorobject = nullptr;
    Kyparseerrors->clear();
    Kyexecerrors->clear();
    Kyinternalverbs = nullptr;
    Kyinternalverbcount = 0;
  }
  void TearDown() override {
    // A test may have pointed this at its own verb table; clearing it keeps that table from
    // reaching the next test.
    Kyinternalverbs = nullptr;
    Kyinternalverbcount = 0;
    Kyerrorobject = nullptr;
    KyErrorListsDestroy();
    KyNamesFinalize();
    KyNameTableFinalize();
  }

  // The fixture keeps the reference made here, so callers use the name without releasing it.
  // ReleaseNames() has to run before the name table is taken down.
  KyName *Name(const char *p_text) {
    KyName *t_name = nullptr;
    EXPECT_TRUE(KyNameCreateWithCString(p_text, t_name));
    m_names.push_back(t_name);
    return t_name;
  }
  // Gives back one reference per name and empties the list, so a second call does nothing.
  void ReleaseNames() {
    for (KyName *t_name : m_names) KyNameRelease(t_name);
    m_names.clear();
  }

  std::vector<KyName *> m_names;
};

// Counts list nodes, not values: a parameter left empty between two commas still has a node and
// counts.
uint32_t CountParameters(KyParameter *p_list) {
  uint32_t t_count = 0;
  for (; p_list != nullptr; p_list = p_list->getnext()) t_count++;
  return t_count;
}

// ---------------------------------------------------------------------------
// The base

TEST_F(StatementTest, BaseParseRecordsPositionAndBaseExecFails) {
  KyStatement t_statement;
  EXPECT_EQ(t_statement.getline(), 0);
  EXPECT_EQ(t_statement.getnext(), nullptr);
  ParseRun t_run = ParseAfterFirstWord(t_statement, "beep\n");
  EXPECT_EQ(t_run.status, kKyParseStatusNormal);
  // A statement on a line of its own starts in column 1.
  EXPECT_EQ(t_statement.getline(), 1);
  // The column is relative to the statement's own start and does not grow with the indentation.
  EXPECT_EQ(t_statement.getcolumn(), 1);

  // The column counts back from the token before the keyword, so a
  // statement that starts a line is in column 1 however it is indented.
  KyStatement t_indented;
  ParseAfterFirstWord(t_indented, "\n\n    beep 1");
  // Two newlines come before the statement, so its line is 3.
  EXPECT_EQ(t_indented.getline(), 3);
  EXPECT_EQ(t_indented.getcolumn(), 1);

  KyEvalContext t_context;
  // Capturing has to begin before exec(), since the message is written to stderr during the call.
  testing::internal::CaptureStderr();
  EXPECT_EQ(t_statement.exec(t_context), kKyExecStatusError);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: tried to exec a statement\n");
}

// Counts deletions so that list ownership can be checked.
class CountedStatement : public KyStatement {
 public:
  // The counter belongs to the test and is written by the destructor, so it must outlive the
  // statement.
  explicit CountedStatement(int *p_deleted) : m_deleted(p_deleted) {}
  ~CountedStatement() override { (*m_deleted)++; }

 private:
  int *m_deleted;
};

TEST_F(StatementTest, AStatementOwnsTheRestOfItsList) {
  int t_deleted = 0;
  std::unique_ptr<KyStatement> t_first;
  KyStatement *t_last = nullptr;
  // t_last carries the end of the list from one append to the next. It starts as null together
  // with the empty t_first.
  for (int i = 0; i < 3; i++) KyOwnedListAppend(t_first, t_last, KyMakeOwned<CountedStatement>(&t_deleted));
  EXPECT_EQ(t_first->getnext()->getnext()->getnext(), nullptr);
  // Taking the rest off leaves the head alone.
  std::unique_ptr<KyStatement> t_rest = t_first->takenext();
  t_first.reset();
  EXPECT_EQ(t_deleted, 1);
  t_rest.reset();
  EXPECT_EQ(t_deleted, 3);

  // A list as long as a large script goes one statement at a time: deleted
  // by recursion it would run out of stack.
  t_deleted = 0;
  // The old tail has been deleted with its list, so the pointer must be cleared before a new list
  // is built; t_first is already null after its reset.
  t_last = nullptr;
  const int kLong = 300000;
  for (int i = 0; i < kLong; i++) KyOwnedListAppend(t_first, t_last, KyMakeOwned<CountedStatement>(&t_deleted));
  t_first.reset();
  EXPECT_EQ(t_deleted, kLong);
}

// ---------------------------------------------------------------------------
// Parameter lists

TEST_F(StatementTest, ParameterLists) {
  struct Case {
    const char *text;
    KyParseStatus status;
    uint32_t count;
    const char *rest;
    std::vector<int> errors;
  };
  // Commas, not values, set the count: "1,, 2" gives three parameters and ",1" gives two, with an
  // empty one where nothing stands. At the end of the line this does not hold, and "1," is an
  // error. An else ends the list and stays unread for the caller. In failing rows count and rest
  // are placeholders that are not compared.
  const Case t_cases[] = {
      {"foo", kKyParseStatusNormal, 0, "|", {}},
      {"foo 1, 2", kKyParseStatusNormal, 2, "|", {}},
      {"foo \"a\", 2, 3 + 4", kKyParseStatusNormal, 3, "|", {}},
      {"foo 1,, 2", kKyParseStatusNormal, 3, "|", {}},
      {"foo ,1", kKyParseStatusNormal, 2, "|", {}},
      {"foo 1; bar", kKyParseStatusNormal, 1, "|", {}},
      {"foo 1 else bar", kKyParseStatusNormal, 1, "else", {}},
      {"foo else bar", kKyParseStatusNormal, 0, "else", {}},
      {"foo 1,", kKyParseStatusError, 0, "", {kKyParseErrorBadParameterList}},
      {"foo 1 2", kKyParseStatusError, 0, "", {kKyParseErrorBadListSeparator}},
      {"foo \"open", kKyParseStatusError, 0, "", {kKyParseErrorUnclosedString}},
  };
  for (const Case &t_case : t_cases) {
    SCOPED_TRACE(t_case.text);
    Kyparseerrors->clear();
    HelperStatement t_statement;
    KyScriptCursor t_cursor(nullptr, nullptr, t_case.text);
    KyCharClass t_kind;
    // Parameters begin after the command word, so the first token is read away here.
    t_cursor.nexttoken(t_kind);
    // Something there before: a failure must leave the list empty.
    std::unique_ptr<KyParameter> t_list = KyMakeOwned<KyParameter>();
    KyParseStatus t_status = t_statement.parseparameters(t_cursor, t_list);
    EXPECT_EQ(t_status, t_case.status);
    EXPECT_EQ(ErrorCodes(Kyparseerrors), t_case.errors);
    if (t_status == kKyParseStatusNormal) {
      EXPECT_EQ(CountParameters(t_list.get()), t_case.count);
      EXPECT_EQ(Rest(t_cursor), t_case.rest);
    } else {
      EXPECT_EQ(t_list, nullptr);
    }
  }
}

TEST_F(StatementTest, DoubleCommaGivesAnEmptyParameter) {
  HelperStatement t_statement;
  KyScriptCursor t_cursor(nullptr, nullptr, "foo 1,, 2");
  KyCharClass t_kind;
  t_cursor.nexttoken(t_kind);
  std::unique_ptr<KyParameter> t_list;
  ASSERT_EQ(t_statement.parseparameters(t_cursor, t_list), kKyParseStatusNormal);
  ASSERT_EQ(CountParameters(t_list.get()), 3u);
  EXPECT_NE(t_list->getexpression(), nullptr);
  EXPECT_EQ(t_list->getnext()->getexpression(), nullptr);
  EXPECT_NE(t_list->getnext()->getnext()->getexpression(), nullptr);

  KyEvalContext t_context;
  // A number is put in first, so that the empty result below must come from eval() and cannot be a
  // context nobody touched.
  t_context.setnumber(7);
  // A parameter without an expression evaluates successfully; leaving one out is not an error at
  // run time.
  ASSERT_TRUE(t_list->getnext()->eval(t_context));
  EXPECT_TRUE(t_context.isempty());
}

// ---------------------------------------------------------------------------
// Modifier keys and durations

TEST_F(StatementTest, ModifierKeys) {
  struct Case {
    const char *text;
    KyParseStatus status;
    uint16_t bits;
    const char *rest;
    std::vector<int> errors;
  };
  // Several names share a bit: control and ctrl give the command bit, alt gives the option bit.
  // Bits are joined, so naming the same key twice changes nothing. Once a key has been read,
  // another word needs a comma before it, while else ends the list.
  const Case t_cases[] = {
      {"click shiftKey", kKyParseStatusNormal, kKyModifierShift, "|", {}},
      {"click cmdKey, optionKey", kKyParseStatusNormal, kKyModifierCommand | kKyModifierOption, "|", {}},
      {"click commandKey,altKey", kKyParseStatusNormal, kKyModifierCommand | kKyModifierOption, "|", {}},
      {"click controlKey, ctrlKey, shiftKey", kKyParseStatusNormal, kKyModifierCommand | kKyModifierShift, "|", {}},
      {"click shiftKey else beep", kKyParseStatusNormal, kKyModifierShift, "else", {}},
      {"click", kKyParseStatusError, 0, "", {kKyParseErrorNoModifierKey}},
      {"click abs", kKyParseStatusError, 0, "", {kKyParseErrorBadModifierKey}},
      {"click fred", kKyParseStatusError, 0, "", {kKyParseErrorBadModifierKey}},
      {"click shiftKey,", kKyParseStatusError, 0, "", {kKyParseErrorBadModifierKey}},
      {"click shiftKey optionKey", kKyParseStatusError, 0, "", {kKyParseErrorBadListSeparator}},
  };
  for (const Case &t_case : t_cases) {
    SCOPED_TRACE(t_case.text);
    Kyparseerrors->clear();
    HelperStatement t_statement;
    KyScriptCursor t_cursor(nullptr, nullptr, t_case.text);
    KyCharClass t_kind;
    t_cursor.nexttoken(t_kind);
    // All bits set serves two checks: a success must replace the value rather than add to it, and
    // a failure must leave it as it was.
    uint16_t t_bits = 0xFFFF;
    KyParseStatus t_status = t_statement.parsemodifierkeys(t_cursor, t_bits);
    EXPECT_EQ(t_status, t_case.status);
    EXPECT_EQ(ErrorCodes(Kyparseerrors), t_case.errors);
    if (t_status == kKyParseStatusNormal) {
      EXPECT_EQ(t_bits, t_case.bits);
      EXPECT_EQ(Rest(t_cursor), t_case.rest);
    } else {
      EXPECT_EQ(t_bits, 0xFFFF);
    }
  }
}

TEST_F(StatementTest, Durations) {
  struct Case {
    const char *text;
    KyParseStatus status;
    bool has_duration;
    KyFunctionCode unit;
    const char *rest;
  };
  // Without "in" nothing is consumed, so "x" is still the next token. A missing unit means ticks.
  // The amount is a whole expression that stops before the unit word: "2 + 3 seconds" is one
  // duration in seconds.
  const Case t_cases[] = {
      {"send x", kKyParseStatusNormal, false, kKyFunctionTick, "x"},
      {"send", kKyParseStatusNormal, false, kKyFunctionTick, "|"},
      {"send in 5", kKyParseStatusNormal, true, kKyFunctionTick, "|"},
      {"send in 5 ticks", kKyParseStatusNormal, true, kKyFunctionTick, "|"},
      {"send in 5 tick", kKyParseStatusNormal, true, kKyFunctionTick, "|"},
      {"send in 5 seconds", kKyParseStatusNormal, true, kKyFunctionSec, "|"},
      {"send in 5 secs", kKyParseStatusNormal, true, kKyFunctionSec, "|"},
      {"send in 5 second", kKyParseStatusNormal, true, kKyFunctionSec, "|"},
      {"send in 5 milliseconds", kKyParseStatusNormal, true, kKyFunctionMillisec, "|"},
      {"send in 5 millisecs", kKyParseStatusNormal, true, kKyFunctionMillisec, "|"},
      {"send in 2 + 3 seconds", kKyParseStatusNormal, true, kKyFunctionSec, "|"},
      {"send in 5 else", kKyParseStatusNormal, true, kKyFunctionTick, "else"},
      {"send in", kKyParseStatusError, false, kKyFunctionTick, ""},
  };
  for (const Case &t_case : t_cases) {
    SCOPED_TRACE(t_case.text);
    Kyparseerrors->clear();
    HelperStatement t_statement;
    KyScriptCursor t_cursor(nullptr, nullptr, t_case.text);
    KyCharClass t_kind;
    t_cursor.nexttoken(t_kind);
    std::unique_ptr<KyExpression> t_duration;
    // Starting from a value that no row expects shows that the unit is written even when there is
    // no duration.
    KyFunctionCode t_unit = kKyFunctionNone;
    KyParseStatus t_status = t_statement.parseduration(t_cursor, t_duration, t_unit);
    EXPECT_EQ(t_status, t_case.status);
    if (t_status == kKyParseStatusNormal) {
      EXPECT_EQ(t_duration != nullptr, t_case.has_duration);
      EXPECT_EQ(t_unit, t_case.unit);
      EXPECT_EQ(Rest(t_cursor), t_case.rest);
    } else {
      EXPECT_EQ(t_duration, nullptr);
      // Searched for rather than compared as a full list, because the expression parser may have
      // added errors of its own.
      EXPECT_TRUE(HasErrorCode(ErrorCodes(Kyparseerrors), kKyParseErrorBadDuration)) << Text(*Kyparseerrors);
    }
  }
}

// ---------------------------------------------------------------------------
// Object lists

// The innermost object level of each chunk of the list, by its type code.
std::string Types(KyChunk *p_list) {
  std::string t_types;
  for (KyChunk *t_chunk = p_list; t_chunk != nullptr; t_chunk = t_chunk->getnext()) {
    // Levels are linked from the outside in, so following next to the end gives the innermost one.
    const KyChunkLevel *t_level = t_chunk->getobjectlevels();
    while (t_level != nullptr && t_level->next != nullptr) t_level = t_level->next.get();
    // A chunk such as "card 3" has no object levels, so its 45 comes from the card level. "?"
    // marks a chunk with neither.
    if (t_level == nullptr) t_level = t_chunk->getcardlevel();
    t_types += (t_types.empty() ? "" : " ") + (t_level != nullptr ? std::to_string(t_level->type) : "?");
  }
  return t_types;
}

TEST_F(StatementTest, ObjectLists) {
  struct Case {
    const char *text;
    KyParseStatus status;
    const char *types;
    const char *rest;
    std::vector<int> errors;
  };
  const Case t_cases[] = {
      {"select", kKyParseStatusNormal, "", "|", {}},
      {"select else", kKyParseStatusNormal, "", "else", {}},
      {"select button 1", kKyParseStatusNormal, "49", "|", {}},
      {"select button 1 and field 2 and card 3", kKyParseStatusNormal, "49 58 45", "|", {}},
      {"select button 1 to field 2", kKyParseStatusNormal, "49", "to", {}},
      {"select button 1 and field 2 else c", kKyParseStatusNormal, "49 58", "else", {}},
      {"select button 1 and", kKyParseStatusError, "", "", {kKyParseErrorBadObjectList}},
      {"select button 1 2", kKyParseStatusError, "", "", {kKyParseErrorBadObjectSeparator}},
      {"select button 1 and line 2", kKyParseStatusError, "", "", {kKyParseErrorChunkNoTarget, kKyParseErrorBadObjectList}},
  };
  for (const Case &t_case : t_cases) {
    SCOPED_TRACE(t_case.text);
    Kyparseerrors->clear();
    HelperStatement t_statement;
    KyScriptCursor t_cursor(nullptr, nullptr, t_case.text);
    KyCharClass t_kind;
    t_cursor.nexttoken(t_kind);
    std::unique_ptr<KyChunk> t_list;
    KyParseStatus t_status = t_statement.parseobjectlist(t_cursor, true, t_list);
    EXPECT_EQ(t_status, t_case.status);
    EXPECT_EQ(ErrorCodes(Kyparseerrors), t_case.errors);
    // Types() gives an empty string for a null list, so this comparison holds for failing and
    // empty rows too.
    EXPECT_EQ(Types(t_list.get()), t_case.types);
    if (t_status == kKyParseStatusNormal) {
      EXPECT_EQ(Rest(t_cursor), t_case.rest);
    }
    if (t_list != nullptr) {
      EXPECT_EQ(t_list->getsourcekind(), kKyChunkSourceDestination);
    }
    // A failed list leaves no chunk behind.
    if (t_status != kKyParseStatusNormal) {
      EXPECT_EQ(t_list, nullptr);
    }
  }
}

// ---------------------------------------------------------------------------
// Command calls

// A parameter expression naming a variable, or failing to evaluate.
class FakeVariableExpression : public KyExpression {
 public:
  // Evaluating it as a value fails, so a parameter using it works just when it can be bound to the
  // variable. Built with null it offers neither, which makes the parameter fail.
  explicit FakeVariableExpression(KyVariable *p_variable) : m_variable(p_variable) {}
  bool eval(KyEvalContext &) override { return false; }
  KyVariable *evalvariable(KyEvalContext &) override { return m_variable; }

 private:
  KyVariable *m_variable;
};

// Both directions pass through this record: a test sets answer and private_handler beforehand, the
// hook fills in the rest, and the test reads it afterwards.
struct HookRecord {
  int calls = 0;
  // Returned unchanged by the hook, so a test picks the outcome that exec() has to translate.
  uint32_t answer = kKyExecStatusNormal;
  // Null makes the call go out as a message; anything else is treated as the private handler that
  // was found.
  KyHandler *private_handler = nullptr;
  std::vector<std::string> values;
  // One entry per parameter, at the same index as values; null where the parameter was not bound
  // to a variable.
  std::vector<KyVariable *> bound;
};
HookRecord g_hook;

// Plays the part of the handler search and the call. It looks at the parameters as they are at
// that moment, after exec() has prepared them.
uint32_t RecordingHook(KyCommandCall &p_call, KyEvalContext &) {
  g_hook.calls++;
  // The search result is stored in the call itself, so a later run of the same statement skips
  // this step and keeps the first answer.
  if (!p_call.isresolved()) {
    p_call.setprivatehandler(g_hook.private_handler);
    p_call.setresolved(true);
  }
  // Emptied on each call, so the lists describe the latest call while calls goes on counting.
  g_hook.values.clear();
  g_hook.bound.clear();
  for (KyParameter *t_parameter = p_call.getparameters(); t_parameter != nullptr;
       t_parameter = t_parameter->getnext()) {
    g_hook.bound.push_back(t_parameter->getvariable());
    KyEvalContext t_value;
    // A bound parameter has no cached value to read and is noted as "@", which keeps the indexes
    // of both lists in step.
    if (t_parameter->getvariable() == nullptr && t_parameter->getvalue(t_value))
      g_hook.values.push_back(Text(t_value.getstring()));
    else
      g_hook.values.push_back("@");
  }
  return g_hook.answer;
}

class CommandCallTest : public StatementTest {
 protected:
  void SetUp() override {
    StatementTest::SetUp();
    // The record is global and would otherwise carry the answer and the private handler of the
    // test before.
    g_hook = HookRecord();
  }
  void TearDown() override {
    // Must come before the base TearDown, which takes away the name table these names live in.
    ReleaseNames();
    StatementTest::TearDown();
  }
};

TEST_F(CommandCallTest, RetainsItsNameAndParsesParameters) {
  KyName *t_name = Name("foo");
  // The count is compared with this starting value, so the check does not depend on who else holds
  // the name.
  uint32_t t_before = KyNameGetReferenceCount(t_name);
  {
    KyCommandCall t_call(t_name);
    EXPECT_EQ(KyNameGetReferenceCount(t_name), t_before + 1);
    EXPECT_EQ(ParseAfterFirstWord(t_call, "  foo 1, \"b\"").status, kKyParseStatusNormal);
    EXPECT_EQ(CountParameters(t_call.getparameters()), 2u);
    // The two spaces before "foo" do not count.
    EXPECT_EQ(t_call.getcolumn(), 1);
    EXPECT_FALSE(t_call.isresolved());
    EXPECT_EQ(t_call.getprivatehandler(), nullptr);
  }
  // Leaving the block destroyed the call, which must have given back exactly the reference it
  // took.
  EXPECT_EQ(KyNameGetReferenceCount(t_name), t_before);

  KyCommandCall t_bad(t_name);
  EXPECT_EQ(ParseAfterFirstWord(t_bad, "foo 1,").status, kKyParseStatusError);
  // The parameter list reports first and the command call adds its own error after it, so the
  // cause stands ahead of its context.
  EXPECT_EQ(ErrorCodes(Kyparseerrors), (std::vector<int>{kKyParseErrorBadParameterList, kKyParseErrorBadCommandCall}));
}

TEST_F(CommandCallTest, WithoutHandlersEveryCallIsHandlerNotFound) {
  KyCommandCall t_call(Name("nobody"));
  ASSERT_EQ(ParseAfterFirstWord(t_call, "nobody 1").status, kKyParseStatusNormal);
  KyEvalContext t_context;
  EXPECT_EQ(t_call.exec(t_context), kKyExecStatusError);
  EXPECT_EQ(Text(Kyexecerrors->gettext()), ErrorLine(kKyErrorCommandHandler, 1, 1, "nobody"));
}

TEST_F(CommandCallTest, MessageResultsMapToStatuses) {
  m_calls.command = RecordingHook;
  struct Case {
    uint32_t answer;
    KyExecStatus status;
    bool error;
  };
  // Leaving a handler early counts as a normal end, and the two exits to the top travel on
  // unchanged and without an error. Pass, not handled and handler not found all mean that nobody
  // took the message, so they become an error naming the command.
  const Case t_cases[] = {
      {kKyExecStatusNormal, kKyExecStatusNormal, false},
      {kKyExecStatusExitHandler, kKyExecStatusNormal, false},
      {kKyExecStatusExitToTop, kKyExecStatusExitToTop, false},
      {kKyExecStatusPassToTop, kKyExecStatusPassToTop, false},
      {kKyExecStatusError, kKyExecStatusError, true},
      {kKyExecStatusPass, kKyExecStatusError, true},
      {kKyExecStatusNotHandled, kKyExecStatusError, true},
      {kKyExecStatusHandlerNotFound, kKyExecStatusError, true},
  };
  for (const Case &t_case : t_cases) {
    SCOPED_TRACE(t_case.answer);
    Kyexecerrors->clear();
    g_hook.answer = t_case.answer;
    // A fresh call for each row, since a call remembers how it was resolved.
    KyCommandCall t_call(Name("greet"));
    ASSERT_EQ(ParseAfterFirstWord(t_call, "greet").status, kKyParseStatusNormal);
    KyEvalContext t_context;
    EXPECT_EQ(t_call.exec(t_context), t_case.status);
    EXPECT_EQ(Text(Kyexecerrors->gettext()), t_case.error ? ErrorLine(kKyErrorCommandHandler, 1, 1, "greet") : "");
    // For a message the error object stays null in all rows, the failing ones included.
    EXPECT_EQ(Kyerrorobject, nullptr);
  }
}

TEST_F(CommandCallTest, PrivateHandlerResultsMapToStatuses) {
  m_calls.command = RecordingHook;
  // Any non-null address will do: the hook hands it to the call and the test compares it, with no
  // real handler behind it.
  g_hook.private_handler = reinterpret_cast<KyHandler *>(&g_hook);
  // Likewise just an address to recognise, different from the one above.
  KyObject *t_object = reinterpret_cast<KyObject *>(&g_hook.values);
  struct Case {
    uint32_t answer;
    KyExecStatus status;
    bool error;
  };
  // Unlike a message, a private handler that is not handled is no error.
  const Case t_cases[] = {
      {kKyExecStatusNormal, kKyExecStatusNormal, false},
      {kKyExecStatusExitHandler, kKyExecStatusNormal, false},
      {kKyExecStatusNotHandled, kKyExecStatusNotHandled, false},
      {kKyExecStatusError, kKyExecStatusError, true},
      {kKyExecStatusPass, kKyExecStatusError, true},
  };
  for (const Case &t_case : t_cases) {
    SCOPED_TRACE(t_case.answer);
    Kyexecerrors->clear();
    Kyerrorobject = nullptr;
    g_hook.answer = t_case.answer;
    KyCommandCall t_call(Name("helper"));
    ASSERT_EQ(ParseAfterFirstWord(t_call, "helper").status, kKyParseStatusNormal);
    KyEvalContext t_context(t_object, nullptr, nullptr);
    EXPECT_EQ(t_call.exec(t_context), t_case.status);
    EXPECT_EQ(t_call.getprivatehandler(), g_hook.private_handler);
    EXPECT_EQ(Text(Kyexecerrors->gettext()), t_case.error ? ErrorLine(kKyErrorCommandHandler, 1, 1, "helper") : "");
    // When a private handler fails, the object of the context is recorded as the place of the
    // error; in the other rows nothing is recorded.
    EXPECT_EQ(Kyerrorobject, t_case.error ? t_object : nullptr);
  }
  // An error object already set is kept.
  KyObject *t_earlier = reinterpret_cast<KyObject *>(&g_hook.bound);
  Kyerrorobject = t_earlier;
  g_hook.answer = kKyExecStatusPass;
  KyCommandCall t_call(Name("helper"));
  ParseAfterFirstWord(t_call, "helper");
  KyEvalContext t_context(t_object, nullptr, nullptr);
  EXPECT_EQ(t_call.exec(t_context), kKyExecStatusError);
  // The object noted first lies closest to the cause, so the outer call must not put its own in
  // its place.
  EXPECT_EQ(Kyerrorobject, t_earlier);
}

TEST_F(CommandCallTest, ParametersAreBoundToVariablesOrCached) {
  m_calls.command = RecordingHook;
  KyVariable t_variable;
  KyCommandCall t_call(Name("foo"));
  ASSERT_EQ(ParseAfterFirstWord(t_call, "foo 1, \"two\", 1 + 2").status, kKyParseStatusNormal);
  // Literals cannot be bound, so the first parameter is given an expression that names a variable;
  // the other two keep their values. The variable is declared before the call and therefore
  // outlives it.
  t_call.getparameters()->setexpression(KyMakeOwned<FakeVariableExpression>(&t_variable));

  KyEvalContext t_context;
  ASSERT_EQ(t_call.exec(t_context), kKyExecStatusNormal);
  ASSERT_EQ(g_hook.bound.size(), 3u);
  EXPECT_EQ(g_hook.bound[0], &t_variable);
  // A null entry means the parameter was evaluated instead, and its result is in values: "two" as
  // written, and 1 + 2 as "3".
  EXPECT_EQ(g_hook.bound[1], nullptr);
  EXPECT_EQ(g_hook.values[1], "two");
  EXPECT_EQ(g_hook.values[2], "3");

  // Every run evaluates again; the handler search is left to the first one.
  ASSERT_EQ(t_call.exec(t_context), kKyExecStatusNormal);
  // The hook runs once per exec(), so two runs give 2, and the values list was rebuilt in between.
  EXPECT_EQ(g_hook.calls, 2);
  EXPECT_EQ(g_hook.values[2], "3");
  EXPECT_TRUE(t_call.isresolved());
}

TEST_F(CommandCallTest, AParameterThatFailsStopsTheCall) {
  m_calls.command = RecordingHook;
  KyCommandCall t_call(Name("foo"));
  ASSERT_EQ(ParseAfterFirstWord(t_call, "foo 1, 2").status, kKyParseStatusNormal);
  // With a null variable this expression can be neither bound nor evaluated, so the second
  // parameter fails although the first is good.
  t_call.getparameters()->getnext()->setexpression(KyMakeOwned<FakeVariableExpression>(nullptr));
  KyEvalContext t_context;
  EXPECT_EQ(t_call.exec(t_context), kKyExecStatusError);
  // All parameters are prepared before the hook is asked, so one failure means no handler sees the
  // call at all.
  EXPECT_EQ(g_hook.calls, 0);
  EXPECT_TRUE(HasErrorCode(ErrorCodes(Kyexecerrors), kKyErrorCommandParameter)) << Text(*Kyexecerrors);
}

// ---------------------------------------------------------------------------
// The internal statement

class VerbStatement : public KyStatement {
 public:
  explicit VerbStatement(int p_row) : m_row(p_row) {}
  // The row number travels back as if it were a status. That lets a test tell which maker built
  // the statement; the number has no meaning as a status.
  KyExecStatus exec(KyEvalContext &) override { return static_cast<KyExecStatus>(m_row); }
  int getrow() const { return m_row; }

 private:
  int m_row;
};

// A verb that reads one parameter expression.
class ArgumentVerb : public VerbStatement {
 public:
  ArgumentVerb() : VerbStatement(9) {}
  KyParseStatus parse(KyScriptCursor &p_cursor) override {
    // Replacing the base parse also replaces its recording of line and column, so the override has
    // to do that itself.
    markposition(p_cursor);
    // The expression takes its tokens off the line. What is left afterwards is judged by the
    // internal statement, not by the verb.
    return p_cursor.parseexpression(false, false, m_argument);
  }

 private:
  std::unique_ptr<KyExpression> m_argument;
};

std::unique_ptr<KyStatement> MakeOpen() { return KyMakeOwned<VerbStatement>(2); }
std::unique_ptr<KyStatement> MakeClose() { return KyMakeOwned<VerbStatement>(3); }
std::unique_ptr<KyStatement> MakeBounce() { return KyMakeOwned<VerbStatement>(4); }
std::unique_ptr<KyStatement> MakeBounceCancel() { return KyMakeOwned<VerbStatement>(5); }
std::unique_ptr<KyStatement> MakeExtract() { return KyMakeOwned<ArgumentVerb>(); }

// A null second word marks a verb of one word. Verbs of two words repeat the first one in each
// row, so payload alone matches nothing and needs open, close or extract after it.
const KyInternalVerb kVerbs[] = {
    {"payload", "open", MakeOpen},     {"payload", "close", MakeClose},   {"payload", "extract", MakeExtract},
    {"bounce", nullptr, MakeBounce},   {"bounceCancel", nullptr, MakeBounceCancel},
};

TEST_F(StatementTest, InternalVerbs) {
  Kyinternalverbs = kVerbs;
  Kyinternalverbcount = sizeof(kVerbs) / sizeof(kVerbs[0]);
  struct Case {
    const char *text;
    KyParseStatus status;
    int row;
    std::vector<int> errors;
  };
  // Words match without regard to case, but must be plain words: a quoted "open" is refused.
  // Anything left after a complete verb is an error of its own kind, as "now" is after bounce,
  // whereas extract takes "x" as its argument and leaves nothing over.
  const Case t_cases[] = {
      {"_internal payload open", kKyParseStatusNormal, 2, {}},
      {"_internal PAYLOAD Close", kKyParseStatusNormal, 3, {}},
      {"_internal payload extract \"x\"", kKyParseStatusNormal, 9, {}},
      {"_internal bounce", kKyParseStatusNormal, 4, {}},
      {"_internal bouncecancel", kKyParseStatusNormal, 5, {}},
      {"_internal payload", kKyParseStatusError, 0, {kKyParseErrorNoInternalVerb}},
      {"_internal payload zap", kKyParseStatusError, 0, {kKyParseErrorNoInternalVerb}},
      {"_internal payload \"open\"", kKyParseStatusError, 0, {kKyParseErrorNoInternalVerb}},
      {"_internal nothing", kKyParseStatusError, 0, {kKyParseErrorNoInternalVerb}},
      {"_internal 5", kKyParseStatusError, 0, {kKyParseErrorNoInternalVerb}},
      {"_internal", kKyParseStatusError, 0, {kKyParseErrorNoInternalVerb}},
      {"_internal bounce now", kKyParseStatusError, 0, {kKyParseErrorBadAfterInternalVerb}},
      {"_internal payload open 1", kKyParseStatusError, 0, {kKyParseErrorBadAfterInternalVerb}},
  };
  for (const Case &t_case : t_cases) {
    SCOPED_TRACE(t_case.text);
    Kyparseerrors->clear();
    KyInternal t_internal;
    ParseRun t_run = ParseAfterFirstWord(t_internal, t_case.text);
    EXPECT_EQ(t_run.status, t_case.status);
    EXPECT_EQ(ErrorCodes(Kyparseerrors), t_case.errors);
    // After a failed parse there is no verb to run, so the row ends here.
    if (t_run.status != kKyParseStatusNormal) continue;
    ASSERT_NE(t_internal.getverb(), nullptr);
    KyEvalContext t_context;
    // exec() passes the call on to the verb, and the number that comes back names the row that was
    // chosen.
    EXPECT_EQ(static_cast<int>(t_internal.exec(t_context)), t_case.row);
  }
}

TEST_F(StatementTest, InternalWithoutVerbsParsesAndFailsWhenRun) {
  KyInternal t_internal;
  // With no verb table the words cannot be checked, so they are skipped up to the else and the
  // parse succeeds. A script that mentions such a verb can still load and fails only if the
  // statement is run.
  ParseRun t_run = ParseAfterFirstWord(t_internal, "  _internal payload extract tItem, tFile else beep");
  EXPECT_EQ(t_run.status, kKyParseStatusNormal);
  EXPECT_EQ(t_run.rest, "else");
  EXPECT_EQ(t_internal.getverb(), nullptr);
  KyEvalContext t_context;
  EXPECT_EQ(t_internal.exec(t_context), kKyExecStatusError);
  EXPECT_EQ(Text(Kyexecerrors->gettext()), ErrorLine(kKyErrorNotAvailable, 1, 1, "_internal"));

  KyInternal t_empty;
  // A bare _internal is refused even without a table, because at least one word has to follow it.
  EXPECT_EQ(ParseAfterFirstWord(t_empty, "_internal").status, kKyParseStatusError);
  EXPECT_EQ(ErrorCodes(Kyparseerrors), (std::vector<int>{kKyParseErrorNoInternalVerb}));
}

}  // namespace
