// Files are written whole or not at all: failed writes, killed runs, two writers at once, a full
// disk and too little memory keep the previous files; outputs never replace an input.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <grp.h>
#include <map>
#include <random>
#include <signal.h>
#include <string>
#include <vector>

#include "testUtil.h"

using namespace features;

namespace {

using testutil::RunResult;
using testutil::TempDir;

// Planted in an output before a run. Reading back exactly these bytes shows that the file was
// neither cut short, appended to nor replaced.
const std::string kPrevious = "the previous file\n";

// Names in the folder (and below) that a writer left behind.
std::vector<std::string> strayTemporaries(const std::string& folder) {
    // Returns full paths, so a caller can delete what it finds. The marker may stand anywhere in
    // the name, as in out.f.partial- followed by more characters.
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.path().filename().string().find(".partial-") != std::string::npos) found.push_back(entry.path());
    return found;
}

// The last line a run printed.
std::string lastLine(const std::string& out) {
    // The closing line breaks must go first, or the search for the last one would find the end of
    // the text. "a\nb\n" becomes "a\nb", the last break is at 1, and the result is "b". Empty
    // output gives an empty string.
    std::string text = out;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text.substr(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
}

// Gives every test its own folder with real inputs and one product of each step: two pictures, the
// homography H, two feature files, the match file m, r.roc and r.auc. The Harris runs also leave
// harris.tga there, which a later test relies on.
class DataSafety : public ::testing::Test {
protected:
    // The order matters: matchFeatures and roc read the feature files made just before them. A
    // failed assertion here makes the framework skip the test body, so no test runs on half a
    // folder.
    void SetUp() override {
        for (const char* name : {"img1.ppm", "img2.ppm"})
            std::filesystem::copy_file(testutil::repoData(std::string("coffee/") + name), dir.file(name));
        std::filesystem::copy_file(testutil::repoData("coffee/H1to2p"), dir.file("H"));
        for (const char* image : {"img1", "img2"})
            ASSERT_EQ(run({"computeFeatures", std::string(image) + ".ppm", std::string(image) + ".f", "2"}).status, 0);
        ASSERT_EQ(run({"matchFeatures", "img1.f", "img2.f", "0.8", "m", "2"}).status, 0);
        ASSERT_EQ(run({"roc", "img1.f", "img2.f", "H", "2", "r.roc", "r.auc"}).status, 0);
    }
    // Commands run inside the test's folder, so the short names in the argument lists, and in the
    // messages expected back, are relative to it.
    RunResult run(const std::vector<std::string>& args, const testutil::ResourceLimits& limits = {}) {
        return testutil::runFeatures(args, dir.path(), 120, limits);
    }
    TempDir dir;
};

// Every writer, its output standing as a previous file, with writes failing past 64 bytes.
TEST_F(DataSafety, AFailedWriteKeepsThePreviousFileAndLeavesNoTemporary) {
    std::filesystem::create_directory(dir.file("set"));
    const std::vector<std::string> setFiles = {"img1.ppm", "img2.ppm", "img3.ppm", "img4.ppm", "img5.ppm", "img6.ppm",
                                               "H1to2p",   "H1to3p",   "H1to4p",   "H1to5p",   "H1to6p"};
    // Each file carries its own name after the common text, so a file replaced by one of its
    // neighbours would be noticed too.
    for (const std::string& name : setFiles) testutil::writeFile(dir.file("set/" + name), kPrevious + name);
    // These two keep the opening bytes of their formats and are left out when the loop below
    // plants kPrevious. Their expected contents are therefore read from disk and not assumed.
    testutil::writeFile(dir.file("plot.svg"), "<svg>" + kPrevious);
    testutil::writeFile(dir.file("picture.png"), "\x89PNG" + kPrevious);
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> outputs;  // each holds kPrevious before the run
        std::string line;                  // the last line printed
    };
    // Where a command has several outputs, the line names the one whose failure is reported:
    // harris.tga for the Harris detector, although new.f is the file asked for. makeSequence lists
    // no outputs because its files are compared after the loop, against setFiles.
    const std::vector<Case> cases = {
        {{"computeFeatures", "img1.ppm", "new.f", "1"}, {"new.f"}, "couldn't write feature file new.f: File too large"},
        {{"computeFeatures", "img1.ppm", "new.f", "2"},
         {"new.f", "harris.tga"},
         "WriteFileTGA(harris.tga): could not write: File too large"},
        {{"matchFeatures", "img1.f", "img2.f", "0.8", "new.match", "2"},
         {"new.match"},
         "couldn't write match file new.match: File too large"},
        {{"roc", "img1.f", "img2.f", "H", "2", "new.roc", "new.auc"},
         {"new.roc", "new.auc"},
         "saveRoc: error closing file new.roc: File too large"},
        {{"benchmark", ".", "2", "2"},
         {"harris.tga", "harrisMax.tga"},
         "WriteFileTGA(harris.tga): could not write: File too large"},
        {{"drawMatches", "img1.ppm", "img2.ppm", "img1.f", "img2.f", "m", "picture.png", "H"},
         {"picture.png"},
         "couldn't write picture.png: File too large"},
        {{"plotRoc", "plot.svg", "r.roc"}, {"plot.svg"}, "couldn't write plot.svg: File too large"},
        {{"makeSequence", "img1.ppm", "set"}, {}, "couldn't write set/img1.ppm: File too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        std::vector<std::string> before;
        for (const std::string& output : c.outputs) {
            if (output != "picture.png" && output != "plot.svg") testutil::writeFile(dir.file(output), kPrevious);
            // Read after planting, so this holds what the run must leave in place, whichever way
            // the file got its contents.
            before.push_back(testutil::readFile(dir.file(output)));
        }
        // The folder already has img1.ppm and img2.ppm, so views 3 to 6 and all five homographies
        // are added under the names benchmark looks for. Existing files are skipped, which keeps
        // the pictures the other cases use.
        if (c.args[0] == "benchmark") {  // a whole six-view set in the folder
            for (int k = 3; k <= 6; ++k) {
                std::filesystem::copy_file(testutil::repoData("coffee/img" + std::to_string(k) + ".ppm"),
                                           dir.file("img" + std::to_string(k) + ".ppm"),
                                           std::filesystem::copy_options::skip_existing);
            }
            for (int k = 2; k <= 6; ++k) {
                std::filesystem::copy_file(testutil::repoData("coffee/H1to" + std::to_string(k) + "p"),
                                           dir.file("H1to" + std::to_string(k) + "p"),
                                           std::filesystem::copy_options::skip_existing);
            }
        }
        // The first limit is the file size in bytes, the second (address space) is off. Going past
        // a file size limit normally kills a process with SIGXFSZ, so status 255 with a message
        // shows that the program survives the signal and handles the failed write.
        RunResult r = run(c.args, {64, -1});
        EXPECT_EQ(r.status, 255) << r.out;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(lastLine(r.out), c.line);
        // The pictures are written while the pairs are matched; nothing said after them shows.
        if (c.args[0] == "benchmark") {
            // For benchmark the whole output is compared, not just its last line: progress lines
            // for later views would make the result depend on timing.
            EXPECT_EQ(r.out, "computing features for image 1\n" + c.line + "\n");
        }
        for (size_t k = 0; k < c.outputs.size(); ++k)
            EXPECT_EQ(testutil::readFile(dir.file(c.outputs[k])), before[k]) << c.outputs[k];
        // The search goes into subfolders, so it also covers the set folder that makeSequence
        // writes to.
        EXPECT_EQ(strayTemporaries(dir.path()), std::vector<std::string>());
    }
    for (const std::string& name : setFiles) EXPECT_EQ(testutil::readFile(dir.file("set/" + name)), kPrevious + name);
}

// A command that names one of its inputs as an output is refused before anything is written,
// also when the two names differ but lead to one file.
TEST_F(DataSafety, AnOutputThatIsAnInputIsRefused) {
    // link.f leads to img1.f, so comparing the names alone would not show that writing to it
    // destroys an input.
    ASSERT_EQ(symlink(dir.file("img1.f").c_str(), dir.file("link.f").c_str()), 0);
    std::filesystem::create_directory(dir.file("set"));
    // makeSequence names its first output img1.ppm in the target folder. With the source picture
    // in that same folder, this output is the input itself, though no argument says so.
    std::filesystem::copy_file(dir.file("img1.ppm"), dir.file("set/img1.ppm"));
    const std::string img1f = testutil::readFile(dir.file("img1.f"));
    const std::string H = testutil::readFile(dir.file("H"));
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // A message may stop short of the full line: the first case spells out the input's name in
    // brackets, the others end before it.
    const std::vector<Case> cases = {
        {{"matchFeatures", "img1.f", "img2.f", "0.8", "img1.f"},
         "won't overwrite img1.f: it is also an input (img1.f)"},
        {{"matchSIFTFeatures", "img1.f", "img2.f", "0.8", "link.f"}, "won't overwrite link.f: it is also an input"},
        {{"computeFeatures", "img1.ppm", "img1.ppm", "2"}, "won't overwrite img1.ppm: it is also an input"},
        {{"roc", "img1.f", "img2.f", "H", "2", "H", "a.auc"}, "won't overwrite H: it is also an input"},
        {{"rocSIFT", "img1.f", "img2.f", "H", "r2.roc", "./link.f"}, "won't overwrite ./link.f: it is also an input"},
        {{"drawMatches", "img1.ppm", "img2.ppm", "img1.f", "img2.f", "m", "m"},
         "won't overwrite m: it is also an input"},
        {{"plotRoc", "r.roc", "r.roc"}, "won't overwrite r.roc: it is also an input"},
        {{"makeSequence", "set/img1.ppm", "set"}, "won't overwrite set/img1.ppm: it is also an input"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        EXPECT_TRUE(testutil::isOneLineRefusal(run(c.args), c.message));
    }
    EXPECT_EQ(testutil::readFile(dir.file("img1.f")), img1f);
    EXPECT_EQ(testutil::readFile(dir.file("H")), H);
    // a.auc and set/img2.ppm are outputs that clash with nothing. Their absence shows that one bad
    // name stops the run before the harmless outputs are written.
    EXPECT_FALSE(testutil::fileExists(dir.file("a.auc")));
    EXPECT_FALSE(testutil::fileExists(dir.file("set/img2.ppm")));
}

// Outputs that are not files are refused at once instead of blocking or writing into a device.
TEST_F(DataSafety, OutputsThatAreNotFilesAreRefused) {
    // Opening a FIFO for writing blocks until somebody reads from it, and nobody does here. The
    // program has to look at the kind of file before opening it, or this run would hang.
    ASSERT_EQ(mkfifo(dir.file("fifo.png").c_str(), 0600), 0);
    EXPECT_TRUE(
        testutil::isOneLineRefusal(run({"drawMatches", "img1.ppm", "img2.ppm", "img1.f", "img2.f", "m", "fifo.png"}),
                                   "won't write fifo.png: it is not a regular file"));
    // Every write to /dev/full fails with "No space left on device". Getting the refusal instead
    // of that error shows that no write was tried.
    EXPECT_TRUE(testutil::isOneLineRefusal(run({"matchFeatures", "img1.f", "img2.f", "0.8", "/dev/full"}),
                                           "won't write /dev/full: it is not a regular file"));
}

// evaluate and mergeEvaluations: outputs that are not files, or that the run reads, are refused
// before the work and left as they were.
TEST_F(DataSafety, EvaluationOutputsAreNeitherDevicesNorInputs) {
    std::filesystem::create_directory(dir.file("ds"));
    for (const char* name : {"img1.ppm", "img2.ppm", "img1.f", "img2.f"})
        std::filesystem::copy_file(dir.file(name), dir.file(std::string("ds/") + name));
    std::filesystem::copy_file(dir.file("H"), dir.file("ds/H1to2p"));
    ASSERT_EQ(mkfifo(dir.file("fifo.csv").c_str(), 0600), 0);
    std::filesystem::create_directory(dir.file("folder.json"));
    // The placeholders are filled in with the sequence's folder and the view number, giving
    // ds/img1.f and ds/img2.f. That makes the feature files inputs of the run, which the --plot
    // case below depends on.
    const std::string source = "features:{dir}/img{n}.f";
    // A successful run first: it shows that the arguments are valid apart from the output names
    // tried below, and it leaves part.csv as a proper input for mergeEvaluations.
    ASSERT_EQ(run({"evaluate", "ds", "--features", source, "--csv", "part.csv"}).status, 0);
    const std::string part = testutil::readFile(dir.file("part.csv"));
    const struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"evaluate", "ds", "--features", source, "--csv", "fifo.csv"}, "won't write fifo.csv: it is not a regular file"},
        {{"evaluate", "ds", "--features", source, "--json", "folder.json"},
         "won't write folder.json: it is not a regular file"},
        {{"evaluate", "ds", "--features", source, "--csv", "ds/img2.ppm"}, "won't overwrite ds/img2.ppm: it is also an input"},
        {{"evaluate", "ds", "--features", source, "--json", "ds/H1to2p"}, "won't overwrite ds/H1to2p: it is also an input"},
        {{"evaluate", "ds", "--features", source, "--plot", "ds/img1.f"}, "won't overwrite ds/img1.f: it is also an input"},
        {{"mergeEvaluations", "fifo.csv", "part.csv"}, "won't write fifo.csv: it is not a regular file"},
        {{"mergeEvaluations", "out.csv", "part.csv", "--json", "folder.json"},
         "won't write folder.json: it is not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        EXPECT_TRUE(testutil::isOneLineRefusal(run(c.args), c.message));
    }
    // ds/H1to2p was copied from H, so that is the name its original goes by; the other files have
    // the same name in both folders.
    for (const char* name : {"img2.ppm", "H1to2p", "img1.f"})
        EXPECT_EQ(testutil::readFile(dir.file(std::string("ds/") + name)),
                  testutil::readFile(dir.file(name == std::string("H1to2p") ? "H" : name)));
    EXPECT_EQ(testutil::readFile(dir.file("part.csv")), part);
    // Replacing a path by renaming a finished file over it would turn the FIFO into a regular
    // file, so the kind is checked as well as the message.
    EXPECT_TRUE(std::filesystem::is_fifo(dir.file("fifo.csv")));
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("folder.json")));
    // out.csv is a good name for the merged table. It must still be missing, since the bad --json
    // name has to be found before the first output is written.
    EXPECT_FALSE(testutil::fileExists(dir.file("out.csv")));
}

