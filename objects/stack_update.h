// The open stacks' share of the screen's update pass (core/redraw.h): the
// program answers the update pass's services with these.
//
// Main thread only.
#ifndef KY_OBJECTS_STACK_UPDATE_H
#define KY_OBJECTS_STACK_UPDATE_H

// Every open stack's whole view becomes dirty, the last listed first.
void KyStacksDirtyAll();
// Each open stack, the last listed first, updates its window. A stack whose
// window must be made again is opened again at its window's rectangle, and
// the answer is false: the pass starts over (stacks already redrawn are
// visited again only if dirty again).
bool KyStacksUpdateWindows();

#endif
