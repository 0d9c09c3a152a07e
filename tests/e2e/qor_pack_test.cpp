// qor-pack run as a process: its refusals and exit codes, and what the
// installers it writes carry (read back here through the section finder and
// the capsule reader).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/names.h"
#include "core/typed_io.h"
#include "core/variable.h"
#include "installer/capsule_project.h"
#include "installer/payload_archive.h"
#include "objects/dispatcher.h"
#include "objects/object_hooks.h"
#include "objects/stack.h"
#include "platform/host/elf_sections.h"
#include "support/file_bytes.h"
#include "support/process_run.h"
#include "support/script_harness.h"
#include "support/zip_builder.h"

namespace {

using Outcome = ProcessOutcome;

// qor-pack is looked for beside the qor program: a path of "build/qor" gives "build/qor-pack", and
// one without a slash gives "./qor-pack".
std::string PackPath() {
  std::string t_qor = KY_QOR_PATH;
  size_t t_slash = t_qor.rfind('/');
  return (t_slash == std::string::npos ? std::string(".") : t_qor.substr(0, t_slash)) + "/qor-pack";
}

Outcome RunPack(const std::vector<std::string> &p_arguments) {
  return RunProcess(PackPath(), p_arguments);
}

class QorPackTest : public ::testing::Test {
 protected:
  // Inputs are written afresh for each test. The payload tree covers a long file, a nested one and
  // an empty one, three files in all. In broken.txt the second line ends after its plus sign, so
  // the parse error falls at column 8, just past the line's seven characters.
  void SetUp() override {
    char t_template[] = "/tmp/ky_qor_pack_XXXXXX";
    ASSERT_NE(mkdtemp(t_template), nullptr);
    m_folder = t_template;
    WriteFileBytes(path("installer.ky"), "script \"Installer\"\non startUp\n  put 1 into x\nend startUp\n");
    WriteFileBytes(path("helper.ky"), "script \"Helper\"\non help\nend help\n");
    WriteFileBytes(path("start.txt"), "put 2 into y\n");
    WriteFileBytes(path("plain.txt"), "just some text\n");
    WriteFileBytes(path("broken.txt"), "put 2 into y\nput 1 +\n");
    ASSERT_EQ(mkdir(path("payload").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(path("payload/docs").c_str(), 0755), 0);
    WriteFileBytes(path("payload/readme.txt"), std::string(20000, 'r'));
    WriteFileBytes(path("payload/docs/a"), "x");
    WriteFileBytes(path("payload/b"), "");
    ASSERT_EQ(mkdir(path("empty").c_str(), 0755), 0);
  }
  void TearDown() override {
    std::string t_command = "rm -rf '" + m_folder + "'";
    EXPECT_EQ(system(t_command.c_str()), 0);
  }
  std::string path(const std::string &p_name) const { return m_folder + "/" + p_name; }

  std::string m_folder;
};

// A bad command line exits with 2, apart from the 1 used for bad input. The complaint must be the
// whole first line of standard error, with the usage text after it. Asking for help is no error:
// the usage goes to standard output with status 0.
TEST_F(QorPackTest, BadCommandLinesExitWithTwo) {
  struct Case {
    std::vector<std::string> arguments;
    const char *message;
  };
  const std::string t_stack = path("installer.ky");
  const Case t_cases[] = {
      {{}, "no stack file given"},
      {{"-o", path("out")}, "no stack file given"},
      {{t_stack}, "no output file given (-o OUTPUT)"},
      {{t_stack, "-o"}, "missing value for -o"},
      {{"--aux"}, "missing value for --aux"},
      {{"--frobnicate", t_stack, "-o", path("out")}, "unknown option '--frobnicate'"},
      {{t_stack, t_stack, "-o", path("out")}, "more than one stack file given"},
      {{"--startup", "a", "--startup", "b", t_stack, "-o", path("out")}, "--startup given twice"},
      {{"-o", "", t_stack}, "empty value for -o"},
  };
  for (const Case &t_case : t_cases) {
    Outcome t_outcome = RunPack(t_case.arguments);
    EXPECT_EQ(t_outcome.status, 2) << t_case.message;
    EXPECT_EQ(t_outcome.err.substr(0, t_outcome.err.find('\n')), std::string("qor-pack: ") + t_case.message);
    EXPECT_NE(t_outcome.err.find("usage: qor-pack"), std::string::npos);
  }
  Outcome t_help = RunPack({"--help"});
  EXPECT_EQ(t_help.status, 0);
  EXPECT_EQ(t_help.out.substr(0, 15), "usage: qor-pack");
}

// Each refusal has to name the input at fault, exit with 1 and leave nothing at the output path.
TEST_F(QorPackTest, MissingOrUnusableInputExitsWithOne) {
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  const std::string t_stack = path("installer.ky"), t_out = path("out");
  // The harmless item comes first, so a check of the first name alone would let this archive
  // through.
  WriteFileBytes(path("climbs.zip"), ZipArchive({{"fine.txt", "a"}, {"../x", "b"}}));
  // This name does not start with "..": sub goes one level down, the first ".." returns to the
  // folder and the second leaves it.
  WriteFileBytes(path("climbs-later.zip"), ZipArchive({{"sub/../../x", "b"}}));
  WriteFileBytes(path("absolute.zip"), ZipArchive({{"/tmp/x", "b"}}));
  const Case t_cases[] = {
      {{"-o", t_out, path("none.ky")}, "cannot open '" + path("none.ky") + "': No such file or directory"},
      {{"-o", t_out, path("payload")}, "cannot read '" + path("payload") + "': Is a directory"},
      {{"-o", t_out, path("plain.txt")}, "'" + path("plain.txt") + "': file is not a stack"},
      {{"--aux", path("none.ky"), "-o", t_out, t_stack}, "cannot open '" + path("none.ky") + "'"},
      {{"--startup", path("none.txt"), "-o", t_out, t_stack}, "cannot open '" + path("none.txt") + "'"},
      // The installer would run it without a word: its lines are the file's.
      {{"--startup", path("broken.txt"), "-o", t_out, t_stack},
       "'" + path("broken.txt") + "': parse error 114 at line 2, column 8"},
      {{"--payload", path("none"), "-o", t_out, t_stack}, "cannot open '" + path("none") + "'"},
      {{"--payload", path("plain.txt"), "-o", t_out, t_stack},
       "'" + path("plain.txt") + "' is neither a folder nor a ZIP archive"},
      {{"--payload", path("empty"), "-o", t_out, t_stack}, "payload folder '" + path("empty") + "' holds no files"},
      // Names that would put an item outside the folder it is installed in.
      {{"--payload", path("climbs.zip"), "-o", t_out, t_stack},
       "'" + path("climbs.zip") + "': the item '../x' would be written outside the installer's folder"},
      {{"--payload", path("climbs-later.zip"), "-o", t_out, t_stack},
       "'" + path("climbs-later.zip") + "': the item 'sub/../../x' would be written outside the installer's folder"},
      {{"--payload", path("absolute.zip"), "-o", t_out, t_stack},
       "'" + path("absolute.zip") + "': the item '/tmp/x' would be written outside the installer's folder"},
      {{"--runtime", path("none"), "-o", t_out, t_stack}, "runtime: cannot open '" + path("none") + "'"},
      {{"--runtime", path("plain.txt"), "-o", t_out, t_stack},
       "runtime '" + path("plain.txt") + "': not an ELF file of this machine"},
      {{"-o", path("no/such/folder/out"), t_stack}, "cannot create '" + path("no/such/folder/out") + "'"},
  };
  for (const Case &t_case : t_cases) {
    Outcome t_outcome = RunPack(t_case.arguments);
    EXPECT_EQ(t_outcome.status, 1) << t_case.message;
    // The 10 is the length of "qor-pack: ". Only the start of the text is compared, because some
    // cases leave out the system's reason that follows the path.
    EXPECT_EQ(t_outcome.err.substr(0, 10 + t_case.message.size()), "qor-pack: " + t_case.message) << t_outcome.err;
    // The cases share one output path, so a file left by an earlier refusal would fail the later
    // ones as well.
    EXPECT_NE(access(t_out.c_str(), F_OK), 0) << t_case.message;
  }
}

// The installer's capsule read back in this process, as the runtime would.
class PackedCapsule {
 public:
  // The harness is a member, so it is set up before this body creates the dispatcher and torn down
  // after the destructor body has deleted it. The dispatcher is a global, so only one
  // PackedCapsule may exist at a time; the tests use inner blocks to end one before making the
  // next.
  PackedCapsule() {
    Kyswapbytes = true;
    Kydispatcher = new KyDispatcher();
  }
  // The state is released while the dispatcher still exists. The default and home stacks are
  // cleared too, so that the next instance does not start with pointers left by this one.
  ~PackedCapsule() {
    KyInstallerCapsuleStateFree(m_state);
    delete Kydispatcher;
    Kydispatcher = nullptr;
    Kydefaultstack = Kyhomestack = nullptr;
  }
  // False with the result's text when it does not read.
  bool read(const std::string &p_installer, std::string &r_why) {
    // The installer's path goes along with the mapped bytes because a split capsule also needs the
    // .dat file beside it. When reading fails without a result, r_why stays as the caller passed
    // it.
    KyHostElfSection t_section;
    if (!KyHostElfSectionMap(p_installer.c_str(), ".project", t_section)) {
      r_why = "no .project section";
      return false;
    }
    bool t_read = KyInstallerReadCapsule(t_section.bytes, t_section.length, p_installer.c_str(), m_state);
    KyHostElfSectionUnmap(t_section);
    if (!t_read && !Kyresult->getvalue().isempty()) {
      KyStringSlice t_text = Kyresult->getvalue().getstring();
      r_why.assign(t_text.chars, t_text.length);
    }
    return t_read;
  }
  std::vector<std::string> mainstacks() const {
    std::vector<std::string> t_names;
    // The stacks form a ring, so the walk ends on coming back to the head; an empty list is a null
    // head and gives no names.
    KyStack *t_head = Kydispatcher->getstacks();
    KyStack *t_stack = t_head;
    while (t_stack != nullptr) {
      t_names.push_back(KyNameGetCString(t_stack->getname()));
      t_stack = static_cast<KyStack *>(t_stack->next());
      if (t_stack == t_head) break;
    }
    return t_names;
  }
  const KyInstallerCapsuleState &state() const { return m_state; }

