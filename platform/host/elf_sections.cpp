// Section tables of ELF files: finding a named section, mapping it, and
// writing a copy of an image with sections added.
//
// Both classes are read into one 64-bit form (ElfTable, ElfSection) so the
// finder and the writer share one set of bounds checks. The writer keeps the
// file's own header-entry size, so bytes of an entry beyond the standard
// fields are carried over unchanged.
#include "platform/host/elf_sections.h"
#include "platform/host/host_memory.h"

#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

// Bounds that keep a hostile file from making us allocate without limit.
enum : uint64_t {
  // Because the count stops at 1048576 and an entry size is a 16-bit number in the file header,
  // count times entry size stays below 2^36 and cannot wrap in 64 bits.
  kMaxSections = 1u << 20,
  kMaxNameTable = 16u << 20,
  // File offsets at which new data and the new table start are rounded up to these multiples. The
  // name table between them is not padded, since strings need no alignment.
  kDataAlignment = 16,
  kTableAlignment = 8,
};

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
// Headers are copied into the structs of elf.h without swapping bytes, so ReadTable has to refuse
// a file of the other byte order.
const unsigned char kNativeData = ELFDATA2LSB;
#else
const unsigned char kNativeData = ELFDATA2MSB;
#endif

// Where bytes come from: an image in memory, or a descriptor read with pread.
struct Source {
  // A non-null image selects the memory path in ReadAt, and the descriptor is then -1 and unused.
  // Callers that take an image must refuse null first, or the read would go to that descriptor.
  const uint8_t *image;
  int descriptor;
  uint64_t size;
};

// Compares by subtraction because offset plus count could wrap. With size 200, offset 100 and
// count 2^64 - 50, the sum would wrap to 50 and look fine, while 200 - 100 = 100 is plainly less
// than the count.
bool FitsIn(uint64_t p_offset, uint64_t p_count, uint64_t p_size) {
  return p_offset <= p_size && p_count <= p_size - p_offset;
}

// Gives all p_count bytes or false; after a false some of the buffer may already be written. The
// range is checked against the source's size before either path touches it.
bool ReadAt(const Source &p_source, uint64_t p_offset, void *r_bytes, uint64_t p_count) {
  if (!FitsIn(p_offset, p_count, p_source.size)) return false;
  if (p_source.image != nullptr) {
    if (p_count != 0) memcpy(r_bytes, p_source.image + p_offset, static_cast<size_t>(p_count));
    return true;
  }
  uint8_t *t_to = static_cast<uint8_t *>(r_bytes);
  while (p_count > 0) {
    // pread takes the offset as an argument, so the descriptor's own position neither matters nor
    // moves. It may return fewer bytes than asked, hence the loop.
    ssize_t t_got = pread(p_source.descriptor, t_to, static_cast<size_t>(p_count), static_cast<off_t>(p_offset));
    if (t_got < 0 && errno == EINTR) continue;
    // A 0 here means the file ends earlier than the size taken at the start, for instance because
    // it was cut short since; that counts as failure.
    if (t_got <= 0) return false;
    t_to += t_got;
    p_offset += static_cast<uint64_t>(t_got);
    p_count -= static_cast<uint64_t>(t_got);
  }
  return true;
}

// The members stand in the order of Elf64_Shdr and Elf32_Shdr. DecodeSection and EncodeSection
// fill by position, so reordering them means changing both functions.
struct ElfSection {
  uint32_t name;
  uint32_t type;
  uint64_t flags;
  uint64_t address;
  uint64_t offset;
  uint64_t size;
  uint32_t link;
  uint32_t info;
  uint64_t alignment;
  uint64_t entry_size;
};

struct ElfTable {
  bool wide;              // ELFCLASS64
  uint64_t table_offset;  // e_shoff
  // This is the step from one entry to the next and may be larger than the standard struct;
  // ReadTable refuses a smaller one.
  uint64_t entry_size;    // e_shentsize
  uint64_t count;         // sections, extended numbering resolved
  uint64_t names_index;   // the section-name table, extended index resolved
};

uint64_t StandardEntrySize(bool p_wide) { return p_wide ? sizeof(Elf64_Shdr) : sizeof(Elf32_Shdr); }

