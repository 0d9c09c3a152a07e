// The callback table form of plug-in libraries: handlers take C strings and
// answer one; the library reaches the engine through Kyexternalcallbacks.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <memory>

#include "core/cstring.h"
#include "core/error_add.h"
#include "core/eval_context.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/pending.h"
#include "core/scoped_restore.h"
#include "core/screen.h"
#include "core/seam.h"
#include "core/variable.h"
#include "core/variable_value.h"
#include "graphics/affine_transform.h"
#include "include/ky_external.h"
#include "objects/card.h"
#include "objects/control.h"
#include "objects/dispatcher.h"
#include "objects/externals.h"
#include "objects/libraries.h"
#include "objects/object.h"
#include "objects/stack.h"
#include "objects/stack_view.h"
#include "script/debug_state.h"
#include "script/expression.h"
#include "script/keyword_codes.h"
#include "script/object_text.h"
#include "script/variable_expression.h"
#include "services/security.h"
#include "services/sockets.h"

namespace {

// Texts handed to the library: NUL-terminated copies it frees with
// EngineFree.
char *CopyOut(const KyStringSlice &p_text) {
  char *t_copy = nullptr;
  if (!KyMemoryAllocate(p_text.length + 1, reinterpret_cast<void *&>(t_copy))) return nullptr;
  memcpy(t_copy, p_text.chars, p_text.length);
  t_copy[p_text.length] = '\0';
  return t_copy;
}

// Handed to the library by prepare, so that blocks made by CopyOut go back to the allocator they
// came from.
void EngineFree(void *p_block) { KyMemoryFree(p_block); }

// A null argument counts as the empty text, so callbacks can pass the result to strlen and the
// name lookups untested.
const char *Text(const void *p_argument) {
  return p_argument != nullptr ? static_cast<const char *>(p_argument) : "";
}

char *Done(int *r_status, int p_status, char *p_answer = nullptr) {
  if (r_status != nullptr) *r_status = p_status;
  return p_answer;
}

// A script run's outcome as a callback status.
int ScriptStatus(KyExecStatus p_status) {
  if (p_status == kKyExecStatusNormal) return kKyXStatusDone;
  return p_status == kKyExecStatusError ? kKyXStatusFailed : kKyXStatusEnded;
}

char *SendCardMessage(const void *p_text, const void *, const void *, int *r_status) {
  // The text runs as a script in the current card of the default stack; without a default stack or
  // card the call fails before anything runs.
  KyObject *t_card = Kydefaultstack != nullptr ? Kydefaultstack->getcurrentcard() : nullptr;
  if (t_card == nullptr) return Done(r_status, kKyXStatusFailed);
  const char *t_text = Text(p_text);
  // The debugger does not trace what a plug-in runs.
  KyScopedRestore<bool> t_tracing(Kytracing, false);
  return Done(r_status, ScriptStatus(t_card->doscript(KyStringSliceMake(t_text, strlen(t_text)))));
}

// The library's value is passed on unread as the second argument. No status is written, so the
// caller's status variable keeps what it had.
char *ScheduleIdle(const void *p_value, const void *, const void *, int *) {
  if (Kydefaultstack != nullptr) Kydefaultstack->setidlecallback(nullptr, const_cast<void *>(p_value));
  return nullptr;
}

char *SetIdleRate(const void *p_rate, const void *, const void *, int *) {
  // The pointer itself carries the number and is not an address: an argument with the value 200
  // sets the rate to 200. Only the low 32 bits are kept.
  Kyidlerate = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p_rate));
  return nullptr;
}

// A value's text as a copy for the library (numbers formatted).
char *ContextText(KyEvalContext &x_context) {
  // A number is turned into text in x_context itself, which is why callers pass a context they
  // have no further use for.
  if (x_context.getformat() == kKyValueFormatNumber && !x_context.numtostring()) return nullptr;
  return CopyOut(x_context.gettextorempty());
}

