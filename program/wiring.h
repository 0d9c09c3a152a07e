// The program's wiring: every hook slot and service that a lower layer owns
// and a higher one answers is filled here, once. Engine start-up runs it
// before anything else; the tests' main runs the same, so tests see the
// program's wiring and replace single slots only through scoped overrides.
#ifndef KY_PROGRAM_WIRING_H
#define KY_PROGRAM_WIRING_H

// Fills every slot the first time; later calls find it done and do nothing.
void KyProgramWire();

// True when every seam of the lower layers is registered; else false with
// the first missing one's name.
bool KyProgramSeamsRegistered(const char *&r_missing);

#endif
