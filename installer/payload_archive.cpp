// The payload archive: parsing the central directory, then extraction of
// stored and deflated items through one piece-handing loop per method, with
// three consumers of the pieces (a caller's callback, a memory block, a
// replacement file).
//
// Rules enforced here (each where it is tested):
// - the end record nearest the end of the archive wins, but only when its
//   fields are plausible: its comment fits the archive, the directory lies
//   wholly before it, its entry count fits the directory at the smallest
//   entry size (46 bytes), and a directory with entries starts with an
//   entry signature; so a signature pattern inside the comment is passed
//   over;
// - names are compared byte for byte and the first of equal names wins;
// - a deflated item must end its stream within its compressed bytes, give
//   exactly its uncompressed size and have its CRC-32; a stored item must
//   have its CRC-32; any other method, and encryption, is refused;
// - a deflated size beyond what deflate can reach (1032 to 1) is refused
//   before anything is handed out.
#include "installer/payload_archive.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "core/assert.h"
#include "core/cstring.h"
#include "core/globals.h"
#include "core/memory.h"
#include "core/stream.h"
#include "installer/byte_order.h"
#include "installer/zlib_heap.h"
#include "services/files.h"
#include "services/replacement_file.h"

uint32_t Kypayloaderror = kKyPayloadErrorNone;

uint32_t KyPayloadGetError() { return Kypayloaderror; }

void KyPayloadSetError(uint32_t p_code) { Kypayloaderror = p_code; }

