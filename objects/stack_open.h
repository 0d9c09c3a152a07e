// Opening a stack without a window: what opening does when there is no user
// interface, for the installer's project stack.
//
// The stack joins no window; in its place it is opened as an object (its id
// counter, fonts and colours on the first open), given a current card (its
// first, or a new one when it has none), that card is opened, and the open
// messages go to it in their order: "preOpenStack", the background groups'
// preOpen messages, "preOpenCard", the shared groups' preOpenControl; then
// "openStack", the background groups' open messages, "openCard" and the
// shared groups' openControl. A message that fails on the card being opened
// stops the sequence. While the messages run the stack carries its opening
// state bit.
//
// What needs a window is not done: placing, showing, titles, menus, the
// recent-card list, redraws, and the nested loop of modal stacks (a stack
// opened as modal or sheet returns at once). With a user interface, where a
// window would have to be made, opening refuses with a line on standard
// error.
//
// Main thread, script fiber only.
#ifndef KY_OBJECTS_STACK_OPEN_H
#define KY_OBJECTS_STACK_OPEN_H

#include <cstdint>

class KyCard;
class KyStack;

// p_mode is a window mode (16: the current one when open, else the one its
// style gives). False when a preOpen or open handler failed on the card
// being opened, when a window would be needed, or when the stack is open in
// another mode (closing it first is not available without windows); true
// otherwise, also for a stack that is already open in that mode (nothing is
// sent again) or is opening, closing or being destroyed.
bool KyStackOpenWithoutWindow(KyStack *p_stack, uint32_t p_mode);

// One phase of the open messages to the card being opened (the preOpen ones
// or the open ones); a step runs only while the card is still current.
// False when a step failed on that card.
bool KyStackSendOpenMessages(KyStack *p_stack, KyCard *p_card, bool p_preopen);

// Whether a main stack or a substack is open in a window mode (a stack
// opened only for its substacks' sake does not count): what keeps the event
// loop running. Without a user interface it answers false: nothing could
// reach a stack that has no window.
bool KyStacksAnyOpen();

#endif
