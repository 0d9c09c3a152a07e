/*
 * Acts as a second X client whose selection and drag traffic runs through one event loop. waitfor
 * pulls events and, when serving, offers each to handle first, which answers selection requests
 * and sends the next piece of a large transfer; what handle leaves is matched against the wanted
 * type. Since read serves while it waits, other clients' requests are not held up by it. own fills
 * the data that handle later gives out, so it has to come before serve.
 */
#include "support/x11_peer.h"

#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {

// A steady clock keeps the deadlines in waitfor from moving when the system time is changed.
double Seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

KyX11Peer::KyX11Peer() {
  m_display = XOpenDisplay(nullptr);
  if (m_display == nullptr) return;
  XSetWindowAttributes t_attributes;
  t_attributes.event_mask = PropertyChangeMask;
  // This window is never mapped: it only holds properties and stands as requestor and selection
  // owner. PropertyChangeMask is needed both for reading INCR pieces and for the timestamp that
  // own waits for.
  m_window = XCreateWindow(m_display, DefaultRootWindow(m_display), 0, 0, 1, 1, 0, CopyFromParent, InputOnly,
                           CopyFromParent, CWEventMask, &t_attributes);
  XFlush(m_display);
}

KyX11Peer::~KyX11Peer() {
  if (m_display == nullptr) return;
  XDestroyWindow(m_display, m_window);
  XCloseDisplay(m_display);
}

Atom KyX11Peer::atom(const char *p_name) { return XInternAtom(m_display, p_name, False); }

// Events of other types are taken off the queue and dropped, so a caller can't wait for them
// afterwards. The deadline is checked only once the queue is empty, and r_event may be overwritten
// even when the result is false.
bool KyX11Peer::waitfor(int p_type, XEvent &r_event, double p_seconds, bool p_serve) {
  double t_end = Seconds() + p_seconds;
  for (;;) {
    while (XPending(m_display) > 0) {
      XNextEvent(m_display, &r_event);
      if (p_serve && handle(r_event)) continue;
      if (r_event.type == p_type) return true;
    }
    double t_left = t_end - Seconds();
    if (t_left <= 0) return false;
    pollfd t_poll = {ConnectionNumber(m_display), POLLIN, 0};
    // The poll is capped at 20 ms, so the deadline is checked again soon even if the server stays
    // silent.
    poll(&t_poll, 1, 20);
  }
}

bool KyX11Peer::read(const char *p_selection, const char *p_target, std::string &r_data, std::string *r_type) {
  Atom t_property = atom("PEER_DATA");
  // Clears what an earlier read may have left, so old data can't be taken for the new answer.
  XDeleteProperty(m_display, m_window, t_property);
  XConvertSelection(m_display, atom(p_selection), atom(p_target), t_property, m_window, CurrentTime);
  XFlush(m_display);
  XEvent t_event;
  if (!waitfor(SelectionNotify, t_event, 10.0, true) || t_event.xselection.property == None) return false;
  auto t_take = [&](std::string &r_bytes, Atom &r_atom) {
    Atom t_type;
    int t_format;
    unsigned long t_items, t_after;
    unsigned char *t_bytes = nullptr;
    // The length counts 32-bit units, so 0x1000000 allows 64 MiB. Passing True deletes the
    // property once it is read to its end, and that deletion is what asks an INCR owner for the
    // next piece.
    XGetWindowProperty(m_display, m_window, t_property, 0, 0x1000000, True, AnyPropertyType, &t_type, &t_format,
                       &t_items, &t_after, &t_bytes);
    r_atom = t_type;
    // Xlib hands out format 32 items as longs, whatever their size: three atoms fill 24 bytes
    // where long has 8. targets relies on this when it divides by sizeof(Atom).
    size_t t_unit = t_format == 32 ? sizeof(long) : t_format == 16 ? sizeof(short) : 1;
    r_bytes.assign(reinterpret_cast<char *>(t_bytes), t_bytes != nullptr ? t_items * t_unit : 0);
    if (t_bytes != nullptr) XFree(t_bytes);
  };
  Atom t_type;
  t_take(r_data, t_type);
  // The first property held only the announced size, which is dropped; taking it has already
  // deleted it and so started the transfer.
  if (t_type == atom("INCR")) {
    r_data.clear();
    for (;;) {
      if (!waitfor(PropertyNotify, t_event, 10.0, true)) return false;
      // Our own deletions raise PropertyNotify too, so only new values of this property count.
      if (t_event.xproperty.atom != t_property || t_event.xproperty.state != PropertyNewValue) continue;
      std::string t_chunk;
      t_take(t_chunk, t_type);
      // A missing property has type None and is skipped. Only a property that exists with zero
      // bytes marks the end of the data.
      if (t_type == None) continue;
      if (t_chunk.empty()) break;
      r_data += t_chunk;
    }
  }
  if (r_type != nullptr) {
    char *t_name = t_type != None ? XGetAtomName(m_display, t_type) : nullptr;
    *r_type = t_name != nullptr ? t_name : "";
    if (t_name != nullptr) XFree(t_name);
  }
  return true;
}

