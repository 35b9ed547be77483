// The date-time edit: how values show, typed absolute and relative
// entries read on Enter and on leaving, the keys it refuses, Esc and
// Ctrl+D, and the date-time picker (a fake) with its result.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>

#include "controls/lucode.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/datetimetext.h"
#include "platform/rtl/formatsettings.h"
#include "tests/controls/lucode_fixture.h"

namespace {

// Stands in for the real picker: Setup records what the edit asked for, and the getters return
// whatever a test wrote into the public fields. The fixture also needs form_ to be reachable,
// because it hooks the form's OnShow.
class TFakePicker : public TluDateTimePickerLink {
public:
    // The form belongs to owner, so the fake has no destructor that frees it.
    explicit TFakePicker(TComponent* owner) : form_(new TfmDropDown(owner)) {
        form_->SetBounds(0, 0, 300, 200);
    }
    TfmDropDown* Form() override { return form_; }
    void SetOnAccept(TNotifyEvent handler) override { onAccept_ = std::move(handler); }
    void Setup(bool dateWanted, bool timeWanted, TDateTime value) override {
        dateWanted_ = dateWanted;
        timeWanted_ = timeWanted;
        setupValue_ = value;
    }
    TDateTime GetPickedValue() override { return picked_; }
    bool DateChosen() override { return dateChosen_; }
    bool TimeChosen() override { return timeChosen_; }

    TfmDropDown* form_;
    TNotifyEvent onAccept_;
    bool dateWanted_ = false, timeWanted_ = false;
    // Starts at -1, so a Setup call that passes 0 can be told from no call.
    TDateTime setupValue_ = -1;
    TDateTime picked_ = 0;
    // Both parts count as chosen unless a test says otherwise.
    bool dateChosen_ = true, timeChosen_ = true;
};

// Makes KeyDown callable, so a test can pass a shift state that Type cannot send.
class TDateTimeProbe : public TluDateTime {
public:
    explicit TDateTimeProbe(TComponent* owner) : TluDateTime(owner) {}
    using TluDateTime::KeyDown;
};

class LookupDateTimeTest : public LookupEditFixture<TDateTimeProbe, TFakePicker, 140> {
protected:
    void SetUp() override {
        LookupEditFixture::SetUp();
        // Setting a factory hands back the one it replaces. The lambda captures this fixture, so
        // it must not stay installed after the test.
        previous =
            SetluDateTimePickerFactory([this](TComponent* owner) { return MakeFake(owner); });
    }
    void TearDown() override {
        SetluDateTimePickerFactory(std::move(previous));
        LookupEditFixture::TearDown();
    }
    // Types the characters into the focused edit's window; "\r" is Enter
    // and "\x1b" Esc.
    void Type(const std::string& text) {
        for (char c : text) {
            // Characters other than Enter and Esc carry key code 0, so the edit can know them only
            // by the event's text.
            const int key = c == '\r' ? Qt::Key_Return : c == 27 ? Qt::Key_Escape : 0;
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(QChar(c)));
            // sendEvent delivers at once, so a test can check the edit as soon as Type returns.
            QCoreApplication::sendEvent(edit->Widget(), &press);
            QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(QChar(c)));
            QCoreApplication::sendEvent(edit->Widget(), &release);
        }
    }
    TluDateTimePickerFactory previous;
};

TEST_F(LookupDateTimeTest, ValuesShowByKindAndTheirOwnParts) {
    const TDateTime day = EncodeDate(2026, 3, 5);
    const TDateTime time = EncodeTime(14, 30, 0, 0);
    EXPECT_EQ(edit->Text(), "");
    edit->SetluDateTime(day + time);
    // The default kind shows the date alone, although the value also holds 14:30.
    EXPECT_EQ(edit->Text(), "05/03/2026");
    // The whole part of a TDateTime is the day and the fraction the time. Under kwmkDateTime a
    // part that is zero is left out: day alone gives no "00:00", time alone gives just "14:30",
    // and 0 gives an empty text.
    const struct {
        TDateTime value;
        TkwmDateTimeKind kind;
        bool dateFirst;
        const char* shown;
    } cases[] = {
        {day, kwmkDateTime, true, "05/03/2026"},
        {day + time, kwmkDateTime, true, "05/03/2026 14:30"},
        {day + time, kwmkDateTime, false, "14:30 05/03/2026"},
        {time, kwmkDateTime, true, "14:30"},
        {0, kwmkDateTime, true, ""},
        {day + time, kwmkTime, true, "14:30"},
        {day + time, kwmkBlank, true, ""},
    };
    for (const auto& c : cases) {
        edit->Formatting()->SetDateFirst(c.dateFirst);
        edit->Formatting()->SetKind(c.kind);
        // The kind set on Formatting decides the result, not the kwmkBlank argument: five of the
        // seven cases still show text.
        EXPECT_EQ(edit->FormatValue(c.value, kwmkBlank), c.shown);
    }
    // Writing a format shows the value again.
    edit->Formatting()->SetKind(kwmkDateTime);
    edit->Formatting()->SetDateFirst(true);
    // The edit still holds day + time from the start of the test, as the loop only formatted
    // values passed to it.
    edit->Formatting()->SetTimeFmt("hh:nn:ss");
    EXPECT_EQ(edit->Text(), "05/03/2026 14:30:00");
    edit->SetluDateTime(0);
    EXPECT_EQ(edit->Text(), "");
}

