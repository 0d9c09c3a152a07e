// The capsule reader: a queue of input blocks, a raw inflater fed from a
// 4096-byte input buffer, a section buffer that holds headers (and, while
// the input is incomplete, whole sections), and the stream that hands a
// section's content to the callback in streaming mode.
//
// Invariants:
// - queued is the sum of the blocks' remaining counts; every take from the
//   queue is a multiple of 4 bytes, so buffered input counts stay multiples
//   of 4 while the total input is one;
// - the inflater is never handed the four most recently buffered bytes;
// - every inflated byte goes into the MD5 state exactly once, in order;
// - in streaming mode the section buffer holds, from section_offset on, the
//   bytes of the current section that were inflated before its stream
//   started (at most what an interrupted buffered read left there);
// - lengths and positions of a section are counted in 64 bits, so a padded
//   length of a section near 4 GiB does not wrap.
#include "installer/capsule.h"

#include <zlib.h>

#include <memory>

#include "builtins/digest.h"
#include "core/memory.h"
#include "core/stream.h"
#include "core/string_slice.h"
#include "installer/byte_order.h"
#include "installer/zlib_heap.h"
#include "services/files.h"

namespace {

// Closes a stream a block owns.
struct StreamCloser {
  void operator()(KyStream *p_stream) const { KyStreamClose(p_stream); }
};
typedef std::unique_ptr<KyStream, StreamCloser> OwnedStream;

}  // namespace

// One block of input: bytes (borrowed or owned) or a part of a file.
struct KyCapsuleBlock {
  std::unique_ptr<KyCapsuleBlock> next;
  uint32_t remaining = 0;
  const uint8_t *memory = nullptr;  // null for a file block
  KyStream *stream = nullptr;
  uint32_t offset = 0;
  // Null when the bytes are borrowed.
  KyOwnedBlock<uint8_t> owned_memory;
  OwnedStream owned_stream;
};

// Made value-initialised (every plain field zero) by KyCapsuleOpen.
struct KyCapsule {
  ~KyCapsule();

  std::unique_ptr<KyCapsuleBlock> first;
  KyCapsuleBlock *last;
  bool input_complete;
  uint32_t queued;
  bool section_too_large;
  bool inflater_finished;

  KyOwnedBlock<uint8_t> input;
  uint32_t input_count;
  uint32_t input_capacity;

  KyOwnedBlock<uint8_t> section;
  uint32_t section_count;
  uint32_t section_capacity;

  z_stream inflater;
  bool inflater_ready;
  KyMd5Context md5;
  uint8_t digest[16];

  // The section stream.
  bool step_back_pending;
  bool last_byte_known;  // the byte before the position is last_byte
  uint8_t last_byte;
  uint64_t section_length;
  uint64_t section_position;
  uint32_t section_offset;

  KyCapsuleSectionCallback callback;
  void *callback_data;
};

