// makeScene: a point of a plane lands where the written intrinsics and poses say, both by the
// renderer's own rays and in the rendered pixels; the same arguments give the same bytes; bad
// input leaves nothing behind.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <dirent.h>
#include <string>
#include <vector>

#include "engine/evaluate/pairList.h"
#include "pictures/rgbImage.h"
#include "pictures/sceneGeometry.h"
#include "testUtil.h"

using namespace features;

namespace {

using testutil::TempDir;

// Size of the rendered views. makeScene() passes the same numbers as the texts "320" and "240",
// and the tests rebuild the cameras from these constants, so a change here has to be made there
// too.
constexpr int kWidth = 320, kHeight = 240;
// Size of every photo made by photo(). The tests multiply a plane's s and t by these to get
// texels, and divide by them to get back.
constexpr int kPhotoWidth = 120, kPhotoHeight = 80;

// gtest builds a new fixture for each test, so every test starts with an empty folder of its own,
// and photos and scenes of the same name in two tests never meet.
class MakeScene : public ::testing::Test {
protected:
    TempDir dir;
    // The pairs written for the set made from the photos, read back as evaluate reads them.
    PairList makeScene(const std::vector<std::string>& photos, const std::string& seed) {
        std::vector<std::string> args = {"makeScene", dir.file("scene")};
        args.insert(args.end(), photos.begin(), photos.end());
        // --views is left out, so the program's default applies. The tests count on it being 6:
        // they pass 6 to sceneCameras, and five pairs are expected below.
        for (const char* option : {"--seed", seed.c_str(), "--width", "320", "--height", "240"}) args.push_back(option);
        const testutil::RunResult r = testutil::runFeatures(args);
        // The checks here are EXPECT and not ASSERT because a failed ASSERT returns without a
        // value, which does not compile in a function that returns a PairList. The same holds in
        // photo().
        EXPECT_EQ(r.status, 0) << r.out;
        PairList list;
        std::string problem;
        EXPECT_TRUE(readPairList(dir.file("scene/pairs.txt"), dir.file("scene"), list, problem)) << problem;
        EXPECT_TRUE(list.problems.empty());
        // One pair for each view after the first: pairs[0] is view 1 with view 2, pairs[4] is view
        // 1 with view 6.
        EXPECT_EQ(list.pairs.size(), 5u);
        return list;
    }
    // Writes a gray photo with one Gaussian dot and returns its path. At level 20 the dot's centre
    // is 220 and a texel one step away 20 + lround(200 * exp(-0.5)) = 141. A dot at (-100, -100)
    // is at least 141 texels from the photo, where the exponential rounds to nothing, so the photo
    // is flat. Writing a name again replaces the file.
    std::string photo(const std::string& name, double dotX, double dotY, uint8_t level) {
        RgbImage image(kPhotoWidth, kPhotoHeight, level);
        for (int y = 0; y < kPhotoHeight; ++y)
            for (int x = 0; x < kPhotoWidth; ++x) {
                const double r2 = (x - dotX) * (x - dotX) + (y - dotY) * (y - dotY);
                for (int band = 0; band < 3; ++band)
                    image.at(x, y)[band] = static_cast<uint8_t>(level + std::lround(200.0 * std::exp(-r2 / 2.0)));
            }
        std::string problem;
        EXPECT_TRUE(savePpm(dir.file(name), image, problem)) << problem;
        return dir.file(name);
    }
};

// s and t are fractions of the plane's edge vectors u and v, which are used at full length and not
// normalised, so they are also fractions of the photo's width and height.
void worldPoint(const ScenePlane& plane, double s, double t, double out[3]) {
    for (int k = 0; k < 3; ++k) out[k] = plane.origin[k] + s * plane.u[k] + t * plane.v[k];
}

// View k's camera as the pair list gives it: view 1's camera followed by the pair's R and t.
SceneCamera cameraOfPair(const SceneCamera& first, const ScenePair& pair) {
    SceneCamera camera;
    // K1 belongs to the pair's second view; K0 is view 1's.
    for (int k = 0; k < 9; ++k) camera.K[k] = pair.K1[k];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // With R and t of the pair taking view 1's coordinates to the other view's, and view 1
            // taking a world point X to R1 X + t1, the composed camera is R R1 and R t1 + t.
            // Matrices are stored row by row.
            camera.R[3 * i + j] = 0.0;
            for (int k = 0; k < 3; ++k) camera.R[3 * i + j] += pair.R[3 * i + k] * first.R[3 * k + j];
        }
        camera.t[i] = pair.t[i];
        for (int k = 0; k < 3; ++k) camera.t[i] += pair.R[3 * i + k] * first.t[k];
    }
    return camera;
}

