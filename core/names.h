// KyName: interned, reference-counted, immutable identifiers.
//
// Two names with the same bytes are the same record, so exact equality is a
// pointer comparison. Names that differ only in letter case form one caseless
// group whose first interned member is the key; every member points at it, so
// caseless equality is a comparison of keys. Code that holds names never
// compares their texts.
//
// Main thread only.
#ifndef KY_CORE_NAMES_H
#define KY_CORE_NAMES_H

#include <cstdint>

#include "core/string_slice.h"

struct KyName;

// The table: a power-of-two array of chain heads. Kynamecount counts keys
// (caseless groups), not records; it alone drives growth and shrinking.
extern KyName **Kynamebuckets;
extern uint32_t Kynamecapacity;
extern uint32_t Kynamecount;
extern KyName *Kyemptyname;

// Each answers true and hands out one new reference, or false when out of
// memory (the table is then as it was).
bool KyNameCreateWithChars(const char *p_chars, uint32_t p_length, KyName *&r_name);
bool KyNameCreateWithCString(const char *p_string, KyName *&r_name);
bool KyNameCreateWithSlice(const KyStringSlice &p_slice, KyName *&r_name);

// Finds without creating and without adding a reference. Caseless: the key of
// the group; otherwise the record of exactly these bytes. Null when absent.
KyName *KyNameLookupWithChars(const char *p_chars, uint32_t p_length, bool p_caseless);
KyName *KyNameLookupWithCString(const char *p_string, bool p_caseless);
KyName *KyNameLookupWithSlice(const KyStringSlice &p_slice, bool p_caseless);

bool KyNameRetain(KyName *p_name, KyName *&r_name);
void KyNameRelease(KyName *p_name);

KyName *KyNameGetKey(KyName *p_name);
const char *KyNameGetCString(KyName *p_name);
char KyNameGetCharAtIndex(KyName *p_name, uint32_t p_index);
bool KyNameIsEmpty(KyName *p_name);
KyStringSlice KyNameGetSlice(KyName *p_name);
uint32_t KyNameGetLength(KyName *p_name);
uint32_t KyNameGetHash(KyName *p_name);
// For checks of the table's own invariants.
uint32_t KyNameGetReferenceCount(KyName *p_name);
KyName *KyNameGetNextInChain(KyName *p_name);

// The caseless hash every record carries; the bucket is hash & (capacity - 1).
uint32_t KyNameComputeHash(const char *p_chars, uint32_t p_length);

bool KyNameIsEqualTo(KyName *p_left, KyName *p_right, bool p_caseless);
bool KyNameIsEqualToCString(KyName *p_name, const char *p_string);
bool KyNameIsEqualToSlice(KyName *p_name, const KyStringSlice &p_slice);

bool KyNameTableInitialize();
void KyNameTableFinalize();

// The predefined names, one global each.
#define KY_NAME(identifier, text) extern KyName *Kyname_##identifier;
#include "core/names.def"
#undef KY_NAME

enum : uint32_t {
#define KY_NAME(identifier, text) kKyPredefinedName_##identifier,
#include "core/names.def"
#undef KY_NAME
  kKyPredefinedNameCount
};

// Interns every predefined name in table order; on failure releases those
// made and answers false. Finalize releases them in the same order.
bool KyNamesInitialize();
void KyNamesFinalize();
// The predefined name at a table position (null past the end or before
// KyNamesInitialize).
KyName *KyNamesGetPredefined(uint32_t p_index);

#endif
