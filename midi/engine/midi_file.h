// Standard MIDI files, formats 0 and 1, plain or inside a RIFF "RMID" form.
#pragma once

#include <functional>
#include <string>

#include "midi/engine/midi_object.h"

namespace midi {

enum MidiOutputCode : int { kFormat0Plain = 1, kFormat1Plain = 2, kFormat0Rmid = 3, kFormat1Rmid = 4 };

// Reads a file into the current document's song (emptied first); 1 when read, 0 after a reported failure.
int ReadMidiFile(const char* path);
// The same over bytes in memory (the name is used in messages).
int ReadMidiBytes(const std::vector<BYTE>& bytes, const char* name);
// Writes the current document's song; 1 when written, 0 after a reported failure (the previous file is kept).
int WriteMidiFile(const char* path, int code);
// Writes into memory instead of a file.
int WriteMidiBytes(std::vector<BYTE>& out, int code);

// Time base from the header's division, and back.
void ApplyDivision(WORD division);
WORD MakeDivision();

}  // namespace midi
