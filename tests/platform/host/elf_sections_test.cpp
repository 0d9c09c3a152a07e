// ELF sections: adding them to a copy of this very test program (which must
// still run), finding and mapping them, small made-up files of both classes,
// and damaged tables that must answer "not found" without reading outside
// the file.
#include "platform/host/elf_sections.h"

#include <elf.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// A file that cannot be opened gives an empty string, so callers check the size before they use
// the bytes.
std::string ReadFile(const std::string &p_path) {
  std::ifstream t_in(p_path, std::ios::binary);
  std::stringstream t_text;
  t_text << t_in.rdbuf();
  return t_text.str();
}

// mkstemp creates the file, so the name is already taken when it is returned and the caller has to
// unlink it. The stem may have at most 48 characters: a longer one would push the closing X's out
// of the 64-byte buffer, and mkstemp needs them.
std::string TempPath(const char *p_stem) {
  char t_template[64];
  snprintf(t_template, sizeof(t_template), "/tmp/ky_%s_XXXXXX", p_stem);
  int t_descriptor = mkstemp(t_template);
  EXPECT_GE(t_descriptor, 0);
  close(t_descriptor);
  return t_template;
}

void WriteFile(const std::string &p_path, const std::string &p_bytes, mode_t p_mode = 0644) {
  std::ofstream t_out(p_path, std::ios::binary | std::ios::trunc);
  t_out << p_bytes;
  // Closing flushes the bytes and gives up the write handle. Linux refuses to execute a file that
  // is still open for writing, so this has to happen before the copy is run.
  t_out.close();
  chmod(p_path.c_str(), p_mode);
}

const uint8_t *Bytes(const std::string &p_bytes) { return reinterpret_cast<const uint8_t *>(p_bytes.data()); }

struct NewSection {
  std::string name;
  std::string bytes;
};

// The image with the sections added; empty when refused.
std::string Add(const std::string &p_image, const std::vector<NewSection> &p_sections, std::string *r_error = nullptr) {
  // These entries only point into the strings of p_sections, which stay alive for the whole call.
  std::vector<KyHostElfNewSection> t_new;
  for (const NewSection &t_section : p_sections)
    t_new.push_back({t_section.name.c_str(), t_section.bytes.data(), t_section.bytes.size()});
  uint8_t *t_image = nullptr;
  uint64_t t_size = 0;
  const char *t_error = nullptr;
  if (!KyHostElfAddSections(Bytes(p_image), p_image.size(), t_new.data(), static_cast<uint32_t>(t_new.size()), t_image,
                            t_size, t_error)) {
    // A refusal always has to come with a reason, so every failing Add in the tests checks this
    // too.
    EXPECT_NE(t_error, nullptr);
    if (r_error != nullptr) *r_error = t_error != nullptr ? t_error : "";
    return "";
  }
  std::string t_result(reinterpret_cast<char *>(t_image), t_size);
  // The new image is a malloc block that belongs to the caller; it is copied into the string
  // first.
  free(t_image);
  return t_result;
}

// The section's bytes found in the image, or "<none>".
std::string Find(const std::string &p_image, const char *p_name) {
  uint64_t t_offset = 0, t_length = 0;
  // The offset and length are trusted only as far as substr allows: an offset past the end throws,
  // while a length that is too long is quietly cut and shows up as a wrong text.
  if (!KyHostElfFindSectionInImage(Bytes(p_image), p_image.size(), p_name, t_offset, t_length)) return "<none>";
  return p_image.substr(t_offset, t_length);
}

// The same through a file and its mapping.
std::string Map(const std::string &p_path, const char *p_name) {
  KyHostElfSection t_section;
  if (!KyHostElfSectionMap(p_path.c_str(), p_name, t_section)) {
    // A failed map must leave the section without bytes, so there is nothing to unmap on this
    // path.
    EXPECT_EQ(t_section.bytes, nullptr);
    return "<none>";
  }
  // This holds for a section of length zero as well: "found but empty" differs from "not found" by
  // a pointer that is not null.
  EXPECT_NE(t_section.bytes, nullptr);
  // The bytes are copied out before the unmap, since the pointer is dead afterwards.
  std::string t_bytes(reinterpret_cast<const char *>(t_section.bytes), t_section.length);
  KyHostElfSectionUnmap(t_section);
  EXPECT_EQ(t_section.bytes, nullptr);
  return t_bytes;
}

