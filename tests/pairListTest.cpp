// Pair lists: the three layouts read to the same record, every refused line named with its
// number and the rest kept, and the pattern fields of pictures and pairs.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "engine/evaluate/pairList.h"
#include "testUtil.h"

using namespace features;

namespace {

using testutil::TempDir;

// Nine numbers, row by row. After the two names they are fields 3 to 11, so 319.5 is field 5, the
// number the refusals below must name.
const std::string kK0 = "500 0 319.5 0 500 239.5 0 0 1";
// 0x1.f4 is 1 + 15/16 + 4/256 = 1.953125, and p+8 multiplies it by 256, giving exactly 500.
const std::string kK1 = "0x1.f4p+8 0 320 0 501 240 0 0 1";  // 500 in hexadecimal, as strtod reads it
const std::string kR = "0 -1 0 1 0 0 0 0 1";
// The same pose as kR with the translation 0.5 -0.25 2, written as a 4 by 4 matrix row by row: the
// translation is its fourth column, so it interleaves with the rotation.
const std::string kT = "0 -1 0 0.5 1 0 0 -0.25 0 0 1 2 0 0 0 1";
const std::string kNames = "a/1.jpg a/2.jpg ";
// The shortest layout: 2 names, 9 + 9 numbers for the cameras, 9 for R and 3 for t make 32 fields.
const std::string kGood = kNames + kK0 + " " + kK1 + " " + kR + " 0.5 -0.25 2";

// The pictures hold a single byte "x", so these tests rest on the files being there, not on their
// being decodable. The folder a/sub exists so that a name which is there but is no file can be
// tried.
struct Dataset {
    TempDir dir;
    Dataset() {
        ::mkdir(dir.file("a").c_str(), 0755);
        ::mkdir(dir.file("a/sub").c_str(), 0755);
        testutil::writeFile(dir.file("a/1.jpg"), "x");
        testutil::writeFile(dir.file("a/2.jpg"), "x");
    }
    // Rewrites pairs.txt on each call and expects success even when the text has faulty lines:
    // those are reported in list.problems, while a false return is kept for a list that can't be
    // read as a whole.
    PairList read(const std::string& text) {
        testutil::writeFile(dir.file("pairs.txt"), text);
        PairList list;
        std::string problem;
        EXPECT_TRUE(readPairList(dir.file("pairs.txt"), dir.path(), list, problem)) << problem;
        return list;
    }
};

TEST(PairList, ReadsTheThreeLayoutsToOneRecord) {
    Dataset data;
    // 32 fields with R and t apart, 36 with the 4 by 4 matrix (2 + 9 + 9 + 16), and 38 with two
    // more numbers after the names, which must be 0.
    const std::string lines[] = {
        kGood,
        kNames + kK0 + " " + kK1 + " " + kT,
        kNames + "0 0 " + kK0 + " " + kK1 + " " + kT,
    };
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        const PairList list = data.read("# name0 name1 ...\n\n  \t\r\n" + line + "\r\n");
        EXPECT_TRUE(list.problems.empty());
        ASSERT_EQ(list.pairs.size(), 1u);
        const ScenePair& pair = list.pairs[0];
        EXPECT_EQ(pair.line, 4);
        EXPECT_EQ(pair.name0, "a/1.jpg");
        EXPECT_EQ(pair.name1, "a/2.jpg");
        EXPECT_EQ(pair.image0, data.dir.path() + "/a/1.jpg");
        EXPECT_EQ(pair.image1, data.dir.path() + "/a/2.jpg");
        const double K0[9] = {500, 0, 319.5, 0, 500, 239.5, 0, 0, 1};
        const double K1[9] = {500, 0, 320, 0, 501, 240, 0, 0, 1};
        const double R[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
        const double t[3] = {0.5, -0.25, 2};
        for (int k = 0; k < 9; ++k) {
            // Exact comparison is right here: 319.5, 0.5, -0.25 and the whole numbers all have
            // exact binary values, so parsing may not lose anything.
            EXPECT_EQ(pair.K0[k], K0[k]);
            EXPECT_EQ(pair.K1[k], K1[k]);
            EXPECT_EQ(pair.R[k], R[k]);
        }
        for (int k = 0; k < 3; ++k) EXPECT_EQ(pair.t[k], t[k]);
    }
}

// Changes the first occurrence only, so the text searched for must be long enough to hit the
// intended field. If it is absent the expectation fails, and replace then throws std::out_of_range
// because the position is npos.
std::string replaced(std::string line, const std::string& from, const std::string& to) {
    const std::size_t at = line.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return line.replace(at, from.size(), to);
}

TEST(PairList, NamesEveryRefusedLineAndKeepsTheRest) {
    Dataset data;
    const std::string dataset = data.dir.path();
    struct Case {
        std::string line;
        std::string problem;  // after "skipped pair LINE: "
    };
    // Some pairs of cases mark a border. 1e999 overflows and is refused as no number, while inf
    // parses and is refused later as not finite. -1.00001 makes a squared row length of about
    // 1.00002, off by 2e-5 against the 1e-6 allowed; turning -1 into 1 keeps the rows orthonormal
    // but makes the determinant -1. The name with a NUL is built with its length, 9, since a plain
    // literal would end at the NUL. Control bytes must appear escaped in the messages.
    const Case cases[] = {
        {"a/1.jpg a/2.jpg 1 2 3", "5 fields, not 32, 36 or 38"},
        {kGood + " 7", "33 fields, not 32, 36 or 38"},
        {replaced(kGood, "319.5", "3l9.5"), "field 5 is not a number: 3l9.5"},
        {replaced(kGood, "319.5", "1e999"), "field 5 is not a number: 1e999"},
        {replaced(kGood, "319.5", "3\x1b]0;x\a"), "field 5 is not a number: 3\\x1b]0;x\\x07"},
        {replaced(kGood, "500 0 319.5 0 500", "500 0 319.5 0 0"), "K0 is singular"},
        {replaced(kGood, "0 501", "0 inf"), "K1 is not finite"},
        {replaced(kGood, "0 -1 0 1 0 0", "0 -1.00001 0 1 0 0"), "R is not a rotation to 1e-6 (RtR = I, det R = +1)"},
        {replaced(kGood, "0 -1 0 1 0 0", "0 1 0 1 0 0"), "R is not a rotation to 1e-6 (RtR = I, det R = +1)"},
        {replaced(kGood, "0 0 1 0.5", "0 0 nan 0.5"), "R is not a rotation to 1e-6 (RtR = I, det R = +1)"},
        {replaced(kGood, "-0.25 2", "-0.25 nan"), "t is not finite"},
        {kNames + kK0 + " " + kK1 + " " + replaced(kT, "0 0 0 1", "0 0 1 1"), "T's last row is not 0 0 0 1"},
        {kNames + "90 0 " + kK0 + " " + kK1 + " " + kT, "rot0 is 90: only unturned pictures (0) are read"},
        {kNames + "0 -1 " + kK0 + " " + kK1 + " " + kT, "rot1 is -1: only unturned pictures (0) are read"},
        {replaced(kGood, "a/2.jpg", "a/3.jpg"), "no picture " + dataset + "/a/3.jpg"},
        {replaced(kGood, "a/2.jpg", "a/sub"), "no picture " + dataset + "/a/sub"},
        {replaced(kGood, "a/1.jpg", "../a/1.jpg"), "picture name ../a/1.jpg climbs out of the dataset"},
        {replaced(kGood, "a/2.jpg", "a/sub/../../../x/a/2.jpg"),
         "picture name a/sub/../../../x/a/2.jpg climbs out of the dataset"},
        {replaced(kGood, "a/1.jpg", "a/.."), "picture name a/.. climbs out of the dataset"},
        {replaced(kGood, "a/1.jpg", dataset + "/a/1.jpg"), "picture name " + dataset + "/a/1.jpg is absolute"},
        {replaced(kGood, "a/1.jpg", std::string("a/1.jpg\0x", 9)), "picture name holds a NUL byte"},
        {replaced(kGood, "a/2.jpg",
                  "a/\x01"
                  "2.jpg"),
         "no picture " + dataset + "/a/\\x012.jpg"},
        {replaced(kGood, "a/1.jpg", std::string(401, 'a')), "a field longer than 400 bytes"},
    };
    // Good lines between the faults show that reading goes on after each, and counts lines as
    // the file has them.
    std::string text;
    std::vector<std::string> expected;
    int line = 0;
    for (const Case& fault : cases) {
        text += kGood + "\n" + fault.line + "\n";
        line += 2;
        expected.push_back("skipped pair " + std::to_string(line) + ": " + fault.problem);
    }
    // The comment's second word is 1000 bytes, beyond the 400 a field may have, yet it must raise
    // no problem. The last good line has no newline and must still be read.
    const PairList list = data.read(text + "# " + std::string(1000, '#') + "\n" + kGood);
    EXPECT_EQ(list.problems, expected);
    ASSERT_EQ(list.pairs.size(), std::size(cases) + 1);
    for (std::size_t k = 0; k < std::size(cases); ++k) EXPECT_EQ(list.pairs[k].line, static_cast<int>(2 * k + 1));
    EXPECT_EQ(list.pairs.back().line, line + 2);
}

TEST(PairList, NamesTheFileWhenItCannotBeRead) {
    Dataset data;
    // A list far beyond any number of pairs is refused by its size, without being read.
    testutil::writeFile(data.dir.file("sparse.txt"), "");
    ASSERT_EQ(::truncate(data.dir.file("sparse.txt").c_str(), 1LL << 30), 0);
    // /dev/zero has no size to check beforehand and never ends, so the limit must also hold while
    // reading.
    const std::pair<std::string, std::string> cases[] = {
        {data.dir.file("none.txt"), ""},
        {data.dir.file("a"), ""},
        {data.dir.file("sparse.txt"), ": too large"},
        {"/dev/zero", ": too large"},
    };
    for (const auto& [path, why] : cases) {
        PairList list;
        // A failed read must clear what the list held before, not add to it.
        list.problems.push_back("left over");
        std::string problem;
        EXPECT_FALSE(readPairList(path, data.dir.path(), list, problem));
        EXPECT_EQ(problem, "couldn't read pair list " + path + why);
        EXPECT_TRUE(list.problems.empty() && list.pairs.empty());
    }
    // A dataset given with a trailing slash, or as the current folder, joins without doubling it.
    testutil::writeFile(data.dir.file("pairs.txt"), kGood);
    PairList list;
    std::string problem;
    ASSERT_TRUE(readPairList(data.dir.file("pairs.txt"), data.dir.path() + "/", list, problem));
    ASSERT_EQ(list.pairs.size(), 1u);
    EXPECT_EQ(list.pairs[0].image0, data.dir.path() + "/a/1.jpg");
}

TEST(PairList, PatternFieldsOfPicturesAndPairs) {
    struct Case {
        std::string listed, name, stem;
    };
    // The name keeps its folders and loses the last extension; the stem is its last part. A dot in
    // a folder name, or one that starts the file name, begins no extension.
    const Case cases[] = {
        {"scans_test/scene0707_00/color/15.jpg", "scans_test/scene0707_00/color/15", "15"},
        {"x.tar.gz", "x.tar", "x.tar"},
        {"a.b/c", "a.b/c", "c"},
        {"a/.hidden", "a/.hidden", ".hidden"},
        {"plain", "plain", "plain"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.listed);
        // {n} is not among the fields, so it must come through unchanged.
        EXPECT_EQ(fillPattern("f/{name}.{stem}.npz{n}", pictureFields(test.listed)),
                  "f/" + test.name + "." + test.stem + ".npz{n}");
    }
    const auto fields = pairFields("s/color/15.jpg", "s/color/30.jpg");
    EXPECT_EQ(fillPattern("m/{stem0}_{stem1}_matches.npz", fields), "m/15_30_matches.npz");
    // Pairs define only the numbered fields, so {name} stays as written, and so does a brace that
    // is never closed.
    EXPECT_EQ(fillPattern("{name0}-{name1}{name}{stem", fields), "s/color/15-s/color/30{name}{stem");
}

}  // namespace
