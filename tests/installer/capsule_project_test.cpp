// The installer's capsule: ".project" sections made with the capsule writer,
// read into stacks and kept start-up scripts, and every refusal with its
// text.
#include "installer/capsule_project.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/names.h"
#include "core/typed_io.h"
#include "core/variable.h"
#include "installer/capsule_writer.h"
#include "objects/dispatcher.h"
#include "objects/object_hooks.h"
#include "objects/stack.h"
#include "support/allocation_failures.h"
#include "support/capsule_steps.h"
#include "support/file_bytes.h"
#include "support/script_harness.h"

namespace {

// The four bytes of the value, lowest first, whatever the byte order of the machine: Word(16) is
// 10 00 00 00 in hexadecimal.
std::string Word(uint32_t p_value) {
  std::string t_word(4, '\0');
  for (int i = 0; i < 4; i++) t_word[i] = static_cast<char>(p_value >> (8 * i));
  return t_word;
}

// The reader works on globals: the dispatcher, the home and default stacks and the result. The
// fixture therefore builds them up and takes them down around each read, and m_state always
// belongs to the current dispatcher.
class CapsuleProjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Kyswapbytes = true;
    Kydispatcher = new KyDispatcher();
    char t_template[] = "/tmp/ky_capsule_project_XXXXXX";
    ASSERT_NE(mkdtemp(t_template), nullptr);
    m_folder = t_template;
    // Needs both the folder and the dispatcher made above, as the stack is saved through the one
    // into the other.
    m_project = StackBytes("Installer");
    m_helper = StackBytes("Helper");
  }
  void TearDown() override {
    // Freed before the dispatcher, because its project_stack points to a stack in the dispatcher's
    // list.
    KyInstallerCapsuleStateFree(m_state);
    delete Kydispatcher;
    Kydispatcher = nullptr;
    // Both may still point to stacks of the dispatcher just deleted.
    Kydefaultstack = Kyhomestack = nullptr;
    std::string t_command = "rm -rf '" + m_folder + "'";
    EXPECT_EQ(system(t_command.c_str()), 0);
  }

  // A binary stack file of an empty stack of that name.
  std::string StackBytes(const char *p_name) {
    std::unique_ptr<KyStack> t_stack(new KyStack());
    t_stack->setname(p_name);
    std::string t_path = m_folder + "/" + p_name;
    EXPECT_EQ(Kydispatcher->savestack(t_stack.get(), t_path.c_str()), kKyDispatcherFileDone);
    t_stack.reset();
    return ReadFileBytes(t_path);
  }

  // Reads with a fresh dispatcher and state; the answer, the result text.
  bool read(const std::string &p_section, const char *p_engine_path = nullptr) {
    // The same order as in TearDown: the state goes before the dispatcher its stack is listed in.
    // Without the new dispatcher, stacks of an earlier read would show up in mainstacks(), and
    // without the clearing its refusal text would show up in result().
    KyInstallerCapsuleStateFree(m_state);
    delete Kydispatcher;
    Kydefaultstack = Kyhomestack = nullptr;
    Kydispatcher = new KyDispatcher();
    Kyresult->clear();
    return KyInstallerReadCapsule(reinterpret_cast<const uint8_t *>(p_section.data()), p_section.size(), p_engine_path,
                                  m_state);
  }

  // Copies by length, so the text need not end in a NUL. An empty answer means that the read left
  // no words, which some refusals do as well.
  std::string result() const {
    if (Kyresult->getvalue().isempty()) return "";
    KyStringSlice t_text = Kyresult->getvalue().getstring();
    return std::string(t_text.chars, t_text.length);
  }

  // The list is a ring: the last stack's next() is the head again. The loop tests at its end
  // because it also starts at the head, and an empty list has a null head.
  std::vector<std::string> mainstacks() const {
    std::vector<std::string> t_names;
    KyStack *t_head = Kydispatcher->getstacks();
    if (t_head == nullptr) return t_names;
    KyStack *t_stack = t_head;
    do {
      t_names.push_back(KyNameGetCString(t_stack->getname()));
      t_stack = static_cast<KyStack *>(t_stack->next());
    } while (t_stack != t_head);
    return t_names;
  }

  // Declared first, so it is built before the other members and destroyed after them.
  KyScriptHarness m_harness;
  std::string m_folder;
  std::string m_project;
  std::string m_helper;
  // Zeroed here because it is freed before the first read fills it, and by TearDown even when
  // SetUp stopped early.
  KyInstallerCapsuleState m_state = {};
};

