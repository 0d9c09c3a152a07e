// read and write.
#include <errno.h>
#include <math.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "builtins/io_commands.h"
#include "core/engine_start.h"
#include "core/error_add.h"
#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/globals.h"
#include "core/memory.h"
#include "core/number_text.h"
#include "core/stream.h"
#include "core/typed_io.h"
#include "core/variable.h"
#include "script/cursor.h"
#include "script/keywords.h"
#include "services/open_files.h"
#include "services/processes.h"
#include "services/sockets.h"
#include "builtins/socket_commands.h"
#include "core/cstring.h"

namespace {

// These texts go into the result for the script to look at, so a stream that is not open or a
// transfer that fails does not by itself stop the script. Failed evaluations go through
// KyExecErrorAdd instead.
const char kNotOpenForRead[] = "file is not open for read";
const char kProcessNotOpenForRead[] = "process is not open for read";
const char kNotOpenForWrite[] = "file is not open for write";
const char kProcessNotOpenForWrite[] = "process is not open for write";
const char kSeekFailed[] = "error seeking in file";
const char kReadFailed[] = "error reading file";
const char kWriteFailed[] = "error writing file";

// The statuses of a read.
enum ReadStatus : int {
  // The four statuses from 0 up end a read, and KyRead::exec turns them into the result: empty,
  // "error reading file", "eof" or "timed out". kReadGoOn stays inside the reading loops, which
  // ask the source again when they get it.
  kReadDone = 0,
  kReadError = 2,
  kReadEnd = 3,
  kReadTimedOut = 4,
  kReadGoOn = -1,  // a wait passed; ask again
};

// Without a time-out clause: effectively for ever, before the bound.
constexpr double kNoTimeout = 4294967295.0;
// One wait for a slow source.
constexpr double kWaitStep = 0.25;
// Bulk reads (to the end, counted, blocks of a regular file).
constexpr uint32_t kBlockSize = 65536;
// A byte-at-a-time read looks at the clock this often.
constexpr uint32_t kBytesBetweenLooks = 4096;

// The monotonic clock keeps a time-out right when the system's date or time is changed during a
// wait. The value has no meaning of its own; two calls are subtracted or compared.
double Now() {
  struct timespec t_now;
  clock_gettime(CLOCK_MONOTONIC, &t_now);
  return double(t_now.tv_sec) + double(t_now.tv_nsec) / 1e9;
}

bool IsWhiteSpace(uint8_t p_byte) {
  return p_byte == ' ' || p_byte == '\t' || p_byte == '\n' || p_byte == '\v' || p_byte == '\f' || p_byte == '\r';
}

// The bytes one item of a counted read takes.
uint32_t UnitSize(KyIoUnit p_unit) {
  // Characters and one-byte integers fall to the default of 1, and so does a unit not listed here.
  // ReadUnits and EncodeNumbers both take their sizes from this table, so what write puts out can
  // be read back with the same unit.
  switch (p_unit) {
    case kKyIoUnitInt2:
    case kKyIoUnitUInt2:
      return 2;
    case kKyIoUnitInt4:
    case kKyIoUnitUInt4:
    case kKyIoUnitReal4:
      return 4;
    case kKyIoUnitInt8:
    case kKyIoUnitUInt8:
    case kKyIoUnitReal8:
      return 8;
    default:
      return 1;
  }
}

// The first byte ends up highest: 01 02 gives 258. The value is unsigned, and the caller's cast
// brings back the sign: FF FE gives 65534, which ReadUnits casts to int16_t for -2.
uint64_t BigEndian(const uint8_t *p_bytes, uint32_t p_size) {
  uint64_t t_value = 0;
  for (uint32_t i = 0; i < p_size; i++) t_value = (t_value << 8) | p_bytes[i];
  return t_value;
}

// A growing buffer of read bytes, handed to the context at the end.
struct ReadBuffer {
  // Owns the block until giveto hands it over. length never exceeds capacity, and the bytes from
  // length up to capacity are room that readers fill directly before they raise length.
  KyOwnedBlock<char[]> bytes;
  uint32_t length = 0;
  uint32_t capacity = 0;
  // Makes room for p_more bytes after length without changing length. It may move the block, so a
  // pointer into bytes has to be taken after this call.
  bool reserve(uint32_t p_more) {
    if (p_more <= capacity - length) return true;
    // Refuses a total that does not fit in 32 bits. Past this test length + p_more is at most
    // UINT32_MAX, so the clamp further down still leaves enough room.
    if (p_more > UINT32_MAX - length) return false;
    // Doubling keeps the number of reallocations low when bytes come one at a time. With a
    // capacity of 512, a length of 500 and 600 more wanted, it tries 1024, which is less than
    // 1100, and settles on 2048. The sum is done in 64 bits so that doubling cannot wrap.
    uint64_t t_new = capacity < 512 ? 512 : uint64_t(capacity) * 2;
    while (t_new < uint64_t(length) + p_more) t_new *= 2;
    if (t_new > UINT32_MAX) t_new = UINT32_MAX;
    char *t_bytes;
    // bytes still owns the old block during the call, and capacity is not touched yet, so a
    // failure leaves the fields describing what was read so far.
    if (!KyMemoryReallocate(bytes.get(), static_cast<size_t>(t_new), t_bytes)) return false;
    // The reallocation freed the old block.
    (void)bytes.release();
    bytes.reset(t_bytes);
    capacity = static_cast<uint32_t>(t_new);
    return true;
  }
  bool append(const uint8_t *p_bytes, uint32_t p_count) {
    if (!reserve(p_count)) return false;
    KyMemoryCopy(bytes.get() + length, p_bytes, p_count);
    length += p_count;
    return true;
  }
  // The byte-at-a-time loops come through here, so reserve is called just when the block is full.
  bool append(uint8_t p_byte) {
    if (length == capacity && !reserve(1)) return false;
    bytes[length++] = static_cast<char>(p_byte);
    return true;
  }
  // The context takes over the block, and the buffer is left empty, so its destructor has nothing
  // to free. When nothing was ever reserved, the context gets a null pointer with length 0.
  void giveto(KyEvalContext &x_context) {
    x_context.grabbuffer(bytes.release(), length);
    length = capacity = 0;
  }
};

// Where a read takes its bytes, and its waits for a slow source.
class ReadSource {
 public:
  // Settles for the life of the object how bytes are taken: in place from memory, in blocks from a
  // regular file, or one at a time from the rest. No byte is read here, so an exec that fails
  // before the first step has taken nothing from the stream.
  ReadSource(KyStream *p_stream, bool p_process, uint16_t p_row, double p_timeout, uint16_t p_line,
             uint16_t p_column)
      : m_stream(p_stream), m_process(p_process), m_row(p_row), m_remaining(p_timeout), m_line(p_line),
        m_column(p_column) {
    // Memory and regular files never wait, so they may be read ahead in
    // blocks and what was not used given back at the end; a pipe or a
    // device is read a byte at a time, so nothing past the terminator is
    // taken from it.
    // A mapped file is memory too: it has a start but no memory flag.
    m_memory = p_stream->start != nullptr &&
               (p_stream->flags & (kKyStreamFlagGrowable | kKyStreamFlagCallbacks)) == 0;
    // The test for memory comes first, so a stream with both a start and a handle is read in
    // place. A block source must be able to seek, because finish moves the position back over
    // unused bytes.
    m_blocks = !m_memory && p_stream->handle >= 0 && !p_stream->pipe && p_stream->regular;
    // A device that never runs dry (/dev/zero) never makes the read wait,
    // so the time-out is also held against the clock.
    m_deadline = !m_memory && !m_blocks && p_timeout < kNoTimeout ? Now() + p_timeout : 0;
  }
  // Covers the early error returns in KyRead::exec. After an explicit release this does nothing
  // more, since finish clears its own counts.
  ~ReadSource() { finish(); }
  // Gives back what was read ahead; the stream is the caller's again.
  void release() { finish(); }

