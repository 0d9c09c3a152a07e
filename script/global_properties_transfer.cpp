// Global settings of the transfer boards, drag and drop, networking and
// sound recording.
#include <cstdio>

#include "core/cstring.h"
#include "core/eval_context.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/number_text.h"
#include "core/screen.h"
#include "core/variable.h"
#include "script/global_properties.h"
#include "script/global_properties_rows.h"
#include "script/global_settings.h"
#include "script/sound_recorder.h"
#include "script/transfer.h"

// The start values here and below are repeated in KyGlobalTransferReset, so a changed default has
// to be changed in both places.
uint16_t Kydragdelta = 4;
bool Kyacceptdrop = false;
// A mask of action bits; KyGlobalSetAllowableDragActions builds it with or, so it can hold several
// actions at once.
uint32_t Kyallowabledragactions = kKyDragActionCopy;
uint32_t Kydragimage = 0;
KyPoint Kydragimageoffset = {0, 0};
KyOwnedBlock<char> Kyhttpheaders;
// Null means no proxy. KyGlobalSetFtpProxy sets or clears the host together with the port, and the
// port counts for nothing while the host is null.
KyOwnedBlock<char> Kyftpproxyhost;
uint16_t Kyftpproxyport = 0;
KyOwnedBlock<char> Kysslcertificates;
double Kyrecordrate = 22.05;
uint16_t Kyrecordchannels = 1;
uint16_t Kyrecordsamplesize = 8;
// Four code characters and a terminator. KyGlobalGetRecordCode copies four bytes out, so the text
// must never be shorter, hence the padding space in "raw ".
char Kyrecordcompression[5] = "raw ";
char Kyrecordinput[5] = "dflt";
uint16_t Kyrecordformat = 13;

namespace {

enum : uint16_t {
  kErrorDragAction = 637,
  kErrorDragImageOffset = 638,
  kErrorRecordCompression = 481,
  kErrorRecordInput = 482,
};

enum : uint16_t {
  kFormatAiff = 13,
  kFormatWave = 14,
  kFormatUlaw = 15,
  kFormatMovie = 16,
};

void SetResult(const char *p_text) {
  if (Kyresult != nullptr) Kyresult->setstring(KyStringSliceFromCString(p_text));
}

// The action a word names, 0 for none of them.
uint32_t DragActionNamed(const KyStringSlice &p_word) {
  if (p_word.isequalto(KyStringSliceFromCString("copy"))) return kKyDragActionCopy;
  if (p_word.isequalto(KyStringSliceFromCString("move"))) return kKyDragActionMove;
  if (p_word.isequalto(KyStringSliceFromCString("link"))) return kKyDragActionLink;
  return 0;
}

// Names one action of a mask, the first set bit in the order copy, move, link. A mask of copy and
// link gives "copy".
const char *DragActionName(uint32_t p_action) {
  if ((p_action & kKyDragActionCopy) != 0) return "copy";
  if ((p_action & kKyDragActionMove) != 0) return "move";
  if ((p_action & kKyDragActionLink) != 0) return "link";
  return "none";
}

KyTransferData *BoardOf(KyPropertyCode p_code) {
  return p_code == kKyPropertyDragData ? static_cast<KyTransferData *>(Kydragdata) : Kyclipboarddata;
}

// A property used without a key means plain text; a key that is given goes to
// KyTransferTypeFromName, whose answer may be kKyTransferTypeNone.
KyTransferType KeyType(KyName *p_key) {
  if (p_key == nullptr || KyNameIsEmpty(p_key)) return kKyTransferTypeText;
  return KyTransferTypeFromName(KyNameGetSlice(p_key));
}

}  // namespace

