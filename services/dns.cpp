// Host-name and service resolution; the rules are in dns.h.
#include "services/dns.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <pthread.h>
#include <string.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/cstring.h"
#include "core/eval_context.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/notify.h"
#include "core/ring.h"
#include "core/screen.h"
#include "core/variable.h"
#include "services/system.h"

namespace {

struct ServiceRow {
  const char *name;
  uint16_t port;
};

// The first equal row wins ("echo" is listed twice; 7 wins).
const ServiceRow kServices[] = {
#include "services/dns_services.inc"
};

const char kNotValidPort[] = "not a valid port";
const char kInvalidHost[] = "invalid host address";

// One lookup. The thread reads the inputs and writes the answer before it
// queues the completion; the main thread touches it only after that.
struct Lookup {
  KyOwnedBlock<char> host;
  sockaddr_in reverse_address{};
  bool reverse = false;
  bool blocking = false;
  KyDnsCallback callback = nullptr;
  void *user = nullptr;
  // The thread's answers.
  bool success = false;
  addrinfo *list = nullptr;
  char name[NI_MAXHOST] = {};
  // Set on the main thread once the completion ran.
  bool done = false;
  // Set by the thread when the completion could not be queued; a blocking
  // waiter then frees the lookup, no one else.
  std::atomic<bool> abandoned{false};

  ~Lookup() {
    if (list != nullptr) freeaddrinfo(list);
  }
};

// The queue hands the lookup over; a blocking one that completed goes back
// to its waiter, every other one ends here.
void CompleteLookup(void *p_state, bool p_cancelled) {
  std::unique_ptr<Lookup> t_lookup(static_cast<Lookup *>(p_state));
  if (!p_cancelled && !t_lookup->reverse && t_lookup->callback != nullptr) {
    bool t_offered = false;
    for (addrinfo *t_at = t_lookup->success ? t_lookup->list : nullptr; t_at != nullptr; t_at = t_at->ai_next) {
      if (t_at->ai_family != AF_INET || t_at->ai_addrlen < sizeof(sockaddr_in)) continue;
      // The last address is the last IPv4 one of the list.
      addrinfo *t_next = t_at->ai_next;
      while (t_next != nullptr && t_next->ai_family != AF_INET) t_next = t_next->ai_next;
      t_offered = true;
      sockaddr_in t_address;
      KyMemoryCopy(&t_address, t_at->ai_addr, sizeof(t_address));
      if (!t_lookup->callback(t_lookup->user, true, t_next == nullptr, &t_address) || t_next == nullptr) break;
    }
    if (!t_offered) t_lookup->callback(t_lookup->user, false, true, nullptr);
  }
  if (t_lookup->blocking && !p_cancelled) t_lookup.release()->done = true;
}

void *RunLookup(void *p_state) {
  Lookup *t_lookup = static_cast<Lookup *>(p_state);
  if (t_lookup->reverse) {
    t_lookup->success = getnameinfo(reinterpret_cast<const sockaddr *>(&t_lookup->reverse_address),
                                    sizeof(t_lookup->reverse_address), t_lookup->name, sizeof(t_lookup->name),
                                    nullptr, 0, 0) == 0;
  } else {
    addrinfo t_hints{};
    t_hints.ai_family = AF_INET;
    t_hints.ai_socktype = SOCK_STREAM;
    t_lookup->success = getaddrinfo(t_lookup->host.get(), nullptr, &t_hints, &t_lookup->list) == 0;
  }
  bool t_blocking = t_lookup->blocking;
  if (!KyNotifyPush(KyNotifyCallbackFromCancellable(CompleteLookup), t_lookup, false, false, true)) {
    if (t_blocking)
      t_lookup->abandoned = true;
    else
      std::unique_ptr<Lookup>(t_lookup).reset();
  }
  return nullptr;
}

// Waits without dispatching handlers until the completion ran or could not
// be queued.
void WaitForLookup(Lookup *p_lookup) {
  while (!p_lookup->done && !p_lookup->abandoned) {
    if (Kyscreen != nullptr) {
      Kyscreen->wait(1.0, false, true);
    } else {
      KyNotifyWaitForWake(50);
      KyNotifyDispatch(false);
    }
  }
}

// Runs the lookup on a new thread; for a blocking one waits (without
// dispatching handlers) until its completion ran. The lookup is owned by
// the thread once started, except that a blocking one is handed back.
bool StartLookup(std::unique_ptr<Lookup> p_lookup, bool &r_success) {
  pthread_attr_t t_attributes;
  if (pthread_attr_init(&t_attributes) != 0) return false;
  pthread_attr_setdetachstate(&t_attributes, PTHREAD_CREATE_DETACHED);
  pthread_t t_thread;
  Lookup *t_lookup = p_lookup.get();
  bool t_started = pthread_create(&t_thread, &t_attributes, RunLookup, t_lookup) == 0;
  pthread_attr_destroy(&t_attributes);
  if (!t_started) return false;
  if (!t_lookup->blocking) {
    p_lookup.release();
    r_success = true;
    return true;
  }
  // A blocking lookup comes back to its waiter: the completion only flags
  // it, so the waiter owns it again once it is done or abandoned.
  p_lookup.release();
  WaitForLookup(t_lookup);
  p_lookup.reset(t_lookup);
  r_success = p_lookup->done && p_lookup->success;
  return true;
}

bool TakeFirstAddress(void *p_user, bool p_found, bool, const sockaddr_in *p_address) {
  if (p_found) static_cast<sockaddr_in *>(p_user)->sin_addr = p_address->sin_addr;
  return false;
}

// A port text: a whole decimal number in 1..65535, else a service name.
bool ParsePort(const char *p_text, uint16_t &r_port) {
  const char *t_at = p_text;
  bool t_digits = *t_at != '\0';
  unsigned long t_value = 0;
  for (; *t_at != '\0'; t_at++) {
    if (*t_at < '0' || *t_at > '9') {
      t_digits = false;
      break;
    }
    if (t_value <= 65535) t_value = t_value * 10 + static_cast<unsigned long>(*t_at - '0');
  }
  if (t_digits) {
    // Out of range is an error, not its low 16 bits.
    if (t_value < 1 || t_value > 65535) return false;
    r_port = static_cast<uint16_t>(t_value);
    return true;
  }
  r_port = KyDnsServicePort(p_text);
  return r_port != 0;
}

}  // namespace

