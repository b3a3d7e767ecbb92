#pragma once

// The whole desktop program as it starts from its command line, for tests: scripted message
// boxes, and its configuration, data and backups in a temporary home.

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include "../app/logic_fixture.h"
#include "ui/program.h"

namespace kestro::test {

class TProgramFixture : public ::testing::Test {
protected:
    TProgramFixture() : Previous(SetDialogs(&Dialogs)), DataHome(qgetenv("XDG_DATA_HOME")) {
        // The backups of the controllers it meets go here, not into the user's own folder.
        qputenv("XDG_DATA_HOME", (Home.path() + "/data").toLocal8Bit());
    }
    ~TProgramFixture() override {
        Program.reset();
        SetDialogs(Previous);
        if (DataHome.isEmpty())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", DataHome);
    }

    TProgram& Start(const QString& Port, bool Show = true, bool AdapterOnly = false) {
        TProgramOptions Options;
        Options.Port = Port;
        Options.AdapterOnly = AdapterOnly;
        Program = std::make_unique<TProgram>(Options, TConfigFolders{Home.path(), "kestro", Home.path() + "/local",
                                                                      Home.path() + "/docs"});
        Program->Start(Show);
        return *Program;
    }

    TLogicDialogs Dialogs;
    IDialogs* Previous;
    QByteArray DataHome;
    QTemporaryDir Home;
    std::unique_ptr<TProgram> Program;
};

}  // namespace kestro::test
