#include "objects/object.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/string_slice.h"
#include "objects/card.h"
#include "objects/card_data.h"
#include "objects/control.h"
#include "objects/group.h"
#include "objects/message_path.h"
#include "objects/object_fixture.h"
#include "objects/object_hooks.h"
#include "objects/object_props.h"
#include "objects/selection.h"
#include "objects/undo_list.h"
#include "objects/undo_record.h"
#include "script/cursor.h"
#include "script/debugger.h"
#include "script/expression.h"
#include "script/factories.h"
#include "script/handler_list.h"
#include "script/statement.h"
#include "script/variable_expression.h"
#include "support/factory_override.h"
#include "support/seam_override.h"
#include "support/script_harness.h"
#include "support/test_text.h"

namespace {

// Two stand-in statements, as the built-in commands are not linked here:
// "breakpoint" logs the values of its parameters, "local" declares script
// locals by name.
std::string g_log;

// Parsing keeps the parameter list; running evaluates it from left to right and appends one entry
// to g_log. For instance "breakpoint a, b" with a = 1003 and b = 2000 logs "1003,2000", and a
// second run would add ";" before its own values.
class Probe : public KyStatement {
 public:
  KyParseStatus parse(KyScriptCursor &p_cursor) override {
    markposition(p_cursor);
    return parseparameters(p_cursor, m_parameters);
  }
  KyExecStatus exec(KyEvalContext &) override {
    std::string t_values;
    for (KyParameter *t_parameter = m_parameters.get(); t_parameter != nullptr; t_parameter = t_parameter->getnext()) {
      // Each parameter gets a context of its own, so no value carries over to the next. A
      // parameter that fails to evaluate, or has no string form, stops the statement before
      // anything reaches g_log.
      KyEvalContext t_value;
      if (!t_parameter->getexpression()->eval(t_value) || !t_value.ensurestring()) return kKyExecStatusError;
      t_values += (t_parameter == m_parameters.get() ? "" : ",") + Text(t_value.getstring());
    }
    g_log += (g_log.empty() ? "" : ";") + t_values;
    return kKyExecStatusNormal;
  }

 private:
  std::unique_ptr<KyParameter> m_parameters;
};

// Takes one identifier after the command word and declares it in the handler list being parsed,
// which is what makes a list hold script locals for the close test. It has no exec of its own, as
// the work is done at parse time.
class LocalDeclaration : public KyStatement {
 public:
  KyParseStatus parse(KyScriptCursor &p_cursor) override {
    markposition(p_cursor);
    KyCharClass t_kind;
    if (p_cursor.nexttoken(t_kind) != kKyParseStatusNormal || t_kind != kKyCharClassIdentifier)
      return kKyParseStatusError;
    // The declaration is wanted, not a reference to it: the expression made here is destroyed when
    // parse returns.
    std::unique_ptr<KyVariableExpression> t_reference;
    return p_cursor.gethandlerlist()->newvariable(p_cursor.gettokenname(), Kyemptyname, t_reference, false);
  }
};

// Both factories ignore the statement code they are handed, because each one is registered for a
// single code in the fixture.
std::unique_ptr<KyStatement> MakeProbe(KyStatementCode) { return KyMakeOwned<Probe>(); }
std::unique_ptr<KyStatement> MakeLocal(KyStatementCode) { return KyMakeOwned<LocalDeclaration>(); }

// Counts of what the base asked of the hooks, by hook.
std::map<std::string, int> g_calls;
// The object that last reported a call into g_calls. It is used only to compare addresses, and
// SetUp clears it because the object of an earlier test is gone by then.
KyObject *g_last_object = nullptr;

class ObjectTest : public ::testing::Test {
 protected:
  // The object base alone: the test objects answer its hooks themselves.
  KyStatementOverride m_probe{kKyStatementBreakpoint, MakeProbe};
  KyStatementOverride m_local{kKyStatementLocal, MakeLocal};

  // A derived fixture has to call this before its own set-up, or it would begin with counts and
  // log text from the test before. The check on Kyobjectstodelete catches a test that queued an
  // object and left it there.
  void SetUp() override {
    g_calls.clear();
    g_last_object = nullptr;
    Kyfreescripts = true;
    Kydefaultstack = nullptr;
    EXPECT_TRUE(Kyobjectstodelete.empty());
    g_log.clear();
  }
  // A test may have pointed Kydefaultstack at one of its own local stacks, which no longer exists
  // here, or switched Kyfreescripts off.
  void TearDown() override {
    Kydefaultstack = nullptr;
    Kyfreescripts = true;
  }
  std::string execerrors() { return Text(Kyexecerrors->gettext()); }

  KyScriptHarness m_harness;
};

// Fake font records: a count per record, so retain and release must balance.
// A record made for own attributes is told apart by its size.
std::map<KyFont *, int> g_font_references;
// The records are made-up addresses that are never dereferenced. create and retain add one and
// release takes one away, so a count of 0 at the end of a test means that each reference was given
// back.
class CountingFonts : public KyObjectFonts {
 public:
  KyFont *create(KyName *, uint16_t, uint16_t p_size, bool) override {
    KyFont *t_font = MadeFont(p_size);
    g_font_references[t_font]++;
    return t_font;
  }
  void retain(KyFont *p_font) override { g_font_references[p_font]++; }
  void release(KyFont *p_font) override { g_font_references[p_font]--; }
  bool isprinterfont(KyFont *) override { return false; }
  // Every character is 7 wide. The length is in bytes, so it is halved for Unicode text: 10 bytes
  // are 5 characters and measure 35.
  int32_t measure(KyFont *, const KyStringSlice &p_text, bool p_unicode, const KyGfxAffineTransform &) override {
    return static_cast<int32_t>(p_unicode ? p_text.length / 2 : p_text.length) * 7;
  }
  uint16_t ascent(KyFont *) override { return 11; }
  uint16_t descent(KyFont *) override { return 3; }
  // The size is added to a fixed base, so size 9 gives 0x1009 and size 12 gives 0x100C. The same
  // size gives the same record each time, and neither collides with the small addresses the tests
  // use for a parent's font.
  static KyFont *MadeFont(uint16_t p_size) { return reinterpret_cast<KyFont *>(uintptr_t{0x1000} + p_size); }
};
// The fake is declared before the override that refers to it. Members are destroyed in reverse, so
// the override goes first and never refers to a dead fake.
struct FakeFonts {
  FakeFonts() { g_font_references.clear(); }
  CountingFonts fonts;
  KySeamOverride<KyObjectFonts> use{fonts};
};

std::map<uint32_t, int> g_pattern_uses;
// The id itself, cast to a pointer, serves as the pattern, so release can turn the pointer back
// into the id and take one from the right count. As with the fonts, the pointer is never followed.
class CountingPatterns : public KyObjectPatterns {
 public:
  KyGfxPattern *get(uint32_t p_id, KyObject *) override {
    g_pattern_uses[p_id]++;
    return reinterpret_cast<KyGfxPattern *>(static_cast<uintptr_t>(p_id));
  }
  void release(KyGfxPattern *p_pattern) override {
    g_pattern_uses[static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p_pattern))]--;
  }
};
// Works as FakeFonts does: counts start empty, and the override is undone before the fake it
// points to is destroyed.
struct FakePatterns {
  FakePatterns() { g_pattern_uses.clear(); }
  CountingPatterns patterns;
  KySeamOverride<KyObjectPatterns> use{patterns};
};

