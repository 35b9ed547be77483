// Text boxes over the window system's edit controls.

#include "platform/ui/edits.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>

#include "platform/rtl/properties.h"
#include "platform/rtl/textcase.h"
#include "platform/ui/bridge_p.h"
#include "platform/ui/qtshape_p.h"
#include "platform/ui/winapi.h"

// Keeps one-line and multi-line text controls in step with the Qt widgets that show them. Text set
// by code travels from CMTextChanged to the widget; typing travels back from the widget's
// textChanged signal through WidgetTextChanged. Both directions raise syncing_ while they write to
// the other side, so that the answering notification stops there and OnChange does not fire twice.
// Settings kept in fields are handed to the widget by SyncWidget, which returns early while there
// is no widget. Caret and selection have no field in the control, so their setters create the
// widget first.
VOD_IMPLEMENT_CLASS(TNativeControl)
VOD_IMPLEMENT_CLASS(
    TCustomEdit, Publish::Boolean("ReadOnly", &TCustomEdit::ReadOnly, &TCustomEdit::SetReadOnly),
    Publish::Integer("MaxLength", &TCustomEdit::MaxLength, &TCustomEdit::SetMaxLength),
    Publish::Boolean("AutoSelect", &TCustomEdit::AutoSelect, &TCustomEdit::SetAutoSelect))
VOD_IMPLEMENT_CLASS(TEdit)
VOD_IMPLEMENT_CLASS(TCustomMaskEdit)
VOD_IMPLEMENT_CLASS(TMaskEdit)
VOD_IMPLEMENT_CLASS(TCustomMemo,
                    Publish::Boolean("ReadOnly", &TCustomMemo::ReadOnly, &TCustomMemo::SetReadOnly),
                    Publish::Boolean("WordWrap", &TCustomMemo::WordWrap, &TCustomMemo::SetWordWrap))
VOD_IMPLEMENT_CLASS(TMemo)

namespace {

// Runs a widget notification's handling; exceptions go to the application.
template <class F>
void Guarded(TControl* control, F&& f) {
    // f runs inside a Qt signal or key handler, and Qt does not support exceptions that pass
    // through its event handling.
    try {
        f();
    } catch (...) {
        Application->HandleException(control);
    }
}

// Runs f with flag raised, so that the widget's echo of what f changes is
// not taken for typing; the flag drops again however f ends.
template <class F>
void WhileSyncing(bool& flag, F&& f) {
    // The flag is a plain bool and no counter, so runs on the same flag must not nest: the inner
    // one would lower it for the outer.
    flag = true;
    try {
        f();
    } catch (...) {
        // A flag left up would make WidgetTextChanged take all later typing for an echo and drop
        // it.
        flag = false;
        throw;
    }
    flag = false;
}

// Puts text into a line edit that shows something else.
void PutText(QLineEdit* le, const std::string& text, bool& syncing) {
    // Compared first because setText moves the caret to the end and clears the selection and the
    // undo history, which must not happen when nothing differs.
    if (FromQString(le->text()) != text)
        WhileSyncing(syncing, [&] { le->setText(ToQString(text)); });
}

// Draws the control's overlay over the widget's own painting.
void PaintOverlay(QWidget* self, TWinControl* control) {
    // The cast gives null for a null control as well, so a widget without its control paints no
    // overlay. A control of zero width or height has a null image, which is skipped too.
    auto native = dynamic_cast<TNativeControl*>(control);
    if (!native || !native->Overlay() || native->Overlay()->isNull())
        return;
    // Qt lets a painter open on a widget only during its paint event, so this may be called only
    // from there.
    QPainter p(self);
    p.drawImage(0, 0, *native->Overlay());
}

}  // namespace

