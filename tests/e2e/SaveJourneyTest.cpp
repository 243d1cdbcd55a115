/*
 * Saves a drawn page through the program's save dialog by keys and clicks, then checks the files
 * on disk and whether the program goes on. The first test is one long session whose steps build on
 * each other: strokes stay on the page, files stay in the folder and the dialog remembers the last
 * name accepted. What the program does shows up late, so results are polled with waitUntil. Where
 * nothing may change, the folder's listing is taken before and compared after.
 */
#include "E2eTest.h"

#include <QImage>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

using e2e::kNoWindow;
using e2e::waitUntil;
using e2e::WindowId;
namespace toolbar = e2e::toolbar;
namespace fs = std::filesystem;

// What button 3 draws with here: the tests pick only the left colour.
constexpr QRgb kGreen = qRgb(0, 255, 0);
// Typed into the colour dialog, while kPicked is compared with pixels: the two must name the same
// colour.
constexpr const char* kPickedHtml = "#1b5e9a";
constexpr QRgb kPicked = qRgb(0x1b, 0x5e, 0x9a);

// ASSERT leaves only the function it stands in, so a failing void helper stops the test only where
// the call is wrapped in ASSERT_NO_FATAL_FAILURE. Helpers that return a window cannot use ASSERT;
// they report with EXPECT and the caller checks for kNoWindow.
class SaveJourneyTest : public e2e::JourneyTest {
protected:
    std::string path(const std::string& name) const { return (folder.path() / name).string(); }

    // Opens the save dialog; its file name field has the keyboard.
    WindowId openSaveDialog()
    {
        const WindowId dialog = openDialog(toolbar::kSave);
        EXPECT_NE(dialog, kNoWindow) << "no save dialog appeared";
        return dialog;
    }
    // Replaces the file name field's text, key by key, each handled before the next: keys
    // that come while the field's completion list opens get lost.
    void typeName(WindowId dialog, const std::string& name)
    {
        ASSERT_TRUE(x11().retypeField(dialog, name)) << "the program does not answer";
    }
    // Does not wait for an outcome: Return may close the dialog or bring up a box, and the caller
    // knows which to expect.
    void enterName(WindowId dialog, const std::string& name)
    {
        typeName(dialog, name);
        x11().tapKey("Return");
    }
    // A window that the action brings up over the dialog: a question or a message.
    template <typename Action> WindowId boxAfter(Action&& action)
    {
        // Listed before the action: a box that came up quickly would otherwise count as already
        // known.
        const std::vector<WindowId> known = program().windows();
        action();
        const WindowId box = waitForNewWindow(known);
        EXPECT_NE(box, kNoWindow) << "no question or message came up";
        return box;
    }

    // Answers a box over the dialog with a key and waits until it has gone.
    void answer(WindowId box, WindowId dialog, const char* key, const char* what)
    {
        x11().tapKey(key);
        expectWindowGone(box, what);
        // Without a window manager nobody hands the keyboard back to the dialog: the focus
        // stays on the root window.
        if (!x11().hasWindowManager())
            x11().focus(dialog);
        // Keys go to whichever window has the focus, so the next Return or Escape must not be sent
        // before the dialog has it again.
        ASSERT_TRUE(waitUntil([&] { return x11().focusedClient() == dialog; }))
            << "the keyboard does not come back to the dialog";
    }

    // Waits until the file is there, whole: the program writes it in one go, but the test
    // may look in the middle.
    void expectFile(const std::string& name, std::uintmax_t size)
    {
        const fs::path file = folder.path() / name;
        // With an error_code, a file that is not there yet sets the error instead of throwing, and
        // the wait goes on.
        EXPECT_TRUE(waitUntil([&] {
            std::error_code error;
            return fs::file_size(file, error) == size && !error;
        })) << file
            << " never had " << size
            << " bytes; the folder holds:" << e2e::listFiles(folder.path());
    }
    // A BMP has 14 + 40 bytes of headers, then four bytes for each pixel at 32 bits, which leaves
    // no row padding. On a 1280x800 screen that is 54 + 4 * 1280 * 800 = 4096054.
    std::uintmax_t bmpSize()
    {
        const QSize screen = x11().screenSize();
        return 54 + 4 * static_cast<std::uintmax_t>(screen.width()) *
                        static_cast<std::uintmax_t>(screen.height());
    }
    std::string start(const std::string& name, std::size_t count) const
    {
        return e2e::readFile(folder.path() / name).substr(0, count);
    }
    QImage image(const std::string& name) const
    {
        // A file that is missing or cannot be read as a BMP gives a null image, not an error.
        return QImage(QString::fromStdString(path(name)), "BMP");
    }
    // The page's pixel under a point of the screen, unscrolled.
    QPoint onPage(QPoint screen) { return screen - x11().geometry(whiteboard).topLeft(); }

