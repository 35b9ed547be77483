// Forms and the application: modal showing, close actions, placement, the
// screen's work area, synthesized input and the Windows-1252 boundary.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>
#include <filesystem>

#include "platform/ui/controls.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/forms.h"
#include "platform/ui/timer.h"
#include "platform/ui/winapi.h"
#include "tests/platform/ui/uitest.h"

namespace forms_test {

// A push button stand-in: sets its form's modal result when clicked.
class TModalButton : public TCustomControl {
public:
    TModalButton(TComponent* owner, TModalResult result) : TCustomControl(owner), result_(result) {}
    // The inherited Click runs first, so the control's normal click handling is done before the
    // modal result is set and the form begins to close. A button that stands on no form gets a
    // null parent form and sets nothing.
    void Click() override {
        TCustomControl::Click();
        if (TCustomForm* f = GetParentForm(this))
            f->SetModalResult(result_);
    }

private:
    TModalResult result_;
};

class FormsTest : public UiTest {};

TEST_F(FormsTest, ShowModalReturnsTheModalResultSetByAButton) {
    TWatchdog watchdog;
    auto form = new TForm(Application);
    form->SetBounds(100, 100, 200, 120);
    // The form owns the button, so deleting the form at the end frees both.
    auto ok = new TModalButton(form, mrOk);
    ok->SetParent(form);
    ok->SetBounds(10, 10, 60, 25);
    int shown = 0;
    // OnShow runs inside ShowModal. The click made here is queued, so it is handled by the modal
    // loop and not in the middle of showing the form.
    form->OnShow = [&](TObject*) {
        ++shown;
        // Click the button once the loop runs.
        const TPoint p = ok->ClientToScreen({5, 5});
        SynthesizeClick(p);
    };
    // The click reaches TModalButton::Click, which sets mrOk on the form; that ends the loop and
    // becomes the return value. Afterwards the form is hidden and no longer modal, though it still
    // exists.
    EXPECT_EQ(form->ShowModal(), mrOk);
    EXPECT_EQ(shown, 1);
    EXPECT_FALSE(form->Visible());
    EXPECT_FALSE(form->Modal());
    // Showing a visible form modally is refused.
    form->Show();
    EXPECT_THROW(form->ShowModal(), EInvalidOperation);
    delete form;
}

TEST_F(FormsTest, FormClosedWithTheFreeActionIsFreedAfterShowModalReturns) {
    TWatchdog watchdog;
    // The form has to live on the heap, because caFree makes it delete itself; a local variable
    // would be destroyed a second time at the end of the scope. For the same reason the test has
    // no delete.
    auto form = new TForm(Application);
    bool destroyed = false;
    form->OnDestroy = [&](TObject*) { destroyed = true; };
    form->OnClose = [](TObject*, TCloseAction& action) { action = caFree; };
    // The zero-delay timer puts Close off until the modal loop is handling events. The lambda
    // copies the pointer, since it runs after the OnShow handler has returned.
    form->OnShow = [form](TObject*) { QTimer::singleShot(0, [form] { form->Close(); }); };
    // The form is closed without a modal result of its own, and ShowModal reports that as
    // mrCancel.
    EXPECT_EQ(form->ShowModal(), mrCancel);
    // Freeing is put off: the form is still alive when ShowModal returns, so a caller can read its
    // fields, and it goes when messages are next processed. Code that keeps the pointer beyond
    // that point would hold a freed form.
    EXPECT_FALSE(destroyed);
    Application->ProcessMessages();
    EXPECT_TRUE(destroyed);
}

TEST_F(FormsTest, CloseActionNoneKeepsTheModalLoopRunning) {
    TWatchdog watchdog;
    TForm form(nullptr);
    int closes = 0;
    // Each attempt to leave the modal loop asks OnClose. The first is refused with caNone, the
    // second keeps the default action.
    form.OnClose = [&](TObject*, TCloseAction& action) {
        if (++closes == 1)
            action = caNone;
    };
    form.OnShow = [&](TObject*) {
        // At 0 ms mrOk starts the first, refused closing; at 20 ms mrYes starts the second, which
        // succeeds. ShowModal must therefore return mrYes, and the refused mrOk must not linger.
        QTimer::singleShot(0, [&] { form.SetModalResult(mrOk); });
        QTimer::singleShot(20, [&] { form.SetModalResult(mrYes); });
    };
    EXPECT_EQ(form.ShowModal(), mrYes);
    EXPECT_EQ(closes, 2);
}

TEST_F(FormsTest, BorderlessFormPlacedAtAScreenPointShowsThere) {
    TForm form(nullptr);
    form.SetBorderStyle(bsNone);
    form.SetBounds(300, 200, 150, 100);
    form.Show();
    // With no border or title bar, the window's corner, the client origin and the bounds all agree
    // at (300, 200).
    EXPECT_EQ(form.Widget()->geometry().topLeft(), QPoint(300, 200));
    EXPECT_EQ(form.ClientOrigin(), Point(300, 200));
    EXPECT_EQ(WindowFromPoint({310, 210}), &form);
    // The form covers x from 300, so 299 is one pixel outside it and no window is found.
    EXPECT_EQ(WindowFromPoint({299, 210}), nullptr);
    // This call takes client coordinates, unlike WindowFromPoint above. A point inside the form
    // but on no child gives the form itself; x = 160 lies beyond the width of 150 and gives null.
    EXPECT_EQ(ChildWindowFromPoint(&form, {10, 10}), &form);
    EXPECT_EQ(ChildWindowFromPoint(&form, {160, 10}), nullptr);
    EXPECT_TRUE(form.Widget()->windowFlags() & Qt::FramelessWindowHint);
}

TEST_F(FormsTest, WorkAreaOverrideIsWhatTheScreenReports) {
    // The real area depends on the machine, so it is remembered here and compared after the
    // override is cleared.
    const TRect real = Screen->WorkAreaRect();
    Screen->SetWorkAreaOverride(Rect(0, 0, 640, 400));
    EXPECT_EQ(Screen->WorkAreaRect(), Rect(0, 0, 640, 400));
    EXPECT_EQ(Screen->WorkAreaHeight(), 400);
    Screen->ClearWorkAreaOverride();
    EXPECT_EQ(Screen->WorkAreaRect(), real);
    // These metrics are expected as fixed numbers, whatever desktop or style the test runs under.
    EXPECT_EQ(GetSystemMetrics(SM_CXVSCROLL), 17);
    EXPECT_EQ(GetSystemMetrics(SM_CXMENUCHECK), 13);
    EXPECT_EQ(GetSystemMetrics(SM_CYMENUCHECK), 13);
}

TEST_F(FormsTest, SynthesizedClickAtAScreenPointReachesTheWidgetThere) {
    TWatchdog watchdog;
    TForm form(nullptr);
    form.SetBorderStyle(bsNone);
    form.SetBounds(100, 100, 200, 150);
    auto target = new TCustomControl(&form);
    target->SetParent(&form);
    target->SetBounds(20, 30, 50, 40);
    form.Show();
    // Records the coordinates as the control sees them, apart from the click count, so that both
    // position and number can be checked.
    std::vector<std::pair<int, int>> clicks;
    target->OnMouseDown = [&](TObject*, TMouseButton b, TShiftState, int32_t x, int32_t y) {
        clicks.push_back({x, y});
    };
    int clicked = 0;
    target->OnClick = [&](TObject*) { ++clicked; };
    // Screen point (125, 135) less the form's origin (100, 100) is (25, 35), and less the
    // control's (20, 30) is (5, 5), the position expected below.
    SynthesizeClick({125, 135});
    EXPECT_EQ(clicked, 0);  // queued like real input
    Application->ProcessMessages();
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0], std::make_pair(5, 5));
    EXPECT_EQ(clicked, 1);
    EXPECT_EQ(GetCursorPos(), Point(125, 135));
    // Queued mouse input can be dropped before it arrives; a key queued
    // among it still arrives.
    target->SetTabStop(true);
    // Keys go to the focused control, so the target needs the focus before F4 can reach it.
    target->SetFocus();
    int keys = 0;
    // The comparison adds 1 for F4 and 0 for other keys.
    target->OnKeyDown = [&](TObject*, uint16_t& key, TShiftState) { keys += key == VK_F4; };
    SynthesizeClick({125, 135});
    SynthesizeKey(VK_F4);
    SynthesizeClick({125, 135});
    // The queue holds click, F4, click. The flush has to take out both clicks and leave the key
    // between them, so the click count stays at 1 from before while F4 is counted once.
    FlushMouseInput();
    Application->ProcessMessages();
    EXPECT_EQ(clicked, 1);
    EXPECT_EQ(keys, 1);
}

