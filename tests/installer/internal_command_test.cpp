// "_internal" run as script text in a stack: the payload verbs over archives
// made in the test, the "payloadProgress" messages they send, what goes into
// "it" and the result, and the system questions with this system's answers.
#include "installer/internal_command.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "builtins/builtins.h"
#include "core/engine_start.h"
#include "core/error_list.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/variable.h"
#include "installer/zip_writer.h"
#include "objects/card.h"
#include "objects/custom_properties.h"
#include "objects/dispatcher.h"
#include "objects/message_path.h"
#include "objects/object_hooks.h"
#include "objects/stack.h"
#include "platform/host/registry_store.h"
#include "script/factories.h"
#include "support/factory_override.h"
#include "support/file_bytes.h"
#include "support/script_harness.h"

namespace {

// Packs the items, in the given order, into an archive in memory and returns a copy of its bytes.
// The timestamp is fixed, so equal items carry equal dates on each run. The checks are EXPECT, not
// ASSERT, because a gtest ASSERT cannot be used in a function that returns a value.
std::string Zip(const std::vector<std::pair<std::string, std::string>> &p_items) {
  KyZipWriter *t_writer = nullptr;
  EXPECT_TRUE(KyZipWriterCreate(t_writer));
  for (const auto &t_item : p_items)
    EXPECT_TRUE(KyZipWriterAddItem(t_writer, t_item.first.c_str(), t_item.second.data(),
                                   static_cast<uint32_t>(t_item.second.size()), KyZipDosTime(2020, 1, 2, 3, 4, 5)));
  KyOwnedBlock<uint8_t> t_bytes;
  uint32_t t_length = 0;
  EXPECT_TRUE(KyZipWriterFinish(t_writer, t_bytes, t_length));
  // The finished block is read after the writer is gone, so it has to be independent of the
  // writer; it is released separately once the string holds its copy.
  KyZipWriterDestroy(t_writer);
  std::string t_archive(reinterpret_cast<char *>(t_bytes.get()), t_length);
  t_bytes.reset();
  return t_archive;
}

// Bytes that do not deflate, so the item is stored.
std::string Noise(size_t p_size) {
  // The seed is a constant and the standard fixes the sequence of mt19937, so each run packs the
  // same bytes.
  std::mt19937 t_random(7);
  std::string t_bytes(p_size, '\0');
  for (char &t_byte : t_bytes) t_byte = static_cast<char>(t_random());
  return t_bytes;
}

// Appends the value with its most significant byte first: 12 becomes 00 00 00 0C.
void PutBig(std::string &x_bytes, uint32_t p_value) {
  for (int i = 3; i >= 0; i--) x_bytes += static_cast<char>((p_value >> (8 * i)) & 0xFF);
}

// A patch that turns the base into the new bytes (same length): one run of
// differences.
std::string PatchFor(const std::string &p_base, const std::string &p_new) {
  // Each difference is new minus base modulo 256, and adding the base back restores the new byte.
  // For 'T' over 't' that is 0x54 - 0x74 = 0xE0, and 0x74 + 0xE0 = 0x154, which wraps to 0x54. The
  // base must be at least as long as the new bytes, since it is indexed over their whole length.
  std::string t_diff;
  for (size_t i = 0; i < p_new.size(); i++)
    t_diff += static_cast<char>(static_cast<uint8_t>(p_new[i]) - static_cast<uint8_t>(p_base[i]));
  std::string t_patch;
  // The header is four words: control length, diff length, extra length and new size. The control
  // block is one triple of three 4-byte words, hence 12.
  PutBig(t_patch, 12);
  PutBig(t_patch, static_cast<uint32_t>(t_diff.size()));
  PutBig(t_patch, 0);
  PutBig(t_patch, static_cast<uint32_t>(p_new.size()));
  // The single triple: a diff run over the whole file, no extra bytes and no seek.
  PutBig(t_patch, static_cast<uint32_t>(t_diff.size()));
  PutBig(t_patch, 0);
  PutBig(t_patch, 0);
  return t_patch + t_diff;
}

// "breakpoint" deletes the object messages are sent to, as the delete
// command would.
class DeleteTarget : public KyStatement {
 public:
  // The handler that runs this statement was itself started by a message to the target, so the
  // object is scheduled for deletion instead of being freed on the spot. A missing target or a
  // refused deletion is passed over, and the script carries on in either case.
  KyExecStatus exec(KyEvalContext &) override {
    KyObject *t_target = Kytarget;
    if (t_target != nullptr && t_target->deleteobject()) t_target->scheduledelete();
    return kKyExecStatusNormal;
  }
};
// The statement code is ignored, as the override in the fixture installs this factory for a single
// code.
std::unique_ptr<KyStatement> MakeDeleteTarget(KyStatementCode) { return KyMakeOwned<DeleteTarget>(); }

// Appends one "item:done/total;" entry to gProgress for each message and counts the messages in
// gCount. Both are globals and grow over several runs, so a test that wants a fresh record must
// reset them.
const char kProgressHandler[] =
    "on payloadProgress pItem, pDone, pTotal\n"
    "  global gProgress, gCount\n"
    "  put gCount + 1 into gCount\n"
    "  put gProgress & pItem & \":\" & pDone & \"/\" & pTotal & \";\" into gProgress\n"
    "end payloadProgress\n";

// Sets up a dispatcher holding one stack with two cards, and a temporary folder for the archives,
// the output and the registry store. Tests put a script into the stack and send "runTest" to the
// second card; the message finds its handler in the stack. Values come back through script globals
// and the result.
class InternalCommandTest : public ::testing::Test {
 protected:
  // As a member the override is in place before SetUp runs and stays until the fixture is
  // destroyed, so scripts parsed anywhere in a test get the deleting statement.
  KyStatementOverride m_probe{kKyStatementBreakpoint, MakeDeleteTarget};

