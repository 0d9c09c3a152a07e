// The screen's deferred work: the pending-message queue, moving objects and
// process signals. The invariants of the queue are stated in pending.h.
//
// Delivery may run any script, which may queue, cancel, move, or wait again:
// an entry is always out of the array before it is delivered, and moves that
// end are taken out of the ring before anyone is told.
#include "core/pending.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>

#include "core/eval_context.h"
#include "core/event_loop.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/number_text.h"
#include "core/screen.h"
#include "core/screen_services.h"
#include "core/seam.h"
#include "core/variable.h"

uint32_t Kyidlerate = 200;
uint32_t Kysyncrate = 20;
uint32_t Kymovespeed = 200;

std::atomic<uint16_t> Kysignalcounts[2];

static_assert(std::atomic<uint16_t>::is_always_lock_free, "signal counters must be lock-free");

// Pending messages. Every function that reads or changes the array holds
// the message lock for that time (it is recursive, so they nest); delivery
// runs with the lock released, since a handler may queue or wait.

namespace {
class MessageLock {
 public:
  explicit MessageLock(const KyScreen *p_screen) : m_screen(p_screen) { m_screen->entermessagelock(); }
  ~MessageLock() { m_screen->leavemessagelock(); }
  MessageLock(const MessageLock &) = delete;
  MessageLock &operator=(const MessageLock &) = delete;

 private:
  const KyScreen *m_screen;
};
}  // namespace

void KyParametersFreer::operator()(KyParameter *p_parameters) const {
  // Parameters come only from the layer that makes them.
  if (p_parameters != nullptr) KySeam<KyScreenServices>().freeparameters(p_parameters);
}

// The queue takes the parameters in every case: on failure they are freed.
uint32_t KyScreen::insertmessage(KyObject *p_target, KyName *p_name, double p_due, uint32_t p_id,
                                 KyParameter *p_parameters) {
  KyOwnedParameters t_parameters(p_parameters);
  MessageLock t_lock(this);
  KyName *t_name = nullptr;
  if (p_name == nullptr || !KyNameRetain(p_name, t_name)) return 0;
  // Room doubles: growing one entry at a time copies the whole queue on
  // every send once many messages are pending.
  if (m_message_count == m_message_capacity) {
    uint32_t t_capacity = m_message_capacity < 8 ? 8 : m_message_capacity * 2;
    if (!KyMemoryReallocate(m_messages, t_capacity * sizeof(KyPendingMessage))) {
      KyNameRelease(t_name);
      return 0;
    }
    m_message_capacity = t_capacity;
  }
  // The first entry due later than the new one: after every entry due at
  // the same time, so equal times keep their order.
  uint32_t t_index = 0;
  uint32_t t_limit = m_message_count;
  while (t_index < t_limit) {
    uint32_t t_middle = t_index + (t_limit - t_index) / 2;
    if (m_messages[t_middle].due <= p_due)
      t_index = t_middle + 1;
    else
      t_limit = t_middle;
  }
  KyMemoryMove(&m_messages[t_index + 1], &m_messages[t_index],
               (m_message_count - t_index) * sizeof(KyPendingMessage));
  m_messages[t_index].target = p_target;
  m_messages[t_index].name = t_name;
  m_messages[t_index].due = p_due;
  m_messages[t_index].id = p_id;
  m_messages[t_index].parameters = t_parameters.release();
  m_message_count++;
  return p_id;
}

bool KyScreen::delaymessage(KyObject *p_target, KyName *p_name, double p_due, KyParameter *p_parameters) {
  KyOwnedParameters t_parameters(p_parameters);
  MessageLock t_lock(this);
  if (m_message_count > kKyPendingMessageLimit) return false;
  uint32_t t_id = queuemessage(p_target, p_name, p_due, t_parameters.release());
  if (t_id == 0) return false;
  // Without a result variable there is no script to read the id.
  if (Kyresult != nullptr) {
    char t_text[16];
    snprintf(t_text, sizeof(t_text), "%u", t_id);
    KyEvalContext t_context;
    if (t_context.copycstring(t_text)) Kyresult->setvalue(t_context, false);
  }
  return true;
}

uint32_t KyScreen::postmessage(KyObject *p_target, KyName *p_name, const char *p_first, const char *p_second) {
  KyParameter *t_parameters = nullptr;
  if (p_first != nullptr) {
    if (!KySeam<KyScreenServices>().newtextparameters(p_first, p_second, t_parameters)) return 0;
  }
  return queuemessage(p_target, p_name, gettime(), t_parameters);
}

