// Custom property sets: the script-defined keyed values an object carries,
// grouped into named sets, and how they travel through getprop and setprop
// handlers and through stack files.
//
// Rules kept here:
// - the object owns a singly linked list of sets; its head is the current
//   set (customPropertySet). An object without custom properties has no list;
//   once the list holds any set it also holds the default set (empty name),
//   and every operation that makes the first set makes the default set first;
// - set names compare caselessly (name keys); the list owns its nodes, one
//   reference to each name and the values;
// - a set's value is empty until something is stored, then an array.
//
// Stored forms (big-endian):
// - the default set, inside the common object record (flag 0x8000 of its
//   extra flags): the older saved array form, flat elements only;
// - every other set, after the object's own record: byte 24, the name as a
//   u16-length string counting its NUL, the older saved array form;
// - nested arrays, in the object base's part of the extended block: entries
//   {u32 set index, KyArray::save with arrays only}, ended by a u32 0. The
//   default set is index 1, the others 2, 3 ... in list order without it.
//
// The KyObject operations of this concern are free functions here, taking
// the object first, since the object class is declared below this layer.
//
// Main thread, script fiber only.
#ifndef KY_OBJECTS_CUSTOM_PROPERTIES_H
#define KY_OBJECTS_CUSTOM_PROPERTIES_H

#include <cstdint>

#include "core/variable_value.h"
#include "script/exec_status.h"

struct KyName;
struct KyStream;
class KyObject;
class KyEvalContext;
class KyObjectInputStream;
class KyObjectOutputStream;

// The tag byte of a named set's record.
enum : uint8_t {
  kKyCustomPropertySetTag = 24,
};

// The common record's extra flag announcing the default set.
enum : uint32_t {
  kKyCustomPropsRecordFlag = 0x8000,
};

class KyCustomPropertySet {
 public:
  KyCustomPropertySet *next;  // null at the end
  KyName *name;               // retained; the empty name is the default set
  KyVariableValue value;      // empty, or an array once anything was stored
};

// A node with the name retained and an empty value; false when out of
// memory. Null names the default set.
bool KyCustomPropertySetCreate(KyName *p_name, KyCustomPropertySet *&r_set);
// Frees one node (its name reference and value); null allowed.
void KyCustomPropertySetFree(KyCustomPropertySet *p_set);
// Frees a whole list; null allowed.
void KyCustomPropertySetFreeList(KyCustomPropertySet *p_sets);
// A deep copy of a whole list in the same order, or null when out of memory
// (nothing partial is kept).
KyCustomPropertySet *KyCustomPropertySetCopyList(KyCustomPropertySet *p_sets);

// The name of the head set, or the empty name without sets. Not retained.
KyName *KyObjectGetCustomPropSetName(KyObject *p_object);
// With p_current and an empty (or null) name: the head set; otherwise the
// set of that name (the empty name finds the default set). False when there
// is none; never creates.
bool KyObjectFindCustomProps(KyObject *p_object, KyName *p_name, bool p_current, KyVariableValue *&r_value);
// As find, but a missing set is made (the default set first when there are
// none); a new named set goes right after the head. False only when out of
// memory.
bool KyObjectGetCustomProps(KyObject *p_object, KyName *p_name, bool p_current, KyVariableValue *&r_value);
// Makes the named set current (customPropertySet). False when out of memory.
bool KyObjectSetCustomPropSet(KyObject *p_object, KyName *p_name);
// The names of all sets but the default set, one a line, into the context.
bool KyObjectListCustomPropSets(KyObject *p_object, KyEvalContext &r_context);
// customPropertySets: the lines name the named sets to keep, in order; the
// default set survives and becomes current. False when out of memory.
bool KyObjectSetCustomPropSets(KyObject *p_object, const KyStringSlice &p_names);
// Some set holds an element that is itself an array (the object then needs
// the extended block).
bool KyObjectHasCustomProps(KyObject *p_object);
// Bytes of the custom-property part of the extended block, the closing
// u32 0 not counted.
uint32_t KyObjectMeasureCustomPropSets(KyObject *p_object);

// Stream statuses: 0 done, 2 error, 3 end of data.
int KyObjectSaveDefaultCustomProps(KyObject *p_object, KyStream *p_stream);
int KyObjectSaveCustomPropSets(KyObject *p_object, KyStream *p_stream);
// Writes the entries and the closing u32 0.
int KyObjectSaveExtendedCustomProps(KyObject *p_object, KyObjectOutputStream &p_stream);
int KyObjectLoadDefaultCustomProps(KyObject *p_object, KyStream *p_stream);
// Reads records while the next byte is 24 and puts the other byte back.
// A record met on an object that has no default set is refused with 2.
int KyObjectLoadCustomPropSets(KyObject *p_object, KyStream *p_stream);
// Reads entries up to and including the closing u32 0.
int KyObjectLoadExtendedCustomProps(KyObject *p_object, KyObjectInputStream &p_stream);

// The deep copy of the copy constructor (any list the copy had is freed
// first). False when out of memory (the copy then has no sets).
bool KyObjectCopyCustomPropSets(KyObject *p_object, KyObject *p_source);
void KyObjectClearCustomPropSets(KyObject *p_object);

// A custom property through getprop and setprop handlers, then the stored
// value. x_context is the request's evaluation context: it receives the
// value got and holds the value to set. A null or empty set name means the
// default set (the property expression passes the current set's name when
// the script names none).
KyExecStatus KyObjectGetCustomProp(KyObject *p_object, KyEvalContext &x_context, KyName *p_set_name,
                                   KyName *p_key);
KyExecStatus KyObjectSetCustomProp(KyObject *p_object, KyEvalContext &x_context, KyName *p_set_name,
                                   KyName *p_key);
KyExecStatus KyObjectSendGetProp(KyObject *p_object, KyEvalContext &x_context, KyName *p_set_name,
                                 KyName *p_key);
KyExecStatus KyObjectSendSetProp(KyObject *p_object, KyEvalContext &x_context, KyName *p_set_name,
                                 KyName *p_key);

#endif
