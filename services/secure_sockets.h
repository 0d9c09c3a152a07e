// TLS over a socket of services/sockets.h, always in the client role,
// through the security library bound at run time (security_library.h).
//
// The handshake starts with the first send or receive after the socket
// became secure. With verification on (the default) the peer's chain is
// checked against the certificate authorities (the sslCertificates paths,
// else the system store) and the certificate must name the host: the
// library's own RFC 6125 check, which compares names without case. A
// refusal fails the socket with the library's reason. Verification is off
// only where a script asks for it ("without verification").
//
// Main thread only.
#ifndef KY_SERVICES_SECURE_SOCKETS_H
#define KY_SERVICES_SECURE_SOCKETS_H

#include <sys/types.h>

#include <cstdint>

struct KySocket;

// What a send or receive answers besides a byte count.
enum KySslStatus : int {
  kKySslStatusNone = 0,
  kKySslStatusAgain = 11,   // the library waits for readiness
  kKySslStatusBroken = 32,  // handshake, host check or send failed
  kKySslStatusFailed = 33,  // a receive failed
};

// Byte counts, or -1 with the status. A plain socket sends and receives
// directly (the status then holds errno).
ssize_t KySslSend(KySocket *p_socket, const char *p_bytes, uint32_t p_length, int &r_status);
ssize_t KySslReceive(KySocket *p_socket, char *p_buffer, uint32_t p_size, int &r_status);
// Runs the first handshake step of a socket whose handshake is pending; a
// failure shows at the next send or receive.
void KySslStartHandshake(KySocket *p_socket);
// Bytes the library holds already decrypted.
int KySslPending(KySocket *p_socket);
// The reason of the last failure (owned by the caller), or null.
char *KySslLastErrorText();
// Ends TLS before the handle closes.
void KySslShutdown(KySocket *p_socket);

#endif