TEST_F(FormsTest, CaptionCrossesToQtFromWindows1252) {
    TForm form(nullptr);
    form.SetCaption("Sec \xA7 1");
    // Creates the window without showing it, so that its title can be read.
    form.HandleNeeded();
    const QString expected = QString("Sec ") + QChar(0xA7) + QString(" 1");
    EXPECT_EQ(form.Widget()->windowTitle(), expected);
    // Set while the window exists, so the change must reach it at once. Byte 80 is the euro sign,
    // U+20AC, but AC is the not sign, U+00AC; the pair shows that bytes are mapped through the
    // code page and not widened one by one.
    form.SetCaption("\x80 not \xAC");
    EXPECT_EQ(form.Widget()->windowTitle(), QString(QChar(0x20AC)) + " not " + QChar(0xAC));
}

TEST_F(FormsTest, ActiveControlMovesWithFocusAndRunsEnterAndExit) {
    TForm form(nullptr);
    auto a = new TCustomControl(&form);
    a->SetParent(&form);
    a->SetTabStop(true);
    auto b = new TCustomControl(&form);
    b->SetParent(&form);
    b->SetTabStop(true);
    // One list for both controls, because the order matters: a must be left before b is entered.
    std::vector<std::string> order;
    a->OnEnter = [&](TObject*) { order.push_back("enter a"); };
    a->OnExit = [&](TObject*) { order.push_back("exit a"); };
    b->OnEnter = [&](TObject*) { order.push_back("enter b"); };
    form.Show();
    a->SetFocus();
    b->SetFocus();
    EXPECT_EQ(form.ActiveControl(), b);
    EXPECT_EQ(order, (std::vector<std::string>{"enter a", "exit a", "enter b"}));
    b->Hide();
    // A hidden control cannot take the focus, and asking for it raises an error instead of being
    // ignored.
    EXPECT_THROW(b->SetFocus(), EInvalidOperation);
    // A control freed on its own, not with its parent, is forgotten by its
    // form and its parent's tab order.
    a->SetFocus();
    delete a;
    // The form must drop its pointer when the active control is destroyed, or it would go on
    // referring to freed memory.
    EXPECT_EQ(form.ActiveControl(), nullptr);
    auto c = new TCustomControl(&form);
    c->SetParent(&form);  // reorders the tabs over the remaining controls
    // The remaining two are b, which counts although it is hidden, and c.
    EXPECT_EQ(form.ControlCount(), 2);
}

