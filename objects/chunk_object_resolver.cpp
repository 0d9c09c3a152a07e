// The object model behind script/chunk_objects.h: from where a chunk's
// source leaves off down its stack, clip, background, card, group and
// control levels to one object, and what chunks ask of that object.
//
// Rules kept here:
// - the level expressions are evaluated in a fresh context with the
//   caller's settings, so the caller's value is left alone;
// - a control or clip the source found is the answer at once, its card
//   part being the card it is seen on; the chunk's own levels then do not
//   apply;
// - the marked and background filters of a stack last only for the card
//   lookup: they are cleared on every path out of it;
// - when a stack is named but no card, a control given by id that is not
//   on the current card is looked for among all controls of the stack.
#include "objects/chunk_object_resolver.h"

#include <cstring>

#include "core/assert.h"
#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/names.h"
#include "core/number_text.h"
#include "core/screen.h"
#include "core/stream.h"
#include "core/text_utils.h"
#include "objects/card.h"
#include "objects/card_list.h"
#include "objects/control.h"
#include "objects/dispatcher.h"
#include "objects/group.h"
#include "objects/interface_state.h"
#include "objects/message_path.h"
#include "objects/object.h"
#include "objects/object_pointer.h"
#include "objects/selection.h"
#include "objects/stack.h"
#include "objects/stack_list.h"
#include "objects/templates.h"
#include "script/chunk.h"
#include "script/chunk_objects.h"
#include "script/chunk_services.h"
#include "objects/selection.h"
#include "script/global_properties.h"

namespace {

const KyStringSlice kNoText = {"", 0};

// Relies on the type codes from control to field being contiguous. start() tests stacks, cards and
// groups before asking, so those do not get here whatever their codes are.
bool IsControlOrClip(uint32_t p_type) {
  return p_type == kKyObjectTypeAudioClip || p_type == kKyObjectTypeVideoClip ||
         (p_type >= kKyObjectTypeControl && p_type <= kKyObjectTypeField);
}

// The stack-file headers a URL's content may carry.
bool HoldsStackFile(const KyStringSlice &p_content) {
  // The length test keeps memcmp inside the content, and a bare header of eight bytes or fewer
  // does not count as a stack file.
  if (p_content.length > 8 && memcmp(p_content.chars, "KALO", 4) == 0) return true;
  uint32_t t_offset;
  // The offset is not looked at: finding the text is enough.
  return KyStringFind(KyStringSliceFromCString("# Pellisar "), p_content, t_offset, false);
}

// Ids are positive: "12" gives 12, while an empty text, "0", "-5" or a word gives false and leaves
// r_id untouched.
bool ParseId(const KyStringSlice &p_text, uint32_t &r_id) {
  int32_t t_value;
  if (p_text.length == 0 || !KyNumberParseInt32(p_text, t_value) || t_value <= 0) return false;
  r_id = static_cast<uint32_t>(t_value);
  return true;
}

// Lets callers pass on a card's reference unchecked: a missing reference simply gives no object.
KyObject *RefObject(KyObjectPointer *p_ref) { return p_ref != nullptr ? p_ref->getobjectref() : nullptr; }

// The clip of that name playing now: only the sound (players are not in
// this build).
KyObject *PlayingClip(uint32_t p_type, const KyStringSlice &p_name) {
  if (p_type != kKyChunkTypeAudioClip || Kycurrentsound == nullptr) return nullptr;
  KyName *t_name = Kycurrentsound->getname();
  return t_name != nullptr && KyNameIsEqualToSlice(t_name, p_name) ? Kycurrentsound : nullptr;
}

// What a stage of the walk leaves to the next.
enum class Step { kFailed, kFound, kNext };

// One resolution in progress.
class Walk {
 public:
  // Holds references, so the chunk and the context must outlive the walk. The fields below pile up
  // state as the stages go, so a Walk serves a single run.
  Walk(KyChunk &p_chunk, KyEvalContext &p_context)
      : m_chunk(p_chunk), m_context(p_context) {}

