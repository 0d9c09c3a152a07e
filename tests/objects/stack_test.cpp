#include "objects/stack.h"

#include <gtest/gtest.h>

#include <string>

#include "builtins/builtins.h"
#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/event_loop.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/scoped_restore.h"
#include "core/engine_start.h"
#include "objects/card.h"
#include "objects/control.h"
#include "objects/dispatcher.h"
#include "script/expression.h"
#include "script/factories.h"
#include "script/statement.h"
#include "support/deleted_objects.h"
#include "support/factory_override.h"
#include "support/script_harness.h"
#include "support/test_text.h"

namespace {

// Entries are joined with ";" in the order the handlers ran, so "sub;main" means the substack's
// handler came first. A test that sends several messages clears it between them.
std::string g_log;
// Raised by the destructors of both Part and Control, so ownership can be checked by count without
// touching freed objects.
int g_destroyed = 0;

// "breakpoint" logs its first parameter: where a message ran.
class Probe : public KyStatement {
 public:
  KyParseStatus parse(KyScriptCursor &p_cursor) override {
    markposition(p_cursor);
    return parseparameters(p_cursor, m_parameters);
  }
  // Evaluates into its own local value and ignores the context passed in. A missing parameter, a
  // failed evaluation or a value that won't become a string returns the error status before the
  // log is touched; a bare "breakpoint" is therefore a handy way to make a handler fail.
  KyExecStatus exec(KyEvalContext &) override {
    KyEvalContext t_value;
    if (m_parameters == nullptr || !m_parameters->getexpression()->eval(t_value) || !t_value.ensurestring())
      return kKyExecStatusError;
    g_log += (g_log.empty() ? "" : ";") + std::string(t_value.getstring().chars, t_value.getstring().length);
    return kKyExecStatusNormal;
  }

 private:
  std::unique_ptr<KyParameter> m_parameters;
};
std::unique_ptr<KyStatement> MakeProbe(KyStatementCode) { return KyMakeOwned<Probe>(); }

// A card or control of the stack, counting its destruction.
class Part : public KyObject {
 public:
  explicit Part(uint32_t p_type, uint32_t p_id = 0) : m_type(p_type) { setidfield(p_id); }
  ~Part() override { g_destroyed++; }
  uint32_t gettype() override { return m_type; }
  // Counts the call before judging the key, so a test can tell "delivered but not handled" (count
  // rises, false returned) from "never delivered" (count unchanged).
  bool keydown(const char *, uint32_t p_keysym) override {
    m_keys++;
    return p_keysym == 'k';
  }
  int m_keys = 0;

 private:
  uint32_t m_type;
};

// A control of the stack: lookups ask controls through their own finds.
class Control : public KyControl {
 public:
  Control(uint32_t p_type, uint32_t p_id) : m_type(p_type) { setidfield(p_id); }
  ~Control() override { g_destroyed++; }
  uint32_t gettype() override { return m_type; }

 private:
  uint32_t m_type;
};

// Gives the caller a name it must hand back with KyNameRelease; the tests here do so once they are
// done with it.
KyName *Name(const char *p_text) {
  KyName *t_name = nullptr;
  KyNameCreateWithCString(p_text, t_name);
  return t_name;
}

class StackTest : public ::testing::Test {
 protected:
  // Being a fixture member, the replacement is in place before SetUp and before any test body sets
  // a script containing "breakpoint", and it lasts until after TearDown.
  KyStatementOverride m_probe{kKyStatementBreakpoint, MakeProbe};

