// Text import and export of a cursor's rows: delimited text and the XML
// row format, in Windows-1252 or UTF-16 little-endian.
//
// Delimited text: one row per line, fields separated by the delimiter,
// lines ending with CR LF (import also takes LF or CR alone). An optional
// first line names the columns.
//
// XML (no declaration, no root element), one element per line, each line
// ending with CR LF:
//   <columns>                 optional, names the columns in order
//   <column>Name</column>
//   </columns>
//   <row>                     one block per row
//   <ID>1</ID>                one element per column, named like it
//   </row>
// Escapes are "&quot", "&amp", "&apos", "&lt" and "&gt" without a ";".
//
// Values of character and CLOB columns are quoted (the quote character
// doubled inside) when a quote character is set; in XML they are escaped
// first, then quoted, and import unquotes, then unescapes, so every value
// round-trips. An empty field leaves the column at its default or NULL.
//
// A UTF-16 file starts with FF FE when written; import detects it, or a 0
// among the first two bytes. Text is read in pieces of 64 KB; a file whose
// bytes end inside a character raises 904 "The import file is truncated or
// incomplete". Nothing allocates beyond what the file holds.

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/eval/vodvirtualtablemgr.h"
#include "engine/exec/vodlocalcursor.h"
#include "engine/exec/vodtextfile.h"
#include "engine/foundation/vodcollate.h"
#include "engine/foundation/voderror.h"
#include "engine/foundation/vodformat.h"
#include "engine/foundation/vodstring.h"
#include "engine/foundation/vodtextconv.h"
#include "engine/foundation/vodtype.h"
#include "engine/storage/vodrowfile.h"
#include "platform/rtl/win1252.h"

namespace {

// A piece is counted in bytes. The size is even, so in a UTF-16 file whole two-byte units fill
// each piece but the last.
constexpr int32_t kPieceSize = 65536;
// The limit is in characters of pending text: Append writes once more than this many are waiting,
// so from 65536 on. A UTF-16 file gets twice as many bytes per piece.
constexpr size_t kExportPiece = 65535;

constexpr char kTruncatedFile[] = "The import file is truncated or incomplete";
constexpr char kWriteFailed[] = "Error writing to the file";
// The improperly-formatted messages are answered by TValueText::Parse, which knows no position;
// TImporter::Store raises them with the line and column of the field.
constexpr char kBadBoolean[] = "Improperly-formatted boolean value";
constexpr char kBadFloat[] = "Improperly-formatted float value";
constexpr char kBadDecimal[] = "Improperly-formatted decimal value";
constexpr char kBadDate[] = "Improperly-formatted date value";
constexpr char kBadTime[] = "Improperly-formatted time value";
constexpr char kBadTimestamp[] = "Improperly-formatted date/time value";
// The tag messages come from TImporter::RunXML and ReadTag. The ending row tag message also covers
// a closing tag that stands outside any block.
constexpr char kBadEndColumnTag[] = "Invalid ending column tag";
constexpr char kBadEndRowTag[] = "Invalid ending row tag";
constexpr char kBadStartColumnTag[] = "Invalid starting column tag";
constexpr char kBadStartColumnsTag[] = "Invalid starting columns tag";
constexpr char kBadTagChar[] = "Invalid tag character";

// The cast matters where char is signed: without it every byte from 128 up, such as an accented
// letter, would be negative and count as blank. Tabs, line ends and 0 bytes are blanks here, so
// callers test for CR, LF and the delimiter themselves.
bool IsBlank(char ch) {
    return static_cast<unsigned char>(ch) <= 32;
}

// The choice goes by the column, not by the content of the value: numbers, dates, booleans and
// BLOB columns of another subtype are written bare even when a quote character is set.
bool IsQuotedColumn(const TVODColumn& column) {
    return column.GetDataType() == kDataTypeChar ||
           (column.GetDataType() == kDataTypeBlob && column.GetSubType() == kSubTypeCLOB);
}

// A quote of 0 switches quoting off. With the double quote, the text a"b becomes "a""b", and an
// empty text becomes a bare pair of quotes.
std::string Quoted(const std::string& text, char quote) {
    if (quote == 0)
        return text;
    std::string result(1, quote);
    for (char ch : text) {
        result.push_back(ch);
        if (ch == quote)
            result.push_back(quote);
    }
    result.push_back(quote);
    return result;
}

// The layouts and words of a transfer, prepared once.
struct TValueText {
    // Only a reference to the options is kept, so they must outlive this object. The layouts are
    // parsed here once, and Format and Parse share them, so a date is read back by the same layout
    // that wrote it.
    explicit TValueText(const TVODTextFileOptions& options) : Options(options) {
        ParseDateFormat(options.DateFormat, DateLayout);
        ParseTimeFormat(options.TimeFormat, options.AMText, options.PMText, TimeLayout);
    }

