// The relaunch hand-over over a Unix-domain socket; the protocol and the
// checks are stated in relaunch.h.
#include "platform/windows/relaunch.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "core/seam.h"
#include "core/memory.h"
#include "platform/windows/window_events.h"

// The address is kept beside the descriptor so that closing can remove the socket's file.
class KyRelaunchListener {
 public:
  int descriptor = -1;
  sockaddr_un address = {};
};

namespace {

// Time a peer has for its whole request, header and text together; the handler's own time is not
// counted.
const int kPeerMilliseconds = 1000;

bool MakeAddress(const char *p_path, sockaddr_un &r_address) {
  if (p_path == nullptr) return false;
  size_t t_length = strlen(p_path);
  // A path that fills sun_path would leave no room for its terminating zero, so it is refused and
  // not cut short, which would name another file.
  if (t_length == 0 || t_length >= sizeof(r_address.sun_path)) return false;
  memset(&r_address, 0, sizeof(r_address));
  r_address.sun_family = AF_UNIX;
  memcpy(r_address.sun_path, p_path, t_length);
  return true;
}

// The kernel supplies these credentials, so the other side cannot state them itself. Both ends use
// this: the listener on who asks, the sender on who listens.
bool PeerIsSameUser(int p_descriptor) {
  ucred t_credentials;
  socklen_t t_size = sizeof(t_credentials);
  if (getsockopt(p_descriptor, SOL_SOCKET, SO_PEERCRED, &t_credentials, &t_size) != 0 ||
      t_size != sizeof(t_credentials))
    return false;
  return t_credentials.uid == geteuid();
}

// The monotonic clock does not jump when the system time is set, so deadlines built on it hold.
double Milliseconds() {
  timespec t_now;
  clock_gettime(CLOCK_MONOTONIC, &t_now);
  return t_now.tv_sec * 1000.0 + t_now.tv_nsec / 1e6;
}

// All p_count bytes within the deadline, or false.
bool ReadAll(int p_descriptor, void *r_bytes, size_t p_count, double p_deadline) {
  char *t_bytes = static_cast<char *>(r_bytes);
  while (p_count > 0) {
    // The time left is worked out anew on each round, so a peer sending one byte at a time cannot
    // stretch the total.
    int t_left = static_cast<int>(p_deadline - Milliseconds());
    if (t_left <= 0) return false;
    pollfd t_poll = {p_descriptor, POLLIN, 0};
    if (poll(&t_poll, 1, t_left) <= 0) return false;
    ssize_t t_read = read(p_descriptor, t_bytes, p_count);
    if (t_read < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // Zero means the peer closed before sending everything, which counts as failure.
    if (t_read <= 0) return false;
    t_bytes += t_read;
    p_count -= static_cast<size_t>(t_read);
  }
  return true;
}

bool WriteAll(int p_descriptor, const void *p_bytes, size_t p_count) {
  const char *t_bytes = static_cast<const char *>(p_bytes);
  while (p_count > 0) {
    // MSG_NOSIGNAL turns a vanished peer into an error return; otherwise SIGPIPE could end the
    // process.
    ssize_t t_written = send(p_descriptor, t_bytes, p_count, MSG_NOSIGNAL);
    if (t_written < 0 && errno == EINTR) continue;
    if (t_written <= 0) return false;
    t_bytes += t_written;
    p_count -= static_cast<size_t>(t_written);
  }
  return true;
}

uint64_t Deliver(char *x_text) {
  char **t_arguments;
  uint32_t t_count;
  if (!KyRelaunchSplit(x_text, t_arguments, t_count)) return 0;
  // Only the array of pointers is freed here. The arguments themselves lie inside x_text, so they
  // last no longer than the caller's buffer.
  KyOwnedBlock<char *> t_owned(t_arguments);
  return KySeam<KyWindowEventSink>().relaunch(t_arguments, t_count);
}

// Any early return leaves the request unanswered; the caller then closes the connection and the
// sender sees a failure, not an answer of 0.
void Serve(int p_connection) {
  if (!PeerIsSameUser(p_connection)) {
    fprintf(stderr, "qor: a relaunch request from another user was refused\n");
    return;
  }
  double t_deadline = Milliseconds() + kPeerMilliseconds;
  unsigned char t_header[4];
  if (!ReadAll(p_connection, t_header, 4, t_deadline)) return;
  // The length comes highest byte first: 0 0 1 2 means 258.
  uint32_t t_length = (uint32_t(t_header[0]) << 24) | (uint32_t(t_header[1]) << 16) | (uint32_t(t_header[2]) << 8) |
                      uint32_t(t_header[3]);
  // Tested before the allocation, so a header alone cannot demand a huge buffer.
  if (t_length > kKyRelaunchMostBytes) return;
  char *t_text;
  if (!KyMemoryNewArray(t_length + 1, t_text)) return;
  KyOwnedBlock<char> t_owned(t_text);
  if (!ReadAll(p_connection, t_text, t_length, t_deadline)) return;
  t_text[t_length] = '\0';
  uint64_t t_answer = Deliver(t_text);
  unsigned char t_reply[8];
  // Highest byte first, as with the length: i = 0 shifts by 56 and i = 7 by 0.
  for (int i = 0; i < 8; i++) t_reply[i] = static_cast<unsigned char>(t_answer >> (56 - 8 * i));
  WriteAll(p_connection, t_reply, sizeof(t_reply));
}

// The range from tab to carriage return also holds line feed, vertical tab and form feed; unlike
// isspace it does not depend on the locale.
bool IsSpace(char p_char) { return p_char == ' ' || (p_char >= '\t' && p_char <= '\r'); }

}  // namespace

KyRelaunchListener *KyRelaunchListenerOpen(const char *p_path) {
  sockaddr_un t_address;
  if (!MakeAddress(p_path, t_address)) {
    fprintf(stderr, "qor: bad relaunch socket path\n");
    return nullptr;
  }
  // Non-blocking, so that the accept loop in KyRelaunchListenerService ends when no one is
  // waiting.
  int t_descriptor = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (t_descriptor < 0) return nullptr;
  // Only a socket may be replaced: a stale one of an instance that died.
  struct stat t_status;
  // lstat looks at the path itself, so a symbolic link there is left in place and bind fails.
  if (lstat(p_path, &t_status) == 0 && S_ISSOCK(t_status.st_mode) && t_status.st_uid == geteuid()) unlink(p_path);
  // The file is made 0600 from the start, not narrowed afterwards.
  mode_t t_mask = umask(0177);
  int t_bound = bind(t_descriptor, reinterpret_cast<sockaddr *>(&t_address), sizeof(t_address));
  // The mask belongs to the whole process, so it is put back right after bind.
  umask(t_mask);
  if (t_bound != 0 || listen(t_descriptor, 8) != 0) {
    fprintf(stderr, "qor: cannot listen for relaunch requests at %s: %s\n", p_path, strerror(errno));
    close(t_descriptor);
    return nullptr;
  }
  KyRelaunchListener *t_listener = KyNew<KyRelaunchListener>();
  if (t_listener == nullptr) {
    close(t_descriptor);
    unlink(p_path);
    return nullptr;
  }
  t_listener->descriptor = t_descriptor;
  t_listener->address = t_address;
  return t_listener;
}

void KyRelaunchListenerClose(KyRelaunchListener *p_listener) {
  if (p_listener == nullptr) return;
  close(p_listener->descriptor);
  unlink(p_listener->address.sun_path);
  // The listener's owner ends it here.
  delete p_listener;
}

// Gives the caller the descriptor to wait on; once it is readable, KyRelaunchListenerService
// should run.
uint32_t KyRelaunchListenerDescriptors(KyRelaunchListener *p_listener, int *r_descriptors, uint32_t p_room) {
  if (p_listener == nullptr || p_room == 0) return 0;
  r_descriptors[0] = p_listener->descriptor;
  return 1;
}

// Takes every waiting connection, one after the other, and runs the handler within this call.
void KyRelaunchListenerService(KyRelaunchListener *p_listener) {
  if (p_listener == nullptr) return;
  for (;;) {
    int t_connection = accept4(p_listener->descriptor, nullptr, nullptr, SOCK_CLOEXEC);
    if (t_connection < 0) {
      if (errno == EINTR) continue;
      return;
    }
    Serve(t_connection);
    close(t_connection);
  }
}

bool KyRelaunchSend(const char *p_path, const char *p_command_line, uint64_t &r_answer) {
  r_answer = 0;
  sockaddr_un t_address;
  if (!MakeAddress(p_path, t_address) || p_command_line == nullptr) return false;
  size_t t_length = strlen(p_command_line);
  if (t_length > kKyRelaunchMostBytes) return false;
  // Connecting does not wait: a listener that stopped accepting (its
  // queue full) refuses at once instead of holding the new start.
  int t_descriptor = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (t_descriptor < 0) return false;
  bool t_ok = connect(t_descriptor, reinterpret_cast<sockaddr *>(&t_address), sizeof(t_address)) == 0 &&
              PeerIsSameUser(t_descriptor);
  if (t_ok) {
    // WriteAll takes EAGAIN for a failure, so the socket is made blocking again once connected.
    int t_flags = fcntl(t_descriptor, F_GETFL);
    t_ok = t_flags >= 0 && fcntl(t_descriptor, F_SETFL, t_flags & ~O_NONBLOCK) == 0;
  }
  if (t_ok) {
    unsigned char t_header[4] = {static_cast<unsigned char>(t_length >> 24), static_cast<unsigned char>(t_length >> 16),
                                 static_cast<unsigned char>(t_length >> 8), static_cast<unsigned char>(t_length)};
    t_ok = WriteAll(t_descriptor, t_header, 4) && WriteAll(t_descriptor, p_command_line, t_length);
  }
  unsigned char t_reply[8];
  // The running instance answers once its handler has run.
  t_ok = t_ok && ReadAll(t_descriptor, t_reply, sizeof(t_reply), Milliseconds() + 30000.0);
  close(t_descriptor);
  if (!t_ok) return false;
  for (int i = 0; i < 8; i++) r_answer = (r_answer << 8) | t_reply[i];
  return true;
}

// Cuts the text in place: the arguments point into x_text, and the caller frees only the array.
// The line app "my file" x gives app, my file and x. Quotes count only at the start of an
// argument, one left open runs to the end of the text, and an empty pair gives no argument.
bool KyRelaunchSplit(char *x_text, char **&r_arguments, uint32_t &r_count) {
  r_arguments = nullptr;
  r_count = 0;
  for (char *t_char = x_text; *t_char != '\0'; t_char++)
    if (*t_char == '\\') *t_char = '/';
  // At most one argument per two bytes, plus one.
  uint32_t t_room = static_cast<uint32_t>(strlen(x_text) / 2 + 1);
  char **t_arguments;
  if (!KyMemoryNewArray(t_room, t_arguments)) return false;
  uint32_t t_count = 0;
  char *t_cursor = x_text;
  while (*t_cursor != '\0') {
    while (IsSpace(*t_cursor)) t_cursor++;
    if (*t_cursor == '\0') break;
    char *t_start;
    if (*t_cursor == '"') {
      t_start = ++t_cursor;
      while (*t_cursor != '\0' && *t_cursor != '"') t_cursor++;
    } else {
      t_start = t_cursor;
      while (*t_cursor != '\0' && !IsSpace(*t_cursor)) t_cursor++;
    }
    // Noted before the zero is written, since afterwards a separator and the text's end look alike
    // and the cursor could step past the end.
    bool t_more = *t_cursor != '\0';
    *t_cursor = '\0';
    if (t_cursor != t_start && t_count < t_room) t_arguments[t_count++] = t_start;
    if (t_more) t_cursor++;
  }
  r_arguments = t_arguments;
  r_count = t_count;
  return true;
}
