// Targets and their conversions. The rules are stated in
// clipboard_formats.h.
#include "platform/windows/clipboard_formats.h"

#include <cstring>

#include "core/memory.h"
#include "core/text_encoding.h"
#include "core/unicode.h"
#include "images/image_sniff.h"

namespace {

// The private targets share one dotted prefix.
const char *const kTargetNames[kKyX11TargetCount] = {
    "UTF8_STRING", "text/plain;charset=utf-8", "text/plain", "STRING", "TEXT", "text/html", "text/rtf",
    "image/png",   "image/gif",               "image/jpeg", "text/uri-list", "org.qor.objects/1",
    "org.qor.text/styled/1",
};

// The order here is the order in which text targets are offered. Each entry has to satisfy
// IsUtf8Target or IsLatin1Target, because KyX11RenderTarget picks the encoder with those two and
// answers null for a text target that fits neither.
const KyX11Target kTextTargets[] = {kKyX11TargetUtf8String, kKyX11TargetTextPlainUtf8, kKyX11TargetTextPlain,
                                    kKyX11TargetString, kKyX11TargetText};

bool IsUtf8Target(KyX11Target p_target) {
  return p_target == kKyX11TargetUtf8String || p_target == kKyX11TargetTextPlainUtf8 ||
         p_target == kKyX11TargetTextPlain;
}
bool IsLatin1Target(KyX11Target p_target) { return p_target == kKyX11TargetString || p_target == kKyX11TargetText; }

// The length is compared before memcmp, so an item shorter than the prefix gives false and is not
// read past its end.
bool StartsWith(const KySharedData *p_item, const char *p_bytes, uint32_t p_length) {
  return p_item != nullptr && p_item->length >= p_length && memcmp(p_item->bytes, p_bytes, p_length) == 0;
}

// Gives kKyX11TargetCount for "no target" when the item is null or its signature is not
// recognised. KyX11TargetsForItem and KyX11RenderTarget both call it, so the target an image is
// offered under is the one it is later served under.
KyX11Target ImageTarget(const KySharedData *p_item) {
  if (p_item == nullptr) return kKyX11TargetCount;
  KyStringSlice t_bytes = KyStringSliceMake(p_item->bytes, p_item->length);
  if (KyImageDataIsPng(t_bytes)) return kKyX11TargetPng;
  if (KyImageDataIsGif(t_bytes)) return kKyX11TargetGif;
  // Whole files, so the start-of-image code comes first; any segment may
  // follow it (EXIF as well as JFIF).
  if (StartsWith(p_item, "\xFF\xD8\xFF", 3)) return kKyX11TargetJpeg;
  return kKyX11TargetCount;
}

KySharedData *FromBytes(const void *p_bytes, size_t p_length) {
  return KySharedDataCreate(KyStringSliceMake(static_cast<const char *>(p_bytes), static_cast<uint32_t>(p_length)));
}

KySharedData *FromGrowable(const KyGrowableBytes &p_bytes) { return FromBytes(p_bytes.data(), p_bytes.length()); }

// The output of a text converter, which is freed once copied.
KySharedData *FromConverted(char *p_converted, uint32_t p_length) {
  KyOwnedBlock<char> t_owned(p_converted);
  return FromBytes(p_converted, p_length);
}

// UTF-16 (machine order) as UTF-8.
KySharedData *UnicodeToUtf8(const KySharedData *p_item) {
  // KyWideCharsToUtf8 is given a count of 16-bit units, hence half the byte length; an odd last
  // byte is dropped.
  char *t_utf8 = nullptr;
  uint32_t t_length = 0;
  if (!KyWideCharsToUtf8(reinterpret_cast<const uint16_t *>(p_item->bytes), p_item->length / 2, t_utf8, t_length))
    return nullptr;
  return FromConverted(t_utf8, t_length);
}

KySharedData *NativeToUtf8(const KySharedData *p_item) {
  char *t_utf8 = nullptr;
  uint32_t t_length = 0;
  if (!KyWindows1252CharsToUtf8(p_item->bytes, p_item->length, t_utf8, t_length)) return nullptr;
  return FromConverted(t_utf8, t_length);
}

// Goes through Unicode one byte at a time, so the output is as long as the input. Byte 0xE9 is
// U+00E9 and stays 0xE9; byte 0x80 is the euro sign, U+20AC, which is above 0xFF and becomes "?".
KySharedData *NativeToLatin1(const KySharedData *p_item) {
  KyGrowableBytes t_out;
  for (uint32_t i = 0; i < p_item->length; i++) {
    uint32_t t_codepoint = KyWindows1252ToUnicode(static_cast<uint8_t>(p_item->bytes[i]));
    uint8_t t_byte = t_codepoint <= 0xFF ? static_cast<uint8_t>(t_codepoint) : '?';
    if (!t_out.append(&t_byte, 1)) return nullptr;
  }
  return FromGrowable(t_out);
}

KySharedData *UnicodeToLatin1(const KySharedData *p_item) {
  KyGrowableBytes t_out;
  const uint16_t *t_units = reinterpret_cast<const uint16_t *>(p_item->bytes);
  uint32_t t_count = p_item->length / 2;
  for (uint32_t i = 0; i < t_count; i++) {
    uint16_t t_unit = t_units[i];
    // A surrogate pair is one character Latin-1 lacks.
    if (t_unit >= 0xD800 && t_unit < 0xDC00 && i + 1 < t_count) i++;
    // After a pair t_unit still holds the high surrogate, which is above 0xFF, so the pair 0xD83D
    // 0xDE00 comes out as a single "?".
    uint8_t t_byte = t_unit <= 0xFF ? static_cast<uint8_t>(t_unit) : '?';
    if (!t_out.append(&t_byte, 1)) return nullptr;
  }
  return FromGrowable(t_out);
}

// The slash is let through besides the unreserved characters, so that the separators of a path
// stay readable in the URI. Bytes from 0x80 up fail every test, so each byte of a multi-byte UTF-8
// character gets its own escape.
bool IsUnreserved(uint8_t p_byte) {
  return (p_byte >= 'a' && p_byte <= 'z') || (p_byte >= 'A' && p_byte <= 'Z') || (p_byte >= '0' && p_byte <= '9') ||
         p_byte == '-' || p_byte == '.' || p_byte == '_' || p_byte == '~' || p_byte == '/';
}

// The path list (native text, one a line) as file URIs.
KySharedData *FilesToUriList(const KySharedData *p_item) {
  KySharedData *t_utf8 = NativeToUtf8(p_item);
  if (t_utf8 == nullptr) return nullptr;
  KyGrowableBytes t_out;
  bool t_ok = true;
  uint32_t t_start = 0;
  // A failed append ends the loop through t_ok instead of returning, so that the release of t_utf8
  // below is still reached.
  while (t_ok && t_start < t_utf8->length) {
    uint32_t t_end = t_start;
    while (t_end < t_utf8->length && t_utf8->bytes[t_end] != '\n') t_end++;
    // Empty lines, such as the one a doubled LF makes, give no URI.
    if (t_end > t_start) {
      t_ok = t_out.append("file://", 7);
      for (uint32_t i = t_start; t_ok && i < t_end; i++) {
        uint8_t t_byte = static_cast<uint8_t>(t_utf8->bytes[i]);
        if (IsUnreserved(t_byte)) {
          t_ok = t_out.append(&t_byte, 1);
        } else {
          static const char kHex[] = "0123456789ABCDEF";
          // The high four bits come first: a space, 0x20, picks digits 2 and 0 and is written
          // "%20".
          char t_escape[3] = {'%', kHex[t_byte >> 4], kHex[t_byte & 15]};
          t_ok = t_out.append(t_escape, 3);
        }
      }
      if (t_ok) t_ok = t_out.append("\r\n", 2);
    }
    t_start = t_end + 1;
  }
  KySharedDataRelease(t_utf8);
  return t_ok ? FromGrowable(t_out) : nullptr;
}

// Takes both letter cases, since other programs may write "%c3" as well as "%C3". The -1 for a
// non-digit is what lets AppendFileUri tell a real escape from a stray percent sign.
int HexValue(uint8_t p_char) {
  if (p_char >= '0' && p_char <= '9') return p_char - '0';
  if (p_char >= 'a' && p_char <= 'f') return p_char - 'a' + 10;
  if (p_char >= 'A' && p_char <= 'F') return p_char - 'A' + 10;
  return -1;
}

// One URI line as a UTF-8 path appended to the list; false when it is no
// local file URI (it is then left out).
bool AppendFileUri(const uint8_t *p_line, uint32_t p_length, KyGrowableBytes &x_paths) {
  if (p_length < 7 || memcmp(p_line, "file://", 7) != 0) return false;
  uint32_t t_at = 7;
  // The host part: empty or this machine by the name "localhost".
  if (p_length - t_at >= 9 && memcmp(p_line + t_at, "localhost", 9) == 0) t_at += 9;
  if (t_at >= p_length || p_line[t_at] != '/') return false;
  // The path is built apart from x_paths, so a line refused halfway through its decoding leaves
  // the list as it was.
  KyGrowableBytes t_path;
  for (uint32_t i = t_at; i < p_length; i++) {
    uint8_t t_byte = p_line[i];
    // A percent sign without two hex digits after it is kept as an ordinary character. With "%41"
    // at the very end, i + 2 is the index of the last byte, so the escape is still decoded, to
    // "A".
    if (t_byte == '%' && i + 2 < p_length && HexValue(p_line[i + 1]) >= 0 && HexValue(p_line[i + 2]) >= 0) {
      t_byte = static_cast<uint8_t>(HexValue(p_line[i + 1]) * 16 + HexValue(p_line[i + 2]));
      i += 2;
    }
    // A NUL or line end inside a name would split the list.
    if (t_byte == 0 || t_byte == '\n' || t_byte == '\r') return false;
    if (!t_path.append(&t_byte, 1)) return false;
  }
  // The separator goes in front of every path but the first, so the list has no LF at its end.
  if (x_paths.length() != 0 && !x_paths.append("\n", 1)) return false;
  return x_paths.append(t_path.data(), t_path.length());
}

KySharedData *UriListToFiles(const uint8_t *p_bytes, uint32_t p_length) {
  KyGrowableBytes t_paths;
  uint32_t t_start = 0;
  while (t_start < p_length) {
    uint32_t t_end = t_start;
    while (t_end < p_length && p_bytes[t_end] != '\n') t_end++;
    uint32_t t_line_end = t_end;
    // Lines are split at LF and a CR before it is trimmed, so lists with CR LF and lists with
    // plain LF both work. The last line needs no line end.
    if (t_line_end > t_start && p_bytes[t_line_end - 1] == '\r') t_line_end--;
    // Lines starting with "#" are comments in the text/uri-list format. The result of
    // AppendFileUri is not looked at: a refused line is passed over and the rest of the list still
    // counts.
    if (t_line_end > t_start && p_bytes[t_start] != '#')
      AppendFileUri(p_bytes + t_start, t_line_end - t_start, t_paths);
    t_start = t_end + 1;
  }
  // A list without one usable local file gives null, not an empty file item.
  if (t_paths.length() == 0) return nullptr;
  char *t_native = nullptr;
  uint32_t t_length = 0;
  if (!KyUtf8CharsToWindows1252(reinterpret_cast<const char *>(t_paths.data()), static_cast<uint32_t>(t_paths.length()),
                                t_native, t_length))
    return nullptr;
  return FromConverted(t_native, t_length);
}

// A copy without the CR of each CR LF.
bool WithoutCarriageReturns(const uint8_t *p_bytes, uint32_t p_length, KyGrowableBytes &r_out) {
  // t_start marks the first byte not yet copied, so the text is copied in runs. For "a", CR, LF,
  // "b" the run "a" is written when the CR is met, t_start moves to the LF, and the last append
  // writes LF and "b". A CR without an LF after it stays.
  uint32_t t_start = 0;
  for (uint32_t i = 0; i < p_length; i++) {
    if (p_bytes[i] == '\r' && i + 1 < p_length && p_bytes[i + 1] == '\n') {
      if (!r_out.append(p_bytes + t_start, i - t_start)) return false;
      t_start = i + 1;
    }
  }
  return r_out.append(p_bytes + t_start, p_length - t_start);
}

KySharedData *Utf8ToUnicode(const uint8_t *p_bytes, uint32_t p_length) {
  KyGrowableBytes t_text;
  if (!WithoutCarriageReturns(p_bytes, p_length, t_text)) return nullptr;
  const char *t_chars = reinterpret_cast<const char *>(t_text.data());
  uint32_t t_length = static_cast<uint32_t>(t_text.length());
  // The decoder is called twice: without a buffer to learn the size, then to fill it. Both results
  // are byte counts, not unit counts, since the first is passed to the allocator and the second to
  // FromBytes as they are.
  uint32_t t_needed = KyUtf8Decode(t_chars, t_length, nullptr, 0);
  // Empty text is a valid item of length zero; null is kept for failure.
  if (t_needed == 0) return KySharedDataCreate(KyStringSliceMake("", 0));
  KyOwnedBlock<char> t_units;
  {
    void *t_block = nullptr;
    if (!KyMemoryAllocate(t_needed, t_block)) return nullptr;
    t_units.reset(static_cast<char *>(t_block));
  }
  uint32_t t_written = KyUtf8Decode(t_chars, t_length, reinterpret_cast<uint16_t *>(t_units.get()), t_needed);
  return FromBytes(t_units.get(), t_written);
}

KySharedData *Latin1ToNative(const uint8_t *p_bytes, uint32_t p_length) {
  KyGrowableBytes t_text;
  if (!WithoutCarriageReturns(p_bytes, p_length, t_text)) return nullptr;
  KyGrowableBytes t_out;
  for (size_t i = 0; i < t_text.length(); i++) {
    // Windows-1252 is Latin-1 but for 0x80 to 0x9F, which Latin-1 keeps
    // for control characters.
    uint8_t t_byte = t_text.data()[i];
    // A foreign 0x80 is a control character in Latin-1 but would read as the euro sign in the
    // native set, so this range becomes "?". The other bytes mean the same in both sets and pass
    // unchanged.
    if (t_byte >= 0x80 && t_byte < 0xA0) t_byte = '?';
    if (!t_out.append(&t_byte, 1)) return nullptr;
  }
  return FromGrowable(t_out);
}

}  // namespace

