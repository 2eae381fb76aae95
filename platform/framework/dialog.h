// Dialogs made from the templates under resources/dialogs/, their controls and data exchange. A modal run asks
// the ui agent: the question (kind "Dialog", id = template number) carries every control's value under its id;
// the answer may set control values (fields by id), perform actions in order (values: "click:ID",
// "set:ID=VALUE", "pick:ID=INDEX", "type:ID=TEXT", "step:ID=N") and ends with the button pressed (result). A
// dialog that stays open (its OK handler refused the data) is asked again. As on the original platform, the
// modal run dispatches the messages posted meanwhile (from OnInitDialog, or by an earlier answer) before each
// question.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/framework/controls.h"
#include "platform/framework/wnd.h"
#include "platform/files/file.h"
#include "platform/ui/ui_agent.h"

using INT_PTR = std::intptr_t;

constexpr UINT DS_MODALFRAME = 0x80, DS_SETFONT = 0x40, DS_CENTER = 0x800;
constexpr UINT DM_GETDEFID = 0x0400, DM_SETDEFID = 0x0401;
constexpr UINT DC_HASDEFID = 0x534B;

// One control line of a dialog template.
struct DialogItemTemplate {
  std::string kind;  // PUSHBUTTON, DEFPUSHBUTTON, CHECKBOX, AUTOCHECKBOX, RADIOBUTTON, AUTORADIOBUTTON, GROUPBOX,
                     // EDITTEXT, LTEXT, CTEXT, RTEXT, ICON, LISTBOX, COMBOBOX, SCROLLBAR, SPIN, SLIDER, PROGRESS
  UINT id = 0;
  std::string text;
  CRect rect;  // dialog units
  DWORD style = 0;
};

struct DialogTemplate {
  UINT id = 0;
  std::string caption;
  CRect rect;  // dialog units
  DWORD style = 0;
  std::string fontFace = "MS Shell Dlg";
  int fontPoints = 8;
  std::vector<DialogItemTemplate> items;
};

// Parses the text form:
//   DIALOG "caption" x y w h [flags]      FONT points "face"
//   KIND id "text" x y w h [flags]        flags: GROUP TABSTOP DISABLED HIDDEN READONLY MULTILINE NUMBER
//                                          MULTIPLESEL EXTENDEDSEL SORT NOTIFY DROPDOWN DROPDOWNLIST VERT
//                                          SETBUDDYINT AUTOBUDDY OWNERDRAW PUSHLIKE BITMAP
// '#' starts a comment. False with *error naming the line on a malformed template.
bool ParseDialogTemplate(const std::string& text, DialogTemplate& out, std::string* error);
// The template from resources/dialogs/<id>.txt; null when there is none (or it is malformed, with *error).
const DialogTemplate* FindDialogTemplate(UINT id, std::string* error = nullptr);
// Adds a template made at run time (in the text form) under an id, in place of a resource file.
bool RegisterDialogTemplate(UINT id, const std::string& text, std::string* error = nullptr);

// Makes the controls of a template as children of parent (dialog units mapped to pixels); the objects are kept
// in controls. False when a control cannot be made.
bool CreateTemplateControls(CWnd* parent, const DialogTemplate& t, std::vector<std::unique_ptr<CWnd>>& controls,
                            UINT* defaultId = nullptr);

// Thrown by a failed exchange; the dialog stays open.
class CUserException : public CException {
 public:
  const char* what() const noexcept override { return "data exchange failed"; }
};

class CDataExchange {
 public:
  CDataExchange(CWnd* dlg, BOOL save) : m_bSaveAndValidate(save), m_pDlgWnd(dlg) {}
  // The control with the id; throws CUserException (after no message) when the template lacks it.
  CWnd* PrepareCtrl(int id);
  CWnd* PrepareEditCtrl(int id) { return PrepareCtrl(id); }
  // Moves the focus back to the last control and throws CUserException.
  [[noreturn]] void Fail();
  BOOL m_bSaveAndValidate;
  CWnd* m_pDlgWnd;
  int m_idLastControl = 0;
};

