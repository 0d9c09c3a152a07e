// What the user is doing and has done: the pointer and its buttons, keys,
// the last click, the selection and found text, drag and drop, the target
// and the running object, queued input and the clipboard.
#include <cmath>

#include "builtins/functions.h"
#include "builtins/query_functions.h"
#include "builtins/statement_classes.h"
#include "core/error_add.h"
#include "core/eval_context.h"
#include "core/event_loop.h"
#include "core/screen.h"
#include "core/variable.h"
#include "objects/card.h"
#include "objects/control.h"
#include "objects/message_path.h"
#include "objects/object.h"
#include "objects/object_pointer.h"
#include "objects/selection.h"
#include "objects/stack.h"
#include "script/factories.h"
#include "script/transfer.h"
#include "text/field.h"

namespace {

// Modifier bits of KyScreen::querymodifiers.
enum : uint16_t {
  // Each modifier is a single bit, so key() can test one with a mask whatever else is held. With
  // shift and alt down the state is 1 + 4 = 5, and 5 & 2 is 0, so control still reads as up.
  kModifierShift = 1,
  kModifierControl = 2,
  kModifierAlt = 4,
  kModifierCapsLock = 0x80,
};

// A null object is a valid input and gives an empty value with success. The callers rely on this
// and pass globals such as Kymousestack, Kydragsource or Kymenuobject without testing them first.
bool SetName(KyObject *p_object, KyPropertyCode p_which, KyEvalContext &x_context) {
  if (p_object == nullptr) {
    x_context.clear();
    return true;
  }
  return KyObjectGetNameProp(p_object, p_which, x_context);
}

// "<kind> <n>" with the object's number, rounded half up, negative as 0.
bool SetNumbered(KyObject *p_object, const char *p_kind, KyEvalContext &x_context) {
  // No object means an empty answer, not an error, so p_kind does not matter on this path.
  if (p_object == nullptr) {
    x_context.clear();
    return true;
  }
  // The evaluation context doubles as scratch space: getprop leaves the number in it, ensurenumber
  // converts it in place, and setformat below replaces it with the final text. When the property
  // fails, the context holds no usable answer and false goes back to the caller.
  if (p_object->getprop(0, kKyPropertyNumber, x_context, false) != kKyExecStatusNormal ||
      !x_context.ensurenumber())
    return false;
  // Adding a half before floor turns 2.5 into 3 and 2.4 into 2. A number of -1 gives floor(-0.5) =
  // -1, which the test below prints as 0.
  double t_number = std::floor(x_context.getnumber() + 0.5);
  return x_context.setformat("%s %.0f", p_kind, t_number < 0 ? 0.0 : t_number);
}

// The pointer in the default stack's coordinates: the screen position less
// the stack's origin on the screen.
KyPoint MouseInStack() {
  // The position is read afresh from the screen on each call. It starts at 0,0, so without a
  // screen the result is just the negated stack origin, and without a default stack it stays in
  // screen coordinates. A pointer at x 500 over a stack whose left edge is at 120 gives 380; at x
  // 100 it gives -20, so callers must accept negative values outside the stack.
  int16_t t_x = 0;
  int16_t t_y = 0;
  if (Kyscreen != nullptr) Kyscreen->querymouse(t_x, t_y);
  if (Kydefaultstack != nullptr) {
    t_x = static_cast<int16_t>(t_x - Kydefaultstack->getrect().x);
    t_y = static_cast<int16_t>(t_y - Kydefaultstack->getrect().y);
  }
  return KyPoint{t_x, t_y};
}

// The type is checked before the static_cast, so other kinds of object come back as nullptr just
// as a null pointer does. Callers need a single null test to cover both "no object" and "not a
// field".
KyField *AsField(KyObject *p_object) {
  return p_object != nullptr && p_object->gettype() == kKyObjectTypeField ? static_cast<KyField *>(p_object) : nullptr;
}

// What a found or selected value describes the range by.
KyField::Description Description(KyFunctionCode p_code) {
  // This serves both the found functions of KyInterfaceQuery and the selection functions of
  // KySelectionQuery. The chunk codes have no case of their own and take the default, so a new
  // code added without a case would be answered as a chunk.
  switch (p_code) {
    case kKyFunctionFoundLine:
    case kKyFunctionSelectedLine: return KyField::kDescribeLine;
    case kKyFunctionFoundLoc:
    case kKyFunctionSelectedLoc: return KyField::kDescribeLoc;
    case kKyFunctionFoundText:
    case kKyFunctionHilitedText: return KyField::kDescribeText;
    default: return KyField::kDescribeChunk;
  }
}

// One class answers many functions that take no arguments, and m_code, set at construction, picks
// the branch in eval. The codes listed in KyInterfaceFunctionsRegister and the cases of that
// switch belong together: a code registered without a case falls through to KyFunction::eval.
class KyInterfaceQuery : public KyFunctionNoArgs {
 public:
  explicit KyInterfaceQuery(KyFunctionCode p_code) : KyFunctionNoArgs(p_code) {}
  bool eval(KyEvalContext &x_context) override;

