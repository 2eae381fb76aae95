// midi-dump FILE: one line per event in file order, "TRACK TICK STATUS DATA..." in hex, or the reader's error and
// exit code 1.
#include <cstdio>
#include <string>

#include "midi/engine/midi_doc.h"
#include "midi/engine/midi_events.h"
#include "midi/engine/midi_file.h"
#include "midi/engine/midi_io.h"
#include "midi/engine/midi_song.h"
#include "midi/engine/midi_track.h"
#include "platform/files/riff_file.h"
#include "platform/ui/ui_agent.h"

namespace {
// Answering OK lets the reader carry on after a message, so the flag is what remembers that one
// was shown.
class PrintingAgent : public platform::ui::UiAgent {
 public:
  platform::ui::Answer Ask(const platform::ui::Question& q) override {
    std::fprintf(stderr, "midi-dump: %s\n", q.text.c_str());
    failed = true;
    platform::ui::Answer a;
    a.result = IDOK;
    return a;
  }
  bool failed = false;
};
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: midi-dump FILE\n");
    return 2;
  }
  PrintingAgent agent;
  platform::ui::ScopedUiAgent scoped(&agent);
  midi::CMidDoc doc;
  midi::CurrentMidDoc current(&doc);
  doc.m_bAllowOverlap = true;  // show the file as it is
  // A message counts as failure even when the reader returns success, and nothing has been listed
  // by then.
  if (!midi::ReadMidiFile(argv[1]) || agent.failed) return 1;
  midi::CMidiSong& song = doc.Song();
  for (int i = song.FirstTrackIndex(); i != midi::kNoTrack; i = song.NextTrackIndex(i)) {
    midi::CMidiTrack* t = song.GetTrack(i);
    for (midi::CMidiEvent* e = t->First(); e; e = t->NextOf(*e)) {
      // A new memory file for each event, so that its data holds that event's bytes alone.
      platform::files::CRiffFile f;
      f.CreateMemory();
      // Starting from status 0 keeps the previous event's status from carrying over. Passing the
      // event's own time as the last time makes its delta zero, which takes the single byte the
      // loop below skips.
      BYTE last = 0;
      LONG lastTime = e->AbsTime();
      std::string line = std::to_string(i) + " " + std::to_string(e->AbsTime());
      if (e->IsEndOfTrack()) {
        line += " FF 2F";
      } else {
        e->WriteToFile(f, last, lastTime, 0, 1);
        const auto& b = f.Data();
        // Room for a blank, two hex digits and the terminator.
        char hex[4];
        for (std::size_t k = 1; k < b.size(); ++k) {  // past the zero delta
          std::snprintf(hex, sizeof hex, " %02X", b[k]);
          line += hex;
        }
      }
      std::printf("%s\n", line.c_str());
    }
  }
  return 0;
}