// An object with a colour, two patterns and own text attributes, as the
// common record reader would leave it.
class DressedObject : public TestObject {
 public:
  DressedObject() {
    KyColor *t_colors = nullptr;
    char **t_names = nullptr;
    KyMemoryNewArray(1, t_colors);
    KyMemoryNewArray(1, t_names);
    m_colors.reset(t_colors);
    m_color_names.reset(t_names);
    m_colors[0] = KyColor{0, 0xFFFF, 0, 0x8080, 0};
    m_color_names[0] = KyCStringDuplicate("red");
    m_color_count = 1;
    KyObjectPattern *t_patterns = nullptr;
    KyMemoryNewArray(2, t_patterns);
    m_patterns.reset(t_patterns);
    // Only the ids are set. The image pointers are filled by open and cleared again by the last
    // close, so an object that was never opened holds none.
    m_patterns[0].id = 140;
    m_patterns[1].id = 150;
    m_pattern_count = 2;
    m_color_pattern_bits = 0x1 | 0x200 | 0x400;
  }
};

TEST_F(ObjectTest, NewObjectHasTheDefaults) {
  TestObject t_object;
  EXPECT_EQ(t_object.getflags(), 0x960u);
  EXPECT_TRUE(t_object.getflag(kKyObjectFlagShowBorder | kKyObjectFlagOpaque));
  EXPECT_EQ(t_object.getborderwidth(), 2);
  EXPECT_EQ(t_object.getshadowoffset(), 4);
  EXPECT_EQ(t_object.getink(), 3);
  EXPECT_EQ(t_object.getopacity(), 100);
  EXPECT_EQ(t_object.getname(), Kyemptyname);
  EXPECT_EQ(t_object.getid(), 0u);
  EXPECT_EQ(t_object.getparent(), nullptr);
  EXPECT_TRUE(t_object.isalone());
  EXPECT_EQ(t_object.getstate(), 0u);
  // Naming the base class in the call switches off virtual dispatch, so this sees the answer of
  // KyObject itself even where TestObject overrides it.
  EXPECT_STREQ(t_object.KyObject::gettypename(), "control");
  EXPECT_EQ(t_object.KyObject::gettype(), 0u);
  EXPECT_EQ(t_object.getstack(), nullptr);
}

// The source is given something of each sort first: owned text, arrays, state bits, object bits, a
// cache entry and a handle. The checks then sort them into what a copy takes over, what it
// duplicates and what it starts without.
TEST_F(ObjectTest, CopyKeepsTheLookButNotTheIdentityOrRunState) {
  TestStack t_stack;
  DressedObject t_source;
  t_source.setparent(&t_stack);
  t_source.setidfield(1005);
  ASSERT_TRUE(t_source.setname("knob"));
  ASSERT_TRUE(t_source.setscript("on mouseUp\nend mouseUp"));
  ASSERT_TRUE(t_source.settooltip("tip"));
  ASSERT_TRUE(t_source.setfontattrs("Mono", 12, 0));
  // Both states are set so that the copy can be seen to drop the one and keep the other: selected
  // is lost, focused stays.
  t_source.setstate(true, kKyObjectStateSelected | kKyObjectStateFocused);
  // The script flag is copied, but being a behavior source is not, since no other object has taken
  // the copy as its behavior.
  t_source.setobjectbit(true, kKyObjectBitScriptFlag | kKyObjectBitBehaviorSource);
  t_source.setborderwidth(7);
  t_source.setaltid(9);
  t_source.getrect() = KyRectangle{10, 20, 30, 40};
  t_stack.m_cache.cacheobject(&t_source);
  KyObjectHandle *t_handle = t_source.gethandle();
  ASSERT_TRUE(t_source.isinidcache());

  TestObject t_copy(t_source);
  EXPECT_EQ(t_copy.getid(), 0u);
  EXPECT_EQ(t_copy.getparent(), &t_stack);
  EXPECT_TRUE(t_copy.hasname(t_source.getname()));
  EXPECT_EQ(t_copy.getstate(), uint32_t{kKyObjectStateFocused});
  EXPECT_EQ(t_copy.getobjectbits(), kKyObjectBitScriptFlag);
  EXPECT_FALSE(t_copy.isinidcache());
  EXPECT_EQ(t_copy.getborderwidth(), 7);
  EXPECT_EQ(t_copy.getaltid(), 9);
  EXPECT_EQ(t_copy.getrect().width, 30);
  EXPECT_TRUE(t_copy.isalone());
  // Deep copies.
  ASSERT_NE(t_copy.getscript(), t_source.getscript());
  EXPECT_STREQ(t_copy.getscript(), "on mouseUp\nend mouseUp");
  EXPECT_TRUE(t_copy.getflag(kKyObjectFlagScript));
  EXPECT_STREQ(t_copy.gettooltip(), "tip");
  ASSERT_EQ(t_copy.getcolorcount(), 1);
  // Comparing pointers first shows that the name was duplicated. Two objects sharing one string
  // would both go on to free it.
  EXPECT_NE(t_copy.getcolornames()[0], t_source.getcolornames()[0]);
  EXPECT_STREQ(t_copy.getcolornames()[0], "red");
  EXPECT_EQ(t_copy.getcolors()[0].blue, 0x8080);
  ASSERT_EQ(t_copy.getpatterncount(), 2);
  EXPECT_EQ(t_copy.getpatterns()[1].id, 150u);
  // The source was never opened, so it has no image to pass on either; the copy must load its own
  // when it opens.
  EXPECT_EQ(t_copy.getpatterns()[1].image, nullptr);
  EXPECT_EQ(t_copy.getcolorpatternbits(), t_source.getcolorpatternbits());
  ASSERT_NE(t_copy.gettextattributes(), nullptr);
  EXPECT_EQ(t_copy.gettextattributes()->size, 12);
  EXPECT_STREQ(KyNameGetCString(t_copy.gettextattributes()->font_name), "Mono");
  EXPECT_EQ(t_copy.gettextattributebits(), kKyTextAttributeFont | kKyTextAttributeSize);
  EXPECT_EQ(t_copy.gethandlers(), nullptr);

  // The copy's id comes with its first open.
  t_copy.open();
  // A fresh TestStack counts ids from 1001, so the first one it hands out is 1002. The source's
  // 1005 was set directly and did not move the counter.
  EXPECT_EQ(t_copy.getid(), 1002u);
  t_copy.close();
  KyObjectHandleRelease(t_handle);
  t_stack.m_cache.freeidcache();
}

// The default stack is the fallback for a source that has no parent. With a parent, as in the test
// above, the copy takes over the source's.
TEST_F(ObjectTest, CopyWithoutParentTakesTheDefaultStack) {
  TestStack t_stack;
  Kydefaultstack = t_stack.token();
  TestObject t_source;
  TestObject t_copy(t_source);
  EXPECT_EQ(t_copy.getparent(), &t_stack);
  // Without a default stack, the copy has no parent.
  Kydefaultstack = nullptr;
  TestObject t_orphan(t_source);
  EXPECT_EQ(t_orphan.getparent(), nullptr);
}

