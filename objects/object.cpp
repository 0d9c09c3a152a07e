// The object base: its record, lifecycle, operation defaults and small
// accessors. The message path lives in object_handle.cpp.
#include "objects/object.h"

#include <cstdio>

#include "core/cstring.h"
#include "core/error_add.h"
#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/geometry.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/screen.h"
#include "core/seam.h"
#include "core/stream.h"
#include "objects/card.h"
#include "objects/card_data.h"
#include "objects/control.h"
#include "objects/custom_properties.h"
#include "objects/group.h"
#include "objects/id_cache.h"
#include "objects/lasting_ring.h"
#include "objects/message_path.h"
#include "objects/object_hooks.h"
#include "objects/parent_script.h"
#include "objects/selection.h"
#include "objects/stack.h"
#include "objects/undo_list.h"
#include "script/debugger.h"
#include "script/global_settings.h"
#include "script/handler_list.h"
#include "services/sockets.h"

KyStack *Kydefaultstack = nullptr;
KyDispatcher *Kydispatcher = nullptr;
namespace {
// Owns the objects handed over by scheduledelete until KyObjectsDestroyDeleted clears the ring.
KyLastingRing<KyObject> s_pending_deletes;
}  // namespace

KyRing<KyObject> &Kyobjectstodelete = s_pending_deletes.ring;
// While true, the last close of an object drops its parsed handlers; the script text stays and can
// be parsed again.
bool Kyfreescripts = true;
// These three do not own their objects. close sets whichever names the closing object back to
// null.
KyObject *Kydragsource = nullptr;
KyObject *Kydragdestination = nullptr;
KyObject *Kydragstartobject = nullptr;

namespace {

// Execution errors of the base.
enum : uint16_t {
  kKyErrorIdTaken = 257,
  kKyErrorEditingGroup = 710,
};

// Gives null for no stack, so callers have one test to make, on the cache.
KyObjectIdCache *IdCacheOf(KyStack *p_stack) { return p_stack != nullptr ? &p_stack->getidcache() : nullptr; }

const char *NameText(KyName *p_name) { return p_name != nullptr ? KyNameGetCString(p_name) : ""; }

// Changes the card id of per-card data when a card's id changes: the first
// entry of the old id in each field's and button's ring.
class IdChangeVisitor : public KyObjectVisitor {
 public:
  IdChangeVisitor(uint32_t p_old_id, uint32_t p_new_id) : m_old_id(p_old_id), m_new_id(p_new_id) {}
  bool onfield(KyObject *p_field) override { return change(p_field); }
  bool onbutton(KyObject *p_button) override { return change(p_button); }

 private:
  // A shared text or hilite answers its one record of card 0: that one
  // keeps its id.
  bool change(KyObject *p_control) {
    KyCardData *t_data = static_cast<KyControl *>(p_control)->getcarddata(m_old_id, false);
    // When card 12 becomes card 40, the record of 12 is renumbered to 40, while a shared record
    // with id 0 fails the comparison and is left alone. The true below keeps the walk going to the
    // remaining controls.
    if (t_data != nullptr && t_data->getid() == m_old_id) t_data->setid(m_new_id);
    return true;
  }
  uint32_t m_old_id;
  uint32_t m_new_id;
};

}  // namespace

// ---------------------------------------------------------------------------
// Construction and destruction

KyObject::KyObject()
    : m_id(0),
      m_parent(nullptr),
      m_name(nullptr),
      m_flags(kKyObjectFlagsDefault),
      m_rect{0, 0, 0, 0},
      m_colors(nullptr),
      m_color_names(nullptr),
      m_patterns(nullptr),
      m_script_length(0),
      m_custom_property_sets(nullptr),
      m_state(0),
      m_text_height(0),
      m_color_pattern_bits(0),
      m_color_count(0),
      m_pattern_count(0),
      m_alt_id(0),
      m_script_bits(0),
      m_handler_depth(0),
      m_border_width(kKyObjectDefaultBorderWidth),
      m_shadow_offset(kKyObjectDefaultShadowOffset),
      m_ink(kKyObjectDefaultInk),
      m_display_bits(0),
      m_opacity(kKyObjectDefaultOpacity),
      m_text_attribute_bits(0),
      m_record_bits(0),
      m_object_bits(0),
      m_parent_script_use(nullptr),
      m_handle(nullptr),
      m_open_count(0),
      m_font(nullptr),
      m_text_attributes(nullptr) {
  // The object holds a reference from the start, which setname or the destructor gives back later.
  KyNameRetain(Kyemptyname, m_name);
}

