/*
 * Puts each dialog to the ui agent as a Question and copies the Answer into the fields callers
 * read. Most text goes out as UTF-8, and chosen paths come back into code page 1252.
 * CFileDialog::DoModal reads m_ofn when it runs, so callers can adjust that after construction,
 * and the path getters then work from the stored paths. A cancelled dialog leaves the earlier
 * results as they were.
 */
#include "platform/framework/common_dialogs.h"

#include <cstring>

#include "platform/files/paths.h"
#include "platform/ui/ui_agent.h"

using platform::text::Cp1252ToUtf8;
using platform::text::Utf8ToCp1252;

CFileDialog::CFileDialog(BOOL open, const char* defExt, const char* fileName, DWORD flags, const char* filter, CWnd* parent)
    : CDialog(0, parent), m_bOpen(open) {
  m_defExt = defExt ? defExt : "";
  m_initialName = fileName ? fileName : "";
  m_filter = filter ? filter : "";
  m_ofn.Flags = flags;
  m_ofn.lpstrDefExt = m_defExt.empty() ? nullptr : m_defExt.c_str();
  // The buffer starts zero-filled and its last byte is not written here, so a name cut at 4095
  // characters is still terminated.
  std::strncpy(m_buffer.data(), m_initialName.c_str(), m_buffer.size() - 1);
  m_ofn.lpstrFile = m_buffer.data();
  m_ofn.nMaxFile = static_cast<DWORD>(m_buffer.size());
  m_ofn.hwndOwner = parent ? parent->m_hWnd : nullptr;
}

INT_PTR CFileDialog::DoModal() {
  platform::ui::Question q;
  q.kind = m_bOpen ? "FileOpen" : "FileSave";
  q.text = Cp1252ToUtf8(m_ofn.lpstrTitle ? m_ofn.lpstrTitle : "");
  q.fields["filter"] = Cp1252ToUtf8(m_filter);
  q.fields["filterIndex"] = std::to_string(m_ofn.nFilterIndex);
  q.fields["defExt"] = m_defExt;
  q.fields["file"] = Cp1252ToUtf8(m_ofn.lpstrFile ? m_ofn.lpstrFile : "");
  q.fields["initialDir"] = Cp1252ToUtf8(m_ofn.lpstrInitialDir ? m_ofn.lpstrInitialDir : "");
  q.fields["multiSelect"] = (m_ofn.Flags & OFN_ALLOWMULTISELECT) ? "1" : "0";
  q.fields["overwritePrompt"] = (m_ofn.Flags & OFN_OVERWRITEPROMPT) ? "1" : "0";
  const platform::ui::Answer a = platform::ui::Ask(q);
  // An OK without a path counts as cancel. Returning before the clear keeps the previous choice,
  // and also ensures that m_paths.front() below has an element.
  if (a.result != IDOK || a.values.empty()) return IDCANCEL;
  m_paths.clear();
  for (const std::string& v : a.values) {
    std::string p = Utf8ToCp1252(v);
    // A save dialog adds the default extension to a name without one.
    if (!m_bOpen && !m_defExt.empty() && platform::files::GetFileNameOfPath(p.c_str()).Find('.') < 0)
      p += "." + m_defExt;
    m_paths.push_back(p);
    if (!(m_ofn.Flags & OFN_ALLOWMULTISELECT)) break;
  }
  if (auto it = a.fields.find("filterIndex"); it != a.fields.end()) m_ofn.nFilterIndex = static_cast<DWORD>(std::atoi(it->second.c_str()));
  // The caller's buffer gets the first path (cut to its size, always terminated).
  if (m_ofn.lpstrFile && m_ofn.nMaxFile > 0) {
    std::strncpy(m_ofn.lpstrFile, m_paths.front().c_str(), m_ofn.nMaxFile - 1);
    m_ofn.lpstrFile[m_ofn.nMaxFile - 1] = 0;
  }
  return IDOK;
}

