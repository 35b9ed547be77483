// TVODQuery: the dataset of one SQL statement with ":name" parameters.

#include <utility>

#include "engine/components/vodcomps.h"
#include "engine/foundation/vodparam.h"
#include "engine/foundation/vodsqltext.h"
#include "engine/foundation/vodstring.h"
#include "engine/foundation/vodtype.h"
#include "platform/rtl/properties.h"

VOD_IMPLEMENT_CLASS(TVODQuery)

namespace {

constexpr char kNoSQL[] = "No SQL statement specified";

// No progress or message handler of a component (a query, a session).
template <class Component>
bool HandlersQuiet(const Component& component) {
    return !component.OnProgress && !component.OnStatusMessage && !component.OnLogMessage;
}

// No progress or message handler of the database's session component.
bool SessionHandlersQuiet(TVODDatabase* database) {
    // Without a database or a session the answer is false, so PrepareAndExecute then asks for no
    // carried reads.
    const TVODSession* session = database != nullptr ? database->Session() : nullptr;
    return session != nullptr && HandlersQuiet(*session);
}

// Brackets a statement's preparation and execution in one call as the
// database manager's carried reads (none without a database); ends them at
// End or, after a failure, when the bracket goes.
class TCarriedReads {
public:
    explicit TCarriedReads(TVODDatabase* database)
        : manager_(database != nullptr ? database->DatabaseManager() : nullptr) {
        // A null manager makes the whole bracket idle, End and the destructor included.
        if (manager_ != nullptr)
            manager_->BeginCarriedReads();
    }
    ~TCarriedReads() {
        try {
            End();
        } catch (...) {
            // Only reached while another error ends the call: that error is
            // the one reported.
        }
    }
    // A copy would end the same bracket a second time.
    TCarriedReads(const TCarriedReads&) = delete;
    TCarriedReads& operator=(const TCarriedReads&) = delete;

    void End() {
        // The pointer is cleared before the call, so the destructor after an explicit End does
        // nothing, and an EndCarriedReads that throws is not called again.
        if (TVODDatabaseManager* manager = std::exchange(manager_, nullptr))
            manager->EndCarriedReads();
    }

private:
    TVODDatabaseManager* manager_;
};

// Runs fn(param, value) for each parameter of the query that has an engine
// parameter value at the same position.
template <class Fn>
void ForEachBoundParam(TVODParamValues& values, TParams& params, Fn fn) {
    // The two lists can differ in length, since the application may edit the parameters; positions
    // beyond the shorter one are skipped.
    for (int32_t i = 0; i < values.Count() && i < params.Count(); ++i)
        if (TVODParamValue* value = values.GetParam(i))
            fn(*params.Items(i), *value);
}

}  // namespace

// ---- the master link ----------------------------------------------------------------

TDataSet* TVODQueryDataLink::DetailDataSet() const {
    return query_;
}

// The link serves an open query only: a closed one takes the master's values when it is next
// executed.
void TVODQueryDataLink::ActiveChanged() {
    if (query_->Active())
        query_->RefreshParams();
}

void TVODQueryDataLink::RecordChanged(TField* Field) {
    // A null Field stands for a change of the whole record. A change to a single master field does
    // not run the detail again.
    if (Field == nullptr && query_->Active())
        query_->RefreshParams();
}

void TVODQueryDataLink::CheckBrowseMode() {
    if (query_->Active())
        query_->CheckBrowseMode();
}

// ---- construction --------------------------------------------------------------------

TVODQuery::TVODQuery(TComponent* AOwner)
    : TVODDBDataSet(AOwner),
      sql_(std::make_unique<TStringList>()),
      params_(std::make_unique<TParams>()),
      dataLink_(std::make_unique<TVODQueryDataLink>(this)) {
    // Edits made directly on the list reach SQLChanged as well, not just those that come through
    // SetSQL.
    sql_->OnChange = [this](TObject*) { SQLChanged(); };
}

