// evaluate --report and mergeEvaluations --report end to end: the folder's page renders in a real
// browser with every picture and link inside the folder, the folder appears whole or not at all,
// and targets that would destroy data are refused; a pair list's page holds its CSV's poses and
// every pair's pictures.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <iostream>
#include <sstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <FL/Fl_Shared_Image.H>

#include "engine/evaluate/evaluationReport.h"
#include "engine/pixels/imageRows.h"
#include "engine/pixels/pictureResize.h"
#include "pictures/matchPicture.h"
#include "pictures/rgbImage.h"
#include "testUtil.h"

using namespace features;

namespace {

using testutil::TempDir;

// The shipped sequence with Harris and its SIFT key files: a second or two.
// Runs the program and kills it as soon as a report.partial- folder in `dir` holds an entry.
void killOnceBuilding(const std::vector<std::string>& args, const std::string& dir) {
    std::vector<char*> argv = {const_cast<char*>(FEATURES_BIN)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (!freopen("/dev/null", "w", stdout)) _exit(127);
        execv(FEATURES_BIN, argv.data());
        _exit(127);
    }
    bool building = false;
    for (int wait = 0; wait < 60000 && !building; ++wait) {
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            std::error_code error;
            if (entry.path().filename().string().rfind("report.partial-", 0) == 0 &&
                !std::filesystem::is_empty(entry.path(), error) && !error)
                building = true;
        }
        if (!building) usleep(1000);
    }
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(building);
    EXPECT_TRUE(WIFSIGNALED(status));
}

std::vector<std::string> evaluateArguments(const std::string& report) {
    return {"evaluate",   testutil::repoData(""), "--features", "harris", "--features",
            "keys:" + testutil::repoData("coffee-img{n}.key"), "--report", report};
}

long entries(const std::string& folder) {
    return static_cast<long>(std::distance(std::filesystem::recursive_directory_iterator(folder), {}));
}

// The attributes `NAME="VALUE"` of the page after white space whose name is one of `names`, as
// (name, value) in page order.
std::vector<std::pair<std::string, std::string>> attributes(const std::string& page,
                                                            std::initializer_list<std::string> names) {
    std::vector<std::pair<std::string, std::string>> found;
    for (std::size_t i = 0; i + 1 < page.size(); ++i) {
        if (!std::isspace(static_cast<unsigned char>(page[i]))) continue;
        for (const std::string& name : names) {
            const std::string opening = name + "=\"";
            if (page.compare(i + 1, opening.size(), opening) != 0) continue;
            const std::size_t start = i + 1 + opening.size(), close = page.find('"', start);
            if (close == std::string::npos) break;
            found.emplace_back(name, page.substr(start, close - start));
        }
    }
    return found;
}

// Every src and href of the page names a file inside the folder (no scheme, no absolute path, no
// way up) that exists, or an id of the page. Returns the problems, one per line.
std::string brokenLinks(const std::string& folder, std::size_t& images) {
    const std::string page = testutil::readFile(folder + "/index.html");
    std::set<std::string> ids;
    for (const auto& id : attributes(page, {"id"})) ids.insert(id.second);
    std::string problems;
    images = 0;
    for (const auto& link : attributes(page, {"src", "href"})) {
        const std::string& target = link.second;
        if (link.first == "src") ++images;
        if (!target.empty() && target[0] == '#') {
            if (ids.count(target.substr(1)) == 0) problems += "no id for " + target + "\n";
        } else if (target.empty() || target[0] == '/' || target.find(':') != std::string::npos ||
                   target.find("..") != std::string::npos || target.find('&') != std::string::npos) {
            problems += "not a plain relative link: " + target + "\n";
        } else if (!std::filesystem::is_regular_file(folder + "/" + target)) {
            problems += "missing: " + target + "\n";
        }
    }
    return problems;
}

// Renders the page in headless Chromium; the screenshot is kept in the test's working folder
// (build/tests) and its path printed. Returns the console messages the page caused.
std::string renderInChromium(const std::string& folder, const std::string& shotName) {
    TempDir profile;
    const std::string shot = std::filesystem::absolute(shotName).string();
    const std::string log = profile.file("chromium.log");
    const std::string command =
        "timeout 90 chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run "
        "--disable-background-networking --disable-component-update --disable-sync --enable-logging=stderr --v=0 "
        "--user-data-dir=" + profile.path() + " --screenshot=" + shot + " --window-size=1200,2400 'file://" +
        std::filesystem::absolute(folder).string() + "/index.html' >/dev/null 2>" + log;
    EXPECT_EQ(system(command.c_str()), 0);
    EXPECT_TRUE(testutil::fileExists(shot));
    std::cout << "screenshot: " << shot << std::endl;
    std::string console;
    std::istringstream lines(testutil::readFile(log));
    for (std::string line; std::getline(lines, line);)
        if (line.find(":CONSOLE") != std::string::npos) console += line + "\n";
    return console;
}

