// open, read, write, seek and close run as script text over temporary
// files: every unit in text and binary mode written and read back, the read
// forms, positions, the result texts and the errors.
#include "builtins/io_commands.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <string>

#include "builtins/builtins.h"
#include "core/engine_start.h"
#include "services/open_files.h"
#include "services/security.h"
#include "support/allocation_failures.h"
#include "support/file_bytes.h"
#include "support/script_harness.h"
#include "support/test_text.h"

namespace {

class IoCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KyBuiltinsRegister();
    char t_template[] = "/tmp/ky_io_commands_XXXXXX";
    ASSERT_NE(mkdtemp(t_template), nullptr);
    m_folder = t_template;
    m_path = m_folder + "/data";
    m_harness.setglobal("gPath", m_path);
  }
  void TearDown() override {
    KyFileCloseAll();
    Kysecuritymask = 0;
    RemoveTree(m_folder);
  }

  // The body runs as handler "t" from line 3 on; "it" ends up in gIt.
  KyScriptOutcome run(const std::string &p_body) {
    EXPECT_TRUE(m_harness.load("global gPath, gIt\non t\n" + p_body + "\nput it into gIt\nend t\n"))
        << m_harness.parseerrors() << "\n" << p_body;
    return m_harness.call("t");
  }
  std::string it() const { return m_harness.global("gIt"); }

  KyScriptHarness m_harness;
  std::string m_folder;
  std::string m_path;
};

struct UnitCase {
  const char *unit;
  std::string written;  // the data as the script writes it
  const char *count;    // how many units read it back
  std::string read;     // what reading them answers
  std::string bytes;    // what the file holds
};

// Every unit, both modes: what write puts read gets back, and the bytes
// are the ones each unit stands for.
TEST_F(IoCommandsTest, EveryUnitReadsBackWhatWasWritten) {
  const std::string kNul(1, '\0');
  const UnitCase kCases[] = {
      {"chars", "abc", "3", "abc", "abc"},
      {"bytes", "a" + kNul + "b", "3", "a" + kNul + "b", "a" + kNul + "b"},
      {"int1", "1,-2,127", "3", "1,-2,127", "\x01\xfe\x7f"},
      {"uint1", "1,200", "2", "1,200", "\x01\xc8"},
      {"int2", "1,-2", "2", "1,-2", std::string("\x00\x01\xff\xfe", 4)},
      {"uint2", "1,65535", "2", "1,65535", std::string("\x00\x01\xff\xff", 4)},
      {"int4", "-3", "1", "-3", "\xff\xff\xff\xfd"},
      {"uint4", "4000000000", "1", "4000000000", std::string("\xee\x6b\x28\x00", 4)},
      {"int8", "5,-6", "2", "5,-6", std::string("\0\0\0\0\0\0\0\x05\xff\xff\xff\xff\xff\xff\xff\xfa", 16)},
      {"uint8", "7", "1", "7", std::string("\0\0\0\0\0\0\0\x07", 8)},
      {"real4", "1.5", "1", "1.5", std::string("\x00\x00\xc0\x3f", 4)},
      {"real8", "-2.25", "1", "-2.25", std::string("\x00\x00\x00\x00\x00\x00\x02\xc0", 8)},
      {"items", "a,b,c", "2", "a,b,", "a,b,c"},
      {"lines", "l1\nl2\nl3", "2", "l1\nl2\n", "l1\nl2\nl3"},
      {"words", "  ab  cd ef", "2", "  ab  cd ", "  ab  cd ef"},
  };
  for (const char *t_mode : {"text", "binary"}) {
    for (const UnitCase &t_case : kCases) {
      SCOPED_TRACE(std::string(t_mode) + " " + t_case.unit);
      m_harness.setglobal("gData", t_case.written);
      KyScriptOutcome t_out = run(std::string("global gData\nopen file gPath for ") + t_mode +
                                  " write\nwrite gData to file gPath as " + t_case.unit + "\nclose file gPath");
      ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
      EXPECT_EQ(t_out.result, "");
      EXPECT_EQ(ReadFileBytes(m_path), t_case.bytes);

      t_out = run(std::string("open file gPath for ") + t_mode + " read\nread from file gPath for " + t_case.count +
                  " " + t_case.unit);
      ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
      EXPECT_EQ(t_out.result, "");
      // Text mode reads a NUL byte as a blank.
      std::string t_want = t_case.read;
      if (std::string(t_mode) == "text") std::replace(t_want.begin(), t_want.end(), '\0', ' ');
      EXPECT_EQ(it(), t_want);
    }
  }
}

