// page-analysis FILE [PAGE]: runs page analysis (run-length image, staves, systems, barlines, brackets and braces)
// on one page of an image file (PBM, TIFF, BMP, PCX or DCX) and prints what it found, one line per stave, one line per
// system, then the barlines of each stave in its order and the join words of each stave:
//   stave N system S top T bottom B left L right R interline I
//   system S staves F-L barline-joins J
//   barline N X KIND FLAGS
//   joins N system Y barline B gap G bracket K brace R
// in page pixels (T and B the rows of the first and fifth line at the stave's middle, L and R its ends; J the
// number of gaps of the system joined by a barline at their right ends). X is a barline's left edge, KIND one of
// start, thin, thick, line (accepted, width unsettled), FLAGS its kind bits in hex (0x10 repeat dots, 0x40 an
// ending begins, 0x80 an ending ends). The join words hold 4 for joined with the next stave, 8 with the previous.
// PAGE counts from 1. Exits 0 when the page was analysed, 1 with the message when it was not, 2 on a bad command
// line or file.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "pageinput/barlines.h"
#include "pageinput/page_buffers.h"
#include "pageinput/stave_geom.h"
#include "pageinput/strings.h"
#include "platform/text/cstring.h"
#include "platform/ui/ui_agent.h"
#include "tests/tools/page_image.h"

namespace {

// Shows every message on standard error and answers OK.
class StderrAgent : public platform::ui::UiAgent {
 public:
  platform::ui::Answer Ask(const platform::ui::Question& q) override {
    std::fprintf(stderr, "%s%s%s\n", q.caption.c_str(), q.caption.empty() ? "" : ": ", q.text.c_str());
    platform::ui::Answer a;
    a.result = IDOK;
    return a;
  }
};

}  // namespace

int main(int argc, char** argv) {
  int page = 1;
  if (!kelvo::pages::ParsePageToolArgs(argc, argv, "page-analysis", &page)) return 2;
  StderrAgent agent;
  platform::ui::ScopedUiAgent scoped(&agent);
  kelvo::pages::Page image;
  try {
    image = kelvo::pages::ReadPageImage(argv[1], page - 1);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "page-analysis: %s\n", e.what());
    return 2;
  }
  const int ran = kelvo::pages::AnalyzePage(image);
  const StaveGeomArray* staves = g_pStaveGeom;
  if (!ran || !staves || staves->nCount == 0) {
    CString text;
    text.LoadString(IDS_PAGE_RECOGNITION_FAILED);
    std::fprintf(stderr, "%s\n", text.c_str());
    ReleasePageBuffers();
    return 1;
  }
  int system = 0, first = 0;
  int systemOf[kMaxStavesOnPage];
  for (int i = 0; i < staves->nCount; ++i) {
    const StaveGeom& st = staves->aStave[i];
    if (i == 0 || !(st[SG_SYSTEM_JOIN] & kJoinPrevious)) ++system;
    systemOf[i] = system;
    SetCurrentStave(g_pStaveGeom, i);
    int lines[6] = {(st[SG_LEFT_X] + st[SG_RIGHT_X]) / 2, 0, 0, 0, 0, 0};
    GetStaveLinesAt(lines);
    std::printf("stave %d system %d top %d bottom %d left %d right %d interline %d\n", i + 1, system, lines[1],
                lines[5], st[SG_LEFT_X], st[SG_RIGHT_X], st[SG_INTERLINE]);
  }
  for (int i = 0; i < staves->nCount; ++i) {
    if (i + 1 < staves->nCount && systemOf[i + 1] == systemOf[i]) continue;
    int joins = 0;
    for (int k = first; k < i; ++k)
      if (staves->aStave[k][SG_BARLINE_JOIN] & kJoinNext) ++joins;
    std::printf("system %d staves %d-%d barline-joins %d\n", systemOf[i], first + 1, i + 1, joins);
    first = i + 1;
  }
  for (int i = 0; i < staves->nCount; ++i) {
    const BarlineList* list = PageBarlineList(i);
    for (int c = 1; c < list->Next(); ++c) {
      const BarlineCand& e = list->Entry(c);
      const char* kind = (e.wFlags & kBarStart)                    ? "start"
                         : (e.wFlags & kBarWidthBits) == kBarThick ? "thick"
                         : (e.wFlags & kBarWidthBits) == kBarThin  ? "thin"
                                                                   : "line";
      std::printf("barline %d %d %s 0x%02x\n", i + 1, e.xLeft, kind, e.wFlags & 0xffff);
    }
  }
  for (int i = 0; i < staves->nCount; ++i) {
    const StaveGeom& st = staves->aStave[i];
    std::printf("joins %d system %d barline %d gap %d bracket %d brace %d\n", i + 1, st[SG_SYSTEM_JOIN],
                st[SG_BARLINE_JOIN], st[SG_GAP_BARLINE_JOIN], st[SG_BRACKET_JOIN], st[SG_BRACE_JOIN]);
  }
  ReleasePageBuffers();
  return 0;
}
