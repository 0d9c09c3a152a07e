// Finding the objects of a stack and its family, and the counting that
// ordinals rest on: by id (the id cache first), by name, by number and
// ordinal, and the chunk resolution of card, background and clip levels;
// the card filters of card searches; menu owners; and ungrouping, where
// duplicate ids are repaired.
//
// Rules kept here:
// - a lookup answers null when nothing is found and reports nothing;
// - an id lookup caches what it finds, and a cached object is answered
//   only when it is a control (type above 45) of the type asked for (48
//   any), so a card or clip in the cache never comes back as a control;
// - ordinals over cards count only the cards that pass the filters (marked
//   only, background); while a background is edited the saved cards are the
//   card list of every card search and count;
// - the lists and the id counter change only on the main thread; the id
//   cache is read from drawing on the worker too, so it is reached only
//   through KyObjectIdCache, which holds the stack's lock.
#include <cstdio>

#include "core/event_loop.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/number_text.h"
#include "core/numeric.h"
#include "core/redraw.h"
#include "core/screen.h"
#include "core/text_utils.h"
#include "objects/card.h"
#include "objects/control.h"
#include "objects/dispatcher.h"
#include "objects/group.h"
#include "objects/stack.h"
#include "objects/templates.h"

#include "script/chunk_forms.h"
#include "objects/selection.h"

namespace {

// The lists are rings: the last member's next is the head. Walks therefore start at the head, test
// after each step whether they are back there, and need a check for an empty list first.
KyObject *NextObject(KyObject *p_object) { return static_cast<KyObject *>(p_object->next()); }
KyStack *NextStack(KyStack *p_stack) { return static_cast<KyStack *>(p_stack->next()); }
KyControl *NextControl(KyControl *p_control) { return static_cast<KyControl *>(p_control->next()); }
KyCard *AsCard(KyObject *p_object) { return static_cast<KyCard *>(p_object); }
KyControl *AsControl(KyObject *p_object) { return static_cast<KyControl *>(p_object); }

bool IsControlType(uint32_t p_type) { return p_type > kKyObjectTypeCard; }

// Digits only (white space around allowed): "-1" and "1.5" are names.
bool ParseUnsigned(const KyStringSlice &p_text, uint32_t &r_value) {
  int32_t t_value;
  // The text is parsed as signed so that a minus sign shows up as a negative value and is refused;
  // the callers then treat the text as a name.
  if (p_text.length == 0 || !KyNumberParseInt32(p_text, t_value) || t_value < 0) return false;
  r_value = static_cast<uint32_t>(t_value);
  return true;
}

bool ParseUnsignedName(KyName *p_name, uint32_t &r_value) {
  return p_name != nullptr && ParseUnsigned(KyNameGetSlice(p_name), r_value);
}

// The position of an ordinal form in a list of p_count: 11-20 first to
// tenth, 21 last, 24 middle, 25 any. False for other forms and for last in
// an empty list.
bool OrdinalIndex(uint32_t p_form, uint32_t p_count, uint32_t &r_index) {
  // First to tenth are answered without a look at the count: tenth is form 20, index 20 - 11 = 9,
  // even in a list of three. The walks that use the index must therefore notice the end of the
  // list themselves.
  if (KyChunkFormIsFirstToTenth(p_form)) {
    r_index = p_form - kKyChunkFormFirst;
    return true;
  }
  switch (p_form) {
    case kKyChunkFormLast:
      if (p_count == 0) return false;
      r_index = p_count - 1;
      return true;
    // Of five members the middle is index 2, the third; of four it is also index 2, the later of
    // the two in the centre.
    case kKyChunkFormMiddle: r_index = p_count / 2; return true;
    case kKyChunkFormAny: r_index = KyRandomInteger(p_count); return true;
    default: return false;
  }
}

uint32_t CountRing(KyObject *p_head) {
  if (p_head == nullptr) return 0;
  uint32_t t_count = 0;
  KyObject *t_object = p_head;
  do {
    t_count++;
    t_object = NextObject(t_object);
  } while (t_object != p_head);
  return t_count;
}

// Holds the count at the top of 16 bits instead of letting it wrap: 70000 becomes 65535, where a
// plain cast would give 4464.
uint16_t ClampCount(uint32_t p_count) { return p_count > UINT16_MAX ? UINT16_MAX : static_cast<uint16_t>(p_count); }

// The search a group makes when groups are searched directly: the group
// itself for its own id, then every child at any depth, whatever its type
// (a group's own find-by-id looks into its children only for fields or alt
// ids).
KyControl *FindInGroupDirectly(KyGroup *p_group, uint32_t p_type, uint32_t p_id) {
  if ((p_type == kKyObjectTypeControl || p_type == kKyObjectTypeGroup) && p_group->getid() == p_id) return p_group;
  KyControl *t_children = p_group->peekchildren();
  if (t_children == nullptr) return nullptr;
  KyControl *t_child = t_children;
  do {
    // Nested groups go through this same function and not through their own findbyid, which would
    // leave out most of their children. The search is depth first, and the first match ends it.
    KyControl *t_found = t_child->gettype() == kKyObjectTypeGroup
                             ? FindInGroupDirectly(static_cast<KyGroup *>(t_child), p_type, p_id)
                             : t_child->findbyid(p_type, p_id, false);
    if (t_found != nullptr) return t_found;
    t_child = NextControl(t_child);
  } while (t_child != t_children);
  return nullptr;
}

// Walks a control list in order and answers the first match. p_groups_directly decides how groups
// are searched: through FindInGroupDirectly at any depth, or through the group's own findbyid with
// its narrower reach.
KyControl *FindInControlsById(KyObject *p_controls, uint32_t p_type, uint32_t p_id, bool p_groups_directly) {
  if (p_controls == nullptr) return nullptr;
  KyObject *t_object = p_controls;
  do {
    KyControl *t_control = AsControl(t_object);
    KyControl *t_found = p_groups_directly && t_control->gettype() == kKyObjectTypeGroup
                             ? FindInGroupDirectly(static_cast<KyGroup *>(t_control), p_type, p_id)
                             : t_control->findbyid(p_type, p_id, false);
    if (t_found != nullptr) return t_found;
    t_object = NextObject(t_object);
  } while (t_object != p_controls);
  return nullptr;
}

// A stack's clips by id or by name.
KyObject *FindClip(KyObject *p_clips, uint32_t p_id, KyName *p_name) {
  if (p_clips == nullptr) return nullptr;
  KyObject *t_clip = p_clips;
  do {
    // A name, when given, decides alone and the id is ignored. A null name means a search by id,
    // so callers looking for a name must turn null away first.
    if (p_name != nullptr ? t_clip->hasname(p_name) : t_clip->getid() == p_id) return t_clip;
    t_clip = NextObject(t_clip);
  } while (t_clip != p_clips);
  return nullptr;
}

// The busy cursor around loading a stack file; the cursor itself follows
// with the stack's window cursors.
void BeginBusy() {
  // BeginBusy and EndBusy leave the flag alone while the cursor is locked. Once BeginBusy has run,
  // each way out of the loading code has to call EndBusy.
  if (!Kylockcursor) Kybusycursor = true;
}
void EndBusy() {
  if (!Kylockcursor) Kybusycursor = false;
}

}  // namespace

