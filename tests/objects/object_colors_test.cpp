#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/color_names.h"
#include "core/engine_init.h"
#include "core/error_list.h"
#include "core/names.h"
#include "core/screen.h"
#include "objects/dispatcher.h"
#include "objects/object.h"
#include "objects/object_fixture.h"
#include "objects/group.h"
#include "objects/object_hooks.h"
#include "objects/object_props.h"
#include "objects/object_record.h"
#include "support/recording_context.h"
#include "support/seam_override.h"
#include "support/script_harness.h"
#include "support/test_text.h"

namespace {

// The length comes from strlen, so text with a zero byte inside has to be made with
// KyStringSliceMake directly, as the measuring test does.
KyStringSlice Slice(const char *p_text) { return KyStringSliceMake(p_text, static_cast<uint32_t>(strlen(p_text))); }

// The fill each line of the log sets, and the shapes filled, leaving out the
// coordinates: what tells one colour choice from another.
std::string Fills(const KyRecordingContext &p_context) {
  // Keeps the order of colours and polygons but drops the points: a colour line, "setfillmode 0"
  // and a fillpolygon line become "setforecolor 0,0,0;polygon;". Two polygons in a row therefore
  // mean that the second was filled without setting a colour again.
  std::string t_text;
  for (const std::string &t_line : p_context.lines()) {
    // Searching backwards from position 0 can only match at the start, so this tests for a prefix.
    if (t_line.rfind("setfillmode 0", 0) == 0) continue;
    if (t_line.rfind("fillpolygon", 0) == 0)
      t_text += "polygon;";
    else
      t_text += t_line + ";";
  }
  return t_text;
}

// Components run from 0 to 65535. An 8-bit value is widened by multiplying by 257, so 128 becomes
// 32896 and 255 becomes 65535.
const char *kBlack = "setforecolor 0,0,0";
const char *kWhite = "setforecolor 65535,65535,65535";
const char *kGray = "setforecolor 32896,32896,32896";
// The back colour used when no object on the way up sets one.
const char *kFace = "setforecolor 56540,56540,56540";
const char *kRed = "setforecolor 65535,0,0";
const char *kBlue = "setforecolor 0,0,65535";
const char *kGreen = "setforecolor 0,65535,0";


// A stack, card, group with a button, and a field on the card, under the
// dispatcher; none sets a colour.
class ObjectColorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_saved_look = Kylookandfeel;
    m_saved_accent = Kyaccentcolor;
    // Tests start in look 2, where the opaque check has no effect; those about another look set it
    // themselves and rely on TearDown to restore it.
    Kylookandfeel = 2;
    Kydispatcher = new KyDispatcher();
    m_stack.setparent(Kydispatcher);
    m_card.setparent(&m_stack);
    m_group.setparent(&m_card);
    m_button.setparent(&m_group);
    m_field.setparent(&m_card);
    // Group and button have different corners, so the origin logged for a pattern tells which
    // object it was tiled from.
    m_card.setrect(KyRectangle{0, 0, 400, 300});
    m_group.setrect(KyRectangle{10, 10, 200, 100});
    m_button.setrect(KyRectangle{20, 30, 80, 24});
    m_field.setrect(KyRectangle{50, 150, 120, 40});
    m_button.setidfield(7);
    m_group.setidfield(8);
  }
  void TearDown() override {
    delete Kydispatcher;
    Kydispatcher = nullptr;
    Kylookandfeel = m_saved_look;
    Kyaccentcolor = m_saved_accent;
    Kydefaultstack = nullptr;
  }
  std::string execerrors() {
    KyStringSlice t_text = Kyexecerrors->gettext();
    return std::string(t_text.chars, t_text.length);
  }
  // A fresh context for each call, so the log holds this one choice and nothing from earlier
  // painting.
  std::string paint(KyObject &p_object, uint16_t p_slot, bool p_hilited = false, bool p_opaque_check = false) {
    KyRecordingContext t_context;
    p_object.setforeground(&t_context, p_slot, p_hilited, p_opaque_check);
    return t_context.log();
  }

  // Declared before the objects, so it is constructed before them and destroyed after them.
  KyScriptHarness m_harness;
  uint16_t m_saved_look;
  KyColor m_saved_accent;
  TestObject m_stack{kKyObjectTypeStack};
  TestObject m_card{kKyObjectTypeCard};
  TestObject m_group{kKyObjectTypeGroup};
  TestObject m_button{kKyObjectTypeButton};
  TestObject m_field{kKyObjectTypeField};
};

// The search goes upward only: the button finds the group's blue before the stack's red, while the
// card, above the group, still gets red.
TEST_F(ObjectColorsTest, ColoursComeFromTheNearestObjectThatSetsThem) {
  ASSERT_TRUE(m_stack.setcolor(kKyColorSlotBack, Slice("red")));
  EXPECT_EQ(paint(m_button, kKyColorSlotBack), std::string(kRed) + "\nsetfillmode 0\n");
  ASSERT_TRUE(m_group.setcolor(kKyColorSlotBack, Slice("0,0,255")));
  EXPECT_EQ(paint(m_button, kKyColorSlotBack), std::string(kBlue) + "\nsetfillmode 0\n");
  // The card in between does not see the group's.
  EXPECT_EQ(paint(m_card, kKyColorSlotBack), std::string(kRed) + "\nsetfillmode 0\n");
}

