// Paragraphs: the text buffer, the runs that tile it, edits, effective
// paragraph settings and the paragraph record.
//
// Rules kept here:
// - every edit leaves the runs tiling the text (tests check it after each
//   step);
// - text inserted at an image run never goes into the image run;
// - the buffer grows in steps of 32 bytes with at least 32 bytes of slack;
// - a record's runs must tile its text and UTF-16 runs must be even, else
//   the load fails: the editing code relies on both.
#include "text/paragraph.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/assert.h"
#include "core/eval_context.h"
#include "core/memory.h"
#include "core/stream.h"
#include "core/typed_io.h"
#include "core/unicode.h"
#include "objects/object.h"
#include "script/global_settings.h"
#include "text/block.h"
#include "text/font.h"
#include "text/line.h"
#include "text/style_records.h"
#include "text/text_container.h"

namespace {

// Tags that open the records. The second of each pair says that attributes or metadata are in the
// record too, so load must be told which one was read.
enum : uint8_t { kTagParagraph = 12, kTagParagraphWithAttributes = 26, kTagRun = 13, kTagRunWithMetadata = 27 };
enum : uint16_t { kLineFeed = 10 };

// Stands in as the container for paragraphs without a parent, so that the effective settings need
// no null checks. It is shared, so a change to it would show in each such paragraph.
KyTextContainer &DefaultContainer() {
  static KyTextContainer s_defaults;
  return s_defaults;
}

// The same swap serves saving and loading. A single byte left over at the end stays as it is: 01
// 02 03 becomes 02 01 03.
void SwapUnits(char *x_bytes, uint32_t p_length) {
  for (uint32_t i = 0; i + 1 < p_length; i += 2) {
    char t_byte = x_bytes[i];
    x_bytes[i] = x_bytes[i + 1];
    x_bytes[i + 1] = t_byte;
  }
}

// The next run is read before the call, so p_do may change its run freely. The head has to stay in
// the ring, because the loop ends on meeting it again.
template <typename F>
void ForEachRun(KyBlock *p_head, F p_do) {
  if (p_head == nullptr) return;
  KyBlock *r = p_head;
  do {
    KyBlock *t_next = r->next();
    p_do(r);
    r = t_next;
  } while (r != p_head);
}

}  // namespace

uint64_t KyParagraph::s_changes = 0;

KyParagraph::KyParagraph(const KyParagraph &p_other) : KyListNode(p_other), m_parent(p_other.m_parent) {
  notechange();
  char *t_text = nullptr;
  if (p_other.m_length != 0 && KyMemoryAllocate(p_other.m_length, t_text)) {
    m_text.reset(t_text);
    memcpy(m_text.get(), p_other.m_text.get(), p_other.m_length);
    // The copy has no slack, so the first insertion into it reallocates the buffer.
    m_capacity = m_length = p_other.m_length;
  }
  // When the text could not be allocated the lengths differ and no runs are copied, as they would
  // name bytes the copy does not have.
  if (m_length == p_other.m_length)
    ForEachRun(p_other.m_runs.head(), [&](KyBlock *r) {
      std::unique_ptr<KyBlock> t_copy = KyMakeOwned<KyBlock>(*r);
      if (t_copy == nullptr) return;
      t_copy->setparent(this);
      m_runs.append(std::move(t_copy));
    });
  // A copy that lost runs to memory starts again from one plain run.
  uint32_t t_end = 0;
  ForEachRun(m_runs.head(), [&](KyBlock *r) { t_end = r->getend(); });
  if (t_end != m_length) m_runs.clear();
  KyParagraphAttrsCopy(p_other.m_attrs.get(), m_attrs);
}

// Opens can be nested, so close is repeated until the count is 0 and the runs are closed. The
// lines go before the runs they point at.
KyParagraph::~KyParagraph() {
  notechange();
  while (m_opened != 0) close();
  deletelines();
  m_runs.clear();
}

KyFont *KyParagraph::getparentfont() const { return m_parent != nullptr ? m_parent->gettextfont() : nullptr; }

// Only the first of nested opens does any work. The count is raised before makefirstrun is called,
// and that is what makes the new run open as well.
void KyParagraph::open(KyFont *p_font) {
  if (m_opened++ != 0) return;
  m_state = 0;
  if (m_runs.empty()) {
    makefirstrun();
    return;
  }
  ForEachRun(m_runs.head(), [&](KyBlock *r) { r->open(p_font); });
}

// The last close undoes the others' work: it joins the runs that layout split, drops the lines
// that pointed at them and clears the selection. A close without an open is ignored.
void KyParagraph::close() {
  if (m_opened == 0 || --m_opened != 0) return;
  joinruns();
  deletelines();
  setselectionindices(kKyParagraphNoIndex, kKyParagraphNoIndex, kKyParagraphNoIndex);
  ForEachRun(m_runs.head(), [](KyBlock *r) { r->close(); });
}

// Leaves one plain run over the whole text, and a text buffer even when the text is empty. When
// memory is short the paragraph stays without runs, so callers that go on to use a run must check
// for null.
void KyParagraph::makefirstrun() {
  if (m_text == nullptr) {
    char *t_text = nullptr;
    if (!KyMemoryAllocate(1, t_text)) return;
    m_text.reset(t_text);
    // The capacity is given as 0 although one byte exists, so the first insertion goes through
    // ensurecapacity and gets a real buffer.
    m_capacity = 0;
    m_length = 0;
  }
  deletelines();
  m_runs.clear();
  std::unique_ptr<KyBlock> t_owned = KyMakeOwned<KyBlock>();
  if (t_owned == nullptr) return;
  t_owned->setparent(this);
  KyBlock *t_run = m_runs.append(std::move(t_owned));
  t_run->setrange(0, m_length);
  if (m_opened != 0) t_run->open(getparentfont());
}

// Each run must start where the one before it ended and the last must end with the text: 0-5 and
// 5-8 tile 8 bytes, 0-5 and 6-8 do not. Having no runs at all is allowed, since getruns makes one
// on demand.
bool KyParagraph::runstiletext() const {
  if (m_runs.empty()) return true;
  uint32_t t_covered = 0;
  const KyBlock *r = m_runs.head();
  do {
    if (r->getparent() != this || r->getindex() != t_covered || (r->isunicode() && (r->getsize() & 1) != 0))
      return false;
    t_covered = r->getend();
    r = r->next();
  } while (r != m_runs.head());
  return t_covered == m_length;
}

// Both ends without an index mean that there is no selection. One such end alone has to pass the
// range test like a number.
bool KyParagraph::selectionwithintext() const {
  if (m_start == kKyParagraphNoIndex && m_end == kKyParagraphNoIndex) return true;
  return m_start <= m_end && m_end <= m_length;
}

// Carries the run each line ought to start with from line to line. After the last line that must
// be the head again, or runs at the end would be on no line.
bool KyParagraph::linescoverruns() const {
  if (m_lines.empty()) return true;
  const KyBlock *t_expected = m_runs.head();
  const KyLine *l = m_lines.head();
  do {
    if (l->getfirst() != t_expected || l->getlast() == nullptr) return false;
    t_expected = l->getlast()->next();
    l = l->next();
  } while (l != m_lines.head());
  return t_expected == m_runs.head();
}

const char *KyParagraph::gettext() {
  if (m_runs.empty()) makefirstrun();
  return m_text.get();
}

// Runs are made when first asked for. Null comes back only when that failed for want of memory.
KyBlock *KyParagraph::getruns() {
  if (m_runs.empty()) makefirstrun();
  return m_runs.head();
}

// The paragraph takes ownership of p_buffer, so the caller must not free it. UTF-16 text needs an
// even length, because its run covers whole units and must still reach the end of the text.
void KyParagraph::settext(char *p_buffer, uint16_t p_length, bool p_utf16) {
  m_text.reset(p_buffer);
  m_capacity = m_length = p_length;
  notechange();
  deletelines();
  m_runs.clear();
  makefirstrun();
  if (!m_runs.empty()) {
    m_runs.head()->setunicode(p_utf16);
    m_runs.head()->setrange(0, p_utf16 ? static_cast<uint16_t>(p_length & ~1u) : p_length);
  }
  KY_ASSERT(runstiletext());
  setchanged();
}

void KyParagraph::destroyruns() { m_runs.clear(); }

// The lines are kept but still point at the destroyed runs; the stale flag keeps linecontaining
// from following them until the next layout.
void KyParagraph::deleteruns() {
  destroyruns();
  m_state |= kKyParagraphStateStale;
  setchanged();
}

// Marking the paragraph as changed matters here: without it layout would return early and the
// paragraph would be left with no lines.
void KyParagraph::deletelines() {
  m_lines.clear();
  setchanged();
}

KyLine *KyParagraph::linecontaining(uint32_t p_index) const {
  if (m_lines.empty() || (m_state & kKyParagraphStateStale) != 0) return nullptr;
  KyLine *l = m_lines.head();
  do {
    uint32_t t_start = 0, t_size = 0;
    l->getrange(t_start, t_size);
    if (p_index >= t_start && p_index <= t_start + t_size) return l;
    l = l->next();
  } while (l != m_lines.head());
  return nullptr;
}

