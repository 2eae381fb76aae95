// The shared library's own translation unit. The folder libraries are linked into it whole; the version script
// in cmake/exports.map decides what is exported.
