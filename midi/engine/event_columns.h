// The event-list columns of the MIDI events: 0 status, 1 channel, 2 time, 3 duration, 4 P1 (pitch), 5 P2
// (velocity, pressure, program), 6 to 9 P3 to P6; their titles, texts and values, and changing them with undo.
#pragma once

#include <climits>
#include <string>

#include "platform/types.h"

namespace midi {

class CMidDoc;
class CMidiEvent;

constexpr LONG kColumnEmpty = INT_MAX;
constexpr LONG kColumnText = 0x7FFFFFFE;

int GetColumnCount(const CMidiEvent& e);
std::string GetColumnTitle(const CMidiEvent& e, int column);
LONG GetColumnValue(const CMidiEvent& e, int column);
std::string GetColumnText(CMidDoc& doc, const CMidiEvent& e, int column);
bool ValidateColumnValue(const CMidiEvent& e, int column, LONG value);
// Answers the view hint of the change (19 changed, 20 moved, 17 song-wide), 0 when nothing changed or the value
// is refused.
int SetColumnValue(CMidDoc& doc, CMidiEvent& e, int column, LONG value);
// An edited text: the time column is a time text, a note's length a length text and its velocity a velocity
// text, a channel is counted from 1, a text column takes any text, every other column a whole number.
bool ValidateColumnText(CMidDoc& doc, const CMidiEvent& e, int column, const char* text);
// Sets the value the text gives (a text column takes the text itself); answers the hint as SetColumnValue does.
int SetColumnText(CMidDoc& doc, CMidiEvent& e, int column, const char* text);
// The data text of a meta event: channel prefix, tempo in microseconds per quarter, SMPTE offset, time signature
// (numerator/denominator, clocks, 32nds) and key signature ("3 b  Minor"); empty for the others.
std::string GetData2Text(const CMidiEvent& e);

}  // namespace midi
