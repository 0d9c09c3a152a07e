// Stack properties set and read back from script text: a table of values,
// refusals with their error numbers (a refused setting keeps the old
// value), and the family properties that move stacks between main stacks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builtins/control.h"
#include "builtins/functions.h"
#include "builtins/put.h"
#include "core/engine_start.h"
#include "core/error_list.h"
#include "core/names.h"
#include "core/screen.h"
#include "objects/card.h"
#include "objects/dispatcher.h"
#include "objects/message_path.h"
#include "objects/object.h"
#include "objects/stack.h"
#include "objects/stack_open.h"
#include "objects/stack_window_platform.h"
#include "support/seam_override.h"
#include "support/script_harness.h"

namespace {

// Each test starts with its own screen, dispatcher and main stack "Main" holding the cards one and
// two. Properties are reached through script: set() and get() build a one-line handler, run()
// loads and calls it, and the result comes back as an error number or as text in the global g.
class StackPropsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The scripts that run() builds are made of set and put statements, so the builtins are
    // registered before a test loads one.
    KyControlRegisterStatements();
    KyPutRegisterStatements();
    KyFunctionsRegister();
    m_screen = new KyScreen;
    Kyscreen = m_screen;
    Kydispatcher = new KyDispatcher();
    // newstack() asks Kydispatcher for its stacks and appends to it, so the dispatcher has to
    // exist by now.
    m_stack = newstack("Main");
    Kydefaultstack = m_stack;
    for (const char *t_name : {"one", "two"}) {
      KyCard *t_card = new KyCard();
      t_card->setname(t_name);
      // Card ids are drawn from the stack's own counter, which is the one
      // IdsOnlyGrowAndSayWhenTheyDo checks.
      t_card->setidfield(m_stack->newid());
      m_stack->appendcard(t_card);
    }
    // The message handlers in the tests add to gLog with "after", so it has to start empty for an
    // exact comparison.
    m_harness.setglobal("gLog", "");
  }
  void TearDown() override {
    // The dispatcher is deleted while Kyscreen still points to a live screen. The globals are then
    // cleared so that the next test doesn't start with pointers to objects of this one.
    delete Kydispatcher;
    Kydispatcher = nullptr;
    Kydefaultstack = Kyhomestack = nullptr;
    Kyscreen = nullptr;
    delete m_screen;
    Kytarget = nullptr;
    Kyerrorobject = nullptr;
  }

  // The first stack gets the dispatcher as its parent, a later one the stack that getstacks()
  // answers. The parent is chosen before appendstack, because afterwards getstacks() could answer
  // the new stack itself.
  KyStack *newstack(const char *p_name) {
    KyStack *t_stack = new KyStack();
    t_stack->setname(p_name);
    // The cast gives both branches a common type; a stack pointer and a dispatcher pointer have
    // none of their own.
    t_stack->setparent(Kydispatcher->getstacks() != nullptr ? static_cast<KyObject *>(Kydispatcher->getstacks())
                                                            : Kydispatcher);
    Kydispatcher->appendstack(t_stack);
    return t_stack;
  }

  // Wraps the body in a handler t, with g and gLog declared global so that the harness can read
  // them afterwards. A body that doesn't parse fails the test and answers a default outcome
  // without calling t.
  KyScriptOutcome run(const std::string &p_body) {
    if (!m_harness.load("global g, gLog\non t\n" + p_body + "\nend t\n")) {
      ADD_FAILURE() << "does not parse: " << p_body << "\n" << m_harness.parseerrors();
      return KyScriptOutcome{};
    }
    return m_harness.call("t");
  }
  // The first error number of a setting, 0 when it succeeded.
  // The default stack unless a stack is named.
  static std::string Target(const std::string &p_stack) {
    return p_stack.empty() ? "this stack" : "stack \"" + p_stack + "\"";
  }
  // The value is put between quotes in the script, so it can't hold a quote or be an expression.
  // The answer is 0 on success, otherwise the first error number that isn't 622.
  int set(const std::string &p_property, const std::string &p_value, const std::string &p_stack = "") {
    KyScriptOutcome t_out = run("set the " + p_property + " of " + Target(p_stack) + " to \"" + p_value + "\"");
    if (t_out.status == kKyExecStatusNormal) return 0;
    // The property's own error: a conversion's (622) may come first, the
    // set command's own last.
    size_t t_start = 0;
    // Each line of execerrors starts with its number. With one line starting 622 and the next 354,
    // the first pass skips to the character after the newline and the second answers 354. stoi
    // stops at the first character that isn't a digit.
    while (t_start < t_out.execerrors.size()) {
      int t_code = std::stoi(t_out.execerrors.substr(t_start));
      if (t_code != 622) return t_code;
      size_t t_end = t_out.execerrors.find('\n', t_start);
      if (t_end == std::string::npos) break;
      t_start = t_end + 1;
    }
    // The setting failed but left no number other than 622. No table expects -1, so this shows up
    // as a mismatch.
    return -1;
  }
  // A failed read answers the first three characters of the errors in angle brackets, such as
  // <361>, so a row can expect a failure as plain text. This relies on error numbers of three
  // digits.
  std::string get(const std::string &p_property, const std::string &p_stack = "") {
    KyScriptOutcome t_out = run("put the " + p_property + " of " + Target(p_stack) + " into g");
    if (t_out.status != kKyExecStatusNormal) return "<" + t_out.execerrors.substr(0, 3) + ">";
    return m_harness.global("g");
  }

  KyScriptHarness m_harness;
  KyScreen *m_screen = nullptr;
  KyStack *m_stack = nullptr;
};

