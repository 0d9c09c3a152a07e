// KyStack: the object a window shows. A stack owns its cards, every control
// placed on them, its audio and video clips and, as a main stack, its
// substacks; its own id field is the id counter of all of them.
//
// Rules kept here:
// - ownership is by ring: cards, controls, clips and substacks each live in
//   one ring of the stack and are deleted with it; a card only refers to the
//   controls it shows;
// - a new stack holds id 1001 and every object it hands an id to takes the
//   next one, so ids are never reused within a stack;
// - the stack's step of the message path ends its own part: its handlers,
//   its plug-ins, then its main stack (a substack) or the dispatcher (a main
//   stack, skipping the first main stack where the build mode says so).
//
// Cards, groups and controls have classes of their own that come later: the
// stack holds them as objects and reaches them only through the object
// operations. Windows, the stack record, properties, drawing and card
// navigation are separate files.
//
// Main thread, script fiber only; the id cache has a lock of its own.
#ifndef KY_OBJECTS_STACK_H
#define KY_OBJECTS_STACK_H

#include <cstdint>
#include <memory>

#include "core/ring.h"
#include "core/screen_types.h"
#include "objects/id_cache.h"
#include "objects/object.h"
#include "objects/stack_view.h"
#include "objects/stack_window_platform.h"
#include "script/global_settings.h"

class KyChunk;
class KyExpression;
class KyExternalHandlerList;
class KyGroup;
struct KySortRecord;
class KyStackSurface;
struct KyGfxContext;
struct KyGfxImage;
struct KyGfxRegion;
struct KyDrawContext;

// Flags word bits of a stack (the rest keep their object meaning).
enum : uint32_t {
  kKyStackFlagStyleMask = 0x7,  // 0 toplevel, 1 modeless, 2 palette, 3 modal, 4 sheet
  kKyStackFlagLinkColors = 0x20,
  kKyStackFlagDefault = 0x40,
  kKyStackFlagCantDelete = 0x4000,
  kKyStackFlagAlwaysBuffer = 0x8000,
  kKyStackFlagCantAbort = 0x10000,
  kKyStackFlagMenuBar = 0x20000,
  kKyStackFlagCantModify = 0x40000,
  kKyStackFlagDynamicPaths = 0x80000,
  kKyStackFlagWindowManagerPlace = 0x100000,
  kKyStackFlagDecorations = 0x200000,
  kKyStackFlagHcAddressing = 0x400000,
  kKyStackFlagHcStack = 0x800000,
  kKyStackFlagResizable = 0x1000000,
  kKyStackFlagTitle = 0x2000000,
  kKyStackFlagStartUpIconic = 0x4000000,
  kKyStackFlagFormatForPrinting = 0x8000000,
  kKyStackFlagDestroyWindow = 0x10000000,
  kKyStackFlagDestroyStack = 0x20000000,
  kKyStackFlagStackFiles = 0x80000000,
  // visible, resizable, destroyStack and bit 6.
  kKyStackFlagsNew = 0x1200840,
};

// State word bits of a stack.
enum : uint32_t {
  kKyStackStatePositioned = 0x2000,
  kKyStackStateOpening = 0x8000,
  kKyStackStateSuspended = 0x10000,
  kKyStackStateMarkedOnly = 0x20000,
  kKyStackStateIconic = 0x40000,
  kKyStackStateClosing = 0x400000,
  kKyStackStateRedrawDeferred = 0x800000,
  kKyStackStateBeingDestroyed = 0x1000000,
  kKyStackStateSyncSuspended = 0x2000000,
  kKyStackStateRecreateWindow = 0x20000000,  // the update pass opens the window again
  kKyStackStateTitleStale = 0x4000000,
  kKyStackStateEditMenus = 0x8000000,
  kKyStackStateOtherCharset = 0x10000000,
  kKyStackStateSyncing = 0x40000000,
};

// The second flags word.
enum : uint32_t {
  kKyStackFlag2IgnoreMouseEvents = 0x20000,
  kKyStackFlag2Blocked = 0x100000,
  kKyStackFlag2ModifiedMark = 0x200000,
  kKyStackFlag2OpenedForSubstacks = 0x400000,
  kKyStackFlag2UnbindBehaviors = 0x800000,
  kKyStackFlag2Fullscreen = 0x1000000,
  kKyStackFlag2NoRecentCards = 0x2000000,
};

// Window modes.
enum : uint32_t {
  kKyStackModeClosed = 0,
  kKyStackModeToplevel = 1,
  kKyStackModeToplevelLocked = 2,
  kKyStackModeModeless = 3,
  kKyStackModePalette = 4,
  kKyStackModeModal = 5,
  kKyStackModeSheet = 6,
  kKyStackModePulldown = 7,
  kKyStackModePopup = 8,
  kKyStackModeOption = 9,
  kKyStackModeCascade = 10,
  kKyStackModeComboBox = 11,
  kKyStackModeIconic = 12,
  kKyStackModeDrawer = 13,
  kKyStackModeTooltip = 14,
  kKyStackModeModalPlaced = 15,
  kKyStackModeCurrent = 16,  // the current mode, or the one the style gives
};

// Tools the stack tells apart.
enum : uint32_t {
  kKyToolBrowse = 1,
  kKyToolHelp = 10,
  kKyToolPointer = 16,
  kKyToolSelect = 24,
};

