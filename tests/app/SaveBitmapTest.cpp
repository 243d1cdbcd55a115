/*
 * Drives saving from the toolbar's button through the save dialog to the file on disk. The click
 * does not return until the dialog closes, so each test first queues the user's answer as a zero
 * timer, which then fires inside the dialog's event loop. Afterwards the tests look at the written
 * file's bytes or pixels, at the name and type the toolbar's dialog remembers, and at the messages
 * collected in `boxes`.
 */
#include "Bitmap.h"
#include "SaveDialog.h"
#include "TfrmForm.h"
#include "TfrmFull.h"
#include "TfrmMain.h"
#include "ToolbarFixture.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

namespace {

// Gives an empty array when the file cannot be opened, so a file that was not written fails the
// caller's comparison.
QByteArray head(const QString& path, int n)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.read(n) : QByteArray();
}

class Saving : public ToolbarFixture {
protected:
    // A failed grab: the overlay stays white.
    Saving()
    {
        screen.list = {testMonitor({0, 0, 64, 48})};
        screen.colour.reset();
    }
    void SetUp() override
    {
        ToolbarFixture::SetUp();
        ASSERT_TRUE(dir.isValid());
    }
    // Answers the next save dialog: looks at it, then types a name and confirms, or cancels.
    void answerDialog(const QString& typed, int filterIndex,
                      std::function<void(SaveFileDialog&)> look = {})
    {
        // The arguments are captured by value because answerDialog() has returned before the timer
        // fires. Whatever `look` itself refers to must live until save() returns.
        QTimer::singleShot(0, toolbar.get(), [this, typed, filterIndex, look] {
            SaveFileDialog& d = *toolbar->dlgSave().dialog();
            if (look)
                look(d);
            // An empty name stands for cancelling; filterIndex is then unused, so callers may pass
            // 0.
            if (typed.isEmpty()) {
                d.reject();
                return;
            }
            // filterIndex counts from 1, the list from 0. The name is typed after the type is
            // chosen, so choosing cannot alter it.
            d.selectNameFilter(d.nameFilters().at(filterIndex - 1));
            d.findChild<QLineEdit*>("fileNameEdit")->setText(typed);
            d.accept();
        });
    }
    void save() { click(ui().btnSave); }

    QTemporaryDir dir;
};

struct NameRow {
    const char* typed;
    int filterIndex;
    const char* written;
    const char* magic;
};

} // namespace

TEST_F(Saving, TheTypedNameAloneChoosesTheFormat)
{
    click(ui().btnForm);
    ASSERT_NE(frmForm, nullptr);
    // Only ".jpg", in any case, gives a JPEG. "photo.JPG" does so under type 1, while "typed"
    // under type 2, "*.jpg", becomes typed.bmp. "x.jpeg" and "pic.png" keep their names but hold
    // bitmaps.
    const NameRow rows[] = {
        {"plain", 1, "plain.bmp", "BM"},           {"photo.JPG", 1, "photo.JPG", "\xFF\xD8"},
        {"photo.Jpg", 3, "photo.Jpg", "\xFF\xD8"}, {"x.jpeg", 1, "x.jpeg", "BM"},
        {"typed", 2, "typed.bmp", "BM"},           {"pic.png", 3, "pic.png", "BM"},
    };
    for (const NameRow& row : rows) {
        answerDialog(dir.filePath(row.typed), row.filterIndex);
        save();
        const QString written = dir.filePath(row.written);
        EXPECT_EQ(head(written, 2), QByteArray(row.magic)) << row.typed;
    }
    EXPECT_TRUE(boxes.plains.isEmpty());
    // The page is saved whole, whatever the window shows: 64 x 48 at 32 bits.
    EXPECT_EQ(QFile(dir.filePath("plain.bmp")).size(), 54 + 4 * 64 * 48);
}

TEST_F(Saving, TheNextDialogOffersTheLastConfirmedNameAndTypeAndCancelKeepsThem)
{
    click(ui().btnFull);
    ASSERT_NE(frmFull, nullptr);
    answerDialog(dir.filePath("first.jpg"), 2);
    save();
    QString offered;
    QString offeredFilter;
    // The empty name cancels this second dialog, after the lambda has noted what it offered.
    answerDialog(QString(), 0, [&](SaveFileDialog& d) {
        offered = d.selectedFiles().value(0);
        offeredFilter = d.selectedNameFilter();
    });
    save();
    EXPECT_EQ(offered, dir.filePath("first.jpg"));
    EXPECT_EQ(offeredFilter, "*.jpg");
    EXPECT_EQ(toolbar->dlgSave().fileName(), dir.filePath("first.jpg"));
    EXPECT_EQ(toolbar->dlgSave().filterIndex(), 2);
    // The cancelled dialog must not have written a second file.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"first.jpg"}));
}

