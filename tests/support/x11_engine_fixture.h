// KyX11EngineTest: the engine on a real X11 screen under the test program's
// own Xvfb, for tests of what a person sees and does. SetUp opens the
// screen, installs the X11 stack windows (or the platform a test gives),
// and makes the dispatcher, the stack lists and the recent cards, with an
// empty global gLog; TearDown frees them and clears the globals that point
// into them. A fixture with more set-up calls this one's first:
//
//   void SetUp() override {
//     KyX11EngineTest::SetUp();
//     if (HasFatalFailure()) return;
//     m_stack = newstack("Main", KyRectangle{100, 100, 240, 160});
//   }
#ifndef KY_TESTS_SUPPORT_X11_ENGINE_FIXTURE_H
#define KY_TESTS_SUPPORT_X11_ENGINE_FIXTURE_H

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <memory>
#include <string>
#include <vector>

#include "core/screen_types.h"
#include "objects/stack_window_platform.h"
#include "support/script_harness.h"
#include "support/seam_override.h"

class KyCard;
class KyScreen;
class KyStack;
class KyWindowsScreen;

class KyX11EngineTest : public testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();

  void SetUp() override;
  void TearDown() override;

  // The window platform SetUp installs; null keeps the X11 stack windows.
  virtual KyStackWindowPlatform *makeplatform() { return nullptr; }

  // A stack of the dispatcher's with the named cards (one unnamed card when
  // none are named), placed at p_rect and not yet open.
  KyStack *newstack(const char *p_name, KyRectangle p_rect, const std::vector<std::string> &p_cards = {});
  // Lets the server and the engine handle what is queued.
  void pump(double p_seconds = 0.1);
  static Window windowof(KyStack *p_stack);
  // The server's ":N", for a second client of the test's own.
  static const std::string &servername();
  // What the scripts put after gLog since the last call; gLog is emptied.
  std::string takelog();

  KyScriptHarness m_harness;
  KyScreen *m_saved_screen = nullptr;
  KyWindowsScreen *m_screen = nullptr;
  Display *m_display = nullptr;
  KyStackWindowPlatform *m_platform = nullptr;
  // In place of the program's platform while m_platform is set.
  std::unique_ptr<KySeamOverride<KyStackWindowPlatform>> m_use_platform;
};

#endif
