// The socket records and their steps; the rules are in sockets.h.
#include "services/sockets.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <math.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

#include "core/seam.h"
#include "core/assert.h"
#include "core/cstring.h"
#include "core/eval_context.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/screen.h"
#include "core/screen_services.h"
#include "core/variable.h"
#include "core/seam.h"
#include "services/dns.h"
#include "services/secure_sockets.h"
#include "services/security.h"
#include "services/engine_services.h"
#include "services/system.h"

bool KySocketCanReachHost(const char *p_host) {
  return KySecureModeCanAccessNetwork() || KySeam<KySocketServices>().canaccesshost(p_host);
}
std::unique_ptr<KySocket> *Kyopensockettable = nullptr;

namespace {

// The block Kyopensockettable points into.
std::unique_ptr<std::unique_ptr<KySocket>[]> s_table;
uint16_t s_capacity = 0;
// Something was posted or handled since the wait last looked.
bool s_activity = false;

const char kCantCreate[] = "can't create socket";
const char kCantConnect[] = "can't connect to host";
const char kCantResolve[] = "can't resolve hostname";

// Copies: error texts belong to records that go away.
void SetResult(const char *p_text) {
  if (Kyresult != nullptr) Kyresult->getvalue().setstring(KyStringSliceFromCString(p_text));
}

bool ResultIsEmpty() { return Kyresult == nullptr || Kyresult->getvalue().isempty(); }

// The screen's clock, so deadlines and due times agree.
double Now() {
  return KySeam<KyScreenServices>().gettime();
}

// A record the sweep drops: nothing runs on it, its handle is closed, its
// data read, and no resolution still refers to it.
bool Removable(const KySocket *p_socket) {
  return !p_socket->waiting && p_socket->handle < 0 && p_socket->length == 0 &&
         p_socket->resolution != kKySocketResolutionResolving;
}

// The engine time of the last sweep, and how long a lookup reuses it.
double s_swept_at = -INFINITY;
constexpr double kSweepReuse = 0.001;

// How long a listener rests after an accept failed for want of descriptors.
constexpr double kAcceptPause = 0.25;

double Interval() {
  double t_interval = KySeam<KySocketServices>().timeoutinterval();
  return t_interval > 0 ? t_interval : 0;
}

void SetError(KySocket *p_socket, const char *p_text) {
  p_socket->error.reset();
  KyCStringClone(p_text, p_socket->error);
}

void SetSystemError(KySocket *p_socket, int p_code) {
  char t_text[48];
  snprintf(t_text, sizeof(t_text), "Error %d on socket", p_code);
  SetError(p_socket, t_text);
}

// Posts a message with texts that may hold any byte.
void Post(KyObject *p_object, KyName *p_message, const KyStringSlice *p_texts, uint32_t p_count) {
  s_activity = true;
  if (Kyscreen == nullptr || p_message == nullptr) return;
  KyParameter *t_parameters = nullptr;
  if (p_count > 0 && !KySeam<KySocketServices>().newparameters(p_texts, p_count, t_parameters)) return;
  Kyscreen->queuemessage(p_object, p_message, Now(), t_parameters);
}

void PostName(KySocket *p_socket, KyObject *p_object, KyName *p_message) {
  KyStringSlice t_name = KyStringSliceFromCString(p_socket->name.get());
  Post(p_object, p_message, &t_name, 1);
}

void DropReads(KySocket *p_socket) {
  p_socket->reads.clear();
  p_socket->length = 0;
}

void DropWrites(KySocket *p_socket) { p_socket->writes.clear(); }

void CloseHandle(KySocket *p_socket) {
  DropWrites(p_socket);
  if (p_socket->handle >= 0 && !p_socket->peer && p_socket->secure) KySslShutdown(p_socket);
  if (p_socket->handle >= 0 && !p_socket->peer) close(p_socket->handle);
  // The wait ends its round so the sweep can drop the record and the event
  // loop see that no socket is left.
  if (p_socket->handle >= 0) s_activity = true;
  p_socket->handle = -1;
}

// What a socket that ended says to its owner, once: its error, or, once no
// byte is left to read, that it closed.
void ReportEnd(KySocket *p_socket) {
  s_activity = true;
  if (p_socket->reported) return;
  if (p_socket->error != nullptr) {
    KyStringSlice t_texts[2] = {KyStringSliceFromCString(p_socket->name.get()), KyStringSliceFromCString(p_socket->error.get())};
    Post(p_socket->object, Kyname_socketError, t_texts, 2);
    p_socket->reported = true;
  } else if (p_socket->length == 0) {
    PostName(p_socket, p_socket->object, Kyname_socketClosed);
    p_socket->reported = true;
  }
}

// A blocking read that waits on the socket says it after the read.
void Fail(KySocket *p_socket) {
  CloseHandle(p_socket);
  if (!p_socket->waiting) ReportEnd(p_socket);
}

// Destroys the request wherever it is now; a close may have dropped it.
template <typename T>
void Unlink(KyRing<T> &x_list, T *p_request) {
  if (x_list.contains(p_request)) x_list.destroy(p_request);
}

bool MakeNonBlocking(int p_handle) {
  int t_flags = fcntl(p_handle, F_GETFL, 0);
  return t_flags >= 0 && fcntl(p_handle, F_SETFL, t_flags | O_NONBLOCK) == 0 &&
         fcntl(p_handle, F_SETFD, FD_CLOEXEC) == 0;
}

bool Reserve(KySocket *p_socket, uint32_t p_more) {
  if (p_more > UINT32_MAX - p_socket->length - 4096) return false;
  if (p_socket->length + p_more <= p_socket->capacity) return true;
  uint32_t t_capacity = p_socket->length + p_more + 4096;
  if (!KyMemoryReallocate(p_socket->buffer, t_capacity)) return false;
  p_socket->capacity = t_capacity;
  return true;
}

// ---------------------------------------------------------------------------
// Reads

// Whether the first read can complete; r_take is how many bytes it takes.
bool ReadReady(KySocket *p_socket, KySocketReadRequest *p_read, uint32_t &r_take, bool &r_eof) {
  bool t_ended = p_socket->handle < 0 && p_socket->error == nullptr;
  r_eof = false;
  const char *t_term = p_read->terminator.get();
  if (t_term != nullptr && t_term[0] == '\0') {
    r_take = p_socket->length;
    r_eof = p_socket->handle < 0;
    return true;
  }
  if (t_term != nullptr && t_term[0] != '\x04') {
    size_t t_term_length = strlen(t_term);
    if (t_term_length <= p_socket->length) {
      const char *t_found = static_cast<const char *>(
          memmem(p_socket->buffer.get(), p_socket->length, t_term, t_term_length));
      if (t_found != nullptr) {
        r_take = static_cast<uint32_t>(t_found - p_socket->buffer.get() + t_term_length);
        return true;
      }
    }
  }
  if (t_term != nullptr) {
    if (!t_ended) return false;
    r_take = p_socket->length;
    r_eof = true;
    return true;
  }
  if (p_read->count > 0) {
    if (p_socket->length >= p_read->count) {
      r_take = p_read->count;
      return true;
    }
    if (!t_ended) return false;
    r_take = p_socket->length;
    r_eof = true;
    return true;
  }
  if (p_socket->length == 0) {
    // An ended connection answers nothing with "eof" rather than waiting on.
    if (!t_ended) return false;
    r_take = 0;
    r_eof = true;
    return true;
  }
  r_take = p_socket->length;
  r_eof = p_socket->handle < 0;
  return true;
}

// The bytes a read delivers: one line feed ends a line that ended in CR LF.
uint32_t DeliveredLength(const KySocket *p_socket, const KySocketReadRequest *p_read, uint32_t p_take) {
  if (p_read->terminator != nullptr && strcmp(p_read->terminator.get(), "\n") == 0 && p_take >= 2 &&
      p_socket->buffer[p_take - 2] == '\r') {
    return p_take - 1;
  }
  return p_take;
}

void Consume(KySocket *p_socket, uint32_t p_take) {
  KyMemoryMove(p_socket->buffer.get(), p_socket->buffer.get() + p_take, p_socket->length - p_take);
  p_socket->length -= p_take;
}

// Copies what the read takes into the text: the line-end rule drops the CR.
bool TakeBytes(KySocket *p_socket, const KySocketReadRequest *p_read, uint32_t p_take, KyEvalContext &r_text) {
  uint32_t t_delivered = DeliveredLength(p_socket, p_read, p_take);
  bool t_ok;
  if (t_delivered == p_take) {
    t_ok = r_text.copychars(p_socket->buffer.get(), p_take);
  } else {
    t_ok = r_text.copychars(p_socket->buffer.get(), p_take - 2) && r_text.appendchar('\n');
  }
  Consume(p_socket, p_take);
  return t_ok;
}

void CompleteReads(KySocket *p_socket) {
  if (p_socket->waiting) return;
  while (!p_socket->reads.empty()) {
    KySocketReadRequest *t_read = p_socket->reads.head();
    uint32_t t_take;
    bool t_eof;
    if (!ReadReady(p_socket, t_read, t_take, t_eof)) break;
    // A blocking read is taken by its own command.
    if (t_read->message == nullptr) break;
    KyEvalContext t_data;
    TakeBytes(p_socket, t_read, t_take, t_data);
    t_data.ensurestring();
    KyStringSlice t_texts[2] = {KyStringSliceFromCString(p_socket->name.get()), t_data.getstring()};
    Post(t_read->object, t_read->message, t_texts, 2);
    p_socket->reads.destroy(p_socket->reads.head());
    if (p_socket->handle < 0 && p_socket->error == nullptr) ReportEnd(p_socket);
    s_activity = true;
  }
}

void AcceptIncoming(KySocket *p_listener) {
  sockaddr_in t_peer;
  socklen_t t_size = sizeof(t_peer);
  int t_handle = accept(p_listener->handle, reinterpret_cast<sockaddr *>(&t_peer), &t_size);
  if (t_handle < 0) {
    // The connection stays queued and the listener readable: it waits
    // until descriptors may have come free.
    if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
      p_listener->accept_resume = Now() + kAcceptPause;
    return;
  }
  if (!MakeNonBlocking(t_handle)) {
    close(t_handle);
    return;
  }
  char t_address[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &t_peer.sin_addr, t_address, sizeof(t_address));
  std::unique_ptr<KySocket> t_socket = KyMakeOwned<KySocket>();
  char *t_name = nullptr;
  if (t_socket == nullptr || !KyCStringFormat(t_name, "%s:%d", t_address, t_handle)) {
    close(t_handle);
    return;
  }
  t_socket->name.reset(t_name);
  t_socket->object = p_listener->object;
  t_socket->connected = true;
  t_socket->handle = t_handle;
  KySocket *t_raw = t_socket.get();
  if (!KySocketAppend(t_raw)) return;
  (void)t_socket.release();
  KyStringSlice t_texts[2] = {KyStringSliceFromCString(t_raw->name.get()), KyStringSliceFromCString(p_listener->name.get())};
  Post(p_listener->object, p_listener->message, t_texts, 2);
}

void ReceiveDatagram(KySocket *p_socket) {
  int t_waiting = 0;
  if (ioctl(p_socket->handle, FIONREAD, &t_waiting) != 0 || t_waiting < 0) t_waiting = 0;
  KyOwnedBlock<char> t_bytes;
  char *t_raw;
  if (!KyMemoryAllocate(static_cast<size_t>(t_waiting) + 1, t_raw)) {
    SetError(p_socket, "Out of memory");
    Fail(p_socket);
    return;
  }
  t_bytes.reset(t_raw);
  sockaddr_in t_from;
  socklen_t t_size = sizeof(t_from);
  ssize_t t_got = recvfrom(p_socket->handle, t_raw, static_cast<size_t>(t_waiting) + 1, 0,
                           reinterpret_cast<sockaddr *>(&t_from), &t_size);
  if (t_got < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
    SetSystemError(p_socket, errno);
    Fail(p_socket);
    return;
  }
  s_activity = true;
  if (p_socket->message == nullptr) return;
  char t_address[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &t_from.sin_addr, t_address, sizeof(t_address));
  char t_sender[INET_ADDRSTRLEN + 8];
  snprintf(t_sender, sizeof(t_sender), "%s:%d", t_address, ntohs(t_from.sin_port));
  uint16_t t_index;
  if (p_socket->listening && !KySocketFind(t_sender, t_index)) {
    std::unique_ptr<KySocket> t_peer = KyMakeOwned<KySocket>();
    if (t_peer != nullptr && KyCStringClone(t_sender, t_peer->name)) {
      t_peer->object = p_socket->object;
      t_peer->datagram = true;
      t_peer->connected = true;
      t_peer->peer = true;
      t_peer->handle = p_socket->handle;
      if (KySocketAppend(t_peer.get())) t_peer.release();
    }
  }
  KyStringSlice t_texts[3] = {KyStringSliceFromCString(t_sender), {t_raw, static_cast<uint32_t>(t_got)},
                              KyStringSliceFromCString(p_socket->name.get())};
  Post(p_socket->object, p_socket->message, t_texts, 3);
}

bool IsTryAgain(ssize_t p_count, int p_status) {
  return p_count < 0 && (p_status == kKySslStatusAgain || p_status == EAGAIN || p_status == EWOULDBLOCK ||
                         p_status == ENOTCONN || p_status == EINTR);
}

// The reason a secure socket failed, or null.
void TakeSslError(KySocket *p_socket) {
  char *t_text = KySslLastErrorText();
  if (t_text == nullptr) return;
  p_socket->error.reset(t_text);
}

// One receive into the buffer's free space; false once the socket failed or
// ended. r_full tells that it filled the space, so more may be waiting.
bool ReceiveChunk(KySocket *p_socket, uint32_t p_least, bool &r_full) {
  r_full = false;
  // A plain stream reads into what the buffer has free, at least p_least:
  // one call, where asking how much waits first would be two.
  uint32_t t_chunk = 65536;
  if (!p_socket->secure) {
    const uint32_t t_free = p_socket->capacity - p_socket->length;
    t_chunk = t_free > p_least ? t_free : p_least;
  }
  if (!Reserve(p_socket, t_chunk)) {
    SetError(p_socket, "Out of memory");
    Fail(p_socket);
    return false;
  }
  int t_status;
  ssize_t t_got = KySslReceive(p_socket, p_socket->buffer.get() + p_socket->length, t_chunk, t_status);
  if (t_got > 0) {
    p_socket->length += static_cast<uint32_t>(t_got);
    if (!p_socket->reads.empty()) p_socket->reads.head()->deadline = Now() + Interval();
    s_activity = true;
    r_full = !p_socket->secure && static_cast<uint32_t>(t_got) == t_chunk;
    return true;
  }
  if (IsTryAgain(t_got, t_status)) return true;
  // A plain stream closed or reset by the peer ends without an error text:
  // "socketClosed" once the buffered bytes are read. A secure one says why
  // the library gave up, when it knows.
  if (p_socket->secure && t_status == kKySslStatusFailed) TakeSslError(p_socket);
  Fail(p_socket);
  return false;
}

// The receive step: everything the handle has now. Answers false once the
// connection ended or failed.
void ReadSome(KySocket *p_socket) {
  if (p_socket->handle >= 0) {
    if (p_socket->datagram) {
      ReceiveDatagram(p_socket);
      return;
    }
    if (p_socket->listening) {
      AcceptIncoming(p_socket);
      s_activity = true;
      return;
    }
    // The library may hold decrypted bytes that poll cannot see.
    // A receive that filled its space reads again into more: a fast stream
    // soon takes a megabyte a call.
    bool t_full;
    uint32_t t_least = 16384;
    do {
      if (!ReceiveChunk(p_socket, t_least, t_full)) return;
      if (t_full && t_least < (1u << 20)) t_least *= 4;
    } while (t_full || KySslPending(p_socket) > 0);
  }
  CompleteReads(p_socket);
}

// ---------------------------------------------------------------------------
// Writes

void WriteSome(KySocket *p_socket) {
  if (!p_socket->connected) {
    p_socket->connected = true;
    if (p_socket->message != nullptr) {
      PostName(p_socket, p_socket->object, p_socket->message);
      KyNameRelease(p_socket->message);
      p_socket->message = nullptr;
    }
    // The peer of a secure socket waits for our hello: with nothing to
    // write, a socket that only reads would hear nothing and time out, so
    // the handshake starts now and its outcome reaches the read.
    if (p_socket->writes.empty() && p_socket->handle >= 0) KySslStartHandshake(p_socket);
  }
  while (!p_socket->writes.empty() && p_socket->handle >= 0) {
    KySocketWriteRequest *t_write = p_socket->writes.head();
    ssize_t t_sent = 0;
    int t_status = 0;
    if (t_write->sent < t_write->length)
      t_sent = KySslSend(p_socket, t_write->data + t_write->sent, t_write->length - t_write->sent, t_status);
    if (t_sent < 0) {
      if (IsTryAgain(t_sent, t_status)) break;
      if (p_socket->secure) TakeSslError(p_socket);
      if (p_socket->error == nullptr) SetSystemError(p_socket, t_status);
      Fail(p_socket);
      return;
    }
    t_write->sent += static_cast<uint32_t>(t_sent);
    t_write->deadline = Now() + Interval();
    if (t_write->sent < t_write->length || t_write->message == nullptr) break;
    PostName(p_socket, t_write->object, t_write->message);
    p_socket->writes.destroy(p_socket->writes.head());
  }
  if (p_socket->closing && p_socket->writes.empty()) CloseHandle(p_socket);
}

// A connect that finished: its outcome is the handle's pending error.
void ConnectDone(KySocket *p_socket) {
  int t_error = 0;
  socklen_t t_size = sizeof(t_error);
  if (getsockopt(p_socket->handle, SOL_SOCKET, SO_ERROR, &t_error, &t_size) != 0) t_error = errno;
  if (t_error != 0) {
    SetError(p_socket, kCantConnect);
    Fail(p_socket);
    return;
  }
  WriteSome(p_socket);
}

bool Connect(KySocket *p_socket, const sockaddr_in &p_address) {
  p_socket->resolution = kKySocketResolutionConnecting;
  if (p_socket->handle < 0) return true;
  const char *t_interface = KySeam<KySocketServices>().networkinterface();
  if (t_interface != nullptr && t_interface[0] != '\0') {
    sockaddr_in t_local;
    if (!KyDnsParseHostPort(t_interface, t_local, nullptr, nullptr)) {
      SetError(p_socket, "can't resolve network interface");
      Fail(p_socket);
      return false;
    }
    t_local.sin_port = 0;
    if (bind(p_socket->handle, reinterpret_cast<sockaddr *>(&t_local), sizeof(t_local)) != 0) {
      SetError(p_socket, "can't bind to network interface address");
      Fail(p_socket);
      return false;
    }
  }
  if (connect(p_socket->handle, reinterpret_cast<const sockaddr *>(&p_address), sizeof(p_address)) == 0 ||
      errno == EINPROGRESS || errno == EINTR)
    return true;
  SetError(p_socket, kCantConnect);
  Fail(p_socket);
  return false;
}

// The socket the resolution of an asynchronous open reports to; a record
// stays in the table while it resolves, so the pointer is good.
bool Resolved(void *p_user, bool p_found, bool, const sockaddr_in *p_address) {
  KySocket *t_socket = static_cast<KySocket *>(p_user);
  if (t_socket->closing) {
    t_socket->resolution = kKySocketResolutionClosedWhileResolving;
    CloseHandle(t_socket);
    return false;
  }
  if (!p_found) {
    t_socket->resolution = kKySocketResolutionFailed;
    SetError(t_socket, kCantResolve);
    Fail(t_socket);
    return false;
  }
  sockaddr_in t_address = *p_address;
  t_address.sin_family = AF_INET;
  t_address.sin_port = t_socket->port;
  Connect(t_socket, t_address);
  return false;
}

bool WantsRead(const KySocket *p_socket) {
  if (p_socket->ssl_want == POLLIN) return true;
  return p_socket->connected && !p_socket->closing &&
         ((!p_socket->peer && !p_socket->reads.empty()) ||
          (p_socket->listening && (p_socket->accept_resume == 0 || p_socket->accept_resume <= Now())) ||
          p_socket->datagram);
}

// One socket's readiness.
void Dispatch(KySocket *p_socket, short p_events) {
  if (p_socket->handle < 0) return;
  if (!p_socket->connected && !p_socket->datagram && (p_events & (POLLOUT | POLLERR | POLLHUP)) != 0) {
    ConnectDone(p_socket);
    if (p_socket->handle < 0) return;
  }
  // A handshake step may wait for either direction: both steps drive it.
  bool t_tls = p_socket->ssl_want != 0 && (p_events & (POLLIN | POLLOUT)) != 0;
  if ((p_events & POLLIN) != 0 || t_tls) ReadSome(p_socket);
  if (p_socket->handle < 0) return;
  if (((p_events & POLLOUT) != 0 || t_tls) && !p_socket->writes.empty()) WriteSome(p_socket);
  if (p_socket->handle < 0) return;
  if ((p_events & (POLLRDHUP | POLLHUP | POLLERR)) != 0 && !p_socket->datagram && !p_socket->listening) {
    // The peer ended: take every byte still waiting, then the end itself.
    while (p_socket->handle >= 0) {
      uint32_t t_before = p_socket->length;
      ReadSome(p_socket);
      if (p_socket->handle >= 0 && p_socket->length == t_before) {
        Fail(p_socket);
        break;
      }
    }
  }
}

}  // namespace

