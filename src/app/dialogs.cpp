/*
 * Implements IDialogs with Qt, and chooses on every call between that built-in implementation and
 * one installed through SetDialogs. MessageBox builds its box with MakeMessageBox, which walks
 * ButtonMap to add only the requested buttons and to mark the default one. It then may move the
 * box, and it maps the pressed Qt button back to a TModalResult through the same table. TextInput
 * runs a TInputBoxDialog, whose OK button the validator enables or disables after each edit, and
 * it copies the text back only when the dialog is accepted.
 */
#include "app/dialogs.h"

#include "core/common/translation.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <utility>

namespace kestro {

namespace {

// One row ties together a flag bit, the Qt button it adds and the result that button returns.
// Building the box and reading the click both use the same row.
struct TButtonMap {
    TMsgDlgBtn Flag;
    QMessageBox::StandardButton Button;
    TModalResult Result;
};

// In the order of the flags: the order a default button is counted in.
constexpr TButtonMap ButtonMap[] = {
    {mbYes, QMessageBox::Yes, mrYes},          {mbNo, QMessageBox::No, mrNo},          {mbOK, QMessageBox::Ok, mrOk},
    {mbCancel, QMessageBox::Cancel, mrCancel}, {mbRetry, QMessageBox::Retry, mrRetry},
};

// mtCustom, and any value outside the enum, falls through to NoIcon.
QMessageBox::Icon IconOf(TMsgDlgType Type) {
    switch (Type) {
        case mtWarning: return QMessageBox::Warning;
        case mtError: return QMessageBox::Critical;
        case mtInformation: return QMessageBox::Information;
        case mtConfirmation: return QMessageBox::Question;
        case mtCustom: break;
    }
    return QMessageBox::NoIcon;
}

// A minimised active window counts as none. The box then has no parent and is centred on the
// screen.
QWidget* ActiveWindow() {
    QWidget* Active = QApplication::activeWindow();
    return Active && !Active->isMinimized() ? Active : nullptr;
}

// Where Qt itself would put the box: centred over Over, or over the screen without it.
QPoint CentredPosition(const QWidget* Box, const QWidget* Over) {
    // Stays an empty rectangle at 0,0 when there is neither a window nor a primary screen. A
    // 200x100 box is then placed at -100,-50.
    QRect Area;
    if (Over) {
        Area = Over->frameGeometry();
    } else if (const QScreen* Screen = QGuiApplication::primaryScreen()) {
        Area = Screen->availableGeometry();
    }
    // Over at 100,50 sized 800x600 with a 300x120 box gives x = 100 + 400 - 150 = 350 and y = 50 +
    // 300 - 60 = 290.
    return {Area.x() + Area.width() / 2 - Box->width() / 2, Area.y() + Area.height() / 2 - Box->height() / 2};
}

class TQtDialogs : public IDialogs {
public:
    int MessageBox(const QString& Text, const QString& Caption, TMsgDlgType Type, TMsgDlgButtons Buttons,
                   int DefaultButton, int X, int Y) override {
        QWidget* Over = ActiveWindow();
        auto Box = MakeMessageBox(Text, Caption, Type, Buttons, DefaultButton, Over);
        // Both negative: Qt centres a dialog over its parent on its own.
        if (X >= 0 || Y >= 0) {
            // adjustSize gives the box its hinted size first, so the centring below works from the
            // size the box will show with.
            Box->adjustSize();
            QPoint Position = CentredPosition(Box.get(), Over);
            // Only the given coordinate replaces the centred one. X=10 with Y=-1 puts the box 10
            // from the left and keeps it centred vertically.
            if (X >= 0) Position.setX(X);
            if (Y >= 0) Position.setY(Y);
            Box->move(Position);
        }
        Box->exec();
        // When no button is recorded as clicked, Pressed is NoButton, which matches no row, so the
        // loop ends at mrCancel.
        QAbstractButton* Clicked = Box->clickedButton();
        const QMessageBox::StandardButton Pressed = Clicked ? Box->standardButton(Clicked) : QMessageBox::NoButton;
        for (const TButtonMap& Map : ButtonMap)
            if (Map.Button == Pressed) return Map.Result;
        return mrCancel;
    }

    bool TextInput(QWidget* Owner, const QString& Title, const QString& Text, QString& Value, int MaxLength,
                   const std::function<bool(const QString&)>& Validate) override {
        TInputBoxDialog Dialog(Owner ? Owner->window() : nullptr, Title, Text, Value, MaxLength, Validate);
        // On Cancel or close, Value keeps what it came in with.
        if (Dialog.exec() != QDialog::Accepted) return false;
        Value = Dialog.Value();
        return true;
    }

