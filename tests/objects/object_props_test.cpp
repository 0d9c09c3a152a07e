// The common object properties of the object base, through the object
// operations themselves: a table of set and get with good and bad values,
// geometry, inheritance with "effective", text attributes, scripts, custom
// property sets, the properties array and the codes no object knows; then
// a round trip of each group of them through script text.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "core/array.h"
#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/names.h"
#include "core/variable.h"
#include "core/variable_value.h"
#include "builtins/control.h"
#include "builtins/put.h"
#include "objects/custom_properties.h"
#include "objects/message_path.h"
#include "objects/object_props.h"
#include "script/chunk_fixture.h"
#include "support/script_harness.h"

namespace {

using chunktest::ChunkFixture;

// Turns property calls into plain strings, so that a table can hold values and error codes in the
// same column. Each of the four get and set helpers clears the global list of execution errors
// first, so the codes it reports come from its own call.
class ObjectPropsTest : public ChunkFixture {
 protected:
  void SetUp() override {
    ChunkFixture::SetUp();
    Kyexecerrors->clear();
  }

  // The property's value as text, or "error" and the error codes.
  std::string get(KyObject *p_object, uint32_t p_code, bool p_effective = false) {
    // Errors pile up in a global list, and without this the codes of an earlier failure would show
    // up in this answer.
    Kyexecerrors->clear();
    KyEvalContext t_value;
    if (p_object->getprop(0, static_cast<KyPropertyCode>(p_code), t_value, p_effective) != kKyExecStatusNormal)
      return "error " + codes();
    return value(t_value);
  }
  // Reads a property by key. An empty key is passed on as an empty name, which the tests use to
  // ask for the whole text style or for the custom set without a name.
  std::string getkey(KyObject *p_object, uint32_t p_code, const char *p_key) {
    Kyexecerrors->clear();
    KyEvalContext t_value;
    KyName *t_key = nullptr;
    KyNameCreateWithCString(p_key, t_key);
    KyExecStatus t_status = p_object->getarrayprop(0, static_cast<KyPropertyCode>(p_code), t_value, t_key, false);
    // Released before the status is looked at, so the failing path does not leak the name.
    KyNameRelease(t_key);
    if (t_status != kKyExecStatusNormal) return "error " + codes();
    return value(t_value);
  }
  // "" when the set succeeded, else the error codes.
  std::string set(KyObject *p_object, uint32_t p_code, const std::string &p_value, bool p_effective = false) {
    Kyexecerrors->clear();
    KyEvalContext t_value;
    t_value.copychars(p_value.data(), static_cast<uint32_t>(p_value.size()));
    // A failure without any error code must not look like the empty string that stands for
    // success, so it gets a word of its own.
    if (p_object->setprop(0, static_cast<KyPropertyCode>(p_code), t_value, p_effective) != kKyExecStatusNormal)
      return codes().empty() ? "failed" : codes();
    return "";
  }
  // The counterpart of getkey, with the same answers as set: empty for success, otherwise the
  // codes or "failed". It carries text alone, so tests that store an array call the object
  // directly.
  std::string setkey(KyObject *p_object, uint32_t p_code, const char *p_key, const std::string &p_value) {
    Kyexecerrors->clear();
    KyEvalContext t_value;
    t_value.copychars(p_value.data(), static_cast<uint32_t>(p_value.size()));
    KyName *t_key = nullptr;
    KyNameCreateWithCString(p_key, t_key);
    KyExecStatus t_status = p_object->setarrayprop(0, static_cast<KyPropertyCode>(p_code), t_value, t_key, false);
    KyNameRelease(t_key);
    if (t_status != kKyExecStatusNormal) return codes().empty() ? "failed" : codes();
    return "";
  }
  // An array has no plain text and is shown by a marker. Other values are turned into strings in
  // place, so the caller's value may have another format afterwards.
  static std::string value(KyEvalContext &x_value) {
    if (x_value.getformat() == kKyValueFormatArray) return "(array)";
    if (x_value.getformat() == kKyValueFormatEmpty) return "";
    x_value.ensurestring();
    return Text(x_value.getstring());
  }
  // The codes of the execution errors, comma-separated.
  static std::string codes() {
    std::string t_text = Text(Kyexecerrors->gettext());
    std::string t_codes;
    size_t t_start = 0;
    // An error takes one line that starts with its code, so the lines "622,1,1" and "354,1,1" give
    // "622,354". The text need not end with a line feed: the last line then runs to the end, and
    // t_start moves past the size and stops the loop.
    while (t_start < t_text.size()) {
      size_t t_end = t_text.find('\n', t_start);
      if (t_end == std::string::npos) t_end = t_text.size();
      std::string t_line = t_text.substr(t_start, t_end - t_start);
      if (!t_codes.empty()) t_codes += ",";
      t_codes += t_line.substr(0, t_line.find(','));
      t_start = t_end + 1;
    }
    return t_codes;
  }
  // Writes the rectangle directly, past the property code, so a locked location or an earlier
  // geometry setting has no influence on the starting position. It takes a width and a height,
  // while the rectangle property reads as left, top, right, bottom.
  void rect(KyObject *p_object, int16_t p_x, int16_t p_y, uint16_t p_width, uint16_t p_height) {
    p_object->getrect() = KyRectangle{p_x, p_y, p_width, p_height};
  }
};

// One row sets a value and reads it back, if need be through a related code. That shows that two
// properties share one state, such as disabled and enabled, which read as opposites.
struct PropCase {
  uint32_t code;
  const char *value;
  const char *expected;  // the read-back, or the error codes
  uint32_t read_code;    // the code read back (0: the same)
};

// The rows work on one button and nothing is reset between them, so a row may find what an earlier
// one left behind. New rows should set what they read.
TEST_F(ObjectPropsTest, SetAndGetWithGoodAndBadValues) {
  // Some values come back changed. A shadow offset or border width of 300 keeps its low byte, 300
  // - 256 = 44, and the offset is signed, as -4 survives. A blend level of 150 stops at 100. The
  // pixel 65280 is 255 * 256, full green with no red or blue, hence "0,255,0". "plain" wipes out
  // the styles listed with it, and a font name loses what follows the comma. A bad number gives
  // two codes, the general one first.
  const PropCase kCases[] = {
      {kKyPropertyAltId, "12", "12", 0},
      {kKyPropertyAltId, "x", "622,354", 0},
      {kKyPropertyShowBorder, "false", "false", 0},
      {kKyPropertyShowBorder, "maybe", "352", 0},
      {kKyPropertyOpaque, "false", "false", kKyPropertyFilled},
      {kKyPropertyThreeD, "false", "false", 0},
      {kKyPropertyLockLocation, "true", "true", 0},
      {kKyPropertyTraversalOn, "true", "true", 0},
      {kKyPropertyDisabled, "true", "false", kKyPropertyEnabled},
      {kKyPropertyEnabled, "yes", "352", 0},
      {kKyPropertyVisible, "false", "true", kKyPropertyInvisible},
      {kKyPropertyInvisible, "false", "true", kKyPropertyVisible},
      {kKyPropertyShowFocusBorder, "false", "false", 0},
      {kKyPropertyCantSelect, "true", "true", 0},
      {kKyPropertyShadow, "7", "7", kKyPropertyShadowOffset},
      {kKyPropertyShadow, "true", "true", 0},
      {kKyPropertyShadow, "x", "352", 0},
      {kKyPropertyShadowOffset, "-4", "-4", 0},
      {kKyPropertyShadowOffset, "300", "44", 0},
      {kKyPropertyBorderWidth, "300", "44", kKyPropertyLineSize},
      {kKyPropertyPenWidth, "x", "622,354", 0},
      {kKyPropertyBlendLevel, "150", "100", 0},
      {kKyPropertyBlendLevel, "x", "622,354", 0},
      {kKyPropertyInk, "blendMultiply", "blendMultiply", 0},
      {kKyPropertyInk, "NOTSRCCOPY", "notSrcCopy", 0},
      {kKyPropertyForeColor, "1,2,3", "1,2,3", kKyPropertyPenColor},
      {kKyPropertyBackColor, "red", "red", kKyPropertyBrushColor},
      {kKyPropertyBackColor, "nosuchcolour", "343", 0},
      {kKyPropertyBackPixel, "65280", "0,255,0", kKyPropertyBackColor},
      {kKyPropertyBackPixel, "x", "622,358", 0},
      {kKyPropertyForePattern, "140", "4", 0},
      {kKyPropertyForePattern, "4", "4", 0},
      {kKyPropertyForePattern, "1000", "1000", 0},
      {kKyPropertyForePattern, "x", "359", 0},
      {kKyPropertyBrushPattern, "12", "12", kKyPropertyBackPattern},
      {kKyPropertyBrushPattern, "12", "", 0},
      {kKyPropertyFillBack, "anything", "", 0},
      {kKyPropertyTextFont, "Courier,unicode", "Courier", 0},
      {kKyPropertyTextSize, "12", "12", 0},
      {kKyPropertyTextSize, "big", "363", 0},
      {kKyPropertyTextStyle, "bold,italic", "bold,italic", 0},
      {kKyPropertyTextStyle, "bold,plain", "plain", 0},
      {kKyPropertyTextStyle, "shiny", "346", 0},
      {kKyPropertyTextAlign, "center", "center", 0},
      {kKyPropertyTextAlign, "middle", "342", 0},
      {kKyPropertyTextHeight, "20", "20", 0},
      {kKyPropertyTextHeight, "tall", "362", 0},
      {kKyPropertyTextHeight, "", "", 0},
      {kKyPropertyEncoding, "unicode", "361", 0},
      {kKyPropertyNumber, "3", "361", 0},
      {kKyPropertyOwner, "x", "361", 0},
      {kKyPropertyId, "x", "622,256", 0},
  };
  for (const PropCase &t_case : kCases) {
    SCOPED_TRACE(std::to_string(t_case.code) + " " + t_case.value);
    std::string t_errors = set(m_ok, t_case.code, t_case.value);
    // A set that fails is compared by its codes and nothing is read. If a set succeeds where codes
    // were expected, the row goes on to the read, and the value then differs from the codes.
    if (!t_errors.empty()) {
      EXPECT_EQ(t_errors, t_case.expected);
      continue;
    }
    // Zero means that the property is read back through the code it was set with.
    EXPECT_EQ(get(m_ok, t_case.read_code != 0 ? t_case.read_code : t_case.code), t_case.expected);
  }
  // An ink the object cannot take changes nothing and is no error.
  EXPECT_EQ(set(m_ok, kKyPropertyInk, "blendScreen"), "");
  // The unknown name reports success, so the read that follows has to show that the valid ink set
  // before it is still there.
  EXPECT_EQ(set(m_ok, kKyPropertyInk, "noSuchInk"), "");
  EXPECT_EQ(get(m_ok, kKyPropertyInk), "blendScreen");
  // A colour and a pattern of one slot replace each other.
  EXPECT_EQ(set(m_ok, kKyPropertyHilitePattern, "5"), "");
  EXPECT_EQ(set(m_ok, kKyPropertyHiliteColor, "blue"), "");
  EXPECT_EQ(get(m_ok, kKyPropertyHilitePattern), "");
  // Blue is the lowest byte of a pixel, so full blue alone is 255.
  EXPECT_EQ(get(m_ok, kKyPropertyHilitePixel), "255");
}

TEST_F(ObjectPropsTest, NamesIdsAndTheOwner) {
  EXPECT_EQ(get(m_ok, kKyPropertyName), std::string(m_ok->gettypename()) + " \"OK\"");
  EXPECT_EQ(get(m_ok, kKyPropertyShortName), "OK");
  EXPECT_EQ(get(m_ok, kKyPropertyId), std::to_string(m_ok->getid()));
  // The short owner is the bare name, while the plain owner adds the type and the quotes.
  EXPECT_EQ(get(m_notes, kKyPropertyShortOwner), "Frame");
  EXPECT_EQ(get(m_notes, kKyPropertyOwner), "group \"Frame\"");
  m_ding->setparent(nullptr);
  // An object without a parent answers empty text here, not an error.
  EXPECT_EQ(get(m_ding, kKyPropertyOwner), "");

  // A line feed in a name becomes an underscore.
  EXPECT_EQ(set(m_ok, kKyPropertyName, "two\nlines"), "");
  EXPECT_EQ(get(m_ok, kKyPropertyShortName), "two_lines");
  // The same interned name changes nothing; another case is another name.
  KyName *t_before = m_ok->getname();
  EXPECT_EQ(set(m_ok, kKyPropertyName, "two_lines"), "");
  // Compares the pointers and not the text, since an unchanged interned name keeps its address.
  EXPECT_EQ(m_ok->getname(), t_before);
  EXPECT_EQ(set(m_ok, kKyPropertyName, "Two_Lines"), "");
  EXPECT_NE(m_ok->getname(), t_before);

  // A free id is taken; one already used is refused.
  EXPECT_EQ(set(m_ok, kKyPropertyId, "2000"), "");
  EXPECT_EQ(m_ok->getid(), 2000u);
  // Expects some failure without fixing the code. The id read afterwards proves that the refused
  // value was not stored.
  EXPECT_NE(set(m_ok, kKyPropertyId, std::to_string(m_save->getid())), "");
  EXPECT_EQ(m_ok->getid(), 2000u);
}

// The number counts controls of one type and looks inside groups, while the layer here counts the
// objects that lie on the card itself.
TEST_F(ObjectPropsTest, NumberAndLayerOnTheCard) {
  // Alpha shows Frame (bottom, holding Notes and Save), OK, Tools (holding
  // Help): OK is the second button of the card.
  EXPECT_EQ(get(m_ok, kKyPropertyNumber), "2");
  // Save in Frame is button 1, OK is 2, and Help in Tools is 3.
  EXPECT_EQ(get(m_help, kKyPropertyNumber), "3");
  EXPECT_EQ(get(m_frame, kKyPropertyNumber), "1");
  EXPECT_EQ(get(m_tools, kKyPropertyNumber), "2");
  EXPECT_EQ(get(m_frame, kKyPropertyLayer), "1");
  // Notes and Save lie inside Frame and take no place of their own in this count; otherwise OK
  // would not come second.
  EXPECT_EQ(get(m_ok, kKyPropertyLayer), "2");
  EXPECT_EQ(get(m_tools, kKyPropertyLayer), "3");
  // The card relayers only while it is shown.
  EXPECT_EQ(set(m_ok, kKyPropertyLayer, "top"), "");
  EXPECT_EQ(set(m_ok, kKyPropertyLayer, "bottom"), "");
  // "top" and "bottom" are words the layer accepts. Another word is tried as a number and fails.
  EXPECT_EQ(set(m_ok, kKyPropertyLayer, "up"), "622,349");
  // Without a parent there is no card to relayer on.
  m_comment->setparent(nullptr);
  // Reading the layer without a card gives 0, but setting it is an error, so the two directions
  // differ.
  EXPECT_EQ(get(m_comment, kKyPropertyLayer), "0");
  EXPECT_EQ(set(m_comment, kKyPropertyLayer, "1"), "345");
}

// Like PropCase, but the read-back is the whole rectangle, so a row also shows which edges moved
// along with the one that was set.
struct GeometryCase {
  uint32_t code;
  const char *value;
  const char *rect;  // the rectangle afterwards, or the error codes
};

TEST_F(ObjectPropsTest, GeometryKeepsTheCentreUnlessLocked) {
  // Each row starts from 0,20,100,70. Setting one edge moves the rectangle and keeps its size. A
  // width of 51 keeps the middle: (100 - 51) / 2 rounds down to 24, and 24 + 51 gives 75. A width
  // of 0 becomes 1, but the left edge is placed as for 0, at 50. The location is the middle, so
  // 100,100 puts the corner at 100 - 50 and 100 - 25. A rectangle without extent is also widened
  // to one pixel each way.
  const GeometryCase kCases[] = {
      {kKyPropertyLeft, "10", "10,20,110,70"},
      {kKyPropertyRight, "50", "-50,20,50,70"},
      {kKyPropertyBottom, "100", "0,50,100,100"},
      {kKyPropertyWidth, "51", "24,20,75,70"},
      {kKyPropertyWidth, "0", "50,20,51,70"},
      {kKyPropertyWidth, "-1", "354"},
      {kKyPropertyHeight, "x", "622,354"},
      {kKyPropertyTopLeft, "5,6", "5,6,105,56"},
      {kKyPropertyTopRight, "200,6", "100,6,200,56"},
      {kKyPropertyBottomLeft, "5,100", "5,50,105,100"},
      {kKyPropertyBottomRight, "200,100", "100,50,200,100"},
      {kKyPropertyLocation, "100,100", "50,75,150,125"},
      {kKyPropertyLocation, "100", "355"},
      {kKyPropertyRectangle, "10,10,10,10", "10,10,11,11"},
      {kKyPropertyRectangle, "1,2,3", "356"},
  };
  for (const GeometryCase &t_case : kCases) {
    SCOPED_TRACE(std::to_string(t_case.code) + " " + t_case.value);
    // Put back for each row, because the row before may have moved or resized the button.
    rect(m_ok, 0, 20, 100, 50);
    std::string t_errors = set(m_ok, t_case.code, t_case.value);
    EXPECT_EQ(t_errors.empty() ? get(m_ok, kKyPropertyRectangle) : t_errors, t_case.rect);
  }
  rect(m_ok, 0, 20, 100, 50);
  EXPECT_EQ(get(m_ok, kKyPropertyLocation), "50,45");
  EXPECT_EQ(get(m_ok, kKyPropertyBottomRight), "100,70");
  EXPECT_EQ(set(m_ok, kKyPropertyLockLocation, "true"), "");
  EXPECT_EQ(set(m_ok, kKyPropertyWidth, "51"), "");
  // With the location locked the left edge stays at 0 and the right one moves to 51. The same
  // width without the lock gave 24 to 75.
  EXPECT_EQ(get(m_ok, kKyPropertyRectangle), "0,20,51,70");
}

TEST_F(ObjectPropsTest, EveryGeometryPropertyReadsOneRectangle) {
  // An odd size and a negative place show how the middle rounds.
  rect(m_ok, -5, 20, 101, 51);
  // The right edge is -5 + 101 = 96 and the bottom is 20 + 51 = 71. The middle adds half the size,
  // rounded down: -5 + 50 and 20 + 25 both give 45.
  const std::pair<uint32_t, const char *> kCases[] = {
      {kKyPropertyLeft, "-5"},           {kKyPropertyTop, "20"},
      {kKyPropertyRight, "96"},          {kKyPropertyBottom, "71"},
      {kKyPropertyWidth, "101"},         {kKyPropertyHeight, "51"},
      {kKyPropertyTopLeft, "-5,20"},     {kKyPropertyTopRight, "96,20"},
      {kKyPropertyBottomLeft, "-5,71"},  {kKyPropertyBottomRight, "96,71"},
      {kKyPropertyLocation, "45,45"},    {kKyPropertyRectangle, "-5,20,96,71"},
  };
  for (const auto &t_case : kCases) {
    SCOPED_TRACE(t_case.first);
    EXPECT_EQ(get(m_ok, t_case.first), t_case.second);
    // Setting what was read moves nothing.
    EXPECT_EQ(set(m_ok, t_case.first, t_case.second), "");
    // For the location this holds because reading and setting round the half size alike: 45 - 50
    // gives -5 again. Rounding that differed would shift the button by a pixel with each round
    // trip.
    EXPECT_EQ(get(m_ok, kKyPropertyRectangle), "-5,20,96,71");
  }
}

// The same properties through script text, a row or two for each group of
// them: what a handler gets back, or the first error codes.
class ObjectPropsScriptTest : public ObjectPropsTest {
 protected:
  void SetUp() override {
    ObjectPropsTest::SetUp();
    // Has to happen before a script is loaded, since the bodies below use the statements that
    // these two calls register.
    KyPutRegisterStatements();
    KyControlRegisterStatements();
  }
};

TEST_F(ObjectPropsScriptTest, EachGroupRoundTripsThroughScript) {
  // A body finds the long id of the button in "it", so "of it" has to resolve that text to the
  // object. A row expects either a returned value or error codes. Setting the right edge to 50
  // puts the left one at -50 and the top right corner at 50,20. With the location locked, a height
  // of 11 keeps the top at 20 and the bottom becomes 31.
  const struct {
    const char *body;
    const char *returned;
    const char *errors;
  } kCases[] = {
      {"set the loc of it to 100,100\nreturn the rect of it", "50,75,150,125", ""},
      {"set the right of it to 50\nreturn the topRight of it", "50,20", ""},
      {"set the lockLoc of it to true\nset the height of it to 11\nreturn the rect of it", "0,20,100,31", ""},
      {"set the bottomLeft of it to 5", "", "355"},
      {"set the threeD of it to false\nreturn the threeD of it", "false", ""},
      {"set the enabled of it to false\nreturn the disabled of it", "true", ""},
      {"set the altId of it to 12\nreturn the altId of it", "12", ""},
      {"set the invisible of it to true\nreturn the visible of it", "false", ""},
      {"set the ink of it to \"blendMultiply\"\nreturn the ink of it", "blendMultiply", ""},
      {"set the backPixel of it to 65280\nreturn the backColor of it", "0,255,0", ""},
      {"set the penPattern of it to 12\nreturn the forePattern of it", "12", ""},
      {"set the textAlign of it to \"right\"\nreturn the textAlign of it", "right", ""},
      {"set the textHeight of it to \"tall\"", "", "362"},
      {"set the script of it to \"on x\" & lf & \"end x\"\nreturn the script of it", "on x\nend x\n", ""},
  };
  for (const auto &t_case : kCases) {
    SCOPED_TRACE(t_case.body);
    rect(m_ok, 0, 20, 100, 50);
    // One of the rows locks the button. Restoring the rectangle does not undo that, and a later
    // change of size would keep the corner instead of the middle.
    m_ok->setflag(false, kKyObjectFlagLockLocation);
    // The handler is put together from a fixed start and end around the body, and a body that does
    // not parse stops the test here.
    ASSERT_TRUE(m_harness.load("on t\nget the long id of button \"OK\"\n" + std::string(t_case.body) + "\nend t\n"));
    KyScriptOutcome t_out = m_harness.call("t");
    EXPECT_EQ(t_out.result, t_case.returned);
    // Compares the start of the error text, as far as the expected codes reach. What follows them
    // is left open.
    EXPECT_EQ(t_out.execerrors.substr(0, strlen(t_case.errors)), t_case.errors);
  }
}

TEST_F(ObjectPropsTest, EffectiveValuesComeFromTheParents) {
  // Notes lies in Frame, whose parent is the stack, then the dispatcher.
  ASSERT_EQ(m_notes->getparent(), m_frame);
  // Frame sets no colour, so the value from the stack must pass through it to reach Notes.
  EXPECT_EQ(set(m_main, kKyPropertyBackColor, "10,20,30"), "");
  EXPECT_EQ(get(m_notes, kKyPropertyBackColor), "");
  EXPECT_EQ(get(m_notes, kKyPropertyBackColor, true), "10,20,30");
  EXPECT_EQ(set(m_frame, kKyPropertyTextSize, "18"), "");
  EXPECT_EQ(get(m_notes, kKyPropertyTextSize), "");
  EXPECT_EQ(get(m_notes, kKyPropertyTextSize, true), "18");
  // What nothing sets comes from the dispatcher's defaults.
  EXPECT_EQ(get(m_notes, kKyPropertyTextFont, true), "Helvetica");
  // No pattern is set on the way up, and there is no default for one, so even the effective value
  // is empty.
  EXPECT_EQ(get(m_notes, kKyPropertyForePattern, true), "");
  // The text height follows the effective size.
  EXPECT_EQ(get(m_notes, kKyPropertyTextHeight), "");
  // The heights fit four thirds of the size, rounded down: 18 gives 24, and 14 gives 18.
  EXPECT_EQ(get(m_notes, kKyPropertyTextHeight, true), "24");
  // Without a size on the way, the dispatcher's default size of 14 gives 18.
  EXPECT_EQ(get(m_main, kKyPropertyTextHeight, true), "18");
  // A visible child of a hidden group is not visible in effect.
  EXPECT_EQ(set(m_frame, kKyPropertyVisible, "false"), "");
  // Hiding the group does not touch the child's own flag, so the child shows again once the group
  // does.
  EXPECT_EQ(get(m_notes, kKyPropertyVisible), "true");
  EXPECT_EQ(get(m_notes, kKyPropertyVisible, true), "false");
  // cantSelect in effect looks at the groups around.
  EXPECT_EQ(set(m_frame, kKyPropertyCantSelect, "true"), "");
  EXPECT_EQ(get(m_notes, kKyPropertyCantSelect), "false");
  EXPECT_EQ(get(m_notes, kKyPropertyCantSelect, true), "true");
  // The colours of all eight slots, one a line.
  EXPECT_EQ(set(m_notes, kKyPropertyForeColor, "1,1,1"), "");
  // Seven line feeds separate eight slots, and a slot without a colour of its own leaves its line
  // empty.
  EXPECT_EQ(get(m_notes, kKyPropertyColors), "1,1,1\n\n\n\n\n\n\n");
  // The first line is the object's own colour and the second comes from the stack, set at the
  // start of this test. The remaining six are defaults.
  EXPECT_EQ(get(m_notes, kKyPropertyColors, true), "1,1,1\n10,20,30\nwhite\nblack\nblack\nblack\nblack\nblack");
}

TEST_F(ObjectPropsTest, TextStylesByName) {
  EXPECT_EQ(getkey(m_ok, kKyPropertyTextStyle, "bold"), "false");
  EXPECT_EQ(setkey(m_ok, kKyPropertyTextStyle, "underline", "true"), "");
  EXPECT_EQ(setkey(m_ok, kKyPropertyTextStyle, "bold", "true"), "");
  // Underline was set first but is listed second, so the list has an order of its own.
  EXPECT_EQ(get(m_ok, kKyPropertyTextStyle), "bold,underline");
  EXPECT_EQ(getkey(m_ok, kKyPropertyTextStyle, "bold"), "true");
  // An empty key stands for the whole property, as if no key had been given.
  EXPECT_EQ(getkey(m_ok, kKyPropertyTextStyle, ""), "bold,underline");
  EXPECT_EQ(setkey(m_ok, kKyPropertyTextStyle, "bold", "false"), "");
  EXPECT_EQ(get(m_ok, kKyPropertyTextStyle), "underline");
  // The value is at fault here, while in the next line it is the style name, and the two have
  // different codes.
  EXPECT_EQ(setkey(m_ok, kKyPropertyTextStyle, "bold", "maybe"), "352");
  EXPECT_EQ(setkey(m_ok, kKyPropertyTextStyle, "shiny", "true"), "346");
  EXPECT_EQ(getkey(m_ok, kKyPropertyTextStyle, "shiny"), "error 346");
  // An empty value clears the attribute.
  EXPECT_EQ(set(m_ok, kKyPropertyTextStyle, ""), "");
  EXPECT_EQ(get(m_ok, kKyPropertyTextStyle), "");
  // The cleared attribute reads as empty, but in effect a style is still needed, and "plain" is
  // what the parents supply.
  EXPECT_EQ(get(m_ok, kKyPropertyTextStyle, true), "plain");
}

TEST_F(ObjectPropsTest, ScriptsEndWithALineFeedAndReportParseErrors) {
  EXPECT_EQ(set(m_ok, kKyPropertyScript, "on mouseUp\nend mouseUp"), "");
  EXPECT_EQ(get(m_ok, kKyPropertyScript), "on mouseUp\nend mouseUp\n");
  // Setting a script does three things at once: it stores the text, raises the script flag and
  // parses the handlers.
  EXPECT_TRUE(m_ok->getflag(kKyObjectFlagScript));
  EXPECT_NE(m_ok->gethandlers(), nullptr);
  // A script that does not parse is kept; its errors become the result.
  EXPECT_EQ(set(m_ok, kKyPropertyScript, "on mouseUp\nend mouseDown\n"), "");
  ASSERT_NE(Kyresult, nullptr);
  KyEvalContext t_result_value;
  // The result is handed out as const, but fetch is called on a value that is not, hence the cast.
  // The value is read and not changed.
  KyVariableValue &t_value = const_cast<KyVariableValue &>(Kyresult->getvalue());
  t_value.fetch(t_result_value, false);
  EXPECT_NE(value(t_result_value), "") << Text(Kyparseerrors->gettext());
  // The messages have moved into the result. Left in the global list, they would be taken for
  // errors of the next parse.
  EXPECT_TRUE(Kyparseerrors->isempty());
  // Empty removes it.
  EXPECT_EQ(set(m_ok, kKyPropertyScript, ""), "");
  EXPECT_EQ(get(m_ok, kKyPropertyScript), "");
  EXPECT_FALSE(m_ok->getflag(kKyObjectFlagScript));
  // Not while one of the object's own handlers runs.
  m_ok->sethandlerdepth(1);
  // The new script would replace the handlers while one of them is still running.
  EXPECT_EQ(set(m_ok, kKyPropertyScript, "on x\nend x"), "360");
  // The button lives on after this check and would go on refusing scripts with a depth above zero.
  m_ok->sethandlerdepth(0);
}

TEST_F(ObjectPropsTest, CustomPropertySetsAndTheirKeys) {
  EXPECT_EQ(get(m_ok, kKyPropertyCustomPropertySet), "");
  EXPECT_EQ(getkey(m_ok, kKyPropertyCustomKeys, ""), "");
  KyVariableValue *t_set = nullptr;
  // A null name asks for the set without a name, which is created here because the button has none
  // yet.
  ASSERT_TRUE(KyObjectGetCustomProps(m_ok, nullptr, true, t_set));
  KyEvalContext t_element;
  // Each value equals its key, so reading "b" back later proves that the value was kept and not
  // made anew.
  for (const char *t_key : {"a", "b", "c"}) {
    t_element.copycstring(t_key);
    ASSERT_TRUE(t_set->storeelement(t_element, KyStringSliceFromCString(t_key)));
  }
  // Listing keys a and b keeps their values and drops c.
  EXPECT_EQ(setkey(m_ok, kKyPropertyCustomKeys, "", "b\n\na"), "");
  std::string t_keys = getkey(m_ok, kKyPropertyCustomKeys, "");
  // The order of the keys is not fixed, so both orders are accepted.
  EXPECT_TRUE(t_keys == "a\nb" || t_keys == "b\na") << t_keys;
  // Looked up again instead of using the old pointer, since setting the keys may have replaced the
  // set.
  ASSERT_TRUE(KyObjectFindCustomProps(m_ok, nullptr, true, t_set));
  KyEvalContext t_read;
  ASSERT_TRUE(t_set->fetchelement(t_read, KyStringSliceFromCString("b"), true));
  EXPECT_EQ(value(t_read), "b");
  // A new key comes with an empty value.
  EXPECT_EQ(setkey(m_ok, kKyPropertyCustomKeys, "", "z"), "");
  // The list is complete in itself: a and b are not in it, so they are gone.
  EXPECT_EQ(getkey(m_ok, kKyPropertyCustomKeys, ""), "z");

  // customProperties of a named set: an array replaces it, anything else
  // empties it.
  EXPECT_EQ(getkey(m_ok, kKyPropertyCustomProperties, "colours"), "");
  KyEvalContext t_array_value;
  KyVariableValue *t_array = nullptr;
  ASSERT_TRUE(KyVariableValueCreate(t_array));
  ASSERT_TRUE(t_array->setnewarray(8));
  t_element.copycstring("1");
  t_array->storeelement(t_element, KyStringSliceFromCString("red"));
  t_array_value.setarray(t_array, true);
  KyName *t_colours = nullptr;
  KyNameCreateWithCString("colours", t_colours);
  // Called directly, because the setkey helper can pass nothing but text.
  EXPECT_EQ(m_ok->setarrayprop(0, kKyPropertyCustomProperties, t_array_value, t_colours, false), kKyExecStatusNormal);
  KyNameRelease(t_colours);
  EXPECT_EQ(getkey(m_ok, kKyPropertyCustomProperties, "colours"), "(array)");
  EXPECT_EQ(getkey(m_ok, kKyPropertyCustomKeys, "colours"), "red");
  // The set without a name exists too and still holds the key z, but it does not appear among the
  // names.
  EXPECT_EQ(get(m_ok, kKyPropertyCustomPropertySets), "colours");
  EXPECT_EQ(setkey(m_ok, kKyPropertyCustomProperties, "colours", "x"), "");
  // Text in place of an array empties the set.
  EXPECT_EQ(getkey(m_ok, kKyPropertyCustomKeys, "colours"), "");

  // customPropertySet makes a set current; customPropertySets keeps the
  // listed sets.
  EXPECT_EQ(set(m_ok, kKyPropertyCustomPropertySet, "sizes"), "");
  EXPECT_EQ(get(m_ok, kKyPropertyCustomPropertySet), "sizes");
  EXPECT_EQ(set(m_ok, kKyPropertyCustomPropertySets, "sizes"), "");
  EXPECT_EQ(get(m_ok, kKyPropertyCustomPropertySets), "sizes");
  // The list kept "sizes", yet the current set is the unnamed one again, so setting the list also
  // resets the choice.
  EXPECT_EQ(get(m_ok, kKyPropertyCustomPropertySet), "");
}

TEST_F(ObjectPropsTest, TheBehaviorNamesAButtonOrAStack) {
  EXPECT_EQ(get(m_ok, kKyPropertyBehavior), "");
  // Empty text is accepted even when there is no behavior to remove.
  EXPECT_EQ(set(m_ok, kKyPropertyBehavior, ""), "");
  EXPECT_EQ(get(m_ok, kKyPropertyBehavior), "");
}

TEST_F(ObjectPropsTest, ThePropertiesArrayHasARowPerPropertyOfTheType) {
  // The number of distinct rows of each type's list.
  struct TypeRows {
    uint32_t type;
    uint32_t rows;
  };
  // These counts are exact, so a property added to or removed from a type's list must be counted
  // again here. Two words for one row count once, because the array has one entry per key.
  const TypeRows kTypes[] = {
      {kKyObjectTypeAudioClip, 4}, {kKyObjectTypeVideoClip, 7},    {kKyObjectTypeGroup, 64},
      {kKyObjectTypeButton, 83},   {kKyObjectTypeScrollbar, 54},   {kKyObjectTypePlayer, 56},
      {kKyObjectTypeImage, 56},    {kKyObjectTypeGraphic, 75},     {kKyObjectTypeEPS, 50},
      {kKyObjectTypeColorPalette, 4}, {kKyObjectTypeField, 74},
  };
  for (const TypeRows &t_type : kTypes) {
    SCOPED_TRACE(t_type.type);
    chunktest::Widget t_object(t_type.type);
    t_object.setname("W");
    KyEvalContext t_value;
    // Reading the whole array may fail for single rows, so the list starts empty to show whether
    // those errors were dropped.
    Kyexecerrors->clear();
    ASSERT_EQ(t_object.getprop(0, kKyPropertyProperties, t_value, false), kKyExecStatusNormal);
    ASSERT_EQ(t_value.getformat(), kKyValueFormatArray);
    KyArray *t_array = t_value.getarray()->getarray();
    EXPECT_EQ(t_array->getcount(), t_type.rows);
    // Errors of single rows are not kept.
    EXPECT_TRUE(Kyexecerrors->isempty());
    // A look at one known row shows that the entries hold values and not just keys.
    KyArrayEntry *t_name = t_array->lookup(KyStringSliceFromCString("name"), false, false);
    ASSERT_NE(t_name, nullptr);
    KyEvalContext t_text;
    t_name->value.fetch(t_text, false);
    EXPECT_EQ(value(t_text), "W");
  }
  KyEvalContext t_card;
  ASSERT_EQ(m_alpha->getprop(0, kKyPropertyProperties, t_card, false), kKyExecStatusNormal);
  EXPECT_EQ(t_card.getarray()->getarray()->getcount(), 34u);
  // Magnifiers answer no array.
  chunktest::Widget t_magnifier(kKyObjectTypeMagnifier);
  KyEvalContext t_none;
  // The call succeeds with an empty value, so a caller cannot tell from the status that this type
  // has no list.
  EXPECT_EQ(t_magnifier.getprop(0, kKyPropertyProperties, t_none, false), kKyExecStatusNormal);
  EXPECT_EQ(value(t_none), "");

  // The array sets the properties back, rectangle before the others.
  KyEvalContext t_properties;
  rect(m_ok, 1, 2, 30, 40);
  ASSERT_EQ(set(m_ok, kKyPropertyShowBorder, "false"), "");
  ASSERT_EQ(m_ok->getprop(0, kKyPropertyProperties, t_properties, false), kKyExecStatusNormal);
  // The second button starts with another rectangle, so the values found below must have come from
  // the array: 1 + 30 = 31 and 2 + 40 = 42.
  rect(m_help, 0, 0, 10, 10);
  EXPECT_EQ(m_help->setprop(0, kKyPropertyProperties, t_properties, false), kKyExecStatusNormal);
  EXPECT_EQ(get(m_help, kKyPropertyRectangle), "1,2,31,42");
  EXPECT_EQ(get(m_help, kKyPropertyShowBorder), "false");
  // The name is part of the array too, so the second button now has the name of the first.
  EXPECT_EQ(get(m_help, kKyPropertyShortName), "OK");
  // Any other value is ignored.
  EXPECT_EQ(set(m_help, kKyPropertyProperties, "rect"), "");
}

TEST_F(ObjectPropsTest, CodesNoObjectKnowsFail) {
  // An unknown code fails with 348 when it is read and, with a key, also when it is set. A plain
  // set reports 361 instead, the same code as for a property that can be read but not set.
  EXPECT_EQ(get(m_ok, kKyPropertyYOffset), "error 348");
  EXPECT_EQ(getkey(m_ok, kKyPropertyYOffset, "x"), "error 348");
  EXPECT_EQ(setkey(m_ok, kKyPropertyYOffset, "x", "1"), "348");
  EXPECT_EQ(set(m_ok, kKyPropertyYOffset, "1"), "361");
  EXPECT_EQ(set(m_ok, kKyPropertyEncoding, "native"), "361");
  // The encoding shows that second case: setting it failed just above, but reading it works.
  EXPECT_EQ(get(m_ok, kKyPropertyEncoding), "native");
}

TEST_F(ObjectPropsTest, InkNamesAndPropertyWords) {
  // The length is passed along, so the name needs no terminator.
  EXPECT_EQ(KyInkFromName("srcCopy", 7), 3);
  EXPECT_EQ(KyInkFromName("BLENDEXCLUSION", 14), 49);
  // The beginning of a name is no match, and -1 stands for an unknown ink.
  EXPECT_EQ(KyInkFromName("src", 3), -1);
  // A shortened word leads to the same code as the full one, while a word that names no object
  // property gives the code for none.
  EXPECT_EQ(KyPropertyCodeFromWord("botLeft", 7), kKyPropertyBottomLeft);
  EXPECT_EQ(KyPropertyCodeFromWord("date", 4), kKyPropertyNone);
}

}  // namespace
