#pragma once

#include <QFileDialog>
#include <QString>

#include <optional>

// The save dialog of the run: bitmap and JPEG file types, ".bmp" appended to a name without
// an extension, a prompt before replacing a file, and the last confirmed name and file type
// offered again the next time. Names in folders that do not exist are refused.
class SaveDialog : public QFileDialog {
    Q_OBJECT
public:
    explicit SaveDialog(QWidget* parent);

    // Runs the dialog modally; returns the confirmed full path, or nothing on cancel.
    std::optional<QString> run();

    QString fileName() const { return m_fileName; }
    // 1-based: 1 "*.bmp", 2 "*.jpg", 3 "*.*".
    int filterIndex() const { return m_filterIndex; }

public slots:
    void accept() override;

private:
    QString m_fileName;
    int m_filterIndex = 1;
};