// A linear congruential generator with a fixed seed, so each run packs the same bytes. The shift
// by 16 skips the lowest bits, which repeat after very short periods in such a generator.
std::string Noise(size_t p_count) {
  std::string t_bytes(p_count, '\0');
  uint32_t t_state = 99;
  for (char &t_byte : t_bytes) t_byte = static_cast<char>((t_state = t_state * 1103515245u + 12345u) >> 16);
  return t_bytes;
}

// Reads e_shnum as it stands in a 64-bit header. It does not follow extended numbering, where the
// field is 0 and the real count sits in section entry 0.
uint64_t SectionCount(const std::string &p_image) {
  Elf64_Ehdr t_header;
  memcpy(&t_header, p_image.data(), sizeof(t_header));
  return t_header.e_shnum;
}

// A small file of either class: the header, each section's data, the name
// table and the section table (null entry, the sections, the name table).
template <typename Ehdr, typename Shdr>
std::string MakeElf(unsigned char p_class, const std::vector<NewSection> &p_sections, uint32_t p_type = SHT_PROGBITS) {
  // Room for the header is kept at the front and filled in last, because the position of the
  // section table is known only once all data is in place. Until then the current size of t_file
  // serves as the offset of whatever comes next.
  std::string t_file(sizeof(Ehdr), '\0');
  // The name table opens with a zero byte so that offset 0 is the empty name, which the null entry
  // uses.
  std::string t_names(1, '\0');
  std::vector<Shdr> t_headers(1, Shdr{});
  for (const NewSection &t_section : p_sections) {
    Shdr t_header = {};
    // The name's offset is the table's size before the name is added. With .text and .data these
    // are 1 and 7, and .shstrtab follows at 13.
    t_header.sh_name = static_cast<uint32_t>(t_names.size());
    t_header.sh_type = p_type;
    t_header.sh_offset = t_file.size();
    t_header.sh_size = t_section.bytes.size();
    t_names += t_section.name + std::string(1, '\0');
    t_file += t_section.bytes;
    t_headers.push_back(t_header);
  }
  Shdr t_strtab = {};
  t_strtab.sh_name = static_cast<uint32_t>(t_names.size());
  t_names += std::string(".shstrtab") + std::string(1, '\0');
  t_strtab.sh_type = SHT_STRTAB;
  t_strtab.sh_offset = t_file.size();
  t_strtab.sh_size = t_names.size();
  t_file += t_names;
  t_headers.push_back(t_strtab);
  while (t_file.size() % 8 != 0) t_file += '\0';
  Ehdr t_header = {};
  memcpy(t_header.e_ident, ELFMAG, SELFMAG);
  t_header.e_ident[EI_CLASS] = p_class;
  t_header.e_ident[EI_DATA] = ELFDATA2LSB;
  t_header.e_ident[EI_VERSION] = EV_CURRENT;
  t_header.e_type = ET_EXEC;
  t_header.e_version = EV_CURRENT;
  t_header.e_ehsize = sizeof(Ehdr);
  // The size has been padded to a multiple of 8, so the entries are aligned. With "code" and
  // "data" in a 64-bit file the name table ends at 64 + 8 + 23 = 95 and the section table starts
  // at 96.
  t_header.e_shoff = t_file.size();
  t_header.e_shentsize = sizeof(Shdr);
  t_header.e_shnum = static_cast<uint16_t>(t_headers.size());
  // The name table is the last entry, so its index is one less than the count: 3 in a file with
  // two sections.
  t_header.e_shstrndx = static_cast<uint16_t>(t_headers.size() - 1);
  t_file.append(reinterpret_cast<const char *>(t_headers.data()), t_headers.size() * sizeof(Shdr));
  memcpy(&t_file[0], &t_header, sizeof(t_header));
  return t_file;
}

std::string MakeElf64(const std::vector<NewSection> &p_sections, uint32_t p_type = SHT_PROGBITS) {
  return MakeElf<Elf64_Ehdr, Elf64_Shdr>(ELFCLASS64, p_sections, p_type);
}

