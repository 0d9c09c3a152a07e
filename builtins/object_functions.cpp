// What objects, stacks, the screen and the message queue hold: owner,
// existence, hit tests, the control at a point, text measures, coordinate
// conversions, the stack lists, the displays, pending messages, the front
// and back scripts and the media that play.
#include <cstdio>
#include <cstring>

#include "builtins/functions.h"
#include "builtins/query_functions.h"
#include "builtins/statement_classes.h"
#include "controls/audio.h"
#include "core/error_add.h"
#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/geometry.h"
#include "core/names.h"
#include "core/scoped_restore.h"
#include "core/screen.h"
#include "objects/card.h"
#include "objects/control.h"
#include "objects/dispatcher.h"
#include "objects/interface_state.h"
#include "objects/message_path.h"
#include "objects/object.h"
#include "objects/stack.h"
#include "objects/stack_list.h"
#include "script/factories.h"

namespace {

// Evaluates script functions that ask about objects, stacks, the display and running scripts.
// KyObjectFunctionsRegister ties function codes to classes; where one class serves several codes,
// its eval branches on m_code. The context passed to eval carries parameter values as well as the
// result, so a parameter is read out before the answer is written. Objects are found through
// Resolve and points are parsed by ReadPoint. A false return means the evaluation failed, while
// something merely absent, such as a missing screen or stack, usually gives an empty or default
// answer and true.
const char *const kVisualClasses[] = {"StaticGray",  "GrayScale", "StaticColor",
                                      "PseudoColor", "TrueColor", "DirectColor"};

// Gives null both for a missing chunk and for one that cannot be resolved. It adds no error of its
// own, so callers choose whether to report one. The part number is dropped.
KyObject *Resolve(KyChunk *p_chunk, KyEvalContext &x_context) {
  KyObject *t_object = nullptr;
  uint32_t t_part = 0;
  if (p_chunk == nullptr || p_chunk->getobject(x_context, t_object, t_part, true) == 0) return nullptr;
  return t_object;
}

// Two integers separated by a comma.
bool ReadPoint(KyEvalContext &x_context, int16_t &r_x, int16_t &r_y) {
  if (!x_context.ensurestring()) return false;
  KyStringSlice t_text = x_context.getstring();
  char t_buffer[64];
  // Leaves room for the terminator, so at most 63 characters are accepted.
  if (t_text.length >= sizeof(t_buffer)) return false;
  // Copied because sscanf needs a terminated string, while a slice carries only a pointer and a
  // length.
  for (uint32_t i = 0; i < t_text.length; i++) t_buffer[i] = t_text.chars[i];
  t_buffer[t_text.length] = '\0';
  int t_x = 0;
  int t_y = 0;
  char t_rest = 0;
  // The final %c catches anything after the second number: "10,20" fills two fields and passes,
  // "10,20 x" fills three and is refused. The space before it lets trailing blanks through.
  if (sscanf(t_buffer, " %d , %d %c", &t_x, &t_y, &t_rest) != 2) return false;
  // Tested while the values are still ints; 40000 would otherwise change its value when narrowed
  // to 16 bits.
  if (t_x < INT16_MIN || t_x > INT16_MAX || t_y < INT16_MIN || t_y > INT16_MAX) return false;
  r_x = static_cast<int16_t>(t_x);
  r_y = static_cast<int16_t>(t_y);
  return true;
}

// No object is an answer here, not a failure: the result is empty and the return is true.
bool SetLongId(KyObject *p_object, KyEvalContext &x_context) {
  if (p_object == nullptr) {
    x_context.clear();
    return true;
  }
  return KyObjectGetNameProp(p_object, kKyPropertyLongId, x_context);
}

bool ListScripts(KyScriptListEntry *p_list, KyEvalContext &x_context) {
  x_context.clear();
  if (p_list == nullptr) return true;
  bool t_first = true;
  KyScriptListEntry *t_entry = p_list;
  // The list is a ring, so the head is handled first and the loop ends on coming back to it.
  do {
    // Disabled entries and those without an object are left out. t_first changes only after a line
    // is written, so skipping the head adds no leading line feed.
    if (t_entry->disabled == 0 && t_entry->object != nullptr) {
      // Each id is built in its own context because x_context is collecting the list.
      KyEvalContext t_id;
      if (!KyObjectGetNameProp(t_entry->object, kKyPropertyLongId, t_id) ||
          !x_context.concatslice(t_id.getstring(), kKyConcatDelimiterLineFeed, t_first))
        return false;
      t_first = false;
    }
    t_entry = static_cast<KyScriptListEntry *>(t_entry->next());
  } while (t_entry != p_list);
  return true;
}

bool ScreenRects(KyEvalContext &x_context, bool p_every) {
  x_context.clear();
  if (Kyscreen == nullptr) return true;
  const KyDisplayInfo *t_displays = nullptr;
  uint32_t t_count = Kyscreen->getdisplays(t_displays, false);
  bool t_first = true;
  // Without p_every the loop stops after display 0, so the single-rectangle form shares this code.
  for (uint32_t i = 0; i < t_count && (p_every || i == 0); i++) {
    const KyRectangle &r = t_displays[i].viewport;
    char t_line[64];
    // Gives left, top, right and bottom rather than a width and height. A viewport at 1920,0 of
    // size 1280 by 1024 is written as "1920,0,3200,1024".
    snprintf(t_line, sizeof(t_line), "%d,%d,%d,%d", r.x, r.y, r.x + r.width, r.y + r.height);
    if (!x_context.concatslice(KyStringSliceFromCString(t_line), kKyConcatDelimiterLineFeed, t_first)) return false;
    t_first = false;
  }
  return true;
}

// One class for all the functions without parameters; m_code, set at construction, selects the
// case.
class KyObjectQuery : public KyFunctionNoArgs {
 public:
  explicit KyObjectQuery(KyFunctionCode p_code) : KyFunctionNoArgs(p_code) {}
  bool eval(KyEvalContext &x_context) override;
};

bool KyObjectQuery::eval(KyEvalContext &x_context) {
  switch (m_code) {
    case kKyFunctionStacks:
    case kKyFunctionOpenStacks:
      if (Kystacks == nullptr) {
        x_context.clear();
        return true;
      }
      // Both functions walk the same stack list and differ only in the property they collect.
      return Kystacks->getprop(x_context, m_code == kKyFunctionStacks ? kKyPropertyFileName : kKyPropertyShortName);
    case kKyFunctionMainStacks:
      if (Kydispatcher == nullptr) {
        x_context.clear();
        return true;
      }
      return Kydispatcher->getmainstacknames(x_context);
    case kKyFunctionScreenDepth:
      x_context.setnumber(Kyscreen != nullptr ? Kyscreen->getdepth() : 0);
      return true;
    case kKyFunctionScreenColors: {
      uint16_t t_depth = Kyscreen != nullptr ? Kyscreen->getdepth() : 0;
      // Two to the power of the depth: 24 gives 16777216, and a missing screen gives depth 0 and
      // so 1. The cap at 63 is needed because shifting a 64-bit value by 64 or more is undefined.
      x_context.setnumber(static_cast<double>(uint64_t{1} << (t_depth < 63 ? t_depth : 63)));
      return true;
    }
    case kKyFunctionScreenName:
      // A missing screen and a screen without a name both give an empty string.
      return x_context.copycstring(Kyscreen != nullptr && Kyscreen->getdisplayname() != nullptr
                                       ? Kyscreen->getdisplayname()
                                       : "");
    case kKyFunctionScreenVendor:
      if (Kyscreen != nullptr)
        Kyscreen->getvendor(x_context);
      else
        x_context.clear();
      return true;
    case kKyFunctionScreenType: {
      // Index 4, "TrueColor", stands in when there is no screen and also for a class number
      // outside the six names.
      uint16_t t_class = Kyscreen != nullptr ? Kyscreen->getvisualclass() : 4;
      x_context.setstaticcstring(kVisualClasses[t_class < 6 ? t_class : 4]);
      return true;
    }
    case kKyFunctionScreenLoc: {
      const KyDisplayInfo *t_displays = nullptr;
      if (Kyscreen == nullptr || Kyscreen->getdisplays(t_displays, false) == 0) return x_context.setpoint(0, 0);
      const KyRectangle &r = t_displays[0].viewport;
      // The centre of display 0: a viewport starting at x 1920 with width 1280 gives 2560.
      return x_context.setpoint(static_cast<int16_t>(r.x + r.width / 2), static_cast<int16_t>(r.y + r.height / 2));
    }
    case kKyFunctionScreenRect:
      return ScreenRects(x_context, false);
    case kKyFunctionScreenRects:
      return ScreenRects(x_context, true);
    case kKyFunctionColorNames:
      return KyScreen::listcolornames(x_context);
    case kKyFunctionPendingMessages:
      if (Kyscreen == nullptr) {
        x_context.clear();
        return true;
      }
      return Kyscreen->listmessages(x_context);
    case kKyFunctionMovingControls:
      if (Kyscreen == nullptr) {
        x_context.clear();
        return true;
      }
      return Kyscreen->listmoves(x_context);
    case kKyFunctionBackScripts:
      return ListScripts(Kybackscripts.head(), x_context);
    case kKyFunctionFrontScripts:
      return ListScripts(Kyfrontscripts.head(), x_context);
    case kKyFunctionSound: {
      // Called before Kycurrentsound is looked at, so the test below sees the state after the
      // release.
      KyAudioClipPlayingRelease();
      if (Kycurrentsound == nullptr) {
        x_context.setstaticcstring("done");
        return true;
      }
      KyName *t_name = Kycurrentsound->getname();
      // A playing clip without a name gives an empty string, which scripts can tell apart from
      // "done".
      const char *t_text = t_name != nullptr ? KyNameGetCString(t_name) : "";
      return x_context.copychars(t_text, static_cast<uint32_t>(strlen(t_text)));
    }
    case kKyFunctionMovie:
      // No player can play before the player class exists.
      x_context.setstaticcstring("done");
      return true;
    // These codes have a fixed empty answer and do not depend on any state.
    case kKyFunctionQtEffects:
    case kKyFunctionQtVersion:
    case kKyFunctionRecordCompressionTypes:
      x_context.clear();
      return true;
    case kKyFunctionRecordLoudness:
      x_context.setnumber(0);
      return true;
    // Codes without a case go to the base class, so a code added to the table in
    // KyObjectFunctionsRegister needs a case here as well.
    default:
      return KyFunction::eval(x_context);
  }
}

// owner, existence and textHeightSum: one object.
class KyObjectOfQuery : public KyFunctionObject {
 public:
  explicit KyObjectOfQuery(KyFunctionCode p_code) : KyFunctionObject(p_code) {}
  bool eval(KyEvalContext &x_context) override {
    // For existence a failed lookup is the answer itself, so the errors are silenced and the
    // evaluation succeeds with false.
    if (m_code == kKyFunctionExistence) {
      KyObject *t_object;
      {
        KyScopedRestore<bool> t_quiet(Kyerrorsignored, true);
        t_object = Resolve(m_object.get(), x_context);
      }
      x_context.setboolean(t_object != nullptr);
      return true;
    }
    KyObject *t_object = Resolve(m_object.get(), x_context);
    if (m_code == kKyFunctionOwner) {
      if (t_object == nullptr) return false;
      // The property call leaves its value in x_context; only its status has to be turned into a
      // bool.
      return t_object->getprop(0, kKyPropertyOwner, x_context, false) == kKyExecStatusNormal;
    }
    // The formatted height property is the whole result, so on success x_context already holds the
    // answer.
    if (t_object == nullptr ||
        t_object->getprop(0, kKyPropertyFormattedHeight, x_context, false) != kKyExecStatusNormal) {
      adderror(kKyErrorFunctionTextHeightSum);
      return false;
    }
    return true;
  }
};

// within(object, point).
class KyWithin : public KyFunctionWithinForm {
 public:
  explicit KyWithin(KyFunctionCode p_code) : KyFunctionWithinForm(p_code) {}
  bool eval(KyEvalContext &x_context) override {
    KyObject *t_object = Resolve(m_object.get(), x_context);
    if (t_object == nullptr) {
      adderror(kKyErrorFunctionWithinObject);
      return false;
    }
    int16_t t_x = 0;
    int16_t t_y = 0;
    if (!m_point->eval(x_context) || !ReadPoint(x_context, t_x, t_y)) {
      // After the parameter is evaluated x_context still holds its text, which is passed on so the
      // error can show the rejected value.
      adderror(kKyErrorFunctionWithinPoint, x_context.gettextorempty());
      return false;
    }
    bool t_inside;
    // Types from group upward are taken as controls and decide the hit themselves, with the point
    // passed as a rectangle of one pixel. Other objects are tested by their rectangle alone.
    if (t_object->gettype() >= kKyObjectTypeGroup)
      t_inside = static_cast<KyControl *>(t_object)->hitrect(KyRectangle{t_x, t_y, 1, 1});
    else
      t_inside = KyRectangleContainsPoint(t_object->getrect(), t_x, t_y);
    x_context.setboolean(t_inside);
    return true;
  }
};

// intersect(object, object[, threshold]): threshold 0 ("bounds") compares
// the rectangles, the others the alpha of the objects' drawn pixels.
class KyIntersect : public KyFunctionIntersectForm {
 public:
  explicit KyIntersect(KyFunctionCode p_code) : KyFunctionIntersectForm(p_code) {}
  bool eval(KyEvalContext &x_context) override {
    KyObject *t_first = Resolve(m_first.get(), x_context);
    // The second object is resolved only if the first was found, so a single null test covers
    // both.
    KyObject *t_second = t_first != nullptr ? Resolve(m_second.get(), x_context) : nullptr;
    if (t_second == nullptr) {
      adderror(kKyErrorFunctionIntersectObject);
      return false;
    }
    // Leaving the threshold out is the same as "bounds".
    uint32_t t_threshold = 0;
    if (m_threshold != nullptr) {
      if (!m_threshold->eval(x_context) || !x_context.ensurestring()) {
        adderror(kKyErrorFunctionIntersectBadThreshold);
        return false;
      }
      KyStringSlice t_word = x_context.getstring();
      // The three words are tried first, and anything else must be a number: "pixels" gives 1,
      // "opaque pixels" 255 and "128" gives 128.
      if (t_word.isequalto(KyStringSliceFromCString("bounds")))
        t_threshold = 0;
      else if (t_word.isequalto(KyStringSliceFromCString("pixels")))
        t_threshold = 1;
      else if (t_word.isequalto(KyStringSliceFromCString("opaque pixels")))
        t_threshold = 255;
      else if (x_context.ensurenumber())
        t_threshold = x_context.roundtouint();
      else {
        adderror(kKyErrorFunctionIntersectThresholdWord);
        return false;
      }
    }
    x_context.setboolean(t_first->intersect(t_second, t_threshold));
    return true;
  }
};

// controlAtLoc(point) and controlAtScreenLoc(point).
class KyControlAtLoc : public KyFunctionParams {
 public:
  explicit KyControlAtLoc(KyFunctionCode p_code) : KyFunctionParams(p_code) {}
  bool eval(KyEvalContext &x_context) override {
    int16_t t_x = 0;
    int16_t t_y = 0;
    // The point is read into t_x and t_y at once, since x_context is cleared and reused for the
    // result below.
    if (getparam(0) == nullptr || !getparam(0)->eval(x_context) || !ReadPoint(x_context, t_x, t_y)) {
      adderror(kKyErrorFunctionControlAtLoc);
      return false;
    }
    bool t_screen = m_code == kKyFunctionControlAtScreenLoc;
    // The plain form measures from the default stack's origin, so its point needs no conversion.
    KyStack *t_stack = Kydefaultstack;
    if (t_screen) {
      t_stack = Kyscreen != nullptr ? Kyscreen->getstackatpoint(t_x, t_y) : nullptr;
      if (t_stack != nullptr) {
        // Turns screen coordinates into stack coordinates: point 500,300 over a stack at 400,250
        // becomes 100,50.
        t_x = static_cast<int16_t>(t_x - t_stack->getrect().x);
        t_y = static_cast<int16_t>(t_y - t_stack->getrect().y);
      }
    }
    KyObject *t_card = t_stack != nullptr ? t_stack->getcurrentcard() : nullptr;
    // Removes the point's text, so the early returns below give an empty result rather than the
    // parameter.
    x_context.clear();
    if (t_card == nullptr) return true;
    KyObject *t_hit = static_cast<KyCard *>(t_card)->hittest(t_x, t_y);
    // The two forms answer differently. The screen form gives a long id and falls back to the card
    // when no control is hit; the other gives "control" and a number, or nothing.
    if (t_screen) return SetLongId(t_hit != nullptr ? t_hit : t_card, x_context);
    if (t_hit == nullptr) return true;
    if (t_hit->getprop(0, kKyPropertyLayer, x_context, false) != kKyExecStatusNormal || !x_context.ensurenumber())
      return false;
    // The layer is held as a double, and %.0f prints it without decimals: 3 becomes "control 3".
    return x_context.setformat("control %.0f", x_context.getnumber());
  }
};

// globalLoc(point) and localLoc(point): the default stack's origin on the
// screen added or taken away.
class KyLocConversion : public KyFunctionParams {
 public:
  explicit KyLocConversion(KyFunctionCode p_code) : KyFunctionParams(p_code) {}
  bool eval(KyEvalContext &x_context) override {
    int16_t t_x = 0;
    int16_t t_y = 0;
    bool t_global = m_code == kKyFunctionGlobalLoc;
    if (getparam(0) == nullptr || !getparam(0)->eval(x_context) || !ReadPoint(x_context, t_x, t_y)) {
      adderror(t_global ? kKyErrorFunctionGlobalLoc : kKyErrorFunctionLocalLoc, x_context.gettextorempty());
      return false;
    }
    // One formula serves both directions. With the stack at 400,250, globalLoc turns 10,20 into
    // 410,270 and localLoc turns that back into 10,20.
    int32_t t_sign = t_global ? 1 : -1;
    // Without a default stack the point is returned unchanged.
    if (Kydefaultstack != nullptr) {
      t_x = static_cast<int16_t>(t_x + t_sign * Kydefaultstack->getrect().x);
      t_y = static_cast<int16_t>(t_y + t_sign * Kydefaultstack->getrect().y);
    }
    return x_context.setpoint(t_x, t_y);
  }
};

// topStack, currentWindow and topWindow([n]).
class KyTopStack : public KyFunctionParams {
 public:
  explicit KyTopStack(KyFunctionCode p_code) : KyFunctionParams(p_code) {}
  bool eval(KyEvalContext &x_context) override {
    // Used when no parameter is given; a parameter replaces it with the stack of that number in
    // the list.
    KyStack *t_stack = Kytopstack;
    if (getparam(0) != nullptr) {
      uint16_t t_n = 0;
      // The position and error code are handed to getuint16, so no separate error is added when
      // the conversion fails.
      if (!getparam(0)->eval(x_context) || !x_context.getuint16(t_n, m_line, m_column, kKyErrorFunctionTopStack))
        return false;
      t_stack = Kystacks != nullptr ? Kystacks->getstack(t_n) : nullptr;
    }
    // A number that matches no stack gives an empty result, not an error.
    if (t_stack == nullptr) {
      x_context.clear();
      return true;
    }
    return KyObjectGetNameProp(t_stack, kKyPropertyLongName, x_context);
  }
};

// measureText(text, object[, mode]) and measureUnicodeText.
class KyMeasureText : public KyFunctionMeasureTextForm {
 public:
  explicit KyMeasureText(KyFunctionCode p_code) : KyFunctionMeasureTextForm(p_code) {}
  bool eval(KyEvalContext &x_context) override {
    enum : uint16_t { kErrorObject = 797, kErrorText = 73 };
    KyObject *t_object = Resolve(m_object.get(), x_context);
    if (t_object == nullptr) {
      adderror(kErrorObject);
      return false;
    }
    // The text has its own context, and x_context is left for the mode word and the result.
    KyEvalContext t_text;
    if (!m_text->eval(t_text) || !t_text.ensurestring()) {
      adderror(kErrorText);
      return false;
    }
    KyRectangle t_bounds = {};
    // Measured before the mode is read: the mode only selects which parts of t_bounds are
    // reported.
    if (!t_object->measuretext(t_text.getstring(), m_wide, t_bounds)) {
      adderror(kErrorText);
      return false;
    }
    bool t_size = false;
    bool t_rect = false;
    if (m_mode != nullptr) {
      if (!m_mode->eval(x_context) || !x_context.ensurestring()) {
        adderror(kErrorText);
        return false;
      }
      // A word other than these two leaves both flags false, which gives the same answer as no
      // mode at all.
      t_size = x_context.getstring().isequalto(KyStringSliceFromCString("size"));
      t_rect = x_context.getstring().isequalto(KyStringSliceFromCString("bounds"));
    }
    // For bounds at 0,-12 of size 40 by 16, "size" gives "40,16", "bounds" gives "0,-12,40,4", and
    // no mode gives 40.
    if (t_size) return x_context.setformat("%d,%d", t_bounds.width, t_bounds.height);
    if (t_rect)
      return x_context.setformat("%d,%d,%d,%d", t_bounds.x, t_bounds.y, t_bounds.x + t_bounds.width,
                                 t_bounds.y + t_bounds.height);
    x_context.setnumber(t_bounds.width);
    return true;
  }
};

}  // namespace

