#pragma once
// Rich text: TRichEdit, the multi-line editor used in plain-text mode
// (a memo whose text carries no formatting), and TRichText, a read-only
// view of formatted text (a small HTML subset: paragraphs, headings, bold,
// italic, lists) over the window system's rich-text view.

#include <string>

#include "platform/ui/edits.h"

class TRichEdit : public TCustomMemo {
    VOD_CLASS(TRichEdit, TCustomMemo)

public:
    explicit TRichEdit(TComponent* owner) : TCustomMemo(owner) {}
    // Only plain text is kept; the setting is stored.
    bool PlainText() const { return plainText_; }
    void SetPlainText(bool value) { plainText_ = value; }

private:
    bool plainText_ = true;
};

class TRichText : public TNativeControl {
    VOD_CLASS(TRichText, TNativeControl)

public:
    explicit TRichText(TComponent* owner);
    // The formatted text (Windows-1252 HTML).
    const std::string& RichText() const { return richText_; }
    void SetRichText(const std::string& value);
    // The text as shown, without formatting, lines ended by CR LF.
    std::string PlainText() const;

protected:
    QWidget* CreateWidget(const TCreateParams& params) override;
    void SyncWidget() override;

private:
    std::string richText_;
};
