// Feature files, SIFT key files, roundToInt and the selection operations.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <sstream>

#include "engine/features/feature.h"
#include "streamReference.h"
#include "testUtil.h"

using namespace features;
using streamReference::readFeature;

namespace {

// The selected flag is not a parameter: a test that needs it sets it on the stored feature.
Feature makeFeature(int type, int id, int x, int y, double orientation, std::vector<double> descriptor) {
    Feature feature;
    feature.type = type;
    feature.id = id;
    feature.x = x;
    feature.y = y;
    feature.orientation = orientation;
    feature.descriptor = std::move(descriptor);
    return feature;
}

// A list holding one feature, to show that a failed load empties the list.
FeatureList nonEmptyList() {
    // Tests on failed loads begin with this list, since an empty one would pass the emptiness
    // check even if load never touched it.
    FeatureList list;
    list.push_back(makeFeature(2, 1, 3, 4, 0.5, {1.0}));
    return list;
}

// A SIFT key line: row, column, scale, orientation, then 128 values starting at `first`.
std::string siftKey(const std::string& row, const std::string& column, int first) {
    // Row comes before column, so y precedes x, the reverse of a feature file. Values break after
    // every twentieth; 128 is 6 * 20 + 8, so the last line is short and the newline added at the
    // end closes it.
    std::string text = row + " " + column + " 1.5 0.25\n";
    for (int k = 0; k < 128; ++k) text += std::to_string(first + k) + (k % 20 == 19 ? "\n" : " ");
    return text + "\n";
}

// The expected text fixes the order: the feature count, then for each feature its type, id,
// position, orientation, descriptor length and one value per line. With six digits 123456 is kept
// whole, while 1234567 turns into 1.23457e+06.
TEST(FeatureFile, WritesTheExactLayoutWithSixSignificantDigits) {
    FeatureList list;
    list.push_back(
        makeFeature(2, 1, 10, -3, 1.0 / 10.5, {12.0, 0.5, 0.00001, 1234567.0, 123456.0, -0.000123456789, 3.14159265}));
    // A feature without a descriptor still writes its length, 0, and no value lines after it.
    list.push_back(makeFeature(7, 2, 0, 0, 0.0, {}));
    testutil::TempDir dir;
    ASSERT_TRUE(list.save(dir.file("a.f")));
    EXPECT_EQ(testutil::readFile(dir.file("a.f")),
              "2\n"
              "2\n1\n10 -3\n0.0952381\n7\n12\n0.5\n1e-05\n1.23457e+06\n123456\n-0.000123457\n3.14159\n"
              "7\n2\n0 0\n0\n0\n");
}

TEST(FeatureFile, EmptyListSavesAsZeroAndLoadsBack) {
    testutil::TempDir dir;
    ASSERT_TRUE(FeatureList().save(dir.file("empty.f")));
    EXPECT_EQ(testutil::readFile(dir.file("empty.f")), "0\n");
    // Loading has to replace the old content, so a file that declares no features must leave this
    // list empty and still count as a success.
    FeatureList list = nonEmptyList();
    EXPECT_TRUE(list.load(dir.file("empty.f")));
    EXPECT_TRUE(list.empty());
}

TEST(FeatureFile, RoundTripKeepsSixDigitsIdsAndClearsSelection) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    FeatureList list;
    // 4.9e-324 is the smallest positive double. The C library may report a range error when it
    // parses such a number, yet the file has to load; only values too large for a double are
    // refused.
    list.push_back(makeFeature(1, 1, 5, 6, -2.718281828, {0.123456789, 98765.4321, 1e-300, 4.9e-324}));
    list.push_back(makeFeature(9, 2, INT_MAX, INT_MIN, 1e300, {}));
    // Infinity, NaN and negative zero are written as text and have to be readable again.
    list.push_back(makeFeature(-4, 3, 0, 1, inf, {nan, -nan, -inf, -0.0}));
    // Set so that the check on the loaded copy means something: the selection is not part of the
    // file and must come back cleared.
    list[0].selected = true;
    testutil::TempDir dir;
    ASSERT_TRUE(list.save(dir.file("r.f")));
    FeatureList back;
    ASSERT_TRUE(back.load(dir.file("r.f")));
    ASSERT_EQ(back.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(back[k].type, list[k].type);
        EXPECT_EQ(back[k].id, list[k].id);
        EXPECT_EQ(back[k].x, list[k].x);
        EXPECT_EQ(back[k].y, list[k].y);
        EXPECT_FALSE(back[k].selected);
        ASSERT_EQ(back[k].descriptor.size(), list[k].descriptor.size());
    }
    EXPECT_EQ(back[0].orientation, -2.71828);
    // The first two values come back as their six-digit text, not as the original doubles, so
    // precision is lost once, at the first save.
    EXPECT_EQ(back[0].descriptor, (std::vector<double>{0.123457, 98765.4, 1e-300, 4.94066e-324}));
    EXPECT_EQ(back[1].orientation, 1e300);
    EXPECT_EQ(back[2].orientation, inf);
    // A NaN never equals itself, so these two need isnan. Negative zero equals zero, so its sign
    // has to be asked for separately.
    EXPECT_TRUE(std::isnan(back[2].descriptor[0]));
    EXPECT_TRUE(std::isnan(back[2].descriptor[1]));
    EXPECT_EQ(back[2].descriptor[2], -inf);
    EXPECT_TRUE(std::signbit(back[2].descriptor[3]));
    // What was read saves to the very same text.
    ASSERT_TRUE(back.save(dir.file("again.f")));
    // Rounding to six digits a second time changes nothing, so repeated loading and saving does
    // not wear the numbers down.
    EXPECT_EQ(testutil::readFile(dir.file("again.f")), testutil::readFile(dir.file("r.f")));
}

