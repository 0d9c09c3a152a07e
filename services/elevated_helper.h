// The elevated helper: a second copy of the program, started with raised
// rights, that starts one process for the instance that asked and ends.
#ifndef KY_SERVICES_ELEVATED_HELPER_H
#define KY_SERVICES_ELEVATED_HELPER_H

// "-elevated-slave" followed by eight characters: 23 in all.
constexpr unsigned kKyElevatedHelperPrefixLength = 15;
constexpr unsigned kKyElevatedHelperArgumentLength = 23;
#define KY_ELEVATED_HELPER_PREFIX "-elevated-slave"

// The whole life of a helper process; answers its exit code. The program path
// and the argument come as the entry received them.
int KyElevatedSlaveRun(const char *p_program, const char *p_argument);

#endif
