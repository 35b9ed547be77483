// Job statements through SQL: the schedule each form stores, the Jobs
// table, and CREATE texts that run again.

#include "engine/catalog/vodconfig_jobs.h"
#include "engine/catalog/vodconfig_root.h"
#include "tests/engine/session/engine_fixture.h"

namespace enginetest {
namespace {

// Stops right at END with no trailing blank, so the text before it must end in a space and a
// clause that follows, such as DESCRIPTION, must bring its own leading one.
constexpr char kBody[] = "BEGIN\r\n  DECLARE n INTEGER;\r\nEND";

// Each test sends job statements through RunConfigSQL and checks them from two sides: JobRow reads
// what the Jobs table shows, Job reaches the catalog object behind it.
class JobStatementTest : public EngineFixture {
protected:
    std::string ConfigFile() const { return folder.File("VODConfig.VODCfg"); }

    // Scans the table for the name and returns a copy of the row. An unknown name gives an empty
    // row, on which at() throws and count() answers 0.
    static TSystemTableRow JobRow(TVODLocalSessionManager& session, const std::string& name) {
        for (const TSystemTableRow& row :
             SystemTableRows(*session.ConfigurationDatabaseManager(), "", "Jobs"))
            if (row.at("Name") == name)
                return row;
        return {};
    }

