#pragma once

#include "QtTranslations.h"

#include <QApplication>

// The application object: an exception that escapes any event handler is shown in the error
// box and the program goes on with the next event. Qt's dialogs keep no state (custom
// colours, last folder) between runs: nothing is read or written. They speak the user's
// language (the locale's Qt translations). Every move the window system reports reaches the
// widgets on its own: Qt merges none of them.
class QuilloraApplication : public QApplication {
    Q_OBJECT
public:
    QuilloraApplication(int& argc, char** argv);
    ~QuilloraApplication() override;

    bool notify(QObject* receiver, QEvent* event) override;

    // Makes the default settings format one that stores nothing.
    static void keepNoSettings();

private:
    QtTranslations m_qtTranslations;
};