// Deep copies that run out of memory leave the copy without that part, with
// its counts and bits kept consistent: a constructor has no way to fail.
KyObject::KyObject(const KyObject &p_source)
    : KyListNode(p_source),
      m_id(0),
      m_parent(p_source.m_parent),
      m_name(nullptr),
      m_flags(p_source.m_flags),
      m_rect(p_source.m_rect),
      m_colors(nullptr),
      m_color_names(nullptr),
      m_patterns(nullptr),
      m_script_length(0),
      m_custom_property_sets(nullptr),
      m_state(p_source.m_state & ~kKyObjectStateSelected),
      m_text_height(p_source.m_text_height),
      m_color_pattern_bits(p_source.m_color_pattern_bits),
      m_color_count(0),
      m_pattern_count(0),
      m_alt_id(p_source.m_alt_id),
      m_script_bits(0),
      m_handler_depth(0),
      m_border_width(p_source.m_border_width),
      m_shadow_offset(p_source.m_shadow_offset),
      m_ink(p_source.m_ink),
      m_display_bits(p_source.m_display_bits),
      m_opacity(p_source.m_opacity),
      m_text_attribute_bits(p_source.m_text_attribute_bits),
      m_record_bits(0),
      m_object_bits(static_cast<uint8_t>(p_source.m_object_bits & kKyObjectBitScriptFlag)),
      m_parent_script_use(nullptr),
      m_handle(nullptr),
      m_open_count(0),
      m_font(nullptr),
      m_text_attributes(nullptr) {
  // The copy starts closed and unselected, with no handle, parsed handlers or font, outside the id
  // cache and with id 0, so its first open gives it an id of its own. A source without a parent
  // puts the copy under the default stack.
  if (m_parent == nullptr) m_parent = Kydefaultstack;
  KyNameRetain(p_source.m_name, m_name);

  if (p_source.m_color_count != 0) {
    uint16_t t_count = p_source.m_color_count;
    KyColor *t_colors = nullptr;
    char **t_names = nullptr;
    // Colors and their names come as a pair. The count stays 0 unless both arrays were made,
    // because freecolors walks the names by that count.
    if (KyMemoryNewArray(t_count, t_colors)) m_colors.reset(t_colors);
    if (m_colors != nullptr && KyMemoryNewArray(t_count, t_names)) m_color_names.reset(t_names);
    if (m_color_names != nullptr) {
      m_color_count = t_count;
      for (uint16_t i = 0; i < t_count; i++) {
        m_colors[i] = p_source.m_colors[i];
        if (p_source.m_color_names[i] != nullptr) KyCStringClone(p_source.m_color_names[i], m_color_names[i]);
      }
    } else {
      m_colors.reset();
      // The low byte of these bits belongs to the colors and the high byte to the patterns. With
      // 0x0305 this leaves 0x0300, so the patterns are still described correctly.
      m_color_pattern_bits &= 0xFF00;
    }
  }
  // Patterns by id only: their images are looked up again on open.
  if (p_source.m_pattern_count != 0) {
    KyObjectPattern *t_patterns = nullptr;
    if (KyMemoryNewArray(p_source.m_pattern_count, t_patterns)) {
      m_patterns.reset(t_patterns);
      m_pattern_count = p_source.m_pattern_count;
      for (uint16_t i = 0; i < m_pattern_count; i++) m_patterns[i].id = p_source.m_patterns[i].id;
    } else {
      // The other half of the same word: 0x0305 becomes 0x0005, and the colors stay described.
      m_color_pattern_bits &= 0x00FF;
    }
  }

  char *t_script = nullptr;
  if (p_source.m_script != nullptr &&
      KyCStringCloneSubstring(p_source.m_script.get(), p_source.m_script_length, t_script)) {
    m_script.reset(t_script);
    m_script_length = p_source.m_script_length;
  }
  // The flag says that there is script text, so it is dropped when the source had none or the copy
  // failed, the same rule setscript keeps.
  if (m_script == nullptr) m_flags &= ~kKyObjectFlagScript;
  char *t_tooltip = nullptr;
  if (p_source.m_tooltip != nullptr && KyCStringClone(p_source.m_tooltip.get(), t_tooltip)) m_tooltip.reset(t_tooltip);

  if (p_source.m_custom_property_sets != nullptr)
    m_custom_property_sets = KyCustomPropertySetCopyList(p_source.m_custom_property_sets);
  // The copy gets a use of its own, since each object releases its use when it is destroyed.
  if (p_source.m_parent_script_use != nullptr) m_parent_script_use = p_source.m_parent_script_use->copy(this);

  if ((m_text_attribute_bits & kKyTextAttributesOwn) != 0 && p_source.m_text_attributes != nullptr &&
      KyMemoryNew(sizeof(KyObjectTextAttributes), m_text_attributes)) {
    const KyObjectTextAttributes &t_source = *p_source.m_text_attributes;
    if ((m_text_attribute_bits & kKyTextAttributeFont) != 0)
      KyNameRetain(t_source.font_name, m_text_attributes->font_name);
    if ((m_text_attribute_bits & kKyTextAttributeStyle) != 0) m_text_attributes->style = t_source.style;
    if ((m_text_attribute_bits & kKyTextAttributeSize) != 0) m_text_attributes->size = t_source.size;
  } else {
    // Without the record the bits must go too, or mapfont would build a font from attributes that
    // are not there and not share the parent's.
    m_text_attribute_bits &= static_cast<uint8_t>(~kKyTextAttributesOwn);
  }
}

// The derived parts are already gone here, so virtual calls reach the base versions, and the calls
// that name KyObject say so openly. The object is closed first, while its name, handlers and
// parent are still in place; then whatever points at it is told to let go; its own memory is freed
// after that.
KyObject::~KyObject() {
  while (m_open_count != 0) KyObject::close();
  // A closed owner may still show its menu: the dispatcher must not track
  // an object that is gone.
  if ((m_state & kKyObjectStateMenuShowing) != 0) KyObject::closemenu(false, true);
  if (Kydragstartobject == this) Kydragstartobject = nullptr;

  // A closed object may still hold the record its parent handed it.
  releasefont();
  clearfontattrs();

  // Handles held elsewhere outlive the object and find a null object from now on.
  detachhandle();
  if (m_parent_script_use != nullptr) m_parent_script_use->release();
  m_parent_script_use = nullptr;

  // From here to the undo list, engine-wide records that may still name this object drop it; a
  // pointer left in one of them would be followed after the memory is gone.
  KyDebugForgetObject(this);
  if (Kyerrorobject == this) Kyerrorobject = nullptr;
  if ((m_state & kKyObjectStateSelected) != 0 && Kyselected != nullptr) Kyselected->remove(this, false);

  KySocketCloseForObject(this);
  if (Kyscreen != nullptr) Kyscreen->cancelmessages(this, nullptr);

  KyScriptListsRemoveObject(this);
  if (Kyundos != nullptr) Kyundos->forgetobject(this);

  m_handlers.reset();
  KyNameRelease(m_name);
  m_name = nullptr;
  freecolors();
  freepatterns();
  m_script.reset();
  m_script_length = 0;
  if (m_custom_property_sets != nullptr) KyCustomPropertySetFreeList(m_custom_property_sets);
  m_custom_property_sets = nullptr;
  m_tooltip.reset();

  // The cache is found through m_parent, which therefore must still point at a live parent at this
  // point.
  if (isinidcache()) uncachefromstack();

  // Other objects may use this one as their behavior, and their references to it have to be cut
  // before the memory goes.
  if ((m_object_bits & kKyObjectBitBehaviorSource) != 0) KyParentScriptFlushObject(this);
  // The list node's destructor takes the object out of its ring.
}

