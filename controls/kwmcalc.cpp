// The calculator drop-down: its expression language, the typing rules of
// the expression memo, the memory list and the help text.

#include "controls/kwmcalc.h"

#include <charconv>
#include <cmath>

#include "controls/kwmbuttons.h"
#include "controls/kwmeditssource.h"
#include "platform/rtl/format.h"
#include "platform/rtl/numbertext.h"
#include "platform/rtl/properties.h"
#include "platform/rtl/stringlist.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/extctrls.h"

VOD_IMPLEMENT_CLASS(TkwmCalcForm)

namespace {

// ExpressionKeyPress uses this list too, so an operator added here also starts a new line in the
// memo and needs a case in Apply.
constexpr std::string_view kOperators = "+-*/%@";

bool IsOperator(char c) {
    return kOperators.find(c) != std::string_view::npos;
}

// Applies op to the operand texts; false when either is not a number or
// the result is not finite (division by zero among others).
bool Apply(char op, const std::string& left, const std::string& right, std::string& result) {
    double a = 0, b = 0;
    if (!TryStrToFloat(left, a) || !TryStrToFloat(right, b))
        return false;
    double r = 0;
    switch (op) {
        case '+':
            r = a + b;
            break;
        case '-':
            r = a - b;
            break;
        case '*':
            r = a * b;
            break;
        case '/':
            r = a / b;
            break;
        // The two percent operators differ: 5 % 20 is 5 / 20 * 100 = 25, while 5 @ 20 is 5 * 20 /
        // 100 = 1.
        case '%':
            r = (a / b) * 100;
            break;
        case '@':
            r = a * b / 100;
            break;
        default:
            return false;
    }
    if (!std::isfinite(r))
        return false;
    // Written only after both operands have been read, because EvaluateFlat passes the same string
    // as left operand and result.
    result = FloatToStr(r);
    return true;
}

// Left to right, no precedence.
bool EvaluateFlat(const std::string& text, std::string& result) {
    std::string left, right;
    char pending = 0;
    // Each new operator first works out the one before it, so 2+3*4 becomes 5 at the * and ends as
    // 5 * 4 = 20.
    for (char c : text) {
        if (IsOperator(c)) {
            if (pending) {
                if (!Apply(pending, left, right, left))
                    return false;
                right.clear();
            }
            pending = c;
        } else if (pending) {
            right += c;
        } else {
            left += c;
        }
    }
    // Without an operator the text is handed back unchecked, so a caller that needs a number has
    // to parse it, as CurrentTotal does.
    if (!pending) {
        result = left;
        return true;
    }
    // A text with a single operator and nothing before it counts from zero: -5 is worked out as 0
    // - 5.
    return Apply(pending, left.empty() ? "0" : left, right, result);
}

// Replaces each bracket by the text of its result, found by recursion, and then works out the flat
// text that remains. The whole text has depth 0, so 200 nested brackets pass and one more fails.
bool Evaluate(std::string_view text, std::string& result, int depth) {
    if (depth > 200)  // brackets nested deeper than anyone types
        return false;
    std::string flat;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Closing brackets that belong to an opening one are skipped below, so one met here has no
        // partner.
        if (c == ')')
            return false;
        if (c != '(') {
            flat += c;
            continue;
        }
        int level = 1;
        size_t j = i + 1;
        for (; j < text.size() && level > 0; ++j) {
            if (text[j] == '(')
                ++level;
            else if (text[j] == ')')
                --level;
        }
        if (level != 0)
            return false;
        std::string inner;
        // At this point j is one past the closing bracket. In 2*(3+4), i is 2 and j is 7, so the
        // inner text is the 7 - 2 - 2 = 3 characters 3+4, and the flat text becomes 2*7.
        if (!Evaluate(text.substr(i + 1, j - i - 2), inner, depth + 1))
            return false;
        flat += inner;
        // The loop's own step then moves on to the character after the bracket.
        i = j - 1;
    }
    // An empty expression, or an empty pair of brackets, counts as 0 and not as an error.
    if (flat.empty()) {
        result = "0";
        return true;
    }
    return EvaluateFlat(flat, result);
}

