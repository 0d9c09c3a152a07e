// Behaviors: the table of entries and uses, binding, chains, per-use script
// local copies, the behavior property's set with its errors, and scripts
// running through behaviors on the message path.
#include "objects/parent_script.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builtins/control.h"
#include "builtins/put.h"
#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/names.h"
#include "core/variable.h"
#include "objects/card.h"
#include "objects/control.h"
#include "objects/dispatcher.h"
#include "objects/group.h"
#include "objects/message_path.h"
#include "objects/object_hooks.h"
#include "objects/stack.h"
#include "script/handler_list.h"
#include "support/deleted_objects.h"
#include "support/script_harness.h"

namespace {

// A control whose type is fixed by the constructor, so the fixture can make buttons and fields
// from one class. Only gettype is overridden here; everything else is KyControl's own behavior.
class Widget : public KyControl {
 public:
  explicit Widget(uint32_t p_type) : m_type(p_type) {}
  uint32_t gettype() override { return m_type; }

 private:
  uint32_t m_type;
};

// A name for the length of a test.
class Name {
 public:
  // The create call fills m_name through its second argument, and the destructor releases it. Each
  // Name owns one reference, so pass it through the conversion operator and not by copy: a copied
  // Name would release the same pointer a second time.
  explicit Name(const char *p_text) { KyNameCreateWithCString(p_text, m_name); }
  ~Name() { KyNameRelease(m_name); }
  operator KyName *() const { return m_name; }

 private:
  KyName *m_name = nullptr;
};

// Builds a handler that appends its owner's tag and a space to gLog, so the order in which scripts
// ran can be read as one string, such as "A B stack ". With p_pass the message travels on after
// the handler; without it the path ends there.
std::string Logger(const std::string &p_who, bool p_pass) {
  return "on hello\nglobal gLog\nput \"" + p_who + " \" after gLog\n" + (p_pass ? "pass hello\n" : "") +
         "end hello\n";
}

// Main stack "Main" with one card holding buttons A, B, C and D and field
// F; main stack "Lib" (with a card) holding button Shared.
class ParentScriptTest : public ::testing::Test {
 protected:
  // The dispatcher has to exist before newstack runs, since each stack is parented and appended to
  // it. Main is the default stack, and references in the tests that name no stack, such as button
  // "B", find Main's controls.
  void SetUp() override {
    KyControlRegisterStatements();
    KyPutRegisterStatements();
    Kydispatcher = new KyDispatcher();

    m_main = newstack("Main");
    m_card = newcard(m_main);
    m_a = control(m_main, m_card, kKyObjectTypeButton, "A");
    m_b = control(m_main, m_card, kKyObjectTypeButton, "B");
    m_c = control(m_main, m_card, kKyObjectTypeButton, "C");
    m_d = control(m_main, m_card, kKyObjectTypeButton, "D");
    m_f = control(m_main, m_card, kKyObjectTypeField, "F");
    m_lib = newstack("Lib");
    m_lib_card = newcard(m_lib);
    m_shared = control(m_lib, m_lib_card, kKyObjectTypeButton, "Shared");
    Kydefaultstack = m_main;
    m_harness.setglobal("gLog", "");
  }

  // The preserve flag is reset here because a failed ASSERT leaves a test early, possibly while
  // the flag is still true. Pending deletions are drained while the dispatcher still exists, and
  // again after it goes for objects its destruction may have scheduled.
  void TearDown() override {
    Kypreservevariables = false;
    DestroyDeletedObjects();
    delete Kydispatcher;
    Kydispatcher = nullptr;
    Kydefaultstack = Kyhomestack = nullptr;
    DestroyDeletedObjects();
    // Every use went with its object, so every entry went with its uses.
    EXPECT_EQ(Kyparentscriptcount, 0u);
    // Runs after the count check, since finalizing first could hide an entry that some use still
    // holds.
    KyParentScriptFinalize();
  }

  // The stack is handed to the dispatcher, so callers keep a plain pointer and do not delete it.
  KyStack *newstack(const char *p_name) {
    KyStack *t_stack = new KyStack();
    t_stack->setname(p_name);
    t_stack->setparent(Kydispatcher);
    Kydispatcher->appendstack(t_stack);
    return t_stack;
  }
  // Card ids come from the same per-stack source as control ids, so neither collides with the
  // other inside a stack.
  static KyCard *newcard(KyStack *p_stack) {
    KyCard *t_card = new KyCard();
    t_card->setidfield(p_stack->newid());
    p_stack->appendcard(t_card);
    return t_card;
  }
  // A p_id of 0 takes the stack's next id. Any other value is used as given, which lets a test
  // create a button under the id of a deleted one, or under an id that a reference already names.
  // The control is added to the stack first and then placed on the card.
  static KyControl *control(KyStack *p_stack, KyCard *p_card, uint32_t p_type, const char *p_name,
                            uint32_t p_id = 0) {
    Widget *t_control = new Widget(p_type);
    t_control->setname(p_name);
    t_control->setidfield(p_id != 0 ? p_id : p_stack->newid());
    p_stack->appendcontrol(t_control);
    EXPECT_NE(p_card->newcontrol(t_control), nullptr);
    return t_control;
  }

