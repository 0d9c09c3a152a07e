#include "objects/object_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/names.h"
#include "core/object_stream.h"
#include "core/stream.h"
#include "core/typed_io.h"
#include "objects/bitmap_effects.h"
#include "objects/custom_properties.h"
#include "objects/message_path.h"
#include "objects/object_fixture.h"
#include "objects/control.h"
#include "objects/object_hooks.h"
#include "text/fonts.h"
#include "support/allocation_failures.h"
#include "support/seam_override.h"
#include "support/script_harness.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Builds expected records field by field, big-endian.
struct Writer {
  Bytes v;
  Writer &u8(uint32_t x) {
    v.push_back(static_cast<uint8_t>(x));
    return *this;
  }
  Writer &u16(uint32_t x) { return u8(x >> 8).u8(x); }
  Writer &u32(uint32_t x) { return u16(x >> 16).u16(x); }
  Writer &raw(const Bytes &b) {
    v.insert(v.end(), b.begin(), b.end());
    return *this;
  }
  // A string2 counting its NUL; null is the length 0 alone.
  Writer &str2(const char *s) {
    if (s == nullptr || *s == '\0') return u16(0);
    u16(static_cast<uint32_t>(strlen(s) + 1));
    for (const char *p = s; *p != '\0'; p++) u8(static_cast<uint8_t>(*p));
    return u8(0);
  }
};

// An object whose protected record the tests can dress.
class RecordObject : public TestObject {
 public:
  explicit RecordObject(uint32_t p_type = kKyObjectTypeObject) : TestObject(p_type) {}
  void setcolor(uint16_t p_red, const char *p_name) {
    KyColor *t_colors = nullptr;
    char **t_names = nullptr;
    KyMemoryNewArray(1, t_colors);
    KyMemoryNewArray(1, t_names);
    m_colors.reset(t_colors);
    m_color_names.reset(t_names);
    m_colors[0] = KyColor{0, p_red, 2, 3, 0};
    if (p_name != nullptr) {
      KyMemoryNewArray(strlen(p_name) + 1, m_color_names[0]);
      strcpy(m_color_names[0], p_name);
    }
    m_color_count = 1;
    m_color_pattern_bits |= 0x1;
  }
  void setpattern(uint32_t p_id) {
    KyObjectPattern *t_patterns = nullptr;
    KyMemoryNewArray(1, t_patterns);
    m_patterns.reset(t_patterns);
    m_patterns[0].id = p_id;
    m_pattern_count = 1;
    m_color_pattern_bits |= 0x100;
  }
  void settextheight(uint16_t p_height) { m_text_height = p_height; }
  void setbits(uint8_t p_bits) { m_text_attribute_bits = p_bits; }
};

Bytes Save(KyObject &p_object, bool p_want_extended = false, bool p_no_id = false, int *r_status = nullptr) {
  KyStream *t_stream = KyStreamCreateGrowable();
  int t_status = p_object.save(t_stream, p_no_id, p_want_extended);
  if (r_status != nullptr) *r_status = t_status;
  void *t_bytes = nullptr;
  uint32_t t_length = 0;
  KyStreamTakeBuffer(t_stream, t_bytes, t_length);
  Bytes t_out(static_cast<uint8_t *>(t_bytes), static_cast<uint8_t *>(t_bytes) + t_length);
  KyMemoryFree(t_bytes);
  return t_out;
}

// Loads and tells how many bytes the record took.
int Load(KyObject &p_object, const Bytes &p_bytes, const char *p_version, uint32_t *r_used = nullptr) {
  KyStream *t_stream =
      KyStreamCreateOnMemory(KyStringSliceMake(reinterpret_cast<const char *>(p_bytes.data()), p_bytes.size()));
  int t_status = p_object.load(t_stream, p_version);
  if (r_used != nullptr) *r_used = static_cast<uint32_t>(KyStreamTell(t_stream));
  KyStreamClose(t_stream);
  return t_status;
}

// The head of a record of a named object without text or script.
Writer Head(uint32_t p_id, uint32_t p_flags) {
  Writer w;
  w.u32(p_id).str2("btn").u32(p_flags);
  return w;
}
Writer &Rect(Writer &w) { return w.u16(10).u16(20).u16(30).u16(40); }

