/*
 * Finds embedded files by kind and name, parses the text form of raw blocks into bytes, and hands
 * those bytes out. A block number is looked up as its decimal name. The first successful lookup
 * parses the file and keeps the result in a cache for later ones. CResourceBlob borrows a pointer
 * into that cache and can also copy the block into a caller's buffer.
 */
#include "platform/text/resource_table.h"

#include <charconv>
#include <cstring>
#include <map>
#include <string>

#include "platform/text/string_table.h"

namespace platform::resources {

const EmbeddedFile* FindEmbeddedFile(std::string_view kind, std::string_view name) {
  for (const auto& f : EmbeddedResourceFiles())
    if (kind == f.kind && name == f.name) return &f;
  return nullptr;
}

namespace {

bool parseInt(std::string_view tok, long long& v) {
  bool neg = !tok.empty() && tok.front() == '-';
  if (neg) tok.remove_prefix(1);
  int base = 10;
  // from_chars takes no 0x prefix, so it is cut off after the sign: "-0x10" gives -16. A bare "0x"
  // stays decimal and fails the whole-token check below.
  if (tok.size() > 2 && tok[0] == '0' && (tok[1] == 'x' || tok[1] == 'X')) {
    tok.remove_prefix(2);
    base = 16;
  }
  unsigned long long u = 0;
  auto [p, ec] = std::from_chars(tok.data(), tok.data() + tok.size(), u, base);
  if (tok.empty() || ec != std::errc{} || p != tok.data() + tok.size()) return false;
  v = neg ? -static_cast<long long>(u) : static_cast<long long>(u);
  return true;
}

// Cuts the next word off the front of line; an empty result means the line is used up. A quoted
// word keeps its quotes so the caller can check them.
std::string_view nextToken(std::string_view& line) {
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  if (line.empty()) return {};
  if (line.front() == '"') {
    // Quoted text up to the closing quote that is not escaped.
    std::size_t i = 1;
    while (i < line.size() && line[i] != '"') i += line[i] == '\\' ? 2 : 1;
    // Skipping two characters at a trailing backslash can leave i past the end, so the length is
    // limited to the line.
    std::size_t end = i < line.size() ? i + 1 : line.size();
    auto tok = line.substr(0, end);
    line.remove_prefix(end);
    return tok;
  }
  std::size_t i = 0;
  while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
  auto tok = line.substr(0, i);
  line.remove_prefix(i);
  return tok;
}

}  // namespace

bool ParseRawBlockText(std::string_view text, std::vector<BYTE>& out, std::string* error) {
  out.clear();
  int lineNo = 0;
  auto fail = [&](const char* why) {
    if (error) *error = "line " + std::to_string(lineNo) + ": " + why;
    return false;
  };
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    ++lineNo;
    // A line containing a quote keeps its '#', which may belong to the text.
    if (auto hash = line.find('#'); hash != std::string_view::npos && line.find('"') == std::string_view::npos)
      line = line.substr(0, hash);
    std::string_view type = nextToken(line);
    if (type.empty()) continue;
    int width = 0;
    if (type == "u8" || type == "i8") width = 1;
    else if (type == "u16" || type == "i16") width = 2;
    else if (type == "u32" || type == "i32") width = 4;
    if (width) {
      for (auto tok = nextToken(line); !tok.empty(); tok = nextToken(line)) {
        long long v;
        if (!parseInt(tok, v)) return fail("not a number");
        // For i8 the range is -128 to 127, for u16 0 to 65535.
        long long lo = type[0] == 'i' ? -(1LL << (8 * width - 1)) : 0;
        long long hi = type[0] == 'i' ? (1LL << (8 * width - 1)) - 1 : (1LL << (8 * width)) - 1;
        if (v < lo || v > hi) return fail("value out of range");
        // Lowest byte first: u16 0x1234 appends 34 12, and i16 -2 appends FE FF.
        for (int k = 0; k < width; ++k) out.push_back(static_cast<BYTE>((static_cast<unsigned long long>(v) >> (8 * k)) & 0xff));
      }
    } else if (type == "zero" || type == "str") {
      long long n;
      if (!parseInt(nextToken(line), n) || n < 0 || n > 1 << 20) return fail("expected a byte count");
      std::string s;
      if (type == "str") {
        auto tok = nextToken(line);
        if (tok.size() < 2 || tok.front() != '"' || tok.back() != '"') return fail("expected quoted text");
        // Conversion comes before unescaping, so a byte written as \xHH is stored as given and the
        // length check counts decoded bytes.
        if (!text::UnescapeResourceText(text::Utf8ToCp1252(tok.substr(1, tok.size() - 2)), s)) return fail("bad escape");
        if (static_cast<long long>(s.size()) > n) return fail("text longer than its field");
      }
      std::size_t at = out.size();
      out.resize(at + static_cast<std::size_t>(n), 0);
      // The resize has already zeroed the field, so str 4 "ab" gives 61 62 00 00; text of exactly
      // n bytes gets no terminator.
      std::memcpy(out.data() + at, s.data(), s.size());
    } else {
      return fail("unknown type word");
    }
    if (!nextToken(line).empty()) return fail("trailing text");
  }
  return true;
}

const std::vector<BYTE>* FindRawBlock(std::string_view name) {
  static std::map<std::string, std::vector<BYTE>, std::less<>> cache;
  if (auto it = cache.find(name); it != cache.end()) return &it->second;
  const EmbeddedFile* f = FindEmbeddedFile("rcdata", name);
  if (!f) return nullptr;
  std::vector<BYTE> bytes;
  if (!ParseRawBlockText(std::string_view(reinterpret_cast<const char*>(f->data), f->size), bytes, nullptr))
    return nullptr;
  // Map nodes stay in place when others are added, so pointers handed out earlier remain valid.
  return &cache.emplace(std::string(name), std::move(bytes)).first->second;
}

const std::vector<BYTE>* FindRawBlock(UINT id) { return FindRawBlock(std::to_string(id)); }

}  // namespace platform::resources

// The destination is zeroed even when there is no block. The result is the full block size, not
// the amount copied: a 10-byte block with len 4 copies 4 bytes and returns 10.
DWORD CResourceBlob::LoadBlock(const std::vector<BYTE>* block, void* dst, DWORD len) {
  Free();
  if (dst) std::memset(dst, 0, len);
  if (!block) return 0;
  m_pData = block->data();
  m_dwSize = static_cast<DWORD>(block->size());
  if (dst) std::memcpy(dst, m_pData, len < m_dwSize ? len : m_dwSize);
  return m_dwSize;
}

DWORD CResourceBlob::Load(UINT id, void* dst, DWORD len) {
  return LoadBlock(platform::resources::FindRawBlock(id), dst, len);
}

DWORD CResourceBlob::Load(std::string_view name, void* dst, DWORD len) {
  return LoadBlock(platform::resources::FindRawBlock(name), dst, len);
}
