// The cross-thread notification queue.
//
// Invariants kept here:
// - Every global below is read and written under s_lock, except that the
//   main thread, which alone makes and closes the wake event, may read
//   s_wake_event without it.
// - The queue is open (accepts posts) exactly while initialised; finalize
//   closes it before it empties the queues, so nothing is queued behind it.
// - A record with a wait node belongs to its blocked poster: whoever takes
//   it off a queue sets its outcome, signals the node's event and touches it
//   no more. The poster then frees the record and keeps or frees the node.
// - A dispatch clears the wake event once, under the lock, before it looks
//   at either queue: every record queued before that is drained by it, and
//   every post after it sets the event again.
#include "core/notify.h"

#include "core/memory.h"
#include "platform/host/sync.h"

namespace {

struct WaitNode {
  WaitNode *next;
  KyHostEvent *event;
};

struct NotifyRecord {
  NotifyRecord *next;
  bool with_cancelled_flag;
  KyNotifyCallback callback;
  void *state;
  WaitNode *wait;
  // Written by whoever took the record off its queue, for a blocked poster.
  bool cancelled;
};

struct RecordList {
  NotifyRecord *head;
  NotifyRecord *tail;
};

KyHostCriticalSection s_lock = KY_HOST_CRITICAL_SECTION_STATIC;
bool s_initialised;
bool s_stopping;
KyHostWakeEvent *s_wake_event;
// Whether the event may be set: a dispatch with nothing posted since the
// last one then clears nothing, with no call to the system.
bool s_wake_set;
bool s_has_main_thread;
KyHostThreadId s_main_thread;
RecordList s_queues[2];
WaitNode *s_free_wait_nodes;

class Locked {
 public:
  Locked() { KyHostCriticalSectionEnter(s_lock); }
  ~Locked() { KyHostCriticalSectionLeave(s_lock); }
  Locked(const Locked &) = delete;
  Locked &operator=(const Locked &) = delete;
};

RecordList &QueueOf(bool p_safe) { return s_queues[p_safe ? kKyNotifyQueueSafe : kKyNotifyQueueNormal]; }

void Append(RecordList &x_list, NotifyRecord *p_record) {
  p_record->next = nullptr;
  if (x_list.tail != nullptr)
    x_list.tail->next = p_record;
  else
    x_list.head = p_record;
  x_list.tail = p_record;
}

NotifyRecord *TakeHead(RecordList &x_list) {
  NotifyRecord *t_record = x_list.head;
  if (t_record == nullptr) return nullptr;
  x_list.head = t_record->next;
  if (x_list.head == nullptr) x_list.tail = nullptr;
  t_record->next = nullptr;
  return t_record;
}

void Call(NotifyRecord *p_record, bool p_cancelled) {
  if (p_record->with_cancelled_flag)
    reinterpret_cast<KyNotifyCancellableCallback>(reinterpret_cast<void (*)()>(p_record->callback))(
        p_record->state, p_cancelled);
  else
    p_record->callback(p_record->state);
}

// The record leaves the caller's hands here.
void Finish(NotifyRecord *p_record, bool p_cancelled) {
  if (p_record->wait == nullptr) {
    KyMemoryFree(p_record);
    return;
  }
  KyHostEvent *t_event = p_record->wait->event;
  p_record->cancelled = p_cancelled;
  KyHostEventSet(t_event);
}

bool IsOpen() { return s_initialised && !s_stopping; }

// Under the lock.
void SetWakeEvent() {
  if (s_wake_event == nullptr) return;
  KyHostWakeEventSet(s_wake_event);
  s_wake_set = true;
}

// Under the lock.
bool TakeWaitNode(WaitNode *&r_node) {
  if (s_free_wait_nodes != nullptr) {
    r_node = s_free_wait_nodes;
    s_free_wait_nodes = r_node->next;
    r_node->next = nullptr;
    return true;
  }
  WaitNode *t_block;
  if (!KyMemoryNew(sizeof(WaitNode), t_block)) return false;
  KyOwnedBlock<WaitNode> t_node(t_block);
  if (!KyHostEventCreate(false, false, t_node->event)) return false;
  r_node = t_node.release();
  return true;
}

void FreeWaitNode(WaitNode *p_node) {
  KyHostEventClose(p_node->event);
  KyMemoryFree(p_node);
}

}  // namespace

bool KyNotifyInitialize() {
  Locked t_locked;
  if (s_initialised) return true;
  KyHostWakeEvent *t_wake_event;
  if (!KyHostWakeEventCreate(t_wake_event)) return false;
  s_stopping = false;
  s_wake_event = t_wake_event;
  s_wake_set = false;
  s_main_thread = KyHostThreadCurrentId();
  s_has_main_thread = true;
  s_initialised = true;
  return true;
}

