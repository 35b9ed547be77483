#pragma once
// A job is a stored SQL block that the engine runs by itself on a schedule
// (once, daily, weekly, monthly, every n days or weeks, hourly, every n
// hours or minutes), as a given user, within a date range and a daily time
// window. TVODJob holds the schedule, the body and the last run, renders
// its CREATE JOB text and answers whether it is due now.
//
// Stream form (after the lockable form with its attributes):
//   Version         int64 Currency  version 2.04 and later (else 1.0000)
//   RunAsUserName   text
//   Category        text
//   ScheduleType    int32  0..8
//   StartDate       int32  day number, day 1 = 0001-01-01
//   EndDate         int32
//   StartTime       int32  ms since midnight
//   EndTime         int32
//   Interval        int32  n of the EVERY schedules
//   RunOnDays       7 bytes, Monday .. Sunday
//   DayNumber       int32
//   WeekOrdinal     int32  0 none, 1..4, 5 last
//   WeekDay         int32  1 Monday .. 7 Sunday
//   RunInMonths     12 bytes, January .. December
//   Definition      text   the SQL body
//   LastRun         int64  ms timestamp, local; 0 never
//   StoredVersion   int64 Currency  version 2.04 and later
//   LockSlot        int32
//
// Lock ranges in the configuration lock file: shared and exclusive take
// 4,096 bytes at (LockSlot - 1) x 4096 + 16789506; a slot outside 1..4096
// (a job never given one) locks nothing.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/catalog/vodconfig_lockable.h"

class TVODUser;
class TVODJob;

inline constexpr int64_t kVODJobVersionVersion = 20400;
inline constexpr int64_t kVODJobLockBase = 16789506;
inline constexpr int32_t kVODMaxJobs = 4096;

namespace vodsched {
inline constexpr int32_t Once = 0;
inline constexpr int32_t Daily = 1;
inline constexpr int32_t Weekly = 2;
inline constexpr int32_t Monthly = 3;
inline constexpr int32_t EveryXDays = 4;
inline constexpr int32_t EveryXWeeks = 5;
inline constexpr int32_t Hourly = 6;
inline constexpr int32_t EveryXHours = 7;
inline constexpr int32_t EveryXMinutes = 8;
}  // namespace vodsched

// The name of a schedule type in the "Jobs" table ("Once" .. "Every X
// Minutes"); empty outside 0..8.
std::string ScheduleTypeName(int32_t type);

// The compiled form of a job body. The SQL language sits above the
// catalog: the session installs a compiler on the configuration root
// (TVODConfig::SetRoutineCompiler) that makes one from the body text and
// keeps it here.
class TVODCompiledRoutine {
public:
    virtual ~TVODCompiledRoutine() = default;
    virtual int64_t GetMemorySize() const = 0;
};

// What the catalog asks of the SQL language to compile stored bodies.
class TVODRoutineCompiler {
public:
    virtual ~TVODRoutineCompiler() = default;
    // Compiles the job's body against the catalog of the configuration's
    // "Configuration" database; raises error 700 on bad SQL.
    virtual std::unique_ptr<TVODCompiledRoutine> CompileJobBody(TVODJob& job) = 0;
};

// The SQL body of a job: its text and, once compiled, its compiled form
// (the SQL language's job routine).
class TVODJobDefinition {
public:
    // A new text (compared exactly) drops the compiled form.
    void SetText(const std::string& text);
    const std::string& Text() const { return text_; }
    bool IsCompiled() const { return compiled_ != nullptr; }
    // The compiled form; null until compiled.
    TVODCompiledRoutine* Compiled() const { return compiled_.get(); }
    void SetCompiled(std::unique_ptr<TVODCompiledRoutine> compiled) {
        compiled_ = std::move(compiled);
    }
    void Uncompile() { compiled_.reset(); }
    int64_t GetMemorySize() const;

private:
    std::string text_;
    std::unique_ptr<TVODCompiledRoutine> compiled_;
};

class TVODJob : public TVODLockableConfigObject {
public:
    explicit TVODJob(TVODConfigRoot* root);

    // Also stamps the stored version with the root's when value is True.
    void SetModified(bool value) override;
    std::string GetTypeName() const override { return "job"; }
    bool HasAttributes() const override { return true; }
    void ResetReferences() override;
    void RegisterIfReferencing(TVODConfigObject& object) override;
    void UpdateReferenceName(TVODConfigObject& object, const std::string& newName) override;
    void RemoveReference(TVODConfigObject& object) override;
    int64_t GetMemorySize() const override;
    void Assign(const TVODConfigObject& source, bool copyCompiled) override;
    void SaveToStream(TVODMemoryStream& stream, bool brief) const override;
    void LoadFromStream(TVODMemoryStream& stream) override;
    void Validate() override;
    // Raises error 100 when no compiler is installed on the root.
    void Compile() override;
    void Uncompile() override { definition_.Uncompile(); }
    int64_t GetLockOffset(int32_t kind) const override;
    int64_t GetLockLength(int32_t kind) const override;
    std::string GetCreateSQL(bool includeReferences, bool referencesOnly) const override;
    std::string GetDropSQL(bool includeReferences, bool referencesOnly) const override;