namespace {

// Record sizes and signatures ("PK" and two bytes).
const uint32_t kEndRecordSize = 22;
const uint32_t kCentralEntrySize = 46;
const uint32_t kLocalHeaderSize = 30;
const uint32_t kEndSignature = 0x06054b50;
const uint32_t kCentralSignature = 0x02014b50;
const uint32_t kLocalSignature = 0x04034b50;

// Fields of the records, as KyPayloadUnpack lays them out.
enum EndField { kEndSig, kEndDisk, kEndDirectoryDisk, kEndEntriesHere, kEndEntriesTotal, kEndDirectorySize,
                kEndDirectoryOffset, kEndCommentLength, kEndFieldCount };
enum CentralField { kCenSig, kCenMadeBy, kCenNeeded, kCenFlags, kCenMethod, kCenTime, kCenDate, kCenCrc,
                    kCenCompressed, kCenUncompressed, kCenNameLength, kCenExtraLength, kCenCommentLength,
                    kCenDiskStart, kCenInternal, kCenExternal, kCenLocalOffset, kCenFieldCount };
enum LocalField { kLocSig, kLocNeeded, kLocFlags, kLocMethod, kLocTime, kLocDate, kLocCrc, kLocCompressed,
                  kLocUncompressed, kLocNameLength, kLocExtraLength, kLocFieldCount };
const char kEndFormat[] = "ISSSSIIS";
const char kCentralFormat[] = "ISSSSSSIIISSSSSII";
const char kLocalFormat[] = "ISSSSSIIISS";

const uint16_t kFlagEncrypted = 0x0001;
// The most a deflate stream can expand: 258 bytes per two bits.
const uint64_t kDeflateMaxRatio = 1032;
const uint32_t kInflatePieceSize = 65536;
// Compressed input is handed to the inflater this much at a time, so the
// pages behind it can be given back.
const uint32_t kInputSliceSize = 1u << 20;
// Stored items are written to files this much at a time, for the same reason.
const uint32_t kStoredChunkSize = 1u << 20;
// Item data is read from the archive's file a block of this size at a
// time, front to back: large sequential reads the kernel's read-ahead serves.
const uint32_t kReadBlockSize = 1u << 20;
// A fault on a file mapping also maps the cached pages of its aligned 64 KiB
// block, given back or not; so whole blocks are given back, or small items
// would leave their neighbours' pages resident.
const uint64_t kFaultAroundSize = 65536;

bool Fail(uint32_t p_code) {
  Kypayloaderror = p_code;
  return false;
}

// Copies little-endian fields into an aligned record: "I"/"i" a 32-bit
// field, "S"/"s" a 16-bit one. The caller has checked the bytes are there.
void KyPayloadUnpack(const uint8_t *p_bytes, const char *p_format, uint32_t *r_fields) {
  for (; *p_format != '\0'; p_format++, r_fields++) {
    if (*p_format == 'I' || *p_format == 'i') {
      *r_fields = KyReadLittleEndian32(p_bytes);
      p_bytes += 4;
    } else {
      *r_fields = KyReadLittleEndian16(p_bytes);
      p_bytes += 2;
    }
  }
}

// A new buffer of p_size bytes into r_buffer, not cleared: every use writes
// before it reads. False (the error noted) when out of memory.
bool NewBuffer(size_t p_size, KyOwnedBlock<uint8_t> &r_buffer) {
  uint8_t *t_buffer;
  if (!KyMemoryAllocate(p_size, t_buffer)) return Fail(kKyPayloadErrorNoMemory);
  r_buffer.reset(t_buffer);
  return true;
}

// Gives back the pages of the archive's [from, to) when they lie in a file
// mapping; bytes the caller lent in any other memory are left alone.
void ReleaseRange(const KyPayloadArchive *p_archive, uint64_t p_from, uint64_t p_to) {
  if (p_archive->pages == nullptr || p_to <= p_from) return;
  static const uint64_t s_page = uint64_t(sysconf(_SC_PAGESIZE));
  static const uint64_t s_block = s_page > kFaultAroundSize ? s_page : kFaultAroundSize;
  uintptr_t t_data = reinterpret_cast<uintptr_t>(p_archive->data);
  KyPayloadPageSpan t_span = KyPayloadPagesOf(reinterpret_cast<uintptr_t>(p_archive->pages), p_archive->pageslength,
                                              t_data + p_from, t_data + p_to, s_page, s_block);
  if (t_span.last > t_span.first)
    madvise(reinterpret_cast<void *>(t_span.first), size_t(t_span.last - t_span.first), MADV_DONTNEED);
}

// Makes the archive's [p_from, p_from + p_need) lie in the read-ahead block,
// reading a block from p_from on when it does not, and answers the bytes
// from p_from and how many of them the block holds (p_need or more). A file
// that ends early is fine while it holds what is needed.
bool ReachData(KyPayloadArchive *p_archive, uint64_t p_from, uint32_t p_need, const uint8_t *&r_bytes,
               uint32_t &r_count) {
  KY_ASSERT(p_archive->handle >= 0 && p_need > 0 && p_need <= kReadBlockSize);
  if (p_archive->block == nullptr || p_from < p_archive->blockstart ||
      p_from + p_need > p_archive->blockstart + p_archive->blocklength) {
    if (p_archive->block == nullptr && !NewBuffer(kReadBlockSize, p_archive->block)) return false;
    uint64_t t_left = p_from < p_archive->size ? p_archive->size - p_from : 0;
    uint32_t t_wanted = t_left < kReadBlockSize ? uint32_t(t_left) : kReadBlockSize;
    uint32_t t_got = 0;
    p_archive->blockstart = p_from;
    p_archive->blocklength = 0;
    p_archive->blockreads++;
    while (t_got < t_wanted) {
      ssize_t t_read = pread(p_archive->handle, p_archive->block.get() + t_got, t_wanted - t_got,
                             off_t(p_archive->handleoffset + p_from + t_got));
      if (t_read < 0 && errno == EINTR) continue;
      if (t_read < 0) {
        KyErrnoStore(errno);
        return Fail(kKyPayloadErrorFile);
      }
      if (t_read == 0) break;
      t_got += uint32_t(t_read);
    }
    p_archive->blocklength = t_got;
    if (t_got < p_need) return Fail(kKyPayloadErrorFile);
  }
  uint64_t t_at = p_from - p_archive->blockstart;
  r_bytes = p_archive->block.get() + t_at;
  r_count = uint32_t(p_archive->blocklength - t_at);
  return true;
}

// An item's data, as slices from p_start on: from the archive's read-ahead
// block when it reads its file, else the bytes in place, whose pages are
// given back as they are passed.
class ItemInput {
 public:
  ItemInput(KyPayloadArchive *p_archive, uint64_t p_start) : m_archive(p_archive), m_start(p_start) {}
  bool reading() const { return m_archive->handle >= 0; }
  // The item's bytes from p_at on: at least p_need of them (at most a read
  // block), at most p_want.
  bool slice(uint32_t p_at, uint32_t p_need, uint32_t p_want, const uint8_t *&r_bytes, uint32_t &r_count) {
    KY_ASSERT(p_need <= p_want);
    if (!reading()) {
      r_bytes = m_archive->data + m_start + p_at;
      r_count = p_want;
      return true;
    }
    uint32_t t_count;
    if (!ReachData(m_archive, m_start + p_at, p_need, r_bytes, t_count)) return false;
    m_reads = m_archive->blockreads;
    r_count = t_count < p_want ? t_count : p_want;
    return true;
  }
  // Whether the block was read again since the last slice, so that slice's
  // bytes are gone.
  bool moved() const { return reading() && m_archive->blockreads != m_reads; }
  void release(uint32_t p_from, uint32_t p_to) {
    if (!reading()) ReleaseRange(m_archive, m_start + p_from, m_start + p_to);
  }

