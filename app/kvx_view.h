// The score view. It starts minimal: it belongs to its document and paints nothing; painting, input and the
// view rows come with the view's own work.
#pragma once

#include "platform/framework/docview.h"

// Update hint 2: every view enters itself into the table at the index of its cursor row.
constexpr LPARAM HINT_VIEW_ROWS = 2;
struct CViewRowTable : public CObject {
  CView* slots[3] = {nullptr, nullptr, nullptr};
};

class CKVXView : public CView {
  DECLARE_DYNCREATE(CKVXView)
 public:
  void OnDraw(CDC*) override {}
  void OnUpdate(CView* sender, LPARAM hint, CObject* hintObject) override;

  // The cursor row this view draws and navigates with: 1 or 2, 0 while it has none.
  int m_nRow = 0;
  // Where the frame's splitter placed the view: its pane row (0 top, 1 bottom) and the number of rows.
  int m_nPaneRow = 0;
  int m_nPaneRows = 1;
};
