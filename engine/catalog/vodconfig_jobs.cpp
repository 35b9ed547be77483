/*
 * Implements scheduled jobs of the catalog: their properties, stream form, CREATE and DROP
 * statements, and the check whether a job should run at a given moment. Setters store a value and
 * mark the job modified only when it differs, and marking it modified also records the version the
 * job was last changed under. The body lives in a separate definition object that pairs the source
 * text with its compiled form and drops the latter when the text changes. The run-as user is
 * stored by name and looked up on demand, with the pointer cached until a reference reset. The due
 * check only reads the schedule and the last run, so a job stays due until its caller records the
 * run.
 */
#include "engine/catalog/vodconfig_jobs.h"

#include <algorithm>

#include "engine/catalog/vodconfig_root.h"
#include "engine/catalog/vodconfig_selection.h"
#include "engine/catalog/vodconfig_sqltext.h"
#include "engine/catalog/vodconfig_systable.h"
#include "engine/catalog/vodconfig_users.h"
#include "engine/foundation/vodcollate.h"
#include "engine/foundation/voddatetime.h"
#include "engine/foundation/voderror.h"
#include "engine/foundation/vodstream.h"
#include "engine/foundation/vodstring.h"
#include "engine/foundation/vodtextconv.h"
#include "engine/storage/vodlockmgr.h"

