/*
 * Builds stacks, cards, groups and small test controls in memory and checks how a card orders,
 * draws, finds, messages, saves, loads, clones and deletes what is on it. The fixture creates the
 * dispatcher, screen and default stack that the objects reach through globals, and takes them down
 * in a fixed order. Its helpers register a control with the stack first and then put a reference
 * to it on a card, so one group can appear on several cards. Scripts append to the global gLog as
 * their handlers run, and the tests compare that text to see which objects got a message and in
 * what order. The record tests work on byte vectors, and two tests use a real file in a temporary
 * directory.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "builtins/control.h"
#include "builtins/put.h"
#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/event_loop.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/screen.h"
#include "core/screen_services.h"
#include "core/stream.h"
#include "core/typed_io.h"
#include "core/variable.h"
#include "objects/card.h"
#include "objects/control.h"
#include "objects/custom_properties.h"
#include "objects/dispatcher.h"
#include "objects/group.h"
#include "objects/message_path.h"
#include "objects/object_hooks.h"
#include "objects/object_record.h"
#include "objects/stack.h"
#include "script/chunk_forms.h"
#include "support/file_bytes.h"
#include "support/recording_context.h"
#include "support/script_harness.h"
#include "support/stream_bytes.h"
#include "support/test_text.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A control that draws its name, so the drawing order can be read back.
class Probe : public KyControl {
 public:
  // Reporting the graphic type lets the lookup and count tests ask for graphics and get probes,
  // told apart from groups.
  uint32_t gettype() override { return kKyObjectTypeGraphic; }
  const char *gettypename() override { return "graphic"; }
  // The rectangle and flags are ignored: the output is one drawtext call holding the name, which
  // the layer test picks out of the recorded lines. The name must be set before drawing, as the
  // helpers that make probes do.
  void draw(KyDrawContext *p_context, const KyRectangle &, bool, bool) override {
    const char *t_name = KyNameGetCString(getname());
    p_context->drawtext(0, 0, t_name, static_cast<uint32_t>(strlen(t_name)), nullptr, false, false);
  }
};

// Gives "-" both for a null object and for one without a name, so a reference that leads to no
// object still shows up in a list of layers.
std::string NameOf(KyObject *p_object) {
  return p_object != nullptr && p_object->getname() != nullptr ? KyNameGetCString(p_object->getname()) : "-";
}

// A handler that logs "who:message " and then runs p_tail.
std::string Logger(const std::string &p_who, const std::string &p_message, const std::string &p_tail = "") {
  // The entry ends in a space, so successive handlers give "top:ping card:ping ". The tail runs
  // after the put, so a handler that passes or fails has already logged itself: with the tail
  // "pass ping", the card logs "card:ping " and then hands the message on.
  return "on " + p_message + "\nglobal gLog\nput \"" + p_who + ":" + p_message + " \" after gLog\n" + p_tail +
         "\nend " + p_message + "\n";
}

// Supplies the globals, one main stack and the helpers that fill it. The helpers work on whatever
// m_stack points to, so a test can switch to another stack by assigning that field.
class CardTest : public ::testing::Test {
 protected:
  // The dispatcher has to exist before newstack, which uses it as the parent and appends to its
  // list. The statements are registered first because the scripts of the tests need them to parse
  // and run.
  void SetUp() override {
    KyControlRegisterStatements();
    KyPutRegisterStatements();
    m_screen = new KyScreen;
    Kyscreen = m_screen;
    Kystackfileversion = 5500;
    Kyswapbytes = true;
    Kydispatcher = new KyDispatcher();
    m_stack = newstack("Main");
    Kydefaultstack = m_stack;
    m_harness.setglobal("gLog", "");
  }

  // Cards are closed while the dispatcher and screen still exist, then the dispatcher goes, and
  // the screen after it. The globals are reset so that the next test does not start with pointers
  // to deleted objects.
  void TearDown() override {
    for (KyStack *t_stack = Kydispatcher->getstacks(); t_stack != nullptr;) {
      closecards(t_stack);
      // The stacks form a ring, so the walk steps on first and stops when it is back at the head.
      // With no stacks the loop body does not run.
      t_stack = static_cast<KyStack *>(t_stack->next());
      if (t_stack == Kydispatcher->getstacks()) break;
    }
    delete Kydispatcher;
    Kydispatcher = nullptr;
    Kydefaultstack = Kyhomestack = nullptr;
    Kyscreen = nullptr;
    delete m_screen;
    Kyerrorobject = nullptr;
    Kytarget = nullptr;
    Kyrelayergroupedcontrols = false;
    // Names made by name() are released last, after the objects that were sent them are gone.
    for (KyName *t_name : m_names) KyNameRelease(t_name);
  }

  // A card may have been opened more than once, so each is closed until it reports that it is not
  // open. The ring is walked with the test at the end, since a test at the start would stop at the
  // first card; a stack without cards returns early.
  static void closecards(KyStack *p_stack) {
    KyObject *t_cards = p_stack->getcards();
    if (t_cards == nullptr) return;
    KyObject *t_card = t_cards;
    do {
      while (t_card->isopen()) t_card->close();
      t_card = static_cast<KyObject *>(t_card->next());
    } while (t_card != t_cards);
  }

  // The new stack goes into the dispatcher's list but does not become m_stack or the default
  // stack; the caller assigns those where it needs them.
  KyStack *newstack(const char *p_name) {
    KyStack *t_stack = new KyStack();
    t_stack->setname(p_name);
    t_stack->setparent(Kydispatcher);
    Kydispatcher->appendstack(t_stack);
    return t_stack;
  }

  // The card joins m_stack at the end of its cards and takes its id from that stack, so ids do not
  // clash within it. Without an argument the card stays unnamed.
  KyCard *addcard(const char *p_name = nullptr) {
    KyCard *t_card = new KyCard();
    if (p_name != nullptr) t_card->setname(p_name);
    t_card->setidfield(m_stack->newid());
    m_stack->appendcard(t_card);
    return t_card;
  }

  // Name, id and rectangle are set before the control is handed over, because the card refers to
  // its controls by id. The stack gets the control first, then newcontrol puts a reference on top
  // of the card's layers. With a null card the control stays with the stack alone.
  template <typename T>
  T *place(KyCard *p_card, T *p_control, const char *p_name, KyRectangle p_rect) {
    p_control->setname(p_name);
    p_control->setidfield(m_stack->newid());
    p_control->setrect(p_rect);
    m_stack->appendcontrol(p_control);
    if (p_card != nullptr) p_card->newcontrol(p_control);
    return p_control;
  }
  Probe *probe(KyCard *p_card, const char *p_name, KyRectangle p_rect = KyRectangle{0, 0, 10, 10}) {
    return place(p_card, new Probe(), p_name, p_rect);
  }
  // The flag is stored in the negative: a background group has it cleared, a card's own group has
  // it set. It is set before place() so that the card already sees the right kind of group when it
  // takes it in.
  KyGroup *group(KyCard *p_card, const char *p_name, bool p_background) {
    KyGroup *t_group = new KyGroup();
    t_group->setflag(!p_background, kKyGroupFlagNotBackground);
    return place(p_card, t_group, p_name, KyRectangle{0, 0, 10, 10});
  }
  // A child is appended to the group, not to the stack or the card, so the card holds no reference
  // to it and layers() does not list it. Its id still comes from m_stack.
  Probe *child(KyGroup *p_group, const char *p_name) {
    Probe *t_child = new Probe();
    t_child->setname(p_name);
    t_child->setidfield(m_stack->newid());
    t_child->setrect(KyRectangle{0, 0, 10, 10});
    p_group->appendcontrol(t_child);
    return t_child;
  }

  // Lists the names from the bottom layer to the top, joined by single spaces. The references form
  // a ring, so the loop ends on returning to the head; a card without references gives an empty
  // string.
  static std::string layers(KyCard *p_card) {
    std::string t_out;
    KyObjectPointer *t_head = p_card->getobjects();
    if (t_head == nullptr) return t_out;
    KyObjectPointer *t_ref = t_head;
    do {
      if (!t_out.empty()) t_out += " ";
      t_out += NameOf(t_ref->getobjectref());
      t_ref = static_cast<KyObjectPointer *>(t_ref->next());
    } while (t_ref != t_head);
    return t_out;
  }

  // The fixture keeps the name until TearDown, so callers pass it on and need not release it.
  KyName *name(const char *p_text) {
    KyName *t_name = nullptr;
    KyNameCreateWithCString(p_text, t_name);
    m_names.push_back(t_name);
    return t_name;
  }
  KyExecStatus send(KyObject *p_target, const char *p_message) {
    return p_target->message(name(p_message), nullptr, true, false, false);
  }
  std::string log() { return m_harness.global("gLog"); }

  // A failing getprop gives the text "<error>" and leaves its entries in the error list, so a
  // table can mix readable and unreadable properties and the codes can be checked afterwards with
  // execerrors().
  std::string prop(KyObject *p_object, KyPropertyCode p_which) {
    KyEvalContext t_value;
    if (p_object->getprop(0, p_which, t_value, false) != kKyExecStatusNormal) return "<error>";
    return Text(t_value.getstring());
  }
  // The value is passed as text, as a script would give it, so the property's own parsing of
  // booleans, numbers and words is tested too.
  KyExecStatus setprop(KyObject *p_object, KyPropertyCode p_which, const char *p_text) {
    KyEvalContext t_value;
    t_value.copycstring(p_text);
    return p_object->setprop(0, p_which, t_value, false);
  }
  static std::string result() { return Text(Kyresult->getvalue().getstring()); }
  // Reading also clears the list, so each check sees the errors raised since the one before.
  // Calling it and dropping the result is a way to discard errors that are of no interest.
  std::string execerrors() {
    std::string t_text = Kyexecerrors != nullptr ? Text(Kyexecerrors->gettext()) : "";
    if (Kyexecerrors != nullptr) Kyexecerrors->clear();
    return t_text;
  }

  KyScriptHarness m_harness;
  KyScreen *m_screen = nullptr;
  // The stack that addcard, place and child work on. It starts as the main stack, and the file
  // tests point it at a second one.
  KyStack *m_stack = nullptr;
  std::vector<KyName *> m_names;
};

// ---------------------------------------------------------------------------
// Layers and hits

TEST_F(CardTest, DrawingFollowsLayerOrderAndHitsComeFromTheTop) {
  KyCard *t_card = addcard();
  // The card is opened before it has controls, so the check that B is open shows that an open card
  // opens what is added to it.
  t_card->open();
  Probe *a = probe(t_card, "A", KyRectangle{0, 0, 50, 50});
  Probe *b = probe(t_card, "B", KyRectangle{25, 25, 50, 50});
  Probe *c = probe(t_card, "C", KyRectangle{100, 100, 10, 10});
  EXPECT_EQ(layers(t_card), "A B C");
  // Layers count from 1 at the bottom, so B, the second control added, is in layer 2.
  EXPECT_EQ(t_card->getlayer(b), 2u);
  EXPECT_EQ(b->getparent(), t_card);
  EXPECT_TRUE(b->isopen());

  auto drawn = [&]() {
    KyRecordingContext t_context;
    t_card->draw(&t_context, KyRectangle{0, 0, 200, 200});
    std::string t_out;
    for (const std::string &t_line : t_context.lines())
      if (t_line.rfind("drawtext", 0) == 0) t_out += t_line.substr(t_line.find('"') + 1, 1);
    return t_out;
  };
  EXPECT_EQ(drawn(), "ABC");
  EXPECT_EQ(t_card->hittest(30, 30), b);  // A and B overlap: B is above
  EXPECT_EQ(t_card->hittest(10, 10), a);
  EXPECT_EQ(t_card->hittest(105, 105), c);
  // A ends at x = 50 and C starts at x = 100, so no control covers x = 90.
  EXPECT_EQ(t_card->hittest(90, 10), nullptr);

  // relayercontrol(control, before): below the other; null puts it on top.
  struct Move {
    Probe *control;
    Probe *before;
    const char *order;
  };
  // The moves build on each other. From A B C, B below A gives B A C; C to the top changes
  // nothing; B to the top gives A C B; C below A gives C A B; and A is already right below B, so
  // the last move must leave the order as it is.
  for (const Move &t_move : {Move{b, a, "B A C"}, Move{c, nullptr, "B A C"}, Move{b, nullptr, "A C B"},
                             Move{c, a, "C A B"}, Move{a, b, "C A B"}}) {
    t_card->relayercontrol(t_move.control, t_move.before);
    EXPECT_EQ(layers(t_card), t_move.order);
  }
  EXPECT_EQ(drawn(), "CAB");
  EXPECT_EQ(t_card->hittest(30, 30), b);
  // This makes the order C B A, so A now covers B where the two overlap. Once A is hidden the hit
  // falls through to B, and "CB" is drawn.
  t_card->relayercontrol(a, nullptr);
  EXPECT_EQ(t_card->hittest(30, 30), a);
  // An invisible control is drawn and hit by nothing.
  a->setflag(false, kKyObjectFlagVisible);
  EXPECT_EQ(t_card->hittest(30, 30), b);
  EXPECT_EQ(drawn(), "CB");
}

TEST_F(CardTest, LayerNumbersPlaceTheControlAndKeepItsFocus) {
  struct Case {
    const char *control;
    uint32_t layer;
    const char *order;
  };
  // Each row starts from A B C D, and the number is the place the control ends up in, not the
  // place it is put before: A to 3 gives B C A D. 0 counts as the bottom, and 9, past the last
  // layer, as the top. Moving A to 1, where it already is, must leave the order alone.
  const Case kCases[] = {{"A", 3, "B C A D"}, {"D", 2, "A D B C"}, {"B", 1, "B A C D"},
                         {"B", 9, "A C D B"}, {"C", 0, "C A B D"}, {"A", 1, "A B C D"}};
  for (const Case &t_case : kCases) {
    SCOPED_TRACE(std::string(t_case.control) + " to " + std::to_string(t_case.layer));
    // A new card for each row, so that no order carries over from the row before.
    KyCard *t_card = addcard();
    t_card->open();
    Probe *t_moved = nullptr;
    for (const char *t_name : {"A", "B", "C", "D"}) {
      Probe *t_probe = probe(t_card, t_name);
      if (std::string(t_name) == t_case.control) t_moved = t_probe;
    }
    // The card remembers focus and mouse as references, not as controls. A move that dropped or
    // replaced the reference without updating both would leave them empty, stale or different from
    // each other, which the checks after the move would show.
    t_card->setfocused(t_card->findref(t_moved));
    t_card->setmouseref(t_card->findref(t_moved));
    ASSERT_TRUE(t_card->relayer(t_moved, t_case.layer));
    EXPECT_EQ(layers(t_card), t_case.order);
    ASSERT_NE(t_card->getfocused(), nullptr);
    EXPECT_EQ(t_card->getfocused()->getref(), t_moved);
    EXPECT_EQ(t_card->getmouseref(), t_card->getfocused());
    t_card->close();
  }

  // Removing a control for good clears the references to it.
  KyCard *t_card = addcard();
  t_card->open();
  Probe *t_probe = probe(t_card, "X");
  t_card->setfocused(t_card->findref(t_probe));
  t_card->setoldfocused(t_card->findref(t_probe));
  EXPECT_TRUE(t_card->removecontrol(t_probe, true));
  EXPECT_EQ(t_card->getfocused(), nullptr);
  EXPECT_EQ(t_card->getoldfocused(), nullptr);
  // Removing for good takes the control off the card but does not delete it: it is closed and its
  // parent is the stack again.
  EXPECT_EQ(t_probe->getparent(), m_stack);
  EXPECT_FALSE(t_probe->isopen());
  // The card no longer has a reference to the probe, so a second removal reports false.
  EXPECT_FALSE(t_card->removecontrol(t_probe, true));
}

// ---------------------------------------------------------------------------
// The message path

class CardPathTest : public CardTest {
 public:
  void SetUp() override {
    CardTest::SetUp();
    m_stack->setidfield(1000);
    card = addcard("Card");
    // Bottom to top: a background, a card group with a child, a second
    // background with a child, and a control on the card.
    bg_low = group(card, "bgLow", true);
    card_group = group(card, "cg", false);
    // The children sit inside their groups and are not layers of the card, so the card has four
    // layers: bgLow, cg, bgHigh and top.
    inner = child(card_group, "inner");
    bg_high = group(card, "bgHigh", true);
    bg_child = child(bg_high, "bgChild");
    top = probe(card, "top");
    card->open();
  }
  // Turns the names used in the scenario table into objects. An unknown name gives null, so a new
  // entry in the table needs one here as well.
  KyObject *byname(const std::string &p_name) {
    const std::pair<const char *, KyObject *> t_objects[] = {
        {"stack", m_stack}, {"card", card},       {"bgLow", bg_low},    {"cg", card_group},
        {"inner", inner},   {"bgHigh", bg_high}, {"bgChild", bg_child}, {"top", top}};
    for (const auto &t_entry : t_objects)
      if (p_name == t_entry.first) return t_entry.second;
    return nullptr;
  }
  // Clears the scripts of all eight objects first, so that no handler of an earlier scenario
  // answers a later message, and empties the log last. A failed assertion in here leaves this
  // helper but not the test that called it.
  void scripts(const std::vector<std::pair<KyObject *, std::string>> &p_scripts) {
    for (KyObject *t_object : std::vector<KyObject *>{m_stack, card, bg_low, card_group, inner, bg_high, bg_child, top})
      t_object->setscript(nullptr);
    for (const auto &t_entry : p_scripts) ASSERT_TRUE(t_entry.first->setscript(t_entry.second.c_str()));
    m_harness.setglobal("gLog", "");
  }
  KyCard *card = nullptr;
  KyGroup *bg_low = nullptr;
  KyGroup *card_group = nullptr;
  KyGroup *bg_high = nullptr;
  Probe *inner = nullptr;
  Probe *bg_child = nullptr;
  Probe *top = nullptr;
};

TEST_F(CardPathTest, MessagesPassThroughBackgroundsFromTheTopThenTheStack) {
  // As the tail of a handler this logs first and then passes; a Logger without it handles the
  // message and ends its path.
  const std::string P = "pass ping";
  struct Scenario {
    const char *label;
    const char *target;
    std::vector<std::pair<const char *, std::string>> scripts;
    KyExecStatus status;
    const char *log;
  };
  // The card asks its backgrounds after its own script, from the top layer down, until one handles
  // the message or fails. Once one has passed it the card reports a pass, even if a lower one then
  // handles it, so the stack is still asked; if the topmost one handles it, the path ends there.
  // Rows without a stack script therefore show the card's own result. The group cg is not a
  // background and is asked only for messages from its child.
  const Scenario kScenarios[] = {
      {"a control on the card passes to every background, top first",
       "top",
       {{"top", Logger("top", "ping", P)},
        {"card", Logger("card", "ping", P)},
        {"bgHigh", Logger("bgHigh", "ping", P)},
        {"bgLow", Logger("bgLow", "ping", P)},
        {"cg", Logger("cg", "ping")}},
       kKyExecStatusPass,
       "top:ping card:ping bgHigh:ping bgLow:ping "},
      {"a control in a card group: its group, the card, the backgrounds",
       "inner",
       {{"inner", Logger("inner", "ping", P)},
        {"cg", Logger("cg", "ping", P)},
        {"card", Logger("card", "ping", P)},
        {"bgHigh", Logger("bgHigh", "ping", P)},
        {"bgLow", Logger("bgLow", "ping")}},
       kKyExecStatusPass,  // bgHigh passed it, so the card did
       "inner:ping cg:ping card:ping bgHigh:ping bgLow:ping "},
      {"the background a message comes from is not asked again",
       "bgChild",
       {{"bgChild", Logger("bgChild", "ping", P)},
        {"bgHigh", Logger("bgHigh", "ping", P)},
        {"card", Logger("card", "ping", P)},
        {"bgLow", Logger("bgLow", "ping", P)},
        {"cg", Logger("cg", "ping")}},
       kKyExecStatusPass,
       "bgChild:ping bgHigh:ping card:ping bgLow:ping "},
      {"the upper passes, the lower handles: still passed",
       "card",
       {{"bgHigh", Logger("bgHigh", "ping", P)}, {"bgLow", Logger("bgLow", "ping")}},
       kKyExecStatusPass,
       "bgHigh:ping bgLow:ping "},
      {"... and the stack gets it",
       "card",
       {{"bgHigh", Logger("bgHigh", "ping", P)}, {"bgLow", Logger("bgLow", "ping")}, {"stack", Logger("stack", "ping")}},
       kKyExecStatusNormal,
       "bgHigh:ping bgLow:ping stack:ping "},
      {"the card handles it: no background, no stack",
       "top",
       {{"top", Logger("top", "ping", P)}, {"card", Logger("card", "ping")}, {"bgHigh", Logger("bgHigh", "ping")},
        {"stack", Logger("stack", "ping")}},
       kKyExecStatusNormal,
       "top:ping card:ping "},
      {"a background that handles it ends the path",
       "card",
       {{"bgHigh", Logger("bgHigh", "ping")}, {"bgLow", Logger("bgLow", "ping")}, {"stack", Logger("stack", "ping")}},
       kKyExecStatusNormal,
       "bgHigh:ping "},
      {"a failing background stops the path with the error",
       "card",
       {{"bgHigh", Logger("bgHigh", "ping", "nosuchcommand")}, {"bgLow", Logger("bgLow", "ping")}},
       kKyExecStatusError,
       "bgHigh:ping "},
  };
  for (const Scenario &s : kScenarios) {
    SCOPED_TRACE(s.label);
    std::vector<std::pair<KyObject *, std::string>> t_scripts;
    // The names are resolved before scripts() runs, which then replaces the whole set of scripts
    // at once.
    for (const auto &t_entry : s.scripts) t_scripts.push_back({byname(t_entry.first), t_entry.second});
    scripts(t_scripts);
    Kyerrorsignored = true;  // the failure is the scenario's, not a report's
    EXPECT_EQ(send(byname(s.target), "ping"), s.status);
    Kyerrorsignored = false;
    EXPECT_EQ(log(), s.log);
    // The failing scenario leaves entries and an error object behind; both are cleared so that
    // they do not reach the next one.
    if (Kyexecerrors != nullptr) Kyexecerrors->clear();
    Kyerrorobject = nullptr;
  }
}

TEST_F(CardPathTest, AClosedCardFindsItsBackgroundsByIdAndForgetsThemAfterwards) {
  KyCard *t_other = addcard("Other");
  // This adds just an id to the card, which stays closed throughout. The groups themselves are on
  // the other card, so sending a message has to find them through the stack.
  ASSERT_TRUE(t_other->appendref(bg_low->getid()));
  ASSERT_TRUE(t_other->appendref(bg_high->getid()));
  ASSERT_TRUE(t_other->appendref(99999));  // no such control any more
  scripts({{bg_high, Logger("bgHigh", "ping", "pass ping")}, {bg_low, Logger("bgLow", "ping", "pass ping")},
           {m_stack, Logger("stack", "ping")}});
  // Both backgrounds pass, so the stack's handler ends the path and the result is normal. The ids
  // were added bottom first, which is why bgHigh logs before bgLow.
  EXPECT_EQ(send(t_other, "ping"), kKyExecStatusNormal);
  EXPECT_EQ(log(), "bgHigh:ping bgLow:ping stack:ping ");
  // The dangling reference went, and nothing stays cached while closed.
  EXPECT_FALSE(t_other->hasobject(99999));
  EXPECT_FALSE(t_other->isopen());
  // Dropping the dangling id must not disturb the order of the two that remain.
  EXPECT_EQ(layers(t_other), "bgLow bgHigh");
}

TEST_F(CardPathTest, BackgroundMessagesGoOnlyToGroupsTheOtherCardDoesNotShare) {
  KyCard *t_other = addcard("Other");
  // The two cards share bgHigh, so going from one to the other leaves bgLow as the one background
  // to open or close.
  ASSERT_TRUE(t_other->appendref(bg_high->getid()));
  // Each handler logs the id it is given, which shows both which group the message is about and
  // that the card receives it.
  card->setscript(
      "on openBackground pId\nglobal gLog\nput \"open:\" & pId & \" \" after gLog\nend openBackground\n"
      "on preOpenBackground pId\nglobal gLog\nput \"pre:\" & pId & \" \" after gLog\nend preOpenBackground\n"
      "on closeBackground pId\nglobal gLog\nput \"close:\" & pId & \" \" after gLog\nend closeBackground\n");
  // The group's own control messages show how they interleave: when opening, the card hears
  // openBackground before bgLow hears openControl; when closing, bgLow hears closeControl before
  // the card hears closeBackground.
  bg_low->setscript((Logger("low", "openControl") + Logger("low", "closeControl")).c_str());
  card_group->setscript((Logger("cg", "preOpenControl") + Logger("cg", "closeControl")).c_str());
  ASSERT_TRUE(bg_low->parsescript(false, true));
  ASSERT_TRUE(card_group->parsescript(false, true));
  const std::string t_low = std::to_string(bg_low->getid());
  const std::string t_high = std::to_string(bg_high->getid());

  // The steps are lambdas without captures, which convert to a plain function pointer, so the
  // fixture and the other card come in as arguments.
  struct Step {
    const char *label;
    bool (*run)(CardPathTest *, KyCard *);
    std::string log;
  };
  // Backgrounds are opened from the bottom up, the reverse of the order in which they are asked to
  // handle a passed message. A null card means nothing is shared, so both are opened. The last
  // step covers cg, the card's own group: it gets control messages, and the card logs nothing for
  // it.
  const Step kSteps[] = {
      {"open from nowhere: every background, bottom first",
       [](CardPathTest *t, KyCard *) { return t->card->openbackgrounds(false, nullptr); },
       "open:" + t_low + " low:openControl open:" + t_high + " "},
      {"preopen from the other card: only the one it lacks",
       [](CardPathTest *t, KyCard *o) { return t->card->openbackgrounds(true, o); }, "pre:" + t_low + " "},
      {"close towards the other card", [](CardPathTest *t, KyCard *o) { return t->card->closebackgrounds(o); },
       "low:closeControl close:" + t_low + " "},
      {"card groups: no background messages",
       [](CardPathTest *t, KyCard *) { return t->card->opengroups(true) && t->card->closegroups(); },
       "cg:preOpenControl cg:closeControl "},
  };
  for (const Step &t_step : kSteps) {
    SCOPED_TRACE(t_step.label);
    m_harness.setglobal("gLog", "");
    EXPECT_TRUE(t_step.run(this, t_other));
    EXPECT_EQ(log(), t_step.log);
  }
}

// ---------------------------------------------------------------------------
// Properties

TEST_F(CardPathTest, PropertiesListTheCardsControlsAndFlags) {
  const std::string L = std::to_string(bg_low->getid());
  const std::string G = std::to_string(card_group->getid());
  const std::string H = std::to_string(bg_high->getid());
  const std::string T = std::to_string(top->getid());
  // With the flag on bgHigh alone, the shared lists must differ from the background lists, which
  // also hold bgLow.
  bg_high->setflag(true, kKyGroupFlagShared);
  struct Case {
    KyPropertyCode which;
    std::string value;
  };
  // The lists run from the bottom layer up, one entry to a line. The background lists leave out
  // cg, the group lists add it, and the child control lists add the loose control "top". A card
  // without a default button gives empty text, not an error, whereas visible is not a property a
  // card can report.
  const Case kCases[] = {
      {kKyPropertyBackgroundIds, L + "\n" + H},
      {kKyPropertyBackgroundNames, "bgLow\nbgHigh"},
      {kKyPropertyGroupIds, L + "\n" + G + "\n" + H},
      {kKyPropertySharedGroupNames, "bgHigh"},
      {kKyPropertyChildControlIds, L + "\n" + G + "\n" + H + "\n" + T},
      {kKyPropertyChildControlNames, "bgLow\ncg\nbgHigh\ntop"},
      {kKyPropertyGroupNames, "bgLow\ncg\nbgHigh"},
      {kKyPropertySharedGroupIds, H},
      // The control lists take in what the groups hold.
      {kKyPropertyControlNames, "bgLow\ncg\ninner\nbgHigh\nbgChild\ntop"},
      {kKyPropertyControlIds, L + "\n" + G + "\n" + std::to_string(inner->getid()) + "\n" + H + "\n" +
                                  std::to_string(bg_child->getid()) + "\n" + T},
      {kKyPropertyNumber, "1"},
      {kKyPropertyShowPict, "true"},
      {kKyPropertyDefaultButton, ""},
      {kKyPropertyVisible, "<error>"},
  };
  for (const Case &t_case : kCases) EXPECT_EQ(prop(card, t_case.which), t_case.value) << int(t_case.which);
  // The error list was not cleared during the loop, so the failure of the last row is still in it.
  EXPECT_TRUE(HasErrorCode(ErrorCodes(execerrors()), kKyErrorCardBadProperty));

  for (KyPropertyCode t_flag : {kKyPropertyMark, kKyPropertyCantDelete, kKyPropertyDontSearch}) {
    EXPECT_EQ(setprop(card, t_flag, "true"), kKyExecStatusNormal);
    EXPECT_EQ(prop(card, t_flag), "true");
    // The flag is true by now, so the reading after this refusal shows that a bad value leaves the
    // old one in place.
    EXPECT_EQ(setprop(card, t_flag, "maybe"), kKyExecStatusError);
    EXPECT_TRUE(HasErrorCode(ErrorCodes(execerrors()), kKyErrorCardBadBoolean));
    EXPECT_EQ(prop(card, t_flag), "true");
  }
  EXPECT_EQ(setprop(card, kKyPropertyLeft, "10"), kKyExecStatusError);
  EXPECT_TRUE(HasErrorCode(ErrorCodes(execerrors()), kKyErrorCardBadProperty));
}

TEST_F(CardTest, CardLayerMovesTheCardInItsStack) {
  KyCard *t_cards[3] = {addcard("one"), addcard("two"), addcard("three")};
  // Walks the ring of cards once from the first, with a space after each name, so the expected
  // strings end in a space.
  auto order = [&]() {
    std::string t_out;
    KyObject *t_card = m_stack->getcards();
    do {
      t_out += NameOf(t_card) + " ";
      t_card = static_cast<KyObject *>(t_card->next());
    } while (t_card != m_stack->getcards());
    return t_out;
  };
  struct Case {
    int card;
    const char *value;
    const char *order;
  };
  // The moves build on each other, from "one two three". "top" is the end of the stack and
  // "bottom" its start. The rest give positions counted from 1: "three" to 2 gives one three two;
  // 0 is taken as the first place, so "two" leads; 99 is taken as the last, so "two" ends up
  // third.
  for (const Case &t_case : {Case{0, "top", "two three one "}, Case{0, "bottom", "one two three "},
                             Case{2, "2", "one three two "}, Case{1, "0", "two one three "},
                             Case{1, "99", "one three two "}}) {
    EXPECT_EQ(setprop(t_cards[t_case.card], kKyPropertyLayer, t_case.value), kKyExecStatusNormal) << t_case.value;
    EXPECT_EQ(order(), t_case.order) << t_case.value;
  }
  EXPECT_EQ(prop(t_cards[1], kKyPropertyNumber), "3");
  EXPECT_EQ(m_stack->getcurrentcard(), t_cards[0]);
  EXPECT_EQ(setprop(t_cards[1], kKyPropertyLayer, "upper"), kKyExecStatusError);
  // The refused text itself is part of the error, not just the code.
  EXPECT_EQ(execerrors(), ErrorLine(kKyErrorCardBadLayer, 0, 0, "upper"));
  // A card on no stack takes the value and stays where it is.
  KyCard t_loose;
  EXPECT_EQ(setprop(&t_loose, kKyPropertyLayer, "top"), kKyExecStatusNormal);
}

TEST_F(CardTest, FormattedRectIsTheUnionOfVisibleControlsElseTheCentre) {
  KyCard *t_card = addcard();
  t_card->setrect(KyRectangle{0, 0, 200, 100});
  // With nothing to enclose, the result is an empty rectangle at the middle of the 200 by 100
  // card, written as left, top, right, bottom.
  EXPECT_EQ(prop(t_card, kKyPropertyFormattedRect), "100,50,100,50");
  probe(t_card, "a", KyRectangle{10, 20, 30, 40});
  probe(t_card, "b", KyRectangle{50, 5, 10, 10});
  Probe *t_hidden = probe(t_card, "c", KyRectangle{150, 90, 10, 10});
  t_hidden->setflag(false, kKyObjectFlagVisible);
  // Control a spans 10,20 to 40,60 and b spans 50,5 to 60,15, so the union is 10,5,60,60 and its
  // width 60 - 10 = 50. The hidden control would have stretched it to 160,100.
  EXPECT_EQ(prop(t_card, kKyPropertyFormattedRect), "10,5,60,60");
  EXPECT_EQ(prop(t_card, kKyPropertyFormattedWidth), "50");
  EXPECT_EQ(prop(t_card, kKyPropertyFormattedTop), "5");
}

// ---------------------------------------------------------------------------
// Finding controls

TEST_F(CardTest, ChildrenAreFoundByOrdinalIdAndNameWithinTheirQualifier) {
  // In layer order the card holds the group "bg" with "inBg" inside it, then "first" and "second".
  // The expected ordinals below all follow from that order.
  KyCard *t_card = addcard();
  KyGroup *t_bg = group(t_card, "bg", true);
  Probe *t_in_bg = child(t_bg, "inBg");
  Probe *t_first = probe(t_card, "first");
  Probe *t_second = probe(t_card, "second");
  auto S = [](const char *p_text) { return KyStringSliceFromCString(p_text); };
  const std::string t_id = std::to_string(t_second->getid());
  struct Case {
    uint32_t kind;
    std::string text;
    uint32_t type;
    uint32_t qualifier;
    KyObject *found;
  };
  // Without a qualifier the graphics are inBg, first and second, so the middle one is "first". The
  // card qualifier leaves out backgrounds and their children, so there the first graphic is
  // "first" and number "2" is "second". An id has to match the type as well: the id of a graphic
  // asked for as a group finds nothing. Numbers start at 1, so "0" finds nothing.
  const Case kCases[] = {
      {kKyChunkFormFirst, "", kKyObjectTypeGraphic, kKyCardQualifierNone, t_in_bg},
      {kKyChunkFormFirst, "", kKyObjectTypeGraphic, kKyCardQualifierCard, t_first},
      {kKyChunkFormLast, "", kKyObjectTypeGraphic, kKyCardQualifierNone, t_second},
      {kKyChunkFormThird, "", kKyObjectTypeGraphic, kKyCardQualifierNone, t_second},
      {kKyChunkFormMiddle, "", kKyObjectTypeGraphic, kKyCardQualifierNone, t_first},
      {kKyChunkFormFirst, "", kKyObjectTypeGroup, kKyCardQualifierNone, t_bg},
      {kKyChunkFormFirst, "", kKyObjectTypeGroup, kKyCardQualifierCard, nullptr},
      {kKyChunkFormById, t_id, kKyObjectTypeControl, kKyCardQualifierNone, t_second},
      {kKyChunkFormById, t_id, kKyObjectTypeGroup, kKyCardQualifierNone, nullptr},
      {kKyChunkFormByExpression, "inBg", kKyObjectTypeGraphic, kKyCardQualifierNone, t_in_bg},
      {kKyChunkFormByExpression, "inBg", kKyObjectTypeGraphic, kKyCardQualifierCard, nullptr},
      {kKyChunkFormByExpression, "2", kKyObjectTypeGraphic, kKyCardQualifierCard, t_second},
      {kKyChunkFormByExpression, "0", kKyObjectTypeGraphic, kKyCardQualifierNone, nullptr},
      {kKyChunkFormFirst, "", kKyObjectTypeCard, kKyCardQualifierNone, nullptr},
  };
  for (const Case &t_case : kCases) {
    EXPECT_EQ(t_card->getchild(t_case.kind, S(t_case.text.c_str()), t_case.type, t_case.qualifier), t_case.found)
        << t_case.kind << " " << t_case.text << " " << t_case.type << " " << t_case.qualifier;
  }
  uint32_t t_count = 0;
  // With no control to stop at, the count runs over the whole card and returns false; true means
  // the stop control was reached.
  EXPECT_FALSE(t_card->count(kKyObjectTypeGraphic, kKyCardQualifierNone, nullptr, t_count, false));
  EXPECT_EQ(t_count, 3u);
  // The count is passed by reference, so it is set back to zero before the second call.
  t_count = 0;
  EXPECT_TRUE(t_card->count(kKyObjectTypeControl, kKyCardQualifierNone, t_first, t_count, false));
  EXPECT_EQ(t_count, 3u);  // the group, its child and the stop control
  // Numbers run through groups into their children: bg is 1, inBg 2, first 3 and second 4, so 5 is
  // past the end.
  EXPECT_EQ(t_card->getcontrolbynumber(2), t_in_bg);
  EXPECT_EQ(t_card->getcontrolbynumber(5), nullptr);
  EXPECT_TRUE(t_card->matches(t_bg->getid(), false));
  // The second argument asks for marked cards, and this one is not marked yet, although it does
  // show the group.
  EXPECT_FALSE(t_card->matches(t_bg->getid(), true));
  t_card->setmark(true);
  // With 0 for the group, the mark alone decides.
  EXPECT_TRUE(t_card->matches(0, true));
}

// ---------------------------------------------------------------------------
// Records

TEST_F(CardTest, CardRecordEndsAtTheFirstOtherTagAndKeepsReferenceOrder) {
  KyCard *t_card = addcard("Rec");
  t_card->setrect(KyRectangle{0, 30, 400, 300});
  t_card->setflag(false, kKyObjectFlagOpaque);
  ASSERT_TRUE(t_card->appendref(1005));
  ASSERT_TRUE(t_card->appendref(1006));
  int t_status = 0;
  Bytes t_bytes = StreamBytes([&](KyStream *s) { return t_card->save(s, false, false); }, t_status);
  ASSERT_EQ(t_status, kKyStreamDone);
  // The tail taken below and the erase further down reach up to eleven bytes back from the end.
  ASSERT_GT(t_bytes.size(), 11u);
  EXPECT_EQ(t_bytes[0], kKyCardRecordTag);
  const Bytes t_tail(t_bytes.end() - 10, t_bytes.end());
  // The references come last in the record, lowest layer first, five bytes each: a byte 7 and then
  // the id in four bytes, high byte first, so 1005 is 00 00 03 ED and 1006 is 00 00 03 EE.
  EXPECT_EQ(t_tail, (Bytes{7, 0, 0, 0x03, 0xED, 7, 0, 0, 0x03, 0xEE}));

  {
    Bytes t_more = t_bytes;
    t_more.push_back(kKyGroupRecordTag);  // the next reader's
    KyStream *t_stream = StreamOnBytes(t_more);
    uint8_t t_tag = 0;
    // The caller reads the tag and load() starts right behind it; every load in this test is set
    // up this way.
    ASSERT_EQ(KyStreamReadUInt8(t_tag, t_stream), kKyStreamDone);
    KyCard t_read;
    EXPECT_EQ(t_read.load(t_stream, "5.5"), kKyStreamDone);
    // The record carries no length, so load() has to read the foreign tag to know that it is done.
    // The position shows that this byte is given back for the next reader.
    EXPECT_EQ(KyStreamTell(t_stream), int64_t(t_bytes.size()));
    KyStreamClose(t_stream);
    EXPECT_EQ(NameOf(&t_read), "Rec");
    // The card was saved at y = 30 but loads at 0; its height is kept.
    EXPECT_EQ(t_read.getrect().y, 0);
    EXPECT_EQ(t_read.getrect().height, 300);
    ASSERT_NE(t_read.getobjects(), nullptr);
    EXPECT_EQ(t_read.getobjects()->getid(), 1005u);
    EXPECT_TRUE(t_read.hasobject(1006));
    EXPECT_FALSE(t_read.getflag(kKyObjectFlagOpaque));
  }

  // Files before 2.7 had no check byte after the common record; their cards
  // read as opaque srcCopy.
  {
    Bytes t_old = t_bytes;
    // The last ten bytes are the two references, so the eleventh from the end is the check byte.
    t_old.erase(t_old.end() - 11);
    t_old.push_back(0);  // the container's closing byte
    KyStream *t_stream = StreamOnBytes(t_old);
    uint8_t t_tag = 0;
    ASSERT_EQ(KyStreamReadUInt8(t_tag, t_stream), kKyStreamDone);
    KyCard t_read;
    // A value other than the default, so the check below can tell that loading resets it.
    t_read.setink(9);
    EXPECT_EQ(t_read.load(t_stream, "2.6"), kKyStreamDone);
    EXPECT_EQ(KyStreamTell(t_stream), int64_t(t_old.size() - 1));
    KyStreamClose(t_stream);
    EXPECT_TRUE(t_read.getflag(kKyObjectFlagOpaque));
    EXPECT_EQ(t_read.getink(), kKyObjectDefaultInk);
    EXPECT_TRUE(t_read.hasobject(1006));
  }

  // A reference cut short fails and is not kept.
  Bytes t_cut(t_bytes.begin(), t_bytes.end() - 2);
  KyStream *t_stream = StreamOnBytes(t_cut);
  uint8_t t_tag = 0;
  ASSERT_EQ(KyStreamReadUInt8(t_tag, t_stream), kKyStreamDone);
  KyCard t_read;
  EXPECT_NE(t_read.load(t_stream, "5.5"), kKyStreamDone);
  KyStreamClose(t_stream);
  EXPECT_TRUE(t_read.hasobject(1005));
  EXPECT_FALSE(t_read.hasobject(1006));

  // Files for old readers mark the card opaque; the card itself is unchanged.
  Kystackfileversion = 2400;
  // Two settings the old format replaces, the ink here and the opaque flag cleared above, so any
  // change that saving made to the card itself would show.
  t_card->setink(7);
  Bytes t_old = StreamBytes([&](KyStream *s) { return t_card->save(s, false, false); }, t_status);
  Kystackfileversion = 5500;
  ASSERT_EQ(t_status, kKyStreamDone);
  EXPECT_FALSE(t_card->getflag(kKyObjectFlagOpaque));
  EXPECT_EQ(t_card->getink(), 7);
  // The flags word follows the tag, the id and the name "Rec".
  ASSERT_GT(t_old.size(), 15u);
  // Index 14 is the low byte of the flags word, where the opaque bit lies.
  EXPECT_NE(t_old[14] & kKyObjectFlagOpaque, 0);
  t_old.push_back(0);
  t_stream = StreamOnBytes(t_old);
  ASSERT_EQ(KyStreamReadUInt8(t_tag, t_stream), kKyStreamDone);
  KyCard t_back;
  EXPECT_EQ(t_back.load(t_stream, "2.4"), kKyStreamDone);
  EXPECT_EQ(KyStreamTell(t_stream), int64_t(t_old.size() - 1));
  KyStreamClose(t_stream);
  // The file was written from a card with ink 7, but a card read as version 2.4 comes back with
  // the default.
  EXPECT_EQ(t_back.getink(), kKyObjectDefaultInk);
}

TEST_F(CardTest, CardsAndGroupsRoundTripThroughAStackFile) {
  // mkdtemp writes the final name into this array, so it has to be writable, and the path is built
  // after the call.
  char t_template[] = "/tmp/ky_card_XXXXXX";
  ASSERT_NE(mkdtemp(t_template), nullptr);
  const std::string t_path = std::string(t_template) + "/cards.qor";

  // The first main stack is the installer's and is never saved.
  KyStack *t_stack = newstack("Files");
  // From here on the helpers fill the new stack instead of the main one.
  m_stack = t_stack;
  KyCard *t_first = addcard("first");
  KyCard *t_second = addcard("second");
  KyGroup *t_bg = group(t_first, "bg", true);
  KyGroup *t_nested = new KyGroup();
  t_nested->setname("nested");
  t_nested->setidfield(t_stack->newid());
  t_bg->appendcontrol(t_nested);
  KyGroup *t_own = group(t_first, "own", false);
  // The second card shows the same group object. Nothing here sets the shared flag by hand, so
  // finding it set after loading shows that sharing is recorded for the group.
  t_second->newcontrol(t_bg);
  t_first->relayercontrol(t_own, t_bg);  // own below bg
  ASSERT_TRUE(t_second->setscript("on go\nend go"));
  // The ids are copied now because the objects are deleted before the file is read back.
  const uint32_t t_bg_id = t_bg->getid();
  const uint32_t t_own_id = t_own->getid();
  const uint32_t t_nested_id = t_nested->getid();
  ASSERT_EQ(Kydispatcher->savestack(t_stack, t_path.c_str()), kKyDispatcherFileDone) << result();

  // The stack leaves the dispatcher's list before it is deleted, so the list never points to a
  // freed stack and the load cannot simply return the one still in memory.
  Kydispatcher->removestack(t_stack);
  delete t_stack;
  m_stack = nullptr;
  Kydefaultstack = nullptr;
  KyStack *t_read = nullptr;
  ASSERT_EQ(Kydispatcher->loadfile(t_path.c_str(), t_read), kKyDispatcherFileDone);
  ASSERT_NE(t_read, nullptr);
  m_stack = t_read;

  KyCard *t_card = static_cast<KyCard *>(t_read->getcards());
  ASSERT_NE(t_card, nullptr);
  EXPECT_EQ(t_read->getcurrentcard(), t_card);
  EXPECT_EQ(NameOf(t_card), "first");
  EXPECT_EQ(layers(t_card), "own bg");
  KyCard *t_next = static_cast<KyCard *>(t_card->next());
  EXPECT_EQ(NameOf(t_next), "second");
  EXPECT_EQ(Text(KyStringSliceFromCString(t_next->getscript())), "on go\nend go");
  EXPECT_EQ(layers(t_next), "bg");
  EXPECT_TRUE(t_card->hasobject(t_own_id));

  KyObject *t_group = t_read->getcontrolbyid(kKyObjectTypeGroup, t_bg_id);
  ASSERT_NE(t_group, nullptr);
  // Both cards show bg and just one shows "own", so the flag must be set on the first and clear on
  // the second.
  EXPECT_TRUE(t_group->getflag(kKyGroupFlagShared));
  EXPECT_FALSE(t_read->getcontrolbyid(kKyObjectTypeGroup, t_own_id)->getflag(kKyGroupFlagShared));
  KyObject *t_child = t_read->getcontrolbyid(kKyObjectTypeGroup, t_nested_id);
  ASSERT_NE(t_child, nullptr);
  EXPECT_EQ(t_child->getparent(), t_group);
  EXPECT_EQ(prop(t_next, kKyPropertyBackgroundIds), std::to_string(t_bg_id));

  // The file has to go first, because rmdir removes only an empty directory.
  unlink(t_path.c_str());
  rmdir(t_template);
}

// A save whose writes fail (here the file-size limit, where a full disk
// would be) fails and leaves the old file, also when only the last buffered
// bytes cannot be written.
TEST_F(CardTest, AFailingWriteFailsTheSaveAndKeepsTheOldFile) {
  char t_template[] = "/tmp/ky_card_XXXXXX";
  ASSERT_NE(mkdtemp(t_template), nullptr);
  const std::string t_path = std::string(t_template) + "/cards.qor";
  KyStack *t_stack = newstack("Files");
  m_stack = t_stack;
  // So many cards are needed to push the file past one megabyte, which is checked below; a smaller
  // one might fit in the buffer and never be written before the end.
  for (int i = 0; i < 20000; i++) ASSERT_TRUE(addcard("card")->setscript("on opencard\n  beep\nend opencard"));
  ASSERT_EQ(Kydispatcher->savestack(t_stack, t_path.c_str()), kKyDispatcherFileDone) << result();
  // A save without a limit gives the full size, from which the second case derives a limit 16
  // bytes short.
  const rlim_t t_size = ReadFileBytes(t_path).size();
  ASSERT_GT(t_size, 1u << 20) << "the file should be more than the save's buffer holds";
  // Known text in place of the good save, so that an untouched file can be told from a rewritten
  // one.
  WriteFileBytes(t_path, "previous contents");
  struct Case {
    const char *name;
    rlim_t limit;
  };
  const Case t_cases[] = {{"fails when the buffer first fills", 4096}, {"fails with the last bytes", t_size - 16}};
  for (const Case &t_case : t_cases) {
    SCOPED_TRACE(t_case.name);
    struct rlimit t_old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &t_old), 0);
    struct rlimit t_small = t_old;
    // Lowering just the soft limit lets the process raise it again afterwards.
    t_small.rlim_cur = t_case.limit;
    // A write beyond the limit raises SIGXFSZ, which by default ends the process. With the signal
    // ignored, the write returns an error instead, and the save has to deal with it.
    void (*t_old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &t_small), 0);
    KyDispatcherFileStatus t_status = Kydispatcher->savestack(t_stack, t_path.c_str());
    // The limit and the handler are put back before any check, so that whatever the checks write
    // is not held to the small limit.
    setrlimit(RLIMIT_FSIZE, &t_old);
    signal(SIGXFSZ, t_old_handler);
    EXPECT_EQ(t_status, kKyDispatcherFileFailed);
    EXPECT_EQ(result(), "Error writing stack (disk full?)");
    EXPECT_EQ(ReadFileBytes(t_path), "previous contents");
    EXPECT_FALSE(FileExists(t_path + "~"));
  }
  unlink(t_path.c_str());
  rmdir(t_template);
}

TEST_F(CardTest, StacksWithControlsWithoutAClassRefuseToSave) {
  KyCard *t_card = addcard();
  probe(t_card, "p");
  int t_status = 0;
  // Probe has no saving code of its own, so the stack's save reaches a control it cannot write.
  // The status is what counts here, not the bytes written so far.
  StreamBytes([&](KyStream *s) { return m_stack->save(s, false, false); }, t_status);
  EXPECT_EQ(t_status, kKyStreamError);
}

TEST_F(CardTest, ObjectCopiesCarryTheControlsAfterTheCard) {
  KyCard *t_card = addcard("copy");
  KyGroup *t_group = group(t_card, "g", false);
  KyGroup *t_bg = group(t_card, "b", true);
  int t_status = 0;
  // Both a group of the card's own and a background are on the card, and both have to travel in
  // the copy.
  Bytes t_bytes = StreamBytes([&](KyStream *s) { return t_card->savewithobjects(s, false, false); }, t_status);
  ASSERT_EQ(t_status, kKyStreamDone);

  KyStream *t_stream = StreamOnBytes(t_bytes);
  KyCard *t_copy = new KyCard();
  EXPECT_EQ(t_copy->loadwithobjects(t_stream, "5.5"), kKyStreamDone);
  // The position at the end of the bytes shows that the control records were read too, not just
  // the card's.
  EXPECT_EQ(KyStreamTell(t_stream), int64_t(t_bytes.size()));
  KyStreamClose(t_stream);
  EXPECT_EQ(layers(t_copy), "g b");
  KyObject *t_read = t_copy->getobjects()->getobjectref();
  // The copy gets new objects that keep the saved ids, and their parent is the copied card, which
  // is on no stack.
  EXPECT_NE(t_read, t_group);
  EXPECT_EQ(t_read->getid(), t_group->getid());
  EXPECT_EQ(t_read->getparent(), t_copy);
  (void)t_bg;
  delete t_copy;  // takes its controls with it

  // A record of a class that is not built fails plainly.
  KyCard t_only;
  t_only.setidfield(5);
  ASSERT_TRUE(t_only.appendref(77));
  Bytes t_card_bytes = StreamBytes([&](KyStream *s) { return t_only.save(s, false, false); }, t_status);
  // The card record is saved without its controls and a tag is put behind it, where
  // loadwithobjects() expects the first control record.
  t_card_bytes.push_back(kKyPlayerRecordTag);
  t_stream = StreamOnBytes(t_card_bytes);
  KyCard *t_failed = new KyCard();
  EXPECT_EQ(t_failed->loadwithobjects(t_stream, "5.5"), kKyStreamError);
  KyStreamClose(t_stream);
  delete t_failed;
}

// ---------------------------------------------------------------------------
// Cloning and deleting

TEST_F(CardTest, CloningSharesBackgroundsAndCopiesTheRest) {
  KyCard *t_card = addcard("source");
  KyGroup *t_bg = group(t_card, "bg", true);
  KyGroup *t_own = group(t_card, "own", false);
  // Cloning sends newCard from the clone, and the stack's handler at the end of its path logs it
  // once.
  m_stack->setscript(Logger("stack", "newCard").c_str());

  KyCard *t_clone = t_card->clonecard(true, false);
  ASSERT_NE(t_clone, nullptr);
  EXPECT_EQ(m_stack->getcurrentcard(), t_clone);
  EXPECT_EQ(t_card->next(), t_clone);
  EXPECT_NE(t_clone->getid(), t_card->getid());
  EXPECT_EQ(log(), "stack:newCard ");
  EXPECT_EQ(layers(t_clone), "bg own");
  // The same id means that both cards refer to one background. The card's own group, one layer up,
  // must have a new id and be a separate object on the stack.
  EXPECT_EQ(t_clone->getobjects()->getid(), t_bg->getid());
  KyObjectPointer *t_second = static_cast<KyObjectPointer *>(t_clone->getobjects()->next());
  EXPECT_NE(t_second->getid(), t_own->getid());
  KyObject *t_copy = m_stack->getcontrolbyid(kKyObjectTypeGroup, t_second->getid());
  ASSERT_NE(t_copy, nullptr);
  EXPECT_NE(t_copy, t_own);

  // Without the controls, a new card shows the current card's backgrounds.
  KyCard *t_plain = t_card->clonecard(false, false);
  ASSERT_NE(t_plain, nullptr);
  EXPECT_EQ(layers(t_plain), "bg");
  EXPECT_EQ(m_stack->getcurrentcard(), t_plain);

  // A closed stack takes the new card as its current one without messages.
  KyCard *t_third = t_card->clonecard(false, false);
  ASSERT_NE(t_third, nullptr);
  EXPECT_EQ(m_stack->getcurrentcard(), t_third);
}

TEST_F(CardTest, DeletingACardIsRefusedWhereItMustBeAndOtherwiseTakesItsControls) {
  KyCard *t_keep = addcard("keep");
  KyCard *t_card = addcard("gone");
  KyGroup *t_bg = group(t_keep, "bg", true);
  // Marks the group as used by more than one card before the second card takes it in, which
  // decides who deletes it later.
  t_bg->setflag(true, kKyGroupFlagShared);
  t_card->newcontrol(t_bg);
  KyGroup *t_own = group(t_card, "own", false);
  t_card->setscript((Logger("card", "closeCard") + Logger("card", "deleteCard")).c_str());

  t_card->setflag(true, kKyCardFlagCantDelete);
  EXPECT_FALSE(t_card->deleteobject());
  EXPECT_TRUE(HasErrorCode(ErrorCodes(execerrors()), kKyErrorCantDeleteCard));
  t_card->setflag(false, kKyCardFlagCantDelete);
  // Stands in for a card with one of its handlers still running, which must not be deleted either.
  t_card->sethandlerdepth(1);
  EXPECT_FALSE(t_card->deleteobject());
  t_card->sethandlerdepth(0);
  // Drops the errors of the refusals, so that they do not mix with what follows.
  execerrors();

  // Deleting takes the card out of the stack but does not free it, so the pointer can still be
  // examined and the test deletes it itself.
  ASSERT_TRUE(t_card->deleteobject());
  EXPECT_EQ(log(), "card:closeCard card:deleteCard ");
  // The removed card is a ring of one, and the stack's ring starts at the remaining card.
  EXPECT_TRUE(t_card->isalone());
  EXPECT_EQ(m_stack->getcards(), t_keep);
  EXPECT_EQ(m_stack->getcontrolbyid(kKyObjectTypeGroup, t_own->getid()), nullptr);
  EXPECT_EQ(m_stack->getcontrolbyid(kKyObjectTypeGroup, t_bg->getid()), t_bg);
  // The card keeps its references after leaving the stack. Its own group is no longer found there,
  // while the background still is.
  EXPECT_EQ(layers(t_card), "bg own");
  delete t_card;  // deletes its own group, not the shared one
  EXPECT_EQ(layers(t_keep), "bg");

  // The last card goes too: a fresh card takes its place.
  ASSERT_TRUE(t_keep->deleteobject());
  ASSERT_NE(m_stack->getcards(), nullptr);
  // The stack is not left without cards, and the new one is current at once. The old card is again
  // the test's to delete.
  EXPECT_NE(m_stack->getcards(), t_keep);
  EXPECT_TRUE(m_stack->getcards()->isalone());
  EXPECT_EQ(m_stack->getcurrentcard(), m_stack->getcards());
  delete t_keep;
}

}  // namespace
