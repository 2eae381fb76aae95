/*
 * Shows the dialogs that edit the recognition options and build an ordered list of page images,
 * passing the options to the host and the entries to the caller's CRecogFileList. The list dialog
 * derives from the options dialog, so both load and store settings through the same two methods. A
 * list box row keeps a pointer to a heap-allocated CRecogFileItem as its item data. The dialog
 * owns these until OK moves them to the target list, while Cancel and a successful save into one
 * TIFF delete them. A row is a single page or a header with a group of pages, and OK accepts rows
 * of one kind only.
 */
#include "pageinput/recog_dialogs.h"

#include <algorithm>
#include <vector>

#include "pageinput/page_file_writer.h"
#include "pageinput/recog_strings.h"
#include "platform/clock/clock.h"
#include "platform/files/paths.h"
#include "platform/framework/app.h"
#include "platform/framework/common_dialogs.h"

namespace files = platform::files;

namespace {

// These three sizes count consecutive string resources, read as a first id plus an index, so a
// larger value needs matching strings directly after the existing ones.
constexpr int kVoiceLimits = 4;
constexpr int kLanguages = 10;
constexpr int kInstrumentNames = 128;
// The file dialog counts its filters from 1, so these two values must match the order of the
// entries in IDS_TIFF_SAVE_FILTER.
constexpr int kFilterUncompressed = 1;
constexpr int kFilterG4 = 2;
constexpr const char* kTiffExtension = ".tif";

// May be null; callers then fall back on default settings or skip the step.
IPageRecogHost* Host() { return GetPageRecogHost(); }

CString LoadText(UINT id) {
  CString s;
  s.LoadString(id);
  return s;
}

// GetKeyState sets the top bit of its signed result while a key is down, so held reads as negative
// whatever the toggle bit says.
bool ShiftAndCtrlHeld() { return GetKeyState(VK_SHIFT) < 0 && GetKeyState(VK_CONTROL) < 0; }

// The path with its file name's extension replaced (or one added).
CString WithExtension(const CString& path, const char* extension) {
  std::string p = path.c_str();
  const std::size_t slash = p.find_last_of("/\\");
  const std::size_t dot = p.rfind('.');
  // A dot before the last slash belongs to a folder: "a.b/page" becomes "a.b/page.tif", not
  // "a.tif".
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) p.erase(dot);
  return CString((p + extension).c_str());
}

}  // namespace

// Meant for names, not paths, since a dot in a folder would count too. Anything after the dot
// goes, so the row text "song.tif p  1" gives "song"; a text without a dot comes back whole.
CString CutAtLastDot(const CString& text) {
  std::string s = text.c_str();
  const std::size_t dot = s.rfind('.');
  if (dot != std::string::npos) s.erase(dot);
  return CString(s.c_str());
}

CString PartNameOfFile(const char* path) { return CutAtLastDot(files::GetFileNameOfPath(path)); }

// The save dialog has already asked about the name the user confirmed. A second question is needed
// only when changing the extension leads to a different file that exists, as when "a.png" turns
// into "a.tif".
bool ConfirmReplace(const CString& confirmed, const CString& final) {
  if (final == confirmed || !files::FileExists(final)) return true;
  CString text;
  AfxFormatString1(text, IDS_REPLACE_FILE, final);
  return AfxMessageBox(text, MB_YESNO | MB_ICONEXCLAMATION) == IDYES;
}

//----------------------------------------------------------------------------------------------------------------
// CRecognitionOptionsDlg
//----------------------------------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CRecognitionOptionsDlg, CDialog)
ON_BN_CLICKED(IDC_RECOG_TEXT, &ThisClass::OnTextRecognition)
END_MESSAGE_MAP()

BOOL CRecognitionOptionsDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  LoadOptions();
  return TRUE;
}