 private:
  KyPayloadArchive *m_archive;
  uint64_t m_start;
  uint32_t m_reads = 0;
};

// Whether the end record at p_position can be the archive's.
bool IsPlausibleEndRecord(const uint8_t *p_data, uint32_t p_size, uint32_t p_position, const uint32_t *p_end) {
  uint64_t t_position = p_position;
  if (t_position + kEndRecordSize + p_end[kEndCommentLength] > p_size) return false;
  if (uint64_t(p_end[kEndDirectoryOffset]) + p_end[kEndDirectorySize] > t_position) return false;
  if (p_end[kEndEntriesHere] > p_end[kEndEntriesTotal]) return false;
  if (uint64_t(p_end[kEndEntriesHere]) * kCentralEntrySize > p_end[kEndDirectorySize]) return false;
  if (p_end[kEndEntriesHere] > 0 && KyReadLittleEndian32(p_data + p_end[kEndDirectoryOffset]) != kCentralSignature)
    return false;
  return true;
}

bool FindEndRecord(const uint8_t *p_data, uint32_t p_size, uint32_t &r_position, uint32_t *r_end) {
  if (p_size < kEndRecordSize) return false;
  for (uint32_t t_position = p_size - kEndRecordSize;; t_position--) {
    if (KyReadLittleEndian32(p_data + t_position) == kEndSignature) {
      KyPayloadUnpack(p_data + t_position, kEndFormat, r_end);
      if (IsPlausibleEndRecord(p_data, p_size, t_position, r_end)) {
        r_position = t_position;
        return true;
      }
    }
    if (t_position == 0) return false;
  }
}

// FNV-1a of the name's bytes.
uint32_t NameHash(const char *p_name) {
  uint32_t t_hash = 2166136261u;
  for (const unsigned char *t_byte = reinterpret_cast<const unsigned char *>(p_name); *t_byte != 0; t_byte++)
    t_hash = (t_hash ^ *t_byte) * 16777619u;
  return t_hash;
}

// Fills the name index: open addressing over twice the items, rounded up to
// a power of two; a name already there keeps its first item.
bool BuildIndex(KyPayloadArchive *p_archive) {
  uint32_t t_slots = 2;
  while (t_slots < 2 * uint64_t(p_archive->itemcount)) t_slots <<= 1;
  p_archive->index.reset(KyNewArray<uint32_t>(t_slots));
  if (p_archive->index == nullptr) return Fail(kKyPayloadErrorNoMemory);
  p_archive->indexmask = t_slots - 1;
  for (uint32_t i = 0; i < p_archive->itemcount; i++) {
    const char *t_name = p_archive->items[i].name.get();
    uint32_t t_slot = NameHash(t_name) & p_archive->indexmask;
    while (p_archive->index[t_slot] != 0 &&
           !KyCStringEqual(p_archive->items[p_archive->index[t_slot] - 1].name.get(), t_name))
      t_slot = (t_slot + 1) & p_archive->indexmask;
    if (p_archive->index[t_slot] == 0) p_archive->index[t_slot] = i + 1;
  }
  return true;
}

bool ParseArchive(KyPayloadArchive *p_archive) {
  const uint8_t *t_data = p_archive->data;
  uint32_t t_size = p_archive->size;
  if (t_size == 0) return Fail(kKyPayloadErrorEmpty);
  uint32_t t_end_position;
  uint32_t t_end[kEndFieldCount];
  if (!FindEndRecord(t_data, t_size, t_end_position, t_end)) return Fail(kKyPayloadErrorNoEndRecord);

  uint32_t t_count = t_end[kEndEntriesHere];
  uint32_t t_directory = t_end[kEndDirectoryOffset];
  if (t_count == 0) return true;
  p_archive->items.reset(KyNewArray<KyPayloadItem>(t_count));
  if (p_archive->items == nullptr) return Fail(kKyPayloadErrorNoMemory);

  uint64_t t_entry = t_directory;
  for (uint32_t i = 0; i < t_count; i++) {
    if (t_entry + kCentralEntrySize > t_end_position) return Fail(kKyPayloadErrorEntryPastEnd);
    uint32_t t_fields[kCenFieldCount];
    KyPayloadUnpack(t_data + t_entry, kCentralFormat, t_fields);
    if (t_fields[kCenSig] != kCentralSignature) return Fail(kKyPayloadErrorEntrySignature);
    uint64_t t_next = t_entry + kCentralEntrySize + t_fields[kCenNameLength] + t_fields[kCenExtraLength] +
                      t_fields[kCenCommentLength];
    if (t_next > t_end_position) return Fail(kKyPayloadErrorEntryFields);
    if (t_fields[kCenLocalOffset] > t_directory || t_fields[kCenCompressed] > t_directory)
      return Fail(kKyPayloadErrorEntryOffsets);

    KyPayloadItem &t_item = p_archive->items[i];
    t_item.method = t_fields[kCenMethod];
    t_item.crc32 = t_fields[kCenCrc];
    t_item.compressedsize = t_fields[kCenCompressed];
    t_item.uncompressedsize = t_fields[kCenUncompressed];
    t_item.offset = t_fields[kCenLocalOffset];
    t_item.flags = uint16_t(t_fields[kCenFlags]);
    // A name is text up to its first NUL, as every caller compares it.
    char *t_name;
    if (!KyCStringCloneSubstring(reinterpret_cast<const char *>(t_data + t_entry + kCentralEntrySize),
                                 t_fields[kCenNameLength], t_name))
      return Fail(kKyPayloadErrorNoMemory);
    t_item.name.reset(t_name);
    p_archive->itemcount++;
    t_entry = t_next;
  }
  // A fault may have mapped a whole cached folio around what was read, so
  // everything goes back, not just the directory.
  ReleaseRange(p_archive, 0, t_size);
  return BuildIndex(p_archive);
}

// The consumer of an item's pieces.
class PieceSink {
 public:
  virtual bool write(const uint8_t *p_bytes, uint32_t p_count, uint32_t p_done, uint32_t p_total) = 0;
  // After a deflated piece, and after the last piece of a stored item.
  virtual void advanced(uint32_t, uint32_t) {}
  // The largest piece a stored item is handed out in.
  virtual uint32_t storedchunk() const { return UINT32_MAX; }

