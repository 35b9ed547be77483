/*
 * Checks a dataset's behaviour from opening to closing: moving, editing, posting, deleting,
 * bookmarks, filters, notifications, and calculated and lookup fields. The dataset keeps its rows
 * in memory and logs its internal operations, while a link attached through a data source records
 * the notifications that reach it. Many tests note the length of the log, run one operation and
 * examine only the entries added since. How many records are fetched depends on the link's buffer
 * count, so tests that rely on it set it before opening.
 */
#include "platform/db/dataset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/db/datasource.h"
#include "platform/db/dberrors.h"
#include "platform/db/fields.h"
#include "platform/db/variantglue.h"
#include "tests/support/vectordataset.h"

namespace {

// A control's link that records what it was told.
class TRecordingLink : public TDataLink {
public:
    std::vector<std::string> Events;
    std::function<void()> OnChanged;
    int32_t Changes() const {
        return static_cast<int32_t>(std::count(Events.begin(), Events.end(), "changed"));
    }

protected:
    void ActiveChanged() override { Events.push_back(Active() ? "active" : "inactive"); }
    // The event is stored before the callback runs, so it stays recorded even when the callback
    // throws.
    void DataSetChanged() override {
        Events.push_back("changed");
        if (OnChanged) {
            OnChanged();
        }
    }
    void DataSetScrolled(int32_t Distance) override {
        Events.push_back("scrolled " + std::to_string(Distance));
    }
    void EditingChanged() override { Events.push_back(Editing() ? "editing" : "browsing"); }
    // A null field stands for a change of the whole record rather than of one field.
    void RecordChanged(TField* Field) override {
        Events.push_back(Field == nullptr ? "record" : "field " + Field->FieldName());
    }
};

class DataSetTest : public ::testing::Test {
protected:
    void SetUp() override {
        ds.Columns = {{"ID", ftInteger, 0}, {"Name", ftString, 10}, {"Notes", ftMemo, 0}};
        ds.AddRow({"1", "Ann", ""});
        ds.AddRow({"2", "Bob", "x"});
        ds.AddRow({"3", "Cid", ""});
        source.SetDataSet(&ds);
        link.SetDataSource(&source);
    }
    // The hook is shared by all tests, and the handlers installed here refer to local variables of
    // one test, so it must be removed before the next test runs.
    void TearDown() override { SetApplicationExceptionHook(nullptr); }
    std::string Name() { return ds.FieldByName("Name")->AsString(); }
    // Log entries from the first one equal to `from`.
    std::vector<std::string> LogFrom(size_t start) {
        // start is a position, normally the log's size before the operation under test, and must
        // not exceed the current size. The result is a copy, so iterators into it stay valid while
        // the dataset goes on logging.
        return std::vector<std::string>(ds.Log.begin() + static_cast<long>(start), ds.Log.end());
    }

