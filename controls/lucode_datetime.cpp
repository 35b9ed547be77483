// TluDateTime: the date and time entry with the date-time picker, and its
// TFormatting.

#include <cmath>

#include "controls/kwmroutines.h"
#include "controls/lucode.h"
#include "controls/lucode_p.h"
#include "platform/rtl/datetimetext.h"
#include "platform/rtl/formatsettings.h"
#include "platform/rtl/properties.h"

namespace {
// Holds a date and time value in an edit that shows it by configurable formats and reads typed
// entries back. TFormatting keeps the formats and the kind, and tells its edit to redraw the text
// when they change. In TluDateTime, value_ is the accepted value, saved_ is what Escape returns
// to, and typing_ says that the text has been edited and still has to be read. TypedKey filters
// the keys and sets typing_; Enter or leaving the edit runs CommitText, which parses the text with
// ParseDateText. The picker writes value_ and the text directly, without parsing.
const TEnumInfo kKindInfo{"TkwmDateTimeKind",
                          {"kwmkDate", "kwmkTime", "kwmkDateTime", "kwmkBlank"}};

bool IsRelativeStart(char c) {
    return c == '+' || c == '-' || c == 'I' || c == 'i';
}

// Both cases are let through because ParseDateText lower-cases the part after the sign before it
// looks for the unit.
bool IsUnitLetter(char c) {
    switch (c) {
        case 'D':
        case 'H':
        case 'M':
        case 'N':
        case 'W':
        case 'Y':
        case 'd':
        case 'h':
        case 'm':
        case 'n':
        case 'w':
        case 'y':
            return true;
        default:
            return false;
    }
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The format in which a fresh typed entry shows the value.
const char* TypingFormat(TkwmDateTimeKind kind) {
    switch (kind) {
        case kwmkDate:
            return "dd/mm/yyyy";
        case kwmkTime:
            return "hh:mm";
        case kwmkDateTime:
            return "dd/mm/yyyy hh:mm";
        // A null result tells TypedKey to leave the shown text as it is.
        default:
            return nullptr;
    }
}
}  // namespace

VOD_IMPLEMENT_CLASS(
    TFormatting, Publish::String("DateFmt", &TFormatting::DateFmt, &TFormatting::SetDateFmt),
    Publish::String("TimeFmt", &TFormatting::TimeFmt, &TFormatting::SetTimeFmt),
    Publish::String("Separator", &TFormatting::Separator, &TFormatting::SetSeparator),
    Publish::Boolean("DateFirst", &TFormatting::DateFirst, &TFormatting::SetDateFirst),
    Publish::Enum("Kind", kKindInfo, &TFormatting::Kind, &TFormatting::SetKind))
VOD_IMPLEMENT_CLASS(TluDateTime,
                    Publish::Float("luDateTime", &TluDateTime::luDateTime,
                                   &TluDateTime::SetluDateTime),
                    Publish::Object("Formatting", &TluDateTime::Formatting,
                                    &TluDateTime::SetFormatting))

// --- TFormatting ------------------------------------------------------------------------------

TPersistent* TFormatting::GetOwner() const {
    return edit_;
}

void TFormatting::Assign(const TPersistent* source) {
    auto other = dynamic_cast<const TFormatting*>(source);
    if (!other) {
        TPersistent::Assign(source);
        return;
    }
    // The fields are copied directly rather than through the setters, so the edit is redrawn once,
    // with the complete set of formats, and not with a mixture of old and new ones.
    dateFmt_ = other->dateFmt_;
    timeFmt_ = other->timeFmt_;
    separator_ = other->separator_;
    dateFirst_ = other->dateFirst_;
    kind_ = other->kind_;
    Changed();
}

void TFormatting::Changed() {
    // A TFormatting without an edit simply stores its settings.
    if (edit_)
        edit_->ShowValue();
}

void TFormatting::SetDateFmt(const std::string& value) {
    dateFmt_ = value;
    Changed();
}
void TFormatting::SetTimeFmt(const std::string& value) {
    timeFmt_ = value;
    Changed();
}
void TFormatting::SetSeparator(const std::string& value) {
    separator_ = value;
    Changed();
}
void TFormatting::SetKind(TkwmDateTimeKind value) {
    kind_ = value;
    Changed();
}

// --- TluDateTime ------------------------------------------------------------------------------

TluDateTime::TluDateTime(TComponent* owner)
    : TluBaseClass(owner), formatting_(std::make_unique<TFormatting>(this)) {
    TluBaseClass::SetText("");
}

TluDateTime::~TluDateTime() {
    // The picker link is released before the members and the base class are destroyed.
    picker_.reset();
}

void TluDateTime::SetFormatting(TFormatting* value) {
    // The settings are copied, so the caller keeps its object and the edit keeps its own; null
    // changes nothing.
    if (value)
        formatting_->Assign(value);
}

// Turns a value into text. kwmkBlank as an argument means the kind set in Formatting, and
// kwmkDateTime is narrowed to the parts the value really has.
std::string TluDateTime::FormatValue(TDateTime value, TkwmDateTimeKind kind) const {
    if (kind == kwmkBlank)
        kind = formatting_->Kind();
    if (kind == kwmkDateTime) {
        // The whole part counts days and the fraction is the time of day: 45000.5 shows both,
        // 45000 only the date, 0.25 only the time, and zero or a negative value gives an empty
        // text.
        const double days = std::trunc(value);
        const double fraction = value - days;
        if (days > 0 && fraction > 0)
            kind = kwmkDateTime;
        else if (days > 0)
            kind = kwmkDate;
        else if (fraction > 0)
            kind = kwmkTime;
        else
            kind = kwmkBlank;
    }
    switch (kind) {
        case kwmkDate:
            return FormatDateTime(formatting_->DateFmt(), value);
        case kwmkTime:
            return FormatDateTime(formatting_->TimeFmt(), value);
        case kwmkDateTime:
            return formatting_->DateFirst()
                       ? FormatDateTime(formatting_->DateFmt() + formatting_->Separator() +
                                            formatting_->TimeFmt(),
                                        value)
                       : FormatDateTime(formatting_->TimeFmt() + formatting_->Separator() +
                                            formatting_->DateFmt(),
                                        value);
        default:
            return {};
    }
}

void TluDateTime::SetluDateTime(TDateTime value) {
    value_ = value;
    // A value set from code also becomes the one that Escape restores.
    saved_ = value;
    TluBaseClass::SetText(value == 0 ? std::string() : FormatValue(value, formatting_->Kind()));
}

void TluDateTime::ShowValue() {
    // Formats that arrive while the component is loading must not rewrite the text one by one.
    if (ComponentState().Contains(csLoading))
        return;
    TluBaseClass::SetText(value_ == 0 ? std::string() : FormatValue(value_, formatting_->Kind()));
}

void TluDateTime::CommitText() {
    // Only edited text is parsed. A formatted value or an error text left by an earlier commit
    // would otherwise be read as a new entry when the focus leaves.
    if (!typing_)
        return;
    const std::string text = Text();
    if (text.empty()) {
        value_ = 0;
    } else {
        // Starting from value_ makes relative entries count from the current value. The parser may
        // also write here when it fails, and working on a copy keeps value_ intact then.
        TDateTime result = value_;
        std::string error;
        if (ParseDateText(formatting_->Kind(), text, result, error)) {
            value_ = result;
            TluBaseClass::SetText(FormatValue(result, formatting_->Kind()));
        } else {
            // The reader's error text replaces the entry; the value stays.
            TluBaseClass::SetText(error);
        }
    }
    typing_ = false;
}

void TluDateTime::KeyPress(char& key) {
    // The filter runs first, so the base class sees the key already changed, or zero if it was
    // refused.
    TypedKey(key);
    TluBaseClass::KeyPress(key);
}

void TluDateTime::TypedKey(char& key) {
    const auto c = static_cast<unsigned char>(key);
    if (key == '\r') {
        CommitText();
        key = 0;
        return;
    }
    if (key == '\b') {
        // Deleting is editing too: without the flag, a text emptied by backspace would not be
        // committed as zero.
        typing_ = true;
        return;
    }
    if (key == 27 && typing_) {
        value_ = saved_;
        TluBaseClass::SetText(value_ == 0 ? std::string()
                                          : FormatValue(value_, formatting_->Kind()));
        typing_ = false;
        key = 0;
        return;
    }
    // Remaining control characters are swallowed, including Escape when nothing is being typed.
    if (c < 32) {
        key = 0;
        return;
    }
    const TkwmDateTimeKind kind = formatting_->Kind();
    // The first key decides how typing starts. A sign or "i" begins a relative entry in an empty
    // edit, a digit begins or continues an absolute one, and anything else is refused.
    if (!typing_) {
        if (IsRelativeStart(key)) {
            typing_ = true;
            TluBaseClass::SetText("");
        } else if (IsDigit(key)) {
            saved_ = value_;
            typing_ = true;
            // With the whole text selected, as after entering the edit, the digit replaces it.
            // Otherwise the value is rewritten in the plain typing format and the digit goes to
            // its end.
            if (SelLength() > 0 && SelLength() == static_cast<int32_t>(Text().size())) {
                TluBaseClass::SetText("");
            } else if (const char* format = TypingFormat(kind)) {
                TluBaseClass::SetText(value_ == 0 ? std::string() : FormatDateTime(format, value_));
                SetSelStart(static_cast<int32_t>(Text().size()));
            }
        } else {
            key = 0;
            return;
        }
    }
    // Read only now, because the branches above may have replaced the text.
    const std::string& text = Text();
    if (!text.empty() && IsRelativeStart(text[0])) {
        // After the leading sign only a count and a unit can follow, as in "+2w".
        if (!IsDigit(key) && !IsUnitLetter(key))
            key = 0;
        return;
    }
    const char dateSep = FormatSettings.DateSeparator;
    const char timeSep = FormatSettings.TimeSeparator;
    const bool wantsDate = kind == kwmkDate || kind == kwmkDateTime;
    const bool wantsTime = kind == kwmkTime || kind == kwmkDateTime;
    if (key == dateSep && wantsDate) {
        // One separator already present still lets a second in, enough for day, month and year; a
        // third is dropped.
        if (CountCharInText(text, dateSep) > 1)
            key = 0;
        return;
    }
    // A point is accepted as a time separator and replaced by the configured one. The date test
    // comes first, so where '.' is the date separator it stays one for kwmkDateTime.
    if ((key == '.' || key == timeSep) && wantsTime) {
        if (CountCharInText(text, timeSep) > 1)
            key = 0;
        else
            key = timeSep;
        return;
    }
    if (key == ' ') {
        if (CountCharInText(text, ' ') > 1)
            key = 0;
        return;
    }
    // A relative start has to pass here as well, since the edit is still empty when that first key
    // arrives.
    if (IsDigit(key) || IsRelativeStart(key))
        return;
    key = 0;
}

void TluDateTime::KeyDown(uint16_t& key, TShiftState shift) {
    if (shift == TShiftState{ssCtrl} && key == 'D') {
        TluBaseClass::SetText("");
        value_ = 0;
        // Marks the cleared text as edited, so that Escape can still bring back saved_.
        typing_ = true;
    }
    TluBaseClass::KeyDown(key, shift);
}

void TluDateTime::CMEnter(TMessage& m) {
    TluBaseClass::CMEnter(m);
    SelectAll();
    // Typing starts afresh on each entry, so the first digit meets the full selection made above.
    typing_ = false;
}

void TluDateTime::CMExit(TMessage& m) {
    // The text is settled before the base class handles the exit, so that it finds the final
    // value.
    CommitText();
    typing_ = false;
    TluBaseClass::CMExit(m);
}

void TluDateTime::RunLookup() {
    Lookup();
}

void TluDateTime::DblClick() {
    Lookup();
}

void TluDateTime::Lookup() {
    if (!LookupAllowed())
        return;
    DoBeforeLookup();
    // An assigned OnLookup handler takes the place of the built-in picker.
    if (OnLookup) {
        OnLookup(this);
    } else {
        TCustomForm* owningForm = nullptr;
        PlaceDropDown(this, &owningForm);
        picker_ = MakeluDateTimePicker(owningForm ? static_cast<TComponent*>(owningForm) : this);
        if (picker_) {
            struct Reset {
                std::unique_ptr<TluDateTimePickerLink>& link;
                // Runs when the block is left, after DropDownAt, so picker_ is set for as long as
                // PickerResult can be called from the drop-down.
                ~Reset() { link.reset(); }
            } reset{picker_};
            picker_->SetOnAccept([this](TObject* sender) { PickerResult(sender); });
            const TkwmDateTimeKind kind = formatting_->Kind();
            // kwmkDate passes true and false, kwmkTime false and true; the other kinds pass true
            // for both.
            picker_->Setup(kind != kwmkTime, kind != kwmkDate, value_);
            TfmDropDown* form = picker_->Form();
            const TPoint at = PlaceDropDown(form);
            form->SetWantOnClose(caFree);
            form->DropDownAt(this, at.X, at.Y, -1, -1);
        }
    }
    // Whatever the lookup left in the edit is not parsed again on leaving.
    typing_ = false;
}

void TluDateTime::PickerResult(TObject*) {
    if (!picker_)
        return;
    value_ = picker_->GetPickedValue();
    saved_ = value_;
    const TkwmDateTimeKind kind = formatting_->Kind();
    // The choices are read before the form is closed, because the form frees itself on closing.
    const bool showTime = kind == kwmkTime || (kind == kwmkDateTime && picker_->TimeChosen());
    const bool showDate = kind == kwmkDate || (kind == kwmkDateTime && picker_->DateChosen());
    picker_->Form()->Close();
    DoAfterLookup(Variant::FromDateTime(value_), Variant(Text()), alExternal);
    std::string text;
    if (value_ != 0) {
        // FormatValue narrows this further: a picked time of exactly midnight has no fraction and
        // shows as the date alone.
        if (showDate && showTime)
            text = FormatValue(value_, kwmkDateTime);
        else if (showDate)
            text = FormatValue(value_, kwmkDate);
        else if (showTime)
            text = FormatValue(value_, kwmkTime);
    }
    TluBaseClass::SetText(text);
}
