// The parent's side: it checks the paths and names, starts one child for all the pairs and trusts nothing
// the child sends until the stream's parser has checked it. It never calls the HDF5 library.
#include "engine/features/h5Matches.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <utility>

#include "engine/features/internal/h5Reading.h"
#include "engine/features/internal/h5Stream.h"
#include "support/childReader.h"
#include "support/fileIdentity.h"

namespace features {

namespace {

// A name the files can hold as groups: non-empty parts between single slashes, none of them "."
// or "..", and printable.
bool usableName(const std::string& name) {
    if (name.empty() || name.size() > 1024) return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f) return false;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = name.find('/', start);
        const std::string part = name.substr(start, slash - start);
        if (part.empty() || part == "." || part == "..") return false;
        if (slash == std::string::npos) return true;
        start = slash + 1;
    }
}

bool refuse(const std::string& path, const std::string& reason, std::string& problem) {
    problem = "couldn't read HDF5 file " + path + ": " + reason;
    return false;
}

// The size of the regular file at path, opened without waiting should it be a pipe.
bool regularFileSize(const std::string& path, unsigned long long& bytes, std::string& reason) {
    struct stat status;
    const int fd = openWithoutWaiting(path.c_str(), status);
    if (fd < 0) {
        reason = "couldn't open it";
        return false;
    }
    close(fd);
    if (!S_ISREG(status.st_mode)) {
        reason = "not a regular file";
        return false;
    }
    bytes = static_cast<unsigned long long>(status.st_size);
    return true;
}

// Whether a matches file is there to read: an empty path or one that names nothing is none.
bool matchesFileGiven(const std::string& matchesPath) {
    struct stat status;
    return !matchesPath.empty() && !(stat(matchesPath.c_str(), &status) != 0 && errno == ENOENT);
}

}  // namespace

bool readH5MatchesBatch(const std::string& featuresPath, const std::string& matchesPath,
                        const std::vector<H5PairRequest>& pairs, std::vector<GivenMatches>& given,
                        std::vector<std::string>& pairProblems, std::string& problem) {
    given.assign(pairs.size(), GivenMatches());
    pairProblems.assign(pairs.size(), std::string());
    std::vector<H5PairRequest> asked;
    std::vector<std::size_t> askedAt;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        bool usable = true;
        for (const std::string* image : {&pairs[i].image0, &pairs[i].image1})
            if (usable && !usableName(*image)) {
                refuse(featuresPath, "the image name \"" + *image + "\" names no group", pairProblems[i]);
                usable = false;
            }
        if (!usable) continue;
        asked.push_back(pairs[i]);
        askedAt.push_back(i);
    }

    unsigned long long featuresBytes = 0, matchesBytes = 0;
    std::string reason;
    // A fault of a whole file leaves every record and pair's message empty.
    const auto refuseAll = [&](const std::string& path) {
        given.assign(pairs.size(), GivenMatches());
        pairProblems.assign(pairs.size(), std::string());
        return refuse(path, reason, problem);
    };
    if (!regularFileSize(featuresPath, featuresBytes, reason)) return refuseAll(featuresPath);
    const bool withMatches = matchesFileGiven(matchesPath);
    if (withMatches && !regularFileSize(matchesPath, matchesBytes, reason)) return refuseAll(matchesPath);
    if (asked.empty()) return true;

    const std::string noMatches;
    const std::string& matchesRead = withMatches ? matchesPath : noMatches;
    const auto read = [&](int fd) { sendH5Batch(fd, featuresPath, featuresBytes, matchesRead, matchesBytes, asked); };
    ChildLimits limits;
    const unsigned extra = static_cast<unsigned>(asked.size() / 100);
    limits.cpuSeconds += extra;
    limits.wallSeconds += extra;
    limits.maxOutputBytes = std::numeric_limits<std::size_t>::max();  // the parser bounds it, and says so
    BatchStreamParser parser(asked, kMaxBatchBytes);
    const auto consume = [&parser](const char* data, std::size_t size, std::string& refusal) {
        if (parser.feed(data, size)) return true;
        refusal = parser.reason();
        return false;
    };
    const auto blamed = [&](H5File file) { return file == kMatchesFile && withMatches ? matchesPath : featuresPath; };
    if (!runInChild(read, limits, consume, reason) || !parser.finish()) {
        if (!parser.reason().empty()) reason = parser.reason();
        return refuseAll(blamed(parser.blamed()));
    }
    std::vector<H5PairResult>& results = parser.results();
    for (std::size_t k = 0; k < results.size(); ++k) {
        if (results[k].read)
            given[askedAt[k]] = std::move(results[k].given);
        else
            refuse(blamed(results[k].blamed), results[k].reason, pairProblems[askedAt[k]]);
    }
    return true;
}

bool readH5Matches(const std::string& featuresPath, const std::string& matchesPath, const std::string& image0,
                   const std::string& image1, GivenMatches& given, std::string& problem) {
    std::vector<GivenMatches> read;
    std::vector<std::string> pairProblems;
    given = GivenMatches();
    if (!readH5MatchesBatch(featuresPath, matchesPath, {{image0, image1}}, read, pairProblems, problem)) return false;
    if (!pairProblems[0].empty()) {
        problem = pairProblems[0];
        return false;
    }
    given = std::move(read[0]);
    return true;
}

}  // namespace features