    // The dataset is declared first and so destroyed last, after the source and the link that
    // refer to it.
    TVectorDataSet ds;
    TDataSource source{nullptr};
    TRecordingLink link;
};

TEST_F(DataSetTest, OpenRunsEventsInOrderAndFillsTheWindow) {
    std::vector<std::string> order;
    ds.BeforeOpen = [&](TDataSet* d) { order.push_back("BeforeOpen"); };
    ds.AfterOpen = [&](TDataSet* d) {
        // The state is read inside the handler, which shows that the dataset is already browsing
        // when AfterOpen fires, not just after Open returns.
        order.push_back(d->State() == dsBrowse ? "AfterOpen browse" : "AfterOpen ?");
    };
    // Two buffers for three rows: opening fetches two records and leaves Cid outside the window,
    // so Eof is still false.
    link.SetBufferCount(2);
    ds.Open();
    EXPECT_EQ(order, (std::vector<std::string>{"BeforeOpen", "AfterOpen browse"}));
    // Default fields come from the definitions.
    ASSERT_EQ(ds.FieldCount(), 3);
    EXPECT_TRUE(ds.DefaultFields());
    EXPECT_NE(dynamic_cast<TMemoField*>(ds.FieldByName("Notes")), nullptr);
    // The window holds the first two records, the first active.
    EXPECT_EQ((std::vector<std::string>(ds.Log.begin(), ds.Log.begin() + 3)),
              (std::vector<std::string>{"InternalOpen", "GetRecord next", "GetRecord next"}));
    EXPECT_EQ(link.RecordCount(), 2);
    EXPECT_EQ(link.ActiveRecord(), 0);
    EXPECT_EQ(Name(), "Ann");
    EXPECT_TRUE(ds.Bof());
    EXPECT_FALSE(ds.Eof());
    // The link was attached to a closed dataset and recorded nothing then, so the opening gives
    // its first event.
    EXPECT_EQ(link.Events.front(), "active");
}

TEST_F(DataSetTest, CloseIsInactiveBeforeInternalCloseAndCannotReenter) {
    ds.Open();
    int closes = 0;
    // Calls Close again from within the closing. The dataset must already count as inactive at
    // this point, or the call would start a second close; closes staying at 1 proves that it does
    // not.
    ds.OnInternalClose = [&] {
        ++closes;
        ds.Close();  // re-entered: nothing to do
    };
    std::vector<std::string> order;
    ds.BeforeClose = [&](TDataSet*) { order.push_back("BeforeClose"); };
    ds.AfterClose = [&](TDataSet*) { order.push_back("AfterClose"); };
    ds.Close();
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(ds.Log.back(), "InternalClose inactive");
    EXPECT_EQ(order, (std::vector<std::string>{"BeforeClose", "AfterClose"}));
    EXPECT_EQ(ds.FieldCount(), 0);  // default fields go with the cursor
    EXPECT_EQ(link.Events.back(), "inactive");
}

TEST_F(DataSetTest, PersistentFieldsSurviveCloseAndMustMatchDefinitions) {
    auto* name = new TStringField(&ds);
    name->SetFieldName("Name");
    name->SetSize(10);
    // A field attached before Open takes the place of the default ones, so the open dataset has
    // one field instead of three.
    name->SetDataSet(&ds);
    ds.Open();
    EXPECT_FALSE(ds.DefaultFields());
    ASSERT_EQ(ds.FieldCount(), 1);
    // FieldNo is the one-based place among the definitions, where Name is second, not the place in
    // the field list, where it is first.
    EXPECT_EQ(name->FieldNo(), 2);
    EXPECT_EQ(name->AsString(), "Ann");
    ds.Close();
    EXPECT_EQ(ds.FieldCount(), 1);

    auto* wrong = new TIntegerField(&ds);
    wrong->SetFieldName("Nope");
    wrong->SetDataSet(&ds);
    // No definition is called Nope, so opening fails and must leave the dataset closed rather than
    // half open.
    EXPECT_THROW(ds.Open(), EDatabaseError);
    EXPECT_FALSE(ds.Active());
}

// Every operation that depends on the cursor first puts it back on the
// active record, because filling the window moves it elsewhere.
TEST_F(DataSetTest, CursorReturnsToActiveRecordBeforeCursorOperations) {
    struct Case {
        const char* name;
        std::function<void(TDataSet&)> run;
        const char* internal;
    };
    const std::vector<Case> cases = {
        {"Edit", [](TDataSet& d) { d.Edit(); }, "InternalEdit"},
        {"Delete", [](TDataSet& d) { d.Delete(); }, "InternalDelete"},
        {"Refresh", [](TDataSet& d) { d.Refresh(); }, "InternalRefresh"},
        {"RecNo", [](TDataSet& d) { d.RecNo(); }, "GetRecNo"},
        {"MoveBy", [](TDataSet& d) { d.MoveBy(3); }, "GetRecord next"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ds.Close();
        link.SetBufferCount(3);
        ds.Open();  // the cursor ends on the third record, the first is active
        ASSERT_EQ(ds.Cursor(), 2);
        const size_t start = ds.Log.size();
        // Only entries written by the operation itself count; the opening above has logged its own
        // fetches.
        c.run(ds);
        const auto log = LogFrom(start);
        auto setTo = std::find(log.begin(), log.end(), "InternalSetToRecord");
        auto internal = std::find(log.begin(), log.end(), c.internal);
        ASSERT_NE(setTo, log.end());
        ASSERT_NE(internal, log.end());
        // Both iterators point into the same copy, so their distances from its start compare the
        // order of the two entries.
        EXPECT_LT(setTo - log.begin(), internal - log.begin());
        // Ends the edit left open by the Edit case before the next pass closes the dataset.
        ds.Cancel();
    }
}

TEST_F(DataSetTest, NothingIsFetchedBetweenEditAndPost) {
    ds.Open();
    ds.Next();
    ds.Edit();
    const size_t start = ds.Log.size();
    ds.FieldByName("Name")->SetAsString("Bea");
    ds.FieldByName("ID")->SetAsInteger(22);
    for (const std::string& entry : LogFrom(start)) {
        // rfind with position 0 looks only at the start of the entry, so npos means that it does
        // not begin with GetRecord, whatever kind of fetch would follow.
        EXPECT_EQ(entry.rfind("GetRecord", 0), std::string::npos) << entry;
    }
    ds.Post();
    // Cell takes the row and then the column, both from 0. Next had moved to Bob, so the edit
    // lands in row 1.
    EXPECT_EQ(ds.Cell(1, 1), "Bea");
    EXPECT_EQ(ds.Cell(1, 0), "22");
    EXPECT_EQ(Name(), "Bea");
}

TEST_F(DataSetTest, PostRunsLinksBeforePostRequiredCheckInternalPostResyncAfterPost) {
    // Set before Open, because the definitions and the default fields are made from the columns
    // during the opening.
    ds.Columns[1].Required = true;
    ds.Open();
    std::vector<std::string> order;
    source.OnUpdateData = [&](TObject*) { order.push_back("links write"); };
    ds.BeforePost = [&](TDataSet*) { order.push_back("BeforePost"); };
    ds.AfterPost = [&](TDataSet* d) {
        order.push_back(d->State() == dsBrowse ? "AfterPost browse" : "AfterPost ?");
    };
    ds.Edit();
    ds.FieldByName("Name")->Clear();
    const size_t start = ds.Log.size();
    try {
        ds.Post();
        FAIL() << "a required field left empty must refuse the post";
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "Field 'Name' must have a value");
    }
    EXPECT_EQ(std::count(ds.Log.begin() + static_cast<long>(start), ds.Log.end(), "InternalPost"),
              0);
    // The links and BeforePost run before the required check, so either of them can still supply a
    // missing value. The refusal comes after them but before InternalPost.
    EXPECT_EQ(order, (std::vector<std::string>{"links write", "BeforePost"}));

    order.clear();
    // The refused post left the dataset in its edit state, so the value can be set without another
    // Edit.
    ds.FieldByName("Name")->SetAsString("Al");
    const size_t posted = ds.Log.size();
    ds.Post();
    EXPECT_EQ(order, (std::vector<std::string>{"links write", "BeforePost", "AfterPost browse"}));
    const auto log = LogFrom(posted);
    auto post = std::find(log.begin(), log.end(), "InternalPost");
    ASSERT_NE(post, log.end());
    EXPECT_EQ(*(post + 1), "GetRecord current");  // the resync after the post
}

TEST_F(DataSetTest, PostErrorHandlerCanRetryAbortOrFail) {
    ds.Open();
    int failures = 1;
    ds.OnInternalPost = [&] {
        // With failures at 1 the first call throws and leaves 0; the second finds 0 and succeeds.
        // Setting it to 1 again arms one more failure.
        if (failures-- > 0) {
            throw EDatabaseError("locked");
        }
    };
    std::vector<std::string> seen;
    ds.OnPostError = [&](TDataSet*, EDatabaseError& e, TDataAction& action) {
        seen.push_back(e.what());
        // Retry runs the internal post again. It succeeds the second time, so the handler is seen
        // once and the edit reaches the row.
        action = daRetry;
    };
    ds.Edit();
    ds.FieldByName("Name")->SetAsString("Try");
    ds.Post();
    EXPECT_EQ(seen, (std::vector<std::string>{"locked"}));
    EXPECT_EQ(ds.State(), dsBrowse);
    EXPECT_EQ(ds.Cell(0, 1), "Try");

    failures = 1;
    // Abort replaces the original error with EAbort, which the caller can treat as silent.
    ds.OnPostError = [](TDataSet*, EDatabaseError&, TDataAction& action) { action = daAbort; };
    ds.Edit();
    ds.FieldByName("Name")->SetAsString("No");
    EXPECT_THROW(ds.Post(), EAbort);
    EXPECT_EQ(ds.State(), dsEdit);  // the record is still being edited

    failures = 1;
    ds.OnPostError = nullptr;
    // The record is still being edited after the aborted post, so Post can be called at once.
    // Without a handler the original error reaches the caller, and Cancel then drops the edit,
    // leaving "Try" in the row.
    EXPECT_THROW(ds.Post(), EDatabaseError);
    ds.Cancel();
    EXPECT_EQ(ds.Cell(0, 1), "Try");
}

TEST_F(DataSetTest, AppendThenPostFiresEventsInOrder) {
    ds.Open();
    std::vector<std::string> order;
    for (auto [event, name] : std::vector<std::pair<TDataSetNotifyEvent*, std::string>>{
             {&ds.BeforeInsert, "BeforeInsert"},
             {&ds.OnNewRecord, "OnNewRecord"},
             {&ds.AfterInsert, "AfterInsert"},
             {&ds.BeforePost, "BeforePost"},
             {&ds.AfterPost, "AfterPost"}}) {
        *event = [&order, name](TDataSet*) { order.push_back(name); };
    }
    ds.Append();
    EXPECT_EQ(ds.State(), dsInsert);
    // An appended buffer is flagged bfEOF, while one made by Insert is flagged bfInserted.
    EXPECT_EQ(ds.ActiveFlag(), bfEOF);
    ds.FieldByName("Name")->SetAsString("Dot");
    ds.Post();
    EXPECT_EQ(order, (std::vector<std::string>{"BeforeInsert", "OnNewRecord", "AfterInsert",
                                               "BeforePost", "AfterPost"}));
    ASSERT_EQ(ds.Rows.size(), 4u);
    EXPECT_EQ(ds.Cell(3, 1), "Dot");
    EXPECT_EQ(Name(), "Dot");
}

TEST_F(DataSetTest, InsertInitialisesThenRunsOnNewRecordAndMarksTheBufferInserted) {
    ds.Open();
    ds.Next();
    bool initialised = false;
    ds.OnNewRecord = [&](TDataSet* d) {
        // Looks at the log from inside the handler: the buffer must be initialised before
        // OnNewRecord, or the defaults set here would be wiped.
        initialised = std::find(ds.Log.begin(), ds.Log.end(), "InternalInitRecord") != ds.Log.end();
        d->FieldByName("ID")->SetAsInteger(99);
    };
    ds.Insert();
    EXPECT_TRUE(initialised);
    EXPECT_EQ(ds.ActiveFlag(), bfInserted);
    EXPECT_FALSE(ds.Modified());  // values set by OnNewRecord are defaults, not edits
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 99);
    ds.FieldByName("Name")->SetAsString("New");
    ds.Post();
    // The record went in before the one that was active.
    ASSERT_EQ(ds.Rows.size(), 4u);
    EXPECT_EQ(ds.Cell(1, 1), "New");
    EXPECT_EQ(ds.Cell(2, 1), "Bob");
}

