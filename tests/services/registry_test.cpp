/*
 * Exercises the registry operations that query, set, delete and list keys, checking both what a
 * script would see and the bytes the store holds. The fixture points the store at a new temporary
 * folder and creates the global Kyresult, so a test starts with nothing stored. The static helpers
 * load an evaluation context, run one operation and return what it left there; the error message
 * travels separately, through Kyresult, and is read with Result(). Later tests turn to the store
 * file itself: failed commits, two processes writing at once, damaged contents and the choice of
 * folder.
 */
#include "services/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/eval_context.h"
#include "core/variable.h"
#include "support/file_bytes.h"
#include "support/test_text.h"

namespace {


// The store folder, the commit-failure switch and Kyresult are shared by the whole process, so
// SetUp and TearDown handle all three; otherwise one test's state would reach the next.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the XXXXXX in place, so this has to be a writable array rather than a
    // pointer to a literal.
    char t_template[] = "/tmp/ky_registry_XXXXXX";
    ASSERT_NE(mkdtemp(t_template), nullptr);
    root = t_template;
    folder = root + "/config/qor";  // made on the first write
    // Must come before the first registry call: with no folder set, the store resolves its place
    // from the environment and the tests would work on the user's own settings.
    KyRegistryStoreSetFolder(folder.c_str());
    ASSERT_TRUE(KyVariableCreate(Kyresult));
    KyRegistryStoreFailCommits(false);
  }

  void TearDown() override {
    // Repeated here because a test that stops at a fatal assertion may not reach its own reset of
    // the switch.
    KyRegistryStoreFailCommits(false);
    KyRegistryStoreSetFolder(nullptr);
    KyVariableFree(Kyresult);
    Kyresult = nullptr;
    std::string t_command = "rm -rf '" + root + "'";
    ASSERT_EQ(system(t_command.c_str()), 0);
  }

  std::string storefile() const { return folder + "/registry"; }

  // An empty value is answered before getstring is called. The text is built from pointer and
  // length, so it doesn't depend on a terminator.
  static std::string Result() {
    if (Kyresult->getvalue().getformat() == kKyValueFormatEmpty) return "";
    KyStringSlice t_text = Kyresult->getvalue().getstring();
    return std::string(t_text.chars, t_text.length);
  }

  static void SetResultText(const char *p_text) { Kyresult->setstring(KyStringSliceFromCString(p_text)); }

  // Each answers what the operation left in its context.
  static std::string Query(const std::string &p_key, const char **r_type = nullptr) {
    // The context works both ways: it carries the key in and the value out. A failed query also
    // comes back as "", so a caller that must tell a failure from an empty value has to look at
    // Result().
    KyEvalContext t_context;
    EXPECT_TRUE(t_context.copychars(p_key.data(), uint32_t(p_key.size())));
    KyRegistryQueryValue(t_context, r_type);
    return Text(t_context);
  }

  static std::string Set(const std::string &p_key, const std::string &p_data, const char *p_type = nullptr) {
    // Here the context carries the data, and the key goes separately as a C string. Copying by
    // size keeps zero bytes inside binary and multisz data. Afterwards the same context holds
    // "true" or "false".
    KyEvalContext t_context;
    EXPECT_TRUE(t_context.copybytes(p_data.data(), uint32_t(p_data.size())));
    KyRegistrySetValue(p_key.c_str(), t_context, p_type);
    return Text(t_context);
  }

  static std::string Delete(const std::string &p_key) {
    KyEvalContext t_context;
    KyRegistryDeleteKey(p_key.c_str(), t_context);
    return Text(t_context);
  }

  static std::string List(const std::string &p_key) {
    KyEvalContext t_context;
    EXPECT_TRUE(t_context.copychars(p_key.data(), uint32_t(p_key.size())));
    KyRegistryListKeys(t_context);
    return Text(t_context);
  }

  // The bytes as stored, looked at through the store itself.
  static std::string Stored(KyRegistryStoreRoot p_root, const std::string &p_path, const std::string &p_value,
                            uint32_t *r_type = nullptr) {
    // Reads past the query layer, which drops terminators, so a test can see exactly what was
    // written. If the key or the value isn't found, the answer is "<missing>" and r_type is left
    // as it was.
    KyRegistryStore *t_store;
    // EXPECT rather than ASSERT, since googletest's fatal assertions only compile in functions
    // that return void.
    EXPECT_EQ(KyRegistryStoreOpen(false, t_store), 0);
    KyRegistryStoreKey *t_key;
    std::string t_bytes = "<missing>";
    if (KyRegistryStoreFindKey(KyRegistryStoreGetRoot(t_store, p_root), p_path.data(), uint32_t(p_path.size()),
                               t_key) == 0) {
      uint32_t t_type, t_length;
      const uint8_t *t_data;
      if (KyRegistryStoreQueryValue(t_key, p_value.data(), uint32_t(p_value.size()), t_type, t_data, t_length) == 0) {
        // The bytes are copied out while the store is still open, so the result doesn't rely on
        // t_data after the close.
        t_bytes.assign(reinterpret_cast<const char *>(t_data), t_length);
        if (r_type != nullptr) *r_type = t_type;
      }
    }
    KyRegistryStoreClose(t_store);
    return t_bytes;
  }

  std::string root;
  std::string folder;
};