// The card's own reference makes the count 1, and opening the object makes it 2. A second open
// adds nothing, the first close gives nothing back, and only the close that brings the open count
// to 0 returns the font and both patterns.
TEST_F(ObjectTest, OnlyTheLastCloseReleasesFontAndPatterns) {
  FakeFonts t_fonts;
  FakePatterns t_patterns;
  TestStack t_stack;
  KyFont *t_font = reinterpret_cast<KyFont *>(uintptr_t{0x100});
  TestObject t_card(kKyObjectTypeCard);
  t_card.setparent(&t_stack);
  t_card.setparentfont(t_font);  // the card now holds the font
  DressedObject t_object;
  t_object.setparent(&t_card);

  // open answers the count as it was before the call, so 0 and then 1, while close answers the
  // count after it, so 1 and then 0.
  EXPECT_EQ(t_object.open(), 0u);
  EXPECT_EQ(t_object.getid(), 1002u);
  EXPECT_EQ(t_object.getfont(), t_font);
  EXPECT_EQ(g_font_references[t_font], 2);
  EXPECT_EQ(g_pattern_uses[140], 1);
  EXPECT_EQ(t_object.getpatterns()[0].image, reinterpret_cast<KyGfxPattern *>(uintptr_t{140}));

  EXPECT_EQ(t_object.open(), 1u);
  EXPECT_EQ(t_object.close(), 1u);
  EXPECT_EQ(t_object.getfont(), t_font);
  EXPECT_EQ(g_pattern_uses[150], 1);
  EXPECT_EQ(t_object.getid(), 1002u);

  EXPECT_EQ(t_object.close(), 0u);
  EXPECT_EQ(t_object.getfont(), nullptr);
  EXPECT_EQ(g_font_references[t_font], 1);
  EXPECT_EQ(g_pattern_uses[140], 0);
  EXPECT_EQ(g_pattern_uses[150], 0);
  EXPECT_EQ(t_object.getpatterns()[0].image, nullptr);
  // Closing an object that is not open answers 0 and must not release the font or patterns a
  // second time.
  EXPECT_EQ(t_object.close(), 0u);  // nothing to close

  // A second round keeps the id it was given.
  t_object.open();
  EXPECT_EQ(t_object.getid(), 1002u);
  t_object.close();
  // The card was never opened, so its reference from setparentfont is still out and has to be
  // given back by hand for the count to reach 0.
  t_card.releasefont();
  EXPECT_EQ(g_font_references[t_font], 0);
}

// An id is drawn only by an object that has none and has a stack above it to ask. The orphan stays
// at 0, and the object with id 77 keeps it.
TEST_F(ObjectTest, OpenGivesNoIdWithoutParentOrWithAnId) {
  TestStack t_stack;
  TestObject t_orphan;
  t_orphan.open();
  EXPECT_EQ(t_orphan.getid(), 0u);
  t_orphan.close();
  TestObject t_known;
  t_known.setparent(&t_stack);
  t_known.setidfield(77);
  t_known.open();
  EXPECT_EQ(t_known.getid(), 77u);
  // The stack's counter still stands at its starting value, so no number was drawn and thrown
  // away.
  EXPECT_EQ(t_stack.getid(), 1001u);
  t_known.close();
}

// The three cases differ in one point each: the plain script loses its list at the last close, a
// script local keeps it, and so does switching Kyfreescripts off.
TEST_F(ObjectTest, LastCloseFreesHandlersUnlessTheyHoldScriptLocals) {
  TestStack t_stack;
  KyName *t_name = nullptr;
  ASSERT_TRUE(KyNameCreateWithCString("twirl", t_name));

  struct Case {
    const char *script;
    bool freescripts;
    bool survives;
  } t_cases[] = {
      {"on twirl\n  breakpoint 1\nend twirl\n", true, false},
      {"local counter\non twirl\n  breakpoint 1\nend twirl\n", true, true},
      {"on twirl\n  breakpoint 1\nend twirl\n", false, true},
  };
  for (const Case &t_case : t_cases) {
    SCOPED_TRACE(t_case.script);
    Kyfreescripts = t_case.freescripts;
    TestObject t_object;
    t_object.setparent(&t_stack);
    ASSERT_TRUE(t_object.setscript(t_case.script));
    t_object.open();
    // Asking for a handler is what gets the script parsed, so the list is there to be fetched on
    // the next line.
    ASSERT_TRUE(t_object.hashandler(kKyHandlerKindMessage, t_name));
    KyHandlerList *t_list = t_object.gethandlers();
    ASSERT_NE(t_list, nullptr);
    t_object.close();
    EXPECT_EQ(t_object.gethandlers() != nullptr, t_case.survives);
    // Freed or not, the script is still there to be parsed again.
    EXPECT_TRUE(t_object.hashandler(kKyHandlerKindMessage, t_name));
  }
  KyNameRelease(t_name);
}

// The script has no script local and Kyfreescripts is on, so by the rules of the test above the
// list would go. Only the running handler holds it, as freeing it would pull the code from under
// that handler.
TEST_F(ObjectTest, RunningHandlerKeepsItsListOnClose) {
  TestStack t_stack;
  TestObject t_object;
  t_object.setparent(&t_stack);
  ASSERT_TRUE(t_object.setscript("on idle\n  breakpoint 1\nend idle\n"));
  t_object.open();
  ASSERT_TRUE(t_object.hashandler(kKyHandlerKindMessage, Kyname_idle));
  // A depth of 1 stands for one handler in progress; nothing really runs here. It is set back to 0
  // before the object is destroyed, so that it dies as an idle one.
  t_object.sethandlerdepth(1);
  t_object.close();
  EXPECT_NE(t_object.gethandlers(), nullptr);
  t_object.sethandlerdepth(0);
}

// The object keeps one handle and gives it out again, each request adding a reference. After two
// requests the count is 2, so the test owes two releases, and the handle stays readable between
// them although the object is gone.
TEST_F(ObjectTest, WeakHandleOutlivesTheObject) {
  TestObject *t_object = new TestObject();
  KyObjectHandle *t_handle = t_object->gethandle();
  ASSERT_NE(t_handle, nullptr);
  EXPECT_EQ(t_object->gethandle(), t_handle);
  EXPECT_EQ(t_handle->getreferencecount(), 2u);
  EXPECT_TRUE(t_handle->exists());
  EXPECT_EQ(t_handle->get(), t_object);
  delete t_object;
  EXPECT_FALSE(t_handle->exists());
  EXPECT_EQ(t_handle->get(), nullptr);
  KyObjectHandleRelease(t_handle);
  EXPECT_EQ(t_handle->getreferencecount(), 1u);
  KyObjectHandleRelease(t_handle);  // freed; the sanitizer sees a leak otherwise
  KyObjectHandleRelease(nullptr);
}

// The single reference is released while the object lives, so the object must drop its pointer to
// the handle. Otherwise the next request would return freed memory rather than a new handle with a
// count of 1.
TEST_F(ObjectTest, LastReleaseWhileAliveLetsTheObjectForgetItsHandle) {
  TestObject t_object;
  KyObjectHandle *t_first = t_object.gethandle();
  KyObjectHandleRelease(t_first);
  // A fresh handle is made on the next request, and destroying the object
  // then clears that one.
  KyObjectHandle *t_second = t_object.gethandle();
  ASSERT_NE(t_second, nullptr);
  EXPECT_EQ(t_second->getreferencecount(), 1u);
  EXPECT_EQ(t_second->get(), &t_object);
  KyObjectHandleRelease(t_second);
}