TEST_F(MakeScene, ThePairListsPosesAgreeWithTheRenderersRays) {
    const std::string flat = photo("flat.ppm", -100, -100, 90);
    for (const char* seed : {"1", "29"}) {
        SCOPED_TRACE(seed);
        const PairList list = makeScene({flat}, seed);
        // Has to be the number of photos given to the program, or the planes here are not the ones
        // it rendered.
        const std::vector<ScenePlane> planes = scenePlanes(1);
        // View 1's pose is not in the pair list, which holds poses relative to it, so it is
        // computed again from the run's seed, view count and size.
        const SceneCamera first = sceneCameras(std::stoul(seed), 6, kWidth, kHeight)[0];
        // Exact equality: the numbers in pairs.txt must read back to the very same doubles. It
        // also shows that the camera rebuilt here is the one the program used.
        for (int k = 0; k < 9; ++k) ASSERT_EQ(list.pairs[0].K0[k], first.K[k]);
        for (const ScenePair& pair : list.pairs) {
            const SceneCamera other = cameraOfPair(first, pair);
            int seenInBoth = 0;
            double worst = 0.0;
            for (std::size_t p = 0; p < planes.size(); ++p)
                for (int j = 0; j < 40; ++j)
                    for (int i = 0; i < 40; ++i) {
                        // Centres of a 40 by 40 grid, from 0.0125 to 0.9875, so no point lies on a
                        // plane's edge, where rounding could make the ray miss.
                        const double s = (i + 0.5) / 40, t = (j + 0.5) / 40;
                        double world[3], inFirst[3], inOther[3];
                        worldPoint(planes[p], s, t, world);
                        // The world point goes through view 1's own camera, and from there to the
                        // other view by the pair's written R and t alone, so a wrong pose in the
                        // file moves the pixel.
                        toCamera(first, world, inFirst);
                        for (int r = 0; r < 3; ++r)
                            inOther[r] = pair.R[3 * r] * inFirst[0] + pair.R[3 * r + 1] * inFirst[1] +
                                         pair.R[3 * r + 2] * inFirst[2] + pair.t[r];
                        double x0, y0, x1, y1;
                        if (!projectToPixel(pair.K0, inFirst, x0, y0) || !projectToPixel(pair.K1, inOther, x1, y1))
                            continue;
                        // Pixel centres have whole coordinates, so the picture spans 0 to 319
                        // across and 0 to 239 down.
                        if (x0 < 0 || y0 < 0 || x0 > kWidth - 1 || y0 > kHeight - 1) continue;
                        if (x1 < 0 || y1 < 0 || x1 > kWidth - 1 || y1 > kHeight - 1) continue;
                        // The way back: the rays through both pixels must hit the plane at the s
                        // and t the point was made from.
                        const SceneHit a = castRay(planes, first, x0, y0);
                        const SceneHit b = castRay(planes, other, x1, y1);
                        if (a.plane != static_cast<int>(p) || b.plane != static_cast<int>(p)) continue;  // hidden
                        ++seenInBoth;
                        // In texels of the photo: far below a pixel.
                        for (const SceneHit& hit : {a, b})
                            worst = std::fmax(worst, std::fmax(std::fabs(hit.s - s) * kPhotoWidth,
                                                               std::fabs(hit.t - t) * kPhotoHeight));
                    }
            // Guards the next check: worst starts at 0, so it would pass even if every point had
            // been skipped.
            EXPECT_GT(seenInBoth, 1500) << pair.name1;
            // A millionth of a texel is about 8e-9 in s, which leaves room for rounding but not
            // for a pose written with few digits.
            EXPECT_LT(worst, 1e-6) << pair.name1;
        }
    }
}

// The brightness-weighted centre of the dot near (x, y) in the picture, over its level.
void dotCentre(const RgbImage& image, double x, double y, uint8_t level, double& cx, double& cy) {
    // Pixels at the background level weigh nothing, so everything in the 51 by 51 window except
    // the dot must have that level. Without a dot the sums are zero and the centre is NaN, which
    // fails the caller's comparison.
    double sum = 0.0, sx = 0.0, sy = 0.0;
    for (int v = static_cast<int>(y) - 25; v <= static_cast<int>(y) + 25; ++v)
        for (int u = static_cast<int>(x) - 25; u <= static_cast<int>(x) + 25; ++u) {
            // A failed ASSERT leaves this helper only; the test goes on with the cx and cy it
            // passed in.
            ASSERT_TRUE(image.contains(u, v));
            const double weight = image.at(u, v)[1] - level;
            sum += weight;
            sx += weight * u;
            sy += weight * v;
        }
    cx = sx / sum;
    cy = sy / sum;
}