uint32_t KyParagraph::countlines() const {
  uint32_t t_count = 0;
  if (!m_lines.empty()) {
    const KyListNode *t_line = m_lines.head();
    do {
      t_count++;
      t_line = t_line->next();
    } while (t_line != m_lines.head());
  }
  return t_count;
}

// The new run is empty, so it can be put in at p_index without upsetting the tiling. It keeps the
// model's look but not its image, and it is opened when the paragraph is open. The caller has to
// insert it.
std::unique_ptr<KyBlock> KyParagraph::newrunlike(const KyBlock &p_model, uint16_t p_index, bool p_references) {
  std::unique_ptr<KyBlock> t_run = KyMakeOwned<KyBlock>(p_model);
  if (t_run == nullptr) return nullptr;
  if (p_references)
    t_run->clearreferences();
  else
    t_run->setatts(kKyPropertyImageSource, nullptr, 0);
  t_run->setrange(p_index, 0);
  if (m_opened != 0) t_run->open(getparentfont());
  return t_run;
}

// Finds the run at an index in one of two ways. With runs 0-4 and 4-9, index 4 gives the second
// run for reading, but the first for insertion, so that typed text continues the run before it. An
// index past the end gives the last run.
KyBlock *KyParagraph::indextorun(uint32_t p_index, bool p_for_insertion) {
  KyBlock *t_first = getruns();
  if (t_first == nullptr) return nullptr;
  if (p_index == kKyParagraphNoIndex) p_index = 0;
  KyBlock *r = t_first;
  if (!p_for_insertion) {
    do {
      if (p_index >= r->getindex() && p_index <= r->getend()) {
        // On a boundary the later run is taken, unless this is the last run. Empty runs in between
        // are passed over in the same way.
        if (p_index == r->getend() && r->next() != t_first) {
          r = r->next();
          continue;
        }
        return r;
      }
      r = r->next();
    } while (r != t_first);
    return t_first->prev();
  }
  do {
    const bool t_inside = p_index >= r->getindex() && p_index < r->getend();
    // The end of a run counts unless an empty run follows. That empty run is then chosen instead,
    // so text goes into the run that was made for it, such as the one behind an image.
    const bool t_at_end = p_index == r->getend() && (r->next()->getsize() != 0 || r->next() == t_first);
    if (t_inside || t_at_end) {
      if (!r->getflag(kKyBlockFlagImageSource)) return r;
      // Beyond the start of an image the text goes behind it, and at its start in front of it. A
      // new empty run is made only where the ring has no neighbour on that side.
      if (p_index != r->getindex()) {
        if (r->next() != t_first) return r->next();
        std::unique_ptr<KyBlock> t_after = newrunlike(*r, static_cast<uint16_t>(r->getend()));
        if (t_after == nullptr) return r;
        return m_runs.insertafter(r, std::move(t_after));
      }
      if (r != t_first) return r->prev();
      std::unique_ptr<KyBlock> t_before = newrunlike(*r, r->getindex());
      if (t_before == nullptr) return r;
      // The new run becomes the head of the ring, so a first run the caller fetched earlier is no
      // longer the first.
      return m_runs.prepend(std::move(t_before));
    }
    r = r->next();
  } while (r != t_first);
  return t_first->prev();
}

// Merges neighbours with the same attributes; 0-3, 3-5 and 5-9 become 0-9. The last run is not
// merged with the head, although they are neighbours in the ring.
bool KyParagraph::joinruns() {
  bool t_merged = false;
  KyBlock *r = m_runs.head();
  if (r == nullptr) return false;
  do {
    while (r->next() != m_runs.head() && r->sameatts(*r->next(), false)) {
      KyBlock *t_next = r->next();
      // The joint size is worked out while the second run still exists.
      const uint16_t t_size = static_cast<uint16_t>(r->getsize() + t_next->getsize());
      m_runs.destroy(t_next);
      r->setrange(r->getindex(), t_size);
      t_merged = true;
    }
    r = r->next();
  } while (r != m_runs.head());
  if (t_merged) {
    // Lines may point at the runs just destroyed, so they count as stale until the next layout.
    m_state |= kKyParagraphStateStale;
    setchanged();
  }
  return t_merged;
}

// A lone run stays even when it is empty, so the paragraph keeps a run to type into. The lines are
// marked stale, but asking for a new layout is left to the callers.
bool KyParagraph::deleteemptyruns() {
  if (m_runs.empty() || m_runs.head()->next() == m_runs.head()) return false;
  bool t_removed = false;
  if (m_runs.head()->getsize() == 0) {
    m_runs.destroy(m_runs.head());
    t_removed = true;
  } else {
    for (KyBlock *r = m_runs.head()->next(); r != m_runs.head();) {
      KyBlock *t_next = r->next();
      if (r->getsize() == 0) {
        m_runs.destroy(r);
        t_removed = true;
      }
      r = t_next;
    }
  }
  if (t_removed) m_state |= kKyParagraphStateStale;
  return t_removed;
}

// Goes up to the next multiple of 32 above the need: 50 gives 64 and 64 gives 96. The result is
// held to what the 16-bit capacity can store.
bool KyParagraph::ensurecapacity(uint32_t p_needed) {
  if (p_needed <= m_capacity) return true;
  uint32_t t_capacity = ((p_needed + 32) / 32) * 32;
  if (t_capacity > UINT16_MAX) t_capacity = UINT16_MAX;
  if (t_capacity == 0) t_capacity = 1;
  char *t_text = nullptr;
  // The reallocation uses up the old block, so the owner lets go of it without freeing it before
  // it takes the new one; a plain reset would free the block a second time.
  if (!KyMemoryReallocate(m_text.get(), t_capacity, t_text)) return false;
  (void)m_text.release();
  m_text.reset(t_text);
  m_capacity = static_cast<uint16_t>(t_capacity);
  return true;
}

// Inserts at the caret and moves the caret behind the new text. The answer is how many of the
// caller's bytes were used, which is less than p_count at the length limit and 0 on failure. Line
// feeds are not treated specially here; insertlines takes them out beforehand.
uint32_t KyParagraph::inserttext(const char *p_bytes, uint32_t p_count, bool p_utf16) {
  setchanged();
  // UTF-16 that the native set holds whole goes in as native text.
  char *t_native = nullptr;
  // Keeps the converted text alive until it has been copied into the buffer below, and frees it on
  // every way out.
  KyOwnedBlock<char> t_native_owned;
  if (p_utf16) {
    p_count &= ~1u;
    bool t_all = p_count != 0 && KyMemoryAllocate(p_count / 2, t_native);
    t_native_owned.reset(t_native);
    for (uint32_t i = 0; t_all && i < p_count / 2; i++) {
      uint16_t t_unit;
      memcpy(&t_unit, p_bytes + 2 * i, 2);
      uint8_t t_byte = static_cast<uint8_t>(t_unit);
      // Units below 0x80 and from 0xA0 to 0xFF have the same number in both sets; the others are
      // looked up. One unit without a native byte ends the loop, and the whole text then goes in
      // as UTF-16.
      t_all = t_unit < 0x80 || (t_unit >= 0xA0 && t_unit <= 0xFF) || KyUnicodeToWindows1252(t_unit, t_byte);
      if (t_all) t_native[i] = static_cast<char>(t_byte);
    }
    if (t_all) {
      p_bytes = t_native;
      p_count /= 2;
      p_utf16 = false;
    }
  }
  uint32_t n = p_count;
  if (m_length >= kKyParagraphMaxLength)
    n = 0;
  else if (n >= kKyParagraphMaxLength - m_length)
    n = kKyParagraphMaxLength - m_length;
  // Cutting at the limit must not halve a unit: with room for 7 bytes, 6 are taken.
  if (p_utf16) n &= ~1u;
  KyBlock *r = n != 0 ? indextorun(m_focused, true) : nullptr;
  // A caret inside an image run moves to the run the text goes into.
  if (r != nullptr && m_focused < r->getindex()) m_focused = r->getindex();
  if (r != nullptr && m_focused > r->getend()) m_focused = static_cast<uint16_t>(r->getend());
  // One run cannot hold both encodings, so an empty run is made at the caret for the new text. In
  // a run 0-10 with the caret at 4, the first split gives 0-4 and 4-10 and the second turns 4-10
  // into 4-4 and 4-10; the text goes into 4-4.
  if (r != nullptr && r->getsize() != 0 && r->isunicode() != p_utf16) {
    KyBlock *t_part = r;
    if (m_focused > r->getindex()) t_part = r->split(m_focused);
    if (t_part != nullptr && t_part->getsize() != 0 && t_part->split(m_focused) == nullptr) t_part = nullptr;
    r = t_part;
  }
  if (r == nullptr || !ensurecapacity(m_length + n + 1)) return 0;
  KY_ASSERT(runstiletext());
  // At this point the run is either empty or already of this encoding, so no existing bytes change
  // their meaning.
  r->setunicode(p_utf16);
  memmove(m_text.get() + m_focused + n, m_text.get() + m_focused, m_length - m_focused);
  memcpy(m_text.get() + m_focused, p_bytes, n);
  m_length = static_cast<uint16_t>(m_length + n);
  notechange();
  // The run with the new text grows by n and the later ones move by n, which closes the tiling
  // again.
  r->moverange(0, int32_t(n));
  for (KyBlock *t_later = r->next(); t_later != m_runs.head(); t_later = t_later->next()) t_later->moverange(int32_t(n), 0);
  m_focused = static_cast<uint16_t>(m_focused + n);
  KY_ASSERT(runstiletext());
  // The count is of the bytes taken from the caller.
  const bool t_converted = t_native != nullptr && p_bytes == t_native;
  // Native text made from UTF-16 is half as long, so 5 bytes put in count as 10 taken. The callers
  // step through their own buffer by this number.
  return t_converted ? 2 * n : n;
}