// The object is entered in as many places as can point at it: the ring, the id cache, the
// selection, the undo list, the front scripts, the debugger, the error object and a behavior
// entry. Each one is then checked after the destructor has run at the end of the inner block.
TEST_F(ObjectTest, DestructionLeavesEveryListAndTheIdCache) {
  ASSERT_NE(Kyselected, nullptr);
  ASSERT_NE(Kyundos, nullptr);
  // The selection and undo list are global and may hold entries of earlier tests, which would
  // spoil the counts checked below.
  Kyselected->clearall();
  Kyundos->clear();
  TestStack t_stack;
  KyObject *t_ring = nullptr;
  TestObject t_neighbour;
  t_neighbour.appendto(t_ring);
  KyScriptListEntry *t_front = Kyfrontscripts.append(std::unique_ptr<KyScriptListEntry>(new KyScriptListEntry()));
  KyParentScriptUse *t_use = nullptr;
  {
    // Declared in a block of its own, so that it is destroyed while the lists, the stack and the
    // neighbour still exist to be looked at.
    TestObject t_object;
    // The neighbour's behavior is bound to the object.
    t_use = AcquireTestBehavior(&t_neighbour, 1500, "Main", &t_object);
    ASSERT_NE(t_use, nullptr);
    t_front->object = &t_object;
    Kytracedobject = &t_object;
    t_object.setparent(&t_stack);
    t_object.setidfield(1500);
    t_object.appendto(t_ring);
    // Opened twice and never closed, so the destructor meets an object with an open count of 2.
    t_object.open();
    t_object.open();
    t_object.select();
    Kyselected->add(&t_object, false);
    KyUndoRecord t_move{};
    Kyundos->add(&t_object, t_move);
    ASSERT_EQ(Kyundos->count(), 1u);
    t_object.setobjectbit(true, kKyObjectBitBehaviorSource);
    t_stack.m_cache.cacheobject(&t_object);
    Kyerrorobject = &t_object;
    ASSERT_EQ(t_stack.m_cache.findcachedobject(1500), &t_object);
  }
  EXPECT_EQ(t_stack.m_cache.findcachedobject(1500), nullptr);
  EXPECT_EQ(t_stack.m_cache.getcount(), 0u);
  EXPECT_EQ(Kyerrorobject, nullptr);
  // Neither the selection nor the undo list holds it any more.
  EXPECT_EQ(Kyselected->count(), 0u);
  EXPECT_EQ(Kyundos->count(), 0u);
  // The front script entry is only marked disabled, not taken out of its list, so the test still
  // has to destroy it.
  EXPECT_EQ(t_front->disabled, 1);
  EXPECT_EQ(Kytracedobject, nullptr);
  Kyfrontscripts.destroy(t_front);
  // Unbound, so the behavior no longer points at the object.
  EXPECT_EQ(t_use->getentry()->getobject(), nullptr);
  t_use->release();
  FinalizeTestBehaviors();
  EXPECT_TRUE(t_neighbour.isalone());
  t_stack.m_cache.freeidcache();
}

// Scheduling takes the object out of everything at once but leaves the memory for later. The
// handle already reports it as gone, even though the object can still be read through the plain
// pointer.
TEST_F(ObjectTest, ScheduledDeleteQueuesDetachesAndUncaches) {
  TestStack t_stack;
  KyObject *t_ring = nullptr;
  TestObject t_first;
  t_first.appendto(t_ring);
  TestObject *t_object = new TestObject();
  t_object->setparent(&t_stack);
  t_object->setidfield(1200);
  t_object->appendto(t_ring);
  t_stack.m_cache.cacheobject(t_object);
  KyObjectHandle *t_handle = t_object->gethandle();

  t_object->scheduledelete();
  EXPECT_EQ(Kyobjectstodelete.head(), t_object);
  // The ring held just these two, so taking one out leaves both of them alone.
  EXPECT_TRUE(t_object->isalone());
  EXPECT_TRUE(t_first.isalone());
  EXPECT_FALSE(t_handle->exists());
  EXPECT_FALSE(t_object->isinidcache());
  EXPECT_EQ(t_stack.m_cache.findcachedobject(1200), nullptr);

  // The queue holds the object now, so it is destroyed through the queue; a plain delete would not
  // be the way to end it while it is still listed there.
  Kyobjectstodelete.destroy(t_object);
  KyObjectHandleRelease(t_handle);
  t_stack.m_cache.freeidcache();
}

// Two objects are queued so that the run has to go on past the first one, and it must leave the
// queue empty, which the next test's SetUp checks too.
TEST_F(ObjectTest, DeletedObjectsAreDestroyedTogetherLater) {
  TestObject *t_first = new TestObject();
  TestObject *t_second = new TestObject();
  KyObjectHandle *t_handle = t_second->gethandle();
  t_first->scheduledelete();
  t_second->scheduledelete();
  KyObjectsDestroyDeleted();
  EXPECT_TRUE(Kyobjectstodelete.empty());
  EXPECT_FALSE(t_handle->exists());
  KyObjectHandleRelease(t_handle);
  KyObjectsDestroyDeleted();  // nothing left: nothing happens
}

// An object is shown only if it and each group around it are visible. A hidden card does not hide
// what lies on it as far as this question goes.
TEST_F(ObjectTest, VisibilityFollowsEnclosingGroupsOnly) {
  TestObject t_card(kKyObjectTypeCard);
  TestObject t_group(kKyObjectTypeGroup);
  TestObject t_button(kKyObjectTypeButton);
  t_group.setparent(&t_card);
  t_button.setparent(&t_group);
  EXPECT_TRUE(t_button.isvisible());
  t_card.setflag(false, kKyObjectFlagVisible);
  EXPECT_TRUE(t_button.isvisible());  // the walk stops at the card
  t_group.setflag(false, kKyObjectFlagVisible);
  EXPECT_FALSE(t_button.isvisible());
  // The group is shown again first, so that the last answer rests on the button's own flag alone.
  t_group.setflag(true, kKyObjectFlagVisible);
  t_button.setflag(false, kKyObjectFlagVisible);
  EXPECT_FALSE(t_button.isvisible());
}

// The bit counts when it is set on the object or on the card or group above it, and is ignored on
// the stack.
TEST_F(ObjectTest, SelectabilityLooksAtCardsGroupsAndControlsAbove) {
  TestObject t_stack(kKyObjectTypeStack);
  TestObject t_card(kKyObjectTypeCard);
  TestObject t_group(kKyObjectTypeGroup);
  TestObject t_button(kKyObjectTypeButton);
  t_card.setparent(&t_stack);
  t_group.setparent(&t_card);
  t_button.setparent(&t_group);
  EXPECT_TRUE(t_button.isselectable(false));
  t_stack.setdisplayflag(true, kKyDisplayBitCantSelect);
  EXPECT_TRUE(t_button.isselectable(false));  // a stack does not count
  t_card.setdisplayflag(true, kKyDisplayBitCantSelect);
  EXPECT_FALSE(t_button.isselectable(false));
  // With true the parents are left out: the card still has the bit, yet the answer is yes. Only
  // the button's own bit, set next, turns it to no.
  EXPECT_TRUE(t_button.isselectable(true));
  t_button.setdisplayflag(true, kKyDisplayBitCantSelect);
  EXPECT_FALSE(t_button.isselectable(true));
}

