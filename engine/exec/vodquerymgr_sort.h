#pragma once
// The rows of an ordered result before they reach the result table. Each
// row is kept compact: its values in the sorter's form (see SaveValue),
// appended to one arena, with its sort key packed beside it: a number, or the place of its
// characters or bytes in a second arena (see TPackedKey).
// The references are sorted stably (equal keys keep the order the rows
// came in); past the memory budget each sorted batch goes to a run file of
// the session's temporary-file manager and the runs are merged at the end.
// The rows then reach the result table once, in the order its index reads
// them, so that the table lies in the order it is read.
//
// Run file, one record per row, in key order:
//   offset  size  field
//   0       4     byte count n of the row's stream form
//   4       4     byte count m of the row's packed key
//   8       n     the values of the row, in order, in the sorter's form
//   8 + n   m     the packed key, per key column: 1 byte 1 for NULL, else 0
//                 followed by the value: 8 bytes for a number (TPackedKey's
//                 Integer or Float), a 4-byte count and the bytes for text
//                 and byte strings, nothing for an unordered column
// The merge compares the packed keys and hands the row's form on as it
// lies in the read buffer: a merged row is never loaded into values.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/exec/vodquerymgr_rows.h"

class TVODFileManager;
class TVODFileStream;
class TVODStaticRowValue;

class TVODQueryManager::TRowSorter {
public:
    using TNewRow = std::function<std::unique_ptr<TResultRow>()>;
    // Gives a value the type of the result row's value at a position.
    using TTypeValue = std::function<void(TVODContainedValue&, int32_t)>;
    using TSink = std::function<void(const TResultRow&)>;
    // Takes a row as its values in the sorter's form, read in order from
    // values with LoadValue: a row held in memory reaches it without being
    // loaded into a row.
    using THeldSink = std::function<void(TVODMemoryStream& values)>;

    // order names the key values (positions in a result row); newRow makes
    // an empty row typed as the result's, typeValue types one value so;
    // runs are files named runPrefix followed by a number, made through
    // files.
    TRowSorter(const TIndexOrder& order, int32_t itemCount, TNewRow newRow, TTypeValue typeValue,
               int64_t budget, TVODFileManager& files, std::string runPrefix);
    ~TRowSorter();
    TRowSorter(const TRowSorter&) = delete;
    TRowSorter& operator=(const TRowSorter&) = delete;

    // Makes room for rows about to be added, as many as a batch can hold
    // within the budget: the row references and keys then fill memory
    // taken once, where growing by doubling would copy them into fresh
    // memory at each step. Fewer rows than expected leave the rest of the
    // room untouched; more grow as usual.
    void Expect(int64_t rows);
    void Add(const TResultRow& row);
    // Adds a row given as one value per item, each of the item's own type
    // (data type, subtype, scale and length), so that its stream form is
    // the one a result row's value would write. stored gives, per item, a
    // value of the same data type and content whose stream form is kept in
    // its place (cheaper to read); the key is taken from values.
    void Add(const TVODValue* const* values, const TVODValue* const* stored);
    // Hands every row added to sink, in key order, and empties the sorter.
    // With heldSink, the rows that never left memory go to it instead.
    // sinkCacheBytes is what the caches of the table the rows go to may
    // take meanwhile: the temporary files' memory leaves room for it.
    // sinkRowBytes is the least its files take for each row: when all the
    // rows need more than that memory, the files go to disk from the start.
    void Finish(const TSink& sink, const THeldSink& heldSink = nullptr, int64_t sinkCacheBytes = 0,
                int64_t sinkRowBytes = 0);

    // The run files written so far.
    int32_t RunCount() const { return static_cast<int32_t>(runs_.size()); }

    // What LoadValue asks of a value's type and class, worked out once for
    // a value that takes the same item of every row, and again when the
    // value it was worked out for is another or has another type.
    struct TLoadStep {
        const TVODValue* Value = nullptr;  // the value it was worked out for
        int32_t Type = -1;                 // of that value
        size_t Size = 0;                   // the fixed size of the type's data, else 0
        // Value as a table row value, whose slot is written straight; null
        // for any other value.
        TVODStaticRowValue* Row = nullptr;
    };

    // Reads the next value of a row a held sink takes into value, which
    // has the type the value had when the row was added. step is kept by
    // the caller from row to row for this value; values is a plain memory
    // stream, as a held sink's is.
    void LoadValue(TVODValue& value, TLoadStep& step, TVODMemoryStream& values);

