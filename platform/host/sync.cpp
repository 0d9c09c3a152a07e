// Waitable objects over POSIX threads; the wake event over an eventfd.
#include "platform/host/sync.h"
#include "platform/host/host_memory.h"

#include <errno.h>
#include <poll.h>
#include <time.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <memory>

// Builds recursive critical sections, counting semaphores, events, pollable wake events and
// joinable threads on pthreads and eventfd. Semaphores and events pair a mutex with a condition
// variable: their state changes under the mutex and a blocking wait rechecks it in a loop, so a
// spurious wakeup does no harm and a signal sent before the wait is still seen. Wake events keep
// their state in the kernel instead, behind a descriptor that can be polled along with others. A
// create or start call fills its out-parameter only on success, and the object then lasts until
// its close or join, which must follow its last use.
struct KyHostSemaphore {
  pthread_mutex_t mutex;
  pthread_cond_t available;
  uint32_t count;
  // Fixed at creation; count stays between 0 and this.
  uint32_t maximum;
};

struct KyHostEvent {
  pthread_mutex_t mutex;
  pthread_cond_t changed;
  // Fixed at creation: true keeps the event set until a reset, false lets a single wait use it up.
  bool manual_reset;
  bool signalled;
};

struct KyHostWakeEvent {
  int descriptor;
};

// Also serves as the argument of the new thread, so it stays at one address until the join.
struct KyHostThread {
  pthread_t thread;
  KyHostThreadMain main;
  void *context;
};

// Critical sections.

bool KyHostCriticalSectionInitialize(KyHostCriticalSection &x_section) {
  pthread_mutexattr_t t_attributes;
  if (pthread_mutexattr_init(&t_attributes) != 0) return false;
  // Recursive, so the owning thread can enter again without deadlock; it must leave as many times
  // as it entered.
  bool t_made = pthread_mutexattr_settype(&t_attributes, PTHREAD_MUTEX_RECURSIVE) == 0 &&
                pthread_mutex_init(&x_section.mutex, &t_attributes) == 0;
  // The mutex does not depend on the attributes once initialized, so they go on success and
  // failure alike.
  pthread_mutexattr_destroy(&t_attributes);
  return t_made;
}

void KyHostCriticalSectionDelete(KyHostCriticalSection &x_section) { pthread_mutex_destroy(&x_section.mutex); }

void KyHostCriticalSectionEnter(KyHostCriticalSection &x_section) { pthread_mutex_lock(&x_section.mutex); }

void KyHostCriticalSectionLeave(KyHostCriticalSection &x_section) { pthread_mutex_unlock(&x_section.mutex); }

// Returns false when the lock was not obtained in time. With 0 milliseconds a free section is
// still taken, since the deadline matters only if the call would block.
bool KyHostCriticalSectionEnterWithin(KyHostCriticalSection &x_section, uint32_t p_milliseconds) {
  timespec t_deadline;
  // The timed lock takes an absolute time on this clock, not a duration.
  clock_gettime(CLOCK_REALTIME, &t_deadline);
  t_deadline.tv_sec += p_milliseconds / 1000;
  t_deadline.tv_nsec += static_cast<long>(p_milliseconds % 1000) * 1000000L;
  // Nanoseconds must stay below one second or the timed lock rejects the deadline. For 2500 ms
  // from 10.7 s, the sums give 12 s and 1200000000 ns, carried to 13 s and 200000000 ns. One carry
  // is enough, as both parts are below a second.
  if (t_deadline.tv_nsec >= 1000000000L) {
    t_deadline.tv_sec++;
    t_deadline.tv_nsec -= 1000000000L;
  }
  return pthread_mutex_timedlock(&x_section.mutex, &t_deadline) == 0;
}

// Semaphores.