    // The text of a value for export, quoted and (XML) escaped as its
    // column asks.
    std::string Format(const TVODValue& value, const TVODColumn& column) const {
        // NULL leaves before the quoting below, so it is written as nothing at all, while an empty
        // string in a quoted column is written as a pair of quotes.
        if (value.IsNull())
            return {};
        std::string text;
        switch (value.DataType()) {
            case kDataTypeBoolean:
                return value.GetAsBoolean() ? Options.TrueText : Options.FalseText;
            case kDataTypeFloat:
                return DoubleToTextSep(Options.DecimalChar, value.GetAsFloat());
            case kDataTypeDecimal:
                return DecimalToTextSep(Options.DecimalChar, value.GetAsDecimal());
            case kDataTypeDate:
                return FormatDateByLayout(value.GetAsDate(), DateLayout);
            case kDataTypeTime:
                return FormatTimeByLayout(value.GetAsTime(), TimeLayout);
            case kDataTypeTimestamp:
                return FormatTimestampByLayout(value.GetAsTimestamp(), DateLayout, TimeLayout);
            // Only this case goes on to the escaping and quoting below; the typed cases above
            // return their text as it is.
            default:
                text = value.GetAsString();
                break;
        }
        if (Options.Format == vodtextformat::XML)
            text = EscapeXMLText(text);
        return IsQuotedColumn(column) ? Quoted(text, Options.Quote) : text;
    }

    // Stores text into value; answers the failure's message or "".
    std::string Parse(const std::string& text, TVODValue& value) const {
        // The type of the value picks the conversion. The typed cases set the value only after the
        // whole text has parsed, so a failure leaves it as it was.
        switch (value.DataType()) {
            case kDataTypeBoolean: {
                bool parsed = false;
                if (!TryTextToBooleanWords(text, Options.TrueText, Options.FalseText, parsed))
                    return kBadBoolean;
                value.SetAsBoolean(parsed);
                return {};
            }
            case kDataTypeFloat: {
                double parsed = 0;
                if (!TryTextToDoubleSep(text, Options.DecimalChar, parsed))
                    return kBadFloat;
                value.SetAsFloat(parsed);
                return {};
            }
            case kDataTypeDecimal: {
                int64_t parsed = 0;
                if (!TryTextToDecimalSep(text, Options.DecimalChar, parsed))
                    return kBadDecimal;
                value.SetAsDecimal(parsed);
                return {};
            }
            case kDataTypeDate: {
                int32_t parsed = 0;
                if (!TryFormattedTextToDate(text, DateLayout, parsed))
                    return kBadDate;
                value.SetAsDate(parsed);
                return {};
            }
            case kDataTypeTime: {
                int32_t parsed = 0;
                if (!TryFormattedTextToTime(text, TimeLayout, parsed))
                    return kBadTime;
                value.SetAsTime(parsed);
                return {};
            }
            case kDataTypeTimestamp: {
                int64_t parsed = 0;
                if (!TryFormattedTextToTimestamp(text, DateLayout, TimeLayout, parsed))
                    return kBadTimestamp;
                value.SetAsTimestamp(parsed);
                return {};
            }
            default:
                // An exception from unescaping or from storing the string is turned into a message
                // too, so Store has a single way to report failures and can add the line and
                // column.
                try {
                    value.SetAsString(Options.Format == vodtextformat::XML ? UnescapeXMLText(text)
                                                                           : text);
                } catch (const std::exception& error) {
                    return error.what();
                }
                return {};
        }
    }

