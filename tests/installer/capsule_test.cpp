// The capsule reader against capsules made by the capsule writer: sections
// and their digests in both modes, partial reads, the section stream's
// seeks and step back, and input that is cut, padded or damaged.
#include "installer/capsule.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "builtins/digest.h"
#include "core/memory.h"
#include "core/stream.h"
#include "installer/capsule_writer.h"

namespace {

struct Section {
  uint32_t type;
  std::string bytes;
};

// Bytes that do not compress to nothing.
std::string Noise(size_t p_count, uint32_t p_seed) {
  std::string t_bytes(p_count, '\0');
  uint32_t t_state = p_seed * 2654435761u + 1;
  for (size_t i = 0; i < p_count; i++) {
    t_state = t_state * 1103515245u + 12345u;
    t_bytes[i] = static_cast<char>(t_state >> 16);
  }
  return t_bytes;
}

struct Built {
  std::string stream;           // inflated
  std::string capsule;          // compressed input
  std::vector<size_t> offsets;  // where each section's header starts
};

Built Build(const std::vector<Section> &p_sections, int p_level = 9, const std::string &p_raw_tail = "") {
  Built t_built;
  KyCapsuleWriter *t_writer = nullptr;
  EXPECT_TRUE(KyCapsuleWriterCreate(t_writer));
  for (const Section &t_section : p_sections) {
    uint32_t t_length = 0;
    KyCapsuleWriterGetStream(t_writer, t_length);
    t_built.offsets.push_back(t_length);
    EXPECT_TRUE(KyCapsuleWriterAddSection(t_writer, t_section.type, t_section.bytes.data(),
                                          static_cast<uint32_t>(t_section.bytes.size())));
  }
  EXPECT_TRUE(KyCapsuleWriterAddRaw(t_writer, p_raw_tail.data(), static_cast<uint32_t>(p_raw_tail.size())));
  uint32_t t_length = 0;
  const uint8_t *t_stream = KyCapsuleWriterGetStream(t_writer, t_length);
  t_built.stream.assign(reinterpret_cast<const char *>(t_stream), t_length);
  KyOwnedBlock<uint8_t> t_bytes;
  EXPECT_TRUE(KyCapsuleWriterFinish(t_writer, p_level, t_bytes, t_length));
  t_built.capsule.assign(reinterpret_cast<const char *>(t_bytes.get()), t_length);
  t_bytes.reset();
  KyCapsuleWriterDestroy(t_writer);
  return t_built;
}

std::string Md5(const std::string &p_bytes) {
  uint8_t t_digest[16];
  KyMd5Compute(p_bytes.data(), static_cast<int32_t>(p_bytes.size()), t_digest);
  return std::string(reinterpret_cast<const char *>(t_digest), 16);
}

struct Seen {
  uint32_t type;
  uint32_t length;
  std::string content;
  std::string digest;
  bool memory;  // buffered mode hands a memory stream, which knows its size
};

// Everything left in the stream, in reads of p_step bytes.
std::string ReadRest(KyStream *p_stream, uint32_t p_step = 1000) {
  std::string t_bytes;
  std::string t_buffer(p_step, '\0');
  for (;;) {
    uint32_t t_count = p_step;
    int t_status = KyStreamRead(&t_buffer[0], 1, t_count, p_stream);
    t_bytes.append(t_buffer, 0, t_count);
    if (t_status != kKyStreamDone || t_count < p_step) break;
  }
  return t_bytes;
}

struct Recorder {
  std::vector<Seen> seen;
  // Reads the section (the whole content unless it says otherwise); false
  // stops processing.
  std::function<bool(KyStream *, Seen &)> handle = [](KyStream *p_stream, Seen &x_seen) {
    x_seen.content = ReadRest(p_stream);
    return true;
  };

