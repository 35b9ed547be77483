#pragma once
// TkwmCalcForm: the drop-down calculator of numeric cells and edits. The
// user writes an expression over several lines (each operator starts a line
// of its own), sees the running total, keeps values in a memory list and
// accepts the total with "=". The expression language is the form's own:
// + - * / and the two percentage operators % (a as a percentage of b) and @
// (a percent of b), evaluated left to right with no precedence inside each
// bracket level; brackets are evaluated first.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "controls/dropdownform.h"

class TkwmMemo;
class TkwmButton;
class TEdit;
class TPanel;

// Evaluates text as the calculator does (line breaks and blanks are
// ignored, empty text gives "0"); the result is the platform's float text.
// False when the text cannot be evaluated: an operand that is not a number,
// unbalanced brackets, or a result that is not a finite number.
bool EvaluateCalcExpression(std::string_view text, std::string& result);

// Keeps the digits and decimal separators of text ("1,234.50" -> "1234.50").
std::string CalcDigitsOnly(std::string_view text);
// The same with a leading "-" kept: a negative memory value stays negative.
std::string CalcSignedDigits(std::string_view text);

class TkwmCalcForm : public TfmDropDown {
    VOD_CLASS(TkwmCalcForm, TfmDropDown)

public:
    explicit TkwmCalcForm(TComponent* owner);
    ~TkwmCalcForm() override;

    static constexpr const char* kEvalError = "Unable to evaluate the entered expression.";

    TkwmMemo* Expression() const { return expression_; }
    TkwmMemo* MemoryList() const { return memoryList_; }
    TEdit* SubTotal() const { return subTotal_; }
    TkwmButton* SaveValue() const { return saveValue_; }
    TkwmButton* MemoryClear() const { return memoryClear_; }
    TkwmButton* MemoryRecall() const { return memoryRecall_; }
    TkwmButton* MemoryStore() const { return memoryStore_; }
    TkwmButton* MemoryAdd() const { return memoryAdd_; }
    TkwmButton* ClearExpression() const { return clearExpression_; }
    TkwmButton* JustExit() const { return justExit_; }
    TkwmButton* ShowHelp() const { return showHelp_; }
    // The operator buttons "+", "/", "-", "*", "%", "@" (index 0..5).
    TkwmButton* OperatorButton(int32_t index) const { return opButtons_[index]; }

    int32_t Decimals() const { return decimals_; }
    void SetDecimals(int32_t value) { decimals_ = value < 0 ? 0 : value; }

    // The expression (its selection, or all of it) evaluated; false, after
    // the error dialog, when it cannot be evaluated.
    bool CurrentResult(std::string& result);
    // The current result with thousands separators and Decimals decimals;
    // empty, after the error dialog, when it cannot be evaluated.
    std::string CurrentTotal();
    // The current result as a number a cell takes: in plain notation (an
    // exponent written out), with the locale's decimal separator; empty
    // when the expression cannot be evaluated.
    std::string ResultText();

    // Puts text into the expression with the caret at its end.
    void SetExpressionText(const std::string& text);

    // Called when the form closes, with CloseTag and the close action.
    std::function<void(TObject* Sender, int32_t Tag, TCloseAction& Action)> CloseCallback;
    int32_t CloseTag = 0;

    // Handlers of the stored form.
    void fmDropDownKeyPress(TObject* Sender, char& Key);
    void ExpressionKeyPress(TObject* Sender, char& Key);
    void OpBtn(TObject* Sender);
    void AdvGlowButton1Click(TObject* Sender);
    void MemoryRecallClick(TObject* Sender);
    void MemoryStoreClick(TObject* Sender);
    void MemoryAddClick(TObject* Sender);
    void ClearExpressionClick(TObject* Sender);
    void JustExitClick(TObject* Sender);
    void ShowHelpClick(TObject* Sender);
    void FormClose(TObject* Sender, TCloseAction& Action);

private:
    // The expression's text with line breaks as single "\n", the positions
    // of the memo's selection counting in it.
    std::string PlainText() const;
    // Replaces the expression's selection by text (inserts at the caret).
    void ReplaceSelection(const std::string& text);
    std::string FormatTotal(double value) const;

    TPanel* panel2_ = nullptr;
    TkwmMemo* expression_ = nullptr;
    TkwmMemo* memoryList_ = nullptr;
    TEdit* subTotal_ = nullptr;
    TkwmButton* memoryClear_ = nullptr;
    TkwmButton* memoryRecall_ = nullptr;
    TkwmButton* memoryStore_ = nullptr;
    TkwmButton* memoryAdd_ = nullptr;
    TkwmButton* saveValue_ = nullptr;
    TkwmButton* clearExpression_ = nullptr;
    TkwmButton* justExit_ = nullptr;
    TkwmButton* showHelp_ = nullptr;
    TkwmButton* opButtons_[6] = {};
    int32_t decimals_ = 2;
};
