// Graphic objects: property normalisation and errors, the record and its
// extended block read back, resizes without drift, the margins between
// points and rectangle, and hit testing by shape.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/gradient_fill.h"
#include "controls/graphic.h"
#include "controls/graphic_tools.h"
#include "core/eval_context.h"
#include "core/geometry.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/scoped_restore.h"
#include "core/stream.h"
#include "core/typed_io.h"
#include "objects/card.h"
#include "script/global_settings.h"
#include "support/script_harness.h"

namespace {

typedef std::vector<uint8_t> Bytes;

// Passes the bytes with their length, so long values go through whole, and returns the status so
// that a test can check a refusal.
KyExecStatus Set(KyObject *p_object, KyPropertyCode p_which, const std::string &p_value) {
  KyEvalContext t_value;
  t_value.copychars(p_value.data(), static_cast<uint32_t>(p_value.size()));
  return p_object->setprop(0, p_which, t_value, false);
}

// A failed read gives "<error>", so it can't be mistaken for a property that is empty. The string
// is built from pointer and length, which keeps the zero bytes of a UTF-16 label.
std::string Get(KyObject *p_object, KyPropertyCode p_which, bool p_effective = false) {
  KyEvalContext t_value;
  if (p_object->getprop(0, p_which, t_value, p_effective) != kKyExecStatusNormal || !t_value.ensurestring())
    return "<error>";
  return std::string(t_value.getstring().chars, t_value.getstring().length);
}

// Sets one key of an array property such as a gradient. The key's name is created here and
// released once the call is over, whether or not the value was accepted.
KyExecStatus SetKey(KyObject *p_object, KyPropertyCode p_which, const char *p_key, const std::string &p_value) {
  KyName *t_key = nullptr;
  EXPECT_TRUE(KyNameCreateWithCString(p_key, t_key));
  KyEvalContext t_value;
  t_value.copychars(p_value.data(), static_cast<uint32_t>(p_value.size()));
  const KyExecStatus t_status = p_object->setarrayprop(0, p_which, t_value, t_key, false);
  KyNameRelease(t_key);
  return t_status;
}

// The name is released before the status is looked at, so the early return on an error doesn't
// leak it.
std::string GetKey(KyObject *p_object, KyPropertyCode p_which, const char *p_key) {
  KyName *t_key = nullptr;
  EXPECT_TRUE(KyNameCreateWithCString(p_key, t_key));
  KyEvalContext t_value;
  const KyExecStatus t_status = p_object->getarrayprop(0, p_which, t_value, t_key, false);
  KyNameRelease(t_key);
  if (t_status != kKyExecStatusNormal || !t_value.ensurestring()) return "<error>";
  return std::string(t_value.getstring().chars, t_value.getstring().length);
}

// Saves the graphic to memory and returns the record, whose first byte is the tag. The buffer
// taken from the stream belongs to the caller, so it is copied into the vector and then freed.
Bytes Record(KyGraphic *p_graphic) {
  KyStream *t_stream = KyStreamCreateGrowable();
  EXPECT_EQ(p_graphic->save(t_stream, false, false), kKyStreamDone);
  void *t_bytes = nullptr;
  uint32_t t_length = 0;
  EXPECT_EQ(KyStreamTakeBuffer(t_stream, t_bytes, t_length), kKyStreamDone);
  Bytes t_record(static_cast<uint8_t *>(t_bytes), static_cast<uint8_t *>(t_bytes) + t_length);
  KyMemoryFree(t_bytes);
  return t_record;
}

// Loads a record made by Record into a new graphic, which the caller must delete. The stream
// starts one byte in because load expects the tag to have been consumed already. The record must
// therefore hold at least one byte, or the unsigned length would wrap round.
KyGraphic *Read(const Bytes &p_record, const char *p_version = "2.7") {
  KyStream *t_stream = KyStreamCreateOnMemory(KyStringSliceMake(reinterpret_cast<const char *>(p_record.data()) + 1,
                                                                static_cast<uint32_t>(p_record.size() - 1)));
  KyGraphic *t_graphic = KyGraphicNew(nullptr);
  EXPECT_EQ(t_graphic->load(t_stream, p_version), kKyStreamDone);
  KyStreamClose(t_stream);
  return t_graphic;
}

// Each test gets its own graphic, 100 by 60 at 10,10, and the expected coordinates below rest on
// that rectangle. Members are built in the order they are declared, so the script harness and the
// two global settings are in place before the graphic is created. TearDown deletes the graphic
// while they all still exist.
class GraphicTest : public ::testing::Test {
 protected:
  void SetUp() override { m_graphic->setrect({10, 10, 100, 60}); }
  void TearDown() override { delete m_graphic; }
  std::string errors() { return m_harness.execerrors(); }
  void clearerrors() { m_harness.call("nothing"); }

