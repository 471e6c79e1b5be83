// The streams in which the HDF5 reading children send what they read to the parent: a small
// binary format of our own, in host byte order since both ends are one program.
//
// Keypoint stream: "H5KP", version 1, then
//   0, and for image 0 and image 1: u64 N, then N pairs of f64 x, y; or
//   1, u32 length, a one-line reason.
// Match stream: "H5MT", version 1, then
//   0, u32 length, the pair group's path, u8 reversed (1: the group lists image 1's keypoints),
//      u64 M, M i64 indices, u8 scored, and when 1: u64 S, S f64 scores; or
//   1, u32 length, a one-line reason; or
//   2: the file holds no group for the pair.
// Nothing follows. The parent trusts none of it: the parsers check every count against the bytes
// that are there before allocating, and every value against the keypoints.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/features/givenMatches.h"

namespace features {

constexpr char kKeypointStreamMagic[4] = {'H', '5', 'K', 'P'};
constexpr char kMatchStreamMagic[4] = {'H', '5', 'M', 'T'};
constexpr std::uint8_t kStreamVersion = 1;
enum StreamOutcome : std::uint8_t { kStreamRead = 0, kStreamRefused = 1, kStreamNoPair = 2 };
// The longest reason or path text a stream may carry.
constexpr std::size_t kMaxStreamText = 4096;

// The most bytes a valid stream of either kind holds.
std::size_t maxKeypointStreamBytes();
std::size_t maxMatchStreamBytes();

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
void putHeader(StreamOut& out, const char (&magic)[4], StreamOutcome outcome);

// The parent's side. Fill given.keypoints0 and keypoints1, or given.matches, confidence and
// hasMatches (given's keypoints must already be there); false with a one-line reason for a
// malformed stream, a refusal (its reason) or values that do not fit.
bool parseKeypointStream(const std::string& bytes, const std::string& image0, const std::string& image1,
                         GivenMatches& given, std::string& reason);
bool parseMatchStream(const std::string& bytes, const std::string& image0, const std::string& image1,
                      GivenMatches& given, std::string& reason);

}  // namespace features
