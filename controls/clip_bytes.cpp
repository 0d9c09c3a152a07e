#include "controls/clip_bytes.h"

#include <algorithm>

#include "core/stream.h"
#include "core/typed_io.h"

namespace {

constexpr uint32_t kStep = 1u << 20;
constexpr uint32_t kLargeStep = 1u << 26;

// Grows the block to hold p_wanted bytes.
bool Grow(KyOwnedBlock<uint8_t> &x_block, size_t p_wanted) {
  void *t_grown = nullptr;
  if (!KyMemoryReallocate(x_block.get(), p_wanted, t_grown)) return false;
  x_block.release();
  x_block.reset(static_cast<uint8_t *>(t_grown));
  return true;
}

}  // namespace

int KyClipReadBlock(KyStream *p_stream, uint32_t p_size, KyOwnedBlock<uint8_t> &r_block) {
  r_block.reset();
  if (p_size == 0) return kKyStreamDone;
  uint64_t t_remaining = 0;
  if (KyStreamGetRemaining(p_stream, t_remaining) && p_size > t_remaining) return kKyStreamError;
  KyOwnedBlock<uint8_t> t_block;
  uint32_t t_read = 0;
  while (t_read < p_size) {
    const uint32_t t_chunk = std::min(kStep, p_size - t_read);
    if (!Grow(t_block, static_cast<size_t>(t_read) + t_chunk)) return kKyStreamError;
    uint32_t t_count = t_chunk;
    const int t_status = KyStreamRead(t_block.get() + t_read, 1, t_count, p_stream);
    if (t_status != kKyStreamDone || t_count != t_chunk) return t_status == kKyStreamDone ? kKyStreamEnd : t_status;
    t_read += t_chunk;
  }
  r_block = std::move(t_block);
  return kKyStreamDone;
}

int KyClipWriteBlock(KyStream *p_stream, const uint8_t *p_bytes, uint32_t p_size) {
  const int t_status = KyStreamWriteUInt32(p_size, p_stream);
  if (t_status != kKyStreamDone || p_size == 0) return t_status;
  return KyStreamWrite(p_bytes, 1, p_size, p_stream);
}

bool KyClipReadStream(KyStream *p_stream, KyOwnedBlock<uint8_t> &r_block, size_t &r_size) {
  uint64_t t_remaining = 0;
  const bool t_known = KyStreamGetRemaining(p_stream, t_remaining);
  if (t_known && t_remaining > UINT32_MAX) return false;
  KyOwnedBlock<uint8_t> t_block;
  size_t t_size = 0;
  // A known size is read into one block in large steps; otherwise the
  // block grows until the stream ends.
  if (t_known && t_remaining != 0 && !Grow(t_block, static_cast<size_t>(t_remaining))) return false;
  size_t t_room = t_known ? static_cast<size_t>(t_remaining) : 0;
  for (;;) {
    if (t_size == t_room) {
      if (t_known) break;
      if (t_room + kStep > UINT32_MAX || !Grow(t_block, t_room + kStep)) return false;
      t_room += kStep;
    }
    uint32_t t_count = static_cast<uint32_t>(std::min<size_t>(t_room - t_size, kLargeStep));
    const int t_status = KyStreamRead(t_block.get() + t_size, 1, t_count, p_stream);
    t_size += t_count;
    if (t_status == kKyStreamEnd || (t_status == kKyStreamDone && t_count == 0)) break;
    if (t_status != kKyStreamDone) return false;
  }
  r_block = std::move(t_block);
  r_size = t_size;
  return true;
}
