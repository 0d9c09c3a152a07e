// XBM and XPM, the X Window System's C-source bitmaps and pixmaps, read
// line by line; and the "#define" lines their headers are made of.
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/color_names.h"
#include "core/memory.h"
#include "core/number_text.h"
#include "images/image_codec_support.h"
#include "images/image_formats.h"

namespace {

inline bool IsBlank(char p_char) { return p_char == ' ' || p_char == '\t'; }

// Texts shorter than the start are no problem: strncmp stops at their closing zero and reports a
// difference.
inline bool StartsWith(const char *p_text, const char *p_start) { return strncmp(p_text, p_start, strlen(p_start)) == 0; }

// A line of at most p_size - 1 bytes; false at the end of the data or on a
// read error.
bool ReadLine(KyStream *p_stream, char *r_line, uint32_t p_size) {
  return KyStreamReadLine(r_line, p_size, p_stream) == kKyStreamDone;
}

constexpr uint32_t kXbmLineSize = 128;
// A pixel row is read as one line, so its text and both quotes must fit in 2047 bytes: with two
// characters per pixel that is at most 1022 pixels.
constexpr uint32_t kXpmLineSize = 2048;

// Parses the "#define" lines and the start of the array in loadheader, then reads the bits in
// loadframes from the rest of that line and the stream behind it.
class KyXbmImageLoader : public KyImageLoader {
 public:
  explicit KyXbmImageLoader(KyStream *p_stream) : KyImageLoader(p_stream) {}
  KyImageFormat getformat() const override { return kKyImageFormatXbm; }

 protected:
  bool loadheader(uint32_t &r_width, uint32_t &r_height, int32_t &r_hot_x, int32_t &r_hot_y, char *&r_name,
                  uint32_t &r_frame_count) override;
  bool loadframes(KyBitmapFrame *&r_frames, uint32_t &r_count) override;

 private:
  // A member rather than a local, because m_at points into it from loadheader until loadframes has
  // used up the line.
  char m_line[kXbmLineSize];
  // Where the data goes on in m_line.
  const char *m_at = nullptr;
};

bool KyXbmImageLoader::loadheader(uint32_t &r_width, uint32_t &r_height, int32_t &r_hot_x, int32_t &r_hot_y,
                                  char *&r_name, uint32_t &r_frame_count) {
  KyOwnedBlock<char> t_prefix;
  // The sizes start at -1 so that a missing width or height line fails the same test as a zero or
  // negative one.
  int32_t t_width = -1, t_height = -1, t_hot_x = 0, t_hot_y = 0;
  for (;;) {
    if (!ReadLine(getstream(), m_line, kXbmLineSize)) return false;
    // The first line that does not begin with "#" ends the header and stays in m_line, where the
    // array's start is looked for below.
    if (m_line[0] != '#') break;
    char *t_name = nullptr;
    KyDefineKind t_kind;
    int32_t t_value;
    if (!KyDefineLineParse(m_line, t_name, t_kind, t_value)) return false;
    KyOwnedBlock<char> t_name_block(t_name);
    if (t_kind == kKyDefineOther) continue;
    // The first name with a known ending settles the prefix; lines with another prefix are
    // ignored. After "dot_width 16", a line "box_height 9" changes nothing.
    if (t_prefix == nullptr)
      t_prefix = std::move(t_name_block);
    else if (strcmp(t_prefix.get(), t_name) != 0)
      continue;
    switch (t_kind) {
      case kKyDefineWidth:
        t_width = t_value;
        // The hot spot defaults to the middle, 8 for a width of 17; an "_x_hot" line further down
        // replaces it.
        t_hot_x = t_value / 2;
        break;
      case kKyDefineHeight:
        t_height = t_value;
        t_hot_y = t_value / 2;
        break;
      case kKyDefineHotX:
        t_hot_x = t_value;
        break;
      case kKyDefineHotY:
        t_hot_y = t_value;
        break;
      default:
        break;
    }
  }
  if (t_prefix == nullptr || t_width <= 0 || t_height <= 0 ||
      !KyImageDecodeSizeFits(uint32_t(t_width), uint32_t(t_height)))
    return false;
  // The bits line names the array after the prefix.
  size_t t_prefix_length = strlen(t_prefix.get());
  for (const char *t_found = strstr(m_line, t_prefix.get()); t_found != nullptr;
       t_found = strstr(t_found + 1, t_prefix.get()))
    if (StartsWith(t_found + t_prefix_length, "_bits[] = {")) {
      // The numbers may begin on this very line, so reading resumes right behind the brace: for
      // "dot_bits[] = {0x01," m_at points at "0x01,".
      m_at = t_found + t_prefix_length + strlen("_bits[] = {");
      break;
    }
  if (m_at == nullptr) return false;
  r_width = uint32_t(t_width);
  r_height = uint32_t(t_height);
  r_hot_x = t_hot_x;
  r_hot_y = t_hot_y;
  // The prefix doubles as the image's name, and its memory passes to the caller. This comes after
  // the last failure return, so a refused file gives nothing away.
  r_name = t_prefix.release();
  r_frame_count = 1;
  return true;
}

// The data's hexadecimal numbers, as strtoul reads them ("0x" optional,
// blanks before), one separator after each; where no number stands, the
// rest of the line is passed over. The data is read as a stream, so lines
// of any length lose nothing.
class XbmNumbers {
 public:
  XbmNumbers(KyStream *p_stream, const char *p_rest) : m_rest(p_rest), m_bytes(p_stream) {}

