/*
 * Turns requests for messages, files and logins into calls on the current dialog service and
 * carries the answers back. The free functions and the dialog components fill a request structure,
 * pass it to DialogService() and copy results out only after a positive answer. One service object
 * is held in a function-local static, and SetDialogService swaps it. The Qt service builds a modal
 * dialog for each request, while the scripted one takes the next queued answer and counts requests
 * that find its queue empty.
 */
#include "platform/ui/dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include "platform/rtl/properties.h"
#include "platform/ui/qtshape_p.h"

VOD_IMPLEMENT_CLASS(TOpenDialog)
VOD_IMPLEMENT_CLASS(TSaveDialog)

std::vector<TFilterPair> ParseDialogFilter(const std::string& filter) {
    std::vector<std::string> parts;
    size_t start = 0;
    // The "<=" keeps a last empty piece. "Text|*.txt" has 10 characters: the bar at 4 gives
    // "Text", the end at 10 gives "*.txt", and start becomes 11, which ends the loop.
    while (start <= filter.size()) {
        size_t bar = filter.find('|', start);
        if (bar == std::string::npos)
            bar = filter.size();
        parts.push_back(filter.substr(start, bar - start));
        start = bar + 1;
    }
    std::vector<TFilterPair> pairs;
    // The split turns an empty text into one empty part, which would otherwise become a nameless
    // pair.
    if (filter.empty())
        return pairs;
    for (size_t i = 0; i < parts.size(); i += 2) {
        TFilterPair p;
        p.Description = parts[i];
        // A description without patterns takes "*".
        std::string patterns = i + 1 < parts.size() ? parts[i + 1] : "*";
        size_t s = 0;
        // Splits as above, then trims spaces and drops empty pieces: "*.jpg; *.png;" gives "*.jpg"
        // and "*.png".
        while (s <= patterns.size()) {
            size_t semi = patterns.find(';', s);
            if (semi == std::string::npos)
                semi = patterns.size();
            std::string one = patterns.substr(s, semi - s);
            while (!one.empty() && one.front() == ' ')
                one.erase(0, 1);
            while (!one.empty() && one.back() == ' ')
                one.pop_back();
            if (!one.empty())
                p.Patterns.push_back(one);
            s = semi + 1;
        }
        pairs.push_back(p);
    }
    return pairs;
}

// --- the real dialogs ------------------------------------------------------------------

namespace {

// Holds no state between calls; each dialog lives on the stack for the length of one request.
class TQtDialogService : public TDialogService {
public:
    TModalResult MessageBox(const TMessageRequest& r) override {
        QMessageBox box;
        box.setWindowTitle(ToQString(r.Caption));
        box.setText(ToQString(r.Text));
        switch (r.Type) {
            case mtWarning:
                box.setIcon(QMessageBox::Warning);
                break;
            case mtError:
                box.setIcon(QMessageBox::Critical);
                break;
            case mtInformation:
                box.setIcon(QMessageBox::Information);
                break;
            case mtConfirmation:
                box.setIcon(QMessageBox::Question);
                break;
            default:
                break;
        }
        // Read twice, for the buttons to show and for the default. mbAll and mbYesToAll share one
        // Qt button, so either comes back as mrYesToAll.
        static const std::pair<TMsgDlgBtn, QMessageBox::StandardButton> map[] = {
            {mbYes, QMessageBox::Yes},         {mbNo, QMessageBox::No},
            {mbOK, QMessageBox::Ok},           {mbCancel, QMessageBox::Cancel},
            {mbAbort, QMessageBox::Abort},     {mbRetry, QMessageBox::Retry},
            {mbIgnore, QMessageBox::Ignore},   {mbAll, QMessageBox::YesToAll},
            {mbNoToAll, QMessageBox::NoToAll}, {mbYesToAll, QMessageBox::YesToAll},
            {mbHelp, QMessageBox::Help}};
        QMessageBox::StandardButtons buttons;
        for (auto& m : map)
            if (r.Buttons.Contains(m.first))
                buttons |= m.second;
        // A request that names no button still gets OK.
        if (!buttons)
            buttons = QMessageBox::Ok;
        box.setStandardButtons(buttons);
        // The default is set only if that button is among those requested.
        for (auto& m : map)
            if (m.first == r.DefaultButton && r.Buttons.Contains(m.first))
                box.setDefaultButton(m.second);
        const int answer = box.exec();
        switch (answer) {
            case QMessageBox::Yes:
                return mrYes;
            case QMessageBox::No:
                return mrNo;
            case QMessageBox::Ok:
                return mrOk;
            case QMessageBox::Cancel:
                return mrCancel;
            case QMessageBox::Abort:
                return mrAbort;
            case QMessageBox::Retry:
                return mrRetry;
            case QMessageBox::Ignore:
                return mrIgnore;
            case QMessageBox::YesToAll:
                return mrYesToAll;
            case QMessageBox::NoToAll:
                return mrNoToAll;
            // Any other result of exec() counts as Cancel.
            default:
                return mrCancel;
        }
    }

