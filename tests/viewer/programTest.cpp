// The program itself under X, driven like a user with xdotool: start without arguments, load the
// shipped example through the real file chooser, box-select features, query, look at the
// screen, exit. The screenshot stays next to the program as viewer-e2e.png.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <signal.h>
#include <string>
#include <time.h>

#include "../testUtil.h"
#include "viewerTestkit.h"

using namespace features;

namespace {

std::string shell(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

bool haveTool(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

void pause(double seconds) {
    timespec ts{static_cast<time_t>(seconds), static_cast<long>((seconds - static_cast<time_t>(seconds)) * 1e9)};
    nanosleep(&ts, nullptr);
}

// Polls until the check holds or the time is up.
template <typename Check>
bool waitFor(Check check, double seconds = 10.0) {
    for (double waited = 0; waited < seconds; waited += 0.1) {
        if (check()) return true;
        pause(0.1);
    }
    return check();
}

// The program, started in the repository's data folder so that the example's names are short
// relative paths for the file chooser.
class RunningProgram {
public:
    pid_t pid = -1;
    int status = -1;

    void start(const std::string& workDir, const std::string& outPath, const std::string& errPath) {
        pid = fork();
        if (pid == 0) {
            int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, 1);
            dup2(err, 2);
            if (chdir(workDir.c_str()) != 0) _exit(127);
            execl(FEATURES_BIN, FEATURES_BIN, static_cast<char*>(nullptr));
            _exit(127);
        }
    }

    bool exited() {
        if (pid <= 0) return true;
        int s = 0;
        if (waitpid(pid, &s, WNOHANG) != pid) return false;
        status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
        pid = -1;
        return true;
    }

    ~RunningProgram() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

class ProgramUnderX : public ::testing::Test {
protected:
    std::string windowId;

    void SetUp() override {
        if (!getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
        ASSERT_TRUE(viewertest::openDisplay()) << "the X display does not answer";
        for (const char* tool : {"xdotool", "xwininfo", "import", "convert"}) {
            if (!haveTool(tool)) GTEST_SKIP() << "needs " << tool;
        }
    }

    std::string size() {
        const std::string info = shell("xwininfo -id " + windowId);
        auto field = [&](const std::string& name) {
            const size_t at = info.find(name);
            return at == std::string::npos ? std::string("?")
                                           : std::to_string(std::atoi(info.c_str() + at + name.size()));
        };
        return field("Width: ") + "x" + field("Height: ");
    }

    void click(int x, int y, int button = 1) {
        shell("xdotool mousemove --window " + windowId + " " + std::to_string(x) + " " + std::to_string(y) +
              " sleep 0.3 click " + std::to_string(button));
        pause(0.3);
    }

    void hover(int x, int y) {
        shell("xdotool mousemove --window " + windowId + " " + std::to_string(x) + " " + std::to_string(y) +
              " sleep 0.3");
    }

    struct Step {
        int x, y;
        bool click;  // else only hover, which opens a submenu
    };

    // Walks a menu path, and walks it again when what it should bring up does not show up (a
    // busy machine may open a menu after the click meant for its item).
    bool viaMenu(std::initializer_list<Step> steps, const std::function<bool()>& shown) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            for (const Step& step : steps) step.click ? click(step.x, step.y) : hover(step.x, step.y);
            if (waitFor(shown, 5.0)) return true;
            click(500, 12);  // an empty part of the menu bar closes whatever menu is open
        }
        return false;
    }

    static bool chooserVisible() { return !shell("xdotool search --onlyvisible --name '^Open File$'").empty(); }

    // Answers the open file chooser with a name relative to the program's folder.
    void answerChooser(const std::string& relativePath) {
        const std::string dialog = shell("xdotool search --onlyvisible --name '^Open File$' | head -1");
        shell("xdotool windowfocus --sync " + dialog);
        // Typed one key at a time, as the chooser completes and follows folders while typing.
        shell("xdotool key ctrl+a BackSpace type --delay 40 '" + relativePath + "'");
        shell("xdotool key Return");
        ASSERT_TRUE(waitFor([] { return !chooserVisible(); })) << "the chooser stayed open";
        pause(0.3);
    }

    // Pure green pixels (selected features) in a part of the screenshot.
    static int greenPixels(const std::string& png, int x, int y, int w, int h) {
        const std::string raw = shell("convert '" + png + "' -crop " + std::to_string(w) + "x" + std::to_string(h) +
                                      "+" + std::to_string(x) + "+" + std::to_string(y) + " +repage -depth 8 rgb:-");
        int count = 0;
        for (size_t i = 0; i + 2 < raw.size(); i += 3) {
            if (raw[i] == 0 && static_cast<unsigned char>(raw[i + 1]) == 255 && raw[i + 2] == 0) ++count;
        }
        return count;
    }
};

// Menu positions inside the window, as FLTK lays out this menu bar with its default font.
constexpr int kFileX = 20, kImageX = 73, kBarY = 12;
constexpr int kFirstItemY = 36, kSecondItemY = 57, kThirdItemY = 78, kFourthItemY = 99;
constexpr int kItemX = 60, kSubmenuX = 204;

TEST_F(ProgramUnderX, AQueryOverTheShippedExampleShowsBothImagesWithTheirMatches) {
    testutil::TempDir dir;
    RunningProgram program;
    program.start(testutil::repoData(""), dir.file("out.txt"), dir.file("err.txt"));
    ASSERT_TRUE(waitFor([&] {
        windowId = shell("xdotool search --onlyvisible --name '^Features$' | head -1");
        while (!windowId.empty() && windowId.back() == '\n') windowId.pop_back();
        return !windowId.empty();
    })) << "no window titled Features; exited: "
        << program.exited() << " status " << program.status << " stdout: " << testutil::readFile(dir.file("out.txt"))
        << " stderr: " << testutil::readFile(dir.file("err.txt"));
    EXPECT_EQ(shell("xdotool getwindowname " + windowId), "Features\n");
    EXPECT_EQ(size(), "600x300");

    // File > Load Query Image.
    ASSERT_TRUE(viaMenu({{kFileX, kBarY, true}, {kItemX, kFirstItemY, true}}, chooserVisible));
    answerChooser("coffee/img1.ppm");
    EXPECT_TRUE(waitFor([&] { return size() == "600x425"; })) << size();

    // File > Load Query Features > Normal.
    ASSERT_TRUE(viaMenu({{kFileX, kBarY, true},
                         {kItemX, kSecondItemY, false},
                         {kSubmenuX, kSecondItemY, false},
                         {kSubmenuX, kSecondItemY, true}},
                        chooserVisible));
    answerChooser("coffee/img1.f");

    // File > Load Image Database > Normal.
    ASSERT_TRUE(viaMenu({{kFileX, kBarY, true},
                         {kItemX, kThirdItemY, false},
                         {kSubmenuX, kThirdItemY, false},
                         {kSubmenuX, kThirdItemY, true}},
                        chooserVisible));
    answerChooser("coffee.db");

    // A right-button box around the cup, then Image > Perform Query.
    shell("xdotool mousemove --window " + windowId + " 180 120 mousedown 3 sleep 0.2 mousemove --window " + windowId +
          " 300 220 sleep 0.2 mousemove --window " + windowId + " 420 330 sleep 0.2 mouseup 3");
    pause(0.3);
    ASSERT_TRUE(viaMenu({{kImageX, kBarY, true}, {kItemX + 40, kThirdItemY, true}}, [&] {
        return size() == "1200x425";
    })) << size();
    pause(0.5);

    const std::string shot =
        std::string(FEATURES_BIN).substr(0, std::string(FEATURES_BIN).rfind('/')) + "/viewer-e2e.png";
    shell("import -window " + windowId + " '" + shot + "'");
    ASSERT_TRUE(testutil::fileExists(shot));
    // Matched features are green in the query image (left) and in the result image (right).
    EXPECT_GT(greenPixels(shot, 0, 25, 600, 400), 100);
    EXPECT_GT(greenPixels(shot, 600, 25, 600, 400), 100);

    // File > Exit ends the program with status 0.
    ASSERT_TRUE(viaMenu({{kFileX, kBarY, true}, {kItemX - 20, kFourthItemY, true}}, [&] { return program.exited(); }));
    EXPECT_EQ(program.status, 0);
    const std::string out = testutil::readFile(dir.file("out.txt"));
    // One matching per database entry.
    size_t matchings = 0;
    for (size_t at = out.find("\nMatching features.......\n"); at != std::string::npos;
         at = out.find("\nMatching features.......\n", at + 1)) {
        ++matchings;
    }
    EXPECT_EQ(matchings, 5u) << out;
    EXPECT_EQ(testutil::readFile(dir.file("err.txt")), "");
}

}  // namespace