// Brackets opened and not yet closed in an expression text.
int32_t OpenBracketsIn(std::string_view text) {
    // Counts only and does not look at the order; a surplus of closing brackets makes the result
    // negative.
    int32_t open = 0;
    for (char c : text)
        open += c == '(' ? 1 : c == ')' ? -1 : 0;
    return open;
}

// Expects text without carriage returns, as PlainText gives it; an existing pair would end up with
// two of them.
std::string ToMemoText(const std::string& plain) {
    std::string out;
    for (char c : plain) {
        if (c == '\n')
            out += "\r\n";
        else
            out += c;
    }
    return out;
}

TkwmButton* MakeButton(TComponent* owner, TWinControl* parent, const std::string& caption,
                       const std::string& hint, TRect bounds) {
    // The owner frees the button. It paints nothing until its Loaded has run, which is why the
    // constructor also hands it to the loading bracket.
    auto* b = new TkwmButton(owner);
    b->SetParent(parent);
    b->SetBounds(bounds.Left, bounds.Top, bounds.Width(), bounds.Height());
    b->SetCaption(caption);
    b->SetHint(hint);
    return b;
}

}  // namespace

// Line breaks and blanks go first, so an expression spread over several lines is read as one: 10,
// a new line and + 5 become 10+5.
bool EvaluateCalcExpression(std::string_view text, std::string& result) {
    std::string cleaned;
    for (char c : text)
        if (c != '\r' && c != '\n' && c != ' ')
            cleaned += c;
    return Evaluate(cleaned, result, 0);
}

// Reads a formatted number back: with a point as decimal separator, -1,234.50 gives -1234.50. The
// minus counts only as the first character that is not a blank, and a text without digits gives an
// empty string, even if it has a minus.
std::string CalcSignedDigits(std::string_view text) {
    const size_t first = text.find_first_not_of(' ');
    const std::string digits = CalcDigitsOnly(text);
    if (digits.empty() || first == std::string_view::npos || text[first] != '-')
        return digits;
    return "-" + digits;
}

std::string CalcDigitsOnly(std::string_view text) {
    std::string out;
    for (char c : text)
        if ((c >= '0' && c <= '9') || c == FormatSettings.DecimalSeparator)
            out += c;
    return out;
}