// Changes one field of the file header or of section entry p_index.
void EditHeader(std::string &x_image, const std::function<void(Elf64_Ehdr &)> &p_edit) {
  Elf64_Ehdr t_header;
  memcpy(&t_header, x_image.data(), sizeof(t_header));
  p_edit(t_header);
  memcpy(&x_image[0], &t_header, sizeof(t_header));
}
// Works on 64-bit images only, and p_index must lie inside the table. The table is located through
// the header as it is now, so an edit that moves e_shoff changes which bytes are reached here.
void EditSection(std::string &x_image, uint32_t p_index, const std::function<void(Elf64_Shdr &)> &p_edit) {
  Elf64_Ehdr t_header;
  memcpy(&t_header, x_image.data(), sizeof(t_header));
  Elf64_Shdr t_section;
  size_t t_at = t_header.e_shoff + p_index * sizeof(Elf64_Shdr);
  memcpy(&t_section, x_image.data() + t_at, sizeof(t_section));
  p_edit(t_section);
  memcpy(&x_image[t_at], &t_section, sizeof(t_section));
}

TEST(ElfSectionsTest, SectionsAddedToACopyOfThisProgramAreFoundAndItStillRuns) {
  std::string t_self = ReadFile("/proc/self/exe");
  ASSERT_GT(t_self.size(), 0u);
  // The test needs a program without this section; otherwise the count of three new entries below
  // would not hold.
  ASSERT_EQ(Find(t_self, ".project"), "<none>");
  const std::string t_project = Noise(10000), t_payload = "PK payload bytes";
  std::string t_packed = Add(t_self, {{".project", t_project}, {".payload", t_payload}, {".empty", ""}});
  ASSERT_FALSE(t_packed.empty());
  EXPECT_EQ(SectionCount(t_packed), SectionCount(t_self) + 3);
  std::string t_path = TempPath("elf_copy");
  WriteFile(t_path, t_packed, 0755);

  // Compared inside EXPECT_TRUE, so a mismatch does not print 10000 bytes of noise.
  EXPECT_TRUE(Map(t_path, ".project") == t_project);
  EXPECT_EQ(Map(t_path, ".payload"), t_payload);
  EXPECT_EQ(Map(t_path, ".empty"), "");
  // Names compare whole: neither a prefix nor a longer name matches.
  EXPECT_EQ(Map(t_path, ".proj"), "<none>");
  EXPECT_EQ(Map(t_path, ".projectx"), "<none>");
  // The null entry has an empty name, yet asking for the empty name must not return it.
  EXPECT_EQ(Map(t_path, ""), "<none>");
  EXPECT_EQ(Map("/nonexistent/ky_elf", ".project"), "<none>");

  // The copy loads and runs as the original does.
  std::string t_command = t_path + " --gtest_list_tests --gtest_filter=ElfSectionsTest.*";
  // The copy only lists its tests. Running them would start this very test again inside the copy,
  // which would then make a copy of its own.
  FILE *t_pipe = popen(t_command.c_str(), "r");
  ASSERT_NE(t_pipe, nullptr);
  std::string t_output;
  char t_buffer[4096];
  size_t t_got;
  while ((t_got = fread(t_buffer, 1, sizeof(t_buffer), t_pipe)) > 0) t_output.append(t_buffer, t_got);
  // pclose returns a wait status, not an exit code, hence the two macros in the check.
  int t_status = pclose(t_pipe);
  EXPECT_TRUE(WIFEXITED(t_status) && WEXITSTATUS(t_status) == 0) << t_status;
  EXPECT_NE(t_output.find("SectionsAddedToACopyOfThisProgramAreFoundAndItStillRuns"), std::string::npos);

  // Packing again replaces the data; no entry is added for a known name.
  std::string t_again = Add(t_packed, {{".project", "second"}, {".extra", "x"}});
  // Two sections go in but the count grows by one, because .project already has an entry and only
  // .extra needs a new one.
  EXPECT_EQ(SectionCount(t_again), SectionCount(t_packed) + 1);
  EXPECT_EQ(Find(t_again, ".project"), "second");
  EXPECT_EQ(Find(t_again, ".payload"), t_payload);
  EXPECT_EQ(Find(t_again, ".extra"), "x");
  // A section of the program itself is still reachable after packing twice, so the old table
  // entries were carried over.
  EXPECT_NE(Find(t_again, ".text"), "<none>");
  unlink(t_path.c_str());
}

