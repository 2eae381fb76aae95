// The string table: every user-visible text by number, from resources/strings/*.txt.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/types.h"

namespace platform::text {

// The Windows-1252 text of string id, or null when there is none.
const std::string* FindString(UINT id);

// Parses one string-table file: "NUMBER<TAB>TEXT" per line, '#' comment lines, escapes \n \t \\ \xHH in TEXT;
// the file itself is UTF-8 and its texts are stored as Windows-1252. Calls add(id, text) per entry.
// Returns false and says which line is malformed in *error.
template <typename Add>
bool ParseStringTableText(std::string_view text, Add add, std::string* error);

// Checks every embedded string-table file: well formed, no number given twice. Returns false with the reason.
bool ValidateStringTables(std::string* error);

// Decodes the escapes of a resource text (shared with the raw-block parser).
bool UnescapeResourceText(std::string_view in, std::string& out);

// Splits a line of a text resource (menus, dialog templates) into words; '#' ends the line, a quoted word keeps
// its spaces and has its escapes decoded, and comes back with its opening quote so callers can tell it from a
// bare word. ok is false on an unterminated quote or a bad escape.
std::vector<std::string> SplitResourceWords(const std::string& line, bool& ok);

}  // namespace platform::text

#include "platform/text/string_table_parse.inl"
