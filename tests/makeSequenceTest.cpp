// makeSequence: the generated views show the photo where their homography files say, the set is
// reproducible from its seed, the options make the views harder as asked, and bad input leaves
// nothing behind.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <FL/Fl_Shared_Image.H>

#include <cmath>
#include <cstdlib>

#include "engine/evaluate/matchRoc.h"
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

// The Jacobian [a b; c e] of the projection by H at the picture's centre, where the generated
// views' tilt has no first-order effect.
void jacobianAtCentre(const Homography& H, int width, int height, double& a, double& b, double& c, double& e) {
    const double cx = (width - 1) / 2.0, cy = (height - 1) / 2.0, d = 0.5;
    double x0, y0, x1, y1, u0, v0, u1, v1;
    projectPoint(cx - d, cy, H, x0, y0);
    projectPoint(cx + d, cy, H, x1, y1);
    projectPoint(cx, cy - d, H, u0, v0);
    projectPoint(cx, cy + d, H, u1, v1);
    a = (x1 - x0) / (2 * d), c = (y1 - y0) / (2 * d), b = (u1 - u0) / (2 * d), e = (v1 - v0) / (2 * d);
}

// Turn (degrees) and scale of H at the picture's centre.
void turnAndScaleAtCentre(const Homography& H, int width, int height, double& degrees, double& scale) {
    double a, b, c, e;
    jacobianAtCentre(H, width, height, a, b, c, e);
    degrees = std::atan2(c, a) * 180.0 / 3.14159265358979323846;
    scale = std::sqrt(a * e - b * c);
}

// The largest departure of H's perspective divisor at the picture's corners from its value at the
// centre, relative to that value.
double cornerDivisorDeparture(const Homography& H, int width, int height) {
    const double* h = H.h;
    auto divisor = [&](double x, double y) { return h[6] * x + h[7] * y + h[8]; };
    const double centre = divisor((width - 1) / 2.0, (height - 1) / 2.0);
    double largest = 0.0;
    for (double x : {0.0, width - 1.0})
        for (double y : {0.0, height - 1.0}) largest = std::max(largest, std::fabs(divisor(x, y) / centre - 1.0));
    return largest;
}

// Mean squared difference of neighbouring gray values (across and down), inside the picture.
double gradientEnergy(const RgbImage& image) {
    double sum = 0.0;
    long count = 0;
    auto gray = [&](int x, int y) {
        const uint8_t* p = image.at(x, y);
        return (p[0] + p[1] + p[2]) / 3.0;
    };
    for (int y = 0; y + 1 < image.height; ++y)
        for (int x = 0; x + 1 < image.width; ++x) {
            const double dx = gray(x + 1, y) - gray(x, y), dy = gray(x, y + 1) - gray(x, y);
            sum += dx * dx + dy * dy;
            ++count;
        }
    return sum / count;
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
        std::string problem;
        photo = smoothPhoto(160, 120);
        ASSERT_TRUE(savePpm(dir.file("photo.ppm"), photo, problem)) << problem;
    }
    testutil::RunResult make(const std::string& folder, const std::string& seed,
                             const std::vector<std::string>& options = {}) {
        std::vector<std::string> args = {"makeSequence", dir.file("photo.ppm"), dir.file(folder), seed};
        args.insert(args.end(), options.begin(), options.end());
        return testutil::runFeatures(args);
    }
    RgbImage view(const std::string& folder, int k) {
        RgbImage image;
        EXPECT_TRUE(loadRgbImage(dir.file(folder + "/img" + std::to_string(k) + ".ppm"), image));
        return image;
    }
    Homography homography(const std::string& folder, int k) {
        Homography H;
        std::string problem;
        EXPECT_TRUE(readHomographyFile(dir.file(folder + "/H1to" + std::to_string(k) + "p"), H, problem)) << problem;
        return H;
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
        std::string problem;
        ASSERT_TRUE(readHomographyFile(name, H, problem)) << problem;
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
        std::string problem;
        ASSERT_TRUE(readHomographyFile(dir.file("set/" + name), H, problem)) << problem;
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

    // An empty folder name is the current folder, as benchmark reads it, never the root.
    ASSERT_EQ(mkdir(dir.file("here").c_str(), 0755), 0);
    ASSERT_EQ(testutil::runFeatures({"makeSequence", dir.file("photo.ppm"), "", "11"}, dir.file("here")).status, 0);
    for (const char* name : kSequenceFiles)
        EXPECT_EQ(testutil::readFile(dir.file(std::string("here/") + name)),
                  testutil::readFile(dir.file(std::string("a/") + name)));
}

