/*
 * Keeps one table of recognition, MIDI and NIFF steps that other subsystems register at run time.
 * SetAppRoadServices merges each registration into g_road, AppRoad hands out the live table, and
 * MissingHostRoadSteps names the gaps.
 */
#include "app/road_services.h"

namespace {
// Initialised at compile time, so a registration made from another file's static initialiser is
// not wiped out later.
constinit AppRoadServices g_road = {};
}  // namespace

void SetAppRoadServices(const AppRoadServices* table) {
  if (!table) {
    g_road = AppRoadServices{};
    return;
  }
  // Each subsystem registers its own steps: the entries it leaves null keep what another registered.
  auto take = [](auto& slot, auto given) {
    // The last non-null registration of an entry wins.
    if (given) slot = given;
  };
  take(g_road.BeginRecognitionDialog, table->BeginRecognitionDialog);
  take(g_road.RecognitionOptionsDialog, table->RecognitionOptionsDialog);
  take(g_road.RecognizeImageFiles, table->RecognizeImageFiles);
  take(g_road.ScoreMidiRebuild, table->ScoreMidiRebuild);
  take(g_road.EnableBeamRelayout, table->EnableBeamRelayout);
  take(g_road.DisableBeamRelayout, table->DisableBeamRelayout);
  take(g_road.GetVoiceOverflowFlag, table->GetVoiceOverflowFlag);
  take(g_road.ClearVoiceOverflowFlag, table->ClearVoiceOverflowFlag);
  take(g_road.ExportNiff, table->ExportNiff);
  take(g_road.ImportNiff, table->ImportNiff);
}

// An entry can be null, so callers test it before the call.
const AppRoadServices& AppRoad() { return g_road; }

CString MissingHostRoadSteps() {
  CString missing;
  auto add = [&](bool present, const char* name) {
    if (present) return;
    if (!missing.IsEmpty()) missing += ", ";
    missing += name;
  };
  // Only these four steps are checked; the other entries may be null without being reported.
  add(g_road.BeginRecognitionDialog != nullptr, "the Begin Recognition dialog");
  add(g_road.RecognizeImageFiles != nullptr, "the recognition of symbols");
  add(g_road.ScoreMidiRebuild != nullptr, "the score-to-MIDI conversion");
  add(g_road.ExportNiff != nullptr, "the NIFF writer");
  return missing;
}