// ---------------------------------------------------------------------------
// The id cache and the card filters

KyObject *KyStack::findcachedobject(uint32_t p_id) { return m_id_cache.findcachedobject(p_id); }

void KyStack::cacheobject(KyObject *p_object) { m_id_cache.cacheobject(p_object); }

void KyStack::uncacheobject(KyObject *p_object) { m_id_cache.uncacheobject(p_object); }

void KyStack::setmarkedonly() { setstate(true, kKyStackStateMarkedOnly); }

void KyStack::clearmarkedonly() { setstate(false, kKyStackStateMarkedOnly); }

// Keeps the group's id and not its pointer, so a group deleted while the filter is on leaves
// nothing dangling. Null stores 0, the same as clearing the filter.
void KyStack::setbackgroundfilter(KyObject *p_group) {
  m_background_filter = p_group != nullptr ? p_group->getid() : 0;
}

void KyStack::clearbackgroundfilter() { m_background_filter = 0; }

// Counting and picking by position both use this test, which keeps ordinals in step: the position
// worked out from count is the one NthPassingCard arrives at.
bool KyStack::cardpassesfilters(KyCard *p_card) { return p_card->matches(m_background_filter, getmarkedonly()); }

// ---------------------------------------------------------------------------
// Lists

// A clip comes to the stack with an id the stack has not handed out (a
// pasted copy keeps its source's): it always takes the next one.
void KyStack::appendaudioclip(KyObject *p_clip) {
  p_clip->setidfield(newid());
  p_clip->setparent(this);
  // The list owns the clip from here on, so the caller must hand over a clip that nothing else
  // owns.
  m_audio_clips.append(std::unique_ptr<KyObject>(p_clip));
}

void KyStack::appendvideoclip(KyObject *p_clip) {
  p_clip->setidfield(newid());
  p_clip->setparent(this);
  m_video_clips.append(std::unique_ptr<KyObject>(p_clip));
}

// Takes the clip off the list without destroying it: release gives up the list's ownership and the
// caller has to keep or delete the clip. The cache entry goes first, so no later id lookup answers
// a clip that has left the stack.
void KyStack::removeaudioclip(KyObject *p_clip) {
  if (p_clip->isinidcache()) m_id_cache.uncacheobject(p_clip);
  m_audio_clips.take(p_clip).release();
}

void KyStack::removevideoclip(KyObject *p_clip) {
  if (p_clip->isinidcache()) m_id_cache.uncacheobject(p_clip);
  m_video_clips.take(p_clip).release();
}

bool KyStack::addmenuowner(KyObject *p_button) {
  return KyMemoryAppendItem(m_menu_owners, m_menu_owner_count, p_button);
}

// Drops the first entry for the button and keeps the order of the rest. With four owners and the
// match at index 1, two pointers move down; for the last entry nothing moves. The block keeps its
// size.
void KyStack::removemenuowner(KyObject *p_button) {
  for (uint16_t i = 0; i < m_menu_owner_count; i++) {
    if (m_menu_owners[i] != p_button) continue;
    KyMemoryMove(&m_menu_owners[i], &m_menu_owners[i + 1], sizeof(KyObject *) * (m_menu_owner_count - i - 1u));
    m_menu_owner_count--;
    return;
  }
}

