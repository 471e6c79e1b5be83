// The whole-buffer readers and fast writers of the text files against the stream readers and the
// C library writers they replace: same acceptance, same values bit for bit, same bytes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/evaluate/matchRoc.h"
#include "engine/features/feature.h"
#include "engine/features/homography.h"
#include "engine/features/matchFile.h"
#include "engine/features/rocFile.h"
#include "streamReference.h"
#include "testUtil.h"

using namespace features;

namespace {

// Comparing bits is stricter than ==, which takes 0.0 and -0.0 as equal, and it also lets a NaN
// match an identical NaN, which == never does.
std::uint64_t bitsOf(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

::testing::AssertionResult sameFeatures(const FeatureList& a, const FeatureList& b) {
    if (a.size() != b.size())
        return ::testing::AssertionFailure() << a.size() << " against " << b.size() << " features";
    for (std::size_t k = 0; k < a.size(); ++k) {
        const Feature& f = a[k];
        const Feature& g = b[k];
        if (f.type != g.type || f.id != g.id || f.x != g.x || f.y != g.y ||
            bitsOf(f.orientation) != bitsOf(g.orientation) || f.descriptor.size() != g.descriptor.size()) {
            return ::testing::AssertionFailure() << "feature " << k << " differs";
        }
        // The sizes were found equal above, so the index is valid in both descriptors.
        for (std::size_t v = 0; v < f.descriptor.size(); ++v) {
            if (bitsOf(f.descriptor[v]) != bitsOf(g.descriptor[v]))
                return ::testing::AssertionFailure() << "feature " << k << " value " << v << " differs";
        }
    }
    return ::testing::AssertionSuccess();
}

// Every reader, new and old, on one path; `fresh` remakes the input before each read (a FIFO
// with its writer), else the path is read as it is.
void expectSameReading(const std::string& path, const std::string& label,
                       const std::function<void(std::thread&)>& fresh = nullptr) {
    // The writer has to be running before the read, because opening a FIFO blocks until its other
    // end is opened too. It is joined before the next read, so two writers never feed the same
    // pipe. Without `fresh` the thread stays empty and joinable() is false.
    auto run = [&](const std::function<void()>& read) {
        std::thread writer;
        if (fresh) fresh(writer);
        read();
        if (writer.joinable()) writer.join();
    };
    FeatureList got, expected;
    bool ok = false, expectedOk = false;
    run([&] { ok = got.load(path); });
    run([&] { expectedOk = streamReference::loadFeatures(expected, path); });
    EXPECT_EQ(ok, expectedOk) << "feature file " << label;
    // The contents are compared even when both readers refuse the file, so what a failed load
    // leaves in the list has to agree as well.
    EXPECT_TRUE(sameFeatures(got, expected)) << "feature file " << label;

    // The lists still hold what the feature readers left in them, so the key readers are also
    // compared on lists that may not be empty.
    run([&] { ok = got.loadSIFT(path); });
    run([&] { expectedOk = streamReference::loadKeys(expected, path); });
    EXPECT_EQ(ok, expectedOk) << "key file " << label;
    EXPECT_TRUE(sameFeatures(got, expected)) << "key file " << label;

    FeatureMatchList matches, expectedMatches;
    std::string problem, expectedProblem;
    run([&] { ok = readMatchFile(path, matches, problem); });
    run([&] { expectedOk = streamReference::readMatches(path, expectedMatches, expectedProblem); });
    EXPECT_EQ(ok, expectedOk) << "match file " << label;
    EXPECT_EQ(problem, expectedProblem) << "match file " << label;
    // Fatal, unlike the checks around it: the loop below indexes both lists by the size of the
    // first.
    ASSERT_EQ(matches.size(), expectedMatches.size()) << "match file " << label;
    for (std::size_t k = 0; k < matches.size(); ++k) {
        EXPECT_EQ(matches[k].id1, expectedMatches[k].id1) << label;
        EXPECT_EQ(matches[k].id2, expectedMatches[k].id2) << label;
        EXPECT_EQ(bitsOf(matches[k].score), bitsOf(expectedMatches[k].score)) << label;
    }

    Homography H, expectedH;
    // Both matrices start from the same odd value, so an entry written by one reader but left
    // alone by the other shows up as a difference from 7.
    for (int k = 0; k < 9; ++k) H.h[k] = expectedH.h[k] = 7.0;
    // Otherwise a message left by the match readers could pass for one from the homography
    // readers.
    problem.clear();
    expectedProblem.clear();
    run([&] { ok = readHomographyFile(path, H, problem); });
    run([&] { expectedOk = streamReference::readHomographyFile(path, expectedH, expectedProblem); });
    EXPECT_EQ(ok, expectedOk) << "homography " << label;
    EXPECT_EQ(problem, expectedProblem) << "homography " << label;
    for (int k = 0; k < 9; ++k) EXPECT_EQ(bitsOf(H.h[k]), bitsOf(expectedH.h[k])) << "homography " << label;
}

// The same file name is overwritten for each text, so a folder holds only the latest input.
void expectSameReadingOf(const testutil::TempDir& dir, const std::string& text, const std::string& label) {
    const std::string path = dir.file("input");
    testutil::writeFile(path, text);
    expectSameReading(path, label);
}

// Makes the control characters that matter here visible in failure messages. The cut at 80 counts
// the escaped text, so a newline takes two of the 80 characters.
std::string printable(const std::string& text) {
    std::string shown;
    for (char c : text) {
        if (c == '\0')
            shown += "\\0";
        else if (c == '\n')
            shown += "\\n";
        else if (c == '\r')
            shown += "\\r";
        else
            shown += c;
    }
    return shown.size() > 80 ? shown.substr(0, 80) + "..." : shown;
}

// Gives 14 paths: six .f files, three .key files and five homographies, the last starting at
// H1to2p. Every one of them goes through all four kinds of reader, so most reads are of a file in
// the wrong format, where the refusals have to agree.
std::vector<std::string> shippedFiles() {
    std::vector<std::string> files;
    for (int k = 1; k <= 6; ++k) files.push_back(testutil::repoData("coffee/img" + std::to_string(k) + ".f"));
    for (int k = 1; k <= 3; ++k) files.push_back(testutil::repoData("coffee-img" + std::to_string(k) + ".key"));
    for (int k = 2; k <= 6; ++k) files.push_back(testutil::repoData("coffee/H1to" + std::to_string(k) + "p"));
    return files;
}

// Key files anywhere under the shared data's sift folder.
void findKeyFiles(const std::string& folder, std::vector<std::string>& files) {
    // A folder that cannot be opened adds nothing and is no error, which lets the caller skip its
    // test when the data is absent.
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        // Following "." or ".." would make the recursion go round in the same folders.
        if (name == "." || name == "..") continue;
        const std::string path = folder + "/" + name;
        struct stat status;
        if (stat(path.c_str(), &status) != 0) continue;
        // stat follows symbolic links, so a link to a folder is entered as well. The length check
        // keeps the subtraction in the suffix test from wrapping, and leaves out a file named just
        // ".key".
        if (S_ISDIR(status.st_mode))
            findKeyFiles(path, files);
        else if (name.size() > 4 && name.compare(name.size() - 4, 4, ".key") == 0)
            files.push_back(path);
    }
    closedir(dir);
}

TEST(TextFilesIdentity, ShippedFilesReadAsTheStreamReadersReadThem) {
    for (const std::string& path : shippedFiles()) {
        ASSERT_TRUE(testutil::fileExists(path)) << path;
        expectSameReading(path, path);
    }
    // Agreement alone would also hold if both sides refused everything, so two files are required
    // to load and to give features.
    FeatureList features;
    EXPECT_TRUE(features.load(testutil::repoData("coffee/img1.f")));
    EXPECT_FALSE(features.empty());
    EXPECT_TRUE(features.loadSIFT(testutil::repoData("coffee-img1.key")));
    EXPECT_FALSE(features.empty());
}

TEST(TextFilesIdentity, SharedKeyFilesReadAsTheStreamReadersReadThem) {
    std::vector<std::string> files;
    findKeyFiles(testutil::sharedData("sift"), files);
    // An absent shared data set skips the test, whereas a missing shipped file fails the one
    // above.
    if (files.empty()) GTEST_SKIP() << "no key files under " << testutil::sharedData("sift");
    for (const std::string& path : files) {
        FeatureList got, expected;
        const bool ok = got.loadSIFT(path);
        EXPECT_EQ(ok, streamReference::loadKeys(expected, path)) << path;
        EXPECT_TRUE(sameFeatures(got, expected)) << path;
    }
}

// Odd tokens put in every position of small valid files of each kind.
TEST(TextFilesIdentity, OddTokensInEveryPositionReadAlike) {
    // 400 characters long with the value 1; with another "1" appended below it is 401 characters
    // with the value 11. A number this long overruns a reader that copies tokens into a small
    // fixed buffer.
    const std::string longToken = std::string(399, '0') + "1";
    // The list straddles the limits of what the formats can hold: 2147483647 is the largest int
    // and 2147483648 one too many, 1.7976931348623157e308 is the largest double and
    // 1.7976931348623159e308 overflows. Others stop inside a number ("1e", "1e+", "infinit") or
    // use forms that the C library accepts, such as hexadecimal. Strings with a NUL inside are
    // given their length, since a plain literal would end at the NUL.
    const std::vector<std::string> tokens = {"0",
                                             "-0",
                                             "+1",
                                             "+0.5",
                                             "1x",
                                             "1e",
                                             "1e5",
                                             "1E-5",
                                             "1e+",
                                             "1e999",
                                             "-1e999",
                                             "1e-400",
                                             "2.5e-320",
                                             "1.",
                                             ".5",
                                             "-.5",
                                             "0x10",
                                             "0x1p3",
                                             "0X1P-2",
                                             "nan",
                                             "-nan",
                                             "NaN",
                                             "nan(123)",
                                             "inf",
                                             "-inf",
                                             "INFINITY",
                                             "infinit",
                                             "2147483647",
                                             "2147483648",
                                             "-2147483648",
                                             "-2147483649",
                                             "99999999999999999999",
                                             "007",
                                             "1,5",
                                             "1.5.5",
                                             "--1",
                                             "-",
                                             "+",
                                             "e5",
                                             std::string("1\0", 2),
                                             std::string("\0"
                                                         "1",
                                                         2),
                                             std::string("1\0x", 3),
                                             longToken,
                                             longToken + "1",
                                             "1.000000000000000000000000000000000000000000000000000000000000000000001",
                                             "0.1000000000000000055511151231257827021181583404541015625",
                                             "1\r",
                                             "\r1",
                                             "12345678901",
                                             "-123456789",
                                             "4.9406564584124654e-324",
                                             "1.7976931348623157e308",
                                             "1.7976931348623159e308",
                                             "2.2250738585072011e-308"};
    // The index here is the `kind` used below: feature file, key file, match file, homography. The
    // feature text holds a count of 2, then one feature with two descriptor values and one with a
    // single value, 16 tokens in all.
    const std::vector<std::vector<std::string>> files = {
        {"2", "1", "1", "2", "3", "0.5", "2", "1.5", "-2", "2", "2", "4", "5", "-0.25", "1", "3e2"},
        {"1", "128", "10.5", "20.25", "1.5", "0.3"},  // a key file, its 128 values added below
        {"2", "1", "2", "0.500000", "3", "4", "1.250000"},
        {"1", "0", "0", "0", "1", "0", "0", "0", "1"}};
    testutil::TempDir dir;
    for (std::size_t kind = 0; kind < files.size(); ++kind) {
        std::vector<std::string> values = files[kind];
        // The values run from 0 to 254 in steps of 2, which brings the key file to 6 + 128 = 134
        // tokens.
        if (kind == 1)
            for (int k = 0; k < 128; ++k) values.push_back(std::to_string(k * 2));
        // Trying every descriptor position of a key file would repeat nearly the same case 128
        // times. Positions 0 to 6 cover the six leading tokens and the first descriptor value, and
        // position 7 stands for the last one, token 133.
        const std::size_t positions = kind == 1 ? 8 : values.size();
        for (std::size_t position = 0; position < positions; ++position) {
            const std::size_t at = kind == 1 && position == 7 ? values.size() - 1 : position;
            for (const std::string& token : tokens) {
                std::string text;
                for (std::size_t k = 0; k < values.size(); ++k) text += (k == at ? token : values[k]) + "\n";
                expectSameReadingOf(dir, text, printable(text));
                // The expectations inside do not stop the test, so without this one fault could
                // print thousands of failures. The first failing text is enough to work from.
                if (HasFailure()) return;
            }
        }
        // Cut short at every byte, and with other line ends.
        std::string whole;
        for (const std::string& value : values) whole += value + "\n";
        // A cut may fall inside a number, leaving "0." of "0.5", and this may still read as a
        // valid value. The key text is much longer, so it is cut only at every 37th byte.
        for (std::size_t length = 0; length < whole.size(); length += kind == 1 ? 37 : 1)
            expectSameReadingOf(dir, whole.substr(0, length), printable(whole.substr(0, length)));
        std::string crlf, tabs;
        for (const std::string& value : values) {
            // The CR has to count as white space between tokens, as the form feed and vertical tab
            // do in the other text.
            crlf += value + "\r\n";
            tabs += value + "\t\v\f ";
        }
        expectSameReadingOf(dir, crlf, "CR LF " + std::to_string(kind));
        expectSameReadingOf(dir, tabs, "tabs " + std::to_string(kind));
        if (HasFailure()) return;
    }
}

TEST(TextFilesIdentity, HugeCountsAndRandomTextReadAlike) {
    testutil::TempDir dir;
    // Some counts promise far more than follows: "5\n1 1 1 1 1 100000000\n" announces a hundred
    // million descriptor values and gives none, so the readers are compared on how they cope when
    // the data runs out. The others sit at the edges, with a count of -1 or 0, a key length of 127
    // instead of 128, and text after a complete file.
    for (const std::string& text :
         {std::string(""), std::string(" \n"), std::string("2147483647\n1 1 1 1 1 1\n"),
          std::string("2147483647 128\n"), std::string("100000000 128\n1 2 3 4"),
          std::string("5\n1 1 1 1 1 100000000\n"), std::string("1\n1 1 1 1 1 2147483647\n1\n"),
          std::string("1\n1 1 1 1 1 -1\n"), std::string("-1\n"), std::string("1 127\n"), std::string("0 128\n"),
          std::string("0 128 junk"), std::string("1\n1 1 1 1 1 0")}) {
        expectSameReadingOf(dir, text, printable(text));
    }
    // Random text from the characters numbers are made of.
    const char alphabet[] = "0123456789000111+-.eExXpPnNaAiIfFtTyY(),  \n\n\r\t\v";
    // The fixed seed gives the same texts on every run, so a failure can be repeated.
    std::mt19937_64 random(16);
    for (int round = 0; round < 1500 && !HasFailure(); ++round) {
        // A plausible start gets the readers past the header into the random part; purely random
        // text would mostly be refused at its first token. Odd rounds start with a count of 2,
        // even ones with a key header.
        std::string text = round % 2 ? "2\n" : "1 128\n";
        const std::size_t length = random() % 120;
        for (std::size_t k = 0; k < length; ++k) {
            // sizeof counts the terminating NUL of the array, so index sizeof - 1 is valid and
            // puts a NUL into the text.
            const std::size_t pick = random() % sizeof alphabet;  // the last pick is the NUL
            text += alphabet[pick];
        }
        expectSameReadingOf(dir, text, printable(text));
    }
}

TEST(TextFilesIdentity, WhatIsNoPlainFileReadsAlike) {
    testutil::TempDir dir;
    // On Linux a folder can be opened for reading, but reading from it fails, so this tests a
    // failed read where the missing file tests a failed open.
    expectSameReading(dir.path(), "a folder");
    expectSameReading(dir.file("missing"), "a missing file");
    expectSameReading("/dev/null", "/dev/null");
    // This input never ends. A reader that waited for its end before deciding would not return.
    expectSameReading("/dev/zero", "/dev/zero");
    // A pipe has no size to ask for and cannot be rewound, and what one reader takes is gone for
    // the next. That is why each read gets a writer of its own.
    const std::string fifo = dir.file("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& text : {std::string("1\n1\n1\n2 3\n0.5\n2\n1.5\n-2\n"), std::string("1 2 3 4 5 6 7 8 9"),
                                    std::string("1 128\n1 2 3 4\n") + std::string(300, '1')}) {
        // The inner thread uses `text` and `fifo` by reference. This holds because
        // expectSameReading joins each writer before it returns, while both are still alive.
        expectSameReading(fifo, "a pipe giving " + printable(text),
                          [&](std::thread& writer) { writer = std::thread([&] { testutil::writeFile(fifo, text); }); });
    }
}

