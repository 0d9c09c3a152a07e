// The selections: ownership, serving, reading and INCR. The rules are
// stated in clipboard.h.
#include "platform/windows/clipboard.h"

#include <X11/Xatom.h>
#include <poll.h>
#include <time.h>

#include <cstdio>

#include "core/memory.h"
#include "platform/windows/clipboard_formats.h"
#include "platform/windows/windows_screen.h"

namespace {

// Limit for one wait, not for a whole transfer: Convert starts it again for the reply and for each
// INCR notice, so a slow owner that keeps sending isn't cut off after five seconds in all.
const double kWaitSeconds = 5.0;
// Room kept in a request for everything but the data.
const long kRequestOverhead = 256;
// Upper bound for Transfer::chunk. Data longer than the chunk goes out by INCR even where the
// server would take a larger request.
const uint32_t kChunkLimit = 256 * 1024;
// What one foreign owner may hand us in all; an owner that goes on past it
// is cut off rather than let fill the memory.
const size_t kReadLimit = size_t{1} << 30;

// Our side of one selection. While owned is set, held carries a reference of its own, which
// ReleaseOwned gives back. The flag is only our belief: another client may have taken the
// selection with its SelectionClear still unread, so KyX11SelectionOwns asks the server.
struct Owned {
  KyPasteboard *held;
  // Server time the selection was taken with. Requests stamped earlier are refused, TIMESTAMP
  // answers with it, and it is passed again when the selection is given up.
  Time time;
  bool owned;
};

// An INCR send in progress: the next chunk goes when the requestor deletes
// the property.
struct IncrSend {
  Window requestor;
  Atom property;
  Atom type;
  // A reference owned by the send, released by DropFinishedSends.
  KySharedData *data;
  // Bytes already written. It equals the data's length once all is out, and the next chunk is then
  // the empty one that ends the send.
  uint32_t offset;
  // Set instead of removing the send at once, so that pointers and indexes into the array hold
  // until DropFinishedSends packs it.
  bool done;
};

// All the state of the selections, one per process. It is made by KyWindowsTransferOpen and freed
// by KyWindowsTransferClose.
struct Transfer {
  KyWindowsScreen *screen;
  Display *display;
  Window window;
  KyX11TargetAtoms targets;
  Atom selections[kKyX11SelectionCount];
  Atom targets_atom;
  Atom timestamp;
  Atom incr;
  Atom save_targets;
  Atom clipboard_manager;
  // The property on our window that receives replies. Convert uses the same one for all its
  // requests, which is why it clears it and its old notices first.
  Atom property;
  Atom time_property;
  Owned owned[kKyX11SelectionCount];
  // Sends in progress, the first send_count of send_capacity slots. StartIncr may move the block
  // and DropFinishedSends shifts its entries, so an IncrSend pointer must not be kept across
  // either.
  KyOwnedBlock<IncrSend[]> sends;
  uint32_t send_count;
  size_t send_capacity;
  // The most data bytes put into one property write, worked out from the server's request limit
  // when the transfer opens.
  uint32_t chunk;
};

// Null while closed. Most helpers in this namespace use it unchecked, so the entry points test it
// before calling them.
Transfer *s_transfer = nullptr;

// Monotonic, so setting the system clock neither shortens nor stretches a wait.
double Now() {
  timespec t_now;
  clock_gettime(CLOCK_MONOTONIC, &t_now);
  return static_cast<double>(t_now.tv_sec) + static_cast<double>(t_now.tv_nsec) / 1e9;
}

int SelectionIndex(Atom p_atom) {
  for (uint32_t i = 0; i < kKyX11SelectionCount; i++)
    if (s_transfer->selections[i] == p_atom) return static_cast<int>(i);
  return -1;
}

// Only drops our side: the server isn't told, and time stays as it was.
void ReleaseOwned(Owned &x_owned) {
  KyPasteboardRelease(x_owned.held);
  x_owned.held = nullptr;
  x_owned.owned = false;
}

// ---------------------------------------------------------------------------
// Serving

IncrSend *FindSend(Window p_requestor, Atom p_property) {
  for (uint32_t i = 0; i < s_transfer->send_count; i++) {
    IncrSend &t_send = s_transfer->sends[i];
    if (!t_send.done && t_send.requestor == p_requestor && t_send.property == p_property) return &t_send;
  }
  return nullptr;
}

// Packs the unfinished sends to the front in their order and releases the data of the finished
// ones. With sends A, B (done), C it leaves A, C and a count of 2.
void DropFinishedSends() {
  uint32_t t_kept = 0;
  for (uint32_t i = 0; i < s_transfer->send_count; i++) {
    IncrSend &t_send = s_transfer->sends[i];
    if (t_send.done) {
      KySharedDataRelease(t_send.data);
      continue;
    }
    s_transfer->sends[t_kept++] = t_send;
  }
  s_transfer->send_count = t_kept;
}

// Announces a long transfer and records it; no data goes out here. The requestor deletes the
// announcement when it is ready, and that deletion brings HandleServiceEvent to ContinueIncr for
// the first chunk.
bool StartIncr(Window p_requestor, Atom p_property, Atom p_type, KySharedData *p_data) {
  size_t t_capacity = s_transfer->send_capacity;
  if (s_transfer->send_count == t_capacity) {
    // Room grows by four sends at a time, 0 to 4 to 8. The resize works on local copies, and the
    // members take the new block and capacity only after it has succeeded.
    IncrSend *t_sends = s_transfer->sends.get();
    if (!KyMemoryResizeArray(t_capacity + 4, t_sends, t_capacity)) return false;
    // The resize freed the old block.
    (void)s_transfer->sends.release();
    s_transfer->sends.reset(t_sends);
    s_transfer->send_capacity = t_capacity;
  }
  Display *t_display = s_transfer->display;
  // Deletions on another client's window reach us only if we select for them, and this must come
  // before the announcement or a quick deletion would be missed. Our own window has the mask from
  // its creation.
  if (p_requestor != s_transfer->window) XSelectInput(t_display, p_requestor, PropertyChangeMask);
  // The announcement's value is the size in bytes. Xlib takes format 32 data as an array of longs,
  // whatever the width of a long.
  long t_size = static_cast<long>(p_data->length);
  XChangeProperty(t_display, p_requestor, p_property, s_transfer->incr, 32, PropModeReplace,
                  reinterpret_cast<unsigned char *>(&t_size), 1);
  // The send keeps its own reference because WriteTarget releases the data as soon as WriteData
  // returns.
  s_transfer->sends[s_transfer->send_count++] =
      IncrSend{p_requestor, p_property, p_type, KySharedDataRetain(p_data), 0, false};
  return true;
}

// Writes the next chunk, once per deletion by the requestor. With 600000 bytes and a chunk of
// 262144 the writes are 262144, 262144, 75712 and 0 bytes; the empty one tells the requestor that
// the data is complete and marks the send done.
void ContinueIncr(IncrSend &x_send) {
  Display *t_display = s_transfer->display;
  uint32_t t_left = x_send.data->length - x_send.offset;
  uint32_t t_chunk = t_left < s_transfer->chunk ? t_left : s_transfer->chunk;
  XChangeProperty(t_display, x_send.requestor, x_send.property, x_send.type, 8, PropModeReplace,
                  reinterpret_cast<unsigned char *>(x_send.data->bytes + x_send.offset), static_cast<int>(t_chunk));
  x_send.offset += t_chunk;
  // The zero-length chunk ends the send.
  if (t_chunk == 0) {
    x_send.done = true;
    // Our own window is left out: clearing its mask would stop the property notices that Convert
    // and ServerTime wait for.
    if (x_send.requestor != s_transfer->window) XSelectInput(t_display, x_send.requestor, NoEventMask);
  }
  XFlush(t_display);
}

// Data of exactly the chunk size still goes in one write; one byte more makes it an INCR send.
// True means written or announced, not yet received.
bool WriteData(Window p_requestor, Atom p_property, Atom p_type, KySharedData *p_data) {
  if (p_data->length > s_transfer->chunk) return StartIncr(p_requestor, p_property, p_type, p_data);
  XChangeProperty(s_transfer->display, p_requestor, p_property, p_type, 8, PropModeReplace,
                  reinterpret_cast<unsigned char *>(p_data->bytes), static_cast<int>(p_data->length));
  return true;
}

bool WriteTargets(KyPasteboard *p_pasteboard, Window p_requestor, Atom p_property) {
  // Two slots for TARGETS and TIMESTAMP, which are answered for any board, and the rest for what
  // the board's items can be rendered as.
  Atom t_atoms[2 + 2 * kKyX11TargetCount];
  uint32_t t_count = 0;
  t_atoms[t_count++] = s_transfer->targets_atom;
  t_atoms[t_count++] = s_transfer->timestamp;
  t_count += KyX11PasteboardTargets(p_pasteboard, t_atoms + t_count, 2 * kKyX11TargetCount);
  XChangeProperty(s_transfer->display, p_requestor, p_property, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char *>(t_atoms), static_cast<int>(t_count));
  return true;
}

// The first item offering the target renders it.
bool WriteTarget(KyPasteboard *p_pasteboard, const Owned &p_owned, Window p_requestor, Atom p_property,
                 Atom p_target) {
  // These two are answered from our own state and need no item of the board.
  if (p_target == s_transfer->targets_atom) return WriteTargets(p_pasteboard, p_requestor, p_property);
  if (p_target == s_transfer->timestamp) {
    long t_time = static_cast<long>(p_owned.time);
    XChangeProperty(s_transfer->display, p_requestor, p_property, XA_INTEGER, 32, PropModeReplace,
                    reinterpret_cast<unsigned char *>(&t_time), 1);
    return true;
  }
  KyX11Target t_target = KyX11TargetOf(s_transfer->targets, p_target);
  if (t_target == kKyX11TargetCount) return false;
  const KyTransferType *t_types;
  uint32_t t_count;
  if (!p_pasteboard->query(t_types, t_count)) return false;
  for (uint32_t i = 0; i < t_count; i++) {
    KySharedData *t_item = nullptr;
    if (!p_pasteboard->fetch(t_types[i], t_item)) continue;
    KyX11Target t_offered[kKyX11TargetCount];
    uint32_t t_offered_count = KyX11TargetsForItem(t_types[i], t_item, t_offered);
    bool t_offers = false;
    for (uint32_t k = 0; k < t_offered_count; k++) t_offers = t_offers || t_offered[k] == t_target;
    // Rendering comes before the item is released, as it reads the item. An item that doesn't
    // offer the target is passed over, but once one offers it a failed rendering refuses the
    // request without trying later items.
    KySharedData *t_data = t_offers ? KyX11RenderTarget(t_types[i], t_item, t_target) : nullptr;
    KySharedDataRelease(t_item);
    if (!t_offers) continue;
    if (t_data == nullptr) return false;
    // Text is labelled STRING whichever atom was asked for; other targets are labelled with the
    // requested atom itself.
    Atom t_type = t_target == kKyX11TargetText ? XA_STRING : p_target;
    bool t_written = WriteData(p_requestor, p_property, t_type, t_data);
    KySharedDataRelease(t_data);
    return t_written;
  }
  return false;
}

// Answers one request. The requestor gets a notice in every case, as it would otherwise wait for
// nothing: property None in it means refused, and a property name means the data or the INCR
// announcement is there. The property is therefore written before the notice is sent.
void ServeRequest(XSelectionRequestEvent &p_request) {
  XSelectionEvent t_notify = {};
  t_notify.type = SelectionNotify;
  t_notify.display = p_request.display;
  t_notify.requestor = p_request.requestor;
  t_notify.selection = p_request.selection;
  t_notify.target = p_request.target;
  t_notify.time = p_request.time;
  t_notify.property = None;
  // Obsolete clients name no property: the target stands for it.
  Atom t_property = p_request.property != None ? p_request.property : p_request.target;
  int t_index = SelectionIndex(p_request.selection);
  if (t_index >= 0) {
    const Owned &t_owned = s_transfer->owned[t_index];
    // A request stamped before we took the selection was meant for the previous owner. With
    // ownership since 5000, a request at 4990 is refused and one at 5000 served; CurrentTime
    // carries no stamp and passes.
    bool t_in_time = p_request.time == CurrentTime || p_request.time >= t_owned.time;
    if (t_owned.owned && t_owned.held != nullptr && t_in_time &&
        WriteTarget(t_owned.held, t_owned, p_request.requestor, t_property, p_request.target))
      t_notify.property = t_property;
  }
  XSendEvent(s_transfer->display, p_request.requestor, False, NoEventMask, reinterpret_cast<XEvent *>(&t_notify));
  XFlush(s_transfer->display);
}

// Selection requests for our window and property deletions that move an
// INCR send on.
Bool IsServiceEvent(Display *, XEvent *p_event, XPointer) {
  // Xlib runs this from inside XCheckIfEvent, where a predicate must not call Xlib again, so it
  // only compares fields and looks through our own sends.
  if (s_transfer == nullptr) return False;
  if (p_event->type == SelectionRequest) return p_event->xselectionrequest.owner == s_transfer->window;
  if (p_event->type == PropertyNotify && p_event->xproperty.state == PropertyDelete)
    return FindSend(p_event->xproperty.window, p_event->xproperty.atom) != nullptr;
  return False;
}

void HandleServiceEvent(XEvent &p_event) {
  if (p_event.type == SelectionRequest) {
    ServeRequest(p_event.xselectionrequest);
    return;
  }
  // Looked up again because the predicate only reports that a send exists. Finished sends are
  // dropped after ContinueIncr, when the pointer is no longer needed.
  IncrSend *t_send = FindSend(p_event.xproperty.window, p_event.xproperty.atom);
  if (t_send != nullptr) ContinueIncr(*t_send);
  DropFinishedSends();
}

// ---------------------------------------------------------------------------
// Waiting and reading

struct Wanted {
  int type;
  Window window;
  Atom atom;
};

// Only new values count for a property: our own deletions, made while reading, raise notices too
// and would otherwise pass for fresh chunks.
Bool IsWanted(Display *, XEvent *p_event, XPointer p_wanted) {
  const Wanted *t_wanted = reinterpret_cast<const Wanted *>(p_wanted);
  if (p_event->type != t_wanted->type) return False;
  if (p_event->type == SelectionNotify)
    return p_event->xselection.requestor == t_wanted->window && p_event->xselection.selection == t_wanted->atom;
  if (p_event->type == PropertyNotify)
    return p_event->xproperty.window == t_wanted->window && p_event->xproperty.atom == t_wanted->atom &&
           p_event->xproperty.state == PropertyNewValue;
  return False;
}

// Waits for the wanted event, serving requests meanwhile; false after the
// limit without it.
bool WaitFor(const Wanted &p_wanted, XEvent &r_event, double p_seconds) {
  // Serving comes first in each round, since the awaited reply may depend on it: when we own the
  // selection we are reading, the request we have to answer is our own. Other events stay in
  // Xlib's queue for the event pump. The queue is checked before the time, so an event that has
  // already arrived is found even at the deadline.
  Display *t_display = s_transfer->display;
  double t_end = Now() + p_seconds;
  for (;;) {
    XEvent t_event;
    while (XCheckIfEvent(t_display, &t_event, IsServiceEvent, nullptr)) HandleServiceEvent(t_event);
    if (XCheckIfEvent(t_display, &r_event, IsWanted, reinterpret_cast<XPointer>(const_cast<Wanted *>(&p_wanted))))
      return true;
    double t_left = t_end - Now();
    if (t_left <= 0) return false;
    pollfd t_poll = {ConnectionNumber(t_display), POLLIN, 0};
    // Sleeps at most 50 ms so that the queue is looked at again even when the socket stays quiet.
    // Near the end the rest is rounded up: 0.0304 s gives 31 ms, and less than a millisecond gives
    // 1 rather than 0, which would spin.
    int t_ms = t_left > 0.05 ? 50 : static_cast<int>(t_left * 1000) + 1;
    poll(&t_poll, 1, t_ms);
    // Moves what has arrived from the socket into Xlib's queue, where the next round looks for it.
    XEventsQueued(t_display, QueuedAfterReading);
  }
}

// The whole property, deleted after reading; r_type None when it is not
// there. Format 32 items come as longs, as Xlib hands them.
bool ReadProperty(Window p_window, Atom p_property, KyGrowableBytes &x_data, Atom &r_type) {
  Display *t_display = s_transfer->display;
  Atom t_type = None;
  int t_format = 0;
  unsigned long t_count = 0, t_after = 0;
  unsigned char *t_bytes = nullptr;
  // Asks for zero bytes to learn the type and, in t_after, the size, without deleting anything.
  if (XGetWindowProperty(t_display, p_window, p_property, 0, 0, False, AnyPropertyType, &t_type, &t_format, &t_count,
                         &t_after, &t_bytes) != Success)
    return false;
  if (t_bytes != nullptr) XFree(t_bytes);
  r_type = t_type;
  if (t_type == None) return true;
  t_bytes = nullptr;
  // The length is counted in 4-byte units and rounded up: 10 bytes ask for 3 units. Asking for the
  // whole is what lets the delete flag work, as the server deletes only when nothing is left
  // unread. For an INCR send the deletion is also the signal for the next chunk.
  if (XGetWindowProperty(t_display, p_window, p_property, 0, static_cast<long>((t_after + 3) / 4), True,
                         AnyPropertyType, &t_type, &t_format, &t_count, &t_after, &t_bytes) != Success)
    return false;
  // Size of an item in memory, not on the wire: format 32 items take sizeof(long) each, 8 bytes
  // where a long has 64 bits.
  size_t t_unit = t_format == 32 ? sizeof(long) : t_format == 16 ? sizeof(short) : 1;
  bool t_ok = t_bytes == nullptr || x_data.append(t_bytes, t_count * t_unit);
  if (t_bytes != nullptr) XFree(t_bytes);
  return t_ok;
}

// The owner's data for the target, INCR replies read to their end.
bool Convert(Atom p_selection, Atom p_target, Time p_time, KyGrowableBytes &r_data) {
  Display *t_display = s_transfer->display;
  Window t_window = s_transfer->window;
  Atom t_property = s_transfer->property;
  XDeleteProperty(t_display, t_window, t_property);
  // Stale notices of our property would be taken for chunks.
  XEvent t_stale;
  Wanted t_change{PropertyNotify, t_window, t_property};
  // Brings in the notices caused by earlier requests, so that the loop below can throw them away
  // before the new request goes out.
  XSync(t_display, False);
  while (XCheckIfEvent(t_display, &t_stale, IsWanted, reinterpret_cast<XPointer>(&t_change))) {
  }
  XConvertSelection(t_display, p_selection, p_target, t_property, t_window, p_time);
  XFlush(t_display);
  XEvent t_event;
  if (!WaitFor(Wanted{SelectionNotify, t_window, p_selection}, t_event, kWaitSeconds)) return false;
  if (t_event.xselection.property == None) return false;
  Atom t_type;
  if (!ReadProperty(t_window, t_property, r_data, t_type) || t_type == None) return false;
  if (t_type != s_transfer->incr) return true;
  // Drops the announced size that was read as data; the chunks start from an empty buffer. Reading
  // the announcement also deleted it, which asks the owner for the first chunk.
  r_data.truncate(0);
  XFlush(t_display);
  for (;;) {
    // A notice and a chunk needn't pair up: a chunk may be read on the notice of the announcement,
    // and its own notice then finds no property and is skipped.
    if (!WaitFor(t_change, t_event, kWaitSeconds)) return false;
    size_t t_before = r_data.length();
    if (!ReadProperty(t_window, t_property, r_data, t_type) || r_data.length() > kReadLimit) return false;
    // The notice of the INCR property itself, already read.
    if (t_type == None) continue;
    XFlush(t_display);
    // Nothing was added although the property was there: this is the empty chunk that ends the
    // transfer.
    if (r_data.length() == t_before) return true;
  }
}

// A server time for taking a selection: the stamp of a property change.
Time ServerTime() {
  Display *t_display = s_transfer->display;
  // Appending nothing leaves the property's value alone but still raises a PropertyNotify, which
  // carries the server's time.
  XChangeProperty(t_display, s_transfer->window, s_transfer->time_property, XA_STRING, 8, PropModeAppend, nullptr, 0);
  XFlush(t_display);
  XEvent t_event;
  if (!WaitFor(Wanted{PropertyNotify, s_transfer->window, s_transfer->time_property}, t_event, kWaitSeconds))
    return CurrentTime;
  return t_event.xproperty.time;
}

}  // namespace