Bytes WithoutCheckByte(Bytes b) {
  b.pop_back();
  return b;
}

KyName *Name(const char *p_text) {
  KyName *t_name = nullptr;
  KyNameCreateWithCString(p_text, t_name);
  return t_name;
}

// A font table of one entry, index 3, that every object with text uses;
// while it is not there the entry cannot be found either way.
KyName *g_face = nullptr;
class OneFontTable : public KyStackFontTable {
 public:
  bool indexof(KyObject *, uint16_t &r_index) override {
    r_index = 3;
    return m_there;
  }
  bool lookup(uint16_t p_index, KyName *&r_face, uint16_t &r_style, uint16_t &r_size, bool &r_unicode) override {
    if (!m_there || p_index != 3) return false;
    r_face = g_face;
    r_style = 2;
    r_size = 12;
    r_unicode = true;
    return true;
  }
  bool m_there = true;
};

// A button whose record is the object base's alone, carrying the
// control's bitmap effects and layer mode.
class RecordControl : public KyControl {
 public:
  uint32_t gettype() override { return kKyObjectTypeButton; }
  int save(KyStream *p_stream, bool p_no_id, bool p_want_extended) override {
    return KyObject::save(p_stream, p_no_id, p_want_extended);
  }
  int load(KyStream *p_stream, const char *p_version) override { return KyObject::load(p_stream, p_version); }
};

class ObjectRecordTest : public ::testing::Test {
 protected:
  // Only the hooks the fixture installs, the program's after each test.
  OneFontTable m_fonts;
  KySeamOverride<KyRecordFontTable> m_use_fonts{m_fonts};

  void SetUp() override {
    m_swap = Kyswapbytes;
    Kyswapbytes = true;
    Kystackfileversion = 5500;
    Kysaveoffset = KyPoint{0, 0};
    Kybehaviorspending = false;
    g_face = Name("Courier");
  }
  void TearDown() override {
    // The objects go while the hooks that free their parts are still set.
    m_objects.clear();
    KyNameRelease(g_face);
    FinalizeTestBehaviors();
    Kystackfileversion = 5500;
    Kyswapbytes = m_swap;
  }
  // A control named like Fresh's objects; the test owns it.
  static RecordControl *FreshControl() {
    RecordControl *t_control = new RecordControl();
    t_control->setidfield(1002);
    t_control->setname("btn");
    t_control->setrect(KyRectangle{10, 20, 30, 40});
    return t_control;
  }
  RecordObject *Fresh(uint32_t p_type = kKyObjectTypeObject) {
    RecordObject *t_object = new RecordObject(p_type);
    t_object->setidfield(1002);
    t_object->setname("btn");
    t_object->setrect(KyRectangle{10, 20, 30, 40});
    m_objects.emplace_back(t_object);
    return t_object;
  }

  KyScriptHarness m_harness;
  std::vector<std::unique_ptr<RecordObject>> m_objects;
  bool m_swap = false;
};

TEST_F(ObjectRecordTest, DefaultsWriteNoOptionalFieldAndOnlyTheCheckByte) {
  RecordObject *t_object = Fresh();
  Writer w = Head(1002, kKyObjectFlagsDefault);
  w.u16(0).u16(0).u16(0);
  Rect(w);
  Bytes t_saved = Save(*t_object);
  ASSERT_EQ(t_saved.size(), w.v.size() + 1);
  EXPECT_EQ(WithoutCheckByte(t_saved), w.v);

  // Without ids (copies) the id is 0; before 2700 there is no check byte.
  Kystackfileversion = 2400;
  Writer c = Head(0, kKyObjectFlagsDefault);
  c.u16(0).u16(0).u16(0);
  Rect(c);
  EXPECT_EQ(Save(*t_object, false, true), c.v);
  // The flags in memory are untouched by the write.
  EXPECT_EQ(t_object->getflags(), kKyObjectFlagsDefault);
}

