// score-render SCORE.kvx PAGE OUT.png [ZOOM-PERCENT]: draws one page of a score (PAGE counts from 1 over all
// score parts) at a zoom into a white image of the scaled page and writes it as PNG. Exit 0, or 1 with a message
// saying which file, page or zoom failed.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include "notation/notation_services.h"
#include "notation/zoom_ratio.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/raster_image.h"
#include "platform/ui/ui_agent.h"
#include "score/score.h"
#include "score/score_object.h"

namespace {

// Messages of the file reader go to standard error and are answered with OK.
class ReportingAgent : public platform::ui::UiAgent {
 public:
  platform::ui::Answer Ask(const platform::ui::Question& q) override {
    std::fprintf(stderr, "score-render: %s\n", q.text.c_str());
    platform::ui::Answer a;
    a.result = IDOK;
    return a;
  }
};

int Fail(const std::string& message) {
  std::fprintf(stderr, "score-render: %s\n", message.c_str());
  return 1;
}

bool ParseNumber(const char* text, int* out) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (!text[0] || *end || v <= 0 || v > 100000) return false;
  *out = static_cast<int>(v);
  return true;
}

// Puts the row on the page'th page (from 1) over all score parts.
bool SelectPageOverParts(ScoreRoot* s, int row, int page) {
  StartCursor(s, row);
  const int parts = static_cast<int>(LOWORD(GetScorePartCount(s)));
  for (int p = 0; p < parts; ++p) {
    if (!SelectScorePart(s, row, p)) return false;
    const int pages = static_cast<int>(LOWORD(GetPageCount(s, row)));
    if (page <= pages) return SelectPage(s, row, page - 1) != 0;
    page -= pages;
    ReleaseScorePart(s, row);
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc > 5) return Fail("usage: score-render SCORE.kvx PAGE OUT.png [ZOOM-PERCENT]");
  const std::string path = argv[1], out = argv[3];
  int page = 0, percent = 100;
  if (!ParseNumber(argv[2], &page)) return Fail(std::string("bad page number: ") + argv[2]);
  if (argc == 5 && !ParseNumber(argv[4], &percent)) return Fail(std::string("bad zoom percent: ") + argv[4]);

  ReportingAgent agent;
  platform::ui::ScopedUiAgent scope(&agent);
  RegisterNotationServices();
  ScoreWorkspace* ws = AllocScoreWorkspace();
  if (!ws) return Fail("cannot allocate a score workspace");
  int result = 0;
  {
    CKVXScore score(ws, nullptr);
    RegisterScoreObject(ws, &score);
    bool loaded = false;
    try {
      loaded = score.Load(path.c_str()) != 0;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "score-render: %s\n", e.what());
    }
    if (!loaded) {
      result = Fail("cannot read the score file " + path);
    } else if (!SelectPageOverParts(score.Current(), 1, page)) {
      result = Fail("the score " + path + " has no page " + std::to_string(page));
    } else {
      const ST_PAGE* format = GetEffectivePageFormat(score.Current(), 1);
      CZoomRatio zoom(percent, 100);
      const int width = format ? zoom.Scale(format->nWidth) : 0, height = format ? zoom.Scale(format->nHeight) : 0;
      if (width <= 0 || height <= 0 || width > 20000 || height > 20000) {
        result =
            Fail("page " + std::to_string(page) + " at zoom " + std::to_string(percent) + "% has no drawable size");
      } else {
        auto image = std::make_shared<platform::gdi::RasterImage>(width, height, 24, 0x00FFFFFF);
        CDC dc;
        dc.AttachImage(image);
        score.DrawPage(1, &dc, &zoom, FALSE);
        std::string error;
        if (!image->WritePng(out, &error)) result = Fail("cannot write " + out + ": " + error);
      }
    }
    UnregisterScoreObject(ws);
  }
  FreeScoreWorkspace(ws);
  return result;
}