  // 1 a byte, else the stream status of a short step (done: nothing yet).
  int next(uint8_t &r_byte) {
    // A memory source moves the stream's own position, so there is nothing to give back at the
    // end.
    if (m_memory) {
      uint8_t *t_end = m_stream->start + m_stream->length;
      if (m_stream->position >= t_end) return kKyStreamEnd;
      r_byte = *m_stream->position++;
      return 1;
    }
    if (m_blocks) {
      // fill runs once the block is used up. When it brings no bytes, m_last says why, and that
      // status goes to aftershort.
      if (m_at == m_filled && !fill()) return m_last;
      r_byte = m_block.get()[m_at++];
      return 1;
    }
    // The look at the clock costs a system call at worst, so it is made once in 4096 bytes. The
    // status returned here says "nothing yet", and aftershort then finds m_expired set and ends
    // the read as timed out.
    if (++m_since_look >= kBytesBetweenLooks && pastdeadline()) return kKyStreamDone;
    uint32_t t_count = 1;
    int t_status = KyStreamRead(&r_byte, 1, t_count, m_stream);
    // The count decides, not the status: a byte that came together with an end or an error is
    // still delivered, and the status is met again on the next step.
    if (t_count == 1) return 1;
    return t_status;
  }
  // The bytes of a memory source from its position on, read in place.
  bool inmemory() const { return m_memory; }
  KyStream *stream() const { return m_stream; }
  const uint8_t *memorystart() const { return m_stream->position; }
  const uint8_t *memoryend() const { return m_stream->start + m_stream->length; }
  void memoryadvance(uint32_t p_count) { m_stream->position += p_count; }
  // Takes back the byte the last call of next returned, and no more than that one. Memory and
  // blocks still hold it, so stepping back is enough; p_byte is needed for the third kind, whose
  // byte has already left the stream.
  void giveback(uint8_t p_byte) {
    if (m_memory)
      m_stream->position--;
    else if (m_blocks)
      m_at--;
    else
      KyStreamPutBack(p_byte, m_stream);
  }
  // Up to p_count bytes in bulk; the stream status of the call.
  int bulk(uint8_t *r_bytes, uint32_t &x_count) {
    // Bulk reads go past the block straight to the stream, so unused bytes must be given back
    // first or they would be skipped.
    finish();
    // Here the clock is looked at on each call, since one call may bring many bytes. An expired
    // deadline reports zero bytes, and aftershort turns that into the time-out.
    if (pastdeadline()) {
      x_count = 0;
      return kKyStreamDone;
    }
    return KyStreamRead(r_bytes, 1, x_count, m_stream);
  }
  // After a step that brought less than asked: the final status, or
  // kReadGoOn once a wait has passed.
  int aftershort(int p_stream_status, bool p_counted) {
    // The tests below depend on their order. The process table is brought up to date before the
    // row is looked at, a stream error wins over an end, and the time left is charged only when
    // the source may still bring more.
    if (m_process) KyProcessCheckFinished();
    // A failing read is an error, not the end of the data.
    if (p_stream_status == kKyStreamError) return kReadError;
    if (p_stream_status == kKyStreamEnd) return kReadEnd;
    // The row is checked against the count before it is used, since the table can change while the
    // read goes on. A process without a pid will write no more, so a dry pipe is then the end of
    // the data and not a reason to wait.
    if (m_process && (m_row >= Kyopenprocesscount || Kyopenprocesstable[m_row].pid == 0)) return kReadEnd;
    // Memory and regular files have nothing to wait for: a short step there is the end.
    if (m_memory || m_blocks) return kReadEnd;
    if (m_expired) return kReadTimedOut;
    // The whole step is charged before the wait and the unused part is paid back after it. A
    // silent source with 0.25 seconds left falls to 0 here: a counted read still waits that step,
    // while the other reads end at once because they stop at 0 and not below it.
    m_remaining -= kWaitStep;
    if (p_counted ? m_remaining < 0 : m_remaining <= 0) return kReadTimedOut;
    double t_start = Now();
    // A negative answer means the wait was broken off. The error is added here, where the position
    // of the command is known, and the loops pass kReadError up without adding another.
    if (KyProcessWaitReadable(m_stream->handle, kWaitStep) < 0) {
      KyExecErrorAdd(kKyErrorReadAborted, m_line, m_column);
      return kReadError;
    }
    // Data that came early does not use up the whole step.
    double t_used = Now() - t_start;
    // Data that comes after 0.05 seconds gives 0.20 back, so a source that trickles is charged for
    // the time really spent waiting.
    if (t_used < kWaitStep) m_remaining += kWaitStep - t_used;
    return kReadGoOn;
  }

 private:
  // Called when the block is used up, so finish has nothing to seek over here and just clears the
  // counts.
  bool fill() {
    finish();
    // The block is allocated at the first fill, so memory, pipes and bulk reads do without it.
    if (m_block == nullptr) {
      uint8_t *t_block;
      if (!KyMemoryAllocate(kBlockSize, t_block)) {
        m_last = kKyStreamError;
        return false;
      }
      m_block.reset(t_block);
    }
    uint32_t t_count = kBlockSize;
    m_last = KyStreamRead(m_block.get(), 1, t_count, m_stream);
    m_at = 0;
    m_filled = t_count;
    // Zero bytes is the one case after a read that counts as failure. Bytes that came together
    // with the end are handed out first, and the next fill meets the end with nothing left to
    // deliver.
    if (t_count == 0) return false;
    if (m_last == kKyStreamEnd) m_last = kKyStreamDone;
    return true;
  }
  // Whether a time-out was given and has passed; it then ends the read.
  bool pastdeadline() {
    // Starting the count again puts the next look 4096 bytes further on. m_expired is not cleared
    // once set, so aftershort sees the time-out even though it does not ask the clock itself.
    m_since_look = 0;
    if (m_deadline != 0 && Now() >= m_deadline) m_expired = true;
    return m_expired;
  }
  // Gives back the bytes read ahead.
  void finish() {
    // With 65536 bytes filled and 100 used, the stream moves back by 65436, so the next read
    // command starts at the first byte this one did not use. Clearing both counts makes a second
    // call harmless.
    if (m_blocks && m_at < m_filled) KyStreamSeekRelative(m_stream, -int64_t(m_filled - m_at));
    m_at = m_filled = 0;
  }