// The dispatcher is the stack's parent, yet its red is ignored and the button falls back to the
// default. The pixel lookup has to agree with the painted colour.
TEST_F(ObjectColorsTest, TheDispatcherIsNotOnTheWay) {
  ASSERT_TRUE(Kydispatcher->setcolor(kKyColorSlotBack, Slice("red")));
  EXPECT_EQ(paint(m_button, kKyColorSlotBack), std::string(kFace) + "\nsetfillmode 0\n");
  EXPECT_EQ(m_button.getcolorpixel(kKyColorSlotBack), Kyscreenbackgroundcolor.pixel);
}

// Fixes the order of precedence: an object's own foreColor first, then gray if it or a parent is
// disabled, and only then an inherited colour. The card's blue is there to lose against the gray.
TEST_F(ObjectColorsTest, DisabledObjectsDrawTheirTextGray) {
  ASSERT_TRUE(m_card.setcolor(kKyColorSlotFore, Slice("blue")));
  m_field.setflag(true, kKyObjectFlagDisabled);
  EXPECT_EQ(paint(m_field, kKyColorSlotFore), std::string(kGray) + "\nsetfillmode 0\n");
  // Its own foreColor still wins.
  ASSERT_TRUE(m_field.setcolor(kKyColorSlotFore, Slice("green")));
  EXPECT_EQ(paint(m_field, kKyColorSlotFore), std::string(kGreen) + "\nsetfillmode 0\n");
  // A disabled parent grays its children's text too.
  m_group.setflag(true, kKyObjectFlagDisabled);
  EXPECT_EQ(paint(m_button, kKyColorSlotFore), std::string(kGray) + "\nsetfillmode 0\n");
}

// In look 1 an opaque, enabled object asked for its back with the check on gets white, even over
// an inherited red. The border slot is not affected, and clearing the opaque flag or disabling the
// object brings the red back.
TEST_F(ObjectColorsTest, OpaqueCheckOutsideTheWindows95Look) {
  ASSERT_TRUE(m_card.setcolor(kKyColorSlotBack, Slice("red")));
  ASSERT_TRUE(m_card.setcolor(kKyColorSlotBorder, Slice("blue")));
  // Look 2: no check.
  EXPECT_EQ(paint(m_button, kKyColorSlotBack, false, true), std::string(kRed) + "\nsetfillmode 0\n");
  Kylookandfeel = 1;
  EXPECT_EQ(paint(m_button, kKyColorSlotBack, false, true), std::string(kWhite) + "\nsetfillmode 0\n");
  EXPECT_EQ(paint(m_button, kKyColorSlotBorder, false, true), std::string(kBlue) + "\nsetfillmode 0\n");
  // Only the asking object is checked: the opaque group above does not turn
  // the back white.
  m_button.setflag(false, kKyObjectFlagOpaque);
  EXPECT_EQ(paint(m_button, kKyColorSlotBack, false, true), std::string(kRed) + "\nsetfillmode 0\n");
  // Nor a disabled one.
  m_button.setflag(true, kKyObjectFlagOpaque);
  m_button.setflag(true, kKyObjectFlagDisabled);
  EXPECT_EQ(paint(m_button, kKyColorSlotBack, false, true), std::string(kRed) + "\nsetfillmode 0\n");
}

TEST_F(ObjectColorsTest, DefaultsBySlot) {
  // An accent unlike the other defaults, so its use can be recognised: 0x1111, 0x2222 and 0x3333
  // are logged as 4369, 8738 and 13107.
  Kyaccentcolor = KyRecordingContext::makecolor(0x1111, 0x2222, 0x3333);
  // Inverting exchanges black and white for the fore, top and bottom slots; back, border, shadow
  // and focus keep their colour.
  struct Case {
    uint16_t slot;
    std::string plain;
    std::string inverted;
  } t_cases[] = {
      {kKyColorSlotFore, kBlack, kWhite},   {kKyColorSlotBack, kFace, kFace},
      {kKyColorSlotBorder, kBlack, kBlack}, {kKyColorSlotTop, kWhite, kBlack},
      {kKyColorSlotBottom, kBlack, kWhite}, {kKyColorSlotShadow, kBlack, kBlack},
      {kKyColorSlotFocus, "setforecolor 4369,8738,13107", "setforecolor 4369,8738,13107"},
  };
  for (const Case &t_case : t_cases) {
    for (bool t_inverted : {false, true}) {
      SCOPED_TRACE(testing::Message() << "slot " << t_case.slot << " inverted " << t_inverted);
      KyRecordingContext t_context;
      KyObjectPaint t_paint;
      m_field.getcolorpattern(&t_context, t_case.slot, t_inverted, false, t_paint);
      ASSERT_FALSE(t_paint.is_pattern);
      // Passing the resolved colour through the context turns it into the same text as the
      // constants above.
      t_context.setforecolor(t_paint.color);
      EXPECT_EQ(t_context.lines().at(0), t_inverted ? t_case.inverted : t_case.plain);
    }
  }
  // Hilite: the accent colour for buttons, hiliteColor for the rest.
  EXPECT_EQ(paint(m_button, kKyColorSlotHilite), "setforecolor 4369,8738,13107\nsetfillmode 0\n");
  EXPECT_EQ(paint(m_field, kKyColorSlotHilite), "setforecolor 0,0,32896\nsetfillmode 0\n");
}

