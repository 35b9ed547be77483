// TluCalc: the number entry with the calculator drop-down.

#include "controls/lucode.h"
#include "controls/lucode_p.h"
#include "platform/rtl/format.h"
#include "platform/rtl/formatsettings.h"
#include "platform/rtl/numbertext.h"
#include "platform/rtl/properties.h"

// Keeps a number as formatted text in an edit and lets a drop-down calculator replace it. The
// number is read back from the text by keeping only its numeric characters, and SetText formats
// whatever it is given in the same way, so grouped and plain input are both accepted. An operator
// key, a double click or RunLookup prepares the calculator in OpenCalculator and then runs it in
// ShowCalculator. Between those two calls and until the drop-down ends, calculator_ holds the link
// through which CalculatorResult fetches the total.
VOD_IMPLEMENT_CLASS(TluCalc,
                    Publish::String(
                        "Text", [](const TluCalc& c) { return c.Text(); }, &TluCalc::SetText),
                    Publish::Integer("DecimalPlaces", &TluCalc::DecimalPlaces,
                                     &TluCalc::SetDecimalPlaces),
                    Publish::String("ButtonChar", &TluCalc::ButtonChar, &TluCalc::SetButtonChar),
                    Publish::String("DisplayFormat", &TluCalc::DisplayFormat,
                                    &TluCalc::SetDisplayFormat),
                    Publish::Boolean("Positives", &TluCalc::Positives, &TluCalc::SetPositives),
                    Publish::Boolean("Negatives", &TluCalc::Negatives, &TluCalc::SetNegatives))

namespace {

bool IsNumericChar(char c) {
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == FormatSettings.DecimalSeparator;
}

// Drops grouping separators and any other decoration: with '.' as the decimal separator,
// "1,234.50" becomes "1234.50".
std::string NumericCharsOf(const std::string& text) {
    std::string out;
    for (char c : text)
        if (IsNumericChar(c))
            out += c;
    return out;
}

bool IsOperatorKey(char c) {
    return c == '%' || c == '*' || c == '+' || c == '-' || c == '/' || c == '@';
}

}  // namespace

TluCalc::TluCalc(TComponent* owner) : TluBaseClass(owner) {
    // The button calls back into this edit to paint its caption, so SetButtonChar only has to
    // invalidate the button.
    Button()->OnDrawCaption = [this](TCanvas* canvas, TRect area) { DrawButtonChar(canvas, area); };
}

TluCalc::~TluCalc() = default;

std::string TluCalc::FormatNumber(const std::string& text) const {
    const std::string numeric = NumericCharsOf(text);
    if (numeric.empty())
        return {};
    const double value = StrToFloat(numeric);
    if (!displayFormat_.empty())
        return Format("%" + displayFormat_, {value});
    // The star takes the precision from the first argument: with two places and English
    // separators, 1234.5 shows as "1,234.50".
    return Format("%0.*n", {decimalPlaces_, value});
}

void TluCalc::SetText(const std::string& value) {
    TluBaseClass::SetText(FormatNumber(value));
}

void TluCalc::SetButtonChar(const std::string& value) {
    buttonChar_ = value;
    Button()->Invalidate();
}

void TluCalc::SetDisplayFormat(const std::string& value) {
    if (value == displayFormat_)
        return;
    displayFormat_ = value;
    // The shown text is the source of the number here, so digits the former format rounded away do
    // not come back.
    SetText(Text());
}

std::string TluCalc::GetNumericText() const {
    return NumericCharsOf(Text());
}

double TluCalc::GetValue() const {
    double value = 0;
    return TryStrToFloat(GetNumericText(), value) ? value : 0;
}

// Decides whether a calculator total fits the allowed signs. With only positives_ set, "5.00"
// passes, "-5.00" is refused and "-0.00" still passes as a zero.
bool TluCalc::AcceptSign(const std::string& result) const {
    if (result.empty() || (positives_ && negatives_))
        return true;
    const bool negative = result[0] == '-';
    if (positives_ && !negative)
        return true;
    if (negatives_ && negative)
        return true;
    // Otherwise only a zero passes. The value is read without the grouping
    // separators, so that a grouped total such as "-1,234.00" is not taken
    // for a zero.
    double value = 0;
    if (!TryStrToFloat(NumericCharsOf(result), value))
        value = 0;
    return value == 0;
}

void TluCalc::CMEnter(TMessage& m) {
    TluBaseClass::CMEnter(m);
    SetText(GetNumericText());
    // Selecting comes after the text is rewritten, so that it covers the formatted text and the
    // next key replaces it.
    SelectAll();
}

void TluCalc::CMExit(TMessage& m) {
    // A text that is no number (a lone sign) is dropped: the edit empties,
    // as a user leaving a half-typed number expects, and no error interrupts
    // the move of the focus.
    const std::string numeric = GetNumericText();
    double value = 0;
    // The value is first rounded to decimalPlaces_; SetText then strips the grouping again and
    // applies displayFormat_ if there is one.
    if (!numeric.empty() && TryStrToFloat(numeric, value))
        SetText(Format("%0." + std::to_string(decimalPlaces_) + "n", {value}));
    else
        TluBaseClass::SetText("");
    TluBaseClass::CMExit(m);
}

