// Custom property sets of an object. See custom_properties.h for the rules
// and the stored forms.
//
// Rules enforced here beyond the header's:
// - the extended block is read before the tag-24 records that name the
//   sets, so an entry for a set not there yet appends unnamed sets up to
//   it, which the records then name in order (their flat elements joining
//   the nested ones); sets no record names are dropped once the records
//   are read, and a tag-24 record needs the default set before it and a
//   non-empty name, so there is never a second set with the empty name;
// - entries after the default set's come in list order with an index of
//   at most kMaxSetIndex, so hostile data cannot make sets without end or
//   make the walk to them quadratic;
// - customPropertySets names each set once: a repeated line is skipped.
#include "objects/custom_properties.h"

#include <new>

#include "core/event_loop.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/object_stream.h"
#include "core/scoped_restore.h"
#include "core/typed_io.h"
#include "core/variable.h"
#include "objects/message_path.h"
#include "objects/object.h"
#include "script/exec_contexts.h"
#include "script/expression.h"
#include "script/handler.h"

namespace {

bool IsDefaultName(KyName *p_name) { return p_name == nullptr || KyNameIsEmpty(p_name); }

bool SameSetName(KyName *p_left, KyName *p_right) {
  if (IsDefaultName(p_left) || IsDefaultName(p_right)) return IsDefaultName(p_left) && IsDefaultName(p_right);
  return KyNameIsEqualTo(p_left, p_right, true);
}

KyCustomPropertySet *FindSet(KyCustomPropertySet *p_sets, KyName *p_name) {
  for (KyCustomPropertySet *t_set = p_sets; t_set != nullptr; t_set = t_set->next)
    if (SameSetName(t_set->name, p_name)) return t_set;
  return nullptr;
}

// Unlinks the set of that name from the list and answers it, or null.
KyCustomPropertySet *UnlinkSet(KyCustomPropertySet *&x_sets, KyName *p_name) {
  KyCustomPropertySet *t_previous = nullptr;
  for (KyCustomPropertySet *t_set = x_sets; t_set != nullptr; t_previous = t_set, t_set = t_set->next) {
    if (!SameSetName(t_set->name, p_name)) continue;
    if (t_previous == nullptr)
      x_sets = t_set->next;
    else
      t_previous->next = t_set->next;
    t_set->next = nullptr;
    return t_set;
  }
  return nullptr;
}

// The most sets an object's extended block may reach: far more than any
// stack holds, few enough that hostile data cannot exhaust memory with them.
constexpr uint32_t kMaxSetIndex = 65536;

// Frees the sets after p_last that no tag-24 record named.
void DropUnnamedSets(KyCustomPropertySet *p_last) {
  if (p_last == nullptr) return;
  KyCustomPropertySet *t_previous = p_last;
  while (KyCustomPropertySet *t_set = t_previous->next) {
    if (!IsDefaultName(t_set->name)) {
      t_previous = t_set;
      continue;
    }
    t_previous->next = t_set->next;
    t_set->next = nullptr;
    KyCustomPropertySetFree(t_set);
  }
}

// The object's list, with the default set made first when it has none.
KyCustomPropertySet *EnsureList(KyObject *p_object) {
  if (p_object->getcustompropsets() != nullptr) return p_object->getcustompropsets();
  KyCustomPropertySet *t_default;
  if (!KyCustomPropertySetCreate(nullptr, t_default)) return nullptr;
  p_object->setcustompropsets(t_default);
  return t_default;
}

// Keys of custom properties are names: caseless whatever caseSensitive says.
bool LookupElement(KyVariableValue &p_set, KyName *p_key, bool p_add, KyVariableValue *&r_element) {
  KyEvalContext t_caseless;
  KyArrayEntry *t_entry = nullptr;
  r_element = nullptr;
  KyStringSlice t_key = p_key != nullptr ? KyNameGetSlice(p_key) : KyStringSliceMake("", 0);
  if (!p_set.findelement(t_caseless, t_key, p_add, t_entry)) return false;
  if (t_entry != nullptr) r_element = &t_entry->value;
  return true;
}

bool GoesOn(KyExecStatus p_status) {
  return p_status == kKyExecStatusNotHandled || p_status == kKyExecStatusPass;
}

// The message's parameters: the key, and for setprop the new value; null
// when memory ran out.
std::unique_ptr<KyParameter> MakeParameters(const KyStringSlice &p_key, KyEvalContext *p_value) {
  std::unique_ptr<KyParameter> t_key = KyMakeOwned<KyParameter>();
  if (t_key == nullptr) return nullptr;
  KyEvalContext t_text;
  t_text.setstaticslice(p_key);
  if (!t_key->setvalue(t_text)) return nullptr;
  if (p_value != nullptr) {
    std::unique_ptr<KyParameter> t_value = KyMakeOwned<KyParameter>();
    if (t_value == nullptr || !t_value->setvalue(*p_value)) return nullptr;
    t_key->setnext(std::move(t_value));
  }
  return t_key;
}

KyExecStatus SendPropertyMessage(KyObject *p_object, KyEvalContext &x_context, KyName *p_set_name,
                                 KyName *p_key, KyHandlerKind p_kind) {
  KyName *t_message = IsDefaultName(p_set_name) ? p_key : p_set_name;
  KyStringSlice t_key = KyStringSliceMake("", 0);
  if (!IsDefaultName(p_set_name) && p_key != nullptr) t_key = KyNameGetSlice(p_key);
  if (t_message == nullptr || KyNameIsEmpty(t_message)) return kKyExecStatusNotHandled;
  if (Kylockmessages) return kKyExecStatusNotHandled;

  // A handler that touches its own property reaches the stored value.
  if (x_context.getobject() == p_object) {
    KyHandler *t_running = x_context.gethandler();
    if (t_running == nullptr || KyNameIsEqualTo(t_running->getname(), t_message, true))
      return kKyExecStatusNotHandled;
  }

  std::unique_ptr<KyParameter> t_parameters =
      MakeParameters(t_key, p_kind == kKyHandlerKindSetProp ? &x_context : nullptr);
  if (t_parameters == nullptr) return kKyExecStatusError;

  KyScopedRestore<KyStack *> t_default(Kydefaultstack, p_object->getstack());
  KyScopedRestore<KyObject *> t_target(Kytarget, p_object);
  bool t_pushed = KyExecutionContextsPush(x_context, 0);

  KyExecStatus t_status = KySendToFrontScripts(p_kind, t_message, t_parameters.get());
  if (GoesOn(t_status)) {
    KyExecStatus t_own = p_object->handle(p_kind, t_message, t_parameters.get(), p_object);
    // Once passed, the message stays passed.
    t_status = (t_status == kKyExecStatusPass && t_own == kKyExecStatusNotHandled) ? kKyExecStatusPass : t_own;
  }

  if (t_pushed) KyExecutionContextsPop();
  t_parameters.reset();

  if (p_kind == kKyHandlerKindGetProp && t_status == kKyExecStatusNormal) {
    if (Kyresult == nullptr)
      x_context.clear();
    else if (!Kyresult->getvalue().fetch(x_context, true))
      t_status = kKyExecStatusError;
  }
  return t_status;
}

}  // namespace

