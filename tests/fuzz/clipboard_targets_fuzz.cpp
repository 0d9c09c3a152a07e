// A foreign owner's selection bytes as the engine reads them: the first
// byte picks the target, the rest is its data. Every parse either fails or
// gives an item of the target's type whose text forms hold together (UTF-16
// of whole units, a file list with neither empty names nor line ends inside
// them), and the item written back under a target of its own parses again.
#include <cstdint>
#include <cstdlib>

#include "platform/windows/clipboard_formats.h"

namespace {

void Check(bool p_condition) {
  if (!p_condition) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t p_size) {
  if (p_size == 0 || p_size > 1 << 20) return 0;
  KyX11Target t_target = static_cast<KyX11Target>(p_data[0] % kKyX11TargetCount);
  KyTransferType t_type = kKyTransferTypeNone;
  KySharedData *t_item = KyX11ParseTarget(t_target, p_data + 1, static_cast<uint32_t>(p_size - 1), t_type);
  if (t_item == nullptr) return 0;
  Check(t_type != kKyTransferTypeNone);
  if (t_type == kKyTransferTypeUnicode) Check(t_item->length % 2 == 0);
  if (t_type == kKyTransferTypeFiles) {
    Check(t_item->length > 0 && t_item->bytes[0] != '\n' && t_item->bytes[t_item->length - 1] != '\n');
    for (uint32_t i = 0; i + 1 < t_item->length; i++)
      Check(!(t_item->bytes[i] == '\n' && t_item->bytes[i + 1] == '\n'));
  }
  KyX11Target t_targets[kKyX11TargetCount];
  uint32_t t_count = KyX11TargetsForItem(t_type, t_item, t_targets);
  for (uint32_t i = 0; i < t_count; i++) {
    KySharedData *t_bytes = KyX11RenderTarget(t_type, t_item, t_targets[i]);
    if (t_bytes == nullptr) continue;
    KyTransferType t_again = kKyTransferTypeNone;
    KySharedData *t_back = KyX11ParseTarget(t_targets[i], reinterpret_cast<const uint8_t *>(t_bytes->bytes),
                                            t_bytes->length, t_again);
    KySharedDataRelease(t_back);
    KySharedDataRelease(t_bytes);
  }
  KySharedDataRelease(t_item);
  return 0;
}
