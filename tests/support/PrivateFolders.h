#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace testsupport {

// A home and XDG folders of the test program's own, removed with everything in it when the
// program ends. Without them Qt's test mode writes ~/.qttest (the colour dialog's custom
// colours at exit), and without XDG_RUNTIME_DIR Qt makes /tmp/runtime-<user> and leaves it, also
// when the build's test discovery lists the tests. Make it before the application object.
class PrivateFolders {
public:
    PrivateFolders()
    {
        if (!m_root.isValid())
            return;
        const auto use = [this](const char* variable, const QString& name) {
            const QString folder = m_root.filePath(name);
            QDir().mkpath(folder);
            qputenv(variable, QFile::encodeName(folder));
            return folder;
        };
        use("HOME", QStringLiteral("home"));
        use("XDG_CONFIG_HOME", QStringLiteral("home/.config"));
        use("XDG_CACHE_HOME", QStringLiteral("home/.cache"));
        use("XDG_DATA_HOME", QStringLiteral("home/.local/share"));
        use("XDG_STATE_HOME", QStringLiteral("home/.local/state"));
        // Qt accepts a runtime folder only if its owner alone may enter it.
        QFile::setPermissions(use("XDG_RUNTIME_DIR", QStringLiteral("runtime")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

private:
    QTemporaryDir m_root;
};

} // namespace testsupport
