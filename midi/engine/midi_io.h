// Byte input and output of standard MIDI files over a RIFF chunk file: bytes, data and status bytes with running
// status and a one-byte push-back, variable-length numbers, big-endian words and blocks, and closing a chunk with
// its size rewritten big-endian. Every short read, failed write or malformed byte throws a CmmioError.
#pragma once

#include "midi/engine/midi_object.h"
#include "platform/files/riff_file.h"

namespace midi {

// Reader and writer state: one file is read or written at a time.
extern LONG g_lReadTime;
extern LONG g_nEventsRead;
extern DWORD g_nBytesDone;
extern BYTE g_bRunningStatus;
extern bool g_bPushBack;
extern BYTE g_bPushedByte;

BYTE ReadByte(CRiffFile& f);
BYTE ReadDataByte(CRiffFile& f);
BYTE ReadStatusByte(CRiffFile& f);
// At most four bytes (values below 2^28); a fifth continuation byte is bad data.
DWORD ReadVarLen(CRiffFile& f);
LONG ReadBlock(CRiffFile& f, void* buf, LONG count);
WORD ReadWordBE(CRiffFile& f);
int WriteByte(CRiffFile& f, BYTE b);
// Values of 2^28 or more do not fit the four bytes and are a write error.
int WriteVarLen(CRiffFile& f, DWORD value);
LONG WriteBlock(CRiffFile& f, const void* buf, LONG count);
int WriteWordBE(CRiffFile& f, WORD value);
// Closes a chunk and rewrites its size big-endian; answers 0 or the platform's error.
UINT AscendChunk(CRiffFile& f, platform::files::MMCKINFO& ck);
// Formats a file error (at most 131 characters, control characters removed) and shows it; answers 0.
int ReportFileError(const char* text);
// Clears the reader state; in the current document the time selection becomes [0, 0] and the play range none.
void ResetReadState();
// Clears the running status and push-back (start of a track chunk).
void ResetRunningStatus();

}  // namespace midi
