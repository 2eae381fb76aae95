/*
 * Routes modal questions and notices to one installed agent, held as a single process-wide pointer
 * that is not owned. The message box functions convert their texts to UTF-8, wrap them in a
 * Question and return the agent's result; the overload taking a text number loads the string
 * first.
 */
#include "platform/ui/ui_agent.h"

#include "platform/text/cstring.h"

namespace platform::ui {

namespace {
UiAgent*& current() {
  static UiAgent* agent = nullptr;
  return agent;
}
}  // namespace

UiAgent* SetUiAgent(UiAgent* agent) {
  UiAgent* prev = current();
  current() = agent;
  return prev;
}

UiAgent* GetUiAgent() { return current(); }

Answer Notify(const Question& q) {
  UiAgent* agent = current();
  if (!agent) {
    Answer a;
    // A fresh Answer holds IDCANCEL, which a caller could take as a click on Cancel, so IDOK is
    // set explicitly.
    a.result = IDOK;
    return a;
  }
  return agent->Notify(q);
}

Answer Ask(const Question& q) {
  UiAgent* agent = current();
  if (!agent) throw NoAnswerError("no ui agent to answer " + q.kind + ": " + q.text);
  return agent->Ask(q);
}

}  // namespace platform::ui

int MessageBoxText(const char* text, const char* caption, UINT type) {
  platform::ui::Question q;
  q.kind = "MessageBox";
  q.text = platform::text::Cp1252ToUtf8(text ? text : "");
  q.caption = platform::text::Cp1252ToUtf8(caption ? caption : "");
  q.type = type;
  return platform::ui::Ask(q).result;
}

int AfxMessageBox(const char* text, UINT type, UINT /*helpId*/) {
  CString caption;
  if (!caption.LoadString(57344)) caption = "Orvantine 2.0";
  return MessageBoxText(text, caption, type);
}

int AfxMessageBox(UINT textId, UINT type, UINT helpId) {
  CString text;
  text.LoadString(textId);
  return AfxMessageBox(text, type, helpId);
}