    // Error 100 "Day number for month must be between 1 and 31".
    [[noreturn]] virtual void RaiseInvalidMonthDay() const;

    // ---- setters: each marks the job modified only on a change ----------
    void SetVersion(int64_t version);
    void SetCategory(const std::string& category);  // compared ignoring case
    void SetScheduleType(int32_t type);
    void SetStartDate(int32_t date);
    void SetEndDate(int32_t date);
    void SetStartTime(int32_t time);
    void SetEndTime(int32_t time);
    void SetInterval(int32_t interval);
    // day 1 Monday .. 7 Sunday; month 1 .. 12; others are ignored.
    void SetRunOnWeekday(int32_t day, bool value);
    void SetDayNumber(int32_t day);
    void SetWeekOrdinal(int32_t ordinal);
    void SetWeekDay(int32_t day);
    void SetRunInMonth(int32_t month, bool value);
    void SetLastRun(int64_t timestamp);
    void SetLockSlot(int32_t slot);
    void SetDefinitionText(const std::string& text);
    void SetRunAsUser(TVODUser* user);
    // Not streamed: a reloaded configuration has every job enabled.
    void SetEnabled(bool value) { enabled_ = value; }
    void SetRunning(bool value) { running_ = value; }
    void SetStartFailed(bool value) { startFailed_ = value; }

    // The run-as user; System when no user has the name.
    TVODUser* GetRunAsUser() const;
    // "Mon, Wed": the abbreviations of the days set, Monday first.
    std::string GetDaysText() const;
    std::string GetMonthsText() const;
    // "Last Fri".
    std::string GetWeekOrdinalText() const;
    // Whether the job should run now, by the local clock.
    bool IsDue() const;
    // The same at a given local timestamp (ms, day 1 = 0001-01-01).
    bool IsDueAt(int64_t now) const;

    bool Enabled() const { return enabled_; }
    int64_t Version() const { return version_; }
    const std::string& RunAsUserName() const { return runAsUserName_; }
    const std::string& Category() const { return category_; }
    int32_t ScheduleType() const { return scheduleType_; }
    int32_t StartDate() const { return startDate_; }
    int32_t EndDate() const { return endDate_; }
    int32_t StartTime() const { return startTime_; }
    int32_t EndTime() const { return endTime_; }
    int32_t Interval() const { return interval_; }
    bool RunOnDay(int32_t day) const { return day >= 1 && day <= 7 && runOnDays_[day - 1]; }
    int32_t DayNumber() const { return dayNumber_; }
    int32_t WeekOrdinal() const { return weekOrdinal_; }
    int32_t WeekDay() const { return weekDay_; }
    bool RunInMonth(int32_t month) const {
        return month >= 1 && month <= 12 && runInMonths_[month - 1];
    }
    TVODJobDefinition& Definition() { return definition_; }
    const TVODJobDefinition& Definition() const { return definition_; }
    int64_t LastRun() const { return lastRun_; }
    int64_t StoredVersion() const { return storedVersion_; }
    bool Running() const { return running_; }
    bool StartFailed() const { return startFailed_; }
    int32_t LockSlot() const { return lockSlot_; }

private:
    bool enabled_ = true;
    int64_t version_ = 10000;
    mutable TVODUser* runAsUser_ = nullptr;
    std::string runAsUserName_;
    std::string category_;
    int32_t scheduleType_ = vodsched::Once;
    int32_t startDate_ = 0;
    int32_t endDate_ = 0;
    int32_t startTime_ = 0;
    int32_t endTime_ = 0;
    int32_t interval_ = 0;
    std::array<bool, 7> runOnDays_{};
    int32_t dayNumber_ = 0;
    int32_t weekOrdinal_ = 0;
    int32_t weekDay_ = 0;
    std::array<bool, 12> runInMonths_{};
    TVODJobDefinition definition_;
    int64_t lastRun_ = 0;
    int64_t storedVersion_ = 0;
    bool running_ = false;
    bool startFailed_ = false;
    int32_t lockSlot_ = 0;
};

class TVODJobs : public TVODConfigObjects {
public:
    using TVODConfigObjects::TVODConfigObjects;

    std::string GetTypeName() const override { return "job"; }
    std::unique_ptr<TVODConfigObject> CreateItem() override {
        return std::make_unique<TVODJob>(Root());
    }
    int32_t GetMaxCount() const override { return kVODMaxJobs; }
    std::string GetSystemTableName() const override { return "Jobs"; }
    void DefineSystemTable(TVODSystemTableDefinition& table) const override;
    TVODJob* GetItem(int32_t index) const {
        return static_cast<TVODJob*>(TVODConfigObjects::GetItem(index));
    }
};
