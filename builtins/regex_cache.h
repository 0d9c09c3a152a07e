// The cache of compiled regular expressions.
#ifndef KY_BUILTINS_REGEX_CACHE_H
#define KY_BUILTINS_REGEX_CACHE_H

// Frees every compiled expression; shutdown.
void KyRegexCacheFlush();

#endif
