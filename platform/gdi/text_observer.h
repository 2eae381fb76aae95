// A test observer of the text a device context draws: every TextOut and ExtTextOut reports its point, bytes,
// alignment, font and colour to the installed observer before drawing. Nothing is installed outside tests.
#pragma once

#include <string>
#include <vector>

#include "platform/gdi/font.h"
#include "platform/gdi/geometry.h"

class CDC;

namespace platform::gdi {

struct TextOutCall {
  const CDC* dc = nullptr;
  POINT point;       // logical units, as passed
  std::string text;  // the bytes drawn
  UINT align = 0;
  LOGFONT font;
  COLORREF colour = 0;
  int bkMode = 0;
};

class TextOutObserver {
 public:
  virtual ~TextOutObserver() = default;
  virtual void OnTextOut(const TextOutCall& call) = 0;
};

// Installs the observer (not owned); returns the previous one. Null removes it.
TextOutObserver* SetTextOutObserver(TextOutObserver* observer);
// Called by the device context for each text output.
void NotifyTextOut(const CDC& dc, int x, int y, const char* text, int count);

// Records every call while it lives.
class TextOutRecorder : public TextOutObserver {
 public:
  TextOutRecorder() : m_previous(SetTextOutObserver(this)) {}
  ~TextOutRecorder() override { SetTextOutObserver(m_previous); }
  TextOutRecorder(const TextOutRecorder&) = delete;
  TextOutRecorder& operator=(const TextOutRecorder&) = delete;
  void OnTextOut(const TextOutCall& call) override { calls.push_back(call); }
  // The calls whose text is exactly this.
  std::vector<TextOutCall> WithText(const std::string& text) const;

  std::vector<TextOutCall> calls;

 private:
  TextOutObserver* m_previous;
};

}  // namespace platform::gdi
