// Counts are checked against the bytes left before anything is allocated for them, so that a
// stream never makes the parent allocate more than it has received.
#include "engine/features/internal/h5Stream.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "support/childReader.h"

namespace features {

namespace {

// A cursor over bytes it does not own, which must outlive it. `at` never passes the end, so left()
// cannot wrap round.
struct StreamIn {
    const std::string& bytes;
    std::size_t at = 0;
    std::size_t left() const { return bytes.size() - at; }
};

// Copies with memcpy because values in the stream are not aligned. When too little is left it
// returns false and changes neither the target nor the position.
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
    // Dividing what is left avoids the overflow that multiplying an unchecked count could cause:
    // with 100 bytes left and a width of 16, a count of 6 passes and 7 fails.
    if (!takeValue(in, value) || value > most || value > in.left() / width) return false;
    count = static_cast<std::size_t>(value);
    return true;
}

template <class T>
bool takeArray(StreamIn& in, std::size_t count, std::vector<T>& values) {
    // Checked before the resize, whatever the caller has checked already, so that a false count
    // allocates nothing.
    if (in.left() / sizeof(T) < count) return false;
    values.resize(count);
    return count == 0 || take(in, values.data(), count * sizeof(T));
}

// One line of printable text, as the child wrote it.
bool takeText(StreamIn& in, std::string& text) {
    std::uint32_t length;
    // An empty text counts as malformed, so whoever writes a reason or a group name must not leave
    // it empty.
    if (!takeValue(in, length) || length == 0 || length > kMaxStreamText || length > in.left()) return false;
    text.assign(in.bytes, in.at, length);
    in.at += length;
    // The unsigned type matters: bytes from 0x80 up, as in UTF-8 names, pass here but would be
    // negative, and so refused, as signed characters.
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f) return false;
    return true;
}

bool takeFile(StreamIn& in, H5File& file) {
    std::uint8_t value;
    // The range is checked before the cast, which relies on kMatchesFile being the largest value
    // of H5File.
    if (!takeValue(in, value) || value > kMatchesFile) return false;
    file = static_cast<H5File>(value);
    return true;
}

// The pair's fault, in the file that holds it; a well-formed frame all the same.
bool pairFault(H5PairResult& result, H5File file, const std::string& reason) {
    // Leaves result.read as it is. Returning true says that parsing may go on; the fault concerns
    // this pair and not the stream.
    result.blamed = file;
    result.reason = reason;
    return true;
}

bool takeKeypoints(StreamIn& in, std::vector<double>& keypoints) {
    std::size_t count;
    // The count is of keypoints, 16 bytes each, so twice as many doubles follow.
    return takeCount(in, 2 * sizeof(double), kMaxGivenKeypoints, count) && takeArray(in, 2 * count, keypoints);
}

std::string notFinite(const std::vector<double>& keypoints, const std::string& image) {
    for (std::size_t i = 0; i < keypoints.size(); ++i)
        if (!std::isfinite(keypoints[i]))
            return "keypoint " + std::to_string(i / 2) + " of " + image + " is not finite";
    return "";
}

template <class T>
bool takeRows(StreamIn& in, std::size_t rows, std::size_t length, std::vector<double>& values) {
    // length must not be zero, which takeDescriptors ensures. The first test keeps rows * length
    // from overflowing in the second, and the second makes sure that the reads in the loop cannot
    // run short.
    if (rows > kMaxDescriptorValues / length || in.left() / sizeof(T) < rows * length) return false;
    values.resize(rows * length);
    for (double& value : values) {
        T read;
        takeValue(in, read);
        value = static_cast<double>(read);
    }
    return true;
}