enum : uint16_t {
  kKyStackDefaultMinSize = 32,
  kKyStackNoSizeLimit = 65535,
  kKyStackDefaultDecorations = 0x21F,
};

// Decoration bits the window code reads.
enum : uint16_t {
  kKyStackDecorationTitle = 0x1,
};

// The cursor kinds a stack's window shows; the screen maps each to a cursor
// of its own (KyCursor with kind system and the kind as its handle).
enum KyStackCursor : uint32_t {
  kKyStackCursorNone = 0,
  kKyStackCursorArrow = 1,
  kKyStackCursorBrush,
  kKyStackCursorBucket,
  kKyStackCursorDropper,
  kKyStackCursorEraser,
  kKyStackCursorHelp,
  kKyStackCursorPencil,
  kKyStackCursorSpray,
  kKyStackCursorCross,
  kKyStackCursorText,
  kKyStackCursorHand,
  kKyStackCursorBusy,
  kKyStackCursorDefault,
};

// Stack-kind bits.
enum : uint8_t {
  kKyStackKindMenu = 0x1,
  kKyStackKindScriptOnly = 0x2,
};

// Execution errors of stacks.
enum : uint16_t {
  kKyErrorCantDeleteStack = 347,
  kKyErrorShowCardsAborted = 488,
};

// How findtext matches: the words anywhere (normal), the whole text, whole
// words, word starts (characters), the text anywhere (string).
enum KyFindMode : uint32_t {
  kKyFindNormal = 1,
  kKyFindWhole = 2,
  kKyFindWords = 3,
  kKyFindChars = 4,
  kKyFindString = 5,
};

// The key of one card for sortcards: the record's key text or number from
// the expression (p_key_store receives a block the caller frees). False
// only when out of memory.
using KyStackSortKeyRule = bool (*)(KyEvalContext &p_settings, KySortRecord &r_record, uint32_t p_type,
                                    KyExpression *p_key, char *&r_key_store);

struct KyStackFileEntry {
  KyOwnedBlock<char> stack_name;
  KyOwnedBlock<char> file_path;
};

struct KyStackLinkColor {
  KyColor color;
  KyOwnedBlock<char> name;
};
struct KyStackLinkColors {
  KyStackLinkColor link;
  KyStackLinkColor hilite;
  KyStackLinkColor visited;
  bool underline;
};

class KyStack : public KyObject {
 public:
  KyStack();
  // A stack like p_source: see the rules in stack.cpp.
  KyStack(const KyStack &p_source);
  ~KyStack() override;
  // Whether a copy would be whole: cards, controls and clips are copied by
  // their own classes, which come later, so a source holding any cannot be
  // copied yet.
  static bool cancopy(const KyStack &p_source);

  // The object operations the stack gives a meaning of its own.
  uint32_t gettype() override;
  const char *gettypename() override;
  bool visit(uint32_t p_style, uint32_t p_part, KyObjectVisitor *p_visitor) override;
  void focusin() override;
  bool focusnext() override;
  bool focusprev() override;
  void focusout() override;
  bool keydown(const char *p_text, uint32_t p_keysym) override;
  bool keyup(const char *p_text, uint32_t p_keysym) override;
  bool mousemove(int16_t p_x, int16_t p_y) override;
  void mousefocuschild(KyControl *p_child) override;
  void mouseleave() override;
  void dragstart() override;
  bool mousedown(uint16_t p_button) override;
  bool mouseup(uint16_t p_button, bool p_released) override;
  bool mousedoubledown(uint16_t p_button) override;
  bool mousedoubleup(uint16_t p_button) override;
  void timer(KyName *p_message, KyParameter *p_parameters) override;
  bool deleteobject() override;
  void paste() override;
  KyStack *getstack() override;
  KyExecStatus handle(KyHandlerKind p_kind, KyName *p_message, KyParameter *p_parameters,
                      KyObject *p_pass_from) override;
  void recompute() override;
  bool lockshape(KyObjectShape &r_shape) override;
  void unlockshape(KyObjectShape &x_shape) override;
  bool setparentfont(KyFont *p_font) override;
  KyRectangle getrectangle(bool p_effective) override;

  // The stack's own operations.
  virtual bool draw(KyDrawContext *p_context, const KyRectangle &p_dirty);
  virtual bool iseditable();
  virtual void endscriptaccess();
  virtual void beginscriptaccess();
  // Reads a stack record whose tag byte the caller has read already; any tag
  // but 3 fails with 2 and reads nothing.
  virtual int loadstack(KyStream *p_stream, const char *p_version, uint8_t p_tag);
  // On a main stack after its record: the substack records that follow.
  virtual int loadsubstacks(KyStream *p_stream, const char *p_version);

  // The stack record (objects/stack_record.cpp). save is savestack; the two
  // flags are the save context, handed unchanged to every object saved.
  // Each answers 0 or the first failing status.
  int save(KyStream *p_stream, bool p_no_id, bool p_want_extended) override;
  int saveextended(KyObjectOutputStream &p_stream, bool p_no_id) override;
  int loadextended(KyObjectInputStream &p_stream, const char *p_version, uint32_t p_length) override;
  int savestack(KyStream *p_stream, bool p_no_id, bool p_want_extended);
  // The fields after the common record and the objects the stack owns.
  int savebody(KyStream *p_stream, bool p_no_id, bool p_want_extended);
  // Those fields and objects up to the first tag that is not an object's,
  // which is left in the stream.
  int loadbody(KyStream *p_stream, const char *p_version);
  // Marks groups placed on no card or on several as shared (files from
  // before groups recorded it). False when out of memory.
  bool flagsharedgroups();