void KyNotifyFinalize() {
  RecordList t_pending[2];
  WaitNode *t_free_nodes;
  KyHostWakeEvent *t_wake_event;
  {
    Locked t_locked;
    if (!s_initialised) return;
    s_stopping = true;
    s_initialised = false;
    t_pending[0] = s_queues[0];
    t_pending[1] = s_queues[1];
    s_queues[0] = RecordList{nullptr, nullptr};
    s_queues[1] = RecordList{nullptr, nullptr};
    t_free_nodes = s_free_wait_nodes;
    s_free_wait_nodes = nullptr;
    t_wake_event = s_wake_event;
    s_wake_event = nullptr;
  }

  // Outside the lock, so a cancelled callback may post (and be refused).
  for (RecordList &t_list : t_pending) {
    while (NotifyRecord *t_record = TakeHead(t_list)) {
      if (t_record->with_cancelled_flag) Call(t_record, true);
      Finish(t_record, true);
    }
  }
  while (t_free_nodes != nullptr) {
    WaitNode *t_next = t_free_nodes->next;
    FreeWaitNode(t_free_nodes);
    t_free_nodes = t_next;
  }
  KyHostWakeEventClose(t_wake_event);
}

bool KyNotifyIsMainThread() {
  Locked t_locked;
  return s_has_main_thread && KyHostThreadIdsEqual(KyHostThreadCurrentId(), s_main_thread);
}

void KyNotifyWake() {
  Locked t_locked;
  SetWakeEvent();
}

bool KyNotifyPush(KyNotifyCallback p_callback, void *p_state, bool p_blocking, bool p_safe,
                  bool p_with_cancelled_flag) {
  if (p_blocking) {
    bool t_open, t_on_main_thread;
    {
      Locked t_locked;
      t_open = IsOpen();
      t_on_main_thread = s_has_main_thread && KyHostThreadIdsEqual(KyHostThreadCurrentId(), s_main_thread);
    }
    if (!t_open) return false;
    if (t_on_main_thread) {
      if (p_safe) return false;
      NotifyRecord t_record = {nullptr, p_with_cancelled_flag, p_callback, p_state, nullptr, false};
      Call(&t_record, false);
      return true;
    }
  }

  NotifyRecord *t_block;
  if (!KyMemoryNew(sizeof(NotifyRecord), t_block)) return false;
  // A queued record that nobody waits for is the queue's to free; a blocking
  // poster keeps its record and frees it once woken.
  KyOwnedBlock<NotifyRecord> t_record(t_block);
  t_record->with_cancelled_flag = p_with_cancelled_flag;
  t_record->callback = p_callback;
  t_record->state = p_state;

  bool t_queued = false;
  {
    Locked t_locked;
    if (IsOpen() && (!p_blocking || TakeWaitNode(t_record->wait))) {
      Append(QueueOf(p_safe), p_blocking ? t_record.get() : t_record.release());
      SetWakeEvent();
      t_queued = true;
    }
  }

  if (!t_queued) return false;
  if (!p_blocking) return true;

  WaitNode *t_node = t_record->wait;
  KyHostEventWait(t_node->event);
  bool t_ran = !t_record->cancelled;
  {
    Locked t_locked;
    if (IsOpen()) {
      t_node->next = s_free_wait_nodes;
      s_free_wait_nodes = t_node;
      t_node = nullptr;
    }
  }
  // The queue shut down while this poster waited; its free list is gone.
  if (t_node != nullptr) FreeWaitNode(t_node);
  return t_ran;
}

namespace {

// Under the lock. Clearing once before a drain, rather than before each
// record, keeps the wake of a post to the other queue: that record may land
// after the other queue was drained, and clearing the event then would leave
// it queued with nothing to wake the wait for it.
void ClearWakeEvent() {
  if (s_wake_event != nullptr && s_wake_set) KyHostWakeEventReset(s_wake_event);
  s_wake_set = false;
}

bool DrainQueue(RecordList &x_queue) {
  bool t_ran = false;
  for (;;) {
    NotifyRecord *t_record;
    {
      Locked t_locked;
      t_record = TakeHead(x_queue);
    }
    if (t_record == nullptr) break;
    Call(t_record, false);
    Finish(t_record, false);
    t_ran = true;
  }
  return t_ran;
}

}  // namespace

bool KyNotifyDispatchQueue(KyNotifyQueue p_queue) {
  {
    Locked t_locked;
    ClearWakeEvent();
  }
  return DrainQueue(s_queues[p_queue]);
}

bool KyNotifyDispatch(bool p_safe_allowed) {
  {
    Locked t_locked;
    ClearWakeEvent();
  }
  bool t_ran = DrainQueue(s_queues[kKyNotifyQueueNormal]);
  if (p_safe_allowed && DrainQueue(s_queues[kKyNotifyQueueSafe])) t_ran = true;
  return t_ran;
}

int KyNotifyGetWakeDescriptor() {
  Locked t_locked;
  return s_wake_event != nullptr ? KyHostWakeEventGetDescriptor(s_wake_event) : -1;
}

void KyNotifyClearWake() {
  Locked t_locked;
  ClearWakeEvent();
}

bool KyNotifyWaitForWake(int p_milliseconds) {
  KyHostWakeEvent *t_wake_event;
  {
    Locked t_locked;
    t_wake_event = s_wake_event;
  }
  // The main thread alone closes the event, so it stays valid for this wait.
  if (t_wake_event == nullptr) return false;
  return KyHostWakeEventWait(t_wake_event, p_milliseconds);
}