void CRecognitionOptionsDlg::LoadOptions() {
  const PageRecogSettings s = Host() ? Host()->GetSettings() : PageRecogSettings{};
  if (auto* voices = static_cast<CComboBox*>(GetDlgItem(IDC_RECOG_VOICE_LIMIT))) {
    voices->ResetContent();
    for (int i = 0; i < kVoiceLimits; ++i) voices->AddString(LoadText(IDS_VOICE_LIMIT_FIRST + i));
    // The low byte holds a limit counted from 1 and the list counts from 0: 3 selects index 2,
    // while 0 and 9 are clamped to the first and last entries.
    voices->SetCurSel(std::clamp((s.nRecogVoiceLimit & 0xFF) - 1, 0, kVoiceLimits - 1));
  }
  if (auto* languages = static_cast<CComboBox*>(GetDlgItem(IDC_RECOG_LANGUAGE))) {
    languages->ResetContent();
    for (int i = 0; i < kLanguages; ++i) languages->AddString(LoadText(IDS_LANGUAGE_FIRST + i));
    languages->SetCurSel(std::clamp(s.nRecogLanguage, 0, kLanguages - 1));
  }
  CheckDlgButton(IDC_RECOG_ENDINGS, (s.wRecogOptions & RECOG_OPTION_ENDINGS) ? 1 : 0);
  CheckDlgButton(IDC_RECOG_JOIN_VOICES, (s.wRecogOptions & RECOG_OPTION_JOIN_VOICES) ? 1 : 0);
  CheckDlgButton(m_nTripletsId, (s.wRecogOptions & RECOG_OPTION_TRIPLETS) ? 1 : 0);
  // Text recognition is not offered: it always opens unchecked.
  CheckDlgButton(IDC_RECOG_TEXT, 0);
  if (m_bAutoPreviewControl)
    CheckDlgButton(IDC_RECOG_AUTO_PREVIEW, (s.wRecogOptions & RECOG_OPTION_AUTO_PREVIEW) ? 1 : 0);
  // CheckDlgButton sends no click message, so the handler is called directly to bring the language
  // controls in line with the box.
  OnTextRecognition();
}

void CRecognitionOptionsDlg::OnTextRecognition() {
  const BOOL on = IsDlgButtonChecked(IDC_RECOG_TEXT) ? TRUE : FALSE;
  if (CWnd* c = GetDlgItem(IDC_RECOG_LANGUAGE)) c->EnableWindow(on);
  if (CWnd* c = GetDlgItem(IDC_RECOG_LANGUAGE_LABEL)) c->EnableWindow(on);
}

// Starts from the stored settings and overwrites only what the dialog can show. A combo box that
// is missing or has no selection (index -1) leaves its old value in place.
void CRecognitionOptionsDlg::StoreOptions() {
  IPageRecogHost* host = Host();
  if (!host) return;
  const PageRecogSettings s = host->GetSettings();
  int voiceLimit = s.nRecogVoiceLimit & 0xFF, language = s.nRecogLanguage;
  if (auto* voices = static_cast<CComboBox*>(GetDlgItem(IDC_RECOG_VOICE_LIMIT)); voices && voices->GetCurSel() >= 0)
    voiceLimit = voices->GetCurSel() + 1;
  if (auto* languages = static_cast<CComboBox*>(GetDlgItem(IDC_RECOG_LANGUAGE));
      languages && languages->GetCurSel() >= 0)
    language = languages->GetCurSel();
  WORD mask = RECOG_OPTION_ENDINGS | RECOG_OPTION_JOIN_VOICES | RECOG_OPTION_TRIPLETS | RECOG_OPTION_TEXT;
  WORD bits = 0;
  if (IsDlgButtonChecked(IDC_RECOG_ENDINGS)) bits |= RECOG_OPTION_ENDINGS;
  if (IsDlgButtonChecked(IDC_RECOG_JOIN_VOICES)) bits |= RECOG_OPTION_JOIN_VOICES;
  if (IsDlgButtonChecked(m_nTripletsId)) bits |= RECOG_OPTION_TRIPLETS;
  if (IsDlgButtonChecked(IDC_RECOG_TEXT)) bits |= RECOG_OPTION_TEXT;
  // Without the auto preview box its bit stays out of the mask, so the stored choice survives a
  // visit to the plain options dialog.
  if (m_bAutoPreviewControl) {
    mask |= RECOG_OPTION_AUTO_PREVIEW;
    if (IsDlgButtonChecked(IDC_RECOG_AUTO_PREVIEW)) bits |= RECOG_OPTION_AUTO_PREVIEW;
  }
  // Clears the bits this dialog controls, then sets the checked ones. If endings and an unrelated
  // bit were stored and endings is now unchecked, only the unrelated bit remains.
  host->StoreRecogOptions(voiceLimit, language, static_cast<WORD>((s.wRecogOptions & ~mask) | bits));
}