 protected:
  ~PieceSink() = default;
};

// Checks the local header and the data range of the item and answers where
// its data starts.
bool LocateItemData(KyPayloadArchive *p_archive, const KyPayloadItem &p_item, uint64_t &r_start) {
  uint64_t t_header = p_item.offset;
  if (t_header + kLocalHeaderSize > p_archive->size) return Fail(kKyPayloadErrorLocalSignature);
  uint32_t t_local[kLocFieldCount];
  uint8_t t_bytes[kLocalHeaderSize];
  if (p_archive->handle >= 0) {
    // The read that brings the header brings the data after it.
    const uint8_t *t_at;
    uint32_t t_count;
    if (!ReachData(p_archive, t_header, kLocalHeaderSize, t_at, t_count)) return false;
    KyMemoryCopy(t_bytes, t_at, kLocalHeaderSize);
  } else {
    KyMemoryCopy(t_bytes, p_archive->data + t_header, kLocalHeaderSize);
  }
  KyPayloadUnpack(t_bytes, kLocalFormat, t_local);
  if (t_local[kLocSig] != kLocalSignature) return Fail(kKyPayloadErrorLocalSignature);
  uint64_t t_start = t_header + kLocalHeaderSize + t_local[kLocNameLength] + t_local[kLocExtraLength];
  if (t_start + p_item.compressedsize > p_archive->size) return Fail(kKyPayloadErrorDataPastEnd);
  if (p_item.method == kKyPayloadMethodStored && t_start + p_item.uncompressedsize > p_archive->size)
    return Fail(kKyPayloadErrorDataPastEnd);
  if ((p_item.flags & kFlagEncrypted) != 0) return Fail(kKyPayloadErrorMethod);
  if (p_item.method != kKyPayloadMethodStored && p_item.method != kKyPayloadMethodDeflated)
    return Fail(kKyPayloadErrorMethod);
  if (p_item.method == kKyPayloadMethodDeflated &&
      p_item.uncompressedsize > uint64_t(p_item.compressedsize) * kDeflateMaxRatio)
    return Fail(kKyPayloadErrorSize);
  r_start = t_start;
  return true;
}

bool ExtractStored(KyPayloadArchive *p_archive, const KyPayloadItem &p_item, uint64_t p_start, PieceSink &p_sink) {
  ItemInput t_input(p_archive, p_start);
  uint32_t t_total = p_item.uncompressedsize;
  uint32_t t_chunk = p_sink.storedchunk();
  // A sink that takes the item whole gets it from the read block when it
  // fits there, else from the bytes in place.
  bool t_whole = t_chunk == UINT32_MAX;
  bool t_in_place = !t_input.reading() || (t_whole && t_total > kReadBlockSize);
  uLong t_crc = crc32(0, Z_NULL, 0);
  uint32_t t_done = 0;
  // An empty item still makes one (empty) piece.
  do {
    uint32_t t_count = t_total - t_done < t_chunk ? t_total - t_done : t_chunk;
    const uint8_t *t_bytes = p_archive->data + p_start + t_done;
    if (!t_in_place && t_count > 0 && !t_input.slice(t_done, t_whole ? t_count : 1, t_count, t_bytes, t_count))
      return false;
    t_crc = crc32(t_crc, t_bytes, t_count);
    bool t_written = p_sink.write(t_bytes, t_count, t_done, t_total);
    if (t_in_place) ReleaseRange(p_archive, p_start + t_done, p_start + t_done + t_count);
    if (!t_written) return false;
    t_done += t_count;
  } while (t_done < t_total);
  p_sink.advanced(t_done, t_total);
  if (t_crc != p_item.crc32) return Fail(kKyPayloadErrorCrc);
  return true;
}

struct Inflater {
  z_stream stream = {};
  bool started = false;
  KyOwnedBlock<uint8_t> buffer;
  ~Inflater() {
    if (started) inflateEnd(&stream);
  }
};

bool ExtractDeflated(KyPayloadArchive *p_archive, const KyPayloadItem &p_item, uint64_t p_start, PieceSink &p_sink) {
  Inflater t_inflater;
  if (!NewBuffer(kInflatePieceSize, t_inflater.buffer)) return false;
  z_stream &t_stream = t_inflater.stream;
  KyZlibUseEngineHeap(t_stream);
  int t_init = inflateInit2(&t_stream, -MAX_WBITS);
  if (t_init != Z_OK) return Fail(t_init == Z_MEM_ERROR ? kKyPayloadErrorNoMemory : kKyPayloadErrorInflate);
  t_inflater.started = true;

  ItemInput t_input(p_archive, p_start);
  uint32_t t_fed = 0;
  // Input below this was given back already.
  uint32_t t_released = 0;
  uint32_t t_total = p_item.uncompressedsize;
  uint32_t t_done = 0;
  uLong t_crc = crc32(0, Z_NULL, 0);
  for (;;) {
    // Each piece is a full buffer but the last; input slices are refilled
    // as the inflater takes them.
    t_stream.next_out = t_inflater.buffer.get();
    t_stream.avail_out = kInflatePieceSize;
    int t_status;
    do {
      // A handler of the last piece may have extracted another item through
      // the block: what the inflater had not taken yet is read again.
      if (t_stream.avail_in > 0 && t_input.moved()) {
        uint32_t t_at = t_fed - t_stream.avail_in;
        const uint8_t *t_bytes;
        uint32_t t_slice;
        if (!t_input.slice(t_at, 1, t_stream.avail_in, t_bytes, t_slice)) return false;
        t_stream.next_in = const_cast<Bytef *>(t_bytes);
        t_stream.avail_in = t_slice;
        t_fed = t_at + t_slice;
      }
      if (t_stream.avail_in == 0 && t_fed < p_item.compressedsize) {
        t_input.release(t_released, t_fed);
        t_released = t_fed;
        uint32_t t_slice = p_item.compressedsize - t_fed;
        if (t_slice > kInputSliceSize) t_slice = kInputSliceSize;
        const uint8_t *t_bytes;
        if (!t_input.slice(t_fed, 1, t_slice, t_bytes, t_slice)) return false;
        t_stream.next_in = const_cast<Bytef *>(t_bytes);
        t_stream.avail_in = t_slice;
        t_fed += t_slice;
      }
      // With all the item's input handed over, a stream that needs more is
      // truncated: inflate answers that no progress is possible.
      t_status = inflate(&t_stream, Z_SYNC_FLUSH);
      if (t_status == Z_MEM_ERROR) return Fail(kKyPayloadErrorNoMemory);
      if (t_status != Z_OK && t_status != Z_STREAM_END) return Fail(kKyPayloadErrorInflate);
    } while (t_status != Z_STREAM_END && t_stream.avail_out > 0);

    uint32_t t_count = kInflatePieceSize - t_stream.avail_out;
    if (t_count > 0) {
      if (t_count > t_total - t_done) return Fail(kKyPayloadErrorSize);
      t_crc = crc32(t_crc, t_inflater.buffer.get(), t_count);
      if (!p_sink.write(t_inflater.buffer.get(), t_count, t_done, t_total)) return false;
      t_done += t_count;
      p_sink.advanced(t_done, t_total);
    }
    if (t_status == Z_STREAM_END) break;
  }
  t_input.release(t_released, t_fed);
  if (t_done != t_total) return Fail(kKyPayloadErrorSize);
  if (t_crc != p_item.crc32) return Fail(kKyPayloadErrorCrc);
  return true;
}

bool ExtractItem(KyPayloadArchive *p_archive, const KyPayloadItem &p_item, PieceSink &p_sink) {
  uint64_t t_start;
  if (!LocateItemData(p_archive, p_item, t_start)) return false;
  if (p_item.method == kKyPayloadMethodStored) return ExtractStored(p_archive, p_item, t_start, p_sink);
  return ExtractDeflated(p_archive, p_item, t_start, p_sink);
}

class CallbackSink final : public PieceSink {
 public:
  CallbackSink(KyPayloadPieceCallback p_callback, void *p_data) : m_callback(p_callback), m_data(p_data) {}
  bool write(const uint8_t *p_bytes, uint32_t p_count, uint32_t p_done, uint32_t p_total) override {
    return m_callback(m_data, p_bytes, p_count, p_done, p_total);
  }

