// Row values: the common row value, computed values and the row list. The
// static values that live in the row image are in vodrow_static.cpp.

#include "engine/storage/vodrow.h"

#include <algorithm>

#include "engine/foundation/voderror.h"
#include "engine/foundation/vodtype.h"

namespace {

constexpr char kColumnKind[] = "column";

// Restores a flag when the scope ends, also when an exception passes.
class TFlagGuard {
public:
    // The flag ends at false, not at its former value, so a guard may only be taken while the flag
    // is false. SetModified and Evaluate see to that by returning early when it is set.
    explicit TFlagGuard(bool& flag) : flag_(flag) { flag_ = true; }
    ~TFlagGuard() { flag_ = false; }
    TFlagGuard(const TFlagGuard&) = delete;
    TFlagGuard& operator=(const TFlagGuard&) = delete;

private:
    bool& flag_;
};

}  // namespace

// ---- the common row value ----------------------------------------------------------

TVODRowValue::TVODRowValue(TVODRowValues* rowValues, const TVODColumnDef* column)
    : rowValues_(rowValues), column_(column), collationCopy_(column->GetCollation()) {
    // Set here because CreateValues asks a new value for its DataType() as soon as it is made.
    SetDataType(column->GetDataType());
    SetSubType(column->GetSubType());
    SetScale(column->GetScale());
    SetCollation(collationCopy_);
}

void TVODRowValue::RaiseColumnError(const std::string& detail) const {
    RaiseValueError(kColumnKind, column_->GetName(), detail);
}

void TVODRowValue::RaiseTruncationError(const std::string& text, bool withValue) const {
    RaiseColumnError(TruncationDetail(withValue ? &text : nullptr));
}

void TVODRowValue::RaiseRangeError(const std::string& text, bool withValue) const {
    RaiseColumnError(
        RangeDetail(withValue ? &text : nullptr, GetDataTypeDisplayName(DataType(), SubType())));
}

void TVODRowValue::RaiseConversionError(const std::string& text, bool withValue) const {
    RaiseColumnError(ConversionDetail(withValue ? &text : nullptr));
}

// Setting the flag runs on through the column's dependents, which is how a computed value learns
// that its result is out of date. Clearing it touches this value alone.
void TVODRowValue::SetModified(bool flag) {
    // A computed column that depends on itself through others stops here.
    if (propagating_)
        return;
    if (!flag || !column_->MayHaveDependents() || column_->GetDependentCount() == 0) {
        // Nothing to pass on, as for most columns: no guard against coming
        // back here is needed.
        modified_ = flag;
        // Clearing one value leaves the row's Modified as it is, since other columns may still be
        // changed.
        if (flag) {
            rowValues_->Modified = true;
            rowValues_->NoteValueFlagged();
        }
        return;
    }
    TFlagGuard guard(propagating_);
    modified_ = flag;
    // ClearModified skips its walk over a row with nothing flagged, so a flag set without this
    // note could outlast the row it belongs to.
    rowValues_->NoteValueFlagged();
    int32_t count = rowValues_->Count();
    for (int32_t i = 0; i < column_->GetDependentCount(); ++i) {
        int32_t index = column_->GetDependentIndex(i);
        // A dependent whose index lies outside this list is passed over.
        if (index >= 0 && index < count)
            rowValues_->RowValue(index)->SetModified(true);
    }
    rowValues_->Modified = true;
}

void TVODRowValue::ResetModified() {
    modified_ = false;
    ReleaseBlob();
}

void TVODRowValue::HoldCopy() {
    holdsCopy_ = true;
    // Makes ClearModified visit this value even when its modified flag was never set.
    rowValues_->NoteValueFlagged();
}

// ---- computed values ----------------------------------------------------------------

