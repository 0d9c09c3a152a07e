/*
 * Shares one X server among the tests of a suite and builds the engine's global state afresh
 * around each test. SetUp works upward from screen to window platform to dispatcher and lists, and
 * TearDown takes the dispatcher down first, while the screen and the platform under it still
 * exist. Stacks from newstack belong to the dispatcher, so tests don't delete them. Server events
 * reach the engine through pump.
 */
#include "support/x11_engine_fixture.h"

#include "builtins/builtins.h"
#include "core/redraw.h"
#include "core/screen.h"
#include "objects/card.h"
#include "objects/card_list.h"
#include "core/error_list.h"
#include "objects/dispatcher.h"
#include "objects/interface_state.h"
#include "objects/message_path.h"
#include "objects/stack.h"
#include "objects/stack_list.h"
#include "objects/stack_window_platform.h"
#include "platform/windows/stack_window.h"
#include "platform/windows/windows_screen.h"
#include "script/global_settings.h"
#include "support/xvfb_display.h"

namespace {

KyXvfbDisplay s_server;

}  // namespace

void KyX11EngineTest::SetUpTestSuite() {
  // Some tests talk to the server from a second thread.
  XInitThreads();
  ASSERT_TRUE(s_server.start()) << s_server.error();
}

void KyX11EngineTest::TearDownTestSuite() { s_server.stop(); }

void KyX11EngineTest::SetUp() {
  KyBuiltinsRegister();
  m_saved_screen = Kyscreen;
  m_screen = new KyWindowsScreen();
  ASSERT_TRUE(m_screen->open());
  Kyscreen = m_screen;
  m_display = m_screen->getxdisplay();
  m_platform = makeplatform();
  // The override refers to m_platform, so TearDown resets it before deleting the platform.
  if (m_platform != nullptr) m_use_platform = std::make_unique<KySeamOverride<KyStackWindowPlatform>>(*m_platform);
  Kydispatcher = new KyDispatcher();
  KyStackListsInitialize();
  ASSERT_TRUE(KyCardListsInitialize());
  m_harness.setglobal("gLog", "");
}

void KyX11EngineTest::TearDown() {
  delete Kydispatcher;
  Kydispatcher = nullptr;
  KyStackListsFinalize();
  KyCardListsFinalize();
  Kydefaultstack = Kyhomestack = nullptr;
  Kymousestack = nullptr;
  Kyfocusedstack = nullptr;
  Kyerrorobject = nullptr;
  Kytarget = nullptr;
  m_use_platform.reset();
  delete m_platform;
  m_platform = nullptr;
  Kyscreen = m_saved_screen;
  delete m_screen;
  m_screen = nullptr;
  KyRedrawForceUnlockScreen();
}

KyStack *KyX11EngineTest::newstack(const char *p_name, KyRectangle p_rect, const std::vector<std::string> &p_cards) {
  KyStack *t_stack = new KyStack();
  t_stack->setname(p_name);
  t_stack->setparent(Kydispatcher);
  Kydispatcher->appendstack(t_stack);
  // A stack gets at least one card: no names give 1 unnamed card, two names give 2 cards.
  const size_t t_count = p_cards.empty() ? 1 : p_cards.size();
  for (size_t i = 0; i < t_count; i++) {
    KyCard *t_card = new KyCard();
    t_card->setidfield(t_stack->newid());
    if (!p_cards.empty()) t_card->setname(p_cards[i].c_str());
    t_stack->appendcard(t_card);
  }
  t_stack->setrect(p_rect);
  t_stack->setstate(true, kKyStackStatePositioned);
  return t_stack;
}

void KyX11EngineTest::pump(double p_seconds) {
  // XSync returns once the server has processed all requests sent so far, so the events they cause
  // are already on their way when wait starts.
  XSync(m_display, False);
  m_screen->wait(p_seconds, true, false);
}

Window KyX11EngineTest::windowof(KyStack *p_stack) { return static_cast<Window>(p_stack->getwindow()->handle); }

const std::string &KyX11EngineTest::servername() { return s_server.name(); }

std::string KyX11EngineTest::takelog() { return m_harness.takeglobal("gLog"); }