TEST(ElfSectionsTest, MadeUpFilesOfBothClasses) {
  std::string t_wide = MakeElf64({{".text", "code"}, {".data", "data"}});
  EXPECT_EQ(Find(t_wide, ".data"), "data");
  std::string t_narrow = MakeElf<Elf32_Ehdr, Elf32_Shdr>(ELFCLASS32, {{".text", "code32"}});
  EXPECT_EQ(Find(t_narrow, ".text"), "code32");
  // One call mixes a new name with one that is already there, in a 32-bit file.
  std::string t_added = Add(t_narrow, {{".project", "p32"}, {".text", "replaced"}});
  ASSERT_FALSE(t_added.empty());
  EXPECT_EQ(Find(t_added, ".project"), "p32");
  EXPECT_EQ(Find(t_added, ".text"), "replaced");

  // A file without a section table gets one, with a name table of its own.
  std::string t_bare = t_wide.substr(0, sizeof(Elf64_Ehdr));
  // Only the header was kept, so the section fields still describe a table that has been cut off;
  // zeroing them makes the file say that it has none.
  EditHeader(t_bare, [](Elf64_Ehdr &x_header) {
    x_header.e_shoff = 0;
    x_header.e_shnum = 0;
    x_header.e_shstrndx = 0;
    x_header.e_shentsize = 0;
  });
  EXPECT_EQ(Find(t_bare, ".project"), "<none>");
  std::string t_tabled = Add(t_bare, {{".project", "fresh"}});
  EXPECT_EQ(Find(t_tabled, ".project"), "fresh");
  // The null entry, .project and the new name table.
  EXPECT_EQ(SectionCount(t_tabled), 3u);

  // Extended numbering: the count and the name-table index in entry 0.
  std::string t_extended = t_wide;
  EditHeader(t_extended, [](Elf64_Ehdr &x_header) {
    x_header.e_shnum = 0;
    x_header.e_shstrndx = SHN_XINDEX;
  });
  // t_wide has four entries, the null entry, .text, .data and .shstrtab, so the count is 4 and the
  // name table's index is 3. With e_shnum at 0 and e_shstrndx at SHN_XINDEX a reader has to take
  // both from here.
  EditSection(t_extended, 0, [](Elf64_Shdr &x_section) {
    x_section.sh_size = 4;
    x_section.sh_link = 3;
  });
  EXPECT_EQ(Find(t_extended, ".data"), "data");
  std::string t_extended_added = Add(t_extended, {{".project", "ext"}});
  EXPECT_EQ(Find(t_extended_added, ".project"), "ext");
  EXPECT_EQ(Find(t_extended_added, ".data"), "data");
}

