#pragma once

// "Program information": what program, Gas ECU and adapter are in use, where the program keeps
// its files and how the last settings backup went, to be copied into a support request.

#include <QDialog>
#include <QString>

#include <memory>

namespace Ui {
class DlgStatus;
}

namespace kestro {

class TController;

class TDlgStatus : public QDialog {
    Q_OBJECT
public:
    explicit TDlgStatus(TController& Controller, QWidget* Parent = nullptr);
    ~TDlgStatus() override;

    // Reads the product information, the folders and the backup status again.
    void Refresh();
    // Everything shown, one "caption value" line each, as "Copy" puts it on the clipboard.
    QString Text() const;
    // "Copy".
    void CopyToClipboard() const;

private:
    std::unique_ptr<Ui::DlgStatus> ui;
    TController& FController;
};

}  // namespace kestro
