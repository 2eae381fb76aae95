#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/shared_library/elf_symbols.h"

namespace {

using kelvo::testing::DefinedDynamicSymbols;
using kelvo::testing::IsInterfaceExport;

TEST(ExportsTest, TheClassifierAcceptsOnlyTheCEntryPoints) {
  struct Case {
    const char* name;
    bool allowed;
  } cases[] = {
      {"Kelvo_Start", true},
      {"Kelvo_SetOptions", true},
      {"Kelvo_GetOptions", true},
      {"MidiToScore", true},
      {"KVXDocToScore", true},
      {"VLMMIDI_InitMidiDLL", true},
      {"VLMMIDI_PutNoteToMeasure", true},
      {"VLMMIDI_", false},                            // the prefix alone is no function
      {"Kelvo_Stop", false},                          // not an entry point
      {"GlobalAlloc", false},                         // the platform layer stays hidden
      {"_ZN7CString6FormatEPKcz", false},             // a C++ member
      {"_ZNSt6vectorIhSaIhEE17_M_realloc_insert", false},  // a standard library instantiation
      {"VLMMIDI_x@@VERS", false},                     // versioned or decorated names
      {"kelvo_start", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsInterfaceExport(c.name), c.allowed) << c.name;
}

TEST(ExportsTest, TheSymbolReaderSeesTheExportsOfAKnownLibrary) {
  // The C++ runtime exports its members, so the reader must find some that the classifier refuses.
  Dl_info info{};
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&std::__throw_length_error), &info), 0);
  auto names = DefinedDynamicSymbols(info.dli_fname);
  EXPECT_GT(names.size(), 100u);
  EXPECT_TRUE(std::any_of(names.begin(), names.end(), [](const std::string& n) { return !IsInterfaceExport(n); }));
}

TEST(ExportsTest, TheLibraryExportsTheComboBoxFactories) {
  auto names = DefinedDynamicSymbols(KELVO_LIBRARY_PATH);
  for (const char* name : {"VLMMIDI_CreateDevCombo", "VLMMIDI_CreateInsCombo"})
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
}

TEST(ExportsTest, TheLibraryExportsNothingButTheCEntryPoints) {
  auto names = DefinedDynamicSymbols(KELVO_LIBRARY_PATH);
  for (const auto& n : names) EXPECT_TRUE(IsInterfaceExport(n)) << "unexpected export: " << n;
}

}  // namespace