// A screen that offers default colours, one a slot.
class DefaultColorsScreen : public KyScreen {
 public:
  const KyColor *getdefaultcolors() override { return colors; }
  // Indexed by slot number.
  KyColor colors[8];
};

TEST_F(ObjectColorsTest, ScreenDefaultColours) {
  DefaultColorsScreen t_screen;
  // Red encodes the slot, so a colour shows where it was taken from: focus is slot 7 and logs
  // 0x7000, which is 28672, with green 0x2020 as 8224.
  for (uint16_t i = 0; i < 8; i++) t_screen.colors[i] = KyColor{0, static_cast<uint16_t>(i * 0x1000), 0x2020, 0, 7};
  // The replacement is a local object, so the old pointer must be back before the test returns.
  // The checks in between use EXPECT, which does not leave early and skip that.
  KyScreen *t_saved = Kyscreen;
  Kyscreen = &t_screen;
  // The focus colour is the screen's when it has them.
  EXPECT_EQ(paint(m_field, kKyColorSlotFocus), "setforecolor 28672,8224,0\nsetfillmode 0\n");
  KyLookColorsRefresh();
  EXPECT_EQ(Kylookcolors[3].red, 0x3000);
  // The pixel is built from the high byte of each component: 0x3000, 0x2020 and 0 give 0x302000.
  EXPECT_EQ(Kylookcolors[3].pixel, 0x302000u);
  EXPECT_EQ(Kylookcolors[6].pixel, 0x602000u);
  Kyscreen = t_saved;
}

// The exchange takes place before the search, so the inherited colour found is that of the other
// slot: asking for a hilited top returns the card's bottom colour.
TEST_F(ObjectColorsTest, HilitedSwapsBackForHiliteAndTopForBottom) {
  ASSERT_TRUE(m_card.setcolor(kKyColorSlotHilite, Slice("red")));
  ASSERT_TRUE(m_card.setcolor(kKyColorSlotTop, Slice("green")));
  ASSERT_TRUE(m_card.setcolor(kKyColorSlotBottom, Slice("blue")));
  EXPECT_EQ(paint(m_button, kKyColorSlotBack, true), std::string(kRed) + "\nsetfillmode 0\n");
  EXPECT_EQ(paint(m_button, kKyColorSlotTop, true), std::string(kBlue) + "\nsetfillmode 0\n");
  EXPECT_EQ(paint(m_button, kKyColorSlotBottom, true), std::string(kGreen) + "\nsetfillmode 0\n");
}

// Colours are stored packed, one entry for each slot that has one, in slot order whatever the
// order of setting. Bottom, fore and border are slots 5, 0 and 3, which gives the bits 0x29 and
// the indexes 2, 0 and 1. An index is therefore only good until the next slot is added or removed.
TEST_F(ObjectColorsTest, EntriesStayInSlotOrder) {
  ASSERT_TRUE(m_field.setcolor(kKyColorSlotBottom, Slice("blue")));
  ASSERT_TRUE(m_field.setcolor(kKyColorSlotFore, Slice("Red")));
  ASSERT_TRUE(m_field.setcolor(kKyColorSlotBorder, Slice("0,255,0")));
  ASSERT_EQ(m_field.getcolorcount(), 3);
  EXPECT_EQ(m_field.getcolorpatternbits(), 0x29);
  // Starts at a value no lookup can return here, so an index left unwritten would show.
  uint16_t t_index = 99;
  ASSERT_TRUE(m_field.getcolorindex(kKyColorSlotBorder, t_index));
  EXPECT_EQ(t_index, 1);
  EXPECT_STREQ(m_field.getcolornames()[0], "Red");
  // Names are kept as typed, but a colour given as numbers has none, so the entry is null.
  EXPECT_EQ(m_field.getcolornames()[1], nullptr);
  EXPECT_STREQ(m_field.getcolornames()[2], "blue");
  EXPECT_EQ(m_field.getcolors()[2].blue, 0xFFFF);

  // Removing the middle one moves the rest down.
  ASSERT_TRUE(m_field.setcolor(kKyColorSlotBorder, Slice("")));
  EXPECT_EQ(m_field.getcolorcount(), 2);
  EXPECT_FALSE(m_field.getcolorindex(kKyColorSlotBorder, t_index));
  ASSERT_TRUE(m_field.getcolorindex(kKyColorSlotBottom, t_index));
  EXPECT_EQ(t_index, 1);
  EXPECT_STREQ(m_field.getcolornames()[1], "blue");
}

// A colour that can't be read leaves the slot's old entry, name and value included. In a slot
// without a colour, no half-made entry stays behind.
TEST_F(ObjectColorsTest, BadColourLeavesTheSlotAsItWas) {
  ASSERT_TRUE(m_field.setcolor(kKyColorSlotBack, Slice("Navy")));
  EXPECT_FALSE(m_field.setcolor(kKyColorSlotBack, Slice("nonsense")));
  EXPECT_EQ(execerrors(), ErrorLine(kKyErrorObjectBadColor, 0, 0, "nonsense"));
  ASSERT_EQ(m_field.getcolorcount(), 1);
  EXPECT_STREQ(m_field.getcolornames()[0], "Navy");
  EXPECT_EQ(m_field.getcolors()[0].blue, 128 * 257);
  // A slot that had none gets none.
  EXPECT_FALSE(m_field.setcolor(kKyColorSlotFore, Slice("1,2")));
  EXPECT_EQ(m_field.getcolorcount(), 1);
}

