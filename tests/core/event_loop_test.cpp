/*
 * Checks which global settings the event loop resets, keeps or restores, and how its turns end.
 * The loop's services are replaced by a recorder that appends its calls to g_events, so their
 * order can be compared. LockTest dirties the settings, then runs a partial reset, a full reset or
 * a save and restore around a message. IterationTest adds a short wait and runs real turns until
 * Kyquit is set. Because the settings are globals, each test has to hand them back clean.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/engine_init.h"
#include "core/engine_start.h"
#include "core/entry.h"
#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/event_loop.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/notify.h"
#include "core/printer.h"
#include "core/redraw.h"
#include "core/screen.h"
#include "core/screen_services.h"
#include "core/threads.h"
#include "core/variable.h"
#include "platform/host/fiber.h"
#include "program/seams/screen_services.h"
#include "support/seam_override.h"

namespace {

std::vector<std::string> g_events;

// Per-event settings.

int g_open_iterations;

// Nothing open, deleted or traced; what the loop asks for is recorded.
struct RecordingLoop : KyEventLoopServices {
  // Counts down on each question: a start value of 3 answers true three times and false from then
  // on.
  bool hasopenstacks() override { return g_open_iterations-- > 0; }
  void resetcursor() override { g_events.push_back("cursor"); }
  void redrawselection() override { g_events.push_back("selection"); }
  void endtrace() override {}
  // By the end of a turn the settings of its event are reset.
  void destroydeleted() override { g_events.push_back("deleted"); }
  void purgescriptlists() override {}
  // Reads the lock at the moment of the call, so the recorded word tells whether the reset came
  // before or after it.
  void restoredefaultstack() override { g_events.push_back(Kylockmessages ? "home locked" : "home"); }
  uint16_t opensocketcount() override { return 0; }
  void stoppolltimer() override {}
};

class LockTest : public ::testing::Test {
 protected:
  RecordingLoop m_loop;
  // Declared after m_loop, so the override is built from a finished recorder and removed before
  // the recorder is destroyed.
  KySeamOverride<KyEventLoopServices> m_use_loop{m_loop};

  void SetUp() override {
    Kyscreen = new KyScreen();
    g_events.clear();
    g_open_iterations = 0;
  }
  void TearDown() override {
    delete Kyscreen;
    Kyscreen = nullptr;
    // Must come before the full reset, which keeps the script cursor while the cursor is locked
    // and would carry it into the next test.
    Kylockcursor = false;
    KyResetLocks(true);
  }

  void SetEverything() {
    Kybusycursor = true;
    Kyscriptcursor = 5;
    // Locked twice so that a reset to 0 can be told from a single unlock, which would leave 1.
    KyRedrawLockScreen();
    KyRedrawLockScreen();
    Kylockmenus = true;
    Kyselectionredrawpending = true;
    Kyerrorsignored = true;
    Kylockrecent = true;
    Kylockmessages = true;
    Kylockerrordialogs = true;
    Kyscreen->setlockmoves(true);
    Kyerrorreportobject = object;
    Kyinterrupted = true;
    Kydragspeed = 9;
    Kydynamicpathcard = object;
    Kydynamicpathpending = true;
    Kyexittop = true;
  }

  // Covers the settings that both kinds of reset clear. The cursors, the screen lock, the menu
  // lock and the pending selection redraw are left out because the two kinds treat them
  // differently.
  void ExpectEventSettingsReset() {
    EXPECT_FALSE(Kyerrorsignored);
    EXPECT_FALSE(Kylockrecent);
    EXPECT_FALSE(Kylockmessages);
    EXPECT_FALSE(Kylockerrordialogs);
    EXPECT_FALSE(Kyscreen->getlockmoves());
    EXPECT_EQ(Kyerrorreportobject, nullptr);
    EXPECT_FALSE(Kyinterrupted);
    EXPECT_EQ(Kydragspeed, 0);
    EXPECT_EQ(Kydynamicpathcard, nullptr);
    EXPECT_FALSE(Kydynamicpathpending);
    EXPECT_FALSE(Kyexittop);
  }

  // Just a non-null address to store and compare. It does not point at a real object and must not
  // be dereferenced.
  KyObject *object = reinterpret_cast<KyObject *>(&g_events);
};

TEST_F(LockTest, APartialResetKeepsTheCursorsTheScreenLockAndTheDeferredUpdates) {
  SetEverything();
  KyResetLocks(false);
  ExpectEventSettingsReset();
  EXPECT_TRUE(Kybusycursor);
  EXPECT_EQ(Kyscriptcursor, 5u);
  EXPECT_EQ(KyRedrawGetLockCount(), 2);
  EXPECT_TRUE(Kylockmenus);
  EXPECT_TRUE(Kyselectionredrawpending);
}

TEST_F(LockTest, AFullResetAlsoClearsThemUnlessTheCursorIsLocked) {
  // The second pass sets everything again after the first has reset it, so the lock count starts
  // from 0 both times.
  for (bool t_locked : {false, true}) {
    g_events.clear();
    SetEverything();
    Kylockcursor = t_locked;
    KyResetLocks(true);
    ExpectEventSettingsReset();
    EXPECT_FALSE(Kybusycursor);
    // A locked cursor protects the script cursor alone; the busy cursor is dropped in both passes.
    EXPECT_EQ(Kyscriptcursor, t_locked ? 5u : 0u);
    EXPECT_EQ(KyRedrawGetLockCount(), 0);
    EXPECT_FALSE(Kylockmenus);
    EXPECT_FALSE(Kyselectionredrawpending);
    EXPECT_EQ(g_events, (std::vector<std::string>{"cursor", "selection"}));
  }
}

TEST_F(LockTest, SavedSettingsComeBackAfterAMessageFromOutsideTheLoop) {
  SetEverything();
  // Not part of SetEverything, so this test sets it here and clears it at its end.
  Kyerrorobject = object;
  KyLockState t_state;
  KySaveLocks(t_state);
  // The busy cursor is taken over by the saver.
  EXPECT_FALSE(Kybusycursor);

  // Stands in for what a nested message does to the settings. The partial reset leaves the screen
  // locked twice and the unlock takes one away, so the restore has to bring the count from 1 back
  // to 2.
  KyResetLocks(false);
  Kyerrorobject = nullptr;
  KyRedrawUnlockScreen();
  KyRestoreLocks(t_state);

  EXPECT_TRUE(Kybusycursor);
  EXPECT_EQ(KyRedrawGetLockCount(), 2);
  EXPECT_TRUE(Kyerrorsignored);
  EXPECT_TRUE(Kylockrecent);
  EXPECT_TRUE(Kylockmessages);
  EXPECT_TRUE(Kylockerrordialogs);
  EXPECT_TRUE(Kyscreen->getlockmoves());
  EXPECT_EQ(Kyerrorreportobject, object);
  EXPECT_TRUE(Kyinterrupted);
  EXPECT_EQ(Kydragspeed, 9);
  EXPECT_EQ(Kydynamicpathcard, object);
  EXPECT_EQ(Kyerrorobject, object);
  EXPECT_TRUE(Kyexittop);
  Kyerrorobject = nullptr;
}

// Iterations without the engine around them.

class IterationTest : public LockTest {
 protected:
  void SetUp() override {
    LockTest::SetUp();
    Kyquit = 0;
    // A short wait keeps a turn without events from holding up the test; TearDown puts 60 back.
    Kywaitinterval = 0.01;
  }
  void TearDown() override {
    Kywaitinterval = 60.0;
    Kyquit = 0;
    LockTest::TearDown();
  }
};

TEST_F(IterationTest, AnOpenStackKeepsTheLoopGoingAndEveryTurnCleansUp) {
  g_open_iterations = 3;
  // The shut-down message is recorded, not sent.
  struct ShutDown : KyProgramScreenServices {
    // Supplies a non-null card as the target for the shut-down message. The recorder ignores the
    // target and notes the name.
    KyObject *getdefaultcard() override { return reinterpret_cast<KyObject *>(&g_events); }
    uint32_t send(KyObject *, KyName *p_name, const char *) override {
      g_events.push_back(KyNameGetCString(p_name));
      return 1;
    }
  } t_card;
  KySeamOverride<KyScreenServices> t_use(t_card);
  // The message name has to exist before the loop can send it. The table comes first, then the
  // names in it, and they are taken down in reverse.
  ASSERT_TRUE(KyNameTableInitialize());
  ASSERT_TRUE(KyNamesInitialize());

  int t_turns = 0;
  // The bound of 10 turns ends the test if the loop never asks to quit.
  while (Kyquit == 0 && t_turns < 10) {
    // Locked again before each turn. Recording "home" instead of "home locked" shows that the
    // settings were reset before the default stack was restored.
    Kylockmessages = true;
    KyEventLoopIteration();
    t_turns++;
  }
  EXPECT_EQ(Kyquit, 1);
  // Three turns find a stack open and clean up. The fourth finds none, sends shutDown and sets
  // Kyquit without another cleanup.
  EXPECT_EQ(t_turns, 4);
  EXPECT_EQ(g_events, (std::vector<std::string>{"deleted", "home", "deleted", "home", "deleted", "home",
                                                "shutDown"}));
  KyNamesFinalize();
  KyNameTableFinalize();
}

}  // namespace
