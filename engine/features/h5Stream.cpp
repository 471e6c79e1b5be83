// Counts are checked against the bytes left before anything is allocated for them, so that a
// stream never makes the parent allocate more than it has received.
#include "engine/features/internal/h5Stream.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/features/h5Matches.h"
#include "support/childReader.h"

namespace features {

namespace {

constexpr std::size_t kHeaderBytes = 6;

struct StreamIn {
    const std::string& bytes;
    std::size_t at = 0;
    std::size_t left() const { return bytes.size() - at; }
};

bool take(StreamIn& in, void* into, std::size_t size) {
    if (in.left() < size) return false;
    std::memcpy(into, in.bytes.data() + in.at, size);
    in.at += size;
    return true;
}

template <class T>
bool takeValue(StreamIn& in, T& value) {
    return take(in, &value, sizeof value);
}

// A count of `width`-byte elements that the stream can hold, at most `most`.
bool takeCount(StreamIn& in, std::size_t width, std::size_t most, std::size_t& count) {
    std::uint64_t value;
    if (!takeValue(in, value) || value > most || value > in.left() / width) return false;
    count = static_cast<std::size_t>(value);
    return true;
}

template <class T>
bool takeArray(StreamIn& in, std::size_t count, std::vector<T>& values) {
    if (in.left() / sizeof(T) < count) return false;
    values.resize(count);
    return count == 0 || take(in, values.data(), count * sizeof(T));
}

// One line of printable text, as the child wrote it.
bool takeText(StreamIn& in, std::string& text) {
    std::uint32_t length;
    if (!takeValue(in, length) || length == 0 || length > kMaxStreamText || length > in.left()) return false;
    text.assign(in.bytes, in.at, length);
    in.at += length;
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f) return false;
    return true;
}

bool takeHeader(StreamIn& in, const char (&magic)[4], std::uint8_t& outcome) {
    char seen[4];
    std::uint8_t version;
    return take(in, seen, 4) && std::memcmp(seen, magic, 4) == 0 && takeValue(in, version) &&
           version == kStreamVersion && takeValue(in, outcome);
}

bool malformed(std::string& reason) {
    reason = "its reader sent a malformed result";
    return false;
}

bool takeKeypoints(StreamIn& in, const std::string& image, std::vector<double>& keypoints, std::string& reason) {
    std::size_t count;
    if (!takeCount(in, 2 * sizeof(double), kMaxGivenKeypoints, count) || !takeArray(in, 2 * count, keypoints))
        return malformed(reason);
    for (std::size_t i = 0; i < keypoints.size(); ++i)
        if (!std::isfinite(keypoints[i])) {
            reason = "keypoint " + std::to_string(i / 2) + " of " + image + " is not finite";
            return false;
        }
    return true;
}

}  // namespace

std::size_t maxKeypointStreamBytes() {
    return kHeaderBytes + 2 * (sizeof(std::uint64_t) + kMaxGivenKeypoints * 2 * sizeof(double));
}

std::size_t maxMatchStreamBytes() {
    return kHeaderBytes + sizeof(std::uint32_t) + kMaxStreamText + 1 + 2 * sizeof(std::uint64_t) + 1 +
           kMaxGivenKeypoints * (sizeof(std::int64_t) + sizeof(double));
}

void putBytes(StreamOut& out, const void* data, std::size_t size) {
    if (out.ok && size > 0) out.ok = writeAll(out.fd, data, size);
}
void putU8(StreamOut& out, std::uint8_t value) { putBytes(out, &value, sizeof value); }
void putU32(StreamOut& out, std::uint32_t value) { putBytes(out, &value, sizeof value); }
void putU64(StreamOut& out, std::uint64_t value) { putBytes(out, &value, sizeof value); }

void putText(StreamOut& out, const std::string& text) {
    const std::size_t length = text.size() < kMaxStreamText ? text.size() : kMaxStreamText;
    putU32(out, static_cast<std::uint32_t>(length));
    putBytes(out, text.data(), length);
}

void putHeader(StreamOut& out, const char (&magic)[4], StreamOutcome outcome) {
    putBytes(out, magic, 4);
    putU8(out, kStreamVersion);
    putU8(out, outcome);
}