    const TVODTextFileOptions& Options;
    TVODDateLayout DateLayout;
    TVODTimeLayout TimeLayout;
};

// The characters of an import file, read in pieces and turned into
// Windows-1252 when the file is UTF-16.
class TTextReader {
public:
    // Leaves the stream at the first byte of text and consumed_ at the number of mark bytes
    // skipped, 0 or 2. Any encoding other than Detect and UTF16LE is taken without a look at the
    // bytes.
    TTextReader(TVODLocalCursor& cursor, TVODStream& stream, const TVODTextFileOptions& options)
        : cursor_(cursor), stream_(stream), fileName_(options.FileName) {
        // Counted from the stream's current position, so a stream already partly read is imported
        // from there on. A mark counts toward the total.
        total_ = std::max<int64_t>(0, stream.GetSize() - stream.GetPosition());
        uint8_t mark[2] = {0, 0};
        if (options.Encoding == vodtextencoding::Detect && total_ >= 2) {
            stream.ReadData(mark, 2);
            consumed_ = 2;
            if (mark[0] == 0xFF && mark[1] == 0xFE) {
                utf16_ = true;
            } else {
                // Without a mark, text such as 41 00 is taken as UTF-16 and 41 42 as single bytes.
                // These two bytes are text, so the stream goes back over them; otherwise the first
                // characters would be lost.
                utf16_ = mark[0] == 0 || mark[1] == 0;
                stream.Seek(-2, 1);
                consumed_ = 0;
            }
        } else if (options.Encoding == vodtextencoding::UTF16LE) {
            utf16_ = true;
            // With UTF16LE asked for, the mark is optional: it is skipped when there and read
            // again as text when not.
            if (total_ >= 2) {
                stream.ReadData(mark, 2);
                consumed_ = 2;
                if (mark[0] != 0xFF || mark[1] != 0xFE) {
                    stream.Seek(-2, 1);
                    consumed_ = 0;
                }
            }
        }
    }

    // The next character without taking it; False at the end.
    bool Peek(char& ch) {
        // At the start text_ is empty and at_ is 0, so the first call loads the first piece. A
        // refill replaces text_, which is why the character is handed out by copy.
        if (at_ == text_.size() && !Fill())
            return false;
        ch = text_[at_];
        return true;
    }
    // Must follow a Peek that answered True, since nothing here checks that a character is left.
    void Take() { ++at_; }

    // The share of the file's bytes taken so far.
    int32_t Percent() const {
        if (total_ == 0)
            return 100;
        // Each character in text_ stands for two file bytes in UTF-16 and one otherwise. With a
        // total of 100002 bytes, a first piece starting at 2 and 16384 characters taken, that is 2
        // + 32768 = 32770 bytes, or 32 percent.
        const int64_t taken = pieceStart_ + static_cast<int64_t>(at_) * (utf16_ ? 2 : 1);
        return static_cast<int32_t>(std::min(taken, total_) * 100 / total_);
    }

private:
    // Replaces text_ with the next piece and answers False once all bytes are consumed. It may run
    // only when every character of the old piece has been taken, because the old text is dropped.
    bool Fill() {
        const int64_t left = total_ - consumed_;
        if (left <= 0)
            return false;
        const int32_t count = static_cast<int32_t>(std::min<int64_t>(left, kPieceSize));
        bytes_.resize(static_cast<size_t>(count));
        pieceStart_ = consumed_;
        // The count never exceeds what the size of the stream promised, so a short read means the
        // bytes are not there. Line and column are passed as 0, as the reader does not track them.
        if (stream_.ReadData(bytes_.data(), count) != count)
            cursor_.RaiseImportError(fileName_, kTruncatedFile, 0, 0);
        consumed_ += count;
        text_.clear();
        at_ = 0;
        if (!utf16_) {
            text_.assign(reinterpret_cast<const char*>(bytes_.data()), bytes_.size());
            return true;
        }
        // A character's bytes may straddle two pieces.
        size_t i = 0;
        if (pendingByte_ >= 0) {
            AppendUnit(static_cast<uint16_t>(pendingByte_ | (bytes_[0] << 8)));
            pendingByte_ = -1;
            i = 1;
        }
        for (; i + 1 < bytes_.size(); i += 2)
            AppendUnit(static_cast<uint16_t>(bytes_[i] | (bytes_[i + 1] << 8)));
        // A single byte is left over when the piece held an odd number. At the end of the file
        // there is no second half to come: three bytes after the mark give one character and then
        // this error.
        if (i < bytes_.size()) {
            if (consumed_ == total_)
                cursor_.RaiseImportError(fileName_, kTruncatedFile, 0, 0);
            pendingByte_ = bytes_[i];
        }
        return !text_.empty() || Fill();
    }

    // Adds exactly one character per unit, which Percent relies on. A unit without a Windows-1252
    // byte becomes a question mark, so a surrogate pair gives two of them.
    void AppendUnit(uint16_t unit) {
        // Surrogates have no Windows-1252 byte.
        const int byte = unit >= 0xD800 && unit <= 0xDFFF ? -1 : win1252::FromUnicode(unit);
        text_.push_back(byte < 0 ? '?' : static_cast<char>(byte));
    }

