/*
 * Exercises the KyStream calls over memory ranges, growable buffers, callback tables, file
 * descriptors with and without write buffering, pipes and mapped files. A typical case makes a
 * stream with one of the create calls, drives it through reads, writes, seeks and put-backs, then
 * checks the status, the item count and the reported position. The count given to KyStreamRead
 * goes in as items wanted and comes back as whole items delivered, so it is set again before
 * another read. Closing a stream, or taking its buffer, leaves the caller's pointer null and ends
 * its hold on the descriptor. Some cases change process-wide state such as Kystdin, Kynomemory,
 * the stored error number or the SIGPIPE handler.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/assert.h"
#include "core/globals.h"
#include "core/memory.h"
#include "core/stream.h"
#include "support/file_bytes.h"

namespace {

// The values step by 7 modulo 256: 1, 8, 15, and so on, with index 36 giving 253 and index 37
// wrapping to 4. Since 7 and 256 share no factor, any 256 neighbouring bytes differ from one
// another, so data read from a slightly wrong offset fails a comparison.
std::vector<uint8_t> Sequence(size_t p_count) {
  std::vector<uint8_t> t_bytes(p_count);
  for (size_t i = 0; i < p_count; i++) t_bytes[i] = static_cast<uint8_t>(i * 7 + 1);
  return t_bytes;
}

// The slice points at the vector's own storage, so the vector has to stay alive and unresized
// until the stream is closed.
KyStream *OnBytes(const std::vector<uint8_t> &p_bytes) {
  return KyStreamCreateOnMemory(
      KyStringSliceMake(reinterpret_cast<const char *>(p_bytes.data()), static_cast<uint32_t>(p_bytes.size())));
}

// Gives -1 when no location is set. That matches none of the errno constants compared here, so the
// expectation fails instead of dereferencing null.
int LastStoredError() { return Kyerrnolocation != nullptr ? *Kyerrnolocation : -1; }

// Gives each test a fresh directory and removes it with its contents afterwards. The StreamFile,
// StreamBuffered and StreamMapped aliases reuse it so that their tests appear under separate suite
// names.
class TempFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    const char *t_base = getenv("TMPDIR");
    // An unset and an empty TMPDIR both fall back to /tmp. The six X characters must end the
    // string, because mkdtemp replaces them in place with a unique suffix.
    m_folder = std::string(t_base != nullptr && *t_base != '\0' ? t_base : "/tmp") + "/kystream.XXXXXX";
    ASSERT_NE(mkdtemp(&m_folder[0]), nullptr) << strerror(errno);
  }
  void TearDown() override {
    // FTW_DEPTH visits the contents before their directory, so the directory is empty when remove
    // reaches it. FTW_PHYS keeps the walk from following symbolic links out of the folder, and 8
    // limits the descriptors the walk holds open.
    nftw(
        m_folder.c_str(),
        [](const char *p_path, const struct stat *, int, struct FTW *) { return remove(p_path); }, 8,
        FTW_DEPTH | FTW_PHYS);
  }
  std::string PathOf(const char *p_name) const { return m_folder + "/" + p_name; }
  // Returns a second, read-only descriptor standing at offset 0, which the caller owns until a
  // stream takes it over. The read-only mode matters to FailuresStoreTheErrorNumber, which expects
  // a write through it to fail.
  int WriteFile(const char *p_name, const std::vector<uint8_t> &p_bytes) {
    std::string t_path = PathOf(p_name);
    int t_fd = open(t_path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(t_fd, 0);
    // An empty vector still leaves a file of length zero, which the refused mapping test needs.
    if (!p_bytes.empty()) {
      EXPECT_EQ(write(t_fd, p_bytes.data(), p_bytes.size()), ssize_t(p_bytes.size()));
    }
    close(t_fd);
    return open(t_path.c_str(), O_RDONLY);
  }
  std::string m_folder;
};

// ---- memory ranges -------------------------------------------------------

TEST(StreamMemory, ReadDeliversWholeItemsAndStopsAtTheEnd) {
  std::vector<uint8_t> t_data = Sequence(40);
  KyStream *t_stream = OnBytes(t_data);
  ASSERT_NE(t_stream, nullptr);
  ASSERT_EQ(KyStreamSeekAbsolute(t_stream, 10), kKyStreamDone);

  uint8_t t_buffer[40] = {};
  uint32_t t_count = 10;
  // From position 10 there are 30 bytes left. Ten items of 4 would need 40, so 7 whole items, 28
  // bytes, arrive and the position becomes 38.
  EXPECT_EQ(KyStreamRead(t_buffer, 4, t_count, t_stream), kKyStreamEnd);
  EXPECT_EQ(t_count, 7u);
  EXPECT_EQ(memcmp(t_buffer, t_data.data() + 10, 28), 0);
  // The next source byte, index 38, has the value 11, so a zero here shows that nothing was stored
  // past the seventh item.
  EXPECT_EQ(t_buffer[28], 0) << "a partial item was copied";
  EXPECT_EQ(KyStreamTell(t_stream), 38);
  // The short read answered kKyStreamEnd, yet two bytes remain unread; for memory the end test
  // follows the position, not the last status.
  EXPECT_FALSE(KyStreamIsAtEnd(t_stream));

  t_count = 1;
  EXPECT_EQ(KyStreamRead(t_buffer, 2, t_count, t_stream), kKyStreamDone);
  EXPECT_EQ(t_count, 1u);
  EXPECT_TRUE(KyStreamIsAtEnd(t_stream));
  t_count = 1;
  EXPECT_EQ(KyStreamRead(t_buffer, 1, t_count, t_stream), kKyStreamEnd);
  EXPECT_EQ(t_count, 0u);

  // Item counts whose byte size does not fit 32 bits must not wrap.
  ASSERT_EQ(KyStreamSeekAbsolute(t_stream, 0), kKyStreamDone);
  // 0x80000001 items of 4 bytes are 0x200000004 bytes, which cut to 32 bits would be 4, a single
  // item. The right answer is the whole range, 10 items, which just fills the 40-byte buffer.
  t_count = 0x80000001u;
  EXPECT_EQ(KyStreamRead(t_buffer, 4, t_count, t_stream), kKyStreamEnd);
  EXPECT_EQ(t_count, 10u);
  KyStreamClose(t_stream);
  EXPECT_EQ(t_stream, nullptr);
}

// Runs each row on a new stream, so a row's start position is the only state it depends on.
TEST(StreamMemory, SeeksAreClampedToTheData) {
  struct Case {
    int64_t start;
    int how;  // 0 relative, 1 absolute, 2 from the end
    int64_t offset;
    int64_t expected;
  };
  // A seek from the end ignores the start: 40 - 3 gives 37 although the stream stood at 20. The
  // INT64_MAX row would overflow if the offset were added to 10 before clamping, and 0x100000005
  // would land on 5 instead of 40 if cut to 32 bits.
  const Case t_cases[] = {
      {10, 0, -100, 0},        {10, 0, 5, 15},         {10, 0, 1000, 40},     {0, 1, 5, 5},
      {0, 1, -5, 0},           {0, 1, 41, 40},         {20, 2, -3, 37},       {20, 2, 5, 40},
      {20, 2, -100, 0},        {10, 0, INT64_MAX, 40}, {10, 0, INT64_MIN, 0}, {0, 1, 0x100000005ll, 40},
  };
  std::vector<uint8_t> t_data = Sequence(40);
  for (const Case &t_case : t_cases) {
    KyStream *t_stream = OnBytes(t_data);
    ASSERT_EQ(KyStreamSeekAbsolute(t_stream, t_case.start), kKyStreamDone);
    int t_status = t_case.how == 0   ? KyStreamSeekRelative(t_stream, t_case.offset)
                   : t_case.how == 1 ? KyStreamSeekAbsolute(t_stream, t_case.offset)
                                     : KyStreamSeekFromEnd(t_stream, t_case.offset);
    // Clamping is not reported: a seek that lands short of the requested place still answers
    // kKyStreamDone.
    EXPECT_EQ(t_status, kKyStreamDone);
    EXPECT_EQ(KyStreamTell(t_stream), t_case.expected)
        << "from " << t_case.start << " how " << t_case.how << " by " << t_case.offset;
    KyStreamClose(t_stream);
  }
}

// A position moved outside the data by a stray write is caught by the next
// operation, before it reads there.
TEST(StreamMemoryDeathTest, APositionOutsideTheDataIsCaught) {
  if (!KyAssertionsEnabled()) GTEST_SKIP() << "assertions are off in this build";
  const char t_bytes[] = "abcd";
  KyStream *t_stream = KyStreamCreateOnMemory(KyStringSliceMake(t_bytes, 4));
  ASSERT_NE(t_stream, nullptr);
  // Position 4, right after the last byte, is a legal place to stand, so moving by 5 is the
  // smallest step forward that breaks the rule.
  t_stream->position += 5;
  uint8_t t_byte = 0;
  uint32_t t_count = 1;
  // The statement runs in a child process, which is the one that dies. The stream in this process
  // keeps its displaced position, so it has to be moved back before the ordinary close.
  EXPECT_DEATH(KyStreamRead(&t_byte, 1, t_count, t_stream), "invariant failed: PositionInData");
  t_stream->position -= 5;
  EXPECT_EQ(KyStreamClose(t_stream), kKyStreamDone);
}

TEST(StreamMemory, PutBackStepsBackOneByteButNotBeforeTheStart) {
  std::vector<uint8_t> t_data = Sequence(4);
  KyStream *t_stream = OnBytes(t_data);
  // At the start there is nothing to step back over; the call still succeeds and the position
  // stays 0.
  EXPECT_EQ(KyStreamPutBack('x', t_stream), kKyStreamDone);
  EXPECT_EQ(KyStreamTell(t_stream), 0);
  uint8_t t_byte;
  uint32_t t_count = 1;
  ASSERT_EQ(KyStreamRead(&t_byte, 1, t_count, t_stream), kKyStreamDone);
  ASSERT_EQ(KyStreamPutBack('x', t_stream), kKyStreamDone);
  t_count = 1;
  ASSERT_EQ(KyStreamRead(&t_byte, 1, t_count, t_stream), kKyStreamDone);
  EXPECT_EQ(t_byte, t_data[0]) << "memory is read-only: the put-back byte is the one read";
  KyStreamClose(t_stream);
}

// Each refused call stands beside a valid stream or buffer, so only the one wrong argument or
// direction can explain the error.
TEST(StreamMemory, WrongDirectionsAndMissingArgumentsFail) {
  std::vector<uint8_t> t_data = Sequence(8);
  KyStream *t_memory = OnBytes(t_data);
  KyStream *t_growable = KyStreamCreateGrowable();
  uint8_t t_buffer[8];
  uint32_t t_count = 1;
  EXPECT_EQ(KyStreamWrite("ab", 1, 2, t_memory), kKyStreamError);
  EXPECT_EQ(KyStreamRead(t_buffer, 1, t_count, t_growable), kKyStreamError);
  t_count = 1;
  EXPECT_EQ(KyStreamRead(nullptr, 1, t_count, t_memory), kKyStreamError);
  t_count = 1;
  EXPECT_EQ(KyStreamRead(t_buffer, 1, t_count, nullptr), kKyStreamError);
  EXPECT_EQ(KyStreamWrite("ab", 1, 2, nullptr), kKyStreamError);
  EXPECT_EQ(KyStreamTruncate(t_memory), kKyStreamError);
  EXPECT_EQ(KyStreamCopyInto(t_memory, 0, "a", 1), kKyStreamError) << "a memory range is not ours to change";

  // With this global set, a read that is otherwise valid fails. It has to be cleared before the
  // test goes on, since other streams in the process would see it too; the read after that shows
  // the failure does not stick to the stream.
  Kynomemory = true;
  t_count = 1;
  EXPECT_EQ(KyStreamRead(t_buffer, 1, t_count, t_memory), kKyStreamError);
  Kynomemory = false;
  t_count = 1;
  EXPECT_EQ(KyStreamRead(t_buffer, 1, t_count, t_memory), kKyStreamDone);

  KyStreamClose(t_memory);
  KyStreamClose(t_growable);
}

TEST(StreamMemory, WritesToTheStandardInputStreamAreDiscarded) {
  std::vector<uint8_t> t_data = Sequence(4);
  // The real stream is kept aside and put back at the end, so later tests find the global as it
  // was.
  KyStream *t_saved = Kystdin;
  Kystdin = OnBytes(t_data);
  // The same kind of memory stream refuses a write in the test above; here being Kystdin turns
  // that error into a silent success.
  EXPECT_EQ(KyStreamWrite("ab", 1, 2, Kystdin), kKyStreamDone);
  KyStreamClose(Kystdin);
  EXPECT_EQ(Kystdin, nullptr) << "closing a standard stream clears its global";
  Kystdin = t_saved;
}

// ---- growable buffers ----------------------------------------------------

TEST(StreamGrowable, AppendsAcrossGrowthStepsAndHandsOutExactBytes) {
  KyStream *t_stream = KyStreamCreateGrowable();
  ASSERT_NE(t_stream, nullptr);
  EXPECT_TRUE(KyStreamIsInMemory(t_stream));
  EXPECT_EQ(t_stream->flags, 0x18);
  std::vector<uint8_t> t_data = Sequence(70001);
  // Pieces that cross the 4 KB steps and the switch to 64 KB steps.
  size_t t_done = 0;
  // The running totals are 1, 4096, 8193, 65536 and 70001, so the writes end just on a 4 KB
  // boundary, cross the next one, and end on and then pass 64 KB.
  for (size_t t_piece : {size_t(1), size_t(4095), size_t(4097), size_t(57343), size_t(4465)}) {
    ASSERT_EQ(KyStreamWrite(t_data.data() + t_done, 1, static_cast<uint32_t>(t_piece), t_stream), kKyStreamDone);
    t_done += t_piece;
    EXPECT_EQ(KyStreamGetLength(t_stream), t_done);
  }
  ASSERT_EQ(t_done, t_data.size());
  EXPECT_EQ(KyStreamTell(t_stream), int64_t(t_done));
  EXPECT_EQ(KyStreamGetSize(t_stream), int64_t(t_done));

  // Patching a length written earlier.
  EXPECT_EQ(KyStreamCopyInto(t_stream, 70000, "Z", 1), kKyStreamDone);
  // Two bytes at 70000 would end at 70002, one past the length. A patch may only replace bytes
  // already written, not extend the buffer.
  EXPECT_EQ(KyStreamCopyInto(t_stream, 70000, "ZZ", 2), kKyStreamError);
  // Offset plus count wraps to 0 in 32 bits, so a bounds check on that sum alone would let this
  // through.
  EXPECT_EQ(KyStreamCopyInto(t_stream, 0xFFFFFFFFu, "Z", 1), kKyStreamError);
  // Mirrors the one successful patch, so the comparison below also shows that the two refused ones
  // changed nothing.
  t_data[70000] = 'Z';

  void *t_bytes = nullptr;
  uint32_t t_length = 0;
  // The bytes now belong to the caller, who releases them with KyMemoryFree; the stream itself is
  // gone after this call.
  ASSERT_EQ(KyStreamTakeBuffer(t_stream, t_bytes, t_length), kKyStreamDone);
  EXPECT_EQ(t_stream, nullptr);
  ASSERT_EQ(t_length, t_data.size());
  EXPECT_EQ(memcmp(t_bytes, t_data.data(), t_length), 0);
  KyMemoryFree(t_bytes);
}

TEST(StreamGrowable, TakeBufferOfNothingAndOfOtherKinds) {
  KyStream *t_stream = KyStreamCreateGrowable();
  // Both outputs start with values that cannot be the answer, which shows that the call sets them
  // even when there are no bytes to hand out.
  void *t_bytes = reinterpret_cast<void *>(1);
  uint32_t t_length = 99;
  EXPECT_EQ(KyStreamTakeBuffer(t_stream, t_bytes, t_length), kKyStreamDone);
  EXPECT_EQ(t_bytes, nullptr);
  EXPECT_EQ(t_length, 0u);

  std::vector<uint8_t> t_data = Sequence(4);
  t_stream = OnBytes(t_data);
  EXPECT_EQ(KyStreamTakeBuffer(t_stream, t_bytes, t_length), kKyStreamError);
  EXPECT_EQ(t_stream, nullptr) << "the stream is closed all the same";
  EXPECT_EQ(t_bytes, nullptr);

  // A growable stream closed without taking its bytes frees them (the
  // sanitizer build reports the leak otherwise).
  t_stream = KyStreamCreateGrowable();
  ASSERT_EQ(KyStreamWrite("abc", 1, 3, t_stream), kKyStreamDone);
  KyStreamClose(t_stream);
}

// ---- callbacks -----------------------------------------------------------

struct Source {
  std::vector<uint8_t> bytes;
  size_t position = 0;
  int fail_after = -1;  // read answers 2 after delivering this many bytes
  // Stored before the range check, so a test can also see an offset that was refused.
  int64_t last_seek = 0;
  // Lets a test tell that a put-back went through the relative seek entry.
  int relative_seeks = 0;
};

// Delivers the smaller of the request and what is left, and answers kKyStreamDone even when that
// is short. The stream therefore has to conclude from the delivered count that the data has ended.
int SourceRead(void *p_context, void *r_destination, size_t p_count, size_t &r_delivered) {
  Source *t_source = static_cast<Source *>(p_context);
  size_t t_left = t_source->bytes.size() - t_source->position;
  size_t t_count = p_count < t_left ? p_count : t_left;
  int t_status = kKyStreamDone;
  // The limit applies to a single call, not to a running total. With fail_after at 2, a request
  // for 4 delivers 2 bytes and an error, while a request for 2 succeeds; -1 turns the limit off.
  if (t_source->fail_after >= 0 && t_count > size_t(t_source->fail_after)) {
    t_count = t_source->fail_after;
    t_status = kKyStreamError;
  }
  memcpy(r_destination, t_source->bytes.data() + t_source->position, t_count);
  t_source->position += t_count;
  r_delivered = t_count;
  return t_status;
}

int64_t SourceTell(void *p_context) { return static_cast<int64_t>(static_cast<Source *>(p_context)->position); }

// The position just after the last byte is accepted. A refused offset leaves the position
// unchanged.
int SourceSeekAbsolute(void *p_context, int64_t p_offset) {
  Source *t_source = static_cast<Source *>(p_context);
  t_source->last_seek = p_offset;
  if (p_offset < 0 || p_offset > int64_t(t_source->bytes.size())) return kKyStreamError;
  t_source->position = static_cast<size_t>(p_offset);
  return kKyStreamDone;
}

// Goes through SourceSeekAbsolute, so last_seek then holds the resulting absolute position, not
// the relative offset.
int SourceSeekRelative(void *p_context, int64_t p_offset) {
  Source *t_source = static_cast<Source *>(p_context);
  t_source->relative_seeks++;
  return SourceSeekAbsolute(p_context, int64_t(t_source->position) + p_offset);
}

// A read callback that claims more than it was asked for.
int BoastfulRead(void *, void *, size_t p_count, size_t &r_delivered) {
  // Writes nothing to the destination; only the claimed count is wrong.
  r_delivered = p_count + 100;
  return kKyStreamDone;
}

// The entries are matched by order. The two seeks have the same signature, so swapping them would
// still compile.
const KyStreamCallbacks kSourceTable = {SourceRead, SourceTell, SourceSeekAbsolute, SourceSeekRelative};

TEST(StreamCallbacks, ReadsSeeksAndTheEndFlag) {
  Source t_source;
  t_source.bytes = Sequence(10);
  KyStream *t_stream = KyStreamCreateOnCallbacks(&kSourceTable, &t_source);
  ASSERT_NE(t_stream, nullptr);
  EXPECT_EQ(t_stream->flags, 0x28);
  EXPECT_TRUE(KyStreamIsInMemory(t_stream));
  // The table has no entry that reports a size, so both size queries answer 0 although the source
  // holds 10 bytes.
  EXPECT_EQ(KyStreamGetSize(t_stream), 0);
  EXPECT_EQ(KyStreamGetLength(t_stream), 0u);

  uint8_t t_buffer[16];
  uint32_t t_count = 2;
  EXPECT_EQ(KyStreamRead(t_buffer, 3, t_count, t_stream), kKyStreamDone);
  EXPECT_EQ(t_count, 2u);
  EXPECT_FALSE(KyStreamIsAtEnd(t_stream));
  t_count = 2;
  // The first read took 6 of the 10 bytes. This one asks for 6 more and gets 4, which is one item
  // of 3; the odd byte is consumed as well, so the position is 10 and not 9.
  EXPECT_EQ(KyStreamRead(t_buffer, 3, t_count, t_stream), kKyStreamEnd);
  EXPECT_EQ(t_count, 1u) << "4 bytes delivered make one whole item";
  EXPECT_TRUE(KyStreamIsAtEnd(t_stream));
  EXPECT_EQ(KyStreamTell(t_stream), 10);

  EXPECT_EQ(KyStreamSeekAbsolute(t_stream, 2), kKyStreamDone);
  // The put-back steps the source from 2 to 1 instead of holding the byte, so the value 'q' plays
  // no part.
  EXPECT_EQ(KyStreamPutBack('q', t_stream), kKyStreamDone);
  EXPECT_EQ(t_source.relative_seeks, 1);
  EXPECT_EQ(KyStreamTell(t_stream), 1);
  t_count = 1;
  EXPECT_EQ(KyStreamRead(t_buffer, 1, t_count, t_stream), kKyStreamDone);
  EXPECT_FALSE(KyStreamIsAtEnd(t_stream)) << "a complete read clears the end flag";
  // Seeking from the end is refused, in line with the size being reported as 0.
  EXPECT_EQ(KyStreamSeekFromEnd(t_stream, 0), kKyStreamError);

  // Offsets reach the callback whole, not cut to 32 bits.
  EXPECT_EQ(KyStreamSeekAbsolute(t_stream, 0x100000003ll), kKyStreamError);
  EXPECT_EQ(t_source.last_seek, 0x100000003ll);

  // A failure stays a failure even when part of the bytes came.
  t_source.position = 0;
  // Four bytes are asked for and two come with the error; the count must still say 2, so the
  // caller knows how much of the buffer was filled.
  t_source.fail_after = 2;
  t_count = 4;
  EXPECT_EQ(KyStreamRead(t_buffer, 1, t_count, t_stream), kKyStreamError);
  EXPECT_EQ(t_count, 2u);
  KyStreamClose(t_stream);
}

TEST(StreamCallbacks, MissingEntriesAnswerErrorsAndBoastsAreCapped) {
  const KyStreamCallbacks t_empty = {nullptr, nullptr, nullptr, nullptr};
  KyStream *t_stream = KyStreamCreateOnCallbacks(&t_empty, nullptr);
  uint8_t t_buffer[8];
  uint32_t t_count = 1;
  EXPECT_EQ(KyStreamRead(t_buffer, 1, t_count, t_stream), kKyStreamError);
  EXPECT_EQ(KyStreamSeekAbsolute(t_stream, 0), kKyStreamError);
  EXPECT_EQ(KyStreamSeekRelative(t_stream, 0), kKyStreamError);
  EXPECT_EQ(KyStreamPutBack(0, t_stream), kKyStreamError);
  // Position has no way to report an error here, so a missing tell entry shows up as 0.
  EXPECT_EQ(KyStreamTell(t_stream), 0);
  EXPECT_EQ(KyStreamWrite("a", 1, 1, t_stream), kKyStreamError);
  KyStreamClose(t_stream);

  const KyStreamCallbacks t_boastful = {BoastfulRead, nullptr, nullptr, nullptr};
  t_stream = KyStreamCreateOnCallbacks(&t_boastful, nullptr);
  t_count = 2;
  // The request is 8 bytes and the callback claims 108, which uncapped would count as 27 items in
  // a buffer that holds 2.
  EXPECT_EQ(KyStreamRead(t_buffer, 4, t_count, t_stream), kKyStreamDone);
  EXPECT_EQ(t_count, 2u);
  KyStreamClose(t_stream);
}

// ---- descriptors -----------------------------------------------------------

using StreamFile = TempFolder;

TEST_F(StreamFile, ReadWriteSeekTruncate) {
  std::string t_path = PathOf("data.bin");
  int t_fd = open(t_path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(t_fd, 0);
  KyStream *t_stream = KyStreamCreateOnHandle(t_fd, false);
  ASSERT_NE(t_stream, nullptr);
  EXPECT_FALSE(KyStreamIsInMemory(t_stream));
  std::vector<uint8_t> t_data = Sequence(100);
  ASSERT_EQ(KyStreamWrite(t_data.data(), 10, 10, t_stream), kKyStreamDone);
  EXPECT_EQ(KyStreamTell(t_stream), 100);
  EXPECT_EQ(KyStreamGetSize(t_stream), 100);

  ASSERT_EQ(KyStreamSeekAbsolute(t_stream, 0), kKyStreamDone);
  uint8_t t_buffer[100] = {};
  uint32_t t_count = 25;
  ASSERT_EQ(KyStreamRead(t_buffer, 4, t_count, t_stream), kKyStreamDone);
  EXPECT_EQ(t_count, 25u);
  EXPECT_EQ(memcmp(t_buffer, t_data.data(), 100), 0);
  // All 100 bytes were read, but the end flag stays clear: for a descriptor it takes a read that
  // comes up short, unlike a memory range, where reaching the last byte is enough.
  EXPECT_FALSE(KyStreamIsAtEnd(t_stream));

  ASSERT_EQ(KyStreamSeekFromEnd(t_stream, -6), kKyStreamDone);
  t_count = 2;
  // Position 94 leaves 6 bytes for a request of 8, and that shortfall sets the end flag.
  EXPECT_EQ(KyStreamRead(t_buffer, 4, t_count, t_stream), kKyStreamEnd);
  EXPECT_EQ(t_count, 1u) << "6 bytes make one whole item of 4";
  EXPECT_TRUE(KyStreamIsAtEnd(t_stream));

  ASSERT_EQ(KyStreamSeekAbsolute(t_stream, 40), kKyStreamDone);
  ASSERT_EQ(KyStreamSeekRelative(t_stream, 2), kKyStreamDone);
  EXPECT_EQ(KyStreamSync(t_stream), kKyStreamDone);
  EXPECT_EQ(KyStreamTell(t_stream), 42);
  // Cuts the file at the current position, 40 + 2 = 42, so the seeks before it choose the new
  // length.
  EXPECT_EQ(KyStreamTruncate(t_stream), kKyStreamDone);
  EXPECT_EQ(KyStreamGetSize(t_stream), 42);
  KyStreamFlush(t_stream);
  KyStreamClose(t_stream);
  EXPECT_EQ(fcntl(t_fd, F_GETFD), -1) << "closing the stream closes its descriptor";
}

TEST_F(StreamFile, PutBackIsDeliveredFirstOnce) {
  int t_fd = WriteFile("abc", {'a', 'b', 'c'});
  KyStream *t_stream = KyStreamCreateOnHandle(t_fd, false);
  uint8_t t_buffer[4] = {};
  uint32_t t_count = 1;
  ASSERT_EQ(KyStreamRead(t_buffer, 1, t_count, t_stream), kKyStreamDone);
  // 255 turns into -1 when held in a signed char, so it would be lost if -1 in such a field meant
  // that no byte is held.
  ASSERT_EQ(KyStreamPutBack(255, t_stream), kKyStreamDone);
  EXPECT_EQ(KyStreamPutBack('z', t_stream), kKyStreamError) << "one byte only";
  EXPECT_EQ(KyStreamTell(t_stream), 0) << "the held byte counts as not yet read";

  // A request for no items must leave the held byte in place for the next read.
  t_count = 0;
  EXPECT_EQ(KyStreamRead(t_buffer, 1, t_count, t_stream), kKyStreamDone);
  EXPECT_EQ(t_count, 0u);
  t_count = 2;
  ASSERT_EQ(KyStreamRead(t_buffer, 1, t_count, t_stream), kKyStreamDone);
  EXPECT_EQ(t_count, 2u);
  EXPECT_EQ(t_buffer[0], 255) << "the first byte kept, through an empty read";
  EXPECT_EQ(t_buffer[1], 'b');

  // A seek drops a held byte: it belonged to the old position.
  ASSERT_EQ(KyStreamPutBack('y', t_stream), kKyStreamDone);
  // Two bytes were read, so the descriptor stands at 2 while the held byte puts the stream at 1.
  // The seek counts from 1 and reaches 'c' at index 2; counting from the descriptor would reach
  // the end of the file.
  ASSERT_EQ(KyStreamSeekRelative(t_stream, 1), kKyStreamDone);
  t_count = 1;
  ASSERT_EQ(KyStreamRead(t_buffer, 1, t_count, t_stream), kKyStreamDone);
  EXPECT_EQ(t_buffer[0], 'c');
  KyStreamClose(t_stream);
}

TEST_F(StreamFile, FailuresStoreTheErrorNumber) {
  // Creating a stream on a bad descriptor succeeds; the failure appears at the first read.
  KyStream *t_stream = KyStreamCreateOnHandle(-1, false);
  uint8_t t_buffer[4];
  uint32_t t_count = 4;
  // Cleared first, so the number checked below must come from this read and not from an earlier
  // failure.
  KyErrnoStore(0);
  EXPECT_EQ(KyStreamRead(t_buffer, 1, t_count, t_stream), kKyStreamError);
  EXPECT_EQ(t_count, 0u);
  EXPECT_EQ(LastStoredError(), EBADF);
  KyStreamClose(t_stream);

  int t_fd = WriteFile("ro", {'x'});
  t_stream = KyStreamCreateOnHandle(t_fd, false);
  KyErrnoStore(0);
  EXPECT_EQ(KyStreamWrite("ab", 1, 2, t_stream), kKyStreamError);
  EXPECT_EQ(LastStoredError(), EBADF);
  // A negative absolute offset is an error for a descriptor, whereas a memory range clamps it to
  // 0.
  EXPECT_EQ(KyStreamSeekAbsolute(t_stream, -5), kKyStreamError);
  EXPECT_EQ(LastStoredError(), EINVAL);

  void *t_bytes;
  uint32_t t_length;
  // Refusing to hand out bytes still closes the stream, and its descriptor with it, so no separate
  // close follows.
  EXPECT_EQ(KyStreamTakeBuffer(t_stream, t_bytes, t_length), kKyStreamError);
  EXPECT_EQ(t_stream, nullptr);
  EXPECT_EQ(fcntl(t_fd, F_GETFD), -1);
}

// ---- pipes -----------------------------------------------------------------

// ---- buffered writes -------------------------------------------------------

// One step of a write sequence; every step runs on a buffered and an
// unbuffered stream, which must agree on each position and on the file.
struct WriteStep {
  // In the test's switch, 'f' is the default branch, so a mistyped letter would run as a flush.
  char op;  // w: write count bytes, s: seek to at, r: seek by at, e: seek from end by at, f: flush
  int64_t at;
  uint32_t count;
};

struct WriteCase {
  const char *name;
  std::vector<WriteStep> steps;
};

using StreamBuffered = TempFolder;

// No expected values are listed: the unbuffered stream is the reference for status, position, size
// and final bytes. In the first case 4 + 3 bytes are pending, the seek to 0 patches two of them,
// and one more byte at 7 fills the buffer. In the third, the write at 20 ends at 22, and stepping
// back 10 puts the last byte at 12, inside the gap.
TEST_F(StreamBuffered, SeeksInsideAndOutsideThePendingBytesMatchAnUnbufferedStream) {
  // The buffer holds 8 bytes, so most cases cross it.
  const WriteCase t_cases[] = {
      {"patch a length inside the buffer", {{'w', 0, 4}, {'w', 0, 3}, {'s', 0, 0}, {'w', 0, 2}, {'s', 7, 0}, {'w', 0, 1}}},
      {"patch before the buffer", {{'w', 0, 6}, {'w', 0, 6}, {'w', 0, 6}, {'s', 1, 0}, {'w', 0, 2}, {'e', 0, 0}, {'w', 0, 3}}},
      {"seek past the pending bytes and the file's end", {{'w', 0, 3}, {'s', 20, 0}, {'w', 0, 2}, {'r', -10, 0}, {'w', 0, 1}}},
      {"a write crossing the buffer from inside it", {{'w', 0, 5}, {'s', 2, 0}, {'w', 0, 10}, {'r', -3, 0}, {'w', 0, 2}}},
      {"writes of exactly the capacity", {{'w', 0, 8}, {'w', 0, 8}, {'r', -12, 0}, {'w', 0, 8}}},
      {"back into the buffer after a flush", {{'w', 0, 6}, {'f', 0, 0}, {'w', 0, 1}, {'s', 6, 0}, {'w', 0, 1}, {'s', 2, 0}, {'w', 0, 1}}},
      {"a relative seek before the start fails", {{'w', 0, 3}, {'r', -9, 0}, {'w', 0, 2}}},
  };
  // A case draws its writes from here one after another without wrapping. The longest uses 24
  // bytes; a new case must not write more than 64 in total.
  std::vector<uint8_t> t_bytes = Sequence(64);
  int t_case_index = 0;
  for (const WriteCase &t_case : t_cases) {
    SCOPED_TRACE(t_case.name);
    std::string t_names[2] = {PathOf(("plain" + std::to_string(t_case_index)).c_str()),
                              PathOf(("buffered" + std::to_string(t_case_index)).c_str())};
    t_case_index++;
    KyStream *t_streams[2];
    for (int i = 0; i < 2; i++) {
      int t_fd = open(t_names[i].c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
      ASSERT_GE(t_fd, 0);
      t_streams[i] = KyStreamCreateOnHandle(t_fd, false);
      ASSERT_NE(t_streams[i], nullptr);
    }
    // Only the second stream gets a buffer; index 0 stays unbuffered throughout.
    ASSERT_TRUE(KyStreamBufferWrites(t_streams[1], 8));
    uint8_t t_next = 0;
    for (const WriteStep &t_step : t_case.steps) {
      int t_status[2];
      for (int i = 0; i < 2; i++) {
        KyStream *t_stream = t_streams[i];
        switch (t_step.op) {
          case 'w':
            t_status[i] = KyStreamWrite(t_bytes.data() + t_next, 1, t_step.count, t_stream);
            break;
          case 's':
            t_status[i] = KyStreamSeekAbsolute(t_stream, t_step.at);
            break;
          case 'r':
            t_status[i] = KyStreamSeekRelative(t_stream, t_step.at);
            break;
          case 'e':
            t_status[i] = KyStreamSeekFromEnd(t_stream, t_step.at);
            break;
          default:
            t_status[i] = KyStreamFlushWrites(t_stream);
            break;
        }
      }
      // Advanced once both streams have taken the step, so they write the same bytes. Fresh bytes
      // for the next write make an overwritten place differ from what stood there.
      if (t_step.op == 'w') t_next = static_cast<uint8_t>(t_next + t_step.count);
      EXPECT_EQ(t_status[1], t_status[0]) << "step " << t_step.op << " " << t_step.at;
      // The position has to count bytes that are still pending, or the streams would disagree
      // right after a small write.
      EXPECT_EQ(KyStreamTell(t_streams[1]), KyStreamTell(t_streams[0])) << "after " << t_step.op << " " << t_step.at;
    }
    // Compared before the close, while bytes may still be pending, so the size must take them into
    // account.
    EXPECT_EQ(KyStreamGetSize(t_streams[1]), KyStreamGetSize(t_streams[0]));
    // Closing writes out what is still pending, so it has to come before the files are compared.
    for (int i = 0; i < 2; i++) EXPECT_EQ(KyStreamClose(t_streams[i]), kKyStreamDone);
    EXPECT_EQ(ReadFileBytes(t_names[1]), ReadFileBytes(t_names[0]));
  }
}

TEST_F(StreamBuffered, AFlushKeepsThePositionAndAReadSeesThePendingBytes) {
  std::string t_path = PathOf("pending.bin");
  int t_fd = open(t_path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(t_fd, 0);
  KyStream *t_stream = KyStreamCreateOnHandle(t_fd, false);
  ASSERT_NE(t_stream, nullptr);
  ASSERT_TRUE(KyStreamBufferWrites(t_stream, 16));
  std::vector<uint8_t> t_data = Sequence(10);
  ASSERT_EQ(KyStreamWrite(t_data.data(), 1, 10, t_stream), kKyStreamDone);
  // Position 4 lies inside the ten pending bytes, so a flush that left the stream at the end of
  // what it wrote would show 10.
  ASSERT_EQ(KyStreamSeekAbsolute(t_stream, 4), kKyStreamDone);
  ASSERT_EQ(KyStreamFlushWrites(t_stream), kKyStreamDone);
  EXPECT_EQ(KyStreamTell(t_stream), 4) << "the flush wrote all ten bytes but stays where the stream was";
  // Read through the path while the stream is still open, so the bytes must have come from the
  // flush and not from the close.
  EXPECT_EQ(ReadFileBytes(t_path), std::string(t_data.begin(), t_data.end()));
  // Puts two pending bytes at 4 and 5, which moves the stream to 6. The read below must therefore
  // start at 6 and end at 10.
  ASSERT_EQ(KyStreamWrite("xy", 1, 2, t_stream), kKyStreamDone);
  // The read takes the bytes after the pending ones, from the file.
  uint8_t t_buffer[4] = {};
  uint32_t t_count = 4;
  ASSERT_EQ(KyStreamRead(t_buffer, 1, t_count, t_stream), kKyStreamDone);
  EXPECT_EQ(memcmp(t_buffer, t_data.data() + 6, 4), 0);
  EXPECT_EQ(KyStreamTell(t_stream), 10);
  // Follows a read directly, without a seek, and must land at 10, extending the file to 11 bytes.
  ASSERT_EQ(KyStreamWrite("z", 1, 1, t_stream), kKyStreamDone);
  EXPECT_EQ(KyStreamTell(t_stream), 11);
  EXPECT_EQ(KyStreamClose(t_stream), kKyStreamDone);
  std::string t_expected(t_data.begin(), t_data.end());
  t_expected.replace(4, 2, "xy");
  EXPECT_EQ(ReadFileBytes(t_path), t_expected + "z");
}

TEST_F(StreamBuffered, PipesAndMemoryAreNotBuffered) {
  int t_pipe[2];
  ASSERT_EQ(pipe(t_pipe), 0);
  // The stream takes over the write end, which is why only the read end is closed by hand.
  KyStream *t_stream = KyStreamCreateOnHandle(t_pipe[1], true);
  EXPECT_FALSE(KyStreamBufferWrites(t_stream, 16));
  KyStreamClose(t_stream);
  close(t_pipe[0]);
  KyStream *t_growable = KyStreamCreateGrowable();
  EXPECT_FALSE(KyStreamBufferWrites(t_growable, 16));
  // With no buffer there is nothing to write out, and that counts as success.
  EXPECT_EQ(KyStreamFlushWrites(t_growable), kKyStreamDone);
  KyStreamClose(t_growable);
}

// Buffered bytes that cannot be written fail the flush, every later write
// and the close, so a save made through the stream cannot look done.
TEST(StreamBufferedFailure, AFailedWriteOfPendingBytesIsKeptUntilTheClose) {
  // The first round sees the failure at the flush and checks that the close repeats it. In the
  // second the close is the first to attempt the write, so it has to report the failure itself.
  for (bool t_flush_first : {true, false}) {
    SCOPED_TRACE(t_flush_first ? "flush, then close" : "close only");
    // On Linux this device accepts an open but fails writes with ENOSPC; where it does not exist
    // the test is skipped.
    int t_fd = open("/dev/full", O_WRONLY);
    if (t_fd < 0) GTEST_SKIP() << "no /dev/full";
    KyStream *t_stream = KyStreamCreateOnHandle(t_fd, false);
    ASSERT_NE(t_stream, nullptr);
    ASSERT_TRUE(KyStreamBufferWrites(t_stream, 64));
    ASSERT_EQ(KyStreamWrite("record", 1, 6, t_stream), kKyStreamDone) << "held, not yet written";
    if (t_flush_first) {
      if (Kyerrnolocation != nullptr) *Kyerrnolocation = 0;
      EXPECT_EQ(KyStreamFlushWrites(t_stream), kKyStreamError);
      EXPECT_EQ(LastStoredError(), ENOSPC);
      // These 4 bytes would fit beside the 6 pending ones in the 64-byte buffer, so the refusal
      // comes from the remembered failure and not from a new attempt at the device.
      EXPECT_EQ(KyStreamWrite("more", 1, 4, t_stream), kKyStreamError);
      EXPECT_EQ(KyStreamSeekAbsolute(t_stream, 0), kKyStreamError);
    }
    EXPECT_EQ(KyStreamClose(t_stream), kKyStreamError);
    EXPECT_EQ(t_stream, nullptr);
  }
}

// The reader stream owns the read end, and the fixture owns the raw write end. A test that closes
// the write end or gives it to a stream must set m_fds[1] to -1, or TearDown would close that
// number a second time.
class StreamPipe : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pipe(m_fds), 0);
    m_reader = KyStreamCreateOnHandle(m_fds[0], KyStreamHandleIsPipe(m_fds[0]));
    ASSERT_NE(m_reader, nullptr);
    ASSERT_TRUE(m_reader->pipe);
  }
  void TearDown() override {
    KyStreamClose(m_reader);
    if (m_fds[1] >= 0) close(m_fds[1]);
  }
  // Sends the text without its terminating zero. The assertion leaves only this helper when it
  // fails, so the calling test would run on.
  void Put(const char *p_text) { ASSERT_EQ(write(m_fds[1], p_text, strlen(p_text)), ssize_t(strlen(p_text))); }
  int m_fds[2] = {-1, -1};
  KyStream *m_reader = nullptr;
};

TEST_F(StreamPipe, ReadsTakeOnlyWhatThePipeHolds) {
  char t_buffer[16] = {};
  uint32_t t_count = 10;
  // The writer is still open, so a plain blocking read would wait here. The stream returns at once
  // with no items and without reporting the end.
  EXPECT_EQ(KyStreamRead(t_buffer, 1, t_count, m_reader), kKyStreamDone) << "an empty pipe is not the end";
  EXPECT_EQ(t_count, 0u);

  Put("hello");
  t_count = 10;
  EXPECT_EQ(KyStreamRead(t_buffer, 1, t_count, m_reader), kKyStreamDone);
  EXPECT_EQ(t_count, 5u);
  EXPECT_EQ(std::string(t_buffer, 5), "hello");

  Put("1234567");
  t_count = 10;
  // Seven bytes hold one item of 4. Unlike a callback stream, the pipe stream does not consume the
  // remaining three, so "567" is there for the next read.
  EXPECT_EQ(KyStreamRead(t_buffer, 4, t_count, m_reader), kKyStreamDone);
  EXPECT_EQ(t_count, 1u) << "whole items only; the rest stays in the pipe";
  EXPECT_EQ(std::string(t_buffer, 4), "1234");

  // The held byte goes in front of the three left in the pipe, which makes 4 of the 10 wanted,
  // still without an end status.
  ASSERT_EQ(KyStreamPutBack('X', m_reader), kKyStreamDone);
  t_count = 10;
  EXPECT_EQ(KyStreamRead(t_buffer, 1, t_count, m_reader), kKyStreamDone);
  EXPECT_EQ(t_count, 4u);
  EXPECT_EQ(std::string(t_buffer, 4), "X567");
  EXPECT_FALSE(KyStreamIsAtEnd(m_reader));
}

TEST_F(StreamPipe, AClosedWriterEndsTheDataAfterWhatIsLeft) {
  Put("ab");
  // Closes the only write end, so the pipe reports its end once the remaining byte is gone.
  close(m_fds[1]);
  m_fds[1] = -1;
  char t_buffer[8] = {};
  uint32_t t_count = 1;
  EXPECT_EQ(KyStreamRead(t_buffer, 1, t_count, m_reader), kKyStreamDone);
  EXPECT_EQ(t_count, 1u);
  ASSERT_EQ(KyStreamPutBack('P', m_reader), kKyStreamDone);
  t_count = 5;
  EXPECT_EQ(KyStreamRead(t_buffer, 1, t_count, m_reader), kKyStreamDone) << "a pipe delivers what it holds";
  EXPECT_EQ(t_count, 2u) << "the held byte and the last pipe byte still arrive";
  EXPECT_EQ(std::string(t_buffer, 2), "Pb");
  t_count = 5;
  EXPECT_EQ(KyStreamRead(t_buffer, 1, t_count, m_reader), kKyStreamEnd);
  EXPECT_EQ(t_count, 0u);
  EXPECT_TRUE(KyStreamIsAtEnd(m_reader));

  // Only the held byte is left when the writer has gone.
  ASSERT_EQ(KyStreamPutBack('Q', m_reader), kKyStreamDone);
  t_count = 3;
  // This read also comes up short, but no pipe byte arrives with the held one, so the status is
  // kKyStreamEnd, where the read of "Pb" answered kKyStreamDone.
  EXPECT_EQ(KyStreamRead(t_buffer, 1, t_count, m_reader), kKyStreamEnd);
  EXPECT_EQ(t_count, 1u);
  EXPECT_EQ(t_buffer[0], 'Q');
}

TEST_F(StreamPipe, WritingToAVanishedReaderIsAnErrorNotASignal) {
  // The writer stream now owns the write end, hence the -1 that keeps TearDown away from it.
  KyStream *t_writer = KyStreamCreateOnHandle(m_fds[1], true);
  m_fds[1] = -1;
  KyStreamClose(m_reader);
  // With the default action a SIGPIPE would end the test process. An ignored signal inherited from
  // the parent process would hide that, so the action is set explicitly and restored later.
  void (*t_previous)(int) = signal(SIGPIPE, SIG_DFL);
  KyErrnoStore(0);
  EXPECT_EQ(KyStreamWrite("abc", 1, 3, t_writer), kKyStreamError);
  EXPECT_EQ(LastStoredError(), EPIPE);
  signal(SIGPIPE, t_previous);
  KyStreamClose(t_writer);
}

// ---- mapped files ----------------------------------------------------------

using StreamMapped = TempFolder;

TEST_F(StreamMapped, ReadsTheViewFromTheStartOffset) {
  std::vector<uint8_t> t_data = Sequence(5000);
  int t_fd = WriteFile("mapped.bin", t_data);
  KyStream *t_stream = KyStreamCreateOnMappedFile(t_fd, 3);
  ASSERT_NE(t_stream, nullptr);
  EXPECT_NE(t_stream->mapping, nullptr);
  EXPECT_EQ(t_stream->flags, 0);
  EXPECT_FALSE(KyStreamIsInMemory(t_stream));
  // Positions count from the start of the file, not from the start offset, and the size below is
  // that of the whole file.
  EXPECT_EQ(KyStreamTell(t_stream), 3);
  EXPECT_EQ(KyStreamGetSize(t_stream), 5000);

  uint8_t t_buffer[8];
  uint32_t t_count = 2;
  ASSERT_EQ(KyStreamRead(t_buffer, 4, t_count, t_stream), kKyStreamDone);
  EXPECT_EQ(memcmp(t_buffer, t_data.data() + 3, 8), 0);
  EXPECT_EQ(KyStreamWrite("a", 1, 1, t_stream), kKyStreamError) << "a view is read-only";
  // The read covered bytes 3 to 10 and left the stream at 11; the put-back steps to 10.
  ASSERT_EQ(KyStreamPutBack(0, t_stream), kKyStreamDone);
  EXPECT_EQ(KyStreamTell(t_stream), 10);
  ASSERT_EQ(KyStreamSeekFromEnd(t_stream, -1), kKyStreamDone);
  t_count = 4;
  EXPECT_EQ(KyStreamRead(t_buffer, 1, t_count, t_stream), kKyStreamEnd);
  EXPECT_EQ(t_count, 1u);
  EXPECT_TRUE(KyStreamIsAtEnd(t_stream));
  KyStreamClose(t_stream);
  EXPECT_EQ(fcntl(t_fd, F_GETFD), -1);

  // A start offset beyond the file stands at its end.
  t_fd = open(PathOf("mapped.bin").c_str(), O_RDONLY);
  // 1 << 20 is 1048576, well past the 5000 bytes, and the position is brought back to 5000 instead
  // of the call failing.
  t_stream = KyStreamCreateOnMappedFile(t_fd, 1u << 20);
  ASSERT_NE(t_stream, nullptr);
  EXPECT_EQ(KyStreamTell(t_stream), 5000);
  KyStreamClose(t_stream);
}

TEST_F(StreamMapped, EmptyFilesAndNonFilesAreRefused) {
  int t_fd = WriteFile("empty.bin", {});
  // A mapping of length zero is not possible, so an empty file gets no stream. After a refusal the
  // caller must close the descriptor, while after a success the stream does.
  EXPECT_EQ(KyStreamCreateOnMappedFile(t_fd, 0), nullptr);
  EXPECT_NE(fcntl(t_fd, F_GETFD), -1) << "a refused descriptor stays the caller's";
  close(t_fd);
  int t_fds[2];
  ASSERT_EQ(pipe(t_fds), 0);
  EXPECT_EQ(KyStreamCreateOnMappedFile(t_fds[0], 0), nullptr);
  close(t_fds[0]);
  close(t_fds[1]);
}

}  // namespace