// ---------------------------------------------------------------------------
// By id

// Controls nested in groups count: a group's own find-by-id would not see
// them, and an id taken by one must not be given again.
bool KyStack::holdsid(uint32_t p_id) {
  if (p_id == 0) return false;
  // The true makes the control search go into groups at any depth. Both searches also put what
  // they find into the id cache.
  return getcardbyid(p_id) != nullptr || getcontrolbyid(kKyObjectTypeControl, p_id, true) != nullptr;
}

// Searches the current card list, not the saved one, and ignores the card filters. A cached object
// of another type with this id is passed over and the list is walked instead.
KyObject *KyStack::getcardbyid(uint32_t p_id) {
  if (p_id == 0) return nullptr;
  KyObject *t_cached = findcachedobject(p_id);
  if (t_cached != nullptr && t_cached->gettype() == kKyObjectTypeCard) return t_cached;
  if (m_cards.empty()) return nullptr;
  KyObject *t_card = m_cards.head();
  do {
    if (t_card->getid() == p_id) {
      cacheobject(t_card);
      return t_card;
    }
    t_card = NextObject(t_card);
  } while (t_card != m_cards.head());
  return nullptr;
}

// The short form searches groups directly, so it reaches controls nested at any depth; the family
// searches below pass false.
KyObject *KyStack::getcontrolbyid(uint32_t p_type, uint32_t p_id) { return getcontrolbyid(p_type, p_id, true); }

// Searches this stack first and goes to the dispatcher only when p_others is set and nothing was
// found here. The stack's own family is not searched at this level.
KyObject *KyStack::findcontrolbyid(uint32_t p_type, uint32_t p_id, bool p_others) {
  KyObject *t_found = getcontrolbyid(p_type, p_id, false);
  if (t_found != nullptr || !p_others || Kydispatcher == nullptr) return t_found;
  return Kydispatcher->findobjectbyid(p_type, p_id);
}

KyObject *KyStack::findcontrolbyname(uint32_t p_type, KyName *p_name, bool p_others) {
  KyObject *t_found = getcontrolbyname(p_type, p_name);
  if (t_found != nullptr || !p_others || Kydispatcher == nullptr) return t_found;
  return Kydispatcher->getobjectbyname(p_type, p_name);
}

// Uses neither the id cache nor the filters. While a background is edited it reads the saved
// cards, where getcardbyid stays with m_cards.
KyCard *KyStack::findcard(uint32_t p_id) {
  KyObject *t_cards = iseditingbackground() ? m_saved_cards.head() : m_cards.head();
  if (t_cards == nullptr) return nullptr;
  KyObject *t_card = t_cards;
  do {
    if (t_card->getid() == p_id) return AsCard(t_card);
    t_card = NextObject(t_card);
  } while (t_card != t_cards);
  return nullptr;
}

// Tries the cache, then the stack's controls, then, while a background is edited, the saved
// controls. A find from either list is cached.
KyControl *KyStack::getcontrolbyid(uint32_t p_type, uint32_t p_id, bool p_groups_directly) {
  // While a background is edited there may be two control lists to search, so an empty m_controls
  // alone does not end the lookup.
  bool t_editing = iseditingbackground() && !m_saved_controls.empty();
  if (p_id == 0 || (m_controls.empty() && !t_editing)) return nullptr;
  if (!m_controls.empty()) {
    KyObject *t_cached = findcachedobject(p_id);
    // A cached control of the right type is answered whatever p_groups_directly says. A nested
    // control found once by a direct search can thus come back from a search that would not reach
    // it by walking.
    if (t_cached != nullptr && IsControlType(t_cached->gettype()) &&
        (p_type == kKyObjectTypeControl || t_cached->gettype() == p_type))
      return AsControl(t_cached);
    KyControl *t_found = FindInControlsById(m_controls.head(), p_type, p_id, p_groups_directly);
    if (t_found != nullptr) {
      cacheobject(t_found);
      return t_found;
    }
  }
  if (t_editing) {
    KyControl *t_found = FindInControlsById(m_saved_controls.head(), p_type, p_id, p_groups_directly);
    if (t_found != nullptr) {
      cacheobject(t_found);
      return t_found;
    }
  }
  return nullptr;
}

KyObject *KyStack::getclipbyid(uint32_t p_type, uint32_t p_id) {
  return FindClip(p_type == kKyObjectTypeAudioClip ? m_audio_clips.head() : m_video_clips.head(), p_id, nullptr);
}

KyObject *KyStack::getclipbyname(uint32_t p_type, KyName *p_name) {
  // FindClip reads a null name as a search by id, here with id 0, so null has to stop at this
  // point.
  if (p_name == nullptr) return nullptr;
  return FindClip(p_type == kKyObjectTypeAudioClip ? m_audio_clips.head() : m_video_clips.head(), 0, p_name);
}

// Widens the search in steps: this stack, then its main stack and all substacks, then the
// dispatcher. The nearest match wins, so the same id in this stack hides one elsewhere. Id 0 finds
// nothing.
KyObject *KyStack::findobjectbyid(uint32_t p_type, uint32_t p_id) {
  if (p_id == 0) return nullptr;
  KyObject *t_found = p_type == kKyObjectTypeAudioClip || p_type == kKyObjectTypeVideoClip
                          ? getclipbyid(p_type, p_id)
                          : getcontrolbyid(p_type, p_id, false);
  if (t_found == nullptr) t_found = findinfamilybyid(p_type, p_id);
  if (t_found == nullptr && Kydispatcher != nullptr) t_found = Kydispatcher->findobjectbyid(p_type, p_id);
  return t_found;
}