TEST(FeatureFile, ReadingIgnoresLayout) {
    testutil::TempDir dir;
    testutil::writeFile(dir.file("lines.f"), "2\n2\n1\n10 20\n0.5\n2\n1.5\n-2\n1\n2\n3 4\n0\n0\n");
    // The numbers are the same as above but use tabs, a carriage return, a plus sign, an exponent
    // and no final newline. Only the order of the numbers may matter.
    testutil::writeFile(dir.file("flat.f"), "  2 2\t1 10\r\n20 0.5 2 +1.5 -2e0\n\n1 2 3 4 0.0 0");
    FeatureList lines, flat;
    ASSERT_TRUE(lines.load(dir.file("lines.f")));
    ASSERT_TRUE(flat.load(dir.file("flat.f")));
    ASSERT_EQ(flat.size(), 2u);
    for (std::size_t k = 0; k < 2; ++k) {
        EXPECT_EQ(flat[k].type, lines[k].type);
        EXPECT_EQ(flat[k].id, lines[k].id);
        EXPECT_EQ(flat[k].x, lines[k].x);
        EXPECT_EQ(flat[k].y, lines[k].y);
        EXPECT_EQ(flat[k].orientation, lines[k].orientation);
        EXPECT_EQ(flat[k].descriptor, lines[k].descriptor);
    }
    EXPECT_EQ(flat[0].descriptor, (std::vector<double>{1.5, -2.0}));
}