void DecodeSection(bool p_wide, const uint8_t *p_bytes, ElfSection &r_section) {
  if (p_wide) {
    Elf64_Shdr t_header;
    // Copied rather than cast, since an entry may lie at any address: neither the table offset nor
    // the entry size read from a file has to be a multiple of 8.
    memcpy(&t_header, p_bytes, sizeof(t_header));
    r_section = {t_header.sh_name, t_header.sh_type, t_header.sh_flags, t_header.sh_addr,      t_header.sh_offset,
                 t_header.sh_size, t_header.sh_link, t_header.sh_info,  t_header.sh_addralign, t_header.sh_entsize};
  } else {
    Elf32_Shdr t_header;
    memcpy(&t_header, p_bytes, sizeof(t_header));
    r_section = {t_header.sh_name, t_header.sh_type, t_header.sh_flags, t_header.sh_addr,      t_header.sh_offset,
                 t_header.sh_size, t_header.sh_link, t_header.sh_info,  t_header.sh_addralign, t_header.sh_entsize};
  }
}

// The caller has checked that every value fits the class.
void EncodeSection(bool p_wide, const ElfSection &p_section, uint8_t *r_bytes) {
  if (p_wide) {
    Elf64_Shdr t_header = {p_section.name, p_section.type, p_section.flags, p_section.address,   p_section.offset,
                           p_section.size, p_section.link, p_section.info,  p_section.alignment, p_section.entry_size};
    memcpy(r_bytes, &t_header, sizeof(t_header));
  } else {
    // The casts would silently drop high bits. Values decoded from a 32-bit file fit already, and
    // new offsets and sizes pass through SectionTableDraft::fits before they get here.
    Elf32_Shdr t_header = {p_section.name,
                           p_section.type,
                           static_cast<Elf32_Word>(p_section.flags),
                           static_cast<Elf32_Addr>(p_section.address),
                           static_cast<Elf32_Off>(p_section.offset),
                           static_cast<Elf32_Word>(p_section.size),
                           p_section.link,
                           p_section.info,
                           static_cast<Elf32_Word>(p_section.alignment),
                           static_cast<Elf32_Word>(p_section.entry_size)};
    memcpy(r_bytes, &t_header, sizeof(t_header));
  }
}

// Steps by the file's entry size but reads just the standard fields: with a table at 1000 and
// entries of 80 bytes, index 3 of a 64-bit file reads 64 bytes at 1240. The index is not compared
// with the count here; that is up to the caller, while ReadAt keeps the read inside the file.
bool ReadSection(const Source &p_source, const ElfTable &p_table, uint64_t p_index, ElfSection &r_section) {
  uint8_t t_bytes[sizeof(Elf64_Shdr)];
  uint64_t t_size = StandardEntrySize(p_table.wide);
  if (!ReadAt(p_source, p_table.table_offset + p_index * p_table.entry_size, t_bytes, t_size)) return false;
  DecodeSection(p_table.wide, t_bytes, r_section);
  return true;
}

