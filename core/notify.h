// The cross-thread notification queue: how threads other than the main one
// (process readers, name lookups, plug-ins) hand work to the main thread,
// which alone may touch engine state.
//
// A post queues a callback with its data and sets the wake event. Two queues:
// the normal one, drained in every round of a screen's wait, and the safe
// one, drained only when the wait dispatches (when handlers may run). A
// poster may block until its callback has run.
//
// Any thread may post; only the main thread dispatches. One lock guards both
// queues and the free list of wait nodes; callbacks always run outside it, so
// a callback may post again. The lock has static storage and outlives every
// thread, so a post racing with or following finalize is refused safely.
//
// How a screen's wait uses it: poll KyNotifyGetWakeDescriptor() for reading
// together with the wait's other descriptors. When it is readable, call
// KyNotifyClearWake() first and then KyNotifyDispatch(dispatching); clearing
// first means a post that lands during the drain sets the event again and the
// next poll does not sleep past it. KyNotifyDispatch also clears the event
// itself before it looks at the queues. Without polling, KyNotifyWaitForWake() blocks on
// the event directly.
#ifndef KY_CORE_NOTIFY_H
#define KY_CORE_NOTIFY_H

// The callback of a record posted without the cancelled flag.
typedef void (*KyNotifyCallback)(void *p_state);
// The callback of a record posted with it: p_cancelled is true when the queue
// shut down before the record could run normally. Posted through
// KyNotifyPush as KyNotifyCallbackFromCancellable(callback), with
// p_with_cancelled_flag set.
typedef void (*KyNotifyCancellableCallback)(void *p_state, bool p_cancelled);

// The form KyNotifyPush takes a cancellable callback in (it is called back
// through its own type).
inline KyNotifyCallback KyNotifyCallbackFromCancellable(KyNotifyCancellableCallback p_callback) {
  return reinterpret_cast<KyNotifyCallback>(reinterpret_cast<void (*)()>(p_callback));
}

enum KyNotifyQueue { kKyNotifyQueueNormal, kKyNotifyQueueSafe };

// Once until finalized (later calls answer true and do nothing): clears the
// stopping state, makes the wake event and records the calling thread as the
// main thread. False only when the wake event cannot be made; the queue then
// stays closed and refuses posts.
bool KyNotifyInitialize();
// Refuses further posts and empties both queues without running them: a
// record posted with the cancelled flag is called once with true, a blocked
// poster is released (its post answers false), others are dropped.
void KyNotifyFinalize();

bool KyNotifyIsMainThread();
// Sets the wake event; any thread, any time (nothing before initialise).
void KyNotifyWake();

// Queues p_callback(p_state) for the main thread on the normal or the safe
// queue and sets the wake event. Answers whether it was queued; a closed
// queue (not initialised, or finalized) refuses.
// Blocking: returns once the callback has run, answering true, or false when
// finalize cancelled it. On the main thread a blocking post to the normal
// queue runs the callback at once (true), and one to the safe queue is
// refused (false): the main thread cannot wait for its own safe point.
bool KyNotifyPush(KyNotifyCallback p_callback, void *p_state, bool p_blocking, bool p_safe,
                  bool p_with_cancelled_flag);

// Main thread. Drains the normal queue and, when p_safe_allowed, then the
// safe queue; answers whether any callback ran.
bool KyNotifyDispatch(bool p_safe_allowed);
bool KyNotifyDispatchQueue(KyNotifyQueue p_queue);

// The wake event for a poll: readable while set; -1 when not initialised.
// Main thread.
int KyNotifyGetWakeDescriptor();
void KyNotifyClearWake();
// Waits at most p_milliseconds (negative: no limit) for the wake event and
// clears it; answers whether it was set. False at once when not initialised.
bool KyNotifyWaitForWake(int p_milliseconds);

#endif
