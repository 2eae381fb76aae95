/*
 * Opens a score through the application object and keeps its document, first view and parent frame
 * for a test to drive. Sizing, zooming and splitting can leave messages queued, so the helpers
 * drain the queue before returning or checking the result. The painted surface can then be
 * compared with a page rendered by a separate command-line tool, and the comparison helpers return
 * text that is empty on a match.
 */
#include "tests/app/kvx_view_fixture.h"

#include <cstdlib>
#include <cstring>
#include <sstream>

#include "app/notation_app.h"
#include "app/zoom_wnd.h"
#include "platform/framework/wnd.h"
#include "score/score.h"
#include "score/score_object.h"
#include "tests/app/score_file.h"

namespace kelvo::testing {

void ScoreViewTest::SetUp() {
  AppTest::SetUp();
  theApp.RegisterScoreTemplate();
}

void ScoreViewTest::TearDown() {
  // Null when no document was opened. The close comes before the base class tears down the
  // application state.
  if (m_doc) m_doc->OnCloseDocument();
  m_doc = nullptr;
  AppTest::TearDown();
}

void ScoreViewTest::Open(const std::string& path) {
  m_path = path;
  m_doc = dynamic_cast<CKVXDoc*>(theApp.OpenDocumentFile(path.c_str()));
  ASSERT_NE(m_doc, nullptr);
  POSITION pos = m_doc->GetFirstViewPosition();
  m_view = dynamic_cast<CKVXView*>(m_doc->GetNextView(pos));
  ASSERT_NE(m_view, nullptr);
  m_frame = dynamic_cast<CKVXFrame*>(m_view->GetParentFrame());
  ASSERT_NE(m_frame, nullptr);
  Pump();
}

void ScoreViewTest::OpenWithImagePane(int imagePages, CKVXView** image) {
  const std::string file = m_dir.File("split.kvx");
  WriteScoreFile(file, "Split");
  Open(file);
  ScoreRoot* root = m_doc->m_pScore->Current();
  for (int row = 0; row < 3; ++row)
    for (int page = 0; page < imagePages; ++page) {
      // The path and image number below belong to the row's selected page, so the selection must
      // come first.
      ASSERT_TRUE(SelectScorePart(root, row, 0) && SelectPage(root, row, page));
      std::strcpy(GetPageImagePath(root, row), FixturePath("imaging/g4_3pages.tif").c_str());
      // Image numbers start at 1: page 0 gets image 1, page 1 gets image 2.
      RowPage(root, row)[pgb::kImageNumber] = static_cast<BYTE>(page + 1);
    }
  // The loop leaves each row on its last page.
  for (int row = 0; row < 3; ++row) SelectPage(root, row, 0);
  m_frame->MoveWindow(0, 0, 900, 900);
  // Posted, not sent: the split happens inside Pump, so the row count is valid only after it.
  m_frame->Splitter().PostMessage(WM_SPLIT_ROW, 300);
  Pump();
  ASSERT_EQ(m_frame->Splitter().GetRowCount(), 2);
  *image = dynamic_cast<CKVXView*>(m_frame->Splitter().GetPane(0, 0));
  ASSERT_NE(*image, nullptr);
  ASSERT_TRUE((*image)->IsImagePane());
}

void ScoreViewTest::OpenStrip(const std::vector<std::vector<StripPage>>& parts) {
  const std::string path = m_dir.File("strip.kvx");
  WriteStripScore(path, parts);
  Open(path);
}

void ScoreViewTest::SizeClient(int w, int h) {
  m_view->MoveWindow(0, 0, w, h);
  Pump();
}

void ScoreViewTest::Pump() {
  // Also handles messages that handlers post meanwhile; returns once the queue is empty, without
  // waiting.
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
}

platform::gdi::RasterImage ScoreViewTest::Paint() {
  Pump();
  m_view->Invalidate(TRUE);
  m_view->UpdateWindow();
  return *m_view->GetSurface();
}

platform::gdi::RasterImage ScoreViewTest::Reference(int page, int percent) {
  // Page and zoom are in the name, so page 2 at 25 % gets its own page-2-25.png.
  const std::string out = m_dir.File("page-" + std::to_string(page) + "-" + std::to_string(percent) + ".png");
  const std::string command = std::string("'") + KELVO_SCORE_RENDER + "' '" + m_path + "' " + std::to_string(page) +
                              " '" + out + "' " + std::to_string(percent);
  // EXPECT, because ASSERT cannot be used in a function that returns a value.
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  platform::gdi::RasterImage image;
  std::string error;
  EXPECT_TRUE(image.ReadPng(out, &error)) << error;
  return image;
}

void ScoreViewTest::SetZoomPercent(int percent) {
  for (int i = 0; i < kZoomCount; ++i)
    if (g_anZoomPercent[i] == percent) m_view->SetZoomIndex(i, nullptr, nullptr);
  // A percentage missing from the table leaves the zoom unchanged, which this catches.
  ASSERT_EQ(m_view->m_zoom.nNum, percent);
  Pump();
}

std::string CompareArea(const platform::gdi::RasterImage& a, int ax, int ay, const platform::gdi::RasterImage& b,
                        int bx, int by, int w, int h) {
  int count = 0;
  std::ostringstream first;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const COLORREF ca = a.Get(ax + x, ay + y), cb = b.Get(bx + x, by + y);
      if (ca == cb) continue;
      // Coordinates are relative to the compared area: with ax 10, a difference at column 12 of a
      // reads as x 2. Colours print as COLORREF hex, so pure red is ff.
      if (count++ == 0)
        first << "first at (" << x << ", " << y << "): " << std::hex << ca << " instead of " << cb << std::dec;
    }
  return count ? std::to_string(count) + " pixels differ, " + first.str() : "";
}

std::string CheckFilled(const platform::gdi::RasterImage& a, const RECT& area, COLORREF colour) {
  int count = 0;
  std::ostringstream first;
  // Right and bottom are exclusive, and an empty area passes. Reported coordinates are the image's
  // own.
  for (int y = area.top; y < area.bottom; ++y)
    for (int x = area.left; x < area.right; ++x) {
      if (a.Get(x, y) == colour) continue;
      if (count++ == 0) first << "first at (" << x << ", " << y << "): " << std::hex << a.Get(x, y) << std::dec;
    }
  return count ? std::to_string(count) + " pixels are not the colour, " + first.str() : "";
}

}  // namespace kelvo::testing