  static bool Callback(void *p_data, const uint8_t p_digest[16], uint32_t p_type, uint32_t p_length,
                       KyStream *p_stream) {
    Recorder &t_self = *static_cast<Recorder *>(p_data);
    Seen t_seen = {p_type, p_length, "", std::string(reinterpret_cast<const char *>(p_digest), 16),
                   KyStreamGetSize(p_stream) == p_length && p_length != 0};
    bool t_go_on = t_self.handle(p_stream, t_seen);
    t_self.seen.push_back(t_seen);
    return t_go_on;
  }
};

// Complete at once (p_chunk 0), or in chunks of p_chunk bytes, processed
// after each while the input is incomplete; the answer of the last call.
// Calls before the last must succeed unless the input is known bad.
bool Read(const std::string &p_capsule, Recorder &x_recorder, size_t p_chunk = 0, bool p_bad = false) {
  KyCapsule *t_capsule = nullptr;
  EXPECT_TRUE(KyCapsuleOpen(Recorder::Callback, &x_recorder, t_capsule));
  bool t_result = true;
  if (p_chunk == 0) {
    EXPECT_TRUE(KyCapsuleAddBytes(t_capsule, p_capsule.data(), static_cast<uint32_t>(p_capsule.size()), true));
    t_result = KyCapsuleProcess(t_capsule);
  } else {
    for (size_t t_at = 0; t_at < p_capsule.size() && t_result; t_at += p_chunk) {
      size_t t_count = std::min(p_chunk, p_capsule.size() - t_at);
      bool t_final = t_at + t_count == p_capsule.size();
      EXPECT_TRUE(KyCapsuleAddCopy(t_capsule, p_capsule.data() + t_at, static_cast<uint32_t>(t_count), t_final));
      t_result = KyCapsuleProcess(t_capsule);
      if (!t_final && !p_bad) {
        EXPECT_TRUE(t_result) << "at " << t_at;
      }
    }
  }
  KyCapsuleClose(t_capsule);
  return t_result;
}

void ExpectSections(const Built &p_built, const std::vector<Section> &p_sections, const Recorder &p_recorder) {
  ASSERT_EQ(p_recorder.seen.size(), p_sections.size());
  for (size_t i = 0; i < p_sections.size(); i++) {
    const Seen &t_seen = p_recorder.seen[i];
    EXPECT_EQ(t_seen.type, p_sections[i].type) << i;
    EXPECT_EQ(t_seen.length, p_sections[i].bytes.size()) << i;
    EXPECT_TRUE(t_seen.content == p_sections[i].bytes) << i;
    // The digest of everything before the header; the first gets zeros.
    std::string t_expected = i == 0 ? std::string(16, '\0') : Md5(p_built.stream.substr(0, p_built.offsets[i]));
    EXPECT_EQ(t_seen.digest, t_expected) << i;
  }
}

TEST(CapsuleWriterTest, HeadersPaddingAndTheFourTrailingBytes) {
  Built t_built = Build({{3, "abcde"}, {200, "z"}, {5, std::string(0x1000000, 'q')}});
  const std::string &t_stream = t_built.stream;
  EXPECT_EQ(t_stream.substr(0, 12), std::string("\x03\x00\x00\x05"
                                                "abcde\0\0\0",
                                                12));
  // Type 200: 0x48 in the first word, 1 in bits 8 up of the second.
  EXPECT_EQ(t_stream.substr(12, 12), std::string("\xC8\x00\x00\x01\x00\x00\x01\x00z\0\0\0", 12));
  // 16 MiB: the length's top byte goes into the second word.
  EXPECT_EQ(t_stream.substr(24, 8), std::string("\x85\x00\x00\x00\x00\x00\x00\x01", 8));
  EXPECT_EQ(t_stream.size(), 32u + 0x1000000);
  EXPECT_EQ(t_built.capsule.size() % 4, 0u);
  EXPECT_EQ(t_built.capsule.substr(t_built.capsule.size() - 4), std::string(4, '\0'));

  KyCapsuleWriter *t_writer = nullptr;
  ASSERT_TRUE(KyCapsuleWriterCreate(t_writer));
  EXPECT_FALSE(KyCapsuleWriterAddSection(t_writer, 0x80000000u, "x", 1));
  EXPECT_FALSE(KyCapsuleWriterAddSection(t_writer, 1, nullptr, 1));
  uint32_t t_length = 1;
  KyCapsuleWriterGetStream(t_writer, t_length);
  EXPECT_EQ(t_length, 0u);
  KyCapsuleWriterDestroy(t_writer);
}

TEST(CapsuleWriterTest, ProjectSectionsWholeAndSplit) {
  std::string t_capsule = Noise(5000, 1);
  const uint8_t *t_bytes = reinterpret_cast<const uint8_t *>(t_capsule.data());
  KyOwnedBlock<uint8_t> t_section;
  uint32_t t_length = 0;
  ASSERT_TRUE(KyCapsuleMakeProjectSection(t_bytes, 5000, t_section, t_length));
  EXPECT_EQ(t_length, 5004u);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(t_section.get()), 4), std::string("\x8C\x13\x00\x00", 4));
  EXPECT_EQ(std::string(reinterpret_cast<char *>(t_section.get()) + 4, 5000), t_capsule);
  t_section.reset();
  // L must exceed 16 for the reader: a capsule of 12 bytes gives exactly 16.
  EXPECT_FALSE(KyCapsuleMakeProjectSection(t_bytes, 12, t_section, t_length));
  ASSERT_TRUE(KyCapsuleMakeProjectSection(t_bytes, 13, t_section, t_length));
  t_section.reset();

  KyOwnedBlock<uint8_t> t_dat;
  uint32_t t_dat_length = 0;
  ASSERT_TRUE(KyCapsuleMakeSplitProject(t_bytes, 5000, t_section, t_dat, t_dat_length));
  std::string t_split(reinterpret_cast<char *>(t_section.get()), kKyCapsuleSplitSectionSize);
  EXPECT_EQ(t_split.substr(0, 4), std::string(4, '\xFF'));
  EXPECT_EQ(t_split.substr(4, 2044) + std::string(reinterpret_cast<char *>(t_dat.get()), t_dat_length) + t_split.substr(2048),
            t_capsule);
  t_section.reset();
  t_dat.reset();
  ASSERT_TRUE(KyCapsuleMakeSplitProject(t_bytes, kKyCapsuleSplitMinimum, t_section, t_dat, t_dat_length));
  EXPECT_EQ(t_dat, nullptr);
  EXPECT_EQ(t_dat_length, 0u);
  t_section.reset();
  EXPECT_FALSE(KyCapsuleMakeSplitProject(t_bytes, kKyCapsuleSplitMinimum - 4, t_section, t_dat, t_dat_length));
}

