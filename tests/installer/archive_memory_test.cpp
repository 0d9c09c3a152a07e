// Reading a payload archive and a capsule with allocation n failing, for
// every n: the reading fails, leaves no file behind and frees what it made,
// or, with nothing failing, gives every item and section back.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/memory.h"
#include "installer/capsule.h"
#include "installer/payload_archive.h"
#include "installer/zip_writer.h"
#include "core/stream.h"
#include "support/allocation_failures.h"
#include "support/capsule_steps.h"
#include "support/file_bytes.h"

namespace {

// Every line carries its own number, so the text differs throughout and still compresses.
// Text(3000) is 115890 bytes: 35 fixed characters a line plus the digits. Zero lines give an empty
// string.
std::string Text(int p_lines) {
  std::string t_text;
  for (int i = 0; i < p_lines; i++) t_text += "line " + std::to_string(i) + " of text that compresses well\n";
  return t_text;
}

// Bytes that do not compress, so the zip writer stores them.
std::string Noise(size_t p_count) {
  std::string t_bytes(p_count, '\0');
  // The seed is fixed, so each run packs the same bytes and a failing allocation number can be
  // reproduced.
  uint32_t t_state = 12345;
  for (char &t_byte : t_bytes) {
    t_state = t_state * 1103515245u + 12345u;
    // Takes bits 16 to 23: the low bits of such a generator repeat after a short period. The
    // arithmetic is unsigned, so its overflow wraps and is well defined.
    t_byte = static_cast<char>(t_state >> 16);
  }
  return t_bytes;
}

// The name is borrowed, so it must outlive the item; the tests pass string literals.
struct Item {
  const char *name;
  std::string bytes;
};

// Gives each test a folder of its own. The archive lies beside m_out, not in it, so that every
// entry found in m_out comes from an extraction or from the test itself.
class ArchiveMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An array and not a pointer to the literal, because mkdtemp writes the chosen name over the
    // X's.
    char t_template[] = "/tmp/ky_archive_memory_XXXXXX";
    ASSERT_NE(mkdtemp(t_template), nullptr);
    m_folder = t_template;
    m_out = m_folder + "/out";
    ASSERT_EQ(mkdir(m_out.c_str(), 0755), 0);
  }
  void TearDown() override { RemoveTree(m_folder); }

  // A failed ASSERT here returns from this method only, so the tests check HasFatalFailure() after
  // calling it.
  void writearchive(const std::vector<Item> &p_items) {
    KyZipWriter *t_writer = nullptr;
    ASSERT_TRUE(KyZipWriterCreate(t_writer));
    for (const Item &t_item : p_items)
      ASSERT_TRUE(KyZipWriterAddItem(t_writer, t_item.name, t_item.bytes.data(),
                                     static_cast<uint32_t>(t_item.bytes.size()), KyZipDosTime(2020, 5, 6, 7, 8, 10)));
    KyOwnedBlock<uint8_t> t_bytes;
    uint32_t t_length = 0;
    ASSERT_TRUE(KyZipWriterFinish(t_writer, t_bytes, t_length));
    KyZipWriterDestroy(t_writer);
    m_archive = m_folder + "/payload.zip";
    WriteFileBytes(m_archive, std::string(reinterpret_cast<char *>(t_bytes.get()), t_length));
    t_bytes.reset();
  }

  std::string m_folder;
  std::string m_out;
  std::string m_archive;
};

// The lambda captures nothing, so that it converts to a plain function pointer; the vector reaches
// it through the data pointer instead.
bool ListNames(KyPayloadArchive *p_archive, std::vector<std::string> &r_names) {
  return KyPayloadArchiveList(
      p_archive,
      [](void *p_data, const char *p_name) {
        static_cast<std::vector<std::string> *>(p_data)->push_back(p_name);
        return true;
      },
      &r_names);
}