TEST_F(ObjectTest, FocusNeedsTraversalVisibilityAndEnabled) {
  struct Case {
    uint32_t flags;
    uint32_t state;
    bool show_invisibles;
    bool answer;
  } t_cases[] = {
      {kKyObjectFlagTraversalOn | kKyObjectFlagVisible, 0, false, true},
      {kKyObjectFlagVisible, 0, false, false},
      {kKyObjectFlagTraversalOn | kKyObjectFlagVisible, kKyObjectStateFocused, false, false},
      {kKyObjectFlagTraversalOn, 0, false, false},
      {kKyObjectFlagTraversalOn, 0, true, true},
      {kKyObjectFlagTraversalOn | kKyObjectFlagVisible | kKyObjectFlagDisabled, 0, false, false},
  };
  for (const Case &t_case : t_cases) {
    TestObject t_object;
    // A new object comes with several flags set, visible among them, so all are cleared first and
    // each case states its flags in full.
    t_object.setflag(false, 0xFFFFFFFF);
    t_object.setflag(true, t_case.flags);
    t_object.setstate(true, t_case.state);
    Kyshowinvisibles = t_case.show_invisibles;
    EXPECT_EQ(t_object.focusnext(), t_case.answer) << t_case.flags << " " << t_case.state;
    EXPECT_EQ(t_object.focusprev(), t_case.answer);
  }
  // A global that the fixture does not reset, so it is put back here for the tests that follow.
  Kyshowinvisibles = false;
}

// With the reference at x 100, width 50, and an object 20 wide, codes 1 to 5 give 100 - 20 = 80,
// 100, 100 + (50 - 20) / 2 = 115, 100 + 50 - 20 = 130 and 150. Codes 6 to 10 do the same
// downwards. The last two rows show that a code outside its own axis's range leaves that
// coordinate at 7 or 9.
TEST_F(ObjectTest, AlignRectPlacesAgainstAReference) {
  const KyRectangle t_reference{100, 200, 50, 30};
  struct Case {
    uint32_t horizontal;
    uint32_t vertical;
    int16_t x;
    int16_t y;
  } t_cases[] = {
      {1, 6, 80, 190},   {2, 7, 100, 200}, {3, 8, 115, 210}, {4, 9, 130, 220},
      {5, 10, 150, 230}, {0, 11, 7, 9},    {6, 5, 7, 9},
  };
  for (const Case &t_case : t_cases) {
    TestObject t_object;
    t_object.getrect() = KyRectangle{7, 9, 20, 10};
    t_object.alignrect(t_reference, t_case.horizontal, t_case.vertical);
    EXPECT_EQ(t_object.getrect().x, t_case.x) << t_case.horizontal;
    EXPECT_EQ(t_object.getrect().y, t_case.y) << t_case.vertical;
    EXPECT_EQ(t_object.getrect().width, 20);
  }
  // Centring a wider object moves it left of the reference.
  TestObject t_wide;
  t_wide.getrect() = KyRectangle{0, 0, 81, 10};
  t_wide.alignrect(t_reference, 3, 0);
  // Half the difference is (50 - 81) / 2 = -31 / 2, which integer division cuts towards zero to
  // -15. Rounding down would give 84 rather than 85.
  EXPECT_EQ(t_wide.getrect().x, 100 - 15);
}

// A card that logs the reference changes it is told of.
class WatchedCard : public KyCard {
 public:
  // The old and new ids are made part of the key, so one lookup in g_calls checks both numbers and
  // how often the call came. Nothing is passed on to KyCard.
  void changerefid(uint32_t p_old, uint32_t p_new) override {
    g_last_object = this;
    g_calls["reference " + std::to_string(p_old) + ">" + std::to_string(p_new)]++;
  }
};

// Sets up a button on a card in a stack. The members are declared from the parent down, so they
// are destroyed from the button up and no object outlives its parent.
class IdChangeTest : public ObjectTest {
 protected:
  void SetUp() override {
    ObjectTest::SetUp();
    m_card.setparent(&m_stack);
    m_card.setidfield(1002);
    m_button.setparent(&m_card);
    m_button.setidfield(1003);
    // The children are what the stack can find by id. Its own id field serves as the counter for
    // new ids, set here to 1003, the highest one in use.
    m_stack.m_children = {&m_card, &m_button};
    m_stack.setidfield(1003);
    Kyexecerrors->clear();
  }

  TestStack m_stack;
  WatchedCard m_card;
  TestObject m_button{kKyObjectTypeButton};
};

// Three requests succeed without doing anything: the id the button already has, the id 0, and any
// id for an object with no parent. The empty log shows that idChanged was not sent.
TEST_F(IdChangeTest, NothingToChangeSucceedsWithoutAMessage) {
  ASSERT_TRUE(m_button.setscript("on idChanged a, b\n  breakpoint a, b\nend idChanged\n"));
  TestObject t_orphan;
  EXPECT_TRUE(m_button.setid(1003));
  EXPECT_TRUE(m_button.setid(0));
  EXPECT_TRUE(t_orphan.setid(55));
  EXPECT_EQ(t_orphan.getid(), 0u);
  EXPECT_EQ(m_button.getid(), 1003u);
  EXPECT_EQ(g_log, "");
}

TEST_F(IdChangeTest, ATakenIdFailsWith257) {
  EXPECT_FALSE(m_button.setid(1002));
  // The fourth item of the error is the id that was asked for, here the one the card already has.
  EXPECT_EQ(execerrors(), "257,0,0,1002");
  EXPECT_EQ(m_button.getid(), 1003u);
}

TEST_F(IdChangeTest, EditingAGroupFailsWith710) {
  m_stack.m_editing_group = true;
  EXPECT_FALSE(m_button.setid(2000));
  EXPECT_EQ(execerrors(), "710,0,0");
  // The refusal comes before the counter is touched; otherwise it would have moved up to 2000.
  EXPECT_EQ(m_stack.getid(), 1003u);
}

// Moving to 2000 passes the counter at 1003, so the counter follows; if it did not, a later new
// object could be handed an id in use. The button leaves the cache because its entry stands under
// the old id, the card is told, and the script gets both numbers.
TEST_F(IdChangeTest, NewIdRaisesTheCounterUncachesAndTells) {
  ASSERT_TRUE(m_button.setscript("on idChanged a, b\n  breakpoint a, b\nend idChanged\n"));
  m_stack.m_cache.cacheobject(&m_button);
  EXPECT_TRUE(m_button.setid(2000));
  EXPECT_EQ(m_button.getid(), 2000u);
  EXPECT_EQ(m_stack.getid(), 2000u);
  EXPECT_FALSE(m_button.isinidcache());
  EXPECT_EQ(m_stack.m_cache.findcachedobject(1003), nullptr);
  EXPECT_EQ(g_last_object, &m_card);
  EXPECT_EQ(g_calls["reference 1003>2000"], 1);
  EXPECT_EQ(g_log, "1003,2000");

  // Below the counter and free: the counter stays.
  EXPECT_TRUE(m_button.setid(1500));
  // 1500 lies below the counter, which must not go back, as ids between the two may be taken.
  EXPECT_EQ(m_stack.getid(), 2000u);
  m_stack.m_cache.freeidcache();
}