void KyObject::freecolors() {
  // The name texts are freed one by one before the array that holds them. The count goes to 0 at
  // the end, so a second call finds nothing to free.
  for (uint16_t i = 0; i < m_color_count; i++) KyMemoryFree(m_color_names[i]);
  m_color_names.reset();
  m_colors.reset();
  m_color_count = 0;
}

void KyObject::freepatterns() {
  for (uint16_t i = 0; i < m_pattern_count; i++) {
    // The image is null for a pattern of a closed object, which keeps only the id.
    if (m_patterns[i].image != nullptr) KySeam<KyObjectPatterns>().release(m_patterns[i].image);
  }
  m_patterns.reset();
  m_pattern_count = 0;
}

void KyObject::detachhandle() {
  // The handle is not freed here, because its holders still count on it; the last
  // KyObjectHandleRelease frees it.
  if (m_handle == nullptr) return;
  m_handle->m_object = nullptr;
  m_handle = nullptr;
}

// The object's stack may be the parent's, or the default stack once the
// object has lost its parent.
void KyObject::uncachefromstack() {
  KyStack *t_stack = m_parent != nullptr ? m_parent->getstack() : Kydefaultstack;
  KyObjectIdCache *t_cache = IdCacheOf(t_stack);
  if (t_cache != nullptr) t_cache->uncacheobject(this);
}

// ---------------------------------------------------------------------------
// The operation defaults

uint32_t KyObject::gettype() { return kKyObjectTypeObject; }

const char *KyObject::gettypename() { return "control"; }

// The base has no parts to walk, so it just offers itself. The visitor's answer is passed back,
// and false ends the walk.
bool KyObject::visit(uint32_t, uint32_t, KyObjectVisitor *p_visitor) { return p_visitor->onobject(this); }

// save, saveextended, load and loadextended: objects/object_record.cpp.

uint32_t KyObject::open() {
  // The answer is the count before this call, so 0 means that this call did the real opening. Two
  // opens answer 0 and 1, and the two closes that match them answer 1 and 0. At the largest count
  // it stays put and does not wrap round to closed.
  uint32_t t_previous = m_open_count;
  if (m_open_count != UINT32_MAX) m_open_count++;
  if (t_previous != 0) return t_previous;

  // Ids are given out late: a new or copied object gets one from its stack at its first open. One
  // without a parent keeps 0.
  if (m_id == 0 && m_parent != nullptr) {
    KyStack *t_stack = getstack();
    if (t_stack != nullptr) m_id = t_stack->newid();
  }
  mapfont();
  if (Kyscreen != nullptr) {
    for (uint16_t i = 0; i < m_color_count; i++) Kyscreen->alloccolor(m_colors[i]);
  }
  // The images are held from the first open to the last close, which releases them.
  for (uint16_t i = 0; i < m_pattern_count; i++)
    m_patterns[i].image = KySeam<KyObjectPatterns>().get(m_patterns[i].id, this);
  return t_previous;
}

// Opens and closes must balance. The work below is done when the count reaches 0, and a close too
// many is ignored.
uint32_t KyObject::close() {
  if (m_open_count == 0) return 0;
  if (--m_open_count != 0) return m_open_count;

  if ((m_state & kKyObjectStateMenuShowing) != 0) closemenu(false, true);
  for (uint16_t i = 0; i < m_pattern_count; i++) {
    if (m_patterns[i].image != nullptr) KySeam<KyObjectPatterns>().release(m_patterns[i].image);
    // Set to null so that freepatterns, run by the destructor, does not release the same image a
    // second time.
    m_patterns[i].image = nullptr;
  }
  releasefont();
  if ((m_state & kKyObjectStateSelected) != 0 && Kyselected != nullptr) Kyselected->remove(this, false);
  if (Kydragdestination == this) Kydragdestination = nullptr;
  if (Kydragsource == this) Kydragsource = nullptr;
  if (Kydragstartobject == this) Kydragstartobject = nullptr;

  // Script locals keep their values, so a list holding them stays.
  if (Kyfreescripts && m_handler_depth == 0 && m_handlers != nullptr && m_handlers->getlocalcount() == 0) {
    // The depth test matters as much as the locals: a handler of this list that is still running
    // would lose the code under it.
    m_handlers.reset();
  }
  return 0;
}

void KyObject::focusin() {}

// Takes ownership and frees the list held before, so none of its handlers may be running.
void KyObject::sethandlers(std::unique_ptr<KyHandlerList> p_handlers) { m_handlers = std::move(p_handlers); }

bool KyObject::focusnext() {
  // An object that already has the focus answers false, which lets the focus move on to the next
  // one. Nothing is changed here; this is only the test.
  return (m_flags & kKyObjectFlagTraversalOn) != 0 && (m_state & kKyObjectStateFocused) == 0 &&
         ((m_flags & kKyObjectFlagVisible) != 0 || Kyshowinvisibles) && (m_flags & kKyObjectFlagDisabled) == 0;
}

// The same test serves both directions. It names the base version, so a class that overrides
// focusnext does not change this one.
bool KyObject::focusprev() { return KyObject::focusnext(); }

void KyObject::focusout() {}

// Keys: objects/object_keys.cpp. Menu tracking: objects/object_menu.cpp.

void KyObject::mousefocuschild(KyControl *p_child) {
  // Travels up the parents until one of them handles it, and is dropped at an object with no
  // parent.
  if (m_parent != nullptr) m_parent->mousefocuschild(p_child);
}

void KyObject::mouseleave() {}

