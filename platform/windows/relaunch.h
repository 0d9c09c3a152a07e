// The relaunch hand-over: a second instance passes its command line to the
// running one, which sends "relaunch" with the arguments to its first main
// stack and answers 0 (not taken), 1 (taken in the background) or the
// window to bring forward.
//
// It travels over a Unix-domain stream socket whose file has mode 0600, and
// both ends check the other's credentials (SO_PEERCRED): a connection from
// another user is closed unread, and a sender talks only to a listener of
// its own user. The message is a big-endian u32 length (at most
// kKyRelaunchMostBytes) and the command line's bytes; the answer a
// big-endian u64. A peer gets one second to send its message; a sender
// waits at most 30 seconds for the answer and never for a connection.
//
// Main thread (the screen's wait serves the listener).
#ifndef KY_PLATFORM_WINDOWS_RELAUNCH_H
#define KY_PLATFORM_WINDOWS_RELAUNCH_H

#include <cstdint>

class KyRelaunchListener;

enum : uint32_t {
  kKyRelaunchMostDescriptors = 1,
  kKyRelaunchMostBytes = 65536,
};

// Binds and listens at the path (a stale socket there is replaced); null
// with the reason on standard error when it cannot.
KyRelaunchListener *KyRelaunchListenerOpen(const char *p_path);
// Closes and removes the socket file; null is allowed.
void KyRelaunchListenerClose(KyRelaunchListener *p_listener);
uint32_t KyRelaunchListenerDescriptors(KyRelaunchListener *p_listener, int *r_descriptors, uint32_t p_room);
// Serves every connection waiting now.
void KyRelaunchListenerService(KyRelaunchListener *p_listener);

// Hands the command line over; false when no listener of this user took
// the connection or it broke.
bool KyRelaunchSend(const char *p_path, const char *p_command_line, uint64_t &r_answer);

// Splits a command line in place: white space separates, an argument that
// starts with a double quote runs to the next one (quotes excluded), empty
// arguments are dropped, and every backslash becomes a slash first. The
// array points into the text (KyMemoryFree it).
bool KyRelaunchSplit(char *x_text, char **&r_arguments, uint32_t &r_count);

#endif
