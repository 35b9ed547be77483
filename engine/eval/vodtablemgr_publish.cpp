// Publishing a table and its update records: logging each stored change of
// a published table, moving the records into and out of update-file
// sections and memory streams, and applying or describing a record read
// back (the record layout is drawn in vodtablemgr.h).
//
// Everything read from a section or stream is checked against what is
// there before it is used: a record whose lengths, counts or values run
// past its end is a read error of the table (1305), never a read beyond it.

#include <algorithm>
#include <exception>
#include <vector>

#include "engine/catalog/vodconfig_columns.h"
#include "engine/catalog/vodconfig_indexes.h"
#include "engine/catalog/vodconfig_tables.h"
#include "engine/catalog/vodconfig_triggers.h"
#include "engine/eval/vodprocexec.h"
#include "engine/eval/vodtablefileset.h"
#include "engine/eval/vodtablemgr.h"
#include "engine/foundation/voderror.h"
#include "engine/foundation/vodstring.h"
#include "engine/storage/vodcompressmgr.h"
#include "engine/storage/vodindexkey.h"
#include "engine/storage/vodlockmgr.h"

namespace {

// The operation numbers in a record are one above the row operations (vodrowop):
// WritePublishedUpdateRecord adds one when it logs and ApplyUpdateRecord takes one off. A zero in
// that place is therefore refused as damage when the record is read.
constexpr int32_t kOperationInsert = 1;
constexpr int32_t kOperationUpdate = 2;
constexpr int32_t kOperationDelete = 3;
// Origins a record may carry; a longer chain is a damaged record.
constexpr int32_t kMaxOrigins = 65536;
// SAVE UPDATES writes its entries to the update file in pieces of about
// this size.
constexpr size_t kSaveWriteChunk = 256 * 1024;

std::string MessageOf(const std::exception& error) {
    if (const auto* engine = dynamic_cast<const EVODException*>(&error))
        return engine->ErrorMsg();
    return error.what();
}

// False for an exception that is not the engine's own, whatever the code asked for, since only
// EVODException carries a code.
bool IsEngineError(const std::exception& error, int32_t code) {
    const auto* engine = dynamic_cast<const EVODException*>(&error);
    return engine && engine->ErrorCode() == code;
}

// Inside a handler: a failure that is not already the operation's own
// error becomes its "Unknown error" with the failure's message.
[[noreturn]] void RaiseUnknownUpdatesError(TVODTableManager& manager, const std::exception& error,
                                           bool saving) {
    // The bare rethrow passes the exception being handled on unchanged, so this must run inside a
    // catch block. It also lets handlers nest: an error already wrapped further in is not wrapped
    // a second time.
    if (IsEngineError(error, saving ? voderr::SaveUpdates : voderr::LoadUpdates))
        throw;
    const TVODBaseTable& table = manager.Table();
    const std::string detail =
        ComposeMessage("Unknown error occurred with the %s %s (%s)",
                       {table.GetTypeName(), table.GetName(), MessageOf(error)});
    if (saving)
        manager.RaiseSaveUpdatesError(detail);
    manager.RaiseLoadUpdatesError(detail);
}

void Empty(TVODMemoryStream& stream) {
    stream.Clear();
    stream.SetPosition(0);
}

// Empties a reusable stream however the call ends.
class TEmptied {
public:
    // Holds a reference and leaves the contents alone until it goes out of scope, so the stream
    // must outlive it and a caller that needs an empty stream at the start has to empty it first.
    explicit TEmptied(TVODMemoryStream& stream) : stream_(stream) {}
    ~TEmptied() { Empty(stream_); }
    TEmptied(const TEmptied&) = delete;
    TEmptied& operator=(const TEmptied&) = delete;

private:
    TVODMemoryStream& stream_;
};

// The stored length of a value of dataType in its stream form, after the
// null flag; -1 for a length field (strings, BLOBs).
int32_t FixedValueSize(int32_t dataType) {
    switch (dataType) {
        case kDataTypeChar:
        case kDataTypeByte:
        case kDataTypeBlob:
            return -1;
        case kDataTypeBoolean:
            return 1;
        case kDataTypeSmallInt:
            return 2;
        case kDataTypeInteger:
        case kDataTypeDate:
        case kDataTypeTime:
        case kDataTypeIntervalYearMonth:
            return 4;
        case kDataTypeBigInt:
        case kDataTypeTimestamp:
        case kDataTypeIntervalDayTime:
        case kDataTypeFloat:
        case kDataTypeDecimal:
            return 8;
        default:
            return 0;
    }
}

// Reads a record from its start, every length checked against what is
// left; fail raises the table's read error.
class TRecordReader {
public:
    TRecordReader(TVODMemoryStream& stream, TVODTableManager& table)
        : stream_(stream), table_(table) {}