char *EvalExpression(const void *p_text, const void *, const void *, int *r_status) {
  // Needs a running plug-in handler whose caller has a script handler, since that handler
  // evaluates the expression. Outside such a call this fails.
  KyEvalContext *t_caller = Kyexternalexecpoint;
  if (t_caller == nullptr || t_caller->gethandler() == nullptr) return Done(r_status, kKyXStatusFailed);
  KyEvalContext t_context;
  t_context.freshfrom(*t_caller);
  if (!t_context.copycstring(Text(p_text)) || !t_caller->gethandler()->evalexpression(t_context))
    return Done(r_status, kKyXStatusFailed);
  return Done(r_status, kKyXStatusDone, ContextText(t_context));
}

char *GetGlobal(const void *p_name, const void *, const void *, int *r_status) {
  // Works without a calling handler, as globals are found by name alone. A name that has no global
  // yet is a failure here, and none is made; SetGlobal makes it.
  KyVariable *t_global = KyVariableFindGlobalWithCString(Text(p_name));
  if (t_global == nullptr) return Done(r_status, kKyXStatusFailed);
  KyEvalContext t_context;
  if (!t_global->getvalue().fetch(t_context, false)) return Done(r_status, kKyXStatusFailed);
  return Done(r_status, kKyXStatusDone, ContextText(t_context));
}

char *SetGlobal(const void *p_name, const void *p_value, const void *, int *r_status) {
  KyVariable *t_global = nullptr;
  if (!KyVariableEnsureGlobalWithCString(Text(p_name), t_global)) return Done(r_status, kKyXStatusFailed);
  const char *t_value = Text(p_value);
  KyEvalContext t_context;
  t_context.setstaticcstring(t_value);
  return Done(r_status, t_global->setvalue(t_context, true) ? kKyXStatusDone : kKyXStatusFailed);
}

// The card flag: "true" card controls, "false" background ones, else either.
uint32_t Qualifier(const void *p_flag) {
  if (p_flag == nullptr) return kKyCardQualifierNone;
  // The comparison is exact: "TRUE" or "1" falls through to either kind of control.
  if (strcmp(static_cast<const char *>(p_flag), "true") == 0) return kKyCardQualifierCard;
  if (strcmp(static_cast<const char *>(p_flag), "false") == 0) return kKyCardQualifierBackground;
  return kKyCardQualifierNone;
}

enum : uint32_t { kChunkById = 27, kChunkByNameOrNumber = 28 };

// Searches only the default stack's current card, whatever object the calling script belongs to.
// Null means no stack, no card or no such control, which callers report as failed.
KyControl *FindControl(const void *p_which, const void *p_flag, uint32_t p_type, bool p_by_id) {
  KyObject *t_card = Kydefaultstack != nullptr ? Kydefaultstack->getcurrentcard() : nullptr;
  if (t_card == nullptr) return nullptr;
  const char *t_which = Text(p_which);
  return static_cast<KyCard *>(t_card)->getchild(p_by_id ? kChunkById : kChunkByNameOrNumber,
                                                 KyStringSliceMake(t_which, strlen(t_which)), p_type,
                                                 Qualifier(p_flag));
}

char *GetField(const void *p_which, const void *p_flag, bool p_by_id, int *r_status) {
  KyControl *t_field = FindControl(p_which, p_flag, kKyObjectTypeField, p_by_id);
  KyEvalContext t_context;
  if (t_field == nullptr || t_field->getprop(0, kKyPropertyText, t_context, false) != kKyExecStatusNormal)
    return Done(r_status, kKyXStatusFailed);
  return Done(r_status, kKyXStatusDone, ContextText(t_context));
}

char *GetFieldByName(const void *a, const void *b, const void *, int *s) { return GetField(a, b, false, s); }
char *GetFieldById(const void *a, const void *b, const void *, int *s) { return GetField(a, b, true, s); }

char *SetField(const void *p_which, const void *p_flag, const void *p_text, bool p_by_id, int *r_status) {
  KyControl *t_field = FindControl(p_which, p_flag, kKyObjectTypeField, p_by_id);
  if (t_field == nullptr) return Done(r_status, kKyXStatusFailed);
  KyEvalContext t_context;
  t_context.setstaticcstring(Text(p_text));
  return Done(r_status, t_field->setprop(0, kKyPropertyText, t_context, false) == kKyExecStatusNormal
                            ? kKyXStatusDone
                            : kKyXStatusFailed);
}

