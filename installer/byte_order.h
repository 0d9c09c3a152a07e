// Fixed-order 16- and 32-bit fields in byte arrays, whatever the machine's
// own order: capsules and patches are big-endian, ZIP records and the
// project section little-endian.
#ifndef KY_INSTALLER_BYTE_ORDER_H
#define KY_INSTALLER_BYTE_ORDER_H

#include <cstdint>

inline uint32_t KyReadBigEndian32(const uint8_t *p_bytes) {
  return uint32_t(p_bytes[0]) << 24 | uint32_t(p_bytes[1]) << 16 | uint32_t(p_bytes[2]) << 8 | uint32_t(p_bytes[3]);
}

inline uint32_t KyReadLittleEndian16(const uint8_t *p_bytes) {
  return uint32_t(p_bytes[0]) | uint32_t(p_bytes[1]) << 8;
}

inline uint32_t KyReadLittleEndian32(const uint8_t *p_bytes) {
  return KyReadLittleEndian16(p_bytes) | KyReadLittleEndian16(p_bytes + 2) << 16;
}

inline void KyPutBigEndian32(uint8_t *r_bytes, uint32_t p_value) {
  r_bytes[0] = static_cast<uint8_t>(p_value >> 24);
  r_bytes[1] = static_cast<uint8_t>(p_value >> 16);
  r_bytes[2] = static_cast<uint8_t>(p_value >> 8);
  r_bytes[3] = static_cast<uint8_t>(p_value);
}

inline void KyPutLittleEndian16(uint8_t *r_bytes, uint32_t p_value) {
  r_bytes[0] = static_cast<uint8_t>(p_value);
  r_bytes[1] = static_cast<uint8_t>(p_value >> 8);
}

inline void KyPutLittleEndian32(uint8_t *r_bytes, uint32_t p_value) {
  KyPutLittleEndian16(r_bytes, p_value);
  KyPutLittleEndian16(r_bytes + 2, p_value >> 16);
}

#endif
