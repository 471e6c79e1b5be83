// The --report folder of evaluate and mergeEvaluations: checked before any work, filled while
// evaluate measures (thumbnails and match pictures need the features of the moment), and put in
// place whole once the page is written.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine/evaluate/datasetLayout.h"
#include "engine/evaluate/pairEvaluation.h"
#include "engine/evaluate/sequenceEvaluation.h"
#include "pictures/reportPage.h"
#include "pictures/rgbImage.h"
#include "support/outputFolder.h"

namespace features {

// The command line as the page shows it.
std::string commandLineText(int argc, char** argv);

class ReportOutput {
public:
    explicit ReportOutput(const std::string& path) : folder_(path) {}

    // Refuses, with one line, a target that exists and is not a folder, a folder that holds one of
    // `inputs` (or is one), a folder that is neither empty nor an earlier report (one that holds
    // only the files its list names), and an earlier report this process may not remove whole;
    // then makes the temporary folder.
    bool open(const std::vector<std::string>& inputs);

    // Draws the thumbnails (from the first source) and the match picture of every measured pair;
    // `positions` gives each sequence's position in the dataset, which names its pictures.
    PairObserver pictureMaker(const std::vector<Sequence>& sequences, const std::vector<long>& positions,
                              const MeasureSettings& settings);
    // The same for a pair list's pairs: both pictures' thumbnails (from the first source) and the
    // pose's inlier picture of every measured pair.
    ScenePairObserver posePictureMaker(const std::vector<ScenePair>& pairs, const std::vector<long>& positions,
                                       const MeasureSettings& settings);

    // Writes the figures, the CSV text (as contents.csvFile, when named), the page and the list of
    // the folder's files into the temporary folder; prints one line and returns false on failure.
    bool write(ReportContents contents, const std::string& csv);
    // Puts the folder in place; prints one line and returns false on failure.
    bool publish();

private:
    void savePicture(const std::string& file, const RgbImage& picture, const std::string& caption);

    OutputFolder folder_;
    std::mutex mutex_;
    std::map<std::string, ReportPicture> pictures_;
    std::string failure_;  // the line about the first picture that could not be written
};

}  // namespace features