  // Runs the stages in a fixed order, as each builds on the stack, card or group the earlier ones
  // left; the first that does not answer kNext ends the walk. On failure r_object is null, but
  // x_part_id may already have been changed by card() before a later stage failed.
  uint32_t run(KyObject *p_start, KyObject *&r_object, uint32_t &x_part_id) {
    r_object = nullptr;
    Step t_step = start(p_start, r_object, x_part_id);
    // stacks() can only narrow the stack, not give the answer, so it returns a bool, and false is
    // turned into a failed step here.
    if (t_step == Step::kNext && !stacks()) t_step = Step::kFailed;
    if (t_step == Step::kNext) t_step = clip(r_object);
    if (t_step == Step::kNext) t_step = background(r_object, x_part_id);
    if (t_step == Step::kNext) t_step = card(r_object, x_part_id);
    if (t_step == Step::kNext) t_step = groups(r_object);
    if (t_step == Step::kNext) t_step = controls(r_object);
    if (t_step != Step::kFound) r_object = nullptr;
    return t_step == Step::kFound ? 1 : 0;
  }

 private:
  // Tells background() whether the walk ends there. Stack levels are not asked about, as stacks()
  // has used them up by then.
  bool nomorelevels() const {
    return m_chunk.getcardlevel() == nullptr && m_chunk.getgrouplevels() == nullptr &&
           m_chunk.getobjectlevels() == nullptr;
  }

  // The level's expression as text into m_value; false after p_error.
  bool evallevel(const KyChunkLevel *p_level, uint16_t p_error) {
    m_value.clear();
    KyEvalContextCopySettings(m_value, m_context);
    if (p_level->start == nullptr || !p_level->start->eval(m_value)) {
      m_chunk.adderror(p_error);
      return false;
    }
    // An array has no text to look up, so it is treated as an empty value.
    if (m_value.getformat() == kKyValueFormatArray) m_value.clear();
    // An empty value that will not turn into a string is let through; text() then gives an empty
    // slice and the lookup decides.
    if (!m_value.ensurestring() && m_value.getformat() != kKyValueFormatEmpty) {
      m_chunk.adderror(p_error);
      return false;
    }
    return true;
  }
  // The slice is good until the next level is evaluated, as evallevel and levelform clear m_value.
  // Each stage therefore takes it after its own levelform and uses it up before the next level.
  KyStringSlice text() { return m_value.gettextorempty(); }

  // An ordinal takes an empty text; ids and expressions are evaluated.
  bool levelform(const KyChunkLevel *p_level, uint16_t p_error) {
    uint32_t t_class = KyChunkTypeClass(p_level->form);
    if (t_class == kKyChunkFormOrdinal) {
      m_value.clear();
      return true;
    }
    // Forms outside these three classes are refused with the caller's error code.
    if (t_class == kKyChunkFormById || t_class == kKyChunkFormByExpression) return evallevel(p_level, p_error);
    m_chunk.adderror(p_error);
    return false;
  }

  // Where the levels start: the object the source named, or the stack.
  Step start(KyObject *p_start, KyObject *&r_object, uint32_t &x_part_id) {
    // The source may well name nothing, for instance when no object is selected; that becomes a
    // script error here rather than in the callers.
    if (p_start == nullptr) {
      m_chunk.adderror(kKyErrorChunkNoSourceObject);
      return Step::kFailed;
    }
    uint32_t t_type = p_start->gettype();
    if (t_type == kKyObjectTypeStack) {
      m_stack = static_cast<KyStack *>(p_start);
    } else if (t_type == kKyObjectTypeCard) {
      m_card = static_cast<KyCard *>(p_start);
      m_stack = p_start->getstack();
    } else if (t_type == kKyObjectTypeGroup) {
      // A group serves both as the container for further levels and as the background, so controls
      // named after it are looked up inside it. If it is on no card, its own stack is taken and
      // m_card stays null.
      m_group = static_cast<KyGroup *>(p_start);
      m_background = m_group;
      m_card = p_start->getcard(x_part_id);
      m_stack = m_card != nullptr ? m_card->getstack() : p_start->getstack();
    } else if (IsControlOrClip(t_type)) {
      // The incoming part id says which card the control is asked about; the outgoing one is the
      // id of the card actually found.
      KyCard *t_card = p_start->getcard(x_part_id);
      if (t_card == nullptr) return Step::kFailed;
      x_part_id = t_card->getid();
      r_object = p_start;
      return Step::kFound;
    } else {
      // Objects of other types have no place among the levels, so levels that follow start from
      // the default stack. Without levels, background() still gives back the object itself through
      // m_preset.
      m_stack = Kydefaultstack;
    }
    m_preset = p_start;
    // The later stages use m_stack without testing it, so the walk must not go on without one.
    if (m_stack == nullptr) {
      m_chunk.adderror(kKyErrorChunkNoSourceObject);
      return Step::kFailed;
    }
    return Step::kNext;
  }

