/*
 * Keeps rings of stacks in front-to-back order and, beside them, two flat tables that tie keys to
 * buttons. Adding to the open-stack list, or removing from either list, runs a restack, which for
 * the open-stack list also picks Kytopstack anew. Key lookups go through the tables and then check
 * the row against the ring or the menu bar. Nodes and rows hold plain pointers that later walks
 * read through, so a stack or button has to be taken off before it is destroyed.
 */
#include "objects/stack_list.h"

#include "core/eval_context.h"
#include "core/event_loop.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/redraw.h"
#include "core/scoped_restore.h"
#include "core/seam.h"
#include "objects/chunk_object_resolver.h"
#include "objects/dispatcher.h"
#include "objects/message_path.h"
#include "objects/stack.h"
#include "script/global_properties.h"

KyStackList *Kystacks = nullptr;
KyStackList *Kystackstodelete = nullptr;
KyStack *Kytopstack = nullptr;

namespace {

// The engine's two lists; the globals above borrow them (tests put lists of
// their own there).
std::unique_ptr<KyStackList> s_stacks;
std::unique_ptr<KyStackList> s_stacks_to_delete;

// Shift counts for letters but is dropped for other keys. With shift and control held (3), a
// letter row is compared with 3 & 7 = 3, a digit row with 3 & 6 = 2.
enum : uint8_t {
  kModifierMaskLetters = 7,  // shift, control, alt
  kModifierMaskOthers = 6,   // control, alt
};

// Menus (whose parent is a button) and the dispatcher's own stacks are no
// windows a script lists.
bool IsListedToScripts(KyStack *p_stack) {
  KyObject *t_parent = p_stack->getparent();
  if (t_parent != nullptr && t_parent->gettype() == kKyObjectTypeButton) return false;
  return Kydispatcher == nullptr || !Kydispatcher->isenginestack(p_stack);
}

// A stack flagged visible that has no window does not count as shown, so the palette and modal
// walks pass it by.
bool IsShown(KyStack *p_stack) { return p_stack->getflag(kKyObjectFlagVisible) && p_stack->haswindow(); }

KyStack *Owner(KyStack *p_stack) { return p_stack->getowner(); }

// Whether the sheet's chain of owners reaches the stack.
bool SheetOwnedBy(KyStack *p_sheet, KyStack *p_stack) {
  // The walk starts at the sheet's owner, so a sheet does not own itself, and it relies on the
  // chain of owners ending in null.
  for (KyStack *t_owner = Owner(p_sheet); t_owner != nullptr; t_owner = Owner(t_owner))
    if (t_owner == p_stack) return true;
  return false;
}

// Grows the table by one row through a new block. When the table is full or memory runs out, the
// old rows and the count stay as they were.
template <typename T>
bool AppendRow(KyOwnedBlock<T> &x_rows, uint16_t &x_count, const T &p_row) {
  if (x_count == UINT16_MAX) return false;
  KyOwnedBlock<T> t_rows(static_cast<T *>(KyMemoryMalloc(sizeof(T) * (x_count + 1u))));
  if (t_rows == nullptr) return false;
  for (uint16_t i = 0; i < x_count; i++) t_rows.get()[i] = x_rows.get()[i];
  t_rows.get()[x_count] = p_row;
  // The rows now live in another block, so a row pointer or reference taken before an append must
  // not be used after it.
  x_rows = std::move(t_rows);
  x_count++;
  return true;
}

// Closes the gap by shifting later rows down, which keeps their order; the searches answer the
// first match, so order matters. The index must be below the count.
template <typename T>
void RemoveRow(const KyOwnedBlock<T> &x_rows, uint16_t &x_count, uint16_t p_index) {
  for (uint16_t i = p_index; i + 1 < x_count; i++) x_rows.get()[i] = x_rows.get()[i + 1];
  x_count--;
}

uint8_t CurrentModifiers() { return KySeam<KyAcceleratorButtons>().getmodifiers(); }

}  // namespace

