// The string builder and the strings list.

#include <algorithm>
#include <cstring>

#include "engine/foundation/vodcollate.h"
#include "engine/foundation/vodstream.h"
#include "engine/foundation/vodstring.h"

namespace {

constexpr char kBuilderRangeMsg[] = "String builder index out of range";
constexpr char kBuilderSizeMsg[] = "String builder length exceeds the largest text";
constexpr char kCorruptListMsg[] = "The strings list stream is corrupt";

}  // namespace

// ---- TVODStringBuilder ------------------------------------------------------

TVODStringBuilder::TVODStringBuilder(std::string_view initialText) {
    Append(initialText);
}

// Rounds count up to a multiple of the growth step and brings the buffer to that size. The step is
// 32 up to a length of 1055 and a thirty-second of the length beyond it, so an empty builder asked
// for 33 characters gets 64. A rounded size of 0 frees the buffer and drops the text. A smaller
// size takes effect just when ShrinkOnResize is set; otherwise the larger buffer stays.
void TVODStringBuilder::SetCapacity(int32_t count) {
    // Long texts grow by about 3 % at a time.
    int32_t step = std::max(32, length_ / 32);
    int32_t capacity = RoundUpToMultiple(std::max(count, 0), step);
    if (capacity <= 0) {
        chars_.clear();
        chars_.shrink_to_fit();
        capacity_ = length_ = 0;
    } else if (capacity > capacity_) {
        chars_.resize(static_cast<size_t>(capacity), '\0');
        capacity_ = capacity;
    } else if (capacity < capacity_ && ShrinkOnResize) {
        chars_.resize(static_cast<size_t>(capacity));
        chars_.shrink_to_fit();
        capacity_ = capacity;
        // The rounded capacity may still have room for more, but the text is cut at the requested
        // count.
        length_ = std::min(length_, count);
    }
}

// The count is 64-bit so that a caller can add two lengths without wrapping before the check here.
// A count that already fits changes nothing, so this path never shrinks the buffer, even with
// ShrinkOnResize set.
void TVODStringBuilder::EnsureCapacity(int64_t count) {
    if (count > INT32_MAX)
        throw Exception(kBuilderSizeMsg);
    if (count > capacity_)
        SetCapacity(static_cast<int32_t>(count));
}

// A negative count is taken as 0, and 0 releases the buffer through SetCapacity.
void TVODStringBuilder::SetLength(int32_t count) {
    count = std::max(count, 0);
    if (count == length_)
        return;
    SetCapacity(count);
    // The room past the old end can still hold bytes of a longer text from before, since
    // DeleteChars leaves them there. They are overwritten so that added characters read as zero.
    if (count > length_)
        std::fill(chars_.begin() + length_, chars_.begin() + count, '\0');
    length_ = count;
}

char TVODStringBuilder::GetChar(int32_t index) const {
    if (index < 0 || index >= length_)
        throw Exception(kBuilderRangeMsg);
    return chars_[index];
}

void TVODStringBuilder::SetChar(int32_t index, char ch) {
    if (index < 0 || index >= length_)
        throw Exception(kBuilderRangeMsg);
    chars_[index] = ch;
}

void TVODStringBuilder::Append(std::string_view s) {
    if (s.empty())
        return;
    EnsureCapacity(int64_t{length_} + static_cast<int64_t>(s.size()));
    std::memcpy(chars_.data() + length_, s.data(), s.size());
    length_ += static_cast<int32_t>(s.size());
}

void TVODStringBuilder::AppendChar(char ch) {
    Append(std::string_view(&ch, 1));
}

// An empty text returns before the index is looked at, so it is accepted at every index. An index
// equal to the length appends.
void TVODStringBuilder::InsertText(int32_t index, std::string_view s) {
    if (s.empty())
        return;
    if (index < 0 || index > length_)
        throw Exception(kBuilderRangeMsg);
    EnsureCapacity(int64_t{length_} + static_cast<int64_t>(s.size()));
    // The tail moves up before the new text goes in, or the copy would overwrite it. Source and
    // target can overlap, hence memmove.
    std::memmove(chars_.data() + index + s.size(), chars_.data() + index,
                 static_cast<size_t>(length_ - index));
    std::memcpy(chars_.data() + index, s.data(), s.size());
    length_ += static_cast<int32_t>(s.size());
}

void TVODStringBuilder::InsertChar(int32_t index, char ch) {
    InsertText(index, std::string_view(&ch, 1));
}

// A count of 0 or less does nothing, whatever the index. The range end is computed in 64 bits so
// that a large index plus count cannot wrap past the check. Capacity stays as it was.
void TVODStringBuilder::DeleteChars(int32_t index, int32_t count) {
    if (count <= 0)
        return;
    if (index < 0 || int64_t{index} + count > length_)
        throw Exception(kBuilderRangeMsg);
    std::memmove(chars_.data() + index, chars_.data() + index + count,
                 static_cast<size_t>(length_ - index - count));
    length_ -= count;
}

void TVODStringBuilder::GetText(std::string& s) const {
    s = Text();
}