 private:
  KyScriptHarness m_harness;
  KyInstallerCapsuleState m_state = {};
};

// Reads a little-endian number from its last byte down: 04 03 02 01 becomes 0x01020304. The cast
// keeps a byte of 0x80 or more from being sign-extended. The caller must make sure that four bytes
// are there.
uint32_t U32(const std::string &p_bytes, size_t p_at) {
  uint32_t t_value = 0;
  for (int i = 3; i >= 0; i--) t_value = t_value << 8 | uint8_t(p_bytes[p_at + i]);
  return t_value;
}

std::string SectionBytes(const std::string &p_file, const char *p_name) {
  KyHostElfSection t_section;
  // The marker tells a section that is absent from one that is present but empty.
  if (!KyHostElfSectionMap(p_file.c_str(), p_name, t_section)) return "<none>";
  std::string t_bytes(reinterpret_cast<const char *>(t_section.bytes), t_section.length);
  KyHostElfSectionUnmap(t_section);
  return t_bytes;
}

TEST_F(QorPackTest, AnInstallerCarriesItsProjectAndPayload) {
  std::string t_out = path("setup");
  Outcome t_outcome = RunPack({"--aux", path("helper.ky"), "--startup", path("start.txt"), "--payload", path("payload"),
                               "-o", t_out, path("installer.ky")});
  ASSERT_EQ(t_outcome.status, 0) << t_outcome.err;
  EXPECT_EQ(t_outcome.err, "");
  struct stat t_status;
  ASSERT_EQ(stat(t_out.c_str(), &t_status), 0);
  // The mask includes the set-id and sticky bits, so those must be off as well.
  EXPECT_EQ(t_status.st_mode & 07777, 0755u);
  // Without --split everything is in the one file.
  EXPECT_NE(access((t_out + ".dat").c_str(), F_OK), 0);

  {
    PackedCapsule t_capsule;
    std::string t_why;
    ASSERT_TRUE(t_capsule.read(t_out, t_why)) << t_why;
    EXPECT_EQ(t_capsule.mainstacks(), (std::vector<std::string>{"Installer", "Helper"}));
    // The script starts after the file's first line, which only names the stack.
    EXPECT_STREQ(t_capsule.state().project_stack->getscript(), "on startUp\n  put 1 into x\nend startUp\n");
    ASSERT_EQ(t_capsule.state().startup_scripts.count(), 1u);
    EXPECT_STREQ(t_capsule.state().startup_scripts.get(0), "put 2 into y\n");
    EXPECT_TRUE(t_capsule.state().epilogue_seen);
  }

  // The payload: its size, then a ZIP archive ending in its end record.
  std::string t_payload = SectionBytes(t_out, ".payload");
  // 26 is the 4-byte size plus the 22 bytes of a ZIP end record without a comment, so the offsets
  // below stay inside the string.
  ASSERT_GT(t_payload.size(), 26u);
  uint32_t t_size = U32(t_payload, 0);
  ASSERT_EQ(t_size, t_payload.size() - 4);
  EXPECT_EQ(t_payload.substr(4 + t_size - 22, 4), "PK\x05\x06");
  // The end record holds its entry count as two bytes at offset 8; the low byte is enough for
  // three files.
  EXPECT_EQ(t_payload[4 + t_size - 22 + 8], 3);  // three files
  // The installer's own payload reader takes it as it is.
  KyPayloadArchive *t_archive = nullptr;
  ASSERT_TRUE(
      KyPayloadArchiveOpenSection(reinterpret_cast<const uint8_t *>(t_payload.data()), t_payload.size(), t_archive))
      << Kypayloaderror;
  std::vector<std::string> t_names;
  EXPECT_TRUE(KyPayloadArchiveList(
      t_archive,
      [](void *p_names, const char *p_name) {
        static_cast<std::vector<std::string> *>(p_names)->push_back(p_name);
        return true;
      },
      &t_names));
  // The names come in sorted order, not the order the fixture wrote them, and the folder docs has
  // no item of its own.
  EXPECT_EQ(t_names, (std::vector<std::string>{"b", "docs/a", "readme.txt"}));
  for (const char *t_name : {"b", "docs/a", "readme.txt"}) {
    uint8_t *t_bytes = nullptr;
    uint32_t t_count = 0;
    ASSERT_TRUE(KyPayloadArchiveExtractToMemory(t_archive, t_name, t_bytes, t_count)) << t_name;
    // The file b is empty, so its bytes may be a null pointer, which must not be handed to
    // std::string. The extracted buffer belongs to the caller and is freed below.
    EXPECT_TRUE(std::string(t_bytes != nullptr ? reinterpret_cast<char *>(t_bytes) : "", t_count) ==
                ReadFileBytes(path("payload/") + t_name));
    KyMemoryFree(t_bytes);
  }
  KyPayloadArchiveClose(t_archive);

  // A ZIP file goes in byte for byte; packing over an installer replaces
  // what it carried.
  std::string t_zip = t_payload.substr(4);
  WriteFileBytes(path("given.zip"), t_zip);
  std::string t_again = path("again");
  // The installer made above serves as the runtime, so it already has a project and a payload. The
  // result must hold Helper alone and no start-up script, which shows that the old project was
  // replaced, not added to.
  t_outcome = RunPack({"--runtime", t_out, "--payload", path("given.zip"), "-o", t_again, path("helper.ky")});
  ASSERT_EQ(t_outcome.status, 0) << t_outcome.err;
  EXPECT_TRUE(SectionBytes(t_again, ".payload").substr(4) == t_zip);
  PackedCapsule t_capsule;
  std::string t_why;
  ASSERT_TRUE(t_capsule.read(t_again, t_why)) << t_why;
  EXPECT_EQ(t_capsule.mainstacks(), (std::vector<std::string>{"Helper"}));
  EXPECT_EQ(t_capsule.state().startup_scripts.count(), 0u);
}

TEST_F(QorPackTest, TheSplitFormPutsTheBulkInTheDatFile) {
  // A project too small to split is made large enough.
  std::string t_small = path("small");
  Outcome t_outcome = RunPack({"--split", "-o", t_small, path("helper.ky")});
  ASSERT_EQ(t_outcome.status, 0) << t_outcome.err;
  // The section is 4096 bytes although the helper stack is only a few lines, and no payload
  // section exists because none was given.
  EXPECT_EQ(SectionBytes(t_small, ".project").size(), 4096u);
  EXPECT_EQ(SectionBytes(t_small, ".project").substr(0, 4), std::string(4, '\xFF'));
  EXPECT_EQ(SectionBytes(t_small, ".payload"), "<none>");
  {
    PackedCapsule t_capsule;
    std::string t_why;
    EXPECT_TRUE(t_capsule.read(t_small, t_why)) << t_why;
  }

  // A large start-up script: most of it lands in the .dat file.
  std::string t_script;
  // The lines differ in both value and variable: i = 1 gives "put 7919 into v1", and i = 13 gives
  // 102947 % 100003, so "put 2944 into v13".
  for (int i = 0; i < 3000; i++)
    t_script += "put " + std::to_string(i * 7919 % 100003) + " into v" + std::to_string(i) + "\n";
  WriteFileBytes(path("big.txt"), t_script);
  std::string t_out = path("split");
  t_outcome = RunPack({"--split", "--startup", path("big.txt"), "-o", t_out, path("installer.ky")});
  ASSERT_EQ(t_outcome.status, 0) << t_outcome.err;
  EXPECT_GT(ReadFileBytes(t_out + ".dat").size(), 1000u);
  {
    PackedCapsule t_capsule;
    std::string t_why;
    ASSERT_TRUE(t_capsule.read(t_out, t_why)) << t_why;
    ASSERT_EQ(t_capsule.state().startup_scripts.count(), 1u);
    // The whole script is compared, so a piece lost or reordered between the two files would show.
    EXPECT_EQ(t_capsule.state().startup_scripts.get(0), t_script);
  }
  // Without its .dat file the installer cannot read its capsule.
  ASSERT_EQ(unlink((t_out + ".dat").c_str()), 0);
  PackedCapsule t_capsule;
  std::string t_why;
  EXPECT_FALSE(t_capsule.read(t_out, t_why));
  // An empty reason means that the section itself was found, since otherwise read would have said
  // "no .project section", and that the capsule reader failed without setting a result.
  EXPECT_EQ(t_why, "");
}

// A payload folder may hold what no installer can carry: a link to nothing
// is named on standard error and left out, and the rest is packed.
TEST_F(QorPackTest, ALinkToNothingIsReportedAndSkipped) {
  // The link sits in a subfolder, so the warning has to give the path below the payload folder
  // too.
  ASSERT_EQ(symlink(path("payload/gone").c_str(), path("payload/docs/dangling").c_str()), 0);
  Outcome t_outcome = RunPack({"--payload", path("payload"), "-o", path("setup"), path("installer.ky")});
  ASSERT_EQ(t_outcome.status, 0) << t_outcome.err;
  // The comparison is exact, so the skipped link is the only thing reported, and the status above
  // stays 0.
  EXPECT_EQ(t_outcome.err, "qor-pack: skipping the link '" + path("payload/docs/dangling") +
                               "': No such file or directory\n");
  std::string t_payload = SectionBytes(path("setup"), ".payload");
  KyPayloadArchive *t_archive = nullptr;
  ASSERT_TRUE(
      KyPayloadArchiveOpenSection(reinterpret_cast<const uint8_t *>(t_payload.data()), t_payload.size(), t_archive))
      << Kypayloaderror;
  std::vector<std::string> t_names;
  // The names are copied out of the archive's items before it is closed. The dangling link must
  // not appear among them, not even as an empty item.
  for (uint32_t i = 0; i < t_archive->itemcount; i++) t_names.push_back(t_archive->items[i].name.get());
  KyPayloadArchiveClose(t_archive);
  EXPECT_EQ(t_names, (std::vector<std::string>{"b", "docs/a", "readme.txt"}));
}

}  // namespace