    TVODLocalCursor& cursor_;
    TVODStream& stream_;
    // A reference into the options, which must outlive the reader.
    const std::string& fileName_;
    int64_t total_ = 0;
    // Bytes read from the stream so far, a skipped mark included; pieceStart_ is the value it had
    // before the current piece was loaded.
    int64_t consumed_ = 0;
    int64_t pieceStart_ = 0;
    bool utf16_ = false;
    // The low byte of a unit whose high byte is still to come, or -1 for none; 0 is a valid byte
    // and cannot serve as the empty sign.
    int pendingByte_ = -1;
    std::vector<uint8_t> bytes_;
    std::string text_;
    // Index in text_ of the next character; equal to the size of text_ when the piece is used up.
    size_t at_ = 0;
};

// One import run: the reader, the position and the row being filled.
class TImporter {
public:
    TImporter(TVODLocalCursor& cursor, TVODStream& stream, const TVODTextFileOptions& options,
              const TValueText& text, TVODEvalSessionServices& session)
        : cursor_(cursor),
          options_(options),
          text_(text),
          session_(session),
          reader_(cursor, stream, options),
          row_(cursor.CreateRow()),
          xml_(options.Format == vodtextformat::XML) {
        // Gives the row its starting values before any field arrives. InsertRow does the same
        // after each insert, so fields a record leaves out do not keep the values of the record
        // before.
        cursor.InitializeRow(*row_);
    }

    // False when stopped through progress.
    bool Run() { return xml_ ? RunXML() : RunDelimited(); }

private:
    // Reports the place where the current field or tag began, not where reading stopped, because
    // fieldColumn_ is set before the text is read.
    [[noreturn]] void Fail(const std::string& message) {
        cursor_.RaiseImportError(options_.FileName, message, fieldColumn_, line_);
        std::abort();  // a virtual call is not known to end the function
    }

    // The main loops call this after every step, so a stop takes effect between fields or tags,
    // never inside one.
    bool Continue() { return session_.UpdateProgressPercent(reader_.Percent()); }

    // For characters inside a line only. A line end must go through TakeLineEnd, or do the same
    // counting itself, or reported positions drift.
    void TakeChar() {
        reader_.Take();
        ++position_;
    }

    // A line end at ch (CR takes a following LF with it).
    void TakeLineEnd(char ch) {
        TakeChar();
        char next = 0;
        // The Peek may load the next piece, so a CR LF split across two pieces still counts as one
        // line end. Without this test the LF would be counted as a second, empty line.
        if (ch == '\r' && reader_.Peek(next) && next == '\n')
            reader_.Take();
        ++line_;
        position_ = 1;
    }

    bool EndsXMLText(char ch) const { return ch == '<' || ch == '>' || ch == '/'; }

    // A field from the current character; blanks before it are skipped.
    std::string ReadField() {
        char ch = 0;
        // A delimiter that is itself blank, such as a tab, must end the skipping; otherwise the
        // separators of empty fields would be swallowed and later values would move to the wrong
        // columns.
        while (reader_.Peek(ch) && IsBlank(ch) && ch != options_.Delimiter) {
            // In delimited text a line end closes the record, so it is left for RunDelimited. In
            // XML it is mere layout, and the value may begin on a later line.
            if (ch == '\r' || ch == '\n') {
                if (!xml_)
                    break;
                TakeLineEnd(ch);
                continue;
            }
            TakeChar();
        }
        // Set after the blanks, so an error points at the first character of the value, or at its
        // opening quote.
        fieldColumn_ = position_;
        std::string field;
        const char quote = options_.Quote;
        if (quote != 0 && reader_.Peek(ch) && ch == quote) {
            TakeChar();
            while (reader_.Peek(ch)) {
                if (ch == quote) {
                    TakeChar();
                    char next = 0;
                    // A quote followed by another stands for one quote in the value; a quote
                    // followed by anything else closes the field. So "a""b" reads as a"b. At the
                    // end of the file Peek fails and the field ends there.
                    if (reader_.Peek(next) && next == quote) {
                        field.push_back(quote);
                        TakeChar();
                        continue;
                    }
                    break;
                }
                // Line breaks inside quotes belong to the value and are kept as found, CR LF as
                // two characters. The line is still counted, so errors further down report the
                // right place.
                if (ch == '\n' || (ch == '\r')) {
                    field.push_back(ch);
                    reader_.Take();
                    char next = 0;
                    if (ch == '\r' && reader_.Peek(next) && next == '\n') {
                        field.push_back(next);
                        reader_.Take();
                    }
                    ++line_;
                    position_ = 1;
                    continue;
                }
                field.push_back(ch);
                TakeChar();
            }
            return field;
        }
        while (reader_.Peek(ch) && ch != '\r' && ch != '\n' &&
               (xml_ ? !EndsXMLText(ch) : ch != options_.Delimiter)) {
            field.push_back(ch);
            TakeChar();
        }
        return field;
    }

