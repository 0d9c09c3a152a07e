// The deferred work the screen carries out between window events: pending
// messages (messages sent "in" a time, engine timers, messages posted by the
// socket and error layers), objects moving along a path, and process signals.
// The operations are KyScreen's (core/screen.h); the records are here.
//
// Invariants of the pending-message array:
// - It is sorted by due time, and entries with equal due times keep the order
//   in which they were inserted (a new entry goes before the first later one).
// - Each entry holds one reference to its name and owns its parameters.
// - Engine timers carry id 0; every other entry has a distinct id taken from
//   the screen's counter, so ids rise through the run.
//
// Delivery and all list changes happen on the main thread. The one exception
// is the signal counters, which a signal handler raises (async-signal-safe).
#ifndef KY_CORE_PENDING_H
#define KY_CORE_PENDING_H

#include <atomic>
#include <cstdint>

#include "core/list_node.h"
#include "core/memory.h"
#include "core/screen_types.h"

class KyObject;
class KyParameter;
struct KyName;

struct KyPendingMessage {
  KyObject *target;
  KyName *name;
  // Seconds of the engine clock.
  double due;
  uint32_t id;
  KyParameter *parameters;
};

// More than this many pending messages refuse a send-in-time request.
constexpr uint32_t kKyPendingMessageLimit = 65535;

// One object moving along a path, in the screen's ring of moves.
class KyMovingObject : public KyListNode {
 public:
  KyMovingObject();

  KyMovingObject *nextmove() const { return static_cast<KyMovingObject *>(next()); }

  KyObject *object;
  KyOwnedBlock<KyPoint[]> points;
  // The last point's index (point count - 1): the last segment ends there.
  uint16_t last_index;
  // Runs from points[current_segment] to the next point.
  uint16_t current_segment;
  // Where the object's origin is when the current segment ends: its end point
  // less half the object's size, so the centre runs along the path.
  int16_t target_x;
  int16_t target_y;
  double dx;
  double dy;
  double start_time;
  // Seconds the current segment runs for.
  double duration;
  // Pixels per second.
  double speed;
  // The move command waits for the end itself, so no "moveStopped".
  bool waiting;
};

// Tuning of the deferred work (global properties idleRate, syncRate and
// moveSpeed): milliseconds, milliseconds, pixels per second.
extern uint32_t Kyidlerate;
extern uint32_t Kysyncrate;
extern uint32_t Kymovespeed;

// Process signals of the first and second kind counted since they were last
// delivered. Lock-free atomics, so a signal handler may raise them.
extern std::atomic<uint16_t> Kysignalcounts[2];

// Counts one signal of kind 0 or 1 and wakes the wait; async-signal-safe.
void KySignalRaise(uint32_t p_kind);
// Routes SIGUSR1 and SIGUSR2 to the first and second counter. Answers whether
// the handlers and the wake-up pipe could be made. Main thread, at start.
bool KySignalsInstall();
// Restores the default handling.
void KySignalsRemove();
// The read end of the pipe a raised signal writes to, -1 before install; a
// wait polls it so that a signal ends its sleep. Drain with KySignalsClearWake.
int KySignalsGetWakeDescriptor();
void KySignalsClearWake();
// Whether a signal was raised since the last KySignalsClearWake: a wait
// drains the pipe only then, with no call to the system to ask.
bool KySignalsWakePending();

#endif
