// KyXvfbDisplay: an X server of the test's own (Xvfb on a free display
// number, 1280 by 1024 at 24 bits, no TCP, no window manager), so GUI tests
// need no display and no person. Starting it sets DISPLAY for this process;
// stopping it (or the destructor) ends the server and puts DISPLAY back.
//
//   static KyXvfbDisplay s_server;   // in SetUpTestSuite: s_server.start()
#ifndef KY_TESTS_SUPPORT_XVFB_DISPLAY_H
#define KY_TESTS_SUPPORT_XVFB_DISPLAY_H

#include <sys/types.h>

#include <string>

class KyXvfbDisplay {
 public:
  KyXvfbDisplay() = default;
  ~KyXvfbDisplay() { stop(); }
  KyXvfbDisplay(const KyXvfbDisplay &) = delete;
  KyXvfbDisplay &operator=(const KyXvfbDisplay &) = delete;

  // False, with the reason in error(), when the server did not come up
  // within ten seconds.
  bool start();
  void stop();
  // ":N" while running.
  const std::string &name() const { return m_name; }
  const std::string &error() const { return m_error; }

 private:
  pid_t m_pid = -1;
  std::string m_name;
  std::string m_error;
  std::string m_saved_display;
  bool m_had_display = false;
};

#endif
