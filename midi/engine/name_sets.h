// Instrument and drum name sets: twelve numbered sets, and custom names from a user's INI file.
#pragma once

#include <string>

#include "platform/types.h"

namespace midi {

constexpr int kNameSets = 12;
constexpr int kCustomNameChars = 63;

struct InstrNameSet {
  int set;
  UINT nameId;
  UINT instrFirstId;
  int instrFirst;
  int instrCount;
  UINT drumFirstId;
  int drumFirst;
  int drumCount;
  int textMode;
};
extern const InstrNameSet g_aInstrNameSets[kNameSets];

// Each writes into buf (cut to size - 1 characters, always terminated) and returns the length.
int LoadNameSetName(char* buf, int size, int set);
int InstrNameFromSet(int program, char* buf, int size, int set);
int DrumNameFromSet(int key, char* buf, int size, int set);
// Convenience forms.
std::string InstrName(int program, int set);
std::string DrumName(int key, int set);

// Fills both custom tables from the INI file (a missing file empties them); stores the path in the settings.
int LoadCustomInstrNames(const char* path);
void InitializeCustomInstrNames(const char* path);
// The custom tables (tests and the combo controls).
const std::string& CustomInstrName(int program);
const std::string& CustomDrumName(int key);
// The drum map: the drum key sounded by each of the 25 staff positions of a percussion stave (drum-set pitches
// 120 to 144); 0 for an unassigned position. The application fills it from its settings.
constexpr int kDrumMapEntries = 25;
void SetDrumMap(const BYTE* map, int count);
int DrumMapPitch(int drumSetPitch);

// The path of the last custom name file loaded; the application keeps it as its instrument-names-file setting.
const std::string& InstrNamesFile();
void ResetCustomNamesForTests();

// Reads one value of a private-profile (INI) text: section and entry compared without case, the value trimmed of
// blanks. Lines and values are bounded; a malformed line is skipped. Empty when missing.
std::string ReadIniValue(const std::string& text, const char* section, const char* entry, std::size_t maxChars);

}  // namespace midi
