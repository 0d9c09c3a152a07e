// TLS for sockets; the rules are in secure_sockets.h.
#include "services/secure_sockets.h"

#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>

#include "core/cstring.h"
#include "core/memory.h"
#include "core/seam.h"
#include "services/ciphers.h"
#include "services/security_library.h"
#include "services/sockets.h"

namespace {

// The library's constants (OpenSSL 3).
constexpr int kVerifyNone = 0;
constexpr int kVerifyPeer = 1;
// SSL_get_error gives this or kErrorWantWrite when a call could not finish yet; neither is a
// failure, and the same call must be repeated once the handle is ready.
constexpr int kErrorWantRead = 2;
constexpr int kErrorWantWrite = 3;
// The peer ended TLS in an orderly way (close_notify), which a receive treats as end of data.
constexpr int kErrorZeroReturn = 6;
constexpr int kCtrlSetHostName = 55;  // SSL_set_tlsext_host_name
constexpr long kNameTypeHost = 0;
constexpr int kVerifyDepth = 9;

// The last certificate failure; one slot for every socket, taken once.
KyOwnedBlock<char> s_error_text;

// The slot takes over the text, so callers must not free it; a newer failure replaces one nobody
// has fetched.
void SetErrorText(char *p_text) {
  s_error_text.reset(p_text);
}

// One line for a refused certificate: depth, issuer, subject, the code and
// the library's text for it.
int VerifyCallback(int p_accepted, void *p_store) {
  // A certificate that passed keeps the library's verdict, and the slot is left alone.
  if (p_accepted != 0) return p_accepted;
  const KySecurityCrypto &t_crypto = Kysecuritycrypto;
  int t_error = t_crypto.X509_STORE_CTX_get_error(p_store);
  int t_depth = t_crypto.X509_STORE_CTX_get_error_depth(p_store);
  void *t_certificate = t_crypto.X509_STORE_CTX_get_current_cert(p_store);
  // Both names start empty so that the line can still be formatted when the library has no current
  // certificate to show.
  char t_issuer[256] = "";
  char t_subject[256] = "";
  if (t_certificate != nullptr) {
    t_crypto.X509_NAME_oneline(t_crypto.X509_get_issuer_name(t_certificate), t_issuer, sizeof(t_issuer));
    t_crypto.X509_NAME_oneline(t_crypto.X509_get_subject_name(t_certificate), t_subject, sizeof(t_subject));
  }
  char *t_text;
  if (KyCStringFormat(t_text, "-Error with certificate at depth: %i  issuer   = %s  subject  = %s  err %i:%s\n", t_depth,
                      t_issuer, t_subject, t_error, t_crypto.X509_verify_cert_error_string(t_error)))
    SetErrorText(t_text);
  // Zero upholds the refusal, so OpenSSL stops checking the chain here.
  return 0;
}

// Gives the socket a context of its own, which KySslShutdown frees.
bool CreateContext(KySocket *p_socket) {
  // This has to come first: the pointers in Kysecurityssl are null until the library is bound.
  if (!KySslInitialize()) {
    char *t_text;
    if (KyCStringClone("cannot load SSL library", t_text)) SetErrorText(t_text);
    return false;
  }
  if (p_socket->ssl_context != nullptr) return true;
  p_socket->ssl_context = Kysecurityssl.SSL_CTX_new(Kysecurityssl.TLS_method());
  if (p_socket->ssl_context == nullptr) return false;
  const char *t_paths = KySeam<KySocketServices>().certificates();
  char *t_error = nullptr;
  if (!KySslLoadCertificateAuthorities(p_socket->ssl_context, t_paths, t_error)) {
    SetErrorText(t_error);
    return false;
  }
  // The function table declares the callback as a plain void *, so the compiler cannot check it:
  // VerifyCallback must keep the signature OpenSSL expects, an int and a store context, returning
  // int.
  Kysecurityssl.SSL_CTX_set_verify(p_socket->ssl_context, p_socket->verify ? kVerifyPeer : kVerifyNone,
                                   reinterpret_cast<void *>(&VerifyCallback));
  Kysecurityssl.SSL_CTX_set_verify_depth(p_socket->ssl_context, kVerifyDepth);
  return true;
}

// The host the certificate must name: the verify host, else the socket's
// name cut at its first ":" (or, without one, its first "|").
bool HostToCheck(const KySocket *p_socket, char *&r_host) {
  // Either way the caller gets a copy it has to free.
  if (p_socket->verify_host != nullptr) return KyCStringClone(p_socket->verify_host.get(), r_host);
  const char *t_name = p_socket->name.get();
  // "example.com:443|main" is cut at the colon and gives the 11 characters "example.com";
  // "example.com|main" has no colon and is cut at the bar.
  const char *t_end = strchr(t_name, ':');
  if (t_end == nullptr) t_end = strchr(t_name, '|');
  size_t t_length = t_end != nullptr ? static_cast<size_t>(t_end - t_name) : strlen(t_name);
  return KyCStringCloneSubstring(t_name, static_cast<uint32_t>(t_length), r_host);
}

// One handshake step; false when it failed.
bool Connect(KySocket *p_socket) {
  // Cleared up front and set again below only when the library has to wait, so a failed step
  // returns with the bit clear.
  p_socket->ssl_state &= static_cast<uint16_t>(~kKySslStateHandshakePending);
  if (!CreateContext(p_socket)) return false;
  // Built on the first step; later steps carry on the handshake with the same object.
  if (p_socket->ssl == nullptr) {
    p_socket->ssl = Kysecurityssl.SSL_new(p_socket->ssl_context);
    if (p_socket->ssl == nullptr || Kysecurityssl.SSL_set_fd(p_socket->ssl, p_socket->handle) != 1) return false;
    char *t_host = nullptr;
    if (!HostToCheck(p_socket, t_host)) return false;
    KyOwnedBlock<char> t_owned_host(t_host);
    // The server name goes out whether or not it is checked.
    Kysecurityssl.SSL_ctrl(p_socket->ssl, kCtrlSetHostName, kNameTypeHost, t_host);
    // The name check becomes part of certificate verification, so a wrong host makes SSL_connect
    // fail rather than showing up afterwards.
    bool t_set = !p_socket->verify || Kysecurityssl.SSL_set1_host(p_socket->ssl, t_host) == 1;
    // OpenSSL keeps its own copies of both names, so the clone can go before the handshake runs.
    t_owned_host.reset();
    if (!t_set) return false;
    Kysecurityssl.SSL_set_connect_state(p_socket->ssl);
  }
  // SSL_get_error also looks at the thread's error queue; an old entry left there would make a
  // simple wait look like a failure.
  Kysecuritycrypto.ERR_clear_error();
  int t_done = Kysecurityssl.SSL_connect(p_socket->ssl);
  if (t_done == 1) {
    p_socket->ssl_state |= kKySslStateEstablished;
    p_socket->ssl_want = 0;
    return true;
  }
  int t_error = Kysecurityssl.SSL_get_error(p_socket->ssl, t_done);
  if (t_error != kErrorWantRead && t_error != kErrorWantWrite) return false;
  p_socket->ssl_state |= kKySslStateHandshakePending;
  // The direction comes from the library, not from the caller's operation: the socket must be
  // polled for this event before the next step can get further.
  p_socket->ssl_want = t_error == kErrorWantRead ? POLLIN : POLLOUT;
  return true;
}

// Runs a pending handshake first: answers whether the caller may go on.
bool HandshakeDone(KySocket *p_socket, int &r_status) {
  if ((p_socket->ssl_state & kKySslStateHandshakePending) == 0) return true;
  if (!Connect(p_socket)) {
    r_status = kKySslStatusBroken;
    return false;
  }
  // Success from Connect means only that the step did not fail; without the established bit the
  // handshake is still waiting for the peer.
  if ((p_socket->ssl_state & kKySslStateEstablished) == 0) {
    r_status = kKySslStatusAgain;
    return false;
  }
  return true;
}

}  // namespace

