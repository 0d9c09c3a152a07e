// The executable's own data sections. An installer carries its project
// capsule and its payload archive as ELF sections named ".project" and
// ".payload", added after linking by qor-pack. They are not loaded with the
// program (no SHF_ALLOC), so they are found through the section table of the
// file, /proc/self/exe for the running program, and their bytes are mapped
// read-only.
//
// Rules kept here:
// - names compare exactly (an ELF name is a NUL-terminated string of any
//   length, so there is no prefix rule to keep);
// - only ELF files of this machine's byte order are read, 32-bit or 64-bit,
//   with extended section numbering understood;
// - every offset and size is checked against the file before it is used,
//   and every sum is formed without overflow: a table that runs past the
//   file, a name outside the string table or a section of type NOBITS is
//   "not found", never a read outside the file.
//
// Adding sections works on a whole image in memory: the new data is appended,
// followed by a new section-name table (the old names plus the new ones) and
// a new section-header table, and the file header is pointed at them. A
// section whose name is already there gets its header pointed at the new
// data, so packing an installer again replaces what it carried. Program
// headers are left alone, so the program runs as before.
#ifndef KY_PLATFORM_HOST_ELF_SECTIONS_H
#define KY_PLATFORM_HOST_ELF_SECTIONS_H

#include <cstddef>
#include <cstdint>

// A section mapped from a file: bytes and length, plus the mapping to undo.
// A section of length 0 is found with bytes pointing at no readable data
// and nothing mapped.
struct KyHostElfSection {
  const uint8_t *bytes;
  uint64_t length;
  void *mapping;
  size_t mapping_length;
  uint64_t offset;  // of bytes in the file
};

// Where a named section's bytes lie in an image in memory. False when the
// image is no ELF file of this machine's byte order, its tables do not fit
// in it, or no section has the name.
bool KyHostElfFindSectionInImage(const uint8_t *p_image, uint64_t p_size, const char *p_name, uint64_t &r_offset,
                                 uint64_t &r_length);

// Maps the named section of the file at the path (null: the running
// program, /proc/self/exe) read-only. False when the file cannot be opened
// or read, or the section is not found; r_section is then cleared.
bool KyHostElfSectionMap(const char *p_path, const char *p_name, KyHostElfSection &r_section);
// Unmaps and clears; a cleared section is ignored.
void KyHostElfSectionUnmap(KyHostElfSection &x_section);

// The running program's own section, mapped on first request and kept until
// KyHostElfReleaseOwnSections; later requests answer the same bytes. Null
// and 0 when there is no such section. Main thread only.
bool KyHostElfFindOwnSection(const char *p_name, const uint8_t *&r_bytes, uint64_t &r_length);
// The read-only file mapping behind an own section's bytes (as answered
// above), which starts on a page; false (null, 0) for any other bytes or a
// section of length 0.
bool KyHostElfOwnSectionMapping(const uint8_t *p_bytes, const void *&r_mapping, size_t &r_length);
// Where an own section's bytes (as answered above) start in the running
// program's file; false for any other bytes.
bool KyHostElfOwnSectionOffset(const uint8_t *p_bytes, uint64_t &r_offset);
void KyHostElfReleaseOwnSections();

// One section to add.
struct KyHostElfNewSection {
  const char *name;
  const void *bytes;
  uint64_t length;
};

// A new image: the given one with the sections added (or replaced, by name).
// The new image is a malloc block, the caller's (free it). False when the
// image is not an ELF file this can extend or memory runs out; r_error then
// names the reason (a constant text).
bool KyHostElfAddSections(const uint8_t *p_image, uint64_t p_size, const KyHostElfNewSection *p_sections,
                          uint32_t p_count, uint8_t *&r_image, uint64_t &r_size, const char *&r_error);

#endif