 private:
  // The state is tested for the one bit in p_bit, and other modifiers held at the same time are
  // ignored. Without a screen the state is 0, so the key reads as "up".
  bool key(KyEvalContext &x_context, uint16_t p_bit) {
    uint16_t t_state = Kyscreen != nullptr ? Kyscreen->querymodifiers() : 0;
    x_context.setstaticcstring((t_state & p_bit) != 0 ? "down" : "up");
    return true;
  }
  // The operations of fields come with the field class; while there is no
  // such object the answer is empty.
  bool mouseclick(KyEvalContext &x_context);
  bool clipboard(KyEvalContext &x_context);
  // The value at the click or under the mouse; empty without a field.
  bool pointvalue(KyObject *p_field, bool p_use_click, KyEvalContext &x_context) {
    KyField *t_field = AsField(p_field);
    if (t_field == nullptr) {
      x_context.clear();
      return true;
    }
    // The two char codes, ClickChar and MouseChar, have no case below and keep this starting
    // value. The click and mouse forms of a function share a kind; p_use_click is what tells the
    // field which position to use.
    KyField::PointValue t_kind = KyField::kPointChar;
    switch (m_code) {
      case kKyFunctionClickCharChunk:
      case kKyFunctionMouseCharChunk: t_kind = KyField::kPointCharChunk; break;
      case kKyFunctionClickChunk:
      case kKyFunctionMouseChunk: t_kind = KyField::kPointChunk; break;
      case kKyFunctionClickLine:
      case kKyFunctionMouseLine: t_kind = KyField::kPointLine; break;
      case kKyFunctionClickText:
      case kKyFunctionMouseText: t_kind = KyField::kPointText; break;
      default: break;
    }
    return t_field->pointvalue(t_kind, p_use_click, x_context);
  }
};

// The return value of getmouseclick signals an abort, not a click; the click itself arrives in
// t_clicked. An abort must return false with an error so the running script stops, while "no
// click" and "no screen" are ordinary false answers.
bool KyInterfaceQuery::mouseclick(KyEvalContext &x_context) {
  bool t_clicked = false;
  if (Kyscreen != nullptr && Kyscreen->getmouseclick(0, t_clicked)) {
    x_context.clear();
    adderror(kKyErrorFunctionAborted);
    return false;
  }
  x_context.setboolean(t_clicked);
  return true;
}

// What kind of data the clipboard holds, the most specific first.
bool KyInterfaceQuery::clipboard(KyEvalContext &x_context) {
  // Clearing first means a clipboard that cannot be locked leaves an empty value. That case still
  // returns true: the script goes on and finds the reason in the result, which differs from the
  // answer "empty" for a clipboard that was read and held nothing known.
  x_context.clear();
  if (Kyclipboarddata == nullptr || !Kyclipboarddata->lock()) {
    if (Kyresult != nullptr) Kyresult->setstring(KyStringSliceFromCString("unable to access clipboard"));
    return true;
  }
  // The first match wins, so the order of the tests is part of the behaviour. A clipboard holding
  // both files and text answers "files", and "text" is reached when none of the four richer kinds
  // is present.
  const char *t_kind = "empty";
  if (Kyclipboarddata->contains(kKyTransferTypeFiles, false))
    t_kind = "files";
  else if (Kyclipboarddata->contains(kKyTransferTypeObjects, false))
    t_kind = "objects";
  else if (Kyclipboarddata->hasimage())
    t_kind = "image";
  else if (Kyclipboarddata->contains(kKyTransferTypePrivate, false))
    t_kind = "private";
  else if (Kyclipboarddata->hastext())
    t_kind = "text";
  // There is no return between the successful lock and this line. An early exit added to the chain
  // above would have to unlock as well.
  Kyclipboarddata->unlock();
  x_context.setstaticcstring(t_kind);
  return true;
}

// Two sources of position are used here. mouseH, mouseV, mouseLoc and mouseColor ask the screen at
// the moment of the call, while the control and text queries under the mouse use the stored
// Kymousestack and Kymouseloc, and the click queries use the stored click globals. An empty answer
// returns true; false is kept for failures that should stop the script.
bool KyInterfaceQuery::eval(KyEvalContext &x_context) {
  switch (m_code) {
    case kKyFunctionMouseClick:
      return mouseclick(x_context);
    case kKyFunctionMouseH:
      x_context.setnumber(MouseInStack().x);
      return true;
    case kKyFunctionMouseV:
      x_context.setnumber(MouseInStack().y);
      return true;
    case kKyFunctionMouseLoc: {
      // One call supplies both coordinates, so they come from the same reading. Calling
      // MouseInStack once for x and again for y could mix two positions if the pointer moved in
      // between.
      KyPoint t_point = MouseInStack();
      return x_context.setpoint(t_point.x, t_point.y);
    }
    case kKyFunctionMouseColor: {
      int16_t t_x = 0;
      int16_t t_y = 0;
      KyColor t_colour = {};
      if (Kyscreen != nullptr) {
        // The raw screen position goes straight to getpixelcolor. MouseInStack would be wrong here
        // because it subtracts the origin of the default stack.
        Kyscreen->querymouse(t_x, t_y);
        Kyscreen->getpixelcolor(t_x, t_y, t_colour);
      }
      // The shift keeps the high byte of a channel: 65535 becomes 255 and 32768 becomes 128.
      // Without a screen the colour stays zeroed and the answer is "0,0,0".
      return x_context.setformat("%u,%u,%u", t_colour.red >> 8, t_colour.green >> 8, t_colour.blue >> 8);
    }
    case kKyFunctionMouseStack:
      return SetName(Kymousestack, kKyPropertyShortName, x_context);
    case kKyFunctionMouseControl: {
      // The value is emptied up front so that the early returns below, for no stack, no card or no
      // object under the pointer, give an empty answer.
      x_context.clear();
      KyObject *t_card = Kymousestack != nullptr ? Kymousestack->getcurrentcard() : nullptr;
      if (t_card == nullptr) return true;
      KyPoint t_point = Kymouseloc;
      KyObject *t_hit = static_cast<KyCard *>(t_card)->hittest(t_point.x, t_point.y);
      if (t_hit == nullptr) return true;
      // The control is identified by its layer, not by the number property SetNumbered uses. The
      // property is read into the context, which then serves as the source for the text.
      if (t_hit->getprop(0, kKyPropertyLayer, x_context, false) != kKyExecStatusNormal || !x_context.ensurenumber())
        return false;
      return x_context.setformat("control %.0f", x_context.getnumber());
    }
    case kKyFunctionMouseChar:
    case kKyFunctionMouseCharChunk:
    case kKyFunctionMouseChunk:
    case kKyFunctionMouseLine:
    case kKyFunctionMouseText: {
      KyObject *t_card = Kymousestack != nullptr ? Kymousestack->getcurrentcard() : nullptr;
      KyObject *t_hit = t_card != nullptr ? static_cast<KyCard *>(t_card)->hittest(Kymouseloc.x, Kymouseloc.y)
                                          : nullptr;
      // A hit on an object that is not a field is passed on as null, and pointvalue turns null
      // into an empty answer.
      return pointvalue(t_hit != nullptr && t_hit->gettype() == kKyObjectTypeField ? t_hit : nullptr, false,
                        x_context);
    }
    case kKyFunctionClickH:
      x_context.setnumber(Kyclickloc.x);
      return true;
    case kKyFunctionClickV:
      x_context.setnumber(Kyclickloc.y);
      return true;
    case kKyFunctionClickLoc:
      return x_context.setpoint(Kyclickloc.x, Kyclickloc.y);
    case kKyFunctionClickStack:
      return SetName(Kyclickstack, kKyPropertyLongName, x_context);
    case kKyFunctionClickChar:
    case kKyFunctionClickCharChunk:
    case kKyFunctionClickChunk:
    case kKyFunctionClickLine:
    case kKyFunctionClickText:
      return pointvalue(Kyclickfield, true, x_context);
    case kKyFunctionClickField: {
      if (Kyclickfield == nullptr) return SetNumbered(nullptr, "", x_context);
      KyStack *t_stack = Kyclickfield->getstack();
      // "card field" needs all three conditions: the field's parent is a card, its stack is known,
      // and that stack uses hcaddressing. Otherwise field 3 is reported as "field 3", even when it
      // sits directly on a card.
      bool t_card_field = Kyclickfield->getparent() != nullptr &&
                          Kyclickfield->getparent()->gettype() == kKyObjectTypeCard && t_stack != nullptr &&
                          t_stack->hcaddressing();
      return SetNumbered(Kyclickfield, t_card_field ? "card field" : "field", x_context);
    }
    case kKyFunctionShiftKey:
      return key(x_context, kModifierShift);
    case kKyFunctionControlKey:
    // The command key reads the same bit as the control key, so the two functions give the same
    // answer.
    case kKyFunctionCmdKey:
      return key(x_context, kModifierControl);
    case kKyFunctionAltKey:
      return key(x_context, kModifierAlt);
    case kKyFunctionCapsLockKey:
      return key(x_context, kModifierCapsLock);
    case kKyFunctionKeysDown:
      if (Kyscreen != nullptr)
        Kyscreen->getkeysdown(x_context);
      else
        x_context.clear();
      return true;
    case kKyFunctionSelectedField:
      return SetNumbered(Kyactivefield, "field", x_context);
    case kKyFunctionSelectedImage:
      return SetNumbered(Kyactiveimage, "image", x_context);
    case kKyFunctionSelectedGraphic:
      return Kyselected->getnames(x_context);
    case kKyFunctionFoundChunk:
    case kKyFunctionFoundLine:
    case kKyFunctionFoundLoc:
    case kKyFunctionFoundText: {
      // Kyfoundfield may be null when nothing is found, and AsField also screens out an object of
      // another type before a field method is called.
      KyField *t_field = AsField(Kyfoundfield);
      if (t_field == nullptr) {
        x_context.clear();
        return true;
      }
      return t_field->foundvalue(Description(m_code), x_context);
    }
    case kKyFunctionFoundField:
      return SetNumbered(Kyfoundfield, "field", x_context);
    case kKyFunctionFocusedObject: {
      // The lookup goes from the focused stack to its current card, then to the card's focused
      // pointer, and from there to the object. When the card has no focused object, or the pointer
      // no longer yields one, the card itself is the answer; without a card, SetName gives empty.
      KyObject *t_card = Kyfocusedstack != nullptr ? static_cast<KyStack *>(Kyfocusedstack)->getcurrentcard() : nullptr;
      KyObjectPointer *t_ref = t_card != nullptr ? static_cast<KyCard *>(t_card)->getfocused() : nullptr;
      KyObject *t_focused = t_ref != nullptr ? t_ref->getref() : nullptr;
      return SetName(t_focused != nullptr ? t_focused : t_card, kKyPropertyLongId, x_context);
    }
    case kKyFunctionDragSource:
      return SetName(Kydragsource, kKyPropertyLongId, x_context);
    case kKyFunctionDragDestination:
      return SetName(Kydragdestination, kKyPropertyLongId, x_context);
    case kKyFunctionDropChunk: {
      // Where the last drop went in: an empty range at the drop index.
      KyField *t_field = AsField(Kydropfield);
      if (t_field == nullptr) {
        x_context.clear();
        return true;
      }
      return t_field->charchunk(x_context, Kydropindex, Kydropindex);
    }
    case kKyFunctionMenuButton:
      return SetName(Kymenuobject, kKyPropertyName, x_context);
    case kKyFunctionMenus:
      x_context.clear();
      return true;
    case kKyFunctionInterrupt:
      x_context.setboolean(Kyinterrupted);
      return true;
    case kKyFunctionWaitDepth:
      x_context.setnumber(Kywaitdepth);
      return true;
    case kKyFunctionClipboard:
      return clipboard(x_context);
    default:
      return KyFunction::eval(x_context);
  }
}

// mouse([button]).
class KyMouse : public KyFunctionParams {
 public:
  explicit KyMouse(KyFunctionCode p_code) : KyFunctionParams(p_code) {}
  bool eval(KyEvalContext &x_context) override {
    // Button 0 is what a call without a parameter asks about.
    uint16_t t_button = 0;
    // The parameter is evaluated before it is converted, and a failure of either step ends the
    // call. The number must fit an unsigned 16-bit value; getuint16 gets the position and error
    // code to report otherwise.
    if (getparam(0) != nullptr &&
        (!getparam(0)->eval(x_context) || !x_context.getuint16(t_button, m_line, m_column, kKyErrorFunctionMouseButton)))
      return false;
    bool t_down = false;
    // As in mouseclick, a true return means the query was aborted, and the button state arrives in
    // t_down. Without a screen t_down stays false and the answer is "up".
    if (Kyscreen != nullptr && Kyscreen->querymousebutton(t_button, t_down)) {
      x_context.clear();
      adderror(kKyErrorFunctionAborted);
      return false;
    }
    x_context.setstaticcstring(t_down ? "down" : "up");
    return true;
  }
};

// selectedChunk, selectedLine, selectedLoc and hilitedText, with or
// without an object.
class KySelectionQuery : public KyFunctionObject {
 public:
  explicit KySelectionQuery(KyFunctionCode p_code) : KyFunctionObject(p_code) {}
  bool eval(KyEvalContext &x_context) override {
    // The active field is the subject unless the script names an object.
    KyObject *t_object = Kyactivefield;
    if (m_object != nullptr) {
      // The active field is dropped before the lookup, so a reference that cannot be resolved
      // raises an error and never falls back to the active field. The zero test stands first
      // because the type checks after it dereference t_object.
      t_object = nullptr;
      uint32_t t_part = 0;
      if (m_object->getobject(x_context, t_object, t_part, true) == 0 ||
          (t_object->gettype() != kKyObjectTypeField && t_object->gettype() != kKyObjectTypeButton)) {
        adderror(kKyErrorFunctionSelectedObject);
        return false;
      }
      // A button has no location to report, so selectedLoc of a button is empty. The other
      // selection functions of a button run on to the "not available" error at the end, which
      // carries the function's keyword.
      if (m_code == kKyFunctionSelectedLoc && t_object->gettype() == kKyObjectTypeButton) {
        x_context.clear();
        return true;
      }
    }
    if (t_object == nullptr) {
      x_context.clear();
      return true;
    }
    // A field named by the script answers even while it is not active.
    if (KyField *t_field = AsField(t_object))
      return t_field->selectedvalue(Description(m_code), x_context, m_object != nullptr);
    adderror(kKyErrorNotAvailable, KyStringSliceFromCString(getkeyword()));
    return false;
  }
};

// selectedButton of [background | card] family n [of stack or card].
class KySelectedButton : public KyFunctionSelectedButtonForm {
 public:
  explicit KySelectedButton(KyFunctionCode p_code) : KyFunctionSelectedButtonForm(p_code) {}
  bool eval(KyEvalContext &x_context) override {
    enum : uint16_t { kErrorFamily = 526, kErrorObject = 527 };
    uint16_t t_family = 0;
    // The family is required and evaluated before the object, so a bad family is reported even
    // when the object is bad too.
    if (m_family == nullptr || !m_family->eval(x_context) ||
        !x_context.getuint16(t_family, m_line, m_column, kErrorFamily))
      return false;
    // Without an object the question is about the current card of the default stack. If there is
    // none, the answer is empty, not an error.
    KyObject *t_card = Kydefaultstack != nullptr ? Kydefaultstack->getcurrentcard() : nullptr;
    if (m_object != nullptr) {
      KyObject *t_object = nullptr;
      uint32_t t_part = 0;
      // A failed lookup is treated like an object of the wrong type: t_object becomes null, the
      // chain below leaves t_card null, and the single error after it covers both. A stack stands
      // for its current card, and a card stands for itself.
      if (m_object->getobject(x_context, t_object, t_part, true) == 0) t_object = nullptr;
      if (t_object != nullptr && t_object->gettype() == kKyObjectTypeStack)
        t_card = static_cast<KyStack *>(t_object)->getcurrentcard();
      else if (t_object != nullptr && t_object->gettype() == kKyObjectTypeCard)
        t_card = t_object;
      else
        t_card = nullptr;
      if (t_card == nullptr) {
        adderror(kErrorObject);
        return false;
      }
    }
    if (t_card == nullptr) {
      x_context.clear();
      return true;
    }
    if (static_cast<KyCard *>(t_card)->gethilitedbutton(t_family, m_background, x_context)) return true;
    adderror(kKyErrorNotAvailable, KyStringSliceFromCString(getkeyword()));
    return false;
  }
};

// flushEvents(kind): the kinds named by the text are flushed.
class KyFlushEvents : public KyFunctionParams {
 public:
  explicit KyFlushEvents(KyFunctionCode p_code) : KyFunctionParams(p_code) {}
  bool eval(KyEvalContext &x_context) override {
    // The position in this table is the number handed to flushevents, so the order must not
    // change: "all" is 0, "mouseup" is 2 and "system" is 9. A new word belongs at the index that
    // flushevents expects for it.
    static const char *const kKinds[] = {"all", "mousedown", "mouseup",  "keydown",   "keyup",
                                         "autokey", "disk", "activate", "highlevel", "system"};
    if (getparam(0) == nullptr || !getparam(0)->eval(x_context) || !x_context.ensurestring()) {
      adderror(kKyErrorFunctionFlushEvents);
      return false;
    }
    KyStringSlice t_kind = x_context.getstring();
    // A word that is not in the table flushes nothing and raises no error. The answer is empty
    // whether or not something was flushed.
    for (uint16_t i = 0; i < sizeof(kKinds) / sizeof(kKinds[0]); i++)
      if (t_kind.isequalto(KyStringSliceFromCString(kKinds[i])) && Kyscreen != nullptr) Kyscreen->flushevents(i);
    x_context.clear();
    return true;
  }
};

// target, and the bare word "target", which gives a field's text.
class KyTarget : public KyFunctionTargetForm {
 public:
  explicit KyTarget(KyFunctionCode p_code) : KyFunctionTargetForm(p_code) {}
  bool eval(KyEvalContext &x_context) override {
    if (Kytarget == nullptr) {
      x_context.clear();
      return true;
    }
    // Both conditions are needed for the text: the bare word form, marked by m_text, and a field
    // as the target. A target of another type answers with its name in both forms.
    if (m_text && Kytarget->gettype() == kKyObjectTypeField)
      return Kytarget->getprop(0, kKyPropertyText, x_context, false) == kKyExecStatusNormal;
    return KyObjectGetNameProp(Kytarget, kKyPropertyName, x_context);
  }
};

// me: a field's or a button's text, else the name of the running object.
class KyMe : public KyFunctionMeForm {
 public:
  explicit KyMe(KyFunctionCode p_code) : KyFunctionMeForm(p_code) {}
  bool eval(KyEvalContext &x_context) override {
    // The object comes from the evaluation context, not from the Kytarget global that KyTarget
    // reads, so this is the object whose script is running.
    KyObject *t_object = x_context.getobject();
    if (t_object == nullptr) {
      x_context.clear();
      return true;
    }
    uint32_t t_type = t_object->gettype();
    if (t_type == kKyObjectTypeField || t_type == kKyObjectTypeButton)
      return t_object->getprop(0, kKyPropertyText, x_context, false) == kKyExecStatusNormal;
    return KyObjectGetNameProp(t_object, kKyPropertyName, x_context);
  }
};

}  // namespace