// A control keeping values per card, as fields and buttons do; a shared
// one keeps its single record under card 0.
class CardDataControl : public KyControl {
 public:
  CardDataControl(uint32_t p_type, bool p_shared) : m_type(p_type), m_shared(p_shared) {}
  ~CardDataControl() override { KyCardDataFreeRing(m_ring); }
  uint32_t gettype() override { return m_type; }
  // Reports itself as a field only when built as one; every other type goes to onbutton, so the
  // two answers have to cover the types the tests build.
  bool visit(uint32_t, uint32_t, KyObjectVisitor *p_visitor) override {
    return m_type == kKyObjectTypeField ? p_visitor->onfield(this) : p_visitor->onbutton(this);
  }
  // A shared control turns every card id into 0, so asking it for card 1002 finds or makes the
  // record kept under 0.
  KyCardData *getcarddata(uint32_t p_card_id, bool p_create) override {
    return KyCardDataGet(m_ring, m_shared ? 0 : p_card_id, p_create);
  }
  // The card ids of the ring, in order.
  std::string ids() const {
    std::string t_ids;
    KyCardData *t_record = m_ring;
    if (t_record == nullptr) return t_ids;
    // The records form a circle, so the walk ends when it is back at the first one. An empty ring
    // has to be caught before, as the loop reads a record before it tests.
    do {
      t_ids += (t_ids.empty() ? "" : ",") + std::to_string(t_record->getid());
      t_record = static_cast<KyCardData *>(t_record->next());
    } while (t_record != m_ring);
    return t_ids;
  }

 private:
  uint32_t m_type;
  bool m_shared;
  KyCardData *m_ring = nullptr;
};

// Changing a card's id from 1002 to 3000 must rename the records kept under 1002, or the controls
// would no longer find that card's values. Record 1009 and the order of the ring stay as they
// were.
TEST_F(IdChangeTest, ACardCarriesItsPerCardDataAlong) {
  CardDataControl t_field(kKyObjectTypeField, false);
  CardDataControl t_button(kKyObjectTypeButton, false);
  CardDataControl t_shared(kKyObjectTypeField, true);
  for (CardDataControl *t_control : {&t_field, &t_button}) {
    ASSERT_NE(t_control->getcarddata(1002, true), nullptr);
    ASSERT_NE(t_control->getcarddata(1009, true), nullptr);
  }
  ASSERT_NE(t_shared.getcarddata(1002, true), nullptr);
  // The controls have to be among the stack's children, since that is how the card's change of id
  // reaches them.
  m_stack.m_children = {&m_card, &t_field, &t_button, &t_shared};
  EXPECT_TRUE(m_card.setid(3000));
  // Only the record of the card changes; another card's and a shared one
  // keep theirs.
  EXPECT_EQ(t_field.ids(), "3000,1009");
  EXPECT_EQ(t_button.ids(), "3000,1009");
  EXPECT_EQ(t_shared.ids(), "0");
}

// The button has a card above it but no stack, so whether the id is free cannot be asked. That
// counts as a refusal, with the same error as a taken id, whereas an object with no parent at all
// succeeds unchanged.
TEST_F(IdChangeTest, WithoutAStackToAskTheIdIsRefused) {
  m_card.setparent(nullptr);
  EXPECT_FALSE(m_button.setid(5000));
  EXPECT_EQ(m_button.getid(), 1003u);
  EXPECT_EQ(execerrors(), "257,0,0,5000");
}

TEST_F(ObjectTest, UnknownPropertiesFailWithExecutionErrors) {
  TestObject t_object;
  KyEvalContext t_value;
  Kyexecerrors->clear();
  // yOffset (600) belongs to no object the base knows; encoding is read-only.
  EXPECT_EQ(t_object.getprop(0, static_cast<KyPropertyCode>(600), t_value, false), kKyExecStatusError);
  EXPECT_EQ(t_object.getarrayprop(0, static_cast<KyPropertyCode>(600), t_value, Kyemptyname, false),
            kKyExecStatusError);
  EXPECT_EQ(t_object.setarrayprop(0, static_cast<KyPropertyCode>(600), t_value, Kyemptyname, false),
            kKyExecStatusError);
  EXPECT_EQ(t_object.setstringprop(static_cast<KyPropertyCode>(603), KyStringSliceFromCString("native")),
            kKyExecStatusError);
  // The errors pile up in the order of the calls: three times an unknown property, then one that
  // is known but cannot be set. The list was cleared first, so nothing else stands in it.
  EXPECT_EQ(execerrors(), ErrorList({{kKyErrorObjectUnknownProperty, 0, 0},
                                     {kKyErrorObjectUnknownProperty, 0, 0},
                                     {kKyErrorObjectUnknownProperty, 0, 0},
                                     {kKyErrorObjectCantSetProperty, 0, 0}}));
}

TEST_F(ObjectTest, StackFileRecordsAreRefusedUntilBuilt) {
  TestObject t_object;
  EXPECT_EQ(t_object.save(nullptr, false, false), 2);
  EXPECT_EQ(t_object.load(nullptr, "5.5"), 2);
}

TEST_F(ObjectTest, PasteAndUndoReachingTheBaseComplain) {
  TestObject t_object;
  ASSERT_TRUE(t_object.setname("Fred"));
  ::testing::internal::CaptureStderr();
  t_object.paste();
  t_object.undo(nullptr);
  // One capture spans both calls, so the text holds the two messages in call order, each naming
  // the object.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Object: ERROR tried to paste Fred\nObject: ERROR tried to undo Fred\n");
}

TEST_F(ObjectTest, SmallDefaults) {
  TestObject t_object;
  t_object.getrect() = KyRectangle{10, 20, 30, 40};
  KyObjectShape t_shape;
  EXPECT_TRUE(t_object.lockshape(t_shape));
  EXPECT_EQ(t_shape.kind, kKyObjectShapeRectangle);
  EXPECT_EQ(t_shape.rectangle.height, 40);
  t_object.unlockshape(t_shape);

  t_object.m_margin = 4;
  // The margin is taken off on every side: with 4, x is 10 + 4 = 14 and the width is 30 - 2 * 4 =
  // 22. Asking with false ignores the margin.
  KyRectangle t_effective = t_object.getrectangle(true);
  EXPECT_EQ(t_effective.x, 14);
  EXPECT_EQ(t_effective.width, 22);
  EXPECT_EQ(t_object.getrectangle(false).width, 30);
  // Twice 20 is more than the width of 30, and the -10 that results must be cut to 0.
  t_object.m_margin = 20;
  EXPECT_EQ(t_object.getrectangle(true).width, 0);  // never below 0

  t_object.select();
  EXPECT_TRUE(t_object.getstate(kKyObjectStateSelected));
  t_object.deselect();
  EXPECT_FALSE(t_object.getstate(kKyObjectStateSelected));
  t_object.allowmessages(false);
  EXPECT_TRUE(t_object.getstate(kKyObjectStateInternal));
  t_object.allowmessages(true);
  EXPECT_FALSE(t_object.getstate(kKyObjectStateInternal));
  EXPECT_FALSE(t_object.mousedoubledown(1));
  EXPECT_FALSE(t_object.imagechanged(nullptr, false));
  EXPECT_EQ(t_object.KyObject::gettransientmargin(), 0);

  TestObject t_parent;
  t_object.setparent(&t_parent);
  // A made-up address is enough, because the child is only handed on to the parent and compared
  // there, never followed.
  KyControl *t_child = reinterpret_cast<KyControl *>(uintptr_t{0x40});
  t_object.mousefocuschild(t_child);
  EXPECT_EQ(t_parent.m_focused_child, t_child);
}

