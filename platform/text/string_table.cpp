/*
 * Gathers the embedded string files into one table, built on first use and then shared by lookup
 * and validation. Problems met while building are kept as a message, so lookups still work on the
 * entries that were read. The escape decoder and word splitter beside it hold no state.
 */
#include "platform/text/string_table.h"

#include <cctype>
#include <map>

#include "platform/text/resource_table.h"

namespace platform::text {

namespace {

struct Table {
  std::map<UINT, std::string> strings;
  std::string error;
};

Table build() {
  Table t;
  for (const auto& f : resources::EmbeddedResourceFiles()) {
    if (std::string_view(f.kind) != "strings") continue;
    std::string_view text(reinterpret_cast<const char*>(f.data), f.size);
    std::string err;
    bool ok = ParseStringTableText(
        text,
        [&](UINT id, std::string s) {
          // emplace leaves an existing entry alone, so the first text given for a number stays,
          // and only the first error is recorded.
          if (!t.strings.emplace(id, std::move(s)).second && t.error.empty())
            t.error = std::string(f.name) + ": string " + std::to_string(id) + " is given twice";
        },
        &err);
    if (!ok && t.error.empty()) t.error = std::string(f.name) + ": " + err;
  }
  return t;
}

const Table& table() {
  static const Table t = build();
  return t;
}

}  // namespace

const std::string* FindString(UINT id) {
  const auto& s = table().strings;
  auto it = s.find(id);
  return it == s.end() ? nullptr : &it->second;
}

bool ValidateStringTables(std::string* error) {
  if (table().error.empty()) return true;
  if (error) *error = table().error;
  return false;
}

bool UnescapeResourceText(std::string_view in, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i >= in.size()) return false;
    switch (in[i]) {
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case '\\': out += '\\'; break;
      case '"': out += '"'; break;
      case '0': out += '\0'; break;
      case 'x': {
        // Both digits must be present: \x41 gives 4 * 16 + 1 = 65, 'A'. i then stops on the second
        // digit and the loop's own increment moves past it.
        if (i + 2 >= in.size()) return false;
        int hi = HexDigitValue(in[i + 1]), lo = HexDigitValue(in[i + 2]);
        if (hi < 0 || lo < 0) return false;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        break;
      }
      default: return false;
    }
  }
  return true;
}

std::vector<std::string> SplitResourceWords(const std::string& line, bool& ok) {
  std::vector<std::string> out;
  ok = true;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    // '#' ends the line only where a word would start; inside a bare word such as a#b it is kept.
    if (i >= line.size() || line[i] == '#') break;
    std::string w;
    if (line[i] == '"') {
      std::string raw;
      ++i;
      while (i < line.size() && line[i] != '"') {
        // The backslash is copied together with the character after it, so an escaped quote does
        // not end the word; decoding follows once the whole word is collected.
        if (line[i] == '\\' && i + 1 < line.size()) raw += line[i++];
        raw += line[i++];
      }
      if (i >= line.size()) ok = false;
      ++i;
      std::string un;
      if (!UnescapeResourceText(raw, un)) ok = false;
      w = "\"" + un;
    } else {
      while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) w += line[i++];
    }
    out.push_back(w);
  }
  return out;
}

}  // namespace platform::text
