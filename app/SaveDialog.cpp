#include "SaveDialog.h"

#include <QFileInfo>
#include <QMessageBox>

namespace {
const QStringList filters{QStringLiteral("*.bmp"), QStringLiteral("*.jpg"), QStringLiteral("*.*")};
}

SaveDialog::SaveDialog(QWidget* parent) : QFileDialog(parent)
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

std::optional<QString> SaveDialog::run()
{
    if (!m_fileName.isEmpty()) {
        const QFileInfo last(m_fileName);
        setDirectory(last.absolutePath());
        selectFile(last.fileName());
    }
    selectNameFilter(filters.value(m_filterIndex - 1, filters.first()));
    if (exec() != QDialog::Accepted || selectedFiles().isEmpty())
        return std::nullopt;
    m_fileName = selectedFiles().constFirst();
    m_filterIndex = static_cast<int>(filters.indexOf(selectedNameFilter())) + 1;
    if (m_filterIndex < 1)
        m_filterIndex = 1;
    return m_fileName;
}

void SaveDialog::accept()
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
