// The query functions as a script without a user interface meets them: the
// windowless screen's answers, this machine's own platform texts, the
// clock, random bytes and UUIDs, the security categories, the registry and
// the resource functions.
#include "builtins/query_functions.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "core/engine_start.h"
#include "core/scoped_restore.h"
#include "core/screen.h"
#include "platform/host/registry_store.h"
#include "services/security.h"
#include "support/script_harness.h"

namespace {

// Gives each test what its scripts depend on: a base KyScreen installed as Kyscreen, a registry
// store kept in a fresh folder under /tmp, and a script harness. SetUp installs the first two and
// TearDown takes them away. Tests go through value when an expression must succeed, through fails
// when a certain error code is expected, and through run when they need several script lines, the
// status or a second global.
class QueryFunctionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    screen = new KyScreen;
    Kyscreen = screen;
    // mkdtemp writes the real name over the six X's, so this has to be a writable array and not a
    // pointer to a literal.
    char t_template[] = "/tmp/ky_query_XXXXXX";
    // A fatal failure in SetUp skips the test body, but TearDown still runs, with folder still
    // empty.
    ASSERT_NE(mkdtemp(t_template), nullptr);
    folder = t_template;
    // The pointer is to the buffer of the member folder, which is not changed again during the
    // test, so it stays valid until TearDown clears the setting.
    KyRegistryStoreSetFolder(folder.c_str());
  }
  void TearDown() override {
    // The setting goes before the folder does, so that no path to a deleted folder is left for the
    // next test.
    KyRegistryStoreSetFolder(nullptr);
    std::string t_command = "rm -rf '" + folder + "'";
    EXPECT_EQ(system(t_command.c_str()), 0);
    // Cleared before the delete so that the global does not point at a dead screen.
    Kyscreen = nullptr;
    delete screen;
  }

  // The body runs as handler "t" with g and t as globals; the answer is g.
  KyScriptOutcome run(const std::string &p_body) {
    // With g cleared first, a script that stops before its put leaves "" and not the previous
    // run's answer. The global t is not cleared and keeps what an earlier run in the same test put
    // there.
    harness.setglobal("g", "");
    if (!harness.load("global g, t\non t\n" + p_body + "\nend t\n")) {
      // ASSERT macros need a function returning void, so the parse failure is recorded without
      // stopping and an empty outcome goes back to the caller.
      ADD_FAILURE() << "does not parse: " << p_body << "\n" << harness.parseerrors();
      return KyScriptOutcome{};
    }
    return harness.call("t");
  }
  std::string value(const std::string &p_expression) {
    KyScriptOutcome t_out = run("put " + p_expression + " into g");
    // The status is checked here as well as the answer by the caller. Without it an expression
    // that fails would pass wherever the expected answer is "", since run has just cleared g.
    EXPECT_EQ(t_out.status, kKyExecStatusNormal) << p_expression << "\n" << t_out.execerrors;
    return harness.global("g");
  }
  // The numbers of the execution errors, one line each ("" when none):
  // conversions and chunks add their own before the function's.
  std::string errors(const std::string &p_expression) {
    KyScriptOutcome t_out = run("put " + p_expression + " into g");
    std::string t_codes;
    size_t t_at = 0;
    while (t_at < t_out.execerrors.size()) {
      size_t t_end = t_out.execerrors.find('\n', t_at);
      // The last line may lack a line feed; it then runs to the end of the text.
      if (t_end == std::string::npos) t_end = t_out.execerrors.size();
      // The code is what stands before the line's first comma: a line "244,3,5" adds "244" and a
      // line feed. This relies on a comma in each line.
      t_codes += t_out.execerrors.substr(t_at, t_out.execerrors.find(',', t_at) - t_at) + "\n";
      // For a last line without a line feed this goes one past the size, which ends the loop as
      // well.
      t_at = t_end + 1;
    }
    return t_codes;
  }
  // Whether the function's own error is among them.
  bool fails(const std::string &p_expression, const std::string &p_code) {
    // The code is searched for with a line feed on both sides, so "17" is not found in "717".
    // errors ends each code with a line feed, so only the first one needs the extra one in front.
    return ("\n" + errors(p_expression)).find("\n" + p_code + "\n") != std::string::npos;
  }

  // As a member it is built before SetUp and destroyed after TearDown, so it outlives the screen.
  KyScriptHarness harness;
  KyScreen *screen = nullptr;
  std::string folder;
};