bool parseKeypointStream(const std::string& bytes, const std::string& image0, const std::string& image1,
                         GivenMatches& given, std::string& reason) {
    StreamIn in{bytes};
    std::uint8_t outcome;
    if (!takeHeader(in, kKeypointStreamMagic, outcome)) return malformed(reason);
    if (outcome == kStreamRefused) {
        if (!takeText(in, reason) || in.left() != 0) return malformed(reason);
        return false;
    }
    if (outcome != kStreamRead) return malformed(reason);
    if (!takeKeypoints(in, image0, given.keypoints0, reason) || !takeKeypoints(in, image1, given.keypoints1, reason))
        return false;
    if (in.left() != 0) return malformed(reason);
    return true;
}

bool parseMatchStream(const std::string& bytes, const std::string& image0, const std::string& image1,
                      GivenMatches& given, std::string& reason) {
    given.matches.clear();
    given.confidence.clear();
    given.hasMatches = false;
    StreamIn in{bytes};
    std::uint8_t outcome;
    if (!takeHeader(in, kMatchStreamMagic, outcome)) return malformed(reason);
    if (outcome == kStreamRefused) {
        if (!takeText(in, reason) || in.left() != 0) return malformed(reason);
        return false;
    }
    if (outcome == kStreamNoPair) return in.left() == 0 || malformed(reason);
    if (outcome != kStreamRead) return malformed(reason);

    std::string group;
    std::uint8_t reversed, scored;
    std::size_t count;
    std::vector<std::int64_t> indices;
    std::vector<double> scores;
    if (!takeText(in, group) || !takeValue(in, reversed) || reversed > 1 ||
        !takeCount(in, sizeof(std::int64_t), kMaxGivenKeypoints, count) || !takeArray(in, count, indices) ||
        !takeValue(in, scored) || scored > 1)
        return malformed(reason);
    if (scored && (!takeCount(in, sizeof(double), kMaxGivenKeypoints, count) || !takeArray(in, count, scores)))
        return malformed(reason);
    if (in.left() != 0) return malformed(reason);

    // The group lists the keypoints of `from` and matches them into those of `to`.
    const std::size_t count0 = given.keypoints0.size() / 2, count1 = given.keypoints1.size() / 2;
    const std::size_t fromCount = reversed ? count1 : count0, toCount = reversed ? count0 : count1;
    const std::string& from = reversed ? image1 : image0;
    const std::string& to = reversed ? image0 : image1;
    if (indices.size() != fromCount) {
        reason = "matches0 of " + group + " holds " + std::to_string(indices.size()) + " entries for the " +
                 std::to_string(fromCount) + " keypoints of " + from;
        return false;
    }
    if (scored && scores.size() != indices.size()) {
        reason = "matching_scores0 of " + group + " holds " + std::to_string(scores.size()) + " entries for " +
                 std::to_string(indices.size()) + " matches";
        return false;
    }
    std::vector<char> taken(toCount, 0);
    for (std::size_t i = 0; i < indices.size(); ++i) {
        const std::int64_t index = indices[i];
        if (index == -1) continue;
        if (index < -1 || static_cast<std::uint64_t>(index) >= toCount) {
            reason = "matches0 of " + group + " holds " + std::to_string(index) + ", not -1 nor one of the " +
                     std::to_string(toCount) + " keypoints of " + to;
            return false;
        }
        if (taken[static_cast<std::size_t>(index)]) {
            reason = "matches0 of " + group + " matches keypoint " + std::to_string(index) + " of " + to + " twice";
            return false;
        }
        taken[static_cast<std::size_t>(index)] = 1;
    }
    for (std::size_t i = 0; i < scores.size(); ++i)
        if (!std::isfinite(scores[i])) {
            reason = "matching score " + std::to_string(i) + " of " + group + " is not finite";
            return false;
        }

    if (!reversed) {
        given.matches.assign(indices.begin(), indices.end());
        given.confidence = std::move(scores);
    } else {
        // Inverted: each keypoint of image 0 takes the keypoint of image 1 that lists it.
        given.matches.assign(count0, -1);
        if (scored) given.confidence.assign(count0, 0.0);
        for (std::size_t i = 0; i < indices.size(); ++i) {
            if (indices[i] < 0) continue;
            const std::size_t into = static_cast<std::size_t>(indices[i]);
            given.matches[into] = static_cast<long>(i);
            if (scored) given.confidence[into] = scores[i];
        }
    }
    given.hasMatches = true;
    return true;
}

}  // namespace features