ssize_t KySslSend(KySocket *p_socket, const char *p_bytes, uint32_t p_length, int &r_status) {
  r_status = kKySslStatusNone;
  if (!p_socket->secure) {
    // Without MSG_NOSIGNAL, sending to a connection the peer has closed would raise SIGPIPE, which
    // by default ends the process.
    ssize_t t_sent = send(p_socket->handle, p_bytes, p_length, MSG_NOSIGNAL);
    if (t_sent < 0) r_status = errno;
    return t_sent;
  }
  p_socket->ssl_state &= static_cast<uint16_t>(~kKySslStateSendWaits);
  if (!HandshakeDone(p_socket, r_status)) return -1;
  if (p_socket->ssl == nullptr) return 0;
  // OpenSSL leaves a zero-length SSL_write undefined, so an empty send is answered here.
  if (p_length == 0) return 0;
  Kysecuritycrypto.ERR_clear_error();
  // One call offers at most 1 MiB, which also keeps the length within an int. Of 3000000 bytes, at
  // most 1048576 go out, so the caller must go by the returned count and send the rest itself.
  int t_sent = Kysecurityssl.SSL_write(p_socket->ssl, p_bytes, static_cast<int>(p_length > 1048576 ? 1048576 : p_length));
  if (t_sent > 0) {
    p_socket->ssl_want = 0;
    return t_sent;
  }
  int t_error = Kysecurityssl.SSL_get_error(p_socket->ssl, t_sent);
  if (t_error == kErrorWantRead || t_error == kErrorWantWrite) {
    p_socket->ssl_state |= kKySslStateSendWaits;
    // A TLS write can need incoming data first, so a waiting send may have to poll for POLLIN.
    p_socket->ssl_want = t_error == kErrorWantRead ? POLLIN : POLLOUT;
    r_status = kKySslStatusAgain;
    return -1;
  }
  r_status = kKySslStatusBroken;
  return -1;
}

