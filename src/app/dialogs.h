#pragma once

#include <QDialog>
#include <QString>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QMessageBox;
class QPushButton;
class QWidget;

namespace kestro {

// The kind of a message box: its icon and its sound.
enum TMsgDlgType { mtWarning = 0, mtError = 1, mtInformation = 2, mtConfirmation = 3, mtCustom = 4 };

// The buttons of a message box, as flags. The order of the flags is the box's own button order,
// the one a default button is counted in, whatever order the platform shows them in.
enum TMsgDlgBtn : unsigned { mbYes = 1, mbNo = 2, mbOK = 4, mbCancel = 8, mbRetry = 16 };
using TMsgDlgButtons = unsigned;

// What a box returns. mrNoAnswer is none of the answers a box can give: a question asked while
// another box is open gets it.
enum TModalResult { mrNone = 0, mrOk = 1, mrCancel = 2, mrRetry = 4, mrYes = 6, mrNo = 7, mrNoAnswer = 10 };

// Everything that would pop up a window and wait for the user. The program uses the Qt one;
// tests put a scripted one in its place, so no real dialog ever opens in a test.
class IDialogs {
public:
    virtual ~IDialogs() = default;

    // A modal message box. DefaultButton counts the given buttons from 0 in the order of their
    // flags; X or Y of 0 or more places the box, both negative centre it over the active window.
    // An empty Caption shows the application's name. Returns the button pressed (mrCancel when the
    // box was closed).
    virtual int MessageBox(const QString& Text, const QString& Caption, TMsgDlgType Type, TMsgDlgButtons Buttons,
                           int DefaultButton, int X, int Y) = 0;

    // A one-line text box: Value in and out; Validate decides after every change whether OK may
    // be pressed. True on OK.
    virtual bool TextInput(QWidget* Owner, const QString& Title, const QString& Text, QString& Value, int MaxLength,
                           const std::function<bool(const QString&)>& Validate) = 0;

    // The system's sound for a kind of box (0xFFFFFFFF: the simple beep).
    virtual void Beep(unsigned Sound) = 0;
};

// The dialogs in use: the Qt ones unless a test has set its own. Set returns the previous one;
// setting none brings the Qt ones back.
IDialogs& Dialogs();
// Tells the user that a command cannot be done now.
void Beep();
IDialogs* SetDialogs(IDialogs* Dialogs);

// The Qt message box that IDialogs::MessageBox shows, built but not shown nor placed.
std::unique_ptr<QMessageBox> MakeMessageBox(const QString& Text, const QString& Caption, TMsgDlgType Type,
                                            TMsgDlgButtons Buttons, int DefaultButton, QWidget* Parent);

// The text input box: a white panel with the prompt and the edit box above "OK" and "Cancel",
// 512 pixels wide. A Validate of none accepts every text.
class TInputBoxDialog : public QDialog {
    Q_OBJECT
public:
    TInputBoxDialog(QWidget* Owner, const QString& Title, const QString& Text, const QString& Value, int MaxLength,
                    std::function<bool(const QString&)> Validate);

    QString Value() const;
    QLineEdit* Edit() const { return edt; }
    QPushButton* OkButton() const { return btnOK; }

private:
    void Revalidate();

    QWidget* shp;
    QLabel* lbl;
    QLineEdit* edt;
    QPushButton* btnOK;
    QPushButton* btnCancel;
    std::function<bool(const QString&)> FOnValidate;
};

}  // namespace kestro
