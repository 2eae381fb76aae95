/*
 * Turns tick times and velocities into display text and typed text back into numbers. Two
 * module-wide settings choose the notation, and the parsers read them directly, so text must be
 * parsed under the setting it was written with. Bar and beat values come from the document's
 * measure map, which formatting only reads but parsing may lengthen. Refused input is answered
 * with INT_MAX for times and 255 for velocities.
 */
#include "midi/engine/time_texts.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>

#include "midi/engine/measure_map.h"
#include "midi/engine/midi_doc.h"

namespace midi {

int g_nTimeFormat = kTimeBarBeatTick;
int g_nVelocityFormat = 0;

std::string FormatMidiTime(CMidDoc& doc, LONG time, int format, bool isLength) {
  if (format == kTimeSetting) format = g_nTimeFormat;
  char buf[64];
  if (format == kTimeTicks) {
    std::snprintf(buf, sizeof buf, "%lu", static_cast<unsigned long>(time));
    return buf;
  }
  const CMidiMeasureMap& map = doc.m_measureMap;
  int i = map.FindByTime(time);
  if (i < 0) return std::string();
  const CMidiMeasure& m = map.GetAt(i);
  // A numerator of 0 makes the whole measure one beat; the clamp below keeps the divisions from
  // dividing by zero.
  LONG beatLen = m.numerator ? m.length / m.numerator : m.length;
  if (beatLen <= 0) beatLen = 1;
  unsigned long beat = static_cast<unsigned long>((time - m.start) / beatLen);
  unsigned long tick = static_cast<unsigned long>((time - m.start) % beatLen);
  // Positions count from 1, lengths from 0: with 1920-tick measures of four beats, tick 2400 reads
  // 2:2:000 as a position and 1:1:000 as a length.
  unsigned long bar = static_cast<unsigned long>(i) + (isLength ? 0 : 1);
  if (!isLength) ++beat;
  if (format == kTimeBarBeat) std::snprintf(buf, sizeof buf, "%lu : %lu", bar, beat);
  else std::snprintf(buf, sizeof buf, "%lu:%lu:%03lu", bar, beat, tick);
  return buf;
}

// Text that doesn't fit is cut and still terminated: with size 6, "2:2:000" becomes "2:2:0" and 5
// is returned.
int FormatMidiTime(CMidDoc& doc, LONG time, char* buf, int size, int format, bool isLength) {
  std::string s = FormatMidiTime(doc, time, format, isLength);
  if (!buf || size <= 0) return 0;
  int n = std::min<int>(static_cast<int>(s.size()), size - 1);
  std::memcpy(buf, s.data(), static_cast<std::size_t>(n));
  buf[n] = 0;
  return n;
}

namespace {
// Needs at least one digit and leaves p on the first character after the number, where the callers
// check for separators or leftovers.
bool Number(const char*& p, unsigned long& out) {
  if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
  out = 0;
  while (std::isdigit(static_cast<unsigned char>(*p))) {
    out = out * 10 + static_cast<unsigned long>(*p++ - '0');
    if (out > 0x7FFFFFFF) return false;
  }
  return true;
}
void Spaces(const char*& p) {
  while (*p == ' ') ++p;
}
}  // namespace

LONG ParseMidiTime(CMidDoc& doc, const char* text, bool isLength) {
  if (!text) return INT_MAX;
  const char* p = text;
  if (g_nTimeFormat == kTimeTicks) {
    unsigned long v;
    if (!Number(p, v) || *p) return INT_MAX;
    return static_cast<LONG>(v);
  }
  if (g_nTimeFormat == kTimeBarBeat) return 0;
  // Parts left out stay 0, so "3" alone means the start of bar 3.
  unsigned long part[3] = {0, 0, 0};
  Spaces(p);
  if (!Number(p, part[0])) return INT_MAX;
  for (int k = 1; k < 3; ++k) {
    Spaces(p);
    if (*p != ':') break;
    ++p;
    Spaces(p);
    if (!Number(p, part[k])) return INT_MAX;
  }
  Spaces(p);
  if (*p) return INT_MAX;
  unsigned long bar = part[0], beat = part[1];
  if (!isLength) {
    // A typed 0 is taken as 1, which keeps the unsigned subtraction from wrapping.
    bar = bar ? bar - 1 : 0;
    beat = beat ? beat - 1 : 0;
  }
  CMidiMeasureMap& map = doc.m_measureMap;
  if (map.GetCount() == 0) return INT_MAX;
  if (bar >= static_cast<unsigned long>(map.GetCount())) {
    // The map grows by its last measure to hold the bar, but never past the latest tick an event may have.
    const CMidiMeasure& last = map.GetAt(map.GetCount() - 1);
    // With four 1920-tick measures, bar index 6 gives more = 3 and a start of 5760 + 3 * 1920 =
    // 11520.
    const unsigned long more = bar - static_cast<unsigned long>(map.GetCount() - 1);
    if (more > static_cast<unsigned long>(kMaxMidiTime) ||
        !IsMidiTime(static_cast<long long>(last.start) + static_cast<long long>(more) * std::max<LONG>(last.length, 1)))
      return INT_MAX;
    map.ExtendToCount(static_cast<int>(bar) + 1);
  }
  if (bar >= static_cast<unsigned long>(map.GetCount())) return INT_MAX;
  const CMidiMeasure& m = map.GetAt(static_cast<int>(bar));
  LONG beatLen = m.numerator ? m.length / m.numerator : m.length;
  // Beat and tick aren't held to the measure; larger values run on into later ones. The 64-bit sum
  // lets an oversized result be caught below.
  long long t = static_cast<long long>(m.start) + static_cast<long long>(beatLen) * static_cast<long long>(beat) +
                static_cast<long long>(part[2]);
  return t >= INT_MAX ? INT_MAX : static_cast<LONG>(t);
}

std::string FormatVelocity(int v) {
  char buf[16];
  if (g_nVelocityFormat == 1) std::snprintf(buf, sizeof buf, "%u %%", static_cast<unsigned>((v * 100 + 63) / 127));
  else std::snprintf(buf, sizeof buf, "%u", static_cast<unsigned>(v));
  return buf;
}

int ParseVelocity(const char* text) {
  if (!text) return 255;
  const char* p = text;
  Spaces(p);
  unsigned long n;
  if (!Number(p, n)) return 255;
  Spaces(p);
  long v = static_cast<long>(n);
  if (g_nVelocityFormat == 1) {
    if (*p == '%') ++p;
    Spaces(p);
    // Rounds to nearest: 50 % gives 6400 / 100 = 64, which FormatVelocity shows as 50 % again.
    v = (v * 127 + 50) / 100;
  }
  if (*p) return 255;
  if (v == 0 || v > 127) return 255;
  return static_cast<int>(v);
}

}  // namespace midi
