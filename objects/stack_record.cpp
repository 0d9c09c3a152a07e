// The stack record: tag 3, the common object record, four legacy bytes and
// the stack body (the stack's own fields, then the records of everything it
// owns), and the substack records that follow a main stack's.
//
// Rules kept here:
// - the record has no length and no terminator: the object records end at
//   the first tag that is not an object's, and that byte is left in the
//   stream for whoever reads next (the container or the substack reader);
// - what the body holds is decided by flag bits written in the common
//   record, so a field is written exactly when its bit is set and read only
//   when the bit read says so;
// - a save changes nothing of the stack in memory beyond the link-colour bit
//   and bit 30, which are recomputed on every write;
// - cards and groups are read and written through their classes, other
//   controls and the clips through the classes the program makes known
//   (objects/control_classes.h, objects/clip_maker.h): a record holding
//   one this build lacks fails to read, and a stack holding one refuses to
//   be written, rather than losing it.
//
// Main thread, script fiber only.
#include <cstdio>
#include <cstring>
#include <typeinfo>

#include "core/memory.h"
#include "core/names.h"
#include "core/object_stream.h"
#include "core/stream.h"
#include "core/text_encoding.h"
#include "core/typed_io.h"
#include "objects/card.h"
#include "objects/clip_maker.h"
#include "objects/custom_properties.h"
#include "objects/group.h"
#include "objects/object_record.h"
#include "objects/stack.h"
#include "core/seam.h"

