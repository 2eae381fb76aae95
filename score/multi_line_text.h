// Lyric text of up to four lines in one string: each line starts with the marker byte 0x04 and a kind byte.
#pragma once

#include "platform/text/cstring.h"
#include "platform/types.h"

constexpr BYTE kLineMarker = 0x04;
constexpr BYTE kLineSeparator = 0x19;

class CMultiLineText {
 public:
  CMultiLineText() { SetText(nullptr); }
  explicit CMultiLineText(const char* text) { SetText(text); }
  virtual ~CMultiLineText() = default;

  // The kind of a new line: 0x0D, or 0x1D while the document option marks new lines.
  static BYTE DefaultKind();

  void SetText(const char* text);
  const CString& GetText() const { return m_strText; }
  int GetLineCount() const;
  int GetLineOffset(int n) const;
  int GetLineLength(int n) const;
  void GetLine(CString& out, int n) const;
  // Text is taken without control bytes 0x01 to 0x04, so typed text cannot break the line structure.
  int SetLine(int n, const char* text, const BYTE* kind);
  int SetLineKind(int n, const BYTE* kind);
  void GetLineKind(BYTE& out, int n) const;
  void TrimEmptyLines();
  int FindNextMarker(BYTE* kind, int& position) const;
  void GetKindAt(BYTE& out, int position) const;
  int SetMarkerAt(int position, BYTE kind);
  static void InsertMarker(CString& text, int position, const BYTE* kind);
  void GetFlatText(CString& out) const;

 private:
  CString m_strText;
};