char *SetFieldByName(const void *a, const void *b, const void *c, int *s) { return SetField(a, b, c, false, s); }
char *SetFieldById(const void *a, const void *b, const void *c, int *s) { return SetField(a, b, c, true, s); }

char *ShowImage(const void *p_which, const void *p_flag, bool p_by_id, int *r_status) {
  KyControl *t_image = FindControl(p_which, p_flag, kKyObjectTypeImage, p_by_id);
  if (t_image == nullptr) return Done(r_status, kKyXStatusFailed);
  t_image->invalidateall();
  return Done(r_status, kKyXStatusDone);
}

char *ShowImageByName(const void *a, const void *b, const void *, int *s) { return ShowImage(a, b, false, s); }

// A text beginning with a digit is an image id on the card; any other is an
// object reference that must name an image.
char *ShowImageById(const void *p_which, const void *p_flag, const void *, int *r_status) {
  // "1023" goes to ShowImage as an id, with the card flag; "image 3" is resolved by
  // KyObjectFromText, and there the flag plays no part.
  const char *t_text = Text(p_which);
  if (*t_text >= '0' && *t_text <= '9') return ShowImage(p_which, p_flag, true, r_status);
  KyObject *t_card = Kydefaultstack != nullptr ? Kydefaultstack->getcurrentcard() : nullptr;
  KyEvalContext t_context(t_card, nullptr, nullptr);
  // Without a running plug-in handler, in a wait callback for example, the reference is resolved
  // from the card alone.
  if (Kyexternalexecpoint != nullptr) t_context.freshfrom(*Kyexternalexecpoint);
  KyObject *t_object = KyObjectFromText(t_context, KyStringSliceMake(t_text, static_cast<uint32_t>(strlen(t_text))));
  // The text can name an object of another type, and only an image may go on to the cast.
  if (t_object == nullptr || t_object->gettype() != kKyObjectTypeImage) return Done(r_status, kKyXStatusFailed);
  static_cast<KyControl *>(t_object)->invalidateall();
  return Done(r_status, kKyXStatusDone);
}

// A variable of the calling handler; null when none calls or it is not
// found.
std::unique_ptr<KyVariableExpression> FindVariable(const void *p_name) {
  // The caller owns the reference. The name is needed only for the search and is released on both
  // outcomes; a failed search also drops whatever it left in t_reference.
  std::unique_ptr<KyVariableExpression> t_reference;
  KyName *t_name = nullptr;
  if (Kyexternalexecpoint == nullptr || !KyNameCreateWithCString(Text(p_name), t_name)) return nullptr;
  if (!Kyexternalexecpoint->findvariable(t_name, t_reference)) t_reference.reset();
  KyNameRelease(t_name);
  return t_reference;
}

// The value of a variable of the calling handler, with its variable.
KyVariableValue *FindValue(const void *p_name, KyVariable *&r_variable) {
  // Gives direct access to the stored value, for callbacks that read or change it in place. A
  // non-null result also means that Kyexternalexecpoint and r_variable are set, which callers rely
  // on without testing either.
  std::unique_ptr<KyVariableExpression> t_reference = FindVariable(p_name);
  if (t_reference == nullptr) return nullptr;
  KyEvalContext t_context;
  t_context.freshfrom(*Kyexternalexecpoint);
  KyVariableValue *t_value = nullptr;
  r_variable = nullptr;
  if (!t_reference->evalcontainer(t_context, r_variable, t_value)) return nullptr;
  // A container without a variable is refused, because the setters call synchronize on r_variable.
  return r_variable != nullptr ? t_value : nullptr;
}

char *GetVariable(const void *p_name, const void *, const void *, int *r_status) {
  std::unique_ptr<KyVariableExpression> t_reference = FindVariable(p_name);
  if (t_reference == nullptr) return Done(r_status, kKyXStatusFailed);
  KyEvalContext t_context;
  t_context.freshfrom(*Kyexternalexecpoint);
  if (!t_reference->eval(t_context)) return Done(r_status, kKyXStatusFailed);
  return Done(r_status, kKyXStatusDone, ContextText(t_context));
}