// Each row follows one value through both directions. Plain strings gain a zero byte in the store
// and lose it on reading: "hello" is stored as 6 bytes and read as 5. Other types are stored
// exactly as given, but reading still trims expandsz and multisz: the 5 bytes a,0,b,0,0 come back
// as 4, while a,0,b has no final zero to drop and stays at 3.
TEST_F(RegistryTest, SetThenQueryReportsTheType) {
  struct Case {
    const char *type;  // as the script gives it; null for none
    std::string data;
    const char *reported;
    uint32_t code;
    std::string stored;  // the bytes in the store
    std::string read;    // the bytes a query gives back
  };
  // The explicit length is needed because a std::string built from a bare literal stops at the
  // first zero byte. Both constants hold 42, in opposite byte orders, and neither is swapped on
  // the way in or out.
  const std::string kDword("\x2a\x00\x00\x00", 4);
  const std::string kBigEndian("\x00\x00\x00\x2a", 4);
  const Case kCases[] = {
      {nullptr, "hello", "string", 1, std::string("hello\0", 6), "hello"},
      {"sz", "hi", "string", 1, std::string("hi\0", 3), "hi"},
      {"qword", "odd", "string", 1, std::string("odd\0", 4), "odd"},  // unknown names mean string
      {"DWORD", kDword, "dword", 4, kDword, kDword},
      {"dwordLittleEndian", kDword, "dword", 4, kDword, kDword},
      {"dwordbigendian", kBigEndian, "dwordbigendian", 5, kBigEndian, kBigEndian},
      {"binary", std::string("a\0b\0", 4), "binary", 3, std::string("a\0b\0", 4), std::string("a\0b\0", 4)},
      {"expandsz", std::string("%HOME%\0\0", 8), "expandsz", 2, std::string("%HOME%\0\0", 8), "%HOME%"},
      {"multisz", std::string("a\0b\0\0", 5), "multisz", 7, std::string("a\0b\0\0", 5), std::string("a\0b\0", 4)},
      {"multisz", std::string("a\0b", 3), "multisz", 7, std::string("a\0b", 3), std::string("a\0b", 3)},
      {"link", "target", "link", 6, "target", "target"},
      {"none", "x", "none", 0, "x", "x"},
      {"resourcelist", "r", "resourcelist", 8, "r", "r"},
  };
  int t_index = 0;
  for (const Case &t_case : kCases) {
    // A name of its own for each row, v0 to v12, keeps a row from passing on a value left by an
    // earlier one.
    std::string t_name = "v" + std::to_string(t_index++);
    SCOPED_TRACE(t_name);
    // Stale text is planted so that the empty Result() below proves a successful call clears the
    // message, not merely that nobody wrote one.
    SetResultText("stale");
    EXPECT_EQ(Set("HKEY_CURRENT_USER\\Software\\Test\\" + t_name, t_case.data, t_case.type), "true");
    EXPECT_EQ(Result(), "");

    // 99 is not a code used in the table, so a lookup that never fills it in can't match by
    // accident.
    uint32_t t_code = 99;
    EXPECT_EQ(Stored(kKyRegistryStoreCurrentUser, "Software\\Test", t_name, &t_code), t_case.stored);
    EXPECT_EQ(t_code, t_case.code);

    const char *t_type = nullptr;
    SetResultText("stale");
    EXPECT_EQ(Query("HKEY_CURRENT_USER\\Software\\Test\\" + t_name, &t_type), t_case.read);
    ASSERT_NE(t_type, nullptr);
    EXPECT_STREQ(t_type, t_case.reported);
    EXPECT_EQ(Result(), "");
  }
}