    bool FileDialog(TFileDialogRequest& r) override {
        QStringList filters;
        for (const TFilterPair& p : ParseDialogFilter(r.Filter)) {
            QStringList pats;
            for (auto& s : p.Patterns)
                pats << ToQString(s);
            // Qt wants the patterns in brackets, separated by spaces: "Logs|*.txt;*.log" becomes
            // "Logs (*.txt *.log)".
            filters << ToQString(p.Description) + " (" + pats.join(' ') + ")";
        }
        QFileDialog dlg(nullptr, ToQString(r.Title), ToQString(r.InitialDir));
        dlg.setNameFilters(filters);
        // FilterIndex counts from 1, so 2 selects filters[1]. A value outside the list leaves the
        // dialog's own choice.
        if (r.FilterIndex >= 1 && r.FilterIndex <= filters.size())
            dlg.selectNameFilter(filters[r.FilterIndex - 1]);
        dlg.setAcceptMode(r.Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        if (!r.Save)
            dlg.setFileMode(r.Options.Contains(ofAllowMultiSelect) ? QFileDialog::ExistingFiles
                                                                   : QFileDialog::ExistingFile);
        if (!r.DefaultExt.empty())
            dlg.setDefaultSuffix(ToQString(r.DefaultExt));
        if (!r.FileName.empty())
            dlg.selectFile(ToQString(r.FileName));
        // Qt asks before overwriting unless told not to, so the option is set when the caller did
        // not ask for the prompt.
        if (!r.Options.Contains(ofOverwritePrompt))
            dlg.setOption(QFileDialog::DontConfirmOverwrite, true);
        if (dlg.exec() != QDialog::Accepted)
            return false;
        // The request is changed only from here on; a cancelled dialog leaves it as it was.
        r.Files.clear();
        for (const QString& f : dlg.selectedFiles())
            r.Files.push_back(FromQString(f));
        // Back to counting from 1. indexOf gives -1 for a filter not in the list, which becomes 0.
        r.FilterIndex = static_cast<int32_t>(filters.indexOf(dlg.selectedNameFilter())) + 1;
        return !r.Files.empty();
    }

    bool Login(TLoginRequest& r) override {
        QDialog dlg;
        dlg.setWindowTitle("Database Login");
        // The layout belongs to the dialog, and the rows added to it make their widgets its
        // children, so the widgets made with new are freed with it.
        auto layout = new QFormLayout(&dlg);
        auto user = new QLineEdit(ToQString(r.UserName));
        auto password = new QLineEdit;
        password->setEchoMode(QLineEdit::Password);
        layout->addRow("Database:", new QLineEdit(ToQString(r.DatabaseName)));
        layout->addRow("User Name:", user);
        layout->addRow("Password:", password);
        auto buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
        layout->addRow(buttons);
        if (dlg.exec() != QDialog::Accepted)
            return false;
        // Copied only after OK, so cancelling leaves the request unchanged.
        r.UserName = FromQString(user->text());
        r.Password = FromQString(password->text());
        return true;
    }
};

// Returns the owning pointer by reference so that SetDialogService can exchange it. The Qt service
// is created on first use, and the pointer is never null afterwards.
std::unique_ptr<TDialogService>& CurrentService() {
    static std::unique_ptr<TDialogService> service = CreateQtDialogService();
    return service;
}

}  // namespace

std::unique_ptr<TDialogService> CreateQtDialogService() {
    return std::make_unique<TQtDialogService>();
}

// The reference is good only while that service lives. Do not keep it across a SetDialogService
// call, whose caller then owns the old object.
TDialogService& DialogService() {
    return *CurrentService();
}

// Passing null installs a new Qt service.
std::unique_ptr<TDialogService> SetDialogService(std::unique_ptr<TDialogService> service) {
    if (!service)
        service = CreateQtDialogService();
    // After the swap the parameter holds the previous service. A caller that wants to restore it
    // must keep the result, since dropping it destroys the service.
    std::swap(CurrentService(), service);
    return service;
}

// --- the scripted service -----------------------------------------------------------------

void TScriptedDialogService::AnswerFile(std::vector<std::string> files, int32_t filterIndex) {
    fileAnswers_.push_back({true, std::move(files), filterIndex});
}

// With ok false this queues a refused login, and the user and password are not used.
void TScriptedDialogService::AnswerLogin(std::string user, std::string password, bool ok) {
    loginAnswers_.push_back({ok, std::move(user), std::move(password)});
}

TModalResult TScriptedDialogService::MessageBox(const TMessageRequest& request) {
    // Recorded before looking for an answer, so unanswered requests are in the list as well.
    Messages.push_back(request);
    if (messageAnswers_.empty()) {
        ++Unanswered;
        return mrCancel;
    }
    TModalResult r = messageAnswers_.front();
    messageAnswers_.pop_front();
    return r;
}

bool TScriptedDialogService::FileDialog(TFileDialogRequest& request) {
    // The copy is made before the answer is filled in, so it shows what the caller asked for.
    FileDialogs.push_back(request);
    if (fileAnswers_.empty()) {
        ++Unanswered;
        return false;
    }
    FileAnswer a = fileAnswers_.front();
    fileAnswers_.pop_front();
    if (!a.ok)
        return false;
    request.Files = a.files;
    // An index of 0, the default of AnswerFile, keeps the filter the caller asked for.
    if (a.filterIndex > 0)
        request.FilterIndex = a.filterIndex;
    // A scripted answer with no files counts as a cancel, the same rule as in the Qt service.
    return !a.files.empty();
}

bool TScriptedDialogService::Login(TLoginRequest& request) {
    Logins.push_back(request);
    if (loginAnswers_.empty()) {
        ++Unanswered;
        return false;
    }
    // Answers are used up in order, one for each request, and a scripted refusal uses one too.
    LoginAnswer a = loginAnswers_.front();
    loginAnswers_.pop_front();
    if (!a.ok)
        return false;
    request.UserName = a.user;
    request.Password = a.password;
    return true;
}

// --- message boxes ---------------------------------------------------------------------------

TModalResult MessageDlg(const std::string& msg, TMsgDlgType type, TMsgDlgButtons buttons,
                        int32_t helpContext) {
    // Indexed by the value of TMsgDlgType, so the order must match that enum. The null entry
    // stands for mtCustom, which takes the application title.
    static const char* captions[] = {"Warning", "Error", "Information", "Confirm", nullptr};
    TMessageRequest r;
    r.Text = msg;
    r.Type = type;
    r.Buttons = buttons;
    const char* caption = captions[static_cast<int>(type)];
    r.Caption = caption ? caption : Application->Title();
    // The default button is the first of OK, Yes, Yes to all, Retry, Abort
    // present, as on the platform.
    for (TMsgDlgBtn b : {mbOK, mbYes, mbYesToAll, mbRetry, mbAbort, mbNo, mbCancel})
        if (buttons.Contains(b)) {
            // The first match wins: Yes and No give Yes, while OK and Yes give OK. If none of the
            // listed buttons is present, the request keeps mbOK.
            r.DefaultButton = b;
            break;
        }
    return DialogService().MessageBox(r);
}

void ShowMessage(const std::string& msg) {
    MessageDlg(msg, mtCustom, {mbOK});
}

int32_t MessageBoxWithFlags(const std::string& text, const std::string& caption, uint32_t flags) {
    TMessageRequest r;
    r.Text = text;
    r.Caption = caption;
    // Indexed by the low hex digit of the flags, so the order follows MB_OK (0) to MB_RETRYCANCEL
    // (5). The order inside each list matters too, since the default button is picked by position.
    static const std::vector<TMsgDlgBtn> kinds[] = {
        {mbOK},        {mbOK, mbCancel},   {mbAbort, mbRetry, mbIgnore}, {mbYes, mbNo, mbCancel},
        {mbYes, mbNo}, {mbRetry, mbCancel}};
    // Digits above 5 are held at the last entry, which keeps the index inside the table.
    const std::vector<TMsgDlgBtn>& list = kinds[std::min<uint32_t>(flags & 0xF, 5)];
    for (TMsgDlgBtn b : list)
        r.Buttons.Include(b);
    // For MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, which is 0x124, the list is Yes, No, def is
    // 1 and the default becomes No.
    const size_t def = (flags & MB_DEFBUTTON3) ? 2 : (flags & MB_DEFBUTTON2) ? 1 : 0;
    // Limits the position to the buttons there are: MB_OK with MB_DEFBUTTON2 gives min(1, 0) = 0,
    // so OK.
    r.DefaultButton = list[std::min(def, list.size() - 1)];
    switch (flags & 0xF0) {
        case MB_ICONHAND:
            r.Type = mtError;
            break;
        case MB_ICONQUESTION:
            r.Type = mtConfirmation;
            break;
        case MB_ICONEXCLAMATION:
            r.Type = mtWarning;
            break;
        case MB_ICONASTERISK:
            r.Type = mtInformation;
            break;
        default:
            r.Type = mtCustom;
            break;
    }
    // Modal results and the platform's answer IDs have the same numbers.
    return DialogService().MessageBox(r);
}

// --- file dialogs and login -------------------------------------------------------------------

bool TOpenDialog::Run(bool save) {
    // Works on a copy of the component's properties, so a cancelled dialog changes none of them.
    TFileDialogRequest r;
    r.Save = save;
    r.Title = Title;
    r.InitialDir = InitialDir;
    r.FileName = FileName;
    r.Filter = Filter;
    r.FilterIndex = FilterIndex;
    r.DefaultExt = DefaultExt;
    r.Options = Options;
    if (!DialogService().FileDialog(r))
        return false;
    Files = r.Files;
    // With several files chosen, FileName is the first and Files holds them all.
    FileName = Files.empty() ? std::string() : Files.front();
    FilterIndex = r.FilterIndex;
    return true;
}

bool TOpenDialog::Execute() {
    return Run(false);
}
// Differs from the open dialog only in the save flag; the answer is stored by the same Run.
bool TSaveDialog::Execute() {
    return Run(true);
}

bool LoginDialog(const std::string& databaseName, std::string& userName, std::string& password) {
    // The user name is offered as a start value, but the password always starts empty, whatever
    // the caller's string holds.
    TLoginRequest r{databaseName, userName, {}};
    if (!DialogService().Login(r))
        return false;
    // Reached only after a successful login; on refusal both of the caller's strings stay as they
    // were.
    userName = r.UserName;
    password = r.Password;
    return true;
}
