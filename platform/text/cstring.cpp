/*
 * Implements searching, cutting, editing and formatting over one std::string of bytes, plus
 * template filling and conversion between Windows-1252 and UTF-8. Cutting clamps out-of-range
 * positions and counts, while a search that finds nothing answers -1. A null text argument counts
 * as empty, except that Find answers -1 for it. The Format overloads and AppendFormat gather their
 * arguments for FormatV; text named by number comes through LoadString, which leaves an empty
 * string for an unknown number, so the formatted result is then empty too. Case changes touch
 * ASCII letters only.
 */
#include "platform/text/cstring.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/text/string_table.h"

namespace {

// Spelled out instead of calling std::isspace, which depends on the locale and is undefined for
// negative char values, as bytes from 0x80 up can be.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The result may equal n, the position just past the last byte, which lets Insert append. With n =
// 5, -2 gives 0 and 9 gives 5.
int clampIndex(int i, int n) { return i < 0 ? 0 : (i > n ? n : i); }

}  // namespace

// strcmp stops at the first NUL, so bytes after an embedded NUL do not count here, though
// operator== between two CStrings compares them. The result is reduced to -1, 0 or 1.
int CString::Compare(const char* s) const {
  int r = std::strcmp(m_str.c_str(), s ? s : "");
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int CString::CompareNoCase(const char* s) const {
  const char* a = m_str.c_str();
  const char* b = s ? s : "";
  for (;; ++a, ++b) {
    // Comparing as unsigned puts bytes from 0x80 up after ASCII, whatever the sign of char.
    unsigned char ca = static_cast<unsigned char>(lowerAscii(*a));
    unsigned char cb = static_cast<unsigned char>(lowerAscii(*b));
    if (ca != cb) return ca < cb ? -1 : 1;
    // The bytes are equal here, so a zero means both strings ended together; a shorter string has
    // already differed at its NUL.
    if (!ca) return 0;
  }
}

CString CString::Mid(int first) const { return Mid(first, GetLength()); }

CString CString::Mid(int first, int count) const {
  int n = GetLength();
  first = clampIndex(first, n);
  if (count < 0) count = 0;
  // Comparing with n - first avoids the overflow that first + count could cause. With n = 5, first
  // = 3 and count = 10, count becomes 2.
  if (count > n - first) count = n - first;
  return CString(m_str.substr(static_cast<std::size_t>(first), static_cast<std::size_t>(count)));
}

CString CString::Left(int count) const { return Mid(0, count); }

CString CString::Right(int count) const {
  int n = GetLength();
  count = clampIndex(count, n);
  return Mid(n - count, count);
}

int CString::Find(char c, int start) const {
  if (start < 0 || start >= GetLength()) return -1;
  auto p = m_str.find(c, static_cast<std::size_t>(start));
  return p == std::string::npos ? -1 : static_cast<int>(p);
}

int CString::Find(const char* s, int start) const {
  // Unlike the search for a single byte, start may equal the length, because an empty s matches
  // there.
  if (!s || start < 0 || start > GetLength()) return -1;
  auto p = m_str.find(s, static_cast<std::size_t>(start));
  return p == std::string::npos ? -1 : static_cast<int>(p);
}

int CString::ReverseFind(char c) const {
  auto p = m_str.rfind(c);
  return p == std::string::npos ? -1 : static_cast<int>(p);
}

int CString::FindOneOf(const char* set) const {
  auto p = m_str.find_first_of(set ? set : "");
  return p == std::string::npos ? -1 : static_cast<int>(p);
}

// The leading run of bytes found in set. An empty set gives an empty result, since the first byte
// already lies outside it.
CString CString::SpanIncluding(const char* set) const {
  auto p = m_str.find_first_not_of(set ? set : "");
  return Left(p == std::string::npos ? GetLength() : static_cast<int>(p));
}

// The leading run up to the first byte found in set; with an empty set that is the whole string.
CString CString::SpanExcluding(const char* set) const {
  auto p = m_str.find_first_of(set ? set : "");
  return Left(p == std::string::npos ? GetLength() : static_cast<int>(p));
}

CString& CString::MakeUpper() {
  for (char& c : m_str) c = upperAscii(c);
  return *this;
}

CString& CString::MakeLower() {
  for (char& c : m_str) c = lowerAscii(c);
  return *this;
}

CString& CString::MakeReverse() {
  std::reverse(m_str.begin(), m_str.end());
  return *this;
}

CString& CString::TrimLeft() {
  // Counting first and erasing once moves the remaining bytes a single time.
  std::size_t i = 0;
  while (i < m_str.size() && isSpace(m_str[i])) ++i;
  m_str.erase(0, i);
  return *this;
}

CString& CString::TrimRight() {
  while (!m_str.empty() && isSpace(m_str.back())) m_str.pop_back();
  return *this;
}

CString& CString::Trim() { return TrimRight().TrimLeft(); }

CString& CString::TrimLeft(char c) {
  std::size_t i = 0;
  while (i < m_str.size() && m_str[i] == c) ++i;
  m_str.erase(0, i);
  return *this;
}

CString& CString::TrimRight(char c) {
  while (!m_str.empty() && m_str.back() == c) m_str.pop_back();
  return *this;
}

int CString::Replace(char from, char to) {
  int n = 0;
  for (char& c : m_str)
    if (c == from) {
      c = to;
      ++n;
    }
  return n;
}

int CString::Replace(const char* from, const char* to) {
  // An empty pattern matches at every position, so the loop below would never end.
  if (!from || !*from) return 0;
  // Copies, because from or to may point into this string's own buffer, which the replacements
  // rewrite.
  std::string f(from), t(to ? to : "");
  int n = 0;
  // The search resumes after the inserted text, so replacements are not scanned again: "a" to "aa"
  // turns "aba" into "aabaa" and returns 2.
  for (std::size_t p = m_str.find(f); p != std::string::npos; p = m_str.find(f, p + t.size())) {
    m_str.replace(p, f.size(), t);
    ++n;
  }
  return n;
}

int CString::Remove(char c) {
  auto before = m_str.size();
  // std::remove moves the kept bytes forward and erase cuts the leftover tail; the drop in size is
  // the number removed.
  m_str.erase(std::remove(m_str.begin(), m_str.end(), c), m_str.end());
  return static_cast<int>(before - m_str.size());
}

int CString::Insert(int index, char c) {
  m_str.insert(static_cast<std::size_t>(clampIndex(index, GetLength())), 1, c);
  return GetLength();
}

int CString::Insert(int index, const char* s) {
  m_str.insert(static_cast<std::size_t>(clampIndex(index, GetLength())), s ? s : "");
  return GetLength();
}

// An index outside the string deletes nothing, where Insert would clamp it. A count past the end
// is cut, and the new length is returned either way.
int CString::Delete(int index, int count) {
  int n = GetLength();
  if (index >= 0 && index < n && count > 0) {
    if (count > n - index) count = n - index;
    m_str.erase(static_cast<std::size_t>(index), static_cast<std::size_t>(count));
  }
  return GetLength();
}

void CString::FormatV(const char* fmt, va_list args) {
  // vsnprintf uses up its argument list, so the measuring pass takes a copy and leaves args for
  // the writing pass.
  va_list copy;
  va_copy(copy, args);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  if (n < 0) {
    m_str.clear();
    return;
  }
  // One extra byte holds the terminating NUL, which the assign below leaves out. Since m_str is
  // unchanged until then, an argument may point at this string's own text.
  std::vector<char> buf(static_cast<std::size_t>(n) + 1);
  std::vsnprintf(buf.data(), buf.size(), fmt, args);
#pragma GCC diagnostic pop
  m_str.assign(buf.data(), static_cast<std::size_t>(n));
}

void CString::Format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  FormatV(fmt ? fmt : "", args);
  va_end(args);
}