TEST_F(DataSetTest, CheckBrowseModeDiscardsUnmodifiedInsertAndPostsModifiedOne) {
    ds.Open();
    // No value is set after Append, so the new record counts as unmodified and is dropped: three
    // rows remain and nothing is posted.
    ds.Append();
    ds.CheckBrowseMode();
    EXPECT_EQ(ds.State(), dsBrowse);
    EXPECT_EQ(ds.Rows.size(), 3u);
    EXPECT_EQ(std::count(ds.Log.begin(), ds.Log.end(), "InternalPost"), 0);

    ds.Edit();
    ds.FieldByName("Name")->SetAsString("Zed");
    ds.CheckBrowseMode();
    EXPECT_EQ(ds.State(), dsBrowse);
    EXPECT_EQ(std::count(ds.Log.begin(), ds.Log.end(), "InternalPost"), 1);
    EXPECT_EQ(ds.Cell(2, 1), "Zed");  // Append had moved to the last record
}

TEST_F(DataSetTest, ReadOnlyDatasetRefusesEditInsertDelete) {
    ds.Modifiable = false;
    ds.SetName("People");
    ds.Open();
    // Each operation must be refused before it changes the state, so the next one starts from
    // browse again.
    for (auto op : std::vector<std::function<void()>>{[&] { ds.Edit(); }, [&] { ds.Insert(); },
                                                      [&] { ds.Delete(); }}) {
        try {
            op();
            FAIL() << "expected the read-only error";
        } catch (const EDatabaseError& e) {
            EXPECT_STREQ(e.what(), "People: Cannot modify a read-only dataset");
        }
        EXPECT_EQ(ds.State(), dsBrowse);
    }
}

