// TkwmStrTable: the two text forms of its stores.
//
// Standard form, one block per store in store order, no separators:
//   {Caption}            FieldNameStart, the caption, FieldNameEnd
//   value of row 0       the cell text exactly as stored, one per line,
//   value of row 1       as many lines as that store holds
//   ...
// Delimited form, one line per physical row, no header:
//   v1¬v2¬...¬vn         the row's values in store order separated by
//                        RecordMark; columns are matched by position
// By default no value is escaped: a value that looks like a header, or
// that holds a line break, reads back differently.
//
// With EscapeStandardValues the standard form escapes every value line that
// would not read back as itself:
//   - it reads as a header (FieldNameStart ... FieldNameEnd);
//   - it equals a section line of a specification file in any letter case
//     ("<WHERE>", "</WHERE>", and the same for SELECT, ORDER and GROUP);
//   - it holds a CR or an LF;
//   - it starts with the escape byte 0x1B.
// An escaped line is 0x1B followed by the value with 0x1B, CR and LF
// written as 0x1B "e", 0x1B "r" and 0x1B "n"; loading reverses this for
// every line that starts with 0x1B. No typed value starts with 0x1B, so the
// lines of every other value, and files written before, stay as they were.

#include <algorithm>

#include "platform/rtl/sysutils.h"
#include "platform/rtl/textcase.h"
#include "querygen/kwmstrtable.h"

namespace {

constexpr char kEscape = '\x1B';

bool IsSectionLine(const std::string& value) {
    for (const char* name : {"WHERE", "SELECT", "ORDER", "GROUP"}) {
        const std::string section = name;
        if (SameText(value, "<" + section + ">") || SameText(value, "</" + section + ">"))
            return true;
    }
    return false;
}

std::string Escaped(const std::string& value) {
    std::string line(1, kEscape);
    for (char c : value) {
        switch (c) {
            case kEscape:
                line +=
                    "\x1B"
                    "e";
                break;
            case '\r':
                line +=
                    "\x1B"
                    "r";
                break;
            case '\n':
                line +=
                    "\x1B"
                    "n";
                break;
            default:
                line += c;
        }
    }
    return line;
}

// The value of an escaped line; an escape byte before any other letter (or
// at the end) stands for itself.
std::string Unescaped(const std::string& line) {
    std::string value;
    for (size_t i = 1; i < line.size(); ++i) {
        if (line[i] != kEscape || i + 1 == line.size()) {
            value += line[i];
            continue;
        }
        switch (line[i + 1]) {
            case 'e':
                value += kEscape;
                break;
            case 'r':
                value += '\r';
                break;
            case 'n':
                value += '\n';
                break;
            default:
                value += kEscape;
                continue;
        }
        ++i;
    }
    return value;
}

}  // namespace

bool TkwmStrTable::IsHeaderLine(const std::string& line) const {
    return line.size() >= 2 && line.front() == delimiters_->FieldNameStart &&
           line.back() == delimiters_->FieldNameEnd;
}

std::string TkwmStrTable::StandardValueLine(const std::string& value) const {
    if (!escapeStandardValues_)
        return value;
    if (IsHeaderLine(value) || IsSectionLine(value) ||
        value.find_first_of("\r\n") != std::string::npos || (!value.empty() && value[0] == kEscape))
        return Escaped(value);
    return value;
}

bool TkwmStrTable::SaveToStrings(TStrings* Lines) {
    bool result = true;
    switch (ioFormat_) {
        case lsXML:
            return false;
        case lsDelimited:
            if (Lines != nullptr) {
                SaveDelimited(*Lines, result);
            }
            return result;
        case lsStandard:
            break;
    }
    if (cleanOnStandardSave_) {
        for (int32_t i = 0; i < stores_->Count(); ++i) {
            TStringList& lines = Store(i)->Data();
            while (lines.Count() > 1 && lines[lines.Count() - 1].empty()) {
                lines.Delete(lines.Count() - 1);
            }
        }
    }
    if (Lines != nullptr) {
        SaveStandard(*Lines, result);
    }
    return result;
}