namespace {

enum : uint32_t {
  kRefillThreshold = 16,
  kHeldBack = 4,
  kScratchSize = 4096,
};

void UnlinkFirst(KyCapsule *x_capsule) {
  std::unique_ptr<KyCapsuleBlock> t_block = std::move(x_capsule->first);
  x_capsule->first = std::move(t_block->next);
  if (x_capsule->first == nullptr) x_capsule->last = nullptr;
}

// Queues the bytes at p_memory (owned when p_owned holds them) or the file
// p_stream; what the call is given is freed when it fails. A block of no
// bytes is not queued (it would stay in the queue for ever and fail the end
// check); a final flag with it still completes the input.
bool QueueBlock(KyCapsule *x_capsule, const uint8_t *p_memory, KyOwnedBlock<uint8_t> p_owned, OwnedStream p_stream,
                uint32_t p_offset, uint32_t p_length, bool p_final) {
  if (p_length == 0) {
    if (p_final) x_capsule->input_complete = true;
    return true;
  }
  if (p_length > UINT32_MAX - x_capsule->queued) return false;
  std::unique_ptr<KyCapsuleBlock> t_block = KyMakeOwned<KyCapsuleBlock>();
  if (t_block == nullptr) return false;
  t_block->remaining = p_length;
  t_block->memory = p_memory;
  t_block->stream = p_stream.get();
  t_block->offset = p_offset;
  t_block->owned_memory = std::move(p_owned);
  t_block->owned_stream = std::move(p_stream);
  KyCapsuleBlock *t_added = t_block.get();
  if (x_capsule->last != nullptr)
    x_capsule->last->next = std::move(t_block);
  else
    x_capsule->first = std::move(t_block);
  x_capsule->last = t_added;
  x_capsule->queued += p_length;
  x_capsule->input_complete = p_final;
  return true;
}

// Step 1: up to n bytes from the front of the queue; more than is queued
// takes the queued count rounded down to a multiple of 4.
bool PullInput(KyCapsule *x_capsule, uint8_t *r_bytes, uint32_t p_count, uint32_t &r_taken) {
  r_taken = 0;
  if (p_count == 0 || x_capsule->first == nullptr) return true;
  if (p_count > x_capsule->queued) p_count = x_capsule->queued & ~3u;
  uint32_t t_left = p_count;
  while (t_left > 0) {
    KyCapsuleBlock *t_block = x_capsule->first.get();
    if (t_block == nullptr) return false;
    uint32_t t_step = t_left < t_block->remaining ? t_left : t_block->remaining;
    if (t_block->memory != nullptr) {
      KyMemoryCopy(r_bytes, t_block->memory + t_block->offset, t_step);
    } else {
      uint32_t t_read = t_step;
      if (KyStreamSeekAbsolute(t_block->stream, t_block->offset) != kKyStreamDone ||
          KyStreamRead(r_bytes, 1, t_read, t_block->stream) != kKyStreamDone || t_read != t_step)
        return false;
    }
    t_block->offset += t_step;
    t_block->remaining -= t_step;
    x_capsule->queued -= t_step;
    if (t_block->remaining == 0) UnlinkFirst(x_capsule);
    r_bytes += t_step;
    t_left -= t_step;
  }
  r_taken = p_count;
  return true;
}

// Refill: drop what the inflater used (a multiple of 4 of it) once little
// is left, take what fits, and hand on all but the last four bytes.
bool RefillInput(KyCapsule *x_capsule, uint32_t &r_taken) {
  z_stream &t_inflater = x_capsule->inflater;
  uint32_t t_position = static_cast<uint32_t>(t_inflater.next_in - x_capsule->input.get());
  if (t_inflater.avail_in < kRefillThreshold) {
    uint32_t t_drop = t_position & ~3u;
    KyMemoryMove(x_capsule->input.get(), x_capsule->input.get() + t_drop, x_capsule->input_count - t_drop);
    x_capsule->input_count -= t_drop;
    t_position -= t_drop;
  }
  uint32_t t_room = x_capsule->input_capacity - x_capsule->input_count;
  uint32_t t_ask = t_room < kKyCapsuleBufferSize ? t_room : kKyCapsuleBufferSize;
  if (!PullInput(x_capsule, x_capsule->input.get() + x_capsule->input_count, t_ask, r_taken)) return false;
  x_capsule->input_count += r_taken;
  if (x_capsule->input_complete && r_taken < t_ask) x_capsule->inflater_finished = true;
  t_inflater.next_in = x_capsule->input.get() + t_position;
  t_inflater.avail_in =
      x_capsule->input_count >= t_position + kHeldBack ? x_capsule->input_count - kHeldBack - t_position : 0;
  return true;
}

// Step 2: up to n inflated bytes; fewer when the input runs short or the
// deflate stream ends.
bool InflateInto(KyCapsule *x_capsule, uint8_t *r_bytes, uint32_t p_count, uint32_t &r_produced) {
  r_produced = 0;
  if (p_count == 0) return true;
  z_stream &t_inflater = x_capsule->inflater;
  t_inflater.next_out = r_bytes;
  t_inflater.avail_out = p_count;
  for (;;) {
    int t_result = inflate(&t_inflater, Z_NO_FLUSH);
    if (t_result == Z_DATA_ERROR || t_result == Z_MEM_ERROR || t_result == Z_STREAM_ERROR || t_result == Z_NEED_DICT)
      return false;
    if (t_result == Z_STREAM_END) x_capsule->inflater_finished = true;
    if (t_inflater.avail_out == 0 || x_capsule->inflater_finished || x_capsule->queued < 4) break;
    uint32_t t_taken = 0;
    if (!RefillInput(x_capsule, t_taken)) return false;
    // No progress possible and nothing new to offer: going round again
    // would never end.
    if (t_result == Z_BUF_ERROR && t_taken == 0 && !x_capsule->inflater_finished) return false;
  }
  r_produced = p_count - t_inflater.avail_out;
  KyMd5Update(x_capsule->md5, r_bytes, static_cast<int32_t>(r_produced));
  return true;
}

// Step 3: the section buffer holds k bytes, or fewer when input ran short.
bool FillSectionBuffer(KyCapsule *x_capsule, uint32_t p_count) {
  if (x_capsule->section_count >= p_count) return true;
  if (p_count > x_capsule->section_capacity) {
    if (p_count > UINT32_MAX - (kKyCapsuleBufferSize - 1)) return false;
    uint32_t t_capacity = (p_count + kKyCapsuleBufferSize - 1) / kKyCapsuleBufferSize * kKyCapsuleBufferSize;
    uint8_t *t_grown;
    if (!KyMemoryReallocate(x_capsule->section.get(), t_capacity, t_grown)) return false;
    (void)x_capsule->section.release();
    x_capsule->section.reset(t_grown);
    x_capsule->section_capacity = t_capacity;
  }
  uint32_t t_produced = 0;
  if (!InflateInto(x_capsule, x_capsule->section.get() + x_capsule->section_count, p_count - x_capsule->section_count,
                   t_produced))
    return false;
  x_capsule->section_count += t_produced;
  return true;
}

// ---------------------------------------------------------------------------
// The section stream of streaming mode.

int SectionRead(void *p_context, void *r_destination, size_t p_count, size_t &r_delivered) {
  KyCapsule *t_capsule = static_cast<KyCapsule *>(p_context);
  r_delivered = 0;
  if (p_count == 0) return kKyStreamDone;
  uint64_t t_left = t_capsule->section_length - t_capsule->section_position;
  uint64_t t_want = p_count < t_left ? p_count : t_left;
  uint8_t *t_to = static_cast<uint8_t *>(r_destination);
  uint64_t t_done = 0;
  if (t_capsule->step_back_pending && t_want > 0) {
    t_to[t_done++] = t_capsule->last_byte;
    t_capsule->step_back_pending = false;
  }
  uint32_t t_held = t_capsule->section_count - t_capsule->section_offset;
  uint64_t t_from_buffer = t_want - t_done < t_held ? t_want - t_done : t_held;
  if (t_from_buffer > 0) {
    KyMemoryCopy(t_to + t_done, t_capsule->section.get() + t_capsule->section_offset,
                 static_cast<size_t>(t_from_buffer));
    t_capsule->section_offset += static_cast<uint32_t>(t_from_buffer);
    t_done += t_from_buffer;
  }
  bool t_failed = false;
  while (t_done < t_want) {
    uint64_t t_chunk = t_want - t_done < UINT32_MAX ? t_want - t_done : UINT32_MAX;
    uint32_t t_produced = 0;
    if (!InflateInto(t_capsule, t_to + t_done, static_cast<uint32_t>(t_chunk), t_produced)) t_failed = true;
    t_done += t_produced;
    if (t_failed || t_produced < t_chunk) break;
  }
  t_capsule->section_position += t_done;
  if (t_done > 0) {
    t_capsule->last_byte = t_to[t_done - 1];
    t_capsule->last_byte_known = true;
  }
  r_delivered = static_cast<size_t>(t_done);
  return t_failed ? kKyStreamError : kKyStreamDone;
}

int64_t SectionTell(void *p_context) {
  return static_cast<int64_t>(static_cast<KyCapsule *>(p_context)->section_position);
}

// Forward only: skipped bytes are inflated and dropped.
int SectionSeek(void *p_context, int64_t p_offset) {
  KyCapsule *t_capsule = static_cast<KyCapsule *>(p_context);
  if (p_offset < 0) return kKyStreamError;
  uint64_t t_target = static_cast<uint64_t>(p_offset);
  if (t_target < t_capsule->section_position) return kKyStreamError;
  if (t_target == t_capsule->section_position) return kKyStreamDone;
  if (t_target > t_capsule->section_length) return kKyStreamError;
  uint64_t t_skip = t_target - t_capsule->section_position;
  if (t_capsule->step_back_pending) {
    t_capsule->step_back_pending = false;
    t_skip--;
  }
  uint32_t t_held = t_capsule->section_count - t_capsule->section_offset;
  uint32_t t_passed = t_skip < t_held ? static_cast<uint32_t>(t_skip) : t_held;
  t_capsule->section_offset += t_passed;
  t_skip -= t_passed;
  // The skip reads no byte it delivers, so no step back is possible after it.
  t_capsule->last_byte_known = false;
  uint8_t t_scratch[kScratchSize];
  while (t_skip > 0) {
    uint32_t t_chunk = t_skip < kScratchSize ? static_cast<uint32_t>(t_skip) : kScratchSize;
    uint32_t t_produced = 0;
    if (!InflateInto(t_capsule, t_scratch, t_chunk, t_produced) || t_produced < t_chunk) {
      t_capsule->section_position = t_target - t_skip + t_produced;
      return kKyStreamError;
    }
    t_skip -= t_chunk;
  }
  t_capsule->section_position = t_target;
  return kKyStreamDone;
}

// One byte back, once, and only over a byte a read delivered.
int SectionStepBack(void *p_context, int64_t p_offset) {
  KyCapsule *t_capsule = static_cast<KyCapsule *>(p_context);
  if (p_offset != -1 || t_capsule->step_back_pending || !t_capsule->last_byte_known || t_capsule->section_position == 0)
    return kKyStreamError;
  t_capsule->section_position--;
  t_capsule->step_back_pending = true;
  return kKyStreamDone;
}

const KyStreamCallbacks kSectionCallbacks = {SectionRead, SectionTell, SectionSeek, SectionStepBack};

// One section, from its header on. False with r_failed clear means the loop
// ends for want of input (or a section too large to buffer).
bool HandleSection(KyCapsule *x_capsule, bool &r_failed) {
  r_failed = true;
  if (!FillSectionBuffer(x_capsule, 4)) return false;
  r_failed = false;
  if (x_capsule->section_count < 4) return false;
  uint32_t t_word = KyReadBigEndian32(x_capsule->section.get());
  uint32_t t_type = (t_word >> 24) & 0x7F;
  uint32_t t_length = t_word & 0xFFFFFF;
  uint32_t t_header_size = 4;
  if ((t_word & 0x80000000u) != 0) {
    r_failed = true;
    if (!FillSectionBuffer(x_capsule, 8)) return false;
    r_failed = false;
    if (x_capsule->section_count < 8) return false;
    uint32_t t_extension = KyReadBigEndian32(x_capsule->section.get() + 4);
    t_type |= (t_extension >> 8) << 7;
    t_length |= (t_extension & 0xFF) << 24;
    t_header_size = 8;
  }
  uint64_t t_padded = (uint64_t(t_length) + 3) & ~uint64_t(3);

  KyStream *t_stream = nullptr;
  bool t_streaming = x_capsule->input_complete;
  if (!t_streaming) {
    if (t_length > kKyCapsuleBufferedSectionLimit) {
      x_capsule->section_too_large = true;
      return false;
    }
    uint32_t t_whole = t_header_size + static_cast<uint32_t>(t_padded);
    r_failed = true;
    if (!FillSectionBuffer(x_capsule, t_whole)) return false;
    r_failed = false;
    if (x_capsule->section_count < t_whole) return false;
    t_stream = KyStreamCreateOnMemory(
        KyStringSliceMake(reinterpret_cast<const char *>(x_capsule->section.get() + t_header_size), t_length));
  } else {
    x_capsule->section_count -= t_header_size;
    KyMemoryMove(x_capsule->section.get(), x_capsule->section.get() + t_header_size, x_capsule->section_count);
    x_capsule->section_offset = 0;
    x_capsule->step_back_pending = false;
    x_capsule->last_byte_known = false;
    x_capsule->last_byte = 0;
    x_capsule->section_length = t_length;
    x_capsule->section_position = 0;
    t_stream = KyStreamCreateOnCallbacks(&kSectionCallbacks, x_capsule);
  }
  r_failed = true;
  if (t_stream == nullptr) return false;
  bool t_handled = x_capsule->callback(x_capsule->callback_data, x_capsule->digest, t_type, t_length, t_stream);
  if (t_handled && t_streaming) {
    x_capsule->section_length = t_padded;
    t_handled = KyStreamSeekAbsolute(t_stream, static_cast<int64_t>(t_padded)) == kKyStreamDone;
  }
  if (t_handled) {
    KyMd5FinalCopy(x_capsule->md5, x_capsule->digest);
    x_capsule->section_count = 0;
    x_capsule->section_offset = 0;
  }
  KyStreamClose(t_stream);
  r_failed = !t_handled;
  return t_handled;
}

}  // namespace