TEST_F(ObjectTest, NamesAreComparedCaselessly) {
  TestObject t_object;
  ASSERT_TRUE(t_object.setname("Knob"));
  KyName *t_lower = nullptr;
  ASSERT_TRUE(KyNameCreateWithCString("knob", t_lower));
  EXPECT_TRUE(t_object.hasname(t_lower));
  t_object.setname(t_lower);
  // The very same name is expected, not just an equal one. "Knob" already counted as equal to
  // "knob", so hasname could not tell whether the new spelling had been taken.
  EXPECT_EQ(t_object.getname(), t_lower);
  ASSERT_TRUE(t_object.setname(KyStringSliceFromCString("other")));
  EXPECT_FALSE(t_object.hasname(t_lower));
  KyNameRelease(t_lower);
}

// deleteobject looks for uses of the object only if the source bit is set, which spares other
// objects the search. With the bit, the entry loses its object and the bit is cleared; the object
// itself is not destroyed by the call.
TEST_F(ObjectTest, DeletingABehaviorSourceFlushesIt) {
  TestObject t_object;
  TestObject t_user;
  KyParentScriptUse *t_use = AcquireTestBehavior(&t_user, 1, "Main", &t_object);
  ASSERT_NE(t_use, nullptr);
  // Without the source bit the object is not looked for.
  t_object.setobjectbit(false, kKyObjectBitBehaviorSource);
  EXPECT_TRUE(t_object.deleteobject());
  EXPECT_EQ(t_use->getentry()->getobject(), &t_object);
  t_object.setobjectbit(true, kKyObjectBitBehaviorSource);
  EXPECT_TRUE(t_object.deleteobject());
  EXPECT_EQ(t_use->getentry()->getobject(), nullptr);
  EXPECT_EQ(t_object.getobjectbits() & kKyObjectBitBehaviorSource, 0);
  t_use->release();
  FinalizeTestBehaviors();
}

TEST_F(ObjectTest, ParentFontIsSharedUnlessTheObjectHasItsOwn) {
  FakeFonts t_fonts;
  KyFont *t_font = reinterpret_cast<KyFont *>(uintptr_t{0x10});
  TestObject t_object;
  // The answer says whether the font changed, so giving the same font again is false and takes no
  // second reference.
  EXPECT_TRUE(t_object.setparentfont(t_font));
  EXPECT_FALSE(t_object.setparentfont(t_font));
  EXPECT_EQ(g_font_references[t_font], 1);
  // With own attributes the object keeps to a record of its own, so the
  // parent's font does not reach it.
  ASSERT_TRUE(t_object.setfontattrs("Mono", 9, 0));
  // The parent's font is offered, but the object ends up with the record made for its own size 9.
  // That still counts as a change, and the reference to the shared font is given back.
  EXPECT_TRUE(t_object.setparentfont(t_font));
  KyFont *t_own = CountingFonts::MadeFont(9);
  EXPECT_EQ(t_object.getfont(), t_own);
  EXPECT_EQ(g_font_references[t_font], 0);
  EXPECT_FALSE(t_object.setparentfont(t_font)) << "the same own record again";
  // Asking again must not leave a second reference to the own record behind, or the release below
  // would stop at 1.
  EXPECT_EQ(g_font_references[t_own], 1);
  t_object.releasefont();
  EXPECT_EQ(g_font_references[t_own], 0);
}

// A visitor that only counts onobject sees every kind forwarded to it.
class CountingVisitor : public KyObjectVisitor {
 public:
  // Answers true until m_stop_at calls have come in, so a test can tell a visit that was passed on
  // from one that was not, and can also make the visitor refuse.
  bool onobject(KyObject *) override {
    m_count++;
    return m_count < m_stop_at;
  }
  int m_count = 0;
  int m_stop_at = 100;
};

TEST_F(ObjectTest, VisitorDefaultsForwardToTheGeneralKind) {
  CountingVisitor t_visitor;
  TestObject t_object;
  EXPECT_TRUE(t_visitor.oncontrol(&t_object));
  EXPECT_TRUE(t_visitor.onstack(&t_object));
  EXPECT_TRUE(t_visitor.oncard(&t_object));
  EXPECT_TRUE(t_visitor.ongroup(&t_object));
  EXPECT_TRUE(t_visitor.onfield(&t_object));
  EXPECT_TRUE(t_visitor.onbutton(&t_object));
  EXPECT_TRUE(t_visitor.onstyledtext(&t_object));
  EXPECT_TRUE(t_visitor.onparagraph(nullptr));
  EXPECT_TRUE(t_visitor.onblock(nullptr));
  // Nine calls were made but only seven arrived: paragraphs and blocks are not objects, so they
  // answer true without being forwarded to onobject.
  EXPECT_EQ(t_visitor.m_count, 7);
  // The base's visit answers the visitor's answer.
  t_visitor.m_stop_at = 0;
  // This is the eighth call, and 8 is not below 0, so onobject answers false and visit has to hand
  // that back.
  EXPECT_FALSE(t_object.KyObject::visit(kKyVisitStyleObjectFirst, 0, &t_visitor));
}

// A group that logs the refits it is asked for.
class WatchedGroup : public KyGroup {
 public:
  // Counts the request under "moving" or "still" and claims success without computing anything, so
  // the answer of resizeparent can be traced to the group.
  bool computeminrect(bool p_moving) override {
    g_last_object = this;
    g_calls[p_moving ? "moving" : "still"]++;
    return true;
  }
};

// A card as parent is not asked to refit, so the answer is false. A group is asked, and its answer
// is passed on, until its location is locked.
TEST_F(ObjectTest, ResizeParentAsksOnlyAnUnlockedGroup) {
  TestObject t_card(kKyObjectTypeCard);
  WatchedGroup t_group;
  TestObject t_button(kKyObjectTypeButton);
  t_button.setparent(&t_card);
  EXPECT_FALSE(t_button.resizeparent());
  t_button.setparent(&t_group);
  EXPECT_TRUE(t_button.resizeparent());
  // This state bit on the button is what makes the group's p_moving argument true, as the two
  // counts below show.
  t_button.setstate(true, 0x100);
  EXPECT_TRUE(t_button.resizeparent());
  EXPECT_EQ(g_calls["still"], 1);
  EXPECT_EQ(g_calls["moving"], 1);
  t_group.setflag(true, kKyObjectFlagLockLocation);
  EXPECT_FALSE(t_button.resizeparent());
}

// ---------------------------------------------------------------------------
// Behaviors, resolved through entries of the real behavior table.

TestStack *g_found_stack = nullptr;

// Every stack name leads to g_found_stack.
class FindingStack : public TestStack {
 public:
  KyStack *findstackbyname(KyName *) override { return g_found_stack; }
};

