// Checking, filling and publishing the report folder.
#include "cli/reportOutput.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <system_error>

#include "pictures/jpegWriter.h"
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

// The list of the files a report holds, kept in the folder: only a folder that holds nothing
// else is taken for an earlier report, so replacing it loses nothing the program did not write.
const char* const kFileList = ".features-report";
const char* const kFileListHead = "files written by features for an evaluation report:\n";
const std::uintmax_t kMaxFileListBytes = std::uintmax_t(64) << 20;

// Every regular file below `folder` but the list, relative to it, in order.
std::vector<std::string> filesBelow(const std::string& folder) {
    std::vector<std::string> files;
    std::error_code error;
    std::filesystem::recursive_directory_iterator entry(folder, error), end;
    for (; !error && entry != end; entry.increment(error)) {
        if (!entry->is_regular_file(error) || entry->is_symlink(error)) continue;
        const std::string name = entry->path().lexically_relative(folder).generic_string();
        if (name != kFileList) files.push_back(name);
    }
    std::sort(files.begin(), files.end());
    return files;
}

// "seq" digits "/" prefix digits (then, for match pictures, "-view" digits) ".png": the only
// names of pictures a report held before reports kept their list.
bool isListlessReportPicture(const std::string& name) {
    auto digits = [&name](std::size_t& at) {
        const std::size_t from = at;
        while (at < name.size() && name[at] >= '0' && name[at] <= '9') ++at;
        return at > from;
    };
    auto word = [&name](std::size_t& at, const char* text) {
        const std::size_t length = std::strlen(text);
        if (name.compare(at, length, text) != 0) return false;
        at += length;
        return true;
    };
    std::size_t at = 0;
    if (!word(at, "seq") || !digits(at) || !word(at, "/")) return false;
    if (word(at, "image")) return digits(at) && word(at, ".png") && at == name.size();
    return word(at, "matches-source") && digits(at) && word(at, "-view") && digits(at) && word(at, ".png") &&
           at == name.size();
}

// A report written before reports kept their list of files: it holds the page, the CSV file and
// the figure that every such report wrote, the page carries the generator line near the top, and
// every other entry is a name such a report wrote (the sequence folders and their pictures). A
// file of anyone else's makes it no report.
bool isListlessReport(const std::string& folder) {
    for (const char* name : {"index.html", "evaluation.csv", "evaluation.svg"}) {
        std::error_code error;
        if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(folder + "/" + name, error)))
            return false;
    }
    std::ifstream page(folder + "/index.html", std::ios::binary);
    std::string head(1024, '\0');
    page.read(&head[0], static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(page.gcount()));
    if (head.find(kReportGeneratorLine) == std::string::npos) return false;
    std::error_code error;
    std::filesystem::recursive_directory_iterator entry(folder, error), end;
    for (; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().lexically_relative(folder).generic_string();
        const std::filesystem::file_status status = entry->symlink_status(error);
        if (error) return false;
        if (std::filesystem::is_directory(status)) {
            std::size_t at = 3;
            if (name.compare(0, 3, "seq") != 0 || name.size() == 3) return false;
            while (at < name.size() && name[at] >= '0' && name[at] <= '9') ++at;
            if (at != name.size()) return false;
        } else if (!std::filesystem::is_regular_file(status) ||
                   (name != "index.html" && name != "evaluation.csv" && name != "evaluation.svg" &&
                    !isListlessReportPicture(name))) {
            return false;
        }
    }
    return !error;
}

