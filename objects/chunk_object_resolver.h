// The object model's side of the chunk seam (script/chunk_objects.h): how a
// chunk's levels walk stacks, cards, groups and controls, and what chunks
// do with the object they find.
#ifndef KY_OBJECTS_CHUNK_OBJECT_RESOLVER_H
#define KY_OBJECTS_CHUNK_OBJECT_RESOLVER_H

#include <cstdint>

#include "script/chunk.h"
#include "script/keyword_codes.h"

class KyObject;
class KyStack;
struct KyName;

// What the walk needs of subsystems that come later: the engine objects no
// global holds yet (the menu object, the selection, the top stack, the
// template objects, the field last clicked, the active and found fields,
// recent cards, the menu bar, playing clips). Each subsystem fills in its
// members when it starts; while a member is null the chunk that needs it
// names nothing (an object 92 or 89), never a made-up object.
struct KyChunkObjectHooks {
  // The object of a source kind that no global of this build holds: 5 the
  // menu object, 7-18 the template objects that objects/templates.h does
  // not hold (the clips), 19 the first selected object,
  // 21 the top stack, and 24 the object of a field or image function
  // (p_function: click..., selected..., found..., selectedImage). Null
  // when there is none.
  KyObject *(*sourceobject)(KyChunkSource p_kind, KyFunctionCode p_function);
  // The card before the current one in the recent cards of the stack.
  KyObject *(*recentcard)(KyStack *p_stack);
  // The menu bar group in use, else the default menu bar; null when none.
  KyObject *(*menubar)();
  // A playing player (type 43) or the sound playing now (type 42) of that
  // name, once finished players are cleaned up.
  KyObject *(*playingclip)(uint32_t p_type, KyName *p_name);
  // Takes a stack out of the list of stacks with windows before it is
  // deleted by script.
  void (*removefromstacklist)(KyStack *p_stack);
};
extern KyChunkObjectHooks Kychunkobjecthooks;

// Installs the object model behind KyChunkObjectsGet. The program calls it
// once at start-up, before any script runs; calling it again changes
// nothing.
void KyChunkObjectResolverInstall();

#endif
