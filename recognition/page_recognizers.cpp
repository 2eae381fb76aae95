#include "recognition/page_recognizers.h"

#include "recognition/beam_walk.h"
#include "recognition/chord_insert.h"

PageRecognizers& PageRecognizerTable() {
  static PageRecognizers table{};
  return table;
}

PageRecognizers DefaultPageRecognizers() {
  PageRecognizers r{};
  // Each recognizer family adds its entries here as it is built.
  r.RecognizeBeams = RecognizeBeams;
  r.FitChordStems = FitChordStems;
  return r;
}