TEST_F(DataSetTest, DeleteOnEmptyDatasetRaisesEmptyError) {
    // Emptied before opening, so the dataset opens normally but without an active record.
    ds.Rows.clear();
    ds.Open();
    EXPECT_TRUE(ds.IsEmpty());
    try {
        ds.Delete();
        FAIL();
    } catch (const EDatabaseError& e) {
        // An unnamed component adds no prefix.
        EXPECT_STREQ(e.what(), "Cannot perform this operation on an empty dataset");
    }
}

TEST_F(DataSetTest, DeletingTheLastOfThreeLeavesTheNewLastActive) {
    ds.Open();
    ds.Last();
    EXPECT_EQ(Name(), "Cid");
    const size_t start = ds.Log.size();
    ds.Delete();
    const auto log = LogFrom(start);
    auto del = std::find(log.begin(), log.end(), "InternalDelete");
    // Guarantees three entries after InternalDelete, so the range copied below stays within the
    // log. It also fails when InternalDelete was not logged.
    ASSERT_LT(del + 3, log.end());
    // Resync tries the current record, then the next, then the prior.
    EXPECT_EQ(std::vector<std::string>(del + 1, del + 4),
              (std::vector<std::string>{"GetRecord current", "GetRecord next", "GetRecord prior"}));
    EXPECT_EQ(ds.Rows.size(), 2u);
    EXPECT_EQ(Name(), "Bob");
    EXPECT_FALSE(ds.IsEmpty());
}