namespace {

// Indexed by weekday number minus one, so weekday 1 is Mon and 7 is Sun. GetCreateSQL writes the
// same names in upper case, so a change here changes the SQL text too.
const char* const kDayNames[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
const char* const kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Indexed by weekOrdinal_ minus one; ordinal 5 is the last such weekday of the month, and 0 means
// that the schedule uses dayNumber_ instead.
const char* const kOrdinalNames[] = {"First", "Second", "Third", "Fourth", "Last"};
// Indexed directly by schedule type, so the order must follow the vodsched constants and
// EveryXMinutes must stay the highest of them: ScheduleTypeName uses it as the upper bound.
const char* const kScheduleNames[] = {"Once",    "Daily",         "Weekly",
                                      "Monthly", "Every X Days",  "Every X Weeks",
                                      "Hourly",  "Every X Hours", "Every X Minutes"};

constexpr char kInvalidMonthDayMsg[] = "Day number for month must be between %s and %s";
constexpr char kNoCompilerMsg[] = "The SQL language is not available to compile the job";
// Below this version the daily and hourly schedules run on every weekday.
constexpr int64_t kVODJobWeekdaysVersion = 21200;
constexpr int64_t kMsPerDay = 86400000;
constexpr int32_t kMsPerHour = 3600000;
constexpr int32_t kMsPerMinute = 60000;

// Times of day are milliseconds since midnight: 34200000 (09:30) gives hour 9 here and, in
// MinuteOf, 570 whole minutes, of which 570 % 60 = 30 remain.
int32_t HourOf(int32_t time) {
    return time / kMsPerHour;
}

int32_t MinuteOf(int32_t time) {
    return (time / kMsPerMinute) % 60;
}

std::string QuotedName(const std::string& name) {
    return QuoteText(name, '"');
}

// Writes one boolean per element and no count, so the array size is part of the stream format: 7
// for weekdays, 12 for months. ReadFlags must be given an array of the same size, or the fields
// after it are read from the wrong position.
template <size_t N>
void WriteFlags(TVODMemoryStream& stream, const std::array<bool, N>& flags) {
    for (bool flag : flags)
        stream.WriteBoolean(flag);
}

template <size_t N>
void ReadFlags(TVODMemoryStream& stream, std::array<bool, N>& flags) {
    for (bool& flag : flags)
        flag = stream.ReadBoolean();
}

}  // namespace

// A type outside the table gives an empty text instead of reading past the array; stored types are
// not range-checked when they are set or loaded.
std::string ScheduleTypeName(int32_t type) {
    return type >= 0 && type <= vodsched::EveryXMinutes ? kScheduleNames[type] : "";
}

// ---- the body -----------------------------------------------------------

void TVODJobDefinition::SetText(const std::string& text) {
    // The same text keeps the compiled form, which saves a new compile; different text, even in
    // letter case alone, discards it so that a stale body cannot run.
    if (text == text_)
        return;
    text_ = text;
    compiled_.reset();
}

int64_t TVODJobDefinition::GetMemorySize() const {
    return static_cast<int64_t>(sizeof(TVODJobDefinition)) + TextMemorySize(text_) +
           (compiled_ ? compiled_->GetMemorySize() : 0);
}

// ---- jobs ---------------------------------------------------------------

TVODJob::TVODJob(TVODConfigRoot* root) : TVODLockableConfigObject(root) {
    // A new job counts as stored under the current version until Assign or LoadFromStream brings
    // in another value.
    storedVersion_ = GetVersion();
}

// Stamps the version on each change, even when the job was modified already. Clearing the flag
// leaves the stamp alone, so it still tells under which version the last change was made.
void TVODJob::SetModified(bool value) {
    TVODLockableConfigObject::SetModified(value);
    if (value)
        storedVersion_ = GetVersion();
}

void TVODJob::ResetReferences() {
    TVODLockableConfigObject::ResetReferences();
    // Only the cached pointer goes; the name stays, and GetRunAsUser finds the user again from it.
    runAsUser_ = nullptr;
    startFailed_ = false;
}

void TVODJob::RegisterIfReferencing(TVODConfigObject& object) {
    // The link to the user is its name, compared without regard to case. The type test comes first
    // because another kind of object may carry the same name.
    if (dynamic_cast<const TVODUser*>(&object) && TextEqualCI(runAsUserName_, object.Name()))
        object.GetDependents().Add(this);
}

// Must be called while the object still has its old name, since that is what the stored name is
// compared with. The cached pointer can stay: it is the same user under a new name.
void TVODJob::UpdateReferenceName(TVODConfigObject& object, const std::string& newName) {
    if (dynamic_cast<const TVODUser*>(&object) && TextEqualCI(runAsUserName_, object.Name())) {
        runAsUserName_ = newName;
        SetModified(true);
    }
}

void TVODJob::RemoveReference(TVODConfigObject& object) {
    if (dynamic_cast<const TVODUser*>(&object) && TextEqualCI(runAsUserName_, object.Name())) {
        // Name and pointer must go together: a pointer left behind would still lead to the removed
        // user, and a name left behind would pick up a later user of that name.
        runAsUserName_.clear();
        runAsUser_ = nullptr;
        SetModified(true);
    }
}

int64_t TVODJob::GetMemorySize() const {
    return TVODLockableConfigObject::GetMemorySize() +
           static_cast<int64_t>(sizeof(TVODJob) - sizeof(TVODLockableConfigObject)) +
           TextMemorySize(runAsUserName_) + TextMemorySize(category_) + definition_.GetMemorySize();
}

// Copies the schedule, body text and last run, but not the lock slot, which stays that of this
// job. A source that is not a job gets only the base part copied.
void TVODJob::Assign(const TVODConfigObject& source, bool copyCompiled) {
    TVODLockableConfigObject::Assign(source, copyCompiled);
    const auto* other = dynamic_cast<const TVODJob*>(&source);
    if (!other)
        return;
    version_ = other->version_;
    runAsUserName_ = other->runAsUserName_;
    // The source may belong to another configuration, so its user pointer is not taken over; the
    // name is resolved again in this job's own configuration.
    runAsUser_ = nullptr;
    category_ = other->category_;
    scheduleType_ = other->scheduleType_;
    startDate_ = other->startDate_;
    endDate_ = other->endDate_;
    startTime_ = other->startTime_;
    endTime_ = other->endTime_;
    interval_ = other->interval_;
    runOnDays_ = other->runOnDays_;
    dayNumber_ = other->dayNumber_;
    weekOrdinal_ = other->weekOrdinal_;
    weekDay_ = other->weekDay_;
    runInMonths_ = other->runInMonths_;
    // The compiled form belongs to the other job; this one compiles anew.
    definition_.SetText(other->definition_.Text());
    lastRun_ = other->lastRun_;
    storedVersion_ = other->storedVersion_;
}

// The order of the fields is the format and must match LoadFromStream step by step. The brief flag
// reaches only the base class: a job's own fields are written in full either way.
void TVODJob::SaveToStream(TVODMemoryStream& stream, bool brief) const {
    TVODLockableConfigObject::SaveToStream(stream, brief);
    stream.WriteCurrency(version_);
    stream.WriteString(runAsUserName_);
    stream.WriteString(category_);
    stream.WriteInteger(scheduleType_);
    stream.WriteInteger(startDate_);
    stream.WriteInteger(endDate_);
    stream.WriteInteger(startTime_);
    stream.WriteInteger(endTime_);
    stream.WriteInteger(interval_);
    WriteFlags(stream, runOnDays_);
    stream.WriteInteger(dayNumber_);
    stream.WriteInteger(weekOrdinal_);
    stream.WriteInteger(weekDay_);
    WriteFlags(stream, runInMonths_);
    stream.WriteString(definition_.Text());
    stream.WriteInt64(lastRun_);
    stream.WriteCurrency(storedVersion_);
    stream.WriteInteger(lockSlot_);
}

void TVODJob::LoadFromStream(TVODMemoryStream& stream) {
    TVODLockableConfigObject::LoadFromStream(stream);
    // Older streams lack both the job's version and the stored version. The two reads depend on
    // the same test and must stay in step, or every field after a skipped one shifts.
    bool versioned = GetVersion() >= kVODJobVersionVersion;
    if (versioned)
        version_ = stream.ReadCurrency();
    stream.ReadString(runAsUserName_, false);
    stream.ReadString(category_, false);
    scheduleType_ = stream.ReadInteger();
    startDate_ = stream.ReadInteger();
    endDate_ = stream.ReadInteger();
    startTime_ = stream.ReadInteger();
    endTime_ = stream.ReadInteger();
    interval_ = stream.ReadInteger();
    ReadFlags(stream, runOnDays_);
    dayNumber_ = stream.ReadInteger();
    weekOrdinal_ = stream.ReadInteger();
    weekDay_ = stream.ReadInteger();
    ReadFlags(stream, runInMonths_);
    std::string body;
    stream.ReadString(body, false);
    // Going through SetText drops a compiled form left from an earlier body when the loaded one
    // differs.
    definition_.SetText(body);
    lastRun_ = stream.ReadInt64();
    if (versioned)
        storedVersion_ = stream.ReadCurrency();
    lockSlot_ = stream.ReadInteger();
    // The flag is not among the fields saved above, so a job starts enabled after each load,
    // whatever it was before.
    enabled_ = true;
}

void TVODJob::Validate() {
    TVODLockableConfigObject::Validate();
    // Such configurations have no day list for these four schedules. Setting all seven flags keeps
    // the weekday test in IsDueAt from holding the job back.
    if (GetVersion() < kVODJobWeekdaysVersion &&
        (scheduleType_ == vodsched::Daily || scheduleType_ == vodsched::Hourly ||
         scheduleType_ == vodsched::EveryXHours || scheduleType_ == vodsched::EveryXMinutes))
        runOnDays_.fill(true);
    // The day number matters only to a monthly schedule without a week ordinal, so an out-of-range
    // value is accepted for all other schedules. 29 to 31 are valid even for shorter months, where
    // IsDueAt moves the run to the last day.
    if (scheduleType_ == vodsched::Monthly && weekOrdinal_ == 0 &&
        (dayNumber_ < 1 || dayNumber_ > 31))
        RaiseInvalidMonthDay();
}

// Needs a configuration with a routine compiler attached and raises an error otherwise. The result
// stays with the definition until its text changes.
void TVODJob::Compile() {
    TVODConfig* config = ConfigOf(*this);
    if (!config || !config->RoutineCompiler)
        RaiseMetadataError(kNoCompilerMsg);
    definition_.SetCompiled(config->RoutineCompiler->CompileJobBody(*this));
}

int64_t TVODJob::GetLockOffset(int32_t kind) const {
    return SlotLockOffset(lockSlot_, kind, kVODJobLockBase);
}

int64_t TVODJob::GetLockLength(int32_t kind) const {
    return SlotLockLength(lockSlot_, kind);
}

void TVODJob::RaiseInvalidMonthDay() const {
    RaiseMetadataError(ComposeMessage(kInvalidMonthDayMsg, {"1", "31"}));
}

std::string TVODJob::GetCreateSQL(bool, bool) const {
    // Dates and times are SQL literals, so that the text runs again as it is.
    std::string sql = "CREATE JOB " + QuotedName(Name()) + "\r\nRUN AS " +
                      QuotedName(runAsUserName_) + "\r\nFROM DATE " +
                      QuoteText(DateToText(startDate_), '\'') + " TO DATE " +
                      QuoteText(DateToText(endDate_), '\'') + "\r\n";
    std::string interval = IntToText(interval_);
    // Where the day list may be left out, it is written unless every day is
    // set (which is what no list means) or none is (which no list can say).
    const bool everyDay =
        std::all_of(runOnDays_.begin(), runOnDays_.end(), [](bool on) { return on; });
    const bool noDay =
        std::none_of(runOnDays_.begin(), runOnDays_.end(), [](bool on) { return on; });
    // Monday and Wednesday give " ON MON, WED". Weekly schedules use this form even when all seven
    // days are set; daily, hourly and the hour and minute intervals use the optional one.
    const std::string days = " ON " + TextToUpper(GetDaysText());
    const std::string optionalDays = everyDay || noDay ? std::string() : days;
    switch (scheduleType_) {
        case vodsched::Once:
            sql += "ONCE";
            break;
        case vodsched::Daily:
            sql += "DAILY" + optionalDays;
            break;
        case vodsched::Weekly:
            sql += "WEEKLY" + days;
            break;
        case vodsched::Monthly:
            sql += "MONTHLY";
            // Ordinal 1 with weekday 1 gives "MONTHLY ON FIRST MON OF JAN, JUL"; ordinal 0 with
            // day number 15 gives "MONTHLY ON DAY 15 OF JAN, JUL".
            if (weekOrdinal_ != 0)
                sql += " ON " + TextToUpper(GetWeekOrdinalText());
            else
                sql += " ON DAY " + IntToText(dayNumber_);
            sql += " OF " + TextToUpper(GetMonthsText());
            break;
        case vodsched::EveryXDays:
            sql += "EVERY " + interval + " DAYS";
            break;
        case vodsched::EveryXWeeks:
            sql += "EVERY " + interval + " WEEKS" + days;
            break;
        case vodsched::Hourly:
            sql += "HOURLY" + optionalDays;
            break;
        case vodsched::EveryXHours:
            sql += "EVERY " + interval + " HOURS" + optionalDays;
            break;
        case vodsched::EveryXMinutes:
            sql += "EVERY " + interval + " MINUTES" + optionalDays;
            break;
        // An unknown type adds no schedule clause and raises no error.
        default:
            break;
    }
    sql += "\r\nBETWEEN TIME " + QuoteText(TimeToText(startTime_, true), '\'') + " AND TIME " +
           QuoteText(TimeToText(endTime_, true), '\'');
    if (!category_.empty())
        sql += "\r\nCATEGORY " + QuoteText(category_, '\'');
    const std::string& text = definition_.Text();
    // The statement has its own header, so whatever stands before the first BEGIN in the stored
    // text is left out. The search is case-sensitive; without a match the whole text is written.
    size_t begin = text.find("BEGIN");
    sql += "\r\n" + TrimTrailingBlanks(begin == std::string::npos ? text : text.substr(begin));
    sql += ConfigDescriptionLine(Description());
    sql += "\r\nVERSION " + DecimalToText(2, version_);
    // Attributes made up only of trailing blanks count as none, and the clause is left out.
    std::string attributes = TrimTrailingBlanks(Attributes());
    if (!attributes.empty())
        sql += "\r\nATTRIBUTES " + QuoteText(attributes, '\'');
    return sql;
}

std::string TVODJob::GetDropSQL(bool, bool) const {
    return "DROP JOB " + QuotedName(Name());
}

// ---- setters ------------------------------------------------------------

namespace {

// Tells whether the field really changed, so that a setter given the current value does not mark
// the job modified or renew its version stamp.
template <class T>
bool Change(T& field, const T& value) {
    if (field == value)
        return false;
    field = value;
    return true;
}

}  // namespace

void TVODJob::SetVersion(int64_t version) {
    if (Change(version_, version))
        SetModified(true);
}

void TVODJob::SetCategory(const std::string& category) {
    // The comparison ignores case, so going from "Reports" to "REPORTS" changes nothing and the
    // old spelling stays.
    if (TextEqualCI(category_, category))
        return;
    category_ = category;
    SetModified(true);
}

// Takes any number. One outside the known types has an empty type name, no schedule clause in the
// SQL text, and is never due.
void TVODJob::SetScheduleType(int32_t type) {
    if (Change(scheduleType_, type))
        SetModified(true);
}

void TVODJob::SetStartDate(int32_t date) {
    if (Change(startDate_, date))
        SetModified(true);
}

void TVODJob::SetEndDate(int32_t date) {
    if (Change(endDate_, date))
        SetModified(true);
}

void TVODJob::SetStartTime(int32_t time) {
    if (Change(startTime_, time))
        SetModified(true);
}

void TVODJob::SetEndTime(int32_t time) {
    if (Change(endTime_, time))
        SetModified(true);
}

void TVODJob::SetInterval(int32_t interval) {
    if (Change(interval_, interval))
        SetModified(true);
}

void TVODJob::SetRunOnWeekday(int32_t day, bool value) {
    // Days count from 1 (Mon) to 7 (Sun); any other number is ignored without an error, which also
    // keeps the array access in bounds.
    if (day >= 1 && day <= 7 && Change(runOnDays_[day - 1], value))
        SetModified(true);
}

// Not checked here, because whether the number is valid depends on the schedule type and week
// ordinal, which may be set later; Validate tests them together.
void TVODJob::SetDayNumber(int32_t day) {
    if (Change(dayNumber_, day))
        SetModified(true);
}

void TVODJob::SetWeekOrdinal(int32_t ordinal) {
    if (Change(weekOrdinal_, ordinal))
        SetModified(true);
}

void TVODJob::SetWeekDay(int32_t day) {
    if (Change(weekDay_, day))
        SetModified(true);
}

void TVODJob::SetRunInMonth(int32_t month, bool value) {
    if (month >= 1 && month <= 12 && Change(runInMonths_[month - 1], value))
        SetModified(true);
}

// This is what ends a due state: IsDueAt measures from this value. Setting it back to 0 makes a
// one-time job eligible again.
void TVODJob::SetLastRun(int64_t timestamp) {
    if (Change(lastRun_, timestamp))
        SetModified(true);
}

void TVODJob::SetLockSlot(int32_t slot) {
    if (Change(lockSlot_, slot))
        SetModified(true);
}

void TVODJob::SetDefinitionText(const std::string& text) {
    if (text == definition_.Text())
        return;
    definition_.SetText(text);
    SetModified(true);
}

void TVODJob::SetRunAsUser(TVODUser* user) {
    // Null clears only the cached pointer. The stored name remains, so the next GetRunAsUser looks
    // that user up again; RemoveReference is what clears the name.
    runAsUser_ = user;
    if (user && !TextEqualCI(runAsUserName_, user->Name())) {
        runAsUserName_ = user->Name();
        SetModified(true);
    }
}

TVODUser* TVODJob::GetRunAsUser() const {
    if (!runAsUser_) {
        if (TVODConfig* config = ConfigOf(*this)) {
            runAsUser_ = static_cast<TVODUser*>(config->Users().FindByName(runAsUserName_, false));
            // When no user has the stored name, the system user stands in and is cached like a
            // found one, while the name is left unchanged. Without a configuration the result is
            // null.
            if (!runAsUser_)
                runAsUser_ = config->SystemUser();
        }
    }
    return runAsUser_;
}

// ---- schedule texts and the due check -----------------------------------

std::string TVODJob::GetDaysText() const {
    std::string text;
    for (int32_t i = 0; i < 7; ++i) {
        if (!runOnDays_[i])
            continue;
        if (!text.empty())
            text += ", ";
        text += kDayNames[i];
    }
    return text;
}

// Lists the set months in calendar order, or gives an empty text when none is set. All twelve take
// 12 x 3 + 11 x 2 = 58 characters.
std::string TVODJob::GetMonthsText() const {
    std::string text;
    for (int32_t i = 0; i < 12; ++i) {
        if (!runInMonths_[i])
            continue;
        if (!text.empty())
            text += ", ";
        text += kMonthNames[i];
    }
    return text;
}

std::string TVODJob::GetWeekOrdinalText() const {
    // An ordinal or weekday out of range leaves its part empty, but the blank between them is
    // still written.
    std::string ordinal =
        weekOrdinal_ >= 1 && weekOrdinal_ <= 5 ? kOrdinalNames[weekOrdinal_ - 1] : "";
    std::string day = weekDay_ >= 1 && weekDay_ <= 7 ? kDayNames[weekDay_ - 1] : "";
    return ordinal + " " + day;
}

bool TVODJob::IsDue() const {
    return IsDueAt(GetCurrentTimestampValue(false));
}

// Takes the moment as a parameter and changes nothing, so the same job and moment give the same
// answer. Weekday flags count only for the schedules that test onDay; one-time, monthly and
// every-X-days jobs ignore them.
bool TVODJob::IsDueAt(int64_t now) const {
    int32_t today = TimestampToDate(now);
    int32_t time = TimestampToTime(now);
    int32_t lastDate = TimestampToDate(lastRun_);
    int32_t lastTime = TimestampToTime(lastRun_);
    bool inDates = startDate_ <= today && today <= endDate_;
    // Both ends are included. A start time later than the end time matches no moment, so a window
    // cannot run across midnight.
    bool inTimes = startTime_ <= time && time <= endTime_;
    bool inWindow = inDates && inTimes;
    bool onDay = RunOnDay(DayOfWeekNumber(today));
    // Day, hour and minute differences in 64 bits: stored values are not
    // trusted to stay in range.
    int64_t days = static_cast<int64_t>(today) - lastDate;
    switch (scheduleType_) {
        case vodsched::Once:
            return lastRun_ == 0 && inWindow;
        case vodsched::Daily:
        case vodsched::Weekly:
            // Compares dates, not elapsed hours: a run at 23:00 yesterday does not hold back one
            // at 00:10 today, but a second run on the same date is ruled out.
            return onDay && inWindow && lastDate < today;
        case vodsched::Monthly: {
            if (!inDates)
                return false;
            TVODDateParts parts;
            DecodeDateValue(today, parts);
            if (!RunInMonth(parts.Month))
                return false;
            // A day number beyond the end of the month falls on its last day: with 31, April 30
            // matches because 30 < 31 and it is the last day. April 29 fails the second test.
            bool dayMatches =
                weekOrdinal_ != 0
                    ? FindWeekdayOccurrenceInMonth(today, weekOrdinal_, weekDay_)
                    : parts.Day == dayNumber_ ||
                          (parts.Day < dayNumber_ && today == LastDayOfMonthValue(today));
            return dayMatches && inTimes && lastDate < today;
        }
        case vodsched::EveryXDays:
            // Counts calendar days: with interval 3, a run on the 10th makes the job due from the
            // 13th on, at any time inside the window.
            return inWindow && days >= interval_;
        case vodsched::EveryXWeeks:
            // The interval runs from the last run, not from a calendar week. With interval 2 a job
            // that ran on a Monday is next due 14 days later at the earliest, so other listed days
            // in between are passed over.
            return onDay && inWindow && days >= 7 * static_cast<int64_t>(interval_);
        case vodsched::Hourly:
            // The minute of the start time sets the earliest minute in every hour: with a start of
            // 08:15 the job is not due at 09:05 but is at 09:15.
            if (!onDay || !inWindow || MinuteOf(time) < MinuteOf(startTime_))
                return false;
            // On the same date the hour number must have moved on; a full 60 minutes need not have
            // passed. After a run at 09:50, 10:15 is due if the start minute allows it.
            return (today == lastDate && HourOf(time) >= HourOf(lastTime) + 1) || lastDate < today;
        case vodsched::EveryXHours: {
            if (!onDay || !inWindow || MinuteOf(time) < MinuteOf(startTime_))
                return false;
            // Counted in hours from midnight of the last run's date, so it may pass 24. A run at
            // 22 with interval 5 gives 27, reached the next day at hour 3, as 24 x 1 + 3 = 27.
            int64_t due = static_cast<int64_t>(HourOf(lastTime)) + interval_;
            if (today == lastDate)
                return HourOf(time) >= due;
            return lastDate < today && 24 * days + HourOf(time) >= due;
        }
        case vodsched::EveryXMinutes: {
            if (!onDay || !inWindow)
                return false;
            // Whole minutes since midnight; seconds are dropped, so a run at 10:00:59 with
            // interval 1 is due again at 10:01:00.
            int64_t last = 60 * static_cast<int64_t>(HourOf(lastTime)) + MinuteOf(lastTime);
            int64_t current = 60 * static_cast<int64_t>(HourOf(time)) + MinuteOf(time);
            if (today == lastDate) {
                if (HourOf(time) == HourOf(lastTime))
                    return MinuteOf(time) >= static_cast<int64_t>(MinuteOf(lastTime)) + interval_;
                if (HourOf(time) > HourOf(lastTime))
                    return current >= last + interval_;
                // The hour lies before that of the last run on the same date, as after the clock
                // was set back; the job waits until the time catches up.
                return false;
            }
            // Each day passed adds 1440 minutes. A run at 23:50 (1430) with interval 30 is due at
            // 1460, which the next day reaches at 00:20: 1440 + 20 = 1460.
            return lastDate < today && 1440 * days + current >= last + interval_;
        }
        default:
            return false;
    }
}

void TVODJobs::DefineSystemTable(TVODSystemTableDefinition& table) const {
    using Kind = TVODSystemColumn::Kind;
    // Gives only the shape of the table, not its rows. The 15 for Type just fits the longest
    // schedule name, "Every X Minutes", so a longer name in kScheduleNames needs a larger number
    // here.
    DefineSystemColumns(
        table,
        {{"Name", Kind::Name, 40, true, true},        {"Description", Kind::Clob, 0, false, false},
         {"Attributes", Kind::Clob, 0, false, false}, {"Version", Kind::Decimal, 2, false, false},
         {"Category", Kind::Name, 15, true, false},   {"UserName", Kind::Name, 40, true, false},
         {"StartDate", Kind::Date, 0, false, false},  {"EndDate", Kind::Date, 0, false, false},
         {"Type", Kind::Name, 15, true, false},       {"Interval", Kind::Integer, 0, false, false},
         {"Days", Kind::Name, 60, true, false},       {"DayNumber", Kind::Integer, 0, false, false},
         {"DayOfMonth", Kind::Name, 15, true, false}, {"Months", Kind::Name, 60, true, false},
         {"StartTime", Kind::Time, 0, false, false},  {"EndTime", Kind::Time, 0, false, false},
         {"Definition", Kind::Clob, 0, false, false}, {"LastRun", Kind::Timestamp, 0, false, false},
         {"Enabled", Kind::Boolean, 0, false, false}, {"CreateSQL", Kind::Clob, 0, true, false},
         {"DropSQL", Kind::Clob, 0, true, false}});
}
