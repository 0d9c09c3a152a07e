// A text container for paragraph, run and line tests: DejaVu Sans (from
// fonts-dejavu-core, asked for by name) at a fixed size, so measures repeat
// on every machine, with settable wrap width and paragraph defaults.
#ifndef KY_TESTS_TEXT_TEXT_FIXTURE_H
#define KY_TESTS_TEXT_TEXT_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/memory.h"
#include "graphics/gfx.h"
#include "core/names.h"
#include "objects/text_styles.h"
#include "support/script_harness.h"
#include "text/block.h"
#include "text/font.h"
#include "text/paragraph.h"
#include "text/fonts.h"
#include "text/text_container.h"

// The platform fonts and the text state outlive a suite's fonts; freed once
// the suite is done.
inline void TextSuiteFinalize() {
  KyFontFinalize();
  KyGfxFinalize();
}

class TestContainer : public KyTextContainer {
 public:
  TestContainer(const char *p_face, uint16_t p_size) : m_size(p_size) {
    EXPECT_TRUE(KyNameCreateWithCString(p_face, m_face));
    EXPECT_TRUE(KyFontCreate(m_face, 0, p_size, m_font));
  }
  ~TestContainer() override {
    KyFontRelease(m_font);
    KyNameRelease(m_face);
  }
  KyFont *gettextfont() override { return m_font; }
  void gettextattrs(KyName *&r_face, uint16_t &r_size, uint16_t &r_style) override {
    r_face = m_face;
    r_size = m_size;
    r_style = kKyTextStylePlain;
  }
  int32_t getwrapwidth() override { return wrap_width; }
  bool getdontwrap() override { return dont_wrap; }
  bool getvgrid() override { return vgrid; }
  const uint16_t *gettabstops(uint16_t &r_count) override {
    r_count = static_cast<uint16_t>(tabs.size());
    return tabs.empty() ? nullptr : tabs.data();
  }

  int32_t wrap_width = 1000;
  bool dont_wrap = false;
  bool vgrid = false;
  std::vector<uint16_t> tabs;

 private:
  KyName *m_face = nullptr;
  uint16_t m_size;
  KyFont *m_font = nullptr;
};

// Runs tile the text: the first starts at 0, each where the last ended, the
// last at the length; UTF-16 runs are even.
inline ::testing::AssertionResult RunsTile(KyParagraph &p_paragraph) {
  KyBlock *t_first = p_paragraph.getruns();
  if (t_first == nullptr) return ::testing::AssertionFailure() << "no runs";
  uint32_t t_at = 0;
  KyBlock *r = t_first;
  do {
    if (r->getindex() != t_at)
      return ::testing::AssertionFailure() << "run at " << r->getindex() << " after " << t_at;
    if (r->isunicode() && (r->getsize() & 1) != 0) return ::testing::AssertionFailure() << "odd UTF-16 run";
    if (r->getparent() != &p_paragraph) return ::testing::AssertionFailure() << "run of another paragraph";
    t_at = r->getend();
    r = r->next();
  } while (r != t_first);
  if (t_at != p_paragraph.gettextlength())
    return ::testing::AssertionFailure() << "runs end at " << t_at << " of " << p_paragraph.gettextlength();
  return ::testing::AssertionSuccess();
}

inline std::string Utf16(const std::u16string &p_text) {
  return std::string(reinterpret_cast<const char *>(p_text.data()), p_text.size() * 2);
}

inline std::string TextOf(KyParagraph &p_paragraph) {
  return std::string(p_paragraph.gettext(), p_paragraph.gettextlength());
}

#endif
