// The in-memory NIFF tree: chunks, lists, the form, and the tags attached to object chunks.
//
// Every object keeps its data size current from the moment it is created, and every change of a size is passed
// up to all enclosing lists at once, so the tree is written in one sequential pass with no size computed or
// patched at write time. Ownership: a list owns its children, an object chunk its tags; deleting the form deletes
// everything. The factory that builds and attaches the objects is CNiffForm (niff_form.h).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "niff/format/niff_format.h"
#include "niff/format/niff_sink.h"
#include "platform/types.h"

class CNiffList;
class CNiffTag;

// The shared do-nothing member: the AddTag of every chunk kind that carries no tags.
inline void NoOpMember(const void* /*argument*/) {}

// ---------------------------------------------------------------------------------------------------------------
// CNiffChunk
// ---------------------------------------------------------------------------------------------------------------
class CNiffChunk {
 public:
  CNiffChunk(DWORD id, LONG size) : m_nId(id), m_nSize(size) {}
  virtual ~CNiffChunk() = default;
  CNiffChunk(const CNiffChunk&) = delete;
  CNiffChunk& operator=(const CNiffChunk&) = delete;

  // Writes the chunk with its header and pad byte. The base writes the 8-byte header; every derived Write begins
  // with it and ends with WritePad.
  virtual void Write(CNiffSink& sink) const;
  // Attaches a tag and takes it over; TRUE when taken. Kinds that carry no tags keep the base, which does
  // nothing (the tag is not attached and no size changes).
  virtual BOOL AddTag(CNiffTag* tag);
  // Whether AddTag attaches tags to this kind.
  virtual bool CarriesTags() const { return false; }

  DWORD GetId() const { return m_nId; }
  // Data size in bytes, without the pad byte.
  LONG GetSize() const { return m_nSize; }
  CNiffList* GetParent() const { return m_pParent; }
  // Bytes in the enclosing list: 8 + size + 1 when the size is odd.
  LONG GetTotalSize() const { return NiffChunkTotal(m_nSize); }
  // Change the size of this chunk and of every ancestor up to the form.
  void AddSize(LONG n);
  void SubSize(LONG n) { AddSize(-n); }
  // One zero byte when the size is odd.
  void WritePad(CNiffSink& sink) const;

 protected:
  DWORD m_nId;
  LONG m_nSize;
  CNiffList* m_pParent = nullptr;

  friend class CNiffList;
};

// ---------------------------------------------------------------------------------------------------------------
// CNiffList
// ---------------------------------------------------------------------------------------------------------------
class CNiffList : public CNiffChunk {
 public:
  explicit CNiffList(DWORD type, DWORD id = kNiffListId) : CNiffChunk(id, kNiffListTypeSize), m_nType(type) {}

  void Write(CNiffSink& sink) const override;
  // Appends the chunk as the last child and takes it over; grows this list and its ancestors by the chunk's
  // total. FALSE (nothing changed, the chunk still the caller's) when no room for it can be allocated.
  BOOL AddChild(CNiffChunk* chunk);

  DWORD GetType() const { return m_nType; }
  int GetChildCount() const { return static_cast<int>(m_children.size()); }
  CNiffChunk* GetChild(int i) const { return m_children[static_cast<std::size_t>(i)].get(); }

 protected:
  DWORD m_nType;
  std::vector<std::unique_ptr<CNiffChunk>> m_children;
};

// ---------------------------------------------------------------------------------------------------------------
// CNiffChunkLengthTable: "clt ", the 39 entries of g_aNiffChunkLengths
// ---------------------------------------------------------------------------------------------------------------
class CNiffChunkLengthTable : public CNiffChunk {
 public:
  CNiffChunkLengthTable() : CNiffChunk(NiffId("clt "), niff_size::kChunkLengthTable) {}
  void Write(CNiffSink& sink) const override;
};