  // Delivers one number per call, first from the text left of the bits line, then from the stream.
  // False means that the data ended before another number came.
  bool next(uint32_t &r_value) {
    // First what the bits line holds after its brace.
    while (m_rest != nullptr) {
      char *t_end = nullptr;
      // From "0x01, 0x02," the first call takes 1 and steps over the comma, the second skips the
      // blank and takes 2. What is left has no digits, so t_end stays at m_rest and the stream
      // takes over.
      unsigned long t_value = strtoul(m_rest, &t_end, 16);
      if (t_end == m_rest) {
        m_rest = nullptr;
        break;
      }
      // The closing zero is never stepped over, so the next round finds an empty text and not the
      // bytes behind it.
      m_rest = *t_end != '\0' ? t_end + 1 : t_end;
      r_value = uint32_t(t_value);
      return true;
    }
    for (;;) {
      uint8_t t_char;
      // Peeking leaves the byte in place, so number() can still start with it.
      if (!m_bytes.peek(t_char)) return false;
      if (t_char == ' ' || t_char == '\t' || t_char == '\n' || t_char == '\r' || t_char == '\v' || t_char == '\f') {
        m_bytes.next(t_char);
        continue;
      }
      if (number(r_value)) {
        // The separator (none at the end of the data).
        if (!m_separator_taken) m_bytes.next(t_char);
        m_separator_taken = false;
        return true;
      }
      // Something like "};" is dropped together with its line end, and the search goes on with the
      // next line.
      while (m_bytes.next(t_char) && t_char != '\n') {
      }
    }
  }

 private:
  static int Digit(uint8_t p_char) {
    if (p_char >= '0' && p_char <= '9') return p_char - '0';
    if (p_char >= 'a' && p_char <= 'f') return p_char - 'a' + 10;
    if (p_char >= 'A' && p_char <= 'F') return p_char - 'A' + 10;
    return -1;
  }
  // A number at the position; nothing is taken when there is none.
  bool number(uint32_t &r_value) {
    uint8_t t_char;
    if (!m_bytes.peek(t_char) || Digit(t_char) < 0) return false;
    bool t_leading_zero = t_char == '0';
    m_bytes.next(t_char);
    uint32_t t_value = uint32_t(Digit(t_char));
    // "0x" goes with the number only when a digit follows it.
    if (t_leading_zero && m_bytes.peek(t_char) && (t_char == 'x' || t_char == 'X')) {
      m_bytes.next(t_char);
      if (!m_bytes.peek(t_char) || Digit(t_char) < 0) {
        // strtoul reads "0" and stops at the x, which is the separator.
        r_value = 0;
        // Tells next() that the separator is gone, or it would swallow one byte more.
        m_separator_taken = true;
        return true;
      }
    }
    while (m_bytes.peek(t_char) && Digit(t_char) >= 0) {
      // Each digit moves the value up by four bits: "1F" goes from 1 to 0x1F. Beyond eight digits
      // the top ones fall out, leaving the low 32 bits.
      t_value = t_value << 4 | uint32_t(Digit(t_char));
      m_bytes.next(t_char);
    }
    r_value = t_value;
    return true;
  }

