// MIDI play settings of the voices of every part: port and channel with the usage table and the free-pair walk,
// solo and mute, pans, and propagation between voices that share a pair.
#include <algorithm>
#include <cstring>
#include <functional>

#include "score/score_internal.h"
#include "score/score_services.h"

using namespace score_internal;

namespace {

// Keeps four play-setting records for each part in the score part blocks and a use count for each
// port and channel pair in the score root. A port or channel of 255 means that a voice has no
// pair; the in-use flag says that it is counted. The free-pair search stores the pair it will hand
// out next, so its calls build on each other until the stored step is set to 0. Solo is held as a
// pair and covers the voices that share it. AssignFreePortChannels ties this together: it finds
// voices with stems, draws pairs and has AssignVoicePortChannel count them.
constexpr BYTE kNone = 255;

VoicePlaySettings* Voices(BYTE* scorePart) { return reinterpret_cast<VoicePlaySettings*>(scorePart + spb::kVoices); }
VoicePlaySettings* VoiceAt(BYTE* scorePart, int part, int voice) { return Voices(scorePart) + part * 4 + voice; }
const CStaveList* PartList(BYTE* scorePart) { return reinterpret_cast<const CStaveList*>(scorePart + spb::kPartList); }

bool HasPair(const VoicePlaySettings* v) { return v->bPort != kNone && v->bChannel != kNone; }
bool SamePair(const VoicePlaySettings* a, int port, int channel) { return a->bPort == port && a->bChannel == channel; }
bool SoloSet(ScoreRoot* s) { return s->raw[root::kSoloPort] < 32 && s->raw[root::kSoloChannel] <= 15; }
bool IsSoloPair(ScoreRoot* s, int port, int channel) {
  return SoloSet(s) && s->raw[root::kSoloPort] == port && s->raw[root::kSoloChannel] == channel;
}

// Every score part block, in order.
void ForEachScorePart(ScoreRoot* s, const std::function<void(BYTE*, int)>& fn) {
  const int n = std::min<int>(RdW(s->raw, root::kScorePartCount), kMaxScoreParts);
  for (int i = 0; i < n; ++i) {
    ScopedBlock b(RdD(s->raw, root::kScorePartHandles + 4 * i));
    if (b.get()) fn(b.get(), i);
  }
}

// The voices that take part in a pair search: the row's score part alone when the score has one, else all.
void ForEachCandidateVoice(ScoreRoot* s, BYTE* rowScorePart, const std::function<bool(VoicePlaySettings*)>& fn) {
  if (RdW(s->raw, root::kScorePartCount) <= 1) {
    for (int v = 0; v < 144; ++v)
      if (!fn(&Voices(rowScorePart)[v])) return;
    return;
  }
  bool go = true;
  ForEachScorePart(s, [&](BYTE* sp, int) {
    for (int v = 0; go && v < 144; ++v) go = fn(&Voices(sp)[v]);
  });
}

bool ValidArgs(ScoreRoot* s, int row, int part, int voice) {
  return s && ValidRow(row) && part >= 0 && part < kMaxParts && voice >= 0;
}

int VoiceNumber(int voice) { return voice == 255 ? 0 : voice; }

// Uses the part's first entry in the stave list. A part that is not listed, or an index past the
// instrument list, falls back to instrument 0, because ReadVoiceSettings indexes the list with the
// result unchecked.
int InstrumentOfVoice(ScoreRoot* s, BYTE* sp, int part, int voice) {
  const CStaveList* list = PartList(sp);
  int instrument = 0;
  for (int i = 0; i < std::min<int>(list->wCount, 36); ++i)
    if (list->entries[i].bPart == part) {
      instrument = list->entries[i].bVoices[voice & 3];
      break;
    }
  const CInstrumentList* il = GetInstrumentList(s);
  if (instrument >= std::min<int>(il->wCount, 256)) instrument = 0;
  return instrument;
}

bool PortChannelUsed(ScoreRoot* s, int port, int channel) {
  BYTE* u = PortUsage(s, port, channel);
  return !u || *u != 0;  // a pair outside the table cannot be given out
}

// The step doubles as the state of the walk: 0 makes NextFreePortChannel search from the engine's
// first pair, while another value makes it hand out the port and channel stored here.
void SetWalk(ScoreRoot* s, int port, int channel, int step) {
  s->raw[root::kWalkPort] = static_cast<BYTE>(port);
  s->raw[root::kWalkChannel] = static_cast<BYTE>(channel);
  WrW(s->raw, root::kWalkStep, step);
}

// Steps (port, channel, step) on until a free pair or back at the given one; bounded for a misbehaving walk.
void StepToNextFree(ScoreRoot* s, int port, int channel, int step) {
  int p = port, c = channel, st = step;
  for (int guard = 0; guard < 4 * 32 * 16; ++guard) {
    ScoreMidiEngine().GetNextPortChannel(&p, &c, &st);
    if ((p == port && c == channel) || !PortChannelUsed(s, p, c)) break;
  }
  // When the walk comes round without meeting a free pair, the given pair itself is stored and the
  // next call hands it out again.
  SetWalk(s, p, c, st);
}

void ResetPortString(ScoreRoot* s) {
  std::memset(s->raw + root::kPortString, 'P', 32);
  s->raw[root::kPortString + 32] = 0;
}

}  // namespace

