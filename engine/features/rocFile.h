// The ROC file as roc and rocSIFT write it: the header line "Threshold<TAB>FP Rate<TAB>TP Rate",
// then one line of three numbers (threshold, false rate, true rate) per point; and the AUC file,
// one line with the area under that curve.
#pragma once

#include <string>
#include <vector>

#include "engine/features/rocCurve.h"

namespace features {

// False with a one-line reason (without the path) when the file cannot be opened, is larger than
// a ROC file can be (a pipe or device is read only that far), cannot be read to its end (a named
// pipe with no writer, or one silent for 3 seconds, is not waited for), lacks the header, is cut
// short (a last line without its line end), has a line that is not three numbers or a rate outside
// 0 to 1, or holds other than the kRocPointCount points roc writes. Rates that are not a number
// (roc's 0 / 0) are read as they are. Blank lines are skipped.
bool readRocFile(const std::string& path, std::vector<ROCPoint>& curve, std::string& problem);

// The texts of the two files.
std::string rocFileText(const std::vector<double>& thresholds, const std::vector<ROCPoint>& curve);
std::string aucFileText(const std::vector<ROCPoint>& curve);

// Both writers raise CError when the file cannot be written completely; the previous file is then
// kept as it was.
void saveRoc(const char* path, const std::vector<double>& thresholds, const std::vector<ROCPoint>& curve);
void saveAUC(const char* path, const std::vector<ROCPoint>& curve);

}  // namespace features