namespace {

// Record tags.
enum : uint8_t {
  kTagStack = 3,
  kTagCard = 4,
  kTagGroup = 5,
  kTagButton = 8,
  kTagField = 10,
  kTagImage = 14,
  kTagScrollbar = 15,
  kTagMagnifier = 16,
  kTagColorPalette = 17,
  kTagGraphic = 18,
  kTagEPS = 19,
  kTagAudioClip = 20,
  kTagVideoClip = 21,
  kTagStackAlternate = 22,
  kTagPlayer = 23,
};

enum : uint32_t {
  kFlagCompatibility = 0x40,
  kFlagCleared = 0x40000000,
  // Bits that files before 2.3 did not define.
  kFlagsUnknownBefore23 = 0x20 | 0x40 | 0x100 | 0x8000000,
  kGroupFlagShared = 0x40000000,
  kVersionCompatibilityBefore = 2700,
  kVersionUtf8Title = 5500,
};

enum : uint16_t {
  kDecorationsWindowShape = 0x0020,
  kDecorationsRaw = 0x8000,
  kOldMaxWidth = 1280,
  kOldMaxHeight = 1024,
};

#define KY_STACK_TRY(p_expression)                              \
  do {                                                          \
    int t_try_status = (p_expression);                          \
    if (t_try_status != kKyStreamDone) return t_try_status;     \
  } while (0)

KyObject *NextObject(KyObject *p_object) { return static_cast<KyObject *>(p_object->next()); }
KyStack *NextStack(KyStack *p_stack) { return static_cast<KyStack *>(p_stack->next()); }

// The first three characters of the file's version against another.
int CompareVersion(const char *p_version, const char *p_against) {
  return strncmp(p_version != nullptr ? p_version : "", p_against, 3);
}

bool HasShapeId(uint16_t p_decorations) {
  return (p_decorations & kDecorationsRaw) == 0 && (p_decorations & kDecorationsWindowShape) != 0;
}

// What a tag names, for the messages of records this build cannot read.
const char *ObjectTagKind(uint8_t p_tag) {
  switch (p_tag) {
    case kTagCard: return "card";
    case kTagGroup: return "group";
    case kTagButton: return "button";
    case kTagField: return "field";
    case kTagImage: return "image";
    case kTagScrollbar: return "scrollbar";
    case kTagMagnifier: return "magnifier";
    case kTagColorPalette: return "color palette";
    case kTagGraphic: return "graphic";
    case kTagEPS: return "EPS";
    case kTagAudioClip: return "audio clip";
    case kTagVideoClip: return "video clip";
    case kTagPlayer: return "player";
    default: return nullptr;
  }
}

const char *StackNameOf(KyObject *p_stack) {
  return p_stack->getname() != nullptr ? KyNameGetCString(p_stack->getname()) : "";
}

// The font table section, through the text layer's table.
int SaveFontTable(KyStream *p_stream) { return KySeam<KyRecordFontTable>().save(p_stream); }

int LoadFontTable(KyStream *p_stream) { return KySeam<KyRecordFontTable>().load(p_stream); }

int SaveLinkColor(const KyStackLinkColor &p_color, KyStream *p_stream) {
  KY_STACK_TRY(KyStreamWriteColor(p_color.color, p_stream));
  return KyStreamWriteCString(p_color.name.get(), 2, p_stream);
}

int LoadLinkColor(KyStackLinkColor &x_color, KyStream *p_stream) {
  KY_STACK_TRY(KyStreamReadColor(x_color.color, p_stream));
  char *t_name = nullptr;
  int t_status = KyStreamReadCString(t_name, 2, p_stream);
  x_color.name.reset(t_name);
  return t_status;
}

// Writes the text as stored (UTF-8), or in the native 8-bit set for files
// older than 5500.
int SaveTitle(const char *p_title, KyStream *p_stream) {
  if (Kystackfileversion >= kVersionUtf8Title || p_title == nullptr) return KyStreamWriteCString(p_title, 2, p_stream);
  char *t_native = nullptr;
  if (!KyUtf8CStringToWindows1252(p_title, t_native)) return kKyStreamError;
  KyOwnedBlock<char> t_owned(t_native);
  return KyStreamWriteCString(t_native, 2, p_stream);
}

int LoadTitle(const char *p_version, char *&r_title, KyStream *p_stream) {
  r_title = nullptr;
  if (CompareVersion(p_version, "5.5") >= 0) return KyStreamReadStringRaw(r_title, 2, p_stream);
  char *t_native = nullptr;
  KY_STACK_TRY(KyStreamReadCString(t_native, 2, p_stream));
  if (t_native == nullptr) return kKyStreamDone;
  KyOwnedBlock<char> t_owned(t_native);
  return KyWindows1252CStringToUtf8(t_native, r_title) ? kKyStreamDone : kKyStreamError;
}

// One group of the shared-group fix-up.
struct GroupCount {
  uint32_t id;
  uint32_t count;
  KyObject *group;
};

bool IsUnsharedGroup(KyObject *p_object) {
  return p_object->gettype() == kKyObjectTypeGroup && !p_object->getflag(kGroupFlagShared);
}

GroupCount *FindGroup(GroupCount *p_groups, uint32_t p_count, uint32_t p_id) {
  uint32_t t_low = 0;
  uint32_t t_high = p_count;
  while (t_low < t_high) {
    uint32_t t_middle = t_low + (t_high - t_low) / 2;
    if (p_groups[t_middle].id == p_id) return &p_groups[t_middle];
    if (p_groups[t_middle].id < p_id)
      t_low = t_middle + 1;
    else
      t_high = t_middle;
  }
  return nullptr;
}

// Insertion sort: files hold few groups, and it needs no memory.
void SortGroups(GroupCount *x_groups, uint32_t p_count) {
  for (uint32_t i = 1; i < p_count; i++) {
    GroupCount t_entry = x_groups[i];
    uint32_t j = i;
    for (; j > 0 && x_groups[j - 1].id > t_entry.id; j--) x_groups[j] = x_groups[j - 1];
    x_groups[j] = t_entry;
  }
}

// The record tag of a control type, 0 for none.
uint8_t RecordTagOfType(uint32_t p_type) {
  switch (p_type) {
    case kKyObjectTypeButton: return kKyButtonRecordTag;
    case kKyObjectTypeField: return kKyFieldRecordTag;
    case kKyObjectTypeScrollbar: return kKyScrollbarRecordTag;
    case kKyObjectTypeImage: return kKyImageRecordTag;
    case kKyObjectTypeMagnifier: return kKyMagnifierRecordTag;
    case kKyObjectTypeColorPalette: return kKyColorPaletteRecordTag;
    case kKyObjectTypeEPS: return kKyEPSRecordTag;
    case kKyObjectTypeGraphic: return kKyGraphicRecordTag;
    default: return 0;
  }
}

// Whether the control is of the class that reads its type's records (the
// class the stack reader would make for its tag), so its record is whole.
bool IsReadableControl(KyObject *p_control) {
  const uint8_t t_tag = RecordTagOfType(p_control->gettype());
  if (t_tag == 0) return false;
  std::unique_ptr<KyControl> t_probe(KyNewControlForRecordTag(t_tag, nullptr));
  return t_probe != nullptr && typeid(*t_probe) == typeid(*p_control);
}

// The first object of the ring that no class here can write, or null:
// only cards in the card list, and among the controls groups and the
// classes the stack reader can make again (the others come later). Objects
// are told by their class, not their type code, so nothing is written by
// an operation that would leave out its record.
KyObject *FirstUnwritable(KyObject *p_ring, bool p_cards) {
  if (p_ring == nullptr) return nullptr;
  KyObject *t_object = p_ring;
  do {
    bool t_writable = p_cards ? dynamic_cast<KyCard *>(t_object) != nullptr
                              : dynamic_cast<KyGroup *>(t_object) != nullptr || IsReadableControl(t_object);
    if (!t_writable) return t_object;
    t_object = NextObject(t_object);
  } while (t_object != p_ring);
  return nullptr;
}

// Whether every clip of the ring is of the class its record makes.
bool ClipsWritable(KyObject *p_ring, uint8_t p_tag) {
  if (p_ring == nullptr) return true;
  std::unique_ptr<KyObject> t_probe(KySeam<KyClipMaker>().newclipfortag(p_tag, nullptr));
  if (t_probe == nullptr) return false;
  KyObject *t_object = p_ring;
  do {
    if (typeid(*t_object) != typeid(*t_probe)) return false;
    t_object = NextObject(t_object);
  } while (t_object != p_ring);
  return true;
}

const char *TypeKind(uint32_t p_type) {
  switch (p_type) {
    case kKyObjectTypeButton: return "button";
    case kKyObjectTypeField: return "field";
    case kKyObjectTypeImage: return "image";
    case kKyObjectTypeScrollbar: return "scrollbar";
    case kKyObjectTypeMagnifier: return "magnifier";
    case kKyObjectTypeColorPalette: return "color palette";
    case kKyObjectTypeGraphic: return "graphic";
    case kKyObjectTypeEPS: return "EPS";
    case kKyObjectTypePlayer: return "player";
    default: return "control";
  }
}

// Writes every object of the ring through its own save.
int SaveRing(KyObject *p_ring, KyStream *p_stream, bool p_no_id, bool p_want_extended) {
  if (p_ring == nullptr) return kKyStreamDone;
  KyObject *t_object = p_ring;
  do {
    KY_STACK_TRY(t_object->save(p_stream, p_no_id, p_want_extended));
    t_object = NextObject(t_object);
  } while (t_object != p_ring);
  return kKyStreamDone;
}

}  // namespace