TEST_F(QueryFunctionsTest, TheHeadlessAnswers) {
  // The test asks the kernel itself, so the expected machine and release texts are those of
  // whatever host runs it.
  struct utsname t_names;
  ASSERT_EQ(uname(&t_names), 0);
  // The expected value is a std::string because some rows compute it at run time, such as the
  // process id and the screen depth.
  struct Case {
    const char *expression;
    std::string value;
  };
  // The screenColors row shifts 1ull because a depth of 32 gives 4294967296, which a 32-bit int
  // cannot hold; a depth of 8 gives 256. A plain uuid() differs on each call, so only its length
  // is checked: 32 hex digits and 4 hyphens. The md5 and sha1 forms depend on nothing but the
  // namespace and the name, so their full texts can be fixed; the third group starts with the
  // version, 3 and 5.
  const Case kCases[] = {
      {"the platform", "Linux"},
      {"the machine", t_names.machine},
      {"the processor", t_names.machine},
      {"the systemVersion", t_names.release},
      {"the version", "6.7.5"},
      {"the buildNumber", "5029"},
      {"the heapSpace", "1000000"},
      {"the stackSpace", "1000000"},
      {"the processId", std::to_string(getpid())},
      {"the shiftKey", "up"},
      {"the controlKey", "up"},
      {"the commandKey", "up"},
      {"the optionKey", "up"},
      {"the capsLockKey", "up"},
      {"the mouse", "up"},
      {"mouse(1)", "up"},
      {"the mouseClick", "false"},
      {"the mouseLoc", "0,0"},
      {"the mouseStack", ""},
      {"the mouseControl", ""},
      {"the mouseText", ""},
      {"the clickLoc", "0,0"},
      {"the clickField", ""},
      {"the clickText", ""},
      {"the keysDown", ""},
      {"the selectedField", ""},
      {"the selectedText", ""},
      {"the selectedChunk", ""},
      {"the selectedObjects", ""},
      {"the selectedButton of family 1", ""},
      {"the foundText", ""},
      {"the foundField", ""},
      {"the focusedObject", ""},
      {"the dragSource", ""},
      {"the dropChunk", ""},
      {"the menuObject", ""},
      {"the menus", ""},
      {"the target", ""},
      {"the interrupt", "false"},
      {"the waitDepth", "0"},
      {"flushEvents(\"all\")", ""},
      {"flushEvents(\"mouseup,keydown\")", ""},
      {"flushEvents(\"nonsense\")", ""},
      {"the sound", "done"},
      {"the movie", "done"},
      {"the pendingMessages", ""},
      {"the movingControls", ""},
      {"the frontScripts", ""},
      {"the backScripts", ""},
      {"the stacks", ""},
      {"the openStacks", ""},
      {"the topStack", ""},
      {"topWindow(1)", ""},
      {"the screenDepth", std::to_string(screen->getdepth())},
      {"the screenColors", std::to_string(1ull << screen->getdepth())},
      // The windowless screen has a visual class but no displays.
      {"the screenType", screen->getvisualclass() == 1 ? "GrayScale" : "?"},
      {"the screenRect", ""},
      {"the screenRects", ""},
      {"the screenLoc", "0,0"},
      {"the driverNames", ""},
      {"httpProxyForURL(\"http://a/\", \"a\")", ""},
      {"httpProxyForURL(\"http://a/\", \"a\", \"function __FindProxyForURL() {}\")", ""},
      {"randomBytes(0)", ""},
      {"the length of randomBytes(16)", "16"},
      {"hasMemory(1024)", "true"},
      {"the length of uuid()", "36"},
      {"uuid(\"md5\", \"6ba7b810-9dad-11d1-80b4-00c04fd430c8\", \"www.example.com\")",
       "5df41881-3aed-3515-88a7-2f4a814cf09e"},
      {"uuid(\"sha1\", \"6ba7b810-9dad-11d1-80b4-00c04fd430c8\", \"www.example.com\")",
       "2ed6657d-e927-568b-95e1-2665a8aea6a2"},
  };
  for (const Case &t_case : kCases) EXPECT_EQ(value(t_case.expression), t_case.value) << t_case.expression;
}

TEST_F(QueryFunctionsTest, TheClockAnswersWholeNumbersThatAgree) {
  // All three clocks are read in one expression to keep the reads close together; the bounds below
  // allow for little time between them.
  ASSERT_EQ(run("put the seconds & \",\" & the milliseconds & \",\" & the ticks into g").status, kKyExecStatusNormal);
  std::string t_text = harness.global("g");
  unsigned long long t_seconds = 0, t_milliseconds = 0, t_ticks = 0;
  char t_rest = 0;
  // The final %c catches text after the third number: "12,12000,720.5" would convert four fields
  // and fail. A count of 3 therefore means whole numbers and nothing else.
  ASSERT_EQ(sscanf(t_text.c_str(), "%llu,%llu,%llu%c", &t_seconds, &t_milliseconds, &t_ticks, &t_rest), 3) << t_text;
  // Seconds are rounded down and read first, so they cannot be ahead. At 100 seconds the
  // milliseconds must lie from 100000 to 101000.
  EXPECT_LE(t_seconds * 1000, t_milliseconds);
  EXPECT_LE(t_milliseconds, t_seconds * 1000 + 1000);
  // There are 60 ticks in a second: at 100 seconds the ticks must lie from 6000 to 6060.
  EXPECT_LE(t_seconds * 60, t_ticks);
  EXPECT_LE(t_ticks, t_seconds * 60 + 60);
}