TkwmCalcForm::TkwmCalcForm(TComponent* owner) : TfmDropDown(owner) {
    TLoadingBracket bracket(this);
    // The form sees keys before the focused control does, so Escape closes it from the memo as
    // well.
    SetKeyPreview(true);
    SetShowHint(true);
    SetBounds(0, 0, 246, 300);

    subTotal_ = bracket.Create<TEdit>(this);
    subTotal_->SetParent(this);
    subTotal_->SetBounds(2, 2, 242, 21);
    subTotal_->SetReadOnly(true);
    subTotal_->SetParentColor(true);
    subTotal_->SetName("SubTotal");

    expression_ = bracket.Create<TkwmMemo>(this);
    expression_->SetParent(this);
    expression_->SetBounds(2, 25, 242, 120);
    expression_->SetName("Expression");

    memoryList_ = bracket.Create<TkwmMemo>(this);
    memoryList_->SetParent(this);
    memoryList_->SetBounds(2, 147, 160, 90);
    memoryList_->SetName("MemoryList");

    // Two columns of buttons, 38 wide with a gap of 2, start at 166 and 206; the second ends at
    // 244, level with the edit above.
    const int32_t bx = 166;
    memoryClear_ = MakeButton(this, this, "MC", "Clear memory", Rect(bx, 147, bx + 38, 169));
    memoryRecall_ = MakeButton(this, this, "MR", "Transfer last line of memory to expression",
                               Rect(bx + 40, 147, bx + 78, 169));
    memoryStore_ =
        MakeButton(this, this, "MS", "Store the current total of the expression into memory",
                   Rect(bx, 171, bx + 38, 193));
    memoryAdd_ = MakeButton(
        this, this, "M+", "Add the current result of the expression to the last line in the memory",
        Rect(bx + 40, 171, bx + 78, 193));
    clearExpression_ =
        MakeButton(this, this, "CE", "Clear expression", Rect(bx, 195, bx + 38, 217));
    justExit_ =
        MakeButton(this, this, "C", "Clear all and close", Rect(bx + 40, 195, bx + 78, 217));
    showHelp_ = MakeButton(this, this, "?", "", Rect(bx, 219, bx + 38, 241));
    saveValue_ = MakeButton(this, this, "=", "Calculate the expression and return the result",
                            Rect(bx + 40, 219, bx + 78, 241));
    // MakeButton does not create its buttons through the bracket, so they are added here.
    for (TkwmButton* b : {memoryClear_, memoryRecall_, memoryStore_, memoryAdd_, clearExpression_,
                          justExit_, showHelp_, saveValue_})
        bracket.Add(b);
    memoryClear_->SetName("AdvGlowButton1");
    memoryRecall_->SetName("MemoryRecall");
    memoryStore_->SetName("MemoryStore");
    memoryAdd_->SetName("MemoryAdd");
    clearExpression_->SetName("ClearExpression");
    justExit_->SetName("JustExit");
    showHelp_->SetName("ShowHelp");
    saveValue_->SetName("SaveValue");

    panel2_ = bracket.Create<TPanel>(this);
    panel2_->SetParent(this);
    panel2_->SetBounds(2, 243, 242, 26);
    panel2_->SetBevelOuter(bvNone);
    panel2_->SetName("Panel2");
    // OpBtn types the first character of the caption, so each caption has to be the operator
    // itself.
    const char* ops[6] = {"+", "/", "-", "*", "%", "@"};
    for (int i = 0; i < 6; ++i) {
        opButtons_[i] = MakeButton(this, panel2_, ops[i], "", Rect(i * 40, 0, i * 40 + 38, 24));
        // Numbering starts at 2 because the memory clear button already has the name with 1.
        opButtons_[i]->SetName("AdvGlowButton" + std::to_string(i + 2));
        bracket.Add(opButtons_[i]);
        opButtons_[i]->OnClick = [this](TObject* s) { OpBtn(s); };
    }
    // The panel ends at 243 + 26 = 269, so this height leaves a margin of 2 below it.
    SetBounds(0, 0, 246, 271);
    bracket.Finish();

    OnKeyPress = [this](TObject* s, char& k) { fmDropDownKeyPress(s, k); };
    expression_->OnKeyPress = [this](TObject* s, char& k) { ExpressionKeyPress(s, k); };
    memoryClear_->OnClick = [this](TObject* s) { AdvGlowButton1Click(s); };
    memoryRecall_->OnClick = [this](TObject* s) { MemoryRecallClick(s); };
    memoryStore_->OnClick = [this](TObject* s) { MemoryStoreClick(s); };
    memoryAdd_->OnClick = [this](TObject* s) { MemoryAddClick(s); };
    clearExpression_->OnClick = [this](TObject* s) { ClearExpressionClick(s); };
    justExit_->OnClick = [this](TObject* s) { JustExitClick(s); };
    showHelp_->OnClick = [this](TObject* s) { ShowHelpClick(s); };
    OnClose = [this](TObject* s, TCloseAction& a) { FormClose(s, a); };
    SetActiveControl(expression_);
}

TkwmCalcForm::~TkwmCalcForm() = default;

// Gives the expression with one character for each line break. Selection positions are used as
// indexes into this text, not into the memo's own.
std::string TkwmCalcForm::PlainText() const {
    std::string out;
    for (char c : expression_->Text())
        if (c != '\r')
            out += c;
    return out;
}

void TkwmCalcForm::ReplaceSelection(const std::string& text) {
    std::string plain = PlainText();
    // Start and length are limited to the text, so a selection reaching past its end cannot make
    // replace throw.
    const size_t start = std::min<size_t>(expression_->SelStart(), plain.size());
    const size_t length = std::min<size_t>(expression_->SelLength(), plain.size() - start);
    plain.replace(start, length, text);
    expression_->SetText(ToMemoText(plain));
    // Setting the text loses the caret, so it is put behind the inserted part.
    expression_->SetSelStart(static_cast<int32_t>(start + text.size()));
}