  // Borrowed from the table of open files or processes, or standard input; the source does not
  // close it.
  KyStream *m_stream;
  bool m_process;
  uint16_t m_row;
  // Seconds of waiting still allowed, counted down by aftershort. Time spent reading data that is
  // already there is not charged to it; m_deadline covers that.
  double m_remaining;
  uint16_t m_line;
  uint16_t m_column;
  bool m_memory = false;
  bool m_blocks = false;
  KyOwnedBlock<uint8_t> m_block;
  // m_at is the next unused byte and m_filled the end of the valid ones, so m_at <= m_filled, and
  // equal means the block is used up.
  uint32_t m_at = 0;
  uint32_t m_filled = 0;
  // The status of the last fill. next returns it when the fill brought nothing.
  int m_last = kKyStreamDone;
  double m_deadline = 0;  // 0: none
  bool m_expired = false;
  uint32_t m_since_look = 0;
};

// Reads to the end of the data.
int ReadToEnd(ReadSource &x_source, ReadBuffer &x_data) {
  // Returns an error, the end or a time-out, but not kReadDone: reaching the end is how this read
  // succeeds, so the script sees "eof" in the result along with the data.
  for (;;) {
    // The room is made first because the bytes are read directly into the tail of the buffer, and
    // its address is taken after the block may have moved.
    if (!x_data.reserve(kBlockSize)) return kReadError;
    uint32_t t_count = kBlockSize;
    int t_status = x_source.bulk(reinterpret_cast<uint8_t *>(x_data.bytes.get() + x_data.length), t_count);
    x_data.length += t_count;
    // A full block means more may be waiting, so the loop goes on without charging a wait. A short
    // count has already been added to length, so what came before a time-out is kept.
    if (t_count == kBlockSize && t_status == kKyStreamDone) continue;
    int t_outcome = x_source.aftershort(t_status, false);
    if (t_outcome != kReadGoOn) return t_outcome;
  }
}

// Whether the data ends with the terminator; a terminator's first LF also
// matches a CR.
bool EndsWith(const ReadBuffer &p_data, const KyStringSlice &p_terminator, bool p_cr_rule) {
  // Compares the tail of all the data read so far. With the CR rule, a terminator of LF followed
  // by "END" also matches data that ends in CR and "END", but a CR in place of a later LF does not
  // match.
  uint32_t t_length = p_terminator.length;
  if (p_data.length < t_length) return false;
  const char *t_tail = p_data.bytes.get() + p_data.length - t_length;
  for (uint32_t i = 0; i < t_length; i++) {
    char t_byte = t_tail[i];
    char t_want = p_terminator.chars[i];
    if (t_byte == t_want) continue;
    if (i == 0 && p_cr_rule && t_want == '\n' && t_byte == '\r') continue;
    return false;
  }
  return true;
}

// The same read over memory with a one-byte terminator, a run at a time.
int ReadCountedInMemory(ReadSource &x_source, ReadBuffer &x_data, uint32_t p_count, char p_terminator,
                        bool p_cr_rule) {
  // The CR rule matters here only for LF; with another terminator, such as the comma of items, a
  // CR is ordinary data.
  bool t_lines = p_cr_rule && p_terminator == '\n';
  while (p_count > 0) {
    const uint8_t *t_start = x_source.memorystart();
    const uint8_t *t_end = x_source.memoryend();
    size_t t_left = size_t(t_end - t_start);
    // Terminators were still wanted but the memory has run out, so this is the end and not a
    // finished read.
    if (t_left == 0) return kReadEnd;
    const uint8_t *t_hit = static_cast<const uint8_t *>(memchr(t_start, p_terminator, t_left));
    if (t_lines) {
      // A CR before the LF ends the line first.
      size_t t_span = t_hit != nullptr ? size_t(t_hit - t_start) : t_left;
      // The search for a CR stops at the LF already found, so a CR belonging to a later line is
      // left for its own turn. In "a", CR, "b", LF the CR is found first and ends a line of its
      // own.
      const uint8_t *t_cr = static_cast<const uint8_t *>(memchr(t_start, '\r', t_span));
      if (t_cr != nullptr) t_hit = t_cr;
    }
    // The last piece has no terminator. It is still delivered, together with the status of the
    // end.
    if (t_hit == nullptr) {
      if (!x_data.append(t_start, static_cast<uint32_t>(t_left))) return kReadError;
      x_source.memoryadvance(static_cast<uint32_t>(t_left));
      return kReadEnd;
    }
    uint32_t t_run = static_cast<uint32_t>(t_hit - t_start) + 1;
    if (!x_data.append(t_start, t_run)) return kReadError;
    x_source.memoryadvance(t_run);
    // A CR and LF pair counts as one terminator and is stored as a single LF: from "ab", CR, LF,
    // "cd" the data gets "ab" and LF, and the position moves on to the "c". A lone CR stays a CR
    // here.
    if (t_lines && *t_hit == '\r' && t_hit + 1 < t_end && t_hit[1] == '\n') {
      x_data.bytes[x_data.length - 1] = '\n';
      x_source.memoryadvance(1);
    }
    p_count--;
  }
  return kReadDone;
}

// The text read (p_cr_rule) and the byte-terminator read: up to p_count
// terminators, or words in word mode.
int ReadCounted(ReadSource &x_source, ReadBuffer &x_data, uint32_t p_count, const KyStringSlice &p_terminator,
                bool p_words, bool p_cr_rule) {
  // An empty terminator, or one that starts with the byte 4, has no place to stop at, so the read
  // goes to the end of the data. Word mode passes an empty terminator too, which is why p_words is
  // tested first.
  if (!p_words && (p_terminator.length == 0 || p_terminator.chars[0] == '\004'))
    return ReadToEnd(x_source, x_data);
  if (p_count == 0) return kReadDone;
  // A shortcut for memory, where memchr can search whole runs. Its outcome has to match that of
  // the loop below, so a change to the CR rule must be made in both.
  if (x_source.inmemory() && !p_words && p_terminator.length == 1)
    return ReadCountedInMemory(x_source, x_data, p_count, p_terminator.chars[0], p_cr_rule);
  bool t_in_word = false;
  bool t_exact_lf = p_cr_rule && p_terminator.length == 1 && p_terminator.chars[0] == '\n';
  // Comparing one byte with the terminator's last byte spares a full EndsWith for nearly all the
  // data. The CR gets its own test because it can stand for LF.
  char t_last = p_terminator.length > 0 ? p_terminator.chars[p_terminator.length - 1] : 0;
  for (;;) {
    uint8_t t_byte;
    int t_got = x_source.next(t_byte);
    // No byte came. aftershort decides whether that ends the read or whether a wait has passed and
    // the source should be asked again; what was collected so far stays in x_data.
    if (t_got != 1) {
      int t_outcome = x_source.aftershort(t_got, false);
      if (t_outcome != kReadGoOn) return t_outcome;
      continue;
    }
    if (!x_data.append(t_byte)) return kReadError;
    if (p_words) {
      // White space ends a word only after a byte that is not white space, so leading blanks and
      // runs of blanks do not count. All bytes are kept: two words from " ab  cd " give exactly
      // that text, including the blank that ended the second word.
      if (!IsWhiteSpace(t_byte)) {
        t_in_word = true;
      } else if (t_in_word) {
        t_in_word = false;
        if (--p_count == 0) return kReadDone;
      }
      continue;
    }
    bool t_candidate = t_byte == static_cast<uint8_t>(t_last) || (t_exact_lf && t_byte == '\r');
    if (!t_candidate || !EndsWith(x_data, p_terminator, p_cr_rule)) continue;
    // A CR may be the first half of a line end, so one byte beyond it is looked at. An LF is
    // joined with it into a single LF; another byte goes back to the source for the next read.
    if (t_exact_lf && t_byte == '\r') {
      uint8_t t_after;
      if (x_source.next(t_after) == 1) {
        if (t_after == '\n')
          x_data.bytes[x_data.length - 1] = '\n';
        else
          x_source.giveback(t_after);
      }
    }
    // The terminator itself stays at the end of the data the script gets.
    if (--p_count == 0) return kReadDone;
  }
}

// Reads count items of the unit and turns them into their text.
int ReadUnits(ReadSource &x_source, ReadBuffer &x_data, uint32_t p_count, KyIoUnit p_unit, KyEvalContext &x_context,
              bool &r_converted) {
  // False tells KyRead::exec that the raw bytes in x_data are the answer; true, that the text is
  // already in x_context. The early returns therefore leave it false.
  r_converted = false;
  uint32_t t_size = UnitSize(p_unit);
  uint64_t t_wanted64 = uint64_t(p_count) * t_size;
  // The product is taken in 64 bits: 600000000 items of 8 bytes make 4800000000, more than a
  // 32-bit length holds, and the read fails before taking a byte.
  if (t_wanted64 > UINT32_MAX - 1) return kReadError;
  uint32_t t_wanted = static_cast<uint32_t>(t_wanted64);
  int t_status = kReadDone;
  while (x_data.length < t_wanted) {
    // Room as the bytes come, not for a count no source may ever fill.
    uint32_t t_count = t_wanted - x_data.length;
    uint64_t t_remaining;
    uint32_t t_step = 1u << 20;
    // A file that is shorter than the count gets room for what it has left. At the very end one
    // byte is still asked for, so that the stream itself reports the end.
    if (KyStreamGetRemaining(x_source.stream(), t_remaining) && t_remaining < t_count)
      t_count = static_cast<uint32_t>(t_remaining > 0 ? t_remaining : 1);
    // A large count is approached in steps of at least 1 MB while the source delivers, and each
    // later step may fill the room that doubling has made. Reads that fit the present room skip
    // this.
    if (t_count > t_step && x_data.capacity - x_data.length < t_count) {
      if (!x_data.reserve(t_step)) return kReadError;
      // The room may outgrow what is still wanted.
      uint32_t t_room = x_data.capacity - x_data.length;
      if (t_room < t_count) t_count = t_room;
    }
    if (!x_data.reserve(t_count)) return kReadError;
    uint32_t t_asked = t_count;
    int t_stream = x_source.bulk(reinterpret_cast<uint8_t *>(x_data.bytes.get() + x_data.length), t_count);
    x_data.length += t_count;
    if (x_data.length == t_wanted) break;
    // All that was asked for came, though less than is wanted in total. That is not a short step,
    // so no wait is charged.
    if (t_count == t_asked && t_stream == kKyStreamDone) continue;
    int t_outcome = x_source.aftershort(t_stream, true);
    if (t_outcome != kReadGoOn) {
      t_status = t_outcome;
      break;
    }
  }
  // Text units are done: their bytes go to the script as they are, also after an end or a
  // time-out. One-byte integers have the same size but still have to be turned into numbers.
  if (t_size == 1 && p_unit != kKyIoUnitInt1 && p_unit != kKyIoUnitUInt1) return t_status;

  // Binary items: big-endian integers (as write puts them), reals in the
  // machine's order.
  x_context.clear();
  // Bytes that do not fill a last item are dropped: 7 bytes of two-byte integers give 3 items.
  // Whole items that came before an end, an error or a time-out are still converted, and t_status
  // is returned with them.
  uint32_t t_items = x_data.length / t_size;
  for (uint32_t i = 0; i < t_items; i++) {
    const uint8_t *t_bytes = reinterpret_cast<const uint8_t *>(x_data.bytes.get()) + i * t_size;
    uint64_t t_raw = BigEndian(t_bytes, t_size);
    bool t_first = i == 0;
    bool t_ok = true;
    switch (p_unit) {
      case kKyIoUnitInt1:
        // The narrowing cast brings in the sign: the byte FF is 255 in t_raw and becomes -1. The
        // wider signed units below do the same at their own size.
        t_ok = x_context.concatint(static_cast<int8_t>(t_raw), kKyConcatDelimiterComma, t_first);
        break;
      case kKyIoUnitInt2:
        t_ok = x_context.concatint(static_cast<int16_t>(t_raw), kKyConcatDelimiterComma, t_first);
        break;
      case kKyIoUnitInt4:
        t_ok = x_context.concatint(static_cast<int32_t>(t_raw), kKyConcatDelimiterComma, t_first);
        break;
      case kKyIoUnitInt8: {
        char t_text[32];
        // Printed here to keep all 64 bits. The longest text has 20 characters, sign included, so
        // 32 bytes are enough.
        snprintf(t_text, sizeof(t_text), "%lld", static_cast<long long>(static_cast<int64_t>(t_raw)));
        t_ok = x_context.concatcstring(t_text, kKyConcatDelimiterComma, t_first);
        break;
      }
      case kKyIoUnitUInt1:
      case kKyIoUnitUInt2:
      case kKyIoUnitUInt4:
        t_ok = x_context.concatuint(static_cast<uint32_t>(t_raw), kKyConcatDelimiterComma, t_first);
        break;
      case kKyIoUnitUInt8: {
        char t_text[32];
        snprintf(t_text, sizeof(t_text), "%llu", static_cast<unsigned long long>(t_raw));
        t_ok = x_context.concatcstring(t_text, kKyConcatDelimiterComma, t_first);
        break;
      }
      case kKyIoUnitReal4: {
        float t_value;
        // Copied from the bytes and not from t_raw, which would turn their order round on a
        // little-endian machine. Copying also avoids reading a float through a pointer that may
        // not be aligned for it.
        KyMemoryCopy(&t_value, t_bytes, 4);
        t_ok = x_context.concatreal(t_value, kKyConcatDelimiterComma, t_first);
        break;
      }
      case kKyIoUnitReal8: {
        double t_value;
        KyMemoryCopy(&t_value, t_bytes, 8);
        t_ok = x_context.concatreal(t_value, kKyConcatDelimiterComma, t_first);
        break;
      }
      default:
        break;
    }
    if (!t_ok) return kReadError;
  }
  r_converted = true;
  return t_status;
}

// Moves a file's stream for "at": the end for eof, before the end for a
// negative number, else from the start counting from p_origin.
bool MoveTo(KyStream *p_stream, KyEvalContext &x_context, int64_t p_origin, uint16_t p_line, uint16_t p_column,
            uint16_t p_error) {
  // Tested before the number is asked for, since the word for the end would not convert to one.
  if (KyIoIsEndOfFile(x_context.getstring())) return KyStreamSeekFromEnd(p_stream, 0) == kKyStreamDone;
  double t_number;
  if (!x_context.getreal(t_number, p_line, p_column, p_error)) return false;
  // Written as a negated range so that a NaN fails too. Within these bounds the cast to int64_t is
  // defined.
  if (!(t_number > -9.2e18 && t_number < 9.2e18)) return false;
  int64_t t_position = static_cast<int64_t>(t_number);
  if (t_position < 0) return KyStreamSeekFromEnd(p_stream, t_position) == kKyStreamDone;
  // Read passes an origin of 1 and write an origin of 0, so "at 1" gives offset 0 for a read and
  // offset 1 for a write. For a read, position 0 is refused. A negative number such as -10 was
  // already taken as ten bytes before the end.
  if (t_position < p_origin) return false;
  return KyStreamSeekAbsolute(p_stream, t_position - p_origin) == kKyStreamDone;
}

// Whether text-mode folding has anything to change: a CR or a NUL.
bool NeedsFolding(const KyStringSlice &p_text) {
  // The length is tested first so that memchr is not given the pointer of an empty text.
  // KyRead::exec skips the folding when this is false, which spares most text a second pass.
  return p_text.length > 0 &&
         (memchr(p_text.chars, '\r', p_text.length) != nullptr || memchr(p_text.chars, '\0', p_text.length) != nullptr);
}

// Looks at the token already read and does not consume or give back anything; KyWrite::parse backs
// up when the answer is false.
bool IsPreposition(KyScriptCursor &p_cursor) {
  static const char *const kWords[] = {"as", "at", "after", "before", "into", "onto", "by", "aligned"};
  for (const char *t_word : kWords)
    if (p_cursor.gettokenbuffer().isequalexact(KyStringSliceFromCString(t_word))) return true;
  return false;
}

// The word before the expression is optional: each skip is tried only if the one before did not
// match, and no match at all still leads to the expression. p_error lets read and write report the
// failure under their own codes.
KyParseStatus ParseMessageClause(KyScriptCursor &p_cursor, std::unique_ptr<KyExpression> &r_message, uint16_t p_error) {
  KyParseStatus t_status = KyIoSkipWord(p_cursor, "message");
  if (t_status == kKyParseStatusNoMatch) t_status = KyIoSkipWord(p_cursor, "msg");
  if (t_status == kKyParseStatusNoMatch) t_status = KyIoSkipWord(p_cursor, "box");
  if (t_status == kKyParseStatusError) return t_status;
  if (KyIoParseExpression(p_cursor, r_message) != kKyParseStatusNormal) {
    KyParseErrorAdd(p_error, p_cursor);
    return kKyParseStatusError;
  }
  return kKyParseStatusNormal;
}

// Two codes tell a command that stops short (p_none) from one whose next word is not in the table
// of targets (p_not_target).
KyParseStatus ParseTarget(KyScriptCursor &p_cursor, KyIoTarget &r_target, uint16_t p_none, uint16_t p_not_target) {
  KyCharClass t_kind;
  KyParseStatus t_status = p_cursor.nexttoken(t_kind);
  if (t_status == kKyParseStatusError) return t_status;
  if (t_status != kKyParseStatusNormal) {
    KyParseErrorAdd(p_none, p_cursor);
    return kKyParseStatusError;
  }
  const KyKeywordEntry *t_entry;
  if (p_cursor.lookup(kKyKeywordClassIoTarget, t_entry) != kKyParseStatusNormal) {
    KyParseErrorAdd(p_not_target, p_cursor);
    return kKyParseStatusError;
  }
  r_target = static_cast<KyIoTarget>(t_entry->which);
  return kKyParseStatusNormal;
}

// Used by write, where these targets stand alone and an expression after them would belong to
// something else.
bool TargetHasName(KyIoTarget p_target) {
  return p_target != kKyIoTargetStdin && p_target != kKyIoTargetStdout && p_target != kKyIoTargetStderr &&
         p_target != kKyIoTargetPrinting;
}

}  // namespace

