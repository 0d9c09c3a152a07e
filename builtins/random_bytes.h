// Cryptographic random bytes for the engine (randomBytes, random UUIDs, the
// engine's own fill helper). Nothing is cached between calls.
#ifndef KY_BUILTINS_RANDOM_BYTES_H
#define KY_BUILTINS_RANDOM_BYTES_H

#include <cstddef>

// Fills p_count bytes from the system's cryptographic provider; false when the
// provider cannot be had or fails, in which case the bytes are not to be used.
bool KyRandomGetBytes(size_t p_count, void *r_bytes);

#endif
