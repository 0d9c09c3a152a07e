// Keyed blob: byte blocks under 32-bit tags, with a checksummed binary form.
// The printer layer keeps its settings in one (the printer's name under
// "NMEA", the platform's device-mode block under "W32A").
//
// In memory: a singly linked list of entries, each owning a copy of its
// block; tags are unique; an empty list is the empty blob. A blob owns its
// entries, so it is not copyable; free() empties it and the destructor frees
// what is left.
//
// Binary form, every number big-endian:
//   0  "QDCT"
//   4  total size in bytes, header included
//   8  Adler-32 of every byte from offset 12 to the end
//   12 entries: tag (4), length n (4), n bytes, zero bytes to a multiple of 4
// A form without entries is just the 12-byte header.
#ifndef KY_CORE_KEYED_BLOB_H
#define KY_CORE_KEYED_BLOB_H

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/memory.h"

// A tag from its four letters, in reading order ("NMEA" is 'N','M','E','A').
constexpr uint32_t KyKeyedBlobMakeTag(char p_a, char p_b, char p_c, char p_d) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(p_a)) << 24) |
         (static_cast<uint32_t>(static_cast<uint8_t>(p_b)) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(p_c)) << 8) | static_cast<uint32_t>(static_cast<uint8_t>(p_d));
}

// Each entry owns its block and the rest of the list after it.
struct KyKeyedBlobEntry {
  KyKeyedBlobEntry() = default;
  // The rest of the list goes one entry at a time, not by recursion: a form
  // may hold very many entries.
  ~KyKeyedBlobEntry() {
    while (next != nullptr) next = std::move(next->next);
  }
  KyKeyedBlobEntry(const KyKeyedBlobEntry &) = delete;
  KyKeyedBlobEntry &operator=(const KyKeyedBlobEntry &) = delete;

  std::unique_ptr<KyKeyedBlobEntry> next;
  uint32_t tag = 0;
  KyOwnedBlock<uint8_t[]> block;
  uint32_t length = 0;
};

class KyKeyedBlob {
 public:
  KyKeyedBlob() = default;
  ~KyKeyedBlob() = default;
  KyKeyedBlob(const KyKeyedBlob &) = delete;
  KyKeyedBlob &operator=(const KyKeyedBlob &) = delete;

  // Copies the bytes under the tag: an existing entry's block is replaced, a
  // new tag goes on the front of the list. False when out of memory, with the
  // blob as it was.
  bool set(uint32_t p_tag, const void *p_bytes, uint32_t p_length);
  // The block of the tag, still the blob's; false when the tag is absent.
  bool get(uint32_t p_tag, const uint8_t *&r_bytes, uint32_t &r_length) const;
  KyKeyedBlobEntry *find(uint32_t p_tag) const;
  void free();
  // The binary form of the entries in list order, as a new block (free it with
  // KyMemoryFree). False when out of memory or when the form would not fit
  // its 32-bit size field.
  bool save(uint8_t *&r_block, uint32_t &r_size) const;
  // Reads a binary form, adding its entries with set() in stored order (so
  // the list ends up reversed and a repeated tag keeps its last block). The
  // whole form is checked and copied before anything is added: on false
  // (a bad form, or out of memory) the blob is as it was.
  bool load(const void *p_bytes, size_t p_size);

  KyKeyedBlobEntry *entries() const { return m_entries.get(); }

 private:
  std::unique_ptr<KyKeyedBlobEntry> m_entries;
};

// Adler-32 (RFC 1950): 1 for no bytes.
uint32_t KyAdler32(const void *p_bytes, size_t p_count);

#endif