// ---------------------------------------------------------------------------
// read

KyParseStatus KyRead::parsetimeout(KyScriptCursor &p_cursor) {
  if (parseduration(p_cursor, m_timeout, m_timeout_unit) != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorReadTimeout, p_cursor);
    return kKyParseStatusError;
  }
  return kKyParseStatusNormal;
}

KyParseStatus KyRead::parsemessage(KyScriptCursor &p_cursor) {
  KyParseStatus t_status = KyIoSkipWord(p_cursor, "with");
  // No "with" is fine, because the clause is optional, so a missing match is reported as normal
  // and m_message stays null. A real parse error is passed on.
  if (t_status != kKyParseStatusNormal) return t_status == kKyParseStatusError ? t_status : kKyParseStatusNormal;
  return ParseMessageClause(p_cursor, m_message, kKyParseErrorReadMessage);
}

// The order of the parts is fixed: "from", the target, its name unless it is standard input, "at"
// with a position, a form word, then the count or terminator, the time-out, the message and the
// variable. What is left out stays null in its member, and exec tests for that.
KyParseStatus KyRead::parse(KyScriptCursor &p_cursor) {
  markposition(p_cursor);
  if (KyIoSkipWord(p_cursor, "from") != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorReadNoFrom, p_cursor);
    return kKyParseStatusError;
  }
  if (ParseTarget(p_cursor, m_target, kKyParseErrorReadNoTarget, kKyParseErrorReadNotTarget) != kKyParseStatusNormal)
    return kKyParseStatusError;
  if (m_target != kKyIoTargetStdin && KyIoParseExpression(p_cursor, m_name) != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorReadName, p_cursor);
    return kKyParseStatusError;
  }
  KyParseStatus t_status = KyIoSkipWord(p_cursor, "at");
  if (t_status == kKyParseStatusError) return t_status;
  if (t_status == kKyParseStatusNormal && KyIoParseExpression(p_cursor, m_at) != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorReadPosition, p_cursor);
    return kKyParseStatusError;
  }
  KyCharClass t_kind;
  t_status = p_cursor.nexttoken(t_kind);
  if (t_status == kKyParseStatusError) return t_status;
  if (t_status != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorReadNoForm, p_cursor);
    return kKyParseStatusError;
  }
  const KyKeywordEntry *t_entry;
  if (p_cursor.lookup(kKyKeywordClassRepeat, t_entry) != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorReadNotForm, p_cursor);
    return kKyParseStatusError;
  }
  m_form = static_cast<uint8_t>(t_entry->which);
  // This form has no count or terminator, so m_count stays null. exec accepts that for sockets and
  // reports kKyErrorReadForm for other streams it could have read.
  if (m_form == kKyReadFormWith) {
    if (ParseMessageClause(p_cursor, m_message, kKyParseErrorReadMessage) != kKyParseStatusNormal)
      return kKyParseStatusError;
    return parseitvariable(p_cursor, m_it);
  }
  t_status = KyIoSkipWord(p_cursor, "no");
  if (t_status == kKyParseStatusNoMatch) t_status = KyIoSkipWord(p_cursor, "not");
  if (t_status == kKyParseStatusError) return t_status;
  if (t_status == kKyParseStatusNormal) {
    // The word is skipped when it is there and its value is not kept. m_count stays null, which is
    // what marks "no" and "not" for exec.
    if (KyIoSkipTableWord(p_cursor, kKyKeywordClassModifier, 0, t_entry) == kKyParseStatusError)
      return kKyParseStatusError;
  } else {
    // m_count holds a number of units after "for" and the terminator's text after "until"; m_form
    // tells exec which. A unit word is looked for after "for" alone.
    if (KyIoParseExpression(p_cursor, m_count) != kKyParseStatusNormal) {
      KyParseErrorAdd(kKyParseErrorReadCount, p_cursor);
      return kKyParseStatusError;
    }
    if (m_form == kKyReadFormFor) {
      t_status = KyIoSkipTableWord(p_cursor, kKyKeywordClassUnit, -1, t_entry);
      if (t_status == kKyParseStatusError) return t_status;
      if (t_status == kKyParseStatusNormal) m_unit = static_cast<KyIoUnit>(t_entry->which);
    }
  }
  if (parsetimeout(p_cursor) != kKyParseStatusNormal || parsemessage(p_cursor) != kKyParseStatusNormal)
    return kKyParseStatusError;
  return parseitvariable(p_cursor, m_it);
}

