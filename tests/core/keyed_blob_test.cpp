/*
 * Checks a blob of tagged byte entries held as a singly linked list, and the form it saves to and
 * loads from. The helpers build that form byte by byte with their own checksum, so save and load
 * are measured against a second construction and not against each other. A form is a twelve-byte
 * header (magic, total size, Adler-32 of the rest) followed by entries of tag, length and padded
 * data, with big-endian numbers. The refusal tests give broken bodies a correct size and checksum
 * where the entry reader itself has to notice the fault.
 */
#include "core/keyed_blob.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/memory.h"

namespace {

typedef std::vector<uint8_t> Bytes;

// Adler-32 the slow way, reducing after every byte.
uint32_t ReferenceAdler32(const uint8_t *p_bytes, size_t p_count) {
  // Starting the low sum at 1 makes the result for no bytes 1. For "a" both sums become 1 + 97 =
  // 98, giving 0x00620062.
  uint32_t t_a = 1, t_b = 0;
  for (size_t i = 0; i < p_count; i++) {
    t_a = (t_a + p_bytes[i]) % 65521;
    t_b = (t_b + t_a) % 65521;
  }
  return (t_b << 16) | t_a;
}

constexpr uint32_t kTagA = KyKeyedBlobMakeTag('A', 'A', 'A', 'A');
constexpr uint32_t kTagB = KyKeyedBlobMakeTag('B', 'B', 'B', 'B');
constexpr uint32_t kTagName = KyKeyedBlobMakeTag('N', 'M', 'E', 'A');

// Highest byte first: 28 is stored as 0, 0, 0, 28.
void PutUInt32(Bytes &x_bytes, uint32_t p_value) {
  x_bytes.push_back(static_cast<uint8_t>(p_value >> 24));
  x_bytes.push_back(static_cast<uint8_t>(p_value >> 16));
  x_bytes.push_back(static_cast<uint8_t>(p_value >> 8));
  x_bytes.push_back(static_cast<uint8_t>(p_value));
}

uint32_t GetUInt32(const Bytes &p_bytes, size_t p_offset) {
  // Each byte is widened to uint32_t before the shift, since a promoted int shifted by 24 could
  // reach the sign bit. Four bytes must exist from p_offset on; nothing here checks it.
  return (uint32_t(p_bytes[p_offset]) << 24) | (uint32_t(p_bytes[p_offset + 1]) << 16) |
         (uint32_t(p_bytes[p_offset + 2]) << 8) | uint32_t(p_bytes[p_offset + 3]);
}

// One entry as the form lays it out; the length field may lie, and the
// padding may be left off, to make hostile forms.
Bytes Entry(uint32_t p_tag, const std::string &p_data, bool p_pad = true) {
  // The length field holds the data size without padding. The head is eight bytes, so rounding the
  // whole entry up to a multiple of four also rounds the data: "Laser" gives 8 + 5 = 13, padded to
  // 16.
  Bytes t_bytes;
  PutUInt32(t_bytes, p_tag);
  PutUInt32(t_bytes, static_cast<uint32_t>(p_data.size()));
  t_bytes.insert(t_bytes.end(), p_data.begin(), p_data.end());
  if (p_pad)
    while (t_bytes.size() % 4 != 0) t_bytes.push_back(0);
  return t_bytes;
}

// Writes only tag and length, so the length can claim bytes that do not follow. With length 0 it
// is a complete entry.
Bytes RawEntryHead(uint32_t p_tag, uint32_t p_length) {
  Bytes t_bytes;
  PutUInt32(t_bytes, p_tag);
  PutUInt32(t_bytes, p_length);
  return t_bytes;
}

// A form around the given entry bytes with a correct size and checksum, so
// that a hostile body reaches the entry reader.
Bytes Form(const std::vector<Bytes> &p_entries) {
  // The size counts the twelve header bytes too, while the checksum covers the body alone. No
  // entries give size 12 and checksum 1.
  Bytes t_body;
  for (const Bytes &t_entry : p_entries) t_body.insert(t_body.end(), t_entry.begin(), t_entry.end());
  Bytes t_form = {'Q', 'D', 'C', 'T'};
  PutUInt32(t_form, static_cast<uint32_t>(12 + t_body.size()));
  PutUInt32(t_form, ReferenceAdler32(t_body.data(), t_body.size()));
  t_form.insert(t_form.end(), t_body.begin(), t_body.end());
  return t_form;
}

// The block that save hands out belongs to the caller, so it is copied and then released with
// KyMemoryFree.
Bytes Save(const KyKeyedBlob &p_blob) {
  uint8_t *t_block = nullptr;
  uint32_t t_size = 0;
  EXPECT_TRUE(p_blob.save(t_block, t_size));
  Bytes t_bytes(t_block, t_block + t_size);
  KyMemoryFree(t_block);
  return t_bytes;
}

std::string Get(const KyKeyedBlob &p_blob, uint32_t p_tag) {
  const uint8_t *t_bytes;
  uint32_t t_length;
  if (!p_blob.get(p_tag, t_bytes, t_length)) return "<none>";
  return std::string(reinterpret_cast<const char *>(t_bytes), t_length);
}

std::vector<uint32_t> Tags(const KyKeyedBlob &p_blob) {
  std::vector<uint32_t> t_tags;
  for (KyKeyedBlobEntry *t_entry = p_blob.entries(); t_entry != nullptr; t_entry = t_entry->next.get())
    t_tags.push_back(t_entry->tag);
  return t_tags;
}

}  // namespace