// ---------------------------------------------------------------------------
// Writing

int KyStack::save(KyStream *p_stream, bool p_no_id, bool p_want_extended) {
  return savestack(p_stream, p_no_id, p_want_extended);
}

int KyStack::savestack(KyStream *p_stream, bool p_no_id, bool p_want_extended) {
  // Editing a background moves controls out of their places, and stopping
  // it needs the card operations, which are not here yet.
  if (iseditingbackground()) {
    fprintf(stderr, "%s: a stack editing a background cannot be saved in this build\n", StackNameOf(this));
    return kKyStreamError;
  }

  // The stack's own record already refers to the table.
  KySeam<KyRecordFontTable>().collect(this);
  setflag(m_link_colors != nullptr, kKyStackFlagLinkColors);
  m_flags &= ~kFlagCleared;

  const uint32_t t_saved_flags = m_flags;
  const bool t_old_format = Kystackfileversion < kVersionCompatibilityBefore;
  if (t_old_format) m_flags |= kFlagCompatibility;

  const KyRectangle t_rect = m_rect;
  if ((m_flags2 & kKyStackFlag2Fullscreen) != 0) m_rect = m_old_rect;

  int t_status = KyStreamWriteUInt8(kTagStack, p_stream);
  if (t_status == kKyStreamDone) {
    m_rect.height = static_cast<uint16_t>(m_rect.height + m_vertical_scroll);
    t_status = KyObject::save(p_stream, p_no_id, p_want_extended);
  }
  m_rect = t_rect;
  if (t_status == kKyStreamDone) t_status = KyStreamWriteUInt16(0, p_stream);
  if (t_status == kKyStreamDone) t_status = KyStreamWriteUInt16(0, p_stream);
  if (t_old_format) m_flags = t_saved_flags;
  KY_STACK_TRY(t_status);

  return savebody(p_stream, p_no_id, p_want_extended);
}

