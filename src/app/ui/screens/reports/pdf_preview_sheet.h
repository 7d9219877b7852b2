#pragma once

#include <QByteArray>
#include <QWidget>

class QTemporaryFile;
class QPdfDocument;
class QPdfView;
class QPushButton;

// The generated PDF shown before it leaves the screen: the pages themselves,
// then download, send to the administrator or cancel. The sheet closes with
// its action as an int (Action); nothing when dismissed.
class PdfPreviewSheet : public QWidget {
    Q_OBJECT
public:
    enum Action { download = 1, sendAdmin = 2 };

    PdfPreviewSheet(QByteArray bytes, QString fileName, QString lang, QWidget* parent = nullptr);
    ~PdfPreviewSheet() override;

    QPdfDocument* document() const { return document_; }
    QPushButton* downloadButton() const { return download_; }
    QPushButton* sendButton() const { return send_; }
    QPushButton* cancelButton() const { return cancel_; }

private:
    QByteArray bytes_;
    QTemporaryFile* file_ = nullptr;
    QPdfDocument* document_ = nullptr;
    QPdfView* view_ = nullptr;
    QPushButton* download_ = nullptr;
    QPushButton* send_ = nullptr;
    QPushButton* cancel_ = nullptr;
};
