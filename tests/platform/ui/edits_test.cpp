// Edits, memos and rich text over the window system's text controls:
// text both ways, typing through key messages, character case, paste as a
// message, the overlay canvas, memo lines.

#include "platform/ui/edits.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include "platform/ui/richtext.h"
#include "platform/ui/winapi.h"
#include "tests/platform/ui/uirender.h"
#include "tests/platform/ui/uitest.h"

namespace {

// Delivers the press and the release with sendEvent, which returns after the widget has handled
// them, so a test can check the edit right after the call. The key code and the text are separate
// arguments and have to describe the same key, since nothing here derives one from the other.
void Type(QWidget* w, int key, const QString& text, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QCoreApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QCoreApplication::sendEvent(w, &release);
}

// An edit that refuses digits, upper-cases pasted text and frames itself.
class TProbeEdit : public TEdit {
public:
    explicit TProbeEdit(TComponent* owner) : TEdit(owner) {}
    int changes = 0;

protected:
    // The inherited handler runs first, so the digit check sees the character as that handler left
    // it. Setting key to 0 drops the character: typing a, 1, b leaves two letters.
    void KeyPress(char& key) override {
        TEdit::KeyPress(key);
        if (key >= '0' && key <= '9')
            key = 0;
    }
    void Change() override {
        ++changes;
        TEdit::Change();
    }
    // The clipboard is replaced before the inherited handler reads it, so the edit receives
    // "PASTED" whatever was copied before. The new clipboard text stays there after the paste.
    void WMPaste(TMessage& m) override {
        Clipboard()->SetAsText("PASTED");
        TEdit::WMPaste(m);
    }
    // The frame has to come after the inherited painting, which would otherwise cover it.
    // FrameRect takes its colour from the brush, not from the pen.
    void WMPaint(TMessage& m) override {
        TEdit::WMPaint(m);
        TCanvas* c = OverlayCanvas();
        c->Brush()->SetColor(clRed);
        c->FrameRect(ClientRect());
    }
};

class EditsTest : public FormTest {};

TEST_F(EditsTest, TextTravelsBothWaysInWindows1252) {
    auto edit = new TEdit(form);
    // Set before the edit has a parent, so the text must survive until the widget is there to show
    // it. Byte E9 is é in Windows-1252 and becomes C3 A9 in UTF-8.
    edit->SetText("caf\xE9");
    edit->SetParent(form);
    auto le = qobject_cast<QLineEdit*>(edit->Widget());
    ASSERT_NE(le, nullptr);
    EXPECT_EQ(le->text(), QString::fromUtf8("caf\xC3\xA9"));
    // The way back starts at the Qt widget. The euro sign is U+20AC but the single byte 80 in
    // Windows-1252, so a plain Latin-1 conversion could not pass here.
    le->setText(QString::fromUtf8("\xE2\x82\xAC 5"));
    EXPECT_EQ(edit->Text(), "\x80 5");
    EXPECT_TRUE(edit->Modified());
}

TEST_F(EditsTest, TypedKeysPassThroughKeyPressAndCharCase) {
    auto edit = new TProbeEdit(form);
    edit->SetParent(form);
    edit->SetCharCase(ecUpperCase);
    int events = 0;
    edit->OnChange = [&](TObject*) { ++events; };
    for (auto [key, text] : {std::pair{Qt::Key_A, "a"}, {Qt::Key_1, "1"}, {Qt::Key_B, "b"}})
        Type(edit->Widget(), key, text);
    EXPECT_EQ(edit->Text(), "AB");
    // Two events for three keys: the digit is dropped before it reaches the text, and turning a
    // letter into upper case does not count as a second change.
    EXPECT_EQ(events, 2);
    Type(edit->Widget(), Qt::Key_Backspace, "\b");
    EXPECT_EQ(edit->Text(), "A");
}

TEST_F(EditsTest, PasteGoesThroughTheMessageSoDescendantsCanChangeIt) {
    auto edit = new TProbeEdit(form);
    edit->SetParent(form);
    Clipboard()->SetAsText("x");
    // Ctrl+V carries the control character 0x16, V being the 22nd letter. The clipboard holds "x"
    // at this point, so finding "PASTED" proves that the key went through WMPaste.
    Type(edit->Widget(), Qt::Key_V, QString(QChar(0x16)), Qt::ControlModifier);
    EXPECT_EQ(edit->Text(), "PASTED");
    edit->SelectAll();
    edit->SetReadOnly(true);
    edit->PasteFromClipboard();
    EXPECT_EQ(edit->Text(), "PASTED");
}

TEST_F(EditsTest, SelectionAndTextRect) {
    auto edit = new TEdit(form);
    edit->SetParent(form);
    edit->SetText("hello world");
    // Positions count from 0: "hello " takes 0 to 5, so start 6 with length 5 covers "world".
    // Setting SelText then replaces just that range.
    edit->SetSelStart(6);
    edit->SetSelLength(5);
    EXPECT_EQ(edit->SelText(), "world");
    edit->SetSelText("there");
    EXPECT_EQ(edit->Text(), "hello there");
    // The rectangle stops 20 pixels short of the client area's right edge, and that gap becomes
    // the line edit's right text margin.
    edit->SetTextRect(Rect(0, 0, edit->ClientWidth() - 20, edit->ClientHeight()));
    EXPECT_EQ(qobject_cast<QLineEdit*>(edit->Widget())->textMargins().right(), 20);
}

TEST_F(EditsTest, OverlayIsDrawnOverTheWidget) {
    auto edit = new TProbeEdit(form);
    edit->SetParent(form);
    edit->SetBounds(10, 10, 80, 21);
    edit->Widget()->repaint();
    const QImage shot = edit->Widget()->grab().toImage();
    // The edit is 80 wide, so columns 0 and 79 are its outermost ones. Row 5 lies clear of the top
    // and bottom edges, so the red found there belongs to the frame's left and right sides.
    EXPECT_EQ(QColor(shot.pixel(0, 5)), QColor(Qt::red));
    EXPECT_EQ(QColor(shot.pixel(79, 5)), QColor(Qt::red));
}

TEST_F(EditsTest, MemoLinesAreTheTextSplitAtLineBreaks) {
    auto memo = new TMemo(form);
    memo->SetParent(form);
    memo->Lines()->Add("first");
    memo->Lines()->Add("second");
    // Lines are joined by CR LF with no break after the last one, while the Qt widget holds the
    // same text with bare line feeds.
    EXPECT_EQ(memo->Text(), "first\r\nsecond");
    EXPECT_EQ(qobject_cast<QPlainTextEdit*>(memo->Widget())->toPlainText(), "first\nsecond");
    memo->Lines()->SetStrings(0, "1st");
    // Deleting the last line also removes the break before it, so the text is "1st" with nothing
    // after it.
    memo->Lines()->Delete(1);
    EXPECT_EQ(memo->Text(), "1st");
    // A break at the very end closes line "b" and does not begin an empty third line, hence a
    // count of 2.
    memo->Lines()->SetText("a\r\nb\r\n");
    EXPECT_EQ(memo->Lines()->Count(), 2);
    qobject_cast<QPlainTextEdit*>(memo->Widget())->setPlainText("x\ny");
    EXPECT_EQ(memo->Lines()->Strings(1), "y");
    memo->Clear();
    // Empty text has no lines at all, not one empty line.
    EXPECT_EQ(memo->Lines()->Count(), 0);
}

TEST_F(EditsTest, RichTextShowsFormattedTextReadOnly) {
    auto rich = new TRichText(form);
    rich->SetParent(form);
    rich->SetRichText("<h1>Instructions</h1><p>Click <b>here</b> \xA7</p>");
    // The tags are gone, the heading and the paragraph are separated by CR LF, and the section
    // sign is still the one byte A7.
    EXPECT_EQ(rich->PlainText(), "Instructions\r\nClick here \xA7");
    EXPECT_TRUE(qobject_cast<QTextEdit*>(rich->Widget())->isReadOnly());
}

// The right-most inked column of each line of text in a rendering, lines
// being bands of rows with ink separated by blank rows.
std::vector<int> InkedLineEnds(const QImage& image) {
    std::vector<int> ends;
    bool inLine = false;
    // The outer two pixels on each side are skipped, so a border drawn there is not taken for ink.
    for (int y = 2; y < image.height() - 2; ++y) {
        // -1 marks a row without ink. Scanning left to right, the last dark pixel wins, which
        // makes right the row's right-most inked column.
        int right = -1;
        for (int x = 2; x < image.width() - 2; ++x)
            if (qGray(image.pixel(x, y)) < 128)
                right = x;
        if (right >= 0 && !inLine)
            ends.push_back(right);
        else if (right >= 0)
            ends.back() = std::max(ends.back(), right);
        // A blank row ends the band, so the next inked row adds a new entry. While inLine is true
        // an entry has been pushed, which is what makes ends.back() valid above.
        inLine = right >= 0;
    }
    return ends;
}

// A blank is drawn as wide as a blank whatever letters stand around it:
// text is laid out without pair kerning, so "Sites AS" in the application's
// font never closes up into "SitesAS".
TEST_F(EditsTest, MemoDrawsEveryBlankAtItsWidth) {
    auto memo = new TMemo(form);
    memo->SetParent(form);
    memo->SetBounds(0, 0, 400, 80);
    memo->Font()->SetName("Arial");
    memo->Font()->SetHeight(-12);
    memo->Lines()->Add("JOIN Sites AS Sites");
    memo->Lines()->Add("JOIN SitesAS Sites");
    memo->Lines()->Add("JOIN Sites  AS Sites");
    const QImage image = Render(memo, "memo_blanks");
    const std::vector<int> ends = InkedLineEnds(image);
    ASSERT_EQ(ends.size(), 3u);
    const int blank = QFontMetrics(memo->Widget()->font()).horizontalAdvance(' ');
    // Without a real width for the blank, the comparisons below could hold even if blanks were
    // lost.
    ASSERT_GE(blank, 2);
    EXPECT_EQ(ends[0] - ends[1], blank);
    EXPECT_EQ(ends[2] - ends[0], blank);
}

}  // namespace
