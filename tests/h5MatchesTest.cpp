// readH5Matches on files made here with h5py: both group layouts and orders, every refusal the
// format's reader promises, damaged files, and reading from threads.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "engine/features/h5Matches.h"
#include "engine/features/internal/h5Stream.h"
#include "testUtil.h"

using namespace features;

namespace {

// Each file: a Python statement list run with `f` open for writing and numpy as np.
const char* kMakeFiles = R"PY(
import sys, h5py, numpy as np
folder = sys.argv[1]
def make(name, body):
    with h5py.File(folder + '/' + name, 'w') as f:
        body(f)
def features(f):
    g = f.create_group('graf/img1.ppm')
    g['keypoints'] = np.array([[1.5, 2], [3, 4], [5, 6.25]], np.float32)
    # Descriptors are stored D x N: a row per keypoint here, a column in the file.
    g['descriptors'] = np.array([[0.5, -1, 2, 3.25], [0, 0, 0, 0], [0.1, 1e-3, -1e30, 7]], np.float32).T
    g['scores'] = np.ones(3, np.float32)
    f['graf/img3.ppm/keypoints'] = np.array([[0, 0], [10, 20], [30.125, 40], [1e6, -7]], np.float64)
    f['graf/img3.ppm/descriptors'] = np.array([[1/3, 1e-300, -2.5, 7], [0.1, 0, 0, 1], [2, 3, 4, 5],
                                               [-1e300, 1, 1, 1]], np.float64).T
    f['boat/img1.ppm/keypoints'] = np.array([[8, 9]], np.float16)
    f['boat/img1.ppm/descriptors'] = np.array([[0.5, -2, 65504, 2**-24]], np.float16).T
    f['empty/img1.ppm/keypoints'] = np.zeros((0, 2), np.float32)
    f['empty/img1.ppm/descriptors'] = np.zeros((4, 0), np.uint8)
    f['bytes/img1.ppm/keypoints'] = np.array([[1, 1], [2, 2]], np.float32)
    f['bytes/img1.ppm/descriptors'] = np.array([[0, 255, 7, 128], [1, 2, 3, 4]], np.uint8).T
    def described(name, descriptors, keypoints=1):
        f['bad/%s.ppm/keypoints' % name] = np.ones((keypoints, 2), np.float32)
        if descriptors is not None: f['bad/%s.ppm/descriptors' % name] = descriptors
    described('noDescriptors', None)
    described('wideDescriptors', np.zeros((4, 5), np.float32), 3)
    described('flatDescriptors', np.zeros(4, np.float32))
    described('signedDescriptors', np.zeros((4, 1), np.int8))
    described('longDescriptors', np.zeros((4097, 1), np.float32))
    described('fiveDescriptors', np.zeros((5, 1), np.float32))
    described('nanDescriptors', np.array([[1], [np.inf], [0], [0]], np.float32))
    described('manyDescriptors', None, 32769)
    f.create_dataset('bad/manyDescriptors.ppm/descriptors', shape=(4096, 32769), dtype='u1', chunks=(64, 64))
    f['bad/columns.ppm/keypoints'] = np.zeros((3, 3), np.float32)
    f['bad/integers.ppm/keypoints'] = np.zeros((3, 2), np.int32)
    f['bad/nan.ppm/keypoints'] = np.array([[1, 2], [np.nan, 3]], np.float32)
    f.create_dataset('bad/unwritten.ppm/keypoints', shape=(1000000, 2), dtype='f8')
    f.create_dataset('bad/beyond.ppm/keypoints', shape=(2**26 + 1, 2), dtype='f4', chunks=(1024, 2))
    f['bad/soft.ppm'] = h5py.SoftLink('/graf/img1.ppm')
    f['bad/external.ppm'] = h5py.ExternalLink('other.h5', '/graf/img1.ppm')
    f.create_group('bad/outside.ppm').create_dataset('keypoints', shape=(3, 2), dtype='f4',
                                                     external=[(folder + '/raw', 0, 24)])
make('features.h5', features)
open(folder + '/raw', 'wb').write(bytes(24))
def nested(f):
    g = f.create_group('graf-img1.ppm/graf-img3.ppm')
    g['matches0'] = np.array([2, -1, 0], np.int32)
    g['matching_scores0'] = np.array([0.5, 0, 0.25], np.float16)
    f['boat-img1.ppm/graf-img3.ppm/matches0'] = np.array([-1], np.int16)
    f['bad-wideDescriptors.ppm/graf-img1.ppm/matches0'] = np.array([-1, -1, -1], np.int8)
make('nested.h5', nested)
def joined(f):
    g = f.create_group('graf-img3.ppm_graf-img1.ppm')
    g['matches0'] = np.array([-1, 2, 0, -1], np.int64)
    g['matching_scores0'] = np.array([0, 0.75, 0.125, 0], np.float32)
    f['graf-img1.ppm_boat-img1.ppm/matches0'] = np.array([0, -1, -1], np.int8)
make('joined.h5', joined)
def bad(name, matches, scores=None, dtype=np.int32):
    def body(f):
        g = f.create_group('graf-img1.ppm/graf-img3.ppm')
        if matches is not None: g['matches0'] = np.array(matches, dtype)
        if scores is not None: g['matching_scores0'] = np.array(scores, np.float32)
    make(name, body)
bad('beyond.h5', [4, -1, 0])
bad('below.h5', [-2, -1, 0])
bad('twice.h5', [1, 1, -1])
bad('short.h5', [1, 2])
bad('scoresShort.h5', [1, 2, 3], [0.5])
bad('scoresInf.h5', [1, 2, 3], [0.5, np.inf, 1])
bad('floats.h5', [1, 2, 3], None, np.float32)
bad('noMatches.h5', None, [1, 2, 3])
)PY";

