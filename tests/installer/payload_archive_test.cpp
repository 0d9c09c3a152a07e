#include "installer/payload_archive.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/memory.h"
#include "support/file_bytes.h"
#include "support/zip_builder.h"

namespace {

using Bytes = std::string;

bool Exists(const std::string &p_path) {
  struct stat t_info;
  return lstat(p_path.c_str(), &t_info) == 0;
}

uint32_t Crc(const Bytes &p_bytes) {
  return uint32_t(crc32(0, reinterpret_cast<const Bytef *>(p_bytes.data()), uInt(p_bytes.size())));
}

Bytes TextBytes(int p_lines) {
  Bytes t_text;
  for (int i = 0; i < p_lines; i++) t_text += "line " + std::to_string(i) + " of some rather compressible text\n";
  return t_text;
}

Bytes NoiseBytes(size_t p_count, unsigned p_seed) {
  std::mt19937 t_random(p_seed);
  Bytes t_bytes(p_count, '\0');
  for (char &t_byte : t_bytes) t_byte = char(t_random() & 0xFF);
  return t_bytes;
}

uint32_t Get32(const Bytes &p_bytes, size_t p_at) {
  const uint8_t *t_p = reinterpret_cast<const uint8_t *>(p_bytes.data()) + p_at;
  return uint32_t(t_p[0]) | uint32_t(t_p[1]) << 8 | uint32_t(t_p[2]) << 16 | uint32_t(t_p[3]) << 24;
}
uint16_t Get16(const Bytes &p_bytes, size_t p_at) {
  const uint8_t *t_p = reinterpret_cast<const uint8_t *>(p_bytes.data()) + p_at;
  return uint16_t(t_p[0] | t_p[1] << 8);
}
void Put32(Bytes &x_bytes, size_t p_at, uint32_t p_value) {
  for (int i = 0; i < 4; i++) x_bytes[p_at + i] = char((p_value >> (8 * i)) & 0xFF);
}
void Put16(Bytes &x_bytes, size_t p_at, uint16_t p_value) {
  x_bytes[p_at] = char(p_value & 0xFF);
  x_bytes[p_at + 1] = char(p_value >> 8);
}

// Where the central entry of the first item with the name starts.
size_t CentralEntry(const Bytes &p_archive, const std::string &p_name) {
  for (size_t t_at = 0; t_at + 46 <= p_archive.size(); t_at++) {
    if (Get32(p_archive, t_at) != 0x02014b50) continue;
    uint16_t t_length = Get16(p_archive, t_at + 28);
    if (p_archive.compare(t_at + 46, t_length, p_name) == 0 && t_length == p_name.size()) return t_at;
  }
  ADD_FAILURE() << "no central entry for " << p_name;
  return 0;
}
size_t EndRecord(const Bytes &p_archive) { return p_archive.rfind(std::string("PK\x05\x06", 4)); }

// Opens over the bytes, which outlive the archive.
struct Opened {
  KyPayloadArchive *archive = nullptr;
  ~Opened() { KyPayloadArchiveClose(archive); }
};

bool OpenBytes(const Bytes &p_bytes, Opened &r_opened) {
  return KyPayloadArchiveOpen(reinterpret_cast<const uint8_t *>(p_bytes.data()), uint32_t(p_bytes.size()),
                              r_opened.archive);
}

std::vector<std::string> Names(KyPayloadArchive *p_archive) {
  std::vector<std::string> t_names;
  EXPECT_TRUE(KyPayloadArchiveList(
      p_archive,
      [](void *p_data, const char *p_name) {
        static_cast<std::vector<std::string> *>(p_data)->push_back(p_name);
        return true;
      },
      &t_names));
  return t_names;
}

struct Piece {
  uint32_t count, done, total;
};
struct Collected {
  Bytes bytes;
  std::vector<Piece> pieces;
  bool answer = true;
};

bool Collect(void *p_data, const uint8_t *p_bytes, uint32_t p_count, uint32_t p_done, uint32_t p_total) {
  Collected &t_collected = *static_cast<Collected *>(p_data);
  t_collected.bytes.append(reinterpret_cast<const char *>(p_bytes), p_count);
  t_collected.pieces.push_back({p_count, p_done, p_total});
  return t_collected.answer;
}

// Extracts through the piece callback; the pieces must come in order.
bool Extract(KyPayloadArchive *p_archive, const char *p_name, Collected &r_collected) {
  bool t_answer = KyPayloadArchiveExtract(p_archive, p_name, Collect, &r_collected);
  uint32_t t_done = 0;
  for (const Piece &t_piece : r_collected.pieces) {
    EXPECT_EQ(t_piece.done, t_done);
    t_done += t_piece.count;
    EXPECT_LE(t_done, t_piece.total);
  }
  return t_answer;
}

Bytes ExtractToMemory(KyPayloadArchive *p_archive, const char *p_name, bool &r_ok) {
  uint8_t *t_bytes = nullptr;
  uint32_t t_size = 0;
  r_ok = KyPayloadArchiveExtractToMemory(p_archive, p_name, t_bytes, t_size);
  Bytes t_copy = t_bytes != nullptr ? Bytes(reinterpret_cast<char *>(t_bytes), t_size) : Bytes();
  KyMemoryFree(t_bytes);
  return t_copy;
}

class Progress final : public KyPayloadProgress {
 public:
  void progress(const char *p_item, uint32_t p_done, uint32_t p_total) override {
    items.push_back(p_item);
    done.push_back(p_done);
    totals.push_back(p_total);
  }
  std::vector<std::string> items;
  std::vector<uint32_t> done, totals;
};

// The archives the tests open, built in memory and written into a fresh
// folder per test.
class PayloadArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char t_template[] = "/tmp/ky_payload_XXXXXX";
    ASSERT_NE(mkdtemp(t_template), nullptr);
    m_folder = t_template;
    ASSERT_EQ(mkdir((m_folder + "/out").c_str(), 0755), 0);
    m_text = TextBytes(20000);
    m_noise = NoiseBytes(3 << 20, 7);
    WriteArchives();
    KyPayloadSetError(0);
  }
  void TearDown() override { RemoveTree(m_folder); }

  std::string Path(const std::string &p_name) const { return m_folder + "/" + p_name; }

  // items.zip: stored, deflated and empty items of both methods, two items
  // of one name, a name differing only in case from none other.
  // single.zip: one entry of 47 bytes (a one-letter name, no extra field).
  // none.zip: only an end record, at offset 0.
  // comment.zip, fake.zip: a comment holding a signature whose fields do not
  // fit, and one ending in a whole end record whose directory, at offset 0,
  // is a local header (its sizes pass every other test).
  // small.zip: three entries with long names, for the damaged-directory
  // cases.
  void WriteArchives() {
    const ZipItem::Method S = ZipItem::kStored, D = ZipItem::kDeflated;
    WriteFileBytes(Path("items.zip"), ZipArchive({{"stored.bin", m_noise.substr(0, 100000), S},
                                             {"deflated.txt", m_text, D},
                                             {"noise.deflated", m_noise, D},
                                             {"empty.stored", "", S},
                                             {"empty.deflated", "", D},
                                             {"dup", "first", D},
                                             {"dup", "second", S},
                                             {"Case.txt", "case", S}}));
    WriteFileBytes(Path("single.zip"), ZipArchive({{"a", "x", S}}));
    WriteFileBytes(Path("none.zip"), ZipArchive({}));
    WriteFileBytes(Path("comment.zip"), ZipArchive({{"inside.txt", "inside", D}}, "see PK\x05\x06 here, not a record"));
    Bytes t_fake_record = Bytes("PK\x05\x06", 4) + Bytes(18, '\0');
    Put16(t_fake_record, 8, 1);    // entries on this disk
    Put16(t_fake_record, 10, 1);   // entries
    Put32(t_fake_record, 12, 48);  // directory size; its offset stays 0
    WriteFileBytes(Path("fake.zip"), ZipArchive({{"inside.txt", "inside", D}}, "note " + t_fake_record));
    WriteFileBytes(Path("small.zip"), ZipArchive({{"first-item-with-a-long-name.txt", "stored data", S},
                                             {"second-item-with-a-long-name.txt", m_text.substr(0, 200000), D},
                                             {"third-item-with-a-long-name.txt", "third", S}}));
  }

  std::string m_folder;
  Bytes m_text;
  Bytes m_noise;
};

