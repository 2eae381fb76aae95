// The score view's drag tools: the lyric line of a stave, the title block of the first page, and the pitch and
// text drag tools, which nothing arms. Each keeps its own grab point and works through cursor row 0.
#pragma once

#include "notation/stave_context.h"
#include "platform/gdi/geometry.h"
#include "platform/types.h"

class CKVXScore;

class CLyricLineDragTool {
 public:
  BOOL OnLButtonDown(CKVXScore* score, int x, int y);
  int OnMouseMove(int x, int y);
  BOOL OnLButtonUp();
  int GetLyricOffset();

  CKVXScore* m_pScore = nullptr;
  CStaveDrawContext m_ctx;
  int m_nOffset = 0;  // 0 idle
  POINT m_ptGrab{0, 0};
};

constexpr int kTitleBlockIdle = -32768;

class CTitleBlockDragTool {
 public:
  BOOL OnLButtonDown(CKVXScore* score, int x, int y);
  int OnMouseMove(int x, int y);
  BOOL OnLButtonUp();

  CKVXScore* m_pScore = nullptr;
  int m_nBlockY = kTitleBlockIdle;
  POINT m_ptGrab{0, 0};
};

// Nothing starts a pitch drag: moves report 0 and the release -1.
class CPitchDragTool {
 public:
  int OnMouseMove(int, int) { return 0; }
  int OnLButtonUp() { return -1; }

  CKVXScore* m_pScore = nullptr;
  BOOL m_bActive = FALSE;
};

// Nothing starts a text drag ('guch' or 'text'): moves and the release report 0.
class CTextDragTool {
 public:
  explicit CTextDragTool(const char* tag);
  int OnMouseMove(int, int) { return 0; }
  int OnLButtonUp() { return 0; }

  CKVXScore* m_pScore = nullptr;
  int m_nActive = 0;
  char m_szTag[5] = {};
};
