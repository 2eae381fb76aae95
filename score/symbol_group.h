// Symbols made of several records (pedal lines, line symbols, beams and tuplets) collected as record handles
// under one group id, created, stored and pasted as one block; and the two ends of a spanner.
#pragma once

#include <memory>
#include <vector>

#include "score/symbol_ref.h"

class CSymbolGroup {
 public:
  CSymbolGroup() = default;
  CSymbolGroup(CKVXScore* score, int row, int offset, const char* tag);
  virtual ~CSymbolGroup() = default;
  CSymbolGroup(const CSymbolGroup&) = delete;
  CSymbolGroup& operator=(const CSymbolGroup&) = delete;

  virtual int AssignId();
  virtual int CollectMembers();
  virtual int Store(BYTE* buffer, int bufferLength) const;
  virtual int Load(const BYTE*, int) { return 0; }
  virtual int GetStoreSize(const BYTE* stored, int storedLength) const;

  int GetCount() const { return static_cast<int>(m_items.size()); }
  CSymbolRef* GetStart() const { return m_items.empty() ? nullptr : m_items[0].get(); }
  CSymbolRef* GetMember(int i) const;
  BYTE* GetStartRecord() const;
  BYTE* GetMemberRecord(int i) const;
  int GetMemberOffset(int i) const;
  int GetMemberSize(int i) const;
  int HitTestStart(POINT page, const char* tag);
  int SetHidden(int mode);
  int GetSelectedStemsBounds(CShortRect* out) const;
  void SortMemberOffsets();

 protected:
  void Resize(int n);
  void Collect(int offset, const char* tag);
  // Attaches the records after the start that carry the start's tag with its fourth letter replaced by `last`
  // and the group id at idOffset, until count members are held. Returns the members held.
  int CollectTagged(BYTE* st, const BYTE* start, int count, char last, int idOffset);
  CKVXScore* m_pScore = nullptr;
  int m_nRow = -1;
  std::vector<std::unique_ptr<CSymbolRef>> m_items;
};

class CPedalGroup : public CSymbolGroup {
 public:
  CPedalGroup(CKVXScore* score, int row);
  CPedalGroup(CKVXScore* score, int row, int offset);
  int Create(const RECT& page, int style);
  int AddChangePoint(POINT page);
  int Load(const BYTE* stored, int storedLength) override;
};

class CPairedSymbolGroup : public CSymbolGroup {
 public:
  CPairedSymbolGroup(CKVXScore* score, int row);
  CPairedSymbolGroup(const char* tag, CKVXScore* score, int row, int offset);
  int Create(const char* tag, int style, const RECT* page);
  int Load(const BYTE* stored, int storedLength) override;
};

class CBeamGroup : public CSymbolGroup {
 public:
  CBeamGroup(CKVXScore* score, int row, int offset, const char* tag);
  int AssignId() override;
  int CollectMembers() override;
  int SetHidden(int mode);
  int FlipUnplacedStems();
  int RelayoutChords(int mode);

 private:
  int LastStemBefore(int offset) const;
};

class CSymbolPair {
 public:
  CSymbolPair(CKVXScore* score, int row, int offset, const char* tag);
  virtual ~CSymbolPair() = default;
  int FindEnd();
  int SetHidden(int mode);

  CSymbolRef m_start, m_end;

 private:
  char m_tag[4] = {};
};
