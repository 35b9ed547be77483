// The cell editor's keys: the editing shortcuts, the typed-key policy of the
// column, the typing filters of each editor kind, the commit of a typed
// date, and the write of typed text when the editor loses the focus.

#include <cctype>

#include "controls/kwmdbgrid.h"
#include "controls/kwmdbgridcelleditor.h"
#include "controls/pickutils.h"
#include "platform/db/dataset.h"
#include "platform/rtl/datetimetext.h"
#include "platform/rtl/formatsettings.h"
#include "platform/rtl/textcase.h"

namespace {
constexpr char kEsc = 27;
constexpr char kBackspace = 8;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

int32_t Count(const std::string& s, char c) {
    return static_cast<int32_t>(std::count(s.begin(), s.end(), c));
}
}  // namespace

// Handled Ctrl shortcuts zero the key and return, so the base class does not process them again.
// Escape and the record-moving keys do their work here and still go on to TInplaceEdit.
void TkwmDBCellEditor::KeyDown(uint16_t& key, TShiftState shift) {
    if (shift.Contains(ssCtrl)) {
        switch (key) {
            case 'A':
                SelectAll();
                key = 0;
                return;
            case 'C':
                CopyToClipboard();
                key = 0;
                return;
            case 'D':
                SetText(std::string());
                key = 0;
                return;
            case 'X':
                CutToClipboard();
                key = 0;
                return;
            default:
                break;
        }
    }
    switch (key) {
        case VK_ESCAPE:
            // Clearing keyModified_ before the field's text comes back means WMKillFocus finds
            // nothing to write, so Escape really drops the typing. Without a field the editor goes
            // empty.
            keyModified_ = false;
            SetText(params_->Field ? params_->Field->Text() : std::string());
            SetSelStart(static_cast<int32_t>(Text().size()));
            break;
        case VK_PRIOR:
        case VK_NEXT:
        case VK_UP:
        case VK_DOWN:
            // The grid leaves the record: typed memo text goes in first.
            CommitTypedBlob();
            // The grid is about to stand on another record; with the flag still set, WMKillFocus
            // could write the old record's text into the new one.
            keyModified_ = false;
            break;
        default:
            break;
    }
    TInplaceEdit::KeyDown(key, shift);
}

// Runs a typed character through the column's policy and then the filter of the editor kind. A
// filter rejects a character by setting key to 0, and finish passes on just what survived.
void TkwmDBCellEditor::KeyPress(char& key) {
    // Set before filtering, so even a key that is swallowed below counts as typing; WMKillFocus
    // still compares the texts before it writes.
    keyModified_ = key != kEsc;
    TkwmDBEditParams* p = params_.get();
    const TkwmEditors kind = p->CellEditor();
    auto finish = [&] {
        dropDownRequested_ = true;
        if (key != 0)
            TInplaceEdit::KeyPress(key);
    };
    if (!p->Editable || (!resultWriting_ && p->AllowedInput() == akpIgnore)) {
        key = 0;
        finish();
        return;
    }
    // While CommitTypedDate has resultWriting_ set, this policy step is skipped for editors other
    // than kwmEdAlpha.
    if (!resultWriting_ || kind == kwmEdAlpha) {
        switch (p->AllowedInput()) {
            case akpDropDown:
                // A plain text editor has no picker to open, so its key passes on unchanged to the
                // base class.
                if (kind == kwmEdAlpha)
                    break;
                if (key != kEsc) {
                    key = 0;
                    dropDownRequested_ = true;
                    ShowPicker(Left(), Top());
                }
                key = 0;
                break;
            case akpAllow: {
                const auto u = static_cast<unsigned char>(key);
                switch (kind) {
                    case kwmEdDateTime:
                        DateTimeFilter(key);
                        break;
                    case kwmEdNumeric:
                        NumericFilter(key);
                        break;
                    case kwmEdLookup:
                        // Typing does not edit a lookup cell: '/' and '?' open the picker, and
                        // whatever was pressed is dropped.
                        if (key == '/' || key == '?')
                            ShowPicker(Left(), Top());
                        key = 0;
                        break;
                    case kwmEdAlpha:
                        break;
                    case kwmEdMemo:
                        if (p->Simple()->CharCase() == ecUpperCase)
                            key = AnsiUpperCase(std::string(1, key))[0];
                        else if (p->Simple()->CharCase() == ecLowerCase)
                            key = AnsiLowerCase(std::string(1, key))[0];
                        break;
                    case kwmEdPickList:
                        // Printable characters open the list instead of entering text; control
                        // characters such as Backspace pass through.
                        if (u >= 32) {
                            key = 0;
                            ShowPicker(Left(), Top());
                        }
                        break;
                    default:
                        if (key == '\r')
                            key = 0;
                        break;
                }
                break;
            }
            default:
                key = 0;
                break;
        }
    }
    finish();
}