// The file header and the section table's place. A file without a section
// table answers a count of 0.
bool ReadTable(const Source &p_source, ElfTable &r_table) {
  // The identification bytes have the same layout in both classes and are read first, because they
  // tell which header struct to read next.
  unsigned char t_ident[EI_NIDENT];
  if (!ReadAt(p_source, 0, t_ident, EI_NIDENT)) return false;
  if (memcmp(t_ident, ELFMAG, SELFMAG) != 0 || t_ident[EI_DATA] != kNativeData || t_ident[EI_VERSION] != EV_CURRENT)
    return false;
  uint64_t t_count, t_names;
  if (t_ident[EI_CLASS] == ELFCLASS64) {
    Elf64_Ehdr t_header;
    if (!ReadAt(p_source, 0, &t_header, sizeof(t_header))) return false;
    // Count and names index stay 0 until the checks below have passed; the raw header values wait
    // in t_count and t_names.
    r_table = {true, t_header.e_shoff, t_header.e_shentsize, 0, 0};
    t_count = t_header.e_shnum;
    t_names = t_header.e_shstrndx;
  } else if (t_ident[EI_CLASS] == ELFCLASS32) {
    Elf32_Ehdr t_header;
    if (!ReadAt(p_source, 0, &t_header, sizeof(t_header))) return false;
    r_table = {false, t_header.e_shoff, t_header.e_shentsize, 0, 0};
    t_count = t_header.e_shnum;
    t_names = t_header.e_shstrndx;
  } else {
    return false;
  }
  // This is a success, not an error: FindSection then fails in ReadNames, while the writer goes on
  // and builds a table from nothing.
  if (r_table.table_offset == 0) return true;
  if (r_table.entry_size < StandardEntrySize(r_table.wide)) return false;
  if (t_count == 0 || t_names == SHN_XINDEX) {
    // Extended numbering: the real values sit in the first entry.
    ElfSection t_first;
    r_table.count = 1;
    // Entry 0 is read before the table as a whole has been checked, which works because ReadAt
    // checks this one entry against the file size.
    if (!ReadSection(p_source, r_table, 0, t_first)) return false;
    if (t_count == 0) t_count = t_first.size;
    if (t_names == SHN_XINDEX) t_names = t_first.link;
  }
  // The count is tested first, so the product in the second test cannot wrap. Once this passes,
  // the offset of an entry below the count needs no overflow check of its own.
  if (t_count > kMaxSections || !FitsIn(r_table.table_offset, t_count * r_table.entry_size, p_source.size))
    return false;
  r_table.count = t_count;
  r_table.names_index = t_names;
  return true;
}

// The section-name table, read whole and NUL-terminated (an extra NUL past
// its end), so a name that runs off the table stops there.
bool ReadNames(const Source &p_source, const ElfTable &p_table, char *&r_names, uint64_t &r_length) {
  // Cleared first, so a failure leaves the caller nothing to free. On success the block belongs to
  // the caller, who releases it with KyHostFree.
  r_names = nullptr;
  r_length = 0;
  // Index 0 means the file names no string table, and an index at or past the count points outside
  // the section table.
  if (p_table.names_index == SHN_UNDEF || p_table.names_index >= p_table.count) return false;
  ElfSection t_section;
  if (!ReadSection(p_source, p_table, p_table.names_index, t_section)) return false;
  // The size comes from the file, so it is held against the limit and the file size before memory
  // is asked for. A NOBITS section has a size but no bytes in the file.
  if (t_section.type == SHT_NOBITS || t_section.size > kMaxNameTable ||
      !FitsIn(t_section.offset, t_section.size, p_source.size))
    return false;
  char *t_names = static_cast<char *>(KyHostMalloc(static_cast<size_t>(t_section.size) + 1));
  if (t_names == nullptr) return false;
  if (!ReadAt(p_source, t_section.offset, t_names, t_section.size)) {
    KyHostFree(t_names);
    return false;
  }
  t_names[t_section.size] = '\0';
  r_names = t_names;
  r_length = t_section.size;
  return true;
}

// The offset comes from the file and may point into the middle of a string, as linkers share
// endings: in a table holding ".rela.text", offset 5 reads as ".text". An empty table matches
// nothing.
bool NameIs(const char *p_names, uint64_t p_length, uint64_t p_at, const char *p_name) {
  if (p_at >= p_length) return false;
  // A table read carries a NUL past its end and a drafted one ends in one,
  // so strcmp stays inside it.
  return strcmp(p_names + p_at, p_name) == 0;
}

// The index of the first section of that name with bytes in the file; false
// when there is none.
bool FindSection(const Source &p_source, const char *p_name, ElfSection &r_section, uint64_t *r_index = nullptr) {
  // An empty name is refused, as it would match entries that have no name.
  if (p_name == nullptr || p_name[0] == '\0') return false;
  ElfTable t_table;
  if (!ReadTable(p_source, t_table)) return false;
  char *t_names;
  uint64_t t_length;
  if (!ReadNames(p_source, t_table, t_names, t_length)) return false;
  bool t_found = false;
  // Entry 0 is reserved in ELF and describes no section, so the search starts at 1.
  for (uint64_t i = 1; i < t_table.count && !t_found; i++) {
    ElfSection t_section;
    // Leaves the loop instead of returning, so that the name table is freed below.
    if (!ReadSection(p_source, t_table, i, t_section)) break;
    if (t_section.type == SHT_NOBITS || !NameIs(t_names, t_length, t_section.name, p_name)) continue;
    // A matching section whose range runs past the file is passed over, and a later one of the
    // same name can still be found.
    if (!FitsIn(t_section.offset, t_section.size, p_source.size)) continue;
    r_section = t_section;
    if (r_index != nullptr) *r_index = i;
    t_found = true;
  }
  KyHostFree(t_names);
  return t_found;
}

