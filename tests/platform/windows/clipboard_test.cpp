// The clipboard between the engine and another X client under an Xvfb of
// the test's own: what the engine copies is read back by a second client
// (text, Unicode text, an image, 10 MB through INCR), what the client owns
// is read by the engine's boards and scripts, ownership passes when the
// client takes the clipboard, and a clipboard manager is handed the data
// at exit.
// gtest before Xlib: Xlib's macros (None, Bool) break its templates.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "core/eval_context.h"
#include "core/names.h"
#include "core/screen.h"
#include "platform/windows/windows_screen.h"
#include "script/transfer.h"
#include "support/script_harness.h"
#include "support/x11_peer.h"
#include "support/xvfb_display.h"

#include <X11/Xatom.h>

namespace {

// One server serves the whole suite, so tests share its selections, while each test opens a screen
// of its own.
KyXvfbDisplay s_server;

// Copies the UTF-16 code units as raw bytes in the machine's own order, with no terminator: one
// unit gives two bytes, a surrogate pair four.
std::string Utf16(const std::u16string &p_text) {
  return std::string(reinterpret_cast<const char *>(p_text.data()), p_text.size() * 2);
}

std::string Bytes(KySharedData *p_data) {
  std::string t_bytes = p_data != nullptr ? std::string(p_data->bytes, p_data->length) : "<none>";
  KySharedDataRelease(p_data);
  return t_bytes;
}

// A small PNG: only its signature matters to the clipboard.
std::string PngBytes() {
  std::string t_png("\x89PNG\r\n\x1a\n", 8);
  // The explicit lengths keep the zero bytes, which would otherwise end the string at its first
  // character.
  t_png += std::string("\0\0\0\rIHDR\0\0\0\1\0\0\0\1\x08\x06\0\0\0\x1f\x15\xc4\x89", 25);
  t_png += std::string("\0\0\0\0IEND\xae\x42\x60\x82", 12);
  return t_png;
}

std::string Large(size_t p_size) {
  std::string t_text;
  t_text.reserve(p_size);
  for (size_t i = 0; t_text.size() < p_size; i++) t_text += "line " + std::to_string(i) + "\n";
  t_text.resize(p_size);
  return t_text;
}

// Each test gets a fresh engine screen and boards, while the other client runs on a second thread
// with its own connection. Two threads are needed because a selection transfer is a conversation:
// whichever side owns the data must answer while the other one waits for it.
class ClipboardTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Xlib is used from the peer's thread as well as the test's, so its locking has to be set up
    // before the other Xlib calls.
    XInitThreads();
    ASSERT_TRUE(s_server.start()) << s_server.error();
  }
  static void TearDownTestSuite() { s_server.stop(); }

  void SetUp() override {
    m_saved_screen = Kyscreen;
    m_screen = new KyWindowsScreen();
    ASSERT_TRUE(m_screen->open());
    Kyscreen = m_screen;
    ASSERT_TRUE(KyTransferBoardsCreate());
  }

  void TearDown() override {
    // Undoes SetUp in reverse: the boards go while the test's screen is still in place, and
    // Kyscreen is put back before the screen it pointed to is deleted.
    KyTransferBoardsDestroy();
    Kyscreen = m_saved_screen;
    delete m_screen;
  }

  // Runs the peer's work on a thread while the engine's screen serves.
  void withpeer(const std::function<void()> &p_work) {
    std::atomic<bool> t_done{false};
    std::thread t_thread([&]() {
      p_work();
      t_done = true;
    });
    auto t_start = std::chrono::steady_clock::now();
    // Each short wait lets the engine handle events, among them the peer's requests; without it
    // the peer's reads would go unanswered. After 30 seconds the pumping stops, but the join still
    // waits for the peer to finish.
    while (!t_done && std::chrono::steady_clock::now() - t_start < std::chrono::seconds(30))
      m_screen->wait(0.02, true, false);
    // Callers read what the peer wrote into their captured strings only after this join, so those
    // need no lock.
    t_thread.join();
  }

  // The peer owns the selection and serves it while the engine's work runs.
  void peerowns(const char *p_selection, const std::map<std::string, std::string> &p_data,
                const std::function<void()> &p_engine, size_t p_chunk = 65536) {
    // t_owned holds the engine's work back until the peer has the selection, and t_stop tells the
    // peer to stop serving afterwards.
    std::atomic<bool> t_owned{false}, t_stop{false};
    std::thread t_thread([&]() {
      KyX11Peer t_peer;
      t_owned = t_peer.own(p_selection, p_data, p_chunk);
      t_peer.serve(t_stop);
    });
    while (!t_owned) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    p_engine();
    // Must be set before the join, since the peer's thread goes on serving until it sees the flag.
    t_stop = true;
    t_thread.join();
  }

  // Drops its own reference whether or not the store succeeded, so the board has to keep the data
  // alive by itself from then on.
  bool store(KyTransferType p_type, const std::string &p_bytes) {
    KySharedData *t_item = KySharedDataCreate(KyStringSliceMake(p_bytes.data(), static_cast<uint32_t>(p_bytes.size())));
    bool t_stored = Kyclipboarddata->store(p_type, t_item);
    KySharedDataRelease(t_item);
    return t_stored;
  }

  KyScreen *m_saved_screen = nullptr;
  KyWindowsScreen *m_screen = nullptr;
};