char *SetVariable(const void *p_name, const void *p_value, const void *, int *r_status) {
  std::unique_ptr<KyVariableExpression> t_reference = FindVariable(p_name);
  if (t_reference == nullptr) return Done(r_status, kKyXStatusFailed);
  KyEvalContext t_context;
  t_context.freshfrom(*Kyexternalexecpoint);
  t_context.setstaticcstring(Text(p_value));
  return Done(r_status, t_reference->set(t_context, false) ? kKyXStatusDone : kKyXStatusFailed);
}

bool HasKey(const void *p_key) { return p_key != nullptr && *static_cast<const char *>(p_key) != '\0'; }

// A value's text in place, for a view: a number gets its text kept beside it.
bool ViewOf(KyVariableValue &x_value, KyXView &r_view) {
  // An array has no single text, so its view is empty and still counts as a success.
  if (x_value.isarray()) {
    r_view = KyXView{"", 0};
    return true;
  }
  // The number is converted inside the variable's own value, so the text has a place to stay after
  // the return. This needs Kyexternalexecpoint, which is set when the value came from FindValue.
  if (x_value.getformat() == kKyValueFormatNumber && !x_value.tostring(*Kyexternalexecpoint)) return false;
  KyStringSlice t_text = x_value.isempty() ? KyStringSliceMake("", 0) : x_value.getstring();
  // The view points into the value and is no copy: the library must not free it with EngineFree,
  // and it holds only until the value changes. Its length, not a NUL, ends the text.
  r_view = KyXView{t_text.chars, static_cast<int32_t>(t_text.length)};
  return true;
}

char *GetVariableElement(const void *p_name, const void *p_key, const void *p_view, int *r_status) {
  KyVariable *t_variable = nullptr;
  KyVariableValue *t_value = FindValue(p_name, t_variable);
  if (t_value == nullptr || p_view == nullptr) return Done(r_status, kKyXStatusFailed);
  KyXView &t_view = *static_cast<KyXView *>(const_cast<void *>(p_view));
  if (HasKey(p_key)) {
    const char *t_key = static_cast<const char *>(p_key);
    KyVariableValue *t_element = nullptr;
    if (!t_value->isarray() ||
        !t_value->lookupelement(*Kyexternalexecpoint, KyStringSliceMake(t_key, strlen(t_key)), t_element) ||
        t_element == nullptr)
      return Done(r_status, kKyXStatusFailed);
    t_value = t_element;
  }
  return Done(r_status, ViewOf(*t_value, t_view) ? kKyXStatusDone : kKyXStatusFailed);
}

char *SetVariableElement(const void *p_name, const void *p_key, const void *p_view, int *r_status) {
  KyVariable *t_variable = nullptr;
  KyVariableValue *t_value = FindValue(p_name, t_variable);
  if (t_value == nullptr || p_view == nullptr) return Done(r_status, kKyXStatusFailed);
  const KyXView &t_view = *static_cast<const KyXView *>(p_view);
  KyEvalContext t_context;
  t_context.freshfrom(*Kyexternalexecpoint);
  // A negative length counts as 0: a view of length -1 stores an empty text.
  t_context.setstaticchars(t_view.buffer, t_view.length > 0 ? static_cast<uint32_t>(t_view.length) : 0);
  bool t_stored;
  if (HasKey(p_key)) {
    const char *t_key = static_cast<const char *>(p_key);
    t_stored = t_value->storeelement(t_context, KyStringSliceMake(t_key, strlen(t_key)));
  } else {
    t_stored = t_value->store(t_context);
  }
  // The stored value was changed directly, not through the variable, so the variable is told;
  // after a failed store it is not.
  if (t_stored) t_variable->synchronize(*Kyexternalexecpoint, true);
  return Done(r_status, t_stored ? kKyXStatusDone : kKyXStatusFailed);
}

