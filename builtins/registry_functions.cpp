// queryRegistry, setRegistry, listRegistry and deleteRegistry over the
// registry store, and the resource functions, which only report "not
// supported".
//
// The registry category is tested before a parameter is evaluated or the
// store is touched, so a script that may not read the registry learns
// nothing from it, not even whether a key exists.
#include "builtins/functions.h"
#include "builtins/query_functions.h"
#include "builtins/statement_classes.h"
#include "core/error_add.h"
#include "core/eval_context.h"
#include "core/memory.h"
#include "core/variable.h"
#include "core/variable_value.h"
#include "script/expression.h"
#include "script/factories.h"
#include "services/files.h"
#include "services/registry.h"
#include "services/security.h"

namespace {

// Copies of evaluated texts, freed with the holder.
class TextCopies {
 public:
  // The context's text as a new C string kept here; null when out of memory.
  const char *take(KyEvalContext &x_context, uint32_t p_index) {
    KyStringSlice t_text = x_context.gettextorempty();
    // The extra byte is for the NUL. A NUL inside the text is copied too, so a reader of the C
    // string sees the text end there.
    char *t_copy = static_cast<char *>(KyMemoryMalloc(t_text.length + 1));
    if (t_copy == nullptr) return nullptr;
    for (uint32_t i = 0; i < t_text.length; i++) t_copy[i] = t_text.chars[i];
    t_copy[t_text.length] = '\0';
    // The holder owns the block from here, so the returned pointer is good only while this
    // TextCopies lives.
    m_texts[p_index].reset(t_copy);
    return t_copy;
  }

 private:
  KyOwnedBlock<char> m_texts[6];
};

class KyRegistryFunction : public KyFunctionParams {
 public:
  explicit KyRegistryFunction(KyFunctionCode p_code) : KyFunctionParams(p_code) {}
  bool eval(KyEvalContext &x_context) override;

