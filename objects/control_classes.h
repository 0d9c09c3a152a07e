// What the object layer asks of the control classes built above it (fields,
// scrollbars, buttons). Each interface is implemented once by the layer that
// has the class and registered by the program (core/seam.h); the object
// layer calls it through KySeam<T>() without asking whether it is there.
//
// Every method runs on the main thread. A control handed in is of the class
// the interface serves (a field to KyFieldDropTarget and KyFieldSearch, a
// scrollbar to the scrollbar methods, a button to KyButtonHilites); the
// caller has checked its type.
#ifndef KY_OBJECTS_CONTROL_CLASSES_H
#define KY_OBJECTS_CONTROL_CLASSES_H

#include <cstdint>

#include "core/string_slice.h"

class KyCard;
class KyControl;
class KyObject;

// A field as the target of a drag and drop.
class KyFieldDropTarget {
 public:
  virtual ~KyFieldDropTarget() = default;
  // Shows or hides the field's drop caret.
  virtual void showdropcaret(KyControl *p_field, bool p_show) = 0;
  // Whether the field's text is locked (lockText): locked fields take no
  // drop.
  virtual bool islocked(KyControl *p_field) = 0;
  // The drop ends on the destination: when it is a field, it takes the
  // drop (text in, "dragDrop", "dragEnd" to the source, a move's text out
  // of the source) and answers true; otherwise false and nothing happens.
  virtual bool drop(KyObject *p_source, KyObject *p_destination) = 0;
};

// A field's text searched by `find` and `mark cards by finding`.
class KyFieldSearch {
 public:
  virtual ~KyFieldSearch() = default;
  // Searches the field's text on the card (p_mode a KyFindMode); p_record
  // makes the match the found text, resuming after the one found before.
  virtual bool find(KyControl *p_field, uint32_t p_card_id, uint32_t p_mode, const KyStringSlice &p_text,
                    bool p_record, bool p_case_sensitive) = 0;
  // The found text is forgotten / brought into view.
  virtual void clearfound(KyControl *p_field) = 0;
  virtual void showfound(KyControl *p_field) = 0;
};

// The scrollbars that fields and groups carry.
class KyScrollbarServices {
 public:
  virtual ~KyScrollbarServices() = default;
  // A new scrollbar copied from the template scrollbar, parent the control;
  // null when out of memory.
  virtual KyControl *make(KyControl *p_parent, bool p_horizontal) = 0;
  // The thumb: position, page size, line increment and maximum (only the
  // position with p_thumb_only); and the position read back.
  virtual void setvalues(KyControl *p_scrollbar, int32_t p_position, int32_t p_page, int32_t p_line,
                         int32_t p_maximum, bool p_thumb_only) = 0;
  virtual int32_t getposition(KyControl *p_scrollbar) = 0;
  // Marks the scrollbar as embedded in its field or group.
  virtual void setembedded(KyControl *p_scrollbar) = 0;
};

// The hilites of the buttons a group holds (radio behavior, hilitedButton).
class KyButtonHilites {
 public:
  virtual ~KyButtonHilites() = default;
  // The button's hilite on the card (its per-card data or its shared one).
  virtual bool gethilite(KyControl *p_button, KyCard *p_card) = 0;
  // Sets it and redraws the button.
  virtual void sethilite(KyControl *p_button, KyCard *p_card, bool p_hilite) = 0;
  // The button's style value (kKyButtonStyleRadio for radio buttons).
  virtual uint32_t getstyle(KyControl *p_button) = 0;
};

// The control classes of stack files: a control made from its record tag
// (8 button, 10 field, 14 image, 15 scrollbar, 16-19, 23), unread, with the
// given parent. Null for a class this build does not have: the record then
// fails with 2 and a standard-error line.
class KyControlMaker {
 public:
  virtual ~KyControlMaker() = default;
  virtual KyControl *newcontrolfortag(uint8_t p_tag, KyObject *p_parent) = 0;
};

#endif
