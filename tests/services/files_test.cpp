/*
 * Checks the engine's file services against a real file system, by making files, folders, links,
 * pipes and pseudo-terminals and comparing what the engine reports with what the system calls
 * show. Most tests go through one fixture that gives them a scratch folder and the shared Kyresult
 * variable, where the services leave an error text or empty it on success. Further fixtures build
 * on it with a pseudo-terminal for serial settings and with a prepared home folder for special
 * folders. Global state such as the security mask, the mapping switch, the control string, the
 * engine path and the environment is set per test and put back afterwards. The last part covers
 * names, which are Windows-1252 on the engine's side and UTF-8 on disk.
 */
#include "services/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/engine_init.h"
#include "core/engine_start.h"
#include "core/eval_context.h"
#include "core/globals.h"
#include "core/memory.h"
#include "core/stream.h"
#include "core/variable.h"
#include "services/security.h"
#include "services/serial.h"
#include "support/file_bytes.h"
#include "support/test_text.h"

namespace {

// Takes over p_text: copies it, then frees it with KyMemoryFree. A null becomes "<null>", so a
// failed call shows up as a readable mismatch instead of a crash in std::string.
std::string Owned(char *p_text) {
  std::string t_copy = p_text != nullptr ? p_text : "<null>";
  KyMemoryFree(p_text);
  return t_copy;
}

// Gives -1 while no error location has been set up, which no errno constant equals, so a
// comparison with one fails cleanly.
int LastStoredError() { return Kyerrnolocation != nullptr ? *Kyerrnolocation : -1; }

// Environment variables put back as they were.
class SavedEnvironment {
 public:
  // Copies the values at once, because the pointers from getenv need not survive later changes.
  // Whether a variable was set is kept apart from its text, or an unset one would come back as an
  // empty one.
  explicit SavedEnvironment(std::vector<std::string> p_names) {
    for (const std::string &t_name : p_names) {
      const char *t_value = getenv(t_name.c_str());
      m_saved.push_back({t_name, t_value != nullptr, t_value != nullptr ? t_value : ""});
    }
  }
  // Runs when the object leaves scope, so the variables also come back when a failed ASSERT
  // returns early from the test.
  ~SavedEnvironment() {
    for (const Entry &t_entry : m_saved) {
      if (t_entry.set)
        setenv(t_entry.name.c_str(), t_entry.value.c_str(), 1);
      else
        unsetenv(t_entry.name.c_str());
    }
  }

 private:
  struct Entry {
    std::string name;
    bool set;
    std::string value;
  };
  std::vector<Entry> m_saved;
};

// Every test runs in a fresh folder of its own, which is the current folder.
class FilesTest : public ::testing::Test {
 protected:
  // The services report through Kyresult, so it has to exist before a test calls them. The mask
  // and the mapping switch start from known values, whatever an earlier test did.
  void SetUp() override {
    ASSERT_TRUE(KyVariableCreate(Kyresult));
    Kysecuritymask = 0;
    Kymmap = true;
    char t_template[] = "/tmp/ky_files_XXXXXX";
    // mkdtemp replaces the X characters in place, so the template has to be a writable array and
    // holds the real name afterwards.
    ASSERT_NE(mkdtemp(t_template), nullptr);
    m_folder = t_template;
    char t_old[4096];
    ASSERT_NE(getcwd(t_old, sizeof(t_old)), nullptr);
    m_old_folder = t_old;
    ASSERT_EQ(chdir(m_folder.c_str()), 0);
  }
  // Leaves the scratch folder before removing it, by the absolute path saved in SetUp, since a
  // test may have moved elsewhere. Kyresult is set to null after being freed so that no later code
  // finds the old pointer.
  void TearDown() override {
    Kysecuritymask = 0;
    Kymmap = true;
    ASSERT_EQ(chdir(m_old_folder.c_str()), 0);
    RemoveTree(m_folder);
    KyVariableFree(Kyresult);
    Kyresult = nullptr;
  }

  // Writes through the C++ library with the name's bytes as given, so a test can place names on
  // disk that the engine's own conversion would change or refuse.
  static void WriteFile(const std::string &p_path, const std::string &p_bytes) {
    std::ofstream t_out(p_path, std::ios::binary | std::ios::trunc);
    t_out << p_bytes;
  }
  static std::string ReadFile(const std::string &p_path) {
    std::ifstream t_in(p_path, std::ios::binary);
    std::stringstream t_text;
    t_text << t_in.rdbuf();
    return t_text.str();
  }
  // Uses lstat, so a link counts as existing by itself, even when its target is missing.
  static bool Exists(const std::string &p_path) {
    struct stat t_info;
    return lstat(p_path.c_str(), &t_info) == 0;
  }
  // Gives "" both for an empty string and for a value that holds no string, so an empty answer
  // means that no error text was left.
  static std::string Result() {
    const KyVariableValue &t_value = Kyresult->getvalue();
    if (!t_value.hasstring()) return "";
    KyStringSlice t_text = t_value.getstring();
    return std::string(t_text.chars, t_text.length);
  }
  // Puts text in the result beforehand. An empty result after the call then proves that the call
  // cleared it, and an error text proves that the call wrote it.
  static void SetStaleResult() { Kyresult->setstring(KyStringSliceFromCString("stale")); }

  // t_count goes in as the room in the buffer and comes out as the bytes read, so it is reset on
  // each pass. Bytes that arrive together with an end or error status are still kept.
  static std::string ReadAll(KyStream *p_stream) {
    std::string t_bytes;
    char t_buffer[256];
    for (;;) {
      uint32_t t_count = sizeof(t_buffer);
      int t_status = KyStreamRead(t_buffer, 1, t_count, p_stream);
      t_bytes.append(t_buffer, t_count);
      if (t_status != kKyStreamDone || t_count == 0) break;
    }
    return t_bytes;
  }

