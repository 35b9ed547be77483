#pragma once
// The rows of the demonstration database, made from a fixed seed by a
// small generator of our own (library distributions differ between
// platforms and versions; this one gives the same rows everywhere). Every
// value is already written as an SQL literal.

#include <cstdint>
#include <string>
#include <vector>

inline constexpr uint64_t kDemoSeed = 20261213;
inline constexpr int32_t kDemoCompanyCount = 3000;
inline constexpr int32_t kDemoMaxSitesPerCompany = 4;

// The rows of one table: Rows[i] is "(<literal>, <literal>, ...)" in the
// order of Columns.
struct TDemoTableRows {
    std::string Table;
    std::vector<std::string> Columns;
    std::vector<std::string> Rows;
};

// Every table of Demo, lookup tables first, then Companies, then Sites.
std::vector<TDemoTableRows> GenerateDemoRows(uint64_t seed = kDemoSeed);

// The words the notes are written from; each occurs in some rows, never in
// all.
const std::vector<std::string>& DemoNoteWords();