void KyX11TargetAtomsInit(Display *p_display, KyX11TargetAtoms &r_atoms) {
  // The atoms land at the indexes of their names, so kTargetNames has to keep the order of the
  // KyX11Target enum. False asks the server to create names it does not know yet. The cast is
  // there because XInternAtoms takes a char ** although it only reads the names.
  XInternAtoms(p_display, const_cast<char **>(kTargetNames), kKyX11TargetCount, False, r_atoms.atoms);
}

KyX11Target KyX11TargetOf(const KyX11TargetAtoms &p_atoms, Atom p_atom) {
  for (uint32_t i = 0; i < kKyX11TargetCount; i++)
    if (p_atoms.atoms[i] == p_atom) return static_cast<KyX11Target>(i);
  return kKyX11TargetCount;
}

// r_targets is written without a bounds check, so the caller provides the room. The longest list
// is that of styles: their own target, HTML, RTF and the five text targets, eight in all. The
// item's bytes matter only for an image; the other types are judged by type alone.
uint32_t KyX11TargetsForItem(KyTransferType p_type, const KySharedData *p_item, KyX11Target *r_targets) {
  uint32_t t_count = 0;
  auto t_text = [&]() {
    for (KyX11Target t_target : kTextTargets) r_targets[t_count++] = t_target;
  };
  switch (p_type) {
    case kKyTransferTypeText:
    case kKyTransferTypeUnicode:
      t_text();
      break;
    case kKyTransferTypeStyles:
      r_targets[t_count++] = kKyX11TargetStyles;
      // HTML, RTF and plain text are offered only when the converter for them is present, because
      // KyX11RenderTarget needs that same converter once a requestor asks.
      if (KyTransferCanConvert(kKyTransferTypeStyles, kKyTransferTypeHtml)) r_targets[t_count++] = kKyX11TargetHtml;
      if (KyTransferCanConvert(kKyTransferTypeStyles, kKyTransferTypeRtf)) r_targets[t_count++] = kKyX11TargetRtf;
      if (KyTransferCanConvert(kKyTransferTypeStyles, kKyTransferTypeUnicode)) t_text();
      break;
    case kKyTransferTypeImage: {
      KyX11Target t_target = ImageTarget(p_item);
      if (t_target != kKyX11TargetCount) r_targets[t_count++] = t_target;
      break;
    }
    case kKyTransferTypeFiles:
      r_targets[t_count++] = kKyX11TargetUriList;
      t_text();
      break;
    case kKyTransferTypeObjects:
      r_targets[t_count++] = kKyX11TargetObjects;
      break;
    default:
      break;
  }
  return t_count;
}

