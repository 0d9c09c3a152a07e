// KyHandlerSlots: the parameter and local variables of a handler's innermost
// run. The handler owns the record (its address never changes) and swaps
// the arrays as runs begin and end; references to its slots keep a pointer
// to the record and read a slot without asking the handler.
//
// Main thread, script fiber only.
#ifndef KY_SCRIPT_HANDLER_SLOTS_H
#define KY_SCRIPT_HANDLER_SLOTS_H

#include <cstdint>

class KyVariable;

struct KyHandlerSlots {
  // Null while the handler is not running.
  KyVariable **params = nullptr;
  KyVariable **locals = nullptr;
  uint16_t nparams = 0;
  uint16_t nlocals = 0;

  // The variable of a slot, or null when not running or out of range.
  KyVariable *get(uint16_t p_slot, bool p_parameter) const {
    if (p_parameter) return params != nullptr && p_slot < nparams ? params[p_slot] : nullptr;
    return locals != nullptr && p_slot < nlocals ? locals[p_slot] : nullptr;
  }
};

#endif