// ---- archives as archivers write them ----

// Extended-timestamp and Unix-owner fields, longer in the local header than
// in the central entry, as common archivers write them; deflated items with
// their sizes in a data descriptor. Only the central entry may be believed.
TEST_F(PayloadArchiveTest, ArchiverExtrasAndDataDescriptorsListDescribeAndExtract) {
  const Bytes t_local_extra = ZipExtraField(0x5455, Bytes("\x03\x00\x00\x00\x60\x00\x00\x00\x60", 9)) +
                              ZipExtraField(0x7875, Bytes("\x01\x04\xE8\x03\x00\x00\x04\xE8\x03\x00\x00", 11));
  const Bytes t_central_extra = ZipExtraField(0x5455, Bytes("\x03\x00\x00\x00\x60", 5)) +
                                ZipExtraField(0x7875, Bytes());
  const std::vector<std::string> t_names = {"text.txt", "noise.bin", "empty.txt", "sub/small.txt"};
  const std::vector<Bytes> t_contents = {m_text, m_noise, "", "hello\n"};
  for (ZipItem::Method t_method : {ZipItem::kDeflated, ZipItem::kStored}) {
    SCOPED_TRACE(t_method);
    std::vector<ZipItem> t_items;
    for (size_t i = 0; i < t_names.size(); i++)
      t_items.push_back({t_names[i], t_contents[i], t_method, t_local_extra, t_central_extra,
                         t_method == ZipItem::kDeflated});
    const std::string t_file = Path("archiver.zip");
    WriteFileBytes(t_file, ZipArchive(t_items));
    Opened t_opened;
    ASSERT_TRUE(KyPayloadArchiveOpenFile(t_file.c_str(), t_opened.archive)) << KyPayloadGetError();
    EXPECT_EQ(Names(t_opened.archive), t_names);
    for (size_t i = 0; i < t_names.size(); i++) {
      SCOPED_TRACE(t_names[i]);
      KyPayloadItemInfo t_info;
      ASSERT_TRUE(KyPayloadArchiveDescribe(t_opened.archive, t_names[i].c_str(), t_info));
      EXPECT_EQ(t_info.uncompressedsize, t_contents[i].size());
      EXPECT_EQ(t_info.crc32, Crc(t_contents[i]));
      if (t_method == ZipItem::kStored) {
        EXPECT_EQ(t_info.compressedsize, t_info.uncompressedsize);
      }
      bool t_ok;
      EXPECT_EQ(ExtractToMemory(t_opened.archive, t_names[i].c_str(), t_ok), t_contents[i]);
      EXPECT_TRUE(t_ok);
      std::string t_target = Path("out/" + std::to_string(i));
      ASSERT_TRUE(KyPayloadArchiveExtractToFile(t_opened.archive, t_names[i].c_str(), t_target.c_str(), nullptr))
          << KyPayloadGetError();
      EXPECT_EQ(ReadFileBytes(t_target), t_contents[i]);
    }
  }
  // Nothing but the extracted files is left in the folder.
  EXPECT_EQ(FolderEntries(Path("out")).size(), t_names.size());
}

