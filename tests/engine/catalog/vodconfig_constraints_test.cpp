// Constraints: the key rules, foreign-key actions and candidate keys, and
// the constraint clauses of CREATE TABLE.

#include "engine/catalog/vodconfig_constraints.h"

#include <gtest/gtest.h>

#include "table_fixture.h"

namespace {

// Sets up a parent table P with a primary key over ID and Code, in that order, and a child table C
// whose PID and PCode match those two columns in type and length. The foreign-key tests depend on
// this pairing. No foreign key exists at the start, so a test that needs one adds it, and P's
// primary key is its constraint 0.
class ConstraintTest : public TableFixture {
protected:
    ConstraintTest() {
        parent = NewTable("P");
        AddColumn(*parent, {"ID", kDataTypeInteger});
        AddColumn(*parent, {"Code", kDataTypeChar, 10});
        AddColumn(*parent, {"Memo", kDataTypeBlob, 0, kSubTypeCLOB});
        AddKey(*parent, "PrimaryKey", vodconstraint::PrimaryKey, {"ID", "Code"});
        child = NewTable("C");
        AddColumn(*child, {"ID", kDataTypeInteger});
        AddColumn(*child, {"PID", kDataTypeInteger});
        AddColumn(*child, {"PCode", kDataTypeChar, 10});
    }
    TVODBaseTable* parent;
    TVODBaseTable* child;
};

TEST_F(ConstraintTest, ASecondPrimaryKeyIsRefused) {
    // The kind of constraint causes the refusal, not the name or the column: "Other" is not the
    // existing key's name, and a unique key over the same Code column is accepted below. The
    // message names the key already there, not the new one.
    EXPECT_VOD_ERROR(AddKey(*parent, "Other", vodconstraint::PrimaryKey, {"Code"}), 400,
                     "The constraint PrimaryKey already exists in the table P");
    EXPECT_NO_THROW(AddKey(*parent, "CodeKey", vodconstraint::Unique, {"Code"}));
}

TEST_F(ConstraintTest, BlobColumnsCannotBeKeys) {
    EXPECT_METADATA_ERROR(AddKey(*parent, "ByMemo", vodconstraint::Unique, {"Memo"}),
                          "The BLOB column Memo cannot be used in a constraint");
}

TEST_F(ConstraintTest, ForeignKeyNeedsACandidateKeyInOrder) {
    // ID alone is just the first part of P's two-column primary key, and part of a key does not
    // count as a candidate.
    EXPECT_METADATA_ERROR(
        AddForeignKey(*child, "FK", {"PID"}, *parent, {"ID"}),
        "No candidate keys exist in the P table for the foreign key columns [ID]");
    // Both key columns are given, but in reverse order, so no candidate is found either. The
    // message lists the target columns, not the child's.
    EXPECT_METADATA_ERROR(
        AddForeignKey(*child, "FK", {"PCode", "PID"}, *parent, {"Code", "ID"}),
        "No candidate keys exist in the P table for the foreign key columns [Code,ID]");
    TVODConstraint* key = AddForeignKey(*child, "FK", {"PID", "PCode"}, *parent, {"ID", "Code"});
    EXPECT_EQ(key->GetTargetConstraint()->Name(), "PrimaryKey");
    // The link is also recorded on the target's side. A count of 1 shows that the two refused
    // attempts above left nothing behind there.
    EXPECT_EQ(key->GetTargetConstraint()->SourceConstraints()->Count(), 1);
}

TEST_F(ConstraintTest, OnlyNoActionAndRestrictPass) {
    TVODConstraint* key = AddForeignKey(*child, "FK", {"PID", "PCode"}, *parent, {"ID", "Code"});
    struct Case {
        int32_t update, remove;
        bool passes;
    } cases[] = {{vodaction::NoAction, vodaction::Restrict, true},
                 {vodaction::Cascade, vodaction::NoAction, false},
                 {vodaction::NoAction, vodaction::SetNull, false},
                 {vodaction::SetDefault, vodaction::NoAction, false},
                 {vodaction::Restrict, vodaction::Restrict, true}};
    for (const Case& c : cases) {
        // The setters accept unsupported actions, and Validate is what rejects them. Both actions
        // are set on each pass, so a refused value does not carry over: the last row passes on the
        // same key after three refusals.
        key->SetUpdateAction(c.update);
        key->SetDeleteAction(c.remove);
        if (c.passes)
            EXPECT_NO_THROW(key->Validate());
        else
            EXPECT_METADATA_ERROR(key->Validate(),
                                  "The constraint update or delete action is invalid or not "
                                  "supported");
    }
}

TEST_F(ConstraintTest, ClausesAndTheirReferenceFlags) {
    TVODConstraint* key = AddForeignKey(*child, "FK", {"PID", "PCode"}, *parent, {"ID", "Code"});
    std::string clause =
        "FOREIGN KEY (\"PID\",\"PCode\") REFERENCES \"P\" (\"ID\",\"Code\")\r\n"
        "   ON UPDATE NO ACTION ON DELETE NO ACTION";
    // A foreign key gives no text unless a flag asks for it: the first flag yields the bare
    // CONSTRAINT clause, the second the ADD CONSTRAINT form.
    EXPECT_EQ(key->GetCreateSQL(false, false), "");
    EXPECT_EQ(key->GetCreateSQL(true, false), "CONSTRAINT \"FK\" " + clause);
    EXPECT_EQ(key->GetCreateSQL(false, true), "ADD CONSTRAINT \"FK\" " + clause);
    EXPECT_EQ(key->GetDropSQL(false, true), "DROP CONSTRAINT \"FK\"");
    TVODConstraint* pk = parent->Constraints().GetConstraint(0);
    // The primary key behaves the other way round: nothing with the second flag alone, its full
    // clause with neither flag.
    EXPECT_EQ(pk->GetCreateSQL(false, true), "");
    pk->SetErrorCode(9001);
    pk->SetErrorMessage("No 'twins'");
    pk->SetDescription("Key");
    EXPECT_EQ(pk->GetCreateSQL(false, false),
              "CONSTRAINT \"PrimaryKey\" PRIMARY KEY (\"ID\",\"Code\")\r\nERROR CODE 9001 "
              "MESSAGE 'No ''twins'''\r\nDESCRIPTION 'Key'");
    EXPECT_EQ(pk->GetTypeDescription(), "primary key constraint");
    EXPECT_EQ(TVODConstraint::GetActionName(vodaction::SetDefault), "Set Default");
    EXPECT_EQ(TVODConstraint::GetActionName(9), "");
}

TEST_F(ConstraintTest, TemporaryAndStoredTablesDoNotLink) {
    TVODTemporaryTables temporary(config.get(), &catalog);
    // The unique_ptr owns the new table, so scratch is valid only while made lives. The same holds
    // for key and keyMade below.
    std::unique_ptr<TVODConfigObject> made = temporary.NewItem();
    auto* scratch = static_cast<TVODBaseTable*>(made.get());
    scratch->SetTemporary(true);
    std::unique_ptr<TVODConfigObject> keyMade = child->Constraints().NewItem();
    auto* key = static_cast<TVODConstraint*>(keyMade.get());
    key->SetConstraintType(vodconstraint::ForeignKey);
    EXPECT_METADATA_ERROR(key->SetTargetTable(scratch),
                          "Foreign keys cannot be established between temporary tables and "
                          "non-temporary tables");
    // A refused target must leave the key unlinked, so the ID is still 0 after the error.
    EXPECT_EQ(key->TargetTableID(), 0);
}

}  // namespace
