/*
 * Exercises scheduled jobs: the CREATE text of the schedule types, the decision whether a job is
 * due, validation, streaming, compiling and lock ranges. A due check weighs the schedule, the date
 * and time window and the last run against a given moment, so the tests pass fixed moments and
 * need no clock. Validation can change a job, as it fills in missing weekdays. Loading follows the
 * version set on the configuration, and compiling goes through a compiler that the configuration
 * points to, which a fake replaces here.
 */
#include "engine/catalog/vodconfig_jobs.h"

#include <gtest/gtest.h>

#include <string>

#include "config_fakes.h"
#include "engine/foundation/vodtype.h"

namespace {

// A job with a window covering every day of 2024 and the whole day.
TVODJob* WideJob(TVODConfig& config, int32_t schedule, int32_t interval = 0) {
    // The current job count makes the name unique within the configuration: J0, J1 and so on.
    TVODJob* job = AddJob(config, "J" + std::to_string(config.Jobs().Count()));
    job->SetScheduleType(schedule);
    job->SetInterval(interval);
    job->SetStartDate(Day(2024, 1, 1));
    job->SetEndDate(Day(2024, 12, 31));
    job->SetStartTime(0);
    // The extra 999 milliseconds take the window to the very end of the day, so a late moment is
    // not refused because of the end time.
    job->SetEndTime(Clock(23, 59, 59) + 999);
    // Weekdays run from 1 for Monday to 7 for Sunday.
    for (int32_t day = 1; day <= 7; ++day)
        job->SetRunOnWeekday(day, true);
    return job;
}

// The least a compiled routine needs in order to exist: it reports a fixed memory size and runs
// nothing.
class CountingRoutine : public TVODCompiledRoutine {
public:
    int64_t GetMemorySize() const override { return 100; }
};

// Stands in for the real compiler. It keeps the text it was given, so that a test can check what
// reached it, and returns a routine that marks the job as compiled.
class FakeCompiler : public TVODRoutineCompiler {
public:
    std::unique_ptr<TVODCompiledRoutine> CompileJobBody(TVODJob& job) override {
        Seen = job.Definition().Text();
        return std::make_unique<CountingRoutine>();
    }
    std::string Seen;
};

}  // namespace

