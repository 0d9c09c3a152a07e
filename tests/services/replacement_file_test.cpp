// The replacement file's two rules that scripts cannot show alone: the
// temporary files a killed writer left are cleared, but not one a live
// writer holds; and a target that is a symbolic link is written where the
// link leads, the link staying a link.
#include "services/replacement_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "core/stream.h"
#include "support/file_bytes.h"

namespace {

class ReplacementFileTest : public testing::Test {
 protected:
  void SetUp() override {
    char t_template[] = "/tmp/ky_replacement_XXXXXX";
    ASSERT_NE(mkdtemp(t_template), nullptr);
    m_folder = t_template;
  }
  void TearDown() override { RemoveTree(m_folder); }
  std::string path(const std::string &p_name) const { return m_folder + "/" + p_name; }

  // Writes p_bytes to p_target through a replacement file.
  bool write(const std::string &p_target, const std::string &p_bytes) {
    KyReplacementFile t_file;
    if (!t_file.begin(p_target.c_str())) return false;
    return KyStreamWrite(p_bytes.data(), 1, static_cast<uint32_t>(p_bytes.size()), t_file.stream()) ==
               kKyStreamDone &&
           t_file.commit();
  }

  std::string m_folder;
};

TEST_F(ReplacementFileTest, LeftoversAreClearedUnlessAWriterHoldsThem) {
  WriteFileBytes(path(".partial-Left01"), "killed");
  WriteFileBytes(path(".partial-Held01"), "writing");
  // Names that only look alike are someone else's.
  WriteFileBytes(path(".partial-toolong1"), "other");
  WriteFileBytes(path("partial-Left02"), "other");
  const int t_held = open(path(".partial-Held01").c_str(), O_RDONLY);
  ASSERT_GE(t_held, 0);
  ASSERT_EQ(flock(t_held, LOCK_EX), 0);

  ASSERT_TRUE(write(path("target"), "new"));
  close(t_held);
  EXPECT_EQ(ReadFileBytes(path("target")), "new");
  EXPECT_FALSE(FileExists(path(".partial-Left01")));
  for (const char *t_kept : {".partial-Held01", ".partial-toolong1", "partial-Left02"})
    EXPECT_TRUE(FileExists(path(t_kept))) << t_kept;
}

TEST_F(ReplacementFileTest, ALinkIsWrittenThroughAndStays) {
  ASSERT_EQ(mkdir(path("real").c_str(), 0755), 0);
  WriteFileBytes(path("real/file"), "old");
  ASSERT_EQ(symlink(path("real/file").c_str(), path("link").c_str()), 0);
  ASSERT_TRUE(write(path("link"), "new"));
  struct stat t_info;
  ASSERT_EQ(lstat(path("link").c_str(), &t_info), 0);
  EXPECT_TRUE(S_ISLNK(t_info.st_mode));
  EXPECT_EQ(ReadFileBytes(path("real/file")), "new");
}

}  // namespace
