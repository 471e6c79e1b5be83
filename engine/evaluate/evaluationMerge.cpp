// mergeEvaluationParts: an index of where each row lies, sorted, then the rows read back in order.
#include "engine/evaluate/evaluationMerge.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <tuple>

#include "engine/evaluate/evaluationCsvReader.h"
#include "support/terminalText.h"

namespace features {

namespace {

// Where one row lies and the place it takes in the merged order.
struct RowPlace {
    // An index into the list of parts, valid also for the index's identities, partSources and
    // partColumns.
    std::uint32_t part;
    std::uint32_t source;  // in order of first appearance
    long sequenceIndex;
    int view;
    std::uint32_t length;
    std::uint64_t offset;
    // The merged order: by source, then sequence position, then view. The part and offset are left
    // out, so two parts holding the same row get equal keys, and placeTakenTwice finds them.
    auto key() const { return std::make_tuple(source, sequenceIndex, view); }
};

// A part as first read: a second reading must find the very same file.
struct PartIdentity {
    dev_t device;
    ino_t inode;
    off_t size;
    timespec modified;
    // Device and inode tell whether the path still leads to the same file. Size and modification
    // time tell whether that file was written to since.
    bool operator==(const PartIdentity& o) const {
        return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
               modified.tv_nsec == o.modified.tv_nsec;
    }
};

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// Regular files only, opened without waiting on a pipe put in a part's place; `reason` says why
// not (the system's words, or "not a regular file").
File openPart(const std::string& path, PartIdentity& identity, std::string& reason) {
    File none(nullptr, std::fclose);
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        reason = std::strerror(errno);
        return none;
    }
    // Examines the open descriptor, not the path, so the file checked is the one that will be
    // read, even if the path is replaced meanwhile.
    struct stat status;
    const bool examined = fstat(fd, &status) == 0;
    if (!examined || !S_ISREG(status.st_mode)) {
        // errno is turned into text before close, which may overwrite it.
        reason = examined ? "not a regular file" : std::strerror(errno);
        close(fd);
        return none;
    }
    identity = PartIdentity{status.st_dev, status.st_ino, status.st_size, status.st_mtim};
    // On success the stream owns the descriptor and fclose closes both. When fdopen fails the
    // descriptor is still this function's to close.
    File file(fdopen(fd, "rb"), std::fclose);
    if (!file) {
        reason = std::strerror(errno);
        close(fd);
    }
    return file;
}

// The reader holds the bare pointer, so the file must stay open as long as the reader is used.
// fread returns 0 on an error as at the end, so the caller has to ask ferror afterwards.
EvaluationCsvReader readerOf(std::FILE* file) {
    return EvaluationCsvReader([file](char* buffer, std::size_t size) { return std::fread(buffer, 1, size, file); });
}

// A name from a part as a message shows it: at most 200 bytes (cut between characters) and "…".
std::string shortName(const std::string& name) {
    const std::size_t most = 200;
    if (name.size() <= most) return name;
    // Bytes of the form 10xxxxxx continue a UTF-8 character. If one takes bytes 198 to 200, the
    // cut moves from 200 back to 198 and the whole character is dropped.
    std::size_t cut = most;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    return name.substr(0, cut) + "\u2026";
}

std::string sourceList(const std::vector<std::uint32_t>& ids, const std::vector<std::string>& names) {
    std::string text;
    for (std::uint32_t id : ids) text += (text.empty() ? "" : ", ") + shortName(names[id]);
    return text;
}

// "3, 7 and 12": the first (at most ten) of `count` positions.
std::string positionList(const std::vector<long>& first, long count) {
    std::string text;
    // "and" goes before the last position only when all are listed. With ten shown of 15, commas
    // join the ten and the line below adds " and 5 more".
    for (std::size_t k = 0; k < first.size(); ++k)
        text += (k == 0 ? "" : static_cast<long>(k) + 1 == count ? " and " : ", ") + std::to_string(first[k]);
    if (static_cast<long>(first.size()) < count)
        text += " and " + std::to_string(count - static_cast<long>(first.size())) + " more";
    return text;
}

// Every row's place, and what the checks need: the sources, each part's sources, the sequences.
struct PartsIndex {
    std::vector<RowPlace> places;  // sorted into the merged order once all parts are read
    // Filled when a part is indexed and compared when streamRows opens it again.
    std::vector<PartIdentity> identities;
    // A source's place in this list is its id, and sourceIds is the way back from name to id. The
    // two must grow together.
    std::vector<std::string> sources;
    std::map<std::string, std::uint32_t> sourceIds;
    std::vector<std::vector<std::uint32_t>> partSources;  // sorted ids
    std::vector<MoreColumns> partColumns;                 // each part's columns after the table's
    // The name first met at each position, over all parts. Being ordered by position, it lets
    // positionsMissing find gaps in one pass.
    std::map<long, std::string> sequenceAt;
    std::string conflict;  // the first position met with two sequence names
};

// Reads a whole part once and checks every row, but keeps only each row's place, so memory grows
// with the number of rows and not with their text. The per-part lists of `index` must already be
// sized for `p`.
bool indexPart(const std::string& part, std::uint32_t p, PartsIndex& index, std::string& problem) {
    const std::string unreadable = "couldn't read evaluation file " + part;
    std::string reason;
    File file = openPart(part, index.identities[p], reason);
    if (!file) {
        problem = unreadable + ": " + reason;
        return false;
    }
    if (static_cast<std::uint64_t>(index.identities[p].size) > kMaxEvaluationCsvBytes) {
        problem = unreadable + ": larger than 1 GiB, more than any evaluation holds";
        return false;
    }
    EvaluationCsvReader reader = readerOf(file.get());
    EvaluationRow row;
    std::vector<std::uint32_t>& ids = index.partSources[p];
    if (reader.readHeader()) {
        index.partColumns[p] = reader.moreColumns();
        while (reader.next(row)) {
            // The next free id is offered with the name, and emplace ignores it when the name is
            // known. Sources a, b, a thus get ids 0, 1, 0, and only the first two are added to
            // `sources`.
            const auto source =
                index.sourceIds.emplace(row.features(), static_cast<std::uint32_t>(index.sources.size()));
            if (source.second) index.sources.push_back(row.features());
            ids.push_back(source.first->second);
            // The reader refuses records much beyond 1 MiB, so the length fits 32 bits.
            index.places.push_back(RowPlace{p, source.first->second, row.sequenceIndex(), row.view(),
                                            static_cast<std::uint32_t>(reader.rowLength()), reader.rowOffset()});
            // emplace returns the earlier entry when the position is known, so each row is held
            // against the first name met there. A conflict is only noted, and checkShards reports
            // it after comparing the columns.
            const auto known = index.sequenceAt.emplace(row.sequenceIndex(), row.sequence());
            if (known.first->second != row.sequence() && index.conflict.empty())
                index.conflict = "sequence position " + std::to_string(row.sequenceIndex()) + " holds both " +
                                 shortName(known.first->second) + " and " + shortName(row.sequence());
        }
    }
    if (!reader.problem().empty()) {
        problem = unreadable + ": " + reader.problem();
        return false;
    }
    // A failed read looks like the end of the input to the reader. Between two rows it would pass
    // for a complete part, so the stream itself is asked.
    if (std::ferror(file.get())) {
        problem = unreadable + ": " + std::strerror(EIO);
        return false;
    }
    // Sorted and without repeats, the ids of two parts can be compared directly as sets.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return true;
}

// The first fault that keeps the parts from being one run's shards, or empty.
std::string placeTakenTwice(const PartsIndex& index) {
    const std::vector<RowPlace>& places = index.places;
    // Relies on the sorted order, where rows with equal keys are neighbours. Starting at 1 also
    // covers an index with no rows or just one.
    for (std::size_t k = 1; k < places.size(); ++k) {
        if (places[k - 1].key() == places[k].key())
            return "view " + std::to_string(places[k].view) + " of " +
                   shortName(index.sequenceAt.at(places[k].sequenceIndex)) + " for " +
                   shortName(index.sources[places[k].source]) + " appears twice";
    }
    return "";
}

// Every shard of one run holds every source; a shard without sequences holds no rows at all.
std::string sourcesDiffer(const std::vector<std::string>& parts, const PartsIndex& index) {
    // The number of parts stands for "none found yet". The first part with rows becomes the one
    // the later parts are compared with.
    std::size_t first = parts.size();
    for (std::size_t p = 0; p < parts.size(); ++p) {
        if (index.partSources[p].empty()) continue;
        if (first == parts.size()) first = p;
        if (index.partSources[p] != index.partSources[first])
            return parts[first] + " holds feature sources " + sourceList(index.partSources[first], index.sources) +
                   " but " + parts[p] + " holds " + sourceList(index.partSources[p], index.sources);
    }
    return "";
}

// Every source holds the same pairs: evaluate leaves out a failed sequence under all of them.
// A part cut short at a row boundary leaves a later source without pairs the first one has.
std::string pairsDiffer(const PartsIndex& index) {
    const std::vector<RowPlace>& places = index.places;
    // The key begins with the source, so source 0 fills the front of the sorted places and each
    // other source one block after it.
    std::size_t firstEnd = 0;
    while (firstEnd < places.size() && places[firstEnd].source == 0) ++firstEnd;
    for (std::size_t begin = firstEnd; begin < places.size();) {
        std::size_t end = begin;
        while (end < places.size() && places[end].source == places[begin].source) ++end;
        const auto pair = [](const RowPlace& place) { return std::make_pair(place.sequenceIndex, place.view); };
        // Runs to the end of the longer block, so pairs missing at the tail are found as well.
        for (std::size_t k = 0; k < std::max(firstEnd, end - begin); ++k) {
            // Say the first source has views 2, 3 and 4 of a sequence and this one has 2 and 4. At
            // k = 1 view 3 meets view 4, and as 3 is smaller, this source is the one reported as
            // lacking view 3. Both blocks must be sorted and free of repeats for this to hold.
            const bool inFirst = k < firstEnd, inThis = begin + k < end;
            if (inFirst && inThis && pair(places[k]) == pair(places[begin + k])) continue;
            // The smaller pair is the one the other source lacks.
            const bool thisLacks = !inThis || (inFirst && pair(places[k]) < pair(places[begin + k]));
            const RowPlace& held = thisLacks ? places[k] : places[begin + k];
            return shortName(index.sources[thisLacks ? places[begin].source : 0]) + " has no view " +
                   std::to_string(held.view) + " of " + shortName(index.sequenceAt.at(held.sequenceIndex)) +
                   ", which " + shortName(index.sources[held.source]) + " has (a part cut short?)";
        }
        begin = end;
    }
    return "";
}

// Positions below the largest without rows: a shard not run.
std::string positionsMissing(const PartsIndex& index) {
    std::vector<long> missing;
    long missingCount = 0, expected = 0;
    // Positions 0, 1, 4 and 6 leave gaps of two and one, so 2, 3 and 5 are listed and the count is
    // 3.
    for (const auto& entry : index.sequenceAt) {
        // At most ten positions are stored, however wide the gap, while the count below is worked
        // out by subtraction and stays complete.
        for (long k = expected; k < entry.first && missing.size() < 10; ++k) missing.push_back(k);
        missingCount += entry.first - expected;
        expected = entry.first + 1;
    }
    if (missingCount == 0) return "";
    return "no rows for sequence position" + std::string(missingCount > 1 ? "s " : " ") +
           positionList(missing, missingCount) + " (a shard not run, or sequences it skipped)";
}

std::string columnText(const MoreColumns& more) {
    if (more && arePoseColumns(*more)) return "a pair list's";
    return more ? std::to_string(more->size() / kThresholdColumns) + " RANSAC thresholds" : "one RANSAC threshold";
}

// Every shard of one run has the same columns: those of one RANSAC threshold list.
std::string columnsDiffer(const std::vector<std::string>& parts, const PartsIndex& index) {
    // Comparing with part 0 is enough, since parts that equal it equal each other.
    for (std::size_t p = 1; p < parts.size(); ++p) {
        const MoreColumns& first = index.partColumns[0];
        const MoreColumns& other = index.partColumns[p];
        // Each part's reader makes its own list, so the contents are compared and not the
        // pointers. A null list counts as an empty one.
        if ((first ? *first : std::vector<std::string>()) == (other ? *other : std::vector<std::string>())) continue;
        const bool pose = (first && arePoseColumns(*first)) || (other && arePoseColumns(*other));
        return parts[0] + " and " + parts[p] + (pose ? " hold different columns (" : " hold the columns of different RANSAC thresholds (") +
               columnText(first) + ", " + columnText(other) + ")";
    }
    return "";
}

// The order of the checks matters. placeTakenTwice and pairsDiffer need the sorted places, and
// pairsDiffer also needs to know that no place is taken twice. The first fault found is the one
// reported, and on success the places are left in the order streamRows reads them.
bool checkShards(const std::vector<std::string>& parts, PartsIndex& index, std::string& problem) {
    std::string why = columnsDiffer(parts, index);
    if (why.empty()) why = index.conflict;
    if (why.empty()) {
        std::stable_sort(index.places.begin(), index.places.end(),
                         [](const RowPlace& a, const RowPlace& b) { return a.key() < b.key(); });
        why = placeTakenTwice(index);
    }
    if (why.empty()) why = sourcesDiffer(parts, index);
    if (why.empty()) why = pairsDiffer(index);
    if (why.empty()) why = positionsMissing(index);
    if (why.empty()) return true;
    problem = printableText("couldn't merge: " + why);
    return false;
}

// The rows read back in the merged order, each checked to be the one indexed.
bool streamRows(const std::vector<std::string>& parts, const PartsIndex& index,
                const std::function<bool(const EvaluationRow&)>& each, std::string& problem) {
    // One part is open at a time, and assigning the next one closes it.
    File file(nullptr, std::fclose);
    // No part has this index, so the first row always opens its file.
    std::uint32_t open = static_cast<std::uint32_t>(parts.size());
    std::uint64_t position = 0;
    std::string bytes;
    EvaluationRow row;
    const auto changed = [&](const RowPlace& place) {
        problem = "couldn't read evaluation file " + parts[place.part] + ": it changed while merging";
        return false;
    };
    // Emptied so that a false return caused by `each` carries no reading fault from here.
    problem.clear();
    for (const RowPlace& place : index.places) {
        if (place.part != open) {
            PartIdentity identity;
            std::string reason;
            file = openPart(parts[place.part], identity, reason);
            open = place.part;
            position = 0;
            // The path is opened anew whenever the order moves to another part, so the identity is
            // compared each time. Offsets from the first reading mean nothing in another file.
            if (!file || !(identity == index.identities[place.part])) return changed(place);
        }
        // Rows that follow one another in a part are read on without a seek. Only a jump needs
        // one.
        if (place.offset != position && fseeko(file.get(), static_cast<off_t>(place.offset), SEEK_SET) != 0)
            return changed(place);
        // The indexed length includes the line break, without which the reader would refuse the
        // record.
        bytes.resize(place.length);
        if (std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) return changed(place);
        position = place.offset + place.length;
        std::size_t at = 0;
        // A reader over just this row's bytes puts it through the same parsing and checks as the
        // first reading. There is no header among those bytes, so the part's further columns are
        // handed over below.
        EvaluationCsvReader reader(
            [&](char* buffer, std::size_t size) {
                const std::size_t n = std::min(size, bytes.size() - at);
                std::copy_n(bytes.data() + at, n, buffer);
                at += n;
                return n;
            },
            bytes.size());
        reader.expectMoreColumns(index.partColumns[place.part]);
        // The row must parse and still have the source, position and view it was indexed under.
        // This catches altered content that the file's identity did not show.
        if (!reader.next(row) || row.features() != index.sources[place.source] ||
            row.sequenceIndex() != place.sequenceIndex || row.view() != place.view)
            return changed(place);
        // A false from `each` ends the merge at once, and the remaining rows are not read.
        if (!each(row)) return false;
    }
    return true;
}

}  // namespace

