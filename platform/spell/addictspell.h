#pragma once
// TAddictSpellChecker: the spell-checking component the grid and its
// editors use, over hunspell with the en_US dictionary. Controls are added
// to and removed from live spelling; LiveSpelling says whether live
// spelling is on (then no explicit check button is offered);
// CheckWinControl runs an interactive check of a windowed control's text,
// asking OnMisspelling what to do with each word not in the dictionary.
//
// Text is Windows-1252 as everywhere in the system; it is converted to the
// dictionary's encoding (named by its affix file) for every look-up and
// back for suggestions. A word is a run of letters, apostrophes inside it
// included; runs holding digits are not checked.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/component.h"
#include "platform/rtl/exceptions.h"

class TWinControl;

VOD_DECLARE_EXCEPTION(ESpellError, Exception);

// What the interactive check does with a word not in the dictionary.
enum class TSpellAction { saIgnore, saIgnoreAll, saChange, saCancel };
using enum TSpellAction;

// A word of a text: its first character (from 0) and its length.
struct TSpellWord {
    int32_t Start = 0;
    int32_t Length = 0;
};

class TAddictSpellChecker : public TComponent {
    VOD_CLASS(TAddictSpellChecker, TComponent)

public:
    static constexpr const char* kDefaultAffix = "/usr/share/hunspell/en_US.aff";
    static constexpr const char* kDefaultDictionary = "/usr/share/hunspell/en_US.dic";

    explicit TAddictSpellChecker(TComponent* owner);
    ~TAddictSpellChecker() override;

    bool LiveSpelling() const { return liveSpelling_; }
    void SetLiveSpelling(bool value) { liveSpelling_ = value; }

    // The dictionary files; loaded on first use. ESpellError when they
    // cannot be read.
    void SetDictionary(const std::string& affixPath, const std::string& dictionaryPath);

    // Live spelling of controls (a control freed meanwhile leaves the list).
    void AddControl(TWinControl* control);
    void RemoveControl(TWinControl* control);
    bool IsLiveControl(const TWinControl* control) const;
    int32_t LiveControlCount() const { return static_cast<int32_t>(live_.size()); }

    bool WordIsCorrect(const std::string& word);
    std::vector<std::string> Suggestions(const std::string& word);
    // The words of text that are not in the dictionary (or ignored).
    std::vector<TSpellWord> MisspelledWords(const std::string& text);
    static std::vector<TSpellWord> Words(const std::string& text);

    // Checks the text of control word by word; changed words are written
    // back into its text. Returns the number of words found misspelled
    // (cancelled checks count those seen so far). checkType is kept for
    // the callers that pass one; every type checks the whole text.
    int32_t CheckWinControl(TWinControl* control, int32_t checkType = 2);

    // Asked for each misspelled word: the word, its suggestions, and what
    // to do (saChange writes Replacement in its place). Without a handler
    // every word is left and a summary message is shown at the end.
    std::function<void(TObject* Sender, const std::string& Word,
                       const std::vector<std::string>& Suggestions, TSpellAction& Action,
                       std::string& Replacement)>
        OnMisspelling;

    void Notification(TComponent* component, TOperation operation) override;

private:
    class Engine;
    Engine& Dictionary();

    bool liveSpelling_ = false;
    std::string affixPath_ = kDefaultAffix;
    std::string dictionaryPath_ = kDefaultDictionary;
    std::unique_ptr<Engine> engine_;
    std::vector<TWinControl*> live_;
    std::vector<std::string> ignored_;
};
