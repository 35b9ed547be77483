#pragma once
// Text boxes over the window system's own edit controls: TCustomEdit (one
// line, a QLineEdit), TCustomMaskEdit (the same with an edit mask kept for
// descendants), TCustomMemo (several lines, a QPlainTextEdit) and the
// published forms TEdit, TMaskEdit and TMemo.
//
// The text lives in the widget while it exists and in the control's Text
// otherwise; both are kept equal. Keys reach the control first as
// messages; what it leaves to its default handling is typed by the widget.
// Descendants that draw over the widget (frames) draw on OverlayCanvas
// after the inherited WM_PAINT; the overlay is shown over the widget's own
// painting.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/db/dbtypes.h"
#include "platform/rtl/stringlist.h"
#include "platform/ui/controls.h"
#include "platform/ui/forms.h"

class QImage;

enum class TEditCharCase { ecNormal, ecUpperCase, ecLowerCase };
using enum TEditCharCase;

// A windowed control over a native Qt widget (internal base of the edits
// and the rich text): no paint buffer of its own, the widget paints; an
// overlay canvas for frames drawn over it.
class TNativeControl : public TWinControl {
    VOD_CLASS(TNativeControl, TWinControl)

public:
    explicit TNativeControl(TComponent* owner);
    ~TNativeControl() override;
    // A transparent canvas the size of the control drawn over the widget's
    // painting; cleared before each paint.
    TCanvas* OverlayCanvas();
    // Internal: the overlay to show, or nullptr.
    QImage* Overlay() const { return overlay_.get(); }

protected:
    bool PaintsItself() const override { return false; }
    void WMPaint(TMessage& m) override;
    void SyncWidget() override;
    void CMColorChanged(TMessage& m) override;
    void CMFontChanged(TMessage& m) override;
    void ApplyPalette();

private:
    std::unique_ptr<QImage> overlay_;
    TCanvas overlayCanvas_;
};

class TCustomEdit : public TNativeControl {
    VOD_CLASS(TCustomEdit, TNativeControl)

public:
    explicit TCustomEdit(TComponent* owner);
    ~TCustomEdit() override;

    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool value);
    int32_t MaxLength() const { return maxLength_; }
    void SetMaxLength(int32_t value);
    TEditCharCase CharCase() const { return charCase_; }
    void SetCharCase(TEditCharCase value);
    bool AutoSelect() const { return autoSelect_; }
    void SetAutoSelect(bool value) { autoSelect_ = value; }
    char PasswordChar() const { return passwordChar_; }
    void SetPasswordChar(char value);
    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment value);
    TBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TBorderStyle value);
    bool Ctl3D() const { return ctl3D_; }
    void SetCtl3D(bool value);
    bool ParentCtl3D() const { return parentCtl3D_; }
    void SetParentCtl3D(bool value) { parentCtl3D_ = value; }
    bool Modified() const { return modified_; }
    void SetModified(bool value) { modified_ = value; }

    // Caret and selection, in characters from 0.
    int32_t SelStart() const;
    void SetSelStart(int32_t value);
    int32_t SelLength() const;
    void SetSelLength(int32_t value);
    std::string SelText() const;
    void SetSelText(const std::string& value);
    void SelectAll();
    void ClearSelection();
    virtual void Clear();
    void CopyToClipboard();
    void CutToClipboard();
    void PasteFromClipboard();
    // The rectangle the text is laid out in (client coordinates): the
    // parts of the client area outside it stay free of text.
    void SetTextRect(const TRect& r);

    TNotifyEvent OnChange;

protected:
    // A character message made by code (no key behind it) is typed here.
    void DefaultHandler(TMessage& message) override;
    QWidget* CreateWidget(const TCreateParams& params) override;
    void CreateWnd() override;
    void SyncWidget() override;
    void CMTextChanged(TMessage& m) override;
    void CMEnter(TMessage& m) override;
    void KeyPress(char& key) override;
    void Dispatch(TMessage& message) override;
    virtual void WMPaste(TMessage& m);
    virtual void WMCut(TMessage& m);
    virtual void WMCopy(TMessage& m);
    virtual void WMClear(TMessage& m);
    // The text changed (typed or set).
    virtual void Change();

