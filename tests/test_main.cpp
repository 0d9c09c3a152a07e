// The main of every test program: the program's wiring first, so that tests
// run against the hooks and services the runtime itself installs. After each
// test every hook slot and factory table is as the wiring left it, whatever
// the test changed.
#include <gtest/gtest.h>

#include <tuple>

#include "core/array.h"
#include "core/color_names.h"
#include "core/eval_context.h"
#include "core/event_loop.h"
#include "core/geometry.h"
#include "core/paths.h"
#include "core/redraw.h"
#include "core/screen_hooks.h"
#include "core/variable.h"
#include "objects/bitmap_effects.h"
#include "objects/card_data.h"
#include "objects/chunk_object_resolver.h"
#include "objects/control.h"
#include "objects/group.h"
#include "objects/libraries.h"
#include "objects/message_path.h"
#include "objects/object_hooks.h"
#include "objects/object_record.h"
#include "objects/stack.h"
#include "program/wiring.h"
#include "script/chunk_services.h"
#include "script/debug_state.h"
#include "script/expression.h"
#include "script/handler_list.h"
#include "script/literals.h"
#include "script/statement.h"
#include "script/variable_expression.h"
#include "support/factory_override.h"
#include "text/font.h"

namespace {

// Every hook slot of every layer, by reference.
auto HookSlots() {
  return std::tie(Kyobjecthooks, Kycontrolhooks, Kygroupcontrolhooks,
                  Kycarddataparagraphhooks, Kyobjectrecordhooks,
                  Kychunkobjecthooks,
                  Kyurlhooks, Kyfindvariablehook, Kyeventloophooks, Kyvariablehooks,
                  Kystackrectangletoscreenhook, Kyarraysetobjectpropertieshook, Kybitmapreadpixelhook,
                  Kybitmapfreehook, Kystackgetrecthook, Kypaintsetpickedcolorhook, Kyscreenhooks,
                  Kyfontfilesredrawhook, Kyredrawhooks);
}

template <typename... T>
std::tuple<T...> Copy(const std::tuple<T &...> &p_slots) {
  return p_slots;
}

// Puts the wiring back after each test.
class WiringKeeper : public testing::EmptyTestEventListener {
 public:
  void OnTestEnd(const testing::TestInfo &) override {
    HookSlots() = m_slots;
    m_factories.restore();
  }

 private:
  decltype(Copy(HookSlots())) m_slots = Copy(HookSlots());
  KyFactorySnapshot m_factories;
};

}  // namespace

// A test program of the engine without the program's wiring (what a layer
// does while nothing above it is installed) defines this to answer true.
bool KyTestWithoutWiring() __attribute__((weak));

int main(int argc, char **argv) {
  testing::InitGoogleTest(&argc, argv);
  if (KyTestWithoutWiring == nullptr || !KyTestWithoutWiring()) KyProgramWire();
  testing::UnitTest::GetInstance()->listeners().Append(new WiringKeeper);
  return RUN_ALL_TESTS();
}
