// Binary stack files read by the shipped program: a fixture made here with
// the engine and saved as a stack file, then opened by an installer script,
// which reports what the program made of it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "core/eval_context.h"
#include "core/names.h"
#include "core/scoped_restore.h"
#include "core/typed_io.h"
#include "core/variable.h"
#include "objects/bitmap_effects.h"
#include "objects/card.h"
#include "objects/control.h"
#include "objects/dispatcher.h"
#include "objects/group.h"
#include "objects/message_path.h"
#include "objects/object_hooks.h"
#include "objects/object_record.h"
#include "objects/parent_script.h"
#include "objects/stack.h"
#include "support/file_bytes.h"
#include "support/installer_run.h"
#include "support/process_run.h"
#include "support/script_harness.h"
#include "text/fonts.h"
#include "objects/text_styles.h"

namespace {

// The engine in this process, over the program's wiring, for as long as
// the fixture is being made: a dispatcher to save through.
class FixtureEngine {
 public:
  FixtureEngine()
      : m_swap(Kyswapbytes, true),
        m_version(Kystackfileversion, 5500),
        m_dispatcher(Kydispatcher, new KyDispatcher()) {
    // The first main stack stands for the project, which is never saved.
    mainstack("Project");
  }
  ~FixtureEngine() {
    delete Kydispatcher;
    KyFontTableClear();
    KyParentScriptFinalize();
  }

  KyStack *mainstack(const char *p_name) {
    KyStack *t_stack = new KyStack();
    t_stack->setname(p_name);
    t_stack->setparent(Kydispatcher);
    Kydispatcher->appendstack(t_stack);
    return t_stack;
  }
  KyCard *card(KyStack *p_stack, const char *p_name) {
    KyCard *t_card = new KyCard();
    t_card->setname(p_name);
    t_card->setidfield(p_stack->newid());
    p_stack->appendcard(t_card);
    return t_card;
  }
  KyGroup *group(KyStack *p_stack, KyCard *p_card, const char *p_name) {
    KyGroup *t_group = new KyGroup();
    t_group->setflag(true, kKyGroupFlagNotBackground);
    t_group->setname(p_name);
    t_group->setidfield(p_stack->newid());
    t_group->setrect(KyRectangle{10, 10, 100, 50});
    p_stack->appendcontrol(t_group);
    p_card->newcontrol(t_group);
    return t_group;
  }
  // Substack "Beh", whose greet() names the object it runs for.
  void behaviorsubstack(KyStack *p_main) {
    KyStack *t_beh = new KyStack();
    t_beh->setname("Beh");
    p_main->appendsubstack(t_beh);
    card(t_beh, "BehCard");
    EXPECT_TRUE(t_beh->setscript("function greet\n  return \"hi from\" && the short name of me\nend greet\n"));
  }
  // The object runs the script of the stack named as its behavior.
  static void usestackbehavior(KyObject *p_object, const char *p_stack_name) {
    KyName *t_name = nullptr;
    ASSERT_TRUE(KyNameCreateWithCString(p_stack_name, t_name));
    KyParentScriptUse *t_use = KyParentScriptAcquire(p_object, 0, t_name);
    KyNameRelease(t_name);
    ASSERT_NE(t_use, nullptr);
    p_object->setparentscriptuse(t_use);
  }

  void save(KyStack *p_stack, const std::string &p_path) {
    ASSERT_EQ(Kydispatcher->savestackfile(p_stack, p_path.c_str()), kKyDispatcherFileDone) << result();
  }

 private:
  static std::string result() {
    if (Kyresult == nullptr || !Kyresult->getvalue().hasstring()) return "";
    KyStringSlice t_text = Kyresult->getvalue().getstring();
    return std::string(t_text.chars, t_text.length);
  }

  KyScriptHarness m_harness;
  // Stack files are big-endian, as the program writes them on this host.
  KyScopedRestore<bool> m_swap;
  KyScopedRestore<uint32_t> m_version;
  KyScopedRestore<KyDispatcher *> m_dispatcher;
};

// The run ended well, with that output and nothing on standard error.
void ExpectRan(const ProcessOutcome &p_run, const std::string &p_out) {
  EXPECT_EQ(p_run.status, 0) << p_run.err;
  EXPECT_EQ(p_run.out, p_out);
  EXPECT_EQ(p_run.err, "");
}

class StackLoadE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    char t_template[] = "/tmp/ky_stack_load_XXXXXX";
    ASSERT_NE(mkdtemp(t_template), nullptr);
    m_folder = t_template;
  }
  void TearDown() override { RemoveTree(m_folder); }

  // A script whose startUp handler runs p_body with the fixture's path in p.
  ProcessOutcome run(const std::string &p_body, const std::string &p_path) {
    return RunInstallerScript("script \"Reader\"\non startUp\n  put $1 into p\n" + p_body +
                                  "  quit 0\nend startUp\n"
                                  "on assertError pHandler, pLine, pColumn, pObject\n"
                                  "  put pHandler && pLine && char -7 to -1 of pObject\nend assertError\n",
                              {p_path});
  }

  std::string m_folder;
};

