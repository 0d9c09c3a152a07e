// binaryDecode on arbitrary formats and data: the first byte gives the
// format's length, the format follows, the rest is the data. Whatever the
// counts claim, reading stays inside the data, sets no more variables than
// there are, and every text it hands out is as long as its letter says.
#include <cstdint>
#include <cstdlib>

#include "builtins/binary_format.h"
#include "core/variable_value.h"

namespace {

void Check(bool p_condition) {
  if (!p_condition) abort();
}

constexpr uint32_t kVariables = 8;

class Target : public KyBinaryDecodeTarget {
 public:
  KyVariableValue *variable(uint32_t p_position, uint16_t p_error) override {
    Check(p_error == 45 || p_error == 47);
    return p_position < kVariables ? &m_values[p_position] : nullptr;
  }
  uint32_t count() const override { return kVariables; }
  KyVariableValue m_values[kVariables];
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0 || size > 0xFFFFFFu) return 0;
  const uint32_t t_format_length = data[0] < size - 1 ? data[0] : static_cast<uint32_t>(size - 1);
  const KyStringSlice t_format = KyStringSliceMake(reinterpret_cast<const char *>(data + 1), t_format_length);
  const KyStringSlice t_data = KyStringSliceMake(reinterpret_cast<const char *>(data + 1 + t_format_length),
                                                 static_cast<uint32_t>(size - 1 - t_format_length));
  Target t_target;
  uint32_t t_set = 0;
  KyBinaryDecodeOutcome t_outcome = KyBinaryDecodeBytes(t_format, t_data, t_target, t_set);
  Check(t_set <= kVariables);
  if (t_outcome != kKyBinaryDecodeDone) return 0;
  // Texts are at most eight characters a byte of data (bits), numbers are
  // numbers.
  for (KyVariableValue &t_value : t_target.m_values) {
    if (t_value.getformat() == kKyValueFormatString) Check(t_value.getstring().length <= t_data.length * 8u);
    Check(t_value.getformat() != kKyValueFormatArray);
  }
  return 0;
}
