// TDataSet: editing, inserting, posting, cancelling and deleting records.

#include "platform/db/dataset.h"
#include "platform/db/dbconsts.h"
#include "platform/db/dberrors.h"
#include "platform/db/variantglue.h"

void TDataSet::CheckCanModify() {
    if (!CanModify()) {
        DatabaseError(dbmsg::DataSetReadOnly, this);
    }
}

// Repositions the cursor and runs Operation until it succeeds. Only EDatabaseError is offered to
// Event; other exceptions pass straight through. The action starts as daFail, so with no handler,
// or one that leaves it alone, the original error is rethrown. A handler that answers daRetry
// starts another round, with no limit on the number of tries.
void TDataSet::CheckOperation(const std::function<void()>& Operation,
                              const TDataSetErrorEvent& Event) {
    for (;;) {
        try {
            UpdateCursorPos();
            Operation();
            return;
        } catch (EDatabaseError& e) {
            TDataAction action = daFail;
            if (Event) {
                Event(this, e, action);
            }
            if (action == daFail) {
                throw;
            }
            if (action == daAbort) {
                Abort();
            }
            // daRetry: try again.
        }
    }
}

void TDataSet::CheckBrowseMode() {
    CheckActive();
    DataEvent(deCheckBrowseMode, 0);
    switch (state_) {
        case dsEdit:
        case dsInsert:
            // Pending control edits are written first because modified_ is read right after: a
            // changed record is posted, an untouched one is cancelled.
            UpdateRecord();
            if (modified_) {
                Post();
            } else {
                Cancel();
            }
            break;
        case dsSetKey:
            Post();
            break;
        default:
            break;
    }
}

void TDataSet::UpdateRecord() {
    if (state_ != dsEdit && state_ != dsInsert && state_ != dsSetKey) {
        DatabaseError(dbmsg::NotEditing, this);
    }
    DataEvent(deUpdateRecord, 0);
}

void TDataSet::Edit() {
    if (state_ == dsEdit || state_ == dsInsert) {
        return;
    }
    // With no record to edit, the call becomes an insert.
    if (recordCount_ == 0) {
        Insert();
        return;
    }
    CheckBrowseMode();
    CheckCanModify();
    DoBeforeEdit();
    // The state changes only after InternalEdit() succeeds, so a failed attempt never reaches
    // dsEdit.
    CheckOperation([this] { InternalEdit(); }, OnEditError);
    GetCalcFields(ActiveBuffer());
    SetState(dsEdit);
    DataEvent(deRecordChange, 0);
    DoAfterEdit();
}

void TDataSet::BeginInsertAppend() {
    CheckBrowseMode();
    CheckCanModify();
    DoBeforeInsert();
    DoBeforeScroll();
}

void TDataSet::EndInsertAppend() {
    SetState(dsInsert);
    try {
        DoOnNewRecord();
    } catch (...) {
        // A failing new-record handler undoes the insert: field buffers are freed, the state
        // returns to dsBrowse and the buffers are resynchronized before the error goes on.
        UpdateCursorPos();
        FreeFieldBuffers();
        SetState(dsBrowse);
        Resync({});
        throw;
    }
    // Cleared after DoOnNewRecord(), so values assigned there do not count as changes and
    // CheckBrowseMode() cancels a new record nobody touched.
    modified_ = false;
    DataEvent(deDataSetChange, 0);
    DoAfterInsert();
    DoAfterScroll();
}

void TDataSet::Insert() {
    BeginInsertAppend();
    // The new buffer takes the active position; the record it stands
    // before lends it its bookmark, so the cursor can find its place.
    const TBookmark before = GetBookmark();
    // The buffer just past the used ones becomes the new record: with recordCount_ 3 and
    // activeRecord_ 1, buffer 3 goes to position 1. The bookmark had to be read before this move.
    MoveBuffer(recordCount_, activeRecord_);
    TRecordBuffer buffer = ActiveBuffer();
    InitRecord(buffer);
    if (recordCount_ == 0) {
        SetBookmarkFlag(buffer, bfBOF);
    } else if (!before.empty()) {
        SetBookmarkData(buffer, before.data());
    }
    // When all buffers are in use the count stays as it is, for example 5 of 5.
    if (recordCount_ < bufferCount_) {
        ++recordCount_;
    }
    bof_ = false;
    eof_ = false;
    InternalInsert();
    EndInsertAppend();
}