TEST(JobTest, CreateTextOfEachSchedule) {
    auto config = MakeConfig();
    TVODJob* job = AddJob(*config, "Quarterly");
    job->SetRunAsUser(config->AdministratorUser());
    job->SetStartDate(Day(2024, 1, 1));
    job->SetEndDate(Day(2025, 6, 30));
    job->SetStartTime(Clock(8, 0));
    job->SetEndTime(Clock(17, 30, 15));
    job->SetScheduleType(vodsched::Monthly);
    // Week ordinal 5 means the last such weekday of the month, and weekday 5 is Friday, hence LAST
    // FRI. With an ordinal set, the text leaves out the day number.
    job->SetWeekOrdinal(5);
    job->SetWeekDay(5);
    job->SetRunInMonth(3, true);
    job->SetRunInMonth(6, true);
    job->SetCategory("Reports");
    // The comment line before BEGIN and the blanks and line breaks after END must not reach the
    // CREATE text.
    job->SetDefinitionText("-- nightly\r\nBEGIN\r\n  DELETE FROM \"Log\";\r\nEND \r\n\r\n");
    job->SetDescription("Clean up");
    // Seconds are written just when they are not zero: 08:00, but 17:30:15. A job whose version
    // was never set is written as 1.00.
    EXPECT_EQ(job->GetCreateSQL(false, false),
              "CREATE JOB \"Quarterly\"\r\nRUN AS \"Administrator\"\r\nFROM DATE '2024-01-01' "
              "TO DATE '2025-06-30'\r\nMONTHLY ON LAST FRI OF MAR, JUN\r\nBETWEEN TIME '08:00' "
              "AND TIME '17:30:15'\r\n"
              "CATEGORY 'Reports'\r\nBEGIN\r\n  DELETE FROM \"Log\";\r\nEND\r\nDESCRIPTION 'Clean "
              "up'\r\nVERSION 1.00");
    EXPECT_EQ(job->GetDropSQL(false, false), "DROP JOB \"Quarterly\"");

    struct Case {
        int32_t type;
        const char* line;
    };
    // An ordinal of 0 switches the monthly schedule back to the day number, here 15.
    job->SetWeekOrdinal(0);
    job->SetDayNumber(15);
    job->SetInterval(3);
    job->SetRunOnWeekday(1, true);
    // Monday and Wednesday alone are set, so the schedules that take weekdays must list them.
    // Once, Monthly and EveryXDays must leave them out.
    job->SetRunOnWeekday(3, true);
    // A day list that the schedule may leave out is written unless every
    // day is set.
    for (Case c : {Case{vodsched::Once, "ONCE"}, Case{vodsched::Daily, "DAILY ON MON, WED"},
                   Case{vodsched::Weekly, "WEEKLY ON MON, WED"},
                   Case{vodsched::Monthly, "MONTHLY ON DAY 15 OF MAR, JUN"},
                   Case{vodsched::EveryXDays, "EVERY 3 DAYS"},
                   Case{vodsched::EveryXWeeks, "EVERY 3 WEEKS ON MON, WED"},
                   Case{vodsched::Hourly, "HOURLY ON MON, WED"},
                   Case{vodsched::EveryXHours, "EVERY 3 HOURS ON MON, WED"},
                   Case{vodsched::EveryXMinutes, "EVERY 3 MINUTES ON MON, WED"}}) {
        job->SetScheduleType(c.type);
        std::string sql = job->GetCreateSQL(false, false);
        // The search includes the end of the date line and the start of the time line, so the
        // whole schedule line has to match and not just a part of it.
        EXPECT_NE(sql.find("2025-06-30'\r\n" + std::string(c.line) + "\r\nBETWEEN"),
                  std::string::npos)
            << sql;
    }

    // A body without BEGIN is taken whole; version and attributes close it.
    job->SetDefinitionText("SELECT 1  ");
    // Versions are stored times 10000, so 12500 is written as 1.25.
    job->SetVersion(12500);
    job->SetAttributes("k=v");
    job->SetCategory("");
    job->SetDescription("");
    std::string sql = job->GetCreateSQL(false, false);
    // Compares everything from the time window to the end. This also shows that the emptied
    // category and description leave no clause behind.
    EXPECT_EQ(sql.substr(sql.find("BETWEEN")),
              "BETWEEN TIME '08:00' AND TIME '17:30:15'\r\nSELECT 1\r\nVERSION 1.25\r\nATTRIBUTES "
              "'k=v'");
    for (int32_t day = 1; day <= 7; ++day)
        job->SetRunOnWeekday(day, true);
    // With all seven days set the list says nothing more, so DAILY stands alone.
    job->SetScheduleType(vodsched::Daily);
    EXPECT_NE(job->GetCreateSQL(false, false).find("'\r\nDAILY\r\nBETWEEN"), std::string::npos);
}