// Each port has sixteen bytes: port 2, channel 3 is byte 2 * 16 + 3 = 35 of the table. The 255 of
// an unset pair is out of range and gives null, so callers test the pointer before counting.
BYTE* PortUsage(ScoreRoot* s, int port, int channel) {
  if (!s || port < 0 || port >= 32 || channel < 0 || channel >= 16) return nullptr;
  return s->raw + root::kPortUsage + port * 16 + channel;
}

// The result points into the score part block, so writing through it changes the score. Voice 255,
// the whole part, gives the record of voice 0; 4 to 254 give null.
VoicePlaySettings* GetVoiceSettings(ScoreRoot* s, int row, int part, int voice) {
  if (!ValidArgs(s, row, part, voice)) return nullptr;
  voice = VoiceNumber(voice);
  if (voice > 3) return nullptr;
  BYTE* sp = RowScorePart(s, row);
  return sp ? VoiceAt(sp, part, voice) : nullptr;
}

// With bResetPair FALSE the pair and the in-use flag stay, so the usage table still matches the
// voice. The two FromInstrument flags make ReadVoiceSettings take program and transposition from
// the instrument, not from the zeros stored here.
void InitVoiceSettings(VoicePlaySettings* v, BOOL bResetPair) {
  if (!v) return;
  if (bResetPair) {
    v->bPort = kNone;
    v->bChannel = kNone;
    v->bInUse = 0;
  }
  v->bProgram = 0;
  v->bProgramFromInstrument = 1;
  v->bMuted = 0;
  v->bVolume = 100;
  v->cPan = 0;
  v->bTransposeFromInstrument = 1;
  v->cTranspose = 0;
}

BOOL ResetPartVoices(ScoreRoot* s, int row) {
  BYTE* sp = s && ValidRow(row) ? RowScorePart(s, row) : nullptr;
  if (!sp) return FALSE;
  for (int v = 0; v < 144; ++v) InitVoiceSettings(&Voices(sp)[v], TRUE);
  if ((sp[spb::kFlags] & 0x08) && PartList(sp)->wCount == 2)
    for (int p = 0; p < 2; ++p)
      for (int v = 0; v < 4; ++v) VoiceAt(sp, p, v)->cPan = static_cast<signed char>(p % 2 ? -30 : 30);
  return TRUE;
}

// Walks row 3 over the score parts and leaves that row restarted. The reset call stands before ok
// in the expression, so one failure makes the result FALSE but does not stop later score parts
// from being reset.
BOOL ResetAllPartVoices(ScoreRoot* s) {
  if (!s) return FALSE;
  bool ok = true;
  StartCursor(s, 3);
  while (LOWORD(SelectScorePart(s, 3, SELECT_NEXT)) == LEVEL_SCOREPART) ok = ResetPartVoices(s, 3) && ok;
  StartCursor(s, 3);
  ResetPortString(s);
  return ok;
}

void ResetVoiceSettings(ScoreRoot* s) {
  if (!s) return;
  ResetPortString(s);
  ForEachScorePart(s, [](BYTE* sp, int) {
    for (int v = 0; v < 144; ++v) InitVoiceSettings(&Voices(sp)[v], FALSE);
  });
  ClearSoloPortChannel(s);
}

void ClearPortChannelUse(ScoreRoot* s, BOOL bClearTable) {
  if (!s) return;
  SetWalk(s, 0, 0, 0);
  if (bClearTable) std::memset(s->raw + root::kPortUsage, 0, 512);
  ClearSoloPortChannel(s);
}

