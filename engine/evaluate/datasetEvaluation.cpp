// The steps of a dataset evaluation shared by evaluate and the Python module.
#include "engine/evaluate/datasetEvaluation.h"

#include <set>

namespace features {

bool readDatasetSources(const DatasetRequest& request, DatasetEvaluation& evaluation, std::string& problem) {
    evaluation.sources.clear();
    std::set<std::string> names;
    for (const std::string& text : request.sources.empty() ? std::vector<std::string>{"harris"} : request.sources) {
        FeatureSource source;
        if (!parseFeatureSource(text, source, problem)) return false;
        if (!names.insert(source.name).second) {
            problem = "feature source " + source.name + " given twice";
            return false;
        }
        evaluation.sources.push_back(source);
    }
    return true;
}

bool readDatasetSequences(const DatasetRequest& request, DatasetEvaluation& evaluation, std::string& problem) {
    std::vector<Sequence> all;
    evaluation.sequences.clear();
    evaluation.positions.clear();
    if (!findSequences(request.dataset, all, problem)) return false;
    evaluation.datasetSequences = all.size();
    for (std::size_t p = 0; p < all.size(); ++p) {
        if (static_cast<long>(p) % request.shardCount != request.shardIndex) continue;
        evaluation.sequences.push_back(all[p]);
        evaluation.positions.push_back(static_cast<long>(p));
    }
    return true;
}

bool datasetHasSequences(const DatasetRequest& request, const DatasetEvaluation& evaluation, std::string& problem) {
    if (evaluation.datasetSequences > 0) return true;
    problem = "no sequence in dataset " + request.dataset;
    return false;
}

void evaluateDatasetPairs(const DatasetRequest& request, DatasetEvaluation& evaluation) {
    const std::vector<SequenceRun> runs = evaluateSequences(evaluation.sources, evaluation.sequences, request.settings,
                                                            request.threads, request.unitDone, request.observe);
    evaluation.problems.clear();
    evaluation.failed = failedSequences(runs, evaluation.sequences, evaluation.sources.size(), evaluation.problems);
    evaluation.rows.clear();
    for (std::size_t s = 0; s < evaluation.sources.size(); ++s) {
        for (std::size_t q = 0; q < evaluation.sequences.size(); ++q) {
            if (evaluation.failed[q]) continue;
            const SequenceRun& run = runs[s * evaluation.sequences.size() + q];
            for (std::size_t v = 0; v < run.pairs.size(); ++v) evaluation.rows.push_back({s, q, v, run.pairs[v]});
        }
    }
}

std::vector<EvaluationRow> evaluationRows(const DatasetEvaluation& evaluation) {
    std::vector<EvaluationRow> rows;
    rows.reserve(evaluation.rows.size());
    for (const DatasetRow& row : evaluation.rows) {
        const Sequence& sequence = evaluation.sequences[row.sequence];
        rows.push_back(makeEvaluationRow(evaluation.sources[row.source].name, sequence.name,
                                         evaluation.positions[row.sequence], sequence.views[row.view].index,
                                         row.measures));
    }
    return rows;
}

}  // namespace features