// One setting: the value, the error it reports (0 none) and what reading
// the property answers afterwards. Rows run in order on one stack, so a
// refused row shows the value the row before it left.
struct Row {
  const char *property;
  const char *value;
  int error;
  const char *after;
};

TEST_F(StackPropsTest, SettingsReadBackAndRefusalsKeepTheOldValue) {
  // Rows also show one property through another. minimizeBox false takes minimize out of the
  // decorations, which the next, refused row reads back. maxWidth 50 pulls the minWidth of 100
  // down to 50. compositorTileSize reads as empty until a compositorType is set, so inserting or
  // moving a row can change what later rows expect.
  const Row kRows[] = {
      {"decorations", "title,close", 0, "title,close"},
      {"decorations", "title, bogus", 556, "title,close"},
      {"decorations", "8", 0, "8"},
      {"decorations", "default", 0, "default"},
      // From the default decorations: title, menu, minimize, maximize, close.
      {"minimizeBox", "false", 0, "false"},
      {"decorations", "", 556, "title,menu,maximize,close"},
      {"closeBox", "maybe", 352, "true"},
      {"shadow", "false", 0, "false"},
      {"style", "sheet", 0, "modal"},
      {"style", "palette", 0, "palette"},
      {"style", "anything", 0, "toplevel"},
      {"name", "a,b", 0, "stack \"a_b\""},
      {"name", "", 0, "stack \"Untitled\""},
      {"name", "Main", 0, "stack \"Main\""},
      {"minWidth", "100", 0, "100"},
      {"maxWidth", "50", 0, "50"},
      {"minWidth", "wide", 563, "50"},
      {"maxHeight", "70000", 563, "65535"},
      {"compositorType", "opengl", 746, ""},
      {"compositorType", "bogus", 745, ""},
      {"compositorTileSize", "64", 0, ""},
      {"compositorType", "software", 0, "Software"},
      {"compositorTileSize", "64", 0, "64"},
      {"compositorTileSize", "48", 744, "64"},
      {"compositorTileSize", "big", 354, "64"},
      {"acceleratedRendering", "false", 0, "false"},
      {"deferScreenUpdates", "true", 0, "true"},
      {"deferScreenUpdates", "soon", 352, "true"},
      {"scaleFactor", "2", 0, "2"},
      {"scaleFactor", "0", 802, "2"},
      {"fullscreenMode", "LETTERBOX", 0, "letterbox"},
      {"fullscreenMode", "bogus", 800, "letterbox"},
      {"fullscreen", "true", 0, "true"},
      {"cantDelete", "true", 0, "true"},
      {"cantDelete", "perhaps", 352, "true"},
      {"cantModify", "true", 0, "true"},
      {"linkColor", "red", 0, "red"},
      {"linkColor", "notacolour", 415, "red"},
      {"linkHiliteColor", "", 0, "255,0,0"},
      {"linkColor", "", 0, "0,0,239"},
      {"underlineLinks", "false", 0, "false"},
      {"underlineLinks", "x", 452, "false"},
      {"label", "Hello", 0, "Hello"},
      {"title", "", 0, ""},
      {"stackFiles", "Other,files/other.qst", 0, "Other,files/other.qst"},
      {"externals", "lib/one.so", 0, "lib/one.so"},
      {"externals", "", 0, ""},
      {"formatForPrinting", "true", 0, "true"},
      {"formatForPrinting", "maybe", 352, "true"},
      {"formatForPrinting", "false", 0, "false"},
      {"menubar", "bar", 0, "bar"},
      {"windowShape", "-1", 561, "0"},
      {"icon", "9", 0, "0"},  // only an open stack takes an icon
      {"layer", "2", 361, "0"},
      {"showBorder", "true", 361, "<361>"},
      {"saveCompressed", "false", 0, "true"},
      {"ignoreMouseEvents", "true", 0, "true"},
      {"dynamicPaths", "true", 0, "true"},
      {"currentCard", "two", 0, "two"},
      {"currentCard", "1", 0, "one"},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, though they may then
  // start from a different value.
  for (const Row &t_row : kRows) {
    EXPECT_EQ(set(t_row.property, t_row.value), t_row.error) << t_row.property << " to " << t_row.value;
    EXPECT_EQ(get(t_row.property), t_row.after) << t_row.property << " after " << t_row.value;
  }
}

TEST_F(StackPropsTest, ReadOnlyAnswersDescribeTheStack) {
  // These are the answers for the stack as SetUp leaves it: closed, with two cards and no
  // substacks. A main stack has number 0 and names itself as its mainStack.
  const std::pair<const char *, const char *> kAnswers[] = {
      {"size", "10000"},  {"freeSize", "0"}, {"password", ""},       {"passKey", "true"},
      {"mode", "0"},      {"number", "0"},   {"cardNames", "one\ntwo"}, {"mainStack", "Main"},
      {"charset", "ISO"}, {"screen", "1"},   {"externalPackages", ""},  {"hcStack", "false"},
      {"long name", "stack \"Main\""}, {"windowId", "0"},
  };
  for (const auto &t_answer : kAnswers) EXPECT_EQ(get(t_answer.first), t_answer.second) << t_answer.first;
  EXPECT_EQ(set("hcStack", "true"), 361);
}

TEST_F(StackPropsTest, IdsOnlyGrowAndSayWhenTheyDo) {
  // The handler logs the old and the new id as "old>new ", so the log shows both whether the
  // message was sent and with what.
  ASSERT_TRUE(m_stack->setscript(
      "on idChanged a, b\nglobal gLog\nput a & \">\" & b & \" \" after gLog\nend idChanged\n"));
  // The id is read from the stack, so the test doesn't depend on the number a new stack starts
  // with, only on its lying between 5 and 5000.
  const std::string t_id = std::to_string(m_stack->getid());
  // Setting the id already held succeeds but sends no idChanged.
  EXPECT_EQ(set("id", t_id), 0);
  EXPECT_EQ(m_harness.global("gLog"), "");
  EXPECT_EQ(set("id", "5"), 557);
  EXPECT_EQ(set("id", "5000"), 0);
  EXPECT_EQ(m_harness.global("gLog"), t_id + ">5000 ");
  // The counter follows the id upwards: after 5000 the next new object gets 5001, so it can't
  // clash with the stack.
  EXPECT_EQ(m_stack->newid(), 5001u);
}

TEST_F(StackPropsTest, SubstacksAndMainStacksMoveStacksBetweenFamilies) {
  KyStack *t_other = newstack("Other");
  ASSERT_TRUE(t_other->setscript(
      "on mainStackChanged a, b\nglobal gLog\nput a & \">\" & b & \" \" after gLog\nend mainStackChanged\n"));
  // The stack that moves gets mainStackChanged with the names of its old and new main stack, here
  // Other and Main.
  EXPECT_EQ(set("mainStack", "Main", "Other"), 0);
  EXPECT_EQ(m_harness.global("gLog"), "Other>Main ");
  EXPECT_EQ(get("substacks"), "Other");
  EXPECT_EQ(get("number", "Other"), "1");
  EXPECT_EQ(get("mainStack", "Other"), "Main");
  // The main stack is kept open for its substacks' sake.
  EXPECT_TRUE(m_stack->isopen());
  // A substack keeps no file name of its own.
  EXPECT_EQ(set("fileName", "/tmp/other.qst", "Other"), 566);
  EXPECT_EQ(get("fileName", "Other"), "");
  // A substack can't have substacks of its own; this is refused with the same number as the file
  // name.
  EXPECT_EQ(set("substacks", "x", "Other"), 566);
  EXPECT_EQ(set("mainStack", "Nowhere", "Other"), 565);

  // Naming a stack that is nowhere fails and keeps the ones named.
  KyScriptOutcome t_out = run("set the substacks of stack \"Main\" to \"Other\" & return & \"Nope\"");
  EXPECT_EQ(t_out.status, kKyExecStatusError);
  // The comma is part of the comparison, so a longer number that begins with 559 wouldn't pass.
  EXPECT_EQ(t_out.execerrors.substr(0, 4), "559,");
  EXPECT_EQ(get("substacks"), "Other");

  // Back to a main stack of its own.
  m_harness.setglobal("gLog", "");
  // Naming a stack as its own main stack takes it out of the family. Main then has no substacks
  // left and is no longer held open.
  EXPECT_EQ(set("mainStack", "Other", "Other"), 0);
  EXPECT_EQ(get("substacks"), "");
  EXPECT_FALSE(m_stack->isopen());
  EXPECT_EQ(get("mainStack", "Other"), "Other");
  EXPECT_EQ(m_harness.global("gLog"), "Main>Other ");
  // The first main stack cannot become a substack.
  EXPECT_EQ(set("mainStack", "Other"), 560);

  // Substacks left out go after the handler chain, as deleted objects do.
  KyStack *t_sub = newstack("Sub");
  EXPECT_EQ(set("mainStack", "Main", "Sub"), 0);
  EXPECT_EQ(set("substacks", ""), 0);
  EXPECT_EQ(get("substacks"), "");
  // The dropped stack is only queued, so its pointer is still valid here. After
  // KyObjectsDestroyDeleted, t_sub must not be used.
  EXPECT_EQ(Kyobjectstodelete.head(), t_sub);
  KyObjectsDestroyDeleted();
}

// A window platform that records what the stack asks of it.
class RecordingPlatform : public KyStackWindowPlatform {
 public:
  void getwindowstyle(KyStack &, uint32_t &r_style, uint32_t &r_extended) override { r_style = r_extended = 0; }
  bool createwindow(KyStack &p_stack) override {
    calls += "create ";
    // The address of a member serves as a window handle that isn't null. It is never a real
    // window, and it is valid only while this object lives.
    p_stack.setwindow(reinterpret_cast<KyWindow>(&m_window));
    return true;
  }
  bool showwindow(KyStack &, bool) override {
    calls += "show ";
    return true;
  }
  KyRectangle getwindowrect(KyStack &p_stack) override { return p_stack.getrect(); }
  // The requested rectangle is ignored and the stack's present one is answered, so the stack sees
  // its window where it already was.
  KyRectangle setwindowrect(KyStack &p_stack, const KyRectangle &) override {
    calls += "rect ";
    return p_stack.getrect();
  }
  void setwindowexstyle(KyStack &) override { calls += "exstyle "; }
  void enablewindow(KyStack &, bool) override {}
  void setwindowowner(KyStack &) override {}
  void setwindowopacity(KyStack &, uint8_t) override {}
  void registerdroptarget(KyStack &) override {}
  void destroywindowparts(KyStack &) override { calls += "destroy "; }
  void freewindowshape(KyStack &) override {}
  void updatewindowregion(KyStack &, const KyGfxRegion *) override {}
  void updatewindowwith(KyStack &, const KyGfxRegion *, KyStackRenderCallback, void *) override {}

  std::string calls;

 private:
  int m_window = 0;
};

// Settings that change the window go through the platform; refused ones
// and settings to the value held leave the window alone.
TEST_F(StackPropsTest, WindowSettingsRemakeTheWindowOnlyWhenTheyChangeIt) {
  // The platform is declared before the override and so is destroyed after it; the slot never
  // refers to a dead object.
  RecordingPlatform t_platform;
  KySeamOverride<KyStackWindowPlatform> t_slot(t_platform);
  // Kynoui is on only while the stack is opened without a window, and off again before
  // createwindow makes one.
  Kynoui = true;
  ASSERT_TRUE(KyStackOpenWithoutWindow(m_stack, kKyStackModeCurrent));
  Kynoui = false;
  ASSERT_TRUE(m_stack->createwindow());
  // The cases run in order on one stack. The second "resizable false" and "title, close" with a
  // space both match what is already held, so they expect no calls.
  const struct {
    const char *property;
    const char *value;
    const char *calls;
  } kCases[] = {
      {"resizable", "false", "destroy create show "},
      {"resizable", "false", ""},
      {"decorations", "title,close", "destroy create show "},
      {"decorations", "title,nonsense", ""},
      {"decorations", "title, close", ""},
      {"closeBox", "false", "destroy create show "},
      {"closeBox", "maybe", ""},
      {"ignoreMouseEvents", "true", "exstyle "},
      {"ignoreMouseEvents", "true", ""},
      {"minWidth", "40", "destroy create show "},
      {"minWidth", "-4", ""},
      {"style", "palette", "destroy create show "},
      {"menubar", "bar", "rect "},
      {"menubar", "bar", ""},
  };
  for (const auto &t_case : kCases) {
    // Clearing before each case also drops the "create " logged by the createwindow call above.
    t_platform.calls.clear();
    set(t_case.property, t_case.value);
    EXPECT_EQ(t_platform.calls, t_case.calls) << t_case.property << " to " << t_case.value;
  }
  // The decorations were set to title,close and closeBox false then took close away.
  EXPECT_EQ(get("decorations"), "title");
  // The handle points into t_platform, which ends with this test, so the stack gives it up before
  // TearDown.
  m_stack->setwindow(nullptr);
}

}  // namespace
