/*
 * Exercises the buffered reader and writer that carry saved objects over a KyStream. The tests
 * build a block of bytes, with the writer or by hand, and read it through a reader given a block
 * length, which limits what it may take from the stream. Records are walked by setting an anchor,
 * reading tag and length, and skipping to a distance from the anchor, which passes over unread
 * fields. Flush comes before the stream is used directly: the writer's sends out buffered bytes,
 * the reader's moves the stream to the block end.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/names.h"
#include "core/object_stream.h"

namespace {

typedef std::vector<uint8_t> Bytes;

// The buffer passes to the caller, who frees it with KyMemoryFree once the bytes are copied. No
// caller closes the stream after this.
Bytes TakeAll(KyStream *&x_stream) {
  void *t_bytes = nullptr;
  uint32_t t_length = 0;
  EXPECT_EQ(KyStreamTakeBuffer(x_stream, t_bytes, t_length), kKyStreamDone);
  Bytes t_result(static_cast<uint8_t *>(t_bytes), static_cast<uint8_t *>(t_bytes) + t_length);
  KyMemoryFree(t_bytes);
  return t_result;
}

// Runs a writer function on a fresh stream and returns what arrived there. p_status is the result
// the function should give, so failing writes can be tested too; the flush must succeed in either
// case.
Bytes Written(const std::function<int(KyObjectOutputStream &)> &p_writer, int p_status = kKyStreamDone) {
  KyStream *t_stream = KyStreamCreateGrowable();
  {
    KyObjectOutputStream t_writer(t_stream);
    EXPECT_EQ(p_writer(t_writer), p_status);
    // The writer's destructor does not flush, so without this line the buffered bytes would be
    // missing from the result.
    EXPECT_EQ(t_writer.flush(), kKyStreamDone);
  }
  return TakeAll(t_stream);
}

// Callers keep the bytes in a named vector until the stream is closed. Don't pass a temporary: the
// stream is built from a pointer and a length into that vector.
KyStream *Reader(const Bytes &p_bytes) {
  return KyStreamCreateOnMemory(
      KyStringSliceMake(reinterpret_cast<const char *>(p_bytes.data()), static_cast<uint32_t>(p_bytes.size())));
}

Bytes Join(std::initializer_list<Bytes> p_parts) {
  Bytes t_all;
  for (const Bytes &t_part : p_parts) t_all.insert(t_all.end(), t_part.begin(), t_part.end());
  return t_all;
}

class ObjectStream : public ::testing::Test {
 protected:
  // The table must exist before names are written or read, and a fatal failure here keeps the test
  // body from running.
  void SetUp() override { ASSERT_TRUE(KyNameTableInitialize()); }
  void TearDown() override { KyNameTableFinalize(); }
};

TEST_F(ObjectStream, RecordHeaders) {
  struct Case {
    uint32_t tag;
    uint32_t length;
    Bytes bytes;
  };
  // A tag up to 255 with a length up to 0x7FFFFF takes four bytes: the length in three, then the
  // tag. Otherwise the top bit is set and a second word follows, with length >> 23 in its high
  // byte and tag >> 8 in the rest. Tag 300 is 0x12C, so 0x2C ends the first word and 1 ends the
  // second; length 0x800000 leaves zeros in the first word and 0x01 at the start of the second.
  const Case t_cases[] = {
      {1, 10, {0x00, 0x00, 0x0A, 0x01}},
      {300, 5, {0x80, 0x00, 0x05, 0x2C, 0x00, 0x00, 0x00, 0x01}},
      {2, 0x800000, {0x80, 0x00, 0x00, 0x02, 0x01, 0x00, 0x00, 0x00}},
      {255, 0x7FFFFF, {0x7F, 0xFF, 0xFF, 0xFF}},
      {0, 0, {0x00, 0x00, 0x00, 0x00}},
      {0xFFFFFFFF, 0x7FFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const Case &t_case : t_cases) {
    Bytes t_bytes = Written([&](KyObjectOutputStream &w) { return w.writetag(t_case.tag, t_case.length); });
    EXPECT_EQ(t_bytes, t_case.bytes) << t_case.tag << "/" << t_case.length;
    KyStream *t_stream = Reader(t_bytes);
    KyObjectInputStream t_reader(t_stream, static_cast<uint32_t>(t_bytes.size()));
    uint32_t t_tag = 0, t_length = 0, t_header = 0;
    ASSERT_EQ(t_reader.readtag(t_tag, t_length, t_header), kKyStreamDone);
    EXPECT_EQ(t_tag, t_case.tag);
    EXPECT_EQ(t_length, t_case.length);
    EXPECT_EQ(t_header, t_case.bytes.size());
    // The reader is still alive when its stream closes, here and in other tests, so its destructor
    // must not need the stream.
    KyStreamClose(t_stream);
  }
  // Lengths have 31 bits: 0x80000000 >> 23 is 0x100, too big for its byte. The call fails before
  // buffering anything, so the flush that follows yields no bytes.
  EXPECT_EQ(Written([](KyObjectOutputStream &w) { return w.writetag(1, 0x80000000u); }, kKyStreamError), Bytes{});
}

TEST_F(ObjectStream, ValueEncodingsRoundTrip) {
  KyName *t_name = nullptr;
  ASSERT_TRUE(KyNameCreateWithCString("Card", t_name));
  KyColor t_color = {0, 0x0102, 0x0304, 0x0506, 0};
  Bytes t_bytes = Written([&](KyObjectOutputStream &w) {
    // The chain stops at the first failure and returns that status. It relies on kKyStreamDone
    // being 0, as do the bare zeros in the expectations below.
    int t_status = w.writeu8(0xAB);
    if (t_status == 0) t_status = w.writeu16(0xCDEF);
    if (t_status == 0) t_status = w.writeu32(0x01020304);
    // The low word is the first argument but the high word goes out first, so the bytes read 11 22
    // 33 44 55 66 77 88.
    if (t_status == 0) t_status = w.writeu64(0x55667788, 0x11223344);
    if (t_status == 0) t_status = w.writefloat(1.0f);
    // Only red, green and blue are stored, two bytes each. The pixel field stays out of the file,
    // and reading leaves the caller's 0xFEED in place.
    if (t_status == 0) t_status = w.writecolor(t_color);
    if (t_status == 0) t_status = w.writecstring("ab");
    // A null string and an empty one both become a single zero byte, so the reader cannot tell
    // them apart and returns null for both.
    if (t_status == 0) t_status = w.writecstring(nullptr);
    if (t_status == 0) t_status = w.writecstring("");
    if (t_status == 0) t_status = w.writename(t_name);
    if (t_status == 0) t_status = w.writename(nullptr);
    return t_status;
  });
  const Bytes t_expected = {0xAB, 0xCD, 0xEF, 0x01, 0x02, 0x03, 0x04, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66,
                            0x77, 0x88, 0x3F, 0x80, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 'a',
                            'b',  0x00, 0x00, 0x00, 'C',  'a',  'r',  'd',  0x00, 0x00};
  EXPECT_EQ(t_bytes, t_expected);

  KyStream *t_stream = Reader(t_bytes);
  KyObjectInputStream t_reader(t_stream, static_cast<uint32_t>(t_bytes.size()));
  uint8_t t_u8;
  uint16_t t_u16;
  uint32_t t_u32, t_low, t_high;
  float t_float;
  KyColor t_read_color = {0xFEED, 0, 0, 0, 9};
  char *t_ab, *t_null, *t_empty;
  KyName *t_read_name = nullptr, *t_read_empty = nullptr;
  ASSERT_EQ(t_reader.readu8(t_u8), 0);
  ASSERT_EQ(t_reader.readu16(t_u16), 0);
  ASSERT_EQ(t_reader.readu32(t_u32), 0);
  ASSERT_EQ(t_reader.readu64(t_low, t_high), 0);
  ASSERT_EQ(t_reader.readfloat(t_float), 0);
  ASSERT_EQ(t_reader.readcolor(t_read_color), 0);
  ASSERT_EQ(t_reader.readcstring(t_ab), 0);
  ASSERT_EQ(t_reader.readcstring(t_null), 0);
  ASSERT_EQ(t_reader.readcstring(t_empty), 0);
  ASSERT_EQ(t_reader.readname(t_read_name), 0);
  ASSERT_EQ(t_reader.readname(t_read_empty), 0);
  EXPECT_EQ(t_u8, 0xAB);
  EXPECT_EQ(t_u16, 0xCDEF);
  EXPECT_EQ(t_u32, 0x01020304u);
  EXPECT_EQ(t_low, 0x55667788u);
  EXPECT_EQ(t_high, 0x11223344u);
  EXPECT_EQ(t_float, 1.0f);
  EXPECT_EQ(t_read_color.red, 0x0102);
  EXPECT_EQ(t_read_color.blue, 0x0506);
  EXPECT_EQ(t_read_color.pixel, 0xFEEDu);
  EXPECT_STREQ(t_ab, "ab");
  EXPECT_EQ(t_null, nullptr);
  EXPECT_EQ(t_empty, nullptr) << "the empty string reads back as null";
  // Names are unique in the table, so reading "Card" gives the same pointer, not just equal text.
  // The reader still hands out a reference of its own, hence the separate releases below.
  EXPECT_EQ(t_read_name, t_name);
  // Unlike strings, a null name comes back as the empty name, not as null, and it has to be
  // released as well.
  ASSERT_NE(t_read_empty, nullptr);
  EXPECT_TRUE(KyNameIsEmpty(t_read_empty));
  uint8_t t_more;
  // The block is 36 bytes long and now used up; reading on reports the end, not an error.
  EXPECT_EQ(t_reader.readu8(t_more), kKyStreamEnd);
  int16_t t_signed;
  Bytes t_minus = {0xFF, 0xFE};
  KyStream *t_second = Reader(t_minus);
  KyObjectInputStream t_signed_reader(t_second, 2);
  ASSERT_EQ(t_signed_reader.readi16(t_signed), 0);
  EXPECT_EQ(t_signed, -2);
  KyStreamClose(t_second);

  // Only this string needs freeing, as the other two came back null.
  KyMemoryFree(t_ab);
  KyNameRelease(t_read_name);
  KyNameRelease(t_read_empty);
  KyNameRelease(t_name);
  KyStreamClose(t_stream);
}

// A saved block: the script, records of known and unknown tags, the closing
// zero byte; the next object's bytes follow and must stay untouched.
Bytes SampleBlock(uint32_t &r_records_length) {
  // The records take 10, 7, 20008 and 8 bytes with their headers, 20033 in all. With five bytes of
  // script and the closing zero the block is 20039 bytes long.
  Bytes t_records = Written([](KyObjectOutputStream &w) {
    int t_status = w.writetag(1, 6);  // known: u16, plus 4 bytes a newer version added
    if (t_status == 0) t_status = w.writeu16(0x1234);
    if (t_status == 0) t_status = w.writeu32(0xDEADBEEF);
    if (t_status == 0) t_status = w.writetag(99, 3);  // unknown
    if (t_status == 0) t_status = w.write("xyz", 3);
    if (t_status == 0) t_status = w.writetag(300, 20000);  // unknown, long form, across refills
    for (int i = 0; t_status == 0 && i < 20000; i++) t_status = w.writeu8(static_cast<uint8_t>(i));
    if (t_status == 0) t_status = w.writetag(2, 4);  // known: u32
    if (t_status == 0) t_status = w.writeu32(0xCAFEF00D);
    return t_status;
  });
  r_records_length = static_cast<uint32_t>(t_records.size());
  return Join({{'o', 'n', ' ', 'x', 0}, t_records, {0}});
}

TEST_F(ObjectStream, UnknownRecordsAreSkippedAndTheStreamStopsAtTheBlockEnd) {
  uint32_t t_records_length;
  Bytes t_block = SampleBlock(t_records_length);
  Bytes t_file = Join({t_block, {'N', 'E', 'X', 'T'}});
  KyStream *t_stream = Reader(t_file);
  // Held by pointer so that the reader can be destroyed before the test goes on with the bare
  // stream.
  std::unique_ptr<KyObjectInputStream> t_reader(
      new KyObjectInputStream(t_stream, static_cast<uint32_t>(t_block.size())));
  char *t_script = nullptr;
  ASSERT_EQ(t_reader->readcstring(t_script), 0);
  EXPECT_STREQ(t_script, "on x");
  KyMemoryFree(t_script);

  uint16_t t_known16 = 0;
  uint32_t t_known32 = 0;
  std::vector<uint32_t> t_tags;
  uint32_t t_consumed = 0;
  // The loop ends by counted bytes, not by the closing zero, because a record may itself begin
  // with a zero byte: a short header's first byte is the top of its length.
  while (t_consumed < t_records_length) {
    uint32_t t_tag, t_length, t_header;
    // Set before the header is read, so the skip below has to add the header's size. For the first
    // record the reads stop 6 bytes past the anchor, 4 of header and 2 of value, and skip(10)
    // passes the 4 extra bytes.
    ASSERT_EQ(t_reader->setanchor(), 0);
    ASSERT_EQ(t_reader->readtag(t_tag, t_length, t_header), 0);
    if (t_tag == 1) {
      ASSERT_EQ(t_reader->readu16(t_known16), 0);
    }
    if (t_tag == 2) {
      ASSERT_EQ(t_reader->readu32(t_known32), 0);
    }
    // The anchor is the record's start, so the header counts too.
    ASSERT_EQ(t_reader->skip(t_header + t_length), 0) << "tag " << t_tag;
    t_tags.push_back(t_tag);
    t_consumed += t_header + t_length;
  }
  EXPECT_EQ(t_tags, (std::vector<uint32_t>{1, 99, 300, 2}));
  EXPECT_EQ(t_known16, 0x1234);
  EXPECT_EQ(t_known32, 0xCAFEF00Du);
  // Starts as 0xFF so that a read which stored nothing would not pass for the closing zero.
  uint8_t t_closing = 0xFF;
  ASSERT_EQ(t_reader->readu8(t_closing), 0);
  EXPECT_EQ(t_closing, 0);
  ASSERT_EQ(t_reader->flush(), 0);
  t_reader.reset();
  // The reader fetches in large buffers but not past its block, so the next object's bytes are
  // still in the stream.
  EXPECT_EQ(KyStreamTell(t_stream), int64_t(t_block.size()));
  char t_next[4];
  uint32_t t_count = 4;
  ASSERT_EQ(KyStreamRead(t_next, 1, t_count, t_stream), kKyStreamDone);
  EXPECT_EQ(std::string(t_next, 4), "NEXT");
  KyStreamClose(t_stream);
}

TEST_F(ObjectStream, SkipRulesAndEmptyBlocks) {
  Bytes t_data(64, 7);
  KyStream *t_stream = Reader(t_data);
  {
    KyObjectInputStream t_empty(t_stream, 0);
    uint8_t t_byte;
    EXPECT_EQ(t_empty.readu8(t_byte), kKyStreamEnd);
    EXPECT_EQ(t_empty.flush(), kKyStreamDone);
  }
  EXPECT_EQ(KyStreamTell(t_stream), 0) << "an empty block fetches nothing";

  KyObjectInputStream t_reader(t_stream, 32);
  ASSERT_EQ(t_reader.setanchor(), 0);
  uint32_t t_word;
  ASSERT_EQ(t_reader.readu32(t_word), 0);
  // Skip takes a distance from the anchor, not from the current position. Four bytes have been
  // read since the anchor, so 3 would mean going back, which is refused, while 4 moves nothing.
  EXPECT_EQ(t_reader.skip(3), kKyStreamError) << "already past";
  EXPECT_EQ(t_reader.skip(4), kKyStreamDone) << "exactly here";
  ASSERT_EQ(t_reader.readu32(t_word), 0);
  EXPECT_EQ(t_reader.skip(10), kKyStreamDone);
  ASSERT_EQ(t_reader.setanchor(), 0);
  // The anchor is at 10 here. Added in 32 bits, 10 + 0xFFFFFFFF wraps to 9 and would look like a
  // step backwards; the expected answer is the end of the block.
  EXPECT_EQ(t_reader.skip(0xFFFFFFFFu), kKyStreamEnd) << "beyond the block";
  // The target is 10 + 1 = 11, but the reader already stands at 32.
  EXPECT_EQ(t_reader.skip(1), kKyStreamError) << "the failed skip still moved to the block end";
  EXPECT_EQ(t_reader.flush(), kKyStreamDone);
  EXPECT_EQ(KyStreamTell(t_stream), 32) << "never beyond the block";
  KyStreamClose(t_stream);
}

TEST_F(ObjectStream, RecordsClaimingMoreThanTheBlockHoldsStopAtItsEnd) {
  // A record header that claims 1000 bytes in a block of 12, then what
  // belongs to the next object.
  Bytes t_file = {0x00, 0x03, 0xE8, 0x05, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'N', 'X'};
  KyStream *t_stream = Reader(t_file);
  KyObjectInputStream t_reader(t_stream, 12);
  uint32_t t_tag, t_length, t_header;
  ASSERT_EQ(t_reader.setanchor(), 0);
  // The length bytes 00 03 E8 make 1000, and readtag passes the claim on unchecked. The block's
  // limit, not the header, stops the reads that follow.
  ASSERT_EQ(t_reader.readtag(t_tag, t_length, t_header), 0);
  EXPECT_EQ(t_length, 1000u);
  char *t_text = nullptr;
  // The search for the NUL uses up the eight letters and must not go on into the next object; no
  // partial string is returned.
  EXPECT_EQ(t_reader.readcstring(t_text), kKyStreamEnd) << "no NUL inside the block";
  EXPECT_EQ(t_text, nullptr);
  EXPECT_EQ(t_reader.skip(t_length), kKyStreamEnd);
  EXPECT_EQ(t_reader.flush(), kKyStreamDone);
  EXPECT_EQ(KyStreamTell(t_stream), 12);
  KyStreamClose(t_stream);

  // A block longer than the stream itself.
  Bytes t_short = {1, 2, 3};
  t_stream = Reader(t_short);
  KyObjectInputStream t_long(t_stream, 0xFFFFFFFFu);
  uint32_t t_word;
  EXPECT_EQ(t_long.readu32(t_word), kKyStreamEnd);
  // The claimed block end cannot be reached, and flush still reports success, with the stream left
  // at its own end.
  EXPECT_EQ(t_long.flush(), kKyStreamDone);
  EXPECT_EQ(KyStreamTell(t_stream), 3);
  KyStreamClose(t_stream);
}

// A stream that can move only backwards (as the capsule's sections can), so
// the reader's flush must read its way to the end of the block.
struct Forward {
  Bytes bytes;
  size_t position = 0;
};

// At the end of the data this reports success with zero bytes delivered, so the caller has to
// notice the end from the count.
int ForwardRead(void *p_context, void *r_destination, size_t p_count, size_t &r_delivered) {
  Forward *t_source = static_cast<Forward *>(p_context);
  size_t t_left = t_source->bytes.size() - t_source->position;
  size_t t_count = p_count < t_left ? p_count : t_left;
  memcpy(r_destination, t_source->bytes.data() + t_source->position, t_count);
  t_source->position += t_count;
  r_delivered = t_count;
  return kKyStreamDone;
}

int64_t ForwardTell(void *p_context) { return static_cast<int64_t>(static_cast<Forward *>(p_context)->position); }

// Refusing zero and forward offsets closes the short way to the block end.
int ForwardSeekRelative(void *, int64_t p_offset) { return p_offset < 0 ? kKyStreamDone : kKyStreamError; }

TEST_F(ObjectStream, FlushWithBufferedBytesLeavesTheStreamAtTheBlockEnd) {
  Bytes t_file(40004, 0x5A);
  for (size_t i = 0; i < t_file.size(); i++) t_file[i] = static_cast<uint8_t>(i);
  const KyStreamCallbacks t_table = {ForwardRead, ForwardTell, nullptr, ForwardSeekRelative};
  for (int t_kind = 0; t_kind < 2; t_kind++) {
    Forward t_source;
    t_source.bytes = t_file;
    // t_source is declared before the stream because the callbacks use it by pointer for as long
    // as the stream lives.
    KyStream *t_stream = t_kind == 0 ? Reader(t_file) : KyStreamCreateOnCallbacks(&t_table, &t_source);
    KyObjectInputStream t_reader(t_stream, 40000);
    std::vector<uint8_t> t_first(16384 - 5);
    ASSERT_EQ(t_reader.read(t_first.data(), static_cast<uint32_t>(t_first.size())), 0);
    EXPECT_EQ(t_first[100], 100);
    EXPECT_EQ(KyStreamTell(t_stream), 16384) << "one buffer fetched, 5 of it unread";
    // The stream is already 5 bytes ahead of the reader, so 40000 - 16384 = 23616 bytes remain to
    // be passed. Counting from the reader's own position, 16379, would add those 5 again and
    // overshoot the block.
    ASSERT_EQ(t_reader.flush(), 0);
    EXPECT_EQ(KyStreamTell(t_stream), 40000) << (t_kind == 0 ? "memory" : "forward-only callbacks");
    uint8_t t_byte;
    EXPECT_EQ(t_reader.readu8(t_byte), kKyStreamEnd);
    KyStreamClose(t_stream);
  }
}

TEST_F(ObjectStream, ManyRecordsAcrossRefillsKeepTheirAnchors) {
  // Records of varying sizes, so headers and fields straddle the 16 KB
  // refills and anchors go negative.
  std::vector<uint32_t> t_lengths;
  // Lengths run from 4 to 64; the minimum of 4 leaves room for the index that each record starts
  // with.
  for (uint32_t i = 0; i < 3000; i++) t_lengths.push_back(4 + (i * 37) % 61);
  Bytes t_block = Written([&](KyObjectOutputStream &w) {
    for (uint32_t i = 0; i < t_lengths.size(); i++) {
      // Even records get tags below 256 and four-byte headers, odd ones tags above 1000 and
      // eight-byte headers, so the two forms alternate.
      int t_status = w.writetag(i % 2 == 0 ? i % 256 : 1000 + i, t_lengths[i]);
      if (t_status == 0) t_status = w.writeu32(i);
      for (uint32_t j = 4; t_status == 0 && j < t_lengths[i]; j++) t_status = w.writeu8(0xEE);
      if (t_status != 0) return t_status;
    }
    return w.writeu8(0);
  });
  // The writer's bytes must fill more than three buffers, or the test would cross too few refills
  // to prove much.
  ASSERT_GT(t_block.size(), 3u * kKyObjectStreamBufferSize);
  Bytes t_file = Join({t_block, {'Z'}});
  KyStream *t_stream = Reader(t_file);
  KyObjectInputStream t_reader(t_stream, static_cast<uint32_t>(t_block.size()));
  for (uint32_t i = 0; i < t_lengths.size(); i++) {
    uint32_t t_tag, t_length, t_header, t_value;
    ASSERT_EQ(t_reader.readtag(t_tag, t_length, t_header), 0) << i;
    // Set after the header this time, so the skip below takes the length alone. Both placements
    // work as long as anchor and distance agree.
    ASSERT_EQ(t_reader.setanchor(), 0);
    ASSERT_EQ(t_tag, i % 2 == 0 ? i % 256 : 1000 + i);
    ASSERT_EQ(t_length, t_lengths[i]);
    ASSERT_EQ(t_reader.readu32(t_value), 0);
    ASSERT_EQ(t_value, i);
    ASSERT_EQ(t_reader.skip(t_length), 0) << i;
  }
  uint8_t t_closing;
  ASSERT_EQ(t_reader.readu8(t_closing), 0);
  EXPECT_EQ(t_closing, 0);
  EXPECT_EQ(t_reader.flush(), 0);
  EXPECT_EQ(KyStreamTell(t_stream), int64_t(t_block.size()));
  KyStreamClose(t_stream);
}

TEST_F(ObjectStream, CStringsAcrossRefills) {
  std::string t_long(20000, 'q');
  // The leading x puts the string at offset 1, and its 20000 characters are more than one
  // 16384-byte buffer holds, so the text has to be gathered across a refill. The short string
  // after it shows that reading resumes right behind the NUL.
  Bytes t_block = Join({{'x'}, Bytes(t_long.begin(), t_long.end()), {0}, {'y', 0}});
  KyStream *t_stream = Reader(t_block);
  KyObjectInputStream t_reader(t_stream, static_cast<uint32_t>(t_block.size()));
  uint8_t t_byte;
  char *t_text = nullptr;
  ASSERT_EQ(t_reader.readu8(t_byte), 0);
  ASSERT_EQ(t_reader.readcstring(t_text), 0);
  ASSERT_NE(t_text, nullptr);
  EXPECT_EQ(std::string(t_text), t_long);
  KyMemoryFree(t_text);
  ASSERT_EQ(t_reader.readcstring(t_text), 0);
  EXPECT_STREQ(t_text, "y");
  KyMemoryFree(t_text);
  KyStreamClose(t_stream);
}

TEST_F(ObjectStream, WriterFlushesFullBuffersAndLosesWhatWasNeverFlushed) {
  KyStream *t_stream = KyStreamCreateGrowable();
  Bytes t_data(40000);
  for (size_t i = 0; i < t_data.size(); i++) t_data[i] = static_cast<uint8_t>(i * 3);
  {
    KyObjectOutputStream t_writer(t_stream);
    ASSERT_EQ(t_writer.write(t_data.data(), 20000), 0);
    // Of 20000 bytes, 16384 went out and 3616 wait. The next 20000 complete a second buffer, 32768
    // in total, and leave 7232 for the flush. These figures, like those in the flush test above,
    // follow the buffer size and change with it.
    EXPECT_EQ(KyStreamGetLength(t_stream), 16384u) << "one full buffer went out";
    ASSERT_EQ(t_writer.write(t_data.data() + 20000, 20000), 0);
    EXPECT_EQ(KyStreamGetLength(t_stream), 32768u);
    ASSERT_EQ(t_writer.flush(), 0);
    EXPECT_EQ(KyStreamGetLength(t_stream), 40000u);
    // These four bytes stay in the buffer and vanish with the writer, so the stream must still
    // equal t_data exactly.
    ASSERT_EQ(t_writer.writeu32(7), 0);
  }  // destroyed without a flush
  EXPECT_EQ(TakeAll(t_stream), t_data);

  // A stream that refuses writes: the error comes back from the flush.
  Bytes t_nothing(4);
  KyStream *t_memory = Reader(t_nothing);
  KyObjectOutputStream t_writer(t_memory);
  // The byte only reaches the buffer, so this succeeds even though the stream takes no writes.
  // Code that skips the flush's status would miss the failure.
  ASSERT_EQ(t_writer.writeu8(1), 0);
  EXPECT_EQ(t_writer.flush(), kKyStreamError);
  KyStreamClose(t_memory);
}

}  // namespace
