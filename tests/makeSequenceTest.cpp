// makeSequence: the generated views show the photo where their homography files say, the set is
// reproducible from its seed, and bad input leaves nothing behind.
#include <gtest/gtest.h>

#include <FL/Fl_Shared_Image.H>

#include <cmath>
#include <cstdlib>

#include "engine/evaluate/evaluation.h"
#include "engine/features/feature.h"
#include "engine/features/homography.h"
#include "pictures/rgbImage.h"
#include "pictures/warp.h"
#include "testUtil.h"

using namespace features;

namespace {

using testutil::TempDir;

const char* const kSequenceFiles[] = {"img1.ppm", "img2.ppm", "img3.ppm", "img4.ppm", "img5.ppm", "img6.ppm",
                                      "H1to2p",   "H1to3p",   "H1to4p",   "H1to5p",   "H1to6p"};

// Smooth but varied in every band, so a misplaced sample shows as a large difference.
RgbImage smoothPhoto(int width, int height) {
    RgbImage photo(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = photo.at(x, y);
            p[0] = static_cast<uint8_t>(128 + 100 * std::sin(x / 9.0) * std::cos(y / 11.0));
            p[1] = static_cast<uint8_t>(128 + 100 * std::sin((x + 2 * y) / 13.0));
            p[2] = static_cast<uint8_t>(20 + 200.0 * y / height);
        }
    return photo;
}

std::string storedText(const Homography& H) {
    char text[512];
    const double* h = H.h;
    snprintf(text, sizeof text, "%.10e %.10e %.10e\n%.10e %.10e %.10e\n%.10e %.10e %.10e\n", h[0], h[1], h[2], h[3],
             h[4], h[5], h[6], h[7], h[8]);
    return text;
}

// Mean absolute difference between view 1 at sample points and view k where H sends them, over
// points that land well inside view k.
double meanDifference(const RgbImage& first, const RgbImage& view, const Homography& H, int& used) {
    double sum = 0.0;
    used = 0;
    for (int y = 4; y < first.height - 4; y += 3)
        for (int x = 4; x < first.width - 4; x += 3) {
            double u, v;
            projectPoint(x, y, H, u, v);
            uint8_t seen[3];
            if (u < 2 || v < 2 || u > view.width - 3 || v > view.height - 3) continue;
            if (!sampleBilinear(view, u, v, seen)) continue;
            for (int band = 0; band < 3; ++band) sum += std::abs(seen[band] - first.at(x, y)[band]);
            ++used;
        }
    return used == 0 ? 0.0 : sum / (3.0 * used);
}

// Share of the features of view 1 that land, through H, within 2 pixels of a feature of view k;
// only those landing well inside view k count.
double repeatability(const FeatureList& first, const FeatureList& view, const Homography& H, int width, int height) {
    int inside = 0, found = 0;
    for (const Feature& a : first) {
        double u, v;
        projectPoint(a.x, a.y, H, u, v);
        if (!(u >= 5 && v >= 5 && u < width - 5 && v < height - 5)) continue;
        ++inside;
        for (const Feature& b : view) {
            if ((b.x - u) * (b.x - u) + (b.y - v) * (b.y - v) <= 4.0) {
                ++found;
                break;
            }
        }
    }
    return inside == 0 ? 0.0 : static_cast<double>(found) / inside;
}

// The two averages benchmark prints.
bool benchmarkAverages(const std::string& out, double& error, double& area) {
    size_t at = out.find("\naverage error: ");
    return at != std::string::npos &&
           sscanf(out.c_str() + at, "\naverage error: %lf pixels\n\naverage AUC: %lf", &error, &area) == 2;
}

class MakeSequence : public ::testing::Test {
protected:
    void SetUp() override {
        fl_register_images();
        photo = smoothPhoto(160, 120);
        ASSERT_TRUE(savePpm(dir.file("photo.ppm"), photo));
    }
    testutil::RunResult make(const std::string& folder, const std::string& seed) {
        return testutil::runFeatures({"makeSequence", dir.file("photo.ppm"), dir.file(folder), seed});
    }
    TempDir dir;
    RgbImage photo;
};

TEST_F(MakeSequence, HomographiesMapViewOneOntoTheSameContent) {
    testutil::RunResult r = make("set", "5");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.err, "");
    RgbImage first;
    ASSERT_TRUE(loadRgbImage(dir.file("set/img1.ppm"), first));
    EXPECT_EQ(first.pixels, photo.pixels);

    double previousShift = 0.0;
    for (int k = 2; k <= 6; ++k) {
        SCOPED_TRACE(k);
        std::string name = dir.file("set/H1to" + std::to_string(k) + "p");
        Homography H;
        ASSERT_EQ(readHomographyFile(name, H), HomographyRead::ok);
        EXPECT_EQ(testutil::readFile(name), storedText(H));  // three lines of three, exponent form
        RgbImage view;
        ASSERT_TRUE(loadRgbImage(dir.file("set/img" + std::to_string(k) + ".ppm"), view));
        ASSERT_EQ(view.width, photo.width);
        ASSERT_EQ(view.height, photo.height);

        int used = 0;
        EXPECT_LT(meanDifference(first, view, H, used), 3.0);
        EXPECT_GT(used, 300);
        // The same comparison through the identity sees a different picture.
        EXPECT_GT(meanDifference(first, view, Homography(), used), 20.0);

        // Views move the corners of the photo further and further.
        double shift = 0.0;
        for (int corner = 0; corner < 4; ++corner) {
            double x = corner % 2 ? photo.width - 1 : 0, y = corner / 2 ? photo.height - 1 : 0, u, v;
            projectPoint(x, y, H, u, v);
            shift += std::hypot(u - x, v - y);
        }
        EXPECT_GT(shift, previousShift);
        previousShift = shift;
    }
}

