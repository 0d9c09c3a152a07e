/*
 * Unpacks one opcode-coded bit plane into newly allocated, zeroed rows. The decoder reads opcodes
 * until the picture is full, the input ends or an opcode is unknown; some write bytes or whole
 * rows, others only set the repeat count or the row mode for later ones. After the opcodes that
 * build a row piece by piece, a row that has just been completed is transformed in place by the
 * current mode. Those transforms and the row copies read earlier output, so rows must be finished
 * from top to bottom.
 */
#include "import/hypercard/hc_bitmap.h"

#include <cstring>

#include "import/hypercard/hc_status.h"

namespace {

// Each bit becomes the exclusive-or of itself and every bit to its left,
// the previous byte's last result bit folded in.
inline uint8_t RunningXor(uint8_t p_byte, uint8_t &x_carry) {
  // Doubling shifts spread each bit over all those to its right: 0x10 becomes 0x18, 0x1E, then
  // 0x1F. Its last bit is 1, so a following zero byte comes out as 0xFF.
  uint32_t t_bits = p_byte;
  t_bits ^= t_bits >> 1;
  t_bits ^= t_bits >> 2;
  t_bits ^= t_bits >> 4;
  if ((x_carry & 1) != 0) t_bits ^= 0xFF;
  x_carry = static_cast<uint8_t>(t_bits & 1);
  return static_cast<uint8_t>(t_bits);
}

// The same with a stride of two bits: even and odd pixels run apart.
inline uint8_t RunningXorTwo(uint8_t p_byte, uint8_t &x_carry) {
  // 0x80 becomes 0xA0, then 0xAA. The carry is then 2, which flips only the matching alternate
  // bits of the next byte.
  uint32_t t_bits = p_byte;
  t_bits ^= t_bits >> 2;
  t_bits ^= t_bits >> 4;
  if ((x_carry & 2) != 0) t_bits ^= 0xAA;
  if ((x_carry & 1) != 0) t_bits ^= 0x55;
  x_carry = static_cast<uint8_t>(t_bits & 3);
  return static_cast<uint8_t>(t_bits);
}

class Decoder {
 public:
  // p_rows must hold p_height + 64 rows. m_end marks the end of the picture and m_room the end of
  // the spare rows, which is the limit for writes.
  Decoder(const uint8_t *p_data, uint32_t p_size, uint8_t *p_rows, uint32_t p_row_bytes, uint32_t p_height,
          KyHyperCardPatterns &x_patterns)
      : m_in(p_data),
        m_in_size(p_size),
        m_rows(p_rows),
        m_row_bytes(p_row_bytes),
        m_end(static_cast<size_t>(p_row_bytes) * p_height),
        m_room(static_cast<size_t>(p_row_bytes) * (p_height + 64u)),
        m_patterns(x_patterns) {}

  void run() {
    while (m_out < m_end) {
      uint8_t t_op;
      if (!next(t_op)) return;
      // One zero byte ahead of an opcode is skipped.
      if (t_op == 0 && !next(t_op)) return;
      if (!step(t_op)) return;
    }
    if (m_out > m_end)
      KyHyperCardStatusAdd("Error: ran off end of image at offset %u line %u", static_cast<unsigned>(m_at),
                           static_cast<unsigned>(m_out / m_row_bytes));
  }