KyObject *KyStack::findinfamilybyid(uint32_t p_type, uint32_t p_id) {
  bool t_clip = p_type == kKyObjectTypeAudioClip || p_type == kKyObjectTypeVideoClip;
  // The search starts from the main stack even when called on a substack, so all members of a
  // family get the same answer: the main stack's own object first, then those of the substacks in
  // list order.
  KyStack *t_main = getmainstack();
  KyObject *t_found = t_clip ? t_main->getclipbyid(p_type, p_id) : t_main->getcontrolbyid(p_type, p_id, false);
  if (t_found != nullptr || t_main->m_substacks.empty()) return t_found;
  KyStack *t_substack = t_main->firstsubstack();
  do {
    t_found = t_clip ? t_substack->getclipbyid(p_type, p_id) : t_substack->getcontrolbyid(p_type, p_id, false);
    if (t_found != nullptr) return t_found;
    t_substack = NextStack(t_substack);
  } while (t_substack != t_main->firstsubstack());
  return nullptr;
}

// ---------------------------------------------------------------------------
// By name or number

KyObject *KyStack::getcontrolbyname(uint32_t p_type, KyName *p_name) {
  if (p_name == nullptr || m_controls.empty()) return nullptr;
  KyObject *t_object = m_controls.head();
  do {
    KyControl *t_found = AsControl(t_object)->findbyname(p_type, p_name);
    if (t_found != nullptr) return t_found;
    t_object = NextObject(t_object);
  } while (t_object != m_controls.head());
  return nullptr;
}

// Follows the same path as findinfamilybyid, main stack first and then the substacks in order, but
// compares names. Clips and controls live in separate lists, so the type picks which one is
// searched.
KyObject *KyStack::findinfamilybyname(uint32_t p_type, KyName *p_name) {
  if (p_name == nullptr) return nullptr;
  bool t_clip = p_type == kKyObjectTypeAudioClip || p_type == kKyObjectTypeVideoClip;
  KyStack *t_main = getmainstack();
  KyObject *t_found = t_clip ? t_main->getclipbyname(p_type, p_name) : t_main->getcontrolbyname(p_type, p_name);
  if (t_found != nullptr || t_main->m_substacks.empty()) return t_found;
  KyStack *t_substack = t_main->firstsubstack();
  do {
    t_found = t_clip ? t_substack->getclipbyname(p_type, p_name) : t_substack->getcontrolbyname(p_type, p_name);
    if (t_found != nullptr) return t_found;
    t_substack = NextStack(t_substack);
  } while (t_substack != t_main->firstsubstack());
  return nullptr;
}

KyObject *KyStack::getobjectbyname(uint32_t p_type, KyName *p_name) {
  if (p_name == nullptr) return nullptr;
  uint32_t t_id;
  // A name that reads as a number is tried as an id first, through the family and the dispatcher.
  // For the name "12", an object with id 12 in another substack wins over one named "12" in this
  // stack; the name is compared only if no id matches.
  if (ParseUnsignedName(p_name, t_id)) {
    KyObject *t_found = findobjectbyid(p_type, t_id);
    if (t_found != nullptr) return t_found;
  }
  KyObject *t_found = p_type == kKyObjectTypeAudioClip || p_type == kKyObjectTypeVideoClip
                          ? getclipbyname(p_type, p_name)
                          : getcontrolbyname(p_type, p_name);
  if (t_found == nullptr) t_found = findinfamilybyname(p_type, p_name);
  if (t_found == nullptr && Kydispatcher != nullptr) t_found = Kydispatcher->getobjectbyname(p_type, p_name);
  return t_found;
}

// ---------------------------------------------------------------------------
// Stacks

bool KyStack::matchesname(uint32_t p_type, const KyStringSlice &p_text) {
  if (p_type != kKyObjectTypeStack) return false;
  if (KyStringMatchesName(p_text, kKyObjectTypeStack, m_name)) return true;
  return m_file_name != nullptr && p_text.length != 0 && KyStringSliceFromCString(m_file_name.get()).isequalto(p_text);
}

// Alt id 0 is no alt id: "stack id 0" never names a stack through it.
bool KyStack::matchesid(uint32_t p_type, uint32_t p_id, bool p_alt_allowed) {
  if (p_type != kKyObjectTypeStack) return false;
  return p_id == m_id || (p_alt_allowed && m_alt_id != 0 && p_id == m_alt_id);
}

