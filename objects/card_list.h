// KyCardList: a ring of card references with a current position. The engine
// keeps two: Kyrecentcards, the cards visited (go back and forth, the recent
// card, recentNames and recentCards), and Kypushedcards, the cards push
// card saved and pop card restores.
//
// Rules kept here:
// - new entries go just before the current one and become current, so in
//   ring order from the current entry they run from the newest to the
//   oldest;
// - at most 33 entries are held: adding a 34th, or reading the names,
//   trims to 32 by removing the entries just before the current one (the
//   oldest ones);
// - the anchor is the first entry ever added; when its entry goes, the
//   next one (or the current one, when trimming) takes its place;
// - a node never owns its card.
//
// Main thread only.
#ifndef KY_OBJECTS_CARD_LIST_H
#define KY_OBJECTS_CARD_LIST_H

#include <cstdint>

#include "core/ring.h"
#include "script/keyword_codes.h"

class KyObject;
class KyStack;
class KyEvalContext;

class KyCardListNode : public KyListNode {
 public:
  explicit KyCardListNode(KyObject *p_card) : card(p_card) {}
  KyCardListNode *nextnode() const { return static_cast<KyCardListNode *>(next()); }
  KyCardListNode *previousnode() const { return static_cast<KyCardListNode *>(previous()); }
  KyObject *card;
};

class KyCardList {
 public:
  enum : uint16_t { kHeld = 33, kTrimmed = 32 };

  KyCardList() : m_current(nullptr), m_anchor(nullptr), m_count(0) {}
  ~KyCardList() { clear(); }
  KyCardList(const KyCardList &) = delete;
  KyCardList &operator=(const KyCardList &) = delete;

  // A recent card: nothing when it is the current entry or lockRecent is
  // on; trims when more than 32 were held before. False when out of memory.
  bool addcard(KyObject *p_card);
  void trim();
  void removecard(KyObject *p_card);
  void removestack(KyStack *p_stack);
  // Moves n steps (n > 0 towards older entries, n <= 0 towards newer ones)
  // and shows the card there; false when the list is empty or nothing could
  // show it.
  bool gorel(int32_t p_steps);
  // The anchor (first) or the entry after it, shown.
  bool goend(bool p_first);
  KyObject *getrel(int32_t p_steps) const;
  bool push(KyObject *p_card);
  // The current entry's card, which leaves the list; an empty list answers
  // the current card of the first main stack.
  KyObject *pop();
  // Trims first; then the property of each card, from the current entry on,
  // one per line (only the stack's cards with a filter).
  bool getnames(KyPropertyCode p_which, KyStack *p_filter, KyEvalContext &r_value);
  void clear();

  uint16_t getcount() const { return m_count; }
  KyObject *getcurrent() const { return m_current != nullptr ? m_current->card : nullptr; }
  KyObject *getanchor() const { return m_anchor != nullptr ? m_anchor->card : nullptr; }

 private:
  bool insert(KyObject *p_card);
  // Unlinks and deletes the node; the anchor moves to p_anchor_next when it
  // was the node.
  void removenode(KyCardListNode *p_node, KyCardListNode *p_anchor_next);
  template <typename F>
  void removeif(F p_test);
  bool show();

  // The ring owns the entries; the current entry and the anchor are two of
  // them (both null when it is empty).
  KyRing<KyCardListNode> m_nodes;
  KyCardListNode *m_current;
  KyCardListNode *m_anchor;
  uint16_t m_count;
};

extern KyCardList *Kyrecentcards;
extern KyCardList *Kypushedcards;

bool KyCardListsInitialize();
void KyCardListsFinalize();

#endif
