// Transfer boards: the clipboard, the drag board and the selection board,
// each a KyTransferData that reads and writes typed items, and the
// pasteboards they hand to and get from the screen.
//
// Rules kept here:
// - a pasteboard is reference-counted and holds at most one entry per type;
//   an item handed out by fetch carries a reference for the receiver;
// - reads nest by a lock count and share the one pasteboard the outermost
//   lock took; writes nest by an open count and fill one pending pasteboard
//   that the outermost close hands to the board's slot; a read inside a
//   write sees the pending pasteboard;
// - the text kinds (text, unicode, styles, rtf, html) convert into each
//   other through styles, files convert to text; a type that contains()
//   answers as convertible also fetches: a route that needs a conversion
//   nobody provides is not answered (files never come from text);
// - conversions through styles (the pickled styled-text holder) belong to
//   the field layer, reached through the KyTransferConverter seam; without
//   one those routes simply do not exist.
//
// Main thread only.
#ifndef KY_SCRIPT_TRANSFER_H
#define KY_SCRIPT_TRANSFER_H

#include <cstddef>
#include <cstdint>

#include "core/string_slice.h"
#include "script/shared_data.h"

class KyEvalContext;

enum KyTransferType : uint32_t {
  kKyTransferTypeNone = 0,
  kKyTransferTypeText = 1,
  kKyTransferTypeUnicode = 2,
  kKyTransferTypeStyles = 3,
  kKyTransferTypeStyledText = 4,
  kKyTransferTypeRtf = 5,
  kKyTransferTypeHtml = 6,
  kKyTransferTypeImage = 7,
  kKyTransferTypeFiles = 8,
  kKyTransferTypePrivate = 9,
  kKyTransferTypeObjects = 10,
};

// Caseless: "text", "unicode", "styledText", "styles", "rtf", "html",
// "files", "private", "image", "objects"; 0 for any other name.
KyTransferType KyTransferTypeFromName(const KyStringSlice &p_name);
// The name as the table spells it; "" for none.
const char *KyTransferTypeName(KyTransferType p_type);
inline bool KyTransferTypeIsText(KyTransferType p_type) {
  return p_type >= kKyTransferTypeText && p_type <= kKyTransferTypeHtml;
}
// An offered text kind serves any text kind and files; offered files serve
// any text kind; otherwise only the same type.
bool KyTransferTypeConverts(KyTransferType p_offered, KyTransferType p_wanted);
// Whether fetch can turn an offered item into the wanted type with the
// conversions available now.
bool KyTransferCanConvert(KyTransferType p_offered, KyTransferType p_wanted);

// A set of typed items. Slots: retain, release, query, fetch.
class KyPasteboard {
 public:
  virtual void retain() = 0;
  // The pasteboard destroys itself when the count reaches zero.
  virtual void release() = 0;
  // The offered types in the pasteboard's own order; the array stays the
  // pasteboard's.
  virtual bool query(const KyTransferType *&r_types, uint32_t &r_count) = 0;
  // The item of that exact type, retained for the caller.
  virtual bool fetch(KyTransferType p_type, KySharedData *&r_item) = 0;

 protected:
  virtual ~KyPasteboard();
};

// Null allowed in both.
inline KyPasteboard *KyPasteboardRetain(KyPasteboard *p_pasteboard) {
  if (p_pasteboard != nullptr) p_pasteboard->retain();
  return p_pasteboard;
}
inline void KyPasteboardRelease(KyPasteboard *p_pasteboard) {
  if (p_pasteboard != nullptr) p_pasteboard->release();
}

// The engine's own pasteboard, in memory; count 1 when made.
class KyLocalPasteboard : public KyPasteboard {
 public:
  KyLocalPasteboard();
  void retain() override;
  void release() override;
  bool query(const KyTransferType *&r_types, uint32_t &r_count) override;
  bool fetch(KyTransferType p_type, KySharedData *&r_item) override;

  // rtf and html items become styles first (false when that fails); the
  // entry of the type is replaced or appended.
  bool add(KyTransferType p_type, KySharedData *p_item);

 private:
  ~KyLocalPasteboard() override;
  uint32_t m_references;
  uint32_t m_count;
  size_t m_capacity;
  KyTransferType *m_types;
  KySharedData **m_items;
};