TEST(Report, EvaluateAndMergePagesRenderWithEveryPictureInsideTheFolder) {
    if (system("command -v chromium >/dev/null 2>&1") != 0) GTEST_SKIP() << "chromium is absent";
    TempDir dir;
    std::vector<std::string> args = evaluateArguments(dir.file("report"));
    args.insert(args.end(), {"--csv", dir.file("rows.csv")});
    testutil::RunResult r = testutil::runFeatures(args);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.err, "");
    r = testutil::runFeatures({"mergeEvaluations", dir.file("merged.csv"), dir.file("rows.csv"), "--report",
                               dir.file("merged")});
    ASSERT_EQ(r.status, 0) << r.out;

    struct Case {
        std::string folder, shot;
        std::size_t fewestImages;  // thumbnails, two sources' match pictures and the figure; the figure
    };
    for (const Case& c : {Case{dir.file("report"), "report-evaluate.png", 6 + 2 * 5 + 1},
                          Case{dir.file("merged"), "report-merge.png", 1}}) {
        SCOPED_TRACE(c.folder);
        std::size_t images = 0;
        EXPECT_EQ(brokenLinks(c.folder, images), "");
        EXPECT_GE(images, c.fewestImages);
        EXPECT_EQ(renderInChromium(c.folder, c.shot), "");
    }
    const std::string merged = testutil::readFile(dir.file("merged/index.html"));
    EXPECT_NE(merged.find("no thumbnails or match pictures"), std::string::npos);
    EXPECT_EQ(merged.find("<img src=\"seq"), std::string::npos);
    // The page's tables hold the terminal table's means.
    EXPECT_NE(merged.find("<td>0.9222</td>"), std::string::npos);
    EXPECT_EQ(testutil::readFile(dir.file("report/evaluation.csv")), testutil::readFile(dir.file("rows.csv")));
}

// Under --resize the report shows what was measured: every picture at the scaled size (long:100
// makes them smaller than any picture of the page is shrunk to, so they are the measured pictures
// themselves), and the page's rows are the CSV's.
TEST(Report, ResizedReportShowsThePicturesAsMeasured) {
    TempDir dir;
    std::vector<std::string> args = evaluateArguments(dir.file("report"));
    args.insert(args.end(), {"--resize", "long:100", "--csv", dir.file("rows.csv")});
    const testutil::RunResult r = testutil::runFeatures(args);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.err, "");
    const std::string csv = testutil::readFile(dir.file("rows.csv"));
    EXPECT_EQ(testutil::readFile(dir.file("report/evaluation.csv")), csv);

    // Each row's counts stand in its source's table on the page: view, n1, n2, common1, common2.
    const std::string page = testutil::readFile(dir.file("report/index.html"));
    std::istringstream lines(csv);
    std::string line;
    std::getline(lines, line);
    std::size_t rows = 0;
    for (; std::getline(lines, line); ++rows) {
        std::vector<std::string> fields;
        std::istringstream cells(line);
        for (std::string field; std::getline(cells, field, ',');) fields.push_back(field);
        ASSERT_GE(fields.size(), 7u) << line;
        std::string cellsOfRow = "<tr>";
        for (std::size_t k = 2; k < 7; ++k) cellsOfRow += "<td>" + fields[k] + "</td>";
        EXPECT_NE(page.find(cellsOfRow), std::string::npos) << cellsOfRow;
    }
    EXPECT_EQ(rows, 2u * 5u);

    fl_register_images();
    RgbImage photo;
    ASSERT_TRUE(loadRgbImage(testutil::repoData("coffee/img1.ppm"), photo));
    struct {
        int width = 0, height = 0;
    } measured;
    resizedSize(photo.width, photo.height, ResizeRule{ResizeRule::Side::longSide, 100}, measured.width,
                measured.height);
    ASSERT_EQ(measured.width, 100);
    const MatchPictureLayout layout = matchPictureLayout(RgbImage(measured.width, measured.height));
    struct Expected {
        std::string file;
        int width, height;
    };
    std::vector<Expected> pictures;
    for (int n = 1; n <= 6; ++n)
        pictures.push_back({"image" + std::to_string(n) + ".jpg", measured.width, measured.height});
    for (int source = 1; source <= 2; ++source)
        for (int view = 2; view <= 6; ++view)
            pictures.push_back({"matches-source" + std::to_string(source) + "-view" + std::to_string(view) + ".jpg",
                                layout.rightOffset + measured.width, layout.header + measured.height});
    for (const Expected& expected : pictures) {
        SCOPED_TRACE(expected.file);
        RgbImage picture;
        ASSERT_TRUE(loadRgbImage(dir.file("report/seq0/" + expected.file), picture));
        EXPECT_EQ(picture.width, expected.width);
        EXPECT_EQ(picture.height, expected.height);
    }

    // Image 1's thumbnail is the picture through evaluate's area filter, up to the JPEG's loss.
    CFloat32Image bytes(photo.width, photo.height, 3);
    for (int y = 0; y < photo.height; ++y)
        for (int k = 0; k < 3 * photo.width; ++k) bytes.Row(y)[k] = photo.at(0, y)[k];
    const CFloat32Image scaled = resizeByArea(ImageRows(bytes), measured.width, measured.height);
    RgbImage thumbnail;
    ASSERT_TRUE(loadRgbImage(dir.file("report/seq0/image1.jpg"), thumbnail));
    double difference = 0;
    for (int y = 0; y < measured.height; ++y)
        for (int k = 0; k < 3 * measured.width; ++k) difference += std::abs(scaled.Row(y)[k] - thumbnail.at(0, y)[k]);
    // (about 7 here; image 2 through the same filter is 23 away)
    EXPECT_LT(difference / (3.0 * measured.width * measured.height), 10.0);
}

