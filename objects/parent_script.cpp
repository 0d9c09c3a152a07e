// The behavior table: entries keyed by (button id, stack name), each with
// the list of uses that refer to it; the chains of uses every referring
// object has below its own use; the per-use copies of script locals; and
// the behavior property's set.
//
// Invariants:
// - an entry is in a bucket chain exactly while its use list is not empty;
//   the count is the number of such entries;
// - a use's child chain belongs to the same referring object as the use;
// - a use's local copies are either absent (count 0, null array) or as many
//   as the bound behavior's handler list had script locals when they were
//   made.

#include "objects/parent_script.h"

#include "core/assert.h"
#include "core/error_add.h"
#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/variable.h"
#include "objects/object.h"
#include "objects/stack.h"
#include "script/chunk.h"
#include "script/cursor.h"
#include "script/handler_list.h"
#include "script/object_text.h"
#include "script/variable_expression.h"

KyParentScript **Kyparentscriptbuckets;
uint32_t Kyparentscriptsize;
uint32_t Kyparentscriptcount;

namespace {

enum : uint32_t {
  kInitialSize = 1024,
  // No chain is built or walked deeper than this (a bound on the stack
  // the walks use; cycles are cut before).
  kMaxChainDepth = 1024,
};

uint32_t BucketOf(uint32_t p_hash, uint32_t p_size) { return p_hash & (p_size - 1); }

bool EnsureTable() {
  if (Kyparentscriptbuckets != nullptr) return true;
  KyParentScript **t_buckets;
  if (!KyMemoryNewArray(kInitialSize, t_buckets)) return false;
  Kyparentscriptbuckets = t_buckets;
  Kyparentscriptsize = kInitialSize;
  Kyparentscriptcount = 0;
  return true;
}

// Doubles the bucket array. Entries of the old half either stay (in their
// order) or move to the head of their bucket in the new half.
bool GrowTable() {
  uint32_t t_old = Kyparentscriptsize;
  if (t_old > UINT32_MAX / 2) return false;
  KyParentScript **t_buckets;
  if (!KyMemoryReallocate(Kyparentscriptbuckets, sizeof(KyParentScript *) * size_t(t_old) * 2, t_buckets))
    return false;
  KyMemoryClear(t_buckets + t_old, sizeof(KyParentScript *) * t_old);
  Kyparentscriptbuckets = t_buckets;
  Kyparentscriptsize = t_old * 2;
  for (uint32_t i = 0; i < t_old; i++) {
    KyParentScript **t_link = &t_buckets[i];
    while (*t_link != nullptr) {
      KyParentScript *t_entry = *t_link;
      uint32_t t_bucket = BucketOf(t_entry->m_hash, Kyparentscriptsize);
      if (t_bucket == i) {
        t_link = &t_entry->m_chain_next;
        continue;
      }
      *t_link = t_entry->m_chain_next;
      t_entry->m_chain_next = t_buckets[t_bucket];
      t_buckets[t_bucket] = t_entry;
    }
  }
  return true;
}

// Halves the bucket array: the upper half's entries join the chains of the
// lower half.
void ShrinkTable() {
  uint32_t t_half = Kyparentscriptsize / 2;
  KyParentScript **t_buckets = Kyparentscriptbuckets;
  for (uint32_t i = t_half; i < Kyparentscriptsize; i++) {
    while (t_buckets[i] != nullptr) {
      KyParentScript *t_entry = t_buckets[i];
      t_buckets[i] = t_entry->m_chain_next;
      uint32_t t_bucket = BucketOf(t_entry->m_hash, t_half);
      t_entry->m_chain_next = t_buckets[t_bucket];
      t_buckets[t_bucket] = t_entry;
    }
  }
  Kyparentscriptsize = t_half;
  KyParentScript **t_smaller;
  // A failed shrink of the block keeps the larger block: still valid.
  if (KyMemoryReallocate(t_buckets, sizeof(KyParentScript *) * size_t(t_half), t_smaller))
    Kyparentscriptbuckets = t_smaller;
}

bool InsertEntry(KyParentScript *p_entry) {
  if (Kyparentscriptcount == Kyparentscriptsize && !GrowTable()) return false;
  uint32_t t_bucket = BucketOf(p_entry->m_hash, Kyparentscriptsize);
  p_entry->m_chain_next = Kyparentscriptbuckets[t_bucket];
  Kyparentscriptbuckets[t_bucket] = p_entry;
  Kyparentscriptcount++;
  return true;
}

void RemoveEntry(KyParentScript *p_entry) {
  if (Kyparentscriptbuckets == nullptr) return;
  KyParentScript **t_link = &Kyparentscriptbuckets[BucketOf(p_entry->m_hash, Kyparentscriptsize)];
  while (*t_link != nullptr && *t_link != p_entry) t_link = &(*t_link)->m_chain_next;
  if (*t_link == nullptr) return;
  *t_link = p_entry->m_chain_next;
  p_entry->m_chain_next = nullptr;
  Kyparentscriptcount--;
  if (Kyparentscriptsize >= kInitialSize + 1 && (uint64_t(Kyparentscriptcount) * 16) / Kyparentscriptsize <= 4)
    ShrinkTable();
}

KyParentScript *FindEntry(uint32_t p_hash, uint32_t p_id, KyName *p_stack_name) {
  if (Kyparentscriptbuckets == nullptr) return nullptr;
  for (KyParentScript *t_entry = Kyparentscriptbuckets[BucketOf(p_hash, Kyparentscriptsize)]; t_entry != nullptr;
       t_entry = t_entry->m_chain_next)
    if (t_entry->m_hash == p_hash && t_entry->m_button_id == p_id &&
        KyNameIsEqualTo(t_entry->m_stack_name, p_stack_name, true))
      return t_entry;
  return nullptr;
}

void FreeEntry(KyParentScript *p_entry) {
  KyNameRelease(p_entry->m_stack_name);
  KyMemoryFree(p_entry);
}

bool NewUse(KyParentScript *p_entry, KyObject *p_object, KyParentScriptUse *&r_use) {
  KyParentScriptUse *t_use;
  if (!KyMemoryNew(sizeof(KyParentScriptUse), t_use)) return false;
  t_use->m_entry = p_entry;
  t_use->m_object = p_object;
  r_use = t_use;
  return true;
}

void LinkUse(KyParentScript *p_entry, KyParentScriptUse *p_use) {
  KY_ASSERT(p_use->m_entry == p_entry && (p_entry->m_first_use == nullptr) == (p_entry->m_last_use == nullptr));
  p_use->m_prev = nullptr;
  p_use->m_next = p_entry->m_first_use;
  if (p_entry->m_first_use != nullptr)
    p_entry->m_first_use->m_prev = p_use;
  else
    p_entry->m_last_use = p_use;
  p_entry->m_first_use = p_use;
}

// Answers whether the entry's use list became empty.
bool UnlinkUse(KyParentScript *p_entry, KyParentScriptUse *p_use) {
  // The use is in its entry's list, and its neighbours link back to it.
  KY_ASSERT(p_use->m_entry == p_entry);
  KY_ASSERT(p_use->m_prev != nullptr ? p_use->m_prev->m_next == p_use : p_entry->m_first_use == p_use);
  KY_ASSERT(p_use->m_next != nullptr ? p_use->m_next->m_prev == p_use : p_entry->m_last_use == p_use);
  if (p_use->m_prev != nullptr)
    p_use->m_prev->m_next = p_use->m_next;
  else if (p_entry->m_first_use == p_use)
    p_entry->m_first_use = p_use->m_next;
  if (p_use->m_next != nullptr)
    p_use->m_next->m_prev = p_use->m_prev;
  else if (p_entry->m_last_use == p_use)
    p_entry->m_last_use = p_use->m_prev;
  p_use->m_next = p_use->m_prev = nullptr;
  return p_entry->m_first_use == nullptr;
}

void DestroyLocals(KyVariable **p_locals, uint32_t p_count) {
  if (p_locals == nullptr) return;
  for (uint32_t i = 0; i < p_count; i++) KyVariableFree(p_locals[i]);
  KyMemoryFree(p_locals);
}

// A variable named p_name holding the initial value's text (empty for none).
bool NewLocalCopy(KyName *p_name, KyName *p_initial, KyVariable *&r_variable) {
  KyVariable *t_variable;
  if (!(p_name != nullptr ? KyVariableCreateWithName(p_name, t_variable) : KyVariableCreate(t_variable)))
    return false;
  if (p_initial != nullptr && !KyNameIsEmpty(p_initial) &&
      !t_variable->getvalue().setstring(KyNameGetSlice(p_initial))) {
    KyVariableFree(t_variable);
    return false;
  }
  r_variable = t_variable;
  return true;
}

void DropEntryLocals(KyParentScript *p_entry) {
  for (KyParentScriptUse *t_use = p_entry->m_first_use; t_use != nullptr; t_use = t_use->m_next) t_use->droplocals();
}

// Every entry of the table, with the walk able to change the entry it is at
// (not the chains).
template <typename F>
void ForEachEntry(F p_visit) {
  if (Kyparentscriptbuckets == nullptr) return;
  for (uint32_t i = 0; i < Kyparentscriptsize; i++)
    for (KyParentScript *t_entry = Kyparentscriptbuckets[i]; t_entry != nullptr; t_entry = t_entry->m_chain_next)
      p_visit(t_entry);
}

void ReleaseChain(KyParentScriptUse *&x_child) {
  if (x_child == nullptr) return;
  KyParentScriptUse *t_child = x_child;
  x_child = nullptr;
  t_child->release();
}

// The levels above the one being built, for the cycle check.
struct ChainLevel {
  KyParentScript *entry;
  const ChainLevel *above;
};

// Whether a chain that goes on to p_next comes back on itself: to the
// referring object, or to an entry it already passed.
bool ClosesCycle(KyParentScript *p_next, KyObject *p_object, const ChainLevel *p_levels) {
  if (p_next->m_object != nullptr && p_next->m_object == p_object) return true;
  for (const ChainLevel *t_level = p_levels; t_level != nullptr; t_level = t_level->above)
    if (t_level->entry == p_next) return true;
  return false;
}

bool BuildChain(KyParentScriptUse *p_use, const ChainLevel *p_above, uint32_t p_depth) {
  ReleaseChain(p_use->m_child);
  KyObject *t_behavior = p_use->m_entry->m_object;
  if (t_behavior == nullptr || t_behavior->getparentscriptuse() == nullptr) return true;
  KyParentScript *t_next = t_behavior->getparentscriptuse()->m_entry;
  // The set refuses cycles, but a file can hold one (a -> b -> a): the
  // chain ends before it would run a script a second time.
  ChainLevel t_level{p_use->m_entry, p_above};
  if (p_depth >= kMaxChainDepth || ClosesCycle(t_next, p_use->m_object, &t_level)) return true;
  KyParentScriptUse *t_child;
  if (!NewUse(t_next, p_use->m_object, t_child)) return false;
  if (!BuildChain(t_child, &t_level, p_depth + 1)) {
    ReleaseChain(t_child->m_child);
    KyMemoryFree(t_child);
    return false;
  }
  LinkUse(t_next, t_child);
  p_use->m_child = t_child;
  return true;
}

KyParentScriptUse *CopyChain(KyParentScriptUse *p_use, KyObject *p_object) {
  KyParentScriptUse *t_copy;
  if (!NewUse(p_use->m_entry, p_object, t_copy)) return nullptr;
  LinkUse(p_use->m_entry, t_copy);
  if (p_use->m_child != nullptr) {
    t_copy->m_child = CopyChain(p_use->m_child, p_object);
    if (t_copy->m_child == nullptr) {
      t_copy->release();
      return nullptr;
    }
  }
  return t_copy;
}

// ---------------------------------------------------------------------------
// The behavior property

// Whether the chain from p_start (itself included) reaches p_object.
bool ChainReaches(KyObject *p_start, KyObject *p_object) {
  KyObject *t_object = p_start;
  for (uint32_t t_depth = 0; t_object != nullptr && t_depth < kMaxChainDepth; t_depth++) {
    if (t_object == p_object) return true;
    KyParentScript *t_entry = t_object->getparentscript();
    t_object = t_entry != nullptr ? t_entry->getobject() : nullptr;
  }
  return false;
}

// The objects that use p_object as their behavior see its new behavior.
bool RebuildUsersOf(KyObject *p_object) {
  if ((p_object->getobjectbits() & kKyObjectBitBehaviorSource) == 0) return true;
  KyParentScript *t_entry = KyParentScriptFind(p_object);
  return t_entry == nullptr || t_entry->rebuildchains();
}

}  // namespace

