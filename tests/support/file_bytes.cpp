#include "support/file_bytes.h"

#include <sys/stat.h>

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
  return stat(p_path.c_str(), &t_status) == 0;
}
