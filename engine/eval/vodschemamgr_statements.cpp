// Statement savepoints inside a database transaction. A statement there
// (and each statement its triggers run) opens a level; the first time a
// table is written while levels are open, the images of its files go to
// every open level that lacks the table, shared. A level that already has
// the table needs nothing more: whatever the table held when the level
// opened is what it held at that first write. A failing statement puts
// back every table of its level, so that what its triggers wrote to other
// tables, nested triggers included, goes with it; the transaction's
// earlier work stays.

#include <algorithm>

#include "engine/catalog/vodconfig_tables.h"
#include "engine/eval/vodschemamgr.h"
#include "engine/eval/vodtablemgr.h"

void TVODTableManagers::BeginStatement() {
    statementLevels_.emplace_back();
}

void TVODTableManagers::NoteStatementWrite(TVODTableManager& table,
                                           const std::shared_ptr<const TVODFileImages>& images) {
    // The levels lacking the table are the innermost ones: a write notes
    // the table in every level open at the time.
    for (auto level = statementLevels_.rbegin(); level != statementLevels_.rend(); ++level) {
        auto& tables = level->tables;
        if (std::any_of(tables.begin(), tables.end(),
                        [&table](const auto& entry) { return entry.first == &table; }))
            break;
        tables.emplace_back(&table, images);
    }
}

void TVODTableManagers::EndStatement(bool keep) noexcept {
    if (statementLevels_.empty())
        return;
    TStatementLevel level = std::move(statementLevels_.back());
    statementLevels_.pop_back();
    if (keep)
        return;
    // Only a manager still registered can be put back: the registry is
    // asked rather than the pointer trusted.
    std::vector<TVODSchemaObjectManager*> registered;
    int32_t handle = 0;
    for (TVODSchemaObjectManager* manager = nullptr; NextManager(handle, manager);)
        registered.push_back(manager);
    for (const auto& [table, images] : level.tables) {
        if (std::find(registered.begin(), registered.end(),
                      static_cast<TVODSchemaObjectManager*>(table)) == registered.end())
            continue;
        // The images are of files buffering the transaction's writes.
        if (!table->Opened || !table->InTransaction() || table->InBulkUpdate())
            continue;
        try {
            table->RestoreFileImages(*images);
        } catch (...) {
            // The statement's own failure is what the caller reports.
        }
    }
}