  // The behavior property's set as the property would call it, in a
  // context of the object's own.
  KyExecStatus setbehavior(KyObject *p_object, const char *p_value) {
    // Drops errors left by an earlier call, so that execerrors() begins with the code of this set.
    // The list may not exist yet, hence the null test.
    if (Kyexecerrors != nullptr) Kyexecerrors->clear();
    KyEvalContext t_value(p_object, nullptr, nullptr);
    t_value.copycstring(p_value);
    return KyParentScriptSetBehavior(p_object, t_value);
  }
  static std::string execerrors() { return Kyexecerrors != nullptr ? KyStringSliceToString(Kyexecerrors) : ""; }
  // The slice carries its own length, so the text is copied by length. An empty list may give null
  // chars, which std::string must not be given.
  static std::string KyStringSliceToString(KyErrorList *p_list) {
    KyStringSlice t_text = p_list->gettext();
    return std::string(t_text.chars != nullptr ? t_text.chars : "", t_text.length);
  }

  // Empties the log before sending, so the returned text covers this one message only. State kept
  // elsewhere, such as script locals, carries over between calls.
  std::string hello(KyObject *p_target) {
    m_harness.setglobal("gLog", "");
    Name t_hello("hello");
    p_target->message(t_hello, nullptr, true, false, false);
    return m_harness.global("gLog");
  }

  // Gives null both when the object has no behavior and when it has an entry that is not bound to
  // an object. Tests that must tell the two apart look at getparentscript() or
  // getparentscriptuse().
  static KyObject *behaviorof(KyObject *p_object) {
    KyParentScript *t_entry = p_object->getparentscript();
    return t_entry != nullptr ? t_entry->getobject() : nullptr;
  }

