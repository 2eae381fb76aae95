/*
 * Keeps typed values by section and entry, mirrors them in a text file and offers profile
 * functions on top. Those functions share one application store, which exists only after
 * SetRegistryKey has set the names its path is built from; before that, reads find nothing and
 * writes return FALSE. Set, DeleteEntry and DeleteTree change memory first and then call Changed,
 * which saves the whole file at once or, inside a batch, leaves that to the outermost EndBatch.
 * Serialize and Parse must agree on the format, "[section]" lines followed by "entry=kind:value"
 * lines.
 */
#include "platform/settings/settings_store.h"

#include <cstdlib>
#include <memory>
#include <sstream>
#include <utility>

#include "platform/files/file.h"
#include "platform/files/paths.h"
#include "platform/files/safe_save.h"

namespace platform::settings {

namespace {

constexpr const char* kHex = "0123456789abcdef";

// Keeps a name or string on one line and leaves no bare '=' in it, so Parse can split an entry at
// the first one. '=' is 0x3d and becomes \x3d: the high half is 3, the low half 13, the digit d.
// Bytes from 0x80 up pass unchanged, which keeps UTF-8 text readable.
std::string escape(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else if (c < 0x20 || c == 0x7f || c == ']' || c == '=') {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

using text::HexDigitValue;

// Returns false on a trailing lone backslash, an unknown escape or \x without two hex digits. out
// then holds the part decoded so far, so callers must drop it.
bool unescape(const std::string& s, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') {
      out += s[i];
      continue;
    }
    if (++i >= s.size()) return false;
    char c = s[i];
    if (c == '\\')
      out += '\\';
    else if (c == 'n')
      out += '\n';
    else if (c == 'r')
      out += '\r';
    else if (c == 'x' && i + 2 < s.size() && HexDigitValue(s[i + 1]) >= 0 && HexDigitValue(s[i + 2]) >= 0) {
      out += static_cast<char>(HexDigitValue(s[i + 1]) * 16 + HexDigitValue(s[i + 2]));
      i += 2;
    } else {
      return false;
    }
  }
  return true;
}

std::string keyOf(const char* s) { return s ? s : ""; }

}  // namespace

std::string CSettingsStore::Serialize() const {
  std::ostringstream o;
  for (const auto& [section, entries] : m_sections) {
    o << '[' << escape(section) << "]\n";
    for (const auto& [entry, v] : entries) {
      o << escape(entry) << '=';
      switch (v.kind) {
        case Value::String:
          o << "s:" << escape(v.text);
          break;
        case Value::Integer:
          o << "i:" << v.number;
          break;
        case Value::Binary:
          o << "b:";
          for (BYTE b : v.bytes) o << kHex[b >> 4] << kHex[b & 15];
          break;
      }
      o << '\n';
    }
  }
  return o.str();
}

std::map<std::string, std::map<std::string, Value>> CSettingsStore::Parse(const std::string& text,
                                                                          std::vector<std::string>* problems) {
  std::map<std::string, std::map<std::string, Value>> out;
  std::istringstream in(text);
  std::string line, section;
  bool haveSection = false;
  int lineNo = 0;
  auto bad = [&](const char* why) {
    if (problems) problems->push_back("line " + std::to_string(lineNo) + ": " + why);
  };
  while (std::getline(in, line)) {
    ++lineNo;
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      std::string name;
      // The test for ']' comes first and also stops a line of just "[", for which size() - 2 would
      // wrap around.
      if (line.back() != ']' || !unescape(line.substr(1, line.size() - 2), name)) {
        bad("bad section line");
        // Entries below a broken heading are then reported as bad instead of landing in the
        // previous section.
        haveSection = false;
        continue;
      }
      section = name;
      haveSection = true;
      // Creates the section even if no entry follows, so an empty one survives loading.
      out[section];
      continue;
    }
    auto eq = line.find('=');
    std::string entry;
    // The kind letter sits at eq + 1 and the colon at eq + 2, so "a=s:" with eq = 1 and size 4 is
    // the shortest valid form, an empty string. The npos test has to precede the arithmetic on eq.
    if (!haveSection || eq == std::string::npos || line.size() < eq + 3 || line[eq + 2] != ':' ||
        !unescape(line.substr(0, eq), entry)) {
      bad("bad entry line");
      continue;
    }
    char kind = line[eq + 1];
    std::string body = line.substr(eq + 3);
    Value v;
    bool ok = true;
    if (kind == 's') {
      v.kind = Value::String;
      ok = unescape(body, v.text);
    } else if (kind == 'i') {
      v.kind = Value::Integer;
      char* end = nullptr;
      unsigned long n = std::strtoul(body.c_str(), &end, 10);
      // The number must fill the whole body and fit a DWORD: 4294967295 passes, 4294967296 does
      // not.
      ok = !body.empty() && end && *end == '\0' && n <= 0xffffffffUL;
      v.number = static_cast<DWORD>(n);
    } else if (kind == 'b') {
      v.kind = Value::Binary;
      // Two digits make one byte, so an odd length is refused; "0aff" gives 10 and 255. A bad
      // digit ends the loop and the value is dropped below.
      ok = body.size() % 2 == 0;
      for (std::size_t i = 0; ok && i < body.size(); i += 2) {
        int hi = HexDigitValue(body[i]), lo = HexDigitValue(body[i + 1]);
        ok = hi >= 0 && lo >= 0;
        v.bytes.push_back(static_cast<BYTE>(hi * 16 + lo));
      }
    } else {
      ok = false;
    }
    if (!ok) {
      bad("bad value");
      continue;
    }
    // A repeated entry replaces the earlier one.
    out[section][entry] = std::move(v);
  }
  return out;
}

