// mergeEvaluationParts: an index of where each row lies, sorted, then the rows read back in order.
#include "engine/evaluate/evaluationMerge.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <tuple>

#include "engine/evaluate/evaluationCsvReader.h"
#include "support/terminalText.h"

namespace features {

namespace {

// Where one row lies and the place it takes in the merged order.
struct RowPlace {
    // Index into `parts`, and so into `identities` and `partSources` as well.
    std::uint32_t part;
    std::uint32_t source;  // in order of first appearance
    long sequenceIndex;
    int view;
    // Fits 32 bits because a part above kMaxEvaluationCsvBytes (2^30) is refused before its rows
    // are indexed.
    std::uint32_t length;
    std::uint64_t offset;
    // The part is left out on purpose: the same place held by two parts gives equal keys, which is
    // how a row present twice is found after sorting.
    auto key() const { return std::make_tuple(source, sequenceIndex, view); }
};

// A part as first read: a second reading must find the very same file.
struct PartIdentity {
    dev_t device;
    ino_t inode;
    off_t size;
    timespec modified;
    // Device and inode catch a file replaced under the same path; size and modification time, to
    // the nanosecond, catch one rewritten in place.
    bool operator==(const PartIdentity& o) const {
        return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
               modified.tv_nsec == o.modified.tv_nsec;
    }
};

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// Regular files only, opened without waiting on a pipe put in a part's place.
File openPart(const std::string& path, PartIdentity& identity) {
    // unique_ptr doesn't call its deleter on a null pointer, so returning `none` never reaches
    // fclose.
    File none(nullptr, std::fclose);
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return none;
    struct stat status;
    // The open descriptor is examined, not the path, so the type check and the identity belong to
    // the file that will be read even if the path is replaced meanwhile.
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        return none;
    }
    identity = PartIdentity{status.st_dev, status.st_ino, status.st_size, status.st_mtim};
    File file(fdopen(fd, "rb"), std::fclose);
    // A successful fdopen hands the descriptor over to the stream, and fclose then closes it;
    // after a failure it is still ours to close.
    if (!file) close(fd);
    return file;
}

// The reader keeps the bare pointer, so the File must outlive it. fread gives 0 at the end and on
// an error alike, which is why the caller asks ferror afterwards.
EvaluationCsvReader readerOf(std::FILE* file) {
    return EvaluationCsvReader([file](char* buffer, std::size_t size) { return std::fread(buffer, 1, size, file); });
}

std::string sourceList(const std::vector<std::uint32_t>& ids, const std::vector<std::string>& names) {
    std::string text;
    for (std::uint32_t id : ids) text += (text.empty() ? "" : ", ") + names[id];
    return text;
}

// "3, 7 and 12": the first (at most ten) of `count` positions.
std::string positionList(const std::vector<long>& first, long count) {
    // " and " goes before the last position only if nothing was left out: {3, 7, 12} with count 3
    // gives "3, 7 and 12", while ten positions with count 14 are joined by commas and end in " and
    // 4 more".
    std::string text;
    for (std::size_t k = 0; k < first.size(); ++k)
        text += (k == 0 ? "" : static_cast<long>(k) + 1 == count ? " and " : ", ") + std::to_string(first[k]);
    if (static_cast<long>(first.size()) < count)
        text += " and " + std::to_string(count - static_cast<long>(first.size())) + " more";
    return text;
}

}  // namespace