// The line edit of a TCustomEdit: paste, cut and copy keys become messages
// so that the control may change them.
class TEditWidget : public TBridgeWidget<QLineEdit> {
public:
    TEditWidget(TWinControl* control, QWidget* parent) : TBridgeWidget<QLineEdit>(control, parent) {
        // The standard menu of QLineEdit would cut and paste in the widget directly, past the
        // WM_CUT and WM_PASTE messages.
        setContextMenuPolicy(Qt::PreventContextMenu);
        // textChanged fires for setText by code as well as for typing; WidgetTextChanged tells the
        // two apart by syncing_.
        QObject::connect(this, &QLineEdit::textChanged, [this] {
            if (auto edit = dynamic_cast<TCustomEdit*>(Control()))
                Guarded(edit, [edit] { edit->WidgetTextChanged(); });
        });
    }

protected:
    void keyPressEvent(QKeyEvent* e) override {
        uint32_t msg = 0;
        if (e == QKeySequence::Paste)
            msg = WM_PASTE;
        else if (e == QKeySequence::Cut)
            msg = WM_CUT;
        else if (e == QKeySequence::Copy)
            msg = WM_COPY;
        // Returning here keeps QLineEdit from seeing the key, which would otherwise paste or cut a
        // second time after the message was handled.
        if (msg && Control()) {
            TControl* c = Control();
            Guarded(c, [c, msg] { c->Perform(msg, 0, 0); });
            return;
        }
        // Typing done here fires textChanged and so comes back to the control through
        // WidgetTextChanged.
        QLineEdit::keyPressEvent(e);
    }
    // The overlay goes over everything the control's paint message drew,
    // so it is painted when that message has been handled.
    bool event(QEvent* e) override {
        const bool r = TBridgeWidget<QLineEdit>::event(e);
        if (e->type() == QEvent::Paint)
            PaintOverlay(this, Control());
        return r;
    }
};

// The text widget of a TCustomMemo. Unlike TEditWidget it adds no key handling, so clipboard keys
// are not turned into messages here; WM_COPY and its kin reach TCustomMemo::Dispatch when they are
// sent to the control.
class TMemoWidget : public TBridgeWidget<QPlainTextEdit> {
public:
    TMemoWidget(TWinControl* control, QWidget* parent)
        : TBridgeWidget<QPlainTextEdit>(control, parent) {
        setContextMenuPolicy(Qt::PreventContextMenu);
        QObject::connect(this, &QPlainTextEdit::textChanged, [this] {
            if (auto memo = dynamic_cast<TCustomMemo*>(Control()))
                Guarded(memo, [memo] { memo->WidgetTextChanged(); });
        });
    }

protected:
    // The overlay covers the frame around the text area.
    bool event(QEvent* e) override {
        const bool r = TBridgeWidget<QPlainTextEdit>::event(e);
        // In a QPlainTextEdit the text is painted by a child viewport with paint events of its
        // own; the ones seen here are for the surrounding frame.
        if (e->type() == QEvent::Paint)
            PaintOverlay(this, Control());
        return r;
    }
};

// --- TNativeControl ------------------------------------------------------------------

TNativeControl::TNativeControl(TComponent* owner) : TWinControl(owner) {}
// Defined here because the header only forward-declares QImage, and unique_ptr needs the full type
// to delete it.
TNativeControl::~TNativeControl() = default;

