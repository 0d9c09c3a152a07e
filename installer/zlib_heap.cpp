/*
 * Adapts the engine heap to zlib's pair of allocation callbacks, turning a refused allocation into
 * the null that zlib checks for.
 */
#include "installer/zlib_heap.h"

#include "core/memory.h"

namespace {

voidpf Allocate(voidpf, uInt p_count, uInt p_size) {
  void *t_block;
  return KyMemoryNewArray(p_count, p_size, t_block) ? t_block : Z_NULL;
}

void Free(voidpf, voidpf p_block) { KyMemoryFree(p_block); }

}  // namespace

void KyZlibUseEngineHeap(z_stream &x_stream) {
  x_stream.zalloc = Allocate;
  x_stream.zfree = Free;
  x_stream.opaque = Z_NULL;
}
