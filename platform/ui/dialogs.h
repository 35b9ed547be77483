#pragma once
// Message boxes, file dialogs and the login dialog, all through one
// replaceable dialog service: the program shows real dialogs; a test puts
// in a scripted service that answers from a list and records every text.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/component.h"
#include "platform/rtl/enumset.h"
#include "platform/ui/forms.h"

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
using enum TMsgDlgType;
enum class TMsgDlgBtn {
    mbYes,
    mbNo,
    mbOK,
    mbCancel,
    mbAbort,
    mbRetry,
    mbIgnore,
    mbAll,
    mbNoToAll,
    mbYesToAll,
    mbHelp
};
using enum TMsgDlgBtn;
using TMsgDlgButtons = TSet<TMsgDlgBtn>;
inline const TMsgDlgButtons mbYesNoCancel{mbYes, mbNo, mbCancel};
inline const TMsgDlgButtons mbOKCancel{mbOK, mbCancel};
inline const TMsgDlgButtons mbAbortRetryIgnore{mbAbort, mbRetry, mbIgnore};

// Message box flags and answers of the platform.
constexpr uint32_t MB_OK = 0x0;
constexpr uint32_t MB_OKCANCEL = 0x1;
constexpr uint32_t MB_ABORTRETRYIGNORE = 0x2;
constexpr uint32_t MB_YESNOCANCEL = 0x3;
constexpr uint32_t MB_YESNO = 0x4;
constexpr uint32_t MB_RETRYCANCEL = 0x5;
constexpr uint32_t MB_ICONHAND = 0x10;
constexpr uint32_t MB_ICONSTOP = MB_ICONHAND;
constexpr uint32_t MB_ICONERROR = MB_ICONHAND;
constexpr uint32_t MB_ICONQUESTION = 0x20;
constexpr uint32_t MB_ICONEXCLAMATION = 0x30;
constexpr uint32_t MB_ICONWARNING = MB_ICONEXCLAMATION;
constexpr uint32_t MB_ICONASTERISK = 0x40;
constexpr uint32_t MB_ICONINFORMATION = MB_ICONASTERISK;
constexpr uint32_t MB_DEFBUTTON2 = 0x100;
constexpr uint32_t MB_DEFBUTTON3 = 0x200;
constexpr int32_t IDOK = 1;
constexpr int32_t IDCANCEL = 2;
constexpr int32_t IDABORT = 3;
constexpr int32_t IDRETRY = 4;
constexpr int32_t IDIGNORE = 5;
constexpr int32_t IDYES = 6;
constexpr int32_t IDNO = 7;

// One message box: its caption, text, kind and buttons; the answer is a
// modal result (mrOk, mrYes, ...).
struct TMessageRequest {
    std::string Caption;
    std::string Text;
    TMsgDlgType Type = mtInformation;
    TMsgDlgButtons Buttons;
    TMsgDlgBtn DefaultButton = mbOK;
};

enum class TOpenOption {
    ofReadOnly,
    ofOverwritePrompt,
    ofHideReadOnly,
    ofNoChangeDir,
    ofAllowMultiSelect,
    ofPathMustExist,
    ofFileMustExist,
    ofCreatePrompt
};
using enum TOpenOption;
using TOpenOptions = TSet<TOpenOption>;

// One open or save dialog. Filter has the platform's form: pairs of a
// description and its patterns separated by "|" ("Text files|*.txt|All
// files|*.*"), several patterns of one pair separated by ";". FilterIndex
// counts pairs from 1.
struct TFileDialogRequest {
    bool Save = false;
    std::string Title;
    std::string InitialDir;
    std::string FileName;
    std::string Filter;
    int32_t FilterIndex = 1;
    std::string DefaultExt;
    TOpenOptions Options;
    // The answer: the chosen files and the filter used.
    std::vector<std::string> Files;
};

// One login: the database asked for and the user name offered; the
// answer fills in the user name and password.
struct TLoginRequest {
    std::string DatabaseName;
    std::string UserName;
    std::string Password;
};

// The description/pattern pairs of a filter text.
struct TFilterPair {
    std::string Description;
    std::vector<std::string> Patterns;
};
std::vector<TFilterPair> ParseDialogFilter(const std::string& filter);

class TDialogService {
public:
    virtual ~TDialogService() = default;
    virtual TModalResult MessageBox(const TMessageRequest& request) = 0;
    // True when the user chose a file (request.Files holds it).
    virtual bool FileDialog(TFileDialogRequest& request) = 0;
    // True when the user logged in (request holds the user and password).
    virtual bool Login(TLoginRequest& request) = 0;
};

// The service in use; SetDialogService returns the one it replaces.
TDialogService& DialogService();
std::unique_ptr<TDialogService> SetDialogService(std::unique_ptr<TDialogService> service);
// The real dialogs of the window system.
std::unique_ptr<TDialogService> CreateQtDialogService();

// The service of tests: answers in the order scripted and records every
// request. A request with no scripted answer left is recorded as
// unanswered and answered mrCancel / false.
class TScriptedDialogService : public TDialogService {
public:
    void AnswerMessage(TModalResult result) { messageAnswers_.push_back(result); }
    void AnswerFile(std::vector<std::string> files, int32_t filterIndex = 0);
    void RefuseFile() { fileAnswers_.push_back({false, {}, 0}); }
    void AnswerLogin(std::string user, std::string password, bool ok = true);

    TModalResult MessageBox(const TMessageRequest& request) override;
    bool FileDialog(TFileDialogRequest& request) override;
    bool Login(TLoginRequest& request) override;

    std::vector<TMessageRequest> Messages;
    std::vector<TFileDialogRequest> FileDialogs;
    std::vector<TLoginRequest> Logins;
    int32_t Unanswered = 0;

private:
    struct FileAnswer {
        bool ok;
        std::vector<std::string> files;
        int32_t filterIndex;
    };
    struct LoginAnswer {
        bool ok;
        std::string user, password;
    };
    std::deque<TModalResult> messageAnswers_;
    std::deque<FileAnswer> fileAnswers_;
    std::deque<LoginAnswer> loginAnswers_;
};

// Shows a message box with a caption for its kind ("Warning", "Error",
// "Information", "Confirm"; the application title for mtCustom).
TModalResult MessageDlg(const std::string& msg, TMsgDlgType type, TMsgDlgButtons buttons,
                        int32_t helpContext = 0);
void ShowMessage(const std::string& msg);
// A message box by the platform's MB_ flags; returns an ID (IDOK, ...).
int32_t MessageBoxWithFlags(const std::string& text, const std::string& caption, uint32_t flags);

// The open and save dialog components.
class TOpenDialog : public TComponent {
    VOD_CLASS(TOpenDialog, TComponent)

public:
    explicit TOpenDialog(TComponent* owner) : TComponent(owner) {}
    virtual bool Execute();
    std::string FileName;
    std::vector<std::string> Files;
    std::string Filter;
    int32_t FilterIndex = 1;
    std::string InitialDir;
    std::string DefaultExt;
    std::string Title;
    TOpenOptions Options{ofHideReadOnly};

protected:
    bool Run(bool save);
};

class TSaveDialog : public TOpenDialog {
    VOD_CLASS(TSaveDialog, TOpenDialog)

public:
    explicit TSaveDialog(TComponent* owner) : TOpenDialog(owner) {}
    bool Execute() override;
};

// The data-access layer's login hook: asks the dialog service.
bool LoginDialog(const std::string& databaseName, std::string& userName, std::string& password);
