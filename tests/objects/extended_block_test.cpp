// Extended blocks of every kind of object in a stack file: what a stack
// file writes (every object with its block) reads back whole, through the
// stack record reader and through the file container.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/eval_context.h"
#include "core/names.h"
#include "core/stream.h"
#include "core/typed_io.h"
#include "core/variable.h"
#include "objects/bitmap_effects.h"
#include "objects/card.h"
#include "objects/control.h"
#include "objects/custom_properties.h"
#include "objects/dispatcher.h"
#include "objects/group.h"
#include "objects/object_hooks.h"
#include "objects/object_fixture.h"
#include "objects/object_record.h"
#include "objects/stack.h"
#include "objects/parent_script.h"
#include "support/button_record_maker.h"
#include "support/script_harness.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A control class without extended data of its own, saved under the
// button's tag as the control classes do.
class PlainButton : public KyControl {
 public:
  // Agrees with kKyButtonRecordTag, the tag byte save writes first, so the class reports the same
  // kind of object that its record announces.
  uint32_t gettype() override { return kKyObjectTypeButton; }
  // The record is the tag byte, then the control's own record with its extended block, then the
  // custom property sets. Each step runs only while the status is kKyStreamDone, so the first
  // failure is what the caller gets and nothing is written after it.
  int save(KyStream *p_stream, bool p_no_id, bool p_want_extended) override {
    int t_status = KyStreamWriteUInt8(kKyButtonRecordTag, p_stream);
    if (t_status == kKyStreamDone) t_status = KyControl::save(p_stream, p_no_id, p_want_extended);
    if (t_status == kKyStreamDone) t_status = KyObjectSaveCustomPropSets(this, p_stream);
    return t_status;
  }
  // Reads the parts in the order save wrote them, except for the tag: save writes that byte but
  // load starts at the control's record, so the caller must have consumed the tag already.
  int load(KyStream *p_stream, const char *p_version) override {
    int t_status = KyControl::load(p_stream, p_version);
    if (t_status == kKyStreamDone) t_status = KyObjectLoadCustomPropSets(this, p_stream);
    return t_status;
  }
};

// Saves into a stream that grows in memory and returns a copy of the bytes. The result is one byte
// longer than what savestack wrote, because a zero is added; the round trip test counts on this
// when it compares the read position with size() - 1.
Bytes SaveStack(KyStack *p_stack, bool p_want_extended) {
  KyStream *t_stream = KyStreamCreateGrowable();
  int t_status = p_stack->savestack(t_stream, false, p_want_extended);
  void *t_bytes = nullptr;
  uint32_t t_length = 0;
  KyStreamTakeBuffer(t_stream, t_bytes, t_length);
  // Checked after the buffer was taken and without stopping, so a failed save is reported while
  // the buffer is still copied and freed below.
  EXPECT_EQ(t_status, kKyStreamDone);
  const uint8_t *t_start = static_cast<const uint8_t *>(t_bytes);
  Bytes t_out;
  // With no buffer the result is just the closing zero, and no arithmetic is done on a null
  // pointer.
  if (t_start != nullptr) t_out.assign(t_start, t_start + t_length);
  KyMemoryFree(t_bytes);
  t_out.push_back(0);  // the container's closing byte
  return t_out;
}

// What LoadStack hands back. The stack is set even when status reports a failure, and the caller
// must delete it in both cases. The position is the offset just after the last byte read.
struct Loaded {
  int status;
  KyStack *stack;
  uint32_t position;
};

// The mirror of SaveStack. The tag byte is read here and passed on, since loadstack takes it as an
// argument and does not expect it in the stream again. The closing zero is left unread.
Loaded LoadStack(const Bytes &p_bytes) {
  KyStream *t_stream = KyStreamCreateOnMemory(
      KyStringSliceMake(reinterpret_cast<const char *>(p_bytes.data()), static_cast<uint32_t>(p_bytes.size())));
  // Starts as an error with position 0; the calls below replace both. The stack is made up front
  // so that loadstack has an object to fill.
  Loaded t_out{kKyStreamError, new KyStack(), 0};
  uint8_t t_tag = 0;
  t_out.status = KyStreamReadUInt8(t_tag, t_stream);
  // Runs only if the tag could be read. The version text corresponds to the 5500 that SetUp puts
  // into Kystackfileversion.
  if (t_out.status == kKyStreamDone) t_out.status = t_out.stack->loadstack(t_stream, "5.5", t_tag);
  // Must come before the close, since it asks the stream how far reading got.
  t_out.position = static_cast<uint32_t>(KyStreamTell(t_stream));
  KyStreamClose(t_stream);
  return t_out;
}

