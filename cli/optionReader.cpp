// Reading GNU-style options and the numbers they carry.
#include "cli/optionReader.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace features {

// strtol would itself skip a leading space and accept a plus sign, so both are turned away first;
// a minus sign is allowed. The caller's value changes only on success.
bool parseWhole(const std::string& text, long& value) {
    if (text.empty() || text[0] == ' ' || text[0] == '+') return false;
    errno = 0;
    char* end = nullptr;
    const long parsed = std::strtol(text.c_str(), &end, 10);
    // strtol stops at the first character it can't use, so "12x" ends at index 2 of 3 and is
    // refused. A number too large for long is clamped and shows only through ERANGE, which is why
    // errno is cleared beforehand.
    if (end != text.c_str() + text.size() || errno == ERANGE) return false;
    value = parsed;
    return true;
}

bool parseNumber(const std::string& text, double& value) {
    // strtod also accepts "inf", "nan", a plus sign and leading blanks; this test on the first
    // character stops them. "-inf" gets past it and is caught by isfinite below, as is an overflow
    // such as "1e999".
    if (text.empty() || !((text[0] >= '0' && text[0] <= '9') || text[0] == '.' || text[0] == '-')) return false;
    errno = 0;
    char* end = nullptr;
    const double parsed = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !std::isfinite(parsed)) return false;
    value = parsed;
    return true;
}

namespace {

// Walks "--name value" and "--name=value" options; anything else is a positional argument.
class OptionReader {
public:
    OptionReader(int argc, char** argv) : argc_(argc), argv_(argv) {}
    bool done() const { return at_ >= argc_; }
    // Reads the next argument; true when it is an option, with its name (and value when it takes one).
    bool next(std::string& name, std::string& positional) {
        std::string text = argv_[at_++];
        // A lone "--" and single-dash words such as "-5" count as positional arguments.
        if (text.size() < 3 || text.compare(0, 2, "--") != 0) {
            positional = text;
            return false;
        }
        // The split is at the first equals sign: "--a=b=c" gives the name "--a" and the value
        // "b=c". inlineValue_ points into argv and is set anew for each option, so value() or
        // takesNoValue() must be called before the next option is read.
        const std::size_t equals = text.find('=');
        name = text.substr(0, equals);
        inlineValue_ = equals == std::string::npos ? nullptr : argv_[at_ - 1] + equals + 1;
        return true;
    }
    bool value(const std::string& name, std::string& value, std::string& problem) {
        if (inlineValue_ != nullptr) {
            value = inlineValue_;
            return true;
        }
        if (at_ >= argc_) {
            problem = "option " + name + " needs a value";
            return false;
        }
        // The following argument is consumed whatever it looks like: in "--a --b" the second word
        // becomes the value of the first.
        value = argv_[at_++];
        return true;
    }
    bool takesNoValue(const std::string& name, std::string& problem) const {
        if (inlineValue_ == nullptr) return true;
        problem = "option " + name + " takes no value";
        return false;
    }

private:
    int argc_;
    char** argv_;
    int at_ = 2;
    const char* inlineValue_ = nullptr;
};

}  // namespace

bool readOptions(int argc, char** argv, const char* command, const std::vector<std::string>& names,
                 const std::vector<FlagOption>& flags,
                 const std::function<bool(const std::string&, const std::string&)>& take,
                 std::vector<std::string>& positional, bool& help, std::string& problem) {
    OptionReader reader(argc, argv);
    while (!reader.done()) {
        std::string name, text, value;
        if (!reader.next(name, text)) {
            positional.push_back(text);
            continue;
        }
        if (name == "--help") {
            if (!reader.takesNoValue(name, problem)) return false;
            // Reading goes on after --help, so a later bad option still makes the call fail.
            help = true;
            continue;
        }
        const auto flag =
            std::find_if(flags.begin(), flags.end(), [&](const FlagOption& f) { return name == f.name; });
        if (flag != flags.end()) {
            if (!reader.takesNoValue(name, problem)) return false;
            *flag->flag = true;
            continue;
        }
        if (std::find(names.begin(), names.end(), name) == names.end()) {
            problem = "unknown option " + name + " (see " + std::string(argv[0]) + " " + command + " --help)";
            return false;
        }
        if (!reader.value(name, value, problem) || !take(name, value)) return false;
    }
    return true;
}

}  // namespace features
