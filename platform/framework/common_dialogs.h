// The common dialogs, each a question to the ui agent: open and save file (kinds "FileOpen", "FileSave"; the
// answer's values are the chosen paths), colour ("Color"; fields "color" as six hex digits RRGGBB and
// "custom0".."custom15"), the folder browser ("BrowseFolder"; values[0] the folder) and printer set-up
// ("PrintSetup").
#pragma once

#include <string>
#include <vector>

#include "platform/framework/app.h"
#include "platform/framework/dialog.h"

constexpr DWORD OFN_READONLY = 0x1, OFN_OVERWRITEPROMPT = 0x2, OFN_HIDEREADONLY = 0x4, OFN_NOCHANGEDIR = 0x8,
                OFN_ALLOWMULTISELECT = 0x200, OFN_PATHMUSTEXIST = 0x800, OFN_FILEMUSTEXIST = 0x1000,
                OFN_EXPLORER = 0x80000;
constexpr DWORD CC_RGBINIT = 0x1, CC_FULLOPEN = 0x2;

struct OPENFILENAME {
  DWORD Flags = 0;
  char* lpstrFile = nullptr;  // the caller's buffer, or the dialog's own
  DWORD nMaxFile = 0;
  const char* lpstrInitialDir = nullptr;
  const char* lpstrTitle = nullptr;
  const char* lpstrDefExt = nullptr;
  DWORD nFilterIndex = 1;
  HWND hwndOwner = nullptr;
};

class CFileDialog : public CDialog {
 public:
  // filter: "Name|*.a;*.b|Other|*.c||"
  CFileDialog(BOOL openFileDialog, const char* defExt = nullptr, const char* fileName = nullptr,
              DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, const char* filter = nullptr,
              CWnd* parent = nullptr);
  INT_PTR DoModal() override;
  CString GetPathName() const;
  CString GetFileName() const;
  CString GetFileExt() const;
  CString GetFileTitle() const;
  CString GetFolderPath() const;
  // The chosen paths in order: 0 ends.
  POSITION GetStartPosition() const { return m_paths.empty() ? 0 : 1; }
  CString GetNextPathName(POSITION& pos) const;
  OPENFILENAME m_ofn;

 private:
  BOOL m_bOpen;
  std::string m_filter, m_defExt, m_initialName;
  std::vector<std::string> m_paths;
  std::vector<char> m_buffer = std::vector<char>(4096, 0);
};

struct CHOOSECOLOR {
  COLORREF rgbResult = 0;
  COLORREF* lpCustColors = nullptr;  // 16 entries, shared with the caller
  DWORD Flags = 0;
  HWND hwndOwner = nullptr;
};

class CColorDialog : public CDialog {
 public:
  explicit CColorDialog(COLORREF initial = 0, DWORD flags = 0, CWnd* parent = nullptr);
  INT_PTR DoModal() override;
  COLORREF GetColor() const { return m_cc.rgbResult; }
  CHOOSECOLOR m_cc;

 private:
  COLORREF m_custom[16] = {};
};

// Asks for a folder; TRUE with the folder in out, FALSE when cancelled.
BOOL BrowseForFolder(CWnd* owner, const char* title, CString& out);
// The printer set-up question; IDOK or IDCANCEL.
int PrintSetupDialog(CWnd* owner);