// A transfer board. Slots: destructor, fetchpasteboard, storepasteboard.
class KyTransferData {
 public:
  KyTransferData();
  virtual ~KyTransferData();
  KyTransferData(const KyTransferData &) = delete;
  KyTransferData &operator=(const KyTransferData &) = delete;

  // Reading.
  bool lock();
  void unlock();
  bool querytypes(const KyTransferType *&r_types, uint32_t &r_count);
  bool contains(KyTransferType p_type, bool p_convert);
  bool hastext() { return contains(kKyTransferTypeText, true); }
  bool hasimage() { return contains(kKyTransferTypeImage, true); }
  bool hasobjects() { return contains(kKyTransferTypeObjects, true); }
  // A new reference to the item in the wanted type, or null.
  KySharedData *fetch(KyTransferType p_type);

  // Writing.
  void open();
  // The board takes its own reference to the item.
  bool store(KyTransferType p_type, KySharedData *p_item);
  bool close();

 protected:
  // A retained pasteboard to read, or null.
  virtual KyPasteboard *fetchpasteboard() = 0;
  // Takes over the handed pasteboard (retaining it when kept).
  virtual bool storepasteboard(KyPasteboard *p_pasteboard) = 0;

 private:
  uint32_t m_lock_count;
  KyPasteboard *m_locked;
  uint32_t m_open_count;
  KyLocalPasteboard *m_pending;
};

// The boards over a screen selection: the clipboard and the selection.
class KyClipboardData : public KyTransferData {
 public:
  ~KyClipboardData() override;

 protected:
  KyPasteboard *fetchpasteboard() override;
  bool storepasteboard(KyPasteboard *p_pasteboard) override;
  KyPasteboard *m_held = nullptr;
};

class KySelectionData : public KyClipboardData {
 protected:
  KyPasteboard *fetchpasteboard() override;
  bool storepasteboard(KyPasteboard *p_pasteboard) override;
};

class KyDragData : public KyTransferData {
 public:
  ~KyDragData() override;
  // A drag is over one of our windows from setdroppasteboard (the
  // pasteboard may be null: a drop that carries nothing readable) until
  // cleardroppasteboard.
  void setdroppasteboard(KyPasteboard *p_pasteboard);
  void cleardroppasteboard();
  bool isdragging() const { return m_dragging; }
  // Not retained.
  KyPasteboard *getlocalpasteboard() const { return m_local; }
  void clearlocalpasteboard();

 protected:
  KyPasteboard *fetchpasteboard() override;
  bool storepasteboard(KyPasteboard *p_pasteboard) override;

 private:
  KyPasteboard *m_drop = nullptr;
  KyPasteboard *m_local = nullptr;
  bool m_dragging = false;
};

extern KyTransferData *Kyclipboarddata;
extern KyDragData *Kydragdata;
extern KyTransferData *Kyselectiondata;

// Made by engine initialisation in this order, destroyed at shutdown.
bool KyTransferBoardsCreate();
void KyTransferBoardsDestroy();

// The conversions of styled text, which need fields: the field layer
// implements them and the program registers it as a seam (core/seam.h).
// Every answer is a new item (count 1) or null when the conversion fails.
class KyTransferConverter {
 public:
  virtual ~KyTransferConverter();
  // Whether an item of the text kind can become styles, and styles that
  // text kind.
  virtual bool cantostyles(KyTransferType p_from) = 0;
  virtual bool canfromstyles(KyTransferType p_to) = 0;
  virtual KySharedData *tostyles(KyTransferType p_from, KySharedData *p_item) = 0;
  virtual KySharedData *fromstyles(KyTransferType p_to, KySharedData *p_styles) = 0;
  // The styledText array of the styles into the context.
  virtual bool stylestostyledtext(KySharedData *p_styles, KyEvalContext &r_array) = 0;
  virtual KySharedData *styledtexttostyles(KyEvalContext &p_array) = 0;
};

// The conversions by name.
KySharedData *KyTransferTextToUnicode(KySharedData *p_text);
KySharedData *KyTransferUnicodeToText(KySharedData *p_unicode);
KySharedData *KyTransferToStyles(KyTransferType p_from, KySharedData *p_item);
KySharedData *KyTransferStylesTo(KyTransferType p_to, KySharedData *p_styles);
bool KyTransferStylesToStyledText(KySharedData *p_styles, KyEvalContext &r_array);
KySharedData *KyTransferStyledTextToStyles(KyEvalContext &p_array);

#endif
