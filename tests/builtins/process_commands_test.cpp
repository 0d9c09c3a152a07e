// Processes run as script text: opened with pipes, read with time-outs,
// written, closed and killed; the shell function; launching; the elevated
// start through a stand-in launcher; and the process category.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "builtins/builtins.h"
#include "builtins/file_commands.h"
#include "builtins/io_commands.h"
#include "builtins/shell_function.h"
#include "core/engine_start.h"
#include "core/memory.h"
#include "core/screen.h"
#include "services/elevated_helper.h"
#include "services/processes.h"
#include "services/security.h"
#include "support/allocation_failures.h"
#include "support/file_bytes.h"
#include "support/script_harness.h"
#include "support/test_text.h"

extern char **environ;

namespace {

double Seconds() {
  struct timespec t_now;
  clock_gettime(CLOCK_MONOTONIC, &t_now);
  return double(t_now.tv_sec) + double(t_now.tv_nsec) / 1e9;
}

class ProcessCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KyBuiltinsRegister();
    char t_template[] = "/tmp/ky_processes_XXXXXX";
    ASSERT_NE(mkdtemp(t_template), nullptr);
    m_folder = t_template;
    m_harness.setglobal("gFolder", m_folder);
  }
  void TearDown() override {
    KyProcessKillAll();
    Kysecuritymask = 0;
    KyMemoryFree(Kyelevationlauncher);
    Kyelevationlauncher = nullptr;
    RemoveTree(m_folder);
  }

  // A small executable shell script in the scratch folder; its path.
  std::string program(const std::string &p_name, const std::string &p_body) {
    std::string t_path = m_folder + "/" + p_name;
    WriteFileBytes(t_path, "#!/bin/sh\n" + p_body + "\n");
    chmod(t_path.c_str(), 0755);
    return t_path;
  }

  // The body runs as handler "t" from line 3 on; "it" ends up in gIt.
  KyScriptOutcome run(const std::string &p_body) {
    EXPECT_TRUE(m_harness.load("global gFolder, gIt, gP\non t\n" + p_body + "\nput it into gIt\nend t\n"))
        << m_harness.parseerrors() << "\n" << p_body;
    return m_harness.call("t");
  }
  std::string it() const { return m_harness.global("gIt"); }

  KyScriptHarness m_harness;
  std::string m_folder;
};

TEST_F(ProcessCommandsTest, TalksToAProcessThroughItsPipes) {
  KyScriptOutcome t_out = run(
      "open process \"cat\" for update\n"
      "write \"one\" & return & \"two\" & return to process \"cat\"\n"
      "read from process \"cat\" until return in 5 seconds\n"
      "put it into gP\n"
      "read from process \"cat\" for 2 lines in 5 seconds");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  EXPECT_EQ(m_harness.global("gP"), "one\n");
  // Only one line was left: the second waits until the time-out.
  EXPECT_EQ(it(), "two\n");
  EXPECT_EQ(t_out.result, "timed out");

  // A second open of the same name is refused; closing ends cat's input,
  // and the ended process leaves the table.
  t_out = run("open process \"cat\" for read");
  EXPECT_EQ(t_out.result, "process is already open");
  t_out = run("close process \"cat\"");
  EXPECT_EQ(t_out.result, "");
  uint16_t t_index;
  for (int i = 0; i < 200 && KyProcessFind(KyStringSliceFromCString("cat"), t_index); i++) usleep(10000);
  EXPECT_FALSE(KyProcessFind(KyStringSliceFromCString("cat"), t_index));
  t_out = run("close process \"cat\"");
  EXPECT_EQ(t_out.result, "process is not open");

  // A command line: blanks separate, double quotes group, and nothing else
  // is special (no shell sees it).
  t_out = run("put \"echo \" & quote & \"a  b\" & quote & \" c;$HOME\" into gP\n"
              "open process gP for read\nread from process gP until eof in 5 seconds");
  EXPECT_EQ(it(), "a  b c;$HOME\n");

  // Writing the end-of-file character in text mode ends the input there.
  m_harness.setglobal("gP", std::string("abc\004def"));
  t_out = run("open process \"cat\" for update\nwrite gP to process \"cat\"\n"
              "read from process \"cat\" until eof in 5 seconds");
  EXPECT_EQ(it(), "abc");
  EXPECT_EQ(t_out.result, "eof");
}