// Random doubles of every kind: random bits, and the values at the edges of the formats.
std::vector<double> oddDoubles(std::mt19937_64& random, std::size_t count) {
    const double inf = std::numeric_limits<double>::infinity();
    // Six significant digits, the default of a stream, switch between plain and exponent form at
    // 0.0001 and 1e6, so values lie on both sides: 999999.4 prints as 999999, but 999999.5 rounds
    // up to 1e+06. 0.0000005 and 0.0000015 lie about halfway between two results at the six
    // decimals of %lf. These come first and are returned even when `count` is smaller than their
    // number.
    std::vector<double> values = {0.0,
                                  -0.0,
                                  inf,
                                  -inf,
                                  std::nan(""),
                                  -std::nan(""),
                                  std::numeric_limits<double>::denorm_min(),
                                  -std::numeric_limits<double>::denorm_min(),
                                  std::numeric_limits<double>::min(),
                                  std::numeric_limits<double>::max(),
                                  -std::numeric_limits<double>::max(),
                                  1e-5,
                                  9.999995e-5,
                                  0.0001,
                                  999999.5,
                                  999999.4,
                                  1e6,
                                  123456.5,
                                  0.5,
                                  1.5,
                                  2.5,
                                  0.0000005,
                                  0.0000015,
                                  1e300,
                                  1e-300,
                                  1e-310};
    while (values.size() < count) {
        const std::uint64_t bits = random();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        // Raw bits reach every exponent and NaN pattern but seldom give an ordinary number, so the
        // other cases add those.
        switch (random() % 4) {
            case 0:
                values.push_back(value);
                break;
            case 1:
                // A whole number from -1000000 to 999999 divided by a power of two up to 2^39.
                // Such values are exact in binary, so real ties in rounding turn up, as with 5 / 2
                // = 2.5.
                values.push_back(
                    std::ldexp(static_cast<double>(random() % 2000000) - 1e6, -static_cast<int>(random() % 40)));
                break;
            case 2:
                // Thousandths from -1000 to 1000: a draw of 1001234 gives 1234 / 1000 = 1.234.
                values.push_back(static_cast<double>(static_cast<std::int64_t>(random() % 2000001) - 1000000) / 1000.0);
                break;
            default:
                // The exponent runs from -1074 to 1025, past both ends of the normal range: the
                // lowest give subnormal values and those from 1024 up overflow to infinity.
                values.push_back(std::ldexp(1.0 + static_cast<double>(random() % 1000) / 1000.0,
                                            static_cast<int>(random() % 2100) - 1074));
                break;
        }
    }
    return values;
}

