// Reads the defined, global or weak symbols of an ELF64 shared object's dynamic symbol table.
#pragma once

#include <string>
#include <vector>

namespace kelvo::testing {

// Throws std::runtime_error when the file is not a readable ELF64 object.
std::vector<std::string> DefinedDynamicSymbols(const std::string& path);

// The C entry points the library may export.
bool IsInterfaceExport(const std::string& name);

}  // namespace kelvo::testing
