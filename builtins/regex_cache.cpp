// The 20-slot cache of compiled patterns.
#include "builtins/regex_cache.h"

#include "builtins/regex.h"
#include "core/memory.h"

// Holds compiled patterns newest first: lookups scan from slot 0 and change nothing, while inserts
// shift the array, so a record's age decides when it is freed.
KyRegexRecord *Kyregexcache[kKyRegexCacheSize];

KyRegexRecord *KyRegexCacheFind(const KyStringSlice &p_pattern, int32_t p_options) {
  for (uint32_t i = 0; i < kKyRegexCacheSize; i++) {
    KyRegexRecord *t_record = Kyregexcache[i];
    if (t_record == nullptr) continue;
    if (t_record->options == p_options && t_record->length == p_pattern.length &&
        KyMemoryEqual(t_record->text, p_pattern.chars, p_pattern.length))
      return t_record;
  }
  return nullptr;
}

void KyRegexCacheInsert(KyRegexRecord *p_record) {
  KyRegexFree(Kyregexcache[kKyRegexCacheSize - 1]);
  // Runs from the last slot down, so each pointer is copied before it is overwritten; slot 19,
  // freed above, takes slot 18's record first.
  for (uint32_t i = kKyRegexCacheSize - 1; i > 0; i--) Kyregexcache[i] = Kyregexcache[i - 1];
  Kyregexcache[0] = p_record;
}

void KyRegexCacheFlush() {
  for (uint32_t i = 0; i < kKyRegexCacheSize; i++) {
    KyRegexFree(Kyregexcache[i]);
    Kyregexcache[i] = nullptr;
  }
}