// Gives each test the engine globals that saving and loading use: byte order, file version and a
// dispatcher. They are process-wide, so whatever a test changes in them has to be put back in
// TearDown.
class ExtendedBlockTest : public ::testing::Test {
 protected:
  // The byte order found is remembered before it is overwritten; the tests change Kyswapbytes
  // again as they loop over both orders.
  void SetUp() override {
    m_swap = Kyswapbytes;
    Kyswapbytes = true;
    Kystackfileversion = 5500;
    Kydispatcher = new KyDispatcher();
  }
  // Runs before the fixture's members are destroyed, so the harness is still there while the
  // dispatcher goes. The default and home stack pointers are cleared because they could still
  // point at stacks a test has deleted.
  void TearDown() override {
    delete Kydispatcher;
    Kydispatcher = nullptr;
    Kydefaultstack = Kyhomestack = nullptr;
    Kystackfileversion = 5500;
    Kyswapbytes = m_swap;
    FinalizeTestBehaviors();
  }

  // Declared before m_use_maker, which is built from it. Members are destroyed in reverse order,
  // so the override ends before the maker it was given goes away.
  KyButtonRecordMaker<PlainButton> m_maker;
  KySeamOverride<KyControlMaker> m_use_maker{m_maker};
  KyScriptHarness m_harness;
  bool m_swap = false;
};

// What one kind of extended content does to an object, and whether the
// object read back still has it.
struct Feature {
  const char *name;
  // True for content that sits on KyControl. The round trip skips the stack and the card for these
  // rows, and the rows' casts to KyControl depend on that.
  bool controls_only;
  // A plain function pointer, as is read, so the lambdas in the table cannot capture anything; all
  // they know is the object passed in.
  void (*apply)(KyObject *p_object);
  std::string (*read)(KyObject *p_object);
  // The exact text read must return after the round trip, numbers included.
  const char *expected;
};

// Returns the property as text whatever form the value has, through ensurestring. A failed getprop
// gives "<error>", which is no row's expected text, so it shows up as a mismatch instead of an
// empty answer.
std::string Property(KyObject *p_object, KyPropertyCode p_which) {
  KyEvalContext t_value;
  if (p_object->getprop(0, p_which, t_value, false) != kKyExecStatusNormal) return "<error>";
  t_value.ensurestring();
  return std::string(t_value.getstring().chars, t_value.getstring().length);
}

void SetProperty(KyObject *p_object, KyPropertyCode p_which, const char *p_text) {
  EXPECT_EQ(p_object->setstringprop(p_which, KyStringSliceFromCString(p_text)), kKyExecStatusNormal) << p_text;
}

// The caller owns the name and must give it back with KyNameRelease, as SetNested and GetNested
// do.
KyName *Name(const char *p_text) {
  KyName *t_name = nullptr;
  KyNameCreateWithCString(p_text, t_name);
  return t_name;
}

// key: {inner: value} in the set, which is made when missing.
void SetNested(KyObject *p_object, const char *p_set, const char *p_key, const char *p_value) {
  KyVariableValue t_array;
  KyEvalContext t_element;
  t_element.copycstring(p_value);
  // A failed assertion leaves this helper, not the calling test. It sits before the names are
  // made, so nothing is left unreleased.
  ASSERT_TRUE(t_array.storeelement(t_element, KyStringSliceFromCString("inner")));
  KyEvalContext t_value;
  // The value refers to the local t_array, which therefore has to stay alive until
  // KyObjectSetCustomProp has returned.
  t_value.setarray(&t_array, false);
  KyName *t_set = Name(p_set);
  KyName *t_key = Name(p_key);
  EXPECT_EQ(KyObjectSetCustomProp(p_object, t_value, t_set, t_key), kKyExecStatusNormal);
  KyNameRelease(t_set);
  KyNameRelease(t_key);
}