bool CSettingsStore::Load(std::vector<std::string>* problems) {
  // Cleared first, so a failed read leaves an empty store and not the old contents. A missing file
  // counts as success.
  m_sections.clear();
  if (!files::FileExists(m_path.c_str())) return true;
  try {
    auto bytes = files::ReadWholeFile(m_path.c_str());
    m_sections = Parse(std::string(bytes.begin(), bytes.end()), problems);
    return true;
  } catch (CFileException&) {
    return false;
  }
}

std::optional<Value> CSettingsStore::Get(const char* section, const char* entry) const {
  auto s = m_sections.find(keyOf(section));
  if (s == m_sections.end()) return std::nullopt;
  auto e = s->second.find(keyOf(entry));
  if (e == s->second.end()) return std::nullopt;
  return e->second;
}

bool CSettingsStore::Set(const char* section, const char* entry, Value v) {
  m_sections[keyOf(section)][keyOf(entry)] = std::move(v);
  return Changed();
}

bool CSettingsStore::Changed() {
  // Inside a batch, true only means the change was noted; EndBatch reports whether writing worked.
  if (m_batchDepth > 0) {
    m_dirty = true;
    return true;
  }
  return Save();
}

bool CSettingsStore::EndBatch() {
  // Only the call that brings the depth to 0 saves: at depth 2 the first leaves 1 and returns, the
  // second reaches 0. A batch without changes writes nothing.
  if (m_batchDepth == 0 || --m_batchDepth > 0 || !m_dirty) return true;
  m_dirty = false;
  return Save();
}

bool CSettingsStore::DeleteEntry(const char* section, const char* entry) {
  auto s = m_sections.find(keyOf(section));
  // Deleting something absent counts as success and causes no write.
  if (s == m_sections.end() || !s->second.erase(keyOf(entry))) return true;
  return Changed();
}

bool CSettingsStore::DeleteTree(const char* section) {
  // The added backslash limits the match to subsections: "Recent" takes "Recent\Files" with it but
  // leaves "Recent2".
  std::string key = keyOf(section), prefix = key + "\\";
  bool changed = false;
  for (auto it = m_sections.begin(); it != m_sections.end();) {
    if (it->first == key || it->first.compare(0, prefix.size(), prefix) == 0) {
      it = m_sections.erase(it);
      changed = true;
    } else {
      ++it;
    }
  }
  return changed ? Changed() : true;
}

bool CSettingsStore::HasSection(const char* section) const { return m_sections.count(keyOf(section)) != 0; }

bool CSettingsStore::DeleteAll() {
  if (m_sections.empty()) return true;
  m_sections.clear();
  return Save();
}

bool CSettingsStore::Save() {
  // Counted before anything can fail, so attempts are counted, not successes.
  ++m_writes;
  std::string text = Serialize();
  files::MakeDirectories(files::GetFolderOfPath(m_path.c_str()));
  CSafeSaveFile f;
  if (!f.Open(m_path.c_str())) return false;
  try {
    f.Write(text.data(), static_cast<UINT>(text.size()));
    f.Commit();
    return true;
  } catch (CFileException&) {
    f.Abort();
    return false;
  }
}

namespace {

struct AppState {
  std::string company, application;
  std::unique_ptr<CSettingsStore> store;
};

AppState& app() {
  static AppState s;
  return s;
}

std::string envOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : fallback;
}

}  // namespace

std::string AppSettingsPath() {
  const AppState& s = app();
  // KELVO_CONFIG_DIR is used as it is, without company and application. Otherwise, with neither
  // XDG_CONFIG_HOME nor HOME set, company c and application a give /tmp/.config/c/a/settings.ini.
  // An empty variable counts as unset.
  std::string dir = envOr("KELVO_CONFIG_DIR", "");
  if (dir.empty()) {
    std::string base = envOr("XDG_CONFIG_HOME", envOr("HOME", "/tmp") + "/.config");
    dir = base + "/" + s.company + "/" + s.application;
  }
  return dir + "/settings.ini";
}