bool KyRead::evaltimeout(KyEvalContext &x_context, double &r_seconds) {
  r_seconds = Kyreaddefaulttimeout > 0 ? Kyreaddefaulttimeout : kNoTimeout;
  // A person typing at standard input may take as long as they like; the
  // abort key and quit still end the wait.
  if (m_target == kKyIoTargetStdin) r_seconds = kNoTimeout;
  // Later choices override earlier ones: the global default if it is above zero, then no limit for
  // standard input, then the script's own clause, which counts even for standard input.
  if (m_timeout == nullptr) return true;
  if (!m_timeout->eval(x_context)) {
    KyExecErrorAdd(kKyErrorReadTimeout, m_line, m_column);
    return false;
  }
  double t_time;
  if (!x_context.getreal(t_time, m_line, m_column, kKyErrorReadTimeoutNumber)) return false;
  // 500 milliseconds and 30 ticks both come to 0.5 seconds. Other units are taken as seconds
  // already.
  if (m_timeout_unit == kKyFunctionMillisec)
    t_time /= 1000.0;
  else if (m_timeout_unit == kKyFunctionTick)
    t_time /= 60.0;
  r_seconds = t_time;
  return true;
}

KyExecStatus KyRead::execsocket(KyEvalContext &x_context) {
  bool t_evaluated;
  KySocket *t_socket = KySocketNamed(m_name.get(), x_context, t_evaluated);
  // A name that fails to evaluate is an error of the script, while a socket that is not found,
  // just below, ends the command with normal status. t_evaluated tells the two apart.
  if (!t_evaluated) {
    KyExecErrorAdd(kKyErrorOpenName, m_line, m_column);
    return kKyExecStatusError;
  }
  if (t_socket == nullptr) return kKyExecStatusNormal;
  if (t_socket->datagram && m_message == nullptr) {
    KyExecErrorAdd(kKyErrorReadDatagram, m_line, m_column);
    return kKyExecStatusError;
  }
  KyOwnedName t_message;
  if (m_message != nullptr && !KySocketEvalMessage(m_message.get(), x_context, t_message)) {
    KyExecErrorAdd(kKyErrorWriteValue, m_line, m_column);
    return kKyExecStatusError;
  }
  uint32_t t_count = 0;
  char *t_terminator = nullptr;
  if (m_form == kKyReadFormFor && m_count != nullptr) {
    if (!m_count->eval(x_context)) {
      KyExecErrorAdd(kKyErrorReadCount, m_line, m_column);
      return kKyExecStatusError;
    }
    double t_number;
    if (!x_context.getreal(t_number, m_line, m_column, kKyErrorReadCount)) return kKyExecStatusError;
    // Rounds to the nearest count, so 2.5 asks for 3. Numbers of zero or less become 0 and large
    // ones are held at UINT32_MAX before the cast, which is not defined for values out of range.
    t_count = t_number <= 0 ? 0 : t_number >= 4294967295.0 ? UINT32_MAX : uint32_t(t_number + 0.5);
    // Items, lines and words are counted by their separator. For the other units t_terminator
    // stays null and the count goes on alone.
    const char *t_separator = m_unit == kKyIoUnitItem   ? ","
                              : m_unit == kKyIoUnitLine ? "\n"
                              : m_unit == kKyIoUnitWord ? " "
                                                        : nullptr;
    if (t_separator != nullptr && !KyCStringClone(t_separator, t_terminator)) return kKyExecStatusError;
  } else if (m_form != kKyReadFormFor && m_form != kKyReadFormWith && m_count != nullptr) {
    if (!KyIoEvalText(m_count.get(), x_context)) {
      KyExecErrorAdd(kKyErrorReadTerminator, m_line, m_column);
      return kKyExecStatusError;
    }
    KyStringSlice t_text = x_context.getstring();
    // Cloned because the text lies in x_context, which is also handed to KySocketRead for its own
    // use.
    if (!KyCStringCloneSubstring(t_text.chars, t_text.length, t_terminator)) return kKyExecStatusError;
  }
  KyResultClear();
  KySocketRead(t_socket, x_context, t_count, t_terminator, t_message.get());
  // With a message the variable is left alone; without one it takes what KySocketRead left in
  // x_context.
  if (t_message == nullptr && m_it != nullptr && !m_it->set(x_context, false)) return kKyExecStatusError;
  return kKyExecStatusNormal;
}