  // Stack levels, outermost first; the second is a substack of the first.
  bool stacks() {
    // At most two levels are read. The count picks the lookup: 0 searches for a stack starting
    // from m_stack, 1 searches the substacks of the one just reached.
    uint32_t t_count = 0;
    for (const KyChunkLevel *t_level = m_chunk.getstacklevels(); t_level != nullptr && t_count < 2;
         t_level = t_level->next.get(), t_count++) {
      // Leaves m_stack as it is but still counts as a level, since the loop step runs on continue:
      // a stack named after it is looked up as a substack.
      if (t_level->form == kKyChunkFormThis) continue;
      if (t_level->form != kKyChunkFormById && t_level->form != kKyChunkFormByExpression) {
        m_chunk.adderror(kKyErrorChunkBadStack);
        return false;
      }
      if (!evallevel(t_level, kKyErrorChunkBadStack)) return false;
      KyStringSlice t_text = text();
      KyStack *t_stack = nullptr;
      if (t_level->form == kKyChunkFormById) {
        uint32_t t_id;
        // Checked before the cast to 16 bits, which would otherwise wrap: 65537 would find the
        // stack with id 1. An id that fails here ends as a stack not found.
        if (ParseId(t_text, t_id) && t_id <= 0xFFFF)
          t_stack = t_count == 0 ? m_stack->findstackbyaltid(static_cast<uint16_t>(t_id))
                                 : m_stack->findsubstackbyaltid(static_cast<uint16_t>(t_id));
      } else {
        t_stack = t_count == 0 ? m_stack->findstackbyname(t_text) : m_stack->findsubstackbyname(t_text);
      }
      if (t_stack == nullptr) {
        m_chunk.adderror(kKyErrorChunkStackNotFound, t_text);
        return false;
      }
      m_stack = t_stack;
    }
    return true;
  }

  // Clips belong to the stack.
  Step clip(KyObject *&r_object) {
    const KyChunkLevel *t_level = m_chunk.getobjectlevels();
    // Takes only a single clip level. A clip type followed by another level falls through to the
    // later stages.
    if (t_level == nullptr || t_level->next != nullptr ||
        (t_level->type != kKyChunkTypeAudioClip && t_level->type != kKyChunkTypeVideoClip))
      return Step::kNext;
    if (!levelform(t_level, kKyErrorChunkBadObject)) return Step::kFailed;
    KyStringSlice t_text = text();
    KyObject *t_clip = nullptr;
    // An ordinal form is passed on as it is. Other forms are tried as an expression first, even an
    // id; only when that finds nothing is the text tried as an id, and last as the name of the
    // sound now playing.
    if (KyChunkTypeClass(t_level->form) == kKyChunkFormOrdinal)
      t_clip = m_stack->getchildbyordinal(t_level->form, kNoText, t_level->type);
    else
      t_clip = m_stack->getchildbyordinal(kKyChunkFormByExpression, t_text, t_level->type);
    if (t_clip == nullptr && t_level->form == kKyChunkFormById)
      t_clip = m_stack->getchildbyordinal(kKyChunkFormById, t_text, t_level->type);
    if (t_clip == nullptr && t_text.length != 0) t_clip = PlayingClip(t_level->type, t_text);
    if (t_clip == nullptr) {
      m_chunk.adderror(kKyErrorChunkObjectNotFound, t_text);
      return Step::kFailed;
    }
    r_object = t_clip;
    return Step::kFound;
  }