// Each non-default field: its extra flag, the bytes after the rectangle, and
// that it reads back.
TEST_F(ObjectRecordTest, EachNonDefaultFieldIsWrittenAndReadBack) {
  struct Case {
    const char *what;
    void (*dress)(RecordObject &);
    uint16_t extra;
    Bytes tail;  // after the rectangle, before the check byte
    bool (*same)(KyObject &);
  };
  const Case t_cases[] = {
      {"border", [](RecordObject &o) { o.setborderwidth(5); }, 0x4000, {5},
       [](KyObject &o) { return o.getborderwidth() == 5; }},
      {"shadow", [](RecordObject &o) { o.setshadowoffset(-3); }, 0x2000, {0xFD},
       [](KyObject &o) { return o.getshadowoffset() == -3; }},
      {"tooltip", [](RecordObject &o) { o.settooltip("h\xC3\xA9"); }, 0x1000, {0, 4, 'h', 0xC3, 0xA9, 0},
       [](KyObject &o) { return strcmp(o.gettooltip(), "h\xC3\xA9") == 0; }},
      {"alt id", [](RecordObject &o) { o.setaltid(7); }, 0x800, {0, 7},
       [](KyObject &o) { return o.getaltid() == 7; }},
      {"ink", [](RecordObject &o) { o.setink(30); }, 0x400, {30}, [](KyObject &o) { return o.getink() == 30; }},
      {"opacity", [](RecordObject &o) { o.setopacity(60); }, 0x20, {60},
       [](KyObject &o) { return o.getopacity() == 60; }},
      {"cantSelect", [](RecordObject &o) { o.setdisplayflag(true, kKyDisplayBitCantSelect); }, 0x200, {},
       [](KyObject &o) { return o.getdisplaybits() == kKyDisplayBitCantSelect; }},
      {"no focus border", [](RecordObject &o) { o.setdisplayflag(true, kKyDisplayBitNoFocusBorder); }, 0x40, {},
       [](KyObject &o) { return o.getdisplaybits() == kKyDisplayBitNoFocusBorder; }},
      {"everything", [](RecordObject &o) {
         o.setborderwidth(0);
         o.setshadowoffset(8);
         o.setaltid(0x102);
         o.setink(4);
       },
       0x4000 | 0x2000 | 0x800 | 0x400, {0, 8, 1, 2, 4},
       [](KyObject &o) { return o.getborderwidth() == 0 && o.getshadowoffset() == 8 && o.getink() == 4; }},
  };
  for (const Case &c : t_cases) {
    SCOPED_TRACE(c.what);
    RecordObject *t_object = Fresh();
    c.dress(*t_object);
    Writer w = Head(1002, kKyObjectFlagsDefault);
    w.u16(0).u16(0).u16(c.extra);
    Rect(w).raw(c.tail);
    Bytes t_saved = Save(*t_object);
    EXPECT_EQ(WithoutCheckByte(t_saved), w.v);

    RecordObject *t_read = Fresh();
    uint32_t t_used = 0;
    ASSERT_EQ(Load(*t_read, t_saved, "5.5", &t_used), 0);
    EXPECT_EQ(t_used, t_saved.size());
    EXPECT_TRUE(c.same(*t_read));
    EXPECT_EQ(t_read->getid(), 1002u);
    EXPECT_STREQ(KyNameGetCString(t_read->getname()), "btn");
    EXPECT_EQ(Save(*t_read), t_saved);
  }
}

TEST_F(ObjectRecordTest, ColoursPatternsScriptAndSaveOffset) {
  RecordObject *t_object = Fresh();
  t_object->setcolor(0xFFFF, "red");
  t_object->setpattern(140);
  t_object->setscript("on x\nend x");
  Kysaveoffset = KyPoint{-4, 100};
  Writer w = Head(1002, kKyObjectFlagsDefault | kKyObjectFlagScript);
  w.str2("on x\nend x");
  w.u16(0x101).u16(1).u16(0xFFFF).u16(2).u16(3).str2("red");
  w.u16(1).u32(140);
  w.u16(6).u16(120).u16(30).u16(40);
  Bytes t_saved = Save(*t_object);
  EXPECT_EQ(WithoutCheckByte(t_saved), w.v);

  RecordObject *t_read = Fresh();
  ASSERT_EQ(Load(*t_read, t_saved, "5.5"), 0);
  EXPECT_STREQ(t_read->getscript(), "on x\nend x");
  EXPECT_TRUE(t_read->getflag(kKyObjectFlagScript));
  ASSERT_EQ(t_read->getcolorcount(), 1);
  EXPECT_EQ(t_read->getcolors()[0].red, 0xFFFF);
  EXPECT_STREQ(t_read->getcolornames()[0], "red");
  ASSERT_EQ(t_read->getpatterncount(), 1);
  EXPECT_EQ(t_read->getpatterns()[0].id, 140u);
  EXPECT_EQ(t_read->getrect().x, 6);
  EXPECT_EQ(t_read->getrect().y, 120);
}

