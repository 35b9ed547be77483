// The evaluator context, variable and array values, column references, row
// values and the sorted value sets of aggregates.

#include "engine/eval/vodeval_values.h"

#include <typeinfo>

#include "engine/eval/vodeval.h"
#include "engine/foundation/vodtextconv.h"
#include "platform/rtl/exceptions.h"

namespace {

// Supplies the values that expression tokens read and write at run time. Variables, parameters and
// array elements hold data of their own, while the reference classes find their target anew in
// GetReferencedValue, through the token's declaration, a bound row source or the result row of the
// running query. A missing target raises an exception instead of reading as NULL. Aggregates keep
// one sorted value set per result group, which the set's binary search relies on. Much of this
// depends on the evaluator context, whose row source, query state and trigger operation must be
// set before a reference is read.
constexpr char kArrayIndexDetail[] = "The value %s is out of the range of permissible index values";
constexpr char kRowOperationDetail[] = "The row value cannot be referenced in an %s operation";
constexpr int32_t kAggregateValuesStep = 256;

// Shared by the variable, array and row errors, so they all carry the same code and message
// layout: kind, name, then detail.
[[noreturn]] void RaiseNamedValueError(const std::string& kind, const std::string& name,
                                       const std::string& detail) {
    throw EVODException(voderr::Value, ComposeMessage(voderr::ValueMsg, {kind, name, detail}));
}

// Copies the declared attributes only, never the token's current value.
void CopyAttributes(const TVODExprToken& token, TVODValue& value) {
    value.SetDataType(token.DataType);
    value.SetSubType(token.SubType);
    value.SetLength(token.Length);
    value.SetScale(token.Scale);
    value.SetCollation(token.Collation);
}

// Text for the row error message. An operation other than the three named ones reads as "All".
const char* OperationName(uint8_t operation) {
    switch (operation) {
        case kTriggerOperationInsert:
            return "INSERT";
        case kTriggerOperationUpdate:
            return "UPDATE";
        case kTriggerOperationDelete:
            return "DELETE";
        default:
            return "All";
    }
}

}  // namespace

// ---- context -------------------------------------------------------------------

void TVODEvaluatorContext::RestoreHomeDatabase() {
    // At home already there is nothing to close, and the home database itself must stay open.
    if (CurrentDatabase == HomeDatabase)
        return;
    TVODEvalDatabase* current = CurrentDatabase;
    // Switched before the close, so the context already points home should Close throw.
    CurrentDatabase = HomeDatabase;
    if (current)
        current->Close();
}

// ---- variables -----------------------------------------------------------------

TVODVariableValue::TVODVariableValue(const TVODExprToken& token) : Name(token.Name) {
    CopyAttributes(token, *this);
}

// With withValue false the detail is composed from a null pointer instead of the text. The range
// and conversion errors below do the same.
void TVODVariableValue::RaiseTruncationError(const std::string& text, bool withValue) const {
    RaiseNamedValueError("variable", Name, TruncationDetail(withValue ? &text : nullptr));
}

void TVODVariableValue::RaiseRangeError(const std::string& text, bool withValue) const {
    // A range error also names the variable's type, since the permitted range depends on it.
    RaiseNamedValueError(
        "variable", Name,
        RangeDetail(withValue ? &text : nullptr, GetDataTypeDisplayName(DataType(), SubType())));
}

void TVODVariableValue::RaiseConversionError(const std::string& text, bool withValue) const {
    RaiseNamedValueError("variable", Name, ConversionDetail(withValue ? &text : nullptr));
}

// ---- arrays --------------------------------------------------------------------

TVODArrayValuesValue::TVODArrayValuesValue(const TVODExprToken& token, int32_t size)
    : name_(token.Name), size_(size < 0 ? 0 : size), token_(token) {
    // The elements are not built here. The token is kept because GetElement creates each one from
    // it on first access.
    CopyAttributes(token, *this);
}

