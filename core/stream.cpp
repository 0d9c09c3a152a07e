// Byte streams over descriptors, pipes, mapped files, memory and callbacks.
//
// Which path an operation takes: callbacks when both the memory and the
// callback flags are set; growable when both the memory and the growable
// flags are set; memory when the memory flag is set or a view is mapped;
// otherwise the descriptor.
//
// Rules kept here:
// - item size x item count is computed in 64 bits, so it cannot wrap;
// - a memory read never copies past start + length: when fewer bytes are
//   left than asked, only whole items are copied and the answer is 3;
// - memory seeks are clamped to the data in 64-bit arithmetic (a large
//   forward offset never wraps into a backward one);
// - a pipe read asks how many bytes the pipe holds and reads no more, so it
//   never blocks; an empty pipe whose writer has gone answers the end;
// - a byte put back on a descriptor stream is delivered first by the next
//   read; a seek drops it (it belonged to the old position), and tell counts
//   it as not yet read;
// - writing to a pipe whose reader has gone answers kKyStreamError instead of raising
//   SIGPIPE.
#include "core/stream.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <ctime>

#include "core/assert.h"
#include "core/globals.h"
#include "core/memory.h"

// Gives the engine one set of calls to read, write, seek and measure data, whatever holds it. A
// create call sets the fields from which KindOf picks the path again for each operation, and
// KyStreamClose or KyStreamTakeBuffer ends the stream. A descriptor stream can also hold writes
// back once KyStreamBufferWrites has turned that on; reads, truncation, size queries and seeks
// outside the held bytes then write them out first. A failed buffered write is remembered in
// werror, so later writes and the close report it too. The three globals are ordinary streams,
// which KyStreamClose resets to null.
KyStream *Kystdin = nullptr;
KyStream *Kystdout = nullptr;
KyStream *Kystderr = nullptr;

