// What the socket forms of the I/O commands share (io_commands.cpp,
// read_write.cpp) and the accept command, and the socket functions:
//
//   accept ... (message_commands.h) opens its socket through KySocketListen
//   the openSockets, hostAddress(socket), peerAddress(socket),
//   hostNameToAddress(name [, message]), hostAddressToName(address)
//
// Main thread only.
#ifndef KY_BUILTINS_SOCKET_COMMANDS_H
#define KY_BUILTINS_SOCKET_COMMANDS_H

#include <cstdint>
#include <memory>

#include "builtins/functions.h"
#include "core/names.h"
#include "core/string_slice.h"
#include "script/expression.h"
#include "script/statement.h"

struct KySocket;

struct KyNameReleaser {
  void operator()(KyName *p_name) const { KyNameRelease(p_name); }
};
using KyOwnedName = std::unique_ptr<KyName, KyNameReleaser>;

// Evaluates a callback message and interns it; false when it does not
// evaluate.
bool KySocketEvalMessage(KyExpression *p_message, KyEvalContext &x_context, KyOwnedName &r_name);
// KySocketFind for a name that may not end in a NUL.
bool KySocketFindText(const KyStringSlice &p_name, uint16_t &r_index);
// The open socket the expression names. Null with r_evaluated false when
// the name does not evaluate (the caller reports its own error); null with
// r_evaluated true when no open socket has the name, the result then saying
// "socket is not open".
KySocket *KySocketNamed(KyExpression *p_name, KyEvalContext &x_context, bool &r_evaluated);
// Puts a socket just opened (or null) in the open-socket table; one the
// table has no room for is closed and the result says "Out of memory".
void KySocketKeepOpened(std::unique_ptr<KySocket> p_socket);

enum : uint16_t {
  kKyErrorHostAddress = 247,
  kKyErrorHostAddressToName = 248,
  kKyErrorHostNameToAddress = 250,
  kKyErrorHostNameToAddressMessage = 367,
  kKyErrorPeerAddress = 385,
};

// The accept command's work once port and message are evaluated: opens
// the listening socket for the running object. A socket that cannot be
// opened says why in the result; false only when the message cannot be
// interned.
bool KySocketListen(double p_port, KyEvalContext &x_message, bool p_datagram, bool p_secure);

// A parameter chain of the texts (any bytes), for the socket messages.
bool KySocketNewParameters(const KyStringSlice *p_texts, uint32_t p_count, KyParameter *&r_parameters);
void KySocketCommandsRegister();

#endif