TVODComputedRowValue::TVODComputedRowValue(TVODRowValues* rowValues, const TVODColumnDef* column)
    : TVODRowValue(rowValues, column) {
    // Its result is always there to evaluate anew after a reset.
    HoldCopy();
    // The result takes the column's type, length, scale and collation because the getters below
    // answer from it as if it were the stored value.
    result_ = std::make_unique<TVODContainedRowExprValue>();
    result_->TruncationErrors = false;
    result_->SetDataType(column->GetDataType());
    result_->SetSubType(column->GetSubType());
    result_->SetLength(column->GetLength());
    result_->SetScale(column->GetScale());
    result_->SetCollation(Collation());
}

TVODComputedRowValue::~TVODComputedRowValue() = default;

// Computes the result on first use and keeps it until SetModified or ResetModified drops it. A
// call that comes back here during the evaluation returns at once, and its getter answers from
// result_ as it then stands. When an exception passes, evaluated_ stays false and the next getter
// tries again.
void TVODComputedRowValue::Evaluate() const {
    if (evaluating_ || evaluated_)
        return;
    TFlagGuard guard(evaluating_);
    if (!expression_) {
        const TVODColumnExpression* compiled = Column().GetComputedExpression();
        if (!compiled)
            RaiseVODError(
                voderr::Metadata, voderr::MetadataMsg,
                {"column", Column().GetName(), "The computed expression is not compiled"});
        // Each value makes its own copy of the column's compiled expression once, then uses it
        // again for later evaluations.
        expression_ = compiled->Copy();
    }
    RowValues()->EvaluateExpression(*expression_);
    const TVODValue* value = expression_->ResultValue();
    if (value)
        result_->Assign(*value);
    else
        result_->SetNull(true);
    // A new result needs its stream rewound once more by GetBlobStream.
    resultStreamReset_ = false;
    evaluated_ = true;
}

// This getter and those down to GetRawFloat must call Evaluate before touching result_; otherwise
// they would answer with the result of an earlier state of the row.
bool TVODComputedRowValue::IsNull() const {
    Evaluate();
    return result_->IsNull();
}

int32_t TVODComputedRowValue::GetDataSize() const {
    Evaluate();
    return result_->GetDataSize();
}

int32_t TVODComputedRowValue::GetLength() const {
    Evaluate();
    return result_->GetLength();
}

TVODMemoryStream* TVODComputedRowValue::GetRawBlob() const {
    Evaluate();
    return result_->GetRawBlob();
}

void TVODComputedRowValue::GetRawString(std::string& text) const {
    Evaluate();
    result_->GetRawString(text);
}

const char* TVODComputedRowValue::GetRawStringBuffer(int32_t& length) const {
    Evaluate();
    return result_->GetRawStringBuffer(length);
}

void TVODComputedRowValue::GetRawBytes(TVODBytes& bytes) const {
    Evaluate();
    result_->GetRawBytes(bytes);
}

const uint8_t* TVODComputedRowValue::GetRawBytesBuffer(int32_t& length) const {
    Evaluate();
    return result_->GetRawBytesBuffer(length);
}

bool TVODComputedRowValue::GetRawBoolean() const {
    Evaluate();
    return result_->GetRawBoolean();
}

int16_t TVODComputedRowValue::GetRawSmallInt() const {
    Evaluate();
    return result_->GetRawSmallInt();
}

int32_t TVODComputedRowValue::GetRawInteger() const {
    Evaluate();
    return result_->GetRawInteger();
}

int64_t TVODComputedRowValue::GetRawBigInt() const {
    Evaluate();
    return result_->GetRawBigInt();
}

int64_t TVODComputedRowValue::GetRawDecimal() const {
    Evaluate();
    return result_->GetRawDecimal();
}

double TVODComputedRowValue::GetRawFloat() const {
    Evaluate();
    return result_->GetRawFloat();
}

TVODMemoryStream* TVODComputedRowValue::GetBlobStream() {
    Evaluate();
    TVODMemoryStream* stream = result_->GetRawBlob();
    // Rewinds only at the first call after an evaluation, so a caller reading in pieces goes on
    // from where it stopped. GetRawBlob leaves the position alone.
    if (stream && !resultStreamReset_) {
        stream->SetPosition(0);
        resultStreamReset_ = true;
    }
    return stream;
}

