#pragma once

// The recorder page: the strip chart of the data recorder with its value slots, a switch to the
// whole recording at once, and exports of the samples (CSV) and of the chart (PNG).

#include <QPointer>
#include <QString>

#include <memory>

#include "app/base_page.h"
#include "app/binding.h"

namespace Ui {
class TabRecorder;
}

namespace kestro {

class TDataRecorder;
class TLogic;
class TCtlRecorderView;

class TPageRecorder : public TBasePage {
    Q_OBJECT
public:
    TPageRecorder(TLogic& Logic, TDataRecorder& Recorder, QWidget* Parent = nullptr);
    ~TPageRecorder() override;

    static const char* PageName() { return "PageRecorder"; }
    TCtlRecorderView& View() const { return *FView; }
    TDataRecorder& Recorder() const { return FRecorder; }

    // IBaseView
    void RetranslateUI() override;
    void UpdateCyclicValues() override;

    // The OBD live data page's "Read from OBD" bindings: the OBD values recorded here are switched
    // on and off there.
    void SetAllowsBindings(TAllowsBindings Value) { FAllowsBindings = std::move(Value); }
    const TAllowsBindings& AllowsBindings() const { return FAllowsBindings; }

    // After a recorder file was loaded.
    void AfterBufferLoad();
    // The samples (all, or those the chart shows) as CSV; the chart and its scale as a picture.
    // An empty path asks for one. False when nothing was written.
    bool ExportCsv(bool VisibleOnly, QString Path = {});
    bool ExportPng(QString Path = {});

private:
    std::unique_ptr<Ui::TabRecorder> ui;
    TLogic& FLogic;
    TDataRecorder& FRecorder;
    TCtlRecorderView* FView;
    TAllowsBindings FAllowsBindings;
};

}  // namespace kestro
