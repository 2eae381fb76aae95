/*
 * Checks how the window frame of a score splits into an image pane above the score view, and how
 * it sizes, redraws and opens. The fixture opens a generated score through theApp, then reaches
 * the view from the document and the frame from the view. A split is asked for by posting a
 * message to the splitter and emptying the message queue. It does not happen on a page without its
 * image, so the tests that need two rows supply one first.
 */
#include "app/kvx_frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/kvx_doc.h"
#include "app/kvx_view.h"
#include "app/notation_app.h"
#include "app/settings.h"
#include "score/score.h"
#include "score/score_object.h"
#include "tests/app/app_fixture.h"
#include "tests/app/score_file.h"
#include "tests/support/test_env.h"

namespace {

using kelvo::testing::AppTest;
using kelvo::testing::TempDir;
using kelvo::testing::WriteScoreFile;

class KVXFrameTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    theApp.RegisterScoreTemplate();
    const std::string file = m_dir.File("split.kvx");
    WriteScoreFile(file, "Split");
    m_doc = dynamic_cast<CKVXDoc*>(theApp.OpenDocumentFile(file.c_str()));
    ASSERT_NE(m_doc, nullptr);
    POSITION pos = m_doc->GetFirstViewPosition();
    m_view = dynamic_cast<CKVXView*>(m_doc->GetNextView(pos));
    ASSERT_NE(m_view, nullptr);
    m_frame = dynamic_cast<CKVXFrame*>(m_view->GetParentFrame());
    ASSERT_NE(m_frame, nullptr);
  }
  void TearDown() override {
    // gtest runs TearDown even when an ASSERT in SetUp has failed, and m_doc can then be null.
    if (m_doc) m_doc->OnCloseDocument();
    AppTest::TearDown();
  }
  void GiveThePageItsImage() {
    ScoreRoot* root = m_doc->m_pScore->Current();
    // Rows 1 and 2 are the ones given out to views, and row 0 is filled as well, so the image is
    // there whichever of them m_nRow names.
    for (int row = 0; row < 3; ++row) {
      ASSERT_TRUE(SelectScorePart(root, row, 0) && SelectPage(root, row, 0));
      std::strcpy(GetPageImagePath(root, row), kelvo::testing::FixturePath("imaging/g4_3pages.tif").c_str());
      RowPage(root, row)[pgb::kImageNumber] = 1;  // the first page of the file: the image pane loads it
    }
  }
  void RequestSplit() {
    // The message is posted, not sent, so nothing is split until the loop below dispatches it. The
    // loop also clears messages left from before, which the WM_SIZE test depends on.
    m_frame->Splitter().PostMessage(WM_SPLIT_ROW, 100);
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
  }
  int ViewCount() const {
    int n = 0;
    POSITION pos = m_doc->GetFirstViewPosition();
    while (m_doc->GetNextView(pos)) ++n;
    return n;
  }
  TempDir m_dir;
  CKVXDoc* m_doc = nullptr;
  CKVXView* m_view = nullptr;
  CKVXFrame* m_frame = nullptr;
};

TEST_F(KVXFrameTest, ASplitRequestOnAPageWithoutItsImageKeepsOneRow) {
  CKVXSplitter& split = m_frame->Splitter();
  EXPECT_EQ(split.GetMaxRowCount(), 2);
  EXPECT_EQ(split.GetColumnCount(), 1);
  EXPECT_EQ(split.GetPane(0, 0), m_view);
  RequestSplit();
  EXPECT_EQ(split.GetRowCount(), 1);
  EXPECT_EQ(m_view->m_nPaneCount, 1);
}

