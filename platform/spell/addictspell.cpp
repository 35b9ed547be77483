// The spell checker over hunspell: encoding at the dictionary boundary,
// word splitting, live-spelling membership and the interactive check.

#include "platform/spell/addictspell.h"

#include <iconv.h>
#include <hunspell/hunspell.hxx>

#include <algorithm>
#include <fstream>

#include "platform/rtl/properties.h"
#include "platform/rtl/textcase.h"
#include "platform/rtl/win1252.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialogs.h"

VOD_IMPLEMENT_CLASS(TAddictSpellChecker)

namespace {

// Converts between two encodings by name; unconvertible input gives "".
std::string Convert(const std::string& text, const char* to, const char* from) {
    // An encoding name that iconv does not know gives "", the same result as text that cannot be
    // converted, so callers cannot tell the two apart.
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return {};
    // Allows four output bytes for each input byte plus a small reserve, so one iconv call is
    // expected to do; running out of room would count as a failure below.
    std::string out(text.size() * 4 + 8, '\0');
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    char* o = out.data();
    size_t outLeft = out.size();
    const size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1))
        return {};
    // iconv lowers outLeft as it writes, so the difference is the length really produced.
    out.resize(out.size() - outLeft);
    return out;
}

bool IsWordChar(unsigned char c) {
    return win1252::IsLetter(c) || c == '\'';
}

}  // namespace

// Ties a loaded Hunspell to the encoding its affix file names. Text for Speller() has to pass
// through ToDictionary first, and its answers through FromDictionary.
class TAddictSpellChecker::Engine {
public:
    Engine(const std::string& aff, const std::string& dic) {
        // Both files are opened before Hunspell sees them, so a missing one surfaces as
        // ESpellError with its path.
        for (const std::string& path : {aff, dic})
            if (!std::ifstream(path))
                throw ESpellError("The spelling dictionary cannot be read: " + path);
        hunspell_ = std::make_unique<Hunspell>(aff.c_str(), dic.c_str());
        encoding_ = hunspell_->get_dict_encoding();
        if (encoding_.empty())
            encoding_ = "ISO8859-1";
    }
    // Windows-1252 text in the dictionary's encoding ("" when it has no
    // form there).
    std::string ToDictionary(const std::string& text) const {
        // UTF-8 is the pivot between the two encodings, so a UTF-8 dictionary needs no iconv step
        // at all.
        const std::string utf8 = win1252::ToUtf8(text);
        if (encoding_ == "UTF-8")
            return utf8;
        return Convert(utf8, encoding_.c_str(), "UTF-8");
    }
    std::string FromDictionary(const std::string& text) const {
        return win1252::FromUtf8(encoding_ == "UTF-8" ? text
                                                      : Convert(text, "UTF-8", encoding_.c_str()));
    }
    Hunspell& Speller() { return *hunspell_; }

private:
    std::unique_ptr<Hunspell> hunspell_;
    std::string encoding_;
};

TAddictSpellChecker::TAddictSpellChecker(TComponent* owner) : TComponent(owner) {}

// Controls may outlive the checker; withdrawing the requests keeps them from notifying a destroyed
// object.
TAddictSpellChecker::~TAddictSpellChecker() {
    for (TWinControl* c : live_)
        c->RemoveFreeNotification(this);
}

void TAddictSpellChecker::SetDictionary(const std::string& affixPath,
                                        const std::string& dictionaryPath) {
    affixPath_ = affixPath;
    dictionaryPath_ = dictionaryPath;
    // Drops the loaded dictionary, so the next look-up reads the new files. Words ignored so far
    // stay ignored.
    engine_.reset();
}

// Loads on first need. If the Engine constructor throws, engine_ stays empty and the next call
// tries again.
TAddictSpellChecker::Engine& TAddictSpellChecker::Dictionary() {
    if (!engine_)
        engine_ = std::make_unique<Engine>(affixPath_, dictionaryPath_);
    return *engine_;
}

// A control enters the list once at most, which lets RemoveControl erase a single entry. The free
// notification is what later removes a destroyed control through Notification.
void TAddictSpellChecker::AddControl(TWinControl* control) {
    if (!control || IsLiveControl(control))
        return;
    live_.push_back(control);
    control->FreeNotification(this);
}

void TAddictSpellChecker::RemoveControl(TWinControl* control) {
    auto it = std::find(live_.begin(), live_.end(), control);
    if (it == live_.end())
        return;
    live_.erase(it);
    control->RemoveFreeNotification(this);
}

bool TAddictSpellChecker::IsLiveControl(const TWinControl* control) const {
    return std::find(live_.begin(), live_.end(), control) != live_.end();
}

