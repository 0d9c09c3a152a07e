// The program's wiring: every seam a lower layer owns is filled once, and a
// second install of a filled slot is caught.
#include "program/wiring.h"

#include <gtest/gtest.h>

#include "core/assert.h"
#include "core/event_loop.h"
#include "core/install_hook.h"
#include "core/paths.h"
#include "core/screen_hooks.h"
#include "core/system_services.h"
#include "objects/object_seams.h"
#include "script/expression.h"
#include "script/statement.h"
#include "support/hook_override.h"

namespace {

TEST(WiringTest, EverySeamOfTheLowerLayersIsFilled) {
  // The test main has wired the program, as engine start-up does.
  EXPECT_NE(KySystemServicesGet(), nullptr);
  EXPECT_NE(KyModeObjectPropertiesGet(), nullptr);
  EXPECT_NE(KyStackImporterGet(), nullptr);
  EXPECT_NE(Kyurlhooks.readfile, nullptr);
  EXPECT_NE(Kyurlhooks.sendput, nullptr);
  EXPECT_NE(Kyeventloophooks.opensocketcount, nullptr);
  EXPECT_NE(Kyeventloophooks.destroydeleted, nullptr);
  EXPECT_NE(Kyscreenhooks.waitforsockets, nullptr);
  EXPECT_NE(Kyscreenhooks.send, nullptr);
  EXPECT_NE(Kycommandcallhook, nullptr);
  EXPECT_NE(Kyfunctioncallhook, nullptr);
  // The engine clock goes on from the system's.
  EXPECT_GT(KySystemServicesGet()->gettime(), 1.0e9L);
}

TEST(WiringTest, WiringAgainChangesNothing) {
  KyCommandCallHook t_command = Kycommandcallhook;
  KySystemServices *t_services = KySystemServicesGet();
  KyProgramWire();
  EXPECT_EQ(Kycommandcallhook, t_command);
  EXPECT_EQ(KySystemServicesGet(), t_services);
}

uint16_t NoSockets() { return 0; }

TEST(WiringDeathTest, AFilledSlotCannotBeInstalledAgain) {
  if (!KyAssertionsEnabled()) GTEST_SKIP() << "assertions are off in this build";
  EXPECT_DEATH(KyInstallHook(Kyeventloophooks.opensocketcount, &NoSockets), "invariant failed: x_slot == nullptr");
  EXPECT_DEATH(KySystemServicesInstall(KySystemServicesGet()), "invariant failed");
  // An empty slot takes one.
  KyHookOverride t_empty(Kyeventloophooks.opensocketcount, nullptr);
  KyInstallHook(Kyeventloophooks.opensocketcount, &NoSockets);
  EXPECT_EQ(Kyeventloophooks.opensocketcount, &NoSockets);
}

TEST(HookOverrideTest, OverridesPutTheSlotsBackLastFirst) {
  KyCommandCallHook t_program = Kycommandcallhook;
  {
    KyHookOverride t_none(Kycommandcallhook, nullptr);
    EXPECT_EQ(Kycommandcallhook, nullptr);
    KyHookOverrides t_hooks;
    t_hooks.set(Kycommandcallhook, [](KyCommandCall &, KyEvalContext &) -> uint32_t { return 7; });
    t_hooks.set(Kycommandcallhook, nullptr);
    EXPECT_EQ(Kycommandcallhook, nullptr);
  }
  EXPECT_EQ(Kycommandcallhook, t_program);
}

}  // namespace