TEST_F(LookupDateTimeTest, ARelativeEntryTypedIntoTheSelectedEditIsReadOnEnter) {
    edit->SetluDateTime(EncodeDate(2026, 3, 5));  // a Thursday
    edit->SetFocus();
    // Focus selects all ten characters of "05/03/2026", so the first typed character replaces the
    // whole date.
    EXPECT_EQ(edit->SelLength(), 10);
    Type("+3d");
    EXPECT_TRUE(edit->Typing());
    EXPECT_EQ(edit->Text(), "+3d");
    Type("\r");
    EXPECT_FALSE(edit->Typing());
    // Sunday the 8th moves on to Monday the 9th.
    EXPECT_EQ(edit->luDateTime(), EncodeDate(2026, 3, 9));
    EXPECT_EQ(edit->Text(), "09/03/2026");
}

TEST_F(LookupDateTimeTest, DigitsStartAFreshEntryReadWhenLeaving) {
    edit->SetluDateTime(EncodeDate(2026, 3, 5));
    edit->SetFocus();
    Type("12052011");
    EXPECT_EQ(edit->Text(), "12052011");
    // Moving the focus reads the entry just as Enter does.
    other->SetFocus();
    // Without separators the digits split by position, day first: 12, 05, 2011.
    EXPECT_EQ(edit->luDateTime(), EncodeDate(2011, 5, 12));
    EXPECT_EQ(edit->Text(), "12/05/2011");

    // A digit with the caret in the text shows the typing format first.
    edit->SetFocus();
    // This drops the selection made by focus, so the digit no longer replaces the text. The 7
    // still lands at the end, not at position 0.
    edit->SetSelStart(0);
    Type("7");
    EXPECT_EQ(edit->Text(), "12/05/20117");
}

TEST_F(LookupDateTimeTest, KeysAnEntryRefuses) {
    edit->SetFocus();
    Type("1/2/3/4x");
    EXPECT_EQ(edit->Text(), "1/2/34");  // the third separator and the letter refused
    // Esc ends the first entry, so the relative one starts afresh.
    Type("\x1b");
    edit->SelectAll();
    Type("+2q w");
    EXPECT_EQ(edit->Text(), "+2w");  // a relative entry takes digits and unit letters

    edit->Formatting()->SetKind(kwmkTime);
    edit->SelectAll();
    // Step by step: "14", "." turned into ":", "30", "/" dropped, "." turned into ":", "5".
    Type("14.30/.5");
    EXPECT_EQ(edit->Text(), "14:30:5");  // "." becomes ":"; "/" is no time character
    // Hours, minutes and seconds need two separators, so a third is refused.
    Type(":");
    EXPECT_EQ(edit->Text(), "14:30:5");

    edit->Formatting()->SetKind(kwmkDateTime);
    edit->SelectAll();
    // Two spaces are accepted, one after the date and one inside the time. The third is dropped,
    // which joins 2 and 3 into "23".
    Type("1/2/2026 1 2 3");
    EXPECT_EQ(edit->Text(), "1/2/2026 1 23");
}

TEST_F(LookupDateTimeTest, EscBringsBackTheValueFromBeforeTyping) {
    edit->SetluDateTime(EncodeDate(2026, 3, 5));
    edit->SetFocus();
    // The digits replace the selected date but are never read, since neither Enter nor a change of
    // focus follows.
    Type("0103");
    Type("\x1b");
    EXPECT_FALSE(edit->Typing());
    EXPECT_EQ(edit->Text(), "05/03/2026");
    EXPECT_EQ(edit->luDateTime(), EncodeDate(2026, 3, 5));
}

TEST_F(LookupDateTimeTest, UnreadableTextShowsTheErrorAndKeepsTheValue) {
    edit->SetluDateTime(EncodeDate(2026, 3, 5));
    edit->SetFocus();
    // There is no day 45 or month 45, so the Enter at the end fails to read a date. Only the text
    // changes; the last good value stays.
    Type("45/45/2026\r");
    EXPECT_EQ(edit->Text(), "DATE ERROR");
    EXPECT_EQ(edit->luDateTime(), EncodeDate(2026, 3, 5));
}

