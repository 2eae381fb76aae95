/*
 * Turns text templates into dialogs and runs them without a screen. A template is parsed once,
 * cached by id, and its lines become child windows when a dialog is created. UpdateData carries
 * values between controls and variables through the DDX and DDV functions; a refused value throws
 * CUserException, which UpdateData turns into FALSE. A modal dialog asks its questions through
 * platform::ui::Ask, applies the answer to the controls and presses a button, round after round,
 * until EndDialog marks it ended. The last part keeps the windows that accept dropped files and
 * hands them simulated drops.
 */
#include "platform/framework/dialog.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <cerrno>
#include <cmath>
#include <map>
#include <memory>
#include <sstream>

#include "platform/clock/clock.h"
#include "platform/text/resource_table.h"
#include "platform/text/string_table.h"

namespace {


// The whole text must be a number: empty text, trailing characters and overflow fail. Base 0 takes
// the base from the prefix, so "0x10" gives 16 and "010" gives 8.
bool ToInt(const std::string& s, long& v) {
  char* end = nullptr;
  errno = 0;
  v = std::strtol(s.c_str(), &end, 0);
  return !s.empty() && end && *end == 0 && errno == 0;
}

// HIDDEN adds no bit of its own; the parser notices the word separately and then leaves out
// WS_VISIBLE. The words are not tied to a kind of control, and different words may share a bit.
const std::map<std::string, DWORD>& FlagWords() {
  static const std::map<std::string, DWORD> kFlags = {
      {"GROUP", WS_GROUP},           {"TABSTOP", WS_TABSTOP},           {"DISABLED", WS_DISABLED},
      {"HIDDEN", 0},                 {"READONLY", ES_READONLY},         {"MULTILINE", ES_MULTILINE},
      {"NUMBER", ES_NUMBER},         {"MULTIPLESEL", LBS_MULTIPLESEL},  {"EXTENDEDSEL", LBS_EXTENDEDSEL},
      {"SORT", LBS_SORT},            {"NOTIFY", LBS_NOTIFY},            {"DROPDOWN", CBS_DROPDOWN},
      {"DROPDOWNLIST", CBS_DROPDOWNLIST}, {"VERT", SBS_VERT},          {"SETBUDDYINT", UDS_SETBUDDYINT},
      {"AUTOBUDDY", UDS_AUTOBUDDY},  {"OWNERDRAW", 0x10},               {"PUSHLIKE", BS_PUSHLIKE},
      {"BITMAP", BS_BITMAP},         {"CENTER", DS_CENTER},             {"MODALFRAME", DS_MODALFRAME}};
  return kFlags;
}

// The first word of a control line and the style bits it starts with. A kind added here also needs
// its branch in MakeControl and ClassOfKind, or it becomes a static text.
const std::map<std::string, DWORD>& KindStyles() {
  static const std::map<std::string, DWORD> kKinds = {
      {"PUSHBUTTON", BS_PUSHBUTTON},         {"DEFPUSHBUTTON", BS_DEFPUSHBUTTON}, {"CHECKBOX", BS_CHECKBOX},
      {"AUTOCHECKBOX", BS_AUTOCHECKBOX},     {"RADIOBUTTON", BS_RADIOBUTTON},     {"AUTORADIOBUTTON", BS_AUTORADIOBUTTON},
      {"AUTO3STATE", BS_AUTO3STATE},         {"GROUPBOX", BS_GROUPBOX},           {"EDITTEXT", 0},
      {"LTEXT", 0},                          {"CTEXT", 1},                         {"RTEXT", 2},
      {"ICON", 3},                           {"LISTBOX", 0},                       {"COMBOBOX", 0},
      {"SCROLLBAR", 0},                      {"SPIN", 0},                          {"SLIDER", 0},
      {"PROGRESS", 0}};
  return kKinds;
}

// Kind of control to make for a template line.
std::unique_ptr<CWnd> MakeControl(const std::string& kind) {
  // The substring tests cover whole families: "BUTTON" also matches DEFPUSHBUTTON and
  // AUTORADIOBUTTON, and "CHECKBOX" matches AUTOCHECKBOX. The texts and ICON fall through to
  // CStatic at the end.
  if (kind.find("BUTTON") != std::string::npos || kind.find("CHECKBOX") != std::string::npos ||
      kind == "GROUPBOX" || kind == "AUTO3STATE")
    return std::make_unique<CButton>();
  if (kind == "EDITTEXT") return std::make_unique<CEdit>();
  if (kind == "LISTBOX") return std::make_unique<CListBox>();
  if (kind == "COMBOBOX") return std::make_unique<CComboBox>();
  if (kind == "SCROLLBAR") return std::make_unique<CScrollBar>();
  if (kind == "SPIN") return std::make_unique<CSpinButtonCtrl>();
  if (kind == "SLIDER") return std::make_unique<CSliderCtrl>();
  if (kind == "PROGRESS") return std::make_unique<CProgressCtrl>();
  return std::make_unique<CStatic>();
}

// Must branch exactly as MakeControl does. Other code here reads the class name and then casts to
// the matching C++ type, so a mismatch would make those casts wrong.
const char* ClassOfKind(const std::string& kind) {
  if (kind.find("BUTTON") != std::string::npos || kind.find("CHECKBOX") != std::string::npos ||
      kind == "GROUPBOX" || kind == "AUTO3STATE")
    return "Button";
  if (kind == "EDITTEXT") return "Edit";
  if (kind == "LISTBOX") return "ListBox";
  if (kind == "COMBOBOX") return "ComboBox";
  if (kind == "SCROLLBAR") return "ScrollBar";
  if (kind == "SPIN") return "msctls_updown32";
  if (kind == "SLIDER") return "msctls_trackbar32";
  if (kind == "PROGRESS") return "msctls_progress32";
  return "Static";
}

std::string Format2(UINT id, const std::string& a, const std::string& b) {
  CString s;
  AfxFormatString2(s, id, a.c_str(), b.c_str());
  return s.c_str();
}

}  // namespace

