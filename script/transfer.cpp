// Transfer boards and the engine's pasteboard. The rules are stated in
// transfer.h.
#include "script/transfer.h"

#include "core/seam.h"
#include "core/eval_context.h"
#include "core/memory.h"
#include "core/screen.h"

// Moves typed data between scripts and three boards: clipboard, drag and selection. A reader goes
// through lock(), querytypes() and unlock(), and fetch() converts what it finds, directly between
// text forms or through styles as the common middle form. A writer goes through open(), store()
// and close(); the outermost close() hands the pending pasteboard to the board's own
// storepasteboard(). Pasteboards and items are reference counted, and a fetched one carries a
// reference that its receiver must release. These globals only borrow the boards, so they are
// usable between KyTransferBoardsCreate() and KyTransferBoardsDestroy().
KyTransferData *Kyclipboarddata = nullptr;
KyDragData *Kydragdata = nullptr;
KyTransferData *Kyselectiondata = nullptr;

KyPasteboard::~KyPasteboard() = default;
KyTransferConverter::~KyTransferConverter() = default;

// ---------------------------------------------------------------------------
// Types

namespace {

// In the order names are tried.
const struct {
  const char *name;
  KyTransferType type;
} kTypeNames[] = {
    {"text", kKyTransferTypeText},   {"unicode", kKyTransferTypeUnicode}, {"styledText", kKyTransferTypeStyledText},
    {"styles", kKyTransferTypeStyles}, {"rtf", kKyTransferTypeRtf},       {"html", kKyTransferTypeHtml},
    {"files", kKyTransferTypeFiles}, {"private", kKyTransferTypePrivate}, {"image", kKyTransferTypeImage},
    {"objects", kKyTransferTypeObjects},
};

bool CanToStyles(KyTransferType p_from) {
  if (p_from == kKyTransferTypeStyles) return true;
  // Files are treated as text here and in KyTransferToStyles alike; the two must agree, or a route
  // would be promised that the conversion refuses.
  if (p_from == kKyTransferTypeFiles) p_from = kKyTransferTypeText;
  return KySeam<KyTransferConverter>().cantostyles(p_from);
}

bool CanFromStyles(KyTransferType p_to) {
  if (p_to == kKyTransferTypeStyles) return true;
  return KySeam<KyTransferConverter>().canfromstyles(p_to);
}

}  // namespace

KyTransferType KyTransferTypeFromName(const KyStringSlice &p_name) {
  for (const auto &t_row : kTypeNames)
    if (p_name.isequalto(KyStringSliceFromCString(t_row.name))) return t_row.type;
  return kKyTransferTypeNone;
}

// The answer points to a literal, so the caller must not free it. A type without a row gives an
// empty string.
const char *KyTransferTypeName(KyTransferType p_type) {
  for (const auto &t_row : kTypeNames)
    if (t_row.type == p_type) return t_row.name;
  return "";
}

// Compares kinds only and does not ask whether a converter exists. Text offered where files are
// wanted passes here, yet KyTransferCanConvert refuses it.
bool KyTransferTypeConverts(KyTransferType p_offered, KyTransferType p_wanted) {
  if (KyTransferTypeIsText(p_offered)) return KyTransferTypeIsText(p_wanted) || p_wanted == kKyTransferTypeFiles;
  if (p_offered == kKyTransferTypeFiles) return KyTransferTypeIsText(p_wanted);
  return p_offered == p_wanted;
}