  // Points into the loader's line buffer and becomes null once that text is used up.
  const char *m_rest;
  KyImageByteReader m_bytes;
  bool m_separator_taken = false;
};

bool KyXbmImageLoader::loadframes(KyBitmapFrame *&r_frames, uint32_t &r_count) {
  uint32_t t_width, t_height;
  if (!getgeometry(t_width, t_height)) return false;
  KyBitmap *t_bitmap = nullptr;
  if (!KyBitmapCreate(t_width, t_height, t_bitmap)) return false;
  XbmNumbers t_numbers(getstream(), m_at);
  bool t_done = true;
  // Rows begin on a byte boundary: a width of 10 takes 2 numbers, and the last 6 bits of the
  // second are padding.
  uint32_t t_row_bytes = (t_width + 7) / 8;
  for (uint32_t y = 0; t_done && y < t_height; y++) {
    uint32_t *t_out = KyBitmapRow(t_bitmap, y);
    for (uint32_t b = 0; t_done && b < t_row_bytes; b++) {
      uint32_t t_value = 0;
      t_done = t_numbers.next(t_value);
      // The lowest bit is the leftmost pixel: 0x05 turns pixels 0 and 2 white and the other six
      // black, all opaque. The width test keeps padding bits from being written past the row.
      for (uint32_t k = 0; t_done && k < 8 && b * 8 + k < t_width; k++)
        t_out[b * 8 + k] = (t_value >> k) & 1 ? 0xFFFFFFFFu : 0xFF000000u;
    }
  }
  return KyImageSingleFrame(t_done, t_bitmap, r_frames, r_count);
}

// The keys of an XPM's colours, compared as texts; a key used twice means
// its first colour.
class XpmKeys {
 public:
  bool create(uint32_t p_count, uint32_t p_length) {
    m_length = p_length;
    // The size is a power of two at least twice the colour count, 16 for 5 colours. The table is
    // thus at most half full, and each probe is sure to meet an empty slot.
    m_slots = 1;
    while (m_slots < uint64_t(p_count) * 2) m_slots <<= 1;
    // Filling with 0xFF bytes sets each slot to -1, the mark for empty. If the second allocation
    // fails, the destructor still frees the first.
    return KyMemoryAllocate(size_t(p_count) * p_length + 1, m_keys) &&
           KyMemoryAllocate(sizeof(int32_t) * m_slots, m_table) &&
           (memset(m_table, 0xFF, sizeof(int32_t) * m_slots), true);
  }
  ~XpmKeys() {
    KyMemoryFree(m_keys);
    KyMemoryFree(m_table);
  }
  // p_index must be below the count given to create. p_key needs only m_length readable characters
  // and no closing zero.
  void add(uint32_t p_index, const char *p_key) {
    // Copied before the search; for a repeated key the copy stays without a slot, so find keeps
    // answering with the first index.
    memcpy(m_keys + size_t(p_index) * m_length, p_key, m_length);
    uint32_t t_slot = hash(p_key);
    for (; m_table[t_slot] >= 0; t_slot = (t_slot + 1) & (m_slots - 1))
      if (memcmp(m_keys + size_t(m_table[t_slot]) * m_length, p_key, m_length) == 0) return;
    m_table[t_slot] = int32_t(p_index);
  }
  // The index of the key's colour, or -1.
  int32_t find(const char *p_key) const {
    for (uint32_t t_slot = hash(p_key); m_table[t_slot] >= 0; t_slot = (t_slot + 1) & (m_slots - 1))
      if (memcmp(m_keys + size_t(m_table[t_slot]) * m_length, p_key, m_length) == 0) return m_table[t_slot];
    return -1;
  }

