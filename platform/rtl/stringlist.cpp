/*
 * Turns text into lists of lines and back, as plain text, delimited text or name=value pairs, and
 * keeps, sorts and searches such lists in memory. The general algorithms reach storage through a
 * few virtual calls, which the in-memory list answers from one vector of string and object pairs.
 * Changes made in several steps run inside an update bracket that is closed on exceptions too, so
 * listeners hear one notification before and one after. Binary search relies on the vector being
 * in the order of the current string comparison, which is why a sorted list refuses to place a
 * line at a chosen index and sorts again when letter case starts or stops counting.
 */
#include "platform/rtl/stringlist.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/properties.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/textcase.h"

VOD_IMPLEMENT_CLASS(TStrings)
VOD_IMPLEMENT_CLASS(TStringList)

namespace {

// Text up to the first NUL character: the delimited-text reader stops there,
// so that every step of its loop consumes at least one character.
std::string_view UpToNul(std::string_view text) {
    const size_t nul = text.find('\0');
    return nul == std::string_view::npos ? text : text.substr(0, nul);
}

bool IsBlank(char c) {
    // Where char is signed, bytes from 0x80 up are negative and would pass as blanks without the
    // cast. NUL is not a blank here.
    const auto u = static_cast<unsigned char>(c);
    return u >= 1 && u <= ' ';
}

// Where each line of a text ends: at its first CR or LF, else at the
// text's end. Each break character is searched for by memchr, and where it
// was found is kept until the lines pass it, so a text read line by line
// is searched once for each kind, whichever kinds of breaks it holds: a
// query's SQL text, often one long line, is set for every statement run.
class TStringListLineBreaks {
public:
    // Keeps only a view, so the text must outlive this object.
    explicit TStringListLineBreaks(std::string_view text) : text_(text) {}

    // Positions must not go backwards from call to call, because the remembered breaks are only
    // looked up again once passed. With "ab\ncd\r", LineEnd(0) finds LF at 2 and CR at 5 and
    // answers 2; LineEnd(3) searches LF again, gets the size 6, and answers the remembered 5.
    size_t LineEnd(size_t pos) { return std::min(Next('\n', pos, lf_), Next('\r', pos, cr_)); }

private:
    // The first ch at or after pos, else the text's size; found holds the
    // last answer (-1 before the first search).
    size_t Next(char ch, size_t pos, int64_t& found) const {
        // A remembered break at or beyond pos is still the first one. A kind that was not found is
        // remembered as the text's size, which no later line start exceeds, so it is not searched
        // for again.
        if (found < static_cast<int64_t>(pos)) {
            const void* at = std::memchr(text_.data() + pos, ch, text_.size() - pos);
            found = at ? static_cast<const char*>(at) - text_.data()
                       : static_cast<int64_t>(text_.size());
        }
        return static_cast<size_t>(found);
    }

    std::string_view text_;
    int64_t lf_ = -1;
    int64_t cr_ = -1;
};

// Encloses s in quote and doubles each quote inside it: a"b becomes "a""b".
std::string Quoted(std::string_view s, char quote) {
    std::string out(1, quote);
    for (char c : s) {
        out += c;
        if (c == quote)
            out += quote;
    }
    out += quote;
    return out;
}

}  // namespace

// ---- TStrings ----