TEST_F(PayloadArchiveTest, StoredDeflatedAndEmptyItemsExtractWithTheirPieces) {
  Opened t_opened;
  ASSERT_TRUE(KyPayloadArchiveOpenFile(Path("items.zip").c_str(), t_opened.archive)) << KyPayloadGetError();
  EXPECT_EQ(Names(t_opened.archive),
            (std::vector<std::string>{"stored.bin", "deflated.txt", "noise.deflated", "empty.stored",
                                      "empty.deflated", "dup", "dup", "Case.txt"}));

  // A stored item comes in one piece straight from the archive.
  Collected t_stored;
  ASSERT_TRUE(Extract(t_opened.archive, "stored.bin", t_stored));
  EXPECT_EQ(t_stored.bytes, m_noise.substr(0, 100000));
  ASSERT_EQ(t_stored.pieces.size(), 1u);
  EXPECT_EQ(t_stored.pieces[0].total, 100000u);

  // Deflated items come in whole 64 KiB pieces but the last, also when the
  // compressed bytes are more than one input slice.
  for (const char *t_name : {"deflated.txt", "noise.deflated"}) {
    SCOPED_TRACE(t_name);
    const Bytes &t_expected = std::string(t_name) == "deflated.txt" ? m_text : m_noise;
    Collected t_deflated;
    ASSERT_TRUE(Extract(t_opened.archive, t_name, t_deflated)) << KyPayloadGetError();
    EXPECT_TRUE(t_deflated.bytes == t_expected);
    ASSERT_EQ(t_deflated.pieces.size(), (t_expected.size() + 65535) / 65536);
    for (size_t i = 0; i + 1 < t_deflated.pieces.size(); i++) EXPECT_EQ(t_deflated.pieces[i].count, 65536u);
  }

  // Empty: stored gives one empty piece, deflated none.
  Collected t_empty_stored, t_empty_deflated;
  ASSERT_TRUE(Extract(t_opened.archive, "empty.stored", t_empty_stored));
  ASSERT_EQ(t_empty_stored.pieces.size(), 1u);
  EXPECT_EQ(t_empty_stored.pieces[0].count, 0u);
  KyPayloadItemInfo t_info;
  ASSERT_TRUE(KyPayloadArchiveDescribe(t_opened.archive, "empty.deflated", t_info));
  EXPECT_GT(t_info.compressedsize, 0u);
  ASSERT_TRUE(Extract(t_opened.archive, "empty.deflated", t_empty_deflated));
  EXPECT_TRUE(t_empty_deflated.pieces.empty());
  bool t_ok;
  EXPECT_EQ(ExtractToMemory(t_opened.archive, "empty.deflated", t_ok), "");
  EXPECT_TRUE(t_ok);

  // A callback that answers false stops the extraction.
  Collected t_refused;
  t_refused.answer = false;
  EXPECT_FALSE(Extract(t_opened.archive, "deflated.txt", t_refused));
  EXPECT_EQ(t_refused.pieces.size(), 1u);
}

TEST_F(PayloadArchiveTest, NamesMatchExactlyAndTheFirstOfEqualNamesWins) {
  Opened t_opened;
  ASSERT_TRUE(KyPayloadArchiveOpenFile(Path("items.zip").c_str(), t_opened.archive));
  bool t_ok;
  EXPECT_EQ(ExtractToMemory(t_opened.archive, "dup", t_ok), "first");
  EXPECT_TRUE(t_ok);
  KyPayloadItemInfo t_info;
  ASSERT_TRUE(KyPayloadArchiveDescribe(t_opened.archive, "dup", t_info));
  EXPECT_EQ(t_info.uncompressedsize, 5u);
  for (const char *t_missing : {"case.txt", "CASE.TXT", "dup ", "", "stored"}) {
    SCOPED_TRACE(t_missing);
    KyPayloadSetError(0);
    EXPECT_FALSE(KyPayloadArchiveDescribe(t_opened.archive, t_missing, t_info));
    EXPECT_EQ(KyPayloadGetError(), kKyPayloadErrorNoSuchItem);
    Collected t_collected;
    EXPECT_FALSE(Extract(t_opened.archive, t_missing, t_collected));
    EXPECT_EQ(KyPayloadGetError(), kKyPayloadErrorNoSuchItem);
  }
}

TEST_F(PayloadArchiveTest, SmallEmptyAndCommentedArchivesOpen) {
  struct Case {
    const char *file;
    std::vector<std::string> names;
  };
  // single.zip: one entry of 47 bytes (a one-letter name, no extra field).
  // none.zip: only an end record, at offset 0. The comments hold a false
  // signature each, nearer the end than the real record.
  const Case t_cases[] = {
      {"single.zip", {"a"}},
      {"none.zip", {}},
      {"comment.zip", {"inside.txt"}},
      {"fake.zip", {"inside.txt"}},
  };
  for (const Case &t_case : t_cases) {
    SCOPED_TRACE(t_case.file);
    Opened t_opened;
    ASSERT_TRUE(KyPayloadArchiveOpenFile(Path(t_case.file).c_str(), t_opened.archive)) << KyPayloadGetError();
    EXPECT_EQ(Names(t_opened.archive), t_case.names);
    if (!t_case.names.empty()) {
      bool t_ok;
      EXPECT_FALSE(ExtractToMemory(t_opened.archive, t_case.names[0].c_str(), t_ok).empty());
      EXPECT_TRUE(t_ok);
    }
  }
}

