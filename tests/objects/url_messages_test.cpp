// The URL messages reaching script handlers (and url containers handing
// non-local URLs to them), the parameter wrapping a text, the resources
// folder, float rounding and rectangle conversions.
#include "objects/url_messages.h"

#include <gtest/gtest.h>

#include <string>

#include "builtins/control.h"
#include "builtins/put.h"
#include "core/engine_start.h"
#include "core/event_loop.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/paths.h"
#include "core/scoped_restore.h"
#include "core/variable.h"
#include "objects/card.h"
#include "objects/control.h"
#include "objects/dispatcher.h"
#include "objects/group.h"
#include "objects/message_path.h"
#include "objects/object_hooks.h"
#include "objects/stack.h"
#include "script/expression.h"
#include "support/script_harness.h"
#include "support/test_text.h"

namespace {

// A bare control that supplies only the button type code, which is enough to sit on a card, carry
// a script and start a message.
class Widget : public KyControl {
 public:
  uint32_t gettype() override { return kKyObjectTypeButton; }
};

// A handler per message that logs its parameters; getURL answers through
// the url result, putURL through the result.
const char kHandlers[] =
    "on getURL pUrl\n"
    "global gLog\n"
    "put \"get:\" & pUrl & \" \" after gLog\n"
    "return \"fetched\" with (\"content of \" & pUrl)\n"
    "end getURL\n"
    "on putURL pData, pUrl\n"
    "global gLog\n"
    "put \"put:\" & pData & \",\" & pUrl & \" \" after gLog\n"
    "return \"stored\"\n"
    "end putURL\n"
    "on postURL pData, pUrl\n"
    "global gLog\n"
    "put \"post:\" & pData & \",\" & pUrl & \" \" after gLog\n"
    "end postURL\n"
    "on deleteURL pUrl\n"
    "global gLog\n"
    "put \"delete:\" & pUrl & \" \" after gLog\n"
    "end deleteURL\n"
    "on loadURL pUrl, pMessage\n"
    "global gLog\n"
    "put \"load:\" & pUrl & \",\" & pMessage & \" \" after gLog\n"
    "end loadURL\n"
    "on unloadURL pUrl\n"
    "global gLog\n"
    "put \"unload:\" & pUrl & \" \" after gLog\n"
    "end unloadURL\n";

// Builds a small object tree, dispatcher, stack, card and button, and sends every message from the
// button. The handlers sit in the stack's script, so a logged entry also proves that the message
// climbed from the button up to the stack.
class UrlMessageTest : public ::testing::Test {
 protected:
  // The statement tables are filled first because the handler scripts rely on put and return.
  // Kyurlresult has to exist before a getURL handler can answer, and gLog starts empty so that the
  // log comparisons are exact.
  void SetUp() override {
    KyControlRegisterStatements();
    KyPutRegisterStatements();
    KyVariableCreateWithCString("Kyurlresult", Kyurlresult);
    Kydispatcher = new KyDispatcher();
    m_stack = new KyStack();
    m_stack->setname("Main");
    m_stack->setparent(Kydispatcher);
    Kydispatcher->appendstack(m_stack);
    KyCard *t_card = new KyCard();
    t_card->setidfield(m_stack->newid());
    m_stack->appendcard(t_card);
    m_button = new Widget();
    m_button->setidfield(m_stack->newid());
    m_stack->appendcontrol(m_button);
    // The button is added twice on purpose: appendcontrol puts it among the stack's controls, and
    // newcontrol places it on the card.
    t_card->newcontrol(m_button);
    // The transfer lives higher on the path, as a library script would.
    m_stack->setscript(kHandlers);
    Kydefaultstack = m_stack;
    m_harness.setglobal("gLog", "");
  }
  // Only the dispatcher is deleted directly, so the stack must not be deleted here as well. The
  // globals are cleared afterwards so that the next test does not start with pointers to dead
  // objects, and the lock is dropped because one test leaves it set.
  void TearDown() override {
    Kylockmessages = false;
    delete Kydispatcher;
    Kydispatcher = nullptr;
    Kydefaultstack = Kyhomestack = nullptr;
    KyVariableFree(Kyurlresult);
    Kyurlresult = nullptr;
  }

  static std::string Value(KyVariable *p_variable) {
    KyEvalContext t_value;
    p_variable->getvalue().fetch(t_value, false);
    return Text(t_value);
  }
  std::string Log() { return m_harness.global("gLog"); }
  static KyStringSlice S(const char *p_text) { return KyStringSliceFromCString(p_text); }
  // A name for the length of a test.
  class Name {
   public:
    // Holds one name reference from construction to destruction, so a name made inside a test is
    // released even when an assertion ends that test early.
    explicit Name(const char *p_text) { KyNameCreateWithCString(p_text, m_name); }
    ~Name() { KyNameRelease(m_name); }
    operator KyName *() const { return m_name; }

   private:
    KyName *m_name = nullptr;
  };