// Looks at the direct owner only: a modal stack further up the chain of owners does not change the
// answer.
uint32_t KyStackListLayeringMode(KyStack *p_stack) {
  KyStack *t_owner = Owner(p_stack);
  if (t_owner != nullptr && t_owner->getmode() == kKyStackModeModal) return kKyStackModeModal;
  return p_stack->getmode();
}

// The two tests ahead of the comparison settle the modal and sheet pair whatever their numbers
// are. Equal modes answer false, which lets restack bring a stack in front of its peers.
bool KyStackListStaysInFront(uint32_t p_front, uint32_t p_behind) {
  if (p_front == kKyStackModeSheet && p_behind == kKyStackModeModal) return false;
  if (p_front == kKyStackModeModal && p_behind == kKyStackModeSheet) return true;
  return p_behind < p_front;
}

KyStackList::KyStackList()
    : m_mnemonic_count(0),
      m_accelerator_count(0),
      m_restacking_suspended(false),
      m_changed(false),
      m_application_active(true) {}

KyStackList::~KyStackList() = default;

KyStackListNode *KyStackList::findnode(KyStack *p_stack) const {
  if (m_stacks.empty()) return nullptr;
  KyStackListNode *t_node = m_stacks.head();
  do {
    if (t_node->stack == p_stack) return t_node;
    t_node = t_node->nextnode();
  } while (t_node != m_stacks.head());
  return nullptr;
}

bool KyStackList::add(KyStack *p_stack) {
  std::unique_ptr<KyStackListNode> t_node = KyMakeOwned<KyStackListNode>(p_stack);
  if (t_node == nullptr) return false;
  m_stacks.append(std::move(t_node));
  // The node must be in the ring first, since restack looks it up there. While restacking is
  // suspended it stays at the back.
  if (this == Kystacks) restack(p_stack);
  return true;
}

void KyStackList::remove(KyStack *p_stack) {
  KyStackListNode *t_node = findnode(p_stack);
  if (t_node != nullptr) m_stacks.destroy(t_node);
  // Cleared before the restack, which returns early on an empty list or while suspended and would
  // then leave the global pointing at the removed stack.
  if (this == Kystacks && Kytopstack == p_stack) Kytopstack = nullptr;
  restack(nullptr);
  m_changed = true;
}

// Works in two steps: it moves the given stack's node, then picks the top stack. With null, or a
// stack that is not listed, the order stays and only the second step runs.
void KyStackList::restack(KyStack *p_stack) {
  if (m_stacks.empty() || m_restacking_suspended) return;
  KyStackListNode *t_node = p_stack != nullptr ? findnode(p_stack) : nullptr;
  if (t_node != nullptr) {
    uint32_t t_mode = KyStackListLayeringMode(p_stack);
    // With Kyraisepalettes off, stacks whose layering mode is below modal hold no place in front
    // of the one being moved.
    uint32_t t_lowest = Kyraisepalettes ? kKyStackModePalette : kKyStackModeModal;
    KyStackListNode *t_behind = nullptr;
    KyStackListNode *t_walk = m_stacks.head();
    do {
      if (t_walk != t_node) {
        uint32_t t_other = KyStackListLayeringMode(t_walk->stack);
        // The last match wins, even with lower stacks between. Restacking a mode 1 stack into
        // modes 5, 1, 5 puts it behind the second 5, at the very back.
        if (t_other >= t_lowest && KyStackListStaysInFront(t_other, t_mode)) t_behind = t_walk;
      }
      t_walk = t_walk->nextnode();
    } while (t_walk != m_stacks.head());
    if (t_behind == nullptr)
      m_stacks.totop(t_node);
    else
      m_stacks.insertafter(t_behind, m_stacks.take(t_node));
  }
  if (this != Kystacks) return;
  Kytopstack = nullptr;
  // Modes are tried from the lowest up, so a toplevel stack at the back beats a palette at the
  // front. The stack's own mode counts here, not its layering mode.
  for (uint32_t t_wanted = kKyStackModeToplevel; t_wanted <= kKyStackModeModalPlaced && Kytopstack == nullptr;
       t_wanted++) {
    KyStackListNode *t_walk = m_stacks.head();
    do {
      if (t_walk->stack->getmode() == t_wanted) {
        Kytopstack = t_walk->stack;
        break;
      }
      t_walk = t_walk->nextnode();
    } while (t_walk != m_stacks.head());
  }
}