// ---------------------------------------------------------------------------
// Nodes and lists

bool KyCustomPropertySetCreate(KyName *p_name, KyCustomPropertySet *&r_set) {
  void *t_block;
  if (!KyMemoryNew(sizeof(KyCustomPropertySet), t_block)) return false;
  KyCustomPropertySet *t_set = new (t_block) KyCustomPropertySet();
  t_set->next = nullptr;
  t_set->name = nullptr;
  if (!KyNameRetain(p_name != nullptr ? p_name : Kyemptyname, t_set->name)) {
    t_set->~KyCustomPropertySet();
    KyMemoryFree(t_block);
    return false;
  }
  r_set = t_set;
  return true;
}

void KyCustomPropertySetFree(KyCustomPropertySet *p_set) {
  if (p_set == nullptr) return;
  if (p_set->name != nullptr) KyNameRelease(p_set->name);
  p_set->~KyCustomPropertySet();
  KyMemoryFree(p_set);
}

void KyCustomPropertySetFreeList(KyCustomPropertySet *p_sets) {
  while (p_sets != nullptr) {
    KyCustomPropertySet *t_next = p_sets->next;
    KyCustomPropertySetFree(p_sets);
    p_sets = t_next;
  }
}

KyCustomPropertySet *KyCustomPropertySetCopyList(KyCustomPropertySet *p_sets) {
  KyCustomPropertySet *t_first = nullptr;
  KyCustomPropertySet *t_last = nullptr;
  for (KyCustomPropertySet *t_source = p_sets; t_source != nullptr; t_source = t_source->next) {
    KyCustomPropertySet *t_copy = nullptr;
    if (!KyCustomPropertySetCreate(t_source->name, t_copy) || !t_copy->value.copy(t_source->value)) {
      KyCustomPropertySetFree(t_copy);
      KyCustomPropertySetFreeList(t_first);
      return nullptr;
    }
    if (t_last == nullptr)
      t_first = t_copy;
    else
      t_last->next = t_copy;
    t_last = t_copy;
  }
  return t_first;
}

