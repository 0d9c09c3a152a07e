// KyGroup: the container control. A group owns a ring of child controls
// (nested groups included), bottom layer first, and may show a label in its
// top border and scroll its children with two scrollbars of its own. A
// group placed on several cards is shared; one that behaves as a background
// takes the messages its cards pass on.
//
// Rules kept here:
// - the group owns its children: deleting it deletes them; a child's parent
//   is the group;
// - the rectangle either follows the children (the content rectangle grown
//   by the margins, border, label band and scrollbars) or, with lockLoc or
//   clipsToRect, stays while the children scroll inside it; while
//   lockUpdates is set it is not refitted at all (turning it off refits);
// - children are stored at their unscrolled place: while they are written
//   Kysaveoffset carries the group's scroll on top of the outer offset;
// - the focus, old focus, pending focus and mouse children always point at
//   children of this group or at nothing (forgetchild clears them up the
//   group chain and on the card).
//
// Buttons and scrollbars are later classes: what a group needs of them
// (a button's per-card hilite and style, a scrollbar's thumb) goes through
// the seams of objects/control_classes.h.
//
// Main thread, script fiber only.
#ifndef KY_OBJECTS_GROUP_H
#define KY_OBJECTS_GROUP_H

#include <cstdint>
#include <memory>

#include "core/ring.h"
#include "core/screen_types.h"
#include "objects/control.h"
#include "script/global_settings.h"

class KyCard;
class KyCardData;
struct KyDrawContext;

// Group defaults.
constexpr int16_t Kydefaultgroupmargin = 4;
constexpr uint16_t Kyscrollbarwidthdefault = 20;
// The label's gap in the top border starts this far (plus the border width)
// right of the group's left edge.
constexpr int16_t Kygrouplabeloffset = 6;

// Flags word bits of a group (the rest keep their object and control
// meaning).
enum : uint32_t {
  kKyGroupFlagTraversalOn = 0x2000,
  kKyGroupFlagRadioBehavior = 0x4000,
  kKyGroupFlagTabGroupBehavior = 0x8000,
  kKyGroupFlagCantDelete = 0x10000,
  kKyGroupFlagDontSearch = 0x20000,
  kKyGroupFlagShowName = 0x40000,
  kKyGroupFlagMargins = 0x80000,  // the margins are not all the default
  kKyGroupFlagLabel = 0x200000,
  kKyGroupFlagHScrollbar = 0x400000,
  kKyGroupFlagVScrollbar = 0x800000,
  kKyGroupFlagNotBackground = 0x1000000,
  kKyGroupFlagBoundingRectLocked = 0x2000000,
  kKyGroupFlagNoSelectGrouped = 0x4000000,
  kKyGroupFlagLockLocation = 0x8000000,
  kKyGroupFlagUnboundedHScroll = 0x10000000,
  kKyGroupFlagUnboundedVScroll = 0x20000000,
  kKyGroupFlagShared = 0x40000000,
};

// State word bits of a group.
enum : uint32_t {
  kKyGroupStateFocused = 0x10,
  kKyGroupStateChildPressed = 0x20,
  kKyGroupStateScrollDrag = 0x80,
  kKyGroupStateMouseInside = 0x8000,
  kKyGroupStateGrab = 0x40000000,
  kKyGroupStateMenuOpen = 0x80000000,
};

// The group's own flags byte.
enum : uint8_t {
  kKyGroupBitLockUpdates = 0x1,
  kKyGroupBitClipsToRect = 0x2,
};

// The tag that ends a group record (the record begins with tag 5).
enum : uint8_t { kKyGroupEndRecordTag = 6 };

// Execution errors of groups.
enum : uint16_t {
  kKyErrorGroupBadRect = 236,         // backSize not two numbers
  kKyErrorGroupBadButton = 237,       // hilitedButton(Id) not a number
  kKyErrorGroupCantDelete = 347,
  kKyErrorGroupNotBoolean = 352,
  kKyErrorGroupBadBoundingRect = 356,
  kKyErrorGroupCantBeBackground = 721,
  kKyErrorGroupStillShared = 722,
};

// The button style value of radio buttons.
enum : uint32_t { kKyButtonStyleRadio = 4 };



class KyGroup : public KyControl {
 public:
  KyGroup();
  // A copy of the group's own fields and children; see clonegroup.
  KyGroup(const KyGroup &p_source, bool p_keep_ids);
  KyGroup &operator=(const KyGroup &) = delete;

