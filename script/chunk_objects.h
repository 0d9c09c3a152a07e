// KyChunkObjects: what chunk evaluation needs of the object model, which
// sits above the script layer. Chunk code holds objects only as opaque
// borrowed KyObject pointers and asks this seam everything about them.
//
// Contract:
// - every KyObject pointer passed in or answered is borrowed: the object
//   model owns its objects, and a pointer stays valid until script deletes
//   the object (deletebyscript schedules that, it never frees at once);
// - the methods under "What chunks do with an object" and owner take a
//   non-null object; gettype answers 0 for null;
// - object types are answered as the chunk type codes 41-58 (stack 41 ...
//   field 58), which are the object model's type codes; 0 for no object;
// - resolve adds its errors to Kyexecerrors at the chunk's line and column
//   (kKyErrorChunk* of script/chunk.h) and answers 0; the other methods add
//   none: a null, a zero or a false is the answer, and the chunk code picks
//   the error the command gives;
// - the engine installs the object model's implementation once at start-up
//   (KyChunkObjectsInstall); until then a stand-in answers "no object" to
//   everything, so chunks of values still work and every object chunk fails.
//
// Main thread only.
#ifndef KY_SCRIPT_CHUNK_OBJECTS_H
#define KY_SCRIPT_CHUNK_OBJECTS_H

#include <cstdint>

#include "core/string_slice.h"
#include "script/chunk.h"
#include "script/keyword_codes.h"

class KyEvalContext;
class KyObject;
struct KyName;

class KyChunkObjects {
 public:
  virtual ~KyChunkObjects() = default;

  // --- Where a chunk's levels start

  // The stack a URL's content holds, loaded from memory; null when the
  // content is no stack file or does not load.
  virtual KyObject *loadstack(const KyStringSlice &p_content) = 0;
  // The default stack: where levels start when nothing else is named.
  virtual KyObject *defaultstack() = 0;
  // The object of a source kind (target, error object, click and mouse
  // stacks, the menu object, the selection, the top stack, the templates)
  // or of an object function (kKyChunkSourceFunction: drag source and
  // destination, the mouse control, the focused object, the field and image
  // functions); null when there is none.
  virtual KyObject *sourceobject(KyChunkSource p_kind, KyFunctionCode p_function) = 0;
  // The object's owner; null for a main stack or an object without one.
  virtual KyObject *owner(KyObject *p_object) = 0;

  // --- The walk

  // Walks the chunk's stack, clip, background, card, group and control
  // levels from p_start (the object the source named, or the stack the
  // levels start in) and evaluates their expressions in x_context's
  // settings. 1 with r_object, 0 after an error (r_object null). The card
  // part id is the card to look controls up on going in, and the id of the
  // card found coming out. A control or clip as p_start is the answer.
  virtual uint32_t resolve(KyChunk &p_chunk, KyEvalContext &x_context, KyObject *p_start, KyObject *&r_object,
                           uint32_t &x_part_id) = 0;
  // "the number of" objects of the type in the object (null: the default
  // stack). "marked" (46) counts the marked cards of the object's stack
  // (for a group, the cards that hold it); a stack counts its objects of
  // the type, a card its controls on the card part, a group its children
  // (less itself for "control" and "group"); other objects 0.
  virtual uint16_t count(KyObject *p_object, uint16_t p_type) = 0;

  // --- What chunks do with an object

  virtual uint32_t gettype(KyObject *p_object) = 0;
  // A property of the card part: p_key is the array key, or null for a
  // plain property. False when the object refuses it.
  virtual bool getprop(KyObject *p_object, uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &r_value,
                       KyName *p_key, bool p_effective) = 0;
  virtual bool setprop(KyObject *p_object, uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &p_value,
                       KyName *p_key, bool p_effective) = 0;
  // Deletes the object as script does (a stack leaves the list of stacks
  // with windows first); false when the object cannot be deleted.
  virtual bool deletebyscript(KyObject *p_object) = 0;
  // Whether the object can be selected: open, or the template kind (id 0).
  virtual bool isopen(KyObject *p_object) = 0;
  // Adds the object to the selection (p_first: replacing what was there).
  virtual void select(KyObject *p_object, bool p_first) = 0;
};

// The installed object model, or the stand-in; never null.
KyChunkObjects &KyChunkObjectsGet();
// Installs the object model's implementation (borrowed: it lives as long
// as the engine); null puts the stand-in back. Installing the same one
// again changes nothing; another one while one is in is a fault.
void KyChunkObjectsInstall(KyChunkObjects *p_objects);

#endif