// Counts and in-use flags are cleared together; a flag left set over a zeroed count would make the
// two disagree.
void ClearAllPortChannels(ScoreRoot* s) {
  if (!s) return;
  ClearPortChannelUse(s, TRUE);
  ForEachScorePart(s, [](BYTE* sp, int) {
    for (int v = 0; v < 144; ++v) {
      Voices(sp)[v].bPort = kNone;
      Voices(sp)[v].bChannel = kNone;
      Voices(sp)[v].bInUse = 0;
    }
  });
}

BOOL ReadVoiceSettings(ScoreRoot* s, int row, int part, int voice, int* port, int* channel, int* program, int* silenced,
                       int* solo, int* volume, int* pan, int* transposition) {
  VoicePlaySettings* v = GetVoiceSettings(s, row, part, voice);
  if (!v) return FALSE;
  BYTE* sp = RowScorePart(s, row);
  const InstrumentEntry& inst = GetInstrumentList(s)->entries[InstrumentOfVoice(s, sp, part, VoiceNumber(voice))];
  int isSolo = HasPair(v) && IsSoloPair(s, v->bPort, v->bChannel);
  int isSilenced = v->bMuted || (SoloSet(s) && !IsSoloPair(s, v->bPort, v->bChannel));
  // Mute wins over solo in this report: a muted voice on the solo pair comes back as silenced 1
  // and solo 0. IsVoiceSolo looks at the pair alone and says TRUE for the same voice.
  if (isSolo && isSilenced) isSolo = 0;
  if (port) *port = v->bPort;
  if (channel) *channel = v->bChannel;
  if (program) *program = v->bProgramFromInstrument ? inst.wProgram : v->bProgram;
  if (silenced) *silenced = isSilenced;
  if (solo) *solo = isSolo;
  if (volume) *volume = v->bVolume;
  if (pan) *pan = v->cPan;
  if (transposition) *transposition = v->bTransposeFromInstrument ? inst.nTranspose : v->cTranspose;
  return TRUE;
}

int GetVoicePortDevSet(ScoreRoot* s, int row, int part, int voice) {
  VoicePlaySettings* v = GetVoiceSettings(s, row, part, voice);
  return v ? ScoreMidiEngine().DevToDevSet(v->bPort) : 0;
}
int GetVoiceChannel(ScoreRoot* s, int row, int part, int voice) {
  VoicePlaySettings* v = GetVoiceSettings(s, row, part, voice);
  return v ? v->bChannel : 0;
}
BOOL GetVoicePortAndChannel(ScoreRoot* s, int row, int part, int voice, int* devset, int* channel) {
  VoicePlaySettings* v = GetVoiceSettings(s, row, part, voice);
  if (!v) return FALSE;
  if (devset) *devset = ScoreMidiEngine().DevToDevSet(v->bPort);
  if (channel) *channel = v->bChannel;
  return TRUE;
}

BOOL IsVoiceSolo(ScoreRoot* s, int row, int part, int voice) {
  VoicePlaySettings* v = GetVoiceSettings(s, row, part, voice);
  return v && HasPair(v) && IsSoloPair(s, v->bPort, v->bChannel);
}
BOOL IsVoiceSilenced(ScoreRoot* s, int row, int part, int voice) {
  VoicePlaySettings* v = GetVoiceSettings(s, row, part, voice);
  return v && (v->bMuted || (SoloSet(s) && !IsSoloPair(s, v->bPort, v->bChannel)));
}
BOOL IsSoloVoice(ScoreRoot* s, int port, int channel, BOOL dflt) {
  if (!s) return dflt;
  return SoloSet(s) ? IsSoloPair(s, port, channel) : dflt;
}
BOOL SetSoloPortChannel(ScoreRoot* s, int port, int channel) {
  if (!s || port < 0 || port >= 32 || channel < 0 || channel > 15) return FALSE;
  s->raw[root::kSoloPort] = static_cast<BYTE>(port);
  s->raw[root::kSoloChannel] = static_cast<BYTE>(channel);
  return TRUE;
}
void ClearSoloPortChannel(ScoreRoot* s) {
  if (!s) return;
  s->raw[root::kSoloPort] = kNone;
  s->raw[root::kSoloChannel] = kNone;
}