// A grid's in-place editor is the grid's own child: focus moving into it
// does not leave the grid, which would cancel the row being edited.
TEST_F(FormsTest, FocusMovingIntoAControlsOwnChildDoesNotExitTheControl) {
    TForm form(nullptr);
    auto grid = new TCustomControl(&form);
    grid->SetParent(&form);
    grid->SetTabStop(true);
    // The grid is both owner and parent of the editor. Parentage is what makes the focus count as
    // staying inside the grid.
    auto editor = new TCustomControl(grid);
    editor->SetParent(grid);
    editor->SetTabStop(true);
    std::vector<std::string> order;
    grid->OnEnter = [&](TObject*) { order.push_back("enter grid"); };
    grid->OnExit = [&](TObject*) { order.push_back("exit grid"); };
    editor->OnEnter = [&](TObject*) { order.push_back("enter editor"); };
    form.Show();
    grid->SetFocus();
    editor->SetFocus();
    EXPECT_EQ(form.ActiveControl(), editor);
    // The missing "exit grid" is the point here: the editor becomes the active control, yet the
    // grid has not been left.
    EXPECT_EQ(order, (std::vector<std::string>{"enter grid", "enter editor"}));
}

TEST_F(FormsTest, MessageDlgReturnsTheScriptedAnswerAndRecordsTheText) {
    // Answers are queued before the dialog is asked for, and a message box takes one from the
    // queue instead of waiting for a user.
    dialogs->AnswerMessage(mrYes);
    EXPECT_EQ(MessageDlg("Delete the row?", mtConfirmation, {mbYes, mbNo}), mrYes);
    ASSERT_EQ(dialogs->Messages.size(), 1u);
    EXPECT_EQ(dialogs->Messages[0].Text, "Delete the row?");
    // The call passes no caption; "Confirm" follows from the type mtConfirmation. The default
    // button is not passed either and comes out as Yes.
    EXPECT_EQ(dialogs->Messages[0].Caption, "Confirm");
    EXPECT_EQ(dialogs->Messages[0].DefaultButton, mbYes);
    // No answer left: recorded as unanswered, answered Cancel.
    EXPECT_EQ(MessageDlg("Again?", mtWarning, mbOKCancel), mrCancel);
    EXPECT_EQ(dialogs->Unanswered, 1);
    dialogs->AnswerMessage(mrNo);
    // The Windows flags are translated into the same record as MessageDlg: the question icon
    // becomes mtConfirmation and MB_YESNOCANCEL becomes a button set with Cancel in it. The
    // scripted mrNo comes back as IDNO.
    EXPECT_EQ(Application->MessageBox("Save?", "Query", MB_YESNOCANCEL | MB_ICONQUESTION), IDNO);
    EXPECT_EQ(dialogs->Messages.back().Type, mtConfirmation);
    EXPECT_TRUE(dialogs->Messages.back().Buttons.Contains(mbCancel));
    ShowMessage("Done");
    EXPECT_EQ(dialogs->Messages.back().Type, mtCustom);
}

