// The in-place text editor driven directly: keys and typing on one line, selection by Shift, the undo and redo
// stacks and their depth, the result handed back, the caret from measures and the mouse, and the clipboard with
// its failures.
#include <gtest/gtest.h>

#include <string>

#include "platform/clock/clock.h"
#include "platform/framework/clipboard.h"
#include "platform/framework/messages.h"
#include "platform/framework/wnd.h"
#include "platform/gdi/dc.h"
#include "platform/memory/global_memory.h"
#include "score/text_editor.h"

namespace {

class TextEditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Key states and the clipboard outlive a test, so they are cleared before and after each one;
    // a test that stops at a failed assertion then leaves no key held for the next.
    platform::clock::ReleaseAllKeys();
    platform::framework::ResetClipboardForTests();
    // The literal is split because a hexadecimal escape takes in all the hex digits after it:
    // unsplit, the letters abc would become part of the marker's second byte.
    Begin(
        "\x04\x0D"
        "abc",
        2);
  }
  void TearDown() override {
    platform::clock::ReleaseAllKeys();
    platform::framework::ResetClipboardForTests();
  }
  // What beginning an edit does: the buffer, and the caret at a column of line 0.
  void Begin(const char* text, int column, bool lyric = true) {
    ed.m_bLyric = lyric;
    // -1 would mean that nothing is in edit.
    ed.m_nRecord = 24;
    ed.m_buffer.SetText(text);
    ed.m_nLine = 0;
    ed.m_nColumn = column;
    ed.m_nCaret = column;
    // No selection. The undo and redo counts are left as they are, so steps pile up when a test
    // begins again.
    ed.m_nAnchor = -1;
  }
  std::string Buffer() const { return ed.m_buffer.GetText().str(); }
  void Key(UINT vk, bool shift = false, bool ctrl = false) {
    // OnKeyDown is given no modifiers; they come from the key state, which has to be set before
    // the call.
    platform::clock::SetKeyDown(VK_SHIFT, shift);
    platform::clock::SetKeyDown(VK_CONTROL, ctrl);
    ed.OnKeyDown(vk);
    platform::clock::ReleaseAllKeys();
  }
  void Type(const std::string& s) {
    // The cast keeps a character above 127 from being sign-extended into a value OnChar would
    // refuse.
    for (char c : s) ed.OnChar(static_cast<BYTE>(c));
  }

  CTextEditor ed;
};

TEST_F(TextEditorTest, KeysOnOneLine) {
  struct Case {
    const char* name;
    int column;
    UINT key;
    const char* text;
    int caret;
  } cases[] = {
      {"backspace at the line start", 2, VK_BACK,
       "\x04\x0D"
       "abc",
       2},
      {"backspace", 4, VK_BACK,
       "\x04\x0D"
       "ac",
       3},
      {"left at the line start", 2, VK_LEFT,
       "\x04\x0D"
       "abc",
       2},
      {"left", 4, VK_LEFT,
       "\x04\x0D"
       "abc",
       3},
      {"right at the end", 5, VK_RIGHT,
       "\x04\x0D"
       "abc",
       5},
      {"home", 4, VK_HOME,
       "\x04\x0D"
       "abc",
       2},
      {"end", 3, VK_END,
       "\x04\x0D"
       "abc",
       5},
      {"delete", 2, VK_DELETE,
       "\x04\x0D"
       "bc",
       2},
      {"delete at the end", 5, VK_DELETE,
       "\x04\x0D"
       "abc",
       5},
  };
  // Columns 2 and 5 are the limits of the text: a key may neither step into the marker nor delete
  // it, so backspace at 2 changes nothing.
  for (const Case& c : cases) {
    Begin(
        "\x04\x0D"
        "abc",
        c.column);
    Key(c.key);
    EXPECT_EQ(Buffer(), c.text) << c.name;
    EXPECT_EQ(ed.m_nCaret, c.caret) << c.name;
    EXPECT_EQ(ed.m_nColumn, c.caret) << c.name;
  }
  // Keys the editor does not take go to the view; characters below 32 are not typed.
  ed.m_nUndo = 0;
  EXPECT_EQ(ed.OnKeyDown(VK_F1), 0);
  EXPECT_EQ(ed.OnChar(9), 0);
  EXPECT_EQ(ed.OnChar(0x104), 0);
  // The deletions in the table had pushed steps, which is why the count was set to zero before the
  // refused keys.
  EXPECT_EQ(ed.m_nUndo, 0);
}