// Mirrors the conversion step of fetch: a route is answered only when every
// conversion on it exists. Files never come from text, since a text is no
// list of files that exist.
bool KyTransferCanConvert(KyTransferType p_offered, KyTransferType p_wanted) {
  if (p_offered == p_wanted) return true;
  if (!KyTransferTypeConverts(p_offered, p_wanted)) return false;
  switch (p_wanted) {
    case kKyTransferTypeText:
      // These pairs convert directly and need no converter. Other sources leave the switch and
      // must pass the test of the route through styles.
      if (p_offered == kKyTransferTypeFiles || p_offered == kKyTransferTypeUnicode) return true;
      break;
    case kKyTransferTypeUnicode:
      if (p_offered == kKyTransferTypeText || p_offered == kKyTransferTypeFiles) return true;
      break;
    // These types are met only by an exact match, which has already returned above.
    case kKyTransferTypeImage:
    case kKyTransferTypeFiles:
    case kKyTransferTypePrivate:
    case kKyTransferTypeObjects:
    case kKyTransferTypeStyledText:
      return false;
    default:
      break;
  }
  // The route has two halves, into styles and out of them, and is of use only when both exist.
  return CanToStyles(p_offered) && CanFromStyles(p_wanted);
}

// ---------------------------------------------------------------------------
// Conversions

namespace {

KySharedData *FromContext(KyEvalContext &p_context) { return KySharedDataCreate(p_context.gettextorempty()); }

// p_to_unicode: native 8-bit to UTF-16, else back.
KySharedData *ConvertText(KySharedData *p_item, bool p_to_unicode) {
  // Null in gives null out, so a failed earlier step can be passed along unchecked.
  if (p_item == nullptr) return nullptr;
  KyEvalContext t_context;
  // Works on a copy in a local context; the shared item may have other holders and stays as it is.
  if (!t_context.copychars(p_item->bytes, p_item->length)) return nullptr;
  if (!(p_to_unicode ? t_context.nativetounicode() : t_context.unicodetonative())) return nullptr;
  return FromContext(t_context);
}

}  // namespace

KySharedData *KyTransferTextToUnicode(KySharedData *p_text) { return ConvertText(p_text, true); }
KySharedData *KyTransferUnicodeToText(KySharedData *p_unicode) { return ConvertText(p_unicode, false); }

KySharedData *KyTransferToStyles(KyTransferType p_from, KySharedData *p_item) {
  if (p_item == nullptr) return nullptr;
  // Nothing to convert, but the item is retained all the same, so that the caller releases the
  // result in the same way on each path.
  if (p_from == kKyTransferTypeStyles) return KySharedDataRetain(p_item);
  if (p_from == kKyTransferTypeFiles) p_from = kKyTransferTypeText;
  if (!CanToStyles(p_from)) return nullptr;
  return KySeam<KyTransferConverter>().tostyles(p_from, p_item);
}

KySharedData *KyTransferStylesTo(KyTransferType p_to, KySharedData *p_styles) {
  if (p_styles == nullptr) return nullptr;
  if (p_to == kKyTransferTypeStyles) return KySharedDataRetain(p_styles);
  if (!CanFromStyles(p_to)) return nullptr;
  return KySeam<KyTransferConverter>().fromstyles(p_to, p_styles);
}

bool KyTransferStylesToStyledText(KySharedData *p_styles, KyEvalContext &r_array) {
  if (p_styles == nullptr) return false;
  return KySeam<KyTransferConverter>().stylestostyledtext(p_styles, r_array);
}

KySharedData *KyTransferStyledTextToStyles(KyEvalContext &p_array) {
  return KySeam<KyTransferConverter>().styledtexttostyles(p_array);
}

// ---------------------------------------------------------------------------
// The local pasteboard

KyLocalPasteboard::KyLocalPasteboard()
    : m_references(1), m_count(0), m_capacity(0), m_types(nullptr), m_items(nullptr) {}

KyLocalPasteboard::~KyLocalPasteboard() {
  for (uint32_t i = 0; i < m_count; i++) KySharedDataRelease(m_items[i]);
  KyMemoryFree(m_types);
  KyMemoryFree(m_items);
}

void KyLocalPasteboard::retain() { m_references++; }

// The maker holds the first reference. The last release deletes the object, so a caller must not
// touch the pasteboard after giving up its own reference.
void KyLocalPasteboard::release() {
  KY_ASSERT(m_references > 0);
  if (--m_references == 0) delete this;
}

bool KyLocalPasteboard::query(const KyTransferType *&r_types, uint32_t &r_count) {
  // Lends the array itself, not a copy. It stays valid until the next add(), which may move it, or
  // until the pasteboard is deleted.
  r_types = m_types;
  r_count = m_count;
  return true;
}

