// Extraction of a payload of about 200 MB (compressible text and random
// bytes, a few large files and many small ones, made by zip; about 450 MB
// extracted, so the folder needs some 1.6 GB) by an installer made by
// qor-pack that extracts its own ".payload" section, and by `unzip -q` on the
// same archive, each a child process timed in one run with a warm page cache.
// Prints the best of three runs of each, the ratio installer / unzip, and the
// peak resident size of each child (from wait4), then checks both trees match.
#include <fcntl.h>
#include <ftw.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "support/extracting_installer.h"

namespace {

int RemoveEntry(const char *p_path, const struct stat *, int, struct FTW *) { return remove(p_path); }

void RemoveTree(const std::string &p_path) { nftw(p_path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS); }

long long FileSize(const std::string &p_path) {
  struct stat t_info;
  return stat(p_path.c_str(), &t_info) == 0 ? (long long)t_info.st_size : 0;
}

double Seconds(const std::chrono::steady_clock::time_point &p_start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - p_start).count();
}

// Runs the program with its output thrown away; answers whether it exited
// with 0, and its seconds and peak resident size.
bool RunChild(const std::vector<std::string> &p_argv, double &r_seconds, long &r_peak_kb) {
  auto t_start = std::chrono::steady_clock::now();
  pid_t t_pid = fork();
  if (t_pid < 0) return false;
  if (t_pid == 0) {
    std::vector<char *> t_argv;
    for (const std::string &t_arg : p_argv) t_argv.push_back(const_cast<char *>(t_arg.c_str()));
    t_argv.push_back(nullptr);
    int t_null = open("/dev/null", O_RDWR);
    dup2(t_null, 0);
    dup2(t_null, 1);
    execvp(t_argv[0], t_argv.data());
    _exit(127);
  }
  int t_status = 0;
  rusage t_usage = {};
  if (wait4(t_pid, &t_status, 0, &t_usage) != t_pid) return false;
  r_seconds = Seconds(t_start);
  r_peak_kb = t_usage.ru_maxrss;
  return WIFEXITED(t_status) && WEXITSTATUS(t_status) == 0;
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
  // Many small: 6000 files of 1 to 8 KB, in one folder (the installer's
  // script makes no folders).
  for (int t_dir = 0; t_dir < 30 && t_ok; t_dir++) {
    for (int i = 0; i < 200 && t_ok; i++) {
      size_t t_size = 1024 + size_t((t_dir * 200 + i) * 977) % (7 * 1024);
      std::string t_path = p_folder + "/small-" + std::to_string(t_dir) + "-" + std::to_string(i);
      t_ok = i % 4 == 3 ? t_maker.noise(t_path + ".bin", t_size) : t_maker.text(t_path + ".txt", t_size);
    }
  }
  return t_ok;
}

}  // namespace

int main() {
  if (system("command -v zip >/dev/null 2>&1") != 0) {
    fprintf(stderr, "zip is needed (tools/install-deps.sh installs it)\n");
    return 1;
  }
  bool t_unzip = system("command -v unzip >/dev/null 2>&1") == 0;
  const char *t_temp = getenv("TMPDIR");
  std::string t_template = std::string(t_temp != nullptr && *t_temp != '\0' ? t_temp : "/tmp") + "/ky-payload-XXXXXX";
  if (mkdtemp(&t_template[0]) == nullptr) return 1;
  const std::string t_folder = t_template;
  const std::string t_archive = t_folder + "/payload.zip";
  const std::string t_installer = t_folder + "/setup";
  int t_status = 1;

  printf("making the files, the archive and the installer in %s ...\n", t_folder.c_str());
  fflush(stdout);
  FILE *t_script = fopen((t_folder + "/installer.ky").c_str(), "wb");
  bool t_made = t_script != nullptr && fputs(kExtractingInstallerScript, t_script) >= 0;
  if (t_script != nullptr) t_made = fclose(t_script) == 0 && t_made;
  double t_ignored;
  long t_ignored_kb;
  if (!t_made || !MakeSources(t_folder + "/src") ||
      system(("cd '" + t_folder + "/src' && zip -q -r '" + t_archive + "' .").c_str()) != 0 ||
      !RunChild({KY_BENCH_QOR_PACK, "--payload", t_archive, "-o", t_installer, t_folder + "/installer.ky"}, t_ignored,
                t_ignored_kb)) {
    fprintf(stderr, "could not make the archive or the installer\n");
  } else {
    struct stat t_info;
    stat(t_archive.c_str(), &t_info);
    // Both readers start from the page cache.
    if (system(("cat '" + t_archive + "' '" + t_installer + "' > /dev/null").c_str()) != 0)
      fprintf(stderr, "could not read ahead\n");

    double t_ours = 1e9, t_theirs = 1e9;
    long t_our_kb = 0, t_their_kb = 0;
    bool t_ok = true;
    for (int t_round = 0; t_round < 3 && t_ok; t_round++) {
      RemoveTree(t_folder + "/ours");
      RemoveTree(t_folder + "/theirs");
      double t_seconds;
      long t_kb;
      t_ok = mkdir((t_folder + "/ours").c_str(), 0755) == 0 &&
             RunChild({t_installer, "-ui", t_folder + "/ours", "0"}, t_seconds, t_kb);
      if (t_ok && t_seconds < t_ours) t_ours = t_seconds;
      if (t_kb > t_our_kb) t_our_kb = t_kb;
      if (t_ok && t_unzip) {
        t_ok = RunChild({"unzip", "-q", t_archive, "-d", t_folder + "/theirs"}, t_seconds, t_kb);
        if (t_seconds < t_theirs) t_theirs = t_seconds;
        if (t_kb > t_their_kb) t_their_kb = t_kb;
      }
    }
    bool t_same = t_ok && (!t_unzip || system(("diff -rq '" + t_folder + "/ours' '" + t_folder + "/theirs'").c_str()) == 0);
    if (!t_ok || !t_same) {
      fprintf(stderr, "extraction failed or the trees differ\n");
    } else {
      printf("archive: %.1f MB; installer: %.1f MB\n", double(t_info.st_size) / (1 << 20),
             double(FileSize(t_installer)) / (1 << 20));
      printf("%-28s %10s %10s %8s %12s %12s\n", "work", "engine s", "unzip s", "ratio", "engine MB", "unzip MB");
      if (t_unzip)
        printf("%-28s %10.3f %10.3f %8.2f %12.1f %12.1f\n", "installer extracts itself", t_ours, t_theirs,
               t_ours / t_theirs, double(t_our_kb) / 1024, double(t_their_kb) / 1024);
      else
        printf("%-28s %10.3f %10s %8s %12.1f %12s\n", "installer extracts itself", t_ours, "-", "-",
               double(t_our_kb) / 1024, "-");
      t_status = 0;
    }
  }
  RemoveTree(t_folder);
  return t_status;
}