void KyInterfaceFunctionsRegister() {
  // Each code here needs a matching case in KyInterfaceQuery::eval. The functions that take a
  // parameter or an object are registered one by one below with their own classes.
  static const KyFunctionCode kNoArgs[] = {
      kKyFunctionMouseClick,     kKyFunctionMouseH,        kKyFunctionMouseV,       kKyFunctionMouseLoc,
      kKyFunctionMouseColor,     kKyFunctionMouseStack,    kKyFunctionMouseControl, kKyFunctionMouseChar,
      kKyFunctionMouseCharChunk, kKyFunctionMouseChunk,    kKyFunctionMouseLine,    kKyFunctionMouseText,
      kKyFunctionClickH,         kKyFunctionClickV,        kKyFunctionClickLoc,     kKyFunctionClickStack,
      kKyFunctionClickChar,      kKyFunctionClickCharChunk, kKyFunctionClickChunk,  kKyFunctionClickLine,
      kKyFunctionClickText,      kKyFunctionClickField,    kKyFunctionShiftKey,     kKyFunctionControlKey,
      kKyFunctionCmdKey,         kKyFunctionAltKey,        kKyFunctionCapsLockKey,  kKyFunctionKeysDown,
      kKyFunctionSelectedField,  kKyFunctionSelectedImage, kKyFunctionSelectedGraphic, kKyFunctionFoundChunk,
      kKyFunctionFoundLine,      kKyFunctionFoundLoc,      kKyFunctionFoundText,    kKyFunctionFoundField,
      kKyFunctionFocusedObject,  kKyFunctionDragSource,    kKyFunctionDragDestination, kKyFunctionDropChunk,
      kKyFunctionMenuButton,     kKyFunctionMenus,         kKyFunctionInterrupt,    kKyFunctionWaitDepth,
      kKyFunctionClipboard,
  };
  for (KyFunctionCode t_code : kNoArgs) KyRegisterFunction(t_code, KyFunctionMake<KyInterfaceQuery>);
  KyRegisterFunction(kKyFunctionMouse, KyFunctionMake<KyMouse>);
  // The four selection functions share one class, which tells them apart by m_code in the same way
  // KyInterfaceQuery does.
  KyRegisterFunction(kKyFunctionSelectedChunk, KyFunctionMake<KySelectionQuery>);
  KyRegisterFunction(kKyFunctionSelectedLine, KyFunctionMake<KySelectionQuery>);
  KyRegisterFunction(kKyFunctionSelectedLoc, KyFunctionMake<KySelectionQuery>);
  KyRegisterFunction(kKyFunctionHilitedText, KyFunctionMake<KySelectionQuery>);
  KyRegisterFunction(kKyFunctionFlushEvents, KyFunctionMake<KyFlushEvents>);
  KyRegisterFunction(kKyFunctionSelectedButton, KyFunctionMake<KySelectedButton>);
  KyRegisterFunction(kKyFunctionTarget, KyFunctionMake<KyTarget>);
  KyRegisterFunction(kKyFunctionMe, KyFunctionMake<KyMe>);
}
