#include "ui/widgets/CaixaData.h"

#include "ui/theme/AppTheme.h"
#include "ui/theme/Icones.h"

#include <QCalendarWidget>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

CaixaData::CaixaData(const QString& rotulo, QWidget* parent) : QPushButton(parent), m_rotulo(rotulo)
{
    setProperty("caixaData", true);
    setCursor(Qt::PointingHandCursor);
    setFont(AppTheme::fonte(AppTheme::tamanhoCorpo));
    setIcon(Icones::icone(QStringLiteral("calendar_today"), AppTheme::textoSecundario, 20));
    setMinimumHeight(52);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QPushButton::clicked, this, &CaixaData::_abrirSeletor);
    _mostrar();
}

void CaixaData::setData(const std::optional<QDate>& data)
{
    m_data = data && data->isValid() ? data : std::nullopt;
    _mostrar();
}

void CaixaData::_mostrar()
{
    if (m_data) {
        setText(m_data->toString(QStringLiteral("dd/MM/yyyy")));
        setAccessibleName(m_rotulo + QStringLiteral(": ") + text());
    } else {
        setText(m_rotulo);
        setAccessibleName(m_rotulo);
    }
    // The label in the hint's grey, a day in the text colour.
    setStyleSheet(QStringLiteral("QPushButton { background: %1; border: 1px solid %2; border-radius: 8px;"
                                 " padding: 0 12px; text-align: left; color: %3; }"
                                 "QPushButton:focus { border: 2px solid %4; }")
                      .arg(AppTheme::surface.name(), AppTheme::outline.name(),
                           (m_data ? AppTheme::onSurface : AppTheme::hint).name(), AppTheme::primary.name()));
}

void CaixaData::_abrirSeletor()
{
    if (m_seletor)
        return;
    const QDate hoje = QDate::currentDate();
    auto* dialogo = new QDialog(this);
    dialogo->setObjectName(QStringLiteral("caixaDataDialog"));
    dialogo->setWindowTitle(m_rotulo);
    dialogo->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(dialogo);
    auto* calendario = new QCalendarWidget(dialogo);
    calendario->setObjectName(QStringLiteral("caixaDataCalendario"));
    calendario->setLocale(QLocale(QLocale::Portuguese, QLocale::Brazil));
    calendario->setFirstDayOfWeek(Qt::Sunday);
    calendario->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendario->setDateRange(primeiroDia(), ultimoDia(hoje));
    calendario->setSelectedDate(m_data.value_or(hoje));
    layout->addWidget(calendario);
    auto* botoes = new QDialogButtonBox(dialogo);
    QPushButton* ok = botoes->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("caixaDataOkButton"));
    QPushButton* cancelar = botoes->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole);
    cancelar->setObjectName(QStringLiteral("caixaDataCancelarButton"));
    layout->addWidget(botoes);
    connect(botoes, &QDialogButtonBox::accepted, dialogo, &QDialog::accept);
    connect(botoes, &QDialogButtonBox::rejected, dialogo, &QDialog::reject);
    // Enter or a double click on a day chooses it at once.
    connect(calendario, &QCalendarWidget::activated, dialogo, &QDialog::accept);
    connect(dialogo, &QDialog::accepted, this, [this, calendario] {
        const QDate escolhida = calendario->selectedDate();
        setData(escolhida);
        Q_EMIT dataEscolhida(escolhida);
    });
    m_seletor = dialogo;
    calendario->setFocus();
    dialogo->open();
}