// Reads one item per line into a local template and moves it to the output only at the end, so a
// failed parse leaves the caller's template untouched.
bool ParseDialogTemplate(const std::string& text, DialogTemplate& out, std::string* error) {
  DialogTemplate t;
  std::istringstream in(text);
  std::string line;
  int lineNo = 0;
  bool haveDialog = false;
  // Returns false so that a caller can record the reason and leave in one statement.
  auto fail = [&](const std::string& why) {
    if (error) *error = "dialog template line " + std::to_string(lineNo) + ": " + why;
    return false;
  };
  while (std::getline(in, line)) {
    ++lineNo;
    bool ok;
    // A quoted word keeps its opening quote, which is how the checks below tell a text from a bare
    // word; substr(1) then drops it.
    auto w = platform::text::SplitResourceWords(line, ok);
    if (!ok) return fail("unterminated text");
    if (w.empty()) continue;
    // Turns x y w h into edges: 10 20 50 14 becomes left 10, top 20, right 60, bottom 34. A
    // negative position is accepted, a negative size is not, and the rectangle is written only on
    // success.
    auto rectAt = [&](std::size_t k, CRect& r) {
      long v[4];
      for (int j = 0; j < 4; ++j)
        if (k + j >= w.size() || !ToInt(w[k + j], v[j])) return false;
      if (v[2] < 0 || v[3] < 0) return false;
      r = CRect(v[0], v[1], v[0] + v[2], v[1] + v[3]);
      return true;
    };
    // Adds up the style bits from word k to the end of the line. An unknown word has already set
    // the error text, so callers just return false.
    auto flagsFrom = [&](std::size_t k, DWORD& style, bool& hidden) {
      for (; k < w.size(); ++k) {
        auto it = FlagWords().find(w[k]);
        if (it == FlagWords().end()) return fail("unknown flag " + w[k]);
        if (w[k] == "HIDDEN") hidden = true;
        style |= it->second;
      }
      return true;
    };
    if (w[0] == "DIALOG") {
      // Word 0 is DIALOG, 1 the caption and 2 to 5 the rectangle, which makes six words the
      // minimum and puts the first flag at index 6.
      if (w.size() < 6 || w[1].empty() || w[1][0] != '"' || !rectAt(2, t.rect)) return fail("DIALOG needs a caption and x y w h");
      t.caption = w[1].substr(1);
      bool hidden = false;
      if (!flagsFrom(6, t.style, hidden)) return false;
      haveDialog = true;
    } else if (w[0] == "FONT") {
      long pts;
      if (w.size() < 3 || !ToInt(w[1], pts) || w[2][0] != '"') return fail("FONT needs points and a face");
      t.fontPoints = static_cast<int>(pts);
      t.fontFace = w[2].substr(1);
    } else {
      auto kind = KindStyles().find(w[0]);
      if (kind == KindStyles().end()) return fail("unknown control " + w[0]);
      DialogItemTemplate item;
      item.kind = w[0];
      long id;
      // Seven words are the minimum: kind, id, text and four numbers. The id has to fit the 16-bit
      // low word in which WM_COMMAND carries it.
      if (w.size() < 7 || !ToInt(w[1], id) || id < 0 || id > 0xFFFF) return fail("control needs an id 0-65535");
      if (w[2].empty() || w[2][0] != '"') return fail("control needs a text");
      item.id = static_cast<UINT>(id);
      item.text = w[2].substr(1);
      if (!rectAt(3, item.rect)) return fail("control needs x y w h");
      item.style = kind->second | WS_CHILD;
      bool hidden = false;
      if (!flagsFrom(7, item.style, hidden)) return false;
      // Controls are visible unless the line says HIDDEN.
      if (!hidden) item.style |= WS_VISIBLE;
      // Items keep the order of their lines, which later decides the automatic buddy of a spin
      // button.
      t.items.push_back(std::move(item));
    }
  }
  // The DIALOG line may stand anywhere among the others, so its absence is known only after the
  // last line.
  if (!haveDialog) return fail("no DIALOG line");
  out = std::move(t);
  return true;
}

