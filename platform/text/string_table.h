// The string table: every user-visible text by number, from resources/strings/*.txt.
#pragma once

#include <string>
#include <string_view>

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

}  // namespace platform::text

#include "platform/text/string_table_parse.inl"
