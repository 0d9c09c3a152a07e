// The elevated helper's side of its exchange over hostile bytes: blocks read
// from a pipe as the requester would write them, then split into the
// argument vector and the environment. Every string must lie inside its
// block and end before it does.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/memory.h"
#include "services/elevated_helper.h"

namespace {

void Check(bool p_condition) {
  if (!p_condition) abort();
}

void CheckSplit(char *p_block, uint32_t p_length) {
  char **t_vector = nullptr;
  if (!KyElevatedSplitStrings(p_block, p_length, t_vector)) return;
  for (char **t_entry = t_vector; *t_entry != nullptr; t_entry++) {
    Check(*t_entry >= p_block && *t_entry < p_block + p_length);
    size_t t_room = size_t(p_block + p_length - *t_entry);
    Check(memchr(*t_entry, '\0', t_room) != nullptr);
  }
  KyMemoryFree(t_vector);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t p_size) {
  // A pipe holds 64 KB; more would block the single thread that writes it.
  if (p_size > 60000) return 0;
  int t_pipe[2];
  if (pipe2(t_pipe, O_CLOEXEC) != 0) return 0;
  Check(write(t_pipe[1], p_data, p_size) == ssize_t(p_size));
  close(t_pipe[1]);
  for (int i = 0; i < 4; i++) {
    char *t_bytes = nullptr;
    uint32_t t_length = 0;
    if (!KyElevatedReadBlock(t_pipe[0], t_bytes, t_length)) break;
    Check(t_length <= kKyElevatedBlockLimit && (t_length == 0) == (t_bytes == nullptr));
    CheckSplit(t_bytes, t_length);
    KyMemoryFree(t_bytes);
  }
  close(t_pipe[0]);
  return 0;
}
