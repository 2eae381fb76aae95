/*
 * Turns a plain description of pages, systems and staves into the bytes of a NIFF file, held in
 * memory. BuildNiffFile fills one form from the setup chunks down to the stems and then writes it
 * to a memory sink. Pages, systems, staves and symbols are made without naming a parent, so the
 * order of the calls decides where they belong. All names go through one string table, whose
 * results are stored in the parts, fonts and staff names. SimpleFile supplies a regular
 * description that a test can alter before building.
 */
#include "tests/niff/niff_file_builder.h"

#include <stdexcept>

#include "niff/format/niff_form.h"

namespace niff_test {

namespace {
// A one-byte tag of any id.
class ByteTag : public CNiffTag {
 public:
  // The tag has a single data byte, so value should lie between 0 and 255.
  ByteTag(BYTE id, int value) : CNiffTag(id, 1) { SetByteAt(0, value); }
};
}  // namespace

// Optional tags are left out when their flag is false or their number is negative, so a test can
// ask for a file without them. An unknown INFO id throws invalid_argument, and a failure recorded
// by the form throws runtime_error.
Bytes BuildNiffFile(const FileDesc& desc) {
  CNiffForm form(desc.formType);
  form.NewChunkLengthTable();
  CNiffNiffInfo* nnfo = form.NewNiffInfo();
  nnfo->SetVersion(desc.version.c_str());
  nnfo->SetProgramType(desc.program);
  nnfo->SetStandardUnits(desc.units);
  nnfo->SetAbsoluteUnits(desc.absolute);
  nnfo->SetMidiClocksPerQuarter(desc.midi);
  CNiffList* parts = form.NewPartsList();
  CNiffStringTable* strings = form.NewStringTable();
  for (std::size_t i = 0; i < desc.parts.size(); ++i) {
    CNiffPart* part = form.NewPart(parts);
    // Parts beyond the end of partIds use their index: ids {7} with two parts give 7 and 1.
    part->SetPartId(i < desc.partIds.size() ? desc.partIds[i] : static_cast<int>(i));
    part->SetName(strings->AddString(desc.parts[i].first.c_str()));
    part->SetAbbreviation(strings->AddString(desc.parts[i].second.c_str()));
    part->SetStaffCount(1);
    part->SetTransposition(-3);
  }
  CNiffList* fonts = form.NewFontsList();
  for (const std::string& name : desc.fonts) {
    CNiffFontDescription* f = form.NewFontDescription(fonts);
    f->SetFontName(strings->AddString(name.c_str()));
    f->SetFontSize(240);
    f->SetStyle(2);
  }
  CNiffList* info = form.NewInfoList();
  for (const auto& [id, text] : desc.info) {
    CNiffInfoText* t = nullptr;
    if (id == "IART") t = form.NewArtist(info);
    if (id == "ICOP") t = form.NewRightsNotice(info);
    if (id == "IENG") t = form.NewEngineer(info);
    if (id == "INAM") t = form.NewName(info);
    if (id == "ISFT") t = form.NewSoftware(info);
    // Stops on a misspelt id, which would otherwise leave t null for the call below.
    if (!t) throw std::invalid_argument("unknown INFO id " + id);
    t->SetText(text.c_str());
  }
  for (const PageDesc& page : desc.pages) {
    CNiffList* pageList = form.NewPage();
    CNiffPageHeader* ph = form.NewPageHeader(pageList);
    if (page.width) form.TagWidth(ph)->SetValue(page.w);
    if (page.height) form.TagHeight(ph)->SetValue(page.h);
    for (const SystemDesc& system : page.systems) {
      CNiffList* systemList = form.NewSystem();
      form.NewSystemHeader(systemList);
      // Runs before the first staff is made, so what it adds to the system precedes the staves.
      if (system.header) system.header(form, systemList);
      for (const StaffDesc& staff : system.staves) {
        CNiffList* staffList = form.NewStaff();
        CNiffStaffHeader* sh = form.NewStaffHeader(staffList);
        if (staff.placement) {
          CNiffTagAbsolutePlacement* p = form.TagAbsolutePlacement(sh);
          p->SetHorizontal(staff.x);
          p->SetVertical(staff.y);
        }
        if (staff.width) form.TagWidth(sh)->SetValue(staff.w);
        if (staff.height) form.TagHeight(sh)->SetValue(staff.h);
        if (staff.partId >= 0) form.TagPartId(sh)->SetValue(staff.partId);
        if (staff.staffId >= 0) form.TagId(sh)->SetValue(staff.staffId);
        if (desc.lines >= 0) {
          auto* lines = new ByteTag(kNiffTagNumberOfStaffLines, desc.lines);
          // The form did not make this tag, so it is deleted here when the header refuses it.
          if (!sh->AddTag(lines)) delete lines;
        }
        CNiffText* name = form.NewText();
        name->SetText(strings->AddString(""));
        form.TagStaffName(name);
        for (const SliceDesc& slice : staff.slices) {
          CNiffTimeSlice* ts = form.NewTimeSlice();
          ts->SetType(slice.type);
          ts->SetStartTime(0, 4);
          if (slice.placed) {
            CNiffTagAbsolutePlacement* p = form.TagAbsolutePlacement(ts);
            p->SetHorizontal(slice.x);
            p->SetVertical(slice.y);
          }
          if (slice.ending >= 0) form.TagAltEnding(ts)->SetValue(slice.ending);
        }
        for (int s = 0; s < staff.stems; ++s) {
          CNiffStem* stem = form.NewStem();
          if (staff.stemTags) {
            form.TagHeight(stem)->SetValue(60);
            form.TagLogicalPlacement(stem)->SetVertical(1);
          }
        }
        // Comes last, after the slices and stems of this staff. It may still add strings, because
        // the table is written only with the whole form at the end.
        if (staff.objects) staff.objects(form, *strings);
      }
    }
  }
  // The form keeps its failures in one flag, which is checked once, before anything is written.
  if (form.m_bFailed) throw std::runtime_error("building the test file failed");
  CNiffMemorySink sink;
  form.Write(sink);
  return sink.Bytes();
}

// Gives one page with the given systems and staves, all in part 0, with staff ids starting again
// at 0 in each system. The second staff of the second system is at x 160, y 300 + 800 + 200 = 1300
// and 2190 wide. Every staff ends at x + w = 2350, however far it is indented. With more than four
// staves a system would run into the next, as the fifth lies 800 below the first.
FileDesc SimpleFile(int systems, int staves) {
  FileDesc desc;
  PageDesc page;
  for (int s = 0; s < systems; ++s) {
    SystemDesc system;
    for (int t = 0; t < staves; ++t) {
      StaffDesc staff;
      staff.x = 150 + 10 * t;
      staff.y = 300 + 800 * s + 200 * t;
      staff.w = 2200 - 10 * t;
      staff.h = 101;
      staff.partId = 0;
      staff.staffId = t;
      system.staves.push_back(staff);
    }
    page.systems.push_back(system);
  }
  desc.pages.push_back(page);
  return desc;
}

}  // namespace niff_test