bool KyLocalPasteboard::fetch(KyTransferType p_type, KySharedData *&r_item) {
  for (uint32_t i = 0; i < m_count; i++)
    if (m_types[i] == p_type) {
      // The caller gets a reference of its own, so the item outlives a later replacement in this
      // pasteboard. When the type is missing, r_item is not written.
      r_item = KySharedDataRetain(m_items[i]);
      return true;
    }
  return false;
}

bool KyLocalPasteboard::add(KyTransferType p_type, KySharedData *p_item) {
  if (p_item == nullptr) return false;
  KySharedData *t_item;
  // RTF and HTML are kept as styles, so they share one entry: adding RTF and then HTML leaves a
  // single styles item, made from the HTML.
  if (p_type == kKyTransferTypeRtf || p_type == kKyTransferTypeHtml) {
    t_item = KyTransferToStyles(p_type, p_item);
    if (t_item == nullptr) return false;
    p_type = kKyTransferTypeStyles;
  } else {
    t_item = KySharedDataRetain(p_item);
  }
  for (uint32_t i = 0; i < m_count; i++)
    if (m_types[i] == p_type) {
      // A type occurs once at most. The new item takes over the old one's index, which keeps the
      // type's place in the order by which KyTransferData::fetch chooses.
      KySharedDataRelease(m_items[i]);
      m_items[i] = t_item;
      return true;
    }
  // Each array gets its own copy of the capacity, and m_capacity changes only after both have
  // grown. If the second resize fails, m_count still covers complete pairs only, and the reference
  // taken for the new item is given back.
  size_t t_types = m_capacity, t_items = m_capacity;
  if (!KyMemoryResizeArray(m_count + 1u, m_types, t_types) || !KyMemoryResizeArray(m_count + 1u, m_items, t_items)) {
    KySharedDataRelease(t_item);
    return false;
  }
  m_capacity = m_count + 1u;
  m_types[m_count] = p_type;
  m_items[m_count] = t_item;
  m_count++;
  return true;
}

// ---------------------------------------------------------------------------
// Boards

KyTransferData::KyTransferData() : m_lock_count(0), m_locked(nullptr), m_open_count(0), m_pending(nullptr) {}

KyTransferData::~KyTransferData() {
  KyPasteboardRelease(m_locked);
  KyPasteboardRelease(m_pending);
}

bool KyTransferData::lock() {
  // Only the first lock fetches a pasteboard. Nested locks share it, so a reader sees one
  // unchanging board even if the system's contents change meanwhile. A failed lock leaves the
  // count at 0 and must not be paired with unlock().
  if (m_lock_count == 0) {
    // While a batch is open its pending pasteboard is read, so a script sees what it has stored
    // before close() publishes it.
    KyPasteboard *t_pasteboard =
        m_open_count > 0 && m_pending != nullptr ? KyPasteboardRetain(m_pending) : fetchpasteboard();
    if (t_pasteboard == nullptr) return false;
    m_locked = t_pasteboard;
  }
  m_lock_count++;
  return true;
}

void KyTransferData::unlock() {
  KY_ASSERT(m_lock_count > 0);
  if (m_lock_count == 0 || --m_lock_count > 0) return;
  KyPasteboardRelease(m_locked);
  m_locked = nullptr;
}

bool KyTransferData::querytypes(const KyTransferType *&r_types, uint32_t &r_count) {
  // Needs a lock held by the caller. The types belong to the locked pasteboard, so they must not
  // be used after the matching unlock().
  if (m_lock_count == 0 || m_locked == nullptr) return false;
  return m_locked->query(r_types, r_count);
}

bool KyTransferData::contains(KyTransferType p_type, bool p_convert) {
  if (!lock()) return false;
  const KyTransferType *t_types;
  uint32_t t_count;
  bool t_found = false;
  if (querytypes(t_types, t_count))
    for (uint32_t i = 0; i < t_count && !t_found; i++)
      t_found = t_types[i] == p_type || (p_convert && KyTransferCanConvert(t_types[i], p_type));
  unlock();
  return t_found;
}