  Step background(KyObject *&r_object, uint32_t &x_part_id) {
    const KyChunkLevel *t_level = m_chunk.getbackgroundlevel();
    if (t_level == nullptr) {
      // No background named but more levels to come: the filter stays off and the card is looked
      // up in the whole stack.
      if (!nomorelevels()) return Step::kNext;
      // Nothing is left to resolve, so the answer is what the walk started from. For a stack that
      // is m_stack, not m_preset, as the stack levels may have led to another one.
      r_object = m_preset != nullptr && m_preset->gettype() != kKyObjectTypeStack ? m_preset : m_stack;
      if (m_card != nullptr) x_part_id = m_card->getid();
      return Step::kFound;
    }
    if (!levelform(t_level, kKyErrorChunkBadBackground)) return Step::kFailed;
    KyStringSlice t_text = text();
    KyGroup *t_background = m_stack->getbackground(t_level->form, t_text, kKyObjectTypeGroup);
    if (t_background == nullptr) {
      m_chunk.adderror(kKyErrorChunkGroupNotFound, t_text);
      return Step::kFailed;
    }
    m_background = t_background;
    // Returns before the filter is set. The filter is turned on only when card() comes next,
    // because card() is what clears it.
    if (nomorelevels()) {
      r_object = t_background;
      return Step::kFound;
    }
    // Narrows the coming card lookup to this group, so that an ordinal counts only the cards the
    // filter lets through.
    m_stack->setbackgroundfilter(t_background);
    return Step::kNext;
  }

  // The card level's card, with the stack's filters on for the lookup.
  bool findcard(const KyChunkLevel *p_level) {
    // Negative steps follow the next links, so -1 is the entry after the current one, usually the
    // card visited just before. In a list of one it is the current entry itself. Neither filter
    // applies to this form.
    if (p_level->form == kKyChunkFormRecent) {
      // The card visited before the current one.
      KyObject *t_recent = Kyrecentcards != nullptr ? Kyrecentcards->getrel(-1) : nullptr;
      // May be null; true only says that the lookup was carried out, and card() reports the
      // missing card.
      m_card = static_cast<KyCard *>(t_recent);
      return true;
    }
    uint32_t t_class = KyChunkTypeClass(p_level->form);
    if (t_class != kKyChunkFormOrdinal && t_class != kKyChunkFormById && t_class != kKyChunkFormByExpression) {
      m_chunk.adderror(kKyErrorChunkBadCard);
      return false;
    }
    if (!levelform(p_level, kKyErrorChunkBadCard)) return false;
    // Turned on after levelform, so the level's own expression is evaluated without the marked
    // filter.
    if (m_chunk.ismarked()) m_stack->setmarkedonly();
    m_card = m_stack->getcard(p_level->form, text(), kKyObjectTypeCard);
    return true;
  }

  Step card(KyObject *&r_object, uint32_t &x_part_id) {
    const KyChunkLevel *t_level = m_chunk.getcardlevel();
    bool t_found = true;
    if (t_level != nullptr) {
      // A failure is remembered rather than returned at once, because the filters still have to be
      // cleared below.
      t_found = findcard(t_level);
    } else if (m_card == nullptr && m_background == nullptr) {
      // No card and no background so far: the stack's current card is used. m_implied notes that
      // the script did not name it, which lets controls() look further than this card.
      m_card = m_stack->getcard(kKyChunkFormThis, kNoText, kKyObjectTypeCard);
      m_implied = true;
    }
    // Comes before the first return, so neither filter is left on the stack to narrow later
    // lookups or counts.
    m_stack->clearmarkedonly();
    m_stack->clearbackgroundfilter();
    if (!t_found) return Step::kFailed;
    bool t_inside = m_chunk.getgrouplevels() != nullptr || m_chunk.getobjectlevels() != nullptr;
    if (m_card != nullptr) {
      x_part_id = m_card->getid();
    } else if (m_background == nullptr || !t_inside) {
      m_chunk.adderror(kKyErrorChunkNoCard, t_level != nullptr ? text() : kNoText);
      return Step::kFailed;
    }
    if (t_inside) return Step::kNext;
    r_object = m_card;
    return Step::kFound;
  }