TEST_F(FormsTest, FileDialogsUseTheFilterSyntaxAndTheScriptedChoice) {
    // Descriptions and patterns alternate between the bars, so six fields make three pairs. Within
    // a pattern field a semicolon separates several patterns, as in the Text entry.
    auto pairs = ParseDialogFilter("Query files (*.brfr)|*.brfr|Text|*.txt;*.csv|All|*.*");
    ASSERT_EQ(pairs.size(), 3u);
    EXPECT_EQ(pairs[1].Description, "Text");
    EXPECT_EQ(pairs[1].Patterns, (std::vector<std::string>{"*.txt", "*.csv"}));
    // An empty filter gives no pairs, not one pair with empty fields.
    EXPECT_TRUE(ParseDialogFilter("").empty());
    TSaveDialog save(nullptr);
    save.Filter = "Query files (*.brfr)|*.brfr";
    save.DefaultExt = "brfr";
    dialogs->AnswerFile({"/tmp/q.brfr"});
    EXPECT_TRUE(save.Execute());
    EXPECT_EQ(save.FileName, "/tmp/q.brfr");
    EXPECT_TRUE(dialogs->FileDialogs.back().Save);
    // Stands for a user who cancels: the next file dialog's Execute returns false.
    dialogs->RefuseFile();
    TOpenDialog open(nullptr);
    EXPECT_FALSE(open.Execute());
    // Both strings are passed by reference. The name goes in with a value, and the scripted answer
    // overwrites it and fills the password.
    std::string user = "Administrator", password;
    dialogs->AnswerLogin("Admin", "secret");
    EXPECT_TRUE(LoginDialog("Demo", user, password));
    EXPECT_EQ(user, "Admin");
    EXPECT_EQ(password, "secret");
    EXPECT_EQ(dialogs->Logins.back().DatabaseName, "Demo");
}

TEST_F(FormsTest, TimerFiresFromTheLoopAndItsExceptionsGoToTheApplication) {
    TWatchdog watchdog;
    TTimer timer(nullptr);
    // The timer stays off until its interval and handler are in place, so no tick can come too
    // early.
    timer.SetEnabled(false);
    timer.SetInterval(5);
    int ticks = 0;
    std::string reported;
    Application->OnException = [&](TObject*, Exception& e) { reported = e.Message(); };
    // The second tick throws. The exception must reach OnException without leaving the message
    // loop, and the timer must keep running, or the third tick would not come.
    timer.OnTimer = [&](TObject*) {
        if (++ticks == 2)
            throw Exception("tick failed");
    };
    timer.SetEnabled(true);
    // Ticks arrive while messages are handled, so the test has to pump them itself. The Terminated
    // check lets the loop end if the application is told to quit before three ticks.
    while (ticks < 3 && !Application->Terminated())
        Application->HandleMessage();
    EXPECT_GE(ticks, 3);
    EXPECT_EQ(reported, "tick failed");
    timer.SetEnabled(false);
    const int after = ticks;
    // An empty event 30 ms ahead gives the loop something to handle. That is six intervals of 5
    // ms, so a timer that was still running would have had time to tick.
    QTimer::singleShot(30, [] {});
    Application->HandleMessage();
    EXPECT_EQ(ticks, after);
}