// ---- damaged archives ----

TEST_F(PayloadArchiveTest, DamagedDirectoriesFailWithTheirCodes) {
  const Bytes t_good = ReadFileBytes(Path("small.zip"));
  const size_t t_end = EndRecord(t_good);
  const size_t t_first = CentralEntry(t_good, "first-item-with-a-long-name.txt");
  const size_t t_second = CentralEntry(t_good, "second-item-with-a-long-name.txt");
  struct Case {
    const char *what;
    Bytes bytes;
    uint32_t code;
  };
  std::vector<Case> t_cases;
  t_cases.push_back({"empty", "", kKyPayloadErrorEmpty});
  t_cases.push_back({"shorter than an end record", Bytes("PK\x05\x06", 4) + Bytes(10, '\0'),
                     kKyPayloadErrorNoEndRecord});
  t_cases.push_back({"no signature", NoiseBytes(5000, 3), kKyPayloadErrorNoEndRecord});
  {
    Bytes t_bytes = t_good;  // the comment would run past the end
    Put16(t_bytes, t_end + 20, 0xFFFF);
    t_cases.push_back({"comment past the end", t_bytes, kKyPayloadErrorNoEndRecord});
  }
  {
    Bytes t_bytes = t_good;  // the directory would run into the end record
    Put32(t_bytes, t_end + 12, Get32(t_bytes, t_end + 12) + 1);
    t_cases.push_back({"directory past the end record", t_bytes, kKyPayloadErrorNoEndRecord});
  }
  {
    Bytes t_bytes = t_good;  // more entries than the directory can hold
    Put16(t_bytes, t_end + 8, 0xFFFF);
    Put16(t_bytes, t_end + 10, 0xFFFF);
    t_cases.push_back({"entry count", t_bytes, kKyPayloadErrorNoEndRecord});
  }
  {
    Bytes t_bytes = t_good;  // a fourth entry would start at the end record
    Put16(t_bytes, t_end + 8, 4);
    Put16(t_bytes, t_end + 10, 4);
    t_cases.push_back({"entry past the end record", t_bytes, kKyPayloadErrorEntryPastEnd});
  }
  {
    Bytes t_bytes = t_good;
    t_bytes[t_second + 3] = 0x09;
    t_cases.push_back({"entry signature", t_bytes, kKyPayloadErrorEntrySignature});
  }
  for (size_t t_field : {28, 30, 32}) {
    Bytes t_bytes = t_good;  // name, extra or comment length
    Put16(t_bytes, t_first + t_field, 0xFFFF);
    t_cases.push_back({"entry fields", t_bytes, kKyPayloadErrorEntryFields});
  }
  {
    Bytes t_bytes = t_good;
    Put32(t_bytes, t_second + 42, Get32(t_good, t_end + 16) + 1);
    t_cases.push_back({"local offset past the directory", t_bytes, kKyPayloadErrorEntryOffsets});
  }
  {
    Bytes t_bytes = t_good;
    Put32(t_bytes, t_second + 20, 0xFFFFFFF0);
    t_cases.push_back({"compressed size past the directory", t_bytes, kKyPayloadErrorEntryOffsets});
  }
  for (const Case &t_case : t_cases) {
    SCOPED_TRACE(t_case.what);
    KyPayloadSetError(0);
    Opened t_opened;
    EXPECT_FALSE(OpenBytes(t_case.bytes, t_opened));
    EXPECT_EQ(t_opened.archive, nullptr);
    EXPECT_EQ(KyPayloadGetError(), t_case.code);
  }
  Opened t_opened;
  EXPECT_TRUE(OpenBytes(t_good, t_opened));
}