    // Checks without moving the position. The count is 64 bits wide so that a sum such as 5 plus a
    // length near the 32-bit limit is compared as it is and does not wrap; a negative count is an
    // error in itself.
    void Need(int64_t count) const {
        if (count < 0 || stream_.GetRemaining() < count)
            table_.RaiseUpdateFileReadError();
    }
    int32_t Integer() {
        Need(4);
        return stream_.ReadInteger();
    }
    int64_t Int64() {
        Need(8);
        return stream_.ReadInt64();
    }
    std::string String() {
        // The length is checked before the string is allocated, so a damaged length cannot ask for
        // more memory than the record has bytes left.
        const int32_t length = Integer();
        Need(length);
        std::string text(static_cast<size_t>(length), '\0');
        if (length > 0)
            stream_.ReadData(text.data(), length);
        return text;
    }
    // A count of entries that each take at least minimum bytes.
    int32_t Count(int32_t minimum) {
        // Bounds the loops that follow by the size of the record. With a minimum of 13 and 100
        // bytes left, 7 entries (91 bytes) pass and 8 (104) are refused. The product is taken in
        // 64 bits, as a damaged count could overflow 32.
        const int32_t count = Integer();
        if (count < 0 || int64_t{count} * minimum > stream_.GetRemaining())
            table_.RaiseUpdateFileReadError();
        return count;
    }
    // The bytes a value of dataType takes from the position, checked.
    int32_t ValueSize(int32_t dataType) const {
        // Only looks ahead; the position stays put. A null takes just its flag byte, a non-null
        // integer 1 + 4 = 5 bytes, and the string "abc" 1 + 4 + 3 = 8: flag, length, characters.
        Need(1);
        const int64_t start = stream_.GetPosition();
        const bool isNull = stream_.Memory()[start] != 0;
        if (isNull)
            return 1;
        const int32_t fixed = FixedValueSize(dataType);
        if (fixed >= 0) {
            Need(1 + fixed);
            return 1 + fixed;
        }
        Need(5);
        int32_t length = 0;
        // Copied byte by byte because the length may lie at any address in the record, where
        // reading it through an int32_t pointer could be misaligned.
        std::copy_n(stream_.Memory() + start + 1, 4, reinterpret_cast<uint8_t*>(&length));
        Need(int64_t{5} + length);
        return 5 + length;
    }
    void SkipValue(int32_t dataType) {
        // Gets past a value without decoding it, which is how entries for columns unknown to this
        // table are passed over.
        stream_.SetPosition(stream_.GetPosition() + ValueSize(dataType));
    }
    void ReadValue(TVODValue& value, int32_t dataType) {
        // The end is worked out from the stored lengths before anything is read, because reading
        // the value moves the position this is measured from.
        const int64_t end = stream_.GetPosition() + ValueSize(dataType);
        if (dataType == kDataTypeBlob && stream_.Memory()[stream_.GetPosition()] == 0) {
            // Large-object contents go through the value's setter, which
            // makes the row write them to its BLOB file.
            stream_.SetPosition(stream_.GetPosition() + 1);
            value.SetAsString(String());
        } else {
            value.LoadFromStream(stream_);
        }
        // The next entry starts where the lengths say, whatever number of bytes the value's own
        // reader took.
        stream_.SetPosition(end);
    }
    // Origins, operation and timestamp.
    void Head(std::vector<std::string>* origins, int32_t& operation, int64_t& timestamp) {
        // An origin takes at least the four bytes of its length, hence the minimum of 4.
        const int32_t count = Count(4);
        // A logged record names at least the table that logged it, so a count of zero is damage
        // too.
        if (count < 1 || count > kMaxOrigins)
            table_.RaiseUpdateFileReadError();
        if (origins)
            origins->clear();
        // The origins are read even when the caller passes null for them: they vary in length, and
        // the operation and timestamp can only be found by going through them.
        for (int32_t i = 0; i < count; ++i) {
            std::string origin = String();
            if (origins)
                origins->push_back(std::move(origin));
        }
        operation = Integer();
        if (operation < kOperationInsert || operation > kOperationDelete)
            table_.RaiseUpdateFileReadError();
        timestamp = Int64();
    }

private:
    TVODMemoryStream& stream_;
    TVODTableManager& table_;
};

// One entry of a column list. ReadColumnList and DescribeColumnList read the same four parts in
// the same order, so a change here has to be made in both.
void WriteColumnEntry(TVODMemoryStream& record, const TVODColumnDef& column,
                      const TVODValue& value) {
    record.WriteString(column.GetName());
    record.WriteInteger(column.GetDataType());
    record.WriteInteger(column.GetSubType());
    value.SaveToStream(record);
}

// The default stands for a delete: TRecordReader::Head has already refused numbers outside the
// three operations.
const char* UpdateTypeName(int32_t operation) {
    switch (operation) {
        case kOperationInsert:
            return "Insert";
        case kOperationUpdate:
            return "Update";
        default:
            return "Delete";
    }
}

}  // namespace

// ---- what a load holds between reading a record and applying it -----------------------

struct TVODTableManager::TUpdateLoad {
    // The primary-key index of the table.
    int32_t PrimaryKeyIndex = -1;
    // The record being applied came through these tables (oldest first).
    std::vector<std::string> Origins;
    // Values read from the record, and the row inserted or updated.
    std::unique_ptr<TVODRowsetRow> KeyBuffer;
    std::unique_ptr<TVODRowsetRowValues> KeyRow;
    // LocateUpdateRow fills this with the stored row, and ApplyUpdateRecord then takes the row's
    // version and update counter from it.
    std::unique_ptr<TVODRowsetRow> TargetBuffer;
    std::unique_ptr<TVODRowsetRowValues> TargetRow;
    // The key searched for, apart from the index's own key buffer.
    std::unique_ptr<TVODContainedIndexKeyValues> Key;
};

// The deletion is written here, after the definition of TUpdateLoad, because deleting needs the
// complete type.
void TVODTableManager::TUpdateLoadDeleter::operator()(TUpdateLoad* load) const {
    delete load;
}