void TVODComputedRowValue::SetModified(bool flag) {
    // The result is dropped whichever way flag goes, and also when the base method returns early
    // because of a dependency cycle.
    evaluated_ = false;
    TVODRowValue::SetModified(flag);
}

void TVODComputedRowValue::ResetModified() {
    evaluated_ = false;
    TVODRowValue::ResetModified();
}

// ---- the row list -------------------------------------------------------------------

TVODRowValueBlock::~TVODRowValueBlock() {
    // The values were built in place inside the slots, so their destructors must be called by
    // hand. Only the made_ slots hold a value; they are destroyed last to first.
    while (made_ > 0)
        slots_[static_cast<size_t>(--made_)].value->~TVODRowValue();
}

void TVODRowValueBlock::Reserve(int32_t count) {
    if (count <= 0)
        return;
    // The slots are left uninitialized and replace the former ones without destroying values in
    // them, so this must run before the first value is made, as CreateValues does.
    slots_ = std::make_unique_for_overwrite<TSlot[]>(static_cast<size_t>(count));
    capacity_ = count;
}

TVODRowValues::TVODRowValues(const TVODColumnDefs& columns) : columns_(columns) {
    CreateValues();
}

// Builds one value per column, in column order. A value's index is therefore its column's index,
// which the dependents' indexes and the large-object list rely on.
void TVODRowValues::CreateValues() {
    const int32_t count = columns_.Count();
    values_.Reserve(count);
    TVODValue** slots = FillFresh(count);
    for (int32_t i = 0; i < count; ++i) {
        const TVODColumnDef* column = &columns_.Column(i);
        TVODRowValue* value;
        if (column->IsComputed())
            value = values_.Make<TVODComputedRowValue>(this, column);
        else
            value = values_.Make<TVODStaticRowValue>(this, column);
        slots[i] = value;
        // The value read the column's type already.
        if (value->DataType() == kDataTypeBlob) {
            // A computed BLOB is listed as well but does not set storesBlobs_, so a row whose only
            // BLOBs are computed skips LoadBlobs and SaveBlobs.
            AddLargeObject(i);
            storesBlobs_ = storesBlobs_ || !column->IsComputed();
        }
    }
}

// Indexes stay in the inline array until it is full. The first one beyond it copies the whole
// array into the vector, so that LargeObjects can always hand out one unbroken run. With room for
// four, the fifth index moves the four and is then appended.
void TVODRowValues::AddLargeObject(int32_t index) {
    if (largeObjectCount_ < kInlineLargeObjects) {
        inlineLargeObjects_[largeObjectCount_] = index;
    } else {
        if (moreLargeObjects_.empty())
            moreLargeObjects_.assign(inlineLargeObjects_, inlineLargeObjects_ + largeObjectCount_);
        moreLargeObjects_.push_back(index);
    }
    ++largeObjectCount_;
}

// The span points into this list's own storage, and a later AddLargeObject may move it.
std::span<const int32_t> TVODRowValues::LargeObjects() const {
    const int32_t* first =
        moreLargeObjects_.empty() ? inlineLargeObjects_ : moreLargeObjects_.data();
    return {first, static_cast<size_t>(largeObjectCount_)};
}

void TVODRowValues::SetStream(TVODMemoryStream* rowImage) {
    // The same image again keeps the modified flags; a different one clears them, as they
    // described the former row.
    if (rowImage == rowImage_)
        return;
    rowImage_ = rowImage;
    ClearModified();
}

void TVODRowValues::SetAllModified(bool flag) {
    for (int32_t i = 0; i < Count(); ++i)
        RowValue(i)->SetModified(flag);
    // Needed after the loop, because clearing the values one by one does not clear the row's flag.
    Modified = flag;
}