// The second write uses different case yet must hit the same value, so the list shows one key,
// still spelled as it was first created.
TEST_F(RegistryTest, NamesAreCaselessAndKeepTheirCase) {
  EXPECT_EQ(Set("HKEY_CURRENT_USER\\Software\\MyApp\\Colour", "red"), "true");
  EXPECT_EQ(Query("hkey_current_user\\SOFTWARE\\myapp\\COLOUR"), "red");
  EXPECT_EQ(Set("HKEY_CURRENT_USER\\software\\MYAPP\\colour", "blue"), "true");
  EXPECT_EQ(Query("HKEY_CURRENT_USER\\Software\\MyApp\\Colour"), "blue");
  EXPECT_EQ(List("HKEY_CURRENT_USER\\Software"), "MyApp");
}

// The message tells how far the lookup got: "no key" when nothing follows the root name, "bad key"
// when the root or a key on the path can't be resolved, "can't find key" when the key exists but
// the value doesn't.
TEST_F(RegistryTest, QueryFailuresLeaveAnEmptyValueAndTheirMessage) {
  ASSERT_EQ(Set("HKEY_CURRENT_USER\\Software\\Test\\present", "here"), "true");
  struct Case {
    std::string key;
    const char *result;
  };
  const Case kCases[] = {
      {"HKEY_CURRENT_USER", "no key"},
      {"HKEY_NOWHERE\\Software\\Test\\present", "bad key"},
      {"HKEY_CURRENT_USER\\Software\\Missing\\present", "bad key"},
      {"HKEY_CURRENT_USER\\Software\\\\Test\\present", "bad key"},  // an empty key name
      {"HKEY_CURRENT_USER\\Software\\Test\\absent", "can't find key"},
      {"HKEY_CURRENT_USER\\present", "can't find key"},  // the root itself holds no such value
  };
  for (const Case &t_case : kCases) {
    SCOPED_TRACE(t_case.key);
    // A non-null start shows that a failed query resets the type to null instead of leaving it
    // alone.
    const char *t_type = "untouched";
    errno = 0;
    EXPECT_EQ(Query(t_case.key, &t_type), "");
    EXPECT_EQ(Result(), t_case.result);
    EXPECT_EQ(t_type, nullptr);
    // Wrapped in std::string so that the texts are compared, not the two pointers.
    if (std::string(t_case.result) == "can't find key") {
      EXPECT_EQ(errno, ENOENT);
    }
  }
}

TEST_F(RegistryTest, EveryLocalMachineViewReadsTheOneTree) {
  ASSERT_EQ(Set("HKEY_LOCAL_MACHINE_32\\Software\\x\\y", "written"), "true");
  EXPECT_EQ(Query("HKEY_LOCAL_MACHINE\\Software\\x\\y"), "written");
  EXPECT_EQ(Query("HKEY_LOCAL_MACHINE_32\\Software\\x\\y"), "written");
  EXPECT_EQ(Query("HKEY_LOCAL_MACHINE_64\\Software\\x\\y"), "written");
  // Other roots are trees of their own.
  EXPECT_EQ(Query("HKEY_CURRENT_USER\\Software\\x\\y"), "");
  EXPECT_EQ(Result(), "bad key");
}

