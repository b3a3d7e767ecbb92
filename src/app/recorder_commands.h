#pragma once

#include <QString>

#include <functional>

#include "app/controller_feature.h"

namespace kestro {

class TDataRecorder;

// The recorder's commands drive the recorder set; without one they do nothing. Loaded runs after
// a recorder file was read (the page refreshes itself).
class TRecorderCommands : public TControllerFeature {
public:
    explicit TRecorderCommands(TController& Controller);

    void SetRecorder(TDataRecorder* Value) { FRecorder = Value; }
    void SetOnRecorderLoaded(std::function<void()> Value) { FOnRecorderLoaded = std::move(Value); }
    void ActRecordStartExecute();
    void ActRecordStopExecute();
    // An empty name asks for one. Each returns whether the file was written or read.
    bool ActRecordSaveExecute(const QString& FileName = {});
    bool ActRecordLoadExecute(const QString& FileName = {});
    // Whether the buffer was cleared or the settings reset (false also when the user said no).
    bool ActRecordClearExecute();
    bool ActRecordResetExecute();
    void ActRecordPlayExecute(bool Play);

private:
    TDataRecorder* FRecorder = nullptr;
    std::function<void()> FOnRecorderLoaded;
    QString FLastRecorderPath;
};

}  // namespace kestro
