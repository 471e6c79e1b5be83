// The published protocols' parts: the corner error's recall areas in the summaries, the columns of a
// RANSAC threshold list, the written settings, and pictures scaled before detection.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "engine/evaluate/errorRecall.h"
#include "engine/evaluate/evaluationColumns.h"
#include "engine/evaluate/evaluationCsvReader.h"
#include "engine/evaluate/evaluationReport.h"
#include "engine/evaluate/evaluationSettings.h"
#include "engine/evaluate/homographyAccuracy.h"
#include "engine/pixels/pictureResize.h"

using namespace features;

namespace {

// Gives a row its main error plus two threshold errors: entry 0 is half the main error and entry 1
// equals it. So the second threshold must repeat the main areas and the first must win. An
// infinite error stays infinite when halved, so a failed pair fails at both thresholds.
PairMeasures withError(double error) {
    PairMeasures m;
    m.homographyError = error;
    m.moreErrors = {error / 2, error};
    return m;
}

// The summaries' areas are errorRecallArea of the rows' errors as the CSV holds them, failures
// (inf) counted; a threshold list's columns read back as written and are summarised alike.
TEST(EvaluationProtocol, SummaryAreasAndThresholdColumnsOverTheRowsText) {
    // The thresholds stand in the same order as moreErrors in withError: 1.5 takes the halved
    // error, 3 the full one. All rows share this one list of names.
    const MoreColumns more = std::make_shared<const std::vector<std::string>>(thresholdColumnNames({1.5, 3}));
    const std::vector<double> errors = {0.4, 2.25, INFINITY, 7.125, 0.9};
    std::vector<EvaluationRow> rows;
    for (std::size_t k = 0; k < errors.size(); ++k)
        rows.push_back(makeEvaluationRow("harris", "i_one", 0, static_cast<int>(k) + 2, withError(errors[k]), more));
    // The comparison runs on rows read back from this text, not on the rows built above, and
    // writing them again must give the same text character for character.
    const std::string csv = evaluationCsv(rows);
    EXPECT_NE(csv.find(",homography_error_t1.5,homography_accuracy1_t1.5,"), std::string::npos);
    std::vector<EvaluationRow> read;
    std::string problem;
    ASSERT_TRUE(parseEvaluationCsv(csv, read, problem)) << problem;
    EXPECT_EQ(evaluationCsv(read), csv);

    const std::vector<EvaluationSummary> summaries = summariseEvaluation(read);
    ASSERT_EQ(summaries.size(), 3u);  // the sequence, all pairs, i_
    for (const EvaluationSummary& s : summaries) {
        ASSERT_EQ(s.thresholds, (std::vector<std::string>{"1.5", "3"}));
        for (int t = 0; t < kHomographyThresholds; ++t) {
            // Exact equality needs the errors to come through the CSV text unchanged. They and
            // their halves have at most four decimals, such as 3.5625.
            EXPECT_EQ(s.homographyAuc(t), errorRecallArea(errors, kHomographyThresholdPixels[t]));
            EXPECT_EQ(s.thresholdAuc(1, t), s.homographyAuc(t));
            EXPECT_EQ(s.thresholdAuc(0, t),
                      errorRecallArea({0.2, 1.125, INFINITY, 3.5625, 0.45}, kHomographyThresholdPixels[t]));
        }
        // The result is an index into thresholds, not a threshold: 0 stands for 1.5.
        EXPECT_EQ(s.bestThreshold(), 0u);  // every error halved
    }
    const std::string json = evaluationJson(read);
    // Two of the five errors lie below 1 pixel, 0.4 and 0.9, so recall climbs from 0 to 0.2 at
    // 0.4, to 0.4 at 0.9, then stays level to 1. The area is 0.04 + 0.15 + 0.04 = 0.23; the
    // infinite error counts only in the divisor of five.
    EXPECT_NE(json.find("\"homography_auc1\": 0.230000"), std::string::npos) << json;
    EXPECT_NE(json.find("\"best_ransac_threshold\": 1.5}"), std::string::npos);
    const std::string table = evaluationTable(read);
    EXPECT_NE(table.find(" hauc1  hauc3  hauc5 hauc10\n"), std::string::npos) << table;
    EXPECT_NE(table.find("best mean homography AUC: threshold 1.5\n"), std::string::npos) << table;
}

TEST(EvaluationProtocol, ThresholdColumnsAreReadOnlyAsWritten) {
    const std::vector<std::string> good = thresholdColumnNames({0.5, 1, 2.5});
    std::vector<std::string> thresholds;
    EXPECT_TRUE(readThresholdColumns(good, thresholds));
    EXPECT_EQ(thresholds, (std::vector<std::string>{"0.5", "1", "2.5"}));
    // A list without threshold columns is valid too, so files written without them stay readable.
    EXPECT_TRUE(readThresholdColumns({}, thresholds));
    std::vector<std::vector<std::string>> bad = {
        std::vector<std::string>(good.begin(), good.end() - 1),  // a group cut short
        thresholdColumnNames({1, 1}),                            // a threshold twice
    };
    // Each text replaces the threshold at the end of otherwise valid names. "1.0" is refused
    // although it equals 1, because only the spelling that the writer produces is accepted.
    for (const char* threshold : {"1.0", "0", "-1", "inf", "nan", "x", ""}) {
        bad.push_back(thresholdColumnNames({1}));
        // Cutting one character removes the whole threshold, since the names were made for the
        // single digit 1.
        for (std::string& name : bad.back()) name = name.substr(0, name.size() - 1) + threshold;
    }
    for (const std::vector<std::string>& names : bad) EXPECT_FALSE(readThresholdColumns(names, thresholds)) << names[0];
}

TEST(EvaluationProtocol, SettingsReadBackAndTheirFileName) {
    EvaluationSettings settings;
    // The second source holds a quote, a comma, a colon and braces, so reading back fails if the
    // text is split at such characters or the quote is not escaped.
    settings.sources = {"harris", "keys:{dir}/\"odd\",name{n}.key"};
    settings.measures.moreThresholds = {0.5, 1, 1.5};
    settings.measures.ratioThreshold = 0.1;
    settings.exclude = {"i_dc"};
    // The result is not checked here; a rule that failed to parse would show in the "resize"
    // expectation below.
    parseResizeRule("short:480", settings.measures.resize);
    const std::vector<SettingEntry> entries = settingEntries(settings);
    const std::string text = settingsJsonObject(entries, 2) + "\n";
    EXPECT_NE(text.find("\n  \"ransac_thresholds\": [0.5, 1, 1.5],\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n  \"ratio\": 0.1,\n  \"radius\": 5,\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n  \"resize\": \"short:480\",\n"), std::string::npos) << text;
    std::vector<SettingEntry> read;
    ASSERT_TRUE(parseSettingsText(text, read));
    EXPECT_EQ(read, entries);
    // In order: empty text, the closing brace cut off, no entries, a comma after the last entry,
    // no comma between entries, and a name without quotes.
    const std::vector<std::string> broken = {"",
                                             text.substr(0, text.size() - 2),
                                             "{\n}\n",
                                             "{\n  \"a\": 1,\n}\n",
                                             "{\n  \"a\": 1\n  \"b\": 2\n}\n",
                                             "{\n  a: 1\n}\n"};
    for (const std::string& bad : broken) EXPECT_FALSE(parseSettingsText(bad, read)) << bad;

    // Only a lower-case ".csv" after a non-empty file name is replaced. Otherwise the ending is
    // appended, as for "x.CSV" or a file named just ".csv", even inside a directory.
    const std::pair<const char*, const char*> names[] = {
        {"out.csv", "out.settings.json"},   {"a/b.csv", "a/b.settings.json"}, {"rows", "rows.settings.json"},
        {"a/.csv", "a/.csv.settings.json"}, {"x.CSV", "x.CSV.settings.json"}, {".csv", ".csv.settings.json"},
    };
    for (const auto& name : names) EXPECT_EQ(settingsPathFor(name.first), name.second) << name.first;
}

// Both conventions against the corners written out by hand: a truth that shifts by (1, 0) and
// an estimate that scales about the origin move each corner by its own distance.
TEST(EvaluationProtocol, CornerConventions) {
    // The truth stays as constructed, which the expected sums take as the identity.
    Homography truth, estimate;
    estimate.h[0] = 2;  // x doubled: corner (x, y) is off by x
    const ImageSize size{11, 5};
    // With width 11 the right-hand corners lie at x = 10 for pixel centres and at x = 11 for
    // picture edges, so the means are 5 and 5.5. The height has no effect because y is not
    // changed.
    EXPECT_EQ(judgedCornerError(true, estimate, truth, size, CornerConvention::pixelCentres), (0 + 10 + 0 + 10) / 4.0);
    EXPECT_EQ(judgedCornerError(true, estimate, truth, size, CornerConvention::pictureEdges), (0 + 11 + 0 + 11) / 4.0);
    // Without an estimate the error is infinite, whatever the matrices hold.
    EXPECT_EQ(judgedCornerError(false, estimate, truth, size, CornerConvention::pictureEdges), INFINITY);
}

TEST(EvaluationProtocol, ResizedSizes) {
    struct Case {
        const char* rule;
        int width, height, newWidth, newHeight;
    };
    // "short" fixes the smaller side and "long" the larger; the other side follows in proportion
    // and is rounded to the nearest whole pixel. For 1000 x 750 under "long:640" the height is 750
    // · 640 / 1000 = 480.
    const Case cases[] = {
        {"short:480", 640, 427, 719, 480},  // 640 · 480 / 427 = 719.44
        {"short:480", 427, 640, 480, 719}, {"long:640", 1000, 750, 640, 480},
        {"long:640", 300, 200, 640, 427},  // enlarged: 426.67
        {"short:3", 5, 2, 8, 3},           // 7.5 rounds up
        {"long:1", 1000, 3, 1, 1},         // never below one pixel
        {"short:100", 100, 100, 100, 100},
    };
    for (const Case& c : cases) {
        ResizeRule rule;
        ASSERT_TRUE(parseResizeRule(c.rule, rule)) << c.rule;
        // The rule must also turn back into the text it was read from, since the settings store it
        // as text.
        EXPECT_EQ(resizeRuleText(rule), c.rule);
        int w = 0, h = 0;
        resizedSize(c.width, c.height, rule, w, h);
        EXPECT_EQ(w, c.newWidth) << c.rule << " " << c.width << "x" << c.height;
        EXPECT_EQ(h, c.newHeight) << c.rule << " " << c.width << "x" << c.height;
    }
    ResizeRule rule;
    // Refused are a missing number, zero, a leading zero, a size too large, an unknown word, a
    // fraction and a negative number.
    for (const char* bad : {"short", "short:", "short:0", "short:01", "long:100001", "wide:5", "short:1.5", "short:-3"})
        EXPECT_FALSE(parseResizeRule(bad, rule)) << bad;
}

// The plain area integral: every output pixel's footprint against every input pixel.
float areaMean(const CFloat32Image& in, int x, int y, int band, int newWidth, int newHeight) {
    const int width = in.Shape().width, height = in.Shape().height;
    // The output pixel's extent in input pixels. From width 13 to 5, pixel 0 spans 0 to 2.6, so
    // input columns 0, 1 and 2 weigh 1, 1 and 0.6.
    const double x0 = double(x) * width / newWidth, x1 = double(x + 1) * width / newWidth;
    const double y0 = double(y) * height / newHeight, y1 = double(y + 1) * height / newHeight;
    double sum = 0;
    for (int j = 0; j < height; ++j)
        for (int i = 0; i < width; ++i) {
            // The overlap of two intervals is negative when they are apart; clamping it to 0 keeps
            // distant pixels out of the sum.
            const double w = std::max(0.0, std::min<double>(i + 1, x1) - std::max<double>(i, x0));
            const double h = std::max(0.0, std::min<double>(j + 1, y1) - std::max<double>(j, y0));
            sum += w * h * in.Sample(i, j, band);
        }
    // Dividing by the footprint's area turns the integral into a mean, also when enlarging, where
    // a footprint is smaller than one input pixel.
    return static_cast<float>(sum / ((x1 - x0) * (y1 - y0)));
}

TEST(EvaluationProtocol, AreaResizeIsTheAreaMeanAndTheSameSizeIsACopy) {
    // The fixed seed gives the same picture on every run.
    std::mt19937 random(7);
    CFloat32Image image(13, 9, 3);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 13 * 3; ++x) image.Row(y)[x] = static_cast<float>(random() % 256) / 255.0f;
    // Shrinking, the same size, enlarging, the mean of the whole picture, and a change of width
    // alone.
    const std::pair<int, int> sizes[] = {{5, 4}, {13, 9}, {20, 11}, {1, 1}, {6, 9}};
    for (const auto& size : sizes) {
        const CFloat32Image scaled = resizeByArea(image, size.first, size.second);
        ASSERT_EQ(scaled.Shape().width, size.first);
        ASSERT_EQ(scaled.Shape().height, size.second);
        for (int y = 0; y < size.second; ++y)
            for (int x = 0; x < size.first; ++x)
                for (int b = 0; b < 3; ++b) {
                    const float expected = areaMean(image, x, y, b, size.first, size.second);
                    // At the same size the samples must match bit for bit; the other sizes allow
                    // for float rounding in the sums.
                    if (size.first == 13 && size.second == 9) {
                        EXPECT_EQ(scaled.Sample(x, y, b), image.Sample(x, y, b));
                    } else {
                        EXPECT_NEAR(scaled.Sample(x, y, b), expected, 2e-6) << x << " " << y;
                    }
                }
    }
}