TVODValue& TVODArrayValuesValue::GetElement(int32_t index) {
    // Indexes start at 1: with size 3, indexes 1 to 3 pass while 0 and 4 raise. An array of size
    // 0, which a negative size also becomes, rejects every index.
    if (index < 1 || index > size_)
        RaiseNamedValueError("array", name_, ComposeMessage(kArrayIndexDetail, {IntToText(index)}));
    // The lookup inserts an empty slot for a new index, so even a read through here can raise the
    // cardinality. FindElement looks without creating.
    std::unique_ptr<TVODVariableValue>& element = elements_[index];
    if (!element) {
        element = std::make_unique<TVODVariableValue>(token_);
        // Errors of an element then name it with its index, such as A[2] for the second element of
        // A.
        element->Name = name_ + "[" + IntToText(index) + "]";
    }
    return *element;
}

int32_t TVODArrayValuesValue::GetCardinality() const {
    // The highest index present, not the number of elements: when only element 5 was touched the
    // cardinality is 5. This relies on the map being ordered by index.
    return elements_.empty() ? 0 : elements_.rbegin()->first;
}

// Null for an element never touched, even when the index is within the size.
const TVODValue* TVODArrayValuesValue::FindElement(int32_t index) const {
    auto found = elements_.find(index);
    return found == elements_.end() ? nullptr : found->second.get();
}

void TVODArrayValuesValue::Assign(const TVODValue& source) {
    // An array source is copied element by element; any other value fills the whole array.
    if (const auto* array = dynamic_cast<const TVODArrayValuesValue*>(&source)) {
        if (array == this)
            return;
        // Source elements beyond this array's size are dropped without an error: indexes 1 to 3
        // copied into an array of size 2 leave 1 and 2.
        for (const auto& [index, element] : array->elements_)
            if (index <= size_)
                GetElement(index).Assign(*element);
        // Elements past the source's cardinality go: the copy has its
        // cardinality.
        elements_.erase(elements_.upper_bound(array->GetCardinality()), elements_.end());
        return;
    }
    // Creates the elements that do not exist yet, so the cardinality becomes the full size.
    for (int32_t i = 1; i <= size_; ++i)
        GetElement(i).Assign(source);
}

// ---- column references ---------------------------------------------------------

TVODColumnReferenceValue::TVODColumnReferenceValue(TVODEvaluatorContext* const& context,
                                                   const TVODExprToken& token)
    : context_(context), token_(token) {
    // Not the length: a reference forwards SetLength to the row's value.
    SetDataType(token.DataType);
    SetSubType(token.SubType);
    SetScale(token.Scale);
    SetCollation(token.Collation);
}

// Lets a reader skip the forwarding reference and use the row's own value, but only where both
// would read the same. In every other case the value comes back unchanged.
const TVODValue& TVODColumnReferenceValue::ReadSource(const TVODValue& value) {
    // An exact type test, not a dynamic_cast: a derived reference may find or convert its value
    // differently.
    if (typeid(value) != typeid(TVODColumnReferenceValue))
        return value;
    // The shortcut is limited to the three integer types.
    const int32_t type = value.DataType();
    if (type != kDataTypeSmallInt && type != kDataTypeInteger && type != kDataTypeBigInt)
        return value;
    const TVODValue* target =
        static_cast<const TVODColumnReferenceValue&>(value).GetReferencedValue();
    // Attributes of its own would make the reference read otherwise.
    if (!target || target->DataType() != type || target->SubType() != value.SubType() ||
        target->Scale() != value.Scale() || target->Collation() != value.Collation())
        return value;
    return *target;
}

TVODValue* TVODColumnReferenceValue::GetReferencedValue() const {
    const int32_t column = token_.ObjectID;
    TVODRowSource* row = nullptr;
    // Trigger columns read the row bound to their reference token and ignore the context's row
    // source.
    if (token_.Kind == etkTriggerColumn) {
        row =
            token_.Reference ? static_cast<TVODRowSource*>(token_.Reference->BoundObject) : nullptr;
        // This happens when the operation has no such row. During an INSERT the message says the
        // row cannot be referenced in an INSERT operation; without a context it says All.
        if (!row || !row->HasRow())
            RaiseNamedValueError("row", token_.SchemaName,
                                 ComposeMessage(kRowOperationDetail,
                                                {OperationName(context_ ? context_->TriggerOperation
                                                                        : kTriggerOperationAll)}));
    } else {
        row = ReadRowSource();
    }
    // A missing row source and a row source without a value for the column end in the same
    // exception.
    TVODValue* value = row ? row->GetRowValue(column) : nullptr;
    if (!value)
        throw Exception("The column " + token_.Name + " has no current row");
    return value;
}