// The monitor of the overlay unplugged while the save dialog is up: the overlay closes and
// releases its images under the dialog; the save still writes the picture that was shown.
TEST_F(Saving, AWindowClosedWhileItsSaveDialogRunsIsSavedAsItWasShown)
{
    // The grab succeeds this time, so the saved picture can be told from a white overlay.
    screen.colour = qRgb(12, 34, 56);
    click(ui().btnFull);
    ASSERT_NE(frmFull, nullptr);
    QTimer::singleShot(0, toolbar.get(), [this] {
        // The only monitor left has another place and name, so the overlay has no monitor to stay
        // on.
        screen.list.clear();
        screen.list.push_back(testMonitor({640, 0, 64, 48}, {}, "PROJ"));
        toolbar->followMonitors();
        // Deferred deletions would otherwise wait for the event loop. Sending them by hand
        // destroys the closed window while the dialog is still up, which is the case under test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(frmFull, nullptr) << "the overlay stayed";
        SaveFileDialog& d = *toolbar->dlgSave().dialog();
        d.findChild<QLineEdit*>("fileNameEdit")->setText(dir.filePath("shown.bmp"));
        d.accept();
    });
    save();
    EXPECT_TRUE(boxes.plains.isEmpty()) << boxes.plains.join("\n").toStdString();
    QImage saved;
    ASSERT_TRUE(saved.load(dir.filePath("shown.bmp")));
    EXPECT_EQ(saved.size(), QSize(64, 48));
    // The last pixel of a 64 x 48 picture. A bitmap loses nothing, so the colour must match
    // exactly.
    EXPECT_EQ(saved.pixel(63, 47), qRgb(12, 34, 56));
}

TEST_F(Saving, AFileThatCannotBeCreatedIsReportedAndTheDrawingStays)
{
    click(ui().btnForm);
    const QImage before = frmForm->drawImage()->image();
    // /proc lets no one create files in it, not even root, so the failure does not depend on who
    // runs the test.
    answerDialog("/proc/quillora-save-test.bmp", 1);
    save();
    // Fatal, because the lines below index the first message.
    ASSERT_EQ(boxes.plains.size(), 1);
    EXPECT_TRUE(boxes.plains[0].startsWith("Cannot create file \"/proc/quillora-save-test.bmp\". "))
        << boxes.plains[0].toStdString();
    EXPECT_FALSE(boxes.plains[0].endsWith("."));
    EXPECT_TRUE(boxes.errors.isEmpty());
    EXPECT_EQ(frmForm->drawImage()->image(), before);
    // The name was confirmed in the dialog, so it is remembered although the write failed.
    EXPECT_EQ(toolbar->dlgSave().fileName(), "/proc/quillora-save-test.bmp");
}

namespace {

// How the user picks a file type after typing the name: keys on the type box, or a click
// that opens its list and keys in the list.
struct PickRow {
    const char* typed;
    std::vector<Qt::Key> keys;
    std::vector<Qt::Key> listKeys; // empty: the list stays closed
    const char* written;
    const char* magic;
};

// A failed ASSERT leaves only this function; the caller's lambda goes on and still closes the
// dialog.
void pickType(QComboBox& types, const PickRow& row)
{
    for (Qt::Key key : row.keys)
        QTest::keyClick(&types, key);
    if (row.listKeys.empty())
        return;
    QTest::mouseClick(&types, Qt::LeftButton);
    QAbstractItemView* list = types.view();
    ASSERT_TRUE(list->isVisible()) << "the type list did not open";
    for (Qt::Key key : row.listKeys)
        QTest::keyClick(list, key);
}

} // namespace

TEST_F(Saving, PickingAFileTypeAfterTheNameKeepsTheNameAsTyped)
{
    QTest::mouseClick(ui().btnForm, Qt::LeftButton);
    ASSERT_NE(frmForm, nullptr);
    // Home and Down land on the second type, "*.jpg", yet typed.bmp must keep its name and stay a
    // bitmap. The last two rows make such picks through the open list, where Return confirms the
    // choice.
    const PickRow rows[] = {
        {"typed.bmp", {Qt::Key_Home, Qt::Key_Down}, {}, "typed.bmp", "BM"},
        {"photo.jpg", {Qt::Key_End, Qt::Key_Home}, {}, "photo.jpg", "\xFF\xD8"},
        {"listed.bmp", {}, {Qt::Key_Home, Qt::Key_Down, Qt::Key_Return}, "listed.bmp", "BM"},
        {"again.jpg", {}, {Qt::Key_Home, Qt::Key_Return}, "again.jpg", "\xFF\xD8"},
    };
    for (const PickRow& row : rows) {
        // The row can be captured by reference because save() runs the timer and returns within
        // the same turn of the loop.
        QTimer::singleShot(0, toolbar.get(), [this, &row] {
            SaveFileDialog& d = *toolbar->dlgSave().dialog();
            auto* name = d.findChild<QLineEdit*>("fileNameEdit");
            auto* types = d.findChild<QComboBox*>("fileTypeCombo");
            name->setText(dir.filePath(row.typed));
            pickType(*types, row);
            // An open list would keep the dialog from closing.
            EXPECT_FALSE(types->view()->isVisible()) << row.typed;
            types->hidePopup();
            EXPECT_EQ(name->text().toStdString(), dir.filePath(row.typed).toStdString());
            d.accept();
        });
        save();
        EXPECT_EQ(head(dir.filePath(row.written), 2), QByteArray(row.magic)) << row.typed;
    }
    EXPECT_TRUE(boxes.plains.isEmpty());
}

// The next dialog offers the last name as it was confirmed, whatever type was picked with it.
TEST_F(Saving, TheOfferedNameKeepsItsOwnExtension)
{
    QTest::mouseClick(ui().btnForm, Qt::LeftButton);
    answerDialog(dir.filePath("photo.JPG"), 1);
    save();
    QString offered;
    answerDialog(QString(), 0, [&](SaveFileDialog& d) {
        // The edit shows the bare name, without the folder that was typed with it.
        offered = d.findChild<QLineEdit*>("fileNameEdit")->text();
    });
    save();
    EXPECT_EQ(offered.toStdString(), "photo.JPG");
}