// Switching on works in two ways: a single voice stores its pair as the solo pair and fails
// without one, while voice 255 stores no pair and mutes the other parts instead. Switching off
// clears the solo pair, whichever voice is named.
BOOL SetVoiceSolo(ScoreRoot* s, int row, int part, int voice, BOOL on) {
  if (!ValidArgs(s, row, part, voice)) return FALSE;
  BYTE* rowSp = RowScorePart(s, row);
  if (!rowSp) return FALSE;
  if (!on) {
    ClearSoloPortChannel(s);
    return TRUE;
  }
  if (voice != 255) {
    VoicePlaySettings* v = GetVoiceSettings(s, row, part, voice);
    if (!v || !HasPair(v) || !SetSoloPortChannel(s, v->bPort, v->bChannel)) return FALSE;
    const int port = v->bPort, channel = v->bChannel;
    // A muted voice counts as silenced even on the solo pair, so the mute flag is cleared on the
    // voices that share the pair, in all score parts.
    ForEachScorePart(s, [&](BYTE* sp, int) {
      for (int k = 0; k < 144; ++k)
        if (SamePair(&Voices(sp)[k], port, channel)) Voices(sp)[k].bMuted = 0;
    });
    return TRUE;
  }
  ClearSoloPortChannel(s);
  ForEachScorePart(s, [&](BYTE* sp, int) {
    for (int p = 0; p < kMaxParts; ++p) {
      if (sp == rowSp && p == part) continue;
      for (int k = 0; k < 4; ++k) VoiceAt(sp, p, k)->bMuted = 1;
    }
  });
  return TRUE;
}

BOOL PropagateVoiceSettings(ScoreRoot* s, int row, const VoicePlaySettings* settings) {
  if (!s || !ValidRow(row) || !settings) return FALSE;
  BYTE* rowSp = RowScorePart(s, row);
  if (!rowSp) return FALSE;
  if (!HasPair(settings)) return TRUE;
  // The argument may point at one of the voices written below, as it does when SetPartPan calls,
  // so the loop works from a copy.
  const VoicePlaySettings copy = *settings;
  ForEachCandidateVoice(s, rowSp, [&](VoicePlaySettings* v) {
    if (SamePair(v, copy.bPort, copy.bChannel)) {
      // The in-use flag stays the voice's own: it is what the usage table counts.
      BYTE inUse = v->bInUse;
      *v = copy;
      v->bInUse = inUse;
    }
    return true;
  });
  return TRUE;
}

// Propagation hands on the whole record, not just the pan. If voice 0 changes and voice 1 shares
// its pair, voice 1 takes all settings of voice 0 and is then skipped, because its pan already
// matches.
BOOL SetPartPan(ScoreRoot* s, int row, int part, int pan) {
  if (!ValidArgs(s, row, part, 0) || !RowScorePart(s, row)) return FALSE;
  for (int k = 0; k < 4; ++k) {
    VoicePlaySettings* v = GetVoiceSettings(s, row, part, k);
    if (v->cPan == static_cast<signed char>(pan)) continue;
    v->cPan = static_cast<signed char>(pan);
    PropagateVoiceSettings(s, row, v);
  }
  return TRUE;
}

void SetDefaultPans(ScoreRoot* s) {
  if (!s) return;
  ForEachScorePart(s, [](BYTE* sp, int) {
    const CStaveList* list = PartList(sp);
    // As a signed char 192 becomes -64, so two staves get 64 and -64, and three get 0, 64 and -64.
    // Other counts leave the pans alone.
    static const int kTwo[] = {64, 192};
    static const int kThree[] = {0, 64, 192};
    const int* pans = list->wCount == 2 ? kTwo : list->wCount == 3 ? kThree : nullptr;
    if (!pans) return;
    for (int i = 0; i < list->wCount; ++i) {
      const int part = list->entries[i].bPart;
      if (part >= kMaxParts) continue;
      for (int k = 0; k < 4; ++k) VoiceAt(sp, part, k)->cPan = static_cast<signed char>(pans[i]);
    }
  });
}

