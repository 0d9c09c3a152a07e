// The stack's card order: moving a card to a place in the ring, and adding
// a new card after the current one.
//
// Going to a card (closing one, opening the other, with their messages and
// visual effects) is card navigation, which comes later. Adding a card to a
// closed stack needs none of it: the new card simply becomes current. An
// open stack would have to go to it, so newcard refuses there rather than
// leave the stack showing a card that is not current.
//
// Main thread, script fiber only.
#include <cstdio>

#include "core/names.h"
#include "core/redraw.h"
#include "objects/stack.h"

void KyStack::movecard(KyObject *p_card, uint32_t p_position) {
  if (m_cards == nullptr || p_card == nullptr) return;
  p_card->remove(m_cards);
  if (m_cards == nullptr || p_position <= 1) {
    p_card->insertto(m_cards);
  } else {
    // The card that is to stand before it: the (n - 1)-th, or the last.
    KyObject *t_before = m_cards;
    for (uint32_t i = 2; i < p_position; i++) {
      KyObject *t_next = static_cast<KyObject *>(t_before->next());
      if (t_next == m_cards) break;
      t_before = t_next;
    }
    t_before->splitat(p_card);
  }
  m_state |= kKyStackStateTitleStale;
  KyRedrawScheduleUpdate();
}

bool KyStack::newcard(KyObject *p_card) {
  if (isopen()) {
    fprintf(stderr, "%s: a card cannot be added to an open stack in this build\n",
            m_name != nullptr ? KyNameGetCString(m_name) : "");
    return false;
  }
  p_card->setparent(this);
  if (m_cards == nullptr) {
    p_card->appendto(m_cards);
  } else {
    KyObject *t_after = m_current_card != nullptr ? m_current_card : static_cast<KyObject *>(m_cards->previous());
    t_after->splitat(p_card);
  }
  m_current_card = p_card;
  if (Kyname_newCard != nullptr) p_card->message(Kyname_newCard, nullptr, true, false, false);
  return true;
}