namespace {

// A mapped file counts as kMemory although it also keeps its descriptor, so code that asks for
// kHandle turns mapped files away.
enum class Kind { kCallbacks, kGrowable, kMemory, kHandle };

// One system call moves at most this much, well inside ssize_t.
constexpr size_t kMaxTransfer = size_t(1) << 30;

// The order of the tests matters: callback and growable streams carry the memory flag too, so
// testing that flag first would send them down the plain memory path. A mapped file has no memory
// flag and is recognised by its start pointer alone.
Kind KindOf(const KyStream *p_stream) {
  const uint16_t t_callbacks = kKyStreamFlagMemory | kKyStreamFlagCallbacks;
  const uint16_t t_growable = kKyStreamFlagMemory | kKyStreamFlagGrowable;
  if ((p_stream->flags & t_callbacks) == t_callbacks) return Kind::kCallbacks;
  if ((p_stream->flags & t_growable) == t_growable) return Kind::kGrowable;
  if ((p_stream->flags & kKyStreamFlagMemory) != 0 || p_stream->start != nullptr) return Kind::kMemory;
  return Kind::kHandle;
}

bool IsMemoryData(Kind p_kind) { return p_kind == Kind::kMemory || p_kind == Kind::kGrowable; }

// For checks: start <= position <= start + length, and no data has no
// position.
bool PositionInData(const KyStream *p_stream) {
  if (p_stream->start == nullptr) return p_stream->position == nullptr && p_stream->length == 0;
  return p_stream->position >= p_stream->start && p_stream->position <= p_stream->start + p_stream->length;
}

// The cast cannot lose anything, because the position lies within a length that is itself 32-bit.
// A growable stream that holds nothing yet has no start and answers 0.
uint32_t MemoryOffset(const KyStream *p_stream) {
  KY_ASSERT(PositionInData(p_stream));
  if (p_stream->start == nullptr) return 0;
  return static_cast<uint32_t>(p_stream->position - p_stream->start);
}

// The offset may equal the length, which is the end position. Without data the position stays
// null, so PositionInData holds for an empty growable stream as well.
void SetMemoryOffset(KyStream *p_stream, uint32_t p_offset) {
  KY_ASSERT(p_offset <= p_stream->length);
  p_stream->position = p_stream->start != nullptr ? p_stream->start + p_offset : nullptr;
}

void StoreLastError() { KyErrnoStore(errno); }

// The value -1 means "none" in these three fields, since 0 is a valid descriptor, a valid byte to
// put back and a valid file offset.
KyStream *NewStream() {
  KyStream *t_stream;
  if (!KyMemoryNew(sizeof(KyStream), t_stream)) return nullptr;
  t_stream->handle = -1;
  t_stream->putback = -1;
  t_stream->wbase = -1;
  return t_stream;
}

// Block devices count as regular here. The answer decides two things for the stream: reads loop
// until the request is filled, and writes go without the SIGPIPE guard.
bool IsRegularHandle(int p_handle) {
  struct stat t_info;
  if (fstat(p_handle, &t_info) != 0) return false;
  return S_ISREG(t_info.st_mode) || S_ISBLK(t_info.st_mode);
}

// Reads until p_wanted bytes came, the data ended or an error. A device or
// terminal gets one read only, so a short answer does not block for more.
// Answers 0 or the errno of the failure; r_got counts the bytes read.
int ReadHandleBytes(int p_handle, uint8_t *r_bytes, uint64_t p_wanted, bool p_loop, uint64_t &r_got) {
  r_got = 0;
  while (r_got < p_wanted) {
    // Takes the smaller of the rest and the limit: a request for 2.5 GiB becomes calls for 1 GiB,
    // 1 GiB and 0.5 GiB when each one is filled.
    size_t t_chunk = p_wanted - r_got < kMaxTransfer ? static_cast<size_t>(p_wanted - r_got) : kMaxTransfer;
    ssize_t t_read = read(p_handle, r_bytes + r_got, t_chunk);
    if (t_read < 0) {
      if (errno == EINTR) continue;
      // A non-blocking descriptor with nothing to give is no failure: the caller gets 0 and sees
      // from r_got how much came.
      if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
      return errno;
    }
    if (t_read == 0) return 0;
    r_got += static_cast<uint64_t>(t_read);
    if (!p_loop) return 0;
  }
  return 0;
}

// SIGPIPE is held back for the write and a pending one it caused is consumed,
// so a vanished reader is an error answer, never the end of the program.
int WriteHandleBytes(int p_handle, const uint8_t *p_bytes, uint64_t p_count, bool p_guard_sigpipe) {
  sigset_t t_pipe_set, t_old_set;
  bool t_was_pending = false;
  if (p_guard_sigpipe) {
    sigemptyset(&t_pipe_set);
    sigaddset(&t_pipe_set, SIGPIPE);
    sigset_t t_pending;
    sigemptyset(&t_pending);
    // A SIGPIPE that was already pending belongs to someone else. It is noted before the write so
    // that the clean-up below does not swallow it.
    if (sigpending(&t_pending) == 0) t_was_pending = sigismember(&t_pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &t_pipe_set, &t_old_set);
  }
  int t_error = 0;
  uint64_t t_done = 0;
  while (t_done < p_count) {
    size_t t_chunk = p_count - t_done < kMaxTransfer ? static_cast<size_t>(p_count - t_done) : kMaxTransfer;
    ssize_t t_written = write(p_handle, p_bytes + t_done, t_chunk);
    if (t_written < 0) {
      if (errno == EINTR) continue;
      t_error = errno;
      break;
    }
    // No progress on a non-empty write would repeat this loop forever, so it is turned into an
    // error.
    if (t_written == 0) {
      t_error = EIO;
      break;
    }
    t_done += static_cast<uint64_t>(t_written);
  }
  if (p_guard_sigpipe) {
    if (t_error == EPIPE && !t_was_pending) {
      struct timespec t_zero = {0, 0};
      // The pending signal must be taken before the old mask returns, or it would be delivered at
      // that moment. The zero timeout keeps the wait from blocking when no signal is there; only
      // an interrupted wait is repeated.
      while (sigtimedwait(&t_pipe_set, nullptr, &t_zero) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &t_old_set, nullptr);
  }
  return t_error;
}

// Declared ahead because SeekBuffered falls back on it for moves that leave the pending bytes.
int SeekHandle(KyStream *p_stream, int p_whence, int64_t p_offset);

// The buffer is made by KyStreamBufferWrites and freed only by KyStreamClose, so a stream that has
// become buffered stays so for its lifetime.
bool IsBuffered(const KyStream *p_stream) { return p_stream->wbuffer != nullptr; }

// Makes wbase, the file offset of the first byte in wbuffer, known. The stream's own position is
// wbase + wat, while wfill counts the bytes waiting to be written. Code that moves the descriptor
// behind the buffer's back sets wbase to -1, and the next use asks the descriptor again here. That
// is only right while nothing is pending, so a flush has to come before wbase is dropped.
bool KnowBase(KyStream *p_stream) {
  if (p_stream->wbase >= 0) return true;
  off_t t_position = lseek(p_stream->handle, 0, SEEK_CUR);
  if (t_position == static_cast<off_t>(-1)) {
    StoreLastError();
    return false;
  }
  p_stream->wbase = t_position;
  return true;
}

// Writes the pending bytes and leaves the descriptor at the position. A
// failure is kept: the bytes are lost, so the file can no longer be right.
int FlushPending(KyStream *p_stream) {
  if (!IsBuffered(p_stream)) return kKyStreamDone;
  // Once a flush has failed, each later one fails with the same error, even though the buffer is
  // empty by then.
  if (p_stream->werror != 0) {
    KyErrnoStore(p_stream->werror);
    return kKyStreamError;
  }
  if (p_stream->wfill == 0) return kKyStreamDone;
  int t_error = WriteHandleBytes(p_stream->handle, p_stream->wbuffer, p_stream->wfill, !p_stream->regular);
  // The position may lie before the end of the pending bytes after a seek backwards. With wbase
  // 100, wfill 10 and wat 4, the write leaves the descriptor at 110, so it is moved back to 104,
  // which also becomes the new wbase.
  int64_t t_position = p_stream->wbase + p_stream->wat;
  if (t_error == 0 && p_stream->wat != p_stream->wfill &&
      lseek(p_stream->handle, static_cast<off_t>(t_position), SEEK_SET) == static_cast<off_t>(-1))
    t_error = errno;
  // The buffer is emptied on failure as well: part of it may already be in the file, and writing
  // it again could put bytes there twice.
  p_stream->wfill = 0;
  p_stream->wat = 0;
  if (t_error != 0) {
    p_stream->werror = t_error;
    p_stream->wbase = -1;
    KyErrnoStore(t_error);
    return kKyStreamError;
  }
  p_stream->wbase = t_position;
  return kKyStreamDone;
}

// Before an operation that works on the descriptor itself.
int FlushBeforeHandleOperation(KyStream *p_stream) {
  // Unlike FlushPending, this accepts null and streams of other kinds and answers done for them,
  // so the close and the size query can call it without checking first.
  if (p_stream == nullptr || !IsBuffered(p_stream) || KindOf(p_stream) != Kind::kHandle) return kKyStreamDone;
  return FlushPending(p_stream);
}

int WriteBuffered(const uint8_t *p_bytes, uint64_t p_total, KyStream *p_stream) {
  if (p_stream->werror != 0) {
    KyErrnoStore(p_stream->werror);
    return kKyStreamError;
  }
  if (!KnowBase(p_stream)) return kKyStreamError;
  // The room is counted from wat, not from wfill, because a write after a seek backwards replaces
  // pending bytes. With capacity 8, wat 5 and 4 new bytes, only 3 fit, so the pending bytes are
  // written out and the new ones start at the front of the buffer.
  if (p_total > p_stream->wcapacity - p_stream->wat) {
    if (FlushPending(p_stream) != kKyStreamDone) return kKyStreamError;
    if (p_total >= p_stream->wcapacity) {
      // Too big to hold: straight to the descriptor, which is at the position.
      int t_error = WriteHandleBytes(p_stream->handle, p_bytes, p_total, !p_stream->regular);
      if (t_error != 0) {
        p_stream->werror = t_error;
        p_stream->wbase = -1;
        KyErrnoStore(t_error);
        return kKyStreamError;
      }
      p_stream->wbase += static_cast<int64_t>(p_total);
      return kKyStreamDone;
    }
  }
  KyMemoryCopy(p_stream->wbuffer + p_stream->wat, p_bytes, static_cast<size_t>(p_total));
  p_stream->wat += static_cast<uint32_t>(p_total);
  // The fill grows only when the write passes the old end. With wfill 10 and wat 4, writing 3
  // bytes moves wat to 7 and the last three pending bytes stay; writing 8 moves both to 12.
  if (p_stream->wat > p_stream->wfill) p_stream->wfill = p_stream->wat;
  return kKyStreamDone;
}

// Absolute and relative seeks inside the pending bytes only move wat;
// others write them out and seek the descriptor.
int SeekBuffered(KyStream *p_stream, int p_whence, int64_t p_offset) {
  // The short cut is left out for seeks from the end, which need the pending bytes in the file to
  // find it, for a held put-back byte, which SeekHandle has to account for, and after a failed
  // write, which the flush below reports.
  if (p_whence != SEEK_END && p_stream->putback < 0 && p_stream->werror == 0 && KnowBase(p_stream)) {
    int64_t t_here = p_stream->wbase + p_stream->wat;
    // Checks that adding a relative offset to the current position cannot overflow before the sum
    // is formed.
    if (p_whence == SEEK_SET || (p_offset <= INT64_MAX - t_here && p_offset >= INT64_MIN + t_here)) {
      int64_t t_target = p_whence == SEEK_SET ? p_offset : t_here + p_offset;
      // The target may be the end of the pending bytes but not beyond it, since a gap in the
      // buffer would hold bytes nobody wrote. With wbase 100 and wfill 10, targets 100 to 110 only
      // move wat; 111 goes to the descriptor.
      if (t_target >= p_stream->wbase && t_target - p_stream->wbase <= int64_t(p_stream->wfill)) {
        p_stream->wat = static_cast<uint32_t>(t_target - p_stream->wbase);
        return kKyStreamDone;
      }
      if (FlushPending(p_stream) != kKyStreamDone) return kKyStreamError;
      // The descriptor is about to move, and the seek may fail, so the offset is forgotten and
      // asked for again at the next use.
      p_stream->wbase = -1;
      return SeekHandle(p_stream, SEEK_SET, t_target);
    }
  }
  if (FlushPending(p_stream) != kKyStreamDone) return kKyStreamError;
  p_stream->wbase = -1;
  return SeekHandle(p_stream, p_whence, p_offset);
}

int ReadCallbacks(uint8_t *r_bytes, uint32_t p_size, uint32_t &x_count, KyStream *p_stream) {
  uint64_t t_wanted = uint64_t(p_size) * x_count;
  if (p_stream->callbacks == nullptr || p_stream->callbacks->read == nullptr) {
    x_count = 0;
    return kKyStreamError;
  }
  if (t_wanted == 0) {
    x_count = 0;
    return kKyStreamDone;
  }
  size_t t_delivered = 0;
  int t_status = p_stream->callbacks->read(p_stream->context, r_bytes, static_cast<size_t>(t_wanted), t_delivered);
  // A callback that reports more than was asked for is cut to the request, so the item count never
  // exceeds the one the caller passed in.
  if (t_delivered > t_wanted) t_delivered = static_cast<size_t>(t_wanted);
  // Only whole items are counted: 10 bytes delivered for items of 4 give a count of 2, and being
  // short of the request they also set the end flag.
  x_count = static_cast<uint32_t>(t_delivered / p_size);
  if (t_delivered < t_wanted) {
    p_stream->flags |= kKyStreamFlagEnd;
    // A failing callback stays a failure even when it delivered a part.
    return t_status == kKyStreamError ? kKyStreamError : kKyStreamEnd;
  }
  p_stream->flags &= ~kKyStreamFlagEnd;
  return t_status;
}

int ReadMemory(uint8_t *r_bytes, uint32_t p_size, uint32_t &x_count, KyStream *p_stream) {
  uint64_t t_left = p_stream->length - MemoryOffset(p_stream);
  uint64_t t_wanted = uint64_t(p_size) * x_count;
  int t_status = kKyStreamDone;
  // With 10 bytes left, a request for 3 items of 4 bytes wants 12, so 2 items are copied and the
  // answer is the end. The last 2 bytes stay unread and the position stays before them.
  if (t_wanted > t_left) {
    x_count = static_cast<uint32_t>(t_left / p_size);
    t_wanted = uint64_t(p_size) * x_count;
    t_status = kKyStreamEnd;
  }
  if (t_wanted != 0) {
    KyMemoryCopy(r_bytes, p_stream->position, static_cast<size_t>(t_wanted));
    p_stream->position += t_wanted;
  }
  KY_ASSERT(PositionInData(p_stream));
  return t_status;
}

// How many bytes the pipe holds; -1 with errno on failure. r_ended is set
// when the pipe is empty and no writer is left.
int64_t PipeAvailable(int p_handle, bool &r_ended) {
  r_ended = false;
  int t_available = 0;
  if (ioctl(p_handle, FIONREAD, &t_available) != 0) return -1;
  // A count above 0 settles the matter without looking at the writer, so the end is not reported
  // while bytes are still waiting.
  if (t_available > 0) return t_available;
  // Empty: readable now means a read would answer the end of the data. The
  // count is asked again so that bytes that arrived meanwhile are not taken
  // for the end.
  struct pollfd t_poll = {p_handle, POLLIN, 0};
  if (poll(&t_poll, 1, 0) > 0 && (t_poll.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
    if (ioctl(p_handle, FIONREAD, &t_available) != 0) return -1;
    if (t_available > 0) return t_available;
    r_ended = true;
  }
  return 0;
}

// Takes only whole items that are already there and leaves the rest in the pipe. With 10 bytes
// waiting and 5 items of 4 asked for, it reads 8 bytes and answers 2 items with status done. A
// caller must therefore look at the count: done with 0 items means nothing has come yet, not the
// end.
int ReadPipe(uint8_t *r_bytes, uint32_t p_size, uint32_t &x_count, KyStream *p_stream) {
  bool t_ended;
  int64_t t_available = PipeAvailable(p_stream->handle, t_ended);
  if (t_available < 0) {
    StoreLastError();
    x_count = 0;
    return kKyStreamError;
  }
  // A put-back byte counts as one available byte, so it can complete an item together with what
  // the pipe holds.
  uint64_t t_held = p_stream->putback >= 0 ? 1 : 0;
  uint64_t t_items = (uint64_t(t_available) + t_held) / p_size;
  if (t_items > x_count) t_items = x_count;
  if (t_items == 0) {
    x_count = 0;
    if (!t_ended) return kKyStreamDone;
    p_stream->flags |= kKyStreamFlagEnd;
    return kKyStreamEnd;
  }
  uint64_t t_total = t_items * p_size;
  uint64_t t_got = 0;
  if (t_held != 0) {
    r_bytes[0] = static_cast<uint8_t>(p_stream->putback);
    p_stream->putback = -1;
    t_got = 1;
  }
  uint64_t t_read = 0;
  int t_error = 0;
  if (t_total > t_got) t_error = ReadHandleBytes(p_stream->handle, r_bytes + t_got, t_total - t_got, true, t_read);
  t_got += t_read;
  uint32_t t_asked = x_count;
  x_count = static_cast<uint32_t>(t_got / p_size);
  if (t_error != 0) {
    KyErrnoStore(t_error);
    return kKyStreamError;
  }
  // The second case arises when the pipe is empty, its writer has gone and only the put-back byte
  // was left: that byte is delivered and the end reported in the same answer.
  if (t_got < t_total || (t_ended && x_count < t_asked)) {
    p_stream->flags |= kKyStreamFlagEnd;
    return kKyStreamEnd;
  }
  return kKyStreamDone;
}

// Reads from a plain descriptor, or hands over to ReadPipe. KyStreamRead has already written out
// pending bytes and refused an item size of 0, on which the division below relies.
int ReadHandle(uint8_t *r_bytes, uint32_t p_size, uint32_t &x_count, KyStream *p_stream) {
  if (p_stream->handle < 0) {
    KyErrnoStore(EBADF);
    x_count = 0;
    return kKyStreamError;
  }
  uint64_t t_wanted = uint64_t(p_size) * x_count;
  if (t_wanted == 0) {
    x_count = 0;
    return kKyStreamDone;
  }
  if (p_stream->pipe) return ReadPipe(r_bytes, p_size, x_count, p_stream);
  uint64_t t_got = 0;
  // The put-back byte goes first and counts towards the request, so the descriptor is asked for
  // one byte less; a request for a single byte does not touch it at all.
  if (p_stream->putback >= 0) {
    r_bytes[0] = static_cast<uint8_t>(p_stream->putback);
    p_stream->putback = -1;
    t_got = 1;
  }
  uint64_t t_read = 0;
  int t_error = 0;
  if (t_wanted > t_got)
    t_error = ReadHandleBytes(p_stream->handle, r_bytes + t_got, t_wanted - t_got, p_stream->regular, t_read);
  t_got += t_read;
  x_count = static_cast<uint32_t>(t_got / p_size);
  if (t_error != 0) {
    KyErrnoStore(t_error);
    return kKyStreamError;
  }
  if (t_got < t_wanted) {
    p_stream->flags |= kKyStreamFlagEnd;
    return kKyStreamEnd;
  }
  p_stream->flags &= ~kKyStreamFlagEnd;
  return kKyStreamDone;
}

int SeekMemory(KyStream *p_stream, int64_t p_base, int64_t p_offset) {
  // The base is at most 2^32, so clamping the offset first keeps the sum
  // inside 64 bits.
  const int64_t t_limit = int64_t(1) << 40;
  if (p_offset > t_limit) p_offset = t_limit;
  if (p_offset < -t_limit) p_offset = -t_limit;
  int64_t t_target = p_base + p_offset;
  // Going too far is no error in memory: from offset 40 of 100 bytes, a move by -60 ends at 0 and
  // a move by 500 ends at 100, both with status done.
  if (t_target < 0) t_target = 0;
  if (t_target > int64_t(p_stream->length)) t_target = p_stream->length;
  SetMemoryOffset(p_stream, static_cast<uint32_t>(t_target));
  return kKyStreamDone;
}

int SeekHandle(KyStream *p_stream, int p_whence, int64_t p_offset) {
  if (p_stream->handle < 0) {
    KyErrnoStore(EBADF);
    return kKyStreamError;
  }
  // A held byte counts as not yet read: a relative move starts one byte
  // earlier, and the byte is dropped.
  if (p_whence == SEEK_CUR && p_stream->putback >= 0) {
    // Subtracting one more from the smallest value would overflow.
    if (p_offset == INT64_MIN) return kKyStreamError;
    p_offset -= 1;
  }
  if (lseek(p_stream->handle, static_cast<off_t>(p_offset), p_whence) == static_cast<off_t>(-1)) {
    StoreLastError();
    return kKyStreamError;
  }
  p_stream->putback = -1;
  return kKyStreamDone;
}

// Common entry of the three public seeks. Memory kinds turn the origin into a base offset,
// callbacks need the matching table entry, and a descriptor goes through the write buffer when it
// has one.
int Seek(KyStream *p_stream, int p_whence, int64_t p_offset) {
  if (p_stream == nullptr) return kKyStreamError;
  switch (KindOf(p_stream)) {
    case Kind::kCallbacks: {
      const KyStreamCallbacks *t_table = p_stream->callbacks;
      if (t_table == nullptr) return kKyStreamError;
      if (p_whence == SEEK_CUR && t_table->seekrelative != nullptr)
        return t_table->seekrelative(p_stream->context, p_offset);
      if (p_whence == SEEK_SET && t_table->seekabsolute != nullptr)
        return t_table->seekabsolute(p_stream->context, p_offset);
      // No callback seeks from the end.
      return kKyStreamError;
    }
    case Kind::kGrowable:
    case Kind::kMemory: {
      int64_t t_base = 0;
      if (p_whence == SEEK_CUR) t_base = MemoryOffset(p_stream);
      if (p_whence == SEEK_END) t_base = p_stream->length;
      return SeekMemory(p_stream, t_base, p_offset);
    }
    case Kind::kHandle:
      if (IsBuffered(p_stream)) return SeekBuffered(p_stream, p_whence, p_offset);
      return SeekHandle(p_stream, p_whence, p_offset);
  }
  return kKyStreamError;
}

}  // namespace

// Reads the caller's bytes in place: nothing is copied and the close does not free them, so they
// must outlive the stream. A null range gives an empty stream.
KyStream *KyStreamCreateOnMemory(const KyStringSlice &p_bytes) {
  KyStream *t_stream = NewStream();
  if (t_stream == nullptr) return nullptr;
  // Casting away const is safe: no operation writes into a memory range.
  t_stream->start = reinterpret_cast<uint8_t *>(const_cast<char *>(p_bytes.chars));
  t_stream->length = p_bytes.chars != nullptr ? p_bytes.length : 0;
  t_stream->position = t_stream->start;
  t_stream->flags = kKyStreamFlagMemory;
  return t_stream;
}

// Starts with no block at all; the first non-empty write creates it. The stream is written and
// then handed over by KyStreamTakeBuffer, while KyStreamRead refuses it.
KyStream *KyStreamCreateGrowable() {
  KyStream *t_stream = NewStream();
  if (t_stream == nullptr) return nullptr;
  t_stream->flags = kKyStreamFlagMemory | kKyStreamFlagGrowable;
  return t_stream;
}

// Keeps both pointers as they are, so the table and the context must stay valid until the stream
// is closed.
KyStream *KyStreamCreateOnCallbacks(const KyStreamCallbacks *p_table, void *p_context) {
  KyStream *t_stream = NewStream();
  if (t_stream == nullptr) return nullptr;
  t_stream->callbacks = p_table;
  t_stream->context = p_context;
  t_stream->flags = kKyStreamFlagMemory | kKyStreamFlagCallbacks;
  return t_stream;
}

// The stream takes over the descriptor, and KyStreamClose closes it. When no stream can be made,
// the descriptor stays open and remains the caller's.
KyStream *KyStreamCreateOnHandle(int p_handle, bool p_pipe) {
  KyStream *t_stream = NewStream();
  if (t_stream == nullptr) return nullptr;
  t_stream->handle = p_handle;
  t_stream->pipe = p_pipe;
  t_stream->regular = p_handle >= 0 && IsRegularHandle(p_handle);
  return t_stream;
}

// Only regular files of 1 byte up to the 32-bit limit are mapped, because lengths are 32-bit and
// an empty file cannot be mapped. On null the caller still owns the descriptor; on success the
// stream closes it along with the view.
KyStream *KyStreamCreateOnMappedFile(int p_handle, uint64_t p_start_offset) {
  struct stat t_info;
  if (p_handle < 0 || fstat(p_handle, &t_info) != 0 || !S_ISREG(t_info.st_mode)) return nullptr;
  if (t_info.st_size <= 0 || uint64_t(t_info.st_size) > UINT32_MAX) return nullptr;
  uint32_t t_size = static_cast<uint32_t>(t_info.st_size);
  void *t_view = mmap(nullptr, t_size, PROT_READ, MAP_PRIVATE, p_handle, 0);
  if (t_view == MAP_FAILED) return nullptr;
  KyStream *t_stream = NewStream();
  if (t_stream == nullptr) {
    munmap(t_view, t_size);
    // Set after munmap, which may itself change errno, so the caller finds the reason why no
    // stream was made.
    errno = ENOMEM;
    return nullptr;
  }
  t_stream->handle = p_handle;
  t_stream->start = static_cast<uint8_t *>(t_view);
  t_stream->length = t_size;
  // A start beyond the end is cut to the end: offset 500 in a file of 300 bytes gives a stream
  // whose first read answers the end.
  t_stream->position = t_stream->start + (p_start_offset < t_size ? p_start_offset : t_size);
  t_stream->mapping = t_view;
  t_stream->regular = true;
  return t_stream;
}

// Sockets count as pipes, so their reads also take only what has already arrived. A descriptor
// that cannot be examined answers false.
bool KyStreamHandleIsPipe(int p_handle) {
  struct stat t_info;
  if (fstat(p_handle, &t_info) != 0) return false;
  return S_ISFIFO(t_info.st_mode) || S_ISSOCK(t_info.st_mode);
}

// Fills only the empty slots, so a repeated call keeps existing streams. After a failure the
// streams made so far remain, and another call goes on with the missing ones.
bool KyStreamCreateStandardStreams() {
  KyStream **t_slots[3] = {&Kystdin, &Kystdout, &Kystderr};
  for (int t_fd = 0; t_fd < 3; t_fd++) {
    if (*t_slots[t_fd] != nullptr) continue;
    *t_slots[t_fd] = KyStreamCreateOnHandle(t_fd, KyStreamHandleIsPipe(t_fd));
    if (*t_slots[t_fd] == nullptr) return false;
  }
  return true;
}

void KyStreamCloseStandardStreams() {
  KyStream **t_slots[3] = {&Kystdin, &Kystdout, &Kystderr};
  for (KyStream **t_slot : t_slots) {
    if (*t_slot == nullptr) continue;
    // The descriptors stay open: late diagnostics still reach the terminal.
    (*t_slot)->handle = -1;
    KyStream *t_stream = *t_slot;
    // A local pointer is enough, because KyStreamClose clears the matching global itself.
    KyStreamClose(t_stream);
  }
}

// Pending writes go out first, while the buffer and the descriptor still exist. The answer is the
// status of that flush, and a failure does not stop the release: the stream is gone and the
// caller's pointer null either way.
int KyStreamClose(KyStream *&x_stream) {
  KyStream *t_stream = x_stream;
  if (t_stream == nullptr) return kKyStreamDone;
  int t_status = FlushBeforeHandleOperation(t_stream);
  KyMemoryFree(t_stream->wbuffer);
  if (t_stream->mapping != nullptr) munmap(t_stream->mapping, t_stream->length);
  // Memory, growable and callback streams all carry the memory flag and own no descriptor. A
  // mapped file lacks it, so its descriptor is closed here after the view is released.
  if ((t_stream->flags & kKyStreamFlagMemory) == 0 && t_stream->handle >= 0) close(t_stream->handle);
  if (KindOf(t_stream) == Kind::kGrowable) KyMemoryFree(t_stream->start);
  if (t_stream == Kystdin) Kystdin = nullptr;
  if (t_stream == Kystdout) Kystdout = nullptr;
  if (t_stream == Kystderr) Kystderr = nullptr;
  KyMemoryFree(t_stream);
  x_stream = nullptr;
  return t_status;
}

// Ends a growable stream and passes its block to the caller, who owns it from then on. The stream
// is closed even when it is of another kind and the answer is an error. A stream without data
// gives null and length 0 with status done.
int KyStreamTakeBuffer(KyStream *&x_stream, void *&r_bytes, uint32_t &r_length) {
  r_bytes = nullptr;
  r_length = 0;
  if (x_stream == nullptr) return kKyStreamError;
  if (KindOf(x_stream) != Kind::kGrowable) {
    KyStreamClose(x_stream);
    return kKyStreamError;
  }
  void *t_bytes = x_stream->start;
  uint32_t t_length = x_stream->length;
  if (t_bytes != nullptr && t_length == 0) {
    KyMemoryFree(t_bytes);
    t_bytes = nullptr;
  } else if (t_bytes != nullptr) {
    // Trimming is a nicety: when it fails the larger block serves as well.
    void *t_trimmed;
    if (KyMemoryReallocate(t_bytes, t_length, t_trimmed)) t_bytes = t_trimmed;
  }
  // The block is detached before the close, which would otherwise free the bytes being handed out.
  x_stream->start = nullptr;
  x_stream->position = nullptr;
  x_stream->length = 0;
  KyStreamClose(x_stream);
  r_bytes = t_bytes;
  r_length = t_length;
  return kKyStreamDone;
}

// On entry x_count is the number of items wanted and on return the number delivered, which may be
// less even without an error. Nothing is read while Kynomemory is set.
int KyStreamRead(void *r_destination, uint32_t p_size, uint32_t &x_count, KyStream *p_stream) {
  if (Kynomemory || r_destination == nullptr || p_stream == nullptr) {
    x_count = 0;
    return kKyStreamError;
  }
  Kind t_kind = KindOf(p_stream);
  if (t_kind == Kind::kGrowable) {
    x_count = 0;
    return kKyStreamError;
  }
  // Ruled out here because the readers below divide by the item size.
  if (p_size == 0) {
    x_count = 0;
    return kKyStreamDone;
  }
  uint8_t *t_bytes = static_cast<uint8_t *>(r_destination);
  switch (t_kind) {
    case Kind::kCallbacks:
      return ReadCallbacks(t_bytes, p_size, x_count, p_stream);
    case Kind::kMemory:
      return ReadMemory(t_bytes, p_size, x_count, p_stream);
    case Kind::kHandle:
      if (IsBuffered(p_stream)) {
        // Pending bytes go out before the read, and the flush leaves the descriptor at the
        // stream's position, so the read continues where the last write or seek stopped. The read
        // then moves the descriptor, which is why wbase is dropped.
        if (FlushPending(p_stream) != kKyStreamDone) {
          x_count = 0;
          return kKyStreamError;
        }
        p_stream->wbase = -1;
      }
      return ReadHandle(t_bytes, p_size, x_count, p_stream);
    case Kind::kGrowable:
      break;
  }
  x_count = 0;
  return kKyStreamError;
}

// Writes the whole amount or answers an error, without telling how much went out before a failure.
// Writing to Kystdin is silently accepted, and an amount of 0 is done even with null bytes.
int KyStreamWrite(const void *p_bytes, uint32_t p_size, uint32_t p_count, KyStream *p_stream) {
  if (p_stream == nullptr) return kKyStreamError;
  if (p_stream == Kystdin) return kKyStreamDone;
  uint64_t t_total = uint64_t(p_size) * p_count;
  if (t_total == 0) return kKyStreamDone;
  if (p_bytes == nullptr) return kKyStreamError;
  switch (KindOf(p_stream)) {
    case Kind::kGrowable: {
      // Keeps the length within 32 bits; with a length of 4294967290, at most 5 more bytes are
      // accepted.
      if (t_total > UINT32_MAX - p_stream->length) return kKyStreamError;
      void *t_block = p_stream->start;
      size_t t_used = p_stream->length;
      if (KyMemoryAppendGrowable(t_block, t_used, p_bytes, 1, static_cast<size_t>(t_total)) != 0)
        return kKyStreamError;
      p_stream->start = static_cast<uint8_t *>(t_block);
      p_stream->length = static_cast<uint32_t>(t_used);
      // A growable write goes after the last byte whatever the position was and leaves the
      // position at the new end. KyStreamCopyInto is the way to change earlier bytes.
      p_stream->position = p_stream->start + p_stream->length;
      KY_ASSERT(PositionInData(p_stream));
      return kKyStreamDone;
    }
    case Kind::kCallbacks:
    case Kind::kMemory:
      return kKyStreamError;
    case Kind::kHandle:
      break;
  }
  if (p_stream->handle < 0) {
    KyErrnoStore(EBADF);
    return kKyStreamError;
  }
  if (IsBuffered(p_stream)) return WriteBuffered(static_cast<const uint8_t *>(p_bytes), t_total, p_stream);
  int t_error = WriteHandleBytes(p_stream->handle, static_cast<const uint8_t *>(p_bytes), t_total,
                                 !p_stream->regular);
  if (t_error != 0) {
    KyErrnoStore(t_error);
    return kKyStreamError;
  }
  return kKyStreamDone;
}

// Only a descriptor stream stores the byte, and only one at a time: a second one before the next
// read or seek is refused. Other kinds step back by one instead and ignore the value passed, so
// there the old byte is read again.
int KyStreamPutBack(uint8_t p_byte, KyStream *p_stream) {
  if (p_stream == nullptr) return kKyStreamError;
  if (KindOf(p_stream) != Kind::kHandle) return Seek(p_stream, SEEK_CUR, -1);
  if (p_stream->putback >= 0) return kKyStreamError;
  p_stream->putback = p_byte;
  return kKyStreamDone;
}

int KyStreamSeekRelative(KyStream *p_stream, int64_t p_offset) { return Seek(p_stream, SEEK_CUR, p_offset); }

int KyStreamSeekAbsolute(KyStream *p_stream, int64_t p_offset) { return Seek(p_stream, SEEK_SET, p_offset); }

int KyStreamSeekFromEnd(KyStream *p_stream, int64_t p_offset) { return Seek(p_stream, SEEK_END, p_offset); }

// Answers 0 for null and on failure as well, so 0 alone does not prove that the stream is at its
// start.
int64_t KyStreamTell(KyStream *p_stream) {
  if (p_stream == nullptr) return 0;
  switch (KindOf(p_stream)) {
    case Kind::kCallbacks:
      if (p_stream->callbacks == nullptr || p_stream->callbacks->tell == nullptr) return 0;
      return p_stream->callbacks->tell(p_stream->context);
    case Kind::kGrowable:
    case Kind::kMemory:
      return MemoryOffset(p_stream);
    case Kind::kHandle:
      break;
  }
  if (p_stream->handle < 0) {
    KyErrnoStore(EBADF);
    return 0;
  }
  // With writes held back the descriptor is still at wbase, so the position is worked out: wbase
  // 100 and wat 4 give 104, or 103 while a put-back byte is held.
  if (IsBuffered(p_stream) && p_stream->werror == 0 && KnowBase(p_stream)) {
    int64_t t_here = p_stream->wbase + p_stream->wat;
    if (p_stream->putback >= 0 && t_here > 0) t_here--;
    return t_here;
  }
  off_t t_position = lseek(p_stream->handle, 0, SEEK_CUR);
  if (t_position == static_cast<off_t>(-1)) {
    StoreLastError();
    return 0;
  }
  if (p_stream->putback >= 0 && t_position > 0) t_position--;
  return t_position;
}

int64_t KyStreamGetSize(KyStream *p_stream) {
  if (p_stream == nullptr) return 0;
  Kind t_kind = KindOf(p_stream);
  if (t_kind == Kind::kCallbacks) return 0;
  // Mapped files lack the memory flag and go on to fstat, which asks for the file's size now
  // rather than at the time of mapping.
  if ((p_stream->flags & kKyStreamFlagMemory) != 0) return p_stream->length;
  // Pending bytes may extend the file, so they are written before its size is asked for.
  FlushBeforeHandleOperation(p_stream);
  struct stat t_info;
  if (p_stream->handle < 0 || fstat(p_stream->handle, &t_info) != 0) return 0;
  return t_info.st_size;
}

// Memory compares the position with the length, so it is at the end as soon as the last byte has
// been read. The other kinds answer from the flag the reads keep: a regular file read exactly to
// its last byte is not at the end until another read comes up short.
bool KyStreamIsAtEnd(KyStream *p_stream) {
  if (p_stream == nullptr) return true;
  if (IsMemoryData(KindOf(p_stream))) return MemoryOffset(p_stream) >= p_stream->length;
  return (p_stream->flags & kKyStreamFlagEnd) != 0;
}

int KyStreamTruncate(KyStream *p_stream) {
  if (p_stream == nullptr || KindOf(p_stream) != Kind::kHandle) return kKyStreamError;
  // The flush puts the descriptor at the stream's position, which is where the file is then cut.
  if (FlushPending(p_stream) != kKyStreamDone) return kKyStreamError;
  if (p_stream->handle < 0) {
    KyErrnoStore(EBADF);
    return kKyStreamError;
  }
  off_t t_position = lseek(p_stream->handle, 0, SEEK_CUR);
  if (t_position == static_cast<off_t>(-1) || ftruncate(p_stream->handle, t_position) != 0) {
    StoreLastError();
    return kKyStreamError;
  }
  return kKyStreamDone;
}

// Hands pending writes to the system but does not force them to disk, as KyStreamFlush does. The
// lseek moves nothing; it fails for a descriptor without a position, such as a pipe, and so does
// this call.
int KyStreamSync(KyStream *p_stream) {
  if (p_stream == nullptr || KindOf(p_stream) != Kind::kHandle) return kKyStreamError;
  if (FlushPending(p_stream) != kKyStreamDone) return kKyStreamError;
  if (p_stream->handle < 0) {
    KyErrnoStore(EBADF);
    return kKyStreamError;
  }
  if (lseek(p_stream->handle, 0, SEEK_CUR) == static_cast<off_t>(-1)) {
    StoreLastError();
    return kKyStreamError;
  }
  return kKyStreamDone;
}

// Has no answer, so a failure shows only in the error stored through KyErrnoStore. Without a
// successful flush of the buffer, fsync is not tried.
void KyStreamFlush(KyStream *p_stream) {
  if (p_stream == nullptr || KindOf(p_stream) != Kind::kHandle || p_stream->handle < 0) return;
  if (FlushPending(p_stream) != kKyStreamDone) return;
  if (fsync(p_stream->handle) != 0) StoreLastError();
}

// Tests the flag and not the kind: callback streams answer true and mapped files false.
bool KyStreamIsInMemory(KyStream *p_stream) {
  return p_stream != nullptr && (p_stream->flags & kKyStreamFlagMemory) != 0;
}

uint32_t KyStreamGetLength(KyStream *p_stream) {
  if (p_stream == nullptr || KindOf(p_stream) == Kind::kCallbacks) return 0;
  return p_stream->length;
}

// Replaces bytes already written to a growable stream, without extending it or moving its
// position. The range must lie wholly inside the data: with length 100 and offset 96, 4 bytes are
// accepted and 5 refused. Comparing with the rest instead of adding offset and count avoids
// overflow.
int KyStreamCopyInto(KyStream *p_stream, uint32_t p_offset, const void *p_bytes, uint32_t p_count) {
  if (p_stream == nullptr || KindOf(p_stream) != Kind::kGrowable) return kKyStreamError;
  if (p_offset > p_stream->length || p_count > p_stream->length - p_offset) return kKyStreamError;
  if (p_count == 0) return kKyStreamDone;
  if (p_bytes == nullptr) return kKyStreamError;
  KyMemoryCopy(p_stream->start + p_offset, p_bytes, p_count);
  return kKyStreamDone;
}

// Tells how much can still be read where that is known in advance. Pipes, terminals and callbacks
// answer false and leave r_remaining as it was; a growable stream answers 0 because it cannot be
// read.
bool KyStreamGetRemaining(KyStream *p_stream, uint64_t &r_remaining) {
  if (p_stream == nullptr) return false;
  switch (KindOf(p_stream)) {
    case Kind::kCallbacks:
      return false;
    case Kind::kGrowable:
      r_remaining = 0;
      return true;
    case Kind::kMemory:
      r_remaining = p_stream->length - MemoryOffset(p_stream);
      return true;
    case Kind::kHandle:
      break;
  }
  if (p_stream->pipe || !p_stream->regular || p_stream->handle < 0) return false;
  if (FlushPending(p_stream) != kKyStreamDone) return false;
  struct stat t_info;
  if (fstat(p_stream->handle, &t_info) != 0) return false;
  off_t t_position = lseek(p_stream->handle, 0, SEEK_CUR);
  if (t_position == static_cast<off_t>(-1)) return false;
  // A position beyond the end of the file is allowed, so the difference is guarded and does not
  // wrap round.
  uint64_t t_left = t_info.st_size > t_position ? uint64_t(t_info.st_size - t_position) : 0;
  if (p_stream->putback >= 0) t_left++;
  r_remaining = t_left;
  return true;
}

// Turns on holding back writes, for descriptors that have a position only, since the buffer relies
// on offsets. On an already buffered stream it answers true and keeps the first capacity. When it
// answers false, the stream goes on writing directly.
bool KyStreamBufferWrites(KyStream *p_stream, uint32_t p_capacity) {
  if (p_stream == nullptr || KindOf(p_stream) != Kind::kHandle || p_stream->pipe || p_stream->handle < 0 ||
      p_capacity == 0)
    return false;
  if (IsBuffered(p_stream)) return true;
  off_t t_position = lseek(p_stream->handle, 0, SEEK_CUR);
  if (t_position == static_cast<off_t>(-1)) return false;
  void *t_block;
  if (!KyMemoryAllocateBytes(p_capacity, t_block)) return false;
  p_stream->wbuffer = static_cast<uint8_t *>(t_block);
  p_stream->wcapacity = p_capacity;
  p_stream->wfill = 0;
  p_stream->wat = 0;
  p_stream->wbase = t_position;
  p_stream->werror = 0;
  return true;
}

// Writes held bytes out without forcing them to disk. Streams that hold nothing back, of whatever
// kind, answer done; only null or a failed write is an error.
int KyStreamFlushWrites(KyStream *p_stream) {
  if (p_stream == nullptr) return kKyStreamError;
  return FlushBeforeHandleOperation(p_stream);
}
