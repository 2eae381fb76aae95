/*
 * Passes a snapshot of each text output, with the device context's current settings, to the one
 * observer held in a global pointer. TextOutRecorder puts the previous pointer back when
 * destroyed, so nested recorders must end in reverse order.
 */
#include "platform/gdi/text_observer.h"

#include <cstring>

#include "platform/gdi/dc.h"

namespace platform::gdi {

namespace {
TextOutObserver* g_observer = nullptr;
}

TextOutObserver* SetTextOutObserver(TextOutObserver* observer) {
  TextOutObserver* previous = g_observer;
  g_observer = observer;
  return previous;
}

void NotifyTextOut(const CDC& dc, int x, int y, const char* text, int count) {
  if (!g_observer) return;
  TextOutCall call;
  call.dc = &dc;
  call.point = POINT{x, y};
  // A negative count means the text is zero-terminated; null text is reported as an empty string.
  if (text && count < 0) count = static_cast<int>(std::strlen(text));
  if (text && count > 0) call.text.assign(text, static_cast<std::size_t>(count));
  call.align = dc.GetTextAlign();
  if (CFont* f = dc.GetCurrentFont()) f->GetLogFont(&call.font);
  call.colour = dc.GetTextColor();
  call.bkMode = dc.GetBkMode();
  g_observer->OnTextOut(call);
}

std::vector<TextOutCall> TextOutRecorder::WithText(const std::string& text) const {
  std::vector<TextOutCall> out;
  for (const TextOutCall& c : calls)
    if (c.text == text) out.push_back(c);
  return out;
}

}  // namespace platform::gdi