// Starts a new paragraph at each line feed. Inserting "ab", a line feed and "cd" at index 1 of
// "xy" gives "xab" and "cdy". r_last is the paragraph that holds the caret afterwards, and the
// answer tells whether paragraphs were added.
bool KyParagraph::insertlines(const char *p_bytes, uint32_t p_count, bool p_utf16, KyParagraph *&r_last) {
  // Stale lines may name runs an edit has destroyed: only lines that match
  // the runs are looked at below.
  const bool t_lines_valid = (m_state & kKyParagraphStateStale) == 0;
  const uint32_t t_unit = p_utf16 ? 2 : 1;
  KyParagraph *t_current = this;
  bool t_split = false;
  uint32_t t_start = 0;
  while (t_start < p_count) {
    uint32_t t_end = t_start;
    bool t_line_feed = false;
    // Steps in whole units, so that a byte 0x0A that is half of another UTF-16 unit is not taken
    // for a line feed.
    for (; t_end + t_unit <= p_count; t_end += t_unit) {
      uint16_t c = static_cast<uint8_t>(p_bytes[t_end]);
      if (p_utf16) memcpy(&c, p_bytes + t_end, 2);
      if (c == kLineFeed) {
        t_line_feed = true;
        break;
      }
    }
    if (!t_line_feed) t_end = p_count;
    const uint32_t t_done = t_current->inserttext(p_bytes + t_start, t_end - t_start, p_utf16);
    // When nothing went in although there is room left, the insertion failed. The loop stops then,
    // since trying again would not get any further.
    if (t_done < t_end - t_start) {
      // What the limit cuts goes on in a paragraph of its own.
      if (t_done == 0 && t_current->m_length < kKyParagraphMaxLength) break;
      KyParagraph *t_next = t_current->split();
      if (t_next == nullptr) break;
      t_current = t_next;
      t_split = true;
      t_start += t_done;
      continue;
    }
    t_start = t_end;
    if (!t_line_feed) break;
    // The text behind the caret moves into the new paragraph, and the next piece goes in before
    // it. The line feed itself is not stored but skipped below.
    KyParagraph *t_next = t_current->split();
    if (t_next == nullptr) break;
    t_current = t_next;
    t_split = true;
    t_start += t_unit;
  }
  // Lines the text went into measure afresh at the next layout, so it
  // repaints them whatever their new width.
  const uint32_t c = m_focused;
  if (!t_split && t_lines_valid && !m_lines.empty()) {
    KyLine *l = m_lines.head();
    do {
      uint32_t t_start = 0, t_size = 0;
      l->getrange(t_start, t_size);
      if (t_start < c + p_count && t_start + t_size >= c) l->setwidth(0);
      l = l->next();
    } while (l != m_lines.head());
  }
  // The caret now belongs to the last paragraph. When the text was split, this one gives up its
  // selection so that two paragraphs do not both show a caret.
  t_current->setselectionindices(t_current->m_focused, t_current->m_focused, t_current->m_focused);
  if (t_split) {
    m_focused = 0;
    setselectionindices(kKyParagraphNoIndex, kKyParagraphNoIndex, kKyParagraphNoIndex);
  }
  // The open-ended flags stay. Lines that were stale still are: clearing
  // the flag would let the next line lookup follow runs that are gone.
  const uint8_t t_kept = kKyParagraphStateSelectionFromPrevious | kKyParagraphStateSelectionToNext |
                         (t_lines_valid || m_lines.empty() ? 0 : kKyParagraphStateStale);
  m_state &= t_kept;
  r_last = t_current;
  return t_split;
}

// Removes the bytes from p_start up to but not including p_end; a range outside the text does
// nothing. After deleting 3 to 7 a caret at 9 stands at 5, and one at 5 stands at 3.
void KyParagraph::deletestring(uint32_t p_start, uint32_t p_end) {
  if (p_end > m_length || p_start > p_end) return;
  const uint32_t d = p_end - p_start;
  if (m_focused >= p_end)
    m_focused = static_cast<uint16_t>(m_focused - d);
  else if (m_focused > p_start)
    m_focused = static_cast<uint16_t>(p_start);
  setselectionindices(m_focused, m_focused, m_focused);
  // Both runs are looked up before the text moves, while the run ranges still match the old
  // indices.
  KyBlock *t_start_run = indextorun(p_start, false);
  KyBlock *t_end_run = indextorun(p_end, false);
  if (t_start_run == nullptr) return;
  KY_ASSERT(runstiletext());
  memmove(m_text.get() + p_start, m_text.get() + p_end, m_length - p_end);
  m_length = static_cast<uint16_t>(m_length - d);
  notechange();
  KyBlock *t_later;
  if (t_start_run == t_end_run) {
    t_start_run->moverange(0, -int32_t(d));
    t_later = t_start_run->next();
  } else {
    // The first run is cut short, those between go and the last begins at p_start. With runs 0-5,
    // 5-8 and 8-12, deleting 3 to 10 leaves 0-3 and 3-5.
    KyBlock *r = t_start_run;
    // When the range begins exactly at a run's start, nothing of that run is left and it is
    // destroyed with those in between.
    if (p_start > t_start_run->getindex()) {
      t_start_run->setrange(t_start_run->getindex(), static_cast<uint16_t>(p_start - t_start_run->getindex()));
      r = t_start_run->next();
    }
    while (r != t_end_run) {
      KyBlock *t_next = r->next();
      m_runs.destroy(r);
      r = t_next;
    }
    t_end_run->setrange(static_cast<uint16_t>(p_start), static_cast<uint16_t>(t_end_run->getend() - p_end));
    t_later = t_end_run->next();
  }
  for (; t_later != m_runs.head(); t_later = t_later->next()) t_later->moverange(-int32_t(d), 0);
  // The last run of the range may have lost all its text.
  deleteemptyruns();
  KY_ASSERT(runstiletext());
  m_state |= kKyParagraphStateStale;
  setchanged();
}

// Cuts the paragraph at the caret and puts what follows into a new paragraph right after it in the
// ring. The result belongs to the ring, and null means that the text was not divided.
KyParagraph *KyParagraph::split() {
  KyBlock *r = indextorun(m_focused <= m_length ? m_focused : m_length, false);
  if (r == nullptr) return nullptr;
  // Never between the two bytes of a UTF-16 unit.
  const uint32_t c = r->alignindex(m_focused <= m_length ? m_focused : m_length, false);
  m_focused = static_cast<uint16_t>(c);
  // A line feed at the cut is dropped, because the paragraph boundary replaces it; k is its size
  // in bytes, 1 in native text and 2 in UTF-16.
  uint32_t k = 0;
  if (c < m_length) {
    if (!r->isunicode() && m_text.get()[c] == kLineFeed) k = 1;
    if (r->isunicode() && c + 2 <= r->getend() && r->getcharat(c) == kLineFeed) k = 2;
  }
  std::unique_ptr<KyParagraph> p = KyMakeOwned<KyParagraph>();
  char *t_head_bytes = nullptr;
  // Memory is obtained before the text or the runs are touched, so running short here leaves both
  // as they were.
  if (p == nullptr || !KyMemoryAllocate(c != 0 ? c : 1, t_head_bytes)) return nullptr;
  KyOwnedBlock<char> t_head(t_head_bytes);
  KyBlock *t_tail = r->split(static_cast<uint16_t>(c));
  if (t_tail == nullptr) return nullptr;
  p->m_parent = m_parent;
  KyParagraphAttrsCopy(m_attrs.get(), p->m_attrs);
  // The copied attributes would otherwise repeat this paragraph's own list number in the new one.
  KyParagraphAttrsSetListIndex(p->m_attrs, 0);
  memcpy(t_head.get(), m_text.get(), c);
  // The old buffer goes to the new paragraph and the front part gets a block of exactly its size.
  // For "abc", a line feed and "def", c is 3 and k is 1, so the 3 bytes from offset 4 move to the
  // front.
  p->m_text = std::move(m_text);
  p->m_capacity = m_capacity;
  p->m_length = static_cast<uint16_t>(m_length - k - c);
  notechange();
  memmove(p->m_text.get(), p->m_text.get() + c + k, p->m_length);
  m_text = std::move(t_head);
  m_capacity = static_cast<uint16_t>(c != 0 ? c : 1);
  m_length = static_cast<uint16_t>(c);
  notechange();
  // The tail and every run after it go to the new paragraph.
  p->m_runs = m_runs.cutfrom(t_tail);
  // The first run that moved loses the line feed, so it starts at 0 and is k shorter. The runs
  // after it keep their size and move down by c + k.
  ForEachRun(p->m_runs.head(), [&](KyBlock *t_run) {
    t_run->setparent(p.get());
    if (t_run == t_tail)
      t_run->setrange(0, static_cast<uint16_t>(t_run->getsize() - k));
    else
      t_run->moverange(-int32_t(c + k), 0);
  });
  if (m_opened != 0) p->open(getparentfont());
  KY_ASSERT(runstiletext() && p->runstiletext());
  // From here the ring's owner owns the new paragraph.
  splitat(p.get());
  notechange();
  // The old lines may point at runs that now belong to the other paragraph.
  deletelines();
  return p.release();
}

