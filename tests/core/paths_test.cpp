// Paths (folding, the platform form), URL validity, and "file:" and
// "binfile:" reads and writes in a temporary folder.
#include "core/paths.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "builtins/control.h"
#include "builtins/put.h"
#include "core/cstring.h"
#include "core/engine_start.h"
#include "core/eval_context.h"
#include "core/memory.h"
#include "core/variable.h"
#include "objects/dispatcher.h"
#include "objects/object.h"
#include "services/security.h"
#include "support/script_harness.h"
#include "support/test_text.h"

namespace {

// KyPathResolveParents edits its argument in place, so the literal goes into a writable buffer
// with its own terminator. The returned string ends at the first NUL, which is the end of the
// folded text and not of the buffer.
std::string Resolved(const char *p_path) {
  std::string t_text = p_path;
  std::vector<char> t_buffer(t_text.begin(), t_text.end());
  t_buffer.push_back('\0');
  KyPathResolveParents(t_buffer.data());
  return t_buffer.data();
}

TEST(PathTest, ResolveParentsFoldsDotsAndDoubledSlashes) {
  // Each "/../" takes out the component before it: in "/a/b/c/../../d" the first removes c, the
  // second b, which leaves "/a/d". A doubled slash at the very start is kept, while one further in
  // shrinks to one.
  const struct {
    const char *in;
    const char *out;
  } kCases[] = {
      {"/a/b/../c", "/a/c"},
      {"/a/./b", "/a/b"},
      {"/a//b", "/a/b"},
      {"//server/x", "//server/x"},
      {"/a/b/c/../../d", "/a/d"},
      {"/a/./././b", "/a/b"},
      {"/a///b", "/a/b"},
      {"/a/b/../../c", "/c"},
      // No component before: the text moves to the start.
      {"/../x", "/x"},
      {"a/../b", "/b"},
      // Only "/../" and "/./" fold: a trailing ".." or "." stays.
      {"/a/b/..", "/a/b/.."},
      {"/a/.", "/a/."},
      {"/a/..b/c", "/a/..b/c"},
      {"", ""},
  };
  for (const auto &t_case : kCases) EXPECT_EQ(Resolved(t_case.in), t_case.out) << t_case.in;
  // There is nothing to compare here: the call passes by returning.
  KyPathResolveParents(nullptr);
}

TEST(PathTest, ThePlatformFormHereIsTheEnginesOwn) {
  // The backslash is an ordinary name character here, so both conversions must leave this mixed
  // path untouched.
  char t_path[] = "/a\\b/c";
  KyPathToNative(t_path);
  EXPECT_STREQ(t_path, "/a\\b/c");
  KyPathFromNative(t_path);
  EXPECT_STREQ(t_path, "/a\\b/c");
  // The exchange a "\" platform makes serves both directions.
  KyPathExchangeSeparators(t_path);
  EXPECT_STREQ(t_path, "\\a/b\\c");
  // Exchanging is its own inverse: each "/" becomes "\" and the other way round, so a second call
  // restores the text.
  KyPathExchangeSeparators(t_path);
  EXPECT_STREQ(t_path, "/a\\b/c");
  KyPathToNative(nullptr);
  KyPathExchangeSeparators(nullptr);
}

TEST(PathTest, MoveDownCopiesTheTerminator) {
  char t_text[] = "abcdef";
  // Moves "ef" down onto index 1. If the terminator did not come along, the old "def" would still
  // follow and the text would read "aefdef".
  KyCStringMoveDown(t_text + 1, t_text + 4);
  EXPECT_STREQ(t_text, "aef");
}

TEST(UrlTest, ValidUrlsHaveASchemeOfTwoOrMoreAndText) {
  // A valid scheme starts with a letter, has at least two characters and may hold "+", "." and
  // "-". At least one character must follow the colon, so "ab:x" passes while "a:x" and "ab:"
  // fail.
  const struct {
    const char *url;
    bool valid;
  } kCases[] = {
      {"ab:x", true},
      {"http://example.com/", true},
      {"svn+ssh:x", true},
      {"a.b-c:x", true},
      {"a:x", false},
      {"ab:", false},
      {"1ab:x", false},
      {"abc", false},
      {":x", false},
      {"a b:x", false},
      {"", false},
  };
  for (const auto &t_case : kCases)
    EXPECT_EQ(KyUrlIsValid(KyStringSliceFromCString(t_case.url)), t_case.valid) << t_case.url;
}

class UrlFileTest : public ::testing::Test {
 protected:
  // mkdtemp overwrites the X characters in the array, so it must be writable, and gives each test
  // its own folder. The security mask is global and one test narrows it, hence the saved copy.
  void SetUp() override {
    char t_template[] = "/tmp/ky_paths_XXXXXX";
    ASSERT_NE(mkdtemp(t_template), nullptr);
    m_folder = t_template;
    m_saved_mask = Kysecuritymask;
  }
  void TearDown() override {
    Kysecuritymask = m_saved_mask;
    // With an error code, remove_all reports a failure instead of throwing, so a failed cleanup
    // does not fail the test.
    std::error_code t_error;
    std::filesystem::remove_all(m_folder, t_error);
  }

