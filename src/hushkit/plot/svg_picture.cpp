/*
 * Builds an SVG document by appending markup to one string, in call order, so later shapes paint
 * over earlier ones. The shape and text calls put their geometry first, add the caller's
 * attributes and pass the list to one writer, which escapes values and content. Groups write their
 * tags straight to the same string. The closing call only wraps what has gathered in the XML
 * declaration and root element, leaving it unchanged.
 */
#include "hushkit/plot/svg_picture.h"

#include <cmath>

#include "hushkit/common/reports/number_format.h"
#include "hushkit/common/reports/utf8.h"

namespace hush {

namespace {

void AppendReplacement(std::string& out) { out += "\xEF\xBF\xBD"; }

}  // namespace

std::string SvgNumber(double value) {
  // Two fixed decimals guarantee a point, so stripping zeros stops there and whole-number zeros
  // survive: 100.00 becomes "100." and then "100", 12.50 becomes "12.5".
  std::string text = FixedDecimal(value, 2);
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  // A tiny negative such as -0.001 rounds to "-0.00" and is stripped to "-0".
  return text == "-0" ? "0" : text;
}

std::string XmlText(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    size_t length = Utf8SequenceLength(text, i);
    // U+FFFE and U+FFFF are not XML characters.
    if (length == 3) {
      const unsigned code = Utf8CodePoint(text, i, length);
      // Zero length sends these well-formed but forbidden characters down the same path as invalid
      // bytes.
      if (code == 0xFFFE || code == 0xFFFF) length = 0;
    }
    if (length == 0) {
      AppendReplacement(out);
      // Skips a single byte, so a broken sequence cannot swallow a valid character right after it.
      ++i;
      continue;
    }
    if (length > 1) {
      // Multi-byte sequences are copied whole, since no markup character lies outside ASCII.
      out.append(text, i, length);
      i += length;
      continue;
    }
    const char c = text[i++];
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default:
        // XML 1.0 allows no control characters but tab, line feed and return.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') {
          AppendReplacement(out);
        } else {
          out += c;
        }
    }
  }
  return out;
}

SvgPicture::SvgPicture(int width, int height) : width_(width), height_(height) {}

// A null `content` gives a self-closing element, an empty string an open and close pair. Element
// and attribute names are written unescaped, so they must already be valid XML names.
void SvgPicture::Element(const std::string& name, const SvgAttributes& attributes, const std::string* content) {
  body_ += "<" + name;
  for (const auto& [key, value] : attributes) body_ += " " + key + "=\"" + XmlText(value) + "\"";
  if (content == nullptr) {
    body_ += "/>\n";
  } else {
    body_ += ">" + XmlText(*content) + "</" + name + ">\n";
  }
}

void SvgPicture::Rect(double x, double y, double width, double height, const SvgAttributes& attributes) {
  SvgAttributes all = {{"x", SvgNumber(x)}, {"y", SvgNumber(y)}, {"width", SvgNumber(width)},
                       {"height", SvgNumber(height)}};
  // Nothing merges duplicates: a caller repeating x, y, width or height would write the attribute
  // twice, which XML forbids.
  all.insert(all.end(), attributes.begin(), attributes.end());
  Element("rect", all, nullptr);
}

void SvgPicture::Line(double x1, double y1, double x2, double y2, const SvgAttributes& attributes) {
  SvgAttributes all = {{"x1", SvgNumber(x1)}, {"y1", SvgNumber(y1)}, {"x2", SvgNumber(x2)}, {"y2", SvgNumber(y2)}};
  all.insert(all.end(), attributes.begin(), attributes.end());
  Element("line", all, nullptr);
}

void SvgPicture::Path(const std::string& data, const SvgAttributes& attributes) {
  SvgAttributes all = {{"d", data}};
  all.insert(all.end(), attributes.begin(), attributes.end());
  Element("path", all, nullptr);
}

void SvgPicture::Text(double x, double y, const std::string& text, const SvgAttributes& attributes) {
  SvgAttributes all = {{"x", SvgNumber(x)}, {"y", SvgNumber(y)}};
  all.insert(all.end(), attributes.begin(), attributes.end());
  Element("text", all, &text);
}

void SvgPicture::BeginGroup(const SvgAttributes& attributes) {
  body_ += "<g";
  for (const auto& [key, value] : attributes) body_ += " " + key + "=\"" + XmlText(value) + "\"";
  body_ += ">\n";
}

// No depth is kept, so callers must pair this with BeginGroup before Finish.
void SvgPicture::EndGroup() { body_ += "</g>\n"; }

std::string SvgPicture::Finish() const {
  // The viewBox equals the pixel size, so one user unit is one px at the picture's natural size.
  const std::string w = std::to_string(width_), h = std::to_string(height_);
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" + w + "\" height=\"" + h +
         "\" viewBox=\"0 0 " + w + " " + h + "\">\n" + body_ + "</svg>\n";
}

}  // namespace hush
