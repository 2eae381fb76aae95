/*
 * Reads a standard MIDI file into the current document's song and writes that song back, on disk
 * or in memory, plain or wrapped in RIFF. ReadFrom checks the header, applies its division to the
 * document, then hands each MTrk chunk to ReadTrackBody, which builds events and gives them to the
 * track. WriteTo adds the mixer events, plans the chunks for the chosen format and lets
 * WriteTrackChunk follow the play order through each. Both directions work on g_pCurMidDoc and on
 * the globals of midi_io, so one transfer must end before another starts.
 */
#include "midi/engine/midi_file.h"

#include <algorithm>
#include <array>

#include "midi/engine/measure_map.h"
#include "midi/engine/midi_doc.h"
#include "midi/engine/midi_events.h"
#include "midi/engine/midi_io.h"
#include "midi/engine/midi_song.h"
#include "midi/engine/midi_track.h"
#include "midi/engine/play_order.h"
#include "platform/files/riff_file.h"
#include "platform/text/cstring.h"

namespace midi {

using platform::files::CRiffFile;
using platform::files::MakeFourCC;
using platform::files::MMCKINFO;

namespace {

constexpr DWORD kMThd = MakeFourCC('M', 'T', 'h', 'd');
constexpr DWORD kMTrk = MakeFourCC('M', 'T', 'r', 'k');
constexpr DWORD kData = MakeFourCC('d', 'a', 't', 'a');
constexpr DWORD kRmid = MakeFourCC('R', 'M', 'I', 'D');

// Chunk sizes arrive read in RIFF's little-endian order, while MIDI stores them big-endian: a
// stored 00 00 00 06 arrives as 0x06000000 and becomes 6 here.
DWORD Swap32(DWORD v) { return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24); }

void ReportWithName(UINT id, const char* name) {
  CString text;
  text.Format(id, name ? name : "");
  ReportFileError(text.c_str());
}

// Reads one track chunk body, bounded by the chunk's end. Answers false when an unexpected error ends reading.
bool ReadTrackBody(CRiffFile& f, CMidiTrack& track, LONG end) {
  // Limit, running status and read time belong to one chunk: a status left over from the previous
  // track must not give meaning to data bytes in this one.
  SetReadLimit(end);
  ResetRunningStatus();
  g_lReadTime = 0;
  track.m_dwVoiceMask = 0;
  track.m_aNoteCounts = {};
  track.m_aMovedCounts = {};
  bool ok = true;
  while (f.Tell() < end) {
    std::unique_ptr<CMidiEvent> e;
    try {
      DWORD delta = ReadVarLen(f);
      BYTE status;
      try {
        status = ReadStatusByte(f);
      } catch (const CMidiObject::CmmioError_BadStat&) {
        // No status yet: the data byte stays for the next delta time.
        continue;
      }
      e = MakeEventForStatus(status);
      if (!e) continue;  // 0xF4, 0xF5, 0xF7: not accepted
      if (!e->ReadFromFile(f, status, static_cast<LONG>(delta))) {
        // A refused event may leave its first data byte pushed back; it is dropped so that the
        // next delta time does not start with it.
        g_bPushBack = false;
        continue;
      }
    } catch (const CMidiObject::CmmioError_NotRead&) {
      break;  // end of the data ends the track
    } catch (const CMidiObject::CmmioError_BadData&) {
      g_bPushBack = false;
      continue;
    } catch (const CMidiObject::CmmioError&) {
      ok = false;
      break;
    }
    if (f.Tell() > end) break;  // the event ran past its chunk
    // These answers are taken before release() empties the pointer; afterwards the track owns the
    // object, or it has been deleted when the handle comes back 0.
    const bool eot = e->IsEndOfTrack();
    const bool name = e->IsMetaType(kMetaTrackName), instrument = e->IsMetaType(kMetaInstrument);
    // The object read goes into the track itself.
    WORD h = e.release()->AdoptIntoTrack(track, false, 0);
    // The first name and the first instrument event win; later ones stay in the track as ordinary
    // events.
    if (h && name && !track.m_wNameEvent) track.m_wNameEvent = h;
    if (h && instrument && !track.m_wInstrEvent) track.m_wInstrEvent = h;
    if (eot) break;
  }
  // Every break above arrives here, so the limit is lifted before the caller goes on to the next
  // chunk header.
  SetReadLimit(-1);
  track.m_lEndTime = g_lReadTime;
  CMidDoc* doc = g_pCurMidDoc;
  if (doc && g_lReadTime > doc->m_lSongLength) doc->m_lSongLength = g_lReadTime;
  return ok;
}

int ReadFrom(CRiffFile& f, const char* name) {
  CMidDoc* doc = g_pCurMidDoc;
  if (!doc) return 0;
  CMidiSong& song = doc->Song();
  // The grid is remembered as a fraction of a whole note, because the division read below changes
  // the ticks. With 384 ticks and a step of 48 the ratio is 8; a file with 1920 ticks per whole
  // then gets a step of 240.
  LONG ratio = doc->m_lGridStep ? doc->m_nTicksPerWhole / doc->m_lGridStep : 0;
  // The song is emptied before anything is checked, so a file refused further down leaves it
  // empty.
  song.Clear();
  ResetReadState();
  MMCKINFO first, parent, ck;
  const MMCKINFO* par = nullptr;
  UINT err = f.Descend(first, nullptr);
  // MMIOERR_INVALIDFILE does not end the read: a big-endian MIDI size taken as little-endian can
  // seem to run past the end of the file.
  if (err != 0 && err != platform::files::MMIOERR_INVALIDFILE) {
    ReportWithName(24674, name);
    return 0;
  }
  if (first.ckid == platform::files::FOURCC_RIFF) {
    parent = first;
    par = &parent;
    song.m_bFromRiff = true;
  } else {
    // Without a RIFF header the bytes just read were already the first MIDI chunk, so reading
    // starts over at 0 with no parent.
    f.Seek(0, CRiffFile::seekSet);
  }
  err = f.Descend(ck, par);
  if (err == 0 || err == platform::files::MMIOERR_INVALIDFILE) {
    // Inside RIFF the MIDI data sits in a "data" chunk, which becomes the new parent; the second
    // Descend then looks for MThd within it.
    if (ck.ckid != kMThd && par && ck.ckid == kData) {
      parent = ck;
      err = f.Descend(ck, par);
    }
  }
  if ((err != 0 && err != platform::files::MMIOERR_INVALIDFILE) || ck.ckid != kMThd) {
    ReportWithName(24674, name);
    return 0;
  }
  // The header's own length: MThd of any length of at least six bytes.
  DWORD headLen = Swap32(ck.cksize);
  if (headLen < 6 || ck.dwDataOffset + static_cast<unsigned long long>(headLen) > f.Size()) {
    ReportWithName(24674, name);
    return 0;
  }
  try {
    song.m_wFormat = ReadWordBE(f);
    // The count is only stored. The loop below goes by the MTrk chunks it finds, so a wrong count
    // neither loses nor invents tracks.
    song.m_bTrackCount = static_cast<BYTE>(ReadWordBE(f));
    song.m_wDivision = ReadWordBE(f);
  } catch (const CMidiObject::CmmioError&) {
    ReportWithName(24674, name);
    return 0;
  }
  f.Seek(static_cast<LONG>(ck.dwDataOffset + headLen), CRiffFile::seekSet);
  ApplyDivision(song.m_wDivision);
  song.m_dwVoiceGroupMask = 0;
  doc->m_lSongLength = 0;
  doc->m_bReadingFile = true;
  bool wasUndo = doc->m_bUndoEnabled;
  // With undo switched off TargetList answers null, so building the song records nothing; the
  // earlier setting is put back after the loop.
  doc->m_bUndoEnabled = false;
  int index = 0;
  // Index 126 is the last one used, which keeps it within the signed char an event stores its
  // track in. The chunk limit ends the loop on a file full of empty unknown chunks.
  for (int chunks = 0; chunks < 65536 && index <= 126; ++chunks) {
    MMCKINFO tk;
    err = f.Descend(tk, par);
    if (err != 0 && err != platform::files::MMIOERR_INVALIDFILE) break;
    // The sum is made in 64 bits, since offset plus size can pass 32 bits; it is then cut to the
    // file and to the enclosing chunk.
    unsigned long long endAt = static_cast<unsigned long long>(tk.dwDataOffset) + Swap32(tk.cksize);
    LONG end = static_cast<LONG>(std::min<unsigned long long>(endAt, f.Size()));
    if (par) end = std::min<LONG>(end, static_cast<LONG>(std::min<unsigned long long>(f.Size(), 0ULL + par->dwDataOffset + par->cksize)));
    if (tk.ckid != kMTrk) {
      f.Seek(end, CRiffFile::seekSet);  // an unknown chunk is skipped
      continue;
    }
    CMidiTrack* t = song.AddTrack(index);
    if (!t) break;
    bool ok = ReadTrackBody(f, *t, end);
    if (!ok) {
      // The track that failed is removed and reading stops, but the tracks before it stay and the
      // result is still 1.
      song.DeleteTrack(index, false, false);
      break;
    }
    t->m_lNumber = index;
    song.m_dwVoiceGroupMask |= t->m_dwVoiceMask;
    ++index;
    f.Seek(end, CRiffFile::seekSet);
  }
  doc->m_bReadingFile = false;
  doc->m_bUndoEnabled = wasUndo;
  // A song whose tracks all end at time 0 gets a nominal length instead of none.
  if (doc->m_lSongLength == 0) doc->m_lSongLength = 100000;
  doc->m_lGridStep = doc->m_nTicksPerWhole / (ratio ? ratio : 8);
  song.m_undo.ClearEventList();
  song.m_redo.ClearEventList();
  return 1;
}

// One track chunk: the events of the tracks first to last that the group mask admits, in the order the song is
// played.
void WriteTrackChunk(CRiffFile& f, CMidiSong& song, int first, int last, DWORD mask) {
  CMidDoc* doc = g_pCurMidDoc;
  const bool strict = doc && !doc->m_bAllowOverlap;
  const bool linked = doc && doc->m_bLinked;
  // One word per key with one bit per output channel: key 60 sounding on channel 2 is bit 2 of
  // sounding[60].
  std::array<WORD, 128> sounding{};
  MMCKINFO ck;
  ck.ckid = kMTrk;
  if (f.CreateChunk(ck, 0) != 0) throw CMidiObject::CmmioError_NotWrit();
  BYTE lastStatus = 0;
  LONG lastTime = 0, lastNoteTime = 0;
  bool noteSeen = false;
  DWORD headerWritten = 0;
  auto write = [&](CMidiEvent& e, LONG origin, int pass) {
    // An event that cannot be written fails the whole file: a file without it would sound wrong.
    if (!e.WriteToFile(f, lastStatus, lastTime, origin, pass)) throw CMidiObject::CmmioError_NotWrit();
  };
  // Writes a note-off for each note still marked as sounding. The time never goes below lastTime,
  // because a delta time cannot be negative. Origin 0 is passed since the time is already file
  // time.
  auto silence = [&](LONG at) {
    for (int key = 0; key < 128; ++key)
      for (int ch = 0; ch < 16; ++ch) {
        if (!((sounding[static_cast<std::size_t>(key)] >> ch) & 1)) continue;
        CMidiNote off(false);
        off.m_bChannel = static_cast<BYTE>(ch);
        off.m_bData1 = static_cast<BYTE>(key);
        off.m_bData2 = 120;
        off.m_lTime = std::max<LONG>(at, lastTime);
        write(off, 0, 1);
      }
    sounding = {};
  };
  CMidiPlayIterator it(&song, first, last, mask, 0, 0, INT_MAX, 0, 0, true);
  LONG running = 0;    // the jump offsets taken so far
  LONG playedEnd = 0;  // where the measure played last ends in the file
  while (it.Next()) {
    if (it.m_lJumpTime != INT_MAX) {
      // File time is song time less running: with running at -1920, song time 0 falls at 1920 in
      // the file. The jump fields are cleared below so that the same jump is not counted twice.
      running += it.m_lJumpOffset;
      // Play jumped (a repeat or a jump): the notes still sounding stop at the jump point.
      silence(it.m_lJumpTime - running);
      it.m_lJumpOffset = 0;
      it.m_lJumpTime = INT_MAX;
    }
    if (!it.m_bStop && it.m_pMap)
      if (const CMidiMeasure* m = it.m_pMap->At(it.m_nCurMeasure)) playedEnd = m->End() - running;
    CMidiEvent* e = it.Current();
    if (!e) continue;
    if (e->IsNote()) {
      if (static_cast<CMidiNote*>(e)->IsInnerTieHalf()) continue;
      int ch = static_cast<CMidiNote*>(e)->OutChannel(), key = e->GetData1() & 0x7F;
      bool on = e->IsNoteOn();
      bool isSounding = (sounding[static_cast<std::size_t>(key)] >> ch) & 1;
      // Without overlap a second note-on for a sounding key is left out, and so is a note-off that
      // has nothing to end.
      if (strict && (on ? isSounding : !isSounding)) continue;
      // Once play has stopped, only notes still sounding are ended.
      if (it.m_bStop && !isSounding) continue;
      if (on)
        sounding[static_cast<std::size_t>(key)] |= static_cast<WORD>(1u << ch);
      else
        sounding[static_cast<std::size_t>(key)] &= static_cast<WORD>(~(1u << ch));
      noteSeen = true;
    }
    if (linked && e->GetClass() == MidiClass::Meta) {
      auto* m = static_cast<CMidiMetaEvent*>(e);
      int rank = m->GetHeaderMetaRank();
      if (rank) {
        // In a linked document each header rank is written once per chunk. Ranks other than 4 are
        // written only while no note has been met and the file time is still 0.
        if (headerWritten & (1u << rank)) continue;
        if (rank != 4 && (noteSeen || lastTime > 0)) continue;
        headerWritten |= 1u << rank;
      }
    }
    if (!e->IsMidiMessage() && !e->IsNote() && e->GetClass() != MidiClass::Meta) continue;  // bars and markers
    write(*e, running - it.CurrentOffset(), it.CurrentPass());
    if (e->IsNote()) lastNoteTime = lastTime;
  }
  // Play that stops at a Fine (or a coda mark) lets the notes sounding there last to the end of the measure played
  // last; they would otherwise be cut at the last note written, perhaps to nothing.
  LONG stopAt = lastNoteTime;
  if (it.m_bStoppedByMark) stopAt = std::max(stopAt, playedEnd);
  silence(stopAt);
  // End of track as raw bytes: delta 0, then FF 2F with length 0. It shares the time of the last
  // event written.
  BYTE end[4] = {0, 0xFF, 0x2F, 0};
  WriteBlock(f, end, 4);
  if (AscendChunk(f, ck) != 0) throw CMidiObject::CmmioError_NotWrit();
}

int WriteTo(CRiffFile& f, int code) {
  CMidDoc* doc = g_pCurMidDoc;
  if (!doc || code < 1 || code > 4) return 0;
  CMidiSong& song = doc->Song();
  const bool rmid = code >= 3, format0 = code == 1 || code == 3;
  MMCKINFO riff, data;
  // Both lists are emptied so that the undo list afterwards holds nothing but the mixer events,
  // which the playback at the end takes out. Writing therefore costs the user the undo history.
  song.m_redo.ClearEventList();
  song.m_undo.ClearEventList();
  song.AddMixerEvents();
  int result = 1;
  try {
    if (rmid) {
      riff.fccType = kRmid;
      if (f.CreateChunk(riff, platform::files::MMIO_CREATERIFF)) throw CMidiObject::CmmioError_NotWrit();
      data.ckid = kData;
      if (f.CreateChunk(data, 0)) throw CMidiObject::CmmioError_NotWrit();
    }
    // Each chunk is a range of the track array with the groups it takes.
    struct Chunk {
      int first, last;
      DWORD mask;
    };
    std::vector<Chunk> chunks;
    const int first = song.FirstTrackIndex(), last = song.LastTrackIndex();
    if (format0) {
      chunks.push_back({first, last, kGroupAll});
    } else if (song.m_wFormat != 0) {
      for (int i = first; i != kNoTrack; i = song.NextTrackIndex(i)) chunks.push_back({i, i, kGroupAll});
    } else {
      // Format 1 from a song read as format 0 is split by group: first the events without a
      // channel, then one chunk per set bit. A mask of 0x0005 gives three chunks.
      chunks.push_back({first, last, kGroupNoChannel});
      for (int v = 0; v < 16; ++v)
        if ((song.m_dwVoiceGroupMask >> v) & 1) chunks.push_back({first, last, 1u << v});
    }
    MMCKINFO head;
    head.ckid = kMThd;
    if (f.CreateChunk(head, 0)) throw CMidiObject::CmmioError_NotWrit();
    WriteWordBE(f, format0 ? 0 : 1);
    WriteWordBE(f, static_cast<WORD>(format0 ? 1 : chunks.size()));
    WriteWordBE(f, MakeDivision());
    if (AscendChunk(f, head)) throw CMidiObject::CmmioError_NotWrit();
    if (doc->m_measureMap.GetCount() == 0) BuildMeasureMap(*doc);
    for (const Chunk& c : chunks) WriteTrackChunk(f, song, c.first, c.last, c.mask);
    if (rmid) {
      if (f.Tell() & 1) WriteByte(f, 0);
      LONG len = f.Tell();
      // The RIFF sizes are patched in little-endian, unlike the MIDI ones. The RIFF body starts at
      // byte 8 and the data body at byte 20, so a file of 1020 bytes gets 1012 and 1000.
      DWORD riffSize = static_cast<DWORD>(len - 8), dataSize = static_cast<DWORD>(len - 20);
      BYTE b[4];
      for (int i = 0; i < 4; ++i) b[i] = static_cast<BYTE>(riffSize >> (8 * i));
      f.Seek(4, CRiffFile::seekSet);
      WriteBlock(f, b, 4);
      for (int i = 0; i < 4; ++i) b[i] = static_cast<BYTE>(dataSize >> (8 * i));
      f.Seek(16, CRiffFile::seekSet);
      WriteBlock(f, b, 4);
      f.Seek(len, CRiffFile::seekSet);
    }
  } catch (const CMidiObject::CmmioError&) {
    // The error stops here rather than leaving the function, so that the mixer events are still
    // taken out below.
    result = 0;
  }
  // The mixer events leave the song again.
  if (!song.m_undo.IsEmpty()) song.m_undo.PlayBack(nullptr);
  return result;
}

}  // namespace

