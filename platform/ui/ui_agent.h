// Every modal question the system asks (message boxes, modal dialogs, common file dialogs, the folder browser)
// goes to one agent. Tests install a scripted agent; the host program installs one that answers from its command
// line. With no agent installed, asking is an error: there is no silent default answer.
#pragma once

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/types.h"

// Button sets and icons of a message box, and its answers, with the framework's values.
constexpr UINT MB_OK = 0x0000;
constexpr UINT MB_OKCANCEL = 0x0001;
constexpr UINT MB_ABORTRETRYIGNORE = 0x0002;
constexpr UINT MB_YESNOCANCEL = 0x0003;
constexpr UINT MB_YESNO = 0x0004;
constexpr UINT MB_RETRYCANCEL = 0x0005;
constexpr UINT MB_TYPEMASK = 0x000F;
constexpr UINT MB_ICONHAND = 0x0010;
constexpr UINT MB_ICONSTOP = MB_ICONHAND;
constexpr UINT MB_ICONERROR = MB_ICONHAND;
constexpr UINT MB_ICONQUESTION = 0x0020;
constexpr UINT MB_ICONEXCLAMATION = 0x0030;
constexpr UINT MB_ICONWARNING = MB_ICONEXCLAMATION;
constexpr UINT MB_ICONASTERISK = 0x0040;
constexpr UINT MB_ICONINFORMATION = MB_ICONASTERISK;
constexpr UINT MB_ICONMASK = 0x00F0;
constexpr UINT MB_DEFBUTTON2 = 0x0100;
constexpr UINT MB_APPLMODAL = 0x0000;
constexpr UINT MB_SYSTEMMODAL = 0x1000;
constexpr UINT MB_TASKMODAL = 0x2000;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

namespace platform::ui {

// One modal question. kind names what is asked: "MessageBox", "FileOpen", "FileSave", "BrowseFolder", "Color",
// or "Dialog" with id set to the dialog template's number. fields carry what the asker shows (texts in UTF-8).
struct Question {
  std::string kind;
  std::string text;     // message text, or the dialog's title
  std::string caption;  // message box caption
  UINT type = 0;        // message box button set and icon
  UINT id = 0;          // dialog template number
  std::map<std::string, std::string> fields;
};

// The answer: the button or dialog result (IDOK, IDCANCEL, IDYES, ...), and for dialogs the values chosen
// (file names, control values by name).
struct Answer {
  int result = IDCANCEL;
  std::vector<std::string> values;
  std::map<std::string, std::string> fields;
};

class UiAgent {
 public:
  virtual ~UiAgent() = default;
  virtual Answer Ask(const Question& q) = 0;
  // A notice of something shown without waiting for the user (kind "Progress": the progress dialog's text at
  // every change). The answer may act on what is shown (IDCANCEL clicks a progress dialog's Cancel); by default
  // nothing is done.
  virtual Answer Notify(const Question&) {
    Answer a;
    a.result = IDOK;
    return a;
  }
};

// Thrown when a question is asked and no agent is installed, or the agent cannot answer it.
class NoAnswerError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Installs the agent (not owned); returns the previous one. Null removes it.
UiAgent* SetUiAgent(UiAgent* agent);
UiAgent* GetUiAgent();

// Asks the installed agent; throws NoAnswerError when there is none.
Answer Ask(const Question& q);

// Tells the installed agent; with no agent nothing is told and the answer is IDOK.
Answer Notify(const Question& q);

// Installs an agent for the lifetime of a scope.
class ScopedUiAgent {
 public:
  explicit ScopedUiAgent(UiAgent* agent) : m_prev(SetUiAgent(agent)) {}
  ~ScopedUiAgent() { SetUiAgent(m_prev); }
  ScopedUiAgent(const ScopedUiAgent&) = delete;
  ScopedUiAgent& operator=(const ScopedUiAgent&) = delete;

 private:
  UiAgent* m_prev;
};

}  // namespace platform::ui

// Message boxes (texts and captions are Windows-1252). Return the button chosen.
int MessageBoxText(const char* text, const char* caption, UINT type);
// The application's message box: the caption is the application title (string 57344 when present).
int AfxMessageBox(const char* text, UINT type = MB_OK, UINT helpId = 0);
int AfxMessageBox(UINT textId, UINT type = MB_OK, UINT helpId = 0);
