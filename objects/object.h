// KyObject: the base of every scriptable object (the dispatcher, stacks,
// cards, controls, clips and the holder of styled text outside a field).
//
// Every object is also a list node, so it lives in the ring of its owner
// (the cards of a stack, the controls of a stack, the children of a group).
// The base keeps what all objects share: identity (id, name, parent), the
// flags and state words, the rectangle, colours and patterns by slot, the
// text attributes and font record, the script with its parsed handler list,
// the tooltip, the behavior use, the weak handle and the open count.
//
// Rules kept here:
// - the virtual operations form one table whose order is fixed: the two of
//   the list node (destroy, forgetobject), then gettype ... imagechanged.
//   Classes override them, never reorder them;
// - an object gets its id on its first open when it has none; the first open
//   maps the font, the colours' pixels and the pattern images, the last
//   close releases them again;
// - the weak handle outlives the object: destruction clears its object
//   pointer, the last release frees it;
// - a handler list that holds script-local variables survives the last
//   close, so the locals keep their values; one without them is dropped
//   (while Kyfreescripts is set) and parsed again on the next message.
//
// Main thread, script fiber only (the stack's id cache has a lock of its
// own, objects/id_cache.h).
#ifndef KY_OBJECTS_OBJECT_H
#define KY_OBJECTS_OBJECT_H

#include <cstdint>
#include <memory>

#include "core/list_node.h"
#include "core/ring.h"
#include "core/memory.h"
#include "core/screen_types.h"
#include "core/string_slice.h"
#include "script/exec_status.h"
#include "script/handler.h"
#include "script/keyword_codes.h"
#include "script/global_settings.h"

struct KyName;
struct KyStream;
struct KyFont;
struct KyGfxPattern;
struct KyBitmap;
struct KyUndoRecord;
struct KyDrawContext;
class KyEvalContext;
class KyParameter;
class KyHandlerList;
class KyObjectInputStream;
class KyObjectOutputStream;
class KyParentScript;
class KyParentScriptUse;
class KyCustomPropertySet;
class KyObjectVisitor;
class KyObjectHandle;
class KyDispatcher;
class KyStack;
class KyCard;
class KyControl;
class KyImage;
class KyParagraph;
class KyBlock;

// The codes gettype answers. A type above 46 is a group or a control; above
// 48 a specific control class.
enum KyObjectType : uint32_t {
  kKyObjectTypeObject = 0,
  kKyObjectTypeStack = 41,
  kKyObjectTypeAudioClip = 42,
  kKyObjectTypeVideoClip = 43,
  kKyObjectTypeBackground = 44,
  kKyObjectTypeCard = 45,
  kKyObjectTypeGroup = 47,
  kKyObjectTypeControl = 48,  // any control
  kKyObjectTypeButton = 49,
  kKyObjectTypeScrollbar = 51,
  kKyObjectTypePlayer = 52,
  kKyObjectTypeImage = 53,
  kKyObjectTypeGraphic = 54,
  kKyObjectTypeEPS = 55,
  kKyObjectTypeMagnifier = 56,
  kKyObjectTypeColorPalette = 57,
  kKyObjectTypeField = 58,
};

// The flags word: persistent, stored in the common record. Classes use the
// bits not listed for their own properties.
enum : uint32_t {
  kKyObjectFlagTextAttributes = 0x8,  // the record holds the text attributes
  kKyObjectFlagScript = 0x10,         // kept in step with the script text
  kKyObjectFlagShowBorder = 0x20,
  kKyObjectFlagOpaque = 0x40,
  kKyObjectFlagShadow = 0x80,
  kKyObjectFlagThreeD = 0x100,
  kKyObjectFlagVisible = 0x800,
  kKyObjectFlagDisabled = 0x1000,
  kKyObjectFlagTraversalOn = 0x2000,
  kKyObjectFlagLockLocation = 0x8000000,
  // showBorder, opaque, threeD and visible.
  kKyObjectFlagsDefault = 0x960,
};

// The state word: run-time only.
enum : uint32_t {
  kKyObjectStateInternal = 0x1,  // script messages are never sent to it
  kKyObjectStateSelected = 0x8,
  kKyObjectStateFocused = 0x10,
  kKyObjectStateMouseDown = 0x20,
  kKyObjectStateMoveResize = 0xF80,  // moving or resizing with the pointer tool
  kKyObjectStateMenuShowing = 0x80000000,
};