    // Google Test builds a new fixture object for each test, so only the steps within one test
    // share these files.
    e2e::TempDir folder{"quillora-e2e-saves"};
};

TEST_P(SaveJourneyTest, SavesByExtensionAsksBeforeReplacingReportsFailuresAndLeavesHomeEmpty)
{
    ASSERT_NO_FATAL_FAILURE(startProgram());
    ASSERT_NO_FATAL_FAILURE(pickColour(toolbar::kLeftColour, kPickedHtml));
    ASSERT_NO_FATAL_FAILURE(openWhiteboard());
    const QPoint page = x11().geometry(whiteboard).topLeft();
    const QPoint first = page + QPoint(60, 60);
    stroke(first, first + QPoint(200, 0), 1);
    expectStroke(first + QPoint(10, 0), kPicked, 3, 150);

    {
        SCOPED_TRACE("a.bmp");
        const WindowId dialog = openSaveDialog();
        ASSERT_NE(dialog, kNoWindow);
        enterName(dialog, path("a.bmp"));
        expectWindowGone(dialog, "the save dialog");
        expectFile("a.bmp", bmpSize());
        EXPECT_EQ(start("a.bmp", 2), "BM");
        const QImage saved = image("a.bmp");
        // Fatal, because the pixel reads below need coordinates that lie inside the image.
        ASSERT_EQ(saved.size(), x11().screenSize()) << "not a picture of the page";
        EXPECT_EQ(saved.pixel(onPage(first + QPoint(50, 0))), kPicked);
        EXPECT_EQ(saved.pixel(onPage(first + QPoint(50, 10))), qRgb(255, 255, 255));
    }
    {
        SCOPED_TRACE("b.JPG");
        const WindowId dialog = openSaveDialog();
        ASSERT_NE(dialog, kNoWindow);
        enterName(dialog, path("b.JPG"));
        expectWindowGone(dialog, "the save dialog");
        // A JPEG starts with the bytes FF D8 and ends with FF D9; one caught half written lacks
        // the end marker and is read again.
        EXPECT_TRUE(waitUntil([&] {
            const std::string jpeg = e2e::readFile(folder.path() / "b.JPG");
            return jpeg.size() > 4 && jpeg.starts_with("\xff\xd8") && jpeg.ends_with("\xff\xd9");
        })) << "no whole JPEG file; the folder holds:"
            << e2e::listFiles(folder.path());
    }
    {
        SCOPED_TRACE("a name without an extension");
        const WindowId dialog = openSaveDialog();
        ASSERT_NE(dialog, kNoWindow);
        enterName(dialog, path("noext"));
        expectWindowGone(dialog, "the save dialog");
        // The program adds .bmp to a bare name; nothing may be left under the name as typed.
        expectFile("noext.bmp", bmpSize());
        EXPECT_FALSE(fs::exists(folder.path() / "noext"));
    }
    {
        SCOPED_TRACE("cancelled");
        const std::string before = e2e::listFiles(folder.path());
        const WindowId dialog = openSaveDialog();
        ASSERT_NE(dialog, kNoWindow);
        // Only typed, without Return, so that Escape is what ends the dialog.
        ASSERT_NO_FATAL_FAILURE(typeName(dialog, path("cancelled.bmp")));
        x11().tapKey("Escape");
        expectWindowGone(dialog, "the save dialog");
        ASSERT_NO_FATAL_FAILURE(settle());
        EXPECT_EQ(e2e::listFiles(folder.path()), before);
    }
    // Makes the page differ from the noext.bmp on disk; without this stroke a replaced file could
    // not be told from the old one.
    const QPoint second = page + QPoint(60, 120);
    stroke(second, second + QPoint(200, 0), 3);
    expectStroke(second + QPoint(10, 0), kGreen, 3, 150);
    {
        SCOPED_TRACE("the last name again: replace? No, then Yes");
        const std::string earlier = e2e::readFile(folder.path() / "noext.bmp");
        const WindowId dialog = openSaveDialog();
        ASSERT_NE(dialog, kNoWindow);
        // Nothing typed: the dialog opens with the last name given.
        WindowId question = boxAfter([&] { x11().tapKey("Return"); });
        ASSERT_NE(question, kNoWindow);
        ASSERT_NO_FATAL_FAILURE(answer(question, dialog, "n", "the question, after No"));
        ASSERT_NO_FATAL_FAILURE(settle());
        EXPECT_TRUE(x11().isViewable(dialog)) << "the save dialog closed after No";
        // Whole contents are compared, since a replacement would have the same size. EXPECT_EQ
        // would print both pictures on a failure.
        EXPECT_TRUE(e2e::readFile(folder.path() / "noext.bmp") == earlier) << "replaced after No";

        // The name is still in the field after No, so Return alone asks again.
        question = boxAfter([&] { x11().tapKey("Return"); });
        ASSERT_NE(question, kNoWindow);
        // Not answer(): Yes closes the dialog too, and the keyboard would never come back to it.
        x11().typeText("y");
        expectWindowGone(question, "the question, after Yes");
        expectWindowGone(dialog, "the save dialog, after Yes");
        // The old file already has the right size, so the new stroke's pixel is what shows the
        // replacement; the size is checked after it.
        EXPECT_TRUE(waitUntil([&] {
            const QImage saved = image("noext.bmp");
            return !saved.isNull() && saved.pixel(onPage(second + QPoint(50, 0))) == kGreen;
        })) << "noext.bmp was not replaced with the page as it is now";
        expectFile("noext.bmp", bmpSize());
    }
    {
        SCOPED_TRACE("a folder that does not exist");
        const std::string before = e2e::listFiles(folder.path());
        const WindowId dialog = openSaveDialog();
        ASSERT_NE(dialog, kNoWindow);
        // Here the dialog itself refuses the name and stays open, so it gets the keyboard back and
        // has to be left with Escape.
        const WindowId message = boxAfter([&] { enterName(dialog, path("missing/x.bmp")); });
        ASSERT_NE(message, kNoWindow);
        ASSERT_NO_FATAL_FAILURE(answer(message, dialog, "Return", "the message"));
        ASSERT_NO_FATAL_FAILURE(settle());
        EXPECT_TRUE(x11().isViewable(dialog)) << "the save dialog closed";
        x11().tapKey("Escape");
        expectWindowGone(dialog, "the save dialog");
        EXPECT_EQ(e2e::listFiles(folder.path()), before);
    }
    {
        SCOPED_TRACE("a file that cannot be written");
        const WindowId dialog = openSaveDialog();
        ASSERT_NE(dialog, kNoWindow);
        // The folder exists, so the dialog accepts the name and closes; the failure comes only
        // when the program writes, since sysfs takes no new files, even from root. With the dialog
        // gone, the message is closed directly and not through answer().
        const WindowId message = boxAfter([&] { enterName(dialog, "/sys/quillora-e2e.bmp"); });
        expectWindowGone(dialog, "the save dialog");
        ASSERT_NE(message, kNoWindow);
        EXPECT_EQ(x11().title(message), "Quillora");
        x11().tapKey("Return");
        expectWindowGone(message, "the message");
        ASSERT_TRUE(answers()) << "the program did not go on";
        // A further stroke shows that drawing still works after the failed save, with the left
        // colour unchanged.
        const QPoint third = page + QPoint(60, 180);
        stroke(third, third + QPoint(200, 0), 1);
        expectStroke(third + QPoint(10, 0), kPicked, 3, 150);
    }

    // Both dialogs have been used: whatever they keep, they keep it out of the home folder.
    clickControl(toolbar::kExit);
    const std::optional<int> exitCode = program().waitForExit();
    ASSERT_TRUE(exitCode.has_value()) << "still running after Exit";
    EXPECT_EQ(*exitCode, 0) << programOutput();
    // Looked at after the exit, so that anything written on the way out counts too.
    EXPECT_EQ(e2e::listFiles(program().home()), "") << "written to the empty home";
}

// Typing a path under /proc makes the dialog list /proc for completion; files there that block
// when read (/proc/kmsg) must not hang the program.
TEST_P(SaveJourneyTest, APathUnderProcIsRefusedWithAMessage)
{
    ASSERT_NO_FATAL_FAILURE(startProgram());
    ASSERT_NO_FATAL_FAILURE(openWhiteboard());
    const WindowId dialog = openSaveDialog();
    ASSERT_NE(dialog, kNoWindow);
    // procfs takes no new files either, even from root, so this save has to end in a message
    // whoever runs the test.
    const WindowId message = boxAfter([&] { enterName(dialog, "/proc/quillora-e2e.bmp"); });
    ASSERT_NE(message, kNoWindow);
    EXPECT_EQ(x11().title(message), "Quillora");
    x11().tapKey("Return");
    expectWindowGone(message, "the message");
    EXPECT_TRUE(answers()) << "the program did not go on";
}

// Both tests run once for each session, so sizes and positions are asked of the screen and the
// whiteboard and not written down as numbers.
INSTANTIATE_TEST_SUITE_P(Screens, SaveJourneyTest, ::testing::ValuesIn(e2e::allSessions()),
                         e2e::sessionName);

} // namespace