TVODQuery::~TVODQuery() {
    try {
        CancelAndClose();
    } catch (...) {
        // Freeing goes on; the engine takes back what it still holds.
    }
    // The list and the link outlive this body by a moment; neither may call back into a query that
    // is being taken apart.
    sql_->OnChange = nullptr;
    dataLink_->SetDataSource(nullptr);
}

// ---- SQL text and parameters --------------------------------------------------------------

void TVODQuery::SetSQL(const TStrings& Value) {
    // Texts that differ only in surrounding blanks count as equal, which leaves an open or
    // prepared query untouched.
    if (TrimBlanks(sql_->Text()) == TrimBlanks(Value.Text()))
        return;
    CancelAndClose();
    // Assigning replaces the lines in several steps. The update bracket holds the change event
    // back until the list is complete, so SQLChanged never scans half a statement; the failure
    // path has to close the bracket too.
    sql_->BeginUpdate();
    try {
        sql_->Assign(&Value);
    } catch (...) {
        sql_->EndUpdate();
        throw;
    }
    sql_->EndUpdate();
}

namespace {

// The text without its leading and trailing blanks, as a view into it.
std::string_view BlanksTrimmed(std::string_view text) {
    // Every character up to the space counts as blank, line breaks and tabs included. The unsigned
    // cast keeps bytes from 0x80 up from comparing as negative and being cut. For "\nab\n" first
    // stops at 1 and last at 3, which leaves "ab"; a text of blanks alone gives an empty view.
    size_t first = 0, last = text.size();
    while (first < last && static_cast<unsigned char>(text[first]) <= ' ')
        ++first;
    while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ')
        --last;
    return text.substr(first, last - first);
}

}  // namespace

// The list's text is built once here and serves the comparison, the
// parameter scan and the copy kept for the next comparison.
void TVODQuery::SQLChanged() {
    std::string text = sql_->Text();
    if (BlanksTrimmed(text) == BlanksTrimmed(lastSQL_))
        return;
    lastSQL_ = std::move(text);
    // While the component is loading, just the processed text is made: the parameter list is left
    // alone, and nothing is closed or announced.
    if (ComponentState().Contains(csLoading)) {
        ScanParams(false, lastSQL_);
        return;
    }
    CancelAndClose();
    // With parameter checking off outside the designer, the existing parameters stay as they are
    // and only the processed text follows the new SQL.
    ScanParams(paramCheck_ || ComponentState().Contains(csDesigning), lastSQL_);
    DataEvent(dePropertyChange, 0);
}

// The parameters are collected in a separate list, which takes over the values of old parameters
// with the same name and then replaces the old list. Going from ":a :b" to ":b :c" keeps the value
// of b, drops a and adds c without a value.
void TVODQuery::ScanParams(bool CreateParams, std::string_view Text) {
    TParams found;
    int32_t position = 1;
    TVODQueryTextOptions options;
    options.Terminator = ';';
    std::function<void(const std::string&)> onParam;
    if (CreateParams)
        onParam = [&](const std::string& Name) { AddParam(Name, kParamModeIn, found); };
    processedSQL_ = PrepareQueryText(Text, position, onParam, options);
    if (CreateParams) {
        found.AssignValues(*params_);
        params_->Assign(found);
    }
}

void TVODQuery::SetParams(const TParams& Value) {
    // Only values are taken over, matched by name; the set of parameters remains the one the SQL
    // text gave.
    params_->AssignValues(Value);
}

// ---- properties -------------------------------------------------------------------------------

void TVODQuery::SetRequestSensitive(bool Value) {
    if (Value == requestSensitive_)
        return;
    // Setting the same value is allowed on an open query, but a real change needs it closed. The
    // prepared statement goes with the old setting.
    CheckInactive();
    UnPrepare();
    requestSensitive_ = Value;
}

