// The object extension streams.
//
// Reader invariants: m_position <= m_end <= kKyObjectStreamBufferSize, and
// m_remaining plus what was fetched never exceeds the block length, so no
// read leaves the block and the next object's record stays untouched. A
// record that claims more than the block holds runs into the end of the
// block (3); nothing reads beyond it.
#include "core/object_stream.h"

#include <cstring>

#include "core/memory.h"
#include "core/names.h"

namespace {

uint16_t BigEndian16(const uint8_t *p_bytes) { return static_cast<uint16_t>((p_bytes[0] << 8) | p_bytes[1]); }

// Each byte is widened before the shift, because 0x80 or more moved up 24 places as an int would
// run into the sign bit.
uint32_t BigEndian32(const uint8_t *p_bytes) {
  return (uint32_t(p_bytes[0]) << 24) | (uint32_t(p_bytes[1]) << 16) | (uint32_t(p_bytes[2]) << 8) | p_bytes[3];
}

void PutBigEndian16(uint8_t *r_bytes, uint16_t p_value) {
  r_bytes[0] = static_cast<uint8_t>(p_value >> 8);
  r_bytes[1] = static_cast<uint8_t>(p_value);
}

void PutBigEndian32(uint8_t *r_bytes, uint32_t p_value) {
  r_bytes[0] = static_cast<uint8_t>(p_value >> 24);
  r_bytes[1] = static_cast<uint8_t>(p_value >> 16);
  r_bytes[2] = static_cast<uint8_t>(p_value >> 8);
  r_bytes[3] = static_cast<uint8_t>(p_value);
}

// Forward moves larger than this go in steps, so no offset handed to a
// stream can be mistaken for a backward one.
constexpr uint32_t kLargestSeek = 0x40000000;

}  // namespace

// Position and end start equal, which is what makes the first read call fill.
KyObjectInputStream::KyObjectInputStream(KyStream *p_stream, uint32_t p_length)
    : m_stream(p_stream), m_anchor(0), m_position(0), m_end(0), m_remaining(p_length) {}

KyObjectInputStream::~KyObjectInputStream() = default;

// Callers here ask for more only when every buffered byte has been used, so the move below then
// empties the buffer and leaves its full size for new data.
int KyObjectInputStream::fill() {
  if (m_remaining == 0) return kKyStreamEnd;
  if (m_buffer == nullptr) {
    uint8_t *t_buffer;
    if (!KyMemoryAllocate(kKyObjectStreamBufferSize, t_buffer)) return kKyStreamError;
    m_buffer.reset(t_buffer);
  }
  if (m_position > 0) {
    KyMemoryMove(m_buffer.get(), m_buffer.get() + m_position, m_end - m_position);
    m_end -= m_position;
    // The anchor shifts with the data, so its distance to the read position stays the same. An
    // anchor at 16380 with the position at 16384 becomes -4 and 0.
    m_anchor -= m_position;
    m_position = 0;
  }
  uint32_t t_space = kKyObjectStreamBufferSize - m_end;
  if (t_space == 0) return kKyStreamDone;
  uint32_t t_count = t_space < m_remaining ? t_space : m_remaining;
  int t_status = KyStreamRead(m_buffer.get() + m_end, 1, t_count, m_stream);
  // Bytes that arrived are counted before the status is looked at, so m_remaining still tells
  // flush how far the end of the block is after a failed read.
  m_end += t_count;
  m_remaining -= t_count;
  if (t_status != kKyStreamDone) return t_status;
  // A stream that delivers nothing without saying why would make readers spin.
  if (t_count == 0) return kKyStreamEnd;
  return kKyStreamDone;
}