// The files are built once per suite and shared by its tests, which add files of their own to the
// same folder. New tests must therefore not reuse a name that the script or another test relies on
// being absent, such as missing.h5.
class H5Matches : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Debian's interpreter, which Debian's h5py belongs to, rather than one earlier on the PATH.
        const std::string python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
        // Probes for h5py before anything is created. On failure folder_ stays null, which is what
        // SetUp reads as a reason to skip.
        if (std::system((python + " -c 'import h5py' >/dev/null 2>&1").c_str()) != 0) return;
        folder_ = new testutil::TempDir;
        testutil::writeFile(folder_->file("make.py"), kMakeFiles);
        // An exception in the script ends Python with a non-zero status, so made_ is true only if
        // the script ran to its end.
        made_ = std::system((python + " " + folder_->file("make.py") + " " + folder_->path()).c_str()) == 0;
    }
    static void TearDownTestSuite() {
        // Also runs when the suite was skipped; deleting a null pointer does nothing.
        delete folder_;
        folder_ = nullptr;
    }
    void SetUp() override {
        // A missing h5py skips the test, but a script that failed with h5py present fails it, so a
        // broken generator isn't mistaken for a missing package.
        if (!folder_) GTEST_SKIP() << "python3's h5py is not installed";
        ASSERT_TRUE(made_);
    }
    static std::string file(const std::string& name) { return folder_->file(name); }

    // Static because gtest makes a new fixture object for each test, while the folder has to
    // outlive them all.
    static testutil::TempDir* folder_;
    static bool made_;
};
testutil::TempDir* H5Matches::folder_ = nullptr;
bool H5Matches::made_ = false;

// A pair may be stored under either order of its images, and the result must follow the order
// asked for. In nested.h5 img1 holds {2, -1, 0}: keypoint 0 goes to 2 and keypoint 2 to 0. Asked
// as (img3, img1) that turns into {2, -1, 0, -1}, one entry for each of img3's four keypoints, and
// the scores move along: 0.25 belonged to img1's keypoint 2, so it lands on img3's keypoint 0.
TEST_F(H5Matches, ReadsBothLayoutsInBothOrders) {
    const std::vector<double> graf1 = {1.5, 2, 3, 4, 5, 6.25}, graf3 = {0, 0, 10, 20, 30.125, 40, 1e6, -7};
    // An expected hasMatches of false still goes with a successful read: a pair absent from the
    // matches file, a matches file that doesn't exist and an empty path all lead to descriptors
    // instead.
    const struct {
        std::string matches, image0, image1;
        std::vector<long> expected;
        std::vector<double> confidence;
        bool hasMatches;
    } cases[] = {
        {"nested.h5", "graf/img1.ppm", "graf/img3.ppm", {2, -1, 0}, {0.5, 0, 0.25}, true},
        // Found as (img3, img1): inverted, the unmatched keypoint of image 0 with confidence 0.
        {"nested.h5", "graf/img3.ppm", "graf/img1.ppm", {2, -1, 0, -1}, {0.25, 0, 0.5, 0}, true},
        {"joined.h5", "graf/img1.ppm", "graf/img3.ppm", {2, -1, 1}, {0.125, 0, 0.75}, true},
        {"joined.h5", "graf/img3.ppm", "graf/img1.ppm", {-1, 2, 0, -1}, {0, 0.75, 0.125, 0}, true},
        {"joined.h5", "graf/img1.ppm", "boat/img1.ppm", {0, -1, -1}, {}, true},  // no scores
        {"nested.h5", "graf/img1.ppm", "boat/img1.ppm", {}, {}, false},          // not in the file
        {"missing.h5", "graf/img1.ppm", "graf/img3.ppm", {}, {}, false},
        {"", "graf/img1.ppm", "graf/img3.ppm", {}, {}, false},
    };
    for (const auto& c : cases) {
        const std::string where = c.matches + " " + c.image0 + " " + c.image1;
        GivenMatches given;
        std::string problem;
        // The empty path is passed on as it is, since file("") would name something inside the
        // folder rather than say that there is no matches file.
        ASSERT_TRUE(readH5Matches(file("features.h5"), c.matches.empty() ? "" : file(c.matches), c.image0, c.image1,
                                  given, problem))
            << where << ": " << problem;
        EXPECT_EQ(given.keypoints0, c.image0 == "graf/img1.ppm" ? graf1 : graf3) << where;
        if (c.image1 == "boat/img1.ppm")
            EXPECT_EQ(given.keypoints1, (std::vector<double>{8, 9})) << where;
        else
            EXPECT_EQ(given.keypoints1, c.image1 == "graf/img1.ppm" ? graf1 : graf3) << where;
        EXPECT_EQ(given.hasMatches, c.hasMatches) << where;
        EXPECT_EQ(given.matches, c.expected) << where;
        EXPECT_EQ(given.confidence, c.confidence) << where;
        // Descriptors and matches exclude each other in a record: the length is 0 and the lists
        // are empty once matches were found, and 4 values per keypoint otherwise.
        EXPECT_EQ(given.descriptorLength, c.hasMatches ? 0u : 4u) << where;
        EXPECT_EQ(given.descriptors0.empty(), c.hasMatches) << where;
    }
    GivenMatches given;
    std::string problem;
    // An image without keypoints is a valid input, not a refusal. Its 4 x 0 descriptor array still
    // agrees with the other image's length of 4.
    ASSERT_TRUE(readH5Matches(file("features.h5"), "", "empty/img1.ppm", "boat/img1.ppm", given, problem));
    EXPECT_TRUE(given.keypoints0.empty());
}