    // How a key column's values are packed and compared: the comparison a
    // value of the column's type makes with another of the same type.
    // TextKey is text whose collation has a byte sort key: the key is
    // packed and compared as bytes, with no collation work per comparison.
    enum class TKeyKind : uint8_t { Text, TextKey, Bytes, Integer, Float, Unordered };
    // One key value of a held row. Text and byte strings point at their
    // bytes: in the key text chunks (text of kind TextKey as its sort key),
    // or in a run file's record as read; every whole number, date, time and
    // decimal keeps its raw integer, which orders as the value does.
    struct TPackedKey {
        union {
            int64_t Integer;
            double Float;
            const char* Text;
        };
        uint32_t TextLength;
        bool Null;
    };
    struct TKeyColumn {
        TKeyKind Kind;
        uint32_t Collation;
        bool Descending;
    };
    // Negative when a goes before b in column's order, 0 for equal keys:
    // what TIndexOrder::CompareKey answers for the values packed.
    static int CompareKeys(const TKeyColumn& column, const TPackedKey& a, const TPackedKey& b);
    // A 64-bit image of a key that keeps its column's order: where the
    // images of two keys differ, the keys order as the images do; equal
    // images leave the order to the whole comparison. NULL takes the first
    // image (the last when the column descends), a byte string its first 8
    // bytes read as a big-endian number (a shorter one padded with zeros),
    // a number its value with the sign bit flipped; every key of another
    // kind has the same image.
    static uint64_t KeyImage(const TKeyColumn& column, const TPackedKey& key);
    // What orders keys of equal images further: a byte string's bytes 8 to
    // 14 and then its length (up to 16) plus one, a number 1; NULL and
    // every key of another kind 0 (inverted, as the image, when the column
    // descends). Where both words are equal for a byte string no longer
    // than 15 bytes or for a number, the keys are equal too.
    static uint64_t KeyTail(const TKeyColumn& column, const TPackedKey& key);
    // The length byte of KeyTail that stands for 16 bytes or more.
    static constexpr uint64_t kLongKeyTail = 17;

    // Memory taken in chunks and handed out in order, so that what was
    // handed out never moves. The chunks can be handed out again from the
    // first (a batch after a run was written takes the memory of the one
    // before, which costs no fresh pages) or given back.
    class TChunks {
    public:
        // Room for size bytes: in the chunk in use, else in the next kept
        // chunk large enough, else in a new one of chunkSize bytes (size,
        // if more). charged adds the size of a chunk put in use.
        uint8_t* Take(size_t size, size_t chunkSize, int64_t& charged);
        // Whether no chunk is in use yet.
        bool NoneInUse() const { return inUse_ == 0; }
        // The bytes of the chunks kept, in use or not.
        int64_t Bytes() const;
        // Hands the chunks out again from the first.
        void Reuse() {
            inUse_ = 0;
            next_ = nullptr;
            free_ = 0;
        }
        void Release() {
            Reuse();
            chunks_.clear();
            chunks_.shrink_to_fit();
        }

    private:
        struct TChunk {
            std::unique_ptr<uint8_t[]> Data;
            size_t Size;
        };
        std::vector<TChunk> chunks_;
        size_t inUse_ = 0;         // the chunks handed out from, the last partly
        uint8_t* next_ = nullptr;  // the free bytes of the last chunk in use
        size_t free_ = 0;          // how many there are
    };

    // The packed keys of rows, in the order the rows were added: what the
    // sorter orders its rows by, and what orders the groups of a grouped
    // result, without a virtual value comparison per step of the sort.
    class TPackedKeys {
    public:
        TPackedKeys(const TIndexOrder& order, const TTypeValue& typeValue);
        // Packs row's key; answers the bytes it takes.
        int64_t Add(const TResultRow& row);
        // The same for a row given as one value per item.
        int64_t Add(const TVODValue* const* values);
        // Fills sorted with the numbers of the rows added (0 for the first),
        // stably sorted by key: rows of equal keys keep the order they came
        // in.
        void Sorted(std::vector<uint32_t>& sorted);
        // Empties the keys and gives their memory back.
        void Clear();
        // Empties the keys and keeps their memory for the next ones.
        void Reuse();
        // Makes room for the keys of rows rows; their text takes its first
        // chunk at the first key's text, twice what that many keys like it
        // take, within maxText bytes and the size of a chunk.
        void Reserve(size_t rows, size_t maxText) {
            keyChunks_.reserve(rows * columns_.size() / kKeysPerChunk + 1);
            textRows_ = rows;
            maxText_ = maxText;
        }
        const std::vector<TKeyColumn>& Columns() const { return columns_; }
        // The bytes the key of row (0 for the first added) takes in its run
        // file form.
        size_t KeySize(uint32_t row) const;
        // Writes that form to out, which has room for KeySize(row) bytes,
        // and answers its size; with out null it only sizes it.
        size_t WriteKey(uint32_t row, uint8_t* out) const;
        // Reads a key of size bytes in run file form from data into keys,
        // one per column, their text pointing into data; False when the key
        // does not fit its size.
        bool ReadKey(const uint8_t* data, size_t size, std::vector<TPackedKey>& keys) const;

    private:
        // Packs the key of the row whose value at a position valueAt
        // answers; contained when those are the values of a result row.
        template <class ValueAt>
        int64_t AddKey(const ValueAt& valueAt, bool contained);