TEST(KeyedBlob, Adler32MatchesKnownValues) {
  EXPECT_EQ(KyAdler32(nullptr, 0), 1u);
  EXPECT_EQ(KyAdler32("a", 1), 0x00620062u);
  EXPECT_EQ(KyAdler32("abc", 3), 0x024D0127u);
  EXPECT_EQ(KyAdler32("Wikipedia", 9), 0x11E60398u);
  // Long runs of 0xFF are where a sum reduced too late overflows; lengths
  // around the reduction run of 5552 bytes check its edges.
  std::vector<uint8_t> t_ones(1 << 20, 0xFF);
  EXPECT_EQ(KyAdler32(t_ones.data(), t_ones.size()), ReferenceAdler32(t_ones.data(), t_ones.size()));
  // Three full runs of 5552 and a tail of seven bytes.
  std::vector<uint8_t> t_mixed(3 * 5552 + 7);
  for (size_t i = 0; i < t_mixed.size(); i++) t_mixed[i] = static_cast<uint8_t>(i * 131 + (i >> 7));
  for (size_t t_size : {size_t(5551), size_t(5552), size_t(5553), 2 * size_t(5552), t_mixed.size()})
    EXPECT_EQ(KyAdler32(t_mixed.data(), t_size), ReferenceAdler32(t_mixed.data(), t_size)) << t_size;
}

TEST(KeyedBlob, SetReplacesOrPushesOnTheFrontAndGetFinds) {
  KyKeyedBlob t_blob;
  EXPECT_EQ(t_blob.find(kTagA), nullptr);
  EXPECT_EQ(Get(t_blob, kTagA), "<none>");
  ASSERT_TRUE(t_blob.set(kTagA, "first", 5));
  ASSERT_TRUE(t_blob.set(kTagB, "bee", 3));
  EXPECT_EQ(Tags(t_blob), (std::vector<uint32_t>{kTagB, kTagA}));

  // Replacing keeps the entry where it is and copies the new bytes.
  char t_source[] = "second!";
  ASSERT_TRUE(t_blob.set(kTagA, t_source, 7));
  // Changing the source after set would show through if the entry merely pointed at it.
  t_source[0] = 'X';
  EXPECT_EQ(Tags(t_blob), (std::vector<uint32_t>{kTagB, kTagA}));
  EXPECT_EQ(Get(t_blob, kTagA), "second!");
  EXPECT_EQ(Get(t_blob, kTagB), "bee");
  ASSERT_NE(t_blob.find(kTagB), nullptr);
  EXPECT_EQ(t_blob.find(kTagB)->length, 3u);

  // Null with length zero is a valid value: the entry exists and is empty.
  ASSERT_TRUE(t_blob.set(kTagName, nullptr, 0));
  EXPECT_EQ(Get(t_blob, kTagName), "");
  t_blob.free();
  EXPECT_EQ(t_blob.entries(), nullptr);
  EXPECT_EQ(Get(t_blob, kTagA), "<none>");
}

