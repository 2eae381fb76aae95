// CNiffForm: the root of a NIFF tree ("RIFX") and the factory of its chunks and tags.
//
// Each creation operation builds one object, attaches it and returns it. An operation that fails (no memory for
// the object, its place in a list or its index entry; a parent that does not exist) leaves the tree exactly as it
// was, sets the failure flag, which is never cleared, and returns null.
#pragma once

#include <memory>
#include <vector>

#include "niff/format/niff_alloc.h"
#include "niff/format/niff_chunk.h"
#include "platform/files/file.h"

class CNiffForm : public CNiffList {
 public:
  // A form of that type holding the empty lists "setp" and "data"; check m_bFailed right after.
  explicit CNiffForm(DWORD formType = kNiffFormOwn);

  // Writes the whole file to the sink (raw: also a form whose building failed).
  void Write(CNiffSink& sink) const override;
  // Writes the whole file through a buffer. A form whose building failed is not written at all: FALSE, no byte
  // reaches the file. File errors pass out as the file's CFileException.
  BOOL Write(CFile& file) const;

  // ---- lists of the setup and data sections ----
  CNiffList* GetSetupList() const { return m_pSetup; }
  CNiffList* GetDataList() const { return m_pData; }
  // A new LIST of that type added to parent; null on failure. For every creation that takes a parent, a null
  // parent means the current staff LIST, which must exist.
  CNiffList* NewList(CNiffList* parent, DWORD type);
  CNiffList* NewPartsList();
  CNiffList* NewInfoList();
  CNiffList* NewFontsList();
  // LIST "grup" in a system LIST.
  CNiffList* NewGroupList(CNiffList* parent);

  // ---- pages, systems, staves and the cursors ----
  // A new LIST "page" in "data"; it becomes the current page, with no current system or staff.
  CNiffList* NewPage();
  // A new LIST "syst" in the page (-1: the current one); it becomes current, with no current staff.
  CNiffList* NewSystem(int page = -1);
  // A new LIST "staf" in the system of the page (each -1: the current one); it becomes the current staff.
  CNiffList* NewStaff(int system = -1, int page = -1);
  void ResetCursors() { m_nCurPage = m_nCurSystem = m_nCurStaff = -1; }
  void SetCurrentPage(int n) {
    m_nCurPage = n;
    m_nCurSystem = m_nCurStaff = -1;
  }
  void SetCurrentSystem(int n) {
    m_nCurSystem = n;
    m_nCurStaff = -1;
  }
  void SetCurrentStaff(int n) { m_nCurStaff = n; }
  int GetPageCount() const { return static_cast<int>(m_pages.size()); }
  // -1 for the current page or system; -1 as the answer when that page or system does not exist.
  int GetSystemCount(int page = -1) const;
  int GetStaffCount(int system = -1, int page = -1) const;

  // ---- setup chunks ----
  CNiffChunkLengthTable* NewChunkLengthTable();
  CNiffNiffInfo* NewNiffInfo();
  CNiffStringTable* NewStringTable();
  CNiffPart* NewPart(CNiffList* parent);
  CNiffFontDescription* NewFontDescription(CNiffList* parent);
  CNiffStaffGrouping* NewStaffGrouping(CNiffList* parent);
  CNiffInfoText* NewArtist(CNiffList* parent) { return NewInfoText(parent, NiffId("IART")); }
  CNiffInfoText* NewRightsNotice(CNiffList* parent) { return NewInfoText(parent, NiffId("ICOP")); }
  CNiffInfoText* NewEngineer(CNiffList* parent) { return NewInfoText(parent, NiffId("IENG")); }
  CNiffInfoText* NewName(CNiffList* parent) { return NewInfoText(parent, NiffId("INAM")); }
  CNiffInfoText* NewSoftware(CNiffList* parent) { return NewInfoText(parent, NiffId("ISFT")); }