namespace {
// Owns the parsed templates. Each sits in its own allocation, so a pointer handed out stays valid
// while other ids are added.
std::map<UINT, std::unique_ptr<DialogTemplate>>& TemplateCache() {
  static std::map<UINT, std::unique_ptr<DialogTemplate>> cache;
  return cache;
}
}  // namespace

// A text registered here wins over an embedded file of the same id, as lookups try the cache
// first. Registering an id again destroys its former template, so earlier pointers to it must no
// longer be used. A text that fails to parse leaves the former one in place.
bool RegisterDialogTemplate(UINT id, const std::string& text, std::string* error) {
  auto t = std::make_unique<DialogTemplate>();
  if (!ParseDialogTemplate(text, *t, error)) return false;
  t->id = id;
  TemplateCache()[id] = std::move(t);
  return true;
}

// Returns a pointer owned by the cache. If no such template exists the result is null and the
// error text is not touched; it is filled only when an embedded file fails to parse. Failures are
// not cached, so the next call tries again.
const DialogTemplate* FindDialogTemplate(UINT id, std::string* error) {
  auto& cache = TemplateCache();
  if (auto it = cache.find(id); it != cache.end()) return it->second.get();
  const auto* f = platform::resources::FindEmbeddedFile("dialogs", std::to_string(id));
  if (!f) return nullptr;
  auto t = std::make_unique<DialogTemplate>();
  if (!ParseDialogTemplate(std::string(reinterpret_cast<const char*>(f->data), f->size), *t, error)) return nullptr;
  t->id = id;
  return (cache[id] = std::move(t)).get();
}

// ----------------------------------------------------------------------------------------------------------------
// Data exchange

CWnd* CDataExchange::PrepareCtrl(int id) {
  // A missing dialog or control ends the whole exchange by exception, so the DDX functions can use
  // the result without a null check.
  CWnd* c = m_pDlgWnd ? m_pDlgWnd->GetDlgItem(static_cast<UINT>(id)) : nullptr;
  if (!c) throw CUserException();
  // Remembered so that Fail can put the focus on the control whose value was refused.
  m_idLastControl = id;
  return c;
}

// Does not return. The exchange functions count on that: the statements after their checks run
// only for good values.
void CDataExchange::Fail() {
  if (m_pDlgWnd)
    if (CWnd* c = m_pDlgWnd->GetDlgItem(static_cast<UINT>(m_idLastControl))) c->SetFocus();
  throw CUserException();
}

void DDX_Text(CDataExchange* dx, int id, CString& value) {
  CWnd* c = dx->PrepareEditCtrl(id);
  if (dx->m_bSaveAndValidate) c->GetWindowText(value);
  else c->SetWindowText(value);
}

namespace {

// Shared by the integer overloads of DDX_Text. The range is checked in long long before the cast,
// so a value too big for T is refused rather than cut off, and the variable keeps its old value on
// failure.
template <typename T>
void TextNumber(CDataExchange* dx, int id, T& value, long long lo, long long hi, UINT message) {
  CWnd* c = dx->PrepareEditCtrl(id);
  if (!dx->m_bSaveAndValidate) {
    c->SetWindowText(std::to_string(value).c_str());
    return;
  }
  CString t;
  c->GetWindowText(t);
  std::string s(t.c_str());
  // For text of blanks only, the search gives npos and everything is erased. The next line then
  // also finds npos, and npos + 1 wraps to 0, which is harmless on an empty string.
  s.erase(0, s.find_first_not_of(" \t"));
  s.erase(s.find_last_not_of(" \t") + 1);
  char* end = nullptr;
  errno = 0;
  // Always decimal, unlike ToInt: "010" is 10, and "0x10" stops at the x and is refused.
  const long long v = std::strtoll(s.c_str(), &end, 10);
  if (s.empty() || !end || *end || errno || v < lo || v > hi) {
    AfxMessageBox(message, MB_OK | MB_ICONEXCLAMATION);
    dx->Fail();
  }
  value = static_cast<T>(v);
}

}  // namespace

// The limits and the message id are all that differ between these overloads. A long is held to 32
// bits whatever its size on the platform, and a BYTE is shown as a number, since std::to_string
// promotes it to int.
void DDX_Text(CDataExchange* dx, int id, int& value) { TextNumber(dx, id, value, INT32_MIN, INT32_MAX, 61700); }
void DDX_Text(CDataExchange* dx, int id, UINT& value) { TextNumber(dx, id, value, 0, UINT32_MAX, 61705); }
void DDX_Text(CDataExchange* dx, int id, long& value) { TextNumber(dx, id, value, INT32_MIN, INT32_MAX, 61700); }
void DDX_Text(CDataExchange* dx, int id, short& value) { TextNumber(dx, id, value, INT16_MIN, INT16_MAX, 61700); }
void DDX_Text(CDataExchange* dx, int id, BYTE& value) { TextNumber(dx, id, value, 0, 255, 61705); }

