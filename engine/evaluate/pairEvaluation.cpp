// A pair list's pairs under its sources, on threads.
#include "engine/evaluate/pairEvaluation.h"

#include <map>

#include "engine/evaluate/givenMatchPair.h"
#include "engine/evaluate/poseMeasures.h"
#include "engine/evaluate/sequenceEvaluation.h"
#include "engine/evaluate/stepProblem.h"
#include "engine/features/h5Matches.h"
#include "engine/features/npzMatches.h"
#include "engine/match/matching.h"

namespace features {

namespace {

// One group of pairs sharing a first picture, under one source, while its tasks run.
struct GroupRecord {
    // Position v here is also the position in secondOriginals and given, and the pair's second
    // picture is view v + 1.
    std::vector<std::size_t> members;  // positions into the pair list
    // Kept once for the group while its tasks run, then copied to every member's run when the unit
    // is done.
    std::string firstProblem;
    ImageSize firstOriginal;
    std::vector<ImageSize> secondOriginals;
    std::vector<GivenMatches> given;  // a match source's result for each member, until measured
    // Points into the vector evaluateScenePairs returns, which must keep its size while tasks run.
    PairRun* runs = nullptr;          // the source's runs, by the pair's position in the list
};

// A picture measured at 320 pixels from an original 640 gives 0.5. An original size of 0, as when
// none was recorded, gives 1 and avoids a division by zero.
double scaleOf(int measured, int original) {
    return original > 0 ? static_cast<double>(measured) / original : 1.0;
}

// The first picture of the group (view 0) or the second of its v-th pair, and for a matches:
// source that pair's archive.
bool loadGroupPicture(GroupRecord& record, const FeatureSource& source,
                      const std::vector<ScenePair>& pairs, const MeasureSettings& settings, std::size_t view,
                      FeatureList& features, ImageSize& size) {
    // Members share name0, so the first of them can stand for the group when the first picture is
    // loaded.
    const ScenePair& leader = pairs[record.members[0]];
    if (view == 0) {
        guarded(record.firstProblem, [&] {
            loadPictureFeatures(source, leader.image0, pictureFile(source, leader.name0), features, size,
                                record.firstProblem, settings.resize, &record.firstOriginal);
        });
        // The loader's return value is not used here; an empty problem is what counts as success.
        return record.firstProblem.empty();
    }
    // View 0 is the first picture, so view 3 is the second picture of members[2].
    const std::size_t v = view - 1;
    const ScenePair& pair = pairs[record.members[v]];
    std::string& problem = record.runs[record.members[v]].problem;
    if (!problem.empty()) return false;  // an h5: source's pair its files could not give
    guarded(problem, [&] {
        // The archive is read only once the picture has loaded, so a picture's problem is the one
        // reported when both would fail.
        if (loadPictureFeatures(source, pair.image1, pictureFile(source, pair.name1), features, size, problem,
                                settings.resize, &record.secondOriginals[v]) &&
            source.kind == SourceKind::matchFiles)
            readNpzMatches(pairArchive(source, pair), record.given[v], problem);
    });
    return problem.empty();
}

// Where a group's pair stands: source s, the list's pairs, and what sees the measured pair.
struct GroupPlace {
    // The other fields are references, so the sources, pairs, settings and observer must outlive
    // every task that uses this place.
    std::size_t s;
    const FeatureSource& source;
    const std::vector<ScenePair>& pairs;
    const MeasureSettings& settings;
    const ScenePairObserver& observe;
};

// Measures one pair from its two loaded views and writes the outcome to the pair's own run.
// Matches come from the matcher's result when it has them, otherwise from matching descriptors,
// either the detected features' or the matcher's keypoints'.
void measureGroupPair(GroupRecord& record, const GroupPlace& at, std::size_t v,
                      const FeatureList& first, ImageSize firstSize, const FeatureList& second, ImageSize secondSize) {
    const FeatureSource& source = at.source;
    const std::vector<ScenePair>& pairs = at.pairs;
    const MeasureSettings& settings = at.settings;
    const ScenePair& pair = pairs[record.members[v]];
    PairRun& run = record.runs[record.members[v]];
    const double sx0 = scaleOf(firstSize.width, record.firstOriginal.width);
    const double sy0 = scaleOf(firstSize.height, record.firstOriginal.height);
    const double sx1 = scaleOf(secondSize.width, record.secondOriginals[v].width);
    const double sy1 = scaleOf(secondSize.height, record.secondOriginals[v].height);
    // The cameras take the same four factors as the given keypoints, so poses and positions refer
    // to the same resized pictures.
    const PairCameras cameras = measuredCameras(pair, sx0, sy0, sx1, sy1);
    guarded(run.problem, [&] {
        GivenPair given;
        const FeatureList* a = &first;
        const FeatureList* b = &second;
        FeatureMatchList matches;
        bool everyMatch = false;
        if (givesMatches(source)) {
            given = givenPairOf(record.given[v], sx0, sy0, sx1, sy1);
            // Read before the next line empties the record, which frees the matcher's arrays as
            // soon as they have been converted.
            everyMatch = record.given[v].hasMatches;
            record.given[v] = GivenMatches();
            // No matches for the pair in the files: its keypoints are matched by their descriptors.
            a = &given.first;
            b = &given.second;
            if (everyMatch) matches.swap(given.matches);
        }
        if (!everyMatch) {
            // The return leaves only this lambda, so the pair ends with no measures taken and the
            // observer is not called.
            if (!oneDescriptorLength(*a, *b, 1, 2, run.problem)) return;
            double totalScore = 0.0;
            if (settings.matchType == 1) {
                nearestNeighborMatch(*a, *b, matches, totalScore);
            } else {
                ratioMatch(*a, *b, matches, totalScore);
            }
        }
        PoseMatches used;
        // `used` is requested only when an observer will receive it.
        run.measures = measurePosePair(*a, *b, matches, everyMatch, pair, cameras, settings,
                                       at.observe ? &used : nullptr);
        if (at.observe) at.observe(MeasuredScenePair{at.s, record.members[v], used, run.measures});
    });
}

// Every pair of an h5: source, read in one child process before any task starts, as for sequences.
void readH5ScenePairs(const FeatureSource& source, const std::vector<ScenePair>& pairs, GroupRecord* records,
                      std::size_t groupCount) {
    // One request per pair in list order, so that given[p] and pairProblems[p] answer pairs[p].
    std::vector<H5PairRequest> requests;
    for (const ScenePair& pair : pairs) requests.push_back(H5PairRequest{pair.name0, pair.name1});
    std::vector<GivenMatches> given;
    std::vector<std::string> pairProblems;
    std::string problem;
    const bool read = readH5MatchesBatch(source.h5Features, source.h5Matches, requests, given, pairProblems, problem);
    for (std::size_t g = 0; g < groupCount; ++g) {
        GroupRecord& record = records[g];
        for (std::size_t v = 0; v < record.members.size(); ++v) {
            const std::size_t p = record.members[v];
            if (!read) {
                // When the whole batch fails, every pair of this source carries the same problem,
                // and loadGroupPicture then stops at it before loading the second picture.
                record.runs[p].problem = problem;
            } else if (!pairProblems[p].empty()) {
                record.runs[p].problem = pairProblems[p];
            } else {
                // Each pair is in exactly one group, so its result is moved out only once.
                record.given[v] = std::move(given[p]);
            }
        }
    }
}

}  // namespace

// Groups come in the order their first picture first appears, and members keep list order: first
// pictures a, b, a give {0, 2} and {1}.
std::vector<std::vector<std::size_t>> pairsByFirstPicture(const std::vector<ScenePair>& pairs) {
    std::vector<std::vector<std::size_t>> groups;
    std::map<std::string, std::size_t> groupOf;
    for (std::size_t p = 0; p < pairs.size(); ++p) {
        // The emplace adds the name with the next group number only if it is new; otherwise it
        // finds the existing number, and no group is appended.
        const auto found = groupOf.emplace(pairs[p].name0, groups.size());
        if (found.second) groups.emplace_back();
        groups[found.first->second].push_back(p);
    }
    return groups;
}

// Builds one unit of work per source and group, so a shared first picture is loaded for the group
// rather than for each pair. The result holds all pairs of the first source, then those of the
// next: pair p under source s is at s * pairs.size() + p.
std::vector<PairRun> evaluateScenePairs(const std::vector<FeatureSource>& sources,
                                        const std::vector<ScenePair>& pairs, const MeasureSettings& settings,
                                        int threads, const std::function<void()>& unitDone,
                                        const ScenePairObserver& observe) {
    const std::vector<std::vector<std::size_t>> groups = pairsByFirstPicture(pairs);
    // Sized in full before any record takes a pointer into it, since growing it later would leave
    // those pointers dangling.
    std::vector<PairRun> runs(sources.size() * pairs.size());
    // Unit s * groups.size() + g is group g under source s.
    std::vector<GroupRecord> records(sources.size() * groups.size());
    std::vector<SequenceTasks> units(records.size());
    std::vector<std::size_t> order;
    std::vector<GroupPlace> places;
    // The tasks keep references to these elements, so all places are added before the first task
    // is built.
    places.reserve(sources.size());
    for (std::size_t s = 0; s < sources.size(); ++s) places.push_back(GroupPlace{s, sources[s], pairs, settings, observe});
    for (std::size_t s = 0; s < sources.size(); ++s) {
        const FeatureSource& source = sources[s];
        const GroupPlace& place = places[s];
        for (std::size_t g = 0; g < groups.size(); ++g) {
            // With 3 groups per source, group 2 under source 1 is unit 5.
            const std::size_t u = s * groups.size() + g;
            order.push_back(u);
            GroupRecord& record = records[u];
            record.members = groups[g];
            record.secondOriginals.resize(record.members.size());
            record.given.resize(record.members.size());
            record.runs = &runs[s * pairs.size()];
            SequenceTasks& unit = units[u];
            // Counts the second pictures only; the first picture is the extra view 0.
            unit.views = record.members.size();
            // The captures are references to objects that outlive the loop, namely the records
            // vector and this function's arguments, so they stay valid until runSequenceTasks
            // returns.
            unit.load = [&record, &source, &pairs, &settings](std::size_t view, FeatureList& features,
                                                              ImageSize& size) {
                return loadGroupPicture(record, source, pairs, settings, view, features, size);
            };
            unit.pair = [&record, &place](std::size_t view, const FeatureList& first, ImageSize firstSize,
                                          const FeatureList& second, ImageSize secondSize) {
                // Views of second pictures count from 1, members from 0.
                measureGroupPair(record, place, view - 1, first, firstSize, second, secondSize);
            };
        }
        // This must follow the loop above, which sets each record's members, given and runs, and
        // precede the tasks, which read the results and problems it stores.
        if (source.kind == SourceKind::h5Files)
            readH5ScenePairs(source, pairs, &records[s * groups.size()], groups.size());
    }
    runSequenceTasks(units, order, threads, [&](std::size_t u) {
        GroupRecord& record = records[u];
        // The first picture's problem comes before the second's, as a run one step after another
        // would meet them.
        if (!record.firstProblem.empty())
            for (std::size_t p : record.members) record.runs[p].problem = record.firstProblem;
        // Releases the group's memory while other units still run. It has to come after the first
        // picture's problem is copied; the measures are unaffected because they live in `runs`.
        record = GroupRecord();
        if (unitDone) unitDone();
    });
    return runs;
}

std::vector<bool> failedPairs(const std::vector<PairRun>& runs, const std::vector<ScenePair>& pairs,
                              std::size_t sourceCount, std::vector<std::string>& problems) {
    return failedUnits(
        runs, pairs.size(), sourceCount, [&](std::size_t p) { return "skipped pair " + std::to_string(pairs[p].line); },
        problems);
}

}  // namespace features
