// Composition through a real input-method server (uim's XIM bridge with
// its European Latin method, where a quote waits as provisional text for
// the letter it accents) in a stack window under the test's own Xvfb,
// driven by XTest keys: the provisional text shows in the field, the
// result is typed, and leaving the field cancels in the server too. The
// tests skip when the server is not installed.
#include "text/field_window_fixture.h"

#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xatom.h>

#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <thread>

#include "objects/undo_list.h"
#include "platform/windows/input_method.h"
#include "platform/windows/windows_screen.h"
#include "support/process_run.h"

namespace {

const char kServer[] = "/usr/bin/uim-xim";

RunningProcess s_server{};
bool s_ready = false;
std::string s_locale = "C";

// Whether the server named itself on the root window.
bool ServerListed(Display *p_display) {
  Atom t_servers = XInternAtom(p_display, "XIM_SERVERS", False);
  Atom t_type = 0;
  int t_format = 0;
  unsigned long t_count = 0, t_after = 0;
  unsigned char *t_data = nullptr;
  if (XGetWindowProperty(p_display, DefaultRootWindow(p_display), t_servers, 0, 64, False, XA_ATOM, &t_type,
                         &t_format, &t_count, &t_after, &t_data) != Success)
    return false;
  bool t_found = false;
  const Atom *t_atoms = reinterpret_cast<const Atom *>(t_data);
  for (unsigned long i = 0; i < t_count && t_format == 32; i++) {
    char *t_name = XGetAtomName(p_display, t_atoms[i]);
    if (t_name != nullptr && std::string(t_name) == "@server=uim") t_found = true;
    if (t_name != nullptr) XFree(t_name);
  }
  if (t_data != nullptr) XFree(t_data);
  return t_found;
}

class InputMethodServerTest : public KyX11FieldTest {
 protected:
  static void SetUpTestSuite() {
    KyX11FieldTest::SetUpTestSuite();
    if (access(kServer, X_OK) != 0) return;
    // The server takes clients of the locales it names, C.UTF-8 not among
    // them: a program run under the C locale borrows en_US.UTF-8 for the
    // method, so the test runs under C too, with that locale installed.
    const char *t_locale = setlocale(LC_CTYPE, nullptr);
    s_locale = t_locale != nullptr ? t_locale : "C";
    if (setlocale(LC_CTYPE, "en_US.UTF-8") == nullptr) return;
    setlocale(LC_CTYPE, "C");
    s_server = StartProcess(kServer, {"--engine=elatin"});
    if (s_server.pid <= 0) return;
    Display *t_display = XOpenDisplay(nullptr);
    if (t_display == nullptr) return;
    for (int i = 0; i < 100 && !s_ready; i++) {
      s_ready = ServerListed(t_display);
      if (!s_ready) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    XCloseDisplay(t_display);
    setenv("XMODIFIERS", "@im=uim", 1);
  }
  static void TearDownTestSuite() {
    unsetenv("XMODIFIERS");
    if (s_server.pid > 0) {
      kill(s_server.pid, SIGTERM);
      FinishProcess(s_server);
      s_server = RunningProcess{};
    }
    s_ready = false;
    setlocale(LC_CTYPE, s_locale.c_str());
    KyX11FieldTest::TearDownTestSuite();
  }

  void SetUp() override {
    if (!s_ready) GTEST_SKIP() << "no input-method server (" << kServer << ") or en_US.UTF-8 locale to compose with";
    KyX11FieldTest::SetUp();
    if (HasFatalFailure()) return;
    makefield("Server", KyRectangle{100, 100, 300, 120}, KyRectangle{10, 10, 260, 60}, 18);
    openfocused();
    turnon();
    Kyundos->clear();
  }
  // The method starts off: Control-backslash turns it on.
  void turnon() {
    const KeyCode t_control = XKeysymToKeycode(m_display, XK_Control_L);
    const KeyCode t_backslash = XKeysymToKeycode(m_display, XK_backslash);
    XTestFakeKeyEvent(m_display, t_control, True, 0);
    XTestFakeKeyEvent(m_display, t_backslash, True, 0);
    XTestFakeKeyEvent(m_display, t_backslash, False, 0);
    XTestFakeKeyEvent(m_display, t_control, False, 0);
    settle();
  }
  void TearDown() override {
    if (!s_ready) return;
    Kyundos->clear();
    KyX11FieldTest::TearDown();
  }
  void quote() { tap(XK_apostrophe, true); }
  void settle() {
    for (int i = 0; i < 6; i++) {
      XSync(m_display, False);
      pump(0.05);
    }
  }
  // The server answers in its own time: pumps until the field holds the
  // text (at most five seconds), and answers the text then.
  std::string settleto(const std::string &p_text) {
    for (int i = 0; i < 100 && text() != p_text; i++) {
      XSync(m_display, False);
      pump(0.05);
    }
    settle();
    return text();
  }
};

TEST_F(InputMethodServerTest, AQuoteWaitsAsProvisionalTextThenAccentsTheLetter) {
  ASSERT_TRUE(KyWindowsInputContextComposesInline(KyWindowsScreenGet()->getinputcontext(window())))
      << "the server offers on-the-spot preedit";
  tap(XK_o);
  quote();
  EXPECT_EQ(settleto("o\""), "o\"");
  EXPECT_TRUE(Kyfieldcomposition.composing);
  EXPECT_TRUE(KyWindowsIsComposing());
  EXPECT_EQ(Kyundos->count(), 1u);  // only the "o"
  redraw();
  const std::string t_path = testing::TempDir() + "field_preedit_server.png";
  EXPECT_TRUE(KyX11Screenshot(m_display, window(), t_path.c_str()));
  printf("provisional text from the server drawn to %s\n", t_path.c_str());

  tap(XK_a);
  EXPECT_EQ(settleto("o\xE4"), "o\xE4");
  EXPECT_FALSE(Kyfieldcomposition.composing);
  // The result joined the typing before it: one undo step takes both.
  Kyundos->undo();
  EXPECT_EQ(text(), "");
}

TEST_F(InputMethodServerTest, LeavingTheFieldCancelsInTheServer) {
  quote();
  ASSERT_EQ(settleto("\""), "\"");
  m_card->setfocus(nullptr);
  settle();
  EXPECT_FALSE(Kyfieldcomposition.composing);
  EXPECT_EQ(text(), "\"");
  // The server forgot the quote: a letter after it is only a letter.
  m_card->setfocus(m_field);
  settle();
  tap(XK_a);
  EXPECT_EQ(settleto("\"a"), "\"a");
}

}  // namespace
