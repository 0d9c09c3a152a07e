// Extraction of a payload archive of about 200 MB (compressible text and
// random bytes, a few large files and many small ones, made by zip; about
// 450 MB extracted, so the folder needs some 1.6 GB) by this
// engine's reader and by `unzip -q`, timed in one run on the same archive
// with a warm page cache. Prints the best of three runs of each, the ratio
// engine / unzip, and the engine's peak memory during extraction (the growth
// of the process's maximum resident size), then checks both trees match.
#include <fcntl.h>
#include <ftw.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "installer/payload_archive.h"

namespace {

int RemoveEntry(const char *p_path, const struct stat *, int, struct FTW *) { return remove(p_path); }

void RemoveTree(const std::string &p_path) { nftw(p_path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS); }

double Seconds(const std::chrono::steady_clock::time_point &p_start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - p_start).count();
}

long MaxResidentKb() {
  rusage t_usage;
  getrusage(RUSAGE_SELF, &t_usage);
  return t_usage.ru_maxrss;
}

// Files are written a megabyte at a time, so making them does not raise the
// peak that extraction is measured against.
class Maker {
 public:
  explicit Maker(unsigned p_seed) : m_random(p_seed), m_buffer(1 << 20) {}

  bool text(const std::string &p_path, size_t p_size) {
    static const char *const s_words[] = {"payload", "archive", "install", "folder", "version", "update",
                                          "stack",   "script",  "handler", "message", "result", "field"};
    return write(p_path, p_size, [&](char *r_bytes, size_t p_count) {
      size_t t_at = 0;
      while (t_at < p_count) {
        std::string t_word = s_words[m_random() % 12];
        if (m_random() % 5 == 0) t_word += std::to_string(m_random() % 1000);
        t_word += m_random() % 9 == 0 ? '\n' : ' ';
        for (char t_char : t_word) {
          if (t_at == p_count) break;
          r_bytes[t_at++] = t_char;
        }
      }
    });
  }

  bool noise(const std::string &p_path, size_t p_size) {
    return write(p_path, p_size, [&](char *r_bytes, size_t p_count) {
      for (size_t i = 0; i < p_count; i++) r_bytes[i] = char(m_random() & 0xFF);
    });
  }

 private:
  template <typename Fill>
  bool write(const std::string &p_path, size_t p_size, Fill p_fill) {
    FILE *t_file = fopen(p_path.c_str(), "wb");
    if (t_file == nullptr) return false;
    while (p_size > 0) {
      size_t t_count = p_size < m_buffer.size() ? p_size : m_buffer.size();
      p_fill(m_buffer.data(), t_count);
      if (fwrite(m_buffer.data(), 1, t_count, t_file) != t_count) {
        fclose(t_file);
        return false;
      }
      p_size -= t_count;
    }
    return fclose(t_file) == 0;
  }

  std::mt19937 m_random;
  std::vector<char> m_buffer;
};

bool MakeSources(const std::string &p_folder) {
  Maker t_maker(2024);
  const size_t kMb = 1 << 20;
  if (mkdir(p_folder.c_str(), 0755) != 0) return false;
  bool t_ok = true;
  // Large: 300 MB of text (about 65 MB compressed), 120 MB of random bytes.
  t_ok = t_ok && t_maker.text(p_folder + "/large-text-1.txt", 160 * kMb);
  t_ok = t_ok && t_maker.text(p_folder + "/large-text-2.txt", 140 * kMb);
  t_ok = t_ok && t_maker.noise(p_folder + "/large-noise.bin", 120 * kMb);
  // Medium: 20 files of 1 MB, half of each kind.
  for (int i = 0; i < 20 && t_ok; i++) {
    std::string t_path = p_folder + "/medium-" + std::to_string(i);
    t_ok = i % 2 == 0 ? t_maker.text(t_path + ".txt", kMb) : t_maker.noise(t_path + ".bin", kMb);
  }
  // Many small: 6000 files of 1 to 8 KB in 30 folders.
  for (int t_dir = 0; t_dir < 30 && t_ok; t_dir++) {
    std::string t_sub = p_folder + "/small/" + std::to_string(t_dir);
    if (t_dir == 0) mkdir((p_folder + "/small").c_str(), 0755);
    if (mkdir(t_sub.c_str(), 0755) != 0) return false;
    for (int i = 0; i < 200 && t_ok; i++) {
      size_t t_size = 1024 + size_t((t_dir * 200 + i) * 977) % (7 * 1024);
      std::string t_path = t_sub + "/file-" + std::to_string(i);
      t_ok = i % 4 == 3 ? t_maker.noise(t_path + ".bin", t_size) : t_maker.text(t_path + ".txt", t_size);
    }
  }
  return t_ok;
}

