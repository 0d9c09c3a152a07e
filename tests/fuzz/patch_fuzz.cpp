// Patches come from the payload, so the applier must hold against any bytes.
// The input is a 16-bit base length, the base, then the patch. The applier's
// answer and output must equal those of a byte-at-a-time build here, and a
// failure must never have been mistaken for a short success.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "installer/patch.h"

namespace {

void Check(bool p_condition) {
  if (!p_condition) abort();
}

class StringOutput final : public KyPatchOutput {
 public:
  bool rewind() override {
    bytes.clear();
    return true;
  }
  bool write(const void *p_bytes, uint32_t p_count) override {
    bytes.append(static_cast<const char *>(p_bytes), p_count);
    return true;
  }
  bool writeuint32(uint32_t) override { return false; }
  std::string bytes;
};

uint32_t Big(const uint8_t *p_bytes) {
  return uint32_t(p_bytes[0]) << 24 | uint32_t(p_bytes[1]) << 16 | uint32_t(p_bytes[2]) << 8 | p_bytes[3];
}

// The format's build, one byte at a time, with every diff run held to its
// block.
bool Reference(const uint8_t *p_patch, size_t p_size, const uint8_t *p_base, size_t p_base_size,
               std::string &r_new) {
  if (p_size < 16) return false;
  uint64_t t_control = Big(p_patch), t_diff_size = Big(p_patch + 4), t_extra_size = Big(p_patch + 8),
           t_new_size = Big(p_patch + 12);
  if (16 + t_control + t_diff_size + t_extra_size > p_size) return false;
  if (t_new_size > t_diff_size + t_extra_size) return false;
  const uint8_t *t_triples = p_patch + 16;
  const uint8_t *t_diff = t_triples + t_control;
  const uint8_t *t_extra = t_diff + t_diff_size;
  uint64_t t_count = t_control / 12, t_next = 0, t_diff_at = 0, t_extra_at = 0;
  int64_t t_base_at = 0;
  while (r_new.size() < t_new_size) {
    if (t_next == t_count) return false;
    int32_t t_d = int32_t(Big(t_triples + 12 * t_next)), t_e = int32_t(Big(t_triples + 12 * t_next + 4)),
            t_s = int32_t(Big(t_triples + 12 * t_next + 8));
    t_next++;
    if (t_d < 0 || t_e < 0) return false;
    if (r_new.size() + uint64_t(t_d) > t_new_size || t_diff_at + uint64_t(t_d) > t_diff_size) return false;
    for (int32_t i = 0; i < t_d; i++, t_base_at++) {
      uint8_t t_byte = t_diff[t_diff_at++];
      if (t_base_at >= 0 && t_base_at < int64_t(p_base_size)) t_byte = uint8_t(t_byte + p_base[t_base_at]);
      r_new += char(t_byte);
    }
    // Extra bytes that do not fit are skipped, and the seek with them.
    if (r_new.size() + uint64_t(t_e) > t_new_size || t_extra_at + uint64_t(t_e) > t_extra_size) continue;
    r_new.append(reinterpret_cast<const char *>(t_extra + t_extra_at), size_t(t_e));
    t_extra_at += uint64_t(t_e);
    t_base_at += t_s;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t p_size) {
  if (p_size < 2 || p_size > UINT32_MAX) return 0;
  size_t t_base_size = (size_t(p_data[0]) | size_t(p_data[1]) << 8) % (p_size - 1);
  const uint8_t *t_base = p_data + 2;
  const uint8_t *t_patch = t_base + t_base_size;
  size_t t_patch_size = p_size - 2 - t_base_size;

  KyPatchMemoryInput t_patch_input(t_patch, uint32_t(t_patch_size));
  KyPatchMemoryInput t_base_input(t_base, uint32_t(t_base_size));
  StringOutput t_output;
  bool t_applied = KyPatchApply(t_patch_input, t_base_input, t_output);

  std::string t_expected;
  bool t_reference = Reference(t_patch, t_patch_size, t_base, t_base_size, t_expected);
  Check(t_applied == t_reference);
  if (t_applied) {
    Check(t_output.bytes == t_expected);
    Check(t_output.bytes.size() == Big(t_patch + 12));
  }
  return 0;
}
