// The accept command, the socket functions and what the socket forms of the
// I/O commands share; see socket_commands.h.
#include "builtins/socket_commands.h"

#include "builtins/io_commands.h"
#include "builtins/owned_text.h"
#include "builtins/statement_classes.h"
#include "core/cstring.h"
#include "core/error_add.h"
#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/memory.h"
#include "core/variable.h"
#include "script/cursor.h"
#include "script/factories.h"
#include "script/global_properties.h"
#include "script/keywords.h"
#include "services/dns.h"
#include "services/engine_services.h"
#include "services/security.h"
#include "services/sockets.h"

// Builds the chain from the last text back to the first, so that a new parameter takes the chain
// so far as its next and the order comes out right: for "a", "b" the node of b is made first, then
// a in front of it. No texts give a null chain and true. On failure the partial chain is freed and
// r_parameters stays null.
bool KySocketNewParameters(const KyStringSlice *p_texts, uint32_t p_count, KyParameter *&r_parameters) {
  r_parameters = nullptr;
  std::unique_ptr<KyParameter> t_head;
  for (uint32_t i = p_count; i > 0; i--) {
    std::unique_ptr<KyParameter> t_parameter = KyMakeOwned<KyParameter>();
    KyEvalContext t_value;
    if (t_parameter == nullptr || !t_value.copychars(p_texts[i - 1].chars, p_texts[i - 1].length) ||
        !t_parameter->setvalue(t_value))
      return false;
    t_parameter->setnext(std::move(t_head));
    t_head = std::move(t_parameter);
  }
  // From here the caller owns the chain through a raw pointer.
  r_parameters = t_head.release();
  return true;
}

namespace {

// The socket named by the first parameter, or the error at the function.
bool FindNamed(const KyFunctionParams &p_function, KyExpression *p_name, KyEvalContext &x_context, uint16_t p_error,
               KySocket *&r_socket, bool &r_failed) {
  // A false return has two meanings, told apart by r_failed: true when the name did not evaluate,
  // false when it did but no open socket has it.
  r_socket = nullptr;
  r_failed = false;
  if (p_name == nullptr || !p_name->eval(x_context) || !x_context.ensurestring()) {
    r_failed = true;
    (void)p_function;
    (void)p_error;
    return false;
  }
  uint16_t t_index;
  if (!KySocketFindText(x_context.getstring(), t_index)) return false;
  r_socket = Kyopensockettable[t_index].get();
  return true;
}

// One class serves both address functions; m_code, set from the code it is made with, picks the
// peer or the local end and the matching error.
class KySocketAddressFunction : public KyFunctionParams {
 public:
  explicit KySocketAddressFunction(KyFunctionCode p_code) : KyFunctionParams(p_code) {}
  bool eval(KyEvalContext &x_context) override {
    bool t_peer = m_code == kKyFunctionPeerAddress;
    KySocket *t_socket;
    bool t_failed;
    if (!FindNamed(*this, m_params[0].get(), x_context, 0, t_socket, t_failed)) {
      if (t_failed) {
        adderror(t_peer ? kKyErrorPeerAddress : kKyErrorHostAddress);
        return false;
      }
      // An unknown socket is no script error: the function returns this text as its value.
      x_context.setstaticcstring("not an open socket");
      return true;
    }
    // x_context still holds the socket's name from FindNamed, which is dropped before the address
    // is written there.
    x_context.clear();
    if (t_peer)
      KySocketGetPeerAddress(x_context, t_socket);
    else
      KySocketGetLocalAddress(x_context, t_socket);
    return true;
  }
};

// The network test of the name functions: the mode may let the host
// through, as the script gave it, although the network is off.
bool CanReach(KyEvalContext &x_host) {
  // The host is turned into text just when the network is off; a copy that cannot be allocated
  // counts as a host that may not be reached.
  if (KySecureModeCanAccessNetwork()) return true;
  if (!x_host.ensurestring()) return false;
  KyOwnedBlock<char> t_host = KyOwnedCStringFromSlice(x_host.getstring());
  return t_host != nullptr && KySocketCanReachHost(t_host.get());
}

class KyOpenSocketsFunction : public KyFunctionNoArgs {
 public:
  explicit KyOpenSocketsFunction(KyFunctionCode p_code) : KyFunctionNoArgs(p_code) {}
  bool eval(KyEvalContext &x_context) override {
    KySocketListOpen(x_context);
    return true;
  }
};

class KyHostAddressToNameFunction : public KyFunctionParams {
 public:
  explicit KyHostAddressToNameFunction(KyFunctionCode p_code) : KyFunctionParams(p_code) {}
  bool eval(KyEvalContext &x_context) override {
    if (m_params[0] == nullptr || !m_params[0]->eval(x_context)) {
      adderror(kKyErrorHostAddressToName);
      return false;
    }
    // Tested after the parameter is evaluated, because the permission can depend on the host
    // itself.
    if (!CanReach(x_context)) {
      adderror(kKyErrorNetworkDisallowed);
      return false;
    }
    KyDnsAddressToName(x_context);
    return true;
  }
};

class KyHostNameToAddressFunction : public KyFunctionParams {
 public:
  explicit KyHostNameToAddressFunction(KyFunctionCode p_code) : KyFunctionParams(p_code) {}
  bool eval(KyEvalContext &x_context) override {
    if (m_params[0] == nullptr || !m_params[0]->eval(x_context)) {
      adderror(kKyErrorHostNameToAddress);
      return false;
    }
    // The message has its own context so that the host name stays in x_context for the network
    // test and the lookup.
    KyEvalContext t_message;
    if (m_params[1] != nullptr && (!m_params[1]->eval(t_message) || !t_message.ensurestring())) {
      adderror(kKyErrorHostNameToAddressMessage);
      return false;
    }
    if (!CanReach(x_context)) {
      adderror(kKyErrorNetworkDisallowed);
      return false;
    }
    // A null message pointer tells the lookup that the script gave no callback message.
    KyDnsNameToAddresses(x_context, m_params[1] != nullptr ? &t_message : nullptr);
    return true;
  }
};

}  // namespace