  std::string m_folder;
  std::string m_old_folder;
};

// ---- opening files ----

TEST_F(FilesTest, ModesCreateTruncateAppendAndUpdate) {
  // The third argument permits mapping and the fourth is the start offset, as the mapping and
  // offset tests below show.
  KyStream *t_stream = KySystemOpenFile("f", "wb", false, 0);
  ASSERT_NE(t_stream, nullptr);
  ASSERT_EQ(KyStreamWrite("hello", 1, 5, t_stream), kKyStreamDone);
  KyStreamClose(t_stream);
  EXPECT_EQ(ReadFile("f"), "hello");

  t_stream = KySystemOpenFile("f", "ab", false, 0);
  ASSERT_NE(t_stream, nullptr);
  ASSERT_EQ(KyStreamWrite("!", 1, 1, t_stream), kKyStreamDone);
  KyStreamClose(t_stream);
  EXPECT_EQ(ReadFile("f"), "hello!");

  // Update keeps the bytes and writes over them from the start.
  t_stream = KySystemOpenFile("f", "r+b", false, 0);
  ASSERT_NE(t_stream, nullptr);
  char t_first;
  uint32_t t_count = 1;
  ASSERT_EQ(KyStreamRead(&t_first, 1, t_count, t_stream), kKyStreamDone);
  EXPECT_EQ(t_first, 'h');
  // One byte has been read, so the sync must leave the position at 1 even if more was buffered.
  // "E" then replaces the second byte and "hello!" becomes "hEllo!".
  ASSERT_EQ(KyStreamSync(t_stream), kKyStreamDone);
  ASSERT_EQ(KyStreamWrite("E", 1, 1, t_stream), kKyStreamDone);
  KyStreamClose(t_stream);
  EXPECT_EQ(ReadFile("f"), "hEllo!");

  // "wb" empties; "r+b" and "ab" make a missing file.
  t_stream = KySystemOpenFile("f", "wb", false, 0);
  ASSERT_NE(t_stream, nullptr);
  KyStreamClose(t_stream);
  EXPECT_EQ(ReadFile("f"), "");
  for (const char *t_mode : {"r+b", "ab"}) {
    // Each mode gets a name of its own, or the second pass would find the file the first one made.
    std::string t_name = std::string("new-") + (t_mode[0] == 'r' ? "update" : "append");
    t_stream = KySystemOpenFile(t_name.c_str(), t_mode, false, 0);
    ASSERT_NE(t_stream, nullptr) << t_mode;
    KyStreamClose(t_stream);
    EXPECT_TRUE(Exists(t_name)) << t_mode;
  }
}

TEST_F(FilesTest, UnknownModeOpensAndCreatesNothing) {
  // Modes are matched exactly, including case and length: plain C modes such as "r" and "w", and
  // near misses such as "wb+" and "ab ", are refused before the path is touched.
  for (const char *t_mode : {"", "r", "w", "a", "rw", "RB", "wb+", "r+", "ab "}) {
    EXPECT_EQ(KySystemOpenFile("never", t_mode, true, 0), nullptr) << "mode '" << t_mode << "'";
    EXPECT_FALSE(Exists("never")) << "mode '" << t_mode << "'";
  }
  EXPECT_EQ(KySystemOpenFile("never", nullptr, true, 0), nullptr);
  EXPECT_FALSE(Exists("never"));
}

TEST_F(FilesTest, ReadOpensOnlyExistingFilesAndNeverFolders) {
  EXPECT_EQ(KySystemOpenFile("missing", "rb", true, 0), nullptr);
  EXPECT_FALSE(Exists("missing"));
  ASSERT_EQ(mkdir("sub", 0755), 0);
  // The system lets a folder be opened for reading, so "rb" in particular needs a check of its own
  // to refuse one.
  for (const char *t_mode : {"rb", "wb", "r+b", "ab"}) {
    EXPECT_EQ(KySystemOpenFile("sub", t_mode, true, 0), nullptr) << t_mode;
    // The current folder, when no path is given.
    EXPECT_EQ(KySystemOpenFile(nullptr, t_mode, true, 0), nullptr) << t_mode;
  }
}

TEST_F(FilesTest, ReadIsMappedUnlessMappingIsOffOrTheFileIsEmpty) {
  WriteFile("data", "0123456789");
  WriteFile("empty", "");
  struct Case {
    const char *path;
    bool allow;
    bool mmap_setting;
    bool mapped;
  };
  const Case kCases[] = {
      {"data", true, true, true},    {"data", false, true, false}, {"data", true, false, false},
      {"empty", true, true, false},
  };
  // Mapping takes three things together: the caller's permission, the Kymmap setting and at least
  // one byte, since mmap refuses a length of 0. The bytes read must be the same with or without
  // it.
  for (const Case &t_case : kCases) {
    Kymmap = t_case.mmap_setting;
    KyStream *t_stream = KySystemOpenFile(t_case.path, "rb", t_case.allow, 0);
    ASSERT_NE(t_stream, nullptr) << t_case.path;
    EXPECT_EQ(t_stream->mapping != nullptr, t_case.mapped) << t_case.path << " " << t_case.allow << " " << t_case.mmap_setting;
    EXPECT_EQ(ReadAll(t_stream), std::string(t_case.path) == "data" ? "0123456789" : "");
    KyStreamClose(t_stream);
  }
  // Update and write streams are never mapped.
  Kymmap = true;
  KyStream *t_stream = KySystemOpenFile("data", "r+b", true, 0);
  ASSERT_NE(t_stream, nullptr);
  EXPECT_EQ(t_stream->mapping, nullptr);
  KyStreamClose(t_stream);
}

TEST_F(FilesTest, StartOffsetHoldsForMappedAndDescriptorStreams) {
  WriteFile("data", "0123456789");
  for (bool t_allow : {true, false}) {
    // The position counts from the start of the file, not from the offset: with offset 7 in ten
    // bytes, tell gives 7 and the three bytes left are "789".
    KyStream *t_stream = KySystemOpenFile("data", "rb", t_allow, 7);
    ASSERT_NE(t_stream, nullptr);
    EXPECT_EQ(KyStreamTell(t_stream), 7);
    EXPECT_EQ(ReadAll(t_stream), "789") << t_allow;
    KyStreamClose(t_stream);
  }
}

TEST_F(FilesTest, PathsAreTakenLiterally) {
  // No shell, no expansion, and a backslash is part of the name.
  const char *kNames[] = {"~", "$HOME", "*.txt", "a\\b", "$(touch hacked)", "x y;z", "`id`"};
  // Each name must turn up on disk exactly as written. A shell would run the touch command and
  // leave "hacked", and an exchanged backslash would aim at "b" in a folder "a".
  for (const char *t_name : kNames) {
    KyStream *t_stream = KySystemOpenFile(t_name, "wb", false, 0);
    ASSERT_NE(t_stream, nullptr) << t_name;
    KyStreamClose(t_stream);
    EXPECT_TRUE(Exists(t_name)) << t_name;
  }
  EXPECT_FALSE(Exists("hacked"));
  EXPECT_FALSE(Exists("a/b"));
}

// A blocking open of a FIFO waits for the other end, and there is none here, so a blocking open
// would hang the test.
TEST_F(FilesTest, FifoOpensWithoutWaiting) {
  ASSERT_EQ(mkfifo("pipe", 0600), 0);
  // No reader: writing cannot start, and the open says so at once.
  EXPECT_EQ(KySystemOpenFile("pipe", "wb", false, 0), nullptr);
  // Reading opens at once and reads as a pipe (never blocking).
  KyStream *t_stream = KySystemOpenFile("pipe", "rb", true, 0);
  ASSERT_NE(t_stream, nullptr);
  EXPECT_TRUE(t_stream->pipe);
  EXPECT_EQ(t_stream->mapping, nullptr);
  KyStreamClose(t_stream);
}

TEST_F(FilesTest, DeviceNamesNeverCreateFiles) {
  // A final ":" names a device: it is opened only when it exists.
  for (const char *t_mode : {"wb", "r+b", "ab"}) {
    // Neither spelling may appear on disk: not the name with its colon, nor the device name left
    // after the colon is taken off.
    EXPECT_EQ(KySystemOpenFile("nodevice:", t_mode, false, 0), nullptr) << t_mode;
    EXPECT_FALSE(Exists("nodevice")) << t_mode;
    EXPECT_FALSE(Exists("nodevice:")) << t_mode;
  }
  // A lone colon leaves no device name at all, and the open fails.
  EXPECT_EQ(KySystemOpenFile(":", "rb", false, 0), nullptr);
  // A device that exists but is no terminal gets no serial settings.
  KyStream *t_stream = KySystemOpenFile("/dev/null:", "wb", true, 0);
  // The colon is dropped to reach /dev/null. The write works and the result stays empty, so no
  // serial error was reported for a device that is no terminal.
  ASSERT_NE(t_stream, nullptr);
  EXPECT_EQ(KyStreamWrite("x", 1, 1, t_stream), kKyStreamDone);
  KyStreamClose(t_stream);
  EXPECT_EQ(Result(), "");
}

TEST(FilesPortNames, ComAndLptNamesMapToTheirDevices) {
  struct Case {
    const char *name;
    const char *device;  // null: not a port name
  };
  // Port names count from 1 and the devices from 0, so COM12 is ttyS11 and COM0 has no device.
  // Case is ignored and one final colon is optional, but other text after the digits, or five
  // digits, is refused.
  const Case kCases[] = {
      {"COM1:", "/dev/ttyS0"}, {"com12:", "/dev/ttyS11"}, {"Com3", "/dev/ttyS2"}, {"LPT1:", "/dev/lp0"},
      {"lpt2", "/dev/lp1"},    {"COM0:", nullptr},        {"COM:", nullptr},      {"COMX:", nullptr},
      {"COM1:x", nullptr},     {"COM1::", nullptr},       {"PRN:", nullptr},      {"COM12345:", nullptr},
  };
  for (const Case &t_case : kCases) {
    char *t_device = nullptr;
    bool t_found = KySystemPortDevicePath(t_case.name, t_device);
    EXPECT_EQ(t_found, t_case.device != nullptr) << t_case.name;
    if (t_found && t_case.device != nullptr) {
      EXPECT_STREQ(t_device, t_case.device) << t_case.name;
    }
    // The path is the caller's to free. It starts as null and is freed in the refused cases too,
    // so a refusal must leave it null or owned.
    KyMemoryFree(t_device);
  }
}

// ---- serial ports ----

TEST(FilesSerialControl, ParsesTheControlString) {
  KySerialSettings t_settings;
  // The default string states rate, parity, data bits and stop bits. -1 in xon marks a setting
  // that the string did not mention, as opposed to 0 for off and 1 for on.
  ASSERT_TRUE(KySerialControlParse(kKySerialDefaultControl, t_settings));
  EXPECT_TRUE(t_settings.hasbaud);
  EXPECT_EQ(t_settings.baud, 9600u);
  EXPECT_EQ(t_settings.parity, 'n');
  EXPECT_EQ(t_settings.databits, 8);
  EXPECT_EQ(t_settings.stopbits, 1);
  EXPECT_EQ(t_settings.xon, -1);

  // Keys and values are read in either case and with extra spaces between them. stop=1.5 is stored
  // as 2, rts=hs turns on ctsflow as well as rts, and to=on and odsr=off are accepted without a
  // field being checked.
  ASSERT_TRUE(KySerialControlParse("  BAUD=115200   Parity=o data=7 stop=1.5 xon=ON rts=hs dtr=off to=on odsr=off ",
                                   t_settings));
  EXPECT_EQ(t_settings.baud, 115200u);
  EXPECT_EQ(t_settings.parity, 'o');
  EXPECT_EQ(t_settings.databits, 7);
  EXPECT_EQ(t_settings.stopbits, 2);
  EXPECT_EQ(t_settings.xon, 1);
  EXPECT_EQ(t_settings.ctsflow, 1);
  EXPECT_EQ(t_settings.rts, 1);
  EXPECT_EQ(t_settings.dtr, 0);

  // The same settings object is reused on purpose: an empty string is valid, and hasbaud turning
  // false shows that parsing clears the 115200 left by the call before.
  ASSERT_TRUE(KySerialControlParse("", t_settings));
  EXPECT_FALSE(t_settings.hasbaud);

  // The refusals cover a rate outside the known ones (12345), letters O in place of zeros (96OO),
  // values out of range, unknown keys, a key without a value and the form by position. odsr=on is
  // refused although odsr=off passes.
  for (const char *t_bad : {"baud=12345", "baud=", "baud=96OO", "parity=x", "parity=no", "data=9", "data=4", "stop=3",
                            "xon=maybe", "odsr=on", "idsr=on", "speed=9600", "9600,n,8,1", "baud", "dtr=tg"}) {
    EXPECT_FALSE(KySerialControlParse(t_bad, t_settings)) << t_bad;
  }
}

// Stands in for a serial port with a pseudo-terminal. The test holds the master end in m_master
// and plays the remote side, while the engine opens the other end by its path, m_port.
class FilesSerialTest : public FilesTest {
 protected:
  void SetUp() override {
    FilesTest::SetUp();
    // Saved before the skip below, because TearDown also runs for a skipped test and puts this
    // value back.
    m_saved_control = Kyserialcontrolstring;
    m_master = posix_openpt(O_RDWR | O_NOCTTY);
    if (m_master < 0) GTEST_SKIP() << "no pseudo-terminals here";
    // The other end cannot be opened until grantpt and unlockpt have been called on the master.
    // The name from ptsname sits in the library's own buffer, so it is copied into a string.
    ASSERT_EQ(grantpt(m_master), 0);
    ASSERT_EQ(unlockpt(m_master), 0);
    m_port = ptsname(m_master);
  }
  void TearDown() override {
    // Kyserialcontrolstring may point into m_control, which goes away with the fixture, so the
    // saved pointer must be back before then.
    Kyserialcontrolstring = m_saved_control;
    if (m_master >= 0) close(m_master);
    FilesTest::TearDown();
  }
  // The global is a bare pointer, so the text is kept in a member that lasts as long as the test.
  // A second call changes m_control and sets the pointer again.
  void UseControl(const char *p_control) {
    m_control = p_control;
    Kyserialcontrolstring = const_cast<char *>(m_control.c_str());
  }

