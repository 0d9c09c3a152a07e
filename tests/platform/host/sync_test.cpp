/*
 * Puts the host layer's counting semaphore, auto- and manual-reset events, descriptor-backed wake
 * event and threads through their signal and wait rules. Creation hands each object back through
 * an out parameter and reports failure by its return value. Where a second thread signals, the
 * test thread waits with no time limit, so a lost signal shows as a hang and not as a failed
 * check.
 */
#include <gtest/gtest.h>

#include <poll.h>

#include <thread>

#include "platform/host/sync.h"

namespace {

bool IsReadable(int p_descriptor) {
  // The timeout of 0 makes poll return at once, and nothing is read, so the check leaves the
  // event's state alone.
  pollfd t_poll = {p_descriptor, POLLIN, 0};
  return poll(&t_poll, 1, 0) == 1 && (t_poll.revents & POLLIN) != 0;
}

TEST(HostSemaphore, CountSaturatesAtItsMaximum) {
  KyHostSemaphore *t_semaphore = nullptr;
  ASSERT_TRUE(KyHostSemaphoreCreate(0, 10, t_semaphore));
  EXPECT_FALSE(KyHostSemaphoreTryWait(t_semaphore));
  for (int i = 0; i < 10; i++) EXPECT_TRUE(KyHostSemaphoreRelease(t_semaphore));
  // The count is already 10, so both releases are refused and add nothing: the drain below takes
  // 10, not 12.
  EXPECT_FALSE(KyHostSemaphoreRelease(t_semaphore));
  EXPECT_FALSE(KyHostSemaphoreRelease(t_semaphore));
  int t_taken = 0;
  while (KyHostSemaphoreTryWait(t_semaphore)) t_taken++;
  EXPECT_EQ(t_taken, 10);
  KyHostSemaphoreClose(t_semaphore);
}

TEST(HostSemaphore, RefusesAnInitialCountAboveTheMaximum) {
  KyHostSemaphore *t_semaphore = nullptr;
  EXPECT_FALSE(KyHostSemaphoreCreate(11, 10, t_semaphore));
  EXPECT_EQ(t_semaphore, nullptr);
}

TEST(HostEvent, AutoResetLetsOneWaitThroughPerSet) {
  KyHostEvent *t_event = nullptr;
  ASSERT_TRUE(KyHostEventCreate(false, true, t_event));
  KyHostEventWait(t_event);  // initially set
  int t_value = 0;
  std::thread t_setter([&] {
    t_value = 42;
    KyHostEventSet(t_event);
  });
  // The first wait used up the initial set, so only the setter can end this one, and its write of
  // 42 must be visible before the join.
  KyHostEventWait(t_event);
  EXPECT_EQ(t_value, 42);
  t_setter.join();
  KyHostEventClose(t_event);
}

TEST(HostEvent, ManualResetStaysSetUntilReset) {
  KyHostEvent *t_event = nullptr;
  ASSERT_TRUE(KyHostEventCreate(true, false, t_event));
  KyHostEventSet(t_event);
  KyHostEventWait(t_event);
  // A wait does not clear a manual-reset event; with auto-reset this second wait would block.
  KyHostEventWait(t_event);
  KyHostEventReset(t_event);
  KyHostEventSet(t_event);
  KyHostEventWait(t_event);
  KyHostEventClose(t_event);
}

TEST(HostWakeEvent, DescriptorIsReadableExactlyWhileSet) {
  KyHostWakeEvent *t_event = nullptr;
  ASSERT_TRUE(KyHostWakeEventCreate(t_event));
  int t_descriptor = KyHostWakeEventGetDescriptor(t_event);
  EXPECT_FALSE(IsReadable(t_descriptor));
  EXPECT_FALSE(KyHostWakeEventWait(t_event, 0));
  KyHostWakeEventSet(t_event);
  KyHostWakeEventSet(t_event);
  EXPECT_TRUE(IsReadable(t_descriptor));
  KyHostWakeEventReset(t_event);
  EXPECT_FALSE(IsReadable(t_descriptor));  // two sets, one reset: clear
  KyHostWakeEventReset(t_event);           // resetting a clear event is fine

  std::thread t_setter([&] { KyHostWakeEventSet(t_event); });
  // The set may come before or after this wait begins; it must be remembered either way.
  EXPECT_TRUE(KyHostWakeEventWait(t_event, -1));
  EXPECT_FALSE(IsReadable(t_descriptor));  // the wait consumed it
  t_setter.join();
  KyHostWakeEventClose(t_event);
}

TEST(HostThread, RunsAndJoins) {
  int t_value = 0;
  KyHostThread *t_thread = nullptr;
  ASSERT_TRUE(KyHostThreadStart([](void *p_value) { *static_cast<int *>(p_value) = 5; }, &t_value, t_thread));
  KyHostThreadId t_id = KyHostThreadGetId(t_thread);
  EXPECT_FALSE(KyHostThreadIdsEqual(t_id, KyHostThreadCurrentId()));
  // The thread writes through a pointer to t_value, so the join must come before the value is read
  // or goes out of scope.
  KyHostThreadJoin(t_thread);
  EXPECT_EQ(t_value, 5);
}

}  // namespace
