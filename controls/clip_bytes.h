// Byte blocks of the clips: the sized blocks of their records and the whole
// of a stream read for an import.
#ifndef KY_CONTROLS_CLIP_BYTES_H
#define KY_CONTROLS_CLIP_BYTES_H

#include <cstddef>
#include <cstdint>

#include "core/memory.h"

struct KyStream;

// Reads p_size bytes into a new block (null for 0). A size beyond what the
// stream still holds is a damaged record, refused before anything is
// allocated; a stream that cannot tell is read in bounded steps.
int KyClipReadBlock(KyStream *p_stream, uint32_t p_size, KyOwnedBlock<uint8_t> &r_block);
// The u32 size, then the bytes.
int KyClipWriteBlock(KyStream *p_stream, const uint8_t *p_bytes, uint32_t p_size);
// Everything from the stream's position to its end; false on a read error,
// when out of memory, or past 4 GiB.
bool KyClipReadStream(KyStream *p_stream, KyOwnedBlock<uint8_t> &r_block, size_t &r_size);

#endif
