// KyStream: the one byte-stream handle of the runtime. Stack files, object
// copies, the capsule, script files, serial ports, pipes and the standard
// handles are all read and written through it.
//
// Six kinds share one set of free functions:
//   handle       a file descriptor (file, device, serial port, standard handle)
//   pipe         a handle whose reads take only what the pipe holds (never block)
//   mapped file  a read-only view of a whole file, read as memory
//   memory range read-only bytes the caller keeps alive (never copied, never owned)
//   growable     a write-only buffer that grows as bytes are appended
//   callbacks    a table of read, tell and seek operations over a context
//
// A handle stream on a seekable descriptor may buffer its writes
// (KyStreamBufferWrites): writes, tells and seeks that stay inside the
// pending bytes make no system call. Any other operation, and close, write
// the pending bytes first; a failed write of them is kept and answered by
// every later write, flush and close.
//
// Every operation answers kKyStreamDone (0), kKyStreamError (2) or
// kKyStreamEnd (3: fewer items than asked because the data ended). A failing
// descriptor operation stores errno as the engine's error number
// (Kyerrnolocation).
//
// Invariants:
// - memory kinds: start <= position <= start + length; a growable stream's
//   capacity is implied by its length (4 KB steps, 64 KB steps from 64 KB on);
// - lengths of memory data fit in 32 bits (mapped files of 4 GB or more are
//   refused, so the caller keeps the descriptor stream);
// - the end flag records only the last handle or callback read; memory kinds
//   answer the end by position;
// - a callback stream keeps its table and context in their own fields; start
//   and position stay null, so no memory operation ever touches the context.
//
// A stream belongs to one thread at a time.
#ifndef KY_CORE_STREAM_H
#define KY_CORE_STREAM_H

#include <cstddef>
#include <cstdint>

#include "core/string_slice.h"

enum KyStreamStatus : int {
  kKyStreamDone = 0,
  kKyStreamError = 2,
  kKyStreamEnd = 3,
};

enum : uint16_t {
  kKyStreamFlagEnd = 0x04,
  kKyStreamFlagMemory = 0x08,
  kKyStreamFlagGrowable = 0x10,   // always with kKyStreamFlagMemory
  kKyStreamFlagCallbacks = 0x20,  // always with kKyStreamFlagMemory
};

// A missing entry makes its operation answer kKyStreamError (tell: 0).
struct KyStreamCallbacks {
  int (*read)(void *p_context, void *r_destination, size_t p_count, size_t &r_delivered);
  int64_t (*tell)(void *p_context);
  int (*seekabsolute)(void *p_context, int64_t p_offset);
  int (*seekrelative)(void *p_context, int64_t p_offset);
};

struct KyStream {
  int handle;          // descriptor, -1 for none
  uint8_t *start;      // first byte of memory data or of the mapped view
  uint32_t length;     // bytes of memory data
  uint8_t *position;   // next byte of memory data
  void *mapping;       // the mapped view (the same as start), null when not mapped
  int putback;         // byte held back on a handle stream, -1 for none
  bool pipe;           // reads take only what the pipe holds
  uint16_t flags;
  bool regular;        // handle is a regular file or block device: reads loop until done
  const KyStreamCallbacks *callbacks;
  void *context;
  // Buffered writes: wbuffer[0, wfill) goes to file offset wbase, and the
  // position is wbase + wat (wat <= wfill). The descriptor stays at wbase
  // while bytes are pending. wbase is -1 when a read moved the descriptor.
  uint8_t *wbuffer;
  uint32_t wcapacity;
  uint32_t wfill;
  uint32_t wat;
  int64_t wbase;
  int werror;          // errno of a failed write of pending bytes, 0 for none
};

// The standard streams, made by the system start-up. Writing to the input
// stream is accepted and discards the bytes.
extern KyStream *Kystdin;
extern KyStream *Kystdout;
extern KyStream *Kystderr;

// Creation. Each answers the new stream or null when out of memory.
KyStream *KyStreamCreateOnMemory(const KyStringSlice &p_bytes);
KyStream *KyStreamCreateGrowable();
KyStream *KyStreamCreateOnCallbacks(const KyStreamCallbacks *p_table, void *p_context);
// The stream owns the descriptor from then on.
KyStream *KyStreamCreateOnHandle(int p_handle, bool p_pipe);
// Maps the whole file read-only and positions the stream at p_start_offset
// (clamped to the file). Null when the file is empty, too large or cannot be
// mapped, or with errno ENOMEM when out of memory; the descriptor then stays
// the caller's.
KyStream *KyStreamCreateOnMappedFile(int p_handle, uint64_t p_start_offset);
// Whether a descriptor is a pipe (named or anonymous) or a socket.
bool KyStreamHandleIsPipe(int p_handle);
// Wraps descriptors 0, 1 and 2 as Kystdin, Kystdout and Kystderr.
bool KyStreamCreateStandardStreams();
void KyStreamCloseStandardStreams();

// Closes and frees the stream and nulls the caller's pointer. Answers 2 when
// buffered bytes could not be written (now or earlier). Unmaps a mapped
// view; closes the descriptor of non-memory kinds; frees a growable stream's
// bytes when they were not taken. Never frees a memory range's bytes.
int KyStreamClose(KyStream *&x_stream);
// A growable stream hands out its bytes (trimmed to the length; null when
// nothing was written) and is closed. Any other kind: null and 0, closed, 2.
int KyStreamTakeBuffer(KyStream *&x_stream, void *&r_bytes, uint32_t &r_length);

// Sizes are item size x item count; x_count is in items and becomes the whole
// items delivered.
int KyStreamRead(void *r_destination, uint32_t p_size, uint32_t &x_count, KyStream *p_stream);
int KyStreamWrite(const void *p_bytes, uint32_t p_size, uint32_t p_count, KyStream *p_stream);
int KyStreamPutBack(uint8_t p_byte, KyStream *p_stream);

int KyStreamSeekRelative(KyStream *p_stream, int64_t p_offset);
int KyStreamSeekAbsolute(KyStream *p_stream, int64_t p_offset);
int KyStreamSeekFromEnd(KyStream *p_stream, int64_t p_offset);
// 0 when the position cannot be had.
int64_t KyStreamTell(KyStream *p_stream);
// Callback streams and unknown sizes give 0.
int64_t KyStreamGetSize(KyStream *p_stream);
bool KyStreamIsAtEnd(KyStream *p_stream);

// Buffers the writes of a handle stream in p_capacity bytes. False (and
// the stream left unbuffered) for other kinds, pipes, descriptors that
// cannot seek, or when out of memory.
bool KyStreamBufferWrites(KyStream *p_stream, uint32_t p_capacity);
// Writes the pending bytes of a buffered stream; 0 when there were none or
// the stream is unbuffered.
int KyStreamFlushWrites(KyStream *p_stream);

// Descriptor-only operations.
int KyStreamTruncate(KyStream *p_stream);
int KyStreamSync(KyStream *p_stream);
void KyStreamFlush(KyStream *p_stream);

// Memory data.
bool KyStreamIsInMemory(KyStream *p_stream);
uint32_t KyStreamGetLength(KyStream *p_stream);
// Overwrites bytes already written to a growable stream (a length patched
// after its record was written). 2 when the range is not inside the data.
int KyStreamCopyInto(KyStream *p_stream, uint32_t p_offset, const void *p_bytes, uint32_t p_count);

// The bytes a read could still deliver, when that is known (memory kinds and
// regular files); false for pipes, devices and callbacks.
bool KyStreamGetRemaining(KyStream *p_stream, uint64_t &r_remaining);

#endif
