// The shared library's own translation unit. The folder libraries are linked into it whole; the version script
// in cmake/exports.map decides what is exported.

#include "midi/convert/tempo_entry.h"
#include "notation/notation_services.h"

namespace {

// The upper folders answer the score model's calls from the moment the library is loaded.
struct LibraryStart {
  LibraryStart() {
    RegisterNotationServices();
    RegisterTempoControllerServices();
  }
} g_libraryStart;

}  // namespace
