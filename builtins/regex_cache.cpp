#include "builtins/regex_cache.h"

// Patterns are compiled by the matching functions, still to come; until then
// the cache stays empty.
void KyRegexCacheFlush() {}