// Setting is stricter than querying: a single name after the root, as in
// HKEY_CURRENT_USER\Software, is refused because no key path stands between root and value,
// whereas a query accepts that form and looks in the root.
TEST_F(RegistryTest, SetFailuresAnswerFalseWithTheirMessage) {
  struct Case {
    std::string key;
    const char *result;
  };
  const Case kCases[] = {
      {"HKEY_CURRENT_USER", "bad key"},
      {"HKEY_NOWHERE\\Software\\v", "bad key"},
      {"HKEY_CURRENT_USER\\Software", "bad key specified"},
      {"HKEY_CURRENT_USER\\Software\\\\Test\\v", "can't create key"},
      {"HKEY_CURRENT_USER\\" + std::string(256, 'k') + "\\v", "can't create key"},
  };
  for (const Case &t_case : kCases) {
    // Cut to 40 characters so the 256-character key name doesn't flood the failure output.
    SCOPED_TRACE(t_case.key.substr(0, 40));
    EXPECT_EQ(Set(t_case.key, "data"), "false");
    EXPECT_EQ(Result(), t_case.result);
  }
  // None of them wrote anything.
  EXPECT_TRUE(FolderEntries(folder).size() <= 1);  // at most the lock file
  EXPECT_EQ(List("HKEY_CURRENT_USER"), "");
}

TEST_F(RegistryTest, EmptyDataDeletesTheValue) {
  ASSERT_EQ(Set("HKEY_CURRENT_USER\\Software\\Test\\v", "data"), "true");
  // A nonzero errno is planted to show that a successful delete sets it back to 0.
  errno = EINVAL;
  EXPECT_EQ(Set("HKEY_CURRENT_USER\\Software\\Test\\v", ""), "true");
  EXPECT_EQ(errno, 0);
  EXPECT_EQ(Query("HKEY_CURRENT_USER\\Software\\Test\\v"), "");
  EXPECT_EQ(Result(), "can't find key");

  // Deleting what is not there fails, but the key on the way is made.
  EXPECT_EQ(Set("HKEY_CURRENT_USER\\Software\\Made\\v", ""), "false");
  EXPECT_EQ(Result(), "can't delete value");
  EXPECT_EQ(errno, ENOENT);
  // Listing opens the store afresh, so seeing Made here means the new key was committed even
  // though the operation answered "false".
  EXPECT_EQ(List("HKEY_CURRENT_USER\\Software"), "Made\nTest");
}

// The doubled backslash is what lets a set reach the root; the query then finds the same value
// with a single one.
TEST_F(RegistryTest, RootsHoldValuesOfTheirOwn) {
  // An empty key path between the root and the value name is the root.
  ASSERT_EQ(Set("HKEY_CURRENT_USER\\\\top", "level"), "true");
  EXPECT_EQ(Query("HKEY_CURRENT_USER\\top"), "level");
  EXPECT_EQ(Stored(kKyRegistryStoreCurrentUser, "", "top"), std::string("level\0", 6));
}

// Order ignores case, and a name that is a prefix of another comes first, so beta precedes Beta2.
// Only direct children are listed: Deeper, below Alpha, doesn't appear.
TEST_F(RegistryTest, ListGivesSubkeysInCaselessOrder) {
  for (const char *t_name : {"beta", "Alpha", "gamma", "Beta2"})
    ASSERT_EQ(Set(std::string("HKEY_CLASSES_ROOT\\Things\\") + t_name + "\\v", "1"), "true");
  ASSERT_EQ(Set("HKEY_CLASSES_ROOT\\Things\\Alpha\\Deeper\\v", "1"), "true");

  SetResultText("previous");
  EXPECT_EQ(List("HKEY_CLASSES_ROOT\\Things"), "Alpha\nbeta\nBeta2\ngamma");
  EXPECT_EQ(Result(), "previous");  // listing leaves the result alone
  EXPECT_EQ(List("hkey_classes_root"), "Things");
  EXPECT_EQ(List("HKEY_CLASSES_ROOT\\"), "Things");
  // A key without subkeys and a key that doesn't exist both list as ""; only the second changes
  // the result, to "bad key".
  EXPECT_EQ(List("HKEY_CLASSES_ROOT\\Things\\gamma"), "");
  EXPECT_EQ(Result(), "previous");

  EXPECT_EQ(List("HKEY_NOWHERE\\Things"), "");
  EXPECT_EQ(Result(), "bad key");
  SetResultText("previous");
  EXPECT_EQ(List("HKEY_CLASSES_ROOT\\Nothing"), "");
  EXPECT_EQ(Result(), "bad key");
}