TEST_F(ClipboardTest, TextCopiedHereReadsBackInAnotherClient) {
  ASSERT_TRUE(store(kKyTransferTypeText, "Caf\xE9 \x80 5\nsecond line"));
  // Ownership is claimed by the store itself, before the screen handles another event.
  EXPECT_TRUE(m_screen->ownsclipboard());
  std::string t_utf8, t_latin1, t_type;
  std::vector<std::string> t_targets;
  withpeer([&]() {
    KyX11Peer t_peer;
    t_targets = t_peer.targets("CLIPBOARD");
    t_peer.read("CLIPBOARD", "UTF8_STRING", t_utf8, &t_type);
    t_peer.read("CLIPBOARD", "STRING", t_latin1);
  });
  // The engine's text is single-byte, with 0xE9 for e acute and 0x80 for the euro sign; in UTF-8
  // these become C3 A9 and E2 82 AC.
  EXPECT_EQ(t_utf8, "Caf\xC3\xA9 \xE2\x82\xAC 5\nsecond line");
  EXPECT_EQ(t_type, "UTF8_STRING");
  // Latin-1 has no euro sign.
  EXPECT_EQ(t_latin1, "Caf\xE9 ? 5\nsecond line");
  for (const char *t_name : {"TARGETS", "TIMESTAMP", "UTF8_STRING", "STRING", "text/plain;charset=utf-8"})
    EXPECT_NE(std::find(t_targets.begin(), t_targets.end(), t_name), t_targets.end()) << t_name;
  EXPECT_EQ(std::find(t_targets.begin(), t_targets.end(), "image/png"), t_targets.end());
}

TEST_F(ClipboardTest, UnicodeTextAndAnImageCopiedHereReadBack) {
  // One store alone replaces the board: unicode, then the image on its own.
  ASSERT_TRUE(store(kKyTransferTypeUnicode, Utf16(u"\u20AC \u2713 \u65E5\u672C \U0001F600")));
  std::string t_utf8;
  withpeer([&]() {
    KyX11Peer t_peer;
    t_peer.read("CLIPBOARD", "UTF8_STRING", t_utf8);
  });
  // The last character lies beyond U+FFFF, so its two UTF-16 units must join into one four-byte
  // sequence, not two of three bytes.
  EXPECT_EQ(t_utf8, "\xE2\x82\xAC \xE2\x9C\x93 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80");

  ASSERT_TRUE(store(kKyTransferTypeImage, PngBytes()));
  std::string t_png, t_text;
  std::vector<std::string> t_targets;
  // Starts true so that the false expected below can only come from the peer's refused read.
  bool t_has_text = true;
  withpeer([&]() {
    KyX11Peer t_peer;
    t_targets = t_peer.targets("CLIPBOARD");
    t_peer.read("CLIPBOARD", "image/png", t_png);
    t_has_text = t_peer.read("CLIPBOARD", "UTF8_STRING", t_text);
  });
  EXPECT_EQ(t_png, PngBytes());
  // The image replaced the earlier text, so a request for text must now fail instead of returning
  // the old string.
  EXPECT_FALSE(t_has_text);
  EXPECT_NE(std::find(t_targets.begin(), t_targets.end(), "image/png"), t_targets.end());
  EXPECT_EQ(std::find(t_targets.begin(), t_targets.end(), "image/gif"), t_targets.end());
}