void TkwmCalcForm::SetExpressionText(const std::string& text) {
    expression_->SetText(text);
    expression_->SetSelStart(static_cast<int32_t>(PlainText().size()));
}

// Works on the selected part if there is one, otherwise on the whole expression. On failure it has
// already shown the error, so callers just stop.
bool TkwmCalcForm::CurrentResult(std::string& result) {
    const std::string plain = PlainText();
    std::string text = plain;
    const int32_t length = expression_->SelLength();
    if (length > 0) {
        const size_t start = std::min<size_t>(expression_->SelStart(), plain.size());
        text = plain.substr(start, length);
    }
    if (EvaluateCalcExpression(text, result))
        return true;
    MessageDlg(kEvalError, mtError, {mbOK});
    return false;
}

// The n format groups thousands, so with two decimals 1234.5 reads 1,234.50 under English
// settings; text taken back from memory must go through CalcSignedDigits.
std::string TkwmCalcForm::FormatTotal(double value) const {
    return Format("%0." + std::to_string(decimals_) + "n", {value});
}

// An empty string means failure, and the user has been told by then.
std::string TkwmCalcForm::CurrentTotal() {
    std::string result;
    if (!CurrentResult(result))
        return {};
    double value = 0;
    // Catches what has no operator and is not a number, which the evaluation lets through.
    if (!TryStrToFloat(result, value)) {
        MessageDlg(kEvalError, mtError, {mbOK});
        return {};
    }
    return FormatTotal(value);
}

std::string TkwmCalcForm::ResultText() {
    std::string result;
    if (!CurrentResult(result))
        return {};
    double value = 0;
    if (result.find_first_of("eE") == std::string::npos || !TryStrToFloat(result, value))
        return result;
    // The cell keeps only signs, digits and the decimal separator of a
    // result: 1E22 would become 122, so the number is written out in full.
    char buffer[400];
    // The largest double takes 309 digits in this form and the smallest fewer than 330 characters,
    // so the buffer cannot run out.
    const auto written =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    std::string plain(buffer, written.ptr);
    // to_chars writes a point whatever the settings are.
    if (const size_t dot = plain.find('.'); dot != std::string::npos)
        plain[dot] = FormatSettings.DecimalSeparator;
    return plain;
}

void TkwmCalcForm::fmDropDownKeyPress(TObject*, char& Key) {
    if (Key == 27) {
        Key = 0;
        Close();
    }
}

// Setting Key to 0 means the key has been dealt with; any other value is left for the memo, or for
// OpBtn, to insert.
void TkwmCalcForm::ExpressionKeyPress(TObject*, char& Key) {
    if (Key == '=') {
        Key = 0;
        // The key does whatever the button's handler does; the constructor sets none, so until the
        // form's user assigns one the key is just swallowed.
        if (saveValue_->OnClick)
            saveValue_->OnClick(saveValue_);
        return;
    }
    // Key stays as it is, so the memo still gets its new line after the subtotal is shown.
    if (Key == '\r') {
        subTotal_->SetText(CurrentTotal());
        return;
    }
    // The key is about to replace the selected text, so the subtotal no longer fits.
    if (expression_->SelLength() > 0) {
        subTotal_->SetText("");
        return;
    }
    const std::string plain = PlainText();
    const size_t caret = std::min<size_t>(expression_->SelStart(), plain.size());
    const size_t lastLine = plain.rfind('\n');
    const size_t lastStart = lastLine == std::string::npos ? 0 : lastLine + 1;
    const bool onLastLine = caret >= lastStart;
    // On an empty last line an operator is an ordinary character, so an expression can begin with
    // a minus.
    if (onLastLine && lastStart < plain.size()) {
        // An operator outside every bracket starts a line of its own; the
        // balance is that of this expression, whatever other calculators
        // saw before.
        if (OpenBracketsIn(plain) == 0 && IsOperator(Key)) {
            // Nothing is selected here, so this is the total of everything before the new
            // operator. Typing + after 12 shows the total of 12 and leaves a second line holding +
            // and a blank.
            subTotal_->SetText(CurrentTotal());
            std::string text = plain + "\n" + Key + " ";
            expression_->SetText(ToMemoText(text));
            // The length is taken before the line breaks are doubled, to match how positions are
            // counted in PlainText.
            expression_->SetSelStart(static_cast<int32_t>(text.size()));
            Key = 0;
            return;
        }
    }
    subTotal_->SetText("");
}

