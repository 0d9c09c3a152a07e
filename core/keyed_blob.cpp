// Every length read from a form is checked against the bytes that are really
// left, in 64-bit arithmetic, before it is used: a form is outside input (a
// script can set the printer settings to any bytes), and a length near 2^32
// would wrap if rounded up to 4 in 32 bits.
#include "core/keyed_blob.h"

#include "core/memory.h"

namespace {

constexpr uint32_t kKyKeyedBlobHeaderSize = 12;
constexpr uint32_t kKyKeyedBlobEntryHeadSize = 8;
constexpr uint32_t kKyKeyedBlobMagic = KyKeyedBlobMakeTag('Q', 'D', 'C', 'T');

uint32_t KyKeyedBlobReadUInt32(const uint8_t *p_bytes) {
  return (static_cast<uint32_t>(p_bytes[0]) << 24) | (static_cast<uint32_t>(p_bytes[1]) << 16) |
         (static_cast<uint32_t>(p_bytes[2]) << 8) | static_cast<uint32_t>(p_bytes[3]);
}

void KyKeyedBlobWriteUInt32(uint8_t *r_bytes, uint32_t p_value) {
  r_bytes[0] = static_cast<uint8_t>(p_value >> 24);
  r_bytes[1] = static_cast<uint8_t>(p_value >> 16);
  r_bytes[2] = static_cast<uint8_t>(p_value >> 8);
  r_bytes[3] = static_cast<uint8_t>(p_value);
}

uint64_t KyKeyedBlobPadded(uint64_t p_length) {
  return (p_length + 3) & ~static_cast<uint64_t>(3);
}

// A new entry holding a copy of the bytes; empty when out of memory.
std::unique_ptr<KyKeyedBlobEntry> KyKeyedBlobEntryCreate(uint32_t p_tag, const void *p_bytes, uint32_t p_length) {
  std::unique_ptr<KyKeyedBlobEntry> t_entry = KyMakeOwned<KyKeyedBlobEntry>();
  void *t_block;
  if (t_entry == nullptr || !KyMemoryAllocateCopy(p_bytes, p_length, t_block)) return nullptr;
  t_entry->tag = p_tag;
  t_entry->block.reset(static_cast<uint8_t *>(t_block));
  t_entry->length = p_length;
  return t_entry;
}

}  // namespace

KyKeyedBlobEntry *KyKeyedBlob::find(uint32_t p_tag) const {
  for (KyKeyedBlobEntry *t_entry = m_entries.get(); t_entry != nullptr; t_entry = t_entry->next.get())
    if (t_entry->tag == p_tag) return t_entry;
  return nullptr;
}

bool KyKeyedBlob::get(uint32_t p_tag, const uint8_t *&r_bytes, uint32_t &r_length) const {
  KyKeyedBlobEntry *t_entry = find(p_tag);
  if (t_entry == nullptr) return false;
  r_bytes = t_entry->block.get();
  r_length = t_entry->length;
  return true;
}

bool KyKeyedBlob::set(uint32_t p_tag, const void *p_bytes, uint32_t p_length) {
  KyKeyedBlobEntry *t_existing = find(p_tag);
  if (t_existing != nullptr) {
    // Copy first, so running out of memory keeps the old block.
    void *t_block;
    if (!KyMemoryAllocateCopy(p_bytes, p_length, t_block)) return false;
    t_existing->block.reset(static_cast<uint8_t *>(t_block));
    t_existing->length = p_length;
    return true;
  }
  std::unique_ptr<KyKeyedBlobEntry> t_entry = KyKeyedBlobEntryCreate(p_tag, p_bytes, p_length);
  if (t_entry == nullptr) return false;
  t_entry->next = std::move(m_entries);
  m_entries = std::move(t_entry);
  return true;
}

void KyKeyedBlob::free() { m_entries.reset(); }