// ---------------------------------------------------------------------------
// The pasteboard over a foreign owner

class KyX11Pasteboard : public KyPasteboard {
 public:
  // Starts with one reference, which belongs to the creator, and with no types until classify is
  // called.
  KyX11Pasteboard(KyX11Selection p_selection, Time p_time) : m_selection(p_selection), m_time(p_time) {}
  void retain() override { m_references++; }
  void release() override {
    if (--m_references == 0) delete this;
  }
  // The types pointer is into the board itself, so it is good only as long as the caller keeps a
  // reference.
  bool query(const KyTransferType *&r_types, uint32_t &r_count) override {
    r_types = m_types;
    r_count = m_count;
    return true;
  }
  bool fetch(KyTransferType p_type, KySharedData *&r_item) override;

  // Turns the owner's target list into the types this board offers, noting for each the target to
  // ask for. No data is fetched yet. It leaves m_cached alone, so it belongs before the first
  // fetch.
  void classify(const Atom *p_targets, uint32_t p_count) {
    m_count = s_transfer != nullptr ? KyX11ClassifyTargets(s_transfer->targets, p_targets, p_count, m_entries) : 0;
    for (uint32_t i = 0; i < m_count; i++) m_types[i] = m_entries[i].type;
  }
  void settime(Time p_time) { m_time = p_time; }

