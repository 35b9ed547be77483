/*
 * Writes a query's execution plan as text, piece by piece, while the query is built and run. The
 * steps read names, joins and conditions from the query's token tree, go from a table token to its
 * cursor for row counts and filters, and append lines to the text held by the query manager. The
 * plan object has no state beyond its reference to the manager, so the order of the calls is the
 * order of the text. A condition or join leads to its filter through the id in the token's
 * ExecValue, so a filter not yet built is left out.
 */
#include "engine/exec/vodquerymgr_plan.h"

#include "engine/catalog/vodconfig_schemaobj.h"
#include "engine/catalog/vodconfig_tables.h"
#include "engine/exec/vodcursorvalue.h"
#include "engine/exec/vodexprfilter.h"
#include "engine/exec/vodlocalcursor.h"
#include "engine/exec/vodquerymgr.h"
#include "engine/foundation/vodstring.h"
#include "engine/foundation/vodtextconv.h"
#include "engine/sql/vodexpr_build.h"
#include "engine/sql/vodexpr_codes.h"
#include "engine/sql/vodexpr_tree.h"
#include "engine/storage/vodtablefile.h"
#include "platform/rtl/numbertext.h"

namespace {

// Header recognises an already marked plan by the opening words of this note, so a change to
// "Cached Execution Plan:" has to be made in both places.
constexpr const char* kCachedPlanNote =
    "Cached Execution Plan:  The query result set was cached from the last execution and this "
    "is a copy of the execution plan from the last actual execution of the query.  This is due "
    "to the fact that the source tables referenced by the query had not changed since the last "
    "execution.";

// The order a sensitive result shows when its index is one of these: the
// table's own order, as far as the user can tell.
bool IsNaturalOrderIndex(const std::string& name) {
    // The names must match exactly. For any other name, Sensitive shows the index name to the user
    // as it stands.
    return name == kVODPrimaryKeyName || name == "__Distinct" || name == "__GroupBy" ||
           name == "__OrderBy";
}

// Rebuilds the SQL text from the token with the builder's default settings; Header, in contrast,
// switches on PlanMode and MultiLine for the whole query.
std::string ExpressionText(const TVODExprToken* token) {
    TVODExprBuilder builder;
    builder.BuildExpression(token);
    return builder.Text();
}

// Each code other than the two outer joins reads as an inner join, comma joins included, so
// JoinListing drops comma joins before it asks.
const char* JoinKindText(uint8_t code) {
    switch (code) {
        case eclLeftOuterJoin:
            return "left outer join";
        case eclRightOuterJoin:
            return "right outer join";
        default:
            return "inner join";
    }
}

// Finds the filter that a condition or join token refers to by its ExecValue. Ids start at 1, so
// zero or less means the token has no filter. Only the cursor's last level is searched, and the
// cast turns a filter of another kind into null; callers treat null as nothing to report.
TVODQueryFilter* QueryFilterOf(TVODLocalCursor* cursor, int32_t id) {
    if (!cursor || id <= 0)
        return nullptr;
    return dynamic_cast<TVODQueryFilter*>(cursor->LastLevel().QueryFilters.FindFilterOrNull(id));
}

// Takes the text from the built filter's own expression, not from the SQL token as ExpressionText
// does.
std::string FilterPlanText(TVODQueryFilter& filter) {
    std::string text;
    filter.Expression().GetPlanText(text);
    return text;
}

}  // namespace

// The public steps that write test this first. Title, Block, SourceLine and JoinListing don't, so
// a new caller of those must test it itself.
bool TVODQueryPlan::Wanted() const {
    return query_.PlanWanted;
}

std::string TVODQueryPlan::TableName(const TVODExprToken& table) {
    return table.Alias.empty() ? table.Name : table.Name + " (" + table.Alias + ")";
}

bool TVODQueryPlan::IsSetOperand(const TVODExprToken& query) {
    // Without this marker the query counts as standing on its own: Header gives it the banner and
    // Statistics reports on it.
    const TVODExprToken* marker = query.Item(eqiSetOperation);
    if (!marker)
        return false;
    switch (marker->Code) {
        case eclUnion:
        case eclUnionAll:
        case eclIntersect:
        case eclIntersectAll:
        case eclExcept:
        case eclExceptAll:
            return true;
        default:
            return false;
    }
}

void TVODQueryPlan::Title(const std::string& title) {
    query_.AddPlanTitle(title);
}

void TVODQueryPlan::Block(const std::string& intro, const std::string& text) {
    query_.AddPlanLine(intro);
    query_.AddPlanLine("");
    query_.AddPlanLine(text);
    query_.AddPlanLine("");
}

void TVODQueryPlan::SourceLine(const std::string& table, TVODLocalCursor& cursor) {
    query_.AddPlanLine(table + ": " + IntToText(cursor.GetRowCount()) + " rows");
}

