// KyButton: push buttons, check boxes, radio buttons, tab strips and menu
// buttons of a card (record tag 8, per-card hilites tag 9).
//
// Rules kept here:
// - the label, menu text and accelerator text share one encoding, native
//   or UTF-16, given by the Unicode font-attribute bit;
// - the hilite lives in per-card records keyed by card id, or card 0 while
//   sharedHilite is on;
// - a radio family is a number from 0 (none) to 15: the record keeps only
//   4 bits, so a larger number is refused rather than stored as another
//   family;
// - an accelerator key below 256 read from a file written in the other
//   character set is translated like the record's texts; other files keep
//   their key as written.
//
// Pressing, arming and keyboard activation are button_input.cpp's, the
// menus button_menu.cpp's, and the drawing of every style and look
// button_draw.cpp's (no icon is drawn until image objects exist).
//
// Main thread only (drawing, which may run on the tile worker, reads the
// button and writes only its label font cache).
#ifndef KY_CONTROLS_BUTTON_H
#define KY_CONTROLS_BUTTON_H

#include <cstdint>

#include "controls/menu_item.h"
#include "core/memory.h"
#include "objects/menu_stack.h"
#include "objects/control.h"
#include "objects/control_classes.h"
#include "script/chunk_services.h"

class KyCardData;

// The button's bits of the flags word.
enum : uint32_t {
  kKyButtonFlagStyleMask = 0x7,
  kKyButtonFlagTextAlignMask = 0x600,
  kKyButtonFlagTextAlignCentre = 0x200,
  kKyButtonFlagAutoArm = 0x4000,
  kKyButtonFlagAutoHilite = 0x8000,
  kKyButtonFlagSharedHilite = 0x10000,
  kKyButtonFlagShowIcon = 0x20000,
  kKyButtonFlagShowName = 0x40000,
  kKyButtonFlagDefault = 0x80000,
  kKyButtonFlagShowHilite = 0x100000,
  kKyButtonFlagLabel = 0x200000,
  kKyButtonFlagMarginsDefault = 0x400000,
  kKyButtonFlagText = 0x800000,
  kKyButtonFlagLabelWidth = 0x1000000,
  kKyButtonFlagIconIds = 0x2000000,
  kKyButtonFlagMenuLines = 0x4000000,
  kKyButtonFlagArmFill = 0x10000000,
  kKyButtonFlagArmBorder = 0x20000000,
  kKyButtonFlagHiliteFill = 0x40000000,
  kKyButtonFlagHiliteBorder = 0x80000000,
};

// The style numbers of the low 3 bits.
enum : uint32_t {
  kKyButtonStyleStandard = 0,
  kKyButtonStyleRoundRect = 1,
  kKyButtonStyleCheckBox = 3,
  kKyButtonStyleRadioButton = 4,
  kKyButtonStyleMenu = 5,
  kKyButtonStyleOval = 6,
  kKyButtonStyleRectangle = 7,
};

// The button's bits of the state word.
enum : uint32_t {
  kKyButtonStateHilited = 0x40,
  kKyButtonStateArmed = 0x2000,
  kKyButtonStateMenuShowing = 0x4000,
  kKyButtonStateDefaultLook = 0x10000,
  kKyButtonStateClickBelongs = 0x20000,  // to the entry field or the open menu
  kKyButtonStateScrollingList = 0x40000,
  kKyButtonStatePickReported = 0x80000,  // by a submenu
  kKyButtonStateMixed = 0x100000,
  kKyButtonStatePulldownStays = 0x200000,
  kKyButtonStateVisited = 0x400000,
};

// Menu modes.
enum : uint8_t {
  kKyButtonMenuModeNone = 0,
  kKyButtonMenuModeTabbed = 1,
  kKyButtonMenuModePulldown = 7,
  kKyButtonMenuModePopup = 8,
  kKyButtonMenuModeOption = 9,
  kKyButtonMenuModeCascade = 10,
  kKyButtonMenuModeComboBox = 11,
};