// Menus and engine stacks still take up a number. If the second node is a menu, 2 answers null and
// 3 answers the third node.
KyStack *KyStackList::getstack(uint32_t p_n) const {
  if (m_stacks.empty() || p_n == 0) return nullptr;
  KyStackListNode *t_node = m_stacks.head();
  for (uint32_t i = 1; i < p_n; i++) {
    t_node = t_node->nextnode();
    if (t_node == m_stacks.head()) return nullptr;
  }
  return IsListedToScripts(t_node->stack) ? t_node->stack : nullptr;
}

bool KyStackList::getprop(KyEvalContext &r_value, KyPropertyCode p_which) const {
  r_value.clear();
  if (m_stacks.empty()) return true;
  bool t_first = true;
  KyStackListNode *t_node = m_stacks.head();
  do {
    if (IsListedToScripts(t_node->stack)) {
      KyEvalContext t_value;
      if (t_node->stack->getprop(0, p_which, t_value, true) != kKyExecStatusNormal || !t_value.ensurestring() ||
          !r_value.concatslice(t_value.getstring(), kKyConcatDelimiterLineFeed, t_first))
        return false;
      t_first = false;
    }
    t_node = t_node->nextnode();
  } while (t_node != m_stacks.head());
  return true;
}

void KyStackList::destroyall() {
  KyScopedRestore<bool> t_locked(Kylockmessages, true);
  while (!m_stacks.empty()) {
    KyStack *t_stack = m_stacks.head()->stack;
    // The node goes before its stack, so the loop moves on and no walk of this list during the
    // destruction meets the dying stack.
    m_stacks.destroy(m_stacks.head());
    if (Kydispatcher != nullptr)
      Kydispatcher->destroystack(t_stack, true);
    else
      delete t_stack;
  }
}

void KyStackList::closeall() {
  while (!m_stacks.empty()) {
    KyStack *t_stack = m_stacks.head()->stack;
    t_stack->close();
    // A close that left the stack listed would never end the loop.
    if (!m_stacks.empty() && m_stacks.head()->stack == t_stack) remove(t_stack);
  }
}

// The key is stored as given, while handleaccelerator folds A to Z to lower case before searching,
// so a letter's row must carry the lower-case key to be found.
bool KyStackList::addaccelerator(KyObject *p_button, KyStack *p_stack, uint16_t p_key, uint8_t p_modifiers) {
  return AppendRow(m_accelerators, m_accelerator_count, KyStackListAccelerator{p_key, p_modifiers, p_button, p_stack});
}

// Rows are matched by button alone; the first one gets the new key and modifiers and keeps its
// stack. p_stack matters only when a row is added.
bool KyStackList::setaccelerator(KyObject *p_button, KyStack *p_stack, uint16_t p_key, uint8_t p_modifiers) {
  for (uint16_t i = 0; i < m_accelerator_count; i++) {
    if (m_accelerators.get()[i].button != p_button) continue;
    m_accelerators.get()[i].key = p_key;
    m_accelerators.get()[i].modifiers = p_modifiers;
    return true;
  }
  return addaccelerator(p_button, p_stack, p_key, p_modifiers);
}

void KyStackList::removeaccelerator(KyObject *p_button, KyStack *p_stack) {
  for (uint16_t i = 0; i < m_accelerator_count;) {
    if (m_accelerators.get()[i].button == p_button && (p_stack == nullptr || m_accelerators.get()[i].stack == p_stack)) {
      // The next row has moved into slot i, so i must not advance. With rows B, B, C, removing B
      // looks at slot 0 three times and leaves C.
      RemoveRow(m_accelerators, m_accelerator_count, i);
      if (p_stack != nullptr) return;
      continue;
    }
    i++;
  }
}