// Several codes share a factory, such as the two control lookups and the two point conversions;
// the created object is told apart by its code. These functions can be created only after this has
// run.
void KyObjectFunctionsRegister() {
  // These codes all go to KyObjectQuery and must match the cases of its switch.
  static const KyFunctionCode kNoArgs[] = {
      kKyFunctionStacks,       kKyFunctionOpenStacks,    kKyFunctionMainStacks,     kKyFunctionScreenDepth,
      kKyFunctionScreenColors, kKyFunctionScreenName,    kKyFunctionScreenVendor,   kKyFunctionScreenType,
      kKyFunctionScreenLoc,    kKyFunctionScreenRect,    kKyFunctionScreenRects,    kKyFunctionColorNames,
      kKyFunctionPendingMessages, kKyFunctionMovingControls, kKyFunctionBackScripts, kKyFunctionFrontScripts,
      kKyFunctionSound,        kKyFunctionMovie,         kKyFunctionQtEffects,      kKyFunctionQtVersion,
      kKyFunctionRecordCompressionTypes, kKyFunctionRecordLoudness,
  };
  for (KyFunctionCode t_code : kNoArgs) KyRegisterFunction(t_code, KyFunctionMake<KyObjectQuery>);
  KyRegisterFunction(kKyFunctionOwner, KyFunctionMake<KyObjectOfQuery>);
  KyRegisterFunction(kKyFunctionExistence, KyFunctionMake<KyObjectOfQuery>);
  KyRegisterFunction(kKyFunctionTextHeightSum, KyFunctionMake<KyObjectOfQuery>);
  KyRegisterFunction(kKyFunctionWithin, KyFunctionMake<KyWithin>);
  KyRegisterFunction(kKyFunctionIntersect, KyFunctionMake<KyIntersect>);
  KyRegisterFunction(kKyFunctionControlAtLoc, KyFunctionMake<KyControlAtLoc>);
  KyRegisterFunction(kKyFunctionControlAtScreenLoc, KyFunctionMake<KyControlAtLoc>);
  KyRegisterFunction(kKyFunctionGlobalLoc, KyFunctionMake<KyLocConversion>);
  KyRegisterFunction(kKyFunctionLocalLoc, KyFunctionMake<KyLocConversion>);
  KyRegisterFunction(kKyFunctionCurrentWindow, KyFunctionMake<KyTopStack>);
  KyRegisterFunction(kKyFunctionMeasureText, KyFunctionMake<KyMeasureText>);
  KyRegisterFunction(kKyFunctionMeasureUnicodeText, KyFunctionMake<KyMeasureText>);
}