void KyScreen::addtimer(KyObject *p_target, KyName *p_name, uint32_t p_milliseconds) {
  MessageLock t_lock(this);
  cancelmessages(p_target, p_name);
  insertmessage(p_target, p_name, gettime() + p_milliseconds / 1000.0, 0, nullptr);
}

void KyScreen::removemessage(uint32_t p_index, bool p_free) {
  MessageLock t_lock(this);
  if (p_index >= m_message_count) return;
  KyPendingMessage t_entry = m_messages[p_index];
  KyMemoryMove(&m_messages[p_index], &m_messages[p_index + 1],
               (m_message_count - p_index - 1) * sizeof(KyPendingMessage));
  m_message_count--;
  if (p_free) {
    KyOwnedParameters t_parameters(t_entry.parameters);
    KyNameRelease(t_entry.name);
  }
}

// Id 0 marks engine timers, which no script can name; cancelling it would
// silently stop a caret or an idle timer.
void KyScreen::cancelmessage(uint32_t p_id) {
  MessageLock t_lock(this);
  if (p_id == 0) return;
  for (uint32_t i = 0; i < m_message_count; i++) {
    if (m_messages[i].id == p_id) {
      removemessage(i, true);
      return;
    }
  }
}

void KyScreen::cancelmessages(KyObject *p_target, KyName *p_name) {
  MessageLock t_lock(this);
  for (uint32_t i = m_message_count; i-- > 0;) {
    if (m_messages[i].target != p_target) continue;
    if (p_name != nullptr && !KyNameIsEqualTo(m_messages[i].name, p_name, true)) continue;
    removemessage(i, true);
  }
}

uint32_t KyScreen::reschedulemessage(uint32_t p_index, double p_due) {
  MessageLock t_lock(this);
  if (p_index >= m_message_count) return p_index;
  KyPendingMessage t_entry = m_messages[p_index];
  t_entry.due = p_due;
  uint32_t t_index = p_index;
  while (t_index + 1 < m_message_count && m_messages[t_index + 1].due <= p_due) {
    m_messages[t_index] = m_messages[t_index + 1];
    t_index++;
  }
  m_messages[t_index] = t_entry;
  return t_index;
}

bool KyScreen::listmessages(KyEvalContext &r_context) {
  MessageLock t_lock(this);
  r_context.clear();
  char *t_number = nullptr;
  uint32_t t_capacity = 0;
  bool t_first = true;
  bool t_ok = true;
  for (uint32_t i = 0; t_ok && i < m_message_count; i++) {
    const KyPendingMessage &t_entry = m_messages[i];
    if (t_entry.id == 0) continue;
    uint32_t t_length =
        KyNumberFormat(t_number, t_capacity, t_entry.due, r_context.getnumberformatwidth(),
                       r_context.getnumberformattrailing(), r_context.getnumberformatforce());
    KyEvalContext t_long_id;
    t_ok = t_length != 0 && KySeam<KyScreenServices>().getlongid(t_entry.target, t_long_id) &&
           r_context.concatuint(t_entry.id, kKyConcatDelimiterLineFeed, t_first) &&
           r_context.concatchars(t_number, t_length, kKyConcatDelimiterComma, false) &&
           r_context.concatname(t_entry.name, kKyConcatDelimiterComma, false) &&
           r_context.concatslice(t_long_id.getstring(), kKyConcatDelimiterComma, false);
    t_first = false;
  }
  KyMemoryFree(t_number);
  if (!t_ok) r_context.clear();
  return t_ok;
}