// The matches part of a pair read: false when malformed; a fault goes into result.
bool takeMatches(StreamIn& in, const H5PairRequest& pair, H5PairResult& result) {
    GivenMatches& given = result.given;
    std::string group;
    std::uint8_t reversed, scored;
    std::size_t count;
    std::vector<std::int64_t> indices;
    std::vector<double> scores;
    // The operands run in the order in which putPair writes the fields, and each reads on from
    // where the one before stopped, so they cannot be reordered.
    if (!takeText(in, group) || !takeValue(in, reversed) || reversed > 1 ||
        !takeCount(in, sizeof(std::int64_t), kMaxGivenKeypoints, count) || !takeArray(in, count, indices) ||
        !takeValue(in, scored) || scored > 1)
        return false;
    if (scored && (!takeCount(in, sizeof(double), kMaxGivenKeypoints, count) || !takeArray(in, count, scores)))
        return false;
    // Bytes left over mean that the two sides disagree about the layout, so the frame is malformed
    // even if all fields so far looked right.
    if (in.left() != 0) return false;

    // The group lists the keypoints of `from` and matches them into those of `to`.
    const std::size_t count0 = given.keypoints0.size() / 2, count1 = given.keypoints1.size() / 2;
    const std::size_t fromCount = reversed ? count1 : count0, toCount = reversed ? count0 : count1;
    const std::string& from = reversed ? pair.image1 : pair.image0;
    const std::string& to = reversed ? pair.image0 : pair.image1;
    if (indices.size() != fromCount)
        return pairFault(result, kMatchesFile,
                         "matches0 of " + group + " holds " + std::to_string(indices.size()) + " entries for the " +
                             std::to_string(fromCount) + " keypoints of " + from);
    if (scored && scores.size() != indices.size())
        return pairFault(result, kMatchesFile,
                         "matching_scores0 of " + group + " holds " + std::to_string(scores.size()) + " entries for " +
                             std::to_string(indices.size()) + " matches");
    // Each keypoint of `to` may be matched once at most. The inversion below depends on it, since
    // a second match would overwrite the first.
    std::vector<char> taken(toCount, 0);
    for (std::size_t i = 0; i < indices.size(); ++i) {
        const std::int64_t index = indices[i];
        if (index == -1) continue;
        // The negative values are ruled out before the cast to unsigned. With 3 keypoints, -1, 0,
        // 1 and 2 are allowed.
        if (index < -1 || static_cast<std::uint64_t>(index) >= toCount)
            return pairFault(result, kMatchesFile,
                             "matches0 of " + group + " holds " + std::to_string(index) + ", not -1 nor one of the " +
                                 std::to_string(toCount) + " keypoints of " + to);
        if (taken[static_cast<std::size_t>(index)])
            return pairFault(
                result, kMatchesFile,
                "matches0 of " + group + " matches keypoint " + std::to_string(index) + " of " + to + " twice");
        taken[static_cast<std::size_t>(index)] = 1;
    }
    for (std::size_t i = 0; i < scores.size(); ++i)
        if (!std::isfinite(scores[i]))
            return pairFault(result, kMatchesFile,
                             "matching score " + std::to_string(i) + " of " + group + " is not finite");

    if (!reversed) {
        given.matches.assign(indices.begin(), indices.end());
        given.confidence = std::move(scores);
    } else {
        // Inverted: each keypoint of image 0 takes the keypoint of image 1 that lists it.
        given.matches.assign(count0, -1);
        // For 3 keypoints in image 0 and reversed indices 2, 0 the result is 1, -1, 0. Scores 0.9
        // and 0.4 become 0.4, 0 and 0.9, so an unmatched keypoint has confidence 0.
        if (scored) given.confidence.assign(count0, 0.0);
        for (std::size_t i = 0; i < indices.size(); ++i) {
            if (indices[i] < 0) continue;
            const std::size_t into = static_cast<std::size_t>(indices[i]);
            given.matches[into] = static_cast<long>(i);
            if (scored) given.confidence[into] = scores[i];
        }
    }
    given.hasMatches = true;
    // Set at the very end, so the faults returned above leave the pair marked as not read.
    result.read = true;
    return true;
}

// The descriptors part of a pair read: false when malformed; a fault goes into result.
bool takeDescriptors(StreamIn& in, const H5PairRequest& pair, H5PairResult& result) {
    GivenMatches& given = result.given;
    std::uint64_t length;
    std::uint8_t width;
    // The length is checked while still 64 bits wide, and being at least 1 it can be divided by
    // below.
    if (!takeValue(in, length) || length == 0 || length > kMaxDescriptorLength || !takeValue(in, width) ||
        (width != 4 && width != 8))
        return false;
    const std::size_t d = static_cast<std::size_t>(length);
    // The row counts come from the keypoints, which must therefore have been taken from the frame
    // already.
    const std::size_t rows0 = given.keypoints0.size() / 2, rows1 = given.keypoints1.size() / 2;
    const bool wellFormed =
        width == 4
            ? takeRows<float>(in, rows0, d, given.descriptors0) && takeRows<float>(in, rows1, d, given.descriptors1)
            : takeRows<double>(in, rows0, d, given.descriptors0) && takeRows<double>(in, rows1, d, given.descriptors1);
    if (!wellFormed || in.left() != 0) return false;
    // Pairs of pointers, so the values are not copied. With a length of 128, value 300 belongs to
    // descriptor 2.
    for (const auto& side :
         {std::make_pair(&given.descriptors0, &pair.image0), std::make_pair(&given.descriptors1, &pair.image1)})
        for (std::size_t i = 0; i < side.first->size(); ++i)
            if (!std::isfinite((*side.first)[i]))
                return pairFault(result, kFeaturesFile,
                                 "descriptor " + std::to_string(i / d) + " of " + *side.second + " is not finite");
    given.descriptorLength = d;
    result.read = true;
    return true;
}