    // Empty text returns early whether or not it was quoted, since ReadField has already removed
    // the quotes; the column then keeps the value InitializeRow gave it. A negative slot, or one
    // past the mapped columns, drops the text, so surplus fields on a line are ignored.
    void Store(int32_t mapped, const std::string& text) {
        if (text.empty() || mapped < 0 || mapped >= cursor_.TransferColumns().Count())
            return;
        TVODColumn& column = *cursor_.TransferColumns().GetItem(mapped)->GetColumn();
        // The slot counts mapped columns, while the row holds values by the column's own position;
        // the two differ as soon as columns are left out or reordered.
        std::string failure = text_.Parse(text, *row_->RowValues->GetValue(column.Position()));
        if (!failure.empty())
            Fail(failure);
    }

    // Inserts the filled row; answers False when MaxRows is reached.
    bool InsertRow(int32_t rowLine) {
        try {
            cursor_.InsertRowUnlogged(*row_);
        } catch (const std::exception& error) {
            // The failure concerns the row as a whole, so the column is given as 0 and only the
            // line is named.
            cursor_.RaiseImportError(options_.FileName, ErrorText(error), 0, rowLine);
        }
        ++rows_;
        cursor_.InitializeRow(*row_);
        // The limit is tested after the insert: with MaxRows 2 the second row is stored and the
        // answer is False. Callers then end the run with True, since reaching the limit is not a
        // stop by the user. -1 means no limit.
        return options_.MaxRows == -1 || rows_ < options_.MaxRows;
    }

    // An engine exception carries its own message text, which is preferred over the general
    // what().
    static std::string ErrorText(const std::exception& error) {
        if (const auto* engine = dynamic_cast<const EVODException*>(&error))
            return engine->ErrorMsg();
        return error.what();
    }

    // The slot is taken before the append, so it equals the index the column is about to get. For
    // the headers ID, Foo, Name in a table without Foo the slots are 0, -1 and 1, and Store drops
    // the fields under Foo.
    void MapHeader(const std::string& name) {
        TVODMappedCursorColumns& mapped = cursor_.TransferColumns();
        auto* column =
            static_cast<TVODCursorColumn*>(cursor_.CursorColumns().FindByName(name, false));
        // A name the table lacks keeps its place with no column; the place
        // holds the next column's slot so later names keep their order.
        headerSlots_.push_back(column ? mapped.Count() : -1);
        if (column)
            mapped.Append(*column);
    }

    // Without a header line the fields follow the order of the mapped columns directly. With one,
    // a field beyond the last header has no slot and is dropped.
    int32_t SlotOfField(int32_t fieldIndex) const {
        if (!options_.Headers)
            return fieldIndex;
        return fieldIndex < static_cast<int32_t>(headerSlots_.size()) ? headerSlots_[fieldIndex]
                                                                      : -1;
    }

    bool RunDelimited() {
        int32_t field = 0;
        bool lineHasData = false;
        // Closes the record on the current line. It must run before TakeLineEnd, which raises
        // line_: the header line is recognized by its number 1, and errors name the line on which
        // the record ends. Lines without any character insert nothing.
        auto endOfRecord = [&]() -> bool {
            const bool data = !options_.Headers || line_ > 1;
            bool more = true;
            if (data && lineHasData)
                more = InsertRow(line_);
            field = 0;
            lineHasData = false;
            return more;
        };
        char ch = 0;
        while (reader_.Peek(ch)) {
            if (ch == '\r' || ch == '\n') {
                if (!endOfRecord())
                    return true;
                TakeLineEnd(ch);
            } else if (ch == options_.Delimiter) {
                TakeChar();
                ++field;
                // A delimiter alone makes the line a record, so a line of bare delimiters inserts
                // a row of starting values.
                lineHasData = true;
            } else {
                const std::string text = ReadField();
                lineHasData = true;
                if (line_ == 1 && options_.Headers)
                    MapHeader(text);
                else
                    Store(SlotOfField(field), text);
            }
            if (!Continue())
                return false;
        }
        // Stores a last line that has no line end. After a final CR LF lineHasData is already
        // False, so no extra row appears.
        endOfRecord();
        return true;
    }

