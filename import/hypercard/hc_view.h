// A bounds-checked window on bytes read from a HyperCard file. Every offset
// and length taken from the file goes through one, so a damaged file reads
// as missing data instead of memory outside its block.
#ifndef KY_IMPORT_HYPERCARD_HC_VIEW_H
#define KY_IMPORT_HYPERCARD_HC_VIEW_H

#include <cstddef>
#include <cstdint>

struct KyHcView {
  const uint8_t *data = nullptr;
  size_t size = 0;

  KyHcView() = default;
  KyHcView(const uint8_t *p_data, size_t p_size) : data(p_data), size(p_size) {}

  bool has(size_t p_offset, size_t p_count) const { return p_offset <= size && p_count <= size - p_offset; }
  // The readers answer false and leave r_value when the bytes lie outside.
  bool u8(size_t p_offset, uint8_t &r_value) const {
    if (!has(p_offset, 1)) return false;
    r_value = data[p_offset];
    return true;
  }
  bool u16(size_t p_offset, uint16_t &r_value) const {
    if (!has(p_offset, 2)) return false;
    r_value = static_cast<uint16_t>((data[p_offset] << 8) | data[p_offset + 1]);
    return true;
  }
  bool i16(size_t p_offset, int16_t &r_value) const {
    uint16_t t_value;
    if (!u16(p_offset, t_value)) return false;
    r_value = static_cast<int16_t>(t_value);
    return true;
  }
  bool u32(size_t p_offset, uint32_t &r_value) const {
    if (!has(p_offset, 4)) return false;
    r_value = (static_cast<uint32_t>(data[p_offset]) << 24) | (static_cast<uint32_t>(data[p_offset + 1]) << 16) |
              (static_cast<uint32_t>(data[p_offset + 2]) << 8) | data[p_offset + 3];
    return true;
  }
  // Zero for bytes outside, for fields whose absence changes nothing.
  uint16_t u16or0(size_t p_offset) const {
    uint16_t t_value = 0;
    u16(p_offset, t_value);
    return t_value;
  }
  uint32_t u32or0(size_t p_offset) const {
    uint32_t t_value = 0;
    u32(p_offset, t_value);
    return t_value;
  }
  uint8_t u8or0(size_t p_offset) const {
    uint8_t t_value = 0;
    u8(p_offset, t_value);
    return t_value;
  }
  // The bytes from p_offset to the first NUL (or the end): r_length of them;
  // false when p_offset lies outside.
  bool text(size_t p_offset, size_t &r_length) const {
    if (p_offset > size) return false;
    size_t t_end = p_offset;
    while (t_end < size && data[t_end] != 0) t_end++;
    r_length = t_end - p_offset;
    return true;
  }
  // The window from p_offset, p_count long; empty (and false) outside.
  bool sub(size_t p_offset, size_t p_count, KyHcView &r_view) const {
    if (!has(p_offset, p_count)) return false;
    r_view = KyHcView(data + p_offset, p_count);
    return true;
  }
  // Everything from p_offset on (empty past the end).
  KyHcView from(size_t p_offset) const {
    return p_offset >= size ? KyHcView(data + size, 0) : KyHcView(data + p_offset, size - p_offset);
  }
};

#endif
