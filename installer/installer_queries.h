// The questions an installer asks of the system before it replaces things:
// which running processes use a module, whether a registry key or a file can
// be deleted, and the balloon tip it may show. The answers are this system's
// own:
//
// - processes are those of /proc; a process's modules are the files mapped
//   into it (/proc/<pid>/maps), its main module is its executable
//   (/proc/<pid>/exe). Processes whose maps or executable cannot be read
//   (those of other users) are skipped, as are processes that end during
//   the walk. A mapping of a file that has since been replaced or removed
//   still counts under the file's path: the process holds the old copy;
// - executables carry no version resource, so no file description exists:
//   KyInstallerGetFileDescription always answers none, and a line of
//   listTasksWithModule names the executable's file name in its place;
// - registry keys live in the file-backed store (services/registry.h). A key
//   that does not exist counts as deletable; one that does can be deleted
//   when the store can be replaced, that is when its folder is writable. A
//   store that cannot be read answers false;
// - a file can be deleted when it exists and is no folder, its folder is
//   writable (and, in a folder with the sticky bit, it or the folder is
//   ours), and no process holds a lock on it (flock or a POSIX write lock).
//   Merely being open elsewhere does not stop a deletion here, so it does
//   not count;
// - no status icon exists, so a balloon never shows.
//
// Paths are engine paths (Windows-1252), converted at the system call.
// Main thread only.
#ifndef KY_INSTALLER_INSTALLER_QUERIES_H
#define KY_INSTALLER_INSTALLER_QUERIES_H

#include <cstdint>

// Longest title and text of a balloon; longer ones are cut.
enum : uint32_t {
  kKyBalloonTitleLimit = 63,
  kKyBalloonTextLimit = 255,
};

// The key must begin with "HKCU\", "HKCR\" or "HKLM\" exactly.
bool KyInstallerCanDeleteKey(const char *p_key);
bool KyInstallerCanDeleteFile(const char *p_path);
// Null texts are empty. Nothing shows: there is no status icon.
void KyInstallerShowBalloon(const char *p_title, const char *p_text);
// The file's description, a new C string; null when it has none (always,
// here).
char *KyInstallerGetFileDescription(const char *p_path);

// Called for each process that can be looked at, in process-id order, with
// its main module's path (an engine path) and description (null when none);
// false stops the walk.
typedef bool (*KyInstallerProcessCallback)(void *p_data, uint32_t p_process, const char *p_path,
                                           const char *p_description);
// False when the process list cannot be read.
bool KyInstallerEnumerateProcesses(KyInstallerProcessCallback p_callback, void *p_data);
// Called for each distinct file mapped into the process (engine paths);
// false stops the walk.
typedef bool (*KyInstallerModuleCallback)(void *p_data, const char *p_path);
// False when the process's modules cannot be read.
bool KyInstallerEnumerateModules(uint32_t p_process, KyInstallerModuleCallback p_callback, void *p_data);

// The listTasksWithModule answer: one line "main module path,description"
// per process that has the module loaded (compared caselessly), joined by
// line feeds. A new C string; null only when out of memory.
char *KyInstallerListTasksWithModule(const char *p_module);

#endif