// A frame of kind 0 or 1: false when malformed.
bool takePair(StreamIn& in, std::uint8_t kind, const H5PairRequest& pair, H5PairResult& result) {
    if (kind == kPairRefused) {
        H5File file;
        return takeFile(in, file) && takeText(in, result.reason) && in.left() == 0 &&
               pairFault(result, file, result.reason);
    }
    GivenMatches& given = result.given;
    std::uint8_t matched;
    if (!takeKeypoints(in, given.keypoints0) || !takeKeypoints(in, given.keypoints1) || !takeValue(in, matched) ||
        matched > 1)
        return false;
    // The rest must be well formed before keypoints that are not finite are blamed.
    const bool wellFormed = matched ? takeMatches(in, pair, result) : takeDescriptors(in, pair, result);
    if (!wellFormed) return false;
    // A keypoint that is not finite replaces any fault found in the matches or descriptors, so the
    // features file is blamed first, in the same order as in the child.
    for (const auto& side :
         {std::make_pair(&given.keypoints0, &pair.image0), std::make_pair(&given.keypoints1, &pair.image1)}) {
        const std::string fault = notFinite(*side.first, *side.second);
        if (!fault.empty()) {
            result.read = false;
            pairFault(result, kFeaturesFile, fault);
            break;
        }
    }
    // A faulty pair keeps its reason but none of its data, so half-filled arrays cannot be
    // mistaken for a result.
    if (!result.read) result.given = GivenMatches();
    return true;
}

// Whole multiples of 2^30 are shown in GiB, so 2147483648 gives "2 GiB" and 1000 gives "1000
// bytes".
std::string sizeText(std::size_t bytes) {
    const std::size_t gib = std::size_t(1) << 30;
    return bytes % gib == 0 ? std::to_string(bytes / gib) + " GiB" : std::to_string(bytes) + " bytes";
}

}  // namespace

void putBytes(StreamOut& out, const void* data, std::size_t size) {
    // After one failed write ok stays false and later calls do nothing, so callers can write a
    // whole frame and check once.
    if (out.ok && size > 0) out.ok = writeAll(out.fd, data, size);
}
// Numbers are sent as they lie in memory, so both ends of the stream must have the same byte
// order.
void putU8(StreamOut& out, std::uint8_t value) { putBytes(out, &value, sizeof value); }
void putU32(StreamOut& out, std::uint32_t value) { putBytes(out, &value, sizeof value); }
void putU64(StreamOut& out, std::uint64_t value) { putBytes(out, &value, sizeof value); }

// Must cut the text exactly as putText does, because frame lengths are computed from it before the
// text is written.
std::size_t textBytes(const std::string& text) {
    return sizeof(std::uint32_t) + (text.size() < kMaxStreamText ? text.size() : kMaxStreamText);
}

void putText(StreamOut& out, const std::string& text) {
    const std::size_t length = text.size() < kMaxStreamText ? text.size() : kMaxStreamText;
    putU32(out, static_cast<std::uint32_t>(length));
    putBytes(out, text.data(), length);
}

void putStreamStart(StreamOut& out) {
    putBytes(out, kBatchStreamMagic, 4);
    putU8(out, kStreamVersion);
}

void putRefusal(StreamOut& out, FrameKind kind, H5File file, const std::string& reason) {
    // The 2 stands for the kind and file bytes ahead of the text.
    putU64(out, 2 + textBytes(reason));
    putU8(out, kind);
    putU8(out, file);
    putText(out, reason);
}

void putNowReading(StreamOut& out, H5File file) {
    putU64(out, 2);
    putU8(out, kNowReading);
    putU8(out, file);
}

