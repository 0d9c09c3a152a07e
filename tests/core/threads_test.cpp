/*
 * Exercises the locks, render locks, worker thread and task pool of core/threads.h through what a
 * caller can observe. Jobs and tasks append their index and thread id to a log, and the test reads
 * that log once an event, KyTaskPoolWait or an in-place run tells it the work is over. Where
 * queueing matters, a gate holds the first job or task so that the others pile up behind it. The
 * fixtures start the worker before the test body and stop it before they release what its jobs
 * use.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/threads.h"
#include "platform/host/sync.h"

namespace {

// A gate the main thread opens; threads that reach it wait until then.
class Gate {
 public:
  Gate() { EXPECT_TRUE(KyHostEventCreate(true, false, m_event)); }
  ~Gate() { KyHostEventClose(m_event); }
  void open() { KyHostEventSet(m_event); }
  void pass() { KyHostEventWait(m_event); }

 private:
  KyHostEvent *m_event = nullptr;
};

// Retain hands back its argument, so for null it has to answer null; the other calls pass simply
// by returning.
TEST(Mutex, NullIsAcceptedEverywhere) {
  KyMutexLock(nullptr);
  KyMutexUnlock(nullptr);
  EXPECT_EQ(KyMutexRetain(nullptr), nullptr);
  KyMutexRelease(nullptr);
}

TEST(Mutex, OwnerMayEnterAgainAndReferencesKeepItAlive) {
  KyMutex *t_mutex = nullptr;
  // Create gives the first reference and Retain a second; the Release below leaves one, and the
  // last line of the test drops it.
  ASSERT_TRUE(KyMutexCreate(t_mutex));
  EXPECT_EQ(KyMutexRetain(t_mutex), t_mutex);
  KyMutexRelease(t_mutex);
  // Still alive: one reference left (the sanitizer would catch a free).
  KyMutexLock(t_mutex);
  // The same thread locks twice, so a lock that did not count its owner's entries would hang here.
  // Two unlocks balance the two entries.
  KyMutexLock(t_mutex);
  KyMutexUnlock(t_mutex);
  KyMutexUnlock(t_mutex);
  KyMutexRelease(t_mutex);
}

TEST(Mutex, ExcludesTheOtherThread) {
  KyMutex *t_mutex = nullptr;
  ASSERT_TRUE(KyMutexCreate(t_mutex));
  // A plain int on purpose: if the mutex let both threads in, increments could be lost and the sum
  // could fall short of 2 * 20000 = 40000.
  int t_counter = 0;
  auto t_add = [&] {
    for (int i = 0; i < 20000; i++) {
      KyMutexLock(t_mutex);
      t_counter += 1;
      KyMutexUnlock(t_mutex);
    }
  };
  std::thread t_other(t_add);
  t_add();
  // The join comes before the check, so the counter can be read without the lock.
  t_other.join();
  EXPECT_EQ(t_counter, 40000);
  KyMutexRelease(t_mutex);
}

TEST(Semaphore, WaitWithNullDoesNothing) {
  KySemaphore *t_semaphore = nullptr;
  KyMutex *t_mutex = nullptr;
  ASSERT_TRUE(KySemaphoreCreate(t_semaphore));
  ASSERT_TRUE(KyMutexCreate(t_mutex));
  // Neither may block: the semaphore has no count.
  KySemaphoreWait(t_semaphore, nullptr);
  KySemaphoreWait(nullptr, t_mutex);
  KySemaphoreSignal(nullptr);
  KyMutexRelease(t_mutex);
  KySemaphoreRelease(t_semaphore);
}

TEST(Semaphore, WaitLeavesTheMutexWhileWaiting) {
  KySemaphore *t_semaphore = nullptr;
  KyMutex *t_mutex = nullptr;
  ASSERT_TRUE(KySemaphoreCreate(t_semaphore));
  ASSERT_TRUE(KyMutexCreate(t_mutex));
  bool t_signalled = false;
  // Locked before the signaller starts, so the flag is still false at the loop's first test and
  // the main thread has to wait at least once.
  KyMutexLock(t_mutex);
  // The signaller needs the mutex, so it can only get in while we wait.
  std::thread t_signaller([&] {
    KyMutexLock(t_mutex);
    // The flag changes and is tested under the mutex. The loop tests it again after each wait, so
    // returning from the wait is not by itself taken as the signal.
    t_signalled = true;
    KySemaphoreSignal(t_semaphore);
    KyMutexUnlock(t_mutex);
  });
  while (!t_signalled) KySemaphoreWait(t_semaphore, t_mutex);
  KyMutexUnlock(t_mutex);
  // The signaller may still be inside its unlock when the main thread wakes, so it is joined
  // before the mutex and semaphore are released.
  t_signaller.join();
  KyMutexRelease(t_mutex);
  KySemaphoreRelease(t_semaphore);
}

TEST(RenderLocks, SixDistinctLocksAndTheImageAlias) {
  KyRenderLocksCreate();
  for (uint32_t i = 0; i < kKyRenderLockCount; i++) {
    ASSERT_NE(Kyrenderlocks[i], nullptr);
    // Comparing each lock with those before it covers every pair once.
    for (uint32_t j = 0; j < i; j++) EXPECT_NE(Kyrenderlocks[i], Kyrenderlocks[j]);
  }
  // The alias is a second pointer to the lock in slot 2, not a lock of its own, so the release has
  // to clear both pointers.
  EXPECT_EQ(Kyimagereplock, Kyrenderlocks[2]);
  KyRenderLocksRelease();
  for (KyMutex *t_lock : Kyrenderlocks) EXPECT_EQ(t_lock, nullptr);
  EXPECT_EQ(Kyimagereplock, nullptr);
}

// Worker thread.

struct JobLog {
  // Guards order and thread, which the worker writes and the test reads.
  KyMutex *lock = nullptr;
  std::vector<int> order;
  Gate *gate = nullptr;
  KyHostEvent *done = nullptr;
  // Index of the job that sets done. Job indices start at 0, so -1 means no job signals.
  int last = -1;
  KyHostThreadId thread{};
};

// A post carries one pointer, so this bundles the log with the job's index. Only its address is
// posted: the Job must stay in place until it has run.
struct Job {
  JobLog *log;
  int index;
};

void RunJob(void *p_job) {
  Job *t_job = static_cast<Job *>(p_job);
  JobLog *t_log = t_job->log;
  // The gate is passed before the lock is taken, so the held job does not keep the log locked.
  if (t_job->index == 0 && t_log->gate != nullptr) t_log->gate->pass();
  KyMutexLock(t_log->lock);
  t_log->order.push_back(t_job->index);
  t_log->thread = KyHostThreadCurrentId();
  KyMutexUnlock(t_log->lock);
  // Signalled after the entry is stored and the lock released, so the woken test finds the log
  // complete.
  if (t_job->index == t_log->last) KyHostEventSet(t_log->done);
}

class WorkerThread : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(KyWorkerThreadInitialize());
    ASSERT_TRUE(KyMutexCreate(m_log.lock));
    ASSERT_TRUE(KyHostEventCreate(false, false, m_log.done));
  }
  void TearDown() override {
    // The worker stops first because its jobs use the event and the lock released below.
    KyWorkerThreadFinalize();
    KyHostEventClose(m_log.done);
    KyMutexRelease(m_log.lock);
  }
  JobLog m_log;
};

TEST_F(WorkerThread, JobsQueuedBehindABusyWorkerAllRunInOrder) {
  // The first job holds the worker while 20 more are posted, so the
  // semaphore saturates at 10 long before the worker looks again.
  Gate t_gate;
  m_log.gate = &t_gate;
  m_log.last = 20;
  std::vector<Job> t_jobs;
  for (int i = 0; i <= 20; i++) t_jobs.push_back(Job{&m_log, i});
  // Addresses are taken only after the vector is full, since a later push_back could move the
  // jobs. Indices 0 to 20 make 21 jobs, and job 20 signals done.
  for (Job &t_job : t_jobs) ASSERT_TRUE(KyWorkerThreadPost(RunJob, &t_job));
  t_gate.open();
  KyHostEventWait(m_log.done);

  KyMutexLock(m_log.lock);
  std::vector<int> t_expected;
  for (int i = 0; i <= 20; i++) t_expected.push_back(i);
  EXPECT_EQ(m_log.order, t_expected);
  EXPECT_FALSE(KyHostThreadIdsEqual(m_log.thread, KyHostThreadCurrentId()));
  KyMutexUnlock(m_log.lock);
}

TEST_F(WorkerThread, PostsFailOnceStoppedAndWhenNeverStarted) {
  KyWorkerThreadFinalize();
  Job t_job{&m_log, 0};
  EXPECT_FALSE(KyWorkerThreadPost(RunJob, &t_job));
  KyWorkerThreadFinalize();  // a second stop is harmless
  EXPECT_FALSE(KyWorkerThreadPost(RunJob, &t_job));
  EXPECT_TRUE(m_log.order.empty());
}

TEST_F(WorkerThread, RestartsAfterFinalize) {
  KyWorkerThreadFinalize();
  ASSERT_TRUE(KyWorkerThreadInitialize());
  // The only job has index 0, so it must also be the one that signals.
  m_log.last = 0;
  Job t_job{&m_log, 0};
  ASSERT_TRUE(KyWorkerThreadPost(RunJob, &t_job));
  KyHostEventWait(m_log.done);
  KyMutexLock(m_log.lock);
  EXPECT_EQ(m_log.order, std::vector<int>{0});
  KyMutexUnlock(m_log.lock);
}

// Task pool.

struct TaskLog {
  // These lists have no lock; the tests read them after KyTaskPoolWait, or after a task has run in
  // place.
  std::vector<int> runs;       // under the pool's guarantee: worker only
  std::vector<int> completes;  // main thread only
  std::vector<KyHostThreadId> run_threads;
  std::vector<KyHostThreadId> complete_threads;
};

class RecordingTask final : public KyTask {
 public:
  RecordingTask(TaskLog *p_log, int p_index, bool p_prepares = true, Gate *p_gate = nullptr)
      : m_log(p_log), m_index(p_index), m_prepares(p_prepares), m_gate(p_gate) {}
  // The answer decides the task's fate: after false, neither run nor complete may follow.
  bool prepare() override {
    m_prepared = true;
    return m_prepares;
  }
  void complete() override {
    m_log->completes.push_back(m_index);
    m_log->complete_threads.push_back(KyHostThreadCurrentId());
  }
  void run() override {
    if (m_gate != nullptr) m_gate->pass();
    m_log->runs.push_back(m_index);
    m_log->run_threads.push_back(KyHostThreadCurrentId());
  }
  bool prepared() const { return m_prepared; }

 private:
  TaskLog *m_log;
  int m_index;
  bool m_prepares;
  Gate *m_gate;
  bool m_prepared = false;
};

class TaskPool : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(KyWorkerThreadInitialize());
    KyTaskPoolInitialize();
  }
  void TearDown() override {
    KyWorkerThreadFinalize();
    KyTaskPoolFinalize();
  }
  TaskLog m_log;
};

TEST_F(TaskPool, WaitWithNothingSubmittedReturns) {
  EXPECT_TRUE(KyTaskPoolIsAvailable());
  KyTaskPoolWait();
  EXPECT_TRUE(m_log.completes.empty());
}

TEST_F(TaskPool, TaskThatDoesNotPrepareIsDropped) {
  RecordingTask t_dropped(&m_log, 0, false);
  KyTaskPoolSubmit(&t_dropped);
  // Checked before the wait, so prepare must have been called by the time Submit returns.
  EXPECT_TRUE(t_dropped.prepared());
  KyTaskPoolWait();  // would block if the task had been counted
  EXPECT_TRUE(m_log.runs.empty());
  EXPECT_TRUE(m_log.completes.empty());
}

TEST_F(TaskPool, TwentyTasksRunOnTheWorkerAndCompleteOnTheMainThreadInOrder) {
  // The first run holds the worker until all twenty are submitted.
  Gate t_gate;
  std::vector<RecordingTask> t_tasks;
  t_tasks.reserve(20);
  for (int i = 0; i < 20; i++) t_tasks.emplace_back(&m_log, i, true, i == 0 ? &t_gate : nullptr);
  // Submitting starts only when all the tasks are built, because the pool is given their addresses
  // and a growing vector could move them.
  for (RecordingTask &t_task : t_tasks) KyTaskPoolSubmit(&t_task);
  t_gate.open();
  KyTaskPoolWait();

  std::vector<int> t_expected;
  for (int i = 0; i < 20; i++) t_expected.push_back(i);
  EXPECT_EQ(m_log.runs, t_expected);
  EXPECT_EQ(m_log.completes, t_expected);
  KyHostThreadId t_main = KyHostThreadCurrentId();
  for (KyHostThreadId t_id : m_log.run_threads) EXPECT_FALSE(KyHostThreadIdsEqual(t_id, t_main));
  for (KyHostThreadId t_id : m_log.complete_threads) EXPECT_TRUE(KyHostThreadIdsEqual(t_id, t_main));
}

TEST_F(TaskPool, RepeatedRoundsReuseNodes) {
  for (int t_round = 0; t_round < 3; t_round++) {
    // The tasks are locals of the round, so the wait must finish with both before they are
    // destroyed. Round 2 uses indices 4 and 5.
    RecordingTask t_first(&m_log, 2 * t_round), t_second(&m_log, 2 * t_round + 1);
    KyTaskPoolSubmit(&t_first);
    KyTaskPoolSubmit(&t_second);
    KyTaskPoolWait();
  }
  EXPECT_EQ(m_log.completes, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST_F(TaskPool, WithoutTheWorkerTasksRunInPlace) {
  KyWorkerThreadFinalize();
  EXPECT_FALSE(KyTaskPoolIsAvailable());
  RecordingTask t_task(&m_log, 7);
  KyTaskPoolSubmit(&t_task);
  // Done before the wait, on this thread; the wait must not block.
  EXPECT_EQ(m_log.runs, std::vector<int>{7});
  EXPECT_EQ(m_log.completes, std::vector<int>{7});
  EXPECT_TRUE(KyHostThreadIdsEqual(m_log.run_threads[0], KyHostThreadCurrentId()));
  KyTaskPoolWait();
  // Still one entry: the wait must not complete the task a second time.
  EXPECT_EQ(m_log.completes.size(), 1u);
}

TEST_F(TaskPool, WithoutThePoolTasksRunInPlace) {
  // Only the pool is gone here and the worker still runs, so availability needs both. TearDown
  // then finalizes the pool once more.
  KyTaskPoolFinalize();
  EXPECT_FALSE(KyTaskPoolIsAvailable());
  RecordingTask t_task(&m_log, 3);
  KyTaskPoolSubmit(&t_task);
  EXPECT_EQ(m_log.completes, std::vector<int>{3});
  KyTaskPoolWait();
}

}  // namespace