TEST_F(PayloadArchiveTest, DamagedItemsFailToExtract) {
  const Bytes t_good = ReadFileBytes(Path("small.zip"));
  const char *t_stored_name = "first-item-with-a-long-name.txt";
  const char *t_deflated_name = "second-item-with-a-long-name.txt";
  const size_t t_stored = CentralEntry(t_good, t_stored_name);
  const size_t t_deflated = CentralEntry(t_good, t_deflated_name);
  const uint32_t t_deflated_local = Get32(t_good, t_deflated + 42);
  const uint32_t t_deflated_start = t_deflated_local + 30 + Get16(t_good, t_deflated_local + 26) +
                                    Get16(t_good, t_deflated_local + 28);
  const uint32_t t_deflated_size = Get32(t_good, t_deflated + 20);
  struct Case {
    const char *what;
    const char *item;
    Bytes bytes;
    uint32_t code;
    bool pieces;  // whether pieces may have been handed out first
  };
  std::vector<Case> t_cases;
  {
    Bytes t_bytes = t_good;
    t_bytes[Get32(t_good, t_stored + 42) + 2] = 'X';
    t_cases.push_back({"local signature", t_stored_name, t_bytes, kKyPayloadErrorLocalSignature, false});
  }
  {
    // 32-bit sums of the data start and this size would wrap.
    Bytes t_bytes = t_good;
    Put32(t_bytes, t_stored + 24, 0xFFFFFFF0);
    t_cases.push_back({"stored size past the archive", t_stored_name, t_bytes, kKyPayloadErrorDataPastEnd, false});
  }
  {
    Bytes t_bytes = t_good;
    Put32(t_bytes, t_stored + 16, Get32(t_good, t_stored + 16) ^ 1);
    t_cases.push_back({"stored CRC", t_stored_name, t_bytes, kKyPayloadErrorCrc, true});
  }
  {
    Bytes t_bytes = t_good;
    Put32(t_bytes, t_deflated + 16, Get32(t_good, t_deflated + 16) ^ 1);
    t_cases.push_back({"deflated CRC", t_deflated_name, t_bytes, kKyPayloadErrorCrc, true});
  }
  {
    Bytes t_bytes = t_good;
    Put32(t_bytes, t_deflated + 20, t_deflated_size / 2);
    t_cases.push_back({"truncated deflated data", t_deflated_name, t_bytes, kKyPayloadErrorInflate, true});
  }
  {
    Bytes t_bytes = t_good;
    for (uint32_t i = 0; i < 16; i++) t_bytes[t_deflated_start + i] = char(0xFF);
    t_cases.push_back({"corrupt deflated data", t_deflated_name, t_bytes, kKyPayloadErrorInflate, true});
  }
  for (int t_delta : {-1, 1}) {
    Bytes t_bytes = t_good;
    Put32(t_bytes, t_deflated + 24, Get32(t_good, t_deflated + 24) + t_delta);
    t_cases.push_back({"deflated size", t_deflated_name, t_bytes, kKyPayloadErrorSize, true});
  }
  {
    Bytes t_bytes = t_good;
    Put32(t_bytes, t_deflated + 24, 0xFFFFFFFF);  // more than deflate can reach from its data
    t_cases.push_back({"impossible deflated size", t_deflated_name, t_bytes, kKyPayloadErrorSize, false});
  }
  for (uint16_t t_method : {1, 12, 14, 99}) {
    Bytes t_bytes = t_good;
    Put16(t_bytes, t_deflated + 10, t_method);
    t_cases.push_back({"unknown method", t_deflated_name, t_bytes, kKyPayloadErrorMethod, false});
  }
  {
    Bytes t_bytes = t_good;
    Put16(t_bytes, t_stored + 8, 1);
    t_cases.push_back({"encrypted", t_stored_name, t_bytes, kKyPayloadErrorMethod, false});
  }
  for (const Case &t_case : t_cases) {
    SCOPED_TRACE(t_case.what);
    Opened t_opened;
    ASSERT_TRUE(OpenBytes(t_case.bytes, t_opened));
    KyPayloadSetError(0);
    Collected t_collected;
    EXPECT_FALSE(Extract(t_opened.archive, t_case.item, t_collected));
    EXPECT_EQ(KyPayloadGetError(), t_case.code);
    if (!t_case.pieces) {
      EXPECT_TRUE(t_collected.pieces.empty());
    }
    KyPayloadSetError(0);
    bool t_ok;
    EXPECT_EQ(ExtractToMemory(t_opened.archive, t_case.item, t_ok), "");
    EXPECT_FALSE(t_ok);
    EXPECT_EQ(KyPayloadGetError(), t_case.code);
  }
}

// ---- extraction to files ----

TEST_F(PayloadArchiveTest, FilesAreReplacedOnlyByItemsThatCheckOut) {
  Bytes t_bytes = ReadFileBytes(Path("items.zip"));
  Put32(t_bytes, CentralEntry(t_bytes, "deflated.txt") + 16, Crc(m_text) ^ 1);
  Put16(t_bytes, CentralEntry(t_bytes, "stored.bin") + 10, 12);
  Opened t_opened;
  ASSERT_TRUE(OpenBytes(t_bytes, t_opened));
  const std::string t_existing = Path("out/existing");
  const std::string t_missing = Path("out/missing");
  WriteFileBytes(t_existing, "old contents");
  ASSERT_EQ(chmod(t_existing.c_str(), 0640), 0);
  for (const char *t_item : {"deflated.txt", "stored.bin", "nothing such"}) {
    SCOPED_TRACE(t_item);
    EXPECT_FALSE(KyPayloadArchiveExtractToFile(t_opened.archive, t_item, t_existing.c_str(), nullptr));
    EXPECT_FALSE(KyPayloadArchiveExtractToFile(t_opened.archive, t_item, t_missing.c_str(), nullptr));
    EXPECT_EQ(ReadFileBytes(t_existing), "old contents");
    EXPECT_FALSE(Exists(t_missing));
    EXPECT_EQ(FolderEntries(Path("out")), std::vector<std::string>{"existing"});
  }
  // An item that checks out replaces the file and keeps its permissions.
  ASSERT_TRUE(KyPayloadArchiveExtractToFile(t_opened.archive, "dup", t_existing.c_str(), nullptr));
  EXPECT_EQ(ReadFileBytes(t_existing), "first");
  struct stat t_info;
  ASSERT_EQ(stat(t_existing.c_str(), &t_info), 0);
  EXPECT_EQ(t_info.st_mode & 0777, 0640u);
  // A folder that does not exist cannot take the file.
  KyPayloadSetError(0);
  EXPECT_FALSE(KyPayloadArchiveExtractToFile(t_opened.archive, "dup", Path("no/such/file").c_str(), nullptr));
  EXPECT_EQ(KyPayloadGetError(), kKyPayloadErrorOutput);
  EXPECT_EQ(FolderEntries(Path("out")), std::vector<std::string>{"existing"});
}

