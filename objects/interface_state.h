// What the user is doing, as the later subsystems record it: the field of
// the last click, the field with the selection, the image being painted,
// the field of the last find, the button whose menu is open, the stack with
// the keyboard focus, and how many waits run inside one another. Null (0)
// while there is nothing of that kind; the query functions and the tool
// choice read them.
//
// Main thread only.
#ifndef KY_OBJECTS_INTERFACE_STATE_H
#define KY_OBJECTS_INTERFACE_STATE_H

#include <cstdint>

class KyObject;
class KyStack;

extern KyObject *Kyclickfield;
extern KyObject *Kyactivefield;
extern KyObject *Kyactiveimage;
extern KyObject *Kyfoundfield;
extern KyObject *Kymenuobject;
extern KyObject *Kyfocusedstack;
extern uint16_t Kywaitdepth;
// The audio clip playing now, and the stack whose current card hears
// "playStopped" when it ends (the default stack when it started; cleared
// when that stack goes).
extern KyObject *Kycurrentsound;
extern KyStack *Kysoundstack;

#endif