KySocketReadRequest::~KySocketReadRequest() {
  if (message != nullptr) KyNameRelease(message);
}

KySocketWriteRequest::~KySocketWriteRequest() {
  if (message != nullptr) KyNameRelease(message);
}

KySocket::~KySocket() {
  if (message != nullptr) KyNameRelease(message);
  DropReads(this);
  CloseHandle(this);
}

bool KySocketAppend(KySocket *p_socket) {
  if (!KyRowsMakeRoom(s_table, s_capacity, Kyopensocketcount)) return false;
  Kyopensockettable = s_table.get();
  Kyopensockettable[Kyopensocketcount++].reset(p_socket);
  return true;
}

KySocket *KySocketOpen(const char *p_name, bool p_datagram, KyObject *p_object, KyName *p_message, bool p_secure,
                       bool p_verify, const char *p_verify_host) {
  if (!KySystemSocketsInitialize()) return nullptr;
  sockaddr_in t_address;
  if (p_message == nullptr && !KyDnsParseHostPort(p_name, t_address, nullptr, nullptr)) {
    if (ResultIsEmpty()) SetResult(kCantResolve);
    return nullptr;
  }
  int t_handle = socket(AF_INET, p_datagram ? SOCK_DGRAM : SOCK_STREAM, 0);
  if (t_handle < 0) {
    KySystemSetErrno(errno);
    SetResult(kCantCreate);
    return nullptr;
  }
  std::unique_ptr<KySocket> t_socket = KyMakeOwned<KySocket>();
  if (t_socket == nullptr || !MakeNonBlocking(t_handle) || !KyCStringClone(p_name, t_socket->name)) {
    close(t_handle);
    SetResult(kCantCreate);
    return nullptr;
  }
  t_socket->object = p_object;
  if (p_message != nullptr) KyNameRetain(p_message, t_socket->message);
  t_socket->datagram = p_datagram;
  t_socket->handle = t_handle;
  t_socket->connected = p_datagram;
  t_socket->connect_deadline = Now() + Interval();
  t_socket->secure = p_secure;
  if (p_secure) t_socket->ssl_state = kKySslStateHandshakePending;
  t_socket->verify = p_verify;
  if (p_verify && p_verify_host != nullptr) KyCStringClone(p_verify_host, t_socket->verify_host);
  if (p_message == nullptr) {
    if (!Connect(t_socket.get(), t_address)) {
      SetResult(t_socket->error != nullptr ? t_socket->error.get() : kCantConnect);
      return nullptr;
    }
    return t_socket.release();
  }
  // A numeric address needs no lookup, so a datagram socket can send at
  // once.
  if (KyDnsParseNumeric(p_name, t_address)) {
    Connect(t_socket.get(), t_address);
    return t_socket.release();
  }
  t_socket->resolution = kKySocketResolutionResolving;
  if (!KyDnsParseHostPort(p_name, t_address, Resolved, t_socket.get())) {
    if (ResultIsEmpty()) SetResult(kCantResolve);
    return nullptr;
  }
  // The lookup answers the host; the port is the name's.
  t_socket->port = t_address.sin_port;
  return t_socket.release();
}