// S_k · H · S_1⁻¹ sends a scaled point of image 1 where H sends the point, scaled for image k.
TEST(EvaluationProtocol, ScaledHomographyMapsScaledPoints) {
    Homography H;
    // Row by row; the non-zero terms in the last row make the mapping projective, so the scaling
    // must also reach the perspective terms.
    const double values[9] = {0.9, 0.1, 12, -0.05, 1.1, -7, 1e-4, -2e-4, 1};
    std::copy(values, values + 9, H.h);
    // Both pictures keep their proportions, so one factor serves x and y: 640 / 800 = 480 / 600 =
    // 0.8 for the first and 960 / 1000 = 480 / 500 = 0.96 for the second.
    const ImageSize firstOriginal{800, 600}, firstSize{640, 480}, secondOriginal{1000, 500}, secondSize{960, 480};
    const Homography scaled = scaledHomography(H, firstOriginal, firstSize, secondOriginal, secondSize);
    for (const auto& p : {std::make_pair(0.0, 0.0), std::make_pair(799.0, 599.0), std::make_pair(123.5, 321.25)}) {
        double x, y, sx, sy;
        projectPoint(p.first, p.second, H, x, y);
        // Points scale by the plain factor with no half-pixel shift, so the origin of the original
        // stays the origin of the scaled picture.
        projectPoint(p.first * 0.8, p.second * 0.8, scaled, sx, sy);
        EXPECT_NEAR(sx, x * 0.96, 1e-9);
        EXPECT_NEAR(sy, y * 0.96, 1e-9);
    }
}

}  // namespace