char *GetArray(const void *p_name, const void *, const void *p_record, int *r_status) {
  KyVariable *t_variable = nullptr;
  KyVariableValue *t_value = FindValue(p_name, t_variable);
  if (t_value == nullptr || p_record == nullptr) return Done(r_status, kKyXStatusFailed);
  KyXArray &t_record = *static_cast<KyXArray *>(const_cast<void *>(p_record));
  KyArray *t_array = t_value->getarray();
  if (t_array == nullptr) return Done(r_status, kKyXStatusDone);
  uint32_t t_count = t_array->getcount();
  // Two calls fetch a whole array. With 5 elements, a count of 0 is answered with 5 and fills
  // nothing; the second call then passes room for that many. A count of 3 gets the first 3
  // elements, and 8 is cut to 5.
  if (t_record.count <= 0) {
    t_record.count = static_cast<int32_t>(t_count);
    return Done(r_status, kKyXStatusDone);
  }
  if (static_cast<uint32_t>(t_record.count) > t_count) t_record.count = static_cast<int32_t>(t_count);
  KyArrayEntry *t_entry = nullptr;
  for (int32_t i = 0; i < t_record.count; i++) {
    // Passing null starts the walk, and each later call goes on from the entry before. The order
    // is the array's own bucket order, so keys 1, 2, 3 need not come in sequence.
    t_entry = t_array->nextbucket(t_entry);
    if (t_entry == nullptr) {
      t_record.count = i;
      break;
    }
    // Keys, like the views of the values, point into the array and are no copies. Either list may
    // be null when the library wants only the other.
    if (t_record.keys != nullptr) t_record.keys[i] = t_entry->getkeychars();
    if (t_record.values != nullptr && !ViewOf(t_entry->value, t_record.values[i]))
      return Done(r_status, kKyXStatusFailed);
  }
  return Done(r_status, kKyXStatusDone);
}

char *SetArray(const void *p_name, const void *, const void *p_record, int *r_status) {
  KyVariable *t_variable = nullptr;
  KyVariableValue *t_value = FindValue(p_name, t_variable);
  if (t_value == nullptr || p_record == nullptr) return Done(r_status, kKyXStatusFailed);
  const KyXArray &t_record = *static_cast<const KyXArray *>(p_record);
  // Old elements go first, so the record replaces the array rather than adding to it; a count of 0
  // leaves the variable empty.
  t_value->clear();
  for (int32_t i = 0; i < t_record.count; i++) {
    KyEvalContext t_element;
    t_element.freshfrom(*Kyexternalexecpoint);
    if (t_record.values != nullptr)
      t_element.setstaticchars(t_record.values[i].buffer,
                               t_record.values[i].length > 0 ? static_cast<uint32_t>(t_record.values[i].length) : 0);
    char t_number[16];
    const char *t_key = t_record.keys != nullptr ? t_record.keys[i] : nullptr;
    // Missing keys become the 1-based position: the first element is stored under "1", the second
    // under "2". Sixteen bytes hold the largest int, 10 digits and a NUL.
    if (t_key == nullptr) {
      snprintf(t_number, sizeof(t_number), "%d", i + 1);
      t_key = t_number;
    }
    if (!t_value->storeelement(t_element, KyStringSliceMake(t_key, strlen(t_key))))
      return Done(r_status, kKyXStatusFailed);
  }
  t_variable->synchronize(*Kyexternalexecpoint, true);
  return Done(r_status, kKyXStatusDone);
}

// Wait callbacks are registered through the screen's own list.
char *AddWaitCallback(const void *p_function, const void *p_data, const void *p_handle, int *r_status) {
  KyWaitCallback *t_node = nullptr;
  if (Kyscreen == nullptr || p_function == nullptr ||
      !Kyscreen->addwaitcallback(reinterpret_cast<KyWaitCallbackFunction>(const_cast<void *>(p_function)),
                                 const_cast<void *>(p_data), t_node))
    return Done(r_status, kKyXStatusFailed);
  // The list node doubles as the handle that RemoveWaitCallback takes. A library that passes no
  // address is registered all the same, but has no handle to remove the callback with.
  if (p_handle != nullptr) *static_cast<void **>(const_cast<void *>(p_handle)) = t_node;
  return Done(r_status, kKyXStatusDone);
}

char *RemoveWaitCallback(const void *p_handle, const void *, const void *, int *r_status) {
  if (Kyscreen != nullptr && p_handle != nullptr)
    Kyscreen->removewaitcallback(static_cast<KyWaitCallback *>(const_cast<void *>(p_handle)));
  return Done(r_status, kKyXStatusDone);
}

