// The spell checker: words and encoding at the dictionary boundary,
// suggestions, live-spelling membership and the interactive check.

#include "platform/spell/addictspell.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/ui/edits.h"
#include "tests/platform/ui/uitest.h"

namespace {

// Gives each test a fresh checker on top of the UI test set-up. Ignored words, the dictionary and
// live controls therefore don't carry over through the checker.
class SpellTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        spell = new TAddictSpellChecker(nullptr);
    }
    void TearDown() override {
        // The checker goes first, while what UiTest set up still exists.
        delete spell;
        UiTest::TearDown();
    }
    // Start and Length are byte offsets into the Windows-1252 text, so substr cuts the words out
    // directly.
    std::vector<std::string> Misspelled(const std::string& text) {
        std::vector<std::string> out;
        for (const TSpellWord& w : spell->MisspelledWords(text))
            out.push_back(text.substr(w.Start, w.Length));
        return out;
    }
    TAddictSpellChecker* spell = nullptr;
};

// An apostrophe counts only between letters, so "Don't" stays whole while 'quoted' loses its
// quotes. "3pm" gives no word at all, not even "pm".
TEST_F(SpellTest, WordsAreLettersWithInnerApostrophes) {
    const std::string text = "Don't stop 'quoted' at 3pm, caf\xE9!";
    std::vector<std::string> words;
    for (const TSpellWord& w : TAddictSpellChecker::Words(text))
        words.push_back(text.substr(w.Start, w.Length));
    EXPECT_EQ(words, (std::vector<std::string>{"Don't", "stop", "quoted", "at", "caf\xE9"}));
    EXPECT_TRUE(TAddictSpellChecker::Words("").empty());
}

// No dictionary is set here, so these words go through the checker's default one.
TEST_F(SpellTest, ChecksAgainstTheDictionaryInItsEncoding) {
    EXPECT_TRUE(spell->WordIsCorrect("house"));
    EXPECT_TRUE(spell->WordIsCorrect("don't"));
    EXPECT_FALSE(spell->WordIsCorrect("hosue"));
    EXPECT_EQ(Misspelled("The quick brwn fox jumpd"), (std::vector<std::string>{"brwn", "jumpd"}));
    const std::vector<std::string> s = spell->Suggestions("hosue");
    EXPECT_NE(std::find(s.begin(), s.end(), "house"), s.end());
}

// Accented Windows-1252 words reach dictionaries in either encoding intact,
// and suggestions come back in Windows-1252.
TEST_F(SpellTest, AccentedWordsCrossTheEncodingBoundary) {
    // A folder of this run's own, removed at the end.
    std::string folder = ::testing::TempDir() + "spelltestXXXXXX";
    // mkdtemp overwrites the six X characters in place and needs them at the end of the name,
    // which is why the slash is added afterwards.
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    const std::string dir = folder + "/";
    const struct {
        const char* name;
        const char* set;
        std::string word;  // in the dictionary's encoding
    } cases[] = {{"latin1", "ISO8859-1", "caf\xE9"}, {"utf8", "UTF-8", "caf\xC3\xA9"}};
    for (const auto& c : cases) {
        const std::string aff = dir + c.name + ".aff", dic = dir + c.name + ".dic";
        // SET names the encoding the checker must use when it talks to this dictionary.
        std::ofstream(aff) << "SET " << c.set << "\nTRY aefc\n";
        // A .dic file starts with its word count, here a single word.
        std::ofstream(dic) << "1\n" << c.word << "\n";
        // The same checker is reused, so the second round also shows that a new dictionary
        // replaces the loaded one.
        spell->SetDictionary(aff, dic);
        EXPECT_TRUE(spell->WordIsCorrect("caf\xE9")) << c.name;
        // The accent must not be dropped on the way, or "cafe" would pass as the accented word.
        EXPECT_FALSE(spell->WordIsCorrect("cafe")) << c.name;
        const std::vector<std::string> s = spell->Suggestions("cafe");
        EXPECT_NE(std::find(s.begin(), s.end(), "caf\xE9"), s.end()) << c.name;
    }
    std::filesystem::remove_all(folder);
}

TEST_F(SpellTest, AMissingDictionaryIsAClearError) {
    // Setting bad paths doesn't throw; the error comes with the first word that needs the
    // dictionary.
    spell->SetDictionary("/nonexistent/xx.aff", "/nonexistent/xx.dic");
    EXPECT_THROW(spell->WordIsCorrect("house"), ESpellError);
}

TEST_F(SpellTest, LiveControlsComeAndGo) {
    EXPECT_FALSE(spell->LiveSpelling());
    spell->SetLiveSpelling(true);
    EXPECT_TRUE(spell->LiveSpelling());
    auto* a = new TMemo(nullptr);
    auto* b = new TMemo(nullptr);
    spell->AddControl(a);
    // Adding a control twice keeps one entry, so the count below is 2 and one removal is enough.
    spell->AddControl(a);
    spell->AddControl(b);
    EXPECT_EQ(spell->LiveControlCount(), 2);
    spell->RemoveControl(a);
    EXPECT_FALSE(spell->IsLiveControl(a));
    delete b;  // a freed control leaves the list
    EXPECT_EQ(spell->LiveControlCount(), 0);
    delete a;
}

// "Teh" and "teh" are both asked about because ignoring goes by exact case. For "teh" the handler
// sets no action, and the word stays as it was.
TEST_F(SpellTest, InteractiveCheckChangesIgnoresAndCancels) {
    auto* memo = new TMemo(nullptr);
    memo->SetText("Teh hosue and teh garden wth");
    std::vector<std::string> asked;
    spell->OnMisspelling = [&](TObject*, const std::string& word,
                               const std::vector<std::string>& suggestions, TSpellAction& action,
                               std::string& replacement) {
        asked.push_back(word);
        if (word == "hosue") {
            EXPECT_FALSE(suggestions.empty());
            action = saChange;
            replacement = "house";
        } else if (word == "Teh") {
            action = saIgnoreAll;
        } else if (word == "wth") {
            action = saCancel;
        }
    };
    // The result counts the misspellings met, including the one that cancelled: Teh, hosue, teh
    // and wth make 4. Cancelling keeps the change already made to "hosue".
    EXPECT_EQ(spell->CheckWinControl(memo, 2), 4);
    EXPECT_EQ(asked, (std::vector<std::string>{"Teh", "hosue", "teh", "wth"}));
    EXPECT_EQ(memo->Text(), "Teh house and teh garden wth");
    // Ignore all holds for the rest of the session (the exact word).
    EXPECT_TRUE(spell->WordIsCorrect("Teh"));
    delete memo;
}

TEST_F(SpellTest, WithoutAHandlerTheCheckSummarises) {
    auto* edit = new TEdit(nullptr);
    edit->SetText("good wrods");
    // With nobody to ask, the text is left alone and the unknown words are listed in one message.
    EXPECT_EQ(spell->CheckWinControl(edit), 1);
    ASSERT_EQ(dialogs->Messages.size(), 1u);
    EXPECT_EQ(dialogs->Messages[0].Text,
              "The spelling check is complete.\r\nNot in the dictionary: wrods");
    delete edit;
}

}  // namespace
