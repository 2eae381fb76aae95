/*
 * Sets up a fresh workspace, score and score object for a test, imports a NIFF file into them from
 * disk and reads back the records left on a stave. The converter services are replaced by
 * recorders that share one call list and one on/off flag, both reset before a test. Reading goes
 * through row 0: Go puts it on a stave, Offsets lists the records there and Rec turns an offset
 * into a pointer, so Go has to come first.
 */
#include "tests/niff/niff_import_fixture.h"

#include <fstream>

#include "niff/import/niff_import_services.h"
#include "notation/notation_services.h"
#include "platform/memory/global_memory.h"
#include "score/score_services.h"
#include "tests/support/score_builder.h"

namespace niff_test {

std::vector<std::string>& ConverterCalls() {
  static std::vector<std::string> calls;
  return calls;
}

namespace {

BOOL g_bConverterOn = TRUE;

// Returns the state before the call, so a caller can put it back afterwards.
BOOL RecordEnable(BOOL on) {
  ConverterCalls().push_back(on ? "on" : "off");
  const BOOL before = g_bConverterOn;
  g_bConverterOn = on;
  return before;
}

// The parameters come as stave, system, page but are logged the other way round: stave 2 of system
// 1 on page 0 gives "stave 0/1/2", with "(off) " in front while processing is disabled.
LONG RecordConvertStave(ScoreWorkspace*, ScoreRoot*, int, int stave, int system, int page, int) {
  ConverterCalls().push_back(std::string(g_bConverterOn ? "" : "(off) ") + "stave " + std::to_string(page) + "/" +
                             std::to_string(system) + "/" + std::to_string(stave));
  return 1;
}

}  // namespace

void NiffImportTest::SetUp() {
  ResetScoreGlobalsForTests();
  RegisterNotationServices();
  ConverterCalls().clear();
  g_bConverterOn = TRUE;
  ScoreConverterServices converter{};
  converter.EnableProcessing = RecordEnable;
  converter.ConvertStave = RecordConvertStave;
  SetScoreConverterServices(&converter);
  ws = AllocScoreWorkspace();
  ASSERT_NE(ws, nullptr);
  SetCurrentScore(ws);
  score = NewScoreRoot(ws);
  ASSERT_NE(score, nullptr);
  obj = std::make_unique<CKVXScore>(ws, score);
  // As the document does: the notation's score operations find the score object by its workspace.
  RegisterScoreObject(ws, obj.get());
}

// Goes from the outside in: the registration ends while the score object still exists, and the
// object goes before its workspace. The block count is read only after that, so it shows what the
// import failed to give back. The null checks cover a SetUp that stopped early.
void NiffImportTest::TearDown() {
  if (ws) UnregisterScoreObject(ws);
  obj.reset();
  if (ws) FreeScoreWorkspace(ws);
  SetScoreConverterServices(nullptr);
  SetNiffImportServices(nullptr);
  EXPECT_EQ(platform::memory::LiveBlockCount(), 0u) << "blocks left after freeing the workspace";
  platform::memory::ResetForTests();
}

BOOL NiffImportTest::ImportBytes(const Bytes& bytes, const std::string& name) {
  const std::string path = dir.File(name);
  {
    // The inner scope closes the stream, so the bytes are on disk before the importer opens the
    // path.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  CNiffImporter importer(obj.get());
  return importer.Import(path.c_str());
}

void NiffImportTest::Go(int page, int system, int stave) {
  SetCurrentScore(ws);
  kelvo::testing::GoTo(score, 0, 0, page, system, stave);
}

// Offsets count from stv::kRecords, the base that Rec adds again. Without a stave on row 0 the
// list is empty.
std::vector<int> NiffImportTest::Offsets(const char* tag) {
  std::vector<int> out;
  const BYTE* st = RowStave(score, 0);
  if (!st) return out;
  int off = 0;
  while (true) {
    const BYTE* r = NextRecordByOffset(const_cast<BYTE*>(st), &off);
    if (!r) break;
    if (IsTag(r, tag)) out.push_back(off);
  }
  return out;
}

BYTE* NiffImportTest::Rec(int offset) { return RowStave(score, 0) + stv::kRecords + offset; }

CStaveList* NiffImportTest::PartList() {
  SetCurrentScore(ws);
  if (!LOWORD(SelectScorePart(score, 1, 0))) return nullptr;
  return obj->GetPartList(1);
}

int NiffImportTest::ScoreParts() { return static_cast<int>(GetScorePartCount(score) & 0xFFFF); }

FileDesc OneSystem(int staves, const std::function<void(CNiffForm&, CNiffStringTable&)>& objects) {
  FileDesc desc = SimpleFile(1, staves);
  // The same hook is run for each staff, so its objects are repeated on all of them.
  for (StaffDesc& s : desc.pages[0].systems[0].staves) s.objects = objects;
  return desc;
}

}  // namespace niff_test
