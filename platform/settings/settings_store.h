// The registry stand-in. The application key maps to one text file,
//   $KELVO_CONFIG_DIR/settings.ini, or $XDG_CONFIG_HOME/<company>/<application>/settings.ini,
// holding string, integer and binary values under section and entry. Sections may be key paths with '\'.
// Every change is written at once, atomically: a write that fails leaves the previous file as it was. Inside a
// batch (a full save of many values at shutdown) the changes are written once, when the batch ends.
// The machine-wide values come from a read-only file, $KELVO_MACHINE_CONFIG_DIR/machine.ini or
// /etc/xdg/<company>/machine.ini, whose sections are key paths.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/text/cstring.h"
#include "platform/types.h"

namespace platform::settings {

struct Value {
  enum Kind { String, Integer, Binary } kind = String;
  std::string text;         // String: Windows-1252 bytes
  DWORD number = 0;         // Integer
  std::vector<BYTE> bytes;  // Binary
};

class CSettingsStore {
 public:
  explicit CSettingsStore(std::string filePath) : m_path(std::move(filePath)) {}

  // Reads the file; a missing file is an empty store. Lines that cannot be read are skipped and listed in
  // *problems. Returns false only when the file exists and cannot be opened.
  bool Load(std::vector<std::string>* problems = nullptr);

  std::optional<Value> Get(const char* section, const char* entry) const;
  // Sets a value and writes the file. Returns false (and keeps the previous file) when the write fails; the
  // value stays changed in memory.
  bool Set(const char* section, const char* entry, Value v);
  bool DeleteEntry(const char* section, const char* entry);
  // Deletes the section and every section below it ("A" removes "A" and "A\B").
  bool DeleteTree(const char* section);
  // Deletes every section: the application key with everything below it.
  bool DeleteAll();
  bool HasSection(const char* section) const;

  // Batches nest; changes made inside are written once when the outermost ends. EndBatch returns whether that
  // write succeeded (true when nothing changed).
  void BeginBatch() { ++m_batchDepth; }
  bool EndBatch();
  // How many times the file was written (successfully or not), for checks of the batch.
  std::size_t WriteCount() const { return m_writes; }

  const std::string& Path() const { return m_path; }
  // The file's text form, as written.
  std::string Serialize() const;
  // Parses the text form into sections; malformed lines are reported and skipped.
  static std::map<std::string, std::map<std::string, Value>> Parse(const std::string& text,
                                                                   std::vector<std::string>* problems);

 private:
  bool Save();
  // A change: written now, or at the end of the open batch.
  bool Changed();
  std::string m_path;
  int m_batchDepth = 0;
  bool m_dirty = false;
  std::size_t m_writes = 0;
  std::map<std::string, std::map<std::string, Value>> m_sections;
};

// The application's store, once the registry key is set (company name, application name).
void SetRegistryKey(const char* company, const char* application);
CSettingsStore* AppStore();
std::string AppSettingsPath();
// A batch over the application's store for the scope's life: the profile writes inside it reach the file once.
class CSettingsBatch {
 public:
  CSettingsBatch();
  ~CSettingsBatch();
  CSettingsBatch(const CSettingsBatch&) = delete;
  CSettingsBatch& operator=(const CSettingsBatch&) = delete;
  // Ends the batch early, writing the file; false when the write failed. Later calls do nothing and say true.
  bool Commit();

 private:
  CSettingsStore* m_store;
};

// Drops the application's store so the next use reads the file again (a restart, for tests).
void ResetForTests();

// Reads one machine-wide value; the default when the file, key or entry is missing.
CString GetMachineValue(const char* keyPath, const char* entry, const char* defaultValue);

}  // namespace platform::settings

// The framework's profile functions over the application's store. Without a registry key they read defaults and
// write nothing.
CString GetProfileString(const char* section, const char* entry, const char* defaultValue = nullptr);
BOOL WriteProfileString(const char* section, const char* entry, const char* value);
UINT GetProfileInt(const char* section, const char* entry, int defaultValue);
BOOL WriteProfileInt(const char* section, const char* entry, int value);
BOOL GetProfileBinary(const char* section, const char* entry, std::vector<BYTE>& out);
BOOL WriteProfileBinary(const char* section, const char* entry, const void* data, UINT bytes);
BOOL DeleteProfileTree(const char* section);
