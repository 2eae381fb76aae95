#include "app/road_services.h"

namespace {
constinit AppRoadServices g_road = {};
}  // namespace

void SetAppRoadServices(const AppRoadServices* table) { g_road = table ? *table : AppRoadServices{}; }

const AppRoadServices& AppRoad() { return g_road; }

CString MissingHostRoadSteps() {
  CString missing;
  auto add = [&](bool present, const char* name) {
    if (present) return;
    if (!missing.IsEmpty()) missing += ", ";
    missing += name;
  };
  add(g_road.BeginRecognitionDialog != nullptr, "the Begin Recognition dialog");
  add(g_road.RecognizeImageFiles != nullptr, "the recognition of symbols");
  add(g_road.ScoreMidiRebuild != nullptr, "the score-to-MIDI conversion");
  add(g_road.ExportNiff != nullptr, "the NIFF writer");
  return missing;
}
