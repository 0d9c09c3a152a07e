// The capsule writer: the inflated stream in one growing block, deflated in
// one go at the end.
#include "installer/capsule_writer.h"

#include <zlib.h>

#include "builtins/digest.h"
#include "core/memory.h"
#include "installer/byte_order.h"
#include "installer/zlib_heap.h"

// Gathers sections into an inflated stream, compresses that stream into a capsule, and wraps a
// finished capsule in either ".project" layout. Sections and raw bytes all pass through Append,
// which keeps the stream's length within 32 bits. Call order matters for checksums, since each
// covers just what was appended before it. KyCapsuleWriterFinish only reads the stream, and the
// two wrapping functions need no writer, just the capsule's bytes.
struct KyCapsuleWriter {
  KyGrowableBytes stream;
};

namespace {

enum : uint32_t { kTrailingBytes = 4 };

bool Append(KyCapsuleWriter *x_writer, const void *p_bytes, size_t p_length) {
  // The length never passes UINT32_MAX, so this subtraction cannot wrap and the later casts of the
  // length to 32 bits lose nothing.
  if (p_length > UINT32_MAX - x_writer->stream.length()) return false;
  return x_writer->stream.append(p_bytes, p_length);
}

// A new block of p_size bytes, owned.
bool NewBlock(size_t p_size, KyOwnedBlock<uint8_t> &r_block) {
  uint8_t *t_block = nullptr;
  if (!KyMemoryAllocate(p_size, t_block)) return false;
  r_block.reset(t_block);
  return true;
}

}  // namespace

bool KyCapsuleWriterCreate(KyCapsuleWriter *&r_writer) {
  KyCapsuleWriter *t_writer = KyNew<KyCapsuleWriter>();
  if (t_writer == nullptr) return false;
  r_writer = t_writer;
  return true;
}

void KyCapsuleWriterDestroy(KyCapsuleWriter *p_writer) { delete p_writer; }

bool KyCapsuleWriterAddSection(KyCapsuleWriter *p_writer, uint32_t p_type, const void *p_bytes, uint32_t p_length) {
  if (p_writer == nullptr || p_type > kKyCapsuleMaxSectionType || (p_bytes == nullptr && p_length != 0)) return false;
  uint8_t t_header[8];
  uint32_t t_header_size = 4;
  // The short form has 7 bits for the type and 24 for the length: type 3 with 5 bytes gives
  // 0x03000005.
  if (p_type < 0x80 && p_length < 0x1000000) {
    KyPutBigEndian32(t_header, p_type << 24 | p_length);
  } else {
    // The top bit marks the extended form. The first word takes the low 7 type bits and low 24
    // length bits, the second the rest: type 0x85 with length 0x01000002 gives 0x85000002, then
    // 0x00000101.
    KyPutBigEndian32(t_header, 0x80000000u | (p_type & 0x7F) << 24 | (p_length & 0xFFFFFF));
    KyPutBigEndian32(t_header + 4, (p_type >> 7) << 8 | p_length >> 24);
    t_header_size = 8;
  }
  // The outer remainder turns 4 into 0: a length of 5 gets 3 bytes, a length of 8 none.
  uint32_t t_padding = (4 - p_length % 4) % 4;
  const uint8_t t_zeros[4] = {0, 0, 0, 0};
  // Checked as a whole first, so a section that cannot fit adds nothing.
  if (uint64_t(t_header_size) + p_length + t_padding > UINT32_MAX - p_writer->stream.length()) return false;
  return Append(p_writer, t_header, t_header_size) && Append(p_writer, p_bytes, p_length) &&
         Append(p_writer, t_zeros, t_padding);
}

bool KyCapsuleWriterAddChecksum(KyCapsuleWriter *p_writer) {
  if (p_writer == nullptr) return false;
  KyMd5Context t_state;
  KyMd5Init(t_state);
  // The digest must be finished before the section is added, because the handler compares it with
  // a digest that leaves out the checksum's own header.
  KyMd5UpdateAll(t_state, p_writer->stream.data(), p_writer->stream.length());
  uint8_t t_digest[16];
  KyMd5Final(t_state, t_digest);
  return KyCapsuleWriterAddSection(p_writer, kKyCapsuleSectionChecksum, t_digest, sizeof(t_digest));
}

bool KyCapsuleWriterAddRaw(KyCapsuleWriter *p_writer, const void *p_bytes, uint32_t p_length) {
  if (p_writer == nullptr || (p_bytes == nullptr && p_length != 0)) return false;
  // No padding is added, so an odd length here shifts the sections that follow off their 4-byte
  // boundary.
  return Append(p_writer, p_bytes, p_length);
}

const uint8_t *KyCapsuleWriterGetStream(KyCapsuleWriter *p_writer, uint32_t &r_length) {
  r_length = p_writer != nullptr ? static_cast<uint32_t>(p_writer->stream.length()) : 0;
  // Points into the writer's own growing block, so don't hold it across another append or the
  // writer's destruction.
  return p_writer != nullptr ? p_writer->stream.data() : nullptr;
}

