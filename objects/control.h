// KyControl: the base of every control (buttons, fields, images,
// scrollbars, graphics, players and the other classes, and the group that
// holds controls). It adds what every control needs on a card: margins,
// bitmap effects, the compositor layer mode, the last pointer position it
// saw, the pointer-tool editing (selection handles, moving, resizing,
// creating by dragging, undo records), focus, pointer enter and leave
// tracking and the common mouse and keyboard messages.
//
// Rules kept here:
// - the operation table is the object's, then the 25 operations added here
//   in their fixed order (draw ... geteffectiverect); classes override,
//   never reorder;
// - only one control at a time is tracked under the pointer
//   (Kymousecontrol), moved, resized or grabbed (Kymoveoffset,
//   Kyresizeaspect); a control forgets itself there when it closes for the
//   last time and when it is destroyed;
// - the base's defaults are the least behaviour: a class that has per-card
//   data, scrollbars, flips or a clone overrides them; the base's clone
//   refuses and says so on standard error;
// - a resize never leaves a width or height below Kyminimumsize.
//
// The selection and undo lists, the tooltip window and drag and drop are
// the object layer's own; the field and scrollbar classes above it are
// reached through the seams of objects/control_classes.h.
//
// Main thread only.
#ifndef KY_OBJECTS_CONTROL_H
#define KY_OBJECTS_CONTROL_H

#include <cstdint>

#include "core/screen_types.h"
#include "graphics/native_theme.h"
#include "objects/object.h"
#include "script/global_settings.h"

struct KyDrawContext;
struct KyBitmapEffects;
struct KyUndoRecord;
struct KyGfxAffineTransform;
class KyCardData;

// State word bits the control base reads and writes.
enum : uint32_t {
  kKyControlStateCreating = 0x4,
  kKyControlStateSelected = 0x8,
  kKyControlStateFocused = 0x10,
  kKyControlStatePressed = 0x20,
  kKyControlStateMoving = 0x80,
  kKyControlStateSizeLeft = 0x100,
  kKyControlStateSizeRight = 0x200,
  kKyControlStateSizeTop = 0x400,
  kKyControlStateSizeBottom = 0x800,
  kKyControlStateSizing = 0xF00,
  kKyControlStateHScrollbarPressed = 0x4000,
  kKyControlStateVScrollbarPressed = 0x8000,
  kKyControlStateDragLeft = 0x10000,  // cleared with the drop caret
  kKyControlStateDropCaret = 0x100000,
  kKyControlStateKeepLayer = 0x20000000,  // the first open keeps the layer
  kKyControlStateGrabbed = 0x40000000,
  kKyControlStateMenuOpen = 0x80000000,
  // What survives the first open: internal, bit 1, selected, keep layer.
  kKyControlStateKeptOnOpen = 0x2000000B,
};

// The flags word bits of the own scrollbars of fields and groups.
enum : uint32_t {
  kKyControlFlagHScrollbar = 0x400000,
  kKyControlFlagVScrollbar = 0x800000,
};

// Requested layer modes and the effective kinds the compositor computes.
enum KyLayerMode : uint8_t {
  kKyLayerModeStatic = 0,
  kKyLayerModeDynamic = 1,
  kKyLayerModeScrolling = 2,
  kKyLayerModeContainer = 3,  // effective kind only
};

// Object tools and the other tools the control base tells apart.
enum : uint32_t {
  kKyToolButton = 4,
  kKyToolField = 8,
  kKyToolGraphic = 9,
  kKyToolImage = 11,
  kKyToolScrollbar = 21,
  kKyToolPlayer = 22,
};

// lookAndFeel.
enum : uint16_t {
  kKyLookMotif = 2,
  kKyLookMacintosh = 4,
  kKyLookWindows95 = 5,
};

// Modifier bits of Kymodifierstate.
enum : uint32_t {
  kKyModifierStateShift = 0x1,
  kKyModifierStateControl = 0x4,
  kKyModifierStateAlt = 0x8,
};

// Arrow directions of drawarrow.
enum : uint32_t {
  kKyArrowUp = 0,
  kKyArrowDown = 1,
  kKyArrowLeft = 2,
  kKyArrowRight = 3,
};

// attach's placements.
enum : uint32_t {
  kKyPlacementAsIs = 0,
  kKyPlacementCentre = 3,      // centred on the card when never placed
  kKyPlacementDuplicate = 11,  // Kyduplicateoffset right of and below
};

