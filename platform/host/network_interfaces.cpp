/*
 * Walks the system's interface list and hands each IPv4 address of an interface that is up and not
 * loopback to the visitor, stopping early when the visitor answers false.
 */
#include "platform/host/network_interfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

bool KyHostVisitNetworkAddresses(KyHostAddressVisitor p_visitor, void *p_context) {
  ifaddrs *t_list = nullptr;
  if (getifaddrs(&t_list) != 0) return false;
  bool t_done = true;
  for (ifaddrs *t_entry = t_list; t_entry != nullptr && t_done; t_entry = t_entry->ifa_next) {
    if (t_entry->ifa_addr == nullptr || t_entry->ifa_addr->sa_family != AF_INET) continue;
    if ((t_entry->ifa_flags & IFF_UP) == 0 || (t_entry->ifa_flags & IFF_LOOPBACK) != 0) continue;
    char t_text[INET_ADDRSTRLEN];
    const sockaddr_in *t_address = reinterpret_cast<const sockaddr_in *>(t_entry->ifa_addr);
    if (inet_ntop(AF_INET, &t_address->sin_addr, t_text, sizeof(t_text)) == nullptr) continue;
    // The text lies in this pass's buffer, so a visitor that wants to keep it must copy it.
    t_done = p_visitor(t_text, p_context);
  }
  freeifaddrs(t_list);
  return t_done;
}
