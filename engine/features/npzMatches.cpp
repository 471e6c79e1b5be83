// Each array is read, checked and converted before the next is inflated, so that the archive's
// members are never in memory together.
#include "engine/features/npzMatches.h"

#include <cmath>

#include "engine/features/npyArray.h"
#include "engine/features/npzArchive.h"
#include "support/inputFile.h"

namespace features {

namespace {

// The cap applies to the inflated member, so a small archive can't expand one array beyond the
// limit that readNpzMatches also sets for the archive file.
bool readArray(void* archive, const std::string& name, NpyMatrix& array, std::string& problem) {
    return readNpzArray(archive, name, kMaxFeatureFileBytes, parseNpyArray, array, problem);
}

// Builds the "5 keypoints0" part of the messages about lengths and limits.
std::string count(std::size_t n, const std::string& name) { return std::to_string(n) + " " + name; }

// x and y of every row of a float array of two dimensions and at least two columns.
bool readPositions(void* archive, const std::string& name, std::vector<double>& xy, std::string& problem) {
    // On success xy holds x and y of row r at 2r and 2r + 1, so callers get the number of
    // keypoints as size() / 2.
    NpyMatrix array;
    if (!readArray(archive, name, array, problem)) return false;
    if (!array.floats() || array.dimensions != 2 || array.columns < 2) {
        problem = name + " must be float with at least two columns, x and y";
        return false;
    }
    // Tested before the resize below, which bounds that allocation: 2^24 rows of two doubles take
    // 256 MiB.
    if (array.rows > kMaxArchiveKeypoints) {
        problem = "more than " + count(kMaxArchiveKeypoints, name);
        return false;
    }
    xy.resize(2 * array.rows);
    for (std::size_t r = 0; r < array.rows; ++r) {
        // Only columns 0 and 1 are converted and checked, so a further column may hold NaN without
        // the archive being refused.
        array.widenRow(r, 0, 2, &xy[2 * r]);
        if (!std::isfinite(xy[2 * r]) || !std::isfinite(xy[2 * r + 1])) {
            problem = name + " hold a value that is not a finite number";
            return false;
        }
    }
    return true;
}

// A float array of one dimension and `length` finite values.
bool readConfidence(void* archive, const std::string& name, std::size_t length, const std::string& of,
                    std::vector<double>& values, std::string& problem) {
    NpyMatrix array;
    if (!readArray(archive, name, array, problem)) return false;
    if (!array.floats() || array.dimensions != 1) {
        problem = name + " must be float of one dimension";
        return false;
    }
    // `of` names the array that set the length, as in "5 keypoints0 but 4 match_confidence". Equal
    // lengths also keep the row index in the loop below within the array.
    if (array.rows != length) {
        problem = count(length, of) + " but " + count(array.rows, name);
        return false;
    }
    values.resize(length);
    for (std::size_t i = 0; i < length; ++i) {
        array.widenRow(i, 0, 1, &values[i]);
        if (!std::isfinite(values[i])) {
            problem = name + " hold a value that is not a finite number";
            return false;
        }
    }
    return true;
}

// matches: per keypoint of image 0 the index of its keypoint of image 1, or -1; each keypoint of
// image 1 matched once at most, as the measures count matches one to one.
bool readIndices(void* archive, std::size_t length, std::size_t targets, std::vector<long>& matches,
                 std::string& problem) {
    NpyMatrix array;
    if (!readArray(archive, "matches", array, problem)) return false;
    if (array.floats() || array.dimensions != 1) {
        problem = "matches must be integers of one dimension";
        return false;
    }
    if (array.rows != length) {
        problem = count(length, "keypoints0") + " but " + count(array.rows, "matches");
        return false;
    }
    matches.resize(length);
    // The inverse of matches: for each keypoint of image 1 the row that claimed it, or -1 while it
    // is free. It finds duplicates in one pass.
    std::vector<long> matchedBy(targets, -1);
    for (std::size_t i = 0; i < length; ++i) {
        // A reference, so integerAt stores the value straight into the result. When it returns
        // false the value is not used, and the message below leaves the number out.
        long& index = matches[i];
        const bool fits = array.integerAt(i, index);
        if (fits && index == -1) continue;
        // With 3 targets, 0 to 2 pass while 3 and -2 are refused; with none, only -1 is accepted.
        // This must come before the lookup in matchedBy, which the index addresses.
        if (!fits || index < 0 || static_cast<unsigned long>(index) >= targets) {
            problem = "matches[" + std::to_string(i) + "] is " + (fits ? std::to_string(index) + ", " : "") +
                      "neither -1 nor an index into the " + count(targets, "keypoints1");
            return false;
        }
        // Row 0 is a valid claimant, hence >= 0. For matches 2, -1, 2 row 0 stores 0 in
        // matchedBy[2]; row 2 then finds it, and the message names matches[0] and matches[2].
        long& first = matchedBy[static_cast<std::size_t>(index)];
        if (first >= 0) {
            problem = "matches[" + std::to_string(first) + "] and matches[" + std::to_string(i) +
                      "] both match keypoints1[" + std::to_string(index) + "]";
            return false;
        }
        first = static_cast<long>(i);
    }
    return true;
}

// Positions come first because their counts give the length that matches must have and the range
// of its indices. A missing match_confidence leaves the confidences empty, but one that is present
// and malformed fails the whole archive.
bool readSparse(void* archive, GivenMatches& read, std::string& problem) {
    if (!readPositions(archive, "keypoints0", read.keypoints0, problem) ||
        !readPositions(archive, "keypoints1", read.keypoints1, problem))
        return false;
    const std::size_t n = read.keypoints0.size() / 2;
    if (!readIndices(archive, n, read.keypoints1.size() / 2, read.matches, problem)) return false;
    return !npzHoldsArray(archive, "match_confidence") ||
           readConfidence(archive, "match_confidence", n, "keypoints0", read.confidence, problem);
}

// Rows are independent keypoints: one position may be matched in several rows.
bool readDense(void* archive, GivenMatches& read, std::string& problem) {
    if (!readPositions(archive, "mkpts0", read.keypoints0, problem) ||
        !readPositions(archive, "mkpts1", read.keypoints1, problem))
        return false;
    const std::size_t k = read.keypoints0.size() / 2;
    if (read.keypoints1.size() / 2 != k) {
        problem = count(k, "mkpts0") + " but " + count(read.keypoints1.size() / 2, "mkpts1");
        return false;
    }
    // Writes the row pairing out as the identity, so that both layouts give their matches in the
    // same form: an index into keypoints1 per entry of keypoints0.
    read.matches.resize(k);
    for (std::size_t i = 0; i < k; ++i) read.matches[i] = static_cast<long>(i);
    return !npzHoldsArray(archive, "mconf") || readConfidence(archive, "mconf", k, "mkpts0", read.confidence, problem);
}

}  // namespace

// The helpers give bare reasons in `why`; the prefix with the path is added in one place at the
// end, and `problem` is left untouched on success.
bool readNpzMatches(const std::string& path, GivenMatches& read, std::string& problem) {
    read = GivenMatches();
    ZipArchive archive;
    std::string why;
    bool done = openNpzArchive(path, kMaxFeatureFileBytes, archive, why);
    if (done) {
        void* zip = archive.get();
        // One array of a layout is enough to choose it, so an archive with keypoints0 alone goes
        // to readSparse and is refused there for the array it lacks. The optional confidences take
        // no part in the choice.
        const bool sparse =
            npzHoldsArray(zip, "keypoints0") || npzHoldsArray(zip, "keypoints1") || npzHoldsArray(zip, "matches");
        const bool dense = npzHoldsArray(zip, "mkpts0") || npzHoldsArray(zip, "mkpts1");
        if (sparse == dense) {
            why = sparse ? "it holds both a sparse matcher's arrays (keypoints0, keypoints1, matches) and a dense "
                           "matcher's (mkpts0, mkpts1)"
                         : "it holds neither a sparse matcher's arrays (keypoints0, keypoints1, matches) nor a "
                           "dense matcher's (mkpts0, mkpts1)";
            done = false;
        } else {
            done = sparse ? readSparse(zip, read, why) : readDense(zip, read, why);
        }
    }
    if (!done) {
        // The readers fill `read` as they go, so a late failure, say in the confidences, would
        // otherwise leave positions and matches behind.
        read = GivenMatches();
        problem = "couldn't load match archive " + path + ": " + why;
        return false;
    }
    // Set only once everything has been accepted; it stays true when every index is -1.
    read.hasMatches = true;
    return true;
}

}  // namespace features
