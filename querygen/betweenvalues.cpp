/*
 * Turns a two-value criteria text into a pair of edits and back again. The constructor builds
 * three pairs of edits, all hidden, and PrepareValues later reveals the one that fits the value
 * mode and fills it from the split text. The mode, separator, current text and editor parameters
 * must therefore be set before PrepareValues runs. GetResultText reads the same pair, puts the
 * values in ascending order and joins them with the separator that was used for splitting, so its
 * result can be fed back in as current text.
 */
#include "querygen/betweenvalues.h"

#include <cmath>

#include "controls/kwmbuttons.h"
#include "controls/kwmdbgridcelleditor.h"
#include "controls/kwmeditssource.h"
#include "controls/lucode.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/datetimetext.h"
#include "platform/rtl/format.h"
#include "platform/rtl/numbertext.h"
#include "platform/rtl/properties.h"
#include "platform/rtl/sysutils.h"
#include "platform/ui/extctrls.h"

VOD_IMPLEMENT_CLASS(TBetweenValuesForm)

void SplitBetweenText(const std::string& text, const std::string& separator, std::string& first,
                      std::string& second) {
    // An empty separator counts as absent, because find would match it at position 0 and push the
    // whole text into the second value. Only the first occurrence splits: with ";" the text " 1 ;
    // 2;3" gives "1" and "2;3".
    const size_t at = separator.empty() ? std::string::npos : text.find(separator);
    if (at == std::string::npos) {
        first = Trim(text);
        second.clear();
        return;
    }
    first = Trim(text.substr(0, at));
    second = Trim(text.substr(at + separator.size()));
}

TBetweenValuesForm::TBetweenValuesForm(TComponent* owner)
    : TfmDropDown(owner), params_(std::make_unique<TkwmDBEditParams>()) {
    {
        TLoadingBracket bracket(this);
        Font()->SetName("Arial");
        Font()->SetHeight(-12);
        SetClientSize(200, 89);

        tweenDates_ = bracket.Create<TPanel>(this);
        tweenDates_->SetName("tweenDates");
        tweenDates_->SetParent(this);
        tweenDates_->SetBounds(0, 0, 200, 89);
        tweenDates_->SetAlign(alTop);
        tweenDates_->SetBevelInner(bvLowered);
        tweenDates_->SetCaption("");

        label1_ = bracket.Create<TLabel>(this);
        label1_->SetParent(tweenDates_);
        label1_->SetBounds(8, 8, 45, 15);
        label1_->SetCaption("between");
        label2_ = bracket.Create<TLabel>(this);
        label2_->SetParent(tweenDates_);
        label2_->SetBounds(8, 34, 45, 15);
        label2_->SetCaption("and");

        // Both edits of a pair start at the same place and hidden; PrepareValues moves the second
        // one down to the row of label2_.
        const auto dateEdit = [&](const char* name) {
            auto* edit = bracket.Create<TluDateTime>(this);
            edit->SetName(name);
            edit->SetParent(tweenDates_);
            edit->SetBounds(64, 6, 115, 19);
            edit->Formatting()->SetDateFmt("dd/mm/yyyy");
            edit->Formatting()->SetTimeFmt("hh:mm");
            edit->Formatting()->SetSeparator(" ");
            edit->Formatting()->SetDateFirst(true);
            edit->SetVisible(false);
            return edit;
        };
        datetime1_ = dateEdit("datetime1");
        datetime2_ = dateEdit("datetime2");
        const auto alphaEdit = [&](const char* name) {
            auto* edit = bracket.Create<TkwmEdit>(this);
            edit->SetName(name);
            edit->SetParent(tweenDates_);
            edit->SetBounds(64, 6, 115, 21);
            edit->SetTrimOnExit(false);
            edit->SetVisible(false);
            return edit;
        };
        alpha1_ = alphaEdit("alpha1");
        alpha2_ = alphaEdit("alpha2");
        const auto numberEdit = [&](const char* name) {
            auto* edit = bracket.Create<TluCalc>(this);
            edit->SetName(name);
            edit->SetParent(tweenDates_);
            edit->SetBounds(64, 6, 115, 19);
            edit->SetDecimalPlaces(2);
            edit->SetVisible(false);
            return edit;
        };
        number1_ = numberEdit("number1");
        number2_ = numberEdit("number2");

        acceptBetween_ = bracket.Create<TkwmPGButton>(this);
        acceptBetween_->SetName("AcceptBetween");
        acceptBetween_->SetParent(tweenDates_);
        acceptBetween_->SetBounds(4, 56, 35, 31);
        acceptBetween_->SetPredefinedGlyph(pgTick);
        kwmPGButton2_ = bracket.Create<TkwmPGButton>(this);
        kwmPGButton2_->SetName("kwmPGButton2");
        kwmPGButton2_->SetParent(tweenDates_);
        kwmPGButton2_->SetBounds(39, 56, 35, 31);
        kwmPGButton2_->SetPredefinedGlyph(pgCross);
        bracket.Finish();
    }
    // acceptBetween_ gets no handler in this constructor; the AcceptBetween accessor lets the
    // form's user attach one.
    kwmPGButton2_->OnClick = [this](TObject* s) { kwmPGButton2Click(s); };
    OnClose = [this](TObject* s, TCloseAction& a) { FormClose(s, a); };
}

