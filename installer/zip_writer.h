// KyZipWriter: a ZIP archive made in memory, for the payload that qor-pack
// packs from a folder. Items are deflated when that makes them smaller and
// stored otherwise; there are no folder entries, data descriptors,
// encryption or 64-bit extensions, so every size and offset fits 32 bits
// and the archive holds at most 65,535 items.
//
// The payload reader accepts a central directory only when it is at least
// 48 bytes per entry; an entry with a one-byte name is 47 bytes, so it gets
// a one-byte comment.
#ifndef KY_INSTALLER_ZIP_WRITER_H
#define KY_INSTALLER_ZIP_WRITER_H

#include <cstdint>

#include "core/memory.h"

struct KyZipWriter;

enum : uint16_t {
  kKyZipMethodStored = 0,
  kKyZipMethodDeflated = 8,
};

bool KyZipWriterCreate(KyZipWriter *&r_writer);
// Null is ignored.
void KyZipWriterDestroy(KyZipWriter *p_writer);
// Adds an item under the name (bytes as given; "/" separates folders). The
// time is an MS-DOS date in the high 16 bits and time in the low 16. False
// for an empty name, a name longer than 65,535 bytes, the 65,536th item, an
// archive that would pass 4 GiB, or want of memory.
bool KyZipWriterAddItem(KyZipWriter *p_writer, const char *p_name, const void *p_bytes, uint32_t p_length,
                        uint32_t p_dos_time);
// The method the last item added was given.
uint16_t KyZipWriterGetLastMethod(KyZipWriter *p_writer);
// The archive: the items, the central directory and its end record, as a
// new block. The writer holds no items afterwards; on failure it is as it
// was.
bool KyZipWriterFinish(KyZipWriter *p_writer, KyOwnedBlock<uint8_t> &r_bytes, uint32_t &r_length);

// The MS-DOS form of a local date and time (years before 1980 become 1980).
uint32_t KyZipDosTime(uint32_t p_year, uint32_t p_month, uint32_t p_day, uint32_t p_hour, uint32_t p_minute,
                      uint32_t p_second);

#endif