TEST_F(ClipboardTest, WhatAnotherClientOwnsReadsHere) {
  // The peer offers both targets, and "ignored" would show up below if STRING were preferred to
  // UTF8_STRING.
  peerowns("CLIPBOARD", {{"UTF8_STRING", "h\xC3\xA9llo\r\nw\xC3\xB6rld \xE2\x9C\x93"}, {"STRING", "ignored"}}, [&]() {
    EXPECT_FALSE(m_screen->ownsclipboard());
    EXPECT_TRUE(Kyclipboarddata->hastext());
    EXPECT_FALSE(Kyclipboarddata->hasimage());
    // Files never come from text, so the board does not offer them.
    EXPECT_FALSE(Kyclipboarddata->contains(kKyTransferTypeFiles, true));
    EXPECT_EQ(Bytes(Kyclipboarddata->fetch(kKyTransferTypeUnicode)), Utf16(u"h\u00E9llo\nw\u00F6rld \u2713"));
    // Line ends arrive as CR LF and read as LF. The check mark has no single-byte form, so it
    // turns into a question mark here but survives in the Unicode fetch.
    EXPECT_EQ(Bytes(Kyclipboarddata->fetch(kKyTransferTypeText)), "h\xE9llo\nw\xF6rld ?");
  });
  // With STRING alone, the Latin-1 bytes E9 and A9 become U+00E9 and U+00A9 in the Unicode fetch.
  peerowns("CLIPBOARD", {{"STRING", "caf\xE9\r\n\xA9"}}, [&]() {
    EXPECT_EQ(Bytes(Kyclipboarddata->fetch(kKyTransferTypeText)), "caf\xE9\n\xA9");
    EXPECT_EQ(Bytes(Kyclipboarddata->fetch(kKyTransferTypeUnicode)), Utf16(u"caf\u00E9\n\u00A9"));
  });
  peerowns("CLIPBOARD", {{"image/png", PngBytes()}}, [&]() {
    EXPECT_TRUE(Kyclipboarddata->hasimage());
    EXPECT_FALSE(Kyclipboarddata->hastext());
    EXPECT_EQ(Bytes(Kyclipboarddata->fetch(kKyTransferTypeImage)), PngBytes());
  });
  peerowns("CLIPBOARD", {{"text/uri-list", "# a comment\r\nfile:///tmp/a%20b.txt\r\nhttp://x/y\r\nfile:///tmp/c\r\n"}},
           [&]() {
             // The comment line and the http entry are dropped, %20 is decoded to a space, and the
             // remaining paths are joined by a newline with none at the end.
             EXPECT_EQ(Bytes(Kyclipboarddata->fetch(kKyTransferTypeFiles)), "/tmp/a b.txt\n/tmp/c");
             // A file list also reads as text, though text does not read as files.
             EXPECT_EQ(Bytes(Kyclipboarddata->fetch(kKyTransferTypeText)), "/tmp/a b.txt\n/tmp/c");
           });
}