// ---- header and sources --------------------------------------------------------------

void TVODQueryPlan::Header(bool resumingRange) {
    if (!Wanted())
        return;
    if (resumingRange) {
        // The rows come from the last build, and so does the plan: it is
        // kept, marked once as a copy.
        std::string previous;
        // The old text must be copied out before ClearPlan below discards it.
        query_.GetPlanText(previous);
        const std::string rule(kPlanLineWidth, '=');
        // A search from the end limited to position 0 is a "starts with" test. It expects the
        // exact shape written below: a full-width rule of '=', a CR LF, then the note. Without
        // this return, each further continuation of the range would wrap the plan in another note.
        if (previous.rfind(rule + "\r\nCached Execution Plan:", 0) == 0)
            return;
        query_.ClearPlan();
        query_.AddPlanRule('=');
        query_.AddPlanLine(kCachedPlanNote);
        query_.AddPlanRule('=');
        query_.AddPlanLine("");
        query_.AddPlanLine("");
        // Finished plan text is passed on with false as the second argument, here and in Merged;
        // keep the two alike.
        query_.AddPlanLine(previous, false);
        return;
    }
    query_.ClearPlan();
    TVODExprToken& token = query_.Token();
    // The plan of a set operand ends up between the rules that Merged draws inside another plan,
    // so it gets no banner of its own.
    if (!IsSetOperand(token)) {
        query_.AddPlanBanner("Query");
        query_.AddPlanRule('=');
        query_.AddPlanLine("");
    }
    TVODExprBuilder builder;
    builder.PlanMode = true;
    builder.MultiLine = true;
    builder.BuildQuery(token, false);
    query_.AddPlanLine(builder.Text());
    query_.AddPlanLine("");
    // Only the title is written here. The lines beneath it come from Sources, which therefore has
    // to be the next step to write.
    if (token.Item(eqiFrom))
        Title("Source Tables");
}

void TVODQueryPlan::Sources() {
    if (!Wanted())
        return;
    const TVODExprToken* from = query_.Token().Item(eqiFrom);
    // A missing FROM clause ends the loop at once, so a query without tables adds no lines.
    for (int32_t i = 0; from && i < from->ItemCount(); ++i) {
        const TVODExprToken* table = from->Item(i);
        const TVODCursorValue* source = table ? TVODCursorValue::Of(table) : nullptr;
        // An entry without a cursor has no row count to show and is passed over.
        if (!source || !source->Cursor())
            continue;
        SourceLine(TableName(*table), *source->Cursor());
    }
}

// ---- the insensitive result --------------------------------------------------------------

void TVODQueryPlan::Filtering() {
    if (!Wanted())
        return;
    TVODExprToken& token = query_.Token();
    query_.AddPlanLine("");
    Title("Result Set");
    query_.AddPlanLine("The result set was insensitive and read-only");
    query_.AddPlanLine(query_.SingleRowAggregate ? "The result set consisted of one row"
                                                 : "The result set consisted of zero or more rows");
    query_.AddPlanLine("");
    const TVODExprToken* from = token.Item(eqiFrom);
    // One title covers two groups: conditions attached to a table, shown through their filters,
    // and conditions still in the WHERE clause, shown as SQL.
    if (HasWhereConditions(token)) {
        Title("Filtering");
        for (int32_t i = 0; from && i < from->ItemCount(); ++i) {
            const TVODExprToken* table = from->Item(i);
            const TVODExprToken* conditions = table ? table->Item(etiConditions) : nullptr;
            TVODCursorValue* source = table ? TVODCursorValue::Of(table) : nullptr;
            for (int32_t k = 0; source && conditions && k < conditions->ItemCount(); ++k) {
                const TVODExprToken* condition = conditions->Item(k);
                // The condition's ExecValue is the filter id on this table's cursor. A condition
                // with no such filter is skipped, because the line claims that a filter was
                // applied.
                TVODQueryFilter* filter =
                    condition ? QueryFilterOf(source->Cursor(), condition->ExecValue) : nullptr;
                if (!filter)
                    continue;
                Block("The following filter condition was applied to the " + TableName(*table) +
                          " table:",
                      FilterPlanText(*filter));
            }
        }
        if (const TVODExprToken* where = token.Item(eqiWhere)) {
            // What remains of WHERE is either a list clause or a single expression. A list of
            // three conditions gives three blocks; a single expression gives a count of 1, and the
            // where token itself is the condition.
            const bool list = where->Kind == etkClause && where->Code == eclList;
            const int32_t count = list ? where->ItemCount() : 1;
            for (int32_t k = 0; k < count; ++k) {
                const TVODExprToken* condition = list ? where->Item(k) : where;
                if (!condition)
                    continue;
                Block(
                    "The following filter condition was applied to the result set rows as they "
                    "were generated:",
                    ExpressionText(condition));
            }
        }
    }
    // Joins uses the same threshold of two sources, so a query on one table gets neither part.
    if (from && from->ItemCount() > 1) {
        Title("Joins");
        JoinListing();
        query_.AddPlanLine("");
    }
}

