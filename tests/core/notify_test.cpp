/*
 * Checks the queue that carries callbacks from any thread to the main thread. A post names a
 * callback and its data, may block until the callback has run, and goes to a normal or a safe
 * queue; dispatching on the main thread drains them, and a wake descriptor tells a waiting loop
 * that something is queued. The fixture opens the queue on the test's thread, which thereby
 * becomes the main thread, and closes it afterwards. Closing cancels what is left and releases
 * blocked posters.
 */
#include <gtest/gtest.h>

#include <poll.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/notify.h"
#include "platform/host/sync.h"

namespace {

// What callbacks saw, in order. Callbacks run on the main thread only, so
// the log needs no lock; the test checks that they did.
struct Log {
  std::vector<std::string> entries;
  // Only ever set to true, so one callback on the wrong thread stays visible until the end of the
  // test.
  bool off_main_thread = false;
};

// A callback receives a single pointer, so the note brings its log along. It is posted by address
// and has to stay alive until its record has run or been cancelled.
struct Note {
  Log *log;
  std::string text;
};

void Record(void *p_note) {
  Note *t_note = static_cast<Note *>(p_note);
  if (!KyNotifyIsMainThread()) t_note->log->off_main_thread = true;
  t_note->log->entries.push_back(t_note->text);
}

// Writes which of the two ways it was called, so a test can tell a normal run from a cancellation.
void RecordWithFlag(void *p_note, bool p_cancelled) {
  Note *t_note = static_cast<Note *>(p_note);
  t_note->log->entries.push_back(t_note->text + (p_cancelled ? " cancelled" : " ran"));
}

bool Post(Note &p_note, bool p_blocking, bool p_safe) { return KyNotifyPush(Record, &p_note, p_blocking, p_safe, false); }

// The last argument must be true for a converted callback: it makes the queue pass the cancelled
// flag, and it is what gets the callback called on finalize at all.
bool PostFlagged(Note &p_note, bool p_blocking, bool p_safe) {
  return KyNotifyPush(KyNotifyCallbackFromCancellable(RecordWithFlag), &p_note, p_blocking, p_safe, true);
}

bool WakeIsSet() {
  pollfd t_poll = {KyNotifyGetWakeDescriptor(), POLLIN, 0};
  // A timeout of 0 only looks at the state: it neither waits nor clears the wake.
  return poll(&t_poll, 1, 0) == 1;
}

// Dispatches on the main thread, as a screen's wait does, until p_done.
template <typename Done>
void WaitAndDispatchUntil(Done p_done) {
  while (!p_done()) {
    // Waits without limit, so p_done must depend on posts that are still to come and will set the
    // wake.
    KyNotifyWaitForWake(-1);
    // Passing true drains the safe queue too; otherwise a poster blocked on a safe record would
    // never be let go.
    KyNotifyDispatch(true);
  }
}

class Notify : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(KyNotifyInitialize()); }
  // Also runs after tests that have already finalised, so a second finalize must be harmless.
  void TearDown() override { KyNotifyFinalize(); }
  Log m_log;
};

TEST_F(Notify, RunsInPostingOrderNormalQueueBeforeSafe) {
  Note t_a{&m_log, "a"}, t_b{&m_log, "b"}, t_c{&m_log, "c"}, t_d{&m_log, "d"};
  ASSERT_TRUE(Post(t_a, false, true));
  ASSERT_TRUE(Post(t_b, false, false));
  ASSERT_TRUE(Post(t_c, false, true));
  ASSERT_TRUE(Post(t_d, false, false));
  EXPECT_TRUE(KyNotifyDispatch(true));
  // The posts went a, b, c, d, with a and c safe. The normal queue gives b, d and the safe one
  // then a, c.
  EXPECT_EQ(m_log.entries, (std::vector<std::string>{"b", "d", "a", "c"}));
  EXPECT_FALSE(KyNotifyDispatch(true));
}