KySocket *KySocketAccept(uint32_t p_port, KyObject *p_object, KyName *p_message, bool p_datagram, bool p_secure) {
  if (!KySystemSocketsInitialize()) return nullptr;
  // A port outside 1..65535 is refused rather than cut to 16 bits.
  if (p_port < 1 || p_port > 65535) {
    SetResult("not a valid port");
    return nullptr;
  }
  int t_handle = socket(AF_INET, p_datagram ? SOCK_DGRAM : SOCK_STREAM, 0);
  if (t_handle < 0) {
    KySystemSetErrno(errno);
    SetResult(kCantCreate);
    return nullptr;
  }
  int t_on = 1;
  sockaddr_in t_address{};
  t_address.sin_family = AF_INET;
  t_address.sin_port = htons(static_cast<uint16_t>(p_port));
  t_address.sin_addr.s_addr = htonl(INADDR_ANY);
  if (!MakeNonBlocking(t_handle) || setsockopt(t_handle, SOL_SOCKET, SO_REUSEADDR, &t_on, sizeof(t_on)) != 0 ||
      bind(t_handle, reinterpret_cast<sockaddr *>(&t_address), sizeof(t_address)) != 0 ||
      (!p_datagram && listen(t_handle, SOMAXCONN) != 0)) {
    int t_error = errno;
    KySystemSetErrno(t_error);
    char t_text[48];
    snprintf(t_text, sizeof(t_text), "Error %d on socket", t_error);
    SetResult(t_text);
    close(t_handle);
    return nullptr;
  }
  std::unique_ptr<KySocket> t_socket = KyMakeOwned<KySocket>();
  char *t_name = nullptr;
  if (t_socket == nullptr || !KyCStringFormat(t_name, "%u", p_port)) {
    close(t_handle);
    return nullptr;
  }
  t_socket->name.reset(t_name);
  t_socket->object = p_object;
  if (p_message != nullptr) KyNameRetain(p_message, t_socket->message);
  t_socket->datagram = p_datagram;
  t_socket->listening = true;
  t_socket->connected = true;
  t_socket->handle = t_handle;
  t_socket->secure = p_secure;
  return t_socket.release();
}