TEST_F(PayloadArchiveTest, ProgressFollowsEachPieceWritten) {
  Opened t_opened;
  ASSERT_TRUE(KyPayloadArchiveOpenFile(Path("items.zip").c_str(), t_opened.archive));
  struct Case {
    const char *item;
    size_t size;
  };
  // A stored item is told once, a deflated one per 64 KiB piece.
  for (const Case &t_case : {Case{"stored.bin", 100000}, Case{"deflated.txt", m_text.size()},
                             Case{"noise.deflated", m_noise.size()}, Case{"empty.stored", 0}}) {
    SCOPED_TRACE(t_case.item);
    Progress t_progress;
    const std::string t_target = Path("out/item");
    ASSERT_TRUE(KyPayloadArchiveExtractToFile(t_opened.archive, t_case.item, t_target.c_str(), &t_progress));
    EXPECT_EQ(ReadFileBytes(t_target).size(), t_case.size);
    size_t t_expected = std::string(t_case.item).find("deflated") != std::string::npos
                            ? (t_case.size + 65535) / 65536
                            : 1;
    ASSERT_EQ(t_progress.done.size(), t_expected);
    for (size_t i = 0; i < t_expected; i++) {
      EXPECT_EQ(t_progress.items[i], t_case.item);
      EXPECT_EQ(t_progress.totals[i], t_case.size);
      EXPECT_EQ(t_progress.done[i], i + 1 == t_expected ? t_case.size : (i + 1) * 65536);
    }
  }
  // An empty deflated item is no piece, so no progress; the file is made.
  Progress t_progress;
  ASSERT_TRUE(
      KyPayloadArchiveExtractToFile(t_opened.archive, "empty.deflated", Path("out/empty").c_str(), &t_progress));
  EXPECT_TRUE(t_progress.done.empty());
  EXPECT_TRUE(Exists(Path("out/empty")));
}

// ---- sources ----

TEST_F(PayloadArchiveTest, SectionsAndFilesThatHoldNoArchive) {
  const Bytes t_archive = ReadFileBytes(Path("single.zip"));
  auto Section = [&](uint32_t p_size_word, const Bytes &p_rest) {
    Bytes t_section(4, '\0');
    Put32(t_section, 0, p_size_word);
    return t_section + p_rest;
  };
  struct Case {
    const char *what;
    Bytes section;
    bool opens;
    uint32_t code;
  };
  const Case t_cases[] = {
      {"archive", Section(uint32_t(t_archive.size()), t_archive), true, 0},
      {"archive and padding", Section(uint32_t(t_archive.size()), t_archive + Bytes(100, '\0')), true, 0},
      {"size word 16", Section(16, t_archive), false, kKyPayloadErrorNoPayload},
      {"size word past the section", Section(uint32_t(t_archive.size()) + 1, t_archive), false,
       kKyPayloadErrorNoPayload},
      {"size word 0xFFFFFFFF", Section(0xFFFFFFFF, t_archive), false, kKyPayloadErrorNoPayload},
      {"no size word", Bytes("PK", 2), false, kKyPayloadErrorNoPayload},
      {"not an archive", Section(100, Bytes(100, 'x')), false, kKyPayloadErrorNoEndRecord},
  };
  for (const Case &t_case : t_cases) {
    SCOPED_TRACE(t_case.what);
    KyPayloadSetError(0);
    Opened t_opened;
    EXPECT_EQ(KyPayloadArchiveOpenSection(reinterpret_cast<const uint8_t *>(t_case.section.data()),
                                          t_case.section.size(), t_opened.archive),
              t_case.opens);
    EXPECT_EQ(KyPayloadGetError(), t_case.code);
    if (t_case.opens) {
      EXPECT_EQ(Names(t_opened.archive), std::vector<std::string>{"a"});
    }
  }

  WriteFileBytes(Path("empty.zip"), "");
  WriteFileBytes(Path("garbage.zip"), "not an archive at all, not even close");
  const struct {
    const char *path;
    uint32_t code;
  } t_files[] = {
      {"missing.zip", kKyPayloadErrorFile},
      {"empty.zip", kKyPayloadErrorFile},
      {"src", kKyPayloadErrorFile},
      {"garbage.zip", kKyPayloadErrorNoEndRecord},
  };
  for (const auto &t_file : t_files) {
    SCOPED_TRACE(t_file.path);
    KyPayloadSetError(0);
    Opened t_opened;
    EXPECT_FALSE(KyPayloadArchiveOpenFile(Path(t_file.path).c_str(), t_opened.archive));
    EXPECT_EQ(KyPayloadGetError(), t_file.code);
  }
}

// ---- giving back the pages extraction has passed ----