  // Reads the global result, where Get and Put leave their error text; it is empty after a
  // success.
  static std::string Result() {
    KyEvalContext t_value;
    Kyresult->getvalue().fetch(t_value, false);
    return Text(t_value);
  }
  // KyUrlGet works in place: the context goes in holding the URL and comes back holding the data.
  std::string Get(const std::string &p_url) {
    KyEvalContext t_context;
    t_context.copychars(p_url.data(), static_cast<uint32_t>(p_url.size()));
    KyUrlGet(t_context);
    return Text(t_context);
  }
  // Both texts are passed with their lengths, so data with a NUL inside reaches the file whole.
  void Put(const std::string &p_url, const std::string &p_data) {
    KyEvalContext t_url, t_data;
    t_url.copychars(p_url.data(), static_cast<uint32_t>(p_url.size()));
    t_data.copychars(p_data.data(), static_cast<uint32_t>(p_data.size()));
    KyUrlPut(t_url, t_data);
  }
  // Reads the disk without going through the engine, so line endings show as they were stored. A
  // missing file gives "" just as an empty one does.
  static std::string FileBytes(const std::string &p_path) {
    std::ifstream t_file(p_path, std::ios::binary);
    std::stringstream t_bytes;
    t_bytes << t_file.rdbuf();
    return t_bytes.str();
  }
  static void WriteFile(const std::string &p_path, const std::string &p_bytes) {
    std::ofstream t_file(p_path, std::ios::binary);
    t_file << p_bytes;
  }

