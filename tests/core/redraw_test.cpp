// The screen lock counter, the pending flag and the hand-over of queued
// visual effects at the last unlock.
#include "core/redraw.h"

#include <gtest/gtest.h>

#include "support/seam_override.h"

namespace {

int g_effects_played = 0;
bool g_effects_lock_again = false;

class RedrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KyRedrawForceUnlockScreen();
    KyRedrawUpdateScreen();
    g_effects_played = 0;
    g_effects_lock_again = false;
  }
  void TearDown() override {
    KyRedrawForceUnlockScreen();
    KyRedrawUpdateScreen();
  }
  // One effect queued; no stacks.
  struct OneEffect : KyRedrawServices {
    bool haseffects() override { return g_effects_played == 0; }
    void runeffects() override {
      g_effects_played++;
      // The effect sees the screen still locked: nothing is pending yet.
      EXPECT_FALSE(Kyredrawpending);
      if (g_effects_lock_again) KyRedrawLockScreen();
    }
    void dirtyallstacks() override { KyRedrawScheduleUpdate(); }
    bool updatestacks() override { return true; }
  } m_effects;
  KySeamOverride<KyRedrawServices> m_use{m_effects};
};

TEST_F(RedrawTest, PendingMeansUnlockedAndDirty) {
  KyRedrawLockScreen();
  KyRedrawScheduleUpdate();
  EXPECT_TRUE(Kyscreendirty);
  EXPECT_FALSE(Kyredrawpending);
  KyRedrawUpdateScreen();
  EXPECT_TRUE(Kyscreendirty);
  KyRedrawUnlockScreen();
  EXPECT_TRUE(Kyredrawpending);
  KyRedrawUpdateScreen();
  EXPECT_FALSE(Kyscreendirty);
  EXPECT_FALSE(Kyredrawpending);
  // The saved count comes back with the pending flag worked out again.
  KyRedrawScheduleUpdate();
  KyRedrawRestoreLockScreen(3);
  EXPECT_FALSE(Kyredrawpending);
  KyRedrawRestoreLockScreen(0);
  EXPECT_TRUE(Kyredrawpending);
}

TEST_F(RedrawTest, TheCounterWrapsAndNeverGoesBelowZero) {
  KyRedrawRestoreLockScreen(65535);
  KyRedrawLockScreen();
  EXPECT_EQ(KyRedrawGetLockCount(), 0);
  KyRedrawUnlockScreen();
  KyRedrawUnlockScreenWithEffects();
  EXPECT_EQ(KyRedrawGetLockCount(), 0);
  EXPECT_EQ(g_effects_played, 0);
}

TEST_F(RedrawTest, OnlyTheLastUnlockWithEffectsPlaysThem) {
  KyRedrawLockScreen();
  KyRedrawLockScreen();
  KyRedrawScheduleUpdate();
  KyRedrawUnlockScreenWithEffects();
  EXPECT_EQ(g_effects_played, 0);
  KyRedrawUnlockScreenWithEffects();
  EXPECT_EQ(g_effects_played, 1);
  EXPECT_TRUE(Kyredrawpending);

  // A plain unlock leaves them queued.
  g_effects_played = 0;
  KyRedrawLockScreen();
  KyRedrawUnlockScreen();
  EXPECT_EQ(g_effects_played, 0);
}

TEST_F(RedrawTest, EffectsThatLockAgainHoldTheRedraw) {
  g_effects_lock_again = true;
  KyRedrawLockScreen();
  KyRedrawScheduleUpdate();
  KyRedrawUnlockScreenWithEffects();
  EXPECT_EQ(g_effects_played, 1);
  EXPECT_EQ(KyRedrawGetLockCount(), 1);
  EXPECT_FALSE(Kyredrawpending);
}

}  // namespace