 private:
  uint32_t hash(const char *p_key) const {
    uint32_t t_hash = 2166136261u;
    for (uint32_t i = 0; i < m_length; i++) t_hash = (t_hash ^ uint8_t(p_key[i])) * 16777619u;
    // The mask keeps only low bits, so the high ones are folded down first. Masking works as a
    // remainder only because m_slots is a power of two.
    return (t_hash ^ (t_hash >> 15)) & (m_slots - 1);
  }

  uint32_t m_length = 0;
  uint32_t m_slots = 0;
  char *m_keys = nullptr;
  int32_t *m_table = nullptr;
};

// The text between the first and the last double quote of the line.
bool XpmQuoted(const char *p_line, const char *&r_start, size_t &r_length) {
  // Taking the outermost quotes lets a quote character inside the text count as part of a key. The
  // result points into the line and has no closing zero: for "ab" in quotes and a comma the length
  // is 2.
  const char *t_first = strchr(p_line, '"'), *t_last = strrchr(p_line, '"');
  if (t_first == nullptr || t_last == t_first) return false;
  r_start = t_first + 1;
  r_length = size_t(t_last - t_first - 1);
  return true;
}

// The context number of an XPM colour word: s, m, g4, g, c; -1 for others.
int XpmContext(const char *p_word, size_t p_length) {
  // The position is also the rank: XpmParseColorLine prefers higher numbers, so c wins over g, g
  // over g4, and s comes last.
  static const char *const kContexts[] = {"s", "m", "g4", "g", "c"};
  for (int k = 0; k < 5; k++)
    if (strlen(kContexts[k]) == p_length && memcmp(kContexts[k], p_word, p_length) == 0) return k;
  return -1;
}

// A colour value: "#" and six hexadecimal digits, a colour name or text, or
// "none" (any case) and its leading parts for transparent.
bool XpmParseColor(const char *p_value, uint32_t &r_pixel) {
  size_t t_length = strlen(p_value);
  // The length and digit tests come first because strtoul alone would accept signs, blanks and
  // trailing text. "#FF8000" becomes 0xFFFF8000.
  if (t_length == 7 && p_value[0] == '#' && strspn(p_value + 1, "0123456789abcdefABCDEF") == 6) {
    r_pixel = 0xFF000000u | uint32_t(strtoul(p_value + 1, nullptr, 16));
    return true;
  }
  KyColor t_color{};
  if (KyColorParseText(KyStringSliceMake(p_value, uint32_t(t_length)), t_color)) {
    // The parsed colour has 16 bits per part; the high bytes are packed below an opaque alpha.
    r_pixel = 0xFF000000u | uint32_t(t_color.red >> 8) << 16 | uint32_t(t_color.green >> 8) << 8 | (t_color.blue >> 8);
    return true;
  }
  // Tried only after the colour names, so a name the parser knows wins. Comparing just the given
  // length admits "n", "no" and "non" too.
  if (t_length > 0 && t_length <= 4 && strncasecmp(p_value, "none", t_length) == 0) {
    // Zero is kept for transparent: the other two ways out set the top byte to 0xFF, so loadframes
    // can recognise transparency by the value alone.
    r_pixel = 0;
    return true;
  }
  return false;
}

// A colour line: the key, then context words with their values; the value
// of the highest context seen so far is the colour.
bool XpmParseColorLine(const char *p_line, uint32_t p_key_length, const char *&r_key, uint32_t &r_pixel) {
  const char *t_text;
  size_t t_length;
  if (!XpmQuoted(p_line, t_text, t_length) || t_length < p_key_length) return false;
  // The key is cut off by its length, not as a word, because blanks are valid key characters. It
  // points into p_line and is good only until the next line is read.
  r_key = t_text;
  const char *t_at = t_text + p_key_length, *t_end = t_text + t_length;
  auto t_separator = [](char c) { return c == ' ' || c == '\t' || c == '"' || c == ',' || c == '\r' || c == '\n'; };
  // Steps t_at over separators and then over one word; a size of zero means that the text is used
  // up.
  auto t_word = [&](const char *&r_word, size_t &r_size) {
    while (t_at < t_end && t_separator(*t_at)) t_at++;
    r_word = t_at;
    while (t_at < t_end && !t_separator(*t_at)) t_at++;
    r_size = size_t(t_at - r_word);
    return r_size > 0;
  };
  int t_best = -1;
  bool t_taken = false;
  const char *t_word_start;
  size_t t_word_size;
  bool t_more = t_word(t_word_start, t_word_size);
  while (t_more) {
    int t_context = XpmContext(t_word_start, t_word_size);
    // Only the first word can get here, as the inner loop stops at nothing but a context word or
    // the end. Text that does not open with a context word therefore yields no colour.
    if (t_context < 0) break;
    // Cannot overflow: the words come from one line of at most this size, and the single blank put
    // between them replaces at least one separator.
    char t_value[kXpmLineSize];
    size_t t_value_size = 0;
    // Words up to the next context belong to one value: in "c light blue m white" they are joined
    // to "light blue", and m then starts the next round.
    while ((t_more = t_word(t_word_start, t_word_size)) && XpmContext(t_word_start, t_word_size) < 0) {
      if (t_value_size > 0) t_value[t_value_size++] = ' ';
      memcpy(t_value + t_value_size, t_word_start, t_word_size);
      t_value_size += t_word_size;
    }
    t_value[t_value_size] = '\0';
    // In "c red m black" the black is not even parsed, as m ranks below c. On equal rank the later
    // value replaces the earlier.
    if (t_context >= t_best) {
      if (!XpmParseColor(t_value, r_pixel)) return false;
      t_best = t_context;
      t_taken = true;
    }
  }
  return t_taken;
}

class KyXpmImageLoader : public KyImageLoader {
 public:
  explicit KyXpmImageLoader(KyStream *p_stream) : KyImageLoader(p_stream) {}
  // Also covers the early returns of loadheader, which leave a colour table already made to this
  // destructor.
  ~KyXpmImageLoader() override { KyMemoryFree(m_colors); }
  KyImageFormat getformat() const override { return kKyImageFormatXpm; }

