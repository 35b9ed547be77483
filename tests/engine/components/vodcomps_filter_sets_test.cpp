// The rows a filtered table shows when its filters' row sets and the
// cursor's set are one and the same until either changes: filters and key
// ranges switched in turn, rows the cursor itself changes, a filter dropped
// while a range stays, and rows other sessions and forked processes commit
// between a filter switch and the count.

#include <map>
#include <optional>

#include "tests/engine/components/components_fixture.h"

namespace comptest {
namespace vodcomps_filter_sets_test {

// W: rows 1..1500 with A = ID mod 100, an index on A beside the primary key.
constexpr int kRows = 1500;

struct FilterStep {
    const char* filter;  // "" for none
    bool ranged;         // with the key range ID 100..900
};

class FilterSetsTest : public DemoComponentsTest {
protected:
    void BuildTable() {
        TVODDatabase& db = DemoDatabase(0);
        db.Execute("CREATE TABLE W (ID INTEGER NOT NULL, A INTEGER, PRIMARY KEY (ID))");
        std::string values;
        for (int i = 1; i <= kRows; ++i) {
            values +=
                (i == 1 ? "(" : ", (") + std::to_string(i) + ", " + std::to_string(i % 100) + ")";
            model_[i] = i % 100;
        }
        db.Execute("INSERT INTO W VALUES " + values);
        db.Execute("CREATE INDEX WByA ON W (A)");
    }

    static bool Passes(const FilterStep& step, int id, int a) {
        const std::string filter = step.filter;
        if (step.ranged && (id < 100 || id > 900))
            return false;
        if (filter == "A = 7")
            return a == 7;
        if (filter == "A < 3")
            return a < 3;
        return true;
    }

    static void Show(TVODTable& table, const FilterStep& step) {
        table.SetFilter(step.filter);
        table.SetFiltered(*step.filter != '\0');
        if (step.ranged) {
            table.SetRangeStart();
            table.FieldByName("ID")->SetAsInteger(100);
            table.SetRangeEnd();
            table.FieldByName("ID")->SetAsInteger(900);
            table.ApplyRange();
        } else {
            table.CancelRange();
        }
    }

    // The count and the IDs forward and backward against the model.
    void ExpectShown(TVODTable& table, const FilterStep& step) const {
        std::vector<std::string> expected;
        for (const auto& [id, a] : model_)
            if (Passes(step, id, a))
                expected.push_back(std::to_string(id));
        ExpectShownBothWays(table, "ID", expected);
    }

    void Change(std::optional<bool> forkedProcess, const std::string& sql, int id,
                std::optional<int> a) {
        if (forkedProcess)
            RunAsOtherWriter(*forkedProcess, sql);
        if (a)
            model_[id] = *a;
        else
            model_.erase(id);
    }

    std::map<int, int> model_;
};

const FilterStep kSteps[] = {
    {"A = 7", false}, {"A < 3", false}, {"A = 7", true}, {"", true},
    {"A < 3", true},  {"A = 7", false}, {"", false},     {"A < 3", false},
};

TEST_F(FilterSetsTest, SwitchedFiltersCountWhatOthersCommitAfterTheSwitch) {
    BuildTable();
    auto table = OpenDemoTable("W");
    auto other = OpenDemoTable("W");
    int next = kRows + 1;
    for (bool forkedProcess : {false, true}) {
        SCOPED_TRACE(forkedProcess ? "process" : "session");
        for (size_t s = 0; s < std::size(kSteps); ++s) {
            const FilterStep& step = kSteps[s];
            const FilterStep& otherStep = kSteps[(s + 3) % std::size(kSteps)];
            SCOPED_TRACE(std::string("step ") + std::to_string(s) + " " + step.filter +
                         (step.ranged ? " ranged" : ""));
            Show(*table, step);
            Show(*other, otherStep);
            // Between the switch and the count: a row that passes comes, one
            // that passed goes, and one moves into the filter.
            const int added = next++;
            Change(forkedProcess, "INSERT INTO W VALUES (" + std::to_string(added) + ", 7)", added,
                   7);
            const int removed = 100 + static_cast<int>(s) * 100 + 7;
            Change(forkedProcess, "DELETE FROM W WHERE ID = " + std::to_string(removed), removed,
                   std::nullopt);
            const int moved = 200 + static_cast<int>(s) * 100 + 1;
            Change(forkedProcess, "UPDATE W SET A = 7 WHERE ID = " + std::to_string(moved), moved,
                   7);
            ExpectShown(*table, step);
            ExpectShown(*other, otherStep);
        }
    }
}

TEST_F(FilterSetsTest, RowsTheCursorChangesLeaveItsFiltersAndItsSetRight) {
    BuildTable();
    auto table = OpenDemoTable("W");
    const FilterStep seven{"A = 7", false};
    Show(*table, seven);
    ExpectShown(*table, seven);

    // The first row shown leaves the filter, a new row joins it, and the
    // next one shown is deleted, each while the cursor's set is the
    // filter's.
    table->First();
    const int edited = table->FieldByName("ID")->AsInteger();
    table->Edit();
    table->FieldByName("A")->SetAsInteger(8);
    table->Post();
    Change(std::nullopt, "", edited, 8);
    ExpectShown(*table, seven);
    table->Append();
    table->FieldByName("ID")->SetAsInteger(555555);
    table->FieldByName("A")->SetAsInteger(7);
    table->Post();
    Change(std::nullopt, "", 555555, 7);
    table->Append();
    table->FieldByName("ID")->SetAsInteger(850);
    table->FieldByName("A")->SetAsInteger(7);
    EXPECT_ANY_THROW(table->Post());  // a key that exists: nothing changes
    table->Cancel();
    ExpectShown(*table, seven);
    table->First();
    const int deleted = table->FieldByName("ID")->AsInteger();
    table->Delete();
    Change(std::nullopt, "", deleted, std::nullopt);
    ExpectShown(*table, seven);

    // Switched to another filter and back, then the filter dropped while
    // the range stays, and the range cancelled.
    for (const FilterStep& step :
         {FilterStep{"A < 3", true}, seven, FilterStep{"", true}, FilterStep{"", false}}) {
        SCOPED_TRACE(std::string(step.filter) + (step.ranged ? " ranged" : ""));
        Show(*table, step);
        ExpectShown(*table, step);
    }
}

}  // namespace vodcomps_filter_sets_test
}  // namespace comptest
