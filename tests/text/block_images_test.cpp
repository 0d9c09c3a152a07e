// Runs' attributes through the exporters' unpacked form and back, and image
// runs: measured as their image once it is found, as text while none is,
// with the empty placeholder run after an image where typing goes on.
#include <gtest/gtest.h>

#include <string>

#include "core/names.h"
#include "objects/object.h"
#include "tests/text/text_fixture.h"
#include "text/line.h"
#include "text/style_records.h"

namespace {

class TestImage : public KyObject {
 public:
  TestImage() {
    getrect().width = 40;
    getrect().height = 30;
  }
  uint32_t gettype() override { return kKyObjectTypeImage; }
};

// Finds one image, named "pic".
class ImageContainer : public TestContainer {
 public:
  ImageContainer() : TestContainer("DejaVu Sans", 12) {}
  KyObject *resolveimage(KyName *p_source) override {
    return KyNameIsEqualToCString(p_source, "pic") ? &image : nullptr;
  }
  TestImage image;
};

class BlockImagesTest : public ::testing::Test {
 protected:
  static void TearDownTestSuite() { TextSuiteFinalize(); }
  BlockImagesTest() {
    m_paragraph.setparent(&m_container);
    m_paragraph.inserttext("ab", 2, false);
  }
  ~BlockImagesTest() override {
    while (m_paragraph.isopen()) m_paragraph.close();
  }
  float textwidth(const char *p_text) {
    return KyFontMeasureTextExact(m_container.gettextfont(), p_text, uint32_t(strlen(p_text)), false,
                                  KyGfxAffineTransformMakeIdentity());
  }