TVODRowSource* TVODColumnReferenceValue::ReadRowSource() const {
    // The context's row source takes precedence over the bound one, but only for plain column
    // references. Other kinds go straight to the object bound to their reference token.
    if (token_.Kind == etkColumnRef && context_ && context_->RowSource)
        return context_->RowSource;
    return token_.Reference ? static_cast<TVODRowSource*>(token_.Reference->BoundObject) : nullptr;
}

bool TVODColumnReferenceValue::ReferencesKeptValue() const {
    // Trigger rows are never reported as kept; for other columns the row source decides, and
    // without one the answer is no.
    if (token_.Kind == etkTriggerColumn)
        return false;
    const TVODRowSource* row = ReadRowSource();
    return row && row->KeepsRowValues();
}

// ---- parameters and declaration references ----------------------------------

namespace {

// An unlisted code counts as an input parameter.
int32_t ParamModeOfCode(uint8_t code) {
    switch (code) {
        case eprmOut:
            return kParamModeOut;
        case eprmInOut:
            return kParamModeInOut;
        case eprmResult:
            return kParamModeResult;
        default:
            return kParamModeIn;
    }
}

void InitParam(TVODParamValue& param, const TVODExprToken& token) {
    param.ParamMode = ParamModeOfCode(token.Code);
    // The result parameter goes by a fixed name, whatever its token says.
    param.Name = param.ParamMode == kParamModeResult ? "Result" : token.Name;
    CopyAttributes(token, param);
}

// Null when the token is unbound or its declaration has no value yet. Each caller chooses between
// raising and a default.
TVODValue* ReferencedDeclarationValue(const TVODExprToken& token) {
    return token.Reference ? token.Reference->Value.get() : nullptr;
}

}  // namespace

TVODRoutineParamValue::TVODRoutineParamValue(const TVODExprToken& token) {
    InitParam(*this, token);
}

TVODDynamicParamValue::TVODDynamicParamValue(const TVODExprToken& token) {
    InitParam(*this, token);
}

TVODDeclarationReferenceValue::TVODDeclarationReferenceValue(const TVODExprToken& token)
    : token_(token) {
    // An unbound token stands in for its own declaration. Type, subtype and scale come from the
    // declaration, the collation from the referring token.
    const TVODExprToken* declaration = token.Reference ? token.Reference : &token;
    SetDataType(declaration->DataType);
    SetSubType(declaration->SubType);
    SetScale(declaration->Scale);
    SetCollation(token.Collation);
}

TVODValue* TVODDeclarationReferenceValue::GetReferencedValue() const {
    TVODValue* value = ReferencedDeclarationValue(token_);
    if (!value)
        throw Exception("The reference " + token_.Name + " has no declared value");
    return value;
}

int32_t TVODDynamicParamReferenceValue::ParamMode() const {
    // Unbound references, and declarations whose value is not a parameter, count as input.
    const auto* param = dynamic_cast<const TVODParamValue*>(ReferencedDeclarationValue(token_));
    return param ? param->ParamMode : kParamModeIn;
}

void TVODDynamicParamReferenceValue::RefreshTypeFromParam() {
    // The constructor took the type from the declaration token, while the parameter's value may
    // carry another by now. Without a value the earlier type stays; the collation is left alone.
    if (const TVODValue* param = ReferencedDeclarationValue(token_)) {
        SetDataType(param->DataType());
        SetSubType(param->SubType());
        SetScale(param->Scale());
    }
}

TVODCursorReferenceValue::TVODCursorReferenceValue(const TVODExprToken& token)
    : TVODDeclarationReferenceValue(token) {
    // Replaces the collation the base constructor took from the referring token with the cursor
    // declaration's own.
    if (token.Reference)
        SetCollation(token.Reference->Collation);
}