  int m_master = -1;
  std::string m_port;
  std::string m_control;
  char *m_saved_control = nullptr;
};

TEST_F(FilesSerialTest, TerminalDeviceIsSetUpFromTheControlString) {
  Kyserialcontrolstring = nullptr;  // the default settings
  // The final colon asks for device handling, so the terminal gets its serial settings without the
  // fifth argument that the next test uses.
  KyStream *t_stream = KySystemOpenFile((m_port + ":").c_str(), "r+b", true, 0);
  ASSERT_NE(t_stream, nullptr) << Result();
  EXPECT_EQ(t_stream->mapping, nullptr);
  struct termios t_state;
  ASSERT_EQ(tcgetattr(t_stream->handle, &t_state), 0);
  EXPECT_EQ(cfgetospeed(&t_state), static_cast<speed_t>(B9600));
  EXPECT_EQ(t_state.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(t_state.c_cflag & (PARENB | CSTOPB), 0u);
  // Without ICANON the bytes are not held back until a line is complete, and without ECHO they are
  // not sent back to the master.
  EXPECT_EQ(t_state.c_lflag & (ICANON | ECHO), 0u);
  // VMIN and VTIME both 0 make a read return at once, even when nothing has arrived. The reads
  // below rely on this.
  EXPECT_EQ(t_state.c_cc[VMIN], 0);
  EXPECT_EQ(t_state.c_cc[VTIME], 0);

  // Reads take what has arrived and do not wait for more.
  ASSERT_EQ(write(m_master, "ping", 4), 4);
  char t_buffer[16];
  uint32_t t_count = sizeof(t_buffer);
  // The bytes take a moment to cross the pseudo-terminal and a read does not wait, so it is
  // repeated up to 100 times with pauses of 10 ms, about one second. The count is reset each time
  // because a read overwrites it.
  for (int t_try = 0; t_try < 100; t_try++) {
    t_count = sizeof(t_buffer);
    KyStreamRead(t_buffer, 1, t_count, t_stream);
    if (t_count != 0) break;
    usleep(10000);
  }
  EXPECT_EQ(std::string(t_buffer, t_count), "ping");
  t_count = sizeof(t_buffer);
  // The first read took all four bytes, so this one finds nothing and reports the end with a count
  // of 0 instead of waiting.
  EXPECT_EQ(KyStreamRead(t_buffer, 1, t_count, t_stream), kKyStreamEnd);
  EXPECT_EQ(t_count, 0u);

  // Bytes pass through unchanged both ways.
  ASSERT_EQ(KyStreamWrite("a\nb\r", 1, 4, t_stream), kKyStreamDone);
  char t_echo[8];
  ssize_t t_got = 0;
  // The four bytes may arrive in pieces, so each read appends after the last. The line feed and
  // carriage return are there because a terminal's output processing would rewrite them if it were
  // still on.
  for (int t_try = 0; t_try < 100 && t_got < 4; t_try++) {
    ssize_t t_read = read(m_master, t_echo + t_got, sizeof(t_echo) - static_cast<size_t>(t_got));
    if (t_read > 0) t_got += t_read;
  }
  EXPECT_EQ(std::string(t_echo, static_cast<size_t>(t_got)), "a\nb\r");
  KyStreamClose(t_stream);
}

TEST_F(FilesSerialTest, DriverFlagAndOtherSettings) {
  UseControl("baud=19200 parity=E data=7 stop=2");
  // The path has no final colon. The fifth argument alone makes the open treat it as a serial
  // device.
  KyStream *t_stream = KySystemOpenFile(m_port.c_str(), "r+b", false, 0, true);
  ASSERT_NE(t_stream, nullptr) << Result();
  struct termios t_state;
  ASSERT_EQ(tcgetattr(t_stream->handle, &t_state), 0);
  EXPECT_EQ(cfgetispeed(&t_state), static_cast<speed_t>(B19200));
  // A pseudo-terminal keeps 8 bits without parity whatever it is told; the
  // rate and the stop bits show the settings arrived.
  EXPECT_EQ(t_state.c_cflag & CSTOPB, static_cast<tcflag_t>(CSTOPB));
  KyStreamClose(t_stream);
}

TEST(FilesSerialControl, SettingsBecomeTerminalFlags) {
  struct Case {
    const char *control;
    tcflag_t size;
    tcflag_t parity;  // of PARENB | PARODD | CMSPAR
    bool two_stop;
  };
  // Mark and space parity are odd and even parity with CMSPAR added. The terminal flags know no
  // one and a half stop bits, so 1.5 sets the same flag as 2, and the last row shows that 8 data
  // bits are used when none are named.
  const Case kCases[] = {
      {"data=8 parity=n stop=1", CS8, 0, false},
      {"data=7 parity=e stop=2", CS7, PARENB, true},
      {"data=6 parity=o", CS6, PARENB | PARODD, false},
      {"data=5 parity=m stop=1.5", CS5, PARENB | PARODD | CMSPAR, true},
      {"parity=s", CS8, PARENB | CMSPAR, false},
  };
  for (const Case &t_case : kCases) {
    KySerialSettings t_settings;
    ASSERT_TRUE(KySerialControlParse(t_case.control, t_settings)) << t_case.control;
    struct termios t_state;
    memset(&t_state, 0, sizeof(t_state));
    // Starts with bits already set, so applying the settings has to clear as well as set. Merely
    // adding CS6 to CS8 would still read as CS8, and old parity bits would survive parity=n.
    t_state.c_cflag = CS8 | PARENB | PARODD | CMSPAR;  // some earlier state
    t_state.c_lflag = ICANON | ECHO;
    ASSERT_TRUE(KySerialSettingsApply(t_settings, t_state));
    EXPECT_EQ(t_state.c_cflag & CSIZE, t_case.size) << t_case.control;
    EXPECT_EQ(t_state.c_cflag & (PARENB | PARODD | CMSPAR), t_case.parity) << t_case.control;
    EXPECT_EQ((t_state.c_cflag & CSTOPB) != 0, t_case.two_stop) << t_case.control;
    EXPECT_EQ(t_state.c_lflag & (ICANON | ECHO), 0u) << t_case.control;
    // CLOCAL makes the terminal ignore the modem's carrier line, so a cable without that signal
    // still works.
    EXPECT_NE(t_state.c_cflag & CLOCAL, 0u) << t_case.control;
  }
  KySerialSettings t_flow;
  ASSERT_TRUE(KySerialControlParse("baud=57600 xon=on octs=on", t_flow));
  struct termios t_state;
  memset(&t_state, 0, sizeof(t_state));
  ASSERT_TRUE(KySerialSettingsApply(t_flow, t_state));
  EXPECT_EQ(cfgetospeed(&t_state), static_cast<speed_t>(B57600));
  // xon=on covers both directions: IXON obeys the other side's stop characters and IXOFF sends our
  // own.
  EXPECT_EQ(t_state.c_iflag & (IXON | IXOFF), static_cast<tcflag_t>(IXON | IXOFF));
  EXPECT_NE(t_state.c_cflag & CRTSCTS, 0u);
}

TEST_F(FilesSerialTest, BadControlStringFailsTheOpen) {
  // The text is well formed but 12345 is not a rate the parser accepts, so the open fails while
  // the settings are read, although the device itself exists.
  UseControl("baud=12345");
  // Cleared first, so that a nonzero value afterwards comes from this open and not from an earlier
  // call.
  KyErrnoStore(0);
  EXPECT_EQ(KySystemOpenFile((m_port + ":").c_str(), "r+b", false, 0), nullptr);
  EXPECT_EQ(Result(), "SetCommState error");
  EXPECT_NE(LastStoredError(), 0);
}

TEST_F(FilesTest, ComPortOpensWhenTheDeviceExists) {
  char *t_device = nullptr;
  // Whether the first port exists depends on the machine, so this is looked up first and decides
  // what the open has to give.
  ASSERT_TRUE(KySystemPortDevicePath("COM1:", t_device));
  bool t_present = Exists(t_device);
  KyMemoryFree(t_device);
  KyStream *t_stream = KySystemOpenFile("COM1:", "r+b", false, 0);
  if (!t_present) {
    EXPECT_EQ(t_stream, nullptr);
    return;
  }
  // Present but without hardware behind it, the open may still fail; it
  // must never fall back to creating a file.
  if (t_stream != nullptr) KyStreamClose(t_stream);
  EXPECT_FALSE(Exists("COM1"));
  EXPECT_FALSE(Exists("COM1:"));
}

// ---- whole files for URLs ----

TEST_F(FilesTest, TextModeConvertsLineEndsBothWays) {
  // Each line feed is written as a carriage return and line feed, so four bytes become six. The
  // conversion works on a copy, as the later check of t_data shows.
  KyEvalContext t_data;
  ASSERT_TRUE(t_data.copycstring("a\nb\n"));
  SetStaleResult();
  KySystemWriteUrlFile(KyStringSliceFromCString("t.txt"), t_data, false);
  EXPECT_EQ(Result(), "");
  EXPECT_EQ(ReadFile("t.txt"), "a\r\nb\r\n");
  EXPECT_EQ(Text(t_data), "a\nb\n");  // the caller's value is untouched

  KyEvalContext t_read;
  // The context is both input and output: it holds the path going in and the file's content coming
  // out, so the path is set again before each read.
  ASSERT_TRUE(t_read.copycstring("t.txt"));
  SetStaleResult();
  KySystemReadUrlFile(t_read, false);
  EXPECT_EQ(Result(), "");
  EXPECT_EQ(Text(t_read), "a\nb\n");

  ASSERT_TRUE(t_read.copycstring("t.txt"));
  // Binary mode shows what is really on disk, which the text read above had turned back into plain
  // line feeds.
  KySystemReadUrlFile(t_read, true);
  EXPECT_EQ(Text(t_read), "a\r\nb\r\n");

  // Lone CR and NUL in text mode.
  WriteFile("mixed", std::string("x\r\ny\rz\0w", 8));
  ASSERT_TRUE(t_read.copycstring("mixed"));
  // Of the eight bytes, the CR LF pair becomes one line feed, the lone CR becomes a line feed too,
  // and the NUL becomes a space.
  KySystemReadUrlFile(t_read, false);
  EXPECT_EQ(Text(t_read), "x\ny\nz w");
}

TEST_F(FilesTest, BinaryWriteKeepsBytesAndEndsTheFileAfterThem) {
  // The old content is longer than what follows, so the file must be cut to 5 bytes. Writing over
  // the start alone would leave 95 of the old ones.
  WriteFile("b.bin", std::string(100, 'z'));
  KyEvalContext t_data;
  ASSERT_TRUE(t_data.copybytes("a\nb\0c", 5));
  KySystemWriteUrlFile(KyStringSliceFromCString("b.bin"), t_data, true);
  EXPECT_EQ(Result(), "");
  EXPECT_EQ(ReadFile("b.bin"), std::string("a\nb\0c", 5));

  // A context that was never given a value writes zero bytes, which empties the file and does not
  // count as a failure.
  KyEvalContext t_empty;
  KySystemWriteUrlFile(KyStringSliceFromCString("b.bin"), t_empty, true);
  EXPECT_EQ(ReadFile("b.bin"), "");

  KyEvalContext t_read;
  ASSERT_TRUE(t_read.copycstring("b.bin"));
  SetStaleResult();
  // Empty text is also what a failed read gives. The cleared result is what tells an empty file
  // from an error.
  KySystemReadUrlFile(t_read, true);
  EXPECT_EQ(Result(), "");
  EXPECT_EQ(Text(t_read), "");
}

TEST_F(FilesTest, UrlFileFailures) {
  ASSERT_EQ(mkdir("sub", 0755), 0);
  WriteFile("ok", "secret");

  // The path is a std::string because one case has a NUL inside, which a plain C string would cut
  // off.
  struct ReadCase {
    std::string path;
    int error;
  };
  // "ok" followed by a NUL and more text must fail as a whole. Cut at the NUL, it would name the
  // existing file and return its content.
  const ReadCase kReads[] = {
      {"missing", ENOENT},
      {"sub", EISDIR},
      {"nofolder/x", ENOENT},
      {std::string("ok\0junk", 7), EINVAL},  // not a name the system can take
  };
  for (const ReadCase &t_case : kReads) {
    KyEvalContext t_context;
    ASSERT_TRUE(t_context.copychars(t_case.path.data(), static_cast<uint32_t>(t_case.path.size())));
    KyErrnoStore(0);
    KySystemReadUrlFile(t_context, true);
    EXPECT_EQ(Text(t_context), "") << t_case.path;
    EXPECT_EQ(Result(), "can't open file") << t_case.path;
    EXPECT_EQ(LastStoredError(), t_case.error) << t_case.path;
  }

  KyEvalContext t_data;
  ASSERT_TRUE(t_data.copycstring("data"));
  for (const std::string &t_path : {std::string("sub"), std::string("nofolder/x"), std::string("ok\0x", 4)}) {
    SetStaleResult();
    KySystemWriteUrlFile(KyStringSliceMake(t_path.data(), static_cast<uint32_t>(t_path.size())), t_data, true);
    EXPECT_EQ(Result(), "can't open file") << t_path;
  }
  // The last write path, cut at its NUL, would have named this file, so its unchanged content
  // shows that the name was refused and not shortened.
  EXPECT_EQ(ReadFile("ok"), "secret");
}

TEST_F(FilesTest, UrlFilesNeedTheDiskCategory) {
  WriteFile("ok", "secret");
  // Takes the disk category away for the rest of this test. SetUp and TearDown clear the mask, so
  // other tests are not affected.
  KySecureModeDisallow(KySecurityBit(kKySecurityDisk));
  KyEvalContext t_context;
  ASSERT_TRUE(t_context.copycstring("ok"));
  KySystemReadUrlFile(t_context, true);
  EXPECT_EQ(Text(t_context), "");
  EXPECT_EQ(Result(), "can't open file");

  KyEvalContext t_data;
  ASSERT_TRUE(t_data.copycstring("new"));
  SetStaleResult();
  KySystemWriteUrlFile(KyStringSliceFromCString("ok"), t_data, true);
  EXPECT_EQ(Result(), "can't open file");
  KySystemWriteUrlFile(KyStringSliceFromCString("created"), t_data, true);
  // The refusal has to come before the file is opened for writing, since opening would already
  // have emptied it. For the same reason the second name must not exist.
  EXPECT_EQ(ReadFile("ok"), "secret");
  EXPECT_FALSE(Exists("created"));
}

TEST_F(FilesTest, ReadsFilesWhoseSizeTheSystemDoesNotKnow) {
  // The kernel's files report a size of 0 and still have content.
  KyEvalContext t_context;
  ASSERT_TRUE(t_context.copycstring("/proc/self/status"));
  // Taking the reported size as the length would give empty text here, so the content has to be
  // read until the end is reached.
  KySystemReadUrlFile(t_context, true);
  EXPECT_EQ(Result(), "");
  EXPECT_NE(Text(t_context).find("Pid:"), std::string::npos);
}

// ---- tests and changes ----

TEST_F(FilesTest, FileExistsAsFileOrFolder) {
  WriteFile("f", "x");
  ASSERT_EQ(mkdir("d", 0755), 0);
  ASSERT_EQ(symlink("d", "link-to-d"), 0);
  struct Case {
    const char *path;
    bool as_file;
    bool expected;
  };
  // Final slashes are ignored, so "f/" is found as a file although the system itself refuses that
  // path, while "/" alone must not shrink to nothing. A link counts as what it points to.
  const Case kCases[] = {
      {"f", true, true},          {"f", false, false},       {"d", false, true},  {"d", true, false},
      {"d/", false, true},        {"d///", false, true},     {"f/", true, true},  {"/", false, true},
      {"/", true, false},         {"missing", true, false},  {"missing", false, false},
      {"", true, false},          {"", false, false},        {"link-to-d", false, true},
  };
  for (const Case &t_case : kCases)
    EXPECT_EQ(KySystemFileExists(t_case.path, t_case.as_file), t_case.expected)
        << t_case.path << " as file " << t_case.as_file;
  EXPECT_FALSE(KySystemFileExists(nullptr, true));
  EXPECT_FALSE(KySystemFileExists(nullptr, false));
}

TEST_F(FilesTest, ReadOnlyAndAccess) {
  WriteFile("rw", "x");
  WriteFile("ro", "x");
  ASSERT_EQ(chmod("rw", 0644), 0);
  ASSERT_EQ(chmod("ro", 0444), 0);
  ASSERT_EQ(mkdir("d", 0755), 0);
  // True means that it cannot be written as a file, so a folder and a null path count as
  // read-only. A missing file does not, since nothing stands in the way of creating it.
  EXPECT_FALSE(KySystemIsReadOnlyPath("rw"));
  EXPECT_TRUE(KySystemIsReadOnlyPath("ro"));
  EXPECT_TRUE(KySystemIsReadOnlyPath("d"));
  EXPECT_TRUE(KySystemIsReadOnlyPath(nullptr));
  EXPECT_FALSE(KySystemIsReadOnlyPath("missing"));

  // The mode is the system's access mask: 0 asks only whether the file exists, and 6 is 4 for
  // reading plus 2 for writing. The answer is 0 or an error number, 2 being ENOENT.
  EXPECT_EQ(KySystemCheckAccess("rw", 0), 0);
  EXPECT_EQ(KySystemCheckAccess("rw", 6), 0);
  EXPECT_EQ(KySystemCheckAccess("missing", 0), 2);

  EXPECT_EQ(KySystemSetPermissions("rw", 0400), 0);
  struct stat t_info;
  ASSERT_EQ(stat("rw", &t_info), 0);
  EXPECT_EQ(t_info.st_mode & 0777, 0400u);
  EXPECT_EQ(KySystemSetPermissions("missing", 0600), 2);
  EXPECT_EQ(LastStoredError(), ENOENT);

  uint32_t t_old = KySystemUmask(027);
  // Setting the mask returns the one before it, so this call both puts the old mask back and
  // proves that 027 had been in force.
  EXPECT_EQ(KySystemUmask(t_old), 027u);
}

TEST_F(FilesTest, FoldersAndFilesAreMadeRenamedAndRemoved) {
  EXPECT_TRUE(KySystemCreateFolder("d"));
  EXPECT_FALSE(KySystemCreateFolder("d"));
  EXPECT_TRUE(KySystemFileExists("d", false));
  EXPECT_FALSE(KySystemDeleteFile("d"));  // a folder is not a file
  EXPECT_TRUE(Exists("d"));

  WriteFile("d/inside", "x");
  EXPECT_FALSE(KySystemDeleteFolder("d"));  // not empty
  EXPECT_TRUE(KySystemDeleteFile("d/inside"));
  EXPECT_FALSE(KySystemDeleteFile("d/inside"));
  EXPECT_TRUE(KySystemDeleteFolder("d"));
  EXPECT_FALSE(Exists("d"));

  WriteFile("a", "first");
  WriteFile("b", "second");
  using RenameFunction = bool (*)(const char *, const char *);
  // All three functions must refuse an existing target, where the plain rename call would replace
  // it. Each pass moves "a" to "c" and back, so the next function starts with the same files.
  for (RenameFunction t_rename : {KySystemRenameFile, KySystemBackupFile, KySystemRestoreFile}) {
    // An existing target is never replaced.
    EXPECT_FALSE(t_rename("a", "b"));
    EXPECT_EQ(ReadFile("a"), "first");
    EXPECT_EQ(ReadFile("b"), "second");
    EXPECT_TRUE(t_rename("a", "c"));
    EXPECT_FALSE(Exists("a"));
    EXPECT_EQ(ReadFile("c"), "first");
    EXPECT_TRUE(t_rename("c", "a"));
  }
  EXPECT_FALSE(KySystemRenameFile("missing", "x"));
  EXPECT_FALSE(KySystemRenameFile(nullptr, "x"));
  EXPECT_TRUE(KySystemCreateFolder("dir"));
  EXPECT_TRUE(KySystemRenameFile("dir", "dir2"));
  EXPECT_TRUE(KySystemFileExists("dir2", false));
}

TEST_F(FilesTest, FormsWithoutCounterpartFail) {
  WriteFile("target", "x");

  using FormFunction = void (*)(KyEvalContext &);
  // The file exists, so the failure comes from the form itself and not from a missing path. The
  // context loses its path, so the input cannot be mistaken for an answer.
  for (FormFunction t_form : {KySystemGetLongPath, KySystemGetShortPath, KySystemGetAliasTarget}) {
    KyEvalContext t_context;
    ASSERT_TRUE(t_context.copycstring("target"));
    SetStaleResult();
    t_form(t_context);
    EXPECT_EQ(Text(t_context), "");
    EXPECT_EQ(Result(), "can't get");
    EXPECT_EQ(LastStoredError(), ENOTSUP);
  }

  KyEvalContext t_drives;
  ASSERT_TRUE(t_drives.copycstring("old"));
  // Fails through its return value as well as the result, and clears the old text from the
  // context.
  EXPECT_FALSE(KySystemListDrives(t_drives));
  EXPECT_EQ(Text(t_drives), "");
  EXPECT_EQ(Result(), "not supported");
}

TEST_F(FilesTest, ResourceOperationsAreNotSupported) {
  KyEvalContext t_value;
  ASSERT_TRUE(t_value.copycstring("old"));
  KySystemGetResource("f", "TEXT", "1", t_value);
  EXPECT_EQ(Text(t_value), "");
  EXPECT_EQ(Result(), "not supported");
  // Cleared between the calls, so each message must come from the call just before it.
  Kyresult->clear();
  EXPECT_EQ(KySystemListResources("f", "TEXT"), nullptr);
  EXPECT_EQ(Result(), "not supported");
  Kyresult->clear();
  KySystemSetResource("f", "TEXT", "1", "n", "", KyStringSliceFromCString("x"));
  EXPECT_EQ(Result(), "not supported");
  EXPECT_FALSE(Exists("f"));
}

// ---- folders and paths ----

TEST_F(FilesTest, CurrentFolderAndAbsolutePaths) {
  std::string t_here = Owned(KySystemGetCurrentFolder());
  char t_real[4096];
  // The temporary folder may be reached through a link. realpath gives the name without links,
  // which is the form the engine reports.
  ASSERT_NE(realpath(".", t_real), nullptr);
  EXPECT_EQ(t_here, t_real);

  ASSERT_EQ(mkdir("sub", 0755), 0);
  EXPECT_TRUE(KySystemSetCurrentFolder("sub"));
  EXPECT_EQ(Owned(KySystemGetCurrentFolder()), t_here + "/sub");
  // The failed change leaves the current folder at "sub". Had it moved, the ".." on the next line
  // would not lead back to t_here.
  EXPECT_FALSE(KySystemSetCurrentFolder("missing"));
  EXPECT_TRUE(KySystemSetCurrentFolder(".."));
  EXPECT_EQ(Owned(KySystemGetCurrentFolder()), t_here);

  // If the current folder sits directly under the root, cutting at the last slash leaves nothing,
  // and its parent is "/".
  std::string t_parent = t_here.substr(0, t_here.rfind('/'));
  if (t_parent.empty()) t_parent = "/";
  struct Case {
    const char *path;
    std::string expected;
  };
  // Most of these paths do not exist, so the answers come from the text alone. ".." at the root
  // stays there, double slashes shrink to one, and a tilde, a drive letter or a backslash is an
  // ordinary part of a relative name.
  const Case kCases[] = {
      {"/a/b/../c", "/a/c"},   {"/a/./b", "/a/b"},         {"/a//b", "/a/b"},
      {"//server/x", "/server/x"},                          {"/..", "/"},
      {"/a/b/..", "/a"},       {"/a/b/.", "/a/b"},          {"/", "/"},
      {"x/../y", t_here + "/y"}, {"sub", t_here + "/sub"}, {"..", t_parent},
      {"", t_here},            {"a\\b", t_here + "/a\\b"}, {"~/x", t_here + "/~/x"},
      {"C:/dir", t_here + "/C:/dir"},
  };
  for (const Case &t_case : kCases) EXPECT_EQ(Owned(KySystemResolvePath(t_case.path)), t_case.expected) << t_case.path;
  EXPECT_EQ(KySystemResolvePath(nullptr), nullptr);

  // The native form is the engine form: nothing is exchanged.
  EXPECT_EQ(Owned(KySystemResolveNativePath("a\\b/c")), "a\\b/c");
  EXPECT_EQ(Owned(KySystemResolveNativePath("rel/x")), "rel/x");
  // A null path means the current folder here, while KySystemResolvePath above gives null for it.
  EXPECT_EQ(Owned(KySystemResolveNativePath(nullptr)), t_here);
}

// Collects lines in a set, because a folder is read in no fixed order. Repeated lines would merge,
// so a test that cares about the number has to check more than this.
std::set<std::string> Lines(const std::string &p_text) {
  std::set<std::string> t_lines;
  std::stringstream t_stream(p_text);
  std::string t_line;
  while (std::getline(t_stream, t_line)) t_lines.insert(t_line);
  return t_lines;
}

TEST_F(FilesTest, ListsFilesAndFolders) {
  WriteFile("a b.txt", "12345");
  WriteFile("plain", "");
  ASSERT_EQ(chmod("a b.txt", 0640), 0);
  ASSERT_EQ(mkdir("sub", 0755), 0);
  ASSERT_EQ(symlink("sub", "link-to-sub"), 0);
  ASSERT_EQ(symlink("nowhere", "broken"), 0);

  KyEvalContext t_context;
  KySystemListFolder(t_context, true, false);
  // A link whose target is missing is listed among the files. In the folder list below, a link to
  // a folder counts as a folder, ".." is included and "." is not.
  EXPECT_EQ(Lines(Text(t_context)), (std::set<std::string>{"a b.txt", "plain", "broken"}));
  EXPECT_NE(Text(t_context).back(), '\n');  // lines are joined, not ended

  KySystemListFolder(t_context, false, false);
  EXPECT_EQ(Lines(Text(t_context)), (std::set<std::string>{"..", "sub", "link-to-sub"}));

  // The two times differ, so a mix-up of the modified and accessed fields would show in the checks
  // of fields 4 and 5.
  struct timespec t_times[2] = {{1000000000, 0}, {1200000000, 0}};  // accessed, modified
  ASSERT_EQ(utimensat(AT_FDCWD, "a b.txt", t_times, 0), 0);
  KySystemListFolder(t_context, true, true);
  std::string t_line;
  // In a detailed line the name is encoded, with the space as "+", so the line is found by
  // "a+b.txt" and not by the name on disk.
  for (const std::string &t_entry : Lines(Text(t_context)))
    if (t_entry.rfind("a+b.txt,", 0) == 0) t_line = t_entry;
  ASSERT_FALSE(t_line.empty()) << Text(t_context);
  // name, size, empty, created, modified, accessed, three empty, mode, and a
  // final comma.
  std::vector<std::string> t_fields;
  std::stringstream t_split(t_line);
  std::string t_field;
  while (std::getline(t_split, t_field, ',')) t_fields.push_back(t_field);
  // getline yields no empty field after the final comma, so there are ten fields, and the comma
  // itself is checked separately on the next line.
  ASSERT_EQ(t_fields.size(), 10u) << t_line;
  EXPECT_EQ(t_line.back(), ',');
  EXPECT_EQ(t_fields[1], "5");
  EXPECT_EQ(t_fields[2], "");
  EXPECT_FALSE(t_fields[3].empty());
  EXPECT_EQ(t_fields[4], "1200000000");
  EXPECT_EQ(t_fields[5], "1000000000");
  EXPECT_EQ(t_fields[6] + t_fields[7] + t_fields[8], "");
  // The mode is written in octal without a leading zero: 0640 appears as "640".
  EXPECT_EQ(t_fields[9], "640");

  // An empty folder: no files, and only ".." among the folders.
  ASSERT_EQ(chdir("sub"), 0);
  KySystemListFolder(t_context, true, true);
  EXPECT_EQ(Text(t_context), "");
  KySystemListFolder(t_context, false, false);
  EXPECT_EQ(Text(t_context), "..");
}

TEST_F(FilesTest, TemporaryFilesAreMadeSafely) {
  SavedEnvironment t_saved({"TMPDIR"});
  // TMPDIR ends in a slash here, and the prefix checked below has just one, so the names must not
  // contain a doubled slash.
  ASSERT_EQ(setenv("TMPDIR", (m_folder + "/").c_str(), 1), 0);
  // Kept as a string, so the comparison does not depend on how long the returned text lasts once
  // the second name is made.
  std::string t_first = KySystemGetTempFileName();
  std::string t_second = KySystemGetTempFileName();
  EXPECT_NE(t_first, t_second);
  for (const std::string &t_name : {t_first, t_second}) {
    EXPECT_EQ(t_name.rfind(m_folder + "/tmp", 0), 0u) << t_name;
    struct stat t_info;
    // The file must already exist when its name is returned, empty and open only to its owner, so
    // no other program can take the name first.
    ASSERT_EQ(lstat(t_name.c_str(), &t_info), 0) << t_name;
    EXPECT_TRUE(S_ISREG(t_info.st_mode));
    EXPECT_EQ(t_info.st_mode & 0777, 0600u);
    EXPECT_EQ(t_info.st_size, 0);
  }
  // The name is usable as a "wb" target at once.
  KyStream *t_stream = KySystemOpenFile(t_second.c_str(), "wb", false, 0);
  ASSERT_NE(t_stream, nullptr);
  KyStreamClose(t_stream);

  ASSERT_EQ(setenv("TMPDIR", (m_folder + "/missing").c_str(), 1), 0);
  // A TMPDIR that does not exist makes the call fail. It does not turn to /tmp, which is used when
  // TMPDIR is unset.
  EXPECT_EQ(KySystemGetTempFileName(), nullptr);
}

// Gives the special folder lookups a home of their own, with a prepared user-dirs.dirs file, so
// the answers do not depend on the account that runs the tests.
class FilesSpecialFolderTest : public FilesTest {
 protected:
  void SetUp() override {
    FilesTest::SetUp();
    m_saved_engine = Kyenginepath;
    m_home = m_folder + "/home";
    ASSERT_EQ(mkdir(m_home.c_str(), 0755), 0);
    // Made before the file below is written, because an output stream creates a file but not the
    // folders above it.
    ASSERT_EQ(mkdir((m_home + "/.config").c_str(), 0755), 0);
    setenv("HOME", m_home.c_str(), 1);
    // Removed because a value from the real desktop session would win over the prepared file.
    for (const char *t_name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_DESKTOP_DIR", "XDG_DOCUMENTS_DIR",
                               "XDG_PICTURES_DIR"})
      unsetenv(t_name);
    setenv("TMPDIR", "/var/tmp/x/", 1);
    // Each line has its purpose: a comment to skip, a path with a space, two entries for one
    // folder so that their order matters, $HOME to be replaced, and a relative path to be
    // rejected.
    WriteFile(m_home + "/.config/user-dirs.dirs",
              "# written by the desktop\n"
              "XDG_DESKTOP_DIR=\"/elsewhere/Desk top\"\n"
              "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n"
              "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n"
              "XDG_MUSIC_DIR=\"relative/not/allowed\"\n");
  }
  void TearDown() override {
    Kyenginepath = m_saved_engine;
    FilesTest::TearDown();
  }

  // The context carries the word in and the path out. Beyond returning the path, this checks the
  // contract on each use: an empty path comes with "folder not found" and any other path with a
  // cleared result.
  std::string Folder(const char *p_word) {
    KyEvalContext t_context;
    EXPECT_TRUE(t_context.copycstring(p_word));
    SetStaleResult();
    KySystemGetSpecialFolder(t_context);
    std::string t_path = Text(t_context);
    if (t_path.empty()) {
      EXPECT_EQ(Result(), "folder not found") << p_word;
    } else {
      EXPECT_EQ(Result(), "") << p_word;
    }
    return t_path;
  }

  // Takes its copies when the fixture is constructed, before SetUp changes anything, and restores
  // them when the fixture is destroyed, after TearDown.
  SavedEnvironment m_saved{{"HOME", "TMPDIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_DESKTOP_DIR",
                            "XDG_DOCUMENTS_DIR", "XDG_PICTURES_DIR"}};
  const char *m_saved_engine = nullptr;
  std::string m_home;
};

TEST_F(FilesSpecialFolderTest, NamesAndNumbersGiveTheXdgFolders) {
  struct Case {
    const char *word;
    std::string expected;  // empty: not found
  };
  // A word is either a name, matched whole and in either case, or a number that is rounded first:
  // 4.5 becomes 5 and gives the documents folder. Numbers without a folder here, even ones as
  // large as 1e40, are simply not found.
  const Case kCases[] = {
      {"desktop", "/elsewhere/Desk top"},
      {"DeskTop", "/elsewhere/Desk top"},
      {"0", "/elsewhere/Desk top"},
      {"-3", "/elsewhere/Desk top"},  // negatives are 0
      {"documents", m_home + "/Docs"},  // the later line wins
      {"5", m_home + "/Docs"},
      {"4.5", m_home + "/Docs"},  // half rounds up
      {"home", m_home},
      {"40", m_home},
      {"support", m_home + "/.local/share"},
      {"fonts", m_home + "/.local/share/fonts"},
      {"start", m_home + "/.local/share/applications"},
      {"13", m_home + "/Music"},  // not usable in the file: the usual folder
      {"39", m_home + "/Pictures"},
      {"temporary", "/var/tmp/x"},
      {"TEMPORARY", "/var/tmp/x"},
      {"system", ""},
      {"desktops", ""},
      {"", ""},
      {"9999", ""},
      {"36", ""},
      {"1e40", ""},
  };
  for (const Case &t_case : kCases) EXPECT_EQ(Folder(t_case.word), t_case.expected) << t_case.word;

  // The environment comes first, then the file.
  setenv("XDG_DOCUMENTS_DIR", "/from/env", 1);
  setenv("XDG_DATA_HOME", "/data/home", 1);
  setenv("XDG_PICTURES_DIR", "not/absolute", 1);
  // Shows the order of the sources: the variable, then the file, then a usual name under the home
  // folder. A relative value such as "not/absolute" is passed over and the next source is tried.
  EXPECT_EQ(Folder("documents"), "/from/env");
  EXPECT_EQ(Folder("support"), "/data/home");
  EXPECT_EQ(Folder("fonts"), "/data/home/fonts");
  EXPECT_EQ(Folder("39"), m_home + "/Pictures");
  // The file is looked up under this folder when the variable is set. Nothing is there, so the
  // desktop falls back to its usual place under the home folder.
  setenv("XDG_CONFIG_HOME", (m_folder + "/noconfig").c_str(), 1);
  unsetenv("XDG_DOCUMENTS_DIR");
  EXPECT_EQ(Folder("desktop"), m_home + "/Desktop");
  unsetenv("TMPDIR");
  EXPECT_EQ(Folder("temporary"), "/tmp");
}

TEST_F(FilesSpecialFolderTest, EngineFolderIsTheProgramsFolder) {
  Kyenginepath = "/opt/qor/bin/qor";
  EXPECT_EQ(Folder("engine"), "/opt/qor/bin");
  Kyenginepath = "/qor";
  // Cutting "/qor" at its only slash would leave an empty text, so the root folder is given
  // instead.
  EXPECT_EQ(Folder("Engine"), "/");
  // A relative or missing program path: the executable the system ran.
  char t_exe[4096];
  // readlink does not end its text with a NUL, so the string is built from the returned length.
  ssize_t t_length = readlink("/proc/self/exe", t_exe, sizeof(t_exe) - 1);
  ASSERT_GT(t_length, 0);
  std::string t_expected(t_exe, static_cast<size_t>(t_length));
  t_expected = t_expected.substr(0, t_expected.rfind('/'));
  for (const char *t_path : {"./qor", "qor", static_cast<const char *>(nullptr)}) {
    Kyenginepath = t_path;
    EXPECT_EQ(Folder("engine"), t_expected) << (t_path != nullptr ? t_path : "null");
  }
}

TEST_F(FilesTest, DiskSpaceOfTheCurrentFolder) {
  EXPECT_GT(KySystemGetDiskSpace(), 0.0);
  ASSERT_EQ(mkdir("gone", 0755), 0);
  ASSERT_EQ(chdir("gone"), 0);
  // Uses the absolute path, because the process is standing in the very folder it removes.
  ASSERT_EQ(rmdir((m_folder + "/gone").c_str()), 0);
  // The folder was removed under us: still a number, never a crash.
  double t_space = KySystemGetDiskSpace();
  // -1 is the answer when the space cannot be found out, and both outcomes are accepted for a
  // removed folder.
  EXPECT_TRUE(t_space > 0.0 || t_space == -1.0);
}

TEST_F(FilesTest, LoadsLibraries) {
  EXPECT_EQ(KySystemLoadLibrary(nullptr), nullptr);
  EXPECT_EQ(KySystemLoadLibrary(""), nullptr);
  EXPECT_EQ(KySystemLoadLibrary("./missing.so"), nullptr);
  // This file exists but is not a library, so the loader itself must refuse it, unlike the missing
  // one above.
  WriteFile("fake.so", "not a library");
  EXPECT_EQ(KySystemLoadLibrary((m_folder + "/fake.so").c_str()), nullptr);
}

// ---- UTF-8 paths ----

TEST(FilesUtf8, ConvertsValidTextAndRefusesTheRest) {
  uint16_t *t_wide = nullptr;
  ASSERT_TRUE(KyWindowsPathToWide("d\xC3\xA4/\xF0\x9F\x98\x80\\x", t_wide));
  // A character beyond 16 bits takes two units: U+1F600 becomes 0xD83D and 0xDE00. That makes
  // seven units and the closing zero, and the slash and backslash stay as they are.
  const uint16_t kExpected[] = {'d', 0xE4, '/', 0xD83D, 0xDE00, '\\', 'x', 0};
  for (size_t i = 0; i < 8; i++) EXPECT_EQ(t_wide[i], kExpected[i]) << i;
  char *t_back = nullptr;
  ASSERT_TRUE(KyWindowsPathFromWide(t_wide, t_back));
  EXPECT_STREQ(t_back, "d\xC3\xA4/\xF0\x9F\x98\x80\\x");
  KyMemoryFree(t_wide);
  KyMemoryFree(t_back);

  // In order: a byte UTF-8 does not use, a sequence cut short, two overlong forms of "/", an
  // encoded surrogate, a value above U+10FFFF and a continuation byte on its own. A refusal must
  // leave the output null.
  for (const char *t_bad : {"\xFF", "a\xC3", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\x80"}) {
    t_wide = nullptr;
    EXPECT_FALSE(KyWindowsPathToWide(t_bad, t_wide));
    EXPECT_EQ(t_wide, nullptr);
  }
  // A surrogate without its partner stands for no character, so it has no UTF-8 form and the whole
  // path is refused.
  const uint16_t kLoneHigh[] = {'a', 0xD800, 'b', 0};
  const uint16_t kLoneLow[] = {0xDC00, 0};
  EXPECT_FALSE(KyWindowsPathFromWide(kLoneHigh, t_back));
  EXPECT_FALSE(KyWindowsPathFromWide(kLoneLow, t_back));
  EXPECT_FALSE(KyWindowsPathToWide(nullptr, t_wide));
}

struct Collected {
  std::set<std::string> files;
  std::set<std::string> folders;
  int calls = 0;
  // Compared with calls, which is at least 1 by then, so -1 lets the walk run to its end.
  int stop_after = -1;
};

// Returning false ends the walk. With stop_after at 1 the first entry is still recorded, and then
// no further one is asked for.
bool Collect(void *p_data, const KyWindowsFolderEntry &p_entry) {
  Collected *t_collected = static_cast<Collected *>(p_data);
  (p_entry.isfolder ? t_collected->folders : t_collected->files).insert(p_entry.name);
  t_collected->calls++;
  return t_collected->calls != t_collected->stop_after;
}

TEST_F(FilesTest, Utf8FolderWalkAndExistence) {
  ASSERT_EQ(mkdir("certs", 0755), 0);
  ASSERT_EQ(mkdir("certs/inner", 0755), 0);
  WriteFile("certs/a.pem", "x");
  WriteFile("certs/\xC3\xA9.pem", "x");
  WriteFile("certs/bad\xFF.pem", "x");

  Collected t_all;
  EXPECT_TRUE(KyWindowsListFolder("certs/", Collect, &t_all));
  // The name with the byte 0xFF is left out without failing the walk, because it is not valid
  // UTF-8. Unlike the engine's listing, this walk passes on "." as well as "..".
  EXPECT_EQ(t_all.files, (std::set<std::string>{"a.pem", "\xC3\xA9.pem"}));
  EXPECT_EQ(t_all.folders, (std::set<std::string>{".", "..", "inner"}));

  Collected t_first;
  t_first.stop_after = 1;
  // A walk stopped by its callback still counts as a success. False is kept for a folder that
  // cannot be read at all, as below, and then the callback is not called.
  EXPECT_TRUE(KyWindowsListFolder("certs", Collect, &t_first));
  EXPECT_EQ(t_first.calls, 1);

  Collected t_none;
  EXPECT_FALSE(KyWindowsListFolder("missing", Collect, &t_none));
  EXPECT_FALSE(KyWindowsListFolder("certs/a.pem", Collect, &t_none));
  EXPECT_FALSE(KyWindowsListFolder("cert\xFF", Collect, &t_none));
  EXPECT_EQ(t_none.calls, 0);

  struct Case {
    const char *path;
    bool as_folder;
    bool answer;
    bool exists;
  };
  // The return value says whether the question could be answered, and the output holds the answer.
  // A missing name is a clear no, but a path that runs through a file, or is not UTF-8, gets no
  // answer.
  const Case kCases[] = {
      {"certs/a.pem", false, true, true}, {"certs/a.pem", true, true, false}, {"certs", true, true, true},
      {"certs", false, true, false},      {"certs/none", false, true, false}, {"certs/a.pem/x", false, false, false},
      {"bad\xFF", false, false, false},
  };
  for (const Case &t_case : kCases) {
    // Starts as the opposite of the expected answer, so the check passes only if the call really
    // sets it.
    bool t_exists = !t_case.exists;
    EXPECT_EQ(KyWindowsPathExists(t_case.path, t_case.as_folder, t_exists), t_case.answer) << t_case.path;
    if (t_case.answer) {
      EXPECT_EQ(t_exists, t_case.exists) << t_case.path;
    }
  }
}

// ---- engine text and system names ----
// Engine text is Windows-1252 ("caf\xE9"); names on disk are UTF-8
// ("caf\xC3\xA9").

TEST(FilesPathEncoding, ConvertsBothWaysAndRefusesNamesWithoutEngineForm) {
  struct Case {
    const char *engine;
    const char *host;
  };
  // Each row is converted to the disk form and back, and must return to the same bytes. Otherwise
  // a name the engine had listed could not be used to open its file.
  const Case kRoundTrips[] = {
      {"plain/ascii?", "plain/ascii?"},
      {"caf\xE9", "caf\xC3\xA9"},
      {"\x80 \x9F", "\xE2\x82\xAC \xC5\xB8"},  // the euro sign and Y with diaeresis
      {"\x81", "\xC2\x81"},                      // unassigned bytes keep their control
      {"", ""},
  };
  for (const Case &t_case : kRoundTrips) {
    char *t_host = nullptr;
    ASSERT_TRUE(KySystemPathToHost(t_case.engine, t_host)) << t_case.engine;
    EXPECT_STREQ(t_host, t_case.host);
    char *t_engine = nullptr;
    ASSERT_TRUE(KySystemPathFromHost(t_host, t_engine)) << t_case.host;
    EXPECT_STREQ(t_engine, t_case.engine);
    KyMemoryFree(t_host);
    KyMemoryFree(t_engine);
  }

  // A name is refused when the engine text could not lead back to it. U+0080 would need the byte
  // 0x80, but that byte turns into the euro sign, which names another file.
  const char *kNoEngineForm[] = {
      "caf\xE9",            // not UTF-8
      "a\xC3",              // cut short
      "\xC0\xAF",           // overlong "/"
      "\xED\xA0\x80",       // an encoded surrogate
      "\xE4\xB8\xAD",       // a character Windows-1252 lacks
      "?\xE4\xB8\xAD",      // ... even next to the "?" it would have become
      "\xF0\x9F\x98\x80",   // beyond the BMP
      "\xC2\x80",           // U+0080: the byte 0x80 is the euro sign
  };
  for (const char *t_name : kNoEngineForm) {
    char *t_engine = nullptr;
    // Cleared before each call, so EILSEQ has to come from that name and not from the one before.
    errno = 0;
    EXPECT_FALSE(KySystemPathFromHost(t_name, t_engine)) << t_name;
    EXPECT_EQ(errno, EILSEQ) << t_name;
    EXPECT_EQ(t_engine, nullptr);
  }
  char *t_none = nullptr;
  EXPECT_FALSE(KySystemPathToHost(nullptr, t_none));
  EXPECT_FALSE(KySystemPathFromHost(nullptr, t_none));
}

TEST_F(FilesTest, EngineNamesReachUtf8NamesOnDisk) {
  KyStream *t_stream = KySystemOpenFile("caf\xE9", "wb", false, 0);
  ASSERT_NE(t_stream, nullptr);
  KyStreamClose(t_stream);
  // The single byte 0xE9 must reach the disk as the two bytes 0xC3 0xA9, and no second file may
  // appear under the unconverted byte.
  EXPECT_TRUE(Exists("caf\xC3\xA9"));
  EXPECT_FALSE(Exists("caf\xE9"));
  EXPECT_TRUE(KySystemFileExists("caf\xE9", true));
  EXPECT_EQ(KySystemCheckAccess("caf\xE9", 6), 0);
  EXPECT_EQ(KySystemSetPermissions("caf\xE9", 0400), 0);
  EXPECT_TRUE(KySystemIsReadOnlyPath("caf\xE9"));

  KyEvalContext t_data;
  ASSERT_TRUE(t_data.copycstring("x"));
  KySystemWriteUrlFile(KyStringSliceFromCString("na\xEFve"), t_data, true);
  EXPECT_EQ(ReadFile("na\xC3\xAFve"), "x");
  KyEvalContext t_read;
  ASSERT_TRUE(t_read.copycstring("na\xEFve"));
  KySystemReadUrlFile(t_read, true);
  EXPECT_EQ(Text(t_read), "x");

  EXPECT_TRUE(KySystemCreateFolder("d\xE9j\xE0"));
  EXPECT_TRUE(Exists("d\xC3\xA9j\xC3\xA0"));
  EXPECT_TRUE(KySystemFileExists("d\xE9j\xE0/", false));
  // Both arguments are converted, and so is each part of the target: the file lands in the
  // accented folder under the three UTF-8 bytes of the euro sign.
  EXPECT_TRUE(KySystemRenameFile("na\xEFve", "d\xE9j\xE0/\x80"));
  EXPECT_EQ(ReadFile("d\xC3\xA9j\xC3\xA0/\xE2\x82\xAC"), "x");
  // The file goes first, because KySystemDeleteFolder refuses a folder that is not empty.
  EXPECT_TRUE(KySystemDeleteFile("d\xE9j\xE0/\x80"));
  EXPECT_TRUE(KySystemDeleteFolder("d\xE9j\xE0"));
  EXPECT_FALSE(Exists("d\xC3\xA9j\xC3\xA0"));

  // The engine bytes name no file of their own: "caf\xE9" on disk stays out
  // of the engine's reach.
  WriteFile("only\xE9", "y");
  // The engine's name turns into a UTF-8 name that is not on disk. There is no second try with the
  // bytes as they stand, so the file is not found.
  EXPECT_FALSE(KySystemFileExists("only\xE9", true));
  EXPECT_EQ(KySystemOpenFile("only\xE9", "rb", false, 0), nullptr);
}

TEST_F(FilesTest, ListingsGiveEngineTextAndSkipNamesWithoutIt) {
  WriteFile("caf\xC3\xA9", "abc");
  WriteFile("\xE2\x82\xAC", "");
  WriteFile("bad\xFF", "");         // not UTF-8
  WriteFile("\xE4\xB8\xAD.txt", "");  // no Windows-1252 form
  ASSERT_EQ(mkdir("d\xC3\xA9j\xC3\xA0", 0755), 0);
  ASSERT_EQ(mkdir("x\xFE", 0755), 0);

  KyEvalContext t_context;
  KySystemListFolder(t_context, true, false);
  EXPECT_EQ(Lines(Text(t_context)), (std::set<std::string>{"caf\xE9", "\x80"}));
  // A skipped name must not leave its separator behind, which would show as an empty line at the
  // start of the list.
  EXPECT_NE(Text(t_context).front(), '\n');
  KySystemListFolder(t_context, false, false);
  EXPECT_EQ(Lines(Text(t_context)), (std::set<std::string>{"..", "d\xE9j\xE0"}));

  KySystemListFolder(t_context, true, true);
  std::set<std::string> t_lines = Lines(Text(t_context));
  ASSERT_EQ(t_lines.size(), 2u) << Text(t_context);
  // The detailed line encodes the engine byte and is read from the disk name.
  EXPECT_EQ(t_lines.begin()->rfind("%80,0,,", 0), 0u) << *t_lines.begin();
  EXPECT_EQ(t_lines.rbegin()->rfind("caf%E9,3,,", 0), 0u) << *t_lines.rbegin();
}

TEST_F(FilesTest, CurrentFolderWithAnAccentedNameRoundTrips) {
  std::string t_here = Owned(KySystemGetCurrentFolder());
  ASSERT_EQ(mkdir("caf\xC3\xA9", 0755), 0);
  EXPECT_TRUE(KySystemSetCurrentFolder("caf\xE9"));
  char t_real[4096];
  // Asks the system directly, so the UTF-8 name is seen without the engine's conversion.
  ASSERT_NE(getcwd(t_real, sizeof(t_real)), nullptr);
  EXPECT_EQ(std::string(t_real), t_here + "/caf\xC3\xA9");

  std::string t_engine = t_here + "/caf\xE9";
  EXPECT_EQ(Owned(KySystemGetCurrentFolder()), t_engine);
  EXPECT_EQ(Owned(KySystemResolvePath("a")), t_engine + "/a");
  EXPECT_EQ(Owned(KySystemResolveNativePath(nullptr)), t_engine);
  EXPECT_TRUE(KySystemSetCurrentFolder(".."));
  EXPECT_TRUE(KySystemSetCurrentFolder(t_engine.c_str()));  // the answer works as a path
  EXPECT_TRUE(KySystemSetCurrentFolder(".."));

  // A folder the engine cannot spell: no current folder, as when it is gone.
  ASSERT_EQ(mkdir("bad\xFF", 0755), 0);
  // Enters the folder through the system call, since the engine has no text that would name it.
  ASSERT_EQ(chdir("bad\xFF"), 0);
  EXPECT_EQ(KySystemGetCurrentFolder(), nullptr);
  EXPECT_EQ(KySystemResolvePath("a"), nullptr);
  EXPECT_EQ(KySystemResolveNativePath(nullptr), nullptr);
  // A relative change still works from here, because it does not need the name of the current
  // folder.
  EXPECT_TRUE(KySystemSetCurrentFolder(".."));
  EXPECT_EQ(Owned(KySystemGetCurrentFolder()), t_here);
}

TEST_F(FilesTest, TemporaryNamesAreEngineText) {
  SavedEnvironment t_saved({"TMPDIR"});
  ASSERT_EQ(mkdir("t\xC3\xA9mp", 0700), 0);
  ASSERT_EQ(setenv("TMPDIR", (m_folder + "/t\xC3\xA9mp").c_str(), 1), 0);
  const char *t_name = KySystemGetTempFileName();
  ASSERT_NE(t_name, nullptr);
  // TMPDIR holds UTF-8 while the name comes back as engine text, so the prefix has the single byte
  // 0xE9. The open that follows turns it back and reaches the same file.
  EXPECT_EQ(std::string(t_name).rfind(m_folder + "/t\xE9mp/tmp", 0), 0u) << t_name;
  KyStream *t_stream = KySystemOpenFile(t_name, "wb", false, 0);
  ASSERT_NE(t_stream, nullptr);
  KyStreamClose(t_stream);

  // A folder with no engine form: no name, and no file left behind.
  ASSERT_EQ(mkdir("bad\xFF", 0700), 0);
  ASSERT_EQ(setenv("TMPDIR", (m_folder + "/bad\xFF").c_str(), 1), 0);
  EXPECT_EQ(KySystemGetTempFileName(), nullptr);
  EXPECT_EQ(LastStoredError(), EILSEQ);
  // The listing covers the current folder, so the test has to step inside to look for leftovers.
  ASSERT_EQ(chdir("bad\xFF"), 0);
  KyEvalContext t_left;
  KySystemListFolder(t_left, true, false);
  EXPECT_EQ(Text(t_left), "");
}

TEST_F(FilesSpecialFolderTest, SpecialFoldersAreEngineText) {
  setenv("HOME", (m_home + "/H\xC3\xB6he").c_str(), 1);
  EXPECT_EQ(Folder("home"), m_home + "/H\xF6he");
  // The new home does not exist on disk, and the usual folder names are still built from it, so
  // these lookups do not require the folder to be there.
  EXPECT_EQ(Folder("desktop"), m_home + "/H\xF6he/Desktop");  // no user-dirs.dirs under the new home
  setenv("XDG_DOCUMENTS_DIR", "/docs/\xE2\x82\xAC", 1);
  EXPECT_EQ(Folder("documents"), "/docs/\x80");
  // Kyenginepath holds the system's UTF-8 bytes, and the folder taken from it is converted like
  // the others.
  Kyenginepath = "/opt/m\xC3\xBCnchen/qor";
  EXPECT_EQ(Folder("engine"), "/opt/m\xFCnchen");

  // Folders the engine cannot spell are not found.
  setenv("XDG_DOCUMENTS_DIR", "/docs/\xFF", 1);
  // A value that is absolute but cannot be converted ends the search. Unlike a relative one, it
  // does not give way to the usual folder under the home folder.
  EXPECT_EQ(Folder("documents"), "");
  setenv("HOME", "/home/\xE4\xB8\xAD", 1);
  EXPECT_EQ(Folder("40"), "");
  setenv("TMPDIR", "/tmp/\xC3", 1);
  EXPECT_EQ(Folder("temporary"), "");
  // The function behind the lookup returns null for such a folder. When it does return a path, the
  // caller has to free it.
  char *t_path = KySystemSpecialFolderPath(KyStringSliceFromCString("temporary"));
  EXPECT_EQ(t_path, nullptr);
  KyMemoryFree(t_path);
}

}  // namespace