TEST_F(LookupDateTimeTest, CtrlDEmptiesAndLeavingKeepsZero) {
    int clears = 0;
    edit->OnClear = [&](TObject*) { ++clears; };
    edit->SetluDateTime(EncodeDate(2026, 3, 5));
    edit->SetFocus();
    // KeyDown takes the key by reference, so it needs a variable.
    uint16_t key = 'D';
    edit->KeyDown(key, {ssCtrl});
    EXPECT_EQ(edit->Text(), "");
    EXPECT_EQ(edit->luDateTime(), 0);
    EXPECT_EQ(clears, 1);
    // Leaving with an empty text must neither bring the old date back nor show an error.
    other->SetFocus();
    EXPECT_EQ(edit->luDateTime(), 0);
    EXPECT_EQ(edit->Text(), "");
}

TEST_F(LookupDateTimeTest, ThePickerIsSetUpByKindAndItsValueShown) {
    TWatchdog watchdog;
    const TDateTime day = EncodeDate(2026, 3, 5), time = EncodeTime(9, 15, 0, 0);
    edit->Formatting()->SetKind(kwmkDateTime);
    edit->SetluDateTime(day);
    std::vector<std::string> after;
    // The key carries the full pick, while the data reads "05/03/2026" without the time. The mode
    // is alExternal for a value that came from the picker.
    edit->AfterLookup = [&](TObject*, const Variant& key, const Variant& data,
                            TAfterLookupMode mode) {
        after = {FormatDateTime("dd/mm/yyyy hh:nn", key.AsDateTime()), data.AsString(),
                 mode == alExternal ? "external" : "internal"};
    };
    // Runs from the form's OnShow, so these checks and the accept happen while the picker is down.
    whileDown = [&](TFakePicker& p) {
        EXPECT_TRUE(p.dateWanted_);
        EXPECT_TRUE(p.timeWanted_);
        EXPECT_EQ(p.setupValue_, day);
        // The edit is 19 high, so the picker's top left corner meets the edit's bottom left.
        EXPECT_EQ(p.form_->BoundsRect().TopLeft(), edit->ClientToScreen({0, 19}));
        p.picked_ = day + time;
        p.onAccept_(nullptr);
    };
    edit->DblClick();
    Application->ProcessMessages();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(edit->luDateTime(), day + time);
    EXPECT_EQ(edit->Text(), "05/03/2026 09:15");
    EXPECT_EQ(after, (std::vector<std::string>{"05/03/2026 09:15", "05/03/2026", "external"}));

    // Only the time chosen: the time alone shows.
    whileDown = [&](TFakePicker& p) {
        p.picked_ = time;
        // Each lookup makes a new fake, so this flag does not carry over to the lookups below.
        p.dateChosen_ = false;
        p.onAccept_(nullptr);
    };
    edit->RunLookup();
    Application->ProcessMessages();
    EXPECT_EQ(edit->Text(), "09:15");

    // A time edit wants no date; a blank edit never shows the pick.
    edit->Formatting()->SetKind(kwmkTime);
    whileDown = [&](TFakePicker& p) {
        EXPECT_FALSE(p.dateWanted_);
        EXPECT_TRUE(p.timeWanted_);
        p.picked_ = day + time;
        p.onAccept_(nullptr);
    };
    edit->RunLookup();
    Application->ProcessMessages();
    EXPECT_EQ(edit->Text(), "09:15");
    edit->Formatting()->SetKind(kwmkBlank);
    whileDown = [&](TFakePicker& p) {
        // A blank kind asks for both parts, and the pick is stored even though the text stays
        // empty.
        EXPECT_TRUE(p.dateWanted_);
        EXPECT_TRUE(p.timeWanted_);
        p.picked_ = day + time;
        p.onAccept_(nullptr);
    };
    edit->RunLookup();
    Application->ProcessMessages();
    EXPECT_EQ(edit->luDateTime(), day + time);
    EXPECT_EQ(edit->Text(), "");
    // One double click and three RunLookup calls, each with its own picker.
    EXPECT_EQ(opened, 4);
}

TEST_F(LookupDateTimeTest, OnLookupReplacesThePickerAndLookupCanBeBarred) {
    int lookups = 0, before = 0;
    edit->BeforeLookup = [&](TObject*) { ++before; };
    edit->OnLookup = [&](TObject*) { ++lookups; };
    edit->DblClick();
    EXPECT_EQ(before, 1);
    EXPECT_EQ(lookups, 1);
    // The handler takes the picker's place, so the factory is not called at all.
    EXPECT_EQ(opened, 0);
    // Barring stops RunLookup before either handler, so both counts stay at 1.
    edit->SetLookupAllowed(false);
    edit->RunLookup();
    EXPECT_EQ(before, 1);
    EXPECT_EQ(lookups, 1);
}

}  // namespace