bool KyKeyedBlob::save(uint8_t *&r_block, uint32_t &r_size) const {
  uint64_t t_size = kKyKeyedBlobHeaderSize;
  for (KyKeyedBlobEntry *t_entry = m_entries.get(); t_entry != nullptr; t_entry = t_entry->next.get()) {
    t_size += kKyKeyedBlobEntryHeadSize + KyKeyedBlobPadded(t_entry->length);
    if (t_size > UINT32_MAX) return false;
  }

  // New blocks are zero, which gives the padding.
  uint8_t *t_block;
  if (!KyMemoryNew(static_cast<size_t>(t_size), t_block)) return false;
  KyKeyedBlobWriteUInt32(t_block, kKyKeyedBlobMagic);
  KyKeyedBlobWriteUInt32(t_block + 4, static_cast<uint32_t>(t_size));
  uint8_t *t_cursor = t_block + kKyKeyedBlobHeaderSize;
  for (KyKeyedBlobEntry *t_entry = m_entries.get(); t_entry != nullptr; t_entry = t_entry->next.get()) {
    KyKeyedBlobWriteUInt32(t_cursor, t_entry->tag);
    KyKeyedBlobWriteUInt32(t_cursor + 4, t_entry->length);
    KyMemoryCopy(t_cursor + kKyKeyedBlobEntryHeadSize, t_entry->block.get(), t_entry->length);
    t_cursor += kKyKeyedBlobEntryHeadSize + KyKeyedBlobPadded(t_entry->length);
  }
  KyKeyedBlobWriteUInt32(t_block + 8, KyAdler32(t_block + kKyKeyedBlobHeaderSize,
                                                static_cast<size_t>(t_size) - kKyKeyedBlobHeaderSize));
  r_block = t_block;
  r_size = static_cast<uint32_t>(t_size);
  return true;
}

bool KyKeyedBlob::load(const void *p_bytes, size_t p_size) {
  const uint8_t *t_bytes = static_cast<const uint8_t *>(p_bytes);
  if (p_bytes == nullptr || p_size < kKyKeyedBlobHeaderSize) return false;
  if (KyKeyedBlobReadUInt32(t_bytes) != kKyKeyedBlobMagic) return false;
  if (KyKeyedBlobReadUInt32(t_bytes + 4) != p_size) return false;
  if (KyKeyedBlobReadUInt32(t_bytes + 8) != KyAdler32(t_bytes + kKyKeyedBlobHeaderSize, p_size - kKyKeyedBlobHeaderSize))
    return false;
  if (p_size == kKyKeyedBlobHeaderSize) return true;

  // Copy every entry of the form into a list of its own first (in stored
  // order); only a form that reads to its end and fits in memory is merged.
  std::unique_ptr<KyKeyedBlobEntry> t_read;
  std::unique_ptr<KyKeyedBlobEntry> *t_tail = &t_read;
  uint64_t t_offset = kKyKeyedBlobHeaderSize;
  for (;;) {
    uint64_t t_left = p_size - t_offset;
    if (t_left < kKyKeyedBlobEntryHeadSize) break;
    uint32_t t_tag = KyKeyedBlobReadUInt32(t_bytes + t_offset);
    uint32_t t_length = KyKeyedBlobReadUInt32(t_bytes + t_offset + 4);
    if (t_length > t_left - kKyKeyedBlobEntryHeadSize) break;
    // The padding must be there too: an entry whose zero bytes would run past
    // the end leaves a form that does not end on an entry.
    uint64_t t_end = t_offset + kKyKeyedBlobEntryHeadSize + KyKeyedBlobPadded(t_length);
    if (t_end > p_size) break;
    std::unique_ptr<KyKeyedBlobEntry> t_entry =
        KyKeyedBlobEntryCreate(t_tag, t_bytes + t_offset + kKyKeyedBlobEntryHeadSize, t_length);
    if (t_entry == nullptr) break;
    *t_tail = std::move(t_entry);
    t_tail = &(*t_tail)->next;
    if (t_end == p_size) {
      // Merge without allocating, so nothing can fail half way.
      while (t_read != nullptr) {
        std::unique_ptr<KyKeyedBlobEntry> t_entry_read = std::move(t_read);
        t_read = std::move(t_entry_read->next);
        KyKeyedBlobEntry *t_existing = find(t_entry_read->tag);
        if (t_existing != nullptr) {
          t_existing->block = std::move(t_entry_read->block);
          t_existing->length = t_entry_read->length;
        } else {
          t_entry_read->next = std::move(m_entries);
          m_entries = std::move(t_entry_read);
        }
      }
      return true;
    }
    t_offset = t_end;
  }
  return false;
}

uint32_t KyAdler32(const void *p_bytes, size_t p_count) {
  // 5552 is the most bytes after which b cannot yet have passed 2^32 even if
  // every byte is 0xFF, so the sums need reducing only once per run of them.
  constexpr uint32_t kModulus = 65521;
  constexpr size_t kRun = 5552;
  const uint8_t *t_bytes = static_cast<const uint8_t *>(p_bytes);
  uint32_t t_a = 1;
  uint32_t t_b = 0;
  while (p_count > 0) {
    size_t t_run = p_count < kRun ? p_count : kRun;
    p_count -= t_run;
    while (t_run-- > 0) {
      t_a += *t_bytes++;
      t_b += t_a;
    }
    t_a %= kModulus;
    t_b %= kModulus;
  }
  return (t_b << 16) | t_a;
}