void KyObject::dragstart() {
  KyStack *t_stack = getstack();
  // Without a stack the engine-wide tool decides.
  const uint32_t t_tool = t_stack != nullptr ? t_stack->gettool(this) : Kytool;
  // A disabled object under the browse tool still starts the drag, silently.
  const bool t_silent = (m_flags & kKyObjectFlagDisabled) != 0 && t_tool == kKyToolBrowse;
  if (!t_silent && Kyname_dragStart != nullptr) message(Kyname_dragStart, nullptr, true, false, false);
  Kydragstartobject = this;
}

void KyObject::sendhelp() {
  if (Kyname_help != nullptr) message(Kyname_help, nullptr, true, false, false);
  // The earlier tool comes back whatever the help handler answered, even when nothing was sent.
  // The cursor is reset after that, so that it fits the tool now in force.
  Kytool = Kyoldtool;
  KyStack *t_stack = getstack();
  if (t_stack != nullptr) t_stack->resetcursor(true);
}

bool KyObject::mousedoubledown(uint16_t) { return false; }

bool KyObject::mousedoubleup(uint16_t) { return false; }

int16_t KyObject::gettransientmargin() { return 0; }

void KyObject::setrect(const KyRectangle &p_rect) { m_rect = p_rect; }

// getprop, getarrayprop, setprop and setarrayprop: objects/object_props.cpp.
// mousemove, mousedown, mouseup and closemenu: objects/object_menu.cpp.

void KyObject::select() { m_state |= kKyObjectStateSelected; }

void KyObject::deselect() { m_state &= ~kKyObjectStateSelected; }

bool KyObject::deleteobject() {
  // Users of this object as a behavior are cut loose while it is still whole. Clearing the bit
  // keeps the destructor from doing it again. The answer true lets the deletion go on.
  if ((m_object_bits & kKyObjectBitBehaviorSource) != 0) {
    KyParentScriptFlushObject(this);
    m_object_bits &= static_cast<uint8_t>(~kKyObjectBitBehaviorSource);
  }
  return true;
}

void KyObject::paste() { fprintf(stderr, "Object: ERROR tried to paste %s\n", NameText(m_name)); }

void KyObject::undo(KyUndoRecord *) { fprintf(stderr, "Object: ERROR tried to undo %s\n", NameText(m_name)); }

void KyObject::freeundo(KyUndoRecord *) {}

// Climbs the parents until a stack answers itself. An object that has lost its parent gets the
// default stack, which may be null, so callers have to test the answer.
KyStack *KyObject::getstack() { return m_parent != nullptr ? m_parent->getstack() : Kydefaultstack; }

void KyObject::recompute() {}

bool KyObject::lockshape(KyObjectShape &r_shape) {
  // A null mask stands for a plain rectangle. Nothing is held for it, which is why unlockshape has
  // nothing to undo.
  r_shape.kind = kKyObjectShapeRectangle;
  r_shape.rectangle = m_rect;
  r_shape.mask = nullptr;
  r_shape.origin = KyPoint{0, 0};
  r_shape.scale = 1.0f;
  return true;
}

void KyObject::unlockshape(KyObjectShape &) {}

bool KyObject::setparentfont(KyFont *p_font) {
  // With attributes of its own the object does not take p_font. It maps its record again, because
  // whether that is a printer font follows from the parent's record.
  if ((m_text_attribute_bits & kKyTextAttributesOwn) != 0) {
    KyFont *t_old = m_font;
    // Held across the remap so the comparison is with a live record.
    if (t_old != nullptr) KySeam<KyObjectFonts>().retain(t_old);
    releasefont();
    mapfont();
    // If the old record were already freed, a new one could be made at the same address and the
    // two would look equal although the font had changed.
    bool t_changed = m_font != t_old;
    if (t_old != nullptr) KySeam<KyObjectFonts>().release(t_old);
    return t_changed;
  }
  // Being handed the record it already shares is no change, and no reference is taken. A null
  // p_font leaves the object without a font and does count as a change if it had one.
  if (p_font == m_font) return false;
  releasefont();
  if (p_font != nullptr) {
    KySeam<KyObjectFonts>().retain(p_font);
    m_font = p_font;
  }
  return true;
}

// The effective rectangle is the rectangle moved in by the transient margin.
KyRectangle KyObject::getrectangle(bool p_effective) {
  if (!p_effective) return m_rect;
  return KyRectangleInset(m_rect, gettransientmargin());
}

void KyObject::relayercontrol(KyControl *, KyControl *) {}

void KyObject::relayercontrolremove(KyControl *) {}

void KyObject::relayercontrolinsert(KyControl *, KyControl *) {}

