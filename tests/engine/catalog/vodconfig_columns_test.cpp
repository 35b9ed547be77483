// Columns: the row layout, storage sizes, validation, the value rules and
// the definition text.

#include "engine/catalog/vodconfig_columns.h"

#include <gtest/gtest.h>

#include "engine/foundation/voderror.h"
#include "engine/foundation/vodstream.h"
#include "engine/storage/vodrow.h"
#include "table_fixture.h"

namespace {

// A row over a table's columns, with no BLOB file or evaluator behind it.
class ColumnTestRow : public TVODRowValues {
public:
    using TVODRowValues::TVODRowValues;
    // These do nothing because the tests set integer values only and evaluate no expression.
    void ReadBlob(int32_t, TVODMemoryStream&, bool) override {}
    void WriteBlob(int32_t, int32_t&, int32_t&, int32_t, TVODMemoryStream&) override {}
    void EvaluateExpression(TVODColumnExpression&) override {}
};

class ColumnTest : public TableFixture {};

TEST_F(ColumnTest, RowLayoutSkipsComputedColumns) {
    TVODBaseTable* table = NewTable("T");
    // Without "__RowID": the list alone, as a result set lays it out.
    table->Columns().Delete(0);
    AddColumn(*table, {"I", kDataTypeInteger});
    AddColumn(*table, {"V", kDataTypeChar, 10});
    AddColumn(*table, {"C", kDataTypeBlob, 0, kSubTypeCLOB});
    // The column is made outside the list so that it is already computed when Add takes it over.
    std::unique_ptr<TVODColumn> computed = MakeColumn(table->Columns(), {"K", kDataTypeInteger});
    computed->SetComputed(true);
    computed->SetComputeText("I + 1");
    table->Columns().Add(computed.release());
    // Offsets and row size are worked out here, so this has to follow the last Add.
    table->Columns().UpdateLayout();

    std::vector<int32_t> offsets;
    for (int32_t i = 0; i < table->Columns().Count(); ++i)
        offsets.push_back(table->Columns().GetColumn(i)->GetRowOffset());
    // Each stored column takes one byte more than its data: from 17 the integer takes 4 + 1, the
    // VARCHAR(10) 12 + 1 and the CLOB 8 + 1, which ends at 44. The computed column gets that end
    // as its offset and adds nothing to the row.
    EXPECT_EQ(offsets, (std::vector<int32_t>{17, 22, 35, 44}));
    EXPECT_EQ(table->Columns().RowSize(), 44);
    EXPECT_EQ(table->Columns().GetComputedColumns().Count(), 1);
    EXPECT_EQ(table->Columns().GetBlobColumns().Count(), 1);
    table->Validate();
    // The table's row size after validation is 48, four more than the 44 its column list counted,
    // and the columns it hands out report the same 48. The two sizes must not be used for one
    // another.
    EXPECT_EQ(table->RowSize(), 48);
    EXPECT_EQ(table->GetColumns().GetRowSize(), 48);
}

// Being weak, the function may be absent: the program still links without the address sanitizer,
// and the address is then null, which the test below uses to tell the builds apart.
extern "C" int __asan_address_is_poisoned(void const volatile* address) __attribute__((weak));

// A column that the catalog frees is kept for reuse; in the sanitized build
// its block stays marked untouchable there, so a use after the free is
// still caught.
TEST_F(ColumnTest, AFreedColumnKeptForReuseIsUntouchable) {
    if (!__asan_address_is_poisoned)
        GTEST_SKIP() << "only the address sanitizer marks blocks";
    TVODBaseTable* table = NewTable("T");
    // Kept as a bare address because the column is destroyed below; from then on it may be
    // compared and asked about, but not read through.
    const void* block = AddColumn(*table, {"I", kDataTypeInteger});
    ASSERT_EQ(table->Columns().GetColumn(table->Columns().Count() - 1), block);
    // Delete hands the column over, and reset destroys it at once, which gives its block back for
    // reuse.
    table->Columns().Delete(table->Columns().Count() - 1).reset();
    EXPECT_TRUE(__asan_address_is_poisoned(block));
}

// Varying lengths store two bytes more than the declared length, so VARCHAR(40) takes 42, while a
// fixed length takes exactly 40. GUID columns set their own length whatever was declared, and an
// integer drops its length of 99.
TEST_F(ColumnTest, DataSizesFollowTheType) {
    TVODBaseTable* table = NewTable("T");
    struct Case {
        ColumnSpec spec;
        int32_t length;
        int32_t dataSize;
    } cases[] = {
        {{"V", kDataTypeChar, 40}, 40, 42},
        {{"F", kDataTypeChar, 40, kSubTypeFixed}, 40, 40},
        {{"G", kDataTypeChar, 0, kSubTypeGUID}, 38, 38},
        {{"B", kDataTypeByte, 0, kSubTypeGUID}, 16, 16},
        {{"VB", kDataTypeByte, 7}, 7, 9},
        {{"I", kDataTypeInteger, 99}, 0, 4},
        {{"D", kDataTypeDecimal}, 0, 8},
    };
    for (const Case& c : cases) {
        TVODColumn* column = AddColumn(*table, c.spec);
        EXPECT_EQ(column->GetLength(), c.length) << c.spec.Name;
        EXPECT_EQ(column->DataSize(), c.dataSize) << c.spec.Name;
        // A key holds one byte more than the data, so the seven-byte varying column needs 9 for
        // its data and 10 in a key.
        EXPECT_EQ(column->GetKeySize(), c.dataSize + 1) << c.spec.Name;
    }
    // Collations stay only on character columns.
    EXPECT_EQ(AddColumn(*table, {"N", kDataTypeInteger, 0, 0, kAnsiCI})->GetCollation(), 0u);
    // The spec of V names no collation, yet the column has one.
    EXPECT_EQ(Column(*table, "V")->GetCollation(), kAnsi);
}

// Fills a column of table T and validates it.
class ColumnValidation : public TableFixture {
protected:
    // Creates table T on first use and answers a column made for its list but not added to it. The
    // caller owns the column, which can therefore break rules that the table itself would be
    // checked for.
    std::unique_ptr<TVODColumn> Make(const ColumnSpec& spec) {
        if (!table)
            table = NewTable("T");
        return MakeColumn(table->Columns(), spec);
    }
    // Null until Make or a test sets it; a test that sets it first has Make use that table.
    TVODBaseTable* table = nullptr;
};

// Limits are tried on both sides: size 1024 passes and 1025 fails, compression 9 passes and 10
// fails. The size limit does not hold for BLOB columns, where 5000 passes, and an integer column
// refuses even compression 1.
TEST_F(ColumnValidation, BoundsAndRules) {
    struct Case {
        ColumnSpec spec;
        std::function<void(TVODColumn&)> adjust;
        const char* error;  // empty: passes
    } cases[] = {
        {{"A", kDataTypeChar, 0}, nullptr, "The size is below the minimum of 1"},
        {{"A", kDataTypeChar, 1024}, nullptr, ""},
        {{"A", kDataTypeChar, 1025}, nullptr, "The size is above the maximum of 1024"},
        {{"A", kDataTypeByte, 1025}, nullptr, "The size is above the maximum of 1024"},
        {{"A", kDataTypeBlob, 5000}, nullptr, ""},
        {{"A", kDataTypeUnknown}, nullptr, "The data type Unknown is invalid"},
        {{"A", kDataTypeInteger},
         [](TVODColumn& c) { c.SetBlobCompression(1); },
         "The compression 1 is invalid"},
        {{"A", kDataTypeBlob}, [](TVODColumn& c) { c.SetBlobCompression(9); }, ""},
        {{"A", kDataTypeBlob},
         [](TVODColumn& c) { c.SetBlobCompression(10); },
         "The compression 10 is invalid"},
        {{"A", kDataTypeBigInt},
         [](TVODColumn& c) { c.SetIdentity(true); },
         "The data type BigInt is invalid for an identity column"},
        {{"A", kDataTypeInteger},
         [](TVODColumn& c) {
             // The setters accept the contradiction in silence; it is Validate that reports it.
             c.SetIdentity(true);
             c.SetHasDefault(true);
         },
         "Default expressions cannot be specified for identity columns"},
        {{"A", kDataTypeInteger},
         [](TVODColumn& c) {
             c.SetGenerated(true);
             c.SetHasDefault(true);
         },
         "Default expressions cannot be specified for generated columns"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        // Each case gets a new column, so settings made by one adjust function cannot reach the
        // next case.
        std::unique_ptr<TVODColumn> column = Make(c.spec);
        if (c.adjust)
            c.adjust(*column);
        if (*c.error)
            EXPECT_METADATA_ERROR(column->Validate(), c.error);
        else
            EXPECT_NO_THROW(column->Validate());
    }
}

TEST_F(ColumnValidation, MessageNamesTheColumnAndItsTable) {
    std::unique_ptr<TVODColumn> column = Make({"Amount", kDataTypeChar, 0});
    // The column was not added to T, yet the message names the table, because the column knows the
    // list it was made for.
    EXPECT_VOD_ERROR(column->Validate(), 100,
                     "There is an error in the metadata for the column "
                     "Amount in the table T (The size is below the minimum of 1)");
}

// A DECIMAL scale outside 0..4 cannot be set; a stored one is refused.
TEST_F(ColumnValidation, DecimalScaleFromAStream) {
    std::unique_ptr<TVODColumn> column = Make({"D", kDataTypeDecimal});
    // The setter ignores a value out of range without raising, so the scale is still 0 afterwards.
    column->SetScale(5);
    EXPECT_EQ(column->GetScale(), 0);
    column->SetScale(4);
    EXPECT_NO_THROW(column->Validate());
    TVODMemoryStream stream;
    column->SaveToStream(stream, false);
    // The scale follows ID, name, description, two flags and four integers.
    int32_t at = 4 + (4 + 1) + 4 + 1 + 1 + 4 * 4;
    // For the one-letter name D and no description this comes to 4 + 5 + 4 + 1 + 1 + 16 = 31. A
    // longer name or a description would move the scale.
    stream.SetPosition(at);
    stream.WriteInteger(5);
    stream.SetPosition(0);
    // It starts as an integer column with another name, so the decimal type and the scale can come
    // only from the stream.
    std::unique_ptr<TVODColumn> loaded = Make({"X", kDataTypeInteger});
    loaded->LoadFromStream(stream);
    // Loading does not go through the setter's range check, so the bad value is kept and Validate
    // has to catch it.
    EXPECT_EQ(loaded->GetScale(), 5);
    EXPECT_METADATA_ERROR(loaded->Validate(), "The scale is above the maximum of 4");
}

// A table's validation refuses two columns whose names are equal once case
// and trailing blanks are set aside, even where they were added unchecked as
// a damaged catalog would hold them; a second "__RowID" is refused at once.
// A query's result table, whose names the validater made unique, is spared
// only that search: each column is still checked.
TEST_F(ColumnValidation, EqualNamesAndAResultTablesOwnChecks) {
    table = NewTable("T");
    for (const char* name : {"Amount", "AMOUNT  "})
        table->Columns().AddUnique(
            MakeColumn(table->Columns(), {name, kDataTypeInteger}).release());
    EXPECT_VOD_ERROR(table->Validate(), voderr::AlreadyExists, "");
    // A list that has its "__RowID" takes no second one.
    EXPECT_VOD_ERROR(table->AddRowIDColumn(), voderr::AlreadyExists, "");

    TVODBaseTable* result = NewTable("Result");
    // This flag is what makes Validate leave out the name search.
    result->QueryResult = true;
    result->Columns().AddUnique(
        MakeColumn(result->Columns(), {"Amount", kDataTypeInteger}).release());
    EXPECT_NO_THROW(result->Validate());
    result->Columns().AddUnique(
        MakeColumn(result->Columns(), {"Name", kDataTypeChar, 0}).release());
    // A character column of size 0 still fails, which shows that the checks of the single columns
    // go on.
    EXPECT_METADATA_ERROR(result->Validate(), "The size is below the minimum of 1");
}

TEST_F(ColumnTest, GeneratedAndComputedExcludeEachOther) {
    TVODBaseTable* table = NewTable("T");
    TVODColumn* column = AddColumn(*table, {"C", kDataTypeInteger});
    column->SetComputed(true);
    column->SetComputeText("1");
    EXPECT_TRUE(column->IsReadOnly());
    // Computed and generated columns have a list of the columns they use; for any other column
    // here the answer is null, so callers must test for it.
    ASSERT_NE(column->ReferencedColumns(), nullptr);
    // Becoming generated ends being computed and drops the compute expression, but a list of
    // referenced columns is still there because both kinds need one.
    column->SetGenerated(true);
    EXPECT_FALSE(column->Computed());
    EXPECT_EQ(column->ComputeExpr(), nullptr);
    EXPECT_TRUE(column->IsGenerated());
    EXPECT_NE(column->ReferencedColumns(), nullptr);
    column->SetGenerated(false);
    EXPECT_EQ(column->ReferencedColumns(), nullptr);
    // The column is not an identity column, so there is nothing to restart and the call raises.
    EXPECT_VOD_ERROR(column->SetRestartIdentity(true), 100, "");
}

// What compiling reports (the SQL language calls these) makes the column
// and the check constraint dependents of what they use.
TEST_F(ColumnTest, ReferencedColumnsMakeDependents) {
    TVODBaseTable* table = NewTable("T");
    TVODColumn* a = AddColumn(*table, {"A", kDataTypeInteger});
    TVODColumn* b = AddColumn(*table, {"B", kDataTypeInteger});
    std::unique_ptr<TVODColumn> made = MakeColumn(table->Columns(), {"G", kDataTypeInteger});
    made->SetGenerated(true);
    made->SetGenerateText("B + B");
    TVODColumn* g = made.get();
    table->Columns().Add(made.release());
    g->AddReferencedColumn(*b);
    // The repeat and the reference to itself are there to be left out: three calls yield a list
    // with one entry, B.
    g->AddReferencedColumn(*b);
    g->AddReferencedColumn(*g);
    g->PrepareReferenceLists();
    ASSERT_EQ(g->ReferencedColumns()->Count(), 1);
    // Turns the references round: G names B, so B now records the position of G among its
    // dependents.
    table->Columns().BuildDependentColumns();
    ASSERT_EQ(b->GetDependentCount(), 1);
    EXPECT_EQ(b->GetDependentIndex(0), g->Position());
    EXPECT_EQ(a->GetDependentCount(), 0);

    std::unique_ptr<TVODConfigObject> keyMade = table->Constraints().NewItem();
    auto* check = static_cast<TVODConstraint*>(keyMade.get());
    check->SetName("Positive");
    check->SetConstraintType(vodconstraint::Check);
    check->SetCheckText("A > 0");
    // The pointer is released only once Add has returned, so if Add raises, keyMade still frees
    // the constraint.
    table->Constraints().Add(check);
    keyMade.release();
    check->AddReferencedColumn(*a);
    // Unlike the positions above, this list holds the objects themselves, so it can name a check
    // constraint as well as a column.
    b->BuildDependents();
    ASSERT_EQ(b->GetDependents().Count(), 1);
    EXPECT_EQ(b->GetDependents().GetItem(0), g);
    a->BuildDependents();
    ASSERT_EQ(a->GetDependents().Count(), 1);
    EXPECT_EQ(a->GetDependents().GetItem(0), check);

    // Clearing what G refers to also takes it out of B's dependents, with no second
    // BuildDependentColumns.
    g->Uncompile();
    EXPECT_EQ(g->ReferencedColumns()->Count(), 0);
    EXPECT_EQ(b->GetDependentCount(), 0);
}

// A row's value set through its setters marks the values of its column's
// dependents changed, so that they are computed anew, and only those.
TEST_F(ColumnTest, SettingAValueMarksItsDependentsChanged) {
    TVODBaseTable* table = NewTable("T");
    TVODColumn* a = AddColumn(*table, {"A", kDataTypeInteger});
    TVODColumn* b = AddColumn(*table, {"B", kDataTypeInteger});
    std::unique_ptr<TVODColumn> made = MakeColumn(table->Columns(), {"G", kDataTypeInteger});
    made->SetGenerated(true);
    made->SetGenerateText("B + 1");
    TVODColumn* g = made.get();
    table->Columns().Add(made.release());
    g->AddReferencedColumn(*b);
    g->PrepareReferenceLists();
    table->Columns().UpdateLayout();
    // The row finds the values to mark through these dependents, so they must be built before a
    // value is set.
    table->Columns().BuildDependentColumns();

    ColumnTestRow row(table->Columns());
    TVODMemoryStream image;
    // The stream holds the bytes of one row, so it needs the full row size, known after
    // UpdateLayout, before values are written to it.
    image.SetSize(table->Columns().GetRowSize());
    row.SetStream(&image);
    TVODRowValue& generated = *row.RowValue(g->Position());
    row.RowValue(a->Position())->SetAsInteger(1);
    EXPECT_TRUE(row.RowValue(a->Position())->IsModified());
    // G uses B and not A, so setting A must leave it alone.
    EXPECT_FALSE(generated.IsModified());
    row.RowValue(b->Position())->SetAsInteger(2);
    EXPECT_TRUE(generated.IsModified());
    // Clears the marks left by the integer, so the next check can pass only through SetNull.
    row.ClearModified();
    row.RowValue(b->Position())->SetNull(true);
    EXPECT_TRUE(generated.IsModified());
}

TEST_F(ColumnTest, DefinitionText) {
    TVODBaseTable* table = NewTable("T");
    TVODColumn* id = AddColumn(*table, {"ID", kDataTypeInteger});
    id->SetIdentity(true);
    EXPECT_EQ(id->GetCreateSQL(false, false),
              "\"ID\" INTEGER GENERATED ALWAYS AS IDENTITY (START WITH 0, INCREMENT BY 1)");
    TVODColumn* name = AddColumn(*table, {"Name", kDataTypeChar, 40, 0, kAnsiCI});
    name->SetNotNull(true);
    name->SetErrorCode(5001);
    // In the definition the quote is doubled and the trailing blanks are cut, so the text can be
    // read back as an SQL string.
    name->SetErrorMessage("Name it's required  ");
    name->SetDescription("The name");
    EXPECT_EQ(name->GetCreateSQL(false, false),
              "\"Name\" VARCHAR(40) COLLATE \"ANSI_CI\" NOT NULL ERROR CODE 5001 MESSAGE "
              "'Name it''s required' DESCRIPTION 'The name'");
    TVODColumn* notes = AddColumn(*table, {"Notes", kDataTypeBlob, 0, kSubTypeCLOB});
    notes->SetBlobCompression(6);
    notes->SetHasDefault(true);
    // The trailing blank and line break must not reach the definition, where other clauses may
    // follow the default.
    notes->SetDefaultText("'none' \r\n");
    // BuildDefinition leaves out the quoted name that GetCreateSQL puts in front.
    EXPECT_EQ(notes->BuildDefinition(false), "CLOB COLLATE \"ANSI\" COMPRESSION 6 DEFAULT 'none'");
    EXPECT_EQ(notes->GetDropSQL(false, false), "DROP COLUMN \"Notes\"");
    // "__RowID" counts as a system column, so the check raises error 200 for it and passes for an
    // ordinary column.
    EXPECT_VOD_ERROR(Column(*table, "__RowID")->CheckNotSystem(), 200, "");
    EXPECT_NO_THROW(notes->CheckNotSystem());
}

// Stands for the SQL language: records what it compiles; a computed
// column's holder carries the expression storage evaluates.
class RecordingCompiler : public TVODStoredSQLCompiler {
public:
    class Expression : public TVODColumnExpression {
    public:
        std::unique_ptr<TVODColumnExpression> Copy() const override {
            return std::make_unique<Expression>();
        }
        // Answers null because the tests look at whether an expression exists and not at its
        // value.
        const TVODValue* ResultValue() const override { return nullptr; }
        std::string GetDescription() const override { return "recorded"; }
    };
    class Holder : public TVODCompiledSQL {
    public:
        // Only a computed column gets an expression. Otherwise the pointer stays null, and so does
        // the answer of GetColumnExpression.
        explicit Holder(bool computed) {
            if (computed)
                expression = std::make_unique<Expression>();
        }
        int64_t GetMemorySize() const override { return 100; }
        const TVODColumnExpression* GetColumnExpression() const override {
            // The holder keeps ownership, so the pointer is good only while the holder lives.
            return expression.get();
        }
        std::unique_ptr<Expression> expression;
    };
    std::unique_ptr<TVODCompiledSQL> Compile(TVODConfigObject& owner, TVODStoredSQLKind kind,
                                             const std::string& text) override {
        // Owner and text are joined as in "K:A * 2", so one comparison checks which column was
        // compiled, with what text and in which order.
        Compiled.push_back(owner.GetName() + ":" + text);
        return std::make_unique<Holder>(kind == TVODStoredSQLKind::ComputedColumn);
    }
    std::vector<std::string> Compiled;
};

TEST_F(ColumnTest, CompiledHoldersComeFromTheConfigurationsCompiler) {
    RecordingCompiler compiler;
    config->StoredSQLCompiler = &compiler;
    TVODBaseTable* table = NewTable("T");
    AddColumn(*table, {"A", kDataTypeInteger});
    std::unique_ptr<TVODColumn> made = MakeColumn(table->Columns(), {"K", kDataTypeInteger});
    made->SetComputed(true);
    made->SetComputeText("A * 2");
    TVODColumn* computed = made.get();
    table->Columns().Add(made.release());
    TVODColumn* withDefault = AddColumn(*table, {"D", kDataTypeInteger});
    withDefault->SetHasDefault(true);
    withDefault->SetDefaultText("7");
    // Computed is a fact of the definition, before the expression is
    // compiled as after.
    EXPECT_EQ(computed->GetComputedExpression(), nullptr);
    EXPECT_TRUE(table->GetColumns().Column(computed->Position()).IsComputed());
    table->Compile();
    // Columns are compiled in list order, K before D, and A is missing because it has no text to
    // compile.
    EXPECT_EQ(compiler.Compiled, (std::vector<std::string>{"K:A * 2", "D:7"}));
    ASSERT_NE(computed->GetComputedExpression(), nullptr);
    EXPECT_TRUE(table->GetColumns().Column(computed->Position()).IsComputed());
    // The default was compiled too, but its holder carries no column expression, so the column
    // does not look computed.
    EXPECT_EQ(withDefault->GetComputedExpression(), nullptr);
    // A new text drops the compiled form.
    computed->SetComputeText("A * 3");
    EXPECT_EQ(computed->GetComputedExpression(), nullptr);
    // The compiler is a local of this test, so the configuration must let go of it before it is
    // destroyed.
    config->StoredSQLCompiler = nullptr;
}

TEST_F(ColumnTest, CompilingWithoutTheSQLLanguageRaises) {
    TVODBaseTable* table = NewTable("T");
    TVODColumn* column = AddColumn(*table, {"C", kDataTypeInteger});
    column->SetHasDefault(true);
    column->SetDefaultText("1");
    // No compiler was set in the configuration. Compile raises instead of leaving the default
    // uncompiled unnoticed.
    EXPECT_METADATA_ERROR(column->Compile(),
                          "The SQL language is not available to compile the expression");
}

}  // namespace