// Only the pointer is compared, never dereferenced, so this is sound for a component already being
// destroyed. Components that are not in the list are simply not found.
void TAddictSpellChecker::Notification(TComponent* component, TOperation operation) {
    TComponent::Notification(component, operation);
    if (operation == opRemove)
        std::erase(live_, component);
}

// Ignored words are matched exactly, case included, and before Dictionary() is called, so they
// need no loaded files. A word the dictionary's encoding cannot express counts as misspelled.
bool TAddictSpellChecker::WordIsCorrect(const std::string& word) {
    if (word.empty())
        return true;
    if (std::find_if(ignored_.begin(), ignored_.end(),
                     [&](const std::string& w) { return w == word; }) != ignored_.end())
        return true;
    Engine& e = Dictionary();
    const std::string encoded = e.ToDictionary(word);
    return !encoded.empty() && e.Speller().spell(encoded);
}

std::vector<std::string> TAddictSpellChecker::Suggestions(const std::string& word) {
    Engine& e = Dictionary();
    std::vector<std::string> out;
    const std::string encoded = e.ToDictionary(word);
    if (encoded.empty())
        return out;
    for (const std::string& s : e.Speller().suggest(encoded)) {
        // A suggestion that cannot be converted back comes out empty and is dropped.
        std::string back = e.FromDictionary(s);
        if (!back.empty())
            out.push_back(back);
    }
    return out;
}

// A run starts at a letter or digit and goes on over letters, digits and apostrophes. "don't 4th"
// yields {0, 5} only: the second run holds a digit and is consumed whole, so "th" is not reported
// as a word. Leading apostrophes are skipped because they cannot start a run.
std::vector<TSpellWord> TAddictSpellChecker::Words(const std::string& text) {
    std::vector<TSpellWord> out;
    const int32_t n = static_cast<int32_t>(text.size());
    int32_t i = 0;
    while (i < n) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (!win1252::IsLetter(c) && !(c >= '0' && c <= '9')) {
            ++i;
            continue;
        }
        int32_t j = i;
        bool digits = false;
        while (j < n) {
            const auto d = static_cast<unsigned char>(text[j]);
            if (d >= '0' && d <= '9')
                digits = true;
            else if (!IsWordChar(d))
                break;
            ++j;
        }
        // Closing quotes and plural apostrophes are cut off the end, so "dogs'" is looked up as
        // "dogs".
        int32_t end = j;
        while (end > i && text[end - 1] == '\'')
            --end;
        if (!digits && end > i)
            out.push_back({i, end - i});
        // The run holds at least the character at i, so j is beyond i and the loop advances.
        i = j;
    }
    return out;
}

std::vector<TSpellWord> TAddictSpellChecker::MisspelledWords(const std::string& text) {
    std::vector<TSpellWord> out;
    for (const TSpellWord& w : Words(text))
        if (!WordIsCorrect(text.substr(w.Start, w.Length)))
            out.push_back(w);
    return out;
}

int32_t TAddictSpellChecker::CheckWinControl(TWinControl* control, int32_t) {
    if (!control)
        return 0;
    std::string text = control->Text();
    int32_t found = 0;
    int32_t offset = 0;  // how far changes moved the words after them
    bool changed = false;
    std::vector<std::string> unknown;
    // The words are found once, in the original text, while replacements go into the copy; offset
    // translates between the two. With "teh cat" and "teh" changed to "them", offset becomes 1 and
    // "cat", found at 4, is read at 5. Replacements are not checked again.
    for (const TSpellWord& w : Words(control->Text())) {
        const int32_t start = w.Start + offset;
        const std::string word = text.substr(start, w.Length);
        if (WordIsCorrect(word))
            continue;
        ++found;
        if (!OnMisspelling) {
            unknown.push_back(word);
            continue;
        }
        TSpellAction action = saIgnore;
        std::string replacement;
        OnMisspelling(this, word, Suggestions(word), action, replacement);
        // Cancelling ends only the loop; changes accepted before it are still written back below.
        if (action == saCancel)
            break;
        // WordIsCorrect consults this list, so later occurrences in the same text pass without a
        // question, as they do in later checks by this object.
        if (action == saIgnoreAll)
            ignored_.push_back(word);
        else if (action == saChange) {
            text.replace(start, w.Length, replacement);
            offset += static_cast<int32_t>(replacement.size()) - w.Length;
            changed = true;
        }
    }
    // The control's text is set once at the end, and not at all when nothing was changed.
    if (changed)
        control->SetText(text);
    if (!OnMisspelling) {
        std::string message = "The spelling check is complete.";
        if (!unknown.empty()) {
            message += "\r\nNot in the dictionary:";
            for (size_t i = 0; i < unknown.size(); ++i)
                message += (i ? ", " : " ") + unknown[i];
        }
        MessageDlg(message, mtInformation, {mbOK});
    }
    return found;
}
