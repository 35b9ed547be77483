// SQL text: the rows as a SELECT statement of the engine's dialect. Fields
// of joined tables are written with their join alias; only joins whose
// alias a field used appear in the FROM part.

#include "controls/kwmroutines.h"
#include "controls/pickutils.h"
#include "platform/db/dberrors.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/textcase.h"
#include "querygen/brixcore.h"
#include "querygen/kwmstrtable.h"

namespace {

const char* const kCRLF = "\r\n";

// heading + CR LF + every line followed by CR LF.
std::string Block(const std::string& heading, const std::vector<std::string>& lines) {
    std::string text = heading + kCRLF;
    for (const std::string& line : lines)
        text += line + kCRLF;
    return text;
}

void RequireDefinitions(const TkwmBRIXDefs* definitions) {
    if (definitions == nullptr)
        DatabaseError("The query generator has no definitions");
}

}  // namespace

// Resolves a field caption to the column text used in SQL and records in aliases which join it
// needs. The TAC line of the field is split at backslashes: part 1 names the table, part 2 the
// column. An unknown caption raises instead of producing a partial statement.
std::string TkwmBRIXCore::BuildFieldReference(std::string_view caption, TStringList* aliases,
                                              bool withSelectCode) {
    RequireDefinitions(definitions_);
    const int32_t index = FindFieldIndex(caption);
    if (index < 0)
        DatabaseError("Unable to find field: " + std::string(caption));
    const TFieldData& fields = *definitions_->FieldList();
    const std::string tac = ListLine(*fields.TAC(), index);
    const std::string tablePart = ExtractDelimitedField(tac, '\\', 1);
    std::string alias;
    // A field of the target table keeps an empty alias and is written as the bare column. A table
    // missing from the table list also ends with an empty alias.
    if (tablePart != definitions_->Target()) {
        const TTableData& tables = *definitions_->TableList();
        const int32_t at = tables.Caption()->IndexOf(tablePart);
        alias = at < 0 ? std::string() : ListLine(*tables.JoinAlias(), at);
    }
    // Empty aliases are added as well; BuildFromClause passes over joins without an alias, so they
    // bring in no table.
    if (aliases != nullptr)
        aliases->Add(alias);
    const std::string column = QuoteIdentifier(ExtractDelimitedField(tac, '\\', 2));
    std::string reference = alias.empty() ? column : QuoteIdentifier(alias) + "." + column;
    const std::string selectCode = ListLine(*fields.SelectCode(), index);
    if (withSelectCode && !selectCode.empty()) {
        // The select code is a template around the reference: "MAX($F)" becomes MAX(...) with the
        // column reference in the brackets. The byte 0xA7 stands for a space here, while in a
        // complex join it stands for a line break.
        reference = StringReplace(selectCode, "$F", reference, rfReplaceAll);
        reference = StringReplace(reference, "\xA7", " ", rfReplaceAll);
    }
    return reference;
}

// Builds the column list according to the generator's type: nothing for a filter, the target's
// primary key columns for brixStatic, otherwise the rows of the select table. The fields used are
// added to aliases, so this has to run before BuildFromClause.
std::string TkwmBRIXCore::BuildSelectClause(TStringList& aliases) {
    std::vector<std::string> lines;
    if (type_ == brixFilter)
        return {};
    if (type_ == brixStatic) {
        // DISTINCT is a line of its own without a comma. Because of it, lines is never empty in
        // this branch, and the SELECT * fallback below serves the select table alone.
        lines.push_back("DISTINCT");
        if (catalog_ == nullptr)
            DatabaseError("The query generator has no catalog connection");
        TStringList sql;
        for (const std::string& line :
             {std::string("SELECT  IC.ColumnName"), std::string("FROM"),
              std::string("Information.Indexcolumns IC"),
              std::string("JOIN Information.Indexes I ON (I.Name = IC.IndexName) AND "
                          "(I.TableName = IC.TableName)"),
              std::string("WHERE"), "I.TableName = " + QuotedStr(definitions_->Target()),
              std::string("AND"), "I.Type = " + QuotedStr("Primary Key"),
              std::string("ORDER BY IC.OrdinalPos")})
            sql.Add(line);
        // The key columns come back in index order, one per result row, with the name in the first
        // cell.
        const TbrixQueryResult keys = catalog_->Execute(sql);
        for (const auto& row : keys.Rows)
            if (!row.empty())
                lines.push_back(QuoteIdentifier(row[0]) + ",");
    } else {
        for (int32_t row = 0; row < select_->RecordCount(); ++row) {
            const std::string field = CellText(*select_, "_Field", row);
            if (field.empty())
                continue;
            lines.push_back(BuildFieldReference(field, &aliases, true) + " AS " +
                            QuoteIdentifier(CellText(*select_, "_AS", row)) + ",");
        }
    }
    // With no usable select row every column is asked for. This text ends in a space rather than
    // CR LF, so the FROM part continues on the same line.
    if (lines.empty())
        return "SELECT * ";
    // Column lines end in a comma and the last one must lose it. The test spares a lone DISTINCT,
    // left when the target has no primary key columns, from losing its final T.
    if (lines.back().find(',') != std::string::npos)
        lines.back().pop_back();
    return Block("SELECT", lines);
}