// Two outputs that are one file, however spelled (another path, a link, a hard link), are refused
// by every command with several outputs before anything is written; roc and rocSIFT alone take
// one file for both, which then holds the AUC line.
TEST_F(DataSafety, TwoOutputsThatAreOneFileAreRefused) {
    std::filesystem::create_directory(dir.file("ds"));
    // Needed only for the spelling sub/../e.csv: the system resolves such a path through sub,
    // which therefore has to exist.
    std::filesystem::create_directory(dir.file("sub"));
    for (const char* name : {"img1.ppm", "img2.ppm"})
        std::filesystem::copy_file(dir.file(name), dir.file(std::string("ds/") + name));
    std::filesystem::copy_file(dir.file("H"), dir.file("ds/H1to2p"));
    ASSERT_EQ(run({"evaluate", "ds", "--features", "dummy", "--csv", "part.csv"}).status, 0);
    // One existing file under three names. The symbolic link can be followed to its target, but a
    // hard link is an equal name for the same file, so resolving paths does not reveal it. The
    // e.csv cases are the opposite: that file does not exist yet, so only the paths can show that
    // the two names agree.
    testutil::writeFile(dir.file("kept.json"), kPrevious);
    ASSERT_EQ(symlink("kept.json", dir.file("link.json").c_str()), 0);
    ASSERT_EQ(link(dir.file("kept.json").c_str(), dir.file("hard.json").c_str()), 0);
    const std::string absolute = dir.file("e.csv");
    const struct Case {
        std::vector<std::string> args;
        // For computeFeatures this is a name nobody typed: the Harris detector writes harris.tga
        // and harrisMax.tga by itself, and the requested feature file collides with one of them.
        std::string named;  // the second name of the file
    } cases[] = {
        {{"evaluate", "ds", "--features", "dummy", "--csv", "e.csv", "--json", "./e.csv"}, "./e.csv"},
        {{"evaluate", "ds", "--features", "dummy", "--csv", "e.csv", "--plot", "sub/../e.csv"}, "sub/../e.csv"},
        {{"evaluate", "ds", "--features", "dummy", "--csv", "e.csv", "--json", absolute}, absolute},
        {{"evaluate", "ds", "--features", "dummy", "--json", "kept.json", "--plot", "link.json"}, "link.json"},
        {{"evaluate", "ds", "--features", "dummy", "--csv", "hard.json", "--json", "kept.json"}, "kept.json"},
        {{"mergeEvaluations", "out.csv", "part.csv", "--json", "out.csv"}, "out.csv"},
        {{"mergeEvaluations", "o.csv", "part.csv", "--json", "./o.csv"}, "./o.csv"},
        {{"mergeEvaluations", "o.csv", "part.csv", "--plot", "o.csv"}, "o.csv"},
        {{"mergeEvaluations", "o.csv", "part.csv", "--json", "j", "--plot", "j"}, "j"},
        {{"mergeEvaluations", "hard.json", "part.csv", "--plot", "sub/../link.json"}, "sub/../link.json"},
        {{"computeFeatures", "img1.ppm", "./harris.tga", "2"}, "harris.tga"},
        {{"computeFeatures", "img1.ppm", "harrisMax.tga", "2"}, "harrisMax.tga"},
    };
    // Left by the Harris runs in SetUp. The two computeFeatures cases aim at the diagnostic
    // images, so this one must come through unchanged.
    const std::string strength = testutil::readFile(dir.file("harris.tga"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        EXPECT_TRUE(testutil::isOneLineRefusal(run(c.args), c.named + " is named for two outputs\n"));
        // Checked after every case, so a file created by one refusal cannot be hidden by the next.
        for (const char* name : {"e.csv", "out.csv", "o.csv", "j"}) EXPECT_FALSE(testutil::fileExists(dir.file(name)));
        EXPECT_EQ(testutil::readFile(dir.file("kept.json")), kPrevious);
        EXPECT_EQ(testutil::readFile(dir.file("harris.tga")), strength);
    }
    // SetUp computed r.auc from the same inputs, so equality means that the AUC line was written
    // last and replaced the curve completely, whatever the second spelling.
    for (const std::string second : {"a.auc", "./a.auc", "sub/../a.auc"}) {
        ASSERT_EQ(run({"roc", "img1.f", "img2.f", "H", "2", "a.auc", second}).status, 0);
        EXPECT_EQ(testutil::readFile(dir.file("a.auc")), testutil::readFile(dir.file("r.auc"))) << second;
    }
}

// Everything below a folder: each entry's relative path with its kind and, for files, the bytes.
std::map<std::string, std::string> snapshot(const std::string& folder) {
    std::map<std::string, std::string> found;
    // A folder that has disappeared gives an empty map, which then differs from the snapshot of
    // the report that stood there, instead of an exception from the iterator.
    if (!std::filesystem::exists(folder)) return found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().lexically_relative(folder).string();
        // The link test comes first because is_directory and reading both follow links: a link to
        // index.html would otherwise be recorded as a second copy of the page.
        found[name] = entry.is_symlink()     ? "link"
                      : entry.is_directory() ? "folder"
                                             : testutil::readFile(entry.path().string());
    }
    return found;
}