void DDX_Text(CDataExchange* dx, int id, double& value) {
  CWnd* c = dx->PrepareEditCtrl(id);
  if (!dx->m_bSaveAndValidate) {
    char buf[64];
    // Fifteen significant digits show 0.1 as "0.1"; seventeen would bring out the binary rounding
    // error.
    std::snprintf(buf, sizeof buf, "%.15g", value);
    c->SetWindowText(buf);
    return;
  }
  CString t;
  c->GetWindowText(t);
  char* end = nullptr;
  const double v = std::strtod(t.c_str(), &end);
  // strtod also accepts "inf" and "nan" and returns infinity for numbers that are too large; the
  // isfinite test refuses them all. Trailing characters, blanks included, are refused too.
  if (t.IsEmpty() || !end || *end || !std::isfinite(v)) {
    AfxMessageBox(61702, MB_OK | MB_ICONEXCLAMATION);
    dx->Fail();
  }
  value = v;
}

// The cast is not checked, so the id must name a button; the typed exchanges below rely on their
// ids in the same way.
void DDX_Check(CDataExchange* dx, int id, int& value) {
  auto* b = static_cast<CButton*>(dx->PrepareCtrl(id));
  if (dx->m_bSaveAndValidate) value = b->GetCheck();
  else b->SetCheck(value);
}

// The id names the first button of a group, and the value is the position among its radio buttons.
// With a radio button, a label and two more radio buttons, checking the last one gives 2, because
// the label is not counted.
void DDX_Radio(CDataExchange* dx, int id, int& value) {
  CWnd* first = dx->PrepareCtrl(id);
  CWnd* parent = dx->m_pDlgWnd;
  auto kids = parent->GetChildren();
  auto it = std::find(kids.begin(), kids.end(), first);
  // Stays -1 when no button of the group is checked.
  if (dx->m_bSaveAndValidate) value = -1;
  int index = 0;
  for (; it != kids.end(); ++it) {
    // WS_GROUP on any later control, a label included, begins the next group. The first button is
    // exempt because it normally carries that style itself.
    if (it != kids.begin() && *it != first && ((*it)->GetStyle() & WS_GROUP)) break;
    if ((*it)->GetClassName() != "Button") continue;
    const DWORD type = (*it)->GetStyle() & BS_TYPEMASK;
    if (type != BS_RADIOBUTTON && type != BS_AUTORADIOBUTTON) continue;
    auto* b = static_cast<CButton*>(*it);
    if (dx->m_bSaveAndValidate) {
      if (b->GetCheck()) value = index;
    } else {
      // A value of -1 matches no index and so clears the whole group.
      b->SetCheck(index == value ? 1 : 0);
    }
    ++index;
  }
}

void DDX_LBIndex(CDataExchange* dx, int id, int& index) {
  auto* lb = static_cast<CListBox*>(dx->PrepareCtrl(id));
  if (dx->m_bSaveAndValidate) index = lb->GetCurSel();
  else lb->SetCurSel(index);
}

// Loading selects by prefix, so "Ab" may select "Abc". If nothing matches, the selection is
// cleared; saving without a selection gives an empty string.
void DDX_LBString(CDataExchange* dx, int id, CString& value) {
  auto* lb = static_cast<CListBox*>(dx->PrepareCtrl(id));
  if (dx->m_bSaveAndValidate) {
    const int i = lb->GetCurSel();
    if (i >= 0) lb->GetText(i, value);
    else value.Empty();
  } else if (lb->SelectString(-1, value) < 0) {
    lb->SetCurSel(-1);
  }
}

void DDX_CBIndex(CDataExchange* dx, int id, int& index) {
  auto* cb = static_cast<CComboBox*>(dx->PrepareCtrl(id));
  if (dx->m_bSaveAndValidate) index = cb->GetCurSel();
  else cb->SetCurSel(index);
}

void DDX_CBString(CDataExchange* dx, int id, CString& value) {
  auto* cb = static_cast<CComboBox*>(dx->PrepareCtrl(id));
  if (dx->m_bSaveAndValidate) {
    // Reads the field rather than the selected item, so typed text that is not in the list is
    // saved as well.
    cb->GetWindowText(value);
  } else if (cb->SelectString(-1, value) < 0) {
    // Text that matches no item still goes into the field.
    cb->SetWindowText(value);
  }
}

void DDX_Scroll(CDataExchange* dx, int id, int& value) {
  auto* sb = static_cast<CScrollBar*>(dx->PrepareCtrl(id));
  if (dx->m_bSaveAndValidate) value = sb->GetScrollPos();
  else sb->SetScrollPos(value);
}

void DDX_Slider(CDataExchange* dx, int id, int& value) {
  auto* s = static_cast<CSliderCtrl*>(dx->PrepareCtrl(id));
  if (dx->m_bSaveAndValidate) value = s->GetPos();
  else s->SetPos(value);
}

void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
  // The exchange runs at every UpdateData, but a control object can be attached only once; later
  // passes stop here.
  if (control.m_hWnd) return;
  CWnd* c = dx->PrepareCtrl(id);
  if (!control.SubclassWindow(c->m_hWnd)) throw CUserException();
}

