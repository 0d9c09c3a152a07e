// Installers made by qor-pack and run as processes without a user interface:
// their exit codes, what they print and the files they write, the split
// form with and without its ".dat" file, and damaged capsules.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/host/elf_sections.h"
#include "support/extracting_installer.h"
#include "support/file_bytes.h"
#include "support/zip_builder.h"

extern char **environ;

namespace {

struct Outcome {
  int status;  // the exit status, -1 when it did not exit normally
  std::string out;
  std::string err;
};

std::string FolderOf(const std::string &p_path) {
  size_t t_slash = p_path.rfind('/');
  return t_slash == std::string::npos ? std::string(".") : p_path.substr(0, t_slash);
}

std::string PackPath() { return FolderOf(KY_QOR_PATH) + "/qor-pack"; }

std::string ExamplePath() { return FolderOf(FolderOf(KY_TEST_DATA_DIR)) + "/examples/hello"; }

// Output goes to files, so a chatty installer cannot fill a pipe.
Outcome RunProgram(const std::string &p_program, const std::vector<std::string> &p_arguments,
                   const std::string &p_scratch) {
  std::vector<std::string> t_strings = {p_program};
  t_strings.insert(t_strings.end(), p_arguments.begin(), p_arguments.end());
  std::vector<char *> t_argv;
  for (std::string &t_string : t_strings) t_argv.push_back(&t_string[0]);
  t_argv.push_back(nullptr);
  std::string t_out = p_scratch + "/stdout", t_err = p_scratch + "/stderr";
  posix_spawn_file_actions_t t_actions;
  posix_spawn_file_actions_init(&t_actions);
  posix_spawn_file_actions_addopen(&t_actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&t_actions, 1, t_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&t_actions, 2, t_err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t t_pid;
  int t_spawned = posix_spawn(&t_pid, p_program.c_str(), &t_actions, nullptr, t_argv.data(), environ);
  posix_spawn_file_actions_destroy(&t_actions);
  Outcome t_outcome = {-1, "", ""};
  if (t_spawned != 0) {
    ADD_FAILURE() << "cannot run " << p_program;
    return t_outcome;
  }
  int t_status = 0;
  waitpid(t_pid, &t_status, 0);
  if (WIFEXITED(t_status)) t_outcome.status = WEXITSTATUS(t_status);
  t_outcome.out = ReadFileBytes(t_out);
  t_outcome.err = ReadFileBytes(t_err);
  return t_outcome;
}

class InstallerE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FileExists(PackPath())) << PackPath() << " is not built (build the qor-pack target)";
    char t_template[] = "/tmp/ky_installer_e2e_XXXXXX";
    ASSERT_NE(mkdtemp(t_template), nullptr);
    m_folder = t_template;
    WriteFileBytes(path("installer.ky"), kExtractingInstallerScript);
    ASSERT_EQ(mkdir(path("payload").c_str(), 0755), 0);
    WriteFileBytes(path("payload/a.txt"), "alpha\n");
    WriteFileBytes(path("payload/b.bin"), std::string(100000, 'b'));
    ASSERT_EQ(mkdir(path("target").c_str(), 0755), 0);
  }
  void TearDown() override {
    std::string t_command = "rm -rf '" + m_folder + "'";
    EXPECT_EQ(system(t_command.c_str()), 0);
  }

  std::string path(const std::string &p_name) const { return m_folder + "/" + p_name; }

  void pack(const std::vector<std::string> &p_arguments) {
    Outcome t_packed = RunProgram(PackPath(), p_arguments, m_folder);
    ASSERT_EQ(t_packed.status, 0) << t_packed.err;
  }

  std::string m_folder;
};

TEST_F(InstallerE2eTest, AnInstallerWritesItsPayloadAndExitsWithItsCode) {
  pack({"--payload", path("payload"), "-o", path("setup"), path("installer.ky")});
  Outcome t_run = RunProgram(path("setup"), {"-ui", path("target"), "3"}, m_folder);
  EXPECT_EQ(t_run.status, 3) << t_run.err;
  EXPECT_EQ(t_run.err, "");
  EXPECT_EQ(t_run.out, "a.txt 6/6\nb.bin 65536/100000\nb.bin 100000/100000\ndone\n");
  EXPECT_EQ(ReadFileBytes(path("target/a.txt")), "alpha\n");
  EXPECT_EQ(ReadFileBytes(path("target/b.bin")), std::string(100000, 'b'));

  Outcome t_zero = RunProgram(path("setup"), {"-ui", path("target"), "0"}, m_folder);
  EXPECT_EQ(t_zero.status, 0) << t_zero.err;
}

