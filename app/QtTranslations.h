#pragma once

#include <QLocale>
#include <QTranslator>

// Qt's own texts in the user's language: the file and colour dialogs, the message boxes'
// buttons, the questions the file dialog asks. The program's own texts are not among them.
// Installed into the application while the object lives; for a locale Qt has no translation
// for (C, English) nothing is installed and Qt's English stays.
class QtTranslations {
public:
    // Make it once the application object exists.
    explicit QtTranslations(const QLocale& locale = QLocale::system());
    ~QtTranslations();
    QtTranslations(const QtTranslations&) = delete;
    QtTranslations& operator=(const QtTranslations&) = delete;

    bool installed() const { return m_installed; }

private:
    QTranslator m_translator;
    bool m_installed = false;
};