TVODTableManager::TUpdateLoad& TVODTableManager::UpdateLoad() {
    // Built on first use and kept for later records, so the buffers carry over what the last
    // record left in them. ApplyUpdateRecord and DescribeUpdateRecordChecked initialize those they
    // use before reading into them.
    if (!updateLoad_) {
        updateLoad_.reset(new TUpdateLoad);
        TUpdateLoad& load = *updateLoad_;
        load.KeyBuffer = NewRowBuffer();
        load.KeyRow = std::make_unique<TVODRowsetRowValues>(table_->GetColumns(), this);
        load.KeyRow->SetRow(load.KeyBuffer.get());
        load.TargetBuffer = NewRowBuffer();
        load.TargetRow = std::make_unique<TVODRowsetRowValues>(table_->GetColumns(), this);
        load.TargetRow->SetRow(load.TargetBuffer.get());
    }
    return *updateLoad_;
}

// ---- errors ----------------------------------------------------------------------------

void TVODTableManager::RaiseSaveUpdatesError(const std::string& detail) {
    RaiseVODError(voderr::SaveUpdates, voderr::SaveUpdatesMsg,
                  {"database", DatabaseManager().GetDatabaseName(), detail});
}

void TVODTableManager::RaiseLoadUpdatesError(const std::string& detail) {
    RaiseVODError(voderr::LoadUpdates, voderr::LoadUpdatesMsg,
                  {"database", DatabaseManager().GetDatabaseName(), detail});
}

// This is a load error even when the record is being read for saving. SaveUpdates then wraps it as
// its own error, since the code is not SaveUpdates.
void TVODTableManager::RaiseUpdateFileReadError() {
    RaiseLoadUpdatesError(ComposeMessage("Error reading the %s %s from the update file",
                                         {table_->GetTypeName(), table_->GetName()}));
}

void TVODTableManager::RaiseUpdateFileMetadataMismatch(const TVODColumn& column) {
    RaiseLoadUpdatesError(ComposeMessage(
        "Invalid or mismatched metadata for the %s %s in the %s %s in the update file",
        {column.GetTypeName(), column.GetName(), table_->GetTypeName(), table_->GetName()}));
}

// ---- record storage --------------------------------------------------------------------

void TVODTableManager::ReadPublishedUpdate(int32_t& blockNo, TVODMemoryStream& stream,
                                           bool compressed) {
    // An empty stream is the answer for "no more records", and for a table that is not published;
    // the saving loops stop on it.
    Empty(stream);
    if (!table_->Published())
        return;
    if (!compressed) {
        PublishedFile().ReadUpdate(blockNo, stream);
    } else {
        // The packed form passes through PublishStream2, so the caller must not hand that stream
        // in as the target.
        TEmptied scratch(PublishStream2());
        PublishedFile().ReadUpdate(blockNo, PublishStream2());
        // Nothing read means the end of the records. Skipping the decompression leaves the target
        // empty, which is what the callers test for.
        if (PublishStream2().GetSize() > 0) {
            PublishStream2().SetPosition(0);
            GetCompressionManager().Uncompress(PublishStream2(), stream);
        }
    }
    stream.SetPosition(0);
}

void TVODTableManager::WritePublishedUpdate(TVODMemoryStream& stream, int32_t compressionLevel) {
    if (!table_->Published())
        return;
    // Nothing here marks a record as compressed or not. The reader has to be told, and the callers
    // in this file derive it from PublishCompression() being above zero, the same test as here.
    if (stream.GetSize() == 0 || compressionLevel <= 0) {
        PublishedFile().WriteUpdate(stream);
        return;
    }
    TEmptied scratch(PublishStream2());
    TVODCompressionManager& compression = GetCompressionManager();
    compression.SetLevel(compressionLevel);
    // The record has just been written and its position is at the end; compression has to start
    // from the first byte.
    stream.SetPosition(0);
    compression.Compress(stream, PublishStream2());
    PublishedFile().WriteUpdate(PublishStream2());
}

// ---- logging a change ------------------------------------------------------------------

