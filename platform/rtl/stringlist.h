#pragma once
// TStrings, a list of text lines each with an optional non-owning object
// pointer, and TStringList, its plain implementation with sorting and
// change events. Lines are Windows-1252 text; indexes count from 0.
//
// TStrings holds the algorithms on lines (Text, CommaText, DelimitedText,
// name=value pairs, searching, loading and saving); a descendant supplies
// the storage through Get/Put/GetObject/PutObject/GetCount/InsertObject/
// Delete/Clear (list boxes and memos keep their lines in their widget).

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/persistent.h"

class TStream;

enum class TDuplicates { dupIgnore, dupAccept, dupError };
using enum TDuplicates;

class TStrings : public TPersistent {
    VOD_CLASS(TStrings, TPersistent)

public:
    int32_t Count() const { return GetCount(); }
    std::string Strings(int32_t index) const { return Get(index); }
    void SetStrings(int32_t index, const std::string& s) { Put(index, s); }
    std::string operator[](int32_t index) const { return Get(index); }
    TObject* Objects(int32_t index) const { return GetObject(index); }
    void SetObjects(int32_t index, TObject* object) { PutObject(index, object); }

    virtual int32_t Add(const std::string& s) { return AddObject(s, nullptr); }
    virtual int32_t AddObject(const std::string& s, TObject* object);
    void Append(const std::string& s) { Add(s); }
    void AddStrings(const TStrings& strings);
    void Insert(int32_t index, const std::string& s) { InsertObject(index, s, nullptr); }
    virtual void InsertObject(int32_t index, const std::string& s, TObject* object) = 0;
    virtual void Delete(int32_t index) = 0;
    virtual void Clear() = 0;
    virtual void Exchange(int32_t index1, int32_t index2);
    // Moves the line (with its object) from curIndex to newIndex.
    virtual void Move(int32_t curIndex, int32_t newIndex);

    // Position of the first line equal to s (comparison of CompareStrings), or -1.
    virtual int32_t IndexOf(std::string_view s) const;
    // Position of the first name=value line with that name, or -1.
    virtual int32_t IndexOfName(std::string_view name) const;
    int32_t IndexOfObject(const TObject* object) const;

    // Copies the lines and objects of a TStrings; other sources as TPersistent.
    void Assign(const TPersistent* source) override;

    // Every line followed by CR LF. Setting splits at CR LF, LF or CR; a
    // final line break makes no empty last line.
    std::string Text() const;
    virtual void SetText(std::string_view text);

    // Lines joined by Delimiter; a line that holds the quote character, the
    // delimiter or (unless StrictDelimiter) a blank or control character is
    // enclosed in QuoteChar with inner quote characters doubled. A single
    // empty line is written as two quote characters.
    std::string DelimitedText() const;
    void SetDelimitedText(std::string_view text);
    // DelimitedText with "," and '"' (and StrictDelimiter off).
    std::string CommaText() const;
    void SetCommaText(std::string_view text);
    char Delimiter() const { return delimiter_; }
    void SetDelimiter(char c) { delimiter_ = c; }
    char QuoteChar() const { return quoteChar_; }
    void SetQuoteChar(char c) { quoteChar_ = c; }
    bool StrictDelimiter() const { return strictDelimiter_; }
    void SetStrictDelimiter(bool value) { strictDelimiter_ = value; }

    // Name=value lines. Names(i) is the text before the first separator
    // ("" without one); Values(name) the text after it on the line
    // IndexOfName finds ("" when none); SetValues replaces or adds the line,
    // or deletes it when value is empty.
    char NameValueSeparator() const { return nameValueSeparator_; }
    void SetNameValueSeparator(char c) { nameValueSeparator_ = c; }
    std::string Names(int32_t index) const;
    std::string Values(std::string_view name) const;
    void SetValues(std::string_view name, const std::string& value);
    std::string ValueFromIndex(int32_t index) const;
    void SetValueFromIndex(int32_t index, const std::string& value);

    // Updates in a bracket raise one change notification at the end.
    void BeginUpdate();
    void EndUpdate();
    int32_t UpdateCount() const { return updateCount_; }

