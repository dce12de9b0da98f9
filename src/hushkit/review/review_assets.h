// The review page's markup, style and script, with @KEY@ slots for the data
// of one run (see review_page.cpp).
#pragma once

namespace hush {

extern const char* const kReviewPageTemplate;

}  // namespace hush