// The program run as an ordinary user (nobody, when the tests run as root, as they do here), for
// whom read-only folders are read-only.
RunResult runAsOrdinaryUser(const std::vector<std::string>& args, const std::string& workDir) {
    // The captured output goes to a folder of its own, so it does not show up in the snapshots or
    // the search for stray files in workDir.
    TempDir outputs;
    const std::string out = outputs.file("out"), err = outputs.file("err");
    const pid_t pid = fork();
    if (pid == 0) {
        // The files are opened and the folder entered before the privileges are dropped, since the
        // ordinary user may have no access to the folder holding the output files.
        if (!freopen(out.c_str(), "w", stdout) || !freopen(err.c_str(), "w", stderr) || chdir(workDir.c_str()) != 0)
            _exit(127);
        // Groups, then group, then user: once setuid has succeeded the process is no longer root
        // and could not change the other two. When the tests already run as an ordinary user,
        // nothing needs to change.
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) _exit(127);
        std::vector<char*> argv = {const_cast<char*>(FEATURES_BIN)};
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        // execv finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        execv(FEATURES_BIN, argv.data());
        // Reached only when execv fails. _exit leaves without running the test program's exit
        // handlers or flushing its copied buffers, and 127 matches neither the success nor the
        // refusal status the tests expect.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    RunResult result;
    // A run ended by a signal has no exit status; -1 keeps it apart from every real one, which
    // lies between 0 and 255.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = testutil::readFile(out);
    result.err = testutil::readFile(err);
    return result;
}

