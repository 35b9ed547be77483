// The row file: row slot buffers, the header extension with the row
// counters, slot allocation through the free list and row locks.

#include "engine/storage/vodrowfile.h"
#include "engine/foundation/vodfreedblocks.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/foundation/vodmath.h"
#include "engine/storage/vodfilemgr.h"

// ---- row buffers ----------------------------------------------------------------

TVODRowsetRow::TVODRowsetRow(TVODRowsetManager* manager)
    : TVODTableFileBuffer(manager), rowsetManager_(manager) {}

// Fixed offsets within the header: next block at 0, status at 4, version at 5, update counter at
// 9, reserved at 13. ReadHeaderFields uses the same offsets, and the stream calls below produce
// the same order, so a change to one of these paths has to be made in all four.
void TVODRowsetRow::WriteHeaderFields(TVODMemoryStream& stream) {
    // The in-memory "reused" status is written as a live row.
    const uint8_t status = status_ == kRowReused ? kRowLive : status_;
    // Encoded for every row a save writes: where the image holds a whole
    // header at the position, the fields go in place, byte for byte as the
    // stream would write them.
    const int64_t at = stream.GetPosition();
    // The remaining room is found by subtraction, so a position past the end gives a negative
    // number and takes the stream path, which also serves an image still too short for a header.
    if (at >= 0 && stream.GetSize() - at >= kRowHeaderSize) {
        uint8_t* header = stream.Memory() + at;
        const int32_t nextBlock = GetNextBlock();
        std::memcpy(header, &nextBlock, sizeof nextBlock);
        // Only the local copy of the status is translated. The buffer itself stays kRowReused
        // after the save, and a row read back from the file shows kRowLive instead.
        header[4] = status;
        std::memcpy(header + 5, &version_, sizeof version_);
        std::memcpy(header + 9, &updateCounter_, sizeof updateCounter_);
        std::memcpy(header + 13, &reserved_, sizeof reserved_);
        // Copying into the memory leaves the stream's position where it was. It is moved by hand
        // so that whatever follows the header lands where the stream path would put it.
        stream.SetPosition(at + kRowHeaderSize);
        SetModified(false);
        return;
    }
    TVODTableFileBuffer::WriteHeaderFields(stream);
    stream.WriteByte(status);
    stream.WriteInteger(version_);
    stream.WriteInteger(updateCounter_);
    stream.WriteInteger(reserved_);
    SetModified(false);
}

// Fills the fields directly rather than through the setters, which would mark the row modified for
// merely having been read.
void TVODRowsetRow::ReadHeaderFields(TVODMemoryStream& stream) {
    // Decoded for every row a scan passes: a whole header is taken from the
    // image in place, field by field as the stream reads them.
    const int64_t at = stream.GetPosition();
    if (at >= 0 && stream.GetSize() - at >= kRowHeaderSize) {
        const uint8_t* header = stream.Memory() + at;
        int32_t nextBlock = 0;
        std::memcpy(&nextBlock, header, sizeof nextBlock);
        SetReadNextBlock(nextBlock);
        status_ = header[4];
        std::memcpy(&version_, header + 5, sizeof version_);
        std::memcpy(&updateCounter_, header + 9, sizeof updateCounter_);
        std::memcpy(&reserved_, header + 13, sizeof reserved_);
        stream.SetPosition(at + kRowHeaderSize);
        SetModified(false);
        return;
    }
    TVODTableFileBuffer::ReadHeaderFields(stream);
    status_ = stream.ReadByte();
    version_ = stream.ReadInteger();
    updateCounter_ = stream.ReadInteger();
    reserved_ = stream.ReadInteger();
    SetModified(false);
}

// The new status depends on the old one, so the buffer must still carry the status it was read
// with. A deleted slot becomes kRowReused, anything else kRowLive; a second call on the same
// buffer would turn kRowReused into kRowLive.
void TVODRowsetRow::Initialize() {
    TVODTableFileBuffer::Initialize();
    version_ = 0;
    updateCounter_ = 0;
    reserved_ = 0;
    status_ = status_ == kRowDeleted ? kRowReused : kRowLive;
}

