// Reads, writes, format and the shell at their edges, through the shipped
// program: counts past a megabyte, devices that never run dry, widths no
// layout needs, background commands that hold the shell's output, and
// writes cut short by a full disk or a killed process.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/file_bytes.h"
#include "support/installer_run.h"
#include "support/process_run.h"

namespace {

std::string Script(const std::string &p_body) {
  return "script \"Edges\"\non startUp\n" + p_body + "  quit 0\nend startUp\n";
}

class IoEdgesTest : public testing::Test {
 protected:
  void SetUp() override {
    char t_template[] = "/tmp/ky_io_edges_XXXXXX";
    ASSERT_NE(mkdtemp(t_template), nullptr);
    m_folder = t_template;
  }
  void TearDown() override { RemoveTree(m_folder); }
  std::string path(const std::string &p_name) const { return m_folder + "/" + p_name; }

  std::string m_folder;
};

// Past a megabyte the buffer grows in steps larger than what is left to
// read; the read still takes exactly the count, and the next starts there.
TEST_F(IoEdgesTest, CountedReadsTakeTheCountAndNoMore) {
  std::string t_bytes(4000000, '\0');
  for (size_t i = 0; i < t_bytes.size(); i++) t_bytes[i] = static_cast<char>('a' + i % 26);
  WriteFileBytes(path("data"), t_bytes);
  ProcessOutcome t_run = RunInstallerScript(Script("  open file $1 for binary read\n"
                                                   "  read from file $1 for 1500000\n"
                                                   "  put the length of it into tFirst\n"
                                                   "  read from file $1 for 400000 uint4\n"
                                                   "  set the itemDelimiter to comma\n"
                                                   "  put the number of items of it into tItems\n"
                                                   "  read from file $1 for 1\n"
                                                   "  put it into tNext\n"
                                                   "  read from file $1 until eof\n"
                                                   "  put tFirst, tItems, tNext, the length of it\n"
                                                   "  close file $1\n"),
                                            {path("data")});
  EXPECT_EQ(t_run.status, 0) << t_run.err;
  // 1,500,000 + 1,600,000 bytes in: the next byte is that far into the
  // alphabet, and 899,999 are left.
  const char t_next = static_cast<char>('a' + 3100000 % 26);
  EXPECT_EQ(t_run.out, std::string("1500000,400000,") + t_next + ",899999\n");
}

// A device that always has more (/dev/zero) never makes a read wait, so
// the time-out is kept against the clock; and a stack is read only from a
// regular file, not from a device that would be read without end.
TEST_F(IoEdgesTest, DevicesThatNeverRunDryKeepTheTimeOutAndAreNoStack) {
  ProcessOutcome t_run = RunInstallerScript(Script("  open file \"/dev/zero\" for binary read\n"
                                                   "  read from file \"/dev/zero\" until \"x\" in 1 second\n"
                                                   "  put the result & \",\" & (the length of it > 0)\n"
                                                   "  read from file \"/dev/zero\" for 1000\n"
                                                   "  put the length of it\n"
                                                   "  close file \"/dev/zero\"\n"
                                                   "  go stack \"/dev/urandom\"\n"
                                                   "  put the result into tDevice\n"
                                                   "  go stack $1\n"
                                                   "  put (tDevice is the result) && tDevice\n"
                                                   "  put there is a stack \"/dev/zero\"\n"),
                                            {path("missing")});
  EXPECT_EQ(t_run.status, 0) << t_run.err;
  // Going to a device fails as going to a file that is not there does.
  EXPECT_EQ(t_run.out, "timed out,true\n1000\ntrue no such card\nfalse\n");
}

// A width or precision past any layout is the format error, at once,
// instead of gigabytes of padding; large sane ones still pad.
TEST_F(IoEdgesTest, FormatRefusesWidthsAndPrecisionsPastTheBound) {
  const char *const kRefused[] = {"\"%2147483647d\", 1", "\"%.999999999f\", 1", "\"%*d\", 2147483647, 1",
                                  "\"%*d\", -2147483647, 1", "\"%.*f\", 4000000000, 1", "\"%1000001s\", \"x\""};
  std::string t_body;
  for (const char *t_call : kRefused)
    t_body += std::string("  try\n    get format(") + t_call + ")\n    put \"made \" & the length of it\n" +
              "  catch tError\n    put item 1 of tError\n  end try\n";
  t_body += "  put the length of format(\"%1000000d\", 1) & \",\" & the length of format(\"%-*d|\", 12, 7)\n";
  ProcessOutcome t_run = RunInstallerScript(Script(t_body));
  EXPECT_EQ(t_run.status, 0) << t_run.err;
  std::string t_expected;
  for (size_t i = 0; i < sizeof(kRefused) / sizeof(kRefused[0]); i++) t_expected += "218\n";
  EXPECT_EQ(t_run.out, t_expected + "1000000,13\n");
}

// A command that leaves a process in the background holding the output
// pipe returns once the shell has exited, with what it printed.
TEST_F(IoEdgesTest, ShellReturnsWhenTheShellExitsThoughABackgroundProcessHoldsTheOutput) {
  ProcessOutcome t_run = RunInstallerScript(Script(
      "  put the milliseconds into tStart\n"
      "  put shell(\"sleep 30 2>/dev/null & echo started $!\") into tOut\n"
      "  put (the milliseconds - tStart < 20000) into tQuick\n"
      "  get shell(\"kill \" & word 2 of tOut)\n"
      "  put word 1 of tOut & \",\" & tQuick & \",\" & the result\n"
      "  put shell(\"printf 'early'; (sleep 30; echo late) >/dev/null 2>&1 &\")\n"));
  EXPECT_EQ(t_run.status, 0) << t_run.err;
  EXPECT_EQ(t_run.out, "started,true,\nearly\n");
}

// The program is stopped by the file size limit in the middle of writing
// (SIGXFSZ, as a kill would), or, with that signal ignored, its write fails
// as on a full disk. Either way the path keeps the old file whole, and the
// next write into the folder clears away what the killed one left.
TEST_F(IoEdgesTest, AWriteCutShortLeavesTheOldFileAtItsPath) {
  const std::string t_old_stack = "old stack";
  struct Case {
    const char *what;
    std::string body;
    std::string failure;  // what a full disk makes the script print
  };
  const std::string t_big = "  put \"0123456789abcdef\" into tBig\n"
                            "  repeat 16 times\n    put tBig after tBig\n  end repeat\n";
  const Case t_cases[] = {
      {"save stack", t_big + "  create stack \"Big\"\n  set the cBig of stack \"Big\" to tBig\n"
                             "  save stack \"Big\" as $1\n  put \"saved:\" & the result\n",
       "saved:Error writing stack (disk full?)\n"},
      {"put into URL", t_big + "  put tBig into url (\"file:\" & $1)\n  put \"put:\" & the result\n",
       "put:error writing file\n"},
  };
  for (const Case &t_case : t_cases) {
    for (bool t_killed : {true, false}) {
      SCOPED_TRACE(std::string(t_case.what) + (t_killed ? ", killed" : ", disk full"));
      const std::string t_folder = path(t_killed ? "killed" : "full");
      RemoveTree(t_folder);
      ASSERT_EQ(mkdir(t_folder.c_str(), 0755), 0);
      const std::string t_target = t_folder + "/target";
      WriteFileBytes(t_target, t_old_stack);
      ASSERT_TRUE(PackInstaller(Script(t_case.body), t_folder));
      // A limit of 512 KiB: the written file passes it, the packed
      // installer and its start-up do not write that much.
      struct rlimit t_old_limit;
      ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &t_old_limit), 0);
      struct rlimit t_limit = t_old_limit;
      t_limit.rlim_cur = 512 * 1024;
      void (*t_old_handler)(int) = signal(SIGXFSZ, t_killed ? SIG_DFL : SIG_IGN);
      ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &t_limit), 0);
      RunningProcess t_process = StartProcess(t_folder + "/setup", {"-ui", t_target});
      setrlimit(RLIMIT_FSIZE, &t_old_limit);
      signal(SIGXFSZ, t_old_handler);
      ProcessOutcome t_run = FinishProcess(t_process);
      if (t_killed) {
        EXPECT_EQ(t_run.status, -1) << "not stopped by the limit: " << t_run.out << t_run.err;
      } else {
        EXPECT_EQ(t_run.status, 0) << t_run.err;
        EXPECT_EQ(t_run.out, t_case.failure);
      }
      const std::string t_left = ReadFileBytes(t_target);
      EXPECT_TRUE(t_left == t_old_stack) << "the path holds " << t_left.size() << " other bytes";
      // A write that works replaces the file and clears the leftovers.
      ASSERT_TRUE(PackInstaller(Script("  put \"new\" into url (\"file:\" & $1)\n"), t_folder));
      ProcessOutcome t_again = RunProcess(t_folder + "/setup", {"-ui", t_target});
      EXPECT_EQ(t_again.status, 0) << t_again.err;
      EXPECT_EQ(ReadFileBytes(t_target), "new");
      RunningProcess t_list = StartProcess("/bin/ls", {"-A", t_folder});
      EXPECT_EQ(FinishProcess(t_list).out, "setup\nstack.ky\ntarget\n");
    }
  }
}

}  // namespace