// r_name takes over the name's reference and releases it later; on failure it keeps what it held.
bool KySocketEvalMessage(KyExpression *p_message, KyEvalContext &x_context, KyOwnedName &r_name) {
  if (!KyIoEvalText(p_message, x_context)) return false;
  KyName *t_name;
  if (!x_context.copyasname(t_name)) return false;
  r_name.reset(t_name);
  return true;
}

// The slice is copied to gain the ending NUL that KySocketFind needs. A failed copy reads as a
// socket not found.
bool KySocketFindText(const KyStringSlice &p_name, uint16_t &r_index) {
  KyOwnedBlock<char> t_name = KyOwnedCStringFromSlice(p_name);
  return t_name != nullptr && KySocketFind(t_name.get(), r_index);
}

KySocket *KySocketNamed(KyExpression *p_name, KyEvalContext &x_context, bool &r_evaluated) {
  r_evaluated = KyIoEvalText(p_name, x_context);
  uint16_t t_index;
  if (!r_evaluated) return nullptr;
  if (!KySocketFindText(x_context.getstring(), t_index)) {
    KyResultSetText("socket is not open");
    return nullptr;
  }
  // The table keeps ownership; the caller gets a borrowed pointer.
  return Kyopensockettable[t_index].get();
}

bool KySocketListen(double p_port, KyEvalContext &x_message, bool p_datagram, bool p_secure) {
  KyName *t_raw;
  if (!x_message.ensurestring() || !x_message.copyasname(t_raw)) return false;
  // Held by an owner so that this function's reference to the name is released on return, whether
  // or not a socket was opened.
  KyOwnedName t_message(t_raw);
  // A port outside 1..65535 is refused, never cut to its low 16 bits.
  uint32_t t_port = p_port >= 1 && p_port <= 65535 && p_port == static_cast<uint32_t>(p_port)
                        ? static_cast<uint32_t>(p_port)
                        : 0;
  // A refused port arrives here as 0: 80.5 fails the whole-number test and 70000 the range test,
  // where a cut to 16 bits would have given 4464. A null socket is accepted by KySocketKeepOpened,
  // so the return is true even when nothing was opened.
  KySocketKeepOpened(std::unique_ptr<KySocket>(
      KySocketAccept(t_port, x_message.getobject(), t_message.get(), p_datagram, p_secure)));
  return true;
}

void KySocketKeepOpened(std::unique_ptr<KySocket> p_socket) {
  if (p_socket == nullptr) return;
  // The append comes before the release: if it fails, p_socket still owns the socket and destroys
  // it on return.
  if (!KySocketAppend(p_socket.get())) {
    KyResultSetText("Out of memory");
    return;
  }
  // The table owns it from here.
  p_socket.release();
}

void KySocketCommandsRegister() {
  KyRegisterFunction(kKyFunctionOpenSockets, KyFunctionMake<KyOpenSocketsFunction>);
  KyRegisterFunction(kKyFunctionHostAddress, KyFunctionMake<KySocketAddressFunction>);
  KyRegisterFunction(kKyFunctionPeerAddress, KyFunctionMake<KySocketAddressFunction>);
  KyRegisterFunction(kKyFunctionHostAddressToName, KyFunctionMake<KyHostAddressToNameFunction>);
  KyRegisterFunction(kKyFunctionHostNameToAddress, KyFunctionMake<KyHostNameToAddressFunction>);
}