    // The requested sound is ignored; every kind plays the same application beep.
    void Beep(unsigned) override { QApplication::beep(); }
};

// Made on first use and kept for the life of the process.
TQtDialogs& QtDialogs() {
    static TQtDialogs Instance;
    return Instance;
}

// Null means the Qt implementation, so SetDialogs(nullptr) brings it back.
IDialogs* CurrentDialogs = nullptr;

}  // namespace

IDialogs& Dialogs() { return CurrentDialogs ? *CurrentDialogs : QtDialogs(); }

void Beep() { Dialogs().Beep(0xFFFFFFFF); }

IDialogs* SetDialogs(IDialogs* NewDialogs) {
    // Taken through Dialogs(), so with no replacement set this is the Qt instance, not null.
    // Restoring it later installs that instance explicitly, which behaves the same.
    IDialogs* Previous = &Dialogs();
    CurrentDialogs = NewDialogs;
    return Previous;
}

std::unique_ptr<QMessageBox> MakeMessageBox(const QString& Text, const QString& Caption, TMsgDlgType Type,
                                            TMsgDlgButtons Buttons, int DefaultButton, QWidget* Parent) {
    auto Box = std::make_unique<QMessageBox>(Parent);
    Box->setIcon(IconOf(Type));
    Box->setWindowTitle(Caption.isEmpty() ? QGuiApplication::applicationDisplayName() : Caption);
    Box->setText(Text);
    // Index counts only the buttons actually added. With mbYes|mbNo|mbCancel and DefaultButton 2,
    // Yes is 0, No is 1 and Cancel becomes the default. A DefaultButton out of range marks none.
    int Index = 0;
    for (const TButtonMap& Map : ButtonMap) {
        if (!(Buttons & Map.Flag)) continue;
        QPushButton* Button = Box->addButton(Map.Button);
        if (Index++ == DefaultButton) Box->setDefaultButton(Button);
    }
    return Box;
}

TInputBoxDialog::TInputBoxDialog(QWidget* Owner, const QString& Title, const QString& Text, const QString& Value,
                                 int MaxLength, std::function<bool(const QString&)> Validate)
    : QDialog(Owner), FOnValidate(std::move(Validate)) {
    setWindowTitle(Title);
    // Removes the context-help button from the title bar.
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    // The white panel behind the prompt and the edit box ends 8 above the buttons.
    shp = new QWidget(this);
    shp->setObjectName("shp");
    shp->setAutoFillBackground(true);
    // Without autoFillBackground, the white Window colour of this palette would not be painted
    // behind the panel.
    QPalette White = shp->palette();
    White.setColor(QPalette::Window, Qt::white);
    shp->setPalette(White);

    lbl = new QLabel(Text, shp);
    lbl->setObjectName("lbl");
    lbl->setWordWrap(true);
    edt = new QLineEdit(shp);
    edt->setObjectName("edt");
    // A MaxLength of 0 or less leaves QLineEdit's own limit in place.
    if (MaxLength > 0) edt->setMaxLength(MaxLength);
    edt->setText(Value);
    // The buddy lets a mnemonic in the prompt move the focus to the edit box.
    lbl->setBuddy(edt);

    auto* Panel = new QVBoxLayout(shp);
    Panel->setContentsMargins(8, 8, 8, 8);
    Panel->setSpacing(8);
    Panel->addWidget(lbl);
    Panel->addWidget(edt);

    btnOK = new QPushButton(QString::fromStdString(Tr("OK")), this);
    btnOK->setObjectName("btnOK");
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QString::fromStdString(Tr("Cancel")), this);
    btnCancel->setObjectName("btnCancel");
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* Buttons = new QHBoxLayout;
    Buttons->setContentsMargins(8, 8, 8, 8);
    Buttons->setSpacing(4);
    Buttons->addStretch();
    Buttons->addWidget(btnOK);
    Buttons->addWidget(btnCancel);

    auto* Main = new QVBoxLayout(this);
    // Zero margins let the white panel reach the dialog's edges. The 8-pixel gap below it comes
    // from the button row's top margin.
    Main->setContentsMargins(0, 0, 0, 0);
    Main->setSpacing(0);
    Main->addWidget(shp);
    Main->addLayout(Buttons);

    constexpr int Width = 512;
    // With the word-wrapped prompt, the height is taken for the fixed width of 512. Otherwise it
    // comes from the size hint. Fixing both stops the dialog from being resized.
    setFixedSize(Width, Main->hasHeightForWidth() ? Main->totalHeightForWidth(Width) : Main->totalSizeHint().height());

    connect(edt, &QLineEdit::textChanged, this, &TInputBoxDialog::Revalidate);
    // Run once so that OK starts in the right state for the initial Value, before any textChanged
    // has fired.
    Revalidate();
}

QString TInputBoxDialog::Value() const { return edt->text(); }

// With no validator, OK is always enabled.
void TInputBoxDialog::Revalidate() { btnOK->setEnabled(!FOnValidate || FOnValidate(edt->text())); }

}  // namespace kestro