  void SetUp() override {
    KyBuiltinsRegister();
    KyInternalInstallVerbs();
    m_saved_noui = Kynoui;
    Kynoui = true;
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char t_template[] = "/tmp/ky_internal_XXXXXX";
    ASSERT_NE(mkdtemp(t_template), nullptr);
    m_folder = t_template;
    // Keeps the store's keys inside the temporary folder, where a test can change the folder's
    // permissions and the teardown removes them.
    KyRegistryStoreSetFolder((m_folder + "/registry").c_str());
    Kydispatcher = new KyDispatcher();
    m_stack = new KyStack();
    m_stack->setname("Installer");
    m_stack->setparent(Kydispatcher);
    Kydispatcher->appendstack(m_stack);
    // This card keeps the stack from running out of cards when a test deletes the second one.
    m_stack->appendcard(new KyCard());
    m_runner = new KyCard();
    m_stack->appendcard(m_runner);
    m_harness.setglobal("gFolder", m_folder);
  }
  // Undoes the global state in order: the payload, the dispatcher, the objects still waiting for
  // deletion, and then the pointers that could refer to any of them. The folder goes last, when
  // the registry store has been turned away from it.
  void TearDown() override {
    // An open archive outlives the run that opened it, and a further open does nothing. Without
    // this reset the next test would go on reading this test's archive.
    KyInternalPayloadReset();
    delete Kydispatcher;
    Kydispatcher = nullptr;
    KyObjectsDestroyDeleted();
    Kydefaultstack = Kyhomestack = nullptr;
    Kytarget = nullptr;
    KyRegistryStoreSetFolder(nullptr);
    Kynoui = m_saved_noui;
    std::string t_command = "rm -rf '" + m_folder + "'";
    EXPECT_EQ(system(t_command.c_str()), 0);
  }

  // The name is the same for each call, so a second archive in one test would overwrite the first.
  std::string archive(const std::string &p_bytes) {
    std::string t_path = m_folder + "/payload.zip";
    WriteFileBytes(t_path, p_bytes);
    return t_path;
  }

  // The handler "runTest" with the body, sent to the stack's second card (which
  // so becomes the object the verbs report to); the script also holds the
  // progress handler.
  KyExecStatus run(const std::string &p_body, const std::string &p_more = "") {
    // The two lines before the body are part of what the tests rely on: the error positions they
    // look for count from the start of this script.
    std::string t_script = std::string("on runTest\n  global gFolder, gArchive, gIt, gProgress, gCount\n") + p_body +
                           "\nend runTest\n" + kProgressHandler + p_more;
    EXPECT_TRUE(m_stack->setscript(t_script.c_str()));
    KyName *t_go = nullptr;
    KyNameCreateWithCString("runTest", t_go);
    // Errors of an earlier run would otherwise still show up in execerrors(). The result is not
    // cleared here, so a test that checks that a verb leaves it alone first sets it within the
    // same body.
    Kyexecerrors->clear();
    Kyparseerrors->clear();
    KyObject *t_target = m_runner;
    KyExecStatus t_status = t_target->message(t_go, nullptr, true, true, false);
    KyNameRelease(t_go);
    return t_status;
  }

