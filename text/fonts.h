// The font records shared by fields and objects, and the stack font table
// that saved objects refer to by index. Their lifetime spans the engine's:
// made empty before any object exists, freed once every object is gone.
//
// The table is one engine-wide list of {face, style, size} entries (bit
// 0x8000 of the size marks a face for UTF-16 text). Before a stack is
// written it is filled from the fonts its objects use and written in the
// stack body; a stack read replaces it with the one in its body, and the
// records after it look their fonts up by index. It means nothing between
// files and is emptied after each.
//
// Main thread, script fiber only.
#ifndef KY_TEXT_FONTS_H
#define KY_TEXT_FONTS_H

#include <cstdint>

#include "objects/object_record.h"

struct KyName;
struct KyStream;
class KyObject;

void KyFontInitialize();
void KyFontTableInitialize();
void KyFontTableFinalize();
void KyFontFinalize();

enum : uint16_t { kKyFontTableUnicodeSize = 0x8000 };

// Releases every entry and leaves the table empty.
void KyFontTableClear();
// The index of the equal entry (faces compare caselessly); when there is
// none, a new last entry with p_add, else the last index (0xFFFF for an
// empty table). The face may be null (no face).
uint16_t KyFontTableAdd(KyName *p_face, uint16_t p_style, uint16_t p_size, bool p_unicode, bool p_add);
uint16_t KyFontTableIndexOf(KyName *p_face, uint16_t p_style, uint16_t p_size, bool p_unicode);
// An entry's values (the face not retained); past the end the default font
// (Helvetica, plain, 14). False only when no default face can be had.
bool KyFontTableLookup(uint16_t p_index, KyName *&r_face, uint16_t &r_style, uint16_t &r_size, bool &r_unicode);
// Empties the table and adds the effective font of every object of the
// stack (cards, controls and their children) that says anything about its
// text.
void KyFontTableCollect(KyObject *p_stack);
// The section of a stack body: a u16 count, then per entry the size, the
// style and the face (",unicode" appended for a UTF-16 face). Stream
// statuses; loading empties the table first, and 2 when memory runs out.
int KyFontTableSave(KyStream *p_stream);
int KyFontTableLoad(KyStream *p_stream);
uint16_t KyFontTableCount();

// The table as the object records reach it (objects/object_record.h).
class KyStackFontTable : public KyRecordFontTable {
 public:
  bool indexof(KyObject *p_object, uint16_t &r_index) override;
  bool lookup(uint16_t p_index, KyName *&r_face, uint16_t &r_style, uint16_t &r_size, bool &r_unicode) override;
  void collect(KyObject *p_stack) override;
  int save(KyStream *p_stream) override;
  int load(KyStream *p_stream) override;
  void clear() override;
};

#endif
