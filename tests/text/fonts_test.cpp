/*
 * Tests the table that gives each font an index, and its form in a saved stream. Entries are added
 * and looked up by value, then written by saved() and read by load(), which work on bytes in
 * memory so that the exact layout can be compared. The table is shared by the whole process, so
 * each test must leave it empty for the next one's indexes to start at 0.
 */
#include "text/fonts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/names.h"
#include "core/scoped_restore.h"
#include "core/typed_io.h"
#include "core/stream.h"
#include "support/script_harness.h"
#include "support/stream_bytes.h"

namespace {

class FontTableTest : public ::testing::Test {
 protected:
  // Runs before the destructor, so the table is emptied before the names given to it are released.
  void TearDown() override { KyFontTableClear(); }

  KyName *name(const char *p_text) {
    KyName *t_name = nullptr;
    EXPECT_TRUE(KyNameCreateWithCString(p_text, t_name));
    m_names.push_back(t_name);
    return t_name;
  }
  ~FontTableTest() override {
    for (KyName *t_name : m_names) KyNameRelease(t_name);
  }

  static std::string saved() {
    int t_status = -1;
    std::vector<uint8_t> t_bytes = StreamBytes([](KyStream *p_stream) { return KyFontTableSave(p_stream); }, t_status);
    EXPECT_EQ(t_status, kKyStreamDone);
    return std::string(t_bytes.begin(), t_bytes.end());
  }
  static int load(const std::string &p_bytes) {
    KyStream *t_stream = KyStreamCreateOnMemory(KyStringSliceMake(p_bytes.data(), p_bytes.size()));
    int t_status = KyFontTableLoad(t_stream);
    KyStreamClose(t_stream);
    return t_status;
  }

  KyScriptHarness m_harness;
  // The expected bytes below depend on this: with swapping on, the count 3 is written as 0, 3.
  KyScopedRestore<bool> m_swap{Kyswapbytes, true};
  std::vector<KyName *> m_names;
};

// One entry per face (caseless), style, size and text kind; a font the
// collection did not add is never added by a lookup of its index.
TEST_F(FontTableTest, EntriesAreFoundByTheirValuesAndAddedOnlyWhenAsked) {
  EXPECT_EQ(KyFontTableAdd(name("Arial"), 0x57, 12, false, true), 0);
  EXPECT_EQ(KyFontTableAdd(name("arial"), 0x57, 12, false, true), 0);
  EXPECT_EQ(KyFontTableAdd(name("Arial"), 0x55, 12, true, true), 1);
  EXPECT_EQ(KyFontTableAdd(nullptr, 0x55, 12, false, true), 2);
  // Courier at size 10 matches no entry; the answer is entry 2, the one without a name.
  EXPECT_EQ(KyFontTableIndexOf(name("Courier"), 0x55, 10, false), 2);
  EXPECT_EQ(KyFontTableCount(), 3);
}

TEST_F(FontTableTest, TheSectionReadsBackAndACommaMarksAUnicodeFace) {
  KyFontTableAdd(name("Arial"), 0x57, 12, false, true);
  KyFontTableAdd(name("Arial"), 0x55, 14, true, true);
  KyFontTableAdd(nullptr, 0x55, 9, false, true);
  const std::string t_bytes = saved();
  // A count, then for each entry its size, style, name length and name. The length includes the
  // closing zero: "Arial" gives 6 and "Arial,unicode" 14, octal 016. An entry without a name has
  // length 0 and no bytes after it. In all 2 + 12 + 20 + 6 = 40.
  EXPECT_EQ(t_bytes, std::string("\0\3" "\0\x0c\0\x57\0\6Arial\0" "\0\x0e\0\x55\0\016Arial,unicode\0" "\0\x09\0\x55\0\0", 40));
  ASSERT_EQ(load(t_bytes), kKyStreamDone);
  // Loading replaces the table; had it appended, six entries would be written here.
  EXPECT_EQ(saved(), t_bytes);

  // Whatever follows the comma marks the face as Unicode, and the name is cut before it.
  ASSERT_EQ(load(std::string("\0\1\0\x0c\0\x55\0\013Arial,what\0", 19)), kKyStreamDone);
  KyName *t_face = nullptr;
  uint16_t t_style = 0, t_size = 0;
  bool t_unicode = false;
  ASSERT_TRUE(KyFontTableLookup(0, t_face, t_style, t_size, t_unicode));
  EXPECT_STREQ(KyNameGetCString(t_face), "Arial");
  EXPECT_EQ(t_size, 12);
  EXPECT_TRUE(t_unicode);
  // Past the end: the default font, so a broken index still loads.
  ASSERT_TRUE(KyFontTableLookup(5, t_face, t_style, t_size, t_unicode));
  EXPECT_STREQ(KyNameGetCString(t_face), "Helvetica");
  EXPECT_EQ(t_style, 0x55);
  EXPECT_EQ(t_size, 14);
  EXPECT_FALSE(t_unicode);
}

TEST_F(FontTableTest, ATruncatedSectionFails) {
  // The count promises two entries, but the bytes end after the first: 2 + 12 = 14.
  EXPECT_NE(load(std::string("\0\2\0\x0c\0\x55\0\6Arial\0", 14)), kKyStreamDone);
}

}  // namespace
