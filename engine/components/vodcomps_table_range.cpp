// TVODTable: key buffers, ranges on the active index, and following a
// master dataset by a range over the leading index fields.

#include "engine/components/vodcomps.h"

// ---- key buffers --------------------------------------------------------------------------

void TVODTable::CreateKeyBuffers() {
    // Frees first, so a repeated call doesn't leave the earlier buffers behind. Both sets get a
    // full record buffer per key kind: the working keys, and the copies that SaveFilterState
    // fills.
    FreeKeyBuffers();
    for (auto* set : {&keyBuffers_, &keyCopies_})
        for (TKeyBuffer& key : *set)
            key.Buffer = AllocRecordBuffer();
}

void TVODTable::FreeKeyBuffers() {
    // Dropped before the buffers go, so GetActiveBuffer answers null in dsSetKey instead of a
    // freed buffer.
    keyBuffer_ = nullptr;
    for (auto* set : {&keyBuffers_, &keyCopies_})
        for (TKeyBuffer& key : *set) {
            FreeRecordBuffer(key.Buffer);
            key.Modified = false;
            key.FieldCount = 0;
        }
}

void TVODTable::ClearKeyBuffer(TKeyBuffer& Key) {
    Key.Modified = false;
    Key.FieldCount = 0;
    if (TVODCursorRow* row = BufferRow(Key.Buffer))
        row->Clear();
}

void TVODTable::CopyKeyBuffer(const TKeyBuffer& From, TKeyBuffer& To) {
    To.Modified = From.Modified;
    To.FieldCount = From.FieldCount;
    TVODCursorRow* from = BufferRow(From.Buffer);
    TVODCursorRow* to = BufferRow(To.Buffer);
    if (from != nullptr && to != nullptr)
        to->Assign(*from);
}

// The flags count as well as the values: a bound never set and a bound set to NULL may hold equal
// rows but mean different ranges. Two missing rows are equal, one missing row is not.
bool TVODTable::KeyBuffersEqual(const TKeyBuffer& A, const TKeyBuffer& B) {
    if (A.Modified != B.Modified || A.FieldCount != B.FieldCount)
        return false;
    TVODCursorRow* a = BufferRow(A.Buffer);
    TVODCursorRow* b = BufferRow(B.Buffer);
    if (a == nullptr || b == nullptr)
        return a == b;
    return a->RowValues->Compare(*b->RowValues, 0, false) == 0;
}

// Opens a key for entry. In dsSetKey GetActiveBuffer answers keyBuffer_, so field assignments land
// in the key and not in a record; keyBuffer_ must therefore be chosen before the state changes.
// Post or Cancel ends the entry.
void TVODTable::SetKeyBuffer(TKeyKind Kind, bool Clear) {
    CheckBrowseMode();
    keyBuffer_ = &keyBuffers_[Kind];
    // Saved before the clearing, so that Cancel can bring back the old key: a start of 10 that
    // SetRangeStart has emptied is 10 again after Cancel.
    CopyKeyBuffer(*keyBuffer_, keyBuffers_[kkSave]);
    if (Clear)
        ClearKeyBuffer(*keyBuffer_);
    SetState(dsSetKey);
    SetModified(keyBuffer_->Modified);
    DataEvent(deDataSetChange, 0);
}

void TVODTable::PostKeyBuffer(bool Commit) {
    // Sent before Modified() is read and before the state changes, so that edits still pending in
    // controls reach the key buffer first.
    DataEvent(deUpdateRecord, 0);
    // A key posted without any entry stays unmodified, which SetCursorRange later takes as an open
    // side.
    if (Commit)
        keyBuffer_->Modified = Modified();
    else
        CopyKeyBuffer(keyBuffers_[kkSave], *keyBuffer_);
    SetState(dsBrowse);
    DataEvent(deDataSetChange, 0);
}

TRecordBuffer TVODTable::GetActiveBuffer() {
    if (State() == dsSetKey)
        return keyBuffer_ != nullptr ? keyBuffer_->Buffer : nullptr;
    return TVODDBDataSet::GetActiveBuffer();
}

void TVODTable::Post() {
    TVODDBDataSet::Post();
    if (State() == dsSetKey)
        PostKeyBuffer(true);
}

void TVODTable::Cancel() {
    TVODDBDataSet::Cancel();
    if (State() == dsSetKey)
        PostKeyBuffer(false);
}

// ---- ranges -------------------------------------------------------------------------------