TEST_F(ObjectRecordTest, LongScriptsGoToTheFourByteField) {
  for (size_t t_length : {size_t{65534}, size_t{65535}}) {
    SCOPED_TRACE(t_length);
    RecordObject *t_object = Fresh();
    std::string t_script(t_length, 'a');
    t_object->setscript(t_script.c_str());
    t_object->setopacity(50);
    Bytes t_saved = Save(*t_object);
    const bool t_long = t_length == 65535;
    // The written flags have 0x10 only when field 5 holds the script.
    uint32_t t_flags = (uint32_t{t_saved[10]} << 24) | (t_saved[11] << 16) | (t_saved[12] << 8) | t_saved[13];
    EXPECT_EQ((t_flags & kKyObjectFlagScript) != 0, !t_long);
    Writer w;
    if (t_long) {
      // Extra flags 0x100 | 0x20, the rectangle, the string4, the opacity.
      w.u16(0).u16(0).u16(0x120);
      Rect(w).u32(65536);
      ASSERT_EQ(t_saved.size(), 14u + w.v.size() + 65536 + 2);
      EXPECT_TRUE(std::equal(w.v.begin(), w.v.end(), t_saved.begin() + 14));
      EXPECT_EQ(t_saved[t_saved.size() - 2], 50);
    } else {
      EXPECT_EQ(t_saved[14], 0xFF);
      EXPECT_EQ(t_saved[15], 0xFF);
    }
    RecordObject *t_read = Fresh();
    ASSERT_EQ(Load(*t_read, t_saved, "5.5"), 0);
    EXPECT_EQ(t_read->getscript(), t_script);
    EXPECT_TRUE(t_read->getflag(kKyObjectFlagScript));
    EXPECT_EQ(t_read->getopacity(), 50);
  }
}

TEST_F(ObjectRecordTest, ExtendedBlockWithOnlyTheScript) {
  RecordObject *t_object = Fresh();
  t_object->setscript("on x");
  Bytes t_saved = Save(*t_object, true);
  Writer w = Head(1002, kKyObjectFlagsDefault);
  w.u16(0).u16(0).u16(0x110);
  Rect(w).u32(4 + 2).raw({'o', 'n', ' ', 'x', 0, 0});
  EXPECT_EQ(WithoutCheckByte(t_saved), w.v);
  RecordObject *t_read = Fresh();
  ASSERT_EQ(Load(*t_read, t_saved, "5.5"), 0);
  EXPECT_STREQ(t_read->getscript(), "on x");
  EXPECT_TRUE(t_read->getflag(kKyObjectFlagScript));

  // No script at all: one NUL and the closing zero.
  RecordObject *t_empty = Fresh();
  Bytes t_bare = Save(*t_empty, true);
  Writer b = Head(1002, kKyObjectFlagsDefault);
  b.u16(0).u16(0).u16(0x110);
  Rect(b).u32(2).u8(0).u8(0);
  EXPECT_EQ(WithoutCheckByte(t_bare), b.v);
  RecordObject *t_read_bare = Fresh();
  ASSERT_EQ(Load(*t_read_bare, t_bare, "5.5"), 0);
  EXPECT_EQ(t_read_bare->getscript(), nullptr);
  EXPECT_FALSE(t_read_bare->getflag(kKyObjectFlagScript));
}

