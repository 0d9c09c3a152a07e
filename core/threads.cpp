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

#include "core/memory.h"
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

struct WorkerJob {
  KyWorkerThreadCallback callback;
  void *context;
  WorkerJob *next;
};

struct WorkerThreadEntry {
  KyHostThread *handle;
  KyHostThreadId id;
  WorkerThreadEntry *next;
};

struct TaskNode {
  TaskNode *next;
  KyTask *task;
};

KyMutex *s_worker_lock;
KySemaphore *s_worker_semaphore;
bool s_worker_running;
WorkerJob *s_worker_head;
WorkerJob *s_worker_tail;
WorkerThreadEntry *s_worker_threads;

TaskNode *s_pool_free;
TaskNode *s_pool_completed_head;
TaskNode *s_pool_completed_tail;
uint32_t s_pool_outstanding;
KyMutex *s_pool_lock;
KySemaphore *s_pool_semaphore;

}  // namespace

// Mutexes.

bool KyMutexCreate(KyMutex *&r_mutex) {
  KyMutex *t_mutex;
  if (!KyMemoryNew(sizeof(KyMutex), t_mutex)) return false;
  if (!KyHostCriticalSectionInitialize(t_mutex->section)) {
    KyMemoryFree(t_mutex);
    return false;
  }
  t_mutex->references = 1;
  r_mutex = t_mutex;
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
  KySemaphore *t_semaphore;
  if (!KyMemoryNew(sizeof(KySemaphore), t_semaphore)) return false;
  if (!KyHostSemaphoreCreate(0, kSemaphoreMaximum, t_semaphore->handle)) {
    KyMemoryFree(t_semaphore);
    return false;
  }
  t_semaphore->references = 1;
  r_semaphore = t_semaphore;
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

void FreeJobs(WorkerJob *p_jobs) {
  while (p_jobs != nullptr) {
    WorkerJob *t_next = p_jobs->next;
    KyMemoryFree(p_jobs);
    p_jobs = t_next;
  }
}

void KyWorkerThreadMain(void *) {
  for (;;) {
    KyMutexLock(s_worker_lock);
    if (!s_worker_running) {
      KyMutexUnlock(s_worker_lock);
      return;
    }
    while (s_worker_head == nullptr) {
      KySemaphoreWait(s_worker_semaphore, s_worker_lock);
      if (!s_worker_running) {
        KyMutexUnlock(s_worker_lock);
        return;
      }
    }
    WorkerJob *t_job = s_worker_head;
    s_worker_head = t_job->next;
    if (s_worker_head == nullptr) s_worker_tail = nullptr;
    KyMutexUnlock(s_worker_lock);

    t_job->callback(t_job->context);
    KyMemoryFree(t_job);
  }
}

void JoinWorkerThreads() {
  while (s_worker_threads != nullptr) {
    WorkerThreadEntry *t_entry = s_worker_threads;
    s_worker_threads = t_entry->next;
    KyHostThreadJoin(t_entry->handle);
    KyMemoryFree(t_entry);
  }
}

void ReleaseWorkerState() {
  FreeJobs(s_worker_head);
  s_worker_head = nullptr;
  s_worker_tail = nullptr;
  KySemaphoreRelease(s_worker_semaphore);
  s_worker_semaphore = nullptr;
  KyMutexRelease(s_worker_lock);
  s_worker_lock = nullptr;
}

bool StartWorkerThread() {
  WorkerThreadEntry *t_entry;
  if (!KyMemoryNew(sizeof(WorkerThreadEntry), t_entry)) return false;
  if (!KyHostThreadStart(KyWorkerThreadMain, nullptr, t_entry->handle)) {
    KyMemoryFree(t_entry);
    return false;
  }
  t_entry->id = KyHostThreadGetId(t_entry->handle);
  t_entry->next = s_worker_threads;
  s_worker_threads = t_entry;
  return true;
}

}  // namespace

