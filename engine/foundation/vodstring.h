#pragma once
// The engine's text module: character sets, sorted word lists and word
// extraction for text indexes, the string builder and strings list, and the
// small routines over ANSI (Windows-1252) texts: identifiers, quoting,
// escaping, padding, trimming, searching, splitting and wrapping. Positions
// count from 1 unless a routine says otherwise.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/vodbitmap.h"
#include "engine/foundation/vodcommon.h"

class TVODMemoryStream;

// ---- character sets ---------------------------------------------------------

// A set of character codes 0 to 255.
class TVODCharSet {
public:
    TVODCharSet() : bits_(256) {}

    void Include(char ch) { bits_.SetBit(static_cast<unsigned char>(ch) + 1); }
    // Nothing when last < first.
    void IncludeRange(char first, char last);
    bool Contains(char ch) const { return bits_.IsBitSet(static_cast<unsigned char>(ch) + 1); }

private:
    TVODBitmap bits_;  // code c is bit c + 1
};

// The global sets every text routine tests characters against.
extern const TVODCharSet DateFormatChars;  // D M Y d m y
extern const TVODCharSet TimeFormatChars;  // H M N S Z h m n s z
extern const TVODCharSet AmPmChars;        // A M P a m p
extern const TVODCharSet BlankChars;       // 0-32
extern const TVODCharSet IdentChars;       // letters, digits, "_", "-", "." and blank
extern const TVODCharSet IdentStartChars;  // letters and "_"
extern const TVODCharSet LowerCaseChars;
extern const TVODCharSet UpperCaseChars;
extern const TVODCharSet AlphaNumChars;  // 0-9 A-Z a-z
extern const TVODCharSet DigitChars;
extern const TVODCharSet LetterChars;          // the Windows-1252 letters
extern const TVODCharSet WordSeparatorChars;   // neither digit nor letter
extern const TVODCharSet LineBreakChars;       // CR LF
extern const TVODCharSet QuoteChars;           // " '
extern const TVODCharSet ExponentChars;        // E e
extern const TVODCharSet SignChars;            // + -
extern const TVODCharSet PlaceholderChars;     // S s
extern const TVODCharSet CommaTextDelimiters;  // 0-32 and ","
extern const TVODCharSet MarkupChars;          // / < >

// ---- word lists and word extraction -----------------------------------------

class TVODWord {
public:
    // Stores the text: TrailingWildcard when its last character is "*",
    // InnerWildcard when any other character is.
    void SetText(const std::string& text);

    std::string Text;
    bool InnerWildcard = false;
    bool TrailingWildcard = false;
};

// Words in ascending order under a collation, without duplicates.
class TVODWordList {
public:
    explicit TVODWordList(uint32_t collation) : Collation(collation) {}
    ~TVODWordList() { Clear(); }

    const uint32_t Collation;

    int32_t Count() const { return static_cast<int32_t>(items_.size()); }
    const TVODWord& Items(int32_t index) const { return *items_.at(index); }

    // The result of the last comparison of the binary search: 0 when found
    // at index, otherwise index is where text would be inserted. length > 0
    // compares only that many characters (prefix search).
    int FindWord(std::string_view text, int32_t length, int32_t& index) const;
    void AddWord(const std::string& text);
    bool ContainsWord(std::string_view text, int32_t length) const;
    void InsertAt(int32_t index, std::unique_ptr<TVODWord> word);
    // A new list with this list's words that other does not contain.
    std::unique_ptr<TVODWordList> Subtract(const TVODWordList& other) const;
    bool HasInnerWildcard() const;
    bool HasTrailingWildcard() const;
    void Clear();

private:
    std::vector<std::unique_ptr<TVODWord>> items_;
};

// The 144 upper-case English stop words, in ascending order.
extern const char* const StopWords[144];

// The next indexable word of text from the 1-based position, which moves
// past what was consumed; word is empty when no words are left. Words of
// fewer than 3 letters and stop words are skipped; digits are dropped from
// words. With allowWildcards a "*" belongs to the word and such a word is
// always returned.
void ExtractNextWord(uint32_t collation, std::string_view text, int32_t& position,
                     std::string& word, bool allowWildcards);
bool IsStopWord(uint32_t collation, std::string_view word);

// ---- string builder and strings list ----------------------------------------

// A mutable character buffer edited by 0-based index. Edits outside the
// text raise Exception.
class TVODStringBuilder {
public:
    explicit TVODStringBuilder(std::string_view initialText = {});

    bool ShrinkOnResize = false;

    void SetCapacity(int32_t count);
    int32_t GetCapacity() const { return capacity_; }
    // New characters are zero.
    void SetLength(int32_t count);
    int32_t Length() const { return length_; }
    char GetChar(int32_t index) const;
    void SetChar(int32_t index, char ch);
    void Append(std::string_view s);
    void AppendChar(char ch);
    void InsertText(int32_t index, std::string_view s);
    void InsertChar(int32_t index, char ch);
    void DeleteChars(int32_t index, int32_t count);
    void GetText(std::string& s) const;
    std::string Text() const { return std::string(chars_.data(), static_cast<size_t>(length_)); }

private:
    void EnsureCapacity(int64_t count);

    std::vector<char> chars_;  // capacity_ characters
    int32_t capacity_ = 0;
    int32_t length_ = 0;
};

// The engine's list of texts: comma text with double-quote quoting,
// name=value entries, case-insensitive search, CR LF text and a stream form
// (a 4-byte count, then each text behind a 4-byte length).
class TVODStringsList {
public:
    virtual ~TVODStringsList() { ClearItems(); }

