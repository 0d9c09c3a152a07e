// Small HyperCard stack files made byte by byte, for the cases the saved
// fixtures do not show. Layout 2 (version 2 stacks), Mac text.
#ifndef KY_TESTS_IMPORT_HYPERCARD_HC_TEST_STACK_H
#define KY_TESTS_IMPORT_HYPERCARD_HC_TEST_STACK_H

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace hctest {

// Builds the bytes of small stacks for the tests, with numbers stored high byte first. The Put
// functions write at an offset and grow the string with zeros when it is too short, so they also
// append when given the current size. Plain structs describe a stack; Stack::bytes turns them into
// records, wraps these with Block and joins the blocks into a file. ResourceFork and Sound make
// the second fork, and MacBinary puts both forks behind one header. Sizes and counts are taken
// from the data, so a damaged file has to be made by changing the bytes afterwards or by setting
// page_entry_size.
inline void Put8(std::string &x_bytes, size_t p_at, uint8_t p_value) {
  if (x_bytes.size() < p_at + 1) x_bytes.resize(p_at + 1);
  x_bytes[p_at] = static_cast<char>(p_value);
}
inline void Put16(std::string &x_bytes, size_t p_at, uint16_t p_value) {
  Put8(x_bytes, p_at, static_cast<uint8_t>(p_value >> 8));
  Put8(x_bytes, p_at + 1, static_cast<uint8_t>(p_value));
}
inline void Put32(std::string &x_bytes, size_t p_at, uint32_t p_value) {
  Put16(x_bytes, p_at, static_cast<uint16_t>(p_value >> 16));
  Put16(x_bytes, p_at + 2, static_cast<uint16_t>(p_value));
}
// The string has to grow first, since replace throws when the offset lies past the end.
inline void PutText(std::string &x_bytes, size_t p_at, const std::string &p_text) {
  if (x_bytes.size() < p_at + p_text.size()) x_bytes.resize(p_at + p_text.size());
  x_bytes.replace(p_at, p_text.size(), p_text);
}

// The order matters for brace lists: top, left, bottom, right, as in the file, not x, y, width,
// height.
struct Rect {
  int16_t top = 0, left = 0, bottom = 0, right = 0;
};

struct Part {
  int16_t id = 1;
  uint8_t type = 1;  // 1 button, 2 field
  // Two separate bytes, at 5 and 14 of the record. In the import test 0x08 in the first shares a
  // field's text between cards, and 0x10 in the second gives a button a hilite per card.
  uint8_t flags_high = 0, flags_low = 0;
  Rect rect{10, 10, 30, 100};
  // The import test sees 3 as a round rectangle, 5 as a check box, 7 as a scrolling field, 9 as a
  // default button and 11 as a menu.
  int8_t style = 0;
  uint16_t label_width = 0;
  // An icon id, or for a menu button (style 11) the number of the chosen line.
  uint16_t icon = 0;
  int8_t align = 0;
  int16_t font = 0;
  uint16_t text_size = 12;
  uint16_t mac_style = 0;
  uint16_t text_height = 16;
  std::string name, script;
};

struct Content {
  int16_t id = 1;  // negative: a card part's
  std::string text;
  std::vector<std::pair<uint16_t, uint16_t>> runs;  // {offset, style number}
};

struct Layer {
  uint32_t id = 0;
  // The id of a Picture, 0 for none.
  uint32_t bitmap = 0;
  uint8_t flags = 0;
  uint32_t background = 0;  // cards
  std::vector<Part> parts;
  std::vector<Content> contents;
  std::string name, script;
};

struct Picture {
  uint32_t id = 0;
  Rect mask, image;
  std::string mask_data, image_data;
};

// The first 12 bytes of p_body are overwritten with size, type and id, so callers leave them free
// and count their offsets from the start of the block.
inline std::string Block(const char *p_type, uint32_t p_id, std::string p_body) {
  if (p_body.size() < 12) p_body.resize(12);
  // Padding comes before the size is written, so the size counts the pad and the header: a body of
  // 13 bytes says 14.
  if (p_body.size() % 2 != 0) p_body.push_back('\0');
  PutText(p_body, 4, std::string(p_type, 4));
  Put32(p_body, 0, static_cast<uint32_t>(p_body.size()));
  Put32(p_body, 8, p_id);
  return p_body;
}

inline std::string PartRecord(const Part &p_part) {
  std::string t_record(30, '\0');
  Put16(t_record, 2, static_cast<uint16_t>(p_part.id));
  Put8(t_record, 4, p_part.type);
  Put8(t_record, 5, p_part.flags_high);
  Put16(t_record, 6, static_cast<uint16_t>(p_part.rect.top));
  Put16(t_record, 8, static_cast<uint16_t>(p_part.rect.left));
  Put16(t_record, 10, static_cast<uint16_t>(p_part.rect.bottom));
  Put16(t_record, 12, static_cast<uint16_t>(p_part.rect.right));
  Put8(t_record, 14, p_part.flags_low);
  Put8(t_record, 15, static_cast<uint8_t>(p_part.style));
  Put16(t_record, 16, p_part.label_width);
  Put16(t_record, 18, p_part.icon);
  Put8(t_record, 20, static_cast<uint8_t>(p_part.align));
  Put16(t_record, 22, static_cast<uint16_t>(p_part.font));
  Put16(t_record, 24, p_part.text_size);
  Put16(t_record, 26, p_part.mac_style);
  Put16(t_record, 28, p_part.text_height);
  // Name and script each end in a zero byte, also when empty, as nothing else marks where they
  // stop.
  t_record += p_part.name + '\0' + p_part.script + '\0';
  if (t_record.size() % 2 != 0) t_record.push_back('\0');
  // Written last so that it covers the texts and the pad. The "Go" button of the reader test has
  // 30 + 3 + 28 = 61 bytes and says 62.
  Put16(t_record, 0, static_cast<uint16_t>(t_record.size()));
  return t_record;
}

inline std::string ContentRecord(const Content &p_content) {
  std::string t_data;
  // The first byte tells the two forms apart: 0 before plain text, the high bit set before a table
  // of runs.
  if (p_content.runs.empty()) {
    t_data = std::string(1, '\0') + p_content.text;
  } else {
    std::string t_styles(2, '\0');
    for (const auto &t_run : p_content.runs) {
      Put16(t_styles, t_styles.size(), t_run.first);
      Put16(t_styles, t_styles.size(), t_run.second);
    }
    // The size counts its own two bytes: two runs make 2 + 8 = 10, stored as 0x800A.
    Put16(t_styles, 0, static_cast<uint16_t>(0x8000 | t_styles.size()));
    t_data = t_styles + p_content.text;
  }
  std::string t_record(4, '\0');
  Put16(t_record, 0, static_cast<uint16_t>(p_content.id));
  // Unlike a part's size, this one leaves out both the four header bytes and the pad. An empty
  // text says 1, for its leading zero, and the record takes 6 bytes.
  Put16(t_record, 2, static_cast<uint16_t>(t_data.size()));
  t_record += t_data;
  if (t_record.size() % 2 != 0) t_record.push_back('\0');
  return t_record;
}

// A card (p_card) or background block of layout 2.
inline std::string LayerBlock(const Layer &p_layer, bool p_card) {
  // A card has four bytes more than a background, for the background id at 36. This moves the
  // counts after it from 36 and 44 to 40 and 48.
  std::string t_body(p_card ? 54 : 50, '\0');
  Put32(t_body, 16, p_layer.bitmap);
  Put8(t_body, 20, p_layer.flags);
  if (p_card) Put32(t_body, 36, p_layer.background);
  Put16(t_body, p_card ? 40 : 36, static_cast<uint16_t>(p_layer.parts.size()));
  Put16(t_body, p_card ? 48 : 44, static_cast<uint16_t>(p_layer.contents.size()));
  // Parts, contents, name and script follow in this order; the counts above are what tells where
  // one list ends and the next begins.
  for (const Part &t_part : p_layer.parts) t_body += PartRecord(t_part);
  for (const Content &t_content : p_layer.contents) t_body += ContentRecord(t_content);
  t_body += p_layer.name + '\0' + p_layer.script + '\0';
  return Block(p_card ? "CARD" : "BKGD", p_layer.id, t_body);
}

inline std::string RectBytes(const Rect &p_rect) {
  std::string t_bytes(8, '\0');
  Put16(t_bytes, 0, static_cast<uint16_t>(p_rect.top));
  Put16(t_bytes, 2, static_cast<uint16_t>(p_rect.left));
  Put16(t_bytes, 4, static_cast<uint16_t>(p_rect.bottom));
  Put16(t_bytes, 6, static_cast<uint16_t>(p_rect.right));
  return t_bytes;
}

inline std::string PictureBlock(const Picture &p_picture) {
  std::string t_body(64, '\0');
  PutText(t_body, 32, RectBytes(p_picture.mask));
  PutText(t_body, 40, RectBytes(p_picture.image));
  // The two sizes are what separates mask from image in the joined data. A mask size of 0 with a
  // rectangle set is the case of the filled mask.
  Put32(t_body, 56, static_cast<uint32_t>(p_picture.mask_data.size()));
  Put32(t_body, 60, static_cast<uint32_t>(p_picture.image_data.size()));
  t_body += p_picture.mask_data + p_picture.image_data;
  return Block("BMAP", p_picture.id, t_body);
}

struct Stack {
  uint16_t width = 0, height = 0;
  std::string script;
  uint16_t page_entry_size = 5;
  std::vector<std::pair<uint32_t, bool>> pages;  // card id, marked
  std::vector<std::pair<uint16_t, std::string>> fonts;
  // Runs refer to a style by its number, not by its place in the list.
  struct Style {
    uint16_t number;
    int16_t font, size;
    uint16_t mac_style;
  };
  std::vector<Style> styles;
  std::vector<Layer> backgrounds, cards;
  std::vector<Picture> pictures;
  std::string extra_blocks;  // put in before TAIL

  // Optional tables are left out when their list is empty. Blocks follow in a fixed order, with
  // LIST before PAGE.
  std::string bytes() const {
    std::string t_stak(1536, '\0');
    Put8(t_stak, 108, 2);
    Put16(t_stak, 440, height);
    Put16(t_stak, 442, width);
    t_stak += script + '\0';
    std::string t_out = Block("STAK", 0xFFFFFFFF, t_stak);
    std::string t_list(32, '\0');
    // The entry size stands here and not in PAGE, so the pages cannot be split without this block.
    Put16(t_list, 28, page_entry_size);
    t_out += Block("LIST", 1, t_list);
    if (!pages.empty()) {
      std::string t_page(24, '\0');
      for (const auto &t_entry : pages) {
        size_t t_at = t_page.size();
        t_page.resize(t_at + page_entry_size);
        Put32(t_page, t_at, t_entry.first);
        // An entry of 4 bytes has no room for the flag; writing it would grow the page and shift
        // the entries after it.
        if (page_entry_size > 4) Put8(t_page, t_at + 4, t_entry.second ? 0x10 : 0);
      }
      t_page.resize(t_page.size() + page_entry_size);  // the terminating 0
      t_out += Block("PAGE", 2, t_page);
    }
    if (!fonts.empty()) {
      std::string t_fonts(24, '\0');
      Put16(t_fonts, 18, static_cast<uint16_t>(fonts.size()));
      for (const auto &t_font : fonts) {
        Put16(t_fonts, t_fonts.size(), t_font.first);
        t_fonts += t_font.second + '\0';
        // Keeps each entry at an even offset: "Geneva" ends at 24 + 2 + 7 = 33 and is padded to
        // 34.
        if (t_fonts.size() % 2 != 0) t_fonts.push_back('\0');
      }
      t_out += Block("FTBL", 3, t_fonts);
    }
    if (!styles.empty()) {
      std::string t_styles(26, '\0');
      Put16(t_styles, 18, static_cast<uint16_t>(styles.size()));
      for (const Style &t_style : styles) {
        size_t t_at = t_styles.size();
        t_styles.resize(t_at + 24);
        Put16(t_styles, t_at, t_style.number);
        // The file has font, style bits, size, while the struct has font, size, style bits.
        Put16(t_styles, t_at + 10, static_cast<uint16_t>(t_style.font));
        Put16(t_styles, t_at + 12, t_style.mac_style);
        Put16(t_styles, t_at + 14, static_cast<uint16_t>(t_style.size));
      }
      t_out += Block("STBL", 4, t_styles);
    }
    for (const Layer &t_layer : backgrounds) t_out += LayerBlock(t_layer, false);
    for (const Layer &t_layer : cards) t_out += LayerBlock(t_layer, true);
    for (const Picture &t_picture : pictures) t_out += PictureBlock(t_picture);
    t_out += extra_blocks;
    t_out += Block("TAIL", 0, std::string(16, '\0'));
    return t_out;
  }
};

struct Resource {
  std::string type;  // four characters
  uint16_t id;
  std::string name;
  std::string data;
};

// A resource fork: header, data (each with its length), map with the type
// list, the references in type order and the names.
inline std::string ResourceFork(const std::vector<Resource> &p_resources) {
  // Types in the order they first appear. References are grouped by type, so resources of one type
  // need not stand together in the list.
  std::vector<std::string> t_types;
  for (const Resource &t_resource : p_resources)
    if (std::find(t_types.begin(), t_types.end(), t_resource.type) == t_types.end()) t_types.push_back(t_resource.type);
  std::string t_data, t_references, t_names;
  std::string t_type_list(2, '\0');
  // Counts in a resource map are stored less one: three types write 2.
  Put16(t_type_list, 0, static_cast<uint16_t>(t_types.size() - 1));
  for (const std::string &t_type : t_types) {
    uint16_t t_count = 0;
    for (const Resource &t_resource : p_resources) {
      if (t_resource.type != t_type) continue;
      std::string t_reference(12, '\0');
      Put16(t_reference, 0, t_resource.id);
      // The offset is taken before the name is added below. With "x" and then "Star" the offsets
      // are 0 and 2, as each name has a length byte in front; 0xFFFF means no name.
      Put16(t_reference, 2, t_resource.name.empty() ? 0xFFFF : static_cast<uint16_t>(t_names.size()));
      // Counted from the start of the data, length word included: after the three bytes "abc" the
      // next resource is at 7.
      Put32(t_reference, 4, static_cast<uint32_t>(t_data.size()));
      t_references += t_reference;
      if (!t_resource.name.empty()) t_names += static_cast<char>(t_resource.name.size()) + t_resource.name;
      std::string t_length(4, '\0');
      Put32(t_length, 0, static_cast<uint32_t>(t_resource.data.size()));
      t_data += t_length + t_resource.data;
      t_count++;
    }
    std::string t_entry = t_type.substr(0, 4);
    Put16(t_entry, 4, static_cast<uint16_t>(t_count - 1));
    Put16(t_entry, 6, 0);
    t_type_list += t_entry;
  }
  std::string t_map(28, '\0');
  t_map += t_type_list + t_references;
  Put16(t_map, 24, 28);
  // Taken before the names are added, so it points just past the references. Three types with one
  // resource each give 28 + 26 + 36 = 90.
  Put16(t_map, 26, static_cast<uint16_t>(t_map.size()));
  t_map += t_names;
  std::string t_fork(256, '\0');
  Put32(t_fork, 0, 256);
  // The map follows the data directly, so its place depends on the data's size; the data starts at
  // 256.
  Put32(t_fork, 4, static_cast<uint32_t>(256 + t_data.size()));
  Put32(t_fork, 8, static_cast<uint32_t>(t_data.size()));
  Put32(t_fork, 12, static_cast<uint32_t>(t_map.size()));
  t_fork += t_data + t_map;
  return t_fork;
}

// A format 1 "snd " resource of 8-bit samples at p_rate (the integer part)
// with its base note.
inline std::string Sound(const std::string &p_samples, uint16_t p_rate, uint8_t p_base_note = 60) {
  // Byte 40, the encoding, stays 0. The reader test sets it to 3 to get a sound that is dropped.
  std::string t_sound(42, '\0');
  Put16(t_sound, 0, 1);
  Put16(t_sound, 2, 1);
  Put16(t_sound, 4, 5);
  Put32(t_sound, 6, 0x80);
  Put16(t_sound, 10, 1);
  Put16(t_sound, 12, 0x8051);
  Put32(t_sound, 16, 20);
  Put32(t_sound, 24, static_cast<uint32_t>(p_samples.size()));
  // Only the upper half of a 32-bit fixed point rate is written; the fraction at byte 30 stays 0.
  Put16(t_sound, 28, p_rate);
  Put8(t_sound, 41, p_base_note);
  return t_sound + p_samples;
}

// A MacBinary file of type STAK (or p_type) with both forks.
inline std::string MacBinary(const std::string &p_name, const std::string &p_data, const std::string &p_resources,
                             const char *p_type = "STAK") {
  std::string t_header(128, '\0');
  Put8(t_header, 1, static_cast<uint8_t>(p_name.size()));
  // The type starts at 65, so a name may have at most 63 characters before it is overwritten.
  PutText(t_header, 2, p_name);
  PutText(t_header, 65, std::string(p_type, 4));
  PutText(t_header, 69, "WILD");
  // The true sizes go into the header, not the padded ones, so a reader can leave out the fill.
  Put32(t_header, 83, static_cast<uint32_t>(p_data.size()));
  Put32(t_header, 87, static_cast<uint32_t>(p_resources.size()));
  auto Padded = [](std::string p_fork) {
    // Rounds up to whole 128-byte blocks: 129 becomes 256, 128 stays, and an empty fork stays
    // empty.
    p_fork.resize((p_fork.size() + 127) / 128 * 128);
    return p_fork;
  };
  return t_header + Padded(p_data) + Padded(p_resources);
}

}  // namespace hctest

#endif