 private:
  // Private, so the board can end only through release.
  ~KyX11Pasteboard() override {
    for (KySharedData *t_item : m_cached) KySharedDataRelease(t_item);
  }
  uint32_t m_references = 1;
  KyX11Selection m_selection;
  Time m_time;
  // Parallel arrays: slot i of the entries, types and cached items belongs together, and the first
  // m_count slots are in use.
  KyX11Entry m_entries[2] = {};
  KyTransferType m_types[2] = {};
  KySharedData *m_cached[2] = {};
  uint32_t m_count = 0;
};

// Converts an item on its first fetch and keeps it, so later fetches neither ask the owner again
// nor need the transfer open. A failure isn't kept: the next fetch asks again and may wait again.
// The caller receives a reference of its own.
bool KyX11Pasteboard::fetch(KyTransferType p_type, KySharedData *&r_item) {
  for (uint32_t i = 0; i < m_count; i++) {
    if (m_types[i] != p_type) continue;
    if (m_cached[i] == nullptr) {
      if (s_transfer == nullptr) return false;
      KyGrowableBytes t_data;
      if (!Convert(s_transfer->selections[m_selection], s_transfer->targets.atoms[m_entries[i].target], m_time,
                   t_data))
        return false;
      KyTransferType t_type = kKyTransferTypeNone;
      KySharedData *t_item =
          KyX11ParseTarget(m_entries[i].target, t_data.data(), static_cast<uint32_t>(t_data.length()), t_type);
      // The parser reports the type it really found; data that turned out to be something else is
      // refused rather than cached under the wrong type.
      if (t_item == nullptr || t_type != p_type) {
        KySharedDataRelease(t_item);
        return false;
      }
      m_cached[i] = t_item;
    }
    r_item = KySharedDataRetain(m_cached[i]);
    return true;
  }
  return false;
}