uint16_t KyDnsServicePort(const char *p_name) {
  for (const ServiceRow &t_row : kServices)
    if (strcmp(t_row.name, p_name) == 0) return t_row.port;
  return 0;
}

bool KyDnsLookup(const char *p_host, bool p_blocking, KyDnsCallback p_callback, void *p_user) {
  std::unique_ptr<Lookup> t_lookup = KyMakeOwned<Lookup>();
  if (t_lookup == nullptr || !KyCStringClone(p_host, t_lookup->host)) return false;
  t_lookup->blocking = p_blocking;
  t_lookup->callback = p_callback;
  t_lookup->user = p_user;
  bool t_success = false;
  if (!StartLookup(std::move(t_lookup), t_success)) return false;
  return t_success;
}

namespace {

// Cuts the name at "|", splits host and port (80 without a colon) and
// fills family and port. False for a bad port.
bool SplitName(const char *p_name, KyOwnedBlock<char> &r_host, sockaddr_in &r_address) {
  char *t_copy;
  if (!KyCStringClone(p_name, t_copy)) return false;
  r_host.reset(t_copy);
  char *t_bar = strchr(t_copy, '|');
  if (t_bar != nullptr) *t_bar = '\0';
  uint16_t t_port = 80;
  char *t_colon = strchr(t_copy, ':');
  if (t_colon != nullptr) {
    *t_colon = '\0';
    if (!ParsePort(t_colon + 1, t_port)) return false;
  }
  KyMemoryClear(&r_address, sizeof(r_address));
  r_address.sin_family = AF_INET;
  r_address.sin_port = htons(t_port);
  return true;
}

}  // namespace

bool KyDnsParseNumeric(const char *p_name, sockaddr_in &r_address) {
  KyOwnedBlock<char> t_host;
  return SplitName(p_name, t_host, r_address) && inet_pton(AF_INET, t_host.get(), &r_address.sin_addr) == 1;
}