void Clear(KyHostElfSection &r_section) { r_section = {nullptr, 0, nullptr, 0, 0}; }

// ---------------------------------------------------------------------------
// The running program's own sections, mapped once.

enum : uint32_t { kOwnSlots = 8, kOwnNameSize = 32 };

struct OwnSection {
  // Holds names of up to 31 characters and the NUL; KyHostElfFindOwnSection turns longer ones away
  // before it copies.
  char name[kOwnNameSize];
  KyHostElfSection section;
};

// The first s_own_count slots are in use, in the order of first request. There is no lock around
// them.
OwnSection s_own[kOwnSlots];
uint32_t s_own_count;

// ---------------------------------------------------------------------------
// The writer's output buffer.

struct Output {
  // Owned by whoever holds the Output, which has no destructor: the draft frees its names itself,
  // and KyHostElfAddSections frees the image or hands it over.
  uint8_t *bytes;
  uint64_t length;
  uint64_t capacity;
};

// Makes room for p_more further bytes, growing to exactly the size needed. The block may move, so
// pointers into bytes do not survive a call; positions are kept as offsets instead.
bool Reserve(Output &x_output, uint64_t p_more) {
  if (p_more > UINT64_MAX - x_output.length) return false;
  uint64_t t_needed = x_output.length + p_more;
  if (t_needed <= x_output.capacity) return true;
  // Matters where size_t has 32 bits: the cast below would otherwise cut the size down.
  if (t_needed > SIZE_MAX) return false;
  // The answer goes to a local first, so that on failure x_output still holds the old block and it
  // can be freed.
  void *t_bytes = KyHostRealloc(x_output.bytes, static_cast<size_t>(t_needed));
  if (t_bytes == nullptr) return false;
  x_output.bytes = static_cast<uint8_t *>(t_bytes);
  x_output.capacity = t_needed;
  return true;
}

bool Append(Output &x_output, const void *p_bytes, uint64_t p_count) {
  if (!Reserve(x_output, p_count)) return false;
  if (p_count != 0) memcpy(x_output.bytes + x_output.length, p_bytes, static_cast<size_t>(p_count));
  x_output.length += p_count;
  return true;
}

bool Align(Output &x_output, uint64_t p_alignment) {
  // The outer remainder turns a full step into none: at length 100 with alignment 16 the pad is
  // (16 - 4) % 16 = 12, at length 112 it is 16 % 16 = 0.
  uint64_t t_pad = (p_alignment - x_output.length % p_alignment) % p_alignment;
  if (!Reserve(x_output, t_pad)) return false;
  memset(x_output.bytes + x_output.length, 0, static_cast<size_t>(t_pad));
  x_output.length += t_pad;
  return true;
}

// Always answers false, so that "step || Fail(...)" records the reason and yields false in one
// expression.
bool Fail(const char *p_reason, const char *&r_error) {
  r_error = p_reason;
  return false;
}

// The new section table and name table, made before the image is written:
// the old entries, an entry for each new name, and the name table grown by
// the new names. Old name offsets hold because the old names come first.
struct SectionTableDraft {
  bool wide = false;
  uint64_t entry_size = 0;
  uint64_t count = 0;
  uint64_t names_index = 0;
  // Raw entries in the file's class, entry_size bytes apart, with room set aside in start for all
  // that place can add.
  uint8_t *entries = nullptr;
  uint64_t *targets = nullptr;  // the entry of each new section
  Output names = {nullptr, 0, 0};

  SectionTableDraft() = default;
  // Copies are ruled out because the destructor frees the three blocks, and two drafts would free
  // them twice.
  SectionTableDraft(const SectionTableDraft &) = delete;
  SectionTableDraft &operator=(const SectionTableDraft &) = delete;
  ~SectionTableDraft() {
    KyHostFree(entries);
    KyHostFree(targets);
    KyHostFree(names.bytes);
  }