// For a caller that already has the owner's target list, so no TARGETS request is made. The caller
// owns the one reference; null when there is no memory.
KyX11Pasteboard *KyX11PasteboardCreateForTargets(KyX11Selection p_selection, const Atom *p_targets,
                                                 uint32_t p_count, Time p_time) {
  KyX11Pasteboard *t_pasteboard = KyNew<KyX11Pasteboard>(p_selection, p_time);
  if (t_pasteboard != nullptr) t_pasteboard->classify(p_targets, p_count);
  return t_pasteboard;
}

// Changes the time sent with later conversions; items already cached are unaffected.
void KyX11PasteboardSetTime(KyX11Pasteboard *p_pasteboard, Time p_time) {
  if (p_pasteboard != nullptr) p_pasteboard->settime(p_time);
}

// The class is defined only here, so code elsewhere can't make this conversion to the base by
// itself.
KyPasteboard *KyX11PasteboardAsPasteboard(KyX11Pasteboard *p_pasteboard) { return p_pasteboard; }

// Lists the atoms a board can be served as, each once, in the order of its items, and stops adding
// at p_max. The items are really fetched, because what they offer is judged from their data; on a
// foreign board this can block on its owner.
uint32_t KyX11PasteboardTargets(KyPasteboard *p_pasteboard, Atom *r_targets, uint32_t p_max) {
  if (s_transfer == nullptr || p_pasteboard == nullptr) return 0;
  const KyTransferType *t_types;
  uint32_t t_count;
  if (!p_pasteboard->query(t_types, t_count)) return 0;
  uint32_t t_written = 0;
  for (uint32_t i = 0; i < t_count; i++) {
    KySharedData *t_item = nullptr;
    if (!p_pasteboard->fetch(t_types[i], t_item)) continue;
    KyX11Target t_targets[kKyX11TargetCount];
    uint32_t t_offered = KyX11TargetsForItem(t_types[i], t_item, t_targets);
    KySharedDataRelease(t_item);
    for (uint32_t k = 0; k < t_offered; k++) {
      Atom t_atom = s_transfer->targets.atoms[t_targets[k]];
      bool t_listed = false;
      for (uint32_t j = 0; j < t_written; j++) t_listed = t_listed || r_targets[j] == t_atom;
      if (!t_listed && t_written < p_max) r_targets[t_written++] = t_atom;
    }
  }
  return t_written;
}