// The icon slots.
enum : uint32_t {
  kKyButtonIconArmed = 0,
  kKyButtonIconDisabled = 1,
  kKyButtonIconHilite = 2,
  kKyButtonIconNormal = 3,
  kKyButtonIconVisited = 4,
  kKyButtonIconHover = 5,
  kKyButtonIconCount = 6,
};

// Execution errors of buttons.
enum : uint16_t {
  kKyErrorButtonBadModifiers = 52,
  kKyErrorButtonBadFamily = 53,
  kKyErrorButtonBadMenuMouseButton = 54,
  kKyErrorButtonBadMenuHistory = 55,
  kKyErrorButtonBadMenuLines = 56,
  kKyErrorButtonBadMnemonic = 57,
  kKyErrorButtonBadLabelWidth = 351,
  kKyErrorButtonNotBoolean = 352,
};

enum : uint16_t {
  kKyButtonMaxFamily = 15,
};

class KyButton : public KyControl {
 public:
  KyButton();
  // A copy keeps icon ids, texts, menu settings, family and hilites; it has
  // no icon gravity.
  KyButton(const KyButton &p_source);
  ~KyButton() override;
  KyButton &operator=(const KyButton &) = delete;

  uint32_t gettype() override;
  const char *gettypename() override;
  bool visit(uint32_t p_style, uint32_t p_part, KyObjectVisitor *p_visitor) override;
  int save(KyStream *p_stream, bool p_no_id, bool p_want_extended) override;
  int saveextended(KyObjectOutputStream &p_stream, bool p_no_id) override;
  int load(KyStream *p_stream, const char *p_version) override;
  int loadextended(KyObjectInputStream &p_stream, const char *p_version, uint32_t p_length) override;
  uint32_t open() override;
  uint32_t close() override;
  KyExecStatus getprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &r_value, bool p_effective) override;
  KyExecStatus setprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &p_value, bool p_effective) override;

  void draw(KyDrawContext *p_context, const KyRectangle &p_dirty, bool p_isolated, bool p_sprite) override;
  KyControl *clone(bool p_attach, uint32_t p_placement, bool p_invisible) override;
  KyCardData *getcarddata(uint32_t p_card_id, bool p_create) override;
  void replacecarddata(uint32_t p_card_id, KyCardData *p_record) override;
  void compactcarddata() override;
  void resetcarddata(KyCard *p_card) override;

  // The radio family, 0 none.
  uint16_t getfamily() const { return m_family; }
  // 0 off, 1 on, 2 mixed, for the card (0: the current card, or the shared
  // record with sharedHilite).
  uint8_t gethilite(uint32_t p_card_id);
  // Answers whether the state bits changed. False also when memory ran out.
  bool sethilite(uint32_t p_card_id, uint8_t p_value);
  // Every other button of the family on the current card, same parent,
  // goes off.
  void updatefamily();
  bool isunicode() const { return (m_text_attribute_bits & kKyTextAttributeUnicodeFont) != 0; }
  uint8_t getmenumode() const { return m_menu_mode; }
  uint16_t getacceleratorkey() const { return m_accelerator_key; }
  uint8_t getacceleratormodifiers() const { return m_accelerator_modifiers; }
  uint32_t geticonid(uint32_t p_slot) const { return m_icons != nullptr ? m_icons.get()[p_slot + 1] : 0; }
  uint8_t geticongravity() const { return m_icon_gravity; }
  bool ismenushowing() const { return (m_state & kKyButtonStateMenuShowing) != 0; }

  // ---- Input: pressing, arming, focus, keys, accelerators, mnemonics
  // (controls/button_input.cpp).
  bool mousedown(uint16_t p_button) override;
  bool mouseup(uint16_t p_button, bool p_released) override;
  bool mousemove(int16_t p_x, int16_t p_y) override;
  void mouseleave() override;
  bool mousedoubledown(uint16_t p_button) override;
  bool mousedoubleup(uint16_t p_button) override;
  bool keydown(const char *p_text, uint32_t p_keysym) override;
  bool keyup(const char *p_text, uint32_t p_keysym) override;
  void focusin() override;
  void focusout() override;
  bool focusnext() override;
  bool focusprev() override;
  void activateaccelerator(uint16_t p_key);
  // The label's mnemonic in the stack's (and the menus') tables.
  void addmnemonic();
  void removemnemonic();
  // The default look on or off, redrawn with the transient margin (the
  // look moves with the focus between push buttons).
  void setdefault(bool p_on);
  int16_t gettransientmargin() override;
  // The style number of the low 3 bits.
  uint32_t getstyle() const;
  // First open and last close: the card's default button, the mnemonic and
  // the accelerator row.
  void openinput();
  void closeinput();
  // The accelerator key's row for the stack (a named menu's items install
  // theirs into the stack of the button that uses the menu).
  void installaccelerators(KyStack *p_stack) override;
  void removeaccelerators(KyStack *p_stack) override;
  // Around a property change: takes the mnemonic out while its letter may
  // move (mnemonic, label, name, enabled state) and puts it back, then
  // follows a change of the default property or of the accelerator.
  class InputPropertyScope {
   public:
    InputPropertyScope(KyButton *p_button, KyPropertyCode p_which);
    ~InputPropertyScope();
    InputPropertyScope(const InputPropertyScope &) = delete;
    InputPropertyScope &operator=(const InputPropertyScope &) = delete;

   private:
    KyButton *m_button;
    KyPropertyCode m_which;
    bool m_mnemonic;
  };

  // ---- Menus: building, opening, tracking, picks, menuHistory, combo
  // boxes and tab strips (controls/button_menu.cpp). Until a menu can be
  // built findmenu answers false and a press is an ordinary press.
  bool findmenu();
  // For KY_ASSERT: the menu stack is this button's, built for it (its
  // parent) or found by name (it lists the button among its owners).
  bool menubelongs() const;
  // The popup command's switch of mode: a menu built for another mode is
  // released first, so findmenu builds it again for this one.
  void usemenumode(uint8_t p_mode) {
    if (m_menu_mode == p_mode) return;
    releasemenu(false);
    m_menu_mode = p_mode;
  }
  void openmenu(bool p_grab);
  void closemenu(bool p_kill, bool p_clear) override;
  void releasemenu(bool p_force);
  void setmenutext(uint16_t p_number);
  bool updatemenulabel();
  // The menu branches of the input operations, taken while the menu shows.
  bool menumousemove(int16_t p_x, int16_t p_y);
  bool menumouseup(uint16_t p_button, bool p_released);
  bool menukeydown(const char *p_text, uint32_t p_keysym);
  // A press or release on a tab strip (tabs select on press or release by
  // the look).
  void picktab(bool p_release);
  // Finds the menu item whose accelerator is the key under the modifiers
  // and reports it with "menuPick"; false when there is none.
  bool pickaccelerator(uint16_t p_key, uint8_t p_modifiers);
  // First open and last close: the menu steps (tab list, entry field, the
  // menu built or found; closed and released). A deleted button drops the
  // "menuPick" still queued for it; a named menu stack that goes is
  // forgotten.
  void openmenus();
  void closemenus();
  bool deleteobject() override;
  // A new size rebuilds a menu that is not showing.
  void setrect(const KyRectangle &p_rect) override;
  void forgetobject(KyObject *p_object) override;
  // A combo box's editable field, for an open button (made by the field
  // layer through KyButtonMenuServices; none when it cannot be made).
  void createentryfield();
  // Reports a pick: up the cascades to the top button (queued there), or
  // "menuPick" to this button followed by "mouseUp" when unhandled.
  void sendmenupick(const KyStringSlice &p_pick);
  KyStack *getmenustack() const { return m_menu; }
  KyControl *getentryfield() const { return m_entry.get(); }
  uint16_t gettabcount() const { return m_tab_count; }
  const KyStringSlice *gettabs() const { return m_tabs.get(); }
  // Tab i's width in the button's font and the look's padding.
  int32_t tabwidth(uint16_t p_index);
  // The tab under a point of the stack (the count when none).
  uint16_t tabat(int16_t p_x, int16_t p_y);
  uint8_t getmenuitemkind() const { return m_menu_item_kind; }
  bool getpickbyname() const { return m_pick_by_name != 0; }
  // What a menu stack asks of an item (KyMenuItemButtons).
  bool getmenuiteminfo(KyMenuItemInfo &r_info);

  // ---- Drawing, icons and shape (controls/button_draw.cpp).
  void chooseicon();
  // Redraws what a state change can alter.
  void invalidatestate();
  void getwidgetinfo(KyWidgetInfo &r_info) override;
  bool lockshape(KyObjectShape &r_shape) override;
  void unlockshape(KyObjectShape &x_shape) override;

 private:
  uint32_t cardkey(uint32_t p_card_id);
  // Switches the three texts to UTF-16, or back when every one survives.
  bool makeunicode();
  void makenativeifpossible();
  // Takes the label, menu text and accelerator text, in that order.
  void adopttexts(KyOwnedBlock<char> (&p_texts)[3], const uint32_t p_lengths[3]);
  bool setlabeltext(const char *p_chars, uint32_t p_length);
  bool settexttext(const char *p_chars, uint32_t p_length);
  void freeicons();
  // A zeroed icon record in place of the one held; false when out of memory
  // (the old one kept).
  bool newicons();
  KyExecStatus setstyle(const KyStringSlice &p_value);
  KyExecStatus seticon(uint32_t p_slot, KyEvalContext &p_value);

  KyCardData *m_hilites;
  // [0] the image shown (never saved; unused until images), then the six
  // ids in slot order; null when there are no icons.
  KyOwnedBlock<uint32_t> m_icons;
  KyOwnedBlock<char> m_label;
  uint16_t m_label_length;
  KyOwnedBlock<char> m_text;
  uint16_t m_text_length;
  KyOwnedBlock<char> m_menu_name;
  KyOwnedBlock<char> m_accelerator_text;
  uint16_t m_accelerator_text_length;
  uint16_t m_menu_history;
  uint16_t m_menu_lines;
  uint16_t m_accelerator_key;
  uint16_t m_label_width;
  uint16_t m_family;
  uint8_t m_menu_depth;
  uint8_t m_menu_button;
  uint8_t m_menu_mode;
  uint8_t m_accelerator_modifiers;
  uint8_t m_mnemonic;
  uint8_t m_menu_item_kind;
  uint8_t m_icon_gravity : 5;
  uint8_t m_pick_by_name : 1;
  uint8_t m_hover;

  // ---- Input state (controls/button_input.cpp).
  bool isindicator() const;
  bool istabstrip() const;
  bool ishilited() const;
  // Hit at a point, by the button's own hit rule.
  bool isinside(int16_t p_x, int16_t p_y);
  // A menu name or the menu style: presses go to the menu.
  bool hasmenusource() const;
  bool refusesmacfocus() const;
  bool cantakefocus();
  bool hashoverlook() const;
  // Stores the hilite for the current card; redrawn when it changed.
  void storehilite(uint8_t p_value);
  void sendnumber(KyName *p_message, uint16_t p_number);
  void settlehilite(bool p_inside);
  void disarm();
  bool trackautoarm(int16_t p_x, int16_t p_y);
  void trackpress(bool p_inside);
  void activatehilite();
  // The default property changed on an open button.
  void defaultchanged();
  void updateaccelerator();
  // The lowered letter the mnemonic underlines; false when none.
  bool mnemonickey(uint8_t &r_key);

  // ---- Menu state (controls/button_menu.cpp).
  friend class KyMenuStackBuilder;
  // Setting the menu text: the menu is built again, menuHistory goes to 1
  // and the label follows (controls/button_props.cpp).
  bool setmenutextprop(const char *p_chars, uint32_t p_length);
  // Setting a whole-number property and a text property, each by its row
  // of the setting tables (controls/button_props.cpp).
  void setnumberprop(KyPropertyCode p_which, uint32_t p_number);
  KyExecStatus settextprop(KyPropertyCode p_which, KyEvalContext &p_value);
  bool splittabs();
  void freetabs();
  // Builds the stacks of a menu from the menu text; false when none came.
  bool buildmenufromtext();
  // A combo box's (or a "Windows 95" option menu's) list field in a menu
  // stack; false when the text layer makes none.
  bool buildmenulist();
  KyControl *listfield();
  // An item's pick: its name with the pick-by-name bit (or without a
  // label), else its label, as native text.
  bool picktext(KyEvalContext &r_text);
  // The entry field placed in the button, its text copied into the label,
  // deleted (its text kept as the label), and a pick shown in both.
  void placeentryfield();
  void syncentrylabel();
  void deleteentryfield();
  void setcombolabel(const KyStringSlice &p_native);
  // The pick of item p_item of the menu, in place of the menu stack's.
  void itempick(uint32_t p_item, KyEvalContext &x_pick);
  // Sends menuPick with the new and previous lines of a line-based menu.
  void sendlinepick(uint16_t p_new, uint16_t p_old);
  // The menu stack (built from the text and owned, or a named stack
  // borrowed), the combo box's field, and the tab list (slices into
  // m_text).
  KyStack *m_menu = nullptr;
  // The stack built from the text, which m_menu then shows; a stack that
  // ends itself first lets the button know through forgetobject.
  std::unique_ptr<KyStack> m_built_menu;
  // The built stack (null: none) becomes the menu.
  void adoptmenu(KyStack *p_stack);
  std::unique_ptr<KyControl> m_entry;
  KyOwnedBlock<KyStringSlice> m_tabs;
  uint16_t m_tab_count = 0;
  // Set while a named menu's lookup runs, so a stack found through
  // stackFiles cannot ask again.
  static uint8_t s_lookup_depth;

  // ---- Drawing state (controls/button_draw.cpp).
  // What one draw works out before it paints (button_draw.cpp).
  struct DrawPass;
  struct LabelText {
    const char *chars;
    uint32_t length;  // bytes
    bool unicode;
  };
  // The label, else the name; empty when neither.
  LabelText shownlabel() const;
  // The id chosen for the state (0 none), and whether the button shows its
  // icon alone (its shape and redraws follow the icon).
  uint32_t chosenicon() const;
  bool isicononly() const;
  void derivedraw(DrawPass &x_pass);
  void drawfill(DrawPass &x_pass);
  void drawdefaultemphasis(DrawPass &x_pass);
  void drawborderbystyle(DrawPass &x_pass);
  void drawstandardborder(DrawPass &x_pass);
  void settextcolor(DrawPass &x_pass);
  void drawlabel(DrawPass &x_pass);
  void drawlabelline(DrawPass &x_pass, int32_t p_x, int32_t p_baseline, const char *p_line, uint32_t p_length,
                     uint32_t p_offset);
  void drawlate(DrawPass &x_pass);
  void drawfocusrectangle(DrawPass &x_pass);
  void drawcheckbox(DrawPass &x_pass);
  void drawradio(DrawPass &x_pass);
  void drawmacradioicon(DrawPass &x_pass, int32_t p_cx, int32_t p_cy);
  void drawmacpushbutton(DrawPass &x_pass, const KyRectangle &p_rect);
  void drawmacdefaultring(DrawPass &x_pass, const KyRectangle &p_rect);
  void drawmacupdown(DrawPass &x_pass, const KyRectangle &p_square);
  void drawpulldownframe(DrawPass &x_pass);
  void drawcascadearrow(DrawPass &x_pass, int32_t p_dx, int32_t p_dy);
  void drawoptionindicator(DrawPass &x_pass);
  void drawcomboboxframe(DrawPass &x_pass);
  void drawtabrow(DrawPass &x_pass);
  // The native theme's parts: false when there is no theme, it has no class
  // for the widget, or it declined, and the classic part is drawn instead.
  bool drawthemewidget(DrawPass &x_pass, uint32_t p_type, const KyRectangle &p_rect, uint32_t p_data_kind = 0,
                       void *p_data = nullptr);
  bool drawthemebackground(DrawPass &x_pass);
  void drawthemetabrow(DrawPass &x_pass);
  void drawtabtext(DrawPass &x_pass, int32_t p_x, int32_t p_baseline, const char *p_text, uint32_t p_length,
                   bool p_disabled, bool p_pressed);
  int32_t measurelabel(KyFont *p_font, const char *p_chars, uint32_t p_length, bool p_unicode);
  // The formattedWidth and formattedHeight of an open button.
  int32_t formattedwidth();
  int32_t formattedheight();
  // The font labels are drawn in: the mapped one, else a record of the
  // effective text attributes made here (remade when they change).
  KyFont *labelfont();
  struct LabelFont {
    LabelFont() = default;
    ~LabelFont();
    LabelFont(const LabelFont &) = delete;
    LabelFont &operator=(const LabelFont &) = delete;
    void reset();
    KyFont *font = nullptr;
    KyName *face = nullptr;  // retained
    uint16_t size = 0;
    uint16_t style = 0;
  };
  LabelFont m_label_font;
  // Uses the slot's effective colour or pattern; p_inverted takes the
  // inverted default (white for the fore colour) when the slot is unset.
  void usepaint(KyDrawContext *p_context, uint16_t p_slot, bool p_inverted, bool p_opaque_check);
  bool hasowncolor(uint16_t p_slot) const;

 public:
  // ---- The entry field and the open menu taking the button's input, and
  // the tab strip's press and hover (button_input.cpp, button_menu.cpp).
  // Whether the recorded mouse position lies in the entry field.
  bool inentryfield() const;
  // Whether the recorded mouse position lies in the open menu's window.
  bool inmenustack();
  // The tab under the last press and the tab under the mouse (0xFFFF:
  // none), shared by every tab strip.
  static uint16_t getpressedtab();
  static uint16_t gethoveredtab();
  // The hovered tab follows the mouse; true when it changed.
  bool trackhovertab();
  void clearhovertab();
  // Every group holding the button forgets the press it passed on.
  void cleargrouppress();
  // The card's focus given to the entry field is the button's.
  bool containsfocus(KyObject *p_object) override;
  // Ends the group the draw began, and the selection handles.
  void drawepilogue(KyDrawContext *p_context, bool p_isolated);
  bool istabpressed(uint16_t p_index, int32_t p_left, int32_t p_right, int32_t p_top, int32_t p_bottom);
};

