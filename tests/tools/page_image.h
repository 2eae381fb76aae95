// Page images for the page-analysis tests and tools: 1-bit pages held as packed bottom-up rows (padded to 4
// bytes, a set bit white) as the recognizer receives them, read from and written to PBM files.
#pragma once

#include <string>
#include <vector>

#include "pageinput/page_state.h"
#include "platform/types.h"

namespace kelvo::pages {

struct Page {
  int width = 0, height = 0;
  int dpi = 300;            // from a "# dpi N" comment in the PBM header; 300 when absent
  std::vector<BYTE> black;  // width * height, 1 = black, top row first

  bool At(int x, int y) const { return black[static_cast<std::size_t>(y) * width + x] != 0; }
  void Set(int x, int y, bool b = true) {
    if (x >= 0 && y >= 0 && x < width && y < height) black[static_cast<std::size_t>(y) * width + x] = b;
  }
};

Page MakePage(int width, int height, int dpi);

// Reads image `index` (0-based) of a PBM file (P1 or P4, several images one after another). Throws
// std::runtime_error with the reason on a bad file or a missing image.
Page ReadPbm(const std::string& path, int index = 0);
void WritePbm(const std::string& path, const Page& page);
// Reads image `index` (0-based) of any file: PBM by its own reader, every other kind (TIFF, BMP, PCX, DCX) through
// the imaging layer, deeper pages thresholded as the recognition driver does. The resolution comes from the file
// (300 when it gives none). Throws std::runtime_error with the reason.
Page ReadPageImage(const std::string& path, int index = 0);

// The page's bits as the recognizer takes them: bottom row first, rows padded to 4 bytes, set bits white (also
// in the padding). Fills info with polarity 1.
std::vector<BYTE> PackBottomUp(const Page& page, PageImageInfo* info);

// Runs the first half of page analysis on the page: resolution, page buffers, run-length encoding, staves and
// systems. Returns what GetStaves returned (0 also when a buffer or the encoding failed). The page buffers stay
// allocated for inspection until ReleasePageBuffers.
int AnalyzeStaves(const Page& page);
// AnalyzeStaves, then the barlines, brackets and braces (GetBarlines). Returns 1 when both succeeded.
int AnalyzePage(const Page& page);

// The command line of a page tool, `TOOL FILE [PAGE]`: the page number (from 1, default 1) into *page; false after
// the usage or the error was printed on stderr.
bool ParsePageToolArgs(int argc, char** argv, const char* tool, int* page);

}  // namespace kelvo::pages