bool KySocketFind(const char *p_name, uint16_t &r_index) {
  // A handler that reads and writes one socket of many looks sockets up
  // several times in one moment: those lookups share one sweep, and pass
  // over a closed record as the sweep would have dropped it.
  const double t_now = Now();
  if (!(t_now >= s_swept_at && t_now - s_swept_at < kSweepReuse)) KySocketCheckTimeouts(t_now);
  for (uint16_t i = 0; i < Kyopensocketcount; i++) {
    if (Removable(Kyopensockettable[i].get())) continue;
    if (strcmp(Kyopensockettable[i]->name.get(), p_name) == 0) {
      r_index = i;
      return true;
    }
  }
  return false;
}

void KySocketRead(KySocket *p_socket, KyEvalContext &x_context, uint32_t p_count, char *p_terminator,
                  KyName *p_message) {
  KyOwnedBlock<char> t_terminator(p_terminator);
  x_context.clear();
  if (p_socket->datagram) {
    if (p_message != nullptr) {
      KyName *t_old = p_socket->message;
      KyNameRetain(p_message, p_socket->message);
      if (t_old != nullptr) KyNameRelease(t_old);
      p_socket->object = x_context.getobject();
    }
    return;
  }
  if (p_socket->listening) {
    SetResult("can't read from this socket");
    return;
  }
  std::unique_ptr<KySocketReadRequest> t_read = KyMakeOwned<KySocketReadRequest>();
  if (t_read == nullptr) {
    SetResult("Out of memory");
    return;
  }
  t_read->count = p_count;
  t_read->terminator = std::move(t_terminator);
  t_read->deadline = Now() + Interval();
  t_read->object = x_context.getobject();
  if (p_message != nullptr) KyNameRetain(p_message, t_read->message);
  KySocketReadRequest *t_raw = t_read.get();
  p_socket->reads.append(std::move(t_read));
  if (p_terminator == nullptr && p_count > 0) Reserve(p_socket, p_count);
  if (p_message != nullptr) {
    CompleteReads(p_socket);
    if (Kyresult != nullptr) Kyresult->clear();
    return;
  }
  // Blocking: wait without dispatching handlers until it completes.
  p_socket->waiting = true;
  const char *t_stop = nullptr;
  if (Kyscreen != nullptr && Kyscreen->wait(0, false, true)) t_stop = "interrupted";
  while (t_stop == nullptr) {
    uint32_t t_take;
    bool t_eof;
    if (p_socket->reads.head() == t_raw && ReadReady(p_socket, t_raw, t_take, t_eof)) {
      TakeBytes(p_socket, t_raw, t_take, x_context);
      if (t_eof) t_stop = "eof";
      break;
    }
    if (p_socket->error != nullptr)
      t_stop = p_socket->error.get();
    else if (p_socket->handle < 0)
      t_stop = "eof";
    else if (Now() >= t_raw->deadline)
      t_stop = "timeout";
    else if (Kyscreen == nullptr || Kyscreen->wait(0.25, false, true))
      t_stop = "interrupted";
  }
  if (t_stop != nullptr) SetResult(t_stop);
  Unlink(p_socket->reads, t_raw);
  p_socket->waiting = false;
  // An end met while waiting, or the last bytes of an ended socket taken
  // now, is told to the owner as a callback read would tell it.
  if (p_socket->handle < 0) ReportEnd(p_socket);
  CompleteReads(p_socket);
}

