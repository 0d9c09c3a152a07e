// The transfer boards over a screen whose clipboard is in memory: type
// names, nested reads and writes, what a store replaces, the conversions
// of fetch and what contains() promises, and the routes through styles
// with a converter in place.
#include <gtest/gtest.h>

#include <string>

#include "core/eval_context.h"
#include "core/screen.h"
#include "script/transfer.h"
#include "support/clipboard_screen.h"
#include "support/seam_override.h"

namespace {

KySharedData *Data(const std::string &p_bytes) {
  return KySharedDataCreate(KyStringSliceMake(p_bytes.data(), static_cast<uint32_t>(p_bytes.size())));
}

std::string Bytes(KySharedData *p_data) {
  std::string t_bytes = p_data != nullptr ? std::string(p_data->bytes, p_data->length) : "<none>";
  KySharedDataRelease(p_data);
  return t_bytes;
}

std::string Utf16(const std::u16string &p_text) {
  return std::string(reinterpret_cast<const char *>(p_text.data()), p_text.size() * 2);
}

// Styles here are the text with a marker in front; every text kind reads
// and writes them with its own tag.
// A converter that can make nothing through styles.
class NoConverter : public KyTransferConverter {
 public:
  bool cantostyles(KyTransferType) override { return false; }
  bool canfromstyles(KyTransferType) override { return false; }
  KySharedData *tostyles(KyTransferType, KySharedData *) override { return nullptr; }
  KySharedData *fromstyles(KyTransferType, KySharedData *) override { return nullptr; }
  bool stylestostyledtext(KySharedData *, KyEvalContext &) override { return false; }
  KySharedData *styledtexttostyles(KyEvalContext &) override { return nullptr; }
};

class TaggingConverter : public KyTransferConverter {
 public:
  bool cantostyles(KyTransferType p_from) override { return p_from != kKyTransferTypeUnicode; }
  bool canfromstyles(KyTransferType p_to) override { return p_to != kKyTransferTypeUnicode; }
  KySharedData *tostyles(KyTransferType p_from, KySharedData *p_item) override {
    return Data("S:" + std::string(KyTransferTypeName(p_from)) + ":" + std::string(p_item->bytes, p_item->length));
  }
  KySharedData *fromstyles(KyTransferType p_to, KySharedData *p_styles) override {
    return Data(std::string(KyTransferTypeName(p_to)) + "<" + std::string(p_styles->bytes, p_styles->length) + ">");
  }
  bool stylestostyledtext(KySharedData *, KyEvalContext &) override { return false; }
  KySharedData *styledtexttostyles(KyEvalContext &) override { return nullptr; }
};

class TransferTest : public testing::Test {
 protected:
  void SetUp() override {
    m_saved = Kyscreen;
    Kyscreen = &m_screen;
    ASSERT_TRUE(KyTransferBoardsCreate());
  }
  void TearDown() override {
    KyTransferBoardsDestroy();
    Kyscreen = m_saved;
  }

  bool store(KyTransferType p_type, const std::string &p_bytes) {
    KySharedData *t_item = Data(p_bytes);
    bool t_stored = Kyclipboarddata->store(p_type, t_item);
    KySharedDataRelease(t_item);
    return t_stored;
  }

  std::string types() {
    std::string t_text;
    if (!Kyclipboarddata->lock()) return "<unlocked>";
    const KyTransferType *t_types;
    uint32_t t_count;
    if (Kyclipboarddata->querytypes(t_types, t_count))
      for (uint32_t i = 0; i < t_count; i++) t_text += std::string(i > 0 ? "," : "") + KyTransferTypeName(t_types[i]);
    Kyclipboarddata->unlock();
    return t_text;
  }