void CRecognitionOptionsDlg::OnOK() {
  StoreOptions();
  CDialog::OnOK();
}

// Cancel keeps what the dialog shows, as OK does.
void CRecognitionOptionsDlg::OnCancel() {
  StoreOptions();
  CDialog::OnCancel();
}

//----------------------------------------------------------------------------------------------------------------
// CPartNameDlg
//----------------------------------------------------------------------------------------------------------------

void CPartNameDlg::DoDataExchange(CDataExchange* dx) {
  DDX_Text(dx, IDC_PART_NAME, m_strName);
  // Must directly follow the DDX call for the same control, because a failed check returns the
  // focus to the control exchanged last.
  DDV_MaxChars(dx, m_strName, kPartNameMaxChars);
}

//----------------------------------------------------------------------------------------------------------------
// CBeginRecognitionDlg
//----------------------------------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CBeginRecognitionDlg, CRecognitionOptionsDlg)
ON_BN_CLICKED(IDC_RECOG_ADD_FILES, &ThisClass::OnAddFiles)
ON_BN_CLICKED(IDC_RECOG_REMOVE, &ThisClass::OnRemove)
ON_BN_CLICKED(IDC_RECOG_MOVE_UP, &ThisClass::OnMoveUp)
ON_BN_CLICKED(IDC_RECOG_MOVE_DOWN, &ThisClass::OnMoveDown)
ON_BN_CLICKED(IDC_RECOG_SAVE_AS, &ThisClass::OnSaveAs)
ON_BN_CLICKED(IDC_RECOG_ABOUT, &ThisClass::OnAbout)
ON_COMMAND(ID_APP_ABOUT, &ThisClass::OnAbout)
ON_BN_CLICKED(IDC_RECOG_AUTO_PREVIEW, &ThisClass::OnSelChange)
ON_LBN_SELCHANGE(IDC_RECOG_LIST, &ThisClass::OnSelChange)
ON_LBN_DBLCLK(IDC_RECOG_LIST, &ThisClass::OnDblClk)
ON_MESSAGE(WM_DROPFILES, &ThisClass::OnDropFiles)
END_MESSAGE_MAP()

CBeginRecognitionDlg::CBeginRecognitionDlg(CRecogFileList* target, CWnd* parent)
    : CRecognitionOptionsDlg(IDD_BEGIN_RECOGNITION, parent, IDC_RECOG_TRIPLETS), m_pTarget(target) {
  // LoadOptions and StoreOptions test this flag, so it has to be set before the dialog opens.
  m_bAutoPreviewControl = true;
}

CBeginRecognitionDlg::~CBeginRecognitionDlg() = default;

BOOL CBeginRecognitionDlg::OnInitDialog() {
  // Calls CDialog directly, not the parent class, whose version would run LoadOptions a second
  // time.
  CDialog::OnInitDialog();
  // Both controls must be attached before UpdateButtons, which reads the list through m_list.
  m_list.SubclassDlgItem(IDC_RECOG_LIST, this);
  m_preview.SubclassDlgItem(IDC_RECOG_PREVIEW, this);
  LoadOptions();
  UpdateButtons();
  if (CWnd* group = GetDlgItem(IDC_RECOG_GROUP)) group->ShowWindow(SW_HIDE);
  if (CWnd* about = GetDlgItem(IDC_RECOG_ABOUT)) {
    CString text;
    about->GetWindowText(text);
    about->SetWindowText(text + LoadText(IDS_ABOUT_BUTTON_SUFFIX));
  }
  SetWindowText(LoadText(IDS_BEGIN_RECOGNITION_CAPTION));
  IPageRecogHost* host = Host();
  // Posted, not called, so that this initialisation finishes before the about box appears.
  if (host && host->IsFirstHostCall()) PostMessage(WM_COMMAND, ID_APP_ABOUT, 0);
  const bool ownWindow = host && (host->GetScannerSettings().wFlags & SCANNER_OWN_WINDOW);
  // The box shows the opposite of the flag: checked when SCANNER_OWN_WINDOW is clear or there is
  // no host.
  CheckDlgButton(IDC_RECOG_OWN_SCANNING, ownWindow ? 0 : 1);
  DragAcceptFiles(GetSafeHwnd(), TRUE);
  return TRUE;
}