TEST_F(Notify, SafeRecordsWaitForADispatchingWait) {
  Note t_safe{&m_log, "safe"}, t_normal{&m_log, "normal"};
  ASSERT_TRUE(Post(t_safe, false, true));
  // The answer tells whether anything ran; the safe record stays queued and does not count.
  EXPECT_FALSE(KyNotifyDispatch(false));
  EXPECT_TRUE(m_log.entries.empty());
  ASSERT_TRUE(Post(t_normal, false, false));
  EXPECT_TRUE(KyNotifyDispatch(false));
  EXPECT_EQ(m_log.entries, std::vector<std::string>{"normal"});
  EXPECT_TRUE(KyNotifyDispatch(true));
  EXPECT_EQ(m_log.entries, (std::vector<std::string>{"normal", "safe"}));
}

TEST_F(Notify, QueuesDrainSeparately) {
  Note t_safe{&m_log, "safe"}, t_normal{&m_log, "normal"};
  ASSERT_TRUE(Post(t_safe, false, true));
  ASSERT_TRUE(Post(t_normal, false, false));
  EXPECT_TRUE(KyNotifyDispatchQueue(kKyNotifyQueueSafe));
  EXPECT_EQ(m_log.entries, std::vector<std::string>{"safe"});
  EXPECT_TRUE(KyNotifyDispatchQueue(kKyNotifyQueueNormal));
  EXPECT_FALSE(KyNotifyDispatchQueue(kKyNotifyQueueNormal));
}

TEST_F(Notify, PostSetsTheWakeDescriptorAndDispatchClearsIt) {
  ASSERT_GE(KyNotifyGetWakeDescriptor(), 0);
  EXPECT_FALSE(WakeIsSet());
  Note t_note{&m_log, "x"};
  ASSERT_TRUE(Post(t_note, false, false));
  EXPECT_TRUE(WakeIsSet());
  KyNotifyDispatch(false);
  EXPECT_FALSE(WakeIsSet());

  // Sets the descriptor without queuing a record, so it has to be cleared by hand here.
  KyNotifyWake();
  EXPECT_TRUE(WakeIsSet());
  KyNotifyClearWake();
  EXPECT_FALSE(WakeIsSet());
}

TEST_F(Notify, CallbackMayPostAndItsRecordRunsInTheSameDrain) {
  struct Chain {
    Log *log;
    Note next;
  } t_chain{&m_log, Note{&m_log, "second"}};
  auto t_first = [](void *p_chain) {
    Chain *t_chain = static_cast<Chain *>(p_chain);
    t_chain->log->entries.push_back("first");
    EXPECT_TRUE(Post(t_chain->next, false, false));
  };
  // The lambda captures nothing, which lets it convert to the plain function pointer the queue
  // takes; its state travels through the pointer argument.
  ASSERT_TRUE(KyNotifyPush(t_first, &t_chain, false, false, false));
  EXPECT_TRUE(KyNotifyDispatch(false));
  EXPECT_EQ(m_log.entries, (std::vector<std::string>{"first", "second"}));
}

TEST_F(Notify, NormalPostDuringTheSafeDrainKeepsItsWake) {
  // The first safe record posts a normal one after the normal queue was
  // drained; taking the second safe record must not clear its wake.
  struct Chain {
    Log *log;
    Note next;
  } t_chain{&m_log, Note{&m_log, "late normal"}};
  auto t_first = [](void *p_chain) {
    Chain *t_chain = static_cast<Chain *>(p_chain);
    t_chain->log->entries.push_back("safe 1");
    EXPECT_TRUE(Post(t_chain->next, false, false));
  };
  Note t_second{&m_log, "safe 2"};
  ASSERT_TRUE(KyNotifyPush(t_first, &t_chain, false, true, false));
  ASSERT_TRUE(Post(t_second, false, true));
  EXPECT_TRUE(KyNotifyDispatch(true));
  EXPECT_EQ(m_log.entries, (std::vector<std::string>{"safe 1", "safe 2"}));
  // Were the wake lost here, a loop sleeping on the descriptor would miss a record that is already
  // queued.
  EXPECT_TRUE(WakeIsSet());
  EXPECT_TRUE(KyNotifyDispatch(false));
  EXPECT_EQ(m_log.entries.back(), "late normal");
}