TVODArrayElementReferenceValue::TVODArrayElementReferenceValue(TVODExprEvaluator& evaluator,
                                                               TVODExprToken& token)
    : evaluator_(evaluator), token_(token) {
    const TVODExprToken* declaration = token.Reference ? token.Reference : &token;
    SetDataType(declaration->DataType);
    SetSubType(declaration->SubType);
    SetScale(declaration->Scale);
    SetCollation(token.Collation);
}

TVODValue* TVODArrayElementReferenceValue::GetReferencedValue() const {
    // The subscript is the first entry of the list held in item 0.
    TVODExprToken* indexList = token_.Item(0);
    TVODExprToken* index = indexList ? indexList->Item(0) : nullptr;
    auto* array = dynamic_cast<TVODArrayValuesValue*>(ReferencedDeclarationValue(token_));
    if (!index || !array)
        throw Exception("The array element " + token_.Name + " has no array or index");
    // Evaluated on every access, so the reference follows an index variable that changes between
    // reads.
    evaluator_.Evaluate(index);
    // GetElement checks the range and creates the element if needed, so assigning to an untouched
    // element works.
    return &array->GetElement(index->Value->GetAsInteger());
}

TVODValue* TVODSelectColumnReferenceValue::GetReferencedValue() const {
    TVODQueryState* state = context_ ? context_->QueryState : nullptr;
    // selectPosition_ counts from 0 and result values from 1, so position 0 asks for value 1.
    TVODValue* value = state ? state->GetResultValue(selectPosition_ + 1) : nullptr;
    if (!value)
        throw Exception("The select item has no current result row");
    return value;
}

// ---- row values ----------------------------------------------------------------

void TVODRowValueValue::ClearData() {
    for (int32_t i = 0; i < token_.ItemCount(); ++i) {
        TVODExprToken* item = token_.Item(i);
        // Constants keep their value: it belongs to the expression itself and no later evaluation
        // is sure to restore it.
        if (item && item->Kind != etkConstant && item->Value)
            item->Value->SetNull(true);
    }
}

void TVODRowValueValue::Assign(const TVODValue& source) {
    const auto* other = dynamic_cast<const TVODRowValueValue*>(&source);
    // A source that is not a row value is ignored without an error and leaves the items as they
    // were.
    if (!other || other == this)
        return;
    // Only the positions both rows have are assigned; surplus items here keep their values.
    const int32_t count = std::min(token_.ItemCount(), other->token_.ItemCount());
    for (int32_t i = 0; i < count; ++i) {
        TVODExprToken* item = token_.Item(i);
        TVODExprToken* from = other->token_.Item(i);
        if (item && item->Value && from && from->Value)
            item->Value->Assign(*from->Value);
    }
}

int TVODRowValueValue::Compare(const TVODValue& other, int32_t length, bool caseInsensitive,
                               uint32_t collation) const {
    const auto* row = dynamic_cast<const TVODRowValueValue*>(&other);
    if (!row)
        return -1;
    // Compares position by position, and the first difference decides. Only shared positions
    // count, so (1, 2) against (1, 2, 3) gives 0.
    const int32_t count = std::min(token_.ItemCount(), row->token_.ItemCount());
    for (int32_t i = 0; i < count; ++i) {
        const TVODExprToken* a = token_.Item(i);
        const TVODExprToken* b = row->token_.Item(i);
        if (!a || !b || !a->Value || !b->Value)
            continue;
        // The items use the row token's own partial length and collation; of the arguments only
        // caseInsensitive is passed on.
        const int r =
            a->Value->Compare(*b->Value, token_.PartialLength, caseInsensitive, token_.Collation);
        if (r != 0)
            return r;
    }
    return 0;
}

// ---- aggregate value sets ------------------------------------------------------

bool TVODAggregateValues::Find(const TVODValue& value, int32_t& position) const {
    // Binary search over the sorted set. On a miss, position is where the value belongs: looking
    // for 25 in 10, 20, 30 moves low to 2, the place between 20 and 30.
    int32_t low = 0;
    int32_t high = Count() - 1;
    while (low <= high) {
        const int32_t middle = low + (high - low) / 2;
        const TVODValue& stored = *values_[middle];
        // The stored value's collation decides, not that of the value looked for.
        const int r = stored.Compare(value, 0, false, stored.Collation());
        if (r == 0) {
            position = middle;
            return true;
        }
        if (r < 0)
            low = middle + 1;
        else
            high = middle - 1;
    }
    position = low;
    return false;
}