bool KyCapsuleOpen(KyCapsuleSectionCallback p_callback, void *p_data, KyCapsule *&r_capsule) {
  if (p_callback == nullptr) return false;
  std::unique_ptr<KyCapsule> t_capsule = KyMakeOwned<KyCapsule>();
  if (t_capsule == nullptr) return false;
  uint8_t *t_input;
  uint8_t *t_section;
  if (KyMemoryNew(kKyCapsuleBufferSize, t_input)) t_capsule->input.reset(t_input);
  if (KyMemoryNew(kKyCapsuleBufferSize, t_section)) t_capsule->section.reset(t_section);
  if (t_capsule->input == nullptr || t_capsule->section == nullptr) return false;
  t_capsule->input_capacity = kKyCapsuleBufferSize;
  t_capsule->section_capacity = kKyCapsuleBufferSize;
  z_stream &t_inflater = t_capsule->inflater;
  KyZlibUseEngineHeap(t_inflater);
  t_inflater.next_in = t_capsule->input.get();
  t_inflater.avail_in = 0;
  t_inflater.next_out = t_capsule->section.get();
  t_inflater.avail_out = 0;
  if (inflateInit2(&t_inflater, -15) != Z_OK) return false;
  t_capsule->inflater_ready = true;
  KyMd5Init(t_capsule->md5);
  t_capsule->callback = p_callback;
  t_capsule->callback_data = p_data;
  r_capsule = t_capsule.release();
  return true;
}