TEST(FeatureFile, ContentThatDoesNotReadAsDeclaredIsRefused) {
    // Put after a wrong count, this shows that the count itself causes the refusal. Under a count
    // of 2 it is a good first feature with nothing behind it.
    const std::string one = "2\n1\n3 4\n0.5\n2\n1\n2\n";  // a whole feature with two values
    const struct {
        const char* what;
        std::string content;
    } cases[] = {
        {"empty file", ""},
        {"negative count", "-1\n"},
        {"count not an integer", "1.5\n" + one},
        {"fewer features than declared", "2\n" + one},
        {"huge count", "2147483647\n" + one},
        {"count beyond int", "99999999999\n"},
        {"negative descriptor length", "1\n2\n1\n3 4\n0.5\n-1\n"},
        {"huge descriptor length", "1\n2\n1\n3 4\n0.5\n2147483647\n1\n2\n"},
        {"fewer values than declared", "1\n2\n1\n3 4\n0.5\n3\n1\n2\n"},
        {"letters for a value", "1\n2\n1\n3 4\nabc\n2\n1\n2\n"},
        {"trailing letters on a value", "1\n2\n1\n3 4\n0.5\n2\n1\n2x\n"},
        {"decimal point in an integer", "1\n2\n1\n3.0 4\n0.5\n2\n1\n2\n"},
        {"double too large", "1\n2\n1\n3 4\n1e999\n2\n1\n2\n"},
        {"missing y", "1\n2\n1\n3\n"},
    };
    testutil::TempDir dir;
    // The counts and lengths near the top of the int range must end in an ordinary refusal when
    // the content runs out, whatever size they declare.
    for (const auto& c : cases) {
        testutil::writeFile(dir.file("bad.f"), c.content);
        FeatureList list = nonEmptyList();
        EXPECT_FALSE(list.load(dir.file("bad.f"))) << c.what;
        // In some rows one complete feature has been read before the error. It must not stay
        // behind, so a caller never sees half a file.
        EXPECT_TRUE(list.empty()) << c.what;
    }
}

TEST(FeatureFile, UnopenableFilesFail) {
    testutil::TempDir dir;
    FeatureList list = nonEmptyList();
    EXPECT_FALSE(list.load(dir.file("missing.f")));
    EXPECT_TRUE(list.empty());
    // The failed load has just emptied the list, so it is filled again to give loadSIFT something
    // to clear.
    list = nonEmptyList();
    EXPECT_FALSE(list.loadSIFT(dir.file("missing.key")));
    EXPECT_TRUE(list.empty());
    EXPECT_FALSE(nonEmptyList().save(dir.file("no/such/folder/a.f")));
}

TEST(FeatureFile, StreamFunctionsReadAndWriteOneFeature) {
    std::ostringstream out;
    // The stream is set to two fixed decimals on purpose. The feature must still be written with
    // six significant digits, 0.123457, and the caller's setting must be back afterwards.
    out << std::fixed;
    out.precision(2);
    writeFeature(out, makeFeature(2, 5, 1, 2, 0.1234567, {0.5}));
    EXPECT_EQ(out.str(), "2\n5\n1 2\n0.123457\n1\n0.5\n");
    // This clears the text but leaves the format flags, so the next number shows what writeFeature
    // left in force.
    out.str("");
    out << 0.5;
    EXPECT_EQ(out.str(), "0.50");  // the caller's format is left as it was

    std::istringstream in("2 5 1 2 0.123457 1 0.5   9 6 0 0 0 0");
    Feature a, b;
    ASSERT_TRUE(readFeature(in, a));
    // The second read starts where the first stopped: a read takes only the values its descriptor
    // length declares and leaves the rest in the stream.
    ASSERT_TRUE(readFeature(in, b));
    EXPECT_EQ(a.id, 5);
    EXPECT_EQ(a.descriptor, std::vector<double>{0.5});
    EXPECT_EQ(b.type, 9);
    EXPECT_TRUE(b.descriptor.empty());
    Feature c;
    // Both features have been used up, so the end of the stream is reported as a failure.
    EXPECT_FALSE(readFeature(in, c));
}