void TVODQuery::SetDataSource(TDataSource* Value) {
    // Each change of the master's record reopens the detail, so a query that depended on itself
    // through its links would keep setting itself off.
    if (Value != nullptr && IsLinkedTo(Value))
        DatabaseError("Circular data links are not allowed", this);
    dataLink_->SetDataSource(Value);
}

bool TVODQuery::GetCanModify() {
    // ExecuteInternal sets readOnly_ when the engine answers with a read-only cursor, even if an
    // editable result was requested.
    return TVODDBDataSet::GetCanModify() && !readOnly_;
}

void TVODQuery::GetDetailLinkFields(std::vector<TField*>& MasterFields,
                                    std::vector<TField*>& DetailFields) {
    MasterFields.clear();
    DetailFields.clear();
    TDataSource* source = DataSource();
    TDataSet* master = source != nullptr ? source->DataSet() : nullptr;
    if (master == nullptr)
        return;
    // The parameter names are the link: a parameter counts when the master has a field of that
    // name, and the others are passed over.
    for (int32_t i = 0; i < params_->Count(); ++i) {
        const std::string& name = params_->Items(i)->Name;
        TField* field = master->FindField(name);
        if (field == nullptr)
            continue;
        MasterFields.push_back(field);
        if (TField* detail = FindField(name))
            DetailFields.push_back(detail);
    }
}

// ---- preparing
// -----------------------------------------------------------------------------------

void TVODQuery::Prepare() {
    // Bit 1 holds the database for as long as the query stays explicitly prepared; UnPrepare gives
    // it back. That hold lets the statement survive a close of the dataset.
    SetDatabaseFlag(1, true);
    try {
        SetPrepared(true);
    } catch (...) {
        try {
            SetDatabaseFlag(1, false);
        } catch (...) {
        }
        try {
            // The inner handler has ended by now, so this rethrows the failure of SetPrepared, not
            // one from releasing the flag. An engine abort becomes a silent Abort, and anything
            // else is converted.
            throw;
        } catch (const EVODAbortException&) {
            Abort();
        } catch (const std::exception&) {
            VODRaiseConverted();
        }
    }
}

void TVODQuery::UnPrepare() {
    VODGuard(
        [&] {
            // The statement goes first, while the database is still held. SetDatabaseFlag may ask
            // for the same when the last flag goes, and then finds nothing left to do.
            SetPrepared(false);
            SetDatabaseFlag(1, false);
        },
        TVODAbortRule::Swallow);
}

void TVODQuery::SetPrepared(bool Value) {
    // Even a call that would change nothing raises an error on an open dataset, because this check
    // comes before the comparison.
    CheckInactive();
    if (Value == prepared_)
        return;
    if (Value) {
        if (processedSQL_.empty())
            DatabaseError(kNoSQL, this);
        DoBeforePrepare();
        PrepareEngineStatement();
        // Set only once the engine has accepted the statement: after a failure the query still
        // counts as unprepared and the after event does not run.
        prepared_ = true;
        DoAfterPrepare();
    } else {
        DoBeforeUnPrepare();
        statement_.reset();
        prepared_ = false;
        DoAfterUnPrepare();
    }
}

void TVODQuery::PrepareEngineStatement() {
    TVODDatabase* database = Database();
    if (database == nullptr || database->DatabaseManager() == nullptr)
        DatabaseError("Cannot perform this operation on a closed database", this);
    VODGuard(
        [&] {
            // statement_ owns the new statement, and the one held before is freed by the reset.
            statement_.reset(database->DatabaseManager()->PrepareStatement(processedSQL_));
            ForEachBoundParam(statement_->Params(), *params_,
                              [&](TParam& param, TVODParamValue& value) {
                                  // The engine decides the direction of each parameter, whereas a
                                  // data type the application has already chosen is kept; only
                                  // ftUnknown is filled in.
                                  param.ParamType = VODParamTypeOf(value.ParamMode);
                                  if (param.DataType == ftUnknown)
                                      ParamFromEngine(param, value);
                              });
        },
        TVODAbortRule::Silent);
}

