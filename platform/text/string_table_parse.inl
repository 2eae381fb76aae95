// Template body of ParseStringTableText. Texts are turned into Windows-1252 before escapes are decoded, so
// \xHH gives the byte HH itself.
#pragma once

#include <charconv>

#include "platform/text/cstring.h"

namespace platform::text {

template <typename Add>
bool ParseStringTableText(std::string_view text, Add add, std::string* error) {
  int lineNo = 0;
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    auto tab = line.find('\t');
    UINT id = 0;
    std::string_view num = line.substr(0, tab);
    auto [p, ec] = std::from_chars(num.data(), num.data() + num.size(), id);
    std::string value;
    if (tab == std::string_view::npos || ec != std::errc{} || p != num.data() + num.size() ||
        !UnescapeResourceText(Utf8ToCp1252(line.substr(tab + 1)), value)) {
      if (error) *error = "line " + std::to_string(lineNo) + ": expected NUMBER<TAB>TEXT";
      return false;
    }
    add(id, std::move(value));
  }
  return true;
}

}  // namespace platform::text
