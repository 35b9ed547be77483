#pragma once
// Helpers shared by the dataset component files.

#include <cstdint>

#include "engine/components/vodcomps.h"

class TVODColumn;
class TVODColumnDef;
class TVODValue;

namespace vodcomps {

// The error of a write to a field of a dataset that is not editing.
inline constexpr char kNotEditing[] = "Table is not in edit or insert mode";

// Writes Value's record-buffer form into Dest, never more than DestSize
// bytes: text is cut and always terminated, byte strings are cut. Answers
// whether the value is not NULL.
bool CopyValueBounded(const TVODValue& Value, void* Dest, int32_t DestSize, bool DatasetFormat);
// The width a column's value takes in a bookmark (without its null byte).
int32_t KeyWidth(const TVODColumnDef& Column);
// The table column of the cursor column at Position (0-based).
const TVODColumn* CursorColumnColumn(TVODCursor& Cursor, int32_t Position);

// The row value of a data field's column in Row; nullptr when the field has
// no column or there is no row.
TVODRowValue* FieldValue(TVODCursor& Cursor, TVODCursorRow* Row, const TField& Field);

}  // namespace vodcomps
