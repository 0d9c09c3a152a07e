// Host-name and service resolution for sockets and the network functions.
//
// Every lookup that may touch the network runs on a thread of its own, which
// touches only its request (copies of the inputs) and hands it back to the
// main thread through the notification queue (core/notify.h). The main
// thread either waits for the answer inside the screen's wait without
// dispatching handlers, or gets it later through the callback. Numeric
// formatting never leaves the calling thread. Nothing is cached.
//
// Socket names are host, ":" and port; the text from the first "|" on is
// not part of the address. Ports are decimal (1..65535) or a service name of
// the table, compared with case.
//
// Main thread only, except the lookup threads (dns.cpp).
#ifndef KY_SERVICES_DNS_H
#define KY_SERVICES_DNS_H

#include <netinet/in.h>

#include <cstdint>

class KyEvalContext;
class KyObject;

// Called once per address in the resolver's order while it answers true,
// with p_last on the final one; when nothing was found, once with p_found
// false and p_last true. Main thread.
typedef bool (*KyDnsCallback)(void *p_user, bool p_found, bool p_last, const sockaddr_in *p_address);

// The port of a service name, or 0 when the table has no such row.
uint16_t KyDnsServicePort(const char *p_name);

// Parses a socket name. Without a callback waits for the lookup and fills
// the whole address; with one returns once the lookup has started (the
// address then receives family and port only). False with "not a valid
// port" in the result for a bad port, or when the lookup failed or could
// not start.
bool KyDnsParseHostPort(const char *p_name, sockaddr_in &r_address, KyDnsCallback p_callback, void *p_user);

// A socket name whose host is a dotted address and whose port is good:
// the whole address, without a lookup. False for anything else (nothing
// goes into the result).
bool KyDnsParseNumeric(const char *p_name, sockaddr_in &r_address);

// A forward lookup of an IPv4 host. Blocking: whether anything was found
// (the callback has run); else whether the lookup started.
bool KyDnsLookup(const char *p_host, bool p_blocking, KyDnsCallback p_callback, void *p_user);

// The dotted numeric form, or through a blocking name lookup the host name
// (the numeric form when the resolver knows no name). Owned by the caller;
// false on failure.
bool KyDnsFormatAddress(const sockaddr_in &p_address, bool p_by_name, char *&r_text);

// The functions hostNameToAddress (with an optional callback message,
// posted to the context's object) and hostAddressToName.
void KyDnsNameToAddresses(KyEvalContext &x_context, KyEvalContext *p_message);
void KyDnsAddressToName(KyEvalContext &x_context);

// An object that goes away gets no answer of a callback lookup it started.
void KyDnsForgetObject(KyObject *p_object);
// How many callback lookups wait for their answer.
uint32_t KyDnsCountNameLookups();
// Frees the callback lookups still waiting; answers that come later are
// dropped.
void KyDnsFinalize();

#endif
