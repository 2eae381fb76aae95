// The NIFF reader on arbitrary bytes: it loads them or reports one failure, and never reads outside them.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "niff/import/niff_reader.h"
#include "platform/ui/ui_agent.h"

namespace {

class OkAgent : public platform::ui::UiAgent {
 public:
  platform::ui::Answer Ask(const platform::ui::Question&) override {
    platform::ui::Answer a;
    a.result = IDOK;
    return a;
  }
};

// Walks what the importer may touch of a loaded file.
void Touch(CNiffReader& r) {
  for (int i = 0; i < r.GetPartCount(); ++i) (void)(r.GetPartName(i).size() + r.GetPartAbbreviation(i).size());
  for (int i = 0; i < r.GetFontCount(); ++i) (void)r.GetFontName(i).size();
  NiffFileInfo info;
  r.GetFileInfo(info);
  const int it = r.OpenIterator();
  while (r.SelectPage(it, -2) >= 0)
    while (r.SelectSystem(it, -2) >= 0)
      while (r.SelectStaff(it, -2) >= 0)
        for (NIFF_CHUNK c = r.NextObject(it, 1); c; c = r.NextObject(it, 1)) {
          NiffPoint p;
          r.GetObjectPlacement(it, p);
          (void)r.GetString(r.GetChunkTextOffset(c)).size();
          // Every tag kind found is read to its catalogue size, as the importer reads it.
          unsigned sum = 0;
          for (const NiffTagSize& kind : g_aNiffTagSizes)
            if (NIFF_TAG t = r.FindObjectTag(it, kind.nId))
              for (int i = 0; i < kind.nSize; ++i) sum += CNiffReader::TagData(t)[i];
          (void)sum;
          for (NIFF_CHUNK child = r.NextChild(c, nullptr); child; child = r.NextChild(c, child)) {
          }
        }
  r.CloseIterator(it);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static OkAgent agent;
  platform::ui::SetUiAgent(&agent);
  CMemFile file(std::vector<BYTE>(data, data + size));
  CNiffReader reader;
  reader.Load(file, "fuzz.nif");
  // Also after a failure: what the reader kept must be safe to look at.
  Touch(reader);
  return 0;
}
