/*
 * Keeps several text lines in one string, where a two-byte marker (0x04, then a kind byte) opens
 * each line. Reads go through GetLineOffset, which counts markers to turn a line number into a
 * byte offset; the end of a line is simply the offset of the next one. Edits change a copy of the
 * string and assign it back to m_strText, so there is no separate line table to keep in step.
 * Lines made without an explicit kind take the one DefaultKind returns.
 */
#include "score/multi_line_text.h"

#include <algorithm>
#include <string>

#include "score/score_services.h"

namespace {
std::string Marker(BYTE kind) { return std::string{static_cast<char>(kLineMarker), static_cast<char>(kind)}; }
std::string Clean(const char* text) {
  std::string out;
  for (const char* p = text; p && *p; ++p)
    if (static_cast<BYTE>(*p) > 0x04) out += *p;
  return out;
}
}  // namespace

BYTE CMultiLineText::DefaultKind() { return ScoreApp().NewLyricLinesMarked() ? 0x1D : 0x0D; }

void CMultiLineText::SetText(const char* text) {
  if (!text) {
    m_strText = CString(Marker(DefaultKind()));
    return;
  }
  const BYTE first = static_cast<BYTE>(text[0]);
  // A leading byte of 1 to 3 means the text uses single-byte line marks. Each such byte becomes a
  // full marker of kind 12 + c, so 1 gives 0x0D, 2 gives 0x0E and 3 gives 0x0F.
  if (first >= 1 && first <= 3) {
    std::string out;
    for (const char* p = text; *p; ++p) {
      const BYTE c = static_cast<BYTE>(*p);
      if (c >= 1 && c <= 3)
        out += Marker(static_cast<BYTE>(12 + c));
      else
        out += *p;
    }
    m_strText = CString(out);
  } else {
    m_strText = CString(text);
  }
}

int CMultiLineText::GetLineCount() const {
  const std::string& t = m_strText.str();
  if (t.size() < 2) return 0;
  // A lone marker of kind 0x0D or 0x1D is what SetText(nullptr) stores, and it counts as no lines
  // at all.
  if (t.size() == 2 && static_cast<BYTE>(t[0]) == kLineMarker && (static_cast<BYTE>(t[1]) & 0x0f) == 0x0d) return 0;
  int n = 1;
  for (std::size_t i = 1; i < t.size(); ++i) n += static_cast<BYTE>(t[i]) == kLineMarker;
  return n;
}

// Past the last line the result is the string length, so callers can use the offset of line n + 1
// as an end. With marker, "ab", marker, "c" the offsets are 0, 4 and then 7.
int CMultiLineText::GetLineOffset(int n) const {
  if (n < 1) return 0;
  const std::string& t = m_strText.str();
  int line = 0;
  for (std::size_t i = 1; i < t.size(); ++i)
    if (static_cast<BYTE>(t[i]) == kLineMarker && ++line == n) return static_cast<int>(i);
  return static_cast<int>(t.size());
}

int CMultiLineText::GetLineLength(int n) const {
  const std::string& t = m_strText.str();
  const int start = GetLineOffset(n);
  // A line that does not exist reports 2, the same as a line with a bare marker and no text.
  if (start >= static_cast<int>(t.size()) || (n > 0 && start == 0)) return 2;
  const int end = GetLineOffset(n + 1);
  return end - start;
}

void CMultiLineText::GetLine(CString& out, int n) const {
  const std::string& t = m_strText.str();
  const int start = GetLineOffset(n);
  if (start >= static_cast<int>(t.size()) || static_cast<BYTE>(t[static_cast<std::size_t>(start)]) != kLineMarker) {
    out = CString("");
    return;
  }
  const int end = GetLineOffset(n + 1);
  out = CString(t.substr(static_cast<std::size_t>(start) + 2, static_cast<std::size_t>(std::max(0, end - start - 2))));
}

// Null text deletes an existing line, and the lines after it move up by one number.
int CMultiLineText::SetLine(int n, const char* text, const BYTE* kind) {
  if (n < 0 || n > 3) return 0;
  std::string t = m_strText.str();
  const BYTE k = kind ? *kind : DefaultKind();
  const int lines = 1 + [&] {
    int c = 0;
    for (std::size_t i = 1; i < t.size(); ++i) c += static_cast<BYTE>(t[i]) == kLineMarker;
    return c;
  }();
  const bool exists = !t.empty() && n < lines;
  if (exists) {
    const int start = GetLineOffset(n);
    const int end = GetLineOffset(n + 1);
    std::string replacement = text ? Marker(k) + Clean(text) : std::string();
    t.replace(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start), replacement);
  } else {
    for (int i = t.empty() ? 0 : lines; i < n; ++i) t += Marker(DefaultKind());
    if (text) t += Marker(k) + Clean(text);
  }
  m_strText = CString(t);
  return 1;
}