void KySocketWrite(const KyStringSlice &p_data, KySocket *p_socket, KyObject *p_object, KyName *p_message) {
  if (p_socket->datagram) {
    int t_broadcast = KySeam<KySocketServices>().allowbroadcasts() ? 1 : 0;
    setsockopt(p_socket->handle, SOL_SOCKET, SO_BROADCAST, &t_broadcast, sizeof(t_broadcast));
    ssize_t t_sent = -1;
    if (p_socket->handle >= 0 && p_socket->peer) {
      sockaddr_in t_to{};
      KyOwnedBlock<char> t_copy;
      if (KyCStringClone(p_socket->name.get(), t_copy)) {
        char *t_colon = strchr(t_copy.get(), ':');
        if (t_colon != nullptr) {
          *t_colon = '\0';
          t_to.sin_family = AF_INET;
          t_to.sin_port = htons(static_cast<uint16_t>(atoi(t_colon + 1)));
          if (inet_pton(AF_INET, t_copy.get(), &t_to.sin_addr) == 1)
            t_sent = sendto(p_socket->handle, p_data.chars, p_data.length, 0, reinterpret_cast<sockaddr *>(&t_to),
                            sizeof(t_to));
        }
      }
    } else if (p_socket->handle >= 0) {
      t_sent = send(p_socket->handle, p_data.chars, p_data.length, MSG_NOSIGNAL);
    }
    if (t_sent < 0) {
      SetResult("error sending datagram");
      return;
    }
    if (p_message != nullptr) PostName(p_socket, p_object, p_message);
    return;
  }
  if (p_socket->handle < 0) {
    SetResult("socket closed");
    return;
  }
  std::unique_ptr<KySocketWriteRequest> t_write = KyMakeOwned<KySocketWriteRequest>();
  if (t_write == nullptr) {
    SetResult("Out of memory");
    return;
  }
  t_write->deadline = Now() + Interval();
  t_write->object = p_object;
  t_write->length = p_data.length;
  if (p_message != nullptr) {
    KyNameRetain(p_message, t_write->message);
    void *t_copy = nullptr;
    if (p_data.length > 0 && !KyMemoryAllocateCopy(p_data.chars, p_data.length, t_copy)) {
      SetResult("Out of memory");
      return;
    }
    t_write->copy.reset(static_cast<char *>(t_copy));
    t_write->data = t_write->copy.get();
  } else {
    t_write->data = p_data.chars;
  }
  KySocketWriteRequest *t_raw = t_write.get();
  p_socket->writes.append(std::move(t_write));
  if (p_message != nullptr) {
    if (p_socket->connected) WriteSome(p_socket);
    return;
  }
  p_socket->waiting = true;
  if (p_socket->connected) WriteSome(p_socket);
  const char *t_stop = nullptr;
  for (;;) {
    if (p_socket->error != nullptr) {
      t_stop = p_socket->error.get();
      break;
    }
    if (p_socket->handle < 0) {
      t_stop = "socket closed";
      break;
    }
    if (p_socket->writes.head() == t_raw && t_raw->sent == t_raw->length) break;
    if (Now() >= t_raw->deadline) {
      t_stop = "timeout";
      break;
    }
    if (Kyscreen == nullptr || Kyscreen->wait(0.25, false, true)) {
      t_stop = "interrupted";
      break;
    }
  }
  if (t_stop != nullptr) SetResult(t_stop);
  // The caller's bytes go away now: the request must not outlive them.
  Unlink(p_socket->writes, t_raw);
  p_socket->waiting = false;
  if (p_socket->handle >= 0 && !p_socket->writes.empty() && p_socket->connected) WriteSome(p_socket);
  if (p_socket->closing && p_socket->writes.empty()) CloseHandle(p_socket);
}

