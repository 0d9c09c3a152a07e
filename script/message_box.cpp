// The message box: where a value put into msg is shown. Without a user
// interface it goes to standard output, ended by a line feed; with one, into
// the first field of the built-in stack "Message Box".
#include <unistd.h>

#include "core/engine_start.h"
#include "core/eval_context.h"
#include "script/debugger.h"
#include "script/global_properties_rows.h"
#include "script/object_model.h"
#include "core/stream.h"

namespace {

void WriteOut(const char *p_bytes, uint32_t p_length) {
  if (Kystdout != nullptr) {
    KyStreamWrite(p_bytes, 1, p_length, Kystdout);
    return;
  }
  while (p_length > 0) {
    ssize_t t_done = write(STDOUT_FILENO, p_bytes, p_length);
    if (t_done <= 0) return;
    p_bytes += t_done;
    p_length -= static_cast<uint32_t>(t_done);
  }
}

KyStack *MessageBoxStack() {
  if (Kymessageboxstack != nullptr) return Kymessageboxstack;
  // The debugger forgets the stack when it is deleted (KyDebugForgetObject).
  Kymessageboxstack = KyScriptObjects().findstack(nullptr, KyStringSliceFromCString("Message Box"));
  return Kymessageboxstack;
}

}  // namespace

void KyMessageBoxPut(KyEvalContext &x_context) {
  KyStringSlice t_text = KyGlobalValueText(x_context);
  if (Kynoui) {
    if (t_text.length == 0) return;
    WriteOut(t_text.chars, t_text.length);
    if (t_text.chars[t_text.length - 1] != '\n') WriteOut("\n", 1);
    return;
  }
  // The build mode never takes the value first in this system. Showing the
  // stack's window (modeless, or in the mode of its style) waits for the
  // window system; the value still reaches its field.
  KyStack *t_stack = MessageBoxStack();
  if (t_stack == nullptr) return;
  KyEvalContext t_value;
  if (!t_value.copyslice(t_text)) return;
  KyScriptObjects().setfirstfieldtext(t_stack, t_value);
}
