/*
 * Recognises a wrapped stack file and splits it into its data and resource forks. The MacBinary
 * path only cuts views out of the input. The BinHex path finds the encoded text, turns its
 * characters into six-bit values, packs these into bytes and sends each byte through Output, which
 * expands runs into a growing block. That block ends up in the caller's r_decoded and the fork
 * views point into it, so it has to outlive them.
 */
#include "import/hypercard/hc_binhex.h"

#include <cstring>

namespace {

const char kAlphabet[] = "!\"#$%&'()*+,-012345689@ABCDEFGHIJKLMNPQRSTUVXYZ[`abcdefhijklmpqr";

// The inverse of kAlphabet: '!' gives 0, '"' gives 1, and so on up to 63. 0xFF marks a character
// outside the alphabet and 0xFE a line break to skip; neither can be mistaken for a six-bit value.
struct SixBitTable {
  uint8_t values[256];
  SixBitTable() {
    memset(values, 0xFF, sizeof(values));
    for (uint8_t i = 0; i < 64; i++) values[static_cast<uint8_t>(kAlphabet[i])] = i;
    values['\r'] = 0xFE;
    values['\n'] = 0xFE;
  }
};
const SixBitTable kTable;

void CopyName(const uint8_t *p_bytes, size_t p_length, char (&r_name)[256]) {
  // Keeps one byte for the terminator, so a name of 255 bytes or more is cut to 255.
  size_t t_length = p_length < sizeof(r_name) - 1 ? p_length : sizeof(r_name) - 1;
  memcpy(r_name, p_bytes, t_length);
  r_name[t_length] = '\0';
}

// The decoded bytes with their run-length code undone, into a block that
// grows by the encoded size whenever fewer than 256 bytes are free.
class Output {
 public:
  // A step of at least 256 lets a single grow() restore the 256 free bytes put() asks for, even
  // for a very short input.
  explicit Output(size_t p_step) : m_step(p_step < 256 ? 256 : p_step) {}
  bool put(uint8_t p_byte) {
    // With a step of 1000 the first put() makes room for 1000 bytes, and the one at count 745
    // enlarges it to 2000.
    if (m_count + 256 > m_room && !grow()) return false;
    m_block.get()[m_count++] = p_byte;
    return true;
  }
  bool repeat(uint8_t p_byte, size_t p_times) {
    for (size_t i = 0; i < p_times; i++)
      if (!put(p_byte)) return false;
    return true;
  }
  // A byte of the six-bit stream, through the run-length code.
  bool decoded(uint8_t p_byte) {
    // The marker and its count arrive in separate calls, so m_marker remembers that the next byte
    // is a count.
    if (m_marker) {
      m_marker = false;
      if (p_byte == 0) {
        // A count of 0 means a literal 0x90, which can itself be repeated by a following run.
        m_last = 0x90;
        return put(0x90);
      }
      // The first copy is already out, so 41 90 05 adds four more to make five; a count of 1 adds
      // none.
      return repeat(m_last, p_byte - 1u);
    }
    if (p_byte == 0x90) {
      m_marker = true;
      return true;
    }
    m_last = p_byte;
    return put(p_byte);
  }
  KyOwnedBlock<uint8_t> take() { return std::move(m_block); }
  size_t count() const { return m_count; }

 private:
  bool grow() {
    if (m_room > SIZE_MAX - m_step) return false;
    size_t t_room = m_room + m_step;
    uint8_t *t_new = nullptr;
    if (!KyMemoryAllocate(t_room, t_new)) return false;
    // The first call has no old block to copy from.
    if (m_count != 0) memcpy(t_new, m_block.get(), m_count);
    m_block.reset(t_new);
    m_room = t_room;
    return true;
  }
  KyOwnedBlock<uint8_t> m_block;
  size_t m_step;
  size_t m_room = 0;
  size_t m_count = 0;
  uint8_t m_last = 0;
  bool m_marker = false;
};

// Where the encoded bytes start (after the ":" that follows the format's
// mark), SIZE_MAX when the framing is missing.
size_t EncodedStart(const KyHcView &p_input) {
  // The usual first line names the format; some encoders write only the
  // "(This file must be converted" part of it.
  static const char *const kMarks[] = {"BinHex", "(This file must be converted"};
  size_t t_search = p_input.size < 255 ? p_input.size : 255;
  size_t t_at = SIZE_MAX;
  for (const char *t_mark : kMarks) {
    const size_t t_length = strlen(t_mark);
    // A mark has to lie wholly inside the window, while the search for ":" below may run on to the
    // end of the input or a zero byte.
    for (size_t i = 0; t_at == SIZE_MAX && i + t_length <= t_search; i++)
      if (memcmp(p_input.data + i, t_mark, t_length) == 0) t_at = i + t_length;
    if (t_at != SIZE_MAX) break;
  }
  if (t_at == SIZE_MAX) return SIZE_MAX;
  while (t_at < p_input.size && p_input.data[t_at] != ':' && p_input.data[t_at] != 0) t_at++;
  if (t_at >= p_input.size || p_input.data[t_at] != ':') return SIZE_MAX;
  return t_at + 1;
}

}  // namespace