// Call this right after the DDX function of the same control: Fail puts the focus on the control
// prepared last. The variable already holds the refused value by then. Both limits are allowed
// values, and nothing is checked while loading.
void DDV_MinMaxInt(CDataExchange* dx, int value, int minVal, int maxVal) {
  if (!dx->m_bSaveAndValidate || (value >= minVal && value <= maxVal)) return;
  AfxMessageBox(Format2(61701, std::to_string(minVal), std::to_string(maxVal)).c_str(), MB_OK | MB_ICONEXCLAMATION);
  dx->Fail();
}
void DDV_MinMaxUInt(CDataExchange* dx, UINT value, UINT minVal, UINT maxVal) {
  if (!dx->m_bSaveAndValidate || (value >= minVal && value <= maxVal)) return;
  AfxMessageBox(Format2(61701, std::to_string(minVal), std::to_string(maxVal)).c_str(), MB_OK | MB_ICONEXCLAMATION);
  dx->Fail();
}
void DDV_MinMaxLong(CDataExchange* dx, long value, long minVal, long maxVal) {
  if (!dx->m_bSaveAndValidate || (value >= minVal && value <= maxVal)) return;
  AfxMessageBox(Format2(61701, std::to_string(minVal), std::to_string(maxVal)).c_str(), MB_OK | MB_ICONEXCLAMATION);
  dx->Fail();
}
void DDV_MinMaxDouble(CDataExchange* dx, double value, double minVal, double maxVal) {
  if (!dx->m_bSaveAndValidate || (value >= minVal && value <= maxVal)) return;
  char a[32], b[32];
  // Only the message is rounded to six significant digits; the comparison above uses the full
  // values.
  std::snprintf(a, sizeof a, "%g", minVal);
  std::snprintf(b, sizeof b, "%g", maxVal);
  AfxMessageBox(Format2(61703, a, b).c_str(), MB_OK | MB_ICONEXCLAMATION);
  dx->Fail();
}
void DDV_MaxChars(CDataExchange* dx, const CString& value, int maxChars) {
  if (!dx->m_bSaveAndValidate || value.GetLength() <= maxChars) return;
  CString s;
  AfxFormatString1(s, 61704, std::to_string(maxChars).c_str());
  AfxMessageBox(s, MB_OK | MB_ICONEXCLAMATION);
  dx->Fail();
}

// ----------------------------------------------------------------------------------------------------------------
// Dialogs

IMPLEMENT_DYNAMIC(CDialog, CWnd)

BEGIN_MESSAGE_MAP(CDialog, CWnd)
  ON_COMMAND(IDOK, &CDialog::OnOK)
  ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
  ON_WM_CLOSE()
END_MESSAGE_MAP()

CDialog::~CDialog() {
  // Done in the destructor's body, while the template's control objects are still alive.
  if (IsWindow()) DestroyWindow();
}

// Dialog units to pixels: four horizontal units make kDialogBaseX pixels, and eight vertical units
// make kDialogBaseY. The four edges are converted, not width and height, so controls that touch in
// units still touch in pixels.
void CDialog::MapDialogRect(RECT* r) const {
  if (!r) return;
  r->left = MulDiv(r->left, kDialogBaseX, 4);
  r->right = MulDiv(r->right, kDialogBaseX, 4);
  r->top = MulDiv(r->top, kDialogBaseY, 8);
  r->bottom = MulDiv(r->bottom, kDialogBaseY, 8);
}

// Stops at the first control that cannot be created; those made before it stay in the vector,
// which owns the control objects.
bool CreateTemplateControls(CWnd* parent, const DialogTemplate& t, std::vector<std::unique_ptr<CWnd>>& controls,
                            UINT* defaultId) {
  for (const DialogItemTemplate& item : t.items) {
    auto ctl = MakeControl(item.kind);
    CRect cr = item.rect;
    cr.left = MulDiv(cr.left, kDialogBaseX, 4), cr.right = MulDiv(cr.right, kDialogBaseX, 4);
    cr.top = MulDiv(cr.top, kDialogBaseY, 8), cr.bottom = MulDiv(cr.bottom, kDialogBaseY, 8);
    // The qualified call is needed because the control classes declare a Create of their own that
    // hides this one.
    if (!ctl->CWnd::Create(ClassOfKind(item.kind), item.text.c_str(), item.style, cr, parent, item.id)) return false;
    if (item.kind == "EDITTEXT" && (item.style & ES_READONLY)) static_cast<CEdit*>(ctl.get())->SetReadOnly(TRUE);
    if (item.kind == "SPIN") {
      auto* spin = static_cast<CSpinButtonCtrl*>(ctl.get());
      // The lower end is 100 and the upper end 0, the range a new up-down control has in Windows.
      spin->SetRange(100, 0);
      // An automatic buddy is the control just before the spin button.
      if ((item.style & UDS_AUTOBUDDY) && !controls.empty()) spin->SetBuddy(controls.back().get());
    }
    // With several default buttons in a template, the last one counts.
    if (item.kind == "DEFPUSHBUTTON" && defaultId) *defaultId = item.id;
    controls.push_back(std::move(ctl));
  }
  return true;
}