// Prints the FROM clause as it stands at the moment of the call. That is how one routine serves
// both orders: Filtering has to call it before the joins are re-ordered, Joins afterwards. The
// first FROM entry is named as the driver table.
void TVODQueryPlan::JoinListing() {
    const TVODExprToken* from = query_.Token().Item(eqiFrom);
    if (!from || from->ItemCount() == 0 || !from->Item(0))
        return;
    query_.AddPlanLine("The driver table was the " + TableName(*from->Item(0)) + " table");
    for (int32_t i = 0; i < from->ItemCount(); ++i) {
        const TVODExprToken* owner = from->Item(i);
        // Joins hang below the table they start from, and SecondReference is the table joined to
        // it. With orders (alias o) as owner and a left outer join to items, the line reads "The
        // items table was joined to the orders (o) table with the left outer join expression:".
        const TVODExprToken* joins = owner ? owner->Item(etiJoins) : nullptr;
        for (int32_t k = 0; joins && k < joins->ItemCount(); ++k) {
            const TVODExprToken* join = joins->Item(k);
            if (!join || join->Code == eclCommaJoin || !join->SecondReference)
                continue;
            query_.AddPlanLine("");
            query_.AddPlanLine("The " + TableName(*join->SecondReference) +
                               " table was joined to the " + TableName(*owner) +
                               " table with the " + JoinKindText(join->Code) + " expression:");
            query_.AddPlanLine("");
            query_.AddPlanLine(ExpressionText(join->Item(0)));
        }
    }
}

void TVODQueryPlan::Joins(bool reordered) {
    if (!Wanted())
        return;
    TVODExprToken& token = query_.Token();
    const TVODExprToken* from = token.Item(eqiFrom);
    if (!from || from->ItemCount() < 2)
        return;
    // With this clause the reordered argument is ignored.
    if (token.HasNoJoinOptimize()) {
        query_.AddPlanLine(
            "The NOJOINOPTIMIZE clause was used and the optimizer left the joins in their "
            "declared order");
        query_.AddPlanLine("");
    } else {
        query_.AddPlanLine("The optimizer attempted to re-order the joins to a more optimal order");
        query_.AddPlanLine("");
        if (reordered) {
            query_.AddPlanLine(
                "The optimizer successfully re-ordered the joins into this more optimal order:");
            query_.AddPlanLine("");
            JoinListing();
            query_.AddPlanLine("");
        } else {
            query_.AddPlanLine("The joins were already in the most optimal order");
            query_.AddPlanLine("");
        }
    }
    // Runs whichever branch was taken above, because the join filters are reported for optimized
    // and declared orders alike.
    for (int32_t i = 0; i < from->ItemCount(); ++i) {
        const TVODExprToken* joins = from->Item(i) ? from->Item(i)->Item(etiJoins) : nullptr;
        for (int32_t k = 0; joins && k < joins->ItemCount(); ++k) {
            const TVODExprToken* join = joins->Item(k);
            if (!join || join->Code == eclCommaJoin || !join->SecondReference)
                continue;
            // The filter of a join sits on the cursor of the joined table, not on that of the
            // owner, and the join's ExecValue is its id there.
            TVODCursorValue* joined = TVODCursorValue::Of(join->SecondReference);
            TVODQueryFilter* filter =
                joined ? QueryFilterOf(joined->Cursor(), join->ExecValue) : nullptr;
            if (!filter)
                continue;
            Block("The following join condition was applied to the " +
                      TableName(*join->SecondReference) + " table:",
                  FilterPlanText(*filter));
        }
    }
}

// ---- the sensitive result ---------------------------------------------------------------

void TVODQueryPlan::Sensitive(TVODLocalCursor& cursor) {
    if (!Wanted())
        return;
    const TVODExprToken* from = query_.Token().Item(eqiFrom);
    const TVODExprToken* table = from ? from->Item(0) : nullptr;
    // The cursor's own name stands in when the query has no FROM table to name.
    const std::string name = table ? TableName(*table) : cursor.Name;
    SourceLine(name, cursor);
    query_.AddPlanLine("");
    Title("Result Set");
    query_.AddPlanLine("The result set was sensitive");
    query_.AddPlanLine("The result set consisted of zero or more rows");
    const std::string& index = cursor.ActiveIndexName;
    query_.AddPlanLine(IsNaturalOrderIndex(index)
                           ? std::string("The result set was ordered using the table's natural "
                                         "order")
                           : "The result set was ordered using the index " + index);
    query_.AddPlanLine("");
}

