#pragma once
// TkwmNotifierForm: the system's own message box. A borderless modal form
// with a coloured headline (icon and a one-word heading), the wrapped
// message and up to six buttons placed from the right edge.

#include <cstdint>
#include <memory>

#include "platform/ui/bitmap.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/forms.h"

class TkwmButton;

// Local stand-in for the platform's picture control: shows a bitmap at
// its top-left corner.
class TkwmNotifierImage : public TGraphicControl {
    VOD_CLASS(TkwmNotifierImage, TGraphicControl)

public:
    explicit TkwmNotifierImage(TComponent* owner);
    ~TkwmNotifierImage() override;
    TBitmap* Picture() const { return picture_.get(); }

protected:
    void Paint() override;

private:
    std::unique_ptr<TBitmap> picture_;
};

class TkwmNotifierForm : public TForm {
    VOD_CLASS(TkwmNotifierForm, TForm)

public:
    // Button set bits.
    static constexpr int32_t nbYes = 1, nbNo = 2, nbOK = 4, nbCancel = 8, nbAbort = 16,
                             nbRetry = 32;

    explicit TkwmNotifierForm(TComponent* owner);
    ~TkwmNotifierForm() override;

    uint8_t Kind() const { return kind_; }
    // 0 warning, 1 error, 2 information, 3 question; other values change
    // nothing.
    void SetKind(uint8_t kind);
    int32_t Buttons() const { return buttons_; }
    void SetButtons(int32_t buttons);

    TPanel* Panel2() const { return panel2_; }
    TPanel* OverviewPanel() const { return overviewPanel_; }
    TLabel* Msg() const { return msg_; }
    TLabel* Overview() const { return overview_; }
    TkwmNotifierImage* Image1() const { return image1_; }
    TkwmButton* BtnYes() const { return btnYes_; }
    TkwmButton* BtnNo() const { return btnNo_; }
    TkwmButton* BtnOK() const { return btnOK_; }
    TkwmButton* BtnCancel() const { return btnCancel_; }
    TkwmButton* BtnRetry() const { return btnRetry_; }
    TkwmButton* BtnAbort() const { return btnAbort_; }

    void FormKeyPress(TObject* Sender, char& Key);

private:
    uint8_t kind_ = 0;
    int32_t buttons_ = 0;
    TPanel* panel2_ = nullptr;
    TPanel* overviewPanel_ = nullptr;
    TLabel* msg_ = nullptr;
    TLabel* overview_ = nullptr;
    TBevel* bevel1_ = nullptr;
    TkwmNotifierImage* image1_ = nullptr;
    TkwmButton* btnYes_ = nullptr;
    TkwmButton* btnNo_ = nullptr;
    TkwmButton* btnOK_ = nullptr;
    TkwmButton* btnCancel_ = nullptr;
    TkwmButton* btnRetry_ = nullptr;
    TkwmButton* btnAbort_ = nullptr;
};