TEST_F(ClipboardTest, ScriptsReadTheClipboardDataAndItsKeys) {
  KyScriptHarness t_harness;
  peerowns("CLIPBOARD", {{"UTF8_STRING", "from the peer"}}, [&]() {
    // Loaded and called while the peer serves, because the script's reads are answered from the
    // other client's data.
    ASSERT_TRUE(t_harness.load("global g\non t\nput the clipboardData[\"text\"] & \"|\" & the keys of the "
                               "clipboardData & \"|\" & (\"text\" is among the keys of the clipboardData) "
                               "& \"|\" & (\"image\" is among the keys of the clipboardData) into g\nend t\n"));
    KyScriptOutcome t_out = t_harness.call("t");
    EXPECT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
    // The peer offered only UTF8_STRING, yet the keys list both unicode and text, and the
    // membership test agrees with that list.
    EXPECT_EQ(t_harness.global("g"), "from the peer|unicode\ntext|true|false");
  });
  // Set from a script: another client reads it.
  ASSERT_TRUE(t_harness.load("on t\nset the clipboardData[\"text\"] to \"set by script\"\n"
                             "put the clipboardData[\"image\"] into x\nend t\n"));
  KyScriptOutcome t_out = t_harness.call("t");
  // The set left only text on the board, so reading the image puts this message in the result.
  EXPECT_EQ(t_out.result, "format not available");
  std::string t_text;
  withpeer([&]() {
    KyX11Peer t_peer;
    t_peer.read("CLIPBOARD", "UTF8_STRING", t_text);
  });
  EXPECT_EQ(t_text, "set by script");
}

TEST_F(ClipboardTest, StyledTextCopiedHereReadsBackAsHtmlAndRtf) {
  KyScriptHarness t_harness;
  // Only HTML is set; the RTF and the plain text the peer reads below have to be derived from it.
  ASSERT_TRUE(t_harness.load("on t\nset the clipboardData[\"html\"] to \"<p><b>bold</b> words</p>\"\nend t\n"));
  KyScriptOutcome t_out = t_harness.call("t");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  std::string t_html, t_rtf, t_text, t_type;
  std::vector<std::string> t_targets;
  withpeer([&]() {
    KyX11Peer t_peer;
    t_targets = t_peer.targets("CLIPBOARD");
    t_peer.read("CLIPBOARD", "text/html", t_html, &t_type);
    t_peer.read("CLIPBOARD", "text/rtf", t_rtf);
    t_peer.read("CLIPBOARD", "UTF8_STRING", t_text);
  });
  for (const char *t_name : {"text/html", "text/rtf", "UTF8_STRING"})
    EXPECT_NE(std::find(t_targets.begin(), t_targets.end(), t_name), t_targets.end()) << t_name;
  EXPECT_EQ(t_type, "text/html");
  EXPECT_NE(t_html.find("<b>bold</b> words"), std::string::npos) << t_html;
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(t_rtf.rfind("{\\rtf1\\ansi ", 0), 0u) << t_rtf;
  EXPECT_NE(t_rtf.find("bold"), std::string::npos) << t_rtf;
  EXPECT_EQ(t_text, "bold words");

  // The other way: HTML another client owns reads here as RTF.
  peerowns("CLIPBOARD", {{"text/html", "<p><i>leaning</i></p>"}}, [&]() {
    ASSERT_TRUE(t_harness.load("global g\non t\nput the clipboardData[\"rtf\"] into g\nend t\n"));
    t_harness.call("t");
    const std::string t_read = t_harness.global("g");
    // This is RTF's italic control word, with the space that ends it.
    EXPECT_NE(t_read.find("\\i "), std::string::npos) << t_read;
    EXPECT_NE(t_read.find("leaning"), std::string::npos) << t_read;
  });
}

TEST_F(ClipboardTest, TenMegabytesGoThroughIncrBothWays) {
  const std::string t_large = Large(10 * 1024 * 1024);
  ASSERT_TRUE(store(kKyTransferTypeText, t_large));
  std::string t_read, t_type;
  withpeer([&]() {
    KyX11Peer t_peer;
    t_peer.read("CLIPBOARD", "UTF8_STRING", t_read, &t_type);
  });
  EXPECT_EQ(t_read.size(), t_large.size());
  // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of text.
  EXPECT_TRUE(t_read == t_large);
  // The type must be that of the finished data, not the INCR marker that opens a transfer in
  // pieces.
  EXPECT_EQ(t_type, "UTF8_STRING");

  // With the default chunk of 65536 bytes, 10 MB is exactly 160 chunks; the 7 extra bytes force a
  // short last one. The different length also sets this text apart from the one stored above.
  const std::string t_other = Large(10 * 1024 * 1024 + 7);
  peerowns("CLIPBOARD", {{"STRING", t_other}}, [&]() {
    std::string t_back = Bytes(Kyclipboarddata->fetch(kKyTransferTypeText));
    EXPECT_EQ(t_back.size(), t_other.size());
    EXPECT_TRUE(t_back == t_other);
  });
}

