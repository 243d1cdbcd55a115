/*
 * Drives the width box through real Qt key, mouse and focus events in an active window and checks
 * the text it shows, the value it reports and how often it beeps. A shared fixture builds the
 * window, gives the box the focus and finds its inner line edit and arrow buttons, to which the
 * events are sent. Parameterised tables then cover typing, stepping and leaving the box, while
 * single tests cover the clipboard, held arrows and focus changes. Together they pin one rule:
 * typed text stands as it is until a step or a loss of focus within the window bounds it to 1 to
 * 15.
 */
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLocale>
#include <QTest>
#include <QToolButton>

#include "CaseName.h"
#include "WidthSpinBox.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <utility>
#include <vector>

namespace {

class CountingSpinBox : public WidthSpinBox {
public:
    using WidthSpinBox::WidthSpinBox;
    int beeps = 0;

protected:
    // Replaces the base beep without calling it, so a refused key is counted and nothing else
    // happens.
    void beep() override { ++beeps; }
};

// A key press: either text typed character by character, or one named key.
struct Stroke {
    QString text;
    Qt::Key key = Qt::Key_unknown;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
};

// Leaves key at its default, which press ignores as long as the text is not empty.
Stroke typed(const QString& text)
{
    return {text};
}

Stroke key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    return {QString(), key, modifiers};
}

// The box in an active window beside a second field that can take the focus away.
class WidthSpinBoxTest : public testing::Test {
protected:
    // A failed assertion here keeps the test body from running, so no test sends keys to a box
    // without the focus. The window has to be active first, since focusWidget reports the line
    // edit only then.
    void SetUp() override
    {
        auto* layout = new QHBoxLayout(&m_window);
        layout->addWidget(m_box);
        layout->addWidget(m_elsewhere);
        m_window.show();
        QApplication::setActiveWindow(&m_window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&m_window));
        m_box->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), edit());
    }

    QLineEdit* edit() const { return m_box->findChild<QLineEdit*>(); }
    // Looks the button up by its object name, "up" or "down", and gives null when there is no such
    // child.
    QToolButton* arrow(const char* name) const
    {
        return m_box->findChild<QToolButton*>(QString::fromLatin1(name));
    }

    void press(const std::vector<Stroke>& strokes)
    {
        for (const Stroke& stroke : strokes) {
            // Empty text is what marks a named key, so typed() needs at least one character.
            if (stroke.text.isEmpty()) {
                QTest::keyClick(edit(), stroke.key, stroke.modifiers);
                continue;
            }
            for (QChar c : stroke.text) {
                const char ascii = c.toLatin1();
                const Qt::Key code =
                    c.unicode() < 0x80 ? QTest::asciiToKey(ascii) : Qt::Key_unknown;
                // The key code and the text are sent separately so that characters outside ASCII
                // can be typed too: U+0663 goes out as Key_unknown, yet its text still reaches the
                // box.
                QTest::sendKeyEvent(QTest::Click, edit(), code, QString(c), stroke.modifiers);
            }
        }
    }

    // Adding the box and the second field to the layout makes them children of this window, which
    // deletes them when the fixture ends.
    QWidget m_window;
    CountingSpinBox* m_box = new CountingSpinBox;
    QLineEdit* m_elsewhere = new QLineEdit;
};

TEST_F(WidthSpinBoxTest, StartsAtThreeAndReadingLeavesTextAlone)
{
    EXPECT_EQ(m_box->text(), "3");
    EXPECT_EQ(m_box->value(), 3);
    EXPECT_EQ(m_box->sizeHint(), QSize(35, 23));

    // Text set from code is not bounded: 99 lies above the limit of 15, yet both text and value
    // keep it.
    m_box->setText("99");
    EXPECT_EQ(m_box->value(), 99);
    EXPECT_EQ(m_box->text(), "99");
}

struct TypingCase {
    const char* name;
    QLocale locale;
    std::vector<Stroke> strokes;
    QString text;
    // One beep for each refused key: "a1B" keeps the 1 and beeps twice.
    int beeps;
};

void PrintTo(const TypingCase& c, std::ostream* os)
{
    *os << c.name;
}

// The fixture is already a testing::Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class WidthSpinBoxTyping : public WidthSpinBoxTest,
                           public testing::WithParamInterface<TypingCase> {};