TEST(JobTest, DueCheck) {
    auto config = MakeConfig();
    // A last run of 0 means that the job has not run yet. The jobs are shared by several cases, so
    // each case brings its own last run, and the order of the cases does not matter.
    struct Case {
        const char* what;
        TVODJob* job;
        int64_t lastRun;
        int64_t now;
        bool due;
    };
    TVODJob* once = WideJob(*config, vodsched::Once);
    TVODJob* daily = WideJob(*config, vodsched::Daily);
    TVODJob* monthly = WideJob(*config, vodsched::Monthly);
    // Day 31 falls back to the last day of a shorter month: due on 30 April, but on 31 May rather
    // than 30 May.
    monthly->SetDayNumber(31);
    for (int32_t m = 1; m <= 12; ++m)
        monthly->SetRunInMonth(m, true);
    TVODJob* lastFriday = WideJob(*config, vodsched::Monthly);
    // The last Friday of March 2024 is the 29th, so the 22nd is not due. 26 April is a last Friday
    // as well, but just March is selected.
    lastFriday->SetWeekOrdinal(5);
    lastFriday->SetWeekDay(5);
    lastFriday->SetRunInMonth(3, true);
    TVODJob* hourly = WideJob(*config, vodsched::Hourly);
    // The start time sets the minute for an hourly job. After a run at 09:20 it is not due at
    // 10:14 but is at 10:15, although a full hour has not passed.
    hourly->SetStartTime(Clock(8, 15));
    // The interval counts from the last run and carries over midnight: 23:50 plus 30 minutes is
    // 00:20 on the next day. The 5-hour job does the same, from 22:00 to 03:00.
    TVODJob* minutes = WideJob(*config, vodsched::EveryXMinutes, 30);
    TVODJob* hours = WideJob(*config, vodsched::EveryXHours, 5);
    // Whole days are counted: noon on the next day is too early after a run on 6 May, and midnight
    // at the start of 8 May is due.
    TVODJob* days = WideJob(*config, vodsched::EveryXDays, 2);
    TVODJob* weeks = WideJob(*config, vodsched::EveryXWeeks, 2);
    // 26 May, 20 days after the last run, is past the two weeks, yet it is a Sunday and so not
    // due. 20 May, exactly 14 days later, is a Monday and due.
    weeks->SetRunOnWeekday(7, false);  // not on Sundays
    int32_t may6 = Day(2024, 5, 6);    // a Monday

    for (Case c : {
             Case{"once, never run", once, 0, At(may6, Clock(9, 0)), true},
             Case{"once, has run", once, At(may6, Clock(1, 0)), At(may6, Clock(9, 0)), false},
             Case{"once, outside the dates", once, 0, At(Day(2025, 1, 1), 0), false},
             Case{"daily, ran yesterday", daily, At(may6 - 1, Clock(9, 0)), At(may6, 0), true},
             Case{"daily, ran today", daily, At(may6, Clock(0, 1)), At(may6, Clock(23, 0)), false},
             Case{"day 31 on 30 April", monthly, 0, At(Day(2024, 4, 30), Clock(12, 0)), true},
             Case{"day 31 on 31 May", monthly, 0, At(Day(2024, 5, 31), Clock(12, 0)), true},
             Case{"day 31 on 30 May", monthly, 0, At(Day(2024, 5, 30), Clock(12, 0)), false},
             Case{"last Friday of March", lastFriday, 0, At(Day(2024, 3, 29), 0), true},
             Case{"a Friday before it", lastFriday, 0, At(Day(2024, 3, 22), 0), false},
             Case{"last Friday of April", lastFriday, 0, At(Day(2024, 4, 26), 0), false},
             Case{"hourly 10:14", hourly, At(may6, Clock(9, 20)), At(may6, Clock(10, 14)), false},
             Case{"hourly 10:15", hourly, At(may6, Clock(9, 20)), At(may6, Clock(10, 15)), true},
             Case{"hourly next day", hourly, At(may6, Clock(23, 20)), At(may6 + 1, Clock(8, 15)),
                  true},
             Case{"30 minutes at 00:19", minutes, At(may6, Clock(23, 50)),
                  At(may6 + 1, Clock(0, 19)), false},
             Case{"30 minutes at 00:20", minutes, At(may6, Clock(23, 50)),
                  At(may6 + 1, Clock(0, 20)), true},
             Case{"30 minutes, same hour", minutes, At(may6, Clock(10, 5)), At(may6, Clock(10, 35)),
                  true},
             Case{"30 minutes, next hour", minutes, At(may6, Clock(10, 45)),
                  At(may6, Clock(11, 14)), false},
             Case{"5 hours, same day", hours, At(may6, Clock(8, 0)), At(may6, Clock(13, 0)), true},
             Case{"5 hours, too soon", hours, At(may6, Clock(8, 0)), At(may6, Clock(12, 59)),
                  false},
             Case{"5 hours, over midnight", hours, At(may6, Clock(22, 0)),
                  At(may6 + 1, Clock(3, 0)), true},
             Case{"every 2 days, 1 later", days, At(may6, 0), At(may6 + 1, Clock(12, 0)), false},
             Case{"every 2 days, 2 later", days, At(may6, 0), At(may6 + 2, 0), true},
             Case{"every 2 weeks", weeks, At(may6, 0), At(may6 + 14, 0), true},
             Case{"every 2 weeks, Sunday", weeks, At(may6, 0), At(may6 + 20, 0), false},
         }) {
        c.job->SetLastRun(c.lastRun);
        EXPECT_EQ(c.job->IsDueAt(c.now), c.due) << c.what;
    }

    // Clearing the last run makes a job of type Once due again, within the same window.
    once->SetLastRun(0);  // RESET JOB
    EXPECT_TRUE(once->IsDueAt(At(may6, Clock(9, 0))));
    // A schedule type that does not exist is not due, even for a job that has not run.
    once->SetScheduleType(42);
    EXPECT_FALSE(once->IsDueAt(At(may6, Clock(9, 0))));
}