// Appends the next paragraph's text and runs to this one and deletes that paragraph. In the ring
// the last paragraph is followed by the first, and only a paragraph that is alone is refused, so
// the caller must not ask this of the last one.
bool KyParagraph::join(bool p_keep_attributes) {
  KyParagraph *n = next();
  if (n == this) return false;
  getruns();
  n->getruns();
  // An empty paragraph has no text whose layout needs keeping, so it takes the attributes of the
  // one it swallows unless told otherwise.
  if (!p_keep_attributes && m_length == 0) KyParagraphAttrsCopy(n->m_attrs.get(), m_attrs);
  if (uint32_t(m_length) + 1 + n->m_length > kKyParagraphMaxLength) return false;
  if (!ensurecapacity(uint32_t(m_length) + n->m_length + 1)) return false;
  memcpy(m_text.get() + m_length, n->m_text.get(), n->m_length);
  const uint16_t t_old = m_length;
  // The caret is put at the seam between the two texts.
  m_focused = t_old;
  // The runs are moved and given their new parent before the splice, while they are still a ring
  // of their own and the walk meets no others.
  ForEachRun(n->m_runs.head(), [&](KyBlock *r) {
    r->setparent(this);
    r->moverange(t_old, 0);
  });
  m_length = static_cast<uint16_t>(m_length + n->m_length);
  notechange();
  KyBlock *t_runs = n->m_runs.head();
  m_runs.splice(n->m_runs);
  if (n->m_opened != 0 && m_opened == 0)
    ForEachRun(t_runs, [](KyBlock *r) {
      while (r->isopen()) r->close();
    });
  // Its runs are gone, so its destructor must not try to close it again.
  n->m_opened = 0;
  delete n;
  deleteemptyruns();
  deletelines();
  KY_ASSERT(runstiletext());
  return true;
}

// An empty or missing selection deletes nothing, but the selection state is cleared either way.
void KyParagraph::deleteselection() {
  KY_ASSERT(selectionwithintext());
  if (m_start != m_end && m_start != kKyParagraphNoIndex && m_end != kKyParagraphNoIndex) {
    m_focused = m_start;
    deletestring(m_start, m_end);
  }
  setstate(kKyParagraphStateSelectionFromPrevious | kKyParagraphStateSelectionToNext, false);
  setselectionindices(kKyParagraphNoIndex, kKyParagraphNoIndex, kKyParagraphNoIndex);
}

std::unique_ptr<KyParagraph> KyParagraph::copyselection() const {
  if (m_start == kKyParagraphNoIndex || m_end == kKyParagraphNoIndex || m_start > m_end) return nullptr;
  return copystring(m_start, m_end);
}

// Copies the whole paragraph and cuts off both sides. For 2 to 5 of "hello world" the first split
// leaves "hello" and the second "llo". The end is cut first, as cutting the front would shift the
// index p_end. Null means memory ran out.
std::unique_ptr<KyParagraph> KyParagraph::copystring(uint32_t p_start, uint32_t p_end) const {
  std::unique_ptr<KyParagraph> t_copy = KyMakeOwned<KyParagraph>(*this);
  if (t_copy == nullptr) return nullptr;
  if (p_end < t_copy->m_length) {
    t_copy->m_focused = static_cast<uint16_t>(p_end);
    std::unique_ptr<KyParagraph> t_after(t_copy->split());
  }
  if (p_start != 0) {
    t_copy->m_focused = static_cast<uint16_t>(p_start);
    t_copy.reset(t_copy->split());
  }
  if (t_copy != nullptr) t_copy->m_focused = 0;
  return t_copy;
}

// Splits runs at both ends of the range so that the change stays inside it: 3 to 7 in a run 0-10
// gives 0-3, 3-7 and 7-10. With p_start equal to p_end inside a run, an empty run gets the
// attributes and text inserted there next takes them.
void KyParagraph::setatts(uint32_t p_start, uint32_t p_end, uint16_t p_property, const char *p_text,
                          uint32_t p_number, const KyColor *p_color, bool p_image_placeholder) {
  // A change of font may change how runs count their characters.
  notechange();
  getruns();
  joinruns();
  if (p_end > m_length) p_end = m_length;
  KyBlock *r = indextorun(p_start, false);
  bool t_split = false;
  while (r != nullptr) {
    if (r->getindex() < p_start) {
      KyBlock *t_part = r->split(static_cast<uint16_t>(p_start));
      if (t_part == nullptr) return;
      r = t_part;
      t_split = true;
    }
    if (r->getend() > p_end) {
      if (r->split(static_cast<uint16_t>(p_end)) == nullptr) return;
      t_split = true;
    }
    if (p_property == kKyPropertyForeColor)
      r->setforecolor(p_color);
    else if (p_property == kKyPropertyBackColor)
      r->setbackcolor(p_color);
    else if (p_property == kKyPropertyTextShift)
      r->setshift(static_cast<int16_t>(p_number));
    else
      r->setatts(p_property, p_text, p_number);
    if (p_property == kKyPropertyImageSource && p_image_placeholder && p_text != nullptr && *p_text != '\0') {
      // The empty run behind the image has the same look without the references, and gives text
      // typed after the image a run to go into.
      std::unique_ptr<KyBlock> t_after = newrunlike(*r, static_cast<uint16_t>(r->getend()), true);
      if (t_after != nullptr) {
        m_runs.insertafter(r, std::move(t_after));
        t_split = true;
      }
    }
    // The ring has no end of its own, so the walk also stops where the next run would be the head
    // again.
    if (p_end <= r->getend() || r->next() == m_runs.head()) break;
    r = r->next();
  }
  KY_ASSERT(runstiletext());
  if (t_split) m_state |= kKyParagraphStateStale;
  // Colours do not change any widths, so they alone need no new layout. A split does, because the
  // lines have to match the new runs.
  if (t_split || (p_property != kKyPropertyForeColor && p_property != kKyPropertyBackColor)) setchanged();
}

// The order is tag, length, text, attributes and runs, and load reads them back in the same order.
// Runs are joined first so that splits made by layout do not get into the file.
int KyParagraph::save(KyStream *p_stream) {
  joinruns();
  const bool t_with_attributes = m_attrs != nullptr && Kystackfileversion >= 5500;
  int t_status = KyStreamWriteUInt8(t_with_attributes ? kTagParagraphWithAttributes : kTagParagraph, p_stream);
  if (t_status != kKyStreamDone) return t_status;
  // The stored length counts a closing zero byte: 5 bytes of text are written as 6, and an empty
  // paragraph as 0 with no bytes at all.
  const uint32_t t_length = m_length == 0 ? 0 : uint32_t(m_length) + 1;
  t_status = KyStreamWriteUInt16(static_cast<uint16_t>(t_length), p_stream);
  if (t_status == kKyStreamDone && t_length != 0) {
    // A copy with UTF-16 units big-endian, so the text in memory stays.
    char *t_bytes = nullptr;
    if (!KyMemoryAllocate(t_length, t_bytes)) return kKyStreamError;
    KyOwnedBlock<char> t_owned(t_bytes);
    memcpy(t_bytes, m_text.get(), m_length);
    t_bytes[m_length] = 0;
    ForEachRun(m_runs.head(), [&](KyBlock *r) {
      if (r->isunicode()) SwapUnits(t_bytes + r->getindex(), r->getsize());
    });
    t_status = KyStreamWriteBytes(t_bytes, 1, t_length, p_stream);
  }
  if (t_status == kKyStreamDone && t_with_attributes && KyParagraphAttrsSave(*m_attrs, p_stream) != kKyStreamDone)
    return kKyStreamError;
  // Metadata is not written before 5500, so it alone asks for no record.
  const uint32_t t_written = Kystackfileversion >= 5500 ? kKyBlockAttributeMask
                                                        : kKyBlockAttributeMask & ~kKyBlockFlagMetadata;
  // A single run with nothing of its own to store is left out. load then finds no runs, and a
  // plain one is made when it is needed.
  const bool t_runs = !m_runs.empty() && (m_runs.head()->next() != m_runs.head() ||
                                            (m_runs.head()->getflags() & (t_written | kKyBlockFlagUnicode)) != 0);
  if (t_status == kKyStreamDone && t_runs) {
    KyBlock *r = m_runs.head();
    do {
      t_status = r->save(p_stream);
      r = r->next();
    } while (t_status == kKyStreamDone && r != m_runs.head());
  }
  return t_status;
}