bool KyObject::resolveparentscript() {
  // Turns the stored reference, a stack name and an id, into a live behavior, does the same for
  // that behavior's own reference, and then builds the chain. An object with no behavior, or with
  // one marked as failed, answers true and runs without it. False means that building a chain
  // failed, here or further along.
  if (m_parent_script_use == nullptr) return true;
  KyParentScript *t_entry = m_parent_script_use->getentry();
  if (t_entry == nullptr || t_entry->hasfailed()) return true;

  // The first button of the stack whose alt id is the reference's id.
  class AltIdFinder : public KyObjectVisitor {
   public:
    explicit AltIdFinder(uint16_t p_alt_id) : m_alt_id(p_alt_id) {}
    // Buttons arrive here through the visitor defaults, from onbutton to oncontrol to onobject.
    // True goes on to the next object and false stops at the first match.
    bool onobject(KyObject *p_object) override {
      if (p_object->gettype() != kKyObjectTypeButton || p_object->getaltid() != m_alt_id) return true;
      m_found = p_object;
      return false;
    }
    bool onstack(KyObject *) override { return true; }
    bool oncard(KyObject *) override { return true; }
    KyObject *m_found = nullptr;

   private:
    uint16_t m_alt_id;
  };

  KyObject *t_behavior = nullptr;
  KyStack *t_own_stack = getstack();
  KyStack *t_stack = nullptr;
  if (t_own_stack != nullptr) t_stack = t_own_stack->findstackbyname(t_entry->getstackname());
  if (t_stack != nullptr) {
    uint32_t t_button_id = t_entry->getid();
    // An id other than 0 names a button, looked up by its id first and by its alt id second. Id 0
    // means that the stack itself is the behavior.
    if (t_button_id != 0) {
      t_behavior = t_stack->findcontrolbyid(kKyObjectTypeButton, t_button_id, false);
      // Alt ids are 16 bits wide: a larger id cannot be one.
      if (t_behavior == nullptr && t_button_id <= UINT16_MAX) {
        // Without the test above, a reference to 70000 would be cut to 4464 by this conversion and
        // could find an unrelated button.
        AltIdFinder t_finder(static_cast<uint16_t>(t_button_id));
        t_stack->visit(kKyVisitStyleObjectFirst, 0, &t_finder);
        t_behavior = t_finder.m_found;
      }
    } else {
      t_behavior = t_stack;
    }
  }

  // An object cannot be its own behavior, so a reference back to itself is treated like one that
  // finds nothing.
  if (t_behavior == nullptr || t_behavior == this) {
    // The object runs without its behavior and the entry is not tried again.
    t_entry->setfailed();
    return true;
  }
  // An entry already bound to it (by another user, or earlier in this walk
  // when a chain read from a file leads back here) is not followed again:
  // the walk would go round such a chain for ever.
  if (t_entry->getobject() != t_behavior) {
    // The entry is bound before the walk goes on, and that is what ends a loop. If A uses B and B
    // uses A, the walk binds A's entry to B and B's entry to A, comes back to A, finds its entry
    // already bound to B and stops there.
    t_entry->resolve(t_behavior);
    if (!t_behavior->resolveparentscript()) return false;
  }
  // Comes last because the chain runs on through the behavior's own behavior, which has to be
  // bound by then.
  return m_parent_script_use->buildchain();
}

bool KyObject::imagechanged(KyImage *, bool) { return false; }

// ---------------------------------------------------------------------------
// Identity and words

bool KyObject::hasname(KyName *p_name) const {
  // If either name is null, they match only when both are.
  if (m_name == nullptr || p_name == nullptr) return m_name == p_name;
  return KyNameIsEqualTo(m_name, p_name, true);
}

void KyObject::setname(KyName *p_name) {
  KyName *t_old = m_name;
  // The new name is retained before the old one is released, so an object can be given the name it
  // already has.
  KyNameRetain(p_name, m_name);
  KyNameRelease(t_old);
}

bool KyObject::setname(const char *p_name) {
  KyName *t_name;
  // When the name cannot be made, the old one stays. The slice version below keeps the same rule.
  if (!KyNameCreateWithCString(p_name != nullptr ? p_name : "", t_name)) return false;
  KyNameRelease(m_name);
  m_name = t_name;
  return true;
}

bool KyObject::setname(const KyStringSlice &p_name) {
  KyName *t_name;
  if (!KyNameCreateWithSlice(p_name, t_name)) return false;
  KyNameRelease(m_name);
  m_name = t_name;
  return true;
}

void KyObject::setflag(bool p_on, uint32_t p_mask) {
  if (p_on)
    m_flags |= p_mask;
  else
    m_flags &= ~p_mask;
}

void KyObject::setstate(bool p_on, uint32_t p_mask) {
  if (p_on)
    m_state |= p_mask;
  else
    m_state &= ~p_mask;
}

void KyObject::setdisplayflag(bool p_on, uint8_t p_mask) {
  if (p_on)
    m_display_bits |= p_mask;
  else
    m_display_bits &= static_cast<uint8_t>(~p_mask);
}

// The state bit has the opposite sense: while it is set, message refuses every send to the object.
void KyObject::allowmessages(bool p_on) { setstate(!p_on, kKyObjectStateInternal); }

void KyObject::setobjectbit(bool p_on, uint8_t p_mask) {
  if (p_on)
    m_object_bits |= p_mask;
  else
    m_object_bits &= static_cast<uint8_t>(~p_mask);
}

void KyObject::setinidcache(bool p_in) {
  if (p_in)
    m_record_bits |= kKyRecordBitInIdCache;
  else
    m_record_bits &= static_cast<uint8_t>(~kKyRecordBitInIdCache);
}

bool KyObject::setid(uint32_t p_new_id) {
  uint32_t t_old_id = m_id;
  // The same id, an id of 0 and an object without a parent all answer true with nothing changed
  // and no message sent, so true does not prove that the object now has the new id.
  if (p_new_id == t_old_id || p_new_id == 0 || m_parent == nullptr) return true;

  KyStack *t_stack = getstack();
  // Ids stay fixed while a group of the stack is being edited; the refusal is recorded as an
  // execution error.
  if (t_stack != nullptr && t_stack->iseditingbackground()) {
    KyExecErrorAdd(kKyErrorEditingGroup, 0, 0);
    return false;
  }
  // Without a stack to ask, the id cannot be shown to be free.
  if (t_stack == nullptr) {
    if (Kyexecerrors != nullptr) Kyexecerrors->addnumber(kKyErrorIdTaken, 0, 0, p_new_id);
    return false;
  }
  // The stack's own id field is its id counter.
  if (t_stack->getid() < p_new_id) {
    // An id above the counter cannot be in use, so no search is needed, and raising the counter
    // keeps it at the highest id given out. With the counter at 100, asking for 150 moves it to
    // 150, while 40 or 100 has to be looked for among the existing ids.
    t_stack->setidfield(p_new_id);
  } else if (t_stack->holdsid(p_new_id)) {
    if (Kyexecerrors != nullptr) Kyexecerrors->addnumber(kKyErrorIdTaken, 0, 0, p_new_id);
    return false;
  }

  // Fields and buttons file their per-card data under the card's id. Records left under the old id
  // would no longer be found for this card.
  if (gettype() == kKyObjectTypeCard) {
    IdChangeVisitor t_visitor(t_old_id, p_new_id);
    t_stack->visit(kKyVisitStyleObjectFirst, 0, &t_visitor);
  }
  // A card refers to its controls by id, so its reference has to change together with the control.
  if (m_parent->gettype() == kKyObjectTypeCard) static_cast<KyCard *>(m_parent)->changerefid(t_old_id, p_new_id);

  // Done before m_id changes, because the cache knows the object by its old id.
  if (isinidcache()) {
    KyObjectIdCache *t_cache = IdCacheOf(t_stack);
    if (t_cache != nullptr) t_cache->uncacheobject(this);
  }

  m_id = p_new_id;
  // Sent last, when the object and the references to it already carry the new id, so a handler can
  // look the object up by it. The ids travel as signed 32-bit numbers.
  if (Kyname_idChanged != nullptr)
    messagewithtwonumbers(Kyname_idChanged, static_cast<int32_t>(t_old_id), static_cast<int32_t>(p_new_id));
  return true;
}

