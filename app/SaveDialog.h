#pragma once

#include <QAbstractFileIconProvider>
#include <QFileDialog>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

class QComboBox;
class QLineEdit;

// The save dialog's window: refuses names in folders that do not exist, as the dialog of the
// run should, keeps a typed name as typed whatever file type is picked, stays above the
// full-screen overlay, and comes up centred on the screen.
class SaveFileDialog : public QFileDialog {
    Q_OBJECT
public:
    explicit SaveFileDialog(QWidget* parent);
    ~SaveFileDialog() override;

public slots:
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::unique_ptr<QAbstractFileIconProvider> m_iconProvider;
    QLineEdit* m_nameEdit = nullptr;
    QComboBox* m_fileTypes = nullptr;
    // The file name field's text when the user began to pick a file type.
    std::optional<QString> m_nameBeforePick;
};

// The save dialog of the run: bitmap and JPEG file types, ".bmp" appended to a name without
// an extension, a prompt before replacing a file, and the last confirmed name and file type
// offered again the next time. Its window is made on first use, since building a file dialog
// costs start-up time.
class SaveDialog {
public:
    explicit SaveDialog(QWidget* parent) : m_parent(parent) {}
    ~SaveDialog();
    SaveDialog(const SaveDialog&) = delete;
    SaveDialog& operator=(const SaveDialog&) = delete;

    // Runs the dialog modally; returns the confirmed full path, or nothing on cancel.
    std::optional<QString> run();

    QString fileName() const { return m_fileName; }
    // 1-based: 1 "*.bmp", 2 "*.jpg", 3 "*.*".
    int filterIndex() const { return m_filterIndex; }
    // The window while it exists (from the first run on).
    SaveFileDialog* dialog() const { return m_dialog; }

private:
    QWidget* m_parent;
    QPointer<SaveFileDialog> m_dialog;
    QString m_fileName;
    int m_filterIndex = 1;
};
