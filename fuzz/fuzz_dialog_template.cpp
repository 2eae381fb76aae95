// Dialog templates and menus in their text form: malformed text is refused with a reason, never a crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/framework/dialog.h"
#include "platform/framework/menu.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  DialogTemplate t;
  std::string error;
  if (!ParseDialogTemplate(text, t, &error) && error.empty()) __builtin_trap();
  CMenu menu;
  error.clear();
  if (!menu.LoadMenuText(text, &error) && error.empty()) __builtin_trap();
  return 0;
}