// ---------------------------------------------------------------------------------------------------------------
// CNiffStringTable: "stbl", every distinct string once with its zero byte, in the order of first use
// ---------------------------------------------------------------------------------------------------------------
class CNiffStringTable : public CNiffChunk {
 public:
  CNiffStringTable() : CNiffChunk(NiffId("stbl"), 0) {}
  void Write(CNiffSink& sink) const override;

  // Offset of the text in the table, adding it when it is new. -1 (table unchanged) when it cannot be stored:
  // no memory, or the offset it would get no longer fits a positive 16-bit value.
  SHORT AddString(const char* text);
  // Offset of an equal string (same bytes, same length), or -1.
  SHORT FindString(const char* text) const;
  int GetStringCount() const { return static_cast<int>(m_strings.size()); }

  // Highest offset a string can be given: offsets are written as signed 16-bit values.
  static constexpr DWORD kMaxOffset = 32767;

 private:
  std::vector<std::string> m_strings;
  // Offset the next new string receives; equal to the data size.
  DWORD m_nTotal = 0;
  // Whether the parents currently count a pad byte for this chunk.
  bool m_bPadCounted = false;
};

// ---------------------------------------------------------------------------------------------------------------
// CNiffInfoText: "IART", "ICOP", "IENG", "INAM", "ISFT": a text and its zero byte
// ---------------------------------------------------------------------------------------------------------------
class CNiffInfoText : public CNiffChunk {
 public:
  explicit CNiffInfoText(DWORD id) : CNiffChunk(id, 0) {}
  void Write(CNiffSink& sink) const override;
  // Gives the chunk its text; the size becomes the text length + 1 and the parents count the pad byte of an odd
  // size. Setting a second text replaces the first and its sizes.
  void SetText(const char* text);
  const std::string& GetText() const { return m_strText; }

 private:
  std::string m_strText;
};

// ---------------------------------------------------------------------------------------------------------------
// CNiffTag: id byte, size byte, data in file byte order
// ---------------------------------------------------------------------------------------------------------------
class CNiffTag {
 public:
  CNiffTag(BYTE id, BYTE size) : m_nId(id), m_nSize(size) {}
  virtual ~CNiffTag() = default;
  CNiffTag(const CNiffTag&) = delete;
  CNiffTag& operator=(const CNiffTag&) = delete;

  // Id byte, size byte, the data, and the pad byte of an odd size.
  virtual void Write(CNiffSink& sink) const;
  // 2 + size + 1 when the size is odd; always even.
  int GetTotalSize() const { return NiffTagTotal(m_nSize); }
  void WritePad(CNiffSink& sink) const;

  BYTE GetId() const { return m_nId; }
  BYTE GetSize() const { return m_nSize; }
  const BYTE* GetData() const { return m_aData; }

 protected:
  void SetByteAt(int offset, int v) { m_aData[offset] = static_cast<BYTE>(v & 0xff); }
  void SetShortAt(int offset, int v) { PutBE16(m_aData + offset, v); }
  void SetRationalAt(int offset, int num, int den) {
    SetShortAt(offset, num);
    SetShortAt(offset + 2, den);
  }
  void SetFourCCAt(int offset, DWORD id) { PutBE32(m_aData + offset, id); }

  BYTE m_nId;
  BYTE m_nSize;
  BYTE m_aData[kNiffMaxTagData] = {};
};

// ---------------------------------------------------------------------------------------------------------------
// CNiffObjectChunk: a chunk of an object kind: fixed data, then tags in the order attached
// ---------------------------------------------------------------------------------------------------------------
class CNiffObjectChunk : public CNiffChunk {
 public:
  // Largest fixed part of an object kind ("nnfo").
  static constexpr int kMaxFixed = niff_size::kNiffInfo;

  CNiffObjectChunk(DWORD id, int fixedSize) : CNiffChunk(id, fixedSize), m_nFixed(fixedSize) {}