void TStrings::ListIndexError(int32_t index) {
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

// Replacement for descendants without a cheaper way: the line is deleted and inserted anew. The
// object is fetched first because Delete takes it away with the line, and the bracket makes the
// two steps one change.
void TStrings::Put(int32_t index, const std::string& s) {
    TObject* object = GetObject(index);
    BeginUpdate();
    try {
        Delete(index);
        InsertObject(index, s, object);
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

// The count before the insertion is the index of the appended line.
int32_t TStrings::AddObject(const std::string& s, TObject* object) {
    const int32_t index = GetCount();
    InsertObject(index, s, object);
    return index;
}

// Goes through the virtual AddObject, so a sorted list puts each line in its place and applies its
// rule on duplicates.
void TStrings::AddStrings(const TStrings& strings) {
    BeginUpdate();
    try {
        for (int32_t i = 0; i < strings.Count(); ++i) {
            AddObject(strings.Get(i), strings.GetObject(i));
        }
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TStrings::Exchange(int32_t index1, int32_t index2) {
    BeginUpdate();
    try {
        // The first line and its object are saved because the next two calls overwrite them.
        const std::string s = Get(index1);
        TObject* o = GetObject(index1);
        Put(index1, Get(index2));
        PutObject(index1, GetObject(index2));
        Put(index2, s);
        PutObject(index2, o);
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

// newIndex is the line's position after the move, counted with the line already taken out. Moving
// 0 to 2 in A B C D leaves B C D, then inserts A at 2: B C A D.
void TStrings::Move(int32_t curIndex, int32_t newIndex) {
    if (curIndex == newIndex)
        return;
    // Checked before Delete, so that a bad target does not cost the line.
    if (newIndex < 0 || newIndex >= GetCount())
        ListIndexError(newIndex);
    BeginUpdate();
    try {
        const std::string s = Get(curIndex);
        TObject* o = GetObject(curIndex);
        Delete(curIndex);
        InsertObject(newIndex, s, o);
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

int32_t TStrings::IndexOf(std::string_view s) const {
    for (int32_t i = 0; i < GetCount(); ++i) {
        if (CompareStrings(Get(i), s) == 0)
            return i;
    }
    return -1;
}

// Lines without a separator are passed over. Only the first separator counts, so "a=b=c" has the
// name "a", and "=x" is found by an empty name.
int32_t TStrings::IndexOfName(std::string_view name) const {
    for (int32_t i = 0; i < GetCount(); ++i) {
        const std::string line = Get(i);
        const size_t sep = line.find(nameValueSeparator_);
        if (sep != std::string::npos &&
            CompareStrings(std::string_view(line).substr(0, sep), name) == 0) {
            return i;
        }
    }
    return -1;
}

int32_t TStrings::IndexOfObject(const TObject* object) const {
    for (int32_t i = 0; i < GetCount(); ++i) {
        if (GetObject(i) == object)
            return i;
    }
    return -1;
}

void TStrings::Assign(const TPersistent* source) {
    if (const auto* strings = dynamic_cast<const TStrings*>(source)) {
        // Assigning a list to itself must stop here, since Clear would empty the source before it
        // is copied.
        if (strings == this)
            return;
        BeginUpdate();
        try {
            Clear();
            AddStrings(*strings);
        } catch (...) {
            EndUpdate();
            throw;
        }
        EndUpdate();
        return;
    }
    TPersistent::Assign(source);
}

// Get answers a copy, so each line is fetched once and kept while the sizes are added up; the
// result then grows without reallocating. Lines "ab" and "c" reserve 4 + 3 = 7 characters.
std::string TStrings::Text() const {
    std::string text;
    const int32_t count = GetCount();
    std::vector<std::string> lines;
    lines.reserve(static_cast<size_t>(count));
    size_t size = 0;
    for (int32_t i = 0; i < count; ++i) {
        lines.push_back(Get(i));
        size += lines.back().size() + 2;
    }
    text.reserve(size);
    for (const std::string& line : lines) {
        text += line;
        text += "\r\n";
    }
    return text;
}

void TStrings::SetText(std::string_view text) {
    BeginUpdate();
    try {
        Clear();
        TStringListLineBreaks breaks(text);
        size_t pos = 0;
        while (pos < text.size()) {
            const size_t end = breaks.LineEnd(pos);
            // No break follows, so the rest of the text is the last line. A text that ends in a
            // break leaves the loop by its condition instead and adds no empty line.
            if (end == text.size()) {
                Add(std::string(text.substr(pos)));
                break;
            }
            Add(std::string(text.substr(pos, end - pos)));
            pos = end;
            // Takes CR, LF or CR LF as one break. LF CR counts as two, giving an empty line
            // between them: the LF is passed here and the CR ends the next line at once.
            if (text[pos] == '\r')
                ++pos;
            if (pos < text.size() && text[pos] == '\n')
                ++pos;
        }
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

std::string TStrings::DelimitedText() const {
    return JoinDelimited(delimiter_, quoteChar_, strictDelimiter_);
}

void TStrings::SetDelimitedText(std::string_view text) {
    SplitDelimited(text, delimiter_, quoteChar_, strictDelimiter_);
}

std::string TStrings::CommaText() const {
    return JoinDelimited(',', '"', false);
}

void TStrings::SetCommaText(std::string_view text) {
    SplitDelimited(text, ',', '"', false);
}

std::string TStrings::JoinDelimited(char delimiter, char quoteChar, bool strict) const {
    const int32_t count = GetCount();
    // An empty result would read back as no lines at all, so one empty line is written as a quoted
    // empty string. Two empty lines need no quotes: they give a lone delimiter, which reads back
    // as two.
    if (count == 1 && Get(0).empty())
        return std::string(2, quoteChar);
    std::string text;
    for (int32_t i = 0; i < count; ++i) {
        const std::string s = Get(i);
        const bool quote = std::any_of(s.begin(), s.end(), [&](char c) {
            return c == quoteChar || c == delimiter ||
                   (!strict && static_cast<unsigned char>(c) <= ' ');
        });
        if (i > 0)
            text += delimiter;
        text += quote ? Quoted(s, quoteChar) : s;
    }
    return text;
}

// With strict off, blanks separate lines as well as the delimiter does, and blanks around a
// delimiter are dropped: a b, "c d" gives a, b and c d. With strict on, only the delimiter
// separates and blanks belong to the lines.
void TStrings::SplitDelimited(std::string_view value, char delimiter, char quoteChar, bool strict) {
    const std::string_view text = UpToNul(value);
    auto skipBlanks = [&](size_t& pos) {
        if (strict)
            return;
        while (pos < text.size() && IsBlank(text[pos]))
            ++pos;
    };
    BeginUpdate();
    try {
        Clear();
        size_t pos = 0;
        skipBlanks(pos);
        while (pos < text.size()) {
            if (text[pos] == quoteChar) {
                // The loop counts on this call to move pos past the quoted text.
                Add(AnsiExtractQuotedStr(text, pos, quoteChar));
            } else {
                const size_t start = pos;
                while (pos < text.size() && text[pos] != delimiter &&
                       (strict || static_cast<unsigned char>(text[pos]) > ' ')) {
                    ++pos;
                }
                Add(std::string(text.substr(start, pos - start)));
            }
            skipBlanks(pos);
            if (pos < text.size() && text[pos] == delimiter) {
                // A delimiter as the very last character stands before one more, empty line, which
                // the loop would not reach: "a," gives "a" and "".
                if (pos + 1 == text.size())
                    Add(std::string());
                ++pos;
                skipBlanks(pos);
            }
        }
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

std::string TStrings::Names(int32_t index) const {
    const std::string line = Get(index);
    const size_t sep = line.find(nameValueSeparator_);
    return sep == std::string::npos ? std::string() : line.substr(0, sep);
}

// An empty answer means either no such line or a line with nothing after the separator;
// IndexOfName tells them apart.
std::string TStrings::Values(std::string_view name) const {
    const int32_t index = IndexOfName(name);
    return index < 0 ? std::string() : ValueFromIndex(index);
}

// An empty value for a name that is not in the list changes nothing. In a sorted TStringList,
// adding and deleting work, but replacing an existing line raises EListError from Put.
void TStrings::SetValues(std::string_view name, const std::string& value) {
    const int32_t index = IndexOfName(name);
    const std::string line = std::string(name) + nameValueSeparator_ + value;
    if (!value.empty()) {
        if (index < 0) {
            Add(line);
        } else {
            Put(index, line);
        }
    } else if (index >= 0) {
        Delete(index);
    }
}

// Splits at the first separator only, so "a=b=c" answers "b=c".
std::string TStrings::ValueFromIndex(int32_t index) const {
    const std::string line = Get(index);
    const size_t sep = line.find(nameValueSeparator_);
    return sep == std::string::npos ? std::string() : line.substr(sep + 1);
}

void TStrings::SetValueFromIndex(int32_t index, const std::string& value) {
    if (value.empty()) {
        Delete(index);
        return;
    }
    std::string name = Names(index);
    Put(index, name + nameValueSeparator_ + value);
}

// The count is raised after SetUpdateState, because TStringList::Changing calls its event only
// while the count is 0. Should the event raise, the bracket was not opened and must not be closed,
// which is why callers put this call before their try.
void TStrings::BeginUpdate() {
    if (updateCount_ == 0)
        SetUpdateState(true);
    ++updateCount_;
}

// The count drops first, so that Changed sees 0 and calls its event. A call without an open
// bracket is ignored.
void TStrings::EndUpdate() {
    if (updateCount_ == 0)
        return;
    if (--updateCount_ == 0)
        SetUpdateState(false);
}

int TStrings::CompareStrings(std::string_view a, std::string_view b) const {
    return AnsiCompareText(a, b);
}

// Reads from the stream's current position to its end. The old lines are cleared only in SetText,
// so a read that raises leaves them as they were; a short read keeps just the bytes that came.
void TStrings::LoadFromStream(TStream& stream) {
    const int64_t size = stream.Size() - stream.Position();
    std::string text(static_cast<size_t>(std::max<int64_t>(size, 0)), '\0');
    const int64_t read = stream.Read(text.data(), static_cast<int64_t>(text.size()));
    text.resize(static_cast<size_t>(std::max<int64_t>(read, 0)));
    SetText(text);
}

void TStrings::SaveToStream(TStream& stream) const {
    const std::string text = Text();
    stream.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
}

void TStrings::LoadFromFile(const std::string& fileName) {
    TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(file);
}

void TStrings::SaveToFile(const std::string& fileName) const {
    // fmCreate empties an existing file before the text is written.
    TFileStream file(fileName, fmCreate);
    SaveToStream(file);
}

// ---- TStringList ----

void TStringList::CheckIndex(int32_t index) const {
    if (index < 0 || index >= GetCount())
        ListIndexError(index);
}

void TStringList::CheckUnsorted() const {
    if (sorted_)
        throw EListError("Operation not allowed on sorted list");
}

std::string TStringList::Get(int32_t index) const {
    CheckIndex(index);
    return items_[static_cast<size_t>(index)].String;
}

TObject* TStringList::GetObject(int32_t index) const {
    CheckIndex(index);
    return items_[static_cast<size_t>(index)].Object;
}

// Refused on a sorted list, where new text could break the order. Both checks come before
// Changing, so a refused call raises no event.
void TStringList::Put(int32_t index, const std::string& s) {
    CheckUnsorted();
    CheckIndex(index);
    Changing();
    items_[static_cast<size_t>(index)].String = s;
    Changed();
}

// Allowed on a sorted list, since objects play no part in the order.
void TStringList::PutObject(int32_t index, TObject* object) {
    CheckIndex(index);
    Changing();
    items_[static_cast<size_t>(index)].Object = object;
    Changed();
}

// Unsorted, the line goes to the end and Duplicates is not looked at. Sorted, Find sets index to
// the insertion point even when it answers false. Under dupIgnore the line already held keeps its
// own object and the one passed in is dropped. InsertItem is called directly because InsertObject
// refuses sorted lists.
int32_t TStringList::AddObject(const std::string& s, TObject* object) {
    int32_t index = GetCount();
    if (sorted_ && Find(s, index)) {
        if (duplicates_ == dupIgnore)
            return index;
        if (duplicates_ == dupError)
            throw EListError("String list does not allow duplicates");
    }
    InsertItem(index, s, object);
    return index;
}

void TStringList::InsertObject(int32_t index, const std::string& s, TObject* object) {
    CheckUnsorted();
    // An index equal to the count is valid and appends.
    if (index < 0 || index > GetCount())
        ListIndexError(index);
    InsertItem(index, s, object);
}

void TStringList::InsertItem(int32_t index, const std::string& s, TObject* object) {
    Changing();
    items_.insert(items_.begin() + index, TItem{s, object});
    Changed();
}

void TStringList::Delete(int32_t index) {
    CheckIndex(index);
    Changing();
    items_.erase(items_.begin() + index);
    Changed();
}

void TStringList::Clear() {
    // Clearing an empty list is no change and raises no event.
    if (items_.empty())
        return;
    Changing();
    items_.clear();
    Changed();
}

void TStringList::Exchange(int32_t index1, int32_t index2) {
    CheckUnsorted();
    CheckIndex(index1);
    CheckIndex(index2);
    Changing();
    std::swap(items_[static_cast<size_t>(index1)], items_[static_cast<size_t>(index2)]);
    Changed();
}

// Checks everything before changing anything, so a refused move loses no line.
void TStringList::Move(int32_t curIndex, int32_t newIndex) {
    if (curIndex == newIndex)
        return;
    CheckUnsorted();
    CheckIndex(curIndex);
    CheckIndex(newIndex);
    Changing();
    auto first = items_.begin();
    // Rotating shifts the lines between the two places by one and keeps the others still. In A B C
    // D, 0 to 2 rotates the first three to B C A; from there, 2 to 0 brings A back to the front.
    if (curIndex < newIndex) {
        std::rotate(first + curIndex, first + curIndex + 1, first + newIndex + 1);
    } else {
        std::rotate(first + newIndex, first + curIndex, first + curIndex + 1);
    }
    Changed();
}

int32_t TStringList::IndexOf(std::string_view s) const {
    if (!sorted_)
        return TStrings::IndexOf(s);
    int32_t index = 0;
    return Find(s, index) ? index : -1;
}

// Needs a list in the order of CompareStrings. Each step narrows l..h, and l ends at the first
// line not less than s. For b in a b b c, the middle 1 matches and h becomes 0; under dupAccept
// the search goes on to the left, finds a smaller, and ends with index 1.
bool TStringList::Find(std::string_view s, int32_t& index) const {
    bool found = false;
    int32_t l = 0, h = GetCount() - 1;
    while (l <= h) {
        const int32_t i = l + (h - l) / 2;
        const int c = CompareStrings(items_[static_cast<size_t>(i)].String, s);
        if (c < 0) {
            l = i + 1;
        } else {
            h = i - 1;
            if (c == 0) {
                found = true;
                // Without dupAccept one match is enough: l = i lies above h = i - 1 and ends the
                // loop.
                if (duplicates_ != dupAccept)
                    l = i;
            }
        }
    }
    index = l;
    return found;
}

// Partitions around a middle line, recurses into the left part and loops on the right. The order
// of equal lines is not kept. The comparison takes indexes into the live list, so it must not
// change the list. For C A B, the pivot A swaps with C, then the loop sorts C B.
void TStringList::QuickSort(int32_t l, int32_t r, const TStringListSortCompare& compare) {
    int32_t i = 0;
    do {
        i = l;
        int32_t j = r;
        int32_t p = l + (r - l) / 2;
        do {
            // The bounds only matter for a comparison that is not a consistent order.
            while (i < r && compare(*this, i, p) < 0)
                ++i;
            while (j > l && compare(*this, j, p) > 0)
                --j;
            if (i <= j) {
                if (i != j) {
                    std::swap(items_[static_cast<size_t>(i)], items_[static_cast<size_t>(j)]);
                }
                // The pivot is known by index, so it must be followed when a swap moves it: with p
                // = 1, swapping 0 and 1 makes p = 0.
                if (p == i) {
                    p = j;
                } else if (p == j) {
                    p = i;
                }
                ++i;
                --j;
            }
        } while (i <= j);
        if (l < j)
            QuickSort(l, j, compare);
        l = i;
    } while (i < r);
}

void TStringList::SortItems(const TStringListSortCompare& compare) {
    if (GetCount() < 2)
        return;
    Changing();
    QuickSort(0, GetCount() - 1, compare);
    Changed();
}

void TStringList::Sort() {
    if (sorted_)
        return;  // already in order
    // Compares the stored strings in place, where Get would copy both for each comparison.
    SortItems([](TStringList& list, int32_t a, int32_t b) {
        return list.CompareStrings(list.items_[static_cast<size_t>(a)].String,
                                   list.items_[static_cast<size_t>(b)].String);
    });
}

// Does nothing on a sorted list, since another order would mislead Find.
void TStringList::CustomSort(const TStringListSortCompare& compare) {
    if (!sorted_)
        SortItems(compare);
}

void TStringList::SetSorted(bool value) {
    if (value == sorted_)
        return;
    // Sort must run before the flag is set, because it returns at once on a list marked sorted.
    if (value)
        Sort();
    sorted_ = value;
}

void TStringList::SetCaseSensitive(bool value) {
    if (value == caseSensitive_)
        return;
    caseSensitive_ = value;
    if (sorted_) {
        // The flag is lowered for the moment so that Sort really sorts by the new comparison; Find
        // would otherwise search lines still in the old order.
        sorted_ = false;
        Sort();
        sorted_ = true;
    }
}

int TStringList::CompareStrings(std::string_view a, std::string_view b) const {
    return caseSensitive_ ? AnsiCompareStr(a, b) : AnsiCompareText(a, b);
}

// Runs while the update count is 0 at both ends of a bracket, so the events withheld inside it are
// raised here.
void TStringList::SetUpdateState(bool updating) {
    if (updating) {
        Changing();
    } else {
        Changed();
    }
}

void TStringList::Changing() {
    if (UpdateCount() == 0 && OnChanging)
        OnChanging(this);
}

void TStringList::Changed() {
    if (UpdateCount() == 0 && OnChange)
        OnChange(this);
}
