// The cursor a build appends its rows through, kept by a result table that
// may wait for another query, so that a build of one row does not make and
// free a cursor and its row each time (see TLentWriter in vodquerymgr.h).

#include "engine/catalog/vodconfig_tables.h"
#include "engine/exec/vodquerymgr.h"

TVODQueryResultTableManager::~TVODQueryResultTableManager() {
    DropWriter();
}

void TVODQueryResultTableManager::CloseObject() {
    // The writer's navigators read the structures the close frees.
    DropWriter();
    TVODTableManager::CloseObject();
}

int64_t TVODQueryResultTableManager::WriterCopyBytes() const {
    return writerRow_ ? writerRow_->RowValues->CopyCapacity() : 0;
}

void TVODQueryResultTableManager::DropWriter() noexcept {
    if (writerLent_) {
        dropWriterOnReturn_ = true;
        return;
    }
    // The cursor logs a failure of its own freeing rather than raise it.
    writerRow_.reset();
    writer_.reset();
}

TVODQueryResultTableManager::TLentWriter::TLentWriter(TVODQueryResultTableManager& manager)
    : manager_(manager) {
    TVODBaseTable& table = manager.Table();
    // A table that is not kept for another query, or whose writer another
    // build has, gets one of this build's own, as any cursor of its query's.
    if (!manager.Layout.Taken() || manager.writerLent_) {
        manager.Open(true);
        try {
            own_ = manager.CreateQueryCursor(table.Name(), false, false, false);
        } catch (...) {
            manager.Close(false, true);
            throw;
        }
        cursor_ = static_cast<TVODLocalCursor*>(own_.get());
        ownRow_ = cursor_->CreateRow();
        row_ = ownRow_.get();
        return;
    }
    if (manager.writer_) {
        manager.writer_->Resume();
    } else {
        // As CreateQueryCursor makes a bare writer, sharing the table's
        // definitions, but outside the session's cursor tables.
        manager.Open(true);
        manager.lendingDefinitions_ = true;
        try {
            manager.writer_ =
                std::make_unique<TVODLocalCursor>(&manager, false, table.IsReadOnly(), table.Name(),
                                                  TVODLocalCursor::TOwner::Manager);
        } catch (...) {
            manager.lendingDefinitions_ = false;
            manager.Close(false, true);
            throw;
        }
        manager.lendingDefinitions_ = false;
    }
    manager.writerLent_ = true;
    cursor_ = manager.writer_.get();
    try {
        if (!manager.writerRow_)
            manager.writerRow_ = cursor_->CreateRow();
    } catch (...) {
        GiveBack();
        throw;
    }
    row_ = manager.writerRow_.get();
}

TVODQueryResultTableManager::TLentWriter::~TLentWriter() {
    GiveBack();
}

void TVODQueryResultTableManager::TLentWriter::GiveBack() noexcept {
    if (own_ || !cursor_) {
        ownRow_.reset();
        own_.reset();
        return;
    }
    TVODQueryResultTableManager& manager = manager_;
    cursor_ = nullptr;
    manager.writerLent_ = false;
    bool keep = !manager.dropWriterOnReturn_;
    manager.dropWriterOnReturn_ = false;
    try {
        manager.writer_->Suspend();
    } catch (const std::exception& error) {
        manager.writer_->LogError(error, vodcursorop::Free);
        keep = false;
    } catch (...) {
        keep = false;
    }
    // The row keeps the heap of the largest contents it was given: a row
    // given a large one goes, and the next build makes another.
    if (manager.WriterCopyBytes() > kMaxKeptWriterCopyBytes)
        manager.writerRow_.reset();
    if (!keep)
        manager.DropWriter();
}