int KyStack::savebody(KyStream *p_stream, bool p_no_id, bool p_want_extended) {
  // Refused before anything of the body is written, so that nothing the
  // stack holds is silently left out of its file.
  if (FirstUnwritable(m_cards.head(), true) != nullptr) {
    fprintf(stderr, "%s: a card list holding other objects cannot be saved\n", StackNameOf(this));
    return kKyStreamError;
  }
  KyObject *t_unwritable = FirstUnwritable(m_controls.head(), false);
  if (t_unwritable != nullptr) {
    fprintf(stderr, "%s: stacks with %s controls cannot be saved in this build\n", StackNameOf(this),
            TypeKind(t_unwritable->gettype()));
    return kKyStreamError;
  }
  if (!ClipsWritable(m_audio_clips.head(), kTagAudioClip) || !ClipsWritable(m_video_clips.head(), kTagVideoClip)) {
    fprintf(stderr, "%s: stacks with audio or video clips cannot be saved in this build\n", StackNameOf(this));
    return kKyStreamError;
  }

  KY_STACK_TRY(KyStreamWriteUInt32(m_icon_id, p_stream));
  if (getflag(kKyStackFlagTitle)) KY_STACK_TRY(SaveTitle(m_title.get(), p_stream));
  if (getflag(kKyStackFlagDecorations)) {
    KY_STACK_TRY(KyStreamWriteUInt16(m_decorations, p_stream));
    if (HasShapeId(m_decorations)) KY_STACK_TRY(KyStreamWriteUInt32(m_window_shape_id, p_stream));
  }
  if (getflag(kKyStackFlagResizable)) {
    KY_STACK_TRY(KyStreamWriteUInt16(m_min_width, p_stream));
    KY_STACK_TRY(KyStreamWriteUInt16(m_min_height, p_stream));
    KY_STACK_TRY(KyStreamWriteUInt16(m_max_width, p_stream));
    KY_STACK_TRY(KyStreamWriteUInt16(m_max_height, p_stream));
  }
  KY_STACK_TRY(KyStreamWriteCString(m_externals.get(), 2, p_stream));
  KY_STACK_TRY(SaveFontTable(p_stream));

  if (getflag(kKyStackFlagStackFiles)) {
    // name,path lines joined by line feeds; measured first, then filled.
    size_t t_length = 0;
    for (uint16_t i = 0; i < m_stack_file_count; i++)
      t_length += strlen(m_stack_files[i].stack_name.get()) + 1 + strlen(m_stack_files[i].file_path.get()) + 1;
    char *t_text = nullptr;
    if (!KyMemoryAllocate(t_length + 1, t_text)) return kKyStreamError;
    KyOwnedBlock<char> t_owned(t_text);
    char *t_end = t_text;
    for (uint16_t i = 0; i < m_stack_file_count; i++) {
      if (i != 0) *t_end++ = '\n';
      size_t t_name = strlen(m_stack_files[i].stack_name.get());
      size_t t_path = strlen(m_stack_files[i].file_path.get());
      memcpy(t_end, m_stack_files[i].stack_name.get(), t_name);
      t_end += t_name;
      *t_end++ = ',';
      memcpy(t_end, m_stack_files[i].file_path.get(), t_path);
      t_end += t_path;
    }
    *t_end = '\0';
    int t_status = KyStreamWriteCString(t_text, 2, p_stream);
    t_owned.reset();
    KY_STACK_TRY(t_status);
  }
  if (getflag(kKyStackFlagMenuBar)) KY_STACK_TRY(KyStreamWriteName(m_menu_bar, 2, p_stream));
  if (getflag(kKyStackFlagLinkColors)) {
    // The bit promises a record that is not there: refuse rather than
    // write a body its reader would misread.
    if (m_link_colors == nullptr) return kKyStreamError;
    KY_STACK_TRY(SaveLinkColor(m_link_colors->link, p_stream));
    KY_STACK_TRY(SaveLinkColor(m_link_colors->hilite, p_stream));
    KY_STACK_TRY(SaveLinkColor(m_link_colors->visited, p_stream));
    KY_STACK_TRY(KyStreamWriteUInt8(m_link_colors->underline ? 1 : 0, p_stream));
  }
  KY_STACK_TRY(KyObjectSaveCustomPropSets(this, p_stream));

  KY_STACK_TRY(SaveRing(m_cards.head(), p_stream, p_no_id, p_want_extended));
  KY_STACK_TRY(SaveRing(m_controls.head(), p_stream, p_no_id, p_want_extended));
  KY_STACK_TRY(SaveRing(m_audio_clips.head(), p_stream, p_no_id, p_want_extended));
  KY_STACK_TRY(SaveRing(m_video_clips.head(), p_stream, p_no_id, p_want_extended));

  if (!m_substacks.empty()) {
    KyStack *t_substack = firstsubstack();
    do {
      KY_STACK_TRY(t_substack->save(p_stream, p_no_id, p_want_extended));
      t_substack = NextStack(t_substack);
    } while (t_substack != firstsubstack());
  }
  return kKyStreamDone;
}