  ElfSection get(uint64_t p_index) const {
    ElfSection t_section;
    DecodeSection(wide, entries + p_index * entry_size, t_section);
    return t_section;
  }
  void put(uint64_t p_index, const ElfSection &p_section) {
    EncodeSection(wide, p_section, entries + p_index * entry_size);
  }
  // Offsets and sizes of a 32-bit file must fit in 32 bits.
  bool fits(uint64_t p_offset, uint64_t p_size) const {
    // With offset 0xFFFFFFF0 and size 0x20, just 0xF remains below the limit, so the answer is
    // false.
    return wide || (p_offset <= UINT32_MAX && p_size <= UINT32_MAX - p_offset);
  }

  // Must run first, and once. What it allocates before a failure is left to the destructor.
  bool start(const Source &p_source, const ElfTable &p_table, uint32_t p_new, const char *&r_reason) {
    wide = p_table.wide;
    bool t_new_table = p_table.count == 0;
    bool t_new_names = t_new_table || p_table.names_index == SHN_UNDEF;
    entry_size = t_new_table ? StandardEntrySize(wide) : p_table.entry_size;
    // A table made from nothing starts with the reserved entry 0, so its count begins at 1.
    count = t_new_table ? 1 : p_table.count;
    // Room for the worst case, where none of the new names exists yet, plus the name table's own
    // entry if that is new too. The count++ here and in place therefore stays inside the block.
    uint64_t t_slots = count + p_new + (t_new_names ? 1 : 0);
    // Zeroed memory gives a new table its empty entry 0, and gives added entries zeros in the
    // bytes past the standard fields.
    entries = static_cast<uint8_t *>(KyHostCalloc(static_cast<size_t>(t_slots), static_cast<size_t>(entry_size)));
    // The extra element keeps a request for no sections from asking for 0 bytes, where a null
    // answer would be taken for lack of memory.
    targets = static_cast<uint64_t *>(KyHostCalloc(p_new + 1u, sizeof(uint64_t)));
    if (entries == nullptr || targets == nullptr) return Fail("out of memory", r_reason);
    if (!t_new_table && !ReadAt(p_source, p_table.table_offset, entries, count * entry_size))
      return Fail("the section table is damaged", r_reason);
    if (t_new_names) {
      names_index = count++;
      ElfSection t_section = {};
      // Offset 1 is where ".shstrtab" starts in the text appended below, behind the leading NUL
      // that serves as the empty name. The 11 bytes are that NUL, 9 characters and the closing
      // NUL.
      t_section.name = 1;
      t_section.type = SHT_STRTAB;
      t_section.alignment = 1;
      put(names_index, t_section);
      return Append(names, "\0.shstrtab", 11) || Fail("out of memory", r_reason);
    }
    names_index = p_table.names_index;
    char *t_old = nullptr;
    uint64_t t_length = 0;
    if (!ReadNames(p_source, p_table, t_old, t_length)) return Fail("the section-name table is damaged", r_reason);
    // The new names follow a NUL even when the old table lacks a last one.
    bool t_terminated = t_length > 0 && t_old[t_length - 1] == '\0';
    // Without the NUL in between, an old table ending in "abc" would turn its last name into
    // "abc.payload" once that name is added. An empty old table gets a NUL as well, so offset 0
    // reads as the empty name.
    bool t_copied = Append(names, t_old, t_length) && (t_terminated || Append(names, "", 1));
    KyHostFree(t_old);
    return t_copied || Fail("out of memory", r_reason);
  }

  // The entry that will describe new section p_which: the first other
  // section of that name, else a new entry.
  bool place(const char *p_name, uint32_t p_which, const char *&r_reason) {
    for (uint64_t i = 1; i < count; i++) {
      // The name table's entry is skipped because setnames points it at the names; sharing it with
      // new data would lose one of the two. Entries added by earlier calls are searched as well,
      // so two new sections of one name share an entry and the later data wins.
      if (i == names_index || !NameIs(reinterpret_cast<const char *>(names.bytes), names.length, get(i).name, p_name))
        continue;
      targets[p_which] = i;
      return true;
    }
    // A section's name offset is a 32-bit field in both classes.
    if (names.length > UINT32_MAX) return Fail("the section-name table is too large", r_reason);
    ElfSection t_section = {};
    // The new name starts where the table ends now: in a table of 11 bytes ".payload" gets offset
    // 11 and brings the length to 20.
    t_section.name = static_cast<uint32_t>(names.length);
    if (!Append(names, p_name, strlen(p_name) + 1)) return Fail("out of memory", r_reason);
    targets[p_which] = count;
    // Apart from its name the entry is all zeros until setdata fills it in.
    put(count++, t_section);
    return true;
  }

