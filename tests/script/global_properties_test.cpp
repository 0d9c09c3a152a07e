// Global properties run as script text: each setting's conversion, clamp,
// default and error; the handler-local settings changing what later
// statements produce; and the message box on standard output.
#include "script/global_properties.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "builtins/control.h"
#include "builtins/put.h"
#include "core/engine_init.h"
#include "core/engine_start.h"
#include "core/entry.h"
#include "core/error_list.h"
#include "core/event_loop.h"
#include "core/geometry.h"
#include "objects/control.h"
#include "core/pending.h"
#include "core/printer.h"
#include "core/screen.h"
#include "core/screen_services.h"
#include "core/variable.h"
#include "objects/object_record.h"
#include "objects/stack.h"
#include "script/debugger.h"
#include "support/script_harness.h"
#include "support/stdout_capture.h"

namespace {

// The first number of each error line, joined by blanks: "622 424".
std::string ErrorCodes(const std::string &p_errors) {
  std::string t_codes;
  size_t t_start = 0;
  // A newline at the end adds no empty entry, because the loop stops once t_start reaches the
  // size. Empty input gives an empty string.
  while (t_start < p_errors.size()) {
    size_t t_end = p_errors.find('\n', t_start);
    // The last line may have no newline. Its end is then the size of the text, so t_start moves
    // past it and the loop stops.
    if (t_end == std::string::npos) t_end = p_errors.size();
    std::string t_line = p_errors.substr(t_start, t_end - t_start);
    if (!t_codes.empty()) t_codes += " ";
    // Keeps what stands before the first comma, so "632,4,7,2.3" gives "632". On a line without a
    // comma, find answers npos and substr keeps the whole line.
    t_codes += t_line.substr(0, t_line.find(','));
    t_start = t_end + 1;
  }
  return t_codes;
}

// Runs small scripts against a new screen and a null printer, which the fixture owns and installs
// in the engine's global pointers. The settings under test are process-wide, so they are put back
// in TearDown and not left to the harness.
class GlobalPropertiesTest : public ::testing::Test {
 protected:
  // gtest builds the fixture object first, so the harness already exists here. The statements must
  // be registered before a test loads a script, and the screen and printer are in place by the
  // time the settings are reset.
  void SetUp() override {
    KyControlRegisterStatements();
    KyPutRegisterStatements();
    m_screen = new KyScreen;
    Kyscreen = m_screen;
    m_printer = new KyNullPrinter;
    m_printer->setdefaults();
    Kyprinter = m_printer;
    KyGlobalPropertiesReset();
  }
  // Runs before the fixture's members are destroyed, so the harness outlives the screen and the
  // printer. From here on both global pointers are null, and nothing in the harness's destruction
  // may count on them.
  void TearDown() override {
    KyGlobalPropertiesReset();
    KyBreakpointsClear(nullptr);
    KyWatchesClear();
    // The global pointer is cleared before the object is deleted, so that the engine does not hold
    // a dangling pointer in between. The screen below follows the same order.
    Kyprinter = nullptr;
    delete m_printer;
    Kyscreen = nullptr;
    delete m_screen;
    // gtest runs the cases of a program in one process, so a value left in these globals would
    // reach the next case. A test that changes a further engine global needs a line here. The 200
    // and the 4 are the numbers DefaultsOfUntouchedSettings expects for idleRate and gridSize.
    Kynoui = false;
    Kysecuritymask = 0;
    Kynofiles = false;
    Kyidlerate = 200;
    Kystackfileversion = 5500;
    Kytool = kKyToolBrowse;
    Kylockmessages = false;
    // StackLimitAsksForTheNextScriptFiber raises the requested size to 3000000. This makes the
    // request equal to the current stack size again.
    Kyrequestedfiberstacksize = Kyfiberstacksize;
    Kygridsize = 4;
    Kyscriptcursor = 0;
    Kysyncrate = 20;
    Kymovespeed = 200;
    Kydragspeed = 0;
    Kylookandfeel = 2;
    Kydragaction = 0;
  }

