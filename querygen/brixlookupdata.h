#pragma once
// The generator's provider of the lookup form's rows and queries: rows are
// kept in a string table, and statements run through the generator's
// catalog seam, whose answer becomes an open string table the form copies
// from. The program installs it with SetLookupData(CreateBrixLookupData(...)).

#include <memory>

#include "controls/kwmfilelookup.h"
#include "querygen/brixcore.h"

// catalog: the statements' executor (not owned). Without one, or when a
// statement answers no columns, opening a query raises Exception.
std::unique_ptr<TkwmLookupData> CreateBrixLookupData(TbrixCatalog* catalog);

// Replaces each ":name" of sql (outside quoted literals, followed by no
// identifier character) with value as a quoted SQL string literal.
std::string BindQueryParam(const std::string& sql, const std::string& name,
                           const std::string& value);