TEST_F(FormsTest, ClipboardTextCrossesAsWindows1252) {
    Clipboard()->SetAsText("caf\xE9 \xA7");
    EXPECT_EQ(Clipboard()->AsText(), "caf\xE9 \xA7");
    // Read through Qt, the same clipboard holds Unicode characters. Bytes E9 and A7 have the same
    // numbers there, so they can be written as QChar values.
    EXPECT_EQ(QApplication::clipboard()->text(), QString("caf") + QChar(0xE9) + " " + QChar(0xA7));
}

TEST_F(FormsTest, ScreenshotSavesAPictureOfAFormOrControl) {
    TForm form(nullptr);
    form.SetBounds(0, 0, 120, 80);
    auto c = new TCustomControl(&form);
    c->SetParent(&form);
    c->SetBounds(10, 10, 40, 30);
    c->SetColor(clRed);
    form.Show();
    const auto dir = std::filesystem::temp_directory_path();
    // The names are fixed, so a second run writes to the same files; both are removed at the end.
    const std::string formFile = (dir / "vod_ui_form.png").string();
    const std::string controlFile = (dir / "vod_ui_control.png").string();
    SaveScreenshot(&form, formFile);
    SaveScreenshot(c, controlFile);
    // This checks that a file with content was written, not what the picture shows. A missing file
    // fails too, because file_size throws for it.
    EXPECT_GT(std::filesystem::file_size(formFile), 0u);
    EXPECT_GT(std::filesystem::file_size(controlFile), 0u);
    std::filesystem::remove(formFile);
    std::filesystem::remove(controlFile);
}

// A borderless window with a sizing grip along its bottom 5 rows.
class TGripForm : public TForm {
public:
    using TForm::TForm;
    // Keeps the non-client button messages in the order they arrived.
    std::vector<uint32_t> nonClient;

protected:
    void Dispatch(TMessage& m) override {
        if (m.Msg == WM_NCHITTEST) {
            // The hit test carries a screen point, x in the low half of LParam and y in the high
            // half, so it is compared with the form's screen position. With top 50 and height 80
            // the grip begins at screen row 125, which is row 75 of the window.
            const TPoint p{LoSmall(m.LParam), HiSmall(m.LParam)};
            m.Result = p.Y >= Top() + Height() - 5 ? HTBOTTOM : HTCLIENT;
            // Returning here keeps the inherited handling from replacing the answer.
            return;
        }
        // The messages are noted and still passed on, because the sizing itself is done by the
        // inherited handling.
        if (m.Msg == WM_NCLBUTTONDOWN || m.Msg == WM_NCLBUTTONUP)
            nonClient.push_back(m.Msg);
        TForm::Dispatch(m);
    }
};