class ReportFolders : public DataSafety {
protected:
    void SetUp() override {
        // The base fixture has to go first: the pictures and H copied below are its files.
        // part.csv is then made from the small dataset, as the input for mergeEvaluations.
        DataSafety::SetUp();
        std::filesystem::create_directory(dir.file("ds"));
        for (const char* name : {"img1.ppm", "img2.ppm"})
            std::filesystem::copy_file(dir.file(name), dir.file(std::string("ds/") + name));
        std::filesystem::copy_file(dir.file("H"), dir.file("ds/H1to2p"));
        ASSERT_EQ(run({"evaluate", "ds", "--features", "dummy", "--csv", "part.csv"}).status, 0);
    }
    // Both commands write their report to R, so one set of states serves both. They differ in what
    // the report holds: evaluate's has pictures and a seq0 folder, mergeEvaluations' has neither.
    const std::vector<std::vector<std::string>> commands = {
        {"evaluate", "ds", "--features", "dummy", "--report", "R"},
        {"mergeEvaluations", "out.csv", "part.csv", "--report", "R"},
    };
};

// A report folder is replaced only when it holds nothing but what the program wrote there (as its
// list of files says); anything else is refused with one line and left as it was.
TEST_F(ReportFolders, OnlyAnEarlierReportIsReplaced) {
    const std::string R = dir.file("R");
    const struct State {
        const char* what;
        // Turns a freshly written report into the state under test. The functions refer to R in
        // the test body, so they must not outlive it.
        std::function<void()> make;
        bool replaced;
        bool withPicturesOnly = false;  // a state only a report with pictures can be in
    } states[] = {
        {"an earlier report", [] {}, true},
        {"an earlier report less its page", [&] { std::filesystem::remove(R + "/index.html"); }, true},
        {"a file put beside the report's", [&] { testutil::writeFile(R + "/keep.txt", "keep\n"); }, false},
        {"a folder put beside the report's", [&] { std::filesystem::create_directory(R + "/notes"); }, false},
        {"a link put in", [&] { std::filesystem::create_symlink("index.html", R + "/page.html"); }, false},
        // Today's pictures are not what a report wrote before it kept its list (mergeEvaluations'
        // reports hold no pictures, so without the list they are such a report: see below).
        {"the list of files removed from a report with pictures",
         [&] { std::filesystem::remove(R + "/.features-report"); }, false, true},
        {"a report written before the list, its pictures PNG files",
         [&] {
             // Without the list, the expected outcome depends on what else is in the folder: with
             // .png pictures the report is still replaced, while the case above, with its .jpg
             // pictures left, is refused.
             std::filesystem::remove(R + "/.features-report");
             for (const auto& entry : std::filesystem::recursive_directory_iterator(R))
                 if (entry.path().extension() == ".jpg")
                     std::filesystem::rename(entry.path(), std::filesystem::path(entry.path()).replace_extension(".png"));
         },
         true},
        {"such a report with a file of the user's beside it",
         [&] {
             // The extension alone must not be enough: notes.png is a .png file like the old
             // pictures, but no report put it there.
             std::filesystem::remove(R + "/.features-report");
             testutil::writeFile(R + "/notes.png", "mine\n");
         },
         false},
        {"a page that begins like a report's, alone",
         [&] {
             // The page has to be read before the folder is removed. Put back alone, it is a
             // genuine report page, and still not enough to let the folder be replaced.
             const std::string page = testutil::readFile(R + "/index.html");
             std::filesystem::remove_all(R);
             std::filesystem::create_directory(R);
             testutil::writeFile(R + "/index.html", page);
         },
         false},
    };
    for (const std::vector<std::string>& command : commands) {
        for (const State& state : states) {
            if (state.withPicturesOnly && command[0] != "evaluate") continue;
            SCOPED_TRACE(command[0] + ", " + state.what);
            // Every state starts from no folder at all. What a refused state left behind would
            // otherwise make the next command fail.
            std::filesystem::remove_all(R);
            ASSERT_EQ(run(command).status, 0);
            // Two snapshots, one on each side of the change. A replaced report must equal the
            // fresh one byte for byte, with nothing of the change left; a refused one must equal
            // the changed folder, so that the user's additions survive.
            const std::map<std::string, std::string> fresh = snapshot(R);
            state.make();
            const std::map<std::string, std::string> before = snapshot(R);
            const RunResult r = run(command);
            if (state.replaced) {
                EXPECT_EQ(r.status, 0) << r.out;
                EXPECT_EQ(snapshot(R), fresh);
            } else {
                EXPECT_TRUE(testutil::isOneLineRefusal(r, "won't replace folder R: it is not a report\n"));
                EXPECT_EQ(snapshot(R), before);
            }
            EXPECT_EQ(strayTemporaries(dir.path()), std::vector<std::string>());
        }
    }
}