void TVODTableManager::WritePublishedUpdateRecord(int32_t rowNo, const TVODRowValues* newRow,
                                                  int32_t operation) {
    static_cast<void>(rowNo);
    TVODMemoryStream& record = RecordStream();
    TEmptied emptied(record);
    Empty(record);
    // A change made while a record is applied carries that record's
    // origins on, so that it never returns where it came from.
    if (table_->LoadingUpdates && updateLoad_) {
        // The extra one is this table itself, whose ID follows below. A record that came through A
        // and B and is applied in C is logged with a count of 3: A, B, C.
        record.WriteInteger(static_cast<int32_t>(updateLoad_->Origins.size()) + 1);
        for (const std::string& origin : updateLoad_->Origins)
            record.WriteString(origin);
    } else {
        record.WriteInteger(1);
    }
    // Written last, which keeps the origins oldest first. ApplyUpdateRecord looks for this ID to
    // recognise a record that has already been here.
    record.WriteString(table_->PublishID());
    record.WriteInteger(operation + 1);
    const int64_t timestamp = NewTimestamp();
    record.WriteInt64(timestamp);
    // The file is told the same timestamp that went into the record, so NewTimestamp must be
    // called just once per change.
    PublishedFile().SetLastUpdateTimestamp(timestamp);
    const TVODColumnDefs& columns = table_->GetColumns();
    // An insert carries a value list only, a delete a key list only, and an update both, key
    // first. The navigator must still stand on the row being changed, as the key is taken from its
    // current values.
    if (operation != vodrowop::Insert) {
        // The primary key of the stored row, before the change.
        const TVODRowValues& stored = RowNavigator()->CurrentValues();
        const int32_t indexNo = table_->Indexes().FindIndexByType(kIndexTypePrimaryKey);
        if (indexNo < 0) {
            // Without a primary key an empty list is written instead of leaving it out, so the
            // reader still finds a count in this place.
            record.WriteInteger(0);
        } else {
            const TVODIndexColumnDefs& key = table_->GetIndexes().Index(indexNo).GetIndexColumns();
            record.WriteInteger(key.Count());
            for (int32_t i = 0; i < key.Count(); ++i) {
                // Turns the position within the key into the column's position in the table; the
                // two differ whenever the key does not start at the first column or follow the
                // table's order.
                const int32_t column = key.ColumnIndex(i);
                WriteColumnEntry(record, columns.Column(column), *stored.GetValue(column));
            }
        }
    }
    if (operation != vodrowop::Delete && newRow) {
        // The number of entries is known only after the loop, so a zero holds its place and is
        // overwritten afterwards. An update that modifies two of five columns ends up with 2 here,
        // unless the mode asks for all columns.
        const int64_t countAt = record.GetPosition();
        record.WriteInteger(0);
        int32_t count = 0;
        // Publish mode 1 logs the unmodified columns as well; in other modes a row with nothing
        // marked modified gives an empty list.
        const bool allColumns = table_->PublishMode() == 1;
        for (int32_t c = 0; c < newRow->Count(); ++c) {
            const TVODColumnDef& column = columns.Column(c);
            // Internal and computed columns are not carried. The reading side passes over them as
            // well should a record name one.
            if (column.IsInternal() || column.IsComputed())
                continue;
            if (!allColumns && !newRow->RowValue(c)->IsModified())
                continue;
            WriteColumnEntry(record, column, *newRow->GetValue(c));
            ++count;
        }
        // The position goes back to the end after the count is patched, so that the stream is left
        // as if it had been written straight through.
        const int64_t end = record.GetPosition();
        record.SetPosition(countAt);
        record.WriteInteger(count);
        record.SetPosition(end);
    }
    WritePublishedUpdate(record, table_->PublishCompression());
}

// ---- publishing ------------------------------------------------------------------------

void TVODTableManager::Publish(int32_t publishMode) {
    // A table already published keeps its records and its mode; a different publishMode is not
    // taken over in that case.
    if (table_->Published())
        return;
    // The file is made anew before the catalog records the table as
    // published: whatever a kill leaves, the published table finds an
    // empty file, and an unpublished one ignores it.
    TVODOwnedTableFileSet files(*this, *this, false, true);
    files.Published()->Create();
    files.Published()->Close();
    table_->SetPublished(true);
    table_->SetPublishMode(publishMode);
}

void TVODTableManager::Unpublish() {
    // Changes only the catalog state. The records stay in their file until ArchivePublishedUpdates
    // deals with it.
    if (!table_->Published())
        return;
    table_->SetPublished(false);
}

void TVODTableManager::ArchivePublishedUpdates() {
    // Once the catalog no longer records the table as published, its
    // published-updates file becomes the backup copy.
    TVODOwnedTableFileSet files(*this, *this, false, true);
    files.BackupFiles(*this, true, false, false, false, true);
}

void TVODTableManager::ClearPublishedUpdates() {
    if (!table_->Published())
        return;
    // The transaction lock is taken before the write lock and, by the order of the two scopes,
    // released after it.
    TVODLockScope transaction(*this, vodlock::Transaction);
    TVODLockScope write(*this, vodlock::Write);
    BeginReadFiles();
    PublishedFile().Reset();
    // Flushed before the scopes end, so that both locks are still held while the emptied file is
    // written.
    FlushChanges(true);
}

int64_t TVODTableManager::GetPublishedSize() {
    // Without a rowset manager the size is reported as zero and no file is touched.
    if (!table_->Published() || !rowsetManager_)
        return 0;
    BeginReadFiles();
    // Counts whole blocks, not the bytes of the records in them. Widening the block size first
    // keeps the product in 64 bits: 1,000,000 blocks of 4096 bytes make 4,096,000,000, more than
    // an int32_t holds.
    return int64_t{PublishedFile().GetBlockSize()} * PublishedFile().GetBlockCount();
}

// ---- saving ------------------------------------------------------------------------------