bool KyWorkerThreadInitialize() {
  // A second start would leak the first thread.
  if (s_worker_lock != nullptr) return s_worker_running;

  s_worker_head = nullptr;
  s_worker_tail = nullptr;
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
  WorkerJob *t_job;
  if (!KyMemoryNew(sizeof(WorkerJob), t_job)) return false;
  t_job->callback = p_callback;
  t_job->context = p_context;
  t_job->next = nullptr;

  KyMutexLock(s_worker_lock);
  bool t_queued = s_worker_running;
  if (t_queued) {
    if (s_worker_tail != nullptr)
      s_worker_tail->next = t_job;
    else
      s_worker_head = t_job;
    s_worker_tail = t_job;
    KySemaphoreSignal(s_worker_semaphore);
  }
  KyMutexUnlock(s_worker_lock);

  if (!t_queued) KyMemoryFree(t_job);
  return t_queued;
}

// The task pool.

namespace {

void FreeTaskNodes(TaskNode *p_nodes) {
  while (p_nodes != nullptr) {
    TaskNode *t_next = p_nodes->next;
    KyMemoryFree(p_nodes);
    p_nodes = t_next;
  }
}

void PushFreeNode(TaskNode *p_node) {
  p_node->task = nullptr;
  p_node->next = s_pool_free;
  s_pool_free = p_node;
}

bool TakeTaskNode(TaskNode *&r_node) {
  if (s_pool_free != nullptr) {
    r_node = s_pool_free;
    s_pool_free = r_node->next;
    r_node->next = nullptr;
    return true;
  }
  return KyMemoryNew(sizeof(TaskNode), r_node);
}

void KyTaskPoolRunTask(void *p_node) {
  TaskNode *t_node = static_cast<TaskNode *>(p_node);
  t_node->task->run();
  KyMutexLock(s_pool_lock);
  t_node->next = nullptr;
  if (s_pool_completed_tail != nullptr)
    s_pool_completed_tail->next = t_node;
  else
    s_pool_completed_head = t_node;
  s_pool_completed_tail = t_node;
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
  s_pool_free = nullptr;
  s_pool_completed_head = nullptr;
  s_pool_completed_tail = nullptr;
  s_pool_outstanding = 0;
  if (KyMutexCreate(s_pool_lock)) KySemaphoreCreate(s_pool_semaphore);
}

void KyTaskPoolFinalize() {
  KySemaphoreRelease(s_pool_semaphore);
  s_pool_semaphore = nullptr;
  KyMutexRelease(s_pool_lock);
  s_pool_lock = nullptr;
  FreeTaskNodes(s_pool_free);
  s_pool_free = nullptr;
  FreeTaskNodes(s_pool_completed_head);
  s_pool_completed_head = nullptr;
  s_pool_completed_tail = nullptr;
  s_pool_outstanding = 0;
}

void KyTaskPoolSubmit(KyTask *p_task) {
  if (!p_task->prepare()) return;

  TaskNode *t_node;
  if (!PoolIsReady() || !TakeTaskNode(t_node)) {
    RunInPlace(p_task);
    return;
  }
  s_pool_outstanding += 1;
  t_node->task = p_task;
  if (!KyWorkerThreadPost(KyTaskPoolRunTask, t_node)) {
    s_pool_outstanding -= 1;
    PushFreeNode(t_node);
    RunInPlace(p_task);
  }
}

void KyTaskPoolWait() {
  if (!PoolIsReady()) return;
  KyMutexLock(s_pool_lock);
  while (s_pool_outstanding > 0) {
    if (s_pool_completed_head == nullptr) KySemaphoreWait(s_pool_semaphore, s_pool_lock);
    while (s_pool_completed_head != nullptr) {
      TaskNode *t_node = s_pool_completed_head;
      s_pool_completed_head = t_node->next;
      if (s_pool_completed_head == nullptr) s_pool_completed_tail = nullptr;
      s_pool_outstanding -= 1;
      KyMutexUnlock(s_pool_lock);
      t_node->task->complete();
      PushFreeNode(t_node);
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
