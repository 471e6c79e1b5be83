// Placeholder until this command is built.
#include "cli/commands.h"
int testMatchCommand(int, char**) { return -1; }
int testSIFTMatchCommand(int, char**) { return -1; }
int rocSIFTCommand(int, char**) { return -1; }
int rocCommand(int, char**) { return -1; }
