// The current tool and what a change of tool brings, and the busy cursor.
//
// Rules kept here:
// - choosing the tool that is already current changes nothing and sends
//   nothing;
// - a tool named by text is found by its first three bytes, so "bro" is
//   browse and "po" names nothing;
// - "newTool" goes to the object whose script chose the tool, last, after
//   every other effect.
//
// Main thread, script fiber only.
#ifndef KY_OBJECTS_TOOLS_H
#define KY_OBJECTS_TOOLS_H

#include <cstdint>

#include "script/global_settings.h"

class KyEvalContext;
class KyStack;

enum : uint16_t { kKyErrorBadTool = 61 };

// Chooses the tool p_index, or for 0 the one the context's text names (the
// name is then put into the context). False after adding 61 at the line and
// column, with the text as token.
bool KyToolSet(KyEvalContext &x_context, uint32_t p_index, uint16_t p_line, uint16_t p_column);

// The script layer's way to KyToolSet.
class KyObjectToolChoice : public KyToolChoice {
 public:
  bool choose(KyEvalContext &x_context, uint32_t p_index, uint16_t p_line, uint16_t p_column) override {
    return KyToolSet(x_context, p_index, p_line, p_column);
  }
};

// The busy cursor, unless lockCursor is set.
void KyCursorBeginBusy(KyStack *p_stack);
void KyCursorEndBusy(KyStack *p_stack);

#endif
