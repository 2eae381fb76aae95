#include "app/kvx_frame.h"

IMPLEMENT_DYNCREATE(CKVXFrame, CMDIChildWnd)