void TVODRowValues::SetAllNull() {
    // Zeroes the image from its first byte, header included, whereas AssignImage leaves the header
    // alone.
    if (rowImage_ && rowImage_->GetSize() > 0)
        std::fill_n(rowImage_->Memory(), rowImage_->GetSize(), uint8_t{0});
    ClearModified();
}

// Another row list is copied as a whole image; other lists go value by value, by position, and
// values beyond the shorter list stay unchanged.
void TVODRowValues::Assign(const TVODValues& source) {
    if (auto* rows = dynamic_cast<const TVODRowValues*>(&source)) {
        Assign(*rows);
        return;
    }
    // The list owns no values in the value list's sense (they live in its
    // block), so the copy is made here rather than by taking references.
    int32_t n = std::min(Count(), source.Count());
    for (int32_t i = 0; i < n; ++i) {
        TVODValue* mine = GetValue(i);
        const TVODValue* theirs = source.GetValue(i);
        if (mine != nullptr && theirs != nullptr)
            mine->Assign(*theirs);
    }
}

void TVODRowValues::Assign(const TVODRowValues& source) {
    if (!source.rowImage_) {
        ClearModified();
        return;
    }
    AssignImage(*source.rowImage_);
}

void TVODRowValues::AssignImage(const TVODMemoryStream& image) {
    ClearModified();
    if (!rowImage_)
        return;
    // Only the part both images have is copied, and the header stays this row's own. Images of 120
    // and 100 bytes copy 100 less the header size. The count is negative when an image is shorter
    // than the header, and nothing is copied then.
    int64_t count = std::min(rowImage_->GetSize(), image.GetSize()) - kRowImageHeaderSize;
    if (count > 0)
        std::copy_n(image.Memory() + kRowImageHeaderSize, count,
                    rowImage_->Memory() + kRowImageHeaderSize);
}

// Compares by position, and the first difference decides. Internal columns are left out, and
// values beyond the shorter list are ignored, so a shorter list can compare as equal.
int TVODRowValues::Compare(const TVODValues& other, int32_t length, bool caseInsensitive) const {
    int32_t n = std::min(Count(), other.Count());
    for (int32_t i = 0; i < n; ++i) {
        if (columns_.Column(i).IsInternal())
            continue;
        const TVODValue* mine = GetValue(i);
        const TVODValue* theirs = other.GetValue(i);
        if (mine == nullptr || theirs == nullptr)
            continue;
        int result;
        if (mine->IsTextType()) {
            // The length limits only the last value of other: with three values and a length of 4,
            // the first two are compared whole and the third by its partial length of 4.
            int32_t partial = i == other.Count() - 1 ? length : 0;
            result = mine->Compare(*theirs, partial, caseInsensitive, mine->Collation());
        } else {
            result = mine->Compare(*theirs, 0, false, 0);
        }
        if (result != 0)
            return result;
    }
    return 0;
}

// Key value i is held against the column that index column i names, not against column i. A key
// with fewer values than the index has columns compares as equal once its own values match.
int TVODRowValues::CompareIndexColumns(const TVODValues& keyValues, int32_t partialLength,
                                       bool caseInsensitive,
                                       const TVODIndexColumnDefs& indexColumns) const {
    int32_t n = indexColumns.Count();
    for (int32_t i = 0; i < n && i < keyValues.Count(); ++i) {
        const TVODValue* mine = GetValue(indexColumns.ColumnIndex(i));
        const TVODValue* key = keyValues.GetValue(i);
        if (mine == nullptr || key == nullptr)
            continue;
        int result;
        if (mine->IsTextType()) {
            // Partial matching belongs to the last index column, not to the last key value: with
            // three index columns and a key of two, both values are compared whole.
            int32_t partial = i == n - 1 ? partialLength : 0;
            result = mine->Compare(*key, partial, caseInsensitive, mine->Collation());
        } else {
            result = mine->Compare(*key, 0, false, 0);
        }
        if (result != 0)
            return result;
    }
    return 0;
}

