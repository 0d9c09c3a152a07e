// gzip members through zlib's raw deflate and inflate.
#include "builtins/gzip.h"

#include <zlib.h>

#include "core/memory.h"

namespace {

constexpr uint32_t kHeaderLength = 10;
constexpr uint32_t kTrailerLength = 8;
// What the value of a context can hold.
constexpr uint64_t kMaxOutput = 0xFFFFFE00u;
// The first output block of an inflate: the trailer's length when it is
// modest, never more than this many times the input (deflate's best ratio
// is about 1032:1; a bigger claim is a lie that would cost an allocation).
constexpr uint64_t kFirstGuessRatio = 8;
constexpr uint64_t kFirstGuessSlack = 64 * 1024;

const uint8_t kHeader[kHeaderLength] = {0x1F, 0x8B, 0x08, 0x00, 0, 0, 0, 0, 0x00, 0x03};

enum : uint8_t {
  kFlagHeaderCrc = 0x02,
  kFlagExtra = 0x04,
  kFlagName = 0x08,
  kFlagComment = 0x10,
  kFlagsReserved = 0xE0,
};

void PutLittle32(uint32_t p_value, char *r_bytes) {
  for (uint32_t i = 0; i < 4; i++) r_bytes[i] = static_cast<char>(p_value >> (8 * i));
}

uint32_t GetLittle32(const uint8_t *p_bytes) {
  return p_bytes[0] | static_cast<uint32_t>(p_bytes[1]) << 8 | static_cast<uint32_t>(p_bytes[2]) << 16 |
         static_cast<uint32_t>(p_bytes[3]) << 24;
}

// Where the deflate stream starts, past the optional fields; false when a
// field runs into the trailer.
bool SkipHeader(const uint8_t *p_bytes, uint32_t p_length, uint32_t &r_start) {
  if (p_length < kHeaderLength || p_bytes[0] != 0x1F || p_bytes[1] != 0x8B || p_bytes[2] != 0x08) return false;
  const uint8_t t_flags = p_bytes[3];
  if ((t_flags & kFlagsReserved) != 0) return false;
  uint64_t t_at = kHeaderLength;
  if ((t_flags & kFlagExtra) != 0) {
    if (t_at + 2 > p_length) return false;
    t_at += 2 + (p_bytes[t_at] | static_cast<uint32_t>(p_bytes[t_at + 1]) << 8);
  }
  for (uint8_t t_flag : {kFlagName, kFlagComment}) {
    if ((t_flags & t_flag) == 0) continue;
    while (t_at < p_length && p_bytes[t_at] != 0) t_at++;
    t_at++;
  }
  if ((t_flags & kFlagHeaderCrc) != 0) t_at += 2;
  if (t_at + kTrailerLength > p_length) return false;
  r_start = static_cast<uint32_t>(t_at);
  return true;
}

// Doubles the block (up to the largest value), keeping its bytes.
bool Grow(KyOwnedBlock<char[]> &x_block, uint64_t &x_capacity) {
  if (x_capacity >= kMaxOutput) return false;
  uint64_t t_new = x_capacity * 2;
  if (t_new > kMaxOutput) t_new = kMaxOutput;
  char *t_block;
  if (!KyMemoryReallocate(x_block.get(), static_cast<size_t>(t_new), t_block)) return false;
  // The reallocation freed the old block.
  (void)x_block.release();
  x_block.reset(t_block);
  x_capacity = t_new;
  return true;
}

}  // namespace