BOOL AssignVoicePortChannel(ScoreRoot* s, int row, int part, int voice, int port, int channel, BOOL bRawPort) {
  if (!ValidArgs(s, row, part, voice)) return FALSE;
  BYTE* rowSp = RowScorePart(s, row);
  if (!rowSp) return FALSE;
  int first = VoiceNumber(voice), last = first;
  // The run starts at voice 0 and ends before the next voice without a pair: with pairs on voices
  // 0, 1 and 3, voices 0 and 1 are moved.
  if (voice == 255)
    while (last + 1 < 4 && HasPair(VoiceAt(rowSp, part, last + 1))) ++last;
  if (first > 3) return FALSE;
  if (!bRawPort) port = ScoreMidiEngine().DevSetToDev(port);
  for (int k = first; k <= last; ++k) {
    VoicePlaySettings* v = VoiceAt(rowSp, part, k);
    if (SamePair(v, port, channel)) continue;
    // The old pair's count goes down before the record is overwritten and the pair lost. Testing
    // for zero keeps the byte from wrapping to 255.
    if (HasPair(v) && v->bInUse) {
      BYTE* u = PortUsage(s, v->bPort, v->bChannel);
      if (u && *u) --*u;
    }
    if (HasPair(v) && IsSoloPair(s, v->bPort, v->bChannel)) ClearSoloPortChannel(s);
    v->bPort = static_cast<BYTE>(port);
    v->bChannel = static_cast<BYTE>(channel);
    if (v->bInUse)
      if (BYTE* u = PortUsage(s, port, channel)) ++*u;
    if (!HasPair(v)) continue;
    // A voice that joins an occupied pair takes over program, volume, pan and the rest from the
    // first other voice found there. Its own in-use flag is kept, because the count above was made
    // with it.
    ForEachCandidateVoice(s, rowSp, [&](VoicePlaySettings* other) {
      if (other == v || !SamePair(other, port, channel)) return true;
      BYTE inUse = v->bInUse;
      *v = *other;
      v->bInUse = inUse;
      return false;
    });
  }
  return TRUE;
}

// Returns a pair without counting it and stores the next free one for NextFreePortChannel. If the
// engine's walk runs 0/0, 0/1, 0/2 and only 0/1 is taken, the call gives 0/0 and stores 0/2.
BOOL FindFreePortChannel(ScoreRoot* s, int* pPort, int* pChannel) {
  if (!s || !pPort || !pChannel) return FALSE;
  int p = 0, c = 0, step = 0;
  ScoreMidiEngine().GetFirstPortChannel(&p, &c, &step);
  if (p < 0 || p >= 32 || c < 0 || c >= 16) {
    *pPort = *pChannel = 0;
    return FALSE;
  }
  const int firstP = p, firstC = c;
  if (PortChannelUsed(s, p, c)) {
    bool found = false;
    for (int guard = 0; guard < 4 * 32 * 16; ++guard) {
      ScoreMidiEngine().GetNextPortChannel(&p, &c, &step);
      if (p == firstP && c == firstC) break;
      if (!PortChannelUsed(s, p, c)) {
        found = true;
        break;
      }
    }
    if (!found) {
      *pPort = *pChannel = 0;
      // With no free pair found the answer is 0/0 and still TRUE, so TRUE does not prove that the
      // pair is free. Step 1 keeps the next call from repeating the search.
      SetWalk(s, 0, 0, 1);
      return TRUE;
    }
  }
  *pPort = p;
  *pChannel = c;
  StepToNextFree(s, p, c, step);
  return TRUE;
}

BOOL NextFreePortChannel(ScoreRoot* s, int* pPort, int* pChannel) {
  if (!s || !pPort || !pChannel) return FALSE;
  const int step = RdS(s->raw, root::kWalkStep);
  if (step == 0) return FindFreePortChannel(s, pPort, pChannel);
  const int p = s->raw[root::kWalkPort], c = s->raw[root::kWalkChannel];
  *pPort = p;
  *pChannel = c;
  StepToNextFree(s, p, c, step);
  return TRUE;
}