// Both creation paths pass visible as false and show the window themselves, after initialization
// has filled the controls.
BOOL CDialog::CreateFromTemplate(UINT templateId, CWnd* parent, bool visible) {
  const DialogTemplate* t = FindDialogTemplate(templateId);
  if (!t) return FALSE;
  m_nIDTemplate = templateId;
  CRect r = t->rect;
  MapDialogRect(&r);
  if (!CWnd::CreateEx(0, "#32770", t->caption.c_str(), WS_POPUP | WS_CAPTION | t->style, r, parent, 0)) return FALSE;
  if (!CreateTemplateControls(this, *t, m_templateControls, &m_nDefId)) return FALSE;
  if (visible) ShowWindow(SW_SHOW);
  return TRUE;
}

BOOL CDialog::Create(UINT templateId, CWnd* parent) {
  // Decides what EndDialog does: a modeless dialog is destroyed there at once.
  m_bModal = false;
  m_bEnded = false;
  if (!CreateFromTemplate(templateId, parent ? parent : m_pParentWnd, false)) return FALSE;
  SendMessage(WM_INITDIALOG);
  // The handler may have ended the dialog, and OnInitDialog needs a live window. The same is
  // checked again before showing it.
  if (!IsWindow()) return FALSE;
  OnInitDialog();
  if (IsWindow()) ShowWindow(SW_SHOW);
  return IsWindow();
}

BOOL CDialog::OnInitDialog() {
  // Fills the controls from the members and attaches DDX_Control objects. An override has to call
  // the base method, or UpdateData(FALSE) itself, to get this.
  UpdateData(FALSE);
  return TRUE;
}

// The exchange stops at the first failure, so members handled before it already have their new
// values when this returns FALSE.
BOOL CDialog::UpdateData(BOOL save) {
  CDataExchange dx(this, save);
  try {
    DoDataExchange(&dx);
  } catch (CUserException&) {
    return FALSE;
  }
  return TRUE;
}

void CDialog::OnOK() {
  // A refused value leaves the dialog open, with the focus on the control at fault.
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

// Goes through OnCancel, so an override of that method sees the close box as well.
void CDialog::OnClose() { OnCancel(); }

// In a modal dialog this only sets the mark: DoModal sees it, leaves its loop and destroys the
// window, so a handler still running keeps a valid window until it returns.
void CDialog::EndDialog(int result) {
  m_bEnded = true;
  m_nResult = result;
  if (!m_bModal && IsWindow()) DestroyWindow();
}

void CDialog::SetDefID(UINT id) { m_nDefId = id; }
// Id in the low word and DC_HASDEFID in the high word, the form of a DM_GETDEFID result.
DWORD CDialog::GetDefID() const { return MAKELONG(static_cast<WORD>(m_nDefId), DC_HASDEFID); }

void CDialog::GotoDlgCtrl(CWnd* control) {
  if (control) control->SetFocus();
}

void CDialog::NextDlgCtrl() {
  auto kids = GetChildren();
  if (kids.empty()) return;
  auto it = std::find(kids.begin(), kids.end(), GetFocus());
  // At most one full round, so a dialog without a usable tab stop ends the search with the focus
  // unchanged.
  for (std::size_t n = 0; n < kids.size(); ++n) {
    // Wraps from the last control to the first, and also starts at the first when the focus is on
    // none of them.
    it = (it == kids.end() || std::next(it) == kids.end()) ? kids.begin() : std::next(it);
    if (((*it)->GetStyle() & WS_TABSTOP) && (*it)->IsWindowEnabled()) {
      (*it)->SetFocus();
      return;
    }
  }
}

void CDialog::PrevDlgCtrl() {
  auto kids = GetChildren();
  if (kids.empty()) return;
  auto it = std::find(kids.begin(), kids.end(), GetFocus());
  for (std::size_t n = 0; n < kids.size(); ++n) {
    // The mirror image of NextDlgCtrl: from the first control, or from a focus elsewhere, it goes
    // to the last.
    it = (it == kids.begin() || it == kids.end()) ? std::prev(kids.end()) : std::prev(it);
    if (((*it)->GetStyle() & WS_TABSTOP) && (*it)->IsWindowEnabled()) {
      (*it)->SetFocus();
      return;
    }
  }
}

// TRUE means the key was used up, and the caller must not dispatch the message as well.
BOOL CDialog::IsDialogMessage(MSG* msg) {
  if (!msg || msg->message != WM_KEYDOWN) return FALSE;
  CWnd* target = CWnd::FromHandle(msg->hwnd);
  if (target != this && !IsChild(target)) return FALSE;
  switch (msg->wParam) {
    case VK_RETURN: PressButton(m_nDefId); return TRUE;
    case VK_ESCAPE: PressButton(IDCANCEL); return TRUE;
    // GetKeyState sets the high bit of a short while the key is down, hence the test for a
    // negative value.
    case VK_TAB: GetKeyState(VK_SHIFT) < 0 ? PrevDlgCtrl() : NextDlgCtrl(); return TRUE;
    default: return FALSE;
  }
}

void CDialog::PressButton(UINT id) {
  CWnd* c = GetDlgItem(id);
  if (c && c->GetClassName() == "Button") {
    // A disabled button swallows the press; no command is sent in its place.
    if (c->IsWindowEnabled()) platform::framework::ClickButton(c);
    return;
  }
  // Esc and the close box cancel even without a Cancel button.
  SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED), 0);
}