// ---------------------------------------------------------------------------
// Entries

void KyParentScript::resolve(KyObject *p_object) {
  if (m_object == p_object) return;
  m_object = p_object;
  m_failed = 0;
  if (p_object == nullptr) return;
  p_object->setobjectbit(true, kKyObjectBitBehaviorSource);
  KyStack *t_stack = p_object->getstack();
  if (t_stack == nullptr || (t_stack->getflags2() & kKyStackFlag2UnbindBehaviors) != 0) return;
  t_stack->setflag2(true, kKyStackFlag2UnbindBehaviors);
  if (!t_stack->ismainstack()) {
    KyStack *t_main = t_stack->getmainstack();
    if (t_main != nullptr) t_main->setflag2(true, kKyStackFlag2UnbindBehaviors);
  }
}

bool KyParentScript::rebuildchains() {
  for (KyParentScriptUse *t_use = m_first_use; t_use != nullptr; t_use = t_use->m_next)
    if (!t_use->buildchain()) return false;
  return true;
}

uint32_t KyParentScriptHash(uint32_t p_button_id, KyName *p_stack_name) {
  uint32_t t_key = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(KyNameGetKey(p_stack_name)));
  uint8_t t_bytes[8];
  for (int i = 0; i < 4; i++) {
    t_bytes[i] = static_cast<uint8_t>(p_button_id >> (8 * i));
    t_bytes[4 + i] = static_cast<uint8_t>(t_key >> (8 * i));
  }
  uint32_t h = 0;
  for (uint8_t t_byte : t_bytes) {
    h += static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(t_byte)));
    h *= 1025;
    h ^= h >> 6;
  }
  h *= 9;
  h ^= h >> 11;
  h *= 32769;
  return h;
}

