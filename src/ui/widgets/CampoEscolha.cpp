#include "ui/widgets/CampoEscolha.h"

#include "ui/theme/AppTheme.h"

#include <QComboBox>
#include <QEvent>
#include <QLineEdit>

CampoEscolha::CampoEscolha(const QString& label, QLineEdit* controller, const QList<Opcao>& opcoes,
                           const QString& vazio, bool opcional, QWidget* parent)
    : AppTextField(label, controller, parent), m_combo(new QComboBox), m_opcional(opcional)
{
    m_combo->setObjectName(QStringLiteral("campoEscolhaComboBox"));
    m_combo->setFont(AppTheme::fonte(AppTheme::tamanhoCorpo));
    m_combo->setAccessibleName(label);
    m_combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_combo->setMinimumContentsLength(8);
    m_combo->setPlaceholderText(vazio);
    if (opcional)
        m_combo->addItem(vazio, QString());
    for (const Opcao& opcao : opcoes)
        m_combo->addItem(opcao.rotulo, opcao.codigo);
    // The box around the combo draws the field; the combo itself stays flat.
    m_combo->setStyleSheet(
        QStringLiteral("QComboBox { background: transparent; border: none; padding: 0px; }"));
    m_combo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_combo->installEventFilter(this);
    lineEdit()->hide();
    setTrailing(m_combo);
    setFocusProxy(m_combo);
    lineEdit()->parentWidget()->setFocusProxy(m_combo);

    connect(m_combo, &QComboBox::activated, this, [this](int indice) {
        const QString codigo = m_combo->itemData(indice).toString();
        if (lineEdit()->text() == codigo)
            return;
        lineEdit()->setText(codigo);
        if (erro())
            validar();
        Q_EMIT textoAlterado(codigo);
    });
    // The bound value reaches the line edit; the combo follows it.
    connect(lineEdit(), &QLineEdit::textChanged, this, &CampoEscolha::_mostrarCodigo);
    _mostrarCodigo(lineEdit()->text());
}

void CampoEscolha::_mostrarCodigo(const QString& codigo)
{
    const QString limpo = codigo.trimmed();
    int indice = limpo.isEmpty() && m_opcional ? 0 : -1;
    for (int i = 0; i < m_combo->count(); ++i)
        if (!limpo.isEmpty() && m_combo->itemData(i).toString() == limpo)
            indice = i;
    m_combo->setCurrentIndex(indice);
}

bool CampoEscolha::eventFilter(QObject* watched, QEvent* event)
{
    // The box shows the focus ring of the combo, as it does for a line edit.
    if (watched == m_combo && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        AppTheme::definirPropriedade(lineEdit()->parentWidget(), "foco", event->type() == QEvent::FocusIn);
    return AppTextField::eventFilter(watched, event);
}
