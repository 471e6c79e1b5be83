// Every command, fed hostile input, ends cleanly: status 0 or 255, a message on standard output,
// nothing on standard error, within a few seconds.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "testUtil.h"

using namespace features;

namespace {

// Each case is one command line, run in a scratch folder of its own that writeFixtures has filled
// with broken and well-formed files. The test body replaces "@" with that folder, runs the command
// through testutil::runFeatures and checks status, standard error and, for a failure, standard
// output. A new case needs only a row in kCases, plus a fixture when no existing file shows the
// problem. Paths that no fixture creates are used too, as missing inputs or as outputs in a folder
// that does not exist.
struct BadInputCase {
    const char* name;
    std::vector<std::string> args;  // "@" at the start of an argument stands for the scratch folder
};

// Files every case can refer to, written into the scratch folder.
void writeFixtures(const testutil::TempDir& dir) {
    using testutil::writeFile;
    writeFile(dir.file("empty"), "");
    writeFile(dir.file("garbage"), "\x01\x02 not a number at all \xff\xfe");
    // The well-formed list the broken ones vary: a count of 2, then two records. The sixth number
    // of a record says how many values follow it, here 2.
    writeFile(dir.file("good.f"), "2\n2\n1\n3 4\n0.5\n2\n0.1\n0.2\n2\n2\n9 9\n0\n2\n0.3\n0.4\n");
    // The largest 32-bit signed count with no record behind it: a reader that reserves memory by
    // the count alone would ask for far too much.
    writeFile(dir.file("hugecount.f"), "2147483647\n");
    writeFile(dir.file("negcount.f"), "-5\n");
    writeFile(dir.file("neglength.f"), "1\n2\n1\n3 4\n0.5\n-7\n");
    // The length promises 2000000000 values and three follow.
    writeFile(dir.file("hugelength.f"), "1\n2\n1\n3 4\n0.5\n2000000000\n1 2 3\n");
    // Three records are promised, but the text ends inside the first, after one of its two values.
    writeFile(dir.file("truncated.f"), "3\n2\n1\n3 4\n0.5\n2\n0.1\n");
    // The same as good.f except for the second number of each record: 1000 and -4 instead of 1 and
    // 2, both outside a list of two.
    writeFile(dir.file("badids.f"), "2\n2\n1000\n3 4\n0.5\n2\n0.1\n0.2\n2\n-4\n9 9\n0\n2\n0.3\n0.4\n");
    writeFile(dir.file("hugecount.key"), "2147483647 128\n1 2 3 4\n");
    writeFile(dir.file("negcount.key"), "-1 128\n");
    // The other .key headers say 128 where this one says 64.
    writeFile(dir.file("length64.key"), "1 64\n");
    writeFile(dir.file("truncated.key"), "2 128\n1 2 3 4 5 6\n");
    writeFile(dir.file("identity.h"), "1 0 0 0 1 0 0 0 1\n");
    // Five numbers, where identity.h has the nine of a 3 by 3 matrix.
    writeFile(dir.file("short.h"), "1 0 0 0 1\n");
    writeFile(dir.file("zero.h"), "0 0 0 0 0 0 0 0 0\n");
    // The header asks for 65535 * 65535 * 3 bytes, about 12.9 billion and more than 32 bits can
    // count; three bytes follow.
    writeFile(dir.file("huge.ppm"), "P6\n65535 65535\n255\nabc");
    // 64 * 64 * 3 = 12288 bytes are due and 100 are there.
    writeFile(dir.file("truncated.ppm"), "P6\n64 64\n255\n" + std::string(100, 'x'));
    // The correct PNG signature gets the file past a check of its first bytes, so the decoder
    // itself meets the garbage.
    writeFile(dir.file("garbage.png"), "\x89PNG\r\n\x1a\n garbage");
    writeFile(dir.file("garbage.jpg"), "\xff\xd8\xff\xe0 garbage");
    // An 18-byte TGA header: type 2 is uncompressed colour, bytes 12 to 15 make width and height
    // 65535 each, and byte 16 gives 24 bits per pixel. With the 82 bytes added below, the whole
    // file is 100 bytes long.
    std::string hugeTga(18, '\0');
    hugeTga[2] = 2;
    hugeTga[12] = hugeTga[13] = hugeTga[14] = hugeTga[15] = '\xff';
    hugeTga[16] = 24;
    writeFile(dir.file("huge.tga"), hugeTga + std::string(82, 'x'));
    // A folder given where a command expects a file, as input or as output.
    mkdir(dir.file("folder").c_str(), 0755);
    mkdir(dir.file("set").c_str(), 0755);
    // Six images whose headers promise 2 by 2 pixels, with no pixel data at all.
    for (int i = 1; i <= 6; ++i)
        testutil::writeFile(dir.file("set/img" + std::to_string(i) + ".ppm"), "P6\n2 2\n255\n");
    mkdir(dir.file("hugeset").c_str(), 0755);
    writeFile(dir.file("hugeset/img1.ppm"), "P6\n40000 40000\n255\nabc");
}

// The name becomes part of the test's name, so it must be unique and hold only letters and digits.
// The first argument is the command.
const BadInputCase kCases[] = {
    {"computeEmpty", {"computeFeatures", "@/empty", "@/out.f", "2"}},
    {"computeGarbageNamedPng", {"computeFeatures", "@/garbage.png", "@/out.f", "2"}},
    {"computeGarbageNamedJpg", {"computeFeatures", "@/garbage.jpg", "@/out.f", "2"}},
    {"computeHugePpm", {"computeFeatures", "@/huge.ppm", "@/out.f", "2"}},
    {"computeTruncatedPpm", {"computeFeatures", "@/truncated.ppm", "@/out.f", "2"}},
    {"computeHugeTga", {"computeFeatures", "@/huge.tga", "@/out.f", "2"}},
    {"computeFolder", {"computeFeatures", "@/folder", "@/out.f", "1"}},
    {"computeMissing", {"computeFeatures", "@/missing.ppm", "@/out.f", "1"}},
    {"computeUnwritableOutput", {"computeFeatures", "@/truncated.ppm", "@/nofolder/out.f", "1"}},
    {"matchEmpty", {"matchFeatures", "@/empty", "@/good.f", "1", "@/out.m"}},
    {"matchGarbage", {"matchFeatures", "@/good.f", "@/garbage", "1", "@/out.m"}},
    {"matchHugeCount", {"matchFeatures", "@/hugecount.f", "@/good.f", "1", "@/out.m"}},
    {"matchNegativeCount", {"matchFeatures", "@/negcount.f", "@/good.f", "1", "@/out.m"}},
    {"matchNegativeLength", {"matchFeatures", "@/neglength.f", "@/good.f", "1", "@/out.m"}},
    {"matchHugeLength", {"matchFeatures", "@/hugelength.f", "@/good.f", "1", "@/out.m"}},
    {"matchTruncated", {"matchFeatures", "@/truncated.f", "@/good.f", "1", "@/out.m"}},
    {"matchFolder", {"matchFeatures", "@/folder", "@/good.f", "1", "@/out.m"}},
    {"matchUnwritableOutput", {"matchFeatures", "@/good.f", "@/good.f", "1", "@/nofolder/out.m"}},
    {"matchOutputIsFolder", {"matchFeatures", "@/good.f", "@/good.f", "1", "@/folder"}},
    {"siftHugeCount", {"matchSIFTFeatures", "@/hugecount.key", "@/truncated.key", "1", "@/out.m"}},
    {"siftNegativeCount", {"matchSIFTFeatures", "@/negcount.key", "@/negcount.key", "1", "@/out.m"}},
    {"siftLength64", {"matchSIFTFeatures", "@/length64.key", "@/length64.key", "1", "@/out.m"}},
    {"siftTruncated", {"matchSIFTFeatures", "@/truncated.key", "@/truncated.key", "1", "@/out.m"}},
    {"siftGarbage", {"matchSIFTFeatures", "@/garbage", "@/garbage", "1", "@/out.m"}},
    {"testMatchShortHomography", {"testMatch", "@/good.f", "@/good.f", "@/short.h"}},
    {"testMatchGarbageHomography", {"testMatch", "@/good.f", "@/good.f", "@/garbage"}},
    {"testMatchFolderHomography", {"testMatch", "@/good.f", "@/good.f", "@/folder"}},
    {"testMatchZeroHomography", {"testMatch", "@/good.f", "@/good.f", "@/zero.h"}},
    {"testMatchBadIds", {"testMatch", "@/badids.f", "@/badids.f", "@/identity.h"}},
    {"testMatchEmptySecond", {"testMatch", "@/good.f", "@/empty.f0", "@/identity.h"}},
    {"testSIFTGarbage", {"testSIFTMatch", "@/garbage", "@/garbage", "@/identity.h", "2"}},
    {"rocBadIds", {"roc", "@/badids.f", "@/badids.f", "@/identity.h", "2", "@/r.txt", "@/a.txt"}},
    {"rocUnwritableRoc", {"roc", "@/good.f", "@/good.f", "@/identity.h", "@/nofolder/r.txt", "@/a.txt"}},
    {"rocUnwritableAuc", {"roc", "@/good.f", "@/good.f", "@/identity.h", "@/r.txt", "@/folder"}},
    {"rocSIFTTruncated", {"rocSIFT", "@/truncated.key", "@/truncated.key", "@/identity.h", "@/r.txt", "@/a.txt"}},
    {"benchmarkMissingFolder", {"benchmark", "@/nothing"}},
    {"benchmarkEmptyImages", {"benchmark", "@/set", "2", "2"}},
    {"benchmarkHugeImage", {"benchmark", "@/hugeset"}},
    {"benchmarkFileAsFolder", {"benchmark", "@/garbage", "1", "1"}},
};

// GoogleTest finds this by argument type and shows the case's name in its messages instead of the
// struct's raw bytes.
void PrintTo(const BadInputCase& c, std::ostream* out) { *out << c.name; }

class BadInput : public ::testing::TestWithParam<BadInputCase> {};

TEST_P(BadInput, EndsCleanly) {
    testutil::TempDir dir;
    writeFixtures(dir);
    // A valid list of no features, unlike "empty", which has no bytes at all.
    testutil::writeFile(dir.file("empty.f0"), "0\n");
    std::vector<std::string> args;
    for (std::string a : GetParam().args) {
        // Only the "@" is dropped and the slash stays: "@/out.f" becomes the folder's path
        // followed by "/out.f".
        if (!a.empty() && a[0] == '@') a = dir.path() + a.substr(1);
        args.push_back(a);
    }
    testutil::RunResult r = testutil::runFeatures(args, dir.path(), 20);
    // Either status passes: the test asks for a clean end, not for which inputs are refused.
    EXPECT_TRUE(r.status == 0 || r.status == 255) << "status " << r.status << "\n" << r.out;
    EXPECT_EQ(r.err, "");
    if (r.status == 255) {
        EXPECT_FALSE(r.out.empty()) << "a failure must say why";
    }
}

INSTANTIATE_TEST_SUITE_P(EveryCommand, BadInput, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<BadInputCase>& info) { return info.param.name; });

}  // namespace