// Follows the path SetNested made: the set, then the key, then "inner". Each way to fail has its
// own marker, so a mismatch tells whether the set is missing or the key holds something other than
// an array.
std::string GetNested(KyObject *p_object, const char *p_set, const char *p_key) {
  KyName *t_name = Name(p_set);
  KyVariableValue *t_set = nullptr;
  bool t_found = KyObjectFindCustomProps(p_object, t_name, false, t_set);
  // Released before the early return below, so that both ways out are covered.
  KyNameRelease(t_name);
  if (!t_found) return "<no set>";
  KyEvalContext t_context;
  KyVariableValue *t_outer = nullptr;
  if (!t_set->lookupelement(t_context, KyStringSliceFromCString(p_key), t_outer) || !t_outer->isarray())
    return "<no array>";
  KyEvalContext t_value;
  t_outer->fetchelement(t_value, KyStringSliceFromCString("inner"), true);
  t_value.ensurestring();
  return std::string(t_value.getstring().chars, t_value.getstring().length);
}

// One row for each kind of content. The first applies nothing and expects the default blend level
// 0, which covers an object without extra data. To add a row, choose a value that differs from the
// default, or a lost block would go unnoticed.
const Feature kFeatures[] = {
    {"nothing but the block", false, [](KyObject *) {}, [](KyObject *p_object) { return Property(p_object, kKyPropertyBlendLevel); },
     "0"},
    {"blend level", false, [](KyObject *p_object) { SetProperty(p_object, kKyPropertyBlendLevel, "30"); },
     [](KyObject *p_object) { return Property(p_object, kKyPropertyBlendLevel); }, "30"},
    {"text size only", false, [](KyObject *p_object) { SetProperty(p_object, kKyPropertyTextSize, "17"); },
     [](KyObject *p_object) { return Property(p_object, kKyPropertyTextSize); }, "17"},
    {"nested array in the default set", false, [](KyObject *p_object) { SetNested(p_object, "", "tree", "leaf"); },
     [](KyObject *p_object) { return GetNested(p_object, "", "tree"); }, "leaf"},
    {"nested array in a named set", false,
     [](KyObject *p_object) {
       // Fills the default set and a named set of the same object with different leaves, so that
       // losing one or mixing them up changes the expected "root,twig".
       SetNested(p_object, "", "tree", "root");
       SetNested(p_object, "named", "branch", "twig");
     },
     [](KyObject *p_object) { return GetNested(p_object, "", "tree") + "," + GetNested(p_object, "named", "branch"); },
     "root,twig"},
    {"behavior", false,
     [](KyObject *p_object) { p_object->setparentscriptuse(AcquireTestBehavior(p_object, 1234, "Lib")); },
     [](KyObject *p_object) {
       KyParentScript *t_entry = p_object->getparentscript();
       if (t_entry == nullptr) return std::string("<none>");
       return std::to_string(t_entry->getid()) + "," + KyNameGetCString(t_entry->getstackname());
     },
     "1234,Lib"},
    {"bitmap effects", true,
     [](KyObject *p_object) {
       // Zeroed first, so the colour overlay is the one effect marked present.
       KyBitmapEffects t_effects{};
       t_effects.present = kKyBitmapEffectPresentColorOverlay;
       t_effects.effects[kKyBitmapEffectTypeColorOverlay].colour = 0xFF102030;
       ASSERT_TRUE(KyBitmapEffectsAssign(*static_cast<KyControl *>(p_object)->getbitmapeffectsslot(), &t_effects));
     },
     [](KyObject *p_object) {
       KyBitmapEffects *t_effects = static_cast<KyControl *>(p_object)->getbitmapeffects();
       if (t_effects == nullptr) return std::string("<none>");
       // The mask drops the top byte: 0xFF102030 becomes 0x102030, which is 16 * 65536 + 32 * 256
       // + 48 = 1056816, the second number of the expected text.
       return std::to_string(t_effects->present) + "," +
              std::to_string(t_effects->effects[kKyBitmapEffectTypeColorOverlay].colour & 0xFFFFFF);
     },
     "16,1056816"},
    {"layer mode", true, [](KyObject *p_object) { SetProperty(p_object, kKyPropertyLayerMode, "dynamic"); },
     [](KyObject *p_object) { return Property(p_object, kKyPropertyLayerMode); }, "dynamic"},
};