// Storing a colour in a closed object leaves its pixel at 0; asking through getcolorpixel works it
// out, here for a colour the field inherits from the card. An open object gets its pixel as soon
// as the colour is set.
TEST_F(ObjectColorsTest, PixelsAreComputedWhenOpenOrAsked) {
  ASSERT_TRUE(m_card.setcolor(kKyColorSlotBorder, Slice("#336699")));
  EXPECT_EQ(m_card.getcolors()[0].pixel, 0u);  // closed: not yet
  EXPECT_EQ(m_field.getcolorpixel(kKyColorSlotBorder), 0x336699u);
  EXPECT_EQ(m_field.getcolorpixel(kKyColorSlotShadow), 0u);
  EXPECT_EQ(m_field.getcolorpixel(kKyColorSlotHilite), Kyhilitecolor.pixel);
  EXPECT_EQ(m_field.getcolorpixel(kKyColorSlotFocus), Kyaccentcolor.pixel);

  m_field.open();
  ASSERT_TRUE(m_field.setcolor(kKyColorSlotFore, Slice("Orange")));
  EXPECT_EQ(m_field.getcolors()[0].pixel, 0xF87A17u);
  m_field.close();
}

// Lines go to the slots from 0 upward, and an empty or missing line removes that slot's colour. In
// the bits, the low byte marks colours and the high byte patterns: 0x0805 is colours in slots 0
// and 2 and a pattern in slot 3.
TEST_F(ObjectColorsTest, ColourListSetsEverySlot) {
  ASSERT_TRUE(m_field.setcolor(kKyColorSlotBack, Slice("red")));
  ASSERT_TRUE(m_field.setcolor(kKyColorSlotShadow, Slice("red")));
  ASSERT_TRUE(m_field.setpattern(kKyColorSlotBack + 1, Slice("140")));  // slot 2
  ASSERT_TRUE(m_field.setpattern(kKyColorSlotBorder, Slice("141")));
  ASSERT_TRUE(m_field.setcolors(Slice("red\n\nblue")));
  // Slot 0 red, slot 1 and 6 without colour, slot 2's pattern replaced, slot
  // 3's pattern untouched (a missing colour removes only a colour).
  EXPECT_EQ(m_field.getcolorpatternbits(), 0x0805);
  EXPECT_STREQ(m_field.getcolornames()[1], "blue");

  // The list has no third line, which would normally remove slot 2's colour. The unchanged bits
  // show that the refused list did not get that far.
  EXPECT_FALSE(m_field.setcolors(Slice("red\nnonsense")));
  // The error list keeps the token's first line.
  EXPECT_EQ(execerrors(), ErrorLine(kKyErrorObjectBadColors, 0, 0, "red"));
  EXPECT_EQ(m_field.getcolorpatternbits(), 0x0805);
}

// A slot holds a colour or a pattern, not both, so setting one removes the other: 0x0102 is a
// pattern in slot 0 and a colour in slot 1, 0x0300 patterns in both. Small pattern numbers are
// moved up by 136, so 12 is stored as 148, while 200 and 5000 stay as given.
TEST_F(ObjectColorsTest, PatternsAndColoursShareASlot) {
  ASSERT_TRUE(m_field.setpattern(kKyColorSlotFore, Slice("12")));
  ASSERT_EQ(m_field.getpatterncount(), 1);
  EXPECT_EQ(m_field.getpatterns()[0].id, 148u);
  ASSERT_TRUE(m_field.setpattern(kKyColorSlotBack, Slice("5000")));
  EXPECT_EQ(m_field.getpatterns()[1].id, 5000u);
  // Setting backColor removes the backPattern; a pattern removes the colour.
  ASSERT_TRUE(m_field.setcolor(kKyColorSlotBack, Slice("red")));
  EXPECT_EQ(m_field.getcolorpatternbits(), 0x0102);
  ASSERT_TRUE(m_field.setpattern(kKyColorSlotBack, Slice("200")));
  EXPECT_EQ(m_field.getcolorpatternbits(), 0x0300);
  EXPECT_EQ(m_field.getcolorcount(), 0);

  // Letters, a sign, a fraction and a number too large for 32 bits are all refused, and the
  // pattern 200 set before them stays.
  for (const char *t_bad : {"abc", "-1", "1.5", "99999999999"}) {
    SCOPED_TRACE(t_bad);
    EXPECT_FALSE(m_field.setpattern(kKyColorSlotBack, Slice(t_bad)));
  }
  EXPECT_EQ(execerrors(), ErrorList({{kKyErrorObjectBadPattern, 0, 0, "abc"},
                                     {kKyErrorObjectBadPattern, 0, 0, "-1"},
                                     {kKyErrorObjectBadPattern, 0, 0, "1.5"},
                                     {kKyErrorObjectBadPattern, 0, 0, "99999999999"}}));
  EXPECT_EQ(m_field.getpatterns()[1].id, 200u);
  ASSERT_TRUE(m_field.setpattern(kKyColorSlotBack, Slice("")));
  EXPECT_EQ(m_field.getcolorpatternbits(), 0x0100);
}

