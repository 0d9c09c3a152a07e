// The loadable representation and the frame cache: what decoded frames are
// charged, what compaction flushes and where its cursor goes, decoding
// again after a flush, bitmap locks, and reference counting.
#include <gtest/gtest.h>

#include "graphics/gfx_image.h"
#include "images/image_rep.h"
#include "images/image_rep_support.h"
#include "support/installer_run.h"
#include "support/script_harness.h"

namespace {

class ImageRepTest : public ::testing::Test {
 protected:
  void TearDown() override {
    EXPECT_EQ(Kyimagerepcachehead, nullptr) << "a test left a representation listed";
    EXPECT_EQ(Kyimagecacheusage, 0u);
  }

  // Locks and unlocks frame p_index for drawing; the pixel at 0,0.
  static bool Draw(KyImageRep *p_rep, uint32_t p_index, uint32_t *r_pixel = nullptr) {
    KyImageFrame t_frame = {};
    if (!p_rep->lockframe(p_index, 1.0f, t_frame)) return false;
    if (r_pixel != nullptr) KyGfxImageGetPixel(t_frame.image, 0, 0, *r_pixel);
    p_rep->unlockframe(p_index, t_frame);
    return true;
  }

  FreshImageCache m_cache;
};

// 100 x 100 pixels of 4 bytes, plus 36 a frame.
constexpr uint64_t kBytesOf100Square = 400 * 100 + 36;

TEST_F(ImageRepTest, DecodedFramesAreChargedAtTheFirstFramesSize) {
  MadeImageRep *t_rep = MadeImageRep::make(3);
  EXPECT_EQ(t_rep->getframebytes(), 0u);
  ASSERT_TRUE(Draw(t_rep, 2));
  EXPECT_EQ(t_rep->getframebytes(), 120108u);
  EXPECT_EQ(Kyimagecacheusage, 3 * kBytesOf100Square);
  // Drawing again uses the frames it has.
  ASSERT_TRUE(Draw(t_rep, 0));
  EXPECT_EQ(t_rep->decodes, 1u);
  t_rep->release();
  EXPECT_EQ(Kyimagecacheusage, 0u);
}

TEST_F(ImageRepTest, UsageIsCountedInSixtyFourBits) {
  // Past 4 GiB the count would wrap in 32 bits; the frames are charged, not
  // made, so one representation of 3 frames stands for many.
  KyScopedRestore<uint64_t> t_usage(Kyimagecacheusage, uint64_t{0xFFFFFFFF});
  MadeImageRep *t_rep = MadeImageRep::make(3);
  Kyimagecachelimit = 0xFFFFFFFF;
  ASSERT_TRUE(Draw(t_rep, 0));
  EXPECT_EQ(Kyimagecacheusage, uint64_t{0xFFFFFFFF} + 3 * kBytesOf100Square);
  EXPECT_TRUE(t_rep->hasdecodedframes()) << "its own decode never flushes it";
  t_rep->release();
  EXPECT_EQ(Kyimagecacheusage, uint64_t{0xFFFFFFFF});
}

TEST_F(ImageRepTest, ABeyondTheCountLockDecodesFirstThenFailsWithoutDecodingAgain) {
  MadeImageRep *t_rep = MadeImageRep::make(2);
  EXPECT_FALSE(Draw(t_rep, 2));
  EXPECT_EQ(t_rep->decodes, 1u);
  EXPECT_EQ(Kyimagecacheusage, 2 * kBytesOf100Square);
  EXPECT_FALSE(Draw(t_rep, 5));
  EXPECT_EQ(t_rep->decodes, 1u);
  t_rep->release();
}

TEST_F(ImageRepTest, ALimitOfZeroFlushesEveryOtherRepresentationButNotTheOneDecoding) {
  MadeImageRep *t_a = MadeImageRep::make(1);
  MadeImageRep *t_b = MadeImageRep::make(1);
  MadeImageRep *t_c = MadeImageRep::make(1);
  ASSERT_TRUE(Draw(t_a, 0));
  ASSERT_TRUE(Draw(t_b, 0));
  EXPECT_EQ(Kyimagerepcachetail, t_c) << "a and b were touched in front of the cursor's c";

  // c's decode flushes from the cursor on (c itself spared, then a and b);
  // the compaction leaves the cursor at null, and c, touched after it,
  // becomes the cursor.
  Kyimagecachelimit = 0;
  ASSERT_TRUE(Draw(t_c, 0));
  EXPECT_FALSE(t_a->hasdecodedframes());
  EXPECT_FALSE(t_b->hasdecodedframes());
  EXPECT_TRUE(t_c->hasdecodedframes());
  EXPECT_EQ(Kyimagecacheusage, kBytesOf100Square);
  EXPECT_EQ(Kyimagerepcachetail, t_c);

  // a's decode flushes c, passes the head and leaves the cursor to a.
  ASSERT_TRUE(Draw(t_a, 0));
  EXPECT_TRUE(t_a->hasdecodedframes());
  EXPECT_FALSE(t_c->hasdecodedframes());
  EXPECT_EQ(Kyimagerepcachehead, t_a);
  EXPECT_EQ(Kyimagerepcachetail, t_a);
  EXPECT_EQ(Kyimagecacheusage, kBytesOf100Square);
  t_a->release();
  t_b->release();
  t_c->release();
}

TEST_F(ImageRepTest, CompactionFlushesFromTheCursorOnAndFlushedFramesDecodeAgain) {
  MadeImageRep *t_a = MadeImageRep::make(1);
  MadeImageRep *t_b = MadeImageRep::make(1);
  MadeImageRep *t_c = MadeImageRep::make(1);
  // Decoded oldest first without touching: a locks first but is the oldest.
  ASSERT_TRUE(Draw(t_c, 0));
  ASSERT_TRUE(Draw(t_b, 0));
  ASSERT_TRUE(Draw(t_a, 0));
  // List newest first: a, b, c; the cursor is still c, the first added.
  EXPECT_EQ(Kyimagerepcachehead, t_a);
  EXPECT_EQ(Kyimagerepcachetail, t_c);
  uint32_t t_width = 0, t_height = 0;
  ASSERT_TRUE(t_c->getgeometry(t_width, t_height));

  Kyimagecachelimit = 0;
  MadeImageRep *t_d = MadeImageRep::make(1);
  ASSERT_TRUE(Draw(t_d, 0));
  EXPECT_FALSE(t_a->hasdecodedframes());
  EXPECT_FALSE(t_b->hasdecodedframes());
  EXPECT_FALSE(t_c->hasdecodedframes());
  EXPECT_TRUE(t_d->hasdecodedframes());
  EXPECT_EQ(Kyimagerepcachetail, nullptr);
  EXPECT_EQ(Kyimagecacheusage, kBytesOf100Square);
  // Flushed representations stay listed and findable.
  EXPECT_EQ(t_a->getolder(), t_b);
  EXPECT_EQ(t_b->getolder(), t_c);

  // The header is kept: geometry needs no load and no decode.
  ASSERT_TRUE(t_c->getgeometry(t_width, t_height));
  EXPECT_EQ(t_width, 100u);
  EXPECT_EQ(t_c->headers, 1u);
  EXPECT_EQ(t_c->decodes, 1u);

  // Drawing decodes again and charges again. The cursor has passed every
  // representation, so nothing is flushed; c, touched, becomes the cursor.
  uint32_t t_pixel = 0;
  ASSERT_TRUE(Draw(t_c, 0, &t_pixel));
  EXPECT_EQ(t_c->decodes, 2u);
  EXPECT_EQ(t_pixel, MadeImageRep::colorof(2));
  EXPECT_EQ(Kyimagerepcachehead, t_c);
  EXPECT_EQ(Kyimagerepcachetail, t_c);
  EXPECT_EQ(Kyimagecacheusage, 2 * kBytesOf100Square);
  EXPECT_TRUE(t_d->hasdecodedframes());

  for (MadeImageRep *t_rep : {t_a, t_b, t_c, t_d}) t_rep->release();
}

TEST_F(ImageRepTest, TheCursorMovesToTheNewerNeighbourOfWhatLeavesIt) {
  MadeImageRep *t_a = MadeImageRep::make(1);
  MadeImageRep *t_b = MadeImageRep::make(1);
  MadeImageRep *t_c = MadeImageRep::make(1);
  ASSERT_EQ(Kyimagerepcachetail, t_a);

  // Touching the cursor moves it on; the touched one goes to the head.
  KyImageRepCacheTouch(t_a);
  EXPECT_EQ(Kyimagerepcachetail, t_b);
  EXPECT_EQ(Kyimagerepcachehead, t_a);
  EXPECT_EQ(t_a->getolder(), t_c);
  EXPECT_EQ(t_c->getnewer(), t_a);
  EXPECT_EQ(t_b->getolder(), nullptr);

  // Releasing the cursor's last reference moves it to its newer neighbour.
  t_b->release();
  EXPECT_EQ(Kyimagerepcachetail, t_c);
  EXPECT_EQ(t_c->getolder(), nullptr);

  // Touching the head changes nothing.
  KyImageRepCacheTouch(t_a);
  EXPECT_EQ(Kyimagerepcachehead, t_a);
  EXPECT_EQ(Kyimagerepcachetail, t_c);

  // Releasing the head makes its older neighbour the head.
  t_a->release();
  EXPECT_EQ(Kyimagerepcachehead, t_c);
  EXPECT_EQ(t_c->getnewer(), nullptr);
  t_c->release();
  EXPECT_EQ(Kyimagerepcachetail, nullptr);
}

TEST_F(ImageRepTest, AFailedDecodeChargesNothingAndIsTriedAgain) {
  MadeImageRep *t_rep = MadeImageRep::make(1);
  t_rep->failing = true;
  uint32_t t_width, t_height;
  EXPECT_FALSE(t_rep->getgeometry(t_width, t_height));
  EXPECT_FALSE(Draw(t_rep, 0));
  EXPECT_EQ(Kyimagecacheusage, 0u);
  t_rep->failing = false;
  EXPECT_TRUE(t_rep->getgeometry(t_width, t_height));
  EXPECT_TRUE(Draw(t_rep, 0));
  t_rep->release();
}

TEST_F(ImageRepTest, EditedBitmapsBecomeTheFramesOnlyWhenNoneWereDecoded) {
  MadeImageRep *t_rep = MadeImageRep::make(2);
  KyBitmapFrame *t_frame = nullptr;
  ASSERT_TRUE(t_rep->lockbitmapframe(1, 1.0f, t_frame));
  EXPECT_EQ(t_rep->getreferencecount(), 2u) << "a bitmap lock holds a reference";
  EXPECT_EQ(t_frame->duration, 20u);
  KyBitmapSetPixel(t_frame->bitmap, 0, 0, 0xFF00FF00);

  // One bitmap lock at a time; an unlock with another pointer is ignored.
  KyBitmapFrame *t_second = nullptr;
  EXPECT_FALSE(t_rep->lockbitmapframe(0, 1.0f, t_second));
  t_rep->unlockbitmapframe(0, t_frame);
  EXPECT_EQ(t_rep->getreferencecount(), 2u);

  t_rep->unlockbitmapframe(1, t_frame);
  EXPECT_EQ(t_rep->getreferencecount(), 1u);
  EXPECT_TRUE(t_rep->hasdecodedframes());
  EXPECT_EQ(Kyimagecacheusage, 2 * kBytesOf100Square);
  uint32_t t_pixel = 0;
  ASSERT_TRUE(Draw(t_rep, 1, &t_pixel));
  EXPECT_EQ(t_pixel, 0xFF00FF00u) << "the edit is what is drawn";
  EXPECT_EQ(t_rep->decodes, 1u) << "no decode for drawing";

  // With frames decoded, the edited bitmaps are dropped at the unlock.
  ASSERT_TRUE(t_rep->lockbitmapframe(1, 1.0f, t_frame));
  EXPECT_EQ(t_rep->decodes, 2u) << "a bitmap lock decodes anew";
  KyBitmapSetPixel(t_frame->bitmap, 0, 0, 0xFF0000FF);
  t_rep->unlockbitmapframe(1, t_frame);
  ASSERT_TRUE(Draw(t_rep, 1, &t_pixel));
  EXPECT_EQ(t_pixel, 0xFF00FF00u);
  EXPECT_EQ(Kyimagecacheusage, 2 * kBytesOf100Square);

  EXPECT_FALSE(t_rep->lockbitmapframe(2, 1.0f, t_frame));
  t_rep->release();
}

TEST_F(ImageRepTest, TheLastReleaseTakesARepresentationOffTheList) {
  MadeImageRep *t_rep = MadeImageRep::make(1);
  EXPECT_EQ(t_rep->getreferencecount(), 1u);
  EXPECT_EQ(t_rep->retain(), t_rep);
  t_rep->release();
  EXPECT_EQ(Kyimagerepcachehead, t_rep);
  ASSERT_TRUE(Draw(t_rep, 0));
  t_rep->release();
  EXPECT_EQ(Kyimagerepcachehead, nullptr);
}

// The global property reads the cache's real usage, in 64 bits.
TEST_F(ImageRepTest, TheImageCacheUsagePropertyReadsTheCache) {
  KyScriptHarness t_harness;
  ASSERT_TRUE(t_harness.load("global g\non t\n  put the imageCacheUsage into g\nend t\n"));
  MadeImageRep *t_rep = MadeImageRep::make(3);
  ASSERT_TRUE(Draw(t_rep, 0));
  EXPECT_EQ(t_harness.call("t").status, kKyExecStatusNormal);
  EXPECT_EQ(t_harness.global("g"), "120108");
  {
    KyScopedRestore<uint64_t> t_usage(Kyimagecacheusage, uint64_t{5000000000});
    t_harness.call("t");
    EXPECT_EQ(t_harness.global("g"), "5000000000");
  }
  t_rep->release();
  t_harness.call("t");
  EXPECT_EQ(t_harness.global("g"), "0");
}

TEST(ImageCacheInstaller, AnInstallerStartsWithAnEmptyCacheAndTheDefaultBudget) {
  ProcessOutcome t_run = RunInstallerScript(
      "script \"Cache\"\non startUp\n  put the imageCacheUsage & \",\" & the imageCacheLimit\nend startUp\n");
  EXPECT_EQ(t_run.status, 0) << t_run.err;
  EXPECT_EQ(t_run.out, "0,268435456\n");
}

}  // namespace
