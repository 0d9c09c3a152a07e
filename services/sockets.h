// The script's TCP and UDP sockets: client connections named host:port,
// listening sockets named by their port, datagram sockets and the peer
// records of a listening datagram socket.
//
// Every handle is non-blocking. Readiness comes from one poll over all open
// sockets and the screen's own descriptors (KySocketsWait, the screen's
// socket hook), so sockets never block the process and there is no cap on
// how many are open. A read or write either blocks the running handler (the
// engine waits inside the screen's wait without dispatching handlers until
// it completes, fails, times out or is interrupted) or is queued with a
// callback message that is posted to the requesting object later.
//
// Invariants:
// - Records leave Kyopensockettable only through the sweep of
//   KySocketCheckTimeouts and at KySocketsFinalize; a closed record stays
//   until its buffered bytes were read and it is not resolving.
// - A peer record shares its listener's handle and never closes it.
// - While the waiting flag is set no failure is posted (the blocked command
//   reports it) and no callback read completes.
// - A failure posts "socketError" with a text, or, when the peer ended the
//   connection, "socketClosed" only once no buffered byte is left.
//
// Main thread only.
#ifndef KY_SERVICES_SOCKETS_H
#define KY_SERVICES_SOCKETS_H

#include <netinet/in.h>

#include <cstdint>
#include <memory>

#include "core/memory.h"
#include "core/ring.h"
#include "core/string_slice.h"

class KyEvalContext;
class KyObject;
class KyParameter;
struct KyName;

// A socket's queued requests are members of its rings, oldest first.
struct KySocketReadRequest : KyListNode {
  uint32_t count = 0;
  KyOwnedBlock<char> terminator;  // null: a counted read
  double deadline = 0;
  KyObject *object = nullptr;
  KyName *message = nullptr;  // retained, or null: a blocking read
  ~KySocketReadRequest() override;
};

struct KySocketWriteRequest : KyListNode {
  double deadline = 0;
  KyObject *object = nullptr;
  KyName *message = nullptr;  // retained, or null: a blocking write
  KyOwnedBlock<char> copy;    // a copy of the data when there is a message
  const char *data = nullptr;
  uint32_t length = 0;
  uint32_t sent = 0;
  ~KySocketWriteRequest() override;
};

enum KySocketResolution : uint8_t {
  kKySocketResolutionNone = 0,
  kKySocketResolutionResolving = 1,
  kKySocketResolutionConnecting = 2,
  kKySocketResolutionClosedWhileResolving = 3,
  kKySocketResolutionFailed = 4,
};

struct KySocket {
  KyOwnedBlock<char> name;
  bool closing = false;
  bool waiting = false;
  bool datagram = false;
  bool listening = false;
  bool connected = false;
  bool peer = false;
  bool secure = false;
  bool verify = false;
  KySocketResolution resolution = kKySocketResolutionNone;
  KyObject *object = nullptr;
  KyName *message = nullptr;  // retained or null
  KyRing<KySocketReadRequest> reads;
  KyRing<KySocketWriteRequest> writes;
  KyOwnedBlock<char[]> buffer;
  uint32_t capacity = 0;
  uint32_t length = 0;
  KyOwnedBlock<char> error;  // set once the socket failed
  bool reported = false;  // its end (error or close) was posted to its owner
  double connect_deadline = 0;
  // A listener that could not accept for want of descriptors is not polled
  // until then, so it does not spin on a connection it cannot take.
  double accept_resume = 0;
  uint16_t port = 0;  // network order; the port an asynchronous open connects to
  int handle = -1;  // -1 once closed
  KyOwnedBlock<char> verify_host;
  // TLS (secure_sockets.h): the library's connection and context, the
  // state bits and the readiness the library waits for (POLLIN, POLLOUT).
  void *ssl = nullptr;
  void *ssl_context = nullptr;
  uint16_t ssl_state = 0;
  short ssl_want = 0;
  ~KySocket();
};

