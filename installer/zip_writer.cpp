// The ZIP writer: local records in one growing block, central entries in
// another, joined with the end record at the finish.
#include "installer/zip_writer.h"

#include <zlib.h>

#include "core/cstring.h"
#include "core/memory.h"
#include "installer/zlib_heap.h"

// Each central entry records where its local record starts, so both blocks grow together, one item
// at a time, and the count rises only when both hold the item in full.
struct KyZipWriter {
  KyGrowableBytes local;
  KyGrowableBytes central;
  uint32_t count = 0;
  uint16_t last_method = 0;
};

namespace {

enum : uint32_t {
  kLocalSignature = 0x04034B50,
  kCentralSignature = 0x02014B50,
  kEndSignature = 0x06054B50,
  kLocalHeaderSize = 30,
  kCentralHeaderSize = 46,
  kEndSize = 22,
  kMaxItems = 0xFFFF,
  kMinimumCentralEntry = 48,
};

// Little-endian fields, appended into a small header buffer.
struct Fields {
  // Nothing checks the bound: the longest header built here is the central one at 46 bytes, and
  // names and data are appended separately.
  uint8_t bytes[64];
  uint32_t length;
  // Keeps the low 16 bits, low byte first. The 32-bit form sends its low half first, so 0x04034B50
  // comes out as 50 4B 03 04.
  void u16(uint32_t p_value) {
    bytes[length++] = static_cast<uint8_t>(p_value);
    bytes[length++] = static_cast<uint8_t>(p_value >> 8);
  }
  void u32(uint32_t p_value) {
    u16(p_value & 0xFFFF);
    u16(p_value >> 16);
  }
};

// Raw deflate of the bytes, or false when it does not come out smaller.
bool DeflateSmaller(const void *p_bytes, uint32_t p_length, KyOwnedBlock<uint8_t> &r_packed,
                    uint32_t &r_packed_length) {
  // No bytes cannot become fewer, so an empty item is stored without starting zlib.
  if (p_length == 0) return false;
  z_stream t_deflater;
  KyZlibUseEngineHeap(t_deflater);
  // The negative window size asks for raw deflate, without zlib's own header and trailer, which is
  // the form a ZIP item carries.
  if (deflateInit2(&t_deflater, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  // Output the size of the input at most: anything larger is stored.
  uint8_t *t_block = nullptr;
  if (!KyMemoryAllocate(p_length, t_block)) {
    // Once the init call has succeeded, every way out must end the deflater, or its internal
    // blocks leak.
    deflateEnd(&t_deflater);
    return false;
  }
  KyOwnedBlock<uint8_t> t_packed(t_block);
  t_deflater.next_in = static_cast<Bytef *>(const_cast<void *>(p_bytes));
  t_deflater.avail_in = p_length;
  t_deflater.next_out = t_packed.get();
  t_deflater.avail_out = p_length;
  int t_result = deflate(&t_deflater, Z_FINISH);
  uint32_t t_packed_length = static_cast<uint32_t>(t_deflater.total_out);
  deflateEnd(&t_deflater);
  // With the output capped at the input's size, Z_STREAM_END means that the whole stream fitted.
  // An equal length is refused too, as it would cost unpacking and save nothing.
  if (t_result != Z_STREAM_END || t_packed_length >= p_length) return false;
  r_packed = std::move(t_packed);
  r_packed_length = t_packed_length;
  return true;
}

}  // namespace

bool KyZipWriterCreate(KyZipWriter *&r_writer) {
  KyZipWriter *t_writer = KyNew<KyZipWriter>();
  if (t_writer == nullptr) return false;
  r_writer = t_writer;
  return true;
}

void KyZipWriterDestroy(KyZipWriter *p_writer) { delete p_writer; }

bool KyZipWriterAddItem(KyZipWriter *p_writer, const char *p_name, const void *p_bytes, uint32_t p_length,
                        uint32_t p_dos_time) {
  // Null bytes are accepted only with length 0, which makes an empty item.
  if (p_writer == nullptr || p_name == nullptr || (p_bytes == nullptr && p_length != 0)) return false;
  size_t t_name_length = KyCStringLength(p_name);
  if (t_name_length == 0 || t_name_length > 0xFFFF || p_writer->count >= kMaxItems) return false;

  // The checksum covers the bytes before compression, whichever method is chosen.
  uint32_t t_crc = static_cast<uint32_t>(crc32(0L, Z_NULL, 0));
  if (p_length != 0) t_crc = static_cast<uint32_t>(crc32(t_crc, static_cast<const Bytef *>(p_bytes), p_length));
  KyOwnedBlock<uint8_t> t_packed;
  uint32_t t_packed_length = 0;
  // Any false, want of memory included, falls back to storing, so a failed compression does not
  // fail the item.
  bool t_deflated = DeflateSmaller(p_bytes, p_length, t_packed, t_packed_length);
  uint16_t t_method = t_deflated ? kKyZipMethodDeflated : kKyZipMethodStored;
  const void *t_data = t_deflated ? static_cast<const void *>(t_packed.get()) : p_bytes;
  uint32_t t_data_length = t_deflated ? t_packed_length : p_length;
  // Central header plus name: a one-byte name gives 46 + 1 = 47 and takes the comment, while two
  // bytes reach 48 and take none.
  uint32_t t_comment_length = kCentralHeaderSize + t_name_length < kMinimumCentralEntry ? 1 : 0;

  // Every offset and size of the archive fits 32 bits, end record included.
  KyGrowableBytes &t_local_records = p_writer->local;
  KyGrowableBytes &t_central_entries = p_writer->central;
  // Summed in 64 bits, since a 32-bit sum could wrap and pass the check below.
  uint64_t t_local_after = uint64_t(t_local_records.length()) + kLocalHeaderSize + t_name_length + t_data_length;
  uint64_t t_central_after = uint64_t(t_central_entries.length()) + kCentralHeaderSize + t_name_length + t_comment_length;
  if (t_local_after + t_central_after + kEndSize > UINT32_MAX) return false;
  // Taken before the appends move the end of the block; the central entry points back here.
  uint32_t t_offset = static_cast<uint32_t>(t_local_records.length());
  uint32_t t_version = t_deflated ? 20 : 10;

  // What the local and central headers share, from the version needed to
  // the extra field's length (none).
  auto t_shared = [&](Fields &x_fields) {
    x_fields.u16(t_version);
    x_fields.u16(0);
    x_fields.u16(t_method);
    // Time goes before date, so the low half of the packed value is written first.
    x_fields.u16(p_dos_time & 0xFFFF);
    x_fields.u16(p_dos_time >> 16);
    x_fields.u32(t_crc);
    // Packed size first, then the original size; the two are equal for a stored item.
    x_fields.u32(t_data_length);
    x_fields.u32(p_length);
    x_fields.u16(static_cast<uint32_t>(t_name_length));
    x_fields.u16(0);
  };

  Fields t_local = {{}, 0};
  t_local.u32(kLocalSignature);
  t_shared(t_local);

  Fields t_central = {{}, 0};
  t_central.u32(kCentralSignature);
  t_central.u16(20);
  t_shared(t_central);
  t_central.u16(t_comment_length);
  // After the comment length come the disk number and the attributes, all zero, then the offset of
  // the local record.
  t_central.u16(0);
  t_central.u16(0);
  t_central.u32(0);
  t_central.u32(t_offset);

  size_t t_local_before = t_local_records.length();
  size_t t_central_before = t_central_entries.length();
  // The chain stops at the first append that fails, possibly with one block already longer, hence
  // the lengths noted above. The comment's "-" is appended with length 0 when none is needed.
  bool t_added = t_local_records.append(t_local.bytes, t_local.length) && t_local_records.append(p_name, t_name_length) &&
                 t_local_records.append(t_data, t_data_length) && t_central_entries.append(t_central.bytes, t_central.length) &&
                 t_central_entries.append(p_name, t_name_length) && t_central_entries.append("-", t_comment_length);
  if (!t_added) {
    // Nothing half-added stays: the lengths go back.
    t_local_records.truncate(t_local_before);
    t_central_entries.truncate(t_central_before);
    return false;
  }
  p_writer->count++;
  p_writer->last_method = t_method;
  return true;
}

// 0 is also the stored method, so the answer means something only after an item was added.
uint16_t KyZipWriterGetLastMethod(KyZipWriter *p_writer) { return p_writer != nullptr ? p_writer->last_method : 0; }

bool KyZipWriterFinish(KyZipWriter *p_writer, KyOwnedBlock<uint8_t> &r_bytes, uint32_t &r_length) {
  if (p_writer == nullptr) return false;
  KyGrowableBytes &t_archive = p_writer->local;
  const KyGrowableBytes &t_central = p_writer->central;
  size_t t_local_length = t_archive.length();
  uint64_t t_total = uint64_t(t_local_length) + t_central.length() + kEndSize;
  if (t_total > UINT32_MAX) return false;
  Fields t_end = {{}, 0};
  t_end.u32(kEndSignature);
  t_end.u16(0);
  t_end.u16(0);
  // Written twice because the record holds the entries on this disk and those in the whole
  // archive, which are the same for a single-part archive.
  t_end.u16(p_writer->count);
  t_end.u16(p_writer->count);
  t_end.u32(static_cast<uint32_t>(t_central.length()));
  // The central directory starts where the local records end, so their length is its offset.
  t_end.u32(static_cast<uint32_t>(t_local_length));
  t_end.u16(0);
  // The central directory and the end record follow the local records in
  // their own block, which is then handed on.
  if (!t_archive.append(t_central.data(), t_central.length()) || !t_archive.append(t_end.bytes, t_end.length)) {
    // Cuts off a partly appended directory, so the writer can take more items or be finished
    // again.
    t_archive.truncate(t_local_length);
    return false;
  }
  r_bytes = t_archive.take();
  r_length = static_cast<uint32_t>(t_total);
  p_writer->central.truncate(0);
  p_writer->count = 0;
  return true;
}

uint32_t KyZipDosTime(uint32_t p_year, uint32_t p_month, uint32_t p_day, uint32_t p_hour, uint32_t p_minute,
                      uint32_t p_second) {
  // Day and month count from 1, so the earliest date is 1 January 1980, (1 << 5 | 1) << 16 =
  // 0x00210000, with the time at midnight.
  if (p_year < 1980) return (1u << 5 | 1u) << 16;
  // The year has seven bits, and 1980 + 127 = 2107. Only the year is clamped; month, day and time
  // are kept.
  if (p_year > 2107) p_year = 2107;
  // For 15 March 2024: 44 << 9 | 3 << 5 | 15 = 0x586F.
  uint32_t t_date = (p_year - 1980) << 9 | (p_month & 0xF) << 5 | (p_day & 0x1F);
  // Seconds are held in steps of two, so 13:45:59 gives 13 << 11 | 45 << 5 | 29 = 0x6DBD and reads
  // back as 13:45:58.
  uint32_t t_time = (p_hour & 0x1F) << 11 | (p_minute & 0x3F) << 5 | ((p_second / 2) & 0x1F);
  return t_date << 16 | t_time;
}