// Sends one mouse event straight to a widget, with a global position that matches the local one.
// Qt separates the button that caused an event from those held: a move has no causing button but
// Left held, and a release has Left as its cause and nothing held.
void SendMouseTo(QWidget* w, QEvent::Type type, QPoint local) {
    const QPoint global = w->mapToGlobal(local);
    QMouseEvent e(type, QPointF(local), QPointF(local), QPointF(global),
                  type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                  Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

TEST_F(FormsTest, SizingGripReportedByTheHitTestSizesTheWindow) {
    TGripForm form(nullptr);
    form.SetBorderStyle(bsNone);
    form.SetBounds(50, 50, 100, 80);
    int clientDowns = 0;
    form.OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int32_t, int32_t) {
        ++clientDowns;
    };
    form.Show();
    // Row 77 is on the grip, which starts at row 75. The drag then goes 20 rows down, so the
    // height grows from 80 to 100 while the width stays as it was.
    SendMouseTo(form.Widget(), QEvent::MouseButtonPress, {50, 77});
    SendMouseTo(form.Widget(), QEvent::MouseMove, {50, 97});
    SendMouseTo(form.Widget(), QEvent::MouseButtonRelease, {50, 97});
    EXPECT_EQ(form.Height(), 100);
    EXPECT_EQ(form.Width(), 100);
    EXPECT_EQ(form.nonClient, (std::vector<uint32_t>{WM_NCLBUTTONDOWN, WM_NCLBUTTONUP}));
    // A press on the grip turns into non-client messages and must not also run OnMouseDown. The
    // later press at row 20 is in the client area and does.
    EXPECT_EQ(clientDowns, 0);
    SendMouseTo(form.Widget(), QEvent::MouseButtonPress, {50, 20});
    SendMouseTo(form.Widget(), QEvent::MouseButtonRelease, {50, 20});
    EXPECT_EQ(clientDowns, 1);
}

TEST_F(FormsTest, FormBuiltInALoadingBracketAlignsOnceLoaded) {
    auto form = new TForm(Application);
    std::vector<std::string> loaded;
    {
        // Controls created through the bracket stay in the loading state, and their alignment
        // waits until Finish.
        TLoadingBracket bracket(form);
        form->SetBounds(0, 0, 300, 200);
        form->SetBorderWidth(2);
        auto panel = bracket.Create<TCustomControl>(form);
        panel->SetName("Panel1");
        panel->SetParent(form);
        panel->SetHeight(19);
        panel->SetAlign(alTop);
        auto grid = bracket.Create<TCustomControl>(form);
        grid->SetName("Grid1");
        grid->SetParent(form);
        grid->SetAlign(alClient);
        EXPECT_TRUE(panel->ComponentState().Contains(csLoading));
        EXPECT_EQ(grid->Width(), 0);  // nothing is placed while loading
        bracket.Finish();
        // A border of 2 on each side leaves 296 by 196 of the 300 by 200 form. The panel takes the
        // top 19 rows at full width and the grid gets the rest, rows 19 to 196, both in client
        // coordinates that begin inside the border.
        EXPECT_EQ(panel->BoundsRect(), Rect(0, 0, 296, 19));
        EXPECT_EQ(grid->BoundsRect(), Rect(0, 19, 296, 196));
    }
    delete form;
}

TEST_F(FormsTest, HintShowLetsTheControlChangeItsHint) {
    TForm form(nullptr);
    auto c = new TCustomControl(&form);
    c->SetParent(&form);
    c->SetBounds(0, 0, 50, 50);
    c->SetHint("plain");
    c->SetShowHint(true);
    std::string changeTo = "cell 3";
    // The original procedure is kept for two uses: messages other than the hint request are passed
    // on to it, and it is put back at the end.
    auto saved = c->WindowProc;
    c->WindowProc = [&](TMessage& m) {
        if (m.Msg == CM_HINTSHOW) {
            // LParam points to the hint record, so writing HintStr changes the text that will be
            // shown. It arrives holding the control's own hint.
            auto info = reinterpret_cast<THintInfo*>(m.LParam);
            EXPECT_EQ(info->HintStr, "plain");
            info->HintStr = changeTo;
            // A result other than 0 refuses the hint. An empty changeTo therefore makes the last
            // ActivateHint show nothing.
            m.Result = changeTo.empty() ? 1 : 0;
            return;
        }
        saved(m);
    };
    form.Show();
    c->Perform(WM_MOUSEMOVE, 0, MakeLParam(5, 5));  // the mouse rests on it
    Application->ActivateHint(c->ClientToScreen({5, 5}));
    EXPECT_EQ(Application->HintShowing(), "cell 3");
    Application->CancelHint();
    EXPECT_EQ(Application->HintShowing(), "");
    changeTo.clear();
    Application->ActivateHint(c->ClientToScreen({5, 5}));
    EXPECT_EQ(Application->HintShowing(), "");
    // The replacement refers to changeTo and saved, which are destroyed before the form because
    // they were declared after it. Putting the old procedure back stops messages sent during the
    // form's destruction from reaching them.
    c->WindowProc = saved;
}

TEST_F(FormsTest, ModalFormDisablesTheOtherWindowsButNotThoseOpenedMeanwhile) {
    TWatchdog watchdog;
    TForm main(nullptr);
    main.SetBorderStyle(bsNone);
    main.SetBounds(0, 0, 100, 100);
    int mainDowns = 0, popupDowns = 0;
    main.OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int32_t, int32_t) { ++mainDowns; };
    // Hidden before its form is first shown; showing the form must not bring it up.
    auto hidden = new TCustomControl(&main);
    hidden->SetParent(&main);
    hidden->Hide();
    main.Show();
    EXPECT_FALSE(hidden->Widget()->isVisible());
    TForm modal(nullptr);
    modal.SetBorderStyle(bsNone);
    modal.SetBounds(200, 0, 100, 100);
    TForm popup(nullptr);
    popup.SetBorderStyle(bsNone);
    popup.SetBounds(400, 0, 100, 100);
    popup.OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int32_t, int32_t) {
        ++popupDowns;
        modal.SetModalResult(mrOk);
    };
    // The popup is opened here because the modal form is already being shown by then, so it counts
    // as opened meanwhile and stays usable. The main form was open before and is disabled.
    modal.OnShow = [&](TObject*) {
        popup.Show();
        SynthesizeClick({50, 50});   // the main form: disabled
        SynthesizeClick({450, 50});  // the drop-down: usable
    };
    // Both clicks are queued with the main form's first, so it has had its turn by the time the
    // popup's click ends the loop with mrOk.
    EXPECT_EQ(modal.ShowModal(), mrOk);
    EXPECT_EQ(mainDowns, 0);
    EXPECT_EQ(popupDowns, 1);
    // Leaving the modal loop has to enable the other windows again.
    EXPECT_TRUE(main.Widget()->isEnabled());
}