bool KyHostSemaphoreCreate(uint32_t p_initial, uint32_t p_maximum, KyHostSemaphore *&r_semaphore) {
  // A maximum of zero could never be released, and a higher initial count would break the limit
  // from the start.
  if (p_maximum == 0 || p_initial > p_maximum) return false;
  std::unique_ptr<KyHostSemaphore> t_semaphore(KyHostNew<KyHostSemaphore>());
  if (t_semaphore == nullptr || pthread_mutex_init(&t_semaphore->mutex, nullptr) != 0) return false;
  if (pthread_cond_init(&t_semaphore->available, nullptr) != 0) {
    pthread_mutex_destroy(&t_semaphore->mutex);
    return false;
  }
  t_semaphore->count = p_initial;
  t_semaphore->maximum = p_maximum;
  r_semaphore = t_semaphore.release();
  return true;
}

void KyHostSemaphoreClose(KyHostSemaphore *p_semaphore) {
  if (p_semaphore == nullptr) return;
  pthread_cond_destroy(&p_semaphore->available);
  pthread_mutex_destroy(&p_semaphore->mutex);
  // What KyHostSemaphoreCreate made ends here.
  delete p_semaphore;
}

// Adds one unit and wakes one waiter; at the maximum it changes nothing and returns false.
bool KyHostSemaphoreRelease(KyHostSemaphore *p_semaphore) {
  pthread_mutex_lock(&p_semaphore->mutex);
  bool t_released = p_semaphore->count < p_semaphore->maximum;
  if (t_released) {
    p_semaphore->count += 1;
    pthread_cond_signal(&p_semaphore->available);
  }
  pthread_mutex_unlock(&p_semaphore->mutex);
  return t_released;
}

// Blocks until a unit can be taken. The count is tested and lowered under one hold of the mutex,
// so two waiters cannot take the same unit.
void KyHostSemaphoreWait(KyHostSemaphore *p_semaphore) {
  pthread_mutex_lock(&p_semaphore->mutex);
  while (p_semaphore->count == 0) pthread_cond_wait(&p_semaphore->available, &p_semaphore->mutex);
  p_semaphore->count -= 1;
  pthread_mutex_unlock(&p_semaphore->mutex);
}

bool KyHostSemaphoreTryWait(KyHostSemaphore *p_semaphore) {
  pthread_mutex_lock(&p_semaphore->mutex);
  bool t_taken = p_semaphore->count > 0;
  if (t_taken) p_semaphore->count -= 1;
  pthread_mutex_unlock(&p_semaphore->mutex);
  return t_taken;
}

// Events.

bool KyHostEventCreate(bool p_manual_reset, bool p_signalled, KyHostEvent *&r_event) {
  std::unique_ptr<KyHostEvent> t_event(KyHostNew<KyHostEvent>());
  if (t_event == nullptr || pthread_mutex_init(&t_event->mutex, nullptr) != 0) return false;
  if (pthread_cond_init(&t_event->changed, nullptr) != 0) {
    pthread_mutex_destroy(&t_event->mutex);
    return false;
  }
  t_event->manual_reset = p_manual_reset;
  t_event->signalled = p_signalled;
  r_event = t_event.release();
  return true;
}

void KyHostEventClose(KyHostEvent *p_event) {
  if (p_event == nullptr) return;
  pthread_cond_destroy(&p_event->changed);
  pthread_mutex_destroy(&p_event->mutex);
  // What KyHostEventCreate made ends here.
  delete p_event;
}

void KyHostEventSet(KyHostEvent *p_event) {
  pthread_mutex_lock(&p_event->mutex);
  p_event->signalled = true;
  // A manual-reset event can let every waiter through, so all are woken; otherwise the first to
  // run clears the flag, and waking more would only send them back to sleep.
  if (p_event->manual_reset)
    pthread_cond_broadcast(&p_event->changed);
  else
    pthread_cond_signal(&p_event->changed);
  pthread_mutex_unlock(&p_event->mutex);
}

void KyHostEventReset(KyHostEvent *p_event) {
  pthread_mutex_lock(&p_event->mutex);
  p_event->signalled = false;
  pthread_mutex_unlock(&p_event->mutex);
}

void KyHostEventWait(KyHostEvent *p_event) {
  pthread_mutex_lock(&p_event->mutex);
  while (!p_event->signalled) pthread_cond_wait(&p_event->changed, &p_event->mutex);
  // Cleared before the mutex is released, so one set lets one waiter pass. Two sets with no wait
  // between them also count as one.
  if (!p_event->manual_reset) p_event->signalled = false;
  pthread_mutex_unlock(&p_event->mutex);
}

