// KyX11Peer: another X client in the test, on its own connection, that
// reads and owns selections the way other programs do (TARGETS, INCR for
// large data both ways) and sends XDND messages. Each peer is used from one
// thread: a test runs it on a thread of its own while the main thread
// pumps the engine's screen.
#ifndef KY_TESTS_SUPPORT_X11_PEER_H
#define KY_TESTS_SUPPORT_X11_PEER_H

#include <X11/Xlib.h>

#include <atomic>
#include <map>
#include <string>
#include <vector>

class KyX11Peer {
 public:
  KyX11Peer();
  ~KyX11Peer();
  KyX11Peer(const KyX11Peer &) = delete;
  KyX11Peer &operator=(const KyX11Peer &) = delete;

  bool isopen() const { return m_display != nullptr; }
  Display *display() const { return m_display; }
  Window window() const { return m_window; }
  Atom atom(const char *p_name);

  // The selection's data under the target, INCR read to its end; false
  // when refused or after ten seconds. r_type gets the property's type.
  bool read(const char *p_selection, const char *p_target, std::string &r_data, std::string *r_type = nullptr);
  // The target names the owner lists under TARGETS.
  std::vector<std::string> targets(const char *p_selection);

  // Takes the selection with data by target name; serve() answers requests
  // (TARGETS too, INCR above p_chunk bytes) until stop is set.
  bool own(const char *p_selection, const std::map<std::string, std::string> &p_data, size_t p_chunk = 65536);
  void serve(const std::atomic<bool> &p_stop);
  // Serves requests until the next event of the type for our window
  // arrives (or ten seconds pass); it is copied out.
  bool serveuntil(int p_type, XEvent &r_event);

  // A mapped window of ours at the root rectangle that takes XDND drops.
  Window droptarget(int p_x, int p_y, int p_width, int p_height);
  // Plays the target of a drag over that window: each XdndPosition is
  // accepted with the action (the XTest pointer button is released after
  // the first), and at XdndDrop the data is read under the selection
  // target and XdndFinished sent. r_seen lists the messages that came;
  // false when no drop did. The button is up in any case.
  bool acceptdrop(Window p_target, const char *p_action, const char *p_data_target, std::string &r_data,
                  std::string &r_seen);

 private:
  bool handle(XEvent &p_event);
  bool waitfor(int p_type, XEvent &r_event, double p_seconds, bool p_serve);

  struct Send {
    Window requestor;
    Atom property;
    Atom type;
    std::string data;
    size_t offset;
  };

  Display *m_display = nullptr;
  Window m_window = 0;
  Atom m_owned = 0;
  Time m_owned_time = 0;
  std::map<std::string, std::string> m_data;
  size_t m_chunk = 65536;
  std::vector<Send> m_sends;
};

#endif
