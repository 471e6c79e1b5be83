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
#include "engine/evaluate/pairEvaluation.h"
#include "engine/evaluate/pairList.h"
#include "engine/evaluate/sequenceEvaluation.h"

namespace features {

struct DatasetRequest {
    std::string dataset;
    std::vector<std::string> sources;  // as the user wrote them; "harris" when none
    // A pair list to evaluate instead of the dataset's sequences, its pictures' paths relative to
    // the dataset; empty for sequences.
    std::string pairs;
    MeasureSettings settings;
    // Sequences left out of the whole dataset before it is split into shards, by their name or
    // its last part; excludeLarge adds largeHpatchesSequences().
    std::vector<std::string> exclude;
    bool excludeLarge = false;
    long shardIndex = 0, shardCount = 1;  // sequence (pair) p is evaluated when p % shardCount == shardIndex
    int threads = 1;
    // Called after each (source, sequence) run, from any thread but never from two at once; may be empty.
    std::function<void()> unitDone;
    // Sees every measured pair of sequences (evaluateSequences), or of a pair list
    // (evaluateScenePairs); either may be empty.
    PairObserver observe;
    ScenePairObserver observePoses;
};

// One measured pair: positions into the evaluation's sources and sequences, and into the
// sequence's views; for a pair list, into its pairs (view 0).
struct DatasetRow {
    std::size_t source = 0, sequence = 0, view = 0;
    PairMeasures measures;
};

struct DatasetEvaluation {
    std::vector<FeatureSource> sources;
    std::size_t datasetSequences = 0;   // in the whole dataset, every shard
    std::vector<Sequence> sequences;    // this shard's, in the dataset's order
    // A pair list's evaluation: its pairs in this shard, in the list's order, and the lines it
    // refused, "skipped pair LINE: problem"; datasetSequences and positions then count pairs.
    bool pairList = false;
    std::vector<ScenePair> pairs;
    std::vector<std::string> listProblems;
    std::vector<long> positions;        // each one's position in the whole dataset
    // "skipped sequence NAME: problem", one per failed sequence, or the pair list's refused lines
    // and then "skipped pair LINE: problem" for each failed pair
    std::vector<std::string> problems;
    std::vector<bool> failed;           // per sequence (pair): failed under some source, so left out under all
    std::vector<DatasetRow> rows;       // by source, then sequence, then view
    MoreColumns moreColumns;            // those of a RANSAC threshold list; null without one
};

// The sources; false with the message evaluate prints for a bad one or one given twice. A pair
// list's sources take its placeholders.
bool readDatasetSources(const DatasetRequest& request, DatasetEvaluation& evaluation, std::string& problem);

// The dataset's sequences less the excluded ones, and the shard's share of them; false with
// findSequences' message when the dataset cannot be read, or "no sequence NAME in dataset DATASET"
// for a name --exclude gives that none has. With a pair list, its pairs and their shard's share;
// false when the dataset is not a folder or the list cannot be read.
bool readDatasetSequences(const DatasetRequest& request, DatasetEvaluation& evaluation, std::string& problem);
// False with "no sequence in dataset DATASET" when the whole dataset has none (a shard may have
// none), or "no pair in pair list PAIRS" when the list has no line but blank lines and comments.
bool datasetHasSequences(const DatasetRequest& request, const DatasetEvaluation& evaluation, std::string& problem);

// Every sequence (pair) of the shard under every source, then the problems, the failed flags and the rows.
void evaluateDatasetPairs(const DatasetRequest& request, DatasetEvaluation& evaluation);

// The settings the outputs name: the request's, with the sources as read.
EvaluationSettings datasetSettings(const DatasetRequest& request, const DatasetEvaluation& evaluation);

// The units evaluateDatasetPairs reports done: sources times sequences, or times groups of pairs.
std::size_t datasetUnits(const DatasetEvaluation& evaluation);

// Every file the evaluation reads: pictures, homographies, the pair list and the files the
// sources name.
std::vector<std::string> datasetInputs(const DatasetRequest& request, const DatasetEvaluation& evaluation);

// Where a measured pair stands, as every output names it: its source, its sequence ("NAME0 NAME1"
// for a pair list's pair), the sequence's position in the whole dataset, and its view (a pair
// list's pair: its line).
struct RowPlace {
    const std::string& source;
    std::string sequence;
    long sequenceIndex;
    int view;
};
RowPlace rowPlace(const DatasetEvaluation& evaluation, const DatasetRow& row);

// The rows as the CSV, the table and the JSON file write them, with a pair list's pose columns
// after the table's.
std::vector<EvaluationRow> evaluationRows(const DatasetEvaluation& evaluation);

}  // namespace features