void KySocketSecure(KySocket *p_socket, bool p_verify, const char *p_verify_host) {
  // Securing twice changes nothing, the verify host included.
  if (p_socket->secure) return;
  p_socket->ssl_state |= kKySslStateHandshakePending;
  p_socket->secure = true;
  p_socket->verify = p_verify;
  p_socket->verify_host.reset();
  if (p_verify && p_verify_host != nullptr) KyCStringClone(p_verify_host, p_socket->verify_host);
  // The handshake starts with the next send or receive; with neither
  // queued, start it now so it runs as the socket becomes ready.
  if (p_socket->connected && p_socket->writes.empty() && p_socket->handle >= 0) KySslStartHandshake(p_socket);
}

void KySocketClose(KySocket *p_socket) {
  DropReads(p_socket);
  if (p_socket->writes.empty()) CloseHandle(p_socket);
  p_socket->closing = true;
}

namespace {

void FormatAddress(KyEvalContext &x_context, int p_handle, bool p_peer) {
  if (p_handle < 0) return;
  sockaddr_in t_address;
  socklen_t t_size = sizeof(t_address);
  sockaddr *t_raw = reinterpret_cast<sockaddr *>(&t_address);
  int t_status = p_peer ? getpeername(p_handle, t_raw, &t_size) : getsockname(p_handle, t_raw, &t_size);
  if (t_status != 0 || t_address.sin_family != AF_INET) return;
  char t_text[INET_ADDRSTRLEN];
  if (inet_ntop(AF_INET, &t_address.sin_addr, t_text, sizeof(t_text)) != nullptr) x_context.copycstring(t_text);
}

}  // namespace