// Creates the overlay on first use and replaces it when the control's size has changed, which
// loses what was drawn on the old one. A control that goes from 121 by 21 to 200 by 21 gets a new
// transparent image at the next call.
TCanvas* TNativeControl::OverlayCanvas() {
    const int w = std::max(0, Width()), h = std::max(0, Height());
    if (!overlay_ || overlay_->width() != w || overlay_->height() != h) {
        overlay_ = std::make_unique<QImage>(w, h, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels until it is filled.
        overlay_->fill(Qt::transparent);
        // The canvas still refers to the image just destroyed by the assignment, so it has to be
        // bound anew before anyone draws.
        overlayCanvas_.BindImage(overlay_.get());
    }
    return &overlayCanvas_;
}

// Wipes the drawing of the last paint before the default handling. A descendant has to call this
// first and draw on OverlayCanvas afterwards; what it draws before the call is lost.
void TNativeControl::WMPaint(TMessage& m) {
    if (overlay_)
        overlay_->fill(Qt::transparent);
    DefaultHandler(m);
}

void TNativeControl::ApplyPalette() {
    if (!Widget())
        return;
    // Starting from the widget's present palette keeps the roles not set here, such as the
    // selection colours.
    QPalette pal = Widget()->palette();
    pal.setColor(QPalette::Base, ToQColor(Color()));
    pal.setColor(QPalette::Window, ToQColor(Color()));
    pal.setColor(QPalette::Text, ToQColor(Font()->Color()));
    Widget()->setPalette(pal);
}

// The inherited call comes first, so that the palette and focus policy set here have the last
// word.
void TNativeControl::SyncWidget() {
    TWinControl::SyncWidget();
    ApplyPalette();
    // The window system's edit controls take the focus by a click as well.
    if (Widget() && TabStop())
        Widget()->setFocusPolicy(Qt::StrongFocus);
}

void TNativeControl::CMColorChanged(TMessage& m) {
    TWinControl::CMColorChanged(m);
    ApplyPalette();
}

// The text colour belongs to the font, so a font change needs the palette rebuilt as well.
void TNativeControl::CMFontChanged(TMessage& m) {
    TWinControl::CMFontChanged(m);
    ApplyPalette();
}

// --- TCustomEdit --------------------------------------------------------------------

TCustomEdit::TCustomEdit(TComponent* owner) : TNativeControl(owner) {
    SetBounds(0, 0, 121, 21);
    SetTabStop(true);
    SetColor(clWindow);
    SetParentColor(false);
    SetCursor(crIBeam);
}

TCustomEdit::~TCustomEdit() = default;

QWidget* TCustomEdit::CreateWidget(const TCreateParams& params) {
    // Without a parent window the widget gets no parent, and Qt then treats it as a top-level
    // window.
    QWidget* parent = params.WndParent ? params.WndParent->Widget() : nullptr;
    return new TEditWidget(this, parent);
}

void TCustomEdit::CreateWnd() {
    TNativeControl::CreateWnd();
}

// Hands every stored setting that the widget knows to the line edit. Before the widget exists it
// does nothing, which lets setters store their field and call it at any time.
void TCustomEdit::SyncWidget() {
    TNativeControl::SyncWidget();
    auto le = dynamic_cast<QLineEdit*>(Widget());
    if (!le)
        return;
    PutText(le, Text(), syncing_);
    // Setting the length limit retypes the text (losing the selection):
    // only a change is applied.
    le->setReadOnly(readOnly_);
    // Zero stands for no limit, but setMaxLength(0) would allow no text at all, so QLineEdit's own
    // default of 32767 is used. A stored 10 is passed as 10.
    const int maxLength = maxLength_ > 0 ? maxLength_ : 32767;
    // This runs outside WhileSyncing: text cut off by a smaller limit comes back through
    // textChanged and is taken over into Text.
    if (le->maxLength() != maxLength)
        le->setMaxLength(maxLength);
    // Only whether a character is set counts; the widget's style picks the sign that hides the
    // text.
    const auto echo = passwordChar_ ? QLineEdit::Password : QLineEdit::Normal;
    if (le->echoMode() != echo)
        le->setEchoMode(echo);
    le->setFrame(borderStyle_ != bsNone);
    const Qt::Alignment a = alignment_ == taRightJustify ? Qt::AlignRight
                            : alignment_ == taCenter     ? Qt::AlignHCenter
                                                         : Qt::AlignLeft;
    le->setAlignment(a | Qt::AlignVCenter);
    // Margins are distances from the edges, so the right one is the width less textRect_.Right: at
    // width 121 and Right 101 it is 20. A rectangle reaching past the control gives 0. Without the
    // hasTextRect_ test the initial empty rectangle would make a margin as wide as the whole
    // control.
    if (hasTextRect_)
        le->setTextMargins(textRect_.Left, textRect_.Top, std::max(0, Width() - textRect_.Right),
                           0);
}

void TCustomEdit::SetReadOnly(bool value) {
    readOnly_ = value;
    SyncWidget();
}
void TCustomEdit::SetMaxLength(int32_t value) {
    // Negative limits become 0, which SyncWidget reads as no limit.
    maxLength_ = std::max(0, value);
    SyncWidget();
}
// Converts the text already present; characters typed later are converted one by one in KeyPress.
// Going back to ecNormal leaves the converted text as it is.
void TCustomEdit::SetCharCase(TEditCharCase value) {
    charCase_ = value;
    if (value == ecUpperCase)
        SetText(AnsiUpperCase(Text()));
    else if (value == ecLowerCase)
        SetText(AnsiLowerCase(Text()));
}
void TCustomEdit::SetPasswordChar(char value) {
    passwordChar_ = value;
    SyncWidget();
}
void TCustomEdit::SetAlignment(TAlignment value) {
    alignment_ = value;
    SyncWidget();
}
void TCustomEdit::SetBorderStyle(TBorderStyle value) {
    borderStyle_ = value;
    SyncWidget();
}
void TCustomEdit::SetCtl3D(bool value) {
    ctl3D_ = value;
    // No widget setting depends on ctl3D_, so a repaint is enough.
    Invalidate();
}

void TCustomEdit::SetTextRect(const TRect& r) {
    textRect_ = r;
    hasTextRect_ = true;
    SyncWidget();
}

int32_t TCustomEdit::SelStart() const {
    auto le = dynamic_cast<QLineEdit*>(Widget());
    if (!le)
        return 0;
    // selectionStart is -1 when nothing is selected, hence the caret position in that case.
    return le->hasSelectedText() ? le->selectionStart() : le->cursorPosition();
}

void TCustomEdit::SetSelStart(int32_t value) {
    // The caret is kept in the widget alone, so a position set before the widget exists would be
    // lost.
    const_cast<TCustomEdit*>(this)->HandleNeeded();
    if (auto le = dynamic_cast<QLineEdit*>(Widget())) {
        le->deselect();
        le->setCursorPosition(value);
    }
}

int32_t TCustomEdit::SelLength() const {
    auto le = dynamic_cast<QLineEdit*>(Widget());
    return le ? static_cast<int32_t>(le->selectionLength()) : 0;
}

// Selects from the present SelStart, so the start has to be set first; setting it afterwards drops
// the selection. In "abcdef", SelStart 2 followed by SelLength 3 selects "cde".
void TCustomEdit::SetSelLength(int32_t value) {
    HandleNeeded();
    if (auto le = dynamic_cast<QLineEdit*>(Widget()))
        le->setSelection(SelStart(), value);
}

std::string TCustomEdit::SelText() const {
    auto le = dynamic_cast<QLineEdit*>(Widget());
    return le ? FromQString(le->selectedText()) : std::string();
}

// Replaces the selection, or inserts at the caret if there is none. It does not look at readOnly_;
// WMPaste does that before calling. Text follows through WidgetTextChanged, which also sets
// modified_.
void TCustomEdit::SetSelText(const std::string& value) {
    HandleNeeded();
    if (auto le = dynamic_cast<QLineEdit*>(Widget()))
        le->insert(ToQString(value));
}

void TCustomEdit::SelectAll() {
    HandleNeeded();
    if (auto le = dynamic_cast<QLineEdit*>(Widget()))
        le->selectAll();
}

void TCustomEdit::ClearSelection() {
    HandleNeeded();
    if (auto le = dynamic_cast<QLineEdit*>(Widget()))
        if (le->hasSelectedText())
            le->del();
}

void TCustomEdit::Clear() {
    SetText("");
}

void TCustomEdit::CopyToClipboard() {
    // Sent as a message rather than done here, so that calls from code and the shortcut keys take
    // the same way and overrides of WMCopy, WMCut and WMPaste serve both.
    Perform(WM_COPY, 0, 0);
}
void TCustomEdit::CutToClipboard() {
    Perform(WM_CUT, 0, 0);
}
void TCustomEdit::PasteFromClipboard() {
    Perform(WM_PASTE, 0, 0);
}

// Routes the clipboard messages to the virtual handlers. They are not passed on to the inherited
// Dispatch, so no default handling acts on them a second time.
void TCustomEdit::Dispatch(TMessage& m) {
    switch (m.Msg) {
        case WM_PASTE:
            WMPaste(m);
            break;
        case WM_CUT:
            WMCut(m);
            break;
        case WM_COPY:
            WMCopy(m);
            break;
        case WM_CLEAR:
            WMClear(m);
            break;
        default:
            TNativeControl::Dispatch(m);
    }
}

void TCustomEdit::WMPaste(TMessage& m) {
    if (readOnly_)
        return;
    const std::string text = Clipboard()->AsText();
    SetSelText(text);
}

void TCustomEdit::WMCut(TMessage& m) {
    // Copying has to come first, since ClearSelection destroys what is to be copied. A read-only
    // edit copies and keeps its text.
    WMCopy(m);
    if (!readOnly_)
        ClearSelection();
}

void TCustomEdit::WMCopy(TMessage& m) {
    const std::string text = SelText();
    // With nothing selected the clipboard keeps what it holds.
    if (!text.empty())
        Clipboard()->SetAsText(text);
}

void TCustomEdit::WMClear(TMessage& m) {
    if (!readOnly_)
        ClearSelection();
}

void TCustomEdit::CMTextChanged(TMessage& m) {
    TNativeControl::CMTextChanged(m);
    // The change came from the widget, which shows it already; WidgetTextChanged calls Change
    // itself once SetText returns.
    if (syncing_)
        return;
    if (auto le = dynamic_cast<QLineEdit*>(Widget()))
        PutText(le, Text(), syncing_);
    Change();
}

// Takes typed text over into Text. For a typed character, textChanged leads here, SetText runs
// with syncing_ raised, CMTextChanged returns early, and Change fires once. Text set by code does
// not pass beyond the first test, so it leaves modified_ alone.
void TCustomEdit::WidgetTextChanged() {
    if (syncing_)
        return;
    auto le = dynamic_cast<QLineEdit*>(Widget());
    if (!le)
        return;
    WhileSyncing(syncing_, [&] { SetText(FromQString(le->text())); });
    modified_ = true;
    // Called after syncing_ has dropped, so an OnChange handler may set Text and have it reach the
    // widget.
    Change();
}

void TCustomEdit::Change() {
    if (OnChange)
        OnChange(this);
}

void TCustomEdit::CMEnter(TMessage& m) {
    // A pressed left button means that a click brought the focus; the click places the caret, and
    // selecting everything would work against it.
    if (autoSelect_ && !(QApplication::mouseButtons() & Qt::LeftButton))
        SelectAll();
    TNativeControl::CMEnter(m);
}

void TCustomEdit::KeyPress(char& key) {
    // The inherited call comes first, since it may change the key or set it to 0 to cancel it; the
    // case is applied to what remains.
    TNativeControl::KeyPress(key);
    if (key == 0)
        return;
    if (charCase_ == ecUpperCase)
        key = AnsiUpperCase(std::string(1, key))[0];
    else if (charCase_ == ecLowerCase)
        key = AnsiLowerCase(std::string(1, key))[0];
}

// --- TCustomMemo ------------------------------------------------------------------------

// The lines of a memo: a view of the memo's text split at line breaks.
class TCustomMemo::TMemoStrings : public TStrings {
public:
    explicit TMemoStrings(TCustomMemo* memo) : memo_(memo) {}
    // No lines are stored, so they cannot fall out of step with the text. The price is that each
    // call splits the whole text again, which adds up in loops over a long memo.
    int32_t GetCount() const override { return static_cast<int32_t>(Split().size()); }
    std::string Get(int32_t index) const override {
        auto lines = Split();
        if (index < 0 || index >= static_cast<int32_t>(lines.size()))
            throw EListError("List index out of bounds (" + std::to_string(index) + ")");
        return lines[index];
    }
    void Put(int32_t index, const std::string& s) override {
        auto lines = Split();
        if (index < 0 || index >= static_cast<int32_t>(lines.size()))
            throw EListError("List index out of bounds (" + std::to_string(index) + ")");
        // A line break inside s turns into further lines at the next split: putting "a\nb" on a
        // one-line memo makes two lines.
        lines[index] = s;
        Join(lines);
    }
    void InsertObject(int32_t index, const std::string& s, TObject*) override {
        auto lines = Split();
        // An index equal to the count is allowed here and appends.
        if (index < 0 || index > static_cast<int32_t>(lines.size()))
            throw EListError("List index out of bounds (" + std::to_string(index) + ")");
        lines.insert(lines.begin() + index, s);
        Join(lines);
    }
    void Delete(int32_t index) override {
        auto lines = Split();
        if (index < 0 || index >= static_cast<int32_t>(lines.size()))
            throw EListError("List index out of bounds (" + std::to_string(index) + ")");
        lines.erase(lines.begin() + index);
        Join(lines);
    }
    void Clear() override { memo_->SetText(""); }
    // Strips one trailing break at most: "a\r\nb\r\n" becomes "a\r\nb" with two lines, while
    // "a\r\n\r\n" becomes "a\r\n", whose second line is empty.
    void SetText(std::string_view text) override {
        std::string t(text);
        // A trailing line break ends the last line; it starts no new one.
        if (t.size() >= 2 && t.compare(t.size() - 2, 2, "\r\n") == 0)
            t.resize(t.size() - 2);
        else if (!t.empty() && (t.back() == '\n' || t.back() == '\r'))
            t.pop_back();
        memo_->SetText(t);
    }

private:
    // Takes CR LF, a lone CR and a lone LF each as one break. Empty text has no lines, but text
    // that ends in a break has an empty last line: "a\r\nb\n" gives "a", "b" and "".
    std::vector<std::string> Split() const {
        std::vector<std::string> out;
        const std::string& t = memo_->Text();
        if (t.empty())
            return out;
        std::string line;
        for (size_t i = 0; i < t.size(); ++i) {
            const char c = t[i];
            if (c == '\r' || c == '\n') {
                out.push_back(line);
                line.clear();
                // Skips the LF of a CR LF pair, which would otherwise count as a second break and
                // add an empty line.
                if (c == '\r' && i + 1 < t.size() && t[i + 1] == '\n')
                    ++i;
            } else {
                line += c;
            }
        }
        // The last line has no break behind it to push it out.
        out.push_back(line);
        return out;
    }
    // Puts breaks between the lines and none after the last. A single empty line joins to empty
    // text, which Split reads as no lines.
    void Join(const std::vector<std::string>& lines) {
        std::string t;
        for (size_t i = 0; i < lines.size(); ++i) {
            if (i)
                t += "\r\n";
            t += lines[i];
        }
        memo_->SetText(t);
    }
    TCustomMemo* memo_;
};

TCustomMemo::TCustomMemo(TComponent* owner)
    : TNativeControl(owner), lines_(std::make_unique<TMemoStrings>(this)) {
    SetBounds(0, 0, 185, 89);
    SetTabStop(true);
    SetColor(clWindow);
    SetParentColor(false);
    SetCursor(crIBeam);
}

// Defined where TMemoStrings is complete, as lines_ needs for deleting it.
TCustomMemo::~TCustomMemo() = default;

// The list belongs to the memo and goes with it; callers must not delete it.
TStrings* TCustomMemo::Lines() {
    return lines_.get();
}

// Fills the memo's own list from value and does not keep the pointer; null is ignored.
void TCustomMemo::SetLines(TStrings* value) {
    if (value)
        lines_->Assign(value);
}

namespace {
// Windows-1252 text with CR LF line breaks to and from the widget's
// paragraphs.
QString MemoToQt(const std::string& text) {
    // Each CR LF or lone CR becomes the single LF that the widget takes as a paragraph break:
    // "a\r\nb\rc" turns into "a\nb\nc".
    std::string t;
    t.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            t += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            t += text[i];
        }
    }
    return ToQString(t);
}
std::string MemoFromQt(const QString& text) {
    const std::string t = FromQString(text);
    std::string out;
    out.reserve(t.size());
    for (char c : t) {
        if (c == '\n')
            out += "\r\n";
        else
            out += c;
    }
    return out;
}