// Like the colour list, a missing line removes: "1\n2" takes the pattern from slot 4. A bad line
// ends the work where it stands, so lines before it have already taken effect and lines after it
// are not looked at.
TEST_F(ObjectColorsTest, PatternListStopsAtTheFirstBadLine) {
  ASSERT_TRUE(m_field.setpattern(kKyColorSlotTop, Slice("150")));
  ASSERT_TRUE(m_field.setpatterns(Slice("1\n2")));
  EXPECT_EQ(m_field.getcolorpatternbits(), 0x0300);
  EXPECT_EQ(m_field.getpatterns()[1].id, 138u);
  ASSERT_TRUE(m_field.setpattern(kKyColorSlotTop, Slice("150")));
  EXPECT_FALSE(m_field.setpatterns(Slice("3\nx\n4")));
  // Slot 0 changed, slot 1 kept, slot 4 untouched.
  EXPECT_EQ(m_field.getcolorpatternbits(), 0x1300);
  EXPECT_EQ(m_field.getpatterns()[0].id, 139u);
  EXPECT_EQ(m_field.getpatterns()[1].id, 138u);
}

// Element 0 is the number of patterns now held; SetUp puts it back to zero.
std::vector<uint32_t> g_pattern_uses;

class ObjectPatternTest : public ObjectColorsTest {
 protected:
  void SetUp() override {
    ObjectColorsTest::SetUp();
    g_pattern_uses.assign(1, 0);
  }

  // Every image id has a pattern, counted while in use.
  class CountingPatterns : public KyObjectPatterns {
   public:
    // The id itself serves as the pointer, so a test can tell which pattern was asked for. It
    // points at nothing and may only be compared.
    KyGfxPattern *get(uint32_t p_id, KyObject *) override {
      g_pattern_uses[0]++;
      return reinterpret_cast<KyGfxPattern *>(static_cast<uintptr_t>(p_id));
    }
    void release(KyGfxPattern *) override { g_pattern_uses[0]--; }
  } m_patterns;
  // Declared after the patterns it refers to, so it is constructed after them and gone before they
  // are.
  KySeamOverride<KyObjectPatterns> m_use_patterns{m_patterns};
};

// The logged fill mode tells the cases apart: 2 when the pattern has no image because its owner is
// closed, 1 with the tiling origin when it has one. The origin is normally the corner of the
// object that owns the pattern, not of the one being painted.
TEST_F(ObjectPatternTest, PatternsTileFromTheirObject) {
  // Closed: the pattern has no image, so nothing fills.
  ASSERT_TRUE(m_card.setpattern(kKyColorSlotBack, Slice("300")));
  EXPECT_EQ(paint(m_button, kKyColorSlotBack), "setfillmode 2\n");

  m_card.open();
  EXPECT_EQ(g_pattern_uses[0], 1u);
  KyRecordingContext t_context;
  m_button.setforeground(&t_context, kKyColorSlotBack, false, false);
  EXPECT_EQ(t_context.log(), "setfillmode 1 pattern 0,0\n");
  EXPECT_EQ(t_context.pattern(), reinterpret_cast<KyGfxPattern *>(uintptr_t{300}));

  // A group's pattern tiles from the group's corner; a stack's from 0, 0.
  m_group.open();
  // The group is already open, so its image is fetched at once and not on the next open.
  ASSERT_TRUE(m_group.setpattern(kKyColorSlotBack, Slice("301")));
  EXPECT_EQ(paint(m_button, kKyColorSlotBack), "setfillmode 1 pattern 10,10\n");
  m_stack.KyObject::open();
  ASSERT_TRUE(m_stack.setpattern(kKyColorSlotBorder, Slice("302")));
  EXPECT_EQ(paint(m_button, kKyColorSlotBorder), "setfillmode 1 pattern 0,0\n");

  // In a layered group a control tiles from its own corner.
  {
    KyGroup t_layered;
    t_layered.setparent(&m_card);
    t_layered.setrect(KyRectangle{10, 10, 200, 100});
    t_layered.setlayermode(kKyLayerModeDynamic);
    t_layered.open();
    ASSERT_TRUE(t_layered.setpattern(kKyColorSlotBack, Slice("301")));
    m_button.setparent(&t_layered);
    EXPECT_EQ(paint(m_button, kKyColorSlotBack), "setfillmode 1 pattern 20,30\n");
    // The button goes back to its old group before the layered one is destroyed at the end of the
    // block, or its parent would be a dead object.
    m_button.setparent(&m_group);
    t_layered.close();
  }

  // Replacing and removing release the images.
  ASSERT_TRUE(m_group.setcolor(kKyColorSlotBack, Slice("red")));
  // Card, group and stack held three images, and the layered group gave its own back on closing.
  // The group's colour now replaces its pattern, which leaves two.
  EXPECT_EQ(g_pattern_uses[0], 2u);
  m_stack.close();
  m_group.close();
  m_card.close();
  EXPECT_EQ(g_pattern_uses[0], 0u);
}

// A closed object normally holds no image, but a stack with this flag fetches one as soon as the
// pattern is set. It has to be released on removal, since no close will do it here.
TEST_F(ObjectPatternTest, ClosedStackResolvesWithItsFlag) {
  m_stack.setflag(true, 0x400000);
  ASSERT_TRUE(m_stack.setpattern(kKyColorSlotBack, Slice("1")));
  EXPECT_EQ(g_pattern_uses[0], 1u);
  EXPECT_EQ(m_stack.getpatterns()[0].image, reinterpret_cast<KyGfxPattern *>(uintptr_t{137}));
  ASSERT_TRUE(m_stack.setpattern(kKyColorSlotBack, Slice("")));
  EXPECT_EQ(g_pattern_uses[0], 0u);
}

