#include "ui/widgets/ListStateView.h"

#include "ui/widgets/AppEmptyState.h"
#include "ui/widgets/AppErrorState.h"
#include "ui/widgets/AppLoading.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

ListStateViewBase::ListStateViewBase(ListStateConfig config, QWidget* parent)
    : QWidget(parent), m_config(std::move(config)), m_pilha(new QStackedLayout(this))
{
    m_pilha->setContentsMargins(0, 0, 0, 0);
}

void ListStateViewBase::_trocarPara(QWidget* novo, Estado estado)
{
    m_estado = estado;
    if (novo == m_atual)
        return;
    QWidget* antigo = m_atual;
    m_atual = novo;
    m_pilha->addWidget(novo);
    m_pilha->setCurrentWidget(novo);
    if (antigo) {
        m_pilha->removeWidget(antigo);
        if (antigo == m_lista)
            m_lista = nullptr;
        // Later: the old view may be the one whose button (retry, the
        // empty state's action) is running this change.
        antigo->hide();
        antigo->deleteLater();
    }
}

void ListStateViewBase::_mostrar(bool carregando, const QString& erro, int quantidade,
                                 const std::function<QWidget*(int)>& construirLinha)
{
    // A view already on show for the same state stays (no flicker, and a
    // ring keeps turning); only the rows are rebuilt on every change.
    if (carregando) {
        if (m_atual && m_estado == Estado::carregando)
            return;
        auto* loading = new AppLoading(m_config.mensagemCarregando);
        loading->setObjectName(QStringLiteral("listStateLoading"));
        _trocarPara(loading, Estado::carregando);
        return;
    }
    if (!erro.isEmpty()) {
        if (m_atual && m_estado == Estado::erro && m_erroMostrado == erro)
            return;
        m_erroMostrado = erro;
        auto* erroView = new AppErrorState(erro, QStringLiteral("Tentar novamente"), m_config.retry);
        erroView->setObjectName(QStringLiteral("listStateError"));
        _trocarPara(erroView, Estado::erro);
        return;
    }
    if (quantidade > 0) {
        // The rows are rebuilt, the scroll area and its position stay.
        const bool reaproveitar = m_lista && m_atual == m_lista;
        const int posicao = reaproveitar ? m_lista->verticalScrollBar()->value() : 0;
        if (!reaproveitar) {
            m_lista = new QScrollArea;
            m_lista->setObjectName(QStringLiteral("listStateLista"));
            m_lista->setWidgetResizable(true);
            m_lista->setFrameShape(QFrame::NoFrame);
            m_lista->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        }
        auto* linhas = new QWidget;
        linhas->setObjectName(QStringLiteral("listStateLinhas"));
        auto* layout = new QVBoxLayout(linhas);
        layout->setContentsMargins(16, 8, 16, 16);
        layout->setSpacing(8);
        for (int i = 0; i < quantidade; ++i)
            layout->addWidget(construirLinha(i));
        layout->addStretch();
        if (QWidget* antigas = m_lista->takeWidget()) {
            antigas->hide();
            antigas->deleteLater();
        }
        m_lista->setWidget(linhas);
        _trocarPara(m_lista, Estado::lista);
        if (reaproveitar) {
            // Once the new rows are laid out and the range is known again.
            QTimer::singleShot(0, m_lista,
                               [lista = m_lista, posicao] { lista->verticalScrollBar()->setValue(posicao); });
        }
        return;
    }
    if (m_atual && m_estado == Estado::vazio)
        return;
    auto* vazio = new AppEmptyState(m_config.vazioIcone, m_config.vazioTitulo, m_config.vazioMensagem,
                                    m_config.vazioRotuloAcao, m_config.vazioAcao);
    vazio->setObjectName(QStringLiteral("listStateEmpty"));
    _trocarPara(vazio, Estado::vazio);
}
