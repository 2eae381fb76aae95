// The score document's child frame. It starts minimal: one view of the document; the two-row splitter comes
// with the frame's own work.
#pragma once

#include "platform/framework/docview.h"

class CKVXFrame : public CMDIChildWnd {
  DECLARE_DYNCREATE(CKVXFrame)
};
