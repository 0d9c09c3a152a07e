// KyCard: one page of a stack. A card owns no controls (the stack owns them
// all); it holds a ring of references (KyObjectPointer), one per control it
// shows, in layer order.
//
// Rules kept here:
// - the first reference is the bottom layer (layer 1), the last the top.
//   Drawing walks the ring forwards; hit testing and the background pass of
//   the message path walk it backwards;
// - a group counts as one layer; its children are its own business;
// - references resolve lazily by id. While the card is closed, walks first
//   resolve every reference again (dropping those whose control is gone)
//   and forget the cached controls afterwards, unless the card is being
//   copied or deleted (state 0x4000), when the cache must survive;
// - the focused, old-focused and mouse references always point into the
//   ring or are null: every path that deletes a reference clears or moves
//   them first.
//
// Main thread, script fiber only.
#ifndef KY_OBJECTS_CARD_H
#define KY_OBJECTS_CARD_H

#include <cstdint>
#include <memory>

#include "core/ring.h"
#include "core/screen_types.h"
#include "core/string_slice.h"
#include "objects/card_data.h"
#include "objects/object.h"
#include "objects/object_pointer.h"
#include "script/global_settings.h"

class KyCardData;
class KyGroup;
struct KyDrawContext;

// Flags word bits of a card (the rest keep their object meaning).
enum : uint32_t {
  kKyCardFlagCantDelete = 0x4000,
  kKyCardFlagMark = 0x8000,
  kKyCardFlagDontSearch = 0x10000,
};

// State word bits of a card.
enum : uint32_t {
  kKyCardStateDeleting = 0x1,
  kKyCardStateRubberBand = 0xF00,
  kKyCardStateCopying = 0x4000,  // being copied or deleted: keep the cache
  kKyCardStateMouseInside = 0x8000,
};

// The card's own flags byte.
enum : uint8_t {
  kKyCardBitSelectionStarted = 0x1,  // "objectSelectionStarted" was sent
};

// Tags of the records a card and its object copies read and write.
enum : uint8_t {
  kKyCardRecordTag = 4,
  kKyGroupRecordTag = 5,
  kKyButtonRecordTag = 8,
  kKyFieldRecordTag = 10,
  kKyImageRecordTag = 14,
  kKyScrollbarRecordTag = 15,
  kKyMagnifierRecordTag = 16,
  kKyColorPaletteRecordTag = 17,
  kKyGraphicRecordTag = 18,
  kKyEPSRecordTag = 19,
  kKyPlayerRecordTag = 23,
};

// getchild's and count's qualifiers: no qualifier, background, card.
enum : uint32_t {
  kKyCardQualifierNone = 0,
  kKyCardQualifierBackground = kKyObjectTypeBackground,
  kKyCardQualifierCard = kKyObjectTypeCard,
};

// Execution errors of cards.
enum : uint16_t {
  kKyErrorCardBadProperty = 361,  // a property a card does not have
  kKyErrorCardBadBoolean = 352,
  kKyErrorCardBadLayer = 354,
  kKyErrorCantDeleteCard = 347,
};


class KyCard : public KyObject {
 public:
  KyCard();
  // Copies the object base and keeps references with the same ids; the
  // copy's parent is the default stack. Used by clonecard.
  KyCard(const KyCard &p_source);
  ~KyCard() override;