void TVODQuery::ParamFromEngine(TParam& Param, const TVODValue& Value) {
    Param.DataType = VODFieldTypeOf(Value.DataType(), Value.SubType(), false);
    // For a decimal, Size carries the scale, so a scale of 2 gives Size 2; other types get 0.
    // ParamsToEngine reads Size back the same way.
    Param.Size = Value.DataType() == kDataTypeDecimal ? Value.Scale() : 0;
}

// ---- executing
// ------------------------------------------------------------------------------------

TVODCursor* TVODQuery::CreateHandle() {
    // ExecuteStatement has already run the statement by the time it attaches a cursor, so that
    // cursor is taken here instead of executing again.
    if (Attaching())
        return TakeAttachedCursor();
    return PrepareAndExecute();
}

TVODCursor* TVODQuery::PrepareAndExecute() {
    if (sql_->Count() == 0)
        DatabaseError(kNoSQL, this);
    TVODCursor* cursor = nullptr;
    VODGuard(
        [&] {
            // Prepared here and now, the statement's database checks answer
            // for its execution a moment later.
            const bool preparing = !prepared_;
            // With no handler of this dataset or its session that could run
            // during the preparation or between it and the execution, a
            // table's read lock taken for the one may serve the other; it is
            // given back before anything else runs.
            TCarriedReads carried(preparing && !BeforePrepare && !AfterPrepare &&
                                          DataSource() == nullptr && HandlersQuiet(*this) &&
                                          SessionHandlersQuiet(Database())
                                      ? Database()
                                      : nullptr);
            // Does nothing when the query is already prepared. Otherwise it also gives untyped
            // parameters their types, which is why the master's values are filled in after it.
            SetPrepared(true);
            if (DataSource() != nullptr)
                SetParamsFromMaster();
            statement_->PreparedInSameCall = preparing;
            cursor = ExecuteInternal();
            // Ended explicitly so that a failure to end is reported; the destructor would swallow
            // it.
            carried.End();
        },
        TVODAbortRule::Silent);
    return cursor;
}

void TVODQuery::SetParamsFromMaster() {
    TDataSet* master = DataSource()->DataSet();
    if (master == nullptr)
        return;
    master->FieldDefs()->Update();
    for (int32_t i = 0; i < params_->Count(); ++i) {
        TParam& param = *params_->Items(i);
        // A value the application bound itself takes precedence over the master's field of the
        // same name.
        if (param.Bound)
            continue;
        TField* field = master->FieldByName(param.Name);
        param.AssignFieldValue(field, field->Value());
        // The parameter is left unbound so that the next master record can supply a new value; a
        // bound one would be skipped by the check above.
        param.Bound = false;
    }
}