// ---------------------------------------------------------------------------
// Geometry and place

void KyObject::alignrect(const KyRectangle &p_reference, uint32_t p_horizontal, uint32_t p_vertical) {
  // Worked out in 32 bits, since sums and differences of the 16-bit values could overflow on the
  // way; the results are narrowed at the end. The size never changes, and an unknown code leaves
  // its axis where it was.
  int32_t t_x = m_rect.x;
  int32_t t_y = m_rect.y;
  int32_t t_width = m_rect.width;
  int32_t t_height = m_rect.height;
  switch (p_horizontal) {
    case kKyAlignLeftOf: t_x = p_reference.x - t_width; break;
    case kKyAlignLeftEdges: t_x = p_reference.x; break;
    // An object 40 wide against a reference at 100 that is 100 wide lands at 100 + 30 = 130. With
    // a reference 101 wide, -61 shifted right gives -31 and the object lands at 131: the shift
    // rounds down, so the odd pixel goes to the left of it. The vertical case works alike.
    case kKyAlignCentreHorizontally: t_x = p_reference.x - ((t_width - int32_t{p_reference.width}) >> 1); break;
    case kKyAlignRightEdges: t_x = p_reference.x + int32_t{p_reference.width} - t_width; break;
    case kKyAlignRightOf: t_x = p_reference.x + int32_t{p_reference.width}; break;
    default: break;
  }
  switch (p_vertical) {
    case kKyAlignAbove: t_y = p_reference.y - t_height; break;
    case kKyAlignTopEdges: t_y = p_reference.y; break;
    case kKyAlignCentreVertically: t_y = p_reference.y - ((t_height - int32_t{p_reference.height}) >> 1); break;
    case kKyAlignBottomEdges: t_y = p_reference.y + int32_t{p_reference.height} - t_height; break;
    case kKyAlignBelow: t_y = p_reference.y + int32_t{p_reference.height}; break;
    default: break;
  }
  m_rect.x = static_cast<int16_t>(t_x);
  m_rect.y = static_cast<int16_t>(t_y);
}

bool KyObject::resizeparent() {
  // Applies to a group that is free to fit itself round its children. Any other parent, or a group
  // with its location locked, answers false and nothing is measured.
  if (m_parent == nullptr || m_parent->gettype() != kKyObjectTypeGroup) return false;
  if (m_parent->getflag(kKyObjectFlagLockLocation)) return false;
  return static_cast<KyGroup *>(m_parent)->computeminrect((m_state & kKyObjectStateMoveResize) != 0);
}

KyCard *KyObject::getcard(uint32_t p_id) {
  KyStack *t_stack = getstack();
  if (t_stack == nullptr) return nullptr;
  // Id 0 is the current card.
  KyObject *t_card = p_id == 0 ? t_stack->getcurrentcard() : t_stack->getcardbyid(p_id);
  return reinterpret_cast<KyCard *>(t_card);
}

KyWindow KyObject::getwindow() {
  KyStack *t_stack = getstack();
  if (t_stack == nullptr) return nullptr;
  return t_stack->getwindow();
}

bool KyObject::isvisible() {
  // Looks through the enclosing groups and stops at the first parent that is not one. A control in
  // a hidden group is not visible even if its own flag is set, but a hidden card or stack is not
  // taken into account.
  for (KyObject *t_object = this;;) {
    if ((t_object->m_flags & kKyObjectFlagVisible) == 0) return false;
    KyObject *t_parent = t_object->m_parent;
    if (t_parent == nullptr || t_parent->gettype() != kKyObjectTypeGroup) return true;
    t_object = t_parent;
  }
}

