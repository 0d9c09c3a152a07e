// KySharedData: the one reference-counted byte string of the runtime, for
// data made in one place and held on to by another (clipboard and drag
// items, text converted out of fields, encoded image bytes, packed objects).
//
// Invariants:
// - the bytes are a private copy, not NUL-terminated by contract;
// - record and bytes are one block, freed together when the count drops to
//   zero;
// - the count changes with plain increments: every holder is on the main
//   thread.
#ifndef KY_SCRIPT_SHARED_DATA_H
#define KY_SCRIPT_SHARED_DATA_H

#include <cstdint>

#include "core/string_slice.h"

struct KySharedData {
  uint32_t references;
  char *bytes;
  uint32_t length;
};

// A copy of the slice's bytes with count 1, or null when memory runs out
// (nothing is left allocated then).
KySharedData *KySharedDataCreate(const KyStringSlice &p_slice);
// One more holder; answers the data. Null allowed.
KySharedData *KySharedDataRetain(KySharedData *p_data);
// One holder less; at zero the record and its bytes go. Null allowed.
void KySharedDataRelease(KySharedData *p_data);

inline KyStringSlice KySharedDataGetSlice(const KySharedData &p_data) {
  return KyStringSliceMake(p_data.bytes, p_data.length);
}

#endif
