/*
 * Reads, writes, lists and removes files in single calls that report no errors. An unreadable file
 * gives the same empty string as an empty one, and a folder that cannot be opened the same empty
 * list.
 */
#include "support/file_bytes.h"

#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>

#include <cstdio>

#include <fstream>
#include <sstream>

std::string ReadFileBytes(const std::string &p_path) {
  std::ifstream t_in(p_path, std::ios::binary);
  std::stringstream t_text;
  t_text << t_in.rdbuf();
  return t_text.str();
}

void WriteFileBytes(const std::string &p_path, const std::string &p_bytes) {
  std::ofstream(p_path, std::ios::binary) << p_bytes;
}

bool FileExists(const std::string &p_path) {
  struct stat t_status;
  // Folders count as existing too; stat follows links, so a dangling link does not.
  return stat(p_path.c_str(), &t_status) == 0;
}

std::vector<std::string> FolderEntries(const std::string &p_folder) {
  std::vector<std::string> t_names;
  DIR *t_dir = opendir(p_folder.c_str());
  if (t_dir == nullptr) return t_names;
  while (dirent *t_entry = readdir(t_dir)) {
    std::string t_name = t_entry->d_name;
    if (t_name != "." && t_name != "..") t_names.push_back(t_name);
  }
  closedir(t_dir);
  return t_names;
}

namespace {

int RemoveEntry(const char *p_path, const struct stat *, int, struct FTW *) { return remove(p_path); }

}  // namespace

// FTW_DEPTH visits contents before their folder, because remove only deletes empty folders. A
// non-zero result from RemoveEntry ends the walk.
void RemoveTree(const std::string &p_folder) { nftw(p_folder.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS); }
