// Placeholder until this command is built.
#include "cli/commands.h"
int computeFeaturesCommand(int, char**) { return -1; }