// The length-prefixed fields keep a NUL in the script; the extended block
// ends its script at a NUL, so there the text is cut.
TEST_F(ObjectRecordTest, ANulInTheScriptSurvivesOnlyTheLengthPrefixedFields) {
  const char t_text[] = {'a', 0, 'b', '\n'};
  RecordObject *t_object = Fresh();
  ASSERT_TRUE(t_object->setscript(KyStringSliceMake(t_text, 4)));
  Writer w = Head(1002, kKyObjectFlagsDefault | kKyObjectFlagScript);
  w.u16(5).raw({'a', 0, 'b', '\n', 0});
  Bytes t_saved = Save(*t_object);
  ASSERT_GE(t_saved.size(), w.v.size());
  EXPECT_TRUE(std::equal(w.v.begin(), w.v.end(), t_saved.begin()));
  RecordObject *t_read = Fresh();
  ASSERT_EQ(Load(*t_read, t_saved, "5.5"), 0);
  KyStringSlice t_script = t_read->getscripttext();
  EXPECT_EQ(std::string(t_script.chars, t_script.length), std::string(t_text, 4));

  Bytes t_extended = Save(*t_object, true);
  RecordObject *t_cut = Fresh();
  ASSERT_EQ(Load(*t_cut, t_extended, "5.5"), 0);
  EXPECT_EQ(t_cut->getscripttext().length, 1u);
  EXPECT_STREQ(t_cut->getscript(), "a");
}

TEST_F(ObjectRecordTest, PartialTextAttributesUseTheFontTableAndTheBasePart) {
  RecordObject *t_object = Fresh();
  ASSERT_TRUE(t_object->setfontattrs(nullptr, 18, 0));
  t_object->settextheight(22);
  Bytes t_saved = Save(*t_object);
  Writer w = Head(1002, kKyObjectFlagsDefault | kKyObjectFlagTextAttributes);
  w.u16(3).u16(22);
  w.u16(0).u16(0).u16(0x110);
  // Script NUL, base record {flags 0x10, length 1}, the byte 0x04, closing 0.
  Rect(w).u32(7).u8(0).u32(0x110).u8(0x04).u8(0);
  EXPECT_EQ(WithoutCheckByte(t_saved), w.v);

  // Read back: only the size is the object's own, taken from the table.
  RecordObject *t_read = Fresh();
  ASSERT_EQ(Load(*t_read, t_saved, "5.5"), 0);
  EXPECT_EQ(t_read->gettextattributebits() & kKyTextAttributesOwn, kKyTextAttributeSize);
  EXPECT_NE(t_read->gettextattributebits() & kKyTextAttributeUnicodeRecorded, 0);
  ASSERT_NE(t_read->gettextattributes(), nullptr);
  EXPECT_EQ(t_read->gettextattributes()->size, 12);
  EXPECT_EQ(t_read->gettextheight(), 22);
  EXPECT_FALSE(t_read->getflag(kKyObjectFlagTextAttributes));

  // Without a font table the record cannot be written or read.
  m_fonts.m_there = false;
  int t_status = 0;
  Save(*t_object, false, false, &t_status);
  EXPECT_EQ(t_status, 2);
  RecordObject *t_unread = Fresh();
  EXPECT_EQ(Load(*t_unread, t_saved, "5.5"), 2);
}

TEST_F(ObjectRecordTest, AllThreeTextAttributesNeedNoExtendedBlock) {
  RecordObject *t_object = Fresh();
  ASSERT_TRUE(t_object->setfontattrs("Times", 18, 1));
  Bytes t_saved = Save(*t_object);
  Writer w = Head(1002, kKyObjectFlagsDefault | kKyObjectFlagTextAttributes);
  w.u16(3).u16(0).u16(0).u16(0).u16(0);
  Rect(w);
  EXPECT_EQ(WithoutCheckByte(t_saved), w.v);
  RecordObject *t_read = Fresh();
  ASSERT_EQ(Load(*t_read, t_saved, "5.5"), 0);
  EXPECT_EQ(t_read->gettextattributebits() & kKyTextAttributesOwn, kKyTextAttributesOwn);
  EXPECT_STREQ(KyNameGetCString(t_read->gettextattributes()->font_name), "Courier");
  EXPECT_EQ(t_read->gettextattributes()->style, 2);
}

