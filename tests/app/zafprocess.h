#pragma once

#include "support/tempfolder.h"

#include <QProcess>
#include <QStringList>

// Starts the program as a user would, offscreen, with its settings and documents in home.
inline void StartZaf(QProcess& zaf, const TempFolder& home, const QStringList& arguments) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", QString::fromStdString(home.Path()));
    env.insert("XDG_CONFIG_HOME", QString::fromStdString(home.File(".config")));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    zaf.setProcessEnvironment(env);
    zaf.start(ZAF_EXECUTABLE, arguments);
}
