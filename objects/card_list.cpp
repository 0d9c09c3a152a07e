/*
 * Keeps cards in rings: while nothing moves in between, next links lead from the current entry to
 * older ones, and its previous link wraps round to the oldest. New nodes go in before the current
 * one, and whatever leaves goes through removenode, which keeps current entry, anchor and count in
 * step. Moves change the current entry and then show its card, while getrel leaves the position
 * alone. KyCardListsInitialize has to run before the engine's two lists can be used.
 */
#include "objects/card_list.h"

#include "core/eval_context.h"
#include "core/event_loop.h"
#include "core/memory.h"
#include "objects/dispatcher.h"
#include "objects/object.h"
#include "objects/stack.h"

KyCardList *Kyrecentcards = nullptr;
KyCardList *Kypushedcards = nullptr;

namespace {
// The engine's two lists; the globals above borrow them (tests put lists of
// their own there).
std::unique_ptr<KyCardList> s_recent_cards;
std::unique_ptr<KyCardList> s_pushed_cards;
}  // namespace

bool KyCardList::insert(KyObject *p_card) {
  std::unique_ptr<KyCardListNode> t_node = KyMakeOwned<KyCardListNode>(p_card);
  if (t_node == nullptr) return false;
  if (m_current == nullptr) {
    m_current = m_anchor = m_nodes.append(std::move(t_node));
  } else {
    // Before the current node; which node is the ring's head does not
    // matter, as every walk starts at the current one.
    m_current = m_nodes.insertbefore(m_current, std::move(t_node));
  }
  m_count++;
  return true;
}

bool KyCardList::addcard(KyObject *p_card) {
  if (Kylockrecent || (m_current != nullptr && m_current->card == p_card)) return true;
  uint16_t t_before = m_count;
  if (!insert(p_card)) return false;
  // Tests the count from before the insert: the 33rd entry (32 before) stays, while the 34th (33
  // before) cuts the ring back to 32.
  if (t_before > kTrimmed) trim();
  return true;
}

// In a ring of one, a node's neighbour is itself, so the checks against p_node give null rather
// than a pointer to a deleted node. Both pointers move before destroy, while the links can still
// be read.
void KyCardList::removenode(KyCardListNode *p_node, KyCardListNode *p_anchor_next) {
  if (m_anchor == p_node) m_anchor = p_anchor_next != p_node ? p_anchor_next : nullptr;
  if (m_current == p_node) {
    KyCardListNode *t_next = p_node->nextnode();
    m_current = t_next != p_node ? t_next : nullptr;
  }
  m_nodes.destroy(p_node);
  m_count--;
  if (m_current == nullptr) m_anchor = nullptr;
}

void KyCardList::trim() {
  while (m_count > kTrimmed) removenode(m_current->previousnode(), m_current);
}

template <typename F>
void KyCardList::removeif(F p_test) {
  // Starts over after a removal, as removenode may move m_current, which marks the end of the
  // turn.
  while (m_current != nullptr) {
    KyCardListNode *t_found = nullptr;
    KyCardListNode *t_node = m_current;
    do {
      if (p_test(t_node->card)) {
        t_found = t_node;
        break;
      }
      t_node = t_node->nextnode();
    } while (t_node != m_current);
    if (t_found == nullptr) return;
    removenode(t_found, t_found->nextnode());
  }
}

void KyCardList::removecard(KyObject *p_card) {
  removeif([p_card](KyObject *p_entry) { return p_entry == p_card; });
}

// Asks the cards for their stack, so they must still be alive; removecard only compares pointers.
void KyCardList::removestack(KyStack *p_stack) {
  removeif([p_stack](KyObject *p_entry) { return p_entry->getstack() == p_stack; });
}

bool KyCardList::show() {
  return KyStackShowListedCard(m_current->card);
}

// With A, B and C added in that order and C current, -1 goes to B and 1 wraps to A. The position
// stays moved even when the card cannot be shown.
bool KyCardList::gorel(int32_t p_steps) {
  if (m_current == nullptr) return false;
  for (int32_t i = 0; i < p_steps; i++) m_current = m_current->previousnode();
  for (int32_t i = 0; i < -p_steps; i++) m_current = m_current->nextnode();
  return show();
}

bool KyCardList::goend(bool p_first) {
  if (m_current == nullptr) return false;
  m_current = p_first ? m_anchor : m_anchor->nextnode();
  return show();
}

KyObject *KyCardList::getrel(int32_t p_steps) const {
  if (m_current == nullptr) return nullptr;
  KyCardListNode *t_node = m_current;
  for (int32_t i = 0; i < p_steps; i++) t_node = t_node->previousnode();
  for (int32_t i = 0; i < -p_steps; i++) t_node = t_node->nextnode();
  return t_node->card;
}

// A null card counts as done. Unlike addcard, this does not trim, and pushing the current card
// again adds a second entry.
bool KyCardList::push(KyObject *p_card) { return p_card == nullptr || insert(p_card); }

KyObject *KyCardList::pop() {
  if (m_current == nullptr) {
    KyStack *t_first = Kydispatcher != nullptr ? Kydispatcher->getstacks() : nullptr;
    return t_first != nullptr ? t_first->getcurrentcard() : nullptr;
  }
  KyObject *t_card = m_current->card;
  removenode(m_current, m_current->nextnode());
  return t_card;
}

bool KyCardList::getnames(KyPropertyCode p_which, KyStack *p_filter, KyEvalContext &r_value) {
  trim();
  r_value.clear();
  if (m_current == nullptr) return true;
  bool t_first = true;
  KyCardListNode *t_node = m_current;
  do {
    if (p_filter == nullptr || t_node->card->getstack() == p_filter) {
      KyEvalContext t_value;
      if (t_node->card->getprop(0, p_which, t_value, false) != kKyExecStatusNormal || !t_value.ensurestring() ||
          !r_value.concatslice(t_value.getstring(), kKyConcatDelimiterLineFeed, t_first))
        return false;
      // Cleared once a line is in, so cards the filter skips do not count as the first.
      t_first = false;
    }
    t_node = t_node->nextnode();
  } while (t_node != m_current);
  return true;
}

void KyCardList::clear() {
  while (m_current != nullptr) removenode(m_current, m_current->nextnode());
}

// A list already in its global is kept, not replaced.
bool KyCardListsInitialize() {
  if (Kyrecentcards == nullptr) {
    s_recent_cards = KyMakeOwned<KyCardList>();
    Kyrecentcards = s_recent_cards.get();
  }
  if (Kypushedcards == nullptr) {
    s_pushed_cards = KyMakeOwned<KyCardList>();
    Kypushedcards = s_pushed_cards.get();
  }
  return Kyrecentcards != nullptr && Kypushedcards != nullptr;
}

// The globals are cleared first, so they do not point at a deleted list.
void KyCardListsFinalize() {
  Kyrecentcards = nullptr;
  Kypushedcards = nullptr;
  s_recent_cards.reset();
  s_pushed_cards.reset();
}