  // The control of the level inside the group, card or background reached.
  KyControl *child(const KyChunkLevel *p_level, const KyStringSlice &p_text, uint32_t p_type) {
    // The innermost container wins: a group once reached hides the card and the background. Only
    // the card lookup takes the level's prefix.
    if (m_group != nullptr) return m_group->getchild(p_level->form, p_text, p_type);
    if (m_card != nullptr) {
      KyControl *t_control = m_card->getchild(p_level->form, p_text, p_type, p_level->prefix);
      uint32_t t_id;
      // Applies only while no group has been reached, as the group branch above returns first. A
      // control given by id in a named stack is thus found even when it is on a card other than
      // the current one.
      if (t_control == nullptr && m_fallback && p_level->form == kKyChunkFormById && ParseId(p_text, t_id))
        t_control = m_stack->getcontrolbyid(p_type, t_id, true);
      return t_control;
    }
    if (m_background != nullptr) return m_background->getchild(p_level->form, p_text, p_type);
    return nullptr;
  }

  // Groups, outermost first.
  Step groups(KyObject *&r_object) {
    // On only when a stack is named without a card. Naming a card ties the control to that card,
    // so a miss there stays a miss.
    m_fallback = m_chunk.getstacklevels() != nullptr && m_chunk.getcardlevel() == nullptr;
    for (const KyChunkLevel *t_level = m_chunk.getgrouplevels(); t_level != nullptr; t_level = t_level->next.get()) {
      if (!levelform(t_level, kKyErrorChunkBadBackground)) return Step::kFailed;
      // A group given by name or ordinal turns the search of the whole stack off, and later levels
      // do not turn it on again.
      if (t_level->form != kKyChunkFormById) m_fallback = false;
      KyStringSlice t_text = text();
      KyControl *t_control = child(t_level, t_text, kKyObjectTypeGroup);
      // The type is tested before the cast to KyGroup, as the lookup returns a plain control.
      if (t_control == nullptr || t_control->gettype() != kKyObjectTypeGroup) {
        m_chunk.adderror(kKyErrorChunkGroupNotFound, t_text);
        return Step::kFailed;
      }
      // The next group level, or the first control level, is looked up inside this group.
      m_group = static_cast<KyGroup *>(t_control);
    }
    if (m_chunk.getobjectlevels() != nullptr) return Step::kNext;
    // card() goes on only when group or control levels exist. With no control levels there was at
    // least one group level, so m_group is set here.
    r_object = m_group;
    return Step::kFound;
  }

  // The menu bar group in use; null when there is none.
  static KyGroup *menubar() { return static_cast<KyGroup *>(KyMenuBarInUse()); }

  // Control levels, outermost first.
  Step controls(KyObject *&r_object) {
    KyControl *t_control = nullptr;
    for (const KyChunkLevel *t_level = m_chunk.getobjectlevels(); t_level != nullptr; t_level = t_level->next.get()) {
      if (!levelform(t_level, kKyErrorChunkBadObject)) return Step::kFailed;
      KyStringSlice t_text = text();
      uint32_t t_type = t_level->type;
      // Menus are the buttons of the menu bar group in use, so neither the card nor a group
      // reached earlier plays a part in finding them.
      if (t_type == kKyChunkTypeMenu) {
        KyGroup *t_menubar = menubar();
        if (t_menubar == nullptr) {
          m_chunk.adderror(kKyErrorChunkObjectNotFound, t_text);
          return Step::kFailed;
        }
        t_control = t_menubar->getchild(t_level->form, t_text, kKyObjectTypeButton);
      } else {
        t_control = child(t_level, t_text, t_type);
      }
      uint32_t t_id;
      // One more try for the last level when the card was implied: an id that was not found is
      // looked for in the whole stack. Unlike m_fallback this needs no named stack, and it also
      // follows a miss inside a group.
      if (t_control == nullptr && t_level->next == nullptr && m_implied && t_level->form == kKyChunkFormById &&
          ParseId(t_text, t_id))
        t_control = m_stack->getcontrolbyid(t_type, t_id, true);
      if (t_control == nullptr) {
        m_chunk.adderror(kKyErrorChunkObjectNotFound, t_text);
        return Step::kFailed;
      }
      if (t_level->next != nullptr) {
        // A level with another inside it must be a group, which then becomes the container for the
        // next one.
        if (t_control->gettype() != kKyObjectTypeGroup) {
          m_chunk.adderror(kKyErrorChunkGroupNotFound, t_text);
          return Step::kFailed;
        }
        m_group = static_cast<KyGroup *>(t_control);
      }
    }
    // The loop ran at least once, as the earlier stages stop when there are no control levels, and
    // a null control returns from inside it. The result is therefore not null.
    r_object = t_control;
    return Step::kFound;
  }