bool TVODTableManager::SaveUpdates(TVODStream& stream, int64_t& bytesDone, int32_t compressionLevel,
                                   int64_t& lastTimestamp, int64_t totalBytes) {
    if (!table_->Published())
        RaiseSaveUpdatesError(ComposeMessage("The %s %s is not published",
                                             {table_->GetTypeName(), table_->GetName()}));
    // Both shared streams are emptied on the way out, whether the save finishes, is cancelled or
    // fails.
    TEmptied record(PublishStream());
    TEmptied packed(PublishStream2());
    // Entries gather here and reach the file in large writes rather than
    // two small ones per record.
    std::vector<uint8_t> pending;
    auto writePending = [&] {
        const auto size = static_cast<int32_t>(pending.size());
        // A write that takes fewer bytes than asked is an error, because the rest of an entry
        // would be lacking in the update file.
        if (size > 0 && stream.WriteData(pending.data(), size) != size)
            RaiseSaveUpdatesError(ComposeMessage("Error writing the %s %s to the update file",
                                                 {table_->GetTypeName(), table_->GetName()}));
        pending.clear();
    };
    try {
        TVODLockScope read(*this, vodlock::Read);
        BeginReadFiles();
        // How the table stores its records and how the update file stores them are independent. A
        // record is unpacked here if need be and packed again below at the level of the update
        // file.
        const bool compressed = table_->PublishCompression() > 0;
        const int64_t blockSize = PublishedFile().GetBlockSize();
        int32_t blockNo = 1;
        for (;;) {
            // ReadPublishedUpdate moves blockNo on past the record; the starting block is kept to
            // tell how far it went.
            const int32_t first = blockNo;
            ReadPublishedUpdate(blockNo, PublishStream(), compressed);
            if (PublishStream().GetSize() == 0)
                break;
            {
                TRecordReader reader(PublishStream(), *this);
                int32_t operation = 0;
                // Reading the head takes the timestamp and refuses a damaged record before it gets
                // into the update file. After the loop lastTimestamp is that of the last record
                // read, and it is untouched if there were none.
                reader.Head(nullptr, operation, lastTimestamp);
                PublishStream().SetPosition(0);
            }
            TVODMemoryStream* out = &PublishStream();
            if (compressionLevel > 0) {
                // PublishStream2 may still hold the packed form of the record before, so it is
                // emptied for each record.
                Empty(PublishStream2());
                TVODCompressionManager& compression = GetCompressionManager();
                compression.SetLevel(compressionLevel);
                compression.Compress(PublishStream(), PublishStream2());
                out = &PublishStream2();
            }
            // The length is that of the form being written, after any compression. A 300-byte
            // record packed to 120 adds 124 bytes to pending: the length and the 120.
            const int32_t length = static_cast<int32_t>(out->GetSize());
            const auto* lengthBytes = reinterpret_cast<const uint8_t*>(&length);
            pending.insert(pending.end(), lengthBytes, lengthBytes + 4);
            pending.insert(pending.end(), out->Memory(), out->Memory() + length);
            if (pending.size() >= kSaveWriteChunk)
                writePending();
            // Progress is counted in blocks of the published file, not in bytes written. A record
            // that moves blockNo from 5 to 8 with 4096-byte blocks adds 12,288.
            bytesDone += (blockNo - first) * blockSize;
            // A totalBytes of zero is raised to 1, so the percentage is never worked out against a
            // zero total.
            if (!UpdateProgressPercent(
                    ProgressPercent(bytesDone, std::max<int64_t>(totalBytes, 1)))) {
                // On cancelling, the records gathered so far are still written, so the update file
                // ends with a whole entry and agrees with lastTimestamp.
                writePending();
                return false;
            }
        }
        // Writes the remainder below the chunk size. It stands inside the try block so that a
        // failure here is reported like the others.
        writePending();
    } catch (const std::exception& error) {
        RaiseUnknownUpdatesError(*this, error, true);
    }
    return true;
}

void TVODTableManager::SaveAllUpdatesToStream(TVODMemoryStream& stream, bool withLength) {
    if (!table_->Published())
        RaiseSaveUpdatesError(ComposeMessage("The %s %s is not published",
                                             {table_->GetTypeName(), table_->GetName()}));
    TEmptied record(PublishStream());
    try {
        TVODLockScope read(*this, vodlock::Read);
        BeginReadFiles();
        const int64_t start = stream.GetPosition();
        // Holds the place of the total, which is known only once the records have been copied.
        if (withLength)
            stream.WriteInteger(0);
        int64_t total = 0;
        int32_t blockNo = 1;
        for (;;) {
            ReadPublishedUpdate(blockNo, PublishStream(), table_->PublishCompression() > 0);
            const int32_t length = static_cast<int32_t>(PublishStream().GetSize());
            if (length == 0)
                break;
            // The records go out uncompressed whatever the table's own setting, which is why
            // ApplyUpdatesFromStream reads them back with level 0.
            stream.WriteInteger(length);
            stream.WriteData(PublishStream().Memory(), length);
            total += int64_t{length} + 4;
        }
        // The total covers the records and their length fields but not itself: records of 100 and
        // 50 bytes give 104 + 54 = 158. The position then returns to the end so that the caller
        // can write on after the records.
        if (withLength) {
            const int64_t end = stream.GetPosition();
            stream.SetPosition(start);
            stream.WriteInteger(static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX)));
            stream.SetPosition(end);
        }
    } catch (const std::exception& error) {
        RaiseUnknownUpdatesError(*this, error, true);
    }
}

// ---- loading -----------------------------------------------------------------------------

void TVODTableManager::RequirePrimaryKey() {
    // Rows are found by primary key alone, so a table without one cannot take updates. The index
    // number and a key laid out for that index are kept in the load state; ApplyUpdateRecord calls
    // this itself if no index has been set yet.
    const int32_t indexNo = table_->Indexes().FindIndexByType(kIndexTypePrimaryKey);
    if (indexNo < 0)
        RaiseLoadUpdatesError(ComposeMessage("No primary key constraint present in the %s %s",
                                             {table_->GetTypeName(), table_->GetName()}));
    TUpdateLoad& load = UpdateLoad();
    load.PrimaryKeyIndex = indexNo;
    load.Key = std::make_unique<TVODContainedIndexKeyValues>(&indexManager_->Layout(indexNo));
}