// The fields are copied past the setters, so this method adds no modified mark of its own for a
// differing status, version or counter.
void TVODRowsetRow::AssignRow(const TVODRowsetRow& other) {
    Assign(other);
    status_ = other.status_;
    version_ = other.version_;
    updateCounter_ = other.updateCounter_;
    reserved_ = other.reserved_;
}

// Statuses are compared as held in memory: a kRowReused buffer differs from the same row read back
// as kRowLive, even when all else matches.
bool TVODRowsetRow::IsSameRow(const TVODRowsetRow& other) const {
    return IsSameBlock(other) && status_ == other.status_ && version_ == other.version_ &&
           updateCounter_ == other.updateCounter_ && reserved_ == other.reserved_;
}

// Like the two setters after it, marks the row modified only on a real change, so storing the
// value already there causes no extra write.
void TVODRowsetRow::SetStatus(uint8_t value) {
    if (value == status_)
        return;
    status_ = value;
    MarkModified();
}

void TVODRowsetRow::SetVersion(int32_t value) {
    if (value == version_)
        return;
    version_ = value;
    MarkModified();
}

void TVODRowsetRow::SetUpdateCounter(int32_t value) {
    if (value == updateCounter_)
        return;
    updateCounter_ = value;
    MarkModified();
}

// Unlike SetUpdateCounter, marks the row modified on every call. The value returned is the one
// after the step.
int32_t TVODRowsetRow::IncUpdateCounter() {
    StepCounter(updateCounter_, 1);
    MarkModified();
    return updateCounter_;
}

// The row ID is not a header field of this class but part of the row image, so it is read from
// there on each call. An image too short to hold its four bytes gives 0.
int32_t TVODRowsetRow::GetRowID() const {
    int32_t id = 0;
    const TVODMemoryStream& image = Image();
    if (image.GetSize() >= kRowIDOffset + 4)
        std::copy_n(image.Memory() + kRowIDOffset, 4, reinterpret_cast<uint8_t*>(&id));
    return id;
}

// ---- row values bound to a row ------------------------------------------------------

TVODRowsetRowValues::TVODRowsetRowValues(const TVODColumnDefs& columns,
                                         TVODTableServices* tableManager)
    : TVODRowValues(columns), tableManager_(tableManager) {}

// Keeps a plain pointer and takes no ownership: the row must outlive the binding, or be replaced
// here first. Passing null clears both the row and the stream, so the two never disagree.
void TVODRowsetRowValues::SetRow(TVODRowsetRow* row) {
    row_ = row;
    SetStream(row ? &row->Image() : nullptr);
}

// The bound row's version goes along with the request; without a row it is 0.
void TVODRowsetRowValues::ReadBlob(int32_t block, TVODMemoryStream& stream, bool compressed) {
    tableManager_->ReadBlob(row_ ? row_->GetVersion() : 0, block, stream, compressed);
}

// Block and size are references because the write may change them. TVODStaticRowValue::SaveBlob
// passes in the slot's present block and stores both results back into the slot.
void TVODRowsetRowValues::WriteBlob(int32_t target, int32_t& block, int32_t& size,
                                    int32_t compressionLevel, TVODMemoryStream& stream) {
    tableManager_->WriteBlob(target, block, size, compressionLevel, stream);
}

void TVODRowsetRowValues::EvaluateExpression(TVODColumnExpression& expression) {
    tableManager_->EvaluateExpression(*this, expression);
}

// ---- the row file manager ---------------------------------------------------------

TVODRowsetManager::TVODRowsetManager(TVODTableServices* tableManager)
    : TVODTableFileManager(tableManager) {}

std::string TVODRowsetManager::GetFileExtension() {
    return TableManager().GetFileExtension(TVODTableFileKind::Rows);
}

int32_t TVODRowsetManager::GetFirstBlockOffset() {
    return Table().IsSystem() ? kSystemFirstBlockOffset : kRowFirstBlockOffset;
}

int32_t TVODRowsetManager::ColumnCount() const {
    return Table().GetColumns().Count();
}

// Each column has a four-byte counter, identity or not, so the size follows the column count. The
// sum is rounded up to a multiple of 8: 101 bytes would become 104.
int32_t TVODRowsetManager::GetHeaderSize() {
    return RoundUpToMultiple(kCommonHeaderSize + kRowFileHeaderExtension + 4 * ColumnCount(), 8);
}