// The options change only what they name: written out at their defaults they give today's set
// byte for byte (the homography pinned as the first version wrote it), the geometry follows --turn
// and --zoom, blur, gain and noise grow view by view, and the noise and the order of brighter and
// darker views come from the seed.
TEST_F(MakeSequence, OptionsChangeWhatTheyNameAndNothingElse) {
    ASSERT_EQ(make("plain", "5").status, 0);
    testutil::RunResult r =
        make("defaults", "5", {"--turn", "6", "--zoom=0.06", "--slant", "0", "--blur", "0", "--noise", "0", "--brightness", "0"});
    ASSERT_EQ(r.status, 0) << r.out;
    for (const char* name : kSequenceFiles) {
        SCOPED_TRACE(name);
        EXPECT_EQ(testutil::readFile(dir.file(std::string("defaults/") + name)),
                  testutil::readFile(dir.file(std::string("plain/") + name)));
    }
    EXPECT_EQ(testutil::readFile(dir.file("plain/H1to6p")),
              "6.1373326338e-01 4.4420828514e-01 8.1739902511e+00\n"
              "-3.7993496058e-01 6.5862867215e-01 5.3432430550e+01\n"
              "2.5868649045e-05 7.8910867848e-04 1.0000000000e+00\n");

    struct Geometry {
        std::vector<std::string> options;
        double turn, zoom, tilt;
    };
    const std::vector<Geometry> geometries = {
        {{}, 6.0, 0.06, 0.02},
        {{"--turn", "12", "--zoom", "0.09"}, 12.0, 0.09, 0.02},
        {{"--turn", "0", "--zoom", "0", "--tilt", "0"}, 0.0, 0.0, 0.0},
        {{"--zoom", "0.15", "--turn", "30", "--tilt=0.15"}, 30.0, 0.15, 0.15},
        {{"--tilt", "0.08", "--turn", "3"}, 3.0, 0.06, 0.08},
    };
    for (const Geometry& g : geometries) {
        ASSERT_EQ(make("geometry", "9", g.options).status, 0);
        for (int k = 2; k <= 6; ++k) {
            SCOPED_TRACE(testing::Message() << "turn " << g.turn << ", zoom " << g.zoom << ", view " << k);
            double degrees = 0, scale = 0;
            turnAndScaleAtCentre(homography("geometry", k), photo.width, photo.height, degrees, scale);
            EXPECT_NEAR(std::abs(degrees), (k - 1) * g.turn, 2.0 + 1e-6);  // the random spread is ±2°
            EXPECT_NEAR(scale, 1.0 - (k - 1) * g.zoom, 0.02 + 1e-6);       // and ±0.02
            // The tilt turns with the view: its direction against the picture's diagonals keeps
            // at least half of it at some corner, and the scale shrinks it.
            const double departure = cornerDivisorDeparture(homography("geometry", k), photo.width, photo.height);
            EXPECT_GE(departure, 0.5 * (k - 1) * g.tilt * scale - 1e-9);
            EXPECT_LE(departure, 1.1 * (k - 0.5) * g.tilt + 1e-9);
        }
    }

    // Slant: view k keeps lengths along one axis, the same in every view, and compresses them
    // across it by cos((k - 1) * 12 degrees), within the random spread of 2 degrees (the turn and
    // scale keep theirs too: the compression shows in the ratio of the singular values, the axis
    // in the eigenvectors of J^T J).
    ASSERT_EQ(make("slanted", "9", {"--slant", "12", "--turn", "0", "--zoom", "0", "--tilt", "0"}).status, 0);
    double firstAxis = 0.0;
    for (int k = 2; k <= 6; ++k) {
        SCOPED_TRACE(testing::Message() << "slanted view " << k);
        double a, b, c, e;
        jacobianAtCentre(homography("slanted", k), photo.width, photo.height, a, b, c, e);
        const double xx = a * a + c * c, xy = a * b + c * e, yy = b * b + e * e;  // J^T J
        const double half = 0.5 * (xx + yy), spread = std::sqrt(0.25 * (xx - yy) * (xx - yy) + xy * xy);
        const double degrees = std::acos(std::sqrt((half - spread) / (half + spread))) * 180.0 / 3.14159265358979323846;
        EXPECT_NEAR(degrees, (k - 1) * 12.0, 2.0 + 1e-6);
        const double axis = 0.5 * std::atan2(2.0 * xy, xx - yy);
        if (k == 2) firstAxis = axis;
        EXPECT_NEAR(axis, firstAxis, 1e-6);
    }

    // Blur: every view loses gradient energy, view 6 the most; the geometry stays the same.
    ASSERT_EQ(make("blurred", "5", {"--blur", "2.5"}).status, 0);
    double previous = 1.0;
    for (int k = 2; k <= 6; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(testutil::readFile(dir.file("blurred/H1to" + std::to_string(k) + "p")),
                  testutil::readFile(dir.file("plain/H1to" + std::to_string(k) + "p")));
        const double ratio = gradientEnergy(view("blurred", k)) / gradientEnergy(view("plain", k));
        EXPECT_LT(ratio, k == 2 ? 0.95 : previous);
        previous = ratio;
    }
    EXPECT_LT(previous, 0.5);

    // Brightness and noise: the gain is 1 ± (k - 1) / 5 · 0.3, alternating, and the noise's
    // deviation (k - 1) / 5 · 10 gray values. The same seed gives the same bytes; seeds 5 and 8
    // start with a darker and a brighter view, and their noise differs.
    const char* const seeds[] = {"5", "8"};
    for (const char* seed : seeds) {
        ASSERT_EQ(make(std::string("plain") + seed, seed).status, 0);
        ASSERT_EQ(make(std::string("gain") + seed, seed, {"--brightness", "0.3"}).status, 0);
        ASSERT_EQ(make(std::string("noisy") + seed, seed, {"--noise", "10"}).status, 0);
    }
    ASSERT_EQ(make("noisyAgain", "5", {"--noise", "10"}).status, 0);
    ASSERT_EQ(make("gainAgain", "5", {"--brightness", "0.3"}).status, 0);
    bool firstBrighter[2] = {false, false};
    for (int k = 2; k <= 6; ++k) {
        std::vector<int> noise[2];
        for (int s = 0; s < 2; ++s) {
            const std::string seed = seeds[s];
            SCOPED_TRACE(testing::Message() << "seed " << seed << ", view " << k);
            const RgbImage plain = view("plain" + seed, k), gain = view("gain" + seed, k);
            const RgbImage noisy = view("noisy" + seed, k);
            double plainSum = 0, gainSum = 0, difference = 0, squares = 0;
            long unclipped = 0;
            for (size_t i = 0; i < plain.pixels.size(); ++i) {
                const int value = plain.pixels[i];
                const bool inRange = value >= 40 && value <= 190;  // neither gain nor noise clamps
                noise[s].push_back(inRange ? noisy.pixels[i] - value : 1000);
                if (!inRange) continue;
                plainSum += value;
                gainSum += gain.pixels[i];
                const double d = noisy.pixels[i] - value;
                difference += d;
                squares += d * d;
                ++unclipped;
            }
            ASSERT_GT(unclipped, 10000);
            const double gainSeen = gainSum / plainSum;
            EXPECT_NEAR(std::abs(gainSeen - 1.0), (k - 1) / 5.0 * 0.3, 0.005);
            if (k == 2) firstBrighter[s] = gainSeen > 1.0;
            EXPECT_EQ(gainSeen > 1.0, firstBrighter[s] == (k % 2 == 0));
            const double mean = difference / unclipped, deviation = std::sqrt(squares / unclipped - mean * mean);
            const double expected = (k - 1) / 5.0 * 10.0;
            EXPECT_NEAR(mean, 0.0, 0.2);
            EXPECT_NEAR(deviation, expected, 0.05 * expected + 0.1);
            if (s == 0) {
                EXPECT_EQ(view("noisyAgain", k).pixels, noisy.pixels);
                EXPECT_EQ(view("gainAgain", k).pixels, gain.pixels);
            }
        }
        long same = 0, compared = 0;
        for (size_t i = 0; i < noise[0].size(); ++i) {
            if (noise[0][i] == 1000 || noise[1][i] == 1000) continue;
            same += noise[0][i] == noise[1][i];
            ++compared;
        }
        EXPECT_LT(same, compared / 2) << "view " << k;
    }
    EXPECT_NE(firstBrighter[0], firstBrighter[1]);
}