// ---- TVODStringsList ----------------------------------------------------------

bool TVODStringsList::SameItem(std::string_view a, std::string_view b) const {
    return TextEqualCI(a, b);
}

// Doubles each quote, and encloses the result when it holds a quote, a comma or a character up to
// the blank. The item a"b becomes "a""b", while a plain word or an empty item stays bare. The
// result is built apart from s, so both parameters may be the same string.
void TVODStringsList::QuoteItem(const std::string& s, std::string& quoted) const {
    bool enclose = false;
    std::string result;
    result.reserve(s.size() + 2);
    for (char ch : s) {
        result.push_back(ch);
        if (ch == '"')
            result.push_back('"');
        if (ch == '"' || CommaTextDelimiters.Contains(ch))
            enclose = true;
    }
    quoted = enclose ? "\"" + result + "\"" : result;
}

// The first equals sign divides name from value: a=b=c has the name a and the value b=c. Without
// one, both the name and the value come out empty.
void TVODStringsList::ExtractName(const std::string& s, std::string& name) const {
    size_t eq = s.find('=');
    name = eq == std::string::npos ? std::string() : s.substr(0, eq);
}

void TVODStringsList::ExtractValue(const std::string& s, std::string& value) const {
    size_t eq = s.find('=');
    value = eq == std::string::npos ? std::string() : s.substr(eq + 1);
}

void TVODStringsList::Add(const std::string& s) {
    // Room is reserved in steps of GetGrowthStep, and just when the list is full.
    if (items_.size() == items_.capacity())
        items_.reserve(static_cast<size_t>(RoundUpToMultiple(Count() + 1, GetGrowthStep())));
    items_.push_back(s);
    Changed();
}

// Leaves out the call to Changed, which Clear adds. SetCommaText and LoadFromStream start from
// here.
void TVODStringsList::ClearItems() {
    items_.clear();
}

void TVODStringsList::Clear() {
    ClearItems();
    Changed();
}

// Compares through SameItem, so case is ignored, and the first match wins; -1 means no match.
int32_t TVODStringsList::IndexOf(std::string_view s) const {
    for (int32_t i = 0; i < Count(); ++i)
        if (SameItem(items_[i], s))
            return i;
    return -1;
}

void TVODStringsList::GetName(int32_t index, std::string& name) const {
    ExtractName(Items(index), name);
}

void TVODStringsList::GetValue(int32_t index, std::string& value) const {
    ExtractValue(Items(index), value);
}

// Replaces the items with the comma-separated ones in text. Blanks around a bare item are kept.
// Two commas in a row give an empty item, but a comma at the very end does not add one: "a,,b"
// gives three items and "a," gives one. Changed is called by Add, once per item.
void TVODStringsList::SetCommaText(std::string_view text) {
    ClearItems();
    size_t pos = 0, n = text.size();
    while (pos < n) {
        std::string item;
        if (text[pos] == '"') {
            ++pos;
            // A quoted item runs to its closing quote, commas included; if none follows, it takes
            // the rest of the text.
            while (pos < n) {
                if (text[pos] == '"') {
                    if (pos + 1 < n && text[pos + 1] == '"') {
                        item.push_back('"');
                        pos += 2;
                        continue;
                    }
                    ++pos;  // the closing quote
                    break;
                }
                item.push_back(text[pos++]);
            }
            // Skips the comma that ends a quoted item. If something else follows the closing
            // quote, the next item starts right there.
            if (pos < n && text[pos] == ',')
                ++pos;
        } else {
            size_t comma = text.find(',', pos);
            size_t end = comma == std::string_view::npos ? n : comma;
            item.assign(text.substr(pos, end - pos));
            pos = comma == std::string_view::npos ? n : comma + 1;
        }
        // Doubled quotes still present collapse once more.
        for (size_t q = item.find("\"\""); q != std::string::npos; q = item.find("\"\"", q + 1))
            item.erase(q, 1);
        Add(item);
    }
}

void TVODStringsList::GetText(std::string& text) const {
    text.clear();
    for (int32_t i = 0; i < Count(); ++i) {
        if (i > 0)
            text += "\r\n";
        text += items_[i];
    }
}

// The count goes first because LoadFromStream needs it to know how many texts to read.
void TVODStringsList::SaveToStream(TVODMemoryStream& stream) const {
    stream.WriteInteger(Count());
    for (const std::string& s : items_)
        stream.WriteString(s, 0, false);
}

// Reads what SaveToStream wrote. The count is checked before memory is reserved for it: with 40
// bytes left there can be at most 10 texts, so a count of 11 is refused. The old items are gone by
// then, and a refused stream leaves the list empty.
void TVODStringsList::LoadFromStream(TVODMemoryStream& stream) {
    ClearItems();
    int32_t count = stream.ReadInteger();
    // Every text takes at least its 4-byte length.
    if (count < 0 || count > stream.GetRemaining() / 4)
        throw Exception(kCorruptListMsg);
    items_.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        std::string s;
        stream.ReadString(s, false);
        items_.push_back(std::move(s));
    }
}