// Beside the target only the finished folder may appear; an earlier report is replaced whole, and
// a run killed at any moment leaves the earlier report or none at the target, never half of one.
TEST(Report, FolderAppearsWholeOrNotAtAll) {
    TempDir dir;
    const std::string report = dir.file("report");
    ASSERT_EQ(testutil::runFeatures(evaluateArguments(report)).status, 0);
    const std::string earlier = testutil::readFile(report + "/index.html");
    testutil::writeFile(report + "/index.html", earlier + "<!-- earlier -->");
    ASSERT_EQ(testutil::runFeatures(evaluateArguments(report)).status, 0);
    EXPECT_EQ(testutil::readFile(report + "/index.html"), earlier);
    EXPECT_EQ(entries(dir.path()), entries(report) + 1);

    testutil::writeFile(report + "/index.html", earlier + "<!-- earlier -->");
    const long files = entries(report);
    // Killed part way through, once the folder being built holds something; a full disk fails it
    // at the first picture.
    std::vector<std::string> slow = evaluateArguments(report);
    slow.insert(slow.end(), {"--features", "oriented-patches", "--threads", "1"});
    killOnceBuilding(slow, dir.path());
    testutil::ResourceLimits smallFiles;
    smallFiles.fileSizeBytes = 20000;
    testutil::RunResult full = testutil::runFeatures(evaluateArguments(report), "", 60, smallFiles);
    EXPECT_TRUE(testutil::isOneLineRefusal(full, "couldn't write report " + report + ": "));
    EXPECT_EQ(testutil::readFile(report + "/index.html"), earlier + "<!-- earlier -->");
    EXPECT_EQ(entries(report), files);
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "report" || name.rfind("report.partial-", 0) == 0) << name;
    }
}

