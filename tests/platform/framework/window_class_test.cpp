/*
 * Checks the tables of window classes and of global atoms, both of which are state of the whole
 * process. Names in either table are compared without regard to case. A class has one registration
 * that one call removes, while an atom counts its additions and goes with the last matching
 * delete. The fixture empties both tables before and after each test.
 */
#include "platform/framework/window_class.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class WindowClassTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::framework::ResetClassesAndAtomsForTests(); }
  void TearDown() override { platform::framework::ResetClassesAndAtomsForTests(); }
};

TEST_F(WindowClassTest, AClassIsRegisteredOnceUnderItsNameWithoutCase) {
  WNDCLASS wc;
  wc.style = CS_HREDRAW;
  wc.lpszClassName = "Frame";
  EXPECT_TRUE(RegisterClass(wc));
  EXPECT_FALSE(RegisterClass(wc));
  wc.lpszClassName = "";
  EXPECT_FALSE(RegisterClass(wc));
  WNDCLASS out;
  ASSERT_TRUE(GetClassInfo("FRAME", &out));
  EXPECT_EQ(out.style, static_cast<UINT>(CS_HREDRAW));
  EXPECT_TRUE(UnregisterClass("frame"));
  EXPECT_FALSE(UnregisterClass("frame"));
  EXPECT_FALSE(GetClassInfo("Frame", &out));
  EXPECT_FALSE(GetClassInfo(nullptr, &out));
}

TEST_F(WindowClassTest, AtomsCountReferencesAndNamesAreCutToTheBuffer) {
  const ATOM a = GlobalAddAtom("/tmp/a.kvx");
  ASSERT_GE(a, 0xC000);
  EXPECT_EQ(GlobalAddAtom("/TMP/A.KVX"), a);  // the same string without case: one more reference
  EXPECT_NE(GlobalAddAtom("other"), a);
  char name[5];
  EXPECT_EQ(GlobalGetAtomName(a, name, 5), 4u);
  EXPECT_EQ(std::string(name), "/tmp");
  // Two additions need two deletes: this one leaves a single reference, so the name is still
  // found.
  EXPECT_EQ(GlobalDeleteAtom(a), 0);
  EXPECT_EQ(GlobalFindAtom("/tmp/a.kvx"), a);
  EXPECT_EQ(GlobalDeleteAtom(a), 0);
  EXPECT_EQ(GlobalFindAtom("/tmp/a.kvx"), 0);
  EXPECT_EQ(GlobalGetAtomName(a, name, 5), 0u);
  EXPECT_EQ(GlobalDeleteAtom(a), a);  // unknown now
  EXPECT_EQ(GlobalAddAtom(""), 0);
  // The longest accepted name is 255 characters; 256 gives 0.
  EXPECT_EQ(GlobalAddAtom(std::string(256, 'x').c_str()), 0);
  EXPECT_NE(GlobalAddAtom(std::string(255, 'x').c_str()), 0);
}

}  // namespace
