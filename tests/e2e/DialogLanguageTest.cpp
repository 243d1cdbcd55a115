// The program's dialogs in the language of the locale it is started in, as the window
// manager shows their titles.

#include "E2eTest.h"

#include <string>

namespace {

using e2e::kNoWindow;
using e2e::SessionOptions;
using e2e::WindowId;
using e2e::WindowManager;
namespace toolbar = e2e::toolbar;

struct LanguageCase {
    const char* name;
    const char* lang;
    const char* saveTitle;
    const char* colourTitle;
};

class DialogLanguageTest : public e2e::JourneyTest {
protected:
    // The dialog the control opens has `title`; Escape closes it.
    void expectDialogTitle(const QRect& control, const std::string& title)
    {
        const WindowId dialog = openDialog(control);
        ASSERT_NE(dialog, kNoWindow) << "no dialog appeared for " << title;
        EXPECT_EQ(x11().title(dialog), title);
        x11().tapKey("Escape");
        expectWindowGone(dialog, "the dialog");
    }
};

TEST_P(DialogLanguageTest, TheSaveAndColourDialogsSpeakTheLanguageOfLang)
{
    for (const LanguageCase& c :
         {LanguageCase{"C", "C", "Save As — Quillora", "Select Color — Quillora"},
          LanguageCase{"Chinese", "zh_CN.UTF-8", "另存为 — Quillora", "选择颜色 — Quillora"}}) {
        SCOPED_TRACE(c.name);
        toolbar = launch({}, {{"LANG", c.lang}}).waitForToolbar();
        ASSERT_NE(toolbar, kNoWindow) << "no toolbar appeared\n" << programOutput();
        ASSERT_NO_FATAL_FAILURE(settle());
        expectDialogTitle(toolbar::kLeftColour, c.colourTitle);
        // Save saves the open drawing.
        openWhiteboard();
        expectDialogTitle(toolbar::kSave, c.saveTitle);
        program().stop();
    }
}

INSTANTIATE_TEST_SUITE_P(Openbox, DialogLanguageTest,
                         ::testing::Values(SessionOptions{1280, 800, WindowManager::Openbox}),
                         e2e::sessionName);

} // namespace