bool mergeEvaluationParts(const std::vector<std::string>& parts,
                          const std::function<bool(const EvaluationRow&)>& each, std::string& problem) {
    std::vector<RowPlace> places;
    std::vector<PartIdentity> identities(parts.size());
    std::vector<std::string> sources;
    std::map<std::string, std::uint32_t> sourceIds;
    std::vector<std::vector<std::uint32_t>> partSources(parts.size());
    // Ordered by position, which the search for missing positions below relies on.
    std::map<long, std::string> sequenceAt;
    // Held back until every part has been read, so that a part that can't be read is reported
    // ahead of a naming conflict. Only the first conflict is kept.
    std::string conflict;
    EvaluationRow row;
    for (std::uint32_t p = 0; p < parts.size(); ++p) {
        const std::string& part = parts[p];
        File file = openPart(part, identities[p]);
        if (!file) {
            problem = "couldn't read evaluation file " + part;
            return false;
        }
        if (static_cast<std::uint64_t>(identities[p].size) > kMaxEvaluationCsvBytes) {
            problem = "couldn't read evaluation file " + part + ": larger than 1 GiB, more than any evaluation holds";
            return false;
        }
        EvaluationCsvReader reader = readerOf(file.get());
        // readHeader and next return false without saying whether the input ended or was faulty;
        // problem() below tells the two apart.
        if (reader.readHeader()) {
            while (reader.next(row)) {
                // A source met for the first time gets the next free id, the current size of
                // `sources`; emplace leaves a known one with the id it has. The name must then be
                // pushed so that `sources[id]` stays its name.
                const auto source = sourceIds.emplace(row.features(), static_cast<std::uint32_t>(sources.size()));
                if (source.second) sources.push_back(row.features());
                partSources[p].push_back(source.first->second);
                places.push_back(RowPlace{p, source.first->second, row.sequenceIndex(), row.view(),
                                          static_cast<std::uint32_t>(reader.rowLength()), reader.rowOffset()});
                // emplace keeps the name first seen at this position, and each later row is
                // compared with that one.
                const auto known = sequenceAt.emplace(row.sequenceIndex(), row.sequence());
                if (known.first->second != row.sequence() && conflict.empty())
                    conflict = "sequence position " + std::to_string(row.sequenceIndex()) + " holds both " +
                               known.first->second + " and " + row.sequence();
            }
        }
        if (!reader.problem().empty()) {
            problem = "couldn't read evaluation file " + part + ": " + reader.problem();
            return false;
        }
        // To the reader a failed read looks like the end of the input, so without this check a
        // part would pass as a shorter one.
        if (std::ferror(file.get())) {
            problem = "couldn't read evaluation file " + part;
            return false;
        }
        // One id was pushed per row; sorted and without repeats, the lists of two parts can be
        // compared as sets.
        std::vector<std::uint32_t>& ids = partSources[p];
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    }
    // The message can hold names taken from the CSV files, so it goes through printableText as a
    // whole before it reaches the caller.
    const auto refuse = [&problem](const std::string& why) {
        problem = printableText("couldn't merge: " + why);
        return false;
    };
    if (!conflict.empty()) return refuse(conflict);
    // Brings equal keys next to each other, so comparing neighbours is enough to find a place held
    // twice, whether in one part or in two.
    std::stable_sort(places.begin(), places.end(),
                     [](const RowPlace& a, const RowPlace& b) { return a.key() < b.key(); });
    for (std::size_t k = 1; k < places.size(); ++k) {
        if (places[k - 1].key() == places[k].key())
            return refuse("view " + std::to_string(places[k].view) + " of " + sequenceAt[places[k].sequenceIndex] +
                          " for " + sources[places[k].source] + " appears twice");
    }
    // Every shard of one run holds every source; a shard without sequences holds no rows at all.
    std::size_t first = parts.size();
    // `first` is the first part that has rows; parts.size() stands for none found yet.
    for (std::size_t p = 0; p < parts.size(); ++p) {
        if (partSources[p].empty()) continue;
        if (first == parts.size()) first = p;
        if (partSources[p] != partSources[first])
            return refuse(parts[first] + " holds feature sources " + sourceList(partSources[first], sources) +
                          " but " + parts[p] + " holds " + sourceList(partSources[p], sources));
    }
    // Every source holds the same pairs: evaluate leaves out a failed sequence under all of them.
    // A part cut short at a row boundary leaves a later source without pairs the first one has.
    std::size_t firstEnd = 0;
    while (firstEnd < places.size() && places[firstEnd].source == 0) ++firstEnd;
    // Sorting put source 0 in [0, firstEnd) and each later source in one run of its own. Every run
    // is compared with the first, both being in order of position and view.
    for (std::size_t begin = firstEnd; begin < places.size();) {
        std::size_t end = begin;
        while (end < places.size() && places[end].source == places[begin].source) ++end;
        const auto pair = [](const RowPlace& place) { return std::make_pair(place.sequenceIndex, place.view); };
        // Both runs are walked in step up to the longer one's length. If the first source has
        // (0,1), (0,2), (1,1) and this one (0,1), (1,1), they part at k = 1: (0,2) is smaller than
        // (1,1), so this source lacks view 2 of position 0.
        for (std::size_t k = 0; k < std::max(firstEnd, end - begin); ++k) {
            const bool inFirst = k < firstEnd, inThis = begin + k < end;
            if (inFirst && inThis && pair(places[k]) == pair(places[begin + k])) continue;
            // The smaller pair is the one the other source lacks.
            const bool thisLacks = !inThis || (inFirst && pair(places[k]) < pair(places[begin + k]));
            const RowPlace& held = thisLacks ? places[k] : places[begin + k];
            return refuse(sources[thisLacks ? places[begin].source : 0] + " has no view " + std::to_string(held.view) +
                          " of " + sequenceAt[held.sequenceIndex] + ", which " + sources[held.source] +
                          " has (a part cut short?)");
        }
        begin = end;
    }
    // With positions 0, 1 and 4 present, `expected` is 2 on reaching 4, so 2 and 3 are listed and
    // the count grows by 4 - 2. The count is worked out by subtraction and stays exact when the
    // list stops at ten. Positions after the largest one present can't be noticed here.
    std::vector<long> missing;
    long missingCount = 0, expected = 0;
    for (const auto& [position, name] : sequenceAt) {
        for (long k = expected; k < position && missing.size() < 10; ++k) missing.push_back(k);
        missingCount += position - expected;
        expected = position + 1;
    }
    if (missingCount > 0)
        return refuse("no rows for sequence position" + std::string(missingCount > 1 ? "s " : " ") +
                      positionList(missing, missingCount) + " (a shard not run, or sequences it skipped)");

    // One part is open at a time, and parts.size() means none yet. Whenever the order moves on to
    // another part, that part is opened again and its identity checked again.
    File file(nullptr, std::fclose);
    std::uint32_t open = static_cast<std::uint32_t>(parts.size());
    std::uint64_t position = 0;
    std::string bytes;
    for (const RowPlace& place : places) {
        const std::string& part = parts[place.part];
        const std::string changed = "couldn't read evaluation file " + part + ": it changed while merging";
        if (place.part != open) {
            PartIdentity identity;
            file = openPart(part, identity);
            open = place.part;
            position = 0;
            if (!file || !(identity == identities[place.part])) {
                problem = changed;
                return false;
            }
        }
        // Neighbouring rows of one part are read straight on; a seek is needed only where the
        // merged order jumps within the file.
        if (place.offset != position && fseeko(file.get(), static_cast<off_t>(place.offset), SEEK_SET) != 0) {
            problem = changed;
            return false;
        }
        bytes.resize(place.length);
        if (std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
            problem = changed;
            return false;
        }
        position = place.offset + place.length;
        std::size_t at = 0;
        // A reader over this single row's bytes, without a header, so next is called directly. It
        // refers to `bytes` and `at`, and both outlive it within this pass of the loop.
        EvaluationCsvReader reader([&](char* buffer, std::size_t size) {
            const std::size_t n = std::min(size, bytes.size() - at);
            std::copy_n(bytes.data() + at, n, buffer);
            at += n;
            return n;
        }, bytes.size());
        // The row must parse again and name the place noted in the first reading; this also
        // catches changed contents that the identity doesn't show.
        if (!reader.next(row) || row.features() != sources[place.source] ||
            row.sequenceIndex() != place.sequenceIndex || row.view() != place.view) {
            problem = changed;
            return false;
        }
        // `problem` isn't touched here, so a caller that passed it empty can tell a stop by `each`
        // from a refusal.
        if (!each(row)) return false;
    }
    return true;
}

}  // namespace features
