// KyPayloadArchive: the ZIP archive that carries what the installer
// installs, read in place from one range of bytes: the executable's
// ".payload" section, or a file mapped read-only.
//
// Opening finds the end-of-central-directory record (searched backwards, so
// the archive may carry a comment) and copies the central directory into an
// item table; the archive's bytes are never copied. Items are stored
// (method 0) or deflated (method 8) and every extraction checks the item's
// CRC-32 and size. Method, CRC and sizes come from the central directory;
// of the local header only the signature and the name and extra lengths
// are used.
//
// Invariants, kept by the parser and relied on by extraction:
// - every field sum (offset plus length) is computed in 64 bits, so no
//   archive field can wrap a bounds test;
// - every item's central entry, name included, lay before the end record;
// - an item's data is read only after its local header and data range are
//   found inside the archive.
//
// Deflated items are inflated in 64 KiB pieces handed out as they come and
// stored items are read straight from the archive, so no extraction needs
// memory of the item's size (except into memory, which asks for it). From a
// mapped file the pages already read are given back as extraction goes on;
// with the file behind the archive known, item data is read from it in
// blocks of 1 MiB, front to back, the kernel told the reads are sequential.
//
// Every operation that can fail answers false and leaves the reason in
// Kypayloaderror. Main thread only.
#ifndef KY_INSTALLER_PAYLOAD_ARCHIVE_H
#define KY_INSTALLER_PAYLOAD_ARCHIVE_H

#include <cstdint>
#include <memory>

#include "core/memory.h"

enum KyPayloadErrorCode : uint32_t {
  kKyPayloadErrorNone = 0,
  kKyPayloadErrorNoMemory = 1,          // item table, a name, the inflate buffer
  kKyPayloadErrorEmpty = 2,             // the archive has no bytes
  kKyPayloadErrorNoEndRecord = 3,       // no acceptable end-of-central-directory record
  kKyPayloadErrorEntryPastEnd = 4,      // a central entry does not fit before the end record
  kKyPayloadErrorEntrySignature = 5,    // a central entry lacks its signature
  kKyPayloadErrorEntryFields = 6,       // name, extra field and comment run past the end record
  kKyPayloadErrorEntryOffsets = 7,      // local header offset or compressed size beyond the directory
  kKyPayloadErrorNoSuchItem = 8,        // no item has the name asked for
  kKyPayloadErrorLocalSignature = 9,    // the local header is missing or lacks its signature
  kKyPayloadErrorDataPastEnd = 10,      // the item's data runs past the archive
  kKyPayloadErrorCrc = 11,              // the extracted bytes do not have the item's CRC-32
  kKyPayloadErrorInflate = 12,          // the inflater failed, or the deflated data ended early
  kKyPayloadErrorMethod = 13,           // neither stored nor deflated, or encrypted
  kKyPayloadErrorSize = 14,             // the extracted bytes are not the item's size
  kKyPayloadErrorFile = 15,             // the archive file cannot be opened, mapped or read
  kKyPayloadErrorOutput = 16,           // the output cannot be made, written or put in place
  kKyPayloadErrorNoPayload = 17,        // the section's size word is 16 or less, or passes the section
};

// The code of the last failure.
extern uint32_t Kypayloaderror;
uint32_t KyPayloadGetError();
void KyPayloadSetError(uint32_t p_code);

enum : uint32_t {
  kKyPayloadMethodStored = 0,
  kKyPayloadMethodDeflated = 8,
};

struct KyPayloadItem {
  KyOwnedBlock<char> name;  // the entry's name bytes up to the first NUL
  uint32_t method = 0;
  uint32_t crc32 = 0;
  uint32_t compressedsize = 0;
  uint32_t uncompressedsize = 0;
  uint32_t offset = 0;  // of the local header
  uint16_t flags = 0;   // the entry's general-purpose flags
};

struct KyPayloadArchive {
  const uint8_t *data = nullptr;  // not owned unless mapped below
  uint32_t size = 0;
  uint32_t itemcount = 0;
  std::unique_ptr<KyPayloadItem[]> items;
  // A file mapped by KyPayloadArchiveOpenFile; unmapped at close.
  void *mapping = nullptr;
  // The read-only file mapping the data lies in, when there is one: its pages
  // are given back as extraction passes them and read again if touched.
  const uint8_t *pages = nullptr;
  size_t pageslength = 0;
  // The file behind the data, owned, with where data[0] lies in it, or -1.
  // Item data is read from it rather than through a mapping: faults on a
  // file mapping can map whole cached folios (megabytes) that then count as
  // resident.
  int handle = -1;
  uint64_t handleoffset = 0;
  // The read-ahead block: the archive's [blockstart, blockstart +
  // blocklength) as last read from the file, in one large sequential read
  // that also holds the next items' headers and data, so an item is read in
  // one pass and its neighbours often need no read of their own.
  KyOwnedBlock<uint8_t> block;
  uint64_t blockstart = 0;
  uint32_t blocklength = 0;
  // Counts the block's reads: an extraction whose piece handler extracted
  // another item sees its input moved and reads it again.
  uint32_t blockreads = 0;
  // Item numbers by name (the first of equal names), number + 1 in a slot,
  // 0 for none; indexmask + 1 slots, a power of two. Empty without items.
  std::unique_ptr<uint32_t[]> index;
  uint32_t indexmask = 0;
};

// A span of whole pages, as addresses; empty when first == last.
struct KyPayloadPageSpan {
  uintptr_t first;
  uintptr_t last;
};

