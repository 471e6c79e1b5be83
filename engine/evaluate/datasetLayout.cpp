// Dataset folders: which files make a sequence, in which order sequences come.
#include "engine/evaluate/datasetLayout.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <new>
#include <system_error>

namespace features {

namespace fs = std::filesystem;

namespace {

// Image extensions in order of preference when a view has several.
const char* const kImageExtensions[] = {".ppm", ".pgm", ".png", ".jpg"};

struct Layout {
    std::string imagePrefix;       // "img" or ""
    std::string homographyPrefix;  // "H1to" or "H_1_"
    std::string homographySuffix;  // "p" or ""
};

const Layout kLayouts[] = {{"img", "H1to", "p"}, {"", "H_1_", ""}};

// The number a name spells between prefix and suffix, written plainly (no sign, no leading
// zero, at most six digits); 0 when it spells none.
int numberBetween(const std::string& name, const std::string& prefix, const std::string& suffix) {
    if (name.size() <= prefix.size() + suffix.size()) return 0;
    if (name.compare(0, prefix.size(), prefix) != 0) return 0;
    if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) return 0;
    const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    if (digits.size() > 6 || digits[0] == '0') return 0;
    for (char c : digits)
        if (c < '0' || c > '9') return 0;
    return std::atoi(digits.c_str());
}

struct FolderFiles {
    std::map<int, std::string> images;  // number -> file name, preferred extension
    std::map<int, int> imageRank;
    std::map<int, std::string> homographies;  // k -> file name
};

FolderFiles scan(const std::vector<std::string>& names, const Layout& layout) {
    FolderFiles files;
    for (const std::string& name : names) {
        for (int rank = 0; rank < 4; ++rank) {
            const int n = numberBetween(name, layout.imagePrefix, kImageExtensions[rank]);
            if (n == 0) continue;
            auto known = files.imageRank.find(n);
            if (known == files.imageRank.end() || known->second > rank) {
                files.images[n] = name;
                files.imageRank[n] = rank;
            }
        }
        const int k = numberBetween(name, layout.homographyPrefix, layout.homographySuffix);
        if (k >= 2) files.homographies[k] = name;
    }
    return files;
}

std::string joinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    if (folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

// The folder's own name, also for "." or a trailing slash.
std::string ownName(const std::string& dataset) {
    std::error_code error;
    fs::path path = fs::absolute(fs::path(dataset), error).lexically_normal();
    if (path.has_filename()) return path.filename().string();
    return path.parent_path().filename().string();
}

// A listing the system could not make for want of memory is the run's failure, not the folder's.
bool listingFailed(const std::error_code& error) {
    if (error == std::errc::not_enough_memory) throw std::bad_alloc();
    return static_cast<bool>(error);
}

}  // namespace

bool readSequenceFolder(const std::string& folder, const std::string& name, Sequence& sequence) {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        // Every entry, not only regular files: a pipe, folder or link loop in an image's or a
        // homography's place must make its sequence fail with a reason, not vanish.
        names.push_back(it->path().filename().string());
    }
    if (listingFailed(error)) return false;
    for (const Layout& layout : kLayouts) {
        const FolderFiles files = scan(names, layout);
        auto first = files.images.find(1);
        if (first == files.images.end()) continue;
        Sequence found;
        found.name = name;
        found.folder = folder;
        found.firstImage = joinPath(folder, first->second);
        for (const auto& [k, homography] : files.homographies) {
            auto image = files.images.find(k);
            if (image == files.images.end()) continue;
            found.views.push_back(SequenceView{k, joinPath(folder, image->second), joinPath(folder, homography)});
        }
        if (found.views.empty()) continue;
        sequence = found;
        return true;
    }
    return false;
}

bool findSequences(const std::string& dataset, std::vector<Sequence>& sequences, std::string& problem) {
    sequences.clear();
    std::error_code error;
    if (!fs::is_directory(dataset, error)) {
        problem = "couldn't read dataset " + dataset + ": not a folder";
        return false;
    }
    // Strip trailing slashes so that joined paths read naturally; "/" stays itself.
    std::string root = dataset;
    while (root.size() > 1 && root.back() == '/') root.pop_back();

    std::vector<std::string> relatives = {""};
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error);
    for (fs::recursive_directory_iterator end; !listingFailed(error) && it != end; it.increment(error)) {
        std::error_code typeError;
        if (it->is_symlink(typeError) || !it->is_directory(typeError)) continue;
        relatives.push_back(it->path().lexically_relative(root).generic_string());
    }
    if (listingFailed(error)) {
        problem = "couldn't read dataset " + dataset + ": a folder below it cannot be listed";
        return false;
    }
    // Byte order of the paths; the dataset itself, a prefix of all others, comes first.
    std::sort(relatives.begin(), relatives.end());
    for (const std::string& relative : relatives) {
        Sequence sequence;
        const std::string folder = relative.empty() ? root : joinPath(root, relative);
        if (readSequenceFolder(folder, relative.empty() ? ownName(root) : relative, sequence))
            sequences.push_back(sequence);
    }
    return true;
}

}  // namespace features
