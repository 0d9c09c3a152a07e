/*
 * Defines the interface-state globals, which start with null pointers and a wait depth of zero.
 */
#include "objects/interface_state.h"

KyObject *Kyclickfield = nullptr;
KyObject *Kyactivefield = nullptr;
KyObject *Kyactiveimage = nullptr;
KyObject *Kyfoundfield = nullptr;
KyObject *Kymenuobject = nullptr;
KyObject *Kyfocusedstack = nullptr;
uint16_t Kywaitdepth = 0;
KyObject *Kycurrentsound = nullptr;
KyStack *Kysoundstack = nullptr;
