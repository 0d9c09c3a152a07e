// zlib's own allocations on the engine heap, so that they count and fail
// like the engine's: the init calls then answer Z_MEM_ERROR when out of
// memory, and so does inflate when its window cannot be made.
#ifndef KY_INSTALLER_ZLIB_HEAP_H
#define KY_INSTALLER_ZLIB_HEAP_H

#include <zlib.h>

// Sets the stream's allocator; call before its init call.
void KyZlibUseEngineHeap(z_stream &x_stream);

#endif