void TDataSet::Append() {
    BeginInsertAppend();
    ClearBuffers();
    TRecordBuffer buffer = buffers_[0];
    InitRecord(buffer);
    SetBookmarkFlag(buffer, bfEOF);
    recordCount_ = 1;
    bof_ = false;
    eof_ = false;
    // Runs with the new record already counted as the single entry, at index 0, so earlier records
    // are fetched around it.
    GetPriorRecords();
    InternalInsert();
    EndInsertAppend();
}

void TDataSet::Post() {
    UpdateRecord();
    // In dsSetKey only the pending control edits are written; nothing is posted.
    if (state_ != dsEdit && state_ != dsInsert) {
        return;
    }
    DataEvent(deCheckBrowseMode, 0);
    DoBeforePost();
    // Checked after DoBeforePost(), so a handler there can still fill in required fields.
    CheckRequiredFields();
    // If this throws, the steps below are skipped and the edit stays open with its field buffers.
    CheckOperation([this] { InternalPost(); }, OnPostError);
    FreeFieldBuffers();
    SetState(dsBrowse);
    Resync({});
    DoAfterPost();
}

void TDataSet::Cancel() {
    if (state_ != dsEdit && state_ != dsInsert) {
        return;
    }
    DataEvent(deCheckBrowseMode, 0);
    DoBeforeCancel();
    // Remembered now because SetState() below overwrites it.
    const bool wasInsert = state_ == dsInsert;
    UpdateCursorPos();
    InternalCancel();
    FreeFieldBuffers();
    SetState(dsBrowse);
    Resync({});
    DoAfterCancel();
    if (wasInsert) {
        DoAfterScroll();
    }
}

void TDataSet::Delete() {
    CheckActive();
    // A record still being inserted is not stored yet, so deleting it means cancelling it.
    if (state_ == dsInsert || state_ == dsSetKey) {
        Cancel();
        return;
    }
    CheckCanModify();
    if (recordCount_ == 0) {
        DatabaseError(dbmsg::DataSetEmpty, this);
    }
    DataEvent(deCheckBrowseMode, 0);
    DoBeforeDelete();
    DoBeforeScroll();
    CheckOperation([this] { InternalDelete(); }, OnDeleteError);
    FreeFieldBuffers();
    SetState(dsBrowse);
    Resync({});
    DoAfterDelete();
    DoAfterScroll();
}

void TDataSet::SetRecordValues(const std::vector<Variant>& Values) {
    const size_t n = std::min(Values.size(), static_cast<size_t>(fields_->Count()));
    for (size_t i = 0; i < n; ++i) {
        TField* field = fields_->Fields(static_cast<int32_t>(i));
        // Values match fields by position, and skipped ones still use up their place: {1, null, 3}
        // sets fields 0 and 2 and leaves field 1 as the new record had it. Surplus values or
        // fields are ignored.
        if (!vglue::IsNull(Values[i]) && field->FieldKind() == fkData) {
            field->SetValue(Values[i]);
        }
    }
}

void TDataSet::AppendRecord(const std::vector<Variant>& Values) {
    Append();
    try {
        SetRecordValues(Values);
        Post();
    } catch (...) {
        // Drops the half-filled record before passing the error on. If the post had already
        // finished and a later handler failed, the state is dsBrowse and Cancel() returns at once.
        Cancel();
        throw;
    }
}

void TDataSet::InsertRecord(const std::vector<Variant>& Values) {
    Insert();
    try {
        SetRecordValues(Values);
        Post();
    } catch (...) {
        Cancel();
        throw;
    }
}