  bool setdata(uint32_t p_which, uint64_t p_offset, uint64_t p_size, const char *&r_reason) {
    if (!fits(p_offset, p_size)) return Fail("too large for a 32-bit file", r_reason);
    // Starting from the existing entry keeps its name; the other standard fields are overwritten,
    // since an old section of this name may have had another type, address or link.
    ElfSection t_section = get(targets[p_which]);
    t_section.type = SHT_PROGBITS;
    // Without SHF_ALLOC the section is not part of the loaded program, which fits the address of
    // 0.
    t_section.flags = 0;
    t_section.address = 0;
    t_section.offset = p_offset;
    t_section.size = p_size;
    t_section.link = 0;
    t_section.info = 0;
    t_section.alignment = 1;
    t_section.entry_size = 0;
    put(targets[p_which], t_section);
    return true;
  }

  // Called after the last place, because the length recorded here has to be the final one.
  bool setnames(uint64_t p_offset, const char *&r_reason) {
    if (!fits(p_offset, names.length)) return Fail("too large for a 32-bit file", r_reason);
    ElfSection t_section = get(names_index);
    t_section.offset = p_offset;
    t_section.size = names.length;
    put(names_index, t_section);
    return true;
  }

  // Counts and indexes too large for the file header go into entry 0.
  void finish() {
    // Both fields are written in either case, so values left from extended numbering in the old
    // file do not linger. With 70000 sections, size becomes 70000 while patchheader stores 0 in
    // the file header.
    ElfSection t_first = get(0);
    t_first.size = count >= SHN_LORESERVE ? count : 0;
    t_first.link = names_index >= SHN_LORESERVE ? static_cast<uint32_t>(names_index) : 0;
    put(0, t_first);
  }

  // Works on the copied image, whose start is still the old file header, and changes just the four
  // fields about the section table. The limits here must match those in finish, as the two
  // together encode large numbers.
  bool patchheader(uint8_t *x_image, uint64_t p_table_offset, const char *&r_reason) const {
    uint16_t t_count = count >= SHN_LORESERVE ? 0 : static_cast<uint16_t>(count);
    uint16_t t_names =
        names_index >= SHN_LORESERVE ? static_cast<uint16_t>(SHN_XINDEX) : static_cast<uint16_t>(names_index);
    if (wide) {
      Elf64_Ehdr t_header;
      memcpy(&t_header, x_image, sizeof(t_header));
      t_header.e_shoff = p_table_offset;
      t_header.e_shentsize = static_cast<uint16_t>(entry_size);
      t_header.e_shnum = t_count;
      t_header.e_shstrndx = t_names;
      memcpy(x_image, &t_header, sizeof(t_header));
      return true;
    }
    if (!fits(p_table_offset, count * entry_size)) return Fail("too large for a 32-bit file", r_reason);
    Elf32_Ehdr t_header;
    memcpy(&t_header, x_image, sizeof(t_header));
    t_header.e_shoff = static_cast<Elf32_Off>(p_table_offset);
    t_header.e_shentsize = static_cast<uint16_t>(entry_size);
    t_header.e_shnum = t_count;
    t_header.e_shstrndx = t_names;
    memcpy(x_image, &t_header, sizeof(t_header));
    return true;
  }
};

}  // namespace

bool KyHostElfFindSectionInImage(const uint8_t *p_image, uint64_t p_size, const char *p_name, uint64_t &r_offset,
                                 uint64_t &r_length) {
  // ReadAt takes a null image to mean a descriptor. On this and other failures r_offset and
  // r_length are left as they were.
  if (p_image == nullptr) return false;
  Source t_source = {p_image, -1, p_size};
  ElfSection t_section;
  if (!FindSection(t_source, p_name, t_section)) return false;
  r_offset = t_section.offset;
  r_length = t_section.size;
  return true;
}

