// Checking, filling and publishing the report folder.
#include "cli/reportOutput.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <system_error>

#include "pictures/pngWriter.h"
#include "pictures/reportPictures.h"
#include "support/outputFile.h"

namespace features {

namespace {

// True when `path` is `folder` or lies below it, links and ".." resolved.
bool holds(const std::filesystem::path& folder, const std::string& path) {
    std::error_code error;
    // weakly_canonical resolves the part of the path that exists and normalises the rest as text,
    // so a file that is yet to be created can be compared too.
    const std::filesystem::path inner = std::filesystem::weakly_canonical(std::filesystem::absolute(path), error);
    if (error) return false;
    auto f = folder.begin(), p = inner.begin();
    // Comparing component by component, not as text, keeps "/a/rep" from appearing to hold
    // "/a/report". Equal paths count as held, because the loop then runs out of folder components
    // without a mismatch.
    for (; f != folder.end(); ++f, ++p) {
        if (f->empty() && std::next(f) == folder.end()) break;  // a trailing separator
        if (p == inner.end() || *f != *p) return false;
    }
    return true;
}

// An earlier report: its index.html carries the generator line near the top.
bool isEarlierReport(const std::string& folder) {
    // A missing index.html needs no separate test: the read yields zero bytes, head shrinks to an
    // empty string and the search fails.
    std::ifstream page(folder + "/index.html", std::ios::binary);
    std::string head(1024, '\0');
    page.read(&head[0], static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(page.gcount()));
    return head.find(kReportGeneratorLine) != std::string::npos;
}

std::string quoted(const std::string& word) {
    // An empty word must be quoted as well, or it would vanish from the command line shown.
    if (!word.empty() && word.find_first_of(" \t\n'\"\\$*?&;|<>(){}") == std::string::npos) return word;
    std::string text = "'";
    // A single quote can't stand inside single quotes, so each one closes the quoted text, adds an
    // escaped quote and opens it again: it's becomes 'it'\''s'.
    for (char c : word) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return text + "'";
}

}  // namespace

std::string commandLineText(int argc, char** argv) {
    // The text starts with a fixed program name instead of argv[0], so the path the program was
    // started by doesn't appear in it.
    std::string text = "features";
    for (int k = 1; k < argc; ++k) text += " " + quoted(argv[k]);
    return text;
}

// The refusals come before folder_.open(), so a refused target is left as it was and no temporary
// folder is made for it. Call this before pictures are drawn, since savePicture() writes into that
// folder.
bool ReportOutput::open(const std::vector<std::string>& inputs) {
    const std::string& path = folder_.path();
    std::error_code error;
    // symlink_status doesn't follow links, so a link is refused below even when it leads to a
    // folder.
    const std::filesystem::file_status status = std::filesystem::symlink_status(path, error);
    if (std::filesystem::exists(status) && !std::filesystem::is_directory(status)) {
        printf("won't write report %s: it exists and is not a folder\n", path.c_str());
        return false;
    }
    // Also before the folder exists: another output of the same name would be swapped away.
    const std::filesystem::path target = std::filesystem::weakly_canonical(std::filesystem::absolute(path), error);
    for (const std::string& input : inputs) {
        // Empty names are skipped because they stand for no file. For a report folder "out", the
        // input "out/roc.txt" is refused, and so is "out" itself.
        if (!input.empty() && !error && holds(target, input)) {
            printf("won't replace report folder %s: it holds %s\n", path.c_str(), input.c_str());
            return false;
        }
    }
    if (std::filesystem::exists(status)) {
        if (!std::filesystem::is_empty(path, error) && !isEarlierReport(path)) {
            printf("won't replace folder %s: it is not a report\n", path.c_str());
            return false;
        }
    }
    if (!folder_.open()) {
        printf("couldn't write report %s: %s\n", path.c_str(), folder_.reason().c_str());
        return false;
    }
    return true;
}

void ReportOutput::savePicture(const std::string& file, const RgbImage& picture, const std::string& caption) {
    std::error_code error;
    const std::string path = folder_.temporary() + "/" + file;
    // The file name may contain a subfolder, so the parent is created first; one that already
    // exists is not an error.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    std::string reason;
    const bool saved = !error && savePng(path, picture, &reason);
    // Encoding and writing the picture are finished before the lock is taken, so observers on
    // several threads hold each other up only while pictures_ and failure_ are updated.
    std::lock_guard<std::mutex> lock(mutex_);
    if (saved) {
        pictures_[file] = ReportPicture{picture.width, picture.height, caption};
    } else if (failure_.empty()) {
        // Only the first failure is kept. Nothing is reported here; write() prints it and gives up
        // the report.
        failure_ = file + ": " + (error ? error.message() : reason);
    }
}

PairObserver ReportOutput::pictureMaker(const std::vector<Sequence>& sequences, const std::vector<long>& positions,
                                        const MeasureSettings& settings) {
    // The sequences and positions are captured by reference and this object by pointer, so all
    // three must outlive the returned observer. The settings are copied.
    return [this, &sequences, &positions, settings](const MeasuredPair& pair) {
        const Sequence& sequence = sequences[pair.sequence];
        const SequenceView& view = sequence.views[pair.view];
        const long position = positions[pair.sequence];
        RgbImage first, second;
        // A picture that does not decode (file sources read only headers) leaves its pictures out.
        if (!loadRgbImage(sequence.firstImage, first) || !loadRgbImage(view.imagePath, second)) return;
        // Thumbnails don't depend on the source, so they are drawn for source 0 alone. The first
        // image is shared by the sequence's pairs and is drawn with view 0 only.
        if (pair.source == 0) {
            if (pair.view == 0) savePicture(reportThumbnailFile(position, 1), reportThumbnail(first), "");
            savePicture(reportThumbnailFile(position, view.index), reportThumbnail(second), "");
        }
        std::string caption;
        const RgbImage picture = reportMatchPicture(first, second, pair, settings, caption);
        savePicture(reportMatchFile(position, pair.source, view.index), picture, caption);
    };
}

// Call this once measuring has ended: it reads failure_ and pictures_ without the lock, so no
// observer may still be running. Everything goes into the temporary folder, and publish() must
// follow to put it in place.
bool ReportOutput::write(ReportContents contents, const std::string& csv) {
    const std::string& path = folder_.path();
    if (!failure_.empty()) {
        printf("couldn't write report %s: %s\n", path.c_str(), failure_.c_str());
        return false;
    }
    contents.pictures = pictures_;
    // Sequences left out keep no pictures in the folder.
    std::set<std::string> kept;
    // A row with sequence index 3 keeps the folder "seq3"; subfolders whose name is not in this
    // set are deleted, while plain files stay.
    for (const EvaluationRow& row : contents.rows) kept.insert("seq" + std::to_string(row.sequenceIndex()));
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.temporary(), error))
        if (entry.is_directory() && kept.count(entry.path().filename().string()) == 0)
            std::filesystem::remove_all(entry.path(), error);
    // The figures are made once and used twice: as files of their own and as input to the page.
    const std::vector<ReportFigure> figures = reportFigures(contents.rows);
    std::vector<std::pair<std::string, std::string>> files;
    for (const ReportFigure& figure : figures) files.push_back({figure.file, figure.svg});
    if (!contents.csvFile.empty()) files.push_back({contents.csvFile, csv});
    // The page is last in the list, so it is written only after the figures and the CSV text have
    // succeeded.
    files.push_back({"index.html", reportPage(contents, figures)});
    for (const auto& file : files) {
        std::string reason;
        if (!writeWholeFile(folder_.temporary() + "/" + file.first, file.second, &reason)) {
            printf("couldn't write report %s: %s: %s\n", path.c_str(), file.first.c_str(), reason.c_str());
            return false;
        }
    }
    return true;
}

// Meant to follow a write() that returned true, as nothing here checks that the page was written.
bool ReportOutput::publish() {
    if (folder_.publish()) return true;
    printf("couldn't write report %s: %s\n", folder_.path().c_str(), folder_.reason().c_str());
    return false;
}

}  // namespace features