// Bit 15 picks the meaning. 480 is ticks per quarter and gives 1920 per whole note; 0xE728 holds
// -25 and 40, so 25 frames with 40 ticks each and a time base of 1000. Zero parts fall back to
// defaults.
void ApplyDivision(WORD division) {
  CMidDoc* doc = g_pCurMidDoc;
  if (!doc) return;
  doc->m_bSmpte = (division & 0x8000) != 0;
  if (!doc->m_bSmpte) {
    int tpw = 4 * (division & 0x7FFF);
    doc->SetTicksPerWhole(tpw ? tpw : 384);
    doc->SetTimeBase(192);
    doc->m_nFramesPerSecond = 0;
  } else {
    doc->SetTicksPerWhole(384);
    int fps = -static_cast<signed char>(division >> 8);
    doc->m_nFramesPerSecond = fps ? fps : 30;
    int base = doc->m_nFramesPerSecond * (division & 0xFF);
    doc->SetTimeBase(base ? base : 192);
  }
}

// The inverse of ApplyDivision: 1920 ticks per whole give 480, and 25 frames with a base of 1000
// give 0xE728.
WORD MakeDivision() {
  CMidDoc* doc = g_pCurMidDoc;
  if (!doc) return 96;
  if (doc->m_bSmpte && doc->m_nFramesPerSecond)
    return static_cast<WORD>(0x8000 | ((-doc->m_nFramesPerSecond & 0xFF) << 8) |
                             ((doc->m_nSecondTimeBase / doc->m_nFramesPerSecond) & 0xFF));
  return static_cast<WORD>(doc->m_nTicksPerWhole / 4);
}

int ReadMidiFile(const char* path) {
  CRiffFile f;
  if (!f.OpenRead(path)) {
    ReportWithName(24675, path);
    return 0;
  }
  return ReadFrom(f, path);
}

int ReadMidiBytes(const std::vector<BYTE>& bytes, const char* name) {
  CRiffFile f;
  f.OpenMemory(bytes);
  return ReadFrom(f, name);
}

int WriteMidiFile(const char* path, int code) {
  CRiffFile f;
  if (!f.CreateWrite(path)) {
    ReportWithName(24675, path);
    return 0;
  }
  int r = WriteTo(f, code);
  if (!r) {
    // The unfinished output is given up before the message appears; Close is reached only after a
    // complete write.
    f.Abort();
    ReportWithName(24675, path);
    return 0;
  }
  if (!f.Close()) {
    ReportWithName(24675, path);
    return 0;
  }
  return 1;
}

int WriteMidiBytes(std::vector<BYTE>& out, int code) {
  CRiffFile f;
  f.CreateMemory();
  int r = WriteTo(f, code);
  // The bytes are handed over even when writing failed, so the caller must look at the result
  // before using them.
  out = f.Data();
  return r;
}

}  // namespace midi