// Without matches for the pair both images' descriptors come as rows, each value as the file
// holds it: float16, float32 and bytes through float, float64 whole.
TEST_F(H5Matches, ReadsDescriptorsExactlyWhereMatchesAreMissing) {
    // The file holds these as float32, so the expected values are rounded to float first:
    // double(0.1f) differs from 0.1, and the comparison below is exact. The list runs keypoint by
    // keypoint, although the file stores a column per keypoint.
    const std::vector<double> graf1 = {0.5, -1, 2, 3.25, 0, 0, 0, 0, double(0.1f), double(1e-3f), double(-1e30f), 7};
    // Written as float64, so these must survive unrounded. 1e-300 and -1e300 lie outside float's
    // range and would become 0 and infinity if the values passed through float on the way.
    const std::vector<double> graf3 = {1.0 / 3, 1e-300, -2.5, 7, 0.1, 0, 0, 1, 2, 3, 4, 5, -1e300, 1, 1, 1};
    // 65504 is the largest finite float16 and 2 to the power -24 its smallest positive subnormal,
    // so both ends of the half-precision range are covered. In bytes1 the 255 and 128 would come
    // out negative if the bytes were read as signed.
    const std::vector<double> boat1 = {0.5, -2, 65504, 1.0 / (1 << 24)}, bytes1 = {0, 255, 7, 128, 1, 2, 3, 4};
    const struct {
        std::string matches, image0, image1;
        std::vector<double> descriptors0, descriptors1;
    } cases[] = {
        {"", "graf/img1.ppm", "graf/img3.ppm", graf1, graf3},           // float32 beside float64
        {"nested.h5", "graf/img1.ppm", "boat/img1.ppm", graf1, boat1},  // a pair the file lacks
        {"missing.h5", "boat/img1.ppm", "bytes/img1.ppm", boat1, bytes1},
        {"", "empty/img1.ppm", "bytes/img1.ppm", {}, bytes1},
    };
    for (const auto& c : cases) {
        const std::string where = c.matches + " " + c.image0 + " " + c.image1;
        GivenMatches given;
        std::string problem;
        // The pair of float32 and float64 arrays shows that the two images needn't share a stored
        // type, only the descriptor length.
        ASSERT_TRUE(readH5Matches(file("features.h5"), c.matches.empty() ? "" : file(c.matches), c.image0, c.image1,
                                  given, problem))
            << where << ": " << problem;
        EXPECT_FALSE(given.hasMatches) << where;
        EXPECT_EQ(given.descriptorLength, 4u) << where;
        EXPECT_EQ(given.descriptors0, c.descriptors0) << where;
        EXPECT_EQ(given.descriptors1, c.descriptors1) << where;
    }
}

