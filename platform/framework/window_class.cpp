/*
 * Keeps two process-wide tables, window classes by name and reference-counted global atoms, both
 * compared without case. An atom is its slot index plus 0xC000, so deleting one leaves its slot in
 * place, with a count of zero, for a later string to take.
 */
#include "platform/framework/window_class.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

namespace {

struct NoCase {
  bool operator()(const std::string& a, const std::string& b) const { return strcasecmp(a.c_str(), b.c_str()) < 0; }
};

std::map<std::string, WNDCLASS, NoCase>& Classes() {
  static std::map<std::string, WNDCLASS, NoCase> classes;
  return classes;
}

struct AtomEntry {
  std::string text;
  int refs = 0;
};
constexpr ATOM kFirstAtom = 0xC000;
// 0xC000 + 0x4000 is 0x10000, so the last slot gives 0xFFFF, the highest value an ATOM can hold.
constexpr std::size_t kAtomSlots = 0x4000;
constexpr std::size_t kMaxAtomLength = 255;

std::vector<AtomEntry>& Atoms() {
  static std::vector<AtomEntry> atoms;
  return atoms;
}

// Null covers numbers below the atom range, slots not yet made and slots whose references are used
// up. The pointer is good only until the table grows.
AtomEntry* EntryOf(ATOM atom) {
  if (atom < kFirstAtom) return nullptr;
  const std::size_t slot = atom - kFirstAtom;
  if (slot >= Atoms().size() || Atoms()[slot].refs == 0) return nullptr;
  return &Atoms()[slot];
}

}  // namespace

BOOL RegisterClass(const WNDCLASS& wc) {
  if (wc.lpszClassName.empty() || Classes().count(wc.lpszClassName)) return FALSE;
  Classes()[wc.lpszClassName] = wc;
  return TRUE;
}

BOOL UnregisterClass(const char* className) { return className && Classes().erase(className) ? TRUE : FALSE; }

BOOL GetClassInfo(const char* className, WNDCLASS* out) {
  if (!className) return FALSE;
  auto it = Classes().find(className);
  if (it == Classes().end()) return FALSE;
  if (out) *out = it->second;
  return TRUE;
}

ATOM GlobalFindAtom(const char* text) {
  if (!text) return 0;
  for (std::size_t i = 0; i < Atoms().size(); ++i)
    if (Atoms()[i].refs > 0 && strcasecmp(Atoms()[i].text.c_str(), text) == 0) return static_cast<ATOM>(kFirstAtom + i);
  return 0;
}

ATOM GlobalAddAtom(const char* text) {
  if (!text || !*text || std::strlen(text) > kMaxAtomLength) return 0;
  if (ATOM existing = GlobalFindAtom(text)) {
    ++EntryOf(existing)->refs;
    return existing;
  }
  auto& atoms = Atoms();
  // The lowest free slot is taken first, so the number of a deleted atom can come back for another
  // string.
  std::size_t slot = 0;
  while (slot < atoms.size() && atoms[slot].refs > 0) ++slot;
  if (slot >= kAtomSlots) return 0;
  if (slot == atoms.size()) atoms.emplace_back();
  atoms[slot] = {text, 1};
  return static_cast<ATOM>(kFirstAtom + slot);
}

UINT GlobalGetAtomName(ATOM atom, char* buffer, int size) {
  const AtomEntry* e = EntryOf(atom);
  if (!e || !buffer || size <= 0) return 0;
  // A size of 4 leaves room for 3 characters and the terminator, so a text of 5 is cut to 3.
  const std::size_t n = std::min(e->text.size(), static_cast<std::size_t>(size - 1));
  std::memcpy(buffer, e->text.data(), n);
  buffer[n] = '\0';
  return static_cast<UINT>(n);
}

ATOM GlobalDeleteAtom(ATOM atom) {
  AtomEntry* e = EntryOf(atom);
  if (!e) return atom;
  if (--e->refs == 0) e->text.clear();
  return 0;
}

namespace platform::framework {
void ResetClassesAndAtomsForTests() {
  Classes().clear();
  Atoms().clear();
}
}  // namespace platform::framework
