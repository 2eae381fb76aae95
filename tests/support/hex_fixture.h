// Byte fixtures written as commented hex text: pairs of hex digits separated by blanks, '#' to the end of a line
// is a comment, and "quoted text" stands for its bytes. So a small file fixture can be read and reviewed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo::testing {

// Throws std::invalid_argument naming the line of a malformed token.
std::vector<std::uint8_t> HexBytes(std::string_view text);
std::vector<std::uint8_t> HexFixtureFile(const std::string& relative);

}  // namespace kelvo::testing
