// Whole files as byte strings, for tests that write inputs and check outputs.
#ifndef KY_TESTS_SUPPORT_FILE_BYTES_H
#define KY_TESTS_SUPPORT_FILE_BYTES_H

#include <string>

// The file's bytes; empty when it cannot be read.
std::string ReadFileBytes(const std::string &p_path);
// Replaces the file with p_bytes.
void WriteFileBytes(const std::string &p_path, const std::string &p_bytes);
bool FileExists(const std::string &p_path);

#endif  // KY_TESTS_SUPPORT_FILE_BYTES_H
