#include "hushfind/command_line.h"

namespace hush {

const char kUsageLine[] = "hushfind -t(TOLERANCE) -s(MIN SAMPLES PER GAP) (*.wav)";

namespace {

struct Option {
  char letter = '\0';         ///< the character after '-'; '\0' for a lone "-"
  const char* value = "";     ///< the text after the letter
};

bool IsOption(const char* argument) { return argument[0] == '-'; }

Option ReadOption(const char* argument) {
  Option option;
  option.letter = argument[1];
  if (option.letter != '\0') option.value = argument + 2;
  return option;
}

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

int32_t ParseDecimal(const char* text) {
  while (IsSpace(*text)) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  uint32_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) value = value * 10u + static_cast<uint32_t>(*text - '0');
  if (negative) value = 0u - value;
  // Two's complement reinterpretation, the wrap the tool has always had.
  return static_cast<int32_t>(value);
}

CommandLine ParseCommandLine(int argc, const char* const* argv) {
  CommandLine line;
  if (argc < 2) {
    line.printUsage = true;
    return line;
  }
  const char* first = argv[1];
  if (!IsOption(first)) {
    line.pattern = first;
    line.run = true;
    return line;
  }
  const Option firstOption = ReadOption(first);
  line.printUsage = firstOption.letter == 'h';

  Option secondOption;
  int patternIndex = 2;
  if (argc > 2 && IsOption(argv[2])) {
    secondOption = ReadOption(argv[2]);
    patternIndex = 3;
  }
  if (argc <= patternIndex) {
    // Options without a pattern: nothing to search.
    line.printUsage = true;
    return line;
  }
  line.pattern = argv[patternIndex];
  line.run = true;

  // This order decides which of two options with the same letter wins.
  if (firstOption.letter == 't') line.tolerance = ParseDecimal(firstOption.value);
  if (secondOption.letter == 's') line.minSamples = ParseDecimal(secondOption.value);
  if (firstOption.letter == 's') line.minSamples = ParseDecimal(firstOption.value);
  if (secondOption.letter == 't') line.tolerance = ParseDecimal(secondOption.value);
  return line;
}

}  // namespace hush
