// Qt's dialogs as the program shows them, in the language of the user's locale.

#include "QtTranslations.h"
#include "CaseName.h"
#include "ColorPicker.h"
#include "MessageBoxes.h"
#include "SaveDialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>

namespace {

struct LanguageCase {
    const char* name;
    QLocale locale;
    // The save dialog: its title, its accept and cancel buttons, its file name's label.
    const char* saveTitle;
    const char* save;
    const char* cancel;
    const char* fileName;
    // The colour dialog: its title and OK button; the message boxes' OK button.
    const char* colourTitle;
    const char* ok;
};

void PrintTo(const LanguageCase& c, std::ostream* out)
{
    *out << c.name;
}

// Texts as UTF-8, so that a failure prints them readably.
std::string utf8(const QString& text)
{
    return text.toStdString();
}

std::string buttonText(const QWidget& dialog, QDialogButtonBox::StandardButton which)
{
    for (const QDialogButtonBox* box : dialog.findChildren<QDialogButtonBox*>())
        if (const QPushButton* button = box->button(which))
            return utf8(button->text());
    return {};
}

// Runs `look` on the modal dialog that `show` opens, then closes the dialog.
void whileShown(const std::function<void()>& show, const std::function<void(QWidget&)>& look)
{
    bool looked = false;
    QTimer::singleShot(0, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr) << "no dialog came up";
        look(*dialog);
        looked = true;
        if (auto* box = qobject_cast<QDialog*>(dialog))
            box->reject();
    });
    show();
    EXPECT_TRUE(looked);
}

class QtTranslationsTest : public testing::TestWithParam<LanguageCase> {
protected:
    // Installed for this test alone: it goes with the fixture, before the next test.
    std::unique_ptr<QtTranslations> translations =
        std::make_unique<QtTranslations>(GetParam().locale);
};

TEST_P(QtTranslationsTest, TheSaveDialogSpeaksTheLocalesLanguage)
{
    SaveDialog save(nullptr);
    whileShown([&] { save.run(); },
               [&](QWidget& dialog) {
                   EXPECT_EQ(utf8(dialog.windowTitle()), GetParam().saveTitle);
                   EXPECT_EQ(buttonText(dialog, QDialogButtonBox::Save), GetParam().save);
                   EXPECT_EQ(buttonText(dialog, QDialogButtonBox::Cancel), GetParam().cancel);
                   const auto* label = dialog.findChild<QLabel*>(QStringLiteral("fileNameLabel"));
                   ASSERT_NE(label, nullptr);
                   EXPECT_EQ(utf8(label->text()), GetParam().fileName);
               });
}

TEST_P(QtTranslationsTest, TheColourDialogSpeaksTheLocalesLanguage)
{
    ColorPicker picker;
    whileShown([&] { picker.pick(0x0000ff, nullptr); },
               [&](QWidget& dialog) {
                   EXPECT_EQ(utf8(dialog.windowTitle()), GetParam().colourTitle);
                   EXPECT_EQ(buttonText(dialog, QDialogButtonBox::Ok), GetParam().ok);
                   EXPECT_EQ(buttonText(dialog, QDialogButtonBox::Cancel), GetParam().cancel);
               });
}

TEST_P(QtTranslationsTest, TheMessageBoxesButtonSpeaksTheLocalesLanguageTheirTextStays)
{
    for (const bool error : {false, true})
        whileShown(
            [&] {
                if (error)
                    MessageBoxes::current().error(QStringLiteral("Disk full."));
                else
                    MessageBoxes::current().plain(QStringLiteral("Disk full."));
            },
            [&](QWidget& dialog) {
                auto* box = qobject_cast<QMessageBox*>(&dialog);
                ASSERT_NE(box, nullptr);
                ASSERT_NE(box->button(QMessageBox::Ok), nullptr);
                EXPECT_EQ(utf8(box->button(QMessageBox::Ok)->text()), GetParam().ok);
                EXPECT_EQ(utf8(box->text()), "Disk full.");
            });
}

INSTANTIATE_TEST_SUITE_P(
    Locales, QtTranslationsTest,
    testing::Values(LanguageCase{"C", QLocale::c(), "Save As", "&Save", "Cancel",
                                 "File &name:", "Select Color", "OK"},
                    LanguageCase{"English", QLocale(QLocale::English, QLocale::UnitedStates),
                                 "Save As", "&Save", "Cancel", "File &name:", "Select Color", "OK"},
                    LanguageCase{"Chinese", QLocale(QLocale::Chinese, QLocale::China), "另存为",
                                 "保存(&S)", "取消", "文件名称(&N)：", "选择颜色", "确定"}),
    caseName);

// A test that installs a language leaves Qt's English to the tests after it.
TEST(QtTranslationsLifetimeTest, QtsEnglishComesBackWhenTheTranslationsGo)
{
    {
        const QtTranslations chinese(QLocale(QLocale::Chinese, QLocale::China));
        ASSERT_TRUE(chinese.installed());
        const SaveFileDialog dialog(nullptr);
        EXPECT_EQ(buttonText(dialog, QDialogButtonBox::Cancel), "取消");
    }
    const SaveFileDialog dialog(nullptr);
    EXPECT_EQ(buttonText(dialog, QDialogButtonBox::Cancel), "Cancel");
}

} // namespace
