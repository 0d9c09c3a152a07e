/*
 * Builds a ZIP archive as a byte string. ZipArchive() goes over the items once, appending each
 * local header and its data to the archive while collecting the matching central entry in a second
 * string. That string follows the last item, and the end record closes the archive. Lengths,
 * counts and offsets are cast to 16 or 32 bits with no ZIP64 form, so the input must fit those
 * fields.
 */
#include "support/zip_builder.h"

#include <zlib.h>

namespace {

// A fixed MS-DOS time, so archives built twice are equal.
constexpr uint16_t kDosTime = 0x6000;  // 12:00:00
constexpr uint16_t kDosDate = 0x5A21;  // 2025-01-01
constexpr uint16_t kFlagDescriptor = 0x0008;

// Low byte first, as ZIP stores numbers: 0x5A21 becomes 21 5A. Bits above the lower 16 are
// dropped.
void Put16(std::string &x_bytes, uint32_t p_value) {
  x_bytes += char(p_value & 0xFF);
  x_bytes += char((p_value >> 8) & 0xFF);
}

void Put32(std::string &x_bytes, uint32_t p_value) {
  Put16(x_bytes, p_value & 0xFFFF);
  Put16(x_bytes, p_value >> 16);
}

uint32_t Crc(const std::string &p_bytes) {
  return uint32_t(crc32(0, reinterpret_cast<const Bytef *>(p_bytes.data()), uInt(p_bytes.size())));
}

// Raw deflate (no zlib header), as ZIP items hold it.
std::string Deflate(const std::string &p_bytes) {
  z_stream t_stream = {};
  if (deflateInit2(&t_stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  // deflateBound() gives the worst-case size, so one Z_FINISH call has room to complete; the
  // string is then cut to the bytes written.
  std::string t_out(deflateBound(&t_stream, uLong(p_bytes.size())), '\0');
  t_stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(p_bytes.data()));
  t_stream.avail_in = uInt(p_bytes.size());
  t_stream.next_out = reinterpret_cast<Bytef *>(&t_out[0]);
  t_stream.avail_out = uInt(t_out.size());
  int t_status = deflate(&t_stream, Z_FINISH);
  t_out.resize(t_stream.total_out);
  deflateEnd(&t_stream);
  return t_status == Z_STREAM_END ? t_out : std::string();
}

}  // namespace

std::string ZipExtraField(uint16_t p_id, const std::string &p_data) {
  std::string t_field;
  Put16(t_field, p_id);
  Put16(t_field, uint32_t(p_data.size()));
  return t_field + p_data;
}

std::string ZipArchive(const std::vector<ZipItem> &p_items, const std::string &p_comment) {
  std::string t_archive;
  std::string t_central;
  for (const ZipItem &t_item : p_items) {
    const std::string t_data = t_item.method == ZipItem::kDeflated ? Deflate(t_item.bytes) : t_item.bytes;
    // Taken over the unpacked bytes whatever the method, as a reader checks it after inflating.
    const uint32_t t_crc = Crc(t_item.bytes);
    const uint16_t t_flags = t_item.descriptor ? kFlagDescriptor : 0;
    // Must be read before the local header is appended: the central entry points at that header's
    // first byte, 0 for the first item.
    const uint32_t t_offset = uint32_t(t_archive.size());
    Put32(t_archive, 0x04034B50);
    Put16(t_archive, 20);  // version needed: deflate
    Put16(t_archive, t_flags);
    Put16(t_archive, t_item.method);
    Put16(t_archive, kDosTime);
    Put16(t_archive, kDosDate);
    Put32(t_archive, t_item.descriptor ? 0 : t_crc);
    Put32(t_archive, t_item.descriptor ? 0 : uint32_t(t_data.size()));
    Put32(t_archive, t_item.descriptor ? 0 : uint32_t(t_item.bytes.size()));
    Put16(t_archive, uint32_t(t_item.name.size()));
    Put16(t_archive, uint32_t(t_item.local_extra.size()));
    t_archive += t_item.name + t_item.local_extra + t_data;
    if (t_item.descriptor) {
      Put32(t_archive, 0x08074B50);
      Put32(t_archive, t_crc);
      Put32(t_archive, uint32_t(t_data.size()));
      Put32(t_archive, uint32_t(t_item.bytes.size()));
    }
    Put32(t_central, 0x02014B50);
    Put16(t_central, 0x031E);  // made by: Unix, 3.0
    Put16(t_central, 20);
    Put16(t_central, t_flags);
    Put16(t_central, t_item.method);
    Put16(t_central, kDosTime);
    Put16(t_central, kDosDate);
    // The central entry has the real CRC and sizes even where the local header holds zeros.
    Put32(t_central, t_crc);
    Put32(t_central, uint32_t(t_data.size()));
    Put32(t_central, uint32_t(t_item.bytes.size()));
    Put16(t_central, uint32_t(t_item.name.size()));
    Put16(t_central, uint32_t(t_item.central_extra.size()));
    Put16(t_central, 0);           // comment length
    Put16(t_central, 0);           // disk
    Put16(t_central, 0);           // internal attributes
    // The Unix mode sits in the upper 16 bits, giving 0x81A40000; it is read as a mode because
    // "made by" above says Unix.
    Put32(t_central, 0100644u << 16);  // external: a regular file, rw-r--r--
    Put32(t_central, t_offset);
    t_central += t_item.name + t_item.central_extra;
  }
  const uint32_t t_central_offset = uint32_t(t_archive.size());
  t_archive += t_central;
  Put32(t_archive, 0x06054B50);
  // This disk and the disk where the central directory starts; with a single disk, the two item
  // counts that follow are equal.
  Put16(t_archive, 0);
  Put16(t_archive, 0);
  Put16(t_archive, uint32_t(p_items.size()));
  Put16(t_archive, uint32_t(p_items.size()));
  Put32(t_archive, uint32_t(t_central.size()));
  Put32(t_archive, t_central_offset);
  Put16(t_archive, uint32_t(p_comment.size()));
  return t_archive + p_comment;
}
