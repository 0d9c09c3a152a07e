// A second instance's command line comes from another process, so the
// splitting must hold against any bytes: every argument lies inside the
// text, is not empty and holds no separator unless it was quoted, and the
// count stays within the room the splitter sized.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/memory.h"
#include "platform/windows/relaunch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t p_size) {
  if (p_size > 4096) return 0;
  char *t_text;
  if (!KyMemoryNewArray(static_cast<uint32_t>(p_size + 1), t_text)) return 0;
  memcpy(t_text, p_data, p_size);
  t_text[p_size] = '\0';
  size_t t_length = strlen(t_text);
  char **t_arguments;
  uint32_t t_count;
  if (KyRelaunchSplit(t_text, t_arguments, t_count)) {
    if (t_count > t_length / 2 + 1) abort();
    for (uint32_t i = 0; i < t_count; i++) {
      if (t_arguments[i] < t_text || t_arguments[i] >= t_text + t_length) abort();
      if (t_arguments[i][0] == '\0' || strchr(t_arguments[i], '\\') != nullptr) abort();
    }
    KyMemoryFree(t_arguments);
  }
  KyMemoryFree(t_text);
  return 0;
}