// A stack with a card that shows a group holding a control, each of which
// can be given a feature, and the same objects of a stack read back.
struct Objects {
  // None of these pointers is deleted through this struct. The card, group and button hang off the
  // stack and must not be used once it is gone.
  KyStack *stack;
  KyCard *card;
  KyGroup *group;
  KyControl *button;
};

// Each object gets its id from the stack before it is attached. The group is put among the stack's
// controls first and then shown on the card, and the button goes into the group, which is the
// route Find takes to reach it again.
Objects Build(KyStack *p_stack) {
  p_stack->setname("S");
  KyCard *t_card = new KyCard();
  t_card->setidfield(p_stack->newid());
  p_stack->appendcard(t_card);
  KyGroup *t_group = new KyGroup();
  t_group->setidfield(p_stack->newid());
  p_stack->appendcontrol(t_group);
  EXPECT_NE(t_card->newcontrol(t_group), nullptr);
  PlainButton *t_button = new PlainButton();
  t_button->setidfield(p_stack->newid());
  t_button->setname("B");
  t_group->appendcontrol(t_button);
  return Objects{p_stack, t_card, t_group, t_button};
}

// Leaves a pointer null when the object is missing or of another class, since dynamic_cast gives
// null in both cases. The button is looked for only when there is a group, so callers must check
// before they use a result.
Objects Find(KyStack *p_stack) {
  Objects t_found{p_stack, nullptr, nullptr, nullptr};
  t_found.card = dynamic_cast<KyCard *>(p_stack->getcards());
  t_found.group = dynamic_cast<KyGroup *>(p_stack->getcontrols());
  if (t_found.group != nullptr) t_found.button = t_found.group->getchildren();
  return t_found;
}

// The numbers follow the order of kKinds: 0 stack, 1 card, 2 group, and anything else the control.
// Change both together.
KyObject *Kind(const Objects &p_objects, int p_kind) {
  switch (p_kind) {
    case 0: return p_objects.stack;
    case 1: return p_objects.card;
    case 2: return p_objects.group;
    default: return p_objects.button;
  }
}

const char *const kKinds[] = {"stack", "card", "group", "control"};

// Every feature on every kind of object, written as a stack file writes it
// (extended blocks asked for) and as a copy does (only where needed), reads
// back whole and leaves the stream at the container's closing byte.
TEST_F(ExtendedBlockTest, EveryKindOfObjectRoundTripsItsExtendedBlock) {
  // Six rows run on four kinds and two on the two control kinds, which makes 28 cases; two byte
  // orders and two save modes bring it to 112. The byte order is set before saving and stays the
  // same for the read.
  for (bool t_swap : {true, false}) {
  Kyswapbytes = t_swap;
  for (bool t_want_extended : {true, false}) {
    for (const Feature &t_feature : kFeatures) {
      for (int t_kind = 0; t_kind < 4; t_kind++) {
        if (t_feature.controls_only && t_kind < 2) continue;
        SCOPED_TRACE(std::string(kKinds[t_kind]) + ": " + t_feature.name +
                     (t_want_extended ? ", block asked for" : ", block only where needed") +
                     (t_swap ? "" : ", host byte order"));
        // A new stack for each case, so no feature applied earlier can hide a missing one.
        KyStack t_stack;
        Objects t_objects = Build(&t_stack);
        t_feature.apply(Kind(t_objects, t_kind));

        Bytes t_bytes = SaveStack(&t_stack, t_want_extended);
        Loaded t_back = LoadStack(t_bytes);
        EXPECT_EQ(t_back.status, kKyStreamDone);
        // For a record of n bytes the vector holds n + 1, so reading must stop at n. A block whose
        // length is off by even one byte moves this position or spoils the status.
        EXPECT_EQ(t_back.position, t_bytes.size() - 1);
        Objects t_read = Find(t_back.stack);
        // The read functions use the object without a null check, so they run only when every
        // object was found; otherwise the case fails in the other branch.
        if (t_back.status == kKyStreamDone && t_read.card != nullptr && t_read.group != nullptr &&
            t_read.button != nullptr) {
          EXPECT_EQ(t_feature.read(Kind(t_read, t_kind)), t_feature.expected);
          // The control is the innermost object, so its name also shows that the records before it
          // were read to their right ends.
          EXPECT_STREQ(KyNameGetCString(t_read.button->getname()), "B");
          // Written again, the stack read gives the same bytes.
          EXPECT_EQ(SaveStack(t_back.stack, t_want_extended), t_bytes);
        } else {
          ADD_FAILURE() << "the objects were not all read";
        }
        // Reached after success and failure alike, because the checks above do not leave the loop.
        delete t_back.stack;
      }
    }
  }
  }
}

