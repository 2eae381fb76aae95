// Time and velocity texts of the MIDI events: bar:beat:tick through the measure map, velocities as numbers or
// percentages.
#pragma once

#include <string>

#include "platform/types.h"

namespace midi {

class CMidDoc;

enum TimeFormat : int { kTimeSetting = 0, kTimeTicks = 1, kTimeBarBeatTick = 2, kTimeBarBeat = 3 };
extern int g_nTimeFormat;      // 2 in this system
extern int g_nVelocityFormat;  // 0 number, 1 percent

std::string FormatMidiTime(CMidDoc& doc, LONG time, int format, bool isLength);
int FormatMidiTime(CMidDoc& doc, LONG time, char* buf, int size, int format, bool isLength);
// Ticks, or INT_MAX for a text that is no time.
LONG ParseMidiTime(CMidDoc& doc, const char* text, bool isLength);
std::string FormatVelocity(int velocity);
// The velocity, or 255 for an error.
int ParseVelocity(const char* text);

}  // namespace midi