// The date functions without a form word answer the date service's own
// default forms.
TEST_F(QueryFunctionsTest, TheDateFunctionsAnswerTheirDefaultForms) {
  for (const char *t_function : {"date", "time", "monthNames", "weekdayNames", "dateFormat"}) {
    // The texts change with the day and the time, so only an empty answer is refused; value also
    // checks that no error came.
    std::string t_value = value(std::string("the ") + t_function);
    EXPECT_NE(t_value, "") << t_function;
  }
  std::string t_months = value("the monthNames");
  // Twelve names have eleven line feeds between them, with none after the last.
  EXPECT_EQ(std::count(t_months.begin(), t_months.end(), '\n'), 11) << t_months;
}

// A form word before a date function picks the form: each form answers the
// same as converting the current seconds to it, and the english and system
// vocabularies answer too.
TEST_F(QueryFunctionsTest, FormWordsPickTheDateAndTimeForms) {
  // convert changes t in place, so t holds the long date when it is compared. The two comparisons
  // are joined as text, hence "truetrue" below.
  ASSERT_EQ(run("put the seconds into t\nconvert t to long date\n"
                "put (t = the long date) & (the abbreviated date is not the long date) into g")
                .status,
            kKyExecStatusNormal);
  // A second can tick between the two reads; the day rarely does.
  EXPECT_EQ(harness.global("g"), "truetrue");
  // The order of the form words does not matter.
  EXPECT_EQ(value("the long english date"), value("the english long date"));
  EXPECT_NE(value("the internet date"), "");
  EXPECT_NE(value("the long system time"), "");
  std::string t_months = value("the abbreviated monthNames");
  // The line feed is part of the check: "January" would give "Janu" here.
  EXPECT_EQ(t_months.substr(0, 4), "Jan\n");
  EXPECT_EQ(value("the abbreviated english weekdayNames").substr(0, 4), "Sun\n");
  // The short form gives numbers instead of names, and the week starts with Sunday as 1.
  EXPECT_EQ(value("the short english weekdayNames").substr(0, 2), "1\n");
}

TEST_F(QueryFunctionsTest, BadParametersGiveTheFunctionsErrors) {
  struct Case {
    const char *expression;
    const char *error;
  };
  // The rows mix wrong types, wrong parameter counts, unknown words and malformed points; the code
  // need only be one of those reported.
  const Case kCases[] = {
      {"hasMemory(\"lots\")", "244"},
      {"randomBytes(\"some\")", "717"},
      {"uuid(\"md5\")", "784"},
      {"uuid(\"random\", 1, 2)", "784"},
      {"uuid(\"other\")", "785"},
      {"uuid(\"md5\", \"not a uuid\", \"x\")", "787"},
      {"mouse(\"left\")", "323"},
      {"the selectedButton of family \"x\"", "526"},
      {"the selectedButton of family 1 of card 1", "527"},
      {"selectedChunk(card 1)", "525"},
      {"within(card 1, \"1,2\")", "627"},
      {"controlAtLoc(\"here\")", "777"},
      {"globalLoc(\"1\")", "225"},
      {"localLoc(\"1,2,3\")", "290"},
      {"getResource(\"f\", \"TXT\", \"x\")", "509"},
      {"setResource(\"f\", \"TEXT\", \"\", \"\", \"\", \"data\")", "509"},
  };
  // The streamed text is evaluated only on failure, when the script runs once more to list the
  // codes it gave.
  for (const Case &t_case : kCases)
    EXPECT_TRUE(fails(t_case.expression, t_case.error)) << t_case.expression << "\n" << errors(t_case.expression);
  EXPECT_EQ(value("exists(card \"Nowhere\")"), "false");
  // value looks only at the status, so a second run checks that the search for the card leaves no
  // error text behind.
  EXPECT_EQ(run("put exists(card \"Nowhere\") into g").execerrors, "");
}