std::vector<std::string> KyX11Peer::targets(const char *p_selection) {
  std::vector<std::string> t_names;
  std::string t_data;
  if (!read(p_selection, "TARGETS", t_data)) return t_names;
  const Atom *t_atoms = reinterpret_cast<const Atom *>(t_data.data());
  for (size_t i = 0; i < t_data.size() / sizeof(Atom); i++) {
    char *t_name = XGetAtomName(m_display, t_atoms[i]);
    t_names.push_back(t_name != nullptr ? t_name : "");
    if (t_name != nullptr) XFree(t_name);
  }
  return t_names;
}

// The data and chunk size are stored before ownership is claimed, because requests may come as
// soon as the server grants it. Appending zero bytes changes no property content but still raises
// a PropertyNotify, whose time is used for the claim.
bool KyX11Peer::own(const char *p_selection, const std::map<std::string, std::string> &p_data, size_t p_chunk) {
  m_data = p_data;
  m_chunk = p_chunk;
  m_owned = atom(p_selection);
  // A server time from a property change.
  XChangeProperty(m_display, m_window, atom("PEER_TIME"), XA_STRING, 8, PropModeAppend, nullptr, 0);
  XEvent t_event;
  if (!waitfor(PropertyNotify, t_event, 10.0, false)) return false;
  m_owned_time = t_event.xproperty.time;
  XSetSelectionOwner(m_display, m_owned, m_window, m_owned_time);
  XFlush(m_display);
  // XSetSelectionOwner reports nothing when the server ignores it, so the owner is asked for.
  return XGetSelectionOwner(m_display, m_owned) == m_window;
}

// A request or an INCR step of ours: answered here.
bool KyX11Peer::handle(XEvent &p_event) {
  // The requestor deletes the property when it has taken a piece, which is the signal to write the
  // next one.
  if (p_event.type == PropertyNotify && p_event.xproperty.state == PropertyDelete) {
    for (size_t i = 0; i < m_sends.size(); i++) {
      Send &t_send = m_sends[i];
      if (t_send.requestor != p_event.xproperty.window || t_send.property != p_event.xproperty.atom) continue;
      // With 150000 bytes and a chunk of 65536 the pieces are 65536, 65536, 18928 and then 0. The
      // empty piece tells the requestor that the data is complete, and only then is the entry
      // erased.
      size_t t_chunk = std::min(m_chunk, t_send.data.size() - t_send.offset);
      XChangeProperty(m_display, t_send.requestor, t_send.property, t_send.type, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char *>(t_send.data.data() + t_send.offset),
                      static_cast<int>(t_chunk));
      t_send.offset += t_chunk;
      XFlush(m_display);
      if (t_chunk == 0) m_sends.erase(m_sends.begin() + static_cast<long>(i));
      return true;
    }
    return false;
  }
  if (p_event.type != SelectionRequest) return false;
  XSelectionRequestEvent &t_request = p_event.xselectionrequest;
  XSelectionEvent t_notify = {};
  t_notify.type = SelectionNotify;
  t_notify.requestor = t_request.requestor;
  t_notify.selection = t_request.selection;
  t_notify.target = t_request.target;
  t_notify.time = t_request.time;
  // None means refusal and stays in place for another selection or a target not in m_data; the
  // requestor gets its SelectionNotify either way and doesn't wait in vain.
  t_notify.property = None;
  char *t_name = XGetAtomName(m_display, t_request.target);
  std::string t_target = t_name != nullptr ? t_name : "";
  if (t_name != nullptr) XFree(t_name);
  if (t_request.selection == m_owned) {
    if (t_target == "TARGETS") {
      std::vector<Atom> t_atoms{atom("TARGETS")};
      for (const auto &t_pair : m_data) t_atoms.push_back(atom(t_pair.first.c_str()));
      XChangeProperty(m_display, t_request.requestor, t_request.property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char *>(t_atoms.data()), static_cast<int>(t_atoms.size()));
      t_notify.property = t_request.property;
    } else if (m_data.count(t_target) != 0) {
      const std::string &t_data = m_data[t_target];
      if (t_data.size() > m_chunk) {
        // Deletions on the requestor's window are reported only if selected here, and this must
        // happen before the INCR property is announced or the first one could be missed.
        XSelectInput(m_display, t_request.requestor, PropertyChangeMask);
        long t_size = static_cast<long>(t_data.size());
        XChangeProperty(m_display, t_request.requestor, t_request.property, atom("INCR"), 32, PropModeReplace,
                        reinterpret_cast<unsigned char *>(&t_size), 1);
        // The entry keeps its own copy of the data, so a later own call doesn't disturb a transfer
        // in progress.
        m_sends.push_back(Send{t_request.requestor, t_request.property, t_request.target, t_data, 0});
      } else {
        XChangeProperty(m_display, t_request.requestor, t_request.property, t_request.target, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(t_data.data()), static_cast<int>(t_data.size()));
      }
      t_notify.property = t_request.property;
    }
  }
  XSendEvent(m_display, t_request.requestor, False, NoEventMask, reinterpret_cast<XEvent *>(&t_notify));
  XFlush(m_display);
  return true;
}

