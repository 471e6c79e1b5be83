// The feature file and SIFT key file formats, and roundToInt.
//
// Reading is strict: every value is one whitespace-separated token that must read completely as
// the number it stands for, so a file that does not hold what it declares is refused instead of
// half read. Counts and lengths are checked against the bytes left in the file before anything is
// allocated for them.
#include "engine/features/feature.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <ostream>

#include "support/inputFile.h"
#include "support/numberText.h"
#include "support/outputFile.h"

namespace features {

namespace {

// Smallest room one value takes in a file: one character and one separator (the very last value
// may do without the separator, hence the +1 where this is used).
constexpr std::int64_t kMinBytesPerValue = 2;
// A feature has six values besides its descriptor, a SIFT key four besides its 128.
constexpr std::int64_t kFeatureHeaderValues = 6;
constexpr std::int64_t kSIFTKeyValues = 4 + 128;
constexpr int kSIFTDescriptorLength = 128;

// Whether `count` values could fit into `room` bytes.
bool couldHold(std::int64_t room, std::int64_t count) { return count <= (room + 1) / kMinBytesPerValue; }

// Rounds a key coordinate by adding 0.5 and truncating toward zero; false when the result is not
// a pixel position an int can hold.
bool roundKeyCoordinate(double value, int& rounded) {
    double shifted = value + 0.5;
    if (!(shifted > static_cast<double>(INT_MIN) - 1.0 && shifted < static_cast<double>(INT_MAX) + 1.0)) {
        return false;
    }
    rounded = static_cast<int>(shifted);
    return true;
}

// Writes doubles as a default-configured text stream does, whatever the caller set on `out`.
class DefaultDoubleFormat {
public:
    explicit DefaultDoubleFormat(std::ostream& out) : out_(out), flags_(out.flags()), precision_(out.precision()) {
        out_.unsetf(std::ios::floatfield | std::ios::showpoint | std::ios::showpos | std::ios::uppercase);
        out_.precision(6);
    }
    ~DefaultDoubleFormat() {
        out_.flags(flags_);
        out_.precision(precision_);
    }
    DefaultDoubleFormat(const DefaultDoubleFormat&) = delete;
    DefaultDoubleFormat& operator=(const DefaultDoubleFormat&) = delete;

private:
    std::ostream& out_;
    std::ios::fmtflags flags_;
    std::streamsize precision_;
};

// The room is what the scanner has left of the file held whole in memory.
bool couldHoldRest(const TokenScanner& scanner, std::int64_t count) {
    return couldHold(static_cast<std::int64_t>(scanner.remaining()), count);
}

// Descriptors of usual lengths are read in one run; longer ones grow as values arrive, so that a
// length only junk follows allocates little.
bool scanValues(TokenScanner& scanner, int length, std::vector<double>& values) {
    constexpr int kReserveCap = 4096;
    values.clear();
    if (length <= kReserveCap) {
        values.resize(static_cast<std::size_t>(length));
        return scanner.readDoubles(values.data(), values.size());
    }
    values.reserve(static_cast<std::size_t>(kReserveCap));
    for (int k = 0; k < length; ++k) {
        double value;
        if (!scanner.readDouble(value)) return false;
        values.push_back(value);
    }
    return true;
}

bool scanFeature(TokenScanner& scanner, Feature& feature) {
    // Measured where the feature starts.
    const std::int64_t room = static_cast<std::int64_t>(scanner.remaining());
    int length = 0;
    if (!scanner.readInt(feature.type) || !scanner.readInt(feature.id) || !scanner.readInt(feature.x) ||
        !scanner.readInt(feature.y) || !scanner.readDouble(feature.orientation) || !scanner.readInt(length)) {
        return false;
    }
    if (length < 0 || !couldHold(room, length)) return false;
    return scanValues(scanner, length, feature.descriptor);
}

bool scanSIFTKey(TokenScanner& scanner, Feature& feature) {
    double row = 0.0, column = 0.0, scale = 0.0, keyOrientation = 0.0;
    if (!scanner.readDouble(row) || !scanner.readDouble(column) || !scanner.readDouble(scale) ||
        !scanner.readDouble(keyOrientation)) {
        return false;
    }
    int rx = 0, ry = 0;
    if (!roundKeyCoordinate(column, rx) || !roundKeyCoordinate(row, ry)) return false;
    if (!scanValues(scanner, kSIFTDescriptorLength, feature.descriptor)) return false;
    feature.type = static_cast<int>(FeatureType::siftKey);
    feature.x = rx;
    feature.y = ry;
    feature.preciseX = column;
    feature.preciseY = row;
    return true;
}

void appendFeature(std::string& out, const Feature& feature) {
    appendInteger(out, feature.type);
    out += '\n';
    appendInteger(out, feature.id);
    out += '\n';
    appendInteger(out, feature.x);
    out += ' ';
    appendInteger(out, feature.y);
    out += '\n';
    appendGeneral6(out, feature.orientation);
    out += '\n';
    appendInteger(out, feature.descriptor.size());
    out += '\n';
    char buffer[kMaxGeneralChars + 1];
    for (double value : feature.descriptor) {
        char* end = writeGeneral6(buffer, value);
        *end++ = '\n';
        out.append(buffer, end);
    }
}

}  // namespace

std::ostream& writeFeature(std::ostream& out, const Feature& feature) {
    DefaultDoubleFormat format(out);
    out << std::dec << feature.type << '\n'
        << feature.id << '\n'
        << feature.x << ' ' << feature.y << '\n'
        << feature.orientation << '\n'
        << feature.descriptor.size() << '\n';
    for (double value : feature.descriptor) out << value << '\n';
    return out;
}

int roundToInt(double value) {
    if (std::isnan(value)) return 0;
    double shifted = value < 0 ? value - 0.5 : value + 0.5;
    if (shifted <= static_cast<double>(INT_MIN)) return INT_MIN;
    if (shifted >= static_cast<double>(INT_MAX)) return INT_MAX;
    return static_cast<int>(shifted);
}

bool FeatureList::load(const std::string& path) {
    clear();
    std::string text;
    std::string problem;
    if (!readWholeInput(path, text, kMaxUnsizedInputBytes, kMaxFeatureFileBytes, problem)) return false;
    TokenScanner scanner(text.data(), text.size());
    int count = 0;
    if (!scanner.readInt(count) || count < 0 ||
        !couldHoldRest(scanner, static_cast<std::int64_t>(count) * kFeatureHeaderValues)) {
        return false;
    }
    for (int k = 0; k < count; ++k) {
        Feature feature;
        if (!scanFeature(scanner, feature)) {
            clear();
            return false;
        }
        push_back(std::move(feature));
    }
    return true;
}

bool FeatureList::loadSIFT(const std::string& path) {
    clear();
    std::string text;
    std::string problem;
    if (!readWholeInput(path, text, kMaxUnsizedInputBytes, kMaxFeatureFileBytes, problem)) return false;
    TokenScanner scanner(text.data(), text.size());
    int count = 0, length = 0;
    if (!scanner.readInt(count) || !scanner.readInt(length) || length != kSIFTDescriptorLength || count < 0 ||
        !couldHoldRest(scanner, static_cast<std::int64_t>(count) * kSIFTKeyValues)) {
        return false;
    }
    // At least 264 bytes back each key: the room check keeps this in proportion to the file.
    reserve(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k) {
        Feature feature;
        if (!scanSIFTKey(scanner, feature)) {
            clear();
            return false;
        }
        feature.id = k + 1;
        push_back(std::move(feature));
    }
    return true;
}

bool FeatureList::save(const std::string& path) const {
    std::string problem;
    return saveFeatureFile(*this, path, problem);
}

bool saveFeatureFile(const FeatureList& features, const std::string& path, std::string& problem) {
    std::string text;
    std::size_t values = 0;
    for (const Feature& feature : features) values += 6 + feature.descriptor.size();
    text.reserve(values * 12 + 32);
    appendInteger(text, features.size());
    text += '\n';
    for (const Feature& feature : features) appendFeature(text, feature);
    if (writeWholeFile(path, text, problem)) return true;
    problem = writeProblemAs(problem, path, "feature file " + path);
    return false;
}

bool loadFeatureFile(FeatureList& features, const std::string& path, FeatureFileKind kind) {
    return kind == FeatureFileKind::siftKeys ? features.loadSIFT(path) : features.load(path);
}

const Feature* featureById(const FeatureList& list, int id) {
    if (id < 1 || static_cast<size_t>(id) > list.size()) return nullptr;
    return &list[static_cast<size_t>(id) - 1];
}

Feature* featureById(FeatureList& list, int id) {
    return const_cast<Feature*>(featureById(static_cast<const FeatureList&>(list), id));
}

}  // namespace features
