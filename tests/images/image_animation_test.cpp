// The frames of a multi-frame image stepping: forward, back and forth for
// palindromes, the repeat counter ending the animation with the last frame
// shown, frame numbers clamped, and the "internal" timer queued again
// after each new frame's time until the passes are done.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/eval_context.h"
#include "core/names.h"
#include "core/pending.h"
#include "core/scoped_restore.h"
#include "core/screen.h"
#include "images/image.h"
#include "images/image_rep_support.h"
#include "program/seams/screen_services.h"
#include "support/script_harness.h"
#include "support/seam_override.h"

namespace {

KyExecStatus Set(KyObject *p_object, KyPropertyCode p_which, const std::string &p_value) {
  KyEvalContext t_value;
  t_value.copychars(p_value.data(), static_cast<uint32_t>(p_value.size()));
  return p_object->setprop(0, p_which, t_value, false);
}

std::string Get(KyObject *p_object, KyPropertyCode p_which) {
  KyEvalContext t_value;
  if (p_object->getprop(0, p_which, t_value, false) != kKyExecStatusNormal || !t_value.ensurestring())
    return "<error>";
  return std::string(t_value.getstring().chars, t_value.getstring().length);
}

// The engine clock stands still, so a queued message's due time is its
// delay exactly.
struct StillClock : KyProgramScreenServices {
  double gettime() override { return 5.0; }
};

class ImageAnimationTest : public ::testing::Test {
 protected:
  void SetUp() override { Kyscreen = &m_screen; }

  // An image of p_frames made frames; frame i lasts 10 * (i + 1) ms.
  KyImage *animated(uint32_t p_frames) {
    m_image.reset(KyImageNew(nullptr));
    MadeImageRep *t_rep = MadeImageRep::make(p_frames, 8, 8);
    m_image->setrep(t_rep);
    t_rep->release();
    return m_image.get();
  }
  // The delay of the image's queued "internal" message in ms, or -1.
  int queued() const {
    for (uint32_t i = 0; i < m_screen.getmessagecount(); i++) {
      const KyPendingMessage &t_message = m_screen.getmessages()[i];
      if (t_message.target == m_image.get() && t_message.name == Kyname_internal)
        return static_cast<int>((t_message.due - 5.0) * 1000.0 + 0.5);
    }
    return -1;
  }

  KyScriptHarness m_harness;
  FreshImageCache m_cache;
  StillClock m_clock;
  KySeamOverride<KyScreenServices> m_use_clock{m_clock};
  KyScopedRestore<KyScreen *> m_saved_screen{Kyscreen, Kyscreen};
  KyScreen m_screen;
  std::unique_ptr<KyImage> m_image;
};

TEST_F(ImageAnimationTest, AStepGoesOnTurnsOrEndsThePass) {
  struct Case {
    const char *what;
    bool palindrome;
    bool backwards;
    int start;
    const char *repeat;
    int frame;
    bool then_backwards;
  } const t_cases[] = {
      {"within a pass", false, false, 1, "-1", 2, false},
      {"a palindrome turns at the end", true, false, 3, "-1", 2, true},
      {"a palindrome turns at the start", true, true, 0, "-1", 1, false},
      {"the next pass starts again", false, false, 3, "-1", 0, false},
      {"going back wraps to the end", false, true, 0, "-1", 3, true},
      {"a last pass stops on its last frame", false, false, 3, "1", 3, false},
      {"a palindrome's last pass stops too", true, false, 3, "1", 3, false},
      {"passes left go on", false, false, 3, "2", 0, false},
  };
  for (const Case &t_case : t_cases) {
    KyImage *t_image = animated(4);
    ASSERT_EQ(Set(t_image, kKyPropertyPalindromeFrames, t_case.palindrome ? "true" : "false"), kKyExecStatusNormal);
    ASSERT_EQ(Set(t_image, kKyPropertyRepeatCount, t_case.repeat), kKyExecStatusNormal);
    t_image->setstate(t_case.backwards, kKyImageStateBackwards);
    t_image->setframe(t_case.start);
    t_image->advanceframe();
    EXPECT_EQ(Get(t_image, kKyPropertyCurrentFrame), std::to_string(t_case.frame + 1)) << t_case.what;
    EXPECT_EQ(t_image->getstate(kKyImageStateBackwards), t_case.then_backwards) << t_case.what;
  }
  // One frame never steps.
  KyImage *t_still = animated(1);
  t_still->advanceframe();
  EXPECT_EQ(Get(t_still, kKyPropertyCurrentFrame), "1");
}

TEST_F(ImageAnimationTest, FrameNumbersAreClampedToTheFrames) {
  KyImage *t_image = animated(4);
  t_image->setframe(-5);
  EXPECT_EQ(Get(t_image, kKyPropertyCurrentFrame), "1");
  t_image->setframe(99);
  EXPECT_EQ(Get(t_image, kKyPropertyCurrentFrame), "4");
  ASSERT_EQ(Set(t_image, kKyPropertyCurrentFrame, "2"), kKyExecStatusNormal);
  EXPECT_EQ(Get(t_image, kKyPropertyCurrentFrame), "2");
  ASSERT_EQ(Set(t_image, kKyPropertyCurrentFrame, "40"), kKyExecStatusNormal);
  EXPECT_EQ(Get(t_image, kKyPropertyCurrentFrame), "4");
  KyImage *t_still = animated(1);
  t_still->setframe(2);
  EXPECT_EQ(Get(t_still, kKyPropertyCurrentFrame), "1");
}

TEST_F(ImageAnimationTest, TheTimerStepsAndQueuesTheNextFramesTimeUntilThePassesAreDone) {
  KyImage *t_image = animated(3);
  t_image->open();
  ASSERT_EQ(Set(t_image, kKyPropertyRepeatCount, "1"), kKyExecStatusNormal);
  m_screen.cancelmessages(t_image, Kyname_internal);
  t_image->timer(Kyname_internal, nullptr);
  EXPECT_EQ(Get(t_image, kKyPropertyCurrentFrame), "2");
  EXPECT_EQ(queued(), 20) << "frame 2 lasts 20 ms";
  t_image->timer(Kyname_internal, nullptr);
  EXPECT_EQ(Get(t_image, kKyPropertyCurrentFrame), "3");
  EXPECT_EQ(queued(), 30);
  m_screen.cancelmessages(t_image, Kyname_internal);
  // The only pass is over: the last frame stays and nothing is queued.
  t_image->timer(Kyname_internal, nullptr);
  EXPECT_EQ(Get(t_image, kKyPropertyCurrentFrame), "3");
  EXPECT_EQ(queued(), -1);
  t_image->timer(Kyname_internal, nullptr);
  EXPECT_EQ(queued(), -1);
  t_image->close();

  // Hidden and shown by nothing else, an image does not step.
  KyImage *t_hidden = animated(3);
  ASSERT_EQ(Set(t_hidden, kKyPropertyRepeatCount, "-1"), kKyExecStatusNormal);
  t_hidden->setflag(false, kKyObjectFlagVisible);
  t_hidden->timer(Kyname_internal, nullptr);
  EXPECT_EQ(Get(t_hidden, kKyPropertyCurrentFrame), "1");
  EXPECT_EQ(queued(), -1);
}

}  // namespace