// Takes what the buffer has and refills it when empty, so a value may straddle two fills. There is
// no rollback: after a failure the bytes delivered so far are consumed. A count of 0 succeeds even
// at the end of the block.
int KyObjectInputStream::read(void *r_bytes, uint32_t p_count) {
  uint8_t *t_bytes = static_cast<uint8_t *>(r_bytes);
  while (p_count > 0) {
    if (m_position == m_end) {
      int t_status = fill();
      if (t_status != kKyStreamDone) return t_status;
      continue;
    }
    uint32_t t_available = m_end - m_position;
    uint32_t t_step = p_count < t_available ? p_count : t_available;
    if (t_bytes != nullptr) {
      KyMemoryCopy(t_bytes, m_buffer.get() + m_position, t_step);
      t_bytes += t_step;
    }
    m_position += t_step;
    p_count -= t_step;
  }
  return kKyStreamDone;
}

int KyObjectInputStream::setanchor() {
  m_anchor = m_position;
  return kKyStreamDone;
}

// The count is measured from the anchor, not from the current position: with the anchor at 100,
// the position at 108 and a count of 20, 12 more bytes are dropped. This lets a class read the
// fields it knows and then pass over the rest.
int KyObjectInputStream::skip(uint32_t p_count) {
  // Signed 64-bit arithmetic, since the anchor may be negative and the result is negative when
  // more than p_count bytes have been read.
  int64_t t_distance = int64_t(p_count) + m_anchor - int64_t(m_position);
  if (t_distance < 0) return kKyStreamError;
  while (t_distance > 0) {
    uint32_t t_step = t_distance > int64_t(UINT32_MAX) ? UINT32_MAX : static_cast<uint32_t>(t_distance);
    int t_status = read(nullptr, t_step);
    if (t_status != kKyStreamDone) return t_status;
    t_distance -= t_step;
  }
  return kKyStreamDone;
}

// The buffered bytes have already left the stream, so only the part not fetched yet has to be
// passed over. m_remaining is cleared first, so later reads report the end of the block even if
// the move fails.
int KyObjectInputStream::flush() {
  m_position = m_end;
  uint32_t t_left = m_remaining;
  m_remaining = 0;
  while (t_left > 0) {
    uint32_t t_step = t_left < kLargestSeek ? t_left : kLargestSeek;
    // The step is subtracted only after the seek succeeds, so the loop below takes over with
    // exactly the bytes that no seek covered.
    if (KyStreamSeekRelative(m_stream, t_step) != kKyStreamDone) break;
    t_left -= t_step;
  }
  // Streams that cannot seek (pipes, some callbacks) are read to the end.
  uint8_t t_scratch[4096];
  while (t_left > 0) {
    uint32_t t_count = t_left < sizeof t_scratch ? t_left : static_cast<uint32_t>(sizeof t_scratch);
    int t_status = KyStreamRead(t_scratch, 1, t_count, m_stream);
    t_left -= t_count;
    if (t_status != kKyStreamDone) return t_status;
    if (t_count == 0) return kKyStreamEnd;
  }
  return kKyStreamDone;
}

int KyObjectInputStream::readbig(uint8_t *r_bytes, uint32_t p_count) { return read(r_bytes, p_count); }

// The block grows as bytes arrive, so a length beyond the data costs no more
// than the data.
int KyObjectInputStream::readcounted(uint32_t p_length, char *&r_block) {
  r_block = nullptr;
  KyOwnedBlock<char> t_block;
  uint32_t t_capacity = 0;
  uint32_t t_done = 0;
  while (t_done < p_length) {
    uint32_t t_chunk = p_length - t_done < 65536 ? p_length - t_done : 65536;
    if (t_done + t_chunk > t_capacity) {
      // Capacity doubles but stops at the claimed length: 200000 bytes take blocks of 65536,
      // 131072 and then 200000. A huge claim over a short block fails after the first 65536.
      uint64_t t_size = static_cast<uint64_t>(t_capacity) * 2;
      if (t_size < t_done + t_chunk) t_size = t_done + t_chunk;
      if (t_size > p_length) t_size = p_length;
      if (!KyMemoryReallocate(t_block, static_cast<size_t>(t_size))) return kKyStreamError;
      t_capacity = static_cast<uint32_t>(t_size);
    }
    int t_status = read(t_block.get() + t_done, t_chunk);
    if (t_status != kKyStreamDone) return t_status;
    t_done += t_chunk;
  }
  r_block = t_block.release();
  return kKyStreamDone;
}

