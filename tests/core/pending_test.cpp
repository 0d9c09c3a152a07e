/*
 * Tests the screen's queue of timed messages and its timed object moves, both driven by a clock
 * that the tests set by hand. Messages enter through calls such as queuemessage and addtimer, stay
 * sorted by due time, and leave when handlemessages delivers them or a cancel removes them; the
 * fixture records deliveries. Moves start in addmove, advance when handlemoves runs, and report
 * their end through the services' send, recorded in sends. Tests that need other service behaviour
 * derive from FixtureScreenServices and put the object in place with KySeamOverride.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/eval_context.h"
#include "core/names.h"
#include "core/pending.h"
#include "core/screen.h"
#include "core/screen_services.h"
#include "core/screen_fixture.h"
#include "support/seam_override.h"
#include "support/move_path.h"

namespace {

using PendingTest = ScreenFixture;

// Lists ids in queue order, so a comparison checks both which messages are left and how they are
// sorted.
std::vector<uint32_t> PendingIds(KyScreen *p_screen) {
  std::vector<uint32_t> t_ids;
  for (uint32_t i = 0; i < p_screen->getmessagecount(); i++) t_ids.push_back(p_screen->getmessages()[i].id);
  return t_ids;
}

// Runs dispatching rounds until nothing is due at the current time.
void DeliverAllDue(KyScreen *p_screen, double p_now) {
  // handlemessages writes the current time back into its first argument. Each further round
  // therefore gets p_now again, so that entries due after p_now stay queued.
  double t_now = p_now;
  double t_next = p_now + 100;
  while (p_screen->handlemessages(t_now, t_next, true)) t_now = p_now;
}

TEST_F(PendingTest, QueueKeepsDueOrderAndFifoForEqualTimes) {
  TestObject t_object{"card id 1", {}, {}};
  KyName *t_a = Name("a");
  KyName *t_b = Name("b");
  KyName *t_c = Name("c");
  KyName *t_d = Name("d");
  // Sent in this order: b and c "in" the same time, a later, d earlier.
  EXPECT_EQ(screen->queuemessage(AsObject(t_object), t_b, clock + 2, nullptr), 1u);
  EXPECT_EQ(screen->queuemessage(AsObject(t_object), t_c, clock + 2, nullptr), 2u);
  // Ids follow the order of the calls and not the place in the queue: this message gets 3 although
  // it is due last.
  EXPECT_EQ(screen->queuemessage(AsObject(t_object), t_a, clock + 5, nullptr), 3u);
  EXPECT_EQ(screen->queuemessage(AsObject(t_object), t_d, clock + 1, nullptr), 4u);
  EXPECT_EQ(PendingNames(), (std::vector<std::string>{"d", "b", "c", "a"}));

  clock += 10;
  DeliverAllDue(screen, clock);
  ASSERT_EQ(deliveries.size(), 4u);
  EXPECT_EQ(deliveries[0].name, "d");
  EXPECT_EQ(deliveries[1].name, "b");
  EXPECT_EQ(deliveries[2].name, "c");
  EXPECT_EQ(deliveries[3].name, "a");
  EXPECT_EQ(screen->getmessagecount(), 0u);
}

TEST_F(PendingTest, EachMessageHoldsOneNameReferenceUntilItGoes) {
  TestObject t_object{"card id 1", {}, {}};
  KyName *t_name = Name("tick");
  // The name may have other holders, so the test compares against this starting count rather than
  // a fixed number.
  uint32_t t_before = KyNameGetReferenceCount(t_name);
  uint32_t t_first = screen->queuemessage(AsObject(t_object), t_name, clock, nullptr);
  screen->queuemessage(AsObject(t_object), t_name, clock + 1, nullptr);
  screen->queuemessage(AsObject(t_object), t_name, clock + 2, nullptr);
  EXPECT_EQ(KyNameGetReferenceCount(t_name), t_before + 3);

  double t_now = clock, t_next = clock + 10;
  EXPECT_TRUE(screen->handlemessages(t_now, t_next, true));
  // Ids are handed out one by one, so t_first + 1 is the second message. Delivery released one of
  // the three references and this cancel a second, which leaves one.
  screen->cancelmessage(t_first + 1);
  EXPECT_EQ(KyNameGetReferenceCount(t_name), t_before + 1);
  // The last one goes with the screen.
  delete screen;
  // The member and the global both pointed at the deleted screen, so both must be set to the new
  // one before anything uses them again.
  screen = new KyScreen;
  Kyscreen = screen;
  EXPECT_EQ(KyNameGetReferenceCount(t_name), t_before);
}

TEST_F(PendingTest, CancelByIdByObjectAndByName) {
  TestObject t_one{"button 1", {}, {}};
  TestObject t_two{"button 2", {}, {}};
  KyName *t_ping = Name("ping");
  KyName *t_pong = Name("pong");
  KyName *t_ping_upper = Name("PING");
  uint32_t t_id1 = screen->queuemessage(AsObject(t_one), t_ping, clock + 1, nullptr);
  uint32_t t_id2 = screen->queuemessage(AsObject(t_one), t_pong, clock + 2, nullptr);
  uint32_t t_id3 = screen->queuemessage(AsObject(t_two), t_ping, clock + 3, nullptr);
  uint32_t t_id4 = screen->queuemessage(AsObject(t_one), t_ping, clock + 4, nullptr);

  screen->cancelmessage(t_id2);
  // Removing an entry from the middle keeps the order of the others.
  EXPECT_EQ(PendingIds(screen), (std::vector<uint32_t>{t_id1, t_id3, t_id4}));
  // Unknown ids and objects without messages change nothing.
  screen->cancelmessage(t_id2);
  screen->cancelmessage(999);
  TestObject t_other{"button 3", {}, {}};
  screen->cancelmessages(AsObject(t_other), nullptr);
  EXPECT_EQ(screen->getmessagecount(), 3u);

  // Names compare caselessly; another object's messages stay.
  screen->cancelmessages(AsObject(t_one), t_ping_upper);
  // "PING" matches the first and fourth messages of t_one. The third has the same name but belongs
  // to t_two.
  EXPECT_EQ(PendingIds(screen), (std::vector<uint32_t>{t_id3}));
  // A null name stands for every message of the object.
  screen->cancelmessages(AsObject(t_two), nullptr);
  EXPECT_EQ(screen->getmessagecount(), 0u);
}

TEST_F(PendingTest, CancellingIdZeroLeavesEngineTimers) {
  TestObject t_field{"field 1", {}, {}};
  screen->addtimer(AsObject(t_field), Name("blink"), 500);
  // Engine timers carry id 0, so a cancel that simply compared ids would remove this one.
  screen->cancelmessage(0);
  EXPECT_EQ(screen->getmessagecount(), 1u);
}

TEST_F(PendingTest, AddTimerReplacesRatherThanAccumulates) {
  TestObject t_field{"field 1", {}, {}};
  TestObject t_other{"field 2", {}, {}};
  screen->addtimer(AsObject(t_other), Name("blink"), 500);
  screen->queuemessage(AsObject(t_field), Name("Blink"), clock + 9, nullptr);
  // addtimer first drops what is pending for the same object and name, whatever the case, even a
  // message queued by queuemessage. The 9 second "Blink" goes here and the 500 ms timer goes with
  // the next call, so one entry per object is left.
  screen->addtimer(AsObject(t_field), Name("blink"), 500);
  screen->addtimer(AsObject(t_field), Name("BLINK"), 250);
  ASSERT_EQ(screen->getmessagecount(), 2u);
  const KyPendingMessage &t_timer = screen->getmessages()[0];
  EXPECT_EQ(t_timer.target, AsObject(t_field));
  EXPECT_EQ(t_timer.id, 0u);
  // The delay is given in milliseconds but due times are in seconds: 250 becomes 0.25. That is
  // earlier than the 0.5 of t_other, so the timer added last stands first.
  EXPECT_DOUBLE_EQ(t_timer.due, clock + 0.25);
  EXPECT_EQ(screen->getmessages()[1].target, AsObject(t_other));
}

TEST_F(PendingTest, DelayMessageSetsTheResultAndRefusesBeyondTheLimit) {
  TestObject t_card{"card 1", {}, {}};
  KyName *t_name = Name("later");
  ASSERT_TRUE(screen->delaymessage(AsObject(t_card), t_name, clock + 1, nullptr));
  // The result receives the new message's id as text.
  EXPECT_EQ(result(), "1");

  // Exactly the limit pending is still accepted; one more is refused.
  while (screen->getmessagecount() < kKyPendingMessageLimit) {
    uint32_t t_count = screen->getmessagecount();
    // Filling up with id 0 uses no numbers, which is why the next delayed message still gets id 2.
    screen->insertmessage(AsObject(t_card), t_name, clock + 2, 0, nullptr);
    // Stops the test if an insert fails; the loop would otherwise never reach the limit.
    ASSERT_EQ(screen->getmessagecount(), t_count + 1);
  }
  ASSERT_TRUE(screen->delaymessage(AsObject(t_card), t_name, clock + 3, nullptr));
  EXPECT_EQ(result(), "2");
  // The check is made before inserting and lets a count equal to the limit pass, so the queue can
  // hold one more than the constant says.
  ASSERT_EQ(screen->getmessagecount(), kKyPendingMessageLimit + 1);
  // Cleared so that the refused call can be seen to leave the result alone, instead of showing the
  // old "2".
  clearresult();
  EXPECT_FALSE(screen->delaymessage(AsObject(t_card), t_name, clock + 3, nullptr));
  EXPECT_EQ(screen->getmessagecount(), kKyPendingMessageLimit + 1);
  EXPECT_EQ(result(), "");
}

TEST_F(PendingTest, PostMessageNeedsTheParameterMaker) {
  TestObject t_socket_owner{"stack \"net\"", {}, {}};
  KyName *t_name = Name("socketTimeout");
  // Without parameters it works on its own; with a text it needs the layer
  // that makes parameters, and refuses rather than drop the text.
  EXPECT_EQ(screen->postmessage(AsObject(t_socket_owner), t_name, nullptr, nullptr), 1u);
  // An id of 0 means refused. The refusal also uses up no id, as the next accepted message gets 2.
  EXPECT_EQ(screen->postmessage(AsObject(t_socket_owner), t_name, "host:80", nullptr), 0u);
  EXPECT_EQ(screen->getmessagecount(), 1u);

  // A maker that records the texts, and what is freed.
  struct Maker : FixtureScreenServices {
    using FixtureScreenServices::FixtureScreenServices;
    bool newtextparameters(const char *p_first, const char *p_second, KyParameter *&r_list) override {
      made.push_back(std::string(p_first) + "|" + (p_second != nullptr ? p_second : "(none)"));
      // The queue only has to carry this pointer and hand it back. It points at no real parameter,
      // so freeparameters counts the call and must not use it.
      r_list = reinterpret_cast<KyParameter *>(&made);
      return true;
    }
    void freeparameters(KyParameter *) override { freed++; }
    std::vector<std::string> made;
    int freed = 0;
  } t_maker(*this);
  KySeamOverride<KyScreenServices> t_use(t_maker);
  EXPECT_EQ(screen->postmessage(AsObject(t_socket_owner), t_name, "host:80", "extra"), 2u);
  EXPECT_EQ(t_maker.made, (std::vector<std::string>{"host:80|extra"}));
  // A posted message is due at once, at the current clock.
  EXPECT_DOUBLE_EQ(screen->getmessages()[1].due, clock);

  DeliverAllDue(screen, clock);
  EXPECT_EQ(deliveries.size(), 2u);
  // One of the two delivered messages had a parameter list, and that list is freed exactly once.
  EXPECT_EQ(t_maker.freed, 1);
}

TEST_F(PendingTest, RescheduleMovesBehindEntriesDueNoLater) {
  TestObject t_object{"card 1", {}, {}};
  for (const char *t_text : {"a", "b", "c", "d"}) {
    // Gives a, b, c and d due times of 0, 1, 2 and 3 seconds from the clock.
    double t_due = clock + (t_text[0] - 'a');
    screen->queuemessage(AsObject(t_object), Name(t_text), t_due, nullptr);
  }
  // a to the time of c: behind c, before d.
  EXPECT_EQ(screen->reschedulemessage(0, clock + 2), 2u);
  EXPECT_EQ(PendingNames(), (std::vector<std::string>{"b", "c", "a", "d"}));
  // The first argument is a position and not an id, so 0 now means b. The returned value is the
  // position after the move, here the last.
  EXPECT_EQ(screen->reschedulemessage(0, clock + 50), 3u);
  EXPECT_EQ(PendingNames(), (std::vector<std::string>{"c", "a", "d", "b"}));
}

TEST_F(PendingTest, PendingMessagesTextListsScriptMessagesOnly) {
  TestObject t_button{"button id 1003 of card id 1002 of stack \"Main\"", {}, {}};
  TestObject t_card{"card id 1002 of stack \"Main\"", {}, {}};
  clock = 12.5;
  // Ids 1..6 are used up by messages that are gone again.
  for (int i = 0; i < 6; i++) screen->cancelmessage(screen->queuemessage(AsObject(t_card), Name("x"), 0, nullptr));
  screen->queuemessage(AsObject(t_button), Name("flash"), 13.25, nullptr);
  screen->addtimer(AsObject(t_card), Name("idle"), 100);
  // Uses up id 8, so "refresh" gets 9 and the list must show real ids with their gap. The idle
  // timer has id 0 and is left out.
  screen->cancelmessage(screen->queuemessage(AsObject(t_card), Name("x"), 0, nullptr));
  screen->queuemessage(AsObject(t_card), Name("refresh"), 20, nullptr);

  KyEvalContext t_context;
  ASSERT_TRUE(screen->listmessages(t_context));
  KyStringSlice t_text = t_context.getstring();
  EXPECT_EQ(std::string(t_text.chars, t_text.length),
            "7,13.25,flash,button id 1003 of card id 1002 of stack \"Main\"\n"
            "9,20,refresh,card id 1002 of stack \"Main\"");

  // The due time follows the context's numberFormat.
  t_context.setnumberformatfields(1, 2, 2);
  ASSERT_TRUE(screen->listmessages(t_context));
  t_text = t_context.getstring();
  // Two decimals are asked for: 13.25 has them already, while 20 becomes 20.00.
  EXPECT_EQ(std::string(t_text.chars, t_text.length).substr(0, 8), "7,13.25,");
  EXPECT_NE(std::string(t_text.chars, t_text.length).find("\n9,20.00,"), std::string::npos);

  // Without the object model there are no long ids: a failure, not a text
  // with holes.
  struct NoLongIds : FixtureScreenServices {
    using FixtureScreenServices::FixtureScreenServices;
    bool getlongid(KyObject *, KyEvalContext &) override { return false; }
  } t_none(*this);
  KySeamOverride<KyScreenServices> t_use(t_none);
  EXPECT_FALSE(screen->listmessages(t_context));
  // The context still held the list from the call before; a failure has to empty it, so no stale
  // text is taken for an answer.
  EXPECT_TRUE(t_context.isempty());
}

TEST_F(PendingTest, DispatchingDeliversOnePerCallAndAsksForTheNextDueTime) {
  TestObject t_card{"card 1", {}, {}};
  // The dues are one second ago, now, and in three seconds, so the first two are ready and the
  // third must wait.
  screen->queuemessage(AsObject(t_card), Name("first"), clock - 1, nullptr);
  screen->queuemessage(AsObject(t_card), Name("second"), clock, nullptr);
  screen->queuemessage(AsObject(t_card), Name("third"), clock + 3, nullptr);

  double t_now = clock, t_next = clock + 60;
  clock += 0.5;  // delivery takes time; now is read again afterwards
  EXPECT_TRUE(screen->handlemessages(t_now, t_next, true));
  // t_now went in half a second behind the clock and comes back brought up to date.
  EXPECT_DOUBLE_EQ(t_now, clock);
  ASSERT_EQ(deliveries.size(), 1u);
  EXPECT_EQ(deliveries[0].name, "first");
  // The next due entry is already due.
  EXPECT_DOUBLE_EQ(t_next, clock - 0.5);

  EXPECT_TRUE(screen->handlemessages(t_now, t_next, true));
  // handlemessages lowers t_next but does not raise it, so the old value would hide the due time
  // of the third message.
  t_next = clock + 60;
  EXPECT_FALSE(screen->handlemessages(t_now, t_next, true));
  // The clock has moved on by 0.5 since the third message was queued for clock + 3, and the due
  // time must not drift with it.
  EXPECT_DOUBLE_EQ(t_next, clock - 0.5 + 3);
  EXPECT_EQ(deliveries.size(), 2u);
}

TEST_F(PendingTest, NonDispatchingRoundsRunOnlyEngineTimers) {
  TestObject t_card{"card 1", {}, {}};
  TestObject t_field{"field 1", {}, {}};
  Kyidlerate = 200;
  screen->queuemessage(AsObject(t_card), Name("scripted"), clock - 2, nullptr);
  // This timer comes before "blink" in the queue and is due as well, so the round has to put it
  // off and go on to find "blink".
  screen->addtimer(AsObject(t_card), Name("idle"), 0);
  screen->addtimer(AsObject(t_field), Name("blink"), 0);

  double t_now = clock, t_next = clock + 60;
  EXPECT_TRUE(screen->handlemessages(t_now, t_next, false));
  ASSERT_EQ(deliveries.size(), 1u);
  EXPECT_EQ(deliveries[0].name, "blink");
  // idle was pushed back by idleRate; the script message waits.
  ASSERT_EQ(PendingNames(), (std::vector<std::string>{"scripted", "idle"}));
  EXPECT_DOUBLE_EQ(screen->getmessages()[1].due, clock + 0.2);
  // A script message first in the queue does not set the next time.
  EXPECT_DOUBLE_EQ(t_next, clock + 60);

  // Nothing is left for such a round: the script message needs dispatching, and idle is not due
  // until 0.2 seconds later.
  EXPECT_FALSE(screen->handlemessages(t_now, t_next, false));
  EXPECT_EQ(deliveries.size(), 1u);
  // The dispatching wait then takes the script message.
  EXPECT_TRUE(screen->handlemessages(t_now, t_next, true));
  EXPECT_EQ(deliveries.back().name, "scripted");
}

TEST_F(PendingTest, IdleRateZeroDoesNotSpinInOneRound) {
  TestObject t_card{"card 1", {}, {}};
  // With a rate of 0 the postponed idle is due again at once. A round that kept taking the first
  // due entry would never return, so both calls must come back, the first after one delivery.
  Kyidlerate = 0;
  screen->addtimer(AsObject(t_card), Name("idle"), 0);
  screen->addtimer(AsObject(t_card), Name("other"), 0);
  double t_now = clock, t_next = clock + 60;
  EXPECT_TRUE(screen->handlemessages(t_now, t_next, false));
  EXPECT_EQ(deliveries.size(), 1u);
  EXPECT_FALSE(screen->handlemessages(t_now, t_next, false));
  // The rate is global, so it is set back here.
  Kyidlerate = 200;
}

TEST_F(PendingTest, ADeliveredMessageLetsGoOfItsName) {
  TestObject t_card{"card 1", {}, {}};
  KyName *t_name = Name("done");
  uint32_t t_before = KyNameGetReferenceCount(t_name);
  screen->queuemessage(AsObject(t_card), t_name, clock, nullptr);
  double t_now = clock, t_next = clock + 1;
  EXPECT_TRUE(screen->handlemessages(t_now, t_next, true));
  ASSERT_EQ(deliveries.size(), 1u);
  EXPECT_EQ(deliveries[0].name, "done");
  EXPECT_EQ(screen->getmessagecount(), 0u);
  // Delivery must give up the reference that queuing took, just as a cancel does.
  EXPECT_EQ(KyNameGetReferenceCount(t_name), t_before);
}

TEST_F(PendingTest, SocketDeadlinesLowerTheNextRound) {
  struct Deadline : FixtureScreenServices {
    using FixtureScreenServices::FixtureScreenServices;
    // Returns a point in time and not a span. With no message due, the round delivers nothing but
    // lowers t_next from clock + 60 to this deadline.
    double checksockettimeouts(double) override { return deadline; }
    double deadline = 0;
  } t_sockets(*this);
  t_sockets.deadline = clock + 4;
  KySeamOverride<KyScreenServices> t_use(t_sockets);
  double t_now = clock, t_next = clock + 60;
  EXPECT_FALSE(screen->handlemessages(t_now, t_next, true));
  EXPECT_DOUBLE_EQ(t_next, clock + 4);
}

// Moves. A 10 x 10 object: its origin is 5 left of and above the point its
// centre is on.

class MoveTest : public ScreenFixture {
 public:
  // Starts with its centre at (5, 5), so a move that begins at (0, 0) shows as a change at once.
  TestObject object{"button 1", {0, 0, 10, 10}, {}};

  KyPoint *Path(std::initializer_list<KyPoint> p_points) { return NewMovePath(p_points); }

  // Runs one round of moves at the present clock. The next wake-up time is dropped because the
  // move tests do not look at it.
  void Round() {
    double t_next = clock + 60;
    screen->handlemoves(clock, t_next);
  }

  // Path points name the centre, so tests compare with this and not with the rectangle's corner.
  // The 5 is half of the fixed size of 10.
  KyPoint Centre() const {
    return KyPoint{static_cast<int16_t>(object.rect.x + 5), static_cast<int16_t>(object.rect.y + 5)};
  }
};

TEST_F(MoveTest, ThreePointsInTwoSecondsReachEachPointInProportion) {
  // Segments of 30 and 10 pixels: point 1 at 1.5 s, point 2 at 2 s.
  double t_duration = 2.0;
  double t_start = clock;
  screen->addmove(AsObject(object), Path({{0, 0}, {30, 0}, {30, 10}}), 3, t_duration, false);
  // addmove itself puts the object on the first point, before a round has run.
  EXPECT_EQ(Centre().x, 0);
  EXPECT_EQ(Centre().y, 0);

  clock = t_start + 0.75;
  Round();
  // Halfway through the first segment: 0.75 of 1.5 seconds gives 15 of 30 pixels.
  EXPECT_EQ(Centre().x, 15);
  EXPECT_EQ(Centre().y, 0);

  clock = t_start + 1.5;
  Round();
  EXPECT_EQ(Centre().x, 30);
  EXPECT_EQ(Centre().y, 0);

  clock = t_start + 1.75;
  Round();
  EXPECT_EQ(Centre().x, 30);
  // 0.25 seconds into a segment of 0.5 gives half of its 10 pixels.
  EXPECT_EQ(Centre().y, 5);
  // Passing a point in the middle of the path sends nothing; moveStopped belongs to the end of the
  // whole path.
  EXPECT_TRUE(sends.empty());

  clock = t_start + 2.0;
  Round();
  EXPECT_EQ(Centre().y, 10);
  EXPECT_FALSE(screen->hasmoves());
  ASSERT_EQ(sends.size(), 1u);
  EXPECT_EQ(sends[0].name, "moveStopped");
  EXPECT_EQ(sends[0].target, AsObject(object));
}

TEST_F(MoveTest, ZeroDurationMovesAtMoveSpeedAndReportsTheDuration) {
  Kymovespeed = 100;
  double t_duration = 0;
  screen->addmove(AsObject(object), Path({{0, 0}, {30, 40}}), 2, t_duration, true);
  // A duration of 0 asks for one worked out from the speed and written back to the caller. The
  // distance from (0, 0) to (30, 40) is 50 pixels, and at 100 pixels a second that takes 0.5.
  EXPECT_DOUBLE_EQ(t_duration, 0.5);
  Kymovespeed = 200;
}

TEST_F(MoveTest, ALateRoundSkipsShortSegments) {
  // Four 10-pixel segments in 4 seconds; nothing runs until 2.5 s.
  double t_duration = 4.0;
  double t_start = clock;
  screen->addmove(AsObject(object), Path({{0, 0}, {10, 0}, {20, 0}, {30, 0}, {40, 0}}), 5, t_duration, false);
  clock = t_start + 2.5;
  Round();
  // Segment 0 ended; its end is shown while segment 2 runs its last half.
  EXPECT_EQ(Centre().x, 10);
  const KyMovingObject *t_move = screen->getmovingobjects();
  ASSERT_NE(t_move, nullptr);
  EXPECT_EQ(t_move->current_segment, 2);
  // duration now holds what is left of the segment. Segment 2 runs from second 2 to second 3, so
  // at 2.5 half a second remains; segment 1 was passed over.
  EXPECT_DOUBLE_EQ(t_move->duration, 0.5);

  clock = t_start + 3.0;
  Round();
  EXPECT_EQ(Centre().x, 30);
  clock = t_start + 4.0;
  Round();
  EXPECT_EQ(Centre().x, 40);
  EXPECT_FALSE(screen->hasmoves());
  // Skipped segments add no extra reports: the whole path sends one moveStopped.
  EXPECT_EQ(sends.size(), 1u);
}

TEST_F(MoveTest, LockMovesPausesTheMove) {
  double t_duration = 2.0;
  double t_start = clock;
  screen->addmove(AsObject(object), Path({{0, 0}, {20, 0}}), 2, t_duration, false);
  clock = t_start + 1.0;
  Round();
  EXPECT_EQ(Centre().x, 10);

  // The move is locked with 1 second and 10 pixels to go. The lock lasts from second 1 to second
  // 4, so the end shifts by 3 seconds, from 2 to 5.
  screen->setlockmoves(true);
  clock = t_start + 2.5;
  Round();
  screen->setlockmoves(true);  // again: the pause still counts from the first
  clock = t_start + 4.0;
  Round();
  EXPECT_EQ(Centre().x, 10);
  screen->setlockmoves(false);

  clock = t_start + 4.5;
  Round();
  // Half a second after unlocking, the object has covered half of the remaining 10 pixels.
  EXPECT_EQ(Centre().x, 15);
  clock = t_start + 4.99;
  Round();
  EXPECT_TRUE(screen->hasmoves());
  clock = t_start + 5.0;
  Round();
  EXPECT_FALSE(screen->hasmoves());
  EXPECT_EQ(Centre().x, 20);
}

TEST_F(MoveTest, OnlyMovesNobodyWaitsForReportTheirEnd) {
  TestObject t_waited{"button 2", {0, 0, 10, 10}, {}};
  TestObject t_stopped{"button 3", {0, 0, 10, 10}, {}};
  double t_duration = 1.0;
  screen->addmove(AsObject(object), Path({{0, 0}, {10, 0}}), 2, t_duration, false);
  // addmove takes the duration by reference and may change it, so it is set again before each
  // call.
  t_duration = 1.0;
  // The last argument says that someone waits for this move, and such a move sends no moveStopped.
  screen->addmove(AsObject(t_waited), Path({{0, 0}, {10, 0}}), 2, t_duration, true);
  t_duration = 1.0;
  screen->addmove(AsObject(t_stopped), Path({{0, 0}, {10, 0}}), 2, t_duration, false);

  KyEvalContext t_context;
  ASSERT_TRUE(screen->listmoves(t_context));
  KyStringSlice t_text = t_context.getstring();
  EXPECT_EQ(std::string(t_text.chars, t_text.length), "button 1\nbutton 2\nbutton 3");

  // Stopping, finished or not, sends nothing.
  screen->stopmove(AsObject(t_stopped), true);
  // Stopping with true puts the object at the end of its path: a centre of 10 means a left edge of
  // 5.
  EXPECT_EQ(t_stopped.rect.x, 5);
  clock += 1.0;
  Round();
  // The second round shows that an ended move is reported once and not again.
  Round();
  ASSERT_EQ(sends.size(), 1u);
  EXPECT_EQ(sends[0].target, AsObject(object));
  EXPECT_FALSE(screen->hasmoves());
}

TEST_F(MoveTest, MoveStoppedIsQueuedWhileMessagesAreLocked) {
  double t_duration = 1.0;
  screen->addmove(AsObject(object), Path({{0, 0}, {10, 0}}), 2, t_duration, false);
  Kylockmessages = true;
  clock += 2;
  Round();
  EXPECT_TRUE(sends.empty());
  // With messages locked the report is not lost: it goes into the pending queue instead of being
  // sent directly.
  ASSERT_EQ(PendingNames(), (std::vector<std::string>{"moveStopped"}));
  // Engine timers have id 0, so a nonzero id makes this an ordinary message that can be listed and
  // cancelled.
  EXPECT_NE(screen->getmessages()[0].id, 0u);
  EXPECT_DOUBLE_EQ(screen->getmessages()[0].due, clock);
}

TEST_F(MoveTest, ANewMoveReplacesTheOldAndOnePointIsNoPath) {
  double t_duration = 5.0;
  screen->addmove(AsObject(object), Path({{0, 0}, {100, 0}}), 2, t_duration, false);
  t_duration = 5.0;
  screen->addmove(AsObject(object), Path({{50, 50}}), 1, t_duration, false);
  // The object goes straight to the single point, and the replaced move no longer pulls it towards
  // 100.
  EXPECT_EQ(Centre().x, 50);
  EXPECT_EQ(Centre().y, 50);
  Round();
  EXPECT_FALSE(screen->hasmoves());
  EXPECT_EQ(Centre().x, 50);
  // The next round ends the move although no time has passed, whatever its duration. The single
  // report is for this move; the replaced one sent none.
  EXPECT_EQ(sends.size(), 1u);
}

TEST_F(MoveTest, MoveStoppedHandlerMayStartAnotherMove) {
  // The first moveStopped starts a second move.
  struct Restarting : FixtureScreenServices {
    Restarting(MoveTest &p_test) : FixtureScreenServices(p_test), test(p_test) {}
    uint32_t send(KyObject *p_target, KyName *p_name, const char *p_parameter) override {
      FixtureScreenServices::send(p_target, p_name, p_parameter);
      // The base class has already recorded this send, so the size is 1 for the first report only.
      // Without the check each end would start another move and the chain would not stop.
      if (test.sends.size() == 1) {
        double t_duration = 1.0;
        // This runs inside handlemoves, so the set of moves changes while the round is still at
        // work on it.
        test.screen->addmove(p_target, test.Path({{10, 0}, {20, 0}}), 2, t_duration, false);
      }
      return 1;
    }
    MoveTest &test;
  } t_restarting(*this);
  KySeamOverride<KyScreenServices> t_use(t_restarting);
  double t_duration = 1.0;
  screen->addmove(AsObject(object), Path({{0, 0}, {10, 0}}), 2, t_duration, false);
  clock += 1;
  Round();
  // The move started by the handler must survive the round that was just ending the old move of
  // the same object.
  EXPECT_TRUE(screen->hasmoves());
  clock += 1;
  Round();
  EXPECT_FALSE(screen->hasmoves());
  EXPECT_EQ(Centre().x, 20);
  EXPECT_EQ(sends.size(), 2u);
}

TEST_F(PendingTest, SignalsGoToTheDefaultCardByKind) {
  TestObject t_card{"card 1", {}, {}};
  default_card = AsObject(t_card);
  // The counts are set in reverse to show that sending goes by index. Index 0 is sent as "1" and
  // index 1 as "2".
  Kysignalcounts[1] = 1;
  Kysignalcounts[0] = 2;
  screen->handlesignals();
  // Signals of one kind are not merged: a count of 2 gives two sends.
  ASSERT_EQ(sends.size(), 3u);
  EXPECT_EQ(sends[0].parameter, "1");
  EXPECT_EQ(sends[1].parameter, "1");
  EXPECT_EQ(sends[2].parameter, "2");
  EXPECT_EQ(sends[2].name, "signal");
  EXPECT_EQ(sends[2].target, AsObject(t_card));
  // Handling takes the counts back to zero, which is why the second call sends nothing more.
  EXPECT_EQ(Kysignalcounts[0].load(), 0);
  EXPECT_EQ(Kysignalcounts[1].load(), 0);
  screen->handlesignals();
  EXPECT_EQ(sends.size(), 3u);
}

}  // namespace
