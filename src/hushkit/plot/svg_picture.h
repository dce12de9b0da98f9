// Writes SVG documents: a few shape and text elements with their attributes,
// numbers in fixed decimals whatever the locale, and text made safe for XML.
// No scripts, no external references.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace hush {

// Attribute name and value, the value as it is to appear (escaped on output).
using SvgAttributes = std::vector<std::pair<std::string, std::string>>;

// A coordinate or length with at most two decimals (trailing zeros dropped).
std::string SvgNumber(double value);

// `text` made safe as XML character data or attribute value: markup
// characters escaped, invalid UTF-8 and control characters replaced by
// U+FFFD, so any file name can appear in a picture.
std::string XmlText(const std::string& text);

class SvgPicture {
 public:
  SvgPicture(int width, int height);

  void Rect(double x, double y, double width, double height, const SvgAttributes& attributes);
  void Line(double x1, double y1, double x2, double y2, const SvgAttributes& attributes);
  // A path with the given path data (built with SvgNumber).
  void Path(const std::string& data, const SvgAttributes& attributes);
  void Text(double x, double y, const std::string& text, const SvgAttributes& attributes);
  // Everything until the matching EndGroup shares these attributes.
  void BeginGroup(const SvgAttributes& attributes);
  void EndGroup();

  // The whole document, XML declaration first.
  std::string Finish() const;

 private:
  void Element(const std::string& name, const SvgAttributes& attributes, const std::string* content);

  int width_;         ///< picture width, px
  int height_;        ///< picture height, px
  std::string body_;  ///< the elements so far
};

}  // namespace hush