 private:
  // Evaluates parameter i into x_context and keeps a copy of its text.
  const char *evaltext(KyEvalContext &x_context, TextCopies &x_copies, uint32_t p_index, uint16_t p_error) {
    const char *t_text = nullptr;
    // The tests run in this order because the copy needs a context that already holds a string. A
    // missing parameter, a failed evaluation, a failed conversion and a failed allocation all
    // leave the pointer null and give the caller's one error.
    if (getparam(p_index) != nullptr && getparam(p_index)->eval(x_context) && x_context.ensurestring())
      t_text = x_copies.take(x_context, p_index);
    if (t_text == nullptr) adderror(p_error);
    return t_text;
  }
  bool query(KyEvalContext &x_context);
  bool set(KyEvalContext &x_context);
};

// The key is not copied: it stays in x_context, which is handed to the store as it is. Nothing
// between the evaluation and that call may write to x_context.
bool KyRegistryFunction::query(KyEvalContext &x_context) {
  if (getparam(0) == nullptr || !getparam(0)->eval(x_context) || !x_context.ensurestring()) {
    adderror(kKyErrorFunctionRegistryKey);
    return false;
  }
  KyVariable *t_variable = nullptr;
  KyVariableValue *t_slot = nullptr;
  if (getparam(1) != nullptr) {
    // The container is resolved in a context of its own, with the same object and handler, so that
    // the key in x_context is not overwritten.
    KyEvalContext t_scratch(x_context.getobject(), x_context.gethandlerlist(), x_context.gethandler());
    if (!getparam(1)->evalcontainer(t_scratch, t_variable, t_slot) || t_slot == nullptr) {
      adderror(kKyErrorFunctionRegistryType);
      return false;
    }
  }
  const char *t_type = nullptr;
  // The type is asked for only when there is a container to put it in. If the pointer comes back
  // null, the container keeps its old value.
  KyRegistryQueryValue(x_context, t_slot != nullptr ? &t_type : nullptr);
  if (t_slot != nullptr && t_type != nullptr) {
    t_slot->setstaticstring(KyStringSliceFromCString(t_type));
    // The type went straight into the slot, not through the variable, so the variable has to be
    // synchronized here.
    if (t_variable != nullptr) {
      KyEvalContext t_notify;
      t_variable->synchronize(t_notify, true);
    }
  }
  return true;
}

bool KyRegistryFunction::set(KyEvalContext &x_context) {
  // All three parameters are evaluated into the same x_context, each replacing the one before, so
  // the type and key must be copied out.
  TextCopies t_copies;
  const char *t_type = nullptr;
  // An absent type is allowed and reaches the store as null; one that is present but fails to
  // evaluate ends the call.
  if (getparam(2) != nullptr &&
      (t_type = evaltext(x_context, t_copies, 2, kKyErrorFunctionRegistryParameter)) == nullptr)
    return false;
  const char *t_key = evaltext(x_context, t_copies, 0, kKyErrorFunctionRegistryParameter);
  if (t_key == nullptr) return false;
  // The value comes last so that x_context still holds it for the store call. Unlike the key, it
  // is not forced to a string here.
  if (getparam(1) == nullptr || !getparam(1)->eval(x_context)) {
    adderror(kKyErrorFunctionRegistryParameter);
    return false;
  }
  KyRegistrySetValue(t_key, x_context, t_type);
  return true;
}

bool KyRegistryFunction::eval(KyEvalContext &x_context) {
  // Setting and deleting need the write category, querying and listing the read one.
  bool t_writes = m_code == kKyFunctionSetRegistry || m_code == kKyFunctionDeleteRegistry;
  if (!KySecureModeIsAllowed(t_writes ? kKySecurityRegistryWrite : kKySecurityRegistryRead)) {
    adderror(kKyErrorFunctionRegistryDisallowed);
    return false;
  }
  switch (m_code) {
    case kKyFunctionQueryRegistry:
      return query(x_context);
    case kKyFunctionSetRegistry:
      return set(x_context);
    case kKyFunctionListRegistry:
    case kKyFunctionDeleteRegistry: {
      TextCopies t_copies;
      const char *t_key = evaltext(x_context, t_copies, 0, kKyErrorFunctionRegistryParameter);
      if (t_key == nullptr) return false;
      // Listing takes its key from x_context, where evaltext left the text; deleting gets the
      // copy, with x_context passed alongside.
      if (m_code == kKyFunctionListRegistry)
        KyRegistryListKeys(x_context);
      else
        KyRegistryDeleteKey(t_key, x_context);
      return true;
    }
    default:
      return KyFunction::eval(x_context);
  }
}

// copyResource, deleteResource, getResource, getResources, setResource.
class KyResourceFunction : public KyFunctionParams {
 public:
  explicit KyResourceFunction(KyFunctionCode p_code) : KyFunctionParams(p_code) {}
  bool eval(KyEvalContext &x_context) override {
    if (!KySecureModeCanAccessDisk()) {
      adderror(kKyErrorFunctionDiskDisallowed);
      return false;
    }
    TextCopies t_copies;
    // Omitted parameters stay null and are passed on that way, except the sixth of setResource.
    const char *t_texts[6] = {};
    for (uint32_t i = 0; i < getcount(); i++) {
      if (getparam(i) == nullptr) continue;
      // Each evaluation reuses x_context, so every text is copied before the next one replaces it.
      if (!getparam(i)->eval(x_context) || !x_context.ensurestring() ||
          (t_texts[i] = t_copies.take(x_context, i)) == nullptr) {
        adderror(kKyErrorFunctionResourceParameter);
        return false;
      }
    }
    // The type is the second text, except for copyResource (third); it is
    // four characters exactly (getResources does not test it).
    uint32_t t_type = m_code == kKyFunctionCopyResource ? 2 : 1;
    // With copyResource the text at index 2 is tested, otherwise index 1. "TEXT" measures 4 and
    // passes, "TEX" measures 3 and fails, and a missing type fails before it is measured.
    bool t_bad = m_code != kKyFunctionGetResources && (t_texts[t_type] == nullptr || strlen4(t_texts[t_type]) != 4);
    if (m_code == kKyFunctionSetResource && *t_texts[2] == '\0' && *t_texts[3] == '\0') t_bad = true;
    if (t_bad) {
      adderror(kKyErrorFunctionResourceParameter);
      return false;
    }
    // The context still holds the last parameter's text. Clearing it keeps that text from becoming
    // the result of a call that is given no context to fill.
    x_context.clear();
    switch (m_code) {
      case kKyFunctionCopyResource:
        KySystemCopyResource(t_texts[0], t_texts[1], t_texts[2], t_texts[3], t_texts[4]);
        break;
      case kKyFunctionDeleteResource:
        KySystemDeleteResource(t_texts[0], t_texts[1], t_texts[2]);
        break;
      case kKyFunctionGetResource:
        KySystemGetResource(t_texts[0], t_texts[1], t_texts[2], x_context);
        break;
      case kKyFunctionGetResources: {
        // The list block is owned here and freed on return. A null list leaves the cleared context
        // as the result, and the function still succeeds.
        KyOwnedBlock<char> t_list(KySystemListResources(t_texts[0], t_texts[1]));
        if (t_list != nullptr) return x_context.copycstring(t_list.get());
        break;
      }
      case kKyFunctionSetResource:
        KySystemSetResource(t_texts[0], t_texts[1], t_texts[2], t_texts[3], t_texts[4],
                            KyStringSliceFromCString(t_texts[5] != nullptr ? t_texts[5] : ""));
        break;
      default:
        break;
    }
    return true;
  }

 private:
  // Lengths past four do not matter.
  static uint32_t strlen4(const char *p_text) {
    // Stops at 5, so a longer text measures 5 and no more of it is read; that is enough to tell it
    // from exactly four.
    uint32_t t_length = 0;
    while (t_length < 5 && p_text[t_length] != '\0') t_length++;
    return t_length;
  }
};

}  // namespace

// Several codes share one class, whose eval picks the work by m_code, so a new code needs both a
// line here and a case there.
void KyRegistryFunctionsRegister() {
  KyRegisterFunction(kKyFunctionQueryRegistry, KyFunctionMake<KyRegistryFunction>);
  KyRegisterFunction(kKyFunctionSetRegistry, KyFunctionMake<KyRegistryFunction>);
  KyRegisterFunction(kKyFunctionListRegistry, KyFunctionMake<KyRegistryFunction>);
  KyRegisterFunction(kKyFunctionDeleteRegistry, KyFunctionMake<KyRegistryFunction>);
  KyRegisterFunction(kKyFunctionCopyResource, KyFunctionMake<KyResourceFunction>);
  KyRegisterFunction(kKyFunctionDeleteResource, KyFunctionMake<KyResourceFunction>);
  KyRegisterFunction(kKyFunctionGetResource, KyFunctionMake<KyResourceFunction>);
  KyRegisterFunction(kKyFunctionGetResources, KyFunctionMake<KyResourceFunction>);
  KyRegisterFunction(kKyFunctionSetResource, KyFunctionMake<KyResourceFunction>);
}