// The result is stored only after a full read, here and in the other fixed-size readers below, so
// a failure leaves the caller's variable as it was.
int KyObjectInputStream::readu8(uint8_t &r_value) {
  uint8_t t_byte;
  int t_status = readbig(&t_byte, 1);
  if (t_status == kKyStreamDone) r_value = t_byte;
  return t_status;
}

int KyObjectInputStream::readu16(uint16_t &r_value) {
  uint8_t t_bytes[2];
  int t_status = readbig(t_bytes, 2);
  if (t_status == kKyStreamDone) r_value = BigEndian16(t_bytes);
  return t_status;
}

int KyObjectInputStream::readi16(int16_t &r_value) {
  uint16_t t_value;
  int t_status = readu16(t_value);
  if (t_status == kKyStreamDone) r_value = static_cast<int16_t>(t_value);
  return t_status;
}

int KyObjectInputStream::readu32(uint32_t &r_value) {
  uint8_t t_bytes[4];
  int t_status = readbig(t_bytes, 4);
  if (t_status == kKyStreamDone) r_value = BigEndian32(t_bytes);
  return t_status;
}

int KyObjectInputStream::readu64(uint32_t &r_low, uint32_t &r_high) {
  uint8_t t_bytes[8];
  int t_status = readbig(t_bytes, 8);
  if (t_status != kKyStreamDone) return t_status;
  r_high = BigEndian32(t_bytes);
  r_low = BigEndian32(t_bytes + 4);
  return kKyStreamDone;
}

int KyObjectInputStream::readfloat(float &r_value) {
  uint32_t t_bits;
  int t_status = readu32(t_bits);
  // Copies the bit pattern; an assignment would convert the integer's value instead.
  if (t_status == kKyStreamDone) memcpy(&r_value, &t_bits, sizeof r_value);
  return t_status;
}

int KyObjectInputStream::readcolor(KyColor &x_color) {
  uint8_t t_bytes[6];
  int t_status = readbig(t_bytes, 6);
  if (t_status != kKyStreamDone) return t_status;
  x_color.red = BigEndian16(t_bytes);
  x_color.green = BigEndian16(t_bytes + 2);
  x_color.blue = BigEndian16(t_bytes + 4);
  return kKyStreamDone;
}

// Since the anchor is at the header, skip with header size plus length then lands on the next
// record, however much of the payload was read.
int KyObjectInputStream::readtagwithin(uint32_t p_within, uint32_t &r_tag, uint32_t &r_length,
                                       uint32_t &r_header_size) {
  int t_status = setanchor();
  if (t_status == kKyStreamDone) t_status = readtag(r_tag, r_length, r_header_size);
  if (t_status != kKyStreamDone) return t_status;
  // The header is compared first so that the subtraction cannot wrap. With 10 bytes left and an
  // 8-byte header, the payload may hold 2. The results are already set when this fails.
  if (r_header_size > p_within || r_length > p_within - r_header_size) return kKyStreamError;
  return kKyStreamDone;
}

int KyObjectInputStream::readtag(uint32_t &r_tag, uint32_t &r_length, uint32_t &r_header_size) {
  uint32_t t_first;
  int t_status = readu32(t_first);
  if (t_status != kKyStreamDone) return t_status;
  // A short header has a length below 0x800000, so its top bit is clear and tells the two forms
  // apart. 0x00000C05 is tag 5 with 12 bytes of payload.
  if ((t_first & 0x80000000) == 0) {
    r_tag = t_first & 0xFF;
    r_length = t_first >> 8;
    r_header_size = 4;
    return kKyStreamDone;
  }
  uint32_t t_second;
  t_status = readu32(t_second);
  if (t_status != kKyStreamDone) return t_status;
  // For example 0x80001034 followed by 0x00000012 gives tag 0x1234 and length 16.
  r_tag = (t_first & 0xFF) | (t_second << 8);
  r_length = ((t_first >> 8) & 0x7FFFFF) | ((t_second >> 24) << 23);
  r_header_size = 8;
  return kKyStreamDone;
}

