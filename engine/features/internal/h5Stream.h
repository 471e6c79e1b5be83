// The stream in which the HDF5 reading child sends what it read to the parent: a small binary
// format of our own, in host byte order since both ends are one program.
//
// "H5BT", version 1, then frames, each a u64 length and that many bytes, the first its kind:
//   0, a pair read: for image 0 and image 1 u64 N, N pairs of f64 x, y; then u8 matched, and
//      when 1: u32 length, the pair group's path, u8 reversed (1: the group lists image 1's
//         keypoints), u64 M, M i64 indices, u8 scored, and when 1: u64 S, S f64 scores;
//      when 0: u64 D, u8 width (4 or 8), then image 0's N x D and image 1's floats of that
//         width, a row per keypoint;
//   1, a pair refused: u8 file, u32 length, a one-line reason;
//   2, a file refused: u8 file, u32 length, a one-line reason; nothing follows;
//   3, u8 file: the file the child reads from now on, to blame should it crash there.
// One frame of kind 0 or 1 per requested pair, in order, unless a file is refused; file is 0 for
// the features file, 1 for the matches file. The parent trusts none of it: every count is checked
// against the bytes that are there before anything is allocated, and every value against the
// keypoints.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/features/givenMatches.h"
#include "engine/features/h5Matches.h"

namespace features {

constexpr char kBatchStreamMagic[4] = {'H', '5', 'B', 'T'};
constexpr std::uint8_t kStreamVersion = 1;
enum FrameKind : std::uint8_t { kPairRead = 0, kPairRefused = 1, kFileRefused = 2, kNowReading = 3 };
enum H5File : std::uint8_t { kFeaturesFile = 0, kMatchesFile = 1 };
// The longest reason or path text a stream may carry.
constexpr std::size_t kMaxStreamText = 4096;

// The child's side: appends to the pipe, remembering the first failed write.
struct StreamOut {
    int fd;
    bool ok = true;
};
void putBytes(StreamOut& out, const void* data, std::size_t size);
void putU8(StreamOut& out, std::uint8_t value);
void putU32(StreamOut& out, std::uint32_t value);
void putU64(StreamOut& out, std::uint64_t value);
void putText(StreamOut& out, const std::string& text);  // u32 length, bytes (cut at kMaxStreamText)
std::size_t textBytes(const std::string& text);         // what putText writes
void putStreamStart(StreamOut& out);
// A frame of kind 1 or 2, and one of kind 3.
void putRefusal(StreamOut& out, FrameKind kind, H5File file, const std::string& reason);
void putNowReading(StreamOut& out, H5File file);

// One pair as the stream gave it: its record when read, else the file at fault and why.
struct H5PairResult {
    GivenMatches given;
    bool read = false;
    H5File blamed = kFeaturesFile;
    std::string reason;
};

// The parent's side, fed the stream piece by piece as it arrives.
class BatchStreamParser {
public:
    // mostBytes bounds the whole stream.
    BatchStreamParser(const std::vector<H5PairRequest>& pairs, std::size_t mostBytes);
    // False when the stream is malformed, too long or refuses a file: then reason() says why in
    // one line and blamed() names the file.
    bool feed(const char* data, std::size_t size);
    // At the stream's end: false unless every pair came.
    bool finish();
    const std::string& reason() const { return reason_; }
    // The file the child read last: to blame for a refusal, a crash or a time-out.
    H5File blamed() const { return reading_; }
    std::vector<H5PairResult>& results() { return results_; }

private:
    bool takeFrame();
    bool fail(const std::string& reason);
    bool tooLarge();

    const std::vector<H5PairRequest>& pairs_;
    std::size_t mostBytes_, received_ = 0;
    std::vector<H5PairResult> results_;
    std::string pending_;     // the part of the start, a length or a frame received so far
    std::size_t wanted_ = 5;  // the bytes pending_ must reach
    bool started_ = false, inFrame_ = false, failed_ = false;
    H5File reading_ = kFeaturesFile;
    std::string reason_;
};

}  // namespace features
