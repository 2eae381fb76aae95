/*
 * Turns program and drum key numbers into display names. A set number selects a row of a constant
 * table, whose string ids are looked up in the string table; sets 5 and 11 read instead from two
 * custom tables shared by the whole process. Those tables are filled by parsing an INI text, so
 * the names in these two sets stay empty until a load has run. The buffer forms are thin copies
 * over the string forms. A separate drum map translates staff positions to keys.
 */
#include "midi/engine/name_sets.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "platform/files/file.h"
#include "platform/text/cstring.h"
#include "platform/text/string_table.h"

namespace midi {

namespace {
// First string ids of runs of consecutive names. The first run's 128 names end at 22128, directly
// before the second, so a count above 128 would read into it.
constexpr UINT kGm = 22001, kMt32 = 22129, kDrums = 22301;
std::array<std::string, 128> g_customInstr, g_customDrum;
const std::string kEmpty;
std::string g_instrNamesFile;

// The result is the length after cutting: "Piano" into a buffer of 4 gives "Pia" and 3.
int CopyOut(const std::string& s, char* buf, int size) {
  if (!buf || size <= 0) return 0;
  int n = static_cast<int>(s.size());
  if (n > size - 1) n = size - 1;
  std::memcpy(buf, s.data(), static_cast<std::size_t>(n));
  buf[n] = 0;
  return n;
}
std::string StringOf(UINT id) {
  const std::string* s = platform::text::FindString(id);
  return s ? *s : std::string();
}
// The casts matter because isspace is undefined for negative char values, which accented letters
// can produce.
std::string Trim(const std::string& s) {
  std::size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}
bool EqualNoCase(const std::string& a, const char* b) {
  std::size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}
}  // namespace

// Rows are picked by position, so each must stand at the index equal to its set number. A count of
// 0 means the set has no names of that kind in the string table.
const InstrNameSet g_aInstrNameSets[kNameSets] = {
    {0, 20756, kGm, 0, 128, 0, 0, 0, 1},      {1, 20757, kMt32, 0, 128, 0, 0, 0, 1},
    {2, 20758, kGm, 0, 128, 0, 0, 0, 1},      {3, 20759, kGm, 0, 128, 0, 0, 0, 1},
    {4, 20760, 0, 0, 0, 0, 0, 0, 1},          {5, 20761, 0, 0, 0, 0, 0, 0, 1},
    {6, 20762, kGm, 0, 128, 0, 0, 0, 1},      {7, 20763, kGm, 0, 128, kDrums, 35, 47, 1},
    {8, 20764, kGm, 0, 128, kDrums, 35, 47, 1}, {9, 20765, kGm, 0, 128, kDrums, 35, 47, 1},
    {10, 20766, kGm, 0, 128, 0, 0, 0, 0},     {11, 20767, 0, 0, 0, 0, 0, 0, 1},
};

int LoadNameSetName(char* buf, int size, int set) {
  // Terminated before the range check, so an unknown set leaves an empty string.
  if (buf && size > 0) buf[0] = 0;
  if (set < 0 || set >= kNameSets) return 0;
  return CopyOut(StringOf(g_aInstrNameSets[set].nameId), buf, size);
}

std::string InstrName(int program, int set) {
  if (set == 5) return (program >= 0 && program < 128) ? g_customInstr[static_cast<std::size_t>(program)] : kEmpty;
  if (set == 11) return kEmpty;  // a drum set: no instrument names of its own
  if (set >= 0 && set < kNameSets) {
    const InstrNameSet& s = g_aInstrNameSets[set];
    if (s.instrCount && program >= s.instrFirst && program < s.instrFirst + s.instrCount)
      return StringOf(s.instrFirstId + static_cast<UINT>(program - s.instrFirst));
  }
  // Programs without a name show as one-based numbers: program 0 gives "1".
  char num[16];
  std::snprintf(num, sizeof num, "%u", static_cast<unsigned>(program + 1));
  return num;
}

std::string DrumName(int key, int set) {
  if (set == 11) return (key >= 0 && key < 128) ? g_customDrum[static_cast<std::size_t>(key)] : kEmpty;
  if (set < 0 || set >= kNameSets) return kEmpty;
  const InstrNameSet& s = g_aInstrNameSets[set];
  // Sets 7 to 9 name keys 35 to 81; key 36 gives id 22302.
  if (s.drumCount && key >= s.drumFirst && key < s.drumFirst + s.drumCount)
    return StringOf(s.drumFirstId + static_cast<UINT>(key - s.drumFirst));
  if (s.textMode == 1) return kEmpty;
  char num[16];
  std::snprintf(num, sizeof num, "%u", static_cast<unsigned>(key + 1));
  return num;
}

int InstrNameFromSet(int program, char* buf, int size, int set) { return CopyOut(InstrName(program, set), buf, size); }
int DrumNameFromSet(int key, char* buf, int size, int set) { return CopyOut(DrumName(key, set), buf, size); }

std::string ReadIniValue(const std::string& text, const char* section, const char* entry, std::size_t maxChars) {
  constexpr std::size_t kMaxLine = 4096;
  bool inSection = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t eol = text.find('\n', pos);
    if (eol == std::string::npos) eol = text.size();
    // Only the kept text is bounded; pos moves past the whole line, so the tail of an overlong
    // line is not parsed as another one.
    std::string line = text.substr(pos, std::min(eol - pos, kMaxLine));
    pos = eol + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string t = Trim(line);
    if (t.empty() || t[0] == ';') continue;
    if (t[0] == '[') {
      std::size_t close = t.find(']');
      if (close == std::string::npos) {
        // A header without its bracket also ends the current section, so entries below it are not
        // credited to the previous one.
        inSection = false;
        continue;
      }
      inSection = EqualNoCase(Trim(t.substr(1, close - 1)), section);
      continue;
    }
    if (!inSection) continue;
    std::size_t eq = t.find('=');
    if (eq == std::string::npos) continue;
    if (!EqualNoCase(Trim(t.substr(0, eq)), entry)) continue;
    std::string v = t.substr(eq + 1);
    // Cut before trimming, so blanks after the equals sign count towards the limit. The first
    // matching entry wins.
    if (v.size() > maxChars) v.resize(maxChars);
    return Trim(v);
  }
  return std::string();
}