// The caller has already read the paragraph's tag and passes on what it said about attributes.
// After a failure the paragraph can hold text with only part of its runs, so it must not be used.
int KyParagraph::load(KyStream *p_stream, const char *p_version, bool p_has_attributes) {
  uint16_t t_length = 0;
  int t_status = KyStreamReadUInt16(t_length, p_stream);
  if (t_status != kKyStreamDone) return t_status;
  m_text.reset();
  m_capacity = m_length = 0;
  notechange();
  m_runs.clear();
  if (t_length != 0) {
    char *t_text = nullptr;
    if (!KyMemoryAllocate(t_length, t_text)) return kKyStreamError;
    m_text.reset(t_text);
    t_status = KyStreamReadExactly(m_text.get(), t_length, p_stream);
    if (t_status != kKyStreamDone) return t_status;
    // The closing zero is not part of the text. The capacity stays 0, so the first insertion moves
    // the text into a buffer of its own size.
    m_length = static_cast<uint16_t>(t_length - 1);
    notechange();
  }
  if (p_has_attributes && KyParagraphAttrsLoad(m_attrs, p_stream) != kKyStreamDone) return kKyStreamError;
  uint32_t t_covered = 0;
  for (;;) {
    uint8_t t_tag = 0;
    t_status = KyStreamReadUInt8(t_tag, p_stream);
    if (t_status != kKyStreamDone) return t_status;
    // The first tag that is no run's belongs to the next record, and the seek at the end gives it
    // back. A byte must therefore follow the last run, or the read above fails.
    if (t_tag != kTagRun && t_tag != kTagRunWithMetadata) break;
    std::unique_ptr<KyBlock> t_run = KyMakeOwned<KyBlock>();
    if (t_run == nullptr) return kKyStreamError;
    t_run->setparent(this);
    t_status = t_run->load(p_stream, p_version, t_tag == kTagRunWithMetadata);
    // Runs must tile the text, UTF-16 ones in whole units.
    if (t_status == kKyStreamDone &&
        (t_run->getindex() != t_covered || t_run->getend() > m_length ||
         (t_run->isunicode() && (t_run->getsize() & 1) != 0)))
      t_status = kKyStreamError;
    if (t_status != kKyStreamDone) return t_status;
    // The next run has to begin exactly here, which rules out gaps as well as overlaps.
    t_covered = t_run->getend();
    if (t_run->isunicode())
      SwapUnits(m_text.get() + t_run->getindex(), t_run->getsize());
    else if (Kyconvertcharset)
      KyCharsetToMac(m_text.get() + t_run->getindex(), t_run->getsize());
    t_run->setrange(t_run->getindex(), t_run->getsize());
    m_runs.append(std::move(t_run));
  }
  if (!m_runs.empty() && t_covered != m_length) return kKyStreamError;
  // With runs, each one's text was converted in the loop. Without them nothing has been converted
  // yet, so the whole text is done here.
  if (m_runs.empty() && Kyconvertcharset && m_text.get() != nullptr) KyCharsetToMac(m_text.get(), m_length);
  KY_ASSERT(runstiletext());
  setchanged();
  return KyStreamSeekRelative(p_stream, -1);
}

// Kind 1 shows the visitor the paragraph before its runs and kind 0 after them. The visitor stops
// the walk by answering false. It must not destroy the run it is given, because the next one is
// read from it afterwards.
bool KyParagraph::visit(uint32_t p_kind, KyObjectVisitor *p_visitor) {
  if (p_kind == 1 && !p_visitor->onparagraph(this)) return false;
  bool t_going = true;
  if (!m_runs.empty()) {
    KyBlock *r = m_runs.head();
    do {
      t_going = p_visitor->onblock(r);
      r = r->next();
    } while (t_going && r != m_runs.head());
  }
  if (p_kind == 0 && t_going) t_going = p_visitor->onparagraph(this);
  return t_going;
}

// A refused value leaves the paragraph unmarked, so it causes no new layout.
bool KyParagraph::setattribute(KyPropertyCode p_property, const KyStringSlice &p_value) {
  if (!KyParagraphAttrsSet(m_attrs, p_property, p_value)) return false;
  setchanged();
  return true;
}

bool KyParagraph::copyattributes(const KyParagraph &p_source) {
  setchanged();
  return KyParagraphAttrsCopy(p_source.m_attrs.get(), m_attrs);
}

// The number takes no part in the wrap widths, so no new layout is asked for.
void KyParagraph::setlistindex(uint16_t p_index) { KyParagraphAttrsSetListIndex(m_attrs, p_index); }

void KyParagraph::exportstyle(KyParagraphStyle &r_style) const { KyParagraphAttrsExportStyle(m_attrs.get(), r_style); }

bool KyParagraph::importstyle(const KyParagraphStyle &p_style) {
  setchanged();
  return KyParagraphAttrsImportStyle(m_attrs, p_style);
}

void KyParagraph::setfromarray(KyArray &p_array) {
  setchanged();
  KyParagraphAttrsSetFromArray(m_attrs, p_array);
}

// Without p_effective the answer is what is set on the paragraph itself. With it, settings left
// open are filled in from the container in the way layout and drawing see them.
bool KyParagraph::getattribute(KyPropertyCode p_property, KyEvalContext &r_result, bool p_effective,
                               const KyParagraph *p_first) {
  const KyParagraphAttrs *a = m_attrs.get();
  if (!p_effective) return KyParagraphAttrsGet(a, p_property, r_result);
  switch (p_property) {
    case kKyPropertyTextAlign: {
      KyTextAttributeValue t_value{};
      // The alignment sits from bit 9 up in the attribute flags, so a value of 2 is handed on as
      // 1024.
      t_value.flags = gettextalign() << 9;
      return KyTextAttsFormat(kKyPropertyTextAlign, r_result, t_value);
    }
    // Border, padding and side indents are not taken from the container; unset ones are 0.
    case kKyPropertyBorderWidth: return r_result.setint(a != nullptr ? a->border_width : 0);
    case kKyPropertyPadding: return r_result.setint(a != nullptr ? a->padding : 0);
    case kKyPropertyLeftIndent: return r_result.setint(a != nullptr ? a->left_indent : 0);
    case kKyPropertyRightIndent: return r_result.setint(a != nullptr ? a->right_indent : 0);
    case kKyPropertyFirstIndent: return r_result.setint(getfirstindent());
    case kKyPropertyHGrid: r_result.setboolean(gethgrid()); return true;
    case kKyPropertyVGrid: r_result.setboolean(getvgrid()); return true;
    case kKyPropertyDontWrap: r_result.setboolean(getdontwrap()); return true;
    case kKyPropertyListIndex:
      // Counting stops at the paragraph before p_first, which in the ring is the last one. Without
      // p_first the stop is the direct neighbour, so nothing is counted and the answer is 1 or the
      // paragraph's own number.
      return r_result.setint(int32_t(getlistnumber(p_first != nullptr ? p_first->prev() : prev())));
    case kKyPropertyTabStops:
    case kKyPropertyTabWidths: {
      uint16_t t_count = 0;
      bool t_vgrid = false;
      const uint16_t *t_stops = gettabstops(t_count, t_vgrid);
      return KyTabStopsFormat(t_stops, t_count, p_property == kKyPropertyTabWidths, r_result);
    }
    default: return KyParagraphAttrsGet(a, p_property, r_result);
  }
}

namespace {
KyTextContainer &ContainerOf(KyTextContainer *p_parent) { return p_parent != nullptr ? *p_parent : DefaultContainer(); }
}  // namespace

KyTextContainer &KyParagraph::container() const { return ContainerOf(m_parent); }

// A paragraph outside any container, or in one without paragraphs, counts as its own first.
const KyParagraph *KyParagraph::firstparagraph() const {
  const KyParagraph *t_first = m_parent != nullptr ? m_parent->getparagraphs() : nullptr;
  return t_first != nullptr ? t_first : this;
}

// Only x and width are filled in, as getlinex looks at nothing else of the rectangle.
int32_t KyParagraph::lineleft(const KyLine *p_line) const {
  KyRectangle32 t_content{};
  getboxextent(t_content.x, t_content.width);
  return getlinex(p_line, t_content);
}

namespace {

int32_t SpaceWidth(KyTextContainer &p_container) {
  return KyFontMeasureText(p_container.gettextfont(), " ", 1, false, p_container.getdevicetransform());
}
}  // namespace

// The paragraph's own setting goes before the container's, of which only the two alignment bits
// are used.
uint32_t KyParagraph::gettextalign() const {
  if (m_attrs && m_attrs->has(kKyParagraphHasTextAlign)) return m_attrs->textalign();
  return ContainerOf(m_parent).gettextalign() & 3;
}

