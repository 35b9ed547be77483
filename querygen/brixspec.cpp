// Saving and loading the generator's rows as specification files (the
// file form is drawn in brixspecfile.h).

#include <filesystem>

#include "platform/db/dberrors.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/textcase.h"
#include "querygen/brixcore.h"
#include "querygen/brixspecfile.h"
#include "querygen/kwmstrtable.h"

namespace {

// A file whose text is no specification, refused before any row changes.
class ENotSpecFile : public EDatabaseError {
public:
    using EDatabaseError::EDatabaseError;
};

void SaveSpecSection(TStrings& lines, TkwmStrTable& table, const std::string& name) {
    lines.Add("<" + name + ">");
    TStringList body;
    table.SaveToStrings(&body);
    lines.AddStrings(body);
    lines.Add("</" + name + ">");
}

// Loads the lines between "<name>" and "</name>" (letter case ignored)
// into table; a section without its closing line or without lines between
// the markers is skipped.
void LoadSpecSection(const TStrings& lines, TkwmStrTable& table, const std::string& name) {
    int32_t open = -1, close = -1;
    for (int32_t i = 0; i < lines.Count(); ++i) {
        if (open < 0 && SameText(lines[i], "<" + name + ">"))
            open = i;
        if (close < 0 && SameText(lines[i], "</" + name + ">"))
            close = i;
    }
    if (open < 0 || close < 0 || close <= open + 1)
        return;
    TStringList body;
    for (int32_t i = open + 1; i < close; ++i)
        body.Add(lines[i]);
    table.LoadFromStrings(&body);
}

}  // namespace

void TkwmBRIXCore::SaveSpecLines(TStrings& lines) {
    PostPendingEdits();
    TStringList plain;
    SaveSpecSection(plain, *criteria_, "WHERE");
    if (sqlGridsBuilt_) {
        SaveSpecSection(plain, *select_, "SELECT");
        SaveSpecSection(plain, *order_, "ORDER");
        SaveSpecSection(plain, *group_, "GROUP");
    }
    lines.SetText(EncodeSpecText(plain));
}

void TkwmBRIXCore::LoadSpecLines(TStrings& lines) {
    if (lines.Count() == 0 || lines[0] != "<WHERE>") {
        // Text that is not a scrambled specification (a text file, an
        // image) is refused as a whole, in words that say so.
        try {
            lines.SetText(DecodeSpecText(lines));
        } catch (const EConvertError&) {
            throw ENotSpecFile("This file is not a query specification file");
        }
        if (lines.Count() > 0 && lines[0] != "<WHERE>")
            throw ENotSpecFile("This file is not a query specification file");
    }
    // The rows as they are: a file that is refused puts them back, so the
    // user's rows outlive a wrong file.
    TkwmStrTable* const tables[] = {criteria_.get(), select_.get(), order_.get(), group_.get()};
    PostPendingEdits();
    TStringList kept[4];
    for (size_t i = 0; i < 4; ++i)
        tables[i]->SaveToStrings(&kept[i]);
    EmptyGridTables();
    try {
        LoadSpecSection(lines, *criteria_, "WHERE");
        if (sqlGridsBuilt_) {
            LoadSpecSection(lines, *select_, "SELECT");
            LoadSpecSection(lines, *order_, "ORDER");
            LoadSpecSection(lines, *group_, "GROUP");
        }
        CheckLoadedRows();
    } catch (...) {
        EmptyGridTables();
        for (size_t i = 0; i < 4; ++i)
            tables[i]->LoadFromStrings(&kept[i]);
        throw;
    }
}

void TkwmBRIXCore::SaveSpecFile(const std::string& fileName) {
    TStringList lines;
    SaveSpecLines(lines);
    lines.SaveToFile(fileName);
}

void TkwmBRIXCore::LoadSpecFile(const std::string& fileName) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(fileName, error))
        return;
    TStringList lines;
    lines.LoadFromFile(fileName);
    try {
        LoadSpecLines(lines);
    } catch (const ENotSpecFile&) {
        DatabaseError("\"" + std::filesystem::path(fileName).filename().string() +
                      "\" is not a query specification file");
    }
}
