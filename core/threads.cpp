// Mutexes, semaphores, the worker thread and the task pool.
//
// Invariants kept here:
// - The worker's running flag is read and written under the worker lock
//   only, so a job that posts again, or a post racing with finalize, sees a
//   settled answer.
// - Each queued job signals the worker semaphore once. Signals beyond the
//   ceiling are lost, which is harmless: the worker waits only when it found
//   the queue empty under the lock, and a job appended after that check
//   signals again.
// - The pool's completed list is first-in-first-out, so completion steps run
//   in the order the runs finished. The main thread waits on the pool
//   semaphore only when it found that list empty under the pool lock; a stale
//   count merely makes it look again.
#include "core/threads.h"

#include <memory>

#include "core/memory.h"
#include "core/ring.h"
#include "platform/host/sync.h"

struct KyMutex {
  KyHostCriticalSection section;
  uint32_t references;
};

struct KySemaphore {
  KyHostSemaphore *handle;
  uint32_t references;
};

KyMutex *Kyrenderlocks[kKyRenderLockCount];
KyMutex *&Kyimagereplock = Kyrenderlocks[2];

namespace {

constexpr uint32_t kSemaphoreMaximum = 10;

struct WorkerJob : KyListNode {
  KyWorkerThreadCallback callback = nullptr;
  void *context = nullptr;
};

struct WorkerThreadEntry : KyListNode {
  KyHostThread *handle = nullptr;
  KyHostThreadId id{};
};

// Owned by the free or the completed ring, or, while its task runs, by the
// job that carries it.
struct TaskNode : KyListNode {
  KyTask *task = nullptr;
};

KyMutex *s_worker_lock;
KySemaphore *s_worker_semaphore;
bool s_worker_running;
// The queue, oldest first, under the worker lock.
KyRing<WorkerJob> s_worker_jobs;
KyRing<WorkerThreadEntry> s_worker_threads;

KyRing<TaskNode> s_pool_free;
// Oldest first, under the pool lock.
KyRing<TaskNode> s_pool_completed;
uint32_t s_pool_outstanding;
KyMutex *s_pool_lock;
KySemaphore *s_pool_semaphore;

}  // namespace

// Mutexes.

bool KyMutexCreate(KyMutex *&r_mutex) {
  KyMutex *t_block;
  if (!KyMemoryNew(sizeof(KyMutex), t_block)) return false;
  KyOwnedBlock<KyMutex> t_mutex(t_block);
  if (!KyHostCriticalSectionInitialize(t_mutex->section)) return false;
  t_mutex->references = 1;
  // From here its references own it: the last release frees it.
  r_mutex = t_mutex.release();
  return true;
}

KyMutex *KyMutexRetain(KyMutex *p_mutex) {
  if (p_mutex != nullptr) p_mutex->references += 1;
  return p_mutex;
}

void KyMutexRelease(KyMutex *p_mutex) {
  if (p_mutex == nullptr) return;
  p_mutex->references -= 1;
  if (p_mutex->references != 0) return;
  KyHostCriticalSectionDelete(p_mutex->section);
  KyMemoryFree(p_mutex);
}

void KyMutexLock(KyMutex *p_mutex) {
  if (p_mutex != nullptr) KyHostCriticalSectionEnter(p_mutex->section);
}

void KyMutexUnlock(KyMutex *p_mutex) {
  if (p_mutex != nullptr) KyHostCriticalSectionLeave(p_mutex->section);
}

// Semaphores.

bool KySemaphoreCreate(KySemaphore *&r_semaphore) {
  KySemaphore *t_block;
  if (!KyMemoryNew(sizeof(KySemaphore), t_block)) return false;
  KyOwnedBlock<KySemaphore> t_semaphore(t_block);
  if (!KyHostSemaphoreCreate(0, kSemaphoreMaximum, t_semaphore->handle)) return false;
  t_semaphore->references = 1;
  r_semaphore = t_semaphore.release();
  return true;
}

