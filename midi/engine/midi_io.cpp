/*
 * Moves bytes between a MIDI file and the event classes, turning short reads, failed writes and
 * malformed bytes into CmmioError exceptions. Reading a status byte may push a data byte back, and
 * the next ReadDataByte or ReadVarLen takes it first. That byte, the running status and the read
 * time are globals, so ResetReadState comes before a file and ResetRunningStatus before each
 * track.
 */
#include "midi/engine/midi_io.h"

#include <cstring>
#include <string>

#include "midi/engine/midi_doc.h"
#include "platform/ui/ui_agent.h"

namespace midi {

// Absolute time in ticks within the track being read; CMidiEvent::ReadFromFile adds each delta to
// it.
LONG g_lReadTime = 0;
LONG g_nEventsRead = 0;
DWORD g_nBytesDone = 0;
BYTE g_bRunningStatus = 0;
bool g_bPushBack = false;
BYTE g_bPushedByte = 0;

BYTE ReadByte(CRiffFile& f) {
  BYTE b;
  if (!f.GetByte(b)) throw CMidiObject::CmmioError_NotRead();
  ++g_nBytesDone;
  return b;
}

// The byte a status read gave back (a data byte under running status), else the next byte of the file.
BYTE ReadPushedOrNextByte(CRiffFile& f) {
  if (!g_bPushBack) return ReadByte(f);
  g_bPushBack = false;
  return g_bPushedByte;
}

BYTE ReadDataByte(CRiffFile& f) {
  const BYTE b = ReadPushedOrNextByte(f);
  // The offending status byte is already consumed at this point and is not pushed back.
  if (b & 0x80) throw CMidiObject::CmmioError_BadData();
  return b;
}

BYTE ReadStatusByte(CRiffFile& f) {
  if (g_bPushBack) throw CMidiObject::CmmioError_BadData();
  BYTE b = ReadByte(f);
  // Running status: after 90 3C 40, a following 3E has no high bit, so it is pushed back as data
  // and 0x90 is answered again.
  if (!(b & 0x80)) {
    g_bPushBack = true;
    g_bPushedByte = b;
    b = g_bRunningStatus;
  } else {
    g_bPushBack = false;
  }
  if (!(b & 0x80)) throw CMidiObject::CmmioError_BadStat();
  // Only channel messages set the running status. Meta and system-exclusive events leave it as it was, so a
  // track that resumes it after them reads on as players read it (and a data byte is never a new meta event).
  if (b < 0xF0) g_bRunningStatus = b;
  return b;
}

DWORD ReadVarLen(CRiffFile& f) {
  BYTE b = ReadPushedOrNextByte(f);
  // Seven bits per byte, highest first: 83 60 gives 3 * 128 + 96 = 480.
  DWORD value = b & 0x7F;
  int count = 1;
  while (b & 0x80) {
    if (++count > 4) throw CMidiObject::CmmioError_BadData();
    b = ReadByte(f);
    value = (value << 7) | (b & 0x7F);
  }
  return value;
}

LONG ReadBlock(CRiffFile& f, void* buf, LONG count) {
  if (count <= 0) return 0;
  LONG got = f.Read(buf, count);
  // Bytes of a short read are counted before the exception.
  if (got > 0) g_nBytesDone += static_cast<DWORD>(got);
  if (got != count) throw CMidiObject::CmmioError_NotRead();
  return count;
}

WORD ReadWordBE(CRiffFile& f) {
  BYTE b[2];
  if (f.Read(b, 2) != 2) throw CMidiObject::CmmioError_NotRead();
  g_nBytesDone += 2;
  return static_cast<WORD>((b[0] << 8) | b[1]);
}

int WriteByte(CRiffFile& f, BYTE b) {
  if (!f.PutByte(b)) throw CMidiObject::CmmioError_NotWrit();
  ++g_nBytesDone;
  return 1;
}

int WriteVarLen(CRiffFile& f, DWORD value) {
  if (value >= (DWORD{1} << 28)) throw CMidiObject::CmmioError_NotWrit();
  BYTE buf[4];
  int n = 0;
  // Filled from the back, lowest seven bits first: 480 puts 60 in buf[3] and 83 in buf[2], and the
  // two bytes from buf[2] are written.
  buf[3] = static_cast<BYTE>(value & 0x7F);
  n = 1;
  while ((value >>= 7) != 0) {
    buf[3 - n] = static_cast<BYTE>(0x80 | (value & 0x7F));
    ++n;
  }
  WriteBlock(f, buf + 4 - n, n);
  return 1;
}

LONG WriteBlock(CRiffFile& f, const void* buf, LONG count) {
  if (count <= 0) return 0;
  if (f.Write(buf, count) != count) throw CMidiObject::CmmioError_NotWrit();
  g_nBytesDone += static_cast<DWORD>(count);
  return count;
}

int WriteWordBE(CRiffFile& f, WORD v) {
  BYTE b[2] = {HIBYTE(v), LOBYTE(v)};
  WriteBlock(f, b, 2);
  return 2;
}

UINT AscendChunk(CRiffFile& f, platform::files::MMCKINFO& ck) {
  UINT err = f.Ascend(ck);
  if (err) return err;
  BYTE be[4] = {static_cast<BYTE>(ck.cksize >> 24), static_cast<BYTE>(ck.cksize >> 16),
                static_cast<BYTE>(ck.cksize >> 8), static_cast<BYTE>(ck.cksize)};
  // The size field is the four bytes just before the chunk's data. The last seek returns to the
  // end of the data, so the next chunk follows without padding.
  if (f.Seek(static_cast<LONG>(ck.dwDataOffset) - 4, CRiffFile::seekSet) < 0) return platform::files::MMIOERR_CANNOTSEEK;
  if (f.Write(be, 4) != 4) return platform::files::MMIOERR_CANNOTWRITE;
  if (f.Seek(static_cast<LONG>(ck.dwDataOffset + ck.cksize), CRiffFile::seekSet) < 0)
    return platform::files::MMIOERR_CANNOTSEEK;
  return 0;
}

int ReportFileError(const char* text) {
  std::string s = text ? text : "";
  if (s.size() > 131) s.resize(131);
  std::string clean;
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 32) clean += c;
  MessageBoxText(clean.c_str(), "", MB_OK | MB_ICONERROR);
  return 0;
}

void ResetRunningStatus() {
  g_bRunningStatus = 0;
  g_bPushBack = false;
  g_bPushedByte = 0;
}

void ResetReadState() {
  g_lReadTime = 0;
  g_nEventsRead = 0;
  g_nBytesDone = 0;
  ResetRunningStatus();
  if (CMidDoc* doc = g_pCurMidDoc) {
    doc->m_lSelStart = doc->m_lSelEnd = 0;
    doc->m_lPlayPos = doc->m_lPlayFrom = doc->m_lPlayTo = INT_MAX;
  }
}

}  // namespace midi