TEST_F(RegistryTest, DeleteRemovesTheWholeTree) {
  for (const char *t_key : {"A\\v", "A\\B\\v", "A\\B\\C\\v", "A\\B\\D\\v", "A\\E\\v", "Keep\\v"})
    ASSERT_EQ(Set(std::string("HKEY_CURRENT_USER\\Software\\") + t_key, "1"), "true");

  SetResultText("stale");
  // The lower-case a must match the stored A. Its nested keys go with it, while the sibling Keep
  // stays.
  EXPECT_EQ(Delete("HKEY_CURRENT_USER\\Software\\a"), "true");
  EXPECT_EQ(Result(), "");
  EXPECT_EQ(List("HKEY_CURRENT_USER\\Software"), "Keep");
  EXPECT_EQ(Query("HKEY_CURRENT_USER\\Software\\A\\B\\C\\v"), "");
  EXPECT_EQ(Result(), "bad key");
  EXPECT_EQ(Query("HKEY_CURRENT_USER\\Software\\Keep\\v"), "1");
}

// A root can't be deleted, with one trailing backslash or two; the closing query confirms that its
// contents survived the attempts.
TEST_F(RegistryTest, DeleteFailures) {
  ASSERT_EQ(Set("HKEY_CURRENT_USER\\Software\\v", "1"), "true");
  struct Case {
    std::string key;
    const char *result;
    int error;  // -1: not looked at
  };
  const Case kCases[] = {
      {"HKEY_CURRENT_USER", "no key", -1},
      {"HKEY_NOWHERE\\Software", "bad key", -1},
      {"HKEY_CURRENT_USER\\", "could not delete key", kKyRegistryErrorBadKey},  // a root alone
      {"HKEY_CURRENT_USER\\\\", "could not delete key", kKyRegistryErrorBadKey},
      {"HKEY_CURRENT_USER\\Software\\Missing", "could not delete key", ENOENT},
  };
  for (const Case &t_case : kCases) {
    SCOPED_TRACE(t_case.key);
    errno = 0;
    EXPECT_EQ(Delete(t_case.key), "false");
    EXPECT_EQ(Result(), t_case.result);
    if (t_case.error >= 0) {
      EXPECT_EQ(errno, t_case.error);
    }
  }
  EXPECT_EQ(Query("HKEY_CURRENT_USER\\Software\\v"), "1");
}

// A commit cut short before the rename leaves the earlier store whole.
TEST_F(RegistryTest, InterruptedWriteKeepsThePreviousFile) {
  ASSERT_EQ(Set("HKEY_CURRENT_USER\\Software\\Test\\old", "kept"), "true");
  // The whole file is kept for a byte-for-byte comparison, which would catch even a rewrite that
  // left the values the same.
  std::string t_before = ReadFileBytes(storefile());
  ASSERT_EQ(t_before.substr(0, 4), "KyRg");

  KyRegistryStoreFailCommits(true);
  EXPECT_EQ(Set("HKEY_CURRENT_USER\\Software\\Test\\new", "lost"), "false");
  EXPECT_EQ(Result(), "can't set value");
  EXPECT_EQ(Delete("HKEY_CURRENT_USER\\Software"), "false");
  EXPECT_EQ(Result(), "could not delete key");
  KyRegistryStoreFailCommits(false);

  EXPECT_EQ(ReadFileBytes(storefile()), t_before);
  std::vector<std::string> t_files = FolderEntries(folder);
  // Any other name here would be a leftover from the commit that was cut short.
  for (const std::string &t_file : t_files) EXPECT_TRUE(t_file == "registry" || t_file == "registry.lock") << t_file;
  EXPECT_EQ(Query("HKEY_CURRENT_USER\\Software\\Test\\old"), "kept");
  EXPECT_EQ(Query("HKEY_CURRENT_USER\\Software\\Test\\new"), "");
  EXPECT_EQ(Result(), "can't find key");
}