int KyStack::saveextended(KyObjectOutputStream &p_stream, bool p_no_id) {
  return KyObjectSaveExtendedBase(this, p_stream, p_no_id);
}

// ---------------------------------------------------------------------------
// Reading

int KyStack::loadextended(KyObjectInputStream &p_stream, const char *p_version, uint32_t p_length) {
  return KyObjectLoadExtendedSkip(this, p_stream, p_version, p_length);
}

int KyStack::loadstack(KyStream *p_stream, const char *p_version, uint8_t p_tag) {
  if (p_tag != kTagStack) return kKyStreamError;
  KY_STACK_TRY(KyObject::load(p_stream, p_version));
  uint32_t t_legacy = 0;
  KY_STACK_TRY(KyStreamReadUInt32(t_legacy, p_stream));
  return loadbody(p_stream, p_version);
}

int KyStack::loadbody(KyStream *p_stream, const char *p_version) {
  if (CompareVersion(p_version, "2.7") < 0) m_flags |= kFlagCompatibility;
  if (Kyconvertcharset) m_state |= kKyStackStateOtherCharset;
  KY_STACK_TRY(loadwindowfields(p_stream, p_version));
  KY_STACK_TRY(loadoptionalfields(p_stream, p_version));
  KY_STACK_TRY(loadobjects(p_stream, p_version));
  KY_STACK_TRY(KyStreamSeekRelative(p_stream, -1));
  m_old_rect = m_rect;
  return kKyStreamDone;
}

// The icon, the title, the decorations and the size limits.
int KyStack::loadwindowfields(KyStream *p_stream, const char *p_version) {
  KY_STACK_TRY(KyStreamReadUInt32(m_icon_id, p_stream));
  if (CompareVersion(p_version, "1.0") <= 0) {
    m_flags &= ~(kKyStackFlagTitle | kKyStackFlagDecorations);
  } else {
    if (getflag(kKyStackFlagTitle)) {
      char *t_title = nullptr;
      KY_STACK_TRY(LoadTitle(p_version, t_title, p_stream));
      m_title.reset(t_title);
    }
    if (getflag(kKyStackFlagDecorations)) {
      KY_STACK_TRY(KyStreamReadUInt16(m_decorations, p_stream));
      if (HasShapeId(m_decorations)) KY_STACK_TRY(KyStreamReadUInt32(m_window_shape_id, p_stream));
    }
  }
  if (CompareVersion(p_version, "2.3") < 0) m_flags &= ~kFlagsUnknownBefore23;

  if (getflag(kKyStackFlagResizable)) {
    KY_STACK_TRY(KyStreamReadUInt16(m_min_width, p_stream));
    KY_STACK_TRY(KyStreamReadUInt16(m_min_height, p_stream));
    KY_STACK_TRY(KyStreamReadUInt16(m_max_width, p_stream));
    KY_STACK_TRY(KyStreamReadUInt16(m_max_height, p_stream));
    // The old default limits meant none.
    if (m_max_width == kOldMaxWidth && m_max_height == kOldMaxHeight)
      m_max_width = m_max_height = kKyStackNoSizeLimit;
  }

  return kKyStreamDone;
}

