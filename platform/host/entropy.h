// Our stand-in for the platform's cryptographic random provider: bytes from
// the kernel's generator, read through getrandom(2) or, where that call is
// missing or refused, from /dev/urandom.
//
// Nothing is kept open between calls, so a process that forks or drops
// privileges keeps no stale handle.
#ifndef KY_PLATFORM_HOST_ENTROPY_H
#define KY_PLATFORM_HOST_ENTROPY_H

#include <cstddef>

// Fills all p_count bytes; false when neither source can give them (the
// buffer may then hold some random bytes, which callers must not use).
bool KyHostEntropyGetBytes(size_t p_count, void *r_bytes);

// The fallback alone, reading the given device; exposed so it can be checked
// on systems where getrandom(2) works.
bool KyHostEntropyReadDevice(const char *p_path, size_t p_count, void *r_bytes);

#endif
