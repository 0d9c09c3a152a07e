// The connections that the open command makes to files and drivers: the
// table of open files, and the open modes that files and processes share.
//
// A row owns its name and its streams. In update mode the read and the write
// stream are one stream, held twice; it is closed once.
//
// Main thread only.
#ifndef KY_SERVICES_OPEN_FILES_H
#define KY_SERVICES_OPEN_FILES_H

#include <cstdint>

#include "core/memory.h"
#include "core/string_slice.h"

struct KyStream;
class KyEvalContext;

// The codes of the open-mode keyword table (2 has no keyword).
enum KyOpenMode : uint8_t {
  kKyOpenModeAppend = 0,
  kKyOpenModeNeither = 1,
  kKyOpenModeRead = 3,
  kKyOpenModeWrite = 4,
  kKyOpenModeUpdate = 5,
  kKyOpenModeText = 6,
  kKyOpenModeBinary = 7,
};

// The stream flags the read, write and seek commands keep on a file's
// stream, and that closing reads (kept above the stream's own flags).
enum : uint16_t {
  kKyStreamFlagWritten = 0x100,     // written since the position was last set
  kKyStreamFlagPositioned = 0x200,  // a seek was made
};

struct KyOpenFileEntry {
  KyOwnedBlock<char> name;
  KyOpenMode mode = kKyOpenModeNeither;
  KyStream *readstream = nullptr;
  KyStream *writestream = nullptr;
  bool textmode = false;
};

extern KyOpenFileEntry *Kyopenfiletable;
extern uint16_t Kyopenfilecount;

// The row whose name equals the text exactly.
bool KyFileFind(const KyStringSlice &p_name, uint16_t &r_index);
// Takes the streams and a copy of the name; false (nothing taken, the
// streams still the caller's) when memory runs out or the table is full.
bool KyFileAdd(const KyStringSlice &p_name, KyOpenMode p_mode, KyStream *p_read, KyStream *p_write, bool p_text);
// Closes the row of that name and removes it. A file that was only written,
// and never positioned by a seek, is cut at the current position first, so
// writing a shorter text over a longer file leaves no old tail. False when
// no row has that name; also false when buffered bytes could not be written
// (the row is gone all the same).
bool KyFileClose(const KyStringSlice &p_name, bool *r_found = nullptr);
// The openFiles: every row's name, one a line.
void KyFileListOpen(KyEvalContext &x_context);
// Every row, at shutdown.
void KyFileCloseAll();

#endif