// ---------------------------------------------------------------------------
// Opening, closing and events

void KyWindowsTransferOpen(KyWindowsScreen *p_screen) {
  if (s_transfer != nullptr) return;
  Display *t_display = p_screen->getxdisplay();
  Transfer *t_transfer = KyNew<Transfer>();
  if (t_transfer == nullptr) return;
  *t_transfer = Transfer{};
  t_transfer->screen = p_screen;
  t_transfer->display = t_display;
  XSetWindowAttributes t_attributes;
  t_attributes.override_redirect = True;
  t_attributes.event_mask = PropertyChangeMask;
  // A 1 by 1 window that is never mapped. It exists to own selections, to hold the reply
  // properties and to receive their events.
  t_transfer->window = XCreateWindow(t_display, DefaultRootWindow(t_display), -10, -10, 1, 1, 0, CopyFromParent,
                                     InputOnly, CopyFromParent, CWOverrideRedirect | CWEventMask, &t_attributes);
  KyX11TargetAtomsInit(t_display, t_transfer->targets);
  t_transfer->selections[kKyX11SelectionClipboard] = XInternAtom(t_display, "CLIPBOARD", False);
  t_transfer->selections[kKyX11SelectionPrimary] = XA_PRIMARY;
  t_transfer->selections[kKyX11SelectionDrag] = XInternAtom(t_display, "XdndSelection", False);
  t_transfer->targets_atom = XInternAtom(t_display, "TARGETS", False);
  t_transfer->timestamp = XInternAtom(t_display, "TIMESTAMP", False);
  t_transfer->incr = XInternAtom(t_display, "INCR", False);
  t_transfer->save_targets = XInternAtom(t_display, "SAVE_TARGETS", False);
  t_transfer->clipboard_manager = XInternAtom(t_display, "CLIPBOARD_MANAGER", False);
  t_transfer->property = XInternAtom(t_display, "QOR_SELECTION", False);
  t_transfer->time_property = XInternAtom(t_display, "QOR_TIME", False);
  // Request limits are in 4-byte units, and the extended one is 0 when the server lacks it. A
  // limit of 65535 gives 262140 bytes, less 256 for the request itself: a chunk of 261884. Larger
  // limits stop at kChunkLimit, and very small ones are raised to 1024.
  long t_max = XExtendedMaxRequestSize(t_display);
  if (t_max == 0) t_max = XMaxRequestSize(t_display);
  long t_room = t_max * 4 - kRequestOverhead;
  t_transfer->chunk = t_room < static_cast<long>(kChunkLimit) ? static_cast<uint32_t>(t_room > 1024 ? t_room : 1024)
                                                               : kChunkLimit;
  s_transfer = t_transfer;
}