TEST_F(ClipboardTest, TheSelectionBoardIsThePrimarySelection) {
  KySharedData *t_item = KySharedDataCreate(KyStringSliceFromCString("selected"));
  ASSERT_TRUE(Kyselectiondata->store(kKyTransferTypeText, t_item));
  KySharedDataRelease(t_item);
  EXPECT_TRUE(m_screen->ownsselection());
  // The two boards stand for separate selections, so storing to one must not claim the other.
  EXPECT_FALSE(m_screen->ownsclipboard());
  std::string t_primary, t_clipboard;
  bool t_has_clipboard = true;
  withpeer([&]() {
    KyX11Peer t_peer;
    t_peer.read("PRIMARY", "UTF8_STRING", t_primary);
    t_has_clipboard = t_peer.read("CLIPBOARD", "UTF8_STRING", t_clipboard);
  });
  EXPECT_EQ(t_primary, "selected");
  EXPECT_FALSE(t_has_clipboard);
}

TEST_F(ClipboardTest, AnotherClientTakingTheClipboardEndsOurs) {
  ASSERT_TRUE(store(kKyTransferTypeText, "ours"));
  ASSERT_TRUE(m_screen->ownsclipboard());
  peerowns("CLIPBOARD", {{"UTF8_STRING", "theirs"}}, [&]() {
    // The loss of ownership reaches the engine as an event, so the screen has to handle events
    // before it can know.
    m_screen->wait(0.05, true, false);
    EXPECT_FALSE(m_screen->ownsclipboard());
    // The board must ask the new owner and not answer from the text stored above.
    EXPECT_EQ(Bytes(Kyclipboarddata->fetch(kKyTransferTypeText)), "theirs");
  });
}

TEST_F(ClipboardTest, TheClipboardManagerIsHandedTheDataAtExit) {
  ASSERT_TRUE(store(kKyTransferTypeText, "keep me"));
  // A manager owns CLIPBOARD_MANAGER; asked to SAVE_TARGETS it reads the
  // clipboard before it answers.
  std::atomic<bool> t_ready{false};
  std::string t_saved;
  std::thread t_thread([&]() {
    KyX11Peer t_manager;
    Display *t_display = t_manager.display();
    XSetSelectionOwner(t_display, t_manager.atom("CLIPBOARD_MANAGER"), t_manager.window(), CurrentTime);
    // Sends the queued ownership request out before t_ready lets the engine go on to look for a
    // manager.
    XFlush(t_display);
    t_ready = true;
    // The limit lets the thread end if no request comes; t_saved then stays empty and the last
    // check fails.
    auto t_end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < t_end) {
      // XNextEvent would block on an empty queue and miss the time limit, so it is called only
      // when an event is waiting.
      if (XPending(t_display) == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      XEvent t_event;
      XNextEvent(t_display, &t_event);
      if (t_event.type != SelectionRequest || t_event.xselectionrequest.target != t_manager.atom("SAVE_TARGETS"))
        continue;
      // The engine has to serve this read from inside flushclipboard, as nothing else handles its
      // events meanwhile.
      t_manager.read("CLIPBOARD", "UTF8_STRING", t_saved);
      XSelectionEvent t_notify = {};
      t_notify.type = SelectionNotify;
      t_notify.requestor = t_event.xselectionrequest.requestor;
      t_notify.selection = t_event.xselectionrequest.selection;
      t_notify.target = t_event.xselectionrequest.target;
      // A property of None would tell the requestor that the conversion was refused; naming one
      // reports success.
      t_notify.property = t_event.xselectionrequest.target;
      t_notify.time = t_event.xselectionrequest.time;
      XSendEvent(t_display, t_notify.requestor, False, NoEventMask, reinterpret_cast<XEvent *>(&t_notify));
      XFlush(t_display);
      break;
    }
  });
  while (!t_ready) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  m_screen->flushclipboard();
  t_thread.join();
  EXPECT_EQ(t_saved, "keep me");
}

}  // namespace
