/*
 * Supplies the message patterns that throwing code passes to DatabaseError() when the text is
 * complete and to DatabaseErrorFmt() when it has placeholders. Being inline constexpr, each text
 * is one shared object across all including sources.
 */
#pragma once
// The data-access layer's own error texts, in English, defined once. "%s"
// stands for the name passed along (see DatabaseErrorFmt).

namespace dbmsg {

// Texts without a placeholder suit DatabaseError(), which does no substitution; a "%s" sent that
// way would appear literally.
inline constexpr char DataSetClosed[] = "Cannot perform this operation on a closed dataset";
inline constexpr char DataSetOpen[] = "Cannot perform this operation on an open dataset";
inline constexpr char DataSetReadOnly[] = "Cannot modify a read-only dataset";
inline constexpr char DataSetEmpty[] = "Cannot perform this operation on an empty dataset";
// Raised by UpdateRecord(), and so by Post(). The key-setting state passes that check too,
// although the text does not mention it.
inline constexpr char NotEditing[] = "Dataset not in edit or insert mode";
inline constexpr char RecordNotFound[] = "Record not found";
inline constexpr char FieldRequired[] = "Field '%s' must have a value";
inline constexpr char FieldNotFound[] = "Field '%s' not found";
inline constexpr char FieldNoDataSet[] = "Field '%s' has no dataset";
inline constexpr char FieldReadOnly[] = "Field '%s' cannot be modified";
// Arguments are filled in by position: the field name first, then the type.
inline constexpr char FieldAccessError[] = "Cannot access field '%s' as type %s";
// Here the value comes first: {"abc", "Age"} gives "'abc' is not a valid value for field 'Age'".
inline constexpr char FieldValueError[] = "'%s' is not a valid value for field '%s'";
inline constexpr char BcdNotCurrency[] =
    "Field '%s' holds a BCD value that is not a valid currency";
inline constexpr char FieldTypeMismatch[] = "Type mismatch for field '%s'";
inline constexpr char DuplicateFieldName[] = "Duplicate field name '%s'";
inline constexpr char FieldTypeUnknown[] = "Field '%s' is of an unknown type";
inline constexpr char ParameterNotFound[] = "Parameter '%s' not found";
inline constexpr char NoIndexForFields[] = "No index for fields '%s'";
inline constexpr char IndexNotFound[] = "Index '%s' not found";
inline constexpr char CircularDataLink[] = "Circular datalinks are not allowed";
inline constexpr char ConnectionClosed[] = "Cannot perform this operation on a closed connection";
inline constexpr char ProviderSQLNotSupported[] = "This dataset cannot execute SQL statements";
inline constexpr char ProviderExecuteNotSupported[] = "This dataset cannot be executed";
// Raised only for a list that holds at least one parameter.
inline constexpr char ProviderParamsNotSupported[] = "This dataset takes no parameters";

}  // namespace dbmsg
