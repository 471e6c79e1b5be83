// SVG elements with escaped attributes and fixed-precision numbers.
#include "pictures/svgWriter.h"

#include <cstdio>

namespace features {

namespace {

// Length of the UTF-8 sequence starting at position i, or 0 when it is not one.
size_t utf8SequenceLength(const std::string& text, size_t i) {
    // Unsigned, because shifting a negative char would carry its sign into the comparisons below.
    unsigned char lead = static_cast<unsigned char>(text[i]);
    // The lead byte's top bits give the length: 0xC3 >> 5 is 6, so two bytes. A stray continuation
    // byte such as 0x80 matches no pattern and gives 0.
    size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    // A sequence cut off by the end of the text is rejected before its missing bytes are read.
    if (length == 0 || i + length > text.size()) return 0;
    for (size_t k = 1; k < length; ++k)
        if ((static_cast<unsigned char>(text[i + k]) >> 6) != 0x2) return 0;
    return length;
}

}  // namespace

// Walks the text one sequence at a time: multi-byte sequences are copied whole, single bytes are
// escaped or replaced. For example, "a<" followed by a lone 0xC3 becomes "a&lt;?".
std::string escapeXml(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        char c = text[i];
        size_t length = utf8SequenceLength(text, i);
        if (length > 1) {
            out.append(text, i, length);
            i += length;
            continue;
        }
        // Only one byte is consumed even when the sequence is invalid, so decoding resumes at the
        // very next byte.
        ++i;
        // Tab is the one control character kept; a line break becomes '?' as well.
        if (length == 0 || (static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F)
            out += '?';
        else if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '"')
            out += "&quot;";
        else if (c == '\'')
            out += "&apos;";
        else
            out += c;
    }
    return out;
}

std::string svgNumber(double value) {
    char buffer[64];
    snprintf(buffer, sizeof buffer, "%.2f", value);
    return buffer;
}

SvgWriter::SvgWriter(double width, double height) : width_(width), height_(height) {}

// Attribute values and content are escaped here, so callers pass them raw; escaping earlier would
// do it twice. Element and attribute names go in as they are and must already be valid XML names.
// Null content closes the tag at once, while an empty string still gives an opening and a closing
// tag.
void SvgWriter::element(const std::string& name, const Attributes& attributes, const std::string* content) {
    body_ += "  <" + name;
    for (const auto& attribute : attributes)
        body_ += " " + attribute.first + "=\"" + escapeXml(attribute.second) + "\"";
    if (content == nullptr)
        body_ += "/>\n";
    else
        body_ += ">" + escapeXml(*content) + "</" + name + ">\n";
}

SvgWriter::Attributes SvgWriter::strokeAttributes(const SvgStroke& stroke) {
    Attributes attributes{{"stroke", stroke.color}, {"stroke-width", svgNumber(stroke.width)}};
    if (!stroke.dash.empty()) attributes.push_back({"stroke-dasharray", stroke.dash});
    return attributes;
}

void SvgWriter::rect(double x, double y, double width, double height, const std::string& fill,
                     const SvgStroke* stroke) {
    Attributes attributes{{"x", svgNumber(x)},
                          {"y", svgNumber(y)},
                          {"width", svgNumber(width)},
                          {"height", svgNumber(height)},
                          {"fill", fill}};
    // Without a stroke no stroke attributes are written, and SVG then draws the fill alone.
    if (stroke != nullptr)
        for (const auto& a : strokeAttributes(*stroke)) attributes.push_back(a);
    element("rect", attributes);
}

void SvgWriter::line(double x1, double y1, double x2, double y2, const SvgStroke& stroke) {
    Attributes attributes{{"x1", svgNumber(x1)}, {"y1", svgNumber(y1)}, {"x2", svgNumber(x2)}, {"y2", svgNumber(y2)}};
    for (const auto& a : strokeAttributes(stroke)) attributes.push_back(a);
    element("line", attributes);
}

void SvgWriter::polyline(const std::vector<std::pair<double, double>>& points, const SvgStroke& stroke) {
    std::string list;
    for (const auto& p : points) {
        // The separator goes before every point but the first, giving "70.00,440.00 470.00,40.00".
        if (!list.empty()) list += ' ';
        list += svgNumber(p.first) + "," + svgNumber(p.second);
    }
    // SVG fills a polyline black by default, which would cover the area under a curve.
    Attributes attributes{{"points", list}, {"fill", "none"}, {"stroke-linejoin", "round"}};
    for (const auto& a : strokeAttributes(stroke)) attributes.push_back(a);
    element("polyline", attributes);
}

void SvgWriter::text(double x, double y, const std::string& content, const SvgTextStyle& style) {
    Attributes attributes{{"x", svgNumber(x)},           {"y", svgNumber(y)},
                          {"font-family", "sans-serif"}, {"font-size", svgNumber(style.size)},
                          {"text-anchor", style.anchor}, {"fill", style.color}};
    // Rotating about (x, y) keeps the anchor point in place; without a centre SVG would turn the
    // text about the origin.
    if (style.rotation != 0.0)
        attributes.push_back(
            {"transform", "rotate(" + svgNumber(style.rotation) + " " + svgNumber(x) + " " + svgNumber(y) + ")"});
    element("text", attributes, &content);
}

// Wraps the collected elements without changing them, so more can be added and the document
// requested again. The viewBox repeats the size, making one coordinate unit one pixel at natural
// size.
std::string SvgWriter::finish() const {
    std::string w = svgNumber(width_), h = svgNumber(height_);
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
           w + "\" height=\"" + h + "\" viewBox=\"0 0 " + w + " " + h + "\">\n" + body_ + "</svg>\n";
}

}  // namespace features