// An earlier report: its list of files is there, and the folder holds nothing but those files,
// their folders and the list (links and other kinds of entries are never ours); or a report from
// before the list, recognised by its names alone.
bool isEarlierReport(const std::string& folder) {
    const std::string listPath = folder + "/" + kFileList;
    std::error_code error;
    const std::filesystem::file_status listStatus = std::filesystem::symlink_status(listPath, error);
    if (listStatus.type() == std::filesystem::file_type::not_found) return isListlessReport(folder);
    if (error || !std::filesystem::is_regular_file(listStatus) ||
        std::filesystem::file_size(listPath, error) > kMaxFileListBytes || error)
        return false;
    std::ifstream list(listPath, std::ios::binary);
    std::string line;
    if (!std::getline(list, line) || line + "\n" != kFileListHead) return false;
    std::set<std::string> files, folders;
    while (std::getline(list, line)) {
        files.insert(line);
        for (std::size_t slash = line.find('/'); slash != std::string::npos; slash = line.find('/', slash + 1))
            folders.insert(line.substr(0, slash));
    }
    std::filesystem::recursive_directory_iterator entry(folder, error), end;
    for (; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().lexically_relative(folder).generic_string();
        const std::filesystem::file_status status = entry->symlink_status(error);
        if (error) return false;
        if (std::filesystem::is_directory(status)      ? folders.count(name) == 0
            : std::filesystem::is_regular_file(status) ? name != kFileList && files.count(name) == 0
                                                       : true)
            return false;
    }
    return !error;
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

bool ReportOutput::open(const std::vector<std::string>& inputs) {
    const std::string& path = folder_.path();
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::symlink_status(path, error);
    if (std::filesystem::exists(status) && !std::filesystem::is_directory(status)) {
        printf("won't write report %s: it exists and is not a folder\n", path.c_str());
        return false;
    }
    // Also before the folder exists: another output of the same name would be swapped away.
    const std::filesystem::path target = std::filesystem::weakly_canonical(std::filesystem::absolute(path), error);
    for (const std::string& input : inputs) {
        if (!input.empty() && !error && holds(target, input)) {
            printf("won't replace report folder %s: it holds %s\n", path.c_str(), input.c_str());
            return false;
        }
    }
    if (std::filesystem::exists(status) && !std::filesystem::is_empty(path, error)) {
        if (!isEarlierReport(path)) {
            printf("won't replace folder %s: it is not a report\n", path.c_str());
            return false;
        }
        const std::string stuck = treeNotRemovable(path);
        if (!stuck.empty()) {
            printf("won't replace report folder %s: the earlier report cannot be removed: %s\n", path.c_str(),
                   stuck.c_str());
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
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    std::string problem;
    const bool saved = !error && saveJpeg(path, picture, kReportJpegQuality, problem);
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string shown = "report " + folder_.path() + ": " + file;
    if (saved) {
        pictures_[file] = ReportPicture{picture.width, picture.height, caption};
    } else if (failure_.empty()) {
        failure_ = error ? "couldn't write " + shown + ": " + error.message() : writeProblemAs(problem, path, shown);
    }
}

PairObserver ReportOutput::pictureMaker(const std::vector<Sequence>& sequences, const std::vector<long>& positions,
                                        const MeasureSettings& settings) {
    return [this, &sequences, &positions, settings](const MeasuredPair& pair) {
        const Sequence& sequence = sequences[pair.sequence];
        const SequenceView& view = sequence.views[pair.view];
        const long position = positions[pair.sequence];
        RgbImage first, second;
        // A picture that does not decode (file sources read only headers) leaves its pictures out.
        if (!loadRgbImage(sequence.firstImage, first) || !loadRgbImage(view.imagePath, second)) return;
        if (pair.source == 0) {
            if (pair.view == 0) savePicture(reportThumbnailFile(position, 1), reportThumbnail(first, settings.resize), "");
            savePicture(reportThumbnailFile(position, view.index), reportThumbnail(second, settings.resize), "");
        }
        std::string caption;
        // Every match a matcher gives counts, as every nearest-neighbour match does.
        MeasureSettings shown = settings;
        if (pair.given) shown.matchType = 1;
        const RgbImage picture = reportMatchPicture(first, second, pair, shown, caption);
        savePicture(reportMatchFile(position, pair.source, view.index), picture, caption);
    };
}

ScenePairObserver ReportOutput::posePictureMaker(const std::vector<ScenePair>& pairs, const std::vector<long>& positions,
                                                 const MeasureSettings& settings) {
    return [this, &pairs, &positions, settings](const MeasuredScenePair& measured) {
        const ScenePair& pair = pairs[measured.pair];
        const long position = positions[measured.pair];
        RgbImage first, second;
        if (!loadRgbImage(pair.image0, first) || !loadRgbImage(pair.image1, second)) return;
        if (measured.source == 0) {
            savePicture(reportPairThumbnailFile(position, 0), reportThumbnail(first, settings.resize), "");
            savePicture(reportPairThumbnailFile(position, 1), reportThumbnail(second, settings.resize), "");
        }
        std::string caption;
        const bool posed = std::isfinite(measured.measures.pose.poseError);
        const RgbImage picture =
            reportPoseMatchPicture(first, second, measured.matches, posed, settings.resize, caption);
        savePicture(reportPairMatchFile(position, measured.source), picture, caption);
    };
}

bool ReportOutput::write(ReportContents contents, const std::string& csv) {
    const std::string& path = folder_.path();
    if (!failure_.empty()) {
        printf("%s\n", failure_.c_str());
        return false;
    }
    contents.pictures = pictures_;
    // Sequences and pairs left out keep no pictures in the folder.
    std::set<std::string> kept;
    for (const EvaluationRow& row : contents.rows) kept.insert(reportPictureFolder(row));
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.temporary(), error))
        if (entry.is_directory() && kept.count(entry.path().filename().string()) == 0)
            std::filesystem::remove_all(entry.path(), error);
    const std::vector<ReportFigure> figures = reportFigures(contents.rows);
    std::vector<std::pair<std::string, std::string>> files;
    for (const ReportFigure& figure : figures) files.push_back({figure.file, figure.svg});
    if (!contents.csvFile.empty()) files.push_back({contents.csvFile, csv});
    files.push_back({"index.html", reportPage(contents, figures)});
    for (const auto& file : files) {
        const std::string written = folder_.temporary() + "/" + file.first;
        std::string problem;
        if (!writeWholeFile(written, file.second, problem)) {
            printf("%s\n", writeProblemAs(problem, written, "report " + path + ": " + file.first).c_str());
            return false;
        }
    }
    std::string list = kFileListHead;
    for (const std::string& file : filesBelow(folder_.temporary())) list += file + "\n";
    const std::string written = folder_.temporary() + "/" + kFileList;
    std::string problem;
    if (!writeWholeFile(written, list, problem)) {
        printf("%s\n", writeProblemAs(problem, written, "report " + path + ": " + kFileList).c_str());
        return false;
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
