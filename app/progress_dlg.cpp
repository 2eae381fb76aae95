/*
 * Runs one shared progress dialog for long operations and pumps messages so that the user can
 * cancel them. FillProgressCalls puts the local functions into the score model's table, and
 * CShellKVXProgress offers the same dialog to file loading and saving. They share g_pProgressDlg:
 * Begin creates the dialog or raises its use count, the moving calls change the bar and pump, and
 * End deletes the dialog when the count runs out. A cancel clears the pointer and destroys the
 * dialog, so later calls see null and return FALSE or 0.
 */
#include "app/progress_dlg.h"

#include "app/main_frame.h"
#include "app/notation_app.h"
#include "platform/framework/control_bars.h"
#include "platform/framework/wait_cursor.h"
#include "score/kvx_file.h"
#include "score/score.h"
#include "score/shell_calls.h"

CProgressDlg* g_pProgressDlg = nullptr;

namespace {

constexpr int kBarRange = 1000;

void ResetBar(CProgressDlg* dlg) {
  if (CProgressCtrl* bar = dlg->Bar()) {
    bar->SetRange32(0, kBarRange);
    bar->SetPos(0);
  }
}

// A moving call: the bar changes, then waiting messages go through.
template <typename Move>
BOOL MoveBar(Move move) {
  CProgressDlg* dlg = g_pProgressDlg;
  if (!dlg) return FALSE;
  // The bar moves before the pump because the pump can handle a Cancel, after which dlg no longer
  // exists.
  if (CProgressCtrl* bar = dlg->Bar()) move(*bar);
  return ProgressPumpMessages(dlg);
}

}  // namespace

BEGIN_MESSAGE_MAP(CProgressDlg, CDialog)
ON_COMMAND(IDCANCEL, &CProgressDlg::OnCancel)
END_MESSAGE_MAP()

CProgressDlg::CProgressDlg(UINT nTextId, BOOL bCancel, CWnd* pParent) : CDialog(IDD_PROGRESS, pParent) {
  Create(IDD_PROGRESS, pParent ? pParent : AfxGetMainWnd());
  // Set before the first text, because NotifyAgent reports this value along with it.
  m_bCancel = bCancel;
  if (IsWindow()) {
    // One of the two controls is shown: the Cancel button when cancelling is allowed, otherwise
    // the icon.
    GetDlgItem(bCancel ? IDCANCEL : IDC_PROGRESS_ICON)->ShowWindow(SW_SHOW);
    UpdateWindow();
    ResetBar(this);
  }
  // Current before its first text, so that the agent hears of that text too.
  g_pProgressDlg = this;
  SetTextById(nTextId);
  // Raises the wait cursor count; the destructor lowers it again, whichever way the dialog ends.
  AfxGetApp()->DoWaitCursor(1);
  m_nUseCount = 0;
}

CProgressDlg::~CProgressDlg() {
  AfxGetApp()->DoWaitCursor(-1);
  // Only a dialog that is still current writes the closing text and destroys its window here.
  // OnCancel and Begin clear the pointer before they delete, so they skip this part.
  if (g_pProgressDlg == this) {
    g_pProgressDlg = nullptr;
    CString ready;
    ready.LoadString(IDS_READY);
    SetText(ready);
    if (IsWindow()) DestroyWindow();
  }
}

CProgressCtrl* CProgressDlg::Bar() {
  return IsWindow() ? static_cast<CProgressCtrl*>(GetDlgItem(IDC_PROGRESS_BAR)) : nullptr;
}

void CProgressDlg::NotifyAgent() {
  CString text;
  GetDlgItem(IDC_PROGRESS_TEXT)->GetWindowText(text);
  platform::ui::Question q;
  q.kind = "Progress";
  q.text = platform::text::Cp1252ToUtf8(text.c_str());
  q.fields["cancel"] = m_bCancel ? "1" : "0";
  // The cancel is posted and not called directly: OnCancel deletes this object, while SetText and
  // its callers are still using it. The next pump delivers it.
  if (platform::ui::Notify(q).result == IDCANCEL && IsWindow())
    PostMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(IDCANCEL), BN_CLICKED), 0);
}

void CProgressDlg::SetText(const char* text) {
  if (!IsWindow()) return;
  // A null text keeps the one on display, which is then read back and shown in the status bar as
  // well.
  if (text) GetDlgItem(IDC_PROGRESS_TEXT)->SetWindowText(text);
  CString shown;
  GetDlgItem(IDC_PROGRESS_TEXT)->GetWindowText(shown);
  if (auto* status = dynamic_cast<CStatusBar*>(theApp.GetMainFrameBar(ID_STATUS_BAR))) status->SetPaneText(0, shown);
  // The closing "Ready" is not a state of the operation: only the current dialog tells the agent.
  if (g_pProgressDlg == this) NotifyAgent();
}

void CProgressDlg::SetTextById(UINT nTextId) {
  if (!nTextId) return;
  CString text;
  text.LoadString(nTextId);
  SetText(text);
}

void CProgressDlg::OnCancel() {
  // Cleared first, so that the pump loop and the operation see the cancel. The object deletes
  // itself last, and no caller may touch it afterwards.
  g_pProgressDlg = nullptr;
  EndDialog(IDCANCEL);
  if (IsWindow()) DestroyWindow();
  delete this;
}