// One section of each accepted kind: 1 is the prologue, 3 the project stack, 6 a further stack, 8
// a start-up script, 2 the checksum and 0 the epilogue.
TEST_F(CapsuleProjectTest, LoadsTheStacksAndKeepsTheScripts) {
  // The script's length is given as 13, 12 characters and the NUL, since a string made from the
  // bare literal would stop before the NUL. The second script has none, and both must come back as
  // ended strings.
  std::string t_section = ProjectSectionOf(CapsuleOf({{1, "\x01"},
                                                {3, m_project},
                                                {6, m_helper},
                                                {8, std::string("put 1 into x\0", 13)},
                                                {8, "no NUL at the end"},
                                                {kCapsuleChecksumHere, ""},
                                                {0, ""}}));
  ASSERT_TRUE(read(t_section)) << result();
  EXPECT_EQ(result(), "");
  // An ASSERT, because the next line reads through the pointer.
  ASSERT_NE(m_state.project_stack, nullptr);
  EXPECT_STREQ(KyNameGetCString(m_state.project_stack->getname()), "Installer");
  EXPECT_EQ(Kyhomestack, m_state.project_stack);
  EXPECT_EQ(Kydefaultstack, m_state.project_stack);
  EXPECT_EQ(Kydispatcher->getstacks(), m_state.project_stack);
  EXPECT_EQ(mainstacks(), (std::vector<std::string>{"Installer", "Helper"}));
  EXPECT_TRUE(m_state.epilogue_seen);
  ASSERT_EQ(m_state.startup_scripts.count(), 2u);
  EXPECT_STREQ(m_state.startup_scripts.get(0), "put 1 into x");
  EXPECT_STREQ(m_state.startup_scripts.get(1), "no NUL at the end");

  // Neither a prologue, a checksum nor an epilogue is required.
  ASSERT_TRUE(read(ProjectSectionOf(CapsuleOf({{3, m_project}}, 0)))) << result();
  // Also shows that nothing of the first read's two scripts and epilogue is carried over.
  EXPECT_EQ(m_state.startup_scripts.count(), 0u);
  EXPECT_FALSE(m_state.epilogue_seen);
}

// The texts are compared letter by letter, spelling included, so a change of wording in the reader
// has to be made here too.
TEST_F(CapsuleProjectTest, RefusalsSayWhy) {
  // A full 16 bytes, so that the comparison is reached; the five bytes of "short" already fail in
  // the reading.
  const std::string t_bad_checksum(16, '\x5A');
  struct Case {
    std::vector<CapsuleStep> steps;
    const char *text;
  };
  // Between them the cases fix the order of a capsule: a prologue with at least one byte, one
  // project stack before any script or further stack, and nothing after the epilogue. A checksum
  // or an epilogue that comes without a project stack is refused as well.
  const Case t_cases[] = {
      {{{3, m_project}, {2, t_bad_checksum}}, "project checksum mismatch"},
      {{{3, m_project}, {2, "short"}}, "failed to read project checksum"},
      {{{1, ""}, {3, m_project}}, "failed to read project prologue"},
      {{{3, m_project}, {0, ""}, {0, ""}}, "unexpected data encountered"},
      {{{3, m_project}, {0, ""}, {1, "x"}}, "unexpected data encountered"},
      {{{3, m_project}, {5, "x"}}, "unrecognized section encountered"},
      {{{3, m_project}, {9, ""}}, "unrecognized section encountered"},
      {{{3, "KALO5500 but nothing after"}}, "failed to read project stack"},
      {{{3, "not a stack at all"}}, "failed to read project stack"},
      {{{3, m_project}, {6, "not a stack at all"}}, "failed to read auxillary stack"},
      {{{1, "x"}, {kCapsuleChecksumHere, ""}}, "missing project stack"},
      {{{1, "x"}, {0, ""}}, "missing project stack"},
      {{{8, std::string("put 1 into x\0", 13)}, {3, m_project}}, "section encountered before project stack"},
      {{{6, m_helper}, {3, m_project}}, "section encountered before project stack"},
      {{{3, m_project}, {3, m_helper}}, "second project stack encountered"},
  };
  for (const Case &t_case : t_cases) {
    EXPECT_FALSE(read(ProjectSectionOf(CapsuleOf(t_case.steps)))) << t_case.text;
    EXPECT_EQ(result(), t_case.text);
  }
}

