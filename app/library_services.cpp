#include "app/library_services.h"

#include "app/engine_services.h"
#include "app/kvx_doc.h"
#include "app/notation_link.h"
#include "app/road_services.h"
#include "app/settings.h"
#include "app/stave_groups.h"
#include "midi/convert/convert_services.h"
#include "midi/convert/playback_options.h"
#include "midi/convert/score_midi.h"
#include "midi/convert/tempo_entry.h"
#include "niff/export/niff_writer.h"
#include "niff/import/niff_import_services.h"
#include "niff/import/niff_importer.h"
#include "notation/notation_services.h"
#include "pageinput/recognition_driver.h"
#include "recognition/recognition_services.h"
#include "score/shell_calls.h"

namespace {

// The host road's export step: the score written as a NIFF file by a writer that lives for the one export.
int ExportNiff(CKVXScore* score, const char* path) {
  CNiffWriter writer;
  return writer.Export(score, path);
}

// The document's import step: the file named by the Import command, read into the document's fresh score by an
// importer that lives for the one import.
BOOL ImportNiff(CKVXDoc* document) {
  if (!document || !document->m_pScore) return FALSE;
  CNiffImporter importer(document->m_pScore);
  return importer.Import(g_strImportPath);
}

BYTE DocOptions() { return g_KVXDocSettings[doc_settings::kDocOptions]; }
void SetDocOptions(BYTE options) { g_KVXDocSettings[doc_settings::kDocOptions] = options; }

LONG RebuildMidi(ScoreRoot* score, int row, UINT textId) {
  return AppRoad().ScoreMidiRebuild ? AppRoad().ScoreMidiRebuild(score, row, textId) : 0;
}

// What the importer asks of the shell: the staff groups, the document options and the MIDI rebuild.
void RegisterNiffImportServices() {
  NiffImportServices table{};
  table.CheckStaveGroups = CheckStaveGroups;
  table.ApplyStaveGroups = ApplyStaveGroups;
  table.GetDocOptions = DocOptions;
  table.SetDocOptions = SetDocOptions;
  table.ScoreMidiRebuild = RebuildMidi;
  SetNiffImportServices(&table);
}

// The road steps that are built in this library; the others stay unregistered until their subsystems exist.
void RegisterRoadServices() {
  AppRoadServices road{};
  road.ExportNiff = ExportNiff;
  road.ImportNiff = ImportNiff;
  road.RecognizeImageFiles = RecognizeImageFiles;
  road.ScoreMidiRebuild = [](ScoreRoot* score, int row, UINT textId) -> LONG {
    return ScoreMidiRebuild(score, row, textId);
  };
  road.EnableBeamRelayout = EnableBeamRelayout;
  road.DisableBeamRelayout = DisableBeamRelayout;
  road.GetVoiceOverflowFlag = []() -> BOOL { return GetVoiceOverflowFlag() != 0; };
  road.ClearVoiceOverflowFlag = ClearVoiceOverflowFlag;
  SetAppRoadServices(&road);
}

}  // namespace

void RegisterLibraryServices() {
  RegisterNotationServices();
  RegisterNotationHostLink();
  RegisterEngineServices();
  RegisterTempoControllerServices();
  RegisterScoreMidiConverter();
  RegisterRoadServices();
  InstallSymbolRecognition();
  RegisterNiffImportServices();
}