// A border lies around the client area: an auto-sized form's client area is
// exactly its auto-sized panel, which holds its children inside its bevel;
// the panel's window sits inside the border, and a click there reaches the
// form in client coordinates.
TEST_F(FormsTest, AutoSizedFormWithABorderGetsTheClientSizeItsPanelNeeds) {
    TForm form(nullptr);
    form.SetBorderStyle(bsNone);
    form.SetBorderWidth(2);
    form.SetAutoSize(true);
    form.SetBounds(40, 40, 300, 200);
    auto panel = new TPanel(&form);
    panel->SetParent(&form);
    panel->SetBounds(0, 0, 300, 200);
    panel->SetAutoSize(true);
    auto child = new TCustomControl(&form);
    child->SetParent(panel);
    child->SetBounds(1, 1, 120, 60);
    // The child ends at 1 + 120 = 121 and 1 + 60 = 61. One more pixel for the bevel on the far
    // sides makes the panel 122 by 62.
    EXPECT_EQ(panel->BoundsRect(), Rect(0, 0, 122, 62));
    EXPECT_EQ(form.ClientRect(), Rect(0, 0, 122, 62));
    // The border adds 2 on each side: 122 + 4 = 126 wide and 62 + 4 = 66 high.
    EXPECT_EQ(form.Width(), 126);
    EXPECT_EQ(form.Height(), 66);
    form.Show();
    // The Qt geometry counts from the window's corner, so the border shows up as an offset of 2,
    // though the panel's own bounds begin at 0.
    EXPECT_EQ(panel->Widget()->geometry(), QRect(2, 2, 122, 62));
    EXPECT_EQ(form.ClientToScreen({0, 0}), panel->ClientToScreen({0, 0}));
    // The panel covers the whole client area and would take the click, so it is hidden first.
    panel->Hide();
    TPoint at{-1, -1};
    form.OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int32_t x, int32_t y) {
        at = {x, y};
    };
    // Position (12, 7) in the window less the border of 2 is (10, 5) in client coordinates.
    SendMouseTo(form.Widget(), QEvent::MouseButtonPress, {12, 7});
    SendMouseTo(form.Widget(), QEvent::MouseButtonRelease, {12, 7});
    EXPECT_EQ(at, (TPoint{10, 5}));
}

}  // namespace forms_test