TEST(ElfSectionsTest, DamagedTablesFindNothing) {
  // The entry numbers used by the cases follow from this layout: 0 is the null entry, 1 .text, 2
  // .project and 3 the name table.
  const std::string t_good = MakeElf64({{".text", "code"}, {".project", "payload bytes"}});
  ASSERT_EQ(Find(t_good, ".project"), "payload bytes");
  const uint64_t t_size = t_good.size();
  struct Case {
    const char *what;
    std::function<void(std::string &)> damage;
  };
  // The wrapping cases defeat a check that simply adds offset and size. A table offset of
  // UINT64_MAX - 8 plus four entries of 64 bytes comes to 247, well inside the file, and a size of
  // UINT64_MAX gives an end one below the offset. Such ranges have to be tested without letting
  // the sum overflow.
  const Case t_cases[] = {
      {"cut inside the header", [](std::string &x) { x.resize(20); }},
      {"cut inside the table", [](std::string &x) { x.resize(x.size() - 10); }},
      {"no magic", [](std::string &x) { x[1] = 'X'; }},
      {"the other byte order", [](std::string &x) { x[EI_DATA] = ELFDATA2MSB; }},
      {"an unknown class", [](std::string &x) { x[EI_CLASS] = 7; }},
      {"table past the file", [=](std::string &x) { EditHeader(x, [=](Elf64_Ehdr &h) { h.e_shoff = t_size; }); }},
      {"table offset wraps", [](std::string &x) { EditHeader(x, [](Elf64_Ehdr &h) { h.e_shoff = UINT64_MAX - 8; }); }},
      {"entries too small", [](std::string &x) { EditHeader(x, [](Elf64_Ehdr &h) { h.e_shentsize = 10; }); }},
      {"name table index past the table",
       [](std::string &x) { EditHeader(x, [](Elf64_Ehdr &h) { h.e_shstrndx = 9; }); }},
      {"name table past the file",
       [=](std::string &x) { EditSection(x, 3, [=](Elf64_Shdr &s) { s.sh_offset = t_size - 2; }); }},
      {"name table size wraps",
       [](std::string &x) { EditSection(x, 3, [](Elf64_Shdr &s) { s.sh_size = UINT64_MAX; }); }},
      {"name past the name table", [](std::string &x) { EditSection(x, 2, [](Elf64_Shdr &s) { s.sh_name = 5000; }); }},
      {"data past the file", [=](std::string &x) { EditSection(x, 2, [=](Elf64_Shdr &s) { s.sh_offset = t_size; }); }},
      {"data size wraps", [](std::string &x) { EditSection(x, 2, [](Elf64_Shdr &s) { s.sh_size = UINT64_MAX - 3; }); }},
      {"no bytes in the file",
       [](std::string &x) { EditSection(x, 2, [](Elf64_Shdr &s) { s.sh_type = SHT_NOBITS; }); }},
      {"a huge section count",
       [](std::string &x) {
         // A zero count sends the reader to entry 0 for the real one. UINT64_MAX / 8 entries of 64
         // bytes do not fit in 64 bits, so the multiplication needs a bound of its own.
         EditHeader(x, [](Elf64_Ehdr &h) { h.e_shnum = 0; });
         EditSection(x, 0, [](Elf64_Shdr &s) { s.sh_size = UINT64_MAX / 8; });
       }},
  };
  std::string t_path = TempPath("elf_damaged");
  for (const Case &t_case : t_cases) {
    // Each case starts from a fresh copy, so damage never adds up and a failure points to one
    // cause.
    std::string t_image = t_good;
    t_case.damage(t_image);
    EXPECT_EQ(Find(t_image, ".project"), "<none>") << t_case.what;
    // The same damaged bytes also go through a file, since mapping is a second way in and has to
    // refuse them as well.
    WriteFile(t_path, t_image);
    EXPECT_EQ(Map(t_path, ".project"), "<none>") << t_case.what;
  }
  unlink(t_path.c_str());

  std::string t_error;
  EXPECT_EQ(Add("not an ELF file at all", {{".project", "x"}}, &t_error), "");
  EXPECT_EQ(t_error, "not an ELF file of this machine");
  // A section without a name is refused even though the image itself is good.
  EXPECT_EQ(Add(t_good, {{"", "x"}}, &t_error), "");
}

TEST(ElfSectionsTest, OwnSectionsAreMappedOnce) {
  const uint8_t *t_bytes = nullptr;
  uint64_t t_length = 0;
  EXPECT_FALSE(KyHostElfFindOwnSection(".project", t_bytes, t_length));
  EXPECT_EQ(t_bytes, nullptr);
  ASSERT_TRUE(KyHostElfFindOwnSection(".text", t_bytes, t_length));
  EXPECT_GT(t_length, 0u);
  const uint8_t *t_again = nullptr;
  uint64_t t_again_length = 0;
  ASSERT_TRUE(KyHostElfFindOwnSection(".text", t_again, t_again_length));
  // The same address for both calls shows that the second was answered from the mapping already
  // made, not from a new one.
  EXPECT_EQ(t_again, t_bytes);
  EXPECT_EQ(t_again_length, t_length);
  // Comes last, when neither pointer is used any more.
  KyHostElfReleaseOwnSections();
}

}  // namespace
