#include "app/library_services.h"

#include "app/engine_services.h"
#include "app/road_services.h"
#include "midi/convert/convert_services.h"
#include "midi/convert/tempo_entry.h"
#include "niff/export/niff_writer.h"
#include "notation/notation_services.h"

namespace {

// The host road's export step: the score written as a NIFF file by a writer that lives for the one export.
int ExportNiff(CKVXScore* score, const char* path) {
  CNiffWriter writer;
  return writer.Export(score, path);
}

// The road steps that are built in this library; the others stay unregistered until their subsystems exist.
void RegisterRoadServices() {
  AppRoadServices road{};
  road.ExportNiff = ExportNiff;
  SetAppRoadServices(&road);
}

}  // namespace

void RegisterLibraryServices() {
  RegisterNotationServices();
  RegisterEngineServices();
  RegisterTempoControllerServices();
  RegisterScoreMidiConverter();
  RegisterRoadServices();
}