  // An empty value is answered before any text is asked for. Otherwise the slice is copied by its
  // length, without relying on a terminator.
  std::string result() const {
    if (Kyresult->getvalue().isempty()) return "";
    KyStringSlice t_text = Kyresult->getvalue().getstring();
    return std::string(t_text.chars, t_text.length);
  }
  std::string global(const char *p_name) const { return m_harness.global(p_name); }
  std::string execerrors() const { return m_harness.execerrors(); }

  KyScriptHarness m_harness;
  bool m_saved_noui = false;
  std::string m_folder;
  KyStack *m_stack = nullptr;
  // The card that receives "runTest" and so the target of the progress messages. A test that
  // deletes it sets this to null.
  KyCard *m_runner = nullptr;
};

// Failures of these verbs are mostly reported through the result while the handler runs on, so an
// installer script has to look at the result itself. The exception here is a named file that
// cannot be loaded.
TEST_F(InternalCommandTest, PayloadVerbsNeedAnOpenArchive) {
  const char *t_bodies[] = {
      "_internal payload list",
      "_internal payload describe \"a\"",
      "_internal payload extract \"a\"",
      "_internal payload patch \"p\" to \"b\" into gFolder & \"/x\"",
  };
  for (const char *t_body : t_bodies) {
    EXPECT_EQ(run(t_body), kKyExecStatusNormal) << t_body;
    EXPECT_EQ(result(), "payload not open") << t_body;
  }
  // The test program carries no ".payload" section.
  EXPECT_EQ(run("_internal payload open"), kKyExecStatusNormal);
  EXPECT_EQ(result(), "could not find payload");
  // A file that cannot be mapped stops the handler; one that is no archive
  // does not.
  EXPECT_EQ(run("_internal payload open gFolder & \"/missing.zip\""), kKyExecStatusError);
  EXPECT_EQ(result(), "could not load paylod from file");
  WriteFileBytes(m_folder + "/junk.zip", "this is no archive at all");
  EXPECT_EQ(run("_internal payload open gFolder & \"/junk.zip\""), kKyExecStatusNormal);
  EXPECT_EQ(result(), "could not open payload");
  // The failed opens must not leave half an archive behind: the state is the same as before them.
  EXPECT_EQ(run("_internal payload list"), kKyExecStatusNormal);
  EXPECT_EQ(result(), "payload not open");
}

// Opens one archive and uses it over several runs. The test can read globals but not the handler's
// "it", so each body copies "it" into gIt before it ends.
TEST_F(InternalCommandTest, ListDescribeAndExtractIntoIt) {
  m_harness.setglobal("gArchive", archive(Zip({{"readme.txt", "hello, world\n"}, {"docs/guide.txt", "guide"}})));
  ASSERT_EQ(run("_internal payload open gArchive"), kKyExecStatusNormal) << execerrors();
  EXPECT_EQ(result(), "");
  // A second open does nothing, the result included.
  EXPECT_EQ(run("_internal payload describe \"missing\"\n_internal payload open \"/no/such/file\""),
            kKyExecStatusNormal);
  // The text is still that of the failed describe. Had the second open tried its path, the handler
  // would have stopped with an error, as it does for any file that cannot be loaded.
  EXPECT_EQ(result(), "describe failed");

  EXPECT_EQ(run("_internal payload list\nput it into gIt"), kKyExecStatusNormal);
  // Names come in archive order with a newline between them and none after the last.
  EXPECT_EQ(global("gIt"), "readme.txt\ndocs/guide.txt");

  EXPECT_EQ(run("_internal payload describe \"readme.txt\"\nput it into gIt"), kKyExecStatusNormal);
  // Six fields, of which the first, fourth and last are empty. Both 13s equal the item's length:
  // "hello, world" has 12 characters and the newline is one more.
  EXPECT_EQ(global("gIt"), ",4096029779,13,,13,");
  // A missing item, or one in other letter case: "it" is left alone.
  EXPECT_EQ(run("put \"before\" into it\n_internal payload describe \"README.TXT\"\nput it into gIt"),
            kKyExecStatusNormal);
  EXPECT_EQ(result(), "describe failed");
  EXPECT_EQ(global("gIt"), "before");

  EXPECT_EQ(run("_internal payload extract \"docs/guide.txt\"\nput it into gIt"), kKyExecStatusNormal);
  EXPECT_EQ(result(), "");
  EXPECT_EQ(global("gIt"), "guide");
  // Extracting into "it" reports progress too. The list and describe runs before it used the same
  // recording handler and added nothing.
  EXPECT_EQ(global("gProgress"), "docs/guide.txt:5/5;");

  EXPECT_EQ(run("put \"before\" into it\n_internal payload extract \"nothing\"\nput it into gIt"), kKyExecStatusNormal);
  EXPECT_EQ(result(), "extract failed");
  // Unlike a failed describe, a failed extract empties "it", so the earlier "before" is gone.
  EXPECT_EQ(global("gIt"), "");

  EXPECT_EQ(run("_internal payload close\n_internal payload list"), kKyExecStatusNormal);
  EXPECT_EQ(result(), "payload not open");
}

// Covers the three shapes of an item, namely deflated, stored and empty, each checked for its
// bytes and for the exact messages sent on the way.
TEST_F(InternalCommandTest, ExtractToFilesReportsEachPiece) {
  std::string t_text(200000, 'a');     // deflates: pieces of 64 KiB
  std::string t_noise = Noise(70000);  // stored: one piece
  m_harness.setglobal("gArchive", archive(Zip({{"big.txt", t_text}, {"noise.bin", t_noise}, {"empty", ""}})));
  ASSERT_EQ(run("_internal payload open gArchive"), kKyExecStatusNormal);

  EXPECT_EQ(run("put \"x\" into it\n_internal payload extract \"big.txt\" to gFolder & \"/big.txt\"\n"
                "put it into gIt"),
            kKyExecStatusNormal);
  EXPECT_EQ(result(), "");
  // With a target file the bytes do not go into "it", yet "it" is still emptied: the "x" put there
  // first has vanished.
  EXPECT_EQ(global("gIt"), "");
  EXPECT_EQ(ReadFileBytes(m_folder + "/big.txt"), t_text);
  // 200000 bytes are three full pieces of 65536, which make 196608, and a last one of 3392. The
  // done value is cumulative and ends equal to the total.
  EXPECT_EQ(global("gCount"), "4");
  EXPECT_EQ(global("gProgress"),
            "big.txt:65536/200000;big.txt:131072/200000;big.txt:196608/200000;"
            "big.txt:200000/200000;");

  m_harness.setglobal("gCount", "0");
  m_harness.setglobal("gProgress", "");
  EXPECT_EQ(run("_internal payload extract \"noise.bin\" to gFolder & \"/noise.bin\""), kKyExecStatusNormal);
  EXPECT_EQ(ReadFileBytes(m_folder + "/noise.bin"), t_noise);
  // One message although 70000 is more than 65536, as a stored item is not cut into pieces.
  EXPECT_EQ(global("gProgress"), "noise.bin:70000/70000;");

  m_harness.setglobal("gProgress", "");
  EXPECT_EQ(run("_internal payload extract \"empty\" to gFolder & \"/empty\""), kKyExecStatusNormal);
  EXPECT_TRUE(FileExists(m_folder + "/empty"));
  // An empty item still sends one message, with a total of zero. A handler that works out a
  // percentage must not divide by it.
  EXPECT_EQ(global("gProgress"), "empty:0/0;");

  // A missing item leaves no file; a file that cannot be made says so.
  EXPECT_EQ(run("_internal payload extract \"nothing\" to gFolder & \"/nothing\""), kKyExecStatusNormal);
  EXPECT_EQ(result(), "extract failed");
  EXPECT_FALSE(FileExists(m_folder + "/nothing"));
  EXPECT_EQ(run("_internal payload extract \"big.txt\" to gFolder & \"/no/such/folder/big.txt\""), kKyExecStatusNormal);
  // This text differs from "extract failed", so a script can tell an unwritable target from a
  // missing item.
  EXPECT_EQ(result(), "could not open file");
}

// At 65536 bytes a piece, 300000 bytes make five pieces and would send five messages. The handler
// deletes the card on the first, so the count stays at 1 while the file is still written whole.
TEST_F(InternalCommandTest, DeletingTheTargetStopsTheMessagesNotTheExtraction) {
  std::string t_text(300000, 'b');
  m_harness.setglobal("gArchive", archive(Zip({{"big.txt", t_text}})));
  ASSERT_EQ(run("_internal payload open gArchive"), kKyExecStatusNormal);
  const char t_deleting[] =
      "on payloadProgress\n  global gCount\n  put gCount + 1 into gCount\n  breakpoint\nend payloadProgress\n";
  // The script's own progress handler comes after this one and is never
  // reached.
  EXPECT_TRUE(m_stack->setscript(""));
  // The script is put together by hand because run() would append the recording handler as well.
  std::string t_script = std::string(
                             "on runTest\n  global gFolder\n  _internal payload extract \"big.txt\" to gFolder & "
                             "\"/big.txt\"\nend runTest\n") +
                         t_deleting;
  ASSERT_TRUE(m_stack->setscript(t_script.c_str()));
  KyName *t_go = nullptr;
  KyNameCreateWithCString("runTest", t_go);
  EXPECT_EQ(m_runner->message(t_go, nullptr, true, true, false), kKyExecStatusNormal);
  KyNameRelease(t_go);
  EXPECT_EQ(global("gCount"), "1");
  EXPECT_EQ(result(), "");
  EXPECT_EQ(ReadFileBytes(m_folder + "/big.txt"), t_text);
  // The card was given up for deletion by its own handler, so the pointer must not be used again.
  m_runner = nullptr;
}

// The handler closes the payload at the first piece, while more than 130000 bytes are still to
// come. The file must be complete all the same, and the close must have taken effect by the time
// the next statement of runTest asks for the list.
TEST_F(InternalCommandTest, ClosingFromAProgressHandlerWaitsForTheExtraction) {
  std::string t_text(200000, 'c');
  m_harness.setglobal("gArchive", archive(Zip({{"big.txt", t_text}})));
  ASSERT_EQ(run("_internal payload open gArchive"), kKyExecStatusNormal);
  const char t_closing[] = "on payloadProgress\n  _internal payload close\nend payloadProgress\n";
  std::string t_script = std::string(
                             "on runTest\n  global gFolder\n  _internal payload extract \"big.txt\" to gFolder & "
                             "\"/big.txt\"\n  _internal payload list\nend runTest\n") +
                         t_closing;
  ASSERT_TRUE(m_stack->setscript(t_script.c_str()));
  KyName *t_go = nullptr;
  KyNameCreateWithCString("runTest", t_go);
  EXPECT_EQ(m_runner->message(t_go, nullptr, true, true, false), kKyExecStatusNormal);
  KyNameRelease(t_go);
  EXPECT_EQ(ReadFileBytes(m_folder + "/big.txt"), t_text);
  EXPECT_EQ(result(), "payload not open");
}

TEST_F(InternalCommandTest, PatchRebuildsAFileFromTwoItems) {
  // Both texts have the same length, as PatchFor needs. Each letter differs by 32 and each space
  // by 0.
  std::string t_base = "the quick brown fox";
  std::string t_new = "THE QUICK BROWN FOX";
  m_harness.setglobal("gArchive", archive(Zip({{"base", t_base}, {"fix.patch", PatchFor(t_base, t_new)}})));
  ASSERT_EQ(run("_internal payload open gArchive"), kKyExecStatusNormal);
  // Success leaves the result as it was.
  EXPECT_EQ(run("_internal payload describe \"missing\"\n"
                "_internal payload patch \"fix.patch\" to \"base\" into gFolder & \"/new\""),
            kKyExecStatusNormal);
  EXPECT_EQ(result(), "describe failed");
  EXPECT_EQ(ReadFileBytes(m_folder + "/new"), t_new);
  // "onto" is accepted in place of "into". With the base item missing, the verb fails and leaves
  // no file.
  EXPECT_EQ(run("_internal payload patch \"fix.patch\" to \"nothing\" onto gFolder & \"/other\""), kKyExecStatusNormal);
  EXPECT_EQ(result(), "patch failed");
  EXPECT_FALSE(FileExists(m_folder + "/other"));
}

// Describe and extract pass a failed argument on as an error that ends the handler, whereas patch
// turns it into an ordinary failure in the result.
TEST_F(InternalCommandTest, ArgumentsThatDoNotEvaluateStopTheHandler) {
  m_harness.setglobal("gArchive", archive(Zip({{"a", "a"}})));
  ASSERT_EQ(run("_internal payload open gArchive"), kKyExecStatusNormal);
  // The body starts on the script's third line.
  EXPECT_EQ(run("_internal payload describe noSuchFunction()"), kKyExecStatusError);
  // The newline in front ties the number to the start of an entry, so 1465 would not match.
  // Nothing is put before the text here, so the entry must also follow another one.
  EXPECT_NE(execerrors().find("\n465,3,"), std::string::npos) << execerrors();
  EXPECT_EQ(run("_internal payload extract \"a\" to noSuchFunction()"), kKyExecStatusError);
  EXPECT_NE(execerrors().find("\n465,3,"), std::string::npos) << execerrors();
  // The patch verb only says it failed.
  EXPECT_EQ(run("_internal payload patch noSuchFunction() to \"a\" into \"x\""), kKyExecStatusNormal);
  EXPECT_EQ(result(), "patch failed");
}

// These scripts are loaded and not run: wrong verbs and surplus words are refused by the parser,
// before any payload is needed.
TEST_F(InternalCommandTest, ParseErrors) {
  struct Case {
    const char *line;
    const char *error;
  };
  const Case t_cases[] = {
      // The expression parser's own error comes first.
      {"_internal payload describe", "\n301,2,"}, {"_internal payload extract \"a\" to", "\n301,2,"},
      {"_internal noSuchVerb", "\n494,2,"},       {"_internal payload unknown", "\n494,2,"},
      {"_internal payload list now", "\n496,2,"}, {"_internal bounce twice", "\n496,2,"},
  };
  for (const Case &t_case : t_cases) {
    // The tested line is the second of its script, which is the 2 in each expected error.
    std::string t_script = std::string("on runTest\n  ") + t_case.line + "\nend runTest\n";
    EXPECT_FALSE(m_harness.load(t_script)) << t_case.line;
    // A newline is put before the text so that the first entry can match as well.
    EXPECT_NE(("\n" + m_harness.parseerrors()).find(t_case.error), std::string::npos)
        << t_case.line << ": " << m_harness.parseerrors();
  }
  // Verb words are caseless; the two balloon texts follow each other.
  EXPECT_TRUE(
      m_harness.load("on runTest\n  _INTERNAL Payload OPEN\n  _internal showBalloon \"t\" \"x\"\nend runTest\n"))
      << m_harness.parseerrors();
}

// Each question answers through the result with the text "true" or "false", or with a list of
// lines. The cases change the system around the same question, by permissions or a lock, and ask
// again.
TEST_F(InternalCommandTest, TheSystemQuestions) {
  // Keys: only the three roots, exactly written; a missing key is deletable.
  struct KeyCase {
    const char *key;
    const char *answer;
  };
  const KeyCase t_keys[] = {
      {"HKCU\\Software\\NoSuchVendor", "true"}, {"hkcu\\Software\\NoSuchVendor", "false"},
      {"HKEY_CURRENT_USER\\Software", "false"}, {"HKU\\Software", "false"},
      {"HKLM\\Software\\NoSuchVendor", "true"},
  };
  for (const KeyCase &t_case : t_keys) {
    // Passing the key through a global keeps it out of the script text, so its backslashes need no
    // thought there.
    m_harness.setglobal("gIt", t_case.key);
    EXPECT_EQ(run("_internal canDeleteKey gIt"), kKyExecStatusNormal);
    EXPECT_EQ(result(), t_case.answer) << t_case.key;
  }
  // An existing key can go while the store's folder can be written.
  KyRegistryStore *t_store = nullptr;
  ASSERT_EQ(KyRegistryStoreOpen(true, t_store), 0);
  KyRegistryStoreKey *t_key = nullptr;
  // 15 is the length of the path: 8 for "Software", 1 for the backslash and 6 for "Vendor".
  ASSERT_EQ(KyRegistryStoreCreateKey(t_store, KyRegistryStoreGetRoot(t_store, kKyRegistryStoreCurrentUser),
                                     "Software\\Vendor", 15, t_key),
            0);
  // The key is committed and the store closed before the script asks about it.
  ASSERT_EQ(KyRegistryStoreCommit(t_store), 0);
  KyRegistryStoreClose(t_store);
  EXPECT_EQ(run("_internal canDeleteKey \"HKCU\\Software\\Vendor\""), kKyExecStatusNormal);
  EXPECT_EQ(result(), "true");
  // Permission bits do not hold root back, so the refusal can be seen only by another user.
  if (geteuid() != 0) {
    // 0500 leaves the folder readable but not writable.
    chmod((m_folder + "/registry").c_str(), 0500);
    EXPECT_EQ(run("_internal canDeleteKey \"HKCU\\Software\\Vendor\""), kKyExecStatusNormal);
    EXPECT_EQ(result(), "false");
    // Write permission has to come back, or the teardown could not remove what is inside the
    // folder.
    chmod((m_folder + "/registry").c_str(), 0700);
  }

  // Files: there, no folder, and not locked by anyone.
  WriteFileBytes(m_folder + "/file", "x");
  EXPECT_EQ(run("_internal canDeleteFile gFolder & \"/file\""), kKyExecStatusNormal);
  EXPECT_EQ(result(), "true");
  EXPECT_EQ(run("_internal canDeleteFile gFolder & \"/missing\""), kKyExecStatusNormal);
  EXPECT_EQ(result(), "false");
  EXPECT_EQ(run("_internal canDeleteFile gFolder"), kKyExecStatusNormal);
  EXPECT_EQ(result(), "false");
  int t_handle = open((m_folder + "/file").c_str(), O_RDONLY);
  ASSERT_GE(t_handle, 0);
  // A flock lock belongs to the open file description, not to the process. A second open of the
  // file in this same process therefore runs into it.
  ASSERT_EQ(flock(t_handle, LOCK_EX), 0);
  EXPECT_EQ(run("_internal canDeleteFile gFolder & \"/file\""), kKyExecStatusNormal);
  EXPECT_EQ(result(), "false");
  // Closing the only descriptor drops the lock, so the same question is answered with "true"
  // again.
  close(t_handle);
  EXPECT_EQ(run("_internal canDeleteFile gFolder & \"/file\""), kKyExecStatusNormal);
  EXPECT_EQ(result(), "true");

  // Processes: this one has its own executable loaded; nobody has a file
  // that does not exist.
  char t_self[4096];
  // readlink adds no terminator, so one byte is kept back for it. The length is checked before it
  // serves as an index, since a failure returns -1.
  ssize_t t_length = readlink("/proc/self/exe", t_self, sizeof(t_self) - 1);
  ASSERT_GT(t_length, 0);
  t_self[t_length] = '\0';
  std::string t_name = strrchr(t_self, '/') + 1;
  m_harness.setglobal("gIt", t_self);
  EXPECT_EQ(run("_internal listTasksWithModule gIt"), kKyExecStatusNormal);
  // A line is the full path, a comma and the file name, so "/a/b" would give "/a/b,b".
  std::string t_line = std::string(t_self) + "," + t_name;
  // Newlines at both ends let a whole line match wherever it stands, as other processes may be
  // listed too.
  std::string t_tasks = "\n" + result() + "\n";
  EXPECT_NE(t_tasks.find("\n" + t_line + "\n"), std::string::npos) << result();
  EXPECT_EQ(run("_internal listTasksWithModule gFolder & \"/no-such-module.so\""), kKyExecStatusNormal);
  EXPECT_EQ(result(), "");

  // No status icon: the balloon shows nothing and reports nothing.
  EXPECT_EQ(run("_internal canDeleteFile gFolder\n_internal showBalloon \"Title\" \"Text\"\n"
                "_internal bounce\n_internal bounceCancel"),
            kKyExecStatusNormal);
  // The "false" comes from the question about the folder; the three verbs after it left the result
  // untouched.
  EXPECT_EQ(result(), "false");
}

}  // namespace