KySemaphore *KySemaphoreRetain(KySemaphore *p_semaphore) {
  if (p_semaphore != nullptr) p_semaphore->references += 1;
  return p_semaphore;
}

void KySemaphoreRelease(KySemaphore *p_semaphore) {
  if (p_semaphore == nullptr) return;
  p_semaphore->references -= 1;
  if (p_semaphore->references != 0) return;
  KyHostSemaphoreClose(p_semaphore->handle);
  KyMemoryFree(p_semaphore);
}

void KySemaphoreSignal(KySemaphore *p_semaphore) {
  if (p_semaphore != nullptr) KyHostSemaphoreRelease(p_semaphore->handle);
}

void KySemaphoreWait(KySemaphore *p_semaphore, KyMutex *p_mutex) {
  if (p_semaphore == nullptr || p_mutex == nullptr) return;
  KyMutexUnlock(p_mutex);
  KyHostSemaphoreWait(p_semaphore->handle);
  KyMutexLock(p_mutex);
}

// The worker thread.

namespace {

void KyWorkerThreadMain(void *) {
  for (;;) {
    KyMutexLock(s_worker_lock);
    if (!s_worker_running) {
      KyMutexUnlock(s_worker_lock);
      return;
    }
    while (s_worker_jobs.empty()) {
      KySemaphoreWait(s_worker_semaphore, s_worker_lock);
      if (!s_worker_running) {
        KyMutexUnlock(s_worker_lock);
        return;
      }
    }
    std::unique_ptr<WorkerJob> t_job = s_worker_jobs.take(s_worker_jobs.head());
    KyMutexUnlock(s_worker_lock);

    t_job->callback(t_job->context);
  }
}

void JoinWorkerThreads() {
  while (!s_worker_threads.empty()) {
    std::unique_ptr<WorkerThreadEntry> t_entry = s_worker_threads.take(s_worker_threads.head());
    KyHostThreadJoin(t_entry->handle);
  }
}

void ReleaseWorkerState() {
  s_worker_jobs.clear();
  KySemaphoreRelease(s_worker_semaphore);
  s_worker_semaphore = nullptr;
  KyMutexRelease(s_worker_lock);
  s_worker_lock = nullptr;
}

bool StartWorkerThread() {
  std::unique_ptr<WorkerThreadEntry> t_entry = KyMakeOwned<WorkerThreadEntry>();
  if (t_entry == nullptr || !KyHostThreadStart(KyWorkerThreadMain, nullptr, t_entry->handle)) return false;
  t_entry->id = KyHostThreadGetId(t_entry->handle);
  s_worker_threads.prepend(std::move(t_entry));
  return true;
}

}  // namespace

bool KyWorkerThreadInitialize() {
  // A second start would leak the first thread.
  if (s_worker_lock != nullptr) return s_worker_running;

  s_worker_running = false;
  if (!KyMutexCreate(s_worker_lock) || !KySemaphoreCreate(s_worker_semaphore)) {
    ReleaseWorkerState();
    return false;
  }
  // Set before the thread exists, so its start publishes the flag.
  s_worker_running = true;
  if (!StartWorkerThread()) {
    s_worker_running = false;
    ReleaseWorkerState();
    return false;
  }
  return true;
}

void KyWorkerThreadFinalize() {
  if (s_worker_lock == nullptr) return;
  KyMutexLock(s_worker_lock);
  s_worker_running = false;
  KySemaphoreSignal(s_worker_semaphore);
  KyMutexUnlock(s_worker_lock);
  // The worker still uses the lock and the semaphore until it has ended.
  JoinWorkerThreads();
  ReleaseWorkerState();
}

bool KyWorkerThreadPost(KyWorkerThreadCallback p_callback, void *p_context) {
  if (s_worker_lock == nullptr) return false;
  std::unique_ptr<WorkerJob> t_job = KyMakeOwned<WorkerJob>();
  if (t_job == nullptr) return false;
  t_job->callback = p_callback;
  t_job->context = p_context;

  KyMutexLock(s_worker_lock);
  bool t_queued = s_worker_running;
  if (t_queued) {
    s_worker_jobs.append(std::move(t_job));
    KySemaphoreSignal(s_worker_semaphore);
  }
  KyMutexUnlock(s_worker_lock);
  return t_queued;
}