 protected:
  bool loadheader(uint32_t &r_width, uint32_t &r_height, int32_t &r_hot_x, int32_t &r_hot_y, char *&r_name,
                  uint32_t &r_frame_count) override;
  bool loadframes(KyBitmapFrame *&r_frames, uint32_t &r_count) override;

 private:
  // The next line that does not begin a comment.
  bool readdata() {
    do {
      if (!ReadLine(getstream(), m_line, kXpmLineSize)) return false;
    } while (StartsWith(m_line, "/*"));
    return true;
  }

  char m_line[kXpmLineSize];
  uint32_t m_chars_per_pixel = 0;
  uint32_t m_color_count = 0;
  // The pixel value of each colour, under the same index that m_keys returns for its key.
  uint32_t *m_colors = nullptr;
  XpmKeys m_keys;
};

bool KyXpmImageLoader::loadheader(uint32_t &r_width, uint32_t &r_height, int32_t &r_hot_x, int32_t &r_hot_y,
                                  char *&r_name, uint32_t &r_frame_count) {
  KyStream *t_stream = getstream();
  // Only the C form; the older "#define" form is not read.
  if (!ReadLine(t_stream, m_line, kXpmLineSize) || !StartsWith(m_line, "/* XPM") ||
      strstr(m_line + 6, " */") == nullptr)
    return false;
  if (!ReadLine(t_stream, m_line, kXpmLineSize) || !StartsWith(m_line, "static char")) return false;
  for (;;) {
    if (!ReadLine(t_stream, m_line, kXpmLineSize)) return false;
    if (!StartsWith(m_line, "/*")) break;
    // A comment may run over several lines; all are dropped up to and including the one that
    // closes it.
    while (strstr(m_line, "*/") == nullptr)
      if (!ReadLine(t_stream, m_line, kXpmLineSize)) return false;
  }
  // Width, height, colour count and characters per pixel (a hot spot may
  // follow).
  uint32_t t_values[4];
  const char *t_at = m_line;
  if (*t_at++ != '"') return false;
  // From "16 7 2 1" come width 16, height 7, 2 colours and 1 character per pixel. Signs are
  // refused, since a digit must follow the blanks.
  for (uint32_t &t_value : t_values) {
    while (IsBlank(*t_at)) t_at++;
    if (*t_at < '0' || *t_at > '9') return false;
    uint64_t t_number = 0;
    // The limit is checked after each digit, so the 64-bit number cannot wrap however long the
    // digits run.
    for (; *t_at >= '0' && *t_at <= '9'; t_at++)
      if ((t_number = t_number * 10 + uint32_t(*t_at - '0')) > INT32_MAX) return false;
    t_value = uint32_t(t_number);
  }
  uint32_t t_width = t_values[0], t_height = t_values[1], t_colors = t_values[2], t_chars = t_values[3];
  // A key as long as the line buffer could never be read, so such a length is refused here.
  if (t_width == 0 || t_height == 0 || t_colors == 0 || t_chars == 0 || t_chars >= kXpmLineSize ||
      !KyImageDecodeSizeFits(t_width, t_height))
    return false;
  // Each colour takes a line of at least its key and two quotes: a count
  // the data cannot hold is refused before the tables are made.
  uint64_t t_remaining;
  // The products are taken in 64 bits, as a count near INT32_MAX would wrap in 32. For 100000
  // colours with 2-character keys at least 400000 bytes must remain, where the stream can tell.
  if (uint64_t(t_colors) * (t_chars + 8) > kKyImageDecodeByteLimit ||
      (KyStreamGetRemaining(t_stream, t_remaining) && uint64_t(t_colors) * (t_chars + 2) > t_remaining))
    return false;
  m_chars_per_pixel = t_chars;
  m_color_count = t_colors;
  if (!KyMemoryAllocate(sizeof(uint32_t) * m_color_count, m_colors) ||
      !m_keys.create(m_color_count, m_chars_per_pixel))
    return false;
  // The lines are read in file order, and each key is stored before m_line is used again.
  // Afterwards the stream stands at the pixel rows, where loadframes goes on.
  for (uint32_t i = 0; i < m_color_count; i++) {
    const char *t_key;
    if (!readdata() || !XpmParseColorLine(m_line, m_chars_per_pixel, t_key, m_colors[i])) return false;
    m_keys.add(i, t_key);
  }
  r_width = t_width;
  r_height = t_height;
  r_hot_x = 0;
  r_hot_y = 0;
  r_name = nullptr;
  r_frame_count = 1;
  return true;
}

bool KyXpmImageLoader::loadframes(KyBitmapFrame *&r_frames, uint32_t &r_count) {
  uint32_t t_width, t_height;
  if (!getgeometry(t_width, t_height)) return false;
  KyBitmap *t_bitmap = nullptr;
  if (!KyBitmapCreate(t_width, t_height, t_bitmap)) return false;
  bool t_done = true;
  for (uint32_t y = 0; t_done && y < t_height; y++) {
    const char *t_text;
    size_t t_length;
    // The tests run in this order because t_text and t_length are set only when both quotes were
    // found. A row that is too short fails the load; surplus characters are ignored.
    t_done = readdata() && XpmQuoted(m_line, t_text, t_length) &&
             t_length >= uint64_t(m_chars_per_pixel) * t_width;
    uint32_t *t_out = KyBitmapRow(t_bitmap, y);
    for (uint32_t x = 0; t_done && x < t_width; x++, t_text += m_chars_per_pixel) {
      int32_t t_index = m_keys.find(t_text);
      // A key that no colour line defined becomes opaque black and does not fail the image.
      t_out[x] = t_index >= 0 ? m_colors[t_index] : 0xFF000000u;
      if (t_out[x] == 0) t_bitmap->has_transparency = 1;
    }
  }
  return KyImageSingleFrame(t_done, t_bitmap, r_frames, r_count);
}

}  // namespace