bool KyHostElfSectionMap(const char *p_path, const char *p_name, KyHostElfSection &r_section) {
  Clear(r_section);
  int t_descriptor = open(p_path != nullptr ? p_path : "/proc/self/exe", O_RDONLY | O_CLOEXEC);
  if (t_descriptor < 0) return false;
  struct stat t_status;
  bool t_found = false;
  ElfSection t_section;
  // For a regular file st_size is the length of its contents, which all later bounds checks rest
  // on.
  if (fstat(t_descriptor, &t_status) == 0 && S_ISREG(t_status.st_mode)) {
    Source t_source = {nullptr, t_descriptor, static_cast<uint64_t>(t_status.st_size)};
    t_found = FindSection(t_source, p_name, t_section);
  }
  // mmap refuses a length of 0, so an empty section gets the address of a static byte instead:
  // bytes is non-null, and the null mapping tells the unmap to do nothing.
  if (t_found && t_section.size == 0) {
    static const uint8_t s_nothing = 0;
    r_section.bytes = &s_nothing;
  } else if (t_found) {
    uint64_t t_page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    // mmap wants a file offset on a page boundary. With pages of 4096 and a section at 10000, the
    // mapping starts at 8192 and bytes points 1808 further in; a section of 500 bytes maps 2308.
    uint64_t t_start = t_section.offset - t_section.offset % t_page;
    uint64_t t_delta = t_section.offset - t_start;
    t_found = t_section.size <= SIZE_MAX - t_delta;
    void *t_view = MAP_FAILED;
    if (t_found)
      t_view = mmap(nullptr, static_cast<size_t>(t_delta + t_section.size), PROT_READ, MAP_PRIVATE, t_descriptor,
                    static_cast<off_t>(t_start));
    if (t_view == MAP_FAILED) {
      t_found = false;
    } else {
      // The start and length of the mapping are kept apart from bytes, because munmap needs the
      // page address and not the section's.
      r_section.mapping = t_view;
      r_section.mapping_length = static_cast<size_t>(t_delta + t_section.size);
      r_section.bytes = static_cast<const uint8_t *>(t_view) + t_delta;
    }
  }
  if (t_found) {
    r_section.length = t_section.size;
    r_section.offset = t_section.offset;
  }
  // The mapping stays valid after its descriptor is closed.
  close(t_descriptor);
  return t_found;
}

void KyHostElfSectionUnmap(KyHostElfSection &x_section) {
  if (x_section.mapping != nullptr) munmap(x_section.mapping, x_section.mapping_length);
  Clear(x_section);
}

bool KyHostElfFindOwnSection(const char *p_name, const uint8_t *&r_bytes, uint64_t &r_length) {
  r_bytes = nullptr;
  r_length = 0;
  if (p_name == nullptr || strlen(p_name) >= kOwnNameSize) return false;
  // Answering from the slots keeps earlier pointers valid and avoids a second mapping of the same
  // section.
  for (uint32_t i = 0; i < s_own_count; i++) {
    if (strcmp(s_own[i].name, p_name) != 0) continue;
    r_bytes = s_own[i].section.bytes;
    r_length = s_own[i].section.length;
    return true;
  }
  // With all slots taken, a further name is answered as not found, even if the file has it.
  if (s_own_count == kOwnSlots) return false;
  KyHostElfSection t_section;
  // A slot is used up only after the mapping worked. A missing section is not remembered, so
  // asking again reads the file again.
  if (!KyHostElfSectionMap(nullptr, p_name, t_section)) return false;
  OwnSection &t_slot = s_own[s_own_count++];
  strcpy(t_slot.name, p_name);
  t_slot.section = t_section;
  r_bytes = t_section.bytes;
  r_length = t_section.length;
  return true;
}

bool KyHostElfOwnSectionMapping(const uint8_t *p_bytes, const void *&r_mapping, size_t &r_length) {
  r_mapping = nullptr;
  r_length = 0;
  for (uint32_t i = 0; i < s_own_count; i++) {
    const KyHostElfSection &t_section = s_own[i].section;
    // Compares with the start of the section, so a pointer further into its bytes is not
    // recognised. Empty sections have no mapping and are skipped.
    if (t_section.mapping == nullptr || t_section.bytes != p_bytes) continue;
    r_mapping = t_section.mapping;
    r_length = t_section.mapping_length;
    return true;
  }
  return false;
}

