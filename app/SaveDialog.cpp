#include "SaveDialog.h"

#include <QFileInfo>
#include <QMessageBox>

namespace {
const QStringList filters{QStringLiteral("*.bmp"), QStringLiteral("*.jpg"), QStringLiteral("*.*")};
}

SaveFileDialog::SaveFileDialog(QWidget* parent) : QFileDialog(parent)
{
    setOption(QFileDialog::DontUseNativeDialog);
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    setNameFilters(filters);
    setDefaultSuffix(QStringLiteral("bmp"));
    setSizeGripEnabled(true);
    // Above the full-screen overlay, which stays on top.
    setWindowFlag(Qt::WindowStaysOnTopHint);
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
    if (!m_fileName.isEmpty()) {
        const QFileInfo last(m_fileName);
        d.setDirectory(last.absolutePath());
        d.selectFile(last.fileName());
    }
    d.selectNameFilter(filters.value(m_filterIndex - 1, filters.first()));
    if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty())
        return std::nullopt;
    m_fileName = d.selectedFiles().constFirst();
    m_filterIndex = static_cast<int>(filters.indexOf(d.selectedNameFilter())) + 1;
    if (m_filterIndex < 1)
        m_filterIndex = 1;
    return m_fileName;
}
