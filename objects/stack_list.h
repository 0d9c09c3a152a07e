// KyStackList: a list of stacks with two side tables. The engine keeps two:
// Kystacks, the stacks that have windows in window order from the front,
// which decides the top stack, holds the buttons' keyboard accelerators and
// menu mnemonics and decides which windows a modal stack blocks; and
// Kystackstodelete, the stacks scripts deleted, destroyed when the event
// ends.
//
// Rules kept here:
// - restacking puts a stack just behind the last stack that must stay in
//   front of it by layering mode, else at the front: a modal stack stays in
//   front of a sheet but a sheet not in front of a modal stack; otherwise
//   the higher mode stays in front;
// - the top stack is the frontmost stack of the lowest mode from 1 to 15;
// - a node never owns its stack: taking a stack off the list leaves the
//   stack alone;
// - walks that send messages or close stacks read the head again after
//   each step, since handlers may change the list.
//
// Main thread only.
#ifndef KY_OBJECTS_STACK_LIST_H
#define KY_OBJECTS_STACK_LIST_H

#include <cstdint>

#include "core/memory.h"
#include "core/ring.h"
#include "core/screen_types.h"
#include "script/keyword_codes.h"

class KyStack;
class KyObject;
class KyEvalContext;

class KyStackListNode : public KyListNode {
 public:
  explicit KyStackListNode(KyStack *p_stack) : stack(p_stack) {}
  KyStackListNode *nextnode() const { return static_cast<KyStackListNode *>(next()); }
  KyStackListNode *previousnode() const { return static_cast<KyStackListNode *>(previous()); }
  KyStack *stack;
};

struct KyStackListMnemonic {
  uint8_t key;
  KyObject *button;
};

struct KyStackListAccelerator {
  uint16_t key;
  uint8_t modifiers;
  KyObject *button;
  KyStack *stack;
};

// KyAcceleratorButtons: what the stack list, the card and the dispatcher ask
// of buttons (a layer above) for keyboard accelerators and mnemonics. Main
// thread only.
// - handleaccelerator: the button takes the key (its menu pick or its
//   mouse up); false when the object is not a button that can.
// - getmodifiers and setmodifiers: the engine-wide modifier state as the
//   accelerator rows see it (shift 1, control 2, alt 4), read and then
//   reduced before a button handles an accelerator.
class KyAcceleratorButtons {
 public:
  virtual ~KyAcceleratorButtons() = default;
  virtual bool handleaccelerator(KyObject *p_button, uint16_t p_key) = 0;
  virtual uint8_t getmodifiers() = 0;
  virtual void setmodifiers(uint8_t p_modifiers) = 0;
};

class KyStackList {
 public:
  KyStackList();
  ~KyStackList();
  KyStackList(const KyStackList &) = delete;
  KyStackList &operator=(const KyStackList &) = delete;

  // Appends a node at the end; the open-stack list then restacks with it.
  // False when out of memory.
  bool add(KyStack *p_stack);
  // Takes the stack's node off (when listed), restacks, marks the change.
  void remove(KyStack *p_stack);
  bool isempty() const { return m_stacks.empty(); }
  bool contains(KyStack *p_stack) const { return findnode(p_stack) != nullptr; }
  void restack(KyStack *p_stack);
  // The n-th stack from the front (1-based); null past the end, for a menu
  // stack or an engine-internal stack.
  KyStack *getstack(uint32_t p_n) const;
  // The property of every listed stack except menus and engine stacks, one
  // per line, front first. False when a property cannot be got.
  bool getprop(KyEvalContext &r_value, KyPropertyCode p_which) const;
  // With messages locked, takes every stack off and has it destroyed.
  void destroyall();
  // Closes the front stack until the list is empty.
  void closeall();

  bool addaccelerator(KyObject *p_button, KyStack *p_stack, uint16_t p_key, uint8_t p_modifiers);
  bool setaccelerator(KyObject *p_button, KyStack *p_stack, uint16_t p_key, uint8_t p_modifiers);
  // With a stack, the first row of that button and stack; without, every
  // row of the button.
  void removeaccelerator(KyObject *p_button, KyStack *p_stack);
  // A key down the object base did not take (objects/object_keys.cpp calls
  // it for keys above 0xFF and for keys with control or alt): with a menu
  // bar its buttons' rows come first (the bar gets "mouseDown" to update its
  // menus), then the rows of listed stacks. True when a button took it.
  bool handleaccelerator(uint16_t p_key);
  bool addmnemonic(KyObject *p_button, uint8_t p_key);
  void removemnemonic(KyObject *p_button);
  KyObject *findmnemonic(uint8_t p_key) const;

  // A window is being activated (null: none): with raisePalettes on and
  // the stack at most modeless, every visible stack of a mode above
  // modeless comes to the front, in the order they had. The answer is the
  // window of the frontmost one moved, or of the front stack when it is a
  // visible palette; null otherwise.
  KyWindow raisepalettes(KyStack *p_activated);
  // Called when a window opens or closes: enables the front stack, disables
  // (and flags as blocked) any stack behind a modal stack, a stack owned by
  // one, or a sheet owned through its chain by the stack.
  void updatemodalstate(KyStack *p_closing);

  uint32_t getacceleratorcount() const { return m_accelerator_count; }
  const KyStackListAccelerator *getaccelerators() const { return m_accelerators.get(); }
  KyStackListNode *getnodes() const { return m_stacks.head(); }
  bool getchanged() const { return m_changed; }
  void setchanged(bool p_changed) { m_changed = p_changed; }
  void setrestackingsuspended(bool p_suspended) { m_restacking_suspended = p_suspended; }

 private:
  KyStackListNode *findnode(KyStack *p_stack) const;
  int32_t findaccelerator(uint16_t p_key, uint8_t p_mask, uint8_t p_state, KyObject *p_menubar) const;

  KyRing<KyStackListNode> m_stacks;
  KyOwnedBlock<KyStackListMnemonic> m_mnemonics;
  uint16_t m_mnemonic_count;
  KyOwnedBlock<KyStackListAccelerator> m_accelerators;
  uint16_t m_accelerator_count;
  bool m_restacking_suspended;
  bool m_changed;
  bool m_application_active;
};

// The mode a stack is layered by: 5 when its owner is modal, else its own.
uint32_t KyStackListLayeringMode(KyStack *p_stack);
// Whether the stack of mode p_front must stay in front of one of p_behind.
bool KyStackListStaysInFront(uint32_t p_front, uint32_t p_behind);

extern KyStackList *Kystacks;
extern KyStackList *Kystackstodelete;
extern KyStack *Kytopstack;

// Makes both lists (engine start) and frees them (shutdown).
bool KyStackListsInitialize();
void KyStackListsFinalize();

#endif
