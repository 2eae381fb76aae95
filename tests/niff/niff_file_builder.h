// Test-only builder of NIFF files for the reader: a description of pages, systems and staves becomes the bytes
// of a file, written through the object model (so it has every size right), in either form type.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "niff/format/niff_format.h"
#include "tests/niff/niff_bytes.h"

class CNiffForm;
class CNiffList;
class CNiffStringTable;

namespace niff_test {

struct SliceDesc {
  int type = 1;  // 1 measure start, 2 event
  int x = 0, y = 0;
  int ending = -1;     // tag 2 when 0 or more
  bool placed = true;  // tag 1
};
struct StaffDesc {
  int x = 100, y = 200, w = 2000, h = 100;
  bool placement = true, width = true, height = true;  // tags 1, 48, 17 of the staff header
  int partId = -1, staffId = -1;                       // tags 32, 18 when 0 or more
  std::vector<SliceDesc> slices;
  int stems = 0;         // stems after the slices
  bool stemTags = true;  // tags 17 and 22 on them
  // Further chunks of the staff, added after the slices and stems (the staff list is the form's current one).
  std::function<void(CNiffForm&, CNiffStringTable&)> objects;
};
struct SystemDesc {
  std::vector<StaffDesc> staves;
  // Chunks right after the system header (a "grup" list).
  std::function<void(CNiffForm&, CNiffList* system)> header = nullptr;
};
struct PageDesc {
  int w = 2550, h = 3300;
  bool width = true, height = true;  // tags 48, 17 of the page header
  std::vector<SystemDesc> systems;
};
struct FileDesc {
  DWORD formType = kNiffFormNiff;
  std::string version = "6b";
  int program = 2, units = 1, absolute = 300, midi = -1;
  int lines = -1;  // tag 29 of every staff header when 0 or more
  std::vector<std::pair<std::string, std::string>> parts = {{"Piano", "Pno."}};
  std::vector<int> partIds;  // the parts' IDs when given, else their positions
  std::vector<std::string> fonts = {"Times New Roman"};
  std::vector<std::pair<std::string, std::string>> info = {{"ISFT", "Orvantine 2.0"}};
  std::vector<PageDesc> pages;
};

Bytes BuildNiffFile(const FileDesc& desc);
// A file of one page holding `systems` systems of `staves` staves each, with header geometry.
FileDesc SimpleFile(int systems = 2, int staves = 2);

}  // namespace niff_test