// What the parsed script handles, so that frequent messages go only to
// objects that can take them.
enum : uint8_t {
  kKyScriptBitIdle = 0x1,
  kKyScriptBitMouseWithin = 0x2,
  kKyScriptBitMouseStillDown = 0x4,
  kKyScriptBitParseFailed = 0x8,
  kKyScriptBitOpenControl = 0x10,
  kKyScriptBitPreOpenControl = 0x20,
  kKyScriptBitResizeControl = 0x40,
  kKyScriptBitCloseControl = 0x80,
};

enum : uint8_t {
  kKyDisplayBitCantSelect = 0x1,
  kKyDisplayBitReserved = 0x2,  // never set by this runtime
  kKyDisplayBitNoFocusBorder = 0x4,
};

// Which text attributes the object sets itself.
enum : uint8_t {
  kKyTextAttributeFont = 0x1,
  kKyTextAttributeStyle = 0x2,
  kKyTextAttributeSize = 0x4,
  kKyTextAttributesOwn = 0x7,
  kKyTextAttributeUnicodeFont = 0x40,
  kKyTextAttributeUnicodeRecorded = 0x80,  // in the stack's font table
};

enum : uint8_t {
  kKyRecordBitInIdCache = 0x80,
};

enum : uint8_t {
  kKyObjectBitScriptFlag = 0x1,
  kKyObjectBitBehaviorSource = 0x2,
};

// Object defaults besides the flags.
enum : uint8_t {
  kKyObjectDefaultBorderWidth = 2,
  kKyObjectDefaultShadowOffset = 4,
  kKyObjectDefaultInk = 3,  // srcCopy
  kKyObjectDefaultOpacity = 100,
};

// alignrect's placements.
enum : uint32_t {
  kKyAlignLeftOf = 1,
  kKyAlignLeftEdges = 2,
  kKyAlignCentreHorizontally = 3,
  kKyAlignRightEdges = 4,
  kKyAlignRightOf = 5,
  kKyAlignAbove = 6,
  kKyAlignTopEdges = 7,
  kKyAlignCentreVertically = 8,
  kKyAlignBottomEdges = 9,
  kKyAlignBelow = 10,
};

// The object's own textFont, textStyle and textSize; valid per the text
// attribute bits.
struct KyObjectTextAttributes {
  KyName *font_name;
  uint16_t style;
  uint16_t size;
};

// A pattern entry: the id, and its shared image while the object is open.
struct KyObjectPattern {
  uint32_t id;
  KyGfxPattern *image;
};

// Colour and pattern slots: colour bit n and pattern bit 8 + n of the
// colour-pattern bits.
enum : uint16_t {
  kKyColorSlotFore = 0,
  kKyColorSlotBack = 1,
  kKyColorSlotHilite = 2,
  kKyColorSlotBorder = 3,
  kKyColorSlotTop = 4,
  kKyColorSlotBottom = 5,
  kKyColorSlotShadow = 6,
  kKyColorSlotFocus = 7,
  kKyColorSlotCount = 8,
};

// The effective colour or pattern of a slot. A pattern without an image
// (its object is closed) fills nothing.
struct KyObjectPaint {
  bool is_pattern;
  KyColor color;
  KyGfxPattern *pattern;
  int16_t origin_x;
  int16_t origin_y;
};

// draw3d's bevel types: 2 and 3 draw it pressed.
enum : uint32_t {
  kKyBevelRaised = 0,
  kKyBevelSunken = 1,
  kKyBevelRaisedHilited = 2,
  kKyBevelSunkenHilited = 3,
};

// The change-notification bits.
enum : uint8_t {
  kKyObjectChangeObserved = 0x1,
  kKyObjectChangeChanged = 0x2,
};

// What lockshape fills in: the hit shape of an object.
enum KyObjectShapeKind : uint32_t {
  kKyObjectShapeEmpty = 0,
  kKyObjectShapeBounds = 1,  // a rectangle (stacks)
  kKyObjectShapeMask = 2,    // the alpha of a bitmap, at an origin and a scale
  kKyObjectShapeRectangle = 3,
};
struct KyObjectShape {
  KyObjectShapeKind kind;
  KyRectangle rectangle;  // bounds and rectangle kinds
  KyBitmap *mask;
  KyPoint origin;
  float scale;
};

