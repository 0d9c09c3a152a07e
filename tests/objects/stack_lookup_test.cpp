/*
 * Checks how a stack finds cards, controls, clips and other stacks by id, name, number and
 * position, and how it counts and ungroups them. The main fixture builds the same family of stacks
 * before each of its tests, and ids come from a counter, so the numbers in the case tables depend
 * on the order of creation in SetUp. Lookups share state on the stack: an id cache, the marked and
 * background filters and the current card. Checks in a test thus depend on earlier ones, since a
 * search that fills the cache can change what a later one finds.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <string>

#include "core/event_loop.h"
#include "core/names.h"
#include "objects/card.h"
#include "objects/control.h"
#include "objects/dispatcher.h"
#include "objects/group.h"
#include "objects/stack.h"
#include "objects/templates.h"
#include "script/chunk_forms.h"
#include "support/deleted_objects.h"
#include "support/script_harness.h"

namespace {

// A control of any class that has no class of its own yet.
class Widget : public KyControl {
 public:
  explicit Widget(uint32_t p_type) : m_type(p_type) {}
  uint32_t gettype() override { return m_type; }

 private:
  uint32_t m_type;
};

// The card navigation that moves the current card comes later; tests put
// it where they need it.
class TestStack : public KyStack {
 public:
  // A bare write to the field, with no check that the card belongs to the stack; callers pass one
  // of its own cards.
  void setcurrent(KyObject *p_card) { m_current_card = p_card; }
};

// A name for the length of a statement.
class Name {
 public:
  explicit Name(const char *p_text) { KyNameCreateWithCString(p_text, m_name); }
  ~Name() { KyNameRelease(m_name); }
  // Lets a temporary Name stand where a KyName pointer is wanted. The temporary lives to the end
  // of the full expression, so the pointer must not be kept beyond the call.
  operator KyName *() const { return m_name; }

 private:
  KyName *m_name = nullptr;
};

KyStringSlice Text(const char *p_text) { return KyStringSliceFromCString(p_text); }

// The fixture's main stack "Main":
//   cards   Alpha 1002, Beta 1003 (marked), Gamma 1004, Delta 1005 (marked)
//   Frame   1006, a background group on Alpha, Beta and Gamma, holding
//           field Notes 1007 and button Save 1008
//   OK      1009, a button on Alpha
//   Tools   1010, a card group on Alpha, holding button Help 1011
//   Comment 1012, a field on Beta
//   clips   audio Ding 1013, Dong 1014; video Intro 1015
// with substacks Sub (button Far 3001) and Sub2 (alt id 12, button Near
// 4001), and a second main stack Other (alt id 33, button Elsewhere 5001).
class StackLookupTest : public ::testing::Test {
 protected:
  // The order of the calls fixes the ids. The counter gives 1002 first, so the four cards take
  // 1002 to 1005, Frame and its children 1006 to 1008, OK 1009, and so on to Intro with 1015. An
  // object added in between shifts the later ids and breaks the tables that spell them out.
  void SetUp() override {
    Kydispatcher = new KyDispatcher();

    m_main = newstack("Main", Kydispatcher);
    m_alpha = newcard("Alpha", false);
    m_beta = newcard("Beta", true);
    m_gamma = newcard("Gamma", false);
    m_delta = newcard("Delta", true);

    m_frame = new KyGroup();
    // Clearing the flag makes Frame a background. Tools keeps the flag it is made with, so the
    // tests have one group of each kind.
    m_frame->setflag(false, kKyGroupFlagNotBackground);
    name(m_frame, "Frame");
    m_notes = child(m_frame, kKyObjectTypeField, "Notes");
    m_save = child(m_frame, kKyObjectTypeButton, "Save");
    place(m_frame, {m_alpha, m_beta, m_gamma});
    m_ok = control(kKyObjectTypeButton, "OK", {m_alpha});
    m_tools = new KyGroup();
    name(m_tools, "Tools");
    m_help = child(m_tools, kKyObjectTypeButton, "Help");
    place(m_tools, {m_alpha});
    m_comment = control(kKyObjectTypeField, "Comment", {m_beta});
    m_ding = clip(kKyObjectTypeAudioClip, "Ding");
    m_dong = clip(kKyObjectTypeAudioClip, "Dong");
    m_intro = clip(kKyObjectTypeVideoClip, "Intro");

    m_sub = newstack("Sub", nullptr);
    m_main->appendsubstack(m_sub);
    // The ids of controls outside Main are set by hand in ranges of their own, so a hit by id
    // tells which stack it came from.
    m_far = stackcontrol(m_sub, 3001, "Far");
    m_sub2 = newstack("Sub2", nullptr);
    m_sub2->setaltid(12);
    m_main->appendsubstack(m_sub2);
    m_near = stackcontrol(m_sub2, 4001, "Near");
    m_other = newstack("Other", m_main);
    m_other->setaltid(33);
    m_elsewhere = stackcontrol(m_other, 5001, "Elsewhere");
  }
  // The stacks go with the dispatcher, so the globals that may point at them are cleared next.
  // Objects waiting for deletion are destroyed last.
  void TearDown() override {
    delete Kydispatcher;
    Kydispatcher = nullptr;
    Kydefaultstack = Kyhomestack = nullptr;
    DestroyDeletedObjects();
  }

  // A main stack when it has a parent, else a substack to be appended.
  TestStack *newstack(const char *p_name, KyObject *p_parent) {
    TestStack *t_stack = new TestStack();
    t_stack->setname(p_name);
    if (p_parent != nullptr) {
      t_stack->setparent(p_parent);
      Kydispatcher->appendstack(t_stack);
    }
    return t_stack;
  }
  static void name(KyObject *p_object, const char *p_name) { p_object->setname(p_name); }
  KyCard *newcard(const char *p_name, bool p_marked) {
    KyCard *t_card = new KyCard();
    // Takes the id before the card is appended, so cards are numbered in the order of the calls.
    t_card->setidfield(m_main->newid());
    name(t_card, p_name);
    t_card->setmark(p_marked);
    m_main->appendcard(t_card);
    return t_card;
  }
  KyControl *child(KyGroup *p_group, uint32_t p_type, const char *p_name) {
    // The group takes its id ahead of its first child: Frame gets 1006, then Notes 1007 and Save
    // 1008. A later child finds the id set and leaves it alone.
    if (p_group->getid() == 0) p_group->setidfield(m_main->newid());
    Widget *t_child = new Widget(p_type);
    t_child->setidfield(m_main->newid());
    name(t_child, p_name);
    p_group->appendcontrol(t_child);
    return t_child;
  }
  void place(KyControl *p_control, std::initializer_list<KyCard *> p_cards) {
    // A group that already got its id from child keeps it; a control still at 0 gets the next one
    // here.
    if (p_control->getid() == 0) p_control->setidfield(m_main->newid());
    m_main->appendcontrol(p_control);
    // The control enters the stack's list once and is then put on each card given, so one object
    // can show on several cards. A failed check ends place but not SetUp.
    for (KyCard *t_card : p_cards) ASSERT_NE(t_card->newcontrol(p_control), nullptr);
  }
  KyControl *control(uint32_t p_type, const char *p_name, std::initializer_list<KyCard *> p_cards) {
    Widget *t_control = new Widget(p_type);
    name(t_control, p_name);
    place(t_control, p_cards);
    return t_control;
  }
  KyObject *clip(uint32_t p_type, const char *p_name) {
    // Appending gives the clip its id from the counter.
    Widget *t_clip = new Widget(p_type);
    name(t_clip, p_name);
    if (p_type == kKyObjectTypeAudioClip)
      m_main->appendaudioclip(t_clip);
    else
      m_main->appendvideoclip(t_clip);
    return t_clip;
  }
  // Puts a button with a fixed id straight into the stack's control list. It is on no card and
  // does not use the stack's counter.
  static KyControl *stackcontrol(KyStack *p_stack, uint32_t p_id, const char *p_name) {
    Widget *t_control = new Widget(kKyObjectTypeButton);
    t_control->setidfield(p_id);
    name(t_control, p_name);
    p_stack->appendcontrol(t_control);
    return t_control;
  }
  // Shorthand for a card search in Main. The text stays empty for forms that need none, such as
  // first or next.
  KyCard *card(uint32_t p_form, const char *p_text = "") {
    return m_main->getcard(p_form, Text(p_text), kKyObjectTypeCard);
  }

  KyScriptHarness m_harness;
  // Plain pointers that own nothing: the objects hang in the stacks, which TearDown deletes
  // through the dispatcher.
  TestStack *m_main, *m_sub, *m_sub2, *m_other;
  KyCard *m_alpha, *m_beta, *m_gamma, *m_delta;
  KyGroup *m_frame, *m_tools;
  KyControl *m_notes, *m_save, *m_ok, *m_help, *m_comment, *m_far, *m_near, *m_elsewhere;
  KyObject *m_ding, *m_dong, *m_intro;
};

// A stack of its own, with the names and lists a stack needs.
class StackIdTest : public ::testing::Test {
 protected:
  KyScriptHarness m_harness;
};

TEST_F(StackIdTest, IdsComeFromTheStacksCounter) {
  KyStack t_stack;
  // The stack's own id is the counter: newid raises it by one and returns it, so a first result of
  // 1002 means that it started at 1001. This is why other tests foretell the next id as getid() +
  // 1.
  EXPECT_EQ(t_stack.newid(), 1002u);
  EXPECT_EQ(t_stack.newid(), 1003u);
  // A counter read from a file goes on from where it stood.
  t_stack.setidfield(5000);
  EXPECT_EQ(t_stack.newid(), 5001u);
}

TEST_F(StackIdTest, ACardSearchInAStackWithoutCardsMakesOneWithTheFirstId) {
  KyStack t_stack;
  // A search with no cards to search has a side effect: it makes a card, which becomes both the
  // first and the current one. The checks that follow all expect that same card, so no second one
  // may be made.
  KyCard *t_card = t_stack.getcard(kKyChunkFormThis, Text(""), kKyObjectTypeCard);
  ASSERT_NE(t_card, nullptr);
  EXPECT_EQ(t_card->getid(), 1002u);
  EXPECT_EQ(t_stack.getcards(), t_card);
  EXPECT_EQ(t_stack.getcurrentcard(), t_card);
  EXPECT_EQ(t_stack.getcard(kKyChunkFormById, Text("1002"), kKyObjectTypeCard), t_card);
  // Only the card type is a card level.
  EXPECT_EQ(t_stack.getcard(kKyChunkFormThis, Text(""), kKyObjectTypeBackground), nullptr);
}

TEST_F(StackLookupTest, ControlsByIdUseAndFillTheCache) {
  EXPECT_EQ(m_ok->getid(), 1009u);
  EXPECT_EQ(m_main->getcontrolbyid(kKyObjectTypeButton, 1009, false), m_ok);
  // The lookup by id has left the button in the cache, so the repeated lookups below can be
  // answered from there. The type asked for still has to fit.
  EXPECT_EQ(m_main->findcachedobject(1009), m_ok);
  // The cached button answers for any control, never for a field.
  EXPECT_EQ(m_main->getcontrolbyid(kKyObjectTypeButton, 1009, false), m_ok);
  EXPECT_EQ(m_main->getcontrolbyid(kKyObjectTypeControl, 1009, false), m_ok);
  EXPECT_EQ(m_main->getcontrolbyid(kKyObjectTypeField, 1009, false), nullptr);
  EXPECT_EQ(m_main->getcontrolbyid(kKyObjectTypeGroup, 1006, false), m_frame);

  // A card in the cache is no control of any type.
  m_main->cacheobject(m_alpha);
  // The id matches and the object is cached, yet the type check has to turn it down, even for the
  // widest control type.
  EXPECT_EQ(m_main->getcontrolbyid(kKyObjectTypeControl, m_alpha->getid(), false), nullptr);
  EXPECT_EQ(m_main->getcontrolbyid(kKyObjectTypeControl, 0, false), nullptr);
  EXPECT_EQ(m_main->getcontrolbyid(kKyObjectTypeControl, 9999, false), nullptr);
}

TEST_F(StackLookupTest, GroupsAnswerForTheirChildrenByTheirOwnRulesUnlessSearchedDirectly) {
  // A group's own search reaches fields inside it, not buttons ...
  EXPECT_EQ(m_main->getcontrolbyid(kKyObjectTypeField, m_notes->getid(), false), m_notes);
  // Has to run before the direct search. Once that has cached Save, this plain lookup would find
  // it as well.
  EXPECT_EQ(m_main->getcontrolbyid(kKyObjectTypeButton, m_save->getid(), false), nullptr);
  // ... searched directly, every child is reached, at any depth.
  EXPECT_EQ(m_main->getcontrolbyid(kKyObjectTypeButton, m_save->getid(), true), m_save);
  // Passing true goes into the groups themselves: Help is a child of Tools and is found under the
  // general control type too.
  EXPECT_EQ(m_main->getcontrolbyid(kKyObjectTypeControl, m_help->getid(), true), m_help);
  EXPECT_EQ(m_main->getcontrolbyid(kKyObjectTypeGroup, m_tools->getid(), true), m_tools);
}

// The object base and the dispatcher reach controls through the same
// lookups: by id without searching groups directly (their children come from
// the cache once some direct search found them), by name through each
// control's find-by-name; only the id check of setid sees every child.
TEST_F(StackLookupTest, TheBaseAndTheDispatcherUseTheLookupRules) {
  const uint32_t t_save = m_save->getid();
  // Save lies in Frame and is not cached yet, so both plain lookups miss it. The order matters,
  // for holdsid further down changes the answer.
  EXPECT_EQ(m_main->findcontrolbyid(kKyObjectTypeButton, t_save, false), nullptr);
  EXPECT_EQ(Kydispatcher->findobjectbyid(kKyObjectTypeButton, t_save), nullptr);
  EXPECT_EQ(m_main->findcontrolbyid(kKyObjectTypeButton, m_ok->getid(), false), m_ok);
  EXPECT_EQ(Kydispatcher->findobjectbyid(kKyObjectTypeButton, 5001), m_elsewhere);

  EXPECT_TRUE(m_main->holdsid(m_help->getid()));  // in Tools
  // Finds Save inside Frame, and from then on the cache knows it. The same plain lookup that gave
  // null at the start of this test gives m_save below.
  EXPECT_TRUE(m_main->holdsid(t_save));
  EXPECT_TRUE(m_main->holdsid(m_delta->getid()));
  EXPECT_FALSE(m_main->holdsid(m_ding->getid()));  // clips are not asked
  EXPECT_FALSE(m_main->holdsid(0));
  EXPECT_FALSE(m_main->holdsid(9999));
  EXPECT_EQ(m_main->findcontrolbyid(kKyObjectTypeButton, t_save, false), m_save);
  // The two-argument form searches groups directly.
  EXPECT_EQ(m_main->getcontrolbyid(kKyObjectTypeControl, m_help->getid()), m_help);

  // "save" is found in its group although the case differs, and the full form button "OK" works
  // like the bare name. A field called Save does not exist, so the type has to fit as well as the
  // name.
  struct Case {
    uint32_t type;
    const char *name;
    KyObject *want;
  } const t_cases[] = {
      {kKyObjectTypeButton, "save", m_save},
      {kKyObjectTypeControl, "Help", m_help},
      {kKyObjectTypeButton, "button \"OK\"", m_ok},
      {kKyObjectTypeField, "Save", nullptr},
      {kKyObjectTypeButton, "Far", nullptr},  // another stack
  };
  for (const Case &t_case : t_cases) {
    // Both entry points are asked with the same cases, so they cannot drift apart in their rules.
    EXPECT_EQ(m_main->getcontrolbyname(t_case.type, Name(t_case.name)), t_case.want) << t_case.name;
    EXPECT_EQ(m_main->findcontrolbyname(t_case.type, Name(t_case.name), false), t_case.want)
        << t_case.name;
  }
  EXPECT_EQ(m_main->getcontrolbyname(kKyObjectTypeButton, nullptr), nullptr);
  EXPECT_EQ(Kydispatcher->getobjectbyname(kKyObjectTypeButton, Name("Elsewhere")), m_elsewhere);
}

TEST_F(StackLookupTest, CardsByIdUseTheCacheAndIdZeroIsTheBasesCurrentCard) {
  // The first lookup finds Gamma by searching and caches it, which isinidcache confirms; the
  // second can then be answered from the cache.
  EXPECT_EQ(m_main->getcardbyid(m_gamma->getid()), m_gamma);
  EXPECT_TRUE(m_gamma->isinidcache());
  EXPECT_EQ(m_main->getcardbyid(m_gamma->getid()), m_gamma);
  // A cached control is no card.
  EXPECT_EQ(m_main->getcontrolbyid(kKyObjectTypeButton, m_ok->getid(), false), m_ok);
  // The lookup just before put OK in the cache under 1009. A card lookup for that id must look at
  // the type and not return the button.
  EXPECT_EQ(m_main->getcardbyid(m_ok->getid()), nullptr);
  EXPECT_EQ(m_main->getcardbyid(0), nullptr);
  EXPECT_EQ(m_main->getcardbyid(9999), nullptr);
  // Asked of a control, id 0 means the current card, here Alpha. The stack's own getcardbyid gave
  // null for 0 above, so the two must not be swapped.
  EXPECT_EQ(reinterpret_cast<KyObject *>(m_ok->getcard(0)), m_alpha);
  EXPECT_EQ(reinterpret_cast<KyObject *>(m_ok->getcard(m_beta->getid())), m_beta);
}

TEST_F(StackLookupTest, ClipsTakeANewIdWhenAppended) {
  Widget *t_copy = new Widget(kKyObjectTypeAudioClip);
  t_copy->setidfield(m_ding->getid());  // a pasted copy keeps its source's id
  // Read before appending, because appending raises the counter that getid() returns.
  const uint32_t t_next = m_main->getid() + 1;
  m_main->appendaudioclip(t_copy);
  EXPECT_EQ(t_copy->getid(), t_next);
  EXPECT_EQ(t_copy->getparent(), m_main);
  EXPECT_EQ(m_main->getclipbyid(kKyObjectTypeAudioClip, t_next), t_copy);
  Widget *t_video = new Widget(kKyObjectTypeVideoClip);
  m_sub->appendvideoclip(t_video);
  // Sub's counter has just been raised for this clip, so its value and the clip's id are equal.
  // Main's counter plays no part.
  EXPECT_EQ(t_video->getid(), m_sub->getid());
  EXPECT_EQ(t_video->getparent(), m_sub);
}

// The name's text gives what findstackbyname gives: numbers are substacks,
// file names name stacks too.
TEST_F(StackLookupTest, StacksByNameTakeNumbersAndFileNames) {
  ASSERT_TRUE(m_sub2->setfilename("/tmp/stacks/sub2.qor"));
  // "2" asked of Main is its second substack. Asked of Sub, the names reach the sibling Sub2 by
  // name or by file, and Other outside the family; an unknown name gives null.
  struct Case {
    KyStack *from;
    const char *name;
    KyStack *want;
  } const t_cases[] = {
      {m_main, "2", m_sub2},
      {m_sub, "Sub2", m_sub2},
      {m_sub, "/tmp/stacks/sub2.qor", m_sub2},
      {m_sub, "Other", m_other},  // through the dispatcher
      {m_sub2, "stack \"Main\"", m_main},
      {m_main, "Nowhere", nullptr},
  };
  for (const Case &t_case : t_cases) {
    EXPECT_EQ(t_case.from->findstackbyname(Name(t_case.name)), t_case.want) << t_case.name;
  }
  // The cast picks the overload that takes a name, as there is another one for text.
  EXPECT_EQ(m_main->findstackbyname(static_cast<KyName *>(nullptr)), nullptr);
}

TEST_F(StackLookupTest, ObjectsByIdAreFoundInTheFamilyThenThroughTheDispatcher) {
  struct Case {
    KyStack *from;
    uint32_t type, id;
    KyObject *want;
  } const t_cases[] = {
      {m_main, kKyObjectTypeButton, 1009, m_ok},
      {m_main, kKyObjectTypeButton, 3001, m_far},  // a substack
      {m_sub2, kKyObjectTypeButton, 3001, m_far},  // a sibling, through the main stack
      {m_sub, kKyObjectTypeControl, 4001, m_near},
      {m_sub, kKyObjectTypeButton, 1009, m_ok},  // the main stack
      {m_main, kKyObjectTypeButton, 5001, m_elsewhere},  // another main stack
      {m_main, kKyObjectTypeAudioClip, 1014, m_dong},
      {m_sub, kKyObjectTypeVideoClip, 1015, m_intro},
      {m_main, kKyObjectTypeAudioClip, 1015, nullptr},  // a video clip
      {m_main, kKyObjectTypeCard, 1002, nullptr},  // cards are no objects of this search
      {m_main, kKyObjectTypeControl, 0, nullptr},
      {m_main, kKyObjectTypeControl, 7777, nullptr},
  };
  for (const Case &t_case : t_cases)
    EXPECT_EQ(t_case.from->findobjectbyid(t_case.type, t_case.id), t_case.want) << t_case.id;
  // The family search ends with Main and its substacks, so Elsewhere in Other stays out of reach;
  // findobjectbyid found it by going on to the dispatcher.
  EXPECT_EQ(m_sub->findinfamilybyid(kKyObjectTypeButton, 5001), nullptr);
}

TEST_F(StackLookupTest, ObjectsByNameOrNumber) {
  // A button named like a number no object has as its id.
  KyControl *t_number = control(kKyObjectTypeButton, "777", {m_gamma});
  // Digits are tried as an id, so "1009" gives OK, while other text is matched by name without
  // regard to case. The type narrows the result: the audio clip Ding is no video clip, and the
  // button OK is no field.
  struct Case {
    KyStack *from;
    uint32_t type;
    const char *text;
    KyObject *want;
  } const t_cases[] = {
      {m_main, kKyObjectTypeButton, "1009", m_ok},
      {m_main, kKyObjectTypeButton, "ok", m_ok},
      {m_main, kKyObjectTypeButton, "777", t_number},
      {m_main, kKyObjectTypeControl, "Far", m_far},
      {m_sub2, kKyObjectTypeButton, "Far", m_far},
      {m_sub, kKyObjectTypeButton, "Elsewhere", m_elsewhere},
      {m_sub, kKyObjectTypeAudioClip, "ding", m_ding},
      {m_main, kKyObjectTypeVideoClip, "Ding", nullptr},
      {m_main, kKyObjectTypeField, "OK", nullptr},
      {m_main, kKyObjectTypeButton, "Nowhere", nullptr},
  };
  for (const Case &t_case : t_cases)
    EXPECT_EQ(t_case.from->getobjectbyname(t_case.type, Name(t_case.text)), t_case.want) << t_case.text;
  EXPECT_EQ(m_main->getclipbyname(kKyObjectTypeAudioClip, Name("Dong")), m_dong);
  EXPECT_EQ(m_main->getclipbyid(kKyObjectTypeVideoClip, 1015), m_intro);
  EXPECT_EQ(m_main->getobjectbyname(kKyObjectTypeButton, nullptr), nullptr);
}

TEST_F(StackLookupTest, StacksMatchByNameFileNameAndId) {
  ASSERT_TRUE(m_main->setfilename("/tmp/stacks/main.qor"));
  EXPECT_TRUE(m_main->matchesname(kKyObjectTypeStack, Text("main")));
  EXPECT_TRUE(m_main->matchesname(kKyObjectTypeStack, Text("stack \"Main\"")));
  EXPECT_TRUE(m_main->matchesname(kKyObjectTypeStack, Text("/tmp/stacks/main.qor")));
  EXPECT_FALSE(m_main->matchesname(kKyObjectTypeCard, Text("Main")));
  // A beginning of the name is not enough; the whole name has to match.
  EXPECT_FALSE(m_main->matchesname(kKyObjectTypeStack, Text("Mai")));

  EXPECT_TRUE(m_main->matchesid(kKyObjectTypeStack, m_main->getid(), false));
  // 12 is Sub2's alt id and not its id. It counts only when the last argument is true, as the next
  // check shows.
  EXPECT_FALSE(m_sub2->matchesid(kKyObjectTypeStack, 12, false));
  EXPECT_TRUE(m_sub2->matchesid(kKyObjectTypeStack, 12, true));
  EXPECT_FALSE(m_sub->matchesid(kKyObjectTypeStack, 0, true));  // no alt id
  EXPECT_FALSE(m_main->matchesid(kKyObjectTypeCard, m_main->getid(), false));
}

TEST_F(StackLookupTest, SubstacksAndStacksByNameNumberAndAltId) {
  // From Main, "1" and "2" are Sub and Sub2, while "0" and "3" fall outside the two. A name asked
  // of a substack is looked for in the whole family, so Sub finds Sub2 and Sub2 finds Main.
  struct Case {
    KyStack *from;
    const char *text;
    KyStack *want;
  } const t_cases[] = {
      {m_main, "Main", m_main}, {m_main, "1", m_sub},     {m_main, "2", m_sub2},  {m_main, "3", nullptr},
      {m_main, "0", nullptr},   {m_sub, "Sub2", m_sub2},  {m_sub2, "main", m_main}, {m_sub, "Sub", m_sub},
      // A number on a substack stays there: it has no substacks.
      {m_sub, "1", nullptr},    {m_main, "Other", nullptr},
  };
  for (const Case &t_case : t_cases)
    EXPECT_EQ(t_case.from->findsubstackbyname(Text(t_case.text)), t_case.want) << t_case.text;

  // Where findsubstackbyname gave null for Other, this search goes on past the family.
  EXPECT_EQ(m_sub->findstackbyname(Text("Other")), m_other);
  EXPECT_EQ(m_sub->findstackbyname(Text("Sub2")), m_sub2);
  EXPECT_EQ(m_sub->findstackbyname(Text("Nowhere")), nullptr);

  EXPECT_EQ(m_sub->findsubstackbyaltid(12), m_sub2);
  EXPECT_EQ(m_main->findsubstackbyaltid(12), m_sub2);
  // 33 belongs to Other, outside the family. findstackbyaltid below finds it, and 0 matches
  // nothing in either search, as it stands for no alt id.
  EXPECT_EQ(m_main->findsubstackbyaltid(33), nullptr);
  EXPECT_EQ(m_sub->findsubstackbyaltid(0), nullptr);
  EXPECT_EQ(m_sub->findstackbyaltid(33), m_other);
  EXPECT_EQ(m_sub->findstackbyaltid(0), nullptr);
}

TEST_F(StackLookupTest, StacksThroughTheStackFilesList) {
  char t_folder[] = "/tmp/ky_stack_lookup_XXXXXX";
  ASSERT_NE(mkdtemp(t_folder), nullptr);
  std::string t_path = std::string(t_folder) + "/files.ky";
  // The unnamed stream closes at the end of the statement, so the whole file is on disk before the
  // stack is looked up.
  std::ofstream(t_path) << "script \"Files\"\non go\nend go\n";
  // The list has one entry per line, a stack name and a path joined by a comma. The second entry
  // names a file that does not exist.
  ASSERT_TRUE(m_main->setstackfiles(("Files," + t_path + "\nMissing," + t_folder + "/none.ky").c_str()));

  KyStack *t_loaded = m_main->findstackthroughfiles(Name("Files"));
  ASSERT_NE(t_loaded, nullptr);
  EXPECT_STREQ(KyNameGetCString(t_loaded->getname()), "Files");
  // The busy cursor must be off again after a load, and the same check follows the load that
  // fails.
  EXPECT_FALSE(Kybusycursor);
  EXPECT_EQ(m_main->findstackthroughfiles(Name("Missing")), nullptr);
  EXPECT_FALSE(Kybusycursor);
  // A name with no entry in the list gives null, just like an entry whose file is missing.
  EXPECT_EQ(m_main->findstackthroughfiles(Name("Unlisted")), nullptr);

  // The file goes first, because rmdir removes empty folders only.
  unlink(t_path.c_str());
  rmdir(t_folder);
}

TEST_F(StackLookupTest, CountsFollowTheFiltersAndStopAtTheGivenObject) {
  EXPECT_EQ(m_main->count(kKyObjectTypeStack, nullptr), 2);
  // With an object given, the count ends at it and includes it, which makes it the object's
  // number: Sub is 1, as Frame is among the groups and Gamma is 3 among the cards.
  EXPECT_EQ(m_main->count(kKyObjectTypeStack, m_sub), 1);
  EXPECT_EQ(m_main->count(kKyObjectTypeAudioClip, nullptr), 2);
  EXPECT_EQ(m_main->count(kKyObjectTypeVideoClip, nullptr), 1);
  // Both groups count, although Tools is not flagged as a background.
  EXPECT_EQ(m_main->count(kKyObjectTypeBackground, nullptr), 2);
  EXPECT_EQ(m_main->count(kKyObjectTypeBackground, m_frame), 1);
  // Other types count on the current card (Alpha): Notes in Frame.
  EXPECT_EQ(m_main->count(kKyObjectTypeField, nullptr), 1);

  EXPECT_EQ(m_main->count(kKyObjectTypeCard, nullptr), 4);
  EXPECT_EQ(m_main->count(kKyObjectTypeCard, m_gamma), 3);
  m_main->setmarkedonly();
  // Beta and Delta are marked, so 2 pass. Up to Gamma there is just Beta, which gives 1, even
  // though Gamma itself does not pass.
  EXPECT_EQ(m_main->count(kKyObjectTypeCard, nullptr), 2);
  EXPECT_EQ(m_main->count(kKyObjectTypeCard, m_gamma), 1);
  m_main->setbackgroundfilter(m_frame);
  // The filter reads back as the group's id, with 0 for none. Frame is on Alpha, Beta and Gamma;
  // together with the marks that leaves Beta alone, and without them all three.
  EXPECT_EQ(m_main->getbackgroundfilter(), m_frame->getid());
  EXPECT_EQ(m_main->count(kKyObjectTypeCard, nullptr), 1);
  m_main->clearmarkedonly();
  EXPECT_EQ(m_main->count(kKyObjectTypeCard, nullptr), 3);
  m_main->clearbackgroundfilter();
  EXPECT_EQ(m_main->getbackgroundfilter(), 0u);
  EXPECT_EQ(m_main->count(kKyObjectTypeCard, nullptr), 4);
}

TEST_F(StackLookupTest, CardsByEveryForm) {
  m_gamma->setaltid(77);
  // Alpha is the current card, so next is Beta and previous wraps round to Delta. The middle of
  // four is the third, Gamma. By id, an alt id such as 77 works too, but the id of a button does
  // not. By expression, digits count from 1, so "2" is Beta while "0" and "9" give null.
  struct Case {
    uint32_t form;
    const char *text;
    KyCard *want;
  } const t_cases[] = {
      {kKyChunkFormThis, "", m_alpha},
      {kKyChunkFormByExpression, "WINDOW", m_alpha},
      {kKyChunkFormFirst, "", m_alpha},
      {kKyChunkFormThird, "", m_gamma},
      {kKyChunkFormFifth, "", nullptr},
      {kKyChunkFormLast, "", m_delta},
      {kKyChunkFormMiddle, "", m_gamma},
      {kKyChunkFormNext, "", m_beta},
      {kKyChunkFormPrevious, "", m_delta},
      {kKyChunkFormById, "1004", m_gamma},
      {kKyChunkFormById, "77", m_gamma},
      {kKyChunkFormById, "1009", nullptr},
      {kKyChunkFormById, "Gamma", nullptr},
      {kKyChunkFormById, "0", nullptr},
      {kKyChunkFormByExpression, "2", m_beta},
      {kKyChunkFormByExpression, "0", nullptr},
      {kKyChunkFormByExpression, "9", nullptr},
      {kKyChunkFormByExpression, "gamma", m_gamma},
      {kKyChunkFormByExpression, "Nowhere", nullptr},
      {kKyChunkFormOrdinal, "", nullptr},
  };
  for (const Case &t_case : t_cases)
    EXPECT_EQ(card(t_case.form, t_case.text), t_case.want) << t_case.form << " " << t_case.text;
}

TEST_F(StackLookupTest, CardOrdinalsAndNamesCountOnlyCardsThatPassTheFilters) {
  m_main->setmarkedonly();
  // With Beta and Delta marked, first, second and the number 1 count those two alone, and a third
  // does not exist. Gamma is missed both by name and by its id 1004, as it is not marked.
  struct Case {
    uint32_t form;
    const char *text;
    KyCard *want;
  } const t_cases[] = {
      {kKyChunkFormThis, "", m_alpha},  // the current card, filters or not
      {kKyChunkFormFirst, "", m_beta},
      {kKyChunkFormSecond, "", m_delta},
      {kKyChunkFormThird, "", nullptr},
      {kKyChunkFormLast, "", m_delta},
      {kKyChunkFormNext, "", m_beta},
      {kKyChunkFormPrevious, "", m_delta},
      {kKyChunkFormByExpression, "1", m_beta},
      {kKyChunkFormByExpression, "Gamma", nullptr},
      {kKyChunkFormById, "1004", nullptr},
      // The current card answers for its id without the filters.
      {kKyChunkFormById, "1002", m_alpha},
  };
  for (const Case &t_case : t_cases)
    EXPECT_EQ(card(t_case.form, t_case.text), t_case.want) << t_case.form << " " << t_case.text;

  // With the background filter only Beta passes both.
  m_main->setbackgroundfilter(m_frame);
  // Frame's cards are Alpha, Beta and Gamma, and the marked ones Beta and Delta. Beta alone is in
  // both, so it is first and last at once.
  EXPECT_EQ(card(kKyChunkFormFirst), m_beta);
  EXPECT_EQ(card(kKyChunkFormLast), m_beta);
  EXPECT_EQ(card(kKyChunkFormByExpression, "Delta"), nullptr);
}

TEST_F(StackLookupTest, NextAndPreviousWrapAndStopAtTheCurrentCard) {
  m_main->setcurrent(m_delta);
  EXPECT_EQ(card(kKyChunkFormNext), m_alpha);
  m_main->setmarkedonly();
  // From Delta the walk wraps to Alpha, passes over it as unmarked and stops at Beta. Going back
  // it passes over Gamma and reaches Beta as well.
  EXPECT_EQ(card(kKyChunkFormNext), m_beta);
  EXPECT_EQ(card(kKyChunkFormPrevious), m_beta);
  // The current card is the only one that passes: none is next.
  m_beta->setmark(false);
  // Delta is still marked, but it is where the walk began. Coming back to it ends the search with
  // null instead of giving the current card as its own neighbour.
  EXPECT_EQ(card(kKyChunkFormNext), nullptr);
  EXPECT_EQ(card(kKyChunkFormPrevious), nullptr);
}

TEST_F(StackLookupTest, AnyCardIsOneThatPasses) {
  // The choice may differ from call to call, so the loop checks that no result falls outside the
  // cards allowed. It does not show that each of them turns up.
  for (int i = 0; i < 50; i++) {
    KyCard *t_card = card(kKyChunkFormAny);
    EXPECT_TRUE(t_card == m_alpha || t_card == m_beta || t_card == m_gamma || t_card == m_delta);
  }
  m_main->setmarkedonly();
  for (int i = 0; i < 50; i++) {
    KyCard *t_card = card(kKyChunkFormAny);
    EXPECT_TRUE(t_card == m_beta || t_card == m_delta);
  }
  m_beta->setmark(false);
  m_delta->setmark(false);
  // With no marked card left there is nothing to choose from, and the answer has to be null.
  EXPECT_EQ(card(kKyChunkFormAny), nullptr);
}

TEST_F(StackLookupTest, BackgroundsByEveryForm) {
  m_tools->setaltid(55);
  // The ordinal forms count both groups, so Tools is second, last and also middle of the two.
  // Help, with the id 1011, is a button and is found neither by id nor by name.
  struct Case {
    uint32_t form;
    const char *text;
    KyGroup *want;
  } const t_cases[] = {
      {kKyChunkFormThis, "", m_frame},  // Tools is no background
      {kKyChunkFormFirst, "", m_frame},
      {kKyChunkFormSecond, "", m_tools},
      {kKyChunkFormThird, "", nullptr},
      {kKyChunkFormLast, "", m_tools},
      {kKyChunkFormMiddle, "", m_tools},
      {kKyChunkFormById, "1010", m_tools},
      {kKyChunkFormById, "55", m_tools},
      {kKyChunkFormById, "1011", nullptr},
      {kKyChunkFormByExpression, "frame", m_frame},
      {kKyChunkFormByExpression, "2", m_tools},
      {kKyChunkFormByExpression, "0", nullptr},
      {kKyChunkFormByExpression, "Help", nullptr},
  };
  for (const Case &t_case : t_cases)
    EXPECT_EQ(m_main->getbackground(t_case.form, Text(t_case.text), kKyObjectTypeGroup), t_case.want)
        << t_case.form << " " << t_case.text;
  // Asking for the card type gives null even though the form alone would fit Frame.
  EXPECT_EQ(m_main->getbackground(kKyChunkFormFirst, Text(""), kKyObjectTypeCard), nullptr);
  for (int i = 0; i < 20; i++) {
    KyGroup *t_group = m_main->getbackground(kKyChunkFormAny, Text(""), kKyObjectTypeGroup);
    EXPECT_TRUE(t_group == m_frame || t_group == m_tools);
  }
  // Sub holds a button but no group, so even first finds nothing.
  EXPECT_EQ(m_sub->getbackground(kKyChunkFormFirst, Text(""), kKyObjectTypeGroup), nullptr);
}

TEST_F(StackLookupTest, ClipsByEveryForm) {
  // There is no current clip to start from, so next and previous give null. Numbers count within
  // one type: "2" is Dong and "3" is past the end, although a video clip exists. The id 1015 and
  // the name Ding fail when asked under the other clip type.
  struct Case {
    uint32_t type, form;
    const char *text;
    KyObject *want;
  } const t_cases[] = {
      {kKyObjectTypeAudioClip, kKyChunkFormFirst, "", m_ding},
      {kKyObjectTypeAudioClip, kKyChunkFormSecond, "", m_dong},
      {kKyObjectTypeAudioClip, kKyChunkFormThird, "", nullptr},
      {kKyObjectTypeAudioClip, kKyChunkFormLast, "", m_dong},
      {kKyObjectTypeAudioClip, kKyChunkFormMiddle, "", m_dong},
      {kKyObjectTypeAudioClip, kKyChunkFormNext, "", nullptr},
      {kKyObjectTypeAudioClip, kKyChunkFormPrevious, "", nullptr},
      {kKyObjectTypeAudioClip, kKyChunkFormOrdinal, "", nullptr},
      {kKyObjectTypeAudioClip, kKyChunkFormById, "1014", m_dong},
      {kKyObjectTypeAudioClip, kKyChunkFormById, "1015", nullptr},
      {kKyObjectTypeAudioClip, kKyChunkFormByExpression, "2", m_dong},
      {kKyObjectTypeAudioClip, kKyChunkFormByExpression, "3", nullptr},
      {kKyObjectTypeAudioClip, kKyChunkFormByExpression, "0", nullptr},
      {kKyObjectTypeAudioClip, kKyChunkFormByExpression, "ding", m_ding},
      {kKyObjectTypeAudioClip, kKyChunkFormByExpression, "audioClip \"Dong\"", m_dong},
      {kKyObjectTypeVideoClip, kKyChunkFormFirst, "", m_intro},
      {kKyObjectTypeVideoClip, kKyChunkFormByExpression, "Ding", nullptr},
  };
  for (const Case &t_case : t_cases)
    EXPECT_EQ(m_main->getchildbyordinal(t_case.form, Text(t_case.text), t_case.type), t_case.want)
        << t_case.form << " " << t_case.text;
  for (int i = 0; i < 20; i++) {
    KyObject *t_clip = m_main->getchildbyordinal(kKyChunkFormAny, Text(""), kKyObjectTypeAudioClip);
    EXPECT_TRUE(t_clip == m_ding || t_clip == m_dong);
  }
  EXPECT_EQ(m_sub->getchildbyordinal(kKyChunkFormFirst, Text(""), kKyObjectTypeAudioClip), nullptr);
}

TEST_F(StackLookupTest, CardsHoldObjectsAndAreFoundById) {
  // The card's id comes first and the object's second. OK is on Alpha and not on Beta, and Comment
  // is on Beta.
  EXPECT_TRUE(m_main->cardhasobject(m_alpha->getid(), m_ok->getid()));
  EXPECT_FALSE(m_main->cardhasobject(m_beta->getid(), m_ok->getid()));
  EXPECT_TRUE(m_main->cardhasobject(m_beta->getid(), m_comment->getid()));
  // An unknown card id asks the current card.
  EXPECT_TRUE(m_main->cardhasobject(9999, m_ok->getid()));
  EXPECT_EQ(m_main->findcard(1003), m_beta);
  // 1009 is the id of a button, and findcard looks at cards alone.
  EXPECT_EQ(m_main->findcard(1009), nullptr);
}

TEST_F(StackLookupTest, MenuOwnersKeepTheirOrder) {
  ASSERT_TRUE(m_main->addmenuowner(m_ok));
  ASSERT_TRUE(m_main->addmenuowner(m_save));
  ASSERT_TRUE(m_main->addmenuowner(m_help));
  m_main->removemenuowner(m_save);
  // Comment was not added, so removing it has to leave the list as it is.
  m_main->removemenuowner(m_comment);
  // A fatal check, because the lookups by index below need both entries. Taking Save out of the
  // middle moves Help from index 2 to 1.
  ASSERT_EQ(m_main->getmenuownercount(), 2);
  EXPECT_EQ(m_main->getmenuowner(0), m_ok);
  EXPECT_EQ(m_main->getmenuowner(1), m_help);
  // The stack's destructor tells its owners; they leave first here.
  m_main->removemenuowner(m_ok);
  m_main->removemenuowner(m_help);
  EXPECT_EQ(m_main->getmenuownercount(), 0);
}

TEST_F(StackLookupTest, UngroupingRepairsDuplicateIdsAndPutsTheChildrenInPlace) {
  // Tools holds Help and a button with OK's id; Comment follows Tools in
  // the control list.
  KyControl *t_twin = child(m_tools, kKyObjectTypeButton, "Twin");
  // Overwrites the id that child took from the counter, so two buttons now share 1009. Doing it
  // this way leaves the counter at 1016, and the repair has to give 1017.
  t_twin->setidfield(m_ok->getid());
  uint32_t t_next_id = m_main->getid() + 1;
  // Put in the cache so that the test can see ungroup take Help out of it again.
  m_main->cacheobject(m_help);

  testing::internal::CaptureStderr();
  m_main->ungroup(m_tools);
  std::string t_errors = testing::internal::GetCapturedStderr();

  // An exact match: one clash gives one line on stderr. Help keeps its id 1011, as nothing else
  // uses it.
  EXPECT_EQ(t_errors, "ERROR: found duplicate id " + std::to_string(m_ok->getid()) + "\n");
  EXPECT_EQ(t_twin->getid(), t_next_id);
  EXPECT_EQ(m_help->getid(), 1011u);
  EXPECT_FALSE(m_help->isinidcache());
  // The children stand where the group stood, on the current card, selected.
  KyObject *t_order[] = {m_frame, m_ok, m_help, t_twin, m_comment};
  KyObject *t_control = m_main->getcontrols();
  for (KyObject *t_want : t_order) {
    EXPECT_EQ(t_control, t_want) << KyNameGetCString(t_want->getname());
    t_control = static_cast<KyObject *>(t_control->next());
  }
  // After five steps the ring is back at its head, which proves that the list holds these five
  // controls and no more; Tools is gone from it.
  EXPECT_EQ(t_control, m_main->getcontrols());
  EXPECT_EQ(m_tools->peekchildren(), nullptr);
  // Layer 0 means that a control is not on the card. The group has left Alpha, and both children
  // have a layer of their own there.
  EXPECT_EQ(m_alpha->getlayer(m_tools), 0u);
  EXPECT_NE(m_alpha->getlayer(m_help), 0u);
  EXPECT_NE(m_alpha->getlayer(t_twin), 0u);
  EXPECT_TRUE(m_help->getstate(kKyObjectStateSelected));
  EXPECT_TRUE(t_twin->getstate(kKyObjectStateSelected));
  EXPECT_EQ(m_help->getparent(), m_main);
  // The group waits, empty and with the stack as parent, for the next
  // group command to give it children again.
  EXPECT_TRUE(Kyobjectstodelete.empty());
  // Taking the group removes it from those waiting, so it is added again on the next line to leave
  // things as ungroup did.
  EXPECT_EQ(KyUngroupedGroupsTake(m_main), m_tools);
  KyUngroupedGroupsAdd(m_tools);
  EXPECT_EQ(m_tools->getparent(), m_main);
  // The twin is now a control of the stack itself, so the plain lookup finds it under its new id
  // without searching groups.
  EXPECT_EQ(m_main->getcontrolbyid(kKyObjectTypeButton, t_next_id, false), t_twin);
}

TEST_F(StackLookupTest, UngroupingAGroupTheCurrentCardDoesNotShowChangesNothing) {
  KyGroup *t_group = new KyGroup();
  name(t_group, "Elsewhere");
  KyControl *t_child = child(t_group, kKyObjectTypeButton, "Inside");
  // The group goes on Beta while Alpha is the current card, so ungroup finds no group to open on
  // the card shown.
  place(t_group, {m_beta});
  m_main->ungroup(t_group);
  // The group still holds its child and can still be found in the stack, so the call must give up
  // before it changes anything.
  EXPECT_EQ(t_group->peekchildren(), t_child);
  EXPECT_EQ(m_main->getcontrolbyid(kKyObjectTypeGroup, t_group->getid(), false), t_group);
  EXPECT_TRUE(Kyobjectstodelete.empty());
  // A nested group is not in the control list: nothing happens either.
  KyGroup *t_nested = new KyGroup();
  t_nested->setidfield(m_main->newid());
  m_frame->appendcontrol(t_nested);
  m_main->ungroup(t_nested);
  // The nested group still belongs to Frame, so it was neither moved nor emptied into the stack.
  EXPECT_EQ(t_nested->getparent(), m_frame);
  EXPECT_TRUE(Kyobjectstodelete.empty());
}

}  // namespace