namespace {

// The largest settings file taken; evaluate's are a few hundred bytes.
constexpr std::uint64_t kMaxSettingsBytes = std::uint64_t(1) << 20;

// Absence is kept apart from failure because it is no fault by itself: parts may all lack
// settings, and mergedSettings judges the mix.
enum class SettingsRead { read, absent, failed };

SettingsRead readSettingsFile(const std::string& path, std::vector<SettingEntry>& entries, std::string& problem) {
    struct stat status;
    // lstat doesn't follow links, so a link to a file that is gone counts as present and fails
    // when opened, instead of passing for no settings. Other errors also go on to openPart, which
    // gives the reason.
    if (lstat(path.c_str(), &status) != 0 && errno == ENOENT) return SettingsRead::absent;
    const std::string unreadable = "couldn't read settings file " + path + ": ";
    PartIdentity identity;
    std::string reason;
    File file = openPart(path, identity, reason);
    if (!file) {
        problem = unreadable + reason;
        return SettingsRead::failed;
    }
    if (static_cast<std::uint64_t>(identity.size) > kMaxSettingsBytes) {
        problem = unreadable + "larger than 1 MiB, more than any settings file holds";
        return SettingsRead::failed;
    }
    // One byte more than the file's size is asked for, to notice growth: for 300 bytes it asks for
    // 301, and getting 301 means the file grew after it was examined.
    std::string text(static_cast<std::size_t>(identity.size) + 1, '\0');
    const std::size_t got = std::fread(&text[0], 1, text.size(), file.get());
    if (std::ferror(file.get()) || got > static_cast<std::size_t>(identity.size)) {
        problem = unreadable + (std::ferror(file.get()) ? std::strerror(EIO) : "it changed while reading");
        return SettingsRead::failed;
    }
    text.resize(got);
    if (!parseSettingsText(text, entries)) {
        problem = unreadable + "not settings as evaluate writes them";
        return SettingsRead::failed;
    }
    return SettingsRead::read;
}

// The first setting the two lists name differently or give different values, or empty.
std::string differingSetting(const std::vector<SettingEntry>& a, const std::vector<SettingEntry>& b) {
    // Compares entry by entry, so the same settings in another order also count as different. If
    // only the first list has a second entry y with value 2, the result is "y 2 and none".
    for (std::size_t k = 0; k < std::max(a.size(), b.size()); ++k) {
        if (k < a.size() && k < b.size() && a[k] == b[k]) continue;
        // The first list's entry gives the name while it has one. The other list shows "none"
        // unless it has that same name at this very position.
        const SettingEntry& named = k < a.size() ? a[k] : b[k];
        const std::string first = k < a.size() && a[k].first == named.first ? shortName(a[k].second) : "none";
        const std::string second = k < b.size() && b[k].first == named.first ? shortName(b[k].second) : "none";
        return shortName(named.first) + " " + first + " and " + second;
    }
    return "";
}

}  // namespace