TEST_F(IoCommandsTest, TextModeWritesLinesAsTheyAreAndReadsEitherLineEnd) {
  WriteFileBytes(m_path, "");
  m_harness.setglobal("gData", "a\r\nb\n");
  KyScriptOutcome t_out = run("global gData\nopen file gPath for text write\nwrite gData to file gPath\nclose file gPath");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  EXPECT_EQ(ReadFileBytes(m_path), "a\r\nb\n");

  // Text mode folds CR LF to LF; a line read folds the pair in binary mode
  // too; reading to the end in binary mode leaves the bytes as they are.
  struct {
    const char *body;
    const char *want;
    const char *result;
  } kReads[] = {
      {"open file gPath for text read\nread from file gPath for 2 lines", "a\nb\n", ""},
      {"open file gPath for binary read\nread from file gPath for 2 lines", "a\nb\n", ""},
      {"open file gPath for text read\nread from file gPath until eof", "a\nb\n", "eof"},
      {"open file gPath for binary read\nread from file gPath until eof", "a\r\nb\n", "eof"},
  };
  for (const auto &t_read : kReads) {
    t_out = run(t_read.body);
    EXPECT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
    EXPECT_EQ(it(), t_read.want) << t_read.body;
    EXPECT_EQ(t_out.result, t_read.result) << t_read.body;
  }
}

TEST_F(IoCommandsTest, ReadFormsPositionsAndTheEnd) {
  WriteFileBytes(m_path, "one,two;three\nfour");
  struct {
    const char *body;
    const char *want;
    const char *result;
  } kCases[] = {
      {"read from file gPath until \";\"", "one,two;", ""},
      {"read from file gPath until \"thr\"", "one,two;thr", ""},
      {"read from file gPath at 5 for 3", "two", ""},
      {"read from file gPath at -4 for 10", "four", "eof"},
      {"read from file gPath at eof for 1", "", "eof"},
      {"read from file gPath until \"none\"", "one,two;three\nfour", "eof"},
      {"read from file gPath for 4000000000", "one,two;three\nfour", "eof"},
      {"seek to 4 in file gPath\nread from file gPath for 3", "two", ""},
      {"seek to -4 in file gPath\nread from file gPath until eof", "four", "eof"},
      {"read from file gPath for 4\nseek relative -1 in file gPath\nread from file gPath for 3", ",tw", ""},
      {"read from file gPath at 0 for 1", "", "error seeking in file"},
  };
  for (const auto &t_case : kCases) {
    KyScriptOutcome t_out = run(std::string("open file gPath for read\n") + t_case.body);
    EXPECT_EQ(t_out.status, kKyExecStatusNormal) << t_case.body << "\n" << t_out.execerrors;
    EXPECT_EQ(it(), t_case.want) << t_case.body;
    EXPECT_EQ(t_out.result, t_case.result) << t_case.body;
  }
}

TEST_F(IoCommandsTest, ModesAppendUpdateAndWritePositions) {
  WriteFileBytes(m_path, "0123456789");
  KyScriptOutcome t_out = run("open file gPath for append\nwrite \"ab\" to file gPath\nclose file gPath");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  EXPECT_EQ(ReadFileBytes(m_path), "0123456789ab");

  // Update (the mode without "for"): read and write the same stream; a
  // write at 0 lands on the first byte.
  t_out = run(
      "open file gPath\nwrite \"X\" to file gPath at 0\nread from file gPath for 3\n"
      "write \"Y\" to file gPath at -1\nclose file gPath");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  EXPECT_EQ(it(), "123");
  EXPECT_EQ(ReadFileBytes(m_path), "X123456789aY");

  // A shorter text written over a longer file leaves no old tail; a write
  // that went back to an earlier position keeps what follows it.
  t_out = run("open file gPath for write\nwrite \"new\" to file gPath\nclose file gPath");
  EXPECT_EQ(ReadFileBytes(m_path), "new");
  t_out = run("open file gPath for write\nwrite \"abcdef\" to file gPath\nwrite \"X\" to file gPath at 0\n"
              "close file gPath");
  EXPECT_EQ(ReadFileBytes(m_path), "Xbcdef");

  // Opening a file that is open closes the first row.
  t_out = run("open file gPath for read\nopen file gPath for read\nclose file gPath\nclose file gPath");
  EXPECT_EQ(t_out.result, "file is not open");
}