// Text that is a number is a position among this stack's own substacks, other text a name in the
// whole family. This stack's own name is compared before either, so a stack named "2" still
// answers to "2".
KyStack *KyStack::findsubstackbyname(const KyStringSlice &p_text) {
  if (matchesname(kKyObjectTypeStack, p_text)) return this;
  uint32_t t_number = 0;
  bool t_is_number = ParseUnsigned(p_text, t_number);
  // A substack passes a name on to its main stack, where ismainstack ends the recursion. Numbers
  // are not passed on.
  if (!t_is_number && !ismainstack()) return getmainstack()->findsubstackbyname(p_text);
  if (m_substacks.empty()) return nullptr;
  if (t_is_number) {
    if (t_number == 0) return nullptr;
    KyStack *t_substack = firstsubstack();
    // With two substacks, number 3 steps to the second and then back to the first, which means the
    // number is past the end.
    for (uint32_t i = 1; i < t_number; i++) {
      t_substack = NextStack(t_substack);
      if (t_substack == firstsubstack()) return nullptr;
    }
    return t_substack;
  }
  KyStack *t_substack = firstsubstack();
  do {
    if (t_substack->matchesname(kKyObjectTypeStack, p_text)) return t_substack;
    t_substack = NextStack(t_substack);
  } while (t_substack != firstsubstack());
  return nullptr;
}

KyStack *KyStack::findsubstackbyaltid(uint16_t p_alt_id) {
  // A stack without an alt id holds 0, so a search for 0 would match the first such stack.
  if (p_alt_id == 0) return nullptr;
  if (m_alt_id == p_alt_id) return this;
  KyStack *t_main = getmainstack();
  if (t_main->m_substacks.empty()) return nullptr;
  KyStack *t_substack = t_main->firstsubstack();
  do {
    if (t_substack->getaltid() == p_alt_id) return t_substack;
    t_substack = NextStack(t_substack);
  } while (t_substack != t_main->firstsubstack());
  return nullptr;
}

KyStack *KyStack::findstackbyname(const KyStringSlice &p_text) {
  KyStack *t_found = findsubstackbyname(p_text);
  if (t_found != nullptr || Kydispatcher == nullptr) return t_found;
  KyName *t_name = nullptr;
  // The dispatcher takes a name, not a slice, so one is made for the call and released right after
  // it. If it cannot be made the answer is null, as for a stack that was not found.
  if (!KyNameCreateWithSlice(p_text, t_name)) return nullptr;
  t_found = Kydispatcher->findstackbyname(t_name);
  KyNameRelease(t_name);
  return t_found;
}

KyStack *KyStack::findstackbyname(KyName *p_name) {
  return p_name != nullptr ? findstackbyname(KyNameGetSlice(p_name)) : nullptr;
}

KyStack *KyStack::findstackbyaltid(uint16_t p_alt_id) {
  if (p_alt_id == 0) return nullptr;
  KyStack *t_found = findsubstackbyaltid(p_alt_id);
  if (t_found == nullptr && Kydispatcher != nullptr) t_found = Kydispatcher->findstackbyaltid(p_alt_id);
  return t_found;
}

// Looks at this stack and its own substacks, so a call on the main stack covers the family. Stacks
// without a window are skipped before the screen is asked for the native one.
KyStack *KyStack::findstackbywindow(KyNativeWindow p_window) {
  if (p_window == 0 || Kyscreen == nullptr) return nullptr;
  if (m_window != nullptr && Kyscreen->getnativewindow(m_window) == p_window) return this;
  if (m_substacks.empty()) return nullptr;
  KyStack *t_substack = firstsubstack();
  do {
    if (t_substack->m_window != nullptr && Kyscreen->getnativewindow(t_substack->m_window) == p_window)
      return t_substack;
    t_substack = NextStack(t_substack);
  } while (t_substack != firstsubstack());
  return nullptr;
}

// Turns the name into a file path, has the dispatcher load that file, then picks the stack in it.
// Failing to find a path ends before the busy cursor is set; a failed load clears it again.
KyStack *KyStack::findstackthroughfiles(KyName *p_name) {
  if (p_name == nullptr || Kydispatcher == nullptr) return nullptr;
  char *t_path = findstackfile(p_name);
  if (t_path == nullptr) return nullptr;
  BeginBusy();
  KyStack *t_loaded = nullptr;
  KyDispatcherFileStatus t_status = Kydispatcher->findstackfile(t_path, t_loaded);
  // The path belongs to this function and is needed no longer once the dispatcher has returned,
  // whether or not the load worked.
  KyMemoryFree(t_path);
  if (t_status != kKyDispatcherFileDone || t_loaded == nullptr) {
    EndBusy();
    return nullptr;
  }
  // The file's main stack is the answer unless a substack carries the name. Its own name is not
  // compared, so a file found for a name answers its main stack even when that is called something
  // else.
  KyStack *t_found = t_loaded;
  KyStringSlice t_text = KyNameGetSlice(p_name);
  if (!t_loaded->m_substacks.empty()) {
    KyStack *t_substack = t_loaded->firstsubstack();
    do {
      if (t_substack->matchesname(kKyObjectTypeStack, t_text)) {
        t_found = t_substack;
        break;
      }
      t_substack = NextStack(t_substack);
    } while (t_substack != t_loaded->firstsubstack());
  }
  EndBusy();
  return t_found;
}

// ---------------------------------------------------------------------------
// Counting

