// Rich text over the window system's text view.

#include "platform/ui/richtext.h"

#include <QTextDocument>
#include <QTextEdit>

#include "platform/rtl/properties.h"
#include "platform/ui/bridge_p.h"
#include "platform/ui/qtshape_p.h"

VOD_IMPLEMENT_CLASS(TRichEdit)
VOD_IMPLEMENT_CLASS(TRichText)

namespace {
class TRichTextWidget : public TBridgeWidget<QTextEdit> {
public:
    TRichTextWidget(TWinControl* control, QWidget* parent)
        : TBridgeWidget<QTextEdit>(control, parent) {
        setReadOnly(true);
        // A right click arrives as an ordinary mouse press instead of opening the text view's own
        // menu.
        setContextMenuPolicy(Qt::PreventContextMenu);
        // Comes after setReadOnly, which chooses interaction flags itself; this set also allows
        // selecting with the keyboard.
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    }
};
}  // namespace

TRichText::TRichText(TComponent* owner) : TNativeControl(owner) {
    SetBounds(0, 0, 185, 89);
    SetColor(clWindow);
    SetParentColor(false);
    SetTabStop(true);
}

void TRichText::SetRichText(const std::string& value) {
    // Stored first, because SyncWidget reads the field; without a widget the text simply waits
    // there.
    richText_ = value;
    SyncWidget();
}

QWidget* TRichText::CreateWidget(const TCreateParams& params) {
    QWidget* parent = params.WndParent ? params.WndParent->Widget() : nullptr;
    return new TRichTextWidget(this, parent);
}

void TRichText::SyncWidget() {
    TNativeControl::SyncWidget();
    if (auto te = dynamic_cast<QTextEdit*>(Widget()))
        te->setHtml(ToQString(richText_));
}

std::string TRichText::PlainText() const {
    // A document of its own does the conversion, so the result does not depend on a widget.
    QTextDocument doc;
    doc.setHtml(ToQString(richText_));
    std::string out;
    // Line ends arrive as single LF characters: "a\nb" becomes "a\r\nb", with no line end added
    // after the last line.
    for (char c : FromQString(doc.toPlainText())) {
        if (c == '\n')
            out += "\r\n";
        else
            out += c;
    }
    return out;
}
