#include "hushkit/plot/svg_picture.h"

#include <cmath>

#include "hushkit/common/number_format.h"

namespace hush {

namespace {

void AppendReplacement(std::string& out) { out += "\xEF\xBF\xBD"; }

// Length of the valid UTF-8 sequence at `s[i]`, or 0 when it is not one.
size_t Utf8Length(const std::string& s, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = byte(i);
  size_t length = 0;
  unsigned min = 0;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    min = 0x10000;
  } else {
    return 0;
  }
  if (i + length > s.size()) return 0;
  unsigned code = lead & (0xFFu >> (length + 1));
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    code = code << 6 | (byte(i + k) & 0x3Fu);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not UTF-8;
  // U+FFFE and U+FFFF are not XML characters.
  if (code < min || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF || code == 0xFFFE || code == 0xFFFF)
    return 0;
  return length;
}

}  // namespace

std::string SvgNumber(double value) {
  std::string text = FixedDecimal(value, 2);
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text == "-0" ? "0" : text;
}

std::string XmlText(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const size_t length = Utf8Length(text, i);
    if (length == 0) {
      AppendReplacement(out);
      ++i;
      continue;
    }
    if (length > 1) {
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

void SvgPicture::EndGroup() { body_ += "</g>\n"; }

std::string SvgPicture::Finish() const {
  const std::string w = std::to_string(width_), h = std::to_string(height_);
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" + w + "\" height=\"" + h +
         "\" viewBox=\"0 0 " + w + " " + h + "\">\n" + body_ + "</svg>\n";
}

}  // namespace hush