uint16_t KyStack::count(uint32_t p_type, KyObject *p_up_to) {
  // With p_up_to the count stops at that object and includes it, which gives the object's number;
  // with null the whole list is counted. Clips ignore p_up_to and give the full count.
  uint32_t t_count = 0;
  switch (p_type) {
    case kKyObjectTypeStack: {
      if (m_substacks.empty()) return 0;
      KyStack *t_substack = firstsubstack();
      do {
        t_count++;
        if (t_substack == p_up_to) break;
        t_substack = NextStack(t_substack);
      } while (t_substack != firstsubstack());
      return ClampCount(t_count);
    }
    case kKyObjectTypeAudioClip: return ClampCount(CountRing(m_audio_clips.head()));
    case kKyObjectTypeVideoClip: return ClampCount(CountRing(m_video_clips.head()));
    case kKyObjectTypeCard: {
      KyObject *t_cards = iseditingbackground() ? m_saved_cards.head() : m_cards.head();
      if (t_cards == nullptr) return 0;
      KyObject *t_card = t_cards;
      do {
        // A card that fails the filters is not counted but can still end the walk. If A and C pass
        // and B does not, counting up to C gives 2 and up to B gives 1.
        if (cardpassesfilters(AsCard(t_card))) t_count++;
        if (t_card == p_up_to) break;
        t_card = NextObject(t_card);
      } while (t_card != t_cards);
      return ClampCount(t_count);
    }
    case kKyObjectTypeBackground: {
      if (m_controls.empty()) return 0;
      KyObject *t_control = m_controls.head();
      do {
        // Counts the groups that stand in the control list itself; groups nested in them are not
        // visited.
        if (t_control->gettype() == kKyObjectTypeGroup) {
          t_count++;
          if (t_control == p_up_to) break;
        }
        t_control = NextObject(t_control);
      } while (t_control != m_controls.head());
      return ClampCount(t_count);
    }
    default: {
      // Controls are counted on the current card, so without one the answer is 0. A p_up_to that
      // is not a control is dropped, and the card then counts to the end.
      if (m_current_card == nullptr) return 0;
      KyControl *t_up_to = p_up_to != nullptr && IsControlType(p_up_to->gettype()) ? AsControl(p_up_to) : nullptr;
      AsCard(m_current_card)->count(p_type, kKyCardQualifierNone, t_up_to, t_count, false);
      return ClampCount(t_count);
    }
  }
}

// ---------------------------------------------------------------------------
// Cards, backgrounds and clips by chunk

namespace {

// The p_index-th card of the list (from 0) that passes the stack's filters.
KyCard *NthPassingCard(KyStack *p_stack, KyObject *p_cards, uint32_t p_index) {
  KyObject *t_card = p_cards;
  do {
    // The index goes down only on cards that pass. With the second of four cards filtered out,
    // index 2 answers the fourth. An index past the last passing card ends in null after one
    // round.
    if (p_stack->cardpassesfilters(AsCard(t_card))) {
      if (p_index == 0) return AsCard(t_card);
      p_index--;
    }
    t_card = NextObject(t_card);
  } while (t_card != p_cards);
  return nullptr;
}

// The first control of the list that answers the p_index-th (from 0) group
// through its find-by-number, the counter running on over the list.
KyGroup *NthGroup(KyObject *p_controls, uint32_t p_index) {
  // The counter has 16 bits. Without this test index 65536 would be cut to 0 and the first group
  // would be answered.
  if (p_index > UINT16_MAX) return nullptr;
  uint16_t t_counter = static_cast<uint16_t>(p_index);
  KyObject *t_object = p_controls;
  do {
    KyControl *t_found = AsControl(t_object)->findbynumber(kKyObjectTypeGroup, t_counter);
    if (t_found != nullptr) return static_cast<KyGroup *>(t_found);
    t_object = NextObject(t_object);
  } while (t_object != p_controls);
  return nullptr;
}

}  // namespace

// Gives an empty stack its first card and does nothing when there is one. False means that no card
// could be made.
bool KyStack::ensurecard() {
  if (!m_cards.empty()) return true;
  // What a copy of the untouched card template is: a new card, here with
  // its id from the counter at once, so id lookups find it.
  KyCard *t_card = KyNew<KyCard>();
  if (t_card == nullptr) return false;
  t_card->setidfield(newid());
  appendcard(t_card);
  return true;
}

