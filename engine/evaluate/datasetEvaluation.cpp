// The steps of a dataset evaluation shared by evaluate and the Python module.
#include "engine/evaluate/datasetEvaluation.h"

#include <filesystem>
#include <set>
#include <system_error>


namespace features {

// Pairs in the request switch the parser to the pair-list layout, so the same text may be accepted
// for one kind of dataset and refused for the other. On failure the sources read before the bad
// one stay in the list, so a caller must not go on after false.
bool readDatasetSources(const DatasetRequest& request, DatasetEvaluation& evaluation, std::string& problem) {
    evaluation.sources.clear();
    std::set<std::string> names;
    // Both branches yield a temporary vector, which the loop keeps alive until it ends.
    for (const std::string& text : request.sources.empty() ? std::vector<std::string>{"harris"} : request.sources) {
        FeatureSource source;
        const SourceLayout layout = request.pairs.empty() ? SourceLayout::sequences : SourceLayout::pairList;
        if (!parseFeatureSource(text, source, problem, layout)) return false;
        // Duplicates are judged by the parsed name, not by the text, because that name is what
        // tells the rows of one source from another's.
        if (!names.insert(source.name).second) {
            problem = "feature source " + source.name + " given twice";
            return false;
        }
        evaluation.sources.push_back(source);
    }
    return true;
}

namespace {

// "a/b/wall" gives "wall"; a name without a slash comes back whole.
std::string lastNamePart(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// The sequences no exclusion names; false with the line for a name --exclude gives that none has.
bool leaveOutExcluded(const DatasetRequest& request, std::vector<Sequence>& all, std::string& problem) {
    std::set<std::string> named(request.exclude.begin(), request.exclude.end());
    // Copied before the large sequences join the set, so a built-in name that this dataset lacks
    // is not reported as an error; only names the user gave are.
    std::set<std::string> unmatched = named;
    if (request.excludeLarge) named.insert(largeHpatchesSequences().begin(), largeHpatchesSequences().end());
    std::vector<Sequence> kept;
    for (Sequence& sequence : all) {
        const std::string part = lastNamePart(sequence.name);
        const bool byName = named.count(sequence.name) > 0, byPart = named.count(part) > 0;
        // Either spelling counts as a match, so "a/wall" and "wall" may both be given for one
        // sequence. A bare last part leaves out every sequence that ends in it, whatever its
        // folder.
        unmatched.erase(sequence.name);
        unmatched.erase(part);
        if (!byName && !byPart) kept.push_back(std::move(sequence));
    }
    // The kept sequences were moved out, so the old list holds emptied entries and is dropped
    // here.
    all.swap(kept);
    if (unmatched.empty()) return true;
    // In the order the user gave them.
    for (const std::string& name : request.exclude) {
        // The set is sorted, so the request's own list is walked to name the first unmatched entry
        // the user wrote.
        if (unmatched.count(name) == 0) continue;
        problem = "no sequence " + name + " in dataset " + request.dataset + " to exclude";
        return false;
    }
    return true;
}

}  // namespace

namespace {

// Appends to pairs and positions, and so relies on readDatasetSequences having cleared them.
bool readDatasetPairs(const DatasetRequest& request, DatasetEvaluation& evaluation, std::string& problem) {
    std::error_code error;
    if (!std::filesystem::is_directory(request.dataset, error)) {
        problem = "couldn't read dataset " + request.dataset + ": not a folder";
        return false;
    }
    PairList list;
    if (!readPairList(request.pairs, request.dataset, list, problem)) return false;
    evaluation.listProblems = list.problems;
    // Counted before the split, so every shard reports the same total.
    evaluation.datasetSequences = list.pairs.size();
    for (std::size_t p = 0; p < list.pairs.size(); ++p) {
        // Shards take pairs in turn: with shardCount 3, shard 1 gets pairs 1, 4, 7 and so on.
        // shardCount must not be zero.
        if (static_cast<long>(p) % request.shardCount != request.shardIndex) continue;
        evaluation.pairs.push_back(std::move(list.pairs[p]));
        evaluation.positions.push_back(static_cast<long>(p));
    }
    return true;
}

}  // namespace

bool readDatasetSequences(const DatasetRequest& request, DatasetEvaluation& evaluation, std::string& problem) {
    std::vector<Sequence> all;
    // Both kinds of list are cleared, whichever is read next, so an evaluation used again never
    // mixes sequences with an earlier pair list.
    evaluation.sequences.clear();
    evaluation.pairs.clear();
    evaluation.listProblems.clear();
    evaluation.positions.clear();
    evaluation.pairList = !request.pairs.empty();
    // Returns before the exclusions, which therefore have no effect on a pair list.
    if (evaluation.pairList) return readDatasetPairs(request, evaluation, problem);
    if (!findSequences(request.dataset, all, problem)) return false;
    // Exclusion comes before the split, so positions and the total count only the remaining
    // sequences. All shards of one run need the same exclusions, or their shares would overlap or
    // leave gaps.
    if (!leaveOutExcluded(request, all, problem)) return false;
    evaluation.datasetSequences = all.size();
    for (std::size_t p = 0; p < all.size(); ++p) {
        if (static_cast<long>(p) % request.shardCount != request.shardIndex) continue;
        evaluation.sequences.push_back(all[p]);
        evaluation.positions.push_back(static_cast<long>(p));
    }
    return true;
}

bool datasetHasSequences(const DatasetRequest& request, const DatasetEvaluation& evaluation, std::string& problem) {
    // A list whose every line was refused still passes, so that its problems reach the report
    // instead of a message that it is empty.
    if (evaluation.datasetSequences > 0 || !evaluation.listProblems.empty()) return true;
    problem = evaluation.pairList ? "no pair in pair list " + request.pairs : "no sequence in dataset " + request.dataset;
    return false;
}

namespace {

void evaluatePairList(const DatasetRequest& request, DatasetEvaluation& evaluation) {
    const std::vector<PairRun> runs = evaluateScenePairs(evaluation.sources, evaluation.pairs, request.settings,
                                                         request.threads, request.unitDone, request.observePoses);
    // Set before failedPairs gets the same vector, so the refused lines come ahead of the failed
    // pairs.
    evaluation.problems = evaluation.listProblems;
    evaluation.failed = failedPairs(runs, evaluation.pairs, evaluation.sources.size(), evaluation.problems);
    evaluation.rows.clear();
    evaluation.moreColumns = std::make_shared<const std::vector<std::string>>(poseColumnNames());
    // Runs lie source by source: with 3 pairs, source 1 and pair 2 are run 1 * 3 + 2 = 5.
    for (std::size_t s = 0; s < evaluation.sources.size(); ++s)
        for (std::size_t p = 0; p < evaluation.pairs.size(); ++p)
            if (!evaluation.failed[p]) evaluation.rows.push_back({s, p, 0, runs[s * evaluation.pairs.size() + p].measures});
}

}  // namespace

// The sources and sequences must be read first and left unchanged afterwards, since the rows hold
// only indices into them.
void evaluateDatasetPairs(const DatasetRequest& request, DatasetEvaluation& evaluation) {
    if (evaluation.pairList) {
        evaluatePairList(request, evaluation);
        return;
    }
    const std::vector<SequenceRun> runs = evaluateSequences(evaluation.sources, evaluation.sequences, request.settings,
                                                            request.threads, request.unitDone, request.observe);
    evaluation.problems.clear();
    evaluation.failed = failedSequences(runs, evaluation.sequences, evaluation.sources.size(), evaluation.problems);
    evaluation.rows.clear();
    // Drops the columns of an earlier evaluation, which would otherwise stay when no threshold
    // list is given.
    evaluation.moreColumns.reset();
    if (!request.settings.moreThresholds.empty())
        evaluation.moreColumns =
            std::make_shared<const std::vector<std::string>>(thresholdColumnNames(request.settings.moreThresholds));
    for (std::size_t s = 0; s < evaluation.sources.size(); ++s) {
        for (std::size_t q = 0; q < evaluation.sequences.size(); ++q) {
            // The flag belongs to the sequence, not to one source's run, so all sources are
            // compared on the same sequences.
            if (evaluation.failed[q]) continue;
            const SequenceRun& run = runs[s * evaluation.sequences.size() + q];
            // v is later used by rowPlace to index the sequence's views, so a run's pairs must
            // stand in the order of those views.
            for (std::size_t v = 0; v < run.pairs.size(); ++v) evaluation.rows.push_back({s, q, v, run.pairs[v]});
        }
    }
}

// Shard and thread numbers are not carried over, so the settings are equal for all shards of a
// run.
EvaluationSettings datasetSettings(const DatasetRequest& request, const DatasetEvaluation& evaluation) {
    EvaluationSettings settings;
    for (const FeatureSource& source : evaluation.sources) settings.sources.push_back(source.name);
    settings.measures = request.settings;
    settings.exclude = request.exclude;
    settings.excludeLarge = request.excludeLarge;
    settings.pairs = request.pairs;
    return settings;
}

std::size_t datasetUnits(const DatasetEvaluation& evaluation) {
    const std::size_t perSource =
        evaluation.pairList ? pairsByFirstPicture(evaluation.pairs).size() : evaluation.sequences.size();
    return evaluation.sources.size() * perSource;
}

// Covers this shard only, and a path may occur more than once, for instance when pairs share a
// picture.
std::vector<std::string> datasetInputs(const DatasetRequest& request, const DatasetEvaluation& evaluation) {
    std::vector<std::string> inputs;
    for (const Sequence& sequence : evaluation.sequences) {
        inputs.push_back(sequence.firstImage);
        for (const SequenceView& view : sequence.views) inputs.insert(inputs.end(), {view.imagePath, view.homographyPath});
        for (const FeatureSource& source : evaluation.sources) {
            const std::vector<std::string> files = sourceFiles(source, sequence);
            inputs.insert(inputs.end(), files.begin(), files.end());
        }
    }
    if (!evaluation.pairList) return inputs;
    inputs.push_back(request.pairs);
    for (const ScenePair& pair : evaluation.pairs) {
        inputs.insert(inputs.end(), {pair.image0, pair.image1});
        for (const FeatureSource& source : evaluation.sources) {
            const std::vector<std::string> files = sourceFiles(source, pair);
            inputs.insert(inputs.end(), files.begin(), files.end());
        }
    }
    return inputs;
}

// The result refers to the source's name inside the evaluation, so it must not outlive the
// evaluation or a change to its sources.
RowPlace rowPlace(const DatasetEvaluation& evaluation, const DatasetRow& row) {
    const std::string& source = evaluation.sources[row.source].name;
    // Turns the index within the shard into the position in the whole dataset, so rows from
    // different shards can be put together.
    const long position = evaluation.positions[row.sequence];
    if (evaluation.pairList) {
        const ScenePair& pair = evaluation.pairs[row.sequence];
        return RowPlace{source, pair.name0 + " " + pair.name1, position, pair.line};
    }
    const Sequence& sequence = evaluation.sequences[row.sequence];
    // Gives the view's own number rather than its place in the list: if a folder has only views 2
    // and 4, row.view 1 gives 4.
    return RowPlace{source, sequence.name, position, sequence.views[row.view].index};
}

std::vector<EvaluationRow> evaluationRows(const DatasetEvaluation& evaluation) {
    std::vector<EvaluationRow> rows;
    rows.reserve(evaluation.rows.size());
    for (const DatasetRow& row : evaluation.rows) {
        const RowPlace place = rowPlace(evaluation, row);
        rows.push_back(makeEvaluationRow(place.source, place.sequence, place.sequenceIndex, place.view, row.measures,
                                         evaluation.moreColumns));
    }
    return rows;
}

}  // namespace features
