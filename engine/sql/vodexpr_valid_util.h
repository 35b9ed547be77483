#pragma once
// Helpers that the validater's files share: dynamic-parameter typing, row
// value members, type setting without normalisation and a scope guard for
// the validater's switches.

#include <cstdint>
#include <vector>

#include "engine/sql/vodexpr_codes.h"
#include "engine/sql/vodexpr_tree.h"

namespace vodvalid {

// A "?" that has no type yet.
bool IsDynamicParam(const TVODExprToken* token);
// Copies a type into the parameter a "?" refers to and from there into
// the "?" (a Char or Byte parameter keeps length 0).
void TypeDynamicParam(TVODExprToken& param, const TVODExprToken& source);
void TypeDynamicParam(TVODExprToken& param, int32_t dataType, int32_t subType = 0);

// A row value token, or a query with more than one visible column.
bool IsRowValue(const TVODExprToken& token);
int32_t VisibleSelectCount(const TVODExprToken& query);
// The members of a row value, or the visible select items of a query.
std::vector<TVODExprToken*> RowMembers(const TVODExprToken& token);
// The query is an operand of a set operation or leads one.
bool HasSetOperation(const TVODExprToken& query);

// Stores the type fields as given, without the setters' normalisation.
void SetType(TVODExprToken& token, int32_t dataType, int32_t subType, int32_t length, int32_t scale,
             uint32_t collation);

// Sets a variable for the life of the guard and restores it afterwards,
// also when an error leaves the scope.
template <class T>
class TValueGuard {
public:
    TValueGuard(T& variable, T value) : variable_(variable), saved_(variable) { variable_ = value; }
    ~TValueGuard() { variable_ = saved_; }
    TValueGuard(const TValueGuard&) = delete;
    TValueGuard& operator=(const TValueGuard&) = delete;

private:
    T& variable_;
    T saved_;
};

}  // namespace vodvalid