 private:
  bool next(uint8_t &r_byte) {
    if (m_at >= m_in_size) {
      KyHyperCardStatusAdd("Error: picture data ends at offset %u line %u", static_cast<unsigned>(m_at),
                           static_cast<unsigned>(m_out / m_row_bytes));
      return false;
    }
    r_byte = m_in[m_at++];
    return true;
  }
  // Writes past the spare rows are dropped; the position still moves, so
  // the loop ends and the overshoot is reported.
  void put(uint8_t p_byte) {
    if (m_out < m_room) m_rows[m_out] = p_byte;
    m_out++;
  }
  void fill(size_t p_count, uint8_t p_byte) {
    // Unlike put(), this stops the position at m_room.
    for (size_t i = 0; i < p_count && m_out < m_room; i++) m_rows[m_out++] = p_byte;
  }
  bool copy(size_t p_count) {
    // m_at never passes m_in_size, so the subtraction cannot wrap. When too little is left nothing
    // is copied, and next() is called at the end of the input just to report it.
    if (p_count > m_in_size - m_at) {
      m_at = m_in_size;
      uint8_t t_unused;
      return next(t_unused);
    }
    for (size_t i = 0; i < p_count; i++) put(m_in[m_at + i]);
    m_at += p_count;
    return true;
  }
  // A row copied from p_back rows above; white where that row does not exist.
  void copyabove(uint32_t p_back) {
    size_t t_distance = static_cast<size_t>(m_row_bytes) * p_back;
    for (uint32_t i = 0; i < m_row_bytes; i++)
      put(m_out >= t_distance && m_out - t_distance < m_room ? m_rows[m_out - t_distance] : 0);
  }
  void transformrow() {
    // Works only when the output stands exactly at the end of a row. Position 0 has no row behind
    // it, a position past m_room has none in the block, and mode 0x89 means no transform.
    if (m_out == 0 || m_out % m_row_bytes != 0 || m_out > m_room || m_mode == 0x89) return;
    size_t t_row = m_out / m_row_bytes - 1;
    uint8_t *t_bytes = m_rows + t_row * m_row_bytes;
    uint8_t t_carry = 0;
    switch (m_mode) {
      case 0x88:
        // Going left to right in place, each byte is combined with one already transformed, so a
        // change carries along the row.
        for (uint32_t i = 2; i < m_row_bytes; i++) t_bytes[i] ^= t_bytes[i - 2];
        break;
      case 0x8C:
      case 0x8D:
        for (uint32_t i = 0; i < m_row_bytes; i++) t_bytes[i] = RunningXor(t_bytes[i], t_carry);
        break;
      case 0x8E:
        for (uint32_t i = 0; i < m_row_bytes; i++) t_bytes[i] = RunningXorTwo(t_bytes[i], t_carry);
        break;
      case 0x8F:
        for (uint32_t i = 1; i < m_row_bytes; i++) t_bytes[i] ^= t_bytes[i - 1];
        break;
      default: break;
    }
    // Modes 0x8A and 0x8D also combine with the row above, 0x8B and 0x8E with the one two above.
    // Rows too near the top to have one skip this step.
    uint32_t t_back = (m_mode == 0x8A || m_mode == 0x8D) ? 1 : (m_mode == 0x8B || m_mode == 0x8E) ? 2 : 0;
    if (t_back != 0 && t_row >= t_back) {
      const uint8_t *t_above = t_bytes - static_cast<size_t>(t_back) * m_row_bytes;
      for (uint32_t i = 0; i < m_row_bytes; i++) t_bytes[i] ^= t_above[i];
    }
  }
  // One opcode; false stops the decoding.
  bool step(uint8_t p_op) {
    if (p_op < 0x80) {
      // The low four bits count zero bytes and the high bits the literal bytes after them: 0x23
      // writes three zeros, then copies two bytes.
      fill(p_op & 0x0F, 0);
      if (!copy(p_op >> 4)) return false;
      transformrow();
      return true;
    }
    if (p_op >= 0xC0) {
      if (p_op < 0xE0) {
        // Counts are in units of 8 literal bytes here and of 16 zero bytes below: 0xC2 copies 16,
        // 0xE2 clears 32.
        if (!copy((p_op & 0x1F) * 8u)) return false;
      } else {
        fill((p_op & 0x1F) * 16u, 0);
      }
      transformrow();
      return true;
    }
    if (p_op >= 0xA0) {
      // Held for the next whole-row opcode: 0xA5 then 0x82 gives five black rows.
      m_repeat = p_op & 0x1F;
      return true;
    }
    if (p_op >= 0x88 && p_op <= 0x8F) {
      m_mode = p_op;
      m_repeat = 1;
      return true;
    }
    uint32_t t_repeat = m_repeat;
    m_repeat = 1;
    switch (p_op) {
      case 0x80: return copy(m_row_bytes);
      case 0x81: fill(static_cast<size_t>(t_repeat) * m_row_bytes, 0); return true;
      case 0x82: fill(static_cast<size_t>(t_repeat) * m_row_bytes, 0xFF); return true;
      case 0x83: {
        uint8_t t_byte;
        if (!next(t_byte)) return false;
        // Replaces only the pattern byte whose turn it is, then paints with it as 0x84 does.
        m_patterns.bytes[m_pattern] = t_byte;
      }
        // fall through
      case 0x84:
        for (uint32_t i = 0; i < t_repeat; i++) {
          fill(m_row_bytes, m_patterns.bytes[m_pattern]);
          m_pattern = (m_pattern + 1) & 7;
        }
        return true;
      case 0x85:
      case 0x86:
        // Each copied row becomes a source for those that follow.
        for (uint32_t i = 0; i < t_repeat; i++) copyabove(p_op == 0x85 ? 1 : 2);
        return true;
      default:
        KyHyperCardStatusAdd("Unknown BMAP opcode %x at offset %u, line %u", p_op, static_cast<unsigned>(m_at),
                             static_cast<unsigned>(m_out / m_row_bytes));
        return false;
    }
  }

  const uint8_t *m_in;
  size_t m_in_size;
  size_t m_at = 0;
  uint8_t *m_rows;
  uint32_t m_row_bytes;
  size_t m_end;
  size_t m_room;
  size_t m_out = 0;
  uint32_t m_repeat = 1;
  // Starts at 0 for each decoder, although the pattern bytes carry over.
  uint32_t m_pattern = 0;
  uint8_t m_mode = 0x89;
  KyHyperCardPatterns &m_patterns;
};

}  // namespace

bool KyHyperCardDecodeBitmap(const uint8_t *p_data, uint32_t p_size, uint32_t p_width, uint32_t p_height,
                             KyHyperCardPatterns &x_patterns, KyOwnedBlock<uint8_t> &r_rows) {
  r_rows.reset();
  uint32_t t_row_bytes = KyHyperCardRowBytes(p_width);
  size_t t_room = static_cast<size_t>(t_row_bytes) * (static_cast<size_t>(p_height) + 64u);
  uint8_t *t_rows = nullptr;
  // Width 0 gives a size of 0; one byte keeps the allocation from being empty.
  if (t_room == 0) t_room = 1;
  if (!KyMemoryAllocate(t_room, t_rows)) return false;
  memset(t_rows, 0, t_room);
  r_rows.reset(t_rows);
  // Also keeps a row size of 0 from the decoder, which divides by it.
  if (p_width == 0 || p_height == 0) return true;
  Decoder(p_data, p_data != nullptr ? p_size : 0, t_rows, t_row_bytes, p_height, x_patterns).run();
  return true;
}
