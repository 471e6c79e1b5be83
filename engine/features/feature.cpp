// The feature file and SIFT key file formats, and roundToInt.
//
// Reading is strict: every value is one whitespace-separated token that must read completely as
// the number it stands for, so a file that does not hold what it declares is refused instead of
// half read. Counts and lengths are checked against the bytes left in the file before anything is
// allocated for them.
#include "engine/features/feature.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <istream>
#include <limits>
#include <ostream>

#include "support/inputFile.h"
#include "support/numberText.h"
#include "support/outputFile.h"

namespace features {

namespace {

// Longer than any number a sane writer produces; a longer token is refused, not truncated.
constexpr std::size_t kMaxTokenLength = 400;

// Smallest room one value takes in a file: one character and one separator (the very last value
// may do without the separator, hence the +1 where this is used).
constexpr std::int64_t kMinBytesPerValue = 2;
// A feature has six values besides its descriptor, a SIFT key four besides its 128.
constexpr std::int64_t kFeatureHeaderValues = 6;
constexpr std::int64_t kSIFTKeyValues = 4 + 128;
constexpr int kSIFTDescriptorLength = 128;

// Unknown room: the stream is not a file we can measure.
constexpr std::int64_t kUnknownRoom = -1;

bool isSpace(int c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

bool nextTokenUnguarded(std::istream& in, char (&buf)[kMaxTokenLength + 1]) {
    std::istream::sentry sentry(in, true);
    if (!sentry) return false;
    std::streambuf* sb = in.rdbuf();
    const int eof = std::char_traits<char>::eof();
    int c = sb->sgetc();
    while (c != eof && isSpace(c)) c = sb->snextc();
    std::size_t length = 0;
    while (c != eof && !isSpace(c)) {
        if (length == kMaxTokenLength) {
            in.setstate(std::ios::failbit);
            return false;
        }
        buf[length++] = static_cast<char>(c);
        c = sb->snextc();
    }
    buf[length] = '\0';
    std::ios::iostate state = std::ios::goodbit;
    if (c == eof) state |= std::ios::eofbit;
    if (length == 0) state |= std::ios::failbit;
    in.setstate(state);
    return length > 0;
}

// Reads the next whitespace-separated token into buf (NUL-terminated). Sets failbit (and eofbit
// at the end of the input) when there is no token or it is too long, badbit when reading fails
// (the file buffer throws when asked to read a directory, for one).
bool nextToken(std::istream& in, char (&buf)[kMaxTokenLength + 1]) {
    try {
        return nextTokenUnguarded(in, buf);
    } catch (const std::exception&) {
        in.setstate(std::ios::badbit);
        return false;
    }
}

bool readInt(std::istream& in, int& value) {
    char buf[kMaxTokenLength + 1];
    if (!nextToken(in, buf)) return false;
    errno = 0;
    char* end = nullptr;
    long parsed = std::strtol(buf, &end, 10);
    if (end == buf || *end != '\0' || errno == ERANGE || parsed < INT_MIN || parsed > INT_MAX) {
        in.setstate(std::ios::failbit);
        return false;
    }
    value = static_cast<int>(parsed);
    return true;
}

// Accepts what a text stream writes for a double, including the "nan", "-nan", "inf" and "-inf"
// that it writes for values that are not finite, so every saved file reads back. A finite number
// too large for a double is refused.
bool readDouble(std::istream& in, double& value) {
    char buf[kMaxTokenLength + 1];
    if (!nextToken(in, buf)) return false;
    errno = 0;
    char* end = nullptr;
    double parsed = std::strtod(buf, &end);
    if (end == buf || *end != '\0' || (errno == ERANGE && std::isinf(parsed))) {
        in.setstate(std::ios::failbit);
        return false;
    }
    value = parsed;
    return true;
}

// Offset of the end of the stream, or kUnknownRoom when it cannot be measured.
std::int64_t streamEnd(std::istream& in) {
    std::streambuf* sb = in.rdbuf();
    if (!in.good() || sb == nullptr) return kUnknownRoom;
    std::streampos here = sb->pubseekoff(0, std::ios::cur, std::ios::in);
    if (here == std::streampos(-1)) return kUnknownRoom;
    std::streampos end = sb->pubseekoff(0, std::ios::end, std::ios::in);
    sb->pubseekpos(here, std::ios::in);
    if (end == std::streampos(-1)) return kUnknownRoom;
    return static_cast<std::int64_t>(end);
}

// Bytes between the read position and `end`. Asking for the position does not disturb a file
// stream's buffer, so this is cheap enough to ask once per feature.
std::int64_t roomBefore(std::istream& in, std::int64_t end) {
    if (end == kUnknownRoom) return kUnknownRoom;
    // A count that ends the file leaves no room at all, not an unknown amount.
    if (in.eof()) return 0;
    if (!in.good()) return kUnknownRoom;
    std::streampos here = in.rdbuf()->pubseekoff(0, std::ios::cur, std::ios::in);
    if (here == std::streampos(-1)) return kUnknownRoom;
    return end - static_cast<std::int64_t>(here);
}

// Whether `count` values could fit into `room` bytes.
bool couldHold(std::int64_t room, std::int64_t count) {
    if (room == kUnknownRoom) return true;
    return count <= (room + 1) / kMinBytesPerValue;
}

// Reads `length` doubles into `values`. Growing as values actually arrive keeps the allocation
// in proportion to the input even when the room cannot be measured.
bool readValues(std::istream& in, std::int64_t length, std::vector<double>& values) {
    constexpr std::int64_t kReserveCap = 4096;
    values.clear();
    values.reserve(static_cast<std::size_t>(length < kReserveCap ? length : kReserveCap));
    for (std::int64_t k = 0; k < length; ++k) {
        double value;
        if (!readDouble(in, value)) return false;
        values.push_back(value);
    }
    return true;
}

std::istream& readFeatureWithin(std::istream& in, Feature& feature, std::int64_t room) {
    int length = 0;
    if (!readInt(in, feature.type) || !readInt(in, feature.id) || !readInt(in, feature.x) || !readInt(in, feature.y) ||
        !readDouble(in, feature.orientation) || !readInt(in, length)) {
        return in;
    }
    if (length < 0 || !couldHold(room, length)) {
        in.setstate(std::ios::failbit);
        return in;
    }
    readValues(in, length, feature.descriptor);
    return in;
}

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

// The same reading over a file held whole in memory: the room is what the scanner has left.
bool couldHoldRest(const TokenScanner& scanner, std::int64_t count) {
    return couldHold(static_cast<std::int64_t>(scanner.remaining()), count);
}

// Descriptors of usual lengths are read in one run; longer ones grow as values arrive, like
// readValues, so that a length only junk follows allocates little.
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
    // Measured where the feature starts, as the stream reader measures it.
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

std::istream& readFeature(std::istream& in, Feature& feature) {
    return readFeatureWithin(in, feature, roomBefore(in, streamEnd(in)));
}

std::istream& Feature::readSIFTKey(std::istream& in) {
    double row = 0.0, column = 0.0, scale = 0.0, keyOrientation = 0.0;
    if (!readDouble(in, row) || !readDouble(in, column) || !readDouble(in, scale) || !readDouble(in, keyOrientation)) {
        return in;
    }
    int rx = 0, ry = 0;
    if (!roundKeyCoordinate(column, rx) || !roundKeyCoordinate(row, ry)) {
        in.setstate(std::ios::failbit);
        return in;
    }
    std::vector<double> values;
    if (!readValues(in, kSIFTDescriptorLength, values)) return in;
    type = static_cast<int>(FeatureType::siftKey);
    x = rx;
    y = ry;
    descriptor = std::move(values);
    return in;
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
    if (readWholeInput(path, text, kMaxUnsizedInputBytes, kMaxFeatureFileBytes) != WholeFileRead::ok) return false;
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
    if (readWholeInput(path, text, kMaxUnsizedInputBytes, kMaxFeatureFileBytes) != WholeFileRead::ok) return false;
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

bool FeatureList::save(const std::string& path) const { return saveFeatureFile(*this, path, nullptr); }

bool saveFeatureFile(const FeatureList& features, const std::string& path, std::string* reason) {
    std::string text;
    std::size_t values = 0;
    for (const Feature& feature : features) values += 6 + feature.descriptor.size();
    text.reserve(values * 12 + 32);
    appendInteger(text, features.size());
    text += '\n';
    for (const Feature& feature : features) appendFeature(text, feature);
    return writeWholeFile(path, text, reason);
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
