#pragma once
// The plan text of a query: what its build read, how it filtered and
// joined, what it produced and what the result table's buffers did,
// written into the query manager's plan builder. Every step writes only
// while the manager wants a plan (PlanWanted), so the build calls them
// unconditionally.
//
// The plan of a build, in order: the header (Header), one line per FROM
// source (Sources), the result set and the table and WHERE filters
// (Filtering), the joins and their re-ordering (Joins), the plan of a
// following set-operation query (Merged), the I/O statistics of the result
// (Statistics) and the closing line (Closing). A sensitive result writes
// its own lines (Sensitive, SensitiveFilter) in place of the insensitive
// ones. A table named in a line reads "<name> (<alias>)" when it has an
// alias.

#include <string>

class TVODExprToken;
class TVODLocalCursor;
class TVODQueryFilter;
class TVODQueryManager;

class TVODQueryPlan {
public:
    explicit TVODQueryPlan(TVODQueryManager& query) : query_(query) {}

    // Starts the plan of a build: cleared, the banner (not for a query
    // that follows a set operator), the query's SQL and the "Source Tables"
    // title when it has a FROM clause. A build that continues a RANGE keeps
    // the plan of the last full build instead, behind the cached-plan note
    // (written once).
    void Header(bool resumingRange);
    // "<table>: <n> rows" for each FROM source, with its cursor's count.
    void Sources();
    // The insensitive result set, the filter conditions pushed to the
    // tables and those left for the generated rows, and for a join the
    // joins in their declared order. Call once the table filters exist.
    void Filtering();
    // How the optimizer treated the joins (re-ordered shows the new order)
    // and the join conditions applied. Call once the join filters exist.
    void Joins(bool reordered);
    // The sensitive result on cursor: its source line, the result set and
    // its order.
    void Sensitive(TVODLocalCursor& cursor);
    // A condition of the query as a filter of the sensitive result, under
    // the "Filtering" title when it is the first.
    void SensitiveFilter(TVODQueryFilter& filter, bool first);
    // The plan of the query that follows a set operator, between rules.
    void Merged(TVODQueryManager& following);
    // Rows visited and the buffer managers of the result table; nothing for
    // a query that follows a set operator (its plan is merged).
    void Statistics();
    // "<n> row(s) returned in <secs> secs", or the aborted form.
    void Closing(bool completed);

    // A FROM table as plan lines name it.
    static std::string TableName(const TVODExprToken& table);
    // Whether the query follows UNION, INTERSECT or EXCEPT.
    static bool IsSetOperand(const TVODExprToken& query);

private:
    bool Wanted() const;
    void Title(const std::string& title);
    // An introducing line, an empty line, text and an empty line.
    void Block(const std::string& intro, const std::string& text);
    // "<table>: <n> rows" with the cursor's row count.
    void SourceLine(const std::string& table, TVODLocalCursor& cursor);
    void JoinListing();

    TVODQueryManager& query_;
};
