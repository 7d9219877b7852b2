#include "screens/records/registros_lista.h"

#include "texts/app_texts.h"
#include "utils/worker_identity.h"
#include "widgets/app_icons.h"
#include "widgets/empty_state.h"
#include "widgets/plain_text_label.h"
#include "widgets/virtual_card_list.h"

#include <QFont>
#include <QLabel>
#include <QVBoxLayout>

#include <utility>

RegistrosLista::RegistrosLista(QWidget* parent) : QWidget(parent)
{
    // As its list, it grows and shrinks below what it shows (see
    // VirtualCardList).
    setAttribute(Qt::WA_StaticContents);
    auto* lc = new QVBoxLayout(this);
    lc->setContentsMargins(0, 0, 0, 0);
    dayTitle_ = new QLabel(this);
    dayTitle_->setTextFormat(Qt::PlainText);
    lc->addWidget(dayTitle_);
    // Cards only for the records in sight, reused as the page scrolls: a
    // busy day of thousands of records costs what a screenful does.
    VirtualCardList::Delegate delegate;
    delegate.create = [this] {
        auto* card = new RegistroCard();
        card->setBackdrop(fondo_);
        connect(card, &RegistroCard::accion, this, &RegistrosLista::accion);
        return card;
    };
    delegate.bind = [this](QWidget* card, int row) {
        static_cast<RegistroCard*>(card)->mostrar(mostradas_.at(row), contexto_);
    };
    delegate.heightKey = [this](int row) { return RegistroCard::claveAltura(mostradas_.at(row), contexto_); };
    list_ = new VirtualCardList(std::move(delegate), this);
    list_->setObjectNamePrefix(QStringLiteral("registro_"));
    list_->setSpacing(12);
    // The cards just out of sight are ready before a scroll reaches them.
    list_->setLookahead(true);
    lc->addWidget(list_);
    empty_ = new EmptyState(AppIcon::document, QString(), QString(), this);
    lc->addWidget(empty_);
    lc->addStretch();
}

int RegistrosLista::cardCount() const
{
    return list_->rowCount();
}

void RegistrosLista::setFondo(const QWidget* fondo)
{
    fondo_ = fondo;
}

void RegistrosLista::ponerTitulo(const QString& texto)
{
    dayTitle_->setText(texto);
}

void RegistrosLista::ponerAspecto(const QColor& texto)
{
    styleLabelText(dayTitle_, 18, texto, QFont::Bold);
}

void RegistrosLista::mostrarError(const QString& titulo, const QString& mensaje)
{
    mostradas_.clear();
    list_->setRows({});
    empty_->setTitle(titulo);
    empty_->setMessage(mensaje);
    empty_->show();
}

void RegistrosLista::mostrar(const QList<RegistroReviewService::Fila>& filas, const QString& estado,
                             const QString& trabajador, const QStringList& claves, bool todas, bool listaRecibida,
                             const QString& lang)
{
    // The list's rows are a copy of their own: whatever happens to the day's
    // rows, a card is never bound to a row the list does not know.
    QStringList ids;
    ids.reserve(filas.size());
    if (estado == QLatin1String("todos") && trabajador.isEmpty()) {
        // Every row shown: the day's rows are shared as they are rather than
        // copied one by one.
        mostradas_ = filas;
        for (const RegistroReviewService::Fila& f : std::as_const(mostradas_))
            ids.append(f.id);
    } else {
        mostradas_.clear();
        mostradas_.reserve(filas.size());
        for (const RegistroReviewService::Fila& f : filas) {
            // A record without a state shows as pending but is listed under
            // "todos" only: the filter is the stored state, as the approvals
            // read it.
            if (estado != QLatin1String("todos") && f.data.value(QStringLiteral("estado")).toString() != estado)
                continue;
            if (!trabajador.isEmpty()
                && !workerIdentifierMatches(f.data.value(QStringLiteral("workerUid")).toString(), claves))
                continue;
            mostradas_.append(f);
            ids.append(f.id);
        }
    }
    // Cards in sight keep their record and are brought up to date in place;
    // after a change of language or theme every row is measured again.
    list_->setRows(ids, todas);
    empty_->setTitle(AppTexts::sinRegistros(lang));
    empty_->setMessage(AppTexts::pruebaConOtrosFiltros(lang));
    empty_->setVisible(ids.isEmpty() && (listaRecibida || !filas.isEmpty()));
}

QList<RegistroReviewService::Fila> RegistrosLista::soltarFilas()
{
    return std::exchange(mostradas_, {});
}