// Main stack "Lib" (card "Start" holding group "G") and its substack "Beh",
// whose script both the card and the group use as their behavior.
std::string MakeBehaviorFixture(const std::string &p_folder) {
  const std::string t_path = p_folder + "/lib.ky";
  FixtureEngine t_engine;
  KyStack *t_lib = t_engine.mainstack("Lib");
  KyCard *t_card = t_engine.card(t_lib, "Start");
  KyGroup *t_group = t_engine.group(t_lib, t_card, "G");
  t_engine.behaviorsubstack(t_lib);
  FixtureEngine::usestackbehavior(t_card, "Beh");
  FixtureEngine::usestackbehavior(t_group, "Beh");
  t_engine.save(t_lib, t_path);
  return t_path;
}

std::string Replaced(std::string p_text, const std::string &p_mark, const std::string &p_by) {
  for (size_t t_at = p_text.find(p_mark); t_at != std::string::npos; t_at = p_text.find(p_mark, t_at + p_by.size()))
    p_text.replace(t_at, p_mark.size(), p_by);
  return p_text;
}

// What a script sees of the behavior fixture; <lib> stands for the long
// name of its main stack.
TEST_F(StackLoadE2e, AScriptMeetsTheLoadedStackAsSaved) {
  struct Case {
    const char *what;
    const char *body;
    const char *out;
  };
  const Case kCases[] = {
      {"the behaviors read with the stack are bound",
       "  put value(\"greet()\", card \"Start\" of stack p)\n"
       "  put value(\"greet()\", group \"G\" of card \"Start\" of stack p)\n",
       "hi from Start\nhi from G\n"},
      {"a stack is named by its file, a substack within its main stack",
       "  put the long name of stack p\n"
       "  put the long id of stack p\n"
       "  put the long id of card \"Start\" of stack p\n"
       "  put the long name of group \"G\" of card \"Start\" of stack p\n"
       "  put the long name of stack \"Beh\" of stack p\n"
       "  put the long id of stack \"Beh\" of stack p\n"
       "  put char -7 to -1 of the long id of this stack\n",
       "<lib>\n<lib>\ncard id 1002 of <lib>\ngroup \"G\" of card \"Start\" of <lib>\nstack \"Beh\" of <lib>\n"
       "stack \"Beh\" of <lib>\n/setup\"\n"},
      {"a failed assert names the stack by its file",
       "  assert 1 = 2\n",
       "startUp 3 /setup\"\n"},
      {"a behavior set to a loaded stack's long id runs",
       "  set the behavior of this card to the long id of stack \"Beh\" of stack p\n"
       "  put the behavior of this card\n"
       "  put value(\"greet()\", this card)\n",
       "stack \"Beh\"\nhi from card id 1002\n"},
      // Its parent is the dispatcher, not the project stack whose font it
      // would inherit.
      {"a loaded main stack inherits from the dispatcher",
       "  put the effective textFont of this stack into tRoot\n"
       "  set the textFont of this stack to \"Courier\"\n"
       "  put the effective textFont of this card\n"
       "  put the effective textFont of card \"Start\" of stack p is tRoot\n",
       "Courier\ntrue\n"},
  };
  const std::string t_path = MakeBehaviorFixture(m_folder);
  for (const Case &t_case : kCases) {
    SCOPED_TRACE(t_case.what);
    ExpectRan(run(t_case.body, t_path), Replaced(t_case.out, "<lib>", "stack \"" + t_path + "\""));
  }
}