KyParentScriptUse *KyParentScriptAcquire(KyObject *p_object, uint32_t p_button_id, KyName *p_stack_name) {
  if (p_stack_name == nullptr || !EnsureTable()) return nullptr;
  uint32_t t_hash = KyParentScriptHash(p_button_id, p_stack_name);
  KyParentScript *t_entry = FindEntry(t_hash, p_button_id, p_stack_name);
  bool t_new = t_entry == nullptr;
  if (t_new) {
    if (!KyMemoryNew(sizeof(KyParentScript), t_entry)) return nullptr;
    t_entry->m_hash = t_hash;
    t_entry->m_button_id = p_button_id;
    if (!KyNameRetain(p_stack_name, t_entry->m_stack_name)) {
      KyMemoryFree(t_entry);
      return nullptr;
    }
  }
  KyParentScriptUse *t_use;
  if (!NewUse(t_entry, p_object, t_use)) {
    if (t_new) FreeEntry(t_entry);
    return nullptr;
  }
  if (t_entry->m_first_use == nullptr && !InsertEntry(t_entry)) {
    KyMemoryFree(t_use);
    FreeEntry(t_entry);
    return nullptr;
  }
  LinkUse(t_entry, t_use);
  return t_use;
}

KyObject *KyParentScriptUseObject(KyParentScriptUse *p_use) {
  KyParentScript *t_entry = p_use != nullptr ? p_use->getentry() : nullptr;
  return t_entry != nullptr ? t_entry->getobject() : nullptr;
}

