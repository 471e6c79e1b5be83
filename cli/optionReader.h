// GNU-style options ("--name value" or "--name=value") among a command's positional arguments,
// and the strict number readers the options use.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace features {

// The whole text is one decimal number (no leading space or plus sign); false otherwise.
bool parseWhole(const std::string& text, long& value);
// The whole text is one finite decimal number beginning with a digit, a point or a minus sign.
bool parseNumber(const std::string& text, double& value);

// A switch: an option without a value that sets its flag.
struct FlagOption {
    const char* name;
    bool* flag;
};

// Reads argv from position 2 on: plain words go to `positional`, --help sets `help`, the switches
// set their flags, and every other option must be one of `names`, carry a value and be accepted
// by `take`, which sets `problem` when it refuses. False with one line in `problem` otherwise.
bool readOptions(int argc, char** argv, const char* command, const std::vector<std::string>& names,
                 const std::vector<FlagOption>& flags,
                 const std::function<bool(const std::string&, const std::string&)>& take,
                 std::vector<std::string>& positional, bool& help, std::string& problem);

}  // namespace features