    virtual int32_t GetGrowthStep() const { return 16; }
    // Case-insensitive with trailing blanks ignored.
    virtual bool SameItem(std::string_view a, std::string_view b) const;
    virtual void QuoteItem(const std::string& s, std::string& quoted) const;
    virtual void ExtractName(const std::string& s, std::string& name) const;
    virtual void ExtractValue(const std::string& s, std::string& value) const;
    // Called after each change; a hook for derived lists.
    virtual void Changed() {}

    int32_t Count() const { return static_cast<int32_t>(items_.size()); }
    const std::string& Items(int32_t index) const { return items_.at(index); }

    void Add(const std::string& s);
    void ClearItems();
    void Clear();
    int32_t IndexOf(std::string_view s) const;
    void GetName(int32_t index, std::string& name) const;
    void GetValue(int32_t index, std::string& value) const;
    void SetCommaText(std::string_view text);
    // The texts joined with CR LF (none after the last).
    void GetText(std::string& text) const;
    // Replaces the items by the texts of a string list, in order.
    template <class List>
    void AssignStringList(const List& list) {
        Clear();
        for (const auto& s : list)
            Add(std::string(s));
        Changed();
    }
    void SaveToStream(TVODMemoryStream& stream) const;
    // Replaces the items by the stream form; a count that the stream cannot
    // hold raises Exception.
    void LoadFromStream(TVODMemoryStream& stream);

private:
    std::vector<std::string> items_;
};

// ---- identifiers and character classes --------------------------------------

bool IsIdentifier(std::string_view text);
std::string MakeIdentifier(std::string_view text);
// Makes text[from..] what MakeIdentifier makes of those characters of the
// whole text, in place: a text grown at its end needs only its new part done.
void MakeIdentifierFrom(std::string& text, size_t from);
// The identifier class bits of each character code (IdentCharClasses):
// one that starts a name, one that continues it.
constexpr uint8_t kIdentStarts = 1;
constexpr uint8_t kIdentContinues = 2;
// 256 entries of those bits, indexed by the unsigned character code; fixed
// when the program is built.
const uint8_t* IdentCharClasses();
bool IsIdentStartChar(char ch);
bool IsDigitChar(char ch);
// A character that starts a name, or a digit.
bool IsIdentChar(char ch);
bool IsBlankChar(char ch);
bool IsLineBreakChar(char ch);
bool IsSignChar(char ch);
bool IsExponentChar(char ch);

// ---- quoting and escaping ---------------------------------------------------

// Doubles every quoteChar inside and encloses the text in it.
std::string QuoteText(std::string_view text, char quoteChar);
std::string DoubleChar(char ch, std::string_view text);
// Every pair of adjacent ch becomes one, scanning from the end.
std::string UndoubleChar(char ch, std::string_view text);
// The five XML special characters to and from "&quot", "&amp", "&apos",
// "&lt" and "&gt", written without a closing ";".
std::string EscapeXMLText(std::string_view text);
std::string UnescapeXMLText(std::string_view text);
std::string CapitalizeWords(std::string_view text);

// ---- searching and measuring ------------------------------------------------

int32_t TextPos(std::string_view subText, std::string_view text);
int32_t TextLastPos(std::string_view subText, std::string_view text);
int32_t CountTextOccurrences(std::string_view subText, std::string_view text);
int32_t TextLength(std::string_view text);
int32_t TextMemorySize(std::string_view text);
int32_t TrimmedCharCount(const char* chars, int32_t count);
int32_t TrimmedTextLength(std::string_view text);
std::string TextRight(std::string_view text, int32_t count);

// ---- padding, trimming, splitting, joining ----------------------------------

std::string PadLeftTo(std::string_view text, int32_t width, char padChar);
std::string ZeroPadLeft(std::string_view text, int32_t width);
std::string PadFraction(std::string_view text, int32_t digits, char separator);
std::string TrimLeadingChar(std::string_view text, char ch);
std::string TrimTrailingChar(std::string_view text, char ch);
std::string TrimChar(std::string_view text, char ch);
std::string TrimBlanks(std::string_view text);
std::string TrimTrailingBlanks(std::string_view text);
std::string TrimTrailingText(std::string_view text, std::string_view subText);
std::string TrimLeadingZeros(std::string_view text);
std::string RepeatText(std::string_view text, int32_t count);
// head = the text before the first separator, text = the rest after it;
// without a separator head takes the whole text and text becomes empty.
void SplitOffToken(std::string& text, char separator, std::string& head);
void AppendDelimited(std::string_view item, TVODStringBuilder& builder, std::string_view separator);
std::string JoinWithCRLF(const std::vector<std::string>& strings, int32_t count);
std::string ReplaceAllText(std::string_view text, std::string_view oldText,
                           std::string_view newText, bool ignoreCase);
std::string ReplaceTextAt(std::string_view text, std::string_view oldText, int32_t position,
                          std::string_view newText);
std::string WrapTextLines(std::string_view text, std::string_view lineBreak,
                          const TVODCharSet& breakChars, int32_t width, bool forceBreak);

// ---- special tests ----------------------------------------------------------

// A new GUID as 38 characters: braces around 8-4-4-4-12 upper-case hex digits.
std::string NewGUIDText();
bool HasUTF16LEMark(const TVODBytes& bytes);
bool HasZeroInFirstTwoBytes(const TVODBytes& bytes);