void KyX11Peer::serve(const std::atomic<bool> &p_stop) {
  while (!p_stop) {
    XEvent t_event;
    // No event has type -1, so this serves for about 0.02 seconds and returns, letting p_stop be
    // checked again.
    waitfor(-1, t_event, 0.02, true);
  }
}

bool KyX11Peer::serveuntil(int p_type, XEvent &r_event) { return waitfor(p_type, r_event, 10.0, true); }

Window KyX11Peer::droptarget(int p_x, int p_y, int p_width, int p_height) {
  Window t_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), p_x, p_y,
                                        static_cast<unsigned>(p_width), static_cast<unsigned>(p_height), 0, 0, 0);
  // The XDND version announced to drag sources, set before the window is mapped so that it is
  // there when a pointer first enters.
  unsigned long t_version = 5;
  XChangeProperty(m_display, t_window, atom("XdndAware"), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char *>(&t_version), 1);
  XMapRaised(m_display, t_window);
  XSync(m_display, False);
  // Waits up to about a second, in steps of 10 ms, for the window to be viewable; the window is
  // returned even if it isn't by then.
  for (int i = 0; i < 100; i++) {
    XWindowAttributes t_attributes;
    XGetWindowAttributes(m_display, t_window, &t_attributes);
    if (t_attributes.map_state == IsViewable) break;
    usleep(10000);
  }
  return t_window;
}

bool KyX11Peer::acceptdrop(Window p_target, const char *p_action, const char *p_data_target, std::string &r_data,
                           std::string &r_seen) {
  const Atom t_action = atom(p_action);
  bool t_released = false, t_dropped = false;
  auto t_reply = [&](Window p_to, const char *p_type, long p_1, long p_2, long p_4) {
    XEvent t_event = {};
    t_event.xclient.type = ClientMessage;
    t_event.xclient.window = p_to;
    t_event.xclient.message_type = atom(p_type);
    t_event.xclient.format = 32;
    t_event.xclient.data.l[0] = static_cast<long>(p_target);
    t_event.xclient.data.l[1] = p_1;
    t_event.xclient.data.l[2] = p_2;
    t_event.xclient.data.l[4] = p_4;
    XSendEvent(m_display, p_to, False, NoEventMask, &t_event);
    XFlush(m_display);
  };
  // At most 50 messages are handled, and a timeout or a message for another window ends the loop
  // early.
  for (int t_step = 0; t_step < 50 && !t_dropped; t_step++) {
    XEvent t_event;
    if (!serveuntil(ClientMessage, t_event) || t_event.xclient.window != p_target) break;
    char *t_name = XGetAtomName(m_display, t_event.xclient.message_type);
    const std::string t_type = t_name != nullptr ? t_name : "";
    if (t_name != nullptr) XFree(t_name);
    r_seen += t_type + " ";
    const Window t_source = static_cast<Window>(t_event.xclient.data.l[0]);
    if (t_type == "XdndPosition") {
      // In the value 3, bit 0 accepts the drop and bit 1 asks for further positions; the zero
      // rectangle leaves no area where the source may stay quiet.
      t_reply(t_source, "XdndStatus", 3, 0, static_cast<long>(t_action));
      if (!t_released) {
        // Sent on the same connection after the status, so the server handles the acceptance
        // before the release that triggers the drop.
        XTestFakeButtonEvent(m_display, 1, False, 0);
        XFlush(m_display);
        t_released = true;
      }
    } else if (t_type == "XdndDrop") {
      // The data is read before XdndFinished, since the source may let go of it after that
      // message.
      read("XdndSelection", p_data_target, r_data);
      t_reply(t_source, "XdndFinished", 1, static_cast<long>(t_action), 0);
      t_dropped = true;
    }
  }
  // Without any XdndPosition the button is still down and would carry over into later pointer
  // input.
  if (!t_released) {
    XTestFakeButtonEvent(m_display, 1, False, 0);
    XFlush(m_display);
  }
  return t_dropped;
}