    // Reads a tag after its '<'; answers the name, closing and empty flags.
    void ReadTag(std::string& name, bool& closing, bool& empty) {
        name.clear();
        closing = false;
        empty = false;
        char ch = 0;
        if (reader_.Peek(ch) && ch == '/') {
            closing = true;
            TakeChar();
        }
        while (reader_.Peek(ch) && ch != '>' && ch != '/' && ch != '<' && ch != '\r' &&
               ch != '\n') {
            name.push_back(ch);
            TakeChar();
        }
        if (reader_.Peek(ch) && ch == '/') {
            empty = true;
            TakeChar();
        }
        if (!reader_.Peek(ch) || ch != '>')
            Fail(kBadTagChar);
        TakeChar();
    }

    // Finds the slot by name, ignoring case, so the elements of a row may come in any order. An
    // unmapped name gives -1, which makes Store ignore the value.
    int32_t MappedByName(const std::string& name) const {
        const TVODMappedCursorColumns& mapped = cursor_.TransferColumns();
        for (int32_t i = 0; i < mapped.Count(); ++i)
            if (TextEqualCI(mapped.GetItem(i)->GetName(), name))
                return i;
        return -1;
    }

    // Walks the tags with a small state: at most one of inRow and inColumns is set, and open names
    // the column element whose text is expected, empty between elements. Unknown elements are
    // skipped only outside the two blocks; inside a row an unknown name is read like a column and
    // its text dropped.
    bool RunXML() {
        bool inRow = false;
        bool inColumns = false;
        // The depth of the unknown element being skipped, with everything
        // inside it.
        int32_t skipping = 0;
        std::string open;
        std::string name;
        char ch = 0;
        while (reader_.Peek(ch)) {
            if (ch == '\r' || ch == '\n') {
                TakeLineEnd(ch);
            } else if (IsBlank(ch)) {
                TakeChar();
            } else if (ch == '<') {
                fieldColumn_ = position_;
                TakeChar();
                bool closing = false;
                bool empty = false;
                ReadTag(name, closing, empty);
                if (closing) {
                    // Inside a skipped element closing tags are counted and their names not
                    // compared. For an unknown a holding b, the depth goes 1, 2, 1, 0, and normal
                    // reading resumes after the closing tag of a.
                    if (skipping > 0) {
                        --skipping;
                    } else if (inRow || inColumns) {
                        if (!open.empty()) {
                            if (!TextEqualCI(name, open))
                                Fail(kBadEndColumnTag);
                            open.clear();
                        } else if (inColumns && TextEqualCI(name, "columns")) {
                            inColumns = false;
                        } else if (inRow && TextEqualCI(name, "row")) {
                            inRow = false;
                            if (!InsertRow(line_))
                                return true;
                        } else {
                            Fail(kBadEndRowTag);
                        }
                    } else {
                        Fail(kBadEndRowTag);
                    }
                } else if (!inRow && !inColumns) {
                    // While skipping, even row and columns are just nested elements, so a row
                    // inside an unknown element is not imported. An empty element has no closing
                    // tag and must not add to the depth.
                    if (skipping > 0) {
                        skipping += empty ? 0 : 1;
                    } else if (options_.Headers && TextEqualCI(name, "columns")) {
                        // The names in this block replace the mapping; the column elements that
                        // follow append to it in file order.
                        cursor_.TransferColumns().Clear();
                        inColumns = !empty;
                    } else if (TextEqualCI(name, "row")) {
                        cursor_.InitializeRow(*row_);
                        inRow = !empty;
                        // An empty row element inserts a row at once, with the starting values
                        // only, since no closing tag will come to do it.
                        if (empty && !InsertRow(line_))
                            return true;
                    } else {
                        skipping = empty ? 0 : 1;
                    }
                } else {
                    // Column elements do not nest: a start tag while another one is open is an
                    // error, not something to skip.
                    if (!open.empty())
                        Fail(kBadStartColumnTag);
                    if (inColumns && !TextEqualCI(name, "column"))
                        Fail(kBadStartColumnsTag);
                    // An empty element opens nothing, so the column keeps its starting value and
                    // no closing tag is expected.
                    if (!empty)
                        open = name;
                }
            } else if (ch == '>' || ch == '/') {
                fieldColumn_ = position_;
                Fail(kBadTagChar);
            } else {
                const std::string text = ReadField();
                // Text is always read, to move past it, but used only inside an open element.
                // Stray text between tags and text in skipped elements is dropped.
                if (skipping == 0 && !open.empty()) {
                    if (inColumns) {
                        // A column name is unescaped here because it does not pass through Parse,
                        // which does this for values. Names the cursor lacks are left out of the
                        // mapping.
                        auto* column = static_cast<TVODCursorColumn*>(
                            cursor_.CursorColumns().FindByName(UnescapeXMLText(text), false));
                        if (column)
                            cursor_.TransferColumns().Append(*column);
                    } else if (inRow) {
                        Store(MappedByName(open), text);
                    }
                }
            }
            if (!Continue())
                return false;
        }
        return true;
    }

