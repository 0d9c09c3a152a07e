// Payload archives may come from a file the installer's script names, so the
// reader must hold against any bytes. An archive that opens lists every item;
// each item's pieces come in order within its size, a successful extraction
// hands out exactly that size with the item's CRC-32, and extraction to
// memory agrees with extraction through the callback.
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/memory.h"
#include "installer/payload_archive.h"

namespace {

void Check(bool p_condition) {
  if (!p_condition) abort();
}

struct Pieces {
  uint32_t done = 0;
  uint32_t total = 0;
  bool first = true;
  uLong crc = crc32(0, Z_NULL, 0);
};

bool TakePiece(void *p_data, const uint8_t *p_bytes, uint32_t p_count, uint32_t p_done, uint32_t p_total) {
  Pieces &t_pieces = *static_cast<Pieces *>(p_data);
  Check(p_done == t_pieces.done);
  Check(t_pieces.first || p_total == t_pieces.total);
  Check(uint64_t(p_done) + p_count <= p_total);
  t_pieces.first = false;
  t_pieces.total = p_total;
  t_pieces.done += p_count;
  t_pieces.crc = crc32(t_pieces.crc, p_bytes, p_count);
  return true;
}

bool CountName(void *p_data, const char *p_name) {
  Check(p_name != nullptr);
  ++*static_cast<uint32_t *>(p_data);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t p_size) {
  if (p_size > UINT32_MAX) return 0;
  KyPayloadArchive *t_archive = nullptr;
  if (!KyPayloadArchiveOpen(p_data, uint32_t(p_size), t_archive)) {
    uint32_t t_code = KyPayloadGetError();
    Check(t_code >= kKyPayloadErrorNoMemory && t_code <= kKyPayloadErrorEntryOffsets);
    return 0;
  }
  uint32_t t_listed = 0;
  Check(KyPayloadArchiveList(t_archive, CountName, &t_listed));
  Check(t_listed == t_archive->itemcount);

  for (uint32_t i = 0; i < t_archive->itemcount; i++) {
    const KyPayloadItem &t_item = t_archive->items[i];
    // Equal names find the first of them.
    const KyPayloadItem *t_found = KyPayloadArchiveFind(t_archive, t_item.name.get());
    Check(t_found != nullptr && t_found <= &t_item && strcmp(t_found->name.get(), t_item.name.get()) == 0);
    if (t_found != &t_item) continue;

    KyPayloadItemInfo t_info;
    Check(KyPayloadArchiveDescribe(t_archive, t_item.name.get(), t_info));
    Check(t_info.uncompressedsize == t_item.uncompressedsize && t_info.crc32 == t_item.crc32);

    Pieces t_pieces;
    bool t_extracted = KyPayloadArchiveExtract(t_archive, t_item.name.get(), TakePiece, &t_pieces);
    if (t_extracted) {
      Check(t_pieces.done == t_item.uncompressedsize && t_pieces.crc == t_item.crc32);
    } else {
      uint32_t t_code = KyPayloadGetError();
      Check(t_code == kKyPayloadErrorNoMemory || (t_code >= kKyPayloadErrorLocalSignature &&
                                                  t_code <= kKyPayloadErrorSize && t_code != 0));
    }

    uint8_t *t_bytes = nullptr;
    uint32_t t_count = 0;
    bool t_copied = KyPayloadArchiveExtractToMemory(t_archive, t_item.name.get(), t_bytes, t_count);
    Check(t_copied == t_extracted || (!t_copied && KyPayloadGetError() == kKyPayloadErrorNoMemory));
    if (t_copied) {
      Check(t_count == t_item.uncompressedsize);
      Check(crc32(crc32(0, Z_NULL, 0), t_bytes, t_count) == t_item.crc32);
    } else {
      Check(t_bytes == nullptr);
    }
    KyMemoryFree(t_bytes);
  }
  KyPayloadArchiveClose(t_archive);
  return 0;
}
