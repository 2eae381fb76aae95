/*
 * Builds the list structure of a NIFF tree and writes it out. New lists and chunks go through
 * Attach, which hangs them in the tree or frees them and sets m_bFailed. Beside the tree, m_pages
 * indexes pages, their systems and their staves, and three cursors pick the place used when a
 * caller names none. A page must therefore exist before its systems, and a system before its
 * staves. Writing to a file goes ahead only while m_bFailed is clear.
 */
#include "niff/format/niff_form.h"

// When either list cannot be made its pointer stays null, and later attachments to it fail in
// Attach instead of dereferencing it.
CNiffForm::CNiffForm(DWORD formType) : CNiffList(formType, kNiffRiffId) {
  m_pSetup = NewList(this, NiffId("setp"));
  m_pData = NewList(this, NiffId("data"));
}

void CNiffForm::Write(CNiffSink& sink) const { CNiffList::Write(sink); }

BOOL CNiffForm::Write(CFile& file) const {
  if (m_bFailed) return FALSE;
  CNiffFileSink sink(file);
  Write(sink);
  // The sink's destructor drops buffered bytes, so without this call the end of the file would be
  // lost.
  sink.Flush();
  return TRUE;
}

CNiffList* CNiffForm::NewList(CNiffList* parent, DWORD type) {
  return Attach(ResolveParent(parent), niff::New<CNiffList>(type));
}

CNiffList* CNiffForm::NewPartsList() { return NewSetupList(NiffId("prts")); }
CNiffList* CNiffForm::NewInfoList() { return NewSetupList(NiffId("INFO")); }
CNiffList* CNiffForm::NewFontsList() { return NewSetupList(NiffId("fnts")); }
CNiffList* CNiffForm::NewGroupList(CNiffList* parent) { return NewList(parent, NiffId("grup")); }

CNiffList* CNiffForm::NewPage() {
  // Room in the index first, so that a failure after the list is attached cannot happen.
  if (!m_pData || !niff::ReserveOne(m_pages)) {
    m_bFailed = TRUE;
    return nullptr;
  }
  // m_pData was checked above because NewList would take a null parent as the current staff and
  // nest the page there.
  CNiffList* page = NewList(m_pData, NiffId("page"));
  // Attach has already set m_bFailed, and neither the index nor the cursors have been touched.
  if (!page) return nullptr;
  m_pages.push_back(PageEntry{page, {}});
  m_nCurPage = GetPageCount() - 1;
  m_nCurSystem = m_nCurStaff = -1;
  return page;
}

CNiffList* CNiffForm::NewSystem(int page) {
  if (page == -1) page = m_nCurPage;
  if (page < 0 || page >= GetPageCount()) {
    m_bFailed = TRUE;
    return nullptr;
  }
  // The reference stays valid to the end because m_pages itself does not grow here.
  PageEntry& entry = m_pages[static_cast<std::size_t>(page)];
  if (!niff::ReserveOne(entry.systems)) {
    m_bFailed = TRUE;
    return nullptr;
  }
  CNiffList* system = NewList(entry.pPage, NiffId("syst"));
  if (!system) return nullptr;
  entry.systems.push_back(SystemEntry{system, {}});
  // The cursors move only after the list is attached and indexed, so a failed call leaves them
  // where they were.
  m_nCurPage = page;
  m_nCurSystem = static_cast<int>(entry.systems.size()) - 1;
  m_nCurStaff = -1;
  return system;
}