// Page arithmetic on a mapping of three pages and a bit (so four pages are
// mapped) at 0x11000, with pages of 4 KiB, in blocks of one page and of four
// (so the mapping starts inside a block): spans widen to whole blocks and
// stay inside the mapping.
TEST(PayloadPagesTest, SpansWidenToWholeBlocksInsideTheMapping) {
  const uintptr_t M = 0x11000, P = 0x1000;
  const uint64_t t_length = 3 * P + 100;
  struct Case {
    const char *what;
    uint64_t block;
    uintptr_t from, to, first, last;
  } const t_cases[] = {
      {"inside one page, unaligned start", P, M + 100, M + 200, M, M + P},
      {"across a page boundary", P, M + 4000, M + 4200, M, M + 2 * P},
      {"whole pages exactly", P, M + P, M + 2 * P, M + P, M + 2 * P},
      {"one byte past a boundary", P, M + P, M + 2 * P + 1, M + P, M + 3 * P},
      {"into the partly used last page", P, M + 3 * P + 50, M + 3 * P + 99, M + 3 * P, M + 4 * P},
      {"past the mapping's end", P, M + 3 * P + 50, M + 9 * P, M + 3 * P, M + 4 * P},
      {"from before the mapping", P, M - 5 * P, M + 10, M, M + P},
      {"empty", P, M + 500, M + 500, 0, 0},
      {"wholly after the mapping", P, M + 4 * P, M + 5 * P, 0, 0},
      {"wholly before the mapping", P, M - 2 * P, M, 0, 0},
      {"block cut by the mapping's start", 4 * P, M + 100, M + 200, M, M + 3 * P},
      {"block across the block boundary", 4 * P, M + 2 * P + 10, M + 3 * P + 10, M, M + 4 * P},
      {"block in the mapping's last page", 4 * P, M + 3 * P + 10, M + 3 * P + 20, M + 3 * P, M + 4 * P},
  };
  for (const Case &t_case : t_cases) {
    SCOPED_TRACE(t_case.what);
    KyPayloadPageSpan t_span = KyPayloadPagesOf(M, t_length, t_case.from, t_case.to, P, t_case.block);
    EXPECT_EQ(t_span.first, t_case.first);
    EXPECT_EQ(t_span.last, t_case.last);
  }
}

// The resident size of the mapping that starts at the address, from the
// process's own map; -1 when it is not found.
long ResidentKb(const void *p_mapping) {
  std::ifstream t_maps("/proc/self/smaps");
  std::string t_line;
  bool t_inside = false;
  while (std::getline(t_maps, t_line)) {
    unsigned long t_start, t_end;
    if (sscanf(t_line.c_str(), "%lx-%lx ", &t_start, &t_end) == 2 && t_line.find(':') > t_line.find(' ')) {
      t_inside = t_start == reinterpret_cast<uintptr_t>(p_mapping);
      continue;
    }
    long t_kb;
    if (t_inside && sscanf(t_line.c_str(), "Rss: %ld kB", &t_kb) == 1) return t_kb;
  }
  return -1;
}

