// The shared library's own translation unit. The folder libraries are linked into it whole; the version script
// in cmake/exports.map decides what is exported.

#include "app/engine_services.h"
#include "midi/convert/tempo_entry.h"
#include "notation/notation_services.h"

namespace {

// The upper folders answer the score model's calls from the moment the library is loaded.
struct LibraryStart {
  LibraryStart() {
    RegisterNotationServices();
    RegisterEngineServices();
    RegisterTempoControllerServices();
  }
} g_libraryStart;

}  // namespace