// Execution errors of controls.
enum : uint16_t {
  kKyErrorControlBadHScroll = 202,  // scrollbarWidth
  kKyErrorControlCantDelete = 347,
  kKyErrorControlBadMargins = 351,
  kKyErrorControlNotBoolean = 352,
  kKyErrorControlBadLayerMode = 743,
};

class KyControl : public KyObject {
 public:
  KyControl();
  // The clone and template paths: see the rules in control.cpp.
  KyControl(const KyControl &p_source);
  ~KyControl() override;

  // The object operations the control base gives a meaning of its own.
  int save(KyStream *p_stream, bool p_no_id, bool p_want_extended) override;
  uint32_t open() override;
  uint32_t close() override;
  void focusin() override;
  void focusout() override;
  bool keydown(const char *p_text, uint32_t p_keysym) override;
  bool mousemove(int16_t p_x, int16_t p_y) override;
  void mouseleave() override;
  bool mousedoubledown(uint16_t p_button) override;
  bool mousedoubleup(uint16_t p_button) override;
  void timer(KyName *p_message, KyParameter *p_parameters) override;
  int16_t gettransientmargin() override;
  KyExecStatus getprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &r_value, bool p_effective) override;
  KyExecStatus getarrayprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &r_value, KyName *p_key,
                            bool p_effective) override;
  KyExecStatus setprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &p_value, bool p_effective) override;
  KyExecStatus setarrayprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &p_value, KyName *p_key,
                            bool p_effective) override;
  void select() override;
  void deselect() override;
  bool deleteobject() override;
  void paste() override;
  void undo(KyUndoRecord *p_record) override;

  // The operations the control base adds, in their fixed order.
  // Every control class draws itself; the base draws nothing.
  virtual void draw(KyDrawContext *p_context, const KyRectangle &p_dirty, bool p_isolated, bool p_sprite);
  virtual bool containsfocus(KyObject *p_object);
  // A new control, or null (the base refuses, on standard error).
  virtual KyControl *clone(bool p_attach, uint32_t p_placement, bool p_invisible);
  // The counter counts down the controls of the type passed over.
  virtual KyControl *findbynumber(uint32_t p_type, uint16_t &x_counter);
  virtual KyControl *findbyname(uint32_t p_type, KyName *p_name);
  virtual KyControl *findbyid(uint32_t p_type, uint32_t p_id, bool p_alt_id);
  // Answers whether this control is the stop object.
  virtual bool countobjects(uint32_t p_type, KyControl *p_stop, uint16_t &x_count);
  virtual bool hitrect(const KyRectangle &p_rect);
  virtual void installaccelerators(KyStack *p_stack);
  virtual void removeaccelerators(KyStack *p_stack);
  // Per-card data (buttons and fields in backgrounds).
  virtual KyCardData *getcarddata(uint32_t p_card_id, bool p_create);
  virtual void replacecarddata(uint32_t p_card_id, KyCardData *p_record);
  virtual void compactcarddata();
  virtual void resetcarddata(KyCard *p_card);
  virtual KyExecStatus hscroll(int32_t p_delta, bool p_redraw);
  virtual KyExecStatus vscroll(int32_t p_delta, bool p_redraw);
  virtual void readscrollbars();
  virtual void setscrollbarrects();
  virtual void resetscrollbars(bool p_redraw);
  virtual void fliphorizontal();
  virtual void flipvertical();
  virtual void getwidgetinfo(KyWidgetInfo &r_info);
  virtual void forgetscrollbar(KyControl *p_scrollbar);
  virtual KyObject *hittest(int16_t p_x, int16_t p_y);
  virtual void geteffectiverect(KyRectangle &r_rect);

  // Common operations of the control classes.
  // Adds a new, cloned or pasted control to its parent.
  void attach(uint32_t p_placement, bool p_invisible);
  // "new" with the type name (newButton, newField ...); a group then also
  // sends "newBackground".
  void sendnewmessage();
  // The common mouse-down under the object tools.
  void mousedownselect(bool p_start_move_or_resize);
  void endmoveresize(bool p_send, bool p_release);
  void sendmouseup(uint16_t p_button);
  void startgrab();
  void createwithtool(int16_t p_x, int16_t p_y);
  void enter();
  void leave();

  // Drawing.
  void redraw(KyDrawContext *p_context, const KyRectangle &p_dirty);
  void drawselection(KyDrawContext *p_context);
  // Opens the layer a control draws into when not drawn isolated: its ink
  // and opacity (unless it is a sprite, whose layer has them), then a plain
  // layer or one with its bitmap effects over p_effects_area. False when
  // the layer could not begin: nothing is drawn.
  bool beginlayer(KyDrawContext *p_context, bool p_sprite, const KyRectangle &p_effects_area);
  // With showBorder, the border around the rectangle: raised when threeD,
  // else flat, at the border width.
  void drawshownborder(KyDrawContext *p_context);
  void drawfocusborder(KyDrawContext *p_context, const KyRectangle &p_dirty);
  void drawarrow(KyDrawContext *p_context, int16_t p_x, int16_t p_y, uint16_t p_size, uint32_t p_direction,
                 bool p_boxed, bool p_pressed);

  // Selection handles: 0 top left ... 7 bottom right, row by row without
  // the centre.
  void gethandlerects(KyRectangle r_rects[8]);
  // The resize bits of the handle under the last pointer position (0 none),
  // fixing Kymoveoffset.
  uint32_t sizehandle();
  void resizewithmouse(int16_t p_x, int16_t p_y);

  // The own scrollbars of fields and groups (scrollbar controls); either
  // may be null.
  bool scrollbarmousedown(uint16_t p_button, KyControl *p_hscrollbar, KyControl *p_vscrollbar);
  bool scrollbarmouseup(uint16_t p_button, KyControl *p_hscrollbar, KyControl *p_vscrollbar);
  bool scrollbarmousedoubledown(uint16_t p_button, KyControl *p_hscrollbar, KyControl *p_vscrollbar);
  bool scrollbarmousedoubleup(uint16_t p_button, KyControl *p_hscrollbar, KyControl *p_vscrollbar);
  bool scrollbarmousemove(int16_t p_x, int16_t p_y, KyControl *p_hscrollbar, KyControl *p_vscrollbar);
  // hScroll, vScroll, hScrollbar, vScrollbar and scrollbarWidth of fields
  // and groups. r_changed tells the caller that its layout changed.
  KyExecStatus setscrollprop(KyPropertyCode p_which, KyEvalContext &p_value, int32_t p_hoffset, int32_t p_voffset,
                             uint16_t &x_scrollbar_width, KyControl *&x_hscrollbar, KyControl *&x_vscrollbar,
                             bool &r_changed);

  KyBitmapEffects *getbitmapeffects() const { return m_bitmap_effects; }
  // The slot the record reader fills.
  KyBitmapEffects **getbitmapeffectsslot() { return &m_bitmap_effects; }
  // Takes ownership; the previous effects are the caller's.
  void setbitmapeffects(KyBitmapEffects *p_effects) { m_bitmap_effects = p_effects; }
  bool islocationunlocked() const { return !getflag(kKyObjectFlagLockLocation); }

  // Margins, pointer position and the compositor fields.
  int16_t getleftmargin() const { return m_left_margin; }
  int16_t getrightmargin() const { return m_right_margin; }
  int16_t gettopmargin() const { return m_top_margin; }
  int16_t getbottommargin() const { return m_bottom_margin; }
  int16_t getmousex() const { return m_mouse_x; }
  int16_t getmousey() const { return m_mouse_y; }
  void setmouseposition(int16_t p_x, int16_t p_y) {
    m_mouse_x = p_x;
    m_mouse_y = p_y;
  }
  uint32_t getlayerid() const { return m_layer_id; }
  void setlayerid(uint32_t p_id) { m_layer_id = p_id; }
  bool getlayerattrsdirty() const { return m_layer_attrs_dirty != 0; }
  void setlayerattrsdirty() { m_layer_attrs_dirty = 1; }
  uint8_t getlayermode() const { return m_layer_mode; }
  // A requested mode read from a record (low 3 bits); the compositor
  // attributes are worked out again.
  void setlayermode(uint8_t p_mode);
  uint8_t geteffectivelayerkind() const { return m_layer_kind; }
  uint8_t getlayerflags() const { return m_layer_flags; }
  void setlayerkind(uint8_t p_kind, uint8_t p_flags) {
    m_layer_kind = p_kind & 7;
    m_layer_flags = p_flags;
  }

  // The compositor and the stack's dirty region.
  // Forgets the compositor layer and flags the attributes.
  void resetlayerattrs();
  // The effective kind; with p_commit the computed kind and flags are
  // stored and the flag cleared.
  uint8_t computelayerattrs(bool p_commit);
  // Redraw requests: a change of appearance or geometry adds the areas it
  // touched to the stack's dirty region, clipped by the enclosing groups.
  // A control that is closed, or neither a sprite nor shown (visible, or
  // showInvisibles on), requests nothing.
  void invalidateall();
  void invalidaterect(const KyRectangle &p_rect);
  // The rectangle was already changed from p_old_rect; with p_force the
  // area is redrawn even where it did not move.
  void invalidatemoved(const KyRectangle &p_old_rect, bool p_force);
  void setrectandinvalidate(const KyRectangle &p_rect, bool p_force);
  void invalidatewithmargin(int16_t p_old_margin);
  void invalidateeffectivechanged(const KyRectangle &p_old_effective);
  // Visibility changed; p_old_effective is the area it had.
  void invalidateappearance(const KyRectangle &p_old_effective);
  void invalidatescrolled();
  void scrolllayercontent(int32_t p_dx, int32_t p_dy);
  // The shared steps: the old area against the new one, and an area of
  // the control passed up through its groups (a scrolling group takes it
  // over) to the stack.
  void invalidaterectchange(const KyRectangle &p_old, bool p_force, bool p_dirty);
  void invalidatethroughparents(const KyRectangle &p_rect, bool p_dirty);
  void invalidatescrolling(const KyRectangle &p_rect, bool p_dirty);
  // A scrolling group's content rectangle, with its own rectangle when
  // opaque; the effective rectangle of anything else.
  KyRectangle getscrollinglayerrect();
  // Visible (through its groups) or showInvisibles on.
  bool isshown();
  // Open, and a sprite or shown: only then are requests made.
  bool isaffected();
  // A group the compositor scrolls as one layer.
  bool isscrollingkind();

 protected:
  // The stack's effective tool for this control (browse without a stack).
  uint32_t gettool();
  // The card the control is on, through its groups; null when none.
  KyObject *getowningcard();
  // The control's layer among its card's controls (1 bottom); 0 when none.
  uint16_t getlayer();
  bool sendidlemessage(uint8_t p_bit, KyName *p_message);

  int16_t m_mouse_x;
  int16_t m_mouse_y;
  int16_t m_left_margin;
  int16_t m_right_margin;
  int16_t m_top_margin;
  int16_t m_bottom_margin;
  KyBitmapEffects *m_bitmap_effects;
  uint32_t m_layer_id;
  uint8_t m_layer_attrs_dirty : 1;
  uint8_t m_layer_mode : 3;
  uint8_t m_layer_kind : 3;
  uint8_t m_layer_flags;

 private:
  // The look-and-feel's bevelled arrow that drawarrow draws first.
  void drawbevelledarrow(KyDrawContext *p_context, const KyRectangle &p_square, uint32_t p_direction,
                         bool p_pressed);
};