// Collects the text piece by piece, because the NUL may lie several fills ahead. If the block ends
// before a NUL, the partial text is freed and r_string is not set.
int KyObjectInputStream::readcstring(char *&r_string) {
  KyOwnedBlock<char> t_string;
  size_t t_length = 0;
  size_t t_capacity = 0;
  for (;;) {
    if (m_position == m_end) {
      int t_status = fill();
      if (t_status != kKyStreamDone) return t_status;
      continue;
    }
    const uint8_t *t_start = m_buffer.get() + m_position;
    uint32_t t_available = m_end - m_position;
    const void *t_nul = memchr(t_start, 0, t_available);
    uint32_t t_step = t_nul != nullptr ? static_cast<uint32_t>(static_cast<const uint8_t *>(t_nul) - t_start)
                                       : t_available;
    if (t_step > 0) {
      // The extra byte keeps room for the terminator, which is added only after the loop.
      if (t_length + t_step + 1 > t_capacity) {
        size_t t_wanted = t_capacity * 2 > t_length + t_step + 1 ? t_capacity * 2 : t_length + t_step + 1;
        if (!KyMemoryReallocate(t_string, t_wanted)) return kKyStreamError;
        t_capacity = t_wanted;
      }
      KyMemoryCopy(t_string.get() + t_length, t_start, t_step);
      t_length += t_step;
    }
    m_position += t_step;
    if (t_nul != nullptr) {
      // The NUL is consumed without being copied, so the next read starts at the following value.
      m_position += 1;
      break;
    }
  }
  // An empty string never allocated anything, so there is no block to terminate and the result
  // stays null.
  if (t_string != nullptr) t_string.get()[t_length] = '\0';
  r_string = t_string.release();
  return kKyStreamDone;
}

int KyObjectInputStream::readname(KyName *&r_name) {
  char *t_string;
  int t_status = readcstring(t_string);
  if (t_status != kKyStreamDone) return t_status;
  KyOwnedBlock<char> t_owned(t_string);
  KyName *t_name;
  bool t_made = KyNameCreateWithCString(t_string, t_name);
  // The text is only needed to make the name, so it is freed before the outcome is tested, on
  // success and failure alike.
  t_owned.reset();
  if (!t_made) return kKyStreamError;
  r_name = t_name;
  return kKyStreamDone;
}

KyObjectOutputStream::KyObjectOutputStream(KyStream *p_stream)
    : m_stream(p_stream), m_flushing(0), m_count(0) {
  uint8_t *t_buffer;
  if (KyMemoryAllocate(kKyObjectStreamBufferSize, t_buffer)) m_buffer.reset(t_buffer);
}

KyObjectOutputStream::~KyObjectOutputStream() = default;

int KyObjectOutputStream::flush() {
  if (m_count == 0) return kKyStreamDone;
  m_flushing = m_count;
  int t_status = KyStreamWrite(m_buffer.get(), 1, m_flushing, m_stream);
  m_flushing = 0;
  if (t_status != kKyStreamDone) return t_status;
  // The buffer counts as empty only after a successful write; a failure keeps its bytes counted.
  m_count = 0;
  return kKyStreamDone;
}