// ---------------------------------------------------------------------------
// Text attributes

KyName *FontName(KyObject &p_object) { return p_object.gettextfont(); }
// Empty when no font is found on the way up, so callers can compare text without a null check.
std::string FontText(KyObject &p_object) {
  KyName *t_name = FontName(p_object);
  return t_name != nullptr ? KyNameGetCString(t_name) : "";
}

// Font, size and style are looked up separately, so the field combines the stack's font, the
// card's style and its own size. A null name or a zero passed to setfontattrs leaves that
// attribute unset and so inherited.
TEST_F(ObjectColorsTest, TextAttributesAreInherited) {
  ASSERT_TRUE(m_stack.setfontattrs("Helvetica", 11, 0));
  ASSERT_TRUE(m_card.setfontattrs(nullptr, 0, 2));
  ASSERT_TRUE(m_field.setfontattrs(nullptr, 20, 0));
  KyName *t_name = nullptr;
  uint16_t t_size = 0, t_style = 0;
  m_field.gettextattrs(t_name, t_size, t_style);
  ASSERT_NE(t_name, nullptr);
  EXPECT_STREQ(KyNameGetCString(t_name), "Helvetica");
  EXPECT_EQ(t_size, 20);
  EXPECT_EQ(t_style, 2);
  EXPECT_EQ(m_button.gettextsize(), 11);
  EXPECT_EQ(m_button.gettextstyle(), 2);
  // Size 11 and no explicit height: 11 x 4 / 3.
  EXPECT_EQ(m_button.geteffectivetextheight(), 14);
  // The division drops the fraction: 20 x 4 / 3 is 26.67 and gives 26, as 44 / 3 gives 14 above.
  EXPECT_EQ(m_field.geteffectivetextheight(), 26);
  // The dispatcher's are its own, and it is not asked past.
  EXPECT_EQ(FontText(m_stack), "Helvetica");
}

// An object without a parent continues at the default stack. Since the default stack can itself
// lead to a parentless object, the walk must notice when it comes round again, or it would not
// end.
TEST_F(ObjectColorsTest, ParentlessObjectsInheritFromTheDefaultStack) {
  TestStack t_default;
  ASSERT_TRUE(t_default.setfontattrs("Courier", 9, 0));
  Kydefaultstack = t_default.token();
  TestObject t_loose;
  EXPECT_EQ(FontText(t_loose), "Courier");
  EXPECT_EQ(t_loose.gettextsize(), 9);
  // A parentless default stack ends the walk at itself.
  EXPECT_EQ(t_default.gettextsize(), 9);
  // And so does a loop through a second parentless stack.
  TestStack t_other;
  t_default.setparent(&t_other);
  EXPECT_EQ(t_loose.gettextsize(), 9);
  // t_other is destroyed before t_default, being declared later, so the link is cut first.
  t_default.setparent(nullptr);
}

// Only attributes named in the mask are read: with the size bit alone, the font "ignored" and the
// style 4 have no effect. An empty font name under the font bit clears the font.
TEST_F(ObjectColorsTest, ChangingFontAttributesByMask) {
  ASSERT_TRUE(m_field.setfontattrs("Times", 12, 1));
  ASSERT_TRUE(m_field.changefontattrs(kKyTextAttributeSize, "ignored", 18, 4));
  EXPECT_EQ(FontText(m_field), "Times");
  EXPECT_EQ(m_field.gettextsize(), 18);
  EXPECT_EQ(m_field.gettextstyle(), 1);
  // Clearing one attribute leaves the others own.
  ASSERT_TRUE(m_field.changefontattrs(kKyTextAttributeFont, "", 0, 0));
  EXPECT_EQ(m_field.gettextattributebits() & kKyTextAttributesOwn, kKyTextAttributeSize | kKyTextAttributeStyle);
  EXPECT_TRUE(m_field.haspartialfontattrs());
  // An empty mask removes the object's own attributes altogether, where a mask with bits leaves
  // the unnamed ones alone.
  ASSERT_TRUE(m_field.changefontattrs(0, nullptr, 0, 0));
  EXPECT_FALSE(m_field.hasfontattrs());
  EXPECT_FALSE(m_field.hastextattrs());

  ASSERT_TRUE(m_card.setfontattrs("Arial", 10, 1));
  ASSERT_TRUE(m_field.copyfontattrs(m_card));
  EXPECT_EQ(m_field.gettextattributebits() & kKyTextAttributesOwn, kKyTextAttributesOwn);
  EXPECT_TRUE(m_field.hastextattrs());
  EXPECT_FALSE(m_field.haspartialfontattrs());
}

