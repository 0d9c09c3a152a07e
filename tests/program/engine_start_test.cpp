/*
 * Checks how program arguments become settings and script arguments, and how environment entries
 * become globals named with a dollar sign. Both readers take arrays of char pointers into strings
 * that the fixture keeps, and leave their results in process-wide variables. The fixture therefore
 * resets that state around each test, and the table-driven tests clear it again between cases,
 * since a leftover value could make the next case pass or fail wrongly. The name table must exist
 * before the globals are made and outlive them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine_init.h"
#include "core/engine_start.h"
#include "core/eval_context.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/variable.h"
#include "program/engine_init.h"
#include "program/engine_start.h"

namespace {

std::string GlobalText(const char *p_name) {
  KyVariable *t_variable = KyVariableFindGlobalWithCString(p_name);
  if (t_variable == nullptr) return "<none>";
  KyEvalContext t_context;
  t_variable->getvalue().fetch(t_context, true);
  KyStringSlice t_text = t_context.getstring();
  return std::string(t_text.chars, t_text.length);
}

void ResetStartGlobals() {
  Kyenginepath = nullptr;
  Kydisplayname = nullptr;
  Kynofiles = false;
  Kysecuritymask = 0;
  // Kymmap and Kyxft start out true, unlike the other switches, because their options turn them
  // off.
  Kymmap = true;
  Kyscreennopixmaps = false;
  Kyxft = true;
  Kysharedoff = false;
  Kysharedon = false;
  Kynoui = false;
  Kyvisualid = 0;
  Kyscriptargumentcount = 0;
  KyMemoryFree(Kystartupstacks);
  // Clearing the pointer keeps the next reset from freeing the same array again.
  Kystartupstacks = nullptr;
  Kystartupstackcount = 0;
}

class EngineStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(KyNameTableInitialize());
    ResetStartGlobals();
  }
  void TearDown() override {
    KyVariableDestroyGlobals();
    ResetStartGlobals();
    KyNameTableFinalize();
  }

  // Reads the arguments after the program path "/opt/qor"; answers the
  // result and what went to standard error.
  bool Read(std::vector<std::string> p_arguments, std::string &r_errors) {
    // The strings are all stored before a pointer is taken, because a growing vector may move
    // them. They live in members, not locals, so that settings which point into the arguments,
    // such as Kydisplayname, can still be read after the call.
    storage = {"/opt/qor"};
    for (std::string &t_argument : p_arguments) storage.push_back(t_argument);
    pointers.clear();
    for (std::string &t_argument : storage) pointers.push_back(&t_argument[0]);
    testing::internal::CaptureStderr();
    bool t_done = KyEngineStartReadArguments(static_cast<int>(pointers.size()), pointers.data());
    r_errors = testing::internal::GetCapturedStderr();
    return t_done;
  }

  std::vector<std::string> ScriptArguments() {
    std::vector<std::string> t_result;
    for (int16_t i = 0; i < Kystartupstackcount; i++) t_result.push_back(Kystartupstacks[i]);
    return t_result;
  }

  std::vector<std::string> storage;
  std::vector<char *> pointers;
};

struct OptionCase {
  std::vector<std::string> arguments;
  std::vector<std::string> script_arguments;  // after $0
};

TEST_F(EngineStartTest, OptionsAreConsumedAndOtherArgumentsBecomeScriptArguments) {
  // An empty argument is dropped and leaves no gap: "a", "", "b" give $1 = "a" and $2 = "b". The
  // geometry option consumes its value even if that begins with a dash, so "-g", "-oddgeometry",
  // "z" leave just "z".
  const OptionCase t_cases[] = {
      {{}, {}},
      {{"a", "", "b"}, {"a", "b"}},
      {{"-ui", "stack.kalo"}, {"stack.kalo"}},
      // Only the exact spelling is an option.
      {{"-D", "-Display", "-uix", "--ui", "-UI"}, {"-D", "-Display", "-uix", "--ui", "-UI"}},
      // Values are consumed, wherever the option stands.
      {{"x", "-d", ":1", "y", "-display", "host:0"}, {"x", "y"}},
      {{"-g", "-oddgeometry", "z"}, {"z"}},
      {{"-geometry", "100x100", "-v", "12", "-visualed", "7"}, {}},
      {{"-f", "-files", "-m", "-mmap", "-n", "-nopixmaps", "-x", "-xftoff", "-s", "-sharedoff", "+s", "+sharedon",
        "-u"},
       {}},
  };
  for (const OptionCase &t_case : t_cases) {
    KyVariableDestroyGlobals();
    ResetStartGlobals();
    std::string t_errors;
    ASSERT_TRUE(Read(t_case.arguments, t_errors));
    EXPECT_EQ(t_errors, "");
    std::vector<std::string> t_expected = {"/opt/qor"};
    t_expected.insert(t_expected.end(), t_case.script_arguments.begin(), t_case.script_arguments.end());
    EXPECT_EQ(ScriptArguments(), t_expected);
    // The count includes $0, so two script arguments give "3", and $3 is the first global that
    // must not exist.
    EXPECT_EQ(GlobalText("$#"), std::to_string(t_expected.size()));
    for (size_t i = 0; i < t_expected.size(); i++)
      EXPECT_EQ(GlobalText(("$" + std::to_string(i)).c_str()), t_expected[i]);
    EXPECT_EQ(GlobalText(("$" + std::to_string(t_expected.size())).c_str()), "<none>");
  }
}

TEST_F(EngineStartTest, OptionsSetTheirSettingsAndTheLastOneWins) {
  std::string t_errors;
  ASSERT_TRUE(Read({"-d", ":1", "-v", "12", "-display", ":2", "-visualed", "7", "-f", "-m", "-n", "-x", "-s", "+s",
                    "-ui"},
                   t_errors));
  EXPECT_STREQ(Kydisplayname, ":2");
  EXPECT_EQ(Kyvisualid, 7u);
  EXPECT_TRUE(Kynofiles);
  // The mask goes along with Kynofiles, as it does for the environment entry tested further down.
  EXPECT_EQ(Kysecuritymask, 1023u);
  EXPECT_FALSE(Kymmap);
  EXPECT_TRUE(Kyscreennopixmaps);
  EXPECT_FALSE(Kyxft);
  EXPECT_TRUE(Kysharedoff);
  EXPECT_TRUE(Kysharedon);
  EXPECT_TRUE(Kynoui);
  EXPECT_STREQ(Kyenginepath, "/opt/qor");
}

struct BadOptionCase {
  std::vector<std::string> arguments;
  const char *message;
};

TEST_F(EngineStartTest, BadOptionValuesStopTheStartWithTheirMessage) {
  // "-display" followed by "-ui" counts as having no value, whereas "-g" accepts a value with a
  // dash. A visual id must be a number as a whole: "12a" is refused, not read as 12.
  const BadOptionCase t_cases[] = {
      {{"-d"}, "/opt/qor: bad display name\n"},
      {{"-display", "-ui"}, "/opt/qor: bad display name\n"},
      {{"a", "-g"}, "/opt/qor: bad geometry\n"},
      {{"-geometry"}, "/opt/qor: bad geometry\n"},
      {{"-v"}, "/opt/qor: bad visual id\n"},
      {{"-v", "12a"}, "/opt/qor: bad visual id\n"},
      {{"-visualed", "-3"}, "/opt/qor: bad visual id\n"},
      {{"-v", "x"}, "/opt/qor: bad visual id\n"},
  };
  for (const BadOptionCase &t_case : t_cases) {
    KyVariableDestroyGlobals();
    ResetStartGlobals();
    std::string t_errors;
    EXPECT_FALSE(Read(t_case.arguments, t_errors));
    EXPECT_EQ(t_errors, t_case.message);
  }
}

// Environment globals.

class EnvironmentTest : public EngineStartTest {
 protected:
  void Make(std::vector<std::string> p_entries) {
    environment = p_entries;
    pointers.clear();
    for (std::string &t_entry : environment) pointers.push_back(&t_entry[0]);
    // The null pointer marks the end of the array, which is passed without a count.
    pointers.push_back(nullptr);
    KyEngineMakeEnvironmentGlobals(pointers.data());
  }
  std::vector<std::string> environment;
};

TEST_F(EnvironmentTest, NamesBeginningWithAnUpperCaseLetterBecomeDollarGlobals) {
  // The first character decides: "H" passes, while "l", "_" and "9" do not. The name ends at the
  // first equals sign, so "PAIR=a=b" gives "a=b", and an entry without one becomes an empty
  // global.
  Make({"HOME=/home/u", "lower=x", "_UNDER=x", "9LIVES=x", "EMPTY=", "NOEQUALS", "PAIR=a=b"});
  EXPECT_EQ(GlobalText("$HOME"), "/home/u");
  EXPECT_EQ(GlobalText("$EMPTY"), "");
  EXPECT_EQ(GlobalText("$NOEQUALS"), "");
  EXPECT_EQ(GlobalText("$PAIR"), "a=b");
  EXPECT_EQ(GlobalText("$lower"), "<none>");
  EXPECT_EQ(GlobalText("$_UNDER"), "<none>");
  EXPECT_EQ(GlobalText("$9LIVES"), "<none>");
  KyVariable *t_home = KyVariableFindGlobalWithCString("$HOME");
  ASSERT_NE(t_home, nullptr);
  EXPECT_EQ(t_home->getflags(), kKyVariableFlagGlobal | kKyVariableFlagEnvironment);
}

TEST_F(EnvironmentTest, KyNofilesDisallowsEverythingUnlessItsValueBeginsWithZero) {
  struct Case {
    const char *entry;
    bool nofiles;
  };
  // Just the first character of the value counts, so "01" is treated like "0", while an empty
  // value still disallows. The name is matched by case, so "KYNOFILES" has no effect.
  const Case t_cases[] = {
      {"KyNOFILES=1", true}, {"KyNOFILES=", true},    {"KyNOFILES=yes", true},
      {"KyNOFILES=0", false}, {"KyNOFILES=01", false}, {"KYNOFILES=1", false},
  };
  for (const Case &t_case : t_cases) {
    KyVariableDestroyGlobals();
    Kynofiles = false;
    Kysecuritymask = 0;
    Make({t_case.entry});
    EXPECT_EQ(Kynofiles, t_case.nofiles) << t_case.entry;
    EXPECT_EQ(Kysecuritymask, t_case.nofiles ? 1023u : 0u) << t_case.entry;
  }
}

}  // namespace
