// The run record: font parts as an index into the font table with the
// inherited ones marked, metadata only in tag 27, marks of the session never
// written.
#include "text/block.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/scoped_restore.h"
#include "core/stream.h"
#include "core/typed_io.h"
#include "script/global_settings.h"
#include "support/stream_bytes.h"
#include "tests/text/text_fixture.h"
#include "text/fonts.h"

namespace {

class BlockRecordTest : public ::testing::Test {
 protected:
  static void TearDownTestSuite() { TextSuiteFinalize(); }
  ~BlockRecordTest() override { KyFontTableClear(); }
  std::vector<uint8_t> saved(KyBlock &p_run) {
    int t_status = -1;
    std::vector<uint8_t> t_bytes = StreamBytes([&](KyStream *s) { return p_run.save(s); }, t_status);
    EXPECT_EQ(t_status, kKyStreamDone);
    return t_bytes;
  }

  KyScriptHarness m_harness;
  KyScopedRestore<bool> m_swap{Kyswapbytes, true};
  KyScopedRestore<uint32_t> m_version{Kystackfileversion, 5500};
  KyParagraph m_paragraph;
};

TEST_F(BlockRecordTest, FontPartsAreAnIndexWithTheInheritedPartsMarked) {
  m_paragraph.inserttext("abcd", 4, false);
  KyBlock *r = m_paragraph.getruns();
  r->setatts(kKyPropertyTextFont, "Arial", 0);
  EXPECT_EQ(saved(*r), (std::vector<uint8_t>{13, 0x06, 0, 0, 0x08, 0, 0, 0, 0, 0, 4}));
  // A plain UTF-16 run still writes an index, with every part inherited.
  r->setatts(kKyPropertyTextFont, nullptr, 0);
  r->setunicode(true);
  std::vector<uint8_t> t_bytes = saved(*r);
  ASSERT_EQ(t_bytes.size(), 11u);
  EXPECT_EQ(t_bytes[1], 0x27);
  EXPECT_EQ(t_bytes[4], 0x08);
  // The session's marks never reach the file.
  r->setunicode(false);
  r->setatts(kKyPropertyFlagged, nullptr, 1);
  r->setflag(kKyBlockFlagVisited, true);
  EXPECT_EQ(saved(*r), (std::vector<uint8_t>{13, 0, 0, 0, 0, 0, 0, 0, 4}));
  EXPECT_TRUE(r->getflag(kKyBlockFlagFlagged));
}

TEST_F(BlockRecordTest, MetadataNeedsTag27AndLaterAttributesAreSkipped) {
  m_paragraph.inserttext("abcd", 4, false);
  KyBlock *r = m_paragraph.getruns();
  r->setatts(kKyPropertyMetadata, "m", 0);
  EXPECT_EQ(saved(*r), (std::vector<uint8_t>{27, 0, 8, 0, 0, 0x80, 0, 0, 2, 'm', 0, 0, 0, 0, 4}));
  {
    KyScopedRestore<uint32_t> t_old{Kystackfileversion, 2700};
    EXPECT_EQ(saved(*r), (std::vector<uint8_t>{13, 0, 0, 0, 0, 0, 0, 0, 4}));
  }
  // Two bytes a later writer added before the range are skipped.
  const std::vector<uint8_t> t_later{0, 10, 0, 0, 0x80, 0, 0, 2, 'm', 0, 0xEE, 0xEE, 0, 1, 0, 3};
  KyStream *t_stream = StreamOnBytes(t_later);
  KyBlock t_read;
  t_read.setparent(&m_paragraph);
  EXPECT_EQ(t_read.load(t_stream, "5.5", true), kKyStreamDone);
  KyStreamClose(t_stream);
  EXPECT_EQ(t_read.getindex(), 1);
  EXPECT_EQ(t_read.getsize(), 3);
  ASSERT_NE(t_read.getmetadata(), nullptr);
  EXPECT_STREQ(KyNameGetCString(t_read.getmetadata()), "m");
  // A length shorter than the attributes read is refused.
  const std::vector<uint8_t> t_short{0, 2, 0, 0, 0x80, 0, 0, 2, 'm', 0, 0, 1, 0, 3};
  t_stream = StreamOnBytes(t_short);
  KyBlock t_bad;
  t_bad.setparent(&m_paragraph);
  EXPECT_EQ(t_bad.load(t_stream, "5.5", true), kKyStreamError);
  KyStreamClose(t_stream);
}

}  // namespace