  void SetUp() override {
    KyBuiltinsRegister();
    g_log.clear();
    g_destroyed = 0;
    Kytool = kKyToolBrowse;
    Kydispatcher = new KyDispatcher();
  }
  // The dispatcher goes first, then the globals that may still point at its stacks or cards are
  // reset, so the next test can't start with a dangling default stack, home stack or dynamic path
  // card.
  void TearDown() override {
    delete Kydispatcher;
    Kydispatcher = nullptr;
    Kydefaultstack = Kyhomestack = nullptr;
    Kydynamicpathcard = nullptr;
    Kydynamicpathpending = false;
    // Stacks deleted by script wait here for the end of the iteration.
    DestroyDeletedObjects();
  }
  // A main stack of the dispatcher; the first one's parent is the
  // dispatcher, later ones have the first main stack as parent.
  KyStack *mainstack(const char *p_name, const char *p_script = nullptr) {
    KyStack *t_stack = new KyStack();
    t_stack->setname(p_name);
    // Must run before appendstack: getstacks() is still null for the first stack, which selects
    // the dispatcher. Appended earlier, the first stack would find itself there and become its own
    // parent. The cast gives both branches of the conditional a common pointer type.
    t_stack->setparent(Kydispatcher->getstacks() != nullptr ? static_cast<KyObject *>(Kydispatcher->getstacks())
                                                              : Kydispatcher);
    if (p_script != nullptr) t_stack->setscript(p_script);
    Kydispatcher->appendstack(t_stack);
    return t_stack;
  }
  // Copies the text, so the result stays valid after the error list is cleared or grows.
  std::string execerrors() {
    KyStringSlice t_text = Kyexecerrors->gettext();
    return std::string(t_text.chars, t_text.length);
  }