// Fonts whose every character is 6 pixels wide, ascent 9 and descent 2;
// a record made for a call is counted until released.
class FixedFonts : public KyObjectFonts {
 public:
  KyFont *create(KyName *, uint16_t, uint16_t, bool) override {
    m_live++;
    return reinterpret_cast<KyFont *>(uintptr_t{0x40});
  }
  void retain(KyFont *) override { m_live++; }
  void release(KyFont *) override { m_live--; }
  bool isprinterfont(KyFont *) override { return false; }
  int32_t measure(KyFont *, const KyStringSlice &p_text, bool p_unicode, const KyGfxAffineTransform &) override {
    // Unicode text has two bytes a character, so 4 bytes are 2 characters and 12 pixels.
    return static_cast<int32_t>(p_unicode ? p_text.length / 2 : p_text.length) * 6;
  }
  uint16_t ascent(KyFont *) override { return 9; }
  uint16_t descent(KyFont *) override { return 2; }
  // Records made or retained less those released; anything but 0 after a test is a leak.
  int m_live = 0;
};

// The box is relative to the baseline, so its top is minus the ascent and its height is ascent
// plus descent, 9 + 2. Empty text has no width but keeps that height.
TEST_F(ObjectColorsTest, MeasuringAnswersTheTextsBoundsAboveTheBaseline) {
  FixedFonts t_fonts;
  KySeamOverride<KyObjectFonts> t_use(t_fonts);
  struct Case {
    const char *text;
    uint32_t length;
    bool unicode;
    uint16_t width;
  } const kCases[] = {{"abc", 3, false, 18}, {"a\0b\0", 4, true, 12}, {"", 0, false, 0}};
  for (const Case &t_case : kCases) {
    // Filled with other values first, so a member that measuretext failed to set would show.
    KyRectangle t_bounds = {1, 2, 3, 4};
    ASSERT_TRUE(m_field.measuretext(KyStringSliceMake(t_case.text, t_case.length), t_case.unicode, t_bounds));
    EXPECT_EQ(t_bounds.x, 0);
    EXPECT_EQ(t_bounds.y, -9);
    EXPECT_EQ(t_bounds.width, t_case.width) << t_case.text;
    EXPECT_EQ(t_bounds.height, 11);
  }
  // The closed field's record was made for each call and let go after.
  EXPECT_EQ(t_fonts.m_live, 0);
}

// ---------------------------------------------------------------------------
// Borders

TEST_F(ObjectColorsTest, ShadowStrips) {
  KyRecordingContext t_context;
  // A negative offset puts the shadow at the top and left. With 4 pixels, the top strip is 100 - 4
  // = 96 wide, and the left one starts below it at 24 and ends at 66, 4 short of the bottom edge.
  m_field.drawshadow(&t_context, KyRectangle{10, 20, 100, 50}, -4);
  EXPECT_EQ(t_context.log(), std::string(kBlack) + "\nsetfillmode 0\nfillrect 10,20,96,4\nfillrect 10,24,4,42\n");
  t_context.clearlog();
  ASSERT_TRUE(m_card.setcolor(kKyColorSlotShadow, Slice("red")));
  // A positive offset uses the bottom and right edges: the strips start at 20 + 50 - 4 = 66 down
  // and 10 + 100 - 4 = 106 across, each moved in by 4 at its other end.
  m_field.drawshadow(&t_context, KyRectangle{10, 20, 100, 50}, 4);
  EXPECT_EQ(t_context.log(), std::string(kRed) + "\nsetfillmode 0\nfillrect 14,66,96,4\nfillrect 106,24,4,46\n");
  t_context.clearlog();
  m_field.drawshadow(&t_context, KyRectangle{10, 20, 100, 50}, 0);
  // An offset larger than the rectangle fills nothing rather than wrapping.
  m_field.drawshadow(&t_context, KyRectangle{10, 20, 3, 3}, -4);
  EXPECT_EQ(Fills(t_context), std::string(kRed) + ";");
}

TEST_F(ObjectColorsTest, BorderStrokesInsideAndRestoresTheStroke) {
  KyRecordingContext t_context;
  // Set to values drawborder does not use itself, so the restoring lines can be seen in the log.
  // The log is cleared afterwards to leave these calls out.
  t_context.setstrokestyle(0, kKyLineStyleDashed, kKyLineCapRound, kKyLineJoinMiter);
  t_context.setmiterlimit(10);
  t_context.clearlog();
  ASSERT_TRUE(m_card.setcolor(kKyColorSlotBorder, Slice("blue")));
  m_field.drawborder(&t_context, KyRectangle{5, 6, 70, 20}, 3);
  EXPECT_EQ(t_context.log(), std::string(kBlue) +
                                 "\nsetfillmode 0\nsetstrokestyle 3,1,2,1\nsetmiterlimit 2\n"
                                 "drawrect 5,6,70,20 inside\nsetstrokestyle 0,1,2,1\nsetmiterlimit 10\n");
  t_context.clearlog();
  // Zero width returns before the stroke is touched: the log has no style change either.
  m_field.drawborder(&t_context, KyRectangle{5, 6, 70, 20}, 0);
  EXPECT_EQ(t_context.log(), "");
}