TEST_F(IoCommandsTest, ResultTextsForWhatCannotBeDone) {
  WriteFileBytes(m_path, "x");
  struct {
    const char *body;
    const char *result;
  } kCases[] = {
      {"open file gPath & \"/missing/file\" for read", "can't open that file"},
      {"open file \"/no/such/folder/x\" for write", "can't open that file"},
      {"open file gPath & \"-none\" for read", "can't open that file"},
      {"open file gPath for neither", "can't open that file"},
      {"open file gPath for binary binary", "can't open that file"},
      {"close file gPath", "file is not open"},
      {"read from file gPath for 1", "file is not open for read"},
      {"write \"x\" to file gPath", "file is not open for write"},
      {"open file gPath for read\nwrite \"y\" to file gPath", "file is not open for write"},
      {"open file gPath for write\nread from file gPath for 1", "file is not open for read"},
      {"read from process \"none\" for 1", "process is not open for read"},
      {"write \"x\" to process \"none\"", "process is not open for write"},
      {"close process \"none\"", "process is not open"},
      // A full disk: the bytes that never reach it are an error, not a
      // success, whether the write or the close meets it.
      {"open file \"/dev/full\" for write\nwrite \"x\" to file \"/dev/full\"\nclose file \"/dev/full\"",
       "error writing file"},
      {"read from socket \"h:1\" for 1", "socket is not open"},
      // No standard streams in this test program.
      {"read from stdin for 1 line", "error reading file"},
      {"write \"x\" to stdout", "error writing file"},
      {"write \"x\" to socket \"h:1\"", "socket is not open"},
  };
  for (const auto &t_case : kCases) {
    KyScriptOutcome t_out = run(t_case.body);
    EXPECT_EQ(t_out.status, kKyExecStatusNormal) << t_case.body << "\n" << t_out.execerrors;
    EXPECT_EQ(t_out.result, t_case.result) << t_case.body;
  }
  // A binary item that is not a number is the script's error as well.
  KyScriptOutcome t_binary = run("open file gPath for write\nwrite \"z\" to file gPath as int1");
  EXPECT_EQ(t_binary.status, kKyExecStatusError);
  EXPECT_EQ(t_binary.execerrors.substr(0, 10), "222,0,0,z\n") << t_binary.execerrors;
  EXPECT_EQ(t_binary.result, "error writing file");
  run("close file gPath");
  // A folder is not a file.
  WriteFileBytes(m_path, "x");
  KyScriptOutcome t_out = run("open file \"" + m_folder + "\" for read");
  EXPECT_EQ(t_out.result, "can't open that file");
  EXPECT_EQ(ReadFileBytes(m_path), "x");

  // Closing a folder or a standard stream closes nothing.
  t_out = run("open file gPath for read\nclose folder gPath\nclose stdin\nread from file gPath for 1");
  EXPECT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  EXPECT_EQ(it(), "x");
}

// Out of memory anywhere in open, write, read or close: the command fails or
// says so, and leaves nothing behind (the sanitizer build checks each step
// for leaks).
TEST_F(IoCommandsTest, AllocationFailuresLeaveNothingBehind) {
  ASSERT_TRUE(m_harness.load("global gPath, gIt\non t\nopen file gPath for update\nwrite \"a,b,c\" & return to file gPath\n"
                             "read from file gPath at 1 for 2 items\nput it into gIt\nclose file gPath\nend t\n"));
  {
    KyScriptOutcome t_plain = m_harness.call("t");
    ASSERT_EQ(t_plain.status, kKyExecStatusNormal) << t_plain.execerrors;
    ASSERT_EQ(it(), "a,b,") << t_plain.result;
  }
  KyForEachAllocationFailure([&](KyAllocationFailureStep &x_step) {
    m_harness.setglobal("gIt", "");
    bool t_done = x_step.run([&] {
      KyScriptOutcome t_out = m_harness.call("t");
      bool t_ok = t_out.status == kKyExecStatusNormal && t_out.result.empty() && it() == "a,b,";
      return t_ok;
    });
    KyFileCloseAll();
    // A failure a command survives (unbuffered writes, say) still runs
    // to the end; only a clean end counts as done.
    return t_done && !x_step.injected();
  });
}

