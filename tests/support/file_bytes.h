// Whole files as byte strings, for tests that write inputs and check outputs.
#ifndef KY_TESTS_SUPPORT_FILE_BYTES_H
#define KY_TESTS_SUPPORT_FILE_BYTES_H

#include <string>
#include <vector>

// The file's bytes; empty when it cannot be read.
std::string ReadFileBytes(const std::string &p_path);
// Replaces the file with p_bytes.
void WriteFileBytes(const std::string &p_path, const std::string &p_bytes);
bool FileExists(const std::string &p_path);
// The names in the folder other than "." and "..", in the order read.
std::vector<std::string> FolderEntries(const std::string &p_folder);
// Removes the folder and all below it, links not followed.
void RemoveTree(const std::string &p_folder);

#endif  // KY_TESTS_SUPPORT_FILE_BYTES_H
