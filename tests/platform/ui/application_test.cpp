// The application answers the data-access layer's hooks once initialised:
// logins through the dialog service, exceptions through HandleException.

#include <gtest/gtest.h>

#include "platform/db/dberrors.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/forms.h"
#include "tests/platform/ui/uitest.h"

namespace {

class ApplicationTest : public UiTest {};

TEST_F(ApplicationTest, DataAccessLoginsAndExceptionsReachTheApplication) {
    std::string user = "Administrator", password;
    bool proceed = false;
    dialogs->AnswerLogin("Admin", "secret");
    ASSERT_TRUE(RunLoginDialog("Demo", user, password, proceed));
    EXPECT_TRUE(proceed);
    EXPECT_EQ(user, "Admin");
    EXPECT_EQ(password, "secret");
    ASSERT_EQ(dialogs->Logins.size(), 1u);
    EXPECT_EQ(dialogs->Logins[0].DatabaseName, "Demo");
    EXPECT_EQ(dialogs->Logins[0].UserName, "Administrator");
    dialogs->AnswerLogin("", "", false);
    ASSERT_TRUE(RunLoginDialog("Demo", user, password, proceed));
    EXPECT_FALSE(proceed);

    // Without OnException the application shows the message as an error.
    try {
        throw EDatabaseError("Table is busy");
    } catch (...) {
        ApplicationHandleException(nullptr);
    }
    ASSERT_EQ(dialogs->Messages.size(), 1u);
    EXPECT_EQ(dialogs->Messages[0].Text, "Table is busy.");
    EXPECT_EQ(dialogs->Messages[0].Type, mtError);

    // OnException sees the sender the data-access layer passed along.
    TObject* seenSender = nullptr;
    std::string seenMessage;
    Application->OnException = [&](TObject* sender, Exception& e) {
        seenSender = sender;
        seenMessage = e.Message();
    };
    TComponent sender(nullptr);
    try {
        throw EDatabaseError("Record not found");
    } catch (...) {
        ApplicationHandleException(&sender);
    }
    EXPECT_EQ(seenSender, &sender);
    EXPECT_EQ(seenMessage, "Record not found");
    EXPECT_EQ(dialogs->Messages.size(), 1u);
}

}  // namespace