// A result is either newly made or the item itself with one more reference, so the caller releases
// it the same way in both cases.
KySharedData *KyX11RenderTarget(KyTransferType p_type, KySharedData *p_item, KyX11Target p_target) {
  if (p_item == nullptr) return nullptr;
  switch (p_type) {
    case kKyTransferTypeText:
    case kKyTransferTypeFiles:
      // Files share the text branch because their item is native text too, one path a line; under
      // a text target the requestor gets that list as it stands, without URIs.
      if (p_target == kKyX11TargetUriList) return p_type == kKyTransferTypeFiles ? FilesToUriList(p_item) : nullptr;
      if (IsUtf8Target(p_target)) return NativeToUtf8(p_item);
      if (IsLatin1Target(p_target)) return NativeToLatin1(p_item);
      return nullptr;
    case kKyTransferTypeUnicode:
      if (IsUtf8Target(p_target)) return UnicodeToUtf8(p_item);
      if (IsLatin1Target(p_target)) return UnicodeToLatin1(p_item);
      return nullptr;
    case kKyTransferTypeStyles: {
      if (p_target == kKyX11TargetStyles) return KySharedDataRetain(p_item);
      // Whatever is neither HTML nor RTF is taken through Unicode first. A target that is no text
      // either is then refused by the Unicode case of the nested call.
      KyTransferType t_form = p_target == kKyX11TargetHtml  ? kKyTransferTypeHtml
                              : p_target == kKyX11TargetRtf ? kKyTransferTypeRtf
                                                            : kKyTransferTypeUnicode;
      KySharedData *t_converted = KyTransferStylesTo(t_form, p_item);
      if (t_converted == nullptr || t_form != kKyTransferTypeUnicode) return t_converted;
      // The nested call enters the Unicode case, which does not recurse, so the depth is at most
      // two. Its result is a separate item, which is why the intermediate one can be released
      // right after.
      KySharedData *t_result = KyX11RenderTarget(kKyTransferTypeUnicode, t_converted, p_target);
      KySharedDataRelease(t_converted);
      return t_result;
    }
    case kKyTransferTypeImage:
      return p_target == ImageTarget(p_item) ? KySharedDataRetain(p_item) : nullptr;
    case kKyTransferTypeObjects:
      return p_target == kKyX11TargetObjects ? KySharedDataRetain(p_item) : nullptr;
    default:
      return nullptr;
  }
}