BOOL ProgressPumpMessages(CProgressDlg* dlg) {
  // Without a Cancel button no messages are pumped, and the operation is always told to go on.
  if (!dlg->m_bCancel) return TRUE;
  CWinApp* app = AfxGetApp();
  MSG msg;
  // The pointer is compared again before each message, because the one just dispatched may have
  // deleted dlg. The comparison reads only the address, never the object.
  while (g_pProgressDlg == dlg && ::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    CWnd* target = CWnd::FromHandle(msg.hwnd);
    const bool forDialog = target && (target == dlg || dlg->IsChild(target));
    if (forDialog) {
      if (!dlg->IsDialogMessage(&msg)) ::DispatchMessage(&msg);
      continue;
    }
    // Mouse moves and presses elsewhere are dropped while the operation runs.
    if (msg.message >= WM_MOUSEMOVE && msg.message <= 0x209) continue;
    ::TranslateMessage(&msg);
    ::DispatchMessage(&msg);
  }
  if (app && g_pProgressDlg == dlg) {
    LONG count = 0;
    // OnIdle is called with 0, 1, 2 and so on until it reports that no idle work is left.
    while (app->OnIdle(count++)) {
    }
  }
  return g_pProgressDlg == dlg;
}

namespace {

BOOL Begin(UINT nTextId, BOOL bCancel) {
  if (CProgressDlg* dlg = g_pProgressDlg) {
    if (!dlg->IsWindow()) {
      // A dialog whose window went away is forgotten, and not leaked.
      g_pProgressDlg = nullptr;
      delete dlg;
      return FALSE;
    }
    // A nested begin keeps the Cancel setting of the first one; its own bCancel has no effect. The
    // bar starts again from 0.
    ++dlg->m_nUseCount;
    dlg->SetTextById(nTextId);
    ResetBar(dlg);
    return ProgressPumpMessages(dlg);
  }
  CWnd* parent = theApp.m_pHostWnd ? theApp.m_pHostWnd : AfxGetMainWnd();
  auto* dlg = new CProgressDlg(nTextId, bCancel, parent);
  dlg->m_nUseCount = 1;
  return TRUE;
}

BOOL End() {
  CProgressDlg* dlg = g_pProgressDlg;
  if (!dlg) return FALSE;
  // Each begin needs its own end: after two begins the count is 2, the first end lowers it to 1
  // and resets the bar, and the second reaches 0 and deletes the dialog.
  if (--dlg->m_nUseCount <= 0) {
    // Deleting the dialog may repaint other windows, which can change the current score.
    ScoreWorkspace* current = GetCurrentScore();
    delete dlg;
    SetCurrentScore(current);
    return TRUE;
  }
  ResetBar(dlg);
  return TRUE;
}

BOOL SetPos(int pos) {
  return MoveBar([&](CProgressCtrl& b) { b.SetPos(pos); });
}
BOOL DeltaPos(int delta) {
  return MoveBar([&](CProgressCtrl& b) { b.OffsetPos(delta); });
}
BOOL StepIt() {
  return MoveBar([](CProgressCtrl& b) { b.StepIt(); });
}

int SetStep(int step) {
  CProgressCtrl* bar = g_pProgressDlg ? g_pProgressDlg->Bar() : nullptr;
  return bar ? bar->SetStep(step) : 0;
}

BOOL SetRange(WORD low, int high) {
  CProgressCtrl* bar = g_pProgressDlg ? g_pProgressDlg->Bar() : nullptr;
  if (!bar) return FALSE;
  // The limits travel as 16-bit values, so an upper limit must not exceed 65535.
  bar->SetRange32(low, static_cast<WORD>(high));
  return TRUE;
}

BOOL SetTextCall(const char* text) {
  CProgressDlg* dlg = g_pProgressDlg;
  if (!dlg) return FALSE;
  dlg->SetText(text);
  return ProgressPumpMessages(dlg);
}

// The score file's load and save progress, on the same dialog.
class CShellKVXProgress : public CKVXProgress {
 public:
  // Begin's result is dropped here; the file code learns of a cancel from the return values of
  // StepIt and SetPos.
  void Show(UINT textId, BOOL bCancelButton) override { Begin(textId, bCancelButton); }
  void SetRange(int lower, int upper) override { ::ProgressSetRange(static_cast<WORD>(lower), upper); }
  void SetStep(int step) override { ::ProgressSetStep(step); }
  BOOL StepIt() override { return ::ProgressStepIt(); }
  BOOL SetPos(int pos) override { return ::ProgressSetPos(pos); }
  void Hide() override { ::ProgressEnd(); }
};
CShellKVXProgress g_kvxProgress;

}  // namespace

void FillProgressCalls(ShellCallServices& table) {
  table.ProgressBegin = Begin;
  table.ProgressEnd = End;
  table.ProgressSetPos = SetPos;
  table.ProgressDeltaPos = DeltaPos;
  table.ProgressStepIt = StepIt;
  table.ProgressSetStep = SetStep;
  table.ProgressSetRange = SetRange;
  table.ProgressSetText = SetTextCall;
}

CKVXProgress* ShellKVXProgress() { return &g_kvxProgress; }
