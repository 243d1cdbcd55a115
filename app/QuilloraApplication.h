#pragma once

#include <QApplication>
#include <QTemporaryDir>

// The application object: an exception that escapes any event handler is shown in the error
// box and the program goes on with the next event. Qt's dialogs keep their state (custom
// colours, last folder) in a private folder that goes with the run, so nothing is read or
// written between runs.
class QuilloraApplication : public QApplication {
    Q_OBJECT
public:
    QuilloraApplication(int& argc, char** argv);
    ~QuilloraApplication() override;

    bool notify(QObject* receiver, QEvent* event) override;

private:
    QTemporaryDir m_settings;
};