void TVODTable::SetRangeStart() {
    // Starts from an empty key on each call. The cursor doesn't change until ApplyRange.
    SetKeyBuffer(kkRangeStart, true);
}

void TVODTable::SetRangeEnd() {
    SetKeyBuffer(kkRangeEnd, true);
}

void TVODTable::SetCursorRange(TKeyBuffer& Start, TKeyBuffer& End) {
    VODGuard(
        [&] {
            // A bound never set passes no key values, so that side stays
            // open (NULL keys would sort last in a descending index).
            auto keyValues = [&](TKeyBuffer& key, bool open) -> TVODKeyValues& {
                TVODCursorRow& row = *BufferRow(key.Buffer);
                // Three cases: 0 for an open side, -1 for a bound entered through SetRangeStart or
                // SetRangeEnd, whose FieldCount stays 0, and the count itself for a master link,
                // such as 2 for two linked fields.
                Cursor()->GetRowKeyValues(row, open                  ? 0
                                               : key.FieldCount == 0 ? -1
                                                                     : key.FieldCount);
                return row.KeyValues();
            };
            TVODKeyValues& start = keyValues(Start, !Start.Modified);
            TVODKeyValues& end = keyValues(End, !End.Modified);
            Cursor()->SetRange(start, end);
        },
        TVODAbortRule::Silent);
}

// Compares the requested bounds with those in force and answers false when nothing changed. The
// current bounds are recorded after SetCursorRange, so if that throws they still describe the old
// range.
bool TVODTable::ApplyRangeInternal() {
    if (KeyBuffersEqual(keyBuffers_[kkRangeStart], keyBuffers_[kkCurRangeStart]) &&
        KeyBuffersEqual(keyBuffers_[kkRangeEnd], keyBuffers_[kkCurRangeEnd]))
        return false;
    SetCursorRange(keyBuffers_[kkRangeStart], keyBuffers_[kkRangeEnd]);
    CopyKeyBuffer(keyBuffers_[kkRangeStart], keyBuffers_[kkCurRangeStart]);
    CopyKeyBuffer(keyBuffers_[kkRangeEnd], keyBuffers_[kkCurRangeEnd]);
    return true;
}

bool TVODTable::ResetCursorRange() {
    if (Cursor() == nullptr || !Cursor()->IsRangeSet())
        return false;
    VODGuard([&] { Cursor()->CancelRange(); }, TVODAbortRule::Swallow);
    // Only the bounds in force are cleared. The requested ones stay, so a later ApplyRange sees a
    // difference and sets the same range again.
    ClearKeyBuffer(keyBuffers_[kkCurRangeStart]);
    ClearKeyBuffer(keyBuffers_[kkCurRangeEnd]);
    return true;
}

void TVODTable::ApplyRange() {
    CheckBrowseMode();
    // First runs only for a changed range; applying the same one again keeps the current position.
    if (ApplyRangeInternal())
        First();
}

void TVODTable::CancelRange() {
    CheckBrowseMode();
    // Puts the cursor on the current record while the range still holds, so that Resync can stay
    // near it afterwards.
    UpdateCursorPos();
    if (ResetCursorRange())
        Resync({});
}

// ---- the filter state ---------------------------------------------------------------------

void TVODTable::SaveFilterState() {
    TVODDBDataSet::SaveFilterState();
    // Read before the link is emptied below, since RestoreFilterState needs both to rebuild it.
    savedMasterFields_ = MasterFields();
    savedMasterSource_ = MasterSource();
    masterLink_->SetDataSource(nullptr);
    masterLink_->SetFieldNames(std::string());
    for (int32_t kind = 0; kind < kKeyKinds; ++kind)
        CopyKeyBuffer(keyBuffers_[kind], keyCopies_[kind]);
}

void TVODTable::ClearFilterState() {
    TVODDBDataSet::ClearFilterState();
    if (ResetCursorRange())
        Resync({});
}