CString CFileDialog::GetPathName() const { return m_paths.empty() ? CString() : CString(m_paths.front().c_str()); }
CString CFileDialog::GetFileName() const { return platform::files::GetFileNameOfPath(GetPathName()); }
// The last dot decides: "a.b.mid" has the extension "mid" and, in GetFileTitle, the title "a.b". A
// name without a dot has an empty extension and is its own title.
CString CFileDialog::GetFileExt() const {
  const CString name = GetFileName();
  const int dot = name.ReverseFind('.');
  return dot < 0 ? CString() : name.Mid(dot + 1);
}
CString CFileDialog::GetFileTitle() const {
  const CString name = GetFileName();
  const int dot = name.ReverseFind('.');
  return dot < 0 ? name : name.Left(dot);
}
CString CFileDialog::GetFolderPath() const {
  const CString p = GetPathName();
  // Whichever separator comes last ends the folder, and it is dropped: "C:\songs/a.mid" gives
  // "C:\songs", while "C:\a.mid" gives just "C:".
  const int slash = std::max(p.ReverseFind('/'), p.ReverseFind('\\'));
  return slash < 0 ? CString() : p.Left(slash);
}
// Positions count from 1 so that 0 can mean the end: with two paths pos goes 1, 2, 0. A position
// out of range gives an empty string and ends the walk.
CString CFileDialog::GetNextPathName(POSITION& pos) const {
  if (pos == 0 || pos > m_paths.size()) {
    pos = 0;
    return CString();
  }
  CString p = m_paths[pos - 1].c_str();
  pos = pos < m_paths.size() ? pos + 1 : 0;
  return p;
}

CColorDialog::CColorDialog(COLORREF initial, DWORD flags, CWnd* parent) : CDialog(0, parent) {
  m_cc.rgbResult = initial;
  m_cc.Flags = flags;
  // Custom colours live in the dialog unless the caller points this at its own array, which must
  // have 16 entries because DoModal reads and writes that many.
  m_cc.lpCustColors = m_custom;
  m_cc.hwndOwner = parent ? parent->m_hWnd : nullptr;
}

namespace {
// A COLORREF keeps red in its low byte, so RGB(255, 128, 0), which is 0x0080FF, is written as
// "FF8000".
std::string Hex(COLORREF c) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02X%02X%02X", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
  return buf;
}
// Reverses Hex: "FF8000" gives red 0xFF, green 0x80, blue 0. On failure out is left untouched.
bool ParseHex(const std::string& s, COLORREF& out) {
  if (s.size() != 6) return false;
  char* end = nullptr;
  const unsigned long v = std::strtoul(s.c_str(), &end, 16);
  if (!end || *end) return false;
  out = RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
  return true;
}
}  // namespace

INT_PTR CColorDialog::DoModal() {
  platform::ui::Question q;
  q.kind = "Color";
  q.fields["color"] = Hex(m_cc.rgbResult);
  COLORREF* custom = m_cc.lpCustColors;
  for (int i = 0; i < 16 && custom; ++i) q.fields["custom" + std::to_string(i)] = Hex(custom[i]);
  const platform::ui::Answer a = platform::ui::Ask(q);
  if (a.result != IDOK) return IDCANCEL;
  COLORREF c;
  if (auto it = a.fields.find("color"); it != a.fields.end()) {
    // A malformed main colour throws, while a missing or malformed custom colour below just leaves
    // its slot unchanged.
    if (!ParseHex(it->second, c)) throw platform::ui::NoAnswerError("colour answer is not RRGGBB: " + it->second);
    m_cc.rgbResult = c;
  }
  for (int i = 0; i < 16 && custom; ++i)
    if (auto it = a.fields.find("custom" + std::to_string(i)); it != a.fields.end() && ParseHex(it->second, c)) custom[i] = c;
  return IDOK;
}

// The owner is not used, and out is written only on success.
BOOL BrowseForFolder(CWnd*, const char* title, CString& out) {
  platform::ui::Question q;
  q.kind = "BrowseFolder";
  q.text = Cp1252ToUtf8(title ? title : "");
  const platform::ui::Answer a = platform::ui::Ask(q);
  if (a.result != IDOK || a.values.empty()) return FALSE;
  out = Utf8ToCp1252(a.values.front()).c_str();
  return TRUE;
}

int PrintSetupDialog(CWnd*) {
  platform::ui::Question q;
  q.kind = "PrintSetup";
  return platform::ui::Ask(q).result == IDOK ? IDOK : IDCANCEL;
}
