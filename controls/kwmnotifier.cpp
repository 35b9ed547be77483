// The notifier form: kinds, button placement and its keys.

#include "controls/kwmnotifier.h"

#include "controls/kwmbuttons.h"
#include "platform/rtl/properties.h"
#include "platform/ui/winapi.h"

// Builds a borderless message box in code and turns its buttons and keys into a modal result. The
// constructor creates the headline, the message label and all six buttons once; SetKind then
// dresses the headline, and SetButtons decides which buttons show and where they stand. Both
// belong before the form is shown, because the constructor leaves the icon undrawn and the buttons
// piled up at the left edge.
VOD_IMPLEMENT_CLASS(TkwmNotifierImage)
VOD_IMPLEMENT_CLASS(TkwmNotifierForm)

TkwmNotifierImage::TkwmNotifierImage(TComponent* owner)
    : TGraphicControl(owner), picture_(std::make_unique<TBitmap>()) {}

TkwmNotifierImage::~TkwmNotifierImage() = default;

void TkwmNotifierImage::Paint() {
    // The bitmap has no size until an icon has been drawn into it, so an early paint has nothing
    // to show.
    if (picture_->Width() > 0)
        Canvas()->Draw(0, 0, picture_.get());
}

TkwmNotifierForm::TkwmNotifierForm(TComponent* owner) : TForm(owner) {
    {
        TLoadingBracket bracket(this);
        SetBorderStyle(bsNone);
        SetBounds(0, 0, 424, 159);
        SetColor(0xD9FBFF);
        Font()->SetName("Arial");
        Font()->SetHeight(-12);
        // Key preview hands a key to the form before the focused button gets it, which
        // FormKeyPress depends on.
        SetKeyPreview(true);
        SetPosition(poOwnerFormCenter);

        panel2_ = bracket.Create<TPanel>(this);
        panel2_->SetName("Panel2");
        panel2_->SetParent(this);
        panel2_->SetAlign(alClient);
        panel2_->SetBorderStyle(bsSingle);
        panel2_->SetBevelOuter(bvNone);
        panel2_->SetParentColor(true);

        msg_ = bracket.Create<TLabel>(this);
        msg_->SetName("Msg");
        msg_->SetParent(panel2_);
        msg_->SetAutoSize(false);
        msg_->SetBounds(8, 48, 409, 65);
        msg_->SetTransparent(true);
        msg_->SetWordWrap(true);

        overviewPanel_ = bracket.Create<TPanel>(this);
        overviewPanel_->SetName("OverviewPanel");
        overviewPanel_->SetParent(panel2_);
        overviewPanel_->SetBounds(0, 0, 422, 41);
        overviewPanel_->SetAlign(alTop);
        overviewPanel_->SetBevelOuter(bvNone);
        overviewPanel_->SetColor(clWhite);

        image1_ = bracket.Create<TkwmNotifierImage>(this);
        image1_->SetName("Image1");
        image1_->SetParent(overviewPanel_);
        image1_->SetBounds(4, 3, 32, 32);

        overview_ = bracket.Create<TLabel>(this);
        overview_->SetName("Overview");
        overview_->SetParent(overviewPanel_);
        overview_->SetBounds(48, 7, 200, 24);
        overview_->SetTransparent(true);
        overview_->Font()->SetName("Arial");
        overview_->Font()->SetHeight(-20);
        overview_->Font()->SetStyle({fsBold});

        bevel1_ = bracket.Create<TBevel>(this);
        bevel1_->SetName("Bevel1");
        bevel1_->SetParent(overviewPanel_);
        bevel1_->SetBounds(0, 38, 422, 3);
        bevel1_->SetAlign(alBottom);

        struct Spec {
            TkwmButton** slot;
            const char* name;
            const char* caption;
            TModalResult result;
        };
        // The slot pointers let one loop fill the six button members. A further button needs a row
        // here, an nb bit and an entry in SetButtons.
        const Spec specs[] = {{&btnYes_, "btnYes", "Yes", mrYes},
                              {&btnNo_, "btnNo", "No", mrNo},
                              {&btnOK_, "btnOK", "OK", mrOk},
                              {&btnCancel_, "btnCancel", "Cancel", mrCancel},
                              {&btnRetry_, "btnRetry", "Retry", mrRetry},
                              {&btnAbort_, "btnAbort", "Abort", mrAbort}};
        for (const Spec& s : specs) {
            auto* b = bracket.Create<TkwmButton>(this);
            b->SetName(s.name);
            b->SetParent(panel2_);
            b->SetBounds(0, 120, 60, 30);
            b->SetCaption(s.caption);
            b->SetModalResult(s.result);
            *s.slot = b;
        }
        bracket.Finish();
    }
    // Agrees with the initial kind_ of 0; the icon and the warning colour still wait for SetKind.
    overview_->SetCaption("Warning");
    OnKeyPress = [this](TObject* s, char& k) { FormKeyPress(s, k); };
}

TkwmNotifierForm::~TkwmNotifierForm() = default;

void TkwmNotifierForm::SetKind(uint8_t kind) {
    struct Look {
        TStandardIcon icon;
        const char* heading;
        bool recolour;
        TColor colour;
    };
    static const Look looks[] = {{siWarning, "Warning", true, 0x007AA0FF},
                                 {siError, "Error", true, clRed},
                                 {siInformation, "Information", false, clWhite},
                                 {siQuestion, "Confirm", true, clAqua}};
    // The kind is the row number in looks, so the row order is fixed and this test keeps the
    // lookup inside the table.
    if (kind > 3)
        return;
    kind_ = kind;
    const Look& l = looks[kind];
    DrawStandardIcon(l.icon, image1_->Picture());
    image1_->Invalidate();
    overview_->SetCaption(l.heading);
    if (l.recolour)
        overviewPanel_->SetColor(l.colour);
}

void TkwmNotifierForm::SetButtons(int32_t buttons) {
    buttons_ = buttons;
    // Right to left in this order.
    const std::pair<TkwmButton*, int32_t> order[] = {{btnAbort_, nbAbort},   {btnRetry_, nbRetry},
                                                     {btnCancel_, nbCancel}, {btnOK_, nbOK},
                                                     {btnNo_, nbNo},         {btnYes_, nbYes}};
    // x is the left edge for the next shown button and moves only when one is placed, so hidden
    // buttons leave no gap. At the initial width of 424, nbYes | nbNo puts No at 359 and Yes at
    // 294.
    int32_t x = Width() - 60 - 5;
    for (const auto& [button, bit] : order) {
        const bool shown = (buttons & bit) != 0;
        button->SetVisible(shown);
        if (shown) {
            button->SetLeft(x);
            x -= 60 + 5;
        }
    }
}

void TkwmNotifierForm::FormKeyPress(TObject*, char& Key) {
    if (Key == 27) {
        // Escape means Cancel if that button shows, otherwise Abort. With neither, the key is
        // still swallowed and the box stays open.
        if (btnCancel_->Visible())
            SetModalResult(mrCancel);
        else if (btnAbort_->Visible())
            SetModalResult(mrAbort);
        Key = 0;
    } else if (Key == '\r' && buttons_ == nbOK) {
        // Enter is taken only when OK is the sole button; with nbOK | nbCancel it is left to the
        // focused control.
        SetModalResult(mrOk);
        Key = 0;
    }
}