TEST(Report, RefusesTargetsThatWouldDestroyData) {
    TempDir dir;
    testutil::writeFile(dir.file("file"), "keep\n");
    std::filesystem::create_directories(dir.file("notes"));
    testutil::writeFile(dir.file("notes/todo.txt"), "keep\n");
    std::string header;
    for (const std::string& column : evaluationColumns()) header += (header.empty() ? "" : ",") + column;
    testutil::writeFile(dir.file("notes/part.csv"), header + "\n");
    std::filesystem::create_directories(dir.file("set/coffee"));
    std::filesystem::create_directories(dir.file("keys"));
    for (const char* name : {"img1.ppm", "img2.ppm", "H1to2p"})
        std::filesystem::copy_file(testutil::repoData(std::string("coffee/") + name), dir.file("set/coffee/") + name);
    for (const char* n : {"1", "2"})
        std::filesystem::copy_file(testutil::repoData(std::string("coffee-img") + n + ".key"),
                                   dir.file("keys/img") + n + ".key");
    const std::string set = dir.file("set");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"evaluate", set, "--report", dir.file("file")},
         "won't write report " + dir.file("file") + ": it exists and is not a folder"},
        {{"evaluate", set, "--report", set}, "won't replace report folder " + set + ": it holds " + set},
        {{"evaluate", set + "/coffee", "--report", set + "/"}, "won't replace report folder " + set + ": it holds "},
        {{"evaluate", set, "--features", "keys:" + dir.file("keys/img{n}.key"), "--report", dir.file("keys")},
         "won't replace report folder " + dir.file("keys") + ": it holds " + dir.file("keys/img1.key")},
        {{"evaluate", set, "--csv", dir.file("notes/rows.csv"), "--report", dir.file("notes")},
         "won't replace report folder " + dir.file("notes") + ": it holds " + dir.file("notes/rows.csv")},
        {{"evaluate", set, "--csv", dir.file("new"), "--report", dir.file("new")},
         "won't replace report folder " + dir.file("new") + ": it holds " + dir.file("new")},
        {{"evaluate", set, "--report", dir.file("notes")},
         "won't replace folder " + dir.file("notes") + ": it is not a report"},
        {{"evaluate", set, "--report", dir.file("no/such/report")},
         "couldn't write report " + dir.file("no/such/report") + ": "},
        {{"mergeEvaluations", dir.file("out.csv"), dir.file("notes/part.csv"), "--report", dir.file("notes")},
         "won't replace report folder " + dir.file("notes") + ": it holds " + dir.file("notes/part.csv")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_TRUE(testutil::isOneLineRefusal(testutil::runFeatures(c.args), c.message));
    }
    EXPECT_EQ(testutil::readFile(dir.file("file")), "keep\n");
    EXPECT_EQ(testutil::readFile(dir.file("notes/todo.txt")), "keep\n");
    EXPECT_EQ(entries(dir.path()), 12);  // file; notes and its 2; set, coffee and its 3; keys and its 2
}

// The size of a JPEG or PNG file of the folder; 0 x 0 when it does not load.
std::pair<int, int> pictureSize(const std::string& path) {
    fl_register_images();
    RgbImage picture;
    if (!loadRgbImage(path, picture)) return {0, 0};
    return {picture.width, picture.height};
}

