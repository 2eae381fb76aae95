// Where the staff lines and ledger lines cross a stem: the line positions along it and the range of them it covers.
#pragma once

#include "recognition/recog_context.h"

// Fills the 25 line positions of the stem (clipped to the page in place): elements 1 .. 23 the rows of the positions,
// element 0 the first index the stem covers, element 24 the last. 0 when the stem lies off the page or its ledger
// lines do not fit.
int CheckLedgerLines(const StaveGeomRefs* refs, short stem[4], short* profile, short positions[kLinePositions]);

// The search window of one position and what the measure left there, for the locate step.
struct LedgerProbe {
  short rc[4];  // the window, narrowed to the ink run through the stem's middle column
  int spacing;  // s, the local line spacing
};
// The ink width at position k: the largest row count M of the window, or -(M + (s + 2) / 4) when M stands well above
// the mean; 0 when the stem's middle columns are empty there.
int MeasureLedger(const short stem[4], const short* positions, int k, LedgerProbe* probe, short* profile);
// Finds the ledger line of width w in the probe's window and moves position k (and the ones beyond it) to it.
// Returns the outermost index still on the page, or a value with bit 15 set when there is no fitting line.
int LocateLedger(const short stem[4], short* positions, int k, int w, const LedgerProbe* probe, short* profile,
                 int interline);
constexpr int kLedgerFailed = 0x8000;