std::unique_ptr<TVODTableFileBuffer> TVODRowsetManager::CreateBuffer() {
    return std::make_unique<TVODRowsetRow>(this);
}

// Builds the buffer in memory the caller provides, which must be large enough and aligned for a
// TVODRowsetRow. Such an object is ended by calling its destructor, not by delete.
TVODTableFileBuffer* TVODRowsetManager::PlaceBuffer(void* place) {
    return new (place) TVODRowsetRow(this);
}

int32_t TVODRowsetManager::GetBlockSize() {
    return Table().GetColumns().GetRowSize();
}

int32_t TVODRowsetManager::GetCacheCapacity() {
    return std::max(Table().GetMaxRowBufferSize() / GetBlockSize(), kRowMinCacheCapacity);
}

// The smallest of three bounds wins: an eighth of the cache capacity, a fixed number of blocks,
// and a byte allowance divided by the row size. For wide rows the last one shrinks the number.
int32_t TVODRowsetManager::GetKeptBlockLimit() {
    return std::min(
        {GetCacheCapacity() / 8, kRowKeptBlocks, kRowKeptBytes / std::max(GetBlockSize(), 1)});
}

int32_t TVODRowsetManager::GetCachedBufferLimit() {
    // A cached row costs its image and the buffer object beside it in a
    // slab: the table's row buffer size pays for both.
    const int32_t perRow = GetBlockSize() + static_cast<int32_t>(sizeof(TVODRowsetRow));
    // With 100000 bytes allowed, 900 for a row image and 100 for the object, the quotient is 100
    // rows; the minimum applies when wide rows push it lower.
    return std::max(Table().GetMaxRowBufferSize() / perRow, kRowMinCacheCapacity);
}

// Row data has to end where the lock bytes begin. LockRow locks the byte at this offset plus the
// row number, so a larger file would have row contents under those locks.
int64_t TVODRowsetManager::GetFileSizeLimit() {
    return TableManager().GetFileManager().GetLockBaseOffset();
}

void TVODRowsetManager::InitHeader() {
    TVODTableFileManager::InitHeader();
    rowCount_ = 0;
    lastRowID_ = 0;
    lastVersion_ = 0;
    reserved_ = 0;
    // Every header write stamps its own time; an initial header is read over
    // or written before anything looks at it.
    lastWritten_ = 0;
    const TVODColumnDefs& columns = Table().GetColumns();
    // A counter holds the last value given out, and NextIdentity adds the increment before
    // returning. A seed of 100 with an increment of 10 therefore makes 110 the first value.
    identityCounters_.assign(columns.Count(), 0);
    for (int32_t i = 0; i < columns.Count(); ++i)
        identityCounters_[i] = columns.Column(i).GetIdentitySeed();
}

void TVODRowsetManager::WriteHeaderFields(bool bumpCounter) {
    TVODTableFileManager::WriteHeaderFields(bumpCounter);
    lastWritten_ = TableManager().NewTimestamp();
    TVODMemoryStream& header = HeaderBuffer();
    // No field carries a tag or length, so ReadHeaderFields must take them in exactly this order
    // and with these widths.
    header.WriteInteger(rowCount_);
    header.WriteInteger(lastRowID_);
    header.WriteInteger(lastVersion_);
    header.WriteByte(reserved_);
    header.WriteInt64(lastWritten_);
    // Brings the list to the column count that GetHeaderSize reckons with: missing counters are
    // written as 0 and surplus ones dropped.
    identityCounters_.resize(ColumnCount(), 0);
    for (int32_t counter : identityCounters_)
        header.WriteInteger(counter);
}

void TVODRowsetManager::ReadHeaderFields() {
    TVODTableFileManager::ReadHeaderFields();
    TVODMemoryStream& header = HeaderBuffer();
    rowCount_ = header.ReadInteger();
    lastRowID_ = header.ReadInteger();
    lastVersion_ = header.ReadInteger();
    reserved_ = header.ReadByte();
    lastWritten_ = header.ReadInt64();
    // The number of counters comes from the table's column definitions, not from the header, so
    // those definitions must already match the file being read.
    identityCounters_.assign(ColumnCount(), 0);
    for (int32_t& counter : identityCounters_)
        counter = header.ReadInteger();
}