// ---------------------------------------------------------------------------
// Finding and arranging sets

KyName *KyObjectGetCustomPropSetName(KyObject *p_object) {
  KyCustomPropertySet *t_head = p_object->getcustompropsets();
  return t_head != nullptr ? t_head->name : Kyemptyname;
}

bool KyObjectFindCustomProps(KyObject *p_object, KyName *p_name, bool p_current, KyVariableValue *&r_value) {
  KyCustomPropertySet *t_sets = p_object->getcustompropsets();
  KyCustomPropertySet *t_set = (p_current && IsDefaultName(p_name)) ? t_sets : FindSet(t_sets, p_name);
  if (t_set == nullptr) return false;
  r_value = &t_set->value;
  return true;
}

bool KyObjectGetCustomProps(KyObject *p_object, KyName *p_name, bool p_current, KyVariableValue *&r_value) {
  if (KyObjectFindCustomProps(p_object, p_name, p_current, r_value)) return true;
  KyCustomPropertySet *t_head = EnsureList(p_object);
  if (t_head == nullptr) return false;
  if (IsDefaultName(p_name) || FindSet(t_head, p_name) != nullptr)
    return KyObjectFindCustomProps(p_object, p_name, p_current, r_value);
  KyCustomPropertySet *t_new;
  if (!KyCustomPropertySetCreate(p_name, t_new)) return false;
  // After the head, so the current set stays.
  t_new->next = t_head->next;
  t_head->next = t_new;
  r_value = &t_new->value;
  return true;
}

bool KyObjectSetCustomPropSet(KyObject *p_object, KyName *p_name) {
  KyCustomPropertySet *t_sets = EnsureList(p_object);
  if (t_sets == nullptr) return false;
  if (SameSetName(t_sets->name, p_name)) return true;
  KyCustomPropertySet *t_set = UnlinkSet(t_sets, p_name);
  if (t_set == nullptr && !KyCustomPropertySetCreate(p_name, t_set)) return false;
  t_set->next = t_sets;
  p_object->setcustompropsets(t_set);
  return true;
}

bool KyObjectListCustomPropSets(KyObject *p_object, KyEvalContext &r_context) {
  r_context.clear();
  bool t_first = true;
  for (KyCustomPropertySet *t_set = p_object->getcustompropsets(); t_set != nullptr; t_set = t_set->next) {
    if (IsDefaultName(t_set->name)) continue;
    if (!t_first && !r_context.appendchar('\n')) return false;
    if (!r_context.appendslice(KyNameGetSlice(t_set->name))) return false;
    t_first = false;
  }
  return true;
}

bool KyObjectSetCustomPropSets(KyObject *p_object, const KyStringSlice &p_names) {
  KyCustomPropertySet *t_old = p_object->getcustompropsets();
  KyCustomPropertySet *t_default = UnlinkSet(t_old, nullptr);
  KyCustomPropertySet *t_first = nullptr;
  KyCustomPropertySet *t_last = nullptr;
  bool t_ok = true;

  uint32_t t_start = 0;
  while (t_start < p_names.length) {
    uint32_t t_end = t_start;
    while (t_end < p_names.length && p_names.chars[t_end] != '\n') t_end++;
    KyStringSlice t_line = KyStringSliceMake(p_names.chars + t_start, t_end - t_start);
    t_start = t_end + 1;
    if (t_line.length == 0) continue;
    KyName *t_name;
    if (!KyNameCreateWithSlice(t_line, t_name)) {
      t_ok = false;
      continue;
    }
    KyCustomPropertySet *t_set = nullptr;
    if (FindSet(t_first, t_name) == nullptr) {
      t_set = UnlinkSet(t_old, t_name);
      if (t_set == nullptr && !KyCustomPropertySetCreate(t_name, t_set)) {
        t_set = nullptr;
        t_ok = false;
      }
    }
    KyNameRelease(t_name);
    if (t_set == nullptr) continue;
    if (t_last == nullptr)
      t_first = t_set;
    else
      t_last->next = t_set;
    t_last = t_set;
  }

  KyCustomPropertySetFreeList(t_old);
  if (t_default == nullptr && t_first != nullptr && !KyCustomPropertySetCreate(nullptr, t_default)) {
    // Without a default set the named ones cannot be kept.
    KyCustomPropertySetFreeList(t_first);
    t_first = nullptr;
    t_default = nullptr;
    t_ok = false;
  }
  if (t_default != nullptr) t_default->next = t_first;
  p_object->setcustompropsets(t_default);
  return t_ok;
}

