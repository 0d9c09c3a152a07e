// qor-pack: makes an installer from the runtime, a project stack and what
// goes with it.
//
//   qor-pack [--aux STACKFILE]... [--startup SCRIPTFILE] [--payload DIR_OR_ZIP]
//            [--split] [--runtime QOR] -o OUTPUT STACKFILE
//
// The output is a copy of the runtime (by default the qor beside this tool)
// carrying a ".project" section with the capsule (prologue, project stack,
// auxiliary stacks, start-up script, checksum, epilogue) and, with a
// payload, a ".payload" section with a ZIP archive: a folder is zipped here,
// a ZIP file is embedded byte for byte. With --split the section keeps only
// the capsule's head and tail and the rest goes to OUTPUT.dat.
//
// Stacks go into the capsule as binary stack files, since the installer
// reads its sections as streams that cannot go back to retry another form:
// a binary file is embedded as it is, anything else is read through the
// stack-file reader (a script-only stack, for instance) and saved in the
// binary form.
//
// Exit status: 0 done, 1 a failure while packing, 2 a bad command line.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/error_list.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/stream.h"
#include "core/typed_io.h"
#include "core/variable.h"
#include "installer/byte_order.h"
#include "installer/capsule_writer.h"
#include "installer/payload_archive.h"
#include "installer/zip_writer.h"
#include "objects/dispatcher.h"
#include "objects/stack.h"
#include "platform/host/elf_sections.h"
#include "platform/host/program_path.h"
#include "script/handler_list.h"
#include "program/wiring.h"
#include "services/files.h"