TEST_P(WidthSpinBoxTyping, KeepsAcceptedKeysAndBeepsAtTheRest)
{
    const TypingCase& c = GetParam();
    // A default-constructed QLocale holds the current default, which is put back before the checks
    // so that later tests do not inherit the row's locale. The box was built before the switch, so
    // the German rows need it to follow a change made after construction.
    const QLocale previous;
    QLocale::setDefault(c.locale);
    // Clears the initial "3", which would otherwise mix with the typed keys.
    m_box->setText("");
    press(c.strokes);
    QLocale::setDefault(previous);

    EXPECT_EQ(m_box->text(), c.text);
    EXPECT_EQ(m_box->beeps, c.beeps);
}

const QLocale english(QLocale::English, QLocale::UnitedStates);
const QLocale german(QLocale::German, QLocale::Germany);

// Refused keys drop out and the rest close up: "0x1F" loses x and F, leaving "01" and two beeps.
// In CaretAndDelete two steps left put the caret behind the 1, so Delete removes the 2. In
// ShortcutIsNoTyping Ctrl+A selects "12" and the 7 replaces it.
INSTANTIATE_TEST_SUITE_P(
    Keys, WidthSpinBoxTyping,
    testing::Values(
        TypingCase{"AllDigits", english, {typed("0123456789")}, "0123456789", 0},
        TypingCase{"ZeroUnbounded", english, {typed("0")}, "0", 0},
        TypingCase{"AboveRangeUnbounded", english, {typed("99")}, "99", 0},
        TypingCase{"Negative", english, {typed("-5")}, "-5", 0},
        TypingCase{"SignsAnywhere", english, {typed("--+5+")}, "--+5+", 0},
        TypingCase{"EnglishPoint", english, {typed("1.5")}, "1.5", 0},
        TypingCase{"EnglishRefusesComma", english, {typed("1,5")}, "15", 1},
        TypingCase{"GermanComma", german, {typed("1,5")}, "1,5", 0},
        TypingCase{"GermanRefusesPoint", german, {typed("1.5")}, "15", 1},
        TypingCase{"Letters", english, {typed("a1B")}, "1", 2},
        TypingCase{"Spaces", english, {typed(" 3 ")}, "3", 2},
        TypingCase{"Hexadecimal", english, {typed("0x1F")}, "01", 2},
        TypingCase{"OtherScriptDigit", english, {typed(QString::fromUtf8("\u0663"))}, "", 1},
        TypingCase{"Backspace", english, {typed("123"), key(Qt::Key_Backspace)}, "12", 0},
        TypingCase{"CaretAndDelete",
                   english,
                   {typed("123"), key(Qt::Key_Left), key(Qt::Key_Left), key(Qt::Key_Delete)},
                   "13",
                   0},
        TypingCase{"InsertAtHome", english, {typed("15"), key(Qt::Key_Home), typed("-")}, "-15", 0},
        TypingCase{"EnterAndReturnRefused",
                   english,
                   {typed("4"), key(Qt::Key_Return), key(Qt::Key_Enter)},
                   "4",
                   2},
        TypingCase{"ShortcutIsNoTyping",
                   english,
                   {typed("12"), key(Qt::Key_A, Qt::ControlModifier), typed("7")},
                   "7",
                   0}),
    caseName);

