/*
 * Passes the command line to KyEntry and returns its exit code.
 */
#include "program/entry.h"

int main(int argc, char **argv) { return KyEntry(argc, argv); }
