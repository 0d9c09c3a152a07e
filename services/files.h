// The system layer's file system: files and serial ports opened as streams,
// whole files for "file:" and "binfile:" URLs, tests and changes of files and
// folders, the current folder, path forms, folder listings, free space, the
// temporary and special folders, native libraries, and the UTF-8 folder walk
// of the certificate loader.
//
// Paths: the engine uses "/" as separator and on this system that is also
// the native form, so no separator is exchanged (a backslash is an ordinary
// byte of a file name here). The text is: engine paths are Windows-1252 and
// the system's names UTF-8, converted both ways at the system call
// (KySystemPathToHost, KySystemPathFromHost). Otherwise a path is handed to
// the system as it stands: no shell, no expansion of "~" or variables. Text
// that holds a NUL byte cannot name a file and fails like a missing file.
//
// A system name with no engine form (not UTF-8, or a character Windows-1252
// lacks) is left out of folder listings, and makes the current folder, the
// temporary file name and a special folder fail as each does when the
// system cannot give one.
//
// A null path means the current folder wherever a path is taken.
//
// Outcomes that scripts test go into the result (Kyresult): "can't open
// file", "error reading file", "error writing file", "can't get", "folder
// not found", "not supported", "SetCommState error", "SetCommTimeouts
// error". Boolean operations answer only; their callers word the message.
// Where an operation says so, the system's error code is stored as the
// engine's error number (KyErrnoStore).
//
// What this system has no counterpart for answers as a failure, never as a
// made-up success: drive letters and drive lists, short and long names,
// resource forks, the Windows folder. Aliases are symbolic links.
//
// Main thread only, except the UTF-8 operations at the end, which touch no
// engine state.
#ifndef KY_SERVICES_FILES_H
#define KY_SERVICES_FILES_H

#include <cstdint>

#include "core/string_slice.h"

struct KyStream;
class KyEvalContext;

// The boundary between engine text and system names. New strings are the
// caller's (KyMemoryFree). To the system (Windows-1252 to UTF-8): false only
// for null (EINVAL) or want of memory (ENOMEM). From the system (UTF-8 to
// Windows-1252): false also, with errno EILSEQ, when the name is not UTF-8
// or holds a character that has no Windows-1252 form.
bool KySystemPathToHost(const char *p_path, char *&r_path);
bool KySystemPathFromHost(const char *p_name, char *&r_text);

// Opening. Modes, compared exactly: "rb" read an existing file; "wb" write,
// created or emptied; "r+b" read and write, created when missing; "ab"
// write, created when missing, positioned at the end. Any other mode opens
// nothing (and creates nothing). A folder is not opened.
//
// A path ending in ":" (or any path when p_driver is set) names a device,
// opened only when it exists, for this process alone. "COMn:" is the serial
// port /dev/ttyS(n-1) and "LPTn:" the printer port /dev/lp(n-1); any other
// device name is its path without the final ":". A device that is a
// terminal is a serial port: it is set up from Kyserialcontrolstring, reads
// return at once with what has arrived, and it is never mapped.
//
// "rb" files are mapped read-only in whole when the caller allows it and
// Kymmap is set (cleared by "-m"); an empty file, or one that cannot be
// mapped, is read through its descriptor instead. The stream starts at
// p_start_offset.
//
// Null when nothing could be opened (the error number is left as the system
// set it). A serial port that cannot be set up also sets the result.
KyStream *KySystemOpenFile(const char *p_path, const char *p_mode, bool p_allow_mapping, uint64_t p_start_offset,
                           bool p_driver = false);

// The device a serial or printer port name ("COM3:", "lpt1:", caseless,
// with or without the final ":") stands for; false when the name is not
// "COM" or "LPT" followed by a number from 1.
bool KySystemPortDevicePath(const char *p_name, char *&r_device);

// Whole files for URLs. Both answer "can't open file" when the disk
// category is disallowed. In text mode (p_binary false) reading turns CR LF
// and lone CR into LF and NUL into a blank, and writing turns every LF into
// CR LF. Success empties the result.
//
// The context holds the path and receives the file's bytes (empty on any
// failure).
void KySystemReadUrlFile(KyEvalContext &x_context, bool p_binary);
// The file is written from its start and ended after the data; a file that
// did not exist is made.
void KySystemWriteUrlFile(const KyStringSlice &p_path, KyEvalContext &p_data, bool p_binary);

// Tests and changes.
// Whether the path exists and is a file (p_as_file) or a folder. Trailing
// "/" are ignored (not the root's). Symbolic links are followed.
bool KySystemFileExists(const char *p_path, bool p_as_file);
// True for a folder, or a file without the owner's write permission; false
// when the path cannot be examined.
bool KySystemIsReadOnlyPath(const char *p_path);
// The C runtime access test (0 exists, 2 write, 4 read, 6 both): 0 when
// allowed, else 2.
int KySystemCheckAccess(const char *p_path, int p_mode);
bool KySystemCreateFolder(const char *p_path);
// Removes an empty folder.
bool KySystemDeleteFolder(const char *p_path);
// Never replaces an existing file or folder at the new path. The backup and
// restore entry points of the stack-file writer behave the same.
bool KySystemRenameFile(const char *p_from, const char *p_to);
bool KySystemBackupFile(const char *p_from, const char *p_to);
bool KySystemRestoreFile(const char *p_backup, const char *p_to);
// Deletes a file (never a folder).
bool KySystemDeleteFile(const char *p_path);
// An alias is a symbolic link to the target's absolute path; false (the
// error number stored) when it cannot be made or something is at the alias
// path already.
bool KySystemCreateAlias(const char *p_target, const char *p_alias);
// Sets the file-creation mask (the low nine bits) and answers the previous
// one.
uint32_t KySystemUmask(uint32_t p_mask);
// Sets a file's permission bits (the low twelve bits): 0, or 2 with the
// error number stored.
int KySystemSetPermissions(const char *p_path, uint32_t p_mode);