TEST_F(DataSetTest, CancelRestoresTheRecordAndTheOldValueIsTheOneBeforeTheEdit) {
    ds.Open();
    ds.Edit();
    ds.FieldByName("Name")->SetAsString("Changed");
    // Clearing the field must not touch its old value: ID reads as null during the edit, yet
    // OldValue still gives what was there before.
    ds.FieldByName("ID")->Clear();
    EXPECT_EQ(vglue::ToString(ds.FieldByName("Name")->OldValue()), "Ann");
    EXPECT_FALSE(vglue::IsNull(ds.FieldByName("ID")->OldValue()));
    ds.Cancel();
    EXPECT_EQ(Name(), "Ann");
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 1);
}

TEST_F(DataSetTest, DisableControlsNestsAndLastEnableSendsOneChange) {
    ds.Open();
    link.Events.clear();
    ds.DisableControls();
    ds.DisableControls();
    ds.Next();
    ds.Last();
    ds.First();
    // Two disables need two enables. The first brings the count from 2 to 1 and sends nothing; the
    // second reaches 0 and reports the three moves as a single change.
    ds.EnableControls();
    EXPECT_TRUE(link.Events.empty());
    EXPECT_TRUE(ds.ControlsDisabled());
    ds.EnableControls();
    EXPECT_EQ(link.Events, (std::vector<std::string>{"changed"}));
    EXPECT_FALSE(ds.ControlsDisabled());
}

TEST_F(DataSetTest, BookmarkRoundTripPassesTheBookmarkBytesAndResyncsExactly) {
    link.SetBufferCount(2);
    ds.Open();
    ds.Next();
    const TBookmark mark = ds.GetBookmark();
    ASSERT_EQ(mark.size(), 4u);
    EXPECT_TRUE(ds.BookmarkValid(mark));
    ds.Last();
    const size_t start = ds.Log.size();
    ds.GotoBookmark(mark);
    EXPECT_EQ(ds.LastGotoBookmark, mark);
    EXPECT_EQ(Name(), "Bob");
    // The jump starts by fetching exactly the marked record, not a neighbour, which is why a
    // removed record below leads to an error.
    EXPECT_EQ(LogFrom(start).front(), "GetRecord current");

    // A bookmark whose record is gone: the exact resync refuses it.
    ds.Rows.erase(ds.Rows.begin() + 1);
    EXPECT_THROW(ds.GotoBookmark(mark), EDatabaseError);
}

TEST_F(DataSetTest, BookmarkSizeZeroMakesEveryBookmarkInvalid) {
    ds.BookmarkBytes = 0;
    ds.Open();
    EXPECT_TRUE(ds.GetBookmark().empty());
    // Has the four bytes of an ordinary bookmark in this dataset, so it is refused because of the
    // bookmark size of 0 and not because of its own length.
    const TBookmark some = {1, 0, 0, 0};
    EXPECT_FALSE(ds.BookmarkValid(some));
    EXPECT_THROW(ds.GotoBookmark(some), EDatabaseError);
    ds.GotoBookmark({});  // an empty bookmark does nothing
    EXPECT_EQ(Name(), "Ann");
}

TEST_F(DataSetTest, TempStateRestoresStateWithoutNotifying) {
    ds.Open();
    link.Events.clear();
    // Returns the state it replaces, which has to be handed back to RestoreState. Neither call
    // reaches the link.
    const TDataSetState old = ds.SetTempState(dsCalcFields);
    EXPECT_EQ(ds.State(), dsCalcFields);
    ds.RestoreState(old);
    EXPECT_EQ(ds.State(), dsBrowse);
    EXPECT_TRUE(link.Events.empty());
}

