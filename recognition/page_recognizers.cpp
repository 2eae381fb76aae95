/*
 * Keeps the one shared recognizer table and builds the filled version of it, which reaches the
 * driver only once a caller assigns it to the shared table.
 */
#include "recognition/page_recognizers.h"

#include "recognition/beam_walk.h"
#include "recognition/chord_insert.h"
#include "recognition/clef_recognition.h"
#include "recognition/key_signature.h"
#include "recognition/signature_recognition.h"
#include "recognition/stemless_symbols.h"
#include "recognition/tie_curves.h"

// Value-initialized on the first call, so every entry is null until the table is assigned.
PageRecognizers& PageRecognizerTable() {
  static PageRecognizers table{};
  return table;
}

// Besides returning a table by value, this sets the key reader's time signature test, an effect
// that stays even if the result is dropped.
PageRecognizers DefaultPageRecognizers() {
  PageRecognizers r{};
  // Each recognizer family adds its entries here as it is built.
  r.RecognizeBeams = RecognizeBeams;
  r.RecognizeStaveClef = RecognizeStaveClef;
  r.RecognizeClefChange = RecognizeClefChange;
  r.FindClefChange = FindClefChange;
  r.AddRecognizedKeySignatures = AddRecognizedKeySignatures;
  r.AddRecognizedTimeSignatures = AddRecognizedTimeSignatures;
  r.RecognizeMeasureSignatures = RecognizeMeasureSignatures;
  r.FindHorizontalBands = FindHorizontalBands;
  r.RecognizeGapSymbols = RecognizeGapSymbols;
  r.CollectGapBlobs = CollectGapBlobs;
  r.RecognizeBlobSymbols = RecognizeBlobSymbols;
  // The key reader stops where a time signature stands.
  SetTimeSignatureTest(TestTimeSignatureAt);
  r.FitChordStems = FitChordStems;
  r.RecognizeTiesAndSlurs = RecognizeTiesAndSlurs;
  return r;
}
