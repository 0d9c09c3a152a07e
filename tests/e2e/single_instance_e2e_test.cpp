// A single-instance installer started twice on an X server of the test's
// own: the second start hands its arguments to the first, which gets
// "relaunch" with them, and ends at once; a start after a crashed instance
// removes the instance's leftover file and runs by itself.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/file_bytes.h"
#include "support/installer_run.h"
#include "support/process_run.h"
#include "support/x11_top_window.h"
#include "support/xvfb_display.h"

#include <X11/Xlib.h>

namespace {

KyXvfbDisplay s_server;

// startUp logs its first argument and, unless told to stay (then it shows
// its window, as script-only stacks start hidden), quits; relaunch
// logs its parameters and, unless told to raise the window, quits.
const char kScript[] =
    "script \"Solo\"\n"
    "on startUp\n"
    "  put \"startUp \" & $1 & \";\" after URL (\"file:\" & $QOR_SOLO_LOG)\n"
    "  if $1 is not \"stay\" then quit 0\n"
    "  set the visible of this stack to true\n"
    "end startUp\n"
    "on relaunch a, b\n"
    "  put \"relaunch \" & a & \",\" & b & \",\" & the paramCount & \";\" after URL (\"file:\" & $QOR_SOLO_LOG)\n"
    "  if a is not \"raise\" then quit 0\n"
    "end relaunch\n";

class SingleInstanceE2e : public testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(s_server.start()) << s_server.error(); }
  static void TearDownTestSuite() { s_server.stop(); }

  void SetUp() override {
    char t_template[] = "/tmp/ky_single_instance_XXXXXX";
    ASSERT_NE(mkdtemp(t_template), nullptr);
    m_folder = t_template;
    m_log = m_folder + "/log";
    m_instances = m_folder + "/data/._Quorvane_.";
    const char *t_data = getenv("XDG_DATA_HOME");
    m_had_data = t_data != nullptr;
    if (m_had_data) m_saved_data = t_data;
    setenv("XDG_DATA_HOME", (m_folder + "/data").c_str(), 1);
    setenv("QOR_SOLO_LOG", m_log.c_str(), 1);
    ASSERT_TRUE(PackInstaller(kScript, m_folder));
  }

  void TearDown() override {
    if (m_had_data)
      setenv("XDG_DATA_HOME", m_saved_data.c_str(), 1);
    else
      unsetenv("XDG_DATA_HOME");
    unsetenv("QOR_SOLO_LOG");
    RemoveTree(m_folder);
  }

  std::vector<std::string> instancefiles(const char *p_ending) {
    std::vector<std::string> t_found;
    for (const std::string &t_name : FolderEntries(m_instances))
      if (t_name.size() > strlen(p_ending) && t_name.compare(t_name.size() - strlen(p_ending), std::string::npos,
                                                             p_ending) == 0)
        t_found.push_back(t_name);
    return t_found;
  }

  // Waits until the first instance can be found and has run its startUp.
  bool waitforinstance() {
    for (int i = 0; i < 400; i++) {
      if (!instancefiles(".pid").empty() && ReadFileBytes(m_log) == "startUp stay;") return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  std::string m_folder;
  std::string m_log;
  std::string m_instances;
  std::string m_saved_data;
  bool m_had_data = false;
};

TEST_F(SingleInstanceE2e, TheSecondStartHandsItsArgumentsToTheFirstAndEnds) {
  RunningProcess t_first = StartProcess(m_folder + "/setup", {"stay"});
  ASSERT_GT(t_first.pid, 0);
  ASSERT_TRUE(waitforinstance());
  struct stat t_status;
  ASSERT_EQ(stat(m_instances.c_str(), &t_status), 0);
  EXPECT_EQ(t_status.st_mode & 0777, 0700u);
  std::vector<std::string> t_sockets = instancefiles(".sock");
  ASSERT_EQ(t_sockets.size(), 1u);
  ASSERT_EQ(stat((m_instances + "/" + t_sockets[0]).c_str(), &t_status), 0);
  EXPECT_EQ(t_status.st_mode & 0777, 0600u);

  ProcessOutcome t_second = RunProcess(m_folder + "/setup", {"alpha", "beta gamma"});
  EXPECT_EQ(t_second.status, 0) << t_second.err;
  ProcessOutcome t_first_end = FinishProcess(t_first);
  EXPECT_EQ(t_first_end.status, 0) << t_first_end.err;
  // One startUp only: the second start ran no script of its own.
  EXPECT_EQ(ReadFileBytes(m_log), "startUp stay;relaunch alpha,beta gamma,2;");
  // The first instance took its file and socket away when it ended.
  EXPECT_TRUE(instancefiles(".pid").empty());
  EXPECT_TRUE(instancefiles(".sock").empty());
}

TEST_F(SingleInstanceE2e, TheWindowTheRunningInstanceNamesComesToTheFront) {
  RunningProcess t_first = StartProcess(m_folder + "/setup", {"stay"});
  ASSERT_GT(t_first.pid, 0);
  ASSERT_TRUE(waitforinstance());
  Display *t_display = XOpenDisplay(nullptr);
  ASSERT_NE(t_display, nullptr);
  // Once its window shows, the focus is taken away from it.
  Window t_window = 0;
  for (int i = 0; i < 400 && t_window == 0; i++) {
    t_window = KyX11ViewableWindowNamed(t_display, "Solo");
    if (t_window == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_NE(t_window, 0u);
  XSetInputFocus(t_display, PointerRoot, RevertToPointerRoot, CurrentTime);
  XSync(t_display, False);

  ProcessOutcome t_second = RunProcess(m_folder + "/setup", {"raise"});
  EXPECT_EQ(t_second.status, 0) << t_second.err;
  Window t_focus = 0;
  int t_revert = 0;
  XGetInputFocus(t_display, &t_focus, &t_revert);
  EXPECT_EQ(t_focus, t_window);
  XCloseDisplay(t_display);

  EXPECT_EQ(RunProcess(m_folder + "/setup", {"end"}).status, 0);
  EXPECT_EQ(FinishProcess(t_first).status, 0);
  EXPECT_EQ(ReadFileBytes(m_log), "startUp stay;relaunch raise,,1;relaunch end,,1;");
}

TEST_F(SingleInstanceE2e, AFileLeftByACrashedInstanceIsRemovedAndTheStartRunsByItself) {
  RunningProcess t_first = StartProcess(m_folder + "/setup", {"stay"});
  ASSERT_GT(t_first.pid, 0);
  ASSERT_TRUE(waitforinstance());
  ASSERT_EQ(kill(t_first.pid, SIGKILL), 0);
  FinishProcess(t_first);
  // What the killed instance left behind.
  ASSERT_EQ(instancefiles(".pid").size(), 1u);

  ProcessOutcome t_second = RunProcess(m_folder + "/setup", {"alone"});
  EXPECT_EQ(t_second.status, 0) << t_second.err;
  EXPECT_EQ(ReadFileBytes(m_log), "startUp stay;startUp alone;");
  EXPECT_TRUE(instancefiles(".pid").empty());
  EXPECT_TRUE(instancefiles(".sock").empty());
}

}  // namespace