// KySocketServices: what the sockets library needs from the layers above,
// the script settings, the messages' parameters and the build mode. Main
// thread only.
// - timeoutinterval: the socketTimeoutInterval in seconds.
// - networkinterface: the defaultNetworkInterface, null for none.
// - allowbroadcasts: the allowDatagramBroadcasts setting.
// - newparameters: a parameter chain of the texts (any bytes) that the
//   receiver of the message owns; false when it cannot be made, and the
//   message is then not posted.
// - certificates: the sslCertificates paths, one a line; null or empty: the
//   system store.
// - canaccesshost: whether the mode lets a script reach this host (a socket
//   name or a host text as the script gave it) although the network
//   category is disallowed.
class KySocketServices {
 public:
  virtual ~KySocketServices() = default;
  virtual double timeoutinterval() = 0;
  virtual const char *networkinterface() = 0;
  virtual bool allowbroadcasts() = 0;
  virtual bool newparameters(const KyStringSlice *p_texts, uint32_t p_count, KyParameter *&r_parameters) = 0;
  virtual const char *certificates() = 0;
  virtual bool canaccesshost(const char *p_host) = 0;
};

// The SSL state bits.
enum : uint16_t {
  kKySslStateEstablished = 2,
  kKySslStateHandshakePending = 4,
  kKySslStateReceiveWaits = 8,
  kKySslStateSendWaits = 16,
};

// Opening a socket and the name functions may reach p_host: the network
// category is allowed, or the mode lets this host be reached.
bool KySocketCanReachHost(const char *p_host);

// The open records, owned by the table.
extern std::unique_ptr<KySocket> *Kyopensockettable;
// Kyopensocketcount (services/engine_services.h) is the table's count.

// Each answers the record (owning the name copy it makes) or null with the
// reason in the result. The caller appends it with KySocketAppend.
KySocket *KySocketOpen(const char *p_name, bool p_datagram, KyObject *p_object, KyName *p_message, bool p_secure,
                       bool p_verify, const char *p_verify_host);
KySocket *KySocketAccept(uint32_t p_port, KyObject *p_object, KyName *p_message, bool p_datagram, bool p_secure);
bool KySocketAppend(KySocket *p_socket);
// Runs the sweep first (unless one ran in the same millisecond of engine
// time: closed records it would drop are then passed over), then compares
// names exactly.
bool KySocketFind(const char *p_name, uint16_t &r_index);
// Reads into the context (blocking) or queues a callback read; results in
// Kyresult. Takes the terminator.
void KySocketRead(KySocket *p_socket, KyEvalContext &x_context, uint32_t p_count, char *p_terminator,
                  KyName *p_message);
void KySocketWrite(const KyStringSlice &p_data, KySocket *p_socket, KyObject *p_object, KyName *p_message);
void KySocketClose(KySocket *p_socket);
// Turns on TLS for an open socket; failures go to the result.
void KySocketSecure(KySocket *p_socket, bool p_verify, const char *p_verify_host);
// The local or the remote address as dotted text; nothing stored on failure.
void KySocketGetLocalAddress(KyEvalContext &x_context, KySocket *p_socket);
void KySocketGetPeerAddress(KyEvalContext &x_context, KySocket *p_socket);
// The names of the open sockets, one a line.
void KySocketListOpen(KyEvalContext &x_context);

// The screen's socket hook: sleeps at most p_timeout seconds until a socket
// or one of the descriptors is ready, running the socket steps of what is
// ready; answers whether anything was.
bool KySocketsWait(double p_timeout, const int *p_descriptors, uint32_t p_count);
// The sweep and the time-outs at p_now; answers the next deadline.
double KySocketCheckTimeouts(double p_now);
// What keeps the program waiting on the network: the open sockets and the
// callback name lookups still to answer (at most 65535).
uint16_t KySocketsPendingCount();
// Fails every socket owned by an object that is going away, and forgets
// the object in the name lookups it started.
void KySocketCloseForObject(KyObject *p_object);
// Destroys every record, last first, and the pending name lookups.
void KySocketsFinalize();

#endif
