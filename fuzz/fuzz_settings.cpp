// The settings file reader on arbitrary bytes: it may report problems, never crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/settings/settings_store.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> problems;
  auto parsed = platform::settings::CSettingsStore::Parse(std::string(reinterpret_cast<const char*>(data), size),
                                                          &problems);
  (void)parsed;
  return 0;
}