char *Wait(const void *, const void *, const void *, int *r_status) {
  if (Kyscreen != nullptr) Kyscreen->wait(60.0, true, true);
  return Done(r_status, kKyXStatusDone);
}

// Rectangles of a stack window's contents and of the screen.
char *ConvertRect(const void *p_window, const void *p_rect, bool p_to_screen, int *r_status) {
  KyStack *t_stack = Kydispatcher != nullptr && Kyscreen != nullptr
                         ? Kydispatcher->findstackbywindow(reinterpret_cast<uintptr_t>(p_window))
                         : nullptr;
  if (t_stack == nullptr || p_rect == nullptr) return Done(r_status, kKyXStatusFailed);
  KyXRect &t_rect = *static_cast<KyXRect *>(const_cast<void *>(p_rect));
  // The engine's rectangles have 16 bits per field, so x and y have to lie in -32768..32767 and
  // the sizes in 0..65535 to come through unchanged.
  KyRectangle t_in{static_cast<int16_t>(t_rect.x), static_cast<int16_t>(t_rect.y),
                   static_cast<uint16_t>(t_rect.width), static_cast<uint16_t>(t_rect.height)};
  KyGfxAffineTransform t_view = t_stack->getviewtransform();
  // The two directions undo each other, so the steps run in opposite order: to the screen, the
  // stack's view transform and then logical to screen; back, screen to logical and then the
  // inverse transform.
  KyRectangle t_out = p_to_screen ? Kyscreen->logicaltoscreenrect(KyRectangleApplyTransform(t_in, t_view))
                                  : KyRectangleApplyTransform(Kyscreen->screentologicalrect(t_in),
                                                              KyGfxAffineTransformInvert(t_view));
  t_rect = KyXRect{t_out.x, t_out.y, t_out.width, t_out.height};
  return Done(r_status, kKyXStatusDone);
}

char *StackToScreenRect(const void *a, const void *b, const void *, int *s) { return ConvertRect(a, b, true, s); }
char *ScreenToStackRect(const void *a, const void *b, const void *, int *s) { return ConvertRect(a, b, false, s); }

char *LoadLibrary(const void *p_name, const void *p_handle, const void *, int *r_status) {
  void *t_module = KyLibraryLoad(Text(p_name));
  if (t_module == nullptr || p_handle == nullptr) return Done(r_status, kKyXStatusFailed);
  *static_cast<void **>(const_cast<void *>(p_handle)) = t_module;
  return Done(r_status, kKyXStatusDone);
}

char *FreeLibrary(const void *p_handle, const void *, const void *, int *r_status) {
  KyLibraryUnload(const_cast<void *>(p_handle));
  return Done(r_status, kKyXStatusDone);
}

char *GetSymbol(const void *p_handle, const void *p_name, const void *p_address, int *r_status) {
  void *t_address = KyLibraryGetSymbol(const_cast<void *>(p_handle), Text(p_name));
  if (t_address == nullptr || p_address == nullptr) return Done(r_status, kKyXStatusFailed);
  *static_cast<void **>(const_cast<void *>(p_address)) = t_address;
  return Done(r_status, kKyXStatusDone);
}

// The table the library is given; its numbering is the library's contract.
const KyXCallback Kyexternalcallbacks[kKyXCallbackCount] = {
    ScheduleIdle,       nullptr,            SetIdleRate,        SendCardMessage,    SendCardMessage,
    EvalExpression,     GetGlobal,          SetGlobal,          GetFieldByName,     GetFieldByName,
    GetFieldById,       SetFieldByName,     SetFieldByName,     SetFieldById,       ShowImageByName,
    ShowImageByName,    ShowImageById,      GetVariable,        SetVariable,        GetVariableElement,
    SetVariableElement, GetArray,           SetArray,           AddWaitCallback,    RemoveWaitCallback,
    Wait,               StackToScreenRect,  ScreenToStackRect,  nullptr,            nullptr,
    nullptr,            nullptr,            nullptr,            nullptr,            nullptr,
    nullptr,            nullptr,            nullptr,            nullptr,            nullptr,
    nullptr,            nullptr,            nullptr,            nullptr,            nullptr,
    nullptr,            nullptr,            nullptr,            nullptr,            nullptr,
    nullptr,            LoadLibrary,        FreeLibrary,        GetSymbol,          nullptr,
};