  // Sets the property to the text (a script string literal) and reads it
  // back; r_set is the outcome of the set.
  std::string setandget(const std::string &p_property, const std::string &p_value, KyScriptOutcome &r_set) {
    // The set and the read are two handlers, so an error that ends s does not keep r from running.
    // The value goes between the quotes as it stands, so a row's value must hold neither a double
    // quote nor a line break.
    std::string t_script = "global g\non s\n  set the " + p_property + " to \"" + p_value +
                           "\"\nend s\non r\n  put the " + p_property + " into g\nend r\n";
    // The property name is part of the script text, so a name the parser rejects fails here and
    // not at run time. r_set then stays as the caller passed it.
    if (!harness.load(t_script)) {
      ADD_FAILURE() << "does not parse: " << t_script << "\n" << harness.parseerrors();
      return "<parse>";
    }
    // The status of the set is handed back without a check, because the bad rows expect it to
    // fail. The read follows either way and shows what the setting holds afterwards.
    r_set = harness.call("s");
    KyScriptOutcome t_read = harness.call("r");
    // gtest's ASSERT macros need a function that returns void. This helper returns a string, so it
    // records the failure with EXPECT and goes on.
    EXPECT_EQ(t_read.status, kKyExecStatusNormal) << p_property << " " << t_read.execerrors;
    return harness.global("g");
  }

  // Reads without setting. A script that does not parse reports nothing here but answers
  // "<parse>", which then shows up where the caller compares the value.
  std::string get(const std::string &p_property) {
    if (!harness.load("global g\non r\n  put the " + p_property + " into g\nend r\n")) return "<parse>";
    KyScriptOutcome t_read = harness.call("r");
    EXPECT_EQ(t_read.status, kKyExecStatusNormal) << p_property << " " << t_read.execerrors;
    return harness.global("g");
  }

  // Runs the body as handler t; the globals a to d are script globals.
  KyScriptOutcome run(const std::string &p_body) {
    std::string t_script = "global a, b, c, d\non t\n" + p_body + "\nend t\n";
    if (!harness.load(t_script)) {
      ADD_FAILURE() << "does not parse: " << p_body << "\n" << harness.parseerrors();
      // The failure is already recorded, so the default outcome only gives the caller something to
      // return with.
      return KyScriptOutcome{};
    }
    return harness.call("t");
  }