// Carries the counters from a table's former row file into this one. The row count is left out,
// and a manager of another kind is ignored.
void TVODRowsetManager::CopyHeaderCounters(TVODTableFileManager& other) {
    auto* old = dynamic_cast<TVODRowsetManager*>(&other);
    if (old == nullptr)
        return;
    lastRowID_ = old->lastRowID_;
    lastVersion_ = old->lastVersion_;
    reserved_ = old->reserved_;
    const TVODColumnDefs& columns = Table().GetColumns();
    const TVODColumnDefs& oldColumns = old->Table().GetColumns();
    identityCounters_.resize(columns.Count(), 0);
    for (int32_t i = 0; i < columns.Count(); ++i) {
        const TVODColumnDef& column = columns.Column(i);
        int32_t position = column.GetOldPosition();
        // A column without a usable old position keeps the counter it has here.
        if (position < 0 || position >= oldColumns.Count() ||
            position >= static_cast<int32_t>(old->identityCounters_.size()))
            continue;
        // Counters follow the column, not its place: one that moved from position 0 to 2 takes the
        // old counter 0 into counter 2. Both definitions must be identity columns, and a column
        // set to restart keeps its present counter.
        if (column.IsIdentity() && oldColumns.Column(position).IsIdentity() &&
            !column.RestartsIdentity())
            identityCounters_[i] = old->identityCounters_[position];
    }
    MarkHeaderDirty();
}

void TVODRowsetManager::Reset() {
    // Taken before the base class resets, so the version survives whatever that does to the header
    // fields.
    int32_t lastVersion = lastVersion_;
    TVODTableFileManager::Reset();
    rowCount_ = 0;
    lastRowID_ = 0;
    reserved_ = 0;
    // Versions keep growing across an emptied table.
    lastVersion_ = lastVersion;
    const TVODColumnDefs& columns = Table().GetColumns();
    identityCounters_.assign(columns.Count(), 0);
    for (int32_t i = 0; i < columns.Count(); ++i)
        identityCounters_[i] = columns.Column(i).GetIdentitySeed();
}

// ---- slots ----------------------------------------------------------------------

std::unique_ptr<TVODRowsetRow> TVODRowsetManager::NewBuffer() {
    // Made on its own rather than fetched through GetBuffer; the caller owns it.
    auto row = std::make_unique<TVODRowsetRow>(this);
    row->Initialize();
    return row;
}

TVODRowsetRow* TVODRowsetManager::ReadBlockEx(int32_t rowNo, bool readAhead, int32_t direction,
                                              int32_t count, bool& retry) {
    // The cast holds because CreateBuffer and PlaceBuffer make nothing but TVODRowsetRow objects.
    return static_cast<TVODRowsetRow*>(GetBuffer(rowNo, readAhead, direction, count, retry));
}

TVODRowsetRow* TVODRowsetManager::ReadBlock(int32_t rowNo, bool readAhead, int32_t direction,
                                            int32_t count) {
    // The retry answer is dropped here; a caller that needs it uses ReadBlockEx.
    bool retry = false;
    return ReadBlockEx(rowNo, readAhead, direction, count, retry);
}

// Takes a slot off the free list: its buffer is fetched, its link becomes the new list head, and
// only then is it initialized for the new row, since until that point its header still describes
// the free slot.
TVODRowsetRow* TVODRowsetManager::AllocateBlock() {
    int32_t rowNo = CheckedNextFreeBlock();
    auto* row = static_cast<TVODRowsetRow*>(GetBufferForAllocation(rowNo));
    // A link read from the file is followed only when it stays inside it.
    int32_t next = row->GetNextBlock();
    // In a file of 50 blocks, links 0 to 50 pass, while -1 or 51 is refused. The buffer is
    // released before the error is raised, and the list head has not been touched yet.
    if (next < 0 || next > GetBlockCount()) {
        ReleaseBuffer(row);
        RaiseCorrupt("Invalid next free " + GetBlockKindName() + " pointer (" +
                     std::to_string(next) + ")");
    }
    SetFreeListHead(next);
    row->Initialize();
    // The slot is written whatever the caller does next.
    row->SetModified(true);
    return row;
}

