// recognize-page FILE [PAGE]: recognizes one page of an image file (PBM, TIFF, BMP, PCX or DCX) through the
// recognition driver with the default recognition options, into a new score, and prints what the score then holds,
// stave by stave (staves of the page counted from 1, systems in order) and in x order within a stave:
//   clef STAVE MEASURE KIND
//   key STAVE MEASURE KIND COUNT
//   time STAVE MEASURE NUM DEN
//   note STAVE MEASURE STEP DURATION DOTS     (one line per note of a chord)
//   rest STAVE MEASURE DURATION DOTS
//   tie STAVE MEASURE STEP                     (a tie leaving the note of that step)
// KIND is the record's clef code or key kind (1 sharps, 16 flats), STEP the note's vertical step byte (128 the
// bottom line, 136 the top line), DURATION the duration code (2 whole, 3 half, 4 quarter ...), MEASURE the number
// of the measure the symbol stands in (for a clef just before a barline, the measure that barline opens). PAGE
// counts from 1. Exits 0 when the page was recognized, 1 with the messages when it was not, 2 on a bad command line
// or file.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "score/score.h"
#include "score/score_object.h"
#include "tests/tools/page_image.h"
#include "tests/tools/recognition_session.h"

namespace {

// The symbols of row 0's stave, in stave order. The walk meets every record once: a chord column's stem groups,
// each 'stem' followed by its notes and each note by its tie records.
void PrintStave(ScoreRoot* score, int stave) {
  BYTE* st = RowStave(score, 0);
  const BYTE* stem = nullptr;
  int step = 0, offset = 0;
  // Before the stave's first numbered barline stands the measure that barline closes: a later system's first
  // measure is not measure 1.
  int measure = 1;
  while (const BYTE* r = NextRecordByOffset(st, &offset)) {
    if (IsTag(r, "barl") && RdS(r, 20) > 0) {
      measure = std::max(1, RdS(r, 20) - 1);
      break;
    }
  }
  offset = 0;
  while (const BYTE* r = NextRecordByOffset(st, &offset)) {
    if (IsTag(r, "barl")) {
      // A barline opening no new measure carries a negative number.
      const int number = RdS(r, 20);
      if (number > 0) measure = number;
    } else if (IsTag(r, "clef")) {
      // A clef change engraved just before a barline is the clef of the measure that barline opens.
      int next = offset, opens = measure;
      if (const BYTE* after = NextRecordByOffset(st, &next); after && IsTag(after, "barl") && RdS(after, 20) > 0)
        opens = RdS(after, 20);
      std::printf("clef %d %d %d\n", stave, opens, r[16]);
    } else if (IsTag(r, "kysg")) {
      std::printf("key %d %d %d %d\n", stave, measure, r[20], r[21]);
    } else if (IsTag(r, "tmsg")) {
      std::printf("time %d %d %d %d\n", stave, measure, r[18], r[19]);
    } else if (IsTag(r, "stem")) {
      stem = r;
      // A stem group without notes is a rest.
      if ((r[18] >> 4) == 0) std::printf("rest %d %d %d %d\n", stave, measure, r[16], r[17]);
    } else if (IsTag(r, "not~")) {
      step = r[9];
      std::printf("note %d %d %d %d %d\n", stave, measure, step, stem ? stem[16] : 0, stem ? stem[17] : 0);
    } else if (IsTag(r, "tieb")) {
      std::printf("tie %d %d %d\n", stave, measure, step);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  int page = 1;
  if (!kelvo::pages::ParsePageToolArgs(argc, argv, "recognize-page", &page)) return 2;
  kelvo::tools::StderrAgent agent;
  platform::ui::ScopedUiAgent scoped(&agent);
  kelvo::tools::ListedPage listed;
  listed.path = argv[1];
  listed.page = page;
  try {
    listed.image = kelvo::pages::ReadPageImage(argv[1], page - 1);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "recognize-page: %s\n", e.what());
    return 2;
  }

  kelvo::tools::SetUpRecognitionRun();
  kelvo::tools::RecognitionScore run;
  ScoreRoot* score = run.score();
  std::vector<kelvo::tools::ListedPage> pages;
  pages.push_back(std::move(listed));
  kelvo::tools::PageListSource source(std::move(pages));
  if (run.Recognize(&source) <= 0) {
    std::fprintf(stderr, "%s\n", kelvo::tools::RecognitionFailedText().c_str());
    return 1;
  }
  int stave = 0;
  StartCursor(score, 0);
  SelectScorePart(score, 0, 0);
  SelectPage(score, 0, 0);
  const int systems = LOWORD(GetSystemCount(score, 0));
  for (int sy = 0; sy < systems; ++sy) {
    SelectSystem(score, 0, sy);
    const int staves = LOWORD(GetStaveCount(score, 0));
    for (int k = 0; k < staves; ++k) {
      SelectStave(score, 0, k);
      PrintStave(score, ++stave);
    }
  }
  return 0;
}
