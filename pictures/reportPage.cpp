// index.html of the report folder.
#include "pictures/reportPage.h"

#include <cstdio>
#include <map>
#include <set>
#include <utility>

#include "pictures/evaluationPlot.h"
#include "pictures/posePlot.h"

namespace features {

namespace {

// Builds the HTML page of an evaluation report as one string, along with its figures and the
// relative names of its picture files. The first row decides between two layouts, a section per
// sequence or a section per pair of a list; both draw on the same helpers for cells, images,
// figures and grouping rows by position. Pictures are not opened here: a section forms the
// expected file name, looks it up in the contents' map and skips it when absent. The code that
// stores pictures therefore has to use the same name functions and the same source order.
const char* const kStyle =
    "body{font-family:sans-serif;margin:1.5em auto;max-width:1100px;padding:0 1em;color:#222;line-height:1.4}\n"
    "h1{font-size:1.6em}h2{margin-top:1.8em;border-bottom:1px solid #ccc}h3{margin-top:1.4em}\n"
    "code{background:#f3f3f3;padding:0.1em 0.3em}\n"
    "table{border-collapse:collapse;font-size:0.85em;margin:0.5em 0}\n"
    "th,td{padding:0.2em 0.5em;border-bottom:1px solid #e4e4e4;text-align:right;white-space:nowrap}\n"
    "th:first-child,td:first-child{text-align:left}\n"
    "tr.total td{font-weight:bold;border-top:2px solid #999}\n"
    ".scroll{overflow-x:auto}\n"
    "figure{display:inline-block;margin:0.3em 0.6em 0.8em 0;vertical-align:top}\n"
    "figcaption{font-size:0.85em;color:#555;max-width:980px}\n"
    "img{max-width:100%;height:auto;border:1px solid #ddd}\n"
    "nav a{margin-right:0.8em}\n"
    ".note{background:#fff8e0;border-left:4px solid #e0b000;padding:0.5em 0.8em}\n";

// Works in one pass over the input, so the ampersands it adds are not escaped again: a<b & c
// becomes a&lt;b &amp; c. Both kinds of quotes are replaced as well, which lets the result stand
// inside an attribute. The bytes of UTF-8 characters beyond ASCII never equal these five and pass
// through unchanged.
std::string escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

// The buffer holds even the largest double: 309 digits before the point, a sign, the point and
// four decimals come to 315 characters. A format with many more decimals would be cut off by
// snprintf.
std::string fixed(double value, const char* format = "%.4f") {
    char text[400];
    snprintf(text, sizeof text, format, value);
    return text;
}

// Puts the text in as it is, because some callers pass markup such as a link or &deg;. Text that
// comes from the data has to go through escape before it gets here.
std::string cell(const std::string& text, const char* tag = "td") {
    return std::string("<") + tag + ">" + text + "</" + tag + ">";
}

// The section's id and every link to it are formed here, so they agree. The position is used
// rather than the name because a name may occur at more than one position.
std::string sequenceAnchor(long sequenceIndex) { return "seq-" + std::to_string(sequenceIndex); }

// The width and height let the browser reserve the space before a lazily loaded picture arrives,
// so the page does not jump while scrolling.
std::string image(const std::string& file, const ReportPicture& picture, const std::string& alt, bool lazy) {
    return "<img src=\"" + escape(file) + "\" width=\"" + std::to_string(picture.width) + "\" height=\"" +
           std::to_string(picture.height) + "\" alt=\"" + escape(alt) + "\"" + (lazy ? " loading=\"lazy\"" : "") + ">";
}

// The sources in row order, and the sequences by position with their names.
std::vector<std::string> sourcesOf(const std::vector<EvaluationRow>& rows) {
    // The set only answers whether a name is new; the vector keeps the order of first appearance.
    // That order matters beyond the headings, since a source's index here becomes its number in
    // the match picture file names.
    std::vector<std::string> sources;
    std::set<std::string> seen;
    for (const EvaluationRow& row : rows)
        if (seen.insert(row.features()).second) sources.push_back(row.features());
    return sources;
}

std::vector<std::pair<long, std::string>> sequencesOf(const std::vector<EvaluationRow>& rows) {
    // The set drops the repeats that come from several views and sources, and sorts by position as
    // a number, so position 10 follows 2.
    std::set<std::pair<long, std::string>> sequences;
    for (const EvaluationRow& row : rows) sequences.insert({row.sequenceIndex(), row.sequence()});
    return {sequences.begin(), sequences.end()};
}

// Each sequence name's first position, for the links of the summary tables.
std::map<std::string, long> firstPositions(const std::vector<std::pair<long, std::string>>& sequences) {
    std::map<std::string, long> first;
    // emplace leaves an existing key alone, and the sequences arrive sorted by position, so a name
    // found at positions 2 and 5 links to 2.
    for (const auto& sequence : sequences) first.emplace(sequence.second, sequence.first);
    return first;
}

// The rows of each sequence position, in row order: every section reads its own rows only.
using RowsBySequence = std::map<long, std::vector<const EvaluationRow*>>;
RowsBySequence rowsBySequence(const std::vector<EvaluationRow>& rows) {
    RowsBySequence bySequence;
    // The map holds pointers into the caller's vector, so that vector must outlive it and must not
    // grow meanwhile. Each position in the map has at least one row, which the sections rely on
    // when they call front().
    for (const EvaluationRow& row : rows) bySequence[row.sequenceIndex()].push_back(&row);
    return bySequence;
}

// The terminal table of one source as HTML, sequence names linking to their sections.
std::string summaryTable(const std::vector<EvaluationSummary>& summaries, const std::string& source,
                         const std::map<std::string, long>& positions) {
    // The heading cells and the cells of each row are written by separate loops, so a column added
    // to one has to be added to the other at the same place.
    std::string html = "<div class=\"scroll\"><table>\n<tr>" + cell("sequence", "th") + cell("pairs", "th");
    for (std::size_t c : summaryColumns()) html += cell(evaluationColumnTable()[c].summaryLabel, "th");
    for (int t = 0; t < kHomographyThresholds; ++t) html += cell(homographyAucLabel(t), "th");
    html += "</tr>\n";
    // Taken from the source's summary of the group "all" and printed under the table; it stays 0
    // if the source has no such summary.
    long emptyPairs = 0;
    for (const EvaluationSummary& s : summaries) {
        if (s.features != source) continue;
        std::string name = escape(s.name);
        // Only a summary of a single sequence has a section to link to. Those of other groups keep
        // plain text and get the bold total style below.
        if (s.group == "sequence") {
            const auto position = positions.find(s.name);
            if (position != positions.end())
                name = "<a href=\"#" + sequenceAnchor(position->second) + "\">" + name + "</a>";
        } else if (s.group == "all") {
            emptyPairs = s.emptyPairs;
        }
        html += s.group == "sequence" ? "<tr>" : "<tr class=\"total\">";
        html += cell(name) + cell(std::to_string(s.pairs));
        // mean takes the place within summaryColumns(), not the index into the column table that
        // the heading loop uses.
        for (std::size_t k = 0; k < summaryColumns().size(); ++k) html += cell(fixed(s.mean(k)));
        for (int t = 0; t < kHomographyThresholds; ++t) html += cell(fixed(s.homographyAuc(t)));
        html += "</tr>\n";
    }
    html += "</table></div>\n<p>Pairs without common features (m = 0): " + std::to_string(emptyPairs) + "</p>\n";
    return html;
}

// One sequence's rows under one source.
std::string pairTable(const std::vector<const EvaluationRow*>& rows, const std::string& source) {
    // The two arrays run in parallel, thirteen entries each: the name a value is looked up by and
    // the heading shown above it. The first five are counts and are printed without decimals
    // through the k < 5 test below, so a new count among them must move that limit.
    static const char* const columns[] = {"n1",     "n2",   "common1", "common2", "correspondences", "repeatability",
                                          "matching_score", "mma1", "mma3",    "mma5", "mma10", "auc", "mean_error"};
    static const char* const headings[] = {"n1",  "n2",   "common1", "common2", "corr.", "rep", "ms",
                                           "mma1", "mma3", "mma5",    "mma10",   "auc",   "error"};
    std::string html = "<div class=\"scroll\"><table>\n<tr>" + cell("view", "th");
    for (const char* heading : headings) html += cell(heading, "th");
    html += "</tr>\n";
    for (const EvaluationRow* row : rows) {
        if (row->features() != source) continue;
        html += "<tr>" + cell(std::to_string(row->view()));
        for (std::size_t k = 0; k < sizeof columns / sizeof columns[0]; ++k)
            html += cell(k < 5 ? fixed(row->value(columns[k]), "%.0f") : fixed(row->value(columns[k])));
        html += "</tr>\n";
    }
    return html + "</table></div>\n";
}

// Joins the thumbnails of the sequence with, for each source, its table and its match pictures.
// The index has to be the sequence's position, since both the anchor and the file names are made
// from it.
std::string sequenceSection(const ReportContents& contents, const std::vector<std::string>& sources, long index,
                            const std::string& name, const std::vector<const EvaluationRow*>& rows) {
    std::string html = "<section id=\"" + sequenceAnchor(index) + "\">\n<h3>" + escape(name) + "</h3>\n";
    // The views come from the first source alone, so that each is listed once, and they then serve
    // for every source's pictures. A view present only under another source still gets its table
    // row but no picture. sources is not empty here, because a section exists only for a position
    // found in the rows.
    std::vector<int> views;
    for (const EvaluationRow* row : rows)
        if (row->features() == sources.front()) views.push_back(row->view());
    // Image 1 is the one each view is matched against, and no row need name it as a view, so it is
    // put in front by hand.
    std::vector<int> images = {1};
    images.insert(images.end(), views.begin(), views.end());
    std::string thumbnails;
    for (int n : images) {
        const std::string file = reportThumbnailFile(index, n);
        const auto found = contents.pictures.find(file);
        if (found == contents.pictures.end()) continue;
        const std::string label = "image " + std::to_string(n);
        thumbnails += "<figure>" + image(file, found->second, label, true) + "<figcaption>" + label +
                      "</figcaption></figure>\n";
    }
    if (!thumbnails.empty()) html += "<div>\n" + thumbnails + "</div>\n";
    for (std::size_t s = 0; s < sources.size(); ++s) {
        html += "<h4>" + escape(sources[s]) + "</h4>\n" + pairTable(rows, sources[s]);
        for (int view : views) {
            const std::string file = reportMatchFile(index, s, view);
            const auto found = contents.pictures.find(file);
            if (found == contents.pictures.end()) continue;
            const std::string label = "image 1 and image " + std::to_string(view);
            html += "<figure>" + image(file, found->second, escape(sources[s]) + ", " + label, true) +
                    "<figcaption>" + escape(sources[s]) + ", " + label + ": " + escape(found->second.caption) +
                    "</figcaption></figure>\n";
        }
    }
    return html + "</section>\n";
}

// Same role as sequenceAnchor for a pair list: navigation links and section ids both come from
// here.
std::string pairAnchor(long pairIndex) { return "pair-" + std::to_string(pairIndex); }

// A pair list's table as the terminal prints it: a line per source.
std::string poseSummaryTable(const std::vector<EvaluationSummary>& summaries) {
    // Nothing is filtered here, unlike in summaryTable: each summary becomes one line, whatever
    // its group.
    std::string html = "<div class=\"scroll\"><table>\n<tr>" + cell("features", "th") + cell("pairs", "th");
    for (int t = 0; t < kPoseAucs; ++t) html += cell("auc" + std::to_string(kPoseAucDegrees[t]), "th");
    html += cell("maa10", "th") + cell("failed", "th") + cell("matched", "th");
    for (std::size_t c : poseSummaryColumns()) html += cell(poseColumnTable()[c].summaryLabel, "th");
    html += "</tr>\n";
    for (const EvaluationSummary& s : summaries) {
        html += "<tr>" + cell(escape(s.features)) + cell(std::to_string(s.pairs));
        for (int t = 0; t < kPoseAucs; ++t) html += cell(fixed(s.poseAuc(t)));
        // The mean number of matches is worked out here from the sum, with 0.0 in place of a
        // division by zero when a summary has no pairs.
        html += cell(fixed(s.poseMaa())) + cell(std::to_string(s.poseFailures())) +
                cell(fixed(s.pairs > 0 ? s.matchedSum / static_cast<double>(s.pairs) : 0.0, "%.1f"));
        for (std::size_t m = 0; m < poseSummaryColumns().size(); ++m) {
            // Two indices are in play: m is the place within poseSummaryColumns(), which poseMean
            // expects, and the entry found there is the index into the column table. Means of
            // counts get one decimal, such as 812.4, the others four.
            const EvaluationColumn& column = poseColumnTable()[poseSummaryColumns()[m]];
            html += cell(fixed(s.poseMean(m), column.kind == ColumnKind::count ? "%.1f" : "%.4f"));
        }
        html += "</tr>\n";
    }
    return html + "</table></div>\n";
}

// One pair's rows, a line per source, with the counts and the pose columns as the CSV holds them.
std::string posePairTable(const std::vector<const EvaluationRow*>& rows) {
    static const char* const counts[] = {"n1", "n2", "matched"};
    std::string html = "<div class=\"scroll\"><table>\n<tr>" + cell("features", "th");
    for (const char* name : counts) html += cell(name, "th");
    // The errors in degrees, the others under the table's labels.
    for (const EvaluationColumn& column : poseColumnTable()) {
        // A column without a summary label is headed by its name up to the first underscore and
        // the degree sign, so pose_error would read "pose (°)". A name without an underscore is
        // used whole, since substr accepts npos as a length.
        const std::string name = column.name;
        html += cell(column.summaryLabel ? column.summaryLabel : name.substr(0, name.find('_')) + " (&deg;)", "th");
    }
    html += "</tr>\n";
    // A row's fields begin with those of evaluationColumnTable(), and the pose fields follow. The
    // headings above come from poseColumnTable(), so the fields from here on must keep that
    // table's order.
    const std::size_t first = evaluationColumnTable().size();
    for (const EvaluationRow* row : rows) {
        html += "<tr>" + cell(escape(row->features()));
        // The stored text is shown rather than a reformatted number, so the digits match the
        // fields exactly.
        for (const char* name : counts) html += cell(escape(row->fields[evaluationColumnIndex(name)]));
        for (std::size_t k = first; k < row->fields.size(); ++k) html += cell(escape(row->fields[k]));
        html += "</tr>\n";
    }
    return html + "</table></div>\n";
}

std::string pairSection(const ReportContents& contents, const std::vector<std::string>& sources, long index,
                        const std::string& name, const std::vector<const EvaluationRow*>& rows) {
    // Splits at the first space: "a.jpg b.jpg" gives a.jpg and b.jpg, and anything after a second
    // space stays in the second part. Without a space, npos + 1 wraps to 0 and both parts are the
    // whole name.
    const std::string names[2] = {name.substr(0, name.find(' ')), name.substr(name.find(' ') + 1)};
    // For a pair list the view of a row is shown as the pair's line number; all rows of the pair
    // share the heading, so the first one supplies it.
    std::string html = "<section id=\"" + pairAnchor(index) + "\">\n<h3>" + escape(name) + " <small>(line " +
                       std::to_string(rows.front()->view()) + ")</small></h3>\n";
    std::string thumbnails;
    for (int n = 0; n < 2; ++n) {
        const std::string file = reportPairThumbnailFile(index, n);
        const auto found = contents.pictures.find(file);
        if (found == contents.pictures.end()) continue;
        thumbnails += "<figure>" + image(file, found->second, names[n], true) + "<figcaption>" + escape(names[n]) +
                      "</figcaption></figure>\n";
    }
    if (!thumbnails.empty()) html += "<div>\n" + thumbnails + "</div>\n";
    html += posePairTable(rows);
    // There is at most one picture per source here, as a pair has no further views; s must be the
    // index in row order that the file name was made with.
    for (std::size_t s = 0; s < sources.size(); ++s) {
        const std::string file = reportPairMatchFile(index, s);
        const auto found = contents.pictures.find(file);
        if (found == contents.pictures.end()) continue;
        html += "<figure>" + image(file, found->second, sources[s], true) + "<figcaption>" + escape(sources[s]) +
                ": " + escape(found->second.caption) + "</figcaption></figure>\n";
    }
    return html + "</section>\n";
}

// The page refers to each figure by its file name and does not embed the svg text, so that text
// has to be saved under the same name beside the page.
std::string figureSection(const std::vector<ReportFigure>& figures) {
    std::string html = "<h2 id=\"figures\">Figures</h2>\n";
    for (const ReportFigure& figure : figures)
        html += "<figure><img src=\"" + escape(figure.file) + "\" alt=\"" + escape(figure.title) + "\"><figcaption>" +
                escape(figure.title) + "</figcaption></figure>\n";
    return html;
}

// The page after the summary heading for a pair list: its table, the figure and the pairs in list
// order.
std::string pairListBody(const ReportContents& contents, const std::vector<ReportFigure>& figures,
                         const std::vector<EvaluationSummary>& summaries, const std::vector<std::string>& sources,
                         const std::vector<std::pair<long, std::string>>& pairs) {
    std::string html = poseSummaryTable(summaries);
    html +=
        "<p>auc<i>t</i>: area under the recall curve of the pose error (the larger of the rotation and translation "
        "angles) up to <i>t</i> degrees, over all pairs; maa10: the mean over 1 to 10 degrees of the share of pairs "
        "within; failed: pairs without a pose; matched: matches the pose is estimated from, inliers: the pose's "
        "inliers, ep<i>t</i>: share of the matches within <i>t</i> of the true epipolar geometry; means over "
        "pairs.</p>\n";
    html += figureSection(figures);
    html += "<h2 id=\"pairs\">Pairs</h2>\n<p>";
    for (const auto& pair : pairs)
        html += "<a href=\"#" + pairAnchor(pair.first) + "\">" + escape(pair.second) + "</a> ";
    html += "</p>\n";
    // Grouping the rows once spares each section a pass over all of them. The lookup with at()
    // finds every pair because the pair list was derived from the same rows.
    const RowsBySequence byPair = rowsBySequence(contents.rows);
    for (const auto& pair : pairs) html += pairSection(contents, sources, pair.first, pair.second, byPair.at(pair.first));
    return html + "</body>\n</html>\n";
}

}  // namespace

// A const at namespace scope would be local to this file; the extern declaration in the included
// header is what gives it external linkage.
const char* const kReportGeneratorLine = "<meta name=\"generator\" content=\"features evaluation report\">";

// The first row stands for all of them, so pose rows and homography rows must not be mixed. With
// no rows the second description is used. Both cases use the same file name, and only the title
// differs.
std::vector<ReportFigure> reportFigures(const std::vector<EvaluationRow>& rows) {
    if (!rows.empty() && rows.front().holdsPose())
        return {{"evaluation.svg",
                 "The share of pairs whose pose error is at most t, for t up to 20 degrees, and the area under the "
                 "recall curve of the pose error up to 5, 10 and 20 degrees (auc), over all pairs",
                 drawEvaluationPlot(rows)}};
    return {{"evaluation.svg",
             "Repeatability (solid) and matching score (dashed) against the view, mean matching accuracy and "
             "homography accuracy against the threshold, and the area under the recall curve of the corner error "
             "up to 1, 3, 5 and 10 pixels (hauc), over all pairs",
             drawEvaluationPlot(rows)}};
}

std::string reportThumbnailFile(long sequenceIndex, int image) {
    return "seq" + std::to_string(sequenceIndex) + "/image" + std::to_string(image) + ".jpg";
}

// Sources are counted from 0 in the code and from 1 in the name: position 3, source 0 and view 2
// give seq3/matches-source1-view2.jpg. The result serves as map key and as relative link, so it
// must match character for character.
std::string reportMatchFile(long sequenceIndex, std::size_t source, int view) {
    return "seq" + std::to_string(sequenceIndex) + "/matches-source" + std::to_string(source + 1) + "-view" +
           std::to_string(view) + ".jpg";
}

// The picture number is not shifted as the source number is: the first picture of pair 4 is
// pair4/image0.jpg.
std::string reportPairThumbnailFile(long pairIndex, int picture) {
    return "pair" + std::to_string(pairIndex) + "/image" + std::to_string(picture) + ".jpg";
}

std::string reportPairMatchFile(long pairIndex, std::size_t source) {
    return "pair" + std::to_string(pairIndex) + "/matches-source" + std::to_string(source + 1) + ".jpg";
}

// Must yield the same prefix as the four file name functions above, or the pictures would land in
// a folder the page does not look in.
std::string reportPictureFolder(const EvaluationRow& row) {
    return (row.holdsPose() ? "pair" : "seq") + std::to_string(row.sequenceIndex());
}

std::string reportPage(const ReportContents& contents, const std::vector<ReportFigure>& figures) {
    // The emptiness test has to come first, as front() on an empty vector is undefined. Without
    // rows the page takes the sequence layout and simply has no tables or sections.
    const bool pairList = !contents.rows.empty() && contents.rows.front().holdsPose();
    const std::vector<std::string> sources = sourcesOf(contents.rows);
    const std::vector<std::pair<long, std::string>> sequences = sequencesOf(contents.rows);
    std::string html =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
    html += kReportGeneratorLine;
    html +=
        "\n<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<title>Evaluation report</title>\n<style>\n";
    html += kStyle;
    html += "</style>\n</head>\n<body>\n<h1>Evaluation report</h1>\n";
    html += "<p><code>" + escape(contents.command) + "</code></p>\n";
    if (!contents.settings.empty()) html += "<p><code>" + escape(contents.settings) + "</code></p>\n";
    if (!contents.note.empty()) html += "<p class=\"note\">" + escape(contents.note) + "</p>\n";
    if (!contents.problems.empty()) {
        html += "<p class=\"note\">Left out under every source:</p>\n<ul>\n";
        for (const std::string& problem : contents.problems) html += "<li>" + escape(problem) + "</li>\n";
        html += "</ul>\n";
    }
    // The targets must match the ids written further down; pairs and sequences are alternatives,
    // since only one of these headings ends up on the page.
    html += std::string("<nav><a href=\"#summary\">Summary</a><a href=\"#figures\">Figures</a>") +
            (pairList ? "<a href=\"#pairs\">Pairs</a>" : "<a href=\"#sequences\">Sequences</a>");
    if (!contents.csvFile.empty())
        html += "<a href=\"" + escape(contents.csvFile) + "\">All rows (" + escape(contents.csvFile) + ")</a>";
    html += "</nav>\n";

    html += "<h2 id=\"summary\">Summary</h2>\n";
    const std::vector<EvaluationSummary> summaries = summariseEvaluation(contents.rows);
    // pairListBody closes the body and the document itself, so nothing may be appended after it.
    if (pairList) return html + pairListBody(contents, figures, summaries, sources, sequences);
    const std::map<std::string, long> positions = firstPositions(sequences);
    for (const std::string& source : sources)
        html += "<h3>" + escape(source) + "</h3>\n" + summaryTable(summaries, source, positions);
    html +=
        "<p>rep: repeatability, ms: matching score, mma<i>t</i>: mean matching accuracy within <i>t</i> pixels, "
        "auc: area under the ROC curve, error: mean match error in pixels, h<i>t</i>: homography accuracy, the "
        "estimate's corners within <i>t</i> pixels, d<i>t</i>: the same for the least-squares fit through all "
        "the estimate's matches; means over pairs; hauc<i>t</i>: area under the recall curve of the estimate's "
        "corner error up to <i>t</i> pixels, over all pairs.</p>\n";

    html += figureSection(figures);

    html += "<h2 id=\"sequences\">Sequences</h2>\n<p>";
    for (const auto& sequence : sequences)
        html += "<a href=\"#" + sequenceAnchor(sequence.first) + "\">" + escape(sequence.second) + "</a> ";
    html += "</p>\n";
    const RowsBySequence bySequence = rowsBySequence(contents.rows);
    for (const auto& sequence : sequences)
        html += sequenceSection(contents, sources, sequence.first, sequence.second, bySequence.at(sequence.first));
    return html + "</body>\n</html>\n";
}

}  // namespace features