// Both modes, packed and stored, whole and in odd chunks.
TEST(CapsuleReaderTest, SectionsAndDigestsRoundTrip) {
  const std::vector<Section> t_sections = {
      {1, "x"}, {3, Noise(5000, 2)}, {0x85, "abc"}, {8, ""}, {6, Noise(70000, 3)}, {0x12345678, "high type"}, {0, ""}};
  for (int t_level : {0, 9}) {
    Built t_built = Build(t_sections, t_level);
    for (size_t t_chunk : {size_t(0), size_t(999), size_t(4096), size_t(1)}) {
      if (t_chunk == 1 && t_level == 0) continue;
      Recorder t_recorder;
      EXPECT_TRUE(Read(t_built.capsule, t_recorder, t_chunk)) << t_level << " " << t_chunk;
      ExpectSections(t_built, t_sections, t_recorder);
    }
  }
}

TEST(CapsuleReaderTest, EmptyInputAndEmptySections) {
  Recorder t_recorder;
  EXPECT_TRUE(Read("", t_recorder));
  EXPECT_TRUE(t_recorder.seen.empty());

  // A section of length 0 is at its end at once; the next header follows.
  Built t_built = Build({{4, ""}, {7, "next"}});
  t_recorder.handle = [](KyStream *p_stream, Seen &x_seen) {
    char t_byte;
    uint32_t t_count = 1;
    int t_status = KyStreamRead(&t_byte, 1, t_count, p_stream);
    if (x_seen.length == 0) {
      EXPECT_EQ(t_status, kKyStreamEnd);
      EXPECT_EQ(t_count, 0u);
    }
    return true;
  };
  EXPECT_TRUE(Read(t_built.capsule, t_recorder));
  ASSERT_EQ(t_recorder.seen.size(), 2u);
  EXPECT_EQ(t_recorder.seen[1].type, 7u);
}

// What a callback leaves unread is skipped with the padding.
TEST(CapsuleReaderTest, PartlyReadSectionsAreSkipped) {
  const std::vector<Section> t_sections = {{1, Noise(9001, 4)}, {2, "abcdefg"}, {3, Noise(3, 5)}, {4, "tail"}};
  Built t_built = Build(t_sections);
  for (size_t t_chunk : {size_t(0), size_t(512)}) {
    Recorder t_recorder;
    t_recorder.handle = [](KyStream *p_stream, Seen &x_seen) {
      char t_bytes[2];
      uint32_t t_count = 2;
      KyStreamRead(t_bytes, 1, t_count, p_stream);
      x_seen.content.assign(t_bytes, t_count);
      return true;
    };
    EXPECT_TRUE(Read(t_built.capsule, t_recorder, t_chunk));
    ASSERT_EQ(t_recorder.seen.size(), t_sections.size());
    for (size_t i = 0; i < t_sections.size(); i++)
      EXPECT_EQ(t_recorder.seen[i].content, t_sections[i].bytes.substr(0, 2));
  }
}