// The buffer is sent only when another byte needs room, so even an exactly full one waits for the
// next write or flush. Whoever writes must therefore finish with flush.
int KyObjectOutputStream::write(const void *p_bytes, uint32_t p_count) {
  if (m_buffer == nullptr) return kKyStreamError;
  if (p_count > 0 && p_bytes == nullptr) return kKyStreamError;
  const uint8_t *t_bytes = static_cast<const uint8_t *>(p_bytes);
  while (p_count > 0) {
    if (m_count == kKyObjectStreamBufferSize) {
      int t_status = flush();
      if (t_status != kKyStreamDone) return t_status;
    }
    uint32_t t_space = kKyObjectStreamBufferSize - m_count;
    // A value may be split between two flushes: with 16380 bytes buffered, the first 4 bytes of a
    // u64 go in, the buffer is sent, and the other 4 start the next one.
    uint32_t t_step = p_count < t_space ? p_count : t_space;
    KyMemoryCopy(m_buffer.get() + m_count, t_bytes, t_step);
    m_count += t_step;
    t_bytes += t_step;
    p_count -= t_step;
  }
  return kKyStreamDone;
}

int KyObjectOutputStream::writeu8(uint8_t p_value) { return write(&p_value, 1); }

int KyObjectOutputStream::writeu16(uint16_t p_value) {
  uint8_t t_bytes[2];
  PutBigEndian16(t_bytes, p_value);
  return write(t_bytes, 2);
}

int KyObjectOutputStream::writeu32(uint32_t p_value) {
  uint8_t t_bytes[4];
  PutBigEndian32(t_bytes, p_value);
  return write(t_bytes, 4);
}

int KyObjectOutputStream::writeu64(uint32_t p_low, uint32_t p_high) {
  uint8_t t_bytes[8];
  PutBigEndian32(t_bytes, p_high);
  PutBigEndian32(t_bytes + 4, p_low);
  return write(t_bytes, 8);
}

int KyObjectOutputStream::writefloat(float p_value) {
  uint32_t t_bits;
  memcpy(&t_bits, &p_value, sizeof t_bits);
  return writeu32(t_bits);
}

int KyObjectOutputStream::writecolor(const KyColor &p_color) {
  uint8_t t_bytes[6];
  PutBigEndian16(t_bytes, p_color.red);
  PutBigEndian16(t_bytes + 2, p_color.green);
  PutBigEndian16(t_bytes + 4, p_color.blue);
  return write(t_bytes, 6);
}

int KyObjectOutputStream::writecstring(const char *p_string) {
  if (p_string == nullptr) return writeu8(0);
  size_t t_length = strlen(p_string);
  // Keeps the length plus its NUL from wrapping to 0 in 32 bits.
  if (t_length >= UINT32_MAX) return kKyStreamError;
  return write(p_string, static_cast<uint32_t>(t_length) + 1);
}

// The name's text is taken by length, so its NUL is written separately.
int KyObjectOutputStream::writename(KyName *p_name) {
  if (p_name == nullptr || KyNameIsEmpty(p_name)) return writeu8(0);
  KyStringSlice t_text = KyNameGetSlice(p_name);
  int t_status = write(t_text.chars, t_text.length);
  if (t_status != kKyStreamDone) return t_status;
  return writeu8(0);
}

// Writes the header only. Exactly p_length bytes of payload must follow, because readers find the
// next record by that count.
int KyObjectOutputStream::writetag(uint32_t p_tag, uint32_t p_length) {
  if (p_length > 0x7FFFFFFF) return kKyStreamError;
  if (p_tag < 256 && p_length < 0x800000) return writeu32((p_length << 8) | p_tag);
  // Tag 5 with length 0x900000 is too long for the short form: the low 23 length bits give
  // 0x90000005 here, and bit 23 goes into the second word as 0x01000000.
  uint32_t t_first = 0x80000000 | ((p_length & 0x7FFFFF) << 8) | (p_tag & 0xFF);
  uint32_t t_second = (((p_length >> 23) & 0xFF) << 24) | (p_tag >> 8);
  int t_status = writeu32(t_first);
  if (t_status != kKyStreamDone) return t_status;
  return writeu32(t_second);
}