// Through the file container: a file on disk, where the block lengths are
// put in place by seeking back, read by the dispatcher.
TEST_F(ExtendedBlockTest, AStackFileKeepsEveryObjectsExtendedData) {
  KyStack *t_project = new KyStack();
  t_project->setname("Project");
  t_project->setparent(Kydispatcher);
  Kydispatcher->appendstack(t_project);
  char t_template[] = "/tmp/ky_extended_block_XXXXXX";
  // mkdtemp writes the generated name over the X characters, so the template has to be a writable
  // array.
  ASSERT_NE(mkdtemp(t_template), nullptr);
  const std::string t_file = std::string(t_template) + "/s.qor";

  for (bool t_swap : {true, false}) {
    SCOPED_TRACE(t_swap ? "big-endian" : "host byte order");
    Kyswapbytes = t_swap;
    KyStack *t_stack = new KyStack();
    Objects t_objects = Build(t_stack);
    // Card, group and button each get different content, so data that lands on the wrong object is
    // noticed.
    SetProperty(t_objects.card, kKyPropertyTextSize, "17");
    SetNested(t_objects.card, "", "tree", "leaf");
    SetNested(t_objects.group, "named", "branch", "twig");
    SetProperty(t_objects.group, kKyPropertyClipsToRect, "true");
    SetProperty(t_objects.button, kKyPropertyLayerMode, "dynamic");
    t_objects.button->setscript("on mouseUp\n  beep\nend mouseUp");
    ASSERT_EQ(Kydispatcher->savestackfile(t_stack, t_file.c_str()), kKyDispatcherFileDone);
    // The original is gone before the file is read, so what is checked below comes from the disk.
    delete t_stack;

    KyStack *t_read = nullptr;
    ASSERT_EQ(Kydispatcher->loadfile(t_file.c_str(), t_read), kKyDispatcherFileDone);
    ASSERT_NE(t_read, nullptr);
    Objects t_back = Find(t_read);
    // Find sets the button only below a group, so this check covers the group as well.
    ASSERT_NE(t_back.button, nullptr);
    EXPECT_EQ(Property(t_back.card, kKyPropertyTextSize), "17");
    EXPECT_EQ(GetNested(t_back.card, "", "tree"), "leaf");
    EXPECT_EQ(GetNested(t_back.group, "named", "branch"), "twig");
    EXPECT_EQ(Property(t_back.group, kKyPropertyClipsToRect), "true");
    EXPECT_EQ(Property(t_back.button, kKyPropertyLayerMode), "dynamic");
    EXPECT_STREQ(t_back.button->getscript(), "on mouseUp\n  beep\nend mouseUp");
    // Taken off the dispatcher before it is deleted, so the dispatcher keeps no pointer to it and
    // the second pass reads the rewritten file afresh.
    Kydispatcher->removestack(t_read);
    delete t_read;
  }
  unlink(t_file.c_str());
  // rmdir removes only an empty folder, so the file has to be unlinked first.
  rmdir(t_template);
}

}  // namespace