    // The result of the lookup is dereferenced at once, so pass only a name that exists.
    static TVODJob& Job(TVODLocalSessionManager& session, const std::string& name) {
        return *static_cast<TVODJob*>(session.Config()->Jobs().FindByName(name, true));
    }
};

TEST_F(JobStatementTest, SchedulesShowInTheJobsTable) {
    TVODLocalSessionManager& a = DiskSession();
    RunConfigSQL(a, std::string("CREATE JOB Nightly RUN AS Administrator FROM DATE '2024-01-01' "
                                "TO DATE '2024-12-31' MONTHLY ON LAST FRI OF JAN, MAR BETWEEN "
                                "TIME '08:00:00' AND TIME '09:00:00' ") +
                        kBody + " DESCRIPTION 'Night work'");
    TSystemTableRow row = JobRow(a, "Nightly");
    EXPECT_EQ(row["Type"], "Monthly");
    EXPECT_EQ(row["DayOfMonth"], "Last Fri");
    EXPECT_EQ(row["Months"], "Jan, Mar");
    EXPECT_EQ(row["UserName"], "Administrator");
    // A column without a value has no entry in the row: a monthly job has no Days, and one that
    // has not run has no LastRun. count() asks without adding the entry that [] would insert.
    EXPECT_EQ(row.count("Days"), 0u);
    EXPECT_EQ(row.count("LastRun"), 0u);
    EXPECT_NE(row["Definition"].find("DECLARE n INTEGER"), std::string::npos);

    // ALTER replaces the whole schedule, so the Months of the monthly form must be gone
    // afterwards. DAILY without an ON list stands for all seven days.
    RunConfigSQL(a, std::string("ALTER JOB Nightly RUN AS Administrator FROM DATE '2024-01-01' "
                                "TO DATE '2024-12-31' DAILY BETWEEN TIME '08:00:00' AND "
                                "TIME '09:00:00' ") +
                        kBody);
    row = JobRow(a, "Nightly");
    EXPECT_EQ(row["Type"], "Daily");
    EXPECT_EQ(row["Days"], "Mon, Tue, Wed, Thu, Fri, Sat, Sun");
    EXPECT_EQ(row.count("Months"), 0u);
    RunConfigSQL(a, std::string("ALTER JOB Nightly RUN AS Administrator FROM DATE '2024-01-01' "
                                "TO DATE '2024-12-31' EVERY 15 MINUTES BETWEEN TIME '08:00:00' "
                                "AND TIME '09:00:00' ") +
                        kBody);
    row = JobRow(a, "Nightly");
    EXPECT_EQ(row["Type"], "Every X Minutes");
    EXPECT_EQ(row["Interval"], "15");

    std::vector<std::string> messages;
    a.OnStatusMessage = [&](const std::string& text) { messages.push_back(text); };
    RunConfigSQL(a, "RESET JOB Nightly");
    EXPECT_EQ(messages.back(), "The job Nightly was reset successfully");
    EXPECT_EQ(JobRow(a, "Nightly").count("LastRun"), 0u);

    RunConfigSQL(a, "RENAME JOB Nightly TO Weekly");
    // Renaming must also rewrite the name inside the stored text. The prefix is 14 characters: 4
    // for JOB and the space, 8 for the quoted name, 2 for the line end.
    EXPECT_EQ(Job(a, "Weekly").Definition().Text().substr(0, 14), "JOB \"Weekly\"\r\n");
    // These two need only raise nothing. They run before the file is read below, so whatever they
    // write is already part of the bytes compared.
    RunConfigSQL(a, "DISABLE JOB Weekly");
    RunConfigSQL(a, "ENABLE JOBS");

    // Refusals leave the configuration file alone and log under their codes.
    const std::vector<uint8_t> before = ReadBytes(ConfigFile());
    struct TCase {
        std::string Sql;
        // The Function expected in the log record of the refusal; both CREATE cases share 90.
        int32_t Code;
    };
    // The first case names an unknown user, the second a job name already taken, and the others a
    // job that does not exist. The first must stay first, since cases[0] is run again below for
    // its message.
    const TCase cases[] = {
        {std::string("CREATE JOB Other RUN AS Nobody FROM DATE '2024-01-01' TO DATE "
                     "'2024-12-31' ONCE BETWEEN TIME '08:00:00' AND TIME '09:00:00' ") +
             kBody,
         90},
        {std::string("CREATE JOB Weekly RUN AS Administrator FROM DATE '2024-01-01' TO DATE "
                     "'2024-12-31' ONCE BETWEEN TIME '08:00:00' AND TIME '09:00:00' ") +
             kBody,
         90},
        {std::string("ALTER JOB Nope RUN AS Administrator FROM DATE '2024-01-01' TO DATE "
                     "'2024-12-31' ONCE BETWEEN TIME '08:00:00' AND TIME '09:00:00' ") +
             kBody,
         91},
        {"DROP JOB Nope", 92},
        {"RENAME JOB Nope TO Other", 95},
        {"RESET JOB Nope", 98},
    };
    for (const TCase& c : cases) {
        // The error only has to contain 40 somewhere in its text; the exact check is on the last
        // log record, which must belong to this statement.
        EXPECT_NE(ErrorOf([&] { RunConfigSQL(a, c.Sql); }).find("40"), std::string::npos) << c.Sql;
        EXPECT_EQ(LogEvents(a).back().Function, c.Code) << c.Sql;
    }
    EXPECT_NE(ErrorOf([&] { RunConfigSQL(a, cases[0].Sql); }).find("Nobody does not exist"),
              std::string::npos);
    // Seven refusals have run by now, the six cases and the repeat of the first, and not one byte
    // may differ.
    EXPECT_EQ(ReadBytes(ConfigFile()), before);

    RunConfigSQL(a, "DROP JOB Weekly");
    // Asked with false, the lookup answers nullptr for a missing name, which Job could not
    // express.
    EXPECT_EQ(a.Config()->Jobs().FindByName("Weekly", false), nullptr);
}

// Round trip for nine schedules: create the job, read its row, drop it, run the CreateSQL text
// from that row and compare the new row with the old one.
TEST_F(JobStatementTest, CreateTextRunsAgainForEverySchedule) {
    TVODLocalSessionManager& a = DiskSession();
    const char* schedules[] = {"ONCE",
                               "DAILY ON MON, FRI",
                               "WEEKLY ON TUE",
                               "MONTHLY ON DAY 15 OF JAN, DEC",
                               "EVERY 3 DAYS",
                               "EVERY 2 WEEKS ON SAT, SUN",
                               "HOURLY",
                               "EVERY 4 HOURS ON WED",
                               "EVERY 30 MINUTES"};
    for (const char* schedule : schedules) {
        RunConfigSQL(a, std::string("CREATE JOB J RUN AS Administrator FROM DATE '2024-02-01' "
                                    "TO DATE '2024-11-30' ") +
                            schedule +
                            " BETWEEN TIME '06:30:00' AND TIME '22:15:30' CATEGORY "
                            "'Tidy' " +
                            kBody + " DESCRIPTION 'Each' VERSION 1.5");
        // The body keeps what followed END in the statement up to the next
        // clause; only that white space may differ.
        auto row = [&] {
            TSystemTableRow read = JobRow(a, "J");
            std::string& body = read["Definition"];
            // Cuts after the last character that is not white space. For a text of nothing but
            // white space npos + 1 wraps to 0 and the whole text goes.
            body.erase(body.find_last_not_of(" \r\n") + 1);
            return read;
        };
        const TSystemTableRow first = row();
        const std::string createSQL = first.at("CreateSQL");
        RunConfigSQL(a, "DROP JOB J");
        RunConfigSQL(a, createSQL);
        const TSystemTableRow again = row();
        // The row includes CreateSQL itself, so the regenerated statement must also produce the
        // very same statement again.
        EXPECT_EQ(again, first) << schedule << "\n" << createSQL;
        // Frees the name J, which the next schedule uses again.
        RunConfigSQL(a, "DROP JOB J");
    }
}

}  // namespace
}  // namespace enginetest
