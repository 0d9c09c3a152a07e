// Loading a saved stack file with allocation n failing, for every n: the load
// fails and leaves the open stacks as they were, or, with nothing failing,
// gives the stack back whole.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "core/eval_context.h"
#include "core/names.h"
#include "core/typed_io.h"
#include "core/variable.h"
#include "objects/card.h"
#include "objects/custom_properties.h"
#include "objects/dispatcher.h"
#include "objects/group.h"
#include "objects/object_record.h"
#include "objects/stack.h"
#include "support/allocation_failures.h"
#include "support/file_bytes.h"
#include "support/script_harness.h"

namespace {

// Counts a ring linked by next(), with 0 for no head. The test comes after the step, so a lone
// object linked to itself counts as 1.
uint32_t RingCount(KyObject *p_head) {
  if (p_head == nullptr) return 0;
  uint32_t t_count = 0;
  KyObject *t_object = p_head;
  do {
    t_count++;
    t_object = static_cast<KyObject *>(t_object->next());
  } while (t_object != p_head);
  return t_count;
}

// Writes a stack file into a folder of its own, then loads it back. Byte order and file version
// are global settings, so the fixture keeps the old values and restores them.
class StackLoadMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_swap = Kyswapbytes;
    m_version = Kystackfileversion;
    Kyswapbytes = true;  // as the engine start sets it: files are big-endian
    Kystackfileversion = 5500;
    char t_template[] = "/tmp/ky_stack_load_XXXXXX";
    // mkdtemp writes the chosen suffix into the array, so the template has to be writable. A
    // failure here keeps the test body from running.
    ASSERT_NE(mkdtemp(t_template), nullptr);
    m_folder = t_template;
    m_file = m_folder + "/saved.qor";
  }
  void TearDown() override {
    // Closing again after the test has closed does no harm: Kydispatcher is null by then, and
    // deleting null does nothing.
    closedispatcher();
    Kyswapbytes = m_swap;
    Kystackfileversion = m_version;
    RemoveTree(m_folder);
  }

  // A dispatcher with the project stack open, as the engine has it.
  void opendispatcher() {
    // Project makes a ring of one stack, the 1 that a failed load has to leave; a good load makes
    // it 2.
    Kydispatcher = new KyDispatcher();
    KyStack *t_project = new KyStack();
    t_project->setname("Project");
    t_project->setparent(Kydispatcher);
    Kydispatcher->appendstack(t_project);
    // Open, it holds the default font that stacks read later share.
    t_project->KyObject::open();
  }
  void closedispatcher() {
    delete Kydispatcher;
    Kydispatcher = nullptr;
    // Both may point at stacks of the dispatcher just deleted, so they are cleared with it.
    Kydefaultstack = Kyhomestack = nullptr;
  }

  // A fatal check in here ends this helper and not its caller, which is why the test asks
  // HasFatalFailure after savestack.
  static void setprop(KyObject *p_object, const char *p_set, const char *p_key, const char *p_value) {
    KyName *t_set = nullptr;
    ASSERT_TRUE(KyNameCreateWithCString(p_set, t_set));
    KyVariableValue *t_props = nullptr;
    ASSERT_TRUE(KyObjectGetCustomProps(p_object, t_set, false, t_props));
    KyNameRelease(t_set);
    KyEvalContext t_value;
    ASSERT_TRUE(t_value.copycstring(p_value));
    ASSERT_TRUE(t_props->storeelement(t_value, KyStringSliceFromCString(p_key)));
  }
  // Gives back a bracketed marker for the step that failed, so a mismatch in the test tells a
  // missing set from an array value. Fatal checks cannot be used here, as the function returns a
  // value.
  static std::string getprop(KyObject *p_object, const char *p_set, const char *p_key) {
    KyName *t_set = nullptr;
    if (!KyNameCreateWithCString(p_set, t_set)) return "<no name>";
    KyVariableValue *t_props = nullptr;
    bool t_found = KyObjectFindCustomProps(p_object, t_set, false, t_props);
    // Released ahead of the early return, so both ways out free the name.
    KyNameRelease(t_set);
    if (!t_found) return "<no set>";
    KyEvalContext t_value;
    t_props->fetchelement(t_value, KyStringSliceFromCString(p_key), true);
    if (!t_value.ensurestring()) return "<array>";
    return std::string(t_value.getstring().chars, t_value.getstring().length);
  }

  // A group with a script, on the stack, placed on the card.
  static KyGroup *placegroup(KyStack *p_stack, KyCard *p_card, const char *p_name) {
    KyGroup *t_group = new KyGroup();
    t_group->setidfield(p_stack->newid());
    t_group->setname(p_name);
    t_group->setrect(KyRectangle{10, 20, 200, 100});
    t_group->setscript("on mouseUp\n  put the short name of me into msg\nend mouseUp\n");
    p_stack->appendcontrol(t_group);
    p_card->newcontrol(t_group);
    // Comes last, so the card ends up as the parent whatever the two calls above have set.
    t_group->setparent(p_card);
    return t_group;
  }

  // Cards, a background group on both holding a nested group, a group of
  // one card, scripts, custom property sets and a substack, saved.
  void savestack() {
    // Builds and saves under a dispatcher of its own and closes it at the end, so the later loads
    // have nothing but the file to work from.
    opendispatcher();
    KyStack *t_stack = new KyStack();
    t_stack->setname("Saved");
    t_stack->setscript("on openStack\n  put 1 into x\nend openStack\n");
    setprop(t_stack, "", "author", "someone");
    setprop(t_stack, "extra", "colour", "teal");
    KyCard *t_cards[2];
    for (int i = 0; i < 2; i++) {
      t_cards[i] = new KyCard();
      t_cards[i]->setidfield(t_stack->newid());
      t_cards[i]->setname(i == 0 ? "first" : "second");
      t_stack->appendcard(t_cards[i]);
    }
    t_cards[1]->setscript("on closeCard\n  beep\nend closeCard\n");
    setprop(t_cards[1], "", "visits", "3");
    KyGroup *t_background = placegroup(t_stack, t_cards[0], "background");
    // The same group object goes on the second card too; the stack's control list still holds it
    // once.
    t_cards[1]->newcontrol(t_background);
    KyGroup *t_nested = new KyGroup();
    t_nested->setidfield(t_stack->newid());
    t_nested->setname("nested");
    // Goes into the group and not into the stack's own list. That is why the loaded stack has to
    // show 2 controls, background and own.
    t_background->appendcontrol(t_nested);
    setprop(t_nested, "", "depth", "2");
    placegroup(t_stack, t_cards[1], "own");
    KyStack *t_substack = new KyStack();
    t_substack->setname("Sub");
    t_substack->setscript("function sub\n  return 1\nend sub\n");
    t_stack->appendsubstack(t_substack);
    ASSERT_EQ(Kydispatcher->savestackfile(t_stack, m_file.c_str()), kKyDispatcherFileDone);
    // The stack was not appended to the dispatcher, so it is deleted by hand.
    delete t_stack;
    closedispatcher();
  }

  KyScriptHarness m_harness;
  std::string m_folder;
  std::string m_file;
  bool m_swap = false;
  uint32_t m_version = 0;
};