TEST_F(ObjectRecordTest, OldVersionsWriteNoOpacityLimitTheInkAndUseNativeTooltips) {
  Kystackfileversion = 2400;
  RecordObject *t_object = Fresh();
  t_object->setink(30);
  t_object->setopacity(10);
  t_object->settooltip("\xC3\xA9");
  // The ink of 30 is written as the default, so no ink byte follows.
  Writer w = Head(1002, kKyObjectFlagsDefault);
  w.u16(0).u16(0).u16(0x1000);
  Rect(w).raw({0, 2, 0xE9, 0});
  Bytes t_saved = Save(*t_object, true);
  EXPECT_EQ(t_saved, w.v);

  RecordObject *t_read = Fresh();
  ASSERT_EQ(Load(*t_read, t_saved, "2.4"), 0);
  EXPECT_STREQ(t_read->gettooltip(), "\xC3\xA9");
  EXPECT_EQ(t_read->getopacity(), 100);
  EXPECT_EQ(t_read->getink(), kKyObjectDefaultInk);
}

// Whatever ink an object holds, the record saved, read back with its
// version and saved again is the same: the ink flag follows the ink
// written, which files before 2700 limit to values below 25.
TEST_F(ObjectRecordTest, InkSurvivesASecondSaveAtEveryVersion) {
  struct Version {
    uint32_t file;
    const char *text;
  };
  const Version t_versions[] = {{2400, "2.4"}, {2700, "2.7"}, {5500, "5.5"}};
  const uint8_t t_inks[] = {0, 3, 24, 25, 30, 157, 255};
  for (const Version &v : t_versions) {
    for (uint8_t t_ink : t_inks) {
      SCOPED_TRACE(testing::Message() << v.text << " ink " << int{t_ink});
      Kystackfileversion = v.file;
      RecordObject *t_object = Fresh();
      t_object->setink(t_ink);
      const uint8_t t_written = v.file < 2700 && t_ink >= 25 ? uint8_t{kKyObjectDefaultInk} : t_ink;
      Bytes t_first = Save(*t_object);
      const uint16_t t_extra = static_cast<uint16_t>((t_first[18] << 8) | t_first[19]);
      EXPECT_EQ((t_extra & kKyRecordExtraInk) != 0, t_written != kKyObjectDefaultInk);

      RecordObject *t_read = Fresh();
      uint32_t t_used = 0;
      ASSERT_EQ(Load(*t_read, t_first, v.text, &t_used), 0);
      EXPECT_EQ(t_used, t_first.size());
      EXPECT_EQ(t_read->getink(), t_written);
      EXPECT_EQ(Save(*t_read), t_first);
    }
  }

  // Older writers flagged the default they put in place of a large ink:
  // that record still reads as the default, and saves without the byte.
  Kystackfileversion = 2400;
  Writer w = Head(1002, kKyObjectFlagsDefault);
  w.u16(0).u16(0).u16(0x400);
  Rect(w).u8(3);
  RecordObject *t_old = Fresh();
  t_old->setink(30);
  uint32_t t_used = 0;
  ASSERT_EQ(Load(*t_old, w.v, "2.4", &t_used), 0);
  EXPECT_EQ(t_used, w.v.size());
  EXPECT_EQ(t_old->getink(), kKyObjectDefaultInk);
  Writer d = Head(1002, kKyObjectFlagsDefault);
  d.u16(0).u16(0).u16(0);
  Rect(d);
  EXPECT_EQ(Save(*t_old), d.v);
}

TEST_F(ObjectRecordTest, LegacyFontFieldsOfVersionOnePointThree) {
  Writer w = Head(5, kKyObjectFlagsDefault | kKyObjectFlagTextAttributes);
  w.str2("Geneva").u16(15).u16(9).u16(1);
  w.u16(0).u16(0).u16(0);
  Rect(w);
  RecordObject *t_read = Fresh();
  ASSERT_EQ(Load(*t_read, w.v, "1.3"), 0);
  EXPECT_STREQ(KyNameGetCString(t_read->gettextattributes()->font_name), "Geneva");
  EXPECT_EQ(t_read->gettextattributes()->size, 9);
  EXPECT_EQ(t_read->gettextattributes()->style, 1);
  EXPECT_EQ(t_read->gettextheight(), 15);
  EXPECT_FALSE(t_read->getflag(kKyObjectFlagTextAttributes));

  // Read as "2.4", the same flag means a font index and a check byte is
  // not expected either.
  Writer x = Head(5, kKyObjectFlagsDefault | kKyObjectFlagTextAttributes);
  x.u16(3).u16(0).u16(0).u16(0).u16(0);
  Rect(x);
  RecordObject *t_indexed = Fresh();
  uint32_t t_used = 0;
  ASSERT_EQ(Load(*t_indexed, x.v, "2.4", &t_used), 0);
  EXPECT_EQ(t_used, x.v.size());
  EXPECT_STREQ(KyNameGetCString(t_indexed->gettextattributes()->font_name), "Courier");
}