// Makes three passes over each score part: drop the pairs of voices not in use, mark the voices
// that have stems on some stave, then give a pair to marked voices that lack one.
BOOL AssignFreePortChannels(ScoreRoot* s) {
  if (!s) return FALSE;
  SetWalk(s, 0, 0, 0);
  const int parts = std::min<int>(RdW(s->raw, root::kScorePartCount), kMaxScoreParts);
  for (int i = 0; i < parts; ++i) {
    StartCursor(s, 3);
    if (!SelectScorePart(s, 3, i)) continue;
    BYTE* sp = RowScorePart(s, 3);
    for (int v = 0; v < 144; ++v) {
      VoicePlaySettings* vs = &Voices(sp)[v];
      // Voices not in use are not counted, so their pairs can go without touching the table. Those
      // on channel 9, the percussion channel of General MIDI, keep theirs.
      if (!vs->bInUse && vs->bChannel != 9) vs->bPort = vs->bChannel = kNone;
    }
    bool used[kMaxParts][4] = {};
    const CStaveList* partList = PartList(sp);
    const int pages = RdW(sp, spb::kPageCount);
    for (int pg = 0; pg < pages; ++pg) {
      ScopedBlock page(RdD(sp, spb::kPageHandles + 4 * pg));
      if (!page.get()) continue;
      for (int sy = 0; sy < RdW(page.get(), pgb::kSystemCount); ++sy) {
        ScopedBlock sys(RdD(page.get(), pgb::kSystemHandles + 4 * sy));
        if (!sys.get()) continue;
        auto* own = reinterpret_cast<const CStaveList*>(sys.get() + syb::kStaveList);
        // A system's own list, when set, replaces the score part's list. A stave past the end of
        // the list uses its index as the part number.
        const CStaveList* list = own->wSet ? own : partList;
        for (int k = 0; k < RdW(sys.get(), syb::kStaveCount); ++k) {
          int part = k < std::min<int>(list->wCount, 36) ? list->entries[k].bPart : k;
          if (part >= 37) part = k;
          if (part >= kMaxParts) continue;  // the value 36 names no PartDef
          ScopedBlock st(RdD(sys.get(), syb::kStaveHandles + 4 * k));
          if (!st.get()) continue;
          for (int v = 0; v < 4; ++v)
            if (RdW(st.get(), stv::kStemCounts + 2 * v)) used[part][v] = true;
        }
      }
    }
    for (int e = 0; e < std::min<int>(partList->wCount, 36); ++e) {
      const int part = partList->entries[e].bPart;
      if (part >= kMaxParts) continue;
      for (int v = 0; v < 4; ++v) {
        if (!used[part][v]) continue;
        VoicePlaySettings* vs = VoiceAt(sp, part, v);
        // Voices in use from before keep their pair, as do those left on channel 9. A part listed
        // twice is also caught here, at its second entry.
        if (HasPair(vs)) continue;
        int port = 0, channel = 0;
        if (!NextFreePortChannel(s, &port, &channel)) continue;
        if (!vs->bInUse) {
          // A used voice is counted in the usage table from now on.
          vs->bInUse = 1;
          if (vs->bPort != kNone && vs->bChannel != kNone)
            if (BYTE* u = PortUsage(s, vs->bPort, vs->bChannel)) ++*u;
        }
        // The in-use flag has to be set by now, since AssignVoicePortChannel raises the count just
        // for voices that carry it. The port is passed raw because the walk and the table use the
        // same numbering.
        AssignVoicePortChannel(s, 3, part, v, port, channel, TRUE);
      }
    }
  }
  StartCursor(s, 3);
  return TRUE;
}

// Compares the values ReadVoiceSettings resolves, not the stored bytes: a voice with its own
// program 40 equals one whose instrument supplies 40. Port and channel are left out, and a voice
// that cannot be read gives TRUE.
BOOL VoicesPlayAlike(ScoreRoot* s, int row, const CStaveList*, int part, int a, int b) {
  int pa[6], pb[6];
  if (!ReadVoiceSettings(s, row, part, a, nullptr, nullptr, &pa[0], &pa[1], &pa[2], &pa[3], &pa[4], &pa[5]) ||
      !ReadVoiceSettings(s, row, part, b, nullptr, nullptr, &pb[0], &pb[1], &pb[2], &pb[3], &pb[4], &pb[5]))
    return TRUE;
  return std::equal(pa, pa + 6, pb);
}

// Returns 1 when some voice with a pair plays differently from the first such voice. The voice
// output names a voice when exactly one has a pair; none or several give 255. Here a port or a
// channel alone is enough to count.
int FindCommonVoice(ScoreRoot* s, int row, int part, int* voice) {
  int withPair = 0, only = 255, firstV = -1, differs = 0;
  for (int k = 0; k < 4; ++k) {
    VoicePlaySettings* v = GetVoiceSettings(s, row, part, k);
    if (!v || (v->bPort == kNone && v->bChannel == kNone)) continue;
    ++withPair;
    only = k;
    if (firstV < 0)
      firstV = k;
    else if (!VoicesPlayAlike(s, row, nullptr, part, firstV, k))
      differs = 1;
  }
  if (voice) *voice = withPair == 1 ? only : 255;
  return differs;
}
