/*
 * Turns a loaded NIFF file into text by walking its chunks recursively from the form down.
 * ReadLengths must run first: it collects from the file's own length table how many bytes of each
 * chunk type are fixed fields, and Chunk needs that to find where the tags begin. Two tables of
 * type letters, one for chunks and one for tags, tell Values how to print the bytes; whatever they
 * do not cover comes out in hex.
 */
#include "tests/tools/niff_listing.h"

#include <cstdio>
#include <map>

#include "niff/import/niff_reader.h"

namespace niff_tools {
namespace {

// Takes the bytes from the most significant down, the order in which the id stands in the file, so
// "clt " becomes "clt_" and the listing's columns stay separated by blanks.
std::string Id(DWORD id) {
  std::string s;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const char c = static_cast<char>((id >> shift) & 0xff);
    s += c == ' ' ? '_' : c;
  }
  return s;
}

// Field types: B byte, b signed byte, S short, R rational, O string offset, F four characters, V 8-character
// version text.
const char* FixedFields(const std::string& id) {
  // One letter per field in file order; the sizes from FieldSize add up to the fixed part, so
  // "BbR" for a note covers 1 + 1 + 4 = 6 bytes.
  static const std::map<std::string, const char*> kFields = {
      {"nnfo", "VBBSS"}, {"part", "SOOBbbb"}, {"fntd", "OSSSB"}, {"stfg", "BSS"}, {"tmsl", "BR"},  {"acdl", "B"},
      {"altg", "BO"},    {"artc", "S"},       {"barl", "BBS"},   {"beam", "BB"},  {"clef", "Bbb"}, {"dynm", "B"},
      {"fing", "B"},     {"hrpn", "B"},       {"keys", "B"},     {"lyrc", "OB"},  {"note", "BbR"}, {"octv", "BBBO"},
      {"ornm", "S"},     {"pren", "B"},       {"pdlp", "B"},     {"rept", "SB"},  {"rest", "BbR"}, {"tmpo", "ORS"},
      {"text", "O"},     {"time", "bb"},      {"tmlo", "BB"},
  };
  const auto it = kFields.find(id);
  return it == kFields.end() ? nullptr : it->second;
}

// An empty string marks a known tag without a value, while null marks an unknown one. Chunk relies
// on the difference: both print any bytes present in hex, but only null bypasses Values.
const char* TagFields(int id) {
  switch (id) {
    case 1:
    case 5:
    case 6:
      return "SS";
    case 2:
    case 27:
    case 44:
      return "B";
    case 3:
      return "F";
    case 13:
    case 17:
    case 18:
    case 28:
    case 32:
    case 35:
    case 47:
    case 48:
    case 160:
      return "S";
    case 14:
      return "R";
    case 19:
    case 25:
    case 26:
    case 37:
    case 38:
    case 41:
      return "";
    case 22:
      return "BBB";
    case 33:
      return "BBBB";
    case 45:
      return "SSSSBB";
    case 161:
      return "SO";
    default:
      return nullptr;
  }
}

// Sizes in bytes as stored: a rational is two shorts, and a string offset is a short, not the text
// it refers to.
int FieldSize(char t) {
  switch (t) {
    case 'B':
    case 'b':
      return 1;
    case 'S':
    case 'O':
      return 2;
    case 'R':
    case 'F':
      return 4;
    case 'V':
      return 8;
    default:
      return 0;
  }
}

std::string Hex(const BYTE* p, int n) {
  std::string s;
  char b[4];
  for (int i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02X", p[i]);
    s += b;
  }
  return s;
}

// The values of the fields at p (n bytes there); fields that do not fit are shown as what is left, in hex.
std::string Values(const CNiffReader& reader, const char* types, const BYTE* p, int n) {
  std::string s;
  int at = 0;
  for (const char* t = types; *t; ++t) {
    const int size = FieldSize(*t);
    // Stops at the first field that does not fit, leaving its bytes to the hex dump after the
    // loop. With "BbR" and n = 4, the two bytes are printed as numbers, R would need 2 + 4 > 4,
    // and the last two bytes appear in hex.
    if (at + size > n) break;
    const BYTE* f = p + at;
    s += ' ';
    switch (*t) {
      case 'B':
        s += std::to_string(f[0]);
        break;
      case 'b':
        s += std::to_string(static_cast<signed char>(f[0]));
        break;
      case 'S':
        s += std::to_string(GetBE16(f));
        break;
      case 'R':
        s += std::to_string(GetBE16(f)) + "/" + std::to_string(GetBE16(f + 2));
        break;
      case 'O': {
        // A negative offset means no string, so it must not reach GetString.
        const int off = GetBE16(f);
        s += off < 0 ? std::string("-1") : "\"" + std::string(reader.GetString(off)) + "\"";
        break;
      }
      case 'F':
        s += Id(GetBE32(f));
        break;
      case 'V': {
        std::string v;
        // The text may fill all eight bytes without a terminator, hence both conditions.
        for (int i = 0; i < 8 && f[i]; ++i) v += static_cast<char>(f[i]);
        s += "\"" + v + "\"";
        break;
      }
    }
    at += size;
  }
  if (at < n) s += " " + Hex(p + at, n - at);
  return s;
}

class Lister {
 public:
  explicit Lister(const CNiffReader& r) : m_reader(r) {}