KySharedData *KyTransferData::fetch(KyTransferType p_type) {
  if (!lock()) return nullptr;
  const KyTransferType *t_types;
  uint32_t t_count;
  if (!querytypes(t_types, t_count)) {
    unlock();
    return nullptr;
  }
  // The pasteboard's order decides, not the exactness of the match.
  KyTransferType t_chosen = kKyTransferTypeNone;
  // With unicode listed before text, a request for text picks unicode and converts it, although an
  // exact match follows.
  for (uint32_t i = 0; i < t_count; i++)
    if (t_types[i] == p_type || KyTransferCanConvert(t_types[i], p_type)) {
      t_chosen = t_types[i];
      break;
    }
  KySharedData *t_item = nullptr;
  if (t_chosen == kKyTransferTypeNone || !m_locked->fetch(t_chosen, t_item)) t_item = nullptr;
  // The item has its own reference by now, so the board can be let go before the conversion
  // starts.
  unlock();
  if (t_item == nullptr) return nullptr;
  // An exact match passes its reference straight to the caller.
  if (t_chosen == p_type) return t_item;

  KySharedData *t_result = nullptr;
  // A file list is already held as text, so its bytes serve unchanged.
  if (p_type == kKyTransferTypeText && t_chosen == kKyTransferTypeFiles) {
    t_result = KySharedDataRetain(t_item);
  } else if (p_type == kKyTransferTypeText && t_chosen == kKyTransferTypeUnicode) {
    t_result = KyTransferUnicodeToText(t_item);
  } else if (p_type == kKyTransferTypeUnicode &&
             (t_chosen == kKyTransferTypeText || t_chosen == kKyTransferTypeFiles)) {
    t_result = KyTransferTextToUnicode(t_item);
  } else {
    // If the first half fails, t_styles is null and KyTransferStylesTo answers null as well.
    KySharedData *t_styles = KyTransferToStyles(t_chosen, t_item);
    t_result = KyTransferStylesTo(p_type, t_styles);
    KySharedDataRelease(t_styles);
  }
  KySharedDataRelease(t_item);
  return t_result;
}

void KyTransferData::open() {
  // Only the outermost open makes a pasteboard; nested ones add to it. Should that fail, m_pending
  // stays null, and the stores and the final close() answer false.
  if (m_open_count++ == 0) {
    KY_ASSERT(m_pending == nullptr);
    m_pending = KyNew<KyLocalPasteboard>();
  }
}

bool KyTransferData::store(KyTransferType p_type, KySharedData *p_item) {
  // Each store nests in its own open and close. Alone it takes the count from 0 to 1 and back, and
  // so publishes at once; inside a caller's open() it goes from 1 to 2 and back to 1, and
  // publishing waits for the caller's close().
  open();
  bool t_added = m_pending != nullptr && m_pending->add(p_type, p_item);
  // A store on its own that failed leaves the board as it was.
  if (!t_added && m_open_count == 1) {
    // Does not go through close(), which would publish the empty pasteboard over the present
    // contents.
    KyPasteboardRelease(m_pending);
    m_pending = nullptr;
    m_open_count = 0;
    return false;
  }
  bool t_closed = close();
  return t_added && t_closed;
}

bool KyTransferData::close() {
  KY_ASSERT(m_open_count > 0);
  if (m_open_count == 0) return false;
  // For an inner close, true means only that the level was closed; nothing has been published yet.
  if (--m_open_count > 0) return true;
  if (m_pending == nullptr) return false;
  KyLocalPasteboard *t_pending = m_pending;
  // Detached before it is published, so the board is ready for a new batch whatever
  // storepasteboard() answers.
  m_pending = nullptr;
  bool t_stored = storepasteboard(t_pending);
  // Gives up the maker's reference. A board that keeps the pasteboard has retained it for itself.
  t_pending->release();
  return t_stored;
}

KyClipboardData::~KyClipboardData() { KyPasteboardRelease(m_held); }