// The digest covers the bytes before the checksum section and not that section's own header, so a
// digest taken from one capsule can be put into another with the same beginning.
TEST_F(CapsuleProjectTest, ChecksumsCoverEverythingBeforeTheirHeader) {
  // First in the capsule, a checksum is compared with 16 zero bytes.
  EXPECT_TRUE(read(ProjectSectionOf(CapsuleOf({{2, std::string(16, '\0')}, {3, m_project}})))) << result();
  // The writer's own checksum is not 16 zero bytes even when nothing precedes it, so the reader
  // refuses it in first place.
  EXPECT_FALSE(read(ProjectSectionOf(CapsuleOf({{kCapsuleChecksumHere, ""}, {3, m_project}}))));
  EXPECT_EQ(result(), "project checksum mismatch");
  // Bytes after the first 16 are skipped.
  KyCapsuleWriter *t_writer = nullptr;
  ASSERT_TRUE(KyCapsuleWriterCreate(t_writer));
  ASSERT_TRUE(KyCapsuleWriterAddSection(t_writer, 3, m_project.data(), static_cast<uint32_t>(m_project.size())));
  ASSERT_TRUE(KyCapsuleWriterAddChecksum(t_writer));
  uint32_t t_length = 0;
  const uint8_t *t_stream = KyCapsuleWriterGetStream(t_writer, t_length);
  // The checksum was added last, so its digest is the final 16 bytes of the stream. It is copied
  // out before the writer that supplied the pointer is destroyed.
  std::string t_digest(reinterpret_cast<const char *>(t_stream) + t_length - 16, 16);
  KyCapsuleWriterDestroy(t_writer);
  // This checksum section is 20 bytes long, yet its digest still matches, because the only bytes
  // it covers are those of the project stack's section.
  EXPECT_TRUE(read(ProjectSectionOf(CapsuleOf({{3, m_project}, {2, t_digest + "1234"}})))) << result();
  // A project stack changed after packing no longer matches.
  std::string t_changed = m_project;
  // Flips one bit and keeps the length. Only the refusal is checked below, not its text, as the
  // damaged stack might already fail to load before the checksum is reached.
  t_changed[t_changed.size() - 2] ^= 1;
  EXPECT_FALSE(read(ProjectSectionOf(CapsuleOf({{3, t_changed}, {2, t_digest}}))));
}

// The section starts with a four-byte word that is checked against the section's real length
// before the capsule is read, so these refusals share one text.
TEST_F(CapsuleProjectTest, TheSectionWordMustFitTheSection) {
  std::string t_capsule = CapsuleOf({{3, m_project}});
  std::string t_good = ProjectSectionOf(t_capsule);
  struct Case {
    const char *what;
    std::string section;
  };
  // "abc" is too short to hold the word at all. 0xFFFFFFFF marks the split form, which needs 4096
  // bytes, and the last case has only 4004.
  const Case t_cases[] = {
      {"three bytes", "abc"},
      {"a word of 16", Word(16) + t_capsule},
      {"a word of 0", Word(0) + t_capsule},
      {"a word past the section", Word(static_cast<uint32_t>(t_good.size()) + 4) + t_capsule},
      {"a split section under 4096 bytes", Word(0xFFFFFFFFu) + std::string(4000, '\0')},
  };
  for (const Case &t_case : t_cases) {
    EXPECT_FALSE(read(t_case.section)) << t_case.what;
    EXPECT_EQ(result(), "installer corrupted") << t_case.what;
  }
  EXPECT_FALSE(KyInstallerReadCapsule(nullptr, 0, nullptr, m_state));
  EXPECT_EQ(result(), "installer corrupted");
  // A word short of the capsule cuts it.
  EXPECT_FALSE(read(Word(static_cast<uint32_t>(t_good.size()) - 8) + t_capsule));
  // Bytes after the capsule in the section are not read.
  EXPECT_TRUE(read(t_good + std::string(100, '\x77'))) << result();
}

