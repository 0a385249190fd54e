#pragma once

#include "app/routes/RouteInfo.h"
#include "ui/mixins/Observable.h"

#include <QPointer>
#include <QWidget>
#include <memory>
#include <vector>

class AppButton;
class AppSwitchTile;
class AppTextField;
class CampoMultilinha;
class CardListView;
class EmissaoController;
class EscolhaListModel;
class QFrame;
class QScrollArea;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QVBoxLayout;

// The emission screen: the client (searched, then chosen in a radio list),
// the catalogued service, the ISS retention for an ME/EPP optante with its
// preview, competência, place of service, value, description and remarks;
// "Emitir NFS-e" checks the fields and hands the note to the controller. While
// the workflow runs only "Emitindo NFS-e..." shows; on success, the access key
// and the PDF and XML copies. Every field shows the controller's state and
// writes to it as the user types.
//
// Route argument: a note id (int) loads that note for a new attempt; none
// starts an empty form.
class EmissaoPage final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EmissaoPage)

public:
    EmissaoPage(std::shared_ptr<EmissaoController> controller, const RouteInfo& rota,
                QWidget* parent = nullptr);
    ~EmissaoPage() override;

    // F5: the client and service lists again.
    Q_INVOKABLE void recarregar();

private:
    QWidget* _formulario();
    QFrame* _cardTomador(QWidget* pai);
    QFrame* _cardServico(QWidget* pai);
    QWidget* _sucesso();
    void _observar();
    void _ligarCampos();

    void _renderizarCorpo();
    void _renderizarTomadores();
    void _renderizarServicos();
    void _renderizarRetencao();
    void _renderizarErro();
    void _renderizarSucesso();
    // Every field shows the state again (a note loaded, the form cleared).
    void _preencherCampos();

    void _emitir();

    std::shared_ptr<EmissaoController> m_controller;
    std::vector<Subscription> m_inscricoes;

    QStackedWidget* m_corpo = nullptr;
    QScrollArea* m_rolagemFormulario = nullptr;

    QLineEdit* m_busca = nullptr;
    QStackedWidget* m_tomadoresCaixa = nullptr;
    EscolhaListModel* m_tomadoresModelo = nullptr;
    CardListView* m_tomadoresLista = nullptr;

    QWidget* m_servicosComLista = nullptr;
    QLabel* m_semServicos = nullptr;
    EscolhaListModel* m_servicosModelo = nullptr;
    CardListView* m_servicosLista = nullptr;

    AppSwitchTile* m_retencao = nullptr;
    AppTextField* m_aliquota = nullptr;
    QWidget* m_previa = nullptr;
    QLabel* m_previaIss = nullptr;
    QLabel* m_previaLiquido = nullptr;

    AppTextField* m_competencia = nullptr;
    AppTextField* m_local = nullptr;
    AppTextField* m_valor = nullptr;
    CampoMultilinha* m_descricao = nullptr;
    CampoMultilinha* m_observacoes = nullptr;

    QVBoxLayout* m_erroFormulario = nullptr;
    QVBoxLayout* m_erroSucesso = nullptr;
    QPointer<QWidget> m_erro;
    AppButton* m_emitir = nullptr;

    QLabel* m_chave = nullptr;
    AppButton* m_pdf = nullptr;
    AppButton* m_xml = nullptr;
    AppButton* m_novaNota = nullptr;
};
