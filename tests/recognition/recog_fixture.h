// Shared set-up of the shape-test suites: a painted page with one flat stave whose lines are known exactly,
// encoded into the run-length image, the stave made current, and the recognizers' work area over it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "pageinput/stave_geom.h"
#include "recognition/recog_context.h"
#include "tests/pageinput/page_fixture.h"
#include "tests/pageinput/page_painter.h"

namespace kelvo::testing {

class RecogPageTest : public PageTest {
 protected:
  static constexpr int kTopLine = 100;  // row of the centre of line 1
  static constexpr int kInterline = 20;

  RecogPageTest() : m_page(pages::MakePage(600, 400, 300)) {}

  // Centre row of staff line k (1 = top) and of the middle of vertical step s (128 bottom line, 136 top line).
  static int LineY(int k) { return kTopLine + (k - 1) * kInterline; }
  static int StepY(int s) { return LineY(1) + (136 - s) * kInterline / 2; }

  void DrawStaffLines(int thickness = 3) {
    pages::StaveDrawing d;
    d.left = 20, d.right = 580, d.top = kTopLine, d.interline = kInterline, d.thickness = thickness;
    pages::DrawStave(m_page, d);
  }
  void Fill(int l, int t, int r, int b) { pages::FillRect(m_page, l, t, r, b); }
  // A filled disc of diameter d with its top-left corner at (x, y).
  void Disc(int x, int y, int d) {
    const double c = (d - 1) / 2.0, r2 = d * d / 4.0;
    for (int j = 0; j < d; ++j)
      for (int i = 0; i < d; ++i)
        if ((i - c) * (i - c) + (j - c) * (j - c) <= r2) m_page.Set(x + i, y + j);
  }
  // Rows of a page's own pixels ('#' black) with their top-left corner at (left, top).
  template <std::size_t N>
  void Paste(const char* const (&rows)[N], int left, int top) {
    for (std::size_t r = 0; r < N; ++r)
      for (int c = 0; rows[r][c]; ++c)
        if (rows[r][c] == '#') m_page.Set(left + c, top + static_cast<int>(r));
  }
  // A filled ellipse inside {l, t, r, b}.
  void Ellipse(int l, int t, int r, int b) {
    const double cx = (l + r - 1) / 2.0, cy = (t + b - 1) / 2.0, rx = (r - l) / 2.0, ry = (b - t) / 2.0;
    for (int y = t; y < b; ++y)
      for (int x = l; x < r; ++x)
        if ((x - cx) * (x - cx) / (rx * rx) + (y - cy) * (y - cy) / (ry * ry) <= 1.0) m_page.Set(x, y);
  }

  // Encodes the page, gives it the one painted stave and builds the work area.
  void Encode() {
    PageTest::Encode(m_page);
    StaveGeom& g = g_pStaveGeom->aStave[0];
    g[SG_INTERLINE] = kInterline;
    g[SG_LEFT_X] = 20;
    g[SG_RIGHT_X] = 580;
    g[SG_NODE_COUNT] = 3;
    const int xs[3] = {20, 300, 579};
    for (int n = 0; n < 3; ++n) {
      int* node = g.Node(n);
      node[0] = xs[n];
      for (int k = 1; k <= 5; ++k) node[k] = LineY(k);
    }
    g_pStaveGeom->nCount = 1;
    SetCurrentStave(g_pStaveGeom, 0);
    for (auto* list : {&m_stems, &m_recognized, &m_heads, &m_beams, &m_marks, &m_below}) {
      list->assign(kRectListShorts, 0);
      (*list)[RL_USED] = (*list)[RL_FIRST] = RL_ENTRIES;
    }
    m_work.assign(3 * m_page.width, 0);
    m_profile.assign(4 * std::max(m_page.width, m_page.height), 0);
    m_ctx = {m_stems.data(), m_recognized.data(), m_heads.data(), m_beams.data(),
             m_work.data(),  m_profile.data(),    m_marks.data(), m_below.data()};
    for (int k = 0; k < kLinePositions; ++k) m_lines[k] = static_cast<short>(LineY(1) + (k - 10) * kInterline);
  }

  static void Append(std::vector<short>& list, int l, int t, int r, int b) {
    const int i = list[RL_USED];
    list[i] = static_cast<short>(l), list[i + 1] = static_cast<short>(t);
    list[i + 2] = static_cast<short>(r), list[i + 3] = static_cast<short>(b);
    list[RL_USED] = static_cast<short>(i + 4);
  }

  pages::Page m_page;
  std::vector<short> m_stems, m_recognized, m_heads, m_beams, m_marks, m_below, m_work, m_profile;
  RecogWorkArea m_ctx{};
  short m_lines[kLinePositions] = {};
};

// The recognizers' work area over an engraved page of the given size: eight empty rectangle lists, or one list
// that every slot shares (for the suites that only look at what was inserted), and the two page buffers.
struct PageWorkArea {
  enum Lists { kEachItsOwn, kOneShared };
  PageWorkArea(int width, int height, Lists lists = kEachItsOwn)
      : work(3 * width), profile(4 * std::max(width, height)) {
    for (auto& l : list) {
      l.assign(kRectListShorts, 0);
      l[RL_USED] = l[RL_FIRST] = RL_ENTRIES;
    }
    auto at = [&](int k) { return list[lists == kOneShared ? 0 : k].data(); };
    ctx = {at(0), at(1), at(2), at(3), work.data(), profile.data(), at(6), at(7)};
  }
  std::vector<short> list[8], work, profile;
  RecogWorkArea ctx{};
};

}  // namespace kelvo::testing