TEST_F(ProcessCommandsTest, EndedSilentLoudAndKilledProcesses) {
  std::string t_exit = program("exit3", "echo done; exit 3");
  std::string t_silent = program("silent", "exec sleep 60");
  std::string t_loud = program("loud", "head -c 3000000 /dev/zero | tr '\\0' a");
  m_harness.setglobal("gP", t_exit);
  KyScriptOutcome t_out = run("open process gP for read\nread from process gP until eof in 10 seconds");
  EXPECT_EQ(it(), "done\n");
  EXPECT_EQ(t_out.result, "eof");

  // A process that never answers: the read gives up at its time-out (a
  // counted read after four waits of a quarter second for one second).
  m_harness.setglobal("gP", t_silent);
  double t_start = Seconds();
  t_out = run("open process gP for read\nread from process gP for 5 in 1 second");
  double t_took = Seconds() - t_start;
  EXPECT_EQ(t_out.result, "timed out");
  EXPECT_EQ(it(), "");
  EXPECT_GE(t_took, 0.9);
  EXPECT_LT(t_took, 30.0);
  // Without an "in" clause the wait is bounded too.
  double t_saved = Kyreaddefaulttimeout;
  Kyreaddefaulttimeout = 0.5;
  t_out = run("read from process gP for 1 line");
  Kyreaddefaulttimeout = t_saved;
  EXPECT_EQ(t_out.result, "timed out");
  // Killed: the row goes and nothing is left to read.
  t_out = run("kill process gP\nread from process gP for 1");
  EXPECT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  EXPECT_EQ(t_out.result, "process is not open for read");

  // Much more output than a pipe holds, read whole.
  m_harness.setglobal("gP", t_loud);
  t_out = run("open process gP for read\nread from process gP until eof in 20 seconds\nput the length of it into gP");
  EXPECT_EQ(t_out.result, "eof");
  EXPECT_EQ(m_harness.global("gP"), "3000000");
}

TEST_F(ProcessCommandsTest, KillTakesOnlyRealProcessIds) {
  // A child of the test, killed by its id, as a script may do.
  pid_t t_child;
  char t_sleep[] = "sleep";
  char t_time[] = "60";
  char *t_argv[] = {t_sleep, t_time, nullptr};
  ASSERT_EQ(posix_spawnp(&t_child, "sleep", nullptr, nullptr, t_argv, environ), 0);
  KyScriptOutcome t_out = run("kill 9 process " + std::to_string(t_child));
  EXPECT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  int t_status = 0;
  ASSERT_EQ(waitpid(t_child, &t_status, 0), t_child);
  EXPECT_TRUE(WIFSIGNALED(t_status) && WTERMSIG(t_status) == SIGKILL);

  // Never a group, every process or this one: the test survives them all.
  for (const char *t_id : {"0", "-1", "4294967295", "2147483648", "abc"}) {
    t_out = run(std::string("kill 0 process \"") + t_id + "\"");
    EXPECT_EQ(t_out.status, kKyExecStatusNormal) << t_id;
  }
  EXPECT_FALSE(KyProcessKill(0, 0));
  EXPECT_FALSE(KyProcessKill(-1, 0));
  EXPECT_FALSE(KyProcessKill(getpid(), 0));
  EXPECT_FALSE(KyProcessKill(int64_t(1) << 31, 0));
}

// The abort key, pressed once the waits have asked a few times.
class AbortAfterAFewLooks : public KyScreen {
 public:
  bool checkabortkey() override { return ++m_asked >= 4; }
  int m_asked = 0;
};

TEST_F(ProcessCommandsTest, TheAbortKeyGetsThroughEveryWait) {
  std::string t_silent = program("silent", "exec sleep 60");
  m_harness.setglobal("gP", t_silent);
  // More than the pipe holds, for a program that never reads.
  m_harness.setglobal("gBig", std::string(1 << 20, 'x'));
  KyScreen *t_saved = Kyscreen;
  const struct {
    const char *body;
    const char *result;
    int error;
  } kCases[] = {
      {"open process gP for read\nread from process gP for 1 line", "error reading file", kKyErrorReadAborted},
      {"get shell(\"sleep 30\")", "", kKyErrorShellInterrupted},
      {"global gBig\nopen process gP for update\nwrite gBig to process gP", "error writing file", 0},
  };
  for (const auto &t_case : kCases) {
    AbortAfterAFewLooks t_screen;
    Kyscreen = &t_screen;
    double t_start = Seconds();
    KyScriptOutcome t_out = run(t_case.body);
    Kyscreen = t_saved;
    EXPECT_LT(Seconds() - t_start, 30.0) << t_case.body;
    EXPECT_EQ(t_out.result, t_case.result) << t_case.body << "\n" << t_out.execerrors;
    if (t_case.error != 0) {
      EXPECT_NE(t_out.execerrors.find(std::to_string(t_case.error) + ","), std::string::npos) << t_out.execerrors;
    }
    KyProcessKillAll();
  }
}