// Takes the entry out before delivering it: the handler it runs may change
// the queue. Only one message per call, so a wait round stays short.
bool KyScreen::handlemessages(double &x_now, double &x_next, bool p_dispatch) {
  bool t_handled = false;
  entermessagelock();
  uint32_t t_taken = m_message_count;
  // Each entry is looked at once: an idle timer rescheduled to now (idleRate
  // 0) would otherwise come round again in the same walk for ever.
  uint32_t t_budget = m_message_count;
  uint32_t t_index = 0;
  while (t_budget > 0 && t_index < m_message_count && m_messages[t_index].due <= x_now) {
    t_budget--;
    if (p_dispatch) {
      t_taken = t_index;
      break;
    }
    if (m_messages[t_index].id != 0) {
      t_index++;
      continue;
    }
    if (KyNameIsEqualTo(m_messages[t_index].name, Kyname_idle, true)) {
      uint32_t t_new_index = reschedulemessage(t_index, x_now + Kyidlerate / 1000.0);
      if (t_new_index == t_index) t_index++;
      continue;
    }
    t_taken = t_index;
    break;
  }

  bool t_deliver = t_taken < m_message_count;
  KyPendingMessage t_entry = {};
  if (t_deliver) {
    t_entry = m_messages[t_taken];
    removemessage(t_taken, false);
  }
  leavemessagelock();

  if (t_deliver) {
    KyOwnedParameters t_parameters(t_entry.parameters);
    // The message starts with clean per-event settings, and the code it
    // interrupted gets its own back.
    KyLockState t_locks;
    KySaveLocks(t_locks);
    KyResetLocks(false);
    KySeam<KyScreenServices>().deliver(t_entry.target, t_entry.name, t_entry.parameters);
    KyRestoreLocks(t_locks);
    t_parameters.reset();
    KyNameRelease(t_entry.name);
    x_now = gettime();
    t_handled = true;
  }

  if (!m_moving_objects.empty()) handlemoves(x_now, x_next);

  double t_socket_next = KySeam<KyScreenServices>().checksockettimeouts(x_now);
  if (t_socket_next < x_next) x_next = t_socket_next;

  entermessagelock();
  if (m_message_count > 0 && (p_dispatch || m_messages[0].id == 0) && m_messages[0].due < x_next)
    x_next = m_messages[0].due;
  leavemessagelock();

  return t_handled;
}

// Moving objects.

KyMovingObject::KyMovingObject()
    : object(nullptr),
      last_index(0),
      current_segment(0),
      target_x(0),
      target_y(0),
      dx(0.0),
      dy(0.0),
      start_time(0.0),
      duration(0.0),
      speed(0.0),
      waiting(false) {}

static double SegmentLength(const KyPoint *p_points, uint32_t p_segment) {
  double t_dx = static_cast<double>(p_points[p_segment + 1].x) - p_points[p_segment].x;
  double t_dy = static_cast<double>(p_points[p_segment + 1].y) - p_points[p_segment].y;
  return std::sqrt(t_dx * t_dx + t_dy * t_dy);
}

// A path of zero length runs at speed 0; its segments take no time rather
// than 0 / 0.
static double SegmentDuration(const KyMovingObject *p_move, uint32_t p_segment) {
  if (p_move->speed <= 0.0) return 0.0;
  return SegmentLength(p_move->points.get(), p_segment) / p_move->speed;
}

// Where the object's origin goes for its centre to be on the point.
static void CentredOrigin(KyObject *p_object, int32_t p_x, int32_t p_y, int16_t &r_x, int16_t &r_y) {
  KyRectangle t_rect = KySeam<KyScreenServices>().getrect(p_object);
  r_x = static_cast<int16_t>(p_x - t_rect.width / 2);
  r_y = static_cast<int16_t>(p_y - t_rect.height / 2);
}

// Moves the object's origin there unless it is there; answers whether it moved.
static bool MoveObjectTo(KyObject *p_object, int16_t p_x, int16_t p_y) {
  KyRectangle t_rect = KySeam<KyScreenServices>().getrect(p_object);
  if (t_rect.x == p_x && t_rect.y == p_y) return false;
  t_rect.x = p_x;
  t_rect.y = p_y;
  KySeam<KyScreenServices>().setrect(p_object, t_rect);
  return true;
}

// Sets the direction and the target of the current segment; a path of one
// point has none and stays on it.
static void StartSegment(KyMovingObject *p_move) {
  const KyPoint *t_points = p_move->points.get();
  uint32_t t_from = p_move->current_segment;
  uint32_t t_to = t_from < p_move->last_index ? t_from + 1 : t_from;
  p_move->dx = static_cast<double>(t_points[t_to].x) - t_points[t_from].x;
  p_move->dy = static_cast<double>(t_points[t_to].y) - t_points[t_from].y;
  CentredOrigin(p_move->object, t_points[t_to].x, t_points[t_to].y, p_move->target_x, p_move->target_y);
}

KyMovingObject *KyScreen::findmove(KyObject *p_object) {
  for (KyMovingObject *t_move : m_moving_objects)
    if (t_move->object == p_object) return t_move;
  return nullptr;
}