    TVODLocalCursor& cursor_;
    const TVODTextFileOptions& options_;
    const TValueText& text_;
    TVODEvalSessionServices& session_;
    TTextReader reader_;
    std::unique_ptr<TVODCursorRow> row_;
    bool xml_;
    // Line and position count from 1. position_ is the column of the next character; fieldColumn_
    // is the column where the current field or tag began, as Fail reports it.
    int32_t line_ = 1;
    int32_t position_ = 1;
    int32_t fieldColumn_ = 1;
    int32_t rows_ = 0;
    // One entry per header field: its index among the mapped columns, or -1. Filled only by a
    // delimited file with headers.
    std::vector<int32_t> headerSlots_;
};

// Collects export text and writes it out in pieces.
class TTextWriter {
public:
    TTextWriter(TVODLocalCursor& cursor, TVODStream& stream, const TVODTextFileOptions& options)
        : cursor_(cursor), stream_(stream), options_(options) {}

    void Append(const std::string& text) {
        pending_ += text;
        if (pending_.size() > kExportPiece)
            Write();
    }
    void Line(const std::string& text) { Append(text + "\r\n"); }

    // Bypasses the pending text and the conversion, as the byte order mark needs. Text already
    // appended must be written first, or the bytes would land ahead of it.
    void WriteRaw(const uint8_t* bytes, int32_t count) {
        if (stream_.WriteData(bytes, count) != count)
            cursor_.RaiseExportError(options_.FileName, kWriteFailed);
    }

    void Write() {
        if (pending_.empty())
            return;
        if (options_.Encoding == vodtextencoding::UTF16LE) {
            std::vector<uint8_t> wide;
            wide.reserve(pending_.size() * 2);
            for (char ch : pending_) {
                // Each Windows-1252 character has a code that fits one UTF-16 unit, written low
                // byte first: the euro sign, byte 80 hex, is U+20AC and goes out as AC 20. The
                // unsigned cast keeps bytes from 128 up from turning negative.
                const char32_t code = win1252::ToUnicode(static_cast<unsigned char>(ch));
                wide.push_back(static_cast<uint8_t>(code & 0xFF));
                wide.push_back(static_cast<uint8_t>((code >> 8) & 0xFF));
            }
            WriteRaw(wide.data(), static_cast<int32_t>(wide.size()));
        } else {
            WriteRaw(reinterpret_cast<const uint8_t*>(pending_.data()),
                     static_cast<int32_t>(pending_.size()));
        }
        pending_.clear();
    }

private:
    TVODLocalCursor& cursor_;
    TVODStream& stream_;
    const TVODTextFileOptions& options_;
    std::string pending_;
};

// Inserts both parts as they are; escaping and quoting the text is the caller's part.
std::string Tagged(const std::string& name, const std::string& text) {
    return "<" + name + ">" + text + "</" + name + ">";
}

}  // namespace

// Fills MappedColumns from names (empty: every visible column).
static void MapColumns(TVODLocalCursor& cursor, const std::vector<std::string>& names) {
    TVODMappedCursorColumns& mapped = cursor.TransferColumns();
    mapped.Clear();
    if (names.empty()) {
        TVODCursorColumns& columns = cursor.CursorColumns();
        for (int32_t i = 0; i < columns.Count(); ++i)
            mapped.Append(*columns.GetItem(i));
        return;
    }
    // The result is dereferenced untested, so with True the lookup must raise for an unknown name
    // rather than answer null.
    for (const std::string& name : names)
        mapped.Append(
            *static_cast<TVODCursorColumn*>(cursor.CursorColumns().FindByName(name, true)));
}