// Engine-wide values of pointer-tool editing.
extern KyControl *Kymousecontrol;
extern KyPoint Kymoveoffset;
extern double Kyresizeaspect;
enum : int16_t {
  Kyhandlesize = 8,
  Kyminimumsize = 8,
  Kyduplicateoffset = 32,
  Kydefaultmargin = 4,
  Kyfocusborderwidth = 2,
};

// Input and global-property state the control base reads; kept here until
// the event layer and the global properties have homes for them.
extern uint32_t Kymodifierstate;
extern uint16_t Kybuttonstate;
// Drag and drop: the field showing the drop caret (Kydragaction,
// script/global_settings.h, is the action).
extern KyObject *Kydropfield;
// The byte index of Kydropfield's text where the drop goes.
extern uint32_t Kydropindex;
// A scripted drag is moving the mouse: selection handles are not drawn.
extern bool Kyscriptdragging;



// Clears the undo list, unless Kykeepundos holds it: a field edit that
// makes its own undo record sets it (with a scoped guard) around the text
// change it makes, so the change does not clear the list first.
extern bool Kykeepundos;
void KyControlUndoClear();

// The largest integer rectangle inside the bounding box of the rectangle
// mapped through the transform (origin rounded up, far edges down).
KyRectangle KyRectangleTransformInner(const KyRectangle &p_rect, const KyGfxAffineTransform &p_transform);

#endif