void KyWindowsTransferClose(KyWindowsScreen *) {
  if (s_transfer == nullptr) return;
  Display *t_display = s_transfer->display;
  for (uint32_t i = 0; i < kKyX11SelectionCount; i++) {
    Owned &t_owned = s_transfer->owned[i];
    // Asked of the server, so that a selection another client has taken since isn't disturbed.
    if (t_owned.owned && XGetSelectionOwner(t_display, s_transfer->selections[i]) == s_transfer->window)
      XSetSelectionOwner(t_display, s_transfer->selections[i], None, t_owned.time);
    ReleaseOwned(t_owned);
  }
  // Ends unfinished sends without their closing chunk: marking them done is what makes
  // DropFinishedSends release their data.
  for (uint32_t i = 0; i < s_transfer->send_count; i++) s_transfer->sends[i].done = true;
  DropFinishedSends();
  XDestroyWindow(t_display, s_transfer->window);
  XFlush(t_display);
  // The transfer state lives from KyWindowsTransferOpen to here.
  delete s_transfer;
  s_transfer = nullptr;
}

// True means the event was for the selections and needs no further handling. Service events come
// first, because the deletion of a chunk on our own window would otherwise be swallowed by the
// last test.
bool KyWindowsTransferEvent(KyWindowsScreen *, XEvent &p_event) {
  if (s_transfer == nullptr) return false;
  if (IsServiceEvent(s_transfer->display, &p_event, nullptr)) {
    HandleServiceEvent(p_event);
    return true;
  }
  if (p_event.type == SelectionClear && p_event.xselectionclear.window == s_transfer->window) {
    int t_index = SelectionIndex(p_event.xselectionclear.selection);
    // Another client owns the selection now; our board is released and there is nothing to tell
    // the server.
    if (t_index >= 0) ReleaseOwned(s_transfer->owned[t_index]);
    return true;
  }
  // Late replies to waits that gave up, and our own property changes.
  if ((p_event.type == SelectionNotify && p_event.xselection.requestor == s_transfer->window) ||
      (p_event.type == PropertyNotify && p_event.xproperty.window == s_transfer->window))
    return true;
  return false;
}