uint32_t KyParagraph::getliststyle() const {
  return m_attrs && m_attrs->has(kKyParagraphHasListStyle) ? m_attrs->liststyle() : kKyListStyleNone;
}

// A list paragraph has no vertical grid, even when its own setting or the container asks for one.
// getdontwrap, getfirstindent and the widths rely on this order.
bool KyParagraph::getvgrid() const {
  if (getliststyle() != kKyListStyleNone) return false;
  if (m_attrs && m_attrs->has(kKyParagraphHasVGrid)) return (m_attrs->switches & kKyParagraphSwitchVGrid) != 0;
  return ContainerOf(m_parent).getvgrid();
}

bool KyParagraph::gethgrid() const {
  if (m_attrs && m_attrs->has(kKyParagraphHasHGrid)) return (m_attrs->switches & kKyParagraphSwitchHGrid) != 0;
  return ContainerOf(m_parent).gethgrid();
}

// Grid text is laid out as one line by noflow, so the grid overrides a wrap setting.
bool KyParagraph::getdontwrap() const {
  if (getvgrid()) return true;
  if (m_attrs && m_attrs->has(kKyParagraphHasDontWrap)) return (m_attrs->switches & kKyParagraphSwitchDontWrap) != 0;
  return ContainerOf(m_parent).getdontwrap();
}

bool KyParagraph::gethidden() const { return m_attrs && (m_attrs->switches & kKyParagraphSwitchHidden) != 0; }

int32_t KyParagraph::getfirstindent() const {
  if (getvgrid()) return 0;
  if (m_attrs && m_attrs->has(kKyParagraphHasFirstIndent)) return m_attrs->indent;
  return ContainerOf(m_parent).getfirstindent();
}

// The same field holds the first-line indent and the list indent, and the flags tell which one is
// meant. Without a list indent it is eight spaces, 32 pixels for a space of 4.
int32_t KyParagraph::getlistindent() const {
  if (m_attrs && m_attrs->has(kKyParagraphHasListIndent)) return std::abs(int32_t(m_attrs->indent));
  return 8 * SpaceWidth(ContainerOf(m_parent));
}

// With a first-line indent of -20 the text stands 20 to the right of the label; a positive one
// leaves no room for it.
int32_t KyParagraph::getlabelindent() const {
  if (m_attrs && m_attrs->has(kKyParagraphHasFirstIndent)) return m_attrs->indent < 0 ? -int32_t(m_attrs->indent) : 0;
  return getlistindent();
}

// A paragraph's own padding wins, and its own grid setting, on or off, stops the container's from
// counting. Otherwise a container grid gives its left margin less 3, so 8 gives 5 and 2 gives 0.
int32_t KyParagraph::geteffectivepadding() const {
  if (m_attrs && m_attrs->has(kKyParagraphHasPadding)) return m_attrs->padding;
  if (m_attrs && m_attrs->has(kKyParagraphHasVGrid)) return 0;
  KyTextContainer &t_container = ContainerOf(m_parent);
  if (t_container.getvgrid()) return t_container.getleftmargin() < 3 ? 0 : t_container.getleftmargin() - 3;
  return 0;
}

int32_t KyParagraph::getleftinset() const {
  const int32_t t_left = m_attrs ? m_attrs->left_indent : 0;
  const int32_t t_border = m_attrs ? m_attrs->border_width : 0;
  int32_t t_inset;
  if (getliststyle() != kKyListStyleNone) {
    // A list style can only come from the paragraph's own attributes, so m_attrs is not null here.
    if (m_attrs->has(kKyParagraphHasFirstIndent))
      t_inset = m_attrs->indent < 0 ? m_attrs->indent : 0;
    else
      t_inset = getlistindent() * int32_t(m_attrs->listdepthcode());
    t_inset += t_left;
  } else {
    const int32_t t_first = getfirstindent();
    t_inset = t_left + t_first < t_left ? t_left + t_first : t_left;
  }
  return t_inset + t_border + geteffectivepadding();
}

int32_t KyParagraph::getrightinset() const {
  return (m_attrs ? m_attrs->right_indent + m_attrs->border_width : 0) + geteffectivepadding();
}

// Looks at the paragraph, then the container, then makes a default. The result is borrowed: it
// points into the attributes, into the container or at one value per thread that the next default
// overwrites, so it should be used at once. r_count is at least 1.
const uint16_t *KyParagraph::gettabstops(uint16_t &r_count, bool &r_vgrid) const {
  r_vgrid = getvgrid();
  if (m_attrs && m_attrs->has(kKyParagraphHasTabStops) && m_attrs->tab_count != 0) {
    r_count = m_attrs->tab_count;
    return m_attrs->tabs.get();
  }
  KyTextContainer &t_container = ContainerOf(m_parent);
  const uint16_t *t_stops = t_container.gettabstops(r_count);
  if (t_stops != nullptr && r_count != 0) return t_stops;
  // One stop of eight space widths, 8 pixels a space when none measures.
  static thread_local uint16_t s_default;
  const int32_t t_space = SpaceWidth(t_container);
  // A space of 4 pixels gives a stop at 32; when none can be measured the stop is at 64.
  s_default = static_cast<uint16_t>(8 * (t_space != 0 ? t_space : 8));
  r_count = 1;
  return &s_default;
}

// In a vertical grid, two equal stops at the end mark a cell of fixed width: 50, 100, 100 gives
// 99. The answer 0 means there is no such cell.
int32_t KyParagraph::getcellwidth() const {
  uint16_t n = 0;
  bool t_vgrid = false;
  const uint16_t *t_stops = gettabstops(n, t_vgrid);
  if (!t_vgrid || n < 2 || t_stops[n - 1] != t_stops[n - 2]) return 0;
  return int32_t(t_stops[n - 1]) - 1;
}

// With a wrap width of 200, a left indent of 40 and a first-line indent of -15, the left inset is
// 25 and w is 175. The first line gets all 175 and the others 160, since they start 15 further
// right.
void KyParagraph::getflowwidths(int32_t &r_first, int32_t &r_others) const {
  const int32_t w = ContainerOf(m_parent).getwrapwidth() - getleftinset() - getrightinset();
  if (getliststyle() != kKyListStyleNone) {
    r_first = r_others = w - getlabelindent();
  } else {
    const int32_t t_first = getvgrid() ? 0 : getfirstindent();
    r_first = w - (t_first > 0 ? t_first : 0);
    r_others = w + (t_first < 0 ? t_first : 0);
  }
  // Large insets can use up the whole width; fitting still gets at least 1.
  if (r_first < 1) r_first = 1;
  if (r_others < 1) r_others = 1;
}

// An own number is used as it is. Otherwise the paragraphs before are walked back to p_stop, which
// is not counted itself, or once round the ring.
uint32_t KyParagraph::getlistnumber(const KyParagraph *p_stop) const {
  if (m_attrs && m_attrs->has(kKyParagraphHasListIndex)) return m_attrs->list_index;
  const uint32_t t_style = getliststyle();
  const uint32_t t_depth = m_attrs ? m_attrs->listdepthcode() : 0;
  uint32_t t_count = 1;
  for (const KyParagraph *p = prev(); p != this && p != p_stop; p = p->prev()) {
    const uint32_t t_other = p->getliststyle();
    if (t_other == kKyListStyleNone) break;
    const uint32_t t_other_depth = p->m_attrs->listdepthcode();
    // Deeper items belong to a list inside this one, and skipped items at the same depth carry no
    // number, so the count goes on past both.
    if (t_other_depth > t_depth || (t_other_depth == t_depth && t_other == kKyListStyleSkip)) continue;
    // An outer item or another style at the same depth means that this list began after it.
    if (t_other_depth < t_depth || t_other != t_style) break;
    // An explicit number is the base for those after it: directly behind an item numbered 5,
    // t_count is 1 and the answer is 6.
    if (p->m_attrs->has(kKyParagraphHasListIndex)) return t_count + p->m_attrs->list_index;
    t_count++;
  }
  return t_count;
}

// Bullet styles leave the label empty and answer false; their character comes from
// KyListBulletChar.
bool KyParagraph::getlistlabel(const KyParagraph *p_stop, char (&r_label)[24]) const {
  KyListLabelFormat(getliststyle(), getlistnumber(p_stop), r_label);
  return r_label[0] != '\0';
}

uint16_t KyListBulletChar(uint32_t p_style, bool p_utf16) {
  // Native text has the one bullet, byte 149, for all styles; only in UTF-16 do they differ.
  if (!p_utf16) return 149;
  if (p_style == kKyListStyleDisc) return 0x2022;
  if (p_style == kKyListStyleCircle) return 0x25E6;
  return 0x25AA;
}