bool TVODLocalCursor::ImportFromFile(TVODStream& stream, const TVODTextFileOptions& options) {
    // With headers the file itself names its columns and options.Columns is not used; otherwise
    // the list, or every column when it is empty, sets the order. Mapping comes before
    // StartProgress, so an unknown name raises without leaving progress open.
    if (options.Headers)
        TransferColumns().Clear();
    else
        MapColumns(*this, options.Columns);
    const TValueText text(options);
    TVODEvalSessionServices& session = TableManager->Session();
    session.StartProgress();
    bool finished = true;
    try {
        if (stream.GetSize() - stream.GetPosition() > 0) {
            // All rows go into one bulk update: an error in row 500 also undoes the 499 before it.
            // An empty stream skips this and counts as finished.
            BeginBulkUpdate();
            try {
                TImporter importer(*this, stream, options, text, session);
                // A stop through progress answers False without an exception, so the rows inserted
                // up to then are committed, not rolled back.
                finished = importer.Run();
                RestorePosition();
                CommitBulkUpdate();
            } catch (...) {
                // The rollback runs first, then the outer handler ends the progress and passes the
                // same exception on.
                RollbackBulkUpdate();
                throw;
            }
        }
    } catch (...) {
        session.FinishProgress();
        throw;
    }
    session.FinishProgress();
    return finished;
}

bool TVODLocalCursor::ExportToFile(TVODStream& stream, const TVODTextFileOptions& options) {
    MapColumns(*this, options.Columns);
    const TValueText text(options);
    TVODEvalSessionServices& session = TableManager->Session();
    session.StartProgress();
    bool finished = true;
    try {
        TTextWriter writer(*this, stream, options);
        if (options.Encoding == vodtextencoding::UTF16LE) {
            const uint8_t mark[2] = {0xFF, 0xFE};
            // The mark goes straight to the stream, before any text has been collected, so it is
            // sure to come first.
            writer.WriteRaw(mark, 2);
        }
        const bool xml = options.Format == vodtextformat::XML;
        TVODMappedCursorColumns& mapped = TransferColumns();
        const int32_t count = mapped.Count();
        if (options.Headers) {
            if (xml) {
                writer.Line("<columns>");
                for (int32_t i = 0; i < count; ++i)
                    writer.Line(Tagged("column", Quoted(EscapeXMLText(mapped.GetItem(i)->GetName()),
                                                        options.Quote)));
                writer.Line("</columns>");
            } else {
                std::string line;
                for (int32_t i = 0; i < count; ++i) {
                    if (i > 0)
                        line.push_back(options.Delimiter);
                    line += Quoted(mapped.GetItem(i)->GetName(), options.Quote);
                }
                writer.Line(line);
            }
        }
        const int32_t limit = options.MaxRows == -1 ? GetRowCount() : options.MaxRows;
        std::unique_ptr<TVODCursorRow> row = CreateRow();
        int32_t rows = 0;
        First();
        // rows counts the rows written, not those visited: deleted rows are passed over without
        // using up the limit.
        while (rows < limit && !IsEOF()) {
            GetCurrentRow(*row, false);
            if (row->Status != kRowDeleted) {
                if (xml)
                    writer.Line("<row>");
                std::string line;
                for (int32_t i = 0; i < count; ++i) {
                    TVODColumn& column = *mapped.GetItem(i)->GetColumn();
                    const std::string value =
                        text.Format(*row->RowValues->GetValue(column.Position()), column);
                    if (xml) {
                        writer.Line(Tagged(column.GetName(), value));
                    } else {
                        if (i > 0)
                            line.push_back(options.Delimiter);
                        line += value;
                    }
                }
                if (xml)
                    writer.Line("</row>");
                else
                    writer.Line(line);
                ++rows;
            }
            // Multiplied in 64 bits, since 30 million rows times 100 no longer fits 32 bits.
            const int32_t percent =
                limit <= 0 ? 100 : static_cast<int32_t>(int64_t{rows} * 100 / limit);
            if (!session.UpdateProgressPercent(percent)) {
                // Leaving the loop still reaches the Write below, so a stopped export holds every
                // row finished so far.
                finished = false;
                break;
            }
            Next();
        }
        // Writes what is still pending. It stands inside the try so that a failed write also ends
        // the progress.
        writer.Write();
    } catch (...) {
        session.FinishProgress();
        throw;
    }
    session.FinishProgress();
    return finished;
}