int32_t TVODTableManager::ReadUpdateRecord(TVODStream& stream, int64_t& bytesDone,
                                           int32_t compressionLevel, int64_t limit) {
    // The record is left in PublishStream, where ReadUpdateTimestamp, ApplyUpdateRecord and
    // DescribeUpdateRecordChecked expect it. Reading another one replaces it.
    TVODMemoryStream& record = PublishStream();
    try {
        Empty(record);
        int32_t length = 0;
        // The limit counts the bytes left for this record, its length field included: with 100
        // left the length may be at most 96. The limit is tested before the read, so that nothing
        // is taken when not even a length fits.
        if (limit < 4 || stream.ReadData(&length, 4) != 4 || length < 0 || length > limit - 4)
            RaiseUpdateFileReadError();
        // A length of zero gets through here with an empty record; applying it then fails, because
        // there is no origin count to read.
        if (length > 0) {
            if (compressionLevel > 0) {
                TEmptied packed(PublishStream2());
                PublishStream2().SetSize(length);
                if (stream.ReadData(PublishStream2().Memory(), length) != length)
                    RaiseUpdateFileReadError();
                PublishStream2().SetPosition(0);
                GetCompressionManager().Uncompress(PublishStream2(), record);
            } else {
                record.SetSize(length);
                if (stream.ReadData(record.Memory(), length) != length)
                    RaiseUpdateFileReadError();
            }
        }
        record.SetPosition(0);
        bytesDone += int64_t{length} + 4;
        // The bytes taken from the source, length field included and measured before
        // decompression, so that the caller can subtract them from its limit.
        return length + 4;
    } catch (const std::exception& error) {
        RaiseUnknownUpdatesError(*this, error, false);
    }
}

int64_t TVODTableManager::ReadUpdateTimestamp() {
    TVODMemoryStream& record = PublishStream();
    record.SetPosition(0);
    TRecordReader reader(record, *this);
    int32_t operation = 0;
    int64_t timestamp = 0;
    reader.Head(nullptr, operation, timestamp);
    // Rewound so that the same record can still be applied or described after its timestamp has
    // been looked at.
    record.SetPosition(0);
    return timestamp;
}

void TVODTableManager::ClearUpdateBuffer() {
    // With no staging there is nothing to empty, and it is not created just for this.
    if (staging_)
        Empty(staging_->publish);
}

namespace {

// Reads a column list into row (the columns this table has; entries naming
// others are skipped); a known column of another data type is refused.
void ReadColumnList(TRecordReader& reader, TVODTableManager& manager, TVODRowValues& row) {
    // The smallest entry is 13 bytes: 4 for the length of an empty name, 4 for the data type, 4
    // for the sub-type and 1 for a null flag.
    const int32_t count = reader.Count(13);
    TVODColumns& columns = manager.Table().Columns();
    for (int32_t i = 0; i < count; ++i) {
        const std::string name = reader.String();
        const int32_t dataType = reader.Integer();
        reader.Integer();  // the sub-type is not compared
        auto* column = static_cast<TVODColumn*>(columns.FindByName(name, false));
        // Lets a record come from a table with other columns. The value must still be stepped over
        // by the type the record gives, or the next entry would be read from the wrong place.
        if (!column || column->IsInternal() || column->IsComputed()) {
            reader.SkipValue(dataType);
            continue;
        }
        if (column->GetDataType() != dataType)
            manager.RaiseUpdateFileMetadataMismatch(*column);
        reader.ReadValue(*row.GetValue(column->Position()), dataType);
        // Marks just the columns the record carried. When the applied change is logged again in a
        // mode other than 1, the marks decide which columns go into the new record.
        row.RowValue(column->Position())->SetModified(true);
    }
}

}  // namespace

bool TVODTableManager::LocateUpdateRow(int32_t& rowNo) {
    TUpdateLoad& load = UpdateLoad();
    const TVODIndexColumnDefs& columns =
        table_->GetIndexes().Index(load.PrimaryKeyIndex).GetIndexColumns();
    TVODContainedIndexKeyValues& key = *load.Key;
    key.UseColumns(columns.Count());
    // Key columns the record does not carry stay null in KeyRow and so are searched for as null.
    key.SetAllNull();
    for (int32_t i = 0; i < columns.Count(); ++i)
        key.GetValue(i)->Assign(*load.KeyRow->GetValue(columns.ColumnIndex(i)));
    // One read scope spans the search and the reading of the row number from the index navigator,
    // so that both belong to the same state.
    TVODReadScope read(*this);
    // The row found is delivered through TargetRow, where the caller goes on to change it.
    if (!FindIndexRow(*load.TargetRow, key, true, load.PrimaryKeyIndex))
        return false;
    rowNo = static_cast<int32_t>(IndexNavigator(load.PrimaryKeyIndex).GetCurrentRowNo());
    return true;
}