// Puts the slot at the front of the list. With head 7, freeing row 12 links 12 to 7 and makes 12
// the head. The old head must be read before it is replaced. The status is left to the caller, and
// Initialize later depends on it.
void TVODRowsetManager::FreeBlock(TVODRowsetRow* row) {
    row->SetNextBlock(GetFreeListHead());
    SetFreeListHead(row->GetBlockNo());
}

// ---- counters -------------------------------------------------------------------

int32_t TVODRowsetManager::NextRowID() {
    // Steps first and returns the new value, as NextVersion does. The header is marked dirty so
    // that the number handed out gets recorded.
    StepCounter(lastRowID_, 1);
    MarkHeaderDirty();
    return lastRowID_;
}

int32_t TVODRowsetManager::NextVersion() {
    StepCounter(lastVersion_, 1);
    MarkHeaderDirty();
    return lastVersion_;
}

int32_t TVODRowsetManager::NextIdentity(int32_t column) {
    // A column position outside the list throws std::out_of_range. A counter at 2147483647 starts
    // over at the increment, so with an increment of 5 the next value is 5.
    int32_t& counter = identityCounters_.at(column);
    int32_t increment = Table().GetColumns().Column(column).GetIdentityIncrement();
    if (counter == INT32_MAX)
        counter = increment;
    else
        counter = static_cast<int32_t>(static_cast<int64_t>(counter) + increment);
    MarkHeaderDirty();
    return counter;
}

void TVODRowsetManager::StampIdentityCounters(
    const std::vector<std::pair<int32_t, int32_t>>& counters) {
    // Pairs naming a column outside the list are passed over, where the single-counter methods
    // would throw.
    StampStructure([&] {
        for (const auto& [column, value] : counters)
            if (column >= 0 && column < static_cast<int32_t>(identityCounters_.size()))
                identityCounters_[static_cast<size_t>(column)] = value;
    });
}

int32_t TVODRowsetManager::GetIdentityCounter(int32_t column) const {
    return identityCounters_.at(column);
}

// Sets the last value used, not the next one: after storing 41 with an increment of 1,
// NextIdentity returns 42.
void TVODRowsetManager::SetIdentityCounter(int32_t column, int32_t value) {
    int32_t& counter = identityCounters_.at(column);
    if (counter == value)
        return;
    counter = value;
    MarkHeaderDirty();
}

void TVODRowsetManager::SetRowCount(int32_t value) {
    if (value == rowCount_)
        return;
    rowCount_ = value;
    MarkHeaderDirty();
}

void TVODRowsetManager::SetLastRowID(int32_t value) {
    if (value == lastRowID_)
        return;
    lastRowID_ = value;
    MarkHeaderDirty();
}

void TVODRowsetManager::SetLastVersion(int32_t value) {
    if (value == lastVersion_)
        return;
    lastVersion_ = value;
    MarkHeaderDirty();
}

// A row is locked through one byte that stands for it beyond the data: row 5 is the lock base plus
// 5. The result must be checked, as a lock that was not obtained is reported only there.
bool TVODRowsetManager::LockRow(int32_t rowNo) {
    return Stream()->LockRange(true, TableManager().GetFileManager().GetLockBaseOffset() + rowNo,
                               1);
}

bool TVODRowsetManager::UnlockRow(int32_t rowNo) {
    return Stream()->LockRange(false, TableManager().GetFileManager().GetLockBaseOffset() + rowNo,
                               1);
}

// Both ends are included, so rows 3 to 7 release five bytes in a single run. The widening to 64
// bits comes before the subtraction, keeping the count from overflowing.
bool TVODRowsetManager::UnlockRows(int32_t firstRowNo, int32_t lastRowNo) {
    return Stream()->UnlockByteRun(TableManager().GetFileManager().GetLockBaseOffset() + firstRowNo,
                                   static_cast<int64_t>(lastRowNo) - firstRowNo + 1);
}

// ---- freed blocks kept for the next object ----------------------------------------------

void* TVODRowsetManager::operator new(size_t size) {
    // Must name the same template arguments as the Give in operator delete; other arguments would
    // be a different class, and blocks given back would not be found here.
    return TVODFreedBlocks<TVODRowsetManager, 2>::Take(size);
}

void TVODRowsetManager::operator delete(void* block, size_t size) noexcept {
    TVODFreedBlocks<TVODRowsetManager, 2>::Give(block, size);
}