TEST(CapsuleReaderTest, SectionStreamSeeksForwardAndStepsBackOnce) {
  std::string t_content = Noise(10000, 6);
  Built t_built = Build({{3, t_content}, {4, "after"}});
  Recorder t_recorder;
  t_recorder.handle = [&](KyStream *p_stream, Seen &x_seen) {
    if (x_seen.type != 3) {
      x_seen.content = ReadRest(p_stream);
      return true;
    }
    // Nothing read yet: no byte to step back over.
    EXPECT_EQ(KyStreamSeekRelative(p_stream, -1), kKyStreamError);
    char t_bytes[3];
    uint32_t t_count = 1;
    EXPECT_EQ(KyStreamRead(t_bytes, 1, t_count, p_stream), kKyStreamDone);
    EXPECT_EQ(KyStreamSeekRelative(p_stream, -2), kKyStreamError);
    EXPECT_EQ(KyStreamSeekRelative(p_stream, -1), kKyStreamDone);
    EXPECT_EQ(KyStreamSeekRelative(p_stream, -1), kKyStreamError);
    EXPECT_EQ(KyStreamTell(p_stream), 0);
    t_count = 3;
    EXPECT_EQ(KyStreamRead(t_bytes, 1, t_count, p_stream), kKyStreamDone);
    EXPECT_EQ(std::string(t_bytes, 3), t_content.substr(0, 3));
    // Forward seeks only, and not past the end.
    EXPECT_EQ(KyStreamSeekAbsolute(p_stream, 2), kKyStreamError);
    EXPECT_EQ(KyStreamSeekAbsolute(p_stream, 10001), kKyStreamError);
    EXPECT_EQ(KyStreamSeekAbsolute(p_stream, 3), kKyStreamDone);
    EXPECT_EQ(KyStreamSeekAbsolute(p_stream, 9000), kKyStreamDone);
    EXPECT_EQ(KyStreamTell(p_stream), 9000);
    // The byte before the position was skipped, not read: no step back.
    EXPECT_EQ(KyStreamSeekRelative(p_stream, -1), kKyStreamError);
    x_seen.content = ReadRest(p_stream, 7);
    EXPECT_TRUE(x_seen.content == t_content.substr(9000));
    // A step back at the end hands the last byte again.
    EXPECT_EQ(KyStreamSeekRelative(p_stream, -1), kKyStreamDone);
    t_count = 3;
    EXPECT_EQ(KyStreamRead(t_bytes, 1, t_count, p_stream), kKyStreamEnd);
    EXPECT_EQ(t_count, 1u);
    EXPECT_EQ(t_bytes[0], t_content.back());
    return true;
  };
  EXPECT_TRUE(Read(t_built.capsule, t_recorder));
  ASSERT_EQ(t_recorder.seen.size(), 2u);
  EXPECT_EQ(t_recorder.seen[1].content, "after");
}

// While the input is incomplete, sections up to 1 MiB come whole in memory;
// a longer one waits for the rest of the input and is then streamed.
TEST(CapsuleReaderTest, BufferedSectionsUpToOneMebibyte) {
  const std::vector<Section> t_sections = {
      {3, Noise(kKyCapsuleBufferedSectionLimit, 7)}, {6, Noise(kKyCapsuleBufferedSectionLimit + 1, 8)}, {1, "z"}};
  Built t_built = Build(t_sections);
  KyCapsule *t_capsule = nullptr;
  Recorder t_recorder;
  ASSERT_TRUE(KyCapsuleOpen(Recorder::Callback, &t_recorder, t_capsule));
  size_t t_half = t_built.capsule.size() / 2;
  ASSERT_TRUE(KyCapsuleAddBytes(t_capsule, t_built.capsule.data(), static_cast<uint32_t>(t_half), false));
  EXPECT_TRUE(KyCapsuleProcess(t_capsule));
  ASSERT_TRUE(KyCapsuleAddBytes(t_capsule, t_built.capsule.data() + t_half,
                                static_cast<uint32_t>(t_built.capsule.size() - t_half - 8), false));
  EXPECT_TRUE(KyCapsuleProcess(t_capsule));
  ASSERT_EQ(t_recorder.seen.size(), 1u);
  EXPECT_TRUE(t_recorder.seen[0].memory);
  EXPECT_TRUE(KyCapsuleIsSectionTooLarge(t_capsule));
  EXPECT_TRUE(KyCapsuleProcess(t_capsule));
  EXPECT_EQ(t_recorder.seen.size(), 1u);
  ASSERT_TRUE(KyCapsuleAddBytes(t_capsule, t_built.capsule.data() + t_built.capsule.size() - 8, 8, true));
  EXPECT_TRUE(KyCapsuleProcess(t_capsule));
  KyCapsuleClose(t_capsule);
  ExpectSections(t_built, t_sections, t_recorder);
  EXPECT_FALSE(t_recorder.seen[1].memory);
}