// The externals, the font table, the stack files, the menu bar, the link
// colours and the custom properties, each as the flags announce.
int KyStack::loadoptionalfields(KyStream *p_stream, const char *p_version) {
  char *t_externals = nullptr;
  KY_STACK_TRY(KyStreamReadCString(t_externals, 2, p_stream));
  m_externals.reset(t_externals);
  if (CompareVersion(p_version, "1.3") > 0) {
    KY_STACK_TRY(LoadFontTable(p_stream));
    // The index the common record kept now has its table.
    if (getflag(kKyObjectFlagTextAttributes)) {
      m_flags &= ~kKyObjectFlagTextAttributes;
      if (!KyObjectSetFontFromTable(this, m_font_index)) {
        fprintf(stderr, "%s: stack text attributes cannot be read in this build\n", StackNameOf(this));
        return kKyStreamError;
      }
    }
  }

  if (getflag(kKyStackFlagStackFiles)) {
    char *t_text = nullptr;
    KY_STACK_TRY(KyStreamReadCString(t_text, 2, p_stream));
    KyOwnedBlock<char> t_owned(t_text);
    if (!setstackfiles(t_text != nullptr ? t_text : "")) return kKyStreamError;
  }
  if (getflag(kKyStackFlagMenuBar)) {
    KyName *t_menu_bar = nullptr;
    KY_STACK_TRY(KyStreamReadName(t_menu_bar, 2, p_stream));
    KyNameRelease(m_menu_bar);
    m_menu_bar = t_menu_bar;
  }
  if (getflag(kKyStackFlagLinkColors)) {
    m_link_colors = KyMakeOwned<KyStackLinkColors>();
    if (m_link_colors == nullptr) return kKyStreamError;
    KY_STACK_TRY(LoadLinkColor(m_link_colors->link, p_stream));
    KY_STACK_TRY(LoadLinkColor(m_link_colors->hilite, p_stream));
    KY_STACK_TRY(LoadLinkColor(m_link_colors->visited, p_stream));
    uint8_t t_underline = 0;
    KY_STACK_TRY(KyStreamReadUInt8(t_underline, p_stream));
    m_link_colors->underline = t_underline != 0;
  }
  KY_STACK_TRY(KyObjectLoadCustomPropSets(this, p_stream));
  // The installer mode is told of the loaded stack here; it does nothing.

  return kKyStreamDone;
}

// One clip record whose tag has been read, appended to its list keeping
// the id it was saved with.
int KyStack::loadclip(KyStream *p_stream, const char *p_version, uint8_t p_tag) {
  std::unique_ptr<KyObject> t_clip(KySeam<KyClipMaker>().newclipfortag(p_tag, this));
  if (t_clip == nullptr) return kKyStreamError;
  int t_status = t_clip->load(p_stream, p_version);
  if (t_status != kKyStreamDone) return t_status;
  KyRing<KyObject> &t_list = p_tag == kTagAudioClip ? m_audio_clips : m_video_clips;
  t_list.append(std::move(t_clip));
  return kKyStreamDone;
}