void KyScreen::addmove(KyObject *p_object, KyPoint *p_points, uint16_t p_count, double &x_duration,
                       bool p_waiting) {
  KyOwnedBlock<KyPoint[]> t_points(p_points);
  KyMovingObject *t_old = findmove(p_object);
  if (t_old != nullptr) m_moving_objects.destroy(t_old);
  if (p_count == 0 || p_points == nullptr) {
    x_duration = 0.0;
    return;
  }
  std::unique_ptr<KyMovingObject> t_move = KyMakeOwned<KyMovingObject>();
  if (t_move == nullptr) return;
  t_move->object = p_object;
  t_move->points = std::move(t_points);
  // With one point there is no segment: the path has length 0 and the move
  // ends at once where it started.
  t_move->last_index = static_cast<uint16_t>(p_count - 1);
  t_move->current_segment = 0;
  t_move->waiting = p_waiting;

  double t_length = 0.0;
  for (uint32_t i = 0; i + 1 < p_count; i++) t_length += SegmentLength(p_points, i);

  if (x_duration != 0.0) {
    t_move->speed = t_length / x_duration;
  } else {
    t_move->speed = Kymovespeed != 0 ? static_cast<double>(Kymovespeed) : 1.0;
    x_duration = t_length / t_move->speed;
  }
  StartSegment(t_move.get());
  t_move->duration = p_count > 1 ? SegmentDuration(t_move.get(), 0) : 0.0;

  int16_t t_x, t_y;
  CentredOrigin(p_object, p_points[0].x, p_points[0].y, t_x, t_y);
  MoveObjectTo(p_object, t_x, t_y);

  t_move->start_time = m_lock_moves ? m_lock_time : gettime();
  m_moving_objects.append(std::move(t_move));
}

void KyScreen::handlemoves(double p_now, double &x_next) {
  if (m_lock_moves || m_moving_objects.empty()) return;
  // Never later than the wait was going to wake anyway.
  double t_sync = p_now + Kysyncrate / 1000.0;
  if (t_sync < x_next) x_next = t_sync;

  bool t_moved = false;
  KyRing<KyMovingObject> t_finished;
  uint32_t t_count = m_moving_objects.count();

  KyMovingObject *t_move = m_moving_objects.head();
  for (uint32_t n = 0; n < t_count; n++) {
    KyMovingObject *t_next = t_move->nextmove();
    double t_end = t_move->start_time + t_move->duration;
    bool t_done = !(p_now < t_end) || t_move->duration <= 0.0;
    int16_t t_x, t_y;
    if (!t_done) {
      double t_fraction = (p_now - t_move->start_time) / t_move->duration;
      const KyPoint &t_from = t_move->points[t_move->current_segment];
      CentredOrigin(t_move->object, static_cast<int32_t>(t_from.x + t_move->dx * t_fraction),
                    static_cast<int32_t>(t_from.y + t_move->dy * t_fraction), t_x, t_y);
    } else {
      t_x = t_move->target_x;
      t_y = t_move->target_y;
    }
    if (MoveObjectTo(t_move->object, t_x, t_y)) t_moved = true;

    if (t_done && t_move->current_segment + 1 < t_move->last_index) {
      // A late round skips whole segments: the overshoot is spent segment by
      // segment, and what is left of the last one reached still runs.
      double t_overshoot = p_now - t_end;
      do {
        t_move->current_segment++;
        t_overshoot -= SegmentDuration(t_move, t_move->current_segment);
      } while (t_overshoot > 0.0 && t_move->current_segment + 1 < t_move->last_index);
      StartSegment(t_move);
      t_move->duration = -t_overshoot;
      t_move->start_time = p_now;
    } else if (t_done) {
      t_finished.append(m_moving_objects.take(t_move));
    }
    t_move = t_next;
  }

  if (t_moved) KyScreenUpdateIfNeeded();

  // Tell the objects last: a "moveStopped" handler may start, stop or delete
  // any move, the ring is complete again by now.
  while (!t_finished.empty()) {
    std::unique_ptr<KyMovingObject> t_done = t_finished.take(t_finished.head());
    if (!t_done->waiting) {
      if (!Kylockmessages)
        KySeam<KyScreenServices>().send(t_done->object, Kyname_moveStopped, nullptr);
      else
        queuemessage(t_done->object, Kyname_moveStopped, p_now, nullptr);
    }
  }
}

void KyScreen::stopmove(KyObject *p_object, bool p_finish) {
  KyMovingObject *t_found = findmove(p_object);
  if (t_found == nullptr) return;
  std::unique_ptr<KyMovingObject> t_move = m_moving_objects.take(t_found);
  if (p_finish) {
    const KyPoint &t_last = t_move->points[t_move->last_index];
    int16_t t_x, t_y;
    CentredOrigin(p_object, t_last.x, t_last.y, t_x, t_y);
    MoveObjectTo(p_object, t_x, t_y);
  }
}