 private:
  KyPayloadPieceCallback m_callback;
  void *m_data;
};

class MemorySink final : public PieceSink {
 public:
  MemorySink(uint8_t *p_block, uint32_t p_size) : m_block(p_block), m_size(p_size) {}
  bool write(const uint8_t *p_bytes, uint32_t p_count, uint32_t p_done, uint32_t) override {
    if (uint64_t(p_done) + p_count > m_size) return Fail(kKyPayloadErrorSize);
    if (p_count > 0) KyMemoryCopy(m_block + p_done, p_bytes, p_count);
    return true;
  }
  uint32_t storedchunk() const override { return kStoredChunkSize; }

 private:
  uint8_t *m_block;
  uint32_t m_size;
};

class FileSink final : public PieceSink {
 public:
  FileSink(KyStream *p_stream, const char *p_name, KyPayloadProgress *p_progress)
      : m_stream(p_stream), m_name(p_name), m_progress(p_progress) {}
  bool write(const uint8_t *p_bytes, uint32_t p_count, uint32_t, uint32_t) override {
    if (p_count > 0 && KyStreamWrite(p_bytes, 1, p_count, m_stream) != kKyStreamDone)
      return Fail(kKyPayloadErrorOutput);
    return true;
  }
  void advanced(uint32_t p_done, uint32_t p_total) override {
    if (m_progress != nullptr) m_progress->progress(m_name, p_done, p_total);
  }
  uint32_t storedchunk() const override { return kStoredChunkSize; }