TEST(SIFTKeyFile, ReadsKeysWithRoundedPositionsAndIds) {
    testutil::TempDir dir;
    // The header gives the number of keys and the descriptor length. The positions are chosen
    // around the halves and below zero, where rounding rules differ.
    testutil::writeFile(dir.file("k.key"), "3 128\n" + siftKey("7.5", "3.2", 0) + siftKey("10.49", "10.5", 1000) +
                                               siftKey("-0.7", "-1.6", 5));
    FeatureList list = nonEmptyList();
    ASSERT_TRUE(list.loadSIFT(dir.file("k.key")));
    ASSERT_EQ(list.size(), 3u);
    // Column gives x and row gives y. In the third key, -1.6 + 0.5 = -1.1 is cut to -1 and -0.7 +
    // 0.5 = -0.2 to 0. In the second, 10.5 becomes 11 and 10.49 becomes 10.
    const int expected[3][2] = {{3, 8}, {11, 10}, {-1, 0}};  // x, y: +0.5 then toward zero
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(list[k].type, 9);
        // A key file carries no ids, so they are given in file order from 1, the numbering by
        // which matches refer to features.
        EXPECT_EQ(list[k].id, k + 1);
        EXPECT_EQ(list[k].x, expected[k][0]) << k;
        EXPECT_EQ(list[k].y, expected[k][1]) << k;
        EXPECT_EQ(list[k].orientation, 0.0);  // the key's orientation is dropped
        EXPECT_FALSE(list[k].selected);
        ASSERT_EQ(list[k].descriptor.size(), 128u);
    }
    // The values start at 1000, so 1000 and 1127 at the two ends show that all 128 were read in
    // order and none slipped into the next key.
    EXPECT_EQ(list[1].descriptor.front(), 1000.0);
    EXPECT_EQ(list[1].descriptor.back(), 1127.0);
}

TEST(SIFTKeyFile, RefusesFilesThatDoNotHoldWhatTheyDeclare) {
    // The first twenty characters end with the value 3, so the "x" inserted there yields "3x", a
    // number with a letter stuck to it.
    const std::string key = siftKey("1", "2", 0);
    const struct {
        const char* what;
        std::string content;
    } cases[] = {
        {"length 64", "1 64\n" + key},
        {"no header", ""},
        {"negative count", "-1 128\n"},
        {"fewer keys than declared", "2 128\n" + key},
        {"huge count", "2147483647 128\n" + key},
        {"letters in a value", "1 128\n" + key.substr(0, 20) + "x" + key.substr(20)},
        {"position outside int", "1 128\n" + siftKey("1", "1e300", 0)},
        {"position not a number", "1 128\n" + siftKey("nan", "1", 0)},
    };
    testutil::TempDir dir;
    // A position that does not fit an int, or is no number, makes the whole file fail. It is not
    // clamped or set to 0, as roundToInt does with such values.
    for (const auto& c : cases) {
        testutil::writeFile(dir.file("bad.key"), c.content);
        FeatureList list = nonEmptyList();
        EXPECT_FALSE(list.loadSIFT(dir.file("bad.key"))) << c.what;
        EXPECT_TRUE(list.empty()) << c.what;
    }
}

TEST(SIFTKeyFile, ReadsTheShippedCoffeeKeys) {
    FeatureList list;
    ASSERT_TRUE(list.loadSIFT(testutil::repoData("coffee-img1.key")));
    // An ASSERT, because the elements are indexed next.
    ASSERT_EQ(list.size(), 632u);  // as its header declares
    EXPECT_EQ(list[0].x, 3);       // key "165.28 3.10 ..."
    EXPECT_EQ(list[0].y, 165);
    EXPECT_EQ(list[0].descriptor[0], 17.0);
    EXPECT_EQ(list[0].descriptor[127], 5.0);
    // Numbering from 1 makes the last id equal to the size of the list.
    EXPECT_EQ(list.back().id, 632);
}

