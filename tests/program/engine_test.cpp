// The engine from start to shutdown: initialisation, the event loop on
// script fibers, and finalisation.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/engine_init.h"
#include "core/engine_start.h"
#include "core/entry.h"
#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/event_loop.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/notify.h"
#include "core/printer.h"
#include "core/redraw.h"
#include "core/screen.h"
#include "core/screen_services.h"
#include "core/threads.h"
#include "core/variable.h"
#include "objects/card.h"
#include "objects/dispatcher.h"
#include "objects/group.h"
#include "objects/stack.h"
#include "objects/templates.h"
#include "objects/text_styles.h"
#include "platform/host/fiber.h"
#include "program/engine_init.h"
#include "program/engine_start.h"
#include "program/seams/screen_services.h"
#include "support/seam_override.h"

namespace {

std::vector<std::string> g_events;

class EngineTest : public ::testing::Test {
 protected:
  // The engine keeps its state in globals and the tests may share one process, so each test starts
  // from known values. The two fiber sizes are equal here (1 MB each), so no larger stack is being
  // asked for at the start.
  void SetUp() override {
    g_events.clear();
    Kyquit = 0;
    Kyexitcode = 0;
    Kynoui = false;
    Kyscriptargumentcount = 0;
    Kyfiberstacksize = 1048576;
    Kyrequestedfiberstacksize = 1048576;
    Kyrecursionlimit = 400000;
  }
  // Finalisation runs after each test, although Start returns false in these tests, so it has to
  // cope with an engine that came up only part of the way. The null checks then show that it also
  // cleared the globals it owned.
  void TearDown() override {
    EXPECT_EQ(KyEngineFinalize(), Kyexitcode);
    EXPECT_EQ(Kyscreen, nullptr);
    EXPECT_EQ(Kyresult, nullptr);
    EXPECT_EQ(Kyglobalvariables, nullptr);
    EXPECT_EQ(Kyparseerrors, nullptr);
    EXPECT_EQ(Kytemplatestack, nullptr);
    EXPECT_EQ(Kytemplatecard, nullptr);
    EXPECT_EQ(Kytemplategroup, nullptr);
    Kylockmessages = false;
    Kyquit = 0;
    Kynoui = false;
  }

  // Copies the strings into members because the engine receives raw pointers into them. The
  // fixture outlives TearDown, so the pointers still hold during finalisation. Both arrays end
  // with a null pointer, as argv and the environment do.
  bool Start(std::vector<std::string> p_arguments, std::vector<std::string> p_environment) {
    arguments = p_arguments;
    environment = p_environment;
    // Pointers are taken after the vector has its final size. Adding a string later could move the
    // others and leave these pointers dangling.
    for (std::string &t_argument : arguments) argument_pointers.push_back(&t_argument[0]);
    argument_pointers.push_back(nullptr);
    for (std::string &t_entry : environment) environment_pointers.push_back(&t_entry[0]);
    environment_pointers.push_back(nullptr);
    // The count leaves out the closing null: {"/opt/qor", "-ui"} passes 2 with three pointers in
    // the array.
    return KyEngineStart(static_cast<int>(arguments.size()), argument_pointers.data(), environment_pointers.data());
  }

  // Gives an empty text when there is no result or it is not a string. The slice carries its own
  // length, so the copy does not depend on a terminator.
  std::string ResultText() {
    if (Kyresult == nullptr || !Kyresult->getvalue().hasstring()) return "";
    KyStringSlice t_text = Kyresult->getvalue().getstring();
    return std::string(t_text.chars, t_text.length);
  }