// Answers the requests already queued without waiting for more, for loops that don't pass their
// events through KyWindowsTransferEvent. Other events stay queued.
void KyX11TransferServe(Display *) {
  if (s_transfer == nullptr) return;
  XEvent t_event;
  while (XCheckIfEvent(s_transfer->display, &t_event, IsServiceEvent, nullptr)) HandleServiceEvent(t_event);
}

Window KyX11TransferWindow() { return s_transfer != nullptr ? s_transfer->window : 0; }

// ---------------------------------------------------------------------------
// The screen side of the boards

bool KyX11SelectionOwns(KyX11Selection p_selection) {
  if (s_transfer == nullptr) return false;
  Owned &t_owned = s_transfer->owned[p_selection];
  if (!t_owned.owned || t_owned.held == nullptr) return false;
  // The server has the last word. If the selection has gone elsewhere, the board is released here
  // and the SelectionClear that follows finds nothing left to do.
  if (XGetSelectionOwner(s_transfer->display, s_transfer->selections[p_selection]) == s_transfer->window) return true;
  ReleaseOwned(t_owned);
  return false;
}

bool KyX11SelectionSet(KyX11Selection p_selection, KyPasteboard *p_pasteboard) {
  if (s_transfer == nullptr) return false;
  Display *t_display = s_transfer->display;
  Atom t_atom = s_transfer->selections[p_selection];
  Owned &t_owned = s_transfer->owned[p_selection];
  if (p_pasteboard == nullptr) {
    // Given up at the server only if still ours, and before ReleaseOwned clears our side.
    if (KyX11SelectionOwns(p_selection)) XSetSelectionOwner(t_display, t_atom, None, t_owned.time);
    ReleaseOwned(t_owned);
    XFlush(t_display);
    return true;
  }
  // Taken with a real server time so that requests can be compared with it. If none arrives it is
  // CurrentTime, which is 0, and no request then counts as too early.
  Time t_time = ServerTime();
  XSetSelectionOwner(t_display, t_atom, s_transfer->window, t_time);
  // The server ignores a claim older than the present owner's without reporting it, so the owner
  // is read back. On failure the previous board is dropped as well.
  if (XGetSelectionOwner(t_display, t_atom) != s_transfer->window) {
    ReleaseOwned(t_owned);
    return false;
  }
  // Retained before the old board is released, in case both are the same object and ours was its
  // last reference.
  p_pasteboard->retain();
  KyPasteboardRelease(t_owned.held);
  t_owned.held = p_pasteboard;
  t_owned.time = t_time;
  t_owned.owned = true;
  return true;
}