void TVODTableManager::ApplyUpdateRecord(bool ignoreMissing) {
    TUpdateLoad& load = UpdateLoad();
    // Needed only the first time; afterwards the index number and key in the load state are used
    // again.
    if (load.PrimaryKeyIndex < 0)
        RequirePrimaryKey();
    TVODMemoryStream& record = PublishStream();
    record.SetPosition(0);
    TRecordReader reader(record, *this);
    int32_t operation = 0;
    int64_t timestamp = 0;
    // The origins go into the load state rather than a local variable because
    // WritePublishedUpdateRecord reads them there when the change made below is itself logged.
    reader.Head(&load.Origins, operation, timestamp);
    // A record that passed through this table already changes nothing.
    if (table_->Published() && std::find(load.Origins.begin(), load.Origins.end(),
                                         table_->PublishID()) != load.Origins.end())
        return;
    TVODRowsetRowValues& keyRow = *load.KeyRow;
    TVODRowsetRowValues& targetRow = *load.TargetRow;
    // Both rows are reused from the record before. Without this reset, a column absent from this
    // record would keep the earlier value and its modified mark.
    load.KeyBuffer->Initialize();
    keyRow.SetRow(load.KeyBuffer.get());
    keyRow.SetAllNull();
    keyRow.ClearModified();
    load.TargetBuffer->Initialize();
    targetRow.SetRow(load.TargetBuffer.get());
    targetRow.SetAllNull();
    targetRow.ClearModified();
    // An insert's values go straight into the row inserted (large-object
    // contents are not carried by a copy of row values): LOAD UPDATE
    // triggers see them as NewRow, and what a BEFORE trigger assigns there
    // is inserted.
    ReadColumnList(reader, *this, operation == kOperationInsert ? targetRow : keyRow);
    // For an update this is where the second list starts, after the key. An insert has no second
    // list and a delete ends here.
    const int64_t valuesAt = record.GetPosition();
    // Lowers the flag on every way out, exceptions included. While it is up, changes to the table
    // are logged with the origins of this record; left up, later ordinary changes would carry them
    // too.
    struct TLoading {
        TVODBaseTable& table;
        explicit TLoading(TVODBaseTable& t) : table(t) { table.LoadingUpdates = true; }
        ~TLoading() { table.LoadingUpdates = false; }
    } loading(*table_);

    // The LOAD UPDATE triggers run around the change (their operation is
    // the record's; OldRow holds the record's key), and ordinary triggers
    // inside it as for any insert, update or delete. An ERROR trigger may
    // take an engine error over, the missing row of an update included,
    // and ask for another round.
    TVODTriggers& triggers = table_->Triggers();
    // A work copy never fires LOAD UPDATE triggers, so an error in it goes straight to the caller.
    auto hasTriggers = [&](int32_t time) {
        return !table_->IsWorkCopy() &&
               triggers.GetTriggers(time, vodrowop::LoadUpdate).Count() > 0;
    };
    const int32_t rowOperation = operation - 1;
    for (int32_t round = 0;; ++round) {
        bool abort = false;
        bool retry = false;
        try {
            int32_t rowNo = 0, version = 0, updateCount = 0;
            // A later round looks the row up afresh, since a trigger may have changed the table.
            // An insert's values are not read again: it is retried with targetRow as the round
            // before left it.
            if (operation != kOperationInsert) {
                if (!LocateUpdateRow(rowNo)) {
                    if (operation == kOperationUpdate && !ignoreMissing)
                        RaiseLoadUpdatesError(ComposeMessage(
                            "No row found in the %s %s with the primary key values of %s",
                            {table_->GetTypeName(), table_->GetName(),
                             KeyValuesToText(*load.Key)}));
                    // A row to delete that is not there counts as already deleted, with or without
                    // ignoreMissing; an update gets here only when ignoreMissing is set.
                    return;
                }
                // Taken from the row just found, so that the update or delete below is made
                // against the row as it was read.
                version = load.TargetBuffer->GetVersion();
                updateCount = load.TargetBuffer->GetUpdateCounter();
                // The stored row is now in targetRow. Its marks are cleared before the record's
                // values are laid over it, so that only the columns named in the record count as
                // modified.
                targetRow.ClearModified();
                if (operation == kOperationUpdate) {
                    // Every round starts the value list again from its beginning, as the round
                    // before has read past it.
                    record.SetPosition(valuesAt);
                    ReadColumnList(reader, *this, targetRow);
                }
            }
            if (hasTriggers(vodtrigger::Before)) {
                FireBeforeTriggers(&keyRow, &targetRow, abort, rowOperation, vodrowop::LoadUpdate);
                // A BEFORE trigger that aborts ends the record quietly: the table is not changed
                // and the caller sees no error.
                if (abort)
                    return;
            }
            targetRow.Modified = true;
            if (operation == kOperationInsert)
                InsertRow(targetRow, rowNo, version, updateCount, false);
            else if (operation == kOperationUpdate)
                UpdateRow(nullptr, targetRow, rowNo, version, updateCount);
            else
                DeleteRow(nullptr, targetRow, rowNo, version, updateCount);
            if (hasTriggers(vodtrigger::After))
                FireAfterTriggers(&keyRow, &targetRow, abort, rowOperation, vodrowop::LoadUpdate);
            return;
        } catch (const EVODException& error) {
            // A body that retries without mending anything is given up.
            if (!hasTriggers(vodtrigger::Error) || round >= kVODMaxProceduralNesting)
                throw;
            // If the ERROR triggers do not take the error over, the original exception goes on to
            // the caller unchanged.
            if (!FireErrorTriggers(error, &keyRow, abort, retry, rowOperation, vodrowop::LoadUpdate,
                                   &targetRow))
                throw;
            // The error was taken over. Without a request to retry the record counts as dealt
            // with, and the load goes on to the next one.
            if (abort || !retry)
                return;
        }
    }
}