void TluCalc::KeyDown(uint16_t& key, TShiftState shift) {
    TluBaseClass::KeyDown(key, shift);
    if (shift.Contains(ssShift) && (key == VK_DELETE || key == VK_BACK)) {
        SetText("");
        // Zeroing the key marks it as handled. OnClear is called after this, when the text is
        // already empty.
        key = 0;
        if (OnClear)
            OnClear(this);
    }
}

void TluCalc::KeyPress(char& key) {
    TluBaseClass::KeyPress(key);
    if (key == 0)
        return;
    // A sign that is not allowed is dropped before the operator test, so it cannot open the
    // calculator either.
    if ((key == '-' && !negatives_) || (key == '+' && !positives_)) {
        key = 0;
        return;
    }
    // Control characters such as backspace pass through. The cast keeps bytes above 127 from
    // counting as negative and thus as control characters.
    if (static_cast<unsigned char>(key) < 32)
        return;
    // Only in an empty edit is a minus the start of a number; after "12" it is an operator and
    // opens the calculator.
    if (key == '-' && Text().empty())
        return;
    if (IsOperatorKey(key)) {
        const char op = key;
        // The operator goes to the calculator and must not also be typed into the edit.
        key = 0;
        if (!OpenCalculator())
            return;
        TCustomMemo* expression = calculator_->Expression();
        // OpenCalculator has already put the number into the expression, so typing '*' after "12"
        // gives the lines "12" and "* ". This must happen before ShowCalculator, which drops the
        // link on its way out.
        expression->Lines()->Add(std::string(1, op) + " ");
        expression->SetSelStart(static_cast<int32_t>(expression->Text().size()));
        expression->ScrollToCaret();
        ShowCalculator();
        return;
    }
    if (key == FormatSettings.DecimalSeparator) {
        if (decimalPlaces_ == 0 || Text().find(key) != std::string::npos)
            key = 0;
        return;
    }
    if (key < '0' || key > '9')
        key = 0;
}

void TluCalc::RunLookup() {
    if (OpenCalculator())
        ShowCalculator();
}

void TluCalc::DblClick() {
    RunLookup();
}

bool TluCalc::OpenCalculator() {
    DoBeforeLookup();
    TCustomForm* owningForm = nullptr;
    // This first call is made for the owning form, which becomes the owner of the calculator; the
    // position is worked out below, once the drop-down form exists.
    PlaceDropDown(this, &owningForm);
    calculator_ = MakeluCalculator(owningForm ? static_cast<TComponent*>(owningForm) : this);
    if (!calculator_)
        return false;
    TCustomMemo* expression = calculator_->Expression();
    expression->SetText(GetNumericText());
    calculator_->SetDecimals(decimalPlaces_);
    TfmDropDown* form = calculator_->Form();
    form->SetAnimateDropDown(false);
    expression->SetSelStart(static_cast<int32_t>(expression->Text().size()));
    calculatorAt_ = PlaceDropDown(form);
    calculator_->SetOnSaveValue([this](TObject* sender) { CalculatorResult(sender); });
    return true;
}

void TluCalc::ShowCalculator() {
    if (!calculator_)
        return;
    // The link is dropped when the drop-down ends, however it ends; the
    // form frees itself on closing.
    struct Reset {
        std::unique_ptr<TluCalculatorLink>& link;
        ~Reset() { link.reset(); }
    } reset{calculator_};
    TfmDropDown* form = calculator_->Form();
    form->SetWantOnClose(caFree);
    form->DropDownAt(this, calculatorAt_.X, calculatorAt_.Y, -1, -1);
}

void TluCalc::CalculatorResult(TObject*) {
    if (!calculator_)
        return;
    const std::string total = calculator_->CurrentTotal();
    // A refused total leaves both the edit and the open calculator as they are, so the user can go
    // on calculating.
    if (!AcceptSign(total))
        return;
    SetText(total);
    calculator_->Form()->Close();
    DoAfterLookup(Variant(Text()), Variant(GetNumericText()), alExternal);
}

void TluCalc::DrawButtonChar(TCanvas* canvas, TRect area) {
    if (buttonChar_.empty())
        return;
    // Only the first byte of buttonChar_ is drawn.
    const std::string ch = buttonChar_.substr(0, 1);
    canvas->Font()->SetName("Arial");
    canvas->Font()->SetSize(10);
    canvas->Font()->SetStyle({fsBold});
    canvas->Font()->SetColor(clBlack);
    canvas->Brush()->SetStyle(bsClear);
    const TSize size = canvas->TextExtent(ch);
    // Centres the character: in an area 20 wide, a character 8 wide starts 6 from the left edge.
    canvas->TextOut(area.Left + (area.Width() - size.cx) / 2,
                    area.Top + (area.Height() - size.cy) / 2, ch);
}
