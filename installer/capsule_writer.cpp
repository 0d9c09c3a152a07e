// The capsule writer: the inflated stream in one growing block, deflated in
// one go at the end.
#include "installer/capsule_writer.h"

#include <zlib.h>

#include "builtins/digest.h"
#include "core/memory.h"
#include "installer/byte_order.h"
#include "installer/zlib_heap.h"

struct KyCapsuleWriter {
  void *stream;
  size_t length;
};

namespace {

enum : uint32_t { kTrailingBytes = 4 };

bool Append(KyCapsuleWriter *x_writer, const void *p_bytes, size_t p_length) {
  if (p_length == 0) return true;
  if (p_length > UINT32_MAX - x_writer->length) return false;
  return KyMemoryAppendGrowable(x_writer->stream, x_writer->length, p_bytes, 1, p_length) == 0;
}

}  // namespace

bool KyCapsuleWriterCreate(KyCapsuleWriter *&r_writer) { return KyMemoryNew(sizeof(KyCapsuleWriter), r_writer); }

void KyCapsuleWriterDestroy(KyCapsuleWriter *p_writer) {
  if (p_writer == nullptr) return;
  KyMemoryFree(p_writer->stream);
  KyMemoryFree(p_writer);
}

bool KyCapsuleWriterAddSection(KyCapsuleWriter *p_writer, uint32_t p_type, const void *p_bytes, uint32_t p_length) {
  if (p_writer == nullptr || p_type > kKyCapsuleMaxSectionType || (p_bytes == nullptr && p_length != 0)) return false;
  uint8_t t_header[8];
  uint32_t t_header_size = 4;
  if (p_type < 0x80 && p_length < 0x1000000) {
    KyPutBigEndian32(t_header, p_type << 24 | p_length);
  } else {
    KyPutBigEndian32(t_header, 0x80000000u | (p_type & 0x7F) << 24 | (p_length & 0xFFFFFF));
    KyPutBigEndian32(t_header + 4, (p_type >> 7) << 8 | p_length >> 24);
    t_header_size = 8;
  }
  uint32_t t_padding = (4 - p_length % 4) % 4;
  const uint8_t t_zeros[4] = {0, 0, 0, 0};
  // Checked as a whole first, so a section that cannot fit adds nothing.
  if (uint64_t(t_header_size) + p_length + t_padding > UINT32_MAX - p_writer->length) return false;
  return Append(p_writer, t_header, t_header_size) && Append(p_writer, p_bytes, p_length) &&
         Append(p_writer, t_zeros, t_padding);
}

bool KyCapsuleWriterAddChecksum(KyCapsuleWriter *p_writer) {
  if (p_writer == nullptr) return false;
  // The digest routine takes 31-bit counts, so the stream goes in pieces.
  KyMd5Context t_state;
  KyMd5Init(t_state);
  const uint8_t *t_bytes = static_cast<const uint8_t *>(p_writer->stream);
  size_t t_left = p_writer->length;
  while (t_left > 0) {
    size_t t_step = t_left < 0x40000000u ? t_left : 0x40000000u;
    KyMd5Update(t_state, t_bytes, static_cast<int32_t>(t_step));
    t_bytes += t_step;
    t_left -= t_step;
  }
  uint8_t t_digest[16];
  KyMd5Final(t_state, t_digest);
  return KyCapsuleWriterAddSection(p_writer, kKyCapsuleSectionChecksum, t_digest, sizeof(t_digest));
}

bool KyCapsuleWriterAddRaw(KyCapsuleWriter *p_writer, const void *p_bytes, uint32_t p_length) {
  if (p_writer == nullptr || (p_bytes == nullptr && p_length != 0)) return false;
  return Append(p_writer, p_bytes, p_length);
}

const uint8_t *KyCapsuleWriterGetStream(KyCapsuleWriter *p_writer, uint32_t &r_length) {
  r_length = p_writer != nullptr ? static_cast<uint32_t>(p_writer->length) : 0;
  return p_writer != nullptr ? static_cast<const uint8_t *>(p_writer->stream) : nullptr;
}