// Out of memory anywhere in a start, a talk and a close: nothing is left
// running or allocated (the sanitizer build checks each step for leaks).
TEST_F(ProcessCommandsTest, AllocationFailuresLeaveNothingBehind) {
  ASSERT_TRUE(m_harness.load("global gIt\non t\nopen process \"cat\" for update\nwrite \"x\" & return to process \"cat\"\n"
                             "read from process \"cat\" for 1 line in 5 seconds\nput it into gIt\n"
                             "close process \"cat\"\nput shell(\"echo y\") after gIt\nend t\n"));
  KyForEachAllocationFailure([&](KyAllocationFailureStep &x_step) {
    m_harness.setglobal("gIt", "");
    bool t_done = x_step.run([&] {
      KyScriptOutcome t_out = m_harness.call("t");
      return t_out.status == kKyExecStatusNormal && it() == "x\ny\n";
    });
    KyProcessKillAll();
    return t_done && !x_step.injected();
  });
}

TEST_F(ProcessCommandsTest, ShellAnswersOutputAndExitCode) {
  struct {
    const char *command;
    std::string output;
    const char *result;
  } kCases[] = {
      {"printf 'a\\r\\nb'", "a\nb", ""},
      {"exit 3", "", "3"},
      {"true", "", ""},
      {"echo out; echo err >&2", "out\nerr\n", ""},
      {"kill -9 $$", "", "137"},
  };
  for (const auto &t_case : kCases) {
    m_harness.setglobal("gP", t_case.command);
    KyScriptOutcome t_out = run("get shell(gP)");
    EXPECT_EQ(t_out.status, kKyExecStatusNormal) << t_case.command << "\n" << t_out.execerrors;
    EXPECT_EQ(it(), t_case.output) << t_case.command;
    EXPECT_EQ(t_out.result, t_case.result) << t_case.command;
  }
  // The command is one argument of the shell: its text is run as written,
  // and a large output is collected whole.
  m_harness.setglobal("gP", "head -c 5000000 /dev/zero | tr '\\0' x");
  KyScriptOutcome t_out = run("get the length of shell(gP)");
  EXPECT_EQ(it(), "5000000");
  // The input is empty, so a command that reads it ends.
  t_out = run("get shell(\"cat\")");
  EXPECT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  EXPECT_EQ(it(), "");
}

TEST_F(ProcessCommandsTest, LaunchUsesTheOpenerWithOneArgument) {
  // A stand-in opener on the PATH records what it was given.
  std::string t_log = m_folder + "/log";
  program("xdg-open", "for a in \"$@\"; do printf '[%s]' \"$a\" >> '" + t_log + "'; done; exit 0");
  std::string t_path = getenv("PATH") != nullptr ? getenv("PATH") : "/usr/bin:/bin";
  setenv("PATH", (m_folder + ":" + t_path).c_str(), 1);
  KyScriptOutcome t_out = run("launch url \"http://h/a b;$(id)?q=1&r=\" & quote & \"#x\"");
  EXPECT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  EXPECT_EQ(t_out.result, "");
  t_out = run("launch document \"-x y.txt\"");
  EXPECT_EQ(t_out.result, "");
  setenv("PATH", t_path.c_str(), 1);
  char t_cwd[4096];
  ASSERT_NE(getcwd(t_cwd, sizeof(t_cwd)), nullptr);
  EXPECT_EQ(ReadFileBytes(t_log), "[http://h/a%20b%3B%24%28id%29?q=1&r=%22#x][" + std::string(t_cwd) + "/-x y.txt]");

  // No opener at all.
  setenv("PATH", m_folder.c_str(), 1);
  unlink((m_folder + "/xdg-open").c_str());
  t_out = run("launch document \"x.txt\"");
  setenv("PATH", t_path.c_str(), 1);
  EXPECT_EQ(t_out.result, "no association");

  // An application with a document: one argument, no shell.
  std::string t_app = program("app", "printf '%s' \"$1\" > '" + t_log + "'");
  m_harness.setglobal("gP", t_app);
  t_out = run("launch \"a b;c\" with gP");
  EXPECT_EQ(t_out.result, "");
  for (int i = 0; i < 200 && ReadFileBytes(t_log) != "a b;c"; i++) usleep(10000);
  EXPECT_EQ(ReadFileBytes(t_log), "a b;c");

  char *t_escaped = KyLaunchEscapeUrl(KyStringSliceFromCString("-a\xe9/?&=#"));
  EXPECT_STREQ(t_escaped, "%2Da%E9/?&=#");
  KyMemoryFree(t_escaped);
}

