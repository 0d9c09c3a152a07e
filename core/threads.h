// Locks, semaphores, the one worker thread and the task pool over it.
//
// Exactly two threads take part: the main thread, which creates, retains and
// releases every mutex and semaphore (so their reference counts are plain
// integers), submits tasks, waits for them and runs their completion steps;
// and the worker, which runs posted jobs in arrival order.
//
// - The worker lock guards the job queue and the running flag. The worker
//   semaphore saturates at 10 counts; that loses no job, because the worker
//   drains the whole queue before it waits again.
// - The pool lock guards the completed list. The outstanding count and the
//   free list of task nodes belong to the main thread alone.
// - When the worker is not running, submitted tasks run in place on the main
//   thread, so a wait can never block on work nobody will do.
#ifndef KY_CORE_THREADS_H
#define KY_CORE_THREADS_H

#include <cstdint>

// A reference-counted lock that its holder may take again (recursively).
struct KyMutex;

// Created with one reference; false (r_mutex untouched) when it cannot be
// made. Lock and unlock of a null mutex do nothing, so code that runs on one
// thread works without locks.
bool KyMutexCreate(KyMutex *&r_mutex);
KyMutex *KyMutexRetain(KyMutex *p_mutex);
void KyMutexRelease(KyMutex *p_mutex);
void KyMutexLock(KyMutex *p_mutex);
void KyMutexUnlock(KyMutex *p_mutex);

// A reference-counted counting semaphore: starts at 0, at most 10 counts.
struct KySemaphore;

bool KySemaphoreCreate(KySemaphore *&r_semaphore);
KySemaphore *KySemaphoreRetain(KySemaphore *p_semaphore);
void KySemaphoreRelease(KySemaphore *p_semaphore);
// Adds one count unless saturated; null does nothing.
void KySemaphoreSignal(KySemaphore *p_semaphore);
// Leaves the mutex, takes one count (waiting as long as it takes), enters the
// mutex again. Nothing happens when either is null.
void KySemaphoreWait(KySemaphore *p_semaphore, KyMutex *p_mutex);

// The worker thread.
typedef void (*KyWorkerThreadCallback)(void *p_context);

// Starts the worker; false (posts then fail) when anything cannot be made.
bool KyWorkerThreadInitialize();
// Stops the worker and waits for it to end. Jobs still queued are dropped
// without running; it is called after everything that could post.
void KyWorkerThreadFinalize();
// Queues a job for the worker; false when the worker is not running (never
// started, or stopped) or memory runs out.
bool KyWorkerThreadPost(KyWorkerThreadCallback p_callback, void *p_context);

// A task of the pool. The slot order is part of the interface. The pool never
// owns or deletes tasks, hence no virtual destructor; make derived classes
// final.
class KyTask {
 public:
  // Main thread, before submission; false drops the task.
  virtual bool prepare() = 0;
  // Main thread, after run, from KyTaskPoolWait.
  virtual void complete() = 0;
  // The worker thread (the main thread when the worker is not available).
  virtual void run() = 0;

 protected:
  ~KyTask() = default;
};

void KyTaskPoolInitialize();
void KyTaskPoolFinalize();
// Main thread. Prepares the task and hands it to the worker; when the worker
// or the pool cannot take it, runs and completes it at once.
void KyTaskPoolSubmit(KyTask *p_task);
// Main thread. Returns once every submitted task ran, having called their
// completion steps in the order they finished, never under the pool lock.
void KyTaskPoolWait();
// Whether submitted tasks run on the worker (the renderer splits its work
// only then).
bool KyTaskPoolIsAvailable();

// The render locks: the drawing code the worker may run takes the lock of its
// kind around shared state. 0 image and button drawing, 2 the image cache and
// fill patterns, 3 field drawing, 5 graphic drawing; 1 and 4 are made but not
// taken. Engine initialisation creates them, shutdown releases them.
enum : uint32_t { kKyRenderLockCount = 6 };
extern KyMutex *Kyrenderlocks[kKyRenderLockCount];
extern KyMutex *&Kyimagereplock;  // Kyrenderlocks[2]

// Creates the six in index order; an entry that cannot be made stays null.
void KyRenderLocksCreate();
// Releases them in index order and clears the entries.
void KyRenderLocksRelease();

#endif