// Keys are control ids in decimal. A list box 1001 holding A and B gives "1001" for its value and
// "1001.items" for "A\nB"; ".disabled" and ".hidden" appear only when they apply. Controls sharing
// an id overwrite each other.
std::map<std::string, std::string> CDialog::ControlValues() {
  std::map<std::string, std::string> out;
  for (CWnd* c : GetChildren()) {
    const UINT id = c->GetDlgCtrlID();
    // 0 and 0xFFFF are ids of controls nobody addresses, such as labels; CStatic::Create uses
    // 0xFFFF by default.
    if (id == 0 || id == 0xFFFF) continue;
    const std::string key = std::to_string(id);
    out[key] = platform::framework::ControlValue(c);
    if (c->GetClassName() == "ListBox" || c->GetClassName() == "ComboBox") {
      std::string items;
      const bool isList = c->GetClassName() == "ListBox";
      const int n = isList ? static_cast<CListBox*>(c)->GetCount() : static_cast<CComboBox*>(c)->GetCount();
      for (int i = 0; i < n; ++i) {
        CString t;
        if (isList) static_cast<CListBox*>(c)->GetText(i, t);
        else static_cast<CComboBox*>(c)->GetLBText(i, t);
        items += (i ? "\n" : "") + std::string(t.c_str());
      }
      out[key + ".items"] = items;
    }
    if (!c->IsWindowEnabled()) out[key + ".disabled"] = "1";
    if (!(c->GetStyle() & WS_VISIBLE)) out[key + ".hidden"] = "1";
  }
  return out;
}

// Actions read verb:id or verb:id=value, for example "set:1001=abc", "pick:1002=0" or
// "step:1005=-1".
bool CDialog::PerformAction(const std::string& action, std::string* error) {
  const auto colon = action.find(':');
  if (colon == std::string::npos) {
    if (error) *error = "action without ':': " + action;
    return false;
  }
  const std::string verb = action.substr(0, colon);
  std::string rest = action.substr(colon + 1), value;
  // Split at the first equals sign, so the value itself may contain more of them.
  if (const auto eq = rest.find('='); eq != std::string::npos) value = rest.substr(eq + 1), rest = rest.substr(0, eq);
  long id;
  if (!ToInt(rest, id)) {
    if (error) *error = "action names no control id: " + action;
    return false;
  }
  CWnd* c = GetDlgItem(static_cast<UINT>(id));
  // A click may name an id without a control, since PressButton then sends the bare command.
  if (!c && verb != "click") {
    if (error) *error = "dialog " + std::to_string(m_nIDTemplate) + " has no control " + rest;
    return false;
  }
  if (verb == "click") {
    PressButton(static_cast<UINT>(id));
    return true;
  }
  if (verb == "set") return platform::framework::SetControlValue(c, value, error);
  if (verb == "type" && c->GetClassName() == "Edit") {
    auto* e = static_cast<CEdit*>(c);
    // Selects everything, so the typed text replaces the old content instead of being inserted
    // into it.
    e->SetSel(0, -1);
    e->TypeText(value.c_str());
    return true;
  }
  long n = 0;
  // The verbs left from here on take a number: an item index or a step.
  if (!ToInt(value, n)) {
    if (error) *error = "action needs a number: " + action;
    return false;
  }
  if (verb == "pick" && c->GetClassName() == "ListBox") {
    static_cast<CListBox*>(c)->ClickItem(static_cast<int>(n));
    return true;
  }
  if (verb == "pick" && c->GetClassName() == "ComboBox") {
    static_cast<CComboBox*>(c)->PickItem(static_cast<int>(n));
    return true;
  }
  if (verb == "step" && c->GetClassName() == "msctls_updown32") {
    static_cast<CSpinButtonCtrl*>(c)->Step(static_cast<int>(n));
    return true;
  }
  if (error) *error = "action does not fit control " + rest + ": " + action;
  return false;
}

// Runs until the queue is empty, the window is gone or the dialog has ended. The count limits
// handlers that keep posting new messages.
void CDialog::DispatchPostedMessages() {
  // Posted messages come first in the queue; a quit request stays for the application's own loop.
  for (int n = 0; n < 100000 && platform::framework::QueuedMessageCount() > 0 && IsWindow() && !m_bEnded; ++n) {
    MSG msg;
    // Looks without removing, because a WM_QUIT taken from the queue here would be lost to the
    // outer loop.
    if (!::PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE) || msg.message == WM_QUIT) break;
    ::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE);
    if (IsDialogMessage(&msg)) continue;
    ::TranslateMessage(&msg);
    ::DispatchMessage(&msg);
  }
}

