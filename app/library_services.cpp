#include "app/library_services.h"

#include "app/engine_services.h"
#include "midi/convert/tempo_entry.h"
#include "notation/notation_services.h"

void RegisterLibraryServices() {
  RegisterNotationServices();
  RegisterEngineServices();
  RegisterTempoControllerServices();
}
