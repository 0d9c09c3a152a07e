// The ZIP writer's archives, read back by a small reader of the records and
// checked against what the payload reader insists on.
#include "installer/zip_writer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "core/memory.h"

namespace {

// Reads two bytes, lowest first: 0x50 0x4B gives 0x4B50. The uint8_t casts keep bytes of 0x80 and
// above from being sign-extended into the upper bits.
uint32_t U16(const std::string &p_bytes, size_t p_at) {
  return uint8_t(p_bytes[p_at]) | uint32_t(uint8_t(p_bytes[p_at + 1])) << 8;
}
uint32_t U32(const std::string &p_bytes, size_t p_at) { return U16(p_bytes, p_at) | U16(p_bytes, p_at + 2) << 16; }

// Serves both as the expected item and as the one read back. Method 0 is stored and 8 deflated;
// time has the DOS date in its high half, and bytes holds the unpacked content.
struct Item {
  std::string name;
  uint32_t method;
  uint32_t time;
  std::string bytes;
};

// Window bits of -15 select raw deflate data without a zlib header, as ZIP entries hold it. p_size
// must be the full unpacked size: the single Z_FINISH call reaches Z_STREAM_END only if all the
// output fits.
std::string Inflate(const std::string &p_packed, size_t p_size) {
  std::string t_out(p_size, '\0');
  z_stream t_stream = {};
  EXPECT_EQ(inflateInit2(&t_stream, -15), Z_OK);
  t_stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(p_packed.data()));
  t_stream.avail_in = static_cast<uInt>(p_packed.size());
  t_stream.next_out = reinterpret_cast<Bytef *>(&t_out[0]);
  t_stream.avail_out = static_cast<uInt>(p_size);
  EXPECT_EQ(inflate(&t_stream, Z_FINISH), Z_STREAM_END);
  inflateEnd(&t_stream);
  return t_out;
}

// Reads the archive as the payload reader does (end record, then the
// central directory, each entry checked against its local header).
std::vector<Item> ReadBack(const std::string &p_archive) {
  std::vector<Item> t_items;
  // The end record is 22 bytes when no archive comment follows, so its signature must stand
  // exactly there.
  size_t t_end = p_archive.size() - 22;
  EXPECT_EQ(U32(p_archive, t_end), 0x06054B50u);
  uint32_t t_entries = U16(p_archive, t_end + 8);
  uint32_t t_central_size = U32(p_archive, t_end + 12);
  uint32_t t_central = U32(p_archive, t_end + 16);
  EXPECT_EQ(U16(p_archive, t_end + 10), t_entries);
  EXPECT_LE(t_entries * 48u, t_central_size);
  EXPECT_LT(t_central, t_end);
  // The directory must run right up to the end record, without a gap.
  EXPECT_EQ(t_central + t_central_size, t_end);
  size_t t_at = t_central;
  for (uint32_t i = 0; i < t_entries; i++) {
    EXPECT_EQ(U32(p_archive, t_at), 0x02014B50u);
    Item t_item;
    t_item.method = U16(p_archive, t_at + 10);
    t_item.time = U16(p_archive, t_at + 12) | U16(p_archive, t_at + 14) << 16;
    uint32_t t_crc = U32(p_archive, t_at + 16);
    uint32_t t_packed = U32(p_archive, t_at + 20);
    uint32_t t_size = U32(p_archive, t_at + 24);
    uint32_t t_name = U16(p_archive, t_at + 28);
    uint32_t t_extra = U16(p_archive, t_at + 30);
    uint32_t t_comment = U16(p_archive, t_at + 32);
    uint32_t t_local = U32(p_archive, t_at + 42);
    t_item.name = p_archive.substr(t_at + 46, t_name);
    EXPECT_LE(t_local, t_central);
    EXPECT_EQ(U32(p_archive, t_local), 0x04034B50u);
    EXPECT_EQ(U16(p_archive, t_local + 8), t_item.method);
    EXPECT_EQ(U32(p_archive, t_local + 14), t_crc);
    EXPECT_EQ(p_archive.substr(t_local + 30, U16(p_archive, t_local + 26)), t_item.name);
    // The extra field's length is taken from the local header, as it may differ from the one in
    // the directory.
    std::string t_data = p_archive.substr(t_local + 30 + t_name + U16(p_archive, t_local + 28), t_packed);
    t_item.bytes = t_item.method == 8 ? Inflate(t_data, t_size) : t_data;
    EXPECT_EQ(t_item.bytes.size(), t_size);
    // The checksum covers the unpacked bytes, so it also catches data that was deflated wrongly.
    EXPECT_EQ(crc32(0, reinterpret_cast<const Bytef *>(t_item.bytes.data()), static_cast<uInt>(t_item.bytes.size())),
              t_crc);
    t_items.push_back(t_item);
    t_at += 46 + t_name + t_extra + t_comment;
  }
  return t_items;
}

// Copies the archive out and frees the block; the writer itself stays with the caller, who still
// has to destroy it.
std::string Finish(KyZipWriter *p_writer) {
  KyOwnedBlock<uint8_t> t_bytes;
  uint32_t t_length = 0;
  EXPECT_TRUE(KyZipWriterFinish(p_writer, t_bytes, t_length));
  std::string t_archive(reinterpret_cast<char *>(t_bytes.get()), t_length);
  t_bytes.reset();
  return t_archive;
}

