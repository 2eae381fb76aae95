// The chunk and tag model: sizes kept as objects are added, bytes as written, and allocation failures.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "niff/format/niff_alloc.h"
#include "niff/format/niff_form.h"
#include "tests/niff/niff_bytes.h"
#include "tests/support/hex_fixture.h"
#include "tests/support/test_env.h"

using niff_test::Bytes;

namespace {

// Goes through the sink overload of Write, which still yields bytes when m_bFailed is set. The
// allocation test relies on this to compare a failed form's tree, while writing such a form to a
// CFile returns false.
Bytes WriteRaw(const CNiffForm& form) {
  CNiffMemorySink sink;
  form.Write(sink);
  return sink.Bytes();
}

class NiffModel : public ::testing::Test {
 protected:
  // The armed allocation failure lives outside the fixture, so it is switched off here even when
  // an ASSERT leaves a test early. Otherwise the countdown would carry over into the next test.
  void TearDown() override { niff::FailNthAllocation(0); }
};

TEST_F(NiffModel, EmptyFormIsTheTwoEmptyLists) {
  CNiffForm form;
  ASSERT_FALSE(form.m_bFailed);
  // A size leaves out the chunk's own 8 header bytes: 4 for the form type plus two empty lists of
  // 8 + 4 each gives 28, or 1C in the bytes below. The whole output is 36 bytes long.
  EXPECT_EQ(form.GetSize(), 28);
  EXPECT_EQ(WriteRaw(form), kelvo::testing::HexBytes(R"(
      "RIFX" 00 00 00 1C "FFIN"
      "LIST" 00 00 00 04 "setp"
      "LIST" 00 00 00 04 "data")"));
}

TEST_F(NiffModel, SizesReachEveryEnclosingList) {
  CNiffForm form;
  CNiffList* page = form.NewPage();
  // An index of -1 stands for the current page or system, which the calls just before have set.
  // Creation therefore has to go page, system, staff.
  CNiffList* system = form.NewSystem(-1);
  CNiffList* staff = form.NewStaff(-1, -1);
  ASSERT_TRUE(staff);
  EXPECT_EQ(form.m_nCurStaff, 0);
  // Taken from the innermost list outwards, in the same order as chain below, so that one index
  // compares the same level before and after.
  const LONG before[] = {staff->GetSize(), system->GetSize(), page->GetSize(), form.GetDataList()->GetSize(),
                         form.GetSize()};

  CNiffTimeSlice* slice = form.NewTimeSlice();  // lands in the current staff
  ASSERT_TRUE(slice);
  EXPECT_EQ(staff->GetChild(0), slice);
  const CNiffChunk* chain[] = {staff, system, page, form.GetDataList(), &form};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(chain[i]->GetSize(), before[i] + 14) << i;  // 8 + 5 + pad

  // The tag adds 4 bytes to the slice, 5 + 4 = 9. The slice keeps its single pad byte, so each
  // parent grows by exactly 4 more, from 14 to 18.
  CNiffTagAltEnding* ending = form.TagAltEnding(slice);
  ASSERT_TRUE(ending);
  EXPECT_EQ(slice->GetSize(), 9);  // still odd: tags occupy even counts
  for (int i = 0; i < 5; ++i) EXPECT_EQ(chain[i]->GetSize(), before[i] + 18) << i;
  // The setup list is a sibling of the data list, not an ancestor of the slice, so it must keep
  // its bare 4 bytes.
  EXPECT_EQ(form.GetSetupList()->GetSize(), 4);

  const niff_test::WalkResult walk = niff_test::WalkNiff(WriteRaw(form));
  // gtest evaluates the streamed message only when the check fails, so front() is never called on
  // an empty list of problems.
  EXPECT_TRUE(walk.problems.empty()) << walk.problems.front();
}

TEST_F(NiffModel, PadBytesOfOddChunksAndTags) {
  CNiffForm form;
  CNiffList* fonts = form.NewFontsList();
  ASSERT_TRUE(form.NewFontDescription(fonts));
  // 4 bytes of list type, then 18 for the font description with its 8-byte header. The font list
  // sits in the setup section and needs no page or staff.
  EXPECT_EQ(fonts->GetSize(), 4 + 18);
  // These three calls move the cursors to the new page, system and staff. NewNotehead is given no
  // parent and goes into that staff.
  form.NewPage();
  form.NewSystem();
  form.NewStaff();
  CNiffNotehead* note = form.NewNotehead();
  // Tags 2, 22, 27 and 44 have odd sizes and are followed by a zero byte.
  form.TagLogicalPlacement(note)->SetVertical(2);
  form.TagTieDirection(note)->SetValue(1);
  form.TagNumberOfFlags(note)->SetValue(3);
  // The notehead's own data takes 6 bytes. A tag has a 2-byte header, so 3 data bytes make 2 + 3 +
  // 1 pad = 6, and a single data byte makes 2 + 1 + 1 = 4.
  EXPECT_EQ(note->GetSize(), 6 + 6 + 4 + 4);
  const Bytes bytes = WriteRaw(form);
  const niff_test::WalkResult walk = niff_test::WalkNiff(bytes);
  ASSERT_TRUE(walk.problems.empty()) << walk.problems.front();
  // The collected pointers refer to nodes inside walk.root, so walk has to outlive them.
  std::vector<const niff_test::WalkNode*> nodes;
  niff_test::CollectNodes(walk.root, nodes);
  const niff_test::WalkNode* written = nullptr;
  for (const auto* n : nodes)
    if (n->id == "note") written = n;
  ASSERT_TRUE(written);
  ASSERT_EQ(written->tags.size(), 3u);
  // Tags are written in the order they were attached. SetVertical fills the middle byte and leaves
  // the other two at zero; the pad is not part of the data the walker returns.
  EXPECT_EQ(written->tags[0].data, (Bytes{0, 2, 0}));
  EXPECT_EQ(bytes[written->tags[0].offset + 5], 0);  // pad after 3 data bytes
}

TEST_F(NiffModel, StringTableSharesStringsAndCountsItsPadInTheParents) {
  CNiffForm form;
  CNiffStringTable* table = form.NewStringTable();
  ASSERT_TRUE(table);
  CNiffList* setup = form.GetSetupList();
  const LONG setup0 = setup->GetSize(), form0 = form.GetSize();
  EXPECT_EQ(setup0, 4 + 8);  // an empty table: no data, no pad

  // The return value is the byte offset of the string in the table. "ab" and its zero take 3
  // bytes, and the setup list grows by 4 because it also counts the pad.
  EXPECT_EQ(table->AddString("ab"), 0);
  EXPECT_EQ(table->GetSize(), 3);
  EXPECT_EQ(setup->GetSize(), setup0 + 4);
  // "c" starts where "ab" ended, at offset 3, and takes 2 bytes. The table grows from 3 to 5 and
  // its padded size from 4 to 6.
  EXPECT_EQ(table->AddString("c"), 3);
  EXPECT_EQ(table->GetSize(), 5);
  EXPECT_EQ(setup->GetSize(), setup0 + 6);
  // A string already in the table is answered with its first offset, and nothing grows.
  EXPECT_EQ(table->AddString("ab"), 0);
  EXPECT_EQ(table->GetSize(), 5);
  EXPECT_EQ(table->FindString("c"), 3);
  // A search matches whole strings only: "a" is the beginning of the stored "ab" but is not found.
  EXPECT_EQ(table->FindString("a"), -1);
  // An even string makes the odd table even again: the parents drop the pad byte.
  EXPECT_EQ(table->AddString("d"), 5);
  EXPECT_EQ(table->GetSize(), 7);
  // "xyz" goes from offset 7 to 11. The parents count 12, which is 11 bytes and a pad.
  EXPECT_EQ(table->AddString("xyz"), 7);
  EXPECT_EQ(table->GetSize(), 11);
  EXPECT_EQ(setup->GetSize(), setup0 + 12);
  EXPECT_EQ(form.GetSize(), form0 + 12);
  // The empty string is stored as a string of its own, a single zero at offset 11, and does not
  // share the terminator of another string. It takes the place of the pad byte: the table grows to
  // 12 while the setup list stays the same.
  EXPECT_EQ(table->AddString(""), 11);
  EXPECT_EQ(table->GetSize(), 12);
  EXPECT_EQ(setup->GetSize(), setup0 + 12);

  const Bytes bytes = WriteRaw(form);
  const niff_test::WalkResult walk = niff_test::WalkNiff(bytes);
  ASSERT_TRUE(walk.problems.empty()) << walk.problems.front();
  // The first child of the root is the setup list, and its first child is the table. The explicit
  // length of 12 is needed because the text holds zeros, at the first of which std::string would
  // otherwise stop.
  EXPECT_EQ(walk.root.children[0].children[0].fixed, niff_test::Text(std::string("ab\0c\0d\0xyz\0\0", 12)));
}

TEST_F(NiffModel, StringOffsetsStopWhereASixteenBitOffsetEnds) {
  CNiffForm form;
  CNiffStringTable* table = form.NewStringTable();
  // With its zero each string fills 1000 bytes, so offsets run 0, 1000, 2000 and so on.
  const std::string chunk(999, 'x');
  int added = 0;
  // The limit applies to where a string starts, not to where the table ends. At size 32000 one
  // more string is still accepted and takes the table to 33000, which ends the loop after 33
  // strings.
  for (char c = 'a'; table->GetSize() <= 32767; ++added) {
    std::string s = chunk;
    // The first two letters are made from the counter, so each string differs. Equal strings would
    // share one offset, the table would stop growing and the loop would never end.
    s[0] = static_cast<char>('A' + added % 26);
    s[1] = static_cast<char>('A' + added / 26);
    ASSERT_GE(table->AddString(s.c_str()), 0);
    (void)c;
  }
  const LONG size = table->GetSize();
  // The next string would start past 32,767 and is refused; the table is unchanged.
  EXPECT_EQ(table->AddString("late"), -1);
  EXPECT_EQ(table->GetSize(), size);
  // A refused string is reported through the return value alone. The form stays good and can still
  // be written.
  EXPECT_FALSE(form.m_bFailed);
}

TEST_F(NiffModel, InfoTextsCountTextZeroAndPad) {
  CNiffForm form;
  CNiffList* info = form.NewInfoList();
  CNiffInfoText* even = form.NewEngineer(info);
  CNiffInfoText* odd = form.NewSoftware(info);
  even->SetText("ab");
  odd->SetText("abc");
  EXPECT_EQ(even->GetSize(), 3);
  EXPECT_EQ(odd->GetSize(), 4);
  // Each text costs the list an 8-byte header, its characters, a zero and a pad if needed: 8 + 3 +
  // 1 for "ab" and 8 + 4 for "abc", both 12.
  EXPECT_EQ(info->GetSize(), 4 + 12 + 12);
  // A second text replaces the first, sizes included.
  even->SetText("abcd");
  EXPECT_EQ(even->GetSize(), 5);
  EXPECT_EQ(info->GetSize(), 4 + 14 + 12);
  const niff_test::WalkResult walk = niff_test::WalkNiff(WriteRaw(form));
  ASSERT_TRUE(walk.problems.empty()) << walk.problems.front();
  // The dump shows stored sizes, which leave out the pad: IENG says 5 although it fills 6 bytes.
  // The pad does count in the parents: INFO 4 + 14 + 12 = 30, setp 4 + 8 + 30 = 42, and the form 4
  // + 50 + 12 = 66.
  EXPECT_EQ(niff_test::DumpNiff(walk.root),
            "RIFX FFIN 66\n"
            "  LIST setp 42\n"
            "    LIST INFO 30\n"
            "      IENG 5 [61 62 63 64 00]\n"
            "      ISFT 4 [61 62 63 00]\n"
            "  LIST data 4\n");
}

TEST_F(NiffModel, VersionTextIsPaddedToEightBytes) {
  CNiffForm form;
  CNiffNiffInfo* info = form.NewNiffInfo();
  info->SetVersion("1.0");
  info->SetProgramType(2);
  info->SetStandardUnits(1);
  info->SetAbsoluteUnits(300);
  info->SetMidiClocksPerQuarter(-1);
  // 8 bytes of version text, two single bytes, then two 16-bit values with the high byte first:
  // 300 is 01 2C and -1 is FF FF.
  EXPECT_EQ(Bytes(info->GetFixedData(), info->GetFixedData() + 14),
            kelvo::testing::HexBytes(R"("1.0" 00 00 00 00 00  02 01 01 2C FF FF)"));
  // A text that is too long is cut to 8 characters and fills the field with no closing zero, so a
  // reader must go by the field width.
  info->SetVersion("123456789");
  EXPECT_EQ(Bytes(info->GetFixedData(), info->GetFixedData() + 8), niff_test::Text("12345678"));
}

TEST_F(NiffModel, KindsWithoutTagsIgnoreTags) {
  CNiffForm form;
  CNiffList* parts = form.NewPartsList();
  CNiffStringTable* table = form.NewStringTable();
  CNiffChunkLengthTable* clt = form.NewChunkLengthTable();
  const LONG formSize = form.GetSize();
  // The tag is made but not attached: no size changes and nothing is written.
  CNiffTagWidth* onList = form.TagWidth(parts);
  // The caller gets a usable tag even when the chunk takes none, so setters may be called on it
  // without asking about the chunk's kind. Null is left to mean a failure.
  ASSERT_TRUE(onList);
  onList->SetValue(5);
  EXPECT_TRUE(form.TagId(table));
  EXPECT_TRUE(form.TagInvisible(clt));
  EXPECT_EQ(form.GetSize(), formSize);
  EXPECT_FALSE(form.m_bFailed);
  const niff_test::WalkResult walk = niff_test::WalkNiff(WriteRaw(form));
  EXPECT_TRUE(walk.problems.empty()) << walk.problems.front();
}

TEST_F(NiffModel, WritingToAFileBuffersAndPassesWriteErrorsOn) {
  kelvo::testing::TempDir dir;
  CNiffForm form;
  form.NewPage();
  form.NewSystem();
  form.NewStaff();
  // More than one buffer's worth, so that the file sees several writes.
  for (int i = 0; i < 6000; ++i) form.NewTimeSlice()->SetStartTime(i, 4);
  const Bytes expected = WriteRaw(form);
  ASSERT_GT(expected.size(), 64u * 1024);
  {
    // The inner block closes the file before it is read back.
    CFile file(dir.File("a.nif").c_str(), CFile::modeCreate | CFile::modeWrite);
    EXPECT_TRUE(form.Write(file));
  }
  EXPECT_EQ(platform::files::ReadWholeFile(dir.File("a.nif").c_str()), expected);

  // The first write succeeds and the second fails, so the error comes up in the middle of the
  // output. It has to reach the caller as the CFileException and not as a false result.
  platform::files::FailNthWrite(2);
  CFile file(dir.File("b.nif").c_str(), CFile::modeCreate | CFile::modeWrite);
  EXPECT_THROW(form.Write(file), CFileException);
  // TearDown resets only allocation failures, so the file fault has to be cleared here.
  // EXPECT_THROW does not leave the test when it fails, so this line is still reached.
  platform::files::ResetFaultsForTests();
}

TEST_F(NiffModel, CursorsAndCounts) {
  CNiffForm form;
  // No staff is current yet: an object with no parent cannot be placed.
  form.NewPage();
  EXPECT_EQ(form.NewStem(), nullptr);
  EXPECT_TRUE(form.m_bFailed);
  form.NewSystem();
  // A page and a system are not enough: an object without a given parent needs a current staff.
  EXPECT_EQ(form.NewStem(), nullptr);
  form.NewStaff();
  form.NewStaff();
  // Cursors count from zero, so the second staff is number 1.
  EXPECT_EQ(form.m_nCurStaff, 1);
  EXPECT_NE(form.NewStem(), nullptr);
  EXPECT_TRUE(form.m_bFailed);  // never cleared
  form.NewPage();
  EXPECT_EQ(form.m_nCurPage, 1);
  // A new page becomes current and has no system yet. The system cursor must not go on pointing
  // into the previous page.
  EXPECT_EQ(form.m_nCurSystem, -1);
  form.NewSystem(0);  // a second system on the first page
  // Naming a page makes it the current one, so objects created afterwards follow the new system
  // and not the page added last.
  EXPECT_EQ(form.m_nCurPage, 0);
  EXPECT_EQ(form.m_nCurSystem, 1);
  EXPECT_EQ(form.GetPageCount(), 2);
  EXPECT_EQ(form.GetSystemCount(0), 2);
  EXPECT_EQ(form.GetSystemCount(1), 0);
  EXPECT_EQ(form.GetStaffCount(0, 0), 2);
  EXPECT_EQ(form.GetStaffCount(1, 0), 0);
  // An index beyond what exists gives -1, which a caller can tell from a count of zero. The
  // creating calls below answer null in the same case.
  EXPECT_EQ(form.GetStaffCount(0, 5), -1);
  EXPECT_EQ(form.NewSystem(7), nullptr);
  EXPECT_EQ(form.NewStaff(3, 0), nullptr);
  form.SetCurrentPage(0);
  // Choosing a page clears the system cursor even though page 0 already has two systems, so a
  // system has to be created or chosen before objects can be placed again.
  EXPECT_EQ(form.m_nCurSystem, -1);
  form.ResetCursors();
  EXPECT_EQ(form.m_nCurPage, -1);
}

// ---------------------------------------------------------------------------------------------------------------
// One tree with every chunk kind and every tag
// ---------------------------------------------------------------------------------------------------------------

// The build is a list of steps, each one creation (false when it failed), so that a test can fail any
// allocation and look at the tree right before and after the step that met it.
struct Build {
  // These pointers refer to chunks of the form's tree and are not freed here. A later step uses
  // what an earlier one stored, which works because RunSteps stops at the first failure.
  CNiffForm* form = nullptr;
  CNiffList *page = nullptr, *parts = nullptr, *fonts = nullptr, *info = nullptr, *staff = nullptr, *system = nullptr,
            *group = nullptr;
  CNiffStringTable* strings = nullptr;
  std::vector<CNiffChunk*> objects;  // of the current staff, for tags attached later
  // Kept apart from objects because it does not belong to the staff. Adding it there would shift
  // the indexes that the tag steps use.
  CNiffChunk* pageHeader = nullptr;
  CNiffNiffInfo* nnfo = nullptr;
};
struct Step {
  // Marks steps that add to the string table. When they run out of memory they answer -1 without
  // setting m_bFailed, so the allocation test checks them differently.
  bool isString;
  std::function<bool(Build&)> run;
};

template <typename T>
bool Keep(Build& b, T* c) {
  // A failed creation stores nothing, so the position of each object in the list stays equal to
  // its place in the creation order.
  if (!c) return false;
  b.objects.push_back(c);
  return true;
}

std::vector<Step> EveryKindSteps() {
  std::vector<Step> s;
  auto add = [&](std::function<bool(Build&)> f) { s.push_back({false, std::move(f)}); };
  auto str = [&](const char* text) {
    // The lambda keeps only the pointer and runs after this function has returned, so the text
    // must be a string literal.
    s.push_back({true, [text](Build& b) { return b.strings && b.strings->AddString(text) >= 0; }});
  };
  add([](Build& b) { return b.form->NewChunkLengthTable() != nullptr; });
  add([](Build& b) {
    if (!(b.nnfo = b.form->NewNiffInfo())) return false;
    b.nnfo->SetVersion("1.0");
    b.nnfo->SetProgramType(2);
    b.nnfo->SetStandardUnits(1);
    b.nnfo->SetAbsoluteUnits(300);
    b.nnfo->SetMidiClocksPerQuarter(-1);
    return true;
  });
  add([](Build& b) { return (b.parts = b.form->NewPartsList()) != nullptr; });
  add([](Build& b) { return (b.strings = b.form->NewStringTable()) != nullptr; });
  add([](Build& b) { return (b.fonts = b.form->NewFontsList()) != nullptr; });
  add([](Build& b) { return (b.info = b.form->NewInfoList()) != nullptr; });
  str("Piano");  // odd length: the table becomes even
  str("Pno.");   // even length
  str("Times New Roman");
  str("Allegro");
  // Strings are looked up, not added, so this step remains a single creation. "Piano" is at offset
  // 0 and "Pno." at 6, after five letters and a zero.
  add([](Build& b) {
    CNiffPart* p = b.form->NewPart(b.parts);
    if (!p) return false;
    p->SetPartId(0);
    p->SetName(b.strings->FindString("Piano"));
    p->SetAbbreviation(b.strings->FindString("Pno."));
    p->SetStaffCount(2);
    p->SetMidiChannel(-1);
    p->SetTransposition(-2);
    return true;
  });
  add([](Build& b) {
    CNiffFontDescription* f = b.form->NewFontDescription(b.fonts);
    if (!f) return false;
    f->SetFontName(b.strings->FindString("Times New Roman"));
    f->SetFontSize(240);
    f->SetWhere(-1);
    f->SetStyle(3);
    return true;
  });
  add([](Build& b) {
    CNiffInfoText* t = b.form->NewRightsNotice(b.info);
    if (t) t->SetText("FFIN conversion");
    return t != nullptr;
  });
  add([](Build& b) {
    CNiffInfoText* t = b.form->NewEngineer(b.info);
    if (t) t->SetText("ab");
    return t != nullptr;
  });
  add([](Build& b) {
    CNiffInfoText* t = b.form->NewSoftware(b.info);
    if (t) t->SetText("Orvantine 2.0");
    return t != nullptr;
  });
  add([](Build& b) {
    CNiffInfoText* t = b.form->NewArtist(b.info);
    if (t) t->SetText("Anon");
    return t != nullptr;
  });
  add([](Build& b) {
    CNiffInfoText* t = b.form->NewName(b.info);
    if (t) t->SetText("Song");
    return t != nullptr;
  });
  add([](Build& b) {
    CNiffTagScorePartCount* t = b.form->TagScorePartCount(b.nnfo);
    if (t) t->SetValue(3);
    return t != nullptr;
  });
  add([](Build& b) { return (b.page = b.form->NewPage()) != nullptr; });
  add([](Build& b) { return (b.pageHeader = b.form->NewPageHeader(b.page)) != nullptr; });
  add([](Build& b) { return (b.system = b.form->NewSystem()) != nullptr; });
  add([](Build& b) { return b.form->NewSystemHeader(b.system) != nullptr; });
  add([](Build& b) { return (b.group = b.form->NewGroupList(b.system)) != nullptr; });
  add([](Build& b) {
    CNiffStaffGrouping* g = b.form->NewStaffGrouping(b.group);
    if (g) {
      g->SetGroupingType(3);
      g->SetLastStaff(1);
    }
    return g != nullptr;
  });
  add([](Build& b) { return (b.staff = b.form->NewStaff()) != nullptr; });
  // The staff header must be the first object kept and the time slice the second: the tag steps
  // below address objects by number. A kind inserted in between moves every later number.
  add([](Build& b) { return Keep(b, b.form->NewStaffHeader(b.staff)); });
  add([](Build& b) { return Keep(b, b.form->NewTimeSlice()); });
  // Every object kind of a staff, in one go; their tags come afterwards, out of order.
  add([](Build& b) { return Keep(b, b.form->NewAccidental()); });
  add([](Build& b) { return Keep(b, b.form->NewAltEndingGraphic()); });
  add([](Build& b) { return Keep(b, b.form->NewArticulation()); });
  add([](Build& b) { return Keep(b, b.form->NewAugmentationDot()); });
  add([](Build& b) { return Keep(b, b.form->NewBarline()); });
  add([](Build& b) { return Keep(b, b.form->NewBeam()); });
  add([](Build& b) { return Keep(b, b.form->NewClef()); });
  add([](Build& b) { return Keep(b, b.form->NewDynamic()); });
  add([](Build& b) { return Keep(b, b.form->NewFingering()); });
  add([](Build& b) { return Keep(b, b.form->NewHairpin()); });
  add([](Build& b) { return Keep(b, b.form->NewKeySignature()); });
  add([](Build& b) { return Keep(b, b.form->NewLyric()); });
  add([](Build& b) {
    CNiffNotehead* n = b.form->NewNotehead();
    if (n) {
      n->SetShape(3);
      n->SetStaffStep(-2);
      n->SetDuration(1, 4);
    }
    return Keep(b, n);
  });
  add([](Build& b) { return Keep(b, b.form->NewOttava()); });
  add([](Build& b) { return Keep(b, b.form->NewOrnament()); });
  add([](Build& b) { return Keep(b, b.form->NewParenthesis()); });
  add([](Build& b) { return Keep(b, b.form->NewPedal()); });
  add([](Build& b) { return Keep(b, b.form->NewRepeatSign()); });
  add([](Build& b) { return Keep(b, b.form->NewRest()); });
  add([](Build& b) { return Keep(b, b.form->NewSlur()); });
  add([](Build& b) { return Keep(b, b.form->NewStem()); });
  add([](Build& b) {
    CNiffTempoMarking* t = b.form->NewTempoMarking();
    if (t) {
      t->SetText(b.strings->FindString("Allegro"));
      t->SetBeatUnit(1, 4);
      t->SetBeatsPerMinute(120);
    }
    return Keep(b, t);
  });
  add([](Build& b) { return Keep(b, b.form->NewText()); });
  add([](Build& b) { return Keep(b, b.form->NewTie()); });
  add([](Build& b) { return Keep(b, b.form->NewTimeSignature()); });
  add([](Build& b) { return Keep(b, b.form->NewTremolo()); });
  add([](Build& b) { return Keep(b, b.form->NewTuplet()); });
  // The setup section grows although the data section already has content. The table goes from 35
  // to 40 bytes, and its parents, which had counted a pad, grow by 4.
  str("late");  // a string added while the data section is built
  // Tags, attached to earlier chunks after later ones exist.
  auto tag = [&](int objectIndex, std::function<CNiffTag*(CNiffForm&, CNiffChunk*)> make) {
    add([objectIndex, make](Build& b) {
      // An index past the end counts as a failed step and is reported by RunSteps, instead of
      // reading outside the vector.
      if (objectIndex >= static_cast<int>(b.objects.size())) return false;
      return make(*b.form, b.objects[static_cast<std::size_t>(objectIndex)]) != nullptr;
    });
  };
  // objects: 0 sthd, 1 tmsl, 2 acdl ... 28 tupl
  tag(28, [](CNiffForm& f, CNiffChunk* c) { return f.TagTupletDescription(c); });
  tag(0, [](CNiffForm& f, CNiffChunk* c) { return f.TagAnchorOverride(c); });
  tag(0, [](CNiffForm& f, CNiffChunk* c) { return f.TagAbsolutePlacement(c); });
  tag(0, [](CNiffForm& f, CNiffChunk* c) { return f.TagWidth(c); });
  tag(0, [](CNiffForm& f, CNiffChunk* c) { return f.TagHeight(c); });
  tag(0, [](CNiffForm& f, CNiffChunk* c) { return f.TagPartId(c); });
  tag(0, [](CNiffForm& f, CNiffChunk* c) { return f.TagId(c); });
  tag(1, [](CNiffForm& f, CNiffChunk* c) { return f.TagAltEnding(c); });
  tag(14, [](CNiffForm& f, CNiffChunk* c) { return f.TagLogicalPlacement(c); });
  tag(24, [](CNiffForm& f, CNiffChunk* c) { return f.TagNumberOfFlags(c); });
  tag(24, [](CNiffForm& f, CNiffChunk* c) { return f.TagGraceStem(c); });
  tag(24, [](CNiffForm& f, CNiffChunk* c) { return f.TagGraceNote(c); });
  tag(24, [](CNiffForm& f, CNiffChunk* c) { return f.TagVoiceId(c); });
  tag(2, [](CNiffForm& f, CNiffChunk* c) { return f.TagSmallSize(c); });
  tag(13, [](CNiffForm& f, CNiffChunk* c) { return f.TagRefPointOverride(c); });
  tag(13, [](CNiffForm& f, CNiffChunk* c) { return f.TagFontId(c); });
  tag(21, [](CNiffForm& f, CNiffChunk* c) { return f.TagRestNumeral(c); });
  tag(23, [](CNiffForm& f, CNiffChunk* c) { return f.TagBezierIncoming(c); });
  tag(23, [](CNiffForm& f, CNiffChunk* c) { return f.TagBezierOutgoing(c); });
  tag(23, [](CNiffForm& f, CNiffChunk* c) { return f.TagTieDirection(c); });
  tag(23, [](CNiffForm& f, CNiffChunk* c) { return f.TagNumberOfNodes(c); });
  tag(26, [](CNiffForm& f, CNiffChunk* c) { return f.TagMultiNodeEndOfSystem(c); });
  tag(26, [](CNiffForm& f, CNiffChunk* c) { return f.TagMultiNodeStartOfSystem(c); });
  tag(26, [](CNiffForm& f, CNiffChunk* c) { return f.TagInvisible(c); });
  tag(25, [](CNiffForm& f, CNiffChunk* c) { return f.TagStaffName(c); });
  add([](Build& b) { return b.form->TagWidth(b.pageHeader) != nullptr; });
  add([](Build& b) { return b.form->TagHeight(b.pageHeader) != nullptr; });
  add([](Build& b) { return b.form->TagScorePartHeader(b.pageHeader) != nullptr; });
  str("Pno.");  // already there
  return s;
}

// Runs the steps on a new form; stops at the first failing step and returns its index (-1: all ran).
int RunSteps(CNiffForm& form, const std::vector<Step>& steps, Bytes* beforeFailure = nullptr) {
  Build b;
  b.form = &form;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    // Overwritten before each step, so on a failure it holds the tree just as the failing step
    // found it. The steps keep no state of their own, and one list can run on form after form.
    if (beforeFailure) *beforeFailure = WriteRaw(form);
    if (!steps[i].run(b)) return static_cast<int>(i);
  }
  return -1;
}

TEST_F(NiffModel, EveryChunkAndTagWrittenAndWalkedIndependently) {
  CNiffForm form;
  ASSERT_EQ(RunSteps(form, EveryKindSteps()), -1);
  ASSERT_FALSE(form.m_bFailed);
  CMemFile file;
  ASSERT_TRUE(form.Write(file));
  const Bytes bytes = file.Data();
  // The form's size leaves out its own id and size field, which are the 8 extra bytes in the file.
  EXPECT_EQ(static_cast<LONG>(bytes.size()), form.GetSize() + 8);

  const niff_test::WalkResult walk = niff_test::WalkNiff(bytes);
  for (const std::string& p : walk.problems) ADD_FAILURE() << p;

  std::vector<const niff_test::WalkNode*> nodes;
  niff_test::CollectNodes(walk.root, nodes);
  std::set<std::string> ids;
  std::set<int> tags;
  for (const auto* n : nodes) {
    // All lists share the id LIST, so they are recorded with their type to tell "LIST page" from
    // "LIST staf".
    ids.insert(n->type.empty() ? n->id : "LIST " + n->type);
    for (const auto& t : n->tags) tags.insert(t.id);
  }
  const char* const kAllChunks[] = {
      "clt ",      "nnfo",      "stbl",      "part",      "fntd",      "stfg",      "IART",      "ICOP",
      "IENG",      "INAM",      "ISFT",      "pghd",      "syhd",      "sthd",      "tmsl",      "acdl",
      "altg",      "artc",      "augd",      "barl",      "beam",      "clef",      "dynm",      "fing",
      "hrpn",      "keys",      "lyrc",      "note",      "octv",      "ornm",      "pren",      "pdlp",
      "rept",      "rest",      "slur",      "stem",      "tmpo",      "text",      "tie ",      "time",
      "tmlo",      "tupl",      "LIST setp", "LIST data", "LIST prts", "LIST fnts", "LIST INFO", "LIST page",
      "LIST syst", "LIST grup", "LIST staf"};
  for (const char* id : kAllChunks) EXPECT_TRUE(ids.count(id)) << id;
  // Checked against the model's own size table, so a tag kind added there without a step in
  // EveryKindSteps fails here.
  for (const NiffTagSize& t : g_aNiffTagSizes) EXPECT_TRUE(tags.count(t.nId)) << int{t.nId};

  // The beginning of the file as laid down for every export.
  auto range = [&](std::size_t from, std::size_t to) { return Bytes(bytes.begin() + from, bytes.begin() + to); };
  EXPECT_EQ(range(0, 4), niff_test::Text("RIFX"));
  EXPECT_EQ(range(4, 8), niff_test::BE32(static_cast<std::uint32_t>(bytes.size() - 8)));
  EXPECT_EQ(range(8, 16), niff_test::Text("FFINLIST"));
  // The length table begins at byte 24 and its entries at 32, 8 bytes each: a chunk id and a
  // 32-bit length. Its size of 138 hex is 312 bytes, or 39 entries.
  EXPECT_EQ(range(20, 40), kelvo::testing::HexBytes(R"("setp" "clt " 00 00 01 38 "acdl" 00 00 00 01)"));
  // Entry 8 lies at bytes 96 to 104. The length table lists itself with -1.
  EXPECT_EQ(range(24 + 8 + 8 * 8, 24 + 8 + 9 * 8), kelvo::testing::HexBytes(R"("clt " FF FF FF FF)"));
  // The 312 bytes of entries end at 344, where this chunk starts. Its size of 12 hex is 18: 14
  // bytes of fixed data and the 4-byte part count tag, which was attached after several other
  // chunks existed.
  EXPECT_EQ(range(344, 370), kelvo::testing::HexBytes(R"("nnfo" 00 00 00 12  "1.0" 00 00 00 00 00  02 01 01 2C FF FF
                                                         A0 02 00 03)"));
  // 16 hex is 22: 4 bytes of list type and 18 for the single part with its header.
  EXPECT_EQ(range(370, 382), kelvo::testing::HexBytes(R"("LIST" 00 00 00 16 "prts")"));
}

TEST_F(NiffModel, FailingEachAllocationLeavesTheTreeAsItWasAndIsNeverWritten) {
  const std::vector<Step> steps = EveryKindSteps();
  long total;
  {
    // Counting starts before the form is built, so the allocations of its own two lists are among
    // those made to fail below.
    niff::ResetAllocationCount();
    CNiffForm form;
    ASSERT_EQ(RunSteps(form, steps), -1);
    total = niff::AllocationCount();
  }
  // Guards against a counter that sees little or nothing, which would let the loop below pass
  // without testing much.
  ASSERT_GT(total, 100);
  for (long k = 1; k <= total; ++k) {
    SCOPED_TRACE("allocation " + std::to_string(k));
    // Armed before the form exists, so the lowest values of k hit its constructor and the others
    // hit one of the steps.
    niff::FailNthAllocation(static_cast<int>(k));
    CNiffForm form;
    if (form.m_bFailed) {
      // The form's own lists: the failed one is not there, the form is empty or holds one list.
      EXPECT_LE(form.GetChildCount(), 1);
      CMemFile file;
      EXPECT_FALSE(form.Write(file));
      EXPECT_TRUE(file.Data().empty());
      continue;
    }
    Bytes before;
    const int failed = RunSteps(form, steps, &before);
    // The same steps make the same allocations, so number k has to be met in one of them. A result
    // of -1 would mean that a failure went unnoticed.
    ASSERT_GE(failed, 0);
    // The failing step must leave no half-attached chunk and no changed size, so the bytes match
    // the snapshot taken just before it.
    EXPECT_EQ(WriteRaw(form), before);
    const niff_test::WalkResult walk = niff_test::WalkNiff(WriteRaw(form));
    EXPECT_TRUE(walk.problems.empty()) << walk.problems.front();
    if (steps[static_cast<std::size_t>(failed)].isString) continue;  // AddString answers -1 and sets no flag
    EXPECT_TRUE(form.m_bFailed);
    // Later creations may succeed; the flag stays and the form is never written.
    niff::FailNthAllocation(0);
    form.NewPage();
    EXPECT_TRUE(form.m_bFailed);
    CMemFile file;
    EXPECT_FALSE(form.Write(file));
    EXPECT_TRUE(file.Data().empty());
  }
}

}  // namespace
