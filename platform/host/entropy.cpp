#include "platform/host/entropy.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cstdint>

namespace {

enum KyEntropyOutcome { kKyEntropyDone, kKyEntropyUnavailable };

// The kernel hands out at most 32 MB minus one per call and may return less
// when a signal arrives, so large requests go round the loop.
KyEntropyOutcome KyEntropyFromSystemCall(uint8_t *r_bytes, size_t p_count) {
  size_t t_done = 0;
  while (t_done < p_count) {
    ssize_t t_got = getrandom(r_bytes + t_done, p_count - t_done, 0);
    if (t_got > 0) {
      t_done += static_cast<size_t>(t_got);
      continue;
    }
    if (t_got < 0 && errno == EINTR) continue;
    // ENOSYS on old kernels, EPERM under some sandboxes: let the device try.
    return kKyEntropyUnavailable;
  }
  return kKyEntropyDone;
}

}  // namespace

bool KyHostEntropyReadDevice(const char *p_path, size_t p_count, void *r_bytes) {
  int t_fd;
  do {
    t_fd = open(p_path, O_RDONLY | O_CLOEXEC);
  } while (t_fd < 0 && errno == EINTR);
  if (t_fd < 0) return false;

  uint8_t *t_bytes = static_cast<uint8_t *>(r_bytes);
  size_t t_done = 0;
  bool t_ok = true;
  while (t_done < p_count) {
    ssize_t t_got = read(t_fd, t_bytes + t_done, p_count - t_done);
    if (t_got > 0) {
      t_done += static_cast<size_t>(t_got);
      continue;
    }
    if (t_got < 0 && errno == EINTR) continue;
    // End of file or an error: a device that runs dry is no random source.
    t_ok = false;
    break;
  }
  close(t_fd);
  return t_ok;
}

bool KyHostEntropyGetBytes(size_t p_count, void *r_bytes) {
  if (p_count == 0) return true;
  if (r_bytes == nullptr) return false;
  if (KyEntropyFromSystemCall(static_cast<uint8_t *>(r_bytes), p_count) == kKyEntropyDone) return true;
  return KyHostEntropyReadDevice("/dev/urandom", p_count, r_bytes);
}