void CString::Format(UINT nFormatId, ...) {
  CString fmt;
  fmt.LoadString(nFormatId);
  va_list args;
  va_start(args, nFormatId);
  FormatV(fmt.c_str(), args);
  va_end(args);
}

void CString::AppendFormat(const char* fmt, ...) {
  // FormatV replaces the whole content of its string, so the new text is built apart and then
  // appended.
  CString more;
  va_list args;
  va_start(args, fmt);
  more.FormatV(fmt ? fmt : "", args);
  va_end(args);
  m_str += more.m_str;
}

bool CString::LoadString(UINT nId) {
  const std::string* s = platform::text::FindString(nId);
  if (!s) {
    m_str.clear();
    return false;
  }
  m_str = *s;
  return true;
}

// Growth fills with NULs and counts in GetLength until ReleaseBuffer cuts it; a smaller nMin never
// shortens the string. The pointer holds only until the string is next resized or reassigned.
char* CString::GetBuffer(int nMin) {
  if (nMin > GetLength()) m_str.resize(static_cast<std::size_t>(nMin));
  return m_str.data();
}

void CString::ReleaseBuffer(int nNew) {
  if (nNew < 0) {
    m_str.resize(std::strlen(m_str.c_str()));
  } else {
    // Clamped to the current length, so this can shorten the string but not extend it.
    m_str.resize(static_cast<std::size_t>(clampIndex(nNew, GetLength())));
  }
}