  // As a member it is built before SetUp and destroyed after TearDown, so the script globals are
  // still there while the object tree goes away.
  KyScriptHarness m_harness;
  KyStack *m_stack = nullptr;
  KyControl *m_button = nullptr;
};

TEST_F(UrlMessageTest, EachSenderPassesItsParametersInOrder) {
  KyUrlSendPost(m_button, S("a=1"), S("http://h/p"));
  KyUrlSendDelete(m_button, S("ftp://h/f"));
  KyUrlSendLoad(m_button, S("http://h/big"), S("loaded"));
  // An empty message is still passed as the second parameter: the log entry ends in a comma with
  // nothing behind it.
  KyUrlSendLoad(m_button, S("http://h/quiet"), S(""));
  KyUrlSendUnload(m_button, S("http://h/big"));
  EXPECT_EQ(Log(),
            "post:a=1,http://h/p delete:ftp://h/f load:http://h/big,loaded load:http://h/quiet, "
            "unload:http://h/big ");
  // Without a target object there is no path to follow, so the call must return without running a
  // handler and the log stays as it was.
  KyUrlSendGet(nullptr, S("http://h/x"));
  EXPECT_EQ(Log(), "post:a=1,http://h/p delete:ftp://h/f load:http://h/big,loaded load:http://h/quiet, "
                   "unload:http://h/big ");
}

// Get, put and delete must run their handlers although the lock is set, and it must be set again
// when each returns. Post, load and unload respect it, which is why the log holds three entries
// after six calls.
TEST_F(UrlMessageTest, GetPutAndDeleteReachHandlersWhileMessagesAreLocked) {
  Kylockmessages = true;
  KyUrlSendGet(m_button, S("http://h/a"));
  EXPECT_TRUE(Kylockmessages);
  KyUrlSendPut(m_button, S("d"), S("http://h/b"));
  EXPECT_TRUE(Kylockmessages);
  KyUrlSendDelete(m_button, S("http://h/c"));
  EXPECT_TRUE(Kylockmessages);
  // The others keep the lock as it is.
  KyUrlSendPost(m_button, S("d"), S("http://h/d"));
  KyUrlSendLoad(m_button, S("http://h/e"), S(""));
  KyUrlSendUnload(m_button, S("http://h/f"));
  EXPECT_TRUE(Kylockmessages);
  EXPECT_EQ(Log(), "get:http://h/a put:d,http://h/b delete:http://h/c ");
}

TEST_F(UrlMessageTest, AUrlContainerHandsOtherUrlsToTheHandlerThatAnswers) {
  // The context is both input and output: it goes in holding the URL and comes back holding the
  // content. Its object, the button, is where the getURL message starts.
  KyEvalContext t_url(m_button, nullptr, nullptr);
  t_url.copycstring("http://example.test/page");
  KyUrlGet(t_url);
  EXPECT_EQ(Text(t_url), "content of http://example.test/page");
  // The handler's return has two parts: the plain value lands in the result, while the part after
  // "with" becomes the content of the URL.
  EXPECT_EQ(Value(Kyresult), "fetched");
  EXPECT_EQ(Log(), "get:http://example.test/page ");

  // A handler's result is left for the put command.
  KyEvalContext t_target(m_button, nullptr, nullptr), t_data;
  t_target.copycstring("http://example.test/store");
  t_data.copycstring("payload");
  KyUrlPut(t_target, t_data);
  EXPECT_EQ(Value(Kyresult), "stored");
  EXPECT_EQ(Log(), "get:http://example.test/page put:payload,http://example.test/store ");
}

TEST_F(UrlMessageTest, ScriptsGetAndPutNonLocalUrlsThroughTheHandlers) {
  // The button's own script has no URL handlers, so both messages have to pass it by and reach
  // those in the stack.
  m_button->setscript(
      "on fetchAll\n"
      "global gLog, gGot\n"
      "put url \"http://h/page\" into gGot\n"
      "put \"body\" into url \"http://h/up\"\n"
      "end fetchAll\n");
  Name t_go("fetchAll");
  EXPECT_EQ(m_button->message(t_go, nullptr, true, false, false), kKyExecStatusNormal);
  EXPECT_EQ(m_harness.global("gGot"), "content of http://h/page");
  EXPECT_EQ(Log(), "get:http://h/page put:body,http://h/up ");
}

TEST_F(UrlMessageTest, AGetNobodyAnswersGivesNothingRatherThanAnOlderAnswer) {
  KyEvalContext t_first(m_button, nullptr, nullptr);
  t_first.copycstring("http://h/one");
  KyUrlGet(t_first);
  EXPECT_EQ(Text(t_first), "content of http://h/one");
  m_stack->setscript("");
  KyEvalContext t_second(m_button, nullptr, nullptr);
  t_second.copycstring("http://h/two");
  KyUrlGet(t_second);
  EXPECT_EQ(Text(t_second), "");
}

TEST(UrlUtilityTest, TheParameterWrappingATextBorrowsIt) {
  KyScriptHarness t_harness;
  const char *t_text = "borrowed";
  KyParameter t_parameter(KyStringSliceFromCString(t_text));
  EXPECT_EQ(t_parameter.getexpression(), nullptr);
  EXPECT_EQ(t_parameter.getnext(), nullptr);
  EXPECT_EQ(t_parameter.getvariable(), nullptr);
  KyEvalContext t_value;
  ASSERT_TRUE(t_parameter.eval(t_value));
  // This compares addresses, not characters: the value points at the caller's own text, which
  // therefore has to outlive the parameter.
  EXPECT_EQ(t_value.getstring().chars, t_text);
  EXPECT_EQ(t_value.getstring().length, 8u);
}

TEST(UrlUtilityTest, TheResourcesFolderIsTheEnginesFolder) {
  // Puts the engine path back when the test ends, which also covers the plain assignment further
  // down.
  KyScopedRestore<const char *> t_saved(Kyenginepath, "/opt/qor/bin/qor");
  char *t_folder = KyResourcesFolder();
  ASSERT_NE(t_folder, nullptr);
  EXPECT_STREQ(t_folder, "/opt/qor/bin");
  // The folder comes back as a block the caller owns and must free.
  KyMemoryFree(t_folder);
  // With no slash in the path there is no folder to cut out, so the answer is null and callers
  // have to be ready for it.
  Kyenginepath = "qor";
  EXPECT_EQ(KyResourcesFolder(), nullptr);
}

TEST(UrlUtilityTest, RectangleConversions) {
  struct Case {
    KyGfxRectangle in;
    int16_t x, y;
    uint16_t width, height;
  };
  // The left and top edges round up, the right and bottom edges round down, and the size is what
  // lies between. For x 0.5 and width 10 the edges 0.5 and 10.5 become 1 and 10, so the width is
  // 9. In the last case 0.2 and 0.7 become 1 and 0, and the width of -1 is raised to 0.
  const Case kInner[] = {
      {{0.5f, 0.5f, 10, 10}, 1, 1, 9, 9},
      {{0, 0, 10, 10}, 0, 0, 10, 10},
      {{-1.5f, -2.25f, 3, 4}, -1, -2, 2, 3},
      // Thinner than a pixel: nothing is inside.
      {{0.2f, 0.2f, 0.5f, 0.5f}, 1, 1, 0, 0},
  };
  for (const Case &t_case : kInner) {
    KyRectangle t_rect = KyRectangleFromFloatInner(t_case.in);
    EXPECT_EQ(t_rect.x, t_case.x) << t_case.in.x;
    EXPECT_EQ(t_rect.y, t_case.y) << t_case.in.x;
    EXPECT_EQ(t_rect.width, t_case.width) << t_case.in.x;
    EXPECT_EQ(t_rect.height, t_case.height) << t_case.in.x;
  }

  // Values too large for 16 bits are cut, not clamped: 70000 - 65536 is 4464, 65541 leaves 5, and
  // -1 as an unsigned height reads 65535.
  KyRectangle t_cut = KyRectangleMake(70000, -70000, 65536 + 5, -1);
  EXPECT_EQ(t_cut.x, 4464);
  EXPECT_EQ(t_cut.y, -4464);
  EXPECT_EQ(t_cut.width, 5);
  EXPECT_EQ(t_cut.height, 65535);

  // The width is unsigned, so 65535 must not turn into -1 on its way to float.
  KyGfxRectangle t_float = KyRectangleToFloat(KyRectangleMake(-3, 4, 65535, 7));
  EXPECT_FLOAT_EQ(t_float.x, -3);
  EXPECT_FLOAT_EQ(t_float.y, 4);
  EXPECT_FLOAT_EQ(t_float.width, 65535);
  EXPECT_FLOAT_EQ(t_float.height, 7);

  // The first factor applies to x and width, the second to y and height: 1 and 3 double to 2 and
  // 6, while 2 and 4 halve to 1 and 2.
  KyGfxRectangle t_scaled = KyFloatRectScale({1, 2, 3, 4}, 2, 0.5f);
  EXPECT_FLOAT_EQ(t_scaled.x, 2);
  EXPECT_FLOAT_EQ(t_scaled.y, 1);
  EXPECT_FLOAT_EQ(t_scaled.width, 6);
  EXPECT_FLOAT_EQ(t_scaled.height, 2);

  // Negative values tell rounding from truncation, which would give -1 for both calls.
  EXPECT_FLOAT_EQ(KyFloatCeil(-1.5f), -1);
  EXPECT_FLOAT_EQ(KyFloatFloor(-1.5f), -2);
}

TEST(UrlUtilityTest, PatternArraysStartZeroed) {
  KyObjectPattern *t_patterns = KyObject::newpatternarray(3);
  ASSERT_NE(t_patterns, nullptr);
  for (uint32_t i = 0; i < 3; i++) {
    EXPECT_EQ(t_patterns[i].id, 0u);
    EXPECT_EQ(t_patterns[i].image, nullptr);
  }
  KyMemoryFree(t_patterns);
  // A count of zero answers null, so null alone does not mean that memory ran out.
  EXPECT_EQ(KyObject::newpatternarray(0), nullptr);
}

}  // namespace
