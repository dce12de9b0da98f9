// The sample search every scan uses: the best this processor runs, unless
// HUSH_SAMPLE_SEARCH pins another.
#include <cstdlib>
#include <cstring>

#include "engine/sample_search.h"

namespace hush {

namespace {

// Every name a build knows, whether or not this processor runs it.
const char* const kSampleSearchNames[] = {"scalar", "sse2", "avx2"};

}  // namespace

SampleSearchChoice ChooseSampleSearch(const char* value) {
  if (value == nullptr || *value == '\0' || std::strcmp(value, "auto") == 0) return {&BestSampleSearch(), ""};
  const std::vector<const SampleSearch*> available = AvailableSampleSearches();
  std::string runs;
  for (const SampleSearch* search : available) {
    if (std::strcmp(search->name, value) == 0) return {search, ""};
    runs += (runs.empty() ? "" : ", ") + std::string(search->name);
  }
  for (const char* name : kSampleSearchNames) {
    if (std::strcmp(name, value) == 0) return {&BestSampleSearch(), "this processor cannot run it; it runs " + runs};
  }
  return {&BestSampleSearch(), "no such sample search; the choices are scalar, sse2, avx2 and auto"};
}

const SampleSearchChoice& ChosenSampleSearch() {
  static const SampleSearchChoice choice = ChooseSampleSearch(std::getenv(kSampleSearchVariable));
  return choice;
}

}  // namespace hush