// Each case expects a refusal with a particular text, and the loop below also checks which of the
// two files is blamed and that nothing is left in the record.
TEST_F(H5Matches, RefusesInOneLineNamingTheFile) {
    testutil::writeFile(file("text.h5"), "keypoints\n");
    // Opening a pipe for reading normally blocks until a writer appears, and none does here, so
    // the reader has to turn it down by its kind and not by trying to read it.
    ASSERT_EQ(mkfifo(file("pipe.h5").c_str(), 0600), 0);
    const std::string features = file("features.h5");
    // Nothing creates this file. As the features file it is refused, whereas the tests above
    // accept the same path as the matches file.
    const std::string none = file("missing.h5");
    // The size cases sit just past their limits. 2**26 + 1 is 67108865 rows against 67108864, and
    // 4096 values for 32769 keypoints make 134221824 against 134217728, which 32768 keypoints
    // would meet exactly. The script creates these datasets by shape without writing data, so the
    // refusal must come from the declared size. In beyond.h5 the 4 is the first index past img3's
    // keypoints 0 to 3.
    const struct {
        std::string features, matches, image0, image1, message;
    } cases[] = {
        {none, "", "graf/img1.ppm", "graf/img3.ppm", none + ": couldn't open it"},
        {folder_->path(), "", "graf/img1.ppm", "graf/img3.ppm", folder_->path() + ": not a regular file"},
        {file("pipe.h5"), "", "graf/img1.ppm", "graf/img3.ppm", file("pipe.h5") + ": not a regular file"},
        {file("text.h5"), "", "graf/img1.ppm", "graf/img3.ppm", file("text.h5") + ": not an HDF5 file, or damaged"},
        {features, "", "graf/img1.ppm", "graf//img3.ppm", features + ": the image name \"graf//img3.ppm\""},
        {features, "", "graf/img1.ppm", "graf/img5.ppm", features + ": no keypoints for graf/img5.ppm"},
        {features, "", "graf/img1.ppm", "bad/columns.ppm", "bad/columns.ppm/keypoints is not an N x 2 array of floats"},
        {features, "", "bad/integers.ppm", "graf/img1.ppm", "bad/integers.ppm/keypoints is not an N x 2 array"},
        {features, "", "graf/img1.ppm", "bad/nan.ppm", features + ": keypoint 1 of bad/nan.ppm is not finite"},
        {features, "", "graf/img1.ppm", "bad/unwritten.ppm", "declares more data than the file holds"},
        {features, "", "graf/img1.ppm", "bad/beyond.ppm", "declares 67108865 rows, more than the 67108864"},
        {features, "", "graf/img1.ppm", "bad/soft.ppm",
         "bad/soft.ppm is a link to elsewhere, which this reader does not follow"},
        {features, "", "graf/img1.ppm", "bad/external.ppm", "bad/external.ppm is a link to elsewhere"},
        {features, "", "graf/img1.ppm", "bad/outside.ppm", "bad/outside.ppm/keypoints keeps its data outside"},
        {features, "", "bad/noDescriptors.ppm", "graf/img1.ppm",
         features + ": no descriptors for bad/noDescriptors.ppm, which its pair needs without matches"},
        {features, file("nested.h5"), "graf/img1.ppm", "bad/noDescriptors.ppm",
         features + ": no descriptors for bad/noDescriptors.ppm"},
        {features, "", "graf/img1.ppm", "bad/wideDescriptors.ppm",
         "bad/wideDescriptors.ppm/descriptors is not a D x 3 array of floats or bytes, a column per keypoint"},
        {features, "", "graf/img1.ppm", "bad/flatDescriptors.ppm", "flatDescriptors.ppm/descriptors is not a D x 1"},
        {features, "", "graf/img1.ppm", "bad/signedDescriptors.ppm", "signedDescriptors.ppm/descriptors is not a D"},
        {features, "", "graf/img1.ppm", "bad/longDescriptors.ppm", "holds descriptors of 4097 values, not 1 to 4096"},
        {features, "", "bad/manyDescriptors.ppm", "graf/img1.ppm",
         "bad/manyDescriptors.ppm/descriptors holds 134221824 values, more than the 134217728 an image may have"},
        {features, "", "boat/img1.ppm", "bad/fiveDescriptors.ppm",
         features + ": the descriptors of boat/img1.ppm hold 4 values, those of bad/fiveDescriptors.ppm 5"},
        {features, "", "graf/img1.ppm", "bad/nanDescriptors.ppm",
         features + ": descriptor 0 of bad/nanDescriptors.ppm is not finite"},
        {features, file("text.h5"), "graf/img1.ppm", "graf/img3.ppm", file("text.h5") + ": not an HDF5 file"},
        {features, folder_->path(), "graf/img1.ppm", "graf/img3.ppm", folder_->path() + ": not a regular file"},
        {features, file("beyond.h5"), "graf/img1.ppm", "graf/img3.ppm",
         "matches0 of graf-img1.ppm/graf-img3.ppm holds 4, not -1 nor one of the 4 keypoints of graf/img3.ppm"},
        {features, file("below.h5"), "graf/img1.ppm", "graf/img3.ppm", "holds -2, not -1 nor one of the 4"},
        // Found reversed: the duplicate is then one of image 0's keypoints.
        {features, file("twice.h5"), "graf/img3.ppm", "graf/img1.ppm",
         "matches0 of graf-img1.ppm/graf-img3.ppm matches keypoint 1 of graf/img3.ppm twice"},
        {features, file("short.h5"), "graf/img1.ppm", "graf/img3.ppm",
         "holds 2 entries for the 3 keypoints of graf/img1.ppm"},
        {features, file("scoresShort.h5"), "graf/img1.ppm", "graf/img3.ppm",
         "matching_scores0 of graf-img1.ppm/graf-img3.ppm holds 1 entries for 3 matches"},
        {features, file("scoresInf.h5"), "graf/img1.ppm", "graf/img3.ppm",
         "matching score 1 of graf-img1.ppm/graf-img3.ppm is not finite"},
        {features, file("floats.h5"), "graf/img1.ppm", "graf/img3.ppm",
         "graf-img1.ppm/graf-img3.ppm/matches0 is not a list of integers"},
        {features, file("noMatches.h5"), "graf/img1.ppm", "graf/img3.ppm", "graf-img3.ppm holds no matches0"},
    };
    for (const auto& c : cases) {
        GivenMatches given;
        // A leftover from an earlier use of the record: the check at the end of the loop wants it
        // gone, so a refusal has to clear the output and not just leave it alone.
        given.matches = {7};
        std::string problem;
        EXPECT_FALSE(readH5Matches(c.features, c.matches, c.image0, c.image1, given, problem)) << c.message;
        // A message in the table that starts with the features path blames that file even when a
        // matches file was given, as for noDescriptors.ppm with nested.h5: the pair isn't in the
        // matches file, so the fault lies in the features. Other cases with a matches file blame
        // that file.
        const std::string blamed = c.matches.empty() || c.message.find(features) == 0 ? c.features : c.matches;
        // rfind with position 0 can match only at the start, so this tests for a prefix.
        EXPECT_EQ(problem.rfind("couldn't read HDF5 file " + blamed + ": ", 0), 0u) << problem;
        EXPECT_NE(problem.find(c.message), std::string::npos) << problem;
        EXPECT_EQ(problem.find('\n'), std::string::npos) << problem;
        EXPECT_TRUE(given.keypoints0.empty() && given.matches.empty() && !given.hasMatches &&
                    given.descriptors0.empty())
            << c.message;
    }
}