// Wake events. The eventfd counter is the state: non-zero while set, and one
// read takes it back to zero whatever it was, so several sets before a wait
// still wake it once.

bool KyHostWakeEventCreate(KyHostWakeEvent *&r_event) {
  // Non-blocking, so reading a zero counter returns at once instead of hanging a reset or a waiter
  // that lost the race.
  int t_descriptor = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (t_descriptor < 0) return false;
  KyHostWakeEvent *t_event = KyHostNew<KyHostWakeEvent>();
  if (t_event == nullptr) {
    close(t_descriptor);
    return false;
  }
  t_event->descriptor = t_descriptor;
  r_event = t_event;
  return true;
}

void KyHostWakeEventClose(KyHostWakeEvent *p_event) {
  if (p_event == nullptr) return;
  close(p_event->descriptor);
  // What KyHostWakeEventCreate made ends here.
  delete p_event;
}

void KyHostWakeEventSet(KyHostWakeEvent *p_event) {
  uint64_t t_one = 1;
  // Only a counter at its ceiling refuses the write, and that is set already.
  while (write(p_event->descriptor, &t_one, sizeof(t_one)) < 0 && errno == EINTR) {
  }
}

// Returns true if this call cleared a set event, false if the counter was already zero.
static bool TakeWakeCount(KyHostWakeEvent *p_event) {
  uint64_t t_count;
  ssize_t t_read;
  do {
    t_read = read(p_event->descriptor, &t_count, sizeof(t_count));
  } while (t_read < 0 && errno == EINTR);
  return t_read == static_cast<ssize_t>(sizeof(t_count));
}

void KyHostWakeEventReset(KyHostWakeEvent *p_event) { TakeWakeCount(p_event); }

int KyHostWakeEventGetDescriptor(KyHostWakeEvent *p_event) { return p_event->descriptor; }

// A negative timeout waits without limit, and zero only checks.
bool KyHostWakeEventWait(KyHostWakeEvent *p_event, int p_milliseconds) {
  pollfd t_poll;
  t_poll.fd = p_event->descriptor;
  t_poll.events = POLLIN;
  t_poll.revents = 0;
  int t_ready;
  do {
    t_ready = poll(&t_poll, 1, p_milliseconds < 0 ? -1 : p_milliseconds);
  } while (t_ready < 0 && errno == EINTR);
  if (t_ready <= 0) return false;
  // Another thread may have consumed the count since poll returned; the read then finds nothing
  // and the result is false, even if time remains.
  return TakeWakeCount(p_event);
}

// Threads.

static void *RunThread(void *p_thread) {
  KyHostThread *t_thread = static_cast<KyHostThread *>(p_thread);
  t_thread->main(t_thread->context);
  return nullptr;
}

bool KyHostThreadStart(KyHostThreadMain p_main, void *p_context, KyHostThread *&r_thread) {
  std::unique_ptr<KyHostThread> t_thread(KyHostNew<KyHostThread>());
  if (t_thread == nullptr) return false;
  // Filled in before the thread is created, because RunThread may read both fields at once.
  t_thread->main = p_main;
  t_thread->context = p_context;
  if (pthread_create(&t_thread->thread, nullptr, RunThread, t_thread.get()) != 0) return false;
  r_thread = t_thread.release();
  return true;
}

KyHostThreadId KyHostThreadGetId(KyHostThread *p_thread) { return p_thread->thread; }

// Blocks until the thread's main function returns, then frees the record, so the pointer must not
// be used or joined again.
void KyHostThreadJoin(KyHostThread *p_thread) {
  if (p_thread == nullptr) return;
  pthread_join(p_thread->thread, nullptr);
  // The thread record lives from its start to its join.
  delete p_thread;
}

KyHostThreadId KyHostThreadCurrentId() { return pthread_self(); }

// Thread ids are opaque in POSIX, so they are compared through pthread_equal rather than ==.
bool KyHostThreadIdsEqual(KyHostThreadId p_left, KyHostThreadId p_right) {
  return pthread_equal(p_left, p_right) != 0;
}