// Typing would refuse the letters and the space in "a.b 9", but pasting brings them in without a
// beep. The result is no number, so the value falls back to 1.
TEST_F(WidthSpinBoxTest, ClipboardShortcutsPassUnfiltered)
{
    QApplication::clipboard()->setText("a.b 9");
    m_box->setText("");
    QTest::keyClick(edit(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(m_box->text(), "a.b 9");
    EXPECT_EQ(m_box->value(), 1);

    QTest::keyClick(edit(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit(), Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(m_box->text(), "");
    EXPECT_EQ(QApplication::clipboard()->text(), "a.b 9");
    EXPECT_EQ(m_box->beeps, 0);
}

struct StepCase {
    const char* name;
    QString text;
    bool up;
    QString stepped;
};

void PrintTo(const StepCase& c, std::ostream* os)
{
    *os << c.name;
}

class WidthSpinBoxStepping : public WidthSpinBoxTest,
                             public testing::WithParamInterface<StepCase> {};

// Button and key must give the same result, so the text is set again before the second try;
// otherwise it would start from the stepped text. A step that is stopped at a limit stays silent.
TEST_P(WidthSpinBoxStepping, ArrowButtonAndKeyStepWithinRange)
{
    const StepCase& c = GetParam();

    m_box->setText(c.text);
    QTest::mouseClick(arrow(c.up ? "up" : "down"), Qt::LeftButton);
    EXPECT_EQ(m_box->text(), c.stepped) << "arrow button";

    m_box->setText(c.text);
    QTest::keyClick(edit(), c.up ? Qt::Key_Up : Qt::Key_Down);
    EXPECT_EQ(m_box->text(), c.stepped) << "arrow key";
    EXPECT_EQ(m_box->beeps, 0);
}

// The result is the number read, moved by one and bounded to 1 to 15: "40" down is 39 and becomes
// 15, "0" up is 1. Text without a whole number counts as 1, so "abc" and "1.5" go up to 2. The
// Int32 rows need a step that does not overflow, as 2147483647 plus one no longer fits 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Texts, WidthSpinBoxStepping,
    testing::Values(
        StepCase{"Up", "3", true, "4"}, StepCase{"Down", "3", false, "2"},
        StepCase{"DownStopsAtOne", "1", false, "1"}, StepCase{"UpStopsAtFifteen", "15", true, "15"},
        StepCase{"UpFromAbove", "40", true, "15"}, StepCase{"DownFromAbove", "40", false, "15"},
        StepCase{"UpFromZero", "0", true, "1"}, StepCase{"DownFromNegative", "-5", false, "1"},
        StepCase{"UpFromNoNumber", "abc", true, "2"},
        StepCase{"DownFromNoNumber", "abc", false, "1"}, StepCase{"UpFromEmpty", "", true, "2"},
        StepCase{"UpFromDecimal", "1.5", true, "2"}, StepCase{"DownFromSigned", "+7", false, "6"},
        StepCase{"UpFromInt32Max", "2147483647", true, "15"},
        StepCase{"DownFromInt32Min", "-2147483648", false, "1"}),
    caseName);

// A held arrow steps once the press has lasted 400 ms, then every 100 ms, one step each time.
// Qt's timers may fire late on a busy machine, but no more than 5 per cent early, and each
// repeat is timed from the one before: step i never comes before its slot in that schedule,
// 400 + 100 i ms into the press less 5 per cent and the time a step takes. A late step
// followed by one on time comes closer to it than 100 ms, which is no fault.
TEST_F(WidthSpinBoxTest, ArrowsRepeatWhileHeldAndNeverTakeFocus)
{
    struct Step {
        qint64 at; // ms into the press
        QString text;
    };
    for (const auto& [name, direction] : {std::pair{"up", 1}, std::pair{"down", -1}}) {
        SCOPED_TRACE(name);
        QToolButton* button = arrow(name);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
        // Starting from 8 leaves seven steps to either limit, so four repeats and the final click
        // end at 13 or 3 without being stopped.
        m_box->setText("8");
        std::vector<Step> steps;
        QElapsedTimer held;
        // After the box's own handler, which steps.
        const auto connection = QObject::connect(button, &QToolButton::clicked, [&] {
            steps.push_back({held.elapsed(), m_box->text()});
        });
        // Started first, so that what it measures is never shorter than the press.
        held.start();
        QTest::mousePress(button, Qt::LeftButton);
        // qWait runs the event loop that the repeat timer needs. The ten seconds end the wait for
        // an arrow that does not repeat, and the count below then fails.
        while (steps.size() < 4 && held.elapsed() < 10'000)
            QTest::qWait(5);
        // Cut before the release, whose click would otherwise be recorded as one more timed step.
        // The lambda also refers to locals that end with this pass.
        QObject::disconnect(connection);
        const int repeats = int(steps.size());
        QTest::mouseRelease(button, Qt::LeftButton);

        ASSERT_GE(repeats, 4) << "the held arrow stopped stepping";
        // Allows the first step to be two seconds later than its 400 ms.
        EXPECT_LT(steps[0].at, 2400);
        for (std::size_t i = 0; i < steps.size(); ++i) {
            EXPECT_EQ(steps[i].text, QString::number(8 + direction * int(i + 1))) << "step " << i;
            const qint64 slot = 400 + 100 * qint64(i);
            // Step 2 has its slot at 600 ms, so it may come at 560 ms at the earliest: 570 after
            // the 5 per cent, less 10.
            EXPECT_GE(steps[i].at, slot * 95 / 100 - 10) << "step " << i << " came before its slot";
            if (i > 0) {
                EXPECT_LT(steps[i].at - steps[i - 1].at, 2000) << "step " << i;
            }
        }
        // The release inside the arrow is a click too.
        EXPECT_EQ(m_box->text(), QString::number(8 + direction * (repeats + 1)));
    }
}

TEST_F(WidthSpinBoxTest, ArrowStepsOnReleaseInsideOnly)
{
    QToolButton* up = arrow("up");
    // Relative to the button, 20 pixels past its lower right corner.
    const QPoint outside(up->width() + 20, up->height() + 20);

    // Takes the focus off the box first, so that the check below shows the press brought it back.
    // The arrows refuse focus themselves.
    m_elsewhere->setFocus();
    QTest::mousePress(up, Qt::LeftButton);
    EXPECT_EQ(QApplication::focusWidget(), edit()) << "pressing an arrow focuses the box";
    EXPECT_EQ(m_box->text(), "3");
    QTest::mouseRelease(up, Qt::LeftButton);
    EXPECT_EQ(m_box->text(), "4");

    QTest::mousePress(up, Qt::LeftButton);
    // The button has to see the pointer leave while it is held down; letting go out there is then
    // no click, and the text stays "4" instead of going to "5".
    QTest::mouseMove(up, outside);
    QTest::mouseRelease(up, Qt::LeftButton, Qt::NoModifier, outside);
    EXPECT_EQ(m_box->text(), "4");
}

struct LeaveCase {
    const char* name;
    QString text;
    QString left;
};

void PrintTo(const LeaveCase& c, std::ostream* os)
{
    *os << c.name;
}

class WidthSpinBoxLeaving : public WidthSpinBoxTest,
                            public testing::WithParamInterface<LeaveCase> {};

TEST_P(WidthSpinBoxLeaving, BoundsNumbersOnlyWhenFocusLeaves)
{
    const LeaveCase& c = GetParam();
    m_box->setText("");
    QTest::keyClicks(edit(), c.text);
    // Shows that no key was refused and that nothing is bounded while typing: "99" is still there
    // before the focus moves.
    ASSERT_EQ(m_box->text(), c.text);

    m_elsewhere->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), m_elsewhere);
    EXPECT_EQ(m_box->text(), c.left);
}

TEST_F(WidthSpinBoxTest, AnotherWindowTakingTheFocusKeepsTheTypedText)
{
    // The press that starts a stroke on a drawing window takes the focus from the toolbar; the
    // stroke must use the width as typed.
    m_box->setText("");
    QTest::keyClicks(edit(), "99");
    // Made by hand to carry the reason Qt gives when another window becomes active, unlike
    // setFocus, which reports another reason and does bound the number. sendEvent delivers it at
    // once and does not take ownership, so it can live on the stack.
    QFocusEvent away(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(edit(), &away);
    EXPECT_EQ(m_box->text(), "99");
    EXPECT_EQ(m_box->value(), 99);
}

// Only text that reads as a number outside 1 to 15 is rewritten. "+7" and "007" are in range and
// keep their spelling. 99999999999 does not fit 32 bits, so it is no number and stays, while
// 2147483647 still fits and becomes 15.
INSTANTIATE_TEST_SUITE_P(
    Texts, WidthSpinBoxLeaving,
    testing::Values(LeaveCase{"Zero", "0", "1"}, LeaveCase{"AboveRange", "99", "15"},
                    LeaveCase{"JustAboveRange", "16", "15"}, LeaveCase{"Negative", "-5", "1"},
                    LeaveCase{"Int32Max", "2147483647", "15"},
                    LeaveCase{"Int32Min", "-2147483648", "1"},
                    LeaveCase{"InRangeUntouched", "7", "7"},
                    LeaveCase{"SignedInRangeUntouched", "+7", "+7"},
                    LeaveCase{"LeadingZeroUntouched", "007", "007"},
                    LeaveCase{"DecimalUntouched", "1.5", "1.5"},
                    LeaveCase{"SignsUntouched", "--", "--"}, LeaveCase{"EmptyUntouched", "", ""},
                    LeaveCase{"BeyondInt32Untouched", "99999999999", "99999999999"}),
    caseName);

} // namespace
