#pragma once

#include <QRect>
#include <QSize>

// Where the program's windows put what the end-to-end tests and the demo click on, at scale 1.
// The toolbar's controls come from its form, app/Toolbar.ui; toolbar_tests fails when the
// form and these part ways.
namespace e2e {

// In toolbar coordinates.
namespace toolbar {
inline constexpr QSize kSize(320, 40);
inline constexpr QRect kLogo(4, 4, 96, 32);
inline constexpr QRect kLeftColour(104, 8, 23, 23);
inline constexpr QRect kRightColour(129, 8, 23, 23);
inline constexpr QRect kWidthBox(154, 8, 35, 23);
// Inside the width box, whose frame is one pixel: its text field, and right of it, the arrows.
inline constexpr QRect kWidthText(155, 9, 22, 21);
inline constexpr QRect kWidthUp(177, 9, 11, 10);
inline constexpr QRect kWidthDown(177, 19, 11, 11);
inline constexpr QRect kWhiteboard(191, 8, 23, 23);
inline constexpr QRect kOverlay(216, 8, 23, 23);
inline constexpr QRect kErase(241, 8, 23, 23);
inline constexpr QRect kSave(266, 8, 23, 23);
inline constexpr QRect kExit(291, 8, 23, 23);
} // namespace toolbar

// The whiteboard's size as it opens, its frame included (WhiteboardWindow::kOuterWidth,
// kOuterHeight).
inline constexpr QSize kWhiteboardOuterSize(550, 400);

} // namespace e2e
