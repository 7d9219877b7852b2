#pragma once

#include "appearance/app_skin_palette.h"

#include <QFont>
#include <QString>

#include <functional>

class QLabel;
class QVBoxLayout;
class QWidget;

// The parts of the workspace's body that a rebuild lays out afresh: the
// account's figures with the two actions above the companies, and the page
// without companies. Each adds its widgets to the body's column.
namespace WelcomeSections {

// What the figures and actions show, and the body they are laid out for.
struct Header {
    QString lang;
    AppSkinPalette palette;
    int width = 0;
    bool wide = false;
    // Wide with companies: the hero panel rather than the narrow header.
    bool hero = false;
    bool compacto = false;
    bool mono = false;
    QString muted;
    int empresas = 0;
    QString acceso;
    int trabajadores = 0;
    bool modoTrabajador = false;
    bool nuevaEmpresa = false;
};

// Plain, wrapped text at `px` pixels.
QLabel* label(const QString& text, int px, QFont::Weight weight, QWidget* parent);

// Wide, the hero panel with the title, the figures and the actions; narrow,
// the figures in equal thirds and the actions in one row.
void addHeader(QVBoxLayout* col, QWidget* column, const Header& header, QObject* receiver,
               const std::function<void()>& abrirModoTrabajador, const std::function<void()>& abrirNuevaEmpresa);

// The building tile, the words for an account without companies and, for
// one that may create them, the first company's button.
void addEmptyState(QVBoxLayout* col, QWidget* column, const Header& header, bool puedeCrear, QObject* receiver,
                   const std::function<void()>& abrirNuevaEmpresa);

}  // namespace WelcomeSections