KyExecStatus KyRead::exec(KyEvalContext &x_context) {
  double t_timeout;
  if (!evaltimeout(x_context, t_timeout)) return kKyExecStatusError;
  KyResultClear();
  if (m_target == kKyIoTargetSocket) return execsocket(x_context);

  KyStream *t_stream = nullptr;
  bool t_process = false;
  bool t_text = false;
  bool t_file = false;
  uint16_t t_row = 0;
  if (m_target == kKyIoTargetStdin) {
    // A read from a terminal ends at once here with "eof" and an empty variable, so the command
    // does not block on the keyboard in this mode.
    if (!Kynoui && isatty(0)) {
      KyResultSetText("eof");
      if (m_it != nullptr) m_it->setstring(x_context, KyStringSliceFromCString(""));
      return kKyExecStatusNormal;
    }
    t_stream = Kystdin;
  } else {
    if (!KyIoEvalText(m_name.get(), x_context)) {
      KyExecErrorAdd(kKyErrorOpenName, m_line, m_column);
      return kKyExecStatusError;
    }
    if (m_target == kKyIoTargetFile || m_target == kKyIoTargetDriver) {
      // A file can be in the table and still have no read stream. Both cases give the same result
      // text.
      if (!KyFileFind(x_context.getstring(), t_row) || Kyopenfiletable[t_row].readstream == nullptr) {
        KyResultSetText(kNotOpenForRead);
        return kKyExecStatusNormal;
      }
      t_file = true;
      t_stream = Kyopenfiletable[t_row].readstream;
      t_text = Kyopenfiletable[t_row].textmode;
      if (m_at != nullptr) {
        // Positions count from 1 here.
        if (!m_at->eval(x_context) ||
            !MoveTo(t_stream, x_context, 1, m_line, m_column, kKyErrorReadPosition)) {
          KyResultSetText(kSeekFailed);
          return kKyExecStatusNormal;
        }
      } else if ((t_stream->flags & kKyStreamFlagWritten) != 0) {
        // KyWrite::exec sets this flag after a successful write. The stream is synced once before
        // reading goes on after writing, and clearing the flag keeps later reads from doing it
        // again.
        t_stream->flags &= static_cast<uint16_t>(~kKyStreamFlagWritten);
        KyStreamSync(t_stream);
      }
    } else if (m_target == kKyIoTargetProcess) {
      if (!KyProcessFind(x_context.getstring(), t_row) || Kyopenprocesstable[t_row].readstream == nullptr) {
        KyResultSetText(kProcessNotOpenForRead);
        return kKyExecStatusNormal;
      }
      t_process = true;
      t_stream = Kyopenprocesstable[t_row].readstream;
      t_text = Kyopenprocesstable[t_row].textmode;
    } else {
      // Folders, printing and the output streams have nothing to read.
      KyResultSetText(kNotOpenForRead);
      return kKyExecStatusNormal;
    }
  }

  if (t_stream == nullptr) {
    // Standard input closed before the engine started.
    KyResultSetText(kReadFailed);
    return kKyExecStatusNormal;
  }
  // Built after the move for "at", so that blocks are read from the new position. t_row lets the
  // source notice that the process behind the pipe has ended.
  ReadSource t_source_on_stack(t_stream, t_process, t_row, t_timeout, m_line, m_column);
  ReadSource *t_source = &t_source_on_stack;
  ReadBuffer t_data;
  bool t_converted = false;
  int t_status;
  if (m_count == nullptr || (m_form != kKyReadFormFor && m_form != kKyReadFormUntil)) {
    // "for no", "until not" and the other form words mean something only
    // for sockets.
    KyExecErrorAdd(kKyErrorReadForm, m_line, m_column);
    return kKyExecStatusError;
  }
  if (m_form == kKyReadFormFor) {
    if (!m_count->eval(x_context)) {
      KyExecErrorAdd(kKyErrorReadCount, m_line, m_column);
      return kKyExecStatusError;
    }
    double t_number;
    if (!x_context.getreal(t_number, m_line, m_column, kKyErrorReadCount)) return kKyExecStatusError;
    // Rounded and held in range in the same way as for sockets: 2.5 gives 3, and -1 gives 0, which
    // reads nothing.
    uint32_t t_count = t_number <= 0 ? 0 : t_number >= 4294967295.0 ? UINT32_MAX : uint32_t(t_number + 0.5);
    switch (m_unit) {
      // Items and lines pass their separator, and words an empty one with the word flag set. The
      // CR rule is on for all three, even when the stream was not opened in text mode.
      case kKyIoUnitItem:
        t_status = ReadCounted(*t_source, t_data, t_count, KyStringSliceFromCString(","), false, true);
        break;
      case kKyIoUnitLine:
        t_status = ReadCounted(*t_source, t_data, t_count, KyStringSliceFromCString("\n"), false, true);
        break;
      case kKyIoUnitWord:
        t_status = ReadCounted(*t_source, t_data, t_count, KyStringSliceFromCString(""), true, true);
        break;
      default:
        t_status = ReadUnits(*t_source, t_data, t_count, m_unit, x_context, t_converted);
        break;
    }
  } else {
    if (!KyIoEvalText(m_count.get(), x_context)) {
      KyExecErrorAdd(kKyErrorReadTerminator, m_line, m_column);
      return kKyExecStatusError;
    }
    KyStringSlice t_given = x_context.getstring();
    char *t_copy;
    // The terminator lies in x_context, which is written to later, so the read works on its own
    // copy. It is kept with its length and may contain a NUL.
    if (!KyMemoryAllocateCopy(t_given.chars, t_given.length, reinterpret_cast<void *&>(t_copy))) {
      KyResultSetText(kReadFailed);
      return kKyExecStatusNormal;
    }
    KyOwnedBlock<char> t_terminator_bytes(t_copy);
    KyStringSlice t_terminator = {t_copy, t_given.length};
    bool t_eof_terminator = t_terminator.length > 0 && t_terminator.chars[0] == '\004';
    if (t_file && t_eof_terminator) {
      // The rest of the file goes straight into x_context, past t_source, so the source must let
      // go of the stream first.
      t_source->release();
      t_status = KyStreamReadRest(t_stream, x_context) == kKyStreamDone ? kReadEnd : kReadError;
      if (t_status == kReadError) x_context.clear();
    } else if ((t_file || t_process) && !t_text) {
      if (t_eof_terminator) t_terminator.length = 0;
      // In binary mode the terminator must match byte for byte, so a CR does not end a line and a
      // CR and LF pair is stored unchanged.
      t_status = ReadCounted(*t_source, t_data, 1, t_terminator, false, false);
    } else {
      t_status = ReadCounted(*t_source, t_data, 1, t_terminator, false, true);
    }
    // The data is already in x_context in this case. Without this, the empty t_data would be
    // handed over below and replace it.
    t_converted = t_file && t_eof_terminator;
  }
  // Bytes read ahead go back before the command ends, so the next read or write of this stream
  // starts right after the terminator.
  t_source->release();
  if (!t_converted) t_data.giveto(x_context);

  if (t_status == kReadError)
    KyResultSetText(kReadFailed);
  else if (t_status == kReadEnd)
    KyResultSetText("eof");
  else if (t_status == kReadTimedOut)
    KyResultSetText("timed out");
  // Folding comes after the status has been turned into the result, so a failure here replaces
  // "eof" or "timed out".
  if (t_text && NeedsFolding(x_context.getstring()) && !x_context.crlftolf()) KyResultSetText(kReadFailed);
  // Reached after a failed or timed-out read as well, so the script gets the bytes that did arrive
  // together with the reason in the result.
  if (m_it == nullptr || !m_it->set(x_context, false)) return kKyExecStatusError;
  return kKyExecStatusNormal;
}

