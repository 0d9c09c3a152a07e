// The running program's own path, as an absolute path.
//
// A program started through PATH gets only its name as argument 0, and a
// relative argument 0 stops naming the program once the current folder
// changes; the files kept beside the program (the split capsule's ".dat",
// the resources folder) are found through this path.
#ifndef KY_PLATFORM_HOST_PROGRAM_PATH_H
#define KY_PLATFORM_HOST_PROGRAM_PATH_H

// A new string (free with free()): argument 0 when it is absolute; the
// current folder joined with it when it holds a "/"; else the executable the
// system reports for this process. Null when none of these can be had.
char *KyHostProgramPath(const char *p_argument0);

// A new string (free with free()): p_folder, "/" and p_leaf. Null when out
// of memory.
char *KyHostJoinPath(const char *p_folder, const char *p_leaf);

#endif