// Damaged copies of a good file: truncated ones are refused; with any byte flipped the reader
// refuses or reads, but never crashes, hangs or writes anything.
TEST_F(H5Matches, DamagedFilesEndInOneLine) {
    // The matches file gets damaged while features.h5 stays whole, so each refusal below has to
    // name the damaged copy.
    const std::string good = testutil::readFile(file("nested.h5"));
    // Ensures that the cuts and the stepped flips below have enough bytes to work on: past 2000
    // bytes, a step of 37 from byte 8 gives at least 54 flipped copies.
    ASSERT_GT(good.size(), 2000u);
    // The flag is true where a successful read is a failure. A flipped byte may fall where it
    // doesn't affect this pair, so for those copies either outcome is accepted.
    std::vector<std::pair<std::string, bool>> damaged;  // bytes, must be refused
    // Sizes 0 and 7 stop short of HDF5's eight-byte signature. The last loses a single byte, so a
    // file cut only at its very end has to be noticed too.
    for (std::size_t size : {std::size_t(0), std::size_t(7), good.size() / 3, good.size() / 2, good.size() - 1})
        damaged.push_back({good.substr(0, size), true});
    damaged.push_back({"\x01" + good.substr(1), true});  // the signature
    // Starts after the signature, whose damage the copy above covers already, and samples every
    // 37th byte to keep the number of reads down.
    for (std::size_t at = 8; at < good.size(); at += 37) {
        std::string flipped = good;
        // XOR with a non-zero value always changes the byte, whatever it was, so no copy is equal
        // to the good file by chance.
        flipped[at] = static_cast<char>(flipped[at] ^ 0x5a);
        damaged.push_back({flipped, false});
    }
    std::size_t refused = 0;
    // Captured around the whole loop, so that a diagnostic printed for any copy fails the test.
    // Both captures must be ended by their getters below.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    for (std::size_t i = 0; i < damaged.size(); ++i) {
        testutil::writeFile(file("damaged.h5"), damaged[i].first);
        GivenMatches given;
        std::string problem;
        const bool read =
            readH5Matches(file("features.h5"), file("damaged.h5"), "graf/img1.ppm", "graf/img3.ppm", given, problem);
        if (read) {
            EXPECT_FALSE(damaged[i].second) << i;
            continue;
        }
        ++refused;
        EXPECT_EQ(problem.rfind("couldn't read HDF5 file " + file("damaged.h5") + ": ", 0), 0u) << i << problem;
        EXPECT_EQ(problem.find('\n'), std::string::npos) << i;
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Six copies have to be refused: five truncated ones and the one with the broken signature.
    // More than six means that at least one flipped byte was noticed as well.
    EXPECT_GT(refused, 6u);
}