TEST(TextFilesIdentity, WrittenFilesHoldTheBytesOfTheStreamAndPrintfWriters) {
    std::mt19937_64 random(7);
    const std::vector<double> values = oddDoubles(random, 20000);
    std::size_t next = 0;
    // Takes the values in order and starts again after the last, so the hand-picked ones land in
    // the first features.
    auto value = [&] { return values[next++ % values.size()]; };
    FeatureList features;
    for (int k = 0; k < 600; ++k) {
        Feature feature;
        feature.type = static_cast<int>(random() % 5) - 1;
        // The smallest int is worth forcing because its negation does not fit in an int, which
        // trips digit loops that negate first. The cast of a 64-bit draw also gives negative ids.
        feature.id = k % 7 == 0 ? std::numeric_limits<int>::min() : static_cast<int>(random());
        feature.x = k % 11 == 0 ? std::numeric_limits<int>::max() : static_cast<int>(random() % 5000) - 100;
        feature.y = static_cast<int>(random() % 5000);
        feature.orientation = value();
        // Lengths run from 0 to 79, so empty descriptors occur too.
        feature.descriptor.resize(random() % 80);
        for (double& v : feature.descriptor) v = value();
        features.push_back(feature);
    }
    features.push_back(Feature());
    testutil::TempDir dir;
    const std::string path = dir.file("out.f");
    std::string problem;
    ASSERT_TRUE(saveFeatureFile(features, path, problem));
    EXPECT_EQ(testutil::readFile(path), streamReference::featureFileText(features));
    // Written over the long file from before, so the check also shows that the old contents are
    // gone.
    ASSERT_TRUE(saveFeatureFile(FeatureList(), path, problem));
    EXPECT_EQ(testutil::readFile(path), "0\n");

    FeatureMatchList matches;
    for (std::size_t k = 0; k < 20000; ++k) {
        FeatureMatch match;
        match.id1 = static_cast<int>(random());
        match.id2 = static_cast<int>(random() % 100);
        // The index stays in range because `values` was made with exactly 20000 entries.
        match.score = values[k];
        matches.push_back(match);
    }
    // Every comparison with NaN is false, so two writers that phrase the threshold test in
    // opposite ways, one with < and one with a negated >=, would part here even if they agree on
    // ordinary thresholds.
    for (double threshold : {std::numeric_limits<double>::infinity(), 0.5, std::nan("")})
        EXPECT_EQ(matchFileText(matches, threshold), streamReference::matchFileText(matches, threshold));

    std::vector<double> thresholds;
    std::vector<ROCPoint> curve;
    // Each point uses three values in a row: the threshold, the false rate and the true rate. With
    // 20000 values that makes 6666 points and leaves two values over.
    for (std::size_t k = 0; k + 2 < values.size(); k += 3) {
        thresholds.push_back(values[k]);
        ROCPoint point;
        point.falseRate = values[k + 1];
        point.trueRate = values[k + 2];
        curve.push_back(point);
    }
    EXPECT_EQ(rocFileText(thresholds, curve), streamReference::rocFileText(thresholds, curve));
    // Short pieces of four points give many separate areas, 149 of them, starting at points 0 to
    // 592. The rates are odd doubles, not real rates, so an area can come out huge, infinite or
    // NaN.
    for (std::size_t k = 0; k + 4 < 600; k += 4) {
        const std::vector<ROCPoint> part(curve.begin() + static_cast<std::ptrdiff_t>(k),
                                         curve.begin() + static_cast<std::ptrdiff_t>(k + 4));
        // The longest finite result is a sign, 309 digits, the point, six decimals and the
        // newline, 318 characters, so the line always fits and `length` is its true length.
        char line[400];
        const int length = std::snprintf(line, sizeof line, "%lf\n", areaUnderCurve(part));
        EXPECT_EQ(aucFileText(part), std::string(line, static_cast<std::size_t>(length)));
    }
}

}  // namespace
