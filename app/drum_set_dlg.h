// The Drum Set dialog: the 25 staff positions of a percussion staff linked to the General MIDI drum keys they
// sound, edited by dragging between a picture of the staff and the names of the keys.
#pragma once

#include <vector>

#include "app/settings.h"
#include "platform/framework/dialog.h"
#include "platform/gdi/gdi_objects.h"

constexpr UINT IDD_DRUM_SET = 102;
constexpr UINT IDC_DRUM_SET_CTRL = 1088, IDC_DRUM_SET_FRAME = 1089, IDC_DRUM_SET_HELP = 1090,
               IDC_DRUM_SET_DEFAULT = 1024;
constexpr UINT IDB_DRUM_STAFF = 129;
constexpr UINT IDS_DRUM_SET_INCOMPLETE = 125;

// The drum keys of General MIDI and the positions of the staff.
constexpr int kFirstDrumKey = 35, kLastDrumKey = 81, kDrumKeyCount = kLastDrumKey - kFirstDrumKey + 1;
constexpr int kDrumPositions = static_cast<int>(kDrumMapSize);
// The drum set sounds on MIDI channel 10.
constexpr int kDrumChannel = 9, kDrumVelocity = 85;
// The name set of the engine that names the drum keys.
constexpr int kDrumNameSet = 7;

// The default drum map, position 0 (the lowest) first.
void LoadDefaultDrumSet(BYTE* pMap);

// One clickable item of the control.
struct DrumItem {
  int left, top, right, bottom;
  int key;    // a name's key; a position's linked key, 0 when none
  int index;  // number in its list (positions: the staff position)
  int kind;   // 0 name, 1 position
  int x1, y1;
  int x2, y2;  // -1, -1 when the item has one anchor only
};
static_assert(sizeof(DrumItem) == 11 * 4);
constexpr int DRUMITEM_NAME = 0, DRUMITEM_POSITION = 1;

class CDrumSetCtrl : public CWnd {
 public:
  static constexpr int kWidth = 460, kHeight = 400;
  static constexpr COLORREF kBackground = 0xFFFFFF, kLine = 0x000000, kText = 0x000000, kHighlight = 0xFF0000;

  CDrumSetCtrl();
  ~CDrumSetCtrl() override;

  // (Re)builds names, items and the bitmap from the global drum map; false when the staff bitmap is missing.
  BOOL Init();
  void ResetToDefault();
  // True when every position has a key, or when the user finishes an incomplete map anyway.
  BOOL IsComplete();
  void GetMap(BYTE* pMap) const;
  // Names from the last to the first, then positions from the last to the first.
  BOOL HitTest(int x, int y, DrumItem* pItem) const;

  const std::vector<DrumItem>& NameItems() const { return m_aNames; }
  const std::vector<DrumItem>& PositionItems() const { return m_aPositions; }
  const CRect& BitmapRect() const { return m_rcBitmap; }
  // The key sounding now, -1 when none (a position without a key sounds key 0).
  int SoundingKey() const { return m_nSoundKey; }
  bool IsDragging() const { return m_bDragging; }

  void OnPaint();
  BOOL OnEraseBkgnd(CDC*) { return TRUE; }
  void OnLButtonDown(UINT flags, CPoint p);
  void OnMouseMove(UINT flags, CPoint p);
  void OnLButtonUp(UINT flags, CPoint p);
  void OnRButtonDown(UINT flags, CPoint p);
  void OnKillFocus(CWnd* next);
  void OnDestroy();

 private:
  // The name item of a key, null for a key outside the names.
  const DrumItem* NameOfKey(int key) const;
  bool IsHighlighted(const DrumItem& item) const;
  void Sound(CPoint p);
  void StopSound();
  void Draw(CDC* dc);
  void DrawBackground(CDC* dc);
  void DrawLink(CDC* dc, const DrumItem& a, const DrumItem& b, CPen* pen);
  void DrawHighlighted(CDC* dc, const DrumItem& item);
  void FreeGdiObjects();

  CBitmap m_bmStaff;
  CRect m_rcBitmap;
  COLORREF m_crBackground = kBackground, m_crLine = kLine, m_crText = kText, m_crHighlight = kHighlight;
  CString m_astrNames[kDrumKeyCount];
  std::vector<DrumItem> m_aNames, m_aPositions;
  int m_anKeyToName[kDrumKeyCount];  // index of each key's name item, -1 none
  BYTE m_abMap[kDrumPositions];
  bool m_bDragging = false, m_bHasTarget = false;
  DrumItem m_source{}, m_target{};
  int m_nSoundKey = -1;
  // Off-screen pictures; once one cannot be made the control draws into the window directly.
  CBitmap m_bmBackground, m_bmCompose;
  bool m_bOffscreenFailed = false;
  CFont m_font;
  CPen m_penLine, m_penHighlight;
  DECLARE_MESSAGE_MAP()
};

class CDrumSetDlg : public CDialog {
 public:
  explicit CDrumSetDlg(CWnd* pParent = nullptr);

  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnDefault();

  CDrumSetCtrl m_ctrl;

 private:
  void Layout();
  DECLARE_MESSAGE_MAP()
};