void KyListLabelFormat(uint32_t p_style, uint32_t p_number, char (&r_label)[24]) {
  r_label[0] = '\0';
  switch (p_style) {
    case kKyListStyleDecimal: snprintf(r_label, sizeof(r_label), "%u.", p_number); return;
    case kKyListStyleLowerLatin:
    case kKyListStyleUpperLatin: {
      // Bijective base 26, built last letter first.
      char t_letters[16];
      // There is no letter for zero, hence n - 1 in both steps. For 28 the first letter is b and n
      // becomes 1, which gives a, so the label reads "ab.".
      uint32_t n = p_number, t_count = 0;
      const char t_a = p_style == kKyListStyleLowerLatin ? 'a' : 'A';
      while (n > 0 && t_count < sizeof(t_letters)) {
        t_letters[t_count++] = static_cast<char>(t_a + (n - 1) % 26);
        n = (n - 1) / 26;
      }
      uint32_t i = 0;
      while (t_count > 0) r_label[i++] = t_letters[--t_count];
      r_label[i++] = '.';
      r_label[i] = '\0';
      return;
    }
    case kKyListStyleLowerRoman:
    case kKyListStyleUpperRoman: {
      // The pairs run from large to small and include forms such as cm and iv, so taking the
      // largest that fits is enough: 1994 is m, cm, xc, iv.
      static const struct {
        uint32_t value;
        const char *text;
      } kPairs[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
                    {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},   {4, "iv"},  {1, "i"}};
      uint32_t n = p_number > 4000 ? 4000 : p_number, i = 0;
      // A pair adds at most two letters, and the test on i keeps room for them, the full stop and
      // the closing zero.
      for (const auto &t_pair : kPairs)
        while (n >= t_pair.value && i + 3 < sizeof(r_label)) {
          for (const char *c = t_pair.text; *c != '\0'; c++)
            r_label[i++] = p_style == kKyListStyleUpperRoman ? static_cast<char>(*c - 'a' + 'A') : *c;
          n -= t_pair.value;
        }
      r_label[i++] = '.';
      r_label[i] = '\0';
      return;
    }
    default: return;
  }
}

namespace {

// Character steps and tests at paragraph indices, across runs.
struct Walker {
  // The run is looked up again at each step, because a step may leave it. The steps answer false
  // when they cannot move, and this is what ends the word loops.
  KyParagraph &paragraph;
  bool back(uint32_t &x_index) {
    if (x_index == 0) return false;
    KyBlock *r = paragraph.indextorun(x_index, false);
    return r != nullptr && r->prevchar(x_index) != nullptr;
  }
  bool forward(uint32_t &x_index) {
    if (x_index >= paragraph.gettextlength()) return false;
    KyBlock *r = paragraph.indextorun(x_index, false);
    if (r == nullptr || r->nextchar(x_index) == nullptr) return false;
    // A character step may reach past the text, and the callers compare against its length.
    if (x_index > paragraph.gettextlength()) x_index = paragraph.gettextlength();
    return true;
  }
  bool spaceat(uint32_t p_index) {
    KyBlock *r = paragraph.indextorun(p_index, false);
    return r != nullptr && r->isspace(r->alignindex(p_index, false));
  }
  bool spacebefore(uint32_t p_index) {
    // Works on a copy, so the caller's index does not move.
    uint32_t j = p_index;
    return back(j) && spaceat(j);
  }
  int32_t charat(uint32_t p_index) {
    KyBlock *r = paragraph.indextorun(p_index, false);
    return r != nullptr ? r->getcharat(p_index) : -1;
  }
  // Back to the start of the word before (steps 2 and 23).
  uint32_t wordbefore(uint32_t p_index) {
    // One step back first, so that a caret at a word's start leaves that word. In "one two " from
    // index 8 this gives 7, the space brings it to 6, and the last loop stops at 4, where a space
    // is in front.
    back(p_index);
    while (p_index > 0 && spaceat(p_index) && back(p_index)) {
    }
    while (p_index > 0 && !spacebefore(p_index) && back(p_index)) {
    }
    return p_index;
  }
  // On to the end of the word after (steps 4 and 26).
  uint32_t wordafter(uint32_t p_index) {
    const uint32_t t_end = paragraph.gettextlength();
    // From index 3 in "one two" the first step passes the space and the last loop runs to 7. From
    // 0 it stops at 3, before the space.
    forward(p_index);
    while (p_index < t_end && spaceat(p_index) && forward(p_index)) {
    }
    while (p_index < t_end && !spaceat(p_index) && forward(p_index)) {
    }
    return p_index;
  }
};

// Callers pass these numbers in and movefocus hands them back as its report, so the values must
// stay as they are.
enum : uint32_t {
  kFunctionDeleteCharBefore = 1,
  kFunctionDeleteWordBefore = 2,
  kFunctionDeleteCharAfter = 3,
  kFunctionDeleteWordAfter = 4,
  kFunctionDeleteLineStart = 5,
  kFunctionDeleteToEnd = 8,
  kFunctionLeftChar = 22,
  kFunctionLeftWord = 23,
  kFunctionBeginLine = 24,
  kFunctionRightChar = 25,
  kFunctionRightWord = 26,
  kFunctionEndLine = 27,
  kFunctionLeftSentence = 35,
  kFunctionBeginParagraph = 36,
  kFunctionRightSentence = 39,
  kFunctionEndParagraph = 40,
};

}  // namespace

// Answers -1 when there is nothing before the caret, 1 when there is nothing after it and 0
// otherwise. r_deleted receives a copy of what was removed, or stays null when the range is empty,
// as it is for an unknown function.
int32_t KyParagraph::deletebyfunction(uint32_t p_function, std::unique_ptr<KyParagraph> &r_deleted) {
  r_deleted.reset();
  getruns();
  Walker w{*this};
  // A paragraph without a caret holds no valid index, so it is limited to the text before use.
  const uint32_t c = m_focused <= m_length ? m_focused : m_length;
  uint32_t a = c, b = c;
  switch (p_function) {
    case kFunctionDeleteCharBefore:
      if (c == 0) return -1;
      a = c - indextorun(c, false)->prevcharsize(c);
      break;
    case kFunctionDeleteWordBefore:
      if (c == 0) return -1;
      a = w.wordbefore(c);
      break;
    case kFunctionDeleteCharAfter:
      if (c == m_length) return 1;
      b = c + indextorun(c, false)->nextcharsize(c);
      if (b > m_length) b = m_length;
      break;
    case kFunctionDeleteWordAfter:
      if (c == m_length) return 1;
      b = w.wordafter(c);
      break;
    case kFunctionDeleteLineStart:
      // Without current lines a stays at the caret and nothing is deleted.
      if (KyLine *l = linecontaining(c)) {
        uint32_t t_size = 0;
        l->getrange(a, t_size);
      }
      break;
    case kFunctionDeleteToEnd: b = m_length; break;
    default: break;
  }
  // The copy has to be taken before the delete, while the text is still there.
  if (a != b) r_deleted = copystring(a, b);
  // Found before the delete, whose runs the line may point at.
  KyLine *t_dirty = linecontaining(a);
  deletestring(a, b);
  m_focused = static_cast<uint16_t>(a);
  // The delete marks the lines stale but does not destroy them, so this pointer still holds.
  if (t_dirty != nullptr) t_dirty->setdirty();
  return 0;
}

// Answers 0 when the caret moved, and a function number when it already stood at the end it was to
// move towards. The word moves report the number of the matching character move.
uint32_t KyParagraph::movefocus(uint32_t p_function) {
  getruns();
  Walker w{*this};
  uint32_t c = m_focused <= m_length ? m_focused : m_length;
  const uint32_t t_began = c;
  uint32_t t_report = 0;
  switch (p_function) {
    case kFunctionLeftChar:
      if (c == 0) return kFunctionLeftChar;
      w.back(c);
      break;
    case kFunctionLeftWord:
      if (c == 0) return kFunctionLeftChar;
      c = w.wordbefore(c);
      break;
    case kFunctionBeginLine:
      if (c == 0) return kFunctionBeginLine;
      c = 0;
      break;
    case kFunctionBeginParagraph: c = 0; break;
    case kFunctionRightChar:
      if (c == m_length) return kFunctionRightChar;
      w.forward(c);
      break;
    case kFunctionRightWord:
      if (c == m_length) return kFunctionRightChar;
      c = w.wordafter(c);
      break;
    case kFunctionEndLine:
      if (c == m_length) return kFunctionEndLine;
      c = m_length;
      break;
    case kFunctionEndParagraph: c = m_length; break;
    case kFunctionLeftSentence:
      // Stops at the start, where stepping back cannot move.
      while (c < m_length && w.charat(c) == '.' && w.back(c)) {
      }
      if (c != 0) w.forward(c);
      while (c < m_length && w.spaceat(c) && w.forward(c)) {
      }
      if (c == t_began) t_report = kFunctionLeftSentence;
      break;
    case kFunctionRightSentence:
      while (c < m_length && w.charat(c) == '.' && w.forward(c)) {
      }
      if (c < m_length) w.forward(c);
      if (c == t_began) t_report = kFunctionRightSentence;
      break;
    default: return 0;
  }
  m_focused = static_cast<uint16_t>(c);
  return t_report;
}