// Fetches one format from a locked board into the context. Trouble is no script error: the context
// stays empty, Kyresult says why and the answer is true either way.
bool KyGlobalGetBoardData(KyGlobalRequest &x_request) {
  x_request.context.clear();
  KyTransferData *t_board = BoardOf(x_request.code);
  if (t_board == nullptr || !t_board->lock()) {
    SetResult("unable to query clipboard");
    return true;
  }
  KyTransferType t_type = KeyType(x_request.key);
  bool t_found = false;
  if (t_type == kKyTransferTypeStyledText) {
    if (t_board->contains(kKyTransferTypeStyles, true)) {
      KySharedData *t_styles = t_board->fetch(kKyTransferTypeStyles);
      t_found = KyTransferStylesToStyledText(t_styles, x_request.context);
      KySharedDataRelease(t_styles);
    }
  } else if (t_type != kKyTransferTypeNone && t_board->contains(t_type, true)) {
    KySharedData *t_item = t_board->fetch(t_type);
    t_found = t_item != nullptr && x_request.context.copychars(t_item->bytes, t_item->length);
    KySharedDataRelease(t_item);
  }
  // The lock is given back before the result is judged, so a missing format does not leave the
  // board locked.
  t_board->unlock();
  if (!t_found) {
    x_request.context.clear();
    SetResult("format not available");
  }
  return true;
}

// Turns the value into a shared item and stores it on the board. Once the item exists it is
// released here on every path, whether or not store accepted it.
bool KyGlobalSetBoardData(KyGlobalRequest &x_request) {
  KyTransferData *t_board = BoardOf(x_request.code);
  KyTransferType t_type = KeyType(x_request.key);
  // A type name nobody knows stores nothing.
  if (t_type == kKyTransferTypeNone || t_board == nullptr) return true;
  KySharedData *t_item;
  if (t_type == kKyTransferTypeStyledText) {
    t_item = KyTransferStyledTextToStyles(x_request.context);
    // From here on the item counts as styles, so the RTF and HTML test below does not apply to it.
    t_type = kKyTransferTypeStyles;
  } else {
    t_item = KySharedDataCreate(KyGlobalValueText(x_request.context));
  }
  // Styled forms are held as styles, which need the field layer.
  if ((t_type == kKyTransferTypeRtf || t_type == kKyTransferTypeHtml) &&
      !KyTransferCanConvert(t_type, kKyTransferTypeStyles)) {
    KySharedDataRelease(t_item);
    return KyGlobalNotAvailable(x_request, true);
  }
  bool t_stored = t_item != nullptr && t_board->store(t_type, t_item);
  KySharedDataRelease(t_item);
  if (!t_stored) SetResult("unable to write to clipboard");
  return true;
}

// The new flag is read from Kyacceptdrop, not from the request, so it has to be stored before this
// runs. Accepting presets the copy action; refusing leaves Kydragaction as it was.
bool KyGlobalSetAcceptDrop(KyGlobalRequest &) {
  if (Kyacceptdrop) Kydragaction = kKyDragActionCopy;
  return true;
}

bool KyGlobalGetDragAction(KyGlobalRequest &x_request) {
  x_request.context.setstaticcstring(DragActionName(Kydragaction));
  return true;
}

bool KyGlobalSetDragAction(KyGlobalRequest &x_request) {
  KyStringSlice t_text = KyGlobalValueText(x_request.context);
  uint32_t t_action = DragActionNamed(t_text);
  // 0 stands both for "none" and for an unknown word, so the text is looked at again before it is
  // refused.
  if (t_action == 0 && !KyGlobalValueIs(x_request.context, "none")) {
    KyGlobalErrorWithValue(x_request, kErrorDragAction);
    return false;
  }
  Kydragaction = t_action;
  return true;
}

bool KyGlobalGetAllowableDragActions(KyGlobalRequest &x_request) {
  x_request.context.setstaticcstring(DragActionName(Kyallowabledragactions));
  return true;
}

