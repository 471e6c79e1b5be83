// Placeholder until this command is built.
#include "cli/commands.h"
int matchFeaturesCommand(int, char**) { return -1; }
int matchSIFTFeaturesCommand(int, char**) { return -1; }
