// The cache of compiled regular expressions: 20 slots, slot 0 the most
// recently compiled pattern. A hit leaves the slots as they are, so a
// pattern used often still falls out once 20 newer ones have been compiled.
//
// The cache owns its records (builtins/regex.h); nothing else frees them.
//
// Main thread only.
#ifndef KY_BUILTINS_REGEX_CACHE_H
#define KY_BUILTINS_REGEX_CACHE_H

#include <cstdint>

#include "core/string_slice.h"

struct KyRegexRecord;

constexpr uint32_t kKyRegexCacheSize = 20;

extern KyRegexRecord *Kyregexcache[kKyRegexCacheSize];

// The record whose pattern text is byte for byte the same and whose options
// are equal, or null.
KyRegexRecord *KyRegexCacheFind(const KyStringSlice &p_pattern, int32_t p_options);
// Puts a new record into slot 0, moving the others one down; the record
// that falls out of the last slot is freed.
void KyRegexCacheInsert(KyRegexRecord *p_record);

// Frees every cached record and empties all slots; engine start-up and
// shutdown.
void KyRegexCacheFlush();

#endif
