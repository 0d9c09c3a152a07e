// The script language before the layers above it install their interfaces
// (script/object_model.h, sound_recorder.h, mode_properties.h): settings
// that need objects answer as if there were none, and nothing crashes.
// This program installs nothing on purpose.
#include "script/object_model.h"

#include <gtest/gtest.h>

#include <string>

#include "core/error_list.h"
#include "core/eval_context.h"
#include "script/global_properties.h"
#include "script/global_settings.h"
#include "script/mode_properties.h"
#include "script/sound_recorder.h"
#include "support/test_text.h"

// The interfaces stay uninstalled in this program.
bool KyTestWithoutWiring() { return true; }

namespace {

// No script harness: it would install the interfaces.

class UninstalledSeamsTest : public ::testing::Test {
 protected:
  void SetUp() override { KyErrorListsCreate(); }
  void TearDown() override { KyErrorListsDestroy(); }
};

TEST_F(UninstalledSeamsTest, SettingsOfObjectsAnswerAsWithoutObjects) {
  EXPECT_EQ(KyScriptObjects().defaultstack(), nullptr);
  KyEvalContext t_value;
  ASSERT_TRUE(KyGlobalPropertyGet(kKyPropertyDefaultStack, t_value, nullptr, false, 1, 1));
  EXPECT_TRUE(t_value.isempty());
  ASSERT_TRUE(KyGlobalPropertyGet(kKyPropertyStacksInUse, t_value, nullptr, false, 1, 1));
  EXPECT_TRUE(t_value.isempty());
  ASSERT_TRUE(t_value.copycstring("Main"));
  EXPECT_FALSE(KyGlobalPropertySet(kKyPropertyDefaultStack, t_value, nullptr, false, 3, 4));
  EXPECT_EQ(Text(Kyexecerrors->gettext()), "454,3,4,Main");
}

TEST_F(UninstalledSeamsTest, NoModeAndNoRecorder) {
  KyEvalContext t_value;
  EXPECT_EQ(KyModePropertiesGetGlobal(kKyPropertyName, t_value), kKyExecStatusNotHandled);
  EXPECT_EQ(KyModePropertiesSetGlobal(kKyPropertyName, t_value), kKyExecStatusNotHandled);
  Kyrecording = true;
  KySoundRecorderStop();
  EXPECT_TRUE(Kyrecording);
  Kyrecording = false;
}

}  // namespace