// r_type is set even when the result is null, so the caller has to test the pointer and not the
// type. The UTF-8 targets give a Unicode item and the Latin-1 ones a native text item, each
// without the CR of CR LF.
KySharedData *KyX11ParseTarget(KyX11Target p_target, const uint8_t *p_bytes, uint32_t p_length,
                               KyTransferType &r_type) {
  switch (p_target) {
    case kKyX11TargetUtf8String:
    case kKyX11TargetTextPlainUtf8:
    case kKyX11TargetTextPlain:
      r_type = kKyTransferTypeUnicode;
      return Utf8ToUnicode(p_bytes, p_length);
    case kKyX11TargetString:
    case kKyX11TargetText:
      r_type = kKyTransferTypeText;
      return Latin1ToNative(p_bytes, p_length);
    case kKyX11TargetHtml:
    case kKyX11TargetRtf: {
      r_type = kKyTransferTypeStyles;
      KySharedData *t_bytes = FromBytes(p_bytes, p_length);
      KySharedData *t_styles =
          KyTransferToStyles(p_target == kKyX11TargetHtml ? kKyTransferTypeHtml : kKyTransferTypeRtf, t_bytes);
      // The styles are a separate item, so the copy of the foreign bytes made for the converter is
      // given back here.
      KySharedDataRelease(t_bytes);
      return t_styles;
    }
    case kKyX11TargetPng:
    case kKyX11TargetGif:
    case kKyX11TargetJpeg:
      r_type = kKyTransferTypeImage;
      return FromBytes(p_bytes, p_length);
    case kKyX11TargetUriList:
      r_type = kKyTransferTypeFiles;
      return UriListToFiles(p_bytes, p_length);
    case kKyX11TargetObjects:
      r_type = kKyTransferTypeObjects;
      return FromBytes(p_bytes, p_length);
    case kKyX11TargetStyles:
      r_type = kKyTransferTypeStyles;
      return FromBytes(p_bytes, p_length);
    default:
      r_type = kKyTransferTypeNone;
      return nullptr;
  }
}