  void Write(CNiffSink& sink) const override;
  // Appends the tag and grows this chunk and its ancestors by the tag's total; a tag may be attached at any time
  // before the form is written. FALSE (nothing changed) when no room can be allocated.
  BOOL AddTag(CNiffTag* tag) override;
  bool CarriesTags() const override { return true; }

  int GetFixedSize() const { return m_nFixed; }
  const BYTE* GetFixedData() const { return m_aFixed; }
  int GetTagCount() const { return static_cast<int>(m_tags.size()); }
  const CNiffTag* GetTag(int i) const { return m_tags[static_cast<std::size_t>(i)].get(); }

 protected:
  // Field setters: store in file byte order and change no size.
  void SetByteAt(int offset, int v) { m_aFixed[offset] = static_cast<BYTE>(v & 0xff); }
  void SetShortAt(int offset, int v) { PutBE16(m_aFixed + offset, v); }
  void SetRationalAt(int offset, int num, int den) {
    SetShortAt(offset, num);
    SetShortAt(offset + 2, den);
  }

  int m_nFixed;
  BYTE m_aFixed[kMaxFixed] = {};
  std::vector<std::unique_ptr<CNiffTag>> m_tags;
};

// A chunk kind by id: its fixed size comes from the chunk length table, so the two cannot disagree.
template <DWORD Id>
class CNiffObjectKind : public CNiffObjectChunk {
 public:
  static constexpr DWORD kId = Id;
  static constexpr int kFixedSize = static_cast<int>(NiffFixedSize(Id));
  static_assert(kFixedSize >= 0 && kFixedSize <= kMaxFixed);
  CNiffObjectKind() : CNiffObjectChunk(Id, kFixedSize) {}
};

// ---- setup chunks ----------------------------------------------------------------------------------------------

// "nnfo": file information.
class CNiffNiffInfo : public CNiffObjectKind<NiffId("nnfo")> {
 public:
  // At most 8 characters, padded with zero bytes.
  void SetVersion(const char* text);
  void SetProgramType(int v) { SetByteAt(8, v); }
  void SetStandardUnits(int v) { SetByteAt(9, v); }
  void SetAbsoluteUnits(int v) { SetShortAt(10, v); }
  // -1: no MIDI data.
  void SetMidiClocksPerQuarter(int v) { SetShortAt(12, v); }
};
static_assert(CNiffNiffInfo::kFixedSize == 14);

// "part": one instrument.
class CNiffPart : public CNiffObjectKind<NiffId("part")> {
 public:
  void SetPartId(int v) { SetShortAt(0, v); }
  void SetName(int strOffset) { SetShortAt(2, strOffset); }
  void SetAbbreviation(int strOffset) { SetShortAt(4, strOffset); }
  void SetStaffCount(int v) { SetByteAt(6, v); }
  void SetMidiChannel(int v) { SetByteAt(7, v); }
  void SetMidiCable(int v) { SetByteAt(8, v); }
  void SetTransposition(int v) { SetByteAt(9, v); }
};
static_assert(CNiffPart::kFixedSize == 10);

// "fntd": one text style.
class CNiffFontDescription : public CNiffObjectKind<NiffId("fntd")> {
 public:
  void SetFontName(int strOffset) { SetShortAt(0, strOffset); }
  void SetFontSize(int v) { SetShortAt(2, v); }
  void SetSpaceWidth(int v) { SetShortAt(4, v); }
  void SetWhere(int v) { SetShortAt(6, v); }
  // Bits: 1 bold, 2 italic, 4 underline.
  void SetStyle(int v) { SetByteAt(8, v); }
};
static_assert(CNiffFontDescription::kFixedSize == 9);

// "stfg": a bracket or brace over staves of a system.
class CNiffStaffGrouping : public CNiffObjectKind<NiffId("stfg")> {
 public:
  // 3 bracket, 2 brace.
  void SetGroupingType(int v) { SetByteAt(0, v); }
  // Staff positions within the system, counted from 0.
  void SetFirstStaff(int v) { SetShortAt(1, v); }
  void SetLastStaff(int v) { SetShortAt(3, v); }
};
static_assert(CNiffStaffGrouping::kFixedSize == 5);