bool KyCapsuleAddBytes(KyCapsule *p_capsule, const void *p_bytes, uint32_t p_length, bool p_final) {
  if (p_capsule == nullptr || (p_bytes == nullptr && p_length != 0)) return false;
  return QueueBlock(p_capsule, static_cast<const uint8_t *>(p_bytes), nullptr, nullptr, 0, p_length, p_final);
}

bool KyCapsuleAddCopy(KyCapsule *p_capsule, const void *p_bytes, uint32_t p_length, bool p_final) {
  if (p_capsule == nullptr || (p_bytes == nullptr && p_length != 0)) return false;
  void *t_copy = nullptr;
  if (p_length != 0 && !KyMemoryAllocateCopy(p_bytes, p_length, t_copy)) return false;
  KyOwnedBlock<uint8_t> t_owned(static_cast<uint8_t *>(t_copy));
  const uint8_t *t_bytes = t_owned.get();
  return QueueBlock(p_capsule, t_bytes, std::move(t_owned), nullptr, 0, p_length, p_final);
}

bool KyCapsuleAddFile(KyCapsule *p_capsule, const char *p_path, uint32_t p_offset, bool p_final) {
  if (p_capsule == nullptr || p_path == nullptr) return false;
  OwnedStream t_stream(KySystemOpenFile(p_path, "rb", true, 0));
  if (t_stream == nullptr) return false;
  int64_t t_size = KyStreamGetSize(t_stream.get());
  // A size beyond 32 bits, or an offset past the end, would make the block's
  // count wrap.
  if (t_size < 0 || t_size > int64_t(UINT32_MAX) || t_size < int64_t(p_offset)) return false;
  uint32_t t_length = static_cast<uint32_t>(t_size) - p_offset;
  return QueueBlock(p_capsule, nullptr, nullptr, std::move(t_stream), p_offset, t_length, p_final);
}

bool KyCapsuleProcess(KyCapsule *p_capsule) {
  if (p_capsule == nullptr) return false;
  if (!p_capsule->input_complete && p_capsule->section_too_large) return true;
  bool t_failed = false;
  while (HandleSection(p_capsule, t_failed)) {
  }
  if (t_failed) return false;
  if (p_capsule->input_complete && (p_capsule->section_count > 0 || p_capsule->first != nullptr)) return false;
  return true;
}

bool KyCapsuleIsSectionTooLarge(KyCapsule *p_capsule) { return p_capsule != nullptr && p_capsule->section_too_large; }

// The queue goes one block at a time, however many were added.
KyCapsule::~KyCapsule() {
  while (first != nullptr) UnlinkFirst(this);
  if (inflater_ready) inflateEnd(&inflater);
}

// What KyCapsuleOpen made ends here.
void KyCapsuleClose(KyCapsule *p_capsule) { delete p_capsule; }
