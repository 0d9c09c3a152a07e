/*
 * Checks the binary record a stack is saved as, both byte by byte and by loading it back. Tests
 * set up a stack, save it to a byte vector and compare that with bytes put together by the Append
 * helpers, or pass it to Load, which reads a tag, a stack and its substacks. The part shared with
 * other objects is mostly taken from the base class's own save, so the expected bytes spell out
 * the stack's fields. The layout depends on the global Kystackfileversion when writing and on a
 * version string when reading, and the two have to agree for a round trip. Tests that change these
 * globals rely on the fixture to put them back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/cstring.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/stream.h"
#include "core/typed_io.h"
#include "objects/card.h"
#include "objects/control.h"
#include "objects/custom_properties.h"
#include "objects/dispatcher.h"
#include "objects/group.h"
#include "objects/object_hooks.h"
#include "objects/object_record.h"
#include "objects/stack.h"
#include "support/script_harness.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Reaches the stack's protected fields, which have no setters of their own.
class OpenStack : public KyStack {
 public:
  // These accessors answer references, so a test can write through them, but nothing else is
  // updated. Whoever sets a field by hand also sets the flag bit that goes with it, as fullstack()
  // does for the decorations.
  uint32_t &flags() { return m_flags; }
  uint32_t &flags2() { return m_flags2; }
  uint16_t &decorations() { return m_decorations; }
  uint32_t &shapeid() { return m_window_shape_id; }
  uint32_t &iconid() { return m_icon_id; }
  uint16_t &minwidth() { return m_min_width; }
  uint16_t &maxwidth() { return m_max_width; }
  uint16_t &maxheight() { return m_max_height; }
  int32_t &scroll() { return m_vertical_scroll; }
  KyRectangle &oldrect() { return m_old_rect; }
  // Writing here replaces a raw pointer, so the name held before has to be released first.
  KyName *&menubar() { return m_menu_bar; }
  std::unique_ptr<KyStackLinkColors> &linkcolors() { return m_link_colors; }
  KyObject *&editedbackground() { return m_edited_background; }
};

// Cards, groups and controls stand in as plain objects of their type.
class Plain : public KyObject {
 public:
  explicit Plain(uint32_t p_type) : m_type(p_type) {}
  uint32_t gettype() override { return m_type; }
  uint32_t m_type;
};

// A control a card can refer to.
class Button : public KyControl {
 public:
  uint32_t gettype() override { return kKyObjectTypeButton; }
};

// Only the low eight bits of each value are kept.
void Append(Bytes &x_bytes, std::initializer_list<int> p_values) {
  for (int t_value : p_values) x_bytes.push_back(static_cast<uint8_t>(t_value));
}
// Numbers are stored high byte first: 1001 as 32 bits becomes 00 00 03 E9.
void AppendU16(Bytes &x_bytes, uint32_t p_value) { Append(x_bytes, {int(p_value >> 8), int(p_value & 0xFF)}); }
void AppendU32(Bytes &x_bytes, uint32_t p_value) {
  AppendU16(x_bytes, p_value >> 16);
  AppendU16(x_bytes, p_value & 0xFFFF);
}
// The length counts the closing zero, which is stored too: "S" becomes 00 02 53 00. An empty
// string is the length 0 alone, without a closing zero.
void AppendString(Bytes &x_bytes, const char *p_text) {
  size_t t_length = strlen(p_text);
  if (t_length == 0) return AppendU16(x_bytes, 0);
  AppendU16(x_bytes, static_cast<uint32_t>(t_length + 1));
  for (size_t i = 0; i <= t_length; i++) x_bytes.push_back(static_cast<uint8_t>(p_text[i]));
}
void AppendBytes(Bytes &x_bytes, const Bytes &p_more) { x_bytes.insert(x_bytes.end(), p_more.begin(), p_more.end()); }

// What a write produced, or the status it failed with.
struct Written {
  int status;
  Bytes bytes;
};

// The writer runs inside the initializer of t_out, so its status is known before the buffer is
// taken. The bytes are copied and the buffer freed here. After a failed write, bytes holds
// whatever had been written up to then, so callers look at status first.
template <typename Writer>
Written Write(Writer p_writer) {
  KyStream *t_stream = KyStreamCreateGrowable();
  Written t_out{p_writer(t_stream), {}};
  void *t_bytes = nullptr;
  uint32_t t_length = 0;
  KyStreamTakeBuffer(t_stream, t_bytes, t_length);
  const uint8_t *t_start = static_cast<const uint8_t *>(t_bytes);
  // A null buffer leaves the vector empty.
  if (t_start != nullptr) t_out.bytes.assign(t_start, t_start + t_length);
  KyMemoryFree(t_bytes);
  return t_out;
}

// The status is handed back unchecked, since some tests expect the save to be refused.
Written SaveStack(KyStack *p_stack, bool p_want_extended = false) {
  return Write([&](KyStream *t_stream) { return p_stack->save(t_stream, false, p_want_extended); });
}

// The common object record as the object base writes it for the stack now.
Bytes CommonRecord(KyStack *p_stack, bool p_want_extended = false) {
  Written t_out = Write([&](KyStream *t_stream) { return p_stack->KyObject::save(t_stream, false, p_want_extended); });
  EXPECT_EQ(t_out.status, kKyStreamDone);
  return t_out.bytes;
}

// Reads a main stack and its substacks as the container does, and where the
// stream stood afterwards.
struct Loaded {
  int status;
  // The stack is made even when reading fails, and the caller owns it: either keep() or delete has
  // to follow.
  OpenStack *stack;
  uint32_t position;
};

// Each step runs only if the one before it succeeded, and the position is taken in either case.
// The tag is read here because loadstack expects it as an argument. With p_substacks false,
// reading stops after the main stack, so the position shows where loadstack itself left off.
Loaded Load(const Bytes &p_bytes, const char *p_version, bool p_substacks = true) {
  KyStream *t_stream = KyStreamCreateOnMemory(
      KyStringSliceMake(reinterpret_cast<const char *>(p_bytes.data()), static_cast<uint32_t>(p_bytes.size())));
  Loaded t_out{kKyStreamError, new OpenStack(), 0};
  uint8_t t_tag = 0;
  t_out.status = KyStreamReadUInt8(t_tag, t_stream);
  if (t_out.status == kKyStreamDone) t_out.status = t_out.stack->loadstack(t_stream, p_version, t_tag);
  if (t_out.status == kKyStreamDone && p_substacks) t_out.status = t_out.stack->loadsubstacks(t_stream, p_version);
  t_out.position = static_cast<uint32_t>(KyStreamTell(t_stream));
  KyStreamClose(t_stream);
  return t_out;
}

// The caller owns the name and either releases it or stores it in a field that takes it over.
KyName *Name(const char *p_text) {
  KyName *t_name = nullptr;
  KyNameCreateWithCString(p_text, t_name);
  return t_name;
}

// A std::string can't be built from a null pointer, so a missing text or name is compared as an
// empty string.
std::string Text(const char *p_text) { return p_text != nullptr ? p_text : ""; }
std::string NameText(KyName *p_name) { return p_name != nullptr ? KyNameGetCString(p_name) : ""; }

// Substacks form a ring, so the walk ends on coming back to the head instead of at a null. An
// empty ring counts 0.
uint32_t CountRing(KyStack *p_head) {
  uint32_t t_count = 0;
  for (KyStack *t_stack = p_head; t_stack != nullptr;) {
    t_count++;
    t_stack = static_cast<KyStack *>(t_stack->next());
    if (t_stack == p_head) break;
  }
  return t_count;
}

class StackRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Kyswapbytes = true;
    Kyconvertcharset = false;
    // The number written and the version string read name the same version in two forms: 5500 goes
    // with "5.5", 2400 with "2.4".
    Kystackfileversion = 5500;
    Kydispatcher = new KyDispatcher();
  }
  void TearDown() override {
    // The kept stacks go while the dispatcher is still there. Substacks aren't in the list; their
    // main stack holds them.
    for (KyStack *t_stack : m_stacks) delete t_stack;
    delete Kydispatcher;
    Kydispatcher = nullptr;
    Kydefaultstack = Kyhomestack = nullptr;
    Kystackfileversion = 5500;
    Kyconvertcharset = false;
  }
  // Takes over a stack until TearDown and answers it with its own type, so that OpenStack's
  // accessors stay usable.
  template <typename T>
  T *keep(T *p_stack) {
    m_stacks.push_back(p_stack);
    return p_stack;
  }
  OpenStack *newstack(const char *p_name) {
    OpenStack *t_stack = keep(new OpenStack());
    EXPECT_TRUE(t_stack->setname(p_name));
    return t_stack;
  }
  // A stack with every optional field of the body present.
  OpenStack *fullstack() {
    OpenStack *t_stack = newstack("Full");
    // These bits tell the reader which optional fields follow. The link colours' bit isn't set
    // here, because saving sets it when colours are present.
    t_stack->flags() |= kKyStackFlagTitle | kKyStackFlagDecorations | kKyStackFlagResizable | kKyStackFlagMenuBar |
                        kKyStackFlagStackFiles;
    EXPECT_TRUE(t_stack->settitle("Caf\xC3\xA9"));
    t_stack->decorations() = 0x0021;
    t_stack->shapeid() = 2001;
    t_stack->iconid() = 1234;
    // In order: least width, least height, greatest width, greatest height.
    t_stack->setsizelimits(40, 50, 600, 700);
    EXPECT_TRUE(t_stack->setexternals("one.so\ntwo.so"));
    EXPECT_TRUE(t_stack->setstackfiles("Lib,lib/x.qor\nTools,t.qor"));
    KyNameRelease(t_stack->menubar());
    t_stack->menubar() = Name("Menus");
    std::unique_ptr<KyStackLinkColors> t_colors = KyMakeOwned<KyStackLinkColors>();
    EXPECT_NE(t_colors, nullptr);
    t_colors->link.color = KyColor{0, 0x1111, 0x2222, 0x3333, 0};
    t_colors->visited.color = KyColor{0, 0xFFFF, 0, 0x0101, 0};
    // The hilite colour gets a name but no parts, so the record has one colour of each kind: parts
    // alone and name alone.
    EXPECT_TRUE(KyCStringClone("blue", t_colors->hilite.name));
    t_colors->underline = true;
    t_stack->linkcolors() = std::move(t_colors);
    KyVariableValue *t_set = nullptr;
    KyName *t_set_name = Name("extra");
    // Asking for the set "extra" gives the stack a custom property set to save;
    // NonDefaultFieldsAreWrittenInOrder checks that this part isn't empty.
    EXPECT_TRUE(KyObjectGetCustomProps(t_stack, t_set_name, false, t_set));
    KyNameRelease(t_set_name);
    return t_stack;
  }

  KyScriptHarness m_harness;
  std::vector<KyStack *> m_stacks;
};

TEST_F(StackRecordTest, DefaultStackRecordIsByteForByte) {
  OpenStack *t_stack = newstack("S");
  Written t_out = SaveStack(t_stack);
  ASSERT_EQ(t_out.status, kKyStreamDone);

  Bytes t_expected = {3};
  AppendU32(t_expected, 1001);
  AppendString(t_expected, "S");
  AppendU32(t_expected, 0x1200840);
  AppendU16(t_expected, 0);  // colour and pattern slots
  AppendU16(t_expected, 0);  // colours
  AppendU16(t_expected, 0);  // extra flags
  for (uint32_t t_part : {0u, 0u, 256u, 256u}) AppendU16(t_expected, t_part);
  Bytes t_common = CommonRecord(t_stack);
  // The base's record is all of the above but the tag, and its check byte.
  ASSERT_EQ(t_common.size(), t_expected.size());
  t_expected.push_back(t_common.back());
  AppendU32(t_expected, 0);  // legacy
  AppendU32(t_expected, 0);  // icon
  AppendU16(t_expected, kKyStackDefaultDecorations);
  // The default limits are 32 at the least and 65535 at the most, the latter standing for no
  // limit.
  for (uint32_t t_limit : {32u, 32u, 65535u, 65535u}) AppendU16(t_expected, t_limit);
  AppendU16(t_expected, 0);  // externals
  AppendU16(t_expected, 0);  // font table
  EXPECT_EQ(t_out.bytes, t_expected);

  // Without decorations and not resizable the body is icon, externals and
  // font table alone.
  t_stack->flags() &= ~(kKyStackFlagDecorations | kKyStackFlagResizable);
  t_out = SaveStack(t_stack);
  ASSERT_EQ(t_out.status, kKyStreamDone);
  Bytes t_short = {3};
  AppendBytes(t_short, CommonRecord(t_stack));
  AppendU32(t_short, 0);
  AppendU32(t_short, 0);
  AppendU16(t_short, 0);
  AppendU16(t_short, 0);
  EXPECT_EQ(t_out.bytes, t_short);

  // The stack's part of the extended block is an empty record.
  Written t_extended = SaveStack(t_stack, true);
  ASSERT_EQ(t_extended.status, kKyStreamDone);
  Bytes t_with_block = {3};
  AppendBytes(t_with_block, CommonRecord(t_stack, true));
  // Only the front part is compared; the load below checks the rest by where it stops.
  EXPECT_TRUE(std::equal(t_with_block.begin(), t_with_block.end(), t_extended.bytes.begin()));
  // Loading the substacks needs a byte that ends their list. If the position stops just before it,
  // the whole extended block was read.
  t_extended.bytes.push_back(0);
  Loaded t_back = Load(t_extended.bytes, "5.5");
  keep(t_back.stack);
  EXPECT_EQ(t_back.status, kKyStreamDone);
  EXPECT_EQ(t_back.position, t_extended.bytes.size() - 1);
}

TEST_F(StackRecordTest, NonDefaultFieldsAreWrittenInOrder) {
  OpenStack *t_stack = fullstack();
  // The save has to come before CommonRecord: it turns on the link colours' flag, which the common
  // record then includes.
  Written t_out = SaveStack(t_stack);
  ASSERT_EQ(t_out.status, kKyStreamDone);
  EXPECT_TRUE(t_stack->getflag(kKyStackFlagLinkColors));

  Bytes t_expected = {3};
  AppendBytes(t_expected, CommonRecord(t_stack));
  AppendU32(t_expected, 0);
  AppendU32(t_expected, 1234);
  AppendString(t_expected, "Caf\xC3\xA9");
  AppendU16(t_expected, 0x0021);
  AppendU32(t_expected, 2001);
  for (uint32_t t_limit : {40u, 50u, 600u, 700u}) AppendU16(t_expected, t_limit);
  AppendString(t_expected, "one.so\ntwo.so");
  AppendU16(t_expected, 0);
  AppendString(t_expected, "Lib,lib/x.qor\nTools,t.qor");
  AppendString(t_expected, "Menus");
  // A colour is three 16-bit parts followed by its name, with length 0 for no name. The order is
  // link, hilite, visited, and one byte for the underline comes last.
  for (uint32_t t_part : {0x1111u, 0x2222u, 0x3333u}) AppendU16(t_expected, t_part);
  AppendU16(t_expected, 0);
  for (int i = 0; i < 3; i++) AppendU16(t_expected, 0);
  AppendString(t_expected, "blue");
  for (uint32_t t_part : {0xFFFFu, 0u, 0x0101u}) AppendU16(t_expected, t_part);
  AppendU16(t_expected, 0);
  Append(t_expected, {1});
  // The property sets are written once more on their own, so their inner layout isn't spelled out
  // here, only that they start with the byte 24.
  Written t_sets = Write([&](KyStream *t_stream) { return KyObjectSaveCustomPropSets(t_stack, t_stream); });
  ASSERT_EQ(t_sets.status, kKyStreamDone);
  ASSERT_FALSE(t_sets.bytes.empty());
  EXPECT_EQ(t_sets.bytes[0], 24);
  AppendBytes(t_expected, t_sets.bytes);
  EXPECT_EQ(t_out.bytes, t_expected);

  // Decorations given as a raw number carry no shape id.
  t_stack->decorations() = 0x8021;
  Written t_raw = SaveStack(t_stack);
  ASSERT_EQ(t_raw.status, kKyStreamDone);
  EXPECT_EQ(t_raw.bytes.size() + 4, t_out.bytes.size());
}

TEST_F(StackRecordTest, RoundTripKeepsEveryField) {
  OpenStack *t_stack = fullstack();
  Written t_out = SaveStack(t_stack);
  ASSERT_EQ(t_out.status, kKyStreamDone);
  t_out.bytes.push_back(0);  // the container's closing byte

  Loaded t_back = Load(t_out.bytes, "5.5");
  keep(t_back.stack);
  ASSERT_EQ(t_back.status, kKyStreamDone);
  EXPECT_EQ(t_back.position, t_out.bytes.size() - 1);  // the closing byte is left
  OpenStack *t_read = t_back.stack;
  EXPECT_EQ(NameText(t_read->getname()), "Full");
  EXPECT_EQ(t_read->getid(), 1001u);
  EXPECT_EQ(Text(t_read->gettitle()), "Caf\xC3\xA9");
  EXPECT_EQ(t_read->decorations(), 0x0021);
  EXPECT_EQ(t_read->shapeid(), 2001u);
  EXPECT_EQ(t_read->iconid(), 1234u);
  EXPECT_EQ(t_read->maxwidth(), 600);
  EXPECT_EQ(Text(t_read->getexternals()), "one.so\ntwo.so");
  EXPECT_EQ(t_read->getstackfilecount(), 2);
  EXPECT_EQ(NameText(t_read->getmenubar()), "Menus");
  ASSERT_NE(t_read->linkcolors(), nullptr);
  EXPECT_EQ(t_read->linkcolors()->visited.color.blue, 0x0101);
  EXPECT_EQ(Text(t_read->linkcolors()->hilite.name.get()), "blue");
  EXPECT_TRUE(t_read->linkcolors()->underline);
  EXPECT_EQ(t_read->getcurrentcard(), nullptr);
  // No old rectangle was set, so after loading it takes its size from the rectangle in the record.
  EXPECT_EQ(t_read->oldrect().width, t_stack->getrect().width);

  // Written again, the stack gives the same bytes.
  Written t_again = SaveStack(t_read);
  ASSERT_EQ(t_again.status, kKyStreamDone);
  t_again.bytes.push_back(0);
  EXPECT_EQ(t_again.bytes, t_out.bytes);
}

TEST_F(StackRecordTest, OlderVersionsGetTheCompatibilityBitAndANativeTitle) {
  OpenStack *t_stack = fullstack();
  // The bit is cleared in the stack so that finding it in the file shows that the save added it.
  // The stack's own flags must come out without it.
  t_stack->flags() &= ~kKyStackFlagDefault;
  // Worked out before the save, with the link colours' bit added because saving leaves that one
  // set in the stack.
  const uint32_t t_flags = t_stack->getflags() | kKyStackFlagLinkColors;
  Kystackfileversion = 2400;
  Written t_out = SaveStack(t_stack);
  ASSERT_EQ(t_out.status, kKyStreamDone);
  EXPECT_EQ(t_stack->getflags(), t_flags);
  // tag, id and the name "Full" (2 + 5 bytes), then the flags word.
  const size_t t_at = 1 + 4 + 7;
  ASSERT_GT(t_out.bytes.size(), t_at + 4);
  EXPECT_EQ(t_out.bytes[t_at + 3] & kKyStackFlagDefault, kKyStackFlagDefault);
  Bytes t_title;
  // In the native set the accented letter is one byte, so the length stored is 5 with the closing
  // zero; as UTF-8 it would be 6. The search covers the length too and can't match the UTF-8 form.
  AppendString(t_title, "Caf\xE9");
  EXPECT_NE(std::search(t_out.bytes.begin(), t_out.bytes.end(), t_title.begin(), t_title.end()), t_out.bytes.end());

  // Read as a 2.4 file the title comes back as UTF-8.
  t_out.bytes.push_back(0);
  Loaded t_back = Load(t_out.bytes, "2.4");
  keep(t_back.stack);
  ASSERT_EQ(t_back.status, kKyStreamDone);
  EXPECT_EQ(Text(t_back.stack->gettitle()), "Caf\xC3\xA9");
}

TEST_F(StackRecordTest, FullscreenStacksSaveTheirOldRectangleAndHeightsIncludeTheScroll) {
  OpenStack *t_stack = newstack("S");
  t_stack->getrect() = KyRectangle{10, 20, 300, 200};
  // The scroll is added for the file alone: 200 and 22 are saved as 222, while the stack's own
  // height stays 200.
  t_stack->scroll() = 22;
  Written t_scrolled = SaveStack(t_stack);
  ASSERT_EQ(t_scrolled.status, kKyStreamDone);
  EXPECT_EQ(t_stack->getrect().height, 200);
  t_scrolled.bytes.push_back(0);
  Loaded t_back = Load(t_scrolled.bytes, "5.5");
  keep(t_back.stack);
  ASSERT_EQ(t_back.status, kKyStreamDone);
  EXPECT_EQ(t_back.stack->getrect().height, 222);

  // With no scroll left, the height read back can only be the old rectangle's 80.
  t_stack->scroll() = 0;
  t_stack->flags2() |= kKyStackFlag2Fullscreen;
  t_stack->oldrect() = KyRectangle{5, 6, 70, 80};
  Written t_full = SaveStack(t_stack);
  ASSERT_EQ(t_full.status, kKyStreamDone);
  // The live rectangle is still the full one; the old one is used only in the record.
  EXPECT_EQ(t_stack->getrect().width, 300);
  t_full.bytes.push_back(0);
  t_back = Load(t_full.bytes, "5.5");
  keep(t_back.stack);
  ASSERT_EQ(t_back.status, kKyStreamDone);
  EXPECT_EQ(t_back.stack->getrect().x, 5);
  EXPECT_EQ(t_back.stack->getrect().width, 70);
  EXPECT_EQ(t_back.stack->getrect().height, 80);
}

// Records written by hand for the older versions, whose bodies differ.
class StackRecordVersionTest : public StackRecordTest {
 protected:
  // Tag, the common record of a stack with these flags (as a file from
  // before 2.7 has it: no check byte) and the legacy word.
  Bytes head(uint32_t p_flags) {
    OpenStack *t_model = newstack("V");
    // The flags are replaced, not added to, so the default bits of a new stack aren't there unless
    // the caller passes them.
    t_model->flags() = p_flags;
    // The lower version applies only while the common record is written, which is what leaves the
    // check byte out. It goes back to 5500 before anything else is saved.
    Kystackfileversion = 2400;
    Bytes t_bytes = {3};
    AppendBytes(t_bytes, CommonRecord(t_model));
    Kystackfileversion = 5500;
    AppendU32(t_bytes, 0);
    return t_bytes;
  }
};

TEST_F(StackRecordVersionTest, OlderFilesDropFieldsTheyCouldNotHold) {
  // 1.0: no title or decorations even with their bits; no font table.
  Bytes t_old = head(kKyStackFlagTitle | kKyStackFlagDecorations | kKyObjectFlagVisible);
  AppendU32(t_old, 7);
  AppendString(t_old, "ext");
  Append(t_old, {0});
  Loaded t_back = Load(t_old, "1.0");
  keep(t_back.stack);
  ASSERT_EQ(t_back.status, kKyStreamDone);
  EXPECT_FALSE(t_back.stack->getflag(kKyStackFlagTitle | kKyStackFlagDecorations));
  // Set below 2.7, then dropped with the bits unknown before 2.3.
  EXPECT_FALSE(t_back.stack->getflag(kKyStackFlagDefault));
  EXPECT_EQ(Text(t_back.stack->getexternals()), "ext");
  EXPECT_EQ(t_back.position, t_old.size() - 1);

  // 2.2: the link-colour bit is dropped, so no colours are read.
  Bytes t_22 = head(kKyStackFlagLinkColors | 0x100 | 0x8000000);
  AppendU32(t_22, 0);
  AppendU16(t_22, 0);
  AppendU16(t_22, 0);
  Append(t_22, {0});
  t_back = Load(t_22, "2.2");
  keep(t_back.stack);
  ASSERT_EQ(t_back.status, kKyStreamDone);
  EXPECT_EQ(t_back.stack->getflags() & (kKyStackFlagLinkColors | 0x100 | 0x8000000), 0u);
  EXPECT_EQ(t_back.stack->linkcolors(), nullptr);
  EXPECT_EQ(t_back.position, t_22.size() - 1);
}

TEST_F(StackRecordVersionTest, OldDefaultLimitsMeanNone) {
  struct Case {
    uint16_t max_width, max_height, want_width, want_height;
  };
  // The old defaults are recognised only as a pair. 1280 by 1024 becomes 65535 by 65535, while
  // 1280 by 1000 keeps both numbers although the width is the same.
  for (const Case &t_case : {Case{1280, 1024, 65535, 65535}, Case{1280, 1000, 1280, 1000}}) {
    // The resizable bit is what makes the reader expect the four limits.
    Bytes t_bytes = head(kKyStackFlagResizable);
    AppendU32(t_bytes, 0);
    for (uint32_t t_limit : {10u, 20u, uint32_t(t_case.max_width), uint32_t(t_case.max_height)})
      AppendU16(t_bytes, t_limit);
    AppendU16(t_bytes, 0);
    AppendU16(t_bytes, 0);
    Append(t_bytes, {0});
    Loaded t_back = Load(t_bytes, "2.4");
    keep(t_back.stack);
    ASSERT_EQ(t_back.status, kKyStreamDone);
    EXPECT_TRUE(t_back.stack->getflag(kKyStackFlagDefault));  // set below 2.7
    EXPECT_EQ(t_back.stack->minwidth(), 10);
    EXPECT_EQ(t_back.stack->maxwidth(), t_case.want_width);
    EXPECT_EQ(t_back.stack->maxheight(), t_case.want_height);
  }
}

TEST_F(StackRecordVersionTest, TitlesAreTranslatedOnlyBefore55) {
  // With this on, a loaded stack counts as coming from the other platform, which the state bit
  // below confirms for both versions.
  Kyconvertcharset = true;
  for (const char *t_version : {"2.7", "5.5"}) {
    Bytes t_bytes = head(kKyStackFlagTitle);
    // The check byte that 2.7 and later files have after the record.
    t_bytes.insert(t_bytes.end() - 4, 0);
    AppendU32(t_bytes, 0);
    AppendString(t_bytes, "\x8E");  // e acute in the other platform's set
    AppendU16(t_bytes, 0);
    AppendU16(t_bytes, 0);
    Append(t_bytes, {0});
    Loaded t_back = Load(t_bytes, t_version);
    keep(t_back.stack);
    ASSERT_EQ(t_back.status, kKyStreamDone) << t_version;
    EXPECT_TRUE(t_back.stack->getstate(kKyStackStateOtherCharset));
    // The 2.7 title is turned into UTF-8, C3 A9. From 5.5 on the byte is kept as it stands, even
    // with the state bit set.
    EXPECT_EQ(Text(t_back.stack->gettitle()), t_version[0] == '2' ? "\xC3\xA9" : "\x8E") << t_version;
  }
}

TEST_F(StackRecordTest, ObjectRecordsTheBuildCannotReadFailAndOtherTagsEndTheStack) {
  Written t_out = SaveStack(newstack("S"));
  ASSERT_EQ(t_out.status, kKyStreamDone);
  struct Case {
    uint8_t tag;
    int status;
  };
  // The tags 0, 3 and 99 end the stack normally and are left unread, so the position is the length
  // before the tag was added. Tag 23 is refused outright, while the others start a record for
  // which no bytes follow.
  for (const Case &t_case : {Case{0, kKyStreamDone}, Case{3, kKyStreamDone}, Case{99, kKyStreamDone},
                             Case{23, kKyStreamError},
                             // An image, magnifier, graphic or clip record cut short ends the data.
                             Case{14, kKyStreamEnd}, Case{16, kKyStreamEnd}, Case{18, kKyStreamEnd}, Case{20, kKyStreamEnd},
                             Case{21, kKyStreamEnd}}) {
    Bytes t_bytes = t_out.bytes;
    t_bytes.push_back(t_case.tag);
    // Substacks aren't read here; with them, tag 3 would be taken as the start of a substack and
    // fail for lack of data.
    Loaded t_back = Load(t_bytes, "5.5", false);
    keep(t_back.stack);
    EXPECT_EQ(t_back.status, t_case.status) << int(t_case.tag);
    if (t_case.status == kKyStreamDone) {
      EXPECT_EQ(t_back.position, t_out.bytes.size()) << int(t_case.tag);
    }
  }

  // Only tag 3 starts a stack record; nothing is read for any other.
  KyStream *t_stream = KyStreamCreateOnMemory(
      KyStringSliceMake(reinterpret_cast<const char *>(t_out.bytes.data()), uint32_t(t_out.bytes.size())));
  KyStack *t_stack = keep(new KyStack());
  // The tag is passed in, so the refusal comes before the stream is touched and its position stays
  // 0.
  EXPECT_EQ(t_stack->loadstack(t_stream, "5.5", 22), kKyStreamError);
  EXPECT_EQ(KyStreamTell(t_stream), 0);
  KyStreamClose(t_stream);
}

TEST_F(StackRecordTest, StacksHoldingObjectsWithoutClassesRefuseToSave) {
  OpenStack *t_stack = newstack("S");
  // The object claims to be a card by its type number only. The save refuses it with an error
  // instead of writing it as one.
  t_stack->appendcard(new Plain(kKyObjectTypeCard));
  EXPECT_EQ(SaveStack(t_stack).status, kKyStreamError);
  OpenStack *t_other = newstack("T");
  t_other->appendcontrol(new Plain(kKyObjectTypeButton));
  EXPECT_EQ(SaveStack(t_other).status, kKyStreamError);
  // Nor can a background being edited be put back first.
  OpenStack *t_editing = newstack("U");
  Plain t_group(kKyObjectTypeGroup);
  t_editing->editedbackground() = &t_group;
  EXPECT_EQ(SaveStack(t_editing).status, kKyStreamError);
  // t_group is a local variable and ends before the stack does, so the pointer has to be taken
  // back. The save that then succeeds shows that the pointer was the only obstacle.
  t_editing->editedbackground() = nullptr;
  EXPECT_EQ(SaveStack(t_editing).status, kKyStreamDone);
}

TEST_F(StackRecordTest, SubstacksFollowTheMainStackAndLoadInOrder) {
  OpenStack *t_main = newstack("Main");
  KyStack *t_first = new KyStack();
  t_first->setname("One");
  // From here the main stack holds the substack, so it isn't passed to keep().
  t_main->appendsubstack(t_first);
  OpenStack *t_second = new OpenStack();
  t_second->setname("Two");
  t_second->flags() |= kKyStackFlagTitle;
  t_second->settitle("Second");
  t_main->appendsubstack(t_second);

  Written t_out = SaveStack(t_main);
  ASSERT_EQ(t_out.status, kKyStreamDone);
  // A second save must give the same bytes, so saving may not leave anything behind that changes
  // the record.
  Bytes t_expected = SaveStack(t_main).bytes;  // the same again
  EXPECT_EQ(t_out.bytes, t_expected);
  // The substacks' records close the main stack's, each complete.
  Bytes t_tail = SaveStack(t_first).bytes;
  AppendBytes(t_tail, SaveStack(t_second).bytes);
  ASSERT_GT(t_out.bytes.size(), t_tail.size());
  EXPECT_TRUE(std::equal(t_tail.begin(), t_tail.end(), t_out.bytes.end() - t_tail.size()));

  t_out.bytes.push_back(0);
  Loaded t_back = Load(t_out.bytes, "5.5");
  keep(t_back.stack);
  ASSERT_EQ(t_back.status, kKyStreamDone);
  EXPECT_EQ(t_back.position, t_out.bytes.size() - 1);
  KyStack *t_subs = t_back.stack->getsubstacks();
  ASSERT_EQ(CountRing(t_subs), 2u);
  EXPECT_EQ(NameText(t_subs->getname()), "One");
  // The parent must be the stack just loaded, not the one that was saved.
  EXPECT_EQ(t_subs->getparent(), t_back.stack);
  KyStack *t_next = static_cast<KyStack *>(t_subs->next());
  EXPECT_EQ(NameText(t_next->getname()), "Two");
  EXPECT_EQ(Text(t_next->gettitle()), "Second");

  // A substack list holding a record of tag 22 fails on it, keeping what
  // was read before.
  Bytes t_bad(t_out.bytes.begin(), t_out.bytes.end() - 1 - SaveStack(t_second).bytes.size());
  Append(t_bad, {22, 0});
  t_back = Load(t_bad, "5.5");
  keep(t_back.stack);
  EXPECT_EQ(t_back.status, kKyStreamError);
  EXPECT_EQ(CountRing(t_back.stack->getsubstacks()), 1u);
}

TEST_F(StackRecordTest, TruncatedRecordsFailCleanly) {
  OpenStack *t_main = fullstack();
  KyStack *t_sub = new KyStack();
  t_sub->setname("Sub");
  t_main->appendsubstack(t_sub);
  Written t_out = SaveStack(t_main);
  ASSERT_EQ(t_out.status, kKyStreamDone);
  // Tries each length from 0 up to one byte short. A cut exactly between the main stack and its
  // substack fails as well, because the substack list still needs its closing byte.
  for (size_t t_length = 0; t_length < t_out.bytes.size(); t_length++) {
    Bytes t_cut(t_out.bytes.begin(), t_out.bytes.begin() + t_length);
    Loaded t_back = Load(t_cut, "5.5");
    EXPECT_NE(t_back.status, kKyStreamDone) << t_length;
    // Deleted at once rather than kept, since the loop makes one stack for each byte of the
    // record. This also puts half-read stacks through their destructor.
    delete t_back.stack;
  }
}

TEST_F(StackRecordTest, GroupsOnExactlyOneCardStayUnshared) {
  OpenStack *t_stack = newstack("S");
  KyGroup *t_groups[3];
  for (int i = 0; i < 3; i++) {
    t_groups[i] = new KyGroup();
    // The ids run 1010, 1009, 1008, so a search that takes the list to be sorted by id would miss
    // groups.
    t_groups[i]->setidfield(1010u - uint32_t(i));  // not in id order
    t_stack->appendcontrol(t_groups[i]);
  }
  Button *t_button = new Button();
  t_button->setidfield(1020);
  t_stack->appendcontrol(t_button);
  KyCard *t_cards[2] = {new KyCard(), new KyCard()};
  // The first card refers to groups 0 and 1 and the button, the second to group 1 alone. That
  // leaves group 0 on one card, group 1 on two and group 2 on none.
  for (KyControl *t_control : {static_cast<KyControl *>(t_groups[0]), static_cast<KyControl *>(t_groups[1]),
                               static_cast<KyControl *>(t_button)})
    ASSERT_NE(t_cards[0]->newcontrol(t_control), nullptr);
  ASSERT_NE(t_cards[1]->newcontrol(t_groups[1]), nullptr);
  // The cards join the stack before flagsharedgroups runs, since it is their references that are
  // counted.
  for (KyCard *t_card : t_cards) t_stack->appendcard(t_card);

  t_stack->flagsharedgroups();
  const uint32_t kShared = 0x40000000;
  EXPECT_FALSE(t_groups[0]->getflag(kShared));  // one card
  EXPECT_TRUE(t_groups[1]->getflag(kShared));   // two cards
  // A group on no card counts as shared too; only a count of exactly one leaves the bit off.
  EXPECT_TRUE(t_groups[2]->getflag(kShared));   // none
  EXPECT_FALSE(t_button->getflag(kShared));
}

}  // namespace