TVODCursor* TVODQuery::ExecuteInternal() {
    TVODStatementManager& statement = *statement_;
    statement.RequestSensitive = requestSensitive_;
    statement.Constrained = constrained_;
    statement.RequestPlan = false;
    statement.WantProgress = static_cast<bool>(OnProgress);
    statement.WantStatusMessages = static_cast<bool>(OnStatusMessage);
    statement.WantLogMessages = static_cast<bool>(OnLogMessage);

    // The session manager's events are borrowed for this execution; the
    // session's own handlers are put back afterwards.
    TVODSessionManager* session = nullptr;
    if (Database() != nullptr && Database()->Session() != nullptr)
        session = Database()->Session()->GetSessionManager();
    TVODSessionManager::TProgressEvent savedProgress;
    TVODSessionManager::TMessageEvent savedStatus;
    TVODSessionManager::TMessageEvent savedLog;
    if (session != nullptr) {
        savedProgress = session->OnProgress;
        savedStatus = session->OnStatusMessage;
        savedLog = session->OnLogMessage;
        // All three events are cleared first, so a kind of message this query has no handler for
        // does not reach the session's handler during the execution.
        session->OnProgress = nullptr;
        session->OnStatusMessage = nullptr;
        session->OnLogMessage = nullptr;
        if (OnProgress)
            session->OnProgress = [this](int32_t percent, bool& go) { DoProgress(percent, go); };
        if (OnStatusMessage)
            session->OnStatusMessage = [this](const std::string& text) { DoStatusMessage(text); };
        if (OnLogMessage)
            session->OnLogMessage = [this](const std::string& text) { DoLogMessage(text); };
    }
    // Both ways out must run this: the borrowed handlers capture this query, and left in the
    // session they could be called after it is gone.
    auto restore = [&] {
        if (session != nullptr) {
            session->OnProgress = savedProgress;
            session->OnStatusMessage = savedStatus;
            session->OnLogMessage = savedLog;
        }
    };
    TVODCursor* cursor = nullptr;
    try {
        // Input values must be in the engine's list before Execute, and output values can be read
        // only after it.
        ParamsToEngine();
        cursor = statement.Execute();
        ParamsFromEngine();
        if (cursor != nullptr && cursor->ReadOnly)
            readOnly_ = true;
        plan_.clear();
        std::string plan;
        statement.GetPlan(plan);
        size_t start = 0;
        // Cuts the plan into lines and drops a carriage return at the end of each. For "a\r\nb"
        // the first pass finds the break at 2, stores "a" and goes on at 3; the second runs to the
        // end and stores "b". Empty lines inside the plan are kept, but a final line break adds
        // none.
        while (start < plan.size()) {
            size_t end = plan.find('\n', start);
            if (end == std::string::npos)
                end = plan.size();
            std::string line = plan.substr(start, end - start);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            plan_.push_back(line);
            start = end + 1;
        }
        rowsAffected_ = statement.GetRowsAffected();
        // Dividing by 1000.0 rather than 1000 keeps the fraction: 1500 becomes 1.5.
        executionTime_ = statement.GetExecutionTime() / 1000.0;
        executionResult_ = statement.GetExecutionResult();
    } catch (...) {
        // When a step after Execute fails, the cursor has not yet been handed to anyone, so it
        // must be freed here.
        FreeCursor(cursor);
        restore();
        throw;
    }
    restore();
    return cursor;
}

void TVODQuery::ParamsToEngine() {
    TVODParamValues& values = statement_->Params();
    // Values of an earlier execution are wiped first, so a position that gets no input below is
    // NULL instead of carrying an old value.
    for (int32_t i = 0; i < values.Count(); ++i)
        if (TVODValue* value = values.GetValue(i))
            value->SetNull(true);
    ForEachBoundParam(values, *params_, [](TParam& param, TVODParamValue& value) {
        value.Name = param.Name;
        // Only a value whose type the engine left open takes the parameter's type, with Size read
        // as the scale of a decimal and as the length of anything else.
        if (value.DataType() == kDataTypeUnknown) {
            int32_t dataType = kDataTypeUnknown;
            int32_t subType = 0;
            VODEngineTypeOf(param.DataType, dataType, subType);
            value.SetDataType(dataType);
            value.SetSubType(subType);
            if (dataType == kDataTypeDecimal)
                value.SetScale(param.Size);
            else
                value.SetLength(param.Size);
        }
        if (param.ParamType == ptInput || param.ParamType == ptInputOutput)
            value.SetAsVariant(param.Value());
    });
}

void TVODQuery::ParamsFromEngine() {
    TVODParamValues& values = statement_->Params();
    for (int32_t i = 0; i < values.Count() && i < params_->Count(); ++i) {
        TParam& param = *params_->Items(i);
        // Pure inputs are left out, so the application's own values are not overwritten by the
        // engine's copy.
        if (param.ParamType != ptOutput && param.ParamType != ptInputOutput &&
            param.ParamType != ptResult)
            continue;
        if (TVODValue* value = values.GetValue(i))
            param.SetValue(value->GetAsVariant());
    }
}

