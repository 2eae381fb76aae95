// The score document's child frame. Its client area is a dynamic splitter of at most two rows: one row shows the
// score view; a split adds a page-image view above it. The splitter keeps the first score view object in charge
// of the score in whichever row it stands, and tells each view its row and the number of rows.
#pragma once

#include "platform/framework/docview.h"

// The split request a view posts to its splitter: wParam is the upper row's height.
constexpr UINT WM_SPLIT_ROW = 0x0800;
// The KVXView display bit that opens the first score frame maximised.
constexpr DWORD VIEWBIT_OPEN_MAXIMIZED = 0x20;
// The space the splitter keeps between its rows.
constexpr int kSplitterRowGap = 10;
constexpr int kMinUpperRow = 20;

class CKVXSplitter : public CSplitterWnd {
  DECLARE_DYNAMIC(CKVXSplitter)
 public:
  BOOL CreateView(int row, int col, const CRuntimeClass* viewClass, SIZE initial, CCreateContext* context) override;
  void OnDrawSplitter(CDC* dc, int type, const RECT& r) override;
  void DeleteView(int row, int col) override;
  BOOL SplitRow(int cyBefore) override;
  LRESULT OnSplitMessage(WPARAM wParam, LPARAM lParam);
  // Puts the first view object (the score view) into the bottom row of two; the number of rows.
  int SwapPanes();
  DECLARE_MESSAGE_MAP()
};

class CKVXFrame : public CMDIChildWnd {
  DECLARE_DYNCREATE(CKVXFrame)
 public:
  BOOL OnCreateClient(LPCREATESTRUCT cs, CCreateContext* context) override;
  BOOL Create(const char* className, const char* title, DWORD style, const RECT& rect, CMDIFrameWnd* parent,
              CCreateContext* context) override;
  void OnSize(UINT type, int cx, int cy);
  CKVXSplitter& Splitter() { return m_wndSplitter; }

 private:
  CKVXSplitter m_wndSplitter;
  DECLARE_MESSAGE_MAP()
};