// ---- headers and time-slices -------------------------------------------------------------------------------------

class CNiffPageHeader : public CNiffObjectKind<NiffId("pghd")> {};
class CNiffSystemHeader : public CNiffObjectKind<NiffId("syhd")> {};
class CNiffStaffHeader : public CNiffObjectKind<NiffId("sthd")> {};
static_assert(CNiffPageHeader::kFixedSize == 0 && CNiffSystemHeader::kFixedSize == 0 &&
              CNiffStaffHeader::kFixedSize == 0);

// "tmsl": a measure start (type 1) or an event (type 2) at a start time.
class CNiffTimeSlice : public CNiffObjectKind<NiffId("tmsl")> {
 public:
  void SetType(int v) { SetByteAt(0, v); }
  void SetStartTime(int num, int den) { SetRationalAt(1, num, den); }
};
static_assert(CNiffTimeSlice::kFixedSize == 5);

// ---- notation objects --------------------------------------------------------------------------------------------

class CNiffAccidental : public CNiffObjectKind<NiffId("acdl")> {
 public:
  void SetShape(int v) { SetByteAt(0, v); }
};
static_assert(CNiffAccidental::kFixedSize == 1);

class CNiffAltEndingGraphic : public CNiffObjectKind<NiffId("altg")> {
 public:
  void SetBracketShape(int v) { SetByteAt(0, v); }
  // -1: none.
  void SetText(int strOffset) { SetShortAt(1, strOffset); }
};
static_assert(CNiffAltEndingGraphic::kFixedSize == 3);

class CNiffArticulation : public CNiffObjectKind<NiffId("artc")> {
 public:
  void SetShape(int v) { SetShortAt(0, v); }
};
static_assert(CNiffArticulation::kFixedSize == 2);

class CNiffAugDot : public CNiffObjectKind<NiffId("augd")> {};
static_assert(CNiffAugDot::kFixedSize == 0);

class CNiffBarline : public CNiffObjectKind<NiffId("barl")> {
 public:
  void SetType(int v) { SetByteAt(0, v); }
  void SetExtendsTo(int v) { SetByteAt(1, v); }
  void SetStaffCount(int v) { SetShortAt(2, v); }
};
static_assert(CNiffBarline::kFixedSize == 4);

class CNiffBeam : public CNiffObjectKind<NiffId("beam")> {
 public:
  void SetPartsLeft(int v) { SetByteAt(0, v); }
  void SetPartsRight(int v) { SetByteAt(1, v); }
};
static_assert(CNiffBeam::kFixedSize == 2);

class CNiffClef : public CNiffObjectKind<NiffId("clef")> {
 public:
  void SetShape(int v) { SetByteAt(0, v); }
  void SetStaffStep(int v) { SetByteAt(1, v); }
  void SetOctave(int v) { SetByteAt(2, v); }
};
static_assert(CNiffClef::kFixedSize == 3);

class CNiffDynamic : public CNiffObjectKind<NiffId("dynm")> {
 public:
  void SetCode(int v) { SetByteAt(0, v); }
};
static_assert(CNiffDynamic::kFixedSize == 1);

class CNiffFingering : public CNiffObjectKind<NiffId("fing")> {
 public:
  void SetShape(int v) { SetByteAt(0, v); }
};
static_assert(CNiffFingering::kFixedSize == 1);

class CNiffHairpin : public CNiffObjectKind<NiffId("hrpn")> {
 public:
  void SetShape(int v) { SetByteAt(0, v); }
};
static_assert(CNiffHairpin::kFixedSize == 1);

