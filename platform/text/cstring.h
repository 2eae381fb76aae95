// A byte string in the manner of the framework's CString. Bytes are Windows-1252 text and may hold control bytes
// (score texts carry 0x04 line marks); only conversion helpers at the edges touch UTF-8.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

#include "platform/types.h"

class CString {
 public:
  CString() = default;
  CString(const char* s) : m_str(s ? s : "") {}  // NOLINT: implicit like the framework's
  CString(const char* s, int n) : m_str(s ? std::string(s, static_cast<std::size_t>(n > 0 ? n : 0)) : "") {}
  CString(char c, int repeat = 1) : m_str(static_cast<std::size_t>(repeat > 0 ? repeat : 0), c) {}
  CString(std::string s) : m_str(std::move(s)) {}  // NOLINT
  CString(std::string_view s) : m_str(s) {}        // NOLINT

  int GetLength() const { return static_cast<int>(m_str.size()); }
  bool IsEmpty() const { return m_str.empty(); }
  void Empty() { m_str.clear(); }
  char GetAt(int i) const { return m_str.at(static_cast<std::size_t>(i)); }
  void SetAt(int i, char c) { m_str.at(static_cast<std::size_t>(i)) = c; }
  char operator[](int i) const { return GetAt(i); }
  operator const char*() const { return m_str.c_str(); }  // NOLINT
  const char* c_str() const { return m_str.c_str(); }
  const std::string& str() const { return m_str; }
  std::string& str() { return m_str; }

  CString& operator=(const char* s) {
    m_str = s ? s : "";
    return *this;
  }
  CString& operator+=(const CString& s) {
    m_str += s.m_str;
    return *this;
  }
  CString& operator+=(const char* s) {
    if (s) m_str += s;
    return *this;
  }
  CString& operator+=(char c) {
    m_str += c;
    return *this;
  }
  friend CString operator+(const CString& a, const CString& b) { return CString(a.m_str + b.m_str); }
  friend CString operator+(const CString& a, const char* b) { return CString(a.m_str + (b ? b : "")); }
  friend CString operator+(const char* a, const CString& b) { return CString((a ? a : "") + b.m_str); }
  friend CString operator+(const CString& a, char b) { return CString(a.m_str + b); }
  friend bool operator==(const CString& a, const CString& b) { return a.m_str == b.m_str; }
  friend bool operator==(const CString& a, const char* b) { return a.m_str == (b ? b : ""); }
  friend bool operator<(const CString& a, const CString& b) { return a.m_str < b.m_str; }

  // Byte-wise comparison: <0, 0, >0.
  int Compare(const char* s) const;
  // ASCII case-insensitive comparison.
  int CompareNoCase(const char* s) const;

  CString Mid(int first) const;
  CString Mid(int first, int count) const;
  CString Left(int count) const;
  CString Right(int count) const;
  // Index of the first match at or after start, or -1.
  int Find(char c, int start = 0) const;
  int Find(const char* s, int start = 0) const;
  int ReverseFind(char c) const;
  int FindOneOf(const char* set) const;
  CString SpanIncluding(const char* set) const;
  CString SpanExcluding(const char* set) const;

  CString& MakeUpper();
  CString& MakeLower();
  CString& MakeReverse();
  CString& TrimLeft();
  CString& TrimRight();
  CString& Trim();
  CString& TrimLeft(char c);
  CString& TrimRight(char c);
  int Replace(char from, char to);
  int Replace(const char* from, const char* to);
  int Remove(char c);
  int Insert(int index, char c);
  int Insert(int index, const char* s);
  int Delete(int index, int count = 1);

  // printf-style formatting. The format is a literal checked by the compiler; formats kept in the string table
  // go through the overload that takes the string's number, so no format ever comes from outside input.
  void Format(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  void Format(UINT nFormatId, ...);
  void AppendFormat(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

  // Loads string nId of the string table; false (and empty) when there is none.
  bool LoadString(UINT nId);

  // A writable buffer of at least nMin bytes; ReleaseBuffer cuts at the first NUL (or at nNew when given).
  char* GetBuffer(int nMin);
  void ReleaseBuffer(int nNew = -1);

 private:
  void FormatV(const char* fmt, va_list args);
  std::string m_str;
};

// Replaces %1 and %2 in string nId (the framework's AfxFormatString1/2). %% stays a single %.
void AfxFormatString1(CString& out, UINT nId, const char* s1);
void AfxFormatString2(CString& out, UINT nId, const char* s1, const char* s2);
// The same over a template already loaded (a resource text, never outside input).
CString FormatPercentArgs(const CString& tmpl, const char* s1, const char* s2 = nullptr);

namespace platform::text {

// Value of a hexadecimal digit, -1 for any other character.
constexpr int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Windows-1252 bytes to UTF-8 and back. Characters without a Windows-1252 form become '?'.
std::string Cp1252ToUtf8(std::string_view bytes);
std::string Utf8ToCp1252(std::string_view utf8);

}  // namespace platform::text