TEST_F(QueryFunctionsTest, SecurityCategoriesAreTestedFirst) {
  // A set bit denies its category: disk gives 679, network 680 and registry writing 682. Registry
  // reading has no bit here, so queryRegistry below still answers.
  KyScopedRestore<uint32_t> t_mask(Kysecuritymask, KySecurityBit(kKySecurityDisk) |
                                                       KySecurityBit(kKySecurityRegistryWrite) |
                                                       KySecurityBit(kKySecurityNetwork));
  EXPECT_TRUE(fails("the files", "679"));
  EXPECT_TRUE(fails("specialFolderPath(\"home\")", "679"));
  // The same call without the mask raises no error and only sets the result to "not supported", so
  // 679 can come only from the disk check.
  EXPECT_TRUE(fails("getResource(\"f\", \"TEXT\", \"x\")", "679"));
  EXPECT_TRUE(fails("the dnsServers", "680"));
  // The disk bit does not cover the free space, which is still answered.
  EXPECT_NE(value("the diskSpace"), "");
  // Reading the registry is still allowed; writing is not, and the key is
  // not even evaluated.
  EXPECT_EQ(value("queryRegistry(\"HKEY_CURRENT_USER\\Software\\Qor\\missing\")"), "");
  EXPECT_TRUE(fails("setRegistry(\"HKEY_CURRENT_USER\\Software\\Qor\\v\", \"1\")", "682"));
  EXPECT_TRUE(fails("deleteRegistry(nosuchfunction())", "682"));
}

TEST_F(QueryFunctionsTest, RegistryFunctionsWorkOnTheStore) {
  // The quotes belong to the script, so the constant can be put into an expression as a literal.
  // The steps below build on each other and must keep their order.
  const std::string kValue = "\"HKEY_CURRENT_USER\\Software\\Qor Test\\Colour\"";
  EXPECT_EQ(value("setRegistry(" + kValue + ", \"blue\")"), "true");
  EXPECT_EQ(value("queryRegistry(" + kValue + ")"), "blue");
  // The second parameter names a variable that receives the type. No type was given when the value
  // was set, and it reads back as "string".
  ASSERT_EQ(run("put queryRegistry(" + kValue + ", t) into g").status, kKyExecStatusNormal);
  EXPECT_EQ(harness.global("t"), "string");
  EXPECT_EQ(value("setRegistry(\"HKEY_CURRENT_USER\\Software\\Qor Test\\Size\", 7, \"dword\")"), "true");
  ASSERT_EQ(run("put queryRegistry(\"HKEY_CURRENT_USER\\Software\\Qor Test\\Size\", t) into g").status,
            kKyExecStatusNormal);
  // t still held "string" from the query before, so "dword" shows that this query wrote it.
  EXPECT_EQ(harness.global("t"), "dword");
  // Only keys are listed: the one key appears once, although it holds two values by now.
  EXPECT_EQ(value("listRegistry(\"HKEY_CURRENT_USER\\Software\")"), "Qor Test");
  // A literal cannot receive the type, and the store is not read.
  EXPECT_TRUE(fails("queryRegistry(" + kValue + ", \"literal\")", "677"));
  // An empty value deletes the value.
  EXPECT_EQ(value("setRegistry(" + kValue + ", empty)"), "true");
  EXPECT_EQ(value("queryRegistry(" + kValue + ")"), "");
  // The Size value is still in the key, so a key that is not empty can be deleted with its
  // contents.
  EXPECT_EQ(value("deleteRegistry(\"HKEY_CURRENT_USER\\Software\\Qor Test\")"), "true");
  EXPECT_EQ(value("listRegistry(\"HKEY_CURRENT_USER\\Software\")"), "");
  EXPECT_EQ(value("getResource(\"f\", \"TEXT\", \"x\") & the result"), "not supported");
}

}  // namespace

// The fonts fontconfig serves; DejaVu is installed by set-up and asked for
// by name, so the answers repeat on every machine.
TEST_F(QueryFunctionsTest, FontFunctionsAnswerFromTheInstalledFonts) {
  // The added line feeds make this a whole-line match, so "DejaVu Sans Mono" alone would not
  // satisfy it.
  EXPECT_NE(("\n" + value("fontNames()") + "\n").find("\nDejaVu Sans\n"), std::string::npos);
  EXPECT_EQ(value("fontNames(\"Printer\")"), value("fontNames()"));
  EXPECT_EQ(value("fontSizes(\"DejaVu Sans\")"), "0");
  EXPECT_EQ(value("fontStyles(\"DejaVu Sans\", 12)"), "plain\nbold\nitalic\nbold-italic");
  EXPECT_EQ(value("fontLanguage(\"DejaVu Sans\")"), "ANSI");
  EXPECT_TRUE(fails("fontStyles(\"DejaVu Sans\", \"big\")", "217"));
}