  // Errors are added to the chunk here, at the stage that fails, while the text that was not found
  // is still at hand.
  KyChunk &m_chunk;
  // Only its settings are read, copied into m_value for each level evaluated.
  KyEvalContext &m_context;
  // Not null once start() has answered kNext; stacks() replaces it only with a stack it found.
  KyStack *m_stack = nullptr;
  // The card reached, whose id becomes the part id. It stays null when controls are looked up
  // directly in a background.
  KyCard *m_card = nullptr;
  // Set by a group as source or by a background level; child() uses it only when there is neither
  // a group nor a card.
  KyGroup *m_background = nullptr;
  KyGroup *m_group = nullptr;  // the container of further levels
  // What the source named, given back by background() when no levels follow.
  KyObject *m_preset = nullptr;
  // The card was the current one, not named.
  bool m_implied = false;
  // A control given by id may be any of the stack's.
  bool m_fallback = false;
  // The level's value; kept alive while it is looked up.
  KyEvalContext m_value;
};

// The object a function names that the object model holds.
KyObject *FunctionObject(KyFunctionCode p_function) {
  // Null is an ordinary answer, for a function that names no object as well as for one whose
  // object is not there now; start() turns it into an error.
  switch (p_function) {
    case kKyFunctionDragSource:
      return Kydragsource;
    case kKyFunctionDragDestination:
      return Kydragdestination;
    case kKyFunctionMouseCharChunk:
    case kKyFunctionMouseChunk:
    case kKyFunctionMouseControl:
    case kKyFunctionMouseLine:
    case kKyFunctionMouseText: {
      // Each link may be missing: no stack under the mouse, no current card, or no object the
      // card's reference leads to.
      if (Kymousestack == nullptr) return nullptr;
      KyObject *t_card = Kymousestack->getcurrentcard();
      return t_card != nullptr ? RefObject(static_cast<KyCard *>(t_card)->getmouseref()) : nullptr;
    }
    case kKyFunctionFocusedObject: {
      if (Kydefaultstack == nullptr) return nullptr;
      KyObject *t_card = Kydefaultstack->getcurrentcard();
      if (t_card == nullptr) return nullptr;
      KyObject *t_focused = RefObject(static_cast<KyCard *>(t_card)->getfocused());
      // With nothing focused on it, the card itself is the focused object.
      return t_focused != nullptr ? t_focused : t_card;
    }
    case kKyFunctionClickChunk:
    case kKyFunctionClickCharChunk:
    case kKyFunctionClickField:
    case kKyFunctionClickLine:
    case kKyFunctionClickText:
      return Kyclickfield;
    case kKyFunctionFoundChunk:
    case kKyFunctionFoundField:
    case kKyFunctionFoundLine:
    case kKyFunctionFoundText:
      return Kyfoundfield;
    case kKyFunctionSelectedChunk:
    case kKyFunctionSelectedField:
    case kKyFunctionSelectedLine:
    case kKyFunctionHilitedText:
      return Kyactivefield;
    case kKyFunctionSelectedImage:
      return Kyactiveimage;
    default:
      return nullptr;
  }
}

// The face the object model shows to chunks. It has no fields: state lives in the engine's globals
// or in a Walk made for the call.
class Resolver : public KyChunkObjects {
 public:
  KyObject *loadstack(const KyStringSlice &p_content) override {
    // Content without a stack-file header is turned away before a stream is made for it.
    if (!HoldsStackFile(p_content) || Kydispatcher == nullptr) return nullptr;
    KyStream *t_stream = KyStreamCreateOnMemory(p_content);
    if (t_stream == nullptr) return nullptr;
    KyStack *t_loaded = nullptr;
    KyDispatcherFileStatus t_status = Kydispatcher->loadfile("", "", t_stream, t_loaded);
    // Closed before the status is looked at, so a failed load releases the stream too.
    KyStreamClose(t_stream);
    return t_status == kKyDispatcherFileDone ? t_loaded : nullptr;
  }

