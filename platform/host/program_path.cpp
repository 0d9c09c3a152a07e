/*
 * Works out the running program's path from the shape of argument 0: an absolute one is copied,
 * one with a slash is joined to the current folder, and a bare or empty one is replaced by the
 * target of /proc/self/exe. A relative argument must be resolved before the program changes its
 * folder.
 */
#include "platform/host/program_path.h"
#include "platform/host/host_memory.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace {

char *SelfExecutable() {
  char t_buffer[PATH_MAX];
  // readlink writes no terminator, so one byte is held back for it.
  ssize_t t_length = readlink("/proc/self/exe", t_buffer, sizeof t_buffer - 1);
  if (t_length <= 0) return nullptr;
  t_buffer[t_length] = '\0';
  return KyHostStrdup(t_buffer);
}

}  // namespace

char *KyHostProgramPath(const char *p_argument0) {
  if (p_argument0 == nullptr || p_argument0[0] == '\0') return SelfExecutable();
  if (p_argument0[0] == '/') return KyHostStrdup(p_argument0);
  if (strchr(p_argument0, '/') == nullptr) return SelfExecutable();
  char t_folder[PATH_MAX];
  // With no current folder to be had, the relative argument is answered as it stands.
  if (getcwd(t_folder, sizeof t_folder) == nullptr) return KyHostStrdup(p_argument0);
  const char *t_name = p_argument0;
  while (t_name[0] == '.' && t_name[1] == '/') t_name += 2;
  return KyHostJoinPath(t_folder, t_name);
}

char *KyHostJoinPath(const char *p_folder, const char *p_leaf) {
  size_t t_folder = strlen(p_folder), t_leaf = strlen(p_leaf);
  char *t_path = static_cast<char *>(KyHostMalloc(t_folder + 1 + t_leaf + 1));
  if (t_path == nullptr) return nullptr;
  memcpy(t_path, p_folder, t_folder);
  t_path[t_folder] = '/';
  memcpy(t_path + t_folder + 1, p_leaf, t_leaf + 1);
  return t_path;
}