bool KyDnsParseHostPort(const char *p_name, sockaddr_in &r_address, KyDnsCallback p_callback, void *p_user) {
  if (!KySystemSocketsInitialize()) return false;
  KyOwnedBlock<char> t_owned;
  if (!SplitName(p_name, t_owned, r_address)) {
    if (t_owned != nullptr) KyResultSetText(kNotValidPort);
    return false;
  }
  char *t_copy = t_owned.get();
  // Numeric addresses need no thread.
  if (p_callback == nullptr && inet_pton(AF_INET, t_copy, &r_address.sin_addr) == 1) return true;
  if (p_callback == nullptr) return KyDnsLookup(t_copy, true, TakeFirstAddress, &r_address);
  return KyDnsLookup(t_copy, false, p_callback, p_user);
}

bool KyDnsFormatAddress(const sockaddr_in &p_address, bool p_by_name, char *&r_text) {
  if (!p_by_name) {
    char t_text[INET_ADDRSTRLEN];
    if (inet_ntop(AF_INET, &p_address.sin_addr, t_text, sizeof(t_text)) == nullptr) return false;
    return KyCStringClone(t_text, r_text);
  }
  std::unique_ptr<Lookup> t_lookup = KyMakeOwned<Lookup>();
  if (t_lookup == nullptr) return false;
  t_lookup->reverse = true;
  t_lookup->reverse_address = p_address;
  t_lookup->blocking = true;
  // The name must be read before the waiter frees the lookup, so this one
  // waits here rather than through StartLookup.
  Lookup *t_raw = t_lookup.get();
  pthread_t t_thread;
  pthread_attr_t t_attributes;
  if (pthread_attr_init(&t_attributes) != 0) return false;
  pthread_attr_setdetachstate(&t_attributes, PTHREAD_CREATE_DETACHED);
  bool t_started = pthread_create(&t_thread, &t_attributes, RunLookup, t_raw) == 0;
  pthread_attr_destroy(&t_attributes);
  if (!t_started) return false;
  t_lookup.release();
  WaitForLookup(t_raw);
  t_lookup.reset(t_raw);
  bool t_ok = t_lookup->done && t_lookup->success && KyCStringClone(t_lookup->name, r_text);
  t_lookup.reset();
  if (!t_ok) return KyDnsFormatAddress(p_address, false, r_text);
  return true;
}

namespace {

// Cuts the host of a function's argument at its first "|" or ":".
bool HostOf(KyEvalContext &x_context, char *&r_host) {
  if (!x_context.ensurestring()) return false;
  KyStringSlice t_text = x_context.getstring();
  uint32_t t_length = 0;
  while (t_length < t_text.length && t_text.chars[t_length] != '|' && t_text.chars[t_length] != ':' &&
         t_text.chars[t_length] != '\0')
    t_length++;
  return KyCStringCloneSubstring(t_text.chars, t_length, r_host);
}

bool AppendAddress(KyEvalContext &x_list, const sockaddr_in *p_address) {
  char t_text[INET_ADDRSTRLEN];
  if (inet_ntop(AF_INET, &p_address->sin_addr, t_text, sizeof(t_text)) == nullptr) return true;
  if (!x_list.isempty() && !x_list.appendchar('\n')) return false;
  return x_list.appendcstring(t_text);
}

bool CollectAddress(void *p_user, bool p_found, bool, const sockaddr_in *p_address) {
  if (p_found) AppendAddress(*static_cast<KyEvalContext *>(p_user), p_address);
  return true;
}

// What a callback lookup keeps until its last call. The lookup carries
// only the request's id: the requests live in s_name_requests, so an
// object deleted meanwhile is forgotten here (KyDnsForgetObject) and a
// completion that comes after KyDnsFinalize finds nothing.
struct NameRequest : KyListNode {
  uint32_t id = 0;
  KyObject *object = nullptr;  // null once the object went away
  KyOwnedBlock<char> host;
  KyName *message = nullptr;
  KyEvalContext list;
  ~NameRequest() override {
    if (message != nullptr) KyNameRelease(message);
  }
};

KyRing<NameRequest> s_name_requests;
uint32_t s_last_request_id = 0;

void *RequestKey(uint32_t p_id) { return reinterpret_cast<void *>(static_cast<uintptr_t>(p_id)); }

NameRequest *FindNameRequest(void *p_key) {
  for (NameRequest *t_request : s_name_requests)
    if (RequestKey(t_request->id) == p_key) return t_request;
  return nullptr;
}

bool PostAddresses(void *p_user, bool p_found, bool p_last, const sockaddr_in *p_address) {
  NameRequest *t_pending = FindNameRequest(p_user);
  if (t_pending == nullptr) return false;
  if (p_found) AppendAddress(t_pending->list, p_address);
  if (!p_last) return true;
  std::unique_ptr<NameRequest> t_request = s_name_requests.take(t_pending);
  if (t_request->object == nullptr) return false;
  KyOwnedBlock<char> t_list;
  if (t_request->list.ensurestring()) {
    KyStringSlice t_text = t_request->list.getstring();
    KyCStringCloneSubstring(t_text.chars, t_text.length, t_list);
  }
  if (Kyscreen != nullptr)
    Kyscreen->postmessage(t_request->object, t_request->message, t_request->host.get(),
                          t_list != nullptr ? t_list.get() : "");
  return false;
}

}  // namespace

