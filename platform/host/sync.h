// Threads and the waitable objects the engine's locks and queues are made of:
// a critical section that its owner may enter again, a counting semaphore
// with a ceiling, an event (auto- or manual-reset), a wake event whose state
// can be polled as a file descriptor, and a joinable thread.
//
// Every blocking call waits without a time limit unless it takes one.
#ifndef KY_PLATFORM_HOST_SYNC_H
#define KY_PLATFORM_HOST_SYNC_H

#include <pthread.h>

#include <cstdint>

// Critical section: a mutex that the thread holding it may enter again; it is
// free once left as many times as entered. Held by value in its owner.
struct KyHostCriticalSection {
  pthread_mutex_t mutex;
};

// For a section with static storage that must outlive every thread that may
// touch it (no constructor runs, nothing to delete).
#define KY_HOST_CRITICAL_SECTION_STATIC {PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP}

bool KyHostCriticalSectionInitialize(KyHostCriticalSection &x_section);
void KyHostCriticalSectionDelete(KyHostCriticalSection &x_section);
void KyHostCriticalSectionEnter(KyHostCriticalSection &x_section);
void KyHostCriticalSectionLeave(KyHostCriticalSection &x_section);
// Enters within p_milliseconds or answers false (not entered).
bool KyHostCriticalSectionEnterWithin(KyHostCriticalSection &x_section, uint32_t p_milliseconds);

// Counting semaphore. A release that would lift the count above the maximum
// is refused and leaves the count as it was (the count saturates).
struct KyHostSemaphore;

bool KyHostSemaphoreCreate(uint32_t p_initial, uint32_t p_maximum, KyHostSemaphore *&r_semaphore);
void KyHostSemaphoreClose(KyHostSemaphore *p_semaphore);
// False when the count was already at its maximum.
bool KyHostSemaphoreRelease(KyHostSemaphore *p_semaphore);
void KyHostSemaphoreWait(KyHostSemaphore *p_semaphore);
// Takes one count when there is one; never blocks.
bool KyHostSemaphoreTryWait(KyHostSemaphore *p_semaphore);

// Event. An auto-reset event lets one wait through per set and is then clear
// again; a manual-reset one stays set until reset.
struct KyHostEvent;

bool KyHostEventCreate(bool p_manual_reset, bool p_signalled, KyHostEvent *&r_event);
void KyHostEventClose(KyHostEvent *p_event);
void KyHostEventSet(KyHostEvent *p_event);
void KyHostEventReset(KyHostEvent *p_event);
void KyHostEventWait(KyHostEvent *p_event);

// Wake event: auto-reset, and its descriptor is readable exactly while it is
// set, so a wait can poll it together with its sockets and display
// connection. Such a wait clears it (KyHostWakeEventReset) when it finds it
// readable, as waiting on an auto-reset event would. Setting it from any
// thread is safe; it carries no data, so what it announces must be shared
// under a lock of its own.
struct KyHostWakeEvent;

bool KyHostWakeEventCreate(KyHostWakeEvent *&r_event);
void KyHostWakeEventClose(KyHostWakeEvent *p_event);
void KyHostWakeEventSet(KyHostWakeEvent *p_event);
void KyHostWakeEventReset(KyHostWakeEvent *p_event);
int KyHostWakeEventGetDescriptor(KyHostWakeEvent *p_event);
// Waits at most p_milliseconds (negative: no limit); answers whether the
// event was set, clearing it.
bool KyHostWakeEventWait(KyHostWakeEvent *p_event, int p_milliseconds);

// Threads.
typedef pthread_t KyHostThreadId;
typedef void (*KyHostThreadMain)(void *p_context);
struct KyHostThread;

// Starts a thread with the default stack size.
bool KyHostThreadStart(KyHostThreadMain p_main, void *p_context, KyHostThread *&r_thread);
KyHostThreadId KyHostThreadGetId(KyHostThread *p_thread);
// Waits for the thread to end and frees its handle.
void KyHostThreadJoin(KyHostThread *p_thread);

KyHostThreadId KyHostThreadCurrentId();
bool KyHostThreadIdsEqual(KyHostThreadId p_left, KyHostThreadId p_right);

#endif
