// The score file reader on arbitrary bytes: a corrupt file gives a clear refusal, never a crash or a read past
// its end.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "midi/convert/tempo_entry.h"
#include "notation/notation_services.h"
#include "platform/ui/ui_agent.h"
#include "score/kvx_file.h"

namespace {
// Every question of the reader (unknown records, refusals) is answered at once.
class Answers : public platform::ui::UiAgent {
 public:
  platform::ui::Answer Ask(const platform::ui::Question&) override {
    platform::ui::Answer a;
    a.result = (++m_n % 2) ? IDYES : IDNO;
    return a;
  }

 private:
  int m_n = 0;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Answers answers;
  platform::ui::SetUiAgent(&answers);
  // Old files rebuild their curves through the layout, and every loaded score builds its tempo controller from
  // the stored tempo block and the staves, as in the library.
  static const bool registered = (RegisterNotationServices(), RegisterTempoControllerServices(), true);
  (void)registered;
  std::vector<BYTE> bytes(data, data + size);
  ScoreWorkspace* ws = AllocScoreWorkspace();
  if (!ws) return 0;
  {
    CKVXScore score(ws, nullptr);
    LoadKvxBytes(&score, bytes);
  }
  FreeScoreWorkspace(ws);
  return 0;
}
