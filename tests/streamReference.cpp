// The readers and writers of the text files as they were, on streams and the C library: the
// reference the whole-buffer readers and the fast writers are compared with.
#include "streamReference.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <istream>
#include <sstream>

using namespace features;

namespace streamReference {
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

std::istream& readSIFTKeyOld(std::istream& in, Feature& feature) {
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
    feature.type = static_cast<int>(FeatureType::siftKey);
    feature.x = rx;
    feature.y = ry;
    feature.descriptor = std::move(values);
    return in;
}

}  // namespace

std::istream& readFeature(std::istream& in, Feature& feature) {
    return readFeatureWithin(in, feature, roomBefore(in, streamEnd(in)));
}

bool loadFeatures(FeatureList& list, const std::string& path) {
    list.clear();
    std::ifstream in(path);
    if (!in) return false;
    const std::int64_t end = streamEnd(in);
    int count = 0;
    if (!readInt(in, count) || count < 0 ||
        !couldHold(roomBefore(in, end), static_cast<std::int64_t>(count) * kFeatureHeaderValues)) {
        return false;
    }
    for (int k = 0; k < count; ++k) {
        Feature feature;
        if (!readFeatureWithin(in, feature, roomBefore(in, end))) {
            list.clear();
            return false;
        }
        list.push_back(std::move(feature));
    }
    return true;
}

bool loadKeys(FeatureList& list, const std::string& path) {
    list.clear();
    std::ifstream in(path);
    if (!in) return false;
    const std::int64_t end = streamEnd(in);
    int count = 0, length = 0;
    if (!readInt(in, count) || !readInt(in, length) || length != kSIFTDescriptorLength || count < 0 ||
        !couldHold(roomBefore(in, end), static_cast<std::int64_t>(count) * kSIFTKeyValues)) {
        return false;
    }
    for (int k = 0; k < count; ++k) {
        Feature feature;
        if (!readSIFTKeyOld(in, feature)) {
            list.clear();
            return false;
        }
        feature.id = k + 1;
        list.push_back(std::move(feature));
    }
    return true;
}

bool readMatches(const std::string& path, FeatureMatchList& matches, std::string& problem) {
    matches.clear();
    std::ifstream in(path);
    if (!in) {
        problem = "couldn't open match file " + path;
        return false;
    }
    long count = 0;
    bool read = static_cast<bool>(in >> count) && count >= 0;
    for (long k = 0; read && k < count; ++k) {
        FeatureMatch match;
        read = static_cast<bool>(in >> match.id1 >> match.id2 >> match.score);
        if (read) matches.push_back(match);
    }
    if (read) return true;
    matches.clear();
    problem = "couldn't read the matches of match file " + path;
    return false;
}

bool readHomography(std::istream& in, Homography& H) {
    Homography read;
    for (double& value : read.h) {
        if (!(in >> value)) return false;
    }
    H = read;
    return true;
}

bool readHomographyFile(const std::string& path, Homography& H, std::string& problem) {
    std::ifstream in(path);
    if (!in) {
        problem = "couldn't open homography file " + path;
        return false;
    }
    if (readHomography(in, H)) return true;
    problem = "couldn't read nine numbers from homography file " + path;
    return false;
}

std::string featureFileText(const FeatureList& features) {
    std::ostringstream out;
    out << features.size() << '\n';
    for (const Feature& feature : features) writeFeature(out, feature);
    return out.str();
}

std::string matchFileText(const FeatureMatchList& matches, double threshold) {
    int count = 0;
    for (const FeatureMatch& match : matches) {
        if (match.score < threshold) ++count;
    }
    std::string text = std::to_string(count) + "\n";
    char line[400];
    for (const FeatureMatch& match : matches) {
        if (!(match.score < threshold)) continue;
        const int length = std::snprintf(line, sizeof line, "%d %d %lf\n", match.id1, match.id2, match.score);
        text.append(line, static_cast<std::size_t>(length));
    }
    return text;
}

std::string rocFileText(const std::vector<double>& thresholds, const std::vector<ROCPoint>& curve) {
    std::string text = "Threshold\tFP Rate\tTP Rate\n";
    char line[1024];
    for (size_t i = 0; i < curve.size() && i < thresholds.size(); ++i) {
        const int length =
            std::snprintf(line, sizeof line, "%lf\t%lf\t%lf\n", thresholds[i], curve[i].falseRate, curve[i].trueRate);
        text.append(line, static_cast<size_t>(length));
    }
    return text;
}

}  // namespace streamReference
