#include "ui/dlg_status.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QPalette>
#include <QPushButton>

#include <algorithm>
#include <iterator>
#include <tuple>
#include <utility>
#include <vector>

#include "app/config.h"
#include "app/controller.h"
#include "app/translator.h"
#include "ui_dlg_status.h"

namespace kestro {

namespace {

// The caption and value labels of each line, in the order shown.
std::vector<std::pair<QLabel*, QLabel*>> Lines(const Ui::DlgStatus& U) {
    return {{U.LblCaptionSWVer, U.LblSWVer},     {U.LblCaptionFWVer, U.LblFWVer},
            {U.LblCaptionFWInfo, U.LblFWInfo},   {U.LblCaptionADVer, U.LblADVer},
            {U.LblCaptionADInfo, U.LblADInfo},   {U.LblCaptionIniFile, U.LblIniFile},
            {U.LblCaptionDataDir, U.LblDataDir}, {U.LblCaptionBackupStatus, U.LblBackupStatus}};
}

}  // namespace

TDlgStatus::TDlgStatus(TController& Controller, QWidget* Parent)
    : QDialog(Parent), ui(std::make_unique<Ui::DlgStatus>()), FController(Controller) {
    ui->setupUi(this);
    // The values come from the device and the file system; the language must not touch them.
    for (const auto& [Caption, Value] : Lines(*ui)) Value->setProperty("noTranslate", true);
    connect(ui->BtnCopy, &QPushButton::clicked, this, &TDlgStatus::CopyToClipboard);
    connect(ui->BtnClose, &QPushButton::clicked, this, &QDialog::accept);
    TComponentTranslator::Instance().Translate(this);
    // Some values carry translated words ("(not connected)").
    connect(&TComponentTranslator::Instance(), &TComponentTranslator::LanguageChanged, this, &TDlgStatus::Refresh);
    Refresh();
}

TDlgStatus::~TDlgStatus() = default;

void TDlgStatus::Refresh() {
    TProductInfoArray Info;
    FController.PrepareProductInfo(Info);
    QLabel* const Shown[] = {ui->LblSWVer, ui->LblFWVer, ui->LblFWInfo, ui->LblADVer, ui->LblADInfo};
    static_assert(std::size(Shown) == std::tuple_size_v<TProductInfoArray>);
    for (std::size_t I = 0; I < Info.size(); ++I) {
        Shown[I]->setText(Info[I].Caption);
        QPalette P = Shown[I]->palette();
        P.setColor(QPalette::WindowText,
                   Info[I].Color.isValid() ? Info[I].Color : palette().color(QPalette::WindowText));
        Shown[I]->setPalette(P);
    }
    ui->LblIniFile->setText(QDir::toNativeSeparators(Config().IniFile()));
    ui->LblDataDir->setText(QDir::toNativeSeparators(Config().DataDir()));
    // Nothing to report after a good backup, so the line goes.
    const QString Backup = FController.BackupStatus();
    ui->LblBackupStatus->setText(Backup);
    ui->LblCaptionBackupStatus->setHidden(Backup.isEmpty());
    ui->LblBackupStatus->setHidden(Backup.isEmpty());
    // One caption column across both groups, whatever the language makes of the captions.
    int Width = 0;
    for (const auto& [Caption, Value] : Lines(*ui)) Width = std::max(Width, Caption->sizeHint().width());
    for (const auto& [Caption, Value] : Lines(*ui)) Caption->setMinimumWidth(Width);
}

QString TDlgStatus::Text() const {
    QStringList Text{windowTitle()};
    for (const auto& [Caption, Value] : Lines(*ui))
        if (!Value->isHidden()) Text << (Caption->text() + " " + Value->text()).trimmed();
    return Text.join('\n') + '\n';
}

void TDlgStatus::CopyToClipboard() const { QGuiApplication::clipboard()->setText(Text()); }

}  // namespace kestro