KyGzipOutcome KyGzipCompress(const uint8_t *p_bytes, uint32_t p_length, char *&r_block, uint32_t &r_length) {
  z_stream t_stream = {};
  if (deflateInit2(&t_stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return kKyGzipNoMemory;
  // One call must finish the stream: room for the input and its overhead.
  uint64_t t_room = static_cast<uint64_t>(p_length) + 30 + p_length / 999;
  uint64_t t_bound = deflateBound(&t_stream, p_length);
  if (t_bound > t_room) t_room = t_bound;
  uint64_t t_total = kHeaderLength + t_room + kTrailerLength;
  char *t_block = nullptr;
  if (t_total > kMaxOutput || !KyMemoryAllocate(static_cast<size_t>(t_total), t_block)) {
    deflateEnd(&t_stream);
    return kKyGzipNoMemory;
  }
  KyOwnedBlock<char[]> t_owned(t_block);
  KyMemoryCopy(t_block, kHeader, kHeaderLength);
  t_stream.next_in = const_cast<Bytef *>(p_bytes);
  t_stream.avail_in = p_length;
  t_stream.next_out = reinterpret_cast<Bytef *>(t_block + kHeaderLength);
  t_stream.avail_out = static_cast<uInt>(t_room);
  int t_result = deflate(&t_stream, Z_FINISH);
  uint64_t t_written = t_stream.total_out;
  deflateEnd(&t_stream);
  if (t_result != Z_STREAM_END) return kKyGzipStreamFailed;
  char *t_trailer = t_block + kHeaderLength + t_written;
  PutLittle32(static_cast<uint32_t>(crc32(0L, p_bytes, p_length)), t_trailer);
  PutLittle32(p_length, t_trailer + 4);
  r_block = t_owned.release();
  r_length = static_cast<uint32_t>(kHeaderLength + t_written + kTrailerLength);
  return kKyGzipDone;
}

KyGzipOutcome KyGzipDecompress(const uint8_t *p_bytes, uint32_t p_length, char *&r_block, uint32_t &r_length) {
  uint32_t t_start;
  if (!SkipHeader(p_bytes, p_length, t_start)) return kKyGzipBadHeader;
  const uint8_t *t_trailer = p_bytes + p_length - kTrailerLength;
  const uint32_t t_crc = GetLittle32(t_trailer);
  const uint32_t t_claimed = GetLittle32(t_trailer + 4);
  const uint32_t t_packed = p_length - kTrailerLength - t_start;

  uint64_t t_capacity = t_claimed;
  const uint64_t t_most_likely = static_cast<uint64_t>(t_packed) * kFirstGuessRatio + kFirstGuessSlack;
  if (t_capacity > t_most_likely) t_capacity = t_most_likely;
  if (t_capacity < 64) t_capacity = 64;
  if (t_capacity > kMaxOutput) t_capacity = kMaxOutput;
  char *t_first;
  if (!KyMemoryAllocate(static_cast<size_t>(t_capacity), t_first)) return kKyGzipNoMemory;
  KyOwnedBlock<char[]> t_block(t_first);

  z_stream t_stream = {};
  if (inflateInit2(&t_stream, -MAX_WBITS) != Z_OK) return kKyGzipNoMemory;
  t_stream.next_in = const_cast<Bytef *>(p_bytes + t_start);
  t_stream.avail_in = t_packed;
  uint64_t t_done = 0;
  KyGzipOutcome t_outcome = kKyGzipCorrupt;
  for (;;) {
    if (t_done == t_capacity && !Grow(t_block, t_capacity)) {
      t_outcome = t_capacity >= kMaxOutput ? kKyGzipCorrupt : kKyGzipNoMemory;
      break;
    }
    // avail_out is 32 bits; the capacity never exceeds kMaxOutput.
    t_stream.next_out = reinterpret_cast<Bytef *>(t_block.get() + t_done);
    t_stream.avail_out = static_cast<uInt>(t_capacity - t_done);
    int t_result = inflate(&t_stream, Z_NO_FLUSH);
    t_done = t_capacity - t_stream.avail_out;
    if (t_result == Z_STREAM_END) {
      bool t_intact = static_cast<uint32_t>(t_done) == t_claimed &&
                      static_cast<uint32_t>(crc32(0L, reinterpret_cast<const Bytef *>(t_block.get()),
                                                  static_cast<uInt>(t_done))) == t_crc;
      t_outcome = t_intact ? kKyGzipDone : kKyGzipCorrupt;
      break;
    }
    if (t_result == Z_MEM_ERROR) {
      t_outcome = kKyGzipNoMemory;
      break;
    }
    // Out of input before the end, or a damaged stream.
    if (t_result != Z_OK && !(t_result == Z_BUF_ERROR && t_stream.avail_out == 0)) break;
    if (t_stream.avail_in == 0 && t_stream.avail_out != 0) break;
  }
  inflateEnd(&t_stream);
  if (t_outcome != kKyGzipDone) return t_outcome;
  r_block = t_block.release();
  r_length = static_cast<uint32_t>(t_done);
  return kKyGzipDone;
}
