// The Information tables of triggers: one row per trigger of each table the
// asking user may see, and one per column of an UPDATE OF list.

#include "engine/catalog/vodconfig_tables.h"
#include "engine/catalog/vodconfig_triggers.h"
#include "engine/session/vodinfotables.h"
#include "engine/session/vodsystablerows.h"

namespace {

// Turns the triggers of each visible base table into rows, one per trigger here and one per listed
// column in FillTriggerColumns. ForEachVisibleBaseTable decides access by table, so neither fill
// checks the triggers themselves. TriggerFillOf hands out the fill that matches a table name.
void FillTriggers(TVODInformationFill& fill) {
    TVODSystemTableRows& rows = fill.Rows;
    ForEachVisibleBaseTable(fill, [&](TVODBaseTable& table) {
        TVODTriggers& triggers = table.Triggers();
        for (int32_t i = 0; i < triggers.Count(); ++i) {
            TVODTrigger& trigger = *triggers.GetTrigger(i);
            rows.Begin();
            rows["TableName"].SetAsString(table.GetName());
            rows["Name"].SetAsString(trigger.GetName());
            rows.SetText("Description", trigger.Description());
            rows["ActionTime"].SetAsString(TVODTrigger::GetActionTimeName(trigger.ActionTime()));
            rows["ActionType"].SetAsString(TVODTrigger::GetActionTypeName(trigger.ActionType()));
            rows.SetText("Condition", trigger.Condition().TrimmedText());
            rows.SetText("Definition", trigger.Body().Text());
            rows["Enabled"].SetAsBoolean(trigger.Enabled());
            // The position is the index in the table's whole trigger list, counted from 0 whatever
            // the action time or type.
            rows["OrdinalPos"].SetAsInteger(i);
            WriteInformationSQL(rows, trigger);
            rows.Post();
        }
    });
}

void FillTriggerColumns(TVODInformationFill& fill) {
    TVODSystemTableRows& rows = fill.Rows;
    ForEachVisibleBaseTable(fill, [&](TVODBaseTable& table) {
        TVODTriggers& triggers = table.Triggers();
        for (int32_t i = 0; i < triggers.Count(); ++i) {
            TVODTrigger& trigger = *triggers.GetTrigger(i);
            const TVODTriggerColumns& columns = trigger.Columns();
            // A trigger without a column list has a count of 0 and so adds no row, though it still
            // appears in Triggers.
            for (int32_t j = 0; j < columns.Count(); ++j) {
                rows.Begin();
                rows["TableName"].SetAsString(table.GetName());
                rows["TriggerName"].SetAsString(trigger.GetName());
                rows["ColumnName"].SetAsString(columns.GetTriggerColumn(j)->GetName());
                // Numbering restarts for each trigger: a list of two columns gives 0 and 1, and
                // the next trigger begins at 0 again.
                rows["OrdinalPos"].SetAsInteger(j);
                rows.Post();
            }
        }
    });
}

}  // namespace

// Names are compared exactly, case included; null tells the caller that neither trigger table was
// meant.
TVODInformationFillRoutine TriggerFillOf(const std::string& name) {
    if (name == "Triggers")
        return FillTriggers;
    if (name == "TriggerColumns")
        return FillTriggerColumns;
    return nullptr;
}
