// Reads arbitrary bytes as a (possibly RIFF-wrapped) MIDI file: every chunk is descended, and every chunk's body
// is read as a track of events with running status, each event bounded by its chunk.
#include <cstdint>
#include <vector>

#include "midi/engine/midi_doc.h"
#include "midi/engine/midi_events.h"
#include "midi/engine/midi_io.h"
#include "platform/files/riff_file.h"

using namespace midi;
using platform::files::CRiffFile;
using platform::files::MMCKINFO;

namespace {

void ReadBody(CRiffFile& f, const MMCKINFO& ck) {
  LONG end = static_cast<LONG>(std::min<unsigned long long>(f.Size(), 0ULL + ck.dwDataOffset + ck.cksize));
  SetReadLimit(end);
  ResetRunningStatus();
  for (int events = 0; f.Tell() < end && events < 100000; ++events) {
    try {
      DWORD delta = ReadVarLen(f);
      BYTE status = ReadStatusByte(f);
      std::unique_ptr<CMidiEvent> e = MakeEventForStatus(status);
      if (!e || !e->ReadFromFile(f, status, static_cast<LONG>(delta))) continue;
      std::vector<BYTE> packed;
      e->Pack(packed);
      if (!UnpackEvent(packed)) __builtin_trap();  // every event read must survive its packed form
    } catch (const CMidiObject::CmmioError&) {
      g_bPushBack = false;
      if (f.Tell() >= end) break;
    }
  }
  SetReadLimit(-1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CMidDoc doc;
  CurrentMidDoc current(&doc);
  CRiffFile f;
  f.OpenMemory(std::vector<BYTE>(data, data + size));
  ResetReadState();
  MMCKINFO parent;
  bool hasParent = false;
  for (int chunks = 0; chunks < 1000; ++chunks) {
    MMCKINFO ck;
    UINT err = f.Descend(ck, hasParent ? &parent : nullptr);
    if (err != 0 && err != platform::files::MMIOERR_INVALIDFILE) break;
    if (ck.ckid == platform::files::FOURCC_RIFF && !hasParent) {
      parent = ck;
      hasParent = true;
      continue;
    }
    LONG before = f.Tell();
    ReadBody(f, ck);
    f.Seek(before, CRiffFile::seekSet);
    f.Ascend(ck);
    if (f.Tell() <= before - 8) break;  // no progress
  }
  return 0;
}