TEST_F(Notify, BlockingPostOnTheMainThread) {
  Note t_normal{&m_log, "now"}, t_safe{&m_log, "never"}, t_flagged{&m_log, "flagged"};
  // Runs the callback inside the call, with no dispatch needed.
  EXPECT_TRUE(Post(t_normal, true, false));
  EXPECT_TRUE(PostFlagged(t_flagged, true, false));
  EXPECT_EQ(m_log.entries, (std::vector<std::string>{"now", "flagged ran"}));
  // The main thread cannot wait for its own safe point.
  EXPECT_FALSE(Post(t_safe, true, true));
  // The refused post left nothing in either queue.
  EXPECT_FALSE(KyNotifyDispatch(true));
  EXPECT_EQ(m_log.entries.size(), 2u);
}

TEST_F(Notify, BlockingPostFromAnotherThreadReturnsAfterTheCallbackRan) {
  struct Blocked {
    // Atomic because the poster writes it while the callback may read it on the main thread. The
    // other fields are touched by the main thread alone.
    std::atomic<bool> returned{false};
    bool returned_before_callback = false;
    bool ran_off_main_thread = false;
    bool ran = false;
  };
  auto t_callback = [](void *p_blocked) {
    Blocked *t_blocked = static_cast<Blocked *>(p_blocked);
    t_blocked->returned_before_callback = t_blocked->returned.load();
    t_blocked->ran_off_main_thread = !KyNotifyIsMainThread();
    t_blocked->ran = true;
  };
  for (bool t_safe : {false, true}) {
    Blocked t_blocked;
    bool t_answer = false;
    std::thread t_poster([&] {
      t_answer = KyNotifyPush(t_callback, &t_blocked, true, t_safe, false);
      t_blocked.returned = true;
    });
    WaitAndDispatchUntil([&] { return t_blocked.ran; });
    // Once joined, t_answer can be read without a lock.
    t_poster.join();
    EXPECT_TRUE(t_answer);
    EXPECT_FALSE(t_blocked.returned_before_callback);
    EXPECT_FALSE(t_blocked.ran_off_main_thread);
  }
}

TEST_F(Notify, ManyPostersBlockingAndNot) {
  constexpr int kPosters = 4, kPosts = 50;
  std::vector<Note> t_notes;
  // Filled completely before a thread starts, because posts pass the addresses of elements and a
  // growing vector would move them.
  for (int i = 0; i < kPosters * kPosts; i++) t_notes.push_back(Note{&m_log, std::to_string(i)});
  std::vector<std::thread> t_posters;
  for (int p = 0; p < kPosters; p++)
    t_posters.emplace_back([&, p] {
      // Mixes all four kinds of post: i = 0 is blocking and safe, 1 is neither, 2 blocks on the
      // normal queue, 3 is safe without blocking.
      for (int i = 0; i < kPosts; i++) EXPECT_TRUE(Post(t_notes[p * kPosts + i], i % 2 == 0, i % 3 == 0));
    });
  WaitAndDispatchUntil([&] { return m_log.entries.size() == t_notes.size(); });
  // Joining before the dispatch loop would hang, as blocking posters wait for this thread to run
  // their records.
  for (std::thread &t_poster : t_posters) t_poster.join();
  EXPECT_FALSE(m_log.off_main_thread);
}

TEST_F(Notify, InitializeIsOnceAndKeepsTheMainThread) {
  bool t_other_is_main = true, t_other_initialised = false;
  std::thread t_other([&] {
    // SetUp has already initialised the queue, so this succeeds without making the calling thread
    // the main one.
    t_other_initialised = KyNotifyInitialize();
    t_other_is_main = KyNotifyIsMainThread();
  });
  t_other.join();
  EXPECT_TRUE(t_other_initialised);
  EXPECT_FALSE(t_other_is_main);
  EXPECT_TRUE(KyNotifyIsMainThread());
}

