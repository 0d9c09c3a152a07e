// Unpickling arbitrary bytes (clipboard and drag data come from other
// programs), with a main stack as the paste target. Whatever comes back
// must pickle again and read back as as many objects; a failed read must
// leave nothing behind.
#include <cstdint>
#include <cstdlib>

#include "core/error_list.h"
#include "core/names.h"
#include "core/typed_io.h"
#include "objects/card.h"
#include "objects/dispatcher.h"
#include "objects/object_pickle.h"
#include "objects/stack.h"
#include "program/wiring.h"
#include "script/shared_data.h"

namespace {

void Check(bool p_condition) {
  if (!p_condition) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t p_size) {
  static bool s_ready = KyNameTableInitialize() && KyNamesInitialize() && KyErrorListsCreate();
  if (!s_ready || p_size > 1 << 20) return 0;
  Kyswapbytes = true;
  KyProgramWire();
  Kydispatcher = new KyDispatcher();
  KyStack *t_stack = new KyStack();
  t_stack->setname("Target");
  t_stack->setparent(Kydispatcher);
  Kydispatcher->appendstack(t_stack);

  KyUnpickledObjects t_objects;
  bool t_read = KyObjectUnpickle(p_data, static_cast<uint32_t>(p_size), t_stack, t_objects);
  Check(t_read == (t_objects.count() != 0));
  if (t_read) {
    KyObjectPickleState *t_pickle = KyObjectPickleBegin(false);
    for (uint32_t i = 0; i < t_objects.count(); i++) KyObjectPickleWrite(t_pickle, t_objects.get(i), 0);
    bool t_written = t_pickle != nullptr && !t_pickle->failed;
    KySharedData *t_again = KyObjectPickleEnd(t_pickle);
    if (t_written && t_again != nullptr) {
      KyUnpickledObjects t_second;
      Check(KyObjectUnpickle(t_again, t_stack, t_second) && t_second.count() == t_objects.count());
    }
    KySharedDataRelease(t_again);
  }
  Check(!Kyconvertcharset);
  t_objects.clear();
  delete Kydispatcher;
  Kydispatcher = nullptr;
  Kydefaultstack = Kyhomestack = nullptr;
  return 0;
}