// Without a user interface nothing can reach the open stack, so a script
// that stops without quit ends the program; a failure it left unhandled
// makes the exit status 1.
TEST_F(InstallerE2eTest, AnInstallerThatEndsWithoutQuitStops) {
  struct Case {
    const char *script;
    int status;
    const char *err;
  } const t_cases[] = {
      {"script \"Ends\"\non startUp\n  put \"ran\"\nend startUp\n", 0, ""},
      {"script \"Fails\"\non startUp\n  put \"ran\"\n  put 1 / zero() into x\nend startUp\n", 1,
       "Script execution error at line 3"},
  };
  for (const Case &t_case : t_cases) {
    WriteFileBytes(path("ends.ky"), t_case.script);
    pack({"-o", path("ends"), path("ends.ky")});
    Outcome t_run = RunProgram(path("ends"), {"-ui"}, m_folder);
    EXPECT_EQ(t_run.status, t_case.status) << t_case.script << t_run.err;
    EXPECT_EQ(t_run.out, "ran\n");
    EXPECT_NE(t_run.err.find(t_case.err), std::string::npos) << t_run.err;
  }
}

TEST_F(InstallerE2eTest, TheSplitFormNeedsItsDatFile) {
  pack({"--split", "--payload", path("payload"), "-o", path("split"), path("installer.ky")});
  ASSERT_TRUE(FileExists(path("split.dat")));
  Outcome t_run = RunProgram(path("split"), {"-ui", path("target"), "0"}, m_folder);
  EXPECT_EQ(t_run.status, 0) << t_run.err;
  EXPECT_EQ(ReadFileBytes(path("target/a.txt")), "alpha\n");

  ASSERT_EQ(unlink(path("split.dat").c_str()), 0);
  Outcome t_missing = RunProgram(path("split"), {"-ui", path("target"), "0"}, m_folder);
  EXPECT_EQ(t_missing.status, 255);
  EXPECT_EQ(t_missing.err, "Initialization Error: unknown reason\n");
  EXPECT_EQ(t_missing.out, "");
}

TEST_F(InstallerE2eTest, DamagedInstallersAreRefusedAtStart) {
  pack({"-o", path("setup"), path("installer.ky")});
  std::string t_image = ReadFileBytes(path("setup"));
  uint64_t t_offset = 0, t_length = 0;
  ASSERT_TRUE(KyHostElfFindSectionInImage(reinterpret_cast<const uint8_t *>(t_image.data()), t_image.size(), ".project",
                                          t_offset, t_length));
  ASSERT_GT(t_length, 64u);

  // A length word of 16 or less.
  std::string t_short = t_image;
  t_short.replace(t_offset, 4, std::string("\x10\0\0\0", 4));
  WriteFileBytes(path("short"), t_short);
  chmod(path("short").c_str(), 0755);
  Outcome t_run = RunProgram(path("short"), {"-ui"}, m_folder);
  EXPECT_EQ(t_run.status, 255);
  EXPECT_EQ(t_run.err, "Initialization Error: installer corrupted\n");

  // Damaged compressed bytes: the inflater or the checksum notices.
  std::string t_damaged = t_image;
  for (uint64_t i = 8; i < t_length - 8; i += 7)
    t_damaged[t_offset + i] = static_cast<char>(t_damaged[t_offset + i] ^ 0x5A);
  WriteFileBytes(path("damaged"), t_damaged);
  chmod(path("damaged").c_str(), 0755);
  t_run = RunProgram(path("damaged"), {"-ui"}, m_folder);
  EXPECT_EQ(t_run.status, 255);
  EXPECT_EQ(t_run.err.rfind("Initialization Error: ", 0), 0u) << t_run.err;
  EXPECT_EQ(t_run.out, "");

  // The bare runtime carries no capsule at all.
  t_run = RunProgram(KY_QOR_PATH, {"-ui"}, m_folder);
  EXPECT_EQ(t_run.status, 255);
  EXPECT_EQ(t_run.err, "Initialization Error: installer corrupted\n");
}

