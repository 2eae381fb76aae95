/*
 * Turns commented hex text into the bytes a test feeds to the code it checks. A single pass
 * handles comments, quoted text, digit pairs and separators, counting lines so that an error can
 * name its place.
 */
#include "tests/support/hex_fixture.h"

#include <stdexcept>

#include "platform/text/cstring.h"
#include "tests/support/test_env.h"

namespace kelvo::testing {

namespace {
constexpr auto hexDigit = platform::text::HexDigitValue;
}  // namespace

std::vector<std::uint8_t> HexBytes(std::string_view text) {
  std::vector<std::uint8_t> out;
  int line = 1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\n') {
      ++line;
    } else if (c == '#') {
      while (i + 1 < text.size() && text[i + 1] != '\n') ++i;
    } else if (c == '"') {
      std::size_t end = text.find('"', i + 1);
      if (end == std::string_view::npos) throw std::invalid_argument("unterminated text on line " + std::to_string(line));
      for (std::size_t k = i + 1; k < end; ++k) out.push_back(static_cast<std::uint8_t>(text[k]));
      // Stops on the closing quote; the loop's own increment steps past it.
      i = end;
    } else if (hexDigit(c) >= 0) {
      // Both digits must be adjacent: "41" gives 4 * 16 + 1 = 65, while "4 1" throws.
      if (i + 1 >= text.size() || hexDigit(text[i + 1]) < 0)
        throw std::invalid_argument("odd hex digit on line " + std::to_string(line));
      out.push_back(static_cast<std::uint8_t>(hexDigit(c) * 16 + hexDigit(text[i + 1])));
      ++i;
    } else if (c != ' ' && c != '\t' && c != '\r' && c != ',') {
      throw std::invalid_argument(std::string("unexpected '") + c + "' on line " + std::to_string(line));
    }
  }
  return out;
}

std::vector<std::uint8_t> HexFixtureFile(const std::string& relative) {
  return HexBytes(ReadFileBytes(FixturePath(relative)));
}

}  // namespace kelvo::testing