// An earlier report that cannot be removed whole (a read-only folder in it) stays whole where it
// was, and the run fails with one line.
TEST_F(ReportFolders, AnEarlierReportThatCannotBeRemovedStaysWhole) {
    // The program runs as another user here and must be able to create R in this folder, which
    // belongs to the user running the tests.
    std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
    const std::string R = dir.file("R");
    for (const std::vector<std::string>& command : commands) {
        for (const std::string& locked : {R, R + "/seq0"}) {
            if (command[0] == "mergeEvaluations" && locked != R) continue;  // its reports hold no folders
            SCOPED_TRACE(command[0] + " " + locked);
            std::filesystem::remove_all(R);
            // The first report is made by the same ordinary user, who therefore owns it. The mode
            // set below is then the one thing that prevents its removal.
            ASSERT_EQ(runAsOrdinaryUser(command, dir.path()).status, 0);
            ASSERT_TRUE(std::filesystem::is_directory(locked));
            // Without write permission on a folder its entries cannot be deleted. With R/seq0
            // locked, the files directly in R could still go, so deleting until the first error
            // would leave half a report; the snapshot below catches that.
            ASSERT_EQ(chmod(locked.c_str(), 0555), 0);
            const std::map<std::string, std::string> before = snapshot(R);
            const RunResult r = runAsOrdinaryUser(command, dir.path());
            // The message names the folder that is in the way, relative to the working folder:
            // cutting off the test folder and the slash leaves R or R/seq0.
            EXPECT_TRUE(
                testutil::isOneLineRefusal(r, "won't replace report folder R: the earlier report cannot be removed: " +
                                                  locked.substr(dir.path().size() + 1) + ": Permission denied\n"));
            EXPECT_EQ(snapshot(R), before);
            EXPECT_EQ(strayTemporaries(dir.path()), std::vector<std::string>());
            // Write permission has to come back before the next round, or the cleanup at its start
            // could fail for anyone but root.
            ASSERT_EQ(chmod(locked.c_str(), 0755), 0);
        }
    }
}

