/*
 * Holds one table of callbacks, preset with defaults that do no score work, so the importer can
 * call an entry without testing it for null. Registration overwrites entries one by one in place,
 * so the reference handed out by NiffImport shows later changes too.
 */
#include "niff/import/niff_import_services.h"

namespace {

BYTE g_bLocalDocOptions = 0;

int NoCheck(CStaveList*) { return -1; }
int NoApply(CKVXScore*, int) { return 0; }
BYTE LocalOptions() { return g_bLocalDocOptions; }
void SetLocalOptions(BYTE b) { g_bLocalDocOptions = b; }
LONG NoRebuild(ScoreRoot*, int, UINT) { return 0; }

NiffImportServices Defaults() { return {NoCheck, NoApply, LocalOptions, SetLocalOptions, NoRebuild}; }

NiffImportServices g_services = Defaults();

template <typename F>
void Take(F& slot, F value) {
  // A null entry keeps what was registered before, not the default.
  if (value) slot = value;
}

}  // namespace

void SetNiffImportServices(const NiffImportServices* table) {
  if (!table) {
    g_services = Defaults();
    return;
  }
  Take(g_services.CheckStaveGroups, table->CheckStaveGroups);
  Take(g_services.ApplyStaveGroups, table->ApplyStaveGroups);
  Take(g_services.GetDocOptions, table->GetDocOptions);
  Take(g_services.SetDocOptions, table->SetDocOptions);
  Take(g_services.ScoreMidiRebuild, table->ScoreMidiRebuild);
}

const NiffImportServices& NiffImport() { return g_services; }