// A triple whose extra bytes cannot fit is skipped, with its seek, and the
// build goes on with the next one.
TEST_F(InstallerE2eTest, APatchSkipsExtraBytesThatDoNotFit) {
  auto Big = [](uint32_t p_value) {
    return std::string{char(p_value >> 24), char(p_value >> 16), char(p_value >> 8), char(p_value)};
  };
  const std::string t_patch = Big(24) + Big(3) + Big(0) + Big(3) + Big(0) + Big(100) + Big(5) + Big(3) + Big(0) +
                              Big(0) + std::string(3, '\0');
  WriteFileBytes(path("payload/base.txt"), "ABCDEFGHIJ");
  WriteFileBytes(path("payload/fix.patch"), t_patch);
  WriteFileBytes(path("patcher.ky"),
                 "script \"Patcher\"\non startUp\n  _internal payload open\n"
                 "  _internal payload patch \"fix.patch\" to \"base.txt\" into $1\n"
                 "  put \"[\" & the result & \"]\"\n  quit 0\nend startUp\n");
  pack({"--payload", path("payload"), "-o", path("patcher"), path("patcher.ky")});
  Outcome t_run = RunProgram(path("patcher"), {"-ui", path("target/new.txt")}, m_folder);
  EXPECT_EQ(t_run.status, 0) << t_run.err;
  EXPECT_EQ(t_run.out, "[]\n");
  EXPECT_EQ(ReadFileBytes(path("target/new.txt")), "ABC");
}

TEST_F(InstallerE2eTest, TheHelloExampleInstallsItsFolders) {
  std::string t_example = ExamplePath();
  ASSERT_TRUE(FileExists(t_example + "/hello.ky")) << t_example;
  pack({"--startup", t_example + "/startup.txt", "--payload", t_example + "/payload", "-o", path("hello"),
        t_example + "/hello.ky"});
  Outcome t_run = RunProgram(path("hello"), {"-ui", path("target/hello")}, m_folder);
  EXPECT_EQ(t_run.status, 0) << t_run.err;
  EXPECT_EQ(t_run.err, "");
  const char *t_items[] = {"readme.txt", "docs/guide.txt", "docs/notes/changes.txt"};
  for (const char *t_item : t_items) {
    std::string t_source = ReadFileBytes(t_example + "/payload/" + t_item);
    EXPECT_EQ(ReadFileBytes(path("target/hello/") + t_item), t_source) << t_item;
    std::string t_line = std::string("  ") + t_item + ": " + std::to_string(t_source.size()) + " of " +
                         std::to_string(t_source.size()) + " bytes\n";
    EXPECT_NE(t_run.out.find(t_line), std::string::npos) << t_run.out;
  }
  EXPECT_EQ(t_run.out.rfind("hello: unpacking the Hello installer\n", 0), 0u) << t_run.out;
  EXPECT_NE(t_run.out.find("hello: installed 3 files into " + path("target/hello") + "\n"), std::string::npos)
      << t_run.out;
}