bool KyHyperCardHasStackForm(const KyHcView &p_head) {
  if (p_head.has(4, 4) && memcmp(p_head.data + 4, "STAK", 4) == 0) return true;
  // The 128-byte minimum in KyHyperCardIsMacBinary covers this read. A MacBinary file of another
  // type is refused here without a look for BinHex.
  if (KyHyperCardIsMacBinary(p_head)) return memcmp(p_head.data + 65, "STAK", 4) == 0;
  return EncodedStart(p_head) != SIZE_MAX;
}

bool KyHyperCardIsMacBinary(const KyHcView &p_input) {
  return p_input.size >= 128 && p_input.data[0] == 0 && p_input.data[74] == 0 && p_input.data[82] == 0;
}

bool KyHyperCardMacBinaryForks(const KyHcView &p_input, KyHyperCardForks &r_forks) {
  if (!KyHyperCardIsMacBinary(p_input)) return false;
  memcpy(r_forks.type, p_input.data + 65, 4);
  r_forks.type[4] = '\0';
  size_t t_name_length = 0;
  KyHcView t_name_field;
  p_input.sub(2, 63, t_name_field);
  t_name_field.text(0, t_name_length);
  CopyName(t_name_field.data, t_name_length, r_forks.name);
  uint32_t t_data_length = p_input.u32or0(83), t_resource_length = p_input.u32or0(87);
  if (!p_input.sub(128, t_data_length, r_forks.data)) return false;
  // The resource fork starts at the next multiple of 128 after the 128-byte header and the data:
  // 300 data bytes give 555, rounded down to 512. No data gives 128.
  size_t t_resource_start = (static_cast<size_t>(t_data_length) + 255u) & ~static_cast<size_t>(127);
  r_forks.resources = KyHcView();
  if (t_resource_length != 0 && !p_input.sub(t_resource_start, t_resource_length, r_forks.resources)) return false;
  return true;
}

bool KyHyperCardBinHexDecode(const uint8_t *p_text, size_t p_length, KyOwnedBlock<uint8_t> &r_bytes, size_t &r_count) {
  Output t_out(p_length);
  uint32_t t_bits = 0;
  int t_have = 0;
  for (size_t i = 0; i < p_length; i++) {
    uint8_t t_char = p_text[i];
    // Has to come before the table lookup, where ":" counts as an invalid character.
    if (t_char == ':') break;
    uint8_t t_value = kTable.values[t_char];
    if (t_value == 0xFE) continue;
    if (t_value == 0xFF) return false;
    t_bits = (t_bits << 6) | t_value;
    t_have += 6;
    // Four characters make three bytes: t_have goes 6, 12 then 4, 10 then 2, 8 then 0. Fewer than
    // eight bits left at the end are dropped.
    if (t_have >= 8) {
      t_have -= 8;
      if (!t_out.decoded(static_cast<uint8_t>(t_bits >> t_have))) return false;
      t_bits &= (1u << t_have) - 1u;
    }
  }
  r_count = t_out.count();
  r_bytes = t_out.take();
  return true;
}

bool KyHyperCardBinHexForks(const KyHcView &p_input, KyOwnedBlock<uint8_t> &r_decoded, KyHyperCardForks &r_forks) {
  size_t t_at = EncodedStart(p_input);
  if (t_at == SIZE_MAX) return false;
  size_t t_count = 0;
  if (!KyHyperCardBinHexDecode(p_input.data + t_at, p_input.size - t_at, r_decoded, t_count)) return false;
  KyHcView t_bytes(r_decoded.get(), t_count);
  uint8_t t_name_length = 0;
  // One length byte, the name and 21 more header bytes must be present. For a 5-byte name the type
  // is at 7, the fork lengths at 17 and 21, and the data at 27.
  if (!t_bytes.u8(0, t_name_length) || !t_bytes.has(1, t_name_length + 21u)) return false;
  CopyName(t_bytes.data + 1, t_name_length, r_forks.name);
  size_t t_header = t_name_length + 2u;
  memcpy(r_forks.type, t_bytes.data + t_header, 4);
  r_forks.type[4] = '\0';
  uint32_t t_data_length = t_bytes.u32or0(t_header + 10), t_resource_length = t_bytes.u32or0(t_header + 14);
  size_t t_data_start = t_name_length + 22u;
  if (!t_bytes.sub(t_data_start, t_data_length, r_forks.data)) return false;
  r_forks.resources = KyHcView();
  // A short resource fork keeps what arrived; its map is checked when read.
  if (t_resource_length != 0) r_forks.resources = t_bytes.from(t_data_start + t_data_length + 2u);
  // The view runs to the end of the decoded bytes, so whatever follows the fork is trimmed off.
  if (r_forks.resources.size > t_resource_length) r_forks.resources.size = t_resource_length;
  return true;
}
