/*
 * Keeps the program-wide message, question, language and wait services behind one object that
 * Common() hands out. The first TCommon made registers itself, and the destructor unregisters only
 * that one. The message and question helpers all go through Ask, which counts the box as open and
 * turns the default button into its place among the shown buttons. MessageBoxPos then plays the
 * matching sound before the dialogs service shows the box. Warranty questions carry a warning
 * notice until the user first answers yes. Wait shows the current wait form, one from the factory,
 * or none, in which case it just sleeps.
 */
#include "app/common.h"

#include "app/controls.h"
#include "app/translator.h"
#include "core/common/translation.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QStyle>
#include <QThread>

#include <algorithm>
#include <bit>

namespace kestro {

namespace {

// Set by the first constructor; a later TCommon leaves it pointing at the first one.
TCommon* Instance = nullptr;

// Counts a wrapper's box as open for as long as it is, also when showing it raises.
class TOpenMessage {
public:
    explicit TOpenMessage(int& Count) : FCount(Count) { ++FCount; }
    ~TOpenMessage() { --FCount; }
    TOpenMessage(const TOpenMessage&) = delete;
    TOpenMessage& operator=(const TOpenMessage&) = delete;

private:
    int& FCount;
};

TMsgDlgType QuestionType(bool Warning) { return Warning ? mtWarning : mtConfirmation; }

}  // namespace

TCommon& Common() {
    if (!Instance) throw Exception("TCommon: the program's instance has not been made");
    return *Instance;
}

TCommon::TCommon(QObject* Parent) : QObject(Parent) {
    const QString AppVersion = QCoreApplication::applicationVersion();
    // An empty application version falls back to the KESTRO_VERSION build value.
    FCurrentVersion = AppVersion.isEmpty() ? QStringLiteral(KESTRO_VERSION) : AppVersion;
    if (!Instance) Instance = this;
}

void TCommon::InitGnuGetText(const QString& GnuGetTextDomain, const QString& DefaultLanguage) {
    FDefaultGnuGetTextDomain = GnuGetTextDomain;
    // The initial language is the one the gettext setup returns, not DefaultLanguage itself.
    FInitialLanguage = QString::fromStdString(kestro::InitGnuGetText(DefaultLanguage.toStdString()));
}

QString TCommon::Language() const { return QString::fromStdString(TComponentTranslator::Instance().Language()); }

bool TCommon::SetLanguage(const QString& Code) {
    const std::string Before = TComponentTranslator::Instance().Language();
    if (!TComponentTranslator::Instance().SetLanguage(Code.toStdString())) return false;
    // Only a real change emits LanguageChange; asking for the current language again returns true
    // without the signal.
    if (TComponentTranslator::Instance().Language() != Before) emit LanguageChange();
    return true;
}

QString TCommon::LanguageShort() const { return QString::fromStdString(kestro::LanguageShort(Language().toStdString())); }

void TCommon::Translate(QObject* Component) { TComponentTranslator::Instance().Translate(Component); }
void TCommon::UnTranslate(QObject* Component) { TComponentTranslator::Instance().UnTranslate(Component); }

TCommon::~TCommon() {
    // A wait form that is still set is cancelled before the object goes.
    if (FWaitForm) FWaitForm->Cancel();
    if (Instance == this) Instance = nullptr;
}

QString TCommon::DefaultProductName() const {
    return QString::fromStdString(kestro::DefaultProductName(FAdapterStandalone));
}

QString TCommon::FormatProgramVersion(TProgramVersionFormatOption Option) const {
    // One version for both the product and the file.
    const std::string Version = FCurrentVersion.toStdString();
    return QString::fromStdString(
        kestro::FormatProgramVersion(Option, DefaultProductName().toStdString(), Version, Version));
}

int TCommon::MessageBoxPos(const QString& Msg, const QString& Capt, TMsgDlgType DlgType, TMsgDlgButtons Buttons,
                           TMsgDefaultButton DefButton, int X, int Y) {
    PlayBeep(DlgType);
    return Dialogs().MessageBox(Msg, Capt, DlgType, Buttons, DefButton, X, Y);
}

void TCommon::PlayBeep(TMsgDlgType ActionType) {
    // Dialog types the switch does not list keep this value; confirmation and custom boxes get 0.
    // The code is passed to Dialogs().Beep unchanged.
    unsigned Sound = 0xFFFFFFFF;
    switch (ActionType) {
        case mtWarning: Sound = 0x30; break;
        case mtError: Sound = 0x10; break;
        case mtInformation: Sound = 0x40; break;
        case mtConfirmation:
        case mtCustom: Sound = 0; break;
    }
    Dialogs().Beep(Sound);
}

int TCommon::Ask(const QString& Text, const QString& Caption, TMsgDlgType DlgType, TMsgDlgButtons Buttons,
                 TMsgDlgBtn Default) {
    const TOpenMessage Open(FMessageCount);
    // The default's place among the given buttons, which the box shows in the order of the flags.
    const auto DefButton = static_cast<TMsgDefaultButton>(std::popcount(Buttons & (Default - 1u)));
    return MessageBoxPos(Text, Caption.isEmpty() ? DefaultProductName() : Caption, DlgType, Buttons, DefButton);
}

void TCommon::InformationMessage(const QString& Text, const QString& Caption) {
    if (ShowsMessage()) Ask(Text, Caption, mtInformation, mbOK, mbOK);
}

void TCommon::WarningMessage(const QString& Text, const QString& Caption) {
    if (ShowsMessage()) Ask(Text, Caption, mtWarning, mbOK, mbOK);
}

void TCommon::ErrorMessage(const QString& Text, const QString& Caption) {
    if (ShowsMessage()) Ask(Text, Caption, mtError, mbOK, mbOK);
}

int TCommon::OkCancelQuestion(const QString& Text, const QString& Caption, bool DefaultOK, bool Warning) {
    // When ShowsMessage is false, the questions answer mrNoAnswer (false for YesNoQuestion) and
    // the plain messages show nothing.
    if (!ShowsMessage()) return mrNoAnswer;
    return Ask(Text, Caption, QuestionType(Warning), mbOK | mbCancel, DefaultOK ? mbOK : mbCancel);
}

int TCommon::RetryCancelQuestion(const QString& Text, const QString& Caption, bool DefaultRetry, bool Warning) {
    if (!ShowsMessage()) return mrNoAnswer;
    return Ask(Text, Caption, QuestionType(Warning), mbCancel | mbRetry, DefaultRetry ? mbRetry : mbCancel);
}

bool TCommon::YesNoQuestion(const QString& Text, const QString& Caption, bool DefaultYes, bool Warning) {
    if (!ShowsMessage()) return false;
    return Ask(Text, Caption, QuestionType(Warning), mbYes | mbNo, DefaultYes ? mbYes : mbNo) == mrYes;
}

int TCommon::YesNoCancelQuestion(const QString& Text, const QString& Caption, bool DefaultYes, bool Warning) {
    if (!ShowsMessage()) return mrNoAnswer;
    return Ask(Text, Caption, QuestionType(Warning), mbYes | mbNo | mbCancel, DefaultYes ? mbYes : mbNo);
}

QString TCommon::WarrantyQuestionString(const QString& Text, bool& Warning) const {
    // After the first yes, the text is shown bare, or a default write question when it is empty.
    // Before that, the warranty notice goes in front and Warning is forced on, so the box becomes
    // a warning.
    if (FWarrantyWarningShown) return Text.isEmpty() ? TrQ("Settings have been changed. Write to device?") : Text;
    Warning = true;
    return TrQ("Changing settings may invalidate warranty.") + "\r\n\r\n" +
           (Text.isEmpty() ? TrQ("Continue and write changes to device?") : Text);
}

bool TCommon::WarrantyYesNoQuestion(const QString& Text, const QString& Caption, bool DefaultYes, bool Warning) {
    const QString Question = WarrantyQuestionString(Text, Warning);
    const bool Yes = YesNoQuestion(Question, Caption, DefaultYes, Warning);
    // A no leaves the flag unset, so the notice appears again on the next warranty question.
    if (Yes) FWarrantyWarningShown = true;
    return Yes;
}

int TCommon::WarrantyYesNoCancelQuestion(const QString& Text, const QString& Caption, bool DefaultYes, bool Warning) {
    const QString Question = WarrantyQuestionString(Text, Warning);
    const int Answer = YesNoCancelQuestion(Question, Caption, DefaultYes, Warning);
    if (Answer == mrYes) FWarrantyWarningShown = true;
    return Answer;
}

bool TCommon::TextInputBox(QWidget* Owner, const QString& Title, const QString& Text, QString& Value, int MaxLength,
                           const TInputBoxValidateEvent& ValidateHandler) {
    return Dialogs().TextInput(Owner, Title, Text, Value, MaxLength, ValidateHandler);
}

void TCommon::EnableControls(QWidget* Parent, bool Enable, bool EnableChildren, const QString& DisabledHint) {
    FControlOverlays.EnableControls(Parent, Enable, EnableChildren, DisabledHint);
}

void TCommon::ResizeControlOverlays() { FControlOverlays.ResizeControlOverlays(); }

void TCommon::RemoveControlOverlays(QWidget* Parent) { FControlOverlays.RemoveControlOverlays(Parent); }

void TCommon::SetModificationStatus(QAbstractButton* Button, bool Modified, bool UpdateImage) {
    kestro::SetModificationStatus(Button, Modified, UpdateImage, ModifiedImage());
}

QIcon TCommon::ModifiedImage() const {
    // A stored image wins. Without a QApplication there is no style to ask, so the stored null
    // image is returned.
    if (!FModifiedImage.isNull() || !qobject_cast<QApplication*>(QCoreApplication::instance())) return FModifiedImage;
    return QApplication::style()->standardIcon(QStyle::SP_DialogSaveButton);
}

void TCommon::SetWaitForm(IWaitForm* Form) {
    // Setting the same form again, or null when none is set, does nothing; this also keeps the
    // Cancel below from reaching a null form.
    if (Form == FWaitForm) return;
    // Replacing one form with another needs a reset to null first, which cancels the old form.
    if (Form && FWaitForm) throw EWaitFormError("Cannot change WaitForm, while current one is still in use");
    if (!Form) FWaitForm->Cancel();
    FWaitForm = Form;
}

void TCommon::SetWaitFormFactory(std::function<std::unique_ptr<IWaitForm>()> Factory) {
    FWaitFormFactory = std::move(Factory);
}

void TCommon::Wait(int Milliseconds, bool ShowWaitForm, bool ShowProgress) {
    std::unique_ptr<IWaitForm> Made;
    IWaitForm* Form = ShowWaitForm ? FWaitForm : nullptr;
    // A form that is already set takes precedence over the factory; a form made here lives only
    // for this call.
    if (ShowWaitForm && !Form && FWaitFormFactory) {
        Made = FWaitFormFactory();
        Form = Made.get();
    }
    if (!Form) {
        // A negative duration sleeps for 0 ms.
        QThread::msleep(static_cast<unsigned long>(std::max(0, Milliseconds)));
        return;
    }
    // Cancelled however the wait ends; one made here goes with Made.
    struct TCancel {
        IWaitForm* Form;
        ~TCancel() { Form->Cancel(); }
    } const Cancel{Form};
    if (ShowProgress)
        Form->Start(Milliseconds, Milliseconds < 2000 ? 200 : 500);
    else
        Form->Start(0, 0);
    const QDeadlineTimer Deadline(std::max(0, Milliseconds));
    // Sleeps in slices of at most 50 ms until the deadline, and stops early when Update returns
    // true.
    while (!Deadline.hasExpired()) {
        Sleep(static_cast<int>(std::min<qint64>(50, Deadline.remainingTime())), 50, false);
        if (Form->Update()) break;
    }
}

}  // namespace kestro
