// Typed handles on one stave record: attached (a cursor row of a score object and an offset) or detached (a
// private copy, for the clipboard and for records being built). Stored buffers (clipboard data) are read only
// within the length given.
#pragma once

#include "score/score_object.h"

class CDC;

class CSymbolRef {
 public:
  CSymbolRef() = default;
  CSymbolRef(CKVXScore* score, int row, int offset) { Attach(score, row, offset); }
  // Names the same record; a detached copy is shared but never owned by the new handle.
  CSymbolRef(const CSymbolRef& other);
  CSymbolRef& operator=(const CSymbolRef&) = delete;
  virtual ~CSymbolRef();

  virtual const char* GetCode() const { return nullptr; }
  virtual int GetSize() const { return 0; }
  virtual CSymbolRef* CreateEmpty() const { return new CSymbolRef(); }
  virtual int CopyFrom(const CSymbolRef& source, const BYTE* stored, int storedLength);
  virtual int Store(BYTE* buffer, int bufferLength) const;
  virtual int GetStoreSize(const BYTE* stored, int storedLength) const;

  int Attach(CKVXScore* score, int row, int offset);
  int CreateDetached(const char* tag, int size);
  int Remove();
  BYTE* GetRecord() const;
  BYTE* GetTyped(const char* tag, int size) const;
  static void InitRecord(BYTE* record, const char* tag, int size);
  int Insert(const RECT& page, const char* tag, int size);
  int Delete(int size);
  int SetRect(const CShortRect& r, int halfWidth);
  int GetRect(CShortRect* out) const;
  int SetHidden(int mode);
  int Next();
  int FindNext(const char* tag);
  int HitTest(int x, int y, const char* tag);
  int FindChordColumn();
  int FindGroupStart(const char* tag);
  BYTE* GetStaveStream() const;
  int PageToStave(POINT* p) const;
  int StaveToPage(POINT* p) const;
  int PageToStave(RECT* r) const;
  int StaveToPage(RECT* r) const;

  int m_nSaved = -1;
  CKVXScore* m_pScore = nullptr;
  int m_nRow = -1;
  int m_nOffset = -1;
  BYTE* m_pCopy = nullptr;
  DWORD m_dwFlags = 0;

 protected:
  void FreeCopy();
  // Sets the pool string whose id the attached record of the tag holds at idOffset: replaced when the id names
  // an entry, else added; a null text deletes it. Returns the new id (0 for none or on failure).
  int SetPoolString(const char* tag, int size, int idOffset, const char* text);
};

class CTempoMarkRef : public CSymbolRef {
 public:
  using CSymbolRef::CSymbolRef;
  const char* GetCode() const override { return "temk"; }
  int GetSize() const override { return 20; }
  CSymbolRef* CreateEmpty() const override { return new CTempoMarkRef(); }
  int CopyFrom(const CSymbolRef& source, const BYTE* stored, int storedLength) override;

  static LONG GetBeatDuration(int codeWord);
  static LONG TempoToQuarterTempo(int bpm, int codeWord);
  static void GetBeatFraction(int codeWord, int* numerator, int* denominator);
  LONG GetQuarterTempo() const;
  LONG SetTempo(int quarterTempo, int codeWord);
  int Insert(const RECT& page, int codeWord, int bpm);
  int CreateDetached() { return CSymbolRef::CreateDetached("temk", 20); }
  // The metronome mark: note glyph, flag and dots of the beat unit in the music font at the box's left and
  // bottom (the box height is one stave), then " = bpm". False when the record has no beat unit or bpm, or a
  // drawing call fails.
  BOOL Draw(CDC* dc, const RECT& box, COLORREF color, int bkMode) const;
};

class CTextRef : public CSymbolRef {
 public:
  using CSymbolRef::CSymbolRef;
  const char* GetCode() const override { return "text"; }
  int GetSize() const override { return 20; }
  CSymbolRef* CreateEmpty() const override { return new CTextRef(); }
  int CopyFrom(const CSymbolRef& source, const BYTE* stored, int storedLength) override;
  int Store(BYTE* buffer, int bufferLength) const override;
  int GetStoreSize(const BYTE* stored, int storedLength) const override;

  int SetText(const char* text);
  const char* GetText() const;
  int SetStyle(int style);
  int GetStyle(BOOL bCheck) const;
  const TEXTSTYLE* GetStyleRecord() const;
};

class CChordColumnRef : public CSymbolRef {
 public:
  using CSymbolRef::CSymbolRef;
  const char* GetCode() const override { return "vrte"; }
  int GetSize() const override { return 24; }
  CSymbolRef* CreateEmpty() const override { return new CChordColumnRef(); }
  int CopyFrom(const CSymbolRef&, const BYTE*, int) override { return 24; }
  int Store(BYTE* buffer, int bufferLength) const override;
  int GetStoreSize(const BYTE* stored, int storedLength) const override;

  int SetLyric(const char* text);
  const char* GetLyric() const;
  BYTE* GetLyricEntry() const;
  int GetLyricStyle() const;
  int SetLyricStyle(int style);
  const TEXTSTYLE* GetLyricStyleRecord() const;
  BYTE* FirstStem();
  BYTE* NextStem();
  int GetBounds(CShortRect* out) const;
  int SetHidden(int mode);

  int m_nStem = -1;
  int m_nStemsLeft = 0;
};

class CStemRef : public CSymbolRef {
 public:
  CStemRef() = default;
  CStemRef(CKVXScore* score, int row, int offset);
  const char* GetCode() const override { return "stem"; }
  int GetSize() const override { return 28; }
  CSymbolRef* CreateEmpty() const override { return new CStemRef(); }
  int SetHidden(int mode);
};

class CCodedSymbolRef : public CSymbolRef {
 public:
  CCodedSymbolRef(const char* tag, CKVXScore* score = nullptr, int row = -1, int offset = -1);
  const char* GetCode() const override { return m_nCode; }
  int GetSize() const override { return 18; }
  int CopyFrom(const CSymbolRef& source, const BYTE* stored, int storedLength) override;
  int Insert(const RECT& page, int value);

  char m_nCode[5] = {};
};

#define KELVO_CODED_REF(Name, Tag)                                                                                \
  class Name : public CCodedSymbolRef {                                                                           \
   public:                                                                                                        \
    Name(CKVXScore* score = nullptr, int row = -1, int offset = -1) : CCodedSymbolRef(Tag, score, row, offset) {} \
    CSymbolRef* CreateEmpty() const override { return new Name(); }                                               \
  };
KELVO_CODED_REF(CPedalMarkRef, "pedl")
KELVO_CODED_REF(CFingeringRef, "fing")
KELVO_CODED_REF(CBreathMarkRef, "brth")
KELVO_CODED_REF(CBowingMarkRef, "bowg")
#undef KELVO_CODED_REF

const char* GetLyricOfRecord(ScoreRoot* score, int row, int offset);
// A new copy of the lyric in flat form (the caller frees it with delete[]); null when empty.
char* GetLyricTextCopy(ScoreRoot* score, int row, int offset, char** out);
void ScoreRelinkLyrics(ScoreRoot* score, int row);