// ---------------------------------------------------------------------------
// write

KyParseStatus KyWrite::parse(KyScriptCursor &p_cursor) {
  markposition(p_cursor);
  if (KyIoParseExpression(p_cursor, m_data) != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorWriteData, p_cursor);
    return kKyParseStatusError;
  }
  KyCharClass t_kind;
  KyParseStatus t_status = p_cursor.nexttoken(t_kind);
  if (t_status == kKyParseStatusError) return t_status;
  KyStringSlice t_word = p_cursor.gettokenbuffer();
  // The three words are accepted alike, and which one was used is not kept.
  if (t_status != kKyParseStatusNormal ||
      !(t_word.isequalexact(KyStringSliceFromCString("to")) || t_word.isequalexact(KyStringSliceFromCString("rel")) ||
        t_word.isequalexact(KyStringSliceFromCString("relative")))) {
    KyParseErrorAdd(kKyParseErrorWriteNoTo, p_cursor);
    return kKyParseStatusError;
  }
  if (ParseTarget(p_cursor, m_target, kKyParseErrorWriteNoTarget, kKyParseErrorWriteNotTarget) !=
      kKyParseStatusNormal)
    return kKyParseStatusError;
  if (TargetHasName(m_target) && KyIoParseExpression(p_cursor, m_name) != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorWriteName, p_cursor);
    return kKyParseStatusError;
  }
  t_status = KyIoSkipWord(p_cursor, "at");
  if (t_status == kKyParseStatusError) return t_status;
  if (t_status == kKyParseStatusNormal) {
    if (KyIoParseExpression(p_cursor, m_at) != kKyParseStatusNormal) {
      KyParseErrorAdd(kKyParseErrorWritePosition, p_cursor);
      return kKyParseStatusError;
    }
  } else {
    // "with" is looked for only when there is no "at", so a write has a position or a message but
    // not both.
    t_status = KyIoSkipWord(p_cursor, "with");
    if (t_status == kKyParseStatusError) return t_status;
    if (t_status == kKyParseStatusNormal &&
        ParseMessageClause(p_cursor, m_message, kKyParseErrorWritePosition) != kKyParseStatusNormal)
      return kKyParseStatusError;
  }
  // [preposition unit]
  t_status = p_cursor.nexttoken(t_kind);
  if (t_status == kKyParseStatusError) return t_status;
  // Nothing need follow the target. A write that ends here leaves m_unit as it was.
  if (t_status != kKyParseStatusNormal) return kKyParseStatusNormal;
  if (!IsPreposition(p_cursor)) {
    // The word belongs to what comes after this command, so it is given back for the next parser.
    p_cursor.backup();
    return kKyParseStatusNormal;
  }
  const KyKeywordEntry *t_entry;
  t_status = KyIoSkipTableWord(p_cursor, kKyKeywordClassUnit, -1, t_entry);
  if (t_status == kKyParseStatusError) return t_status;
  if (t_status == kKyParseStatusNormal) m_unit = static_cast<KyIoUnit>(t_entry->which);
  return kKyParseStatusNormal;
}

KyExecStatus KyWrite::execsocket(KyEvalContext &x_context) {
  bool t_evaluated;
  KySocket *t_socket = KySocketNamed(m_name.get(), x_context, t_evaluated);
  if (!t_evaluated) {
    KyExecErrorAdd(kKyErrorWriteValue, m_line, m_column);
    return kKyExecStatusError;
  }
  if (t_socket == nullptr) return kKyExecStatusNormal;
  KyOwnedName t_message;
  // The message is evaluated before the data, because the data stays in x_context until
  // KySocketWrite takes it and another evaluation would overwrite it.
  if (m_message != nullptr && !KySocketEvalMessage(m_message.get(), x_context, t_message)) {
    KyExecErrorAdd(kKyErrorWriteValue, m_line, m_column);
    return kKyExecStatusError;
  }
  if (!KyIoEvalText(m_data.get(), x_context)) {
    KyExecErrorAdd(kKyErrorWriteValue, m_line, m_column);
    return kKyExecStatusError;
  }
  KyResultClear();
  KySocketWrite(x_context.getstring(), t_socket, x_context.getobject(), t_message.get());
  return kKyExecStatusNormal;
}

