// The program entry: what main() hands the process to.
#ifndef KY_CORE_ENTRY_H
#define KY_CORE_ENTRY_H

int KyEntry(int argc, char **argv);

#endif