KyCard *KyStack::getcard(uint32_t p_form, const KyStringSlice &p_text, uint32_t p_type) {
  if (p_type != kKyObjectTypeCard) return nullptr;
  // A lookup can therefore change the stack by adding a card. The result is not tested, as a
  // failure leaves the list empty and the null check after it covers that.
  ensurecard();
  KyObject *t_cards = iseditingbackground() ? m_saved_cards.head() : m_cards.head();
  if (t_cards == nullptr) return nullptr;

  // The text "window" given as an expression is taken as this card, so a card of that name is not
  // reached through it.
  if (p_form == kKyChunkFormByExpression && KyStringSliceFromCString("window").isequalto(p_text))
    p_form = kKyChunkFormThis;

  uint32_t t_index;
  switch (p_form) {
    // The filters do not apply to this card, and without a current card the first card of the list
    // stands in.
    case kKyChunkFormThis: return AsCard(m_current_card != nullptr ? m_current_card : t_cards);
    case kKyChunkFormNext:
    case kKyChunkFormPrevious: {
      if (m_current_card == nullptr) return nullptr;
      KyObject *t_card = m_current_card;
      for (;;) {
        t_card = static_cast<KyObject *>(p_form == kKyChunkFormNext ? t_card->next() : t_card->previous());
        // Tested before the filters, so the walk ends after one round and the current card is not
        // its own next or previous. At the last card, next goes on at the first, as the list is a
        // ring.
        if (t_card == m_current_card) return nullptr;
        if (cardpassesfilters(AsCard(t_card))) return AsCard(t_card);
      }
    }
    case kKyChunkFormById: {
      uint32_t t_id;
      if (!ParseUnsigned(p_text, t_id) || t_id == 0) return nullptr;
      // The current card is tried before the list and without the filters, so its id finds it even
      // when it is not marked. While a background is edited this step is left out, since the saved
      // cards are the list then.
      if (!iseditingbackground() && m_current_card != nullptr &&
          AsCard(m_current_card)->matchesid(kKyObjectTypeCard, t_id, true))
        return AsCard(m_current_card);
      KyObject *t_card = t_cards;
      do {
        if (AsCard(t_card)->matchesid(kKyObjectTypeCard, t_id, true) && cardpassesfilters(AsCard(t_card)))
          return AsCard(t_card);
        t_card = NextObject(t_card);
      } while (t_card != t_cards);
      return nullptr;
    }
    case kKyChunkFormByExpression: {
      uint32_t t_number;
      // A number is a position among the passing cards: "3" asks for index 2. Zero is turned away
      // before the subtraction, which would wrap.
      if (ParseUnsigned(p_text, t_number)) return t_number == 0 ? nullptr : NthPassingCard(this, t_cards, t_number - 1);
      KyName *t_name = nullptr;
      if (!KyNameCreateWithSlice(p_text, t_name)) return nullptr;
      KyCard *t_found = nullptr;
      KyObject *t_card = t_cards;
      do {
        if (AsCard(t_card)->matchesname(kKyObjectTypeCard, t_name) && cardpassesfilters(AsCard(t_card))) {
          t_found = AsCard(t_card);
          // Leaves the loop and does not return, so that the name made above is released on this
          // path too.
          break;
        }
        t_card = NextObject(t_card);
      } while (t_card != t_cards);
      KyNameRelease(t_name);
      return t_found;
    }
    default:
      // The count uses the same list and the same filters as the walk that follows. With seven
      // passing cards, last becomes index 6, the last one NthPassingCard can reach.
      if (!OrdinalIndex(p_form, count(kKyObjectTypeCard, nullptr), t_index)) return nullptr;
      return NthPassingCard(this, t_cards, t_index);
  }
}

KyGroup *KyStack::getbackground(uint32_t p_form, const KyStringSlice &p_text, uint32_t p_type) {
  if (p_type != kKyObjectTypeGroup) return nullptr;
  KyObject *t_controls = iseditingbackground() ? m_saved_controls.head() : m_controls.head();
  if (t_controls == nullptr) return nullptr;

  uint32_t t_index;
  switch (p_form) {
    case kKyChunkFormThis: {
      // While a background is edited it is the current one. Otherwise the answer is the first
      // group on the current card that is flagged as a background; other groups on the card are
      // passed over.
      if (m_edited_background != nullptr) return static_cast<KyGroup *>(m_edited_background);
      if (m_current_card == nullptr) return nullptr;
      KyObjectPointer *t_refs = AsCard(m_current_card)->getobjects();
      if (t_refs == nullptr) return nullptr;
      KyObjectPointer *t_ref = t_refs;
      do {
        KyObject *t_object = t_ref->getobjectref();
        // A reference may have no object behind it, so null is tested before the type, and the
        // type before the cast to a group.
        if (t_object != nullptr && t_object->gettype() == kKyObjectTypeGroup &&
            static_cast<KyGroup *>(t_object)->isbackground())
          return static_cast<KyGroup *>(t_object);
        t_ref = static_cast<KyObjectPointer *>(t_ref->next());
      } while (t_ref != t_refs);
      return nullptr;
    }
    case kKyChunkFormById: {
      uint32_t t_id;
      if (!ParseUnsigned(p_text, t_id) || t_id == 0) return nullptr;
      KyObject *t_object = t_controls;
      do {
        // The type asked for is a group, which is what the cast of the result rests on.
        KyControl *t_found = AsControl(t_object)->findbyid(kKyObjectTypeGroup, t_id, true);
        if (t_found != nullptr) return static_cast<KyGroup *>(t_found);
        t_object = NextObject(t_object);
      } while (t_object != t_controls);
      return nullptr;
    }
    case kKyChunkFormByExpression: {
      uint32_t t_number;
      if (ParseUnsigned(p_text, t_number)) return t_number == 0 ? nullptr : NthGroup(t_controls, t_number - 1);
      KyName *t_name = nullptr;
      if (!KyNameCreateWithSlice(p_text, t_name)) return nullptr;
      KyGroup *t_found = nullptr;
      KyObject *t_object = t_controls;
      do {
        KyControl *t_control = AsControl(t_object)->findbyname(kKyObjectTypeGroup, t_name);
        if (t_control != nullptr) {
          t_found = static_cast<KyGroup *>(t_control);
          break;
        }
        t_object = NextObject(t_object);
      } while (t_object != t_controls);
      KyNameRelease(t_name);
      return t_found;
    }
    default: {
      uint32_t t_count = 0;
      // Without a current card the count stays 0, so last finds nothing.
      if (m_current_card != nullptr)
        AsCard(m_current_card)->count(kKyObjectTypeGroup, kKyCardQualifierNone, nullptr, t_count, false);
      if (!OrdinalIndex(p_form, t_count, t_index)) return nullptr;
      return NthGroup(t_controls, t_index);
    }
  }
}