  // Ids: the counter is the stack's own id field.
  uint32_t newid();
  KyObjectIdCache &getidcache() { return m_id_cache; }

  // What it owns. Cards and controls are rings whose head is the first
  // (the bottom layer for controls); the stack takes ownership of what is
  // appended, and the remove calls hand the object back to the caller.
  KyObject *getcards() const { return m_cards.head(); }
  KyObject *getcurrentcard() const { return m_current_card; }
  KyObject *getcontrols() const { return m_controls.head(); }
  KyStack *getsubstacks() const { return firstsubstack(); }
  KyObject *getaudioclips() const { return m_audio_clips.head(); }
  KyObject *getvideoclips() const { return m_video_clips.head(); }
  // The first card added becomes the current card.
  void appendcard(KyObject *p_card);
  void appendcontrol(KyObject *p_control);
  // Each clip gets a new id from the counter and the stack as its parent
  // (objects/stack_lookup.cpp).
  void appendaudioclip(KyObject *p_clip);
  void appendvideoclip(KyObject *p_clip);
  // Each takes the object out (the caller owns it then); the current card
  // moves to the next card, or to none.
  void removecard(KyObject *p_card);
  void removecontrol(KyObject *p_control);
  // Card operations (objects/stack_cards.cpp).
  //
  // setcard goes to the card with the close and open messages; false when
  // a close or preOpen handler failed while the old card was still in
  // place (it stays current), else true.
  bool setcard(KyObject *p_card, bool p_add_to_recent, bool p_dynamic_path);
  // Puts the card after the current one and goes to it (the first card of
  // a stack without cards becomes current), then sends "newCard".
  bool newcard(KyObject *p_card);
  // Takes the card out of the list: the next card is gone to first when it
  // is current, a fresh card when it was the only one; it leaves the recent
  // and pushed cards. The caller owns it afterwards.
  void deletecard(KyObject *p_card);
  // Makes the card the n-th (1 or less the first; beyond the count the
  // last).
  void movecard(KyObject *p_card, uint32_t p_position);
  // Goes to each of the next n cards (marked ones only while the stack's
  // marked filter is on); the abort key stops the run with error 488.
  void showcards(uint32_t p_count);
  // Sorts the cards by the key rule's value of the expression, evaluated
  // with each card current and errors ignored; unmarked cards get the
  // lowest key when p_marked_only. 0 without a key, else 1 (0 also when
  // memory ran out, the order as it was).
  int sortcards(KyEvalContext &p_context, bool p_descending, uint32_t p_type, KyExpression *p_key,
                bool p_marked_only, KyStackSortKeyRule p_key_rule);
  // Searches the cards from the current one for the text (a KyFindMode);
  // goes to the card found and empties the result, else the result is
  // "not found" and the current card stays.
  void findtext(uint32_t p_mode, const KyStringSlice &p_text, KyChunk *p_field, bool p_case_sensitive = false);
  void markbyfinding(uint32_t p_mode, const KyStringSlice &p_text, KyChunk *p_field, bool p_mark,
                     bool p_case_sensitive = false);
  // Every card, or those where the expression is true, gets the mark.
  void markwhere(KyEvalContext &p_context, KyExpression *p_where, bool p_mark);
  // Background editing: the group's children become the controls of a
  // temporary card that keeps the current card's id (open stacks only).
  void editbackground(KyGroup *p_group);
  void stopediting();
  KyObject *geteditedbackground() const { return m_edited_background; }
  // Drops per-card data of cards that no longer show the control, here and
  // in the substacks.
  void compactcarddata();
  // Resolves the behaviors of the stack, its cards, controls and
  // substacks; false at the first that fails.
  bool resolvebehaviors();
  // A card as the card template makes it, with a new id; null when out of
  // memory.
  KyCard *makecardfromtemplate();
  // Makes the card current without going to it: no messages and no
  // redraw.
  void setcurrentcardonly(KyObject *p_card) { m_current_card = p_card; }