// Returns a new board that the caller must release; null only when closed or out of memory. It
// goes through the server even when we own the selection, WaitFor then answering our own request.
// Only the target list is read here, and the data follows on fetch.
KyPasteboard *KyX11SelectionGet(KyX11Selection p_selection) {
  if (s_transfer == nullptr) return nullptr;
  KyX11Pasteboard *t_pasteboard = KyNew<KyX11Pasteboard>(p_selection, static_cast<Time>(CurrentTime));
  if (t_pasteboard == nullptr) return nullptr;
  Atom t_atom = s_transfer->selections[p_selection];
  KyGrowableBytes t_targets;
  // No owner, or one that will not say: an empty board.
  if (XGetSelectionOwner(s_transfer->display, t_atom) != None &&
      Convert(t_atom, s_transfer->targets_atom, CurrentTime, t_targets))
    t_pasteboard->classify(reinterpret_cast<const Atom *>(t_targets.data()),
                           static_cast<uint32_t>(t_targets.length() / sizeof(Atom)));
  return t_pasteboard;
}

void KyX11ClipboardFlush() {
  if (!KyX11SelectionOwns(kKyX11SelectionClipboard)) return;
  Display *t_display = s_transfer->display;
  if (XGetSelectionOwner(t_display, s_transfer->clipboard_manager) == None) return;
  // Asks the clipboard manager to take over the contents, so that they outlive this program.
  XConvertSelection(t_display, s_transfer->clipboard_manager, s_transfer->save_targets, None, s_transfer->window,
                    s_transfer->owned[kKyX11SelectionClipboard].time);
  XFlush(t_display);
  XEvent t_event;
  // The manager fetches the data from us before it replies, and WaitFor serves those requests
  // meanwhile. The outcome isn't examined: after the limit the flush simply ends.
  WaitFor(Wanted{SelectionNotify, s_transfer->window, s_transfer->clipboard_manager}, t_event, kWaitSeconds);
}

// The clipboard methods work on CLIPBOARD and the selection methods on PRIMARY. Each has its own
// Owned entry, so setting one leaves the other alone.
bool KyWindowsScreen::ownsclipboard() { return KyX11SelectionOwns(kKyX11SelectionClipboard); }
bool KyWindowsScreen::setclipboard(KyPasteboard *p_pasteboard) {
  return KyX11SelectionSet(kKyX11SelectionClipboard, p_pasteboard);
}
KyPasteboard *KyWindowsScreen::getclipboard() { return KyX11SelectionGet(kKyX11SelectionClipboard); }
void KyWindowsScreen::flushclipboard() { KyX11ClipboardFlush(); }
bool KyWindowsScreen::ownsselection() { return KyX11SelectionOwns(kKyX11SelectionPrimary); }
bool KyWindowsScreen::setselection(KyPasteboard *p_pasteboard) {
  return KyX11SelectionSet(kKyX11SelectionPrimary, p_pasteboard);
}
KyPasteboard *KyWindowsScreen::getselection() { return KyX11SelectionGet(kKyX11SelectionPrimary); }