TEST_F(StackLoadE2e, TextAttributesBitmapEffectsAndLayerModeSurviveSaveAndLoad) {
  const std::string t_path = m_folder + "/styled.ky";
  {
    FixtureEngine t_engine;
    KyStack *t_stack = t_engine.mainstack("Styled");
    ASSERT_TRUE(t_stack->setfontattrs("Courier", 18, kKyTextStylePlain));
    KyCard *t_card = t_engine.card(t_stack, "One");
    // Only a size: the record says which attributes are its own.
    ASSERT_TRUE(t_card->changefontattrs(kKyTextAttributeSize, nullptr, 20, 0));
    KyGroup *t_group = t_engine.group(t_stack, t_card, "G");
    ASSERT_TRUE(t_group->changefontattrs(kKyTextAttributeFont, "Arial", 0, 0));
    KyEvalContext t_distance;
    t_distance.setnumber(7);
    KyName *t_key = nullptr;
    ASSERT_TRUE(KyNameCreateWithCString("distance", t_key));
    KyBitmapEffects *t_effects = nullptr;
    bool t_changed = false;
    ASSERT_EQ(KyBitmapEffectsSet(t_effects, kKyPropertyDropShadow, t_distance, t_key, t_changed), kKyExecStatusNormal);
    KyNameRelease(t_key);
    t_group->setbitmapeffects(t_effects);
    t_group->setlayermode(kKyLayerModeDynamic);
    t_engine.save(t_stack, t_path);
  }
  ProcessOutcome t_run = run(
      "  put the textFont of stack p && the textSize of stack p\n"
      "  put the textSize of card \"One\" of stack p & \",\" & the textFont of card \"One\" of stack p\n"
      "  put the effective textFont of card \"One\" of stack p\n"
      "  put the textFont of group \"G\" of card \"One\" of stack p & \",\" & the textSize of group \"G\" of card \"One\" of stack p\n"
      "  put the effective textSize of group \"G\" of card \"One\" of stack p\n"
      "  put the dropShadow[\"distance\"] of group \"G\" of card \"One\" of stack p\n"
      "  put the layerMode of group \"G\" of card \"One\" of stack p\n",
      t_path);
  ExpectRan(t_run, "Courier 18\n20,\nCourier\nArial,\n20\n7\ndynamic\n");
}

// The installer's own stack, packed as the binary file made here: its
// behaviors and text attributes are in force when its start-up runs.
TEST_F(StackLoadE2e, AProjectStackStartsWithItsBehaviorsAndTextAttributes) {
  const std::string t_path = m_folder + "/project.ky";
  {
    FixtureEngine t_engine;
    KyStack *t_project = t_engine.mainstack("Setup");
    ASSERT_TRUE(t_project->changefontattrs(kKyTextAttributeFont, "Courier", 0, 0));
    ASSERT_TRUE(t_project->setscript("on startUp\n  put value(\"greet()\", card 1 of this stack)\n"
                                     "  put the textFont of this stack\n  quit 0\nend startUp\n"));
    KyCard *t_card = t_engine.card(t_project, "Welcome");
    t_engine.behaviorsubstack(t_project);
    FixtureEngine::usestackbehavior(t_card, "Beh");
    t_engine.save(t_project, t_path);
  }
  const std::string t_tools = std::string(KY_QOR_PATH).substr(0, std::string(KY_QOR_PATH).rfind('/'));
  ProcessOutcome t_packed = RunProcess(t_tools + "/qor-pack", {"-o", m_folder + "/setup", t_path});
  ASSERT_EQ(t_packed.status, 0) << t_packed.err;
  ProcessOutcome t_run = RunProcess(m_folder + "/setup", {"-ui"});
  ExpectRan(t_run, "hi from Welcome\nCourier\n");
}

}  // namespace

// Reading a property changes nothing a save writes: the hilites of a
// background button on two cards save the same bytes before and after one
// of them is read.
TEST_F(StackLoadE2e, AnUnchangedStackSavesTheSameBytesTwice) {
  ProcessOutcome t_run = run(
      "  create stack \"Saved\"\n"
      "  set the defaultStack to \"Saved\"\n"
      "  go stack \"Saved\"\n"
      "  create button \"b\"\n"
      "  set the style of button \"b\" to \"checkbox\"\n"
      "  group button \"b\"\n"
      "  set the backgroundBehavior of group 1 to true\n"
      "  set the sharedHilite of button \"b\" to false\n"
      "  create card \"two\"\n"
      "  set the hilite of button \"b\" to true\n"
      "  go card 1\n"
      "  set the hilite of button \"b\" to true\n"
      "  save stack \"Saved\" as (p & \"/one.stk\")\n"
      "  get the hilite of button \"b\" of card \"two\"\n"
      "  save stack \"Saved\" as (p & \"/two.stk\")\n"
      "  put it && (url (\"binfile:\" & p & \"/one.stk\") is url (\"binfile:\" & p & \"/two.stk\"))\n",
      m_folder);
  ExpectRan(t_run, "true true\n");
  EXPECT_GT(ReadFileBytes(m_folder + "/one.stk").size(), 100u);
}
