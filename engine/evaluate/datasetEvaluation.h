// A whole dataset's evaluation as evaluate and the Python module run it: the feature sources read
// from their text, the dataset's sequences (one shard of them), every pair measured on threads, and
// the rows of the sequences that no source failed on. Each step is a function, so that a caller
// may check its own outputs between them.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "engine/evaluate/datasetLayout.h"
#include "engine/evaluate/datasetMeasures.h"
#include "engine/evaluate/evaluationReport.h"
#include "engine/evaluate/evaluationSettings.h"
#include "engine/evaluate/featureSources.h"
#include "engine/evaluate/sequenceEvaluation.h"

namespace features {

struct DatasetRequest {
    std::string dataset;
    std::vector<std::string> sources;  // as the user wrote them; "harris" when none
    MeasureSettings settings;
    // Sequences left out of the whole dataset before it is split into shards, by their name or
    // its last part; excludeLarge adds largeHpatchesSequences().
    std::vector<std::string> exclude;
    bool excludeLarge = false;
    long shardIndex = 0, shardCount = 1;  // sequence p is evaluated when p % shardCount == shardIndex
    int threads = 1;
    // Called after each (source, sequence) run, from any thread but never from two at once; may be empty.
    std::function<void()> unitDone;
    // Sees every measured pair (evaluateSequences); may be empty.
    PairObserver observe;
};

// One measured pair: positions into the evaluation's sources and sequences, and into the
// sequence's views.
struct DatasetRow {
    std::size_t source = 0, sequence = 0, view = 0;
    PairMeasures measures;
};

struct DatasetEvaluation {
    std::vector<FeatureSource> sources;
    std::size_t datasetSequences = 0;   // in the whole dataset, every shard
    std::vector<Sequence> sequences;    // this shard's, in the dataset's order
    std::vector<long> positions;        // each one's position in the whole dataset
    std::vector<std::string> problems;  // "skipped sequence NAME: problem", one per failed sequence
    std::vector<bool> failed;           // per sequence: failed under some source, so left out under all
    std::vector<DatasetRow> rows;       // by source, then sequence, then view
    MoreColumns moreColumns;            // those of a RANSAC threshold list; null without one
};

// The sources; false with the message evaluate prints for a bad one or one given twice.
bool readDatasetSources(const DatasetRequest& request, DatasetEvaluation& evaluation, std::string& problem);

// The dataset's sequences less the excluded ones, and the shard's share of them; false with
// findSequences' message when the dataset cannot be read, or "no sequence NAME in dataset DATASET"
// for a name --exclude gives that none has.
bool readDatasetSequences(const DatasetRequest& request, DatasetEvaluation& evaluation, std::string& problem);
// False with "no sequence in dataset DATASET" when the whole dataset has none (a shard may have none).
bool datasetHasSequences(const DatasetRequest& request, const DatasetEvaluation& evaluation, std::string& problem);

// Every sequence of the shard under every source, then the problems, the failed flags and the rows.
void evaluateDatasetPairs(const DatasetRequest& request, DatasetEvaluation& evaluation);

// The settings the outputs name: the request's, with the sources as read.
EvaluationSettings datasetSettings(const DatasetRequest& request, const DatasetEvaluation& evaluation);

// The rows as the CSV, the table and the JSON file write them.
std::vector<EvaluationRow> evaluationRows(const DatasetEvaluation& evaluation);

}  // namespace features