  KyObject *defaultstack() override { return Kydefaultstack; }

  // Hands out the engine's globals as they are, null included.
  KyObject *sourceobject(KyChunkSource p_kind, KyFunctionCode p_function) override {
    switch (p_kind) {
      case kKyChunkSourceTarget:
        return Kytarget;
      case kKyChunkSourceErrorObject:
        return Kyerrorobject;
      case kKyChunkSourceClickStack:
        return Kyclickstack;
      case kKyChunkSourceMouseStack:
        return Kymousestack;
      case kKyChunkSourceFunction:
        return FunctionObject(p_function);
      case kKyChunkSourceTemplateStack:
        return Kytemplatestack;
      case kKyChunkSourceTemplateCard:
        return Kytemplatecard;
      case kKyChunkSourceTemplateGroup:
        return Kytemplategroup;
      case kKyChunkSourceTemplateButton:
        return Kytemplatebutton;
      case kKyChunkSourceTemplateField:
        return Kytemplatefield;
      case kKyChunkSourceTemplateScrollbar:
        return Kytemplatescrollbar;
      case kKyChunkSourceTemplatePlayer:
        return Kytemplateplayer;
      case kKyChunkSourceTemplateImage:
        return Kytemplateimage;
      case kKyChunkSourceTemplateGraphic:
        return Kytemplategraphic;
      case kKyChunkSourceTemplateEps:
        return Kytemplateeps;
      case kKyChunkSourceMenuObject:
        return Kymenuobject;
      case kKyChunkSourceSelectedObject:
        // With several objects selected, only the first is the source.
        return Kyselected != nullptr ? Kyselected->getfirst() : nullptr;
      case kKyChunkSourceTopStack:
        return Kytopstack;
      default:
        // The clip templates: this build holds none.
        return nullptr;
    }
  }

  KyObject *owner(KyObject *p_object) override {
    KY_ASSERT(p_object != nullptr);
    // A main stack counts as having no owner, whatever its parent is; a substack answers with its
    // parent.
    if (p_object->gettype() == kKyObjectTypeStack && static_cast<KyStack *>(p_object)->ismainstack()) return nullptr;
    return p_object->getparent();
  }

  uint32_t resolve(KyChunk &p_chunk, KyEvalContext &x_context, KyObject *p_start, KyObject *&r_object,
                   uint32_t &x_part_id) override {
    // A new Walk for each call, so an expression that resolves another chunk while this one is
    // under way does not disturb it.
    Walk t_walk(p_chunk, x_context);
    return t_walk.run(p_start, r_object, x_part_id);
  }

  uint16_t count(KyObject *p_object, uint16_t p_type) override {
    // Without an object the count is that of the default stack, and 0 when there is none.
    if (p_object == nullptr) p_object = Kydefaultstack;
    if (p_object == nullptr) return 0;
    const uint32_t t_object_type = p_object->gettype();

    // Marked is a condition, not an object type, so it is counted apart: the stack's cards are
    // counted with the marked filter on. For a group, the background filter narrows that to the
    // cards it lets through. Both filters go off again before the return.
    if (p_type == kKyChunkTypeMarked) {
      KyStack *t_stack =
          t_object_type == kKyObjectTypeStack ? static_cast<KyStack *>(p_object) : p_object->getstack();
      if (t_stack == nullptr) return 0;
      t_stack->setmarkedonly();
      if (t_object_type == kKyObjectTypeGroup) t_stack->setbackgroundfilter(p_object);
      uint16_t t_count = t_stack->count(kKyObjectTypeCard, nullptr);
      t_stack->clearmarkedonly();
      if (t_object_type == kKyObjectTypeGroup) t_stack->clearbackgroundfilter();
      return t_count;
    }

    switch (t_object_type) {
      case kKyObjectTypeStack:
        return static_cast<KyStack *>(p_object)->count(p_type, nullptr);
      case kKyObjectTypeCard: {
        // Counted in 32 bits and capped: 70000 controls answer 65535 instead of wrapping to 4464.
        uint32_t t_count = 0;
        static_cast<KyCard *>(p_object)->count(p_type, kKyCardQualifierNone, nullptr, t_count, false);
        return t_count > UINT16_MAX ? UINT16_MAX : static_cast<uint16_t>(t_count);
      }
      case kKyObjectTypeGroup: {
        uint16_t t_count = 0;
        // For a group of three buttons, asking for controls counts 4 with the group itself, which
        // the step below brings back to 3. Asking for buttons needs no such step.
        static_cast<KyGroup *>(p_object)->countobjects(p_type, nullptr, t_count);
        // The group answers for itself as a control and as a group.
        if ((p_type == kKyObjectTypeControl || p_type == kKyObjectTypeGroup) && t_count != 0) t_count--;
        return t_count;
      }
      default:
        return 0;
    }
  }