// A new button with the defaults, parent p_parent (the record reader).
KyControl *KyButtonNew(KyObject *p_parent);

// The object as a button, or null when it is of another class (asked by
// visiting, so an object that only answers the button's type is none).
KyButton *KyButtonOf(KyObject *p_object);

// Builds the menus of the group's buttons again from their texts (the menu
// bar's, after a change the bar must show); a menu on show is kept.
void KyButtonsRebuildMenus(KyObject *p_group);

// Menu stacks ask buttons what they are as items.
class KyButtonMenuItems : public KyMenuItemButtons {
 public:
  bool getinfo(KyObject *p_item, KyMenuItemInfo &r_info) override;
  void activateaccelerator(KyObject *p_button, uint8_t p_modifiers, uint16_t p_key) override;
};

// The chunk layer's way to a combo box's entry field.
class KyButtonChunkEntry : public KyChunkButtonEntry {
 public:
  KyObject *entryfield(KyObject *p_button) override;
};

// The hilites groups ask of their buttons (objects/control_classes.h).
class KyButtonHiliteServices : public KyButtonHilites {
 public:
  bool gethilite(KyControl *p_button, KyCard *p_card) override;
  void sethilite(KyControl *p_button, KyCard *p_card, bool p_hilite) override;
  uint32_t getstyle(KyControl *p_button) override;
};

// The fonts labels are measured and drawn in, which the text layer's font
// records answer (the program registers them, core/seam.h). Main thread.
class KyButtonFonts {
 public:
  virtual ~KyButtonFonts() = default;
  // A new counted record for the face (null: the default face), the text
  // style and the size; false when none can be made: the label is then not
  // drawn.
  virtual bool create(KyName *p_face, uint16_t p_style, uint16_t p_size, KyFont *&r_font) = 0;
  virtual void release(KyFont *p_font) = 0;
};

#endif
