// What the script language asks of the object model, which is built above
// it: the default stack, stacks found by name, the names and properties of
// objects, the messages the debugger sends, behaviors, weak handles, custom
// properties, counts of a card's controls and the message box's field.
// Script code holds objects only as opaque borrowed pointers and reaches
// them through this interface.
//
// Contract:
// - the object model installs its implementation once at engine start-up
//   (KyScriptObjectModelInstall); it lives until the process ends;
// - until then KyScriptObjects() answers as an object model with nothing in
//   it would: no default stack, no stacks, no objects found, messages not
//   handled, names and counts empty, property access failing;
// - a pointer passed in is a live object (or null where a member says so);
//   pointers handed back are borrowed and live until the object is deleted.
//
// Main thread (script fiber) only.
#ifndef KY_SCRIPT_OBJECT_MODEL_H
#define KY_SCRIPT_OBJECT_MODEL_H

#include <cstdint>

#include "core/screen_types.h"
#include "core/string_slice.h"
#include "script/exec_status.h"
#include "script/keyword_codes.h"

class KyEvalContext;
class KyObject;
class KyObjectHandle;
class KyParameter;
class KyParentScriptUse;
class KyStack;
struct KyName;

class KyScriptObjectModel {
 public:
  // Stacks.
  // The default stack, null when none. Setting it makes it the home stack
  // too, so it stays the default after the event.
  virtual KyStack *defaultstack() = 0;
  virtual void setdefaultstack(KyStack *p_stack) = 0;
  // The stack of that name seen from p_from (its family, then every stack
  // the dispatcher knows); from the dispatcher alone when p_from is null.
  // Null when none is found.
  virtual KyStack *findstack(KyStack *p_from, const KyStringSlice &p_name) = 0;
  virtual KyName *stackname(KyStack *p_stack) = 0;
  // The stack's window while it is open, else null.
  virtual KyWindow stackwindow(KyStack *p_stack) = 0;
  virtual KyObject *currentcard(KyStack *p_stack) = 0;
  // A property of the stack itself (part 0): true when read or written.
  virtual bool getstackprop(KyStack *p_stack, KyPropertyCode p_which, KyEvalContext &r_value,
                            bool p_effective) = 0;
  virtual bool setstackprop(KyStack *p_stack, KyPropertyCode p_which, KyEvalContext &p_value,
                            bool p_effective) = 0;
  // The stack holds an image control of that id; false for a null stack.
  virtual bool stackhasimage(KyStack *p_stack, uint32_t p_id) = 0;
  // The group of that name in the stack, or null.
  virtual KyObject *findgroup(KyStack *p_stack, KyName *p_name) = 0;
  // The cards visited in every stack, from the newest, one a line: each
  // card's p_which (a name property); false when out of memory.
  virtual bool recentcards(KyPropertyCode p_which, KyEvalContext &r_value) = 0;
  // The library stacks in use, in the order they were started.
  virtual uint16_t stacksinusecount() = 0;
  virtual KyStack *stackinuse(uint16_t p_index) = 0;

  // Objects.
  virtual KyStack *stackof(KyObject *p_object) = 0;
  virtual bool isgroup(KyObject *p_object) = 0;
  // The object's id, name, long id ... (p_which one of the name
  // properties) into r_value; false when out of memory.
  virtual bool getname(KyObject *p_object, KyPropertyCode p_which, KyEvalContext &r_value) = 0;
  // The message sent to the object as the send command sends it (front
  // scripts, then the object's path; disabled objects get it too), the
  // default stack and the target left as they are.
  virtual KyExecStatus send(KyObject *p_object, KyName *p_message, KyParameter *p_parameters) = 0;
  // The object a behavior use is bound to, or null.
  virtual KyObject *behaviorobject(KyParentScriptUse *p_use) = 0;

  // Weak handles: a handle answers null once its object is deleted. gethandle
  // gives a new reference (null when out of memory); release drops one.
  virtual KyObjectHandle *gethandle(KyObject *p_object) = 0;
  virtual KyObject *handleobject(KyObjectHandle *p_handle) = 0;
  virtual void releasehandle(KyObjectHandle *p_handle) = 0;

  // Custom properties: the object's current set, and a key of a set.
  virtual KyName *customsetname(KyObject *p_object) = 0;
  virtual KyExecStatus getcustomprop(KyObject *p_object, KyEvalContext &x_context, KyName *p_set,
                                     KyName *p_prop) = 0;
  virtual KyExecStatus setcustomprop(KyObject *p_object, KyEvalContext &x_context, KyName *p_set,
                                     KyName *p_prop) = 0;

  // The controls of a chunk type (with a card or background qualifier) on a
  // card, or on a stack's current card; 0 for any other object or null.
  virtual uint32_t countoncard(KyObject *p_object, uint32_t p_type, uint32_t p_qualifier) = 0;

  // The text of the first field on the stack's current card becomes the
  // value; nothing happens without such a field.
  virtual void setfirstfieldtext(KyStack *p_stack, KyEvalContext &p_value) = 0;

 protected:
  ~KyScriptObjectModel() = default;
};

// Installs the object model (engine start-up).
void KyScriptObjectModelInstall(KyScriptObjectModel *p_model);
// The installed object model, else the empty one.
KyScriptObjectModel &KyScriptObjects();

#endif