CNiffList* CNiffForm::NewStaff(int system, int page) {
  if (page == -1) page = m_nCurPage;
  if (page < 0 || page >= GetPageCount()) {
    m_bFailed = TRUE;
    return nullptr;
  }
  PageEntry& pageEntry = m_pages[static_cast<std::size_t>(page)];
  // The current system number is applied to whichever page was chosen: with system 1 current, a
  // call for page 0 means system 1 of page 0.
  if (system == -1) system = m_nCurSystem;
  if (system < 0 || system >= static_cast<int>(pageEntry.systems.size())) {
    m_bFailed = TRUE;
    return nullptr;
  }
  SystemEntry& entry = pageEntry.systems[static_cast<std::size_t>(system)];
  if (!niff::ReserveOne(entry.staves)) {
    m_bFailed = TRUE;
    return nullptr;
  }
  CNiffList* staff = NewList(entry.pSystem, NiffId("staf"));
  if (!staff) return nullptr;
  entry.staves.push_back(staff);
  m_nCurPage = page;
  m_nCurSystem = system;
  m_nCurStaff = static_cast<int>(entry.staves.size()) - 1;
  return staff;
}

// An existing page without systems gives 0, which callers can tell from the -1 for a page that
// does not exist.
int CNiffForm::GetSystemCount(int page) const {
  if (page == -1) page = m_nCurPage;
  if (page < 0 || page >= GetPageCount()) return -1;
  return static_cast<int>(m_pages[static_cast<std::size_t>(page)].systems.size());
}

int CNiffForm::GetStaffCount(int system, int page) const {
  if (page == -1) page = m_nCurPage;
  if (page < 0 || page >= GetPageCount()) return -1;
  const PageEntry& pageEntry = m_pages[static_cast<std::size_t>(page)];
  if (system == -1) system = m_nCurSystem;
  if (system < 0 || system >= static_cast<int>(pageEntry.systems.size())) return -1;
  return static_cast<int>(pageEntry.systems[static_cast<std::size_t>(system)].staves.size());
}

// Each cursor is checked against the index because the SetCurrent methods store their argument
// without a range check.
CNiffList* CNiffForm::CurrentStaff() const {
  if (m_nCurPage < 0 || m_nCurPage >= GetPageCount()) return nullptr;
  const PageEntry& page = m_pages[static_cast<std::size_t>(m_nCurPage)];
  if (m_nCurSystem < 0 || m_nCurSystem >= static_cast<int>(page.systems.size())) return nullptr;
  const SystemEntry& system = page.systems[static_cast<std::size_t>(m_nCurSystem)];
  if (m_nCurStaff < 0 || m_nCurStaff >= static_cast<int>(system.staves.size())) return nullptr;
  return system.staves[static_cast<std::size_t>(m_nCurStaff)];
}

CNiffChunkLengthTable* CNiffForm::NewChunkLengthTable() { return Attach(m_pSetup, niff::New<CNiffChunkLengthTable>()); }
CNiffNiffInfo* CNiffForm::NewNiffInfo() { return Attach(m_pSetup, niff::New<CNiffNiffInfo>()); }
CNiffStringTable* CNiffForm::NewStringTable() { return Attach(m_pSetup, niff::New<CNiffStringTable>()); }
CNiffPart* CNiffForm::NewPart(CNiffList* parent) { return NewObject<CNiffPart>(parent); }
CNiffFontDescription* CNiffForm::NewFontDescription(CNiffList* parent) {
  return NewObject<CNiffFontDescription>(parent);
}
CNiffStaffGrouping* CNiffForm::NewStaffGrouping(CNiffList* parent) { return NewObject<CNiffStaffGrouping>(parent); }
CNiffInfoText* CNiffForm::NewInfoText(CNiffList* parent, DWORD id) {
  CNiffList* target = ResolveParent(parent);
  if (!target) {
    m_bFailed = TRUE;
    return nullptr;
  }
  return Attach(target, niff::New<CNiffInfoText>(id));
}

// On true the tag belongs to the chunk or to m_unattachedTags; on false NewTag still owns it and
// deletes it. Room is reserved before the tag is stored, so that keeping it does not need to
// allocate.
bool CNiffForm::TakeTag(CNiffChunk* chunk, CNiffTag* tag) {
  if (chunk->CarriesTags()) return chunk->AddTag(tag);
  // Asked all the same, so that a kind's own AddTag decides; the base does nothing.
  if (!niff::ReserveOne(m_unattachedTags)) return false;
  chunk->AddTag(tag);
  m_unattachedTags.emplace_back(tag);
  return true;
}
