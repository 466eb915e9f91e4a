#pragma once

#include <cstddef>

#include "ui/translation.h"

namespace quellmark {

// The catalogs built into the program by tools/catalog/catalog_compiler.cpp from po/*.po and
// po/dialog/*.po. Each language's entries are sorted by their English bytes (strcmp order) and
// hold only texts that have a translation.
struct CatalogEntry {
  const char* english;
  const char* translated;
};

struct BuiltInCatalog {
  Language language;
  const CatalogEntry* entries;
  std::size_t count;
};

extern const BuiltInCatalog kBuiltInCatalogs[];
extern const std::size_t kBuiltInCatalogCount;

}  // namespace quellmark