void SetRegistryKey(const char* company, const char* application) {
  AppState& s = app();
  s.company = company ? company : "";
  s.application = application ? application : "";
  // Comes after the names, which AppSettingsPath reads. The old store is destroyed here, so no
  // pointer from AppStore and no open CSettingsBatch may be held across this call.
  s.store = std::make_unique<CSettingsStore>(AppSettingsPath());
  s.store->Load();
}

CSettingsStore* AppStore() { return app().store.get(); }

CSettingsBatch::CSettingsBatch() : m_store(AppStore()) {
  if (m_store) m_store->BeginBatch();
}

CSettingsBatch::~CSettingsBatch() { Commit(); }

bool CSettingsBatch::Commit() {
  // Taking the pointer out ends the batch just once: after an explicit Commit the destructor finds
  // null. Call Commit where the result matters, since the destructor discards it.
  CSettingsStore* store = std::exchange(m_store, nullptr);
  return store ? store->EndBatch() : true;
}

void ResetForTests() {
  app().store.reset();
  app().company.clear();
  app().application.clear();
}

CString GetMachineValue(const char* keyPath, const char* entry, const char* defaultValue) {
  std::string dir =
      envOr("KELVO_MACHINE_CONFIG_DIR", "/etc/xdg/" + (app().company.empty() ? std::string("Velmora") : app().company));
  // Loaded again on each call and not saved, so edits to the machine file show at the next lookup.
  CSettingsStore machine(dir + "/machine.ini");
  if (machine.Load()) {
    auto v = machine.Get(keyPath, entry);
    if (v && v->kind == Value::String) return CString(v->text);
    if (v && v->kind == Value::Integer) return CString(std::to_string(v->number));
  }
  return CString(defaultValue);
}

}  // namespace platform::settings

using platform::settings::AppStore;
using platform::settings::Value;

CString GetProfileString(const char* section, const char* entry, const char* defaultValue) {
  if (auto* s = AppStore()) {
    auto v = s->Get(section, entry);
    if (v && v->kind == Value::String) return CString(v->text);
    if (v && v->kind == Value::Integer) return CString(std::to_string(v->number));
  }
  return CString(defaultValue);
}

BOOL WriteProfileString(const char* section, const char* entry, const char* value) {
  auto* s = AppStore();
  if (!s) return FALSE;
  // A null entry removes the section with its subsections; value is ignored then.
  if (!entry) return s->DeleteTree(section);
  if (!value) return s->DeleteEntry(section, entry);
  Value v;
  v.kind = Value::String;
  v.text = value;
  return s->Set(section, entry, std::move(v));
}

UINT GetProfileInt(const char* section, const char* entry, int defaultValue) {
  if (auto* s = AppStore()) {
    auto v = s->Get(section, entry);
    if (v && v->kind == Value::Integer) return v->number;
    // strtol stops at the first character that is no digit, so "12abc" gives 12, and "abc" gives 0
    // instead of the default.
    if (v && v->kind == Value::String) return static_cast<UINT>(std::strtol(v->text.c_str(), nullptr, 10));
  }
  return static_cast<UINT>(defaultValue);
}

BOOL WriteProfileInt(const char* section, const char* entry, int value) {
  auto* s = AppStore();
  if (!s) return FALSE;
  Value v;
  v.kind = Value::Integer;
  // Negative numbers wrap modulo 2^32: -1 is saved as i:4294967295, and GetProfileInt returns that
  // as a UINT, which the caller converts back to int.
  v.number = static_cast<DWORD>(value);
  return s->Set(section, entry, std::move(v));
}

BOOL GetProfileBinary(const char* section, const char* entry, std::vector<BYTE>& out) {
  // Emptied first, so no old bytes remain when FALSE is returned.
  out.clear();
  auto* s = AppStore();
  if (!s) return FALSE;
  auto v = s->Get(section, entry);
  if (!v || v->kind != Value::Binary) return FALSE;
  out = v->bytes;
  return TRUE;
}

BOOL WriteProfileBinary(const char* section, const char* entry, const void* data, UINT bytes) {
  auto* s = AppStore();
  if (!s) return FALSE;
  Value v;
  v.kind = Value::Binary;
  v.bytes.assign(static_cast<const BYTE*>(data), static_cast<const BYTE*>(data) + bytes);
  return s->Set(section, entry, std::move(v));
}

BOOL DeleteProfileTree(const char* section) {
  auto* s = AppStore();
  return s ? s->DeleteTree(section) : FALSE;
}