// The pages that [p_from, p_to) touches, widened to whole blocks of p_block
// bytes (a multiple of the page, aligned in the address space) and kept
// inside the mapping [p_mapping, p_mapping + p_mapping_length), which starts
// on a page. Bytes shared with neighbours are included: giving them back only
// costs a read from the file if they are touched again.
KyPayloadPageSpan KyPayloadPagesOf(uintptr_t p_mapping, uint64_t p_mapping_length, uintptr_t p_from, uintptr_t p_to,
                                   uint64_t p_page, uint64_t p_block);

// What describe tells of an item.
struct KyPayloadItemInfo {
  uint32_t crc32;
  uint32_t compressedsize;
  uint32_t uncompressedsize;
};

// Called for each item name in directory order; false stops the listing.
typedef bool (*KyPayloadListCallback)(void *p_data, const char *p_name);
// Called with each piece of an item in order: the bytes, their count, the
// bytes handed out before them and the item's uncompressed size. False stops
// the extraction, which then fails.
typedef bool (*KyPayloadPieceCallback)(void *p_data, const uint8_t *p_bytes, uint32_t p_count, uint32_t p_done,
                                       uint32_t p_total);

// Told after each piece of an item has been written to its file: once for a
// stored item, once per 64 KiB piece of a deflated item (none for an empty
// one); the last call has done equal to total. A call does not mean the
// extraction will succeed: the CRC is checked after the last piece.
class KyPayloadProgress {
 public:
  virtual void progress(const char *p_item, uint32_t p_done, uint32_t p_total) = 0;

 protected:
  ~KyPayloadProgress() = default;
};

// Whether an item's name stays inside the folder it is extracted into:
// neither empty nor absolute, and no ".." among its "/"-separated parts.
bool KyPayloadNameIsSafe(const char *p_name);
// Whether the item is a folder entry (its name ends with "/"), as `zip -r`
// writes for each folder.
bool KyPayloadNameIsFolder(const char *p_name);

// Opens an archive over bytes the caller keeps alive until it is closed.
// On failure no archive is made.
bool KyPayloadArchiveOpen(const uint8_t *p_data, uint32_t p_size, KyPayloadArchive *&r_archive);
// Opens the archive of the ".payload" section: a 32-bit little-endian size
// word, then that many archive bytes. A size of 16 or less, or one that
// passes the section, is kKyPayloadErrorNoPayload. When the section lies in
// a read-only file mapping, given here (it stays the caller's), the pages
// extraction has passed are given back.
bool KyPayloadArchiveOpenSection(const uint8_t *p_section, uint64_t p_section_length, KyPayloadArchive *&r_archive,
                                 const void *p_mapping = nullptr, size_t p_mapping_length = 0);
// Maps the file (an engine path) read-only and opens the archive over it; the
// archive owns the mapping. A file that cannot be opened or mapped (missing,
// not a regular file, empty, 4 GiB or more) is kKyPayloadErrorFile, so the
// caller can tell it from an archive that does not read.
bool KyPayloadArchiveOpenFile(const char *p_path, KyPayloadArchive *&r_archive);
// Has extraction read item data from the file (the archive takes the handle
// and closes it), where data[0] lies at p_offset, in place of the bytes; the
// kernel is told the archive's range will be read sequentially.
void KyPayloadArchiveReadFrom(KyPayloadArchive *p_archive, int p_handle, uint64_t p_offset);
// Frees the item table and unmaps an owned mapping; null is ignored.
void KyPayloadArchiveClose(KyPayloadArchive *p_archive);
struct KyPayloadArchiveCloser {
  void operator()(KyPayloadArchive *p_archive) const { KyPayloadArchiveClose(p_archive); }
};
using KyOwnedPayloadArchive = std::unique_ptr<KyPayloadArchive, KyPayloadArchiveCloser>;

bool KyPayloadArchiveList(KyPayloadArchive *p_archive, KyPayloadListCallback p_callback, void *p_data);
// The first item whose name equals the given one byte for byte.
const KyPayloadItem *KyPayloadArchiveFind(KyPayloadArchive *p_archive, const char *p_name);
bool KyPayloadArchiveDescribe(KyPayloadArchive *p_archive, const char *p_name, KyPayloadItemInfo &r_info);

// Hands the item's bytes out in pieces: a stored item in one piece (from the
// read block when the archive reads its file and the item fits a block,
// else straight from the archive's bytes), a deflated one in pieces of at
// most 64 KiB. Pieces may already have been handed out when the extraction
// fails (a wrong CRC is found only after the last); the caller discards what
// it built.
bool KyPayloadArchiveExtract(KyPayloadArchive *p_archive, const char *p_name, KyPayloadPieceCallback p_callback,
                             void *p_data);
// The item's bytes in a new block of its uncompressed size (KyMemoryFree it);
// nothing on failure. An empty item gives a null block and size 0.
bool KyPayloadArchiveExtractToMemory(KyPayloadArchive *p_archive, const char *p_name, uint8_t *&r_bytes,
                                     uint32_t &r_size);
// Writes the item to the file (an engine path) through a temporary file that
// replaces the target only when the whole item was written and its CRC and
// size check out; on failure the target is as it was. The progress, when
// given, is told after each piece written.
bool KyPayloadArchiveExtractToFile(KyPayloadArchive *p_archive, const char *p_name, const char *p_path,
                                   KyPayloadProgress *p_progress);

#endif
