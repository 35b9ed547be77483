#pragma once
// A small string table built in code for the tests, and a recorder of the
// messages the table shows.

#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/formatsettings.h"
#include "platform/ui/dialogs.h"
#include "querygen/kwmstrtable.h"

struct StoreSpec {
    std::string caption;
    TkwmStrType type = sgString;
    int32_t size = 40;
};

inline std::unique_ptr<TkwmStrTable> MakeTable(const std::string& name,
                                               const std::vector<StoreSpec>& stores) {
    auto table = std::make_unique<TkwmStrTable>(nullptr);
    table->SetName(name);
    for (const StoreSpec& s : stores) {
        std::string actual;
        table->AddDataStore(s.caption, s.type, actual, s.type == sgString ? s.size : 0);
    }
    return table;
}

// Appends one record through the dataset, texts by field order ("" leaves
// the field unset).
inline void AppendRow(TkwmStrTable& table, const std::vector<std::string>& texts) {
    table.Append();
    for (size_t i = 0; i < texts.size(); ++i) {
        if (!texts[i].empty()) {
            table.Fields()->Fields(static_cast<int32_t>(i))->SetAsString(texts[i]);
        }
    }
    table.Post();
}

// Fills the stores directly, row by row, and rebuilds the view.
inline void FillRows(TkwmStrTable& table, const std::vector<std::vector<std::string>>& rows) {
    for (size_t r = 0; r < rows.size(); ++r) {
        for (size_t s = 0; s < rows[r].size(); ++s) {
            table.SetStoredCell(static_cast<int32_t>(s), static_cast<int32_t>(r), rows[r][s]);
        }
    }
    table.RebuildRowIndex();
}

// The texts of one store in view order.
inline std::vector<std::string> Column(TkwmStrTable& table, int32_t store) {
    std::vector<std::string> texts;
    for (int32_t row = 0; row < table.RecordCount(); ++row) {
        std::string text;
        table.GetCell(store, row, text);
        texts.push_back(text);
    }
    return texts;
}

// Records the message boxes shown while it lives.
class MessageRecorder {
public:
    MessageRecorder() {
        auto service = std::make_unique<TScriptedDialogService>();
        service_ = service.get();
        old_ = SetDialogService(std::move(service));
    }
    ~MessageRecorder() { SetDialogService(std::move(old_)); }
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const TMessageRequest& r : service_->Messages) {
            texts.push_back(r.Text);
        }
        return texts;
    }
    const TScriptedDialogService& Service() const { return *service_; }

private:
    TScriptedDialogService* service_;
    std::unique_ptr<TDialogService> old_;
};

// Fixed day-first formats for every test that reads or writes dates.
inline void UseTestFormats() {
    FormatSettings = TFormatSettings::Invariant();
}