  // ---- headers and objects ----
  CNiffPageHeader* NewPageHeader(CNiffList* parent) { return NewObject<CNiffPageHeader>(parent); }
  CNiffSystemHeader* NewSystemHeader(CNiffList* parent) { return NewObject<CNiffSystemHeader>(parent); }
  CNiffStaffHeader* NewStaffHeader(CNiffList* parent) { return NewObject<CNiffStaffHeader>(parent); }
  CNiffTimeSlice* NewTimeSlice(CNiffList* parent = nullptr) { return NewObject<CNiffTimeSlice>(parent); }
  CNiffAccidental* NewAccidental(CNiffList* parent = nullptr) { return NewObject<CNiffAccidental>(parent); }
  CNiffAltEndingGraphic* NewAltEndingGraphic(CNiffList* parent = nullptr) {
    return NewObject<CNiffAltEndingGraphic>(parent);
  }
  CNiffArticulation* NewArticulation(CNiffList* parent = nullptr) { return NewObject<CNiffArticulation>(parent); }
  CNiffAugDot* NewAugmentationDot(CNiffList* parent = nullptr) { return NewObject<CNiffAugDot>(parent); }
  CNiffBarline* NewBarline(CNiffList* parent = nullptr) { return NewObject<CNiffBarline>(parent); }
  CNiffBeam* NewBeam(CNiffList* parent = nullptr) { return NewObject<CNiffBeam>(parent); }
  CNiffClef* NewClef(CNiffList* parent = nullptr) { return NewObject<CNiffClef>(parent); }
  CNiffDynamic* NewDynamic(CNiffList* parent = nullptr) { return NewObject<CNiffDynamic>(parent); }
  CNiffFingering* NewFingering(CNiffList* parent = nullptr) { return NewObject<CNiffFingering>(parent); }
  CNiffHairpin* NewHairpin(CNiffList* parent = nullptr) { return NewObject<CNiffHairpin>(parent); }
  CNiffKeySignature* NewKeySignature(CNiffList* parent = nullptr) { return NewObject<CNiffKeySignature>(parent); }
  CNiffLyric* NewLyric(CNiffList* parent = nullptr) { return NewObject<CNiffLyric>(parent); }
  CNiffNotehead* NewNotehead(CNiffList* parent = nullptr) { return NewObject<CNiffNotehead>(parent); }
  CNiffOttava* NewOttava(CNiffList* parent = nullptr) { return NewObject<CNiffOttava>(parent); }
  CNiffOrnament* NewOrnament(CNiffList* parent = nullptr) { return NewObject<CNiffOrnament>(parent); }
  CNiffParenthesis* NewParenthesis(CNiffList* parent = nullptr) { return NewObject<CNiffParenthesis>(parent); }
  CNiffPedal* NewPedal(CNiffList* parent = nullptr) { return NewObject<CNiffPedal>(parent); }
  CNiffRepeatSign* NewRepeatSign(CNiffList* parent = nullptr) { return NewObject<CNiffRepeatSign>(parent); }
  CNiffRest* NewRest(CNiffList* parent = nullptr) { return NewObject<CNiffRest>(parent); }
  CNiffSlur* NewSlur(CNiffList* parent = nullptr) { return NewObject<CNiffSlur>(parent); }
  CNiffStem* NewStem(CNiffList* parent = nullptr) { return NewObject<CNiffStem>(parent); }
  CNiffTempoMarking* NewTempoMarking(CNiffList* parent = nullptr) { return NewObject<CNiffTempoMarking>(parent); }
  CNiffText* NewText(CNiffList* parent = nullptr) { return NewObject<CNiffText>(parent); }
  CNiffTie* NewTie(CNiffList* parent = nullptr) { return NewObject<CNiffTie>(parent); }
  CNiffTimeSignature* NewTimeSignature(CNiffList* parent = nullptr) { return NewObject<CNiffTimeSignature>(parent); }
  CNiffTremolo* NewTremolo(CNiffList* parent = nullptr) { return NewObject<CNiffTremolo>(parent); }
  CNiffTuplet* NewTuplet(CNiffList* parent = nullptr) { return NewObject<CNiffTuplet>(parent); }