void KyDnsNameToAddresses(KyEvalContext &x_context, KyEvalContext *p_message) {
  char *t_host;
  if (!KySystemSocketsInitialize() || !HostOf(x_context, t_host)) {
    x_context.clear();
    return;
  }
  KyOwnedBlock<char> t_owned(t_host);
  bool t_with_message = p_message != nullptr && !p_message->isempty();
  if (!t_with_message) {
    x_context.clear();
    bool t_found = KyDnsLookup(t_host, true, CollectAddress, &x_context);
    if (t_found && !x_context.isempty())
      KyResultClear();
    else
      KyResultSetText(kInvalidHost);
    return;
  }
  std::unique_ptr<NameRequest> t_request = KyMakeOwned<NameRequest>();
  if (t_request == nullptr || !KyCStringClone(t_host, t_request->host) || !p_message->copyasname(t_request->message)) {
    x_context.clear();
    KyResultSetText(kInvalidHost);
    return;
  }
  t_request->object = x_context.getobject();
  x_context.clear();
  // Ids only repeat after 2^32 lookups; 0 is never one.
  if (++s_last_request_id == 0) s_last_request_id = 1;
  t_request->id = s_last_request_id;
  void *t_key = RequestKey(t_request->id);
  NameRequest *t_pending = s_name_requests.prepend(std::move(t_request));
  if (KyDnsLookup(t_host, false, PostAddresses, t_key)) {
    KyResultClear();
  } else {
    s_name_requests.destroy(t_pending);
    KyResultSetText(kInvalidHost);
  }
}

void KyDnsForgetObject(KyObject *p_object) {
  for (NameRequest *t_request : s_name_requests)
    if (t_request->object == p_object) t_request->object = nullptr;
}

uint32_t KyDnsCountNameLookups() {
  return s_name_requests.count();
}

void KyDnsFinalize() {
  s_name_requests.clear();
  s_last_request_id = 0;
}

void KyDnsAddressToName(KyEvalContext &x_context) {
  char *t_host;
  if (!KySystemSocketsInitialize() || !HostOf(x_context, t_host)) {
    x_context.clear();
    return;
  }
  KyOwnedBlock<char> t_owned(t_host);
  sockaddr_in t_address;
  char *t_name = nullptr;
  if (t_host[0] == '\0' || !KyDnsParseHostPort(t_host, t_address, nullptr, nullptr) ||
      !KyDnsFormatAddress(t_address, true, t_name)) {
    x_context.clear();
    KyResultSetText(kInvalidHost);
    return;
  }
  KyOwnedBlock<char> t_owned_name(t_name);
  if (!x_context.copycstring(t_name)) x_context.clear();
  KyResultClear();
}
