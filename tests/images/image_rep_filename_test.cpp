// Filename property texts made into representations: absolute paths,
// "file:" and "binfile:" names, names relative to the stack's folder or
// else to the current folder, a stack never saved, URLs, the disk category;
// and preparing a representation decodes it into the cache.
#include "images/image_rep_filename.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "core/scoped_restore.h"
#include "images/image_rep_kinds.h"
#include "images/image_rep_support.h"
#include "objects/stack.h"
#include "services/security.h"
#include "support/png_write.h"

namespace {

uint32_t Grey(uint32_t, uint32_t) { return 0x808080; }

// Releases what a test was handed.
struct Held {
  KyImageRep *rep = nullptr;
  ~Held() {
    if (rep != nullptr) rep->release();
  }
};

class ImageRepFilenameTest : public ImageFileTest {
 protected:
  void SetUp() override {
    ImageFileTest::SetUp();
    m_stack.reset(new KyStack());
    ASSERT_TRUE(KyWriteRgbPng(path("pic.png").c_str(), 6, 4, Grey));
  }
  void TearDown() override {
    m_stack.reset();
    ImageFileTest::TearDown();
  }
  // The stack as if saved in the scratch folder.
  void save() { ASSERT_TRUE(m_stack->setfilename(path("stack.ky").c_str())); }
  bool make(const std::string &p_name, Held &r_held) {
    return KyImageRepCreateForFilename(p_name.c_str(), m_stack.get(), r_held.rep);
  }
  static uint32_t Width(KyImageRep *p_rep) {
    uint32_t t_width = 0, t_height = 0;
    return p_rep != nullptr && p_rep->getgeometry(t_width, t_height) ? t_width : 0;
  }

  std::unique_ptr<KyStack> m_stack;
};

}  // namespace

TEST_F(ImageRepFilenameTest, PathsAndFilePrefixesNameTheSameFile) {
  Held t_plain;
  ASSERT_TRUE(make(path("pic.png"), t_plain));
  EXPECT_EQ(Width(t_plain.rep), 6u);
  for (const std::string &t_name : {"file:" + path("pic.png"), "binfile:" + path("pic.png")}) {
    Held t_prefixed;
    ASSERT_TRUE(make(t_name, t_prefixed)) << t_name;
    EXPECT_EQ(t_prefixed.rep, t_plain.rep) << t_name;
  }
  // Prefixes are compared as they are written.
  Held t_upper;
  EXPECT_FALSE(make("FILE:" + path("pic.png"), t_upper));
  EXPECT_EQ(t_upper.rep, nullptr);
}

TEST_F(ImageRepFilenameTest, RelativeNamesAreFoundBesideTheStackElseInTheCurrentFolder) {
  // Never saved: nothing to be relative to.
  Held t_unsaved;
  EXPECT_FALSE(make("pic.png", t_unsaved));
  EXPECT_EQ(t_unsaved.rep, nullptr);

  save();
  Held t_beside, t_dotted, t_absolute;
  ASSERT_TRUE(make("pic.png", t_beside));
  ASSERT_TRUE(make("./pic.png", t_dotted));
  ASSERT_TRUE(make(path("pic.png"), t_absolute));
  EXPECT_EQ(t_beside.rep, t_absolute.rep);
  EXPECT_EQ(t_dotted.rep, t_absolute.rep);

  // Not beside the stack: from the current folder.
  ASSERT_EQ(mkdir(path("cwd").c_str(), 0700), 0);
  ASSERT_TRUE(KyWriteRgbPng(path("cwd/other.png").c_str(), 3, 2, Grey));
  char t_saved[4096];
  ASSERT_NE(getcwd(t_saved, sizeof t_saved), nullptr);
  ASSERT_EQ(chdir(path("cwd").c_str()), 0);
  Held t_current, t_missing;
  bool t_found = make("other.png", t_current);
  bool t_nowhere = make("missing.png", t_missing);
  ASSERT_EQ(chdir(t_saved), 0);
  ASSERT_TRUE(t_found);
  EXPECT_EQ(Width(t_current.rep), 3u);
  EXPECT_FALSE(t_nowhere);
}

TEST_F(ImageRepFilenameTest, UrlsAreReferencedAsTheyAreWritten) {
  Held t_url, t_binfile, t_again;
  ASSERT_TRUE(make("http://127.0.0.1:9/pic.png", t_url));
  EXPECT_EQ(t_url.rep->gettype(), kKyImageRepTypeReferenced);
  ASSERT_TRUE(make("binfile:http://127.0.0.1:9/pic.png", t_binfile));
  EXPECT_EQ(t_binfile.rep, t_url.rep);
  ASSERT_TRUE(KyImageRepGetReferenced("http://127.0.0.1:9/pic.png", t_again.rep));
  EXPECT_EQ(t_again.rep, t_url.rep);
}

TEST_F(ImageRepFilenameTest, AFileNameOutsideTheDiskCategoryGivesNoPixels) {
  KyScopedRestore<uint32_t> t_mask(Kysecuritymask, Kysecuritymask | KySecurityBit(kKySecurityDisk));
  Held t_held;
  make("file:" + path("pic.png"), t_held);
  KyImageRepPrepare(t_held.rep, 1.0f);
  EXPECT_EQ(Width(t_held.rep), 0u);
  EXPECT_EQ(Kyimagecacheusage, 0u);
}

TEST_F(ImageRepFilenameTest, PreparingDecodesIntoTheCache) {
  KyImageRepPrepare(nullptr, 1.0f);
  Held t_held;
  ASSERT_TRUE(make(path("pic.png"), t_held));
  EXPECT_EQ(Kyimagecacheusage, 0u);
  KyImageRepPrepare(t_held.rep, 1.0f);
  EXPECT_GE(Kyimagecacheusage, 6u * 4 * 4);
}