// A section that starts at no page boundary of its file mapping, as an
// installer's does: items come out whole (twice, the second time from pages
// read back from the file) and the mapping keeps almost nothing resident.
TEST_F(PayloadArchiveTest, ASectionsPagesAreGivenBackAsItemsAreExtracted) {
  const Bytes t_archive = ZipArchive({{"noise.stored", m_noise, ZipItem::kStored},
                                      {"text.deflated", m_text, ZipItem::kDeflated},
                                      {"small.stored", "small", ZipItem::kStored}});
  const size_t t_offset = 3 * 4096 + 123;
  Bytes t_file(t_offset, 'h');
  Bytes t_size(4, '\0');
  Put32(t_size, 0, uint32_t(t_archive.size()));
  t_file += t_size + t_archive + Bytes(77, 't');
  WriteFileBytes(Path("installer"), t_file);

  int t_handle = open(Path("installer").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(t_handle, 0);
  void *t_view = mmap(nullptr, t_file.size(), PROT_READ, MAP_PRIVATE, t_handle, 0);
  close(t_handle);
  ASSERT_NE(t_view, MAP_FAILED);
  const uint8_t *t_section = static_cast<const uint8_t *>(t_view) + t_offset;
  // In place, and with item data read from the file behind the section.
  for (bool t_read_from_file : {false, true}) {
    SCOPED_TRACE(t_read_from_file ? "read from the file" : "in place");
    Opened t_opened;
    ASSERT_TRUE(KyPayloadArchiveOpenSection(t_section, t_file.size() - t_offset, t_opened.archive, t_view,
                                            t_file.size()));
    if (t_read_from_file) {
      int t_file_handle = open(Path("installer").c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_GE(t_file_handle, 0);
      KyPayloadArchiveReadFrom(t_opened.archive, t_file_handle, t_offset + 4);
    }
    for (int t_round = 0; t_round < 2; t_round++) {
      SCOPED_TRACE(t_round);
      ASSERT_TRUE(KyPayloadArchiveExtractToFile(t_opened.archive, "noise.stored", Path("out/noise").c_str(), nullptr));
      ASSERT_TRUE(KyPayloadArchiveExtractToFile(t_opened.archive, "text.deflated", Path("out/text").c_str(), nullptr));
      EXPECT_EQ(ReadFileBytes(Path("out/noise")), m_noise);
      EXPECT_EQ(ReadFileBytes(Path("out/text")), m_text);
      bool t_ok;
      EXPECT_EQ(ExtractToMemory(t_opened.archive, "small.stored", t_ok), "small");
      EXPECT_TRUE(t_ok);
      long t_resident = ResidentKb(t_view);
      EXPECT_GE(t_resident, 0);
      // A fault maps up to 16 neighbouring cached pages, so some stay.
      EXPECT_LE(t_resident, 256) << "of " << t_file.size() / 1024 << " kB";
    }
  }
  // The bytes around the archive are as they were.
  EXPECT_EQ(Bytes(static_cast<const char *>(t_view), t_offset), Bytes(t_offset, 'h'));
  EXPECT_EQ(Bytes(reinterpret_cast<const char *>(t_section) + 4 + t_archive.size(), 77), Bytes(77, 't'));
  munmap(t_view, t_file.size());
}

// Item data read from the archive's file in large blocks: many small items
// of both methods around the block edges, a stored item as large as a block
// and one a byte larger, a deflated one of several blocks. Every item comes
// out whole and found by its name, front to back and back to front, and a
// stored item still comes to a callback in one piece.
TEST_F(PayloadArchiveTest, ItemsReadFromTheFileComeOutWholeInEitherOrder) {
  std::vector<ZipItem> t_items;
  for (int i = 0; i < 400; i++) {
    Bytes t_bytes = i % 3 == 0 ? NoiseBytes(size_t(1 + i * 37 % 5000), unsigned(i)) : TextBytes(1 + i % 90);
    t_items.push_back({"small/" + std::to_string(i), t_bytes, i % 2 == 0 ? ZipItem::kStored : ZipItem::kDeflated});
    if (i == 150) t_items.push_back({"block.stored", NoiseBytes(1 << 20, 11), ZipItem::kStored});
    if (i == 250) t_items.push_back({"past-block.stored", NoiseBytes((1 << 20) + 1, 12), ZipItem::kStored});
    if (i == 300) t_items.push_back({"blocks.deflated", m_noise, ZipItem::kDeflated});
  }
  WriteFileBytes(Path("many.zip"), ZipArchive(t_items));
  Opened t_opened;
  ASSERT_TRUE(KyPayloadArchiveOpenFile(Path("many.zip").c_str(), t_opened.archive)) << KyPayloadGetError();
  ASSERT_EQ(t_opened.archive->itemcount, t_items.size());
  for (size_t i = 0; i < t_items.size(); i++) {
    SCOPED_TRACE(t_items[i].name);
    Collected t_collected;
    ASSERT_TRUE(Extract(t_opened.archive, t_items[i].name.c_str(), t_collected)) << KyPayloadGetError();
    EXPECT_TRUE(t_collected.bytes == t_items[i].bytes);
    if (t_items[i].method == ZipItem::kStored) {
      EXPECT_EQ(t_collected.pieces.size(), 1u);
    }
  }
  for (size_t i = t_items.size(); i-- > 0;) {
    SCOPED_TRACE(t_items[i].name);
    bool t_ok;
    EXPECT_TRUE(ExtractToMemory(t_opened.archive, t_items[i].name.c_str(), t_ok) == t_items[i].bytes);
    EXPECT_TRUE(t_ok) << KyPayloadGetError();
    if (i % 50 == 0 || t_items[i].bytes.size() >= (1u << 20)) {
      ASSERT_TRUE(KyPayloadArchiveExtractToFile(t_opened.archive, t_items[i].name.c_str(), Path("out/item").c_str(),
                                                nullptr));
      EXPECT_TRUE(ReadFileBytes(Path("out/item")) == t_items[i].bytes);
    }
  }
  EXPECT_EQ(KyPayloadArchiveFind(t_opened.archive, "small/400"), nullptr);
  EXPECT_EQ(KyPayloadArchiveFind(t_opened.archive, "small/"), nullptr);

  // A piece handler that extracts an item elsewhere in the archive (as a
  // script's progress handler may) leaves the extraction it interrupts whole.
  struct Nested {
    KyPayloadArchive *archive;
    const Bytes *inner_bytes;
    Collected outer;
    int inner_whole;
  } t_nested{t_opened.archive, &t_items[1].bytes, {}, 0};
  auto t_take = [](void *p_data, const uint8_t *p_bytes, uint32_t p_count, uint32_t p_done, uint32_t p_total) {
    Nested &t_state = *static_cast<Nested *>(p_data);
    Collect(&t_state.outer, p_bytes, p_count, p_done, p_total);
    if (t_state.outer.pieces.size() % 5 != 1) return true;
    Collected t_inner;
    if (Extract(t_state.archive, "small/1", t_inner) && t_inner.bytes == *t_state.inner_bytes) t_state.inner_whole++;
    return true;
  };
  ASSERT_TRUE(KyPayloadArchiveExtract(t_opened.archive, "blocks.deflated", t_take, &t_nested)) << KyPayloadGetError();
  EXPECT_TRUE(t_nested.outer.bytes == m_noise);
  EXPECT_EQ(size_t(t_nested.inner_whole), (t_nested.outer.pieces.size() + 4) / 5);
}

// A file that no longer holds the item's bytes fails the extraction as a
// file that cannot be read, and leaves no target behind.
TEST_F(PayloadArchiveTest, ItemDataThatCannotBeReadFromTheFileFails) {
  const Bytes t_archive = ZipArchive({{"text.deflated", m_text, ZipItem::kDeflated},
                                      {"noise.stored", m_noise, ZipItem::kStored}});
  WriteFileBytes(Path("short"), t_archive.substr(0, 100));
  for (const char *t_item : {"text.deflated", "noise.stored"}) {
    SCOPED_TRACE(t_item);
    Opened t_opened;
    ASSERT_TRUE(KyPayloadArchiveOpen(reinterpret_cast<const uint8_t *>(t_archive.data()),
                                     uint32_t(t_archive.size()), t_opened.archive));
    int t_handle = open(Path("short").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(t_handle, 0);
    KyPayloadArchiveReadFrom(t_opened.archive, t_handle, 0);
    EXPECT_FALSE(KyPayloadArchiveExtractToFile(t_opened.archive, t_item, Path("out/item").c_str(), nullptr));
    EXPECT_EQ(KyPayloadGetError(), kKyPayloadErrorFile);
    EXPECT_FALSE(Exists(Path("out/item")));
  }
}

}  // namespace