bool KyCapsuleWriterFinish(KyCapsuleWriter *p_writer, int p_level, uint8_t *&r_bytes, uint32_t &r_length) {
  if (p_writer == nullptr || p_level < 0 || p_level > 9) return false;
  z_stream t_deflater;
  KyZlibUseEngineHeap(t_deflater);
  if (deflateInit2(&t_deflater, p_level, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  uLong t_bound = deflateBound(&t_deflater, static_cast<uLong>(p_writer->length));
  // Room for the padding and the trailing bytes too.
  uint64_t t_room = uint64_t(t_bound) + 3 + kTrailingBytes;
  uint8_t *t_bytes = nullptr;
  if (t_room > UINT32_MAX || !KyMemoryAllocate(static_cast<size_t>(t_room), t_bytes)) {
    deflateEnd(&t_deflater);
    return false;
  }
  static const uint8_t s_empty = 0;
  t_deflater.next_in = p_writer->length != 0 ? static_cast<Bytef *>(p_writer->stream) : const_cast<Bytef *>(&s_empty);
  t_deflater.avail_in = static_cast<uInt>(p_writer->length);
  t_deflater.next_out = t_bytes;
  t_deflater.avail_out = static_cast<uInt>(t_bound);
  int t_result = deflate(&t_deflater, Z_FINISH);
  uint32_t t_length = static_cast<uint32_t>(t_deflater.total_out);
  deflateEnd(&t_deflater);
  if (t_result != Z_STREAM_END) {
    KyMemoryFree(t_bytes);
    return false;
  }
  // Zero bytes up to a multiple of 4 (counting the trailing four), then the
  // trailing four: the reader holds them back from the inflater.
  while ((t_length + kTrailingBytes) % 4 != 0) t_bytes[t_length++] = 0;
  for (uint32_t i = 0; i < kTrailingBytes; i++) t_bytes[t_length++] = 0;
  r_bytes = t_bytes;
  r_length = t_length;
  return true;
}

bool KyCapsuleMakeProjectSection(const uint8_t *p_capsule, uint32_t p_length, uint8_t *&r_section,
                                 uint32_t &r_section_length) {
  if (p_capsule == nullptr || p_length > uint32_t(INT32_MAX) - 4 || p_length + 4 <= 16) return false;
  uint8_t *t_section = nullptr;
  if (!KyMemoryAllocate(size_t(p_length) + 4, t_section)) return false;
  KyPutLittleEndian32(t_section, p_length + 4);
  KyMemoryCopy(t_section + 4, p_capsule, p_length);
  r_section = t_section;
  r_section_length = p_length + 4;
  return true;
}

bool KyCapsuleMakeSplitProject(const uint8_t *p_capsule, uint32_t p_length, uint8_t *&r_section, uint8_t *&r_dat,
                               uint32_t &r_dat_length) {
  if (p_capsule == nullptr || p_length < kKyCapsuleSplitMinimum) return false;
  uint32_t t_dat_length = p_length - kKyCapsuleSplitMinimum;
  uint8_t *t_section = nullptr;
  uint8_t *t_dat = nullptr;
  if (!KyMemoryAllocate(kKyCapsuleSplitSectionSize, t_section)) return false;
  if (t_dat_length != 0 && !KyMemoryAllocate(t_dat_length, t_dat)) {
    KyMemoryFree(t_section);
    return false;
  }
  KyPutLittleEndian32(t_section, 0xFFFFFFFFu);
  KyMemoryCopy(t_section + 4, p_capsule, kKyCapsuleSplitHeadSize);
  KyMemoryCopy(t_section + kKyCapsuleSplitTailOffset, p_capsule + p_length - kKyCapsuleSplitTailSize,
               kKyCapsuleSplitTailSize);
  if (t_dat_length != 0) KyMemoryCopy(t_dat, p_capsule + kKyCapsuleSplitHeadSize, t_dat_length);
  r_section = t_section;
  r_dat = t_dat;
  r_dat_length = t_dat_length;
  return true;
}