        // The keys and their text are held in chunks (of this many keys,
        // and of up to this many bytes), each below the size the allocator
        // maps on its own: freed once sorted, their memory stays with the
        // allocator for the result table's caches, which fill next, rather
        // than going back to the system and being taken fresh again. A
        // chunk never moves, so a key points at its text.
        static constexpr size_t kKeysPerChunk = 8000;
        static constexpr size_t kTextChunkBytes = 128000;

        // The key at position i (columns_.size() keys per row).
        const TPackedKey& Key(size_t i) const {
            return keyChunks_[i / kKeysPerChunk][i % kKeysPerChunk];
        }
        TPackedKey& NewKey();

        const TIndexOrder& order_;
        std::vector<TKeyColumn> columns_;  // one per key of order_
        // Each key column's value typed as the result row's, packed from.
        std::vector<std::unique_ptr<TVODContainedValue>> values_;
        std::vector<std::unique_ptr<TPackedKey[]>> keyChunks_;
        size_t keyCount_ = 0;  // the keys held
        // The characters and bytes of the keys; a text longer than a chunk
        // has a chunk of its own.
        TChunks text_;
        // The first key's images and tails, two words a row, as Sorted sorts.
        std::vector<uint64_t> images_;
        // The sort's room beside the row numbers, kept from batch to batch
        // as images_ is, so that each run sorts in memory taken once.
        std::vector<uint32_t> spare_;
        uint32_t rows_ = 0;
        size_t textRows_ = 0;  // the rows Reserve expects
        size_t maxText_ = 0;   // the most room the first text chunk takes
        // Copies size bytes of key text into the text chunks; answers where
        // they lie.
        const char* StoreText(const char* data, size_t size);
        // Room for a key's size bytes among the keys' text, to be written
        // in place (size > 0).
        char* TakeText(size_t size);
    };

private:
    class TRunReader;
    struct TRun {
        std::string Name;
        std::unique_ptr<TVODFileStream> Stream;
    };

    class TRunWriter;

    // Appends value to scratch_ in the sorter's form: a text, byte string
    // or large object as its byte count plus one (0 for NULL, in 7-bit
    // groups as a held row's count) and its bytes; any other value in its
    // stream form. Most rows take several bytes fewer than in the stream
    // form, whose NULL flag and 4-byte count each such value spares.
    void SaveValue(const TVODValue& value);
    // Appends a text, byte string or large object of length bytes at data
    // to scratch_ in the sorter's form; NULL when data is null.
    void SaveBytes(const void* data, int32_t length);
    // Room for size more bytes of the row being added.
    uint8_t* ScratchRoom(size_t size);
    // Reads the row held at position i of the batch into row.
    void LoadHeld(uint32_t i, TResultRow& row);
    // Holds the row whose stream form scratch_ holds and whose key took
    // keyBytes; writes a run when the batch outgrew the budget.
    void Keep(int64_t keyBytes);
    void WriteRun();
    // Hands the records of the runs first..end to take in key order; equal
    // keys go in run order.
    void Merge(size_t first, size_t end, const std::function<void(TRunReader&)>& take);
    // Empties the batch; keepMemory keeps its memory for the next batch,
    // else it goes back.
    void ClearBatch(bool keepMemory);

    const TIndexOrder& order_;
    int32_t itemCount_;
    TNewRow newRow_;
    TTypeValue typeValue_;
    int64_t budget_;
    TVODFileManager& files_;
    std::string runPrefix_;
    int32_t runsMade_ = 0;

    // A held row lies in one of the arena's chunks as its stream form's
    // byte count (7 bits a byte, lowest first, the top bit set on every
    // byte but the last) followed by the stream form, so that the row list
    // keeps only where it starts: 8 bytes a row, and mostly 1 in the arena.
    struct THeldRow {
        const uint8_t* Data;
        uint32_t Size;
    };
    // The stream form of the row held at place.
    static THeldRow Held(const uint8_t* place);
    // Appends a row's stream form to the arena; answers where it starts.
    // The arena grows by chunks so that rows already held are never copied
    // again.
    uint8_t* Hold(const uint8_t* data, size_t size);

    TChunks arena_;                 // the rows' stream forms
    std::vector<uint8_t*> held_;    // the rows held, as they came
    std::vector<uint32_t> sorted_;  // the rows held, in key order, as a run is written
    TPackedKeys keys_;              // of the rows held
    int64_t heldBytes_ = 0;
    int64_t rowsAdded_ = 0;  // the rows added, held or in runs
    // The row being added, in the sorter's form: its first scratchUsed_
    // bytes, the memory kept from row to row.
    std::vector<uint8_t> scratch_;
    size_t scratchUsed_ = 0;
    std::vector<TLoadStep> loadSteps_;  // of the rows the sorter loads itself
    std::string text_;                  // a text value as LoadValue reads it
    TVODBytes bytes_;                   // a byte string so
    std::vector<TRun> runs_;
};