  KyScriptHarness m_harness;
  ImageContainer m_container;
  KyParagraph m_paragraph;
};

TEST_F(BlockImagesTest, RunAttributesGoThroughTheUnpackedStyleAndBack) {
  const KyColor t_blue{0, 0, 0, 0x8080, 0};
  KyBlock *r = m_paragraph.getruns();
  r->setatts(kKyPropertyLinkText, "where", 0);
  r->setatts(kKyPropertyMetadata, "meta", 0);
  r->setatts(kKyPropertyTextFont, "Arial", 0);
  r->setatts(kKyPropertyTextSize, nullptr, 18);
  r->setatts(kKyPropertyTextStyle, nullptr, 0x155);
  r->setforecolor(&t_blue);
  r->setshift(-2);
  uint16_t t_size = 0, t_style_word = 0;
  int16_t t_shift = 0;
  const KyColor *t_color = nullptr;
  EXPECT_TRUE(r->getsize(t_size) && t_size == 18);
  EXPECT_TRUE(r->getstyle(t_style_word) && t_style_word == 0x155);
  EXPECT_TRUE(r->getshift(t_shift) && t_shift == -2);
  EXPECT_TRUE(r->getforecolor(t_color) && t_color->blue == 0x8080);
  EXPECT_FALSE(r->getbackcolor(t_color));
  EXPECT_EQ(t_color, nullptr);
  KyCharStyle t_style;
  r->exportatts(t_style);
  EXPECT_EQ(t_style.set, kKyCharStyleTextColor | kKyCharStyleLinkText | kKyCharStyleMetadata | kKyCharStyleTextFont |
                             kKyCharStyleTextStyle | kKyCharStyleTextSize | kKyCharStyleTextShift);
  EXPECT_EQ(t_style.text_color, 0x000080u);  // the pixel of a closed run is computed
  EXPECT_EQ(t_style.text_size, 18);
  EXPECT_EQ(t_style.text_shift, -2);

  KyBlock t_copy;
  t_copy.setparent(&m_paragraph);
  ASSERT_TRUE(t_copy.importatts(t_style));
  EXPECT_TRUE(t_copy.sameatts(*r, false));
  EXPECT_EQ(t_copy.getflags() & kKyBlockAttributeMask, r->getflags() & kKyBlockAttributeMask);
  EXPECT_EQ(t_copy.getatts()->fore_color->blue, 0x8080);
  // A run takes back its own unpacked form, whose names it alone holds.
  const uint32_t t_flags = r->getflags();
  ASSERT_TRUE(r->importatts(t_style));
  EXPECT_EQ(r->getflags(), t_flags);
  EXPECT_TRUE(KyNameIsEqualToCString(r->getlinktext(), "where"));
  EXPECT_TRUE(r->sameatts(t_copy, false));

  // Importing replaces what the run had; an empty face and a zero size
  // are no parts at all.
  KyName *t_empty = nullptr;
  ASSERT_TRUE(KyNameCreateWithCString("", t_empty));
  KyCharStyle t_other{};
  t_other.set = kKyCharStyleTextFont | kKyCharStyleTextSize | kKyCharStyleBackColor;
  t_other.text_font = t_empty;
  t_other.background_color = 0x102030;
  ASSERT_TRUE(t_copy.importatts(t_other));
  EXPECT_EQ(t_copy.getflags() & kKyBlockAttributeMask, kKyBlockFlagBackColor);
  EXPECT_EQ(t_copy.getatts()->back_color->green, 0x2020);
  ASSERT_TRUE(t_copy.importatts(KyCharStyle{}));
  EXPECT_EQ(t_copy.getatts(), nullptr);
  KyNameRelease(t_empty);
}

TEST_F(BlockImagesTest, CharactersAreFoundByTheRunsEncoding) {
  KyBlock *r = m_paragraph.getruns();
  uint32_t t_at = 99;
  EXPECT_TRUE(r->findchar("abcb", 4, 'b', t_at));
  EXPECT_EQ(t_at, 1u);
  EXPECT_FALSE(r->findchar("abc", 3, 'z', t_at));
  r->setunicode(true);
  const std::string t_wide = Utf16(u"a\u4E2Db");
  EXPECT_TRUE(r->findchar(t_wide.data(), uint32_t(t_wide.size()), 0x4E2D, t_at));
  EXPECT_EQ(t_at, 2u);
  EXPECT_FALSE(r->findchar(t_wide.data(), uint32_t(t_wide.size()), 0x2D, t_at));  // never half a unit
  r->setunicode(false);
}

TEST_F(BlockImagesTest, AnImageRunMeasuresAsItsImageAndIsFollowedByAPlaceholder) {
  m_paragraph.setfocusedindex(1);
  m_paragraph.inserttext(" ", 1, false);  // "a b", the b an image
  m_paragraph.open(m_container.gettextfont());
  m_paragraph.setatts(2, 3, kKyPropertyImageSource, "pic", 0, nullptr, true);
  ASSERT_TRUE(RunsTile(m_paragraph));
  KyBlock *t_image = m_paragraph.indextorun(2, false);
  ASSERT_EQ(t_image->getindex(), 2);
  EXPECT_EQ(t_image->getimage(), &m_container.image);
  EXPECT_TRUE(m_container.image.isopen());
  KyBlock *t_placeholder = t_image->next();
  EXPECT_EQ(t_placeholder->getindex(), 3);
  EXPECT_EQ(t_placeholder->getsize(), 0);
  EXPECT_EQ(t_placeholder->getimagesource(), nullptr);
  EXPECT_EQ(t_placeholder, m_paragraph.indextorun(3, true));  // typing goes on there

  EXPECT_EQ(t_image->getwidth(0), 40);
  EXPECT_EQ(t_image->getascent(), 32);
  EXPECT_EQ(t_image->getdescent(), 0);
  t_image->setshift(3);
  EXPECT_EQ(t_image->getascent(), 29);
  EXPECT_EQ(t_image->getdescent(), 3);
  EXPECT_EQ(t_image->xtoindex(0, 19, false, false), 2u);
  EXPECT_EQ(t_image->xtoindex(0, 21, false, false), 3u);
  EXPECT_EQ(t_image->xtoindex(0, 21, true, false), 2u);
  m_paragraph.layout(true, false);
  EXPECT_FLOAT_EQ(m_paragraph.getlines()->getexactwidth(), textwidth("a ") + 40);
  // Too narrow for the image: it goes to a line of its own.
  m_container.wrap_width = int32_t(textwidth("a ")) + 20;
  m_paragraph.layout(true, false);
  EXPECT_EQ(m_paragraph.getlines()->getlast(), m_paragraph.getruns());
  EXPECT_EQ(m_paragraph.getlines()->next()->getfirst(), t_image);

  // The image told it is going: the run lets go and measures as text.
  EXPECT_TRUE(m_paragraph.imagechanged(&m_container.image, false));
  EXPECT_TRUE(m_paragraph.imagechanged(&m_container.image, true));
  EXPECT_EQ(t_image->getimage(), nullptr);
  EXPECT_FALSE(m_paragraph.imagechanged(&m_container.image, false));
  EXPECT_FLOAT_EQ(t_image->getwidth(0), textwidth("b"));
}

TEST_F(BlockImagesTest, ImagesAreOpenedWithTheirRunsAndASourceWithoutAnImageIsText) {
  m_paragraph.setatts(0, 1, kKyPropertyImageSource, "pic", 0, nullptr);
  m_paragraph.setatts(1, 2, kKyPropertyImageSource, "missing", 0, nullptr);
  EXPECT_FALSE(m_container.image.isopen());  // found only when opened
  m_paragraph.open(m_container.gettextfont());
  KyBlock *t_pic = m_paragraph.getruns();
  KyBlock *t_missing = t_pic->next();
  EXPECT_TRUE(m_container.image.isopen());
  EXPECT_EQ(t_missing->getimage(), nullptr);
  EXPECT_FLOAT_EQ(t_missing->getwidth(0), textwidth("b"));
  // A new source lets go of the old image first.
  m_paragraph.setatts(0, 1, kKyPropertyImageSource, "missing", 0, nullptr);
  EXPECT_FALSE(m_container.image.isopen());
  m_paragraph.setatts(0, 1, kKyPropertyImageSource, "pic", 0, nullptr);
  EXPECT_TRUE(m_container.image.isopen());
  m_paragraph.close();
  EXPECT_FALSE(m_container.image.isopen());
  // Without a text object there is nothing to look images up in.
  KyTextContainer t_plain;
  KyName *t_pic_name = nullptr;
  ASSERT_TRUE(KyNameCreateWithCString("1002", t_pic_name));
  EXPECT_EQ(t_plain.resolveimage(t_pic_name), nullptr);
  KyNameRelease(t_pic_name);
}

}  // namespace
