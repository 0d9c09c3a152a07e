/*
 * Records drawing calls as a linked list of marks and checks what those marks hold, then plays one
 * recording back on a small test device. Setters change the current state, drawing calls append
 * marks that point at that state, and marks() exposes the list without any playback. During play()
 * the device takes plain rectangles itself; for other marks it supplies an off-screen context in
 * begincomposite, then samples and frees it in endcomposite, so the two must come in pairs. The
 * last test repeats one recording with a different allocation failing each round, until a round
 * completes with none lost.
 */
#include "graphics/recording_draw_context.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/color_names.h"
#include "core/memory.h"
#include "graphics/gfx_context.h"
#include "graphics/gfx_image.h"

namespace {

// The first value packs 8 bits per channel, while the separate red, green and blue fields are 16
// bits wide, so full red is 0xFF in one and 0xFFFF in the other.
const KyColor kRed = {0xFF0000, 0xFFFF, 0, 0, kKyColorFlagsAll};
const KyColor kBlue = {0x0000FF, 0, 0, 0xFFFF, kKyColorFlagsAll};

// A device that draws rectangles itself and composites everything else.
class TestRecording : public KyRecordingDrawContext {
 public:
  using KyRecordingDrawContext::KyRecordingDrawContext;
  // Kinds of the marks handed to drawmark, in playback order; composited marks do not appear here.
  std::vector<uint32_t> drawn;
  std::vector<KyRectangle> composites;
  uint32_t corner_pixel = 0;
  uint32_t inner_pixel = 0;
  // Owned by the device from begincomposite until endcomposite releases it, and null outside that
  // span.
  KyGfxContext *composite = nullptr;

  // Walks the top level of the list only. Marks inside a group hang from the group's own first
  // pointer and have to be reached through it. The pointers still belong to the context, so they
  // must not outlive it.
  std::vector<const KyRecordedMark *> marks() const {
    std::vector<const KyRecordedMark *> t_marks;
    for (const KyRecordedMark *t_mark = getroot()->first; t_mark != nullptr; t_mark = t_mark->next)
      t_marks.push_back(t_mark);
    return t_marks;
  }