// Turns each criteria row into one line through RowLine. References are built without the select
// code, so a template such as "MAX($F)" does not reach the WHERE part. A row without a field still
// goes to RowLine, with an empty reference, and blank results are dropped.
std::string TkwmBRIXCore::BuildWhereClause(TStringList& aliases) {
    std::vector<std::string> lines;
    for (int32_t row = 0; row < criteria_->RecordCount(); ++row) {
        const TbrixCriteriaRow r = CriteriaRow(row);
        const std::string reference =
            r.Field.empty() ? std::string() : BuildFieldReference(r.Field, &aliases, false);
        const std::string line = RowLine(r, row, reference);
        if (!Trim(line).empty())
            lines.push_back(line);
    }
    return lines.empty() ? std::string() : Block("WHERE", lines);
}

// Shared body of GROUP BY and ORDER BY. The text in _Field is quoted as it stands and not resolved
// through BuildFieldReference, so these rows add no alias and bring no join into the statement.
std::string TkwmBRIXCore::ReportList(TkwmStrTable& table, const std::string& heading,
                                     bool withDirection) {
    if (type_ == brixFilter || table.RecordCount() == 0)
        return {};
    std::vector<std::string> lines;
    for (int32_t row = 0; row < table.RecordCount(); ++row) {
        const std::string title = QuoteIdentifier(CellText(table, "_Field", row));
        if (title.empty())
            continue;
        if (withDirection)
            lines.push_back(title +
                            (IsAffirmativeText(CellText(table, "_Dir", row)) ? " ASC," : " DESC,"));
        else
            lines.push_back(title + ",");
    }
    if (lines.empty())
        return {};
    // Each line was given a trailing comma, so exactly one character comes off the last.
    lines.back().pop_back();
    return Block(heading, lines);
}

std::string TkwmBRIXCore::BuildGroupByClause() {
    return ReportList(*group_, "GROUP BY", false);
}

std::string TkwmBRIXCore::BuildOrderByClause() {
    return ReportList(*order_, "ORDER BY", true);
}

// Writes the target and then the joins whose alias is in aliases, in the order of the table list.
// The list must already hold the aliases of the select and where parts, or the statement would
// name tables it does not join.
std::string TkwmBRIXCore::BuildFromClause(const TStringList& aliases) {
    if (type_ == brixFilter || definitions_->Target().empty())
        return {};
    const std::string target = QuoteIdentifier(definitions_->Target());
    std::vector<std::string> lines{"FROM " + target};
    const TTableData& tables = *definitions_->TableList();
    for (int32_t i = 0; i < tables.JoinAlias()->Count(); ++i) {
        const std::string alias = ListLine(*tables.JoinAlias(), i);
        if (alias.empty() || aliases.IndexOf(alias) < 0)
            continue;
        const std::string complex = ListLine(*tables.ComplexJoin(), i);
        // A complex join is written as given and replaces the generated JOIN line.
        if (!complex.empty()) {
            lines.push_back(StringReplace(complex, "\xA7", kCRLF, rfReplaceAll));
            continue;
        }
        const std::string quotedAlias = QuoteIdentifier(alias);
        // With target Orders, table Customers, alias C, slave field Id and master field CustId
        // this reads, quoting aside, JOIN Customers AS C ON C.Id = Orders.CustId.
        lines.push_back("JOIN " + QuoteIdentifier(ListLine(*tables.Table(), i)) + " AS " +
                        quotedAlias + " ON " + quotedAlias + "." +
                        QuoteIdentifier(ListLine(*tables.SlaveField(), i)) + " = " + target + "." +
                        QuoteIdentifier(ListLine(*tables.MasterField(), i)));
    }
    std::string text;
    for (const std::string& line : lines)
        text += line + kCRLF;
    return text;
}

// Answers the whole statement for part 0 or a single clause for parts 1 to 5, and an empty string
// for other numbers. A filter generator or faulty criteria rows lead to a notice and an empty
// result, while missing definitions raise.
std::string TkwmBRIXCore::GetSQLText(int32_t part) {
    PostPendingEdits();
    if (type_ == brixFilter) {
        Notify(TbrixNotice::bnError, "This query generator is set up to produce a filter");
        return {};
    }
    RequireDefinitions(definitions_);
    if (const std::vector<std::string> problems = CriteriaRowProblems(); !problems.empty()) {
        std::string text = "Unable to produce the query for the following reasons:\r\r";
        for (const std::string& problem : problems)
            text += problem + "\r\n";
        Notify(TbrixNotice::bnMessage, text);
        return {};
    }
    TStringList aliases;
    // Sorting makes the list detect duplicates, so ten fields of one joined table leave a single
    // alias.
    aliases.SetSorted(true);
    aliases.SetDuplicates(dupIgnore);
    const std::string select = BuildSelectClause(aliases);
    const std::string where = BuildWhereClause(aliases);
    const std::string groupBy = BuildGroupByClause();
    const std::string orderBy = BuildOrderByClause();
    // FROM is built last although it is written second, because the select and where builders fill
    // aliases. For the same reason the clauses are all built even when one part is asked for.
    const std::string from = BuildFromClause(aliases);
    switch (part) {
        case 0:
            return select + from + where + groupBy + orderBy;
        case 1:
            return select;
        case 2:
            return from;
        case 3:
            return where;
        case 4:
            return groupBy;
        case 5:
            return orderBy;
        default:
            return {};
    }
}
