#pragma once
// What the styled string grid shares with its users: the per-cell paint
// record handed to OnGetCellParams, the cell-hint event, and the stored
// settings of a text form of the grid (delimiters and format), which the
// grid keeps but does not read or write text with.

#include <cstdint>
#include <functional>
#include <string>

#include "platform/rtl/persistent.h"
#include "platform/ui/controls.h"
#include "platform/ui/graphics.h"

enum class TkwmSGIOFormat { lsStandard, lsDelimited, lsXML };
using enum TkwmSGIOFormat;

// How one cell is painted; refilled for every cell. Alignments: 0 left
// (top), 1 right (bottom), 2 centre.
struct TCellProperties {
    // Paint the title gradient instead of Color.
    bool FixedLook = false;
    // The grid's own font object, set up for the cell.
    TFont* Font = nullptr;
    TColor Color = clWindow;
    int32_t Alignment = 0;
    int32_t VAlignment = 2;
    int32_t ImageAlignment = 1;
    // Index in the grid's Images; -1 for none.
    int32_t ImageIndex = -1;
    std::string Text;
};

using TkwmGetSGCellParamsEvent =
    std::function<void(TObject* Sender, int32_t ACol, int32_t ARow, TCellProperties& CellProps)>;
using TkwmGetSGCellHint =
    std::function<void(TObject* Sender, int32_t ACol, int32_t ARow, std::string& HintStr,
                       THintInfo& HintInfo, bool& ForceDisplay)>;

// Characters of a text form of the grid: a record mark between rows, an
// alias for line breaks inside a cell, and the brackets of field names.
class TkwmSGDelimiters : public TPersistent {
    VOD_CLASS(TkwmSGDelimiters, TPersistent)

public:
    TkwmSGDelimiters() = default;
    void Assign(const TPersistent* source) override;

    char RecordMark() const { return recordMark_; }
    void SetRecordMark(char value) { recordMark_ = value; }
    char CRLFAlias() const { return crlfAlias_; }
    void SetCRLFAlias(char value) { crlfAlias_ = value; }
    const std::string& FieldNameStart() const { return fieldNameStart_; }
    void SetFieldNameStart(const std::string& value) { fieldNameStart_ = value; }
    const std::string& FieldNameEnd() const { return fieldNameEnd_; }
    void SetFieldNameEnd(const std::string& value) { fieldNameEnd_ = value; }

private:
    char recordMark_ = '\xAC';
    char crlfAlias_ = '\xA7';
    std::string fieldNameStart_ = "{";
    std::string fieldNameEnd_ = "}";
};