uint32_t KyX11ClassifyTargets(const KyX11TargetAtoms &p_atoms, const Atom *p_targets, uint32_t p_count,
                              KyX11Entry r_entries[2]) {
  // Collecting the targets as flags first makes the owner's order and repeated atoms irrelevant;
  // the choice below follows the engine's preference alone.
  bool t_seen[kKyX11TargetCount] = {};
  for (uint32_t i = 0; i < p_count; i++) {
    KyX11Target t_target = KyX11TargetOf(p_atoms, p_targets[i]);
    // Atoms outside the table, such as TARGETS or TIMESTAMP, map to kKyX11TargetCount, which would
    // index one past the end of t_seen.
    if (t_target != kKyX11TargetCount) t_seen[t_target] = true;
  }
  KyX11Target t_image = kKyX11TargetCount;
  // The first format present wins, so an owner offering both JPEG and PNG is asked for PNG.
  for (KyX11Target t_target : {kKyX11TargetPng, kKyX11TargetGif, kKyX11TargetJpeg})
    if (t_image == kKyX11TargetCount && t_seen[t_target]) t_image = t_target;

  uint32_t t_count = 0;
  // Objects return early, so text and files offered beside them are dropped and the result stays
  // within the two entries of r_entries.
  if (t_seen[kKyX11TargetObjects]) {
    r_entries[t_count++] = KyX11Entry{kKyTransferTypeObjects, kKyX11TargetObjects};
    if (t_image != kKyX11TargetCount) r_entries[t_count++] = KyX11Entry{kKyTransferTypeImage, t_image};
    return t_count;
  }
  // The best text: the engine's own styles, then the styled forms the field
  // layer can read, then UTF-8, then Latin-1, then text/plain as UTF-8.
  struct Choice {
    KyX11Target target;
    KyTransferType type;
    // False drops a styled form from the choice when no converter to styles exists, so that the
    // search goes on to plain text.
    bool usable;
  };
  const Choice kTexts[] = {
      {kKyX11TargetStyles, kKyTransferTypeStyles, true},
      {kKyX11TargetHtml, kKyTransferTypeStyles, KyTransferCanConvert(kKyTransferTypeHtml, kKyTransferTypeStyles)},
      {kKyX11TargetRtf, kKyTransferTypeStyles, KyTransferCanConvert(kKyTransferTypeRtf, kKyTransferTypeStyles)},
      {kKyX11TargetUtf8String, kKyTransferTypeUnicode, true},
      {kKyX11TargetTextPlainUtf8, kKyTransferTypeUnicode, true},
      {kKyX11TargetString, kKyTransferTypeText, true},
      {kKyX11TargetText, kKyTransferTypeText, true},
      {kKyX11TargetTextPlain, kKyTransferTypeUnicode, true},
  };
  // At most one text entry is taken; together with the file list below that makes two, the size of
  // r_entries. An owner offering UTF8_STRING, text/uri-list and image/png yields {Unicode,
  // UTF8_STRING} and {Files, text/uri-list}, and the image is left out.
  for (const Choice &t_choice : kTexts)
    if (t_choice.usable && t_seen[t_choice.target]) {
      r_entries[t_count++] = KyX11Entry{t_choice.type, t_choice.target};
      break;
    }
  // Files come after the text, so that text is the owner's own text (file
  // managers give the paths) and the files are the list.
  if (t_seen[kKyX11TargetUriList]) r_entries[t_count++] = KyX11Entry{kKyTransferTypeFiles, kKyX11TargetUriList};
  if (t_count > 0) return t_count;
  // Reached only when there was neither usable text nor a file list, so a picture copied along
  // with its caption arrives as the caption.
  if (t_image != kKyX11TargetCount) r_entries[t_count++] = KyX11Entry{kKyTransferTypeImage, t_image};
  return t_count;
}
