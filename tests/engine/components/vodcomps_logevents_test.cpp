// The configuration's log read through a table component: another
// session's failure shows after Refresh.

#include "tests/engine/components/components_fixture.h"

namespace comptest {
namespace {

class LogEventsTest : public ComponentsTest {};

TEST_F(LogEventsTest, AnotherSessionsFailureShowsAfterRefresh) {
    TVODSession& admin = NewSession();
    admin.Open();
    TVODTable log(nullptr);
    log.SetSessionName("S1");
    log.SetDatabaseName("Configuration");
    log.SetTableName("LogEvents");
    log.Open();
    // The check after the refresh is relative to this count, so entries already in the log do not
    // matter: from 4, it must be exactly 5.
    const int32_t before = log.RecordCount();

    // A name other than the reader's S1 lets the SessionName check below tell whose failure was
    // logged.
    TVODSession& guesser = NewSession("S2");
    guesser.SetLoginPassword("wrong");
    EXPECT_NE(ErrorOf([&] { guesser.Open(); }).find("501"), std::string::npos);

    log.Refresh();
    EXPECT_EQ(log.RecordCount(), before + 1);
    // The field checks read the current row, so the cursor must first move to the new entry,
    // expected last in the table's order.
    log.Last();
    EXPECT_EQ(log.FieldByName("Category")->AsString(), "Error");
    EXPECT_EQ(log.FieldByName("Function")->AsString(), "Login to Session");
    EXPECT_EQ(log.FieldByName("ErrorCode")->AsInteger(), 501);
    EXPECT_EQ(log.FieldByName("SessionName")->AsString(), "S2");
    log.Close();
}

}  // namespace
}  // namespace comptest