void DDX_Text(CDataExchange* dx, int id, CString& value);
void DDX_Text(CDataExchange* dx, int id, int& value);
void DDX_Text(CDataExchange* dx, int id, UINT& value);
void DDX_Text(CDataExchange* dx, int id, long& value);
void DDX_Text(CDataExchange* dx, int id, short& value);
void DDX_Text(CDataExchange* dx, int id, BYTE& value);
void DDX_Text(CDataExchange* dx, int id, double& value);
void DDX_Check(CDataExchange* dx, int id, int& value);
// id is the first radio button of the group; value is the index of the checked one, -1 when none.
void DDX_Radio(CDataExchange* dx, int id, int& value);
void DDX_LBIndex(CDataExchange* dx, int id, int& index);
void DDX_LBString(CDataExchange* dx, int id, CString& value);
void DDX_CBIndex(CDataExchange* dx, int id, int& index);
void DDX_CBString(CDataExchange* dx, int id, CString& value);
void DDX_Scroll(CDataExchange* dx, int id, int& value);
void DDX_Slider(CDataExchange* dx, int id, int& value);
// Attaches the control object to the template's control, once.
void DDX_Control(CDataExchange* dx, int id, CWnd& control);
// Validation on save: a value out of range tells the user (through the ui agent) and fails the exchange.
void DDV_MinMaxInt(CDataExchange* dx, int value, int minVal, int maxVal);
void DDV_MinMaxUInt(CDataExchange* dx, UINT value, UINT minVal, UINT maxVal);
void DDV_MinMaxLong(CDataExchange* dx, long value, long minVal, long maxVal);
void DDV_MinMaxDouble(CDataExchange* dx, double value, double minVal, double maxVal);
void DDV_MaxChars(CDataExchange* dx, const CString& value, int maxChars);

class CDialog : public CWnd {
  DECLARE_DYNAMIC(CDialog)
 public:
  CDialog() = default;
  explicit CDialog(UINT templateId, CWnd* parent = nullptr) : m_nIDTemplate(templateId), m_pParentWnd(parent) {}
  ~CDialog() override;

  // Runs the dialog through the ui agent; -1 when its template does not exist, else the EndDialog code.
  virtual INT_PTR DoModal();
  // A modeless dialog, shown; false when the template does not exist.
  BOOL Create(UINT templateId, CWnd* parent = nullptr);
  virtual BOOL OnInitDialog();
  virtual void OnOK();
  virtual void OnCancel();
  void EndDialog(int result);
  BOOL UpdateData(BOOL saveAndValidate = TRUE);
  virtual void DoDataExchange(CDataExchange*) {}
  void MapDialogRect(RECT* r) const;
  void SetDefID(UINT id);
  DWORD GetDefID() const;
  void GotoDlgCtrl(CWnd* control);
  void NextDlgCtrl();
  void PrevDlgCtrl();
  // Keys a dialog handles itself: Enter presses the default button, Esc cancels. True when handled.
  BOOL IsDialogMessage(MSG* msg);
  bool IsModal() const { return m_bModal; }
  bool HasEnded() const { return m_bEnded; }
  int Result() const { return m_nResult; }
  // Performs one scripted action ("click:ID", ...); false with *error when it cannot.
  bool PerformAction(const std::string& action, std::string* error);
  // Every control's value by decimal id, as the ui agent sees them; "ID.disabled" and "ID.hidden" mark the
  // controls that are so.
  std::map<std::string, std::string> ControlValues();

  UINT m_nIDTemplate = 0;
  UINT m_nIDHelp = 0;
  CWnd* m_pParentWnd = nullptr;

 protected:
  // Makes the window and the template's controls (hidden); false when the template is missing.
  BOOL CreateFromTemplate(UINT templateId, CWnd* parent, bool visible);
  void PressButton(UINT id);
  void OnClose();
  // Dispatches what was posted since the last question, until the queue is empty or the dialog ended.
  void DispatchPostedMessages();

 private:
  std::vector<std::unique_ptr<CWnd>> m_templateControls;
  UINT m_nDefId = IDOK;
  bool m_bModal = false;
  bool m_bEnded = false;
  int m_nResult = 0;

  DECLARE_MESSAGE_MAP()
};

// -- Dropped files ---------------------------------------------------------------------------------------------------
// A window that accepts files gets WM_DROPFILES with the drop in wParam; it reads the paths with DragQueryFile
// (index 0xFFFFFFFF gives the count) and ends the drop with DragFinish.
constexpr UINT WM_DROPFILES = 0x0233;
struct HDROP__;
using HDROP = HDROP__*;
void DragAcceptFiles(HWND hwnd, BOOL accept);
// Copies path index (with its terminating zero, cut to size) into buffer and returns its length without the
// zero; with a null buffer only the length. Index 0xFFFFFFFF returns the number of paths.
UINT DragQueryFile(HDROP drop, UINT index, char* buffer, UINT size);
void DragFinish(HDROP drop);

namespace platform::framework {
// What a user's drop of files on the window does: the window gets WM_DROPFILES when it accepts files. False
// (and nothing sent) when it does not.
bool InjectDropFiles(CWnd* target, const std::vector<std::string>& paths);
}  // namespace platform::framework

// The dialog base units of the headless desktop's dialog font (pixels per 4 horizontal and 8 vertical units).
constexpr int kDialogBaseX = 6;
constexpr int kDialogBaseY = 13;