  KyClipboardScreen m_screen;
  KyScreen *m_saved = nullptr;
};

TEST(TransferTypeTest, NamesAreCaselessAndUnknownNamesAreNone) {
  struct Case {
    const char *name;
    KyTransferType type;
  } const t_cases[] = {{"text", kKyTransferTypeText},         {"UNICODE", kKyTransferTypeUnicode},
                       {"STYLEDTEXT", kKyTransferTypeStyledText}, {"styles", kKyTransferTypeStyles},
                       {"Rtf", kKyTransferTypeRtf},           {"html", kKyTransferTypeHtml},
                       {"files", kKyTransferTypeFiles},       {"private", kKyTransferTypePrivate},
                       {"image", kKyTransferTypeImage},       {"objects", kKyTransferTypeObjects},
                       {"bitmap", kKyTransferTypeNone},       {"", kKyTransferTypeNone}};
  for (const Case &t_case : t_cases)
    EXPECT_EQ(KyTransferTypeFromName(KyStringSliceFromCString(t_case.name)), t_case.type) << t_case.name;
}

TEST_F(TransferTest, WritesNestAndAStoreAloneReplacesTheBoard) {
  Kyclipboarddata->open();
  KySharedData *t_first = Data("first");
  KySharedData *t_second = Data("second");
  KySharedData *t_objects = Data("pickle");
  EXPECT_TRUE(Kyclipboarddata->store(kKyTransferTypeText, t_first));
  EXPECT_TRUE(Kyclipboarddata->store(kKyTransferTypeObjects, t_objects));
  EXPECT_TRUE(Kyclipboarddata->store(kKyTransferTypeText, t_second));
  // Nothing is handed over before the outermost close, but a read inside
  // the write sees what is pending.
  EXPECT_EQ(m_screen.m_held, nullptr);
  EXPECT_EQ(Bytes(Kyclipboarddata->fetch(kKyTransferTypeText)), "second");
  EXPECT_TRUE(Kyclipboarddata->close());
  KySharedDataRelease(t_first);
  KySharedDataRelease(t_second);
  KySharedDataRelease(t_objects);
  EXPECT_EQ(types(), "text,objects");

  ASSERT_TRUE(store(kKyTransferTypeText, "alone"));
  EXPECT_EQ(types(), "text");
  EXPECT_EQ(Bytes(Kyclipboarddata->fetch(kKyTransferTypeObjects)), "<none>");
}

TEST_F(TransferTest, ReadsNestOnOnePasteboardAndComeFromTheHeldOneWhileOwned) {
  ASSERT_TRUE(store(kKyTransferTypeText, "ours"));
  m_screen.m_reads = 0;
  ASSERT_TRUE(Kyclipboarddata->lock());
  EXPECT_TRUE(Kyclipboarddata->hastext());
  EXPECT_EQ(Bytes(Kyclipboarddata->fetch(kKyTransferTypeText)), "ours");
  Kyclipboarddata->unlock();
  EXPECT_EQ(m_screen.m_reads, 0);

  // Another program's data: read from the system side, once a lock.
  KyLocalPasteboard *t_theirs = new KyLocalPasteboard();
  KySharedData *t_files = Data("/tmp/a\n/tmp/b");
  ASSERT_TRUE(t_theirs->add(kKyTransferTypeFiles, t_files));
  KySharedDataRelease(t_files);
  m_screen.taken(t_theirs);
  ASSERT_TRUE(Kyclipboarddata->lock());
  EXPECT_EQ(Bytes(Kyclipboarddata->fetch(kKyTransferTypeText)), "/tmp/a\n/tmp/b");
  EXPECT_EQ(Bytes(Kyclipboarddata->fetch(kKyTransferTypeUnicode)), Utf16(u"/tmp/a\n/tmp/b"));
  Kyclipboarddata->unlock();
  EXPECT_EQ(m_screen.m_reads, 1);
}

TEST_F(TransferTest, WhatContainsOffersFetchGives) {
  NoConverter t_converter;
  KySeamOverride<KyTransferConverter> t_none(t_converter);
  ASSERT_TRUE(store(kKyTransferTypeUnicode, Utf16(u"caf\u00E9 \u2713")));
  EXPECT_TRUE(Kyclipboarddata->hastext());
  EXPECT_EQ(Bytes(Kyclipboarddata->fetch(kKyTransferTypeText)), "caf\xE9 ?");
  // A converter that makes nothing: no route through styles is offered, so
  // none fails.
  for (KyTransferType t_type : {kKyTransferTypeStyles, kKyTransferTypeRtf, kKyTransferTypeHtml,
                                kKyTransferTypeFiles, kKyTransferTypeImage}) {
    EXPECT_FALSE(Kyclipboarddata->contains(t_type, true)) << t_type;
    EXPECT_EQ(Bytes(Kyclipboarddata->fetch(t_type)), "<none>") << t_type;
  }
  // Styled forms are held as styles, which cannot be made: the store fails
  // and the board keeps what it had.
  EXPECT_FALSE(store(kKyTransferTypeRtf, "{\\rtf1 x}"));
  EXPECT_TRUE(Kyclipboarddata->contains(kKyTransferTypeUnicode, false));
}

TEST_F(TransferTest, StyledFormsGoThroughStylesAndThePasteboardsOrderDecides) {
  TaggingConverter t_converter;
  KySeamOverride<KyTransferConverter> t_installed(t_converter);
  // rtf is held as styles and read back written from them.
  ASSERT_TRUE(store(kKyTransferTypeRtf, "{r}"));
  EXPECT_EQ(types(), "styles");
  EXPECT_EQ(Bytes(Kyclipboarddata->fetch(kKyTransferTypeRtf)), "rtf<S:rtf:{r}>");
  EXPECT_EQ(Bytes(Kyclipboarddata->fetch(kKyTransferTypeHtml)), "html<S:rtf:{r}>");
  // The converter cannot make unicode from styles: not offered.
  EXPECT_FALSE(Kyclipboarddata->contains(kKyTransferTypeUnicode, true));

  Kyclipboarddata->open();
  KySharedData *t_text = Data("plain");
  KySharedData *t_styles = Data("S:own");
  Kyclipboarddata->store(kKyTransferTypeText, t_text);
  Kyclipboarddata->store(kKyTransferTypeStyles, t_styles);
  ASSERT_TRUE(Kyclipboarddata->close());
  KySharedDataRelease(t_text);
  KySharedDataRelease(t_styles);
  // Text comes first, so styles are made from it.
  EXPECT_EQ(Bytes(Kyclipboarddata->fetch(kKyTransferTypeStyles)), "S:text:plain");
}

TEST_F(TransferTest, AStoreTheScreenRefusesLeavesNothingHeld) {
  ASSERT_TRUE(store(kKyTransferTypeText, "before"));
  m_screen.m_refuse = true;
  EXPECT_FALSE(store(kKyTransferTypeText, "after"));
  m_screen.m_owned = false;
  // The system side still has the old one; the board holds nothing of ours.
  EXPECT_EQ(Bytes(Kyclipboarddata->fetch(kKyTransferTypeText)), "before");
}

TEST_F(TransferTest, TheDragBoardReadsTheDropWhileADragIsOverUs) {
  KySharedData *t_item = Data("local");
  ASSERT_TRUE(Kydragdata->store(kKyTransferTypeText, t_item));
  KySharedDataRelease(t_item);
  EXPECT_EQ(Bytes(Kydragdata->fetch(kKyTransferTypeText)), "local");
  KyLocalPasteboard *t_drop = new KyLocalPasteboard();
  KySharedData *t_dropped = Data("dropped");
  t_drop->add(kKyTransferTypeText, t_dropped);
  KySharedDataRelease(t_dropped);
  Kydragdata->setdroppasteboard(t_drop);
  t_drop->release();
  EXPECT_EQ(Bytes(Kydragdata->fetch(kKyTransferTypeText)), "dropped");
  // A drag that carries nothing readable reads nothing, not our own.
  Kydragdata->setdroppasteboard(nullptr);
  EXPECT_FALSE(Kydragdata->lock());
  Kydragdata->cleardroppasteboard();
  EXPECT_EQ(Bytes(Kydragdata->fetch(kKyTransferTypeText)), "local");
}

}  // namespace
