// The object model's side of the chunk seam (script/chunk_objects.h): how a
// chunk's levels walk stacks, cards, groups and controls, and what chunks
// do with the object they find.
#ifndef KY_OBJECTS_CHUNK_OBJECT_RESOLVER_H
#define KY_OBJECTS_CHUNK_OBJECT_RESOLVER_H

#include <cstdint>

#include "script/chunk.h"
#include "script/keyword_codes.h"

class KyObject;

// The menu bar in use: the group the default stack's menubar names, else
// the default menu bar; null when there is neither. Menu chunks look in it
// and create menu adds to it.
KyObject *KyMenuBarInUse();

// Installs the object model behind KyChunkObjectsGet. The program calls it
// once at start-up, before any script runs; calling it again changes
// nothing.
void KyChunkObjectResolverInstall();

#endif
