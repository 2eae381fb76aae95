// The in-place editor of a text record or of a chord column's lyric lines: the string being edited, the caret and
// selection anchor, the text's rectangles on the page and undo and redo stacks of 20 snapshots each. The score
// object holds one; its editing members are defined by the notation folder, which measures and draws the text.
#pragma once

#include "platform/gdi/geometry.h"
#include "platform/text/cstring.h"
#include "score/multi_line_text.h"

class CDC;
class CWnd;
class CZoomRatio;

struct TextEditSnapshot {
  int nColumnBefore = 0;
  int nAnchorBefore = -1;
  int nColumnAfter = 0;
  CString strText;
};

class CTextEditor {
 public:
  static constexpr int kUndoDepth = 20;
  // The longest clipboard text taken in by Paste.
  static constexpr int kMaxPasteLength = 4096;

  CTextEditor();
  virtual ~CTextEditor();
  CTextEditor(const CTextEditor&) = delete;
  CTextEditor& operator=(const CTextEditor&) = delete;

  int OnChar(UINT ch);
  int OnKeyDown(UINT vk);
  void UpdateCaret(CDC* dc, BOOL bShow, CZoomRatio* zoom);
  BOOL SetMousePoint(int x, int y, BOOL bClick);
  void SetOrigin(int x, int y);
  BOOL PlaceCaretAtMouse(CDC* dc);
  void MeasureCaret(CDC* dc);
  const char* GetResultText();
  BOOL Copy(CWnd* owner);
  BOOL Cut(CWnd* owner);
  void DeleteSelection();
  BOOL Paste(CWnd* owner);
  BOOL HasSelection() const;
  BOOL CanPaste() const;
  CString GetSelectedText() const;
  void ReplaceSelection(const char* text, BOOL bDeleteSelection);
  void SaveState();
  void PushUndo(BOOL bOnlyIfChanged);
  void Undo();
  void Redo();
  int ClearBuffer();

  // Line positions in the buffer: a text is one line from 0; a lyric line starts at its marker.
  int LineStart(int n) const;
  int LineLength(int n) const;
  BOOL IsEditing() const { return m_nRecord != -1; }

  TextEditSnapshot m_aUndo[kUndoDepth];
  TextEditSnapshot m_aRedo[kUndoDepth];
  TextEditSnapshot m_pending;
  int m_nUndo = 0, m_nRedo = 0;
  int m_nCaret = 0;
  int m_nAnchor = -1;
  int m_nRecord = -1;
  int m_nScorePos = -1;
  int m_bLyric = 0;
  RECT m_rcText{};
  RECT m_rcUpdate{};
  POINT m_ptMouse{};
  POINT m_ptOrigin{};
  int m_nColumn = 0;
  int m_nLine = 0;
  SHORT m_nLyricStyle = 0;
  CMultiLineText m_buffer;
  int m_nCaretX = 0;
  int m_nCaretHeight = 0;
  // The window the caret belongs to, given by whoever begins an edit (a drawing context does not name it).
  CWnd* m_pCaretWnd = nullptr;

 private:
  void RecomputeCaret();
  void DeleteBytes(int at, int count);
  void InsertBytes(int at, const char* text);
};