TEST_F(KVXFrameTest, TheScoreViewObjectStandsBelowWhileSplitAndStaysWhicheverRowGoes) {
  GiveThePageItsImage();
  CKVXSplitter& split = m_frame->Splitter();
  m_view->m_nRow = 2;  // state of the score view that must survive
  // Removing row 1 takes away the pane where the score view stands, removing row 0 the image.
  // Either way the same m_view object must end up in pane 0, and the second round shows that the
  // frame can be split again.
  for (int removedRow : {1, 0}) {
    RequestSplit();
    ASSERT_EQ(split.GetRowCount(), 2) << removedRow;
    EXPECT_EQ(split.GetPane(1, 0), m_view);
    EXPECT_EQ(m_view->m_nPaneIndex, 1);
    EXPECT_EQ(m_view->m_nPaneCount, 2);
    // The splitter finds its panes by control id, so a view moved to another row needs the id of
    // that row.
    EXPECT_EQ(m_view->GetDlgCtrlID(), static_cast<UINT>(split.IdFromRowCol(1, 0)));
    auto* image = dynamic_cast<CKVXView*>(split.GetPane(0, 0));
    ASSERT_NE(image, nullptr);
    EXPECT_NE(image, m_view);
    EXPECT_EQ(image->GetDocument(), m_doc);
    EXPECT_EQ(image->m_nPaneIndex, 0);
    EXPECT_EQ(image->m_nPaneCount, 2);
    EXPECT_EQ(ViewCount(), 2);

    split.DeleteRow(removedRow);
    EXPECT_EQ(split.GetRowCount(), 1);
    EXPECT_EQ(split.GetPane(0, 0), m_view) << removedRow;
    EXPECT_EQ(m_view->m_nPaneIndex, 0);
    EXPECT_EQ(m_view->m_nPaneCount, 1);
    EXPECT_EQ(m_view->m_nRow, 2);
    EXPECT_EQ(ViewCount(), 1);
  }
}

TEST_F(KVXFrameTest, ASplitFrameGivesTheUpperRowHalfItsHeightButAtLeast20) {
  GiveThePageItsImage();
  RequestSplit();
  ASSERT_EQ(m_frame->Splitter().GetRowCount(), 2);
  for (int height : {30, 400}) {
    m_frame->MoveWindow(0, 0, 300, height);
    CRect client;
    m_frame->GetClientRect(&client);
    // A frame of 30 leaves at most (30 - 10) / 2 = 10 even before the scroll bar is taken off, so
    // the floor of 20 applies; at 400 the half is used.
    const int want = std::max(20, (client.Height() - GetSystemMetrics(SM_CYHSCROLL) - 10) / 2);
    EXPECT_EQ(m_frame->Splitter().GetRowIdeal(0), want) << height;
  }
}

TEST_F(KVXFrameTest, DrawingTheSplitterPostsASizeOfNothingToBothPanes) {
  GiveThePageItsImage();
  RequestSplit();
  CKVXSplitter& split = m_frame->Splitter();
  ASSERT_EQ(split.GetRowCount(), 2);
  split.OnDrawSplitter(nullptr, 0, CRect(0, 0, 10, 10));
  std::vector<HWND> sized;
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
    if (msg.message == WM_SIZE && msg.lParam == 0 && msg.wParam == SIZE_RESTORED) sized.push_back(msg.hwnd);
  // The order of posting is left open, but equal lists mean exactly one message for each pane.
  std::sort(sized.begin(), sized.end());
  std::vector<HWND> panes = {split.GetPane(0, 0)->m_hWnd, split.GetPane(1, 0)->m_hWnd};
  std::sort(panes.begin(), panes.end());
  EXPECT_EQ(sized, panes);
}

TEST_F(KVXFrameTest, TheFirstScoreFrameOpensMaximisedWhenTheDisplayBitAsks) {
  // The fixture's score has to go first, or the frames opened below would not be the first one.
  // The null keeps TearDown from closing it again.
  m_doc->OnCloseDocument();
  m_doc = nullptr;
  const std::string file = m_dir.File("a.kvx");
  WriteScoreFile(file, "A");
  for (bool bit : {false, true}) {
    const DWORD bits = GetViewDisplayBits() & ~VIEWBIT_OPEN_MAXIMIZED;
    SetViewDisplayBits(bit ? bits | VIEWBIT_OPEN_MAXIMIZED : bits);
    CDocument* doc = theApp.OpenDocumentFile(file.c_str());
    ASSERT_NE(doc, nullptr);
    POSITION pos = doc->GetFirstViewPosition();
    EXPECT_EQ((doc->GetNextView(pos)->GetParentFrame()->GetStyle() & WS_MAXIMIZE) != 0, bit);
    doc->OnCloseDocument();
  }
}

}  // namespace