// A bevel is two six-sided bands that meet on the diagonal at the corners. For width 3 the
// top-left band runs along the outer edge to 110,10, then back along the inner one from 107,13
// through 13,13 to 13,47. A raised bevel fills it with the top colour and the other band with the
// bottom colour.
TEST_F(ObjectColorsTest, BevelTwoBands) {
  KyRecordingContext t_context;
  m_field.draw3d(&t_context, KyRectangle{10, 10, 100, 40}, kKyBevelRaised, 3);
  EXPECT_EQ(t_context.log(), std::string(kWhite) +
                                 "\nsetfillmode 0\nfillpolygon 10,10 110,10 107,13 13,13 13,47 10,50\n" + kBlack +
                                 "\nsetfillmode 0\nfillpolygon 110,10 110,50 10,50 13,47 107,47 107,13\n");
  // Pressed: the colours swap.
  t_context.clearlog();
  m_field.draw3d(&t_context, KyRectangle{10, 10, 100, 40}, kKyBevelRaisedHilited, 3);
  EXPECT_EQ(Fills(t_context), std::string(kBlack) + ";polygon;" + kWhite + ";polygon;");
  // At most half the height; nothing at 0 or in look 3.
  t_context.clearlog();
  // Half of height 6 limits the width from 5 to 3, so the inner corners fall together at 3,3 and
  // the bands don't cross.
  m_field.draw3d(&t_context, KyRectangle{0, 0, 100, 6}, kKyBevelRaised, 5);
  EXPECT_EQ(t_context.lines().at(2), "fillpolygon 0,0 100,0 97,3 3,3 3,3 0,6");
  t_context.clearlog();
  // Half of height 1 is 0, so nothing is left to draw. The look 3 call below uses the same
  // context, and the empty log covers both.
  m_field.draw3d(&t_context, KyRectangle{0, 0, 100, 1}, kKyBevelRaised, 2);
  Kylookandfeel = 3;
  m_field.draw3d(&t_context, KyRectangle{0, 0, 100, 40}, kKyBevelRaised, 2);
  EXPECT_EQ(t_context.log(), "");
  // Looks 1, 4 and 5 draw two bands for widths other than 2.
  Kylookandfeel = 4;
  m_field.draw3d(&t_context, KyRectangle{0, 0, 100, 40}, kKyBevelSunken, 1);
  EXPECT_EQ(Fills(t_context), std::string(kWhite) + ";polygon;" + kBlack + ";polygon;");
}

// At width 2, looks 1, 4 and 5 draw four bands one pixel wide, and the colours depend on the bevel
// type, the look and the object. Card, field and button have different backs, so a band filled
// with a back colour tells whose it is; the field's own green must not appear.
TEST_F(ObjectColorsTest, BevelFourBandsByType) {
  Kylookandfeel = 1;
  ASSERT_TRUE(m_card.setcolor(kKyColorSlotBack, Slice("red")));
  ASSERT_TRUE(m_field.setcolor(kKyColorSlotBack, Slice("green")));
  ASSERT_TRUE(m_button.setcolor(kKyColorSlotBack, Slice("blue")));
  // Named for the part they play in a band. These are the default top and bottom colours, as
  // nothing on the way up sets either.
  const std::string t_top = kWhite, t_bottom = kBlack;
  struct Case {
    uint16_t look;
    KyObject *object;
    uint32_t type;
    // Expected fills in drawing order: outer top-left, inner top-left, inner bottom-right, outer
    // bottom-right.
    std::string fills;
  } t_cases[] = {
      {1, &m_button, kKyBevelRaised,
       t_top + ";polygon;" + kBlue + ";polygon;" + t_bottom + ";polygon;" + kBlack + ";polygon;"},
      {1, &m_button, kKyBevelSunken,
       std::string(kGray) + ";polygon;" + t_top + ";polygon;" + t_bottom + ";polygon;" + kBlack + ";polygon;"},
      // Looks 1 and 4: the inner bottom-right keeps the band before's black.
      {1, &m_button, kKyBevelRaisedHilited,
       t_bottom + ";polygon;" + kBlack + ";polygon;polygon;" + t_top + ";polygon;"},
      {5, &m_button, kKyBevelRaisedHilited,
       t_bottom + ";polygon;" + kBlack + ";polygon;" + kBlue + ";polygon;" + t_top + ";polygon;"},
      {4, &m_button, kKyBevelSunkenHilited,
       std::string(kBlack) + ";polygon;" + t_bottom + ";polygon;" + kBlue + ";polygon;" + t_top + ";polygon;"},
      // A field shows its parent's back there.
      {4, &m_field, kKyBevelSunkenHilited,
       std::string(kBlack) + ";polygon;" + t_bottom + ";polygon;" + kRed + ";polygon;" + t_top + ";polygon;"},
  };
  for (const Case &t_case : t_cases) {
    SCOPED_TRACE(testing::Message() << "look " << t_case.look << " type " << t_case.type);
    Kylookandfeel = t_case.look;
    KyRecordingContext t_context;
    t_case.object->draw3d(&t_context, KyRectangle{0, 0, 50, 20}, t_case.type, 2);
    EXPECT_EQ(Fills(t_context), t_case.fills);
  }
  // A sunken bevel of a transparent object uses its back for the outer band.
  m_button.setflag(false, kKyObjectFlagOpaque);
  Kylookandfeel = 1;
  KyRecordingContext t_context;
  m_button.draw3d(&t_context, KyRectangle{0, 0, 50, 20}, kKyBevelSunken, 2);
  EXPECT_EQ(t_context.lines().at(0), kBlue);
  // The bands are one pixel wide, the inner ones one pixel in.
  EXPECT_EQ(t_context.lines().at(2), "fillpolygon 0,0 50,0 49,1 1,1 1,19 0,20");
  EXPECT_EQ(t_context.lines().at(5), "fillpolygon 1,1 49,1 48,2 2,2 2,18 1,19");
}

}  // namespace