// The index must be valid. For a bad one the list box returns LB_ERR (-1), which as a pointer
// would pass a null test.
CRecogFileItem* CBeginRecognitionDlg::Entry(int index) const {
  return reinterpret_cast<CRecogFileItem*>(m_list.GetItemData(index));
}

void CBeginRecognitionDlg::DestroyEntries() {
  // Runs from the end so that deleting a row does not shift those still to come. The list box
  // knows nothing of the items, so each is deleted before its row.
  for (int i = m_list.GetCount(); i-- > 0;) {
    delete Entry(i);
    m_list.DeleteString(static_cast<UINT>(i));
  }
}

// A list box does not work out its scroll width itself. The widest text is measured in the list's
// own font, because a new device context starts with the system font.
void CBeginRecognitionDlg::UpdateListExtent() {
  CClientDC dc(&m_list);
  CFont* font = m_list.GetFont();
  CFont* oldFont = font ? dc.SelectObject(font) : nullptr;
  int widest = 0;
  for (int i = 0, n = m_list.GetCount(); i < n; ++i) {
    CString text;
    m_list.GetText(i, text);
    widest = std::max(widest, static_cast<int>(dc.GetTextExtent(text, text.GetLength()).cx));
  }
  if (oldFont) dc.SelectObject(oldFont);
  m_list.SetHorizontalExtent(widest);
}

// Adds one row per page, so a three-page "song.tif" gives "song.tif p  1" to "song.tif p  3", and
// a single page gets the bare name. Returns false and leaves the list alone when the page count
// cannot be read or is not positive.
bool CBeginRecognitionDlg::AddFile(const char* path) {
  int pages = 0;
  CImageBitmap counter;
  if (counter.GetPageCount(path, &pages) != 0 || pages <= 0) return false;
  const CString name = files::GetFileNameOfPath(path);
  for (int n = 1; n <= pages; ++n) {
    CString text = name;
    if (pages > 1) text.AppendFormat(" p %2d", n);
    const int index = m_list.AddString(text);
    m_list.SetItemData(index, reinterpret_cast<DWORD_PTR>(new CRecogFileItem(path, n, nullptr)));
  }
  UpdateListExtent();
  UpdateButtons();
  return true;
}

void CBeginRecognitionDlg::OnAddFiles() {
  IPageRecogHost* host = Host();
  CString folder = host ? host->GetFolder(RecogFolder::Recog) : CString();
  // With Shift and Ctrl held, the user first picks the starting folder; cancelling that keeps the
  // stored one.
  if (ShiftAndCtrlHeld()) {
    MessageBeep(0);
    CString chosen = folder;
    if (BrowseForFolder(this, LoadText(IDS_SELECT_FOLDER_TITLE), chosen)) folder = chosen;
  }
  CFileDialog dlg(TRUE, nullptr, nullptr, OFN_HIDEREADONLY | OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST | OFN_EXPLORER,
                  LoadText(IDS_IMAGE_FILES_FILTER), this);
  // The structure keeps only the pointer, so folder must stay alive and unchanged until DoModal
  // returns.
  dlg.m_ofn.lpstrInitialDir = folder.IsEmpty() ? nullptr : folder.c_str();
  dlg.m_ofn.nFilterIndex = static_cast<DWORD>(m_nFilterIndex);
  if (dlg.DoModal() != IDOK) return;
  m_nFilterIndex = static_cast<int>(dlg.m_ofn.nFilterIndex);
  CString last;
  for (POSITION pos = dlg.GetStartPosition(); pos;) {
    CString path = dlg.GetNextPathName(pos);
    if (AddFile(path) && host) host->AddToRecentFileList(path);
    last = path;
  }
  // Remembers the folder of the last file chosen, even if that file could not be added.
  if (host && !last.IsEmpty()) host->StoreFolder(RecogFolder::Recog, files::GetFolderOfPath(last));
  OnSelChange();
}

