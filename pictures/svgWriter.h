// Builds an SVG document element by element; every attribute value and text is escaped here.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace features {

struct SvgStroke {
    std::string color = "black";
    double width = 1.0;
    std::string dash;  // stroke-dasharray, none when empty
};

struct SvgTextStyle {
    double size = 12.0;
    std::string anchor = "start";  // start, middle or end
    std::string color = "black";
    double rotation = 0.0;  // degrees, about the text's anchor point
};

class SvgWriter {
public:
    SvgWriter(double width, double height);

    void rect(double x, double y, double width, double height, const std::string& fill,
              const SvgStroke* stroke = nullptr);
    void line(double x1, double y1, double x2, double y2, const SvgStroke& stroke);
    void polyline(const std::vector<std::pair<double, double>>& points, const SvgStroke& stroke);
    void text(double x, double y, const std::string& content, const SvgTextStyle& style);

    // The whole document, closed.
    std::string finish() const;

private:
    using Attributes = std::vector<std::pair<std::string, std::string>>;
    void element(const std::string& name, const Attributes& attributes, const std::string* content = nullptr);
    static Attributes strokeAttributes(const SvgStroke& stroke);

    std::string body_;
    double width_;
    double height_;
};

// Text made safe for XML: markup characters escaped; control characters and bytes that are not
// UTF-8 become '?'.
std::string escapeXml(const std::string& text);
// Coordinates with two decimals, so documents are the same on every machine.
std::string svgNumber(double value);

}  // namespace features