TEST(JobTest, ValidateFillsDaysAndChecksTheMonthDay) {
    auto config = MakeConfig();
    TVODJob* job = AddJob(*config, "Daily");
    job->SetScheduleType(vodsched::Daily);
    // No weekday is set at first. Validate turns this into all seven days for a daily job, rather
    // than leaving one that could not run.
    EXPECT_EQ(job->GetDaysText(), "");
    job->Validate();
    EXPECT_EQ(job->GetDaysText(), "Mon, Tue, Wed, Thu, Fri, Sat, Sun");

    job->SetScheduleType(vodsched::Monthly);
    // The values just outside both ends of the range 1 to 31.
    for (int32_t day : {0, 32}) {
        job->SetDayNumber(day);
        EXPECT_VOD_ERROR(job->Validate(), 100,
                         "There is an error in the metadata for the job Daily in the configuration "
                         "VODConfig (Day number for month must be between 1 and 31)");
    }
    // The day number is still 32 from the loop, so the Validate call below passes only because a
    // week ordinal is set.
    job->SetWeekOrdinal(2);  // the day number plays no part then
    job->Validate();
    job->SetWeekDay(3);
    EXPECT_EQ(job->GetWeekOrdinalText(), "Second Wed");
}

TEST(JobTest, StreamRoundTripAndOlderStreams) {
    auto config = MakeConfig();
    TVODJob* job = WideJob(*config, vodsched::EveryXWeeks, 2);
    job->SetRunAsUser(config->AdministratorUser());
    job->SetVersion(20000);
    job->SetCategory("Ops");
    job->SetRunInMonth(12, true);
    job->SetDefinitionText("BEGIN END");
    job->SetLastRun(At(Day(2024, 2, 2), 5));
    // Disabled on purpose, so that the copy's enabled state below shows whether the flag was
    // streamed.
    job->SetEnabled(false);
    int64_t storedVersion = job->StoredVersion();
    EXPECT_EQ(storedVersion, kVODConfigMetadataVersion);

    TVODMemoryStream stream;
    job->SaveToStream(stream, false);
    stream.SetPosition(0);
    TVODJob copy(config.get());
    copy.LoadFromStream(stream);
    // The load must end exactly where the save did, or the two disagree about some field.
    EXPECT_EQ(stream.GetPosition(), stream.GetSize());
    EXPECT_TRUE(copy.Enabled());  // never streamed
    EXPECT_EQ(copy.Version(), 20000);
    EXPECT_EQ(copy.RunAsUserName(), "Administrator");
    EXPECT_EQ(copy.Category(), "Ops");
    EXPECT_EQ(copy.Interval(), 2);
    EXPECT_TRUE(copy.RunOnDay(7));
    EXPECT_TRUE(copy.RunInMonth(12));
    EXPECT_FALSE(copy.RunInMonth(11));
    EXPECT_EQ(copy.Definition().Text(), "BEGIN END");
    EXPECT_EQ(copy.LastRun(), job->LastRun());
    EXPECT_EQ(copy.StoredVersion(), storedVersion);
    EXPECT_EQ(copy.LockSlot(), job->LockSlot());
    // The jobs count as equal although one is disabled and the other enabled, so this comparison
    // leaves the flag out.
    EXPECT_TRUE(copy.IsEqual(*job, true));

    // 2.03: no attributes, no job version and no stored version.
    config->SetVersion(20300);
    TVODMemoryStream old;
    // Writes the base class part alone. The job's own fields follow by hand, and their order and
    // types must match what the load reads, as the stream carries no field names.
    job->TVODConfigObject::SaveToStream(old, false);
    old.WriteString("Administrator");
    old.WriteString("Ops");
    for (int32_t i = 0; i < 6; ++i)
        old.WriteInteger(1);
    for (int32_t i = 0; i < 7; ++i)
        old.WriteBoolean(true);
    for (int32_t i = 0; i < 3; ++i)
        old.WriteInteger(0);
    for (int32_t i = 0; i < 12; ++i)
        old.WriteBoolean(false);
    old.WriteString("BEGIN END");
    old.WriteInt64(0);
    // The lock slot closes the stream. 4 is not the slot of the existing job, so the check below
    // shows that it came from here.
    old.WriteInteger(4);
    old.SetPosition(0);
    TVODJob older(config.get());
    older.LoadFromStream(old);
    EXPECT_EQ(old.GetPosition(), old.GetSize());
    // A stream without a job version yields the default of 10000, written as 1.00, and the stored
    // version is taken from the configuration's.
    EXPECT_EQ(older.Version(), 10000);
    EXPECT_EQ(older.StoredVersion(), 20300);
    EXPECT_EQ(older.LockSlot(), 4);
}

