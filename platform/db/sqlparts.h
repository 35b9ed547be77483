#pragma once
// What a data provider reads from the text of a plain SELECT without
// parsing it: the table it reads from and the columns it is ordered by.
//
// The text is split into words, numbers, quoted names ("..."), strings
// ('...') and single characters; comments (-- to the end of the line,
// /* ... */) are skipped. Only the outermost level counts: whatever stands
// inside parentheses (sub-queries, derived tables, function arguments) is
// passed over. Limits, on purpose: the first table after FROM is answered
// even when the query joins others; an ORDER BY item that is not a plain
// column name or select-list position (an expression, a function call)
// makes the whole list unreadable.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The first table named after the outermost FROM of a SELECT: quotes
// removed, a schema kept in front with "." ("Schema.Table"). "" when the
// text is no SELECT, has no FROM, or reads from a derived table first.
std::string GetTableNameFromSQL(std::string_view SQL);

// One item of an ORDER BY list: a column name (without the table name or
// alias in front of it) or a 1-based position in the select list.
struct TSQLOrderItem {
    std::string Name;
    int32_t Position = 0;
    bool Descending = false;
};

// The items of the outermost ORDER BY; false (Items empty) when there is
// none or an item is neither a column name nor a position. A COLLATE
// clause of an item is passed over.
bool GetOrderByFromSQL(std::string_view SQL, std::vector<TSQLOrderItem>& Items);