// The task pool.

namespace {

void PushFreeNode(std::unique_ptr<TaskNode> p_node) {
  p_node->task = nullptr;
  s_pool_free.prepend(std::move(p_node));
}

std::unique_ptr<TaskNode> TakeTaskNode() {
  if (!s_pool_free.empty()) return s_pool_free.take(s_pool_free.head());
  return KyMakeOwned<TaskNode>();
}

// The job hands the node over.
void KyTaskPoolRunTask(void *p_node) {
  std::unique_ptr<TaskNode> t_node(static_cast<TaskNode *>(p_node));
  t_node->task->run();
  KyMutexLock(s_pool_lock);
  s_pool_completed.append(std::move(t_node));
  KySemaphoreSignal(s_pool_semaphore);
  KyMutexUnlock(s_pool_lock);
}

void RunInPlace(KyTask *p_task) {
  p_task->run();
  p_task->complete();
}

bool PoolIsReady() { return s_pool_lock != nullptr && s_pool_semaphore != nullptr; }

}  // namespace

void KyTaskPoolInitialize() {
  s_pool_free.clear();
  s_pool_completed.clear();
  s_pool_outstanding = 0;
  if (KyMutexCreate(s_pool_lock)) KySemaphoreCreate(s_pool_semaphore);
}

void KyTaskPoolFinalize() {
  KySemaphoreRelease(s_pool_semaphore);
  s_pool_semaphore = nullptr;
  KyMutexRelease(s_pool_lock);
  s_pool_lock = nullptr;
  s_pool_free.clear();
  s_pool_completed.clear();
  s_pool_outstanding = 0;
}

void KyTaskPoolSubmit(KyTask *p_task) {
  if (!p_task->prepare()) return;

  std::unique_ptr<TaskNode> t_node = PoolIsReady() ? TakeTaskNode() : nullptr;
  if (t_node == nullptr) {
    RunInPlace(p_task);
    return;
  }
  s_pool_outstanding += 1;
  t_node->task = p_task;
  // A posted job owns the node until its run hands it to the completed ring.
  if (KyWorkerThreadPost(KyTaskPoolRunTask, t_node.get())) {
    (void)t_node.release();
  } else {
    s_pool_outstanding -= 1;
    PushFreeNode(std::move(t_node));
    RunInPlace(p_task);
  }
}

void KyTaskPoolWait() {
  if (!PoolIsReady()) return;
  KyMutexLock(s_pool_lock);
  while (s_pool_outstanding > 0) {
    if (s_pool_completed.empty()) KySemaphoreWait(s_pool_semaphore, s_pool_lock);
    while (!s_pool_completed.empty()) {
      std::unique_ptr<TaskNode> t_node = s_pool_completed.take(s_pool_completed.head());
      s_pool_outstanding -= 1;
      KyMutexUnlock(s_pool_lock);
      t_node->task->complete();
      PushFreeNode(std::move(t_node));
      KyMutexLock(s_pool_lock);
    }
  }
  KyMutexUnlock(s_pool_lock);
}

bool KyTaskPoolIsAvailable() {
  if (!PoolIsReady() || s_worker_lock == nullptr) return false;
  KyMutexLock(s_worker_lock);
  bool t_running = s_worker_running;
  KyMutexUnlock(s_worker_lock);
  return t_running;
}

// The render locks.

void KyRenderLocksCreate() {
  for (uint32_t i = 0; i < kKyRenderLockCount; i++) {
    Kyrenderlocks[i] = nullptr;
    KyMutexCreate(Kyrenderlocks[i]);
  }
}

void KyRenderLocksRelease() {
  for (uint32_t i = 0; i < kKyRenderLockCount; i++) {
    KyMutexRelease(Kyrenderlocks[i]);
    Kyrenderlocks[i] = nullptr;
  }
}