bool KyObject::isselectable(bool p_self_only) {
  if ((m_display_bits & kKyDisplayBitCantSelect) != 0) return false;
  if (p_self_only) return true;
  for (KyObject *t_object = m_parent; t_object != nullptr; t_object = t_object->m_parent) {
    // Ancestors whose type code lies below kKyObjectTypeBackground are passed over; their bit does
    // not forbid selecting what they hold.
    if (t_object->gettype() >= kKyObjectTypeBackground && (t_object->m_display_bits & kKyDisplayBitCantSelect) != 0)
      return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Appearance, script and the rest of the record

bool KyObject::setfontattrs(const char *p_font_name, uint16_t p_size, uint16_t p_style) {
  bool t_font = p_font_name != nullptr && *p_font_name != '\0';
  // The call sets all three attributes together. One given as null, empty or 0 loses its bit and
  // is no longer the object's own, and when none is left the whole record goes. The font already
  // mapped is not touched, so it has to be mapped again for the change to show.
  if (!t_font && p_size == 0 && p_style == 0) {
    clearfontattrs();
    return true;
  }
  KyName *t_name = nullptr;
  if (t_font && !KyNameCreateWithCString(p_font_name, t_name)) return false;
  // The name and the record are both in hand before anything is changed, so a failure leaves the
  // old attributes standing.
  if (m_text_attributes == nullptr && !KyMemoryNew(sizeof(KyObjectTextAttributes), m_text_attributes)) {
    KyNameRelease(t_name);
    return false;
  }
  KyNameRelease(m_text_attributes->font_name);
  m_text_attributes->font_name = t_name;
  m_text_attributes->size = p_size;
  m_text_attributes->style = p_style;
  // The bits outside the own-attributes mask are carried over unchanged.
  uint8_t t_bits = m_text_attribute_bits & static_cast<uint8_t>(~kKyTextAttributesOwn);
  if (t_font) t_bits |= kKyTextAttributeFont;
  if (p_size != 0) t_bits |= kKyTextAttributeSize;
  if (p_style != 0) t_bits |= kKyTextAttributeStyle;
  m_text_attribute_bits = t_bits;
  return true;
}

void KyObject::clearfontattrs() {
  if (m_text_attributes != nullptr) {
    KyNameRelease(m_text_attributes->font_name);
    KyMemoryFree(m_text_attributes);
    m_text_attributes = nullptr;
  }
  m_text_attribute_bits &= static_cast<uint8_t>(~kKyTextAttributesOwn);
}

// An object with text attributes of its own (or a stack formatting for
// printing) has a record of its own; any other shares its parent's, mapped
// for the while when the parent has none. One with no parent to share from
// takes a record of its effective attributes.
void KyObject::mapfont() {
  // Images take no font. A record already held is kept, so a change of attributes shows only after
  // releasefont has been called first.
  if (gettype() == kKyObjectTypeImage || m_font != nullptr) return;
  KyObjectFonts &t_fonts = KySeam<KyObjectFonts>();
  // A stack answers itself as its stack.
  KyStack *t_self = gettype() == kKyObjectTypeStack ? getstack() : nullptr;
  const bool t_printing =
      t_self != nullptr && static_cast<KyObject *>(t_self) == this && t_self->isprintformatting();
  const bool t_own = (m_text_attribute_bits & kKyTextAttributesOwn) != 0 || t_printing;
  const bool t_map_parent = m_parent != nullptr && m_parent->m_font == nullptr;
  // The call climbs until an ancestor has a record or there is no parent left. On the way back
  // each level releases the parent it mapped, so ancestors without a font end up without one
  // again.
  if (t_map_parent) m_parent->mapfont();
  KyFont *t_parent_font = m_parent != nullptr ? m_parent->m_font : nullptr;
  if (t_own || t_parent_font == nullptr) {
    KyName *t_face = nullptr;
    uint16_t t_size = 0, t_style = 0;
    gettextattrs(t_face, t_size, t_style);
    // The object follows its parent here: under a parent with a printer font, its own record is
    // made for the printer too.
    const bool t_printer = t_printing || (t_parent_font != nullptr && t_fonts.isprinterfont(t_parent_font));
    m_font = t_fonts.create(t_face, t_style, t_size, t_printer);
  } else {
    // A shared record is retained, so the object has a reference of its own and releasefont need
    // not know whether the record was shared or made.
    t_fonts.retain(t_parent_font);
    m_font = t_parent_font;
  }
  // Must come after the object has taken its reference; done earlier, it could free the very
  // record being shared.
  if (t_map_parent) m_parent->releasefont();
}

void KyObject::releasefont() {
  if (m_font != nullptr) KySeam<KyObjectFonts>().release(m_font);
  m_font = nullptr;
}

// The slice points into the object's own text, so it goes stale when the script is set again or
// the object is destroyed. No script gives an empty slice, not a null one.
KyStringSlice KyObject::getscripttext() const {
  return m_script != nullptr ? KyStringSliceMake(m_script.get(), m_script_length) : KyStringSliceMake("", 0);
}

bool KyObject::setscript(const char *p_script) { return setscript(KyStringSliceFromCString(p_script)); }

bool KyObject::setscript(const KyStringSlice &p_script) {
  char *t_copy = nullptr;
  // Copied before the old text is freed. A failure therefore leaves the script as it was, and
  // p_script may even be a part of the present script.
  if (p_script.length != 0 && !KyCStringCloneSubstring(p_script.chars, p_script.length, t_copy)) return false;
  m_script.reset(t_copy);
  m_script_length = t_copy != nullptr ? p_script.length : 0;
  setflag(m_script != nullptr, kKyObjectFlagScript);
  // A running handler keeps its list; the new text is parsed on next use.
  if (m_handler_depth == 0) m_handlers.reset();
  // The bits describe the old text; the idle bit, for one, decides in timer whether idle goes on.
  m_script_bits = 0;
  return true;
}

bool KyObject::settooltip(const char *p_tooltip) {
  char *t_copy = nullptr;
  // Null and empty both mean no tooltip and are stored as null. When the copy fails, the old one
  // stays.
  if (p_tooltip != nullptr && *p_tooltip != '\0' && !KyCStringClone(p_tooltip, t_copy)) return false;
  m_tooltip.reset(t_copy);
  return true;
}

// Private handlers count too, because findhandler answers them as well.
bool KyObject::hashandler(KyHandlerKind p_kind, KyName *p_name) { return findhandler(p_kind, p_name) != nullptr; }

// The entry is given as it stands, so it may not be bound to a live object yet, or may be marked
// as failed.
KyParentScript *KyObject::getparentscript() const {
  return m_parent_script_use != nullptr ? m_parent_script_use->getentry() : nullptr;
}

KyExecStatus KyObject::setstringprop(KyPropertyCode p_which, const KyStringSlice &p_text) {
  KyEvalContext t_context;
  t_context.setstaticslice(p_text);
  return setprop(0, p_which, t_context, false);
}

// ---------------------------------------------------------------------------
// Images seen from the object

namespace {

enum ImageKey { kImageById, kImageByName };

KyObject *FindImageInStack(KyStack *p_stack, ImageKey p_key, uint32_t p_id, KyName *p_name, bool p_others) {
  if (p_stack == nullptr) return nullptr;
  if (p_key == kImageById) return p_stack->findcontrolbyid(kKyObjectTypeImage, p_id, p_others);
  return p_stack->findcontrolbyname(kKyObjectTypeImage, p_name, p_others);
}

// Each behavior along the object's chain offers the images of its own stack.
KyObject *FindImageInBehaviors(KyObject *p_object, ImageKey p_key, uint32_t p_id, KyName *p_name) {
  KyObject *t_object = p_object;
  // A behavior chain that loops back is cut at a depth no real chain has.
  for (uint32_t t_depth = 0; t_depth < 1024; t_depth++) {
    KyParentScriptUse *t_use = t_object->getparentscriptuse();
    if (t_use == nullptr) return nullptr;
    KyObject *t_behavior = KyParentScriptUseObject(t_use);
    // A reference not bound to an object ends the search along this chain, as there is nothing to
    // follow further.
    if (t_behavior == nullptr) return nullptr;
    KyObject *t_image = FindImageInStack(t_behavior->getstack(), p_key, p_id, p_name, false);
    if (t_image != nullptr) return t_image;
    t_object = t_behavior;
  }
  return nullptr;
}

KyObject *ResolveImage(KyObject *p_self, ImageKey p_key, uint32_t p_id, KyName *p_name) {
  // The nearest behaviors win. For a button in a group, the button's behaviors are asked first,
  // then the group's, the card's and the stack's own. The object's stack comes after all of them,
  // and the search from there is the one made with p_others on.
  for (KyObject *t_object = p_self; t_object != nullptr; t_object = t_object->getparent()) {
    KyObject *t_image = FindImageInBehaviors(t_object, p_key, p_id, p_name);
    if (t_image != nullptr) return t_image;
    if (t_object->gettype() == kKyObjectTypeStack) break;
  }
  return FindImageInStack(p_self->getstack(), p_key, p_id, p_name, true);
}

}  // namespace

KyObject *KyObject::resolveimagebyid(uint32_t p_id) {
  // Id 0 belongs to objects that have not been given an id yet, so it must not match one of them.
  if (p_id == 0) return nullptr;
  return ResolveImage(this, kImageById, p_id, nullptr);
}

KyObject *KyObject::resolveimagebyname(KyName *p_name) {
  // An image cannot be looked up without a name, so null answers that there is none.
  if (p_name == nullptr) return nullptr;
  return ResolveImage(this, kImageByName, 0, p_name);
}

// ---------------------------------------------------------------------------
// Handles and deletion

KyObjectHandle *KyObject::gethandle() {
  // An object has at most one handle, made on first request and shared by everyone who asks. It
  // starts at 0 references and the retain below counts the caller; the object itself holds none.
  // The caller owes one KyObjectHandleRelease, and gets null when memory runs out.
  if (m_handle == nullptr) {
    KyObjectHandle *t_handle;
    if (!KyMemoryNew(sizeof(KyObjectHandle), t_handle)) return nullptr;
    t_handle->m_references = 0;
    t_handle->m_object = this;
    m_handle = t_handle;
  }
  return m_handle->retain();
}

void KyObjectHandleRelease(KyObjectHandle *p_handle) {
  if (p_handle == nullptr) return;
  if (p_handle->m_references > 1) {
    p_handle->m_references--;
    return;
  }
  // The last holder is gone while the object lives on. Its pointer is cleared so that the next
  // gethandle makes a new handle and does not return freed memory.
  if (p_handle->m_object != nullptr) p_handle->m_object->m_handle = nullptr;
  KyMemoryFree(p_handle);
}

void KyObject::scheduledelete() {
  // Once is enough: a stack's delete schedules it itself, and the command
  // that deleted it schedules it again. Taking the head out below would cut
  // the rest of the list loose; an object further in only moves to the end.
  if (Kyobjectstodelete.head() == this) return;
  // Joining two rings would hand the owner's list to the deleter, so the
  // object leaves any ring it is still in first (the deleter's own among
  // them, never as its head here); the deleter owns it from now on.
  if (!isalone()) {
    KyListNode *t_head = this;
    remove(t_head);
  }
  Kyobjectstodelete.append(std::unique_ptr<KyObject>(this));
  // Handles and the id cache are cut now, not when the object is destroyed, so that neither leads
  // to it while it waits in the ring.
  detachhandle();
  if (isinidcache()) uncachefromstack();
}

// The point where scheduled objects really go. Code further up the call stack must not be using
// one of them, for example to run its handler.
void KyObjectsDestroyDeleted() {
  // Taken off one at a time: a destructor may schedule further objects.
  Kyobjectstodelete.clear();
}

// ---------------------------------------------------------------------------
// Visitors

KyObjectVisitor::~KyObjectVisitor() {}

// The defaults fall back from the special to the general: a field goes from onfield to oncontrol
// to onobject, while a stack or card goes straight to onobject. Overriding onobject alone sees
// them all; overriding oncontrol catches groups, fields and buttons. True goes on with the walk,
// and that is the answer when nothing is overridden.
bool KyObjectVisitor::onobject(KyObject *) { return true; }

bool KyObjectVisitor::oncontrol(KyObject *p_control) { return onobject(p_control); }

bool KyObjectVisitor::onstack(KyObject *p_stack) { return onobject(p_stack); }

bool KyObjectVisitor::oncard(KyObject *p_card) { return onobject(p_card); }

bool KyObjectVisitor::ongroup(KyObject *p_group) { return oncontrol(p_group); }

bool KyObjectVisitor::onfield(KyObject *p_field) { return oncontrol(p_field); }

bool KyObjectVisitor::onbutton(KyObject *p_button) { return oncontrol(p_button); }

// Paragraphs and blocks are not handed on to onobject, so a visitor that wants them has to
// override these two.
bool KyObjectVisitor::onparagraph(KyParagraph *) { return true; }

bool KyObjectVisitor::onblock(KyBlock *) { return true; }

bool KyObjectVisitor::onstyledtext(KyObject *p_styled_text) { return onobject(p_styled_text); }
