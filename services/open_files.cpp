/*
 * Keeps the open files as a packed array that other code reads through a global pointer and count.
 * Adding appends a row, while closing finds it by name, shuts its streams and shifts later rows
 * down. The static owner holds the memory, so pointer, capacity and count must change together.
 */
#include "services/open_files.h"

#include "core/cstring.h"
#include "core/eval_context.h"
#include "core/memory.h"
#include "core/stream.h"

KyOpenFileEntry *Kyopenfiletable;
uint16_t Kyopenfilecount;

// The rows Kyopenfiletable points at, and how many there is room for.
static std::unique_ptr<KyOpenFileEntry[]> s_file_rows;
static uint16_t s_file_capacity = 0;

static void DropFileTable() {
  s_file_rows.reset();
  s_file_capacity = 0;
  Kyopenfiletable = nullptr;
}

// The first match wins, since adding does not check for duplicates. A miss leaves r_index unset,
// and a later close can shift the row.
bool KyFileFind(const KyStringSlice &p_name, uint16_t &r_index) {
  for (uint16_t i = 0; i < Kyopenfilecount; i++) {
    KyStringSlice t_name = KyStringSliceFromCString(Kyopenfiletable[i].name.get());
    if (t_name.isequalexact(p_name)) {
      r_index = i;
      return true;
    }
  }
  return false;
}

void KyFileListOpen(KyEvalContext &x_context) {
  x_context.clear();
  for (uint16_t i = 0; i < Kyopenfilecount; i++) {
    if (i > 0) x_context.appendchar('\n');
    x_context.appendcstring(Kyopenfiletable[i].name.get());
  }
}

bool KyFileAdd(const KyStringSlice &p_name, KyOpenMode p_mode, KyStream *p_read, KyStream *p_write, bool p_text) {
  KyOpenFileEntry t_entry;
  if (!KyCStringCloneSubstring(p_name.chars != nullptr ? p_name.chars : "", p_name.length, t_entry.name)) return false;
  if (!KyRowsMakeRoom(s_file_rows, s_file_capacity, Kyopenfilecount)) return false;
  // Making room may move the rows, so the public pointer is taken afresh.
  Kyopenfiletable = s_file_rows.get();
  t_entry.mode = p_mode;
  t_entry.readstream = p_read;
  t_entry.writestream = p_write;
  t_entry.textmode = p_text;
  Kyopenfiletable[Kyopenfilecount++] = std::move(t_entry);
  return true;
}

static bool CloseRow(KyOpenFileEntry &x_entry) {
  bool t_ok = true;
  KyStream *t_write = x_entry.writestream;
  // Flushing comes before the cut, so that buffered text lies ahead of it.
  if (t_write != nullptr && x_entry.readstream == nullptr && (t_write->flags & kKyStreamFlagWritten) != 0 &&
      (t_write->flags & kKyStreamFlagPositioned) == 0) {
    if (KyStreamFlushWrites(t_write) != kKyStreamDone || KyStreamTruncate(t_write) != kKyStreamDone) t_ok = false;
  }
  if (x_entry.readstream == x_entry.writestream) x_entry.writestream = nullptr;
  if (x_entry.readstream != nullptr && KyStreamClose(x_entry.readstream) != kKyStreamDone) t_ok = false;
  if (x_entry.writestream != nullptr && KyStreamClose(x_entry.writestream) != kKyStreamDone) t_ok = false;
  x_entry.name.reset();
  return t_ok;
}

bool KyFileClose(const KyStringSlice &p_name, bool *r_found) {
  uint16_t t_index;
  bool t_found = KyFileFind(p_name, t_index);
  // Tells a missing name from a failed close, as both return false.
  if (r_found != nullptr) *r_found = t_found;
  if (!t_found) return false;
  bool t_ok = CloseRow(Kyopenfiletable[t_index]);
  // The later rows move up, keeping their order.
  for (uint16_t i = t_index; i + 1u < Kyopenfilecount; i++) Kyopenfiletable[i] = std::move(Kyopenfiletable[i + 1]);
  // Closing row 1 of 4 moves rows 2 and 3 to 1 and 2; the count of 3 then hides the last slot,
  // whose stream pointers were only copied.
  Kyopenfilecount--;
  if (Kyopenfilecount == 0) DropFileTable();
  return t_ok;
}

void KyFileCloseAll() {
  for (uint16_t i = 0; i < Kyopenfilecount; i++) CloseRow(Kyopenfiletable[i]);
  Kyopenfilecount = 0;
  DropFileTable();
}