LRESULT CBeginRecognitionDlg::OnDropFiles(WPARAM wParam, LPARAM) {
  auto drop = reinterpret_cast<HDROP>(wParam);
  const UINT count = DragQueryFile(drop, 0xFFFFFFFFu, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    // The length query leaves out the terminating zero, hence the extra byte.
    std::vector<char> path(DragQueryFile(drop, i, nullptr, 0) + 1, 0);
    DragQueryFile(drop, i, path.data(), static_cast<UINT>(path.size()));
    if (AddFile(path.data()) && Host()) Host()->AddToRecentFileList(path.data());
  }
  // Frees the drop data, so it has to come after the last DragQueryFile.
  DragFinish(drop);
  OnSelChange();
  return 0;
}

void CBeginRecognitionDlg::OnRemove() {
  // With Shift and Ctrl held nothing is removed: each click puts the next instrument name in the
  // preview's text, and after index 127 the counter returns to 0.
  if (ShiftAndCtrlHeld()) {
    MessageBeep(0);
    m_preview.SetWindowText(LoadText(IDS_GM_INSTRUMENT_FIRST + m_nInstrumentCounter));
    m_nInstrumentCounter = (m_nInstrumentCounter + 1) % kInstrumentNames;
    return;
  }
  const int n = m_list.GetSelCount();
  if (n <= 0) return;
  std::vector<int> selected(static_cast<std::size_t>(n));
  m_list.GetSelItems(n, selected.data());
  std::sort(selected.begin(), selected.end());
  // Highest index first: with rows 1 and 3 selected, deleting 1 first would turn 3 into 2.
  for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
    delete Entry(*it);
    m_list.DeleteString(static_cast<UINT>(*it));
  }
  // Selects the row that moved into the first gap, or the new last row. Removing rows 3 and 4 of
  // five leaves three, so min(3, 2) selects row 2.
  if (const int count = m_list.GetCount(); count > 0) m_list.SetSel(std::min(selected.front(), count - 1), TRUE);
  UpdateButtons();
  OnSelChange();
}

namespace {
// Swaps the texts and item data of entries a and b.
void SwapEntries(CListBox& list, int a, int b) {
  // Each row is deleted and inserted again at the same index, which leaves the other rows in
  // place. Texts and item pointers are read beforehand because deletion discards them, and the new
  // rows come back unselected.
  CString ta, tb;
  list.GetText(a, ta);
  list.GetText(b, tb);
  const DWORD_PTR da = list.GetItemData(a), db = list.GetItemData(b);
  list.DeleteString(static_cast<UINT>(a));
  list.InsertString(a, tb);
  list.SetItemData(a, db);
  list.DeleteString(static_cast<UINT>(b));
  list.InsertString(b, ta);
  list.SetItemData(b, da);
}

// Moves each selected row by step, which is -1 or 1, and keeps the rows selected. The vector after
// collects their final positions, which is how a row blocked at the end also holds back the
// selected rows directly behind it: with rows 0 and 1 selected, moving up changes nothing.
void MoveSelection(CListBox& list, int step) {
  const int n = list.GetSelCount(), count = list.GetCount();
  if (n <= 0) return;
  std::vector<int> selected(static_cast<std::size_t>(n));
  list.GetSelItems(n, selected.data());
  std::sort(selected.begin(), selected.end());
  // The row leading in the direction of travel goes first to make room. Moving rows 1 and 2 down
  // handles 2 to 3, then 1 to 2.
  if (step > 0) std::reverse(selected.begin(), selected.end());
  std::vector<int> after;
  for (int i : selected) {
    const int to = i + step;
    // An entry at the list's end, or behind one that could not move, stays.
    if (to < 0 || to >= count || std::find(after.begin(), after.end(), to) != after.end()) {
      after.push_back(i);
      continue;
    }
    SwapEntries(list, std::min(i, to), std::max(i, to));
    after.push_back(to);
  }
  // Index -1 addresses all rows, so this clears the selection before the final positions are
  // selected.
  list.SetSel(-1, FALSE);
  for (int i : after) list.SetSel(i, TRUE);
}
}  // namespace