class CNiffKeySignature : public CNiffObjectKind<NiffId("keys")> {
 public:
  void SetStandardCode(int v) { SetByteAt(0, v); }
};
static_assert(CNiffKeySignature::kFixedSize == 1);

class CNiffLyric : public CNiffObjectKind<NiffId("lyrc")> {
 public:
  // -1: none.
  void SetText(int strOffset) { SetShortAt(0, strOffset); }
  void SetVerse(int v) { SetByteAt(2, v); }
};
static_assert(CNiffLyric::kFixedSize == 3);

class CNiffNotehead : public CNiffObjectKind<NiffId("note")> {
 public:
  void SetShape(int v) { SetByteAt(0, v); }
  void SetStaffStep(int v) { SetByteAt(1, v); }
  void SetDuration(int num, int den) { SetRationalAt(2, num, den); }
};
static_assert(CNiffNotehead::kFixedSize == 6);

class CNiffOttava : public CNiffObjectKind<NiffId("octv")> {
 public:
  void SetOctaveCount(int v) { SetByteAt(0, v); }
  void SetAboveBelow(int v) { SetByteAt(1, v); }
  void SetType(int v) { SetByteAt(2, v); }
  // -1: none.
  void SetText(int strOffset) { SetShortAt(3, strOffset); }
};
static_assert(CNiffOttava::kFixedSize == 5);

class CNiffOrnament : public CNiffObjectKind<NiffId("ornm")> {
 public:
  void SetShape(int v) { SetShortAt(0, v); }
};
static_assert(CNiffOrnament::kFixedSize == 2);

class CNiffParenthesis : public CNiffObjectKind<NiffId("pren")> {
 public:
  void SetShape(int v) { SetByteAt(0, v); }
};
static_assert(CNiffParenthesis::kFixedSize == 1);

class CNiffPedal : public CNiffObjectKind<NiffId("pdlp")> {
 public:
  void SetShape(int v) { SetByteAt(0, v); }
};
static_assert(CNiffPedal::kFixedSize == 1);

class CNiffRepeatSign : public CNiffObjectKind<NiffId("rept")> {
 public:
  void SetCode(int v) { SetShortAt(0, v); }
  void SetSecondCode(int v) { SetByteAt(2, v); }
};
static_assert(CNiffRepeatSign::kFixedSize == 3);

class CNiffRest : public CNiffObjectKind<NiffId("rest")> {
 public:
  void SetShape(int v) { SetByteAt(0, v); }
  void SetStaffStep(int v) { SetByteAt(1, v); }
  void SetDuration(int num, int den) { SetRationalAt(2, num, den); }
};
static_assert(CNiffRest::kFixedSize == 6);

class CNiffSlur : public CNiffObjectKind<NiffId("slur")> {};
class CNiffStem : public CNiffObjectKind<NiffId("stem")> {};
static_assert(CNiffSlur::kFixedSize == 0 && CNiffStem::kFixedSize == 0);

class CNiffTempoMarking : public CNiffObjectKind<NiffId("tmpo")> {
 public:
  // -1: none.
  void SetText(int strOffset) { SetShortAt(0, strOffset); }
  void SetBeatUnit(int num, int den) { SetRationalAt(2, num, den); }
  void SetBeatsPerMinute(int v) { SetShortAt(6, v); }
};
static_assert(CNiffTempoMarking::kFixedSize == 8);

class CNiffText : public CNiffObjectKind<NiffId("text")> {
 public:
  void SetText(int strOffset) { SetShortAt(0, strOffset); }
};
static_assert(CNiffText::kFixedSize == 2);

class CNiffTie : public CNiffObjectKind<NiffId("tie ")> {};
static_assert(CNiffTie::kFixedSize == 0);

class CNiffTimeSignature : public CNiffObjectKind<NiffId("time")> {
 public:
  // Top number, or a negative symbol code (-1 common time, -2 cut time).
  void SetTop(int v) { SetByteAt(0, v); }
  // Bottom number; -1 with a symbol code.
  void SetBottom(int v) { SetByteAt(1, v); }
};
static_assert(CNiffTimeSignature::kFixedSize == 2);