TEST(ZipWriterTest, ItemsStoredOrDeflatedReadBack) {
  std::string t_noise(3000, '\0');
  uint32_t t_state = 7;
  // A generator with a fixed seed gives the same noise in every run. Bits 16 to 23 are used
  // because the lowest bits of such a generator repeat after a few steps.
  for (char &t_byte : t_noise) t_byte = static_cast<char>((t_state = t_state * 1103515245u + 12345u) >> 16);
  // The methods are expectations: only the long run of one letter gains from deflating, while the
  // noise and the tiny or empty items are to be stored.
  const std::vector<Item> t_items = {
      {"a", 0, KyZipDosTime(2024, 5, 17, 13, 45, 31), "hi"},
      {"folder/repeats.txt", 8, KyZipDosTime(1999, 12, 31, 23, 59, 58), std::string(50000, 'r')},
      {"noise.bin", 0, KyZipDosTime(1970, 1, 1, 0, 0, 0), t_noise},
      {"empty", 0, 0, ""},
  };
  KyZipWriter *t_writer = nullptr;
  ASSERT_TRUE(KyZipWriterCreate(t_writer));
  for (const Item &t_item : t_items) {
    ASSERT_TRUE(KyZipWriterAddItem(t_writer, t_item.name.c_str(), t_item.bytes.data(),
                                   static_cast<uint32_t>(t_item.bytes.size()), t_item.time));
    EXPECT_EQ(KyZipWriterGetLastMethod(t_writer), t_item.method) << t_item.name;
  }
  std::vector<Item> t_read = ReadBack(Finish(t_writer));
  KyZipWriterDestroy(t_writer);
  ASSERT_EQ(t_read.size(), t_items.size());
  for (size_t i = 0; i < t_items.size(); i++) {
    EXPECT_EQ(t_read[i].name, t_items[i].name);
    EXPECT_EQ(t_read[i].method, t_items[i].method);
    // DOS dates begin in 1980, so the 1970 item is expected to come back as the first moment of
    // that year.
    EXPECT_EQ(t_read[i].time, i == 2 ? KyZipDosTime(1980, 1, 1, 0, 0, 0) : t_items[i].time);
    // Comparing inside EXPECT_TRUE keeps a failure from printing 50000 bytes.
    EXPECT_TRUE(t_read[i].bytes == t_items[i].bytes) << t_items[i].name;
  }
  // Date in the high half: 2024-05-17; time in the low half: 13:45:30.
  EXPECT_EQ(KyZipDosTime(2024, 5, 17, 13, 45, 31), (44u << 9 | 5u << 5 | 17u) << 16 | (13u << 11 | 45u << 5 | 15u));
}

// The payload reader wants 48 bytes of directory per entry; names of one
// byte alone would give 47.
TEST(ZipWriterTest, OneByteNamesStillMakeAnAcceptableDirectory) {
  KyZipWriter *t_writer = nullptr;
  ASSERT_TRUE(KyZipWriterCreate(t_writer));
  ASSERT_TRUE(KyZipWriterAddItem(t_writer, "a", "1", 1, 0));
  ASSERT_TRUE(KyZipWriterAddItem(t_writer, "b", "2", 1, 0));
  // Two entries need 96 bytes of directory, but 46 fixed bytes and a one-byte name each come to
  // 94. ReadBack() checks the size the writer declares.
  std::vector<Item> t_read = ReadBack(Finish(t_writer));
  KyZipWriterDestroy(t_writer);
  ASSERT_EQ(t_read.size(), 2u);
  EXPECT_EQ(t_read[1].bytes, "2");
}

TEST(ZipWriterTest, RefusesWhatTheFormatCannotHold) {
  KyZipWriter *t_writer = nullptr;
  ASSERT_TRUE(KyZipWriterCreate(t_writer));
  EXPECT_FALSE(KyZipWriterAddItem(t_writer, "", "x", 1, 0));
  EXPECT_FALSE(KyZipWriterAddItem(t_writer, nullptr, "x", 1, 0));
  EXPECT_FALSE(KyZipWriterAddItem(t_writer, "x", nullptr, 1, 0));
  // 65536 characters, one more than the 16-bit name length can express.
  std::string t_long(0x10000, 'n');
  EXPECT_FALSE(KyZipWriterAddItem(t_writer, t_long.c_str(), "x", 1, 0));
  // 65535 is the largest count the 16-bit entry fields can hold, so all of these must be accepted
  // and the next one refused.
  for (uint32_t i = 0; i < 0xFFFF; i++) {
    std::string t_name = "i" + std::to_string(i);
    ASSERT_TRUE(KyZipWriterAddItem(t_writer, t_name.c_str(), "", 0, 0)) << i;
  }
  EXPECT_FALSE(KyZipWriterAddItem(t_writer, "one too many", "", 0, 0));
  std::vector<Item> t_read = ReadBack(Finish(t_writer));
  KyZipWriterDestroy(t_writer);
  // The exact count and the last name show that the refused items left nothing in the archive.
  ASSERT_EQ(t_read.size(), 0xFFFFu);
  EXPECT_EQ(t_read.back().name, "i65534");
}

}  // namespace