// An archive made by `zip -r` holds an entry for each folder; the example
// makes those folders, and clears away the temporary files an earlier,
// killed run left beside the items.
TEST_F(InstallerE2eTest, TheHelloExampleInstallsAZipWithFolderEntriesAndClearsLeftovers) {
  std::string t_example = ExamplePath();
  std::string t_zip_command = "cd '" + t_example + "/payload' && zip -q -r '" + path("payload.zip") + "' .";
  ASSERT_EQ(system(t_zip_command.c_str()), 0);
  ASSERT_EQ(mkdir(path("target/hello").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(path("target/hello/docs").c_str(), 0755), 0);
  const std::string t_leftovers[] = {path("target/hello/.partial-Ab3dEf"), path("target/hello/docs/.partial-x1Y2z3")};
  for (const std::string &t_leftover : t_leftovers) WriteFileBytes(t_leftover, "half a file");
  pack({"--startup", t_example + "/startup.txt", "--payload", path("payload.zip"), "-o", path("hello"),
        t_example + "/hello.ky"});
  Outcome t_run = RunProgram(path("hello"), {"-ui", path("target/hello")}, m_folder);
  EXPECT_EQ(t_run.status, 0) << t_run.err << t_run.out;
  EXPECT_EQ(t_run.err, "");
  for (const char *t_item : {"readme.txt", "docs/guide.txt", "docs/notes/changes.txt"})
    EXPECT_EQ(ReadFileBytes(path("target/hello/") + t_item), ReadFileBytes(t_example + "/payload/" + t_item))
        << t_item;
  EXPECT_NE(t_run.out.find("hello: installed 3 files into " + path("target/hello") + "\n"), std::string::npos)
      << t_run.out;
  for (const std::string &t_leftover : t_leftovers) EXPECT_FALSE(FileExists(t_leftover)) << t_leftover;
}

// A payload that qor-pack would refuse can still be opened from a file: its
// items named to climb out of the folder are not written there.
TEST_F(InstallerE2eTest, ExtractionRefusesItemsThatLeadOutsideTheFolder) {
  const std::string t_absolute = path("absolute.txt");
  WriteFileBytes(path("hostile.zip"), ZipArchive({{"fine.txt", "fine"},
                                                 {"../climbed.txt", "a"},
                                                 {"sub/../../climbed-later.txt", "b"},
                                                 {t_absolute, "c"}}));
  WriteFileBytes(path("opener.ky"),
                 "script \"Opener\"\n"
                 "on startUp\n"
                 "  _internal payload open $2\n"
                 "  _internal payload list\n"
                 "  repeat for each line tItem in it\n"
                 "    _internal payload extract tItem to $1 & \"/\" & tItem\n"
                 "    put tItem & \": \" & the result\n"
                 "  end repeat\n"
                 "  quit 0\n"
                 "end startUp\n");
  ASSERT_EQ(mkdir(path("target/sub").c_str(), 0755), 0);
  pack({"-o", path("opener"), path("opener.ky")});
  Outcome t_run = RunProgram(path("opener"), {"-ui", path("target"), path("hostile.zip")}, m_folder);
  EXPECT_EQ(t_run.status, 0) << t_run.err;
  EXPECT_EQ(t_run.out, "fine.txt: \n"
                       "../climbed.txt: item leads outside its folder\n"
                       "sub/../../climbed-later.txt: item leads outside its folder\n" +
                           t_absolute + ": item leads outside its folder\n");
  EXPECT_EQ(ReadFileBytes(path("target/fine.txt")), "fine");
  for (const char *t_outside : {"climbed.txt", "climbed-later.txt", "target/" "absolute.txt"})
    EXPECT_FALSE(FileExists(path(t_outside))) << t_outside;
  EXPECT_FALSE(FileExists(t_absolute));
}

// qor-pack refuses such names, so the installer here has one written into
// its payload afterwards (a name of the same length, in both headers). The
// example checks every name before it makes anything.
TEST_F(InstallerE2eTest, TheHelloExampleWritesNothingForAPayloadThatClimbsOut) {
  std::string t_example = ExamplePath();
  ASSERT_EQ(mkdir(path("payload/zz").c_str(), 0755), 0);
  WriteFileBytes(path("payload/zz/climbed.txt"), "out");
  pack({"--payload", path("payload"), "-o", path("hello"), t_example + "/hello.ky"});
  std::string t_installer = ReadFileBytes(path("hello"));
  size_t t_count = 0;
  for (size_t t_at = t_installer.find("zz/climbed.txt"); t_at != std::string::npos;
       t_at = t_installer.find("zz/climbed.txt", t_at)) {
    t_installer.replace(t_at, 3, "../");
    t_count++;
  }
  ASSERT_EQ(t_count, 2u);
  WriteFileBytes(path("hello"), t_installer);
  ASSERT_EQ(chmod(path("hello").c_str(), 0755), 0);
  Outcome t_run = RunProgram(path("hello"), {"-ui", path("target/hello")}, m_folder);
  EXPECT_EQ(t_run.status, 1) << t_run.err;
  EXPECT_NE(t_run.out.find("hello: ../climbed.txt: the name leads outside " + path("target/hello") + "\n"),
            std::string::npos)
      << t_run.out;
  EXPECT_FALSE(FileExists(path("target/hello")));
  EXPECT_FALSE(FileExists(path("target/climbed.txt")));
}

}  // namespace