// Halves move away from zero on both sides, so -2.5 gives -3; adding 0.5 and cutting, as for SIFT
// positions, would give -2. Values beyond int stop at its limits and NaN becomes 0, because
// converting them directly is undefined in C++.
TEST(RoundToInt, RoundsHalfAwayFromZeroAndSaturates) {
    const struct {
        double value;
        int expected;
    } cases[] = {{2.5, 3},     {-2.5, -3},       {-0.4, 0},         {0.49, 0},        {10.49, 10},
                 {-10.5, -11}, {1e300, INT_MAX}, {-1e300, INT_MIN}, {std::nan(""), 0}};
    for (const auto& c : cases) EXPECT_EQ(roundToInt(c.value), c.expected) << c.value;
}

// Eleven pixels means the clicked one and five to each side, and a feature must be within that
// range in x and in y.
TEST(Selection, ToggleNearUsesAnElevenPixelSquareAndPrintsEachToggle) {
    FeatureList list;
    list.push_back(makeFeature(2, 1, 100, 100, 0.25, {}));
    list.push_back(makeFeature(2, 2, 105, 95, -1.5, {}));  // 5 away in x and y: inside
    list.push_back(makeFeature(2, 3, 106, 100, 0.0, {}));  // 6 away in x: outside
    list.push_back(makeFeature(2, 4, 100, 94, 0.0, {}));   // 6 away in y: outside
    // The difference between 100 and these extremes does not fit an int. The distance must not
    // wrap around and make the feature look near.
    list.push_back(makeFeature(2, 5, INT_MIN, INT_MAX, 0.0, {}));
    testing::internal::CaptureStdout();
    list.toggleNear(100, 100);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "selecting feature 1 [orient: 0.250]\nselecting feature 2 [orient: -1.500]\n");
    EXPECT_TRUE(list[0].selected && list[1].selected);
    EXPECT_FALSE(list[2].selected || list[3].selected || list[4].selected);
    testing::internal::CaptureStdout();
    // The same click again switches both features off, and the printed line is the same in both
    // directions.
    list.toggleNear(100, 100);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "selecting feature 1 [orient: 0.250]\nselecting feature 2 [orient: -1.500]\n");
    for (const Feature& f : list) EXPECT_FALSE(f.selected);
}

TEST(Selection, BoxSelectAllAndCollect) {
    FeatureList list;
    // The features lie on the diagonal at (0, 0), (10, 10), (20, 20) and (30, 30), so each box can
    // be checked by looking at one number per feature.
    for (int k = 0; k < 4; ++k) list.push_back(makeFeature(2, k + 1, k * 10, k * 10, 0.0, {1.0 * k}));
    list.toggleInBox(20, 10, 0, 100);  // unordered bounds: nothing
    for (const Feature& f : list) EXPECT_FALSE(f.selected);
    list.toggleInBox(10, 10, 10, 10);  // one pixel
    list.toggleInBox(0, 30, 30, 30);   // bounds inclusive
    EXPECT_FALSE(list[0].selected);
    EXPECT_TRUE(list[1].selected);
    EXPECT_FALSE(list[2].selected);
    // This box is one row of pixels at y = 30, which only the fourth feature touches. The second
    // keeps its selection because a toggle affects only what is inside the box.
    EXPECT_TRUE(list[3].selected);

    // The target starts with one feature, and the size of 2 below shows that it is replaced and
    // not added to.
    FeatureList out = nonEmptyList();
    list.collectSelected(out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].id, 2);  // copies keep their ids
    EXPECT_EQ(out[1].id, 4);
    EXPECT_EQ(out[1].descriptor, std::vector<double>{3.0});

    // Source and target are the same object here. Clearing the target before reading the selection
    // would lose everything, so the selected features must be gathered first.
    list.collectSelected(list);  // into itself
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].id, 4);

    // Everything is switched off before selectAll, so the last check cannot pass on selections
    // left from the earlier steps.
    list.deselectAll();
    for (const Feature& f : list) EXPECT_FALSE(f.selected);
    list.selectAll();
    for (const Feature& f : list) EXPECT_TRUE(f.selected);
}

}  // namespace
