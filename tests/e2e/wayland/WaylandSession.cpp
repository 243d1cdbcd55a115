#include "WaylandSession.h"

#include "Wait.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <fstream>
#include <stdexcept>

#ifndef QUILLORA_TEST_BUS_CONFIG
#error "QUILLORA_TEST_BUS_CONFIG must name the test bus configuration"
#endif

namespace e2e {

namespace {

using namespace std::chrono_literals;

void writeText(const std::filesystem::path& file, const std::string& text)
{
    std::ofstream(file) << text;
    std::filesystem::permissions(file, std::filesystem::perms(0644));
}

} // namespace

WaylandSession::WaylandSession(const WaylandOptions& options)
    : UserSession("/tmp/quillora-e2e-wayland"), m_options(options)
{
    const std::filesystem::path swayConfig = m_dir.path() / "sway.conf";
    writeText(swayConfig, "xwayland enable\n"
                          "output HEADLESS-1 resolution " +
                              std::to_string(options.width) + "x" + std::to_string(options.height) +
                              "\n"
                              // Xwayland's display is chosen at the start, before any X client.
                              "exec echo \"$DISPLAY\" > \"$XDG_RUNTIME_DIR/display\"\n");
    // The bus configuration must be readable by the session's user.
    const std::filesystem::path busConfig = copyIn(QUILLORA_TEST_BUS_CONFIG);

    const std::filesystem::path bus = m_runtime / "bus";
    m_environment.insert(m_environment.end(),
                         {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + bus.string()},
                          {"XDG_CURRENT_DESKTOP", "sway"},
                          {"XDG_SESSION_TYPE", "wayland"}});

    m_processes.push_back(
        start({"dbus-daemon", options.portal ? "--session" : "--config-file=" + busConfig.string(),
               "--nofork", "--nopidfile", "--address=unix:path=" + bus.string()},
              "dbus"));
    waitForFile(bus, "the session bus");
    // xdg-desktop-portal-wlr gives up at its start without PipeWire, even for screenshots.
    if (options.portal)
        m_processes.push_back(start({"pipewire"}, "pipewire"));
    m_processes.push_back(start({"sway", "-c", swayConfig.string()}, "sway",
                                {{"WLR_BACKENDS", "headless"},
                                 {"WLR_LIBINPUT_NO_DEVICES", "1"},
                                 {"WLR_RENDERER", "pixman"}}));
    waitForFile(m_runtime / "display", "sway's Xwayland display");
    std::string display;
    waitUntil([&] {
        display = readFile(m_runtime / "display");
        return display.find('\n') != std::string::npos;
    });
    display.erase(display.find_first_of("\n"));
    addDisplay(display);
    std::string wayland;
    std::string ipc;
    waitUntil([&] {
        for (const auto& entry : std::filesystem::directory_iterator(m_runtime)) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with("wayland-") && !name.ends_with(".lock"))
                wayland = name;
            else if (name.starts_with("sway-ipc."))
                ipc = entry.path().string();
        }
        return !wayland.empty() && !ipc.empty();
    });
    if (display.empty() || wayland.empty() || ipc.empty())
        throw std::runtime_error("sway did not start:\n" + logs());
    m_environment.emplace_back("DISPLAY", display);
    m_environment.emplace_back("WAYLAND_DISPLAY", wayland);
    m_environment.emplace_back("SWAYSOCK", ipc);

    // Services the bus starts take the session's variables from it; the portal picks its
    // backends by XDG_CURRENT_DESKTOP.
    if (options.portal) {
        // The GTK backend would otherwise start the accessibility bus and its registry too.
        run({"dbus-update-activation-environment", "WAYLAND_DISPLAY", "DISPLAY",
             "XDG_CURRENT_DESKTOP", "XDG_SESSION_TYPE", "NO_AT_BRIDGE=1"},
            "environment");
        // On a desktop the portal runs already; started by the first request, it and its
        // backends take under a second on a quiet machine, and took over ten once while the
        // sanitizer tests ran beside it.
        run({"dbus-send", "--session", "--print-reply", "--reply-timeout=60000",
             "--dest=org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
             "org.freedesktop.DBus.Peer.Ping"},
            "portal", 65s);
    }
    // Being the first X client, this also starts Xwayland. sway manages X11 windows as a
    // compositor, not through EWMH lists: no manager to wait for.
    connectToXwayland(display, options.width, options.height, WindowManager::NoManager);
}

void WaylandSession::activate(WindowId w)
{
    // A window that Xwayland has mapped joins sway's tree a moment later: until then sway
    // finds no node to focus.
    const bool focused = waitUntil([&] {
        const auto swaymsg = start({"swaymsg", "[id=" + std::to_string(w) + "] focus"}, "swaymsg");
        return swaymsg->waitForExit(kDefaultTimeout) == 0;
    });
    if (!focused)
        throw std::runtime_error("sway did not focus window " + std::to_string(w) + ":\n" +
                                 readFile(m_dir.path() / "swaymsg.out") + errorOutput("swaymsg"));
    m_x11->sync();
}

void WaylandSession::showNativeWindow(unsigned long rgb, bool fullscreen)
{
    char colour[8];
    std::snprintf(colour, sizeof colour, "%06lx", rgb & 0xffffff);
    std::vector<std::string> argv{"foot", "-o", std::string("colors.background=") + colour};
    if (fullscreen)
        argv.emplace_back("--fullscreen");
    argv.insert(argv.end(), {"sleep", "1000000"});
    m_processes.push_back(start(argv, "foot"));
    const QRgb wanted = 0xff000000u | static_cast<QRgb>(rgb);
    const bool shown = waitUntil([&] {
        const QImage screen = screenshot();
        return !screen.isNull() &&
               (screen.pixel(screen.width() / 2, screen.height() * 3 / 4) | 0xff000000u) == wanted;
    });
    if (!shown)
        throw std::runtime_error("the terminal did not show:\n" + logs());
}

namespace {

// The focused node of sway's tree, depth first.
std::string focusedIn(const QJsonObject& node)
{
    if (node.value("focused").toBool()) {
        if (node.contains("window") && !node.value("window").isNull())
            return "x11:" + std::to_string(node.value("window").toInteger());
        return node.value("app_id").toString().toStdString();
    }
    for (const char* children : {"nodes", "floating_nodes"})
        for (const QJsonValue child : node.value(children).toArray()) {
            const std::string found = focusedIn(child.toObject());
            if (!found.empty())
                return found;
        }
    return {};
}

} // namespace

std::string WaylandSession::focused()
{
    const auto swaymsg = start({"swaymsg", "-r", "-t", "get_tree"}, "swaymsg-tree");
    if (swaymsg->waitForExit(kDefaultTimeout) != 0)
        return {};
    const QJsonDocument tree = QJsonDocument::fromJson(
        QByteArray::fromStdString(readFile(m_dir.path() / "swaymsg-tree.out")));
    return focusedIn(tree.object());
}

QImage WaylandSession::screenshot()
{
    const std::filesystem::path file = m_shared / "screen.png";
    const auto grim = start({"grim", file.string()}, "grim");
    QImage image;
    if (grim->waitForExit(kDefaultTimeout) == 0)
        image.load(QString::fromStdString(file.string()));
    std::filesystem::remove(file);
    return image.convertToFormat(QImage::Format_RGB32);
}

std::string WaylandSession::logs() const
{
    return tails({"sway", "dbus", "pipewire", "environment", "portal", "xhost", "foot", "grim"});
}

} // namespace e2e