// Writes the image without its header, then one byte per column when asked. No sizes are stored,
// so LoadFromStream needs the same columns, image size and withModified to read it back.
void TVODRowValues::SaveToStream(TVODStream& stream, bool withModified) const {
    if (rowImage_ && rowImage_->GetSize() > kRowImageHeaderSize)
        stream.WriteData(rowImage_->Memory() + kRowImageHeaderSize,
                         static_cast<int32_t>(rowImage_->GetSize() - kRowImageHeaderSize));
    if (!withModified)
        return;
    for (int32_t i = 0; i < Count(); ++i) {
        uint8_t flag = RowValue(i)->IsModified() ? 1 : 0;
        stream.WriteData(&flag, 1);
    }
}

void TVODRowValues::LoadFromStream(TVODStream& stream, bool withModified) {
    ClearModified();
    if (rowImage_ && rowImage_->GetSize() > kRowImageHeaderSize) {
        int64_t room = rowImage_->GetSize() - kRowImageHeaderSize;
        // A stream that ends early fills only the front of the image; the rest keeps its former
        // bytes.
        int64_t count = std::min(room, stream.GetSize() - stream.GetPosition());
        if (count > 0)
            stream.ReadData(rowImage_->Memory() + kRowImageHeaderSize, static_cast<int32_t>(count));
    }
    if (!withModified)
        return;
    for (int32_t i = 0; i < Count(); ++i) {
        uint8_t flag = 0;
        // The byte is read before the column is judged, because SaveToStream writes one for
        // computed and generated columns too. Skipping it would shift the flags of all later
        // columns.
        stream.ReadData(&flag, 1);
        const TVODColumnDef& column = columns_.Column(i);
        if (column.IsComputed() || column.IsGenerated())
            continue;
        // Goes through SetModified, so a set flag also marks the row and makes dependent computed
        // values evaluate anew.
        RowValue(i)->SetModified(flag != 0);
    }
}

void TVODRowValues::LoadBlobs() {
    // Once any column stores a BLOB, the loop visits the computed ones as well.
    if (!storesBlobs_)
        return;
    for (int32_t i : LargeObjects())
        RowValue(i)->LoadBlob();
}

void TVODRowValues::SaveBlobs(int32_t target) {
    if (!storesBlobs_)
        return;
    for (int32_t i : LargeObjects())
        RowValue(i)->SaveBlob(target);
}

void TVODRowValues::ReleaseBlobs() {
    for (int32_t i = 0; i < Count(); ++i)
        RowValue(i)->ReleaseBlob();
}

void TVODRowValues::ClearModified() {
    Modified = false;
    // Spares the walk for rows in which no value was flagged. A row with a computed column is
    // walked at every call, as that value always holds its copy.
    if (!valuesFlagged_)
        return;
    // A value may keep its copy (a computed one always does): the row then
    // stays flagged.
    bool holdsCopies = false;
    for (int32_t i = 0; i < Count(); ++i) {
        if (RowValue(i)->ClearModifiedFlag())
            holdsCopies = true;
    }
    valuesFlagged_ = holdsCopies;
}

int64_t TVODRowValues::CopyCapacity() const {
    int64_t bytes = 0;
    for (int32_t i = 0; i < Count(); ++i)
        bytes += RowValue(i)->CopyCapacity();
    return bytes;
}

// Passes on block numbers by position, so both rows should have their BLOB columns at the same
// places. Unlike LoadBlobs, this and ClearBlobReferences do not ask storesBlobs_ and so reach
// computed BLOBs in any row.
void TVODRowValues::CopyBlobReferences(const TVODRowValues& source) {
    for (int32_t i : LargeObjects())
        if (i < source.Count())
            RowValue(i)->SetBlobBlock(source.RowValue(i)->GetBlobBlock());
}

void TVODRowValues::ClearBlobReferences() {
    for (int32_t i : LargeObjects())
        RowValue(i)->SetBlobBlock(0);
}
