// What the object base needs from the parts that are not its own classes:
// the per-card data of fields and buttons, the selection and undo lists,
// sockets, fonts and patterns. Stacks, cards, groups, behaviors, the script
// lists, custom property sets and the debugger are called directly. The
// record is plain data, zero until the program fills it in at start-up.
//
// While a member is null there is nothing of its kind: no list holds the
// object, no font record exists. Each member says what the base does
// then; paths that cannot work without a member fail plainly, never with a
// fake success.
#ifndef KY_OBJECTS_OBJECT_HOOKS_H
#define KY_OBJECTS_OBJECT_HOOKS_H

#include <cstdint>

struct KyFont;
struct KyName;
struct KyGfxPattern;
class KyObject;

struct KyObjectHooks {
  // Per-card data. A field's or button's per-card data (those classes come
  // later): the first entry of the old card id takes the new one. Null: no
  // per-card data exists.
  void (*changecarddataid)(KyObject *p_control, uint32_t p_old_id, uint32_t p_new_id);

  // Engine-wide lists. Null: the list does not exist, so nothing is in it.
  void (*removeselected)(KyObject *p_object);
  void (*removeundos)(KyObject *p_object);
  void (*closesockets)(KyObject *p_object);

  // Font records (counted). Null: no font records exist.
  void (*retainfont)(KyFont *p_font);
  void (*releasefont)(KyFont *p_font);
  // The shared pattern of an image id seen from the object (a new use), or
  // null; and dropping one use. Null: patterns have no images.
  KyGfxPattern *(*getpattern)(uint32_t p_id, KyObject *p_object);
  void (*releasepattern)(KyGfxPattern *p_pattern);
};

extern KyObjectHooks Kyobjecthooks;

#endif