  // The object operations, in table order.
  ~KyGroup() override;
  uint32_t gettype() override;
  const char *gettypename() override;
  bool visit(uint32_t p_style, uint32_t p_part, KyObjectVisitor *p_visitor) override;
  int save(KyStream *p_stream, bool p_no_id, bool p_want_extended) override;
  int saveextended(KyObjectOutputStream &p_stream, bool p_no_id) override;
  int load(KyStream *p_stream, const char *p_version) override;
  int loadextended(KyObjectInputStream &p_stream, const char *p_version, uint32_t p_length) override;
  uint32_t open() override;
  uint32_t close() override;
  void focusin() override;
  bool focusnext() override;
  bool focusprev() override;
  void focusout() override;
  bool keydown(const char *p_text, uint32_t p_keysym) override;
  bool keyup(const char *p_text, uint32_t p_keysym) override;
  bool mousemove(int16_t p_x, int16_t p_y) override;
  void mouseleave() override;
  void dragstart() override;
  bool mousedown(uint16_t p_button) override;
  bool mouseup(uint16_t p_button, bool p_released) override;
  bool mousedoubledown(uint16_t p_button) override;
  bool mousedoubleup(uint16_t p_button) override;
  void setrect(const KyRectangle &p_rect) override;
  KyExecStatus getprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &r_value,
                       bool p_effective) override;
  KyExecStatus setprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &p_value,
                       bool p_effective) override;
  bool deleteobject() override;
  void recompute() override;
  bool setparentfont(KyFont *p_font) override;
  void relayercontrol(KyControl *p_control, KyControl *p_before) override;
  void relayercontrolremove(KyControl *p_control) override;
  void relayercontrolinsert(KyControl *p_control, KyControl *p_before) override;
  bool resolveparentscript() override;

  // The control operations, in table order.
  void draw(KyDrawContext *p_context, const KyRectangle &p_dirty, bool p_isolated, bool p_sprite) override;
  bool containsfocus(KyObject *p_object) override;
  KyControl *clone(bool p_attach, uint32_t p_placement, bool p_invisible) override;
  KyControl *findbynumber(uint32_t p_type, uint16_t &x_counter) override;
  KyControl *findbyname(uint32_t p_type, KyName *p_name) override;
  KyControl *findbyid(uint32_t p_type, uint32_t p_id, bool p_alt_id) override;
  bool countobjects(uint32_t p_type, KyControl *p_stop, uint16_t &x_count) override;
  bool hitrect(const KyRectangle &p_rect) override;
  void installaccelerators(KyStack *p_stack) override;
  void removeaccelerators(KyStack *p_stack) override;
  KyCardData *getcarddata(uint32_t p_card_id, bool p_create) override;
  void replacecarddata(uint32_t p_card_id, KyCardData *p_data) override;
  void compactcarddata() override;
  void resetcarddata(KyCard *p_card) override;
  KyExecStatus hscroll(int32_t p_delta, bool p_redraw) override;
  KyExecStatus vscroll(int32_t p_delta, bool p_redraw) override;
  void readscrollbars() override;
  void setscrollbarrects() override;
  // With p_redraw only the thumbs move (and are redrawn).
  void resetscrollbars(bool p_redraw) override;
  KyObject *hittest(int16_t p_x, int16_t p_y) override;

  // Children.
  // The children ring (bottom first); also records the group's current
  // layer on its card.
  KyControl *getchildren();
  KyControl *peekchildren() const { return m_children.head(); }
  // Takes a ring of controls as children (the group has none).
  void setchildren(KyRing<KyControl> p_children);
  // Hands the children over; the group has none afterwards.
  KyRing<KyControl> takechildren();
  // A new child on top.
  void appendcontrol(KyControl *p_control);
  // Takes a child out (the caller owns it then).
  void removecontrol(KyControl *p_control, bool p_forget_references);
  // Turns a ring of controls into this group on a card (null: the stack's
  // current card).
  void makegroup(KyRing<KyControl> p_children, KyCard *p_card);
  void assignids();

  // Geometry.
  // Virtual so a test group can watch the refits.
  virtual bool computeminrect(bool p_scrolling);
  void computecontentrect();
  KyRectangle getvisiblerect();
  void alignchildren();
  const KyRectangle &getcontentrect() const { return m_content_rect; }
  int32_t gethscroll() const { return m_hscroll; }
  int32_t getvscroll() const { return m_vscroll; }
  uint16_t getscrollbarwidth() const { return m_scrollbar_width; }
  // The layer last counted on the card (-1 before the first count).
  int16_t getlastlayer() const { return m_layer; }

  // Radio behaviour and the hilited button child.
  void updateradio(KyCard *p_card, KyControl *p_button);
  uint32_t gethilitednumber(KyCard *p_card);
  KyControl *gethilitedbutton(KyCard *p_card);
  // Each answers false when buttons cannot be hilited in this build.
  bool sethilitedbynumber(KyCard *p_card, uint32_t p_number);
  bool sethilitedbyid(KyCard *p_card, uint32_t p_id);
  bool sethilitedbyname(KyCard *p_card, KyName *p_name);

  // Sets a property on every child.
  void setchildprop(KyCard *p_card, KyPropertyCode p_which, KyEvalContext &p_value);
  // A child by ordinal (kinds 11-25), id (27) or name or number (28).
  KyControl *getchild(uint32_t p_kind, const KyStringSlice &p_text, uint32_t p_type);
  // A copy; attached to the current card when asked.
  KyGroup *clonegroup(bool p_attach, uint32_t p_placement, bool p_invisible, bool p_keep_ids);
  // The control messages of nested groups, depth first. False when one
  // failed.
  bool openchildren(bool p_preopen);
  void closechildren();

  // Focus and mouse.
  KyControl *getfocusedchild() const { return m_focused_child; }
  KyControl *getoldfocusedchild() const { return m_old_focused_child; }
  KyControl *getpendingfocuschild() const { return m_pending_focus_child; }
  KyControl *getmousechild() const { return m_mouse_child; }
  void forgetchild(KyControl *p_control);

  // The label, as stored (8-bit or UTF-16 per the unicode font bit).
  const char *getlabel() const { return m_label; }
  uint16_t getlabellength() const { return m_label_length; }
  bool setlabel(const char *p_bytes, uint16_t p_length, bool p_unicode);
  bool islabelunicode() const;

  bool isbackground() const { return !getflag(kKyGroupFlagNotBackground); }
  bool isshared() const { return getflag(kKyGroupFlagShared); }
  uint8_t getgroupbits() const { return m_group_bits; }
  KyControl *gethscrollbar() const { return m_horizontal_scrollbar; }
  KyControl *getvscrollbar() const { return m_vertical_scrollbar; }

 private:
  // Clears this group's focus and mouse references to the control.
  void dropreferencesto(KyControl *p_control);
  KyCard *getbuttoncard();
  KyExecStatus getlabelprop(bool p_unicode, KyEvalContext &r_value);
  // Property groups behind setprop: kKyExecStatusNotHandled for a code
  // outside the group.
  KyExecStatus setlayoutprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &p_value, bool p_effective);
  KyExecStatus setcontentprop(KyPropertyCode p_which, KyEvalContext &p_value);
  KyExecStatus setbehaviorprop(KyPropertyCode p_which, KyEvalContext &p_value);
  void clearfocusreferences();
  void clearlabel();
  void deletechildren();
  void movechildren(int16_t p_dx, int16_t p_dy);
  int32_t clampscroll(int32_t p_position, bool p_vertical);
  KyExecStatus scrollby(int32_t p_delta, bool p_redraw, bool p_vertical);
  int16_t labelfontheight();
  void setmarginsflag();
  void fitrectangle(bool p_scrolling);
  bool focusstep(bool p_forward, bool p_from_top);
  // focusnext and focusprev: the pending child first, else a step.
  bool focusmove(bool p_forward);
  int loadchild(KyStream *p_stream, const char *p_version, uint8_t p_tag);
  // mousedown and mousedoubledown passed to the child under the mouse,
  // which holds the press while it takes it.
  bool pressmousechild(bool (KyControl::*p_press)(uint16_t), uint16_t p_button);
  void drawborderandlabel(KyDrawContext *p_context);

  KyRing<KyControl> m_children;
  KyControl *m_focused_child;
  KyControl *m_old_focused_child;
  KyControl *m_pending_focus_child;
  KyControl *m_mouse_child;
  // Scrollbars (type 51) owned by the group, not among its children.
  KyControl *m_vertical_scrollbar;
  KyControl *m_horizontal_scrollbar;
  int32_t m_hscroll;
  int32_t m_vscroll;
  uint16_t m_scrollbar_width;
  uint16_t m_label_length;
  char *m_label;
  KyRectangle m_content_rect;
  int16_t m_layer;
  uint8_t m_mouse_pressed;
  uint8_t m_group_bits;

 public:
  // A menu pick ends the press a child took: the group stops holding it.
  void clearpresstracking() {
    m_mouse_pressed = 0;
    m_state &= ~kKyGroupStateChildPressed;
  }
};

// Whether a record tag starts a control record (a group or another
// control class).
bool KyIsControlRecordTag(uint8_t p_tag);
// An unread control for a control record tag: a group here, the other
// classes through newcontrolfortag. Null when that class cannot be read.
KyControl *KyNewControlForRecordTag(uint8_t p_tag, KyObject *p_parent);

#endif
