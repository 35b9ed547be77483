/*
 * Checks the order of events around opening and closing a connection, opening deferred while
 * loading, the list of client datasets, the database error helpers and two application-wide hooks.
 * The connection under test is a subclass that writes to a log instead of reaching a server, and
 * the event handlers write to the same log, so one comparison covers both. The hooks outlive a
 * single test, so the tests reset them to null.
 */
#include "platform/db/connection.h"

#include <gtest/gtest.h>

#include "platform/db/dberrors.h"
#include "tests/support/vectordataset.h"

namespace {

class TTestConnection : public TCustomConnection {
public:
    using TCustomConnection::TCustomConnection;
    std::vector<std::string> Log;

protected:
    // The flag kept by the two methods below is the only connection state here; once it is true, a
    // second Open must add nothing to the log.
    bool GetConnected() const override { return connected_; }
    void DoConnect() override {
        Log.push_back("connect");
        connected_ = true;
    }
    void DoDisconnect() override {
        Log.push_back("disconnect");
        connected_ = false;
    }

private:
    bool connected_ = false;
};

TEST(Connection, OpenAndCloseWrapConnectInEvents) {
    TTestConnection c(nullptr);
    // Each handler copies name, because the loop variable is gone by the time the events fire.
    for (auto [event, name] : std::vector<std::pair<TNotifyEvent*, std::string>>{
             {&c.BeforeConnect, "BeforeConnect"},
             {&c.AfterConnect, "AfterConnect"},
             {&c.BeforeDisconnect, "BeforeDisconnect"},
             {&c.AfterDisconnect, "AfterDisconnect"}}) {
        *event = [&c, name](TObject*) { c.Log.push_back(name); };
    }
    c.Open();
    c.Open();  // already connected: nothing
    EXPECT_TRUE(c.Connected());
    c.Close();
    EXPECT_EQ(c.Log,
              (std::vector<std::string>{"BeforeConnect", "connect", "AfterConnect",
                                        "BeforeDisconnect", "disconnect", "AfterDisconnect"}));
}

TEST(Connection, StreamedConnectedIsAppliedWhenLoaded) {
    TTestConnection root(nullptr);
    {
        // While the bracket lives, root counts as loading, so SetConnected(true) is only
        // remembered. Leaving the scope applies it.
        TLoadingBracket bracket(&root);
        root.SetConnected(true);
        EXPECT_FALSE(root.Connected());
        EXPECT_TRUE(root.StreamedConnected());
    }
    EXPECT_TRUE(root.Connected());
}

TEST(Connection, ClientsRegisterOnce) {
    TTestConnection c(nullptr);
    TVectorDataSet a;
    TVectorDataSet b;
    c.RegisterClient(&a);
    c.RegisterClient(&a);
    c.RegisterClient(&b);
    EXPECT_EQ(c.DataSetCount(), 2);
    // The second registration of a was ignored, so b sits at index 1; once a is removed it moves
    // to 0 and index 1 is out of range.
    EXPECT_EQ(c.DataSets(1), &b);
    c.UnRegisterClient(&a);
    EXPECT_EQ(c.DataSets(0), &b);
    EXPECT_THROW(c.DataSets(1), EListError);
}

TEST(DatabaseErrors, NamePrefixOnlyForNamedComponents) {
    TTestConnection c(nullptr);
    try {
        DatabaseError("boom", &c);
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "boom");
    }
    c.SetName("DB");
    try {
        DatabaseErrorFmt("Database '%s' has no active transaction", {"Demo"}, &c);
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "DB: Database 'Demo' has no active transaction");
    }
    EXPECT_THROW(DatabaseError("x"), Exception);
}

TEST(Hooks, LoginDialogIsNotHandledUntilInstalled) {
    std::string user = "Administrator";
    std::string password;
    bool cont = true;
    EXPECT_FALSE(RunLoginDialog("Demo", user, password, cont));
    // The hook's false becomes cont, while RunLoginDialog's own true only says that a dialog was
    // run.
    SetLoginDialogHook([](const std::string& db, std::string& u, std::string& p) {
        u = "typed";
        p = "secret";
        return false;  // the user cancelled
    });
    EXPECT_TRUE(RunLoginDialog("Demo", user, password, cont));
    EXPECT_FALSE(cont);
    EXPECT_EQ(user, "typed");
    EXPECT_EQ(password, "secret");
    SetLoginDialogHook(nullptr);
}

TEST(Hooks, HeadlessExceptionHandlerRecordsAndNeverShowsAbort) {
    SetApplicationExceptionHook(nullptr);
    try {
        throw EDatabaseError("recorded");
    } catch (...) {
        // No exception is passed in, so the call has to stay inside the catch block, where the
        // current one can still be found.
        ApplicationHandleException(nullptr);
    }
    EXPECT_EQ(LastHandledExceptionMessage(), "recorded");
    try {
        Abort();
    } catch (...) {
        ApplicationHandleException(nullptr);
    }
    EXPECT_EQ(LastHandledExceptionMessage(), "recorded");
}

}  // namespace