  KyScriptHarness m_harness;
  KyScopedRestore<uint32_t> m_version{Kystackfileversion, 5500};
  KyScopedRestore<bool> m_swap{Kyswapbytes, true};
  KyGraphic *m_graphic = KyGraphicNew(nullptr);
};

// The rows run in order on one graphic, so a row may read back what an earlier one stored: dashes
// of 300 are refused and still read 4,2. Moving or removing a row can change what later rows
// should expect.
TEST_F(GraphicTest, PropertiesNormaliseOrRefuseWithTheirErrors) {
  struct Case {
    KyPropertyCode property;
    const char *value;
    uint16_t error;  // 0: accepted
    const char *reads;
  };
  // Start angles wrap (-10 + 360 = 350) and so does the angle (725 - 720 = 5), but the arc angle
  // is clamped, 400 to 360 and -5 to 0. Two sides become 3 and a miter limit of 0.5 becomes 1.
  // Dashes of 0,0 clear the pattern. The edit mode fillgradient is accepted yet reads none,
  // because this graphic has no fill gradient; the gradient test below shows it taking effect once
  // there is one.
  const Case t_cases[] = {
      {kKyPropertyStartAngle, "-10", 0, "350"},    {kKyPropertyStartAngle, "-370", 0, "350"},
      {kKyPropertyArcAngle, "400", 0, "360"},      {kKyPropertyArcAngle, "-5", 0, "0"},
      {kKyPropertyPolySides, "2", 0, "3"},         {kKyPropertyMiterLimit, "0.5", 0, "1"},
      {kKyPropertyDashes, "4,2", 0, "4,2"},        {kKyPropertyDashes, "300", 233, "4,2"},
      {kKyPropertyDashes, "0,0", 0, ""},           {kKyPropertyLineSize, "wide", 233, "1"},
      {kKyPropertyLineSize, "70000", 233, "1"},    {kKyPropertyStartArrow, "maybe", 352, "false"},
      {kKyPropertyCapStyle, "SQUARE", 0, "square"}, {kKyPropertyCapStyle, "pointed", 665, "square"},
      {kKyPropertyJoinStyle, "miter", 0, "miter"}, {kKyPropertyJoinStyle, "sharp", 666, "miter"},
      {kKyPropertyFillRule, "evenodd", 0, "evenodd"}, {kKyPropertyFillRule, "", 0, "none"},
      {kKyPropertyFillRule, "odd", 659, "none"},   {kKyPropertyEditMode, "circle", 704, "none"},
      {kKyPropertyEditMode, "fillgradient", 0, "none"}, {kKyPropertyEditMode, "polygon", 0, "polygon"},
      {kKyPropertyAngle, "725", 0, "5"},           {kKyPropertyRoundEnds, "false", 0, "false"},
      {kKyPropertyCapStyle, "butt", 0, "butt"},
  };
  for (const Case &t_case : t_cases) {
    SCOPED_TRACE(std::to_string(t_case.property) + " " + t_case.value);
    // Only the start of the error text is compared, so an error left by an earlier row could be
    // taken for this one's.
    clearerrors();
    EXPECT_EQ(Set(m_graphic, t_case.property, t_case.value),
              t_case.error == 0 ? kKyExecStatusNormal : kKyExecStatusError);
    if (t_case.error != 0) {
      // Four characters take in the three digits and the comma, so a longer number that begins
      // with the same digits doesn't match.
      EXPECT_EQ(errors().substr(0, 4), std::to_string(t_case.error) + ",");
    }
    EXPECT_EQ(Get(m_graphic, t_case.property), t_case.reads);
  }
}

TEST_F(GraphicTest, StylesLabelsAndComputedPoints) {
  // An unknown style is no error; the graphic simply reads as a rectangle.
  EXPECT_EQ(Set(m_graphic, kKyPropertyStyle, "blob"), kKyExecStatusNormal);
  EXPECT_EQ(Get(m_graphic, kKyPropertyStyle), "rectangle");
  // Choosing the text style also changes two other properties: the line size drops to 0 and the
  // name is shown.
  Set(m_graphic, kKyPropertyStyle, "text");
  EXPECT_EQ(Get(m_graphic, kKyPropertyStyle), "text");
  EXPECT_EQ(Get(m_graphic, kKyPropertyLineSize), "0");
  EXPECT_EQ(Get(m_graphic, kKyPropertyShowName), "true");
  // The start angle is set first to show that "arc" leaves it alone. The style itself is stored as
  // an oval with an arc angle of 90.
  Set(m_graphic, kKyPropertyStartAngle, "30");
  Set(m_graphic, kKyPropertyStyle, "arc");
  EXPECT_EQ(Get(m_graphic, kKyPropertyStyle), "oval");
  EXPECT_EQ(Get(m_graphic, kKyPropertyArcAngle), "90");
  EXPECT_EQ(Get(m_graphic, kKyPropertyStartAngle), "30");
  EXPECT_EQ(Get(m_graphic, kKyPropertyAngle), "30") << "an oval's angle is its start angle";

  Set(m_graphic, kKyPropertyStyle, "regular");
  Set(m_graphic, kKyPropertyPolySides, "6");
  // The vertices of a regular polygon are computed, not stored as points, so only the effective
  // form returns them. Six line breaks mean seven points, the last repeating the first. The
  // rectangle spans x 10 to 110 and y 10 to 70, which puts the first vertex in its last column,
  // 109, at mid-height 40.
  EXPECT_EQ(Get(m_graphic, kKyPropertyPoints), "");
  const std::string t_points = Get(m_graphic, kKyPropertyPoints, true);
  EXPECT_EQ(std::count(t_points.begin(), t_points.end(), '\n'), 6) << t_points;
  EXPECT_EQ(t_points.substr(0, t_points.find('\n')), t_points.substr(t_points.rfind('\n') + 1));
  EXPECT_EQ(t_points.substr(0, t_points.find('\n')), "109,40") << "the first vertex at 3 o'clock";
  Set(m_graphic, kKyPropertyStyle, "rectangle");
  EXPECT_EQ(Get(m_graphic, kKyPropertyPoints, true), "10,10\n110,10\n110,70\n10,70");

  Set(m_graphic, kKyPropertyName, "Named");
  EXPECT_EQ(Get(m_graphic, kKyPropertyLabel), "");
  EXPECT_EQ(Get(m_graphic, kKyPropertyLabel, true), "Named");
  Set(m_graphic, kKyPropertyLabel, "Caf\xe9");
  // Each of the four characters takes two bytes, low byte first. The length 8 is given because a
  // plain C string would end at the first zero.
  EXPECT_EQ(Get(m_graphic, kKyPropertyUnicodeLabel), std::string("C\0a\0f\0\xe9\0", 8));
  clearerrors();
  EXPECT_EQ(Set(m_graphic, kKyPropertyLabel, std::string(70000, 'x')), kKyExecStatusError)
      << "a label the record cannot hold is refused, not cut";
  EXPECT_EQ(Get(m_graphic, kKyPropertyLabel), "Caf\xe9");
}

TEST_F(GraphicTest, PointsFitTheRectangleWithTheOutlinesReach) {
  Set(m_graphic, kKyPropertyStyle, "polygon");
  Set(m_graphic, kKyPropertyLineSize, "0");
  Set(m_graphic, kKyPropertyPoints, "50,60");
  EXPECT_EQ(Get(m_graphic, kKyPropertyRectangle), "46,56,54,64") << "a lone point gets the smallest rectangle";
  Set(m_graphic, kKyPropertyLineSize, "4");
  // A line size of 4 gives a margin of 3 on each side: 10 - 3 = 7 at the left and top, 110 + 3 =
  // 113 at the right and 70 + 3 = 73 at the bottom.
  Set(m_graphic, kKyPropertyPoints, "10,10\n110,10\n110,70");
  EXPECT_EQ(Get(m_graphic, kKyPropertyRectangle), "7,7,113,73");
  Set(m_graphic, kKyPropertyStyle, "line");
  // Turning on the arrow refits the rectangle at once and leaves the points where they are. The
  // relative points are measured from 10,10, where the points begin, and not from the rectangle's
  // corner, which is now 0,0.
  Set(m_graphic, kKyPropertyEndArrow, "true");
  EXPECT_EQ(Get(m_graphic, kKyPropertyRectangle), "0,0,120,80") << "arrow length (11 * 4 >> 3) + 5 = 10";
  EXPECT_EQ(Get(m_graphic, kKyPropertyRelativePoints), "0,0\n100,0\n100,60");
  Set(m_graphic, kKyPropertyLineSize, "1");
  EXPECT_EQ(Get(m_graphic, kKyPropertyRectangle), "4,4,116,76") << "arrow length (11 * 1 >> 3) + 5 = 6";
  // Filling closes each polygon.
  Set(m_graphic, kKyPropertyStyle, "polygon");
  // The empty line separates two polygons. Both are given open, and each gets its own first point
  // added at its end.
  Set(m_graphic, kKyPropertyPoints, "0,0\n10,0\n10,10\n\n20,20\n30,20\n30,30");
  Set(m_graphic, kKyPropertyFilled, "true");
  EXPECT_EQ(Get(m_graphic, kKyPropertyPoints), "0,0\n10,0\n10,10\n0,0\n\n20,20\n30,20\n30,30\n20,20");
}

// Some of the sizes are only a few pixels high, and points rounded to those would have lost their
// old positions for good. The original points come back only if each resize scales from kept
// coordinates instead of from the last rounded result.
TEST_F(GraphicTest, TenResizesAndBackGiveThePointsAgain) {
  Set(m_graphic, kKyPropertyStyle, "polygon");
  Set(m_graphic, kKyPropertyPoints, "13,17\n97,23\n61,88\n\n40,40\n45,71\n70,52");
  const std::string t_points = Get(m_graphic, kKyPropertyPoints);
  const KyRectangle t_rect = m_graphic->getrect();
  const uint16_t t_sizes[10][2] = {{37, 19},  {211, 180}, {99, 101}, {13, 400}, {300, 7},
                                   {150, 90}, {61, 62},   {17, 17},  {255, 3},  {120, 333}};
  for (const auto &t_size : t_sizes) m_graphic->setrect({5, 9, t_size[0], t_size[1]});
  m_graphic->setrect(t_rect);
  EXPECT_EQ(Get(m_graphic, kKyPropertyPoints), t_points);
  // Moving keeps the size and shifts every point.
  m_graphic->setrect({static_cast<int16_t>(t_rect.x + 5), t_rect.y, t_rect.width, t_rect.height});
  // The first point was 13,17, and the move adds 5 to x only.
  EXPECT_EQ(Get(m_graphic, kKyPropertyPoints).substr(0, 5), "18,17");

  // A vertical two-point line scales without dividing by zero.
  Set(m_graphic, kKyPropertyStyle, "line");
  // Both points have x = 20, so the width to scale from would be zero. With a margin of one pixel
  // the new rectangle leaves the box from 1,1 to 29,89, and the two ends land on its corners.
  Set(m_graphic, kKyPropertyPoints, "20,10\n20,50");
  m_graphic->setrect({0, 0, 30, 90});
  EXPECT_EQ(Get(m_graphic, kKyPropertyPoints), "1,1\n29,89") << "the base box is one pixel wide";
}

TEST_F(GraphicTest, RecordsRoundTripWithTheExtendedBlock) {
  // Most of these values differ from what a new graphic has, so a field that is lost on the way
  // shows up as its default. The second, shorter run of points checks that the break between
  // polygons is kept.
  Set(m_graphic, kKyPropertyStyle, "polygon");
  Set(m_graphic, kKyPropertyPoints, "10,10\n90,20\n50,70\n\n20,60\n30,65");
  Set(m_graphic, kKyPropertyMarkerPoints, "-2,-2\n2,-2\n2,2");
  Set(m_graphic, kKyPropertyMarkerLineSize, "2");
  Set(m_graphic, kKyPropertyDashes, "5,3,1");
  Set(m_graphic, kKyPropertyMiterLimit, "4");
  Set(m_graphic, kKyPropertyJoinStyle, "bevel");
  Set(m_graphic, kKyPropertyArrowSize, "7");
  // (A UTF-16 label needs a stack's font table: the script test saves one.)
  Set(m_graphic, kKyPropertyLabel, "Hi");
  Set(m_graphic, kKyPropertyMargins, "1,2,3,5");
  SetKey(m_graphic, kKyPropertyFillGradient, "type", "radial");
  SetKey(m_graphic, kKyPropertyStrokeGradient, "ramp", "0,1,2,3\n0.5,4,5,6,7\n1,8,9,10");
  const KyPropertyCode t_properties[] = {
      kKyPropertyStyle,       kKyPropertyPoints,     kKyPropertyMarkerPoints, kKyPropertyMarkerLineSize,
      kKyPropertyDashes,      kKyPropertyMiterLimit, kKyPropertyJoinStyle,    kKyPropertyArrowSize,
      kKyPropertyLabel, kKyPropertyMargins,   kKyPropertyRectangle,         kKyPropertyAntialiased,
      kKyPropertyMarkerDrawn, kKyPropertyCapStyle};
  const Bytes t_record = Record(m_graphic);
  ASSERT_EQ(t_record[0], kKyGraphicRecordTag);
  KyGraphic *t_read = Read(t_record);
  for (KyPropertyCode t_property : t_properties)
    EXPECT_EQ(Get(t_read, t_property), Get(m_graphic, t_property)) << t_property;
  EXPECT_EQ(GetKey(t_read, kKyPropertyFillGradient, "type"), "radial");
  EXPECT_EQ(GetKey(t_read, kKyPropertyStrokeGradient, "ramp"), GetKey(m_graphic, kKyPropertyStrokeGradient, "ramp"));
  // Saving the loaded graphic again also covers fields that the property list above doesn't read.
  EXPECT_EQ(Record(t_read), t_record) << "written again byte for byte";
  delete t_read;

  // Files before 2.7 keep no antialiasing; the graphic in memory does.
  KyScopedRestore<uint32_t> t_old(Kystackfileversion, 2400);
  KyGraphic *t_old_read = Read(Record(m_graphic), "2.4");
  EXPECT_EQ(Get(t_old_read, kKyPropertyAntialiased), "false");
  EXPECT_EQ(Get(m_graphic, kKyPropertyAntialiased), "true");
  delete t_old_read;
}

// Back colour and fill gradient exclude each other, and setting either one removes the other. The
// test goes through both directions.
TEST_F(GraphicTest, GradientsReplaceColoursAndFollowTheRectangle) {
  Set(m_graphic, kKyPropertyBackColor, "red");
  ASSERT_EQ(SetKey(m_graphic, kKyPropertyFillGradient, "type", "radial"), kKyExecStatusNormal);
  EXPECT_EQ(Get(m_graphic, kKyPropertyBackColor), "") << "the gradient removes the back colour";
  // A new gradient starts at the middle of the rectangle: 10 + 100 / 2 = 60 and 10 + 60 / 2 = 40.
  EXPECT_EQ(GetKey(m_graphic, kKyPropertyFillGradient, "from"), "60,40");
  clearerrors();
  EXPECT_EQ(SetKey(m_graphic, kKyPropertyFillGradient, "colour", "x"), kKyExecStatusError);
  EXPECT_EQ(errors().substr(0, 4), "664,");
  // The inner box of (10, 10, 100, 60) starts at 11,11.
  EXPECT_EQ(SetKey(m_graphic, kKyPropertyFillGradient, "from", "11,11"), kKyExecStatusNormal);
  // Widening from 100 to 200 takes the inner box from 98 to 198 across. The end point was 86 into
  // it, and 86 * 198 / 98 is 173.7, cut to 173; adding the box's left edge of 11 gives 184. The
  // height is unchanged, so y stays at 40.
  m_graphic->setrect({10, 10, 200, 60});
  EXPECT_EQ(GetKey(m_graphic, kKyPropertyFillGradient, "from"), "11,11") << "the corner stays at the corner";
  EXPECT_EQ(GetKey(m_graphic, kKyPropertyFillGradient, "to"), "184,40") << "86 of 98 across becomes 173 of 198";
  Set(m_graphic, kKyPropertyEditMode, "fillgradient");
  EXPECT_EQ(Get(m_graphic, kKyPropertyEditMode), "fillgradient");
  Set(m_graphic, kKyPropertyBackColor, "blue");
  EXPECT_EQ(GetKey(m_graphic, kKyPropertyFillGradient, "type"), "") << "a colour removes the gradient";
  // The edit tool is still there after its gradient has gone, so it must notice that and answer
  // -1, for no handle, instead of reading freed memory.
  EXPECT_EQ(m_graphic->getedittool()->handleat(10, 10), -1) << "the tool finds no released record";
}

// Probes next to a horizontal one-pixel line at y = 40 and on an oval.
TEST_F(GraphicTest, PointProbesHitTheShape) {
  // The rectangle is kept large so that the probes lie inside it.
  Set(m_graphic, kKyPropertyStyle, "line");
  // This has to come before the points are set, or the rectangle would shrink to fit the line and
  // the probes further off would miss for that reason alone.
  Set(m_graphic, kKyPropertyDontResize, "true");
  Set(m_graphic, kKyPropertyPoints, "20,40\n100,40");
  struct Probe {
    KyRectangle probe;
    bool hit;
  };
  // The line lies at y = 40 and a single-pixel probe hits up to 3 pixels away: 37 and 43 hit, 36
  // and 44 miss.
  const Probe t_line[] = {{{50, 44, 1, 1}, false}, {{50, 43, 1, 1}, true}, {{50, 36, 1, 1}, false},
                          {{50, 37, 1, 1}, true},  {{50, 41, 2, 2}, true}, {{50, 38, 3, 3}, true},
                          {{50, 41, 1, 1}, true}};
  for (const Probe &t_probe : t_line)
    EXPECT_EQ(m_graphic->hitrect(t_probe.probe), t_probe.hit) << t_probe.probe.x << "," << t_probe.probe.y;
  // A 2 x 2 probe is tested against the shape, a 3 x 3 one meets the rectangle.
  EXPECT_FALSE(m_graphic->hitrect({50, 44, 2, 2}));
  // This probe is 20 pixels below the line but inside the rectangle, which runs from y 10 to 70,
  // so its size alone makes it a hit.
  EXPECT_TRUE(m_graphic->hitrect({50, 60, 3, 3}));

  Set(m_graphic, kKyPropertyStyle, "oval");
  Set(m_graphic, kKyPropertyRectangle, "0,0,100,60");
  // The ellipse is centred on 50,30, so the first probe falls in its empty middle and the one at
  // 1,30 on its left edge. For 1,1 the sum (49/50)² + (29/30)² is about 1.9, well over 1 and so
  // outside.
  EXPECT_FALSE(m_graphic->hitrect({50, 30, 1, 1})) << "an unfilled oval is hit on its ring";
  EXPECT_TRUE(m_graphic->hitrect({1, 30, 1, 1}));
  EXPECT_FALSE(m_graphic->hitrect({1, 1, 1, 1})) << "the corner lies outside the ellipse";
  Set(m_graphic, kKyPropertyFilled, "true");
  Set(m_graphic, kKyPropertyArcAngle, "45");
  EXPECT_TRUE(m_graphic->hitrect({50, 30, 1, 1})) << "filled: the whole ellipse, whatever the arc";
  // The same probe hit just before, so being hidden is the only thing that makes it miss.
  Set(m_graphic, kKyPropertyVisible, "false");
  EXPECT_FALSE(m_graphic->hitrect({50, 30, 1, 1}));
}

TEST_F(GraphicTest, ClonesCopyEverythingButTheEditTool) {
  Set(m_graphic, kKyPropertyStyle, "curve");
  Set(m_graphic, kKyPropertyPoints, "1,2\n30,40\n50,9");
  Set(m_graphic, kKyPropertyLabel, "copy me");
  Set(m_graphic, kKyPropertyDashes, "2,2");
  SetKey(m_graphic, kKyPropertyStrokeGradient, "type", "diamond");
  // The edit mode is turned on before cloning, so reading "none" from the copy shows that it was
  // left behind and not merely never set.
  Set(m_graphic, kKyPropertyEditMode, "polygon");
  KyControl *t_copy = m_graphic->clone(false, 0, false);
  ASSERT_NE(t_copy, nullptr);
  EXPECT_EQ(Get(t_copy, kKyPropertyPoints), "1,2\n30,40\n50,9");
  EXPECT_EQ(Get(t_copy, kKyPropertyLabel), "copy me");
  EXPECT_EQ(Get(t_copy, kKyPropertyDashes), "2,2");
  EXPECT_EQ(GetKey(t_copy, kKyPropertyStrokeGradient, "type"), "diamond");
  EXPECT_EQ(Get(t_copy, kKyPropertyEditMode), "none");
  // The copy is deleted here and the original in TearDown, so neither may free points, label,
  // dashes or gradient that the other still uses.
  delete t_copy;
}

}  // namespace