KyParentScript *KyParentScriptFind(KyObject *p_object) {
  if (p_object == nullptr) return nullptr;
  KyParentScript *t_found = nullptr;
  ForEachEntry([&](KyParentScript *p_entry) {
    if (t_found == nullptr && p_entry->m_object == p_object) t_found = p_entry;
  });
  return t_found;
}

void KyParentScriptFlushObject(KyObject *p_object) {
  if (p_object == nullptr) return;
  ForEachEntry([&](KyParentScript *p_entry) {
    if (p_entry->m_object != p_object) return;
    p_entry->m_object = nullptr;
    DropEntryLocals(p_entry);
  });
}

void KyParentScriptFlushStack(KyStack *p_stack) {
  if (p_stack == nullptr) return;
  ForEachEntry([&](KyParentScript *p_entry) {
    if (p_entry->m_object == nullptr) return;
    KyStack *t_stack = p_entry->m_object->getstack();
    // Substacks go with their main stack.
    if (t_stack != p_stack && (t_stack == nullptr || t_stack->getparent() != p_stack)) return;
    p_entry->m_object = nullptr;
    DropEntryLocals(p_entry);
  });
  p_stack->setflag2(false, kKyStackFlag2UnbindBehaviors);
}

void KyParentScriptDropLocals(KyObject *p_object) {
  KyParentScript *t_entry = KyParentScriptFind(p_object);
  if (t_entry != nullptr) DropEntryLocals(t_entry);
}