TEST_F(DataSetTest, MoveByReportsDistanceAndScrollsTheLinkWindow) {
    link.SetBufferCount(2);
    ds.Open();
    link.Events.clear();
    // The window starts as Ann and Bob with Ann active. Moving by 1 reaches Bob without shifting
    // it. Moving by 5 finds only Cid, so the window becomes Bob and Cid, row 1 stays active, and
    // the shortfall sets Eof.
    EXPECT_EQ(ds.MoveBy(1), 1);
    EXPECT_EQ(link.ActiveRecord(), 1);
    EXPECT_EQ(link.Events.back(), "scrolled 0");  // moved inside the window
    EXPECT_EQ(ds.MoveBy(5), 1);                    // only one more record
    EXPECT_EQ(link.Events.back(), "scrolled 1");  // the window moved down one row
    EXPECT_TRUE(ds.Eof());
    EXPECT_EQ(Name(), "Cid");
    EXPECT_EQ(link.ActiveRecord(), 1);
    EXPECT_EQ(link.RecordCount(), 2);
    EXPECT_EQ(ds.MoveBy(-2), -2);
    // The move of -2 was carried out in full, so Bof is not set although Ann is first. Only the
    // next step back, which moves 0 records, sets it.
    EXPECT_TRUE(ds.Bof() == false);
    EXPECT_EQ(Name(), "Ann");
    EXPECT_EQ(ds.MoveBy(-1), 0);
    EXPECT_TRUE(ds.Bof());
}

TEST_F(DataSetTest, MemoIgnoresDisplayTextButTakesAsStringThroughBlobStream) {
    ds.Open();
    TField* notes = ds.FieldByName("Notes");
    ds.Edit();
    // Display text is ignored by a memo and leaves it null, whereas SetAsString below writes the
    // content through a blob stream.
    notes->SetText("typed");
    EXPECT_TRUE(notes->IsNull());
    const size_t start = ds.Log.size();
    notes->SetAsString("line 1\r\nline 2");
    EXPECT_EQ(LogFrom(start).front(), "CreateBlobStream write");
    EXPECT_EQ(notes->AsString(), "line 1\r\nline 2");
    EXPECT_EQ(notes->DisplayText(), "(MEMO)");
    EXPECT_TRUE(ds.Modified());
    EXPECT_TRUE(dynamic_cast<TBlobField*>(notes)->Modified());
    ds.Post();
    EXPECT_EQ(ds.Cell(0, 2), "line 1\r\nline 2");
    EXPECT_FALSE(dynamic_cast<TBlobField*>(notes)->Modified());  // the edit of the blob ended
}

TEST_F(DataSetTest, FilterRecordErrorsGoToTheExceptionHookAndAbortIsSilent) {
    std::vector<std::string> shown;
    // The hook receives an exception_ptr, so rethrowing it is the way to get at the message.
    SetApplicationExceptionHook([&](TObject*, std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& ex) {
            shown.push_back(ex.what());
        }
    });
    // accept is true on entry and stays so when the handler raises, so Ann and Bob are kept and
    // only Cid is rejected. Ann's error reaches the hook, while Bob's Abort does not.
    ds.OnFilterRecord = [](TDataSet* d, bool& accept) {
        const std::string name = d->FieldByName("Name")->AsString();
        if (name == "Ann") {
            throw EConvertError("bad filter");
        }
        if (name == "Bob") {
            Abort();
        }
        accept = false;  // Cid
    };
    ds.SetFiltered(true);
    link.SetBufferCount(3);
    ds.Open();
    EXPECT_EQ(shown, (std::vector<std::string>{"bad filter"}));
    // The records whose handler raised stay accepted.
    EXPECT_EQ(link.RecordCount(), 2);
}

TEST_F(DataSetTest, LinkNotificationErrorsGoToTheHookAndTheDatasetCarriesOn) {
    std::vector<std::string> shown;
    SetApplicationExceptionHook([&](TObject*, std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& ex) {
            shown.push_back(ex.what());
        }
    });
    ds.Open();
    // Set only after Open, so the notifications of the opening do not throw. The failure during
    // Last is reported once and the move still ends on Cid.
    link.OnChanged = [] { throw EConvertError("control failed"); };
    ds.Last();
    EXPECT_EQ(shown, (std::vector<std::string>{"control failed"}));
    EXPECT_EQ(Name(), "Cid");
    link.OnChanged = [] { Abort(); };
    ds.First();
    EXPECT_EQ(shown.size(), 1u);
}