TEST_F(ArchiveMemoryTest, OpenListDescribeAndExtractFailCleanly) {
  const std::vector<Item> t_items = {
      {"readme.txt", Text(3000)}, {"data/noise.bin", Noise(5000)}, {"data/empty.txt", ""}};
  writearchive(t_items);
  ASSERT_FALSE(HasFatalFailure());
  long t_allocations = KyForEachAllocationFailure([&](KyAllocationFailureStep &x_step) {
    // Declared inside the step, so each attempt starts empty, but outside run(), so they can be
    // checked once the attempt is over.
    std::vector<std::string> t_names;
    std::vector<std::string> t_extracted;
    std::string t_in_memory;
    bool t_ok = x_step.run([&] {
      KyPayloadArchive *t_archive = nullptr;
      if (!KyPayloadArchiveOpenFile(m_archive.c_str(), t_archive)) return false;
      // From here a failure is kept in t_read instead of returned, so that the archive is closed
      // on every path.
      bool t_read = ListNames(t_archive, t_names);
      for (size_t i = 0; t_read && i < t_items.size(); i++) {
        KyPayloadItemInfo t_info;
        // Targets are numbered, as names such as "data/noise.bin" would need a "data" folder in
        // m_out.
        std::string t_target = m_out + "/item" + std::to_string(i);
        // The order matters: t_info is read only after the describing succeeded, and nothing is
        // extracted when the size is wrong.
        t_read = KyPayloadArchiveDescribe(t_archive, t_items[i].name, t_info) &&
                 t_info.uncompressedsize == t_items[i].bytes.size() &&
                 KyPayloadArchiveExtractToFile(t_archive, t_items[i].name, t_target.c_str(), nullptr);
        if (t_read) t_extracted.push_back(t_target);
      }
      // Starts as null because the free below also runs when an earlier failure skipped the
      // extraction to memory.
      uint8_t *t_bytes = nullptr;
      uint32_t t_size = 0;
      if (t_read && KyPayloadArchiveExtractToMemory(t_archive, t_items[0].name, t_bytes, t_size))
        t_in_memory.assign(reinterpret_cast<char *>(t_bytes), t_size);
      else
        t_read = false;
      KyMemoryFree(t_bytes);
      KyPayloadArchiveClose(t_archive);
      return t_read;
    });
    // Only the items extracted before the failure are there; no temporary
    // file of the failed one is left.
    std::vector<std::string> t_files = FolderEntries(m_out);
    // If the second item fails, for example, t_extracted holds one path and the folder must hold
    // one file.
    EXPECT_EQ(t_files.size(), t_extracted.size()) << "allocation " << x_step.index();
    // Empties the folder for the next step, whose count would otherwise include these files.
    for (const std::string &t_name : t_files) unlink((m_out + "/" + t_name).c_str());
    if (!t_ok) return false;
    EXPECT_EQ(t_names, (std::vector<std::string>{"readme.txt", "data/noise.bin", "data/empty.txt"}));
    // Compared inside EXPECT_TRUE, so a mismatch does not print both long texts.
    EXPECT_TRUE(t_in_memory == t_items[0].bytes);
    return true;
  });
  EXPECT_GT(t_allocations, 5);
}

// The file extraction on its own: the target keeps its old content whenever
// the extraction fails.
TEST_F(ArchiveMemoryTest, FailedExtractionLeavesTheTargetAsItWas) {
  const std::string t_text = Text(5000);
  writearchive({{"big.txt", t_text}});
  ASSERT_FALSE(HasFatalFailure());
  // Opened once, outside the steps: only the extraction meets failing allocations, and the same
  // open archive must still work after the extractions that failed before.
  KyPayloadArchive *t_archive = nullptr;
  ASSERT_TRUE(KyPayloadArchiveOpenFile(m_archive.c_str(), t_archive));
  const std::string t_target = m_out + "/big.txt";
  KyForEachAllocationFailure([&](KyAllocationFailureStep &x_step) {
    // Written anew in each step, since a successful extraction replaces it.
    WriteFileBytes(t_target, "old");
    bool t_ok =
        x_step.run([&] { return KyPayloadArchiveExtractToFile(t_archive, "big.txt", t_target.c_str(), nullptr); });
    // The target alone; a temporary file left behind would make it two.
    EXPECT_EQ(FolderEntries(m_out).size(), 1u) << "allocation " << x_step.index();
    std::string t_now = ReadFileBytes(t_target);
    if (t_ok) {
      EXPECT_TRUE(t_now == t_text);
    } else {
      EXPECT_EQ(t_now, "old") << "allocation " << x_step.index();
    }
    return t_ok;
  });
  KyPayloadArchiveClose(t_archive);
}

