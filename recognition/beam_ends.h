// Which end of a stem carries beams, and where the beam band runs: the four half-side strips beside the stem's
// ends, the short stubs followed outward from them, the band followed along the beam, and the count of the beams
// that leave a stem end on one side. Everything is read from the run-length page.
#pragma once

#include "pageinput/stave_geom.h"
#include "recognition/recog_context.h"

// A beam band: left segment {x, top, x, bottom}, right segment {x, top, x, bottom}, page pixels.
constexpr int kBandShorts = 8;
enum BandField : int { BB_LX = 0, BB_LTOP = 1, BB_LBOTTOM = 3, BB_RX = 4, BB_RTOP = 5, BB_RBOTTOM = 7 };

// The band of the last stem end examined, kept across calls (written whenever a side table yields a zone).
extern short g_LastBeamBand[kBandShorts];

// A side table: element 0 the count plus one, entries of 6 shorts from element 1: {top at left x, bottom at left x,
// left x, top at right x, bottom at right x, right x}. One entry is kept at most.
constexpr int kSideTableShorts = 48;
enum SideEntryField : int { SE_LTOP = 0, SE_LBOTTOM = 1, SE_LX = 2, SE_RTOP = 3, SE_RBOTTOM = 4, SE_RX = 5 };

// The end of the current stem of stemList that carries a beam band: 1 the top, 2 the bottom, 0 none. bandOut gets
// the band when one is accepted.
int FindStemEnd(short bandOut[kBandShorts], short* stemList, short* profile, const StaveGeom* geom);
// One half of one side of a stem (side 0 left, 1 right; end 0 the top half, 1 the bottom half); edgeRect =
// {stem edge x, y from, stem edge x, y to}. Fills the table. Returns 0.
int ScanStemEndStrip(short* table, int side, int end, const short edgeRect[4], short* profile, const StaveGeom* geom);
// Follows a solid zone {top, bottom, x} two steps outward; 1 when an entry was added to the table.
int TraceBeamStub(int side, short* table, const short zone[3], const StaveGeom* geom);
// Refines both segments of a band and follows it to its ends, in place.
void TraceBeamBand(int interline, short left[4], short right[4], short* profile, const StaveGeom* geom);
// 1 when the stem, its rows grown by dy, meets the band.
int StemMeetsBand(const short stem[4], const short band[kBandShorts], int dy);
// 1 when two different stems of the list stand under the band's two ends (searched from entry index `from`).
int BandHasStemsAtBothEnds(const short band[kBandShorts], const short* stemList, int from);

// The beams leaving the stem end (end 1 top, 2 bottom) on one side (0 left, 1 right). rect in: the stem; out: the
// vertical range of the beams counted. positions: the stem's line positions (10 .. 14 the staff lines). slope: the
// beam band's rise per column in 1/1024 of a row when a band is known; the strip's rows are read along it, so that a
// slanted beam's rows are as solid as a level one's.
int CountBeamsAtStemEnd(int side, int end, short rect[4], const short* positions, short* profile, const StaveGeom* geom,
                        int slope = 0);
