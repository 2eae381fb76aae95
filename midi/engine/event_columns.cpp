/*
 * Shows a MIDI event as a row of numbered columns and writes edits back. Column 0 is the status, 1
 * the channel, 2 the time, 3 a note's length, and the data follow from 4 or 5. Typed text runs
 * from SetColumnText through ParseColumnText and ValidateColumnValue to SetColumnValue, while text
 * events skip the numeric path and are replaced whole. GetColumnValue and GetColumnText are the
 * reading side. A setter returns 0 when nothing changed, otherwise a hint for how much has to be
 * refreshed.
 */
#include "midi/engine/event_columns.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "midi/engine/measure_map.h"
#include "midi/engine/midi_doc.h"
#include "midi/engine/midi_events.h"
#include "midi/engine/midi_track.h"
#include "midi/engine/name_sets.h"
#include "midi/engine/time_texts.h"
#include "platform/text/string_table.h"

namespace midi {

namespace {
// An identifier without a string gives empty text, so callers can join results without a check.
std::string Str(UINT id) {
  const std::string* s = platform::text::FindString(id);
  return s ? *s : std::string();
}
// The format is always a literal here, checked by the compiler against its arguments.
__attribute__((format(printf, 1, 2))) std::string Num(const char* fmt, ...) {
  // Longer output would be cut. The longest used here, a time signature such as 255/32768 with its
  // two further bytes, takes 21 characters.
  char buf[32];
  va_list args;
  va_start(args, fmt);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  std::vsnprintf(buf, sizeof buf, fmt, args);
#pragma GCC diagnostic pop
  va_end(args);
  return buf;
}
// These are the classes whose status byte carries a channel; for the others column 1 is not a
// channel.
bool IsChannelClass(MidiClass c) {
  return c == MidiClass::Note || c == MidiClass::PolyPressure || c == MidiClass::ControlChange ||
         c == MidiClass::ProgramChange || c == MidiClass::ChannelPressure || c == MidiClass::PitchBend;
}
const CMidiMetaEvent* Meta(const CMidiEvent& e) {
  return e.GetClass() == MidiClass::Meta ? static_cast<const CMidiMetaEvent*>(&e) : nullptr;
}
// A whole signed number and nothing else but spaces around it.
bool WholeNumber(const char* text, LONG& value) {
  if (!text) return false;
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(text, &end, 10);
  // Text without digits leaves end at the start and is refused, as is a number beyond the int
  // range, which a wider long could hold. On refusal value keeps its old content.
  if (end == text || errno == ERANGE || v > INT_MAX || v < INT_MIN) return false;
  while (*end == ' ') ++end;
  if (*end) return false;
  value = static_cast<LONG>(v);
  return true;
}
// Meta types 1 to 15 hold text. A lyric spreads its lines over columns 5 to 9, one each; the other
// types use column 5 alone.
bool IsTextColumn(const CMidiEvent& e, int column) {
  const CMidiMetaEvent* m = Meta(e);
  if (!m || m->m_bMetaType < 1 || m->m_bMetaType > 15) return false;
  return m->m_bMetaType == kMetaLyric ? column >= 5 && column <= 9 : column == 5;
}
// Parses a column's text to its value; false when the text is refused.
bool ParseColumnText(CMidDoc& doc, const CMidiEvent& e, int column, const char* text, LONG& value) {
  const MidiClass c = e.GetClass();
  // The time column comes first because it means the same for every class. The time and velocity
  // parsers have no failure path here, so their results rely on the range check at the end.
  if (column == 2) {
    value = ParseMidiTime(doc, text, false);
  } else if (c == MidiClass::Note && column == 3) {
    value = ParseMidiTime(doc, text, true);
  } else if (c == MidiClass::Note && column == 5) {
    value = ParseVelocity(text);
  } else if (column == 1 && IsChannelClass(c)) {
    // Channels are shown from 1.
    if (!text || !std::isdigit(static_cast<unsigned char>(*text)) || !WholeNumber(text, value)) return false;
    // Text 1 gives channel 0 and 16 gives 15. Text 0 becomes -1, which the range check refuses. A
    // sign or a leading space has already failed the digit test.
    value -= 1;
  } else if (!WholeNumber(text, value)) {
    return false;
  }
  return ValidateColumnValue(e, column, value);
}
}  // namespace

// Sums up the data of certain meta events in one text. Each case checks the data size before
// reading bytes, and a short or unlisted event gives empty text.
std::string GetData2Text(const CMidiEvent& e) {
  const CMidiMetaEvent* m = Meta(e);
  if (!m) return std::string();
  const BYTE* d = m->GetDataBytes();
  const LONG n = m->DataSize();
  switch (m->m_bMetaType) {
    case kMetaChannelPrefix:
      return n >= 1 ? Num("%u", static_cast<unsigned>(d[0])) : std::string();
    case kMetaTempo:
      // This is the stored time per quarter note, not beats per minute: bytes 07 A1 20 show as
      // 500000.
      return n >= 3 ? Num("%lu", static_cast<unsigned long>((d[0] << 16) | (d[1] << 8) | d[2])) : std::string();
    case kMetaSmpte:
      return n >= 5 ? Num("%2u %2u %2u %2u %2u", static_cast<unsigned>(d[0]), static_cast<unsigned>(d[1]),
                          static_cast<unsigned>(d[2]), static_cast<unsigned>(d[3]), static_cast<unsigned>(d[4]))
                    : std::string();
    case kMetaTimeSig:
      // The denominator is stored as a power of two, so 6 and 3 show as 6/8. The mask keeps the
      // shift below 16.
      return n >= 4 ? Num("%u/%u   %u   %u", static_cast<unsigned>(d[0]), 1u << (d[1] & 15),
                          static_cast<unsigned>(d[2]), static_cast<unsigned>(d[3]))
                    : std::string();
    case kMetaKeySig: {
      if (n < 1) return std::string();
      const int sf = static_cast<signed char>(d[0]);
      // The key names surround identifier 20530, from 20523 to 20537. A count beyond 7 would reach
      // unrelated strings, such as the mode name at 20538.
      if (sf < -7 || sf > 7) return std::string();
      return Str(static_cast<UINT>(20530 + sf)) + "  " + Str(n >= 2 && d[1] ? 20539 : 20538);
    }
    default:
      return std::string();
  }
}

// Tests a text without changing the event. A text column accepts anything; elsewhere the parsed
// value is thrown away.
bool ValidateColumnText(CMidDoc& doc, const CMidiEvent& e, int column, const char* text) {
  if (IsTextColumn(e, column)) return true;
  LONG value = 0;
  return ParseColumnText(doc, e, column, text, value);
}

int SetColumnText(CMidDoc& doc, CMidiEvent& e, int column, const char* text) {
  if (IsTextColumn(e, column)) {
    // A text replaces the event's text (a lyric: its line of the column, adding empty lines), without undo.
    auto& m = static_cast<CMidiMetaEvent&>(e);
    std::string s = text ? text : "";
    if (m.m_bMetaType == kMetaLyric) {
      std::vector<std::string> lines(1);
      for (char ch : m.Text()) {
        // Lyric lines are separated by the byte 0x19.
        if (ch == 0x19)
          lines.emplace_back();
        else
          lines.back() += ch;
      }
      const std::size_t line = static_cast<std::size_t>(column - 5);
      if (lines.size() <= line) lines.resize(line + 1);
      lines[line] = s;
      s.clear();
      for (std::size_t i = 0; i < lines.size(); ++i) s += (i ? "\x19" : "") + lines[i];
    }
    // An unchanged text returns early, so the document is not marked as modified.
    if (s == m.Text()) return 0;
    m.SetData(reinterpret_cast<const BYTE*>(s.data()), static_cast<LONG>(s.size()), false);
    doc.SetModifiedFlag();
    return kHintChanged;
  }
  LONG value = 0;
  if (!ParseColumnText(doc, e, column, text, value)) return 0;
  return SetColumnValue(doc, e, column, value);
}

int GetColumnCount(const CMidiEvent& e) {
  const CMidiMetaEvent* m = Meta(e);
  if (!m) return 5;
  int t = m->m_bMetaType;
  if (t == kMetaLyric) return 8;
  if ((t >= 1 && t <= 15) || t == kMetaTempo) return 5;
  // With raw data the result is also the number of the last data column: a key signature of two
  // bytes gives 6, its bytes being columns 5 and 6.
  return static_cast<int>(m->DataSize()) + 4;
}

std::string GetColumnTitle(const CMidiEvent& e, int column) {
  MidiClass c = e.GetClass();
  switch (column) {
    case 0: return Str(20708);
    case 1: return Str(20711);
    case 2: return Str(20709);
    case 3: return Str(20710);
    case 4: return (c == MidiClass::Note || c == MidiClass::PolyPressure) ? Str(20718) : Str(20712);
    case 5:
      if (c == MidiClass::Note) return Str(20719);
      if (c == MidiClass::PolyPressure) return Str(20720);
      // A program change uses the title of its data column for the instrument name.
      if (c == MidiClass::ProgramChange) return InstrName(e.GetData1(), 0);
      return Str(20713);
    default: return column >= 6 && column <= 9 ? Str(20714 + static_cast<UINT>(column - 6)) : std::string();
  }
}

// Returns the raw number behind a column. kColumnText stands for a column that holds text and
// kColumnEmpty for one without a value, so callers must test for both before using the result.
LONG GetColumnValue(const CMidiEvent& e, int column) {
  MidiClass c = e.GetClass();
  if (column == 0) return e.m_bStatus;
  if (column == 2) return e.GetEventTime();
  if (column == 1 && IsChannelClass(c)) return e.GetChannel();
  switch (c) {
    case MidiClass::Note:
      // The length covers the whole chain of tied notes, not just this event.
      if (column == 3) return e.GetTiedLength();
      if (column == 4) return e.GetData1();
      if (column == 5) return e.GetData2();
      break;
    case MidiClass::PolyPressure:
      if (column == 4) return e.GetData1();
      if (column == 5) return e.GetData2();
      break;
    case MidiClass::ControlChange:
      // The controller number has no column of its own; GetColumnText turns it into the name in
      // column 0.
      if (column == 5) return e.GetData2();
      break;
    case MidiClass::ProgramChange:
    case MidiClass::ChannelPressure:
      if (column == 5) return e.GetData1();
      break;
    case MidiClass::PitchBend:
      if (column == 5) return static_cast<const CMidiPitchBend&>(e).GetBendValue();
      break;
    case MidiClass::Meta: {
      const CMidiMetaEvent& m = static_cast<const CMidiMetaEvent&>(e);
      int t = m.m_bMetaType;
      if ((t >= 1 && t <= 15) && column >= 5) return kColumnText;
      if (t == kMetaTempo && column == 5) {
        LONG whole = 0;
        m.GetMetaValues(nullptr, &whole, nullptr, nullptr, nullptr, nullptr);
        // A quarter of the whole-note time gives the time per beat, then rounded beats per minute:
        // 2000000 gives 500000 and so 120. Zero is shown as empty instead of being divided by.
        LONG q = whole / 4;
        return q > 0 ? (60000000 + q / 2) / q : kColumnEmpty;
      }
      if (column >= 5 && column - 5 < m.DataSize()) return m.GetDataBytes()[column - 5];
      break;
    }
    default: break;
  }
  return kColumnEmpty;
}

std::string GetColumnText(CMidDoc& doc, const CMidiEvent& e, int column) {
  MidiClass c = e.GetClass();
  if (column == 0) {
    switch (c) {
      case MidiClass::PolyPressure: return Str(20486);
      // Each controller has its own name: number 7 reads string 20587.
      case MidiClass::ControlChange: return Str(20580 + static_cast<UINT>(e.GetData1() & 0x7F));
      case MidiClass::ProgramChange: return Str(20488);
      case MidiClass::ChannelPressure: return Str(20489);
      case MidiClass::PitchBend: return Str(20490);
      case MidiClass::SysEx: return Str(20491);
      case MidiClass::TimeCode: return Str(20493);
      case MidiClass::SongPosition: return Str(20494);
      case MidiClass::SongSelect: return Str(20495);
      case MidiClass::Simple: return Str(20496);
      case MidiClass::Meta: {
        static const struct {
          int type;
          UINT id;
        } names[] = {{0x00, 20506}, {0x01, 20507}, {0x02, 20508}, {0x03, 20509}, {0x04, 20510}, {0x05, 20511},
                     {0x06, 20512}, {0x07, 20513}, {0x20, 20514}, {0x2F, 20515}, {0x51, 20516}, {0x54, 20517},
                     {0x58, 20518}, {0x59, 20519}, {0x7F, 20520}};
        for (const auto& n : names)
          if (n.type == Meta(e)->m_bMetaType) return Str(n.id);
        // Meta types outside the table share one general name.
        return Str(20521);
      }
      default: return Num("%2lX", static_cast<unsigned long>(e.m_bStatus));
    }
  }
  if (column == 1) return IsChannelClass(c) ? Num("%2lu", static_cast<unsigned long>(e.GetChannel() + 1)) : std::string();
  if (column == 2) return FormatMidiTime(doc, e.GetEventTime(), 0, false);
  if (column == 3) {
    if (c != MidiClass::Note) return std::string();
    LONG len = e.GetTiedLength();
    // A length of INT_MAX marks a note without an end, so nothing is shown.
    return len == INT_MAX ? std::string() : FormatMidiTime(doc, len, 0, true);
  }
  if (const CMidiMetaEvent* m = Meta(e)) {
    int t = m->m_bMetaType;
    if (t >= 1 && t <= 15 && column >= 5) {
      if (t != kMetaLyric) return column == 5 ? m->Text() : std::string();
      LONG s = 0, n = 0;
      if (m->GetLyricLine(column - 4, &s, &n) != column - 4) return std::string();
      return std::string(m->Text(), static_cast<std::size_t>(s), static_cast<std::size_t>(n));
    }
    if (t == kMetaKeySig && column == 5 && m->DataSize() >= 1) {
      // The byte is read as signed: 0xFD is -3 and shows as 3 b, while 2 shows as 2 #.
      int sf = static_cast<signed char>(m->GetDataBytes()[0]);
      if (sf < 0) return Num("%lu", static_cast<unsigned long>(-sf)) + " b";
      if (sf == 0) return "C";
      return Num("%lu", static_cast<unsigned long>(sf)) + " #";
    }
    if (t == kMetaKeySig && column == 6 && m->DataSize() >= 2) return Str(m->GetDataBytes()[1] ? 24690 : 24691);
    if (t == kMetaTimeSig && column == 6 && m->DataSize() >= 2) return Num("%u", 1u << (m->GetDataBytes()[1] & 7));
  }
  if (c == MidiClass::ProgramChange && column == 5) return InstrName(e.GetData1(), 0);
  if (c == MidiClass::Note && column == 4) {
    CMidiKey key(e.GetData1());
    return key.GetName(0);
  }
  LONG v = GetColumnValue(e, column);
  // The two markers are not numbers and must be caught before the formatting below.
  if (v == kColumnEmpty || v == kColumnText) return std::string();
  if (c == MidiClass::Note && column == 5) return FormatVelocity(static_cast<int>(v));
  return Num("%lu", static_cast<unsigned long>(v));
}

// Checks the range of a value for its column. Special columns are handled first, and what is left
// falls to the MIDI data range of 0 to 127.
bool ValidateColumnValue(const CMidiEvent& e, int column, LONG value) {
  MidiClass c = e.GetClass();
  if (column == 0) return value >= 0x80 && value <= 0xFF;
  if (column == 2) return value >= 0 && value != INT_MAX;
  if (column == 1 && IsChannelClass(c)) return value >= 0 && value <= 15;
  // INT_MAX is kept for notes without an end and cannot be entered as a length.
  if (c == MidiClass::Note && column == 3) return value >= 0 && value != INT_MAX;
  // Pitch bend is an unsigned 14-bit value, so it reaches 16383.
  if (c == MidiClass::PitchBend && column == 5) return value >= 0 && value <= 0x3FFF;
  if (const CMidiMetaEvent* m = Meta(e)) {
    if (m->m_bMetaType == kMetaTempo && column == 5) return value >= 1 && value <= 600;
    if (m->m_bMetaType == kMetaKeySig && column == 5) return value >= -7 && value <= 7;
    if (column >= 5) return value >= 0 && value <= 255;
  }
  if (GetColumnValue(e, column) == kColumnText) return value == kColumnText;
  return value >= 0 && value <= 127;
}

// Changes one column and returns the refresh hint, or 0 if the value is out of range or already
// set. Both tests come before any undo record, so a refused edit leaves no trace.
int SetColumnValue(CMidDoc& doc, CMidiEvent& e, int column, LONG value) {
  if (!ValidateColumnValue(e, column, value)) return 0;
  if (GetColumnValue(e, column) == value) return 0;
  MidiClass c = e.GetClass();
  CurrentMidDoc current(&doc);
  // Time, length, pitch and velocity belong to the whole tied note, so the chain is merged into
  // one before it is edited.
  if (c == MidiClass::Note && column >= 2 && column <= 5) static_cast<CMidiNote&>(e).MergeTieChain();
  int hint = kHintChanged;
  CMidiMetaEvent* meta = e.AsMeta();
  // Tempo, time signature and key signature act on the song as a whole. They get an undo group, a
  // new measure map and the widest hint.
  const bool songWide = meta && (meta->m_bMetaType == kMetaTempo || meta->m_bMetaType == kMetaTimeSig ||
                                 meta->m_bMetaType == kMetaKeySig);
  if (songWide) BeginUndoGroup(nullptr);
  // The old state must be recorded before the first write below.
  e.UndoRecordChange(nullptr);
  if (column == 0) {
    e.m_bStatus = static_cast<BYTE>(value);
  } else if (column == 1) {
    e.SetChannel(static_cast<int>(value));
  } else if (column == 2) {
    // The length is saved before the start moves and set again afterwards, so the end follows: a
    // note at 96 of length 48 moved to 192 ends at 240. A note without an end has nothing to
    // restore.
    LONG len = c == MidiClass::Note ? e.GetLength() : 0;
    e.SetEventTime(value);
    if (c == MidiClass::Note && e.IsNoteOn() && len != INT_MAX) e.SetLength(len);
    if (CMidiTrack* t = e.GetTrack()) {
      // The track is kept in time order, so both the event and its partner must be put in their
      // new places.
      t->RepositionEvent(e.m_wHandle);
      if (CMidiEvent* p = e.GetPartner()) t->RepositionEvent(p->m_wHandle);
    }
    hint = kHintMoved;
  } else if (c == MidiClass::Note && column == 3) {
    e.SetLength(value);
    // Only the note-off has moved, so only it is put in a new place.
    if (CMidiEvent* p = e.GetPartner())
      if (CMidiTrack* t = e.GetTrack()) t->RepositionEvent(p->m_wHandle);
    hint = kHintMoved;
  } else if (c == MidiClass::PitchBend && column == 5) {
    static_cast<CMidiPitchBend&>(e).SetBendValue(static_cast<int>(value));
  } else if ((c == MidiClass::ProgramChange || c == MidiClass::ChannelPressure) && column == 5) {
    // These two classes have a single data byte, shown in column 5. They must be caught before the
    // general column 5 branch, which writes the second byte.
    e.SetData1(static_cast<int>(value));
  } else if (column == 4 && (c == MidiClass::Note || c == MidiClass::PolyPressure)) {
    e.SetData1(static_cast<int>(value));
  } else if (column == 5 && IsChannelClass(c)) {
    e.SetData2(static_cast<int>(value));
  } else if (meta && column >= 5) {
    if (meta->m_bMetaType == kMetaTempo) {
      // The reverse of the conversion in GetColumnValue: 120 gives 500000, stored as 07 A1 20. The
      // range check has already ruled out a zero divisor.
      LONG us = (value / 2 + 60000000) / value;
      meta->Data() = {static_cast<BYTE>(us >> 16), static_cast<BYTE>(us >> 8), static_cast<BYTE>(us)};
    } else if (column - 5 < meta->DataSize()) {
      meta->Data()[static_cast<std::size_t>(column - 5)] = static_cast<BYTE>(value);
    }
  }
  doc.SetModifiedFlag();
  if (songWide) {
    EndUndoGroup(nullptr);
    // The map is rebuilt from the changed event, so this has to follow the write.
    BuildMeasureMap(doc);
    hint = kHintSongLength;
  }
  return hint;
}

}  // namespace midi