TEST_F(MakeScene, ADotOnTheBackWallIsRenderedWhereThePosesProjectIt) {
    // The dot's photo on the back wall alone; plain photos elsewhere.
    const double dotX = 24, dotY = 56;
    // The first photo goes on planes[0]. All photos share level 20, so a neighbouring plane that
    // reaches into dotCentre's window does not pull the centre.
    std::vector<std::string> photos = {photo("dot.ppm", dotX, dotY, 20)};
    for (int k = 1; k < 7; ++k) photos.push_back(photo("plain.ppm", -100, -100, 20));
    const PairList list = makeScene(photos, "3");
    const std::vector<ScenePlane> planes = scenePlanes(7);
    const SceneCamera first = sceneCameras(3, 6, kWidth, kHeight)[0];
    double world[3], inFirst[3];
    // Texel k covers k to k + 1, so its centre is at k + 0.5: s = 24.5 / 120 and t = 56.5 / 80.
    // Without the half the expected place would be off by half a texel.
    worldPoint(planes[0], (dotX + 0.5) / kPhotoWidth, (dotY + 0.5) / kPhotoHeight, world);
    toCamera(first, world, inFirst);
    // There is one view more than there are pairs. View 0 is view 1 itself, and view n uses
    // pairs[n - 1] and the picture img(n + 1).ppm.
    for (std::size_t view = 0; view <= list.pairs.size(); ++view) {
        SCOPED_TRACE(view + 1);
        double x = 0.0, y = 0.0;
        if (view == 0) {
            ASSERT_TRUE(projectToPixel(first.K, inFirst, x, y));
        } else {
            const ScenePair& pair = list.pairs[view - 1];
            double inOther[3];
            for (int r = 0; r < 3; ++r)
                inOther[r] = pair.R[3 * r] * inFirst[0] + pair.R[3 * r + 1] * inFirst[1] +
                             pair.R[3 * r + 2] * inFirst[2] + pair.t[r];
            ASSERT_TRUE(projectToPixel(pair.K1, inOther, x, y));
        }
        RgbImage image;
        ASSERT_TRUE(loadRgbImage(dir.file("scene/img" + std::to_string(view + 1) + ".ppm"), image));
        double cx = 0.0, cy = 0.0;
        dotCentre(image, x, y, 20, cx, cy);
        EXPECT_LT(std::hypot(cx - x, cy - y), 0.1) << x << " " << y << " found " << cx << " " << cy;
    }
}

// Names in sorted order, since readdir promises none. Names that start with a dot are left out,
// "." and ".." among them, and a folder that cannot be opened gives an empty list.
std::vector<std::string> folderEntries(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* listing = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(listing))
            if (entry->d_name[0] != '.') names.push_back(entry->d_name);
        closedir(listing);
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(MakeScene, SameArgumentsGiveTheSameBytesAndOtherSeedsOtherViews) {
    const std::string a = photo("a.ppm", 30, 30, 40), b = photo("b.ppm", 60, 50, 100);
    const std::vector<std::string> names = {"img1.ppm", "img2.ppm", "img3.ppm", "pairs.txt"};
    std::vector<std::string> runs[3];
    // Runs 0 and 1 share a seed and must agree; run 2 has another and must differ.
    const char* seeds[] = {"5", "5", "6"};
    for (int run = 0; run < 3; ++run) {
        const std::string out = dir.file("set" + std::to_string(run));
        // The second run goes into an existing folder holding a file of the user's.
        if (run == 1) {
            ::mkdir(out.c_str(), 0755);
            testutil::writeFile(out + "/notes.txt", "mine\n");
        }
        // Options stand before, between and after the folder and photos, and both "--width=64" and
        // "--height 48" are used, so this also covers how arguments are parsed.
        const testutil::RunResult r =
            testutil::runFeatures({"makeScene", "--views", "3", out, a, b, "--seed", seeds[run], "--width=64",
                                   "--height", "48", "--samples", "2"});
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out, "wrote " + out + "/img1.ppm to img3.ppm and pairs.txt (seed " + seeds[run] + ")\n");
        for (const std::string& name : names) runs[run].push_back(testutil::readFile(out + "/" + name));
    }
    // The two runs wrote to different folders, so the output may not depend on the folder's name
    // either.
    EXPECT_EQ(runs[0], runs[1]);
    EXPECT_EQ(folderEntries(dir.file("set1")),
              (std::vector<std::string>{"img1.ppm", "img2.ppm", "img3.ppm", "notes.txt", "pairs.txt"}));
    EXPECT_EQ(testutil::readFile(dir.file("set1/notes.txt")), "mine\n");
    // Index 3 is pairs.txt and index 2 is img3.ppm, so another seed has to change both the poses
    // and the pixels.
    EXPECT_NE(runs[0][3], runs[2][3]);
    EXPECT_NE(runs[0][2], runs[2][2]);
    // The whole parent folder is listed, so a working folder left beside the sets would show.
    EXPECT_EQ(folderEntries(dir.path()), (std::vector<std::string>{"a.ppm", "b.ppm", "set0", "set1", "set2"}));
}