TEST_F(DataSetTest, MasterLinkChangesOnEveryMasterScroll) {
    TVectorDataSet detail;
    TMasterDataLink master(&detail);
    int changes = 0;
    master.OnMasterChange = [&](TObject*) { ++changes; };
    master.SetFieldNames("ID");
    master.SetDataSource(&source);
    ds.Open();
    // Opening may report more than one change, so the count after it serves as the baseline; the
    // three moves then add exactly one each.
    const int afterOpen = changes;
    EXPECT_GE(afterOpen, 1);
    ASSERT_EQ(master.Fields().size(), 1u);
    ds.Next();
    ds.Next();
    ds.Prior();
    EXPECT_EQ(changes, afterOpen + 3);
    // A change of another field is not a master change; one of the key is.
    ds.Edit();
    // A new baseline, so that changes reported by entering the edit state are not counted against
    // the field assignments.
    const int editing = changes;
    ds.FieldByName("Name")->SetAsString("x");
    EXPECT_EQ(changes, editing);
    ds.FieldByName("ID")->SetAsInteger(7);
    EXPECT_EQ(changes, editing + 1);
    ds.Cancel();
}

TEST_F(DataSetTest, CalculatedFieldsHaveOffsetsAndAreComputedOnFetch) {
    // Fields created by hand replace the default ones, so ID has to be created as well for the
    // calculation to read it.
    auto* id = new TIntegerField(&ds);
    id->SetFieldName("ID");
    id->SetDataSet(&ds);
    auto* twice = new TIntegerField(&ds);
    twice->SetFieldName("Twice");
    twice->SetFieldKind(fkCalculated);
    twice->SetDataSet(&ds);
    auto* label = new TStringField(&ds);
    label->SetFieldName("Label");
    label->SetSize(5);
    label->SetFieldKind(fkCalculated);
    label->SetDataSet(&ds);
    // The handler assigns to the calculated fields while the dataset is not being edited; this is
    // accepted during the calculation.
    ds.OnCalcFields = [&](TDataSet*) {
        twice->SetAsInteger(id->AsInteger() * 2);
        label->SetAsString("#" + id->AsString());
    };
    ds.Open();
    EXPECT_EQ(twice->Offset(), 0);
    EXPECT_EQ(label->Offset(), 5);  // 4 bytes and a flag byte before it
    // 12 bytes in all: 5 for the integer and 7 for the string, two more than its five characters.
    EXPECT_EQ(ds.CalcFieldsSize(), 5 + 7);
    ds.Next();
    EXPECT_EQ(twice->AsInteger(), 4);
    EXPECT_EQ(label->AsString(), "#2");
}

TEST_F(DataSetTest, LookupFieldsTakeTheirValueFromTheLookupDataset) {
    TVectorDataSet cities;
    cities.Columns = {{"Code", ftInteger}, {"City", ftString, 10}};
    cities.AddRow({"1", "Ghent"});
    cities.AddRow({"3", "Liege"});
    // Opened before the main dataset, whose first fetch already looks up a city.
    cities.Open();
    auto* id = new TIntegerField(&ds);
    id->SetFieldName("ID");
    id->SetDataSet(&ds);
    auto* city = new TStringField(&ds);
    city->SetFieldName("City");
    city->SetSize(10);
    city->SetFieldKind(fkLookup);
    city->LookupDataSet = &cities;
    // The ID of the current record is searched for in Code, and City of the row found becomes the
    // value: 1 gives Ghent, 3 gives Liege, and 2 gives null rather than an error.
    city->KeyFields = "ID";
    city->LookupKeyFields = "Code";
    city->LookupResultField = "City";
    city->SetDataSet(&ds);
    ds.Open();
    EXPECT_EQ(city->AsString(), "Ghent");
    ds.Next();
    EXPECT_TRUE(city->IsNull());  // no city 2
    ds.Next();
    EXPECT_EQ(city->AsString(), "Liege");
    EXPECT_FALSE(city->CanModify());
}

TEST_F(DataSetTest, BlockReadIsABrowseStateOfItsOwn) {
    ds.Open();
    // A size above 0 switches to the block reading state, in which moving still works, and 0
    // returns to browsing. On a closed dataset the call is refused.
    ds.SetBlockReadSize(10);
    EXPECT_EQ(ds.State(), dsBlockRead);
    ds.Next();
    EXPECT_EQ(Name(), "Bob");
    ds.SetBlockReadSize(0);
    EXPECT_EQ(ds.State(), dsBrowse);
    ds.Close();
    EXPECT_THROW(ds.SetBlockReadSize(5), EDatabaseError);
}