  std::vector<std::string> arguments, environment;
  std::vector<char *> argument_pointers, environment_pointers;
};

TEST_F(EngineTest, WithoutAWindowSystemTheStartFailsWithTheReason) {
  EXPECT_FALSE(Start({"/opt/Setup"}, {}));
  EXPECT_EQ(ResultText(), "window system not available");
  EXPECT_STREQ(Kystackfiletype, "KyRDMSTK");
}

TEST_F(EngineTest, InitialisationMakesTheEngineStateUpToTheModesStartUp) {
  EXPECT_FALSE(Start({"/opt/QOR-setup", "-ui", "first"}, {"HOME=/home/u", "KyNOFILES=0"}));
  // The mode's start-up is the step that failed, with its reason.
  EXPECT_EQ(ResultText(), "installer corrupted");

  // Pointers that are followed further down are asserted, so a failed start ends the test here and
  // does not crash it.
  ASSERT_NE(Kyscreen, nullptr);
  ASSERT_NE(Kyprinter, nullptr);
  EXPECT_EQ(Kysystemprinter, Kyprinter);
  EXPECT_EQ(Kyprinter->getpagewidth(), 612);
  EXPECT_FALSE(Kysystemfileselector);
  ASSERT_NE(Kymsgvariable, nullptr);
  EXPECT_TRUE(Kymsgvariable->hasflag(kKyVariableFlagMessageBox));
  ASSERT_NE(Kyeachvariable, nullptr);
  EXPECT_NE(KyVariableFindGlobalWithCString("$HOME"), nullptr);
  // KyNOFILES is present in the environment with the value 0, and the flag stays off.
  EXPECT_FALSE(Kynofiles);
  EXPECT_EQ(Kyscriptargumentcount, 2);
  EXPECT_STREQ(Kystackfiletype, "KaloRSTK");
  EXPECT_STREQ(Kyfiletype, "ttxtTEXT");
  EXPECT_STREQ(Kyserialcontrolstring, "baud=9600 parity=N data=8 stop=1");
  EXPECT_NE(Kyrenderlocks[0], nullptr);
  EXPECT_NE(Kyrenderlocks[5], nullptr);
  EXPECT_EQ(Kylookandfeel, 2);
  // No visual-styles library here: the theme did not load and was freed.
  EXPECT_EQ(Kytheme, nullptr);
  // The templates, objects without a parent, and the dispatcher's plain font.
  ASSERT_NE(Kytemplatestack, nullptr);
  ASSERT_NE(Kytemplatecard, nullptr);
  ASSERT_NE(Kytemplategroup, nullptr);
  EXPECT_EQ(Kytemplatestack->gettype(), kKyObjectTypeStack);
  EXPECT_EQ(Kytemplatecard->gettype(), kKyObjectTypeCard);
  EXPECT_EQ(Kytemplategroup->gettype(), kKyObjectTypeGroup);
  EXPECT_EQ(Kytemplatecard->getparent(), nullptr);
  ASSERT_NE(Kydispatcher, nullptr);
  EXPECT_EQ(Kydispatcher->gettextstyle(), kKyTextStylePlain);
  EXPECT_EQ(Kydispatcher->gettextsize(), 12);
}

// Delivery through the screen hook the object model will own.
void RecordDelivery(KyObject *, KyName *p_name, KyParameter *) {
  std::string t_name = KyNameGetCString(p_name);
  void *t_bottom = nullptr;
  size_t t_size = 0;
  // Asks the running fiber for its stack size, so the log shows which fiber made the delivery: a 3
  // MB stack gives 3145728 / 1048576, logged as "@3".
  KyFiberGetStack(KyFiberGetCurrent(), t_bottom, t_size);
  g_events.push_back(t_name + "@" + std::to_string(t_size / 1048576));
  // A script asking for a bigger stack: the loop gets a new fiber.
  if (t_name == "b") Kyrequestedfiberstacksize = 3 * 1048576;
}

void Notified(void *) { g_events.push_back("notified"); }

// Runs on a worker thread. It pushes a notification and does not touch g_events itself, since the
// vector has no lock.
void PostFromWorker(void *) { KyNotifyPush(Notified, nullptr, false, false, false); }

TEST_F(EngineTest, TheLoopDeliversTimedMessagesInOrderOnScriptFibersAndThenQuits) {
  EXPECT_FALSE(Start({"/opt/qor", "-ui"}, {}));
  // Deliveries and the shut-down message are recorded.
  struct Recording : KyProgramScreenServices {
    void deliver(KyObject *p_target, KyName *p_name, KyParameter *p_parameters) override {
      RecordDelivery(p_target, p_name, p_parameters);
    }
    KyObject *getdefaultcard() override { return reinterpret_cast<KyObject *>(&g_events); }
    uint32_t send(KyObject *, KyName *p_name, const char *) override {
      g_events.push_back(KyNameGetCString(p_name));
      return 1;
    }
  } t_recording;
  // Declared in the test body, so the program's own services are back before TearDown finalises
  // the engine.
  KySeamOverride<KyScreenServices> t_use(t_recording);

  KyObject *t_target = reinterpret_cast<KyObject *>(&g_events);
  KyName *t_a, *t_b, *t_c;
  ASSERT_TRUE(KyNameCreateWithCString("a", t_a));
  ASSERT_TRUE(KyNameCreateWithCString("b", t_b));
  ASSERT_TRUE(KyNameCreateWithCString("c", t_c));
  // Due times relative to the screen's clock; equal times keep their order.
  Kyscreen->addtimer(t_target, t_a, 400);
  Kyscreen->addtimer(t_target, t_b, 30);
  uint32_t t_c_id = Kyscreen->postmessage(t_target, t_c, nullptr, nullptr);
  ASSERT_NE(t_c_id, 0u);
  // Message 0 is c, posted for now, and message 1 is b. Giving c the due time of b puts it behind
  // b, so the expected order is b, c, a.
  Kyscreen->reschedulemessage(0, Kyscreen->getmessages()[1].due);
  // The names are released before the loop runs, so the pending messages must hold references of
  // their own.
  KyNameRelease(t_a);
  KyNameRelease(t_b);
  KyNameRelease(t_c);
  ASSERT_TRUE(KyWorkerThreadPost(PostFromWorker, nullptr));

  // Far above what a 1 MB stack can hold, so that the clamping checked below is visible.
  Kyrecursionlimit = 10 * 1048576;
  // A thread must itself be a fiber before it can switch to others. It is turned back after the
  // loop, and the global is cleared with it.
  Kymainfiber = KyFiberConvertThread();
  ASSERT_NE(Kymainfiber, nullptr);
  auto t_maker = [](uint32_t p_reserve) { return KyFiberCreate(kKyFiberCommitSize, p_reserve, KyLoopFiberMain, nullptr); };
  EXPECT_TRUE(KyEntryRunScriptFibers(t_maker));
  KyFiberConvertToThread();
  Kymainfiber = nullptr;

  EXPECT_EQ(Kyquit, 1);
  EXPECT_EQ(Kyfiberstacksize, 3u * 1048576);
  // Clamped by the first fiber (1 MB), and then no larger.
  EXPECT_EQ(Kyrecursionlimit, 1048576u - 65536);
  // The worker's notification arrives while the loop waits, at some point
  // before the last message.
  auto t_notified = std::find(g_events.begin(), g_events.end(), "notified");
  // Erasing the end iterator is undefined, so the entry must exist before it is taken out. What
  // remains has a fixed order.
  ASSERT_NE(t_notified, g_events.end());
  g_events.erase(t_notified);
  // b runs on the first 1 MB fiber and asks for 3 MB, so c and a run on its replacement. The last
  // entry comes from send, which adds no stack size.
  EXPECT_EQ(g_events, (std::vector<std::string>{"b@1", "c@3", "a@3", "shutDown"}));
}

}  // namespace
