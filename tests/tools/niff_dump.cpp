// niff-dump FILE.nif: loads the file through the NIFF reader and lists it depth first, one line per chunk
// ("CHUNK depth id size ...") and per tag ("TAG depth id value..."); or prints the reader's message and exits 1.
#include <cstdio>

#include "niff/import/niff_reader.h"
#include "platform/files/file.h"
#include "platform/ui/ui_agent.h"
#include "tests/tools/niff_listing.h"

namespace {
class PrintingAgent : public platform::ui::UiAgent {
 public:
  platform::ui::Answer Ask(const platform::ui::Question& q) override {
    std::fprintf(stderr, "niff-dump: %s\n", q.text.c_str());
    platform::ui::Answer a;
    a.result = IDOK;
    return a;
  }
};
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: niff-dump FILE.nif\n");
    return 2;
  }
  PrintingAgent agent;
  platform::ui::ScopedUiAgent scoped(&agent);
  CNiffReader reader;
  try {
    if (!reader.Load(argv[1])) return 1;
  } catch (CFileException& e) {
    std::fprintf(stderr, "niff-dump: %s\n", e.what());
    return 1;
  }
  std::fputs(niff_tools::NiffListing(reader).c_str(), stdout);
  return 0;
}