TEST(CapsuleReaderTest, CutPaddedAndDamagedInputFails) {
  const std::vector<Section> t_sections = {{1, "one"}, {3, Noise(20000, 9)}, {2, "two"}};
  Built t_built = Build(t_sections);
  const std::string &t_good = t_built.capsule;
  // Block type 3 is reserved: the inflater refuses the first block.
  std::string t_flipped = t_good;
  t_flipped[0] |= 0x06;
  struct Case {
    const char *what;
    std::string capsule;
    size_t whole_sections;  // handed over before the failure, at least
  };
  const Case t_cases[] = {
      {"length not a multiple of 4", t_good.substr(0, t_good.size() - 1), 3},
      {"trailing bytes missing", t_good.substr(0, t_good.size() - 4), 0},
      {"cut in the middle", t_good.substr(0, t_good.size() / 2 & ~size_t(3)), 1},
      {"bytes after the deflate data", t_good + std::string(8192, '\0'), 3},
      {"damaged deflate data", t_flipped, 0},
      {"not deflate data at all", std::string(64, '\xFF'), 0},
      {"a partial header at the end", Build(t_sections, 9, std::string(2, '\0')).capsule, 3},
  };
  for (const Case &t_case : t_cases) {
    for (size_t t_chunk : {size_t(0), size_t(1000)}) {
      Recorder t_recorder;
      EXPECT_FALSE(Read(t_case.capsule, t_recorder, t_chunk, true)) << t_case.what << " " << t_chunk;
      EXPECT_GE(t_recorder.seen.size(), t_case.whole_sections) << t_case.what;
    }
  }

  // A callback that says no stops everything after it.
  Recorder t_refusing;
  t_refusing.handle = [](KyStream *, Seen &x_seen) { return x_seen.type != 3; };
  EXPECT_FALSE(Read(t_good, t_refusing));
  EXPECT_EQ(t_refusing.seen.size(), 2u);

  // A section that claims more than the stream holds fails its skip.
  Built t_short = Build({{1, "ok"}}, 9,
                        std::string("\x03\x00\x10\x00"
                                    "abc",
                                    7));
  Recorder t_recorder;
  EXPECT_FALSE(Read(t_short.capsule, t_recorder));
  ASSERT_EQ(t_recorder.seen.size(), 2u);
  EXPECT_EQ(t_recorder.seen[1].content, "abc");
}

TEST(CapsuleReaderTest, FileBlocksFromAnOffset) {
  const std::vector<Section> t_sections = {{1, "from a file"}, {6, Noise(30000, 10)}};
  Built t_built = Build(t_sections);
  char t_path[] = "/tmp/ky_capsule_XXXXXX";
  int t_descriptor = mkstemp(t_path);
  ASSERT_GE(t_descriptor, 0);
  std::string t_file = std::string(100, 'p') + t_built.capsule;
  ASSERT_EQ(write(t_descriptor, t_file.data(), t_file.size()), static_cast<ssize_t>(t_file.size()));
  close(t_descriptor);

  Recorder t_recorder;
  KyCapsule *t_capsule = nullptr;
  ASSERT_TRUE(KyCapsuleOpen(Recorder::Callback, &t_recorder, t_capsule));
  EXPECT_TRUE(KyCapsuleAddFile(t_capsule, t_path, 100, true));
  EXPECT_TRUE(KyCapsuleProcess(t_capsule));
  KyCapsuleClose(t_capsule);
  ExpectSections(t_built, t_sections, t_recorder);

  ASSERT_TRUE(KyCapsuleOpen(Recorder::Callback, &t_recorder, t_capsule));
  EXPECT_FALSE(KyCapsuleAddFile(t_capsule, "/nonexistent/ky_capsule", 0, true));
  EXPECT_FALSE(KyCapsuleAddFile(t_capsule, t_path, static_cast<uint32_t>(t_file.size()) + 1, true));
  // A file used up at the offset queues nothing but completes the input.
  EXPECT_TRUE(KyCapsuleAddFile(t_capsule, t_path, static_cast<uint32_t>(t_file.size()), true));
  t_recorder.seen.clear();
  EXPECT_TRUE(KyCapsuleProcess(t_capsule));
  EXPECT_TRUE(t_recorder.seen.empty());
  KyCapsuleClose(t_capsule);
  unlink(t_path);
}

}  // namespace
