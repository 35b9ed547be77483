// The session evaluator's answers that reach into statement execution and
// into text indexes: sub-queries (through the query values execution binds
// to query tokens), IN, NOT IN and EXISTS over their results, and CONTAINS
// and CONTAINS ANY evaluated on the current row.

#include <memory>

#include "engine/catalog/vodconfig_indexes.h"
#include "engine/catalog/vodconfig_tables.h"
#include "engine/eval/vodeval_local.h"
#include "engine/eval/vodeval_stmt.h"
#include "engine/foundation/vodlike.h"
#include "engine/foundation/vodstring.h"

// ---- sub-queries -----------------------------------------------------------------

TVODQueryExecValue& TVODLocalExprEvaluator::QueryValueOf(TVODExprToken& query) {
    // Binding comes first because a query token holds no execution value until then. The cast then
    // tells a query value from any other class, and since the raise does not return, callers get a
    // reference they need not test.
    BindTokenValue(query);
    auto* value = dynamic_cast<TVODQueryExecValue*>(query.Value.get());
    if (!value)
        RaiseNotAvailable(query, "Sub-queries");
    return *value;
}

void TVODLocalExprEvaluator::EvaluateQuery(TVODExprToken& token) {
    QueryValueOf(token).Execute();
}

// Copies the left operand into the query's own search values, then has the query look for a
// matching row. LocateSearchValues is not handed the operand, so the copying must come first.
void TVODLocalExprEvaluator::EvaluateInQuery(TVODExprToken& left, int32_t compareLength,
                                             TVODExprToken& token, TVODExprToken& query) {
    TVODQueryExecValue& value = QueryValueOf(query);
    TVODValues& search = value.SearchValues();
    // Row items pair with search values by position, so (a, b) IN (SELECT x, y ...) puts a in
    // value 0 and b in value 1. The loop ends at the shorter list, and an item without a value
    // leaves its search value as it was.
    if (left.Kind == etkRowValue) {
        for (int32_t i = 0; i < left.ItemCount() && i < search.Count(); ++i)
            if (const TVODExprToken* item = left.Item(i); item && item->Value)
                search.GetValue(i)->Assign(*item->Value);
    } else if (search.Count() > 0 && left.Value) {
        search.GetValue(0)->Assign(*left.Value);
    }
    ResultOf(token).SetAsBoolean(value.LocateSearchValues(left.IsCaseInsensitive(), compareLength));
}

// Asks the query value whether it has rows and compares no column values, so no search values are
// filled here.
void TVODLocalExprEvaluator::EvaluateExists(TVODExprToken& query, TVODExprToken& token) {
    ResultOf(token).SetAsBoolean(QueryValueOf(query).HasRows());
}

// ---- text search -----------------------------------------------------------------

namespace {

// The text index on the base table behind a column, or null when the
// column leads to no base table or the table has no such index.
const TVODIndex* FindColumnTextIndex(TVODLocalExprEvaluator& evaluator,
                                     const TVODExprToken& column) {
    // Each step passes a null on, so the single test of base covers a missing table, column,
    // source column or owner, as well as an owner whose parent is not a base table.
    TVODVirtualTable* table = ResolveColumnTable(evaluator, column);
    auto* found = table ? dynamic_cast<TVODColumn*>(table->Columns().FindByName(column.Name, false))
                        : nullptr;
    TVODColumn* source = found ? found->ResolveSourceColumn() : nullptr;
    TVODColumns* owner = source ? source->OwnerList() : nullptr;
    auto* base = owner ? dynamic_cast<TVODBaseTable*>(owner->Parent()) : nullptr;
    if (!base)
        return nullptr;
    // The lookup uses the source column's name and collation, because the column token may name a
    // column that leads to a differently named one in the base table.
    const int32_t indexNo =
        base->Indexes().FindTextIndex({{source->GetName(), source->GetCollation()}}, false);
    return indexNo >= 0 ? base->Indexes().GetIndex(indexNo) : nullptr;
}

}  // namespace

// One loop shape serves both operators by comparing each word's outcome with any. For CONTAINS
// (any false) the first missing word answers False and running out of words answers True; for
// CONTAINS ANY the first word found answers True and running out answers False.
bool TVODLocalExprEvaluator::MatchesWords(TVODExprToken& column, TVODExprToken& words, bool any) {
    const TVODIndex* index = FindColumnTextIndex(*this, column);
    if (!index || !words.Value || words.Value->IsNull())
        return false;
    std::unique_ptr<TVODWordList> search = index->BuildWordList(words.Value->GetAsString(), true);
    // Without this exit an empty search list would skip the loops and CONTAINS would answer True
    // through !any.
    if (search->Count() == 0)
        return false;
    const std::string text =
        column.Value && !column.Value->IsNull() ? column.Value->GetAsString() : std::string();
    std::unique_ptr<TVODWordList> present = index->BuildWordList(text, false);
    // One inner wildcard sends the whole search list down this path, including its plain words, at
    // the cost of scanning the column's words for each of them.
    if (search->HasInnerWildcard()) {
        // Each search word is a pattern over single column words.
        auto matchesSome = [&](const std::string& pattern) {
            for (int32_t i = 0; i < present->Count(); ++i)
                if (MatchLikePattern(search->Collation, present->Items(i).Text, pattern, '*', 0, 0))
                    return true;
            return false;
        };
        for (int32_t i = 0; i < search->Count(); ++i)
            if (matchesSome(search->Items(i).Text) == any)
                return any;
        return !any;
    }
    for (int32_t i = 0; i < search->Count(); ++i) {
        std::string word = search->Items(i).Text;
        const int32_t length = StripPatternSuffix(word, '*', 0);
        if (present->ContainsWord(word, length) == any)
            return any;
    }
    return !any;
}

void TVODLocalExprEvaluator::EvaluateContains(TVODExprToken& column, TVODExprToken& words,
                                              TVODExprToken& token) {
    ResultOf(token).SetAsBoolean(MatchesWords(column, words, false));
}

void TVODLocalExprEvaluator::EvaluateContainsAny(TVODExprToken& column, TVODExprToken& words,
                                                 TVODExprToken& token) {
    ResultOf(token).SetAsBoolean(MatchesWords(column, words, true));
}