// Two programs writing at once: the lock keeps each read-modify-write whole,
// so neither loses the other's values.
TEST_F(RegistryTest, ConcurrentWritersLoseNothing) {
  const int kEach = 20;
  // Output still buffered at the fork would be held by both processes and could be printed twice.
  fflush(nullptr);
  pid_t t_child = fork();
  ASSERT_GE(t_child, 0);
  // Both processes run the loop below under different prefixes, child0 to child19 and parent0 to
  // parent19, so a missing value means a lost update and not an overwritten name.
  const char *t_who = t_child == 0 ? "child" : "parent";
  bool t_all = true;
  for (int i = 0; i < kEach; i++) {
    KyEvalContext t_context;
    t_context.copycstring("x");
    std::string t_key = std::string("HKEY_CURRENT_USER\\Software\\Race\\") + t_who + std::to_string(i);
    KyRegistrySetValue(t_key.c_str(), t_context, nullptr);
    // Gathered in a flag because a failed expectation in the child would be recorded only in the
    // child's memory; the exit status carries the outcome to the parent.
    t_all = t_all && Text(t_context) == "true";
  }
  // The child must not return from the test: it would go on to TearDown and remove the folder
  // while the parent is still using it. _exit also skips the exit handlers inherited from the
  // parent.
  if (t_child == 0) _exit(t_all ? 0 : 1);

  int t_status = 0;
  // The child has to finish before the values are read back, or some of its writes might not have
  // happened yet.
  ASSERT_EQ(waitpid(t_child, &t_status, 0), t_child);
  EXPECT_TRUE(WIFEXITED(t_status) && WEXITSTATUS(t_status) == 0);
  EXPECT_TRUE(t_all);
  for (const char *t_name : {"child", "parent"}) {
    for (int i = 0; i < kEach; i++) {
      EXPECT_EQ(Query(std::string("HKEY_CURRENT_USER\\Software\\Race\\") + t_name + std::to_string(i)), "x")
          << t_name << i;
    }
  }
}

TEST_F(RegistryTest, DamagedOrNewerFilesAreNeverOverwritten) {
  ASSERT_EQ(Set("HKEY_CURRENT_USER\\Software\\Test\\v", "1"), "true");
  std::string t_good = ReadFileBytes(storefile());

  std::string t_newer = t_good;
  // Byte 7 lies beyond the four-byte "KyRg" tag, so the file is still recognisable and differs
  // only in its version.
  t_newer[7] = 2;  // version 2
  std::string t_flipped = t_good;
  // One bit changes near the end while tag, version and length stay right, so only a check of the
  // contents can notice it.
  t_flipped[t_flipped.size() - 3] ^= 0x20;
  for (const std::string &t_bad : {t_newer, t_flipped, std::string("not a store at all")}) {
    WriteFileBytes(storefile(), t_bad);
    EXPECT_EQ(Query("HKEY_CURRENT_USER\\Software\\Test\\v"), "");
    EXPECT_EQ(Result(), "bad key");
    EXPECT_EQ(Set("HKEY_CURRENT_USER\\Software\\Test\\v", "2"), "false");
    EXPECT_EQ(Result(), "can't create key");
    EXPECT_EQ(errno, kKyRegistryStoreErrorUnreadable);
    // The refused write must leave the bad bytes as they are, so that data from a newer version or
    // a damaged file isn't replaced by a fresh store.
    EXPECT_EQ(ReadFileBytes(storefile()), t_bad);
  }
}