// Visiting styles: 1 an object before its children, 0 after them.
enum : uint32_t {
  kKyVisitStyleChildrenFirst = 0,
  kKyVisitStyleObjectFirst = 1,
};

class KyObject : public KyListNode {
 public:
  KyObject();
  // An object like p_source, in no ring, without id, handlers, handle or
  // font; it gets its id on its first open.
  KyObject(const KyObject &p_source);
  KyObject &operator=(const KyObject &) = delete;

  // The operation table, in its fixed order. destroy is the destructor and
  // forgetobject comes from the list node.
  ~KyObject() override;
  virtual uint32_t gettype();
  virtual const char *gettypename();
  // Answers the visitor's answer: false ends the walk.
  virtual bool visit(uint32_t p_style, uint32_t p_part, KyObjectVisitor *p_visitor);
  // Stream statuses (0 done, 2 error, 3 end).
  virtual int save(KyStream *p_stream, bool p_no_id, bool p_want_extended);
  virtual int saveextended(KyObjectOutputStream &p_stream, bool p_no_id);
  virtual int load(KyStream *p_stream, const char *p_version);
  virtual int loadextended(KyObjectInputStream &p_stream, const char *p_version, uint32_t p_length);
  // Answers the count before.
  virtual uint32_t open();
  // Answers the count left.
  virtual uint32_t close();
  virtual void focusin();
  virtual bool focusnext();
  virtual bool focusprev();
  virtual void focusout();
  virtual bool keydown(const char *p_text, uint32_t p_keysym);
  virtual bool keyup(const char *p_text, uint32_t p_keysym);
  virtual bool mousemove(int16_t p_x, int16_t p_y);
  virtual void mousefocuschild(KyControl *p_child);
  virtual void mouseleave();
  virtual void dragstart();
  // A click with the help tool: "help", then the tool in force before it.
  void sendhelp();
  virtual bool mousedown(uint16_t p_button);
  // p_released is false when the drag command ends a press.
  virtual bool mouseup(uint16_t p_button, bool p_released);
  virtual bool mousedoubledown(uint16_t p_button);
  virtual bool mousedoubleup(uint16_t p_button);
  // Delivers a timed message; takes neither the name nor the parameters.
  virtual void timer(KyName *p_message, KyParameter *p_parameters);
  // Extra pixels drawing may spill around the rectangle.
  virtual int16_t gettransientmargin();
  virtual void setrect(const KyRectangle &p_rect);
  // Property access: 1 done, 0 error (an execution error was added).
  virtual KyExecStatus getprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &r_value,
                               bool p_effective);
  virtual KyExecStatus getarrayprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &r_value,
                                    KyName *p_key, bool p_effective);
  virtual KyExecStatus setprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &p_value,
                               bool p_effective);
  virtual KyExecStatus setarrayprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &p_value,
                                    KyName *p_key, bool p_effective);
  virtual void select();
  virtual void deselect();
  // Takes the object out of its owner; destruction comes later.
  virtual bool deleteobject();
  virtual void paste();
  virtual void undo(KyUndoRecord *p_record);
  virtual void freeundo(KyUndoRecord *p_record);
  virtual KyStack *getstack();
  // The object's part of the message path and the rest of the path above it
  // (p_pass_from null: do not pass on).
  virtual KyExecStatus handle(KyHandlerKind p_kind, KyName *p_message, KyParameter *p_parameters,
                              KyObject *p_pass_from);
  virtual void closemenu(bool p_kill, bool p_clear);
  virtual void recompute();
  virtual bool lockshape(KyObjectShape &r_shape);
  virtual void unlockshape(KyObjectShape &x_shape);
  // Answers whether the object's font record changed.
  virtual bool setparentfont(KyFont *p_font);
  virtual KyRectangle getrectangle(bool p_effective);
  virtual void relayercontrol(KyControl *p_control, KyControl *p_before);
  virtual void relayercontrolremove(KyControl *p_control);
  virtual void relayercontrolinsert(KyControl *p_control, KyControl *p_before);
  virtual bool resolveparentscript();
  virtual bool imagechanged(KyImage *p_image, bool p_deleting);

  // Identity.
  uint32_t getid() const { return m_id; }
  // Stores the id field alone (loading, the stack's id counter).
  void setidfield(uint32_t p_id) { m_id = p_id; }
  // Changes the id as the id property does: checks, id cache, "idChanged".
  bool setid(uint32_t p_new_id);
  KyObject *getparent() const { return m_parent; }
  void setparent(KyObject *p_parent) { m_parent = p_parent; }
  KyName *getname() const { return m_name; }
  // Caseless (keys compared).
  bool hasname(KyName *p_name) const;
  // The old name is released. The name is retained; a text is interned,
  // and false (name unchanged) means out of memory.
  void setname(KyName *p_name);
  bool setname(const char *p_name);
  bool setname(const KyStringSlice &p_name);

  // Words and bytes.
  uint32_t getflags() const { return m_flags; }
  bool getflag(uint32_t p_mask) const { return (m_flags & p_mask) != 0; }
  void setflag(bool p_on, uint32_t p_mask);
  uint32_t getstate() const { return m_state; }
  bool getstate(uint32_t p_mask) const { return (m_state & p_mask) != 0; }
  void setstate(bool p_on, uint32_t p_mask);
  uint8_t getdisplaybits() const { return m_display_bits; }
  void setdisplayflag(bool p_on, uint8_t p_mask);
  // Off makes the object internal: script messages never reach it.
  void allowmessages(bool p_on);
  uint8_t getscriptbits() const { return m_script_bits; }
  void setscriptbits(uint8_t p_bits) { m_script_bits = p_bits; }
  uint8_t gettextattributebits() const { return m_text_attribute_bits; }
  uint8_t getobjectbits() const { return m_object_bits; }
  void setobjectbit(bool p_on, uint8_t p_mask);
  // The in-cache bit; read and written only under the stack's id-cache lock.
  bool isinidcache() const { return (m_record_bits & kKyRecordBitInIdCache) != 0; }
  void setinidcache(bool p_in);

  // Geometry.
  KyRectangle &getrect() { return m_rect; }
  const KyRectangle &getrect() const { return m_rect; }
  void alignrect(const KyRectangle &p_reference, uint32_t p_horizontal, uint32_t p_vertical);
  // Lets an enclosing group refit itself to its children; answers whether
  // it changed.
  bool resizeparent();

  // Appearance values.
  uint8_t getborderwidth() const { return m_border_width; }
  void setborderwidth(uint8_t p_width) { m_border_width = p_width; }
  int8_t getshadowoffset() const { return m_shadow_offset; }
  void setshadowoffset(int8_t p_offset) { m_shadow_offset = p_offset; }
  uint8_t getink() const { return m_ink; }
  void setink(uint8_t p_ink) { m_ink = p_ink; }
  uint8_t getopacity() const { return m_opacity; }
  void setopacity(uint8_t p_opacity) { m_opacity = p_opacity; }
  uint16_t getaltid() const { return m_alt_id; }
  void setaltid(uint16_t p_alt_id) { m_alt_id = p_alt_id; }
  uint16_t gettextheight() const { return m_text_height; }
  uint16_t getcolorpatternbits() const { return m_color_pattern_bits; }
  uint16_t getcolorcount() const { return m_color_count; }
  const KyColor *getcolors() const { return m_colors.get(); }
  char *const *getcolornames() const { return m_color_names.get(); }
  uint16_t getpatterncount() const { return m_pattern_count; }
  const KyObjectPattern *getpatterns() const { return m_patterns.get(); }
  const KyObjectTextAttributes *gettextattributes() const { return m_text_attributes; }
  // Sets (or with null / 0 clears) own text attributes; false when out of
  // memory.
  bool setfontattrs(const char *p_font_name, uint16_t p_size, uint16_t p_style);
  void clearfontattrs();
  KyFont *getfont() const { return m_font; }

  // Colours, patterns and text attributes by slot, inherited from the
  // parents (objects/object_colors.cpp). Slots: kKyColorSlot...
  // Whether the slot is set, and its entry's index.
  bool getcolorindex(uint16_t p_slot, uint16_t &r_index) const;
  bool getpatternindex(uint16_t p_slot, uint16_t &r_index) const;
  // Empty text removes the slot's colour; a bad one adds kKyErrorObjectBadColor and
  // leaves the object unchanged.
  bool setcolor(uint16_t p_slot, const KyStringSlice &p_text);
  // One colour a line for slots 0-7; kKyErrorObjectBadColors.
  bool setcolors(const KyStringSlice &p_text);
  // An unsigned image id (below 136 gets 136 added); kKyErrorObjectBadPattern.
  bool setpattern(uint16_t p_slot, const KyStringSlice &p_text);
  bool setpatterns(const KyStringSlice &p_text);
  // The entry bookkeeping: add answers the index of the (new or existing)
  // entry, false when out of memory; remove drops the entry if there is one.
  bool addcolor(uint16_t p_slot, uint16_t &r_index);
  void removecolor(uint16_t p_slot);
  bool addpattern(uint16_t p_slot, uint16_t &r_index);
  void removepattern(uint16_t p_slot);
  // The effective colour or pattern of a slot; the context gives the look's
  // black, white, gray and face colours (null: the built-in ones).
  void getcolorpattern(KyDrawContext *p_context, uint16_t p_slot, bool p_inverted, bool p_opaque_check,
                       KyObjectPaint &r_paint);
  uint32_t getcolorpixel(uint16_t p_slot);
  // Makes the slot's effective colour or pattern the context's fill.
  void setforeground(KyDrawContext *p_context, uint16_t p_slot, bool p_hilited, bool p_opaque_check);
  // Whether the object or a parent below the dispatcher sets the slot (a
  // colour or a pattern).
  bool inheritscolor(uint16_t p_slot) const;
  // The slot's colour where an object sets it, else the look's own one.
  void setlookforeground(KyDrawContext *p_context, uint16_t p_slot, const KyColor &p_look);
  // The effective text attributes; the font name is null when no object on
  // the way sets one.
  void gettextattrs(KyName *&r_font_name, uint16_t &r_size, uint16_t &r_style);
  uint16_t gettextstyle();
  KyName *gettextfont();
  uint16_t gettextsize();
  // The explicit text height, else the effective size x 4 / 3 (gettextheight
  // is the explicit field alone).
  uint16_t geteffectivetextheight();
  // The line height text of a size gets when no textHeight is set.
  static uint16_t textheightforsize(uint32_t p_size) { return static_cast<uint16_t>(p_size * 4 / 3); }
  // Mask kKyTextAttribute...: which of name, style and size change; 0 drops
  // every own attribute. False when out of memory.
  bool changefontattrs(uint8_t p_mask, const char *p_font_name, uint16_t p_size, uint16_t p_style);
  bool copyfontattrs(const KyObject &p_source);
  bool hasfontattrs() const { return (m_text_attribute_bits & kKyTextAttributesOwn) != 0; }
  bool hastextattrs() const;
  bool haspartialfontattrs() const;
  // {0, -ascent, width, ascent + descent} of the text in the object's font;
  // false (and an empty rectangle) when no font record can be had.
  bool measuretext(const KyStringSlice &p_text, bool p_unicode, KyRectangle &r_bounds);
  // The border primitives every control's drawing uses.
  void drawshadow(KyDrawContext *p_context, const KyRectangle &p_rect, int16_t p_offset);
  void draw3d(KyDrawContext *p_context, const KyRectangle &p_rect, uint32_t p_type, uint16_t p_width);
  void drawborder(KyDrawContext *p_context, const KyRectangle &p_rect, uint16_t p_width);

  // Script. The text may hold NUL bytes (the parse stops at the first);
  // it is always followed by one.
  const char *getscript() const { return m_script.get(); }
  KyStringSlice getscripttext() const;
  // Copies the text (null or empty: no script), keeps the script flag in
  // step and drops the parsed handlers. False when out of memory.
  bool setscript(const char *p_script);
  bool setscript(const KyStringSlice &p_script);
  KyHandlerList *gethandlers() const { return m_handlers.get(); }
  void sethandlers(std::unique_ptr<KyHandlerList> p_handlers);
  uint8_t gethandlerdepth() const { return m_handler_depth; }
  void sethandlerdepth(uint8_t p_depth) { m_handler_depth = p_depth; }
  // Whether the script (parsed if needed) has a handler of that kind and
  // name.
  bool hashandler(KyHandlerKind p_kind, KyName *p_name);

  const char *gettooltip() const { return m_tooltip.get(); }
  // UTF-8, copied; null or empty clears. False when out of memory.
  bool settooltip(const char *p_tooltip);
  KyCustomPropertySet *getcustompropsets() const { return m_custom_property_sets; }
  void setcustompropsets(KyCustomPropertySet *p_sets) { m_custom_property_sets = p_sets; }
  KyParentScriptUse *getparentscriptuse() const { return m_parent_script_use; }
  void setparentscriptuse(KyParentScriptUse *p_use) { m_parent_script_use = p_use; }
  // The behavior table entry of the behavior use, or null.
  KyParentScript *getparentscript() const;
  // Zeroed pattern entries for the record reader (KyMemoryFree), null when
  // out of memory or for none.
  static KyObjectPattern *newpatternarray(uint32_t p_count);

  uint32_t getopencount() const { return m_open_count; }
  bool isopen() const { return m_open_count != 0; }

  // Where the object lives.
  // The card with that id in the object's stack; 0 the stack's current card.
  KyCard *getcard(uint32_t p_id);
  // The window of the object's stack while it is open, else null.
  KyWindow getwindow();
  // The object and every group around it are visible.
  bool isvisible();
  bool isselectable(bool p_self_only);

  // Drawing outside the screen update (objects/object_snapshot.cpp).
  // The object drawn with the snapshot context into a new premultiplied
  // bitmap: a card over its rectangle, anything else over its rectangle
  // grown by its transient margin (and, with effects, by their reach),
  // narrowed to p_area when given, drawn at p_size when given, times the
  // scale. Null for a stack, an empty area or size, or no memory. A closed
  // object is opened for the time of the drawing.
  KyBitmap *snapshot(const KyRectangle *p_area, const KyPoint *p_size, float p_scale, bool p_with_effects);
  // Whether the two objects overlap in root coordinates: threshold 0 by
  // their rectangles, 1-255 by pixels whose alpha is at least it in both;
  // 256 and above never.
  bool intersect(KyObject *p_other, uint32_t p_threshold);

  // Images for icons and patterns, seen from this object; id 0 finds nothing.
  KyObject *resolveimagebyid(uint32_t p_id);
  KyObject *resolveimagebyname(KyName *p_name);

  // The weak handle, with one more reference; null when out of memory.
  KyObjectHandle *gethandle();
  // Queues the object for destruction after the current handler chain.
  void scheduledelete();

  // Sets a property from a text through setprop, with a fresh context.
  KyExecStatus setstringprop(KyPropertyCode p_which, const KyStringSlice &p_text);

  // Makes and drops the font record the object draws text with.
  void mapfont();
  void releasefont();

  // The message path (objects/object_handle.cpp). Sending: the receiver is
  // the target.
  KyExecStatus message(KyName *p_message, KyParameter *p_parameters, bool p_change_default, bool p_send,
                       bool p_even_if_disabled);
  KyExecStatus messagewithstring(KyName *p_message, const KyStringSlice &p_text);
  KyExecStatus messagewithtwostrings(KyName *p_message, const KyStringSlice &p_first,
                                     const KyStringSlice &p_second);
  KyExecStatus messagewiththreestrings(KyName *p_message, const KyStringSlice &p_first,
                                       const KyStringSlice &p_second, const KyStringSlice &p_third);
  KyExecStatus messagewithfourstrings(KyName *p_message, const KyStringSlice &p_first,
                                      const KyStringSlice &p_second, const KyStringSlice &p_third,
                                      const KyStringSlice &p_fourth);
  KyExecStatus messagewithname(KyName *p_message, KyName *p_name);
  KyExecStatus messagewithtwonames(KyName *p_message, KyName *p_first, KyName *p_second);
  KyExecStatus messagewithnumber(KyName *p_message, int32_t p_number);
  KyExecStatus messagewithtwonumbers(KyName *p_message, int32_t p_first, int32_t p_second);
  KyExecStatus messagewiththreenumbers(KyName *p_message, int32_t p_first, int32_t p_second, int32_t p_third);
  KyExecStatus messagewithfournumbers(KyName *p_message, int32_t p_first, int32_t p_second, int32_t p_third,
                                      int32_t p_fourth);
  KyExecStatus conditionalmessage(uint8_t p_mask, KyName *p_message);
  KyExecStatus sendexternal(KyHandlerKind p_kind, KyName *p_message, KyParameter *p_parameters);
  // Handling.
  KyExecStatus handleself(KyHandlerKind p_kind, KyName *p_message, KyParameter *p_parameters);
  KyExecStatus handlebehaviors(KyHandlerKind p_kind, KyName *p_message, KyParameter *p_parameters);
  KyExecStatus runhandler(KyHandler *p_handler, KyParameter *p_parameters);
  KyExecStatus runbehaviorhandler(KyHandler *p_handler, KyParameter *p_parameters, KyParentScriptUse *p_use);
  // The handler of that kind and name (parsing the script if needed), or
  // null.
  KyHandler *findhandler(KyHandlerKind p_kind, KyName *p_name);
  bool parsescript(bool p_report, bool p_force);
  bool handlesmessage(KyName *p_message);
  void notifymessagewatch(KyHandlerKind p_kind, KyName *p_message, bool p_handled);
  void reporterror();
  KyExecStatus doscript(const KyStringSlice &p_text);

  // Menus the object shows (objects/object_menu.cpp): false when another
  // menu is open. The menu's part of a key: true when the open menu took
  // it.
  bool openmenu(KyStack *p_menu);
  bool menukey(const char *p_text, uint32_t p_keysym);

  // Change notification (objects/object_change.cpp): an observed object
  // records that it changed and raises Kynotifypending.
  void setobserved(bool p_observed);
  bool isobserved() const { return (m_change_bits & kKyObjectChangeObserved) != 0; }
  bool haschanged() const { return (m_change_bits & kKyObjectChangeChanged) != 0; }
  void clearchanged() { m_change_bits &= static_cast<uint8_t>(~kKyObjectChangeChanged); }
  void signalchanged();

 protected:
  uint32_t m_id;
  KyObject *m_parent;
  KyName *m_name;
  uint32_t m_flags;
  KyRectangle m_rect;
  // Parallel arrays of m_color_count; each name is a block the array's
  // slot owns.
  KyOwnedBlock<KyColor[]> m_colors;
  KyOwnedBlock<char *[]> m_color_names;
  KyOwnedBlock<KyObjectPattern[]> m_patterns;
  KyOwnedBlock<char> m_script;
  uint32_t m_script_length;
  std::unique_ptr<KyHandlerList> m_handlers;
  KyCustomPropertySet *m_custom_property_sets;
  uint32_t m_state;
  uint16_t m_text_height;
  uint16_t m_color_pattern_bits;
  uint16_t m_color_count;
  uint16_t m_pattern_count;
  uint16_t m_alt_id;
  uint8_t m_script_bits;
  uint8_t m_handler_depth;
  uint8_t m_border_width;
  int8_t m_shadow_offset;
  uint8_t m_ink;
  uint8_t m_display_bits;
  uint8_t m_opacity;
  uint8_t m_text_attribute_bits;
  uint8_t m_record_bits;
  uint8_t m_object_bits;
  KyOwnedBlock<char> m_tooltip;
  KyParentScriptUse *m_parent_script_use;
  KyObjectHandle *m_handle;
  uint32_t m_open_count;
  KyFont *m_font;
  KyObjectTextAttributes *m_text_attributes;
  // Change notification; a copy starts unobserved.
  uint8_t m_change_bits = 0;

 private:
  friend void KyObjectHandleRelease(KyObjectHandle *p_handle);

  // The property groups behind getprop and setprop (object_props.cpp): each
  // answers kKyExecStatusNotHandled for a code outside its group.
  KyExecStatus getgeometryprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &r_value, bool p_effective);
  KyExecStatus getflagprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &r_value, bool p_effective);
  KyExecStatus getidentityprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &r_value, bool p_effective);
  KyExecStatus getlookprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &r_value, bool p_effective);
  KyExecStatus getcolorprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &r_value, bool p_effective);
  KyExecStatus gettextprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &r_value, bool p_effective);
  KyExecStatus getscriptprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &r_value, bool p_effective);
  uint32_t getnumberprop(uint32_t p_part_id);
  KyExecStatus setgeometryprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &p_value, bool p_effective);
  KyExecStatus setflagprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &p_value, bool p_effective);
  KyExecStatus setidentityprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &p_value, bool p_effective);
  KyExecStatus setlookprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &p_value, bool p_effective);
  KyExecStatus setcolorprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &p_value, bool p_effective);
  KyExecStatus settextprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &p_value, bool p_effective);
  KyExecStatus setscriptprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &p_value, bool p_effective);
  KyExecStatus setnameprop(KyEvalContext &p_value);
  KyExecStatus setshadowprop(KyEvalContext &p_value);
  KyExecStatus setblendlevelprop(KyEvalContext &p_value);
  KyExecStatus setscripttext(KyEvalContext &p_value);
  void setvisibleprop(bool p_visible);
  void setselectedprop(bool p_selected);
  // The parts of save and load (object_record.cpp).
  int savescript(KyStream *p_stream, uint8_t p_length_size);
  uint16_t getextrabits(uint32_t p_version, uint8_t &r_ink) const;
  int saveextras(KyStream *p_stream, uint32_t p_version, uint16_t p_extra, uint8_t p_ink);
  int saveextendedblock(KyStream *p_stream, bool p_no_id);
  int loadtextfields(KyStream *p_stream, const char *p_version, bool &r_has_font_index, uint16_t &r_font_index);
  int loadcolorsandpatterns(KyStream *p_stream, uint16_t &r_extra);
  int loadextras(KyStream *p_stream, const char *p_version, uint16_t p_extra);
  int loadextendedblock(KyStream *p_stream, const char *p_version);

  void freecolors();
  void freepatterns();
  void detachhandle();
  void uncachefromstack();
};

