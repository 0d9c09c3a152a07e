// The playback of a page's recording onto a destination: which marks the
// destination draws, how they are mapped onto the page, and what goes in
// as composited pictures.
#include "platform/windows/printing/custom_printer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/color_names.h"

namespace {

// Plays recorded drawing calls onto a printer that only keeps a text log, so the tests can compare
// what the destination was sent as plain strings. Marks go into the context first; playing them
// then maps the card onto the page and calls the printer, whose can-render answers steer what it
// is sent. The last transform, text and clusters are kept beside the log for checks on exact
// numbers. The tests begin no document or page, so their logs hold drawing calls alone.
const KyColor kRed = {0xFF0000, 0xFFFF, 0, 0, kKyColorFlagsAll};
const uint32_t kInkSrcOr = 7;
const uint32_t kInkBlendMultiply = 39;

// Logs each call; fails the call named in fail_on.
class LogPrinter : public KyCustomPrinter {
 public:
  std::vector<std::string> calls;
  // Matched as a prefix: "fill" fails "fill 5" and any other fill, and an empty string fails
  // nothing.
  std::string fail_on;
  KyCustomPrinterTransform last_transform{};
  std::string last_text;
  std::vector<uint32_t> last_clusters;

  bool log(const std::string &p_call) {
    calls.push_back(p_call);
    // An empty fail_on compares equal to the start of any call, so without the empty check every
    // call would fail.
    return p_call.compare(0, fail_on.size(), fail_on) != 0 || fail_on.empty();
  }
  // The fixture holds the printer as a plain member, so there is nothing to free here.
  void destroy() override {}
  bool canrenderpaint(const KyCustomPrinterPaint &p_paint) override { return p_paint.kind == kKyCustomPaintSolid; }
  bool canrenderimage(const KyCustomPrinterImage &) override { return true; }
  // Multiply has to be accepted here for the blend ink test to receive a group.
  bool canrendergroup(const KyCustomPrinterGroup &p_group) override {
    return p_group.blend_mode == kKyCustomBlendOver || p_group.blend_mode == kKyCustomBlendMultiply;
  }
  bool geterror() override { return false; }
  bool begin(const KyCustomPrinterDocument &) override { return log("begin"); }
  void cancel() override { log("cancel"); }
  bool end() override { return log("end"); }
  bool beginpage(const KyCustomPrinterPage &) override { return log("beginpage"); }
  bool endpage() override { return log("endpage"); }
  bool begingroup(const KyCustomPrinterArea &, const KyCustomPrinterGroup &p_group) override {
    return log("group " + std::to_string(p_group.blend_mode) + " " + std::to_string(int(p_group.opacity * 100)));
  }
  bool endgroup() override { return log("endgroup"); }
  bool fillpath(const KyCustomPrinterPath &p_path, bool, const KyCustomPrinterPaint &,
                const KyCustomPrinterTransform &p_transform, const KyCustomPrinterArea &) override {
    last_transform = p_transform;
    // The path is read up to its end marker, and the marker itself is not counted.
    uint32_t t_commands = 0;
    while (p_path.commands[t_commands] != kKyCustomPathEnd) t_commands++;
    return log("fill " + std::to_string(t_commands));
  }
  bool strokepath(const KyCustomPrinterPath &p_path, const KyCustomPrinterStroke &p_stroke,
                  const KyCustomPrinterPaint &, const KyCustomPrinterTransform &,
                  const KyCustomPrinterArea &) override {
    uint32_t t_commands = 0;
    while (p_path.commands[t_commands] != kKyCustomPathEnd) t_commands++;
    return log("stroke " + std::to_string(int(p_stroke.width)) + " " + std::to_string(t_commands));
  }
  bool drawimage(const KyCustomPrinterImage &p_image, const KyCustomPrinterTransform &p_transform,
                 const KyCustomPrinterArea &) override {
    last_transform = p_transform;
    return log("image " + std::to_string(p_image.kind) + " " + std::to_string(p_image.width));
  }
  bool drawtext(const KyCustomPrinterGlyph *, uint32_t p_glyph_count, const char *p_text, uint32_t p_length,
                const uint32_t *p_clusters, const KyCustomPrinterFont &, const KyCustomPrinterPaint &,
                const KyCustomPrinterTransform &p_transform, const KyCustomPrinterArea &) override {
    last_transform = p_transform;
    last_text.assign(p_text, p_length);
    // There is one cluster entry for each byte of text, not for each glyph, so the text length
    // sizes this copy.
    last_clusters.assign(p_clusters, p_clusters + p_length);
    return log("text " + std::to_string(p_glyph_count));
  }
  bool anchor(double, double, const char *) override { return log("anchor"); }
  bool link(const KyCustomPrinterArea &, const char *p_target, uint32_t p_kind) override {
    return log(std::string("link ") + p_target + " " + std::to_string(p_kind));
  }
  bool bookmark(double, double, const char *, int32_t, bool) override { return log("bookmark"); }
};

class CustomPrintContextTest : public ::testing::Test {
 protected:
  // The card's 100 x 100 source onto a page rectangle half its size.
  bool play(KyCustomPrintDrawContext &p_context) {
    return p_context.playonto({0, 0, 100, 100}, {200, 300, 250, 350});
  }
  // Declared before context, which is given its address: members are built in this order and
  // destroyed in reverse.
  LogPrinter printer;
  KyCustomPrintDrawContext context{&printer, {0, 0, 100, 100}, {0, 0, 612, 792}};
};

TEST_F(CustomPrintContextTest, ShapesArePathsUnderThePageTransform) {
  context.setforecolor(kRed);
  context.fillrect({10, 10, 20, 20});
  context.setstrokestyle(0, kKyLineStyleSolid, kKyLineCapButt, kKyLineJoinMiter);
  context.drawline(0, 0, 10, 0);
  context.addnamedpoint("spot", {5, 5});
  // A stroked rectangle one unit high is a line; a taller one a rectangle.
  context.drawrect({0, 50, 40, 1}, false);
  context.drawrect({0, 60, 40, 2}, false);
  ASSERT_TRUE(play(context));
  // The stroke width of 0 arrives as 1, and a line takes 2 commands where a rectangle takes 5.
  EXPECT_EQ(printer.calls,
            (std::vector<std::string>{"fill 5", "stroke 1 2", "link spot 0", "stroke 1 2", "stroke 1 5"}));
  // strokepath stores no transform, so these values come from the fill: 50 / 100 gives the scale,
  // and the page rectangle's left and top give the offset.
  EXPECT_DOUBLE_EQ(printer.last_transform.a, 0.5);
  EXPECT_DOUBLE_EQ(printer.last_transform.tx, 200);
  EXPECT_DOUBLE_EQ(printer.last_transform.ty, 300);
}

TEST_F(CustomPrintContextTest, BlendInksBecomeGroupsAndOtherInksPictures) {
  context.setink(kInkBlendMultiply);
  context.begin(true);
  context.fillrect({0, 0, 10, 10});
  context.end();
  context.setink(kInkSrcOr);
  context.begin(true);
  context.fillrect({0, 0, 10, 10});
  context.end();
  ASSERT_TRUE(play(context));
  // The second group is a picture of its area at four units a point,
  // placed at a quarter of the page scale.
  EXPECT_EQ(printer.calls, (std::vector<std::string>{"group 12 100", "fill 5", "endgroup", "image 3 400"}));
  // The image was the last call to store a transform. Its 400 pixels span 100 units, hence 0.5 / 4
  // = 0.125 for each pixel.
  EXPECT_DOUBLE_EQ(printer.last_transform.a, 0.5 / 4);
}

TEST_F(CustomPrintContextTest, TextGoesInAsGlyphsWithAClusterForEveryByte) {
  // "caf" and e acute, in the native encoding.
  context.drawtext(10, 20, "caf\xE9", 4, nullptr, false, false);
  ASSERT_TRUE(play(context));
  ASSERT_EQ(printer.calls, (std::vector<std::string>{"text 4"}));
  EXPECT_EQ(printer.last_text, "caf\xC3\xA9");
  // Four native bytes become five in UTF-8; the last two both belong to glyph 3 and share its
  // index.
  EXPECT_EQ(printer.last_clusters, (std::vector<uint32_t>{0, 1, 2, 3, 3}));
  // The text origin is mapped like the shapes: 200 + 10 * 0.5 and 300 + 20 * 0.5.
  EXPECT_DOUBLE_EQ(printer.last_transform.tx, 205);
  EXPECT_DOUBLE_EQ(printer.last_transform.ty, 310);
}

TEST_F(CustomPrintContextTest, AFailedCallSkipsTheRestOfTheCard) {
  printer.fail_on = "fill";
  context.fillrect({0, 0, 10, 10});
  context.fillrect({0, 0, 20, 20});
  context.drawline(0, 0, 5, 5);
  EXPECT_FALSE(play(context));
  // log records a call before it reports failure, so the failing fill is listed; the second fill
  // and the line never reach the printer.
  EXPECT_EQ(printer.calls, std::vector<std::string>{"fill 5"});
}

}  // namespace