TEST(KeyedBlob, SavedFormLayout) {
  KyKeyedBlob t_blob;
  // An empty blob still saves a header: size 12, and 1 as the checksum of no bytes.
  EXPECT_EQ(Save(t_blob), (Bytes{'Q', 'D', 'C', 'T', 0, 0, 0, 12, 0, 0, 0, 1}));

  // Five bytes take 8 + 8 in the form, and the checksum covers the padding.
  ASSERT_TRUE(t_blob.set(kTagName, "Laser", 5));
  Bytes t_form = Save(t_blob);
  Bytes t_expected = Form({Entry(kTagName, "Laser")});
  EXPECT_EQ(t_form, t_expected);
  ASSERT_EQ(t_form.size(), 28u);
  EXPECT_EQ(GetUInt32(t_form, 4), 28u);
  EXPECT_EQ(GetUInt32(t_form, 12), kTagName);
  EXPECT_EQ(GetUInt32(t_form, 16), 5u);
  // The padding starts at 12 + 8 + 5 = 25.
  EXPECT_EQ(Bytes(t_form.begin() + 25, t_form.end()), (Bytes{0, 0, 0}));
  EXPECT_EQ(GetUInt32(t_form, 8), KyAdler32(t_form.data() + 12, 16));
  // Zero bytes leave the low sum alone but add it to the high sum again, so 16 bytes with padding
  // and 13 without give different checksums.
  EXPECT_NE(GetUInt32(t_form, 8), KyAdler32(t_form.data() + 12, 13));
}

TEST(KeyedBlob, LoadReversesOrderAndSaveRoundTrips) {
  KyKeyedBlob t_loaded;
  Bytes t_a_then_b = Form({Entry(kTagA, "alpha"), Entry(kTagB, "beta")});
  ASSERT_TRUE(t_loaded.load(t_a_then_b.data(), t_a_then_b.size()));
  EXPECT_EQ(Get(t_loaded, kTagA), "alpha");
  EXPECT_EQ(Get(t_loaded, kTagB), "beta");
  // Load pushes each new tag on the front and save writes from the front, so one load and save
  // swaps A and B.
  EXPECT_EQ(Save(t_loaded), Form({Entry(kTagB, "beta"), Entry(kTagA, "alpha")}));

  // A repeated tag keeps its last block; an empty form loads as nothing.
  KyKeyedBlob t_repeated;
  Bytes t_form = Form({Entry(kTagA, "old"), Entry(kTagB, ""), Entry(kTagA, "newest")});
  ASSERT_TRUE(t_repeated.load(t_form.data(), t_form.size()));
  // The second A replaces the data where the first one stands; pushing it anew would have put A in
  // front.
  EXPECT_EQ(Tags(t_repeated), (std::vector<uint32_t>{kTagB, kTagA}));
  EXPECT_EQ(Get(t_repeated, kTagA), "newest");
  EXPECT_EQ(Get(t_repeated, kTagB), "");
  Bytes t_empty = Form({});
  KyKeyedBlob t_nothing;
  EXPECT_TRUE(t_nothing.load(t_empty.data(), t_empty.size()));
  EXPECT_EQ(t_nothing.entries(), nullptr);
}

TEST(KeyedBlob, LoadMergesIntoWhatTheBlobHolds) {
  KyKeyedBlob t_blob;
  ASSERT_TRUE(t_blob.set(kTagA, "mine", 4));
  ASSERT_TRUE(t_blob.set(kTagName, "kept", 4));
  Bytes t_form = Form({Entry(kTagA, "theirs"), Entry(kTagB, "new")});
  ASSERT_TRUE(t_blob.load(t_form.data(), t_form.size()));
  // The two sets leave NMEA before AAAA. Load then replaces AAAA in place and pushes only BBBB.
  EXPECT_EQ(Tags(t_blob), (std::vector<uint32_t>{kTagB, kTagName, kTagA}));
  EXPECT_EQ(Get(t_blob, kTagA), "theirs");
  EXPECT_EQ(Get(t_blob, kTagName), "kept");
}