// The object lies in one stack and its behavior, button 1010, in another, so resolving has to find
// the library by name first and the button in it by id. Each test picks what the name search
// answers through g_found_stack, which is null, and so not found, to begin with.
class BehaviorTest : public ObjectTest {
 protected:
  void SetUp() override {
    ObjectTest::SetUp();
    g_found_stack = nullptr;
    m_object.setparent(&m_stack);
    m_behavior.setparent(&m_library);
    m_behavior.setidfield(1010);
    m_library.m_children = {&m_behavior};
  }
  void TearDown() override {
    // The objects are members and live on after TearDown, so their uses are dropped here, before
    // the behavior table is finalised. The library is included because one test gives it a use
    // too.
    for (KyObject *t_user : {static_cast<KyObject *>(&m_object), static_cast<KyObject *>(&m_behavior),
                             static_cast<KyObject *>(&m_library)})
      DropTestBehavior(*t_user);
    FinalizeTestBehaviors();
    ObjectTest::TearDown();
  }

  // Gives the object a new use of the button p_id (0: the stack) of "Lib",
  // and answers its entry.
  static KyParentScript *Use(KyObject &x_user, uint32_t p_id) {
    // An old use goes first, so a test can call this again for the same object. The entry returned
    // may be null, and callers assert on it themselves, since ASSERT macros cannot be used in a
    // function that returns a value.
    DropTestBehavior(x_user);
    KyParentScriptUse *t_use = AcquireTestBehavior(&x_user, p_id, "Lib");
    EXPECT_NE(t_use, nullptr);
    x_user.setparentscriptuse(t_use);
    return t_use != nullptr ? t_use->getentry() : nullptr;
  }

  FindingStack m_stack;
  FindingStack m_library;
  TestObject m_object{kKyObjectTypeButton};
  TestObject m_behavior{kKyObjectTypeButton};
};

// Both answers are true, because having no behavior is not an error. The stack is made findable
// after the entry was marked failed, so the entry staying empty shows that no new search was made.
TEST_F(BehaviorTest, NoUseOrAFailedEntryIsNotTriedAgain) {
  TestObject t_plain;
  EXPECT_TRUE(t_plain.resolveparentscript());
  KyParentScript *t_entry = Use(m_object, 1010);
  ASSERT_NE(t_entry, nullptr);
  t_entry->setfailed();
  g_found_stack = &m_library;
  EXPECT_TRUE(m_object.resolveparentscript());
  EXPECT_EQ(t_entry->getobject(), nullptr);
}

// The search can fail at either step: no stack of that name, or a stack without a button 4444.
// Both mark the entry failed, which spares later calls the search, and both still answer true.
TEST_F(BehaviorTest, AMissingBehaviorLeavesTheObjectWithoutOne) {
  struct Case {
    bool stack_found;
    uint32_t button_id;
  } t_cases[] = {{false, 1010}, {true, 4444}};
  for (const Case &t_case : t_cases) {
    KyParentScript *t_entry = Use(m_object, t_case.button_id);
    ASSERT_NE(t_entry, nullptr);
    g_found_stack = t_case.stack_found ? &m_library : nullptr;
    EXPECT_TRUE(m_object.resolveparentscript());
    EXPECT_TRUE(t_entry->hasfailed());
    EXPECT_EQ(t_entry->getobject(), nullptr);
  }
}

// An id of 0 means the stack itself. The library asking for itself would make a chain that leads
// back to its start, so the entry is marked failed, while the same request from another object is
// bound.
TEST_F(BehaviorTest, AStackCannotBeItsOwnBehavior) {
  KyParentScript *t_entry = Use(m_library, 0);
  ASSERT_NE(t_entry, nullptr);
  g_found_stack = &m_library;
  EXPECT_TRUE(m_library.resolveparentscript());
  EXPECT_TRUE(t_entry->hasfailed());
  EXPECT_EQ(t_entry->getobject(), nullptr);
  DropTestBehavior(m_library);
  // Another object takes the stack itself as its behavior.
  t_entry = Use(m_object, 0);
  ASSERT_NE(t_entry, nullptr);
  EXPECT_TRUE(m_object.resolveparentscript());
  EXPECT_EQ(t_entry->getobject(), &m_library);
}

TEST_F(BehaviorTest, AFoundButtonIsBoundAndTheChainRebuilt) {
  KyParentScript *t_entry = Use(m_object, 1010);
  ASSERT_NE(t_entry, nullptr);
  g_found_stack = &m_library;
  EXPECT_TRUE(m_object.resolveparentscript());
  EXPECT_EQ(t_entry->getobject(), &m_behavior);
  EXPECT_FALSE(t_entry->hasfailed());
  // Binding sets this bit on the button, and deleting the button later relies on it to know that
  // there are uses to clear.
  EXPECT_NE(m_behavior.getobjectbits() & kKyObjectBitBehaviorSource, 0);
  EXPECT_EQ(m_object.getparentscript(), t_entry);
  EXPECT_EQ(m_object.getparentscriptuse()->getchild(), nullptr);

  // The behavior has a behavior of its own: the chain gets a second link,
  // and a chain that cannot be made fails the resolve.
  ASSERT_NE(Use(m_behavior, 0), nullptr);
  // The entry is bound already, but the behavior has gained one of its own since, so resolving
  // again must rebuild the chain and not stop at the bound entry.
  EXPECT_TRUE(m_object.resolveparentscript());
  ASSERT_NE(m_object.getparentscriptuse()->getchild(), nullptr);
  EXPECT_EQ(m_object.getparentscriptuse()->getchild()->getentry(), m_behavior.getparentscript());
  // The very first allocation fails, so the link for the behavior's own behavior cannot be made.
  // This is the case that answers false, unlike a missing behavior, and the check after it makes
  // sure that the failure was really met.
  KyMemoryFailAt(0);
  EXPECT_FALSE(m_object.resolveparentscript());
  EXPECT_TRUE(KyMemoryFailureInjected());
  // Put back at once, so that the clean-up in TearDown and later tests can allocate.
  KyMemoryFailNever();
}

// Two images share the id 1020, one in each stack, so the pointer that comes back tells which
// stack was searched first.
TEST_F(BehaviorTest, ImagesAreFoundThroughTheBehaviorsStackFirst) {
  TestObject t_library_image(kKyObjectTypeImage);
  t_library_image.setparent(&m_library);
  t_library_image.setidfield(1020);
  m_library.m_children.push_back(&t_library_image);
  TestObject t_own_image(kKyObjectTypeImage);
  t_own_image.setparent(&m_stack);
  t_own_image.setidfield(1020);
  m_stack.m_children.push_back(&t_own_image);

  KyParentScript *t_entry = Use(m_object, 1010);
  ASSERT_NE(t_entry, nullptr);
  // Unbound: the own stack answers.
  EXPECT_EQ(m_object.resolveimagebyid(1020), &t_own_image);
  // Binds the entry directly, with no search by name, so the only thing that changes between the
  // two lookups is whether the behavior has an object.
  t_entry->resolve(&m_behavior);
  EXPECT_EQ(m_object.resolveimagebyid(1020), &t_library_image);
  EXPECT_EQ(m_object.resolveimagebyid(0), nullptr);
  EXPECT_EQ(m_object.resolveimagebyid(1010), nullptr);  // a button is no image
}

}  // namespace