  // The object operations, in the table's order.
  uint32_t gettype() override;
  const char *gettypename() override;
  bool visit(uint32_t p_style, uint32_t p_part, KyObjectVisitor *p_visitor) override;
  int save(KyStream *p_stream, bool p_no_id, bool p_want_extended) override;
  int saveextended(KyObjectOutputStream &p_stream, bool p_no_id) override;
  int load(KyStream *p_stream, const char *p_version) override;
  int loadextended(KyObjectInputStream &p_stream, const char *p_version, uint32_t p_length) override;
  uint32_t open() override;
  uint32_t close() override;
  KyExecStatus getprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &r_value,
                       bool p_effective) override;
  KyExecStatus setprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &p_value,
                       bool p_effective) override;
  bool deleteobject() override;
  void paste() override;
  KyExecStatus handle(KyHandlerKind p_kind, KyName *p_message, KyParameter *p_parameters,
                      KyObject *p_pass_from) override;
  void recompute() override;
  bool setparentfont(KyFont *p_font) override;
  void relayercontrol(KyControl *p_control, KyControl *p_before) override;
  void relayercontrolremove(KyControl *p_control) override;
  void relayercontrolinsert(KyControl *p_control, KyControl *p_before) override;
  // Input and focus (objects/card_input.cpp).
  void focusin() override;
  bool focusnext() override;
  bool focusprev() override;
  void focusout() override;
  bool keydown(const char *p_text, uint32_t p_keysym) override;
  bool keyup(const char *p_text, uint32_t p_keysym) override;
  bool mousemove(int16_t p_x, int16_t p_y) override;
  void mousefocuschild(KyControl *p_control) override;
  void mouseleave() override;
  void dragstart() override;
  bool mousedown(uint16_t p_button) override;
  bool mouseup(uint16_t p_button, bool p_released) override;
  bool mousedoubledown(uint16_t p_button) override;
  bool mousedoubleup(uint16_t p_button) override;
  void timer(KyName *p_message, KyParameter *p_parameters) override;
  // Gives the focus to the control that contains the object.
  void setfocus(KyObject *p_object);
  // The focused or mouse control, through groups to the innermost one.
  KyControl *getfocusedcontrol();
  KyControl *getmousecontrol();
  void forgetdefaultbutton(KyControl *p_button);

  // The reference ring (bottom first), or null.
  KyObjectPointer *getobjects() const { return m_objects.head(); }
  KyObjectPointer *getfocused() const { return m_focused; }
  KyObjectPointer *getoldfocused() const { return m_old_focused; }
  KyObjectPointer *getmouseref() const { return m_mouse; }
  void setfocused(KyObjectPointer *p_ref) { m_focused = p_ref; }
  void setoldfocused(KyObjectPointer *p_ref) { m_old_focused = p_ref; }
  void setmouseref(KyObjectPointer *p_ref) { m_mouse = p_ref; }
  // The default buttons are held as controls until buttons have a class.
  KyControl *getdefaultbutton() const { return m_default_button; }
  void setdefaultbutton(KyControl *p_button) { m_default_button = p_button; }
  KyControl *getolddefaultbutton() const { return m_old_default_button; }
  bool getpressed() const { return m_pressed != 0; }
  void setpressed(bool p_pressed) { m_pressed = p_pressed ? 1 : 0; }
  KyCardData *getcarddata() const { return m_card_data.head(); }
  uint8_t getcardbits() const { return m_card_bits; }
  void setcardbit(bool p_on, uint8_t p_mask);

  // A reference per control, at the end of the ring, with id only (the stack
  // reader and loaders). False when out of memory.
  bool appendref(uint32_t p_id);
  // The reference cache (see the rules above).
  void resolveobjects();
  void clearobjectcache();
  void cacheallobjects();

  // A press with the graphic tool where no control is: a copy of the
  // template graphic, on top, takes the mouse and is drawn out by it
  // (objects/card_create.cpp). False when there is no template or memory.
  bool creategraphicwithtool();

  // Attaches the control on top (opened with the card as parent when the
  // card is open). Answers the new reference, null when out of memory.
  KyObjectPointer *newcontrol(KyControl *p_control);
  // Takes the control's reference off the card. With p_delete_refs the
  // focus and mouse references to it are cleared; without it they are
  // carried over to the control's next reference on this card (relayering).
  // Answers whether the control was on the card.
  bool removecontrol(KyControl *p_control, bool p_delete_refs);
  // The focused, old-focused and mouse references equal to p_old become
  // p_new; those whose control is p_control become null.
  void replacecontrolref(KyObjectPointer *p_old, KyObjectPointer *p_new);
  void forgetcontrolref(KyControl *p_control);

  // Finding and counting controls. p_kind is an object-level chunk form
  // (11-20 ordinals, 21 last, 24 middle, 25 any, 27 id, 28 name or number),
  // p_type the object type (48 any control), p_qualifier one of the
  // kKyCardQualifier values.
  KyControl *getchild(uint32_t p_kind, const KyStringSlice &p_text, uint32_t p_type, uint32_t p_qualifier);
  // Adds to r_count the controls of the type; answers true, stopping there,
  // when p_up_to is reached (it is not counted).
  bool count(uint32_t p_type, uint32_t p_qualifier, KyControl *p_up_to, uint32_t &r_count, bool p_caching);
  // The n-th control of any type (1 to 65535), groups counting their
  // children.
  KyControl *getcontrolbynumber(uint32_t p_number);
  // The layer of the control's top-level reference (1 bottom), 0 when the
  // card does not show it.
  uint32_t getlayer(KyControl *p_control);

  bool matches(uint32_t p_background_id, bool p_marked_only);
  bool hasobject(uint32_t p_id);
  KyObjectPointer *findref(KyControl *p_control);
  // Virtual so a test card can watch the changes.
  virtual void changerefid(uint32_t p_old_id, uint32_t p_new_id);
  bool matchesname(uint32_t p_type, KyName *p_name);
  bool matchesid(uint32_t p_type, uint32_t p_id, bool p_alt_allowed);
  void setmark(bool p_mark);

  // Group messages when the stack changes cards; false stops at a failure.
  bool openbackgrounds(bool p_preopen, KyCard *p_previous);
  bool closebackgrounds(KyCard *p_next);
  bool opengroups(bool p_preopen);
  bool closegroups();

  void installaccelerators(KyStack *p_stack);
  void removeaccelerators(KyStack *p_stack);

  // The find command over the card's fields; true when a field found it.
  bool find(uint32_t p_mode, const KyStringSlice &p_text, bool p_first_card, bool p_first_word,
            bool p_case_sensitive = false);
  // "card button n" or "bkgnd button n" of the hilited button of a radio
  // family, into the context (empty when none).
  bool gethilitedbutton(uint32_t p_family, bool p_background, KyEvalContext &r_value);
  KyRectangle getformattedrect();

  // A new card made from this one (see card.cpp). Null when it cannot be
  // made.
  KyCard *clonecard(bool p_copy_objects, bool p_keep_ids);
  bool copycarddata(KyCard *p_from);
  void replacecarddata(KyStack *p_stack);

  // Moves the control to layer p_layer (the layer property). False when it
  // is refused (an execution error was added).
  bool relayer(KyControl *p_control, uint32_t p_layer);

  void draw(KyDrawContext *p_context, const KyRectangle &p_dirty);
  // The control (or a group's child) under the point, from the top layer
  // down; null when none.
  KyObject *hittest(int16_t p_x, int16_t p_y);
  // The control's area changed place in the layer list.
  void invalidateaddedcontrol(KyControl *p_control, KyObjectPointer *p_below, KyObjectPointer *p_above);
  void invalidateremovedcontrol(KyControl *p_control, KyObjectPointer *p_below, KyObjectPointer *p_above);
  // A new size: without a border only the strips that grew are redrawn.
  void resizeandinvalidate(uint16_t p_width, uint16_t p_height);
  // The selection rectangle moved from one area to another.
  void invalidatetworects(const KyRectangle &p_old, const KyRectangle &p_new);

  // Object copies: the card record followed by one record per referenced
  // control, and reading them back. Stream statuses.
  int savewithobjects(KyStream *p_stream, bool p_no_id, bool p_want_extended);
  int loadwithobjects(KyStream *p_stream, const char *p_version);

  // The focus goes to the first object that takes it (forward) or the
  // last one, whatever has it now.
  bool focusfromend(bool p_forward) { return focusstep(p_forward, true); }

 private:
  // The parts of clonecard and getprop.
  void takebackgroundsof(KyStack *p_stack);
  bool copycontrolsof(KyCard *p_source, bool p_same_stack, bool p_keep_ids);
  void givecontrolsto(KyStack *p_stack);
  // A copy that still owns its controls joins the stack after its current
  // card, with new ids; false when it could not (its references cleared).
  bool joinstack(KyStack *p_stack);
  uint32_t getcardnumber();
  KyExecStatus getcontrollistprop(KyPropertyCode p_which, KyEvalContext &r_value);
  friend class KyCardWalk;
  // Resolves the references when closed; answers whether it did (then the
  // caller forgets them again with endwalk). Walks nest: only the outermost
  // resolves and forgets.
  bool beginwalk();
  void endwalk(bool p_began);
  // The reference's group when it is a group behaving as a background, or
  // null.
  static KyGroup *asbackground(KyObjectPointer *p_ref);
  static KyGroup *asgroup(KyObjectPointer *p_ref);
  bool sendgroupmessages(KyGroup *p_group, bool p_open, bool p_preopen);
  void deletereference(KyObjectPointer *p_ref);
  // A new reference to the control, and its place in layer order: before
  // p_before (a reference of this card), or on top when null.
  std::unique_ptr<KyObjectPointer> makeref(KyControl *p_control);
  KyObjectPointer *placeref(std::unique_ptr<KyObjectPointer> p_ref, KyObjectPointer *p_before);
  void takecarried(KyControl *p_control, KyObjectPointer *p_ref);
  // The parts of input and focus. tool is the tool in force on the card.
  uint32_t tool();
  void losefocus(KyObjectPointer *p_ref);
  void gainfocus(KyObjectPointer *p_ref);
  void settledefaultbutton();
  bool focusstep(bool p_forward, bool p_from_top);
  void losemouse();
  bool releaseatonce(uint16_t p_button, KyControl *p_control);

  // Both constructors start from these; a copy shares none of them.
  KyRing<KyObjectPointer> m_objects;
  KyObjectPointer *m_focused = nullptr;
  KyObjectPointer *m_old_focused = nullptr;
  KyObjectPointer *m_mouse = nullptr;
  KyControl *m_default_button = nullptr;
  KyControl *m_old_default_button = nullptr;
  uint8_t m_pressed = 0;
  KyRing<KyCardData> m_card_data;
  uint8_t m_card_bits = 0;

  // Which of the focused (1), old-focused (2) and mouse (4) roles a control
  // held when removecontrol took it off without clearing them; its next
  // reference on this card takes them back.
  KyControl *m_carried_control = nullptr;
  uint8_t m_carried_roles = 0;
  // How many walks of a closed card are under way.
  uint8_t m_walk_depth = 0;

  // ---- The default button's keys (objects/card_input.cpp).
  bool activatedefaultbutton(uint32_t p_keysym, KyControl *p_focused);
};

#endif
