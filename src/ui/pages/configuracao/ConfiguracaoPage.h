#pragma once

#include "app/routes/RouteInfo.h"
#include "services/cadastros/EmpresaCadastro.h"
#include "ui/mixins/AlteracoesPendentes.h"
#include "ui/mixins/Observable.h"
#include "ui/mixins/RxTextControllerSync.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class AppButton;
class AppTextField;
class ConfiguracaoController;
class EscolhaSegmentada;
class ImportacaoXmlController;
class QFrame;
class QLabel;
class QStackedWidget;
class QScrollArea;
class QUrl;
class QVBoxLayout;

// The configuration screen: the environment of the company, the import of
// its data from an XML, its fiscal data, its A1 certificate and who made the
// program. It edits one company at a time (a stored one or a new one) through
// the route's ConfiguracaoController; typed text reaches the controller only
// when the user saves. The form's fields are the rows of ConfiguracaoFormulario.
//
// Route arguments: {"novaEmpresa": true} starts a new company,
// {"empresaId": id} edits that company, anything else the active one.
class ConfiguracaoPage final : public QWidget, public AlteracoesPendentes, private RxTextControllerSync
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ConfiguracaoPage)

public:
    ConfiguracaoPage(std::shared_ptr<ConfiguracaoController> controller,
                     std::shared_ptr<ImportacaoXmlController> importacao, const RouteInfo& rota,
                     QWidget* parent = nullptr);
    ~ConfiguracaoPage() override;

    bool temAlteracoesNaoSalvas() const override;
    void salvarAlteracoes(std::function<void(bool)> concluido) override;

    // F5: the active company again; typed work is asked about first.
    Q_INVOKABLE void recarregar();

private:
    QFrame* _cardAmbiente();
    QFrame* _cardEmpresa();
    QFrame* _cardDesenvolvedor();
    void _observar();
    void _abrirRota(const RouteInfo& rota);

    void _renderizarEmpresa();
    void _renderizarAmbiente();
    void _renderizarErro();
    void _escolherAmbiente(int codigo);
    // Tells the controller what the fields hold now.
    void _anotarDigitados();
    void _mostrarErroAoSalvar(const QString& mensagem);
    // Asks before throwing typed work away; `seguir` runs when there is none
    // or the user agrees.
    void _confirmarDescarte(const QString& mensagem, std::function<void()> seguir);

    // What the form's fields hold, as the company's texts.
    EmpresaCadastro::Textos _textosDoFormulario() const;
    void _salvar(std::function<void(bool)> concluido = {});
    void _abrirEndereco(const QUrl& url);

    std::shared_ptr<ConfiguracaoController> m_controller;
    std::shared_ptr<ImportacaoXmlController> m_importacao;
    std::vector<Subscription> m_observacoes;

    QLabel* m_titulo = nullptr;
    QStackedWidget* m_corpo = nullptr;
    EscolhaSegmentada* m_ambiente = nullptr;
    QLabel* m_ambienteAtivoLabel = nullptr;
    QLabel* m_ambienteMotivoLabel = nullptr;
    QScrollArea* m_rolagem = nullptr;
    QLabel* m_erroSalvarLabel = nullptr;
    // The form's fields, in the order of ConfiguracaoFormulario.
    std::vector<std::pair<EmpresaCadastro::Campo, AppTextField*>> m_campos;
    AppButton* m_salvar = nullptr;

    QVBoxLayout* m_erroLayout = nullptr;
    QPointer<QWidget> m_erro;
};
