// Target: at least 50 MB/s each way on one core for a 1 MB format-1 file.
#include <benchmark/benchmark.h>

#include "midi/engine/midi_doc.h"
#include "midi/engine/midi_events.h"
#include "midi/engine/midi_file.h"
#include "midi/engine/midi_song.h"
#include "midi/engine/midi_track.h"

namespace {

// Builds the test song and returns it as file bytes: 16 tracks of 9,000 notes, 144,000 in all, one
// channel per track.
std::vector<BYTE> MakeFile() {
  midi::CMidDoc doc;
  // The reader and writer take no document argument, so the document to work on must be made
  // current first.
  midi::CurrentMidDoc current(&doc);
  doc.m_bUndoEnabled = false;
  doc.m_bAllowOverlap = true;
  doc.Song().NewSong();
  for (int t = 0; t < 16; ++t) {
    // The first pass uses track 1 of the new song; the other 15 create their own.
    int index = t == 0 ? 1 : doc.Song().CreateTrack(true, midi::kNoTrack, false, false);
    midi::CMidiTrack& track = *doc.Song().GetTrack(index);
    for (int i = 0; i < 9000; ++i) {
      midi::CMidiNote n(true);
      n.m_lTime = i * 24;
      n.m_bChannel = static_cast<BYTE>(t & 15);
      // Pitches run through 40 to 89: note 8 gives 40 + 56 % 50 = 46.
      n.m_bData1 = static_cast<BYTE>(40 + (i * 7) % 50);
      n.m_bData2 = 90;
      n.InsertByTime(track, false, false, 0, 20, false, false);
    }
  }
  std::vector<BYTE> out;
  midi::WriteMidiBytes(out, midi::kFormat1Plain);
  return out;
}

const std::vector<BYTE>& File() {
  // Built on the first call and shared by both benchmarks, which call this before their timed
  // loops.
  static const std::vector<BYTE> f = MakeFile();
  return f;
}

void BM_ReadMidiFile(benchmark::State& state) {
  const auto& bytes = File();
  for (auto _ : state) {
    // A fresh document each pass, so no notes pile up from the pass before.
    midi::CMidDoc doc;
    midi::CurrentMidDoc current(&doc);
    doc.m_bAllowOverlap = true;
    benchmark::DoNotOptimize(midi::ReadMidiBytes(bytes, "bench.mid"));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_ReadMidiFile)->Unit(benchmark::kMillisecond);

void BM_WriteMidiFile(benchmark::State& state) {
  midi::CMidDoc doc;
  midi::CurrentMidDoc current(&doc);
  doc.m_bAllowOverlap = true;
  midi::ReadMidiBytes(File(), "bench.mid");
  std::vector<BYTE> out;
  for (auto _ : state) {
    midi::WriteMidiBytes(out, midi::kFormat1Plain);
    benchmark::DoNotOptimize(out.data());
  }
  // Counts the bytes written, not those of the file read in.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(out.size()));
}
BENCHMARK(BM_WriteMidiFile)->Unit(benchmark::kMillisecond);

}  // namespace