  // Stack properties the stack answers itself (objects/stack_props.cpp);
  // the rest go to the mode's hook and the common object properties.
  KyExecStatus getprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &r_value,
                       bool p_effective) override;
  KyExecStatus setprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &p_value,
                       bool p_effective) override;

  // A substack of this (main) stack, which becomes its parent.
  void appendsubstack(KyStack *p_substack);
  void removesubstack(KyStack *p_substack);
  bool ismainstack() const;
  // This stack when it is a main stack, else its parent main stack.
  KyStack *getmainstack();

  // Lookups the object base calls; each serves through the lookups of
  // stack_lookup.cpp below. Virtual so a test stack can answer from its own
  // list of objects.
  // A card or a control of any type, inside groups too, holds the id: ids
  // must stay unique over all of them.
  virtual bool holdsid(uint32_t p_id);
  // The id cache (a cached card only), else the card list; a card found is
  // cached. The object base's "id 0 is the current card" is its own.
  KyObject *getcardbyid(uint32_t p_id);
  // getcontrolbyid with groups searched directly: controls inside groups
  // too, for callers that reach per-card data of background controls.
  KyObject *getcontrolbyid(uint32_t p_type, uint32_t p_id);
  // Each control of the list in order answers through its find-by-name (a
  // group's searches its children).
  KyObject *getcontrolbyname(uint32_t p_type, KyName *p_name);
  // findstackbyname with the name's text.
  virtual KyStack *findstackbyname(KyName *p_name);
  // A control of that type (48 any) by id or by name in this stack (the id
  // search reads the id cache first); with p_others the dispatcher's other
  // stacks are searched after it.
  virtual KyObject *findcontrolbyid(uint32_t p_type, uint32_t p_id, bool p_others);
  KyObject *findcontrolbyname(uint32_t p_type, KyName *p_name, bool p_others);

  // Lookup and id allocation (objects/stack_lookup.cpp). Every lookup
  // answers null when nothing is found and reports nothing. Types are the
  // object type codes (48 any control); forms are KyChunkForm codes.
  //
  // The id cache, under its lock (drawing on the worker reads it).
  KyObject *findcachedobject(uint32_t p_id);
  void cacheobject(KyObject *p_object);
  void uncacheobject(KyObject *p_object);

  // Card filters of card searches: marked cards only (state bit 17), and
  // cards that show a group (its id; 0 no filter).
  void setmarkedonly();
  void clearmarkedonly();
  bool getmarkedonly() const { return getstate(kKyStackStateMarkedOnly); }
  void setbackgroundfilter(KyObject *p_group);
  void clearbackgroundfilter();
  uint32_t getbackgroundfilter() const { return m_background_filter; }
  // The card passes both filters.
  bool cardpassesfilters(KyCard *p_card);

  // Each takes the clip off its list only (the caller owns it then).
  void removeaudioclip(KyObject *p_clip);
  void removevideoclip(KyObject *p_clip);

  // The card list, or the saved cards while a background is edited; no
  // cache.
  KyCard *findcard(uint32_t p_id);
  // The id cache, then each control of the list (and the saved controls
  // while a background is edited). With p_groups_directly a group searches
  // all its children itself instead of answering through its find-by-id.
  KyControl *getcontrolbyid(uint32_t p_type, uint32_t p_id, bool p_groups_directly);
  // Type 42 the audio clips, any other the video clips.
  KyObject *getclipbyid(uint32_t p_type, uint32_t p_id);
  KyObject *getclipbyname(uint32_t p_type, KyName *p_name);
  // The stack, its family, then the dispatcher's open main stacks.
  KyObject *findobjectbyid(uint32_t p_type, uint32_t p_id);
  // The main stack, then each of its substacks in order.
  KyObject *findinfamilybyid(uint32_t p_type, uint32_t p_id);
  KyObject *findinfamilybyname(uint32_t p_type, KyName *p_name);
  // An unsigned number is an id; otherwise by name in the stack, the
  // family, then the dispatcher.
  KyObject *getobjectbyname(uint32_t p_type, KyName *p_name);

  // Stacks. matchesname: type 41 and the text names the stack (its name,
  // also as stack "name", or its file name).
  bool matchesname(uint32_t p_type, const KyStringSlice &p_text);
  bool matchesid(uint32_t p_type, uint32_t p_id, bool p_alt_allowed);
  // This stack, else (by name, seen from a substack) the main stack's
  // family; a number n is the n-th substack.
  KyStack *findsubstackbyname(const KyStringSlice &p_text);
  KyStack *findsubstackbyaltid(uint16_t p_alt_id);
  // The family (findsubstackbyname), then the dispatcher's open stacks and
  // stack files.
  KyStack *findstackbyname(const KyStringSlice &p_text);
  KyStack *findstackbyaltid(uint16_t p_alt_id);
  // This stack or one of its substacks whose window has that native handle.
  KyStack *findstackbywindow(KyNativeWindow p_window);
  // Through the stackFiles list: loads the file and answers its substack of
  // that name, else the stack loaded.
  KyStack *findstackthroughfiles(KyName *p_name);

  // Type 41 substacks, 42 / 43 clips, 45 cards passing the filters, 44 the
  // groups of the control list, each up to and including p_up_to (all when
  // it is not met); any other type on the current card.
  uint16_t count(uint32_t p_type, KyObject *p_up_to);
  // Chunk resolution of a card (type 45), a background (type 47) and a clip
  // (type 42 audio, else video) level; p_text is the level's value.
  KyCard *getcard(uint32_t p_form, const KyStringSlice &p_text, uint32_t p_type);
  // A stack without cards gets one, a copy of the card template, which
  // becomes the current card; false when out of memory.
  bool ensurecard();
  KyGroup *getbackground(uint32_t p_form, const KyStringSlice &p_text, uint32_t p_type);
  KyObject *getchildbyordinal(uint32_t p_form, const KyStringSlice &p_text, uint32_t p_type);
  // The first card with that id (else the current card) refers to the
  // object.
  bool cardhasobject(uint32_t p_card_id, uint32_t p_object_id);

  // Dissolves a group of the current card into its children; duplicate ids
  // met on the way are repaired (and reported on standard error).
  void ungroup(KyGroup *p_group);

  // The buttons that use this stack as their menu, in the order added.
  // addmenuowner: false when out of memory.
  bool addmenuowner(KyObject *p_button);
  void removemenuowner(KyObject *p_button);
  uint16_t getmenuownercount() const { return m_menu_owner_count; }
  KyObject *getmenuowner(uint16_t p_index) const { return m_menu_owners[p_index]; }

  // The window's platform side (objects/stack_window_ops.cpp): each
  // forwards to the window platform seam.
  bool createwindow();
  bool showwindow(bool p_activate);
  KyRectangle getwindowrect();
  KyRectangle setwindowrect(const KyRectangle &p_content);
  void setwindowexstyle();
  void enablewindow(bool p_enable);
  void setwindowowner();
  void setwindowopacity(uint8_t p_alpha);
  void registerdroptarget();
  void destroywindowparts();
  void freewindowshape();
  void updatewindowregion(const KyGfxRegion *p_region);
  void updatewindowwith(const KyGfxRegion *p_region, KyStackRenderCallback p_callback, void *p_data);
  // The stack's renderer: draws a region (device pixels of the window)
  // into the surface through the view (objects/stack_draw.cpp).
  virtual void renderview(KyStackSurface &p_surface, const KyGfxRegion *p_region);

  // The view (objects/stack_view.cpp): the window's rectangle from the
  // rectangle asked for, the scale factor and the fullscreen mode; the view
  // transform (stack to window); the dirty region and its redraw.
  void initview();
  void copyview(const KyStack &p_other);
  void finalizeview();
  bool isfullscreen();
  uint32_t getfullscreenmode() const { return m_view.fullscreen_mode; }
  const KyGfxAffineTransform &viewgettransform() const { return m_view.transform; }
  KyGfxAffineTransform viewgetwindowtranslation() const;
  const KyRectangle &viewgetwindowrect() const { return m_view.window_rect; }
  double getscalefactor() const { return m_view.scale_factor; }
  const KyRectangle &getviewrect() const { return m_view.computed_rect; }
  const KyRectangle &getcontentrect() const { return m_view.content_rect; }
  float getpixelscale() const { return m_view.pixel_scale; }
  // The dirty region (window coordinates) waiting for the update pass; may
  // be null.
  const KyGfxRegion *viewgetdirtyregion() const { return m_view.dirty_region.get(); }
  bool viewneedsredraw() const { return m_view.redraw; }
  // Answers the computed rectangle.
  KyRectangle setrequestedrect(const KyRectangle &p_rect);
  void recomputeview();
  void viewsetwindowrect(const KyRectangle &p_rect);
  void applywindowrect(const KyRectangle &p_rect);
  void viewapplywindowrect();
  // The platform window moved or was resized; with p_send a move is
  // reported.
  void viewsync(bool p_send);
  void setfullscreen(bool p_fullscreen);
  void setfullscreenmode(uint32_t p_mode);
  void setscalefactor(double p_factor);
  void setpixelscale(float p_scale);
  // Window coordinates.
  void viewdirtyrect(const KyRectangle &p_rect);
  void viewdirtyall();
  // The update pass's redraw of the dirty region.
  void redrawdirty();
  // Draws the stack for a window rectangle into a library context.
  void renderview(KyGfxContext *p_context, const KyRectangle &p_rect);
  // Redraws a region of stack coordinates in the window at once.
  void viewredrawregion(const KyGfxRegion *p_region);
  // Without a tile cache there is nothing to read back: false.
  bool snapshotrect(const KyRectangle &p_rect, KyGfxImage *&r_image);
  // The compositor settings (kept; rendering never goes through tiles).
  bool hastilecache() const { return m_view.compositor_type != kKyCompositorTypeNone; }
  uint32_t gettilecachetype() const { return m_view.compositor_type; }
  uint32_t gettilecachelimit() const { return hastilecache() ? m_view.tile_cache_limit : 0; }
  uint32_t gettilesize() const { return hastilecache() ? m_view.tile_size : 0; }
  static bool isvalidtilesize(uint32_t p_size);
  void setacceleratedrendering(bool p_on);
  void setcompositortype(uint32_t p_type);
  void settilecachelimit(uint32_t p_bytes);
  void settilesize(uint32_t p_size);
  void updatetileviewport() {}
  void rendertiles() {}
  void flushtiles() {}

  // Drawing and coordinates (objects/stack_draw.cpp).
  KyGfxAffineTransform getscrolltransform() const;
  KyGfxAffineTransform getviewtransform() const;
  KyGfxAffineTransform getdevicetransform() const;
  KyGfxAffineTransform getroottransform() const;
  float getdevicescale() const;
  KyPoint windowtostackloc(KyPoint p_point) const;
  KyPoint stacktowindowloc(KyPoint p_point) const;
  KyPoint roottostackloc(KyPoint p_point) const;
  KyPoint stacktorootloc(KyPoint p_point) const;
  // A point of this stack in the other stack's coordinates.
  KyPoint mappointfrom(const KyStack &p_other, KyPoint p_point) const;
  KyRectangle stacktorootrect(const KyRectangle &p_rect) const;
  KyRectangle roottostackrect(const KyRectangle &p_rect) const;
  KyRectangle getwindowrectinstack() const;
  KyRectangle constrainrect(const KyRectangle &p_rect) const;
  KyRectangle getcontentsize() const;
  void sizecardtocontent();
  KyRectangle getvisiblecontent() const;
  // A rectangle of stack coordinates joins the window's dirty region.
  // Virtual so a test stack can record the areas.
  virtual void dirtyrect(const KyRectangle &p_rect);
  void dirtyall();
  void drawinto(KyGfxContext *p_context, const KyRectangle &p_rect);
  // Menu stacks taller than their window scroll their controls.
  void scrollmenu(int32_t p_dy, bool p_redraw);
  void scrolltofocus();
  // The card area as the window shows it, kept for a visual effect.
  void snapshotforeffect(const KyRectangle &p_rect);
  // Takes over the other stack's snapshot.
  void takesnapshot(KyStack &p_other);
  KyGfxImage *geteffectsnapshot() const { return m_view.effect_snapshot.get(); }
  void releaseeffectsnapshot() { m_view.effect_snapshot.reset(); }
  // A menu stack taller than its window scrolls while the pointer rests
  // over its top or bottom edge: the pointer's move (true when the edge took
  // it) and the timer's step ("internal").
  bool menuautoscroll(int16_t p_x, int16_t p_y);
  void menuscrollstep();
  // 0 idle, 3 line up, 4 line down, 5 fast up, 6 fast down.
  uint8_t getmenuscrollstate() const { return m_menu_scroll_state; }
  int16_t getmenuscroll() const { return m_menu_scroll; }
  uint16_t getmenufullheight() const { return m_menu_full_height; }
  void setmenufullheight(uint16_t p_height) { m_menu_full_height = p_height; }

  // The stack's rectangle taken from its window.
  void syncwindowrect();
  // Takes the view's computed rectangle as the stack's rectangle; with
  // p_send a move by the user is reported (objects/stack_window.cpp).
  void applycomputedrect(bool p_send);
  // The window record the platform made (null: none).
  void setwindow(KyWindow p_window) { m_window = p_window; }
  // Fields the platform reads.
  uint16_t getdecorations() const { return m_decorations; }
  uint32_t getwindowshapeid() const { return m_window_shape_id; }
  uint16_t getminwidth() const { return m_min_width; }
  uint16_t getminheight() const { return m_min_height; }
  uint16_t getmaxwidth() const { return m_max_width; }
  uint16_t getmaxheight() const { return m_max_height; }
  KyWindow getwindowrecord() const { return m_window; }
  // The mode the window is made for, open or not.
  uint32_t getwindowmode() const { return m_mode != kKyStackModeClosed ? m_mode : getstylemode(); }
  void setdecorations(uint16_t p_decorations) { m_decorations = p_decorations; }

  // Windows and modes (objects/stack_window.cpp). openrect answers false
  // when a preOpen or open handler failed on the card being opened. The
  // object open is openrect with the stack's own rectangle and mode 16.
  uint32_t open() override;
  uint32_t close() override;
  bool openrect(const KyRectangle &p_rect, uint32_t p_mode, KyStack *p_owner, int32_t p_drawer_edge,
                int32_t p_drawer_alignment);
  void reopenwindow();
  void iconify();
  void uniconify();
  void updatetitle();
  void invalidatetitle();
  // The stack's share of the update pass.
  void updatewindow();
  void applyandshowwindow(bool p_popup);
  void syncfromwindow(bool p_user_moved);
  void notifyresize(uint16_t p_old_width, uint16_t p_old_height);
  void setrect(const KyRectangle &p_rect) override;
  bool takeoverwindow(KyStack *p_other);
  KyStack *getowner();
  void setowner(KyStack *p_owner);
  KyWindow getownerwindow();
  // Every substack whose owner is this stack, until the callback answers
  // false; answers false then.
  bool foreachownedstack(bool (*p_callback)(KyStack *p_stack, void *p_data), void *p_data);
  void queuefordeletion();
  void updatemenubar();
  void clearfocus(KyObject *p_except);
  // The control with the keyboard focus on the current card loses it (a
  // field hears "closeField", "exitField" or "focusOut"); the window keeps
  // the system's focus.
  void killfocus();
  void raisewindow();
  void mouseenter();
  // Cursors: the cursor kind the current tool shows (a KyStackCursor),
  // and the window's cursor set from it.
  uint32_t cursorfortool();
  void setcursor(uint32_t p_cursor, bool p_force);
  void resetcursor(bool p_force);
  // A field under the pointer asks for the text cursor while it is
  // editable; updatecursor ends one such request and shows the tool's
  // cursor again.
  void beginfieldcursor();
  void updatecursor();
  uint32_t getcursorkind() const { return m_cursor_kind; }
  int32_t getdraweredge() const { return m_drawer_edge; }
  int32_t getdraweralignment() const { return m_drawer_alignment; }


  // Window and mode.
  uint32_t getmode();
  void setmode(uint32_t p_mode) { m_mode = p_mode; }
  uint32_t getstyle() const { return m_flags & kKyStackFlagStyleMask; }
  uint32_t getstylemode() const;
  uint32_t gettool(KyObject *p_object);
  bool haswindow() const { return m_window != nullptr; }
  KyWindow getwindow();
  int32_t getscroll() const { return m_vertical_scroll; }
  void constrainsize(uint16_t &x_width, uint16_t &x_height) const;
  void setsizelimits(uint16_t p_min_width, uint16_t p_min_height, uint16_t p_max_width, uint16_t p_max_height);

  // Flag readers.
  bool hcaddressing() const { return getflag(kKyStackFlagHcAddressing); }
  bool ishcstack() const { return getflag(kKyStackFlagHcStack); }
  bool cantmodify() const { return getflag(kKyStackFlagCantModify); }
  bool isiconic() const { return getstate(kKyStackStateIconic); }
  virtual bool iseditingbackground() const { return m_edited_background != nullptr; }
  bool hasmenubar() const;
  uint32_t getflags2() const { return m_flags2; }
  void setflag2(bool p_on, uint32_t p_mask);
  uint8_t getkindbits() const { return m_kind_bits; }

  // Texts.
  const char *gettitle() const { return m_title.get(); }
  bool settitle(const char *p_title);
  const char *getexternals() const { return m_externals.get(); }
  bool setexternals(const char *p_externals);
  const char *getfilename() const { return m_file_name.get(); }
  bool setfilename(const char *p_path);
  KyName *getmenubar() const { return m_menu_bar; }

  // Paths relative to the stack's file. resolvepath: false (nothing
  // allocated) when it cannot; resolvefilename never fails but may answer
  // null when out of memory.
  bool resolvepath(const char *p_relative, char *&r_path);
  char *resolvefilename(const char *p_path);

  // The stackFiles property.
  bool setstackfiles(const char *p_text);
  bool getstackfiles(KyEvalContext &r_context);
  uint16_t getstackfilecount() const { return m_stack_file_count; }
  // An allocated path, or null.
  char *findstackfile(KyName *p_stack_name);

  // Plug-ins of the externals text. loadexternals answers whether a list of
  // plug-ins is in place afterwards.
  bool loadexternals();
  // loadexternals for a stack without a window, once for each externals text.
  void loadpendingexternals();
  void freeexternals();
  KyExternalHandlerList *getexternalhandlers() const { return m_externals_list; }
  // externalPackages, externalCommands and externalFunctions: empty without
  // plug-ins.
  KyExecStatus getexternalsprop(KyPropertyCode p_which, KyEvalContext &r_value);

  // The stack counts as having an idle handler and is called back before
  // each "idle".
  void setidlecallback(void (*p_callback)(void *), void *p_data);

  // The stack was opened for its substacks' sake, or no more.
  void openforsubstacks(bool p_force);
  void closeforsubstacks(bool p_force);

  bool isprintformatting();

  // Script-only stacks: the script, kind bit 1 and (when it has none) a card.
  bool setscriptonly(const KyStringSlice &p_script);

  // The long name and long id (codes 217 and 221): "stack" and the quoted
  // file name, else a main stack's name; a named substack's object long
  // name; empty for an unnamed stack. False when memory runs out. Virtual so
  // a test stack can answer a file it does not have.
  virtual bool getlongnameprop(KyPropertyCode p_which, KyEvalContext &r_value);
  // Kept by the common record's reader for the stack body's font table.
  void setfontindex(uint16_t p_index) { m_font_index = p_index; }
  // The link colours text draws links in and underlineLinks (the defaults
  // while the stack has none of its own).
  void getlinkatts(KyColor &r_link, KyColor &r_hilite, KyColor &r_visited, bool &r_underline) const;

  // Menu stacks (objects/menu_stack.cpp).
  // Turns a fresh stack into the menu of the button that is its parent,
  // with the ring of controls as its items.
  void buildmenu(KyControl *p_items, uint16_t p_width, uint16_t p_height);
  // The offset of an option menu: the middle of the card's button named
  // by the number, else the fallback.
  void setoptionoffset(uint32_t p_chosen, int16_t p_fallback);
  int16_t getoptionoffset() const { return m_option_menu_offset; }
  // The item whose accelerator is the key under the current key state; its
  // pick text (through cascades "label|sub label") goes into r_pick, which
  // stays empty when none has it.
  bool findaccelerator(uint16_t p_key, KyEvalContext &r_pick, bool &r_disabled);
  // The pick of the item under the mouse (else the focused one) and its
  // number on the card; then the card gets the release.
  void menumouseup(uint16_t p_button, KyEvalContext &r_pick, uint32_t &r_item);
  // The pick of the focused item for a key; then the card gets the key.
  void menukeydown(const char *p_text, uint32_t p_keysym, KyEvalContext &r_pick, uint32_t &r_item);
  bool addmnemonic(KyObject *p_button, uint8_t p_key);
  void removemnemonic(KyObject *p_button);
  KyObject *findmnemonic(uint8_t p_key) const;
  void installmenuaccelerators(KyStack *p_stack);
  void removemenuaccelerators(KyStack *p_stack);

  // Object editing (objects/stack_file.cpp): a copy of the whole stack, its
  // cards, controls, clips and substacks with their ids, written as a stack
  // file into memory and read back. The copy has no parent and belongs to no
  // list; null when memory runs out or the records cannot be read back.
  KyStack *clonestack();

 private:
  // Whether every piece of the text is on the card (findtext's test).
  bool cardholdstext(KyCard *p_card, uint32_t p_mode, const KyStringSlice &p_text, KyChunk *p_field,
                     bool p_continue, bool p_case_sensitive = false);
  // The settings of stack properties that have rules of their own
  // (objects/stack_props.cpp).
  KyExecStatus setstackflagprop(KyPropertyCode p_which, KyEvalContext &p_value);
  KyExecStatus setdecorationprop(KyPropertyCode p_which, KyEvalContext &p_value);
  KyExecStatus setdecorationsprop(KyEvalContext &p_value);
  KyExecStatus setlinkprop(KyPropertyCode p_which, KyEvalContext &p_value);
  KyExecStatus setcantmodifyprop(KyEvalContext &p_value);
  KyExecStatus setsizelimitprop(KyPropertyCode p_which, KyEvalContext &p_value);
  KyExecStatus setmainstackprop(KyEvalContext &p_value);
  KyExecStatus setsubstacksprop(KyEvalContext &p_value);
  KyExecStatus setwindowshapeprop(KyEvalContext &p_value);
  KyExecStatus setcompositortypeprop(KyEvalContext &p_value);
  // A boolean setting whose value its row has converted.
  void setbooleanprop(KyPropertyCode p_which, bool p_on);
  // The current card's first background group, else the stack's.
  KyGroup *firstbackground();
  // The parts of loadbody.
  int loadwindowfields(KyStream *p_stream, const char *p_version);
  int loadoptionalfields(KyStream *p_stream, const char *p_version);
  int loadobjects(KyStream *p_stream, const char *p_version);
  int loadclip(KyStream *p_stream, const char *p_version, uint8_t p_tag);

 protected:
  void destroycontents();
  bool stackcopy(const KyStack &p_source);
  // The stack's own fields as a new stack has them; both constructors start
  // from here.
  void initfields();

  KyWindow m_window;
  void *m_cursor;
  KyStack *firstsubstack() const { return static_cast<KyStack *>(m_substacks.head()); }

  // Every member of m_substacks is a stack (the ring cannot be typed by the
  // class it is a member of).
  KyRing<KyObject> m_substacks;
  KyRing<KyObject> m_cards;
  KyObject *m_current_card;
  KyRing<KyObject> m_controls;
  KyObject *m_edited_background;
  KyObject *m_saved_current_card;
  KyRing<KyObject> m_saved_cards;
  KyRing<KyObject> m_saved_controls;
  KyRing<KyObject> m_audio_clips;
  KyRing<KyObject> m_video_clips;
  uint32_t m_background_filter;
  uint32_t m_mode;
  int32_t m_drawer_edge;
  int32_t m_drawer_alignment;
  KyOwnedBlock<KyObject *[]> m_menu_owners;
  uint16_t m_menu_owner_count;
  KyOwnedBlock<char> m_title;
  KyOwnedBlock<char> m_shown_title;
  uint32_t m_icon_id;
  uint32_t m_window_shape_id;
  uint16_t m_min_width;
  uint16_t m_min_height;
  uint16_t m_max_width;
  uint16_t m_max_height;
  uint16_t m_decorations;
  int16_t m_option_menu_offset;
  uint8_t m_applied_opacity;
  std::unique_ptr<KyStackFileEntry[]> m_stack_files;
  uint16_t m_stack_file_count;
  std::unique_ptr<KyStackLinkColors> m_link_colors;
  KyOwnedBlock<char> m_externals;
  KyOwnedBlock<char> m_file_name;
  KyName *m_menu_bar;
  void (*m_idle_callback)(void *);
  void *m_idle_data;
  uint32_t m_flags2;
  KyObjectHandle *m_owner;
  KyExternalHandlerList *m_externals_list;
  // Whether the externals text was loaded once (set again, it loads anew).
  bool m_externals_tried = false;
  int32_t m_vertical_scroll;
  KyObjectIdCache m_id_cache;
  KyRectangle m_old_rect;
  // The font-table index the stack's own record held, applied once the
  // body's table is read.
  uint16_t m_font_index = 0;
  // The deferScreenUpdates property.
  bool m_defer_screen_updates = false;
  uint8_t m_kind_bits;
  bool m_arrow_over_selection;
  KyStackView m_view;
  // Menu scrolling: the offset (0 or negative) and the full height (0 when
  // not known).
  int16_t m_menu_scroll = 0;
  uint16_t m_menu_full_height = 0;
  uint8_t m_menu_scroll_state = 0;
  // The cursor kind last set on the window, and how many fields ask for
  // the text cursor.
  uint32_t m_cursor_kind = 0;
  uint16_t m_field_cursor_count = 0;
  // The menu's mnemonics: {lowered key, button}.
  struct Mnemonic {
    uint8_t key;
    KyObject *button;
  };
  KyOwnedBlock<Mnemonic[]> m_mnemonics;
  uint16_t m_mnemonic_count = 0;
};

// The smaller or larger of two values.
inline int32_t KyMinInt(int32_t a, int32_t b) { return a < b ? a : b; }
inline int32_t KyMaxInt(int32_t a, int32_t b) { return a > b ? a : b; }
inline double KyMaxDouble(double a, double b) { return a > b ? a : b; }

// A new stack, or null when out of memory; one whose id-cache lock could not
// be made counts as not made.
KyStack *KyStackNew();

// Goes to a card of the recent or pushed cards without adding it to the
// recent cards, opening its stack when closed; its stack becomes the default
// stack. False when it cannot be shown.
bool KyStackShowListedCard(KyObject *p_card);

#endif
