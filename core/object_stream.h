// Buffered big-endian reader and writer of the extended block that saved
// objects carry after their classic record (and of the binary encoding of
// arrays and variable values).
//
// The reader is limited to the block's length: a class reads the fields it
// knows, skips the rest of a record by its header, and the underlying stream
// is left exactly at the end of the block, whatever the block holds.
//
// Extension record header (big-endian):
//   short  tag < 256 and length < 0x800000: one u32, length << 8 | tag
//   long   otherwise: 0x80000000 | (length bits 0-22) << 8 | (tag bits 0-7),
//          then (length bits 23-30) << 24 | (tag bits 8-31)
// The length counts the payload, not the header; lengths up to 2^31 - 1.
//
// Values through these streams (all big-endian, whatever Kyswapbytes says):
// u8, u16, i16, u32; u64 as the high u32 then the low u32; a float as its
// IEEE bits in a u32; a colour as red, green, blue u16; a C string as its
// bytes and a NUL (null as a single NUL); a name likewise (the empty name as
// a single NUL).
//
// Statuses: 0 done, 2 error, 3 end of the block or of the stream.
#ifndef KY_CORE_OBJECT_STREAM_H
#define KY_CORE_OBJECT_STREAM_H

#include <cstdint>

#include "core/memory.h"
#include "core/screen_types.h"
#include "core/stream.h"

struct KyName;

enum : uint32_t {
  kKyObjectStreamBufferSize = 16384,
};

class KyObjectInputStream {
 public:
  // Reads at most p_length bytes of the stream (not owned).
  KyObjectInputStream(KyStream *p_stream, uint32_t p_length);
  virtual ~KyObjectInputStream();
  KyObjectInputStream(const KyObjectInputStream &) = delete;
  KyObjectInputStream &operator=(const KyObjectInputStream &) = delete;

  // Appends to the buffer what the block still holds (after dropping the
  // bytes already read); 3 when nothing of the block is left to fetch.
  virtual int fill();

  // A null destination skips the bytes.
  int read(void *r_bytes, uint32_t p_count);
  // Remembers the start of a record; skip counts from here.
  int setanchor();
  // Moves to p_count bytes after the anchor: 2 when that is already behind.
  int skip(uint32_t p_count);
  // Drops every byte of the block not read yet, so that the stream stands at
  // the end of the block.
  int flush();

  int readu8(uint8_t &r_value);
  int readu16(uint16_t &r_value);
  int readi16(int16_t &r_value);
  int readu32(uint32_t &r_value);
  int readu64(uint32_t &r_low, uint32_t &r_high);
  int readfloat(float &r_value);
  // Reads red, green and blue; pixel and flags are left as they were.
  int readcolor(KyColor &x_color);
  int readtag(uint32_t &r_tag, uint32_t &r_length, uint32_t &r_header_size);
  // Sets the anchor, then reads a tag whose header and record must lie
  // within the next p_within bytes (2 when they do not).
  int readtagwithin(uint32_t p_within, uint32_t &r_tag, uint32_t &r_length, uint32_t &r_header_size);
  // Bytes up to and including a NUL; the empty string gives null.
  int readcstring(char *&r_string);
  // p_length bytes whose count came from the data, in a new block (null for
  // none); nothing is left allocated on failure.
  int readcounted(uint32_t p_length, char *&r_block);
  // One new reference; null and the empty string give the empty name.
  int readname(KyName *&r_name);

 private:
  int readbig(uint8_t *r_bytes, uint32_t p_count);

  KyStream *m_stream;
  int64_t m_anchor;     // offset in the buffer; negative once a refill moved past it
  KyOwnedBlock<uint8_t[]> m_buffer;  // allocated on the first fill
  uint32_t m_position;  // next byte to deliver
  uint32_t m_end;       // end of the buffered bytes
  uint32_t m_remaining; // bytes of the block not fetched yet
};

class KyObjectOutputStream {
 public:
  explicit KyObjectOutputStream(KyStream *p_stream);
  // Frees the buffer; bytes not flushed are lost.
  virtual ~KyObjectOutputStream();
  KyObjectOutputStream(const KyObjectOutputStream &) = delete;
  KyObjectOutputStream &operator=(const KyObjectOutputStream &) = delete;

  // Writes every buffered byte to the stream in one write.
  virtual int flush();

  int write(const void *p_bytes, uint32_t p_count);
  int writeu8(uint8_t p_value);
  int writeu16(uint16_t p_value);
  int writeu32(uint32_t p_value);
  int writeu64(uint32_t p_low, uint32_t p_high);
  int writefloat(float p_value);
  int writecolor(const KyColor &p_color);
  int writecstring(const char *p_string);
  int writename(KyName *p_name);
  // 2 for a length of 2^31 or more, which the header cannot hold.
  int writetag(uint32_t p_tag, uint32_t p_length);

 private:
  KyStream *m_stream;
  KyOwnedBlock<uint8_t[]> m_buffer;  // null when it could not be allocated: every write fails
  uint32_t m_flushing;
  uint32_t m_count;
};

#endif