class CNiffTremolo : public CNiffObjectKind<NiffId("tmlo")> {
 public:
  void SetStrokeCount(int v) { SetByteAt(0, v); }
  void SetSecondValue(int v) { SetByteAt(1, v); }
};
static_assert(CNiffTremolo::kFixedSize == 2);

class CNiffTuplet : public CNiffObjectKind<NiffId("tupl")> {};
static_assert(CNiffTuplet::kFixedSize == 0);

// ---- tags --------------------------------------------------------------------------------------------------------

// A tag kind by id: its size comes from the tag catalogue.
template <BYTE Id>
class CNiffTagKind : public CNiffTag {
 public:
  static constexpr BYTE kId = Id;
  static constexpr int kDataSize = NiffTagDataSize(Id);
  static_assert(kDataSize >= 0 && kDataSize <= kNiffMaxTagData);
  CNiffTagKind() : CNiffTag(Id, static_cast<BYTE>(kDataSize)) {}
};

// A horizontal and a vertical SHORT (placements and Bezier control points, absolute units).
template <BYTE Id>
class CNiffTagPoint : public CNiffTagKind<Id> {
 public:
  void SetHorizontal(int v) { this->SetShortAt(0, v); }
  void SetVertical(int v) { this->SetShortAt(2, v); }
};

// One SHORT value.
template <BYTE Id>
class CNiffTagShort : public CNiffTagKind<Id> {
 public:
  void SetValue(int v) { this->SetShortAt(0, v); }
};

// One BYTE value.
template <BYTE Id>
class CNiffTagByte : public CNiffTagKind<Id> {
 public:
  void SetValue(int v) { this->SetByteAt(0, v); }
};

using CNiffTagAbsolutePlacement = CNiffTagPoint<kNiffTagAbsolutePlacement>;
using CNiffTagBezierIncoming = CNiffTagPoint<kNiffTagBezierIncoming>;
using CNiffTagBezierOutgoing = CNiffTagPoint<kNiffTagBezierOutgoing>;
// Ending number on a measure-start time-slice.
using CNiffTagAltEnding = CNiffTagByte<kNiffTagAltEnding>;
// Count of flags on a stem.
using CNiffTagNumberOfFlags = CNiffTagByte<kNiffTagNumberOfFlags>;
// 1 curve above, 2 below.
using CNiffTagTieDirection = CNiffTagByte<kNiffTagTieDirection>;
// Style number: the position of its "fntd" in LIST "fnts".
using CNiffTagFontId = CNiffTagShort<kNiffTagFontId>;
using CNiffTagHeight = CNiffTagShort<kNiffTagHeight>;
// Ties together the chunks of one object spread over several chunks; on a staff header, the staff's id.
using CNiffTagId = CNiffTagShort<kNiffTagId>;
using CNiffTagNumberOfNodes = CNiffTagShort<kNiffTagNumberOfNodes>;
using CNiffTagPartId = CNiffTagShort<kNiffTagPartId>;
// Measures of a multi-measure rest.
using CNiffTagRestNumeral = CNiffTagShort<kNiffTagRestNumeral>;
using CNiffTagVoiceId = CNiffTagShort<kNiffTagVoiceId>;
using CNiffTagWidth = CNiffTagShort<kNiffTagWidth>;
using CNiffTagScorePartCount = CNiffTagShort<kNiffTagScorePartCount>;
// Tags without data.
using CNiffTagInvisible = CNiffTagKind<kNiffTagInvisible>;
using CNiffTagMultiNodeEndOfSystem = CNiffTagKind<kNiffTagMultiNodeEndOfSystem>;
using CNiffTagMultiNodeStartOfSystem = CNiffTagKind<kNiffTagMultiNodeStartOfSystem>;
using CNiffTagGraceStem = CNiffTagKind<kNiffTagGraceStem>;
using CNiffTagSmallSize = CNiffTagKind<kNiffTagSmallSize>;
using CNiffTagStaffName = CNiffTagKind<kNiffTagStaffName>;