BatchStreamParser::BatchStreamParser(const std::vector<H5PairRequest>& pairs, std::size_t mostBytes)
    : pairs_(pairs), mostBytes_(mostBytes) {
    results_.reserve(pairs.size());
}

// Final: later calls of feed and finish return false at once, and results already parsed are
// dropped. It returns false so that callers can return its result directly.
bool BatchStreamParser::fail(const std::string& reason) {
    failed_ = true;
    reason_ = reason;
    results_.clear();
    return false;
}

bool BatchStreamParser::tooLarge() {
    return fail("the keypoints, matches and descriptors of these " + std::to_string(pairs_.size()) +
                " pairs come to more than " + sizeText(mostBytes_) + ", more than are read at once");
}

// Takes chunks cut at any point and collects them in pending_ until wanted_ bytes are there. These
// are by turns the stream start, a frame's length, and the frame itself, told apart by started_
// and inFrame_.
bool BatchStreamParser::feed(const char* data, std::size_t size) {
    if (failed_) return false;
    // received_ never exceeds mostBytes_, so the subtraction cannot wrap.
    if (size > mostBytes_ - received_) return tooLarge();
    received_ += size;
    while (size > 0) {
        const std::size_t step = std::min(size, wanted_ - pending_.size());
        pending_.append(data, step);
        data += step;
        size -= step;
        if (pending_.size() < wanted_) break;
        if (!started_) {
            if (std::memcmp(pending_.data(), kBatchStreamMagic, 4) != 0 || pending_[4] != char(kStreamVersion))
                return fail("its reader sent a malformed result");
            started_ = true;
        } else if (!inFrame_) {
            std::uint64_t length;
            std::memcpy(&length, pending_.data(), sizeof length);
            // Within what the stream may still bring, so that the frame's room is bounded.
            if (length == 0) return fail("its reader sent a malformed result");
            // received_ already includes the whole chunk, so the unread part is taken off again.
            // With a limit of 1000, 80 bytes received and 30 of them unread, a frame may have up
            // to 950 bytes.
            if (length > mostBytes_ - (received_ - size)) return tooLarge();
            inFrame_ = true;
            pending_.clear();
            wanted_ = static_cast<std::size_t>(length);
            // Skips the reset below, which would make the parser expect another length instead of
            // the frame.
            continue;
        } else if (!takeFrame()) {
            return false;
        }
        inFrame_ = false;
        // A large frame's room goes back at once rather than staying for the small ones.
        if (pending_.capacity() > (std::size_t(1) << 20)) std::string().swap(pending_);
        pending_.clear();
        wanted_ = sizeof(std::uint64_t);
    }
    return true;
}

bool BatchStreamParser::takeFrame() {
    StreamIn in{pending_};
    std::uint8_t kind = 0xff;
    if (!takeValue(in, kind)) return fail("its reader sent a malformed result");
    if (kind == kNowReading) {
        H5File file;
        if (!takeFile(in, file) || in.left() != 0) return fail("its reader sent a malformed result");
        reading_ = file;
        return true;
    }
    // Unlike a refused pair, a refused file fails the whole batch, and reading_ is set to the file
    // at fault.
    if (kind == kFileRefused) {
        H5File file;
        std::string reason;
        if (!takeFile(in, file) || !takeText(in, reason) || in.left() != 0)
            return fail("its reader sent a malformed result");
        reading_ = file;
        return fail(reason);
    }
    // Also refuses a result beyond the last pair, which would index past the end of pairs_ below.
    if ((kind != kPairRead && kind != kPairRefused) || results_.size() == pairs_.size())
        return fail("its reader sent a malformed result");
    // Results carry no name of their pair: the first goes to the first pair, and so on, which is
    // why the sender must keep the order.
    results_.emplace_back();
    if (!takePair(in, kind, pairs_[results_.size() - 1], results_.back()))
        return fail("its reader sent a malformed result");
    return true;
}

bool BatchStreamParser::finish() {
    if (failed_) return false;
    // To be called when the stream has ended. inFrame_ catches an end right after a frame's
    // length, when pending_ is empty, and the count catches a child that stopped cleanly between
    // two pairs.
    if (!started_ || inFrame_ || !pending_.empty() || results_.size() != pairs_.size())
        return fail("its reader sent a malformed result");
    return true;
}

}  // namespace features
