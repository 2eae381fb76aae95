// recognize-midi PAGE-IMAGE... -o OUT.mid: recognizes page images (PBM, TIFF, BMP, PCX or DCX; the first image of
// each file) in the order given into a new score with its MIDI document, as the recognize command does: the
// voice-overflow flag cleared and beam re-layout off while the pages are recognized with the default recognition
// options, then beam re-layout on again and the score's MIDI rebuilt under the default playback options. The MIDI
// is saved as a standard MIDI file of format 1. Exits 0 when the file was written, 1 with a line naming what failed.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "midi/convert/playback_options.h"
#include "midi/convert/score_midi.h"
#include "midi/engine/track_exports.h"
#include "tests/tools/page_image.h"
#include "tests/tools/recognition_session.h"

namespace {

// VLMMIDI_SaveMidi's code of a plain standard MIDI file of format 1.
constexpr int kSaveFormat1 = 2;

int Fail(const std::string& what) {
  std::fprintf(stderr, "recognize-midi: %s\n", what.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> files;
  std::string out;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-o") == 0) {
      if (i + 1 >= argc || !out.empty()) return Fail("usage: recognize-midi PAGE-IMAGE... -o OUT.mid");
      out = argv[++i];
    } else {
      files.emplace_back(argv[i]);
    }
  }
  if (files.empty() || out.empty()) return Fail("usage: recognize-midi PAGE-IMAGE... -o OUT.mid");

  kelvo::tools::StderrAgent agent;
  platform::ui::ScopedUiAgent scoped(&agent);
  std::vector<kelvo::tools::ListedPage> pages;
  for (const std::string& file : files) {
    kelvo::tools::ListedPage listed;
    listed.path = file;
    try {
      listed.image = kelvo::pages::ReadPageImage(file, 0);
    } catch (const std::exception& e) {
      return Fail("cannot read the page " + file + ": " + e.what());
    }
    pages.push_back(std::move(listed));
  }

  kelvo::tools::SetUpRecognitionRun();
  kelvo::tools::RecognitionScore run;
  if (!run.score()) return Fail("cannot make a new score");
  kelvo::tools::PageListSource source(std::move(pages));

  ClearVoiceOverflowFlag();
  DisableBeamRelayout();
  const int recognized = run.Recognize(&source);
  EnableBeamRelayout();
  if (recognized <= 0) return Fail(kelvo::tools::RecognitionFailedText());

  // The playback options as a new installation has them; a setter given no score only stores its value.
  SetLockToTimeSignature(1, nullptr, 0, 0);
  SetGraceNoteTiming(kGracesBeforeBeat, nullptr, 0, 0);
  SetSwingPlayback(0, nullptr, 0, 0);
  SetTrillDirection(kTrillsUp, nullptr, 0, 0);
  if (ScoreMidiRebuild(run.score(), 0, kRebuildProgressText) != 1) return Fail("the MIDI rebuild of the score failed");
  if (!VLMMIDI_SaveMidi(run.workspace(), run.score(), out.c_str(), kSaveFormat1))
    return Fail("cannot save the MIDI file " + out);
  return 0;
}