CString FormatPercentArgs(const CString& tmpl, const char* s1, const char* s2) {
  std::string out;
  const std::string& t = tmpl.str();
  // One pass over the template, so a "%2" inside s1 is copied as plain text. "%1: 50%%" with "A"
  // gives "A: 50%". A null argument drops its placeholder, and a '%' before any other character,
  // or at the end, stays.
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '%' && i + 1 < t.size()) {
      char d = t[i + 1];
      if (d == '1' || d == '2') {
        const char* arg = d == '1' ? s1 : s2;
        if (arg) out += arg;
        ++i;
        continue;
      }
      if (d == '%') {
        out += '%';
        ++i;
        continue;
      }
    }
    out += t[i];
  }
  return CString(std::move(out));
}

void AfxFormatString1(CString& out, UINT nId, const char* s1) {
  // The template and result are built apart from out, so s1 may point into out's old text.
  CString t;
  t.LoadString(nId);
  out = FormatPercentArgs(t, s1);
}

void AfxFormatString2(CString& out, UINT nId, const char* s1, const char* s2) {
  CString t;
  t.LoadString(nId);
  out = FormatPercentArgs(t, s1, s2);
}

namespace platform::text {

namespace {
// Code points of bytes 0x80..0x9F in Windows-1252; 0 where the byte is undefined.
constexpr char32_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The lead byte tells the sequence length and each following byte carries six bits. 0x20AC takes
// three bytes: E2, 82, AC.
void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}
}  // namespace

std::string Cp1252ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char b : bytes) {
    char32_t cp = b;
    // Outside 0x80 to 0x9F a byte equals its code point. In that range the table decides, and an
    // undefined byte such as 0x81 becomes '?'.
    if (b >= 0x80 && b < 0xA0) cp = kHigh[b - 0x80] ? kHigh[b - 0x80] : U'?';
    appendUtf8(out, cp);
  }
  return out;
}

std::string Utf8ToCp1252(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    char32_t cp;
    int len;
    if (b < 0x80) {
      cp = b;
      len = 1;
    } else if ((b & 0xE0) == 0xC0) {
      cp = b & 0x1F;
      len = 2;
    } else if ((b & 0xF0) == 0xE0) {
      cp = b & 0x0F;
      len = 3;
    } else if ((b & 0xF8) == 0xF0) {
      cp = b & 0x07;
      len = 4;
    } else {
      // A continuation byte, or one from 0xF8 up, cannot start a sequence.
      out += '?';
      ++i;
      continue;
    }
    // Must come before the loop below, which would otherwise read past the end. One '?' stands for
    // all that remains.
    if (i + static_cast<std::size_t>(len) > s.size()) {
      out += '?';
      break;
    }
    bool ok = true;
    for (int k = 1; k < len; ++k) {
      unsigned char c = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
      if ((c & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (c & 0x3F);
    }
    // After a broken sequence only the lead byte is passed over, so the next byte is read afresh:
    // C3 41 gives "?A".
    i += ok ? static_cast<std::size_t>(len) : 1;
    if (!ok) {
      out += '?';
      continue;
    }
    // Code points 0x80 to 0x9F are left out because those byte values mean other characters here;
    // they find no table entry and become '?'.
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
      out += static_cast<char>(cp);
      continue;
    }
    char mapped = '?';
    // The index gives the byte, so U+20AC at index 0 becomes 0x80. The table's zeros cannot match,
    // as code points below 0x80 were handled above.
    for (int k = 0; k < 32; ++k)
      if (kHigh[k] == cp) mapped = static_cast<char>(0x80 + k);
    out += mapped;
  }
  return out;
}

}  // namespace platform::text