KyPasteboard *KyClipboardData::fetchpasteboard() {
  if (Kyscreen == nullptr) return nullptr;
  // The held pasteboard counts only while the screen still reports ownership. After another
  // program has taken the clipboard it is out of date, and the screen is asked instead.
  if (m_held != nullptr && Kyscreen->ownsclipboard()) return KyPasteboardRetain(m_held);
  return Kyscreen->getclipboard();
}

bool KyClipboardData::storepasteboard(KyPasteboard *p_pasteboard) {
  // The old pasteboard goes first, so if the screen refuses the new one, m_held is null and the
  // next fetch asks the screen.
  KyPasteboardRelease(m_held);
  m_held = nullptr;
  if (Kyscreen == nullptr || !Kyscreen->setclipboard(p_pasteboard)) return false;
  m_held = KyPasteboardRetain(p_pasteboard);
  return true;
}

KyPasteboard *KySelectionData::fetchpasteboard() {
  if (Kyscreen == nullptr) return nullptr;
  // Follows the clipboard's rule, with ownership of the selection deciding.
  if (m_held != nullptr && Kyscreen->ownsselection()) return KyPasteboardRetain(m_held);
  return Kyscreen->getselection();
}

bool KySelectionData::storepasteboard(KyPasteboard *p_pasteboard) {
  KyPasteboardRelease(m_held);
  m_held = nullptr;
  if (Kyscreen == nullptr || !Kyscreen->setselection(p_pasteboard)) return false;
  m_held = KyPasteboardRetain(p_pasteboard);
  return true;
}

KyDragData::~KyDragData() {
  KyPasteboardRelease(m_drop);
  KyPasteboardRelease(m_local);
}

// During a drag the dropped data is read, otherwise the local pasteboard. Stores go to the local
// one even while dragging, so their result shows up here only after cleardroppasteboard().
KyPasteboard *KyDragData::fetchpasteboard() { return KyPasteboardRetain(m_dragging ? m_drop : m_local); }

bool KyDragData::storepasteboard(KyPasteboard *p_pasteboard) {
  KyPasteboardRelease(m_local);
  m_local = KyPasteboardRetain(p_pasteboard);
  return true;
}

void KyDragData::setdroppasteboard(KyPasteboard *p_pasteboard) {
  KyPasteboard *t_old = m_drop;
  // Retained before the old one is released, so that setting the same pasteboard again cannot
  // delete it in between.
  m_drop = KyPasteboardRetain(p_pasteboard);
  KyPasteboardRelease(t_old);
  m_dragging = true;
}

void KyDragData::cleardroppasteboard() {
  KyPasteboardRelease(m_drop);
  m_drop = nullptr;
  m_dragging = false;
}

void KyDragData::clearlocalpasteboard() {
  KyPasteboardRelease(m_local);
  m_local = nullptr;
}

namespace {

// The owners of the three boards; the globals borrow them.
std::unique_ptr<KyClipboardData> s_clipboard;
std::unique_ptr<KyDragData> s_drag;
std::unique_ptr<KySelectionData> s_selection;

}  // namespace

bool KyTransferBoardsCreate() {
  s_clipboard = KyMakeOwned<KyClipboardData>();
  s_drag = KyMakeOwned<KyDragData>();
  s_selection = KyMakeOwned<KySelectionData>();
  Kyclipboarddata = s_clipboard.get();
  Kydragdata = s_drag.get();
  Kyselectiondata = s_selection.get();
  // On false the boards that could be made stay in place, and KyTransferBoardsDestroy() removes
  // them.
  return Kyclipboarddata != nullptr && Kydragdata != nullptr && Kyselectiondata != nullptr;
}

void KyTransferBoardsDestroy() {
  // Boards go in the reverse order of their creation, and each global is cleared before its board
  // is deleted, so it never points to a dead object.
  Kyselectiondata = nullptr;
  s_selection.reset();
  Kydragdata = nullptr;
  s_drag.reset();
  Kyclipboarddata = nullptr;
  s_clipboard.reset();
}