bool TVODAggregateValues::Add(const TVODValue& value, bool unique) {
    int32_t position = 0;
    const bool found = Find(value, position);
    // A duplicate in a unique set is refused before anything is copied.
    if (found && unique)
        return false;
    // The set needs its own copy, as the caller's value may be a reference whose row moves on. The
    // attributes are set first so that Assign stores into the right type.
    auto copy = std::make_unique<TVODContainedValue>();
    copy->SetDataType(value.DataType());
    copy->SetSubType(value.SubType());
    copy->SetLength(value.GetLength());
    copy->SetScale(value.Scale());
    copy->SetCollation(value.Collation());
    // Keeps the copy from raising a truncation error in the middle of an aggregate.
    copy->TruncationErrors = false;
    copy->Assign(value);
    // Grows the capacity by 256 entries whenever the set is full.
    if (values_.size() == values_.capacity())
        values_.reserve(values_.size() + kAggregateValuesStep);
    // Inserting at the position from Find keeps the order that the next search depends on.
    values_.insert(values_.begin() + position, std::move(copy));
    // True only for a value not seen before; a duplicate kept in a non-unique set still answers
    // false.
    return !found;
}

// Joins in sorted order, not in the order of arrival: b, a, c with a comma gives a,b,c. An empty
// set gives empty text.
std::string TVODAggregateValues::JoinText(const std::string& separator) const {
    std::string text;
    for (size_t i = 0; i < values_.size(); ++i) {
        if (i > 0)
            text += separator;
        text += values_[i]->GetAsString();
    }
    return text;
}

void TVODAggregateValues::Clear() {
    values_.clear();
}

TVODAggregateFunctionReferenceValue::TVODAggregateFunctionReferenceValue(
    TVODEvaluatorContext* const& context, int32_t selectPosition)
    : context_(context), selectPosition_(selectPosition), groups_(true, true) {}

TVODAggregateFunctionReferenceValue::~TVODAggregateFunctionReferenceValue() = default;

TVODValue* TVODAggregateFunctionReferenceValue::GetReferencedValue() const {
    // Reads the finished result from the query's result row, not from the group's value set.
    TVODQueryState* state = context_ ? context_->QueryState : nullptr;
    TVODValue* value = state ? state->GetResultValue(selectPosition_ + 1) : nullptr;
    if (!value)
        throw Exception("The aggregate has no current result row");
    return value;
}

int32_t TVODAggregateFunctionReferenceValue::GroupNumber() const {
    TVODQueryState* state = context_ ? context_->QueryState : nullptr;
    if (!state)
        throw Exception("The aggregate has no running query");
    const int32_t group = state->GetCurrentGroupRow();
    // Group row 0 means the group has no result row yet, so it gets the number the next row will
    // have: with 4 result rows, group 5.
    return group != 0 ? group : state->GetResultRowCount() + 1;
}

TVODAggregateValues& TVODAggregateFunctionReferenceValue::GetGroupValues() {
    const int32_t group = GroupNumber();
    TVODObject* object = nullptr;
    // The cast relies on groups_ holding nothing but the sets stored below.
    if (groups_.GetBitObject(group, object) && object)
        return static_cast<TVODAggregateValues&>(*object);
    auto created = std::make_unique<TVODAggregateValues>();
    TVODAggregateValues& values = *created;
    // The set is handed over to groups_ here; the local reference remains usable because the
    // object itself does not move.
    groups_.SetBitObject(group, created.release(), true);
    return values;
}

bool TVODAggregateFunctionReferenceValue::AddGroupValue(const TVODValue& value, bool unique) {
    TVODAggregateValues& values = GetGroupValues();
    // A NULL result with a filled set means the group was reset.
    if (IsNull() && values.Count() > 0)
        values.Clear();
    // The answer tells the caller whether the value is new to this group, which is what a DISTINCT
    // aggregate needs to know.
    return values.Add(value, unique);
}