// Appends the text at x_position as one byte string, for which r_buffer needs m_length bytes of
// room. The answer tells whether any of it was UTF-16; an empty paragraph writes nothing.
bool KyParagraph::getplaintext(bool p_no_conversion, char *r_buffer, uint32_t &x_position) {
  if (m_length == 0) return false;
  getruns();
  bool t_wide = false;
  ForEachRun(m_runs.head(), [&](KyBlock *r) {
    char *t_out = r_buffer + x_position + r->getindex();
    if (!r->isunicode()) {
      memcpy(t_out, m_text.get() + r->getindex(), r->getsize());
      return;
    }
    t_wide = true;
    for (uint32_t i = 0; i + 1 < r->getsize(); i += 2) {
      uint16_t t_unit;
      memcpy(&t_unit, m_text.get() + r->getindex() + i, 2);
      // A unit without a byte of its own becomes 0x7F, and with p_no_conversion this goes for
      // every unit from 128 up.
      uint8_t t_byte = 0x7F;
      if (t_unit < 128 || (!p_no_conversion && t_unit >= 160 && t_unit <= 255))
        t_byte = static_cast<uint8_t>(t_unit);
      else if (!p_no_conversion && !KyUnicodeToWindows1252(t_unit, t_byte))
        t_byte = 0x7F;
      t_out[i] = static_cast<char>(t_byte);
      // The second byte is a filler, so an index into the output is the same as one into the text:
      // 0x0041 gives 0x41 0x7F.
      t_out[i + 1] = 0x7F;
    }
  });
  x_position += m_length;
  return t_wide;
}

namespace {
int32_t SpaceAboveOf(const KyParagraphAttrs *a) { return a != nullptr ? a->space_above : 0; }
int32_t SpaceBelowOf(const KyParagraphAttrs *a) { return a != nullptr ? a->space_below : 0; }
int32_t BorderOf(const KyParagraphAttrs *a) { return a != nullptr ? a->border_width : 0; }
int32_t PaddingOf(const KyParagraphAttrs *a) { return a != nullptr ? a->padding : 0; }
}  // namespace

// Two paragraphs share a border when no space lies between them, their borders are equally wide
// and the upper one has a horizontal grid. The first paragraph is left out, because in the ring
// its predecessor is the last.
bool KyParagraph::joinsborderabove(const KyParagraph *p_first) const {
  const KyParagraph *t_previous = prev();
  return SpaceAboveOf(m_attrs.get()) == 0 && this != p_first && t_previous != this &&
         SpaceBelowOf(t_previous->m_attrs.get()) == 0 && BorderOf(m_attrs.get()) == BorderOf(t_previous->m_attrs.get()) &&
         t_previous->gethgrid();
}

bool KyParagraph::joinsborderbelow(const KyParagraph *p_first) const {
  const KyParagraph *t_next = next();
  return SpaceBelowOf(m_attrs.get()) == 0 && t_next != p_first && t_next != this &&
         SpaceAboveOf(t_next->m_attrs.get()) == 0 && BorderOf(m_attrs.get()) == BorderOf(t_next->m_attrs.get()) &&
         t_next->gethgrid() && !ContainerOf(m_parent).gethgrid();
}

// A shared border is 1 pixel here and 0 below the upper paragraph, so it counts once. An unshared
// grid line is at least 1. Fixed line heights leave no room for such extra pixels, so there the
// set width or 0 is used.
int32_t KyParagraph::gettopborder(const KyParagraph *p_first) const {
  const int32_t t_width = BorderOf(m_attrs.get());
  if (!gethgrid()) return t_width;
  const bool t_fixed = ContainerOf(m_parent).getfixedlineheight();
  if (joinsborderabove(p_first)) return t_fixed ? 0 : 1;
  return !t_fixed && t_width < 2 ? 1 : t_width;
}

int32_t KyParagraph::getbottomborder(const KyParagraph *p_first) const {
  const int32_t t_width = BorderOf(m_attrs.get());
  if (!gethgrid()) return t_width;
  if (joinsborderbelow(p_first)) return 0;
  return !ContainerOf(m_parent).getfixedlineheight() && t_width < 2 ? 1 : t_width;
}

// Only padding set on the paragraph counts up and down; what geteffectivepadding takes from a
// container grid works sideways alone.
int32_t KyParagraph::gettopspace(const KyParagraph *p_first) const {
  return SpaceAboveOf(m_attrs.get()) + PaddingOf(m_attrs.get()) + gettopborder(p_first);
}

int32_t KyParagraph::getbottomspace(const KyParagraph *p_first) const {
  return SpaceBelowOf(m_attrs.get()) + PaddingOf(m_attrs.get()) + getbottomborder(p_first);
}

// Gives a line's distance from the left of the content box. Indents come first and shrink the
// room, then alignment shares out the rest: with 175 available and a first-line indent of -15, a
// centred second line of 100 starts at 15 + 30 = 45.
int32_t KyParagraph::getlineoffset(int32_t p_available, const KyLine *p_line) const {
  int32_t t_offset = 0;
  const bool t_first_line = p_line == m_lines.head();
  if (getliststyle() != kKyListStyleNone) {
    t_offset = getlabelindent();
    p_available -= t_offset;
  } else if (!getvgrid()) {
    const int32_t d = getfirstindent();
    if (d < 0 && !t_first_line) {
      t_offset = -d;
      p_available += d;
    } else if (d > 0 && t_first_line) {
      t_offset = d;
      p_available -= d;
    }
  }
  const int32_t t_width = p_line != nullptr ? p_line->getwidth() : 0;
  // A line wider than the room stays at its indent whatever the alignment, so its beginning
  // remains in view.
  if (t_width < p_available) {
    const uint32_t t_align = gettextalign();
    if (t_align == 1) t_offset += (p_available - t_width) / 2;
    if (t_align == 2) t_offset += p_available - t_width;
  }
  return t_offset;
}

// For a paragraph wider than the wrap width the shift is negative: 260 in 200 gives -30 when
// centred and -60 when aligned right.
int32_t KyParagraph::getalignshift(int32_t p_paragraph_width) const {
  const int32_t t_wrap = ContainerOf(m_parent).getwrapwidth();
  if (p_paragraph_width <= t_wrap) return 0;
  const uint32_t t_align = gettextalign();
  if (t_align == 1) return (t_wrap - p_paragraph_width) / 2;
  if (t_align == 2) return t_wrap - p_paragraph_width;
  return 0;
}

// The content box lies inside all insets. The border box grows back out from it by border and
// padding, so the space above and below stays outside the border.
void KyParagraph::getboxes(int32_t p_x, int32_t p_y, int32_t p_available, int32_t p_width, int32_t p_height,
                           const KyParagraph *p_first, KyRectangle32 &r_content, KyRectangle32 &r_border) const {
  const int32_t t_wide = p_width > p_available ? p_width : p_available;
  const int32_t t_left = getleftinset();
  const int32_t t_top = gettopspace(p_first);
  r_content.x = p_x + t_left;
  r_content.y = p_y + t_top;
  r_content.width = t_wide - t_left - getrightinset();
  r_content.height = p_height - t_top - getbottomspace(p_first);
  // Sideways the effective padding counts, as in getleftinset, but up and down only the
  // paragraph's own, as in gettopspace. Mixing them up would move the border away from the insets.
  const int32_t t_side = BorderOf(m_attrs.get()) + geteffectivepadding();
  const int32_t t_above = PaddingOf(m_attrs.get()) + gettopborder(p_first);
  const int32_t t_below = PaddingOf(m_attrs.get()) + getbottomborder(p_first);
  r_border.x = r_content.x - t_side;
  r_border.y = r_content.y - t_above;
  r_border.width = r_content.width + 2 * t_side;
  r_border.height = r_content.height + t_above + t_below;
  // A paragraph wider than the field is shifted as its alignment says.
  if (t_wide > p_available) {
    int32_t t_shift = 0;
    if (gettextalign() == 1) t_shift = (p_available - p_width) / 2;
    if (gettextalign() == 2) t_shift = p_available - p_width;
    r_content.x += t_shift;
    r_border.x += t_shift;
  }
}

// Gives the same left edge and width as getboxes for a paragraph at x 0 that is no wider than the
// wrap width, without needing its height.
void KyParagraph::getboxextent(int32_t &r_left, int32_t &r_width) const {
  r_left = getleftinset();
  r_width = ContainerOf(m_parent).getwrapwidth() - r_left - getrightinset();
}

void KyParagraph::fitcellboxes(KyRectangle32 &x_content, KyRectangle32 &x_border) const {
  const int32_t t_cell = getcellwidth();
  if (t_cell == 0) return;
  // The offset must be worked out from the full width, before the box is narrowed. In a content
  // box of 300 a centred cell of 99 moves by 100, and both boxes lose 201 of their width.
  const int32_t t_offset = getlineoffset(x_content.width, m_lines.head());
  const int32_t t_narrower = x_content.width - t_cell;
  x_content.width = t_cell;
  x_border.width -= t_narrower;
  x_content.x += t_offset;
  x_border.x += t_offset;
}

int32_t KyParagraph::getlinex(const KyLine *p_line, const KyRectangle32 &p_content) const {
  return p_content.x + getlineoffset(p_content.width, p_line);
}