TEST(JobTest, CompileGoesThroughTheInstalledCompiler) {
    auto config = MakeConfig();
    TVODJob* job = AddJob(*config, "J");
    job->SetDefinitionText("BEGIN END");
    // Without a compiler installed, Compile must raise an error rather than leave the job silently
    // uncompiled.
    EXPECT_VOD_ERROR(job->Compile(), 100, "");
    FakeCompiler compiler;
    // The configuration receives the address of a local object, so compiler has to be alive
    // whenever Compile is called.
    config->RoutineCompiler = &compiler;
    job->Compile();
    EXPECT_EQ(compiler.Seen, "BEGIN END");
    EXPECT_TRUE(job->Definition().IsCompiled());
    job->SetDefinitionText("BEGIN SELECT 1; END");  // a new text drops the compiled form
    EXPECT_FALSE(job->Definition().IsCompiled());
}

TEST(JobTest, LockRangesAndLayout) {
    auto config = MakeConfig();
    TVODJob* first = AddJob(*config, "A");
    TVODJob* second = AddJob(*config, "B");
    EXPECT_EQ(first->LockSlot(), 1);
    EXPECT_EQ(second->LockSlot(), 2);
    // Slot 1 starts at 16789506 and slot 2 lies 4096 bytes further on, at 16793602, so with a
    // length of 4096 the two jobs' ranges do not overlap.
    EXPECT_EQ(first->GetLockOffset(vodlock::Shared), 16789506);
    EXPECT_EQ(second->GetLockOffset(vodlock::Exclusive), 16789506 + 4096);
    EXPECT_EQ(second->GetLockLength(vodlock::Exclusive), 4096);
    // A job has no range for a Read lock, which shows as length 0.
    EXPECT_EQ(second->GetLockLength(vodlock::Read), 0);
    // Moving the first job leaves slots 2 and 3 in use, and the search for a free slot returns the
    // gap at 1 rather than the next number, 4.
    first->SetLockSlot(3);
    EXPECT_EQ(config->GetFreeJobSlot(), 1);

    RecordingTable table;
    config->Jobs().DefineSystemTable(table);
    EXPECT_EQ(config->Jobs().GetSystemTableName(), "Jobs");
    // Stops the test if the layout has another number of columns, since the checks below go by
    // position up to 17.
    ASSERT_EQ(table.Columns.size(), 21u);
    EXPECT_EQ(table.Columns[6].DataType, kDataTypeDate);
    EXPECT_EQ(table.Columns[14].DataType, kDataTypeTime);
    EXPECT_EQ(table.Columns[17].DataType, kDataTypeTimestamp);
    EXPECT_EQ(table.Columns[10].Length, 60);
    EXPECT_EQ(ScheduleTypeName(vodsched::EveryXMinutes), "Every X Minutes");
    EXPECT_EQ(ScheduleTypeName(9), "");
}