// In the split form the section holds the first part of the capsule and a file named after the
// engine path, with ".dat" added, holds the rest.
TEST_F(CapsuleProjectTest, SplitFormReadsTheDatFile) {
  // Stored, so the capsule is long enough to split and the .dat holds bytes.
  std::string t_capsule = CapsuleOf({{1, std::string(6000, '\x01')}, {3, m_project}, {kCapsuleChecksumHere, ""}}, 0);
  KyOwnedBlock<uint8_t> t_section;
  KyOwnedBlock<uint8_t> t_dat;
  uint32_t t_dat_length = 0;
  ASSERT_TRUE(KyCapsuleMakeSplitProject(reinterpret_cast<const uint8_t *>(t_capsule.data()),
                                        static_cast<uint32_t>(t_capsule.size()), t_section, t_dat, t_dat_length));
  // The section is copied at its fixed size, as the call returns a length for the .dat part only.
  std::string t_split(reinterpret_cast<char *>(t_section.get()), kKyCapsuleSplitSectionSize);
  std::string t_dat_bytes(reinterpret_cast<char *>(t_dat.get()), t_dat_length);
  t_section.reset();
  t_dat.reset();
  // The uncompressed prologue of 6000 bytes alone is more than a section of 4096 bytes can hold,
  // so some of it must land here. The damage done below needs these bytes.
  ASSERT_GT(t_dat_length, 0u);
  // Only a path: no engine file is made, because the reader needs just the .dat beside it.
  std::string t_engine = m_folder + "/setup";
  WriteFileBytes(t_engine + ".dat", t_dat_bytes);
  ASSERT_TRUE(read(t_split, t_engine.c_str())) << result();
  EXPECT_STREQ(KyNameGetCString(m_state.project_stack->getname()), "Installer");

  // A section longer than 4096 bytes: only the first 4096 count.
  EXPECT_TRUE(read(t_split + "more", t_engine.c_str())) << result();

  // A damaged .dat fails the checksum; a missing one leaves no words.
  std::string t_damaged = t_dat_bytes;
  // The flipped bit upsets no section header, so the reader gets as far as the checksum, and that
  // is what refuses the capsule.
  t_damaged[10] ^= 1;
  WriteFileBytes(t_engine + ".dat", t_damaged);
  EXPECT_FALSE(read(t_split, t_engine.c_str()));
  EXPECT_EQ(result(), "project checksum mismatch");
  unlink((t_engine + ".dat").c_str());
  EXPECT_FALSE(read(t_split, t_engine.c_str()));
  EXPECT_EQ(result(), "");
  // Without an engine path there is no .dat to look for, and the read ends as it does with a
  // missing file.
  EXPECT_FALSE(read(t_split, nullptr));
  EXPECT_EQ(result(), "");
}

// With any allocation failing the read fails, whatever it had loaded by then;
// the dispatcher that holds it is dropped with it.
TEST_F(CapsuleProjectTest, EveryFailedAllocationFailsTheRead) {
  // Holds each kind of section, so that the failures strike the loading of stacks, the keeping of
  // scripts and the checksum alike.
  const std::string t_section = ProjectSectionOf(CapsuleOf({{1, "\x01"},
                                                            {3, m_project},
                                                            {6, m_helper},
                                                            {8, std::string("put 1 into x\0", 13)},
                                                            {kCapsuleChecksumHere, ""},
                                                            {0, ""}}));
  long t_allocations = KyForEachAllocationFailure([&](KyAllocationFailureStep &x_step) {
    // The steps of read() are repeated here instead of calling it, so that the new dispatcher is
    // made outside run() and only the reading itself meets failing allocations.
    KyInstallerCapsuleStateFree(m_state);
    delete Kydispatcher;
    Kydefaultstack = Kyhomestack = nullptr;
    Kydispatcher = new KyDispatcher();
    bool t_ok = x_step.run([&] {
      return KyInstallerReadCapsule(reinterpret_cast<const uint8_t *>(t_section.data()), t_section.size(), nullptr,
                                    m_state);
    });
    // After a failure the dispatcher may hold some of the stacks, so its contents are checked only
    // when the read succeeded. The next step or TearDown drops what was loaded.
    if (t_ok) {
      EXPECT_EQ(mainstacks(), (std::vector<std::string>{"Installer", "Helper"}));
      EXPECT_EQ(m_state.startup_scripts.count(), 1u);
    }
    return t_ok;
  });
  // A low count would mean that the failures hardly reached the reader and that the steps above
  // showed little.
  EXPECT_GT(t_allocations, 20);
}

}  // namespace