ssize_t KySslReceive(KySocket *p_socket, char *p_buffer, uint32_t p_size, int &r_status) {
  r_status = kKySslStatusNone;
  if (!p_socket->secure) {
    ssize_t t_got = recv(p_socket->handle, p_buffer, p_size, 0);
    if (t_got < 0) r_status = errno;
    return t_got;
  }
  p_socket->ssl_state &= static_cast<uint16_t>(~kKySslStateReceiveWaits);
  if (!HandshakeDone(p_socket, r_status)) {
    // HandshakeDone reports a failed handshake as broken, the send's code; a receive reports its
    // failures under its own code.
    if (r_status == kKySslStatusBroken) r_status = kKySslStatusFailed;
    return -1;
  }
  if (p_socket->ssl == nullptr) return 0;
  Kysecuritycrypto.ERR_clear_error();
  int t_got = Kysecurityssl.SSL_read(p_socket->ssl, p_buffer, static_cast<int>(p_size));
  if (t_got > 0) {
    p_socket->ssl_want = 0;
    return t_got;
  }
  int t_error = Kysecurityssl.SSL_get_error(p_socket->ssl, t_got);
  // Zero with no status matches what recv gives on a plain socket at end of stream.
  if (t_error == kErrorZeroReturn) return 0;
  if (t_error == kErrorWantRead || t_error == kErrorWantWrite) {
    p_socket->ssl_state |= kKySslStateReceiveWaits;
    p_socket->ssl_want = t_error == kErrorWantRead ? POLLIN : POLLOUT;
    r_status = kKySslStatusAgain;
    return -1;
  }
  r_status = kKySslStatusFailed;
  return -1;
}

void KySslStartHandshake(KySocket *p_socket) {
  if ((p_socket->ssl_state & kKySslStateHandshakePending) == 0) return;
  // A failed step leaves the pending bit clear and no connection made, so
  // the next send or receive runs it again and reports the failure.
  if (!Connect(p_socket)) p_socket->ssl_state |= kKySslStateHandshakePending;
}

// Poll cannot see these bytes, as they have already left the handle. If a 1000-byte record is read
// into a 400-byte buffer, 600 bytes stay here while the handle may look idle, so ask this before
// waiting for POLLIN.
int KySslPending(KySocket *p_socket) {
  if (!p_socket->secure || p_socket->ssl == nullptr) return 0;
  return Kysecurityssl.SSL_pending(p_socket->ssl);
}

char *KySslLastErrorText() {
  // Releasing empties the slot, so a certificate failure is handed out once and later calls fall
  // through to the library's own error.
  if (s_error_text != nullptr) return s_error_text.release();
  char t_buffer[256];
  // A zero code normally means there is nothing to report, but the kKySslNotFound text is passed
  // on even then.
  if (KySslGetErrorText(t_buffer) == 0 && strcmp(t_buffer, kKySslNotFound) != 0) return nullptr;
  char *t_text = nullptr;
  KyCStringClone(t_buffer, t_text);
  return t_text;
}

void KySslShutdown(KySocket *p_socket) {
  if (p_socket->ssl != nullptr) {
    // The close notice makes sense only after a finished handshake, and it is written to the
    // handle, which must still be open. The peer's answer is not awaited.
    if ((p_socket->ssl_state & kKySslStateEstablished) != 0) Kysecurityssl.SSL_shutdown(p_socket->ssl);
    Kysecurityssl.SSL_free(p_socket->ssl);
  }
  if (p_socket->ssl_context != nullptr) Kysecurityssl.SSL_CTX_free(p_socket->ssl_context);
  // With the pointers null, a second call finds nothing to free.
  p_socket->ssl = nullptr;
  p_socket->ssl_context = nullptr;
  p_socket->ssl_state = 0;
  p_socket->ssl_want = 0;
}