// Sign checks come first, then control characters, then operators. An operator typed after a
// number does not enter the cell but starts a calculation in the picker.
void TkwmDBCellEditor::NumericFilter(char& key) {
    pendingExpression_.clear();
    const TNumericEditParams* n = params_->Numbers();
    const char sep = FormatSettings.DecimalSeparator;
    const std::string text = Text();
    if (key == '-' && SelStart() == 0 && !n->Negatives()) {
        key = 0;
        return;
    }
    if (key == '+' && !n->Positives()) {
        key = 0;
        return;
    }
    if (static_cast<unsigned char>(key) < 32)
        return;
    // In an empty cell the minus can only begin a negative number, so it is let through before the
    // operator test would catch it.
    if (key == '-' && text.empty())
        return;  // a sign
    const std::string operators = "%*+-/@";
    const bool isOperator = operators.find(key) != std::string::npos;
    if (!isOperator && !IsDigit(key) && key != sep) {
        key = 0;
        return;
    }
    if (isOperator) {
        std::string numbers;
        for (char c : text)
            if (c == '+' || c == '-' || c == sep || IsDigit(c))
                numbers += c;
        // Signs, digits and the decimal separator are kept, so with '.' as separator the text
        // "1,250.5" and the key '*' give "1250.5", a carriage return, then "* ". It is stored
        // before ShowPicker so that it is ready when the picker opens.
        pendingExpression_ = numbers + "\r" + key + " ";
        dropDownRequested_ = true;
        key = 0;
        ShowPicker(Left(), Top());
        return;
    }
    // A second separator, or one in a column without decimals, is refused.
    if (key == sep && (n->Decimals() == 0 || text.find(sep) != std::string::npos))
        key = 0;
}

void TkwmDBCellEditor::DateTimeFilter(char& key) {
    const auto u = static_cast<unsigned char>(key);
    if (u < 32) {
        // Tab and Enter finish the entry: the date is written here and the key ends here too. Of
        // the other control characters only Backspace goes through.
        if (key == '\t' || key == '\r') {
            CommitTypedDate();
            key = 0;
        } else if (key != kBackspace) {
            key = 0;
        }
        return;
    }
    const std::string text = Text();
    const char first = text.empty() ? '\0' : text[0];
    if (first == '+' || first == '-' || first == 'I' || first == 'i') {
        const char lower = static_cast<char>(std::tolower(u));
        const bool unit = lower == 'd' || lower == 'w' || lower == 'm' || lower == 'y' ||
                          lower == 'h' || lower == 'n';
        if (!IsDigit(key) && !unit)
            key = 0;
        return;
    }
    const TkwmDateTimeKind kind = params_->DateTime()->Kind();
    const char dateSep = FormatSettings.DateSeparator;
    const char timeSep = FormatSettings.TimeSeparator;
    const bool dates = kind == kwmkDate || kind == kwmkDateTime;
    const bool times = kind == kwmkTime || kind == kwmkDateTime;
    // A full stop stands in for the time separator, so "14.30" comes out as "14:30" where that is
    // ':'. It is left alone where the full stop already separates dates.
    if (times && key == '.' && dateSep != '.')
        key = timeSep;
    if (dates && key == dateSep) {
        // The count is taken before the new character goes in: with 0 or 1 present it is accepted,
        // with 2 it is refused. Time separators and blanks follow the same limit of two.
        if (Count(text, dateSep) > 1)
            key = 0;
        return;
    }
    if (times && key == timeSep) {
        if (Count(text, timeSep) > 1)
            key = 0;
        return;
    }
    if (key == ' ') {
        if (Count(text, ' ') > 1)
            key = 0;
        return;
    }
    if (IsDigit(key) || key == '+' || key == '-' || key == 'I' || key == 'i')
        return;
    key = 0;
}

void TkwmDBCellEditor::CommitTypedDate() {
    resultWriting_ = true;
    std::string text = Text();
    if (text.empty()) {
        Clear();
    } else {
        const TkwmDateTimeKind kind = params_->DateTime()->Kind();
        // The parser receives the current moment as its starting value, and the parsed result
        // replaces the typed text in the system's own format before the write.
        TDateTime value = Now();
        std::string error;
        if (ParseDateText(kind, text, value, error)) {
            if (kind == kwmkDate)
                text = DateToStr(value);
            else if (kind == kwmkTime)
                text = TimeToStr(value);
            else
                text = DateTimeToStr(value);
            SetText(text);
        }
    }
    // A text that does not parse is written as typed: the field decides.
    WriteField(params_->Field, text);
    resultWriting_ = false;
}

// Writes when a key was typed, a field exists and the text differs from the field's, so merely
// passing through a cell leaves the record untouched.
void TkwmDBCellEditor::WMKillFocus(TMessage& m) {
    TField* f = params_->Field;
    if (keyModified_ && f && Text() != f->Text()) {
        try {
            WriteField(f, TypedText(f));
        } catch (...) {
            // The base class must still finish the focus change when the write fails; only then
            // does the error travel on.
            TInplaceEdit::WMKillFocus(m);
            throw;
        }
    }
    TInplaceEdit::WMKillFocus(m);
}