// Killed anywhere in a large write, the target holds the previous file or the whole new one, and
// at most a recognisable temporary file remains beside it.
TEST_F(DataSafety, AKilledWriterLeavesThePreviousFileOrTheWholeNewOne) {
    // A noisy picture gives the dummy detector hundreds of thousands of features (megabytes).
    std::mt19937 random(3);
    // 3000 x 2500 pixels of 3 bytes are 22,500,000 bytes. The generator's seed is fixed, so the
    // picture is the same in every run.
    std::string pixels(3000 * 2500 * 3, '\0');
    for (char& c : pixels) c = static_cast<char>(random());
    testutil::writeFile(dir.file("noise.ppm"), "P6\n3000 2500\n255\n" + pixels);
    // An undisturbed run supplies the complete file that the killed runs are compared with.
    ASSERT_EQ(run({"computeFeatures", "noise.ppm", "whole.f", "1"}).status, 0);
    const std::string whole = testutil::readFile(dir.file("whole.f"));
    // A small file would be written too quickly for a kill to land in the middle, so the test
    // insists on more than 1 MiB.
    ASSERT_GT(whole.size(), 1u << 20);
    // Where a delay lands depends on the speed of the machine, so the delays are spread widely and
    // either result is accepted for each of them.
    for (int delayMs : {5, 20, 40, 60, 80, 100, 150, 200}) {
        testutil::writeFile(dir.file("out.f"), kPrevious);
        const pid_t pid = fork();
        if (pid == 0) {
            if (chdir(dir.path().c_str()) != 0) _exit(127);
            freopen("/dev/null", "w", stdout);
            execl(FEATURES_BIN, FEATURES_BIN, "computeFeatures", "noise.ppm", "out.f", "1",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        usleep(delayMs * 1000);
        // SIGKILL cannot be caught, so the program gets no chance to clean up, which is why a
        // temporary file is allowed here and not in the other tests. A child that has already
        // finished keeps its process number until waitpid, so the signal cannot hit another
        // process.
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        const std::string now = testutil::readFile(dir.file("out.f"));
        EXPECT_TRUE(now == kPrevious || now == whole) << delayMs << " ms: " << now.size() << " bytes";
        // What remains must carry the target's full path followed by .partial-, so it lies beside
        // the target and shows which file it was meant for. It is deleted so that the next round
        // sees only its own.
        for (const std::string& stray : strayTemporaries(dir.path())) {
            EXPECT_EQ(stray.rfind(dir.file("out.f.partial-"), 0), 0u) << stray;
            std::filesystem::remove(stray);
        }
    }
}

// Two runs into one file at once: the last to finish wins, with one whole file.
TEST_F(DataSafety, TwoWritersAtOnceLeaveOneWholeFile) {
    ASSERT_EQ(run({"computeFeatures", "img1.ppm", "one.f", "1"}).status, 0);
    ASSERT_EQ(run({"computeFeatures", "img2.ppm", "two.f", "1"}).status, 0);
    const std::string one = testutil::readFile(dir.file("one.f")), two = testutil::readFile(dir.file("two.f"));
    // Which writer finishes last is up to the scheduler, so the race is run several times.
    for (int attempt = 0; attempt < 6; ++attempt) {
        std::vector<pid_t> pids;
        for (const char* image : {"img1.ppm", "img2.ppm"}) {
            const pid_t pid = fork();
            if (pid == 0) {
                if (chdir(dir.path().c_str()) != 0) _exit(127);
                execl(FEATURES_BIN, FEATURES_BIN, "computeFeatures", image, "both.f", "1", static_cast<char*>(nullptr));
                _exit(127);
            }
            pids.push_back(pid);
        }
        // Waiting starts after both children have been forked, so that they can overlap. Both must
        // succeed: a writer may not fail because the other has replaced the file in the meantime.
        for (pid_t pid : pids) {
            int status = 0;
            waitpid(pid, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        const std::string both = testutil::readFile(dir.file("both.f"));
        EXPECT_TRUE(both == one || both == two) << "attempt " << attempt;
    }
    EXPECT_EQ(strayTemporaries(dir.path()), std::vector<std::string>());
}

// A full disk: a small tmpfs (mounting needs root; skipped otherwise).
TEST_F(DataSafety, AFullDiskKeepsThePreviousFile) {
    TempDir mountPoint;
    // The mount is tried only as root, since the first condition ends the test otherwise. 8 KB
    // hold the short previous file but not the new features beside it.
    if (geteuid() != 0 || mount("tmpfs", mountPoint.path().c_str(), "tmpfs", 0, "size=8k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
    const std::string target = mountPoint.file("full.f");
    testutil::writeFile(target, kPrevious);
    RunResult r = run({"computeFeatures", "img1.ppm", target, "1"});
    EXPECT_TRUE(testutil::isOneLineRefusal(r, "couldn't write feature file " + target + ": No space left on device"));
    EXPECT_EQ(testutil::readFile(target), kPrevious);
    // The search covers the small disk itself, where the unfinished file would otherwise go on
    // taking up the little space there is.
    EXPECT_EQ(strayTemporaries(mountPoint.path()), std::vector<std::string>());
    // A folder cannot be removed while something is mounted on it, so this has to come before
    // mountPoint is destroyed at the end of the test.
    umount(mountPoint.path().c_str());
}

// Too little memory for a large feature file: one line, no abort, the previous output kept.
TEST_F(DataSafety, RunningOutOfMemoryIsOneLine) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' shadow memory does not fit under an address-space limit";
#endif
    // 40000 features with 128 descriptor values each make 5,120,000 numbers and over 20 MB of
    // text. Each command below names the file twice, so it has to hold two such lists.
    std::string big = "40000\n";
    std::string descriptor = "128\n";
    for (int k = 0; k < 128; ++k) descriptor += "0.5\n";
    for (int k = 1; k <= 40000; ++k) big += "2\n" + std::to_string(k) + "\n1 1\n0\n" + descriptor;
    testutil::writeFile(dir.file("big.f"), big);
    testutil::writeFile(dir.file("out.match"), kPrevious);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"matchFeatures", "big.f", "big.f", "0.8", "out.match"},
          std::vector<std::string>{"testMatch", "big.f", "big.f", "H"},
          std::vector<std::string>{"roc", "big.f", "big.f", "H", "out.roc", "out.auc"}}) {
        SCOPED_TRACE(args[0]);
        // No limit on file size, but 100 MiB of address space for the whole process.
        RunResult r = run(args, {-1, 100LL << 20});
        EXPECT_EQ(r.status, 255) << r.out;
        EXPECT_EQ(r.err, "");
        // The last line must name the command that ran, so the three commands cannot share one
        // fixed text.
        EXPECT_EQ(lastLine(r.out), "out of memory while running " + args[0]);
    }
    EXPECT_EQ(testutil::readFile(dir.file("out.match")), kPrevious);
    EXPECT_FALSE(testutil::fileExists(dir.file("out.roc")));
}

// A picture too large for the memory left: loading it or detecting on it ends in the one
// out-of-memory line of every command, and the previous feature file stays.
TEST_F(DataSafety, ComputeFeaturesOutOfMemoryIsOneLine) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' shadow memory does not fit under an address-space limit";
#endif
    // The pixels take 2000 x 1500 x 3 = 9,000,000 bytes, so the steps of the memory limits below
    // are large against the picture itself.
    const int width = 2000, height = 1500;
    std::string row(width * 3, '\0');
    // The values change along the row, modulo 256, and every row is the same. The picture thus has
    // structure from left to right without needing a random generator.
    for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<char>(i * 7 % 256);
    std::string picture = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    for (int y = 0; y < height; ++y) picture += row;
    testutil::writeFile(dir.file("big.ppm"), picture);
    // Which limits are too small depends on the machine and its libraries, so no single run has a
    // fixed result. The two counts make sure that the range reaches from too little memory to
    // enough; without them the test could pass with one branch untried.
    int failures = 0, successes = 0;
    for (long long megabytes : {40, 70, 100, 200, 400}) {
        for (const char* type : {"1", "2", "3"}) {
            SCOPED_TRACE(std::to_string(megabytes) + " MB, type " + type);
            testutil::writeFile(dir.file("out.f"), kPrevious);
            RunResult r = run({"computeFeatures", "big.ppm", "out.f", type}, {-1, megabytes << 20});
            EXPECT_EQ(r.err, "");
            if (r.status == 0) {
                ++successes;
                EXPECT_NE(testutil::readFile(dir.file("out.f")), kPrevious);
            } else {
                ++failures;
                EXPECT_EQ(r.status, 255);
                // The complete output is compared, so progress text or a second message before the
                // line would fail too.
                EXPECT_EQ(r.out, "out of memory while running computeFeatures\n");
                EXPECT_EQ(testutil::readFile(dir.file("out.f")), kPrevious);
            }
        }
    }
    EXPECT_GT(failures, 0);
    EXPECT_GT(successes, 0);
    EXPECT_TRUE(strayTemporaries(dir.path()).empty());
}

// Running out of memory ends the evaluation, whatever the thread count: under any limit a run
// gives the unlimited run's bytes or the out-of-memory line with the previous file kept, never a
// sequence skipped for want of memory or a dataset it cannot list.
TEST_F(DataSafety, EvaluateOutOfMemoryFailsTheRunOnAnyThreadCount) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' shadow memory does not fit under an address-space limit";
#endif
    // Two sequences, data/s1 and data/s2, made from one picture with different seeds, so that two
    // threads have work to share.
    for (const char* seed : {"1", "2"})
        ASSERT_EQ(run({"makeSequence", "img1.ppm", std::string("data/s") + seed, seed}).status, 0);
    // The reference comes from a run without a limit, and every limited run that succeeds must
    // reproduce it byte for byte, whatever its thread count.
    ASSERT_EQ(run({"evaluate", "data", "--csv", "whole.csv"}).status, 0);
    const std::string whole = testutil::readFile(dir.file("whole.csv"));
    int failures = 0, successes = 0;
    for (long long megabytes : {30, 50, 70, 85, 90, 120, 160}) {
        for (const char* threads : {"1", "2"}) {
            SCOPED_TRACE(std::to_string(megabytes) + " MB on " + threads + " threads");
            testutil::writeFile(dir.file("out.csv"), kPrevious);
            RunResult r = run({"evaluate", "data", "--threads", threads, "--csv", "out.csv"}, {-1, megabytes << 20});
            EXPECT_EQ(r.err, "");
            if (r.status == 0) {
                ++successes;
                // This is where a sequence quietly left out would show: the run would end with
                // status 0, but its table would differ from the reference.
                EXPECT_EQ(testutil::readFile(dir.file("out.csv")), whole);
            } else {
                ++failures;
                EXPECT_EQ(r.status, 255);
                EXPECT_EQ(r.out, "out of memory while running evaluate\n");
                EXPECT_EQ(testutil::readFile(dir.file("out.csv")), kPrevious);
            }
        }
    }
    // As above, both outcomes must occur, or the limits no longer straddle what evaluate needs and
    // should be chosen anew.
    EXPECT_GT(failures, 0);
    EXPECT_GT(successes, 0);
    EXPECT_TRUE(strayTemporaries(dir.path()).empty());
}

}  // namespace