TEST_F(H5Matches, ThreadsReadAtOnce) {
#ifdef __SANITIZE_ADDRESS__
    // The sanitizer's allocator keeps its locks across fork, so that a child forked while another
    // thread allocates waits forever (the C library's allocator resets them in the child).
    GTEST_SKIP() << "fork from threads deadlocks the sanitizer's allocator";
#endif
    // Half of the threads read each layout, so calls on different matches files overlap with each
    // other and with calls on the same file.
    std::vector<std::thread> threads;
    // Sized before any thread starts and not resized later. Each thread writes only its own
    // element, so the strings need no lock.
    std::vector<std::string> results(8);
    for (std::size_t t = 0; t < results.size(); ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 4; ++round) {
                GivenMatches given;
                std::string problem;
                const bool read = readH5Matches(file("features.h5"), file(t % 2 ? "joined.h5" : "nested.h5"),
                                                "graf/img1.ppm", "graf/img3.ppm", given, problem);
                // A failed read puts its message here, which then shows up in the comparison after
                // the join instead of being lost in the thread.
                std::string seen = read ? "" : problem;
                for (long m : given.matches) seen += std::to_string(m) + ",";
                // The first round sets the reference and later ones must repeat it. Once an
                // element says "differs" it stays so, because no later round produces that text.
                if (round == 0) results[t] = seen;
                if (seen != results[t]) results[t] = "differs";
            }
        });
    for (std::thread& thread : threads) thread.join();
    // Even threads read nested.h5, which stores {2, -1, 0} in the order asked. Odd ones read
    // joined.h5, where the pair is stored reversed and inverts to {2, -1, 1}.
    for (std::size_t t = 0; t < results.size(); ++t) EXPECT_EQ(results[t], t % 2 ? "2,-1,1," : "2,-1,0,") << t;
}

// Compares exactly, doubles included, because a batch and a single call must give the same bits
// and not merely close values. A field added to GivenMatches has to be added here, or differences
// in it go unnoticed.
bool sameRecord(const GivenMatches& a, const GivenMatches& b) {
    return a.keypoints0 == b.keypoints0 && a.keypoints1 == b.keypoints1 && a.matches == b.matches &&
           a.confidence == b.confidence && a.hasMatches == b.hasMatches && a.descriptorLength == b.descriptorLength &&
           a.descriptors0 == b.descriptors0 && a.descriptors1 == b.descriptors1;
}

// One child reads every pair and gives, pair by pair, what single calls give; a fault of one
// pair leaves the others read, a fault of a file reads none.
TEST_F(H5Matches, ReadsABatchAsSingleCallsDo) {
    // Good and faulty pairs alternate, so a fault that disturbed the pairs after it would show.
    // The positions matter: the check on given[8] below relies on wideDescriptors.ppm staying
    // last.
    const std::vector<H5PairRequest> pairs = {
        {"graf/img1.ppm", "graf/img3.ppm"},           {"graf/img1.ppm", "boat/img1.ppm"},
        {"graf/img1.ppm", "graf/img5.ppm"},  // no keypoints
        {"graf/img3.ppm", "graf/img1.ppm"},           {"bad/noDescriptors.ppm", "boat/img1.ppm"},
        {"graf/img1.ppm", "graf//img3.ppm"},  // no group's name
        {"boat/img1.ppm", "graf/img3.ppm"},           {"bytes/img1.ppm", "bad/nan.ppm"},
        {"bad/wideDescriptors.ppm", "graf/img1.ppm"},  // descriptors read only without matches
    };
    for (const std::string matches : {"nested.h5", "joined.h5", "beyond.h5", ""}) {
        const std::string matchesPath = matches.empty() ? "" : file(matches);
        std::vector<GivenMatches> given;
        std::vector<std::string> pairProblems;
        std::string problem;
        // True although several pairs are refused: the return value speaks for the files, and
        // pairProblems for the single pairs.
        ASSERT_TRUE(readH5MatchesBatch(file("features.h5"), matchesPath, pairs, given, pairProblems, problem))
            << matches << ": " << problem;
        // Both lists run parallel to pairs, refused ones included, and the loop indexes them by
        // the pair's position.
        ASSERT_EQ(given.size(), pairs.size());
        ASSERT_EQ(pairProblems.size(), pairs.size());
        std::size_t read = 0;
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            GivenMatches single;
            std::string singleProblem;
            const bool singleRead = readH5Matches(file("features.h5"), matchesPath, pairs[i].image0, pairs[i].image1,
                                                  single, singleProblem);
            // An empty string marks a pair that was read. For a refused one the batch must give
            // the very text of the single call, and the same record.
            EXPECT_EQ(pairProblems[i], singleRead ? "" : singleProblem) << matches << " " << i;
            EXPECT_TRUE(sameRecord(given[i], single)) << matches << " " << i;
            read += singleRead;
        }
        // Keeps the comparison from passing with everything refused or everything read. The pairs
        // read are 5 with nested.h5, 4 with joined.h5, 2 with beyond.h5, where pairs 0 and 3 meet
        // the index out of range, and 4 without matches.
        EXPECT_GE(read, 2u) << matches;
        EXPECT_LE(read, 5u) << matches;
        // Only nested.h5 lists this pair, so only there is the image's badly shaped descriptor
        // array not needed. With the other files the reader falls back to it and refuses the pair.
        EXPECT_EQ(given[8].hasMatches, matches == "nested.h5") << pairProblems[8];
    }

    testutil::writeFile(file("notHdf5.h5"), "matches\n");
    // The faults are a matches file that isn't HDF5, a features file that isn't, and a directory
    // given as the matches file.
    for (const auto& files : {std::make_pair(file("features.h5"), file("notHdf5.h5")),
                              std::make_pair(file("notHdf5.h5"), file("nested.h5")),
                              std::make_pair(file("features.h5"), folder_->path())}) {
        std::vector<GivenMatches> given;
        std::vector<std::string> pairProblems;
        std::string problem;
        EXPECT_FALSE(readH5MatchesBatch(files.first, files.second, pairs, given, pairProblems, problem));
        // Exactly one file of each combination is at fault: where the features file is the good
        // one, it must be the other.
        const std::string blamed = files.first == file("features.h5") ? files.second : files.first;
        EXPECT_EQ(problem.rfind("couldn't read HDF5 file " + blamed + ": ", 0), 0u) << problem;
        // Even on failure the lists have one entry per pair, with empty records and no problem of
        // their own. The fault is told once, in problem.
        ASSERT_EQ(given.size(), pairs.size());
        for (std::size_t i = 0; i < pairs.size(); ++i)
            EXPECT_TRUE(sameRecord(given[i], GivenMatches()) && pairProblems[i].empty()) << problem << " " << i;
    }
}