  // The reader walks lists; the form's children are walked here alike, within the form.
  NIFF_CHUNK FirstChild(NIFF_CHUNK c) const {
    if (CNiffReader::ChunkId(c) != kNiffRiffId) return m_reader.NextChild(c, nullptr);
    return Fits(c, c + kNiffChunkHeaderSize + kNiffListTypeSize) ? c + kNiffChunkHeaderSize + kNiffListTypeSize
                                                                 : nullptr;
  }
  NIFF_CHUNK NextChild(NIFF_CHUNK c, NIFF_CHUNK prev) const {
    // Only the form is stepped through here; other containers are left to the reader.
    if (CNiffReader::ChunkId(c) != kNiffRiffId) return m_reader.NextChild(c, prev);
    const DWORD size = CNiffReader::ChunkSize(prev);
    // Chunk data is padded to an even length that the size does not count: a size of 5 moves on by
    // the header plus 6.
    NIFF_CHUNK next = prev + kNiffChunkHeaderSize + size + (size & 1);
    return Fits(c, next) ? next : nullptr;
  }
  // A child header and data lie inside the form.
  static bool Fits(NIFF_CHUNK form, NIFF_CHUNK child) {
    // The header is tested before the size, because ChunkSize reads the child's header and that
    // must itself lie inside the form.
    const BYTE* end = form + kNiffChunkHeaderSize + CNiffReader::ChunkSize(form);
    return child + kNiffChunkHeaderSize <= end && child + kNiffChunkHeaderSize + CNiffReader::ChunkSize(child) <= end;
  }

  // The length table is looked for only as the first child of the form's first child. Without it
  // the map stays empty, and ordinary chunks are listed by name and size alone.
  void ReadLengths(NIFF_CHUNK form) {
    NIFF_CHUNK setup = FirstChild(form);
    NIFF_CHUNK clt = setup ? m_reader.NextChild(setup, nullptr) : nullptr;
    if (!clt || CNiffReader::ChunkId(clt) != NiffId("clt ")) return;
    const BYTE* d = CNiffReader::ChunkData(clt);
    // Each entry is 8 bytes, a chunk id and then its length; an incomplete entry at the end is
    // ignored. A repeated id keeps its last length.
    for (DWORD i = 0; i + 8 <= CNiffReader::ChunkSize(clt); i += 8)
      m_lengths[GetBE32(d + i)] = static_cast<LONG>(GetBE32(d + i + 4));
  }

  void Chunk(NIFF_CHUNK c, int depth) {
    const DWORD id = CNiffReader::ChunkId(c), size = CNiffReader::ChunkSize(c);
    const BYTE* data = CNiffReader::ChunkData(c);
    std::string line = "CHUNK " + std::to_string(depth) + " ";
    const bool container = id == kNiffListId || id == kNiffRiffId;
    if (container) {
      // The list type is the first four data bytes, so a shorter container shows question marks
      // instead.
      line += Id(id) + ":" + (size >= 4 ? Id(GetBE32(data)) : std::string("????")) + " " + std::to_string(size);
      m_out += line + "\n";
      for (NIFF_CHUNK child = FirstChild(c); child; child = NextChild(c, child)) Chunk(child, depth + 1);
      return;
    }
    const std::string name = Id(id);
    line += name + " " + std::to_string(size);
    if (name == "IART" || name == "ICOP" || name == "IENG" || name == "INAM" || name == "ISFT") {
      std::string text;
      // Ends at a zero byte or at the chunk's size, whichever comes first, as the text need not be
      // terminated.
      for (DWORD i = 0; i < size && data[i]; ++i) text += static_cast<char>(data[i]);
      m_out += line + " \"" + text + "\"\n";
      return;
    }
    const auto len = m_lengths.find(id);
    // With no length, or a negative one, the border between fixed fields and tags is unknown, so
    // the data is not interpreted.
    if (len == m_lengths.end() || len->second < 0) {
      m_out += line + "\n";
      return;
    }
    // The table's length is capped at the chunk's real size, so Values never reads past the data.
    const DWORD fixed = static_cast<DWORD>(len->second) < size ? static_cast<DWORD>(len->second) : size;
    if (const char* types = FixedFields(name))
      line += Values(m_reader, types, data, static_cast<int>(fixed));
    else if (fixed > 0)
      line += " " + Hex(data, static_cast<int>(fixed));
    m_out += line + "\n";
    // A tag is an id byte, a size byte and the value, padded to even: a value of 3 bytes takes 2 +
    // 3 + 1 = 6. A tag running past the chunk ends the loop.
    for (DWORD at = fixed; at + 2 <= size;) {
      const int tagId = data[at], tagSize = data[at + 1];
      if (at + 2 + tagSize > size) break;
      std::string tag = "TAG " + std::to_string(depth + 1) + " " + std::to_string(tagId);
      if (const char* types = TagFields(tagId))
        tag += Values(m_reader, types, data + at + 2, tagSize);
      else if (tagSize > 0)
        tag += " " + Hex(data + at + 2, tagSize);
      m_out += tag + "\n";
      at += 2 + tagSize + (tagSize & 1);
    }
  }

  std::string m_out;

 private:
  const CNiffReader& m_reader;
  std::map<DWORD, LONG> m_lengths;
};

}  // namespace

// The form is depth 0. A reader with nothing loaded has no form and gives an empty listing.
std::string NiffListing(const CNiffReader& reader) {
  NIFF_CHUNK form = reader.GetForm();
  if (!form) return "";
  Lister l(reader);
  l.ReadLengths(form);
  l.Chunk(form, 0);
  return l.m_out;
}

}  // namespace niff_tools