// Returns the value given to EndDialog, or -1 if the dialog could not be created or its window
// vanished without EndDialog.
INT_PTR CDialog::DoModal() {
  m_bModal = true;
  m_bEnded = false;
  m_nResult = -1;
  if (!CreateFromTemplate(m_nIDTemplate, m_pParentWnd, false)) {
    m_bModal = false;
    return -1;
  }
  CWnd* owner = m_pParentWnd ? m_pParentWnd->GetTopLevelParent() : nullptr;
  // An owner that was already disabled, say by another modal dialog, must not be enabled when this
  // one closes.
  const bool ownerWasEnabled = owner && owner->IsWindowEnabled();
  if (owner) owner->EnableWindow(FALSE);
  // A destructor does this so that it also happens when an exception leaves the loop. The owner is
  // enabled before the dialog is destroyed, so it can take the activation back, and clearing the
  // controls lets the same object run DoModal again.
  struct Cleanup {
    CDialog* d;
    CWnd* owner;
    bool enable;
    ~Cleanup() {
      if (owner && enable && owner->IsWindow()) owner->EnableWindow(TRUE);
      if (d->IsWindow()) d->DestroyWindow();
      d->m_templateControls.clear();
      d->m_bModal = false;
    }
  } cleanup{this, owner, ownerWasEnabled};
  SendMessage(WM_INITDIALOG);
  if (IsWindow() && !m_bEnded) {
    OnInitDialog();
    if (IsWindow()) ShowWindow(SW_SHOW);
  }
  // The agent answers until the dialog ends; a refused OK (failed validation) is asked again.
  for (int round = 0; IsWindow() && !m_bEnded; ++round) {
    DispatchPostedMessages();
    if (!IsWindow() || m_bEnded) break;
    platform::ui::Question q;
    q.kind = "Dialog";
    q.id = m_nIDTemplate;
    CString caption;
    GetWindowText(caption);
    q.text = platform::text::Cp1252ToUtf8(caption.c_str());
    q.fields = ControlValues();
    // Absent from the first question; a value of "1" tells the agent that its first answer did not
    // end the dialog.
    if (round > 0) q.fields["round"] = std::to_string(round);
    const platform::ui::Answer a = platform::ui::Ask(q);
    std::string error;
    for (const auto& [key, value] : a.fields) {
      long id;
      // Skips keys that are not plain numbers, so an answer may send back entries such as
      // "1001.items" without effect.
      if (!ToInt(key, id)) continue;
      CWnd* c = GetDlgItem(static_cast<UINT>(id));
      if (!c || !platform::framework::SetControlValue(c, platform::text::Utf8ToCp1252(value), &error))
        throw platform::ui::NoAnswerError(error.empty() ? "dialog " + std::to_string(m_nIDTemplate) + " has no control " + key : error);
    }
    // Field values are in place before the actions run, and once an action has ended the dialog
    // the remaining ones are skipped.
    for (const std::string& action : a.values)
      if (!m_bEnded && !PerformAction(platform::text::Utf8ToCp1252(action), &error)) throw platform::ui::NoAnswerError(error);
    if (m_bEnded) break;
    // The result is a button id. With IDOK this reaches OnOK, and a failed validation leaves
    // m_bEnded false, so the loop asks again.
    PressButton(static_cast<UINT>(a.result));
    // Rounds count from 0, so the 102nd question is the last.
    if (round > 100) throw platform::ui::NoAnswerError("dialog " + std::to_string(m_nIDTemplate) + " never ends");
  }
  return m_nResult;
}

// ----------------------------------------------------------------------------------------------------------------
// Dropped files

struct HDROP__ {
  // HDROP points to this structure, which lives on the heap until DragFinish.
  std::vector<std::string> paths;
};

namespace {
std::set<HWND>& FileAcceptors() {
  static std::set<HWND> windows;
  return windows;
}
}  // namespace

void DragAcceptFiles(HWND hwnd, BOOL accept) {
  if (accept) FileAcceptors().insert(hwnd);
  else FileAcceptors().erase(hwnd);
}

UINT DragQueryFile(HDROP drop, UINT index, char* buffer, UINT size) {
  if (!drop) return 0;
  // The index 0xFFFFFFFF asks for the number of files instead of a name.
  if (index == 0xFFFFFFFFu) return static_cast<UINT>(drop->paths.size());
  if (index >= drop->paths.size()) return 0;
  const std::string& p = drop->paths[index];
  if (buffer && size > 0) {
    // Leaves room for the terminator: a size of 5 copies four characters of a longer path and
    // returns 4.
    const std::size_t n = std::min<std::size_t>(p.size(), size - 1);
    std::memcpy(buffer, p.data(), n);
    buffer[n] = 0;
    return static_cast<UINT>(n);
  }
  // Without a buffer the result is the length without the terminator, so the caller allocates one
  // more.
  return static_cast<UINT>(p.size());
}

// Frees the drop, so the receiver of WM_DROPFILES calls it once, after its last query.
void DragFinish(HDROP drop) { delete drop; }

namespace platform::framework {
// Sends nothing and returns false unless the window has registered through DragAcceptFiles. True
// means only that the message was sent, not that a handler used the files.
bool InjectDropFiles(CWnd* target, const std::vector<std::string>& paths) {
  if (!target || !target->IsWindow() || !FileAcceptors().count(target->GetSafeHwnd())) return false;
  // Ownership passes to the message handler, which releases the drop with DragFinish; it is not
  // deleted here.
  auto* drop = new HDROP__{paths};
  target->SendMessage(WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0);
  return true;
}
}  // namespace platform::framework