void KySocketGetLocalAddress(KyEvalContext &x_context, KySocket *p_socket) {
  FormatAddress(x_context, p_socket->handle, false);
}

void KySocketGetPeerAddress(KyEvalContext &x_context, KySocket *p_socket) {
  FormatAddress(x_context, p_socket->handle, true);
}

void KySocketListOpen(KyEvalContext &x_context) {
  KySocketCheckTimeouts(Now());
  x_context.clear();
  for (uint16_t i = 0; i < Kyopensocketcount; i++) {
    if (i > 0) x_context.appendchar('\n');
    x_context.appendcstring(Kyopensockettable[i]->name.get());
  }
}

bool KySocketsWait(double p_timeout, const int *p_descriptors, uint32_t p_count) {
  // Bytes left in closed records still reach their callback reads.
  for (uint16_t i = 0; i < Kyopensocketcount; i++)
    if (Kyopensockettable[i]->handle < 0) CompleteReads(Kyopensockettable[i].get());
  uint32_t t_total = p_count + Kyopensocketcount;
  KyOwnedBlock<pollfd> t_polls;
  KyOwnedBlock<KySocket *> t_owners;
  pollfd *t_poll_array = nullptr;
  KySocket **t_owner_array = nullptr;
  if (t_total > 0) {
    if (!KyMemoryNewArray(t_total, t_poll_array)) return false;
    t_polls.reset(t_poll_array);
    if (!KyMemoryNewArray(t_total, t_owner_array)) return false;
    t_owners.reset(t_owner_array);
  }
  nfds_t t_used = 0;
  for (uint32_t i = 0; i < p_count; i++) {
    if (p_descriptors == nullptr || p_descriptors[i] < 0) continue;
    t_poll_array[t_used] = pollfd{p_descriptors[i], POLLIN, 0};
    t_owner_array[t_used++] = nullptr;
  }
  for (uint16_t i = 0; i < Kyopensocketcount; i++) {
    KySocket *t_socket = Kyopensockettable[i].get();
    if (t_socket->handle < 0 || t_socket->peer) continue;
    // A socket still resolving has no connect under way: an idle handle
    // polls as writable and hung up.
    if (t_socket->resolution == kKySocketResolutionResolving) continue;
    short t_events = 0;
    if (!t_socket->connected || !t_socket->writes.empty() || t_socket->ssl_want == POLLOUT) t_events |= POLLOUT;
    if (WantsRead(t_socket)) t_events |= POLLIN;
    if (!t_socket->datagram && !t_socket->listening && t_socket->connected) t_events |= POLLRDHUP;
    if (t_events == 0) continue;
    t_poll_array[t_used] = pollfd{t_socket->handle, t_events, 0};
    t_owner_array[t_used++] = t_socket;
  }
  bool t_earlier = s_activity;
  double t_seconds = t_earlier ? 0.0 : (p_timeout > 0.0 ? p_timeout : 0.0);
  s_activity = false;
  const double kLongest = 365.0 * 24 * 3600;
  if (t_seconds > kLongest) t_seconds = kLongest;
  timespec t_timeout;
  double t_whole = floor(t_seconds);
  t_timeout.tv_sec = static_cast<time_t>(t_whole);
  t_timeout.tv_nsec = static_cast<long>((t_seconds - t_whole) * 1e9);
  if (t_timeout.tv_nsec > 999999999) t_timeout.tv_nsec = 999999999;
  int t_ready = ppoll(t_poll_array, t_used, &t_timeout, nullptr);
  bool t_any = t_ready > 0;
  for (nfds_t i = 0; t_ready > 0 && i < t_used; i++) {
    if (t_owner_array[i] == nullptr || t_poll_array[i].revents == 0) continue;
    // A socket the steps so far removed or closed is skipped: records only
    // leave the table through the sweep, which does not run in here.
    Dispatch(t_owner_array[i], t_poll_array[i].revents);
  }
  return t_any || t_earlier || s_activity;
}

