#pragma once

#include "app/dialogs.h"
#include "app/waiting.h"
#include "core/common/exception.h"
#include "core/common/product_info.h"
#include "widgets/control_overlays.h"

#include <QIcon>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QAbstractButton;
class QWidget;

namespace kestro {

// The default button of a message box, counted in the box's own button order (the order of the
// button flags).
enum TMsgDefaultButton { mbDefButton1 = 0, mbDefButton2 = 1, mbDefButton3 = 2 };

using TInputBoxValidateEvent = std::function<bool(const QString& Text)>;

class EWaitFormError : public Exception {
public:
    using Exception::Exception;
};

// The program's common services that keep state: the product's name, the message boxes shown
// one at a time, the warranty warning, the overlays of disabled controls and the wait window.
// One instance for the program, made first and reached through Common(). GUI thread only.
class TCommon : public QObject {
    Q_OBJECT
public:
    explicit TCommon(QObject* Parent = nullptr);
    ~TCommon() override;

    // Product and version.
    QString DefaultProductName() const;
    bool AdapterStandalone() const { return FAdapterStandalone; }
    void SetAdapterStandalone(bool Standalone) { FAdapterStandalone = Standalone; }
    // The product version: the application's version, or the one the program was built as.
    QString CurrentVersion() const { return FCurrentVersion; }
    QString FormatProgramVersion(TProgramVersionFormatOption Option) const;

    // Messages. MessageBoxPos shows one box at once and plays its sound; an empty Capt shows the
    // application's name. The wrappers show the product's name for an empty Caption, centre the
    // box, and show nothing while another of theirs is open: a question then answers mrNoAnswer
    // (YesNoQuestion false).
    int MessageBoxPos(const QString& Msg, const QString& Capt, TMsgDlgType DlgType, TMsgDlgButtons Buttons,
                      TMsgDefaultButton DefButton, int X = -1, int Y = -1);
    void InformationMessage(const QString& Text, const QString& Caption = {});
    void WarningMessage(const QString& Text, const QString& Caption = {});
    void ErrorMessage(const QString& Text, const QString& Caption = {});
    int OkCancelQuestion(const QString& Text, const QString& Caption = {}, bool DefaultOK = true, bool Warning = false);
    int RetryCancelQuestion(const QString& Text, const QString& Caption = {}, bool DefaultRetry = true,
                            bool Warning = false);
    bool YesNoQuestion(const QString& Text, const QString& Caption = {}, bool DefaultYes = true, bool Warning = false);
    int YesNoCancelQuestion(const QString& Text, const QString& Caption = {}, bool DefaultYes = true,
                            bool Warning = false);
    // The number of wrapper boxes open now.
    int MessageCount() const { return FMessageCount; }
    // The system's sound of a kind of box.
    void PlayBeep(TMsgDlgType ActionType);

    // The question before writing to a device: until the user has said "Yes" to one, it carries
    // the warranty warning and sets Warning.
    QString WarrantyQuestionString(const QString& Text, bool& Warning) const;
    bool WarrantyYesNoQuestion(const QString& Text, const QString& Caption = {}, bool DefaultYes = true,
                               bool Warning = false);
    int WarrantyYesNoCancelQuestion(const QString& Text, const QString& Caption = {}, bool DefaultYes = true,
                                    bool Warning = false);
    bool WarrantyWarningShown() const { return FWarrantyWarningShown; }
    void SetWarrantyWarningShown(bool Shown) { FWarrantyWarningShown = Shown; }

    // The text input box; true on OK with Value edited.
    bool TextInputBox(QWidget* Owner, const QString& Title, const QString& Text, QString& Value, int MaxLength,
                      const TInputBoxValidateEvent& ValidateHandler = {});

    // Controls greyed out with a hint (see TControlOverlays).
    void EnableControls(QWidget* Parent, bool Enable, bool EnableChildren, const QString& DisabledHint);
    void ResizeControlOverlays();
    void RemoveControlOverlays(QWidget* Parent);
    TControlOverlays& ControlOverlays() { return FControlOverlays; }

    // Marks a "Write" button while its settings are modified (see SetModificationStatus in
    // controls.h), with ModifiedImage as the image.
    void SetModificationStatus(QAbstractButton* Button, bool Modified, bool UpdateImage);
    QIcon ModifiedImage() const;
    void SetModifiedImage(const QIcon& Image) { FModifiedImage = Image; }

    // Translation. The language is the catalogues' (see TComponentTranslator); InitGnuGetText
    // takes the initial language from the system and then switches to DefaultLanguage.
    void InitGnuGetText(const QString& GnuGetTextDomain, const QString& DefaultLanguage);
    const QString& DefaultGnuGetTextDomain() const { return FDefaultGnuGetTextDomain; }
    const QString& InitialLanguage() const { return FInitialLanguage; }
    QString Language() const;
    // Switches the language and retranslates every registered component, then emits
    // LanguageChange; the current language again changes nothing. False for a code the program
    // does not know (nothing changes).
    bool SetLanguage(const QString& Code);
    QString LanguageShort() const;
    void Translate(QObject* Component);
    void UnTranslate(QObject* Component);

    // The wait window in use, not owned. Setting one while another is set raises EWaitFormError;
    // setting none cancels the current one.
    IWaitForm* WaitForm() const { return FWaitForm; }
    void SetWaitForm(IWaitForm* Form);
    // Makes the wait window when none is set; without it Wait shows none.
    void SetWaitFormFactory(std::function<std::unique_ptr<IWaitForm>()> Factory);
    // Waits Milliseconds. Without ShowWaitForm it just blocks; with it the wait window (the one in
    // use, or a new one) shows the wait, with its progress when ShowProgress, and may end it early.
    void Wait(int Milliseconds, bool ShowWaitForm, bool ShowProgress);

signals:
    // After the language has changed.
    void LanguageChange();

private:
    bool ShowsMessage() const { return FMessageCount == 0; }
    int Ask(const QString& Text, const QString& Caption, TMsgDlgType DlgType, TMsgDlgButtons Buttons,
            TMsgDlgBtn Default);

    QString FCurrentVersion;
    QString FDefaultGnuGetTextDomain;
    QString FInitialLanguage;
    int FMessageCount = 0;
    bool FWarrantyWarningShown = false;
    bool FAdapterStandalone = false;
    TControlOverlays FControlOverlays;
    QIcon FModifiedImage;
    IWaitForm* FWaitForm = nullptr;
    std::function<std::unique_ptr<IWaitForm>()> FWaitFormFactory;
};

// The program's instance: the first TCommon made and not yet destroyed (the program makes it at
// start; a test makes its own). Raises when there is none.
TCommon& Common();

}  // namespace kestro