bool KyObjectHasCustomProps(KyObject *p_object) {
  for (KyCustomPropertySet *t_set = p_object->getcustompropsets(); t_set != nullptr; t_set = t_set->next) {
    const KyArray *t_array = t_set->value.getarray();
    if (t_array != nullptr && t_array->hasarrays()) return true;
  }
  return false;
}

uint32_t KyObjectMeasureCustomPropSets(KyObject *p_object) {
  uint64_t t_size = 0;
  for (KyCustomPropertySet *t_set = p_object->getcustompropsets(); t_set != nullptr; t_set = t_set->next) {
    const KyArray *t_array = t_set->value.getarray();
    uint32_t t_measure = t_array != nullptr ? t_array->measure(true) : 0;
    if (t_measure != 0) t_size += 4 + static_cast<uint64_t>(t_measure);
  }
  return t_size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(t_size);
}

// ---------------------------------------------------------------------------
// Saving and loading

int KyObjectSaveDefaultCustomProps(KyObject *p_object, KyStream *p_stream) {
  KyCustomPropertySet *t_default = FindSet(p_object->getcustompropsets(), nullptr);
  if (t_default == nullptr) return KyStreamWriteUInt32(0, p_stream);
  return t_default->value.savearray(p_stream);
}

int KyObjectSaveCustomPropSets(KyObject *p_object, KyStream *p_stream) {
  for (KyCustomPropertySet *t_set = p_object->getcustompropsets(); t_set != nullptr; t_set = t_set->next) {
    if (IsDefaultName(t_set->name)) continue;
    int t_status = KyStreamWriteUInt8(kKyCustomPropertySetTag, p_stream);
    if (t_status == kKyStreamDone) t_status = KyStreamWriteName(t_set->name, 2, p_stream);
    if (t_status == kKyStreamDone) t_status = t_set->value.savearray(p_stream);
    if (t_status != kKyStreamDone) return t_status;
  }
  return kKyStreamDone;
}

int KyObjectSaveExtendedCustomProps(KyObject *p_object, KyObjectOutputStream &p_stream) {
  KyCustomPropertySet *t_sets = p_object->getcustompropsets();
  // The default set is 1 wherever it stands; the others follow in order.
  uint32_t t_index = 2;
  for (KyCustomPropertySet *t_set = t_sets; t_set != nullptr; t_set = t_set->next) {
    bool t_default = IsDefaultName(t_set->name);
    uint32_t t_set_index = t_default ? 1 : t_index++;
    const KyArray *t_array = t_set->value.getarray();
    if (t_array == nullptr || !t_array->hasarrays()) continue;
    int t_status = p_stream.writeu32(t_set_index);
    if (t_status == kKyStreamDone) t_status = t_array->save(p_stream, true);
    if (t_status != kKyStreamDone) return t_status;
  }
  return p_stream.writeu32(0);
}

int KyObjectLoadDefaultCustomProps(KyObject *p_object, KyStream *p_stream) {
  if (EnsureList(p_object) == nullptr) return kKyStreamError;
  KyCustomPropertySet *t_default = FindSet(p_object->getcustompropsets(), nullptr);
  if (t_default == nullptr) return kKyStreamError;
  return t_default->value.loadarray(p_stream, false);
}

int KyObjectLoadCustomPropSets(KyObject *p_object, KyStream *p_stream) {
  KyCustomPropertySet *t_filled = p_object->getcustompropsets();
  for (;;) {
    uint8_t t_tag;
    int t_status = KyStreamReadUInt8(t_tag, p_stream);
    if (t_status != kKyStreamDone) {
      // Data that ends after the records ends them too.
      if (t_status == kKyStreamEnd) DropUnnamedSets(t_filled);
      return t_status;
    }
    if (t_tag != kKyCustomPropertySetTag) {
      DropUnnamedSets(t_filled);
      return KyStreamPutBack(t_tag, p_stream);
    }
    // Named sets without the default set before them are not a stored form.
    if (t_filled == nullptr) return kKyStreamError;
    KyName *t_name = nullptr;
    t_status = KyStreamReadName(t_name, 2, p_stream);
    if (t_status != kKyStreamDone) return t_status;
    if (IsDefaultName(t_name)) {
      KyNameRelease(t_name);
      return kKyStreamError;
    }
    KyCustomPropertySet *t_set = t_filled->next;
    // An unnamed set was made by the extended block for this record: its
    // nested elements stay.
    bool t_merge = false;
    if (t_set != nullptr) {
      t_merge = IsDefaultName(t_set->name);
      KyNameRelease(t_set->name);
      t_set->name = t_name;
    } else {
      if (!KyCustomPropertySetCreate(t_name, t_set)) {
        KyNameRelease(t_name);
        return kKyStreamError;
      }
      KyNameRelease(t_name);
      t_filled->next = t_set;
    }
    t_filled = t_set;
    t_status = t_set->value.loadarray(p_stream, t_merge);
    if (t_status != kKyStreamDone) return t_status;
  }
}