// A block written by a newer writer: an unknown class record, an unknown
// base bit with data, and trailing bytes inside the base record.
TEST_F(ObjectRecordTest, UnknownExtendedRecordsAreSkipped) {
  Writer w = Head(1002, kKyObjectFlagsDefault);
  w.u16(0).u16(0).u16(0x110);
  Rect(w);
  Writer block;
  block.raw({'s', 0});
  block.u32((3 << 8) | 0x09).raw({1, 2, 3});      // class record, tag 9
  block.u32((5 << 8) | 0x50).u8(0x06).raw({7, 7, 7, 7});  // base: 0x10 and unknown 0x40
  block.u8(0);
  w.u32(static_cast<uint32_t>(block.v.size())).raw(block.v).u8(0xAB);  // check byte
  w.raw({0xEE, 0xEE});  // the next record, which must stay unread

  class SkippingObject : public RecordObject {
   public:
    int loadextended(KyObjectInputStream &p_stream, const char *p_version, uint32_t p_length) override {
      return KyObjectLoadExtendedSkip(this, p_stream, p_version, p_length);
    }
  };
  SkippingObject t_read;
  uint32_t t_used = 0;
  ASSERT_EQ(Load(t_read, w.v, "5.5", &t_used), 0);
  EXPECT_EQ(t_used, w.v.size() - 2);
  EXPECT_STREQ(t_read.getscript(), "s");
  EXPECT_EQ(t_read.gettextattributebits() & kKyTextAttributesOwn, 0x06);

  // saveextendedbase writes the empty class record before the base part.
  class BaseOnlyObject : public RecordObject {
   public:
    int saveextended(KyObjectOutputStream &p_stream, bool p_no_id) override {
      return KyObjectSaveExtendedBase(this, p_stream, p_no_id);
    }
  };
  BaseOnlyObject t_saver;
  t_saver.setidfield(1002);
  t_saver.setname("btn");
  t_saver.setrect(KyRectangle{10, 20, 30, 40});
  Bytes t_saved = Save(t_saver, true);
  Writer e = Head(1002, kKyObjectFlagsDefault);
  e.u16(0).u16(0).u16(0x110);
  Rect(e).u32(6).u8(0).u32(0).u8(0);
  EXPECT_EQ(WithoutCheckByte(t_saved), e.v);
  SkippingObject t_again;
  EXPECT_EQ(Load(t_again, t_saved, "5.5"), 0);
}

TEST_F(ObjectRecordTest, ControlExtrasBehaviorAndCustomPropertiesRoundTrip) {
  // Behavior: the table entry's id and stack name are written; reading
  // makes a use through the behavior table.
  std::unique_ptr<RecordControl> t_object(FreshControl());
  t_object->setparentscriptuse(AcquireTestBehavior(t_object.get(), 1234, "Lib"));
  ASSERT_NE(t_object->getparentscriptuse(), nullptr);
  KyBitmapEffects t_effects{};
  t_effects.present = kKyBitmapEffectPresentColorOverlay;
  t_effects.effects[kKyBitmapEffectTypeColorOverlay].colour = 0xFF102030;
  ASSERT_TRUE(KyBitmapEffectsAssign(*t_object->getbitmapeffectsslot(), &t_effects));
  t_object->setlayermode(2);
  ASSERT_TRUE(KyObjectSetCustomPropSet(t_object.get(), Kyemptyname));

  Bytes t_saved = Save(*t_object);
  // The default custom property set follows the rectangle.
  uint16_t t_extra = static_cast<uint16_t>((t_saved[18] << 8) | t_saved[19]);
  EXPECT_EQ(t_extra & 0x8010, 0x8010);
  DropTestBehavior(*t_object);

  // Bitmap effects and layer mode go to the object read.
  std::unique_ptr<RecordControl> t_read(FreshControl());
  uint32_t t_used = 0;
  ASSERT_EQ(Load(*t_read, t_saved, "5.5", &t_used), 0);
  EXPECT_EQ(t_used, t_saved.size());
  KyParentScript *t_entry = t_read->getparentscript();
  ASSERT_NE(t_entry, nullptr);
  EXPECT_EQ(t_entry->getid(), 1234u);
  EXPECT_STREQ(KyNameGetCString(t_entry->getstackname()), "Lib");
  EXPECT_EQ(t_entry->getfirstuse()->getobject(), t_read.get());
  EXPECT_TRUE(Kybehaviorspending);
  DropTestBehavior(*t_read);
  ASSERT_NE(t_read->getbitmapeffects(), nullptr);
  EXPECT_EQ(t_read->getbitmapeffects()->present, kKyBitmapEffectPresentColorOverlay);
  EXPECT_EQ(t_read->getlayermode(), 2);
  EXPECT_NE(t_read->getcustompropsets(), nullptr);

  // A behavior the table cannot take (out of memory), or any other part that
  // cannot be made, fails the load; what was made goes with the object.
  KyForEachAllocationFailure([&](KyAllocationFailureStep &x_step) {
    std::unique_ptr<RecordControl> t_again(FreshControl());
    KyStream *t_stream = KyStreamCreateOnMemory(
        KyStringSliceMake(reinterpret_cast<const char *>(t_saved.data()), t_saved.size()));
    bool t_loaded = x_step.run([&] { return t_again->load(t_stream, "5.5") == 0; });
    KyStreamClose(t_stream);
    t_again.reset();
    return t_loaded;
  });
}