TEST_F(DataSetTest, AppendRecordSetsValuesInFieldOrder) {
    ds.Open();
    // Values are matched by position, so 4 goes to ID and "Eve" to Name, and Notes gets none. The
    // call also posts, which is why the dataset is browsing afterwards.
    ds.AppendRecord({Variant(int32_t{4}), Variant(std::string("Eve"))});
    ASSERT_EQ(ds.Rows.size(), 4u);
    EXPECT_EQ(ds.Cell(3, 0), "4");
    EXPECT_EQ(ds.Cell(3, 1), "Eve");
    EXPECT_EQ(ds.State(), dsBrowse);
}

// A dataset that binds its fields inside InternalOpen, before the default
// fields exist (the opening makes them after it): the opening must bind
// the fields it made.
class TEarlyBindingDataSet : public TVectorDataSet {
protected:
    void InternalOpen() override {
        TVectorDataSet::InternalOpen();
        // At this point the field list is still empty, so this call binds nothing and must not
        // keep the later fields from being bound.
        BindFields(true);
    }
};

TEST_F(DataSetTest, ReopenedOverOtherColumnsFieldsAndDefinitionsFollowTheNewColumns) {
    ds.Open();
    ASSERT_EQ(ds.FieldDefs()->Count(), 3);
    // Marks the definition at index 1, the place ID takes after the reopening, so a mark carried
    // over would be seen there.
    ds.FieldDefs()->Items(1)->ReadOnly = true;
    ds.FieldDefs()->Items(1)->InternalCalcField = true;
    ds.Close();
    // The same dataset over another shape: definitions made anew in place
    // of the old ones carry nothing of them.
    ds.Columns = {{"Code", ftString, 4, true}, {"ID", ftInteger, 0}};
    // The old cells do not fit the new columns, so the rows keep their number but lose their
    // contents.
    for (TVectorDataSet::Row& row : ds.Rows) {
        row.Data.clear();
    }
    ds.Open();
    ASSERT_EQ(ds.FieldDefs()->Count(), 2);
    struct Expected {
        const char* name;
        TFieldType type;
        int32_t size;
        bool required;
    };
    const Expected expected[] = {{"Code", ftString, 4, true}, {"ID", ftInteger, 0, false}};
    for (int32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(expected[i].name);
        const TFieldDef* def = ds.FieldDefs()->Items(i);
        EXPECT_EQ(def->Name, expected[i].name);
        EXPECT_EQ(def->DataType, expected[i].type);
        EXPECT_EQ(def->Size, expected[i].size);
        EXPECT_EQ(def->Required, expected[i].required);
        EXPECT_EQ(def->FieldNo, i + 1);
        EXPECT_FALSE(def->ReadOnly);
        EXPECT_FALSE(def->InternalCalcField);
        // The default field is compared as well as its definition, since an old mark could also
        // survive in the field.
        TField* field = ds.Fields()->Fields(i);
        EXPECT_EQ(field->FieldName(), expected[i].name);
        EXPECT_EQ(field->FieldNo(), i + 1);
        EXPECT_EQ(field->FieldKind(), fkData);
        EXPECT_FALSE(field->ReadOnly());
    }
    ds.Edit();
    ds.FieldByName("Code")->SetAsString("AB");
    ds.FieldByName("ID")->SetAsInteger(7);
    ds.Post();
    // Code is now column 0 and ID column 1, so the posted values show that writing follows the new
    // order as well.
    EXPECT_EQ(ds.Cell(0, 0), "AB");
    EXPECT_EQ(ds.Cell(0, 1), "7");
}

TEST(DataSetBinding, FieldsMadeAfterADescendantBoundAreBound) {
    TEarlyBindingDataSet ds;
    ds.Columns = {{"ID", ftInteger, 0}, {"Name", ftString, 10}};
    ds.AddRow({"1", "Ann"});
    ds.Open();
    ASSERT_EQ(ds.FieldCount(), 2);
    // FieldNo is 2 only if the field was bound to its definition after it was made, and reading
    // the values below depends on that binding.
    EXPECT_EQ(ds.FieldByName("Name")->FieldNo(), 2);
    EXPECT_EQ(ds.FieldByName("Name")->AsString(), "Ann");
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 1);
}

}  // namespace
