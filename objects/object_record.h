// The common object record every saved object carries, and the object
// base's part of the extended block (KyObject::save, load, saveextended and
// loadextended live in object_record.cpp).
//
// The record writes only what differs from the object defaults: each
// optional field has a bit in the extra flags word and is absent while the
// object holds the default. The extended block (extra flag 0x10) is a u32
// length, then the script as a C string, the class's own extension record,
// the base's extension record and a closing zero byte.
//
// Readers never trust a length: every count is checked against what it must
// hold, and the extended block is read through an input stream limited to
// the block, so a record that claims more than the data holds fails with 2
// or 3 and never reads outside it.
//
// Main thread, script fiber only.
#ifndef KY_OBJECTS_OBJECT_RECORD_H
#define KY_OBJECTS_OBJECT_RECORD_H

#include <cstdint>

#include "core/screen_types.h"
#include "script/global_settings.h"

struct KyName;
class KyObject;
class KyObjectInputStream;
class KyObjectOutputStream;
struct KyStream;

// The extra flags word of the common record.
enum : uint16_t {
  kKyRecordExtraPatternCount = 0x000F,
  kKyRecordExtraExtended = 0x0010,
  kKyRecordExtraOpacity = 0x0020,
  kKyRecordExtraNoFocusBorder = 0x0040,
  kKyRecordExtraReserved = 0x0080,
  kKyRecordExtraScriptElsewhere = 0x0100,
  kKyRecordExtraCantSelect = 0x0200,
  kKyRecordExtraInk = 0x0400,
  kKyRecordExtraAltId = 0x0800,
  kKyRecordExtraTooltip = 0x1000,
  kKyRecordExtraShadowOffset = 0x2000,
  kKyRecordExtraBorderWidth = 0x4000,
  kKyRecordExtraCustomProps = 0x8000,
};

// The flags of the object base's extension record.
enum : uint32_t {
  kKyRecordBaseCustomProps = 0x01,
  kKyRecordBaseBehavior = 0x02,
  kKyRecordBaseBitmapEffects = 0x04,
  kKyRecordBaseLayerMode = 0x08,
  kKyRecordBaseTextAttributes = 0x10,
};

// Added to x and y of every rectangle written; a scrolled group shifts it
// while its children are written.
extern KyPoint Kysaveoffset;
// Set when a behavior reference was read: behaviors are resolved once the
// whole file is in.
extern bool Kybehaviorspending;

// The stack font table the text layer keeps, which records of objects with
// text attributes refer to by index. The program registers it
// (core/seam.h). Main thread only.
class KyRecordFontTable {
 public:
  virtual ~KyRecordFontTable() = default;
  // The index in the table being written of the object's effective text
  // attributes; false when there is none (the record then fails with 2).
  virtual bool indexof(KyObject *p_object, uint16_t &r_index) = 0;
  // An entry of the table being read; the face is not retained. False for
  // an index the table does not have.
  virtual bool lookup(uint16_t p_index, KyName *&r_face, uint16_t &r_style, uint16_t &r_size, bool &r_unicode) = 0;
  // Filled from the fonts a stack's objects use before its record is
  // written (the stack's own record comes first and refers to it), written
  // and read as the section of the stack body (stream statuses), and
  // emptied after a file.
  virtual void collect(KyObject *p_stack) = 0;
  virtual int save(KyStream *p_stream) = 0;
  virtual int load(KyStream *p_stream) = 0;
  virtual void clear() = 0;
};

// Styled text on the transfer boards is pickled as a holder object (tag 25)
// that the text layer makes. Main thread only.
class KyStyledTextHolders {
 public:
  virtual ~KyStyledTextHolders() = default;
  // An empty holder for a pickled tag-25 record; null when out of memory.
  virtual KyObject *newholder() = 0;
};

// For classes without extended data of their own: an empty class record,
// then the object base's part.
int KyObjectSaveExtendedBase(KyObject *p_object, KyObjectOutputStream &p_stream, bool p_no_id);
// For classes without extended data of their own: the class record is
// skipped, then the object base's part is read with the length that remains.
int KyObjectLoadExtendedSkip(KyObject *p_object, KyObjectInputStream &p_stream, const char *p_version,
                             uint32_t p_length);
// Gives the object the text attributes of a font-table entry: the own
// attributes whose bits are set take the entry's values (an empty value
// clears the attribute and its bit); a unicode entry sets bit 0x80. False
// when the table cannot be read or memory runs out.
bool KyObjectSetFontFromTable(KyObject *p_object, uint16_t p_index);

#endif
