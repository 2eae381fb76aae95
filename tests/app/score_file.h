// A small score written as a KVX file for the document tests.
#pragma once

#include <string>

namespace kelvo::testing {

// One score part of two staves, two pages of one system each, with the given title.
void WriteScoreFile(const std::string& path, const char* title);

}  // namespace kelvo::testing