// Splits "#define dot_width 16" into the prefix "dot", the kind for a width and the value 16. The
// results are set only on success, and the prefix is then a block that the caller must free.
bool KyDefineLineParse(const char *p_line, char *&r_prefix, KyDefineKind &r_kind, int32_t &r_value) {
  if (!StartsWith(p_line, "#define ")) return false;
  const char *t_name = p_line + strlen("#define ");
  while (IsBlank(*t_name)) t_name++;
  const char *t_name_end = t_name;
  while (*t_name_end != '\0' && !IsBlank(*t_name_end)) t_name_end++;
  // A name that runs to the end of the line has no value, so the line is refused.
  if (t_name_end == t_name || *t_name_end == '\0') return false;
  const char *t_value = t_name_end;
  while (IsBlank(*t_value)) t_value++;
  size_t t_value_length = strlen(t_value);
  // The line may still carry its line end, which is cut so that the number parser sees only the
  // value.
  while (t_value_length > 0 && (t_value[t_value_length - 1] == '\n' || t_value[t_value_length - 1] == '\r'))
    t_value_length--;
  int32_t t_number;
  if (!KyNumberParseInt32(KyStringSliceMake(t_value, uint32_t(t_value_length)), t_number)) return false;
  static const struct {
    const char *suffix;
    KyDefineKind kind;
  } kSuffixes[] = {{"_width", kKyDefineWidth},   {"_height", kKyDefineHeight},
                   {"_x_hot", kKyDefineHotX},    {"_y_hot", kKyDefineHotY},
                   {"_format", kKyDefineFormat}, {"_ncolors", kKyDefineColorCount},
                   {"_chars_per_pixel", kKyDefineCharsPerPixel}};
  // Without a known ending the prefix stays the whole name and the kind stays kKyDefineOther; such
  // a line still needs a valid integer to be accepted.
  size_t t_name_length = size_t(t_name_end - t_name), t_prefix_length = t_name_length;
  KyDefineKind t_kind = kKyDefineOther;
  for (const auto &t_suffix : kSuffixes) {
    size_t t_suffix_length = strlen(t_suffix.suffix);
    // The length test keeps the comparison from starting before the name. No ending in the table
    // is the tail of another, so the table's order does not matter.
    if (t_name_length >= t_suffix_length &&
        memcmp(t_name_end - t_suffix_length, t_suffix.suffix, t_suffix_length) == 0) {
      t_kind = t_suffix.kind;
      t_prefix_length = t_name_length - t_suffix_length;
      break;
    }
  }
  char *t_prefix = nullptr;
  // Allocated last, after all checks of the text, so no earlier return has anything to free.
  if (!KyMemoryAllocate(t_prefix_length + 1, t_prefix)) return false;
  memcpy(t_prefix, t_name, t_prefix_length);
  t_prefix[t_prefix_length] = '\0';
  r_prefix = t_prefix;
  r_kind = t_kind;
  r_value = t_number;
  return true;
}

bool KyXbmImageLoaderCreate(KyStream *p_stream, KyImageLoader *&r_loader) {
  return KyImageLoaderMake<KyXbmImageLoader>(p_stream, r_loader);
}

bool KyXpmImageLoaderCreate(KyStream *p_stream, KyImageLoader *&r_loader) {
  return KyImageLoaderMake<KyXpmImageLoader>(p_stream, r_loader);
}