TEST_F(TextEditorTest, ShiftSelectsAndTypingReplacesTheSelectionAsOneStep) {
  // The first shifted move sets the anchor at 2 and the later ones leave it there while the caret
  // goes on to 5.
  for (int k = 0; k < 3; ++k) Key(VK_RIGHT, true);
  EXPECT_EQ(ed.m_nAnchor, 2);
  EXPECT_EQ(ed.m_nCaret, 5);
  EXPECT_TRUE(ed.HasSelection());
  EXPECT_EQ(std::string(ed.GetSelectedText().str()), "abc");
  Type("x");
  EXPECT_EQ(Buffer(),
            "\x04\x0D"
            "x");
  EXPECT_EQ(ed.m_nCaret, 3);
  // Removing the selection and inserting the x count together, so a single undo brings abc back.
  ASSERT_EQ(ed.m_nUndo, 1);
  Key('Z', false, true);
  EXPECT_EQ(Buffer(),
            "\x04\x0D"
            "abc");
  EXPECT_EQ(ed.m_nAnchor, 2) << "the anchor comes back";
  // Redo puts the caret where it was after the change, with no selection.
  Key('Y', false, true);
  EXPECT_EQ(Buffer(),
            "\x04\x0D"
            "x");
  EXPECT_EQ(ed.m_nCaret, 3);
  EXPECT_EQ(ed.m_nAnchor, -1);
  // Shift+Ctrl+Z is a redo too.
  Key('Z', false, true);
  Key('Z', true, true);
  EXPECT_EQ(Buffer(),
            "\x04\x0D"
            "x");
}

TEST_F(TextEditorTest, TheUndoStackKeepsTheLastTwenty) {
  Begin("\x04\x0D", 2);
  Type("abcdefghijklmnopqrstu");  // 21
  int undone = 0;
  while (ed.m_nUndo > 0) {
    Key('Z', false, true);
    ++undone;
  }
  // Each typed character is a step of its own. The twenty-first pushes out the oldest, so the
  // empty line can no longer be reached and the a remains.
  EXPECT_EQ(undone, 20);
  EXPECT_EQ(Buffer(),
            "\x04\x0D"
            "a");
  EXPECT_EQ(ed.m_nRedo, 20);
  // Typing after an undo empties the redo stack.
  Type("z");
  EXPECT_EQ(ed.m_nRedo, 0);
  Key('Y', false, true);
  EXPECT_EQ(Buffer(),
            "\x04\x0D"
            "az");
}

TEST_F(TextEditorTest, TheResultText) {
  struct Case {
    const char* name;
    const char* buffer;
    int line;
    const char* result;  // null: nothing left
  } cases[] = {
      {"only empty lines", "\x04\x0D\x04\x0D\x04\x0D", 0, nullptr},
      {"a word",
       "\x04\x0D"
       "la",
       0,
       "\x04\x0D"
       "la"},
      {"empty trailing lines trimmed",
       "\x04\x0D"
       "la\x04\x0D",
       1,
       "\x04\x0D"
       "la"},
      {"an empty syllable line ends a word",
       "\x04\x0D"
       "la\x04\x0E",
       1,
       "\x04\x0D"
       "la"},
      {"its high bits kept",
       "\x04\x1E\x04\x0D"
       "la",
       0,
       "\x04\x1D\x04\x0D"
       "la"},
  };
  // In the last case the empty line in edit changes its kind from 0x0E to 0x0D and keeps the bit
  // 0x10, so 0x1E becomes 0x1D. It stays in the result because it stands before the text; empty
  // lines are trimmed at the end.
  for (const Case& c : cases) {
    Begin(c.buffer, 2);
    ed.m_nLine = c.line;
    const char* r = ed.GetResultText();
    if (!c.result) {
      EXPECT_EQ(r, nullptr) << c.name;
    } else {
      // Ends the test on null, since a string cannot be built from it.
      ASSERT_NE(r, nullptr) << c.name;
      EXPECT_EQ(std::string(r), c.result) << c.name;
    }
  }
}

TEST_F(TextEditorTest, TheCaretFromTheMouseAndItsMeasure) {
  CDC dc;
  ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
  ed.m_rcText = {100, 50, 300, 80};
  const std::string t = Buffer();
  // The marker's measured width is taken off, which leaves the width of "ab" as counted from the
  // left of the text box.
  const int marker = dc.GetTextExtent(t.data(), 2).cx;
  const int two = dc.GetTextExtent(t.data(), 4).cx - marker;
  struct Case {
    const char* name;
    POINT pt;
    int column;
  } cases[] = {{"right of the text", {400, 60}, 5},
               {"left of the box", {90, 60}, 2},
               {"above", {150, 40}, 2},
               {"below", {150, 90}, 2},
               {"after two bytes", {100 + two, 60}, 4}};
  for (const Case& c : cases) {
    // No case expects column 3, so a caret that fails to move is noticed in each of them.
    Begin(
        "\x04\x0D"
        "abc",
        3);
    ed.SetMousePoint(c.pt.x, c.pt.y, TRUE);
    ed.PlaceCaretAtMouse(&dc);
    EXPECT_EQ(ed.m_nColumn, c.column) << c.name;
    EXPECT_EQ(ed.m_nCaret, c.column) << c.name;
  }
  EXPECT_FALSE(ed.PlaceCaretAtMouse(&dc)) << "the point is used once";
  Begin(
      "\x04\x0D"
      "abc",
      4);
  ed.MeasureCaret(&dc);
  // The caret's x leaves the marker out: at column 4 it is the width of two letters.
  EXPECT_EQ(ed.m_nCaretX, two);
  EXPECT_GT(ed.m_nCaretHeight, 1);
  Begin("\x04\x0D", 2);
  ed.MeasureCaret(&dc);
  EXPECT_EQ(ed.m_nCaretX, 0);
  EXPECT_EQ(ed.m_nCaretHeight, dc.GetTextExtent(" ", 1).cy) << "an empty line takes the height of a blank";
}