TEST_F(MakeScene, RefusesBadInputAndLeavesNothing) {
    const std::string image = photo("photo.ppm", 10, 10, 50);
    // A regular file where a folder is needed, used below both as the output folder and as its
    // parent.
    testutil::writeFile(dir.file("plain"), "not a folder\n");
    // Has the PPM signature but no size or pixels, so it opens and still cannot be loaded.
    testutil::writeFile(dir.file("text.ppm"), "P6\n");
    const std::string out = dir.file("out");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // Several refused numbers lie just outside their range: 4294967296 is one above the largest
    // seed, and 1 and 13 enclose the 2 to 12 views allowed.
    const std::vector<Case> cases = {
        {{"makeScene", out}, "usage: "},
        {{"makeScene", out, image, dir.file("missing.png")}, "couldn't load image " + dir.file("missing.png")},
        {{"makeScene", out, dir.file("text.ppm")}, "couldn't load image " + dir.file("text.ppm")},
        {{"makeScene", dir.file("plain"), image}, "couldn't create folder " + dir.file("plain")},
        {{"makeScene", dir.file("plain/out"), image}, "couldn't create folder " + dir.file("plain/out")},
        {{"makeScene", dir.path(), dir.file("pairs.txt"), image}, "couldn't load image"},
        {{"makeScene", out, image, "--seed", "-1"}, "bad --seed -1: a whole number from 0 to 4294967295"},
        {{"makeScene", out, image, "--seed", "4294967296"}, "bad --seed 4294967296: "},
        {{"makeScene", out, image, "--views", "1"}, "bad --views 1: a whole number from 2 to 12"},
        {{"makeScene", out, image, "--views=13"}, "bad --views 13: "},
        {{"makeScene", out, image, "--width", "15"}, "bad --width 15: "},
        {{"makeScene", out, image, "--height", "4097"}, "bad --height 4097: "},
        {{"makeScene", out, image, "--samples", "2.5"}, "bad --samples 2.5: "},
        {{"makeScene", out, image, "--samples"}, "option --samples needs a value"},
        {{"makeScene", out, image, "--turn", "1"}, "unknown option --turn"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_TRUE(testutil::isOneLineRefusal(testutil::runFeatures(c.args), c.message));
        // Checked after each case, since a folder left by one would change what the next one
        // meets.
        EXPECT_FALSE(testutil::fileExists(out));
    }
    // A write that fails (here beyond ulimit -f) names the file as the user knows it and leaves
    // neither the folder nor the temporary one behind.
    testutil::ResourceLimits small;
    // A 64 by 48 picture has 64 * 48 * 3 = 9216 bytes of pixels, so the first image already goes
    // past 4000.
    small.fileSizeBytes = 4000;
    EXPECT_TRUE(testutil::isOneLineRefusal(
        testutil::runFeatures({"makeScene", out, image, "--width", "64", "--height", "48"}, "", 60, small),
        "couldn't write " + out + "/img1.ppm: "));
    EXPECT_FALSE(testutil::fileExists(out));
    // A photo that is one of the outputs is refused before anything is written.
    ::mkdir(out.c_str(), 0755);
    // A valid photo under an output's name, so the refusal cannot come from a failed load.
    testutil::writeFile(out + "/img2.ppm", testutil::readFile(image));
    EXPECT_TRUE(testutil::isOneLineRefusal(testutil::runFeatures({"makeScene", out, out + "/img2.ppm"}), ""));
    EXPECT_EQ(folderEntries(out), std::vector<std::string>{"img2.ppm"});
    // The complete list after all the refusals: just the test's own files and the folder it made
    // itself.
    EXPECT_EQ(folderEntries(dir.path()), (std::vector<std::string>{"out", "photo.ppm", "plain", "text.ppm"}));
    EXPECT_EQ(testutil::readFile(dir.file("plain")), "not a folder\n");
}

}  // namespace