TEST_F(Notify, FinalizeCancelsWhatIsStillQueued) {
  Note t_plain{&m_log, "plain"}, t_flagged{&m_log, "flagged"}, t_safe_flagged{&m_log, "safe"};
  ASSERT_TRUE(Post(t_plain, false, false));
  ASSERT_TRUE(PostFlagged(t_flagged, false, false));
  ASSERT_TRUE(PostFlagged(t_safe_flagged, false, true));
  KyNotifyFinalize();
  // The plain callback is dropped uncalled, since it has no way to learn that it was cancelled.
  // Flagged ones are called, normal queue first.
  EXPECT_EQ(m_log.entries, (std::vector<std::string>{"flagged cancelled", "safe cancelled"}));
  EXPECT_FALSE(KyNotifyDispatch(true));
}

TEST_F(Notify, FinalizeReleasesBlockedPosters) {
  Note t_plain{&m_log, "plain"}, t_flagged{&m_log, "flagged"};
  bool t_plain_answer = true, t_flagged_answer = true;
  std::thread t_plain_poster([&] { t_plain_answer = Post(t_plain, true, false); });
  KyNotifyWaitForWake(-1);  // queued once the event is set
  std::thread t_flagged_poster([&] { t_flagged_answer = PostFlagged(t_flagged, true, true); });
  KyNotifyWaitForWake(-1);
  // Must precede the joins: nobody dispatches here, so only finalising can end the posters' wait.
  KyNotifyFinalize();
  t_plain_poster.join();
  t_flagged_poster.join();
  // Neither ran normally, so neither post reports success.
  EXPECT_FALSE(t_plain_answer);
  EXPECT_FALSE(t_flagged_answer);
  EXPECT_EQ(m_log.entries, std::vector<std::string>{"flagged cancelled"});
}

TEST_F(Notify, CancelledCallbackThatPostsIsRefused) {
  struct Repost {
    Log *log;
    bool answer;
  } t_repost{&m_log, true};
  auto t_callback = [](void *p_repost, bool) {
    Repost *t_repost = static_cast<Repost *>(p_repost);
    // Lives on the callback's stack, which works only because the post is refused and its address
    // is not kept.
    Note t_note{t_repost->log, "late"};
    t_repost->answer = Post(t_note, false, false);
  };
  ASSERT_TRUE(KyNotifyPush(KyNotifyCallbackFromCancellable(t_callback), &t_repost, false, false, true));
  KyNotifyFinalize();
  // The answer starts as true, so false proves both that the callback ran and that its post was
  // turned away while closing.
  EXPECT_FALSE(t_repost.answer);
}

TEST_F(Notify, RestartsAfterFinalize) {
  KyNotifyFinalize();
  ASSERT_TRUE(KyNotifyInitialize());
  Note t_note{&m_log, "again"};
  ASSERT_TRUE(Post(t_note, false, false));
  EXPECT_TRUE(KyNotifyDispatch(false));
  EXPECT_EQ(m_log.entries, std::vector<std::string>{"again"});
}

TEST(NotifyClosed, PostsAreRefusedBeforeInitialiseAndAfterFinalize) {
  KyNotifyFinalize();  // whatever an earlier test left
  Log t_log;
  Note t_note{&t_log, "x"};
  // The first round meets a queue that this test has not opened, the second one that was opened
  // and closed again.
  for (int t_round = 0; t_round < 2; t_round++) {
    EXPECT_FALSE(Post(t_note, false, false));
    EXPECT_FALSE(Post(t_note, true, false));
    // A blocking post to a closed queue must return at once; if it waited, the join would hang.
    std::thread t_other([&] { EXPECT_FALSE(Post(t_note, true, false)); });
    t_other.join();
    EXPECT_EQ(KyNotifyGetWakeDescriptor(), -1);
    EXPECT_FALSE(KyNotifyWaitForWake(0));
    KyNotifyWake();  // nothing to set, no harm
    EXPECT_FALSE(KyNotifyDispatch(true));
    EXPECT_TRUE(t_log.entries.empty());
    ASSERT_TRUE(KyNotifyInitialize());
    KyNotifyFinalize();
  }
}

}  // namespace