TEST_F(ProcessCommandsTest, ElevatedStartGoesThroughTheLauncherAndItsHelper) {
  // Without a way to raise the rights the start is refused.
  Kyelevationlauncher = nullptr;
  ASSERT_TRUE(KyMemoryAllocateCopy("/nonexistent/pkexec", 20, reinterpret_cast<void *&>(Kyelevationlauncher)));
  KyScriptOutcome t_out = run("open elevated process \"cat\" for update");
  EXPECT_EQ(t_out.result, "access denied");

  // A launcher that refuses, as pkexec does when the user declines.
  KyMemoryFree(Kyelevationlauncher);
  std::string t_refuse = program("refuse", "exit 126");
  ASSERT_TRUE(KyMemoryAllocateCopy(t_refuse.c_str(), t_refuse.size() + 1,
                                   reinterpret_cast<void *&>(Kyelevationlauncher)));
  const char *t_saved_engine = Kyenginepath;
  Kyenginepath = KY_QOR_PATH;
  t_out = run("open elevated process \"cat\" for update");
  EXPECT_EQ(t_out.result, "access denied");

  // A launcher that grants: the helper starts cat in its own process, and
  // what the script writes after the exchange is cat's input.
  KyMemoryFree(Kyelevationlauncher);
  std::string t_grant = program("grant", "exec \"$@\"");
  ASSERT_TRUE(KyMemoryAllocateCopy(t_grant.c_str(), t_grant.size() + 1,
                                   reinterpret_cast<void *&>(Kyelevationlauncher)));
  t_out = run("open elevated process \"cat\" for update\nwrite \"hi\" & return to process \"cat\"\n"
              "read from process \"cat\" for 1 line in 10 seconds");
  EXPECT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  EXPECT_EQ(t_out.result, "");
  EXPECT_EQ(it(), "hi\n");
  // The caller's loader settings never reach the raised program.
  setenv("LD_PRELOAD", "/nonexistent/lib.so", 1);
  setenv("KY_KEPT", "kept", 1);
  t_out = run("open elevated process \"env\" for read\nread from process \"env\" until eof in 10 seconds");
  unsetenv("LD_PRELOAD");
  unsetenv("KY_KEPT");
  EXPECT_EQ(it().find("LD_PRELOAD"), std::string::npos);
  EXPECT_NE(it().find("KY_KEPT=kept"), std::string::npos);
  t_out = run("open elevated process \"no-such-program-here\" for read");
  EXPECT_EQ(t_out.result, "not opened");
  Kyenginepath = t_saved_engine;
}

TEST_F(ProcessCommandsTest, TheHelperServesOnlyItsParentOverPipes) {
  // Started by someone else (the test is not the id it names), or with a
  // malformed argument, it ends at once and starts nothing.
  for (const std::string &t_argument :
       {std::string("-elevated-slave00000001"), std::string("-elevated-slave0000001"),
        std::string("-elevated-slave0000001g")}) {
    std::string t_command = std::string(KY_QOR_PATH) + " " + t_argument + " < /dev/null 2> /dev/null";
    int t_status = system(t_command.c_str());
    EXPECT_TRUE(WIFEXITED(t_status) && WEXITSTATUS(t_status) != 0) << t_argument;
  }
  // A block longer than the limit is refused before anything is allocated.
  int t_pipe[2];
  ASSERT_EQ(pipe(t_pipe), 0);
  uint8_t t_header[4] = {0xff, 0xff, 0xff, 0x7f};
  ASSERT_EQ(write(t_pipe[1], t_header, 4), 4);
  char *t_bytes = nullptr;
  uint32_t t_length = 0;
  EXPECT_FALSE(KyElevatedReadBlock(t_pipe[0], t_bytes, t_length));
  EXPECT_TRUE(KyElevatedWriteBlock(3, "abc", t_pipe[1]));
  EXPECT_TRUE(KyElevatedReadBlock(t_pipe[0], t_bytes, t_length));
  EXPECT_EQ(std::string(t_bytes, t_length), "abc");
  KyMemoryFree(t_bytes);
  close(t_pipe[0]);
  close(t_pipe[1]);
}

TEST_F(ProcessCommandsTest, TheProcessCategory) {
  Kysecuritymask = 1u << kKySecurityProcess;
  const struct {
    const char *body;
    int code;
  } kCases[] = {
      {"open process \"cat\" for read", kKyErrorProcessDisallowed},
      {"kill process \"cat\"", kKyErrorProcessDisallowed},
      {"launch \"cat\"", kKyErrorProcessDisallowed},
      {"get shell(\"touch x\")", kKyErrorShellDisallowed},
  };
  for (const auto &t_case : kCases) {
    KyScriptOutcome t_out = run(t_case.body);
    EXPECT_EQ(t_out.status, kKyExecStatusError) << t_case.body;
    EXPECT_EQ(t_out.execerrors.rfind(std::to_string(t_case.code) + ",3,", 0), 0u) << t_out.execerrors;
  }
  EXPECT_EQ(Kyopenprocesscount, 0u);
}

}  // namespace