// The row of the first accelerator for the key under the masked modifiers
// whose button sits in the menu bar (with a bar) or whose stack is listed
// (without); -1 when none.
int32_t KyStackList::findaccelerator(uint16_t p_key, uint8_t p_mask, uint8_t p_state, KyObject *p_menubar) const {
  for (uint16_t i = 0; i < m_accelerator_count; i++) {
    const KyStackListAccelerator &t_row = m_accelerators.get()[i];
    if (t_row.key != p_key || (t_row.modifiers & p_mask) != p_state) continue;
    if (p_menubar != nullptr ? t_row.button->getparent() == p_menubar : contains(t_row.stack)) return i;
  }
  return -1;
}

bool KyStackList::handleaccelerator(uint16_t p_key) {
  uint16_t t_key = p_key;
  if (t_key < 256 && t_key >= 'A' && t_key <= 'Z') t_key = static_cast<uint16_t>(t_key - 'A' + 'a');
  bool t_letter = (t_key >= 'a' && t_key <= 'z') || (t_key >> 8) == 0xFF;
  uint8_t t_mask = t_letter ? kModifierMaskLetters : kModifierMaskOthers;
  // Read once, before any script runs, so both menu bar searches and the search of listed stacks
  // compare the same modifiers.
  uint8_t t_state = CurrentModifiers() & t_mask;

  KyObject *t_menubar = KyMenuBarInUse();
  if (t_menubar != nullptr) {
    // The lock is held while the bar's script runs; both ways out of this block release it once,
    // the first before the button acts.
    KyRedrawLockScreen();
    if (findaccelerator(t_key, t_mask, t_state, t_menubar) >= 0) {
      // The bar's script may rebuild its menus before the pick: the rows
      // are searched again afterwards.
      t_menubar->messagewithstring(Kyname_mouseDown, KyStringSlice{});
      t_menubar = KyMenuBarInUse();
      int32_t t_row = t_menubar != nullptr ? findaccelerator(t_key, t_mask, t_state, t_menubar) : -1;
      if (t_row >= 0) {
        KySeam<KyAcceleratorButtons>().setmodifiers(t_state);
        KyRedrawUnlockScreen();
        return KySeam<KyAcceleratorButtons>().handleaccelerator(m_accelerators.get()[t_row].button, t_key);
      }
    }
    KyRedrawUnlockScreen();
  }

  int32_t t_row = findaccelerator(t_key, t_mask, t_state, nullptr);
  if (t_row < 0) return false;
  KySeam<KyAcceleratorButtons>().setmodifiers(t_state);
  return KySeam<KyAcceleratorButtons>().handleaccelerator(m_accelerators.get()[t_row].button, t_key);
}

bool KyStackList::addmnemonic(KyObject *p_button, uint8_t p_key) {
  uint8_t t_key = p_key >= 'A' && p_key <= 'Z' ? static_cast<uint8_t>(p_key - 'A' + 'a') : p_key;
  return AppendRow(m_mnemonics, m_mnemonic_count, KyStackListMnemonic{t_key, p_button});
}

void KyStackList::removemnemonic(KyObject *p_button) {
  for (uint16_t i = 0; i < m_mnemonic_count; i++) {
    if (m_mnemonics.get()[i].button != p_button) continue;
    RemoveRow(m_mnemonics, m_mnemonic_count, i);
    return;
  }
}

