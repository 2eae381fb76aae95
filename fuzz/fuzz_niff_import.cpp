// The whole NIFF import on arbitrary bytes: each input goes into a fresh score; the import builds it or reports
// one failure, and never touches memory outside what it owns.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "niff/import/niff_importer.h"
#include "notation/notation_services.h"
#include "platform/files/file.h"
#include "platform/ui/ui_agent.h"
#include "score/score.h"
#include "score/score_object.h"

namespace {

class OkAgent : public platform::ui::UiAgent {
 public:
  platform::ui::Answer Ask(const platform::ui::Question&) override {
    platform::ui::Answer a;
    a.result = IDOK;
    return a;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static OkAgent agent;
  static const bool registered = [] {
    RegisterNotationServices();
    return true;
  }();
  (void)registered;
  platform::ui::SetUiAgent(&agent);
  ScoreWorkspace* ws = AllocScoreWorkspace();
  if (!ws) return 0;
  SetCurrentScore(ws);
  ScoreRoot* root = NewScoreRoot(ws);
  {
    CKVXScore score(ws, root);
    CNiffImporter importer(&score);
    CMemFile file(std::vector<BYTE>(data, data + size));
    importer.Import(file, "fuzz.nif");
  }
  FreeScoreWorkspace(ws);
  return 0;
}
