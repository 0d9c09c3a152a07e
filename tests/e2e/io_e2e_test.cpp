// Files, processes and standard output through the shipped program, and the
// security categories that "-f" takes away.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "support/file_bytes.h"
#include "support/installer_run.h"

namespace {

const char kScript[] =
    "script \"Io\"\n"
    "on startUp\n"
    "  try\n"
    "    open file $1 for write\n"
    "    write \"line\" & return to file $1\n"
    "    close file $1\n"
    "    write shell(\"cat \" & $1) to stdout\n"
    "    open process \"cat\" for update\n"
    "    write \"piped\" & return to process \"cat\"\n"
    "    read from process \"cat\" for 1 line in 10 seconds\n"
    "    write it to stdout\n"
    "    read from stdin until eof\n"
    "    write \"[\" & it & \"]\" & the result & return to stdout\n"
    "  catch e\n"
    "    put \"error \" & e\n"
    "  end try\n"
    "  try\n"
    "    get shell(\"true\")\n"
    "  catch e\n"
    "    put \"error \" & e\n"
    "  end try\n"
    "  quit 0\n"
    "end startUp\n";

std::string ScratchFile() {
  char t_template[] = "/tmp/ky_io_e2e_XXXXXX";
  EXPECT_NE(mkdtemp(t_template), nullptr);
  return std::string(t_template) + "/out";
}

TEST(IoE2e, FilesProcessesAndStandardOutput) {
  std::string t_path = ScratchFile();
  ProcessOutcome t_run = RunInstallerScript(kScript, {t_path});
  EXPECT_EQ(t_run.status, 0) << t_run.err;
  // Standard input is empty here: its end comes at once.
  EXPECT_EQ(t_run.out, "line\npiped\n[]eof\n");
  EXPECT_EQ(ReadFileBytes(t_path), "line\n");
  RemoveTree(t_path.substr(0, t_path.rfind('/')));
}

TEST(IoE2e, MinusFDisallowsDiskAndProcesses) {
  std::string t_path = ScratchFile();
  ProcessOutcome t_run = RunInstallerScript(kScript, {"-f", t_path});
  EXPECT_EQ(t_run.status, 0) << t_run.err;
  // The file is not made (679), and the shell is refused (541).
  EXPECT_EQ(t_run.out.rfind("error 679,", 0), 0u) << t_run.out;
  EXPECT_NE(t_run.out.find("\nerror 541,"), std::string::npos) << t_run.out;
  EXPECT_FALSE(FileExists(t_path));
  RemoveTree(t_path.substr(0, t_path.rfind('/')));
}

// The lists of what is open follow the open and close commands, and the
// process test sees a process until it has ended after its close.
TEST(IoE2e, OpenListsFollowOpenAndClose) {
  std::string t_path = ScratchFile();
  const char kLists[] =
      "script \"Lists\"\n"
      "on startUp\n"
      "  open file $1 for write\n"
      "  open process \"cat\" for update\n"
      "  put \"files:\" & the openFiles\n"
      "  put \"processes:\" & the openProcesses\n"
      "  put \"ids:\" & (the number of lines of the openProcessIds) && (line 1 of the openProcessIds > 0)\n"
      "  put \"there:\" & (there is a process \"cat\") && (there is a process \"sh\") && (there is no process \"cat\")\n"
      "  close file $1\n"
      "  close process \"cat\"\n"
      "  wait until there is no process \"cat\"\n"
      "  put \"after:\" & the openFiles & \"|\" & the openProcesses & \"|\" & (there is a process \"cat\")\n"
      "  put \"host:\" & the hostName\n"
      "  quit 0\n"
      "end startUp\n";
  ProcessOutcome t_run = RunInstallerScript(kLists, {t_path});
  EXPECT_EQ(t_run.status, 0) << t_run.err;
  char t_host[256] = {};
  ASSERT_EQ(gethostname(t_host, sizeof(t_host) - 1), 0);
  EXPECT_EQ(t_run.out, "files:" + t_path +
                           "\nprocesses:cat\nids:1 true\nthere:true false false\n"
                           "after:||false\nhost:" + t_host + "\n");
  RemoveTree(t_path.substr(0, t_path.rfind('/')));
}

// A binary write stops at a piece that is not a number with error 222 and
// "error writing file"; the numbers before it are written, and the next
// write goes on after them.
TEST(IoE2e, ABinaryWriteOfANonNumberIsAnError) {
  std::string t_path = ScratchFile();
  const char kBinary[] =
      "script \"Binary\"\n"
      "on startUp\n"
      "  open file $1 for binary write\n"
      "  try\n"
      "    write \"3.9,x,5\" to file $1 as int1\n"
      "    put \"no error\"\n"
      "  catch e\n"
      "    put \"caught:\" & e\n"
      "  end try\n"
      "  put \"result:\" & the result\n"
      "  write \"1,2\" to file $1 as int1\n"
      "  put \"then:\" & the result\n"
      "  close file $1\n"
      "  quit 0\n"
      "end startUp\n";
  ProcessOutcome t_run = RunInstallerScript(kBinary, {t_path});
  EXPECT_EQ(t_run.status, 0) << t_run.err;
  EXPECT_EQ(t_run.out, "caught:222,0,0,x\nresult:error writing file\nthen:\n");
  EXPECT_EQ(ReadFileBytes(t_path), std::string("\x03\x01\x02"));
  RemoveTree(t_path.substr(0, t_path.rfind('/')));
}

}  // namespace