// The weak handle: while the object lives it points at it; afterwards at
// nothing, until its last release frees it.
class KyObjectHandle {
 public:
  KyObject *get() const { return m_object; }
  bool exists() const { return m_object != nullptr; }
  KyObjectHandle *retain() {
    m_references++;
    return this;
  }
  uint32_t getreferencecount() const { return m_references; }

 private:
  friend class KyObject;
  friend void KyObjectHandleRelease(KyObjectHandle *p_handle);

  uint32_t m_references;
  KyObject *m_object;
};

// One reference less; at none the living object forgets its handle and the
// handle is freed. Null allowed.
void KyObjectHandleRelease(KyObjectHandle *p_handle);

// Called for each object of a tree; each operation answers true to go on,
// false to stop the walk. The defaults forward to the more general kind:
// the container and control kinds to onobject, group, field and button to
// oncontrol. Objects are passed as objects: each kind's class narrows them.
class KyObjectVisitor {
 public:
  virtual ~KyObjectVisitor();
  virtual bool onobject(KyObject *p_object);
  virtual bool oncontrol(KyObject *p_control);
  virtual bool onstack(KyObject *p_stack);
  virtual bool oncard(KyObject *p_card);
  virtual bool ongroup(KyObject *p_group);
  virtual bool onfield(KyObject *p_field);
  virtual bool onbutton(KyObject *p_button);
  virtual bool onparagraph(KyParagraph *p_paragraph);
  virtual bool onblock(KyBlock *p_block);
  virtual bool onstyledtext(KyObject *p_styled_text);
};

// Engine-wide objects the base reads.
extern KyStack *Kydefaultstack;
extern KyDispatcher *Kydispatcher;
// Objects deleted by scripts, destroyed after the current handler chain;
// the ring owns them.
extern KyRing<KyObject> &Kyobjectstodelete;
// Destroys the objects scripts deleted, once their handlers have finished
// (the end of every event-loop iteration, and shutdown).
void KyObjectsDestroyDeleted();
// Cleared for good once any object's handler depth reaches 255; from then
// on handler lists are never freed on close.
extern bool Kyfreescripts;
// The objects a drag and drop started from and is over.
extern KyObject *Kydragsource;
extern KyObject *Kydragdestination;
// The object that last got "dragStart": the next drag starts from it.
extern KyObject *Kydragstartobject;

// Raised when an observed object changes; whoever observes clears it.
extern bool Kynotifypending;

// The look's default colour records (fore ... shadow slots), copied from the
// screen's default colours when the look needs them.
extern KyColor Kylookcolors[7];
void KyLookColorsRefresh();

#endif