// The outer walk goes over the stacks, so with the same key in two stacks the button of the one
// nearer the front wins, whatever the table order.
KyObject *KyStackList::findmnemonic(uint8_t p_key) const {
  if (m_stacks.empty()) return nullptr;
  uint8_t t_key = p_key >= 'A' && p_key <= 'Z' ? static_cast<uint8_t>(p_key - 'A' + 'a') : p_key;
  KyStackListNode *t_node = m_stacks.head();
  do {
    for (uint16_t i = 0; i < m_mnemonic_count; i++)
      if (m_mnemonics.get()[i].key == t_key && m_mnemonics.get()[i].button->getstack() == t_node->stack)
        return m_mnemonics.get()[i].button;
    t_node = t_node->nextnode();
  } while (t_node != m_stacks.head());
  return nullptr;
}

KyWindow KyStackList::raisepalettes(KyStack *p_activated) {
  if (!Kyraisepalettes || m_stacks.empty()) return nullptr;
  if (p_activated != nullptr && p_activated->getmode() > kKyStackModeModeless) return nullptr;
  // Walking from the back and moving each to the front keeps their order.
  KyStackListNode *t_front = m_stacks.head();
  KyStackListNode *t_moved = nullptr;
  KyStackListNode *t_node = m_stacks.head()->previousnode();
  for (;;) {
    // The neighbour and the end test are taken before the node moves, since totop relinks it. From
    // A, P1, B, P2 with palettes P1 and P2, the list becomes P2, A, P1, B and then P1, P2, A, B.
    KyStackListNode *t_before = t_node->previousnode();
    bool t_last = t_node == t_front;
    if (IsShown(t_node->stack) && t_node->stack->getmode() > kKyStackModeModeless) {
      m_stacks.totop(t_node);
      t_moved = t_node;
    }
    if (t_last) break;
    t_node = t_before;
  }
  if (t_moved != nullptr) return t_moved->stack->getwindow();
  return nullptr;
}

void KyStackList::updatemodalstate(KyStack *p_closing) {
  if (m_stacks.empty()) return;
  // Marks the first shown stack, not the first node; that stack is left enabled whatever its mode.
  bool t_front = true;
  KyStackListNode *t_node = m_stacks.head();
  do {
    KyStack *t_stack = t_node->stack;
    if (IsShown(t_stack)) {
      bool t_blocked = false;
      if (!t_front) {
        for (KyStackListNode *t_ahead = m_stacks.head(); t_ahead != t_node && !t_blocked; t_ahead = t_ahead->nextnode()) {
          KyStack *t_other = t_ahead->stack;
          // A closing stack no longer blocks those behind it, even though its window may still be
          // there.
          if (t_other == p_closing || !IsShown(t_other)) continue;
          KyStack *t_owner = Owner(t_other);
          // A modal stack blocks all shown stacks behind it, a sheet just its chain of owners.
          // With a sheet of A in front of A and B, A is blocked and B stays enabled.
          t_blocked = t_other->getmode() == kKyStackModeModal ||
                      (t_owner != nullptr && t_owner->getmode() == kKyStackModeModal) ||
                      (t_other->getmode() == kKyStackModeSheet && SheetOwnedBy(t_other, t_stack));
        }
      }
      t_front = false;
      t_stack->setflag2(t_blocked, kKyStackFlag2Blocked);
      t_stack->enablewindow(!t_blocked);
    }
    t_node = t_node->nextnode();
  } while (t_node != m_stacks.head());
}

// Fills only a global that is null, so a list already put there stays in use and a second call
// changes nothing.
bool KyStackListsInitialize() {
  if (Kystacks == nullptr) {
    s_stacks = KyMakeOwned<KyStackList>();
    Kystacks = s_stacks.get();
  }
  if (Kystackstodelete == nullptr) {
    s_stacks_to_delete = KyMakeOwned<KyStackList>();
    Kystackstodelete = s_stacks_to_delete.get();
  }
  return Kystacks != nullptr && Kystackstodelete != nullptr;
}

void KyStackListsFinalize() {
  // The globals are cleared before the lists are freed, so nothing reaches a dying list through
  // them.
  Kystacks = nullptr;
  Kystackstodelete = nullptr;
  s_stacks.reset();
  s_stacks_to_delete.reset();
  Kytopstack = nullptr;
}