// Puts text into a memo widget that shows something else.
void PutText(QPlainTextEdit* pe, const std::string& text, bool& syncing) {
    // Compared in the control's form, with CR LF, because the widget hands out bare LF. Setting
    // equal text again would lose the caret and the undo history.
    if (MemoFromQt(pe->toPlainText()) != text)
        WhileSyncing(syncing, [&] { pe->setPlainText(MemoToQt(text)); });
}
}  // namespace

QWidget* TCustomMemo::CreateWidget(const TCreateParams& params) {
    QWidget* parent = params.WndParent ? params.WndParent->Widget() : nullptr;
    return new TMemoWidget(this, parent);
}

void TCustomMemo::SyncWidget() {
    TNativeControl::SyncWidget();
    auto pe = dynamic_cast<QPlainTextEdit*>(Widget());
    if (!pe)
        return;
    PutText(pe, Text(), syncing_);
    pe->setReadOnly(readOnly_);
    pe->setLineWrapMode(wordWrap_ ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    pe->setFrameShape(borderStyle_ == bsNone ? QFrame::NoFrame : QFrame::StyledPanel);
    // The two settings are opposites: a memo that wants tabs must not give them away to move the
    // focus.
    pe->setTabChangesFocus(!wantTabs_);
}

void TCustomMemo::SetReadOnly(bool value) {
    readOnly_ = value;
    SyncWidget();
}
void TCustomMemo::SetWordWrap(bool value) {
    wordWrap_ = value;
    SyncWidget();
}
void TCustomMemo::SetAlignment(TAlignment value) {
    alignment_ = value;
}
void TCustomMemo::SetBorderStyle(TBorderStyle value) {
    borderStyle_ = value;
    SyncWidget();
}
void TCustomMemo::SetCtl3D(bool value) {
    ctl3D_ = value;
    Invalidate();
}

int32_t TCustomMemo::SelStart() const {
    auto pe = dynamic_cast<QPlainTextEdit*>(Widget());
    return pe ? pe->textCursor().selectionStart() : 0;
}

void TCustomMemo::SetSelStart(int32_t value) {
    HandleNeeded();
    if (auto pe = dynamic_cast<QPlainTextEdit*>(Widget())) {
        QTextCursor c = pe->textCursor();
        // characterCount includes the closing paragraph mark, so "abc" counts 4 and its last
        // position is 3. A line break is one position here but two characters in Text: in
        // "ab\r\ncd" the c is at 3, not 4.
        c.setPosition(std::clamp<int>(value, 0, pe->document()->characterCount() - 1));
        pe->setTextCursor(c);
    }
}

int32_t TCustomMemo::SelLength() const {
    auto pe = dynamic_cast<QPlainTextEdit*>(Widget());
    if (!pe)
        return 0;
    const QTextCursor c = pe->textCursor();
    return c.selectionEnd() - c.selectionStart();
}

void TCustomMemo::SetSelLength(int32_t value) {
    HandleNeeded();
    if (auto pe = dynamic_cast<QPlainTextEdit*>(Widget())) {
        QTextCursor c = pe->textCursor();
        const int start = c.selectionStart();
        // Sets anchor and caret to the start; the next move keeps the anchor and so spans the
        // selection. With five characters, start 3 and length 10, the end is cut from 13 to 5 and
        // two characters are selected.
        c.setPosition(start);
        c.setPosition(std::clamp<int>(start + value, 0, pe->document()->characterCount() - 1),
                      QTextCursor::KeepAnchor);
        // textCursor() returns a copy, so the widget shows the new selection only once it is set
        // back.
        pe->setTextCursor(c);
    }
}

void TCustomMemo::SelectAll() {
    HandleNeeded();
    if (auto pe = dynamic_cast<QPlainTextEdit*>(Widget()))
        pe->selectAll();
}

void TCustomMemo::Clear() {
    SetText("");
}

void TCustomMemo::CopyToClipboard() {
    // selectedText marks line breaks with the Unicode paragraph separator; they become LF here, so
    // that MemoFromQt can write them as CR LF.
    if (auto pe = dynamic_cast<QPlainTextEdit*>(Widget()))
        Clipboard()->SetAsText(MemoFromQt(
            pe->textCursor().selectedText().replace(QChar::ParagraphSeparator, QChar('\n'))));
}

void TCustomMemo::CutToClipboard() {
    CopyToClipboard();
    // Removing through a copy of the cursor still edits the shared document, so no setTextCursor
    // is needed.
    if (auto pe = dynamic_cast<QPlainTextEdit*>(Widget()); pe && !readOnly_)
        pe->textCursor().removeSelectedText();
}

void TCustomMemo::PasteFromClipboard() {
    HandleNeeded();
    // insertPlainText edits a read-only widget too, since that setting holds back only the user;
    // hence the test of readOnly_. A selection is replaced.
    if (auto pe = dynamic_cast<QPlainTextEdit*>(Widget()); pe && !readOnly_)
        pe->insertPlainText(MemoToQt(Clipboard()->AsText()));
}

void TCustomMemo::ScrollToCaret() {
    if (auto pe = dynamic_cast<QPlainTextEdit*>(Widget()))
        pe->ensureCursorVisible();
}

// Here the messages call the clipboard methods, the reverse of TCustomEdit, so calling
// CopyToClipboard from code sends no WM_COPY.
void TCustomMemo::Dispatch(TMessage& m) {
    switch (m.Msg) {
        case WM_PASTE:
            PasteFromClipboard();
            break;
        case WM_CUT:
            CutToClipboard();
            break;
        case WM_COPY:
            CopyToClipboard();
            break;
        default:
            TNativeControl::Dispatch(m);
    }
}

void TCustomMemo::CMTextChanged(TMessage& m) {
    TNativeControl::CMTextChanged(m);
    if (syncing_)
        return;
    if (auto pe = dynamic_cast<QPlainTextEdit*>(Widget()))
        PutText(pe, Text(), syncing_);
    Change();
}

void TCustomMemo::WidgetTextChanged() {
    if (syncing_)
        return;
    auto pe = dynamic_cast<QPlainTextEdit*>(Widget());
    if (!pe)
        return;
    // Raised syncing_ makes CMTextChanged return early; writing the text back would reset the
    // caret while the user types.
    WhileSyncing(syncing_, [&] { SetText(MemoFromQt(pe->toPlainText())); });
    modified_ = true;
    Change();
}

void TCustomMemo::Change() {
    if (OnChange)
        OnChange(this);
}

void TCustomEdit::DefaultHandler(TMessage& m) {
    // A message with Native set has a window system event behind it and goes on to the inherited
    // handler, as do all other messages. The rest is typed below by hand.
    if (m.Msg != WM_CHAR || m.Native) {
        TNativeControl::DefaultHandler(m);
        return;
    }
    const auto ch = static_cast<char>(m.WParam);
    // The widget's insert and backspace calls work on a read-only line edit as well, so the test
    // has to be made here.
    if (readOnly_)
        return;
    HandleNeeded();
    auto le = dynamic_cast<QLineEdit*>(Widget());
    if (!le)
        return;
    // Other control characters are dropped. The range test below uses unsigned char because
    // accented letters may be negative as char: 0xE4 would be -28 and fail the comparison with 32.
    if (ch == '\b') {
        if (le->hasSelectedText())
            le->del();
        else
            le->backspace();
    } else if (static_cast<unsigned char>(ch) >= 32) {
        le->insert(ToQString(std::string(1, ch)));
    }
}