// The cards and controls, up to and including the first tag that is
// neither's.
int KyStack::loadobjects(KyStream *p_stream, const char *p_version) {
  uint8_t t_tag = 0;
  KY_STACK_TRY(KyStreamReadUInt8(t_tag, p_stream));
  for (;;) {
    if (t_tag == kTagCard) {
      std::unique_ptr<KyCard> t_card = KyMakeOwned<KyCard>();
      if (t_card == nullptr) return kKyStreamError;
      t_card->setparent(this);
      int t_status = t_card->load(p_stream, p_version);
      if (t_status != kKyStreamDone) return t_status;
      appendcard(t_card.release());
    } else if (KyIsControlRecordTag(t_tag)) {
      std::unique_ptr<KyControl> t_control(KyNewControlForRecordTag(t_tag, this));
      if (t_control == nullptr) {
        // Reading on without the class would lose the object, so the stack
        // fails to load.
        fprintf(stderr, "%s: %s records cannot be read in this build\n", StackNameOf(this), ObjectTagKind(t_tag));
        return kKyStreamError;
      }
      t_control->setparent(this);
      int t_status = t_control->load(p_stream, p_version);
      if (t_status != kKyStreamDone) return t_status;
      appendcontrol(t_control.release());
    } else if (t_tag == kTagAudioClip || t_tag == kTagVideoClip) {
      KY_STACK_TRY(loadclip(p_stream, p_version, t_tag));
    } else if (ObjectTagKind(t_tag) != nullptr) {
      fprintf(stderr, "%s: %s records cannot be read in this build\n", StackNameOf(this), ObjectTagKind(t_tag));
      return kKyStreamError;
    } else {
      break;
    }
    KY_STACK_TRY(KyStreamReadUInt8(t_tag, p_stream));
  }
  return kKyStreamDone;
}

int KyStack::loadsubstacks(KyStream *p_stream, const char *p_version) {
  uint8_t t_tag = 0;
  KY_STACK_TRY(KyStreamReadUInt8(t_tag, p_stream));
  while (t_tag == kTagStack || t_tag == kTagStackAlternate) {
    std::unique_ptr<KyStack> t_owned(KyStackNew());
    if (t_owned == nullptr) return kKyStreamError;
    KyStack *t_substack = t_owned.get();
    t_substack->setparent(this);
    int t_status = t_substack->loadstack(p_stream, p_version, t_tag);
    if (t_status != kKyStreamDone) return t_status;
    appendsubstack(t_owned.release());
    if (!t_substack->flagsharedgroups()) return kKyStreamError;
    KY_STACK_TRY(KyStreamReadUInt8(t_tag, p_stream));
  }
  return KyStreamSeekRelative(p_stream, -1);
}

// ---------------------------------------------------------------------------
// Shared groups

bool KyStack::flagsharedgroups() {
  if (m_cards.empty() || m_controls.empty()) return true;

  uint32_t t_count = 0;
  KyObject *t_control = m_controls.head();
  do {
    if (IsUnsharedGroup(t_control)) t_count++;
    t_control = NextObject(t_control);
  } while (t_control != m_controls.head());
  if (t_count == 0) return true;

  GroupCount *t_groups = nullptr;
  if (!KyMemoryNewArray(t_count, t_groups)) return false;
  KyOwnedBlock<GroupCount[]> t_owned(t_groups);
  uint32_t t_index = 0;
  do {
    if (IsUnsharedGroup(t_control)) t_groups[t_index++] = GroupCount{t_control->getid(), 0, t_control};
    t_control = NextObject(t_control);
  } while (t_control != m_controls.head());
  SortGroups(t_groups, t_count);

  KyObject *t_card = m_cards.head();
  do {
    // Card rings hold cards only.
    KyObjectPointer *t_head = static_cast<KyCard *>(t_card)->getobjects();
    KyObjectPointer *t_ref = t_head;
    while (t_ref != nullptr) {
      GroupCount *t_entry = FindGroup(t_groups, t_count, t_ref->getid());
      if (t_entry != nullptr) t_entry->count++;
      t_ref = static_cast<KyObjectPointer *>(t_ref->next());
      if (t_ref == t_head) break;
    }
    t_card = NextObject(t_card);
  } while (t_card != m_cards.head());

  for (uint32_t i = 0; i < t_count; i++)
    if (t_groups[i].count != 1) t_groups[i].group->setflag(true, kGroupFlagShared);
  return true;
}
