/*
 * Lists the names a 64-bit ELF library offers to other modules and decides whether a name belongs
 * to its C interface. The reader loads the whole file into memory, walks the section headers to
 * the dynamic symbol table and resolves each name through the linked string table. Malformed input
 * ends in std::runtime_error.
 */
#include "tests/shared_library/elf_symbols.h"

#include <elf.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace kelvo::testing {

namespace {
// Copies the value out because a file offset need not be aligned for T.
template <typename T>
T at(const std::string& bytes, std::size_t off) {
  if (off + sizeof(T) > bytes.size()) throw std::runtime_error("ELF read past the end");
  T v;
  std::memcpy(&v, bytes.data() + off, sizeof(T));
  return v;
}
}  // namespace

std::vector<std::string> DefinedDynamicSymbols(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto eh = at<Elf64_Ehdr>(bytes, 0);
  if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64)
    throw std::runtime_error("not an ELF64 file");
  std::vector<std::string> names;
  for (int i = 0; i < eh.e_shnum; ++i) {
    auto sh = at<Elf64_Shdr>(bytes, eh.e_shoff + static_cast<std::size_t>(i) * eh.e_shentsize);
    if (sh.sh_type != SHT_DYNSYM) continue;
    // For a symbol table, sh_link is the section index of the string table holding its names.
    auto strtab = at<Elf64_Shdr>(bytes, eh.e_shoff + static_cast<std::size_t>(sh.sh_link) * eh.e_shentsize);
    // Entry 0 of an ELF symbol table is the reserved null symbol.
    for (std::size_t k = 1; k < sh.sh_size / sizeof(Elf64_Sym); ++k) {
      auto sym = at<Elf64_Sym>(bytes, sh.sh_offset + k * sizeof(Elf64_Sym));
      int bind = ELF64_ST_BIND(sym.st_info);
      // Undefined symbols are imports, and local ones can't be linked against.
      if (sym.st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK)) continue;
      std::size_t off = strtab.sh_offset + sym.st_name;
      if (off >= bytes.size()) throw std::runtime_error("bad symbol name offset");
      names.emplace_back(bytes.c_str() + off);
    }
  }
  return names;
}

bool IsInterfaceExport(const std::string& name) {
  static const char* const kNamed[] = {"Kelvo_Start", "Kelvo_SetOptions", "Kelvo_GetOptions", "MidiToScore",
                                       "KVXDocToScore"};
  for (const char* n : kNamed)
    if (name == n) return true;
  const std::string prefix = "VLMMIDI_";
  // Using <= also refuses the bare prefix, which has no function name after it.
  if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return false;
  // A C name: letters, digits and underscores only, so a mangled C++ name can never pass.
  for (char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
  return true;
}

}  // namespace kelvo::testing
