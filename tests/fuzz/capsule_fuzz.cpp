// The capsule reader on arbitrary input. The first byte says how:
//   bit 0    set: the rest is an inflated stream, deflated here first so the
//            section layer is reached; clear: the rest is compressed input
//   bit 1    fed in chunks while incomplete (buffered mode), else whole
//   bits 2-4 how the callback reads each section
// With a known inflated stream every section handed over is checked against
// the stream: its header, the digest of everything before it, and the bytes
// read. Whatever the input, processing must end without a fault.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "builtins/digest.h"
#include "core/memory.h"
#include "core/stream.h"
#include "installer/capsule.h"
#include "installer/capsule_writer.h"

namespace {

void Check(bool p_condition) {
  if (!p_condition) abort();
}

uint32_t BigEndian32(const uint8_t *p_bytes) {
  return uint32_t(p_bytes[0]) << 24 | uint32_t(p_bytes[1]) << 16 | uint32_t(p_bytes[2]) << 8 | p_bytes[3];
}

struct Run {
  uint8_t pattern;
  const uint8_t *stream;  // the inflated stream when known, else null
  size_t stream_length;
  size_t offset;  // where the next section's header starts in it
  uint64_t total;
  uint32_t sections;
  KyMd5Context md5;  // over the stream up to hashed
  size_t hashed;
};

// Reads per the pattern; with a known stream checks what is read.
bool ReadSection(Run &x_run, KyStream *p_stream, uint32_t p_length, const uint8_t *p_expected) {
  uint8_t t_buffer[4096];
  uint32_t t_step = 1 + (x_run.pattern * 977u + x_run.sections * 31u) % sizeof(t_buffer);
  uint64_t t_done = 0;
  uint32_t t_limit = x_run.pattern % 3 == 0 ? p_length : p_length / 2;
  while (t_done < t_limit) {
    uint32_t t_count = t_step;
    int t_status = KyStreamRead(t_buffer, 1, t_count, p_stream);
    if (p_expected != nullptr) Check(memcmp(t_buffer, p_expected + t_done, t_count) == 0);
    t_done += t_count;
    if (t_status != kKyStreamDone || t_count < t_step) break;
    if ((x_run.pattern & 4) != 0 && KyStreamSeekRelative(p_stream, -1) == kKyStreamDone) {
      t_count = 1;
      KyStreamRead(t_buffer, 1, t_count, p_stream);
      if (p_expected != nullptr && t_count == 1) Check(t_buffer[0] == p_expected[t_done - 1]);
    }
    if ((x_run.pattern & 8) != 0) KyStreamSeekAbsolute(p_stream, static_cast<int64_t>(t_done + t_step));
    t_done = static_cast<uint64_t>(KyStreamTell(p_stream));
  }
  return true;
}

bool OnSection(void *p_data, const uint8_t p_digest[16], uint32_t p_type, uint32_t p_length, KyStream *p_stream) {
  Run &t_run = *static_cast<Run *>(p_data);
  // Keeps a bomb of declared lengths from running for ever.
  t_run.total += p_length;
  if (t_run.total > (8u << 20)) return false;
  const uint8_t *t_expected = nullptr;
  if (t_run.stream != nullptr) {
    Check(t_run.offset + 4 <= t_run.stream_length);
    const uint8_t *t_header = t_run.stream + t_run.offset;
    uint32_t t_word = BigEndian32(t_header);
    uint32_t t_type = (t_word >> 24) & 0x7F, t_length = t_word & 0xFFFFFF, t_size = 4;
    if ((t_word & 0x80000000u) != 0) {
      Check(t_run.offset + 8 <= t_run.stream_length);
      uint32_t t_extension = BigEndian32(t_header + 4);
      t_type |= (t_extension >> 8) << 7;
      t_length |= (t_extension & 0xFF) << 24;
      t_size = 8;
    }
    Check(t_type == p_type && t_length == p_length);
    uint8_t t_digest[16] = {0};
    KyMd5Update(t_run.md5, t_run.stream + t_run.hashed, static_cast<int32_t>(t_run.offset - t_run.hashed));
    t_run.hashed = t_run.offset;
    if (t_run.sections > 0) KyMd5FinalCopy(t_run.md5, t_digest);
    Check(memcmp(t_digest, p_digest, 16) == 0);
    uint64_t t_end = t_run.offset + t_size + ((uint64_t(t_length) + 3) & ~uint64_t(3));
    // Content the stream does not hold is read short, never invented.
    if (t_run.offset + t_size + uint64_t(t_length) <= t_run.stream_length) t_expected = t_header + t_size;
    t_run.offset = static_cast<size_t>(t_end < t_run.stream_length ? t_end : t_run.stream_length);
  }
  t_run.sections++;
  ReadSection(t_run, p_stream, p_length, t_expected);
  return (t_run.pattern & 16) == 0 || p_type != 5;
}

// Deflates the stream with the writer's finish (padding and four trailing
// bytes); false when that cannot be done.
bool Compress(const uint8_t *p_stream, size_t p_length, KyOwnedBlock<uint8_t> &r_capsule, uint32_t &r_length) {
  KyCapsuleWriter *t_writer = nullptr;
  if (!KyCapsuleWriterCreate(t_writer)) return false;
  bool t_done = KyCapsuleWriterAddRaw(t_writer, p_stream, static_cast<uint32_t>(p_length)) &&
                KyCapsuleWriterFinish(t_writer, 6, r_capsule, r_length);
  KyCapsuleWriterDestroy(t_writer);
  return t_done;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t p_size) {
  if (p_size < 1 || p_size > (1 << 16)) return 0;
  uint8_t t_mode = p_data[0];
  Run t_run = {static_cast<uint8_t>(t_mode >> 2), nullptr, 0, 0, 0, 0, {}, 0};
  KyMd5Init(t_run.md5);
  const uint8_t *t_input = p_data + 1;
  uint32_t t_length = static_cast<uint32_t>(p_size - 1);
  KyOwnedBlock<uint8_t> t_capsule;
  if ((t_mode & 1) != 0) {
    if (!Compress(t_input, t_length, t_capsule, t_length)) return 0;
    t_run.stream = p_data + 1;
    t_run.stream_length = p_size - 1;
    t_input = t_capsule.get();
  }
  KyCapsule *t_reader = nullptr;
  if (KyCapsuleOpen(OnSection, &t_run, t_reader)) {
    bool t_result = true;
    if ((t_mode & 2) == 0) {
      t_result = KyCapsuleAddBytes(t_reader, t_input, t_length, true) && KyCapsuleProcess(t_reader);
    } else {
      uint32_t t_chunk = 1 + t_mode * 37u;
      for (uint32_t t_at = 0; t_at < t_length && t_result; t_at += t_chunk) {
        uint32_t t_count = t_length - t_at < t_chunk ? t_length - t_at : t_chunk;
        t_result = KyCapsuleAddCopy(t_reader, t_input + t_at, t_count, t_at + t_count == t_length) &&
                   KyCapsuleProcess(t_reader);
      }
    }
    // A well-made capsule of whole sections reads cleanly to its end.
    if (t_run.stream != nullptr && t_result && t_run.total <= (8u << 20)) Check(t_run.offset == t_run.stream_length);
    KyCapsuleClose(t_reader);
  }
  t_capsule.reset();
  return 0;
}