void TkwmStrTable::SaveStandard(TStrings& Lines, bool& Result) {
    try {
        Lines.Clear();
        if (GetStoredRowCount() == 0) {
            Result = false;
            return;
        }
        for (int32_t i = 0; i < stores_->Count(); ++i) {
            const TkwmStrDataStore* store = Store(i);
            Lines.Add(std::string(1, delimiters_->FieldNameStart) + store->Caption() +
                      delimiters_->FieldNameEnd);
            if (!escapeStandardValues_) {
                Lines.AddStrings(store->Data());
                continue;
            }
            const TStringList& values = store->Data();
            for (int32_t row = 0; row < values.Count(); ++row)
                Lines.Add(StandardValueLine(values[row]));
        }
        Result = true;
    } catch (const std::exception&) {
        Result = false;
    }
}

void TkwmStrTable::SaveDelimited(TStrings& Lines, bool& Result) {
    try {
        Lines.Clear();
        const int32_t rows = GetStoredRowCount();
        if (rows == 0) {
            Result = false;
            return;
        }
        for (int32_t row = 0; row < rows; ++row) {
            std::string line;
            for (int32_t i = 0; i < stores_->Count(); ++i) {
                const TStringList& lines = Store(i)->Data();
                if (row < lines.Count()) {
                    line += lines[row];
                }
                line += delimiters_->RecordMark;
            }
            line.pop_back();
            Lines.Add(line);
        }
        Result = true;
    } catch (const std::exception&) {
        Result = false;
    }
}

bool TkwmStrTable::LoadFromStrings(TStrings* Lines) {
    BeginUpdate();
    bool result = false;
    auto finish = [&] {
        if (Active()) {
            if (liveFiltering_ && Filtered()) {
                ApplyFilter();
            } else {
                FillRowIndex();
            }
            if (liveSorting_ && sorted_) {
                SortRows(sort_);
            }
        }
        EndUpdate();
        if (Active() && rowIndex_.Count() > 0) {
            currentRow_ = 0;
            SyncView();
        }
    };
    try {
        EmptyTable();
        if (Lines != nullptr) {
            switch (ioFormat_) {
                case lsXML:
                    result = false;
                    break;
                case lsDelimited:
                    result = LoadDelimited(*Lines);
                    break;
                case lsStandard:
                    LoadStandard(*Lines);
                    result = true;
                    break;
            }
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
    return result;
}

void TkwmStrTable::LoadStandard(TStrings& Lines) {
    try {
        Open();
        TkwmStrDataStore* target = nullptr;
        for (int32_t i = 0; i < Lines.Count(); ++i) {
            const std::string line = Lines[i];
            if (escapeStandardValues_ && !line.empty() && line[0] == kEscape) {
                if (target != nullptr)
                    target->Data().Add(Unescaped(line));
                continue;
            }
            if (IsHeaderLine(line)) {
                const int32_t index = IndexOfStore(line.substr(1, line.size() - 2));
                target = index < 0 ? nullptr : Store(index);
                continue;
            }
            if (target != nullptr) {
                target->Data().Add(line);
            }
        }
    } catch (const std::exception&) {
        // A standard load keeps what it read up to the error.
    }
}

bool TkwmStrTable::LoadDelimited(TStrings& Lines) {
    Open();
    if (Lines.Count() == 0) {
        return true;
    }
    const std::string first = Lines[0];
    const auto marks =
        static_cast<int32_t>(std::count(first.begin(), first.end(), delimiters_->RecordMark));
    if (marks == 0) {
        return true;
    }
    if (marks >= stores_->Count()) {
        TableError("The number of input fields exceeds the number of datastores");
    }
    for (int32_t i = 0; i < Lines.Count(); ++i) {
        const std::string line = Lines[i];
        size_t from = 0;
        bool more = true;
        for (int32_t j = 0; j < stores_->Count(); ++j) {
            std::string value;
            if (more) {
                const size_t mark = line.find(delimiters_->RecordMark, from);
                value =
                    line.substr(from, mark == std::string::npos ? std::string::npos : mark - from);
                if (mark == std::string::npos) {
                    more = false;
                } else {
                    from = mark + 1;
                }
            }
            // Memo cells keep CRLFAlias for their line breaks, as the field
            // reads them, so the value is stored as it stands.
            Store(j)->Data().Add(value);
        }
    }
    return true;
}