    // Load replaces the lines by the text (Text rules); Save writes Text.
    void LoadFromStream(TStream& stream);
    void SaveToStream(TStream& stream) const;
    void LoadFromFile(const std::string& fileName);
    void SaveToFile(const std::string& fileName) const;

protected:
    virtual int32_t GetCount() const = 0;
    virtual std::string Get(int32_t index) const = 0;
    virtual void Put(int32_t index, const std::string& s);
    virtual TObject* GetObject(int32_t index) const { return nullptr; }
    virtual void PutObject(int32_t index, TObject* object) {}
    // Called with true when the first BeginUpdate opens a bracket and with
    // false when the last EndUpdate closes it.
    virtual void SetUpdateState(bool updating) {}
    // <0, 0, >0; letter case ignored here, TStringList follows CaseSensitive.
    virtual int CompareStrings(std::string_view a, std::string_view b) const;
    [[noreturn]] static void ListIndexError(int32_t index);

private:
    std::string JoinDelimited(char delimiter, char quoteChar, bool strict) const;
    void SplitDelimited(std::string_view text, char delimiter, char quoteChar, bool strict);

    char delimiter_ = ',';
    char quoteChar_ = '"';
    char nameValueSeparator_ = '=';
    bool strictDelimiter_ = false;
    int32_t updateCount_ = 0;
};

class TStringList;
// Compares the lines at index1 and index2 of list: <0, 0, >0.
using TStringListSortCompare =
    std::function<int(TStringList& list, int32_t index1, int32_t index2)>;

// A TStrings that keeps its lines itself. Sorted keeps them in the order
// of CompareStrings (AnsiCompareStr or AnsiCompareText by CaseSensitive);
// a sorted list refuses Insert, Put, Move and Exchange with EListError
// "Operation not allowed on sorted list" and adds a line equal to one it
// holds as Duplicates says (ignore: answer the existing index; error:
// EListError "String list does not allow duplicates"; accept: add it).
// OnChanging and OnChange run before and after every change made outside
// an update bracket, and once around a bracket.
class TStringList : public TStrings {
    VOD_CLASS(TStringList, TStrings)

public:
    TNotifyEvent OnChange;
    TNotifyEvent OnChanging;

    int32_t AddObject(const std::string& s, TObject* object) override;
    void InsertObject(int32_t index, const std::string& s, TObject* object) override;
    void Delete(int32_t index) override;
    void Clear() override;
    void Exchange(int32_t index1, int32_t index2) override;
    void Move(int32_t curIndex, int32_t newIndex) override;
    int32_t IndexOf(std::string_view s) const override;

    // Binary search of a sorted list: true when found; index is the
    // position of the first equal line, or where s would be inserted.
    bool Find(std::string_view s, int32_t& index) const;
    void Sort();
    void CustomSort(const TStringListSortCompare& compare);

    bool Sorted() const { return sorted_; }
    void SetSorted(bool value);
    TDuplicates Duplicates() const { return duplicates_; }
    void SetDuplicates(TDuplicates value) { duplicates_ = value; }
    bool CaseSensitive() const { return caseSensitive_; }
    void SetCaseSensitive(bool value);

protected:
    int32_t GetCount() const override { return static_cast<int32_t>(items_.size()); }
    std::string Get(int32_t index) const override;
    void Put(int32_t index, const std::string& s) override;
    TObject* GetObject(int32_t index) const override;
    void PutObject(int32_t index, TObject* object) override;
    void SetUpdateState(bool updating) override;
    int CompareStrings(std::string_view a, std::string_view b) const override;
    virtual void Changed();
    virtual void Changing();

private:
    struct TItem {
        std::string String;
        TObject* Object;
    };
    void CheckIndex(int32_t index) const;
    void CheckUnsorted() const;
    void InsertItem(int32_t index, const std::string& s, TObject* object);
    void QuickSort(int32_t l, int32_t r, const TStringListSortCompare& compare);
    void SortItems(const TStringListSortCompare& compare);

    std::vector<TItem> items_;
    bool sorted_ = false;
    bool caseSensitive_ = false;
    TDuplicates duplicates_ = dupIgnore;
};
