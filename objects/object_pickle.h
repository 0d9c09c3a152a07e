// The object pickle: objects serialised for the clipboard, a drag or a
// styled-text copy, and read back into new objects.
//
// Byte layout, numbers big-endian, one block per object, back to back:
//   header   8 bytes  "KALO5500", or "KALO2700" for the dual form
//   length   u32      the bytes of the block after this field
//   charset  1 byte   0
//   fonts    the font table of the object and its children
//   record   the object's record as a stack file has it (its children
//            inside it); a card's is followed by the records of the
//            controls it shows
//   end      1 byte   0
//   the dual form repeats charset to end, written as 5500
//
// Rules kept here:
// - a block is read only when all of it lies inside the buffer, its header
//   is one of the two and its record is one the stack-file readers accept;
//   anything else fails the whole unpickle and frees what was read;
// - reading only loads records: no script of a pasted object is parsed or
//   run, and no message is sent, before the caller attaches the objects;
// - the per-card data of other cards than the filter card is left out, and
//   read back it is keyed to the current card of the target's stack;
// - the objects that come back keep the ids of the pickle: whoever pastes
//   them gives them fresh ones.
//
// Main thread, script fiber only.
#ifndef KY_OBJECTS_OBJECT_PICKLE_H
#define KY_OBJECTS_OBJECT_PICKLE_H

#include <cstdint>

#include "core/memory.h"
#include "core/stream.h"

class KyObject;
struct KySharedData;

// The card whose per-card data a pickled object writes; 0 (stack files)
// writes all of it. Buttons and fields read it as they save.
extern uint32_t Kypicklecardfilter;

struct KyObjectPickleState {
  KyStream *stream;
  bool failed;
  bool dual;
};

// A new pickle over an empty growable stream; null when out of memory.
KyObjectPickleState *KyObjectPickleBegin(bool p_dual);
// Appends one block; a write error sets the failed flag. Nothing for null.
void KyObjectPickleWrite(KyObjectPickleState *p_pickle, KyObject *p_object, uint32_t p_card_filter);
// The bytes written, as a new shared string (count 1), and the pickle is
// freed; null for a null pickle, an empty one, or when memory runs out.
KySharedData *KyObjectPickleEnd(KyObjectPickleState *p_pickle);
// One object, without the dual form.
KySharedData *KyObjectPickle(KyObject *p_object, uint32_t p_card_filter);

// The objects read back, in block order; they belong to this list until
// taken.
class KyUnpickledObjects {
 public:
  KyUnpickledObjects() : m_count(0), m_capacity(0) {}
  ~KyUnpickledObjects();
  KyUnpickledObjects(const KyUnpickledObjects &) = delete;
  KyUnpickledObjects &operator=(const KyUnpickledObjects &) = delete;

  uint32_t count() const { return m_count; }
  KyObject *get(uint32_t p_index) const { return p_index < m_count ? m_objects.get()[p_index] : nullptr; }
  // The caller owns the object from now on; the slot becomes null.
  KyObject *take(uint32_t p_index);
  bool append(KyObject *p_object);
  // Deletes every object still held.
  void clear();

 private:
  // The slots own their objects (null once taken).
  KyOwnedBlock<KyObject *> m_objects;
  uint32_t m_count;
  uint32_t m_capacity;
};

// Reads every block of the bytes, with the target object as the new
// objects' parent while they load. False (and r_objects empty) for empty
// or malformed bytes.
bool KyObjectUnpickle(const void *p_bytes, uint32_t p_length, KyObject *p_target, KyUnpickledObjects &r_objects);
bool KyObjectUnpickle(KySharedData *p_data, KyObject *p_target, KyUnpickledObjects &r_objects);
// One copy (charset to end) with the version text ("5.5" or "2.7"); the
// object is destroyed and r_object null on failure.
bool KyObjectUnpickleOne(KyStream *p_stream, const char *p_version, KyObject *p_target, KyObject *&r_object);

#endif
