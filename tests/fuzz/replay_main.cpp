// Runs every file of the folders (or files) given through the fuzz entry,
// so the seed corpus and any crash found later stay checked by CI.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Walks each path argument depth first and hands each file's bytes to the linked fuzz entry, all
// in one process, so a target's statics persist between inputs. The first path that cannot be read
// ends the run with exit code 1.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

static bool RunFile(const std::string &path) {
  FILE *f = fopen(path.c_str(), "rb");
  if (f == nullptr) {
    fprintf(stderr, "cannot open %s\n", path.c_str());
    return false;
  }
  std::vector<uint8_t> bytes;
  uint8_t buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  fclose(f);
  // An empty file arrives as size 0 with a pointer that may be null.
  LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  return true;
}

// Returns the number of inputs run, or -1 on failure; an empty folder gives 0.
static int RunPath(const std::string &path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    fprintf(stderr, "no such corpus: %s\n", path.c_str());
    return -1;
  }
  if (!S_ISDIR(st.st_mode)) return RunFile(path) ? 1 : -1;
  DIR *dir = opendir(path.c_str());
  if (dir == nullptr) return -1;
  int count = 0;
  while (dirent *entry = readdir(dir)) {
    std::string name = entry->d_name;
    // Following "." or ".." would recurse without end.
    if (name == "." || name == "..") continue;
    int r = RunPath(path + "/" + name);
    if (r < 0) { closedir(dir); return -1; }
    count += r;
  }
  closedir(dir);
  return count;
}

int main(int argc, char **argv) {
  int total = 0;
  for (int i = 1; i < argc; i++) {
    int r = RunPath(argv[i]);
    if (r < 0) return 1;
    total += r;
  }
  printf("replayed %d inputs\n", total);
  // Zero inputs count as failure, so an empty corpus cannot pass.
  return total > 0 ? 0 : 1;
}