 private:
  KyStream *m_stream;
  const char *m_name;
  KyPayloadProgress *m_progress;
};

const KyPayloadItem *FindOrFail(KyPayloadArchive *p_archive, const char *p_name) {
  const KyPayloadItem *t_item = KyPayloadArchiveFind(p_archive, p_name);
  if (t_item == nullptr) Fail(kKyPayloadErrorNoSuchItem);
  return t_item;
}

}  // namespace

namespace {

bool OpenArchive(const uint8_t *p_data, uint32_t p_size, const void *p_pages, size_t p_pages_length,
                 KyPayloadArchive *&r_archive) {
  KyOwnedPayloadArchive t_archive(KyNew<KyPayloadArchive>());
  if (t_archive == nullptr) return Fail(kKyPayloadErrorNoMemory);
  t_archive->data = p_data;
  t_archive->size = p_size;
  if (p_data == nullptr) t_archive->size = 0;
  if (p_pages != nullptr) {
    t_archive->pages = static_cast<const uint8_t *>(p_pages);
    t_archive->pageslength = p_pages_length;
  }
  if (!ParseArchive(t_archive.get())) return false;
  r_archive = t_archive.release();
  return true;
}

}  // namespace

bool KyPayloadNameIsSafe(const char *p_name) {
  if (p_name == nullptr || *p_name == '\0' || *p_name == '/') return false;
  for (const char *t_part = p_name;;) {
    const char *t_end = strchr(t_part, '/');
    size_t t_length = t_end != nullptr ? size_t(t_end - t_part) : strlen(t_part);
    if (t_length == 2 && t_part[0] == '.' && t_part[1] == '.') return false;
    if (t_end == nullptr) return true;
    t_part = t_end + 1;
  }
}