  // gtest makes a new fixture object for each test, so each test starts with its own harness.
  // Within a test, a later load replaces the script but leaves the engine's settings as they are.
  KyScriptHarness harness;
  KyScreen *m_screen = nullptr;
  KyPrinter *m_printer = nullptr;
};

// One row of the two tables below. Good rows fill expected and leave errors null, bad rows do the
// reverse, and each test reads just the field its table fills.
struct SettingCase {
  const char *property;
  const char *value;
  // The value read back after a good set; the first error codes of a bad
  // one (the setting then reads as before).
  const char *expected;
  // Codes joined by single blanks in the form ErrorCodes returns, for example "622 424". They are
  // matched as the start of the reported codes.
  const char *errors;
};

// Good values with their clamps and conversions.
const SettingCase kGoodCases[] = {
    {"idleRate", "0", "1", nullptr},
    {"idleRate", "75", "75", nullptr},
    {"idleTicks", "6", "6", nullptr},
    {"blinkRate", "0", "1", nullptr},
    {"syncRate", "0", "1", nullptr},
    {"repeatDelay", "0", "0", nullptr},
    {"jpegQuality", "150", "100", nullptr},
    {"startAngle", "400", "40", nullptr},
    {"arcAngle", "400", "39", nullptr},
    {"gridSize", "0", "1", nullptr},
    {"slices", "1", "2", nullptr},
    {"polySides", "1", "3", nullptr},
    {"scriptTextSize", "0", "", nullptr},
    {"socketTimeoutInterval", "0.5", "1", nullptr},
    {"playLoudness", "250", "100", nullptr},
    {"stackFileVersion", "5.5.0", "5.5", nullptr},
    {"stackFileVersion", "2.7.1", "2.7.1", nullptr},
    {"recordRate", "30", "32", nullptr},
    {"recordRate", "10", "11.025", nullptr},
    {"recordRate", "100", "48", nullptr},
    {"recordChannels", "5", "2", nullptr},
    {"recordSampleSize", "3", "8", nullptr},
    {"recordCompression", "ulaw", "ulaw", nullptr},
    {"recordFormat", "wave", "wave", nullptr},
    {"recordFormat", "other", "movie", nullptr},
    {"lockMessages", "true", "true", nullptr},
    {"lockMessages", "FALSE", "false", nullptr},
    {"dragAction", "move", "move", nullptr},
    {"allowableDragActions", "move,link", "move", nullptr},
    {"errorMode", "inline", "", nullptr},
    {"outputLineEndings", "lf", "crlf", nullptr},
    {"outputTextEncoding", "utf8", "windows-1252", nullptr},
    {"processType", "background", "foreground", nullptr},
    {"defaultNetworkInterface", "192.168.1.2", "192.168.1.2", nullptr},
    {"defaultNetworkInterface", "", "", nullptr},
    {"scriptTextFont", "Courier", "Courier", nullptr},
    {"statusIconToolTip", "busy", "busy", nullptr},
    {"statusIconToolTip", "", "", nullptr},
    {"backdrop", "none", "none", nullptr},
    {"dashes", "4,2", "4,2", nullptr},
    {"ftpProxy", "proxy.example:21", "proxy.example:21", nullptr},
    {"ftpProxy", "", "", nullptr},
    {"hiliteColor", "red", "red", nullptr},
    {"hiliteColor", "10,20,30", "10,20,30", nullptr},
    {"linkColor", "#FF0000", "#FF0000", nullptr},
    {"linkColor", "0,0,255", "0,0,255", nullptr},
    {"printRanges", "1-3,5", "1-3,5", nullptr},
    {"printRanges", "5,1-3,4", "1-5", nullptr},
    {"printRanges", "", "all", nullptr},
    {"printRanges", "current", "current", nullptr},
    {"printMargins", "10,20,30,40", "10,20,30,40", nullptr},
    {"printPaperSize", "595,842", "595,842", nullptr},
    {"printCopies", "3", "3", nullptr},
    {"printCopies", "-2", "1", nullptr},
    {"printPaperOrientation", "reverse landscape", "reverse landscape", nullptr},
    {"printerOutput", "file:/tmp/x.pdf", "file:/tmp/x.pdf", nullptr},
    {"printDuplex", "long edge", "long edge", nullptr},
    {"printTitle", "Report", "Report", nullptr},
    {"printGutters", "10,20", "10,20", nullptr},
    {"printScale", "0.5", "0.5", nullptr},
    {"printPaperScale", "2", "2", nullptr},
    {"printCardBorders", "true", "true", nullptr},
    {"printRowsFirst", "false", "false", nullptr},
    {"printCollate", "true", "true", nullptr},
    {"printColors", "false", "false", nullptr},
    {"printCommand", "lpr", "lpr", nullptr},
    {"printCommand", "", "", nullptr},
    {"printFontTable", "fonts", "fonts", nullptr},
    {"printerOutput", "preview", "preview", nullptr},
    {"httpProxy", "proxy:8080", "proxy:8080", nullptr},
    {"ftpProxy", "host", "host:80", nullptr},
    {"ftpProxy", "host:21", "host:21", nullptr},
    {"dashes", "1,2,3", "1,2,3", nullptr},
    {"dashes", "0,0", "", nullptr},
    {"tool", "Pointer", "pointer tool", nullptr},
    {"tool", "browser", "browse tool", nullptr},
    {"lookAndFeel", "Macintosh", "Macintosh", nullptr},
    {"lookAndFeel", "anything", "Motif", nullptr},
    {"paintCompression", "jpeg", "jpeg", nullptr},
    {"paintCompression", "gif", "gif", nullptr},
    {"paintCompression", "PNG", "png", nullptr},
    {"paintCompression", "bmp", "rle", nullptr},
    {"selectionMode", "intersect", "intersect", nullptr},
    {"selectionMode", "other", "surround", nullptr},
    {"windowBoundingRect", "5,5,5,5", "5,5,6,6", nullptr},
    {"brush", "5", "5", nullptr},
    {"brushPattern", "5", "5", nullptr},
    {"cursor", "6", "6", nullptr},
    {"editScripts", "false", "true", nullptr},
    {"multiEffect", "true", "false", nullptr},
    {"stackFiles", "a,b", "", nullptr},
    {"userModify", "false", "true", nullptr},
    {"traceDelay", "3", "3", nullptr},
    {"randomSeed", "-5", "-5", nullptr},
    {"umask", "18", "0", nullptr},
    {"screenGamma", "1.5", "1.5", nullptr},
};

// Bad values: each error code in order, and the setting stays.
const SettingCase kBadCases[] = {
    {"idleRate", "abc", nullptr, "622 424"},
    {"userLevel", "high", nullptr, "622 442"},
    {"dragSpeed", "x", nullptr, "622 419"},
    {"stackFileVersion", "2.3", nullptr, "632"},
    {"stackFileVersion", "6.0", nullptr, "632"},
    {"stackFileVersion", "junk", nullptr, "632"},
    {"recordCompression", "abc", nullptr, "481"},
    {"recordInput", "toolong", nullptr, "482"},
    {"lockMessages", "maybe", nullptr, "452"},
    {"dragAction", "fly", nullptr, "637"},
    {"allowableDragActions", "copy,fly", nullptr, "637"},
    {"dragDelta", "x", nullptr, "622 639"},
    {"errorMode", "loud", nullptr, "738"},
    {"outputLineEndings", "x", nullptr, "740"},
    {"outputTextEncoding", "ebcdic", nullptr, "739"},
    {"processType", "sideways", nullptr, "698"},
    {"address", "here", nullptr, "448"},
    {"securityCategories", "disk", nullptr, "448"},
    {"colorMap", "x", nullptr, "416"},
    {"defaultNetworkInterface", "10.0.0.256", nullptr, "742"},
    {"defaultNetworkInterface", "1.2.3", nullptr, "742"},
    {"sessionLifetime", "-1", nullptr, "751"},
    {"pixelScale", "0", nullptr, "801"},
    {"pixelScale", "2", nullptr, "803"},
    {"usePixelScaling", "true", nullptr, "804"},
    {"hiliteColor", "notacolor", nullptr, "415"},
    {"printRanges", "3-1", nullptr, "438"},
    {"printRanges", "1-x", nullptr, "438"},
    {"printMargins", "a", nullptr, "438"},
    {"printCollate", "maybe", nullptr, "438"},
    {"printPaperOrientation", "sideways", nullptr, "438"},
    {"printerOutput", "nowhere", nullptr, "438"},
    {"dashes", "1,a", nullptr, "233"},
    {"securityPermissions", "disk,bogus", nullptr, "695"},
    {"cursor", "x", nullptr, "622 450"},
    {"cursor", "500", nullptr, "451"},
    {"tool", "po", nullptr, "61"},
    {"tool", "hammer", nullptr, "61"},
    {"traceStack", "Nope", nullptr, "437"},
    {"traceUntil", "x", nullptr, "622 436"},
    {"defaultStack", "Nope", nullptr, "454"},
    {"brush", "500", nullptr, "445"},
    {"brushPattern", "500", nullptr, "447"},
    {"penPattern", "x", nullptr, "622 458"},
    {"screenMouseLoc", "x", nullptr, "350"},
    {"windowBoundingRect", "1,2", nullptr, "356"},
    {"stackLimit", "x", nullptr, "622 719"},
    {"imageCacheLimit", "x", nullptr, "622 781"},
    {"randomSeed", "x", nullptr, "622 460"},
};

// A good set succeeds even where the value is adjusted or has no effect. For 400, startAngle reads
// 40, which is 400 - 360, while arcAngle reads 39, which is 400 - 361. The outputLineEndings take
// "lf" without an error and still read "crlf".
TEST_F(GlobalPropertiesTest, GoodValuesReadBackConvertedAndClamped) {
  // The rows share one fixture, so a setting keeps what an earlier row gave it. New rows should
  // not rely on a default, as the same property may have been set further up.
  for (const SettingCase &t_case : kGoodCases) {
    // A new outcome per row, so that a row whose script does not parse cannot pass on the status
    // of the row before.
    KyScriptOutcome t_set;
    std::string t_read = setandget(t_case.property, t_case.value, t_set);
    EXPECT_EQ(t_set.status, kKyExecStatusNormal) << t_case.property << " " << t_case.value << ": " << t_set.execerrors;
    EXPECT_EQ(t_read, t_case.expected) << t_case.property << " " << t_case.value;
  }
}

// The value is read before and after the failed set, so the rows need no expected value. This
// works across the two loads because the settings belong to the engine and not to the script.
TEST_F(GlobalPropertiesTest, BadValuesReportTheirErrorAndChangeNothing) {
  for (const SettingCase &t_case : kBadCases) {
    std::string t_before = get(t_case.property);
    KyScriptOutcome t_set;
    std::string t_after = setandget(t_case.property, t_case.value, t_set);
    EXPECT_EQ(t_set.status, kKyExecStatusError) << t_case.property << " " << t_case.value;
    // The set command adds its own error after the setting's.
    std::string t_codes = ErrorCodes(t_set.execerrors);
    // Compares just the leading codes, which leaves room for those added by the enclosing
    // statement and handler. If fewer codes were reported than the row lists, the shorter text
    // differs and the check fails.
    EXPECT_EQ(t_codes.compare(0, strlen(t_case.errors), t_case.errors), 0)
        << t_case.property << " " << t_case.value << ": " << t_set.execerrors;
    EXPECT_EQ(t_after, t_before) << t_case.property << " " << t_case.value;
  }
}

TEST_F(GlobalPropertiesTest, ErrorsCarryTheLineAndTheValue) {
  KyScriptOutcome t_out = run("  put 1 into a\n  set the stackFileVersion to \"2.3\"");
  ASSERT_EQ(t_out.status, kKyExecStatusError);
  EXPECT_EQ(t_out.execerrors.substr(0, t_out.execerrors.find('\n')), "632,4,7,2.3");
}

// Nothing is set beforehand, so this relies on the reset in SetUp. Some defaults belong together:
// an idleRate of 200 ms is 200 * 60 / 1000 = 12 idleTicks, and the printRectangle spans the
// printPaperSize of 612 by 792. The recordCompression "raw " ends in a blank that is part of the
// value.
TEST_F(GlobalPropertiesTest, DefaultsOfUntouchedSettings) {
  const char *const t_defaults[][2] = {
      {"jpegQuality", "100"},  {"slices", "16"},          {"polySides", "4"},
      {"roundRadius", "15"},   {"arcAngle", "360"},        {"gridSize", "4"},
      {"effectRate", "2000"},  {"typingRate", "100"},      {"blinkRate", "600"},
      {"recordFormat", "aiff"}, {"recordCompression", "raw "}, {"recordInput", "dflt"},
      {"paintCompression", "rle"}, {"lookAndFeel", "Motif"}, {"colorMap", "fixed"},
      {"idleRate", "200"},     {"idleTicks", "12"},        {"backdrop", "none"},
      {"outputLineEndings", "crlf"}, {"traceUntil", "65535"}, {"stackFileVersion", "5.5"},
      {"printRanges", "all"},  {"printMargins", "72,72,72,72"}, {"printPaperSize", "612,792"},
      {"printRectangle", "0,0,612,792"}, {"tool", "browse tool"}, {"editMenus", "true"},
      {"printGutters", "36,36"}, {"printRowsFirst", "true"}, {"printCollate", "false"},
      {"printPageNumber", ""},  {"printerFeatures", ""},     {"printerName", ""},
      {"printPaperRectangle", "0,0,612,792"},
      {"securityPermissions", "disk,network,process,registryRead,registryWrite,printing,privacy,"
                              "applescript,doalternate,external"},
      {"lockScreen", "false"}, {"cursor", ""},            {"defaultStack", ""},
      {"sessionLifetime", "0"}, {"scriptExecutionErrors", ""}, {"breakpoints", ""},
  };
  for (const auto &t_default : t_defaults) EXPECT_EQ(get(t_default[0]), t_default[1]) << t_default[0];
}

TEST_F(GlobalPropertiesTest, LinkedSettings) {
  // The idle rate in milliseconds and in ticks are one setting.
  KyScriptOutcome t_out = run(
      "  set the idleRate to 0\n  put the idleTicks into a\n  set the idleTicks to 30\n  put the idleRate into b\n"
      "  set the printRotated to true\n  set the printPaperScale to 2\n"
      "  put the printPaperOrientation && the printPaperRect into c\n"
      "  set the brushColor to \"blue\"\n  put the brushPattern into d");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  // An idleRate of 0 is raised to 1 ms, as kGoodCases shows. That is 60 / 1000 of a tick, less
  // than one, so the ticks read 0.
  EXPECT_EQ(harness.global("a"), "0");
  // 30 ticks at 60 a second are 30 * 1000 / 60 = 500 ms.
  EXPECT_EQ(harness.global("b"), "500");
  // Rotating the 612 by 792 page gives 792 by 612, and a paper scale of 2 halves both sides to 396
  // by 306.
  EXPECT_EQ(harness.global("c"), "landscape 0,0,396,306");
  // Once a brush color is chosen, the pattern number reads 0.
  EXPECT_EQ(harness.global("d"), "0");
}

TEST_F(GlobalPropertiesTest, SecurityPermissionsOnlyEverNarrow) {
  KyScriptOutcome t_out =
      run("  set the securityPermissions to \"disk,network\"\n  put the securityPermissions into a\n"
          "  set the securityPermissions to \"disk,network,process\"\n  put the securityPermissions into b\n"
          "  put the secureMode into c\n  set the secureMode to true\n  put the secureMode into d");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  EXPECT_EQ(harness.global("a"), "disk,network");
  // Asking for "process" again neither fails nor brings it back; the set keeps what both lists
  // have in common.
  EXPECT_EQ(harness.global("b"), "disk,network");
  // Dropping some permissions does not by itself make secureMode true. It becomes true when it is
  // set, and that also turns on Kynofiles, which TearDown has to clear for the next case.
  EXPECT_EQ(harness.global("c"), "false");
  EXPECT_EQ(harness.global("d"), "true");
  EXPECT_TRUE(Kynofiles);
}

TEST_F(GlobalPropertiesTest, StackLimitAsksForTheNextScriptFiber) {
  // Noted before the run, to show that the stack now in use keeps its size: the new limit is a
  // request, and the effective one still reads this number.
  uint32_t t_size = Kyfiberstacksize;
  KyScriptOutcome t_out = run(
      "  set the stackLimit to 3000000\n  put the stackLimit into a\n  put the effective stackLimit into b\n"
      "  set the recursionLimit to 1\n  put the recursionLimit into c");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  EXPECT_EQ(harness.global("a"), "3000000");
  EXPECT_EQ(harness.global("b"), std::to_string(t_size));
  EXPECT_EQ(Kyrequestedfiberstacksize, 3000000u);
  // Never below 64 KB, nor above the fiber's stack less 64 KB.
  EXPECT_GE(std::stoul(harness.global("c")), 65536u);
  // A recursionLimit of 1 is far below the range and has to come back inside it. std::stoul throws
  // when the text holds no number, so an empty read fails the test too.
  EXPECT_LE(std::stoul(harness.global("c")), t_size - 65536u);
}

TEST_F(GlobalPropertiesTest, GlobalSettingsTakeNoTarget) {
  // The target is refused when the script is parsed, so there is no handler to call. The checks
  // below tell apart global settings (idleRate), those that objects have as well (lockScreen), and
  // names that are not global at all, such as the handler-local itemDelimiter.
  EXPECT_FALSE(harness.load("on t\n  put the idleRate of button 1 into x\nend t\n"));
  EXPECT_TRUE(KyGlobalPropertyIsGlobal(kKyPropertyIdleRate));
  EXPECT_FALSE(KyGlobalPropertyIsGlobalOrObject(kKyPropertyIdleRate));
  EXPECT_TRUE(KyGlobalPropertyIsGlobalOrObject(kKyPropertyLockScreen));
  EXPECT_FALSE(KyGlobalPropertyIsGlobal(kKyPropertyName));
  EXPECT_FALSE(KyGlobalPropertyIsGlobal(kKyPropertyItemDelimiter));
}

TEST_F(GlobalPropertiesTest, LockScreenCountsNestedLocks) {
  // Two locks and one unlock leave a count of 1, so the first read is true. The second unlock
  // brings it to 0 and the read to false.
  KyScriptOutcome t_out = run(
      "  set the lockScreen to true\n  set the lockScreen to true\n  set the lockScreen to false\n"
      "  put the lockScreen into a\n  set the lockScreen to false\n  put the lockScreen into b");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  EXPECT_EQ(harness.global("a"), "true");
  EXPECT_EQ(harness.global("b"), "false");
}

// The handler-local settings change what later statements of the handler
// produce, and start afresh in the next handler.
TEST_F(GlobalPropertiesTest, LocalSettingsShapeLaterStatements) {
  // The numberFormat applies when a number becomes text, so "& empty" forces that conversion while
  // the format is in force: 1/3 becomes "0.33".
  KyScriptOutcome t_out = run(
      "  set the numberFormat to \"0.00\"\n  put (1/3) & empty into a\n"
      "  set the itemDelimiter to \";\"\n  put item 2 of \"x,y;z\" into b\n"
      "  set the lineDelimiter to \"|\"\n  put line 2 of \"p|q\" into c\n"
      "  put the itemDelimiter & the numberFormat into d");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  EXPECT_EQ(harness.global("a"), "0.33");
  EXPECT_EQ(harness.global("b"), "z");
  EXPECT_EQ(harness.global("c"), "q");
  EXPECT_EQ(harness.global("d"), ";0.00");

  // A second run is a new handler, where items split at the comma again. Item 2 of "x,y;z" is
  // therefore "y;z" here and was "z" under the semicolon.
  t_out = run("  put (1/4) & empty into a\n  put item 2 of \"x,y;z\" into b\n  put the itemDelimiter into c");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  EXPECT_EQ(harness.global("a"), "0.25");
  EXPECT_EQ(harness.global("b"), "y;z");
  EXPECT_EQ(harness.global("c"), ",");
}

TEST_F(GlobalPropertiesTest, BadLocalSettingsFail) {
  // An itemDelimiter of two characters is an error and is not cut to its first one. The
  // caseSensitive setting wants true or false and fails with 452, the code lockMessages gives for
  // "maybe".
  KyScriptOutcome t_out = run("  set the itemDelimiter to \"ab\"");
  EXPECT_EQ(t_out.status, kKyExecStatusError);
  t_out = run("  set the caseSensitive to \"perhaps\"");
  EXPECT_EQ(t_out.status, kKyExecStatusError);
  EXPECT_EQ(ErrorCodes(t_out.execerrors).substr(0, 3), "452");
}

TEST_F(GlobalPropertiesTest, MessageBoxWritesStandardOutputWithoutUserInterface) {
  Kynoui = true;
  StdoutCapture t_capture;
  // Traces the output: "hello" gets a line end, "two" & return already has one and gets no second,
  // and empty writes nothing. Putting text after msg writes the whole new content again, hence
  // "42" and then "42 more".
  KyScriptOutcome t_out = run(
      "  put \"hello\"\n  put \"two\" & return\n  put empty\n  put 42 into msg\n"
      "  put \" more\" after msg\n  put msg into a");
  // The output is collected before the assertions, because gtest reports failures on standard
  // output as well.
  std::string t_output = t_capture.finish();
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  EXPECT_EQ(t_output, "hello\ntwo\n42\n42 more\n");
  EXPECT_EQ(harness.global("a"), "42 more");
}

TEST_F(GlobalPropertiesTest, MessageBoxWithUserInterfaceNeedsItsStack) {
  // No "Message Box" stack exists: nothing is shown and nothing fails.
  Kynoui = false;
  StdoutCapture t_capture;
  KyScriptOutcome t_out = run("  put \"quiet\"\n  put msg into a");
  EXPECT_EQ(t_capture.finish(), "");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  // The message box keeps its text even though no stack shows it, so a later read of msg still
  // finds it.
  EXPECT_EQ(harness.global("a"), "quiet");
}

TEST_F(GlobalPropertiesTest, TextSettingsKeepCopies) {
  // The setting must hold its own copy of the text: changing variable a afterwards leaves the
  // hcImportStat at "abc". Setting the httpHeaders to empty is accepted and reads back as empty.
  KyScriptOutcome t_out = run(
      "  put \"abc\" into a\n  set the hcImportStat to a\n  put \"xyz\" into a\n  put the hcImportStat into b\n"
      "  set the httpHeaders to empty\n  put the httpHeaders into c");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  EXPECT_EQ(harness.global("b"), "abc");
  EXPECT_EQ(harness.global("c"), "");
}

}  // namespace