bool CanAccessDisk() { return KySecureModeCanAccessDisk(); }
// With network access as a whole allowed the host is not looked at, and even null is answered
// true. Otherwise the socket services decide for the one host, and null is refused.
bool CanAccessHost(const char *p_host) {
  return KySecureModeCanAccessNetwork() || (p_host != nullptr && KySeam<KySocketServices>().canaccesshost(p_host));
}
// Everything: no category is disallowed.
bool CanDoAnything() {
  for (uint32_t i = 0; i < kKySecurityCategoryCount; i++)
    if (!KySecureModeIsAllowed(static_cast<KySecurityCategory>(i))) return false;
  return true;
}

// Static storage lets the library keep the address prepare gives it for as long as it is loaded.
const KyXSecurity Kyexternalsecurity = {CanAccessDisk, CanAccessHost, CanDoAnything};

// A plug-in whose handlers are the rows of a table inside the library. The name, table and free
// function are the library's own and are filled in by prepare; nothing here frees them, and they
// hold as long as the module is open. A row's position in the table is the handler index used
// throughout.
class KyExternalV0 : public KyExternal {
 public:
  explicit KyExternalV0(void *p_module)
      : KyExternal(p_module), m_name(nullptr), m_table(nullptr), m_free(nullptr), m_shutdown(nullptr) {}

  const char *getname() const override { return m_name != nullptr ? m_name : ""; }
  uint32_t gethandlertype(uint32_t p_index) const override {
    // Only the first letter counts, and just 'C' makes a command; a row without a type is listed
    // as a function.
    return m_table[p_index].type != nullptr && m_table[p_index].type[0] == 'C' ? kKyExternalCommand
                                                                               : kKyExternalFunction;
  }
  bool listhandlers(KyExternalHandlerVisitor &p_visitor) const override {
    // The table carries no count: a row with a null or empty name ends it. The position i is
    // handed on as the index that handle later gets back.
    for (uint32_t i = 0; m_table != nullptr && m_table[i].name != nullptr && m_table[i].name[0] != '\0'; i++)
      if (!p_visitor.visit(gethandlertype(i), m_table[i].name, i)) return false;
    return true;
  }
  KyExecStatus handle(KyObject *p_target, KyHandlerKind p_kind, uint32_t p_index,
                      KyParameter *p_parameters) override;
  bool prepare() override;
  bool initialize() override { return true; }
  void finalize() override {
    if (m_shutdown != nullptr) m_shutdown();
  }

 private:
  const char *m_name;
  KyXHandlerRow *m_table;
  KyXFree m_free;
  KyXShutdown m_shutdown;
};

template <typename T>
T Entry(void *p_module, const char *p_name) {
  return reinterpret_cast<T>(dlsym(p_module, p_name));
}

bool KyExternalV0::prepare() {
  void *t_module = getmodule();
  // This comes before getXtable, so the library knows the version by the time it gives its table.
  if (auto t_version = Entry<KyXSetInterfaceVersion>(t_module, "setExternalInterfaceVersion")) t_version(3);
  // Called untested: KyExternalLoad chooses this form only after finding this export.
  KyXGetTable t_get = Entry<KyXGetTable>(t_module, "getXtable");
  // Each side frees its own memory: the library returns the engine's copies through EngineFree,
  // and the engine returns handler results through m_free, which the library supplies.
  t_get(Kyexternalcallbacks, EngineFree, &m_name, &m_table, &m_free);
  // Without a table there is nothing to answer; the library is refused.
  if (m_table == nullptr) return false;
  if (auto t_configure = Entry<KyXConfigureSecurity>(t_module, "configureSecurity")) t_configure(&Kyexternalsecurity);
  m_shutdown = Entry<KyXShutdown>(t_module, "shutdownXtable");
  return true;
}

