// The program's wiring: every seam a lower layer owns is filled once, and a
// second install of a filled slot is caught.
#include "program/wiring.h"

#include <gtest/gtest.h>

#include "core/assert.h"
#include "core/entry.h"
#include "core/event_loop.h"
#include "core/names.h"
#include "core/paths.h"
#include "core/scoped_restore.h"
#include "core/seam.h"
#include "core/screen.h"
#include "core/screen_services.h"
#include "core/system_services.h"
#include "objects/dispatcher.h"
#include "objects/group.h"
#include "objects/object_seams.h"
#include "objects/stack.h"
#include "script/script_calls.h"
#include "program/seams/screen_services.h"
#include "support/seam_override.h"
#include "support/move_path.h"

namespace {

TEST(WiringTest, EverySeamOfTheLowerLayersIsFilled) {
  // The test main has wired the program, as engine start-up does.
  EXPECT_NE(KySystemServicesGet(), nullptr);
  EXPECT_NE(KyModeObjectPropertiesGet(), nullptr);
  EXPECT_NE(KyStackImporterGet(), nullptr);
  EXPECT_TRUE(KySeamIsRegistered<KyScriptCalls>());
  // The engine clock goes on from the system's.
  EXPECT_GT(KySystemServicesGet()->gettime(), 1.0e9L);
}

TEST(WiringTest, StartUpFindsEverySeamRegistered) {
  const char *t_missing = "";
  EXPECT_TRUE(KyProgramSeamsRegistered(t_missing)) << t_missing;
}

TEST(WiringTest, WiringAgainChangesNothing) {
  KyScriptCalls *t_calls = &KySeam<KyScriptCalls>();
  KySystemServices *t_services = KySystemServicesGet();
  KyProgramWire();
  EXPECT_EQ(&KySeam<KyScriptCalls>(), t_calls);
  EXPECT_EQ(KySystemServicesGet(), t_services);
}

// After every event the default stack is the home stack again, whatever a
// script set: one iteration of the loop, kept alive by a pending message.
struct NameTable {
  NameTable() { EXPECT_TRUE(KyNameTableInitialize() && KyNamesInitialize()); }
  ~NameTable() {
    KyNamesFinalize();
    KyNameTableFinalize();
  }
};

TEST(WiringTest, AnEventPutsTheDefaultStackBackToTheHomeStack) {
  NameTable t_names;
  KyStack t_home, t_other;
  KyScopedRestore<KyStack *> t_keep_home(Kyhomestack, &t_home);
  KyScopedRestore<KyStack *> t_keep_default(Kydefaultstack, &t_other);
  KyScreen t_screen;
  KyScopedRestore<KyScreen *> t_keep_screen(Kyscreen, &t_screen);
  KyName *t_name;
  ASSERT_TRUE(KyNameCreateWithCString("tick", t_name));
  ASSERT_NE(t_screen.postmessage(&t_other, t_name, nullptr, nullptr), 0u);
  KyNameRelease(t_name);
  KyEventLoopIteration();
  EXPECT_EQ(Kyquit, 0);
  EXPECT_EQ(t_screen.getmessagecount(), 0u);
  EXPECT_EQ(Kydefaultstack, &t_home);
}

// Moving objects goes through the object model's rectangles: a control and
// a stack both land centred on the points of their path.
TEST(WiringTest, TheScreenMovesObjectsOfTheObjectModel) {
  KyScreen t_screen;
  KyGroup t_group;
  KyStack t_stack;
  t_group.setrect(KyRectangle{0, 0, 20, 10});
  t_stack.setrect(KyRectangle{0, 0, 40, 30});
  for (KyObject *t_object : {static_cast<KyObject *>(&t_group), static_cast<KyObject *>(&t_stack)}) {
    double t_duration = 1.0;
    t_screen.addmove(t_object, NewMovePath({{50, 50}, {150, 50}}), 2, t_duration, false);
    ASSERT_TRUE(t_screen.hasmoves());
    const KyRectangle &t_rect = t_object->getrect();
    EXPECT_EQ(t_rect.x + t_rect.width / 2, 50);
    EXPECT_EQ(t_rect.y + t_rect.height / 2, 50);
    t_screen.stopmove(t_object, true);
    EXPECT_FALSE(t_screen.hasmoves());
    EXPECT_EQ(t_rect.x + t_rect.width / 2, 150);
  }
}

TEST(WiringDeathTest, ASeamOrServiceCannotBeRegisteredAgain) {
  if (!KyAssertionsEnabled()) GTEST_SKIP() << "assertions are off in this build";
  EXPECT_DEATH(KySystemServicesInstall(KySystemServicesGet()), "invariant failed");
  EXPECT_DEATH(KySeamRegister<KyScreenServices>(&KySeam<KyScreenServices>()), "invariant failed");
}

TEST(SeamOverrideTest, OverridesPutTheProgramsImplementationBackLastFirst) {
  KyScreenServices *t_program = &KySeam<KyScreenServices>();
  struct Frozen : KyProgramScreenServices {
    explicit Frozen(double p_time) : m_time(p_time) {}
    double gettime() override { return m_time; }
    double m_time;
  } t_five(5.0), t_seven(7.0);
  {
    KySeamOverride<KyScreenServices> t_outer(t_five);
    EXPECT_EQ(KySeam<KyScreenServices>().gettime(), 5.0);
    {
      KySeamOverride<KyScreenServices> t_inner(t_seven);
      EXPECT_EQ(KySeam<KyScreenServices>().gettime(), 7.0);
      EXPECT_EQ(&t_inner.saved(), &t_five);
    }
    EXPECT_EQ(KySeam<KyScreenServices>().gettime(), 5.0);
  }
  EXPECT_EQ(&KySeam<KyScreenServices>(), t_program);
}

}  // namespace