// The chunk kind a placement refers to.
class CNiffTagAnchorOverride : public CNiffTagKind<kNiffTagAnchorOverride> {
 public:
  void SetAnchor(DWORD chunkId) { SetFourCCAt(0, chunkId); }
};

class CNiffTagGraceNote : public CNiffTagKind<kNiffTagGraceNote> {
 public:
  void SetDuration(int num, int den) { SetRationalAt(0, num, den); }
};

class CNiffTagLogicalPlacement : public CNiffTagKind<kNiffTagLogicalPlacement> {
 public:
  void SetHorizontal(int v) { SetByteAt(0, v); }
  void SetVertical(int v) { SetByteAt(1, v); }
  void SetProximity(int v) { SetByteAt(2, v); }
};

class CNiffTagRefPointOverride : public CNiffTagKind<kNiffTagRefPointOverride> {
 public:
  void SetAnchorHorizontal(int v) { SetByteAt(0, v); }
  void SetDependentHorizontal(int v) { SetByteAt(1, v); }
  void SetAnchorVertical(int v) { SetByteAt(2, v); }
  void SetDependentVertical(int v) { SetByteAt(3, v); }
};

class CNiffTagTupletDescription : public CNiffTagKind<kNiffTagTupletDescription> {
 public:
  // The tuplet's two ratios, numerator then denominator each.
  void SetFirstRatio(int num, int den) { SetRationalAt(0, num, den); }
  void SetSecondRatio(int num, int den) { SetRationalAt(4, num, den); }
  void SetByte8(int v) { SetByteAt(8, v); }
  void SetByte9(int v) { SetByteAt(9, v); }
};

class CNiffTagScorePartHeader : public CNiffTagKind<kNiffTagScorePartHeader> {
 public:
  // Index of the score part, counted from 0.
  void SetIndex(int v) { SetShortAt(0, v); }
  // -1: no title.
  void SetTitle(int strOffset) { SetShortAt(2, strOffset); }
};

static_assert(CNiffTagAbsolutePlacement::kDataSize == 4 && CNiffTagAltEnding::kDataSize == 1 &&
              CNiffTagAnchorOverride::kDataSize == 4 && CNiffTagBezierIncoming::kDataSize == 4 &&
              CNiffTagBezierOutgoing::kDataSize == 4 && CNiffTagFontId::kDataSize == 2 &&
              CNiffTagGraceNote::kDataSize == 4 && CNiffTagHeight::kDataSize == 2 && CNiffTagId::kDataSize == 2 &&
              CNiffTagInvisible::kDataSize == 0 && CNiffTagLogicalPlacement::kDataSize == 3 &&
              CNiffTagMultiNodeEndOfSystem::kDataSize == 0 && CNiffTagMultiNodeStartOfSystem::kDataSize == 0 &&
              CNiffTagNumberOfFlags::kDataSize == 1 && CNiffTagNumberOfNodes::kDataSize == 2 &&
              CNiffTagPartId::kDataSize == 2 && CNiffTagRefPointOverride::kDataSize == 4 &&
              CNiffTagRestNumeral::kDataSize == 2 && CNiffTagGraceStem::kDataSize == 0 &&
              CNiffTagSmallSize::kDataSize == 0 && CNiffTagStaffName::kDataSize == 0 &&
              CNiffTagTieDirection::kDataSize == 1 && CNiffTagTupletDescription::kDataSize == 10 &&
              CNiffTagVoiceId::kDataSize == 2 && CNiffTagWidth::kDataSize == 2 &&
              CNiffTagScorePartCount::kDataSize == 2 && CNiffTagScorePartHeader::kDataSize == 4);