// Defined here because the header only forward-declares TkwmDBEditParams, and unique_ptr needs the
// complete type to delete params_.
TBetweenValuesForm::~TBetweenValuesForm() = default;

// A null pointer leaves params_ as it was, so the date-time kind and the decimals keep their
// earlier settings.
void TBetweenValuesForm::SetEditParams(const TkwmDBEditParams* params) {
    if (params == nullptr)
        return;
    CopyEditParams(*params, *params_);
}

// The four nested settings objects are copied with Assign, so the target keeps its own instances
// and shares none with the source. A setting added to the parameters has to be added here too.
void CopyEditParams(const TkwmDBEditParams& from, TkwmDBEditParams& to) {
    to.SetCellEditor(from.CellEditor());
    to.SetAllowedInput(from.AllowedInput());
    to.SetAutoEditType(from.AutoEditType());
    to.SetMultiDelim(from.MultiDelim());
    to.DateTime()->Assign(from.DateTime());
    to.Numbers()->Assign(from.Numbers());
    to.Simple()->Assign(from.Simple());
    to.Lookup()->Assign(from.Lookup());
}

// caFree destroys the form once it closes, so GetResultText must be called before Close and
// pointers to the form or its edits must not be used afterwards.
void TBetweenValuesForm::FormClose(TObject*, TCloseAction& Action) {
    Action = caFree;
}

void TBetweenValuesForm::kwmPGButton2Click(TObject*) {
    Close();
}

// Nothing here hides an edit, so the mode must be final before the first call.
void TBetweenValuesForm::PrepareValues() {
    TControl *first = alpha1_, *second = alpha2_;
    if (mode_ == 1) {
        first = datetime1_;
        second = datetime2_;
        for (TluDateTime* edit : {datetime1_, datetime2_})
            edit->Formatting()->SetKind(params_->DateTime()->Kind());
    } else if (mode_ == 2) {
        first = number1_;
        second = number2_;
        for (TluCalc* edit : {number1_, number2_})
            edit->SetDecimalPlaces(params_->Numbers()->Decimals());
    }
    first->SetBounds(64, 6, first->Width(), first->Height());
    second->SetBounds(64, 32, second->Width(), second->Height());
    first->Show();
    second->Show();
    // With no current text the edits are shown with the contents they already have.
    if (current_.empty())
        return;
    std::string value1, value2;
    SplitBetweenText(current_, separator_, value1, value2);
    if (mode_ == 1) {
        const auto read = [](const std::string& text) {
            TDateTime value = 0;
            // Text that doesn't parse as a date and time starts the edit at the present moment.
            return TryStrToDateTime(text, value) ? value : Now();
        };
        datetime1_->SetluDateTime(read(value1));
        datetime2_->SetluDateTime(read(value2));
    } else if (mode_ == 2) {
        number1_->SetText(value1);
        number2_->SetText(value2);
    } else {
        alpha1_->SetText(value1);
        alpha2_->SetText(value2);
    }
}

// The kind decides which part of the value is written, and an unlisted kind puts the marker text
// into the result instead of raising an error.
std::string TBetweenValuesForm::DateTimeText(double value) const {
    switch (params_->DateTime()->Kind()) {
        case kwmkDate:
            return DateToStr(value);
        case kwmkTime:
            return TimeToStr(value);
        case kwmkDateTime:
            return DateTimeToStr(value);
        default:
            return "** error **";
    }
}

std::string TBetweenValuesForm::NumberText(double value) const {
    const int32_t decimals = params_->Numbers()->Decimals();
    // Infinity and NaN have no usable text, so that side of the result is left empty.
    if (!std::isfinite(value))
        return "";
    // Truncation comes first because the format alone would round: 2.9 becomes "2", not "3".
    if (decimals < 1)
        return Trim(Format("%100.0f", {std::trunc(value)}));
    // The width of 100 pads with leading spaces, which Trim removes. With 2 decimals the format is
    // "%100.2f" and 3.456 becomes "3.46".
    return Trim(Format("%100." + IntToStr(decimals) + "f", {value}));
}

// The stored values are compared before any formatting, and the swap touches only local copies, so
// the edits keep the order the user entered.
void TBetweenValuesForm::GetResultText(std::string& text) const {
    if (mode_ == 1) {
        // Both edits commit their text before either value is read, so the comparison below works
        // on committed values.
        for (TluDateTime* edit : {datetime1_, datetime2_})
            edit->CommitText();
        double a = datetime1_->luDateTime(), b = datetime2_->luDateTime();
        if (b < a)
            std::swap(a, b);
        text = DateTimeText(a) + separator_ + DateTimeText(b);
    } else if (mode_ == 2) {
        // Numbers compare by value: 10 and 9 with separator ";" and no decimals give "9;10".
        double a = number1_->GetValue(), b = number2_->GetValue();
        if (b < a)
            std::swap(a, b);
        text = NumberText(a) + separator_ + NumberText(b);
    } else {
        std::string a = alpha1_->Text(), b = alpha2_->Text();
        // Plain text compares character by character, so "10" sorts before "9" and uppercase
        // letters before lowercase ones.
        if (b < a)
            std::swap(a, b);
        text = a + separator_ + b;
    }
}