void TVODQueryPlan::SensitiveFilter(TVODQueryFilter& filter, bool first) {
    if (!Wanted())
        return;
    const TVODExprToken* from = query_.Token().Item(eqiFrom);
    const TVODExprToken* table = from ? from->Item(0) : nullptr;
    if (first)
        Title("Filtering");
    // Without a FROM table, the name comes from the cursor the filter belongs to.
    Block("The following filter condition was applied to the " +
              (table ? TableName(*table) : filter.Cursor().GetFilterTableName()) + " table:",
          FilterPlanText(filter));
}

// ---- merged plans, statistics and the closing line -----------------------------------------

void TVODQueryPlan::Merged(TVODQueryManager& following) {
    if (!Wanted())
        return;
    std::string plan;
    // The other plan is copied as it is now, so the following query must have written all its
    // lines before this call.
    following.GetPlanText(plan);
    query_.AddPlanRule('-');
    query_.AddPlanLine("Merged Query Plan");
    query_.AddPlanRule('-');
    query_.AddPlanLine("");
    query_.AddPlanLine(plan, false);
    query_.AddPlanRule('-');
}

void TVODQueryPlan::Statistics() {
    // A set operand adds no statistics, so the merged text carries none of its own.
    if (!Wanted() || IsSetOperand(query_.Token()))
        return;
    query_.AddPlanLine("");
    Title("Result set I/O statistics");
    query_.AddPlanLine("Total rows visited: " + Int64ToText(query_.VisitedRows()));
    query_.AddPlanLine("");
    TVODQueryResultTableManager* result = query_.ResultTableManager();
    // The visited rows are reported even without a result table; only the buffer figures depend on
    // one.
    if (!result)
        return;
    std::vector<TVODTableFileManager*> files = {result->GetRowsetManager(),
                                                result->GetIndexManager()};
    // The blob manager is added only when the result has blob columns. Each of the managers may
    // still be null, which the loop checks.
    if (query_.ResultTable() && query_.ResultTable()->Columns().HasBlobColumns())
        files.push_back(result->GetBlobManager());
    for (TVODTableFileManager* file : files) {
        if (!file)
            continue;
        const TVODCacheStatistics& counts = file->Statistics();
        // Held in 64 bits so that the products below are too: 70000 blocks of 65536 bytes make
        // 4587520000, more than 32 bits can hold.
        const int64_t blockSize = file->GetBlockSize();
        const int64_t lookups = counts.Hits + counts.Misses;
        // The cast comes before the division, which would otherwise drop the fraction: 30 hits and
        // 10 misses give 0.75. With no lookups the ratio is 0 instead of a division by zero.
        const double ratio = lookups > 0 ? static_cast<double>(counts.Hits) / lookups : 0;
        query_.AddPlanLine(CapitalizeWords(file->GetBlockKindName()) + " buffer manager");
        query_.AddPlanLine("");
        query_.AddPlanLine(
            "Max buffer size: " + ByteSizeToText(file->GetCacheCapacity() * blockSize) +
            " Buffer size: " + ByteSizeToText(file->GetBufferCount() * blockSize));
        query_.AddPlanLine("");
        query_.AddPlanLine("Hits: " + Int64ToText(counts.Hits) +
                           "   Misses: " + Int64ToText(counts.Misses) +
                           "   Hit ratio: " + FloatToStrF(ratio, ffFixed, 15, 2));
        query_.AddPlanLine("");
        query_.AddPlanLine("Reads: " + Int64ToText(counts.Reads) +
                           "   read: " + ByteSizeToText(counts.BytesRead));
        query_.AddPlanLine("");
        query_.AddPlanLine("Writes: " + Int64ToText(counts.Writes) +
                           "   written: " + ByteSizeToText(counts.BytesWritten));
        query_.AddPlanLine("");
    }
}

void TVODQueryPlan::Closing(bool completed) {
    if (!Wanted())
        return;
    // Dividing by 1000.0 rather than 1000 keeps the fraction of a second: an ExecutionTime of 1250
    // reads as 1.25 secs.
    const std::string text = IntToText(query_.RowsAffected) + " row(s) returned in " +
                             FloatToStr(query_.ExecutionTime / 1000.0) + " secs";
    query_.AddPlanRule('=');
    // An aborted run still shows its row count and time, after the words that say so.
    query_.AddPlanLine(completed ? text : "The execution was aborted, " + text);
    query_.AddPlanRule('=');
    query_.AddPlanLine("");
}

// ---- the manager's own plan steps ------------------------------------------------------------

void TVODQueryManager::AddPlanHeader() {
    // ResumeRange must already be set for this build, since it decides whether the previous plan
    // is kept or cleared.
    TVODQueryPlan(*this).Header(ResumeRange);
}

void TVODQueryManager::AddPlanClosing(bool completed) {
    TVODQueryPlan(*this).Closing(completed);
}