// Collects what the capsule reader hands over. An index means the same section in both vectors.
struct Sections {
  std::vector<uint32_t> types;
  std::vector<std::string> contents;
  static bool Take(void *p_data, const uint8_t[16], uint32_t p_type, uint32_t, KyStream *p_stream) {
    Sections &t_self = *static_cast<Sections *>(p_data);
    std::string t_content;
    char t_buffer[997];
    for (;;) {
      // Set again on each pass, because the read changes it to the number of bytes it delivered.
      uint32_t t_count = sizeof t_buffer;
      int t_status = KyStreamRead(t_buffer, 1, t_count, p_stream);
      t_content.append(t_buffer, t_count);
      if (t_status == kKyStreamError) return false;
      // Only a full buffer with kKyStreamDone asks for more. The 3000 bytes of noise take three
      // reads of 997 and one of 9.
      if (t_status != kKyStreamDone || t_count < sizeof t_buffer) break;
    }
    // Recorded only after the whole content was read, so a section that fails halfway adds to
    // neither vector.
    t_self.types.push_back(p_type);
    t_self.contents.push_back(t_content);
    return true;
  }
};

// The capsule fed whole and in pieces that are copied and processed as they
// come.
TEST(CapsuleMemoryTest, EveryFailedAllocationFailsTheReadCleanly) {
  const std::vector<CapsuleStep> t_steps = {
      {1, "a small section"}, {kCapsuleChecksumHere, ""}, {7, Text(2000)}, {3, Noise(3000)}, {9, ""}};
  const std::string t_capsule = CapsuleOf(t_steps);
  // A piece size of 0 stands for the whole capsule in one call.
  for (size_t t_piece : {size_t(0), size_t(1000)}) {
    long t_allocations = KyForEachAllocationFailure([&](KyAllocationFailureStep &x_step) {
      Sections t_sections;
      bool t_ok = x_step.run([&] {
        KyCapsule *t_reader = nullptr;
        if (!KyCapsuleOpen(Sections::Take, &t_sections, t_reader)) return false;
        bool t_read = true;
        if (t_piece == 0) {
          t_read = KyCapsuleAddBytes(t_reader, t_capsule.data(), static_cast<uint32_t>(t_capsule.size()), true) &&
                   KyCapsuleProcess(t_reader);
        } else {
          for (size_t t_at = 0; t_read && t_at < t_capsule.size(); t_at += t_piece) {
            size_t t_count = std::min(t_piece, t_capsule.size() - t_at);
            // A capsule of 3500 bytes would go in at 0, 1000, 2000 and 3000, and only the last
            // piece, of 500 bytes, is marked final.
            bool t_final = t_at + t_count == t_capsule.size();
            t_read = KyCapsuleAddCopy(t_reader, t_capsule.data() + t_at, static_cast<uint32_t>(t_count), t_final) &&
                     KyCapsuleProcess(t_reader);
          }
        }
        KyCapsuleClose(t_reader);
        return t_read;
      });
      if (!t_ok) return false;
      // The checksum step arrives as type 2, so the callback sees that section too.
      EXPECT_EQ(t_sections.types, (std::vector<uint32_t>{1, 2, 7, 3, 9})) << t_piece;
      // EXPECT_EQ does not stop the test, so the size is checked before indexing.
      if (t_sections.contents.size() == 5) {
        EXPECT_TRUE(t_sections.contents[3] == t_steps[3].bytes) << t_piece;
      }
      return true;
    });
    EXPECT_GT(t_allocations, 0) << t_piece;
  }
}

}  // namespace