// The argument strings of one call, freed with it; a short list stays in
// place.
class ArgumentStrings {
 public:
  // m_inline stays unset until make; a count of 0 keeps the destructor from reading it.
  ArgumentStrings() : m_strings(m_inline), m_count(0) {}
  ~ArgumentStrings() {
    for (uint32_t i = 0; i < m_count; i++) KyMemoryFree(m_strings[i]);
    if (m_strings != m_inline) KyMemoryFree(m_strings);
  }
  ArgumentStrings(const ArgumentStrings &) = delete;
  ArgumentStrings &operator=(const ArgumentStrings &) = delete;

  bool make(KyParameter *p_parameters) {
    uint32_t t_count = 0;
    for (KyParameter *t_p = p_parameters; t_p != nullptr; t_p = t_p->getnext()) t_count++;
    // One slot is kept for the closing null: 7 arguments and the null fill the 8 places, while 8
    // arguments need 9 and get a block. m_strings changes only after the allocation succeeded, so
    // the destructor does not free a block that was not made.
    if (t_count >= kInline) {
      void *t_block = nullptr;
      if (!KyMemoryNewArray(t_count + 1, sizeof(char *), t_block)) return false;
      m_strings = static_cast<char **>(t_block);
    }
    m_strings[0] = nullptr;
    for (KyParameter *t_p = p_parameters; t_p != nullptr; t_p = t_p->getnext()) {
      KyEvalContext t_context;
      // Arguments are evaluated in list order, and a failure ends the call. The strings made so
      // far are counted in m_count and go with the destructor.
      if (!t_p->eval(t_context)) return false;
      char *t_text = ContextText(t_context);
      if (t_text == nullptr) return false;
      m_strings[m_count++] = t_text;
      m_strings[m_count] = nullptr;
    }
    return true;
  }
  char **get() const { return m_strings; }
  int count() const { return static_cast<int>(m_count); }

 private:
  enum : uint32_t { kInline = 8 };
  char *m_inline[kInline];
  char **m_strings;
  uint32_t m_count;
};

KyExecStatus KyExternalV0::handle(KyObject *, KyHandlerKind p_kind, uint32_t p_index, KyParameter *p_parameters) {
  const KyXHandlerRow &t_row = m_table[p_index];
  // A command row called as a function, or the reverse, is not handled. That is settled before the
  // arguments are evaluated, so a mismatch has no side effects from them.
  char t_wanted = p_kind == kKyHandlerKindFunction ? 'F' : 'C';
  if (t_row.type == nullptr || t_row.type[0] != t_wanted || t_row.handler == nullptr) return kKyExecStatusNotHandled;

  ArgumentStrings t_arguments;
  if (!t_arguments.make(p_parameters)) return kKyExecStatusError;
  char *t_result = nullptr;
  int t_pass = 0;
  int t_error = 0;
  {
    // The scope covers just the handler: arguments are evaluated before the caller's context is
    // set, and the previous one is back before the result is looked at.
    KyExternalCallScope t_scope;
    t_row.handler(t_arguments.get(), t_arguments.count(), &t_result, &t_pass, &t_error);
  }
  const char *t_text = t_result != nullptr ? t_result : "";
  KyStringSlice t_slice = KyStringSliceMake(t_text, strlen(t_text));
  KyExecStatus t_status;
  // An error outranks a pass. The handler's text, empty when it gave none, becomes the error's
  // token, and Kyresult is left alone on this path.
  if (t_error != 0) {
    KyExecErrorAdd(kKyErrorExternalHandler, 0, 0, t_slice);
    t_status = kKyExecStatusError;
  } else {
    if (Kyresult != nullptr) {
      if (t_result != nullptr)
        Kyresult->getvalue().setstring(t_slice);
      else
        Kyresult->clear();
    }
    t_status = t_pass != 0 ? kKyExecStatusPass : kKyExecStatusNormal;
  }
  // t_slice points into t_result, so the block goes back only after its last use here, on the
  // error path too.
  if (t_result != nullptr && m_free != nullptr) m_free(t_result);
  return t_status;
}

}  // namespace

// Null when memory runs out; KyExternalLoad then closes the module.
KyExternal *KyExternalCreateCallbackTableForm(void *p_module) { return new (std::nothrow) KyExternalV0(p_module); }