void KyParentScriptRemapLocals(KyObject *p_object, const int32_t *p_map, uint32_t p_old_count,
                               KyName *const *p_initials, uint32_t p_new_count) {
  KyParentScript *t_entry = KyParentScriptFind(p_object);
  if (t_entry == nullptr) return;
  for (KyParentScriptUse *t_use = t_entry->m_first_use; t_use != nullptr; t_use = t_use->m_next) {
    if (t_use->m_locals == nullptr) continue;
    KyVariable **t_new = nullptr;
    if (p_new_count != 0 && !KyMemoryNewArray(p_new_count, t_new)) {
      // Without room for the new order the copies are made afresh later.
      t_use->droplocals();
      continue;
    }
    for (uint32_t i = 0; i < t_use->m_local_count; i++) {
      KyVariable *t_variable = t_use->m_locals[i];
      int32_t t_to = p_map != nullptr && i < p_old_count ? p_map[i] : -1;
      if (t_to >= 0 && uint32_t(t_to) < p_new_count && t_new[t_to] == nullptr)
        t_new[t_to] = t_variable;
      else
        KyVariableFree(t_variable);
    }
    KyMemoryFree(t_use->m_locals);
    t_use->m_locals = nullptr;
    t_use->m_local_count = 0;
    bool t_complete = true;
    KyHandlerList *t_list = p_object->gethandlers();
    for (uint32_t i = 0; i < p_new_count && t_complete; i++) {
      if (t_new[i] != nullptr) continue;
      KyVariable *t_local = t_list != nullptr ? t_list->getlocal(static_cast<uint16_t>(i)) : nullptr;
      KyName *t_name = t_local != nullptr ? t_local->getname() : nullptr;
      t_complete = NewLocalCopy(t_name, p_initials != nullptr ? p_initials[i] : nullptr, t_new[i]);
    }
    if (!t_complete) {
      DestroyLocals(t_new, p_new_count);
      continue;
    }
    t_use->m_locals = t_new;
    t_use->m_local_count = p_new_count;
  }
}

void KyParentScriptFinalize() {
  KyMemoryFree(Kyparentscriptbuckets);
  Kyparentscriptbuckets = nullptr;
  Kyparentscriptsize = 0;
  Kyparentscriptcount = 0;
}

// ---------------------------------------------------------------------------
// Uses

KyVariable *KyParentScriptUse::getvariable(uint32_t p_index) {
  KyObject *t_behavior = m_entry->m_object;
  KyHandlerList *t_list = t_behavior != nullptr ? t_behavior->gethandlers() : nullptr;
  if (t_list == nullptr) return nullptr;
  uint32_t t_count = t_list->getlocalcount();
  // Copies made for another version of the script would pair names and
  // slots wrongly: they are made again.
  if (m_locals != nullptr && m_local_count != t_count) droplocals();
  if (m_locals == nullptr && t_count != 0) {
    KyVariable **t_locals;
    if (!KyMemoryNewArray(t_count, t_locals)) return nullptr;
    for (uint32_t i = 0; i < t_count; i++) {
      uint16_t t_index = static_cast<uint16_t>(i);
      KyVariable *t_local = t_list->getlocal(t_index);
      if (!NewLocalCopy(t_local != nullptr ? t_local->getname() : nullptr, t_list->getlocalinitial(t_index),
                        t_locals[i])) {
        DestroyLocals(t_locals, i);
        return nullptr;
      }
    }
    m_locals = t_locals;
    m_local_count = t_count;
  }
  return p_index < m_local_count ? m_locals[p_index] : nullptr;
}

bool KyParentScriptUse::buildchain() { return BuildChain(this, nullptr, 0); }

