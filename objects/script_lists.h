// The front- and back-script rings as the commands that change them and the
// event loop that tidies them see them (the entries themselves and the send
// to the front scripts are in objects/message_path.h).
//
// Rules kept here:
// - a new entry becomes the head of its ring, so it is offered a message
//   first; an object has at most one enabled entry in a ring;
// - taking a script out only sets the entry's disabled flag: a handler of
//   that script may be running, so entries are deleted only between events
//   (KyScriptListsPurge, which the event loop and shutdown call).
//
// Main thread, script fiber only.
#ifndef KY_OBJECTS_SCRIPT_LISTS_H
#define KY_OBJECTS_SCRIPT_LISTS_H

#include "objects/message_path.h"

// Disables the object's enabled entry in the ring, then makes a new
// enabled entry the head. False when out of memory (the ring is as it was,
// apart from the disabled entry).
bool KyScriptListInsert(KyRing<KyScriptListEntry> &x_list, KyObject *p_object);
// Disables every entry of the ring.
void KyScriptListDisableAll(const KyRing<KyScriptListEntry> &p_list);
// Unlinks and deletes the first disabled entry of the ring; true when there
// was one.
bool KyScriptListPurgeOne(KyRing<KyScriptListEntry> &x_list);
// Deletes every disabled entry of the back scripts, then of the front
// scripts.
void KyScriptListsPurge();

#endif