// Every item of the comma list must name an action: "copy, move" fails on the space, and an empty
// text fails as well. The mask is stored only after the whole list is read, so an error keeps the
// old one.
bool KyGlobalSetAllowableDragActions(KyGlobalRequest &x_request) {
  KyStringSlice t_text = KyGlobalValueText(x_request.context);
  uint32_t t_actions = 0;
  uint32_t t_start = 0;
  // The test is <= so that an empty last item is seen: "copy," has length 5, the second item
  // starts at 5, is empty and raises the error.
  while (t_start <= t_text.length) {
    uint32_t t_end = t_start;
    while (t_end < t_text.length && t_text.chars[t_end] != ',') t_end++;
    uint32_t t_action = DragActionNamed(KyStringSliceMake(t_text.chars + t_start, t_end - t_start));
    if (t_action == 0) {
      KyGlobalErrorWithValue(x_request, kErrorDragAction);
      return false;
    }
    t_actions |= t_action;
    t_start = t_end + 1;
  }
  Kyallowabledragactions = t_actions;
  return true;
}

bool KyGlobalGetDragImageOffset(KyGlobalRequest &x_request) {
  if (Kydragimage == 0) {
    x_request.context.clear();
    return true;
  }
  return x_request.context.setpoint(Kydragimageoffset.x, Kydragimageoffset.y);
}

bool KyGlobalSetDragImageOffset(KyGlobalRequest &x_request) {
  int16_t t_x, t_y;
  // Parsed into locals first, so a bad pair leaves the old offset alone.
  if (!KyNumberParsePair(KyGlobalValueText(x_request.context), t_x, t_y)) {
    KyGlobalErrorWithValue(x_request, kErrorDragImageOffset);
    return false;
  }
  Kydragimageoffset = KyPoint{t_x, t_y};
  return true;
}

bool KyGlobalGetFtpProxy(KyGlobalRequest &x_request) {
  if (Kyftpproxyhost == nullptr) {
    x_request.context.clear();
    return true;
  }
  return x_request.context.setformat("%s:%u", Kyftpproxyhost.get(), static_cast<unsigned>(Kyftpproxyport));
}

// Takes "host" or "host:port". Without a colon the port is 80, and an empty text removes the
// proxy.
bool KyGlobalSetFtpProxy(KyGlobalRequest &x_request) {
  KyStringSlice t_text = KyGlobalValueText(x_request.context);
  if (t_text.length == 0) {
    Kyftpproxyhost.reset();
    Kyftpproxyport = 0;
    return true;
  }
  uint32_t t_colon = 0;
  while (t_colon < t_text.length && t_text.chars[t_colon] != ':') t_colon++;
  uint16_t t_port = 80;
  if (t_colon < t_text.length) {
    uint32_t t_value = 0;
    for (uint32_t i = t_colon + 1; i < t_text.length; i++) {
      char t_char = t_text.chars[i];
      if (t_char < '0' || t_char > '9') break;
      t_value = t_value * 10 + static_cast<uint32_t>(t_char - '0');
      // Stopping here keeps the sum far below the 32-bit limit: 70000 goes from 7000 to 70000,
      // leaves the loop and is stored as 65535.
      if (t_value > 65535) break;
    }
    t_port = static_cast<uint16_t>(t_value > 65535 ? 65535 : t_value);
  }
  // The copy is made before the old host is dropped, so when memory runs out the previous proxy
  // and port stand.
  char *t_host = KyCStringDuplicateChars(t_text.chars, t_colon);
  if (t_host == nullptr) return false;
  Kyftpproxyhost.reset(t_host);
  Kyftpproxyport = t_port;
  return true;
}

bool KyGlobalSetRecording(KyGlobalRequest &x_request) {
  bool t_flag;
  if (!KyGlobalGetBoolean(x_request, t_flag)) return false;
  // Only turning it off acts, and only while a recording runs; true starts nothing here.
  if (!t_flag && Kyrecording) KySoundRecorderStop();
  return true;
}

