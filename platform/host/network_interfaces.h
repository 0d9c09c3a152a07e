// The machine's IPv4 addresses, one for each address of each interface
// that is up, loopback left out (as the adapter lists of other systems
// leave it out).
#ifndef KY_PLATFORM_HOST_NETWORK_INTERFACES_H
#define KY_PLATFORM_HOST_NETWORK_INTERFACES_H

// Called with each address in dotted form; a false answer stops the walk.
typedef bool (*KyHostAddressVisitor)(const char *p_address, void *p_context);

// False when the list cannot be read or the visitor stopped it.
bool KyHostVisitNetworkAddresses(KyHostAddressVisitor p_visitor, void *p_context);

#endif
