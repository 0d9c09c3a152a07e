// The elevated helper: a second copy of the program, started with raised
// rights, that starts one program for the instance that asked and ends.
//
// On this system the rights are raised by the launcher program (pkexec, the
// setting Kyelevationlauncher), which runs the helper in the process the
// requester spawned and passes only the standard descriptors on. So the
// helper speaks only over the two pipes it inherited as its standard input
// and output, and serves only its parent: the eight hexadecimal digits of
// its argument are the requester's process id, and the helper does nothing
// unless its parent is that process and both descriptors are pipes.
//
// The exchange, blocks of a 32-bit little-endian length and that many bytes:
//   requester -> helper  the argument vector, each argument ended by a NUL;
//                        then the environment, NAME=value strings each ended
//                        by a NUL (length 0 for none)
//   helper -> requester  "ready" once the program is about to run in the
//                        helper's own process (same pid), else "failed"
// The program gets that environment less the variables the C library
// drops for programs that gain rights (LD_*, GCONV_PATH, TMPDIR, ...).
// Everything the requester writes after the two blocks is the program's
// input; everything read after "ready" is its output (and errors).
#ifndef KY_SERVICES_ELEVATED_HELPER_H
#define KY_SERVICES_ELEVATED_HELPER_H

#include <sys/types.h>

#include <cstdint>

// "-elevated-slave" followed by eight characters: 23 in all.
constexpr unsigned kKyElevatedHelperPrefixLength = 15;
constexpr unsigned kKyElevatedHelperArgumentLength = 23;
#define KY_ELEVATED_HELPER_PREFIX "-elevated-slave"

// The largest block either side accepts (the other side is not trusted to
// announce a sane length).
constexpr uint32_t kKyElevatedBlockLimit = 1u << 20;

// The whole life of a helper process; answers its exit code (it does not
// return when the program starts: the program replaces it). The program
// path and the argument come as the entry received them.
int KyElevatedSlaveRun(const char *p_program, const char *p_argument);

// True only when the length and all the bytes were written.
bool KyElevatedWriteBlock(uint32_t p_length, const void *p_bytes, int p_pipe);
// Reads the 4-byte length and then that many bytes, at most
// kKyElevatedBlockLimit, into a new block (KyMemoryFree; null for length 0).
bool KyElevatedReadBlock(int p_pipe, char *&r_bytes, uint32_t &r_length);

// Splits a block of NUL-ended strings into a new null-terminated vector
// that points into the block (KyMemoryFree the vector only). False when the
// block does not end with a NUL, or holds more than 4096 strings.
bool KyElevatedSplitStrings(char *p_block, uint32_t p_length, char **&r_vector);

// The requesting side: starts the helper through the launcher with the
// argument vector (null-terminated). On success the program runs as r_pid,
// r_to_program writes its input and r_from_program reads its output (both
// close-on-exec). False when it did not start; r_denied tells that the
// launcher is missing or refused (the user declined, or was not allowed).
bool KyElevatedStart(char *const *p_argv, pid_t &r_pid, int &r_to_program, int &r_from_program, bool &r_denied);

#endif