  KyScriptHarness m_harness;
};

TEST_F(StackTest, NewStackHasTheDefaultsAndCountsIdsFrom1001) {
  KyStack t_stack;
  EXPECT_EQ(t_stack.gettype(), 41u);
  EXPECT_STREQ(t_stack.gettypename(), "stack");
  EXPECT_EQ(t_stack.getid(), 1001u);
  EXPECT_EQ(t_stack.getflags(), 0x1200840u);
  EXPECT_EQ(t_stack.getrect().width, 256);
  EXPECT_EQ(t_stack.getrect().height, 256);
  EXPECT_EQ(t_stack.getmode(), 0u);
  EXPECT_EQ(t_stack.getstack(), &t_stack);
  EXPECT_FALSE(t_stack.hasmenubar());

  // An object opened in the stack takes the next id.
  Part *t_control = new Part(kKyObjectTypeButton);
  t_stack.appendcontrol(t_control);
  // The control was built with id 0; opening it is what draws 1002 from the stack, whose own id
  // 1001 was the last one used.
  t_control->open();
  EXPECT_EQ(t_control->getid(), 1002u);
  EXPECT_EQ(t_stack.newid(), 1003u);
  // Balances the open above before the local stack goes out of scope.
  t_control->close();

  // Styles give the modes a plain open uses.
  const uint32_t t_modes[] = {1, 3, 4, 5, 6};
  for (uint32_t t_style = 0; t_style < 5; t_style++) {
    // The whole mask is cleared first because setting only adds bits: going from style 1 to style
    // 2 without this would leave 3. For style 0 the clearing alone selects the mode.
    t_stack.setflag(false, kKyStackFlagStyleMask);
    t_stack.setflag(true, t_style);
    EXPECT_EQ(t_stack.getstylemode(), t_modes[t_style]) << t_style;
  }
}

// Width and height are clamped independently: 900 by 50 loses width down to 800 but keeps its
// height, since 50 already lies between 32 and 600.
TEST_F(StackTest, SizeIsClampedToTheLimits) {
  KyStack t_stack;
  struct Case {
    uint16_t width, height, want_width, want_height;
  } const t_cases[] = {{10, 10, 32, 32}, {100, 200, 100, 200}, {900, 50, 800, 50}};
  t_stack.setsizelimits(32, 32, 800, 600);
  for (const Case &t_case : t_cases) {
    // constrainsize changes its arguments in place, so it gets copies and the constant case row
    // stays intact for the comparison.
    uint16_t t_width = t_case.width, t_height = t_case.height;
    t_stack.constrainsize(t_width, t_height);
    EXPECT_EQ(t_width, t_case.want_width);
    EXPECT_EQ(t_height, t_case.want_height);
  }
}

TEST_F(StackTest, OwnsCardsControlsAndClipsAndFindsThemForTheBase) {
  KyStack *t_stack = mainstack("Owner");
  Part *t_card = new Part(kKyObjectTypeCard, 1002);
  Part *t_second_card = new Part(kKyObjectTypeCard, 1003);
  Control *t_button = new Control(kKyObjectTypeButton, 1004);
  Control *t_field = new Control(kKyObjectTypeField, 1005);
  t_field->setname("Notes");
  t_stack->appendcard(t_card);
  t_stack->appendcard(t_second_card);
  t_stack->appendcontrol(t_button);
  t_stack->appendcontrol(t_field);
  t_stack->appendaudioclip(new Part(kKyObjectTypeAudioClip, 1006));
  t_stack->appendvideoclip(new Part(kKyObjectTypeVideoClip, 1007));

  EXPECT_EQ(t_stack->getcurrentcard(), t_card);
  EXPECT_EQ(t_button->getparent(), t_stack);
  EXPECT_EQ(t_button->getstack(), t_stack);

  // The base reaches them through the stack.
  EXPECT_EQ(reinterpret_cast<KyObject *>(t_button->getcard(0)), t_card);
  // The cards are Parts rather than real KyCards, so the returned pointer is cast and compared by
  // address only. Passing 0 gave the current card; a non-zero value picks the card with that id.
  EXPECT_EQ(reinterpret_cast<KyObject *>(t_button->getcard(1003)), t_second_card);
  EXPECT_TRUE(t_stack->holdsid(1003));
  EXPECT_TRUE(t_stack->holdsid(1005));
  EXPECT_FALSE(t_stack->holdsid(1010));
  EXPECT_EQ(t_stack->findcontrolbyid(kKyObjectTypeControl, 1005, false), t_field);
  // The id exists but belongs to a field, so a search for a button fails, while the generic
  // control type above matched it.
  EXPECT_EQ(t_stack->findcontrolbyid(kKyObjectTypeButton, 1005, false), nullptr);
  EXPECT_TRUE(t_field->isinidcache());
  // The cached answer is the same object, and a cached object of another
  // type does not answer for a typed search.
  EXPECT_EQ(t_stack->findcontrolbyid(kKyObjectTypeField, 1005, false), t_field);
  EXPECT_EQ(t_stack->findcontrolbyid(kKyObjectTypeButton, 1005, false), nullptr);
  // Lower case on purpose: the field is called "Notes", and name lookup ignores case.
  KyName *t_name = Name("notes");
  EXPECT_EQ(t_stack->findcontrolbyname(kKyObjectTypeField, t_name, false), t_field);
  KyNameRelease(t_name);

  // Setting an id checks the stack: a taken id is refused with 257. The
  // counter stands above every id held, as loading leaves it.
  t_stack->setidfield(1007);
  // 1005 is already held by the field.
  EXPECT_FALSE(t_button->setid(1005));
  EXPECT_NE(execerrors().find("257"), std::string::npos);
  EXPECT_TRUE(t_button->setid(2000));
  // The stack's own id doubles as the id counter. Accepting 2000 for the button lifts it from
  // 1007, so ids handed out later start above the button's.
  EXPECT_EQ(t_stack->getid(), 2000u);

  // Removing the current card moves to the next; the stack owns the rest.
  t_stack->removecard(t_card);
  EXPECT_EQ(t_stack->getcurrentcard(), t_second_card);
  // removecard only detaches the card, which leaves the caller to delete it. That deletion also
  // raises the counter, hence the reset that follows.
  delete t_card;
  g_destroyed = 0;
  Kydispatcher->destroystack(t_stack, true);
  // Six objects were added and one card was taken out, leaving the second card, the button, the
  // field and the two clips to die with the stack.
  EXPECT_EQ(g_destroyed, 5);
  EXPECT_EQ(Kydispatcher->getstacks(), nullptr);
}

TEST_F(StackTest, MessagesPassFromSubstackToMainStackToDispatcher) {
  // This handler doesn't pass the message on, unlike the other two, so a message that reaches it
  // ends with the normal status.
  KyStack *t_first = mainstack("First", "on ping\nbreakpoint \"first\"\nend ping\n");
  KyStack *t_main = mainstack("Main", "on ping\nbreakpoint \"main\"\npass ping\nend ping\n");
  KyStack *t_sub = new KyStack();
  t_sub->setname("Sub");
  t_sub->setscript("on ping\nbreakpoint \"sub\"\npass ping\nend ping\n");
  t_main->appendsubstack(t_sub);
  EXPECT_FALSE(t_sub->ismainstack());
  EXPECT_EQ(t_sub->getmainstack(), t_main);

  KyName *t_ping = Name("ping");
  // The first main stack is skipped on the way from another main stack, and
  // a pass that nothing after took stays a pass.
  EXPECT_EQ(t_sub->message(t_ping, nullptr, true, true, false), kKyExecStatusPass);
  // The parent of "Main" is "First", which also handles ping; the absence of "first" in the log is
  // what proves it was skipped.
  EXPECT_EQ(g_log, "sub;main");

  g_log.clear();
  EXPECT_EQ(t_first->message(t_ping, nullptr, true, true, false), kKyExecStatusNormal);
  EXPECT_EQ(g_log, "first");

  // Dynamic paths pending for a card of this stack: a message to the stack
  // itself skips the stack's own handlers but still goes on to its parent.
  Part *t_card = new Part(kKyObjectTypeCard, 1002);
  t_main->appendcard(t_card);
  Kydynamicpathcard = t_card;
  Kydynamicpathpending = true;
  g_log.clear();
  // Both this stack and its parent have a ping handler, so the empty log shows that neither ran.
  EXPECT_EQ(t_main->handle(kKyHandlerKindMessage, t_ping, nullptr, nullptr), kKyExecStatusNotHandled);
  EXPECT_EQ(g_log, "");
  Kydynamicpathcard = nullptr;
  Kydynamicpathpending = false;
  KyNameRelease(t_ping);
}

TEST_F(StackTest, ErrorInTheStackRecordsItAsTheErrorObject) {
  KyStack *t_stack = mainstack("Failing", "on ping\nbreakpoint\nend ping\n");
  KyName *t_ping = Name("ping");
  // Cleared beforehand so that a leftover value can't satisfy the check, and again afterwards
  // because TearDown doesn't reset this global while the stack it points to is about to go away.
  Kyerrorobject = nullptr;
  EXPECT_EQ(t_stack->handle(kKyHandlerKindMessage, t_ping, nullptr, t_stack), kKyExecStatusError);
  EXPECT_EQ(Kyerrorobject, t_stack);
  Kyerrorobject = nullptr;
  KyNameRelease(t_ping);
}

TEST_F(StackTest, DeletingByScriptGuardsProtectedAndHomeStacks) {
  // Creation order matters: the stack made first becomes the dispatcher's first main stack, which
  // is the one that refuses deletion without an error.
  KyStack *t_home = mainstack("Home");
  KyStack *t_other = mainstack("Other");
  KyStack *t_guarded = mainstack("Guarded");
  t_guarded->setflag(true, kKyStackFlagCantDelete);
  Kyhomestack = t_home;

  EXPECT_FALSE(t_guarded->deleteobject());
  EXPECT_TRUE(HasErrorCode(ErrorCodes(execerrors()), kKyErrorCantDeleteStack));
  EXPECT_TRUE(Kydispatcher->ismainstack(t_guarded));

  // The first main stack is kept silently.
  Kyexecerrors->clear();
  EXPECT_FALSE(t_home->deleteobject());
  EXPECT_EQ(execerrors(), "");

  Kydefaultstack = t_other;
  EXPECT_TRUE(t_other->deleteobject());
  EXPECT_FALSE(Kydispatcher->ismainstack(t_other));
  // Deleting the default stack makes the home stack the default, so the global doesn't keep
  // pointing at a stack waiting for destruction.
  EXPECT_EQ(Kydefaultstack, t_home);
  // The stack has left the dispatcher but is only queued, so its pointer is still valid here;
  // TearDown empties the queue.
  EXPECT_EQ(Kyobjectstodelete.head(), t_other);
}

TEST_F(StackTest, RelativePathsResolveAgainstTheStackFile) {
  KyStack *t_main = mainstack("Main");
  KyStack *t_sub = new KyStack();
  t_main->appendsubstack(t_sub);
  // The path is normalised when set: "." is dropped and "tools/.." cancels out, leaving /data/apps
  // as the folder the cases below resolve against.
  ASSERT_TRUE(t_main->setfilename("/data/apps/./tools/../main.qor"));
  EXPECT_STREQ(t_main->getfilename(), "/data/apps/main.qor");

  struct Case {
    KyStack *stack;
    const char *relative;
    const char *want;  // null: fails
  } const t_cases[] = {
      {t_main, "./img/a.png", "/data/apps/img/a.png"},
      {t_main, ".\\b.txt", "/data/apps/b.txt"},
      {t_main, "c.txt", "/data/apps/c.txt"},
      {t_sub, "./d.txt", "/data/apps/d.txt"},  // the main stack's folder
      {t_main, "", nullptr},
  };
  for (const Case &t_case : t_cases) {
    char *t_path = nullptr;
    bool t_ok = t_case.stack->resolvepath(t_case.relative, t_path);
    if (t_case.want == nullptr) {
      EXPECT_FALSE(t_ok) << t_case.relative;
      EXPECT_EQ(t_path, nullptr);
    } else {
      ASSERT_TRUE(t_ok) << t_case.relative;
      EXPECT_STREQ(t_path, t_case.want);
    }
    // A resolved path belongs to the caller. In the failing case the pointer is still null when it
    // gets here.
    KyMemoryFree(t_path);
  }

  // No file anywhere in the family: nothing to resolve against, and the
  // file name comes back as given.
  KyStack *t_loose = mainstack("Loose");
  // "Loose" has "Main" as its parent, and "Main" does have a file, yet resolving fails: a stack
  // borrows the folder of the main stack it is a substack of, not that of a mere parent.
  char *t_path = nullptr;
  EXPECT_FALSE(t_loose->resolvepath("x.txt", t_path));
  char *t_given = t_loose->resolvefilename("x.txt");
  EXPECT_STREQ(t_given, "x.txt");
  KyMemoryFree(t_given);
}

TEST_F(StackTest, StackFilesSplitIntoNamesAndPaths) {
  KyStack *t_stack = mainstack("Files");
  ASSERT_TRUE(t_stack->setfilename("/home/u/app.qor"));
  // Of these five lines the blank one and the one without a comma are dropped, which leaves three
  // entries.
  ASSERT_TRUE(t_stack->setstackfiles("Lib,lib/lib.qor\n\nno comma here\nAbs,/opt/abs.qor\nDrive,c:/d.qor"));
  EXPECT_EQ(t_stack->getstackfilecount(), 3u);
  EXPECT_TRUE(t_stack->getflag(kKyStackFlagStackFiles));

  struct Case {
    const char *name;
    const char *want;
  } const t_cases[] = {{"lib", "/home/u/lib/lib.qor"}, {"ABS", "/opt/abs.qor"}, {"Drive", "c:/d.qor"}, {"x", nullptr}};
  // Names match regardless of case. The relative entry is joined to the stack file's folder,
  // /home/u, while paths starting with a slash or a drive letter come back unchanged.
  for (const Case &t_case : t_cases) {
    KyName *t_name = Name(t_case.name);
    char *t_path = t_stack->findstackfile(t_name);
    if (t_case.want == nullptr)
      EXPECT_EQ(t_path, nullptr);
    else
      EXPECT_STREQ(t_path, t_case.want) << t_case.name;
    KyMemoryFree(t_path);
    KyNameRelease(t_name);
  }

  KyEvalContext t_text;
  ASSERT_TRUE(t_stack->getstackfiles(t_text));
  // The list reads back with paths as they were entered, not resolved, and without the dropped
  // lines.
  EXPECT_EQ(std::string(t_text.getstring().chars, t_text.getstring().length),
            "Lib,lib/lib.qor\nAbs,/opt/abs.qor\nDrive,c:/d.qor");

  ASSERT_TRUE(t_stack->setstackfiles(""));
  EXPECT_EQ(t_stack->getstackfilecount(), 0u);
  EXPECT_FALSE(t_stack->getflag(kKyStackFlagStackFiles));
}

TEST_F(StackTest, CopiesAreNamedAfterTheSecondAndKeepTheIdCounter) {
  KyStack t_source;
  t_source.setidfield(1500);
  t_source.settitle("Title");
  t_source.setsizelimits(40, 50, 400, 500);
  ASSERT_TRUE(KyStack::cancopy(t_source));
  KyStack t_first(t_source);
  KyStack t_second(t_source);
  KyStack t_third(t_source);
  EXPECT_EQ(t_first.getid(), 1500u);
  EXPECT_STREQ(t_first.gettitle(), "Title");
  EXPECT_EQ(t_first.getmode(), 0u);
  std::string t_a = KyNameGetCString(t_first.getname());
  std::string t_b = KyNameGetCString(t_second.getname());
  std::string t_c = KyNameGetCString(t_third.getname());
  // rfind with position 0 can only match at the start, so this is a prefix test.
  ASSERT_EQ(t_a.rfind("Stack ", 0), 0u);
  // Within one second: "Stack t", then "Stack t.2", "Stack t.3" (the clock
  // may tick between two of them, which starts over).
  if (t_b.find('.') != std::string::npos && t_c.find('.') != std::string::npos) {
    // A dot in both later names means all three copies fell within one second. Had the clock
    // ticked after the first copy, the second would have no dot; had it ticked after the second,
    // the third would have none.
    EXPECT_EQ(t_b, t_a + ".2");
    EXPECT_EQ(t_c, t_a + ".3");
  }

  // Stack files and link colours are the copy's own: the source's go first.
  {
    auto t_linked = std::make_unique<KyStack>();
    ASSERT_TRUE(t_linked->setstackfiles("Lib,lib/lib.qor\nTools,t.qor"));
    KyEvalContext t_value;
    t_value.setstaticcstring("blue");
    ASSERT_EQ(t_linked->setprop(0, kKyPropertyLinkHiliteColor, t_value, false), kKyExecStatusNormal);
    auto t_copy = std::make_unique<KyStack>(*t_linked);
    // The source is destroyed before the copy is read, so storage shared between the two would
    // show up as a use of freed memory or a double free.
    t_linked.reset();
    EXPECT_EQ(t_copy->getstackfilecount(), 2u);
    KyEvalContext t_files;
    ASSERT_TRUE(t_copy->getstackfiles(t_files));
    EXPECT_EQ(Text(t_files), "Lib,lib/lib.qor\nTools,t.qor");
    KyEvalContext t_hilite;
    ASSERT_EQ(t_copy->getprop(0, kKyPropertyLinkHiliteColor, t_hilite, false), kKyExecStatusNormal);
    EXPECT_EQ(Text(t_hilite), "blue");
  }

  // A stack with contents cannot be copied whole yet.
  t_source.appendcard(new Part(kKyObjectTypeCard, 1501));
  // One card is enough to make cancopy refuse, so callers need to ask it before using the copy
  // constructor.
  EXPECT_FALSE(KyStack::cancopy(t_source));
}

TEST_F(StackTest, PastedStacksTakeAFreeName) {
  mainstack("Home");
  mainstack("Tools");
  mainstack("Copy of Tools");
  // Without a user interface a pasted stack opens windowless, on its card.
  KyScopedRestore<bool> t_noui(Kynoui, true);
  KyStack *t_pasted = new KyStack();
  t_pasted->setname("Tools");
  KyCard *t_card = new KyCard();
  t_card->setidfield(t_pasted->newid());
  t_pasted->appendcard(t_card);
  t_pasted->paste();
  // Both "Tools" and "Copy of Tools" are taken, so the numbered form is used, and its count starts
  // at 2.
  EXPECT_STREQ(KyNameGetCString(t_pasted->getname()), "Copy (2) of Tools");
  // The stack was never appended by the test; paste itself registers it with the dispatcher and
  // opens it, which is why a close has to follow.
  EXPECT_TRUE(Kydispatcher->ismainstack(t_pasted));
  EXPECT_TRUE(t_pasted->isopen());
  t_pasted->close();

  // An unnamed stack is renamed only when an unnamed one exists.
  KyStack *t_unnamed = new KyStack();
  t_unnamed->paste();
  EXPECT_STREQ(KyNameGetCString(t_unnamed->getname()), "");
  t_unnamed->close();
  KyStack *t_again = new KyStack();
  t_again->paste();
  EXPECT_STREQ(KyNameGetCString(t_again->getname()), "Copy of Unnamed");
  t_again->close();
}

TEST_F(StackTest, ToolDependsOnModeAndObject) {
  KyStack *t_stack = mainstack("Tools");
  Part *t_button = new Part(kKyObjectTypeButton, 1002);
  t_stack->appendcontrol(t_button);
  // The object base's open: open without a window.
  t_stack->KyObject::open();
  // The rows show what decides the tool: help holds even in mode 4, where the pointer falls back
  // to browse. In mode 1 the pointer holds for a button but not for the stack itself, and tool 8
  // holds in mode 1 but not in mode 2.
  struct Case {
    uint32_t tool, mode;
    KyObject *object;
    uint32_t want;
  } const t_cases[] = {
      {kKyToolHelp, 4, t_button, kKyToolHelp},       {kKyToolPointer, 4, t_button, kKyToolBrowse},
      {kKyToolPointer, 1, t_button, kKyToolPointer}, {kKyToolPointer, 1, t_stack, kKyToolBrowse},
      {8, 1, t_button, 8},                           {8, 2, t_button, kKyToolBrowse},
  };
  for (const Case &t_case : t_cases) {
    Kytool = t_case.tool;
    t_stack->setmode(t_case.mode);
    EXPECT_EQ(t_stack->gettool(t_case.object), t_case.want) << t_case.tool << " " << t_case.mode;
  }
  Kytool = kKyToolBrowse;
  t_stack->KyObject::close();
}

TEST_F(StackTest, InputGoesToTheCurrentCardOnlyWhileOpen) {
  KyStack *t_stack = mainstack("Input");
  Part *t_card = new Part(kKyObjectTypeCard, 1002);
  t_stack->appendcard(t_card);
  // The stack hasn't been opened yet, so the key is refused before it reaches the card and the
  // card's count stays 0.
  EXPECT_FALSE(t_stack->keydown("k", 'k'));
  EXPECT_EQ(t_card->m_keys, 0);
  t_stack->KyObject::open();
  EXPECT_TRUE(t_stack->keydown("k", 'k'));
  EXPECT_FALSE(t_stack->keydown("x", 'x'));
  // Both keys arrived, although the card accepted only "k"; the stack passes the card's answer
  // back as its own.
  EXPECT_EQ(t_card->m_keys, 2);
  // The stack still counts as open here, so this shows that the closing state alone is enough to
  // stop input. It is taken off again before the real close.
  t_stack->setstate(true, kKyStackStateClosing);
  EXPECT_FALSE(t_stack->keydown("k", 'k'));
  t_stack->setstate(false, kKyStackStateClosing);
  t_stack->KyObject::close();
}

}  // namespace
