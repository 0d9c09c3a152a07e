/*
 * Writes small files into a temporary folder, runs them through the global dispatcher's load, save
 * and find calls, and compares the stack, the bytes on disk and the result text. The fixture gives
 * each test a new dispatcher and makes the folder the working directory, so bare file names
 * resolve there. Failures are judged by status and by the message left in Kyresult, which is
 * shared and keeps old text until something replaces it. Save tests delete their stack before
 * reading the file back, so what they then see comes from disk.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "core/engine_start.h"
#include "core/eval_context.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/scoped_restore.h"
#include "core/stream.h"
#include "core/typed_io.h"
#include "core/variable.h"
#include "objects/dispatcher.h"
#include "objects/object_hooks.h"
#include "objects/object_record.h"
#include "objects/stack.h"
#include "support/file_bytes.h"
#include "support/script_harness.h"

namespace {

// F_OK asks only whether the path can be found, not whether it can be read or written, so a
// read-only file or a folder counts as existing too.
bool Exists(const std::string &p_path) { return access(p_path.c_str(), F_OK) == 0; }

// An environment variable set for one test and put back afterwards.
class ScopedEnv {
 public:
  // Only the pointer to the name is kept, so the name must outlive the object; string literals do.
  ScopedEnv(const char *p_name, const std::string &p_value) : m_name(p_name) {
    const char *t_old = getenv(p_name);
    m_had = t_old != nullptr;
    // The old value is copied because the text getenv points to may change once setenv replaces
    // the variable.
    if (m_had) m_old = t_old;
    setenv(p_name, p_value.c_str(), 1);
  }
  // A variable that was unset is removed again rather than set to an empty text, since the two can
  // mean different things to code that calls getenv.
  ~ScopedEnv() {
    if (m_had)
      setenv(m_name, m_old.c_str(), 1);
    else
      unsetenv(m_name);
  }

 private:
  const char *m_name;
  std::string m_old;
  bool m_had;
};

// The order of setup and teardown matters: the script harness is a member, so it exists before
// SetUp creates the dispatcher and is still there when TearDown deletes it.
class StackFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Kydispatcher = new KyDispatcher();
    // mkdtemp overwrites the six X characters in place, so this must be a writable array, and the
    // folder name is copied out only after the call.
    char t_template[] = "/tmp/ky_stack_file_XXXXXX";
    ASSERT_NE(mkdtemp(t_template), nullptr);
    m_folder = t_template;
    char t_cwd[4096];
    ASSERT_NE(getcwd(t_cwd, sizeof(t_cwd)), nullptr);
    m_old_cwd = t_cwd;
    // Name searches look in the working directory as well, so it has to be a folder whose contents
    // the test controls. The paths built by path() are absolute and don't depend on this.
    ASSERT_EQ(chdir(m_folder.c_str()), 0);
    m_old_version = Kystackfileversion;
  }
  void TearDown() override {
    Kystackfileversion = m_old_version;
    delete Kydispatcher;
    Kydispatcher = nullptr;
    // The first stack loaded becomes both the home and the default stack, so these globals can
    // still point at a stack of the finished test. Clearing them keeps the next test from starting
    // with stale pointers.
    Kydefaultstack = Kyhomestack = nullptr;
    // The process leaves the folder before it is removed, so that later tests don't run in a
    // deleted working directory.
    EXPECT_EQ(chdir(m_old_cwd.c_str()), 0);
    std::string t_command = "rm -rf '" + m_folder + "'";
    EXPECT_EQ(system(t_command.c_str()), 0);
  }

  std::string path(const std::string &p_name) const { return m_folder + "/" + p_name; }

  // Adds an open main stack under the dispatcher. Tests that expect plain text to be refused need
  // one: with no main stack present, a text file is taken as a script to run, as
  // PlainScriptAsFirstStackRunsWithoutInterface shows.
  KyStack *mainstack(const char *p_name) {
    KyStack *t_stack = new KyStack();
    t_stack->setname(p_name);
    t_stack->setparent(Kydispatcher);
    Kydispatcher->appendstack(t_stack);
    return t_stack;
  }

  // Copies by length, so a NUL inside the result would be kept and no terminator is needed.
  std::string result() const {
    KyStringSlice t_text = Kyresult->getvalue().getstring();
    return std::string(t_text.chars, t_text.length);
  }

  // The main stacks form a ring, so the walk ends on coming back to the head, not on null. The do
  // loop counts the head before comparing: a single stack whose next is itself gives 1, and an
  // empty dispatcher gives 0.
  uint32_t mainstackcount() const {
    KyStack *t_head = Kydispatcher->getstacks();
    if (t_head == nullptr) return 0;
    uint32_t t_count = 0;
    KyStack *t_stack = t_head;
    do {
      t_count++;
      t_stack = static_cast<KyStack *>(t_stack->next());
    } while (t_stack != t_head);
    return t_count;
  }

  // Reads the file through the container; the stack or null.
  KyStack *read(const std::string &p_path, KyDispatcherFileStatus p_expected = kKyDispatcherFileDone) {
    // Starts as a non-null marker that is never a real stack. A test that then sees null knows
    // loadfile cleared the pointer itself on failure.
    KyStack *t_stack = reinterpret_cast<KyStack *>(1);
    EXPECT_EQ(Kydispatcher->loadfile(p_path.c_str(), t_stack), p_expected) << result();
    return t_stack;
  }

  // Runs only the header step, on bytes in memory. The version is copied out whatever the status,
  // so callers look at it only after checking that the header was recognised. The stream is given
  // a pointer to p_bytes, which stays alive until after the close.
  KyDispatcherFileStatus header(const std::string &p_bytes, std::string &r_version) {
    KyStream *t_stream = KyStreamCreateOnMemory(KyStringSliceMake(p_bytes.data(), p_bytes.size()));
    char t_version[kKyStackFileVersionSize];
    KyDispatcherFileStatus t_status = Kydispatcher->readheader(t_stream, t_version);
    r_version = t_version;
    KyStreamClose(t_stream);
    return t_status;
  }

  // Being the first member, it is constructed before the others and destroyed after them.
  KyScriptHarness m_harness;
  std::string m_folder;
  std::string m_old_cwd;
  uint32_t m_old_version = 0;
};

// Pads the text with NULs to the 255 bytes a 2.4 header takes up, the length the binary save test
// also checks. A longer text would be cut to fit.
std::string LegacyHeader(const std::string &p_text) {
  std::string t_header = p_text;
  t_header.resize(255, '\0');
  return t_header;
}

TEST_F(StackFileTest, HeaderVersionTexts) {
  struct Case {
    std::string bytes;
    bool recognised;
    const char *version;
  };
  // The four characters after KALO become dotted parts, and trailing zeros are dropped: 2710 gives
  // 2.7.1. A zero with something after it stays, so 2701 gives 2.7.0.1. Bytes past the eighth
  // don't matter, as the 6750xx case shows.
  const Case t_cases[] = {
      {"KALO2700", true, "2.7"},
      {"KALO5500", true, "5.5"},
      {"KALO2710", true, "2.7.1"},
      {"KALO6750xx", true, "6.7.5"},
      {"KALO2701", true, "2.7.0.1"},
      {"KALO6A00", true, "6.A"},
      {"KALO2.70", false, ""},  // a dot is no version character
      {"KALO55", false, ""},    // shorter than a header
      {std::string("KALO55\0\0", 8), false, ""},
      {LegacyHeader("#!/bin/sh\n# Pellisar 2.4 stack\n"), true, "2.4"},
      {LegacyHeader("#!/bin/sh\n# PELLISAR 2.4 stack\n"), true, "2.4"},
      {LegacyHeader("just some text with no marker\n"), false, ""},
  };
  for (const Case &t_case : t_cases) {
    std::string t_version;
    // Any status other than done counts as not recognised, so this table doesn't tell a failed
    // header from a file of another kind.
    EXPECT_EQ(header(t_case.bytes, t_version) == kKyDispatcherFileDone, t_case.recognised) << t_case.bytes;
    if (t_case.recognised) {
      EXPECT_EQ(t_version, t_case.version) << t_case.bytes;
    }
  }
}

TEST_F(StackFileTest, LegacyMarkerAfterCarriageReturnIsATransferFault) {
  // In each text the marker is present but doesn't directly follow "#!/bin/sh" and a bare newline:
  // a carriage return comes between, the shell line is absent, or other text stands before it.
  const char *t_texts[] = {"#!/bin/sh\r\n# Pellisar 2.4 stack\r\n", "# Pellisar 2.4 stack\n", "x # Pellisar 2.4\n"};
  for (const char *t_text : t_texts) {
    // Clears the message of the previous round, which is the same text and would otherwise satisfy
    // the check on its own.
    Kyresult->getvalue().clear();
    std::string t_version;
    EXPECT_EQ(header(LegacyHeader(t_text), t_version), kKyDispatcherFileFailed);
    EXPECT_EQ(result(), "stack was corrupted by a non-binary file transfer") << t_text;
  }
  // The same file offered as a stack file is tried in the other forms.
  mainstack("Open");
  WriteFileBytes(path("crlf"), LegacyHeader("#!/bin/sh\r\n# Pellisar 2.4 stack\r\n"));
  EXPECT_EQ(read(path("crlf"), kKyDispatcherFileFailed), nullptr);
  EXPECT_EQ(result(), "file is not a stack");
}

TEST_F(StackFileTest, NewerAndCorruptFilesLeaveNoStack) {
  mainstack("Open");
  struct Case {
    std::string bytes;
    const char *message;
  };
  // The first three headers are well formed, and HeaderVersionTexts accepts 6A00, so being too new
  // is decided after the header is read. The other four have a good header and a body that is
  // missing, cut short or wrong. Those with NUL bytes need an explicit length, because a plain
  // literal would end at the first NUL.
  const Case t_cases[] = {
      {"KALO6760", "stack was produced by a newer version"},
      {"KALO6A00", "stack was produced by a newer version"},
      {"KALO7000", "stack was produced by a newer version"},
      {"KALO5500", "stack is corrupted, check for ~ backup file"},
      {std::string("KALO5500\0\2", 10), "stack is corrupted, check for ~ backup file"},
      {std::string("KALO5500\0\2\0\0\4", 13), "stack is corrupted, check for ~ backup file"},
      {std::string("KALO5500\0\2\0\0", 12), "stack is corrupted, check for ~ backup file"},
  };
  for (const Case &t_case : t_cases) {
    WriteFileBytes(path("f"), t_case.bytes);
    EXPECT_EQ(read(path("f"), kKyDispatcherFileFailed), nullptr);
    EXPECT_EQ(result(), t_case.message);
    // Only "Open" may remain: a failed load must not leave a half-read stack in the dispatcher's
    // list.
    EXPECT_EQ(mainstackcount(), 1u);
  }
}

TEST_F(StackFileTest, NotAStackAndHyperCardFiles) {
  mainstack("Open");
  const char *t_files[] = {"KALO2.70 and more", "put 1 into x\n", "", "script"};
  for (const char *t_bytes : t_files) {
    WriteFileBytes(path("plain"), t_bytes);
    EXPECT_EQ(read(path("plain"), kKyDispatcherFileFailed), nullptr) << t_bytes;
    EXPECT_EQ(result(), "file is not a stack");
  }
  // The block announces a length of 0x20, 32 bytes, but only 12 are written. The STAK mark is
  // enough to settle the kind of file, so the message differs from the one for plain text.
  WriteFileBytes(path("hc"), std::string("\0\0\0\x20STAK\0\0\0\0", 12));
  EXPECT_EQ(read(path("hc"), kKyDispatcherFileFailed), nullptr);
  // A stack block that ends early: the file is a HyperCard stack that cannot be read.
  EXPECT_EQ(result(), "can't read HyperCard stack");
  EXPECT_EQ(mainstackcount(), 1u);
}

TEST_F(StackFileTest, ScriptOnlyRoundTripKeepsNativeText) {
  mainstack("Open");
  std::unique_ptr<KyStack> t_stack(new KyStack());
  t_stack->setname("Caf\xE9 Tools");
  // 0xC2 would read as a line continuation if the UTF-8 were not converted.
  const char *t_script = "on go\n  put \"\xC2\xE9\x80\" into x\nend go\n";
  ASSERT_TRUE(t_stack->setscriptonly(KyStringSliceFromCString(t_script)));
  ASSERT_EQ(Kydispatcher->savestackfile(t_stack.get(), path("tools.ky").c_str()), kKyDispatcherFileDone) << result();
  EXPECT_STREQ(t_stack->getfilename(), path("tools.ky").c_str());
  t_stack.reset();

  std::string t_disk = ReadFileBytes(path("tools.ky"));
  // Expected bytes: a UTF-8 byte order mark, a first line carrying the stack's name, then the
  // script with each newline written as CR LF. The native bytes C2, E9 and 80 become C3 82, C3 A9
  // and E2 82 AC.
  EXPECT_EQ(t_disk, "\xEF\xBB\xBFscript \"Caf\xC3\xA9 Tools\"\r\non go\r\n  put \"\xC3\x82\xC3\xA9\xE2\x82\xAC\" into x\r\n"
                    "end go\r\n");
  EXPECT_FALSE(Exists(path("tools.ky~")));

  KyStack *t_read = read(path("tools.ky"));
  ASSERT_NE(t_read, nullptr);
  EXPECT_STREQ(KyNameGetCString(t_read->getname()), "Caf\xE9 Tools");
  EXPECT_STREQ(t_read->getscript(), t_script);
  EXPECT_STREQ(t_read->getfilename(), path("tools.ky").c_str());
  EXPECT_NE(t_read->getkindbits() & kKyStackKindScriptOnly, 0);
  EXPECT_FALSE(t_read->getflag(kKyObjectFlagVisible));
  EXPECT_EQ(mainstackcount(), 2u);

  // The same file again answers the open stack; so does another file of
  // that name while no "reloadStack" handler closes the open one.
  EXPECT_EQ(read(path("tools.ky")), t_read);
  WriteFileBytes(path("copy.ky"), t_disk);
  EXPECT_EQ(read(path("copy.ky")), t_read);
  // The file name is still the first one, so the answer was the open stack and copy.ky did not
  // take its place.
  EXPECT_STREQ(t_read->getfilename(), path("tools.ky").c_str());
  EXPECT_EQ(mainstackcount(), 2u);
}

TEST_F(StackFileTest, ScriptOnlyByteOrderMarks) {
  mainstack("Open");
  // Builds a byte order mark followed by each 16-bit unit in the chosen order. U+20AC is written
  // as 20 AC when big-endian and AC 20 when little-endian.
  auto utf16 = [](const std::u16string &p_text, bool p_big) {
    std::string t_bytes = p_big ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t t_unit : p_text) {
      char t_high = static_cast<char>(t_unit >> 8), t_low = static_cast<char>(t_unit & 0xFF);
      t_bytes += p_big ? std::string{t_high, t_low} : std::string{t_low, t_high};
    }
    return t_bytes;
  };
  struct Case {
    const char *file;
    std::string bytes;
  };
  const Case t_cases[] = {
      {"u8", "\xEF\xBB\xBFscript \"S1\"\r\n-- \xC3\xA9\xE2\x82\xAC\r\n"},
      {"be", utf16(u"script \"S2\"\r\n-- \u00E9\u20AC\r\n", true)},
      {"le", utf16(u"script \"S3\"\r\n-- \u00E9\u20AC\r\n", false)},
      {"native", "script \"S4\"\r\n-- \xE9\x80\r\n"},
  };
  for (const Case &t_case : t_cases) {
    WriteFileBytes(path(t_case.file), t_case.bytes);
    KyStack *t_stack = read(path(t_case.file));
    ASSERT_NE(t_stack, nullptr) << t_case.file;
    // All four encodings must end as the same native text, with the name line gone and CR LF
    // turned into a plain newline.
    EXPECT_STREQ(t_stack->getscript(), "-- \xE9\x80\n") << t_case.file;
  }
  // A big-endian text with an odd last byte still reads its whole units.
  WriteFileBytes(path("odd"), utf16(u"script \"S5\"\n--", true) + "x");
  KyStack *t_odd = read(path("odd"));
  ASSERT_NE(t_odd, nullptr);
  EXPECT_STREQ(t_odd->getscript(), "--");
  // "Open" plus five files. Each file uses its own stack name, because a name that is already open
  // would be answered with the open stack and the count would fall short.
  EXPECT_EQ(mainstackcount(), 6u);
}

// A NUL byte is text like any other: the script keeps what follows it in
// every encoding, and a save writes it back.
TEST_F(StackFileTest, ScriptOnlyTextKeepsNulBytes) {
  using namespace std::string_literals;
  mainstack("Open");
  auto utf16le = [](const std::string &p_ascii) {
    std::string t_bytes = "\xFF\xFE";
    // Adds a zero high byte to each character, which is right for ASCII only. A NUL in the text
    // becomes two zero bytes.
    for (char t_char : p_ascii) t_bytes += std::string{t_char, '\0'};
    return t_bytes;
  };
  const std::string t_script = "-- a\0b\nend\n"s;
  struct Case {
    const char *file;
    std::string bytes;
  };
  const Case t_cases[] = {
      {"u8", "\xEF\xBB\xBFscript \"N1\"\r\n-- a\0b\r\nend\r\n"s},
      {"le", utf16le("script \"N2\"\r\n-- a\0b\r\nend\r\n"s)},
      {"native", "script \"N3\"\n-- a\0b\nend\n"s},
  };
  for (const Case &t_case : t_cases) {
    WriteFileBytes(path(t_case.file), t_case.bytes);
    KyStack *t_stack = read(path(t_case.file));
    ASSERT_NE(t_stack, nullptr) << t_case.file;
    // Taken as a slice with a length, since comparing C strings would stop at the NUL and miss a
    // lost tail.
    KyStringSlice t_text = t_stack->getscripttext();
    EXPECT_EQ(std::string(t_text.chars, t_text.length), t_script) << t_case.file;
  }

  KyStack *t_stack = new KyStack();
  t_stack->setname("Nul");
  ASSERT_TRUE(t_stack->setscriptonly(KyStringSliceMake(t_script.data(), static_cast<uint32_t>(t_script.size()))));
  ASSERT_EQ(Kydispatcher->savestackfile(t_stack, path("nul.ky").c_str()), kKyDispatcherFileDone) << result();
  delete t_stack;
  EXPECT_EQ(ReadFileBytes(path("nul.ky")), "\xEF\xBB\xBFscript \"Nul\"\r\n-- a\0b\r\nend\r\n"s);
}

TEST_F(StackFileTest, PlainScriptAsFirstStackRunsWithoutInterface) {
  // Loading the script turns Kynoui on for the whole process; the guard puts the old value back
  // for later tests.
  KyScopedRestore<bool> t_noui(Kynoui);
  WriteFileBytes(path("run.txt"), "on startUp\nend startUp");
  // No main stack was added beforehand, and that is what makes the dispatcher accept plain text
  // here. The stack gets a fixed name, and a newline is added after the unfinished last line.
  KyStack *t_stack = read(path("run.txt"));
  ASSERT_NE(t_stack, nullptr);
  EXPECT_TRUE(Kynoui);
  EXPECT_STREQ(KyNameGetCString(t_stack->getname()), "qorScript");
  EXPECT_STREQ(t_stack->getscript(), "on startUp\nend startUp\n");
  EXPECT_EQ(Kyhomestack, t_stack);
  EXPECT_EQ(Kydefaultstack, t_stack);
  EXPECT_EQ(t_stack->getparent(), Kydispatcher);
  EXPECT_EQ(mainstackcount(), 1u);
}

TEST_F(StackFileTest, BinarySaveWritesTheHeaderTheStackFileVersionAsksFor) {
  mainstack("Project");
  struct Case {
    uint32_t version;
    std::string start;
  };
  // The header is picked by range, not spelled from the number: 6000 still writes KALO5500, while
  // 5499, one below 5500, falls to KALO2700. 2400 gets the long shell-script header.
  const Case t_cases[] = {
      {5500, "KALO5500"},
      {6000, "KALO5500"},
      {2700, "KALO2700"},
      {5499, "KALO2700"},
      {2400, "#!/bin/sh\n# Pellisar 2.4 stack\n# The following is not ASCII text,\n"
              "# so now would be a good time to q out of more\f\nexec ky $0 \"$@\"\n"},
  };
  int t_number = 0;
  for (const Case &t_case : t_cases) {
    Kystackfileversion = t_case.version;
    std::string t_name = "Saved" + std::to_string(++t_number);
    std::string t_file = path(t_name + ".qor");
    // An existing file makes the save replace something, so the later check for a leftover "~"
    // backup has a meaning.
    WriteFileBytes(t_file, "old");
    std::unique_ptr<KyStack> t_stack(new KyStack());
    t_stack->setname(t_name.c_str());
    ASSERT_EQ(Kydispatcher->savestackfile(t_stack.get(), t_file.c_str()), kKyDispatcherFileDone) << result();
    t_stack.reset();
    EXPECT_FALSE(Exists(t_file + "~"));
    std::string t_disk = ReadFileBytes(t_file);
    // The start text tells the two header forms apart: the KALO ones are exactly 8 characters, and
    // the longer script text belongs to a 255-byte header.
    size_t t_header = t_case.start.size() > 8 ? 255 : 8;
    // Stops the test before the substr calls below, which throw when their start lies past the end
    // of a short file.
    ASSERT_GT(t_disk.size(), t_header + 5);
    EXPECT_EQ(t_disk.substr(0, t_case.start.size()), t_case.start);
    if (t_header == 255) {
      EXPECT_EQ(t_disk.substr(t_case.start.size(), 255 - t_case.start.size()),
                std::string(255 - t_case.start.size(), '\0'));
    }
    EXPECT_EQ(t_disk.substr(t_header, 5), std::string("\0\2\0\0\3", 5));
    EXPECT_EQ(t_disk.back(), '\0');
  }
  EXPECT_EQ(mainstackcount(), 1u);
}

// What is saved reads back: the same stack, from the same file.
TEST_F(StackFileTest, BinarySaveReadsBack) {
  mainstack("Project");
  Kystackfileversion = 5500;
  Kyswapbytes = true;  // as the engine start sets it: files are big-endian
  std::unique_ptr<KyStack> t_stack(new KyStack());
  t_stack->setname("RoundTrip");
  std::string t_file = path("round.qor");
  ASSERT_EQ(Kydispatcher->savestackfile(t_stack.get(), t_file.c_str()), kKyDispatcherFileDone) << result();
  t_stack.reset();
  KyStack *t_read = read(t_file);
  ASSERT_NE(t_read, nullptr);
  EXPECT_STREQ(KyNameGetCString(t_read->getname()), "RoundTrip");
}

// Once read, a main stack belongs to the dispatcher; one with substacks is
// opened for their sake (ids, fonts, colours), in no window mode.
TEST_F(StackFileTest, AReadMainStackIsTheDispatchersAndOpenedForItsSubstacks) {
  mainstack("Project");
  Kystackfileversion = 5500;
  // The byte order has to be the same for the save and the read, so the guard covers the whole
  // test.
  KyScopedRestore<bool> t_swap(Kyswapbytes, true);
  struct Case {
    const char *name;
    bool substack;
  };
  for (const Case &t_case : {Case{"Family", true}, Case{"Single", false}}) {
    SCOPED_TRACE(t_case.name);
    KyStack *t_stack = new KyStack();
    t_stack->setname(t_case.name);
    if (t_case.substack) {
      KyStack *t_sub = new KyStack();
      t_sub->setname("Sub");
      t_stack->appendsubstack(t_sub);
    }
    std::string t_file = path(std::string(t_case.name) + ".qor");
    ASSERT_EQ(Kydispatcher->savestackfile(t_stack, t_file.c_str()), kKyDispatcherFileDone) << result();
    delete t_stack;
    KyStack *t_read = read(t_file);
    ASSERT_NE(t_read, nullptr);
    EXPECT_EQ(t_read->getparent(), Kydispatcher);
    // Only "Family" has a substack, so only it may carry the flag; "Single" shows that the flag
    // isn't set on every load.
    EXPECT_EQ((t_read->getflags2() & kKyStackFlag2OpenedForSubstacks) != 0, t_case.substack);
    EXPECT_EQ(t_read->getmode(), kKyStackModeClosed);
  }
}

// A stack the record writer refuses (it holds a card) fails after the
// header; the old file comes back.
TEST_F(StackFileTest, FailedBinarySaveRestoresTheOldFile) {
  mainstack("Project");
  std::unique_ptr<KyStack> t_stack(new KyStack());
  t_stack->setname("Broken");
  t_stack->appendcard(new KyObject());
  // The backup on disk is stale on purpose. The failed save must bring back "previous contents",
  // so the current file has to replace the old backup first.
  WriteFileBytes(path("b.qor"), "previous contents");
  WriteFileBytes(path("b.qor~"), "stale backup");
  EXPECT_EQ(Kydispatcher->savestack(t_stack.get(), path("b.qor").c_str()), kKyDispatcherFileFailed);
  EXPECT_EQ(result(), "Error writing stack (disk full?)");
  EXPECT_EQ(ReadFileBytes(path("b.qor")), "previous contents");
  EXPECT_FALSE(Exists(path("b.qor~")));
  // With no old file, nothing is left behind.
  EXPECT_EQ(Kydispatcher->savestack(t_stack.get(), path("new.qor").c_str()), kKyDispatcherFileFailed);
  EXPECT_FALSE(Exists(path("new.qor")));
  EXPECT_FALSE(Exists(path("new.qor~")));
  // A failed save leaves the stack without a file name, whereas a successful one records the path.
  EXPECT_EQ(t_stack->getfilename(), nullptr);
}

TEST_F(StackFileTest, SaveRefusals) {
  KyStack *t_project = mainstack("Project");
  std::unique_ptr<KyStack> t_stack(new KyStack());
  t_stack->setname("Other");
  ASSERT_EQ(mkdir(path("folder").c_str(), 0700), 0);
  WriteFileBytes(path("locked"), "x");
  // The mode stops an ordinary user from writing, but root is not held back by it, so the "locked"
  // cases need a run without root rights.
  ASSERT_EQ(chmod(path("locked").c_str(), 0400), 0);

  // This stack is in the dispatcher's list and is refused before any file is created. "Other" is
  // never added to the list, so it gets as far as the path errors below.
  EXPECT_EQ(Kydispatcher->savestack(t_project, path("p").c_str()), kKyDispatcherFileFailed);
  EXPECT_EQ(result(), "can't save into installer");
  EXPECT_FALSE(Exists(path("p")));

  struct Case {
    bool script_only;
    const char *path;
    const char *message;
  };
  // The paths are held in named strings because the cases keep only the c_str() pointers.
  const std::string t_folder = path("folder"), t_locked = path("locked"), t_missing = path("none/x");
  // Each path is tried with both savers. An existing target that can't be written, folder or file,
  // reports missing permission; a path whose folder doesn't exist gets the shorter message.
  const Case t_cases[] = {
      {false, "", "stack does not have a filename"},
      {true, "", "stack does not have a filename"},
      {false, t_folder.c_str(), "can't open stack file, no permission"},
      {true, t_folder.c_str(), "can't open stack script file, no permission"},
      {false, t_locked.c_str(), "can't open stack file, no permission"},
      {true, t_locked.c_str(), "can't open stack script file, no permission"},
      {false, t_missing.c_str(), "can't open stack file"},
      {true, t_missing.c_str(), "can't open stack script file"},
  };
  for (const Case &t_case : t_cases) {
    KyDispatcherFileStatus t_status = t_case.script_only ? Kydispatcher->savescriptonly(t_stack.get(), t_case.path)
                                                         : Kydispatcher->savestack(t_stack.get(), t_case.path);
    EXPECT_EQ(t_status, kKyDispatcherFileFailed) << t_case.path;
    EXPECT_EQ(result(), t_case.message) << t_case.path;
  }
  EXPECT_EQ(ReadFileBytes(path("locked")), "x");
}

TEST_F(StackFileTest, FindStackByNameTriesFileNames) {
  mainstack("Open");
  const std::string t_text = "script \"Found\"\n";
  // The name itself, then the lowered name with ".ky", then with ".qor".
  struct Case {
    const char *name;
    const char *file;
  };
  // Lowering also turns the space, the star and the brackets into underscores, so "Odd*Name(1)" is
  // looked for as "odd_name_1_". The files are found by bare name in the working directory.
  const Case t_cases[] = {
      {"Plain Name", "Plain Name"},
      {"My Stack", "my_stack.ky"},
      {"Odd*Name(1)", "odd_name_1_.qor"},
  };
  for (const Case &t_case : t_cases) {
    WriteFileBytes(path(t_case.file), "script \"" + std::string(t_case.name) + "\"\n");
    KyName *t_name = nullptr;
    ASSERT_TRUE(KyNameCreateWithCString(t_case.name, t_name));
    KyStack *t_found = Kydispatcher->findstackbyname(t_name);
    ASSERT_NE(t_found, nullptr) << t_case.name;
    EXPECT_STREQ(t_found->getfilename(), path(t_case.file).c_str());
    // Now open: found in memory.
    EXPECT_EQ(Kydispatcher->findstackbyname(t_name), t_found);
    KyNameRelease(t_name);
  }
  KyName *t_missing = nullptr;
  ASSERT_TRUE(KyNameCreateWithCString("Nowhere At All", t_missing));
  EXPECT_EQ(Kydispatcher->findstackbyname(t_missing), nullptr);
  KyNameRelease(t_missing);
  // The empty name never names a file, even one that exists.
  WriteFileBytes(path(".ky"), "script \"\"\n");
  KyName *t_empty = nullptr;
  // A search that only added the suffix to an empty name would arrive at ".ky", the file just
  // written.
  ASSERT_TRUE(KyNameCreateWithCString("", t_empty));
  EXPECT_EQ(Kydispatcher->findstackbyname(t_empty), nullptr);
  KyNameRelease(t_empty);
}

TEST_F(StackFileTest, FindStackFileSearchesFolders) {
  mainstack("Open");
  ASSERT_EQ(mkdir(path("lib").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(path("home").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(path("home/stacks").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(path("home/components").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(path("elsewhere").c_str(), 0700), 0);
  WriteFileBytes(path("lib/a.ky"), "script \"A\"\n");
  WriteFileBytes(path("home/stacks/b.ky"), "script \"B\"\n");
  WriteFileBytes(path("home/components/c.ky"), "script \"C\"\n");
  WriteFileBytes(path("d.ky"), "script \"D\"\n");
  // Folders are separated by semicolons. The first one doesn't exist, which shows that the search
  // goes on to the next.
  ScopedEnv t_kypath("KyPATH", path("missing") + ";" + path("lib"));
  // Keeps the folders on the machine's own PATH from supplying a file with one of these names.
  ScopedEnv t_path("PATH", "/nonexistent-folder");
  // The slash at the end must not be doubled: the expected file names below have a single one.
  ScopedEnv t_home("HOME", path("home") + "/");

  struct Case {
    const char *name;
    const char *found;
    std::string file;
  };
  // The first four files sit in a KyPATH folder, in "stacks" and "components" under HOME, and in
  // the working directory. The last two cases lead to files already opened by earlier cases, so
  // they expect the same stack names and paths again.
  const Case t_cases[] = {
      {"a.ky", "A", path("lib/a.ky")},
      {"b.ky", "B", path("home/stacks/b.ky")},
      {"c.ky", "C", path("home/components/c.ky")},
      {"d.ky", "D", path("d.ky")},
      // A path whose folder does not hold it: its last component is tried.
      {"elsewhere/d.ky", "D", path("d.ky")},
      {"/nowhere/a.ky", "A", path("lib/a.ky")},
  };
  for (const Case &t_case : t_cases) {
    KyStack *t_stack = nullptr;
    ASSERT_EQ(Kydispatcher->findstackfile(t_case.name, t_stack), kKyDispatcherFileDone) << t_case.name;
    ASSERT_NE(t_stack, nullptr);
    EXPECT_STREQ(KyNameGetCString(t_stack->getname()), t_case.found);
    EXPECT_STREQ(t_stack->getfilename(), t_case.file.c_str()) << t_case.name;
  }
  KyStack *t_none = reinterpret_cast<KyStack *>(1);
  // A search that finds nothing must fail without a message of its own, which can be seen only if
  // the result starts out empty.
  Kyresult->getvalue().clear();
  EXPECT_EQ(Kydispatcher->findstackfile("zz.ky", t_none), kKyDispatcherFileFailed);
  EXPECT_EQ(t_none, nullptr);
  EXPECT_EQ(result(), "");
}

}  // namespace
