// KyClipboardScreen: a windowless screen whose clipboard is in memory, for
// tests of the transfer boards and the clipboard commands. It keeps the
// pasteboard it is handed (refusing when told to) and counts how often the
// board reads the system side.
#ifndef KY_TESTS_SUPPORT_CLIPBOARD_SCREEN_H
#define KY_TESTS_SUPPORT_CLIPBOARD_SCREEN_H

#include "core/screen.h"
#include "script/transfer.h"

class KyClipboardScreen : public KyScreen {
 public:
  ~KyClipboardScreen() override { KyPasteboardRelease(m_held); }
  bool ownsclipboard() override { return m_owned && m_held != nullptr; }
  bool setclipboard(KyPasteboard *p_pasteboard) override {
    if (m_refuse) return false;
    KyPasteboardRelease(m_held);
    m_held = KyPasteboardRetain(p_pasteboard);
    m_owned = true;
    return true;
  }
  KyPasteboard *getclipboard() override {
    m_reads++;
    return KyPasteboardRetain(m_held);
  }
  // Another program took the clipboard with this pasteboard.
  void taken(KyPasteboard *p_pasteboard) {
    KyPasteboardRelease(m_held);
    m_held = p_pasteboard;
    m_owned = false;
  }

  KyPasteboard *m_held = nullptr;
  bool m_owned = false;
  bool m_refuse = false;
  int m_reads = 0;
};

#endif