bool KyCapsuleWriterFinish(KyCapsuleWriter *p_writer, int p_level, KyOwnedBlock<uint8_t> &r_bytes,
                           uint32_t &r_length) {
  if (p_writer == nullptr || p_level < 0 || p_level > 9) return false;
  const KyGrowableBytes &t_stream = p_writer->stream;
  z_stream t_deflater;
  KyZlibUseEngineHeap(t_deflater);
  // Negative window bits ask zlib for raw deflate data, with no zlib header or trailer. The
  // allocator fields must be set before this call, which uses them.
  if (deflateInit2(&t_deflater, p_level, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  // Asked after the initialization so that it reflects the chosen level; this much output room
  // lets a single deflate call with Z_FINISH complete.
  uLong t_bound = deflateBound(&t_deflater, static_cast<uLong>(t_stream.length()));
  // Room for the padding and the trailing bytes too.
  uint64_t t_room = uint64_t(t_bound) + 3 + kTrailingBytes;
  KyOwnedBlock<uint8_t> t_block;
  if (t_room > UINT32_MAX || !NewBlock(static_cast<size_t>(t_room), t_block)) {
    deflateEnd(&t_deflater);
    return false;
  }
  uint8_t *t_bytes = t_block.get();
  static const uint8_t s_empty = 0;
  // An empty stream still gets a real address; with avail_in at 0 the byte is not read.
  t_deflater.next_in = t_stream.length() != 0 ? const_cast<Bytef *>(t_stream.data()) : const_cast<Bytef *>(&s_empty);
  t_deflater.avail_in = static_cast<uInt>(t_stream.length());
  t_deflater.next_out = t_bytes;
  // Offers zlib only the bound, which keeps the last 7 bytes of the block for the padding and the
  // trailing bytes.
  t_deflater.avail_out = static_cast<uInt>(t_bound);
  int t_result = deflate(&t_deflater, Z_FINISH);
  uint32_t t_length = static_cast<uint32_t>(t_deflater.total_out);
  deflateEnd(&t_deflater);
  if (t_result != Z_STREAM_END) return false;
  // Zero bytes up to a multiple of 4 (counting the trailing four), then the
  // trailing four: the reader holds them back from the inflater.
  while ((t_length + kTrailingBytes) % 4 != 0) t_bytes[t_length++] = 0;
  // For 10 deflated bytes the loop above adds 2, making 12, and these four bring the total to 16.
  for (uint32_t i = 0; i < kTrailingBytes; i++) t_bytes[t_length++] = 0;
  r_bytes = std::move(t_block);
  r_length = t_length;
  return true;
}

bool KyCapsuleMakeProjectSection(const uint8_t *p_capsule, uint32_t p_length, KyOwnedBlock<uint8_t> &r_section,
                                 uint32_t &r_section_length) {
  // The first limit keeps p_length + 4 from wrapping and its sign bit clear, so the reader cannot
  // take it for the split form. A capsule of 12 bytes is refused; 13 gives a word of 17.
  if (p_capsule == nullptr || p_length > uint32_t(INT32_MAX) - 4 || p_length + 4 <= 16) return false;
  KyOwnedBlock<uint8_t> t_section;
  if (!NewBlock(size_t(p_length) + 4, t_section)) return false;
  KyPutLittleEndian32(t_section.get(), p_length + 4);
  KyMemoryCopy(t_section.get() + 4, p_capsule, p_length);
  r_section = std::move(t_section);
  r_section_length = p_length + 4;
  return true;
}

bool KyCapsuleMakeSplitProject(const uint8_t *p_capsule, uint32_t p_length, KyOwnedBlock<uint8_t> &r_section,
                               KyOwnedBlock<uint8_t> &r_dat, uint32_t &r_dat_length) {
  // The minimum of 4092 keeps head and tail from overlapping. A 5000-byte capsule puts bytes 0 to
  // 2043 and 2952 to 4999 in the section and the 908 between them in the ".dat" block.
  if (p_capsule == nullptr || p_length < kKyCapsuleSplitMinimum) return false;
  uint32_t t_dat_length = p_length - kKyCapsuleSplitMinimum;
  KyOwnedBlock<uint8_t> t_section;
  KyOwnedBlock<uint8_t> t_dat;
  if (!NewBlock(kKyCapsuleSplitSectionSize, t_section)) return false;
  if (t_dat_length != 0 && !NewBlock(t_dat_length, t_dat)) return false;
  KyPutLittleEndian32(t_section.get(), 0xFFFFFFFFu);
  // The word and the head fill exactly 2048 bytes, so the tail follows without a gap.
  KyMemoryCopy(t_section.get() + 4, p_capsule, kKyCapsuleSplitHeadSize);
  KyMemoryCopy(t_section.get() + kKyCapsuleSplitTailOffset, p_capsule + p_length - kKyCapsuleSplitTailSize,
               kKyCapsuleSplitTailSize);
  if (t_dat_length != 0) KyMemoryCopy(t_dat.get(), p_capsule + kKyCapsuleSplitHeadSize, t_dat_length);
  // The outputs change only once every allocation has succeeded; an empty middle part leaves r_dat
  // null.
  r_section = std::move(t_section);
  r_dat = std::move(t_dat);
  r_dat_length = t_dat_length;
  return true;
}