TEST_F(IoCommandsTest, Errors) {
  Kysecuritymask = 1u << kKySecurityDisk;
  KyScriptOutcome t_out = run("open file gPath for write");
  EXPECT_EQ(t_out.status, kKyExecStatusError);
  EXPECT_EQ(t_out.execerrors.rfind(ErrorLine(kKyErrorDiskDisallowed, 3, 1), 0), 0u) << t_out.execerrors;
  EXPECT_FALSE(FileExists(m_path));
  Kysecuritymask = 0;

  t_out = run("seek to 1 in file gPath");
  EXPECT_EQ(t_out.status, kKyExecStatusError);
  EXPECT_EQ(t_out.execerrors.rfind(ErrorLine(kKyErrorSeekNotOpen, 3, 1, m_path), 0), 0u) << t_out.execerrors;

  WriteFileBytes(m_path, "abc");
  t_out = run("open file gPath for read\nread from file gPath for \"x\"");
  EXPECT_EQ(t_out.status, kKyExecStatusError);
  EXPECT_NE(t_out.execerrors.find(ErrorLine(kKyErrorReadCount, 4, 1)), std::string::npos) << t_out.execerrors;

  // The forms without a count are for sockets.
  t_out = run("open file gPath for read\nread from file gPath until no message");
  EXPECT_EQ(t_out.status, kKyExecStatusError);
  EXPECT_EQ(t_out.execerrors.rfind(ErrorLine(kKyErrorReadForm, 4, 1), 0), 0u) << t_out.execerrors;

  // A socket's port outside 1..65535 is refused, not cut to 16 bits.
  for (const char *t_name : {"127.0.0.1:0", "127.0.0.1:65537", "127.0.0.1:SMTP"}) {
    t_out = run(std::string("open socket \"") + t_name + "\"\nget the result");
    EXPECT_EQ(t_out.status, kKyExecStatusNormal) << t_name;
    EXPECT_EQ(it(), "not a valid port") << t_name;
  }

  const struct {
    const char *line;
    int code;
  } kParse[] = {
      {"open", kKyParseErrorOpenNoToken},     {"open file", kKyParseErrorOpenName},
      {"open file x for", kKyParseErrorOpenNoMode}, {"open file x for text", kKyParseErrorOpenNoMode},
      {"open file x for eating", kKyParseErrorOpenNotMode}, {"close", kKyParseErrorCloseNoToken},
      {"seek", kKyParseErrorSeekNoToken},     {"seek up 1 in file x", kKyParseErrorSeekNotTo},
      {"seek to 1 file x", kKyParseErrorSeekNoIn}, {"seek to 1 in process x", kKyParseErrorSeekNotFile},
      {"read file x for 1", kKyParseErrorReadNoFrom}, {"read from nowhere x", kKyParseErrorReadNotTarget},
      {"read from file x", kKyParseErrorReadNoForm}, {"read from file x by 3", kKyParseErrorReadNotForm},
      {"write \"a\" at file x", kKyParseErrorWriteNoTo}, {"write \"a\" to", kKyParseErrorWriteNoTarget},
      {"kill", kKyParseErrorKillNoProcess},   {"kill process", kKyParseErrorKillName},
  };
  for (const auto &t_case : kParse) {
    EXPECT_FALSE(m_harness.load(std::string("on t\n") + t_case.line + "\nend t\n")) << t_case.line;
    EXPECT_NE(m_harness.parseerrors().find(std::to_string(t_case.code) + ","), std::string::npos)
        << t_case.line << ": " << m_harness.parseerrors();
  }
}

}  // namespace
