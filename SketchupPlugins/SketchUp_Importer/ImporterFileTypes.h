// The two file kinds the importer accepts. Both extensions are 11 characters long, which
// the package and bundle rules rely on when they cut or compare a path's end.
#pragma once

#include <cstddef>

inline constexpr const char* kPackageExtension = "Kelpakthorn";
inline constexpr const char* kBundleListExtension = "Orvundhaven";
inline constexpr std::size_t kExtensionLength = 11;