// Rounds the rate already stored in Kyrecordrate to a fixed one. The steps must rise, since the
// first limit not below the rate wins: 10 is above 9.5125 but within 11.076 and becomes 11.025.
// Above 46.05 the 48 set beforehand stays.
bool KyGlobalSetRecordRate(KyGlobalRequest &) {
  static const struct {
    double upto;
    double rate;
  } kRates[] = {{9.5125, 8},    {11.076, 11.025}, {16.5885, 12}, {22.1525, 22.05},
                {27.1275, 24},  {38.05, 32},      {46.05, 44.1}};
  double t_rate = 48;
  for (const auto &t_step : kRates) {
    if (Kyrecordrate <= t_step.upto) {
      t_rate = t_step.rate;
      break;
    }
  }
  Kyrecordrate = t_rate;
  return true;
}

bool KyGlobalSetRecordChannels(KyGlobalRequest &) {
  Kyrecordchannels = Kyrecordchannels < 2 ? 1 : 2;
  return true;
}

bool KyGlobalSetRecordSampleSize(KyGlobalRequest &) {
  Kyrecordsamplesize = Kyrecordsamplesize < 9 ? 8 : 16;
  return true;
}

bool KyGlobalGetRecordCode(KyGlobalRequest &x_request) {
  const char *t_code = x_request.code == kKyPropertyRecordCompression ? Kyrecordcompression : Kyrecordinput;
  return x_request.context.copychars(t_code, 4);
}

bool KyGlobalSetRecordCode(KyGlobalRequest &x_request) {
  bool t_compression = x_request.code == kKyPropertyRecordCompression;
  KyStringSlice t_text = KyGlobalValueText(x_request.context);
  // The check protects the fixed five-byte buffers: exactly four bytes are copied and the fifth
  // ends the text.
  if (t_text.length != 4) {
    KyGlobalErrorWithValue(x_request, t_compression ? kErrorRecordCompression : kErrorRecordInput);
    return false;
  }
  char *t_code = t_compression ? Kyrecordcompression : Kyrecordinput;
  for (uint32_t i = 0; i < 4; i++) t_code[i] = t_text.chars[i];
  t_code[4] = '\0';
  return true;
}

bool KyGlobalGetRecordFormat(KyGlobalRequest &x_request) {
  switch (Kyrecordformat) {
    case kFormatAiff: x_request.context.setstaticcstring("aiff"); break;
    case kFormatWave: x_request.context.setstaticcstring("wave"); break;
    case kFormatUlaw: x_request.context.setstaticcstring("ulaw"); break;
    default: x_request.context.setstaticcstring("movie"); break;
  }
  return true;
}

// Never fails: a text that is none of the three names selects movie.
bool KyGlobalSetRecordFormat(KyGlobalRequest &x_request) {
  if (KyGlobalValueIs(x_request.context, "aiff"))
    Kyrecordformat = kFormatAiff;
  else if (KyGlobalValueIs(x_request.context, "wave"))
    Kyrecordformat = kFormatWave;
  else if (KyGlobalValueIs(x_request.context, "ulaw"))
    Kyrecordformat = kFormatUlaw;
  else
    Kyrecordformat = kFormatMovie;
  return true;
}

// Puts the settings defined at the top back to their start values. Kydragaction and the boards'
// contents are left alone.
void KyGlobalTransferReset() {
  Kyhttpheaders.reset();
  Kyftpproxyhost.reset();
  Kyftpproxyport = 0;
  Kysslcertificates.reset();
  Kydragdelta = 4;
  Kyacceptdrop = false;
  Kyallowabledragactions = kKyDragActionCopy;
  Kydragimage = 0;
  Kydragimageoffset = KyPoint{0, 0};
  Kyrecordrate = 22.05;
  Kyrecordchannels = 1;
  Kyrecordsamplesize = 8;
  for (uint32_t i = 0; i < 5; i++) {
    Kyrecordcompression[i] = "raw "[i];
    Kyrecordinput[i] = "dflt"[i];
  }
  Kyrecordformat = kFormatAiff;
}