void CBeginRecognitionDlg::OnMoveUp() {
  MoveSelection(m_list, -1);
  UpdateButtons();
}

void CBeginRecognitionDlg::OnMoveDown() {
  MoveSelection(m_list, 1);
  UpdateButtons();
}

void CBeginRecognitionDlg::UpdateButtons() {
  const int count = m_list.GetCount(), n = m_list.GetSelCount();
  int first = -1, last = -1;
  if (n > 0) {
    std::vector<int> selected(static_cast<std::size_t>(n));
    m_list.GetSelItems(n, selected.data());
    first = *std::min_element(selected.begin(), selected.end());
    last = *std::max_element(selected.begin(), selected.end());
  }
  int headers = 0;
  for (int i = 0; i < count; ++i)
    if (Entry(i) && Entry(i)->IsHeader()) ++headers;
  auto enable = [&](UINT id, bool on) {
    if (CWnd* c = GetDlgItem(id)) c->EnableWindow(on ? TRUE : FALSE);
  };
  enable(IDC_RECOG_REMOVE, n > 0);
  // Depends on the topmost selected row alone: with rows 0 and 2 selected, Move Up is disabled
  // even though row 2 has room.
  enable(IDC_RECOG_MOVE_UP, n > 0 && first > 0);
  enable(IDC_RECOG_MOVE_DOWN, n > 0 && last < count - 1);
  enable(IDC_RECOG_SAVE_AS, count > 0);
  // The same condition OnOK tests: at least one row, and either all headers or none.
  enable(IDOK, count > 0 && (headers == count || headers == 0));
}

// A null item or a header has no picture of its own and empties the preview.
void CBeginRecognitionDlg::ShowEntry(CRecogFileItem* item) {
  if (item && !item->IsHeader())
    m_preview.SetImageFromFile(item->strPath, item->nPage, kPreviewDisplayMode, kPreviewDisplayValue, FALSE);
  else
    m_preview.SetImageFromFile(nullptr, 0);
}

void CBeginRecognitionDlg::OnSelChange() {
  UpdateButtons();
  // Also runs when the auto preview box is clicked, so ticking it shows the selected page at once.
  // With no selection or several rows, the preview is emptied.
  if (IsDlgButtonChecked(IDC_RECOG_AUTO_PREVIEW) && m_list.GetSelCount() == 1) {
    int index = -1;
    m_list.GetSelItems(1, &index);
    ShowEntry(index >= 0 ? Entry(index) : nullptr);
  } else {
    m_preview.SetImageFromFile(nullptr, 0);
  }
}

void CBeginRecognitionDlg::OnDblClk() {
  // In a multiple-selection list this is the row with the focus, here the one double-clicked. It
  // is shown whether or not auto preview is on.
  const int index = m_list.GetCurSel();
  ShowEntry(index >= 0 ? Entry(index) : nullptr);
}

void CBeginRecognitionDlg::OnAbout() {
  if (IPageRecogHost* host = Host()) host->ShowAbout();
}

void CBeginRecognitionDlg::OnSaveAs() {
  CFileDialog dlg(FALSE, ".TIF", nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LoadText(IDS_TIFF_SAVE_FILTER), this);
  dlg.m_ofn.nFilterIndex = kFilterG4;
  if (dlg.DoModal() != IDOK) return;
  const CString confirmed = dlg.GetPathName();
  // The result is always a .tif file, whatever extension was typed, so the name may differ from
  // the one the dialog checked.
  const CString path = WithExtension(confirmed, kTiffExtension);
  if (!ConfirmReplace(confirmed, path)) return;
  const int format = dlg.m_ofn.nFilterIndex == kFilterUncompressed ? IMG_FORMAT_TIFF : IMG_FORMAT_TIFF_G4;
  if (SavePagesAs(path, format) && Host()) Host()->AddToRecentFileList(path);
  OnSelChange();
}