 protected:
  // A group is refused even when it holds nothing but rectangles, which is what sends it to the
  // composite path.
  bool candrawmark(const KyRecordedMark *p_mark) override { return p_mark->kind == kKyRecordedMarkRectangle; }
  void drawmark(const KyRecordedMark *p_mark) override { drawn.push_back(p_mark->kind); }
  bool begincomposite(const KyRectangle &p_area, KyGfxContext *&r_context) override {
    composites.push_back(p_area);
    if (!KyGfxContextCreate(p_area.width, p_area.height, true, composite)) return false;
    // Marks keep the recording's coordinates, so the origin is moved back by the area's corner.
    // With an area at (10, 10), a mark at (10, 10) lands on pixel (0, 0) of the composite.
    KyGfxContextTranslateCTM(composite, -p_area.x, -p_area.y);
    r_context = composite;
    return true;
  }
  void endcomposite(uint32_t) override {
    KyGfxImage *t_image = nullptr;
    if (KyGfxContextCopyImage(composite, t_image)) {
      // Both positions are relative to the composite's area. In the playback test (0, 0) lies
      // outside the blue clip and (15, 15) lies inside it.
      KyGfxImageGetPixel(t_image, 0, 0, corner_pixel);
      KyGfxImageGetPixel(t_image, 15, 15, inner_pixel);
    }
    KyGfxImageRelease(t_image);
    KyGfxContextRelease(composite);
    composite = nullptr;
  }
};

// Makes a 4 x 4 image of one colour; the stride is 4 pixels of 4 bytes, 16 in all. The caller
// releases the image.
KyGfxImage *MakeImage(uint32_t p_pixel, bool p_opaque) {
  // Each call overwrites this buffer, so an image that merely borrowed it would change when the
  // next one is made.
  static uint32_t s_pixels[4 * 4];
  for (uint32_t &t_pixel : s_pixels) t_pixel = p_pixel;
  KyGfxRaster t_raster = {p_opaque ? kKyGfxRasterFormatOpaque : kKyGfxRasterFormatPremultiplied, 4, 4, 16,
                          s_pixels};
  KyGfxImage *t_image = nullptr;
  EXPECT_TRUE(KyGfxImageCreateWithRasterCopy(t_raster, t_image));
  return t_image;
}

TEST(RecordingDrawContext, MarksShareStatesUntilAChangeFollowsThem) {
  TestRecording t_context({0, 0, 100, 100});
  t_context.setforecolor(kRed);
  t_context.fillrect({0, 0, 10, 10});
  t_context.fillrect({10, 0, 10, 10});
  t_context.setforecolor(kBlue);
  t_context.fillrect({20, 0, 10, 10});
  std::vector<const KyRecordedMark *> t_marks = t_context.marks();
  ASSERT_EQ(t_marks.size(), 3u);
  EXPECT_EQ(t_marks[0]->fill, t_marks[1]->fill);
  // The colour changed after two marks already pointed at the red fill, so blue must go into a new
  // record; writing into the old one would recolour both earlier marks.
  EXPECT_NE(t_marks[1]->fill, t_marks[2]->fill);
  EXPECT_EQ(t_marks[0]->fill->color.red, 0xFFFF);
  EXPECT_EQ(t_marks[2]->fill->color.blue, 0xFFFF);
  EXPECT_EQ(t_marks[0]->stroke, nullptr);
}

TEST(RecordingDrawContext, ADashChangeAfterAStrokeKeepsTheRestOfTheStroke) {
  TestRecording t_context({0, 0, 100, 100});
  t_context.setstrokestyle(3, kKyLineStyleSolid, kKyLineCapRound, kKyLineJoinMiter);
  t_context.drawline(0, 0, 10, 10);
  const uint8_t t_dashes[] = {4, 2};
  t_context.setdashes(1, t_dashes, 2);
  t_context.drawline(0, 10, 10, 20);
  // Dashes that are all zero draw a solid line.
  const uint8_t t_zeros[] = {0, 0};
  t_context.setdashes(0, t_zeros, 2);
  t_context.drawline(0, 20, 10, 30);
  std::vector<const KyRecordedMark *> t_marks = t_context.marks();
  ASSERT_EQ(t_marks.size(), 3u);
  const KyRecordedStroke *t_first = t_marks[0]->stroke;
  const KyRecordedStroke *t_second = t_marks[1]->stroke;
  // The first line still points at the old stroke, so the dash change has to copy width, cap and
  // join into a new record rather than edit that one.
  ASSERT_NE(t_first, t_second);
  EXPECT_EQ(t_first->dash_count, 0u);
  EXPECT_EQ(t_second->width, 3);
  EXPECT_EQ(t_second->cap, kKyLineCapRound);
  EXPECT_EQ(t_second->join, kKyLineJoinMiter);
  ASSERT_EQ(t_second->dash_count, 2u);
  EXPECT_EQ(t_second->dashes[0], 4);
  EXPECT_EQ(t_marks[2]->stroke->dash_count, 0u);
  EXPECT_EQ(t_marks[2]->stroke->width, 3);
}

// The same opaque image is recorded bare at opacity 255 and inside a group at 128. The image with
// alpha gets a group even at 255.
TEST(RecordingDrawContext, ImagesNeedAGroupOnlyWhenNotPlainlyOpaque) {
  KyGfxImage *t_opaque = MakeImage(0xFF00FF00, true);
  KyGfxImage *t_clear = MakeImage(0x80008000, false);
  KyImageDescriptor t_descriptor{};
  t_descriptor.x_scale = t_descriptor.y_scale = 1;
  TestRecording t_context({0, 0, 100, 100});
  t_descriptor.image = t_opaque;
  t_context.drawimage(t_descriptor, 0, 0, 4, 4, 10, 10);
  t_context.setopacity(128);
  t_context.drawimage(t_descriptor, 0, 0, 4, 4, 20, 20);
  t_context.setopacity(255);
  t_descriptor.image = t_clear;
  t_context.drawimage(t_descriptor, 0, 0, 4, 4, 30, 30);
  // The context keeps its own references.
  KyGfxImageRelease(t_opaque);
  KyGfxImageRelease(t_clear);
  std::vector<const KyRecordedMark *> t_marks = t_context.marks();
  ASSERT_EQ(t_marks.size(), 3u);
  EXPECT_EQ(t_marks[0]->kind, kKyRecordedMarkImage);
  // The mark's clip is narrowed to the 4 x 4 destination at (10, 10).
  EXPECT_EQ(t_marks[0]->clip.x, 10);
  EXPECT_EQ(t_marks[0]->clip.width, 4);
  ASSERT_EQ(t_marks[1]->kind, kKyRecordedMarkGroup);
  const KyRecordedGroup *t_group = static_cast<const KyRecordedGroup *>(t_marks[1]);
  EXPECT_EQ(t_group->opacity, 128);
  ASSERT_NE(t_group->first, nullptr);
  EXPECT_EQ(t_group->first->kind, kKyRecordedMarkImage);
  // An equal first and last means the group holds exactly one mark, the image itself.
  EXPECT_EQ(t_group->first, t_group->last);
  EXPECT_EQ(t_marks[2]->kind, kKyRecordedMarkGroup);
  // Narrowing the clip for each image must not leak into the context's current clip.
  EXPECT_EQ(t_context.getclip().width, 100);
  EXPECT_TRUE(KyGfxImageIsValid(static_cast<const KyRecordedImage *>(t_marks[0])->image.image));
}

TEST(RecordingDrawContext, GroupsClipsAndCopiesOfTheCallersRecords) {
  TestRecording t_context({0, 0, 100, 100});
  // A trivial group records nothing; its end only unnests.
  EXPECT_TRUE(t_context.begin(false));
  t_context.fillrect({0, 0, 5, 5});
  t_context.end();
  t_context.setink(3);
  EXPECT_EQ(t_context.marks().size(), 1u);
  // Effects whose area lies outside the clip answer false.
  KyBitmapEffects t_effects{};
  t_context.setclip({0, 0, 10, 10});
  // The area starts at 50 and the clip ends at 10, so they do not meet. No group is opened, which
  // is why no end() follows.
  EXPECT_FALSE(t_context.beginwitheffects(&t_effects, {50, 50, 10, 10}));
  EXPECT_EQ(t_context.marks().size(), 1u);
  // Restoring with nothing saved keeps the clip.
  t_context.restore();
  EXPECT_EQ(t_context.getclip().width, 10);
  // A gradient and a picture are kept after the caller's copies change.
  KyGradientStop t_stops[2] = {{0, 0xFFFF0000, 0, 0}, {65535, 0xFF0000FF, 0, 0}};
  KyGradientFill t_gradient{};
  t_gradient.flags = 3;
  t_gradient.stop_count = 2;
  t_gradient.ramp = t_stops;
  t_context.setgradient(&t_gradient);
  t_context.fillrect({0, 0, 5, 5});
  uint8_t t_bytes[4] = {1, 2, 3, 4};
  t_context.drawpicture(t_bytes, 4, false, {0, 0, 5, 5});
  t_stops[0].colour = 0;
  t_bytes[0] = 9;
  std::vector<const KyRecordedMark *> t_marks = t_context.marks();
  ASSERT_EQ(t_marks.size(), 3u);
  ASSERT_NE(t_marks[1]->fill->gradient, nullptr);
  // A different address shows that the record was copied; the ramp check below shows that the
  // stops were copied too.
  EXPECT_NE(t_marks[1]->fill->gradient, &t_gradient);
  EXPECT_EQ(t_marks[1]->fill->gradient->ramp[0].colour, 0xFFFF0000u);
  EXPECT_EQ(static_cast<const KyRecordedPicture *>(t_marks[2])->data[0], 1);
  EXPECT_FALSE(t_context.hasfailed());
}

TEST(RecordingDrawContext, PlaybackCompositesWhatTheDeviceCannotDrawOverWhatCameBefore) {
  TestRecording t_context({0, 0, 40, 40});
  t_context.setforecolor(kRed);
  t_context.fillrect({0, 0, 40, 40});
  // Opacity 128 is current when begin(true) opens the group, so it applies to the group as a
  // whole. It goes back to 255 inside, otherwise the blue rectangle would be faded twice.
  t_context.setopacity(128);
  t_context.begin(true);
  t_context.setopacity(255);
  t_context.setforecolor(kBlue);
  t_context.setclip({10, 10, 20, 20});
  t_context.fillrect({0, 0, 40, 40});
  t_context.end();
  t_context.setclip({0, 0, 40, 40});
  t_context.play();
  // The rectangle is the device's; the translucent group becomes one
  // picture of its area, with the red under it blended in.
  EXPECT_EQ(t_context.drawn, std::vector<uint32_t>{kKyRecordedMarkRectangle});
  ASSERT_EQ(t_context.composites.size(), 1u);
  EXPECT_EQ(t_context.composites[0].x, 0);
  // The area is the full 40 pixels in force when the group began, not the 20-pixel clip set inside
  // it.
  EXPECT_EQ(t_context.composites[0].width, 40);
  EXPECT_EQ(t_context.corner_pixel & 0xFFFFFF, 0xFF0000u);
  // Blue at 128/255 over red leaves 255 * 127 / 255 = 127 of red and 128 of blue; the tolerance of
  // 2 absorbs rounding.
  uint32_t t_red = (t_context.inner_pixel >> 16) & 0xFF;
  uint32_t t_blue = t_context.inner_pixel & 0xFF;
  EXPECT_NEAR(t_red, 0x7F, 2);
  EXPECT_NEAR(t_blue, 0x80, 2);
}

TEST(RecordingDrawContext, EveryLostAllocationMarksTheRecordingFailed) {
#if !defined(KY_FAULT_INJECTION)
  GTEST_SKIP() << "fault injection is off in this build";
#endif
  // Made before any failure is armed, so its allocations are not among those counted in the loop.
  KyGfxImage *t_image = MakeImage(0x80008000, false);
  KyImageDescriptor t_descriptor{};
  t_descriptor.image = t_image;
  bool t_injected = true;
  // Round t_at loses allocation number t_at. The first round that ends with nothing injected has
  // run past the last allocation, which stops the loop.
  for (long t_at = 0; t_injected; t_at++) {
    KyMemoryFailAt(t_at);
    {
      TestRecording t_context({0, 0, 100, 100});
      for (int i = 0; i < 200; i++) {
        // Alternating colours change the fill state before each rectangle, so states as well as
        // marks keep being allocated.
        t_context.setforecolor(i % 2 == 0 ? kRed : kBlue);
        t_context.fillrect({0, 0, 10, 10});
        t_context.drawtext(0, 10, "text", 4, nullptr, true, false);
      }
      t_context.save();
      t_context.drawimage(t_descriptor, 0, 0, 4, 4, 10, 10);
      // Read while injection is still armed; it is then switched off before the context is
      // destroyed at the end of the block.
      t_injected = KyMemoryFailureInjected();
      KyMemoryFailNever();
      // Checked in both directions: a lost allocation must set the flag, and the final round
      // without one must leave it clear.
      EXPECT_EQ(t_context.hasfailed(), t_injected) << "failing allocation " << t_at;
    }
  }
  KyGfxImageRelease(t_image);
}

}  // namespace