public:
    // Internal: the widget's text changed.
    void WidgetTextChanged();

private:
    friend class TEditWidget;
    bool readOnly_ = false;
    int32_t maxLength_ = 0;
    TEditCharCase charCase_ = ecNormal;
    bool autoSelect_ = true;
    char passwordChar_ = 0;
    TAlignment alignment_ = taLeftJustify;
    TBorderStyle borderStyle_ = bsSingle;
    bool ctl3D_ = true;
    bool parentCtl3D_ = true;
    bool modified_ = false;
    bool syncing_ = false;
    TRect textRect_{};
    bool hasTextRect_ = false;
};

class TEdit : public TCustomEdit {
    VOD_CLASS(TEdit, TCustomEdit)

public:
    explicit TEdit(TComponent* owner) : TCustomEdit(owner) {}
};

// A one-line edit with an edit mask. The mask is kept and handed to
// descendants; typing is not constrained by it.
class TCustomMaskEdit : public TCustomEdit {
    VOD_CLASS(TCustomMaskEdit, TCustomEdit)

public:
    explicit TCustomMaskEdit(TComponent* owner) : TCustomEdit(owner) {}
    const std::string& EditMask() const { return editMask_; }
    void SetEditMask(const std::string& value) { editMask_ = value; }
    bool IsMasked() const { return !editMask_.empty(); }
    // The text without mask literals: the text itself.
    std::string EditText() const { return Text(); }

private:
    std::string editMask_;
};

class TMaskEdit : public TCustomMaskEdit {
    VOD_CLASS(TMaskEdit, TCustomMaskEdit)

public:
    explicit TMaskEdit(TComponent* owner) : TCustomMaskEdit(owner) {}
};

class TCustomMemo : public TNativeControl {
    VOD_CLASS(TCustomMemo, TNativeControl)

public:
    explicit TCustomMemo(TComponent* owner);
    ~TCustomMemo() override;

    // The lines; changing them changes the text and the other way round.
    TStrings* Lines();
    void SetLines(TStrings* value);
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool value);
    bool WordWrap() const { return wordWrap_; }
    void SetWordWrap(bool value);
    bool WantReturns() const { return wantReturns_; }
    void SetWantReturns(bool value) { wantReturns_ = value; }
    bool WantTabs() const { return wantTabs_; }
    void SetWantTabs(bool value) { wantTabs_ = value; }
    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment value);
    TBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TBorderStyle value);
    bool Ctl3D() const { return ctl3D_; }
    void SetCtl3D(bool value);
    bool ParentCtl3D() const { return parentCtl3D_; }
    void SetParentCtl3D(bool value) { parentCtl3D_ = value; }
    bool Modified() const { return modified_; }
    void SetModified(bool value) { modified_ = value; }

    int32_t SelStart() const;
    void SetSelStart(int32_t value);
    int32_t SelLength() const;
    void SetSelLength(int32_t value);
    void SelectAll();
    void Clear();
    void CopyToClipboard();
    void CutToClipboard();
    void PasteFromClipboard();
    // Scrolls so that the caret shows.
    void ScrollToCaret();

    TNotifyEvent OnChange;

protected:
    QWidget* CreateWidget(const TCreateParams& params) override;
    void SyncWidget() override;
    void CMTextChanged(TMessage& m) override;
    void Dispatch(TMessage& message) override;
    virtual void Change();

public:
    // Internal: the widget's text changed.
    void WidgetTextChanged();

private:
    class TMemoStrings;
    std::unique_ptr<TMemoStrings> lines_;
    bool readOnly_ = false;
    bool wordWrap_ = true;
    bool wantReturns_ = true;
    bool wantTabs_ = false;
    TAlignment alignment_ = taLeftJustify;
    TBorderStyle borderStyle_ = bsSingle;
    bool ctl3D_ = true;
    bool parentCtl3D_ = true;
    bool modified_ = false;
    bool syncing_ = false;
};

class TMemo : public TCustomMemo {
    VOD_CLASS(TMemo, TCustomMemo)

public:
    explicit TMemo(TComponent* owner) : TCustomMemo(owner) {}
};
