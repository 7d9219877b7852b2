#include "screens/reports/pdf_preview_sheet.h"

#include "navigation/navigator.h"
#include "texts/app_texts.h"

#include <QTemporaryFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPdfDocument>
#include <QPdfView>
#include <QPushButton>
#include <QVBoxLayout>

PdfPreviewSheet::PdfPreviewSheet(QByteArray bytes, QString fileName, QString lang, QWidget* parent)
    : QWidget(parent), bytes_(std::move(bytes))
{
    setObjectName(QStringLiteral("pdfPreviewSheet"));
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(fileName, this);
    title->setStyleSheet(QStringLiteral("font-weight: 700; font-size: 16px;"));
    layout->addWidget(title);

    // Qt PDF reads a device on its own thread; a private file loaded by name
    // keeps the bytes alive and the load finished before the view paints.
    file_ = new QTemporaryFile(this);
    if (file_->open()) {
        file_->write(bytes_);
        file_->flush();
    }
    document_ = new QPdfDocument(this);
    document_->load(file_->fileName());
    view_ = new QPdfView(this);
    view_->setDocument(document_);
    view_->setPageMode(QPdfView::PageMode::MultiPage);
    view_->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    view_->setMinimumHeight(360);
    layout->addWidget(view_, 1);

    auto* actions = new QHBoxLayout;
    cancel_ = new QPushButton(AppTexts::cancelar(lang), this);
    cancel_->setFlat(true);
    send_ = new QPushButton(AppTexts::enviarEmail(lang), this);
    download_ = new QPushButton(AppTexts::descargaPDF(lang), this);
    actions->addWidget(cancel_);
    actions->addStretch(1);
    actions->addWidget(send_);
    actions->addWidget(download_);
    layout->addLayout(actions);

    connect(cancel_, &QPushButton::clicked, this, [this] { closeRoute(this); });
    connect(send_, &QPushButton::clicked, this, [this] { closeRoute(this, int(sendAdmin)); });
    connect(download_, &QPushButton::clicked, this, [this] { closeRoute(this, int(download)); });
}

PdfPreviewSheet::~PdfPreviewSheet()
{
    // The view must let go of the document before either goes away.
    view_->setDocument(nullptr);
    document_->close();
}
