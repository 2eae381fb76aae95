#include "app/kvx_view.h"

IMPLEMENT_DYNCREATE(CKVXView, CView)

void CKVXView::OnUpdate(CView*, LPARAM hint, CObject* hintObject) {
  if (hint != HINT_VIEW_ROWS) return;
  if (auto* table = dynamic_cast<CViewRowTable*>(hintObject); table && m_nRow >= 0 && m_nRow < 3)
    table->slots[m_nRow] = this;
}