  KyScriptHarness m_harness;
  std::string m_folder;
  uint32_t m_saved_mask = 0;
};

TEST_F(UrlFileTest, TextModeConvertsLineEndingsAndBinaryModeKeepsEveryByte) {
  std::string t_path = m_folder + "/a.txt";
  // The 8 bytes of text become 10 on disk, as each LF gains a CR. Reading with "file:" undoes this
  // and "binfile:" shows it.
  Put("file:" + t_path, "one\ntwo\n");
  EXPECT_EQ(FileBytes(t_path), "one\r\ntwo\r\n");
  EXPECT_EQ(Result(), "");
  EXPECT_EQ(Get("file:" + t_path), "one\ntwo\n");
  EXPECT_EQ(Get("binfile:" + t_path), "one\r\ntwo\r\n");

  // The explicit length is needed because of the NUL: without it the string would stop after 6 of
  // the 9 bytes.
  std::string t_bytes("a\r\nb\rc\0d\n", 9);
  Put("binfile:" + t_path, t_bytes);
  EXPECT_EQ(FileBytes(t_path), t_bytes);
  EXPECT_EQ(Get("binfile:" + t_path), t_bytes);
  // Text reading: CR LF and lone CR become LF, NUL a blank.
  EXPECT_EQ(Get("file:" + t_path), "a\nb\nc d\n");

  // A shorter write leaves nothing of the longer file behind.
  Put("BinFile:" + t_path, "xy");
  EXPECT_EQ(FileBytes(t_path), "xy");
  // The prefix is matched without regard to case, for reading as for writing.
  EXPECT_EQ(Get("FILE:" + t_path), "xy");
}

TEST_F(UrlFileTest, PathsAreOpenedAsGivenAndEncodedForTheSystem) {
  // No shell: quotes, "$" and ";" are part of the name.
  std::string t_odd = m_folder + "/it's $HOME; x";
  Put("binfile:" + t_odd, "data");
  EXPECT_EQ(FileBytes(t_odd), "data");
  // Script text is Windows-1252; the name on disk is UTF-8.
  Put("binfile:" + m_folder + "/caf\xE9", "cafe");
  EXPECT_EQ(FileBytes(m_folder + "/caf\xC3\xA9"), "cafe");
  // Reading has to encode the path as writing did, or the file just written would not be found.
  EXPECT_EQ(Get("binfile:" + m_folder + "/caf\xE9"), "cafe");
}

TEST_F(UrlFileTest, FailuresAnswerInTheResult) {
  EXPECT_EQ(Get("file:" + m_folder + "/missing"), "");
  EXPECT_EQ(Result(), "can't open file");
  // The prefix alone is no file: it is tested as a URL and fails.
  EXPECT_EQ(Get("file:"), "");
  EXPECT_EQ(Result(), "invalid URL: file:");
  EXPECT_EQ(Get("nothing here"), "");
  EXPECT_EQ(Result(), "invalid URL: nothing here");
  EXPECT_EQ(Get("resfile:" + m_folder + "/x"), "");
  EXPECT_EQ(Result(), "not supported");
  Put("resfile:" + m_folder + "/x", "data");
  EXPECT_EQ(Result(), "not supported");
  // The refused write must not leave an empty file behind either.
  EXPECT_NE(access((m_folder + "/x").c_str(), F_OK), 0);
}

TEST_F(UrlFileTest, TheDiskCategoryGuardsReadsAndWrites) {
  std::string t_path = m_folder + "/guarded";
  WriteFile(t_path, "secret");
  // The file is written before the disk category is withdrawn, so its unchanged content at the end
  // shows that the refused write never touched it.
  KySecureModeDisallow(KySecurityBit(kKySecurityDisk));
  EXPECT_EQ(Get("file:" + t_path), "");
  EXPECT_EQ(Result(), "can't open file");
  Put("binfile:" + t_path, "changed");
  EXPECT_EQ(Result(), "can't open file");
  EXPECT_EQ(FileBytes(t_path), "secret");
}

TEST_F(UrlFileTest, ScriptsReadAndWriteUrlContainers) {
  // The statements are registered before the script that uses them is loaded.
  KyPutRegisterStatements();
  KyControlRegisterStatements();
  std::string t_path = m_folder + "/script.txt";
  WriteFile(t_path, "a\r\nb\r\n");
  ASSERT_TRUE(m_harness.load(
      "global g, h\n"
      "on t pPath\n"
      "put url (\"file:\" & pPath) into g\n"
      "put url (\"binfile:\" & pPath) into h\n"
      "put \"x\" after url (\"binfile:\" & pPath)\n"
      "end t\n"))
      << m_harness.parseerrors();
  KyScriptOutcome t_outcome = m_harness.call("t", {t_path});
  EXPECT_EQ(t_outcome.status, kKyExecStatusNormal) << t_outcome.execerrors;
  EXPECT_EQ(m_harness.global("g"), "a\nb\n");
  EXPECT_EQ(m_harness.global("h"), "a\r\nb\r\n");
  // The write "after" the container keeps the 6 bytes already there and adds one. h was read
  // before it, so h lacks the "x".
  EXPECT_EQ(FileBytes(t_path), "a\r\nb\r\nx");
}

}  // namespace