// Every cut of a full record fails without reading past it, and lengths or
// counts that disagree with the data are refused.
TEST_F(ObjectRecordTest, TruncatedAndInconsistentRecordsFailCleanly) {
  RecordObject *t_object = Fresh();
  t_object->setcolor(0x1111, "teal");
  t_object->setpattern(77);
  t_object->setscript("on mouseUp\nend mouseUp");
  t_object->settooltip("tip");
  t_object->setfontattrs(nullptr, 10, 0);
  t_object->setborderwidth(1);
  t_object->setopacity(1);
  Bytes t_saved = Save(*t_object, true);
  for (size_t t_cut = 0; t_cut < t_saved.size(); t_cut++) {
    SCOPED_TRACE(t_cut);
    Bytes t_part(t_saved.begin(), t_saved.begin() + t_cut);
    RecordObject t_read;
    EXPECT_NE(Load(t_read, t_part, "5.5"), 0);
  }
  RecordObject t_whole;
  ASSERT_EQ(Load(t_whole, t_saved, "5.5"), 0);

  // Offsets in the default-free record built here.
  Writer w = Head(1002, kKyObjectFlagsDefault);
  w.u16(0).u16(0).u16(0x110);
  Rect(w);
  const size_t t_length_at = w.v.size();
  w.u32(2).u8(0).u8(0).u8(0x5A);
  struct Case {
    const char *what;
    void (*spoil)(Bytes &, size_t);
    int status;
  };
  const Case t_cases[] = {
      {"block longer than the data", [](Bytes &b, size_t at) { b[at] = 0x7F; }, 3},
      {"block length 0", [](Bytes &b, size_t at) { b[at + 3] = 0; }, 2},
      {"block length 1", [](Bytes &b, size_t at) { b[at + 3] = 1; }, 2},
      {"closing byte not zero", [](Bytes &b, size_t at) { b[at + 5] = 1; }, 2},
      {"colour count without slot", [](Bytes &b, size_t) { b[17] = 1; }, 2},
      {"pattern count without slot", [](Bytes &b, size_t) { b[19] = 0x11; }, 2},
  };
  for (const Case &c : t_cases) {
    SCOPED_TRACE(c.what);
    Bytes t_bytes = w.v;
    c.spoil(t_bytes, t_length_at);
    RecordObject t_read;
    EXPECT_EQ(Load(t_read, t_bytes, "5.5"), c.status);
  }

  // A base record claiming more than the block holds.
  Writer x = Head(1002, kKyObjectFlagsDefault);
  x.u16(0).u16(0).u16(0x110);
  Rect(x).u32(7).u8(0).u32((200 << 8) | 0x10).u8(4).u8(0).u8(0);
  RecordObject t_read;
  EXPECT_EQ(Load(t_read, x.v, "5.5"), 2);
}

}  // namespace