int KyObjectLoadExtendedCustomProps(KyObject *p_object, KyObjectInputStream &p_stream) {
  // The sets after the default one come in list order, so the walk goes on
  // from the last of them and no entry costs more than its own sets.
  KyCustomPropertySet *t_last = nullptr;
  uint32_t t_last_index = 1;
  for (;;) {
    uint32_t t_index;
    int t_status = p_stream.readu32(t_index);
    if (t_status != kKyStreamDone) return t_status;
    if (t_index == 0) return kKyStreamDone;
    if (t_index > kMaxSetIndex || (t_index != 1 && t_index <= t_last_index)) return kKyStreamError;
    KyCustomPropertySet *t_set = EnsureList(p_object);
    if (t_set == nullptr) return kKyStreamError;
    if (t_index != 1) {
      if (t_last != nullptr) t_set = t_last;
      // The records naming these sets come after the block.
      for (uint32_t i = t_last_index; i < t_index; i++) {
        if (t_set->next == nullptr && !KyCustomPropertySetCreate(nullptr, t_set->next)) return kKyStreamError;
        t_set = t_set->next;
      }
      t_last = t_set;
      t_last_index = t_index;
    }
    t_status = t_set->value.readarray(p_stream, true);
    if (t_status != kKyStreamDone) return t_status;
  }
}

bool KyObjectCopyCustomPropSets(KyObject *p_object, KyObject *p_source) {
  KyObjectClearCustomPropSets(p_object);
  KyCustomPropertySet *t_source = p_source->getcustompropsets();
  if (t_source == nullptr) return true;
  KyCustomPropertySet *t_copy = KyCustomPropertySetCopyList(t_source);
  p_object->setcustompropsets(t_copy);
  return t_copy != nullptr;
}

void KyObjectClearCustomPropSets(KyObject *p_object) {
  KyCustomPropertySetFreeList(p_object->getcustompropsets());
  p_object->setcustompropsets(nullptr);
}

// ---------------------------------------------------------------------------
// Access through handlers

KyExecStatus KyObjectGetCustomProp(KyObject *p_object, KyEvalContext &x_context, KyName *p_set_name,
                                   KyName *p_key) {
  KyExecStatus t_status = KyObjectSendGetProp(p_object, x_context, p_set_name, p_key);
  if (!GoesOn(t_status)) return t_status;
  KyVariableValue *t_set;
  KyVariableValue *t_element = nullptr;
  if (KyObjectFindCustomProps(p_object, p_set_name, false, t_set)) LookupElement(*t_set, p_key, false, t_element);
  if (t_element == nullptr) {
    x_context.clear();
    return kKyExecStatusNormal;
  }
  return t_element->fetch(x_context, true) ? kKyExecStatusNormal : kKyExecStatusError;
}

KyExecStatus KyObjectSetCustomProp(KyObject *p_object, KyEvalContext &x_context, KyName *p_set_name,
                                   KyName *p_key) {
  KyExecStatus t_status = KyObjectSendSetProp(p_object, x_context, p_set_name, p_key);
  if (!GoesOn(t_status)) return t_status;
  KyVariableValue *t_set;
  if (!KyObjectGetCustomProps(p_object, p_set_name, false, t_set)) return kKyExecStatusError;
  KyVariableValue *t_element;
  if (!LookupElement(*t_set, p_key, true, t_element) || t_element == nullptr ||
      !t_element->store(x_context))
    return kKyExecStatusError;
  return kKyExecStatusNormal;
}

KyExecStatus KyObjectSendGetProp(KyObject *p_object, KyEvalContext &x_context, KyName *p_set_name,
                                 KyName *p_key) {
  return SendPropertyMessage(p_object, x_context, p_set_name, p_key, kKyHandlerKindGetProp);
}

KyExecStatus KyObjectSendSetProp(KyObject *p_object, KyEvalContext &x_context, KyName *p_set_name,
                                 KyName *p_key) {
  return SendPropertyMessage(p_object, x_context, p_set_name, p_key, kKyHandlerKindSetProp);
}
