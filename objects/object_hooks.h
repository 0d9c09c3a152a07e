// What the object base needs from the parts that are not its own classes:
// the per-card data of fields and buttons, behaviors, the selection and undo
// lists, sockets, fonts and patterns. Stacks, cards, groups, the script lists,
// custom property sets and the debugger are called directly. The record is
// plain data, zero until the program fills it in at start-up.
//
// While a member is null there is nothing of its kind: no list holds the
// object, no behavior can be bound. Each member says what the base does
// then; paths that cannot work without a member fail plainly, never with a
// fake success.
#ifndef KY_OBJECTS_OBJECT_HOOKS_H
#define KY_OBJECTS_OBJECT_HOOKS_H

#include <cstdint>

struct KyFont;
struct KyName;
struct KyGfxPattern;
class KyObject;
class KyParentScript;
class KyParentScriptUse;

struct KyObjectHooks {
  // Per-card data. A field's or button's per-card data (those classes come
  // later): the first entry of the old card id takes the new one. Null: no
  // per-card data exists.
  void (*changecarddataid)(KyObject *p_control, uint32_t p_old_id, uint32_t p_new_id);

  // Behaviors. Null: no behavior use can exist, and the members below are
  // not asked for.
  KyParentScript *(*parentscriptuseentry)(KyParentScriptUse *p_use);
  // A use of the same behavior (and its chain) for a copy.
  KyParentScriptUse *(*parentscriptusecopy)(KyParentScriptUse *p_use, KyObject *p_copy);
  void (*parentscriptuserelease)(KyParentScriptUse *p_use);
  bool (*parentscriptusebuildchain)(KyParentScriptUse *p_use);
  bool (*parentscripthasfailed)(KyParentScript *p_entry);
  void (*parentscriptsetfailed)(KyParentScript *p_entry);
  uint32_t (*parentscriptgetid)(KyParentScript *p_entry);
  KyName *(*parentscriptgetstackname)(KyParentScript *p_entry);
  KyObject *(*parentscriptgetobject)(KyParentScript *p_entry);
  void (*parentscriptresolve)(KyParentScript *p_entry, KyObject *p_object);
  // The object is going or being deleted: unbind the entry bound to it.
  // Null: nothing is bound.
  void (*parentscriptflushobject)(KyObject *p_object);
  // The use of the next link of the referring object's own chain, or null.
  // Null: the chain is walked through the behavior objects' own uses.
  KyParentScriptUse *(*parentscriptusechild)(KyParentScriptUse *p_use);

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