TEST_F(TextEditorTest, TheCaretIsPlacedOnItsWindow) {
  CWnd wnd;
  ASSERT_TRUE(wnd.Create(nullptr, "score", WS_OVERLAPPEDWINDOW, CRect(0, 0, 800, 600), nullptr, 0));
  ed.m_pCaretWnd = &wnd;
  ed.m_rcText = {100, 50, 300, 80};
  ed.SetOrigin(10, 20);
  ed.m_nCaretX = 7;
  ed.m_nCaretHeight = 16;
  CDC dc;
  ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
  ed.UpdateCaret(&dc, TRUE, nullptr);
  platform::framework::CaretState caret = platform::framework::GetCaretState();
  EXPECT_TRUE(caret.Visible());
  // Origin, text box and caret offset add up: 10 + 100 + 7 = 117 across and 20 + 50 = 70 down.
  EXPECT_EQ(caret.pos.x, 117);
  EXPECT_EQ(caret.pos.y, 70);
  EXPECT_EQ(caret.size.cy, 16);
  ed.UpdateCaret(&dc, FALSE, nullptr);
  EXPECT_FALSE(platform::framework::GetCaretState().Visible());
  wnd.DestroyWindow();
}

TEST_F(TextEditorTest, TheClipboardAndItsFailures) {
  for (int k = 0; k < 2; ++k) Key(VK_RIGHT, true);  // "ab"
  ASSERT_TRUE(ed.Copy(nullptr));
  EXPECT_EQ(platform::framework::ClipboardText(), "ab");
  EXPECT_TRUE(ed.CanPaste());

  // A busy clipboard or a failed allocation changes nothing and keeps no block.
  const std::size_t blocks = platform::memory::LiveBlockCount();
  // Another window now holds the clipboard. "ab" is still selected and still on the clipboard, so
  // all three calls have something to do and fail for this reason alone.
  ASSERT_TRUE(OpenClipboard(reinterpret_cast<HWND>(1)));
  EXPECT_FALSE(ed.Copy(nullptr));
  EXPECT_FALSE(ed.Cut(nullptr));
  EXPECT_FALSE(ed.Paste(nullptr));
  CloseClipboard();
  EXPECT_EQ(platform::memory::LiveBlockCount(), blocks);
  // Makes the next allocation fail; 0 turns this off again. Cut may delete only after its copy has
  // worked, or the text would be lost.
  platform::memory::FailNthAllocation(1);
  EXPECT_FALSE(ed.Cut(nullptr));
  platform::memory::FailNthAllocation(0);
  EXPECT_EQ(Buffer(),
            "\x04\x0D"
            "abc");
  EXPECT_EQ(ed.m_nUndo, 0);
  // A failed copy must leave the earlier contents in place, so the clipboard cannot be emptied
  // before the new block exists.
  EXPECT_EQ(platform::framework::ClipboardText(), "ab");

  // Cut, then paste another program's text: control bytes are dropped.
  ASSERT_TRUE(ed.Cut(nullptr));
  EXPECT_EQ(Buffer(),
            "\x04\x0D"
            "c");
  // 0x04 is the byte that opens a line marker, so it must not get into the text by a paste. Three
  // of the six bytes remain, which moves the caret from 2 to 5.
  ASSERT_TRUE(platform::framework::CopyTextToClipboard(nullptr, std::string("x\x04\x19y\tz")));
  ASSERT_TRUE(ed.Paste(nullptr));
  EXPECT_EQ(Buffer(),
            "\x04\x0D"
            "xyzc");
  EXPECT_EQ(ed.m_nCaret, 5);
  // One undo takes back the whole paste but not the cut before it.
  Key('Z', false, true);
  EXPECT_EQ(Buffer(),
            "\x04\x0D"
            "c");
  // A clipboard without text leaves the buffer as it was and pushes nothing.
  platform::framework::ResetClipboardForTests();
  // The cut is still on the stack, so the count is compared with this value and not with zero.
  const int undo = ed.m_nUndo;
  EXPECT_FALSE(ed.Paste(nullptr));
  EXPECT_EQ(Buffer(),
            "\x04\x0D"
            "c");
  EXPECT_EQ(ed.m_nUndo, undo);
  EXPECT_EQ(ed.ClearBuffer(), 1);
}

}  // namespace