void TVODQuery::ExecuteStatement() {
    CheckInactive();
    // Bit 0 holds the database through the execution. It is released here only on failure; after
    // success it stays set when this method returns.
    SetDatabaseFlag(0, true);
    try {
        AttachCursor(PrepareAndExecute());
    } catch (...) {
        try {
            SetDatabaseFlag(0, false);
        } catch (...) {
        }
        throw;
    }
}

void TVODQuery::RefreshParams() {
    DisableControls();
    try {
        TDataSource* source = DataSource();
        TDataSet* master = source != nullptr ? source->DataSet() : nullptr;
        // With the master closed, or in dsSetKey where its buffer holds search values instead of a
        // record, the detail keeps its present rows.
        if (master != nullptr && master->Active() && master->State() != dsSetKey) {
            Close();
            Open();
        }
    } catch (...) {
        // The disabling of controls is counted, so each way out has to match it once.
        EnableControls();
        throw;
    }
    EnableControls();
}

bool TVODQuery::SetDatabaseFlag(int32_t Bit, bool On) {
    const auto mask = static_cast<uint8_t>(1u << Bit);
    // Clearing the last flag drops the statement before the base class lets the database go. With
    // flags 3, clearing bit 1 (mask 2) leaves 1 and the statement stays; with flags 2 nothing is
    // left and it is unprepared. The 8-bit mask allows bits 0 to 7.
    if (!On && (DatabaseFlags() & mask) != 0 && (DatabaseFlags() & ~mask) == 0)
        SetPrepared(false);
    return TVODDBDataSet::SetDatabaseFlag(Bit, On);
}

void TVODQuery::CancelAndClose() {
    // Closing comes first because unpreparing raises an error on an open dataset.
    TVODDBDataSet::CancelAndClose();
    UnPrepare();
}

// ---- events
// -----------------------------------------------------------------------------------------

void TVODQuery::DoProgress(int32_t PercentDone, bool& Continue) {
    // Without a handler Continue keeps the value the caller gave it.
    if (OnProgress)
        OnProgress(this, PercentDone, Continue);
}

void TVODQuery::DoStatusMessage(const std::string& Message) {
    if (OnStatusMessage)
        OnStatusMessage(this, Message);
}

void TVODQuery::DoLogMessage(const std::string& Message) {
    if (OnLogMessage)
        OnLogMessage(this, Message);
}

// ---- statements of sessions and databases
// ----------------------------------------------------------------

int32_t VODExecuteThrough(const std::string& SQL, TParams* Params, TVODQuery* Query,
                          const std::string& SessionName, const std::string& DatabaseName,
                          const TVODProgressEvent& OnProgress,
                          const TVODStatusMessageEvent& OnStatusMessage,
                          const TVODLogMessageEvent& OnLogMessage) {
    std::unique_ptr<TVODQuery> temporary;
    if (Query == nullptr) {
        // The temporary query lives for this call only and takes the handlers passed in. A query
        // supplied by the caller keeps its own, and stays attached to the result afterwards.
        temporary = std::make_unique<TVODQuery>(nullptr);
        Query = temporary.get();
        Query->OnProgress = OnProgress;
        Query->OnStatusMessage = OnStatusMessage;
        Query->OnLogMessage = OnLogMessage;
    }
    Query->Close();
    Query->SetSessionName(SessionName);
    Query->SetDatabaseName(DatabaseName);
    Query->SQL().SetText(SQL);
    Query->SetRequestSensitive(true);
    // Assigned after the text, because a changed text rebuilds the parameter list and would
    // discard parameters set earlier.
    if (Params != nullptr)
        Query->Params().Assign(*Params);
    Query->ExecuteStatement();
    const int32_t rows = Query->RowsAffected();
    // Copies the whole list back, which is how output and result values reach the caller.
    if (Params != nullptr)
        Params->Assign(Query->Params());
    return rows;
}