int LoadCustomInstrNames(const char* path) {
  std::string text;
  if (path && *path) {
    try {
      CFile f;
      if (f.Open(path, CFile::modeRead | CFile::typeBinary)) {
        long long len = f.GetLength();
        constexpr long long kMaxIni = 1 << 20;  // a name file is a few kilobytes
        if (len > 0) {
          text.resize(static_cast<std::size_t>(std::min(len, kMaxIni)));
          text.resize(f.Read(text.data(), static_cast<UINT>(text.size())));
        }
        f.Close();
      }
    } catch (const CException&) {
      // A failed read drops partial text, so the loop below empties both tables rather than mixing
      // old and new names.
      text.clear();
    }
  }
  for (int k = 0; k < 128; ++k) {
    char key[8];
    // File keys are zero-based, unlike the displayed numbers.
    std::snprintf(key, sizeof key, "%d", k);
    g_customInstr[static_cast<std::size_t>(k)] = ReadIniValue(text, "InstrumentNames", key, kCustomNameChars);
    g_customDrum[static_cast<std::size_t>(k)] = ReadIniValue(text, "DrumNames", key, kCustomNameChars);
  }
  // Kept even when the file could not be opened.
  g_instrNamesFile = path ? path : "";
  return 1;
}

void InitializeCustomInstrNames(const char* path) { LoadCustomInstrNames(path); }

const std::string& CustomInstrName(int p) { return (p >= 0 && p < 128) ? g_customInstr[static_cast<std::size_t>(p)] : kEmpty; }
const std::string& CustomDrumName(int k) { return (k >= 0 && k < 128) ? g_customDrum[static_cast<std::size_t>(k)] : kEmpty; }
namespace {
std::array<BYTE, kDrumMapEntries> g_abDrumMap{};
}  // namespace

void SetDrumMap(const BYTE* map, int count) {
  // Cleared first, so a null or short map leaves the remaining positions unassigned.
  g_abDrumMap = {};
  for (int i = 0; map && i < count && i < kDrumMapEntries; ++i) g_abDrumMap[static_cast<std::size_t>(i)] = map[i];
}

int DrumMapPitch(int p) { return (p >= 120 && p <= 144) ? g_abDrumMap[static_cast<std::size_t>(p - 120)] : 0; }

const std::string& InstrNamesFile() { return g_instrNamesFile; }
void ResetCustomNamesForTests() {
  g_instrNamesFile.clear();
  g_customInstr = {};
  g_customDrum = {};
}

}  // namespace midi
