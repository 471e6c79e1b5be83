// Driving the viewer's windows in tests: events, redraws and screenshots.
#include "viewerTestkit.h"

#include <FL/Fl_Shared_Image.H>
#include <FL/x.H>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <time.h>

using namespace features;

namespace viewertest {

// Replaces the viewer's dialogs and main window with recorders that each append one readable line
// per call to this shared journal, so a test can check the order of calls across both. Other
// helpers write small input files, capture standard error and open the display. The journal
// belongs to the whole process and is emptied whenever a RecordingDialogs is constructed, so that
// object has to exist before the actions under test.
std::vector<std::string> journal;
const char* RecordingDialogs::chooserAnswer = nullptr;

namespace {

// The viewer reads PPM and JPEG files through FLTK's readers, as the program registers them.
const bool readersRegistered = (fl_register_images(), true);

std::string describe(const Fl_Image* image) {
    return image ? std::to_string(image->w()) + "x" + std::to_string(image->h()) : "none";
}

std::string describe(const FeatureList* list) { return list ? std::to_string(list->size()) : "none"; }

char* recordChooser(const char* title, const char* pattern, const char* preset, int relative) {
    journal.push_back(std::string("chooser ") + title + " " + pattern + " " + (preset ? preset : "null") + " " +
                      std::to_string(relative));
    // The answer is read at call time, so a test can change it between commands. The cast only
    // fits the chooser's return type, and the string stays owned by the test.
    return const_cast<char*>(RecordingDialogs::chooserAnswer);
}

void recordAlert(const char* text) { journal.push_back(std::string("alert ") + text); }
void recordMessage(const char* text) { journal.push_back(std::string("message ") + text); }

}  // namespace

void writePPM(const std::string& path, int width, int height, unsigned char gray) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << width << " " << height << "\n255\n";
    // Three bytes per pixel, widened before multiplying: 64x48 gives 9216 bytes.
    out << std::string(static_cast<size_t>(width) * height * 3, static_cast<char>(gray));
}

std::string featureFileText(const std::vector<FeatureRecord>& features) {
    std::ostringstream out;
    out << features.size() << "\n";
    for (const FeatureRecord& f : features) {
        out << 2 << "\n" << f.id << "\n" << f.x << " " << f.y << "\n" << 0 << "\n" << f.descriptor.size() << "\n";
        for (double value : f.descriptor) out << value << "\n";
    }
    return out.str();
}

// The previous functions are saved before the body overwrites them, so nested objects must end in
// reverse order of creation.
RecordingDialogs::RecordingDialogs()
    : savedChooser_(viewerFileChooser), savedAlert_(viewerAlert), savedMessage_(viewerMessage) {
    viewerFileChooser = recordChooser;
    viewerAlert = recordAlert;
    viewerMessage = recordMessage;
    chooserAnswer = nullptr;
    journal.clear();
}

RecordingDialogs::~RecordingDialogs() {
    viewerFileChooser = savedChooser_;
    viewerAlert = savedAlert_;
    viewerMessage = savedMessage_;
}

void RecordingWindow::setImages(Fl_Image* query, Fl_Image* result) {
    queryImage = query;
    resultImage = result;
    journal.push_back("images " + describe(query) + " " + describe(result));
}

void RecordingWindow::setFeatures(FeatureList* query, FeatureList* result) {
    queryFeatures = query;
    resultFeatures = result;
    journal.push_back("features " + describe(query) + " " + describe(result));
}

void RecordingWindow::fitToImages(int queryWidth, int resultWidth, int height) {
    journal.push_back("fit " + std::to_string(queryWidth) + " " + std::to_string(resultWidth) + " " +
                      std::to_string(height));
}

void RecordingWindow::refresh() { journal.push_back("refresh"); }

std::vector<bool> selectionOf(const FeatureList& list) {
    std::vector<bool> flags;
    for (const Feature& f : list) flags.push_back(f.selected);
    return flags;
}

std::string standardErrorOf(const std::function<void()>& action) {
    char path[] = "/tmp/viewer-stderr-XXXXXX";
    const int capture = mkstemp(path);
    if (capture < 0) return "(could not capture standard error)";
    // Flushed first so that text already buffered goes to the real standard error and not into the
    // capture.
    fflush(stderr);
    const int saved = dup(2);
    dup2(capture, 2);
    action();
    // Flushed again before descriptor 2 is restored, or the action's last output would miss the
    // file.
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    close(capture);
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    unlink(path);
    return text.str();
}

bool openDisplay() {
    if (fl_display) return true;
    if (!getenv("DISPLAY")) return false;
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (Display* display = XOpenDisplay(nullptr)) {
            fl_open_display(display);
            return true;
        }
        // 100 attempts with 50 ms between them give the server about five seconds.
        const timespec wait{0, 50 * 1000 * 1000};
        nanosleep(&wait, nullptr);
    }
    return false;
}

}  // namespace viewertest
