// Behaviors: the engine-wide table of behavior references and the uses that
// tie referring objects to them.
//
// An object's behavior is a button or a stack whose script the object runs
// as its own parent script. References are kept as (button id, stack name)
// so that both sides can be loaded and saved independently; an entry is
// bound to the real object the first time an object resolves it.
//
// Rules kept here:
// - one KyParentScript per distinct key; it is in the table exactly while
//   its use list is not empty, and is freed with its last use;
// - every object has at most one use (its behavior use), and one more use
//   per further link of its behavior chain (the child uses), each with its
//   own copies of that level's script-local variables; a chain ends before
//   it would come back to the referring object or to an entry it passed
//   (the set refuses such cycles, but files can hold them);
// - a bound behavior object carries the behavior-source bit, and so do its
//   stack and that stack's main stack, so that deleting or renaming them
//   can unbind what they hold;
// - the bucket array is a power of two, 1024 when made and never below,
//   doubled at a load of 1 and halved when the load falls to 4/16 or less.
//
// Main thread only.
#ifndef KY_OBJECTS_PARENT_SCRIPT_H
#define KY_OBJECTS_PARENT_SCRIPT_H

#include <cstdint>

#include "script/exec_status.h"
#include "script/handler_list.h"
#include "script/variable_expression.h"

struct KyName;
class KyObject;
class KyStack;
class KyVariable;
class KyEvalContext;
class KyParentScriptUse;

// Execution errors of the behavior property.
enum : uint16_t {
  kKyErrorBehaviorNotObject = 673,  // not an object, or neither a button nor a stack
  kKyErrorBehaviorCycle = 678,      // the chain would lead back to the object
};

class KyParentScript {
 public:
  // Binds the entry to the object (see the file comment for the bits).
  void resolve(KyObject *p_object);
  KyObject *getobject() const { return m_object; }
  uint32_t getid() const { return m_button_id; }
  KyName *getstackname() const { return m_stack_name; }
  bool hasfailed() const { return m_failed != 0; }
  void setfailed() { m_failed = 1; }
  uint32_t gethash() const { return m_hash; }
  KyParentScriptUse *getfirstuse() const { return m_first_use; }
  // buildchain for every use; false at the first failure.
  bool rebuildchains();

  // For the table's own bookkeeping (objects/parent_script.cpp).
  KyParentScript *m_chain_next;
  uint32_t m_hash;
  uint32_t m_button_id;
  KyName *m_stack_name;
  KyObject *m_object;
  uint8_t m_failed;
  KyParentScriptUse *m_first_use;
  KyParentScriptUse *m_last_use;
};

class KyParentScriptUse {
 public:
  KyParentScript *getentry() const { return m_entry; }
  KyParentScriptUse *getchild() const { return m_child; }
  // The referring object.
  KyObject *getobject() const { return m_object; }
  uint32_t getlocalcount() const { return m_local_count; }
  bool haslocals() const { return m_locals != nullptr; }
  // This use's copy of the behavior's p_index-th script local, the copies
  // made from the bound behavior's handler list on first use. Null when the
  // entry is unbound, the index is out of range or memory ran out.
  KyVariable *getvariable(uint32_t p_index);
  // Releases the child chain and makes it again from the bound behavior's
  // own behavior use; false when memory ran out (no child then).
  bool buildchain();
  // A use of the same entry (and a copy of the whole chain) for a copy of
  // the referring object; local copies are not copied. Null when out of
  // memory.
  KyParentScriptUse *copy(KyObject *p_object);
  // Unlinks from the entry (freeing the entry with its last use), destroys
  // the local copies, releases the child chain and frees the use.
  void release();
  // Destroys the local copies (they are made again on next use).
  void droplocals();

  // For the table's own bookkeeping (objects/parent_script.cpp).
  KyParentScriptUse *m_next;
  KyParentScriptUse *m_prev;
  KyParentScriptUse *m_child;
  KyParentScript *m_entry;
  KyObject *m_object;
  uint32_t m_local_count;
  KyVariable **m_locals;
};

// The behavior object the use's entry is bound to; null for a null use or
// an unbound entry.
KyObject *KyParentScriptUseObject(KyParentScriptUse *p_use);

// The table.
extern KyParentScript **Kyparentscriptbuckets;
extern uint32_t Kyparentscriptsize;
extern uint32_t Kyparentscriptcount;

// The one-at-a-time hash of the key (the stack name by its caseless key
// identity).
uint32_t KyParentScriptHash(uint32_t p_button_id, KyName *p_stack_name);
// Finds or makes the entry of the key and links a new use for the object at
// the head of its use list. Null when out of memory (nothing is left).
KyParentScriptUse *KyParentScriptAcquire(KyObject *p_object, uint32_t p_button_id, KyName *p_stack_name);
// The entry bound to the object, or null (a walk of every bucket).
KyParentScript *KyParentScriptFind(KyObject *p_object);
// The object is going: the entry bound to it is unbound and its uses lose
// their local copies.
void KyParentScriptFlushObject(KyObject *p_object);
// Every entry bound to an object of the stack (or of a substack of it) is
// unbound and its uses lose their local copies.
void KyParentScriptFlushStack(KyStack *p_stack);
// The behavior object's script was parsed again.
void KyParentScriptDropLocals(KyObject *p_object);
// The same, with the script locals changed: p_map gives each old index its
// new index or -1 (p_old_count entries); p_initials (p_new_count entries,
// null entries and a null array meaning empty) the initial values of the new
// ones.
void KyParentScriptRemapLocals(KyObject *p_object, const int32_t *p_map, uint32_t p_old_count,
                               KyName *const *p_initials, uint32_t p_new_count);
// Frees the bucket array at shutdown (uses still alive keep their entries,
// which are then no longer found).
void KyParentScriptFinalize();

// The behavior property's set (kKyPropertyBehavior) on p_object: empty removes the
// behavior; otherwise the value must name a button or a stack
// (kKyErrorBehaviorNotObject) that does not lead back to p_object
// (kKyErrorBehaviorCycle). On failure the object
// keeps its previous behavior.
KyExecStatus KyParentScriptSetBehavior(KyObject *p_object, KyEvalContext &p_value);

// The behavior table's answers to parses and variable references.
class KyParentScriptSeams : public KyBehaviorLocals, public KyBehaviorSlots {
 public:
  bool isbehavior(KyObject *p_object) override;
  void droplocals(KyObject *p_object) override;
  void remaplocals(KyObject *p_object, const int32_t *p_map, uint32_t p_old_count, KyName *const *p_initials,
                   uint32_t p_new_count) override;
  KyVariable *slot(KyParentScriptUse *p_use, uint16_t p_slot) override;
};

#endif