bool KyPayloadNameIsFolder(const char *p_name) {
  size_t t_length = p_name != nullptr ? strlen(p_name) : 0;
  return t_length > 0 && p_name[t_length - 1] == '/';
}

bool KyPayloadArchiveOpen(const uint8_t *p_data, uint32_t p_size, KyPayloadArchive *&r_archive) {
  return OpenArchive(p_data, p_size, nullptr, 0, r_archive);
}

KyPayloadPageSpan KyPayloadPagesOf(uintptr_t p_mapping, uint64_t p_mapping_length, uintptr_t p_from, uintptr_t p_to,
                                   uint64_t p_page, uint64_t p_block) {
  KY_ASSERT(p_page > 0 && p_mapping % p_page == 0 && p_block >= p_page && p_block % p_page == 0);
  KyPayloadPageSpan t_none = {0, 0};
  uintptr_t t_end = p_mapping + uintptr_t((p_mapping_length + p_page - 1) / p_page * p_page);
  if (p_to <= p_from || p_to <= p_mapping || p_from >= t_end) return t_none;
  uintptr_t t_first = p_from - p_from % p_block;
  uintptr_t t_last = p_to + (p_block - 1 - (p_to - 1) % p_block);
  KyPayloadPageSpan t_span = {t_first < p_mapping ? p_mapping : t_first, t_last > t_end ? t_end : t_last};
  return t_span;
}

bool KyPayloadArchiveOpenSection(const uint8_t *p_section, uint64_t p_section_length, KyPayloadArchive *&r_archive,
                                 const void *p_mapping, size_t p_mapping_length) {
  if (p_section == nullptr || p_section_length < 4) return Fail(kKyPayloadErrorNoPayload);
  uint32_t t_size = KyReadLittleEndian32(p_section);
  if (t_size <= 16 || uint64_t(t_size) + 4 > p_section_length) return Fail(kKyPayloadErrorNoPayload);
  return OpenArchive(p_section + 4, t_size, p_mapping, p_mapping_length, r_archive);
}

bool KyPayloadArchiveOpenFile(const char *p_path, KyPayloadArchive *&r_archive) {
  char *t_host;
  if (p_path == nullptr || !KySystemPathToHost(p_path, t_host)) return Fail(kKyPayloadErrorFile);
  KyOwnedBlock<char> t_owned_host(t_host);
  int t_handle = open(t_host, O_RDONLY | O_CLOEXEC);
  t_owned_host.reset();
  if (t_handle < 0) {
    KyErrnoStore(errno);
    return Fail(kKyPayloadErrorFile);
  }
  struct stat t_info;
  void *t_view = MAP_FAILED;
  if (fstat(t_handle, &t_info) == 0 && S_ISREG(t_info.st_mode) && t_info.st_size > 0 &&
      uint64_t(t_info.st_size) <= UINT32_MAX)
    t_view = mmap(nullptr, size_t(t_info.st_size), PROT_READ, MAP_PRIVATE, t_handle, 0);
  if (t_view == MAP_FAILED) {
    close(t_handle);
    return Fail(kKyPayloadErrorFile);
  }
  uint32_t t_size = uint32_t(t_info.st_size);
  KyPayloadArchive *t_archive;
  if (!OpenArchive(static_cast<const uint8_t *>(t_view), t_size, t_view, t_size, t_archive)) {
    munmap(t_view, t_size);
    close(t_handle);
    return false;
  }
  t_archive->mapping = t_view;
  KyPayloadArchiveReadFrom(t_archive, t_handle, 0);
  r_archive = t_archive;
  return true;
}