void TkwmCalcForm::OpBtn(TObject* Sender) {
    auto* button = dynamic_cast<TkwmButton*>(Sender);
    if (!button || button->Caption().empty())
        return;
    char key = button->Caption()[0];
    ExpressionKeyPress(expression_, key);
    // No memo follows a button press, so a key that was not dealt with is inserted here, for
    // instance an operator inside an open bracket.
    if (key != 0)
        ReplaceSelection(std::string(1, key));
}

void TkwmCalcForm::AdvGlowButton1Click(TObject*) {
    memoryList_->Clear();
}

void TkwmCalcForm::MemoryRecallClick(TObject*) {
    TStrings* lines = memoryList_->Lines();
    if (lines->Count() == 0)
        return;
    std::string text;
    if (memoryList_->SelLength() > 0) {
        std::string plain;
        for (char c : memoryList_->Text())
            if (c != '\r')
                plain += c;
        const size_t start = std::min<size_t>(memoryList_->SelStart(), plain.size());
        text = plain.substr(start, memoryList_->SelLength());
    } else {
        text = lines->Strings(lines->Count() - 1);
    }
    // Drops the thousands separators, which the evaluation could not read, and keeps a leading
    // minus.
    text = CalcSignedDigits(text);
    if (!text.empty())
        ReplaceSelection(text);
}

void TkwmCalcForm::MemoryStoreClick(TObject*) {
    const std::string total = CurrentTotal();
    if (!total.empty())
        memoryList_->Lines()->Add(total);
}

void TkwmCalcForm::MemoryAddClick(TObject*) {
    std::string result;
    if (!CurrentResult(result))
        return;
    double current = 0;
    if (!TryStrToFloat(result, current))
        return;
    TStrings* lines = memoryList_->Lines();
    double last = 0;
    if (lines->Count() > 0) {
        const std::string digits = CalcSignedDigits(lines->Strings(lines->Count() - 1));
        // A line that cannot be read counts as 0 and is overwritten by the sum.
        if (digits.empty() || !TryStrToFloat(digits, last))
            last = 0;
    }
    const std::string sum = FormatTotal(last + current);
    if (lines->Count() > 0)
        lines->SetStrings(lines->Count() - 1, sum);
    else
        lines->Add(sum);
}

void TkwmCalcForm::ClearExpressionClick(TObject*) {
    expression_->Clear();
}

void TkwmCalcForm::JustExitClick(TObject*) {
    // Set before Close, so that the close callback can already see the cancel.
    SetModalResult(mrCancel);
    Close();
}

void TkwmCalcForm::ShowHelpClick(TObject*) {
    static const char* lines[] = {
        "Available functions:",
        "+ Add",
        "- Subtract",
        "* Multiply",
        "/ Divide",
        "% = (a / b) * 100  ie a as a percentage of b",
        "@ = (x / 100) * y  ie x percent of y",
        "",
        "Brackets ( ) can be used to group functions",
        "",
        "If text is highlighted in the expression only that will be calculated",
        "",
        "MR will use highlighted text if any or the value on the last line",
        "Values can be cut'n'pasted into the expression from the memory area",
        "",
        "Calculations inside brackets are carried out first. The remainder are carried out",
        "top to bottom"};
    std::string text;
    for (const char* line : lines) {
        // Tests the text so far and not the line, so the empty entries in the list still come out
        // as blank lines.
        if (!text.empty())
            text += "\r\n";
        text += line;
    }
    MessageDlg(text, mtInformation, {mbOK});
}

void TkwmCalcForm::FormClose(TObject* Sender, TCloseAction& Action) {
    // Action is passed on by reference, so the callback can decide what closing does; without a
    // callback it stays as it came.
    if (CloseCallback)
        CloseCallback(Sender, CloseTag, Action);
}
