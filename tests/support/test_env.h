// Small helpers shared by the test suites.
#pragma once

#include <string>

namespace kelvo::testing {

// A fresh folder under the temporary folder, removed with everything in it at the end of its scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return m_path; }
  std::string File(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

// Path of a file under tests/fixtures.
std::string FixturePath(const std::string& relative);

// Writes bytes to a file (throws std::runtime_error on failure).
void WriteFileBytes(const std::string& path, const std::string& bytes);
std::string ReadFileBytes(const std::string& path);

}  // namespace kelvo::testing