namespace {

const char kUsage[] =
    "usage: qor-pack [--aux STACKFILE]... [--startup SCRIPTFILE] [--payload DIR_OR_ZIP]\n"
    "                [--split] [--runtime QOR] -o OUTPUT STACKFILE\n";

enum ExitCode { kExitDone = 0, kExitFailed = 1, kExitUsage = 2 };

struct Options {
  std::string stack;
  std::vector<std::string> aux;
  std::string startup;
  std::string payload;
  std::string runtime;
  std::string output;
  bool split = false;
};

void Complain(const std::string &p_text) { fprintf(stderr, "qor-pack: %s\n", p_text.c_str()); }

std::string SystemError(const std::string &p_what, const std::string &p_path) {
  return p_what + " '" + p_path + "': " + strerror(errno);
}

// ---------------------------------------------------------------------------
// Files

bool ReadWholeFile(const std::string &p_path, std::string &r_bytes, std::string &r_error) {
  int t_descriptor = open(p_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (t_descriptor < 0) {
    r_error = SystemError("cannot open", p_path);
    return false;
  }
  struct stat t_status;
  if (fstat(t_descriptor, &t_status) != 0 || S_ISDIR(t_status.st_mode)) {
    if (S_ISDIR(t_status.st_mode)) errno = EISDIR;
    r_error = SystemError("cannot read", p_path);
    close(t_descriptor);
    return false;
  }
  r_bytes.clear();
  char t_buffer[65536];
  for (;;) {
    ssize_t t_got = read(t_descriptor, t_buffer, sizeof(t_buffer));
    if (t_got < 0 && errno == EINTR) continue;
    if (t_got < 0) {
      r_error = SystemError("cannot read", p_path);
      close(t_descriptor);
      return false;
    }
    if (t_got == 0) break;
    r_bytes.append(t_buffer, static_cast<size_t>(t_got));
  }
  close(t_descriptor);
  return true;
}

bool WriteAll(int p_descriptor, const void *p_bytes, size_t p_count) {
  const char *t_bytes = static_cast<const char *>(p_bytes);
  while (p_count > 0) {
    ssize_t t_put = write(p_descriptor, t_bytes, p_count);
    if (t_put < 0 && errno == EINTR) continue;
    if (t_put <= 0) return false;
    t_bytes += t_put;
    p_count -= static_cast<size_t>(t_put);
  }
  return true;
}

// Written beside the target under a temporary name and renamed over it, so
// a failure leaves no half-written installer.
bool WriteWholeFile(const std::string &p_path, const void *p_bytes, size_t p_count, mode_t p_mode,
                    std::string &r_error) {
  std::string t_temporary = p_path + ".XXXXXX";
  int t_descriptor = mkstemp(&t_temporary[0]);
  if (t_descriptor < 0) {
    r_error = SystemError("cannot create", p_path);
    return false;
  }
  bool t_written = WriteAll(t_descriptor, p_bytes, p_count) && fchmod(t_descriptor, p_mode) == 0;
  if (close(t_descriptor) != 0) t_written = false;
  if (!t_written || rename(t_temporary.c_str(), p_path.c_str()) != 0) {
    r_error = SystemError("cannot write", p_path);
    unlink(t_temporary.c_str());
    return false;
  }
  return true;
}

std::string FolderOf(const std::string &p_path) {
  size_t t_slash = p_path.rfind('/');
  if (t_slash == std::string::npos) return ".";
  return t_slash == 0 ? "/" : p_path.substr(0, t_slash);
}

std::string DefaultRuntime() {
  char *t_self = KyHostProgramPath(nullptr);
  if (t_self == nullptr) return "qor";
  std::string t_runtime = FolderOf(t_self) + "/qor";
  free(t_self);
  return t_runtime;
}

// ---------------------------------------------------------------------------
// Stacks

// What the stack-file reader needs: names, error lists, the result, the
// program's wiring and a dispatcher, with one stack open first so
// that a file that is no stack is refused rather than run as a script.
struct Engine {
  KyStack *anchor = nullptr;

  bool start() {
    if (!KyNameTableInitialize() || !KyNamesInitialize() || !KyErrorListsCreate() ||
        !KyVariableCreateWithCString("Kyresult", Kyresult))
      return false;
    KyProgramWire();
    Kyswapbytes = true;
    Kydispatcher = new KyDispatcher();
    anchor = new KyStack();
    // A name no file of the user's is likely to carry.
    anchor->setname("\x01qor-pack");
    anchor->setparent(Kydispatcher);
    Kydispatcher->appendstack(anchor);
    return true;
  }

  ~Engine() {
    delete Kydispatcher;
    Kydispatcher = nullptr;
    Kydefaultstack = Kyhomestack = nullptr;
    KyVariableFree(Kyresult);
    Kyresult = nullptr;
    KyVariableDestroyGlobals();
    KyErrorListsDestroy();
    KyNamesFinalize();
    KyNameTableFinalize();
  }

  static std::string result() {
    if (Kyresult == nullptr || Kyresult->getvalue().isempty()) return "not a stack file";
    KyStringSlice t_text = Kyresult->getvalue().getstring();
    return std::string(t_text.chars, t_text.length);
  }
};

// The installer runs its start-up script as a handler whose errors no one
// sees, so a script that does not parse is refused here, where it is
// written. The text parses as the installer wraps it: a line before it.
bool StartupScriptParses(const std::string &p_script, KyStack *p_stack, std::string &r_error) {
  std::string t_text = "on message\n" + p_script + "\nend message\n";
  if (Kyparseerrors != nullptr) Kyparseerrors->clear();
  KyHandlerList t_list;
  if (t_list.parse(p_stack, t_text.c_str())) return true;
  unsigned t_numbers[3] = {0, 0, 0};
  if (Kyparseerrors != nullptr) {
    KyStringSlice t_errors = Kyparseerrors->gettext();
    unsigned t_field = 0;
    for (uint32_t i = 0; i < t_errors.length && t_errors.chars[i] != '\n' && t_field < 3; i++) {
      char t_char = t_errors.chars[i];
      if (t_char == ',')
        t_field++;
      else if (t_char >= '0' && t_char <= '9' && t_numbers[t_field] <= UINT16_MAX)
        t_numbers[t_field] = t_numbers[t_field] * 10 + unsigned(t_char - '0');
    }
  }
  unsigned t_line = t_numbers[1] > 1 ? t_numbers[1] - 1 : 1;
  r_error = "parse error " + std::to_string(t_numbers[0]) + " at line " + std::to_string(t_line) + ", column " +
            std::to_string(t_numbers[2]);
  return false;
}

// A folder for the binary save, removed with what is in it.
struct ScratchFolder {
  std::string path;
  bool make() {
    const char *t_base = getenv("TMPDIR");
    std::string t_template = std::string(t_base != nullptr && t_base[0] != '\0' ? t_base : "/tmp") + "/qor-pack-XXXXXX";
    if (mkdtemp(&t_template[0]) == nullptr) return false;
    path = t_template;
    return true;
  }
  ~ScratchFolder() {
    if (path.empty()) return;
    unlink((path + "/stack").c_str());
    unlink((path + "/stack~").c_str());
    rmdir(path.c_str());
  }
};

bool StackFileBytes(const std::string &p_path, KyStack *p_anchor, std::string &r_bytes, std::string &r_error) {
  std::string t_file;
  if (!ReadWholeFile(p_path, t_file, r_error)) return false;
  if (t_file.size() > UINT32_MAX) {
    r_error = "'" + p_path + "' is too large";
    return false;
  }
  KyStream *t_stream = KyStreamCreateOnMemory(KyStringSliceMake(t_file.data(), static_cast<uint32_t>(t_file.size())));
  if (t_stream == nullptr) {
    r_error = "out of memory";
    return false;
  }
  char t_version[kKyStackFileVersionSize];
  if (Kydispatcher->readheader(t_stream, t_version) == kKyDispatcherFileDone) {
    KyStreamClose(t_stream);
    if (strcmp(t_version, kKyStackFileNewestVersion) > 0) {
      r_error = "'" + p_path + "': stack was produced by a newer version";
      return false;
    }
    r_bytes.swap(t_file);
    return true;
  }
  KyStreamSeekAbsolute(t_stream, 0);
  if (Kyresult != nullptr) Kyresult->clear();
  KyStack *t_stack = nullptr;
  KyDispatcherFileStatus t_status = Kydispatcher->readfile(p_path.c_str(), p_path.c_str(), t_stream, t_stack);
  KyStreamClose(t_stream);
  if (t_status != kKyDispatcherFileDone || t_stack == nullptr || t_stack == p_anchor) {
    r_error = "'" + p_path + "': " + Engine::result();
    return false;
  }
  ScratchFolder t_scratch;
  bool t_done = t_scratch.make();
  if (!t_done) r_error = SystemError("cannot make a scratch folder for", p_path);
  if (t_done && Kydispatcher->savestack(t_stack, (t_scratch.path + "/stack").c_str()) != kKyDispatcherFileDone) {
    r_error = "'" + p_path + "': cannot be saved as a binary stack: " + Engine::result();
    t_done = false;
  }
  Kydispatcher->destroystack(t_stack, true);
  if (!t_done) return false;
  return ReadWholeFile(t_scratch.path + "/stack", r_bytes, r_error);
}

// ---------------------------------------------------------------------------
// The capsule

bool AddSection(KyCapsuleWriter *p_writer, uint32_t p_type, const std::string &p_bytes) {
  return p_bytes.size() <= UINT32_MAX &&
         KyCapsuleWriterAddSection(p_writer, p_type, p_bytes.data(), static_cast<uint32_t>(p_bytes.size()));
}

// The capsule bytes; a prologue of p_prologue bytes (at least 1) comes first.
bool BuildCapsule(const std::string &p_project, const std::vector<std::string> &p_aux, const std::string *p_script,
                  uint32_t p_prologue, int p_level, std::string &r_capsule) {
  KyCapsuleWriter *t_writer = nullptr;
  if (!KyCapsuleWriterCreate(t_writer)) return false;
  std::string t_prologue(p_prologue, '\0');
  t_prologue[0] = 1;
  bool t_built = AddSection(t_writer, kKyCapsuleSectionPrologue, t_prologue) &&
                 AddSection(t_writer, kKyCapsuleSectionProjectStack, p_project);
  for (const std::string &t_aux : p_aux)
    t_built = t_built && AddSection(t_writer, kKyCapsuleSectionAuxiliaryStack, t_aux);
  if (p_script != nullptr)
    t_built = t_built && AddSection(t_writer, kKyCapsuleSectionStartupScript, *p_script + std::string(1, '\0'));
  t_built = t_built && KyCapsuleWriterAddChecksum(t_writer) &&
            KyCapsuleWriterAddSection(t_writer, kKyCapsuleSectionEpilogue, nullptr, 0);
  KyOwnedBlock<uint8_t> t_bytes;
  uint32_t t_length = 0;
  t_built = t_built && KyCapsuleWriterFinish(t_writer, p_level, t_bytes, t_length);
  KyCapsuleWriterDestroy(t_writer);
  if (!t_built) return false;
  r_capsule.assign(reinterpret_cast<const char *>(t_bytes.get()), t_length);
  return true;
}

// ---------------------------------------------------------------------------
// The payload

bool LooksLikeZip(const std::string &p_bytes) {
  // The end record lies within the last 22 bytes plus a comment of at most
  // 65,535 bytes.
  if (p_bytes.size() < 22) return false;
  size_t t_lowest = p_bytes.size() > 22 + 65535 ? p_bytes.size() - 22 - 65535 : 0;
  for (size_t t_at = p_bytes.size() - 22 + 1; t_at-- > t_lowest;)
    if (memcmp(p_bytes.data() + t_at, "PK\x05\x06", 4) == 0) return true;
  return false;
}

struct PayloadFile {
  std::string path;  // on disk
  std::string name;  // in the archive: relative, "/" between folders
};

// Regular files under the folder (symbolic links to files followed, links
// to folders not, so a loop cannot trap the walk), in name order.
bool ListFolder(const std::string &p_folder, const std::string &p_prefix, std::vector<PayloadFile> &x_files,
                std::string &r_error) {
  DIR *t_dir = opendir(p_folder.c_str());
  if (t_dir == nullptr) {
    r_error = SystemError("cannot list", p_folder);
    return false;
  }
  std::vector<std::string> t_names;
  while (dirent *t_entry = readdir(t_dir)) {
    std::string t_name = t_entry->d_name;
    if (t_name != "." && t_name != "..") t_names.push_back(t_name);
  }
  closedir(t_dir);
  std::sort(t_names.begin(), t_names.end());
  for (const std::string &t_name : t_names) {
    std::string t_path = p_folder + "/" + t_name;
    struct stat t_link, t_target;
    if (lstat(t_path.c_str(), &t_link) != 0) {
      r_error = SystemError("cannot read", t_path);
      return false;
    }
    if (stat(t_path.c_str(), &t_target) != 0) {
      // A link to nothing is a leftover, not a reason to give up the pack.
      if (!S_ISLNK(t_link.st_mode)) {
        r_error = SystemError("cannot read", t_path);
        return false;
      }
      Complain(SystemError("skipping the link", t_path));
      continue;
    }
    if (S_ISDIR(t_target.st_mode) && !S_ISLNK(t_link.st_mode)) {
      if (!ListFolder(t_path, p_prefix + t_name + "/", x_files, r_error)) return false;
    } else if (S_ISREG(t_target.st_mode)) {
      x_files.push_back({t_path, p_prefix + t_name});
    } else {
      Complain("skipping '" + t_path + "': not a regular file");
    }
  }
  return true;
}

uint32_t DosTimeOf(const std::string &p_path) {
  struct stat t_status;
  struct tm t_local;
  if (stat(p_path.c_str(), &t_status) != 0 || localtime_r(&t_status.st_mtime, &t_local) == nullptr)
    return KyZipDosTime(1980, 1, 1, 0, 0, 0);
  return KyZipDosTime(static_cast<uint32_t>(t_local.tm_year + 1900), static_cast<uint32_t>(t_local.tm_mon + 1),
                      static_cast<uint32_t>(t_local.tm_mday), static_cast<uint32_t>(t_local.tm_hour),
                      static_cast<uint32_t>(t_local.tm_min), static_cast<uint32_t>(t_local.tm_sec));
}

bool ZipFolder(const std::string &p_folder, std::string &r_archive, std::string &r_error) {
  std::vector<PayloadFile> t_files;
  if (!ListFolder(p_folder, "", t_files, r_error)) return false;
  if (t_files.empty()) {
    // The payload reader finds no end record in an archive with nothing
    // before it.
    r_error = "payload folder '" + p_folder + "' holds no files";
    return false;
  }
  KyZipWriter *t_writer = nullptr;
  if (!KyZipWriterCreate(t_writer)) {
    r_error = "out of memory";
    return false;
  }
  bool t_done = true;
  for (const PayloadFile &t_file : t_files) {
    std::string t_bytes;
    if (!ReadWholeFile(t_file.path, t_bytes, r_error)) {
      t_done = false;
      break;
    }
    // Item names are the engine's text (Windows-1252), as scripts name them.
    char *t_native = nullptr;
    if (!KySystemPathFromHost(t_file.name.c_str(), t_native)) {
      r_error = "'" + t_file.path + "': the name has no Windows-1252 form";
      t_done = false;
      break;
    }
    bool t_added = t_bytes.size() <= UINT32_MAX &&
                   KyZipWriterAddItem(t_writer, t_native, t_bytes.data(), static_cast<uint32_t>(t_bytes.size()),
                                      DosTimeOf(t_file.path));
    KyMemoryFree(t_native);
    if (!t_added) {
      r_error = "'" + t_file.path + "' does not fit in the payload (4 GiB and 65,535 items at most)";
      t_done = false;
      break;
    }
  }
  KyOwnedBlock<uint8_t> t_archive;
  uint32_t t_length = 0;
  if (t_done && !KyZipWriterFinish(t_writer, t_archive, t_length)) {
    r_error = "the payload does not fit in 4 GiB";
    t_done = false;
  }
  KyZipWriterDestroy(t_writer);
  if (!t_done) return false;
  r_archive.assign(reinterpret_cast<const char *>(t_archive.get()), t_length);
  return true;
}

// An installer puts each item under its target folder by name, so a name
// that is absolute or climbs with ".." would write outside it.
bool CheckItemNames(const std::string &p_path, const std::string &p_archive, std::string &r_error) {
  KyPayloadArchive *t_archive = nullptr;
  if (p_archive.size() > UINT32_MAX ||
      !KyPayloadArchiveOpen(reinterpret_cast<const uint8_t *>(p_archive.data()),
                            static_cast<uint32_t>(p_archive.size()), t_archive)) {
    r_error = "'" + p_path + "' is not a ZIP archive the installer can read";
    return false;
  }
  std::string t_unsafe;
  for (uint32_t i = 0; i < t_archive->itemcount && t_unsafe.empty(); i++)
    if (!KyPayloadNameIsSafe(t_archive->items[i].name.get())) t_unsafe = t_archive->items[i].name.get();
  KyPayloadArchiveClose(t_archive);
  if (t_unsafe.empty()) return true;
  r_error = "'" + p_path + "': the item '" + t_unsafe + "' would be written outside the installer's folder";
  return false;
}

bool PayloadBytes(const std::string &p_path, std::string &r_archive, std::string &r_error) {
  struct stat t_status;
  if (stat(p_path.c_str(), &t_status) != 0) {
    r_error = SystemError("cannot open", p_path);
    return false;
  }
  if (S_ISDIR(t_status.st_mode)) return ZipFolder(p_path, r_archive, r_error);
  if (!ReadWholeFile(p_path, r_archive, r_error)) return false;
  if (!LooksLikeZip(r_archive)) {
    r_error = "'" + p_path + "' is neither a folder nor a ZIP archive";
    return false;
  }
  if (!CheckItemNames(p_path, r_archive, r_error)) return false;
  if (r_archive.size() > UINT32_MAX - 4) {
    r_error = "'" + p_path + "' is too large for a payload";
    return false;
  }
  return true;
}

// The ".payload" section: the archive's size, little-endian, then the archive.
std::string PayloadSection(const std::string &p_archive) {
  std::string t_section(4, '\0');
  KyPutLittleEndian32(reinterpret_cast<uint8_t *>(&t_section[0]), static_cast<uint32_t>(p_archive.size()));
  return t_section + p_archive;
}

// ---------------------------------------------------------------------------
// The command line

bool ParseArguments(int p_count, char **p_arguments, Options &r_options, bool &r_help, std::string &r_error) {
  r_help = false;
  bool t_has_stack = false;
  for (int i = 1; i < p_count; i++) {
    std::string t_argument = p_arguments[i];
    auto value = [&](std::string &r_value, bool p_once) {
      if (i + 1 >= p_count) {
        r_error = "missing value for " + t_argument;
        return false;
      }
      if (p_once && !r_value.empty()) {
        r_error = t_argument + " given twice";
        return false;
      }
      r_value = p_arguments[++i];
      if (r_value.empty()) {
        r_error = "empty value for " + t_argument;
        return false;
      }
      return true;
    };
    if (t_argument == "-h" || t_argument == "--help") {
      r_help = true;
      return true;
    } else if (t_argument == "--aux") {
      std::string t_aux;
      if (!value(t_aux, false)) return false;
      r_options.aux.push_back(t_aux);
    } else if (t_argument == "--startup") {
      if (!value(r_options.startup, true)) return false;
    } else if (t_argument == "--payload") {
      if (!value(r_options.payload, true)) return false;
    } else if (t_argument == "--runtime") {
      if (!value(r_options.runtime, true)) return false;
    } else if (t_argument == "-o") {
      if (!value(r_options.output, true)) return false;
    } else if (t_argument == "--split") {
      r_options.split = true;
    } else if (t_argument.size() > 1 && t_argument[0] == '-') {
      r_error = "unknown option '" + t_argument + "'";
      return false;
    } else {
      if (t_has_stack) {
        r_error = "more than one stack file given";
        return false;
      }
      r_options.stack = t_argument;
      t_has_stack = true;
    }
  }
  if (!t_has_stack || r_options.stack.empty()) {
    r_error = "no stack file given";
    return false;
  }
  if (r_options.output.empty()) {
    r_error = "no output file given (-o OUTPUT)";
    return false;
  }
  return true;
}

int Pack(const Options &p_options) {
  Engine t_engine;
  if (!t_engine.start()) {
    Complain("cannot start the stack-file reader");
    return kExitFailed;
  }
  std::string t_error;
  std::string t_project;
  if (!StackFileBytes(p_options.stack, t_engine.anchor, t_project, t_error)) {
    Complain(t_error);
    return kExitFailed;
  }
  std::vector<std::string> t_aux(p_options.aux.size());
  for (size_t i = 0; i < t_aux.size(); i++) {
    if (!StackFileBytes(p_options.aux[i], t_engine.anchor, t_aux[i], t_error)) {
      Complain(t_error);
      return kExitFailed;
    }
  }
  std::string t_script;
  if (!p_options.startup.empty()) {
    if (!ReadWholeFile(p_options.startup, t_script, t_error)) {
      Complain(t_error);
      return kExitFailed;
    }
    // The section ends at its first NUL, which would cut the script short.
    if (t_script.find('\0') != std::string::npos) {
      Complain("'" + p_options.startup + "' holds a NUL byte");
      return kExitFailed;
    }
    if (!StartupScriptParses(t_script, t_engine.anchor, t_error)) {
      Complain("'" + p_options.startup + "': " + t_error);
      return kExitFailed;
    }
  }
  std::string t_archive;
  if (!p_options.payload.empty() && !PayloadBytes(p_options.payload, t_archive, t_error)) {
    Complain(t_error);
    return kExitFailed;
  }
  std::string t_runtime_path = p_options.runtime.empty() ? DefaultRuntime() : p_options.runtime;
  std::string t_runtime;
  if (!ReadWholeFile(t_runtime_path, t_runtime, t_error)) {
    Complain("runtime: " + t_error);
    return kExitFailed;
  }

  const std::string *t_startup = p_options.startup.empty() ? nullptr : &t_script;
  std::string t_capsule;
  bool t_built = BuildCapsule(t_project, t_aux, t_startup, 1, 9, t_capsule);
  // The split form needs a capsule of at least 4092 bytes: a small one is
  // made again, stored rather than packed, behind a prologue of a page.
  if (t_built && p_options.split && t_capsule.size() < kKyCapsuleSplitMinimum)
    t_built = BuildCapsule(t_project, t_aux, t_startup, kKyCapsuleSplitSectionSize, 0, t_capsule);
  if (!t_built) {
    Complain("the project does not fit in a capsule (4 GiB at most)");
    return kExitFailed;
  }
  KyOwnedBlock<uint8_t> t_section;
  uint32_t t_section_length = 0;
  KyOwnedBlock<uint8_t> t_dat;
  uint32_t t_dat_length = 0;
  const uint8_t *t_capsule_bytes = reinterpret_cast<const uint8_t *>(t_capsule.data());
  uint32_t t_capsule_length = static_cast<uint32_t>(t_capsule.size());
  if (p_options.split) {
    t_built = KyCapsuleMakeSplitProject(t_capsule_bytes, t_capsule_length, t_section, t_dat, t_dat_length);
    t_section_length = kKyCapsuleSplitSectionSize;
  } else {
    t_built = KyCapsuleMakeProjectSection(t_capsule_bytes, t_capsule_length, t_section, t_section_length);
  }
  if (!t_built) {
    Complain("the capsule does not fit in a project section");
    return kExitFailed;
  }
  std::string t_payload = t_archive.empty() ? std::string() : PayloadSection(t_archive);
  KyHostElfNewSection t_new[2] = {{".project", t_section.get(), t_section_length},
                                  {".payload", t_payload.data(), t_payload.size()}};
  uint8_t *t_image = nullptr;
  uint64_t t_image_size = 0;
  const char *t_reason = nullptr;
  bool t_added = KyHostElfAddSections(reinterpret_cast<const uint8_t *>(t_runtime.data()), t_runtime.size(), t_new,
                                      t_archive.empty() ? 1 : 2, t_image, t_image_size, t_reason);
  t_section.reset();
  if (!t_added) {
    Complain("runtime '" + t_runtime_path + "': " + t_reason);
    return kExitFailed;
  }
  bool t_written =
      !p_options.split || WriteWholeFile(p_options.output + ".dat", t_dat.get(), t_dat_length, 0644, t_error);
  t_dat.reset();
  t_written = t_written && WriteWholeFile(p_options.output, t_image, static_cast<size_t>(t_image_size), 0755, t_error);
  free(t_image);
  if (!t_written) {
    Complain(t_error);
    return kExitFailed;
  }
  return kExitDone;
}

}  // namespace

int main(int argc, char **argv) {
  Options t_options;
  bool t_help = false;
  std::string t_error;
  if (!ParseArguments(argc, argv, t_options, t_help, t_error)) {
    Complain(t_error);
    fputs(kUsage, stderr);
    return kExitUsage;
  }
  if (t_help) {
    fputs(kUsage, stdout);
    return kExitDone;
  }
  return Pack(t_options);
}