// Writes the pages in row order into one file, with a header's pages taking the header's place. On
// success the rows are replaced by those of the new file; on failure they stay and a message gives
// the reason.
bool CBeginRecognitionDlg::SavePagesAs(const CString& path, int format) {
  CPageFileWriter writer;
  bool ok = writer.Begin(path, kTiffExtension);
  auto write = [&](CRecogFileItem* item) {
    // The loop over a header's pages does not stop by itself after a failure, so later calls must
    // return here.
    if (!ok || item->IsHeader()) return;
    CImageBitmap& image = item->GetImage();
    if (!image.IsValid()) {
      writer.FailLoad();
      ok = false;
      return;
    }
    ok = writer.AddPage(image.GetHandle(), format);
    // Releases the picture once written, so a long list does not keep all its pages loaded.
    image.Delete();
  };
  for (int i = 0; i < m_list.GetCount() && ok; ++i) {
    CRecogFileItem* item = Entry(i);
    if (!item) continue;
    if (item->IsHeader())
      for (CRecogFileItem* member : item->pGroup->Items()) write(member);
    else
      write(item);
  }
  ok = ok && writer.Commit();
  if (!ok) {
    writer.Abort();
    CString text;
    AfxFormatString2(text, IDS_PAGE_LIST_NOT_SAVED, path, LoadText(writer.FailureText()));
    AfxMessageBox(text, MB_OK | MB_ICONEXCLAMATION);
    return false;
  }
  // Only after the commit, because until then the old entries are the source of the pages and must
  // survive a failure.
  DestroyEntries();
  AddFile(path);
  return true;
}

void CBeginRecognitionDlg::OnOK() {
  const int count = m_list.GetCount();
  int headers = 0;
  for (int i = 0; i < count; ++i)
    if (Entry(i)->IsHeader()) ++headers;
  if (count == 0 || (headers != 0 && headers != count)) return;  // a mix of headers and pages does nothing
  if (headers == count) {
    for (int i = 0; i < count; ++i) {
      CRecogFileItem* header = Entry(i);
      // Flattens each group: the header goes first, then its pages, taken out until the group is
      // empty. The other branch builds the same header-then-pages order.
      m_pTarget->AddTail(header);
      while (CRecogFileItem* page = header->pGroup->RemoveHead()) m_pTarget->AddTail(page);
    }
  } else {
    CString first;
    m_list.GetText(0, first);
    CString name = CutAtLastDot(first);
    if (Host() && Host()->AsksPartName()) {
      CPartNameDlg ask(this);
      ask.m_strName = name;
      // Nothing has been moved yet, so cancelling the name prompt returns to the dialog with the
      // list intact.
      if (ask.DoModal() != IDOK) return;
      name = ask.m_strName;
    }
    m_pTarget->AddTail(new CRecogFileItem(name, 0, new CRecogFileList));
    for (int i = 0; i < count; ++i) m_pTarget->AddTail(Entry(i));
  }
  m_list.ResetContent();  // the entries belong to the target list now
  CRecognitionOptionsDlg::OnOK();
}

void CBeginRecognitionDlg::OnCancel() {
  // Must run while the list window still exists, since the rows hold the only pointers to the
  // items. The parent's OnCancel then still stores the options.
  DestroyEntries();
  CRecognitionOptionsDlg::OnCancel();
}

// Fills list only when the result is IDOK; a null list gives IDCANCEL without opening the dialog.
int RunBeginRecognitionDialog(CRecogFileList* list, CWnd* parent) {
  if (!list) return IDCANCEL;
  CBeginRecognitionDlg dlg(list, parent);
  return static_cast<int>(dlg.DoModal());
}

// Cancel stores the options too, so the result does not tell whether they were saved.
int RunRecognitionOptionsDialog(CWnd* parent) {
  CRecognitionOptionsDlg dlg(parent);
  return static_cast<int>(dlg.DoModal());
}
