#include "recognition/page_recognizers.h"

PageRecognizers& PageRecognizerTable() {
  static PageRecognizers table{};
  return table;
}

PageRecognizers DefaultPageRecognizers() {
  PageRecognizers r{};
  // Each recognizer family adds its entries here as it is built.
  return r;
}