// A pair list of a small rendered scene under one source (measured at long:100, below every size
// the page shrinks to) and under three (one of them matching nothing, so its poses fail): the page
// renders, holds the terminal table's figures and each row's pose columns as the CSV writes them,
// and every pair has both thumbnails and a picture per source at the size the page names. A merge
// of shards gives the page without pictures.
TEST(Report, PairListPageHoldsTheCsvsPosesAndEveryPairsPictures) {
    const bool chromium = system("command -v chromium >/dev/null 2>&1") == 0;
    TempDir dir;
    const std::string scene = dir.file("scene");
    ASSERT_EQ(testutil::runFeatures({"makeScene", scene, testutil::repoData("coffee/img1.ppm"), "--views", "4",
                                     "--width", "320", "--height", "240", "--samples", "1"})
                  .status,
              0);
    const MatchPictureLayout layout100 = matchPictureLayout(RgbImage(100, 75));
    const MatchPictureLayout layout320 = matchPictureLayout(RgbImage(320, 240));
    struct Case {
        std::vector<std::string> options;
        std::size_t sources;
        std::pair<int, int> thumbnail, matches;
        std::string shot;
    };
    const Case cases[] = {
        {{"--features", "harris", "--resize", "long:100"},
         1,
         {100, 75},
         {layout100.rightOffset + 100, layout100.header + 75},
         "report-pairs-1.png"},
        {{"--features", "harris", "--features", "oriented-patches", "--features", "dummy"},
         3,
         {160, 120},
         {layout320.rightOffset + 320, layout320.header + 240},
         "report-pairs-3.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sources);
        const std::string report = dir.file("report" + std::to_string(c.sources));
        std::vector<std::string> args = {"evaluate", scene, "--pairs", scene + "/pairs.txt", "--report", report,
                                         "--csv", dir.file("rows.csv")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const testutil::RunResult r = testutil::runFeatures(args);
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.err, "");
        const std::string csv = testutil::readFile(dir.file("rows.csv"));
        EXPECT_EQ(testutil::readFile(report + "/evaluation.csv"), csv);
        const std::string page = testutil::readFile(report + "/index.html");

        // The terminal table's line of each source, cell by cell.
        std::istringstream table(r.out);
        std::string line;
        std::getline(table, line);
        for (std::size_t s = 0; s < c.sources && std::getline(table, line); ++s) {
            std::istringstream words(line);
            std::string row = "<tr>";
            for (std::string word; words >> word;) row += "<td>" + word + "</td>";
            EXPECT_NE(page.find(row + "</tr>"), std::string::npos) << row;
        }
        // Each CSV row's source, counts and pose columns, as the CSV holds them.
        std::istringstream lines(csv);
        std::getline(lines, line);
        std::size_t rows = 0;
        for (; std::getline(lines, line); ++rows) {
            std::vector<std::string> fields;
            std::istringstream cells(line);
            for (std::string field; std::getline(cells, field, ',');) fields.push_back(field);
            const std::vector<std::string>& names = evaluationColumns();
            ASSERT_EQ(fields.size(), names.size() + poseColumnNames().size());
            std::string cellsOfRow = "<tr><td>" + fields[0] + "</td>";
            for (const char* name : {"n1", "n2", "matched"})
                cellsOfRow += "<td>" + fields[std::find(names.begin(), names.end(), name) - names.begin()] + "</td>";
            for (std::size_t k = names.size(); k < fields.size(); ++k) cellsOfRow += "<td>" + fields[k] + "</td>";
            EXPECT_NE(page.find(cellsOfRow + "</tr>"), std::string::npos) << cellsOfRow;
        }
        EXPECT_EQ(rows, 3 * c.sources);

        // Every picture: named by the page, there, at the size the page gives and the one expected.
        std::set<std::string> named;
        for (std::size_t at = page.find("<img src=\""); at != std::string::npos; at = page.find("<img src=\"", at + 1)) {
            const auto found = attributes(page.substr(at, page.find('>', at) - at), {"src", "width", "height"});
            if (found.front().second == "evaluation.svg") continue;
            ASSERT_EQ(found.size(), 3u);
            named.insert(found[0].second);
            const std::pair<int, int> size = pictureSize(report + "/" + found[0].second);
            EXPECT_EQ(size, std::make_pair(std::stoi(found[1].second), std::stoi(found[2].second))) << found[0].second;
            const bool thumbnail = found[0].second.find("/image") != std::string::npos;
            EXPECT_EQ(size, thumbnail ? c.thumbnail : c.matches) << found[0].second;
        }
        std::set<std::string> expected;
        for (int p = 0; p < 3; ++p) {
            const std::string folder = "pair" + std::to_string(p) + "/";
            expected.insert({folder + "image0.jpg", folder + "image1.jpg"});
            for (std::size_t s = 1; s <= c.sources; ++s) expected.insert(folder + "matches-source" + std::to_string(s) + ".jpg");
        }
        EXPECT_EQ(named, expected);
        std::size_t images = 0;
        EXPECT_EQ(brokenLinks(report, images), "");
        if (chromium) {
            EXPECT_EQ(renderInChromium(report, c.shot), "");
        }
    }
    // The failed poses' pictures say so.
    EXPECT_NE(testutil::readFile(dir.file("report3/index.html")).find("dummy: 0 matches, no pose"), std::string::npos);

    // Shards merged: the same table and figure, no pictures.
    for (const char* shard : {"0/2", "1/2"})
        ASSERT_EQ(testutil::runFeatures({"evaluate", scene, "--pairs", scene + "/pairs.txt", "--features", "harris",
                                         "--resize", "long:100", "--shard", shard, "--csv",
                                         dir.file(std::string("part") + shard[0] + ".csv")})
                      .status,
                  0);
    const testutil::RunResult merged = testutil::runFeatures({"mergeEvaluations", dir.file("merged.csv"),
                                                              dir.file("part0.csv"), dir.file("part1.csv"), "--report",
                                                              dir.file("merged")});
    ASSERT_EQ(merged.status, 0) << merged.out;
    const std::string page = testutil::readFile(dir.file("merged/index.html"));
    EXPECT_NE(page.find("no thumbnails or match pictures"), std::string::npos);
    EXPECT_EQ(page.find("<img src=\"pair"), std::string::npos);
    EXPECT_EQ(testutil::readFile(dir.file("merged/evaluation.svg")), testutil::readFile(dir.file("report1/evaluation.svg")));
    std::size_t images = 0;
    EXPECT_EQ(brokenLinks(dir.file("merged"), images), "");
}

}  // namespace
