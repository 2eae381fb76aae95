// Scores of many pages for the score view's strip tests: every page has its own format and a number of systems
// of one stave each, so that pages of one size still look different.
#pragma once

#include <string>
#include <vector>

namespace kelvo::testing {

struct StripPage {
  int width = 2550;
  int height = 3300;
  int systems = 1;
};

// Writes a score of the given score parts (each a list of pages) as a KVX file.
void WriteStripScore(const std::string& path, const std::vector<std::vector<StripPage>>& parts);

}  // namespace kelvo::testing