KyParentScriptUse *KyParentScriptUse::copy(KyObject *p_object) { return CopyChain(this, p_object); }

void KyParentScriptUse::release() {
  KyParentScript *t_entry = m_entry;
  if (UnlinkUse(t_entry, this)) {
    RemoveEntry(t_entry);
    // An object found by its alt id can be bound to a second entry; it stays
    // a source while one is, or that entry would outlive it unflushed.
    KyObject *t_bound = t_entry->m_object;
    if (t_bound != nullptr && KyParentScriptFind(t_bound) == nullptr)
      t_bound->setobjectbit(false, kKyObjectBitBehaviorSource);
    FreeEntry(t_entry);
  }
  droplocals();
  ReleaseChain(m_child);
  KyMemoryFree(this);
}

void KyParentScriptUse::droplocals() {
  DestroyLocals(m_locals, m_local_count);
  m_locals = nullptr;
  m_local_count = 0;
}

// ---------------------------------------------------------------------------
// The behavior property's set

KyExecStatus KyParentScriptSetBehavior(KyObject *p_object, KyEvalContext &p_value) {
  bool t_empty = p_value.getformat() == kKyValueFormatEmpty;
  if (!t_empty && !p_value.ensurestring()) {
    KyExecErrorAdd(kKyErrorBehaviorNotObject, 0, 0);
    return kKyExecStatusError;
  }
  KyStringSlice t_text = t_empty ? KyStringSlice{} : p_value.getstring();
  if (t_text.length == 0) {
    KyParentScriptUse *t_old = p_object->getparentscriptuse();
    p_object->setparentscriptuse(nullptr);
    if (t_old != nullptr) t_old->release();
    // Objects using this one must not keep running the behavior it gave up.
    return RebuildUsersOf(p_object) ? kKyExecStatusNormal : kKyExecStatusError;
  }

  // Resolving may use the context for its own values: the text is kept
  // apart.
  KyEvalContext t_copy;
  if (!t_copy.copyslice(t_text)) return kKyExecStatusError;
  KyObject *t_named = KyObjectFromText(p_value, t_copy.getstring());
  if (t_named == nullptr ||
      (t_named->gettype() != kKyObjectTypeButton && t_named->gettype() != kKyObjectTypeStack)) {
    KyExecErrorAdd(kKyErrorBehaviorNotObject, 0, 0);
    return kKyExecStatusError;
  }
  if (ChainReaches(t_named, p_object)) {
    KyExecErrorAdd(kKyErrorBehaviorCycle, 0, 0);
    return kKyExecStatusError;
  }

  KyParentScriptUse *t_old = p_object->getparentscriptuse();
  if (t_old == nullptr || t_old->getentry()->getobject() != t_named) {
    KyStack *t_stack = t_named->getstack();
    KyName *t_stack_name = t_stack != nullptr ? t_stack->getname() : nullptr;
    uint32_t t_id = t_named->gettype() == kKyObjectTypeStack ? 0 : t_named->getid();
    KyParentScriptUse *t_use = KyParentScriptAcquire(p_object, t_id, t_stack_name);
    if (t_use == nullptr) return kKyExecStatusError;
    t_use->getentry()->resolve(t_named);
    if (!t_use->buildchain()) {
      t_use->release();
      return kKyExecStatusError;
    }
    p_object->setparentscriptuse(t_use);
    if (t_old != nullptr) t_old->release();
  }

  return RebuildUsersOf(p_object) ? kKyExecStatusNormal : kKyExecStatusError;
}

KyVariable *KyParentScriptSeams::slot(KyParentScriptUse *p_use, uint16_t p_slot) {
  return p_use != nullptr ? p_use->getvariable(p_slot) : nullptr;
}

bool KyParentScriptSeams::isbehavior(KyObject *p_object) {
  return (p_object->getobjectbits() & kKyObjectBitBehaviorSource) != 0;
}

void KyParentScriptSeams::droplocals(KyObject *p_object) { KyParentScriptDropLocals(p_object); }

void KyParentScriptSeams::remaplocals(KyObject *p_object, const int32_t *p_map, uint32_t p_old_count,
                                      KyName *const *p_initials, uint32_t p_new_count) {
  KyParentScriptRemapLocals(p_object, p_map, p_old_count, p_initials, p_new_count);
}