bool KyHostElfOwnSectionOffset(const uint8_t *p_bytes, uint64_t &r_offset) {
  r_offset = 0;
  for (uint32_t i = 0; i < s_own_count; i++) {
    if (p_bytes == nullptr || s_own[i].section.bytes != p_bytes) continue;
    r_offset = s_own[i].section.offset;
    return true;
  }
  return false;
}

// Pointers handed out by KyHostElfFindOwnSection to mapped bytes are dead after this. With the
// count back at 0, a later request maps the section afresh.
void KyHostElfReleaseOwnSections() {
  for (uint32_t i = 0; i < s_own_count; i++) {
    KyHostElfSectionUnmap(s_own[i].section);
    s_own[i].name[0] = '\0';
  }
  s_own_count = 0;
}

bool KyHostElfAddSections(const uint8_t *p_image, uint64_t p_size, const KyHostElfNewSection *p_sections,
                          uint32_t p_count, uint8_t *&r_image, uint64_t &r_size, const char *&r_error) {
  r_image = nullptr;
  r_size = 0;
  r_error = nullptr;
  Source t_source = {p_image, -1, p_size};
  ElfTable t_table;
  if (p_image == nullptr || !ReadTable(t_source, t_table)) return Fail("not an ELF file of this machine", r_error);
  // Checked before anything is allocated. A null pointer is accepted for a section of length 0,
  // which then gets an entry of size 0.
  for (uint32_t i = 0; i < p_count; i++)
    if (p_sections[i].name == nullptr || p_sections[i].name[0] == '\0' ||
        (p_sections[i].bytes == nullptr && p_sections[i].length != 0))
      return Fail("a section has no name or no bytes", r_error);

  SectionTableDraft t_draft;
  const char *t_reason = nullptr;
  bool t_done = t_draft.start(t_source, t_table, p_count, t_reason);
  // All names are placed before any output is written, so the name table and the number of entries
  // are final when they are copied out.
  for (uint32_t i = 0; t_done && i < p_count; i++) t_done = t_draft.place(p_sections[i].name, i, t_reason);

  // The image, then each section's data, the names, and the table.
  Output t_out = {nullptr, 0, 0};
  // The old image is copied whole, and the old tables and replaced data stay in it without being
  // pointed at. Each round of packing therefore makes the file larger.
  t_done = t_done && (Append(t_out, p_image, p_size) || Fail("out of memory", t_reason));
  for (uint32_t i = 0; t_done && i < p_count; i++) {
    t_done = Align(t_out, kDataAlignment) || Fail("out of memory", t_reason);
    // Taken after the padding, so it is where the data really starts. If Align failed the value
    // goes unused, as t_done stops the steps below.
    uint64_t t_offset = t_out.length;
    t_done = t_done && (Append(t_out, p_sections[i].bytes, p_sections[i].length) || Fail("out of memory", t_reason)) &&
             t_draft.setdata(i, t_offset, p_sections[i].length, t_reason);
  }
  uint64_t t_names_offset = t_out.length;
  t_done = t_done && (Append(t_out, t_draft.names.bytes, t_draft.names.length) || Fail("out of memory", t_reason)) &&
           t_draft.setnames(t_names_offset, t_reason) &&
           (Align(t_out, kTableAlignment) || Fail("out of memory", t_reason));
  uint64_t t_table_offset = t_out.length;
  // Has to come before the entries are appended, since Append copies them and a later change to
  // the draft would not reach the image.
  if (t_done) t_draft.finish();
  // The header is patched last, through t_out.bytes as it stands after the final Append, because
  // growing may have moved the block.
  t_done = t_done &&
           (Append(t_out, t_draft.entries, t_draft.count * t_draft.entry_size) || Fail("out of memory", t_reason)) &&
           t_draft.patchheader(t_out.bytes, t_table_offset, t_reason);
  if (!t_done) {
    // The output is freed by hand on failure, while the draft's destructor takes care of the
    // tables.
    KyHostFree(t_out.bytes);
    return Fail(t_reason, r_error);
  }
  r_image = t_out.bytes;
  r_size = t_out.length;
  return true;
}