  uint32_t gettype(KyObject *p_object) override { return p_object != nullptr ? p_object->gettype() : 0; }

  bool getprop(KyObject *p_object, uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &r_value, KyName *p_key,
               bool p_effective) override {
    KY_ASSERT(p_object != nullptr);
    // A key selects one element of an array property. A status other than normal, not only an
    // error, gives false.
    KyExecStatus t_status = p_key != nullptr
                                ? p_object->getarrayprop(p_part_id, p_which, r_value, p_key, p_effective)
                                : p_object->getprop(p_part_id, p_which, r_value, p_effective);
    return t_status == kKyExecStatusNormal;
  }

  bool setprop(KyObject *p_object, uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &p_value, KyName *p_key,
               bool p_effective) override {
    KY_ASSERT(p_object != nullptr);
    KyExecStatus t_status = p_key != nullptr
                                ? p_object->setarrayprop(p_part_id, p_which, p_value, p_key, p_effective)
                                : p_object->setprop(p_part_id, p_which, p_value, p_effective);
    return t_status == kKyExecStatusNormal;
  }

  bool deletebyscript(KyObject *p_object) override {
    KY_ASSERT(p_object != nullptr);
    if (p_object->gettype() == kKyObjectTypeStack && Kystacks != nullptr)
      Kystacks->remove(static_cast<KyStack *>(p_object));
    // False leaves the object unscheduled. deleteobject must not free it, as its type is read
    // again right after.
    if (!p_object->deleteobject()) return false;
    // A stack schedules itself as it goes.
    if (p_object->gettype() != kKyObjectTypeStack) p_object->scheduledelete();
    return true;
  }

  bool isopen(KyObject *p_object) override {
    KY_ASSERT(p_object != nullptr);
    // An object with id 0 counts as open even when it is not.
    return p_object->isopen() || p_object->getid() == 0;
  }

  void select(KyObject *p_object, bool p_first) override {
    KY_ASSERT(p_object != nullptr);
    // The call with p_first drops the old selection; calls without it add to what is selected.
    if (p_first) Kyselected->clear(true);
    Kyselected->add(p_object, true);
  }
};

Resolver s_resolver;

}  // namespace

// The default stack's own menu bar comes first, looked up by name among its groups. The default
// menu bar steps in when the stack has none or the name finds nothing.
KyObject *KyMenuBarInUse() {
  KyObject *t_bar = nullptr;
  if (Kydefaultstack != nullptr && Kydefaultstack->hasmenubar())
    t_bar = Kydefaultstack->getbackground(kKyChunkFormByExpression,
                                          KyNameGetSlice(Kydefaultstack->getmenubar()), kKyObjectTypeGroup);
  if (t_bar == nullptr && Kydefaultmenubar != nullptr) t_bar = Kydefaultmenubar->get();
  // The type test is what lets menubar() in Walk cast the result to KyGroup.
  return t_bar != nullptr && t_bar->gettype() == kKyObjectTypeGroup ? t_bar : nullptr;
}

// s_resolver lasts as long as the program, so the installed pointer stays valid and nothing has to
// be released.
void KyChunkObjectResolverInstall() { KyChunkObjectsInstall(&s_resolver); }