// Every cut of a valid file is refused cleanly (the sanitizers watch for
// reads past the end).
TEST_F(RegistryTest, EveryTruncationIsRefused) {
  ASSERT_EQ(Set("HKEY_CURRENT_USER\\Software\\Test\\v", "1", "dword"), "true");
  ASSERT_EQ(Set("HKEY_USERS\\x\\y\\z", "abc"), "true");
  std::string t_good = ReadFileBytes(storefile());
  // Starts at length 0: an empty file is refused too, unlike a missing one, which the first write
  // of any test simply creates.
  for (size_t t_length = 0; t_length < t_good.size(); t_length++) {
    WriteFileBytes(storefile(), t_good.substr(0, t_length));
    KyRegistryStore *t_store = nullptr;
    EXPECT_NE(KyRegistryStoreOpen(false, t_store), 0) << t_length;
    KyRegistryStoreClose(t_store);
  }
  // Putting the full file back shows that the refusals came from the cuts and not from the file
  // itself.
  WriteFileBytes(storefile(), t_good);
  EXPECT_EQ(Query("HKEY_USERS\\x\\y\\z"), "abc");
}

TEST_F(RegistryTest, FolderFollowsTheEnvironment) {
  // A folder set by call would hide the environment, so it is cleared first. The order then
  // checked is QOR_REGISTRY_FOLDER as given, an absolute XDG_CONFIG_HOME plus /qor, then HOME plus
  // /.config/qor.
  KyRegistryStoreSetFolder(nullptr);
  const char *t_saved_explicit = getenv("QOR_REGISTRY_FOLDER");
  const char *t_saved_xdg = getenv("XDG_CONFIG_HOME");
  // Copied because setenv and unsetenv may invalidate what getenv returned. After this the two
  // pointers serve only to tell whether a variable was set, since unset and empty are different
  // states to restore.
  std::string t_explicit = t_saved_explicit ? t_saved_explicit : "";
  std::string t_xdg = t_saved_xdg ? t_saved_xdg : "";

  unsetenv("QOR_REGISTRY_FOLDER");
  setenv("XDG_CONFIG_HOME", "/some/config", 1);
  EXPECT_STREQ(KyRegistryStoreGetFolder(), "/some/config/qor");
  setenv("XDG_CONFIG_HOME", "relative", 1);  // ignored, as the XDG rules say
  setenv("HOME", "/home/someone", 1);
  EXPECT_STREQ(KyRegistryStoreGetFolder(), "/home/someone/.config/qor");
  setenv("QOR_REGISTRY_FOLDER", "/elsewhere", 1);
  EXPECT_STREQ(KyRegistryStoreGetFolder(), "/elsewhere");

  if (t_saved_explicit)
    setenv("QOR_REGISTRY_FOLDER", t_explicit.c_str(), 1);
  else
    unsetenv("QOR_REGISTRY_FOLDER");
  if (t_saved_xdg)
    setenv("XDG_CONFIG_HOME", t_xdg.c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
  KyRegistryStoreSetFolder(folder.c_str());
}

TEST_F(RegistryTest, TablesAsScriptsSeeThem) {
  EXPECT_STREQ(KyRegistryTypeName(4), "dword");
  EXPECT_STREQ(KyRegistryTypeName(1), "string");
  EXPECT_EQ(KyRegistryTypeName(11), nullptr);
  uint32_t t_code;
  EXPECT_TRUE(KyRegistryTypeCode("MultiSZ", t_code));
  EXPECT_EQ(t_code, 7u);
  EXPECT_FALSE(KyRegistryTypeCode("dwor", t_code));  // the whole name must match
  // The name is passed with its length, 21 here, and matched without regard to case. The entry
  // keeps the 64-bit view, although its root is the same local machine tree the other views use.
  const KyRegistryRootEntry *t_root = KyRegistryFindRoot("hkey_local_machine_64", 21);
  ASSERT_NE(t_root, nullptr);
  EXPECT_EQ(t_root->root, kKyRegistryStoreLocalMachine);
  EXPECT_EQ(t_root->view, kKyRegistryView64);
  EXPECT_EQ(KyRegistryFindRoot("HKEY_LOCAL", 10), nullptr);
}

}  // namespace