// Either every part has a settings file and all agree, or no part has one. In the second case the
// result is true with `settings` empty.
bool mergedSettings(const std::vector<std::string>& parts, std::vector<SettingEntry>& settings, std::string& problem) {
    settings.clear();
    // The number of parts stands for "none yet" in both.
    std::size_t firstWith = parts.size(), firstWithout = parts.size();
    for (std::size_t p = 0; p < parts.size(); ++p) {
        std::vector<SettingEntry> entries;
        const std::string path = settingsPathFor(parts[p]);
        const SettingsRead read = readSettingsFile(path, entries, problem);
        if (read == SettingsRead::failed) return false;
        if (read == SettingsRead::absent) {
            if (firstWithout == parts.size()) firstWithout = p;
        } else if (firstWith == parts.size()) {
            firstWith = p;
            // The first settings found become the result, and every later file is compared with
            // them.
            settings = entries;
        } else {
            const std::string differs = differingSetting(settings, entries);
            if (!differs.empty()) {
                problem = printableText("couldn't merge: " + parts[firstWith] + " and " + parts[p] +
                                        " were made with different settings: " + differs);
                return false;
            }
        }
        // Asked after each part, so the first mix of parts with and without settings stops the
        // loop, whichever kind came first.
        if (firstWith < parts.size() && firstWithout < parts.size()) {
            problem = printableText("couldn't merge: " + parts[firstWithout] + " has no settings file " +
                                    settingsPathFor(parts[firstWithout]) + ", which " + parts[firstWith] + " has");
            return false;
        }
    }
    return true;
}

// Works in two passes: every part is indexed and the whole set checked before `each` gets its
// first row. A part that changes during the second pass still gives false after some rows were
// handed out, so the caller must not take those for a complete result.
bool mergeEvaluationParts(const std::vector<std::string>& parts, const std::function<bool(const EvaluationRow&)>& each,
                          std::string& problem, MoreColumns* more) {
    PartsIndex index;
    // Sized before the loop because indexPart writes to these by part number and holds a reference
    // into partSources while it reads.
    index.identities.resize(parts.size());
    index.partSources.resize(parts.size());
    index.partColumns.resize(parts.size());
    for (std::uint32_t p = 0; p < parts.size(); ++p)
        if (!indexPart(parts[p], p, index, problem)) return false;
    if (!checkShards(parts, index, problem)) return false;
    // checkShards has shown that all parts share the same columns, so the first part's serve for
    // all. They are set before streaming, so `each` can already use them.
    if (more != nullptr && !parts.empty()) *more = index.partColumns[0];
    return streamRows(parts, index, each, problem);
}

}  // namespace features