TEST(KeyedBlob, BrokenFormsAreRefusedAndChangeNothing) {
  // Offsets used below: "hello" lies at 20 to 24, its padding at 25 to 27, and the second entry
  // starts at 28. The whole form is 40 bytes.
  Bytes t_good = Form({Entry(kTagA, "hello"), Entry(kTagB, "xy")});
  Bytes t_size_wrong = t_good;
  t_size_wrong[7] += 4;
  Bytes t_data_changed = t_good;
  t_data_changed[21] ^= 0x01;
  Bytes t_padding_changed = t_good;
  t_padding_changed[25] = 1;
  Bytes t_magic_wrong = t_good;
  t_magic_wrong[3] = 'X';
  Bytes t_truncated(t_good.begin(), t_good.end() - 4);
  // The size field is lowered to match the cut, which leaves the checksum as what disagrees.
  t_truncated[7] -= 4;

  Bytes t_unpadded_tail = Form({Entry(kTagA, "hello"), Entry(kTagB, "xy", false)});
  Bytes t_stray_tail = Form({Entry(kTagA, "hello"), Bytes{0, 0, 0, 0}});
  Bytes t_length_past_end = Form({RawEntryHead(kTagA, 9), Bytes{'a', 'b', 'c', 'd'}});
  // Lengths near 2^32: they must neither wrap when padded nor be trusted.
  Bytes t_huge = Form({RawEntryHead(kTagA, 0xFFFFFFFFu), Bytes{1, 2, 3, 4}});
  // Rounded up to a multiple of four in 32 bits, 0xFFFFFFFD becomes 0 and would seem to fit an
  // entry without data.
  Bytes t_wraps_when_padded = Form({RawEntryHead(kTagA, 0xFFFFFFFDu)});
  // The first entry is sound and shares its tag with the blob's own, so merging before the whole
  // form is checked would overwrite "before".
  Bytes t_huge_second = Form({Entry(kTagB, "ok"), RawEntryHead(kTagA, 0xFFFFFFFCu)});

  struct Case {
    const char *name;
    const Bytes &form;
  } t_cases[] = {
      {"size field differs", t_size_wrong},  {"data byte changed", t_data_changed},
      {"padding changed", t_padding_changed}, {"magic wrong", t_magic_wrong},
      {"checksum of a cut form", t_truncated}, {"last entry unpadded", t_unpadded_tail},
      {"stray tail bytes", t_stray_tail},    {"length past end", t_length_past_end},
      {"huge length", t_huge},               {"length wraps when padded", t_wraps_when_padded},
      {"huge second length", t_huge_second},
  };
  for (const Case &t_case : t_cases) {
    KyKeyedBlob t_blob;
    ASSERT_TRUE(t_blob.set(kTagB, "before", 6));
    // A copy of exactly the form's size, so the sanitizer sees any overread.
    std::vector<uint8_t> t_exact(t_case.form);
    EXPECT_FALSE(t_blob.load(t_exact.data(), t_exact.size())) << t_case.name;
    EXPECT_EQ(Tags(t_blob), (std::vector<uint32_t>{kTagB})) << t_case.name;
    EXPECT_EQ(Get(t_blob, kTagB), "before") << t_case.name;
  }

  KyKeyedBlob t_blob;
  for (size_t t_size = 0; t_size < 12; t_size++) EXPECT_FALSE(t_blob.load(t_good.data(), t_size)) << t_size;
  EXPECT_FALSE(t_blob.load(nullptr, 12));
  // The unaltered form loads, so the refusals above come from the alterations.
  EXPECT_TRUE(t_blob.load(t_good.data(), t_good.size()));
}

// A form of very many entries whose last one is broken: the entries read
// so far are dropped one by one (a chain freed by recursion would overflow
// the stack here), and a blob holding as many frees them the same way.
TEST(KeyedBlob, VeryLongListsAreFreedWithoutRecursion) {
  constexpr uint32_t kEntries = 300000;
  std::vector<Bytes> t_entries(kEntries, RawEntryHead(kTagA, 0));
  // This last head claims four bytes that are not there, so the fault comes after 300000 sound
  // entries.
  t_entries.push_back(RawEntryHead(kTagB, 4));
  Bytes t_form = Form(t_entries);
  {
    KyKeyedBlob t_blob;
    EXPECT_FALSE(t_blob.load(t_form.data(), t_form.size()));
    EXPECT_EQ(t_blob.entries(), nullptr);
  }
  std::unique_ptr<KyKeyedBlobEntry> t_chain;
  for (uint32_t i = 0; i < kEntries; i++) {
    std::unique_ptr<KyKeyedBlobEntry> t_entry = KyMakeOwned<KyKeyedBlobEntry>();
    ASSERT_NE(t_entry, nullptr);
    t_entry->tag = i;
    // Moving the old chain into the new entry leaves t_chain null, so the next assignment frees
    // nothing.
    t_entry->next = std::move(t_chain);
    t_chain = std::move(t_entry);
  }
  t_chain.reset();
}