  // As a fixture member, the harness is built before SetUp and destroyed after TearDown, so it is
  // there for the whole life of the stacks and scripts.
  KyScriptHarness m_harness;
  KyStack *m_main, *m_lib;
  KyCard *m_card, *m_lib_card;
  KyControl *m_a, *m_b, *m_c, *m_d, *m_f, *m_shared;
};

// The message visits A's own script, then the behavior, then goes on to the stack. Each script but
// the last passes, so the log shows the whole path.
TEST_F(ParentScriptTest, AButtonBehaviorRunsForTheControlBeforeItsParent) {
  m_a->setscript(Logger("A", true).c_str());
  m_b->setscript(Logger("B", true).c_str());
  m_main->setscript(Logger("stack", false).c_str());
  ASSERT_EQ(setbehavior(m_a, "button \"B\""), kKyExecStatusNormal) << execerrors();
  EXPECT_EQ(behaviorof(m_a), m_b);
  EXPECT_EQ(hello(m_a), "A B stack ");

  // The reference is kept as (button id, stack name).
  KyParentScript *t_entry = m_a->getparentscript();
  EXPECT_EQ(t_entry->getid(), m_b->getid());
  EXPECT_TRUE(KyNameIsEqualToCString(t_entry->getstackname(), "Main"));
  // Binding leaves two marks: one on the behavior object, and one on the stack that holds it.
  // Later tests check that the first goes with the last entry bound to the object and that the
  // second goes when the stack is flushed.
  EXPECT_NE(m_b->getobjectbits() & kKyObjectBitBehaviorSource, 0);
  EXPECT_NE(m_main->getflags2() & kKyStackFlag2UnbindBehaviors, 0u);

  // A handler of the behavior that does not pass ends the path there.
  m_b->setscript(Logger("B", false).c_str());
  EXPECT_EQ(hello(m_a), "A B ");
}

// Goes through the script property instead of calling the set directly. D holds the handlers, so
// that the objects being changed are not the ones whose script is running.
TEST_F(ParentScriptTest, ScriptsSetAndReadTheBehaviorProperty) {
  m_b->setscript(Logger("B", true).c_str());
  m_d->setscript(
      "on setup\n"
      "global gLog\n"
      "set the behavior of button \"A\" to the long id of button \"B\"\n"
      "put the behavior of button \"A\" into gLog\n"
      "end setup\n"
      "on loop\n"
      "set the behavior of button \"B\" to the name of button \"A\"\n"
      "end loop\n"
      "on unset\n"
      "global gLog\n"
      "set the behavior of button \"A\" to empty\n"
      "put \"[\" & the behavior of button \"A\" & \"]\" into gLog\n"
      "end unset\n");
  Name t_setup("setup"), t_loop("loop"), t_clear("unset");
  ASSERT_TRUE(m_d->parsescript(false, true));
  EXPECT_EQ(m_d->message(t_setup, nullptr, true, false, false), kKyExecStatusNormal) << execerrors();
  // The property reads back in one form, built from the id and the stack name, whatever form was
  // used to set it. Here it was set with a long id.
  EXPECT_EQ(m_harness.global("gLog"), "button id " + std::to_string(m_b->getid()) + " of stack \"Main\"");
  EXPECT_EQ(hello(m_a), "B ");

  // The cycle fails the set (its error is reported and gone by now; the
  // code is checked where the set is called directly).
  EXPECT_EQ(m_d->message(t_loop, nullptr, true, false, false), kKyExecStatusError);
  // B had no behavior before the refused set, and the failure must not leave a half-made use
  // behind.
  EXPECT_EQ(m_b->getparentscriptuse(), nullptr);

  EXPECT_EQ(m_d->message(t_clear, nullptr, true, false, false), kKyExecStatusNormal) << execerrors();
  EXPECT_EQ(m_harness.global("gLog"), "[]");
  EXPECT_EQ(hello(m_a), "");
}

// A reference to a stack is kept with id 0 and the stack's own name, while a button's reference
// has the button's id and the name of its stack.
TEST_F(ParentScriptTest, AStackOfAnotherFileCanBeTheBehavior) {
  m_lib->setscript(Logger("Lib", true).c_str());
  ASSERT_EQ(setbehavior(m_a, "stack \"Lib\""), kKyExecStatusNormal) << execerrors();
  EXPECT_EQ(behaviorof(m_a), m_lib);
  EXPECT_EQ(m_a->getparentscript()->getid(), 0u);
  EXPECT_TRUE(KyNameIsEqualToCString(m_a->getparentscript()->getstackname(), "Lib"));
  EXPECT_EQ(hello(m_a), "Lib ");
}

TEST_F(ParentScriptTest, AChainOfTwoRunsEachLevelForTheReferringObject) {
  m_b->setscript(Logger("B", true).c_str());
  m_c->setscript(Logger("C", true).c_str());
  // A's behavior first, B's afterwards: A's chain is rebuilt to reach C.
  ASSERT_EQ(setbehavior(m_a, "button \"B\""), kKyExecStatusNormal) << execerrors();
  ASSERT_EQ(setbehavior(m_b, "button \"C\""), kKyExecStatusNormal) << execerrors();
  EXPECT_EQ(hello(m_a), "B C ");

  // The use on A is the first level and its child is the second. The child belongs to A even
  // though the reference to C was set on B, which is what lets A have its own script locals at C's
  // level.
  KyParentScriptUse *t_use = m_a->getparentscriptuse();
  ASSERT_NE(t_use->getchild(), nullptr);
  EXPECT_EQ(t_use->getchild()->getobject(), m_a);
  EXPECT_EQ(t_use->getchild()->getentry()->getobject(), m_c);
  EXPECT_EQ(t_use->getchild()->getchild(), nullptr);

  // B's behavior goes: A's chain ends at B again.
  ASSERT_EQ(setbehavior(m_b, ""), kKyExecStatusNormal);
  EXPECT_EQ(m_a->getparentscriptuse()->getchild(), nullptr);
  EXPECT_EQ(hello(m_a), "B ");
}

// Covers the life of the per-use copies of script locals: made on demand, separate per user, moved
// when a script is parsed again with variables preserved, and dropped otherwise. Indexes follow
// the order of declaration, so sCount is 0 and sOther is 1.
TEST_F(ParentScriptTest, UsersOfOneBehaviorShareTheEntryButNotItsScriptLocals) {
  m_b->setscript("local sCount = 5\nlocal sOther\non hello\nend hello\n");
  ASSERT_TRUE(m_b->parsescript(false, true));
  ASSERT_EQ(setbehavior(m_a, "button \"B\""), kKyExecStatusNormal) << execerrors();
  ASSERT_EQ(setbehavior(m_f, "button \"B\""), kKyExecStatusNormal) << execerrors();
  KyParentScriptUse *t_a = m_a->getparentscriptuse();
  KyParentScriptUse *t_f = m_f->getparentscriptuse();
  ASSERT_EQ(t_a->getentry(), t_f->getentry());
  // Newest first.
  EXPECT_EQ(t_a->getentry()->getfirstuse(), t_f);
  EXPECT_EQ(Kyparentscriptcount, 1u);

  // Asking for a variable is enough to make the copies; no message has to run first. A's copy, F's
  // copy and the script's own local are three different variables.
  KyVariable *t_a_count = t_a->getvariable(0);
  KyVariable *t_f_count = t_f->getvariable(0);
  ASSERT_NE(t_a_count, nullptr);
  ASSERT_NE(t_f_count, nullptr);
  EXPECT_NE(t_a_count, t_f_count);
  EXPECT_NE(t_a_count, m_b->gethandlers()->getlocal(0));
  EXPECT_TRUE(KyNameIsEqualToCString(t_a_count->getname(), "sCount"));
  KyEvalContext t_value;
  ASSERT_TRUE(t_a_count->getvalue().fetch(t_value, false));
  EXPECT_EQ(std::string(t_value.getstring().chars, t_value.getstring().length), "5");
  // A local declared without a value starts empty; past the end there is none.
  ASSERT_NE(t_a->getvariable(1), nullptr);
  EXPECT_TRUE(t_a->getvariable(1)->getvalue().isempty());
  EXPECT_EQ(t_a->getvariable(2), nullptr);

  // A's copy becomes 99 while F's must stay at 5. The distinct value also shows later whether A's
  // copy survived the parse.
  t_a_count->setstring(KyStringSliceFromCString("99"));
  ASSERT_TRUE(t_f->getvariable(0)->getvalue().fetch(t_value, false));
  EXPECT_EQ(std::string(t_value.getstring().chars, t_value.getstring().length), "5");

  // A re-parse under preserveVariables that adds a local before sCount and
  // drops sOther keeps the users' values where the locals went.
  const char *t_edited = "local sNew = 7\nlocal sCount = 5\non hello\nend hello\n";
  Kypreservevariables = true;
  // sCount moves from index 0 to 1, sNew takes index 0 with its declared 7, and sOther has no
  // place in the new list. A's copy is moved as the same KyVariable, not rebuilt, so the pointer
  // taken earlier still matches and its value is still 99.
  ASSERT_TRUE(m_b->gethandlers()->parse(m_b, t_edited));
  Kypreservevariables = false;
  EXPECT_EQ(t_a->getlocalcount(), 2u);
  EXPECT_EQ(t_a->getvariable(1), t_a_count);
  ASSERT_TRUE(t_a->getvariable(0)->getvalue().fetch(t_value, false));
  EXPECT_EQ(std::string(t_value.getstring().chars, t_value.getstring().length), "7");
  EXPECT_TRUE(KyNameIsEqualToCString(t_a->getvariable(0)->getname(), "sNew"));
  ASSERT_TRUE(t_a->getvariable(1)->getvalue().fetch(t_value, false));
  EXPECT_EQ(std::string(t_value.getstring().chars, t_value.getstring().length), "99");
  EXPECT_EQ(t_a->getvariable(2), nullptr);

  // Parsed again without it, the copies are made again from the
  // declarations.
  ASSERT_TRUE(m_b->gethandlers()->parse(m_b, t_edited));
  // The copies are gone at this point, and the getvariable call below makes new ones from the
  // declarations, so sCount is 5 again and not 99. Pointers taken from getvariable before such a
  // parse must not be used after it.
  EXPECT_FALSE(t_a->haslocals());
  ASSERT_TRUE(t_a->getvariable(1)->getvalue().fetch(t_value, false));
  EXPECT_EQ(std::string(t_value.getstring().chars, t_value.getstring().length), "5");

  // The direct calls do the same for a script parsed elsewhere.
  t_a->getvariable(1)->setstring(KyStringSliceFromCString("42"));
  // The map is indexed by old position and gives the new one, with -1 for a local that is dropped.
  // Old 0 (7) goes away and old 1 (42) moves to 0. Nothing maps to new position 1, and with
  // nullptr as the fourth argument it starts empty.
  const int32_t t_map[] = {-1, 0};
  KyParentScriptRemapLocals(m_b, t_map, 2, nullptr, 2);
  ASSERT_TRUE(t_a->getvariable(0)->getvalue().fetch(t_value, false));
  EXPECT_EQ(std::string(t_value.getstring().chars, t_value.getstring().length), "42");
  EXPECT_TRUE(t_a->getvariable(1)->getvalue().isempty());
  KyParentScriptDropLocals(m_b);
  EXPECT_FALSE(t_a->haslocals());
}

// Each run adds one to the local and logs the result, so the number shows which copy of sCount was
// used. It passes the message, so in a chain every level that has this script logs its own number.
const char *const kCounter =
    "local sCount = 0\non hello\nglobal gLog\nput sCount + 1 into sCount\nput sCount & \" \" after gLog\n"
    "pass hello\nend hello\n";

// A's two runs give 1 and 2, D starts at 1 on its own copy, and A then goes on to 3, undisturbed
// by the runs of D and B between.
TEST_F(ParentScriptTest, ScriptLocalsOfABehaviorKeepTheirValuesPerUser) {
  m_b->setscript(kCounter);
  ASSERT_EQ(setbehavior(m_a, "button \"B\""), kKyExecStatusNormal) << execerrors();
  ASSERT_EQ(setbehavior(m_d, "button \"B\""), kKyExecStatusNormal) << execerrors();
  EXPECT_EQ(hello(m_a), "1 ");
  EXPECT_EQ(hello(m_a), "2 ");
  EXPECT_EQ(hello(m_d), "1 ");
  // The behavior's own messages use the script's own variable.
  EXPECT_EQ(hello(m_b), "1 ");
  EXPECT_EQ(hello(m_a), "3 ");
  KyEvalContext t_value;
  // The script's own variable counted only B's direct message, so it is 1 although the handler ran
  // five times in all.
  ASSERT_TRUE(m_b->gethandlers()->getlocal(0)->getvalue().fetch(t_value, false));
  EXPECT_EQ(std::string(t_value.getstring().chars, t_value.getstring().length), "1");
}

TEST_F(ParentScriptTest, EveryLevelOfAChainKeepsItsLocalsPerReferringObject) {
  // A and D use B, B uses C: C's script runs at the second level of A's and
  // D's chains, and at the first of B's.
  m_c->setscript(kCounter);
  ASSERT_EQ(setbehavior(m_b, "button \"C\""), kKyExecStatusNormal) << execerrors();
  ASSERT_EQ(setbehavior(m_a, "button \"B\""), kKyExecStatusNormal) << execerrors();
  ASSERT_EQ(setbehavior(m_d, "button \"B\""), kKyExecStatusNormal) << execerrors();
  // Only C has a script at this stage, so each number comes from C's counter as held for the
  // object that got the message. A, D, B and C itself each count separately.
  EXPECT_EQ(hello(m_a), "1 ");
  EXPECT_EQ(hello(m_a), "2 ");
  EXPECT_EQ(hello(m_d), "1 ");
  EXPECT_EQ(hello(m_b), "1 ");
  EXPECT_EQ(hello(m_c), "1 ");
  EXPECT_EQ(hello(m_a), "3 ");
  EXPECT_EQ(hello(m_d), "2 ");

  // B's own script locals are A's and D's at the first level.
  m_b->setscript(kCounter);
  // The first number is from B's new script, whose count for A starts at 1. The second is from
  // C's, which continues from 3 to 4: giving B a script must not reset the copies at the level
  // below.
  EXPECT_EQ(hello(m_a), "1 4 ");
  EXPECT_EQ(hello(m_d), "1 3 ");
  EXPECT_EQ(hello(m_a), "2 5 ");
}

TEST_F(ParentScriptTest, TheChainGivesEachReferringObjectItsOwnCopiesAtEveryLevel) {
  m_c->setscript("local sDepth = 2\non hello\nend hello\n");
  ASSERT_TRUE(m_c->parsescript(false, true));
  ASSERT_EQ(setbehavior(m_b, "button \"C\""), kKyExecStatusNormal) << execerrors();
  ASSERT_EQ(setbehavior(m_a, "button \"B\""), kKyExecStatusNormal) << execerrors();
  ASSERT_EQ(setbehavior(m_d, "button \"B\""), kKyExecStatusNormal) << execerrors();
  // A and D reach C at their second level and B reaches it at its first. All these uses have C's
  // entry, but A's variable must be neither D's nor B's.
  KyParentScriptUse *t_a = m_a->getparentscriptuse()->getchild();
  KyParentScriptUse *t_d = m_d->getparentscriptuse()->getchild();
  KyParentScriptUse *t_b = m_b->getparentscriptuse();
  ASSERT_NE(t_a, nullptr);
  ASSERT_NE(t_d, nullptr);
  EXPECT_EQ(t_a->getentry(), t_b->getentry());
  EXPECT_NE(t_a->getvariable(0), t_d->getvariable(0));
  EXPECT_NE(t_a->getvariable(0), t_b->getvariable(0));
}

// Tries a cycle of one step (A to A) and one of two steps (A to B to A). Both are refused with the
// same code, and the bindings from before the failed sets stay as they were.
TEST_F(ParentScriptTest, ABehaviorThatLeadsBackToTheObjectIsRefused) {
  ASSERT_EQ(setbehavior(m_a, "button \"B\""), kKyExecStatusNormal) << execerrors();
  EXPECT_EQ(setbehavior(m_a, "button \"A\""), kKyExecStatusError);
  // The error text starts with its code. Comparing four characters takes in the comma, so a longer
  // code that begins with the same digits would not match.
  EXPECT_EQ(execerrors().substr(0, 4), "678,");
  EXPECT_EQ(setbehavior(m_b, "button \"A\""), kKyExecStatusError);
  EXPECT_EQ(execerrors().substr(0, 4), "678,");
  EXPECT_EQ(behaviorof(m_a), m_b);
  EXPECT_EQ(m_b->getparentscriptuse(), nullptr);
}

TEST_F(ParentScriptTest, OnlyButtonsAndStacksCanBeBehaviors) {
  ASSERT_EQ(setbehavior(m_a, "button \"B\""), kKyExecStatusNormal) << execerrors();
  // The values are two objects of the wrong type, a button that does not exist, text that is no
  // object reference, and a bare name. All of them give the same code, so the set does not report
  // them apart.
  for (const char *t_value : {"field \"F\"", "card 1", "button \"Nowhere\"", "no object at all", "B"}) {
    EXPECT_EQ(setbehavior(m_a, t_value), kKyExecStatusError) << t_value;
    EXPECT_EQ(execerrors().substr(0, 4), "673,") << t_value;
    // The object keeps its previous behavior.
    EXPECT_EQ(behaviorof(m_a), m_b) << t_value;
  }
}

TEST_F(ParentScriptTest, AnEmptyValueRemovesTheBehaviorAndTheLastUseFreesTheEntry) {
  ASSERT_EQ(setbehavior(m_a, "button \"B\""), kKyExecStatusNormal) << execerrors();
  EXPECT_EQ(Kyparentscriptcount, 1u);
  ASSERT_EQ(setbehavior(m_a, ""), kKyExecStatusNormal);
  EXPECT_EQ(m_a->getparentscriptuse(), nullptr);
  EXPECT_EQ(Kyparentscriptcount, 0u);
  // The behavior object is no longer a behavior source.
  EXPECT_EQ(m_b->getobjectbits() & kKyObjectBitBehaviorSource, 0);
}

TEST_F(ParentScriptTest, DeletingTheBehaviorUnbindsItAndTheReferenceBindsAgainLater) {
  m_a->setscript(Logger("A", true).c_str());
  m_b->setscript(Logger("B", true).c_str());
  ASSERT_EQ(setbehavior(m_a, "button \"B\""), kKyExecStatusNormal) << execerrors();
  uint32_t t_id = m_b->getid();
  // Deletion takes three steps: deleteobject, then scheduledelete to queue the object, then
  // DestroyDeletedObjects to destroy what is queued. m_b is then cleared, because the pointer is
  // dead.
  ASSERT_TRUE(m_b->deleteobject());
  m_b->scheduledelete();
  DestroyDeletedObjects();
  m_b = nullptr;

  // A's use keeps the entry alive with its id and stack name, and only the pointer to the object
  // is cleared. While unbound it adds nothing to the message path, so A's script alone answers.
  KyParentScript *t_entry = m_a->getparentscript();
  ASSERT_NE(t_entry, nullptr);
  EXPECT_EQ(t_entry->getobject(), nullptr);
  EXPECT_EQ(t_entry->getid(), t_id);
  EXPECT_EQ(hello(m_a), "A ");

  // A button with that id in that stack is found at the next resolve.
  KyControl *t_new = control(m_main, m_card, kKyObjectTypeButton, "B2", t_id);
  t_new->setscript(Logger("B2", true).c_str());
  ASSERT_TRUE(m_a->resolveparentscript());
  EXPECT_EQ(t_entry->getobject(), t_new);
  EXPECT_EQ(hello(m_a), "A B2 ");
}

TEST_F(ParentScriptTest, AMissedResolveIsNotTriedAgainUntilTheEntryIsBound) {
  Name t_main("Main");
  // Acquiring a use directly skips the lookup that the property's set does, so a reference to an
  // id that no object has can be made. setparentscriptuse then hands the use to the object, which
  // frees it in the end.
  KyParentScriptUse *t_use = KyParentScriptAcquire(m_a, 777777, t_main);
  ASSERT_NE(t_use, nullptr);
  m_a->setparentscriptuse(t_use);
  // Finding nothing is not an error: resolving still returns true, and the miss is only recorded
  // on the entry.
  ASSERT_TRUE(m_a->resolveparentscript());
  EXPECT_TRUE(t_use->getentry()->hasfailed());
  // The wanted button now exists, but the recorded miss keeps the next resolve from searching
  // again.
  control(m_main, m_card, kKyObjectTypeButton, "Late", 777777);
  ASSERT_TRUE(m_a->resolveparentscript());
  EXPECT_EQ(t_use->getentry()->getobject(), nullptr);
  // Bound by another path, the failure is forgotten.
  ASSERT_EQ(setbehavior(m_d, "button \"Late\""), kKyExecStatusNormal) << execerrors();
  // D's reference has the same id and stack name, so it shares A's entry. Binding it for D binds
  // it for A too.
  EXPECT_EQ(m_d->getparentscript(), t_use->getentry());
  EXPECT_FALSE(t_use->getentry()->hasfailed());
  EXPECT_EQ(behaviorof(m_a), behaviorof(m_d));
}

TEST_F(ParentScriptTest, AReferenceFindsAButtonByItsAltIdWhenNoneHasTheId) {
  Name t_main("Main");
  m_b->setaltid(4321);
  KyParentScriptUse *t_use = KyParentScriptAcquire(m_a, 4321, t_main);
  ASSERT_NE(t_use, nullptr);
  m_a->setparentscriptuse(t_use);
  ASSERT_TRUE(m_a->resolveparentscript());
  EXPECT_EQ(behaviorof(m_a), m_b);

  // The id comes first; and a field's alt id does not count.
  m_c->setaltid(m_d->getid());
  m_f->setaltid(9876);
  KyParentScriptUse *t_by_id = KyParentScriptAcquire(m_b, m_d->getid(), t_main);
  KyParentScriptUse *t_field = KyParentScriptAcquire(m_c, 9876, t_main);
  ASSERT_TRUE(t_by_id && t_field);
  m_b->setparentscriptuse(t_by_id);
  m_c->setparentscriptuse(t_field);
  ASSERT_TRUE(m_b->resolveparentscript());
  EXPECT_EQ(behaviorof(m_b), m_d);
  ASSERT_TRUE(m_c->resolveparentscript());
  EXPECT_EQ(behaviorof(m_c), nullptr);
  EXPECT_TRUE(t_field->getentry()->hasfailed());
}

TEST_F(ParentScriptTest, ACycleReadFromAFileResolvesAndRunsEachScriptOnce) {
  // a -> b -> a and c -> b -> a -> (b): as references loaded from a file,
  // which the set would refuse.
  m_a->setscript(Logger("A", true).c_str());
  m_b->setscript(Logger("B", true).c_str());
  m_c->setscript(Logger("C", true).c_str());
  m_main->setscript(Logger("stack", false).c_str());
  Name t_main("Main");
  m_a->setparentscriptuse(KyParentScriptAcquire(m_a, m_b->getid(), t_main));
  m_b->setparentscriptuse(KyParentScriptAcquire(m_b, m_a->getid(), t_main));
  m_c->setparentscriptuse(KyParentScriptAcquire(m_c, m_b->getid(), t_main));
  // All three references are in place before the first resolve, so each chain is built with the
  // whole cycle known.
  for (KyObject *t_object : {static_cast<KyObject *>(m_a), static_cast<KyObject *>(m_b), static_cast<KyObject *>(m_c)})
    ASSERT_TRUE(t_object->resolveparentscript());
  EXPECT_EQ(behaviorof(m_a), m_b);
  EXPECT_EQ(behaviorof(m_b), m_a);
  EXPECT_EQ(behaviorof(m_c), m_b);
  // A's chain stops at B, because the next step would be A itself. C's has B and then A, and stops
  // where B would come a second time.
  EXPECT_EQ(m_a->getparentscriptuse()->getchild(), nullptr);
  ASSERT_NE(m_c->getparentscriptuse()->getchild(), nullptr);
  EXPECT_EQ(m_c->getparentscriptuse()->getchild()->getchild(), nullptr);

  EXPECT_EQ(hello(m_a), "A B stack ");
  EXPECT_EQ(hello(m_b), "B A stack ");
  EXPECT_EQ(hello(m_c), "C B A stack ");
}

TEST_F(ParentScriptTest, FlushingAStackUnbindsWhatItHoldsAndClearsItsBit) {
  // A is bound into Lib and D into Main, so flushing Lib shows that only entries bound to objects
  // of that stack are touched.
  ASSERT_EQ(setbehavior(m_a, "button \"Shared\" of card 1 of stack \"Lib\""), kKyExecStatusNormal) << execerrors();
  ASSERT_EQ(setbehavior(m_d, "button \"B\""), kKyExecStatusNormal) << execerrors();
  EXPECT_NE(m_lib->getflags2() & kKyStackFlag2UnbindBehaviors, 0u);
  KyParentScriptFlushStack(m_lib);
  EXPECT_EQ(behaviorof(m_a), nullptr);
  EXPECT_EQ(behaviorof(m_d), m_b);
  EXPECT_EQ(m_lib->getflags2() & kKyStackFlag2UnbindBehaviors, 0u);
  // The reference keeps the stack's name and binds again.
  ASSERT_TRUE(m_a->resolveparentscript());
  EXPECT_EQ(behaviorof(m_a), m_shared);
  // The lookup from object to entry works again after the second binding, and gives the entry that
  // A already held.
  EXPECT_EQ(KyParentScriptFind(m_shared), m_a->getparentscript());
}

TEST_F(ParentScriptTest, ACopyOfAUseCopiesTheChainButNotTheLocals) {
  m_c->setscript("local sDepth = 2\non hello\nend hello\n");
  ASSERT_TRUE(m_c->parsescript(false, true));
  ASSERT_EQ(setbehavior(m_b, "button \"C\""), kKyExecStatusNormal) << execerrors();
  ASSERT_EQ(setbehavior(m_a, "button \"B\""), kKyExecStatusNormal) << execerrors();
  KyParentScriptUse *t_use = m_a->getparentscriptuse();
  // Reading the variable makes the source's locals exist. Without this, finding no locals on the
  // copy below would prove nothing.
  ASSERT_NE(t_use->getchild()->getvariable(0), nullptr);
  KyParentScriptUse *t_copy = t_use->copy(m_d);
  ASSERT_NE(t_copy, nullptr);
  // The copy was made for D and is now handed to it. Both levels name D as their object, while the
  // entries are shared with A's chain.
  m_d->setparentscriptuse(t_copy);
  EXPECT_EQ(t_copy->getentry(), t_use->getentry());
  EXPECT_EQ(t_copy->getobject(), m_d);
  ASSERT_NE(t_copy->getchild(), nullptr);
  EXPECT_EQ(t_copy->getchild()->getentry(), t_use->getchild()->getentry());
  EXPECT_EQ(t_copy->getchild()->getobject(), m_d);
  EXPECT_FALSE(t_copy->getchild()->haslocals());
  // A copied use joins the entry's list at the front, like a newly acquired one.
  EXPECT_EQ(t_copy->getentry()->getfirstuse(), t_copy);
}

TEST_F(ParentScriptTest, AnObjectBoundByTwoEntriesStaysASourceUntilBothGo) {
  // By its id and by its alt id.
  Name t_main("Main");
  // These uses have no referring object, so nothing else frees them and the test releases each by
  // hand.
  KyParentScriptUse *t_by_id = KyParentScriptAcquire(nullptr, m_b->getid(), t_main);
  KyParentScriptUse *t_by_alt = KyParentScriptAcquire(nullptr, 7, t_main);
  ASSERT_TRUE(t_by_id && t_by_alt);
  // Binds the entry to the given object directly, with no search by id. That is why the second
  // entry can be bound to B although B was never given the alt id 7.
  t_by_id->getentry()->resolve(m_b);
  t_by_alt->getentry()->resolve(m_b);
  t_by_id->release();
  // Releasing the only use frees that entry, but the other one still points at B. The mark may be
  // cleared only when no entry is bound to the object, and the lookup has to give the one that is
  // left.
  EXPECT_NE(m_b->getobjectbits() & kKyObjectBitBehaviorSource, 0);
  EXPECT_EQ(KyParentScriptFind(m_b), t_by_alt->getentry());
  t_by_alt->release();
  EXPECT_EQ(m_b->getobjectbits() & kKyObjectBitBehaviorSource, 0);
}

// The table alone: uses whose objects are never asked for.
class ParentScriptTableTest : public ::testing::Test {
 protected:
  void TearDown() override {
    KyParentScriptFinalize();
  }
  KyScriptHarness m_harness;
};

TEST_F(ParentScriptTableTest, KeysAreCaselessInTheStackName) {
  Name t_lower("main"), t_upper("MAIN"), t_other("Other");
  EXPECT_EQ(KyParentScriptHash(1003, t_lower), KyParentScriptHash(1003, t_upper));
  KyParentScriptUse *t_first = KyParentScriptAcquire(nullptr, 1003, t_lower);
  KyParentScriptUse *t_second = KyParentScriptAcquire(nullptr, 1003, t_upper);
  KyParentScriptUse *t_third = KyParentScriptAcquire(nullptr, 1003, t_other);
  KyParentScriptUse *t_fourth = KyParentScriptAcquire(nullptr, 1004, t_lower);
  ASSERT_TRUE(t_first && t_second && t_third && t_fourth);
  EXPECT_EQ(t_first->getentry(), t_second->getentry());
  EXPECT_NE(t_first->getentry(), t_third->getentry());
  EXPECT_NE(t_first->getentry(), t_fourth->getentry());
  // Four uses make three entries: id 1003 in "main" and "MAIN" is one key, while another stack
  // name or another id makes a new one.
  EXPECT_EQ(Kyparentscriptcount, 3u);
  for (KyParentScriptUse *t_use : {t_first, t_second, t_third, t_fourth}) t_use->release();
  EXPECT_EQ(Kyparentscriptcount, 0u);
}

TEST_F(ParentScriptTableTest, EntriesAreFoundAsTheBucketsGrowAndShrink) {
  Name t_stack("Main");
  std::vector<KyParentScriptUse *> t_uses;
  t_uses.push_back(KyParentScriptAcquire(nullptr, 1, t_stack));  // the table is made with the first entry
  // Read only after the first acquire, because there are no buckets before it.
  const uint32_t t_initial = Kyparentscriptsize;
  // Brings the table to one entry more than its first bucket count, which is enough to make it
  // grow.
  for (uint32_t i = 2; i <= t_initial + 1; i++) t_uses.push_back(KyParentScriptAcquire(nullptr, i, t_stack));
  const uint32_t t_grown = Kyparentscriptsize;
  EXPECT_GT(t_grown, t_initial);
  EXPECT_EQ(Kyparentscriptcount, t_initial + 1);
  // Every entry is still found after the move: a second use shares it.
  for (uint32_t i = 1; i <= t_uses.size(); i++) {
    KyParentScriptUse *t_again = KyParentScriptAcquire(nullptr, i, t_stack);
    // Ids start at 1 and the vector at 0, so id i is held at i - 1. Releasing the second use at
    // once leaves the entry with its first use.
    ASSERT_EQ(t_again->getentry(), t_uses[i - 1]->getentry()) << i;
    t_again->release();
  }
  // Releases from the back, so ids 1 to 10 remain and still match their places in the vector for
  // the check after the table has shrunk.
  while (t_uses.size() > 10) {
    t_uses.back()->release();
    t_uses.pop_back();
  }
  EXPECT_LT(Kyparentscriptsize, t_grown);
  for (uint32_t i = 0; i < t_uses.size(); i++) {
    KyParentScriptUse *t_again = KyParentScriptAcquire(nullptr, i + 1, t_stack);
    ASSERT_EQ(t_again->getentry(), t_uses[i]->getentry()) << i;
    t_again->release();
  }
  for (KyParentScriptUse *t_use : t_uses) t_use->release();
  EXPECT_EQ(Kyparentscriptcount, 0u);
}

}  // namespace