TEST_F(StackLoadMemoryTest, EveryFailedAllocationFailsTheLoadCleanly) {
  savestack();
  ASSERT_FALSE(HasFatalFailure());
  long t_allocations = KyForEachAllocationFailure([&](KyAllocationFailureStep &x_step) {
    // Opened outside run, so that the failing allocation falls within the load.
    opendispatcher();
    KyStack *t_stack = nullptr;
    // Starts as failed, so a load cut short before it gives a status does not count as done.
    KyDispatcherFileStatus t_status = kKyDispatcherFileFailed;
    bool t_ok = x_step.run([&] {
      t_status = Kydispatcher->loadfile(m_file.c_str(), t_stack);
      return t_status == kKyDispatcherFileDone;
    });
    if (!t_ok) {
      EXPECT_EQ(t_stack, nullptr) << "allocation " << x_step.index();
      EXPECT_EQ(RingCount(Kydispatcher->getstacks()), 1u) << "allocation " << x_step.index();
    } else {
      EXPECT_TRUE(t_stack != nullptr && Kydispatcher->ismainstack(t_stack));
      EXPECT_EQ(RingCount(Kydispatcher->getstacks()), 2u);
      // The checks above do not stop the test, so a null stack has to be kept from those below.
      if (t_stack != nullptr) {
        EXPECT_STREQ(KyNameGetCString(t_stack->getname()), "Saved");
        EXPECT_EQ(RingCount(t_stack->getcards()), 2u);
        EXPECT_EQ(RingCount(t_stack->getcontrols()), 2u);
        EXPECT_EQ(RingCount(t_stack->getsubstacks()), 1u);
        EXPECT_EQ(getprop(t_stack, "", "author"), "someone");
        EXPECT_EQ(getprop(t_stack, "extra", "colour"), "teal");
        EXPECT_EQ(getprop(static_cast<KyObject *>(t_stack->getcards()->next()), "", "visits"), "3");
      }
    }
    // Closed after either outcome, so the next allocation is tried on a fresh dispatcher.
    closedispatcher();
    return t_ok;
  });
  // A floor and not an exact count: it catches a run that saw hardly any allocations and so passed
  // without testing failures.
  EXPECT_GT(t_allocations, 50);
}

}  // namespace
