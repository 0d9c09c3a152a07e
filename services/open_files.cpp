#include "services/open_files.h"

#include "core/cstring.h"
#include "core/eval_context.h"
#include "core/memory.h"
#include "core/stream.h"

KyOpenFileEntry *Kyopenfiletable;
uint16_t Kyopenfilecount;

bool KyFileFind(const KyStringSlice &p_name, uint16_t &r_index) {
  for (uint16_t i = 0; i < Kyopenfilecount; i++) {
    KyStringSlice t_name = KyStringSliceFromCString(Kyopenfiletable[i].name);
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
    x_context.appendcstring(Kyopenfiletable[i].name);
  }
}

bool KyFileAdd(const KyStringSlice &p_name, KyOpenMode p_mode, KyStream *p_read, KyStream *p_write, bool p_text) {
  KyOwnedBlock<char> t_name;
  if (!KyCStringCloneSubstring(p_name.chars != nullptr ? p_name.chars : "", p_name.length, t_name)) return false;
  KyOpenFileEntry t_entry = {t_name.get(), p_mode, p_read, p_write, p_text};
  if (!KyMemoryAppendItem(Kyopenfiletable, Kyopenfilecount, t_entry)) return false;
  // The row owns the name from here on.
  (void)t_name.release();
  return true;
}

static bool CloseRow(KyOpenFileEntry &x_entry) {
  bool t_ok = true;
  KyStream *t_write = x_entry.writestream;
  if (t_write != nullptr && x_entry.readstream == nullptr && (t_write->flags & kKyStreamFlagWritten) != 0 &&
      (t_write->flags & kKyStreamFlagPositioned) == 0) {
    if (KyStreamFlushWrites(t_write) != kKyStreamDone || KyStreamTruncate(t_write) != kKyStreamDone) t_ok = false;
  }
  if (x_entry.readstream == x_entry.writestream) x_entry.writestream = nullptr;
  if (x_entry.readstream != nullptr && KyStreamClose(x_entry.readstream) != kKyStreamDone) t_ok = false;
  if (x_entry.writestream != nullptr && KyStreamClose(x_entry.writestream) != kKyStreamDone) t_ok = false;
  KyMemoryFree(x_entry.name);
  x_entry.name = nullptr;
  return t_ok;
}

bool KyFileClose(const KyStringSlice &p_name, bool *r_found) {
  uint16_t t_index;
  bool t_found = KyFileFind(p_name, t_index);
  if (r_found != nullptr) *r_found = t_found;
  if (!t_found) return false;
  bool t_ok = CloseRow(Kyopenfiletable[t_index]);
  KyMemoryMove(&Kyopenfiletable[t_index], &Kyopenfiletable[t_index + 1],
               sizeof(KyOpenFileEntry) * (Kyopenfilecount - t_index - 1u));
  Kyopenfilecount--;
  if (Kyopenfilecount == 0) {
    KyMemoryFree(Kyopenfiletable);
    Kyopenfiletable = nullptr;
  }
  return t_ok;
}

void KyFileCloseAll() {
  for (uint16_t i = 0; i < Kyopenfilecount; i++) CloseRow(Kyopenfiletable[i]);
  KyMemoryFree(Kyopenfiletable);
  Kyopenfiletable = nullptr;
  Kyopenfilecount = 0;
}