// Settles an id or a name at once; numbers and ordinals become an index from 0 and share the walk
// at the end. Any type other than an audio clip reads the video clips.
KyObject *KyStack::getchildbyordinal(uint32_t p_form, const KyStringSlice &p_text, uint32_t p_type) {
  KyObject *t_clips = p_type == kKyObjectTypeAudioClip ? m_audio_clips.head() : m_video_clips.head();
  if (t_clips == nullptr) return nullptr;
  uint32_t t_index;
  switch (p_form) {
    case kKyChunkFormById: {
      uint32_t t_id;
      if (!ParseUnsigned(p_text, t_id) || t_id == 0) return nullptr;
      return FindClip(t_clips, t_id, nullptr);
    }
    case kKyChunkFormByExpression: {
      uint32_t t_number;
      if (ParseUnsigned(p_text, t_number)) {
        // Zero has to go before the subtraction: 0 - 1 in 32 bits would be 4294967295.
        if (t_number == 0) return nullptr;
        t_index = t_number - 1;
        break;
      }
      KyObject *t_clip = t_clips;
      do {
        if (KyStringMatchesName(p_text, p_type, t_clip->getname())) return t_clip;
        t_clip = NextObject(t_clip);
      } while (t_clip != t_clips);
      return nullptr;
    }
    default:
      if (!OrdinalIndex(p_form, CountRing(t_clips), t_index)) return nullptr;
      break;
  }
  KyObject *t_clip = t_clips;
  for (uint32_t i = 0; i < t_index; i++) {
    t_clip = NextObject(t_clip);
    // Back at the first clip means the index is past the end. A huge number thus costs one round
    // of the list at most.
    if (t_clip == t_clips) return nullptr;
  }
  return t_clip;
}

bool KyStack::cardhasobject(uint32_t p_card_id, uint32_t p_object_id) {
  KyObject *t_card = nullptr;
  if (!m_cards.empty()) {
    KyObject *t_walk = m_cards.head();
    do {
      if (t_walk->getid() == p_card_id) {
        t_card = t_walk;
        break;
      }
      t_walk = NextObject(t_walk);
    } while (t_walk != m_cards.head());
  }
  // An id that no card has falls back to the current card, so a true answer does not prove that a
  // card with p_card_id exists. With neither, the answer is false.
  if (t_card == nullptr) t_card = m_current_card;
  return t_card != nullptr && AsCard(t_card)->hasobject(p_object_id);
}

// ---------------------------------------------------------------------------
// Ungrouping

namespace {

// Compares pointers and reads nothing from p_object, so it can tell whether an object is a direct
// member of the list before anything is changed.
bool InRing(KyObject *p_head, KyObject *p_object) {
  if (p_head == nullptr) return false;
  KyObject *t_object = p_head;
  do {
    if (t_object == p_object) return true;
    t_object = NextObject(t_object);
  } while (t_object != p_head);
  return false;
}

}  // namespace

// Only a group of the control list can be dissolved into it: a nested
// group's children would land in a list that does not hold it.
void KyStack::ungroup(KyGroup *p_group) {
  if (p_group == nullptr || m_current_card == nullptr || !InRing(m_controls.head(), p_group)) return;
  // The selection is emptied first, since the group leaves the card; the children are selected one
  // by one further down and end up as the whole selection.
  Kyselected->clear(true);

  KyCard *t_card = AsCard(m_current_card);
  // The card gives up the group before its children are taken. If it refuses, the group still has
  // its children and the control list is unchanged.
  if (!t_card->removecontrol(p_group, true)) return;
  // From here until they go into the control list, the children belong to this local ring and not
  // to the group or the stack.
  KyRing<KyControl> t_children = p_group->takechildren();

  if (!t_children.empty()) {
    for (KyControl *t_child : t_children) {
      // Must come before the duplicate test. A child still in the cache would be found under its
      // own id there and be given a new one for no reason.
      if (t_child->isinidcache()) uncacheobject(t_child);
      // The child is in neither the cache nor the control list now, so a hit is another control
      // with its id. If a button with id 1010 is found for a child button 1010, the child gets the
      // next id and the other keeps its own.
      if (getcontrolbyid(t_child->gettype(), t_child->getid(), false) != nullptr) {
        fprintf(stderr, "ERROR: found duplicate id %d\n", static_cast<int>(t_child->getid()));
        t_child->setidfield(newid());
      }
      // The child belongs to the stack before the card and the selection are told of it, so
      // neither sees it still pointing at the old group.
      t_child->setparent(this);
      t_card->newcontrol(t_child);
      Kyselected->add(t_child, true);
    }

    // The ring of children goes in just before the group, in its order.
    while (!t_children.empty()) m_controls.insertbefore(p_group, t_children.take(t_children.head()));
  }

  // The group comes off the list last because it marked the place for its children: with children
  // a and b, the list before it grows to a and then a, b.
  removecontrol(p_group);
  p_group->setparent(this);
  // Kept for the next group command, which gives it back its children.
  KyUngroupedGroupsAdd(p_group);
  KyRedrawScheduleUpdate();
}