TEST_F(MakeSequence, HelpListsTheOptions) {
    testutil::RunResult r = testutil::runFeatures({"makeSequence", "--help"});
    EXPECT_EQ(r.status, 0);
    for (const char* option :
         {"--turn DEGREES", "--zoom FRACTION", "--tilt FRACTION", "--slant DEGREES", "--blur SIGMA", "--noise SD", "--brightness FRACTION"})
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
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
        {{"makeSequence", dir.file("photo.ppm"), dir.file("out"), "--turn", "-1"}, "bad --turn -1: "},
        {{"makeSequence", dir.file("photo.ppm"), dir.file("out"), "--turn", "37"}, "bad --turn 37: "},
        {{"makeSequence", dir.file("photo.ppm"), dir.file("out"), "--tilt", "0.2"}, "bad --tilt 0.2: "},
        {{"makeSequence", dir.file("photo.ppm"), dir.file("out"), "--slant", "14.5"}, "bad --slant 14.5: "},
        {{"makeSequence", "--zoom", "0.177", dir.file("photo.ppm"), dir.file("out")}, "bad --zoom 0.177: "},
        {{"makeSequence", dir.file("photo.ppm"), dir.file("out"), "--blur", "two"}, "bad --blur two: "},
        {{"makeSequence", dir.file("photo.ppm"), dir.file("out"), "3", "--blur=20.5"}, "bad --blur 20.5: "},
        {{"makeSequence", dir.file("photo.ppm"), dir.file("out"), "--noise", "nan"}, "bad --noise nan: "},
        {{"makeSequence", dir.file("photo.ppm"), dir.file("out"), "--noise", "1e999"}, "bad --noise 1e999: "},
        {{"makeSequence", dir.file("photo.ppm"), dir.file("out"), "--brightness", "1.01"}, "bad --brightness 1.01: "},
        {{"makeSequence", dir.file("photo.ppm"), dir.file("out"), "--brightness", ""}, "bad --brightness : "},
        {{"makeSequence", dir.file("photo.ppm"), dir.file("out"), "--noise"}, "option --noise needs a value"},
        {{"makeSequence", dir.file("photo.ppm"), dir.file("out"), "--shear", "1"}, "unknown option --shear"},
        {{"makeSequence", dir.file("photo.ppm"), dir.file("out"), "1", "2"}, "usage: "},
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
