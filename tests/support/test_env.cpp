/*
 * File helpers for tests: scratch folders that live as long as their object, fixture paths, and
 * whole-file reads and writes in binary mode that report failure by exception.
 */
#include "tests/support/test_env.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace kelvo::testing {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "kelvo-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so it needs the string's own writable buffer.
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  m_path = tmpl;
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(m_path, ec);
}

std::string FixturePath(const std::string& relative) {
  // KELVO_SOURCE_DIR overrides the tree the suite was built from, for running a copied build.
  const char* src = std::getenv("KELVO_SOURCE_DIR");
  // A variable that is set but empty counts as unset.
  return std::string(src && *src ? src : KELVO_SOURCE_ROOT) + "/tests/fixtures/" + relative;
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream o(path, std::ios::binary);
  o << bytes;
  if (!o) throw std::runtime_error("cannot write " + path);
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace kelvo::testing