bool MakeFolders(const std::string &p_root, const std::string &p_name) {
  // Every folder on the way, for items whose folder entries came later or not
  // at all.
  for (size_t t_slash = p_name.find('/'); t_slash != std::string::npos; t_slash = p_name.find('/', t_slash + 1)) {
    std::string t_folder = p_root + "/" + p_name.substr(0, t_slash);
    if (mkdir(t_folder.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return true;
}

bool ExtractAll(const std::string &p_archive, const std::string &p_root, uint32_t &r_items) {
  KyPayloadArchive *t_archive;
  if (!KyPayloadArchiveOpenFile(p_archive.c_str(), t_archive)) return false;
  std::vector<std::string> t_names;
  KyPayloadArchiveList(
      t_archive,
      [](void *p_data, const char *p_name) {
        static_cast<std::vector<std::string> *>(p_data)->push_back(p_name);
        return true;
      },
      &t_names);
  bool t_ok = mkdir(p_root.c_str(), 0755) == 0;
  r_items = 0;
  for (const std::string &t_name : t_names) {
    if (!t_ok) break;
    t_ok = MakeFolders(p_root, t_name);
    if (t_ok && t_name.back() != '/') {
      t_ok = KyPayloadArchiveExtractToFile(t_archive, t_name.c_str(), (p_root + "/" + t_name).c_str(), nullptr);
      if (!t_ok) fprintf(stderr, "%s: failed with code %u\n", t_name.c_str(), KyPayloadGetError());
      r_items++;
    }
  }
  KyPayloadArchiveClose(t_archive);
  return t_ok;
}

}  // namespace

int main() {
  if (system("command -v zip >/dev/null 2>&1 && command -v unzip >/dev/null 2>&1") != 0) {
    fprintf(stderr, "zip and unzip are needed (tools/install-deps.sh installs them)\n");
    return 1;
  }
  const char *t_temp = getenv("TMPDIR");
  std::string t_template = std::string(t_temp != nullptr && *t_temp != '\0' ? t_temp : "/tmp") + "/ky-payload-XXXXXX";
  if (mkdtemp(&t_template[0]) == nullptr) return 1;
  const std::string t_folder = t_template;
  const std::string t_archive = t_folder + "/payload.zip";
  int t_status = 1;

  printf("making the files and the archive in %s ...\n", t_folder.c_str());
  fflush(stdout);
  if (!MakeSources(t_folder + "/src") ||
      system(("cd '" + t_folder + "/src' && zip -q -r '" + t_archive + "' .").c_str()) != 0) {
    fprintf(stderr, "could not make the archive\n");
  } else {
    struct stat t_info;
    stat(t_archive.c_str(), &t_info);
    // Both readers start from the page cache.
    if (system(("cat '" + t_archive + "' > /dev/null").c_str()) != 0) fprintf(stderr, "could not read ahead\n");

    double t_ours = 1e9, t_theirs = 1e9;
    long t_peak_kb = 0;
    uint32_t t_items = 0;
    bool t_ok = true;
    for (int t_round = 0; t_round < 3 && t_ok; t_round++) {
      RemoveTree(t_folder + "/ours");
      RemoveTree(t_folder + "/theirs");
      long t_before = MaxResidentKb();
      auto t_start = std::chrono::steady_clock::now();
      t_ok = ExtractAll(t_archive, t_folder + "/ours", t_items);
      double t_seconds = Seconds(t_start);
      long t_growth = MaxResidentKb() - t_before;
      if (t_seconds < t_ours) t_ours = t_seconds;
      if (t_growth > t_peak_kb) t_peak_kb = t_growth;

      t_start = std::chrono::steady_clock::now();
      t_ok = t_ok && system(("unzip -q '" + t_archive + "' -d '" + t_folder + "/theirs'").c_str()) == 0;
      t_seconds = Seconds(t_start);
      if (t_seconds < t_theirs) t_theirs = t_seconds;
    }
    bool t_same = t_ok && system(("diff -rq '" + t_folder + "/ours' '" + t_folder + "/theirs'").c_str()) == 0;
    if (!t_ok || !t_same) {
      fprintf(stderr, "extraction failed or the trees differ\n");
    } else {
      printf("archive: %.1f MB, %u files\n", double(t_info.st_size) / (1 << 20), t_items);
      printf("%-28s %10s %10s %8s\n", "work", "engine s", "unzip s", "ratio");
      printf("%-28s %10.3f %10.3f %8.2f\n", "extract every item", t_ours, t_theirs, t_ours / t_theirs);
      printf("engine peak memory growth during extraction: %.1f MB (maximum resident size now %.1f MB)\n",
             double(t_peak_kb) / 1024, double(MaxResidentKb()) / 1024);
      t_status = 0;
    }
  }
  RemoveTree(t_folder);
  return t_status;
}
