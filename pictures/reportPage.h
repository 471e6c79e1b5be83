// The report folder's page: index.html, one table per source with the means the terminal table
// prints, the figures, and a section per sequence with its thumbnails, its numbers per source and
// its match pictures; for a pair list, the table of the pose summaries, the figure, and a section
// per pair with both pictures, its pose columns per source and its inlier pictures. Plain HTML and CSS with relative links, so the folder can be copied anywhere
// and read without a network or scripts.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "engine/evaluate/evaluationReport.h"

namespace features {

// A picture file of the report, by its name inside the folder.
struct ReportPicture {
    int width = 0, height = 0;
    std::string caption;
};

// A figure: an SVG file drawn from the rows.
struct ReportFigure {
    std::string file;
    std::string title;
    std::string svg;
};

struct ReportContents {
    std::string command;                       // how the report was made, shown at the top
    std::string settings;                      // the settings line the table ends with; may be empty
    std::string note;                          // a paragraph under it; may be empty
    std::vector<std::string> problems;         // sequences left out, one line each
    std::vector<EvaluationRow> rows;
    std::string csvFile;                       // the rows as a file of the folder; may be empty
    std::map<std::string, ReportPicture> pictures;  // thumbnails and match pictures present
};

// The line in the page's head that marks a folder as a report, so that only reports are replaced.
extern const char* const kReportGeneratorLine;

// The figures of the report, in page order. A new panel is one more entry here.
std::vector<ReportFigure> reportFigures(const std::vector<EvaluationRow>& rows);

// The file names of the pictures: sequence by its position in the dataset, source by its order
// among the sources (from 0), image and view by number.
std::string reportThumbnailFile(long sequenceIndex, int image);
std::string reportMatchFile(long sequenceIndex, std::size_t source, int view);
// A pair list's pair by its position among the list's good pairs: picture 0 or 1, and source.
std::string reportPairThumbnailFile(long pairIndex, int picture);
std::string reportPairMatchFile(long pairIndex, std::size_t source);
// The folder of the row's pictures, "seqQ" or "pairQ".
std::string reportPictureFolder(const EvaluationRow& row);

// index.html; pictures missing from `contents.pictures` are left out.
std::string reportPage(const ReportContents& contents, const std::vector<ReportFigure>& figures);

}  // namespace features