namespace {

// Writes to a process's input a pipe's worth at a time, each once the pipe
// has room, so a program that does not read cannot hold the script for
// ever: the abort key and quit get through.
bool WriteToPipe(KyStream *p_stream, const char *p_bytes, uint32_t p_count) {
  // poll reports some room, not how much, and a large write could then block in spite of it. 10000
  // bytes go out as 4096, 4096 and 1808.
  constexpr uint32_t kPipeChunk = 4096;
  while (p_count > 0) {
    struct pollfd t_poll = {p_stream->handle, POLLOUT, 0};
    int t_ready = poll(&t_poll, 1, static_cast<int>(kWaitStep * 1000));
    // A signal that interrupts poll is treated like a wait that ran out: the abort test below runs
    // and the loop tries again.
    if (t_ready < 0 && errno != EINTR) return false;
    if (t_ready <= 0) {
      // With no handle and no time to wait, this call serves just to let an abort or quit be
      // noticed between two polls.
      if (KyProcessWaitReadable(-1, 0) < 0) return false;
      continue;
    }
    uint32_t t_chunk = p_count < kPipeChunk ? p_count : kPipeChunk;
    if (KyStreamWrite(p_bytes, 1, t_chunk, p_stream) != kKyStreamDone) return false;
    p_bytes += t_chunk;
    p_count -= t_chunk;
  }
  return true;
}

bool WriteBytes(KyStream *p_stream, bool p_pipe, const char *p_bytes, uint32_t p_count) {
  // Nothing to write counts as success and leaves the stream alone, so the null pointer of an
  // empty buffer is not passed on.
  if (p_count == 0) return true;
  if (p_pipe && p_stream->handle >= 0) return WriteToPipe(p_stream, p_bytes, p_count);
  return KyStreamWrite(p_bytes, 1, p_count, p_stream) == kKyStreamDone;
}

// Turns the comma-separated numbers of the text into binary items. False
// after error 222 for a piece that is not a number, or when out of memory.
bool EncodeNumbers(const KyStringSlice &p_text, KyIoUnit p_unit, ReadBuffer &r_bytes) {
  // An empty text may have a null pointer; the literal gives memchr and the subtraction a real
  // address to work from.
  const char *t_at = p_text.chars != nullptr ? p_text.chars : "";
  const char *t_end = t_at + p_text.length;
  for (;;) {
    const char *t_comma = static_cast<const char *>(memchr(t_at, ',', size_t(t_end - t_at)));
    const char *t_piece_end = t_comma != nullptr ? t_comma : t_end;
    KyStringSlice t_piece = {t_at, static_cast<uint32_t>(t_piece_end - t_at)};
    double t_number;
    if (!KyNumberParseReal(t_piece, t_number, false)) {
      KyExecErrorAdd(kKyErrorWriteNotNumber, 0, 0, t_piece);
      return false;
    }
    // Truncated toward zero, and held inside what a 64-bit integer takes.
    double t_whole = trunc(t_number);
    // Both tests are negated: a NaN fails the first and becomes -9.2e18, so the cast below gets a
    // value in range. Reals are written from t_number and are not affected.
    if (!(t_whole > -9.2e18)) t_whole = -9.2e18;
    if (!(t_whole < 9.2e18)) t_whole = 9.2e18;
    int64_t t_integer = static_cast<int64_t>(t_whole);
    uint8_t t_bytes[8];
    uint32_t t_size = 0;
    switch (p_unit) {
      case kKyIoUnitReal4: {
        float t_value = static_cast<float>(t_number);
        KyMemoryCopy(t_bytes, &t_value, 4);
        t_size = 4;
        break;
      }
      case kKyIoUnitReal8:
        KyMemoryCopy(t_bytes, &t_number, 8);
        t_size = 8;
        break;
      // These units have no binary form, so nothing is added, but the pieces are still checked for
      // being numbers.
      case kKyIoUnitToken:
      case kKyIoUnitElement:
      case kKyIoUnitKey:
        t_size = 0;
        break;
      default: {
        t_size = UnitSize(p_unit);
        uint64_t t_raw = static_cast<uint64_t>(t_integer);
        // The highest byte goes first, the order BigEndian reads: 258 as a two-byte integer gives
        // 01 02. Bits above the unit's size are dropped, so 70000 is written as 4464.
        for (uint32_t i = 0; i < t_size; i++) t_bytes[i] = static_cast<uint8_t>(t_raw >> (8 * (t_size - 1 - i)));
        break;
      }
    }
    if (t_size > 0 && !r_bytes.append(t_bytes, t_size)) return false;
    if (t_comma == nullptr) return true;
    t_at = t_comma + 1;
  }
}

}  // namespace

KyExecStatus KyWrite::exec(KyEvalContext &x_context) {
  if (m_target == kKyIoTargetSocket) return execsocket(x_context);
  KyStream *t_stream = nullptr;
  bool t_file = false;
  bool t_process = false;
  bool t_text = false;
  uint16_t t_row = 0;
  if (m_target == kKyIoTargetStdout || m_target == kKyIoTargetStderr) {
    t_stream = m_target == kKyIoTargetStdout ? Kystdout : Kystderr;
  } else if (m_target == kKyIoTargetFile || m_target == kKyIoTargetDriver || m_target == kKyIoTargetProcess) {
    if (!KyIoEvalText(m_name.get(), x_context)) {
      KyExecErrorAdd(kKyErrorWriteValue, m_line, m_column);
      return kKyExecStatusError;
    }
    if (m_target == kKyIoTargetProcess) {
      if (!KyProcessFind(x_context.getstring(), t_row) || Kyopenprocesstable[t_row].writestream == nullptr) {
        KyResultSetText(kProcessNotOpenForWrite);
        return kKyExecStatusNormal;
      }
      t_process = true;
      t_stream = Kyopenprocesstable[t_row].writestream;
      t_text = Kyopenprocesstable[t_row].textmode;
    } else {
      if (!KyFileFind(x_context.getstring(), t_row) || Kyopenfiletable[t_row].writestream == nullptr) {
        KyResultSetText(kNotOpenForWrite);
        return kKyExecStatusNormal;
      }
      t_file = true;
      t_stream = Kyopenfiletable[t_row].writestream;
      t_text = Kyopenfiletable[t_row].textmode;
      if (m_at != nullptr) {
        // Positions count from 0 here, unlike in read. The move comes before the data is
        // evaluated, since both use x_context.
        if (!m_at->eval(x_context) || !MoveTo(t_stream, x_context, 0, m_line, m_column, kKyErrorWriteValue)) {
          KyResultSetText(kSeekFailed);
          return kKyExecStatusNormal;
        }
        // A write that moved counts as positioned: closing must not cut the
        // file at a position the script went back to.
        t_stream->flags |= kKyStreamFlagPositioned;
      }
    }
  } else {
    KyResultSetText(kNotOpenForWrite);
    return kKyExecStatusNormal;
  }

  if (m_data == nullptr || !m_data->eval(x_context) || !x_context.ensurestring()) {
    KyExecErrorAdd(kKyErrorWriteValue, m_line, m_column);
    return kKyExecStatusError;
  }
  KyResultClear();
  // Text mode leaves line ends as they are: lines end with LF here.
  KyStringSlice t_data = x_context.getstring();
  bool t_close_input = false;
  if (t_process && t_text) {
    const char *t_eof =
        t_data.length > 0 ? static_cast<const char *>(memchr(t_data.chars, '\004', t_data.length)) : nullptr;
    // The byte 4 in text for a process stands for the end of its input: what comes before it is
    // written, the rest is dropped and the input is closed. "abc", byte 4, "def" sends "abc".
    if (t_eof != nullptr) {
      t_data.length = static_cast<uint32_t>(t_eof - t_data.chars);
      t_close_input = true;
    }
  }
  bool t_written;
  bool t_encoded = true;
  switch (m_unit) {
    case kKyIoUnitChar:
    case kKyIoUnitItem:
    case kKyIoUnitLine:
    case kKyIoUnitWord:
      // Text units write the data as it is; the unit makes no difference among these four.
      t_written = WriteBytes(t_stream, t_process, t_data.chars, t_data.length);
      break;
    default: {
      ReadBuffer t_bytes;
      // The items before a piece that is not a number are still written.
      t_encoded = EncodeNumbers(t_data, m_unit, t_bytes);
      t_written = WriteBytes(t_stream, t_process, t_bytes.bytes.get(), t_bytes.length);
      break;
    }
  }
  if (t_close_input) {
    KyOpenProcessEntry &t_entry = Kyopenprocesstable[t_row];
    // Done after the write, so the bytes before the mark go out first. The entry's mode then loses
    // its writing half: update becomes read, and other modes become neither.
    KyProcessCloseInput(t_row);
    t_entry.mode = t_entry.mode == kKyOpenModeUpdate ? kKyOpenModeRead : kKyOpenModeNeither;
  }
  // Tells the next read of this stream to sync first. Process streams do not get the flag, as
  // KyRead::exec tests it for files.
  if (t_file && t_written) t_stream->flags |= kKyStreamFlagWritten;
  // A failed transfer sets the result and lets the script go on. A failed encoding sets the same
  // text but also returns an error, even if the items before it were written.
  if (!t_written || !t_encoded) {
    KyResultSetText(kWriteFailed);
    // A piece that is not a number is the script's error (222 was added).
    return t_encoded ? kKyExecStatusNormal : kKyExecStatusError;
  }
  KyResultClear();
  return kKyExecStatusNormal;
}