// Harris corners of view 1 reappear where the homographies say, and benchmark does much better
// with them than with the same views and identity homographies.
TEST_F(MakeSequence, HarrisFeaturesAndBenchmarkAgreeWithTheHomographies) {
    std::string photoPath = testutil::repoData("coffee/img1.ppm");
    ASSERT_EQ(testutil::runFeatures({"makeSequence", photoPath, dir.file("set")}).status, 0);
    ASSERT_EQ(testutil::runFeatures({"makeSequence", photoPath, dir.file("control")}).status, 0);
    std::vector<FeatureList> features(7);
    for (int k = 1; k <= 6; ++k) {
        std::string number = std::to_string(k);
        ASSERT_EQ(
            testutil::runFeatures(
                {"computeFeatures", dir.file("set/img" + number + ".ppm"), dir.file(number + ".f"), "2"}, dir.path())
                .status,
            0);
        ASSERT_TRUE(features[k].load(dir.file(number + ".f")));
    }
    RgbImage first;
    ASSERT_TRUE(loadRgbImage(dir.file("set/img1.ppm"), first));
    for (int k = 2; k <= 6; ++k) {
        SCOPED_TRACE(k);
        std::string name = "H1to" + std::to_string(k) + "p";
        Homography H;
        ASSERT_EQ(readHomographyFile(dir.file("set/" + name), H), HomographyRead::ok);
        EXPECT_GT(repeatability(features[1], features[k], H, first.width, first.height), 0.4);
        EXPECT_LT(repeatability(features[1], features[k], Homography(), first.width, first.height), 0.15);
        testutil::writeFile(dir.file("control/" + name), "1 0 0\n0 1 0\n0 0 1\n");
    }

    double error = 0, area = 0, controlError = 0, controlArea = 0;
    testutil::RunResult r = testutil::runFeatures({"benchmark", dir.file("set"), "2", "2"}, dir.path());
    ASSERT_TRUE(benchmarkAverages(r.out, error, area)) << r.out;
    r = testutil::runFeatures({"benchmark", dir.file("control"), "2", "2"}, dir.path());
    ASSERT_TRUE(benchmarkAverages(r.out, controlError, controlArea)) << r.out;
    EXPECT_LT(error, 0.8 * controlError);
    EXPECT_GT(area, 0.7);
}

TEST_F(MakeSequence, SameSeedSameFilesOtherSeedOtherViews) {
    ASSERT_EQ(make("a", "11").status, 0);
    ASSERT_EQ(make("b", "11").status, 0);
    ASSERT_EQ(make("c", "12").status, 0);
    for (const char* name : kSequenceFiles) {
        SCOPED_TRACE(name);
        EXPECT_EQ(testutil::readFile(dir.file(std::string("a/") + name)),
                  testutil::readFile(dir.file(std::string("b/") + name)));
    }
    EXPECT_NE(testutil::readFile(dir.file("a/H1to2p")), testutil::readFile(dir.file("c/H1to2p")));
}

TEST_F(MakeSequence, RefusesBadInputAndLeavesNothing) {
    testutil::writeFile(dir.file("plain"), "not a folder\n");
    testutil::writeFile(dir.file("text.ppm"), "P6\n");
    testutil::writeFile(dir.file("huge.ppm"), "P6\n65536 65536\n255\nabc");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"makeSequence", dir.file("photo.ppm")}, "usage: "},
        {{"makeSequence", dir.file("missing.png"), dir.file("out")}, "couldn't load image " + dir.file("missing.png")},
        {{"makeSequence", dir.file("text.ppm"), dir.file("out")}, "couldn't load image " + dir.file("text.ppm")},
        {{"makeSequence", dir.file("huge.ppm"), dir.file("out")}, "couldn't load image " + dir.file("huge.ppm")},
        {{"makeSequence", dir.file("photo.ppm"), dir.file("plain")}, "couldn't create folder " + dir.file("plain")},
        {{"makeSequence", dir.file("photo.ppm"), dir.file("plain/out")},
         "couldn't create folder " + dir.file("plain/out")},
    };
    for (const Case& c : cases) {
        testutil::RunResult r = testutil::runFeatures(c.args);
        SCOPED_TRACE(c.message);
        EXPECT_TRUE(testutil::isOneLineRefusal(r, c.message));
        EXPECT_FALSE(testutil::fileExists(dir.file("out")));
    }
    EXPECT_EQ(testutil::readFile(dir.file("plain")), "not a folder\n");
}

}  // namespace
