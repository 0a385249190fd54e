#pragma once

#include "app/routes/RouteInfo.h"
#include "ui/mixins/Observable.h"

#include <QPointer>
#include <QWidget>
#include <memory>
#include <vector>

class AppButton;
class AppTextField;
class CaixaData;
class CardListModel;
class CardListView;
class EscolhaSegmentada;
class ExportacaoController;
class QFrame;
class QLabel;
class QProgressBar;
class QStackedWidget;
class QVBoxLayout;

// The export screen: the period (a competência or two days), "Exportar" with
// the export's progress, the result (the file, "Compartilhar") or the
// failure, and the history of earlier exports of the active company in its
// environment. Everything it shows comes from the route's
// ExportacaoController.
// Children tests use: "modoEscolha" (segments "competenciaButton",
// "intervaloButton"), "competenciaLineEdit", "dataInicialCaixaData",
// "dataFinalCaixaData", "exportarButton", "progressoProgressBar",
// "progressoLabel", "erroExportacaoState", "resultadoCard", "arquivoLabel",
// "compartilharButton", "historicoEmptyState", "historicoListView".
class ExportacaoPage final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ExportacaoPage)

public:
    ExportacaoPage(std::shared_ptr<ExportacaoController> controller, RouteInfo rota, QWidget* parent = nullptr);
    ~ExportacaoPage() override;

    // Loads the history again (F5).
    Q_INVOKABLE void recarregar();

private:
    QFrame* _cardFiltro();
    QFrame* _cardHistorico();
    void _voltar();
    void _observar();

    void _renderizarModo();
    void _renderizarProgresso();
    void _renderizarResultado();
    void _renderizarHistorico();
    void _ajustarAlturaDaLista();

    std::shared_ptr<ExportacaoController> m_controller;
    RouteInfo m_rota;
    std::vector<Subscription> m_observacoes;

    EscolhaSegmentada* m_modo = nullptr;
    QStackedWidget* m_periodo = nullptr;
    AppTextField* m_competencia = nullptr;
    CaixaData* m_dataInicial = nullptr;
    CaixaData* m_dataFinal = nullptr;
    AppButton* m_exportar = nullptr;
    QWidget* m_progresso = nullptr;
    QProgressBar* m_progressoBarra = nullptr;
    QLabel* m_progressoLabel = nullptr;

    QVBoxLayout* m_resultadoLayout = nullptr;
    QPointer<QWidget> m_resultado;

    QWidget* m_historicoVazio = nullptr;
    CardListModel* m_historicoModel = nullptr;
    CardListView* m_historicoView = nullptr;
};