double KySocketCheckTimeouts(double p_now) {
  double t_next = INFINITY;
  uint16_t t_kept = 0;
  for (uint16_t i = 0; i < Kyopensocketcount; i++) {
    KySocket *t_socket = Kyopensockettable[i].get();
    if (Removable(t_socket)) {
      Kyopensockettable[i].reset();
      continue;
    }
    if (t_kept != i) Kyopensockettable[t_kept] = std::move(Kyopensockettable[i]);
    t_kept++;
    if (t_socket->listening && t_socket->accept_resume > p_now && t_socket->accept_resume < t_next)
      t_next = t_socket->accept_resume;
    if (t_socket->waiting || t_socket->listening || t_socket->handle < 0) continue;
    bool t_connect_late = !t_socket->connected && t_socket->connect_deadline <= p_now;
    bool t_write_late = !t_socket->writes.empty() && t_socket->writes.head()->deadline <= p_now;
    bool t_read_late = !t_socket->reads.empty() && t_socket->reads.head()->deadline <= p_now;
    if (t_connect_late || t_write_late || t_read_late) {
      double t_again = p_now + Interval();
      if (!t_socket->connected) t_socket->connect_deadline = t_again;
      if (!t_socket->writes.empty()) t_socket->writes.head()->deadline = t_again;
      if (!t_socket->reads.empty()) t_socket->reads.head()->deadline = t_again;
      PostName(t_socket, t_socket->object, Kyname_socketTimeout);
    }
    if (!t_socket->connected && t_socket->connect_deadline < t_next) t_next = t_socket->connect_deadline;
    if (!t_socket->writes.empty() && t_socket->writes.head()->deadline < t_next) t_next = t_socket->writes.head()->deadline;
    if (!t_socket->reads.empty() && t_socket->reads.head()->deadline < t_next) t_next = t_socket->reads.head()->deadline;
  }
  Kyopensocketcount = t_kept;
  s_swept_at = p_now;
  return t_next;
}

uint16_t KySocketsPendingCount() {
  uint32_t t_count = Kyopensocketcount + KyDnsCountNameLookups();
  return t_count > UINT16_MAX ? UINT16_MAX : static_cast<uint16_t>(t_count);
}

void KySocketCloseForObject(KyObject *p_object) {
  for (uint16_t i = 0; i < Kyopensocketcount; i++) {
    KySocket *t_socket = Kyopensockettable[i].get();
    if (t_socket->object != p_object) continue;
    // Nothing may be posted to an object that is going away.
    DropReads(t_socket);
    CloseHandle(t_socket);
    t_socket->object = nullptr;
    t_socket->closing = true;
  }
  KyDnsForgetObject(p_object);
}

void KySocketsFinalize() {
  KyDnsFinalize();
  // Last opened first, as they were always closed.
  while (Kyopensocketcount > 0) Kyopensockettable[--Kyopensocketcount].reset();
  Kyopensockettable = nullptr;
  s_table.reset();
  s_capacity = 0;
  s_swept_at = -INFINITY;
}