// Folders and paths. New strings are the caller's (KyMemoryFree).
// Null when the current folder cannot be had (it was removed, say, or its
// name has no engine form).
char *KySystemGetCurrentFolder();
bool KySystemSetCurrentFolder(const char *p_path);
// A copy of the path; null gives the current folder. A relative path stays
// relative.
char *KySystemResolveNativePath(const char *p_path);
// The absolute form: a path beginning with "/" is kept, any other is joined
// to the current folder; then "." and ".." components and doubled "/" are
// folded. Null for null (and when the current folder cannot be had).
char *KySystemResolvePath(const char *p_path);
// Replaces the context by the entries of the current folder, one per line in
// the order the system gives: the files (p_files) or the folders ("." left
// out, ".." kept). Detailed lines are "name,size,,created,modified,accessed,
// ,,,mode," with the name URL-encoded, times in seconds since 1970 and the
// low nine mode bits in three octal digits. Empty when the folder cannot be
// listed.
void KySystemListFolder(KyEvalContext &x_context, bool p_files, bool p_detailed);
// No long, short or shortcut forms here: each empties the context, sets
// "can't get" and stores the not-supported error number.
void KySystemGetLongPath(KyEvalContext &x_context);
void KySystemGetShortPath(KyEvalContext &x_context);
void KySystemGetAliasTarget(KyEvalContext &x_context);
// No drives here: the context is emptied, the result becomes "not
// supported", and the answer is false.
bool KySystemListDrives(KyEvalContext &x_context);
// Free bytes for this user on the file system of the current folder; -1
// (with the error number stored) when it cannot be read.
double KySystemGetDiskSpace();
// Makes a new empty file, readable and writable by this user only, with a
// name no other process can have taken, in the temporary folder ($TMPDIR,
// else /tmp), and answers its path. The string stays owned here and is
// replaced by the next call. Null when no file could be made (or its name
// has no engine form; nothing is left behind then).
const char *KySystemGetTempFileName();
// Replaces the context's folder word by the folder's path, caselessly:
// "temporary" ($TMPDIR, else /tmp), "engine" (the program's folder), a shell
// folder number (rounded half up, negatives 0) or one of the names desktop,
// fonts, documents, start, home, support (the user's XDG folders: the XDG_*
// environment, then user-dirs.dirs, then the usual folders under $HOME).
// "system", other numbers and other words: the context is emptied and the
// result becomes "folder not found". Success empties the result.
void KySystemGetSpecialFolder(KyEvalContext &x_context);
// The folder the context's word names, as KySystemGetSpecialFolder finds it,
// without touching the result; null for none. The caller frees it.
char *KySystemSpecialFolderPath(const KyStringSlice &p_word);
// Loads a native library by path (a name without "/" is searched the
// system's usual way); null for none or on failure.
void *KySystemLoadLibrary(const char *p_path);

// Resource forks have no counterpart here: each sets "not supported"; those
// that produce a value give none (the context is emptied).
void KySystemNotSupported();
void KySystemCopyResource(const char *p_source, const char *p_destination, const char *p_type,
                          const char *p_name, const char *p_new_name);
void KySystemDeleteResource(const char *p_file, const char *p_type, const char *p_name);
void KySystemGetResource(const char *p_file, const char *p_type, const char *p_name, KyEvalContext &r_value);
char *KySystemListResources(const char *p_file, const char *p_type);
void KySystemSetResource(const char *p_file, const char *p_type, const char *p_id, const char *p_name,
                         const char *p_flags, const KyStringSlice &p_data);

// UTF-8 paths (the certificate-folder loader). A text that is not valid
// UTF-8 (or UTF-16) cannot be converted: the operation answers false. As
// everywhere here "/" stays "/".
// A new UTF-16 copy, NUL-terminated (KyMemoryFree).
bool KyWindowsPathToWide(const char *p_path, uint16_t *&r_wide);
// A new UTF-8 copy of a NUL-terminated UTF-16 path (KyMemoryFree).
bool KyWindowsPathFromWide(const uint16_t *p_wide, char *&r_path);
struct KyWindowsFolderEntry {
  bool isfolder;
  const char *name;  // UTF-8, valid during the callback only
};
// Hands every entry of the folder ("." and ".." included) to the callback
// until it answers false or the entries end. Entries whose names are not
// UTF-8 are passed over. False when the folder cannot be opened or the walk
// ends with an error.
typedef bool (*KyWindowsFolderCallback)(void *p_data, const KyWindowsFolderEntry &p_entry);
bool KyWindowsListFolder(const char *p_folder, KyWindowsFolderCallback p_callback, void *p_data);
// Found: true, r_exists telling whether it is a file (p_as_folder false) or
// a folder (p_as_folder true). Missing: true with r_exists false. Any other
// failure: false.
bool KyWindowsPathExists(const char *p_path, bool p_as_folder, bool &r_exists);

#endif
