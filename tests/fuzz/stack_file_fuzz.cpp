// The stack file reader on arbitrary bytes, with one main stack open so that
// text without a header goes the script-only and import ways. Whatever is
// read must be a main stack (or nothing), and a failed read must leave the
// main-stack list as it was.
#include <cstdint>
#include <cstdlib>

#include "core/error_list.h"
#include "core/names.h"
#include "core/stream.h"
#include "core/typed_io.h"
#include "objects/card.h"
#include "objects/custom_properties.h"
#include "objects/dispatcher.h"
#include "objects/group.h"
#include "objects/object_hooks.h"
#include "objects/stack.h"
#include "program/wiring.h"

namespace {

void Check(bool p_condition) {
  if (!p_condition) abort();
}

uint32_t CountMainStacks() {
  KyStack *t_head = Kydispatcher->getstacks();
  uint32_t t_count = 0;
  if (t_head == nullptr) return 0;
  KyStack *t_stack = t_head;
  do {
    t_count++;
    t_stack = static_cast<KyStack *>(t_stack->next());
  } while (t_stack != t_head);
  return t_count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t p_size) {
  static bool s_ready = KyNameTableInitialize() && KyNamesInitialize() && KyErrorListsCreate();
  if (!s_ready || p_size > 1 << 20) return 0;
  Kyswapbytes = true;
  Kyparseerrors->clear();
  KyProgramWire();
  Kydispatcher = new KyDispatcher();
  KyStack *t_open = new KyStack();
  t_open->setname("Open");
  t_open->setparent(Kydispatcher);
  Kydispatcher->appendstack(t_open);

  KyStream *t_stream =
      KyStreamCreateOnMemory(KyStringSliceMake(reinterpret_cast<const char *>(p_data), static_cast<uint32_t>(p_size)));
  KyStack *t_stack = nullptr;
  KyDispatcherFileStatus t_status = Kydispatcher->readfile("/fuzz/input", "input", t_stream, t_stack);
  KyStreamClose(t_stream);
  if (t_status == kKyDispatcherFileDone) {
    Check(t_stack != nullptr && Kydispatcher->ismainstack(t_stack));
  } else {
    Check(t_stack == nullptr && CountMainStacks() == 1);
  }
  Check(!Kyconvertcharset);
  delete Kydispatcher;
  Kydispatcher = nullptr;
  Kydefaultstack = Kyhomestack = nullptr;
  return 0;
}