// Only a change counts: setting the flag twice must not forget how long the
// moves have been paused.
void KyScreen::setlockmoves(bool p_flag) {
  if (p_flag == m_lock_moves) return;
  double t_now = gettime();
  if (p_flag) {
    m_lock_time = t_now;
  } else {
    double t_paused = t_now - m_lock_time;
    for (KyMovingObject *t_move : m_moving_objects) t_move->start_time += t_paused;
  }
  m_lock_moves = p_flag;
}

bool KyScreen::listmoves(KyEvalContext &r_context) {
  r_context.clear();
  bool t_first = true;
  for (KyMovingObject *t_move : m_moving_objects) {
    KyEvalContext t_long_id;
    if (!KySeam<KyScreenServices>().getlongid(t_move->object, t_long_id) ||
        !r_context.concatslice(t_long_id.getstring(), kKyConcatDelimiterLineFeed, t_first)) {
      r_context.clear();
      return false;
    }
    t_first = false;
  }
  return true;
}

// Signals.

static volatile sig_atomic_t s_signal_pipe_read = -1;
static volatile sig_atomic_t s_signal_pipe_write = -1;
// Set by the handler before it writes to the pipe, cleared before the pipe
// is drained: a signal between the two leaves it set for the next wait.
static volatile sig_atomic_t s_signal_wake_pending = 0;

static bool TakeSignal(uint32_t p_kind) {
  uint16_t t_count = Kysignalcounts[p_kind].load();
  while (t_count != 0 && !Kysignalcounts[p_kind].compare_exchange_weak(t_count, t_count - 1)) {
  }
  return t_count != 0;
}

bool KyScreen::handlesignals() {
  static const char *const s_parameters[2] = {"1", "2"};
  bool t_sent = false;
  for (uint32_t t_kind = 0; t_kind < 2; t_kind++) {
    while (TakeSignal(t_kind)) {
      KyObject *t_card = KySeam<KyScreenServices>().getdefaultcard();
      if (t_card != nullptr) {
        KySeam<KyScreenServices>().send(t_card, Kyname_signal, s_parameters[t_kind]);
        t_sent = true;
      }
    }
  }
  return t_sent;
}

// Saturates rather than wrapping to 0, which would lose every signal counted.
void KySignalRaise(uint32_t p_kind) {
  if (p_kind > 1) return;
  int t_errno = errno;
  uint16_t t_count = Kysignalcounts[p_kind].load();
  while (t_count != UINT16_MAX && !Kysignalcounts[p_kind].compare_exchange_weak(t_count, t_count + 1)) {
  }
  s_signal_wake_pending = 1;
  int t_descriptor = s_signal_pipe_write;
  if (t_descriptor >= 0) {
    char t_byte = 1;
    // A full pipe is already readable; nothing is lost.
    ssize_t t_written = write(t_descriptor, &t_byte, 1);
    (void)t_written;
  }
  errno = t_errno;
}

static void HandleSignal(int p_signal) { KySignalRaise(p_signal == SIGUSR1 ? 0 : 1); }

bool KySignalsInstall() {
  if (s_signal_pipe_read < 0) {
    int t_pipe[2];
    if (pipe2(t_pipe, O_NONBLOCK | O_CLOEXEC) != 0) return false;
    s_signal_pipe_read = t_pipe[0];
    s_signal_pipe_write = t_pipe[1];
  }
  struct sigaction t_action;
  t_action.sa_handler = HandleSignal;
  sigemptyset(&t_action.sa_mask);
  t_action.sa_flags = SA_RESTART;
  return sigaction(SIGUSR1, &t_action, nullptr) == 0 && sigaction(SIGUSR2, &t_action, nullptr) == 0;
}

void KySignalsRemove() {
  struct sigaction t_action;
  t_action.sa_handler = SIG_DFL;
  sigemptyset(&t_action.sa_mask);
  t_action.sa_flags = 0;
  sigaction(SIGUSR1, &t_action, nullptr);
  sigaction(SIGUSR2, &t_action, nullptr);
  int t_read = s_signal_pipe_read;
  int t_write = s_signal_pipe_write;
  s_signal_pipe_write = -1;
  s_signal_pipe_read = -1;
  if (t_write >= 0) close(t_write);
  if (t_read >= 0) close(t_read);
}

int KySignalsGetWakeDescriptor() { return s_signal_pipe_read; }

bool KySignalsWakePending() { return s_signal_wake_pending != 0; }

void KySignalsClearWake() {
  s_signal_wake_pending = 0;
  int t_descriptor = s_signal_pipe_read;
  if (t_descriptor < 0) return;
  char t_bytes[64];
  while (read(t_descriptor, t_bytes, sizeof(t_bytes)) > 0) {
  }
}