// Goes through SetLine, so a line that does not exist yet is created empty with this kind.
int CMultiLineText::SetLineKind(int n, const BYTE* kind) {
  if (n < 0 || n > 3) return 0;
  CString line;
  GetLine(line, n);
  return SetLine(n, line.c_str(), kind);
}

void CMultiLineText::GetLineKind(BYTE& out, int n) const {
  out = DefaultKind();
  if (n > 3) return;
  const std::string& t = m_strText.str();
  const int start = GetLineOffset(n);
  if (start + 1 < static_cast<int>(t.size()) && static_cast<BYTE>(t[static_cast<std::size_t>(start)]) == kLineMarker)
    out = static_cast<BYTE>(t[static_cast<std::size_t>(start) + 1]);
}

void CMultiLineText::TrimEmptyLines() {
  for (int n = GetLineCount() - 1; n >= 1; --n) {
    BYTE kind;
    GetLineKind(kind, n);
    if (GetLineLength(n) != 2 || (kind & 0x0f) != 0x0d) break;
    std::string t = m_strText.str();
    t.erase(static_cast<std::size_t>(GetLineOffset(n)), 2);
    m_strText = CString(t);
  }
  if (m_strText.IsEmpty()) SetText(nullptr);
}

// On a hit the position moves behind the two marker bytes, so passing it back in continues the
// search; at -1 it is unchanged.
int CMultiLineText::FindNextMarker(BYTE* kind, int& position) const {
  const std::string& t = m_strText.str();
  for (std::size_t i = static_cast<std::size_t>(std::max(position, 0)); i < t.size(); ++i)
    if (static_cast<BYTE>(t[i]) == kLineMarker) {
      if (kind) *kind = i + 1 < t.size() ? static_cast<BYTE>(t[i + 1]) : 0;
      position = static_cast<int>(i) + 2;
      return static_cast<int>(i);
    }
  return -1;
}

void CMultiLineText::GetKindAt(BYTE& out, int position) const {
  const std::string& t = m_strText.str();
  out = position >= 0 && static_cast<std::size_t>(position) + 1 < t.size()
            ? static_cast<BYTE>(t[static_cast<std::size_t>(position) + 1])
            : 0;
}

// Overwrites two bytes rather than inserting them, padding a short string with blanks, and returns
// the offset behind the marker.
int CMultiLineText::SetMarkerAt(int position, BYTE kind) {
  std::string t = m_strText.str();
  if (position < 0) return position;
  if (static_cast<std::size_t>(position) + 2 > t.size()) t.resize(static_cast<std::size_t>(position) + 2, ' ');
  t[static_cast<std::size_t>(position)] = static_cast<char>(kLineMarker);
  t[static_cast<std::size_t>(position) + 1] = static_cast<char>(kind);
  m_strText = CString(t);
  return position + 2;
}

void CMultiLineText::InsertMarker(CString& text, int position, const BYTE* kind) {
  std::string t = text.str();
  const std::size_t at = std::min<std::size_t>(static_cast<std::size_t>(std::max(position, 0)), t.size());
  t.insert(at, Marker(kind ? *kind : DefaultKind()));
  text = CString(t);
}

void CMultiLineText::GetFlatText(CString& out) const {
  std::string flat;
  const int lines = std::max(GetLineCount(), 0);
  for (int n = 0; n < lines; ++n) {
    if (n) flat += static_cast<char>(kLineSeparator);
    CString line;
    GetLine(line, n);
    BYTE kind;
    GetLineKind(kind, n);
    // Only the low nibble counts, so 0x1D is handled like 0x0D. Kinds ending in 0x0c or 0x0f give
    // "_" whatever their text.
    switch (kind & 0x0f) {
      case 0x0d:
        flat += line.str() + " ";
        break;
      case 0x0c:
      case 0x0f:
        flat += "_";
        break;
      default:
        flat += line.str();
        break;
    }
  }
  out = CString(flat);
}