// For callers that apply a single record: failures outside the load's own error code come out as a
// load error naming the table.
void TVODTableManager::ApplyUpdateRecordChecked(bool ignoreMissing) {
    try {
        ApplyUpdateRecord(ignoreMissing);
    } catch (const std::exception& error) {
        RaiseUnknownUpdatesError(*this, error, false);
    }
}

void TVODTableManager::ApplyUpdatesFromStream(TVODMemoryStream& stream, bool ignoreMissing,
                                              int64_t size) {
    if (size <= 0)
        return;
    TEmptied record(PublishStream());
    try {
        int64_t consumed = 0;
        // Ends for any input, as a read takes at least the four bytes of the length field or
        // raises. With a size of 158 and records of 100 and 50 bytes, the limits are 158 and 54,
        // and consumed reaches 104 and then 158.
        while (consumed < size) {
            int64_t ignored = 0;
            consumed += ReadUpdateRecord(stream, ignored, 0, size - consumed);
            ApplyUpdateRecord(ignoreMissing);
        }
    } catch (const std::exception& error) {
        RaiseUnknownUpdatesError(*this, error, false);
    }
}

// ---- describing ----------------------------------------------------------------------------

namespace {

// A column list as lines "name: value" CR LF, for the columns this table
// has.
std::string DescribeColumnList(TRecordReader& reader, TVODTableManager& manager,
                               TVODRowValues& scratch) {
    std::string text;
    // Follows the same entry layout as ReadColumnList and passes over the same columns, but sets
    // no modified marks, since the row is only a place to decode into.
    const int32_t count = reader.Count(13);
    TVODColumns& columns = manager.Table().Columns();
    for (int32_t i = 0; i < count; ++i) {
        const std::string name = reader.String();
        const int32_t dataType = reader.Integer();
        reader.Integer();
        auto* column = static_cast<TVODColumn*>(columns.FindByName(name, false));
        if (!column || column->IsInternal() || column->IsComputed()) {
            reader.SkipValue(dataType);
            continue;
        }
        if (column->GetDataType() != dataType)
            manager.RaiseUpdateFileMetadataMismatch(*column);
        TVODValue& value = *scratch.GetValue(column->Position());
        reader.ReadValue(value, dataType);
        // A null value leaves its line with the name and nothing after the colon, which looks the
        // same as an empty string.
        text += column->GetName() + ": " + (value.IsNull() ? std::string() : value.GetAsString()) +
                "\r\n";
    }
    return text;
}

}  // namespace

// Two tables are involved: this one, whose columns give the record its meaning, and target, which
// receives one row describing it. The described table is not changed, and no primary key is
// needed.
void TVODTableManager::DescribeUpdateRecordChecked(TVODTableManager& target) {
    try {
        TUpdateLoad& load = UpdateLoad();
        TVODMemoryStream& record = PublishStream();
        record.SetPosition(0);
        TRecordReader reader(record, *this);
        int32_t operation = 0;
        int64_t timestamp = 0;
        reader.Head(&load.Origins, operation, timestamp);
        load.KeyBuffer->Initialize();
        load.KeyRow->SetRow(load.KeyBuffer.get());
        load.KeyRow->SetAllNull();
        std::string keyData;
        std::string rowData;
        // The lists are read in the order they are stored, key before values. Both may use KeyRow,
        // because the key has been turned into text before the values overwrite it.
        if (operation != kOperationInsert)
            keyData = DescribeColumnList(reader, *this, *load.KeyRow);
        if (operation != kOperationDelete)
            rowData = DescribeColumnList(reader, *this, *load.KeyRow);
        std::string manifest;
        // One origin to a line, oldest first, with no line break after the last.
        for (const std::string& origin : load.Origins)
            manifest += (manifest.empty() ? "" : "\r\n") + origin;

        // The buffer comes from target, not from this table, because the row has to have the
        // layout of the table it is inserted into.
        std::unique_ptr<TVODRowsetRow> buffer = target.NewRowBuffer();
        TVODRowsetRowValues row(target.Table().GetColumns(), &target);
        buffer->Initialize();
        row.SetRow(buffer.get());
        row.SetAllNull();
        TVODColumns& columns = target.Table().Columns();
        auto set = [&](const char* name) -> TVODValue& {
            // The lookup passes true where the record readers pass false and test for null: these
            // columns are a fixed requirement on target, whereas a record may name columns a table
            // lacks.
            auto* column = static_cast<TVODColumn*>(columns.FindByName(name, true));
            return *row.GetValue(column->Position());
        };
        set("TableName").SetAsString(table_->GetName());
        set("UpdateType").SetAsString(UpdateTypeName(operation));
        set("UpdateTimeStamp").SetAsTimestamp(timestamp);
        set("Manifest").SetAsString(manifest);
        // KeyData stays null for an insert and RowData for a delete, which tells a list the record
        // does not have from one that is empty.
        if (operation != kOperationInsert)
            set("KeyData").SetAsString(keyData);
        if (operation != kOperationDelete)
            set("RowData").SetAsString(rowData);
        int32_t rowNo = 0, version = 0, updateCount = 0;
        target.InsertRow(row, rowNo, version, updateCount, false);
    } catch (const std::exception& error) {
        RaiseUnknownUpdatesError(*this, error, false);
    }
}