  // ---- tags: each is attached through the chunk's AddTag; the caller then fills its fields ----
  // A tag given to a chunk kind that carries no tags is not attached and changes no size; the form keeps it
  // until it is destroyed, so the caller can still fill it.
  CNiffTagAbsolutePlacement* TagAbsolutePlacement(CNiffChunk* c) { return NewTag<CNiffTagAbsolutePlacement>(c); }
  CNiffTagAltEnding* TagAltEnding(CNiffChunk* c) { return NewTag<CNiffTagAltEnding>(c); }
  CNiffTagAnchorOverride* TagAnchorOverride(CNiffChunk* c) { return NewTag<CNiffTagAnchorOverride>(c); }
  CNiffTagBezierIncoming* TagBezierIncoming(CNiffChunk* c) { return NewTag<CNiffTagBezierIncoming>(c); }
  CNiffTagBezierOutgoing* TagBezierOutgoing(CNiffChunk* c) { return NewTag<CNiffTagBezierOutgoing>(c); }
  CNiffTagFontId* TagFontId(CNiffChunk* c) { return NewTag<CNiffTagFontId>(c); }
  CNiffTagGraceNote* TagGraceNote(CNiffChunk* c) { return NewTag<CNiffTagGraceNote>(c); }
  CNiffTagHeight* TagHeight(CNiffChunk* c) { return NewTag<CNiffTagHeight>(c); }
  CNiffTagId* TagId(CNiffChunk* c) { return NewTag<CNiffTagId>(c); }
  CNiffTagInvisible* TagInvisible(CNiffChunk* c) { return NewTag<CNiffTagInvisible>(c); }
  CNiffTagLogicalPlacement* TagLogicalPlacement(CNiffChunk* c) { return NewTag<CNiffTagLogicalPlacement>(c); }
  CNiffTagMultiNodeEndOfSystem* TagMultiNodeEndOfSystem(CNiffChunk* c) {
    return NewTag<CNiffTagMultiNodeEndOfSystem>(c);
  }
  CNiffTagMultiNodeStartOfSystem* TagMultiNodeStartOfSystem(CNiffChunk* c) {
    return NewTag<CNiffTagMultiNodeStartOfSystem>(c);
  }
  CNiffTagNumberOfFlags* TagNumberOfFlags(CNiffChunk* c) { return NewTag<CNiffTagNumberOfFlags>(c); }
  CNiffTagNumberOfNodes* TagNumberOfNodes(CNiffChunk* c) { return NewTag<CNiffTagNumberOfNodes>(c); }
  CNiffTagPartId* TagPartId(CNiffChunk* c) { return NewTag<CNiffTagPartId>(c); }
  CNiffTagRefPointOverride* TagRefPointOverride(CNiffChunk* c) { return NewTag<CNiffTagRefPointOverride>(c); }
  CNiffTagRestNumeral* TagRestNumeral(CNiffChunk* c) { return NewTag<CNiffTagRestNumeral>(c); }
  CNiffTagGraceStem* TagGraceStem(CNiffChunk* c) { return NewTag<CNiffTagGraceStem>(c); }
  CNiffTagSmallSize* TagSmallSize(CNiffChunk* c) { return NewTag<CNiffTagSmallSize>(c); }
  CNiffTagStaffName* TagStaffName(CNiffChunk* c) { return NewTag<CNiffTagStaffName>(c); }
  CNiffTagTieDirection* TagTieDirection(CNiffChunk* c) { return NewTag<CNiffTagTieDirection>(c); }
  CNiffTagTupletDescription* TagTupletDescription(CNiffChunk* c) { return NewTag<CNiffTagTupletDescription>(c); }
  CNiffTagVoiceId* TagVoiceId(CNiffChunk* c) { return NewTag<CNiffTagVoiceId>(c); }
  CNiffTagWidth* TagWidth(CNiffChunk* c) { return NewTag<CNiffTagWidth>(c); }
  CNiffTagScorePartCount* TagScorePartCount(CNiffChunk* c) { return NewTag<CNiffTagScorePartCount>(c); }
  CNiffTagScorePartHeader* TagScorePartHeader(CNiffChunk* c) { return NewTag<CNiffTagScorePartHeader>(c); }

  // Set by the first failed creation and never cleared.
  BOOL m_bFailed = FALSE;
  // Indices counted from 0, -1 for none.
  int m_nCurPage = -1;
  int m_nCurSystem = -1;
  int m_nCurStaff = -1;

 private:
  struct SystemEntry {
    CNiffList* pSystem;
    std::vector<CNiffList*> staves;
  };
  struct PageEntry {
    CNiffList* pPage;
    std::vector<SystemEntry> systems;
  };

  // The staff LIST the cursors stand on, or null.
  CNiffList* CurrentStaff() const;
  // parent, or the current staff for null; null when there is none.
  CNiffList* ResolveParent(CNiffList* parent) const { return parent ? parent : CurrentStaff(); }
  // Attaches a new chunk to the parent; frees it and records the failure when that cannot be done.
  template <typename T>
  T* Attach(CNiffList* parent, T* chunk) {
    if (!chunk || !parent || !parent->AddChild(chunk)) {
      delete chunk;
      m_bFailed = TRUE;
      return nullptr;
    }
    return chunk;
  }
  template <typename T>
  T* NewObject(CNiffList* parent) {
    CNiffList* target = ResolveParent(parent);
    if (!target) {
      m_bFailed = TRUE;
      return nullptr;
    }
    return Attach(target, niff::New<T>());
  }
  template <typename T>
  T* NewTag(CNiffChunk* chunk) {
    T* tag = chunk ? niff::New<T>() : nullptr;
    if (tag && TakeTag(chunk, tag)) return tag;
    delete tag;
    m_bFailed = TRUE;
    return nullptr;
  }
  // Attaches the tag, or keeps it when the kind carries no tags; false when neither can be done.
  bool TakeTag(CNiffChunk* chunk, CNiffTag* tag);
  CNiffInfoText* NewInfoText(CNiffList* parent, DWORD id);
  CNiffList* NewSetupList(DWORD type) { return Attach(m_pSetup, niff::New<CNiffList>(type)); }

  CNiffList* m_pSetup = nullptr;
  CNiffList* m_pData = nullptr;
  std::vector<PageEntry> m_pages;
  // Tags given to chunk kinds that carry none.
  std::vector<std::unique_ptr<CNiffTag>> m_unattachedTags;
};
