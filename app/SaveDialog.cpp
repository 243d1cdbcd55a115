#include "SaveDialog.h"

#include "DialogPlacement.h"

#include <QComboBox>
#include <QEvent>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>

namespace {

const QStringList filters{QStringLiteral("*.bmp"), QStringLiteral("*.jpg"), QStringLiteral("*.*")};

// Names a file's kind and icon from its name alone. Qt's own provider reads a file's first
// bytes to guess its type, and reading some files blocks for good (/proc/kmsg, a FIFO): the
// dialog, listing such a folder for completion, would hang the program.
class NameOnlyIconProvider : public QFileIconProvider {
public:
    QIcon icon(const QFileInfo& info) const override
    {
        return QFileIconProvider::icon(info.isDir() ? QAbstractFileIconProvider::Folder
                                                    : QAbstractFileIconProvider::File);
    }
    using QFileIconProvider::icon;
    QString type(const QFileInfo& info) const override
    {
        if (info.isDir())
            return QStringLiteral("Folder");
        const QString suffix = info.suffix();
        return suffix.isEmpty() ? QStringLiteral("File")
                                : suffix.toUpper() + QStringLiteral(" File");
    }
};

} // namespace

SaveFileDialog::SaveFileDialog(QWidget* parent) : QFileDialog(parent)
{
    setOption(QFileDialog::DontUseNativeDialog);
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    setNameFilters(filters);
    setDefaultSuffix(QStringLiteral("bmp"));
    setSizeGripEnabled(true);
    m_iconProvider = std::make_unique<NameOnlyIconProvider>();
    setIconProvider(m_iconProvider.get());
    // Above the full-screen overlay, which stays on top.
    setWindowFlag(Qt::WindowStaysOnTopHint);

    // Qt's dialog gives the name in the file name field the extension of each file type the
    // user picks; the name must stay as typed, since it alone decides the format. Every pick
    // through the type box, by keyboard, wheel or its list, starts with an event the box
    // receives, and Qt renames before the box's activated() reaches us.
    m_nameEdit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    m_fileTypes = findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    if (m_nameEdit && m_fileTypes) {
        m_fileTypes->installEventFilter(this);
        connect(m_fileTypes, &QComboBox::activated, this, [this] {
            if (m_nameBeforePick && m_nameEdit->text() != *m_nameBeforePick)
                m_nameEdit->setText(*m_nameBeforePick);
            m_nameBeforePick.reset();
        });
    }
}

bool SaveFileDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_fileTypes) {
        const auto type = event->type();
        if (type == QEvent::KeyPress || type == QEvent::Wheel || type == QEvent::MouseButtonPress)
            m_nameBeforePick = m_nameEdit->text();
    }
    return QFileDialog::eventFilter(watched, event);
}

SaveFileDialog::~SaveFileDialog() = default;

void SaveFileDialog::showEvent(QShowEvent* event)
{
    QFileDialog::showEvent(event);
    // Centred on the screen rather than on the toolbar, at its top edge.
    DialogPlacement::place(this, DialogPlacement::mainScreen(), 0.5);
}

void SaveFileDialog::accept()
{
    const QStringList files = selectedFiles();
    if (!files.isEmpty()) {
        const QFileInfo target(files.constFirst());
        if (!QFileInfo(target.absolutePath()).isDir()) {
            QMessageBox::warning(this, windowTitle(),
                                 tr("%1\nThe folder does not exist. Check the path and try again.")
                                     .arg(target.absoluteFilePath()));
            return;
        }
    }
    QFileDialog::accept();
}

SaveDialog::~SaveDialog()
{
    delete m_dialog;
}

std::optional<QString> SaveDialog::run()
{
    if (!m_dialog)
        m_dialog = new SaveFileDialog(m_parent);
    SaveFileDialog& d = *m_dialog;
    // The file type first: choosing it renames whatever name is offered.
    d.selectNameFilter(filters.value(m_filterIndex - 1, filters.first()));
    if (!m_fileName.isEmpty()) {
        const QFileInfo last(m_fileName);
        d.setDirectory(last.absolutePath());
        d.selectFile(last.fileName());
    }
    if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty())
        return std::nullopt;
    m_fileName = d.selectedFiles().constFirst();
    m_filterIndex = static_cast<int>(filters.indexOf(d.selectedNameFilter())) + 1;
    if (m_filterIndex < 1)
        m_filterIndex = 1;
    return m_fileName;
}
