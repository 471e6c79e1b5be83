// The program's commands. Each takes the whole argument vector (position 1 is the command word)
// and returns 0 on success or -1 after printing why it failed.
#pragma once

namespace features {

int computeFeaturesCommand(int argc, char** argv);
int matchFeaturesCommand(int argc, char** argv);
int matchSIFTFeaturesCommand(int argc, char** argv);
int testMatchCommand(int argc, char** argv);
int testSIFTMatchCommand(int argc, char** argv);
int benchmarkCommand(int argc, char** argv);
int rocSIFTCommand(int argc, char** argv);
int rocCommand(int argc, char** argv);

// Pictures and generated test sets.
int drawMatchesCommand(int argc, char** argv);
int plotRocCommand(int argc, char** argv);
int makeSequenceCommand(int argc, char** argv);
int makeSceneCommand(int argc, char** argv);

// Whole datasets: every sequence, several feature sources, shards and their merge.
int evaluateCommand(int argc, char** argv);
int mergeEvaluationsCommand(int argc, char** argv);

// A command beyond the eight first ones asked for its help alone ("--help" as its only argument):
// prints the usage line, naming the program as it was called, then the text, and says so.
bool printedHelp(int argc, char** argv, const char* arguments, const char* text);

// Decimal conversions of arguments: text that is not a number gives 0.
int argumentToInt(const char* text);
double argumentToDouble(const char* text);

}  // namespace features
