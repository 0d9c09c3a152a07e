// The script parse on arbitrary bytes: any text must parse into a handler
// list or into parse errors, never crash, hang or leak. The first byte
// chooses options (explicitVariables, a second parse under
// preserveVariables); the rest is the script text.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/error_list.h"
#include "core/names.h"
#include "core/variable.h"
#include "program/wiring.h"
#include "script/expression_parser.h"
#include "script/handler.h"
#include "script/handler_list.h"

namespace {

void Check(bool p_condition) {
  if (!p_condition) abort();
}

bool Ready() {
  if (!KyNameTableInitialize() || !KyNamesInitialize() || !KyErrorListsCreate()) return false;
  if (!KyVariableCreateWithCString("Kyresult", Kyresult)) return false;
  // Every statement class, so that nesting is parsed.
  KyProgramWire();
  return true;
}

// Globals a script declares stay for the engine's life; the fuzzer starts
// each input afresh.
void ResetGlobals() {
  KyVariableDestroyGlobals();
  Kymsgvariable = nullptr;
  Kyeachvariable = nullptr;
  if (KyVariableEnsureGlobal(Kyname_msg, Kymsgvariable)) Kymsgvariable->setflag(kKyVariableFlagMessageBox);
  KyVariableEnsureGlobal(Kyname_each, Kyeachvariable);
}

// A successful parse leaves every handler findable through the search the
// message path uses.
void CheckSearchable(KyHandlerList &p_list) {
  for (uint32_t t_kind = kKyHandlerKindMessage; t_kind <= kKyHandlerKindAfter; t_kind++) {
    KyHandlerKind t_handler_kind = static_cast<KyHandlerKind>(t_kind);
    for (uint16_t i = 0; i < p_list.gethandlercount(t_handler_kind); i++) {
      KyHandler *t_handler = p_list.gethandler(t_handler_kind, i);
      KyHandler *t_found = nullptr;
      Check(p_list.findhandler(t_handler_kind, t_handler->getname(), t_found) == kKyExecStatusNormal);
      Check(t_found == t_handler);
      Check(t_handler->getkind() == t_handler_kind);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t p_size) {
  static bool s_ready = Ready();
  if (!s_ready || p_size == 0 || p_size > 1 << 16) return 0;
  ResetGlobals();
  Kyerrorsignored = false;
  Kyparseerrors->clear();

  uint8_t t_options = p_data[0];
  std::vector<char> t_text(p_data + 1, p_data + p_size);
  t_text.push_back('\0');
  Kyexplicitvariables = (t_options & 1) != 0;

  KyHandlerList *t_list = new KyHandlerList();
  bool t_parsed = t_list->parse(nullptr, t_text.data());
  // A script that does not parse says why.
  Check(t_parsed || !Kyparseerrors->isempty());
  if (t_parsed) CheckSearchable(*t_list);
  if ((t_options & 2) != 0) {
    // Parsing again keeps the script locals declared again. (The outcome
    // may differ: the first parse made the globals the script declares.)
    Kypreservevariables = true;
    bool t_again = t_list->parse(nullptr, t_text.data());
    Kypreservevariables = false;
    Check(t_again || !Kyparseerrors->isempty());
    if (t_again) CheckSearchable(*t_list);
  }
  delete t_list;
  Kyexplicitvariables = false;
  Check(Kyparseerrors->getcount() <= 1025);
  return 0;
}