void KyPayloadArchiveReadFrom(KyPayloadArchive *p_archive, int p_handle, uint64_t p_offset) {
  if (p_archive->handle >= 0) close(p_archive->handle);
  p_archive->handle = p_handle;
  p_archive->handleoffset = p_offset;
  // What the block held came from the file before.
  p_archive->blockstart = 0;
  p_archive->blocklength = 0;
  // Items are extracted front to back: a larger read-ahead pays. Only advice.
  if (p_handle >= 0) posix_fadvise(p_handle, off_t(p_offset), off_t(p_archive->size), POSIX_FADV_SEQUENTIAL);
}

void KyPayloadArchiveClose(KyPayloadArchive *p_archive) {
  if (p_archive == nullptr) return;
  if (p_archive->mapping != nullptr) munmap(p_archive->mapping, p_archive->size);
  if (p_archive->handle >= 0) close(p_archive->handle);
  // What an open made ends here.
  delete p_archive;
}

bool KyPayloadArchiveList(KyPayloadArchive *p_archive, KyPayloadListCallback p_callback, void *p_data) {
  for (uint32_t i = 0; i < p_archive->itemcount; i++)
    if (!p_callback(p_data, p_archive->items[i].name.get())) return false;
  return true;
}

const KyPayloadItem *KyPayloadArchiveFind(KyPayloadArchive *p_archive, const char *p_name) {
  if (p_archive == nullptr || p_name == nullptr || p_archive->index == nullptr) return nullptr;
  for (uint32_t t_slot = NameHash(p_name) & p_archive->indexmask; p_archive->index[t_slot] != 0;
       t_slot = (t_slot + 1) & p_archive->indexmask) {
    const KyPayloadItem &t_item = p_archive->items[p_archive->index[t_slot] - 1];
    if (KyCStringEqual(t_item.name.get(), p_name)) return &t_item;
  }
  return nullptr;
}

bool KyPayloadArchiveDescribe(KyPayloadArchive *p_archive, const char *p_name, KyPayloadItemInfo &r_info) {
  const KyPayloadItem *t_item = FindOrFail(p_archive, p_name);
  if (t_item == nullptr) return false;
  r_info.crc32 = t_item->crc32;
  r_info.compressedsize = t_item->compressedsize;
  r_info.uncompressedsize = t_item->uncompressedsize;
  return true;
}

bool KyPayloadArchiveExtract(KyPayloadArchive *p_archive, const char *p_name, KyPayloadPieceCallback p_callback,
                             void *p_data) {
  const KyPayloadItem *t_item = FindOrFail(p_archive, p_name);
  if (t_item == nullptr) return false;
  CallbackSink t_sink(p_callback, p_data);
  return ExtractItem(p_archive, *t_item, t_sink);
}

bool KyPayloadArchiveExtractToMemory(KyPayloadArchive *p_archive, const char *p_name, uint8_t *&r_bytes,
                                     uint32_t &r_size) {
  const KyPayloadItem *t_item = FindOrFail(p_archive, p_name);
  if (t_item == nullptr) return false;
  // The size is checked against the item's data before it is allocated.
  uint64_t t_start;
  if (!LocateItemData(p_archive, *t_item, t_start)) return false;
  uint32_t t_size = t_item->uncompressedsize;
  uint8_t *t_block = nullptr;
  if (t_size > 0 && !KyMemoryAllocate(t_size, t_block)) return Fail(kKyPayloadErrorNoMemory);
  KyOwnedBlock<uint8_t> t_owned(t_block);
  MemorySink t_sink(t_block, t_size);
  if (!ExtractItem(p_archive, *t_item, t_sink)) return false;
  r_bytes = t_owned.release();
  r_size = t_size;
  return true;
}

bool KyPayloadArchiveExtractToFile(KyPayloadArchive *p_archive, const char *p_name, const char *p_path,
                                   KyPayloadProgress *p_progress) {
  const KyPayloadItem *t_item = FindOrFail(p_archive, p_name);
  if (t_item == nullptr) return false;
  KyReplacementFile t_file;
  if (!t_file.begin(p_path)) return Fail(kKyPayloadErrorOutput);
  FileSink t_sink(t_file.stream(), t_item->name.get(), p_progress);
  if (!ExtractItem(p_archive, *t_item, t_sink)) return false;
  if (!t_file.commit()) return Fail(kKyPayloadErrorOutput);
  return true;
}