// Appends the value's bytes as they lie in memory, in the machine's own byte order. The width in
// the stream is that of T, so callers name the type wherever a literal's own type would give
// another size.
template <class T>
void put(std::string& bytes, T value) {
    bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// A frame is an eight-byte length followed by the body; the length doesn't count itself. An empty
// body thus still takes eight bytes.
std::string frame(const std::string& body) {
    std::string bytes;
    put<std::uint64_t>(bytes, body.size());
    return bytes + body;
}

// What a parser holds when its stream ends, copied out so that the tests can look at it after the
// parser is gone.
struct Parsed {
    bool ok;
    std::string reason;
    std::vector<H5PairResult> results;
    H5File blamed;
};

// Feeds the stream in pieces of the given size, the last one shorter if need be, and stops at the
// first piece refused. finish() is called only if all were accepted, since it judges whether the
// stream was complete. A piece of 0 would never advance. The parser takes the number of pairs to
// expect from names, whose contents are placeholders.
Parsed parse(const std::string& bytes, std::size_t pairs, std::size_t piece, std::size_t most = 1 << 20) {
    const std::vector<H5PairRequest> names(pairs, H5PairRequest{"x", "y"});
    BatchStreamParser parser(names, most);
    bool ok = true;
    for (std::size_t at = 0; ok && at < bytes.size(); at += piece)
        ok = parser.feed(bytes.data() + at, std::min(piece, bytes.size() - at));
    ok = ok && parser.finish();
    return {ok, parser.reason(), parser.results(), parser.blamed()};
}

// The stream parser reads what the child sends in any pieces and refuses what it never sends.
TEST(H5Stream, ParsesInPiecesAndRefusesMalformedStreams) {
    // One keypoint, (1, 2), used for both images. With its tag and two eight-byte counts the
    // shared beginning of a pair's body takes 49 bytes.
    std::string keypoints;
    for (double v : {1.0, 2.0}) put(keypoints, v);
    std::string pair(1, char(kPairRead));
    put<std::uint64_t>(pair, 1), pair += keypoints;
    put<std::uint64_t>(pair, 1), pair += keypoints;
    // The byte after the keypoints tells whether matches follow: 1 here and 0 for described below,
    // as the checks on hasMatches and on the descriptors show.
    std::string matched = pair + '\1';
    put<std::uint32_t>(matched, 3), matched += "a/b";
    matched += '\0', put<std::uint64_t>(matched, 1), put<std::int64_t>(matched, 0), matched += '\0';
    std::string described = pair + '\0';
    // Descriptors of two values. With one keypoint in each image four floats follow, the first two
    // for image 0 and the last two for image 1.
    put<std::uint64_t>(described, 2), described += '\4';
    for (float v : {0.5f, -1.0f, 2.0f, 3.0f}) put(described, v);
    // A refusal carries the file to blame and a text preceded by its four-byte length.
    std::string refused(1, char(kPairRefused));
    refused += char(kMatchesFile), put<std::uint32_t>(refused, 2), refused += "no";
    // A marker is a frame of its own but no result: the good stream has four frames for its three
    // pairs.
    const std::string marker = frame(std::string{char(kNowReading), char(kMatchesFile)});
    // The five bytes that open a stream, which is why the table below replaces them by joining
    // another start to ok.substr(5).
    const std::string start = "H5BT\1";
    const std::string ok = start + marker + frame(matched) + frame(described) + frame(refused);

    // Single bytes split every number and length, pieces of 7 make the cuts drift across the
    // eight-byte fields, and the last size delivers the stream at once.
    for (std::size_t piece : {std::size_t(1), std::size_t(7), ok.size()}) {
        const Parsed parsed = parse(ok, 3, piece);
        ASSERT_TRUE(parsed.ok) << piece << ": " << parsed.reason;
        ASSERT_EQ(parsed.results.size(), 3u);
        EXPECT_EQ(parsed.results[0].given.matches, std::vector<long>{0});
        EXPECT_TRUE(parsed.results[0].given.hasMatches);
        EXPECT_EQ(parsed.results[1].given.descriptors0, (std::vector<double>{0.5, -1}));
        EXPECT_EQ(parsed.results[1].given.descriptors1, (std::vector<double>{2, 3}));
        EXPECT_EQ(parsed.results[1].given.descriptorLength, 2u);
        EXPECT_TRUE(!parsed.results[2].read && parsed.results[2].blamed == kMatchesFile &&
                    parsed.results[2].reason == "no");
    }

    std::string fileRefused{char(kFileRefused), char(kMatchesFile)};
    put<std::uint32_t>(fileRefused, 4), fileRefused += "gone";
    // A length of 2 to the power 40 with no body behind it: it has to be refused on the announced
    // size alone.
    std::string huge;
    put<std::uint64_t>(huge, std::uint64_t(1) << 40);
    // Most cases change one thing about the good stream. Where a body is cut or extended, frame()
    // is applied afterwards, so the length fits and the fault lies inside the body: one float
    // short, or one byte left over. The first two instead cut or extend the stream itself after
    // its last frame.
    const struct {
        std::string bytes, reason;
    } bad[] = {
        {ok.substr(0, ok.size() - 1), "its reader sent a malformed result"},
        {ok + '\0', "its reader sent a malformed result"},
        {start + frame(matched), "its reader sent a malformed result"},  // pairs missing
        {ok + frame(refused), "its reader sent a malformed result"},     // a pair too many
        {"H5KP\1" + ok.substr(5), "its reader sent a malformed result"},
        {"H5BT\2" + ok.substr(5), "its reader sent a malformed result"},
        {start + frame(""), "its reader sent a malformed result"},
        {start + huge, "the keypoints, matches and descriptors of these 3 pairs"},  // before any allocation
        {start + frame(std::string{char(9)}), "its reader sent a malformed result"},
        {start + frame(std::string{char(kNowReading), char(2)}), "its reader sent a malformed result"},
        {start + frame(matched + '\0'), "its reader sent a malformed result"},
        {start + frame(described.substr(0, described.size() - 4)), "its reader sent a malformed result"},
        {start + marker + frame(fileRefused), "gone"},
        {ok, "the keypoints, matches and descriptors of these 3 pairs come to more than 100 bytes"},
    };
    for (const auto& c : bad) {
        // Only the last case runs with the small limit. Its stream is otherwise good and no body
        // exceeds 75 bytes, but the two pairs with data come to 150, so the limit has to apply to
        // the sum and not to each frame.
        const bool small = c.reason.find("come to more than 100 bytes") != std::string::npos;
        // Pieces of 5 make the first one exactly the opening bytes, so a wrong start is seen in a
        // piece of its own.
        const Parsed parsed = parse(c.bytes, 3, 5, small ? 100 : 1 << 20);
        EXPECT_FALSE(parsed.ok) << c.reason;
        // Compared as a prefix, because some of the expected texts give only the beginning of the
        // message.
        EXPECT_EQ(parsed.reason.rfind(c.reason, 0), 0u) << parsed.reason;
        // Results parsed before the fault are dropped too: the stream that lacks its last byte
        // holds two complete pairs, and none of them may be handed out.
        EXPECT_TRUE(parsed.results.empty()) << c.reason;
    }
    // A refusal of a whole file says which file it was, and the parser has to pass that on beside
    // the reason.
    EXPECT_EQ(parse(start + marker + frame(fileRefused), 3, 1).blamed, kMatchesFile);
}

}  // namespace
