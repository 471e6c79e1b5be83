// Placeholder until this command is built.
#include "cli/commands.h"
int benchmarkCommand(int, char**) { return -1; }