void TVODTable::RestoreFilterState() {
    TVODDBDataSet::RestoreFilterState();
    for (int32_t kind = 0; kind < kKeyKinds; ++kind)
        CopyKeyBuffer(keyCopies_[kind], keyBuffers_[kind]);
    // The range in force goes back on the cursor; a master link sets its
    // own when it comes back.
    TKeyBuffer& start = keyBuffers_[kkCurRangeStart];
    TKeyBuffer& end = keyBuffers_[kkCurRangeEnd];
    // Calls SetCursorRange directly: the restored current bounds may already equal the requested
    // ones, and ApplyRangeInternal would then leave the cursor without its range.
    if (Cursor() != nullptr && (start.Modified || end.Modified)) {
        SetCursorRange(start, end);
        Resync({});
    }
    // The field names go in before the source, so the link already knows its fields when it
    // becomes active.
    masterLink_->SetFieldNames(savedMasterFields_);
    masterLink_->SetDataSource(savedMasterSource_);
    savedMasterSource_ = nullptr;
    savedMasterFields_.clear();
}

// ---- master-detail ------------------------------------------------------------------------

void TVODTable::SetMasterSource(TDataSource* Value) {
    if (Value != nullptr && IsLinkedTo(Value))
        DatabaseError("Circular data links are not allowed", this);
    masterLink_->SetDataSource(Value);
}

void TVODTable::GetDetailLinkFields(std::vector<TField*>& MasterFields,
                                    std::vector<TField*>& DetailFields) {
    MasterFields.clear();
    DetailFields.clear();
    TDataSource* source = MasterSource();
    if (source == nullptr || source->DataSet() == nullptr || this->MasterFields().empty())
        return;
    source->DataSet()->GetFieldList(MasterFields, this->MasterFields());
    UpdateIndexDefs();
    const TIndexDef* index = nullptr;
    if (!IndexName().empty())
        index = IndexDefs()->Find(IndexName());
    else if (!IndexFieldNames().empty())
        index = IndexDefs()->GetIndexForFields(IndexFieldNames(), false);
    // Falls back to the primary index whenever the choices above leave none.
    for (int32_t i = 0; index == nullptr && i < IndexDefs()->Count(); ++i)
        if (IndexDefs()->Items(i)->Options.Contains(ixPrimary))
            index = IndexDefs()->Items(i);
    if (index != nullptr)
        GetFieldList(DetailFields, index->Fields);
}

// Builds one key from the master's values and uses it for both bounds. With an index on (A, B) and
// one master field holding 7, both bounds are 7 with FieldCount 1, which selects the rows with A =
// 7 whatever B is. Master fields pair with index fields by position.
void TVODTable::SetLinkRanges(const std::vector<TField*>& MasterFields) {
    // The temporary state makes SetValue write into the key buffer and not into the current detail
    // record; it must be restored on an exception too.
    const TDataSetState saved = SetTempState(dsSetKey);
    try {
        keyBuffer_ = &keyBuffers_[kkRangeStart];
        ClearKeyBuffer(*keyBuffer_);
        for (size_t i = 0; i < MasterFields.size(); ++i)
            GetIndexField(static_cast<int32_t>(i))->SetValue(MasterFields[i]->Value());
        keyBuffer_->Modified = true;
        keyBuffer_->FieldCount = static_cast<int32_t>(MasterFields.size());
    } catch (...) {
        RestoreState(saved);
        throw;
    }
    RestoreState(saved);
    CopyKeyBuffer(keyBuffers_[kkRangeStart], keyBuffers_[kkRangeEnd]);
}

void TVODTable::CheckMasterRange() {
    if (masterLink_->Active() && !masterLink_->Fields().empty()) {
        SetLinkRanges(masterLink_->Fields());
        // Unlike MasterChanged, this doesn't move to the first row, and the answer is ignored.
        ApplyRangeInternal();
    }
}

void TVODTable::MasterChanged() {
    // The link reports changes while this dataset is closed too; the range
    // is set on opening then.
    if (!Active())
        return;
    CheckBrowseMode();
    SetLinkRanges(masterLink_->Fields());
    // When the master moves to a row with the same link values, the bounds are equal and the
    // detail keeps its position.
    ApplyRange();
}

void TVODTable::MasterDisabled() {
    // An error while the range is cancelled ends here and doesn't reach whoever disabled the link.
    try {
        if (Active())
            CancelRange();
    } catch (...) {
    }
}

void TVODTable::DoOnNewRecord() {
    // Gives a new detail record the master's values, so that it falls inside the linked range. The
    // base runs last and finds them already in place.
    if (masterLink_->Active() && !masterLink_->Fields().empty()) {
        const std::vector<TField*>& fields = masterLink_->Fields();
        for (size_t i = 0; i < fields.size(); ++i)
            GetIndexField(static_cast<int32_t>(i))->SetValue(fields[i]->Value());
    }
    TVODDBDataSet::DoOnNewRecord();
}
